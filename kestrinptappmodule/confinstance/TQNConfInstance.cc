#include "kestrinptappmodule/confinstance/TQNConfInstance.h"

#include <utility>

#include "kestrinptappmodule/PTApp/KVPTAppRecords.h"
#include "kestrinptappmodule/confinstance/ConfKVUpdateHandler.h"
#include "kestrinptappmodule/confinstance/TQNConfInstanceSink.h"
#include "kestrinptappmodule/confinstance/TQNPTIPCListener.h"
#include "outside/jvt/app_context.h"
#include "outside/jvt/jvt_log.h"
#include "outside/websvc/kv_webservice.h"
#include "platform/process/process.h"

namespace {

constexpr int64_t kSilenceWindowSeconds = 10;
constexpr int64_t kLongActionSeconds = 30;
constexpr int64_t kAnswerLimitSeconds = 30;
constexpr int64_t kRecoveryMinimumSeconds = 60;
constexpr int64_t kStatusReportSeconds = 900;
constexpr int64_t kOptionStopVideo = 0x4;
constexpr int64_t kOptionLaunchedHere = 0x400000;

int64_t SecondsSince(Jvt::Time since, Jvt::Time now) { return (now - since).InSeconds(); }

}  // namespace

ConfProcessInfo::ConfProcessInfo() = default;
ConfProcessInfo::ConfProcessInfo(ConfProcessInfo&&) noexcept = default;
ConfProcessInfo& ConfProcessInfo::operator=(ConfProcessInfo&&) noexcept = default;
ConfProcessInfo::~ConfProcessInfo() = default;

CTQNConfInstance::CTQNConfInstance(KV_webservice::ILaunchConfParam* param,
                                   ITQNConfInstanceSink* sink)
    : launchParam_(param), sink_(sink) {
  if (param != nullptr) state_ = kStateSelected;
  creationTime_ = Jvt::Time::Now();
  if (Jvt::IAppContext* context = Jvt::GetAppContext()) {
    Jvt::CStringW value;
    if (context->ReadString(L"com.orva.test.disable_deadlock_detect", &value, L"DovenaChat") &&
        value == L"yes") {
      deadLockDetectDisabled_ = 1;
    }
  }
  InitKVUpdateHandlers();
}

CTQNConfInstance::~CTQNConfInstance() {
  // The manager detaches first; whatever is left is let go here so nothing leaks.
  listener_.reset();
  delete pendingInvitation_;
  pendingInvitation_ = nullptr;
  if (launchParam_ != nullptr) {
    if (sink_ != nullptr) {
      sink_->ReleaseLaunchConfParam(launchParam_);
    } else {
      launchParam_->Release();
    }
    launchParam_ = nullptr;
  }
}

void CTQNConfInstance::BindProcessInfo(ConfProcessInfo info) {
  lock_.Lock();
  listener_ = CTQNPTIPCListener::Create(info.processId);
  if (listener_ != nullptr) listener_->SetMessageHandler(this);
  JVT_LOG(1) << "[CTQNConfInstance::BindProcessInfo] dwProcessId=" << info.processId
             << ", this=" << static_cast<const void*>(this)
             << ", m_ipcListener=" << static_cast<const void*>(listener_.get());
  processHandle_ = std::move(info.handle);
  processId_ = info.processId;
  launchErrorCode_ = info.errorCode;
  runAsAdmin_ = info.runAsAdmin;
  bound_ = 1;
  lock_.Unlock();
}

uint32_t CTQNConfInstance::GetProcessId() {
  lock_.Lock();
  const uint32_t id = processId_;
  lock_.Unlock();
  return id;
}

int32_t CTQNConfInstance::IsAlive() {
  lock_.Lock();
  int32_t alive = 1;
  if (bound_ == 0) {
    alive = 1;
  } else if (processHandle_ == nullptr) {
    // A handle that is gone counts as an invalid handle: gone, state unchanged.
    alive = 0;
  } else if (processHandle_->ended()) {
    processHandle_.reset();  // reaps our ended child; never kills
    state_ = kStateGone;
    alive = 0;
  }
  lock_.Unlock();
  return alive;
}

void CTQNConfInstance::CloseProcessHandle() {
  lock_.Lock();
  processHandle_.reset();
  lock_.Unlock();
}

void CTQNConfInstance::Detach() {
  endTime_ = Jvt::Time::Now();
  if (sink_ != nullptr && launchParam_ != nullptr) sink_->ReleaseLaunchConfParam(launchParam_);
  launchParam_ = nullptr;
  delete pendingInvitation_;
  pendingInvitation_ = nullptr;
  fbUsers_.clear();
  lock_.Lock();
  listener_.reset();
  lock_.Unlock();
  state_ = kStateDetached;
  sink_ = nullptr;
}

void CTQNConfInstance::Close() {
  Detach();
  CloseProcessHandle();
}

