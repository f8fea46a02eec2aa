// Facebook and Google sign-in: the tokens the embedded browser obtained are kept in the saved
// account, Google access tokens are renewed through the web-service module's Google API, and the
// web sign-in proper goes to the web-service module. The identities carry no e-mail the domain
// check could test, so restricted sign-in domains refuse them; so does a policy or the web's
// feature control that disables the sign-in of their kind. Tokens reach the log only as lengths.
#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/PTApp/KVPTAppEndpoints.h"
#include "kestrinptappmodule/PTApp/KVPTAppSink.h"
#include "kestrinptappmodule/accounts/LoginType.h"
#include "outside/jvt/account_record.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/main_store.h"
#include "outside/jvt/policy.h"
#include "outside/jvt/services.h"

namespace {

constexpr wchar_t kSocialSection[] = L"OrvaChat";

KV_webservice::IKVWebServiceLogin* SocialLogin(KV_webservice::IKVWebServiceAPI* ws) {
  return ws != nullptr ? ws->GetLogin() : nullptr;
}

void WriteSocialLoginTime() {
  if (Jvt::IOrvaAppPropData* props = Jvt::GetOrvaAppPropData()) {
    props->SetInt64Value(L"com.orva.client.lastLoginTime",
                         static_cast<int64_t>(Jvt::Time::Now().ToTimeT()), kSocialSection);
  }
}

bool IsSignedIn(int state) { return state == 5 || state == 6 || state == 7; }
bool IsFatal(int result) { return result == -1 || (result >= 100 && result <= 4999); }

Jvt::Time CreateTimeOr(int64_t seconds) {
  return seconds != 0 ? Jvt::Time::FromTimeT(static_cast<time_t>(seconds)) : Jvt::Time::Now();
}

}  // namespace

int CKVPTApp::SocialSignInRefusal(const wchar_t* loginType, const char* op) {
  if (m_dataHelper == nullptr) return 0;
  if (!m_dataHelper->CanLoginWith(L"")) {
    JVT_LOG(1) << "[CKVPTApp::" << op << "] only support restricted login domain:"
               << m_dataHelper->GetRestrictedDomainText();
    return 6001;
  }
  int32_t error = 0;
  if (m_dataHelper->CheckLoginTypeAllowed(loginType, &error)) return 0;
  JVT_LOG(1) << "[CKVPTApp::" << op << "] login type " << Jvt::CStringW(loginType)
             << " is disabled, err:" << error;
  return error != 0 ? error : 1;
}

int CKVPTApp::EnableCloudSwitch() {
  bool value = false;
  Jvt::QueryBooleanPolicyValueFromMemory(41, &value);
  JVT_LOG(1) << "[CKVPTApp::EnableCloudSwitch] qPolicy_EnableCloudSwitch:" << value;
  return value ? 1 : 0;
}

int CKVPTApp::EnableEmbedBrowserForSSO() {
  bool value = false;
  Jvt::QueryBooleanPolicyValueFromMemory(43, &value);
  JVT_LOG(1) << "[CKVPTApp::EnableEmbedBrowserForSSO] qPolicy_EnableEmbedBrowserForSSO:" << value;
  return value ? 1 : 0;
}

// ---- Facebook ----

int CKVPTApp::LoginFacebookWithLocalToken(int keep, int acceptedTerms) {
  if (const int refused = SocialSignInRefusal(L"0", "LoginFacebookWithLocalToken")) return refused;
  WriteSocialLoginTime();
  if (m_fbAuthHelper == nullptr || m_dataHelper == nullptr) return 1;
  SetPTLoginType(0);
  Jvt::UserAccountRecord account;
  if (m_accountMgr == nullptr || m_accountMgr->AccountStore_ReadActiveAccount(&account) != 1) {
    m_loginState = 0;
    return 5;
  }
  JVT_LOG(1) << "CKVPTApp::LoginFacebookWithLocalToken() token size " << account.facebookToken.GetLength()
             << " create time" << static_cast<int64_t>(account.tokenCreateTime.ToTimeT())
             << " expire time" << account.tokenExpiresIn;
  if (!account.facebookToken.IsEmpty() &&
      IsTokenFresh(account.tokenCreateTime, account.tokenExpiresIn, Jvt::Time::Now())) {
    if (IsOrvaWebServiceLogin() == 0) {
      LoginWithFacebook(account.facebookToken, Jvt::CStringW(), 1, acceptedTerms);
    }
    return 0;
  }
  if (keep == 0) {
    m_accountMgr->ClearActiveAccountToken();
    m_loginState = 0;
  }
  return 5;
}

