// Sign-out, the service's web pages (the page table, the web domain, the account pages) and the
// SSO domain with the cloud it chooses. Addresses that carry the web token reach the log
// without their query.
#include <cctype>
#include <cwctype>
#include <string>

#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/PTApp/KVPTAppEndpoints.h"
#include "kestrinptappmodule/PTApp/KVPTAppSink.h"
#include "kestrinptappmodule/PTApp/LogSafeText.h"
#include "outside/jvt/account_record.h"
#include "outside/jvt/app_context.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/main_store.h"
#include "outside/jvt/policy.h"
#include "platform/text/text.h"

namespace {

// Ends the user's session, builds the addresses of the service's web pages and keeps the SSO
// domain together with the cloud it belongs to. Logout clears the per-user parts, asks the web
// service to sign out, then handles the saved account and tells the sink. The page methods start
// from GetWebDomain, which prefers the SSO domain under login type 101, and most add the web
// module's query text. Setting an SSO address normalises and stores it; a managed address can also
// switch the server through SetCurrentVendor.
constexpr wchar_t kSSODomainKey[] = L"com.orvanet.client.sso.domain";

// Gives null both without the module and without its main part, so callers need a single test.
KV_webservice::IKVWebServiceMain* Main(KV_webservice::IKVWebServiceAPI* ws) {
  return ws != nullptr ? ws->GetMain() : nullptr;
}

bool Contains(const Jvt::CStringW& text, const Jvt::CStringW& part) {
  // An empty part counts as not contained. Without this test, a configured domain that is not set
  // could match any address.
  return !part.IsEmpty() && text.Find(part.GetString()) >= 0;
}

std::wstring Lower(std::wstring_view text) {
  std::wstring out(text);
  for (auto& c : out) c = static_cast<wchar_t>(std::towlower(c));
  return out;
}

// Form encoding of the UTF-8 bytes (blanks as "+", which the mail links then write as "%20").
std::string FormEncode(std::string_view utf8) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Reading the bytes as unsigned keeps those from 0x80 up positive, which std::isalnum requires
  // and the shift and table index below rely on.
  for (unsigned char c : utf8) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      // The high half comes first, then the low half: byte 0xC3 gives 12 and 3, so "%C3".
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// A plus sign in the original text is already "%2B" by now, so each "+" left stands for a blank.
// "a b+c" arrives as "a+b%2Bc" and leaves as "a%20b%2Bc".
std::wstring PlusAsPercent20(std::string text) {
  std::string out;
  for (char c : text) {
    if (c == '+') {
      out += "%20";
    } else {
      out += c;
    }
  }
  return plat::text::utf8_to_wide(out);
}

// NormalizeSSODomain: trimmed, lower case, "https://" in front; the government cloud's domain
// gives cloud 2; an address outside the service's domains gets the main domain suffix.
Jvt::CStringW NormalizeSSODomain(const Jvt::CStringW& text, int* cloud) {
  const KVPTAppEndpoints e = ReadKVPTAppEndpoints();
  Jvt::CStringW t(text);
  t.Trim();
  Jvt::CStringW out(Lower(t.view()));
  if (out.Find(L"https://") < 0) out = Jvt::CStringW(L"https://" + std::wstring(out.view()));
  if (Contains(out, Jvt::CStringW(Lower(e.govDomain.view())))) {
    // The cloud is written only on this path. Callers therefore start with -1 and test for 2, and
    // any other value means that the address named no cloud.
    if (cloud != nullptr) *cloud = 2;
    return out;
  }
  for (const Jvt::CStringW& suffix : e.domainSuffixes) {
    if (Contains(out, Jvt::CStringW(Lower(suffix.view())))) return out;
  }
  // The suffix is joined without a separator, so the configured value has to bring its own leading
  // dot.
  return Jvt::CStringW(std::wstring(out.view()) + std::wstring(Lower(e.mainDomainSuffix.view())));
}

}  // namespace

// ---- sign-out ----

