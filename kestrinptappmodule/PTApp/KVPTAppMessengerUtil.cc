// What the messenger asks of the application object through its utility interface: account
// texts, the web-service module's handles, the meeting state its presence shows, the feature
// mask it announces to the chat service, and a few hand-offs. Most are one-line forwarders; the
// messenger calls them on the UI thread and none blocks.
#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/accounts/OrvaAccountManager.h"
#include "kestrinptappmodule/calendar/OrvaAddressBookHelper.h"
#include "kestrinptappmodule/calendar/QMPTMeetingMgr.h"
#include "kestrinptappmodule/confinstance/ConfInstanceMgr.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/update/WebServiceMetricsSender.h"
#include "outside/jvt/extra_stores.h"
#include "outside/jvt/jvt_log.h"

namespace {

// The features every client announces; the web's TPV2 switch adds bit 13 and personal groups
// bit 17.
constexpr int64_t kClientFeatures = 351991;        // 0x55EF7
constexpr int64_t kClientFeaturesTPV2 = 360183;    // 0x57EF7
constexpr int64_t kPersonalGroupFeature = 0x20000;
// The messenger's tokens count as a day old after this many minutes.
constexpr int64_t kDayMinutes = 1440;
// Sources the user's presence shows while the room is busy with a meeting.
constexpr int32_t kSourceSharing = 4;
constexpr int32_t kSourceMeeting = 2;

}  // namespace

int CKVPTApp::MM_IsDayOldSince() {
  if (m_accountMgr == nullptr) return 0;
  const Jvt::Time since = m_accountMgr->GetXmppTokenTime();
  if (since.is_null()) return 0;
  return Jvt::Time::MM_Now() - since >= Jvt::TimeDelta::FromMinutes(kDayMinutes) ? 1 : 0;
}

void CKVPTApp::MM_GetAccountText(Jvt::CStringW* out, int32_t which) {
  if (out == nullptr || m_accountMgr == nullptr) return;
  *out = which == 1 ? m_accountMgr->GetXmppToken() : m_accountMgr->GetChatToken();
}

void CKVPTApp::MM_GetABContactsText(Jvt::CStringW* out) {
  if (out == nullptr || m_abContactsHelper == nullptr) return;
  *out = m_abContactsHelper->GetBindPhoneNumber();
}

void CKVPTApp::MM_GetABBuddyText(Jvt::CStringW* out, int32_t which) {
  if (out == nullptr) return;
  if (which == 1) {
    if (m_accountMgr != nullptr) *out = m_accountMgr->GetJID();
    return;
  }
  Jvt::CStringW text;
  if (Jvt::IOrvaAddressBookBuddyData* data = Jvt::GetOrvaAddressBookBuddyData()) {
    if (!data->ReadText(&text)) text.Empty();
  }
  *out = text;
}

void CKVPTApp::MM_GetFirstName(Jvt::CStringW* out) {
  if (out != nullptr && m_accountMgr != nullptr) *out = m_accountMgr->GetFirstName();
}
void CKVPTApp::MM_GetLastName(Jvt::CStringW* out) {
  if (out != nullptr && m_accountMgr != nullptr) *out = m_accountMgr->GetLastName();
}
void CKVPTApp::MM_GetAccountName(Jvt::CStringW* out) {
  if (out != nullptr && m_accountMgr != nullptr) *out = m_accountMgr->GetAccountName();
}
void CKVPTApp::MM_GetSmallPictureUrl(Jvt::CStringW* out) {
  if (out != nullptr && m_accountMgr != nullptr) *out = m_accountMgr->GetSmallPictureUrl();
}
void CKVPTApp::MM_GetVCardPath(Jvt::CStringW* out) {
  if (out != nullptr && m_accountMgr != nullptr) *out = m_accountMgr->GetLocalPicturePath();
}
void CKVPTApp::MM_GetEmail(Jvt::CStringW* out) {
  if (out != nullptr && m_accountMgr != nullptr) *out = m_accountMgr->GetEmail();
}
void CKVPTApp::MM_GetAccountId(Jvt::CStringW* out) {
  if (out != nullptr && m_accountMgr != nullptr) *out = m_accountMgr->GetAccountId();
}
void CKVPTApp::MM_GetUserId(Jvt::CStringW* out) {
  if (out != nullptr && m_accountMgr != nullptr) *out = m_accountMgr->GetUserID();
}
void CKVPTApp::MM_GetUserSID(Jvt::CStringW* out) {
  if (out != nullptr) *out = Jvt::GetUserSID();
}
void CKVPTApp::MM_GetRoomDeviceId(Jvt::CStringW* out) {
  if (out != nullptr && m_confInstanceMgr != nullptr) *out = m_confInstanceMgr->GetRoomDeviceId();
}