int CKVPTApp::LoginFacebookWithUserIDAndToken(const Jvt::CStringW&, const Jvt::CStringW& token,
                                              int expiresIn, int acceptedTerms) {
  if (const int refused = SocialSignInRefusal(L"0", "LoginFacebookWithUserIDAndToken")) {
    return refused;
  }
  WriteSocialLoginTime();
  SetPTLoginType(0);
  m_isManualLogin = 1;
  if (m_accountMgr != nullptr) {
    Jvt::UserAccountRecord account;
    if (m_accountMgr->AccountStore_ReadActiveAccount(&account) != 1) account.loginType = 0;
    account.facebookToken = token;
    account.tokenCreateTime = Jvt::Time::Now();
    account.tokenExpiresIn = expiresIn != 0 ? expiresIn : 3600;
    m_accountMgr->AccountStore_SaveAccount(account);
  }
  KV_webservice::IKVWebServiceLogin* sign_in = SocialLogin(m_KVWebService);
  if (sign_in == nullptr) return 1;
  m_loginState = 4;
  (void)acceptedTerms;
  const int answer = sign_in->LoginWithFacebookToken(token);
  JVT_LOG(1) << "[CKVPTApp::LoginFacebookWithUserIDAndToken] Call LoginWithFB Return=" << answer;
  return answer == 1 ? 0 : 11;
}

int CKVPTApp::LoginWithFacebook(const Jvt::CStringW& token, const Jvt::CStringW&, int manual,
                                int acceptedTerms) {
  JVT_LOG(1) << "[CKVPTApp::LoginWithFacebook] Begin : token size " << token.GetLength()
             << " Accepted TOS:" << acceptedTerms;
  if (SocialSignInRefusal(L"0", "LoginWithFacebook") != 0) return 0;
  SetPTLoginType(0);
  m_isManualLogin = manual;
  KV_webservice::IKVWebServiceLogin* sign_in = SocialLogin(m_KVWebService);
  if (sign_in == nullptr) return 0;
  m_loginState = 4;
  const int answer = sign_in->LoginWithFacebookToken(token);
  JVT_LOG(1) << "[CKVPTApp::LoginWithFacebook] End : bReturn=" << answer;
  return answer;
}

// ---- Google ----

bool CKVPTApp::GoogleAuth_GetAccessTokenEx(const Jvt::CStringW& refreshToken) {
  JVT_LOG(0) << "[CKVPTApp::GoogleAuth_GetAccessTokenEx] refreshToken size:"
             << refreshToken.GetLength();
  Jvt::CStringW address;
  if (Jvt::IOrvaAppPropData* props = Jvt::GetOrvaAppPropData()) {
    props->GetStringValue(L"com.orva.account.gg.oauth.token.refresh.url", &address, kSocialSection);
  }
  if (address.IsEmpty()) address = ReadKVPTAppEndpoints().googleTokenRefreshAddress;
  KV_webservice::IKVWebServiceMain* main =
      m_KVWebService != nullptr ? m_KVWebService->GetMain() : nullptr;
  KV_webservice::IKVGoogleAPI* google = main != nullptr ? main->GetGoogleAPI() : nullptr;
  if (google == nullptr || address.IsEmpty()) return false;
  return google->GetAccessTokenEx(refreshToken, address, &m_googleRequestId) == 1;
}

void CKVPTApp::LoginWebWithGoogleOAuth(const Jvt::CStringW& accessToken, const Jvt::CStringW&,
                                       const Jvt::CStringW&, int) {
  KV_webservice::IKVWebServiceLogin* sign_in = SocialLogin(m_KVWebService);
  if (sign_in == nullptr || accessToken.IsEmpty()) return;
  if (sign_in->LoginWithGoogleToken(accessToken) == 1) {
    m_loginState = 4;
  } else {
    JVT_LOG(3) << "[CKVPTApp::LoginWebWithGoogleOAuth] Something wrong to emit request for login "
                  "Orva web.";
  }
}

