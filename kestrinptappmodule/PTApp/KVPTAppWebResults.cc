// One-step operations the user interface asks of the web-service module and one-step results it
// sends back; the meeting process's small messages; what the module asks of the application
// object; the saved meeting numbers; the room logo and the meeting background images.
#include <algorithm>
#include <sstream>
#include <sys/stat.h>
#include <vector>

#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/PTApp/KVPTAppSink.h"
#include "kestrinptappmodule/PTApp/KVPTAppUserKeySuffix.h"
#include "kestrinptappmodule/PTApp/LogSafeText.h"
#include "kestrinptappmodule/accounts/OrvaAccountManager.h"
#include "kestrinptappmodule/confinstance/ConfInstanceMgr.h"
#include "kestrinptappmodule/mmessager/FileManagers.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/notification/NotificationMgr.h"
#include "kestrinptappmodule/common/qAssistant/sip/PhoneManagers.h"
#include "kestrinptappmodule/search/SearchMgr.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"
#include "kestrinptappmodule/xmpp/XmppManagers.h"
#include "outside/jvt/crypto_util.h"
#include "outside/jvt/extra_stores.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/main_store.h"
#include "outside/jvt/message_queue.h"
#include "outside/jvt/services.h"
#include "outside/websvc/kv_webservice.h"

