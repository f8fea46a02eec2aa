#include "kestrinptappmodule/browser/FBAuthHelperImpl.h"

#include <strings.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/PTApp/KVPTAppEndpoints.h"
#include "kestrinptappmodule/PTApp/KVPTAppSink.h"
#include "kestrinptappmodule/PTApp/LogSafeText.h"
#include "kestrinptappmodule/PTAppAccessors.h"
#include "kestrinptappmodule/browser/3rdSignInRequestIDs.h"
#include "kestrinptappmodule/browser/PrsBrowserContainerLoader.h"
#include "outside/jvt/app_context.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/jvt_time.h"
#include "outside/jvt/main_store.h"
#include "outside/jvt/services.h"
#include "platform/text/text.h"

namespace {

Jvt::CStringA ReadA(Jvt::IAppContext* ctx, const wchar_t* key, const char* fallback) {
  Jvt::CStringW v;
  if (ctx != nullptr && ctx->ReadString(key, &v, kEndpointsSection) && !v.IsEmpty()) {
    return Jvt::CStringA(plat::text::wide_to_utf8(v.view()).c_str());
  }
  return fallback;
}

std::string Narrow(const Jvt::CStringW& w) { return plat::text::wide_to_utf8(w.view()); }
Jvt::CStringW Wide(std::string_view s) {
  return Jvt::CStringW(plat::text::utf8_to_wide(s).c_str());
}

bool StartsWith(std::string_view s, std::string_view prefix) {
  return !prefix.empty() && s.size() >= prefix.size() && s.substr(0, prefix.size()) == prefix;
}
bool Contains(std::string_view s, std::string_view part) {
  return s.find(part) != std::string_view::npos;
}

void RaiseUIEvent(int code, int value) {
  if (IKVPTAppSink* ui = PTApp_GetUISink()) ui->OnAppEvent(code, value);
}

// An address as the log may show it.
std::string LogAddress(std::string_view url) { return LogSafeText(url); }

// The host of an "https:" address, lower case; empty for any other scheme.
std::string HttpsHost(std::string_view url) {
  constexpr std::string_view scheme = "https://";
  if (url.size() < scheme.size()) return {};
  std::string head(url.substr(0, scheme.size()));
  for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (head != scheme) return {};
  std::string_view rest = url.substr(scheme.size());
  const size_t end = rest.find_first_of("/?#");
  std::string host(rest.substr(0, end));
  if (host.find('@') != std::string::npos) return {};  // no user part in a trusted address
  const size_t colon = host.find(':');
  if (colon != std::string::npos) host.resize(colon);
  for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return host;
}

void StoreLastLoginTime() {
  if (Jvt::IOrvaAppPropData* props = Jvt::GetOrvaAppPropData()) {
    props->SetInt64Value(L"com.orva.client.lastLoginTime",
                         static_cast<int64_t>(Jvt::Time::Now().ToTimeT()), L"OrvaChat");
  }
}

}  // namespace

BrowserSignInEndpoints ReadBrowserSignInEndpoints() {
  Jvt::IAppContext* ctx = Jvt::GetAppContext();
  BrowserSignInEndpoints e;
  e.facebookOrigin = ReadA(ctx, L"origin.facebook", "https://www.facebook.invalid");
  e.facebookGraphOrigin = ReadA(ctx, L"origin.facebook.graph", "https://graph.facebook.invalid");
  e.googleOrigin = ReadA(ctx, L"origin.google", "https://www.google.invalid");
  e.googleAccountsOrigin =
      ReadA(ctx, L"origin.google.accounts", "https://accounts.google.invalid");
  e.facebookAppId = ReadA(ctx, L"facebook.appid", "100000000000001");
  e.serviceWebHost = ReadA(ctx, L"web.host", "https://www.orva.invalid");
  e.devServiceWebHost = ReadA(ctx, L"web.host.dev", "https://dev.orva.invalid");
  e.googleSignInHost = ReadA(ctx, L"google.signin.host", "https://www.orva.invalid");
  e.homePage = ReadA(ctx, L"page.home", "https://www.orva.invalid");
  e.devWebAddress = ReadKVPTAppEndpoints().devWebAddress;
  return e;
}

