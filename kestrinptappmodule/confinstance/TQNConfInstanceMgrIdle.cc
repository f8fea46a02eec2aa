// The manager's supervision from the idle tick: pumping the processes' messages, checking each
// instance (crash, dead-lock, reconnect request), keeping one preloaded process ready,
// recovering crashed meetings, reconnect jobs and media requests for the preloaded process.
#include <memory>
#include <new>
#include <vector>

#include "kestrinptappmodule/accounts/OrvaAccountManager.h"
#include "kestrinptappmodule/confinstance/ConfInstanceMgrSink.h"
#include "kestrinptappmodule/confinstance/ConfLaunch.h"
#include "kestrinptappmodule/confinstance/TQNConfInstance.h"
#include "kestrinptappmodule/confinstance/TQNConfInstanceMgr.h"
#include "kestrinptappmodule/confinstance/TQNPTIPCListener.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/services.h"
#include "outside/websvc/kv_webservice.h"
#include "platform/text/text.h"
#include "util/start.h"

namespace {

constexpr int64_t kPeriodMs = 500;
constexpr int64_t kPreloadAfterMs = 5000;
constexpr uint32_t kLeaveTimeoutSeconds = 25;
constexpr uint32_t kMaxPreloadFailures = 3;

}  // namespace

int CTQNConfInstanceMgrImpl::OnIdle() {
  if (busy_.exchange(1) == 1) {
    JVT_LOG(2) << "[CTQNConfInstanceMgr::OnIdle] ATOMIC INT GOT PROBLEM, return directly";
    return 0;
  }
  PumpInstanceMessages();
  const Jvt::Time now = Jvt::Time::Now();
  const int64_t sinceMs = (now - lastTick).InMilliseconds();
  if (sinceMs >= 0 && sinceMs < kPeriodMs) {
    busy_.store(0);
    return 0;
  }
  lastTick = now;

  pool_.OnIdle();
  CheckReloginAndRejoinParams(now);
  CheckInstances(now);

  const int32_t computed = ComputeConfState();
  if (computed != callStatus_) {
    JVT_LOG(2) << "[CTQNConfInstanceMgr::OnIdle] There is a conference state dis-match, review "
                  "code to avoid it: m_state="
               << callStatus_ << " computed=" << computed;
    OnCallStatusChange(nullptr, computed);
  }
  if (sink_ != nullptr && sink_->IsPreloadBlocked() == 0) KeepPreloadProcess();

  // A setting request that found no process: sent once a process listens.
  if (pendingSetting_ != 0) PrepareSetting(pendingSettingTab_, 0, pendingSettingParam_, 1);

  if (pendingMedia_) {
    CTQNConfInstance* preload = FindPreloadingInstance();
    if (preload != nullptr && preload->GetListener() != nullptr) {
      const uint32_t timeout = pendingMediaRequest_.timeoutSeconds;
      // The process starts counting later than the caller did.
      if (timeout != 0) pendingMediaRequest_.timeoutSeconds = timeout + 2;
      const Jvt::CStringA id(plat::text::wide_to_utf8(pendingMediaId_.view()));
      if (preload->GetListener()->ProcessMediaAPIRequest(pendingMediaRequest_, id) != 0) {
        pendingMedia_ = false;
      } else {
        pendingMediaRequest_.timeoutSeconds = timeout;
      }
    }
  }
  busy_.store(0);
  return 0;
}

void CTQNConfInstanceMgrImpl::PumpInstanceMessages() {
  // Handlers may add or remove instances: pump over a copy, skipping any removed meanwhile.
  const std::vector<CTQNConfInstance*> copy(instances_.begin(), instances_.end());
  for (CTQNConfInstance* instance : copy) {
    bool present = false;
    for (CTQNConfInstance* i : instances_) present = present || i == instance;
    if (!present) continue;
    if (CTQNPTIPCListener* l = instance->GetListener()) l->PumpMessage();
  }
  if (pumpHook_ != nullptr && !inPumpHook_) {
    inPumpHook_ = true;
    pumpHook_(pumpHookContext_);
    inPumpHook_ = false;
  }
}

void CTQNConfInstanceMgrImpl::RemoveInstance(CTQNConfInstance* instance) {
  instances_.remove(instance);
  delete instance;
}

