// A recording application sink for the conference-instance manager's tests: every place of
// the table records its name; the tests override the places whose values they check.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kestrinptappmodule/PTApp/KVPTAppRecords.h"
#include "kestrinptappmodule/confinstance/ConfInstanceMgrSink.h"
#include "kestrinptappmodule/confinstance/ConfInstanceRecords.h"

namespace conf_test {

class RecordingMgrSinkBase : public ITQNConfInstanceMgrSink {
 public:
  explicit RecordingMgrSinkBase(std::vector<std::string>* log) : log_(log) {}
  virtual ~RecordingMgrSinkBase() = default;
  std::vector<std::string>& log() { return *log_; }
  void Rec(const std::string& line) { log_->push_back(line); }

  int SignalConfEvents(int32_t*) override { Rec("SignalConfEvents"); return 0; }
  int OnStartRequestEnded(int32_t) override { Rec("OnStartRequestEnded"); return 0; }
  int SignalConfEvent5() override { Rec("SignalConfEvent5"); return 0; }
  int OnJoinRequestEnded(int32_t) override { Rec("OnJoinRequestEnded"); return 0; }
  int NotifyCallStatusChange(int32_t) override { Rec("NotifyCallStatusChange"); return 0; }
  int OnConfParticipantsChanged(const Jvt::CStringW&, int32_t, const Jvt::CStringW&, const Jvt::CStringW&) override { Rec("OnConfParticipantsChanged"); return 0; }
  int HandleIPCMessage_ListBuddy(const Jvt::CStringW&, uint64_t, uintptr_t, int32_t) override { Rec("HandleIPCMessage_ListBuddy"); return 0; }
  int IPCMessage_OpenInviteRoomSystemCalloutTab(const Jvt::CStringW&, uint64_t, uintptr_t, const RoomSystemCallInfo&) override { Rec("IPCMessage_OpenInviteRoomSystemCalloutTab"); return 0; }
  int HandleIPCMessage_CallCommand(const Jvt::CStringW&, int32_t) override { Rec("HandleIPCMessage_CallCommand"); return 0; }
  int OnConfEndSetting(int32_t) override { Rec("OnConfEndSetting"); return 0; }
  int OnConfStartSetting(int32_t) override { Rec("OnConfStartSetting"); return 0; }
  int OnAddClientLog(int32_t, const Jvt::CStringW&, const Jvt::CStringW&, const Jvt::CStringW&) override { Rec("OnAddClientLog"); return 0; }
  int IPCMessage_ConfirmConfLeave(const Jvt::CStringW&, int32_t, int32_t, uint64_t) override { Rec("IPCMessage_ConfirmConfLeave"); return 0; }
  int OnUpdateKeyValueInfo(const Jvt::CStringW&, const Jvt::CStringW&) override { Rec("OnUpdateKeyValueInfo"); return 0; }
  int IPCMessage_NotifyStartLogin(int32_t, const Jvt::CStringW&, const Jvt::CStringW&, const Jvt::CStringW&, const Jvt::CStringW&, int64_t) override { Rec("IPCMessage_NotifyStartLogin"); return 0; }
  int OnPromptProxyAuth(int32_t, const Jvt::CStringW&, int32_t, const Jvt::CStringW&) override { Rec("OnPromptProxyAuth"); return 0; }
  int OnStartRecording(uint64_t, const Jvt::CStringW&, const Jvt::CStringW&) override { Rec("OnStartRecording"); return 0; }
  int OnSaveChat(uint64_t, const Jvt::CStringW&, const Jvt::CStringW&) override { Rec("OnSaveChat"); return 0; }
  int IPCMessage_UpgradeAccount(const Jvt::CStringW&) override { Rec("IPCMessage_UpgradeAccount"); return 0; }
  int OnOpenUrlWithAuth(const Jvt::CStringW&) override { Rec("OnOpenUrlWithAuth"); return 0; }
  int OnJoinFailForForceUpdate(uint64_t, const Jvt::CStringW&, int32_t) override { Rec("OnJoinFailForForceUpdate"); return 0; }
  int IPCMessage_UploadPicture(const Jvt::CStringW&) override { Rec("IPCMessage_UploadPicture"); return 0; }
  int IPCMessage_UpdateProfileName(const Jvt::CStringW&, const Jvt::CStringW&) override { Rec("IPCMessage_UpdateProfileName"); return 0; }
  int IPCMessage_LCPUpdated() override { Rec("IPCMessage_LCPUpdated"); return 0; }
  int OnMeetingProcessEvent(intptr_t, intptr_t, intptr_t) override { Rec("OnMeetingProcessEvent"); return 0; }
  int VTLS_NotifyCertItemVerifyFailed(const Jvt::TLSCertItem*) override { Rec("VTLS_NotifyCertItemVerifyFailed"); return 0; }
  int IPCMessage_OpenLoginPanelForGuest(const Jvt::CStringW&) override { Rec("IPCMessage_OpenLoginPanelForGuest"); return 0; }
  int HandleIPCMessage_RealNameAuthInfo(int32_t, const Jvt::CStringW&, const Jvt::CStringW&) override {
    Rec("HandleIPCMessage_RealNameAuthInfo");
    return 0;
  }
  int OnMeetingProcessRecord(const MeetingProcessRecord&) override { Rec("OnMeetingProcessRecord"); return 0; }
  int OnConfSinkNoop(const Jvt::CStringW&) override { Rec("OnConfSinkNoop"); return 0; }
  void OnStartMeetingFailed(const Jvt::CStringW&, int32_t, uint32_t) override { Rec("OnStartMeetingFailed");  }
  void OnJoinMeetingFailed(const Jvt::CStringW&, int32_t, uint32_t) override { Rec("OnJoinMeetingFailed");  }
  void OnConfRecoveryStart(const Jvt::CStringW&, int32_t) override { Rec("OnConfRecoveryStart");  }
  int ConfSinkPlace33() override { Rec("ConfSinkPlace33"); return 0; }
  void OnConfRelaunchFailed(const Jvt::CStringW&, int32_t, int32_t) override { Rec("OnConfRelaunchFailed");  }
  int ForwardToWebService35(const Jvt::CStringW&, const Jvt::CStringW&) override { Rec("ForwardToWebService35"); return 0; }
  KV_webservice::IMeetingItem* CreateMeetingItem() override { Rec("CreateMeetingItem"); return nullptr; }
  // Place 37 frees the item, as the application object's does: an item the manager took and
  // gives back goes here once.
  int ReleaseMeetingItem(KV_webservice::IMeetingItem* item) override {
    Rec("ReleaseMeetingItem");
    if (item == nullptr) return 0;
    item->Release();
    return 1;
  }
  KV_webservice::IMeetingItem* ReadMeetingItemFromFile(const Jvt::CStringW&) override { Rec("ReadMeetingItemFromFile"); return nullptr; }
  int GetMeetingItemValue() override { Rec("GetMeetingItemValue"); return 0; }
  int SetMeetingItemValue(int32_t) override { Rec("SetMeetingItemValue"); return 0; }
  COrvaAccountManager* GetAccountManager() override { Rec("GetAccountManager"); return nullptr; }
  int InviteByEmailForConf(const Jvt::CStringW&, const Jvt::CStringW&, int32_t*) override { Rec("InviteByEmailForConf"); return 0; }
  int ForwardToNotificationMgr(const InviteBuddyInfo&, int32_t*) override { Rec("ForwardToNotificationMgr"); return 0; }
  int GetP2PStatus(int32_t*, Jvt::CStringW*, Jvt::CStringW*, Jvt::CStringW*, int16_t*) override { Rec("GetP2PStatus"); return 0; }
  int GetSystemInfoText(Jvt::CStringW*) override { Rec("GetSystemInfoText"); return 0; }
  int GetActiveAccountInfo(Jvt::CStringW*, Jvt::CStringW*, Jvt::CStringW*, int32_t*) override { Rec("GetActiveAccountInfo"); return 0; }
  int OnFirstTimeCreateOrJoin(const Jvt::CStringW&, uint64_t, int32_t) override { Rec("OnFirstTimeCreateOrJoin"); return 0; }
  int OnConfEnd(const Jvt::CStringW&, uint64_t, const Jvt::CStringW&) override { Rec("OnConfEnd"); return 0; }
  Jvt::CStringW GetNotificationHelperText() override { Rec("GetNotificationHelperText"); return {}; }
  void ConfSinkPlace50() override { Rec("ConfSinkPlace50");  }
  int IsForceUpdateRequiredByWeb() override { Rec("IsForceUpdateRequiredByWeb"); return 0; }
  int ReportConfAction(int32_t, int32_t) override { Rec("ReportConfAction"); return 0; }
  int Base64Decode() override { Rec("Base64Decode"); return 0; }
  int GetMyDisplayName() override { Rec("GetMyDisplayName"); return 0; }
  int LaunchInstallerForJoin(const std::vector<Jvt::CStringW>&, const Jvt::CStringW&, const Jvt::CStringW&, int32_t, int32_t) override { Rec("LaunchInstallerForJoin"); return 0; }
  int AddForceUpdateJoinAction(int32_t, const Jvt::CStringW&, int32_t) override { Rec("AddForceUpdateJoinAction"); return 0; }
  int GetWebServiceWideText(Jvt::CStringW*) override { Rec("GetWebServiceWideText"); return 0; }
  Jvt::CStringW GetNotificationStatusText() override { Rec("GetNotificationStatusText"); return {}; }
  int IsWebServiceLoginForConf() override { Rec("IsWebServiceLoginForConf"); return 0; }
  int IsJobModeProcess() override { Rec("IsJobModeProcess"); return 0; }
  int FillRequestUserId(KV_webservice::PresenceRequestRecord*) override { Rec("FillRequestUserId"); return 0; }
  int IsAppBlocking() override { Rec("IsAppBlocking"); return 0; }
  int IsPreloadBlocked() override { Rec("IsPreloadBlocked"); return 0; }
  int ForwardToMessagerUtil32(Jvt::CStringW*) override { Rec("ForwardToMessagerUtil32"); return 0; }
  int PushDeviceLocaleToMeetings() override { Rec("PushDeviceLocaleToMeetings"); return 0; }
  int CanJoinMultiMeeting() override { Rec("CanJoinMultiMeeting"); return 0; }
  int ForwardAccountOperation(Jvt::CStringW*) override { Rec("ForwardAccountOperation"); return 0; }
  Jvt::CStringA GetWebServiceText() override { Rec("GetWebServiceText"); return {}; }
  int OnStartSipVideoCallResult(const Jvt::CStringW&, int32_t, uint64_t, const Jvt::CStringW&) override {
    Rec("OnStartSipVideoCallResult");
    return 0;
  }
  int OnJoinSipVideoCallResult(const Jvt::CStringW&, int32_t) override { Rec("OnJoinSipVideoCallResult"); return 0; }
  int IsRoomDeviceCallPending() override { Rec("IsRoomDeviceCallPending"); return 0; }
  int OnMeetingShareStatusChanged(int32_t) override { Rec("OnMeetingShareStatusChanged"); return 0; }
  void ConfSinkPlace73() override { Rec("ConfSinkPlace73");  }
  KV_webservice::ILaunchConfParam* CreateLaunchConfParam() override { Rec("CreateLaunchConfParam"); return nullptr; }
  void ReleaseLaunchConfParam(KV_webservice::ILaunchConfParam*) override { Rec("ReleaseLaunchConfParam");  }
  int RequestPreScheduledMeetings(Jvt::CStringW*, int32_t) override { Rec("RequestPreScheduledMeetings"); return 0; }
  void GetEndPoints(EndPointsRecord*) override { Rec("GetEndPoints");  }
  Jvt::CStringA GetClusterText() override { Rec("GetClusterText"); return {}; }
  int IsCnFromUI() override { Rec("IsCnFromUI"); return 0; }
  int GetLoginEmail(Jvt::CStringW*) override { Rec("GetLoginEmail"); return 0; }
  void OnConfInstanceGone() override { Rec("OnConfInstanceGone");  }
  pt_media::IMediaAPIResponseHandler* GetMediaAPIWorker() override { Rec("GetMediaAPIWorker"); return nullptr; }
  void OnFBUserJoined(uint64_t, const Jvt::CStringW&, const Jvt::CStringW&) override { Rec("OnFBUserJoined");  }
  void OnConfStatusReport(const ConfStatusRecord&) override { Rec("OnConfStatusReport");  }
  void OnDataProtectorPasswordSent() override { Rec("OnDataProtectorPasswordSent");  }
  Jvt::CStringW GetDataProtectorPassword() override { Rec("GetDataProtectorPassword"); return {}; }

 private:
  std::vector<std::string>* log_;
};

}  // namespace conf_test
