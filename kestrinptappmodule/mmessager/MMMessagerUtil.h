// The utility operations the messenger calls back on the application object, in table order.
#pragma once

#include <cstdint>
#include <vector>
#include <string>

#include "outside/jvt/jvt_string.h"
#include "outside/websvc/file_storage.h"

class ITQNPTUserProfile;
// A pushed event: its name, then its payload.
struct WStringPair;
namespace Jvt {
class IOrvaCryptoUtil;
}  // namespace Jvt
namespace KV_webservice {
struct NetworkEntry;
class IKVWebServiceRequestRunner;
struct FileIntegrationSetting;
class IMetricsData;
}  // namespace KV_webservice
namespace ns_im_notification {
class NotificationSettingMgrImpl;
}  // namespace ns_im_notification

namespace ns_unsupport_message {
class UnsupportMessageMgrImpl;
}  // namespace ns_unsupport_message

namespace ns_orva_messager {

class ISearchMgr;
class LinkCrawlerImpl;

// What the messenger announces of this device with its contacts' presence.
struct ContactsPresenceRecord {
  int32_t deviceType = 0;
  Jvt::CStringW deviceId;
  Jvt::CStringW deviceToken;
  Jvt::CStringW notificationText;  // the notification helper's text of kind 1
  Jvt::CStringW computerName;
};

// A certificate the messenger's own connection could not verify (narrow texts).
struct MessengerCertRecord {
  std::string sn;
  std::string fp;
  std::string cafp;
  std::string dns;
  std::string issuer;
  std::string subject;
};

// The web-service module's file-storage interface (its main place 10), which the messenger
// reaches through the utility: the transfers of message files and the message-file operations.
using IMessengerFileWebService = KV_webservice::IOrvaFileStorage;

class IOrvaMobileMessengerUser {
 protected:
  ~IOrvaMobileMessengerUser() = default;
};

// Shares its table with IOrvaMobileMessengerUser, which adds no place of its own.
class IOrvaMessagerUtil : public IOrvaMobileMessengerUser {
 public:
  virtual int MM_IsDayOldSince() = 0;  // 0
  // 1: the account manager's second messenger text when `which` is 1, else its first.
  virtual void MM_GetAccountText(Jvt::CStringW* out, int32_t which) = 0;  // 1
  virtual void MM_GetABContactsText(Jvt::CStringW* out) = 0;  // 2
  virtual void MM_GetABBuddyText(Jvt::CStringW* out, int32_t which) = 0;  // 3
  virtual void MM_GetFirstName(Jvt::CStringW* out) = 0;  // 4
  virtual void MM_GetLastName(Jvt::CStringW* out) = 0;  // 5
  virtual void MM_GetAccountName(Jvt::CStringW* out) = 0;  // 6
  virtual void MM_GetSmallPictureUrl(Jvt::CStringW* out) = 0;  // 7
  virtual void MM_GetVCardPath(Jvt::CStringW* out) = 0;  // 8
  virtual void MM_GetEmail(Jvt::CStringW* out) = 0;  // 9
  virtual int MM_GetWebServiceValue() = 0;  // 10
  // The web-service module's text-coding component (its main place 47); null without it.
  virtual Jvt::IOrvaCryptoUtil* MM_GetWebServiceUtility() = 0;  // 11
  virtual KV_webservice::IKVWebServiceRequestRunner* MM_GetRequestEmitter() = 0;  // 12
  virtual int MM_RefreshChatToken() = 0;  // 13
  // 14: 0 without the web-service module, else its download's answer (the request id in
  // `requestId`).
  virtual int MM_DownloadAvatar(const Jvt::CStringW& url, const Jvt::CStringW& localPath,
                                int32_t useCache, Jvt::CStringW* requestId) = 0;  // 14
  // A meeting from a chat (a group's or one person's session): the application object's
  // result code.
  virtual int MM_StartOrvaMeeting(int32_t isGroup, const Jvt::CStringW& sessionId,
                                  const Jvt::CStringW& name, const Jvt::CStringW& picture,
                                  const Jvt::CStringW& phoneNumber, int64_t meetingNumber,
                                  int32_t confType) = 0;  // 15
  // 16: kind 0 the XMPP server, 1 the second XMPP address (the service's default otherwise).
  virtual Jvt::CStringW MM_GetXmppServer(int32_t kind) = 0;
  virtual int64_t MM_GetClientFeatures() = 0;  // 17
  virtual int UtilPlace18() = 0;  // 18
  virtual int MM_ForwardToNetworkPlace2(const Jvt::CStringA& kind, std::vector<KV_webservice::NetworkEntry>* out) = 0;  // 19
  virtual int MM_ForwardToNetworkPlace4(const int32_t* value, int32_t a, int32_t b, int32_t c, int32_t d) = 0;  // 20
  // 21: the directory's contact search by a first or a second key (the other empty): 0 without
  // the web-service module, else its search's answer (main place 65; non-zero when it went out,
  // with the request id in `requestId`).
  virtual int MM_CallWebService(const Jvt::CStringW& firstKey, const Jvt::CStringW& secondKey,
                                Jvt::CStringW* requestId) = 0;  // 21
  virtual int MM_IsRoomBusy(int32_t flag) = 0;  // 22
  virtual int MSG_GetMeetingSource(int32_t* source) = 0;  // 23
  virtual ITQNPTUserProfile* MM_GetAccountObject() = 0;  // 24
  virtual void* UtilPlace25() = 0;  // 25
  virtual void* UtilPlace26() = 0;  // 26
  virtual int MM_GetAccountOptionBit60() = 0;  // 27
  virtual int MM_GetOption2Bit9() = 0;  // 28
  virtual int MM_GetOption2Bit14() = 0;  // 29
  virtual int MM_GetOption2Bit52() = 0;  // 30
  virtual int MM_GetClientOptionWord() = 0;  // 31
  virtual void MM_GetUserSID(Jvt::CStringW* out) = 0;  // 32
  virtual void MM_GetRoomDeviceId(Jvt::CStringW* out) = 0;  // 33
  virtual void MM_GetAccountId(Jvt::CStringW* out) = 0;  // 34
  virtual void MM_GetUserId(Jvt::CStringW* out) = 0;  // 35
  virtual int MM_IsSignInTaken() = 0;  // 36
  virtual int MM_GetOption2() = 0;  // 37
  virtual int MM_GetAccountOptionBit61() = 0;  // 38
  virtual int MM_KeepAccountRecord() = 0;  // 39
  virtual void MM_ForwardToSignInPlace27() = 0;  // 40
  virtual int MM_GetDataHelperValue() = 0;  // 41
  virtual void MM_ForwardToNetworkPlace8() = 0;  // 42
  virtual int MM_ForwardToSignInPlace34(int32_t a, int32_t b) = 0;  // 43
  virtual int MM_ForwardToWebServicePlace74(int32_t a, int32_t b) = 0;  // 44
  virtual void MM_FillContactsPresence(ContactsPresenceRecord* record) = 0;  // 45
  // 46: the application's link crawler; null without it.
  virtual LinkCrawlerImpl* GetLinkCrawler() = 0;  // 46
  virtual ns_im_notification::NotificationSettingMgrImpl* MM_GetNotificationSettingMgr() = 0;  // 47
  virtual ns_unsupport_message::UnsupportMessageMgrImpl* MM_GetUnsupportMessageMgr() = 0;  // 48
  virtual int IsSipCallEnabled() = 0;  // 49
  virtual int IsCloudPbxEnabled() = 0;  // 50
  virtual void MGS_PbxActionReceived(int32_t type, int32_t unreadCount) = 0;  // 51
  virtual ISearchMgr* MM_GetSearchMgr() = 0;  // 52
  virtual int MM_LookupMessengerItem() = 0;  // 53
  // 54: reported like a certificate failure of the web service.
  virtual void MM_NotifyCertVerifyFailed(const MessengerCertRecord& record) = 0;  // 54
  // 55: every general notification the service pushes over the chat connection.
  virtual void NotifyEvent(const WStringPair& event) = 0;  // 55
  virtual int GetCallHistoryMgr() = 0;  // 56
  // 57: the answer to a pending value request of this device's push registration.
  virtual void OnPendingValueResult(const Jvt::CStringW& id, int32_t result) = 0;
  virtual int MM_OpenURL(const Jvt::CStringW& url) = 0;  // 58
  // 59: the service moved the user to another cluster (its name).
  virtual int NotifyClusterSwitched(const Jvt::CStringA& cluster) = 0;  // 59
  virtual int MM_IsInPBXCall() = 0;  // 60
  virtual void MM_OnOtherSameTypeDeviceLogin() = 0;  // 61
  // 62: the web-service module's proxy check of an address (the value is not used); 0 without
  // the module.
  virtual int CheckProxy(const Jvt::CStringA& address, int value) = 0;  // 62
  // 63: a presence text for the outside chat client's connector: 1 when handed on, 0 for an
  // empty text.
  virtual int NotifyPresenceToOutsideClient(const Jvt::CStringW& text) = 0;  // 63

