// The application's messenger utility as the messenger sees it, for tests: every operation is
// recorded by name in call order and answers what the test scripted (neutral values otherwise:
// 0, null, empty). The texts of my own profile, my JID, the account id, the login record, the
// option word and the two components (crypto utility, request runner) are scripted.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "kestrinptappmodule/PTApp/KVPTAppRecords.h"
#include "kestrinptappmodule/mmessager/MMMessagerUtil.h"
#include "outside/websvc/user_profile.h"

namespace ns_orva_messager::testing {

// The web service's message-file operations, recorded in call order
// ("DeleteWebFile(owner,id)", "CancelFileRequest(id,reason)", "HandOverLocalFile(path)"); a
// deletion goes out as "delete-N" unless refused.
class ScriptedFileWebService : public IMessengerFileWebService {
 public:
  std::vector<std::string> calls;
  bool refuseDelete = false;
  int32_t DeleteWebFile(const Jvt::CStringW& ownerJid, const Jvt::CStringW& fileId, Jvt::CStringW& outRequestId,
                        const Jvt::CStringW& text) override {
    (void)text;
    calls.push_back("DeleteWebFile(" + U8(ownerJid) + "," + U8(fileId) + ")");
    if (refuseDelete) return 0;
    outRequestId = Jvt::CStringW((L"delete-" + std::to_wstring(calls.size())).c_str());
    return 1;
  }
  int32_t CancelFileRequest(const Jvt::CStringW& requestId, int32_t reason) override {
    calls.push_back("CancelFileRequest(" + U8(requestId) + "," + std::to_string(reason) + ")");
    return 1;
  }
  void HandOverLocalFile(const Jvt::CStringW& localPath) override {
    calls.push_back("HandOverLocalFile(" + U8(localPath) + ")");
  }
  // The transfers: recorded by name and file ("UploadFile(path)", "DownloadFile(id)", ...),
  // refused (0).
  int32_t UploadFile(const KV_webservice::FileUploadRecord& r, Jvt::CStringW&, Jvt::CStringW&) override {
    calls.push_back("UploadFile(" + U8(r.filePath) + ")");
    return 0;
  }
  int32_t DownloadFile(const KV_webservice::FileDownloadRecord& r, Jvt::CStringW&, Jvt::CStringW&) override {
    calls.push_back("DownloadFile(" + U8(r.fileId) + ")");
    return 0;
  }
  int32_t DownloadAttachment(const KV_webservice::AttachmentDownloadRecord& r, Jvt::CStringW&,
                             Jvt::CStringW&) override {
    calls.push_back("DownloadAttachment(" + U8(r.fileId) + ")");
    return 0;
  }
  int32_t UploadNewVersion(const KV_webservice::FileUploadRecord& r, Jvt::CStringW&, Jvt::CStringW&) override {
    calls.push_back("UploadNewVersion(" + U8(r.filePath) + ")");
    return 0;
  }
  int32_t GetPublicDownloadLink(const KV_webservice::PublicLinkRecord& r, Jvt::CStringW&, Jvt::CStringW&) override {
    calls.push_back("GetPublicDownloadLink(" + U8(r.fileId) + ")");
    return 0;
  }

 private:
  static std::string U8(const Jvt::CStringW& text) { return Jvt::WideToUTF8(text.view()).GetString(); }
};

class ScriptedMessagerUtil : public IOrvaMessagerUtil {
 public:
  ScriptedMessagerUtil() = default;
  virtual ~ScriptedMessagerUtil() = default;

  // How many times the named operation was called.
  int count(const std::string& name) const {
    int n = 0;
    for (const std::string& c : calls) n += c == name ? 1 : 0;
    return n;
  }

