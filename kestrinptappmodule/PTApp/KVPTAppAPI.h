// The room application's interfaces of the application object, in table order. The user
// interface finds IKVPTAppAPI under "ruvevu.class.IKVPTAppAPI"; its bases share its object.
// Places other changes build keep their place and name; their arguments are added by the change
// that builds them.
#pragma once

#include <cstdint>
#include <map>
#include <vector>
#include <utility>

#include "outside/jvt/jvt_string.h"

namespace Jvt {
class IJvtGDPRConfirmer;
class MessageLoop;
struct TLSCertItem;
}  // namespace Jvt
namespace KV_webservice {
struct OptionalFieldRecord;
struct RoomSettingFields;
struct ProfileItem;
struct PresenceProfileRecord;
struct RemoteControlResponse;
class CallActionItem;
class IKVWebServiceAPI;
class IMeetingItem;
}  // namespace KV_webservice
namespace ns_orva_messager {
class COrvaMessenger;
class MSGFileContentMgr;
class MSGFileInfoChecker;
class PrivateStickerMgrImp;
class LinkCrawlerImpl;
class SyncGroupMemberImpl;
class COrvaMessageTemplate;
class ISearchMgr;
}  // namespace ns_orva_messager
namespace ns_unsupport_message {
class UnsupportMessageMgrImpl;
}  // namespace ns_unsupport_message
namespace ns_phone {
class CallHistoryMgrImp;
class CSipCallServiceMgr;
}  // namespace ns_phone
namespace ns_im_notification {
class NotificationSettingMgrImpl;
}  // namespace ns_im_notification
namespace ns_qpns {
class QpnsMgrImpl;
}  // namespace ns_qpns
class CQMPTMeetingMgr;
class ITQNConfRecordStore;
class IKVPTMeetingHelper;
class CKVPTDataHelper;

class CFBAuthHelper;
class COrvaAccountManager;
class CTQNPTXmppMgr;
class COrvaABContactsHelper;

class IKVPTAppSink;
class ITQNBuddyItem;
namespace OrvaPhoneNumber {
class QMPhoneNumberHelper;
}  // namespace OrvaPhoneNumber
using QMPhoneNumberHelper = OrvaPhoneNumber::QMPhoneNumberHelper;
struct ScheduleForUser;
struct DigitalSignageItem;
struct SpecialJoinParam;
struct RoomSettingsHolder;
struct RoomSystemCallInfo;
struct WStringPair;
// The white-label layer's interfaces and records (pso/).
class IRidiDeveService;
class IRidiDeveServiceSink;
class IMeetingInfoStorage;
class IFeatureController;
struct PartnerMeetingRecord;
struct PartnerJoinRecord;
struct PartnerLoginError;
struct LocalTokenRecord;
// A record of the chat-client upgrade sign-in (its second word is passed on) and an entry of
// the history it hands over (three texts; the first names the meeting).
struct FenloweLoginRecord {
  int32_t word0 = 0;
  int32_t word1 = 0;
};
struct FenloweHistoryEntry {
  Jvt::CStringW first;
  Jvt::CStringW second;
  Jvt::CStringW third;
};
struct AlertEventRecord;
struct NOSDeviceRecord;
namespace localshare_service {
class CLocalShareService;
struct PresentToRoomRecord;
}  // namespace localshare_service
// The Google tokens the user interface hands over after the embedded-browser sign-in.
struct GoogleTokenRecord {
  Jvt::CStringW accessToken;
  Jvt::CStringW refreshToken;
  Jvt::CStringW presence;
  int32_t expiresIn = 0;
  Jvt::CStringW clientId;
  Jvt::CStringW clientSecret;
};
class IOrvaProductHelper;

class IPTAPIForOrvaPresence {
 public:
  virtual int OrvaPresence_ForwardPlace0(int32_t a, int32_t b) = 0;  // 0
  virtual int RefreshPingList() = 0;  // 1
  virtual int OrvaPresence_ForwardPlace1() = 0;  // 2
  virtual int OrvaPresence_SignInOrOut(const Jvt::CStringW& roomValue, int32_t signOut) = 0;  // 3
  virtual int OrvaPresence_SendProfileRecord(const KV_webservice::PresenceProfileRecord& record) = 0;  // 4
  virtual int OrvaPresence_UpdateDeviceInfo(int32_t action, const KV_webservice::OptionalFieldRecord& device) = 0;  // 5
  // 6: acknowledges a remote-control request of the service.
  virtual int OrvaPresence_ResponseToRemoteControl(
      const KV_webservice::RemoteControlResponse& response) = 0;  // 6
  // 7: asks for a pairing code for the room at the prefix's address with the module's text and
  // the number; 8: signs the room in. Both give the request id.
  virtual int OrvaPresence_QueryPairingCode(const Jvt::CStringW& addressPrefix, int32_t number,
                                            const KV_webservice::RoomSettingFields& device,
                                            Jvt::CStringW* requestId) = 0;  // 7
  virtual int OrvaPresence_Login(const Jvt::CStringW& argument, Jvt::CStringW* requestId) = 0;  // 8

 protected:
  ~IPTAPIForOrvaPresence() = default;
};

