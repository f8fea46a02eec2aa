// A meeting handed back for a sign-in: cached with its launch parameters and invitation, and
// started again by a reconnect process once the same user (or, for a guest, any user) signed
// in. Dropped after 900 s, when a meeting gets under way, when another meeting ends, when the
// calls are not idle at the check, and at shutdown.
#include "kestrinptappmodule/PTApp/KVPTAppRecords.h"
#include "kestrinptappmodule/confinstance/ConfInstanceMgrSink.h"
#include "kestrinptappmodule/confinstance/TQNConfInstance.h"
#include "kestrinptappmodule/confinstance/TQNConfInstanceMgr.h"
#include "outside/jvt/jvt_log.h"
#include "outside/websvc/kv_webservice.h"

namespace {
constexpr int64_t kRejoinCacheSeconds = 900;
}  // namespace

void CTQNConfInstanceMgrImpl::DropRejoinCache(bool release) {
  rejoin_.cachedAt = Jvt::Time();
  rejoin_.kind = RejoinCache::kNone;
  rejoin_.email.Empty();
  if (release) {
    if (rejoin_.launchParam != nullptr) {
      if (rejoin_.sink != nullptr) {
        rejoin_.sink->ReleaseLaunchConfParam(rejoin_.launchParam);
      } else {
        rejoin_.launchParam->Release();
      }
    }
    delete rejoin_.invitation;
  }
  rejoin_.launchParam = nullptr;
  rejoin_.invitation = nullptr;
  rejoin_.guestLogin = 0;
}

void CTQNConfInstanceMgrImpl::ReleaseCachedReloginAndRejoinParams() {
  JVT_LOG(1) << "[CTQNConfInstanceMgr::ReleaseCachedReloginAndRejoinParams]";
  DropRejoinCache(true);
}

void CTQNConfInstanceMgrImpl::OnReloginAndRejoin(CTQNConfInstance* instance) {
  JVT_LOG(1) << "[CTQNConfInstanceMgr::OnReloginAndRejoin] begin.";
  if (instance != nullptr && sink_ != nullptr) {
    DropRejoinCache(true);
    rejoin_.cachedAt = Jvt::Time::Now();
    rejoin_.kind = RejoinCache::kReloginAndRejoin;
    sink_->GetLoginEmail(&rejoin_.email);
    rejoin_.sink = sink_;
    rejoin_.launchParam = instance->DetachLaunchConfParam();
    rejoin_.invitation = instance->TakePendingInvitation();
  }
  JVT_LOG(1) << "[CTQNConfInstanceMgr::OnReloginAndRejoin] end.";
}

void CTQNConfInstanceMgrImpl::OnLoginToJoin(CTQNConfInstance* instance) {
  JVT_LOG(1) << "[CTQNConfInstanceMgr::OnLoginToJoin] begin.";
  if (instance != nullptr && sink_ != nullptr) {
    DropRejoinCache(true);
    rejoin_.cachedAt = Jvt::Time::Now();
    rejoin_.kind = RejoinCache::kLoginToJoin;
    rejoin_.sink = sink_;
    rejoin_.launchParam = instance->DetachLaunchConfParam();
    rejoin_.invitation = instance->TakePendingInvitation();
    rejoin_.guestLogin = 1;
  }
  JVT_LOG(1) << "[CTQNConfInstanceMgr::OnLoginToJoin] end.";
}

void CTQNConfInstanceMgrImpl::CheckReloginAndRejoinParams(Jvt::Time now) {
  if (rejoin_.cachedAt.is_null() || rejoin_.kind == RejoinCache::kNone) return;
  // A clock that went backwards keeps the cache.
  if ((now - rejoin_.cachedAt).InSeconds() < kRejoinCacheSeconds) return;
  JVT_LOG(1) << "[CTQNConfInstanceMgr::CheckReloginAndRejoinParams] expired, be cleaned";
  DropRejoinCache(true);
}

void CTQNConfInstanceMgrImpl::CheckReloginAndRejoin() {
  JVT_LOG(1) << "[CTQNConfInstanceMgr::CheckReloginAndRejoin] begin.";
  if (sink_ == nullptr) return;
  const int32_t state = MergeMeetingJoinState(callStatus_, externalState_);
  if (state != 0) {
    JVT_LOG(1) << "[CTQNConfInstanceMgr::CheckReloginAndRejoin] cur_state:" << state;
    DropRejoinCache(true);
    return;
  }
  JVT_LOG(1) << "[CTQNConfInstanceMgr::CheckReloginAndRejoin] cached_lcp:"
             << static_cast<const void*>(rejoin_.launchParam)
             << ", cached_email:" << rejoin_.email
             << ", invitation_memo:" << static_cast<const void*>(rejoin_.invitation)
             << ", rejoin_type_:" << rejoin_.kind;
  bool rejoin = false;
  if (rejoin_.kind == RejoinCache::kReloginAndRejoin && rejoin_.launchParam != nullptr &&
      !rejoin_.email.IsEmpty()) {
    Jvt::CStringW current;
    sink_->GetLoginEmail(&current);
    rejoin = current == rejoin_.email;
  } else if (rejoin_.kind == RejoinCache::kLoginToJoin && rejoin_.launchParam != nullptr) {
    rejoin = true;
    // The guest's password and join token were for the guest; the signed-in user's apply.
    if (KV_webservice::IMeetingItem* item = rejoin_.launchParam->GetMeetingItem()) {
      item->SetPassword(Jvt::CStringW());
      item->SetExtendedInfo("guestJoinToken", "");
    }
  }
  if (rejoin) {
    KV_webservice::ILaunchConfParam* param = rejoin_.launchParam;
    InviteToVideoCallParam* invitation = rejoin_.invitation;
    rejoin_.launchParam = nullptr;
    rejoin_.invitation = nullptr;
    DoConfReconnectJob(param, 0);
    if (reconnectInstance != nullptr) {
      reconnectInstance->SetPendingInvitation(invitation);
    } else {
      delete invitation;
    }
    DropRejoinCache(false);
  } else {
    DropRejoinCache(true);
  }
  JVT_LOG(1) << "[CTQNConfInstanceMgr::CheckReloginAndRejoin] end.";
}