  std::vector<std::string> calls;
  Jvt::CStringW myJid, phoneNumber, firstName, lastName, screenName, pictureUrl, avatarPath, email;
  Jvt::CStringW accountId;
  ContactsPresenceRecord loginRecord;
  int option2 = 0;
  Jvt::IOrvaCryptoUtil* cryptoUtil = nullptr;
  KV_webservice::IKVWebServiceRequestRunner* requestRunner = nullptr;
  Jvt::CStringW metricsRequestId;  // the id a metrics send answers; empty: the send is refused
  // What the messenger's sign-on asks of the application: the chat token and whether it is a
  // day old, the chat server, the feature and option words, the sign-in switch, the room's id.
  Jvt::CStringW token, xmppServer, roomDeviceId;
  int tokenExpired = 0;
  int64_t clientFeatures = 0;
  int clientOptionWord = 0;
  // The account's option words as the application answers from them (the option queries'
  // sources): the account option word (low and high halves), the options-loaded flag, the
  // web-policy word and the account manager's profile option word.
  uint64_t accountOptionWord = 0;
  int optionsLoaded = 0;
  uint64_t webPolicyWord = 0;
  uint64_t profileOptionWord = 0;
  int signInTaken = 0;
  // The application's meeting source (1, 2, 4) and whether a telephone call is in progress.
  int32_t meetingSource = 0;
  int inPbxCall = 0;
  // Whether a meeting is in progress, and the notification settings (none by default).
  int roomBusy = 0;
  ns_im_notification::NotificationSettingMgrImpl* notificationSettings = nullptr;
  // The two call features the buddy searches hand on (SIP calls, cloud telephony).
  int sipCallEnabled = 0;
  int cloudPbxEnabled = 0;
  // Each avatar download asked for, and its answer (non-zero: started, with an id "avatar-N").
  struct AvatarDownload {
    Jvt::CStringW url, localPath;
    int32_t useCache;
  };
  std::vector<AvatarDownload> avatarDownloads;
  int downloadAvatarResult = 0;