class IPTMonitorLogger {
 public:
  virtual void MonitorLoggerPlace00() = 0;  // 0
  virtual void MonitorLoggerPlace01() = 0;  // 1
  virtual void MonitorLoggerPlace02() = 0;  // 2
  virtual void MonitorLoggerPlace03() = 0;  // 3
  virtual void MonitorLoggerPlace04() = 0;  // 4
  virtual void MonitorLoggerPlace05() = 0;  // 5
  virtual void MonitorLoggerPlace06() = 0;  // 6
  virtual void MonitorLoggerPlace07() = 0;  // 7
  virtual void MonitorLoggerPlace08() = 0;  // 8
  virtual void MonitorLoggerPlace09() = 0;  // 9
  virtual void MonitorLoggerPlace10() = 0;  // 10
  virtual void MonitorLoggerPlace11() = 0;  // 11
  virtual void MonitorLoggerPlace12() = 0;  // 12
  virtual int MonitorLogNoop() = 0;  // 13
  // 14: a monitoring data point: the event name and three texts.
  virtual int MonitorLogNoop2(const Jvt::CStringW& event, const Jvt::CStringW& a,
                              const Jvt::CStringW& b, const Jvt::CStringW& c) = 0;
  // 15-17: room alerts for the room event log (a number or a text value).
  virtual void LogOrvaAlerts(int32_t name, int32_t value, int32_t extra,
                             const Jvt::CStringW& text) = 0;  // 15
  virtual void LogOrvaStringAlert(int32_t name, const Jvt::CStringW& value, int32_t extra,
                                  const Jvt::CStringW& text) = 0;  // 16
  virtual void BatchLogOrvaAlerts(const std::vector<AlertEventRecord>& alerts) = 0;  // 17

 protected:
  ~IPTMonitorLogger() = default;
};

class IPTMeetingAPI {
 public:
  virtual int GetCallStatus() = 0;  // 0
  virtual int IsListedInActiveMeeting(const Jvt::CStringW& member) = 0;  // 1
  virtual int GetActiveMeetingID(Jvt::CStringW* out) = 0;  // 2
  virtual uint64_t GetActiveMeetingNumber() = 0;  // 3
  virtual int GetActiveInstanceStatus() = 0;  // 4
  virtual int InviteToVideoCall(const Jvt::CStringW& jid, const Jvt::CStringW& caption,
                                int callType) = 0;  // 5
  virtual int InviteToVideoCall(ITQNBuddyItem* buddy, const Jvt::CStringW& caption,
                                int callType) = 0;  // 6
  virtual int AcceptVideoCall(KV_webservice::CallActionItem* item, const Jvt::CStringW& templateText, int isAutoAccept) = 0;  // 7
  virtual int DeclineVideoCall(KV_webservice::CallActionItem* item, const Jvt::CStringW& caption) = 0;  // 8
  virtual int HangupVideoCall(KV_webservice::CallActionItem* item, const Jvt::CStringW& pattern) = 0;  // 9
  virtual int CallBuddyByJID(const Jvt::CStringW& jid, int callType) = 0;  // 10
  virtual int CallBuddy(ITQNBuddyItem* buddy, int callType) = 0;  // 11
  virtual int AcceptScreenShare(KV_webservice::CallActionItem* item, const Jvt::CStringW& text) = 0;  // 12
  virtual int DeclineScreenShare(KV_webservice::CallActionItem* item, const Jvt::CStringW& text) = 0;  // 13
  virtual int HangupScreenShare(const void* unused1, const void* unused2) = 0;  // 14
  // A group call for a meeting number (0: a new meeting) with the JIDs and e-mail addresses.
  virtual int StartGroupVideoCall_ID(const std::vector<Jvt::CStringW>& jids,
                                     const std::vector<Jvt::CStringW>& emails,
                                     const Jvt::CStringW& caption, int64_t meetingNumber,
                                     int32_t callType) = 0;  // 15
  // A group call with the buddies (null entries skipped) and e-mail addresses.
  virtual int StartGroupVideoCall(const std::vector<ITQNBuddyItem*>& buddies,
                                  const std::vector<Jvt::CStringW>& emails,
                                  const Jvt::CStringW& caption, int32_t callType) = 0;  // 16
  virtual int JoinGroupVideoCall(KV_webservice::CallActionItem* item) = 0;  // 17
  // 18, 19: invitations into the running meeting (a number of 0: the running one; an empty
  // password: the meeting's own text): 0 done, 1 nothing to do or no web-service module, 6 the
  // meeting is not in progress.
  virtual int InviteBuddiesToConf(const std::vector<Jvt::CStringW>& jids,
                                  const std::vector<Jvt::CStringW>& emails,
                                  const Jvt::CStringW& meetingId, uint64_t meetingNumber,
                                  const Jvt::CStringW& invitationTemplate,
                                  const Jvt::CStringW& password) = 0;  // 18
  virtual int InviteBuddiesToConf(const std::vector<ITQNBuddyItem*>& buddies,
                                  const std::vector<Jvt::CStringW>& emails,
                                  const Jvt::CStringW& meetingId, uint64_t meetingNumber,
                                  const Jvt::CStringW& invitationTemplate,
                                  const Jvt::CStringW& password) = 0;  // 19
  virtual int StopGroupVideoCall(const Jvt::CStringW& meetingId,
                                 const Jvt::CStringW& reason) = 0;  // 20
  // 21, 22: a meeting for a SIP request (its id goes with the meeting); the video and audio
  // force options. 0 started, 5 not signed in, 16 another meeting runs, 17 already in that
  // meeting, else the start or join tail (7, 8, 14).
  virtual int StartSipVideoCall(const Jvt::CStringW& requestId, int32_t videoForceOption,
                                int32_t audioForceOption) = 0;  // 21
  virtual int JoinSipVideoCall(const Jvt::CStringW& requestId, uint64_t meetingNumber,
                               const Jvt::CStringW& password, int32_t videoForceOption,
                               int32_t audioForceOption) = 0;  // 22
  virtual int RestartPreloadingVideoProcess() = 0;  // 23
  virtual void CleanUpConferences() = 0;  // 24
  virtual Jvt::CStringW GetMeetingJoinURL(uint64_t meetingNumber) = 0;  // 25
  virtual Jvt::CStringW GetActiveMeetingJoinURL() = 0;  // 26
  virtual Jvt::CStringW BuildMeetingJoinURL(uint64_t meetingNumber) = 0;  // 27
  virtual int MeetingAPIPlace28() = 0;  // 28
  // 29-31: 1 when the meeting process was launched; the reason is 0, 1 (no meeting item), 5
  // (no web-service module) or the conference manager's own.
  virtual int StartMeetingWithParams(int32_t* reason, const SpecialJoinParam& param) = 0;  // 29
  virtual int StartMeetingWithArgs(int32_t* reason, const Jvt::CStringW& userName,
                                   uint64_t meetingNumber, const Jvt::CStringW& password,
                                   int32_t videoOff, int32_t audio) = 0;  // 30
  virtual int StartMeetingWithRoomSettings(int32_t* reason, const SpecialJoinParam& param,
                                           const RoomSettingsHolder& holder) = 0;  // 31
  // 32: 0 joined, 6 nothing to join, 7 failed, 8 update first, 14 refused while preloading,
  // 16 in another meeting, 17 already in that meeting.
  virtual int JoinMeetingBySpecialMode(int32_t mode, uint64_t meetingNumber,
                                       const Jvt::CStringW& password,
                                       const Jvt::CStringW& vanityUrl) = 0;  // 32
  virtual int IsJoinMeetingBySpecialModeEnabled(int32_t mode) = 0;  // 33
  // 34: the user's answer to leaving the current meeting for the item of a web start (data
  // event 7); the item goes back to the module.
  virtual void OnWebActionConfirmed(KV_webservice::IMeetingItem* item, int32_t accept,
                                    int32_t resetCallState) = 0;  // 34
  virtual int ActivateConferenceWindow(const Jvt::CStringW& meetingId,
                                       const Jvt::CStringW& reason) = 0;  // 35
  virtual Jvt::CStringW GetActiveMeetingIDText() = 0;  // 36
  virtual int PT_StartMeeting(uint64_t meetingNumber) = 0;  // 37
  virtual void PT_StartScheduleConfirm(uint64_t meetingNumber, int start) = 0;  // 38
  virtual int RunWebActionURL(const Jvt::CStringW& url, int value) = 0;  // 39
  virtual void LeaveDeadlockConfInstance(uint32_t processId) = 0;  // 40
  // 41-45: present to room through the local-share service (0 or empty without it); the
  // shared sound is the user's choice (setting 19) unless a policy forces it.
  virtual int PresentToRoom(const localshare_service::PresentToRoomRecord& record) = 0;  // 41
  virtual int GetPresentToRoomStatus() = 0;  // 42
  virtual int GetDirectSharingRoomName(Jvt::CStringW* out) = 0;  // 43
  virtual int SetPresentToRoomAudioOn(int32_t on) = 0;  // 44
  virtual int IsPresentToRoomAudioOn(int32_t* forced) = 0;  // 45
  virtual int GetScheduleForList(const Jvt::CStringW& argument) = 0;  // 46