// ---- addresses ----

int32_t CFacebookAuthToolkit::CreateLogoutUrl(const Jvt::CStringW& token, Jvt::CStringA* out) {
  if (token.IsEmpty()) {
    JVT_LOG(2) << "[CFacebookAuthToolkit::CreateLogoutUrl] FB token is empty.";
    return 0;
  }
  const BrowserSignInEndpoints e = ReadBrowserSignInEndpoints();
  if (out != nullptr) {
    *out = Jvt::CStringA((std::string(e.facebookOrigin.view()) + "/logout.php?access_token=" +
                          Narrow(token) + "&next=" + Jvt::jvt_urlenc(e.homePage.view()))
                             .c_str());
  }
  return 1;
}

bool CFacebookAuthToolkit::FacebookDialogURL(const Jvt::CStringA& appId,
                                             const Jvt::CStringA& scope,
                                             const Jvt::CStringA& requestId, int32_t serverFlow,
                                             Jvt::CStringA* out) {
  if (appId.IsEmpty() || scope.IsEmpty() || out == nullptr) return false;
  const BrowserSignInEndpoints e = ReadBrowserSignInEndpoints();
  const std::string origin(e.facebookOrigin.view());
  std::string url = origin + "/v3.2/dialog/oauth";
  if (serverFlow == 0) {
    url += "?client_id=" + std::string(appId.view()) + "&redirect_uri=" + origin +
           "/connect/login_success.html" + "&scope=" + std::string(scope.view()) +
           "&display=popup" + "&response_type=token";
  } else {
    url += "?response_type=code&client_id=" + std::string(appId.view()) +
           "&scope=" + std::string(scope.view());
    Jvt::CStringW web;
    PTApp_GetWebURL(&web);
    const bool dev = !web.IsEmpty() && web == e.devWebAddress;
    const std::string host(dev ? e.devServiceWebHost.view() : e.serviceWebHost.view());
    const std::string redirect = host + "/facebook/oauth";
    std::string state = host + "/facebook/oauth/client?mode=token";
    if (!requestId.IsEmpty()) state += "&reqId=" + std::string(requestId.view());
    state += "&fromQR=true";
    url += "&redirect_uri=" + Jvt::jvt_urlenc(redirect) + "&state=" + Jvt::jvt_urlenc(state);
  }
  *out = Jvt::CStringA(url.c_str());
  return true;
}

void CFacebookAuthToolkit::GoogleSignInURL(const Jvt::CStringA& requestId, Jvt::CStringA* out) {
  if (out == nullptr) return;
  std::string base;
  if (Jvt::IAppContext* ctx = Jvt::GetAppContext()) {
    Jvt::CStringW v;
    if (ctx->ReadString(L"conf.webserver", &v, L"DovenaChat") && !v.IsEmpty()) base = Narrow(v);
  }
  if (base.empty()) base = std::string(ReadBrowserSignInEndpoints().googleSignInHost.view());
  *out = Jvt::CStringA((base + "/" + "client_google_signin" + "?reqId=" +
                        std::string(requestId.view()) + "&" + "ver=" +
                        Narrow(Jvt::GetCurrentVersion()) + "&fromQR=true" + "&" + "mode=token2")
                           .c_str());
}

// ---- the application object's view ----

CFBAuthHelperImpl::~CFBAuthHelperImpl() {
  CPrsBrowserContainerLoader& loader = CPrsBrowserContainerLoader::Instance();
  if (m_container != nullptr && loader.IsLoaded() && loader.m_destroyContainer != nullptr) {
    loader.m_destroyContainer(m_container);
  }
  m_container = nullptr;
  m_failedUrl.Empty();
}

bool CFBAuthHelperImpl::LoadBrowserLibrary() {
  return CPrsBrowserContainerLoader::Instance().Init() != 0;
}