ITQNPTUserProfile* CKVPTApp::MM_GetAccountObject() {
  return m_accountMgr;
}

KV_webservice::IKVWebServiceRequestRunner* CKVPTApp::MM_GetRequestEmitter() {
  return m_KVWebService != nullptr ? m_KVWebService->GetRequestRunner() : nullptr;
}

ns_orva_messager::IMessengerFileWebService* CKVPTApp::MM_GetFileWebService() {
  return m_KVWebService != nullptr ? m_KVWebService->GetMain()->GetFileStorage() : nullptr;
}

int CKVPTApp::MM_DownloadAvatar(const Jvt::CStringW& url, const Jvt::CStringW& localPath,
                                int32_t useCache, Jvt::CStringW* requestId) {
  if (m_KVWebService == nullptr) return 0;
  JVT_LOG(1) << "[CKVPTApp::MM_DownloadAvatar] Start to download file, URL:" << url
             << " local path:" << localPath << " use cache:" << useCache;
  Jvt::CStringW id;
  const int result = m_KVWebService->GetMain()->DownloadFile(url, localPath, &id);
  if (requestId != nullptr) *requestId = id;
  return result;
}

int64_t CKVPTApp::MM_GetClientFeatures() {
  int64_t mask = kClientFeatures;
  ns_orva_messager::COrvaMessenger* messenger = GetMessenger_27();
  if (messenger == nullptr) return mask;
  if (messenger->IsWebTPV2Enabled()) {
    mask = kClientFeaturesTPV2;
    JVT_LOG(1) << "[CKVPTApp::MM_GetClientFeatures] Here is Win/Mac/IOS/Android and web enables TPV2."
               << mask;
  } else {
    JVT_LOG(1) << "[CKVPTApp::MM_GetClientFeatures] Here is Win/Mac/IOS/Android and web doesn't "
                  "enable TPV2."
               << mask;
  }
  if (messenger->IsPersonalGroupEnabled()) {
    mask += kPersonalGroupFeature;
    JVT_LOG(1) << "[CKVPTApp::MM_GetClientFeatures] Here is Win/Mac/IOS/Android and web enables "
                  "personal group."
               << mask;
  } else {
    JVT_LOG(1) << "[CKVPTApp::MM_GetClientFeatures] Here is Win/Mac/IOS/Android and web doesn't "
                  "enable personal group."
               << mask;
  }
  return mask;
}

int CKVPTApp::MSG_GetMeetingSource(int32_t* source) {
  int32_t local = 0;
  if (source == nullptr) source = &local;
  if (m_localShareActive != 0) {
    *source = kSourceSharing;
    return 1;
  }
  *source = 0;
  const int callStatus = GetCallStatus();
  if (callStatus == 1 || callStatus == 2) {
    *source = QueryAppShareStatus() == 1 ? kSourceSharing : kSourceMeeting;
    return 1;
  }
  if (m_meetingMgr == nullptr) return 0;
  int32_t eventSource = 0;
  int32_t busy = 0;
  if (m_meetingMgr->GetRoomCalendarStatus(&eventSource, &busy) != 0) {
    JVT_LOG(1) << "[CKVPTApp::MSG_GetMeetingSource] eventSource:" << eventSource << " busy:" << busy;
    *source = eventSource;
    return busy;
  }
  JVT_LOG(1) << "[CKVPTApp::MSG_GetMeetingSource] failed, at last return false.";
  return 0;
}