 protected:
  ~IPTMeetingAPI() = default;
};

class IPTAppMiscAPI {
 public:
  // An application-protocol URL for the user interface: 1 when parsed. flags->first is set to 1
  // when the URL's host is on the China cloud, flags->second when it starts a meeting;
  // *currentIsChina to 1 when this client's web domain is; what does not apply stays as given.
  virtual int ParseAppProtocol(const Jvt::CStringW& url, std::pair<int, int>* flags,
                               int* currentIsChina) = 0;  // 0

 protected:
  ~IPTAppMiscAPI() = default;
};

class IPTRoomSystemMeetingAPI {
 public:
  virtual ~IPTRoomSystemMeetingAPI() = default;  // 0
  virtual int CanCallRoomSystem() = 0;  // 1
  // 2: whether a conference started outside this object is in progress.
  virtual void NotifyExternalConfState(int32_t inProgress) = 0;
  // 3, 4: the room systems the user may call (flags bit 0 the web list, bit 1 the history,
  // history first); always 1. Place 4 takes every web device and the history of type 2.
  virtual int GetRoomSystemList(int32_t type, int32_t flags,
                                std::vector<RoomSystemCallInfo>* out) = 0;
  virtual int GetRoomSystemList(int32_t flags, std::vector<RoomSystemCallInfo>* out) = 0;
  // 5: starts a meeting that calls the device once it runs: 0, 5 not signed in, 6 no
  // address, else the start tail (7, 8, 14).
  virtual int StartVideoCallWithRoomSystem(const RoomSystemCallInfo& device, int32_t callType,
                                           uint64_t meetingNumber) = 0;
};