intptr_t CFBAuthHelperImpl::InitBrowserEnvironment() {
  CPrsBrowserContainerLoader& loader = CPrsBrowserContainerLoader::Instance();
  if (!loader.IsLoaded() || loader.m_createContainer == nullptr) return 0;
  return reinterpret_cast<intptr_t>(
      loader.m_createContainer(static_cast<IPrsContainerSink*>(this)));
}

void CFBAuthHelperImpl::SetBrowserEnvironment(intptr_t handle) {
  m_container = reinterpret_cast<IPrsBrowserContainer*>(handle);
}

intptr_t CFBAuthHelperImpl::GetBrowserEnvironment() {
  return reinterpret_cast<intptr_t>(m_container);
}

void CFBAuthHelperImpl::CleanupBrowserEnvironment(intptr_t handle) {
  CPrsBrowserContainerLoader& loader = CPrsBrowserContainerLoader::Instance();
  auto* container = reinterpret_cast<IPrsBrowserContainer*>(handle);
  if (container != nullptr && loader.IsLoaded() && loader.m_destroyContainer != nullptr) {
    loader.m_destroyContainer(container);
  }
  if (container == m_container) m_container = nullptr;
}

bool CFBAuthHelperImpl::Decrypt(const Jvt::CStringA& encrypted, Jvt::CStringA* plain) {
  return DecryptAsMyLoginRequest(encrypted, plain) != 0;
}

bool CFBAuthHelperImpl::IsIssuedState(const Jvt::CStringW& state) {
  return C3rdSignInRequestIDs::Instance().IsMyRequest(Jvt::CStringA(Narrow(state).c_str()));
}

void CFBAuthHelperImpl::OpenFacebookSignOut(const Jvt::CStringW& token) { FacebookSignOut(token); }
void CFBAuthHelperImpl::OpenGoogleSignOut() { GoogleSignOut(0); }
void CFBAuthHelperImpl::OpenSSOSignOut(const Jvt::CStringW& address) { NavigateTo(address); }
void CFBAuthHelperImpl::ParseAccessToken(const Jvt::CStringW& answer) {
  const std::string url = Narrow(answer);
  ParseAccessToken(answer.IsEmpty() ? nullptr : url.c_str());
}

// ---- the user interface's operations ----

int32_t CFBAuthHelperImpl::AttachToWindow(plat::win::hwnd parent) {
  if (m_container == nullptr) return 0;
  plat::win::hwnd w = m_container->GetWindowHandle();
  if (w == 0 || !plat::win::is_window(w)) {
    m_container->CreateChildWindow(parent, 0, 0);
    w = m_container->GetWindowHandle();
  }
  plat::win::rect r;
  if (w != 0 && plat::win::get_client_rect(parent, &r)) {
    plat::win::move_window(w, 0, 0, r.right - r.left, r.bottom - r.top, true);
    plat::win::invalidate_rect(w, nullptr, true);
    plat::win::show_window(w, plat::win::SW_SHOW);
  }
  return 1;
}

void CFBAuthHelperImpl::FitToWindow(plat::win::hwnd parent) {
  if (m_container == nullptr) return;
  plat::win::hwnd w = m_container->GetWindowHandle();
  plat::win::rect r;
  if (w != 0 && plat::win::get_client_rect(parent, &r)) {
    plat::win::move_window(w, 0, 0, r.right - r.left, r.bottom - r.top, true);
    plat::win::show_window(w, plat::win::SW_SHOW);
  }
}

plat::win::hwnd CFBAuthHelperImpl::GetBrowserWindow() {
  return m_container != nullptr ? m_container->GetWindowHandle() : 0;
}

int32_t CFBAuthHelperImpl::ForwardContainerCallA() {
  return m_container != nullptr ? m_container->ForwardContainerCallA() : 0;
}
int32_t CFBAuthHelperImpl::ForwardContainerCallB() {
  return m_container != nullptr ? m_container->ForwardContainerCallB() : 0;
}