void CTQNConfInstanceMgrImpl::CheckInstances(Jvt::Time now) {
  int32_t lastAlive = 1;
  for (CTQNConfInstance* instance : std::vector<CTQNConfInstance*>(instances_.begin(),
                                                                   instances_.end())) {
    instance->ReportStatusIfDue(now);
    ConfCheckResult result;
    const int32_t alive = instance->CheckState(&result, kLeaveTimeoutSeconds);
    lastAlive = alive;
    KV_webservice::ILaunchConfParam* param = nullptr;
    int32_t startByMe = 0;
    if (result.needRecovery != 0 || result.needReconnect != 0) {
      startByMe = instance->GetLaunchType() == kConfLaunchStart ? 1 : 0;
      param = instance->DetachLaunchConfParam();
    }
    const uint32_t pid = instance->GetProcessId();
    if (result.preloadFailed != 0) {
      JVT_LOG(2) << "[CTQNConfInstanceMgr::OnIdle] We have detected there is a preloading fail, "
                    "PID:"
                 << pid;
      ++preloadFailures_;
    }
    if (result.deadLocked != 0) ++deadlockCount;
    if (result.needRecovery != 0) ++recoveryCount;
    if (alive == 0) {
      for (CTQNConfInstance* other : instances_) {
        if (other == instance || !IsLiveForDevice(other)) continue;
        if (CTQNPTIPCListener* l = other->GetListener()) l->SendDeviceReadyMessage(Jvt::CStringW());
      }
    }
    if (result.deadLocked != 0) {
      if (sink_ != nullptr) {
        sink_->OnConfInstanceDeadlocked(callStatus_ != 0 ? 3 : result.deadLockCode,
                                        static_cast<int32_t>(pid));
      }
      // The parameters stay with nobody else: give them back.
      ReleaseLaunchConfParam(param);
      break;
    }
    if (result.needRecovery != 0 || result.needReconnect != 0 || alive == 0) {
      JVT_LOG(1) << "[CTQNConfInstanceMgr::OnIdle] Instance " << instance->GetMeetingId()
                 << " PID: " << pid << " need recovery: " << (result.needRecovery != 0 ? 1 : 0)
                 << " need reconnect: " << (result.needReconnect != 0 ? 1 : 0)
                 << " app exists:" << (alive != 0 ? 1 : 0);
      if (instance == reconnectInstance) {
        reconnectInstance = nullptr;
        if (sink_ != nullptr) sink_->OnJoinRequestEnded(0);
      } else if (instance == recoveryInstance) {
        recoveryInstance = nullptr;
        if (sink_ != nullptr) sink_->OnStartRequestEnded(0);
      }
      instance->SetShareStatus(0);
      instance->Close();
      RemoveInstance(instance);
      if (result.needRecovery != 0) {
        DoConfRecovery(param, 0);
      } else if (result.needReconnect != 0) {
        reconnectReasons_[0] = result.statusFlag17;
        reconnectReasons_[1] = result.statusFlag18;
        reconnectReasons_[2] = result.statusFlag19;
        reconnectReasons_[3] = result.statusFlag20;
        reconnectReasons_[4] = result.statusFlag60;
        const int32_t anyReason = result.statusFlag17 | result.statusFlag18 |
                                  result.statusFlag19 | result.statusFlag20 |
                                  result.statusFlag60;
        DoConfReconnect(param, startByMe, anyReason != 0 ? 1 : 0);
        reconnectReasons_[4] = 0;
      }
      break;
    }
  }

  if (reconnectJob_ != nullptr) {
    const int64_t sinceMs = (now - reconnectJob_->creationTime).InMilliseconds();
    if (reconnectJob_->noDelay != 0 || sinceMs < 0 ||
        sinceMs >= static_cast<int64_t>(reconnectJob_->delayMs)) {
      std::unique_ptr<ReconnectJob> job = std::move(reconnectJob_);
      if (GetActiveMeetingItem() == nullptr) {
        DoConfReconnectJob(job->param, 1);
      } else {
        ReleaseLaunchConfParam(job->param);
      }
    }
  }
  if (sink_ != nullptr && lastAlive == 0) sink_->OnConfInstanceGone();
}

bool CTQNConfInstanceMgrImpl::IsLiveForDevice(const CTQNConfInstance* i) {
  return i->IsIdlePreload() == 0 && i->IsFinished() == 0;
}

