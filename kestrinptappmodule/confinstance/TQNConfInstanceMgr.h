// The conference-instance manager: owns one meeting instance per meeting process, turns a join
// or start of the application object into launch parameters and a process (the idle preloaded
// one or a new one), merges the processes' states into one call status, forwards their
// notifications to the application object and supervises them from the 100 ms idle tick
// (recovery of crashed meetings, reconnects, one preloaded process kept ready, media requests).
// UI thread only; the only atomic is the idle re-entrance guard.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>

#include "kestrinptappmodule/confinstance/ConfInstanceMgr.h"
#include "kestrinptappmodule/confinstance/ConfInstanceRecords.h"
#include "kestrinptappmodule/confinstance/ConfRejoinCache.h"
#include "kestrinptappmodule/confinstance/PreScheduleConfPool.h"
#include "kestrinptappmodule/confinstance/TQNConfInstanceSink.h"
#include "kestrinptappmodule/mediaapi/MediaAPIWorker.h"
#include "outside/jvt/jvt_string.h"
#include "outside/jvt/jvt_time.h"
#include "outside/jvt/policy.h"

class CTQNConfInstance;

// The restart-and-rejoin steps that need no manager.
bool RestartAndRejoin_StoreLCPAsAction(KV_webservice::ILaunchConfParam* param);
bool RestartAndRejoin_VerifyRestartMechanismIsGood();
bool RestartAndRejoin_UndoAutoStart();
bool RestartAndRejoin_RemoveAutoStart();
struct ConfProcessInfo;

// A reconnect that waits for its delay; owns its launch parameters.
struct ReconnectJob {
  KV_webservice::ILaunchConfParam* param = nullptr;
  Jvt::Time creationTime;
  uint32_t delayMs = 0;
  int32_t noDelay = 0;
};