int CKVPTApp::Logout(int option, int reason) {
  JVT_LOG(1) << "[CKVPTApp::Logout] Begin : option=" << option;
  if (m_roomEventLogsMgr != nullptr) {
    // The event logs are detached from the account manager before they are cleared.
    m_roomEventLogsMgr->SetAccountManager(nullptr);
    m_roomEventLogsMgr->Clear();
  }
  // The call parser's web rules go with the call parser's subsystem.
  m_reloginFlag = 0;
  m_isManualLogin = 0;
  if (m_abContactsHelper != nullptr) {
    m_abContactsHelper->SetBindPhoneInfor(Jvt::CStringW(), Jvt::CStringW(), 0);
  }
  if (m_notificationMgr != nullptr) m_notificationMgr->SignOut();
  if (m_linkCrawler != nullptr) m_linkCrawler->Stop();
  if (m_syncGroupMember != nullptr) m_syncGroupMember->Reset();
  if (m_messageTemplate != nullptr) m_messageTemplate->Reset();
  SignMessengerOut();
  m_stringSet.clear();
  // A fresh unsupported-message manager: nothing of the user stays in it.
  if (m_unsupportMessageMgr != nullptr) {
    ReleaseUnsupportMessageMgr();
    m_unsupportMessageMgr = m_factory->CreateUnsupportMessageMgr();
  }
  // The search manager is unbound instead: the user interface's search listener stays
  // registered with the message search across the next login.
  if (m_searchMgr != nullptr) m_searchMgr->Uninit();
  if (m_qpnsMgr != nullptr) m_qpnsMgr->SignOff();
  // Set directly, because SetLoginStateFailed would keep a signed-in state. From here on
  // IsLoggedIn answers 0, also for code called further down.
  m_loginState = 9;
  // At 0, the next ScheduleRelogin stamps a new time and does not keep the one from this session.
  m_reloginTime = 0;
  m_webOptionsLoaded = 0;
  m_webPolicyWord = 0;

  // Without a login service there is nobody to ask, and the sign-out counts as answered with 1.
  // Otherwise the service's answer is returned, but it does not stop the local steps below.
  int answer = 1;
  if (m_KVWebService != nullptr && m_KVWebService->GetLogin() != nullptr) {
    answer = m_KVWebService->GetLogin()->LogoutRequest(Jvt::CStringW(), Jvt::CStringW());
  }
  if (m_confInstanceMgr != nullptr) {
    m_confInstanceMgr->OnAccountInfoUpdated(Jvt::CStringW(), 0, 0, 1, 0, 0, 0, Jvt::CStringW());
  }
  // Option 1 drops only the active account's token and opens no sign-out page. Other options sign
  // the account out fully.
  if (option == 1) {
    if (m_accountMgr != nullptr) m_accountMgr->ClearActiveAccountToken();
  } else {
    // Must run before SignOutActiveAccount, because it reads the active account to learn which
    // provider's page to open and which token to pass.
    NavLogoutURL();
    if (m_accountMgr != nullptr) m_accountMgr->SignOutActiveAccount();
  }
  ResetDataHelper(option == 1 ? 2 : 1);
  if (m_meetingMgr != nullptr) m_meetingMgr->HandleLogout();
  ClearRoomDeviceId();
  // The pre-scheduled meetings belonged to the user who signed out.
  if (m_confInstanceMgr != nullptr) m_confInstanceMgr->ClearPreScheduledPool();
  // The sink is told last, once the state, the account and the meeting data are settled. Its
  // second value is 1 only for reason 99.
  if (m_pKVPTAppSink != nullptr) m_pKVPTAppSink->OnAppEvent(1, reason == 99 ? 1 : 0);
  JVT_LOG(1) << "[CKVPTApp::Logout] End : bReturn=" << answer;
  return answer;
}

void CKVPTApp::NavLogoutURL() {
  if (m_fbAuthHelper == nullptr || m_accountMgr == nullptr) return;
  Jvt::UserAccountRecord account;
  if (m_accountMgr->AccountStore_ReadActiveAccount(&account) != 1) return;
  // Login types 0, 2 and 101 have a provider session in the browser to end. Other types, such as
  // 100, open nothing.
  switch (account.loginType) {
    case 2:
      m_fbAuthHelper->OpenGoogleSignOut();
      break;
    case 0:
      m_fbAuthHelper->OpenFacebookSignOut(account.facebookToken);
      break;
    case 101: {
      const Jvt::CStringW address = m_accountMgr->GetSSOSignOutURL();
      m_fbAuthHelper->OpenSSOSignOut(address);
      JVT_LOG(1) << "[CKVPTApp::NavLogoutURL()]" << AddressWithoutQuery(address);
      break;
    }
    default:
      break;
  }
}

// ---- web pages ----

Jvt::CStringW CKVPTApp::MailLink(const Jvt::CStringW& subject, const Jvt::CStringW& body) {
  // Subject and body are encoded separately, before they are joined. An "&" inside the subject
  // becomes "%26" and cannot start a new field of the link.
  const std::string s = FormEncode(plat::text::wide_to_utf8(subject.view()));
  const std::string b = FormEncode(plat::text::wide_to_utf8(body.view()));
  return Jvt::CStringW(PlusAsPercent20("mailto:?subject=" + s + "&body=" + b));
}