void CTQNConfInstanceMgrImpl::LaunchPreloadProcess() {
  int32_t elevate = 0;
  ConfProcessInfo info;
  if (!StartProcess(kConfLaunchPreload, &elevate, &info)) {
    JVT_LOG(3) << "[CTQNConfInstanceMgr::OnIdle] Error, failed to launch preload conf app.";
    ++preloadFailures_;
    return;
  }
  auto* instance = new (std::nothrow) CTQNConfInstance(nullptr, this);
  if (instance == nullptr) {
    ++preloadFailures_;
    return;
  }
  instance->BindProcessInfo(std::move(info));
  instances_.push_back(instance);
}

void CTQNConfInstanceMgrImpl::KeepPreloadProcess() {
  if (preloadFailures_ > kMaxPreloadFailures) return;
  const int64_t sinceMs = (Jvt::Time::Now() - createdAt).InMilliseconds();
  if (sinceMs >= 0 && sinceMs < kPreloadAfterMs) return;
  if (!instances_.empty()) return;
  LaunchPreloadProcess();
}

void CTQNConfInstanceMgrImpl::RecoverPreloadProcess() {
  JVT_LOG(1) << "[CTQNConfInstanceMgr::RecoverPreloadProcess] failures:" << preloadFailures_;
  preloadFailures_ = 0;
}

CTQNConfInstance* CTQNConfInstanceMgrImpl::LaunchWithParam(KV_webservice::ILaunchConfParam* param,
                                                           int32_t* error) {
  int32_t scratch = 0;
  int32_t& err = error != nullptr ? *error : scratch;
  if (param == nullptr) return nullptr;
  if (sink_ != nullptr) {
    if (COrvaAccountManager* account = sink_->GetAccountManager()) {
      param->SetInt("user_option", static_cast<int64_t>(account->GetUserOption()));
      param->SetInt("user_option2", static_cast<int64_t>(account->GetOption2()));
    }
  }
  CTQNConfInstance* preload = FindPreloadingInstance();
  CTQNConfInstance* instance = nullptr;
  if (preload == nullptr || reconnectReasons_[4] != 0) {
    int32_t elevate = reconnectReasons_[4];
    uint32_t launchError = 0;
    instance = LaunchInstanceWithParam(param, &elevate, &launchError);
    if (instance == nullptr) {
      err = kErrProcessNotStarted;
      return nullptr;
    }
  } else {
    if (preload->SelectApp(param) == 0) {
      err = kErrPreloadRefused;
      return nullptr;
    }
    instance = preload;
  }
  AllowForeground(instance);
  return instance;
}

void CTQNConfInstanceMgrImpl::DoConfReconnect(KV_webservice::ILaunchConfParam* param,
                                              int32_t startByMe, int32_t noDelay) {
  if (param == nullptr) return;
  KV_webservice::IMeetingItem* item = param->GetMeetingItem();
  JVT_LOG(1) << "[CTQNConfInstanceMgr::DoConfReconnect] strMeetingID:"
             << (item != nullptr ? item->GetMeetingID() : Jvt::CStringW())
             << " startByMe:" << (startByMe != 0 ? 1 : 0)
             << " bNoDelay:" << (noDelay != 0 ? 1 : 0);
  if (sink_ != nullptr) sink_->SignalConfEvent5();
  if (startByMe != 0 || noDelay != 0) {
    DoConfReconnectJob(param, 1);
    return;
  }
  DropReconnectJob();
  auto job = std::make_unique<ReconnectJob>();
  job->param = param;
  job->delayMs = 1500 + static_cast<uint32_t>(NextRandom() % 5000);
  // A webinar's attendees come back spread over a longer time.
  if (item != nullptr && item->IsWebinar() != 0) {
    job->delayMs += 500 + static_cast<uint32_t>(NextRandom() % 5000);
  }
  job->noDelay = 0;
  job->creationTime = Jvt::Time::Now();
  reconnectJob_ = std::move(job);
}

int CTQNConfInstanceMgrImpl::NextRandom() {
  return randomForTesting_ ? randomForTesting_() : tqn::q_rand();
}

