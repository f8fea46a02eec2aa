// Sign-in with an account of the service itself: the sign-in state every sign-in shares, the
// password and saved-token sign-in, the token sign-in of a login type, the automatic sign-in's
// settings and the small queries about the saved account. Tokens and passwords reach the log
// only as lengths.
#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/PTApp/KVPTAppSink.h"
#include "kestrinptappmodule/accounts/LoginType.h"
#include "outside/jvt/account_record.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/main_store.h"
#include "outside/jvt/policy.h"

namespace {

// Signs the user in by password, saved token or SSO token, and repeats such a sign-in from the
// saved account when it runs automatically. An entry point checks policy and e-mail domain where
// they apply, notes the login type or saves the account, and then hands the request to the web
// service's login object. A return of 0 says that the request was taken, not that the user is
// signed in. That is kept apart in m_loginState, which the small setters move and the other paths
// read. The active account in m_accountMgr links the paths: one sign-in saves it, and later ones
// read their credentials from it.
constexpr wchar_t kSection[] = L"OrvaChat";
constexpr wchar_t kLastLoginTime[] = L"com.orva.client.lastLoginTime";
constexpr wchar_t kRememberOrva[] = L"com.orva.account.rememberOrva";
constexpr wchar_t kLaunchAction[] = L"com.orva.client.launchAction";

// States 5, 6 and 7 are the signed-in ones. The setters below and IsLoggedIn share this test, so a
// new signed-in state has to be added here.
bool IsSignedInState(int state) { return state == 5 || state == 6 || state == 7; }

// The host's boolean policy 8: sign-in with a work e-mail is disabled.
bool WorkEmailLoginDisabled() {
  // The policy counts only when the query answers 1. A policy that is not set therefore leaves
  // work e-mail sign-in allowed.
  bool value = false;
  return Jvt::QueryBooleanPolicyValueFromMemory(8, &value) == 1 && value;
}

// Leaves the entry that NeedDoAutoLogin looks for at the next start. The sign-in methods call it
// before the request goes out, so it marks an attempt and not a success.
void WriteLastLoginTime() {
  if (Jvt::IOrvaAppPropData* props = Jvt::GetOrvaAppPropData()) {
    props->SetInt64Value(kLastLoginTime, static_cast<int64_t>(Jvt::Time::Now().ToTimeT()),
                         kSection);
  }
}

// Gives null both without the web-service module and when the module has no login object, so
// callers need a single test.
KV_webservice::IKVWebServiceLogin* SignIn(KV_webservice::IKVWebServiceAPI* ws) {
  return ws != nullptr ? ws->GetLogin() : nullptr;
}

}  // namespace

// ---- the sign-in state ----

void CKVPTApp::SetLoginStateRequested() {
  // A request made while signed in must not hide that sign-in: state 9 becomes 4, but state 6
  // stays 6 and IsLoggedIn keeps answering 1.
  if (!IsSignedInState(m_loginState)) m_loginState = 4;
}

// Only a sign-in that was still pending can fail here. State 4 becomes 9, while 5, 6 and 7 stay,
// so a late failure does not sign the user out.
void CKVPTApp::SetLoginStateFailed() {
  if (!IsSignedInState(m_loginState)) m_loginState = 9;
}

// Adds the web sign-in to the current state. State 6 is a sign-in that stands without the web one,
// so 6 becomes 7; 5 and 7 already include the web sign-in and stay; anything else, such as 4,
// becomes 5.
void CKVPTApp::SetLoginStateWebLoginOK() {
  if (m_loginState == 6) {
    m_loginState = 7;
  } else if (m_loginState != 5 && m_loginState != 7) {
    m_loginState = 5;
  }
}

// Undoes SetLoginStateWebLoginOK: 7 falls back to 6 and the user still counts as signed in, 6 has
// no web part to lose, and 5 or a pending 4 ends at 9.
int CKVPTApp::DropWebLoginState() {
  const int before = m_loginState;
  if (before == 7) {
    m_loginState = 6;
  } else if (before != 6) {
    m_loginState = 9;
  }
  JVT_LOG(1) << "[CKVPTApp::DropWebLoginState] state:" << before << " -> " << m_loginState;
  return IsSignedInState(before) ? 0 : before - 7;
}