void CKVPTApp::GetWebURL(Jvt::CStringW* out, int kind) {
  if (out == nullptr) return;
  // Emptied first, so an unknown kind, a missing manager or an unsuitable login type gives an
  // empty address and not the caller's old text.
  out->Empty();
  const KVPTAppEndpoints e = ReadKVPTAppEndpoints();
  Jvt::CStringW domain;
  GetWebDomain(&domain, 0);
  const std::wstring d(domain.view());
  const int type = GetPTLoginType();
  const bool accountPages = type == 98 || type == 100 || type == 101;
  switch (kind) {
    case 0:
      *out = e.supportSite;
      break;
    case 1:
      GetProfileURL(out);
      break;
    case 2:
      *out = e.socialNetworkPage;
      break;
    case 3:
      *out = Jvt::CStringW(d + L"/support/down4j");
      break;
    case 4:
      if (type == 0) {
        *out = Jvt::CStringW(d + L"/recommend?t=fb");
      } else if (type == 2) {
        *out = Jvt::CStringW(d + L"/recommend?t=google");
      } else if (type == 97 || type == 98 || accountPages) {
        Jvt::UserAccountRecord account;
        // If no account can be read, the record keeps its defaults and the link is built from
        // those.
        if (m_accountMgr != nullptr) m_accountMgr->AccountStore_ReadActiveAccount(&account);
        *out = MailLink(account.mailSubject, account.mailBody);
      } else {
        *out = Jvt::CStringW(d + L"/recommend");
      }
      break;
    case 6:
      *out = e.signUpPage;
      break;
    case 7:
      *out = e.forgotPasswordPage;
      break;
    case 8:
      // The account pages exist only for login types 98, 100 and 101; for others the address stays
      // empty.
      if (accountPages) GetAccountUserURL(out);
      break;
    case 9:
      if (m_accountMgr != nullptr) *out = m_accountMgr->GetSSOSignOutURL();
      break;
    case 10:
      *out = Jvt::CStringW(d + L"/terms/");
      break;
    case 11:
      if (accountPages) GetAccountURL(out);
      break;
    case 12:
      // The configured teleconference address is preferred. The page under the web domain stands
      // in when the call answers 0 or gives an empty text.
      if (GetTeleconferenceURL(out) == 0 || out->IsEmpty()) {
        *out = Jvt::CStringW(d + L"/teleconference");
      }
      break;
    case 14:
      if (m_accountMgr != nullptr) {
        // The saved account's two further texts: the mail body, then its subject.
        Jvt::CStringW body, subject;
        m_accountMgr->GetAccountFurtherTexts(&body, &subject);
        *out = MailLink(subject, body);
      }
      break;
    case 16:
      *out = e.supportArticle;
      break;
    case 17:
      *out = GetExtText();
      break;
    default:  // 5, 13, 15 and above 17
      break;
  }
}

void CKVPTApp::GetWebDomain(Jvt::CStringW* out, int) {
  if (out == nullptr) return;
  // Sources are tried in order: the SSO domain for login type 101, then the web module's domain,
  // then the configured address. An empty result moves on to the next one. The second parameter is
  // not used.
  if (GetPTLoginType() == 101) {
    *out = GetSSODomain(nullptr);
    if (!out->IsEmpty()) return;
  }
  if (KV_webservice::IKVWebServiceMain* main = Main(m_KVWebService)) {
    *out = main->GetWebDomain(0);
    if (!out->IsEmpty()) return;
  }
  *out = ReadKVPTAppEndpoints().whiteLabelWebAddress;
}

namespace {

// The web domain + path + the one-time web sign-in query + "&from=client".
Jvt::CStringW AccountPage(CKVPTApp* app, const wchar_t* path) {
  KV_webservice::IKVWebServiceMain* main = Main(app->m_KVWebService);
  if (main == nullptr) return {};
  Jvt::CStringW domain;
  app->GetWebDomain(&domain, 0);
  // The paths passed in end with "?", so the query text can follow directly.
  return Jvt::CStringW(std::wstring(domain.view()) + path +
                       std::wstring(Jvt::UTF8ToWide(main->GetQueryText().GetString()).view()) +
                       L"&from=client");
}

}  // namespace

void CKVPTApp::GetProfileURL(Jvt::CStringW* out) {
  if (out != nullptr) *out = AccountPage(this, L"/profile?");
}
void CKVPTApp::GetAccountUserURL(Jvt::CStringW* out) {
  if (out != nullptr) *out = AccountPage(this, L"/account/user?");
}
void CKVPTApp::GetAccountURL(Jvt::CStringW* out) {
  if (out != nullptr) *out = AccountPage(this, L"/account?");
}