void CTQNConfInstanceMgrImpl::DoConfReconnectJob(KV_webservice::ILaunchConfParam* param,
                                                 int32_t setReason) {
  if (param == nullptr) return;
  if (sink_ == nullptr) {
    param->Release();
    return;
  }
  if (setReason != 0) {
    int32_t type = kConfLaunchReconnect;
    if (reconnectReasons_[0] != 0) {
      type = 7;
    } else if (reconnectReasons_[1] != 0) {
      type = 8;
    } else if (reconnectReasons_[2] != 0) {
      type = 10;
    } else if (reconnectReasons_[3] != 0) {
      type = 11;
    }
    param->SetLaunchType(type);
  }
  for (int i = 0; i < 4; ++i) reconnectReasons_[i] = 0;
  KV_webservice::IMeetingItem* item = param->GetMeetingItem();
  const Jvt::CStringW meetingId = item != nullptr ? item->GetMeetingID() : Jvt::CStringW();
  int32_t error = 0;
  reconnectInstance = LaunchWithParam(param, &error);
  if (reconnectInstance != nullptr) {
    JVT_LOG(1) << "[CTQNConfInstanceMgr::DoConfReconnectJob] Successfully to created a reconnect "
                  "app";
    return;
  }
  ReleaseLaunchConfParam(param);
  sink_->OnConfRelaunchFailed(meetingId, 2, error);
  sink_->OnJoinRequestEnded(0);
  if (error == kErrPreloadRefused) sink_->OnConfInstanceDeadlocked(4, 0);
  JVT_LOG(3) << "[CTQNConfInstanceMgr::DoConfReconnectJob] Error, failed to create process for "
                "conference reconnect";
}

void CTQNConfInstanceMgrImpl::DoConfRecovery(KV_webservice::ILaunchConfParam* param,
                                             int32_t afterDeadLock) {
  if (param == nullptr) return;
  if (sink_ == nullptr) {
    param->Release();
    return;
  }
  int32_t allow = 0;
  sink_->SignalConfEvents(&allow);
  KV_webservice::IMeetingItem* item = param->GetMeetingItem();
  const Jvt::CStringW meetingId = item != nullptr ? item->GetMeetingID() : Jvt::CStringW();
  sink_->OnConfRecoveryStart(meetingId, afterDeadLock != 0 ? 3 : 2);
  if (afterDeadLock != 0 && deadlockCount > 2) {
    deadlockCount = 0;
    allow = 0;
  } else if (recoveryCount > 2) {
    // A meeting that crashes a third time in a row stays down.
    recoveryCount = 0;
    allow = 0;
  }
  if (allow == 0) {
    ReleaseLaunchConfParam(param);
    return;
  }
  param->SetLaunchType(kConfLaunchRecovery);
  int32_t error = 0;
  recoveryInstance = LaunchWithParam(param, &error);
  if (recoveryInstance != nullptr) {
    JVT_LOG(1) << "[CTQNConfInstanceMgr::DoConfRecovery] Successfully to created a recovery app, "
                  "PID:"
               << recoveryInstance->GetProcessId();
    return;
  }
  ReleaseLaunchConfParam(param);
  sink_->OnConfRelaunchFailed(meetingId, 2, error);
  sink_->OnStartRequestEnded(0);
  if (error == kErrPreloadRefused) sink_->OnConfInstanceDeadlocked(4, 0);
  JVT_LOG(3) << "[CTQNConfInstanceMgr::DoConfRecovery] Error, failed to create process for "
                "conference recovery";
}

int32_t CTQNConfInstanceMgrImpl::ProcessMediaAPIRequest(const ConfMediaAPIRequestRecord& request,
                                                        Jvt::CStringW* requestId) {
  const Jvt::CStringW id = Jvt::JvtGUID().GetStr();
  if (requestId != nullptr) *requestId = id;
  CTQNConfInstance* preload = FindPreloadingInstance();
  if (preload == nullptr) {
    JVT_LOG(2) << "[CTQNConfInstanceMgr::ProcessMediaAPIRequest] WARNING! failed to find active "
                  "instance";
    LaunchPreloadProcess();
    pendingMedia_ = true;
    pendingMediaRequest_ = request;
    pendingMediaId_ = id;
    return 0;
  }
  CTQNPTIPCListener* listener = preload->GetListener();
  if (listener == nullptr) {
    JVT_LOG(3) << "[CTQNConfInstanceMgr::ProcessMediaAPIRequest] Error! no IPC object";
    return 3;
  }
  if (listener->ProcessMediaAPIRequest(request,
                                       Jvt::CStringA(plat::text::wide_to_utf8(id.view()))) == 0) {
    JVT_LOG(3) << "[CTQNConfInstanceMgr::ProcessMediaAPIRequest] Error! failed to send IPC";
    return 3;
  }
  return 0;
}