void CFBAuthHelperImpl::ShowBrowser(int32_t show) {
  if (m_container == nullptr) return;
  plat::win::hwnd w = m_container->GetWindowHandle();
  if (w != 0 && plat::win::is_window(w)) {
    plat::win::show_window(w, show != 0 ? plat::win::SW_SHOW : plat::win::SW_HIDE);
  }
}

void CFBAuthHelperImpl::ClearNavigationError() {
  m_failedUrl.Empty();
  m_navigationError = 0;
}

void CFBAuthHelperImpl::Go(const Jvt::CStringA& url) {
  PTApp_SetLastNavUrl(Wide(url.view()));
  m_container->Navigate(url.GetString(), 1);
}

bool CFBAuthHelperImpl::StartAddress(Jvt::CStringA* out) {
  if (g_app == nullptr) return false;
  switch (g_app->GetPTLoginType()) {
    case 0:
      return CFacebookAuthToolkit::FacebookDialogURL(ReadBrowserSignInEndpoints().facebookAppId,
                                                     CFacebookAuthToolkit::kScope,
                                                     Jvt::CStringA(), 0, out);
    case 2:
      CFacebookAuthToolkit::GoogleSignInURL(Jvt::CStringA(), out);
      return true;
    case 101: {
      Jvt::CStringW sso;
      PTApp_GetSSOURL(&sso);
      if (sso.IsEmpty()) return false;
      *out = Jvt::CStringA(Narrow(sso).c_str());
      return true;
    }
    default:
      return false;
  }
}

int32_t CFBAuthHelperImpl::StartSignIn() {
  StoreLastLoginTime();
  if (m_container == nullptr) return 0;
  ClearNavigationError();
  Jvt::CStringA url;
  if (!StartAddress(&url)) return 0;
  JVT_LOG(1) << "[CFBAuthHelper::StartSignIn] url:" << LogAddress(url.view());
  m_navigatingAway = false;
  Go(url);
  return 1;
}

int32_t CFBAuthHelperImpl::GenerateFBLoginURL(Jvt::CStringA* out, int32_t serverFlow) {
  StoreLastLoginTime();
  const Jvt::CStringA id = C3rdSignInRequestIDs::Instance().NewRequestId();
  JVT_LOG(1) << "[CFBAuthHelper::GenerateFBLoginURL] Using reqid:" << id;
  return CFacebookAuthToolkit::FacebookDialogURL(ReadBrowserSignInEndpoints().facebookAppId,
                                                 CFacebookAuthToolkit::kScope, id, serverFlow,
                                                 out)
             ? 1
             : 0;
}

int32_t CFBAuthHelperImpl::GenerateGoogleLoginURL(Jvt::CStringA* out, int32_t) {
  StoreLastLoginTime();
  const Jvt::CStringA id = C3rdSignInRequestIDs::Instance().NewRequestId();
  JVT_LOG(1) << "[CFBAuthHelper::GenerateGoogleLoginURL] Using reqid:" << id;
  CFacebookAuthToolkit::GoogleSignInURL(id, out);
  return 1;
}

int32_t CFBAuthHelperImpl::GetFacebookLogoutURL(Jvt::CStringA* out) {
  if (g_app == nullptr) return 0;
  Jvt::IOrvaAccountManager* store = Jvt::GetOrvaAccountManager();
  Jvt::UserAccountRecord account;
  if (store == nullptr || store->ReadActiveAccount(&account) != 1) return 0;
  return CFacebookAuthToolkit::CreateLogoutUrl(account.facebookToken, out);
}

int32_t CFBAuthHelperImpl::GetGoogleLogoutURL(Jvt::CStringA* out) {
  if (out != nullptr) {
    *out = Jvt::CStringA(
        (std::string(ReadBrowserSignInEndpoints().googleOrigin.view()) + "/accounts/Logout")
            .c_str());
  }
  return 1;
}

