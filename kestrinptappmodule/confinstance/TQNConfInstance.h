// One meeting process as the module sees it: its launch parameters, the process it is bound
// to, its IPC listener, and the times and counters from which CheckState tells whether the
// process crashed, hangs, or should be restarted. Used on the UI thread only; the lock guards
// the process fields, which GetProcessId and IsAlive read.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>

#include "kestrinptappmodule/confinstance/ConfInstanceRecords.h"
#include "kestrinptappmodule/confinstance/TQNPTIPCMessageHandler.h"
#include "outside/jvt/jvt_string.h"
#include "outside/jvt/jvt_time.h"
#include "outside/jvt/services.h"

class CTQNPTIPCListener;
class IConfKVUpdateHandler;
class ITQNConfInstanceSink;
struct InviteToVideoCallParam;
namespace KV_webservice {
class ILaunchConfParam;
class IMeetingItem;
}  // namespace KV_webservice
namespace plat::process {
class process;
}  // namespace plat::process

// The started meeting process: its handle (a pidfd; owned), id, the launch's error code and
// whether it runs with administrator rights.
struct ConfProcessInfo {
  std::unique_ptr<plat::process::process> handle;
  uint32_t processId = 0;
  uint32_t errorCode = 0;
  int32_t runAsAdmin = 0;
  ConfProcessInfo();
  ConfProcessInfo(ConfProcessInfo&&) noexcept;
  ConfProcessInfo& operator=(ConfProcessInfo&&) noexcept;
  ~ConfProcessInfo();
};

class CTQNConfInstance final : public ITQNPTIPCMessageHandler {
 public:
  // States.
  static constexpr int32_t kStateDetached = 0;
  static constexpr int32_t kStateCreated = 1;
  static constexpr int32_t kStateAnnounced = 2;
  static constexpr int32_t kStateSelected = 4;
  static constexpr int32_t kStateInMeeting = 5;
  static constexpr int32_t kStateEnded = 6;
  static constexpr int32_t kStateReconnect = 7;
  static constexpr int32_t kStateStopping = 8;
  static constexpr int32_t kStateGone = 9;
  // The launch type of an instance without launch parameters.
  static constexpr int32_t kLaunchTypePreload = 12;

  // Takes the launch parameters (null: a preloaded process).
  CTQNConfInstance(KV_webservice::ILaunchConfParam* param, ITQNConfInstanceSink* sink);
  ~CTQNConfInstance();
  CTQNConfInstance(const CTQNConfInstance&) = delete;
  CTQNConfInstance& operator=(const CTQNConfInstance&) = delete;

  void BindProcessInfo(ConfProcessInfo info);
  uint32_t GetProcessId();
  int32_t IsAlive();
  void Detach();
  void Close();
  // Whether the process is still taken as alive; fills the result for the manager.
  int32_t CheckState(ConfCheckResult* result, uint32_t leaveTimeoutSeconds);
  void ReportStatusIfDue(Jvt::Time now);
  // The caller owns the parameters from here.
  KV_webservice::ILaunchConfParam* DetachLaunchConfParam();

  // What the manager does with an instance around a meeting.
  // Hands the meeting of the parameters (taken) to this idle preloaded process; 0 for null
  // parameters or a dead-locked process (the caller keeps them then).
  int32_t SelectApp(KV_webservice::ILaunchConfParam* param);
  // Asks the process to leave its meeting: the send result, 0 when dead-locked or unbound.
  int32_t SendLeave(const Jvt::CStringW& reason);
  // Takes the parameters in place of the current ones (a pending SIP call result carried over).
  void AttachLaunchConfParam(KV_webservice::ILaunchConfParam* param);
  // Sends the current parameters in their base64 form; 1 when sent.
  int32_t SendLaunchConfParam();
  // Counts further invitees of a start; 1 while the meeting may run peer to peer.
  int32_t CanBeP2P(int32_t count);
  // Sends the pending invitation of a started meeting and tells the process the results.
  void SendInvitation();
  int32_t UpdateAccountInfo(const ConfPTLoginInfoRecord& account);
  // Reports a SIP video call's start or join result once.
  void CheckAndNotifyStartSipVideoCallResult(int32_t success);
  uint32_t GetInviteeCount() const { return inviteeCount_; }