namespace {

// The web domain + path + token + "&mid=" + the active meeting id (form-encoded) +
// "&from=client"; nothing without the web-service module.
bool MeetingAccountPage(CKVPTApp* app, const wchar_t* path, Jvt::CStringW* out) {
  KV_webservice::IKVWebServiceMain* main = Main(app->m_KVWebService);
  // On false, the output is left untouched, and it may be null. Callers must not read it then.
  if (main == nullptr || out == nullptr) return false;
  const std::wstring token(Jvt::UTF8ToWide(main->GetQueryText().GetString()).view());
  Jvt::CStringW domain;
  app->GetWebDomain(&domain, 0);
  Jvt::CStringW meetingId;
  // Without a meeting manager the id stays empty, and the address still carries "&mid=" with
  // nothing after it.
  if (app->m_confInstanceMgr != nullptr) app->m_confInstanceMgr->GetActiveMeetingID(&meetingId);
  const std::wstring mid =
      plat::text::utf8_to_wide(FormEncode(plat::text::wide_to_utf8(meetingId.view())));
  *out = Jvt::CStringW(std::wstring(domain.view()) + path + token + L"&mid=" + mid +
                       L"&from=client");
  return true;
}

}  // namespace

void CKVPTApp::GetProfileSettingURL(Jvt::CStringW* out) {
  // The result is tested before logging because the log line reads *out.
  if (MeetingAccountPage(this, L"/profile/setting?", out)) {
    JVT_LOG(1) << "[CKVPTApp::GetProfileSettingURL] URL" << AddressWithoutQuery(*out);
  }
}

void CKVPTApp::GetBillingURL(Jvt::CStringW* out) {
  if (MeetingAccountPage(this, L"/billing/plan?", out)) {
    JVT_LOG(1) << "[CKVPTApp::GetBillingURL] URL" << AddressWithoutQuery(*out);
  }
}

void CKVPTApp::GetPhoneSettingUrl(Jvt::CStringW* out, const Jvt::CStringW& address) {
  KV_webservice::IKVWebServiceMain* main = Main(m_KVWebService);
  // Unlike the account pages, this leaves the output as it was when the module is missing.
  if (main == nullptr || out == nullptr) return;
  // The token is joined with "&", so the address passed in must already contain a "?" part.
  const std::wstring token(Jvt::UTF8ToWide(main->GetQueryText().GetString()).view());
  *out = Jvt::CStringW(std::wstring(address.view()) + L"&" + token + L"&from=client");
  JVT_LOG(1) << "[CKVPTApp::GetPhoneSettingUrl] URL" << AddressWithoutQuery(*out);
}

int CKVPTApp::OpenBillingPage() {
  Jvt::CStringW address;
  GetBillingURL(&address);
  // Called even if no address could be built. The return of 1 therefore does not show that a page
  // opened.
  NavWebWithDefaultBrowser(5, address);
  return 1;
}

// ---- the SSO domain and the cloud ----

Jvt::CStringW CKVPTApp::GetSSODomain(int* cloud) {
  Jvt::IOrvaAppPropData* props = Jvt::GetOrvaAppPropData();
  // Without the property store the cloud is not written either, so callers should initialise it.
  if (props == nullptr) return {};
  Jvt::CStringW domain;
  props->GetStringValue(kSSODomainKey, &domain, L"OrvaChat");
  if (domain.IsEmpty()) {
    Jvt::CStringW configured;
    // The policy's domain is used only when none is stored. It is not written back, so a later
    // change of the policy still takes effect.
    if (Jvt::QueryStringPolicyValueFromMemory(2, &configured) == 1 && !configured.IsEmpty()) {
      domain = configured;
    }
  }
  int found = -1;
  if (!domain.IsEmpty()) domain = NormalizeSSODomain(domain, &found);
  if (cloud != nullptr) {
    *cloud = m_accountMgr != nullptr ? m_accountMgr->GetSSOCloudType() : 0;
    // A government address decides the cloud, whatever the account manager has saved.
    if (found == 2) *cloud = 2;
  }
  return domain;
}