int CKVPTApp::IsLoggedIn() { return IsSignedInState(m_loginState) ? 1 : 0; }

// ---- login type ----

void CKVPTApp::SetPTLoginType(int loginType) {
  JVT_LOG(1) << "setptlogintype:" << loginType;
  // Stored before the property store is looked up, so the login type changes even when the store
  // is absent and only the launch action is left alone.
  m_currentLoginType = loginType;
  Jvt::IOrvaAppPropData* props = Jvt::GetOrvaAppPropData();
  Jvt::CStringW action;
  if (props == nullptr || props->GetStringValue(kLaunchAction, &action, kSection) != 1) return;
  // The launches that wait for a sign-in keep their mark.
  if (action != L"start-no-login" && action != L"schdule-no-login" &&
      action != L"get-user-profile") {
    props->SetStringValue(kLaunchAction, L"", kSection, 0);
  }
}

bool CKVPTApp::IsGoogleLogin() { return GetPTLoginType() == 2; }
bool CKVPTApp::IsOrvaLogin() { return GetPTLoginType() == 100; }
bool CKVPTApp::IsSSOLogin() { return GetPTLoginType() == 101; }
int CKVPTApp::IsPartnerLogin() { return GetPTLoginType() == 98 ? 1 : 0; }
int CKVPTApp::GetLoginTypeIgnoringText(Jvt::CStringW) { return GetPTLoginType(); }

int CKVPTApp::IsGmailAddress(const Jvt::CStringW& address) {
  if (address.IsEmpty()) return 0;
  // The search is case-sensitive, so it runs on an upper-case copy. "@Gmail.com" and "@gmail.com"
  // both give 1, and the caller's text is not changed.
  Jvt::CStringW upper(address);
  upper.MakeUpper();
  return upper.Find(L"@GMAIL.COM") >= 0 ? 1 : 0;
}

int CKVPTApp::IsGoogleGmailAccount() {
  if (!IsGoogleLogin() || m_accountMgr == nullptr) return 0;
  Jvt::UserAccountRecord account;
  if (m_accountMgr->AccountStore_ReadActiveAccount(&account) != 1) return 0;
  // Tests the address in the account's social profile, not account.email, which the password
  // sign-in uses.
  return IsGmailAddress(account.profile.snsEmail);
}

// Looks only at the active account's refresh token. The current login type is not checked, unlike
// in IsGoogleGmailAccount.
int CKVPTApp::HasGoogleRefreshToken() {
  Jvt::UserAccountRecord account;
  return m_accountMgr != nullptr && m_accountMgr->AccountStore_ReadActiveAccount(&account) == 1 &&
                 !account.googleRefreshToken.IsEmpty()
             ? 1
             : 0;
}

void CKVPTApp::GetSavedOrvaAccount(Jvt::CStringA* token, Jvt::CStringW* email) {
  if (m_accountMgr == nullptr) return;
  std::vector<Jvt::UserAccountRecord> accounts;
  if (Jvt::IOrvaAccountManager* store = Jvt::GetOrvaAccountManager()) {
    store->ListAccounts(100, &accounts);
  }
  // Each pass overwrites the outputs, so with several saved accounts the last one listed wins.
  // With none, the caller's values stay as they were, so callers should initialise them. Either
  // pointer may be null.
  for (const Jvt::UserAccountRecord& a : accounts) {
    if (token != nullptr) *token = a.localToken;
    if (email != nullptr) *email = a.email;
  }
}

int CKVPTApp::RoomPresenceOf(int loginType) {
  if (m_accountMgr == nullptr) return 0;
  int value = 0;
  // The presence value is kept as text. Text that does not parse gives 0, whatever the parse may
  // have left in value.
  return Jvt::StringToInt(m_accountMgr->RoomPresenceValue(loginType).view(), &value) ? value : 0;
}