namespace {

// Carries requests from the user interface and the meeting process to the web-service module and
// hands the module's later answers to the sink, the messenger, the search manager or the account
// manager. A request method returns the module's immediate answer, or 0 when the service pointer
// is null; the real result comes back later through an On... method and is matched by request id
// where one is kept. Members such as m_ipLocation and m_backgroundDownloads hold state between the
// two halves. The saved meeting numbers stand apart from this and live in the application property
// store.
constexpr wchar_t kOrvaChat[] = L"OrvaChat";
constexpr wchar_t kSavedMeetingIdKey[] = L"com.orva.client.saved.meetingid";

// Null in gives null out, and GetMain may itself give null, so a caller needs one check on the
// result to cover both cases.
KV_webservice::IKVWebServiceMain* ResultsMainOf(KV_webservice::IKVWebServiceAPI* ws) {
  return ws != nullptr ? ws->GetMain() : nullptr;
}
KV_webservice::IKVWebServiceLogin* ResultsLoginOf(KV_webservice::IKVWebServiceAPI* ws) {
  return ws != nullptr ? ws->GetLogin() : nullptr;
}

// A wide text with the blanks of both ends removed.
Jvt::CStringW Trimmed(const std::wstring& text) {
  // The end index moves down only while it is above the start index, so a text of nothing but
  // blanks ends with both equal and gives an empty text. For " 123 " the start becomes 1 and the
  // end 4, and substr(1, 3) gives "123".
  const auto blank = [](wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n'; };
  size_t b = 0;
  size_t e = text.size();
  while (b < e && blank(text[b])) ++b;
  while (e > b && blank(text[e - 1])) --e;
  return Jvt::CStringW(text.substr(b, e - b).c_str());
}

// False for a missing path, a folder or a file of zero bytes, so a download that left nothing
// behind is not taken for an image.
bool NonEmptyFile(const Jvt::CStringW& path) {
  struct stat st {};
  const std::string p = Jvt::WideToUTF8(path.view()).GetString();
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

// The GUID after the prefix gives each download its own file name, so a new download does not
// write over the file of an earlier one. The prefix may be empty.
Jvt::CStringW NewGuidName(const wchar_t* prefix) {
  Jvt::CStringW name(prefix);
  name += Jvt::JvtGUID().GetStr();
  return name;
}

}  // namespace

// ---- forwarders ----

int CKVPTApp::SDK_Auth(const Jvt::CStringW& a, const Jvt::CStringW& b) {
  KV_webservice::IKVWebServiceMain* main = ResultsMainOf(m_KVWebService);
  if (main == nullptr) {
    JVT_LOG(3) << "[CKVPTApp::SDK_Auth] Please Init web service first";
    return 0;
  }
  // The answer is written into a member, not a local, so it is still there after this method has
  // returned.
  return main->SDKAuth(a, b, &m_sdkAuthAnswer);
}

int CKVPTApp::SendEmail(const Jvt::CStringW& to, const Jvt::CStringW& subject,
                        const Jvt::CStringW& body, const Jvt::CStringW& attachment,
                        const std::vector<Jvt::CStringW>& list, int32_t flag) {
  KV_webservice::IKVWebServiceMain* main = ResultsMainOf(m_KVWebService);
  if (main == nullptr) {
    JVT_LOG(3) << "[CKVPTApp::SendEmail] Please Init web service first";
    return 0;
  }
  return main->SendEmail(to, subject, body, attachment, list, flag);
}

int CKVPTApp::SendEmail_179(const Jvt::CStringW& to, const Jvt::CStringW& subject,
                            const Jvt::CStringW& body, const Jvt::CStringW& attachment,
                            int32_t flag) {
  return SendEmail(to, subject, body, attachment, std::vector<Jvt::CStringW>(), flag);
}

int CKVPTApp::SendReport(const Jvt::CStringW& report, Jvt::CStringW* requestId) {
  KV_webservice::IKVWebServiceMain* main = ResultsMainOf(m_KVWebService);
  if (main == nullptr) {
    JVT_LOG(3) << "[CKVPTApp::SendReport] Please Init web service first";
    return 0;
  }
  Jvt::CStringW id;
  const int answer = main->SendReport(report, &id);
  if (requestId != nullptr) *requestId = id;
  JVT_LOG(1) << "[CKVPTApp::SendReport] Send report " << report << " return:" << answer
             << " request id:" << id;
  return answer;
}

// Fetches the web-service interface from the message queue when m_KVWebService is still null, and
// keeps it there for the other methods. Those, such as SDK_Auth and SendEmail, do not fetch it
// themselves and return 0 while it is null. If the queue, the module or the interface is not
// there, this returns 0 and the language is not set.
int CKVPTApp::SetLanguageID(int32_t id) {
  if (m_KVWebService == nullptr) {
    Jvt::IJvtMQService* mq = MessageQueueService();
    Jvt::IJvtMessageQueueClient* module =
        mq != nullptr ? mq->QueryModule(KV_webservice::kWebServiceModuleId) : nullptr;
    if (module != nullptr) {
      m_KVWebService = static_cast<KV_webservice::IKVWebServiceAPI*>(
          module->QueryInterfaceByClassID(KV_webservice::kWebServiceClassId));
    }
  }
  KV_webservice::IKVWebServiceMain* main = ResultsMainOf(m_KVWebService);
  if (main == nullptr) return 0;
  JVT_LOG(1) << "[CKVPTApp::SetLanguageID] ID: " << id;
  return main->SetLanguageID(id);
}

int CKVPTApp::QuerySSOVanityURL(const Jvt::CStringW& email, Jvt::CStringW* requestId,
                                int32_t vendor) {
  KV_webservice::IKVWebServiceMain* main = ResultsMainOf(m_KVWebService);
  if (main == nullptr) {
    JVT_LOG(3) << "[CKVPTApp::QuerySSOVanityURL] Failed for no web-service obj, Email: " << email;
    return 0;
  }
  // The vendor is stored before the query goes out and is not put back if the query returns 0.
  // Without the web service the method has already returned, so the stored vendor is then
  // unchanged.
  if (m_accountMgr != nullptr) m_accountMgr->SetSSOCloudType(vendor);
  Jvt::CStringW id;
  const int answer = main->QuerySSOVanityURL(email, &id);
  if (requestId != nullptr) *requestId = id;
  JVT_LOG(1) << "[CKVPTApp::QuerySSOVanityURL] Email: " << email << " Vendor:" << vendor
             << " ReqID:" << id << " Ret:" << answer;
  return answer;
}

// Gives the caller the last known location at once and, when refresh is not 0, also asks for a new
// one. The new location is not in *location on return: it arrives in OnQueryIPLocation, which
// updates m_ipLocation and tells the sink. With refresh 0 the return value is 1 even if no
// location has been learned yet and both texts are empty.
int CKVPTApp::GetIPLocation(WStringPair* location, int32_t refresh) {
  KV_webservice::IKVWebServiceMain* main = ResultsMainOf(m_KVWebService);
  if (main == nullptr) {
    JVT_LOG(3) << "[CKVPTApp::GetIPLocation] Failed for no web-service obj";
    return 0;
  }
  if (location != nullptr) *location = m_ipLocation;
  if (refresh == 0) return 1;
  Jvt::CStringW id;
  const int answer = main->QueryIPLocation(&id);
  JVT_LOG(1) << "[CKVPTApp::GetIPLocation] ReqID:" << id << " Ret:" << answer;
  return answer;
}

int CKVPTApp::ForwardWebServiceOp39(int32_t a, int32_t b) {
  KV_webservice::IKVWebServiceLogin* login = ResultsLoginOf(m_KVWebService);
  return login != nullptr ? login->SignInPlace39(a, b) : 0;
}

int CKVPTApp::ForwardWebServiceOp40(int32_t a, int32_t b) {
  KV_webservice::IKVWebServiceLogin* login = ResultsLoginOf(m_KVWebService);
  return login != nullptr ? login->SignInPlace40(a, b) : 0;
}

int CKVPTApp::ForwardWebServiceOp41(int32_t a, int32_t b, int32_t c) {
  KV_webservice::IKVWebServiceLogin* login = ResultsLoginOf(m_KVWebService);
  return login != nullptr ? login->SignInPlace41(a, b, c) : 0;
}

Jvt::CStringW CKVPTApp::GetWebServiceText76() {
  KV_webservice::IKVWebServiceMain* main = ResultsMainOf(m_KVWebService);
  return main != nullptr ? main->GetText76() : Jvt::CStringW();
}

int CKVPTApp::QueryWebService58() {
  KV_webservice::IKVWebServiceMain* main = ResultsMainOf(m_KVWebService);
  return main != nullptr ? main->Query58(Jvt::CStringW(), 0) : 0;
}

// The return value says whether the web service was there, not whether the text has content: an
// empty text still returns 1, and so does a null out.
int CKVPTApp::GetWebServiceText81(Jvt::CStringA* out) {
  KV_webservice::IKVWebServiceMain* main = ResultsMainOf(m_KVWebService);
  if (main == nullptr) return 0;
  if (out != nullptr) *out = main->GetText81();
  return 1;
}

// Joins the stored address, "&" and a web token, so an address A and a token T give "A&T". The
// output is emptied first, so on a return of 0 the caller does not keep an older address. The
// result contains the token and should be treated as a credential, for example when logging.
int CKVPTApp::GetMarketplaceURL(Jvt::CStringW* out) {
  if (out != nullptr) out->Empty();
  KV_webservice::IKVWebServiceMain* main = ResultsMainOf(m_KVWebService);
  if (main == nullptr || m_marketplaceURL.IsEmpty() || out == nullptr) return 0;
  *out = m_marketplaceURL;
  *out += L"&";
  *out += main->GetWebToken(0);
  return 1;
}

// ---- result relays ----

void CKVPTApp::OnSendReport(const Jvt::CStringW& requestId, int32_t result) {
  JVT_LOG(1) << "[CKVPTApp::OnSendReport] Request:" << requestId << " result:" << result;
  if (m_pKVPTAppSink != nullptr) m_pKVPTAppSink->OnSendReportResult(requestId, result);
}

void CKVPTApp::OnQuerySSOVanityURL(const Jvt::CStringW& requestId, int32_t result,
                                   const Jvt::CStringW& url) {
  JVT_LOG(1) << "[CKVPTApp::OnQuerySSOVanityURL] ReqID:" << requestId << " Result:" << result
             << " URL:" << url;
  if (m_pKVPTAppSink != nullptr) m_pKVPTAppSink->OnQuerySSOVanityURLResult(requestId, result, url);
}

void CKVPTApp::OnQueryIPLocation(const Jvt::CStringW& requestId, int32_t result,
                                 const Jvt::CStringW& ip, const Jvt::CStringW& location) {
  JVT_LOG(1) << "[CKVPTApp::OnQueryIPLocation] ReqID:" << requestId << " Result:" << result
             << " IP:" << ip << " LOC:" << location;
  // Only a successful answer replaces the stored pair, so after a failed query GetIPLocation goes
  // on giving the last good location. The sink hears of both outcomes.
  if (result == 0) {
    m_ipLocation.first = ip;
    m_ipLocation.second = location;
  }
  if (m_pKVPTAppSink != nullptr) m_pKVPTAppSink->OnQueryIPLocationResult(result, location);
}

void CKVPTApp::OnProxyDetectCompleteAfterNetworkChanged(int32_t state) {
  JVT_LOG(1) << "[CKVPTApp::OnProxyDetectCompleteAfterNetworkChanged] State:" << state;
}

void CKVPTApp::OnQpnsNotifyURLRefreshedByXmppRefreshToken(const Jvt::CStringW& url,
                                                          int32_t result) {
  JVT_LOG(1) << "[CKVPTApp::OnQpnsNotifyURLRefreshedByXmppRefreshToken] qpns notify url:"
             << AddressWithoutQuery(url) << "result:" << result;
  // An empty address or a failed refresh leaves the earlier push address in use.
  if (!url.IsEmpty() && result == 0) m_pushNotificationURL = url;
}

// The text has two meanings: with result 0 it is the new value of the field, otherwise it is an
// error message. That is why the account manager is touched only on result 0. The sink is told in
// every case, including an empty text, and gets the request pointer back unchanged.
void CKVPTApp::HandleProfileFieldUpdated(const Jvt::CStringW& text, const void* request,
                                         int32_t result, int32_t type) {
  if (result == 0 && !text.IsEmpty() && m_accountMgr != nullptr) {
    if (type == 1) {
      m_accountMgr->SetDefaultCallinTollCountry(text);
    } else if (type == 3) {
      m_accountMgr->UpdateUserToken(text);
    }
    // Type 2 names the signed-in user's record, which the account manager applies itself
    // once its profile answer arrives.
  }
  if (!text.IsEmpty()) {
    // A new value may be a credential (type 3 is the user token): only an error text is shown.
    if (result != 0) {
      JVT_LOG(1) << "CKVPTApp::HandleProfileFieldUpdated, type:" << type << " result:" << result
                 << ", Error message:" << text;
    } else {
      JVT_LOG(1) << "CKVPTApp::HandleProfileFieldUpdated, type:" << type << " result:" << result
                 << ", value length:" << text.GetLength();
    }
  }
  if (m_pKVPTAppSink != nullptr) m_pKVPTAppSink->OnProfileFieldUpdated(request, result, type, text);
}

void CKVPTApp::OnNetworkSwitched(int32_t state, const Jvt::CStringW& address) {
  if (m_confInstanceMgr != nullptr) m_confInstanceMgr->SendNetworkSwitch(state, address);
  if (m_pKVPTAppSink != nullptr) m_pKVPTAppSink->OnNetworkChanged();
  // The SIP manager takes the address first and the state second, the reverse of the order used
  // for the meetings above.
  if (ns_phone::CSipCallServiceMgr* sip = GetSipCallServiceMgr()) {
    sip->OnNetWorkStateChanged(address, state);
  }
}

void CKVPTApp::OnFileTransferEvent(const Jvt::CStringW& text, int64_t a, int64_t b) {
  if (m_privateStickerMgr != nullptr) m_privateStickerMgr->ReceiveEvent(3, text, a, b, 1);
}

void CKVPTApp::OnNotificationRegisterResult(const Jvt::CStringW& requestId, int32_t result,
                                            const Jvt::CStringW& data) {
  if (m_notificationMgr != nullptr) {
    m_notificationMgr->WSRet_NotificationRegister(requestId, result, data);
  }
}

// Both receivers get the answer, with no check of which of them sent the request; the request id
// goes along so that they can match it. The answer pointer is passed on as it is, not copied here.
void CKVPTApp::OnSearchFileContent(const Jvt::CStringW& requestId, int32_t result,
                                   const void* answer) {
  if (m_searchMgr != nullptr) m_searchMgr->OnFileSearchResult(requestId, result, answer);
  if (m_messenger != nullptr) m_messenger->WSResponse_SearchFileContent(requestId, result, answer);
}

void CKVPTApp::OnSearchMessageContent(const Jvt::CStringW& requestId, int32_t result,
                                      const void* answer) {
  if (m_searchMgr != nullptr) m_searchMgr->OnMessageSearchResult(requestId, result, answer);
  if (m_messenger != nullptr) {
    m_messenger->WSResponse_SearchMessageContent(requestId, result, answer);
  }
}

// ---- the meeting process's messages ----

int CKVPTApp::IPCMessage_UploadPicture(const Jvt::CStringW& path) {
  JVT_LOG(1) << "[CKVPTApp::IPCMessage_UploadPicture] PicPath:" << path;
  return UploadPicture(path);
}

int CKVPTApp::IPCMessage_UpdateProfileName(const Jvt::CStringW& firstName,
                                           const Jvt::CStringW& lastName) {
  JVT_LOG(1) << "[CKVPTApp::IPCMessage_UpdateProfileName] FirstName:" << firstName
             << " LastName:" << lastName;
  return UpdateProfileName(firstName, lastName);
}

int CKVPTApp::IPCMessage_LCPUpdated() {
  JVT_LOG(1) << "[CKVPTApp::IPCMessage_LCPUpdated()] start ";
  KV_webservice::IMeetingItem* item = GetActiveMeetingItem();
  if (item == nullptr) return 0;
  const Jvt::CStringW userId = m_accountMgr != nullptr ? m_accountMgr->GetUserID() : Jvt::CStringW();
  if (!userId.IsEmpty() && userId == item->GetHostId()) {
    JVT_LOG(1) << "[CKVPTApp::IPCMessage_LCPUpdated()] It's my meeting, update room devices with "
                  "the on-going meetings. ";
  }
  return 1;
}

int CKVPTApp::OnMeetingProcessEvent(intptr_t a, intptr_t b, intptr_t c) {
  if (m_pKVPTAppSink != nullptr) m_pKVPTAppSink->OnMeetingProcessEvent(a, b, c);
  return 0;
}

int CKVPTApp::OnMeetingProcessRecord(const MeetingProcessRecord& record) {
  // The sink gets the address of the caller's record, not a copy. A sink that needs the data after
  // it returns has to copy it.
  if (m_pKVPTAppSink != nullptr) m_pKVPTAppSink->OnMeetingProcessRecord(&record);
  return 0;
}

// A locale of 0 counts as not set, and nothing is sent then. The domain is optional: without the
// web service, or with an empty domain, the meetings get the locale alone and the return value is
// still 1.
int CKVPTApp::PushDeviceLocaleToMeetings() {
  if (m_deviceLocale == 0 || m_confInstanceMgr == nullptr) return 0;
  KV_webservice::IKVWebServiceMain* main = ResultsMainOf(m_KVWebService);
  const Jvt::CStringW domain = main != nullptr ? main->GetWebDomain(0) : Jvt::CStringW();
  m_confInstanceMgr->SendDeviceLocale(m_deviceLocale);
  if (!domain.IsEmpty()) m_confInstanceMgr->SwitchWebDomain(domain);
  return 1;
}

// ---- what the web-service module asks ----

int CKVPTApp::NotifyLocalAddressChanged(const Jvt::CStringW& from, const Jvt::CStringW& to) {
  JVT_LOG(1) << "[CKVPTApp::NotifyLocalAddressChanged] from:" << from << " to:" << to;
  if (m_pKVPTAppSink != nullptr) m_pKVPTAppSink->OnLocalAddressChanged(from, to);
  return 1;
}

// Builds the identifier from the MAC address: its UTF-8 text goes through TextToBytes and the
// resulting bytes through Base64Encode. If there is no address or no coding object, or either step
// returns 0, the room device id is used instead. The return value is 1 exactly when *out is not
// empty.
int CKVPTApp::GetDeviceIdentifier(Jvt::CStringW* out) {
  if (out == nullptr) return 0;
  out->Empty();
  const Jvt::CStringW mac = Jvt::GetMacAddress();
  Jvt::IOrvaCryptoUtil* coding = MM_GetWebServiceUtility();
  if (!mac.IsEmpty() && coding != nullptr) {
    Jvt::CStringA digest;
    Jvt::CStringA text;
    if (coding->TextToBytes(Jvt::WideToUTF8(mac.view()), &digest) != 0 &&
        coding->Base64Encode(digest, &text) != 0) {
      *out = Jvt::UTF8ToWide(std::string(text.view()));
    }
  }
  if (out->IsEmpty() && m_confInstanceMgr != nullptr) *out = m_confInstanceMgr->GetRoomDeviceId();
  return out->IsEmpty() ? 0 : 1;
}

// Only the cloud number that GetSSODomain writes through its pointer is wanted; the domain it
// returns is dropped. The number starts at 0, which is the answer if the call leaves it alone.
int CKVPTApp::AppApi98Number() {
  int cloud = 0;
  GetSSODomain(&cloud);
  return cloud;
}

int CKVPTApp::IsChinaCloud() { return GetCurrentVendor() == 1 ? 1 : 0; }

int CKVPTApp::GetDeviceLocale() { return m_deviceLocale; }

// ---- the XMPP message service ----

int CKVPTApp::ForwardSearchHistoryMessage(const Jvt::CStringW& requestId, int32_t result,
                                          const void* answer) {
  if (m_messenger == nullptr) return 0;
  m_messenger->MicroService_OnSearchHistoryMessage(requestId, result, answer);
  return 1;
}

int CKVPTApp::GetXmsQueryText(Jvt::CStringW* out) {
  if (out != nullptr) *out = m_xmsText1;
  return 1;
}

// The secret is copied out even when it is empty, so the caller has to go by the return value. The
// log line reports only that the secret is absent and does not show its content.
int CKVPTApp::MicroService_GetXmppSecret(Jvt::CStringA* out) {
  if (out != nullptr) *out = m_xmsSecret;
  if (m_xmsSecret.IsEmpty()) {
    JVT_LOG(3) << "[CKVPTApp::MicroService_GetXmppSecret] No XMS secret, please contact XMPP "
                  "service admin.";
  }
  return m_xmsSecret.IsEmpty() ? 0 : 1;
}

int CKVPTApp::RefreshXmsText(Jvt::CStringW* out) {
  KV_webservice::IKVWebServiceLogin* login = ResultsLoginOf(m_KVWebService);
  if (login == nullptr) return 0;
  // m_xmsText1 is the input and m_xmsText2 takes the new token. The caller receives whatever
  // m_xmsText2 holds after the call, whatever the answer was, so the return value has to be
  // checked before the text is used.
  const int answer = login->RefreshChatToken(m_xmsText1, &m_xmsText2);
  if (out != nullptr) *out = m_xmsText2;
  return answer;
}

int CKVPTApp::MicroService_NeedToRenewXMSSecret(int32_t) {
  JVT_LOG(3) << "[CKVPTApp::MicroService_NeedToRenewXMSSecret] try to renew secret.";
  // The null test has to come first, as the connection is asked through the same pointer. Without
  // a connection nothing is queued for later: the method returns 0 and the renewal has to be asked
  // for again.
  if (m_xmppWrapper == nullptr || m_xmppWrapper->IsXmppConnected() == 0) return 0;
  m_xmppWrapper->RenewXmsSecret();
  return 1;
}

// ---- small hooks ----

int CKVPTApp::OpenDialPad(const Jvt::CStringW& userId) {
  JVT_LOG(1) << "[CKVPTApp::OpenDialPad] usr_id:" << userId;
  if (m_confInstanceMgr != nullptr) m_confInstanceMgr->SendOpenDialPadMsgToMeeting(userId);
  return 1;
}

// With a suffix the key belongs to the signed-in user: the plain key, a dot and the text made from
// the user id. If no suffix can be made the result is empty rather than the plain key, so that
// callers can tell the two cases apart and choose the fallback themselves.
Jvt::CStringW CKVPTApp::SavedMeetingIdKey(bool withSuffix) {
  Jvt::CStringW key(kSavedMeetingIdKey);
  if (!withSuffix) return key;
  const Jvt::CStringW userId = m_accountMgr != nullptr ? m_accountMgr->GetUserID() : Jvt::CStringW();
  const Jvt::CStringW suffix = KVPTAppUserKeySuffix(MM_GetWebServiceUtility(), userId);
  if (suffix.IsEmpty()) return Jvt::CStringW();
  key += L".";
  key += suffix;
  return key;
}

// Reads the user's own entry and, if that read gives 0, the plain one. The numbers are added to
// the end of *out, which is not emptied first. The return value is 1 whenever the property store
// is there, even if no number was saved.
int CKVPTApp::GetUserInputMeetingNumber(std::vector<Jvt::CStringW>* out) {
  Jvt::IOrvaAppPropData* props = Jvt::GetOrvaAppPropData();
  if (props == nullptr) return 0;
  const Jvt::CStringW suffixed = SavedMeetingIdKey(true);
  const Jvt::CStringW plain = SavedMeetingIdKey(false);
  const Jvt::CStringW key = suffixed.IsEmpty() ? plain : suffixed;
  Jvt::CStringW value;
  int read = props->GetStringValue(key.GetString(), &value, kOrvaChat);
  if (read == 0 && !suffixed.IsEmpty()) {
    read = props->GetStringValue(plain.GetString(), &value, kOrvaChat);
  }
  JVT_LOG(1) << "[CKVPTApp::GetUserInputMeetingNumber] saved meetingIDs " << value;
  if (out == nullptr) return 1;
  std::wstringstream pieces{std::wstring(value.view())};
  std::wstring piece;
  // Splits at semicolons and skips pieces that are blank after trimming: "123; 456;;" adds "123"
  // and "456".
  while (std::getline(pieces, piece, L';')) {
    const Jvt::CStringW number = Trimmed(piece);
    if (!number.IsEmpty()) out->push_back(number);
  }
  return 1;
}

// Has to clear both entries. If only the user's entry were removed, GetUserInputMeetingNumber
// would fall back to the plain one and the old numbers would come back.
int CKVPTApp::ClearUserInputMeetingNumber() {
  Jvt::IOrvaAppPropData* props = Jvt::GetOrvaAppPropData();
  if (props == nullptr) return 0;
  const Jvt::CStringW suffixed = SavedMeetingIdKey(true);
  const Jvt::CStringW plain = SavedMeetingIdKey(false);
  // An empty value removes the entry in this store: the key stays "present but empty" as far
  // as every reader is concerned.
  bool written = props->SetStringValue((suffixed.IsEmpty() ? plain : suffixed).GetString(), L"",
                                       kOrvaChat, 0);
  if (!suffixed.IsEmpty()) {
    // The write stands on the left of || so that it runs each time. With written first, a
    // successful first write would skip this one and leave the plain entry in place.
    written = props->SetStringValue(plain.GetString(), L"", kOrvaChat, 0) || written;
  }
  return written ? 1 : 0;
}

// ---- the room logo and the meeting backgrounds ----

void CKVPTApp::DownloadRoomLogo(const Jvt::CStringW& url) {
  KV_webservice::IKVWebServiceMain* main = ResultsMainOf(m_KVWebService);
  if (main == nullptr || url.IsEmpty()) return;
  const Jvt::CStringW folder = Jvt::CFileName::GetSpecialFolder(Jvt::CFileName::kDocuments);
  const Jvt::CStringW path =
      Jvt::CFileName::Join(folder.GetString(), NewGuidName(L"roomlogo_").GetString());
  if (path.IsEmpty()) return;
  // There is one set of logo members, so a second call replaces the address, path and request id
  // of the first. They change only once the service, the address and the path are all known to be
  // usable.
  m_roomLogoURL = url;
  m_roomLogoPath = path;
  main->DownloadFile(url, path, &m_roomLogoRequestId);
}

// Turns the account's profile list into records, one per text, in list order and without skipping
// any, so a record's position is its position in the list. Fields are separated by tabs, and
// missing ones at the end stay empty: "1", "U" and "N" with tabs between give flag 1, address U,
// name N and two empty addresses.
std::vector<CKVPTApp::VideoBackgroundEntry> CKVPTApp::VideoBackgroundEntries() {
  std::vector<VideoBackgroundEntry> entries;
  const ProfileList* list = m_accountMgr != nullptr ? m_accountMgr->GetProfileListD() : nullptr;
  if (list == nullptr) return entries;
  for (const Jvt::CStringW& text : *list) {
    std::wstringstream fields{std::wstring(text.view())};
    std::wstring f[5];
    for (std::wstring& x : f) std::getline(fields, x, L'\t');
    VideoBackgroundEntry e;
    e.flag = f[0] == L"1" ? 1 : 0;
    e.url = Jvt::CStringW(f[1].c_str());
    e.name = Jvt::CStringW(f[2].c_str());
    e.thumbnailUrl = Jvt::CStringW(f[3].c_str());
    e.secondUrl = Jvt::CStringW(f[4].c_str());
    entries.push_back(e);
  }
  return entries;
}

int CKVPTApp::HasVirtualBackgroundOption() {
  return m_accountMgr != nullptr && m_accountMgr->IsPolicy13Enabled() != 0 ? 1 : 0;
}

// Empties the image stores and starts a download for each usable entry of the profile list. It
// does not wait: each started download leaves a record in m_backgroundDownloads, and
// OnVideoBackgroundImageDownloaded finishes it under its request id. Nothing is reset or fetched
// if a store, the web service or the option is absent.
void CKVPTApp::DownloadVideoBackgroundImages() {
  Jvt::IQMMeetingWebImageCache* cache = Jvt::GetMeetingWebImageCache();
  Jvt::IQMVideoBackgroundData* store = Jvt::GetVideoBackgroundData();
  KV_webservice::IKVWebServiceMain* main = ResultsMainOf(m_KVWebService);
  if (cache == nullptr || store == nullptr || main == nullptr || HasVirtualBackgroundOption() == 0) {
    return;
  }
  cache->ResetImages(0);
  cache->ResetThumbnails(0);
  store->ResetDefaultImages();
  store->ResetCustomImages();
  const Jvt::CStringW folder = Jvt::GetDefaultVideoBackgroundFolder();
  // Called for its effect, since asking for the folder creates it; the path is not needed here.
  Jvt::GetCustomVideoBackgroundFolder();
  if (folder.IsEmpty()) return;
  const std::vector<VideoBackgroundEntry> entries = VideoBackgroundEntries();
  for (size_t i = 0; i < entries.size(); ++i) {
    const VideoBackgroundEntry& e = entries[i];
    if (e.flag != 0 || e.url.IsEmpty() || cache->KnowsUrl(e.url.GetString())) continue;
    if (m_backgroundDownloads.FindByUrl(e.url)) continue;  // already on its way
    ImageDownloadRecord d;
    d.localPath = Jvt::CFileName::Join(folder.GetString(), NewGuidName(L"").GetString());
    // A download that does not start leaves no record, so a later call can try the address again.
    // The request id is filled in here, before the record is copied into the list.
    if (main->DownloadFile(e.url, d.localPath, &d.downloadRequestId) == 0) continue;
    d.kind = 1;
    d.url = e.url;
    d.name = e.name;
    d.extra = e.thumbnailUrl;
    d.state = 0;
    // Counts from 1 over the whole profile list, skipped entries included: if the first entry is
    // skipped, the second still gets 2.
    d.index = static_cast<int32_t>(i) + 1;
    d.flag = 1;
    d.secondUrl = e.secondUrl;
    // Allows one further attempt, and only where there is a second address to use for it.
    d.retry = e.secondUrl.IsEmpty() ? 0 : 1;
    m_backgroundDownloads.AddCopy(d);
  }
}

// Returns 0 when a store is absent or the request id is not in the list, and 1 once the answer has
// been dealt with, whether the image was registered or not.
int CKVPTApp::OnVideoBackgroundImageDownloaded(const Jvt::CStringW& requestId,
                                               const Jvt::CStringW& path, int32_t result) {
  Jvt::IQMMeetingWebImageCache* cache = Jvt::GetMeetingWebImageCache();
  Jvt::IQMVideoBackgroundData* store = Jvt::GetVideoBackgroundData();
  if (cache == nullptr || store == nullptr) return 0;
  ImageDownloadRecord* record = m_backgroundDownloads.FindByRequest(requestId);
  if (record == nullptr) return 0;
  // Copied before the record is taken from the list, because the record pointer must not be used
  // after that.
  const Jvt::CStringW file = path.IsEmpty() ? record->localPath : path;
  if (result == 0) {
    // The record leaves the list; it is copied out when there is a file to register.
    ImageDownloadRecord done;
    // The record is taken out before the file is looked at, so an empty or absent file also ends
    // the download, with nothing registered.
    if (m_backgroundDownloads.TakeByRequest(requestId, file, 0, &done) == 0 ||
        !NonEmptyFile(file)) {
      return 1;
    }
    bool registered = false;
    {
      // The inner braces keep both writes inside one transaction block and end it before the log
      // line. The image is registered only if its address was added first.
      Jvt::COrvaMainDBTransactionBlock transaction(0);
      registered = cache->AddUrl(done.url.GetString(), file.GetString(), 0);
      if (registered && done.kind == 1) {
        registered = store->RegisterImage(file.GetString(), done.name.GetString(), 1);
      }
    }
    JVT_LOG(1) << "[CKVPTApp::OnVideoBackgroundImageDownloaded] registered:" << registered
               << " position:" << done.index;
    return 1;
  }
  KV_webservice::IKVWebServiceMain* main = ResultsMainOf(m_KVWebService);
  if (record->retry != 0 && !record->secondUrl.IsEmpty() && main != nullptr) {
    // Cleared before the second request, so a second failure cannot start a third. With request A
    // failing, the flag goes from 1 to 0 and the record's id becomes B; if B fails too, the flag
    // is 0 and the record is removed below.
    record->retry = 0;
    Jvt::CStringW again;
    if (main->DownloadFile(record->secondUrl, record->localPath, &again) != 0) {
      record->downloadRequestId = again;
      return 1;
    }
  }
  // Reached when no second attempt is allowed or it could not start. The record still has the id
  // of this answer then, so it is found and removed.
  m_backgroundDownloads.TakeByRequest(requestId, Jvt::CStringW(), 1, nullptr);
  return 1;
}