int32_t CTQNConfInstance::CheckState(ConfCheckResult* result, uint32_t leaveTimeoutSeconds) {
  result->deadLocked = 0;
  result->needRecovery = 0;
  result->deadLockCode = 0;
  result->needReconnect = reconnectRequested_;
  result->statusFlag17 = statusFlag17_;
  result->statusFlag18 = statusFlag18_;
  result->statusFlag19 = statusFlag19_;
  result->statusFlag20 = statusFlag20_;
  result->statusFlag60 = statusFlag60_;
  if (restartRequested_ != 0) {
    result->needReconnect = 0;
    result->needRecovery = 0;
  }
  if (reconnectRequested_ != 0) {
    reconnectRequested_ = 0;
    statusFlag17_ = statusFlag18_ = statusFlag19_ = statusFlag20_ = 0;
    statusFlag60_ = 0;
  }
  if (deadLocked_ != 0) return IsAlive();

  const int32_t remembered = state_;
  if (IsAlive() == 0) {
    HandleInstanceCrash(remembered, result);
    return 0;
  }
  int32_t alive = 1;
  const Jvt::Time now = Jvt::Time::Now();
  if (!endTime_.is_null()) {
    if (SecondsSince(endTime_, now) >= static_cast<int64_t>(leaveTimeoutSeconds)) {
      if (deadLockDetectDisabled_ == 0) {
        state_ = kStateGone;
        CloseProcessHandle();
        JVT_LOG(2) << "[CTQNConfInstance::CheckState] We detected there is a dead-lock, PID:"
                   << processId_;
        alive = 0;
      } else {
        JVT_LOG(1) << "[CTQNConfInstance::CheckState] Disabled kill dead-lock app, leave it, PID:"
                   << processId_ << " is App still running: " << alive;
      }
    }
  } else if (deadLockDetectDisabled_ == 0 && !lastMessageTime_.is_null()) {
    const uint32_t threshold = longAction_ != 0 ? 9 : 4;
    if (silenceCount_ >= threshold) {
      deadLocked_ = 1;
      result->deadLocked = 1;
      if (remembered <= 3) result->preloadFailed = 1;
      if (reconnectEligible_ != 0) result->needReconnect = 1;
      if (state_ == kStateSelected) result->deadLockCode = 4;
      JVT_LOG(2) << "[CTQNConfInstance::CheckState] We detected there is a dead-lock in Running, PID:"
                 << processId_;
      if (remembered == kStateSelected || remembered == kStateInMeeting) {
        result->needRecovery = 1;
        KV_webservice::IMeetingItem* item = GetMeetingItem();
        if (initVideoDeviceState_ == L"start" && item != nullptr) {
          item->SetMeetingOption(item->GetMeetingOption() & ~kOptionStopVideo);
        }
      }
      alive = 1;
    }
    const int64_t silent = SecondsSince(lastMessageTime_, now);
    if (silent >= kSilenceWindowSeconds) {
      ++silenceCount_;
      lastMessageTime_ = now;
    }
    if (silent >= kLongActionSeconds) {
      JVT_LOG(1) << "[CTQNConfInstance::CheckState] We execute a long action within Video process, time tick: "
                 << silent;
      longAction_ = 1;
    }
  }
  // The selection check runs whether or not the meeting has ended: a selected process that
  // never acknowledges is otherwise never noticed.
  if (!selectionTime_.is_null() && selectionAckTime_.is_null()) {
    DetectStartDeadLocking(remembered, result, &alive);
  }
  if (!creationTime_.is_null() && GetLaunchType() != 0 && GetLaunchType() != kLaunchTypePreload &&
      lastMessageTime_.is_null()) {
    DetectDirectLaunchDeadLocking(result, &alive);
  }
  return alive;
}

void CTQNConfInstance::DetectStartDeadLocking(int32_t rememberedState, ConfCheckResult* result,
                                              int32_t* alive) {
  const Jvt::Time now = Jvt::Time::Now();
  if (SecondsSince(selectionTime_, now) < kAnswerLimitSeconds) return;
  deadLocked_ = 1;
  result->deadLocked = 1;
  selectionAckTime_ = now;
  if (rememberedState <= 3) result->preloadFailed = 1;
  if (reconnectEligible_ != 0) result->needReconnect = 1;
  result->deadLockCode = 4;
  JVT_LOG(2) << "[CTQNConfInstance::DetectStartDeadLocking] We detected there is a dead-lock "
                "during waiting select ACK, PID:"
             << processId_;
  *alive = 1;
}

void CTQNConfInstance::DetectDirectLaunchDeadLocking(ConfCheckResult* result, int32_t* alive) {
  const Jvt::Time now = Jvt::Time::Now();
  if (SecondsSince(creationTime_, now) < kAnswerLimitSeconds) return;
  deadLocked_ = 1;
  result->deadLocked = 1;
  lastMessageTime_ = now;
  result->deadLockCode = 4;
  JVT_LOG(2) << "[CTQNConfInstance::DetectDirectLaunchDeadLocking] We detected there is a "
                "dead-lock during waiting select ACK, PID:"
             << processId_;
  *alive = 1;
}

