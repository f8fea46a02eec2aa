// CKVPTApp: the module's application object. One per process; the room application's user
// interface drives it through IKVPTAppAPI and its siblings, and it is the sink of every
// manager it owns. Everything runs on the host's user-interface thread: host messages,
// interface calls, sink calls and the 100 ms idle timer, whose tick runs the host's idle
// dispatch. The managers come from one factory (KVPTAppManagerFactory.h); one that could not be
// made stays null and every user tests it.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "kestrinptappmodule/PTApp/KVPTAppAPI.h"
#include "kestrinptappmodule/PTApp/KVPTAppManagerFactory.h"
#include "kestrinptappmodule/PTApp/KVPTAppRecords.h"
#include "kestrinptappmodule/calendar/ImageDownloadList.h"
#include "kestrinptappmodule/confinstance/ConfInstanceMgrSink.h"
#include "kestrinptappmodule/ipc/PTAppIPCSink.h"
#include "kestrinptappmodule/localshare/LocalShareInterfaces.h"
#include "kestrinptappmodule/mediaapi/MediaAPIWorker.h"
#include "kestrinptappmodule/mmessager/MMMessagerUtil.h"
#include "kestrinptappmodule/mmessager/MMRecords.h"
#include "kestrinptappmodule/notification/NotificationInterfaces.h"
#include "kestrinptappmodule/p2p/P2PInterfaces.h"
#include "kestrinptappmodule/qpns/QpnsHelper.h"
#include "kestrinptappmodule/update/UpdateInterfaces.h"
#include "outside/jvt/jvt_string.h"
#include "outside/jvt/jvt_time.h"
#include "outside/jvt/message_loop.h"
#include "outside/jvt/policy.h"
#include "outside/jvt/services.h"
#include "outside/websvc/app_sinks.h"
#include "outside/websvc/kv_webservice.h"
#include "outside/websvc/signed_in_account.h"

namespace Jvt {
class IJvtMQService;
class CommandLine;
struct ABMatchEntry;
}  // namespace Jvt

namespace Json {
class Value;
}
// A launch the web side answered: its type (1 chat, 2 cloud-drive file for the messenger, 3
// save-to-cloud-drive answer) and the answer's JSON object (KVPTAppActionLaunch.h).
struct KVPTActionLaunch;
namespace KV_webservice {
struct FileIntegrationSetting;
class GetQRSettingsRequest;
class ResponseToRemoteControl;
class QRSetup_QueryParingCodeRequest;
class UpdateSIPPhoneStatusRequest;
class DownloadFromFileServer;
class GetMeetingDetailRequest;
class FetchInfo4ClusterSwitch;
class EWSGetAccessTokenRequest;
class UpdateDeviceInfoRequest;
class UpdatePrivacyStatusRequest;
class NotifyQR2RefreshSharingCodeRequest;
struct ProfileAmendment;
class ProfileAmendentRequest;
class IAccountInfo;
struct UserProfile;
}  // namespace KV_webservice
namespace ns_orva_messager {
class CFileIntegrationMgr;
}  // namespace ns_orva_messager

class CKVPTApp;
struct ConfProcessInfo;
namespace ns_orva_messager {
class IOrvaBuddy;
}  // namespace ns_orva_messager
class NotificationSettingListener;

// The one application object (set by its constructor, cleared by its destructor).
extern CKVPTApp* g_app;
extern IInvitationEventHandler* g_invitationEventHandler;
extern IOrvaForceUpdateHandler* g_forceUpdateHandler;
extern int g_onPremVersion;
// Whether the calendar plug-in's update check may run: computed at the first idle tick of the
// process (-1 before it) and kept.
extern int g_autoUpdateAllowed;
extern Jvt::IJvtMQService* g_jvtMessageQueueService;
// The download percentage last reported to the user interface (-1 before the first); it lives
// for the process and is not reset between downloads.
extern int g_lastDownloadPercent;

// The local IPC window: the sink its requests reach and the window.
struct KVPTAppIPCWindowPair {
  IQPPTAppIPCSink* sink = nullptr;
  uintptr_t window = 0;
};
extern KVPTAppIPCWindowPair* g_ipcWindowPair;

// Launch actions of the command line.
enum KVPTLaunchAction : int { kLaunchNone = 0, kLaunchStart = 1, kLaunchJoin = 2, kLaunchSchedule = 3 };

