// The conference-instance manager's sink: what the manager asks of and tells the application
// object, in table order.
#pragma once

#include <cstdint>
#include <vector>

#include "outside/jvt/jvt_string.h"

// The types declared ahead here are used below only through pointers and references, so whoever
// reads their members or implements the sink has to include their definitions.
class COrvaAccountManager;
// What the meeting process reports as one record: five numbers, six texts and two numbers, in
// the order received.
struct MeetingProcessRecord {
  // The arrays follow each other in receiving order: numbers[0] to numbers[4] are fields 1 to 5,
  // texts[0] is field 6, and moreNumbers[0] is field 12 (5 + 6 + 1). Numbers start at zero and
  // texts empty.
  int64_t numbers[5] = {};
  Jvt::CStringW texts[6];
  int64_t moreNumbers[2] = {};
};
namespace Jvt {
struct TLSCertItem;
}  // namespace Jvt
struct InviteBuddyInfo;
struct RoomSystemCallInfo;
struct ConfStatusRecord;
struct EndPointsRecord;
namespace pt_media {
class IMediaAPIResponseHandler;
}  // namespace pt_media
namespace KV_webservice {
class ILaunchConfParam;
class IMeetingItem;
struct PresenceRequestRecord;
}  // namespace KV_webservice

// The trailing numbers are positions in the virtual table, counted from 0 to 86 without a gap.
// Adding, removing or moving an entry shifts the ones after it, so the numbers and everything
// built against this table must change together. All entries are pure, so an implementer has to
// define the placeholder ones too.
class ITQNConfInstanceMgrSink {
 public:
  virtual int SignalConfEvents(int32_t* out) = 0;  // 0
  // Reports only success or failure; OnStartMeetingFailed is the entry that has room for an error
  // and a system error. The join pair, OnJoinRequestEnded and OnJoinMeetingFailed, is split the
  // same way.
  virtual int OnStartRequestEnded(int32_t success) = 0;  // 1
  virtual int SignalConfEvent5() = 0;  // 2
  virtual int OnJoinRequestEnded(int32_t success) = 0;  // 3
  virtual int NotifyCallStatusChange(int32_t state) = 0;  // 4
  virtual int OnConfParticipantsChanged(const Jvt::CStringW& meetingId, int32_t command, const Jvt::CStringW& userId, const Jvt::CStringW& deviceId) = 0;  // 5
  // The meeting comes both as id text and as number, and the parent window as a plain integer,
  // which keeps window-system headers out of this interface.
  virtual int HandleIPCMessage_ListBuddy(const Jvt::CStringW& meetingId, uint64_t meetingNumber, uintptr_t parentWindow, int32_t tabOrder) = 0;  // 6
  virtual int IPCMessage_OpenInviteRoomSystemCalloutTab(const Jvt::CStringW& meetingId, uint64_t meetingNumber, uintptr_t parentWindow, const RoomSystemCallInfo& device) = 0;  // 7
  virtual int HandleIPCMessage_CallCommand(const Jvt::CStringW& meetingId, int32_t command) = 0;  // 8
  virtual int OnConfEndSetting(int32_t value) = 0;  // 9
  virtual int OnConfStartSetting(int32_t value) = 0;  // 10
  virtual int OnAddClientLog(int32_t action, const Jvt::CStringW& p1, const Jvt::CStringW& p2, const Jvt::CStringW& p3) = 0;  // 11
  virtual int IPCMessage_ConfirmConfLeave(const Jvt::CStringW& reason, int32_t leave, int32_t errorCode, uint64_t meetingNumber) = 0;  // 12
  // A meeting instance consumes many keys itself, such as conf.option or conf.share.status, and
  // gives its own sink only those it has no handler or matching branch for.
  virtual int OnUpdateKeyValueInfo(const Jvt::CStringW& key, const Jvt::CStringW& value) = 0;  // 13
  virtual int IPCMessage_NotifyStartLogin(int32_t reason, const Jvt::CStringW& meetingId, const Jvt::CStringW& password, const Jvt::CStringW& panelistKey, const Jvt::CStringW& webinarToken, int64_t meetingNumber) = 0;  // 14
  // The answer takes the opposite route: the credentials the user types go to the meeting
  // processes through the manager's SendProxySettings.
  virtual int OnPromptProxyAuth(int32_t proxyType, const Jvt::CStringW& server, int32_t port, const Jvt::CStringW& description) = 0;  // 15
  virtual int OnStartRecording(uint64_t meetingNumber, const Jvt::CStringW& topic, const Jvt::CStringW& path) = 0;  // 16
  virtual int OnSaveChat(uint64_t meetingNumber, const Jvt::CStringW& topic, const Jvt::CStringW& path) = 0;  // 17
  virtual int IPCMessage_UpgradeAccount(const Jvt::CStringW& parameter) = 0;  // 18
  virtual int OnOpenUrlWithAuth(const Jvt::CStringW& url) = 0;  // 19
  virtual int OnJoinFailForForceUpdate(uint64_t meetingNumber, const Jvt::CStringW& password, int32_t value) = 0;  // 20
  virtual int IPCMessage_UploadPicture(const Jvt::CStringW& path) = 0;  // 21
  virtual int IPCMessage_UpdateProfileName(const Jvt::CStringW& firstName, const Jvt::CStringW& lastName) = 0;  // 22
  virtual int IPCMessage_LCPUpdated() = 0;  // 23
  virtual int OnMeetingProcessEvent(intptr_t a, intptr_t b, intptr_t c) = 0;  // 24
  // Asks without waiting for the decision: the user's answer goes back through the manager's
  // SendCertConfirm, with the accept and remember flags.
  virtual int VTLS_NotifyCertItemVerifyFailed(const Jvt::TLSCertItem* item) = 0;  // 25
  virtual int IPCMessage_OpenLoginPanelForGuest(const Jvt::CStringW& ssoVanityUrl) = 0;  // 26
  virtual int HandleIPCMessage_RealNameAuthInfo(int32_t isLogin, const Jvt::CStringW& signUpUrl,
                                                const Jvt::CStringW& bindPhoneUrl) = 0;  // 27
  virtual int OnMeetingProcessRecord(const MeetingProcessRecord& record) = 0;  // 28
  virtual int OnConfSinkNoop(const Jvt::CStringW& text) = 0;  // 29
  // Identifies the meeting by its number as text, while OnJoinMeetingFailed uses the meeting id;
  // the two first arguments are not interchangeable although their types match.
  virtual void OnStartMeetingFailed(const Jvt::CStringW& meetingNumber, int32_t error, uint32_t systemError) = 0;  // 30
  virtual void OnJoinMeetingFailed(const Jvt::CStringW& meetingId, int32_t error, uint32_t systemError) = 0;  // 31
  virtual void OnConfRecoveryStart(const Jvt::CStringW& meetingId, int32_t kind) = 0;  // 32
  // Holds position 33 so that the entries after it keep theirs; positions 50 and 73 are held in
  // the same way.
  virtual int ConfSinkPlace33() = 0;  // 33
  // Repeats the meeting id and kind that OnConfRecoveryStart carries, so a failed relaunch can be
  // matched to its recovery, and adds the launch error.
  virtual void OnConfRelaunchFailed(const Jvt::CStringW& meetingId, int32_t kind, int32_t launchError) = 0;  // 34
  virtual int ForwardToWebService35(const Jvt::CStringW& a, const Jvt::CStringW& b) = 0;  // 35
  virtual KV_webservice::IMeetingItem* CreateMeetingItem() = 0;  // 36
  // Meeting items go back through the sink and are not deleted by the manager. A manager that has
  // no sink yet cannot make this call, which is why a join refused with kConfJoinItemKept (5)
  // leaves the item with its caller.
  virtual int ReleaseMeetingItem(KV_webservice::IMeetingItem* item) = 0;  // 37
  virtual KV_webservice::IMeetingItem* ReadMeetingItemFromFile(const Jvt::CStringW& path) = 0;  // 38
  virtual int GetMeetingItemValue() = 0;  // 39
  virtual int SetMeetingItemValue(int32_t value) = 0;  // 40
  virtual COrvaAccountManager* GetAccountManager() = 0;  // 41
  virtual int InviteByEmailForConf(const Jvt::CStringW& meetingId, const Jvt::CStringW& addresses, int32_t* error) = 0;  // 42
  virtual int ForwardToNotificationMgr(const InviteBuddyInfo& invitation, int32_t* errorCode) = 0;  // 43
  // All five results come back through pointers; the return value is separate from the state
  // written to the first one.
  virtual int GetP2PStatus(int32_t* state, Jvt::CStringW* text1, Jvt::CStringW* text2, Jvt::CStringW* text3, int16_t* value) = 0;  // 44
  virtual int GetSystemInfoText(Jvt::CStringW* out) = 0;  // 45
  virtual int GetActiveAccountInfo(Jvt::CStringW* userId, Jvt::CStringW* name, Jvt::CStringW* snsId, int32_t* loginType) = 0;  // 46
  virtual int OnFirstTimeCreateOrJoin(const Jvt::CStringW& meetingId, uint64_t meetingNumber, int32_t isStart) = 0;  // 47
  virtual int OnConfEnd(const Jvt::CStringW& meetingId, uint64_t meetingNumber, const Jvt::CStringW& url) = 0;  // 48
  virtual Jvt::CStringW GetNotificationHelperText() = 0;  // 49
  virtual void ConfSinkPlace50() = 0;  // 50
  virtual int IsForceUpdateRequiredByWeb() = 0;  // 51
  // A dead-locked meeting process (its code and process id), or a relaunch the preloaded
  // process refused (4, 0).
  virtual int OnConfInstanceDeadlocked(int32_t code, int32_t processId) = 0;  // 52
  // Takes no text and gives none back; the int is the whole result. The same holds for
  // GetMyDisplayName below.
  virtual int Base64Decode() = 0;  // 53
  virtual int GetMyDisplayName() = 0;  // 54
  virtual int LaunchInstallerForJoin(const std::vector<Jvt::CStringW>& jids, const Jvt::CStringW& email, const Jvt::CStringW& caption, int32_t a, int32_t b) = 0;  // 55
  virtual int AddForceUpdateJoinAction(int32_t actionCode, const Jvt::CStringW& text, int32_t value) = 0;  // 56
  virtual int GetWebServiceWideText(Jvt::CStringW* out) = 0;  // 57
  // The notification-server channel: "**GOOD**", "**BAD**" or "**NA**" before it exists.
  virtual Jvt::CStringW GetNotificationStatusText() = 0;  // 58
  virtual int IsWebServiceLoginForConf() = 0;  // 59
  virtual int IsJobModeProcess() = 0;  // 60
  virtual int FillRequestUserId(KV_webservice::PresenceRequestRecord* request) = 0;  // 61
  // The application's blocking flag (a forced update is pending).
  virtual int IsAppBlocking() = 0;  // 62
  // 1 while a job flag other than multi-join is set: no meeting process is preloaded then.
  virtual int IsPreloadBlocked() = 0;  // 63
  // The signed-in user's security id (the messenger utility's); 1 when `sid` was given.
  virtual int ForwardToMessagerUtil32(Jvt::CStringW* sid) = 0;  // 64
  // Carries no locale itself, unlike the manager's SendDeviceLocale, which takes the value as its
  // argument.
  virtual int PushDeviceLocaleToMeetings() = 0;  // 65
  virtual int CanJoinMultiMeeting() = 0;  // 66
  // The signed-in account's e-mail (the account manager's); 1 when there is one.
  virtual int ForwardAccountOperation(Jvt::CStringW* email) = 0;  // 67
  virtual Jvt::CStringA GetWebServiceText() = 0;  // 68
  virtual int OnStartSipVideoCallResult(const Jvt::CStringW& requestId, int32_t success,
                                        uint64_t meetingNumber,
                                        const Jvt::CStringW& password) = 0;  // 69
  // The request id is all that ties this result to its request, since no meeting id or number
  // comes with it. The start result above also brings the number and password.
  virtual int OnJoinSipVideoCallResult(const Jvt::CStringW& requestId, int32_t success) = 0;  // 70
  virtual int IsRoomDeviceCallPending() = 0;  // 71
  virtual int OnMeetingShareStatusChanged(int32_t status) = 0;  // 72
  virtual void ConfSinkPlace73() = 0;  // 73
  // The conference-instance manager's further needs.
  virtual KV_webservice::ILaunchConfParam* CreateLaunchConfParam() = 0;  // 74
  // Counterpart of CreateLaunchConfParam. A joined meeting's item travels with its launch
  // parameters and is released when the meeting lets them go, so the moment of this call matters
  // for the item too.
  virtual void ReleaseLaunchConfParam(KV_webservice::ILaunchConfParam* param) = 0;  // 75
  // 0 while the application blocks or no one signed in through the web service.
  virtual int RequestPreScheduledMeetings(Jvt::CStringW* requestId, int32_t count) = 0;  // 76
  // Returns nothing, so a failure can show only in the record's own content.
  virtual void GetEndPoints(EndPointsRecord* out) = 0;  // 77
  virtual Jvt::CStringA GetClusterText() = 0;  // 78
  virtual int IsCnFromUI() = 0;  // 79
  virtual int GetLoginEmail(Jvt::CStringW* email) = 0;  // 80
  virtual void OnConfInstanceGone() = 0;  // 81
  virtual pt_media::IMediaAPIResponseHandler* GetMediaAPIWorker() = 0;  // 82
  virtual void OnFBUserJoined(uint64_t meetingNumber, const Jvt::CStringW& userFBID, const Jvt::CStringW& deviceId) = 0;  // 83
  // Check status.launchText before using it: it is empty for a meeting without launch parameters.
  // The status code tells a start or join (0) from an end (1) and a meeting in progress (2).
  virtual void OnConfStatusReport(const ConfStatusRecord& status) = 0;  // 84
  virtual void OnDataProtectorPasswordSent() = 0;  // 85
  // Returned by value with no result code, so the absence of a password can show only in the text
  // itself.
  virtual Jvt::CStringW GetDataProtectorPassword() = 0;  // 86

 protected:
  // Protected and not virtual: the manager uses the sink but cannot delete it through this type,
  // so its lifetime stays with whoever implements it.
  ~ITQNConfInstanceMgrSink() = default;
};