int CKVPTApp::MM_IsRoomBusy(int32_t flag) {
  const int callStatus = GetCallStatus();
  if (callStatus == 1 || callStatus == 2) return 1;
  if (flag != 0 || m_meetingMgr == nullptr) return 0;
  int32_t eventSource = 0;
  int32_t busy = 0;
  if (m_meetingMgr->GetRoomCalendarStatus(&eventSource, &busy) == 0) return 0;
  return busy;
}

ns_im_notification::NotificationSettingMgrImpl* CKVPTApp::MM_GetNotificationSettingMgr() {
  return m_notificationSettingMgr;
}
ns_unsupport_message::UnsupportMessageMgrImpl* CKVPTApp::MM_GetUnsupportMessageMgr() {
  return m_unsupportMessageMgr;
}
ns_orva_messager::ISearchMgr* CKVPTApp::MM_GetSearchMgr() { return m_searchMgr; }

void CKVPTApp::MGS_PbxActionReceived(int32_t type, int32_t unreadCount) {
  JVT_LOG(1) << "CKVPTApp::MGS_PbxActionReceived type : " << type
             << " : unread count : " << unreadCount;
}

int CKVPTApp::MM_OpenURL(const Jvt::CStringW& url) {
  if (url.IsEmpty()) return 0;
  SendMessageToLauncherSdk(url, Jvt::CStringW());
  return 1;
}

int CKVPTApp::MM_GetWebServiceValue() {
  if (m_KVWebService == nullptr) return 0;
  KV_webservice::IKVWebServiceMain* main = m_KVWebService->GetMain();
  return main != nullptr ? main->GetServiceValue() : 0;
}

bool CKVPTApp::MM_SendIMMetrics(KV_webservice::IMetricsData* data, Jvt::CStringW* requestId) {
  return CWebServiceMetricsSender(m_KVWebService).SendIMMetrics(data, requestId);
}

int CKVPTApp::MSG_RequestToSignCert(const Jvt::CStringW& requestPem, const Jvt::CStringW& requestId) {
  if (m_KVWebService == nullptr) return 0;
  KV_webservice::IKVWebServiceMain* main = m_KVWebService->GetMain();
  if (main == nullptr) return 0;
  // The request is PEM text (ASCII); the module takes it narrow.
  return main->SignDeviceCert(Jvt::WideToUTF8(requestPem.view()), requestId) != 0 ? 1 : 0;
}

int CKVPTApp::MM_CallWebService(const Jvt::CStringW& firstKey, const Jvt::CStringW& secondKey,
                                Jvt::CStringW* requestId) {
  if (m_KVWebService == nullptr) return 0;
  KV_webservice::IKVWebServiceMain* main = m_KVWebService->GetMain();
  return main != nullptr ? main->SearchContacts(firstKey, secondKey, requestId) : 0;
}

void CKVPTApp::MM_FillContactsPresence(ns_orva_messager::ContactsPresenceRecord* record) {
  if (record == nullptr) return;
  record->deviceType = m_nosDeviceInfo.deviceType;
  record->deviceId = m_nosDeviceInfo.deviceId;
  record->deviceToken = m_nosDeviceInfo.deviceToken;
  record->notificationText = GetNOSDeviceID(1);
  record->computerName = GetComputerName();
}

void CKVPTApp::MM_NotifyCertVerifyFailed(const ns_orva_messager::MessengerCertRecord& record) {
  // The messenger's own connection is reported like one of the web service's, under a request
  // id of its own so that the prompt can tell them apart.
  Jvt::TLSCertItem item;
  item.sn = record.sn;
  item.fp = record.fp;
  item.cafp = record.cafp;
  item.dns = record.dns;
  item.issuer = record.issuer;
  item.subject = record.subject;
  item.reqId = "swra.apqamzrlt.xsge.bjhvz.lbi.jc";
  VTLS_NotifyCertItemVerifyFailed(&item);
}

int CKVPTApp::MM_IsOptionsLoaded() { return m_webOptionsLoaded; }
uint64_t CKVPTApp::MM_GetWebPolicyWord() { return m_webOptionsLoaded != 0 ? m_webPolicyWord : 0; }
