// Web pages in the default browser, the last navigation address of the crash report, the
// messenger and meeting accessors of the first table, and the room device id's reset.
#include <string>

#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/PTApp/LogSafeText.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/main_store.h"
#include "platform/process/open_url.h"
#include "platform/text/text.h"

namespace {

KV_webservice::IKVWebServiceMain* Main(KV_webservice::IKVWebServiceAPI* ws) {
  return ws != nullptr ? ws->GetMain() : nullptr;
}

// Only web and mail addresses go to the default handler: anything else (a path, a file: or
// another scheme) could run a local program.
bool IsOpenableAddress(const Jvt::CStringW& address) {
  std::wstring lower(address.view());
  for (auto& c : lower) c = static_cast<wchar_t>(towlower(c));
  return lower.rfind(L"https:", 0) == 0 || lower.rfind(L"http:", 0) == 0 ||
         lower.rfind(L"mailto:", 0) == 0;
}

}  // namespace

int CKVPTApp::NavWebWithDefaultBrowser(int kind, const Jvt::CStringW& address) {
  Jvt::CStringW url;
  GetWebURL(&url, kind);
  if (url.IsEmpty() || kind == 5) url = address;
  if (url.IsEmpty()) return 6;
  if (!IsOpenableAddress(url)) {
    JVT_LOG(2) << "[CKVPTApp::NavWebWithDefaultBrowser] not a web or mail address, not opened: "
               << AddressWithoutQuery(url);
    return 6;
  }
  const int code = plat::process::open_with_default_handler(
      plat::text::wide_to_utf8(url.view()));
  JVT_LOG(1) << "CKVPTApp::NavWebWithDefaultBrowser open url:" << AddressWithoutQuery(url)
             << " return code:" << code;
  return code == 0 ? 0 : 7;
}

int CKVPTApp::SetLastNavURLProperty(const Jvt::CStringW& address) {
  Jvt::CStringW kept = AddressWithoutQuery(address);
  const bool cut = kept.GetLength() >= 128;
  if (cut) kept = Jvt::CStringW(std::wstring(kept.view().substr(0, 127)));
  const int answer = CrashReport_AddProperty(L"Last_Nav_URL", kept.GetString(), 0);
  return cut ? 0 : answer;
}

void CKVPTApp::OnSignInPageEvent(int source, const Jvt::CStringW& name, int code) {
  JVT_LOG(1) << "[CKVPTApp::OnSignInPageEvent] source:" << source << " event:" << name
             << " code:" << code << " loginType:" << GetPTLoginType();
}

void CKVPTApp::ClearRoomDeviceId() {
  JVT_LOG(1) << "[CKVPTApp::ClearRoomDeviceId]";
  if (m_confInstanceMgr != nullptr) m_confInstanceMgr->ClearRoomDeviceId();
  if (Jvt::IOrvaAppPropData* props = Jvt::GetOrvaAppPropData()) {
    props->SetStringValue(L"orvarooms.device.id", L"", L"OrvaChat", 0);
  }
}

// ---- first-table accessors ----

int CKVPTApp::IsMessengerReady() {
  GetPTLoginType();  // asked first; its answer is not used
  return m_accountMgr != nullptr && !m_accountMgr->GetJID().IsEmpty() &&
                 !m_accountMgr->GetXmppToken().IsEmpty()
             ? 1
             : 0;
}
int CKVPTApp::IsMessengerReady_26() { return IsMessengerReady(); }
ns_orva_messager::COrvaMessenger* CKVPTApp::GetMessenger() {
  return IsMessengerReady() == 1 ? m_messenger : nullptr;
}
ns_orva_messager::COrvaMessenger* CKVPTApp::GetMessenger_27() {
  return IsMessengerReady_26() == 1 ? m_messenger : nullptr;
}
KV_webservice::IMeetingItem* CKVPTApp::GetActiveMeetingItem() {
  return m_confInstanceMgr != nullptr ? m_confInstanceMgr->GetActiveInstance() : nullptr;
}
int CKVPTApp::GetPTLoginType() { return m_currentLoginType; }
Jvt::IOrvaCryptoUtil* CKVPTApp::MM_GetWebServiceUtility() {
  KV_webservice::IKVWebServiceMain* main = Main(m_KVWebService);
  return main != nullptr ? main->GetWebServiceUtility() : nullptr;
}
int CKVPTApp::CheckProxy(const Jvt::CStringA& address, int) {
  KV_webservice::IKVWebServiceMain* main = Main(m_KVWebService);
  return main != nullptr ? main->CheckProxy(address) : 0;
}

int CKVPTApp::NotifyPresenceToOutsideClient(const Jvt::CStringW& text) {
  if (text.IsEmpty()) return 0;
  NotifyOutsideChatClient(text);
  return 1;
}

void CKVPTApp::NotifyOutsideChatClient(const Jvt::CStringW& text) {
  // No outside chat client runs on this system; the text is kept for it.
  m_outsideChatTexts.push_back(text);
}