// ---- automatic sign-in settings ----

int CKVPTApp::ResetAutoLogin() {
  if (Jvt::IOrvaAppPropData* props = Jvt::GetOrvaAppPropData()) {
    props->SetStringValue(kLastLoginTime, L"", kSection, 0);
  }
  // Goes through SetPTLoginType and not straight to the field, so the stored launch action is
  // handled as in a normal change of type.
  SetPTLoginType(102);
  return 1;
}

int CKVPTApp::NeedDoAutoLogin() {
  // A process started for an additional meeting does not sign in by itself.
  if (m_isMultiJoinMeetingProcess) return 0;
  Jvt::IOrvaAppPropData* props = Jvt::GetOrvaAppPropData();
  if (props == nullptr) return 0;
  Jvt::CStringW last;
  const bool has_last = props->GetStringValue(kLastLoginTime, &last, kSection) == 1;
  JVT_LOG(1) << "[CKVPTApp::NeedDoAutoLogin]  bHasLastLoginTime: " << has_last;
  // The launch action is read for the log only; the answer depends on the last-login entry alone.
  if (has_last) {
    Jvt::CStringW reason;
    if (props->GetStringValue(kLaunchAction, &reason, kSection) == 1) {
      JVT_LOG(1) << "[CKVPTApp::NeedDoAutoLogin]  loadMBReason: " << reason;
    }
  }
  return has_last ? 1 : 0;
}

void CKVPTApp::ScheduleRelogin(int keep) {
  // This can keep or clear the flag but not raise it: keep=1 with the flag at 0 still gives 0.
  // Code that wants the flag set has to do so elsewhere.
  m_reloginFlag = keep != 0 && m_reloginFlag != 0 ? 1 : 0;
  // Only the first call stamps the time. Repeated calls keep the original moment until something
  // sets it back to 0, as Logout does.
  if (m_reloginTime == 0) m_reloginTime = Jvt::Time::Now().ToInternalValue();
}

void CKVPTApp::NotifyAutoLoginFailed() {
  // The local login is expired before the sink hears of the failure, so a handler that reads the
  // account sees the expired state.
  ExpireLocalLogin();
  if (m_pKVPTAppSink != nullptr) m_pKVPTAppSink->OnAppEvent(kAppEventAutoLoginFailed, 3);
}

void CKVPTApp::ExpireLocalLogin() {
  if (m_dataHelper == nullptr) return;
  Jvt::UserAccountRecord account;
  // Only login type 0 gets its saved token marked as expired, by a lifetime of 0. The token itself
  // stays in the record. The data helper is reset for the other types too.
  if (GetPTLoginType() == 0 && m_accountMgr != nullptr &&
      m_accountMgr->AccountStore_ReadActiveAccount(&account) == 1) {
    account.tokenExpiresIn = 0;
    m_accountMgr->AccountStore_SaveAccount(account);
  }
  ResetDataHelper(2);
}

void CKVPTApp::RemoveSavedAccountsOfCurrentType() {
  if (Jvt::IOrvaAccountManager* store = Jvt::GetOrvaAccountManager()) {
    store->RemoveAccountsOfType(GetPTLoginType());
  }
}

// ---- sign-in with an account of the service ----