int32_t CFBAuthHelperImpl::DecryptAsMyLoginRequest(const Jvt::CStringA& encrypted,
                                                   Jvt::CStringA* out) {
  const int32_t result = C3rdSignInRequestIDs::Instance().TryDecryptAsMyRequest(encrypted, out);
  // The encrypted answer is a secret of the sign-in: its length only.
  JVT_LOG(1) << "[CFBAuthHelper::DecryptAsMyLoginRequest] return:" << result
             << " for encrypted:" << "length " << encrypted.GetLength();
  return result;
}

int32_t CFBAuthHelperImpl::FacebookSignOut(const Jvt::CStringW& token) {
  if (m_container == nullptr || token.IsEmpty()) return 0;
  ClearNavigationError();
  Jvt::CStringA url;
  if (CFacebookAuthToolkit::CreateLogoutUrl(token, &url) == 0) return 0;
  PTApp_SetLastNavUrl(Wide(url.view()));
  m_navigatingAway = true;
  m_container->Navigate(url.GetString(), 1);
  return 1;
}

int32_t CFBAuthHelperImpl::GoogleSignOut(int32_t) {
  if (m_container == nullptr) return 0;
  ClearNavigationError();
  Jvt::CStringA url;
  GetGoogleLogoutURL(&url);
  m_navigatingAway = true;
  Go(url);
  return 1;
}

int32_t CFBAuthHelperImpl::NavigateTo(const Jvt::CStringW& address) {
  if (m_container == nullptr) return 0;
  if (!address.IsEmpty()) {
    ClearNavigationError();
    m_navigatingAway = true;
    Go(Jvt::CStringA(Narrow(address).c_str()));
  }
  return 1;
}

// ---- the container's notifications ----

void CFBAuthHelperImpl::NotifyBeforeNavigate(const char* url, int32_t) {
  if (url == nullptr) return;
  JVT_LOG(1) << " NotifyBeforeNavigate == url is: " << LogAddress(url);
  const std::string_view u(url);
  if (StartsWith(u, ReadBrowserSignInEndpoints().facebookOrigin.view()) &&
      Contains(u, "login_success") && Contains(u, "error_reason=")) {
    RaiseUIEvent(16, 0);
  }
}

void CFBAuthHelperImpl::NotifyNavigateError(const char* url, int32_t error,
                                            int32_t underlyingError) {
  if (url == nullptr) return;
  JVT_LOG(1) << "[CFBAuthHelper::NotifyNavigateError] URL:" << LogAddress(url) << " error:" << error
             << " Original error code:" << underlyingError;
  m_failedUrl = url;
  m_navigationError = error;
  Jvt::CStringA dialog;
  const bool fbDialog =
      CFacebookAuthToolkit::FacebookDialogURL(ReadBrowserSignInEndpoints().facebookAppId,
                                              CFacebookAuthToolkit::kScope, Jvt::CStringA(), 0,
                                              &dialog) &&
      StartsWith(url, dialog.view());
  const int type = g_app != nullptr ? g_app->GetPTLoginType() : 102;
  if (fbDialog || type == 2 || type == 101) RaiseUIEvent(15, error);
  PTApp_ReportSignInPageEvent(L"NavigationFail", error);
}

bool CFBAuthHelperImpl::IsTrustedSSOAddress(const std::string& url) {
  const std::string host = HttpsHost(url);
  if (host.empty()) return false;
  Jvt::CStringW sso;
  PTApp_GetSSOURL(&sso);
  std::string ssoUrl = Narrow(sso);
  if (!ssoUrl.empty() && ssoUrl.find("://") == std::string::npos) ssoUrl = "https://" + ssoUrl;
  if (!ssoUrl.empty() && HttpsHost(ssoUrl) == host) return true;
  const KVPTAppEndpoints e = ReadKVPTAppEndpoints();
  for (const Jvt::CStringW& suffix : e.domainSuffixes) {
    std::string s = Narrow(suffix);
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (s.empty()) continue;
    if (s[0] != '.') s = "." + s;
    if (host.size() > s.size() && host.compare(host.size() - s.size(), s.size(), s) == 0) {
      return true;
    }
  }
  return false;
}