  int32_t GetState() const { return state_; }
  int32_t GetLaunchType() const;
  int32_t IsIdlePreload() const;
  int32_t IsFinished() const;
  KV_webservice::IMeetingItem* GetMeetingItem() const;
  uint64_t GetMeetingNumber() const;
  Jvt::CStringW GetMeetingId() const;
  Jvt::CStringW GetMeetingPassword() const;
  const Jvt::CStringW& GetCallinNumber() const { return callinNumber_; }
  const Jvt::CStringW& GetTollfreeCallinNumber() const { return tollfreeCallinNumber_; }
  int32_t IsInComputerAudio() const;
  int32_t HasFBUser(const Jvt::CStringW& jid) const;
  // Takes the record; frees the one before.
  void SetPendingInvitation(InviteToVideoCallParam* invitation);
  // Hands the pending invitation over to the caller.
  InviteToVideoCallParam* TakePendingInvitation() {
    InviteToVideoCallParam* taken = pendingInvitation_;
    pendingInvitation_ = nullptr;
    return taken;
  }
  CTQNPTIPCListener* GetListener() const { return listener_.get(); }
  KV_webservice::ILaunchConfParam* GetLaunchConfParam() const { return launchParam_; }
  ITQNConfInstanceSink* GetSink() const { return sink_; }
  int32_t IsDeadLockDetectionDisabled() const { return deadLockDetectDisabled_; }
  uint32_t GetSilenceCount() const { return silenceCount_; }
  int32_t IsDeadLocked() const { return deadLocked_; }
  int32_t IsReconnectEligible() const { return reconnectEligible_; }
  // Whether the bound process was started with administrator rights.
  int32_t IsRunAsAdmin() const { return runAsAdmin_; }
  int32_t IsRestartRequested() const { return restartRequested_; }

  // The Facebook chat users in the meeting, by JID (a user id with "@" is one already).
  void AddFBUser(const Jvt::CStringW& userId, const Jvt::CStringW& deviceId);
  void RemoveFBUser(const Jvt::CStringW& userId);

  // The sharing flag; the manager hears of each change.
  void SetShareStatus(int32_t sharing);
  int32_t IsSharing() const { return sharing_; }
  void SetCallinNumber(const Jvt::CStringW& n) { callinNumber_ = n; }
  void SetTollfreeCallinNumber(const Jvt::CStringW& n) { tollfreeCallinNumber_ = n; }
  int32_t IsCallOutInProgress() const { return callOutInProgress_; }
  int32_t GetCallOutStatus() const { return callOutStatus_; }
  const Jvt::CStringW& GetConfNumberText() const { return confNumberText_; }
  const Jvt::CStringW& GetConfIdText() const { return confIdText_; }
  const Jvt::CStringW& GetInitVideoDeviceState() const { return initVideoDeviceState_; }

  // ITQNPTIPCMessageHandler
  void HandleIPCMessage_ConfStart(uint32_t processId, const Jvt::CStringW& processName,
                                  const Jvt::CStringW& recoveryCommand) override;
  void HandleIPCMessage_ConfStop(uint32_t processId, const Jvt::CStringW& processName) override;
  void HandleIPCMessage_GetBuddyList(const Jvt::CStringW& meetingId, int64_t meetingNumber,
                                     uint32_t parentWnd, uint32_t tabOrder) override;
  void HandleIPCMessage_OpenInviteRoomSystemCalloutTab(
      const Jvt::CStringW& meetingId, int64_t meetingNumber, uint32_t parentWnd,
      const ConfRoomDeviceRecord& device) override;
  void HandleIPCMessage_ConfStatus(const Jvt::CStringW& meetingId, int64_t meetingNumber,
                                   uint32_t status) override;
  void HandleIPCMessage_CallCommand(const Jvt::CStringW& meetingId, uint32_t cmd) override;
  void HandleIPCMessage_ConfPListChanged(const Jvt::CStringW& meetingId, uint32_t cmd,
                                         const Jvt::CStringW& userFBID,
                                         const Jvt::CStringW& userDeviceID,
                                         const Jvt::CStringW& screenName) override;
  void HandleIPCMessage_StartSetting(uint32_t param) override;
  void HandleIPCMessage_EndSetting(uint32_t param) override;
  void OnIPCMessageProcessed(const Jvt::CStringW& a, const Jvt::CStringW& b) override;
  void HandleIPCMessage_UpdateKeyValueInfo(const Jvt::CStringW& key,
                                           const Jvt::CStringW& value) override;
  void HandleIPCMessage_AddClientLog(const ConfClientLogRecord& log) override;
  void HandleIPCMessage_ConfirmConfLeave(const Jvt::CStringW& reason, int32_t leave,
                                         uint32_t errCode) override;
  void HandleIPCMessage_None() override;
  void HandleIPCMessage_NotifyStartLogin(const Jvt::CStringW& reason,
                                         const Jvt::CStringW& meetingId,
                                         const Jvt::CStringW& password) override;
  void HandleIPCMessage_PromptProxyAuth(uint32_t proxyType, const Jvt::CStringW& server,
                                        uint32_t port, const Jvt::CStringW& description) override;
  void HandleIPCMessage_AckSelectApp(const Jvt::CStringW& ack) override;
  void HandleIPCMessage_StartRecording(int64_t meetingNumber, const Jvt::CStringW& topic,
                                       const Jvt::CStringW& path) override;
  void HandleIPCMessage_SaveChat(int64_t meetingNumber, const Jvt::CStringW& topic,
                                 const Jvt::CStringW& path) override;
  void HandleIPCMessage_UpgradeAccount(const Jvt::CStringW& parameter) override;
  void HandleIPCMessage_OpenUrlWithAuth(const Jvt::CStringW& url) override;
  void HandleIPCMessage_JoinFailForForceUpdate(int64_t meetingNumber,
                                               const Jvt::CStringW& password) override;
  void HandleIPCMessage_ClaimHost(int32_t hostSnsType) override;
  void HandleIPCMessage_UpdateLaunchConfParam(const Jvt::CStringA& base64) override;
  void HandleIPCMessage_UploadPicture(const Jvt::CStringW& path) override;
  void HandleIPCMessage_UpdateUserName(const Jvt::CStringW& firstName,
                                       const Jvt::CStringW& lastName) override;
  void HandleIPCMessage_Custom(uint32_t code, const uint8_t* payload, uint32_t length) override;
  void HandleIPCMessage_VTLSPrompt(const ConfVTLSCertRecord& cert) override;
  void HandleIPCMessage_OpenLoginPanelForGuest(const Jvt::CStringW& ssoVanityUrl) override;
  void HandleIPCMessage_AudioConfigure(const Jvt::CStringA& json) override;
  pt_media::IMediaAPIResponseHandler* GetMediaAPIWorker() override;
  void HandleIPCMessage_RealNameAuthInfo(const ConfRealNameAuthRecord& info) override;