int CKVPTApp::LoginOrva(const Jvt::CStringW& email, const Jvt::CStringA& password, int remember) {
  JVT_LOG(1) << "[CKVPTApp::LoginOrva]" << email;
  JVT_LOG(1) << "CKVPTApp::LoginOrva size of pwd:" << password.GetLength();
  // The refusals come first, before anything is stored, so a refused attempt leaves the
  // manual-login flag, the last login time and the saved account unchanged.
  if (m_dataHelper != nullptr && WorkEmailLoginDisabled()) {
    JVT_LOG(1) << "[CKVPTApp::LoginOrva] work email login is disabled";
    return 6005;
  }
  if (m_dataHelper != nullptr && !m_dataHelper->CanLoginWith(email)) {
    JVT_LOG(1) << "[CKVPTApp::LoginOrva] unsupported email domain:" << email;
    return 6001;
  }
  Jvt::CStringW trimmed(email);
  trimmed.Trim();
  m_isManualLogin = 1;
  WriteLastLoginTime();
  KV_webservice::IKVWebServiceLogin* sign_in = SignIn(m_KVWebService);
  // The result codes keep causes apart: 1 no login service, 6 no e-mail after trimming, 6005
  // policy, 6001 e-mail domain, 11 request not accepted, 0 request accepted.
  if (sign_in == nullptr) return 1;
  if (trimmed.IsEmpty()) return 6;
  if (Jvt::IOrvaAppPropData* props = Jvt::GetOrvaAppPropData()) {
    props->SetBoolValue(kRememberOrva, remember != 0, kSection);
  }
  if (!password.IsEmpty() && m_accountMgr != nullptr) {
    Jvt::UserAccountRecord saved;
    // The user interface shows a remembered account's token in the password field.
    if (Jvt::GetOrvaAccountManager() != nullptr &&
        Jvt::GetOrvaAccountManager()->ReadAccount(100, trimmed.GetString(), &saved) == 1 &&
        !saved.localToken.IsEmpty() && password.CompareNoCase(saved.localToken.GetString()) == 0) {
      JVT_LOG(1) << "CKVPTApp::LoginOrva before LoginOrvaWithLocalToken size of pwd:"
                 << password.GetLength();
      return LoginOrvaWithLocalToken();
    }
  }
  SetLoginStateRequested();
  if (m_accountMgr != nullptr) {
    Jvt::UserAccountRecord account;
    account.loginType = 100;
    account.email = trimmed;
    account.password = password;
    // The account is saved before the request goes out, so LoginWeb and ReloginWithSavedAccount
    // can later find the e-mail and password in the active account.
    m_accountMgr->AccountStore_SaveAccount(account);
  }
  ClearRoomDeviceId();
  JVT_LOG(1) << "CKVPTApp::LoginOrva before m_KVWebService->Login size of pwd:"
             << password.GetLength();
  return sign_in->Login(trimmed, password, Jvt::CStringW(), RoomPresenceOf(100),
                        Jvt::CStringW()) == 1
             ? 0
             : 11;
}

int CKVPTApp::LoginOrvaWithLocalToken() {
  JVT_LOG(1) << "[CKVPTApp::LoginOrvaWithLocalToken]";
  KV_webservice::IKVWebServiceLogin* sign_in = SignIn(m_KVWebService);
  if (sign_in == nullptr) return 1;
  if (m_dataHelper != nullptr && WorkEmailLoginDisabled()) {
    JVT_LOG(1) << "[CKVPTApp::LoginOrvaWithLocalToken] work email login is disabled";
    return 6005;
  }
  // The type is set before the account is read and stays at 100 even when the method then returns
  // 4 for a missing token.
  SetPTLoginType(100);
  Jvt::UserAccountRecord account;
  if (m_accountMgr == nullptr || m_accountMgr->AccountStore_ReadActiveAccount(&account) != 1 ||
      account.localToken.IsEmpty()) {
    return 4;
  }
  if (m_dataHelper != nullptr && !m_dataHelper->CanLoginWith(account.email)) {
    JVT_LOG(1) << "[CKVPTApp::LoginOrvaWithLocalToken] unsupported email domain:"
               << account.email;
    return 6001;
  }
  SetLoginStateRequested();
  return sign_in->LoginWithToken(Jvt::UTF8ToWide(account.localToken.GetString())) == 1 ? 0 : 11;
}

