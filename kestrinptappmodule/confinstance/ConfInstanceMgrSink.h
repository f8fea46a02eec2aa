// The conference-instance manager's sink: what the manager asks of and tells the application
// object, in table order.
#pragma once

#include <cstdint>

#include "outside/jvt/jvt_string.h"

class COrvaAccountManager;

class ITQNConfInstanceMgrSink {
 public:
  virtual int SignalConfEvents() = 0;  // 0
  virtual int OnStartRequestEnded() = 0;  // 1
  virtual int SignalConfEvent5() = 0;  // 2
  virtual int OnJoinRequestEnded() = 0;  // 3
  virtual int NotifyCallStatusChange() = 0;  // 4
  virtual int OnConfParticipantsChanged() = 0;  // 5
  virtual int HandleIPCMessage_ListBuddy() = 0;  // 6
  virtual int IPCMessage_OpenInviteRoomSystemCalloutTab() = 0;  // 7
  virtual int HandleIPCMessage_CallCommand() = 0;  // 8
  virtual int OnConfEndSetting() = 0;  // 9
  virtual int OnConfStartSetting() = 0;  // 10
  virtual int OnAddClientLog() = 0;  // 11
  virtual int IPCMessage_ConfirmConfLeave() = 0;  // 12
  virtual int OnUpdateKeyValueInfo() = 0;  // 13
  virtual int IPCMessage_NotifyStartLogin() = 0;  // 14
  virtual int OnPromptProxyAuth() = 0;  // 15
  virtual int OnStartRecording() = 0;  // 16
  virtual int OnSaveChat() = 0;  // 17
  virtual int IPCMessage_UpgradeAccount() = 0;  // 18
  virtual int OnOpenUrlWithAuth() = 0;  // 19
  virtual int OnJoinFailForForceUpdate() = 0;  // 20
  virtual int IPCMessage_UploadPicture() = 0;  // 21
  virtual int IPCMessage_UpdateProfileName() = 0;  // 22
  virtual int IPCMessage_LCPUpdated() = 0;  // 23
  virtual int OnMeetingProcessEvent() = 0;  // 24
  virtual int VTLS_NotifyCertItemVerifyFailed() = 0;  // 25
  virtual int IPCMessage_OpenLoginPanelForGuest() = 0;  // 26
  virtual int HandleIPCMessage_RealNameAuthInfo() = 0;  // 27
  virtual int OnMeetingProcessRecord() = 0;  // 28
  virtual int OnConfSinkNoop() = 0;  // 29
  virtual void ConfSinkPlace30() = 0;  // 30
  virtual void ConfSinkPlace31() = 0;  // 31
  virtual void ConfSinkPlace32() = 0;  // 32
  virtual int ConfSinkPlace33() = 0;  // 33
  virtual void ConfSinkPlace34() = 0;  // 34
  virtual int ForwardToWebService35() = 0;  // 35
  virtual int CreateMeetingItem() = 0;  // 36
  virtual int ReleaseMeetingItem() = 0;  // 37
  virtual int ReadMeetingItemFromFile() = 0;  // 38
  virtual int GetMeetingItemValue() = 0;  // 39
  virtual int SetMeetingItemValue() = 0;  // 40
  virtual COrvaAccountManager* GetAccountManager() = 0;  // 41
  virtual int InviteByEmailForConf() = 0;  // 42
  virtual int ForwardToNotificationMgr() = 0;  // 43
  virtual int GetP2PStatus() = 0;  // 44
  virtual int GetSystemInfoText() = 0;  // 45
  virtual int GetActiveAccountInfo() = 0;  // 46
  virtual int OnFirstTimeCreateOrJoin() = 0;  // 47
  virtual int OnConfEnd() = 0;  // 48
  virtual int GetNotificationHelperText() = 0;  // 49
  virtual void ConfSinkPlace50() = 0;  // 50
  virtual int IsForceUpdateRequiredByWeb() = 0;  // 51
  virtual int ReportConfAction() = 0;  // 52
  virtual int Base64Decode() = 0;  // 53
  virtual int GetMyDisplayName() = 0;  // 54
  virtual int LaunchInstallerForJoin() = 0;  // 55
  virtual int AddForceUpdateJoinAction() = 0;  // 56
  virtual int GetWebServiceWideText() = 0;  // 57
  // The notification-server channel: "**GOOD**", "**BAD**" or "**NA**" before it exists.
  virtual Jvt::CStringW GetNotificationStatusText() = 0;  // 58
  virtual int IsWebServiceLoginForConf() = 0;  // 59
  virtual int IsJobModeProcess() = 0;  // 60
  virtual int FillRequestUserId() = 0;  // 61
  virtual int ConfSinkBlock62() = 0;  // 62
  virtual int ConfSinkBlock63() = 0;  // 63
  virtual int ForwardToMessagerUtil32() = 0;  // 64
  virtual int PushDeviceLocaleToMeetings() = 0;  // 65
  virtual int CanJoinMultiMeeting() = 0;  // 66
  // The signed-in account's e-mail (the account manager's); 1 when there is one.
  virtual int ForwardAccountOperation(Jvt::CStringW* email) = 0;  // 67
  virtual Jvt::CStringA GetWebServiceText() = 0;  // 68
  virtual int OnStartSipVideoCallResult() = 0;  // 69
  virtual int OnJoinSipVideoCallResult() = 0;  // 70
  virtual int IsRoomDeviceCallPending() = 0;  // 71
  virtual int OnMeetingShareStatusChanged() = 0;  // 72
  virtual void ConfSinkPlace73() = 0;  // 73

 protected:
  ~ITQNConfInstanceMgrSink() = default;
};