class IKVPTAppAPIExt {
 public:
  // 0-3: the partner edition's phone registration (values pass through unchanged); the
  // partner's result, or 0.
  virtual int HUVANE_SendVCode(intptr_t a, intptr_t b, intptr_t c, intptr_t d) = 0;  // 0
  virtual int HUVANE_RegUser(intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e,
                             intptr_t f, intptr_t g) = 0;  // 1
  virtual int HUVANE_ForgotPassword(intptr_t a, intptr_t b) = 0;  // 2
  virtual int HUVANE_GetValidationCode(intptr_t a) = 0;  // 3
  virtual void InitUserService(IRidiDeveServiceSink* sink) = 0;  // 4
  virtual IRidiDeveService* GetUserService() = 0;  // 5
  virtual int ExtPlace06() = 0;  // 6
  virtual int ExtPlace07() = 0;  // 7
  virtual int ExtPlace08() = 0;  // 8
  virtual int LoginWithFenlowe() = 0;  // 9
  virtual int ExtPlace10() = 0;  // 10
  virtual int ExtPlace11() = 0;  // 11
  virtual Jvt::CStringW ExtPlace12() = 0;  // 12
  virtual int ExtPlace13() = 0;  // 13
  virtual int ExtPlace14() = 0;  // 14
  virtual void ExtPlace15() = 0;  // 15
  virtual void ExtPlace16() = 0;  // 16
  virtual int ExtPlace17() = 0;  // 17
  virtual int ExtPlace18() = 0;  // 18
  virtual int GetFenloweAccountInfo(Jvt::CStringW* userId, Jvt::CStringW* info) = 0;  // 19
  virtual int GetFenloweDefault() = 0;  // 20
  virtual int ExtPlace21() = 0;  // 21
  virtual void ExtPlace22() = 0;  // 22
  virtual int ExtPlace23() = 0;  // 23
  virtual int ExtPlace24() = 0;  // 24
  virtual int ExtPlace25() = 0;  // 25
  virtual int ExtPlace26() = 0;  // 26
  virtual void ExtPlace27() = 0;  // 27
  virtual int ExtPlace28() = 0;  // 28
  virtual int ExtPlace29() = 0;  // 29
  virtual int ExtPlace30() = 0;  // 30
  virtual int ExtPlace31() = 0;  // 31
  virtual void ExtPlace32() = 0;  // 32
  virtual int ExtPlace33() = 0;  // 33
  virtual int ExtPlace34() = 0;  // 34
  virtual void ExtPlace35() = 0;  // 35
  // 36: sign-in with a locally stored token: 0 sent, 1 no web-service module, 11 refused.
  virtual int LoginOrvaWithLocalToken(const LocalTokenRecord& record) = 0;  // 36
  virtual int ExtPlace37() = 0;  // 37
  virtual int ExtPlace38() = 0;  // 38
  virtual Jvt::CStringW GetRoomDeviceId() = 0;  // 39
  virtual void ExtPlace40() = 0;  // 40
  // Appended by the white-label layer (the base answers 1, 0, null or nothing).
  virtual int RequestProfileAccess(int32_t type) = 0;  // 41
  virtual void StartPartnerMeeting(const PartnerMeetingRecord& record) = 0;  // 42
  virtual int SendKeyValueToConf(const Jvt::CStringW& key, const Jvt::CStringW& value) = 0;  // 43
  virtual int HandleUrlActionSimple(const Jvt::CStringW& url) = 0;  // 44
  virtual IMeetingInfoStorage* GetMeetingInfoStorage() = 0;  // 45
  virtual int IsWebDomainUnset() = 0;  // 46
  virtual int JoinPartnerMeeting(int32_t* result, const PartnerJoinRecord& record) = 0;  // 47
  virtual void GetLastPartnerLoginError(PartnerLoginError* out) = 0;  // 48
  virtual IFeatureController* GetFeatureController() = 0;  // 49
  // 50: checks the rejoin parameters after a web-service sign-in, once no meeting runs.
  virtual void ForceRunCheckReJoinParam() = 0;  // 50

 protected:
  ~IKVPTAppAPIExt() = default;
};

class IOnPremVersionHelper {
 public:
  virtual int IsOnPremVersion() = 0;  // 0
  virtual int OnPremPlace01() = 0;  // 1
  virtual int OnPremPlace02() = 0;  // 2
  virtual void OnPremPlace03() = 0;  // 3

 protected:
  ~IOnPremVersionHelper() = default;
};