  // Outside the table's places: a copy of the account's cloud-drive setting of a kind (2 the
  // drives for saving files of a chat); false when there is none.
  virtual bool MM_GetFileIntegrationSetting(int32_t kind, KV_webservice::FileIntegrationSetting* out) = 0;
  // Outside the table's places: the web-service module's send-IM-metrics request with the data
  // object (the caller's); true when the request went out, its id in `requestId`.
  virtual bool MM_SendIMMetrics(KV_webservice::IMetricsData* data, Jvt::CStringW* requestId) = 0;
  // Outside the table's places: non-zero once the application has the account's web options.
  virtual int MM_IsOptionsLoaded() { return 0; }
  // Outside the table's places: the account's 64-bit web-policy word (bits 0x8 and 0x20 read
  // by the messenger); 0 until the options are loaded.
  virtual uint64_t MM_GetWebPolicyWord() { return 0; }
  // The web-service module's file-storage interface; null while the module offers none.
  virtual IMessengerFileWebService* MM_GetFileWebService() { return nullptr; }
  // Outside the table's places: emits the web-service module's signing request of my device
  // certificate with the end-to-end context's two texts (the request PEM and its request id),
  // unchanged; non-zero when the module took it. The answer reaches the messenger's
  // WSResponse_MSG_OnCertSigned through the application's web-service sink.
  virtual int MSG_RequestToSignCert(const Jvt::CStringW& requestPem, const Jvt::CStringW& requestId) = 0;

 protected:
  ~IOrvaMessagerUtil() = default;
};

// The application utility's places 19 and 20 take a kind text with an out list, and a value by
// address with four more; the XMPP client's plain value events reach them so: the two values as
// the kind "a,b" (the list answered is not kept), the first of five by address. 0 without a
// utility.
int RelayValuesToUtilPlace19(IOrvaMessagerUtil* util, int32_t a, int32_t b);
int RelayValuesToUtilPlace20(IOrvaMessagerUtil* util, int32_t value1, int32_t value2, int32_t value3,
                             int32_t value4, int32_t value5);

}  // namespace ns_orva_messager