  // Test hooks: the times the check rules measure from.
  void SetSelectionTimeForTesting(Jvt::Time t) { selectionTime_ = t; }
  void SetStatusReportTimeForTesting(Jvt::Time t) { statusReportTime_ = t; }
  void SetReconnectEligibleForTesting(int32_t v) { reconnectEligible_ = v; }
  void SetEndTimeForTesting(Jvt::Time t) { endTime_ = t; }
  void SetStateForTesting(int32_t s) { state_ = s; }
  void SetRunAsAdminForTesting(int32_t v) { runAsAdmin_ = v; }
  void SetInitVideoDeviceStateForTesting(const Jvt::CStringW& s) { initVideoDeviceState_ = s; }

 private:
  void InitKVUpdateHandlers();
  void HandleInstanceCrash(int32_t rememberedState, ConfCheckResult* result);
  void DetectStartDeadLocking(int32_t rememberedState, ConfCheckResult* result, int32_t* alive);
  void DetectDirectLaunchDeadLocking(ConfCheckResult* result, int32_t* alive);
  void CloseProcessHandle();

  int32_t state_ = kStateCreated;
  int32_t reconnectRequested_ = 0;
  int32_t statusFlag17_ = 0;
  int32_t statusFlag18_ = 0;
  int32_t statusFlag19_ = 0;
  int32_t statusFlag20_ = 0;
  int32_t restartRequested_ = 0;
  int32_t statusFlag60_ = 0;
  Jvt::Time creationTime_;
  Jvt::Time selectionTime_;
  Jvt::Time endTime_;
  Jvt::Time lastMessageTime_;
  Jvt::Time selectionAckTime_;
  int32_t longAction_ = 0;
  int32_t deadLocked_ = 0;
  int32_t bound_ = 0;
  int32_t sharing_ = 0;
  int32_t callOutInProgress_ = 0;
  std::unique_ptr<plat::process::process> processHandle_;
  uint32_t processId_ = 0;
  uint32_t launchErrorCode_ = 0;
  int32_t runAsAdmin_ = 0;
  std::unique_ptr<CTQNPTIPCListener> listener_;
  KV_webservice::ILaunchConfParam* launchParam_ = nullptr;
  Jvt::CStringW confNumberText_;
  Jvt::CStringW confIdText_;
  InviteToVideoCallParam* pendingInvitation_ = nullptr;
  uint32_t inviteeCount_ = 0;
  std::list<Jvt::CStringW> fbUsers_;
  Jvt::CStringW initVideoDeviceState_;
  Jvt::CStringW callinNumber_;
  Jvt::CStringW tollfreeCallinNumber_;
  int32_t callOutStatus_ = 0;
  ITQNConfInstanceSink* sink_ = nullptr;
  int32_t deadLockDetectDisabled_ = 0;
  uint32_t silenceCount_ = 0;
  int32_t reconnectEligible_ = 0;
  Jvt::Time statusReportTime_;
  std::map<Jvt::CStringW, std::unique_ptr<IConfKVUpdateHandler>> kvHandlers_;
  Jvt::CCritical lock_;
};