class CKVPTApp : public Jvt::CKVAppProxy,
                 public IKVPTAppAPI,
                 public ITQNConfInstanceMgrSink,
                 public Jvt::IKVIdleHandler,
                 public IQPAutoUpdageCallback,
                 public IQPPTAppIPCSink,
                 public IOrvaPingListSink,
                 public IQPP2PLogger,
                 public IOrvaNotificationSink,
                 public IOrvaNotificationHelper,
                 public IOrvaForceUpdateHandler,
                 public ns_orva_messager::IOrvaMessagerUtil,
                 public KV_webservice::IOrvaAppInstance,
                 public IOrvaProductHelper,
                 public IOrvaFenloweLoginSink,
                 public KV_webservice::IOrvaGoogleAPISink,
                 public KV_webservice::IOrvaActionLaunchSink,
                 public IInvitationEventHandler,
                 public KV_webservice::IXmppMicroServiceSink,
                 public localshare_service::IOrvaLocalShareServiceHelper,
                 public pt_media::IMediaAPIWorker,
                 public Jvt::IJvtGDPRConfirmer,
                 public qpref::IPolicyUpdateObserver,
                 public IWebReqRunnerProvider,
                 public detect_qr::IDetectRoomObserver,
                 public ns_qpns::IQpnsHelper,
                 public Jvt::IPolicySettingObserver {
 public:
  explicit CKVPTApp(CKVPTAppManagerFactory* factory = DefaultKVPTAppManagerFactory());
  ~CKVPTApp() override;
  CKVPTApp(const CKVPTApp&) = delete;
  CKVPTApp& operator=(const CKVPTApp&) = delete;

  // The 100 ms idle timer: each tick runs the host's idle dispatch of g_app (nothing while
  // g_app is null).
  class MyTimer : public Jvt::CTimer {
   public:
    void OnTimer() override;
  };

  // Host notifications (the module client calls them).
  void NotifyBeforeAppTerm();
  void NotifyAppActive();
  void NotifyAppInActive();
  void NotifyAppEvent(uint32_t eventId, const Jvt::CStringW& param);

  // Start-up and its steps (virtual: tests record the order).
  virtual void NotifyAfterAppInit_JobMode();
  virtual void NotifyBeforeAppTerm_JobMode();
  virtual void HandleLaunchAction(int* handled, int* clickOnceFlag);
  virtual void HandleTrivalJobs();
  virtual void SinkSendClientLogs(const Jvt::CStringW& requestId);
  virtual void ParseCommandLine(const Jvt::CStringW& text);
  virtual int LoadConfigFileFromInstaller();
  virtual void StartMyTimer();
  virtual void SetupGlobalPolicyObserver();
  virtual void TermGlobalPolicyObserver();
  virtual Jvt::CStringW GetGatewayHost();
  // The host's message-queue service (null when the host has none).
  virtual Jvt::IJvtMQService* MessageQueueService();
  // Web start and switch of account (tests replace them to see the launch's dispatch).
  virtual void ReceivedWebSwitchAccountAction(const KV_webservice::PTJoinParam& param,
                                              const std::map<Jvt::CStringW, Jvt::CStringW>& extra);
  virtual void DoWebStartOrJoin();
  virtual void ReceivedWebStartAction(const KV_webservice::PTJoinParam& param,
                                      const std::map<Jvt::CStringW, Jvt::CStringW>& extra);
  // The do-not-disturb checks of the timers and the idle tick: the messenger's presence goes to
  // do-not-disturb (4) and back as the notification settings say, at most one check of each
  // kind every 10 s and one presence change by them every 20 s (monotonic ticks).
  virtual void CheckIfTurnToDND();
  virtual void CheckIfTurnOffDND();
  // The URL action (source 1: a click-once launch; *launchKind: 2 join, 1 start with a
  // signed-in user, 0 start without sign-in). The forced-update handler's place 1 and the
  // local IPC actions replay URLs through it.
  virtual int HandleUrlAction(const Jvt::CStringW& url, int source, int* launchKind);
  // A web-service result for the calendar plug-in: the text as action 9 to its host windows.
  void ForwardWebResultToCalendarPlugin(const Jvt::CStringW& text);

  // Host-provider places with the application object's own behaviour.
  int UICommandReceived(int command) override;
  int HandleWebActionURL(const wchar_t* url) override;
  int InitWebDomain(const wchar_t* domain) override;
  int InitNOSServer(const wchar_t* http, const wchar_t* tcp, uint32_t port) override;
  int InitIPCWindowsClass(const wchar_t* class_name) override;

  // Jvt::IKVIdleHandler
  int OnIdle() override;
  // Jvt::IJvtGDPRConfirmer
  void OnUserAgreeGDPR() override;
  void OnUserDisagreeGDPR() override;
  // qpref::IPolicyUpdateObserver
  void OnPolicyUpdated(const std::set<qpref::qPolicyId>& ids) override;
  // Jvt::IPolicySettingObserver
  void OnPolicySettingChanged(int policy_id) override;

  // own operations of the first table
  virtual CKVPTDataHelper* GetDataHelper();
  virtual int PreScheduleMeetingReturn(int32_t a, int32_t b, int32_t c);
  virtual int PreScheduleMeetingReturn_13(int32_t a, int32_t b, int32_t c, int32_t d);
  // The module's answer to a ping-list request.
  virtual int OnPingListResult(const Jvt::CStringW& requestId, int32_t error,
                               const Jvt::CStringW& list);
  // The computer's name, cached once the system gave one.
  virtual const Jvt::CStringW& GetComputerName();
  virtual int IsPartnerLogin();
  // Calls the telephone numbers of one address-book contact (into the running meeting when
  // there is one).
  virtual int CallABContact(int32_t callType, const std::vector<Jvt::CStringW>& numbers,
                            const Jvt::CStringW& screenName, const Jvt::CStringW& caption);
  // Invites address-book contacts (numbers or addresses) into the running meeting: 0 done, 1
  // no web-service module or no running meeting, 6 an empty list or not in progress.
  virtual int InviteABContacts(const std::vector<Jvt::CStringW>& addresses,
                               const Jvt::CStringW& invitationTemplate);
  virtual int ForwardToNetworkPlace3(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e,
                                    int32_t f);
  virtual void NotifyAfterAppInit();
  // Places 21-26: requests handed to the web-service module unchanged (0 without it): its
  // meeting-check places 0 (flag 0 and 1), 9, 14 and 7, and its sign-in place 6.
  virtual int ProviderWebRequest0(int32_t a, int32_t b);
  virtual int ProviderWebRequest1(int32_t a, int32_t b);
  virtual int ProviderWebRequest9(int32_t a);
  virtual int ProviderWebRequest14(int32_t a, int32_t b);
  virtual int ProviderWebRequest7(const Jvt::CStringW& a, const Jvt::CStringW& b);
  virtual int ProviderSignInRequest6(int32_t a, int32_t b, int32_t c, int32_t d);
  virtual int GetLoginTypeIgnoringText(Jvt::CStringW text);
  virtual int IsGmailAddress(const Jvt::CStringW& address);
  virtual int ProviderPlace29();
  // IKVPTAppAPI
  int OrvaPresence_ForwardPlace0(int32_t a, int32_t b) override;
  int RefreshPingList() override;
  int OrvaPresence_ForwardPlace1() override;
  int OrvaPresence_SignInOrOut(const Jvt::CStringW& roomValue, int32_t signOut) override;
  int OrvaPresence_SendProfileRecord(const KV_webservice::PresenceProfileRecord& record) override;
  int OrvaPresence_UpdateDeviceInfo(int32_t action, const KV_webservice::OptionalFieldRecord& device) override;
  int OrvaPresence_ResponseToRemoteControl(
      const KV_webservice::RemoteControlResponse& response) override;
  int OrvaPresence_QueryPairingCode(const Jvt::CStringW& addressPrefix, int32_t number,
                                    const KV_webservice::RoomSettingFields& device,
                                    Jvt::CStringW* requestId) override;
  int OrvaPresence_Login(const Jvt::CStringW& argument, Jvt::CStringW* requestId) override;
  Jvt::CStringW ForwardToConfSink49() override;
  int GetQRSettings(const Jvt::CStringW& settingKeyParameter) override;
  int QueryWebService58() override;
  int GetWebServiceText81(Jvt::CStringA* out) override;
  int Base64Decode(const Jvt::CStringA& input, Jvt::CStringA* out) override;
  int Base64Encode(const Jvt::CStringA& input, Jvt::CStringA* out) override;
  // The conference sink's place 53.
  int Base64Decode() override;
  int SetPTAppSink(IKVPTAppSink* sink) override;
  IKVPTMeetingHelper* GetMeetingMgr() override;
  CKVPTDataHelper* GetBuddyHelper() override;
  CKVPTDataHelper* GetSettingHelper() override;
  int APIPlace19() override;
  KV_webservice::IKVWebServiceAPI* GetWebServiceAPI() override;
  ns_phone::CSipCallServiceMgr* GetSipCallServiceMgr() override;
  QMPhoneNumberHelper* GetPhoneNumberHelper() override;
  int APIPlace23() override;
  int IsMessengerReady() override;
  ns_orva_messager::COrvaMessenger* GetMessenger() override;
  int IsMessengerReady_26() override;
  ns_orva_messager::COrvaMessenger* GetMessenger_27() override;
  ns_orva_messager::MSGFileContentMgr* GetFileContentMgr() override;
  ns_orva_messager::MSGFileInfoChecker* GetFileInfoChecker() override;
  ns_orva_messager::PrivateStickerMgrImp* GetPrivateStickerMgr() override;
  int GetCallHistoryMgr() override;
  ns_phone::CallHistoryMgrImp* GetCallHistoryMgr_31() override;
  ns_im_notification::NotificationSettingMgrImpl* GetNotificationSettingMgr() override;
  ns_orva_messager::LinkCrawlerImpl* GetLinkCrawler() override;
  ns_orva_messager::LinkCrawlerImpl* GetLinkCrawler_33() override;
  ns_orva_messager::LinkCrawlerImpl* GetLinkCrawler_34() override;
  ns_orva_messager::SyncGroupMemberImpl* GetSyncGroupMember() override;
  ns_orva_messager::COrvaMessageTemplate* GetMessageTemplate() override;
  ns_unsupport_message::UnsupportMessageMgrImpl* GetUnsupportMessageMgr() override;
  ns_orva_messager::ISearchMgr* GetSearchMgr() override;
  ns_qpns::QpnsMgrImpl* GetQpnsMgr() override;
  IOrvaProductHelper* GetProductHelper() override;
  CFBAuthHelper* GetFBAuthHelper() override;
  COrvaAccountManager* GetAccountManager() override;
  int IsSipCallEnabled() override;
  int IsCloudPbxEnabled() override;
  int IsInComputerAudio() override;
  int QueryBooleanPolicyFlag() override;
  CTQNPTXmppMgr* GetXmppMgr() override;
  localshare_service::CLocalShareService* GetLocalShareService() override;
  int APIPlace49() override;
  int GetUserInputMeetingNumber(std::vector<Jvt::CStringW>* out) override;
  int ClearUserInputMeetingNumber() override;
  void GetLogHome(Jvt::CStringW* path) override;
  int GetActiveMeetingCallInInfo(Jvt::CStringW* callInNumber, Jvt::CStringW* text, int32_t* type, uint64_t* meetingNumber, Jvt::CStringW* secondNumber) override;
  int GetTeleconferenceURL(Jvt::CStringW* out) override;
  int GetActiveMeetingInfoText(Jvt::CStringW* out) override;
  int IsActiveMeetingCallOutInProgress(int32_t* status) override;
  int InviteCallOutUser(const Jvt::CStringW& a, const Jvt::CStringW& b, int32_t c, int32_t d) override;
  int CancelCallOut() override;
  KV_webservice::IMeetingItem* GetActiveMeetingItem() override;
  ITQNConfRecordStore* GetActiveInstanceRecords() override;
  COrvaABContactsHelper* GetABContactsHelper() override;
  int GetNumberMember62() override;
  int DownloadDigitalSignage(Jvt::CStringW* requestId, const DigitalSignageItem& item) override;
  void ForwardToRequestRunnerPlace1(const Jvt::CStringW& requestId) override;
  int LoginFacebookWithLocalToken(int keep, int acceptedTerms) override;
  int LoginFacebookWithUserIDAndToken(const Jvt::CStringW& userId, const Jvt::CStringW& token, int expiresIn, int acceptedTerms) override;
  int LoginWithFacebook(const Jvt::CStringW& token, const Jvt::CStringW& unused, int manual, int acceptedTerms) override;
  int LoginXmppServer() override;
  int IsOrvaWebServiceLogin() override;
  int Logout(int option, int reason) override;
  int QueryPushDeviceValue(Jvt::CStringW* out) override;
  int RegisterPushDeviceValue() override;
  int NeedDoAutoLogin() override;
  int ResetAutoLogin() override;
  int IsLaunchedByWeb() override;
  int IsLaunchedByWebForJoin() override;
  int QueryNetworkEntry(const Jvt::CStringA& kind, int32_t* entryKind, Jvt::CStringA* host, int32_t* port, Jvt::CStringA* user, Jvt::CStringA* text) override;
  int GetPTLoginType() override;
  int HasGoogleRefreshToken() override;
  int ReloginWithSavedAccount() override;
  int StartAutoLogin() override;
  int LoginGoogleWithLocalToken(int webStart, int acceptedTerms) override;
  int CallBuddy(ITQNBuddyItem* buddy, int callType) override;
  int LoginGoogleWithTokens(const GoogleTokenRecord& tokens, int acceptedTerms) override;
  int GetEmptyText() override;
  int GetEmptyText_86() override;
  Jvt::CStringW GoogleAuthGetRefreshToken() override;
  int IsGoogleGmailAccount() override;
  int LoginOrva(const Jvt::CStringW& email, const Jvt::CStringA& password, int remember) override;
  int LoginOrvaWithLocalToken() override;
  int LoginWithTokenForType(const Jvt::CStringA& token, const Jvt::CStringW& presence,
                            int loginType) override;
  void GetSavedOrvaAccount(Jvt::CStringA* token, Jvt::CStringW* email) override;
  int IsLoggedIn() override;
  void SetRoomDeviceCallState(int32_t state) override;
  int OnMDMSSOURLUpdated(const Jvt::CStringW& url, int forceOverwrite) override;
  int LoginWithSSOToken(const Jvt::CStringW& token) override;
  int LoginSSOWithLocalToken() override;
  Jvt::CStringW GetSSODomain(int* cloud) override;
  int SetSSOURL(const Jvt::CStringW& address, int cloud) override;
  int EnableCloudSwitch() override;
  int EnableEmbedBrowserForSSO() override;
  int IsLoginInProgress() override;
  int OpenBillingPage() override;
  bool IsAccountFlagClear(int32_t unused) override;
  int IsSavedUserType3() override;
  int GetSavedUserType() override;
  void GetMyDisplayName(Jvt::CStringW* out) override;
  // The conference sink's place 54.
  int GetMyDisplayName() override;
  int ForwardToSignInPlace23() override;
  int ForwardWebServiceOp39(int32_t a, int32_t b) override;
  int ForwardWebServiceOp40(int32_t a, int32_t b) override;
  int ForwardWebServiceOp41(int32_t a, int32_t b, int32_t c) override;
  int PrepareConfSetting(const Jvt::CStringW& param, int32_t tab, int32_t mode) override;
  void SendInviteWinStatus(uintptr_t window, int32_t msgType, uintptr_t wParam,
                           intptr_t lParam) override;
  int NavWebWithDefaultBrowser(int kind, const Jvt::CStringW& address) override;
  void GetWebURL(Jvt::CStringW* out, int kind) override;
  void GetWebDomain(Jvt::CStringW* out, int unused) override;
  void GetPhoneSettingUrl(Jvt::CStringW* out, const Jvt::CStringW& address) override;
  void GetProfileSettingURL(Jvt::CStringW* out) override;
  int IsDigitalSignageAction(const Jvt::CStringW& url) override;
  void APIPlace120() override;
  int SendFeedback(const Jvt::CStringW& text, int32_t leaving, int32_t value) override;
  int OpenMeetingWebPage(const Jvt::CStringW& meetingId, int kind) override;
  int GetMeetingText49(const Jvt::CStringW& meetingId, Jvt::CStringW* out) override;
  int GetMeetingText126(const Jvt::CStringW& meetingId, Jvt::CStringW* out) override;
  int GetMeetingItemJoinURL(const Jvt::CStringW& meetingId, Jvt::CStringW* out) override;
  Jvt::CStringW GetClientVersion() override;
  Jvt::CStringW GetNewVersion() override;
  Jvt::CStringW GetNewVersionDescription() override;
  Jvt::CStringW GetPackageCheckSum() override;
  Jvt::CStringW GetPackageURL() override;
  Jvt::CStringW GetPackageName() override;
  int GetUpdateValue() override;
  void SetLeaveAction(int32_t action, int32_t unused) override;
  int QueryUpdateState(int32_t check, int32_t* busy) override;
  int CheckUpdateState(int32_t* busy, int32_t value, int32_t force) override;
  Jvt::MessageLoop* GetMessageLoop() override;
  int NeedDoWebStart() override;
  int DoWebStart() override;
  int CanXmppAutoReconnect() override;
  int NOS_RegisterDevice(const Jvt::CStringW& deviceToken, const Jvt::CStringW& deviceId,
                         const Jvt::CStringW& furtherToken) override;
  int NOS_NotificationReceived(int32_t unused, const Jvt::CStringW& notification) override;
  int NOS_MessageNotificationReceived(int32_t type, const Jvt::CStringW& body,
                                      const Jvt::CStringW& senderId,
                                      const Jvt::CStringW& senderName) override;
  int NOS_ClearDevice() override;
  int NOS_UpdateDevice(const Jvt::CStringW& deviceToken, const Jvt::CStringW& deviceId,
                       const Jvt::CStringW& extraText) override;
  int NOS_UpdateVoipToken(const Jvt::CStringW& voipToken) override;
  int NOS_SetDeviceInfo(const NOSDeviceRecord& record) override;
  int SetProxyCredentials(const Jvt::CStringW& server, int32_t port, const Jvt::CStringW& user, const Jvt::CStringW& password, int32_t value) override;
  int ForwardToNetworkPlace6(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e) override;
  int ForwardToSignInPlace6(int32_t a, int32_t b, int32_t c, int32_t d) override;
  int SendActivationEmail(const Jvt::CStringW& firstName, const Jvt::CStringW& lastName, const Jvt::CStringW& email) override;
  int ForgotPassword(const Jvt::CStringW& email) override;
  int SetPassword(const Jvt::CStringA& password, const Jvt::CStringW& email, const Jvt::CStringW& firstName, const Jvt::CStringW& lastName, int value1, int value2) override;
  int GetInvitationMailTexts(Jvt::CStringW* body, Jvt::CStringW* subject) override;
  int SetDeviceScreenName(const Jvt::CStringW& name) override;
  int GetDeviceScreenName(Jvt::CStringW* out) override;
  int GetScheduleForUserCount() override;
  int GetScheduleForUser(int index, ScheduleForUser* out) override;
  int AccountListCount() override;
  int AccountListItem(int index, KV_webservice::ProfileItem* out) override;
  int UploadPicture(const Jvt::CStringW& path) override;
  int UpdateProfileName(const Jvt::CStringW& firstName, const Jvt::CStringW& lastName) override;
  void NotifyNetworkState(uint32_t state, uint32_t flag) override;
  void BeforeAppEnterForeground() override;
  void BeforeAppActiveReLogin() override;
  int MeetingOrAccountOptionBit24() override;
  int MeetingOrAccountOptionBit12() override;
  int AccountOptionBit28() override;
  int AccountOptionBit20() override;
  int AccountOptionBit0() override;
  int AccountOptionBit21() override;
  int AccountOptionBit31() override;
  int AccountOptionBit56() override;
  int AccountOptionBit57() override;
  int MeetingOptionBit36() override;
  int SendDeviceCommandAnswer(int answer) override;
  int SDK_Auth(const Jvt::CStringW& a, const Jvt::CStringW& b) override;
  int SetLanguageID(int32_t id) override;
  int SendEmail(const Jvt::CStringW& to, const Jvt::CStringW& subject, const Jvt::CStringW& body, const Jvt::CStringW& attachment, const std::vector<Jvt::CStringW>& list, int32_t flag) override;
  int SendEmail_179(const Jvt::CStringW& to, const Jvt::CStringW& subject, const Jvt::CStringW& body, const Jvt::CStringW& attachment, int32_t flag) override;
  int SendReport(const Jvt::CStringW& report, Jvt::CStringW* requestId) override;
  int AccountOp165Test() override;
  int AccountOp166() override;
  int AccountOp167() override;
  int AccountOp168() override;
  int AccountOp169() override;
  int SendActionToCalendarPlugin(int32_t action, const Jvt::CStringW& text,
                                 const Jvt::CStringW& window) override;
  int SendMessageToLauncherSdk(const Jvt::CStringW& text, const Jvt::CStringW& window) override;
  int SendUpdateUserNameResponse(int32_t a, int32_t b, const Jvt::CStringW& c) override;
  int SetValue189(int32_t value) override;
  int QuerySSOVanityURL(const Jvt::CStringW& email, Jvt::CStringW* requestId, int32_t vendor) override;
  int GetIPLocation(WStringPair* location, int32_t refresh) override;
  bool VTLS_ConfirmAcceptCertItem(const Jvt::TLSCertItem* item, int32_t accept,
                                  int32_t permanent) override;
  int IsAccountOptionBit4Set() override;
  Jvt::CStringW GetWebServiceText76() override;
  void SubmitKeyValueRequest(const Jvt::CStringW& first, const Jvt::CStringW& second,
                             const Jvt::CStringW& third,
                             const std::map<Jvt::CStringA, Jvt::CStringW>& pairs) override;
  int UpdateSipPhoneStatus(const KV_webservice::OptionalFieldRecord& record) override;
  int MM_IsRoomBusy(int32_t flag) override;
  int MSG_GetMeetingSource(int32_t* source) override;
  int StateAbove3() override;
  int RecoverPreloadProcess() override;
  int GetCalendarIntegrationConfig() override;
  int NotifyWebPrivacyAccepted() override;
  int IsAutoUpdateDisabled() override;
  Jvt::IJvtGDPRConfirmer* GetGDPRConfirmer() override;
  int IsJoinMultiMeetingEnabled() override;
  int OnCancelReloginAndRejoin() override;
  int GetExtCount() override;
  Jvt::CStringW GetExtText() override;
  int GetExtMode() override;
  int GetMarketplaceURL(Jvt::CStringW* out) override;
  int DetectOrvaRoom(int32_t method, const Jvt::CStringW& text) override;
  int StopDetectingOrvaRoom(const Jvt::CStringW& requestId) override;
  int OpenDialPad(const Jvt::CStringW& userId) override;
  int GetMeetingDetail(const Jvt::CStringW& key, int32_t flag, Jvt::CStringW* requestId,
                       const Jvt::CStringW& source, const Jvt::CStringW& extra) override;
  int NotifyPBXCallStatusChange(int32_t status) override;
  Jvt::CStringW ActiveAccountUserId() override;
  int ActiveAccountLoginType() override;
  int StoreIdNamesRecord(int32_t number, const Jvt::CStringW& first,
                         const Jvt::CStringW& second) override;
  int Op219Test() override;
  int SignMeOutOfAllDevices() override;
  int GetWebRoomSystemList(std::vector<RoomSystemCallInfo>* out) override;
  int onLocalShareStart() override;
  int onLocalShareStop() override;
  int NotifyLocalShareStatus(int bShare) override;
  // IPTMonitorLogger
  void MonitorLoggerPlace00() override;
  void MonitorLoggerPlace01() override;
  void MonitorLoggerPlace02() override;
  void MonitorLoggerPlace03() override;
  void MonitorLoggerPlace04() override;
  void MonitorLoggerPlace05() override;
  void MonitorLoggerPlace06() override;
  void MonitorLoggerPlace07() override;
  void MonitorLoggerPlace08() override;
  void MonitorLoggerPlace09() override;
  void MonitorLoggerPlace10() override;
  void MonitorLoggerPlace11() override;
  void MonitorLoggerPlace12() override;
  int MonitorLogNoop() override;
  int MonitorLogNoop2(const Jvt::CStringW& event, const Jvt::CStringW& a, const Jvt::CStringW& b,
                      const Jvt::CStringW& c) override;
  void LogOrvaAlerts(int32_t name, int32_t value, int32_t extra,
                     const Jvt::CStringW& text) override;
  void LogOrvaStringAlert(int32_t name, const Jvt::CStringW& value, int32_t extra,
                          const Jvt::CStringW& text) override;
  void BatchLogOrvaAlerts(const std::vector<AlertEventRecord>& alerts) override;
  // IPTMeetingAPI
  int GetCallStatus() override;
  int IsListedInActiveMeeting(const Jvt::CStringW& member) override;
  int GetActiveMeetingID(Jvt::CStringW* out) override;
  uint64_t GetActiveMeetingNumber() override;
  int GetActiveInstanceStatus() override;
  int InviteToVideoCall(const Jvt::CStringW& jid, const Jvt::CStringW& caption,
                        int callType) override;
  int InviteToVideoCall(ITQNBuddyItem* buddy, const Jvt::CStringW& caption,
                        int callType) override;
  int AcceptVideoCall(KV_webservice::CallActionItem* item, const Jvt::CStringW& templateText, int isAutoAccept) override;
  int DeclineVideoCall(KV_webservice::CallActionItem* item, const Jvt::CStringW& caption) override;
  int HangupVideoCall(KV_webservice::CallActionItem* item, const Jvt::CStringW& pattern) override;
  int CallBuddyByJID(const Jvt::CStringW& jid, int callType) override;
  int AcceptScreenShare(KV_webservice::CallActionItem* item, const Jvt::CStringW& text) override;
  int DeclineScreenShare(KV_webservice::CallActionItem* item, const Jvt::CStringW& text) override;
  int HangupScreenShare(const void* unused1, const void* unused2) override;
  int StartGroupVideoCall_ID(const std::vector<Jvt::CStringW>& jids,
                             const std::vector<Jvt::CStringW>& emails, const Jvt::CStringW& caption,
                             int64_t meetingNumber, int32_t callType) override;
  int StartGroupVideoCall(const std::vector<ITQNBuddyItem*>& buddies,
                          const std::vector<Jvt::CStringW>& emails, const Jvt::CStringW& caption,
                          int32_t callType) override;
  int JoinGroupVideoCall(KV_webservice::CallActionItem* item) override;
  int InviteBuddiesToConf(const std::vector<Jvt::CStringW>& jids,
                          const std::vector<Jvt::CStringW>& emails, const Jvt::CStringW& meetingId,
                          uint64_t meetingNumber, const Jvt::CStringW& invitationTemplate,
                          const Jvt::CStringW& password) override;
  int InviteBuddiesToConf(const std::vector<ITQNBuddyItem*>& buddies,
                          const std::vector<Jvt::CStringW>& emails, const Jvt::CStringW& meetingId,
                          uint64_t meetingNumber, const Jvt::CStringW& invitationTemplate,
                          const Jvt::CStringW& password) override;
  int StopGroupVideoCall(const Jvt::CStringW& meetingId, const Jvt::CStringW& reason) override;
  int StartSipVideoCall(const Jvt::CStringW& requestId, int32_t videoForceOption,
                        int32_t audioForceOption) override;
  int JoinSipVideoCall(const Jvt::CStringW& requestId, uint64_t meetingNumber,
                       const Jvt::CStringW& password, int32_t videoForceOption,
                       int32_t audioForceOption) override;
  int RestartPreloadingVideoProcess() override;
  void CleanUpConferences() override;
  Jvt::CStringW GetMeetingJoinURL(uint64_t meetingNumber) override;
  Jvt::CStringW GetActiveMeetingJoinURL() override;
  Jvt::CStringW BuildMeetingJoinURL(uint64_t meetingNumber) override;
  int MeetingAPIPlace28() override;
  int StartMeetingWithParams(int32_t* reason, const SpecialJoinParam& param) override;
  int StartMeetingWithArgs(int32_t* reason, const Jvt::CStringW& userName, uint64_t meetingNumber,
                           const Jvt::CStringW& password, int32_t videoOff,
                           int32_t audio) override;
  int StartMeetingWithRoomSettings(int32_t* reason, const SpecialJoinParam& param,
                                   const RoomSettingsHolder& holder) override;
  int JoinMeetingBySpecialMode(int32_t mode, uint64_t meetingNumber,
                               const Jvt::CStringW& password,
                               const Jvt::CStringW& vanityUrl) override;
  int IsJoinMeetingBySpecialModeEnabled(int32_t mode) override;
  void OnWebActionConfirmed(KV_webservice::IMeetingItem* item, int32_t accept,
                            int32_t resetCallState) override;
  int ActivateConferenceWindow(const Jvt::CStringW& meetingId,
                               const Jvt::CStringW& reason) override;
  Jvt::CStringW GetActiveMeetingIDText() override;
  int PT_StartMeeting(uint64_t meetingNumber) override;
  void PT_StartScheduleConfirm(uint64_t meetingNumber, int start) override;
  int RunWebActionURL(const Jvt::CStringW& url, int value) override;
  void LeaveDeadlockConfInstance(uint32_t processId) override;
  int PresentToRoom(const localshare_service::PresentToRoomRecord& record) override;
  int GetPresentToRoomStatus() override;
  int GetDirectSharingRoomName(Jvt::CStringW* out) override;
  int SetPresentToRoomAudioOn(int32_t on) override;
  int IsPresentToRoomAudioOn(int32_t* forced) override;
  int GetScheduleForList(const Jvt::CStringW& argument) override;
  // IPTAppMiscAPI
  int ParseAppProtocol(const Jvt::CStringW& url, std::pair<int, int>* flags,
                       int* currentIsChina) override;
  // IPTRoomSystemMeetingAPI
  int CanCallRoomSystem() override;
  void NotifyExternalConfState(int32_t inProgress) override;
  int GetRoomSystemList(int32_t type, int32_t flags, std::vector<RoomSystemCallInfo>* out) override;
  int GetRoomSystemList(int32_t flags, std::vector<RoomSystemCallInfo>* out) override;
  int StartVideoCallWithRoomSystem(const RoomSystemCallInfo& device, int32_t callType,
                                   uint64_t meetingNumber) override;
  // IKVPTAppAPIExt
  int HUVANE_SendVCode(intptr_t a, intptr_t b, intptr_t c, intptr_t d) override;
  int HUVANE_RegUser(intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e, intptr_t f,
                     intptr_t g) override;
  int HUVANE_ForgotPassword(intptr_t a, intptr_t b) override;
  int HUVANE_GetValidationCode(intptr_t a) override;
  void InitUserService(IRidiDeveServiceSink* sink) override;
  IRidiDeveService* GetUserService() override;
  int ExtPlace06() override;
  int ExtPlace07() override;
  int ExtPlace08() override;
  int LoginWithFenlowe() override;
  int ExtPlace10() override;
  int ExtPlace11() override;
  Jvt::CStringW ExtPlace12() override;
  int ExtPlace13() override;
  int ExtPlace14() override;
  void ExtPlace15() override;
  void ExtPlace16() override;
  int ExtPlace17() override;
  int ExtPlace18() override;
  int GetFenloweAccountInfo(Jvt::CStringW* userId, Jvt::CStringW* info) override;
  int GetFenloweDefault() override;
  int ExtPlace21() override;
  void ExtPlace22() override;
  int ExtPlace23() override;
  int ExtPlace24() override;
  int ExtPlace25() override;
  int ExtPlace26() override;
  void ExtPlace27() override;
  int ExtPlace28() override;
  int ExtPlace29() override;
  int ExtPlace30() override;
  int ExtPlace31() override;
  void ExtPlace32() override;
  int ExtPlace33() override;
  int ExtPlace34() override;
  void ExtPlace35() override;
  int LoginOrvaWithLocalToken(const LocalTokenRecord& record) override;
  int ExtPlace37() override;
  int ExtPlace38() override;
  Jvt::CStringW GetRoomDeviceId() override;
  void ExtPlace40() override;
  int RequestProfileAccess(int32_t type) override;
  void StartPartnerMeeting(const PartnerMeetingRecord& record) override;
  int SendKeyValueToConf(const Jvt::CStringW& key, const Jvt::CStringW& value) override;
  int HandleUrlActionSimple(const Jvt::CStringW& url) override;
  IMeetingInfoStorage* GetMeetingInfoStorage() override;
  int IsWebDomainUnset() override;
  int JoinPartnerMeeting(int32_t* result, const PartnerJoinRecord& record) override;
  void GetLastPartnerLoginError(PartnerLoginError* out) override;
  IFeatureController* GetFeatureController() override;
  void ForceRunCheckReJoinParam() override;
  // IOnPremVersionHelper
  int IsOnPremVersion() override;
  int OnPremPlace01() override;
  int OnPremPlace02() override;
  void OnPremPlace03() override;
  // ITQNConfInstanceMgrSink
  int SignalConfEvents(int32_t* out) override;
  int OnStartRequestEnded(int32_t success) override;
  int SignalConfEvent5() override;
  int OnJoinRequestEnded(int32_t success) override;
  int NotifyCallStatusChange(int32_t state) override;
  int OnConfParticipantsChanged(const Jvt::CStringW& meetingId, int32_t command, const Jvt::CStringW& userId, const Jvt::CStringW& deviceId) override;
  int HandleIPCMessage_ListBuddy(const Jvt::CStringW& meetingId, uint64_t meetingNumber, uintptr_t parentWindow, int32_t tabOrder) override;
  int IPCMessage_OpenInviteRoomSystemCalloutTab(const Jvt::CStringW& meetingId, uint64_t meetingNumber, uintptr_t parentWindow, const RoomSystemCallInfo& device) override;
  int HandleIPCMessage_CallCommand(const Jvt::CStringW& meetingId, int32_t command) override;
  int OnConfEndSetting(int32_t value) override;
  int OnConfStartSetting(int32_t value) override;
  int OnAddClientLog(int32_t action, const Jvt::CStringW& p1, const Jvt::CStringW& p2, const Jvt::CStringW& p3) override;
  int IPCMessage_ConfirmConfLeave(const Jvt::CStringW& reason, int32_t leave, int32_t errorCode, uint64_t meetingNumber) override;
  int OnUpdateKeyValueInfo(const Jvt::CStringW& key, const Jvt::CStringW& value) override;
  int IPCMessage_NotifyStartLogin(int32_t reason, const Jvt::CStringW& meetingId, const Jvt::CStringW& password, const Jvt::CStringW& panelistKey, const Jvt::CStringW& webinarToken, int64_t meetingNumber) override;
  int OnPromptProxyAuth(int32_t proxyType, const Jvt::CStringW& server, int32_t port, const Jvt::CStringW& description) override;
  int OnStartRecording(uint64_t meetingNumber, const Jvt::CStringW& topic, const Jvt::CStringW& path) override;
  int OnSaveChat(uint64_t meetingNumber, const Jvt::CStringW& topic, const Jvt::CStringW& path) override;
  int IPCMessage_UpgradeAccount(const Jvt::CStringW& parameter) override;
  int OnOpenUrlWithAuth(const Jvt::CStringW& url) override;
  int OnJoinFailForForceUpdate(uint64_t meetingNumber, const Jvt::CStringW& password, int32_t value) override;
  int IPCMessage_UploadPicture(const Jvt::CStringW& path) override;
  int IPCMessage_UpdateProfileName(const Jvt::CStringW& firstName, const Jvt::CStringW& lastName) override;
  int IPCMessage_LCPUpdated() override;
  int OnMeetingProcessEvent(intptr_t a, intptr_t b, intptr_t c) override;
  int VTLS_NotifyCertItemVerifyFailed(const Jvt::TLSCertItem* item) override;
  int IPCMessage_OpenLoginPanelForGuest(const Jvt::CStringW& ssoVanityUrl) override;
  int HandleIPCMessage_RealNameAuthInfo(int32_t isLogin, const Jvt::CStringW& signUpUrl,
                                        const Jvt::CStringW& bindPhoneUrl) override;
  int OnMeetingProcessRecord(const MeetingProcessRecord& record) override;
  int OnConfSinkNoop(const Jvt::CStringW& text) override;
  void OnStartMeetingFailed(const Jvt::CStringW& meetingNumber, int32_t error, uint32_t systemError) override;
  void OnJoinMeetingFailed(const Jvt::CStringW& meetingId, int32_t error, uint32_t systemError) override;
  void OnConfRecoveryStart(const Jvt::CStringW& meetingId, int32_t kind) override;
  int ConfSinkPlace33() override;
  void OnConfRelaunchFailed(const Jvt::CStringW& meetingId, int32_t kind, int32_t launchError) override;
  int ForwardToWebService35(const Jvt::CStringW& a, const Jvt::CStringW& b) override;
  KV_webservice::IMeetingItem* CreateMeetingItem() override;
  int ReleaseMeetingItem(KV_webservice::IMeetingItem* item) override;
  KV_webservice::IMeetingItem* ReadMeetingItemFromFile(const Jvt::CStringW& path) override;
  int GetMeetingItemValue() override;
  int SetMeetingItemValue(int32_t value) override;
  int InviteByEmailForConf(const Jvt::CStringW& meetingId, const Jvt::CStringW& addresses, int32_t* error) override;
  int ForwardToNotificationMgr(const InviteBuddyInfo& invitation, int32_t* errorCode) override;
  int GetP2PStatus(int32_t* state, Jvt::CStringW* text1, Jvt::CStringW* text2, Jvt::CStringW* text3, int16_t* value) override;
  int GetSystemInfoText(Jvt::CStringW* out) override;
  int GetActiveAccountInfo(Jvt::CStringW* userId, Jvt::CStringW* name, Jvt::CStringW* snsId, int32_t* loginType) override;
  int OnFirstTimeCreateOrJoin(const Jvt::CStringW& meetingId, uint64_t meetingNumber, int32_t isStart) override;
  int OnConfEnd(const Jvt::CStringW& meetingId, uint64_t meetingNumber, const Jvt::CStringW& url) override;
  Jvt::CStringW GetNotificationHelperText() override;
  void ConfSinkPlace50() override;
  int IsForceUpdateRequiredByWeb() override;
  int OnConfInstanceDeadlocked(int32_t code, int32_t processId) override {
    return ReportConfAction(code, processId);
  }
  // A meeting action for the user interface (4: the preloaded process refused a meeting).
  virtual int ReportConfAction(int32_t action, int32_t value);
  int LaunchInstallerForJoin(const std::vector<Jvt::CStringW>& jids, const Jvt::CStringW& email, const Jvt::CStringW& caption, int32_t a, int32_t b) override;
  int AddForceUpdateJoinAction(int32_t actionCode, const Jvt::CStringW& text, int32_t value) override;
  int GetWebServiceWideText(Jvt::CStringW* out) override;
  Jvt::CStringW GetNotificationStatusText() override;
  int IsWebServiceLoginForConf() override;
  int IsJobModeProcess() override;
  int FillRequestUserId(KV_webservice::PresenceRequestRecord* request) override;
  int IsAppBlocking() override;
  int IsPreloadBlocked() override;
  int ForwardToMessagerUtil32(Jvt::CStringW* sid) override;
  int PushDeviceLocaleToMeetings() override;
  int CanJoinMultiMeeting() override;
  int ForwardAccountOperation(Jvt::CStringW* email) override;
  Jvt::CStringA GetWebServiceText() override;
  int OnStartSipVideoCallResult(const Jvt::CStringW& requestId, int32_t success,
                                uint64_t meetingNumber, const Jvt::CStringW& password) override;
  int OnJoinSipVideoCallResult(const Jvt::CStringW& requestId, int32_t success) override;
  int IsRoomDeviceCallPending() override;
  int OnMeetingShareStatusChanged(int32_t status) override;
  void ConfSinkPlace73() override;
  KV_webservice::ILaunchConfParam* CreateLaunchConfParam() override;
  void ReleaseLaunchConfParam(KV_webservice::ILaunchConfParam* param) override;
  int RequestPreScheduledMeetings(Jvt::CStringW* requestId, int32_t count) override;
  void GetEndPoints(EndPointsRecord* out) override;
  Jvt::CStringA GetClusterText() override;
  int IsCnFromUI() override;
  int GetLoginEmail(Jvt::CStringW* email) override;
  void OnConfInstanceGone() override;
  pt_media::IMediaAPIResponseHandler* GetMediaAPIWorker() override;
  void OnFBUserJoined(uint64_t meetingNumber, const Jvt::CStringW& userFBID,
                      const Jvt::CStringW& deviceId) override;
  void OnConfStatusReport(const ConfStatusRecord& status) override;
  void OnDataProtectorPasswordSent() override;
  Jvt::CStringW GetDataProtectorPassword() override;
  // IQPAutoUpdageCallback
  void NotifyUpdateEvent(int32_t code, const Jvt::CStringW& clientVersion,
                         const Jvt::CStringW& detail) override;
  void NewVersionReady(const Jvt::CStringW& version, int32_t force, const Jvt::CStringW& refUrl,
                       const Jvt::CStringW& note) override;
  void NewVersionFound() override;
  void NoNewVersionFound() override;
  void AutoUpdateCheckFailed(int32_t force) override;
  void NotifyDownloadProgress(double total, double downloaded, int32_t* changed) override;
  int IsBusyForUpdate() override;
  int IsSignedInForUpdate() override;
  void NotifyDownloadPause(int32_t paused) override;
  // IQPPTAppIPCSink
  void IPCActionReceived(int32_t action, const Jvt::CStringW& params) override;
  // IOrvaPingListSink
  int RequestPingList(Jvt::CStringW* requestId) override;
  // IQPP2PLogger
  void LogP2PEvent(int32_t type, const Jvt::CStringW& first, const Jvt::CStringW& second) override;
  // IOrvaNotificationSink
  int OnInvitationReceived(KV_webservice::IInvitationItem* invitation,
                           const Jvt::CStringW& senderId, const Jvt::CStringW& senderDevice,
                           const Jvt::CStringW& senderName, const GroupRecord* group) override;
  int OnInvitationEvent(KV_webservice::IInvitationItem* invitation, const Jvt::CStringW& senderId,
                        const Jvt::CStringW& senderDevice) override;
  int OnInvitationEvent_2(KV_webservice::IInvitationItem* invitation,
                          const Jvt::CStringW& senderId,
                          const Jvt::CStringW& senderDevice) override;
  void OnMessageReceived(const Jvt::CStringW& sourceId, const Jvt::CStringW& body, int32_t type,
                         const Jvt::CStringW& senderName) override;
  void ForwardNotificationToUI(intptr_t a, intptr_t b, intptr_t c, intptr_t d) override;
  // IOrvaNotificationHelper
  int IsLoginType97() override;
  int GetActiveAccountKey(Jvt::CStringW* out) override;
  int ForwardAccountQuery(Jvt::CStringW* name) override;
  Jvt::CStringW GetNOSDeviceID(int32_t flag) override;
  int ForwardABContactsQuery(Jvt::CStringW* phoneJid) override;
  int GetCredentialForNOS(Jvt::CStringW* out) override;
  int GetSecureGateway(Jvt::CStringW* host, int32_t* port) override;
  int ForwardToNotificationMgrPlace8() override;
  int GetActiveMeetingNumberAndID(uint64_t* number, Jvt::CStringW* id) override;
  Jvt::CStringW GetAccountText() override;
  int SendTextToBuddy(const Jvt::CStringW& jid, const Jvt::CStringW& text) override;
  Jvt::CStringW GetBuddyMessengerText(const Jvt::CStringW& jid) override;
  int SendCallAction(const tqn_xmpp::CallInviteInfo& action, const Jvt::CStringW& sessionId,
                     Jvt::CStringW* messageId) override;
  int IsMessengerConnected() override;
  int ForwardToMessengerIfReady(const Jvt::CStringW& text, int32_t value) override;
  int LookupBuddy(const Jvt::CStringW& jid, BuddyLookupRecord* out) override;
  // IOrvaForceUpdateHandler
  int HandleIPCAction(int32_t action, const Jvt::CStringW& params) override;
  int HandleUrlAction(const Jvt::CStringW& url) override;
  int HandleCommandLine(const Jvt::CStringW& commandLine) override;
  int HandlePTJoinMeeting(uint64_t meetingNumber, const Jvt::CStringW& password) override;
  void HandleStartGroupVideoCall(const std::vector<Jvt::CStringW>& jids, int32_t unused,
                                 const Jvt::CStringW& caption, int64_t meetingNumber) override;
  void NotifyUIForceUpdateTriggered(int32_t actionId) override;
  void NavDownloadPage() override;
  int HandleAppUpdate(const AppUpdateRequest& request) override;
  // IOrvaMessagerUtil
  int MM_IsDayOldSince() override;
  void MM_GetAccountText(Jvt::CStringW* out, int32_t which) override;
  void MM_GetABContactsText(Jvt::CStringW* out) override;
  void MM_GetABBuddyText(Jvt::CStringW* out, int32_t which) override;
  void MM_GetFirstName(Jvt::CStringW* out) override;
  void MM_GetLastName(Jvt::CStringW* out) override;
  void MM_GetAccountName(Jvt::CStringW* out) override;
  void MM_GetSmallPictureUrl(Jvt::CStringW* out) override;
  void MM_GetVCardPath(Jvt::CStringW* out) override;
  void MM_GetEmail(Jvt::CStringW* out) override;
  int MM_GetWebServiceValue() override;
  Jvt::IOrvaCryptoUtil* MM_GetWebServiceUtility() override;
  int CheckProxy(const Jvt::CStringA& address, int value) override;
  int NotifyPresenceToOutsideClient(const Jvt::CStringW& text) override;
  bool MM_GetFileIntegrationSetting(int32_t kind, KV_webservice::FileIntegrationSetting* out) override;
  bool MM_SendIMMetrics(KV_webservice::IMetricsData* data, Jvt::CStringW* requestId) override;
  int MSG_RequestToSignCert(const Jvt::CStringW& requestPem, const Jvt::CStringW& requestId) override;
  // The account's web options as the last sign-in brought them (none after a sign-out).
  int MM_IsOptionsLoaded() override;
  uint64_t MM_GetWebPolicyWord() override;
  // Hands a presence text to the connector for an outside chat client (kept for it here).
  void NotifyOutsideChatClient(const Jvt::CStringW& text);
  const std::vector<Jvt::CStringW>& OutsideChatClientTexts() const { return m_outsideChatTexts; }
  KV_webservice::IKVWebServiceRequestRunner* MM_GetRequestEmitter() override;
  ns_orva_messager::IMessengerFileWebService* MM_GetFileWebService() override;
  int MM_RefreshChatToken() override;
  int MM_DownloadAvatar(const Jvt::CStringW& url, const Jvt::CStringW& localPath, int32_t useCache,
                        Jvt::CStringW* requestId) override;
  int MM_StartOrvaMeeting(int32_t isGroup, const Jvt::CStringW& sessionId,
                          const Jvt::CStringW& name, const Jvt::CStringW& picture,
                          const Jvt::CStringW& phoneNumber, int64_t meetingNumber,
                          int32_t confType) override;
  Jvt::CStringW MM_GetXmppServer(int32_t kind) override;
  int64_t MM_GetClientFeatures() override;
  int UtilPlace18() override;
  int MM_ForwardToNetworkPlace2(const Jvt::CStringA& kind, std::vector<KV_webservice::NetworkEntry>* out) override;
  int MM_ForwardToNetworkPlace4(const int32_t* value, int32_t a, int32_t b, int32_t c, int32_t d) override;
  int MM_CallWebService(const Jvt::CStringW& firstKey, const Jvt::CStringW& secondKey,
                        Jvt::CStringW* requestId) override;
  ITQNPTUserProfile* MM_GetAccountObject() override;
  void* UtilPlace25() override;
  void* UtilPlace26() override;
  int MM_GetAccountOptionBit60() override;
  int MM_GetOption2Bit9() override;
  int MM_GetOption2Bit14() override;
  int MM_GetOption2Bit52() override;
  int MM_GetClientOptionWord() override;
  void MM_GetUserSID(Jvt::CStringW* out) override;
  void MM_GetRoomDeviceId(Jvt::CStringW* out) override;
  void MM_GetAccountId(Jvt::CStringW* out) override;
  void MM_GetUserId(Jvt::CStringW* out) override;
  int MM_IsSignInTaken() override;
  int MM_GetOption2() override;
  int MM_GetAccountOptionBit61() override;
  int MM_KeepAccountRecord() override;
  void MM_ForwardToSignInPlace27() override;
  int MM_GetDataHelperValue() override;
  void MM_ForwardToNetworkPlace8() override;
  int MM_ForwardToSignInPlace34(int32_t a, int32_t b) override;
  int MM_ForwardToWebServicePlace74(int32_t a, int32_t b) override;
  void MM_FillContactsPresence(ns_orva_messager::ContactsPresenceRecord* record) override;
  ns_im_notification::NotificationSettingMgrImpl* MM_GetNotificationSettingMgr() override;
  ns_unsupport_message::UnsupportMessageMgrImpl* MM_GetUnsupportMessageMgr() override;
  void MGS_PbxActionReceived(int32_t type, int32_t unreadCount) override;
  ns_orva_messager::ISearchMgr* MM_GetSearchMgr() override;
  int MM_LookupMessengerItem() override;
  void MM_NotifyCertVerifyFailed(const ns_orva_messager::MessengerCertRecord& record) override;
  void NotifyEvent(const WStringPair& event) override;
  void OnPendingValueResult(const Jvt::CStringW& id, int32_t result) override;
  int MM_OpenURL(const Jvt::CStringW& url) override;
  int NotifyClusterSwitched(const Jvt::CStringA& cluster) override;
  int MM_IsInPBXCall() override;
  void MM_OnOtherSameTypeDeviceLogin() override;
  // IOrvaAppInstance
  int GetABContactsTexts(Jvt::CStringW* first, Jvt::CStringW* second) override;
  bool GetWebServiceURL(int32_t secure, Jvt::CStringW* out) override;
  bool GetAsyncServerURL(Jvt::CStringW* out) override;
  bool GetFileServerURL(Jvt::CStringW* out) override;
  int GetTLSVerifySettings(TLSVerifySettings* out) override;
  int NotifyLocalAddressChanged(const Jvt::CStringW& from, const Jvt::CStringW& to) override;
  int GetDeviceIdentifier(Jvt::CStringW* out) override;
  int AppApi98Number() override;
  int IsChinaCloud() override;
  int GetDeviceLocale() override;
  // IOrvaProductHelper
  void ProductHelperPlace00() override;
  int GetCurrentVendor() override;
  int SetCurrentVendor(int cloud) override;
  int ProductInitWebDomain() override;
  void ProductHelperPlace04() override;
  // IOrvaFenloweLoginSink
  void FenloweLoginPlace00(int32_t value) override;
  void FenloweLoginPlace01(int32_t ignored, const FenloweLoginRecord* record) override;
  void FenloweLoginPlace02() override;
  void FenloweLoginPlace03(const std::vector<FenloweHistoryEntry>& history) override;
  void FenloweLoginPlace04(int32_t value) override;
  void FenloweLoginPlace05(int32_t value) override;
  // IOrvaGoogleAPISink
  void Sink_GA_GetAccessToken(const Jvt::CStringW& requestId, int result,
                              const Jvt::CStringW& accessToken, const Jvt::CStringW& refreshToken,
                              int expiresIn, const Jvt::CStringW& tokenType,
                              int64_t createTime) override;
  void Sink_GA_RefreshAccessToken(const Jvt::CStringW& requestId, int result,
                                  const Jvt::CStringW& accessToken, const Jvt::CStringW& tokenType,
                                  int expiresIn, int64_t createTime) override;
  void Sink_GA_RefreshAccessTokenEx(const Jvt::CStringW& requestId, int result,
                                    const Jvt::CStringW& accessToken,
                                    const Jvt::CStringW& refreshToken,
                                    const Jvt::CStringW& refreshUrl, int expiresIn,
                                    int64_t createTime) override;
  void Sink_GA_GetUserProfile(const Jvt::CStringW& requestId, int result,
                              const GoogleUserProfile& profile) override;
  // 4-10: KVPTAppGoogleCalendar.cc.
  void Sink_GA_ListCalendarEvents(int32_t result, const std::vector<KV_webservice::GoogleCalendarEventData>& events) override;
  void Sink_GA_GetCalendarList(int32_t result, const Jvt::CStringW& nextPageToken, const std::vector<KV_webservice::GoogleCalendarListEntry>& page) override;
  void Sink_GC_Events_Insert(int32_t result, const KV_webservice::GoogleCalendarEventData* event) override;
  void Sink_GC_Events_Update(int32_t result, const KV_webservice::GoogleCalendarEventData* event) override;
  void Sink_GC_Events_Patch(int32_t result, const KV_webservice::GoogleCalendarEventData* event) override;
  void Sink_GC_Events_Delete(int32_t result) override;
  void Sink_GC_Events_Batch(int32_t result) override;
  // IOrvaActionLaunchSink
  int SinkJvtLaunchChat(int failed, const Json::Value& answer) override;
  int SinkJvtLaunchShare(int failed, const Json::Value& answer) override;
  // IInvitationEventHandler
  void OnInvitationEventHandled(int32_t event, const InvitationEventInfo* record) override;
  // IXmppMicroServiceSink
  int ForwardSearchHistoryMessage(const Jvt::CStringW& requestId, int32_t result, const void* answer) override;
  int GetXmsQueryText(Jvt::CStringW* out) override;
  int MicroService_GetXmppSecret(Jvt::CStringA* out) override;
  int RefreshXmsText(Jvt::CStringW* out) override;
  int MicroService_NeedToRenewXMSSecret(int32_t argument) override;
  // IOrvaLocalShareServiceHelper
  pt_media::ZAVMediaAPI* GetMediaAPI() override;
  void LSS_GetUserText(Jvt::CStringW* out) override;
  int LSS_JoinMeetingWithParingCode(const localshare_service::PairingCodeInfo& code,
                                    int32_t* encrypted, int32_t* failReason) override;
  int LSS_JoinMeetingWithMeetingNumber(uint64_t meetingNumber, int32_t* encrypted,
                                       int32_t* failReason) override;
  int LSS_VerifyMeetingNumber(uint64_t meetingNumber, Jvt::CStringW* requestId) override;
  int LSS_HandleUrlAction(const KV_webservice::PTJoinParam& record) override;
  void LSS_ChangeMeetingState(int32_t state) override;
  void LSS_NotifyUI(int32_t value) override;
  void LSS_StopShareMeeting() override;
  IPTMonitorLogger* LSS_GetMonitorLogger() override;
  int LSS_NotifyQR2RefreshSharingCode(const Jvt::CStringW& code,
                                      Jvt::CStringW* requestId) override;
  // IMediaAPIWorker
  int ForwardMediaAPIRequest(pt_media::MediaAPIRequest* request) override;
  // IWebReqRunnerProvider
  KV_webservice::IKVWebServiceRequestRunner* GetRequestRunner() override;
  int RunWebRequest(const Jvt::CStringW& pairingCode, Jvt::CStringW* requestId) override;
  // IDetectRoomObserver
  int OnDetectRoomEvent(intptr_t a, intptr_t b, intptr_t c) override;
  // IQpnsHelper
  Jvt::CStringW QpnsText0() override;
  Jvt::CStringW QpnsText1() override;
  Jvt::CStringW QpnsEmptyText() override;
  Jvt::CStringW QpnsNotifyURL() override;
  Jvt::CStringW QpnsAccountOp41() override;

  // Operations other parts of the module reach through the module-wide accessors.
  // The meeting helper (the meeting manager).
  CQMPTMeetingMgr* GetMeetingHelper() { return m_meetingMgr; }
  // The sign-in pages' event hook: keeps the reports of the embedded-browser sign-in at one
  // place; it reads only the current login type.
  void OnSignInPageEvent(int source, const Jvt::CStringW& name, int code);
  // Adds the crash-report property "Last_Nav_URL": the address without its query and fragment
  // (they may carry the web token), cut to 127 characters when it is 128 or longer (then 0).
  int SetLastNavURLProperty(const Jvt::CStringW& address);
  // Empties the cached room device id and the stored "orvarooms.device.id".
  void ClearRoomDeviceId();

  // The sign-in state (m_loginState) and its moves, shared by every sign-in.
  void SetLoginStateRequested();  // 4 unless signed in (5, 6, 7)
  void SetLoginStateFailed();     // 9 unless signed in
  void SetLoginStateWebLoginOK();  // 6 -> 7; 5 and 7 stay; else 5
  // The web part of the sign-in ends (a failed result): 7 -> 6, 6 stays, else 9; 0 when the
  // state was 5, 6 or 7, else the old state minus 7.
  virtual int DropWebLoginState();
  void SetPTLoginType(int loginType);
  bool IsGoogleLogin();
  bool IsOrvaLogin();
  bool IsSSOLogin();
  virtual void ScheduleRelogin(int keep);
  virtual void NotifyAutoLoginFailed();
  void ExpireLocalLogin();
  virtual void RemoveSavedAccountsOfCurrentType();
  // The room-presence value of a login type as the web-service module takes it.
  int RoomPresenceOf(int loginType);
  // Whether the data helper refuses a Facebook ("0") or Google ("2") sign-in: 0 when it may go
  // on, else 6001 (restricted sign-in domains: these identities carry no e-mail to test), 6003
  // or 6002 (that sign-in disabled by policy or feature control). The refusal is logged under
  // the operation's name.
  int SocialSignInRefusal(const wchar_t* loginType, const char* op);
  // Applies policies 14 and 15 (automatic start, silently).
  void __HandleAutoStartOptions();
  // Policy 0 (automatic update) into the two update-policy fields.
  void ApplyAutoUpdatePolicy(bool enabled);
  // Policy 3: SSO as the default sign-in while nobody is signed in.
  void ApplyDefaultLoginWithSSO(bool value);

  // ---- after sign-in (the web-service sink calls these in this order) ----
  // Takes over a successful sign-in result: account state, password to token, security mode,
  // avatar, crash-report properties.
  virtual void CopyCurrentUserInfo(const KV_webservice::SignInResult& result);
  // Makes the module a signed-in client (null: only tells the meetings).
  virtual void NotifyWebLoginOK(const KV_webservice::ISignedInAccount* account);
  virtual void UpdateMeetingMgrAfterLogin();
  void NotifyEndPointUpdated(const EndPointsRecord& record);
  // Replaces the data helper (keeping its restricted domains); reason 1 also signs the
  // account manager's account out, 0 resets the room presence.
  void ResetDataHelper(int reason);
  void NotifyConfAccountInfoUpdated(int reason);
  // Boolean policy 67: whether a call to a room device carries a caller name.
  int QueryCallerNamePolicy();
  bool HasLiveConfInstance();
  // The name a call to a room device shows: empty without policy 67, else the first non-empty
  // of the account name, the running meeting's entered name and the name saved for joins.
  void GetCallerNameForRoomDevice(Jvt::CStringW* out);
  // A new meeting item for a start: the option (6 for 0), the user name, the second option.
  KV_webservice::IMeetingItem* NewStartMeetingItem(const SpecialJoinParam& param);
  // Launches the meeting process with the item (may be null) and releases the item.
  int LaunchStartItem(KV_webservice::IMeetingItem* item, const VideoCallJoinParam& join,
                      int32_t* reason);
  void SetMyAvatarPath(const Jvt::CStringW& path);
  void SetMyScreenName(const Jvt::CStringW& name);
  // The social chat server refused the account: a Facebook account's saved record no longer
  // carries its profile flag, and the data helper is rebuilt (reason 2).
  void OnIMSignedOffByServer();
  // After a social sign-in (login type 0 or 2): the social chat client signs on.
  void SignSocialChatOn();
  // The social chat's connection state, moved by its manager (5, 6, 7, 9; 0 before any).
  int GetIMState() const { return m_IMState; }
  void SetIMState(int state) { m_IMState = state; }
  // The web-service module's current meeting access key and its expiry (empty without it).
  Jvt::CStringA GetQAK(int64_t* expiresAt);
  // Starts a meeting process for the launch type (elevated through the capture service when
  // elevate is set): 1 with the process in *info.
  int32_t LaunchConferenceApp(int32_t launchType, int32_t elevate, ConfProcessInfo* info);
  // The messenger's part of the sign-in and sign-out (virtual: tests record them).
  virtual void HandMessengerLoginInfo(const ns_orva_messager::MessengerLoginInfo& info);
  // The messenger's option record and end-to-end settings, copied from the sign-in answer.
  void CopyMessengerSettings(const KV_webservice::MessengerSignInSettings& settings);
  // The messenger's sync hub lets go of the call history's service before its manager goes.
  void UnregisterCallHistorySync();
  virtual void SignMessengerOn(int manual);
  virtual void SignMessengerOut();
  // The per-user managers attach to the messenger and the account (the messenger side fills
  // this; until then the group-member sync only starts).
  virtual void AttachCompanionsAfterLogin(const KV_webservice::ISignedInAccount* account);

  // 1 when the messenger should report do-not-disturb: inside the window or snoozed, unless
  // turned off for now.
  int IsInDNDForPresence();

  // ---- the messenger's companions after sign-in (each step is skipped without its companion;
  // NotifyWebLoginOK runs them in this order, the message template at start-up) ----
  // The file-content manager's mode: 2 when the feature record's flag, its first option value
  // and bit 7 of its second option word all say so, else 1.
  virtual void ConfigureFileContentMgr(const KV_webservice::LoginFeatureHolder& record);
  virtual void ConfigurePrivateStickerMgr();
  virtual void ConfigureMessengerSyncService();
  virtual void ConfigureNotificationSettings();
  virtual void ConfigureLinkCrawler();
  virtual void ConfigureUnsupportMessageMgr();
  void ReleaseUnsupportMessageMgr();
  virtual void ConfigureSyncGroupMember();
  virtual void ConfigureSearchMgr();
  virtual void ConfigureMessageTemplate();
  static int FileContentModeOf(const KV_webservice::LoginFeatureHolder& record);

  // ---- the web-service result sink's steps (KVPTAppWebServiceSteps.cc) ----
  // Resets the meeting web-image cache and the video-background data and creates the
  // background folders when the account enables backgrounds (after a sign-in).
  virtual void PrepareMeetingImageCaches();
  // The release-note answer's fourth text goes to the user interface as it came.
  void HandleReleaseNoteText(const Jvt::CStringW& text);
  // The instant-meeting and pre-schedule answers have no handling in this client.
  void OnStartInstantMeetingResult(const Jvt::CStringW& requestId, int32_t result);
  void OnPreScheduleMeetingResult(const Jvt::CStringW& requestId, int32_t result);
  // The web request whose result the user interface waits for (SinkPendingRequestResult).
  Jvt::CStringW m_pendingWebRequestId;
  // Four values the service sets (SinkSetFourValues), in order.
  int32_t m_webFourValues[4] = {};

  // ---- web-service forwarders ----
  // An empty room-presence value for the current login type (no sign-in).
  virtual void ClearRoomPresenceValue();
  // The completion of the device-information update: the user interface hears of it, then the
  // request is released.
  void OnQRUpdateDeviceInfoRequestDone(KV_webservice::UpdateDeviceInfoRequest* request);
  // The Google calendar requests with the room's access token (0 without the module, its
  // Google API object or the account manager).
  int32_t GA_ListCalendarEvents(const Jvt::CStringW& calendarId);
  int32_t GA_ListCalendars(const Jvt::CStringW& pageToken);
  int32_t GC_InsertEvent(const Jvt::CStringW& calendarId,
                         const KV_webservice::GoogleCalendarEventData& event,
                         const std::vector<Jvt::CStringW>& attendees);
  int32_t GC_UpdateEvent(const Jvt::CStringW& calendarId,
                         const KV_webservice::GoogleCalendarEventData& event);
  int32_t GC_PatchEvent(const Jvt::CStringW& calendarId, const Jvt::CStringW& eventId,
                        const Jvt::CStringW& name, const Jvt::CStringW& value);
  int32_t GC_PatchEvents(const Jvt::CStringW& calendarId,
                         const std::vector<KV_webservice::GoogleCalendarEventData>& events);
  int32_t GC_DeleteEvent(const Jvt::CStringW& calendarId, const Jvt::CStringW& eventId);
  KV_webservice::IKVGoogleAPI* GoogleAPI();

  // ---- web-service results and small hooks ----
  virtual void OnSendReport(const Jvt::CStringW& requestId, int32_t result);
  virtual void OnQuerySSOVanityURL(const Jvt::CStringW& requestId, int32_t result,
                                   const Jvt::CStringW& url);
  virtual void OnQueryIPLocation(const Jvt::CStringW& requestId, int32_t result,
                                 const Jvt::CStringW& ip, const Jvt::CStringW& location);
  virtual void OnProxyDetectCompleteAfterNetworkChanged(int32_t state);
  virtual void OnQpnsNotifyURLRefreshedByXmppRefreshToken(const Jvt::CStringW& url, int32_t result);
  // A profile field the web service updated: type 1 the default toll country, 2 the user's
  // record, 3 the user token (a secret: logged by length only).
  virtual void HandleProfileFieldUpdated(const Jvt::CStringW& text, const void* request,
                                         int32_t result, int32_t type);
  virtual void OnNetworkSwitched(int32_t state, const Jvt::CStringW& address);
  void OnFileTransferEvent(const Jvt::CStringW& text, int64_t a, int64_t b);
  // The notification server's answer to a registration: the notification manager keeps the
  // pending request and counts the failures.
  void OnNotificationRegisterResult(const Jvt::CStringW& requestId, int32_t result,
                                    const Jvt::CStringW& data);
  void OnSearchFileContent(const Jvt::CStringW& requestId, int32_t result, const void* answer);
  void OnSearchMessageContent(const Jvt::CStringW& requestId, int32_t result, const void* answer);
  // The saved meeting numbers' key: "com.orva.client.saved.meetingid" and "." with the user
  // suffix when there is one.
  Jvt::CStringW SavedMeetingIdKey(bool withSuffix);
  // The room logo into the documents folder ("roomlogo_" and a GUID); tests replace it.
  virtual void DownloadRoomLogo(const Jvt::CStringW& url);
  // One entry of the account's meeting backgrounds.
  struct VideoBackgroundEntry {
    int32_t flag = 0;
    Jvt::CStringW url;
    Jvt::CStringW name;
    Jvt::CStringW thumbnailUrl;
    Jvt::CStringW secondUrl;
  };
  // The account's backgrounds: each text of its list is the fields above joined by tabs.
  virtual std::vector<VideoBackgroundEntry> VideoBackgroundEntries();
  // The account's virtual-background option.
  virtual int HasVirtualBackgroundOption();
  void DownloadVideoBackgroundImages();
  int OnVideoBackgroundImageDownloaded(const Jvt::CStringW& requestId, const Jvt::CStringW& path,
                                       int32_t result);
  // The running background-image downloads, one record each.
  ImageDownloadList m_backgroundDownloads;
  WStringPair m_ipLocation;
  Jvt::CStringW m_pushNotificationURL;
  Jvt::CStringA m_xmsSecret;
  Jvt::CStringW m_marketplaceURL;
  Jvt::CStringW m_refreshTokenReqId;
  // The record the SDK authentication's answer is written to.
  Jvt::CStringW m_sdkAuthAnswer;
  // Blocks whose addresses the conference-instance manager asks for (sink places 62, 63).

  // ---- sign-out and web pages ----
  void NavLogoutURL();
  void GetProfileURL(Jvt::CStringW* out);
  void GetAccountUserURL(Jvt::CStringW* out);
  void GetAccountURL(Jvt::CStringW* out);
  void GetBillingURL(Jvt::CStringW* out);
  // A mail link with the subject and body (UTF-8, URL-encoded, blanks as "%20").
  static Jvt::CStringW MailLink(const Jvt::CStringW& subject, const Jvt::CStringW& body);

  // Steps of the idle tick whose work comes with later changes (interim: nothing).
  virtual void CheckIfNeedGetProfileAmendment(const Jvt::Time& now);
  virtual void RefreshGoogleAccessToken(int throughService, int flag);
  virtual void RefreshEWSAccessToken();

  // The automatic sign-in from the saved account (IKVPTAppAPI 81, the idle tick).
  void LoginWeb();
  // Asks the web-service module for a Google access token with the refresh token; true when
  // the request went out.
  bool GoogleAuth_GetAccessTokenEx(const Jvt::CStringW& refreshToken);
  void LoginWebWithGoogleOAuth(const Jvt::CStringW& accessToken, const Jvt::CStringW& email,
                               const Jvt::CStringW& presence, int acceptedTerms);
  // The failure and retry paths of the Google results.
  void GoogleResultFailed(bool removeAccounts);
  void GoogleResultRetry();

  // Test views.
  // Meeting requests: the call type's meeting option, the tails of a failed start or join.
  static uint64_t CallTypeToMeetingOption(int callType);
  int StartFailedResult(int32_t failReason) const;
  static int JoinFailedResult(int32_t failReason) { return failReason == 4 ? 14 : 2; }
  // Joins with a meeting item of the web-service module; 1 on success.
  virtual int JoinWithMeetingItem(KV_webservice::IMeetingItem* item, CKVPTApp* app,
                                  const VideoCallJoinParam& join, int32_t* failReason);
  // The messenger's buddy of a JID (created when unknown), null without a messenger.
  ns_orva_messager::IOrvaBuddy* FindMessengerBuddy(const Jvt::CStringW& jid);
  int IsMessengerBuddy(const Jvt::CStringW& jid);
  // Whether the JID is a contact of the user's own directory (0 without a messenger).
  int FindMessengerContact(const Jvt::CStringW& jid);
  // Joins with an item filled from a call action (reason 3) and releases the item; 1 on success.
  int JoinFromCallAction(KV_webservice::IMeetingItem* item,
                         const KV_webservice::CallActionItem& action, int isAutoAccept,
                         int32_t* failReason);
  // The inviter as the meeting item keeps it: name, user id, phone number and vCard path.
  static Jvt::CStringW InviterInfoText(const Jvt::CStringW& name, const Jvt::CStringW& userId,
                                       const Jvt::CStringW& phone, const Jvt::CStringW& vcardPath);
  // A meeting starts: the update download pauses once; it ends: the end is recorded.
  void PauseUpdateForMeeting();
  void RecordMeetingEnd();
  // Web actions: the running meeting to the front ("Web Join"); a join that also reports a
  // refusal while preloading (reason 4) to the meeting's listeners; the web action's nonce
  // against the one the meeting process stored (1 when equal).
  void ActivateMeetingForWebAction();
  int JoinWithItemForWebAction(KV_webservice::IMeetingItem* item, const VideoCallJoinParam& join,
                               int32_t* failReason);
  int VerifyWebActionNonce(const std::map<Jvt::CStringW, Jvt::CStringW>& pairs);
  // Whether the data helper lets this login type and the "email" pair's domain start from the
  // web (1); a refusal reaches the user interface as a sign-in error.
  // The action's URL for a further room process: "dovena://<web host>/join?" (or "start?")
  // with the record's texts, each URL-encoded; 1 when built (needs the module's text coding).
  int BuildLaunchURL(const KV_webservice::PTJoinParam& record, Jvt::CStringW* url);
  int CheckCanDoWebStartAction(const std::map<Jvt::CStringW, Jvt::CStringW>& pairs,
                               const KV_webservice::PTJoinParam& param, Jvt::CStringW* email);
  // Decodes a web action's extension pairs into *pairs; a "tid" among them becomes the host's
  // join tracking code.
  void HandleExtKeyValurePairsForWebActions(std::map<Jvt::CStringW, Jvt::CStringW>* pairs,
                                            const Jvt::CStringW& text);
  // Web joins and starts (a page's request with its extension pairs). A start or join while
  // another meeting runs hands its item to the user interface (data event 7) and records it
  // in m_pendingMap until OnWebActionConfirmed.
  void FillLaunchSource(const std::map<Jvt::CStringW, Jvt::CStringW>& pairs,
                        KV_webservice::IMeetingItem* item, const KV_webservice::PTJoinParam& param);
  int IsRequestForActiveMeeting(const Jvt::CStringW& confNo, const Jvt::CStringW& panelistKey,
                                const KV_webservice::PTJoinParam& param);
  // 1 when a meeting runs and the web action is for another one.
  int IsOtherMeetingAction(const KV_webservice::PTJoinParam& record);
  // Hands the action to a further room process: the pid, 0 when it could not start (the
  // caller then runs the action here).
  int LaunchProcessForAction(const Jvt::CStringW& url);
  // A URL's extension-pair command ("cmd"): 0 when there is none, else 1 (also when a check
  // failed: the URL is handled).
  int HandleExtActionCommand(const Json::Value& command);
  virtual void ReceivedWebJoinAction(const KV_webservice::PTJoinParam& param,
                             const std::map<Jvt::CStringW, Jvt::CStringW>& pairs);
  void StartWebInstantMeeting(int32_t meetingKind, Jvt::UserAccountRecord* account);
  // ---- web start and launch actions ----
  // Runs a parsed URL action: join, start (also one without sign-in, kept for after it),
  // schedule or switch of account, profile. *signedIn is 1 when the record carries a user's
  // credential, *launch 1 for a schedule or switch, *start (in/out) 1 for a start; the answer
  // is 1 when the action was handed on, 0 when only recorded for the user interface.
  virtual int RunParsedUrlAction(const KV_webservice::PTJoinParam& record, int* signedIn,
                                 int* launch, int* start);
  // A telephone URL ("tel:", "callto:", "orvaphonecall:"): dialled through the SIP call
  // service, kept until the sign-in while signed out; 1 when the URL was a telephone action.
  virtual int HandleUrlActionForPBX(const Jvt::CStringW& url);
  // The local launch actions: a start, the schedule dialog, the profile, a schedule edit, the
  // calendar plug-in's meeting-info request, a web-service refresh, the outside SDK launcher.
  virtual void HandleWebStartAction(int32_t callType);
  virtual void HandleWebScheduleAction(const Jvt::CStringW& text);
  virtual void HandleWebProfileAction(const Jvt::CStringW& text);
  virtual void HandleWebScheduleEditAction(const Jvt::CStringW& text);
  virtual void HandleMeetingInfoRequest(const Jvt::CStringW& text);
  virtual void HandleWebServiceRefreshAction();
  virtual void HandleOrvaLauncher3rdSdkMsg(const Jvt::CStringW& text);
  // A group call from a web page or a web start (the group calls build it; 1 started): the
  // JIDs, e-mail addresses, caption, call type and the account it runs under (may be null;
  // only read during the call).
  virtual int StartGroupVideoCallFromWeb(const std::vector<Jvt::CStringW>& jids,
                                         const std::vector<Jvt::CStringW>& emails,
                                         const Jvt::CStringW& caption, int32_t callType,
                                         Jvt::UserAccountRecord* account);
  // Signs in as the page's account (1); 0 when it is already signed in or cannot be.
  int SwitchAccount(const KV_webservice::PTJoinParam& param, Jvt::CStringW* text,
                    const std::map<Jvt::CStringW, Jvt::CStringW>& pairs);
  // ---- room-system calls ----
  // The current call's feedback to the meeting (0, or the call status while no meeting is in
  // progress) and its result (1 the device answered), which ends the call's bookkeeping.
  int SendRoomSystemSentInviteFeedback();
  void OnCallRoomSystemResult(int32_t success);
  // The call-out client's progress of a call: 0 answered, 1-99 in progress, 100 and above
  // failed; a report of another call than the current one is ignored.
  void OnCallRoomSystemStatusUpdated(int32_t callSeq, int32_t callStatus);
  // The called devices of the signed-in user (types 1 and 2 read the same list, newest first):
  // 1 read, 0 when there is nothing readable. A save puts the device first and keeps ten; 1
  // saved or already first.
  static int ReadStartingInvitedRoomSystemHistoryFromDB(std::vector<RoomSystemCallInfo>* out,
                                                        CKVPTApp* app, int32_t type);
  static int SaveStartingInvitedRoomSystemHistoryIntoDB(const RoomSystemCallInfo& device,
                                                        CKVPTApp* app, int32_t type);
  // The history's key: the fixed key, then "." and the user suffix when there is one.
  Jvt::CStringW GetRoomSystemHistoryKey();
  Jvt::CStringW GetRoomSystemHistoryUserSuffix();
  // A device as one log line: "[<op>] <what> _name:... _encrypt:...".
  static void LogRoomDevice(const char* op, const char* what, const RoomSystemCallInfo& device);
  // ---- nearby-room sharing ----
  // The meeting process joins for a nearby room (a new item with these options; 1 launched).
  int LaunchNearbyRoomJoin(uint64_t meetingNumber, int64_t option, const int32_t* encrypted,
                           const VideoCallJoinParam& join, int32_t* failReason);
  // The web service's answers.
  void OnNotifyQR2RefreshSharingCode(KV_webservice::NotifyQR2RefreshSharingCodeRequest* request);
  virtual void OrvaPresence_OnGetSecurityCode(const Jvt::CStringW& securityCode,
                                              const Jvt::CStringW& requestId, int32_t result,
                                              const localshare_service::DirectShareEncryption& key);
  virtual void OrvaPresence_OnGetRoomAddr(const Jvt::CStringW& requestId, int32_t result,
                                  const Jvt::CStringW& address,
                                  const Jvt::CStringW& roomAccountId,
                                  const Jvt::CStringW& roomName,
                                  const localshare_service::DirectShareEncryption& encryption);
  int OnVerifyMeetingInfo(const Jvt::CStringW& requestId, int32_t result,
                          const void* hasMeeting);
  // Whether an address may carry the user's web token: https on the web domain's host or a host
  // under one of the service's domain suffixes.
  bool IsServiceAddress(const Jvt::CStringW& address);
  // The share state: 1 sharing, 2 not; kinds 1 share started, 2 stopped.
  int QueryAppShareStatus();
  virtual void OnAppShareStatusChanged(int kind);
  // Invites the addresses to a meeting by e-mail: 1 sent; errors 1 missing input or refused, 3
  // not signed in through the web service. The joined addresses (";" between) go to *joined.
  int InviteUserbyEmail(const Jvt::CStringW& meetingId, const std::vector<Jvt::CStringW>& addresses,
                        Jvt::CStringW* joined, int32_t* error);
  int SendEmailInvitation(const Jvt::CStringW& meetingId, const Jvt::CStringW& list,
                          int32_t* error);
  // A meeting item of the meeting list's meeting with that number (the caller releases it).
  virtual KV_webservice::IMeetingItem* ListedMeetingItem(uint64_t meetingNumber);
  // ---- URL actions ----
  // The URL action of a page, the browser or the command line: 1 when handled (or taken by the
  // user interface's filter or an extension-pair command), 0 when refused or not parsed. The
  // run of the parsed record sets *start, *signedInStart and *launch; clickOnce 1 for a
  // click-once launch (the record may then ask for the click-once notice).
  virtual int HandleUrlAction(const Jvt::CStringW& url, int* start, int* signedInStart,
                              int* launch, int clickOnce, int value);
  // The browser's answers to a Google or Facebook sign-in the room asked for.
  void HandleURLAction_GoogleOAuth(const KV_webservice::PTJoinParam& record);
  void HandleURLAction_FacebookOAuth(const KV_webservice::PTJoinParam& record);
  // ---- action launches and file integrations ----
  // A chat launch that could not be carried out (the user interface gets status 3).
  void NotifyUrlLaunchFailed(const Jvt::CStringW& url);
  // The web side's answer to a launch: the user interface learns who the chat is for.
  void OnOrvaActionLaunch(const KVPTActionLaunch& action);
  // The pushed file-integration settings (base64 of a JSON object).
  void OnFileIntegrationSettingUpdate(const Jvt::CStringW& payload);
  // ---- pushed events and the profile amendment ----
  // The service's remote-control request of a "RemoteControlRequestProto" event (the narrow
  // payload given to the user interface with it).
  void HandleRemoteControlRequest(const Jvt::CStringA& payload);
  // The "CloudPbxConfig" event's telephone configuration, for the user interface.
  void HandleCloudPbxConfig(const Jvt::CStringW& payload);
  // The amendment request's completion: merges a successful answer, then releases the request.
  void OnProfileAmendentRequestDone(KV_webservice::ProfileAmendentRequest* request);
  // A fetched or pushed profile amendment: the user interface, the account and the reactions
  // to what changed (picture, room logo, profile, calendars), in one database transaction.
  void OnGetProfileAmendment(const KV_webservice::ProfileAmendment& amendment,
                             const Jvt::CStringA& payload);
  // The web service's answers about the room's own telephone number: the address-book helper,
  // the notification manager, the messenger and the user interface (kinds 0, 2 and 3).
  virtual void WSResponseRegisterPhoneNumber(const Jvt::CStringW& requestId, int32_t result,
                                             int32_t needVerifySMS,
                                             const Jvt::CStringW& phoneNumber,
                                             const Jvt::CStringW& countryCode,
                                             const Jvt::CStringW& token, const Jvt::CStringW& jid);
  virtual void WSResponseVerifyPhoneNumber(const Jvt::CStringW& requestId, int32_t result,
                                           const Jvt::CStringW& token, const Jvt::CStringW& jid);
  virtual void WSResponseMatchPhoneNumbers(const Jvt::CStringW& requestId, int32_t result,
                                           const std::vector<Jvt::ABMatchEntry>& matched);
  static void ReadFileIntegrationSetting(const Json::Value& json, const char* key,
                                         KV_webservice::FileIntegrationSetting* setting);
  // Whether the current web domain is the service's development web address (http or https):
  // the default hosts then are the development ones.
  bool IsDevelopmentWebDomain();
  // ---- account, profile and picture results (the web-service sink hands them over) ----
  // A finished download of the application object's own (IsMyDownloadRequest): the user's
  // picture, the device user's picture or the room logo.
  void HandleDownloadFile(const Jvt::CStringW& requestId, const Jvt::CStringW& localPath,
                          int32_t result);
  // The release note of the latest version (nothing for the running one).
  void ShowReleaseNote(const Jvt::CStringW& latestVersion, const Jvt::CStringW& note);
  // The room's logo address: stored, downloaded when needed, or the logo removed.
  void CheckRoomLogo(const Jvt::CStringW& url);
  void NotifyUIProfileUpdated();
  void NotifyPhoneActionUnavailable();
  // The pending picture upload's and name update's answers (other ids are dropped).
  virtual void WSResponseUploadPicture(const KV_webservice::ISignedInAccount* account,
                                       const Jvt::CStringW& requestId,
                                       const Jvt::CStringW& localPath, int32_t result);
  virtual void WSResponseUpdateProfile(const KV_webservice::ISignedInAccount* account,
                                       const Jvt::CStringW& requestId, int32_t result);
  // The account-information answer of the signed-in user: the saved account's type values.
  void WSRet_GetAccountInfo(const KV_webservice::IAccountInfo* info);
  // The signed-in user's profile: the own picture, the account manager's state, the
  // virtual-background images and the meeting processes.
  virtual void WSResponseGetUserProfile(const KV_webservice::UserProfile* profile, int32_t result);
  // A download by URL: offered to the messenger and to the SIP service's audio downloads,
  // each of which takes only its own.
  void DispatchDownloadFileByUrl(const Jvt::CStringW& requestId, const Jvt::CStringW& localPath,
                                 int32_t result);
  // The chat-token answers.
  virtual void WSResponse_MM_RefreshToken(const Jvt::CStringW& requestId, int32_t result,
                                          const Jvt::CStringW& token);
  virtual void WSResponse_MM_RevokeToken(const Jvt::CStringW& requestId, int32_t result);
  // A Facebook token or user id the embedded sign-in found.
  void SaveFacebookToken(int32_t lifetime, const Jvt::CStringW& token);
  void SaveFacebookUserId(const Jvt::CStringW& userId);
  // The local path of the device user's picture (set by a picture upload's answer).
  Jvt::CStringW m_devicePicturePath;
  // The web-service sink's answer to the feedback request (only the last request's id counts).
  virtual void SinkSendFeedback(const Jvt::CStringW& requestId, int32_t result);
  // Whether a finished download is the application object's own (its picture, the room logo).
  bool IsMyDownloadRequest(const Jvt::CStringW& requestId);
  // The privacy-status request's completion (owns the request).
  void OnNotifyWebPrivacyAcceptedRequestDone(KV_webservice::UpdatePrivacyStatusRequest* request);
  // The web-service sink's answer to an access-key refresh (the key is never logged).
  virtual void User_OnRefreshQAKReturn(int32_t result, const Jvt::CStringA& key);
  bool IsStarted() const { return m_started; }
  MyTimer* timer() const { return m_timer; }
  const std::vector<Jvt::IKVIdleHandler*>& RegisteredIdleHandlers() const { return m_idleHandlers; }

  // ---- room settings and profile options from the web ----
  void OnGetQRSettingsRequestDone(KV_webservice::GetQRSettingsRequest* request);
  void OnGetQRSettingsWebParserRule(const Jvt::CStringW& value);
  void OnGetQRSettingsCameraConfigList(const Jvt::CStringW& value);
  void OnGetQRSettingsBase64WebPara(const Jvt::CStringW& value, const Jvt::CStringW& key,
                                    const Jvt::CStringW& settingKeyParameter, int result);
  void ReportRoomSettingToUI(const Jvt::CStringW& key, const Jvt::CStringW& value,
                             const Jvt::CStringW& settingKeyParameter, int result);
  // The web-service sink's: after a sign-in and at a sign-out.
  virtual void QueryBandwidthLimitListFromWeb();
  void ResetUserBandwidthLimitInfo();
  // The answer to any request for profile option keys.
  virtual void WSResponseGetUserProfileAsOptionKeys(
      const Jvt::CStringW& requestId, int32_t result,
      const KV_webservice::UserProfileOptionKeysResponse& response);
  void SendScheduleForListToCalendarPlugin(
      const KV_webservice::UserProfileOptionKeysResponse& response);
  // ---- room presence and device requests ----
  void OnResponseRemoteControlRequestDone(KV_webservice::ResponseToRemoteControl* request);
  void OnQueryPairingCodeDone(KV_webservice::QRSetup_QueryParingCodeRequest* request);
  void OnUpdateSIPPhoneStatusRequestDone(KV_webservice::UpdateSIPPhoneStatusRequest* request);
  void OnDigitalSignageDownloadDone(KV_webservice::DownloadFromFileServer* request);
  void OnGetMeetingDetailDone(KV_webservice::GetMeetingDetailRequest* request);
  void OnFetchInfo4ClusterSwitch(KV_webservice::FetchInfo4ClusterSwitch* request);
  // ---- calendar results and access tokens ----
  // The web-service sink's answer to the service account's token request.
  virtual void OnServiceAccountGetAccessToken(const Jvt::CStringW& token,
                                              const Jvt::CStringW& requestId, int32_t result,
                                              int32_t interval);
  void OnEWSGetAccessTokenDone(KV_webservice::EWSGetAccessTokenRequest* request);
  // Set: an unforced Google token refresh that does not go through the service is skipped
  // (nothing sets it; tests do).
  int m_suppressGoogleTokenRefresh = 0;
  // ---- small queries and forwards ----
  // The value IKVPTAppAPI 189 stored, the mark that holds back its meeting-started notice (clear
  // from construction; nothing here sets it) and when the meeting-ended notice went out.
  int32_t m_value189 = 0;
  int m_meetingNoticeMark = 0;
  Jvt::Time m_meetingEndedNoticeTime;
  // The record of IKVPTAppAPI 218.
  int32_t m_idNamesNumber = 0;
  Jvt::CStringW m_idNamesFirst;
  Jvt::CStringW m_idNamesSecond;

 protected:
  // Registers / removes an idle handler with the host and keeps the list (the destructor
  // removes what is left).
  void AddIdle(Jvt::IKVIdleHandler* handler);
  void RemoveIdle(Jvt::IKVIdleHandler* handler);
  void StopMyTimer();
  // Reads the job flags from the process's command line.
  void ReadJobFlags();
  // The launch-config file may be written, locked or removed: a regular file (no link) inside
  // the configured folder.
  bool IsWritableConfigFile(const Jvt::CStringW& path);

  CKVPTAppManagerFactory* m_factory;
  bool m_started = false;
  std::vector<Jvt::IKVIdleHandler*> m_idleHandlers;

 public:
  // Data members, in declaration order.
  int m_isUploadMemlogProcess = 0;
  int m_isUploadCrashDumpProcess = 0;
  int m_isUpdateInstallOptionProcess = 0;
  int m_isInstallDesktopShortcutProcess = 0;
  int m_isMonitorAndRecoveryRoomsProcess = 0;
  int m_isMultiJoinMeetingProcess = 0;
  int m_isDecryptLogProcess = 0;
  int m_isLogServiceProcess = 0;
  int m_isExtJobProcess = 0;
  Jvt::CStringA m_multiJoinQAK;
  std::vector<Jvt::CStringW> m_crashDumpUploadReqIds;
  std::vector<Jvt::CStringW> m_memlogUploadReqIds;
  // Presence texts handed to the outside chat client's connector.
  std::vector<Jvt::CStringW> m_outsideChatTexts;
  std::set<Jvt::CStringW> m_stringSet;
  int m_reserved0 = 0;
  KV_webservice::IKVWebServiceAPI* m_KVWebService = nullptr;
  IKVPTAppSink* m_pKVPTAppSink = nullptr;
  struct FeatureObject {
    virtual ~FeatureObject() = default;
    // The web-service sink's sign-in handler: a sign-in answer delivered again once the user
    // agreed to the privacy terms. The handler may take the record's user record (and then
    // clears the field); what it leaves the caller releases.
    virtual void OnLoginResponse(LoginResponseRecord& response) { (void)response; }
    // The web-service result sink this object is (registered at start-up), null when none.
    virtual KV_webservice::IKVWebServiceSink* WebServiceSink() { return nullptr; }
  };
  FeatureObject* m_psoFeatureObject = nullptr;
  COrvaAccountManager* m_accountMgr = nullptr;
  // The current login type (the active saved account's is the store's).
  int32_t m_currentLoginType = 102;
  int m_loginState = 0;
  int m_isManualLogin = 0;
  int m_webNotifyClientNeedForceUpdate = 0;
  CKVPTDataHelper* m_dataHelper = nullptr;
  QMPhoneNumberHelper* m_phoneNumberHelper = nullptr;
  CQMPTMeetingMgr* m_meetingMgr = nullptr;
  CFBAuthHelper* m_fbAuthHelper = nullptr;
  CTQNPTXmppMgr* m_xmppMgr = nullptr;
  int m_IMState = 0;
  COrvaABContactsHelper* m_abContactsHelper = nullptr;
  CTQNConfInstanceMgr* m_confInstanceMgr = nullptr;
  int m_reloginFlag = 0;
  int64_t m_reloginTime = 0;
  int m_reloginCount = 0;
  int64_t m_googleReloginTime = 0;
  int m_googleRetryCount = 0;
  Jvt::CStringW m_googleRequestId;
  int m_launchMode = 0;
  int m_pendingWebStart = 0;
  int m_launchAction = kLaunchNone;
  Jvt::CStringW m_configFile;
  Jvt::CStringW m_clickOnceURL;
  Jvt::CStringW m_snsType;
  Jvt::CStringW m_snsId;
  Jvt::CStringW m_snsToken;
  Jvt::CStringW m_snsUserId;
  Jvt::CStringW m_snsUserName;
  Jvt::CStringW m_launchConfId;
  Jvt::CStringW m_launchConfNo;
  int64_t m_webStartMeetingNumber = 0;
  int m_reservedInt1 = 0;
  CTQNAutoUpdataMgr* m_autoUpdateMgr = nullptr;
  COutlookPluginDownloadHelper* m_outlookPluginHelper = nullptr;
  CLyncPluginDownloadHelper* m_lyncPluginHelper = nullptr;
  Jvt::CStringW m_reservedString2;
  Jvt::Time m_startTime;
  COrvaRoomsEventLogsMgr* m_roomEventLogsMgr = nullptr;
  KVPTAppIPCWindowPair m_ipcWindow;
  QPPTAppIPCWindow* m_ipcWindowFactory = nullptr;
  CQPP2PHelperThread* m_p2pHelper = nullptr;
  COrvaPingListManager* m_pingListMgr = nullptr;
  Jvt::CStringW m_feedbackRequestId;
  COrvaNotificationMgr* m_notificationMgr = nullptr;
  NOSDeviceRecord m_nosDeviceInfo;
  int m_deviceLocale = 0;
  Jvt::CStringW m_downloadText1;
  Jvt::CStringW m_requestMyPictureID;
  Jvt::CStringW m_downloadText3;
  Jvt::CStringW m_roomLogoRequestId;
  Jvt::CStringW m_roomLogoPath;
  Jvt::CStringW m_roomLogoURL;
  ns_orva_messager::MetricsCacheBroker* m_metricsCache = nullptr;
  ns_orva_messager::COrvaMessenger* m_messenger = nullptr;
  // The messenger's wrapper (its member, never deleted here); null without a messenger.
  ns_orva_messager::COrvaMMXmppWrapper* m_xmppWrapper = nullptr;
  ns_orva_messager::MSGFileContentMgr* m_fileContentMgr = nullptr;
  ns_orva_messager::MSGFileInfoChecker* m_fileInfoChecker = nullptr;
  ns_orva_messager::PrivateStickerMgrImp* m_privateStickerMgr = nullptr;
  ns_phone::CallHistoryMgrImp* m_callHistoryMgr = nullptr;
  ns_im_notification::NotificationSettingMgrImpl* m_notificationSettingMgr = nullptr;
  NotificationSettingListener* m_notificationSettingListener = nullptr;
  ns_orva_messager::LinkCrawlerImpl* m_linkCrawler = nullptr;
  ns_orva_messager::SyncGroupMemberImpl* m_syncGroupMember = nullptr;
  ns_orva_messager::COrvaMessageTemplate* m_messageTemplate = nullptr;
  ns_unsupport_message::UnsupportMessageMgrImpl* m_unsupportMessageMgr = nullptr;
  ns_orva_messager::SearchMgrImpl* m_searchMgr = nullptr;
  ns_qpns::QpnsMgrImpl* m_qpnsMgr = nullptr;
  Jvt::CStringW m_uploadPictureURL;
  Jvt::CStringW m_profileUpdateText;
  EndPointsRecord m_endPoints;
  std::map<Jvt::CStringW, Jvt::CStringW> m_pendingBackgroundDownloads;
  int m_reservedInt2 = 0;
  ns_phone::OrvaAssistantAppMgr* m_assistantAppMgr = nullptr;
  Jvt::CStringW m_xmsText1;
  Jvt::CStringW m_xmsText2;
  MyTimer* m_timer = nullptr;
  COutlookIPC* m_outlookIPC = nullptr;
  COrvaLauncher3rdSdkIPC* m_launcher3rdSdkIPC = nullptr;
  int m_busyForUpdate = 0;
  int m_localShareActive = 0;
  WStringPair m_currentUserInfo;
  // The account's web options, from the sign-in answer: whether they came, and the policy word.
  int m_webOptionsLoaded = 0;
  uint64_t m_webPolicyWord = 0;
  pt_media::ZAVMediaAPI* m_mediaAPI = nullptr;
  Jvt::CStringW m_sipPhoneStatusText;
  int64_t m_lastTurnToDNDTime = 0;
  int64_t m_lastPresenceChangeTime = 0;
  int64_t m_lastLeaveDNDTime = 0;
  std::map<KV_webservice::IMeetingItem*, Jvt::UserAccountRecord*> m_pendingMap;
  Jvt::CStringW m_counterText1 = L"0";
  Jvt::CStringW m_counterText2 = L"0";
  RealNameAuthInfo m_realNameAuthInfo;
  int m_extCount = 0;
  Jvt::CStringW m_extText;
  int m_extMode = 0;
  LoginResponseRecord m_pendingLoginResponse;
  detect_qr::CDetectRoomHelper* m_detectRoomHelper = nullptr;
  Jvt::CStringW m_pendingPBXNumber;
  int m_pendingPBXKind = 0;
  RoomSystemCallInfo call_room_dev_;
  int call_room_seq_ = 0;
  int is_started_with_room_system_ = 0;
  Jvt::CStringW m_scheduleForRequestId;
  Jvt::CStringW m_webJoinText;
  int m_roomDeviceCallState = 0;
  int direct_sharing_state_ = 0;
  // The computer's name, empty until the system gave one.
  Jvt::CStringW m_computerName;
  // The last applied automatic-update policy (id 0): whether it is present, and whether it
  // disables the automatic update.
  bool m_policyObserverRegistered = false;
  int m_autoUpdatePolicySet = 0;
  int m_autoUpdateDisabledByPolicy = 0;

  // Helpers of the start-up that are not members the object declares by itself.
  localshare_service::CLocalShareServiceFactory* m_localShareFactory = nullptr;
  localshare_service::CLocalShareService* m_localShareService = nullptr;
  COrvaForceUpdateHelper* m_forceUpdateHelper = nullptr;
  COrvaJobHelper* m_jobHelper = nullptr;
  // The cloud-drive integration of the messenger side (not owned; null until it exists).
  ns_orva_messager::CFileIntegrationMgr* m_fileIntegrationMgr = nullptr;
};

// Listens to the notification-setting manager: each change resets the do-not-disturb
// throttles and runs both checks at once.
class NotificationSettingListener
    : public ns_im_notification::NotificationSettingMgrImpl::SettingEventListener {
 public:
  explicit NotificationSettingListener(CKVPTApp* app);
  ~NotificationSettingListener() override;
  void OnDNDSettingApplied() override;
  void OnSnoozeSettingApplied() override;
  void OnDNDNowSettingApplied() override;
  void ResetLastPresenceUpdateTime();

 private:
  void Applied(const char* name);
  CKVPTApp* m_app;
};