void CTQNConfInstance::HandleInstanceCrash(int32_t rememberedState, ConfCheckResult* result) {
  if (rememberedState == kStateSelected || rememberedState == kStateInMeeting) {
    if (GetLaunchType() == 6) {
      const Jvt::Time from = !selectionTime_.is_null() ? selectionTime_ : creationTime_;
      if (!from.is_null() && SecondsSince(from, Jvt::Time::Now()) >= kRecoveryMinimumSeconds) {
        result->needRecovery = 1;
      }
    } else {
      result->needRecovery = 1;
    }
    if (result->needRecovery != 0 && launchParam_ != nullptr) {
      KV_webservice::IMeetingItem* item = launchParam_->GetMeetingItem();
      const bool noMeetingYet =
          (item == nullptr || (item->GetMeetingID().IsEmpty() && item->GetMeetingNumber() == 0)) &&
          launchParam_->GetText("conf_uuid").IsEmpty() &&
          launchParam_->GetText("conf_id_text").IsEmpty();
      if (noMeetingYet) {
        JVT_LOG(1) << "[CTQNConfInstance::HandleInstanceCrash] Do not failover before get "
                      "meeting info for a start request, pid:"
                   << processId_;
        result->needRecovery = 0;
      }
    }
  } else if (rememberedState <= 3) {
    result->preloadFailed = 1;
  } else if (reconnectEligible_ != 0) {
    result->needReconnect = 1;
  }
}

void CTQNConfInstance::ReportStatusIfDue(Jvt::Time now) {
  if (sink_ == nullptr || statusReportTime_.is_null()) return;
  const int64_t since = SecondsSince(statusReportTime_, now);
  if (since >= 0 && since < kStatusReportSeconds) return;
  ConfStatusRecord record;
  record.statusCode = 2;
  record.meetingNumber = GetMeetingNumber();
  record.meetingId = GetMeetingId();
  if (launchParam_ != nullptr) record.launchText = launchParam_->GetText("launch_text");
  sink_->OnConfStatusReport(record);
  statusReportTime_ = now;
}

KV_webservice::ILaunchConfParam* CTQNConfInstance::DetachLaunchConfParam() {
  KV_webservice::ILaunchConfParam* param = launchParam_;
  if (KV_webservice::IMeetingItem* item = GetMeetingItem()) {
    item->SetMeetingOption(item->GetMeetingOption() & ~kOptionLaunchedHere);
  }
  launchParam_ = nullptr;
  return param;
}

int32_t CTQNConfInstance::GetLaunchType() const {
  return launchParam_ != nullptr ? launchParam_->GetLaunchType() : kLaunchTypePreload;
}

int32_t CTQNConfInstance::IsIdlePreload() const {
  return GetLaunchType() == kLaunchTypePreload && state_ <= 3 ? 1 : 0;
}

int32_t CTQNConfInstance::IsFinished() const {
  return state_ == kStateEnded || state_ == kStateStopping || state_ == kStateGone ? 1 : 0;
}

KV_webservice::IMeetingItem* CTQNConfInstance::GetMeetingItem() const {
  return launchParam_ != nullptr ? launchParam_->GetMeetingItem() : nullptr;
}

uint64_t CTQNConfInstance::GetMeetingNumber() const {
  KV_webservice::IMeetingItem* item = GetMeetingItem();
  return item != nullptr ? static_cast<uint64_t>(item->GetMeetingNumber()) : 0;
}

Jvt::CStringW CTQNConfInstance::GetMeetingId() const {
  KV_webservice::IMeetingItem* item = GetMeetingItem();
  return item != nullptr ? item->GetMeetingID() : Jvt::CStringW();
}

Jvt::CStringW CTQNConfInstance::GetMeetingPassword() const {
  KV_webservice::IMeetingItem* item = GetMeetingItem();
  return item != nullptr ? item->GetPassword() : Jvt::CStringW();
}

int32_t CTQNConfInstance::HasFBUser(const Jvt::CStringW& jid) const {
  if (IsFinished() != 0) return 0;
  for (const Jvt::CStringW& user : fbUsers_) {
    if (user == jid) return 1;
  }
  return 0;
}

void CTQNConfInstance::SetPendingInvitation(InviteToVideoCallParam* invitation) {
  if (pendingInvitation_ != invitation) delete pendingInvitation_;
  pendingInvitation_ = invitation;
}

void CTQNConfInstance::OnIPCMessageProcessed(const Jvt::CStringW&, const Jvt::CStringW&) {
  silenceCount_ = 0;
  longAction_ = 0;
  deadLocked_ = 0;
  lastMessageTime_ = Jvt::Time::Now();
}