void CFBAuthHelperImpl::NotifyDocumentComplete(const char* url) {
  if (url == nullptr) return;
  Jvt::CStringA start;
  const bool haveStart = StartAddress(&start);
  JVT_LOG(1) << " NotifyDocumentComplete == url is: " << LogAddress(url);
  const std::string u(url);
  const BrowserSignInEndpoints e = ReadBrowserSignInEndpoints();
  const std::string fb(e.facebookOrigin.view());
  const std::string accounts(e.googleAccountsOrigin.view());

  if (m_navigationError != 0 && !m_failedUrl.IsEmpty() &&
      strcasecmp(u.c_str(), m_failedUrl.GetString()) == 0) {
    JVT_LOG(3) << " NotifyDocumentComplete == url is: " << LogAddress(u)
               << " Error code is:" << m_navigationError;
    PTApp_ReportSignInPageEvent(L"pageerror", m_navigationError);
    return;
  }
  if (StartsWith(u, fb) && Contains(u, "access_token=")) {
    ParseAccessToken(url);
    return;
  }
  if (StartsWith(u, accounts + "/o/noscript")) {
    RaiseUIEvent(15, 12);
    PTApp_ReportSignInPageEvent(L"noscript", m_navigationError);
    return;
  }
  if (StartsWith(u, accounts + "/o/oauth2/approval")) return;
  if (Contains(u, "/saml/client_success?token=")) {
    if (IsTrustedSSOAddress(u)) {
      ParseSSOAccessToken(url);
      return;
    }
    JVT_LOG(2) << "[CFBAuthHelper::NotifyDocumentComplete] token page on an untrusted host:"
               << HttpsHost(u);
  } else if (Contains(u, "/saml/client_failure?error=")) {
    int code = 13;
    std::string rest = u.substr(u.find("error=") + 6);
    std::string codeText = rest;
    std::string reported = rest;
    const size_t m = rest.find("&errorMessage=");
    if (m != std::string::npos) {
      codeText = rest.substr(0, m);
      reported = codeText + "&" + rest.substr(m + 14);
    }
    char* end = nullptr;
    const long v = std::strtol(codeText.c_str(), &end, 10);
    if (!codeText.empty() && end != nullptr && *end == '\0' && v >= INT32_MIN && v <= INT32_MAX) {
      code = static_cast<int>(v);
    }
    RaiseUIEvent(15, code);
    Jvt::CStringW text = Wide(reported);
    if (IKVPTAppSink* ui = PTApp_GetUISink()) {
      ui->OnAppEvent(51, reinterpret_cast<intptr_t>(&text));
    }
    return;
  }
  if (StartsWith(u, fb + "/login.php")) {
    RaiseUIEvent(15, 0);
    return;
  }
  if (haveStart && start.GetLength() > 1 &&
      u.compare(0, start.GetLength() - 1, start.GetString(), start.GetLength() - 1) == 0) {
    RaiseUIEvent(15, 0);
    return;
  }
  if (StartsWith(u, std::string(e.facebookGraphOrigin.view()) + "/v3.2/oauth/access_token")) {
    ParseAccessToken(static_cast<const char*>(nullptr));
    return;
  }
  if (StartsWith(u, fb + "/v3.2/dialog/permissions.request")) {
    RaiseUIEvent(6, 0);
    return;
  }
  if (StartsWith(u, fb) && Contains(u, "login_success") && Contains(u, "error_reason=")) {
    RaiseUIEvent(16, 0);
    return;
  }
  if (!m_navigatingAway && (g_app == nullptr || g_app->m_loginState != 8)) RaiseUIEvent(15, 0);
}

void CFBAuthHelperImpl::NotifyWindowClosing() { RaiseUIEvent(16, 0); }

void CFBAuthHelperImpl::NotifyLogText(const char* text) {
  if (text != nullptr) JVT_LOG(1) << LogSafeText(std::string_view(text));
}