int CKVPTApp::LoginGoogleWithLocalToken(int webStart, int acceptedTerms) {
  JVT_LOG(1) << "[CKVPTApp::LoginGoogleWithLocalToken] isWebStart:" << webStart
             << " Accepted TOS:" << acceptedTerms;
  if (const int refused = SocialSignInRefusal(L"2", "LoginGoogleWithLocalToken")) return refused;
  WriteSocialLoginTime();
  m_currentLoginType = 2;
  Jvt::UserAccountRecord account;
  if (m_accountMgr != nullptr) m_accountMgr->AccountStore_ReadActiveAccount(&account);
  const Jvt::CStringW email = account.profile.snsEmail;
  JVT_LOG(1) << "[CKVPTApp::LoginGoogleWithLocalToken] activeUser access token size:"
             << account.googleAccessToken.GetLength()
             << " refresh token size:" << account.googleRefreshToken.GetLength()
             << " email:" << email;
  const Jvt::CStringW presence =
      m_accountMgr != nullptr ? m_accountMgr->RoomPresenceValue(2) : Jvt::CStringW();
  if (!account.localToken.IsEmpty()) {
    if (IsOrvaWebServiceLogin() == 0) {
      LoginWebWithGoogleOAuth(Jvt::UTF8ToWide(account.localToken.GetString()), email, presence,
                              acceptedTerms);
    }
    return 0;
  }
  if (!account.googleAccessToken.IsEmpty() &&
      IsTokenFresh(account.tokenCreateTime, account.tokenExpiresIn, Jvt::Time::Now())) {
    if (IsOrvaWebServiceLogin() == 0) {
      LoginWebWithGoogleOAuth(account.googleAccessToken, email, presence, acceptedTerms);
    }
    return 0;
  }
  if (account.googleRefreshToken.IsEmpty()) {
    if (Jvt::IOrvaAccountManager* store = Jvt::GetOrvaAccountManager()) {
      store->RemoveAccount(2, email.GetString());
    }
    m_loginState = 0;
    return 4;
  }
  if (GoogleAuth_GetAccessTokenEx(account.googleRefreshToken)) {
    m_loginState = 2;
    return 0;
  }
  JVT_LOG(3) << "[CKVPTApp::LoginGoogleWithLocalToken] Error, failed to emit access token request.";
  m_loginState = 0;
  return 7;
}

int CKVPTApp::LoginGoogleWithTokens(const GoogleTokenRecord& tokens, int acceptedTerms) {
  if (tokens.refreshToken.IsEmpty()) return 6;
  if (const int refused = SocialSignInRefusal(L"2", "LoginGoogleWithTokens")) return refused;
  if (m_accountMgr != nullptr) {
    if (!tokens.clientId.IsEmpty() && !tokens.clientSecret.IsEmpty()) {
      m_accountMgr->SetGoogleAppSettings(tokens.clientId, tokens.clientSecret);
    } else {
      m_accountMgr->ResetGoogleAppSettings();
    }
  }
  WriteSocialLoginTime();
  SetPTLoginType(2);
  m_isManualLogin = 1;
  Jvt::UserAccountRecord account;
  if (m_accountMgr == nullptr || m_accountMgr->AccountStore_ReadActiveAccount(&account) != 1) {
    account.loginType = 2;
  }
  account.googleRefreshToken = tokens.refreshToken;
  m_googleRequestId.Empty();
  if (!tokens.accessToken.IsEmpty()) {
    account.googleAccessToken = tokens.accessToken;
    account.tokenCreateTime = Jvt::Time::Now();
    account.tokenExpiresIn = tokens.expiresIn != 0 ? tokens.expiresIn : 3600;
  }
  if (m_accountMgr != nullptr) {
    m_accountMgr->SetRoomPresenceValue(tokens.presence, 2);
    m_accountMgr->AccountStore_SaveAccount(account);
  }
  ClearRoomDeviceId();
  if (!tokens.accessToken.IsEmpty()) {
    LoginWebWithGoogleOAuth(tokens.accessToken, account.profile.snsEmail, tokens.presence,
                            acceptedTerms);
    return 0;
  }
  if (GoogleAuth_GetAccessTokenEx(tokens.refreshToken)) {
    m_loginState = 2;
    return 0;
  }
  JVT_LOG(3) << "[CKVPTApp::LoginGoogleWithTokens] Error, failed to emit access token request.";
  m_loginState = 0;
  return 7;
}