int CKVPTApp::LoginWithTokenForType(const Jvt::CStringA& token, const Jvt::CStringW& presence,
                                    int loginType) {
  // A Google token is a Google sign-in: refused as the other Google entry points refuse it.
  if (loginType == 2) {
    // A non-zero refusal is returned as it is, before the login type or any setting changes.
    if (const int refused = SocialSignInRefusal(L"2", "LoginWithTokenForType")) return refused;
  }
  SetPTLoginType(loginType);
  WriteLastLoginTime();
  if (Jvt::IOrvaAppPropData* props = Jvt::GetOrvaAppPropData()) {
    props->SetBoolValue(kRememberOrva, true, kSection);
  }
  // Stored before the Google branch, which reads the presence value back from the account manager.
  if (m_accountMgr != nullptr) m_accountMgr->SetRoomPresenceValue(presence, loginType);
  ClearRoomDeviceId();
  if (loginType == 2) {
    LoginWebWithGoogleOAuth(Jvt::UTF8ToWide(token.GetString()), presence,
                            m_accountMgr != nullptr ? m_accountMgr->RoomPresenceValue(2)
                                                    : Jvt::CStringW(),
                            0);
    // The Google path returns 0 without a result of its own, so callers cannot tell from it
    // whether the request went out.
    return 0;
  }
  KV_webservice::IKVWebServiceLogin* sign_in = SignIn(m_KVWebService);
  if (sign_in == nullptr ||
      sign_in->LoginWithToken(Jvt::UTF8ToWide(token.GetString())) != 1) {
    return 11;
  }
  // The state moves only after the service took the request, so a return of 11 leaves it as it
  // was.
  SetLoginStateRequested();
  return 0;
}

// ---- the automatic sign-in ----


void CKVPTApp::LoginWeb() {
  // All three parts are needed by the branches below. If one is missing, the automatic sign-in
  // ends without an event.
  KV_webservice::IKVWebServiceLogin* sign_in = SignIn(m_KVWebService);
  if (m_dataHelper == nullptr || sign_in == nullptr || m_accountMgr == nullptr) return;
  Jvt::UserAccountRecord account;
  if (m_accountMgr->AccountStore_ReadActiveAccount(&account) != 1) return;
  auto blocked = [] {
    JVT_LOG(1) << "[CKVPTApp::LoginWeb] Cannot do auto login because of policy disabled it.";
  };
  switch (account.loginType) {
    case 0:
      if (m_dataHelper->IsFacebookLoginDisabled() != 0 || !m_dataHelper->CanLoginWith(L"")) {
        return blocked();
      }
      if (!account.facebookToken.IsEmpty()) {
        LoginWithFacebook(account.facebookToken, Jvt::CStringW(), 0, 0);
        return;
      }
      JVT_LOG(1) << "[CKVPTApp::LoginWeb] local token expired.";
      NotifyAutoLoginFailed();
      return;
    case 2:
      if (m_dataHelper->IsGoogleLoginDisabled() != 0 || !m_dataHelper->CanLoginWith(L"")) {
        return blocked();
      }
      // A fresh access token is used directly. Otherwise the refresh token fetches a new one, and
      // only when that cannot be started is the failure reported.
      if (!account.googleAccessToken.IsEmpty() &&
          IsTokenFresh(account.tokenCreateTime, account.tokenExpiresIn, Jvt::Time::Now())) {
        SetLoginStateRequested();
        sign_in->LoginWithGoogleToken(account.googleAccessToken);
        return;
      }
      if (!account.googleRefreshToken.IsEmpty() &&
          GoogleAuth_GetAccessTokenEx(account.googleRefreshToken)) {
        // State 2 marks the wait for a new access token, ahead of the request state 4. States 6
        // and 7 stay, because that sign-in still stands.
        if (m_loginState != 6 && m_loginState != 7) m_loginState = 2;
        return;
      }
      NotifyAutoLoginFailed();
      return;
    case 100:
      if (WorkEmailLoginDisabled() || !m_dataHelper->CanLoginWith(account.email)) {
        return blocked();
      }
      // The password is preferred to the token. An account saved with only a token falls through
      // to the next test, and one with neither is reported as failed.
      if (!account.email.IsEmpty() && !account.password.IsEmpty()) {
        SetLoginStateRequested();
        sign_in->Login(account.email, account.password, Jvt::CStringW(), RoomPresenceOf(100),
                       Jvt::CStringW());
        return;
      }
      if (!account.localToken.IsEmpty()) {
        SetLoginStateRequested();
        sign_in->LoginWithToken(Jvt::UTF8ToWide(account.localToken.GetString()));
        return;
      }
      NotifyAutoLoginFailed();
      return;
    case 101:
      // Without an SSO token this branch ends quietly: the state stays and no failure event is
      // sent.
      if (!account.ssoToken.IsEmpty()) {
        SetLoginStateRequested();
        sign_in->LoginWithSSOTokenRequest(account.ssoToken);
      }
      return;
    default:
      return;
  }
}