class CTQNConfInstanceMgrImpl : public CTQNConfInstanceMgr,
                                public ITQNConfInstanceSink,
                                public IQPPreScheduleConfPoolSink,
                                public pt_media::IMediaAPIWorker,
                                public Jvt::IPolicySettingObserver {
 public:
  // Failure codes of the meeting operations.
  static constexpr int32_t kErrCreateParam = 1;
  static constexpr int32_t kErrProcessNotStarted = 2;
  static constexpr int32_t kErrFill = 3;
  static constexpr int32_t kErrPreloadRefused = 4;
  static constexpr int32_t kErrNoSink = 5;
  // Launch errors.
  static constexpr uint32_t kLaunchErrProcess = 8;
  static constexpr uint32_t kLaunchErrInstance = 11;

  CTQNConfInstanceMgrImpl();
  ~CTQNConfInstanceMgrImpl() override;
  CTQNConfInstanceMgrImpl(const CTQNConfInstanceMgrImpl&) = delete;
  CTQNConfInstanceMgrImpl& operator=(const CTQNConfInstanceMgrImpl&) = delete;

  // Jvt::IKVIdleHandler
  int OnIdle() override;

  // Lifecycle.
  void Init(ITQNConfInstanceMgrSink* sink, COrvaPingListManager* pingList,
            ns_orva_messager::MetricsCacheBroker* metrics) override;
  void SetMetricsBroker(ns_orva_messager::MetricsCacheBroker* metrics) override { metrics_ = metrics; }
  void Uninit();
  // Sends every meeting but the preloaded process away (reason "9").
  void CleanUp() override;

  // Meetings.
  int32_t LaunchConfAppToJoinMeeting(KV_webservice::IMeetingItem* item,
                                     const VideoCallJoinParam& join,
                                     int32_t* failReason) override;
  int32_t StartMeeting(int32_t* failReason, InviteToVideoCallParam* invite, uint64_t option,
                       uint64_t meetingNumber, int32_t callType,
                       const Jvt::UserAccountRecord* account, Jvt::CStringW* requestId) override;
  int32_t LaunchConfAppToStartMeeting(KV_webservice::IMeetingItem* item,
                                      InviteToVideoCallParam* invite,
                                      const Jvt::UserAccountRecord* account, int32_t* failReason,
                                      const Jvt::CStringW& sipRequestId);
  // A new process and its instance for the parameters (taken on success only).
  CTQNConfInstance* LaunchInstanceWithParam(KV_webservice::ILaunchConfParam* param,
                                            int32_t* elevate, uint32_t* launchError);
  void OnExternalConfStateUpdated(int32_t state) override;

  // Lookups (list order, first match).
  CTQNConfInstance* FindActiveInstance() const;
  CTQNConfInstance* FindPreloadingInstance() const;
  uint64_t GetActiveMeetingNumber() override;
  void GetActiveMeetingID(Jvt::CStringW* out) override;
  KV_webservice::IMeetingItem* GetActiveMeetingItem() const;
  KV_webservice::ILaunchConfParam* GetActiveLaunchParam() const;
  int32_t GetActivePhoneCallInNo(Jvt::CStringW* callIn, Jvt::CStringW* tollFree) const;
  int32_t IsActiveMeetingSharing() const;
  KV_webservice::IMeetingItem* GetMeetingItemByID(const Jvt::CStringW& id) const;
  Jvt::CStringW GetMeetingPasswordByMeeting(const Jvt::CStringW& id, uint64_t number) const;
  int32_t HasInstanceWithBuddy(const Jvt::CStringW& jid) const;
  int32_t IsInComputerAudio() const;
  int32_t ComputeConfState() const;
  int32_t GetMeetingShareStatus(CTQNConfInstance* instance) const;
  int32_t GetCallStatus() const { return callStatus_; }
  int32_t GetExternalState() const { return externalState_; }

  // Device id and client GUID.
  Jvt::CStringW GetDeviceID();
  Jvt::CStringW GetClientGUID() override;
  void ClearDeviceID();

  // Supervision.
  // Lets every instance's IPC listener handle its queued messages; handlers may add or remove
  // instances.
  void PumpInstanceMessages();
  void CheckInstances(Jvt::Time now);
  void KeepPreloadProcess();
  void RecoverPreloadProcess() override;
  CTQNConfInstance* LaunchWithParam(KV_webservice::ILaunchConfParam* param, int32_t* error);
  void DoConfReconnect(KV_webservice::ILaunchConfParam* param, int32_t startByMe,
                       int32_t noDelay);
  void DoConfReconnectJob(KV_webservice::ILaunchConfParam* param, int32_t setReason);
  void DoConfRecovery(KV_webservice::ILaunchConfParam* param, int32_t afterDeadLock);
  // Media-API requests always go to the idle preloaded process: 0 sent or kept, 3 failed.
  int32_t ProcessMediaAPIRequest(const ConfMediaAPIRequestRecord& request,
                                 Jvt::CStringW* requestId);

  // pt_media::IMediaAPIWorker (the request-carrying form is ProcessMediaAPIRequest).
  int ForwardMediaAPIRequest(pt_media::MediaAPIRequest* request) override;
  // Jvt::IPolicySettingObserver: to every instance that has an IPC listener.
  void OnPolicySettingChanged(int policy_id) override;
  // IQPPreScheduleConfPoolSink
  void OnPoolEvent() override {}
  int RequestPreScheduledMeetings(Jvt::CStringW* requestId, int32_t count) override;
  void ReleaseMeetingItem(KV_webservice::IMeetingItem* item) override;

  // ITQNConfInstanceSink
  void OnGetBuddyList(const Jvt::CStringW& meetingId, uint64_t meetingNumber, uint32_t parentWnd,
                      uint32_t tabOrder) override;
  void OnOpenInviteRoomSystemCalloutTab(const Jvt::CStringW& meetingId, uint64_t meetingNumber,
                                        uint32_t parentWnd,
                                        const ConfRoomDeviceRecord& device) override;
  void OnCallCommand(const Jvt::CStringW& meetingId, uint32_t cmd) override;
  int32_t OnConfPListChanged(const Jvt::CStringW& meetingId, uint32_t cmd,
                             const Jvt::CStringW& userFBID,
                             const Jvt::CStringW& screenName) override;
  void OnStartSetting(uint32_t param) override;
  void OnEndSetting(uint32_t param) override;
  void OnAddClientLog(const ConfClientLogRecord& log) override;
  void OnConfirmConfLeave(const Jvt::CStringW& reason, int32_t leave, uint32_t errCode,
                          uint64_t meetingNumber) override;
  void OnUpdateKeyValue(const Jvt::CStringW& key, const Jvt::CStringW& value) override;
  void OnNotifyStartLogin(const Jvt::CStringW& reason, const Jvt::CStringW& meetingId,
                          const Jvt::CStringW& password, const Jvt::CStringW& panelistKey,
                          const Jvt::CStringW& webinarToken, uint64_t meetingNumber) override;
  void OnPromptProxyAuth(uint32_t proxyType, const Jvt::CStringW& server, uint32_t port,
                         const Jvt::CStringW& description) override;
  void OnStartRecording(int64_t meetingNumber, const Jvt::CStringW& topic,
                        const Jvt::CStringW& path) override;
  void OnSaveChat(int64_t meetingNumber, const Jvt::CStringW& topic,
                  const Jvt::CStringW& path) override;
  void OnUpgradeAccount(const Jvt::CStringW& parameter) override;
  void OnOpenUrlWithAuth(const Jvt::CStringW& url) override;
  void OnJoinFailForForceUpdate(int64_t meetingNumber, const Jvt::CStringW& password,
                                int32_t notAStart) override;
  void OnUploadPicture(const Jvt::CStringW& path) override;
  void OnUpdateUserName(const Jvt::CStringW& firstName, const Jvt::CStringW& lastName) override;
  void OnLaunchConfParamUpdated() override;
  void OnCustomMessage(uint32_t code, const uint8_t* payload, uint32_t length) override;
  void OnVTLSPrompt(const ConfVTLSCertRecord& cert) override;
  void OnAudioConfigure(const ConfAudioConfigureRecord& settings) override;
  void OnOpenLoginPanelForGuest(const Jvt::CStringW& ssoVanityUrl) override;
  void OnCallStatusChange(CTQNConfInstance* instance, int32_t status) override;
  void OnStatusNotice(int32_t notice) override;
  void OnStatusSwitch(int32_t on) override;
  void OnJoinByNumberTarget(const Jvt::CStringW& target) override;
  void ReleaseMeetingItem(KV_webservice::IMeetingItem* item, int32_t fromPool) override;
  void ReleaseLaunchConfParam(KV_webservice::ILaunchConfParam* param) override;
  KV_webservice::ILaunchConfParam* CreateLaunchConfParam() override;
  int32_t SendEmailInvitation(const Jvt::CStringW& meetingId, const Jvt::CStringW& emailText,
                              int32_t* code) override;
  int32_t SendBuddyInvitation(const BuddyInvitationRecord& invitation, int32_t* code) override;
  void OnConfStarted(const Jvt::CStringW& meetingId, const Jvt::CStringW& numberText,
                     int32_t startedHere) override;
  void OnConfEnd(const Jvt::CStringW& meetingId, const Jvt::CStringW& numberText,
                 const Jvt::CStringW& feedbackUrl) override;
  void OnFBUserJoined(uint64_t meetingNumber, const Jvt::CStringW& userFBID,
                      const Jvt::CStringW& deviceId) override;
  int32_t HasOtherActiveInstanceExceptMe(CTQNConfInstance* instance) override;
  KV_webservice::IMeetingItem* ReadMeetingItemFromFile(const Jvt::CStringW& path) override;
  void ReservedForManager() override {}
  void OnConfStatusReport(const ConfStatusRecord& status) override;
  void OnRestartMachineAndRejoin(CTQNConfInstance* instance) override;
  void OnReloginAndRejoin(CTQNConfInstance* instance) override;
  void OnLoginToJoin(CTQNConfInstance* instance) override;
  pt_media::IMediaAPIResponseHandler* GetMediaAPIWorker() override;
  int32_t GetDataProtectorPassword(Jvt::CStringW* out) override;
  void OnRemindedRecordingConfUuids(const Jvt::CStringW& value) override;
  void OnDataProtectorPasswordSent() override;
  void OnShareStatusChanged(CTQNConfInstance* instance) override;
  void OnStartSipVideoCallResult(const Jvt::CStringW& requestId, int32_t success,
                                 uint64_t meetingNumber, const Jvt::CStringW& password) override;
  void OnJoinSipVideoCallResult(const Jvt::CStringW& requestId, int32_t success) override;
  void OnRealNameAuthInfo(const ConfRealNameAuthRecord& info) override;

  // The rest of the application object's view of the manager.
  void Stop() override { Uninit(); }
  int32_t GetJoinState(int32_t which) override;
  KV_webservice::IMeetingItem* GetActiveInstance() override { return GetActiveMeetingItem(); }
  KV_webservice::IMeetingItem* FindMeetingItem(const Jvt::CStringW& meetingId) override {
    return GetMeetingItemByID(meetingId);
  }
  int32_t GetActiveStatus() override;
  int32_t ReadRecord(const Jvt::CStringW& key, const Jvt::CStringW& section,
                     Jvt::CStringW* out) override;
  int32_t HasInstanceEnded() override;
  int32_t IsPreloadedProcess() override { return FindPreloadingInstance() != nullptr ? 1 : 0; }
  int32_t IsCallOutInProgress() override;
  int32_t GetCallOutStatus() override;
  int32_t IsMeetingMember(const Jvt::CStringW& member) override {
    return HasInstanceWithBuddy(member);
  }
  Jvt::CStringW GetMeetingText(const Jvt::CStringW& meetingId, uint64_t number) override {
    return GetMeetingPasswordByMeeting(meetingId, number);
  }
  int32_t IsSharing() override { return IsActiveMeetingSharing(); }
  int32_t GetCallState() override { return callStatus_; }
  // Commands to the meeting processes (TQNConfInstanceMgrCommands.cc).
  int32_t StopGroupVideoCall(const Jvt::CStringW& meetingId, const Jvt::CStringW& reason) override;
  int32_t RestartPreloadingVideoProcess() override;
  void ActivateConferenceWindow(const Jvt::CStringW& meetingId, const uint64_t* meetingNumber,
                                const Jvt::CStringW& reason) override;
  int32_t ActivateConferenceWindowResult(const Jvt::CStringW& meetingId,
                                         const uint64_t* meetingNumber,
                                         const Jvt::CStringW& reason);
  int32_t CanBeP2P(const Jvt::CStringW& meetingId, int32_t count) override;
  int32_t SendInvitationFeedbackMessage(const std::string& document) override;
  int32_t SendRoomCallResult(int32_t result, const ConfRoomDeviceRecord& device) override;
  void GetActivePhoneCallInNo(Jvt::CStringW* first, Jvt::CStringW* second) override;
  int32_t InviteCallOutUser(const Jvt::CStringW& number, const Jvt::CStringW& name,
                            int32_t useDTMF, int32_t noDialTone) override;
  int32_t CancelCallOut() override;
  void OnAccountInfoUpdated(const Jvt::CStringW& accessKey, int64_t expiry, int64_t value2,
                            int32_t updateType, uint64_t userOptions, uint64_t option2,
                            int32_t hasOrvaIM, const Jvt::CStringW& profile) override;
  // The live meeting's join texts and value, with its join token and access key from the
  // record store; 0 without a live meeting.
  int32_t GetActiveJoinInfo(VideoCallJoinParam* out);
  int32_t SendProxySettings(const Jvt::CStringW& server, int32_t proxyType,
                            const Jvt::CStringW& password, const Jvt::CStringW& user,
                            int32_t port) override;
  void SendPrepareSettingMessage(const Jvt::CStringW& parameter, int32_t toActive,
                                 int32_t tab) override;
  // The setting request: 1 when sent, 0 when kept for the idle path.
  int32_t PrepareSetting(int32_t tab, int32_t toActive, int32_t value, int32_t fromIdle);
  void SendInviteWinStatus(uintptr_t window, int32_t msgType, uintptr_t wParam,
                           intptr_t lParam) override;
  void SwitchWebDomain(const Jvt::CStringW& address) override { SendWebDomain(address); }
  void SendWebDomain(const Jvt::CStringW& domain);
  void OnCameraConfigListCommand(const Jvt::CStringW& xml) override;
  void SendDeviceLocale(int32_t locale) override { SendDeviceLocale(locale, Jvt::CStringW()); }
  void SendDeviceLocale(int32_t locale, const Jvt::CStringW& webDomain);
  void SendDeviceCommand(const Jvt::CStringW& answer) override;
  void SendNetworkSwitch(int32_t state, const Jvt::CStringW& address) override {
    BroadcastNetworkSwitch(state, address);
  }
  int32_t BroadcastNetworkSwitch(int32_t state, const Jvt::CStringW& adapter);
  int32_t SendMeetingImageDownloaded(const Jvt::CStringW& url, const Jvt::CStringW& path);
  void SendCertConfirm(const ConfVTLSConfirmRecord& cert, int32_t accept,
                       int32_t remember) override;
  void SendDeviceReady();
  void UpdateBandwidthLimitInfo() override;
  void StartAppShare(const Jvt::CStringW& application, const Jvt::CStringW& vendor,
                     const Jvt::CStringW& vendorUrl, const Jvt::CStringW& previewUrl,
                     int32_t fromDeepLink) override;
  void Share3rdPartyFileInMeetingChat(const ThirdPartyFileInfo& file) override;
  void Save3rdPartyFileInMeetingChat(const Jvt::CStringW& result) override;
  void SendUpdateUserNameResponse(int32_t code, int32_t length,
                                  const Jvt::CStringW& data) override;
  void SendOpenDialPadMsgToMeeting(const Jvt::CStringW& userId) override;
  void LeaveDeadlockConfInstance(uint32_t processId) override;
  // Rejoin after sign-in (TQNConfInstanceMgrRejoin.cc).
  void CheckReloginAndRejoin() override;
  void ReleaseCachedReloginAndRejoinParams() override;
  void CheckReloginAndRejoinParams(Jvt::Time now);
  void DropRejoinCache(bool release);
  const RejoinCache& RejoinCacheForTesting() const { return rejoin_; }
  // Rejoin after a machine restart (TQNConfInstanceMgrRestartRejoin.cc).
  void CheckRestartAndRejoin() override;
  KV_webservice::ILaunchConfParam* RestartAndRejoin_ReadLCPFromAction();
  Jvt::CStringW GetRoomDeviceId() override { return GetDeviceID(); }
  void ClearRoomDeviceId() override { ClearDeviceID(); }
  void ClearPreScheduledPool() override { pool_.Clear(); }
  int32_t SendKeyValueToConf(const Jvt::CStringW& key, const Jvt::CStringW& value) override;
  ITQNConfRecordStore* GetActiveInstanceRecords() override;
  ITQNSystemInfo* GetSystemInfo() override;

  // Tests.
  const std::list<CTQNConfInstance*>& InstancesForTesting() const { return instances_; }
  const PreScheduleConfPool& PoolForTesting() const { return pool_; }
  PreScheduleConfPool& PoolForTesting() { return pool_; }
  uint32_t PreloadFailuresForTesting() const { return preloadFailures_; }
  uint32_t RecoveryCountForTesting() const { return recoveryCount; }
  const ReconnectJob* ReconnectJobForTesting() const { return reconnectJob_.get(); }
  CTQNConfInstance* RecoveryInstanceForTesting() const { return recoveryInstance; }
  CTQNConfInstance* ReconnectInstanceForTesting() const { return reconnectInstance; }
  // Makes the next fills fail (the fill's own failures need a broken store).
  void SetFillFailsForTesting(bool fails) { fillFailsForTesting_ = fails; }
  // Runs inside OnIdle's pumping step (a nested message loop in a handler).
  void SetPumpHookForTesting(void (*hook)(void*), void* context) {
    pumpHook_ = hook;
    pumpHookContext_ = context;
  }
  // Appends an instance bound elsewhere (taken).
  void AppendInstanceForTesting(CTQNConfInstance* instance) { instances_.push_back(instance); }
  Jvt::CStringW PendingMediaRequestIdForTesting() const {
    return pendingMedia_ ? pendingMediaId_ : Jvt::CStringW();
  }

 // Starts the meeting processes in place of the launch (tests): the launch type, the forced
  // elevation in and the elevation used out, the started process; false when none started.
  using ProcessStarter = std::function<bool(int32_t, int32_t*, ConfProcessInfo*)>;
  void SetProcessStarterForTesting(ProcessStarter starter) { processStarter_ = std::move(starter); }
  // Draws the reconnect delays' random numbers in place of q_rand (tests).
  void SetRandomForTesting(std::function<int()> f) { randomForTesting_ = std::move(f); }
  // The 10 ms steps the last Uninit waited.
  uint32_t UninitStepsForTesting() const { return uninitSteps_; }
  uint32_t ForegroundAllowedForTesting() const { return foregroundAllowed_; }

 private:
  class LaunchHost;
  class ActiveRecords;
  bool StartProcess(int32_t launchType, int32_t* elevate, ConfProcessInfo* out);
  bool Fill(KV_webservice::IMeetingItem* item, KV_webservice::ILaunchConfParam* param,
            const Jvt::UserAccountRecord* account);
  void AllowForeground(CTQNConfInstance* instance);
  void NotifyMergedChange(int32_t oldMerged, int32_t newMerged);
  void LaunchPreloadProcess();
  void RemoveInstance(CTQNConfInstance* instance);
  void DropReconnectJob();
  static bool IsLiveForDevice(const CTQNConfInstance* i);
  int NextRandom();
  void ReleaseJoinParam(KV_webservice::ILaunchConfParam* param, KV_webservice::IMeetingItem* item);

  std::list<CTQNConfInstance*> instances_;
  ITQNConfInstanceMgrSink* sink_ = nullptr;
  COrvaPingListManager* pingList_ = nullptr;
  Jvt::Time lastTick;
  std::atomic<int32_t> busy_{0};
  int32_t callStatus_ = 0;
  int32_t externalState_ = 0;
  CTQNConfInstance* recoveryInstance = nullptr;
  CTQNConfInstance* reconnectInstance = nullptr;
  Jvt::Time createdAt;
  PreScheduleConfPool pool_;
  Jvt::CStringW guid_;
  Jvt::CStringW accountDeviceId_;
  Jvt::CStringW deviceId_;
  uint32_t preloadFailures_ = 0;
  uint32_t deadlockCount = 0;
  uint32_t recoveryCount = 0;
  std::unique_ptr<ReconnectJob> reconnectJob_;
  int32_t pendingSetting_ = 0;
  int32_t pendingSettingParam_ = 0;
  int32_t pendingSettingTab_ = 0;
  uint32_t lastLaunchError_ = 0;
  int32_t reconnectReasons_[5] = {};
  ns_orva_messager::MetricsCacheBroker* metrics_ = nullptr;
  bool pendingMedia_ = false;
  ConfMediaAPIRequestRecord pendingMediaRequest_;
  Jvt::CStringW pendingMediaId_;
  Jvt::CStringW remindedRecordingUuids_;
  RejoinCache rejoin_;

  std::unique_ptr<LaunchHost> launchHost_;
  std::unique_ptr<ActiveRecords> activeRecords_;
  ProcessStarter processStarter_;
  std::function<int()> randomForTesting_;
  uint32_t foregroundAllowed_ = 0;
  uint32_t uninitSteps_ = 0;
  bool inPumpHook_ = false;
  bool fillFailsForTesting_ = false;
  void (*pumpHook_)(void*) = nullptr;
  void* pumpHookContext_ = nullptr;
};