Jvt::CStringW CKVPTApp::GoogleAuthGetRefreshToken() {
  Jvt::UserAccountRecord account;
  if (m_accountMgr == nullptr || m_accountMgr->AccountStore_ReadActiveAccount(&account) != 1) {
    JVT_LOG(3) << "[CKVPTApp::GoogleAuthGetRefreshToken] No Active User account";
    return {};
  }
  if (account.loginType == 2) {
    JVT_LOG(1) << "[CKVPTApp::GoogleAuthGetRefreshToken] Find google user, refresh token size is: "
               << account.googleRefreshToken.GetLength();
    return account.googleRefreshToken;
  }
  JVT_LOG(3) << "[CKVPTApp::GoogleAuthGetRefreshToken] Active User account is not google: "
             << account.loginType;
  return {};
}

// ---- Google results ----

void CKVPTApp::GoogleResultFailed(bool removeAccounts) {
  if (!IsSignedIn(m_loginState)) m_loginState = 0;
  if (removeAccounts) RemoveSavedAccountsOfCurrentType();
  NotifyAutoLoginFailed();
}

void CKVPTApp::GoogleResultRetry() {
  if (++m_googleRetryCount > 2) {
    if (!IsSignedIn(m_loginState)) m_loginState = 9;
    if (m_pKVPTAppSink != nullptr) m_pKVPTAppSink->OnAppEvent(37, 0);
    m_googleRetryCount = 0;
  } else {
    m_googleReloginTime = Jvt::Time::Now().ToInternalValue();
  }
}

void CKVPTApp::Sink_GA_GetAccessToken(const Jvt::CStringW&, int result,
                                      const Jvt::CStringW& accessToken,
                                      const Jvt::CStringW& refreshToken, int expiresIn,
                                      const Jvt::CStringW& tokenType, int64_t createTime) {
  JVT_LOG(1) << "[CKVPTApp::Sink_GA_GetAccessToken] Result:" << result
             << " AccessToken size:" << accessToken.GetLength()
             << " refreshToken size:" << refreshToken.GetLength() << " expirIn:" << expiresIn
             << " tokenType:" << tokenType;
  if (result != 0 || accessToken.IsEmpty() || m_accountMgr == nullptr) {
    GoogleResultFailed(result == 112);
    return;
  }
  m_currentLoginType = 2;
  Jvt::UserAccountRecord account;
  if (m_accountMgr->AccountStore_ReadActiveAccount(&account) != 1) account.loginType = 2;
  account.googleAccessToken = accessToken;
  account.googleRefreshToken = refreshToken;
  account.tokenCreateTime = CreateTimeOr(createTime);
  account.tokenExpiresIn = expiresIn > 3600 ? 3600 : expiresIn;
  m_accountMgr->AccountStore_SaveAccount(account);
  LoginWebWithGoogleOAuth(accessToken, account.profile.snsEmail, m_accountMgr->RoomPresenceValue(2),
                          0);
}

void CKVPTApp::Sink_GA_RefreshAccessToken(const Jvt::CStringW& requestId, int result,
                                          const Jvt::CStringW& accessToken,
                                          const Jvt::CStringW&, int expiresIn,
                                          int64_t createTime) {
  if (accessToken.IsEmpty()) {
    JVT_LOG(1) << "[CKVPTApp::Sink_GA_RefreshAccessToken] Result:" << result;
    m_googleRequestId.Empty();
    if (result == 5003) {
      GoogleResultRetry();
    } else {
      GoogleResultFailed(true);
    }
    return;
  }
  Sink_GA_RefreshAccessTokenEx(requestId, result, accessToken, Jvt::CStringW(), Jvt::CStringW(),
                               expiresIn, createTime);
}