int CKVPTApp::StartAutoLogin() {
  LoginWeb();
  return 0;
}

int CKVPTApp::ReloginWithSavedAccount() {
  Jvt::UserAccountRecord account;
  if (m_accountMgr == nullptr || m_accountMgr->AccountStore_ReadActiveAccount(&account) != 1 ||
      m_xmppMgr == nullptr || m_dataHelper == nullptr) {
    return 1;
  }
  if (account.loginType == 2) {
    if (!account.googleAccessToken.IsEmpty() &&
        IsTokenFresh(account.tokenCreateTime, account.tokenExpiresIn, Jvt::Time::Now())) {
      // A token that is still fresh needs no request, so 0 here means that nothing had to be done.
      return 0;
    }
    if (!account.googleRefreshToken.IsEmpty()) {
      return GoogleAuth_GetAccessTokenEx(account.googleRefreshToken) ? 0 : 9;
    }
    NotifyAutoLoginFailed();
    return 9;
  }
  if (account.loginType == 100) {
    if (!account.email.IsEmpty() && !account.password.IsEmpty()) {
      // Passing 1 for remember writes the remember setting as true again. LoginOrva also marks
      // this sign-in as a manual one.
      return LoginOrva(account.email, account.password, 1);
    }
    return LoginOrvaWithLocalToken();
  }
  return 9;
}

// ---- SSO sign-in ----

int CKVPTApp::LoginWithSSOToken(const Jvt::CStringW& token) {
  JVT_LOG(1) << "[CKVPTApp::LoginWithSSOToken] token size =" << token.GetLength();
  WriteLastLoginTime();
  KV_webservice::IKVWebServiceLogin* sign_in = SignIn(m_KVWebService);
  if (sign_in == nullptr) return 1;
  if (token.IsEmpty()) return 6;
  SetPTLoginType(101);
  m_isManualLogin = 1;
  if (m_accountMgr != nullptr) {
    Jvt::UserAccountRecord account;
    account.loginType = 101;
    account.ssoToken = token;
    m_accountMgr->AccountStore_SaveAccount(account);
  }
  // Written directly and not through SetLoginStateRequested, so even states 5 to 7 become 4 and
  // IsLoggedIn answers 0 until the sign-in completes.
  m_loginState = 4;
  return sign_in->LoginWithSSOTokenRequest(token) == 1 ? 0 : 11;
}

int CKVPTApp::LoginSSOWithLocalToken() {
  JVT_LOG(1) << "[CKVPTApp::LoginSSOWithLocalToken]";
  WriteLastLoginTime();
  KV_webservice::IKVWebServiceLogin* sign_in = SignIn(m_KVWebService);
  if (sign_in == nullptr) return 1;
  SetPTLoginType(101);
  Jvt::UserAccountRecord account;
  if (m_accountMgr == nullptr || m_accountMgr->AccountStore_ReadActiveAccount(&account) != 1 ||
      account.ssoToken.IsEmpty()) {
    return 4;
  }
  // The domain is checked only when the account has an e-mail. LoginWithSSOToken saves a record
  // without one, so such an account passes here.
  if (!account.email.IsEmpty() && m_dataHelper != nullptr &&
      !m_dataHelper->CanLoginWith(account.email)) {
    JVT_LOG(1) << "[CKVPTApp::LoginSSOWithLocalToken] unsupported email domain:"
               << account.email;
    return 6001;
  }
  m_loginState = 4;
  return sign_in->LoginWithSSOTokenRequest(account.ssoToken) == 1 ? 0 : 11;
}