  int MM_IsDayOldSince() override {
    calls.push_back("MM_IsDayOldSince");
    return tokenExpired;
  }
  void MM_GetAccountText(Jvt::CStringW* out, int32_t which) override {
    (void)which;
    calls.push_back("MM_GetAccountText");
    if (out != nullptr) *out = token;
  }
  void MM_GetABContactsText(Jvt::CStringW* out) override {
    calls.push_back("MM_GetABContactsText");
    if (out != nullptr) *out = phoneNumber;
  }
  void MM_GetABBuddyText(Jvt::CStringW* out, int32_t which) override {
    (void)which;
    calls.push_back("MM_GetABBuddyText");
    if (out != nullptr) *out = myJid;
  }
  void MM_GetFirstName(Jvt::CStringW* out) override {
    calls.push_back("MM_GetFirstName");
    if (out != nullptr) *out = firstName;
  }
  void MM_GetLastName(Jvt::CStringW* out) override {
    calls.push_back("MM_GetLastName");
    if (out != nullptr) *out = lastName;
  }
  void MM_GetAccountName(Jvt::CStringW* out) override {
    calls.push_back("MM_GetAccountName");
    if (out != nullptr) *out = screenName;
  }
  void MM_GetSmallPictureUrl(Jvt::CStringW* out) override {
    calls.push_back("MM_GetSmallPictureUrl");
    if (out != nullptr) *out = pictureUrl;
  }
  void MM_GetVCardPath(Jvt::CStringW* out) override {
    calls.push_back("MM_GetVCardPath");
    if (out != nullptr) *out = avatarPath;
  }
  void MM_GetEmail(Jvt::CStringW* out) override {
    calls.push_back("MM_GetEmail");
    if (out != nullptr) *out = email;
  }
  int MM_GetWebServiceValue() override {
    calls.push_back("MM_GetWebServiceValue");
    return 0;
  }
  Jvt::IOrvaCryptoUtil* MM_GetWebServiceUtility() override {
    calls.push_back("MM_GetWebServiceUtility");
    return cryptoUtil;
  }
  KV_webservice::IKVWebServiceRequestRunner* MM_GetRequestEmitter() override {
    calls.push_back("MM_GetRequestEmitter");
    return requestRunner;
  }
  int MM_RefreshChatToken() override {
    calls.push_back("MM_RefreshChatToken");
    return 0;
  }
  int MM_DownloadAvatar(const Jvt::CStringW& url, const Jvt::CStringW& localPath, int32_t useCache, Jvt::CStringW* requestId) override {
    avatarDownloads.push_back({url, localPath, useCache});
    if (requestId != nullptr && downloadAvatarResult != 0) *requestId = L"avatar-" + Jvt::CStringW(std::to_wstring(avatarDownloads.size()));
    calls.push_back("MM_DownloadAvatar");
    return downloadAvatarResult;
  }
  // The meeting starts asked for ("group,session,name,picture,text,number,type") and what each
  // answers.
  std::vector<std::string> meetingStarts;
  int startMeetingResult = 0;
  int MM_StartOrvaMeeting(int32_t isGroup, const Jvt::CStringW& sessionId, const Jvt::CStringW& name, const Jvt::CStringW& picture, const Jvt::CStringW& phoneNumber, int64_t meetingNumber, int32_t confType) override {
    calls.push_back("MM_StartOrvaMeeting");
    meetingStarts.push_back(std::to_string(isGroup) + "," + Jvt::WideToUTF8(sessionId.view()).GetString() + "," +
                            Jvt::WideToUTF8(name.view()).GetString() + "," + Jvt::WideToUTF8(picture.view()).GetString() +
                            "," + Jvt::WideToUTF8(phoneNumber.view()).GetString() + "," +
                            std::to_string(meetingNumber) + "," + std::to_string(confType));
    return startMeetingResult;
  }
  Jvt::CStringW MM_GetXmppServer(int32_t kind) override {
    (void)kind;
    calls.push_back("MM_GetXmppServer");
    return xmppServer;
  }
  int64_t MM_GetClientFeatures() override {
    calls.push_back("MM_GetClientFeatures");
    return clientFeatures;
  }
  int UtilPlace18() override {
    calls.push_back("UtilPlace18");
    return 0;
  }
  int MM_ForwardToNetworkPlace2(const Jvt::CStringA& kind, std::vector<KV_webservice::NetworkEntry>* out) override {
    (void)out;
    (void)kind;
    calls.push_back("MM_ForwardToNetworkPlace2");
    return 0;
  }
  int MM_ForwardToNetworkPlace4(const int32_t* value, int32_t a, int32_t b, int32_t c, int32_t d) override {
    (void)d;
    (void)c;
    (void)b;
    (void)a;
    (void)value;
    calls.push_back("MM_ForwardToNetworkPlace4");
    return 0;
  }
  // The contact searches asked for ("first|second") and what each answers: non-zero hands out
  // the request id "search-<n>".
  std::vector<std::string> contactSearches;
  int contactSearchResult = 1;
  int MM_CallWebService(const Jvt::CStringW& firstKey, const Jvt::CStringW& secondKey, Jvt::CStringW* requestId) override {
    calls.push_back("MM_CallWebService");
    contactSearches.push_back(std::string(Jvt::WideToUTF8(firstKey.view()).GetString()) + "|" +
                              Jvt::WideToUTF8(secondKey.view()).GetString());
    if (requestId != nullptr && contactSearchResult != 0)
      *requestId = L"search-" + Jvt::CStringW(std::to_wstring(contactSearches.size()));
    return contactSearchResult;
  }
  int MM_IsRoomBusy(int32_t flag) override {
    (void)flag;
    calls.push_back("MM_IsRoomBusy");
    return roomBusy;
  }
  int MSG_GetMeetingSource(int32_t* source) override {
    calls.push_back("MSG_GetMeetingSource");
    if (source != nullptr) *source = meetingSource;
    return 0;
  }
  ITQNPTUserProfile* MM_GetAccountObject() override {
    calls.push_back("MM_GetAccountObject");
    return nullptr;
  }
  void* UtilPlace25() override {
    calls.push_back("UtilPlace25");
    return nullptr;
  }
  void* UtilPlace26() override {
    calls.push_back("UtilPlace26");
    return nullptr;
  }
  int MM_GetAccountOptionBit60() override {
    calls.push_back("MM_GetAccountOptionBit60");
    return (profileOptionWord & (1ull << 60)) != 0 ? 2 : 0;
  }
  int MM_GetOption2Bit9() override {
    calls.push_back("MM_GetOption2Bit9");
    return (accountOptionWord & 0x200) != 0 ? 2 : 1;
  }
  int MM_GetOption2Bit14() override {
    calls.push_back("MM_GetOption2Bit14");
    return (accountOptionWord & 0x4000) != 0 ? 2 : 1;
  }
  int MM_GetOption2Bit52() override {
    calls.push_back("MM_GetOption2Bit52");
    return ((accountOptionWord >> 32) & 0x100000) != 0 ? 2 : 1;
  }
  int MM_GetClientOptionWord() override {
    calls.push_back("MM_GetClientOptionWord");
    return clientOptionWord;
  }
  void MM_GetUserSID(Jvt::CStringW* out) override {
    (void)out;
    calls.push_back("MM_GetUserSID");
  }
  void MM_GetRoomDeviceId(Jvt::CStringW* out) override {
    calls.push_back("MM_GetRoomDeviceId");
    if (out != nullptr) *out = roomDeviceId;
  }
  void MM_GetAccountId(Jvt::CStringW* out) override {
    calls.push_back("MM_GetAccountId");
    if (out != nullptr) *out = accountId;
  }
  void MM_GetUserId(Jvt::CStringW* out) override {
    (void)out;
    calls.push_back("MM_GetUserId");
  }
  int MM_IsSignInTaken() override {
    calls.push_back("MM_IsSignInTaken");
    return signInTaken;
  }
  int MM_GetOption2() override {
    calls.push_back("MM_GetOption2");
    return option2;
  }
  int MM_GetAccountOptionBit61() override {
    calls.push_back("MM_GetAccountOptionBit61");
    return accountOptionBit61;
  }
  // What the metrics switch (place 38) answers.
  int accountOptionBit61 = 0;
  int MM_KeepAccountRecord() override {
    calls.push_back("MM_KeepAccountRecord");
    return 0;
  }
  void MM_ForwardToSignInPlace27() override {
    calls.push_back("MM_ForwardToSignInPlace27");
  }
  int MM_GetDataHelperValue() override {
    calls.push_back("MM_GetDataHelperValue");
    return 0;
  }
  void MM_ForwardToNetworkPlace8() override {
    calls.push_back("MM_ForwardToNetworkPlace8");
  }
  int MM_ForwardToSignInPlace34(int32_t a, int32_t b) override {
    (void)b;
    (void)a;
    calls.push_back("MM_ForwardToSignInPlace34");
    return 0;
  }
  int MM_ForwardToWebServicePlace74(int32_t a, int32_t b) override {
    (void)b;
    (void)a;
    calls.push_back("MM_ForwardToWebServicePlace74");
    return 0;
  }
  void MM_FillContactsPresence(ContactsPresenceRecord* record) override {
    calls.push_back("MM_FillContactsPresence");
    if (record != nullptr) *record = loginRecord;
  }
  // The link crawler a test sets (not owned).
  ns_orva_messager::LinkCrawlerImpl* linkCrawler = nullptr;
  ns_orva_messager::LinkCrawlerImpl* GetLinkCrawler() override {
    calls.push_back("GetLinkCrawler");
    return linkCrawler;
  }
  ns_im_notification::NotificationSettingMgrImpl* MM_GetNotificationSettingMgr() override {
    calls.push_back("MM_GetNotificationSettingMgr");
    return notificationSettings;
  }
  ns_unsupport_message::UnsupportMessageMgrImpl* MM_GetUnsupportMessageMgr() override {
    calls.push_back("MM_GetUnsupportMessageMgr");
    return nullptr;
  }
  int IsSipCallEnabled() override {
    calls.push_back("IsSipCallEnabled");
    return sipCallEnabled;
  }
  int IsCloudPbxEnabled() override {
    calls.push_back("IsCloudPbxEnabled");
    return cloudPbxEnabled;
  }
  // The PBX actions (voicemail flag, unread count) and application events told, in order.
  std::vector<std::pair<int32_t, int32_t>> pbxActions;
  std::vector<WStringPair> events;
  void MGS_PbxActionReceived(int32_t type, int32_t unreadCount) override {
    pbxActions.emplace_back(type, unreadCount);
    calls.push_back("MGS_PbxActionReceived");
  }
  // The application's search manager the messenger is given (none unless a test sets it).
  ISearchMgr* searchMgr = nullptr;
  ISearchMgr* MM_GetSearchMgr() override {
    calls.push_back("MM_GetSearchMgr");
    return searchMgr;
  }
  int MM_LookupMessengerItem() override {
    calls.push_back("MM_LookupMessengerItem");
    return 0;
  }
  void MM_NotifyCertVerifyFailed(const MessengerCertRecord& record) override {
    certRecord = record;
    calls.push_back("MM_NotifyCertVerifyFailed");
  }
  MessengerCertRecord certRecord;  // the last certificate reported
  void NotifyEvent(const WStringPair& event) override {
    events.push_back(event);
    calls.push_back("NotifyEvent");
  }
  int GetCallHistoryMgr() override {
    calls.push_back("GetCallHistoryMgr");
    return 0;
  }
  void OnPendingValueResult(const Jvt::CStringW& id, int32_t result) override {
    (void)result;
    (void)id;
    calls.push_back("OnPendingValueResult");
  }
  int MM_OpenURL(const Jvt::CStringW& url) override {
    (void)url;
    calls.push_back("MM_OpenURL");
    return 0;
  }
  int NotifyClusterSwitched(const Jvt::CStringA& cluster) override {
    switchedCluster = cluster;
    calls.push_back("NotifyClusterSwitched");
    return clusterSwitchResult;
  }
  Jvt::CStringA switchedCluster;  // the last cluster named
  int clusterSwitchResult = 0;
  int MM_IsInPBXCall() override {
    calls.push_back("MM_IsInPBXCall");
    return inPbxCall;
  }
  void MM_OnOtherSameTypeDeviceLogin() override {
    calls.push_back("MM_OnOtherSameTypeDeviceLogin");
  }
  int CheckProxy(const Jvt::CStringA& address, int value) override {
    (void)value;
    (void)address;
    calls.push_back("CheckProxy");
    return 0;
  }
  int NotifyPresenceToOutsideClient(const Jvt::CStringW& text) override {
    (void)text;
    calls.push_back("NotifyPresenceToOutsideClient");
    return 0;
  }
  int MM_IsOptionsLoaded() override {
    calls.push_back("MM_IsOptionsLoaded");
    return optionsLoaded;
  }
  // The web service's file operations; null while hasFileWebService is false.
  ScriptedFileWebService fileWebService;
  bool hasFileWebService = true;
  // When set (the web-service stand-in's file storage), answered in fileWebService's place.
  IMessengerFileWebService* fileStorage = nullptr;
  IMessengerFileWebService* MM_GetFileWebService() override {
    if (!hasFileWebService) return nullptr;
    return fileStorage != nullptr ? fileStorage : &fileWebService;
  }
  uint64_t MM_GetWebPolicyWord() override {
    calls.push_back("MM_GetWebPolicyWord");
    return webPolicyWord;
  }
  bool MM_SendIMMetrics(KV_webservice::IMetricsData* data, Jvt::CStringW* requestId) override {
    (void)data;
    calls.push_back("MM_SendIMMetrics");
    if (requestId != nullptr) *requestId = metricsRequestId;
    return !metricsRequestId.IsEmpty();
  }
  // The signing requests handed over (PEM, request id), in order: answered by signForward when
  // set (a test hands them to the web-service stand-in), else accepted unless refuseSigning.
  std::vector<std::pair<Jvt::CStringW, Jvt::CStringW>> signRequests;
  bool refuseSigning = false;
  std::function<int(const Jvt::CStringW&, const Jvt::CStringW&)> signForward;
  int MSG_RequestToSignCert(const Jvt::CStringW& requestPem, const Jvt::CStringW& requestId) override {
    calls.push_back("MSG_RequestToSignCert");
    signRequests.emplace_back(requestPem, requestId);
    if (signForward) return signForward(requestPem, requestId);
    return refuseSigning ? 0 : 1;
  }
  // The account's cloud-drive settings by kind (1 sharing, 2 saving); none by default. The kinds
  // asked for, in order.
  std::map<int32_t, KV_webservice::FileIntegrationSetting> fileIntegrationSettings;
  std::vector<int32_t> fileIntegrationKinds;
  bool MM_GetFileIntegrationSetting(int32_t kind, KV_webservice::FileIntegrationSetting* out) override {
    calls.push_back("MM_GetFileIntegrationSetting");
    fileIntegrationKinds.push_back(kind);
    const auto it = fileIntegrationSettings.find(kind);
    if (it == fileIntegrationSettings.end() || out == nullptr) return false;
    *out = it->second;
    return true;
  }
};

}  // namespace ns_orva_messager::testing