int CKVPTApp::SetSSOURL(const Jvt::CStringW& address, int cloud) {
  int found = -1;
  const Jvt::CStringW normalized = NormalizeSSODomain(address, &found);
  // 100 asks for the cloud to be taken from the address: 2 for the government domain, otherwise 0.
  // Any other value is stored as given, so a caller can pass 1 and keep it.
  if (cloud == 100) cloud = found == 2 ? 2 : 0;
  if (Jvt::IOrvaAppPropData* props = Jvt::GetOrvaAppPropData()) {
    props->SetStringValue(kSSODomainKey, normalized, L"OrvaChat", 0);
  }
  if (m_accountMgr != nullptr) m_accountMgr->SetSSOCloudType(cloud);
  JVT_LOG(1) << "[void CKVPTApp::SetSSOURL] url" << AddressWithoutQuery(address)
             << " SSO Cloud:" << cloud;
  return 0;
}

int CKVPTApp::OnMDMSSOURLUpdated(const Jvt::CStringW& url, int forceOverwrite) {
  if (url.IsEmpty()) return 0;
  Jvt::CStringW stored;
  if (Jvt::IOrvaAppPropData* props = Jvt::GetOrvaAppPropData()) {
    props->GetStringValue(kSSODomainKey, &stored, L"OrvaChat");
  }
  JVT_LOG(1) << "[CKVPTApp::OnMDMSSOURLUpdated] force_overwrite:" << forceOverwrite
             << " it_config_url:" << AddressWithoutQuery(url)
             << " local_sso_url:" << AddressWithoutQuery(stored);
  // A domain that is already stored wins, unless the overwrite is forced.
  if (forceOverwrite == 0 && !stored.IsEmpty()) return 0;
  const int wanted = Contains(url, ReadKVPTAppEndpoints().govDomain) ? 2 : 0;
  if (wanted != GetCurrentVendor()) {
    JVT_LOG(1) << "[CKVPTApp::OnMDMSSOURLUpdated] switch cloud to :" << wanted;
    // The sink hears of the discarded login before the server changes, while the old web domain is
    // still in place.
    if (IsLoggedIn() != 0 && m_pKVPTAppSink != nullptr) m_pKVPTAppSink->OnLoginDiscarded();
    SetCurrentVendor(wanted);
  }
  // Stored after the switch and also when no switch was needed, so the address itself is updated
  // either way.
  SetSSOURL(url, wanted);
  return 0;
}

int CKVPTApp::GetCurrentVendor() {
  const KVPTAppEndpoints e = ReadKVPTAppEndpoints();
  Jvt::CStringW domain;
  GetWebDomain(&domain, 0);
  // Compares the whole address, ignoring case, so one that merely contains a known address gives
  // 0. The address comes from GetWebDomain, which means the SSO domain under login type 101.
  if (domain.CompareNoCase(e.govWebAddress.GetString()) == 0) return 2;
  if (domain.CompareNoCase(e.chinaWebAddress1.GetString()) == 0 ||
      domain.CompareNoCase(e.chinaWebAddress2.GetString()) == 0) {
    return 1;
  }
  return 0;
}

int CKVPTApp::SetCurrentVendor(int cloud) {
  const KVPTAppEndpoints e = ReadKVPTAppEndpoints();
  Jvt::CStringW server = cloud == 2 ? e.govWebAddress : e.whiteLabelWebAddress;
  Jvt::IAppContext* ctx = Jvt::GetAppContext();
  if (cloud != 2 && ctx != nullptr) {
    Jvt::CStringW configured;
    // This method writes the same entry below, so after a switch to cloud 2 it can hold the
    // government address. The last test keeps a switch back from picking that up again.
    if (ctx->ReadString(L"conf.webserver", &configured, L"DovenaChat") && !configured.IsEmpty() &&
        !Contains(configured, e.govDomain)) {
      server = configured;
    }
  }
  // The saved setting, the web module and the meeting manager all get the same server. A change
  // that skips one of them would leave them on different domains.
  if (ctx != nullptr) ctx->WriteString(L"conf.webserver", server.GetString(), L"DovenaChat");
  if (KV_webservice::IKVWebServiceMain* main = Main(m_KVWebService)) main->SetWebDomain(server);
  JVT_LOG(1) << "[CKVPTApp::SetCurrentVendor] " << server;
  if (m_confInstanceMgr != nullptr) m_confInstanceMgr->SwitchWebDomain(server);
  return 0;
}

int CKVPTApp::ProductInitWebDomain() {
  // Its arguments are the first table's; the domain comes from the web-service module.
  Jvt::CStringW domain;
  // Without the module, InitWebDomain still runs, with an empty domain.
  if (KV_webservice::IKVWebServiceMain* main = Main(m_KVWebService)) domain = main->GetWebDomain(0);
  return InitWebDomain(domain.GetString());
}