void CKVPTApp::Sink_GA_RefreshAccessTokenEx(const Jvt::CStringW&, int result,
                                            const Jvt::CStringW& accessToken,
                                            const Jvt::CStringW& refreshToken,
                                            const Jvt::CStringW& refreshUrl, int expiresIn,
                                            int64_t createTime) {
  JVT_LOG(0) << "[CKVPTApp::Sink_GA_RefreshAccessTokenEx] Result:" << result
             << " accessToken size:" << accessToken.GetLength()
             << " refreshToken size:" << refreshToken.GetLength()
             << " refreshTokenUrl:" << refreshUrl << " expirIn:" << expiresIn;
  m_googleRequestId.Empty();
  if (!accessToken.IsEmpty() && m_accountMgr != nullptr) {
    m_currentLoginType = 2;
    Jvt::UserAccountRecord account;
    if (m_accountMgr->AccountStore_ReadActiveAccount(&account) != 1) account.loginType = 2;
    account.googleAccessToken = accessToken;
    account.tokenCreateTime = CreateTimeOr(createTime);
    account.tokenExpiresIn = 3600;
    if (!refreshToken.IsEmpty()) account.googleRefreshToken = refreshToken;
    if (!refreshUrl.IsEmpty()) {
      if (Jvt::IOrvaAppPropData* props = Jvt::GetOrvaAppPropData()) {
        props->SetStringValue(L"com.orva.account.gg.oauth.token.refresh.url", refreshUrl,
                              kSocialSection, 0);
      }
    }
    m_googleRetryCount = 0;
    m_accountMgr->AccountStore_SaveAccount(account);
    if (IsOrvaWebServiceLogin() == 0) LoginWeb();
    if (m_meetingMgr != nullptr) m_meetingMgr->ListGoogleCalendarEvents();
    return;
  }
  if (IsFatal(result)) {
    GoogleResultFailed(true);
  } else {
    GoogleResultRetry();
  }
}

void CKVPTApp::Sink_GA_GetUserProfile(const Jvt::CStringW&, int result,
                                      const GoogleUserProfile& profile) {
  JVT_LOG(1) << "[CKVPTApp::Sink_GA_GetUserProfile] result:" << result
             << " User Email:" << profile.email;
  if (result == 0 && profile.email.IsEmpty()) result = 1001;
  Jvt::UserAccountRecord account;
  if (m_accountMgr != nullptr) {
    m_currentLoginType = 2;
    if (m_accountMgr->AccountStore_ReadActiveAccount(&account) != 1) account.loginType = 2;
    account.profile.text0 = profile.text0;
    account.profile.snsEmail = profile.email;
    account.profile.flag = profile.value;
    for (int i = 0; i < 6; ++i) account.profile.texts[i] = profile.texts[i];
    Jvt::QMGetVCardFileName(2, profile.email.GetString(), 0, &account.vcardPath);
    JVT_LOG(1) << "[CKVPTApp::Sink_GA_GetUserProfile] result:" << result
               << " User Email:" << profile.email << " Image Path" << account.vcardPath;
    m_accountMgr->AccountStore_SaveAccount(account);
  }
  CrashReport_AddProperty(L"Google Mail", profile.email.GetString(), 1);
  if (result == 5003) {
    GoogleResultRetry();
  } else if (result != 0) {
    GoogleResultFailed(result == 112);
  } else if (m_dataHelper != nullptr) {
    LoginWebWithGoogleOAuth(account.googleAccessToken, profile.email,
                            m_accountMgr != nullptr ? m_accountMgr->RoomPresenceValue(2)
                                                    : Jvt::CStringW(),
                            0);
    m_googleRetryCount = 0;
  }
}

// ---- the partner edition ----

int CKVPTApp::LoginWithFenlowe() {
  // Partner sign-in is not done by this module.
  JVT_LOG(1) << "[CKVPTApp::LoginWithFenlowe]";
  return 1;
}

int CKVPTApp::GetFenloweAccountInfo(Jvt::CStringW* userId, Jvt::CStringW* info) {
  std::vector<Jvt::UserAccountRecord> partners;
  if (Jvt::IOrvaAccountManager* store = Jvt::GetOrvaAccountManager()) {
    store->ListAccounts(98, &partners);
  }
  if (!partners.empty()) {
    if (userId != nullptr) *userId = partners.front().partnerUserId;
    if (info != nullptr) *info = partners.front().partnerInfo;
  }
  Jvt::IOrvaAppPropData* props = Jvt::GetOrvaAppPropData();
  int64_t country = -1;
  if (props == nullptr ||
      props->GetInt64Value(L"com.orva.client.fenlowe.countryType", &country, kSocialSection) != 1) {
    return -1;
  }
  return static_cast<int>(country);
}

int CKVPTApp::GetFenloweDefault() { return -1; }