Jvt::MessageLoop* CFBAuthHelperImpl::GetMessageLoop() {
  return g_app != nullptr ? g_app->GetMessageLoop() : nullptr;
}

void CFBAuthHelperImpl::ParseAccessToken(const char* url) {
  if (PTApp_GetDataHelper() == nullptr) return;
  if (url == nullptr) {
    PTApp_ReportSignInPageEvent(L"pharseToken", 4);
    JVT_LOG(3) << "[CFBAuthHelper::ParseAccessToken] response content is NULL";
    return;
  }
  const std::string u(url);
  const std::string logged = Narrow(AddressWithoutQuery(Wide(u)));
  const size_t at = u.find("access_token=");
  if (at == std::string::npos) {
    JVT_LOG(3) << "[CFBAuthHelper::ParseAccessToken] Failed to parse access token:" << logged;
    PTApp_ReportSignInPageEvent(L"pharseToken", 3);
    return;
  }
  const size_t from = at + 13;
  const size_t exp = u.find("&expires_in=", from);
  std::string token = u.substr(from, exp == std::string::npos ? std::string::npos : exp - from);
  int32_t lifetime = 0;
  if (exp != std::string::npos) {
    const std::string text = u.substr(exp + 12);
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (end != text.c_str()) lifetime = static_cast<int32_t>(static_cast<uint32_t>(v));
  }
  const size_t first = token.find("%7C");
  const size_t last = token.rfind("%7C");
  if (first != std::string::npos && last != first) token = token.substr(first + 3, last - first - 3);
  JVT_LOG(1) << "[CFBAuthHelper::ParseAccessToken] Access token expire time:" << lifetime
             << " access token:" << "length " << token.size() << " strContent:" << logged;
  if (g_app != nullptr) g_app->SaveFacebookToken(lifetime, Wide(token));

  if (m_container == nullptr) return;
  char cookies[2048] = {};
  if (m_container->GetCookieText(nullptr, cookies, sizeof(cookies)) != 0) {
    JVT_LOG(3) << "[CFBAuthHelper::ParseAccessToken] Failed to get cookie" << logged;
    PTApp_ReportSignInPageEvent(L"pharseToken", 2);
    return;
  }
  cookies[sizeof(cookies) - 1] = '\0';
  const std::string cookie(cookies);
  const size_t c = cookie.find("c_user=");
  if (cookie.empty() || c == std::string::npos) {
    JVT_LOG(3) << "[CFBAuthHelper::ParseAccessToken] Failed to parse facebook user id from cookie:"
               << "length " << cookie.size();
    PTApp_ReportSignInPageEvent(L"pharseToken", 1);
    return;
  }
  const size_t semi = cookie.find(';', c + 7);
  const std::string uid =
      cookie.substr(c + 7, semi == std::string::npos ? std::string::npos : semi - c - 7);
  if (g_app != nullptr) g_app->SaveFacebookUserId(Wide(uid));
}

void CFBAuthHelperImpl::ParseSSOAccessToken(const char* url) {
  const std::string u(url != nullptr ? url : "");
  if (u.empty()) {
    RaiseUIEvent(36, 0);
    return;
  }
  const size_t at = u.find("token=");
  if (at == std::string::npos) {
    JVT_LOG(3) << "[CFBAuthHelper::ParseSSOAccessToken] Failed to get access token";
    RaiseUIEvent(36, 0);
    return;
  }
  const std::string token = u.substr(at + 6);
  JVT_LOG(1) << "[CFBAuthHelper::ParseSSOAccessToken] Access token size is: " << token.size();
  RaiseUIEvent(35, 0);
  RaiseUIEvent(7, 0);
  RaiseUIEvent(12, 0);
  // The application object answers 0 when the request went out, an error number otherwise.
  if (g_app != nullptr && g_app->LoginWithSSOToken(Wide(token)) != 0) {
    JVT_LOG(3) << "[CFBAuthHelper::ParseSSOAccessToken] Failed to emit request to get access token";
    RaiseUIEvent(36, 0);
  }
}