class IKVPTAppAPI : public IPTAPIForOrvaPresence,
                    public IPTMonitorLogger,
                    public IPTMeetingAPI,
                    public IPTAppMiscAPI,
                    public IPTRoomSystemMeetingAPI,
                    public IKVPTAppAPIExt,
                    public IOnPremVersionHelper {
 public:
  virtual Jvt::CStringW ForwardToConfSink49() = 0;  // 9
  virtual int GetQRSettings(const Jvt::CStringW& settingKeyParameter) = 0;  // 10
  virtual int QueryWebService58() = 0;  // 11
  virtual int GetWebServiceText81(Jvt::CStringA* out) = 0;  // 12
  virtual int Base64Decode(const Jvt::CStringA& input, Jvt::CStringA* out) = 0;  // 13
  virtual int Base64Encode(const Jvt::CStringA& input, Jvt::CStringA* out) = 0;  // 14
  virtual int SetPTAppSink(IKVPTAppSink* sink) = 0;  // 15
  virtual IKVPTMeetingHelper* GetMeetingMgr() = 0;  // 16
  virtual CKVPTDataHelper* GetBuddyHelper() = 0;  // 17
  virtual CKVPTDataHelper* GetSettingHelper() = 0;  // 18
  virtual int APIPlace19() = 0;  // 19
  virtual KV_webservice::IKVWebServiceAPI* GetWebServiceAPI() = 0;  // 20
  virtual ns_phone::CSipCallServiceMgr* GetSipCallServiceMgr() = 0;  // 21
  virtual QMPhoneNumberHelper* GetPhoneNumberHelper() = 0;  // 22
  virtual int APIPlace23() = 0;  // 23
  virtual int IsMessengerReady() = 0;  // 24
  // The messenger when place 24 answers 1, else null.
  virtual ns_orva_messager::COrvaMessenger* GetMessenger() = 0;  // 25
  virtual int IsMessengerReady_26() = 0;  // 26
  // The messenger when place 26 answers 1, else null.
  virtual ns_orva_messager::COrvaMessenger* GetMessenger_27() = 0;  // 27
  virtual ns_orva_messager::MSGFileContentMgr* GetFileContentMgr() = 0;  // 28
  virtual ns_orva_messager::MSGFileInfoChecker* GetFileInfoChecker() = 0;  // 29
  virtual ns_orva_messager::PrivateStickerMgrImp* GetPrivateStickerMgr() = 0;  // 30
  // The messenger utility's place of the same name answers an int: this one is named by its place.
  virtual ns_phone::CallHistoryMgrImp* GetCallHistoryMgr_31() = 0;  // 31
  virtual ns_im_notification::NotificationSettingMgrImpl* GetNotificationSettingMgr() = 0;  // 32
  virtual ns_orva_messager::LinkCrawlerImpl* GetLinkCrawler_33() = 0;  // 33
  virtual ns_orva_messager::LinkCrawlerImpl* GetLinkCrawler_34() = 0;  // 34
  virtual ns_orva_messager::SyncGroupMemberImpl* GetSyncGroupMember() = 0;  // 35
  virtual ns_orva_messager::COrvaMessageTemplate* GetMessageTemplate() = 0;  // 36
  virtual ns_unsupport_message::UnsupportMessageMgrImpl* GetUnsupportMessageMgr() = 0;  // 37
  virtual ns_orva_messager::ISearchMgr* GetSearchMgr() = 0;  // 38
  virtual ns_qpns::QpnsMgrImpl* GetQpnsMgr() = 0;  // 39
  virtual IOrvaProductHelper* GetProductHelper() = 0;  // 40
  virtual CFBAuthHelper* GetFBAuthHelper() = 0;  // 41
  virtual COrvaAccountManager* GetAccountManager() = 0;  // 42
  virtual int IsSipCallEnabled() = 0;  // 43
  virtual int IsCloudPbxEnabled() = 0;  // 44
  virtual int IsInComputerAudio() = 0;  // 45
  virtual int QueryBooleanPolicyFlag() = 0;  // 46
  virtual CTQNPTXmppMgr* GetXmppMgr() = 0;  // 47
  // 48: the local-share service (null before it started).
  virtual localshare_service::CLocalShareService* GetLocalShareService() = 0;
  virtual int APIPlace49() = 0;  // 49
  virtual int GetUserInputMeetingNumber(std::vector<Jvt::CStringW>* out) = 0;  // 50
  virtual int ClearUserInputMeetingNumber() = 0;  // 51
  virtual void GetLogHome(Jvt::CStringW* path) = 0;  // 52
  virtual int GetActiveMeetingCallInInfo(Jvt::CStringW* callInNumber, Jvt::CStringW* text, int32_t* type, uint64_t* meetingNumber, Jvt::CStringW* secondNumber) = 0;  // 53
  virtual int GetTeleconferenceURL(Jvt::CStringW* out) = 0;  // 54
  virtual int GetActiveMeetingInfoText(Jvt::CStringW* out) = 0;  // 55
  virtual int IsActiveMeetingCallOutInProgress(int32_t* status) = 0;  // 56
  virtual int InviteCallOutUser(const Jvt::CStringW& a, const Jvt::CStringW& b, int32_t c, int32_t d) = 0;  // 57
  virtual int CancelCallOut() = 0;  // 58
  virtual KV_webservice::IMeetingItem* GetActiveMeetingItem() = 0;  // 59
  virtual ITQNConfRecordStore* GetActiveInstanceRecords() = 0;  // 60
  virtual COrvaABContactsHelper* GetABContactsHelper() = 0;  // 61
  virtual int GetNumberMember62() = 0;  // 62
  virtual int DownloadDigitalSignage(Jvt::CStringW* requestId, const DigitalSignageItem& item) = 0;  // 63
  virtual void ForwardToRequestRunnerPlace1(const Jvt::CStringW& requestId) = 0;  // 64
  virtual int LoginFacebookWithLocalToken(int keep, int acceptedTerms) = 0;  // 65
  virtual int LoginFacebookWithUserIDAndToken(const Jvt::CStringW& userId, const Jvt::CStringW& token, int expiresIn, int acceptedTerms) = 0;  // 66
  virtual int LoginWithFacebook(const Jvt::CStringW& token, const Jvt::CStringW& unused, int manual, int acceptedTerms) = 0;  // 67
  virtual int LoginXmppServer() = 0;  // 68
  virtual int IsOrvaWebServiceLogin() = 0;  // 69
  virtual int Logout(int option, int reason) = 0;  // 70
  virtual int QueryPushDeviceValue(Jvt::CStringW* out) = 0;  // 71
  virtual int RegisterPushDeviceValue() = 0;  // 72
  virtual int NeedDoAutoLogin() = 0;  // 73
  virtual int ResetAutoLogin() = 0;  // 74
  virtual int IsLaunchedByWeb() = 0;  // 75
  virtual int IsLaunchedByWebForJoin() = 0;  // 76
  virtual int QueryNetworkEntry(const Jvt::CStringA& kind, int32_t* entryKind, Jvt::CStringA* host, int32_t* port, Jvt::CStringA* user, Jvt::CStringA* text) = 0;  // 77
  virtual int GetPTLoginType() = 0;  // 78
  virtual int HasGoogleRefreshToken() = 0;  // 79
  virtual int ReloginWithSavedAccount() = 0;  // 80
  virtual int StartAutoLogin() = 0;  // 81
  virtual int LoginGoogleWithLocalToken(int webStart, int acceptedTerms) = 0;  // 82
  virtual int CallBuddy(ITQNBuddyItem* buddy, int callType) = 0;  // 83: as IPTMeetingAPI 11
  virtual int LoginGoogleWithTokens(const GoogleTokenRecord& tokens, int acceptedTerms) = 0;  // 84
  virtual int GetEmptyText() = 0;  // 85
  virtual int GetEmptyText_86() = 0;  // 86
  virtual Jvt::CStringW GoogleAuthGetRefreshToken() = 0;  // 87
  virtual int IsGoogleGmailAccount() = 0;  // 88
  virtual int LoginOrva(const Jvt::CStringW& email, const Jvt::CStringA& password,
                        int remember) = 0;  // 89
  virtual int LoginOrvaWithLocalToken() = 0;  // 90
  virtual int LoginWithTokenForType(const Jvt::CStringA& token, const Jvt::CStringW& presence,
                                    int loginType) = 0;  // 91
  virtual void GetSavedOrvaAccount(Jvt::CStringA* token, Jvt::CStringW* email) = 0;  // 92
  virtual int IsLoggedIn() = 0;  // 93
  virtual void SetRoomDeviceCallState(int32_t state) = 0;  // 94
  // A single-sign-on address set by device management (force 1 overwrites a stored one).
  virtual int OnMDMSSOURLUpdated(const Jvt::CStringW& url, int forceOverwrite) = 0;  // 95
  virtual int LoginWithSSOToken(const Jvt::CStringW& token) = 0;  // 96
  virtual int LoginSSOWithLocalToken() = 0;  // 97
  // The stored single-sign-on address; the cloud type into *cloud (may be null).
  virtual Jvt::CStringW GetSSODomain(int* cloud) = 0;  // 98
  virtual int SetSSOURL(const Jvt::CStringW& address, int cloud) = 0;  // 99
  virtual int EnableCloudSwitch() = 0;  // 100
  virtual int EnableEmbedBrowserForSSO() = 0;  // 101
  virtual int IsLoginInProgress() = 0;  // 102
  virtual int OpenBillingPage() = 0;  // 103
  virtual bool IsAccountFlagClear(int32_t unused) = 0;  // 104
  virtual int IsSavedUserType3() = 0;  // 105
  virtual int GetSavedUserType() = 0;  // 106
  virtual void GetMyDisplayName(Jvt::CStringW* out) = 0;  // 107
  virtual int ForwardToSignInPlace23() = 0;  // 108
  virtual int ForwardWebServiceOp39(int32_t a, int32_t b) = 0;  // 109
  virtual int ForwardWebServiceOp40(int32_t a, int32_t b) = 0;  // 110
  virtual int ForwardWebServiceOp41(int32_t a, int32_t b, int32_t c) = 0;  // 111
  // Mode 0 pushes the account to the meetings first and tries the running meeting process
  // first; mode 1 does not; other modes do nothing. Always 0.
  virtual int PrepareConfSetting(const Jvt::CStringW& param, int32_t tab, int32_t mode) = 0;  // 112
  virtual void SendInviteWinStatus(uintptr_t window, int32_t msgType, uintptr_t wParam,
                                   intptr_t lParam) = 0;  // 113
  // Opens the page of the kind (kind 5: the address given) in the default browser: 0 opened,
  // 6 nothing (or nothing safe) to open, 7 the opener refused.
  virtual int NavWebWithDefaultBrowser(int kind, const Jvt::CStringW& address) = 0;  // 114
  // The page of a kind for the current login type.
  virtual void GetWebURL(Jvt::CStringW* out, int kind) = 0;  // 115
  virtual void GetWebDomain(Jvt::CStringW* out, int unused) = 0;  // 116
  virtual void GetPhoneSettingUrl(Jvt::CStringW* out, const Jvt::CStringW& address) = 0;  // 117
  virtual void GetProfileSettingURL(Jvt::CStringW* out) = 0;  // 118
  virtual int IsDigitalSignageAction(const Jvt::CStringW& url) = 0;  // 119
  virtual void APIPlace120() = 0;  // 120
  // 121: the user's feedback text (leaving: sent while leaving a meeting); the web service's
  // answer, 0 when nothing was sent.
  virtual int SendFeedback(const Jvt::CStringW& text, int32_t leaving, int32_t value) = 0;
  virtual int OpenMeetingWebPage(const Jvt::CStringW& meetingId, int kind) = 0;  // 122
  virtual int GetMeetingText49(const Jvt::CStringW& meetingId, Jvt::CStringW* out) = 0;  // 123
  virtual int GetMeetingText126(const Jvt::CStringW& meetingId, Jvt::CStringW* out) = 0;  // 124
  virtual int GetMeetingItemJoinURL(const Jvt::CStringW& meetingId, Jvt::CStringW* out) = 0;  // 125
  // 126-131: the update manager's texts (empty without it).
  virtual Jvt::CStringW GetClientVersion() = 0;  // 126
  virtual Jvt::CStringW GetNewVersion() = 0;  // 127
  virtual Jvt::CStringW GetNewVersionDescription() = 0;  // 128
  virtual Jvt::CStringW GetPackageCheckSum() = 0;  // 129
  virtual Jvt::CStringW GetPackageURL() = 0;  // 130
  virtual Jvt::CStringW GetPackageName() = 0;  // 131
  virtual int GetUpdateValue() = 0;  // 132
  // 133: 0 "restart", 1 "none" as the leave action; the second value is not read.
  virtual void SetLeaveAction(int32_t action, int32_t unused) = 0;
  virtual int QueryUpdateState(int32_t check, int32_t* busy) = 0;  // 134
  virtual int CheckUpdateState(int32_t* busy, int32_t value, int32_t force) = 0;  // 135
  virtual Jvt::MessageLoop* GetMessageLoop() = 0;  // 136
  virtual int NeedDoWebStart() = 0;  // 137
  virtual int DoWebStart() = 0;  // 138
  virtual int CanXmppAutoReconnect() = 0;  // 139
  // 140-146: this device's registration with the notification server.
  virtual int NOS_RegisterDevice(const Jvt::CStringW& deviceToken, const Jvt::CStringW& deviceId,
                                 const Jvt::CStringW& furtherToken) = 0;  // 140
  virtual int NOS_NotificationReceived(int32_t unused, const Jvt::CStringW& notification) = 0;
  virtual int NOS_MessageNotificationReceived(int32_t type, const Jvt::CStringW& body,
                                              const Jvt::CStringW& senderId,
                                              const Jvt::CStringW& senderName) = 0;  // 142
  virtual int NOS_ClearDevice() = 0;  // 143
  virtual int NOS_UpdateDevice(const Jvt::CStringW& deviceToken, const Jvt::CStringW& deviceId,
                               const Jvt::CStringW& extraText) = 0;  // 144
  virtual int NOS_UpdateVoipToken(const Jvt::CStringW& voipToken) = 0;  // 145
  virtual int NOS_SetDeviceInfo(const NOSDeviceRecord& record) = 0;  // 146
  virtual int SetProxyCredentials(const Jvt::CStringW& server, int32_t port, const Jvt::CStringW& user, const Jvt::CStringW& password, int32_t value) = 0;  // 147
  virtual int ForwardToNetworkPlace6(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e) = 0;  // 148
  virtual int ForwardToSignInPlace6(int32_t a, int32_t b, int32_t c, int32_t d) = 0;  // 149
  virtual int SendActivationEmail(const Jvt::CStringW& firstName, const Jvt::CStringW& lastName, const Jvt::CStringW& email) = 0;  // 150
  virtual int ForgotPassword(const Jvt::CStringW& email) = 0;  // 151
  virtual int SetPassword(const Jvt::CStringA& password, const Jvt::CStringW& email, const Jvt::CStringW& firstName, const Jvt::CStringW& lastName, int value1, int value2) = 0;  // 152
  virtual int GetInvitationMailTexts(Jvt::CStringW* body, Jvt::CStringW* subject) = 0;  // 153
  virtual int SetDeviceScreenName(const Jvt::CStringW& name) = 0;  // 154
  virtual int GetDeviceScreenName(Jvt::CStringW* out) = 0;  // 155
  virtual int GetScheduleForUserCount() = 0;  // 156
  virtual int GetScheduleForUser(int index, ScheduleForUser* out) = 0;  // 157
  virtual int AccountListCount() = 0;  // 158
  virtual int AccountListItem(int index, KV_webservice::ProfileItem* out) = 0;  // 159
  virtual int UploadPicture(const Jvt::CStringW& path) = 0;  // 160
  virtual int UpdateProfileName(const Jvt::CStringW& firstName, const Jvt::CStringW& lastName) = 0;  // 161
  virtual void NotifyNetworkState(uint32_t state, uint32_t flag) = 0;  // 162
  virtual void BeforeAppEnterForeground() = 0;  // 163
  virtual void BeforeAppActiveReLogin() = 0;  // 164
  virtual int MeetingOrAccountOptionBit24() = 0;  // 165
  virtual int MeetingOrAccountOptionBit12() = 0;  // 166
  virtual int AccountOptionBit28() = 0;  // 167
  virtual int AccountOptionBit20() = 0;  // 168
  virtual int AccountOptionBit0() = 0;  // 169
  virtual int AccountOptionBit21() = 0;  // 170
  virtual int AccountOptionBit31() = 0;  // 171
  virtual int AccountOptionBit56() = 0;  // 172
  virtual int AccountOptionBit57() = 0;  // 173
  virtual int MeetingOptionBit36() = 0;  // 174
  virtual int SendDeviceCommandAnswer(int answer) = 0;  // 175
  virtual int SDK_Auth(const Jvt::CStringW& a, const Jvt::CStringW& b) = 0;  // 176
  virtual int SetLanguageID(int32_t id) = 0;  // 177
  virtual int SendEmail(const Jvt::CStringW& to, const Jvt::CStringW& subject, const Jvt::CStringW& body, const Jvt::CStringW& attachment, const std::vector<Jvt::CStringW>& list, int32_t flag) = 0;  // 178
  virtual int SendEmail_179(const Jvt::CStringW& to, const Jvt::CStringW& subject, const Jvt::CStringW& body, const Jvt::CStringW& attachment, int32_t flag) = 0;  // 179
  virtual int SendReport(const Jvt::CStringW& report, Jvt::CStringW* requestId) = 0;  // 180
  virtual int AccountOp165Test() = 0;  // 181
  virtual int AccountOp166() = 0;  // 182
  virtual int AccountOp167() = 0;  // 183
  virtual int AccountOp168() = 0;  // 184
  virtual int AccountOp169() = 0;  // 185
  // 186: a reply to the calendar plug-in (action code, text, window handle text or empty).
  virtual int SendActionToCalendarPlugin(int32_t action, const Jvt::CStringW& text,
                                         const Jvt::CStringW& window) = 0;
  // 187: a message to the outside SDK launcher (text, window handle text or empty).
  virtual int SendMessageToLauncherSdk(const Jvt::CStringW& text,
                                       const Jvt::CStringW& window) = 0;
  virtual int SendUpdateUserNameResponse(int32_t a, int32_t b, const Jvt::CStringW& c) = 0;  // 188
  virtual int SetValue189(int32_t value) = 0;  // 189
  virtual int QuerySSOVanityURL(const Jvt::CStringW& email, Jvt::CStringW* requestId, int32_t vendor) = 0;  // 190
  virtual int GetIPLocation(WStringPair* location, int32_t refresh) = 0;  // 191
  // 192: the user's answer to a certificate prompt, routed to whoever met the certificate.
  virtual bool VTLS_ConfirmAcceptCertItem(const Jvt::TLSCertItem* item, int32_t accept,
                                          int32_t permanent) = 0;
  virtual int IsAccountOptionBit4Set() = 0;  // 193
  virtual Jvt::CStringW GetWebServiceText76() = 0;  // 194
  // 195: a key/value request of three texts and the named values (empty values left out),
  // built by the web-service module's request builder and handed back to it.
  virtual void SubmitKeyValueRequest(const Jvt::CStringW& first, const Jvt::CStringW& second,
                                     const Jvt::CStringW& third,
                                     const std::map<Jvt::CStringA, Jvt::CStringW>& pairs) = 0;
  virtual int UpdateSipPhoneStatus(const KV_webservice::OptionalFieldRecord& record) = 0;  // 196
  // 197: 1 while a meeting is joined or running; else the calendar's busy flag (0 when `flag`
  // is set).
  virtual int MM_IsRoomBusy(int32_t flag) = 0;  // 197
  // 198: the source the user's presence shows (4 sharing, 2 in a meeting, else the calendar's)
  // into `source`; answers the busy flag, 1 while sharing or in a meeting.
  virtual int MSG_GetMeetingSource(int32_t* source) = 0;  // 198
  virtual int StateAbove3() = 0;  // 199
  virtual int RecoverPreloadProcess() = 0;  // 200
  virtual int GetCalendarIntegrationConfig() = 0;  // 201
  virtual int NotifyWebPrivacyAccepted() = 0;  // 202
  virtual int IsAutoUpdateDisabled() = 0;  // 203
  virtual Jvt::IJvtGDPRConfirmer* GetGDPRConfirmer() = 0;  // 204
  virtual int IsJoinMultiMeetingEnabled() = 0;  // 205
  virtual int OnCancelReloginAndRejoin() = 0;  // 206
  virtual int GetExtCount() = 0;  // 207
  virtual Jvt::CStringW GetExtText() = 0;  // 208
  virtual int GetExtMode() = 0;  // 209
  virtual int GetMarketplaceURL(Jvt::CStringW* out) = 0;  // 210
  // 211, 212: the room detection's, unchanged.
  virtual int DetectOrvaRoom(int32_t method, const Jvt::CStringW& text) = 0;  // 211
  virtual int StopDetectingOrvaRoom(const Jvt::CStringW& requestId) = 0;  // 212
  virtual int OpenDialPad(const Jvt::CStringW& userId) = 0;  // 213
  // 214: asks the web service for a meeting's details (key, flag, out request id, source,
  // extra text).
  virtual int GetMeetingDetail(const Jvt::CStringW& key, int32_t flag, Jvt::CStringW* requestId,
                               const Jvt::CStringW& source, const Jvt::CStringW& extra) = 0;
  virtual int NotifyPBXCallStatusChange(int32_t status) = 0;  // 215
  virtual Jvt::CStringW ActiveAccountUserId() = 0;  // 216
  virtual int ActiveAccountLoginType() = 0;  // 217
  virtual int StoreIdNamesRecord(int32_t number, const Jvt::CStringW& first,
                                 const Jvt::CStringW& second) = 0;  // 218
  virtual int Op219Test() = 0;  // 219
  virtual int SignMeOutOfAllDevices() = 0;  // 220
  // 221: the room systems the web service listed; always 1.
  virtual int GetWebRoomSystemList(std::vector<RoomSystemCallInfo>* out) = 0;
  virtual int onLocalShareStart() = 0;  // 222
  virtual int onLocalShareStop() = 0;  // 223
  virtual int NotifyLocalShareStatus(int bShare) = 0;  // 224

 protected:
  ~IKVPTAppAPI() = default;
};

class IOrvaProductHelper {
 public:
  virtual void ProductHelperPlace00() = 0;  // 0
  virtual int GetCurrentVendor() = 0;  // 1
  virtual int SetCurrentVendor(int cloud) = 0;  // 2
  virtual int ProductInitWebDomain() = 0;  // 3
  virtual void ProductHelperPlace04() = 0;  // 4

 protected:
  ~IOrvaProductHelper() = default;
};

class IOrvaFenloweLoginSink {
 public:
  virtual void FenloweLoginPlace00(int32_t value) = 0;  // 0
  virtual void FenloweLoginPlace01(int32_t ignored, const FenloweLoginRecord* record) = 0;  // 1
  virtual void FenloweLoginPlace02() = 0;  // 2
  virtual void FenloweLoginPlace03(const std::vector<FenloweHistoryEntry>& history) = 0;  // 3
  virtual void FenloweLoginPlace04(int32_t value) = 0;  // 4
  virtual void FenloweLoginPlace05(int32_t value) = 0;  // 5

 protected:
  ~IOrvaFenloweLoginSink() = default;
};
