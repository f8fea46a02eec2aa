// Sign-in with an account of the service: the sign-in state, the password and saved-token
// sign-in against the web-service module's fake, the automatic sign-in's settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/tests/ptapp_test_support.h"
#include "outside/jvt/account_record.h"
#include "outside/jvt/app_context.h"
#include "outside/jvt/main_store.h"
#include "outside/jvt/policy.h"
#include "platform/clock/clock.h"
#include "tools/testing/log_capture.h"

namespace ptapp_test {
namespace {

using outside::websvc::Script;

// Each test starts from the same stored state: no accounts of the four login types used here, user
// setting 8 off and no last-login time. The account manager and the property data are reached
// through static accessors and are not part of the fixture, so what one test saves could otherwise
// be seen by the next.
class PTAppSignIn : public PTAppTest {
 protected:
  void SetUp() override {
    PTAppTest::SetUp();
    Jvt::UpdateUserSettingAsBoolean(8, false, 0);
    for (int type : {0, 2, 100, 101}) Jvt::GetOrvaAccountManager()->RemoveAccountsOfType(type);
    props()->RemoveValue(L"com.orva.client.lastLoginTime", L"OrvaChat");
  }
  void TearDown() override {
    // Cleared here too, because a test that stops at a failed ASSERT between switching setting 8
    // on and off would leave it on, and the sign-ins it blocks would then answer 6005.
    Jvt::UpdateUserSettingAsBoolean(8, false, 0);
    PTAppTest::TearDown();
  }
  static Jvt::IOrvaAppPropData* props() { return Jvt::GetOrvaAppPropData(); }
  // The time counts as present only when the read answers 1 and the text is not empty, so an empty
  // stored value is the same as none.
  static bool HasLastLoginTime() {
    Jvt::CStringW v;
    return props()->GetStringValue(L"com.orva.client.lastLoginTime", &v, L"OrvaChat") == 1 &&
           !v.IsEmpty();
  }
  // Saves the room's service account (login type 100) with the given password and saved token.
  static bool SaveServiceAccount(const char* password, const char* token) {
    Jvt::UserAccountRecord a;
    a.loginType = 100;
    a.email = L"room@example.test";
    a.password = password;
    a.localToken = token;
    return Jvt::GetOrvaAccountManager()->SaveAccount(a, 1);
  }
  // The web-service calls of the sign-in interface with their arguments.
  std::vector<std::string> SignInCalls() const {
    std::vector<std::string> out;
    for (const auto& c : ws_->script().Calls()) {
      // Keeps the operations whose name begins with "Login" and joins name and arguments with a
      // space, as in "LoginWithToken <9 bytes>". Others, such as SetPasswordRequest, are left out,
      // so a test that must prove nothing at all was sent uses WebServiceCalls() instead.
      if (c.op.rfind("Login", 0) == 0) out.push_back(c.op + " " + c.args);
    }
    return out;
  }
};

TEST_F(PTAppSignIn, LoginStateMoves) {
  TestApp app(&factory_);
  // from is the state set before each step. The next four fields after it, except dropAnswer, are
  // the states expected after the request, the failure, the web sign-in and the drop; dropAnswer
  // is what DropWebLoginState() returns.
  struct Row {
    int from, requested, failed, webOk, dropped, dropAnswer;
  };
  // States 0, 2, 4 and 9 move alike: 4 on a request, 9 on failure or drop, 5 on web success, and
  // only the drop's answer differs. Signed-in states resist: from 6 a request or a failure leaves
  // 6, web success gives 7, and a drop from 7 goes back to 6. From 5 a drop ends in 9 but still
  // answers 0.
  const std::vector<Row> rows = {
      {0, 4, 9, 5, 9, -7}, {2, 4, 9, 5, 9, -5}, {4, 4, 9, 5, 9, -3}, {5, 5, 5, 5, 9, 0},
      {6, 6, 6, 7, 6, 0},  {7, 7, 7, 7, 6, 0},  {9, 4, 9, 5, 9, 2},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.from);
    // The start state is set again before each step, since the step before may have moved it.
    app.m_loginState = r.from;
    app.SetLoginStateRequested();
    EXPECT_EQ(app.m_loginState, r.requested);
    app.m_loginState = r.from;
    app.SetLoginStateFailed();
    EXPECT_EQ(app.m_loginState, r.failed);
    app.m_loginState = r.from;
    app.SetLoginStateWebLoginOK();
    EXPECT_EQ(app.m_loginState, r.webOk);
    app.m_loginState = r.from;
    EXPECT_EQ(app.DropWebLoginState(), r.dropAnswer);
    EXPECT_EQ(app.m_loginState, r.dropped);
    app.m_loginState = r.from;
    // Only 5, 6 and 7 count as signed in; 4, a request under way, does not.
    EXPECT_EQ(app.IsLoggedIn(), r.from >= 5 && r.from <= 7 ? 1 : 0);
  }
}

// Pins the order of LoginOrva's checks through the answer that wins when several apply: the module
// (1), disabled work e-mail sign-in (6005), the domain (6001), then the blank address (6).
TEST_F(PTAppSignIn, LoginOrvaChecksBeforeItSends) {
  TestApp app(&factory_);
  // No web-service module: 1, after the last-login time was written.
  EXPECT_EQ(app.LoginOrva(L"a@example.test", "pw", 0), 1);
  EXPECT_TRUE(HasLastLoginTime());
  // Attached only now, so that the call above runs without a module.
  app.m_KVWebService = ws_.get();

  // Removed again, so that the check below proves the blank-address call writes the time itself
  // and does not find the one from the first call.
  props()->RemoveValue(L"com.orva.client.lastLoginTime", L"OrvaChat");
  EXPECT_EQ(app.LoginOrva(L"   ", "pw", 0), 6);
  EXPECT_TRUE(HasLastLoginTime());
  EXPECT_TRUE(SignInCalls().empty());
  EXPECT_EQ(app.m_loginState, 0);

  // Work e-mail sign-in disabled comes before the domain; then the domain, "@" or not.
  {
    // Both policies apply to this address, which lies outside corp.test, so the answer 6005 shows
    // which is tested first. The block ends this object before the next one forces policy 9 alone.
    ForcedPolicies policies(&app, R"({"9": "corp.test", "8": true})");
    EXPECT_EQ(app.LoginOrva(L"a@example.test", "pw", 0), 6005);
  }
  ForcedPolicies policies(&app, R"({"9": "corp.test"})");
  EXPECT_EQ(app.LoginOrva(L"a@example.test", "pw", 0), 6001);
  EXPECT_EQ(app.LoginOrva(L"no-at-sign", "pw", 0), 6001);
  // The same blank address answered 6 above without a domain policy, so the domain test runs
  // before the blank test.
  EXPECT_EQ(app.LoginOrva(L"   ", "pw", 0), 6001);  // no address to test either
  EXPECT_TRUE(SignInCalls().empty());
  EXPECT_EQ(app.LoginOrva(L"a@corp.test", "pw", 0), 0);
  // The calls are not cleared during this test, so a count of one also shows that none of the
  // refused attempts sent anything.
  EXPECT_EQ(SignInCalls().size(), 1u);
}

TEST_F(PTAppSignIn, LoginOrvaSendsTheTrimmedAddressAndSavesTheAccount) {
  TestApp app(&factory_);
  app.m_KVWebService = ws_.get();
  // Must exist before the sign-in whose log lines are searched for the password below.
  tqn::test::log_capture cap;
  EXPECT_EQ(app.LoginOrva(L"  room@example.test \t", "pass-secret-1", 1), 0);
  EXPECT_EQ(app.m_loginState, 4);
  EXPECT_EQ(app.m_isManualLogin, 1);
  const std::vector<std::string> calls = SignInCalls();
  ASSERT_EQ(calls.size(), 1u);
  // rfind with position 0 is a prefix test. It stops at "password=", so it checks the trimmed
  // address without depending on how the fake writes the password.
  EXPECT_EQ(calls[0].rfind("Login room@example.test password=", 0), 0u) << calls[0];
  Jvt::UserAccountRecord active;
  ASSERT_EQ(Jvt::GetOrvaAccountManager()->ReadActiveAccount(&active), 1);
  EXPECT_EQ(active.loginType, 100);
  EXPECT_EQ(active.email, L"room@example.test");
  bool remember = false;
  EXPECT_EQ(props()->GetBoolValue(L"com.orva.account.rememberOrva", &remember, L"OrvaChat"), 1);
  EXPECT_TRUE(remember);
  EXPECT_EQ(tqn::test::count_in_log("pass-secret-1"), 0);

  // Refused by the module: 11.
  Script::rule refused;
  refused.how = Script::answer::refused;
  ws_->script().On("Login", refused);
  // The successful sign-in above left state 4, so the refused one is given a fresh start.
  app.m_loginState = 0;
  EXPECT_EQ(app.LoginOrva(L"room@example.test", "pw", 0), 11);
}

// What is typed as the password is compared with the saved token without regard to case:
// "tOKabC123" matches "TokAbc123", so LoginOrva sends a token sign-in in place of the password
// one.
TEST_F(PTAppSignIn, TheSavedTokenTypedInAnyCaseSignsInByToken) {
  ASSERT_TRUE(SaveServiceAccount("", "TokAbc123"));
  TestApp app(&factory_);
  app.m_KVWebService = ws_.get();
  tqn::test::log_capture cap;
  EXPECT_EQ(app.LoginOrva(L"room@example.test", "tOKabC123", 1), 0);
  const std::vector<std::string> calls = SignInCalls();
  ASSERT_EQ(calls.size(), 1u);
  // The fake records the token's length and not its text: "TokAbc123" has 9 characters.
  EXPECT_EQ(calls[0], "LoginWithToken <9 bytes>");
  EXPECT_EQ(app.m_loginState, 4);
  EXPECT_EQ(app.GetPTLoginType(), 100);
  EXPECT_EQ(tqn::test::count_in_log("TokAbc123"), 0);
  Jvt::CStringA token;
  Jvt::CStringW email;
  app.GetSavedOrvaAccount(&token, &email);
  // The saved token keeps its own spelling; the typed one does not replace it.
  EXPECT_EQ(token, "TokAbc123");
  EXPECT_EQ(email, L"room@example.test");
}

// Each step removes one obstacle, so the next check gives the answer: no module 1, no account 4,
// an account without a token 4, setting 8 on 6005, then 0.
TEST_F(PTAppSignIn, LocalTokenSignIn) {
  TestApp app(&factory_);
  EXPECT_EQ(app.LoginOrvaWithLocalToken(), 1);
  app.m_KVWebService = ws_.get();
  EXPECT_EQ(app.LoginOrvaWithLocalToken(), 4);  // no saved account
  Jvt::UserAccountRecord saved;
  saved.loginType = 100;
  saved.email = L"room@example.test";
  ASSERT_TRUE(Jvt::GetOrvaAccountManager()->SaveAccount(saved, 1));
  EXPECT_EQ(app.LoginOrvaWithLocalToken(), 4);  // no token
  saved.localToken = "tok";
  ASSERT_TRUE(Jvt::GetOrvaAccountManager()->SaveAccount(saved, 1));
  // The user setting gives the same 6005 as the administrator's policy 8 does for LoginOrva.
  ASSERT_TRUE(Jvt::UpdateUserSettingAsBoolean(8, true, 0));
  EXPECT_EQ(app.LoginOrvaWithLocalToken(), 6005);
  ASSERT_TRUE(Jvt::UpdateUserSettingAsBoolean(8, false, 0));
  EXPECT_EQ(app.LoginOrvaWithLocalToken(), 0);
  // One call in all, "tok" with its 3 bytes, so the refused attempts above stopped before the web
  // service.
  EXPECT_EQ(SignInCalls(), std::vector<std::string>{"LoginWithToken <3 bytes>"});
}

// Types 100 and 101 go out as LoginWithToken and type 2 as LoginWithGoogleToken. A sign-in that is
// sent moves the state to 4.
TEST_F(PTAppSignIn, TokenSignInOfALoginType) {
  TestApp app(&factory_);
  app.m_KVWebService = ws_.get();
  EXPECT_EQ(app.LoginWithTokenForType("tok-4", L"3", 101), 0);
  EXPECT_EQ(app.m_loginState, 4);
  EXPECT_EQ(app.GetPTLoginType(), 101);
  EXPECT_TRUE(HasLastLoginTime());
  EXPECT_EQ(SignInCalls(), std::vector<std::string>{"LoginWithToken <5 bytes>"});
  Script::rule refused;
  refused.how = Script::answer::refused;
  // The rule covers this one operation, so the Google sign-in further down still goes through.
  ws_->script().On("LoginWithToken", refused);
  app.m_loginState = 0;
  EXPECT_EQ(app.LoginWithTokenForType("tok-4", L"3", 100), 11);
  // A refused call must not leave the state at 4, which would look like a sign-in under way.
  EXPECT_EQ(app.m_loginState, 0);
  // Type 2: the token is a Google access token for the web sign-in.
  EXPECT_EQ(app.LoginWithTokenForType("gtok-5", L"3", 2), 0);
  EXPECT_EQ(app.m_loginState, 4);
  EXPECT_EQ(SignInCalls().back(), "LoginWithGoogleToken <6 bytes>");
}

// SetPTLoginType clears the stored launch action unless it is one of the three values below, which
// have to outlive the change of login type.
TEST_F(PTAppSignIn, LoginTypeKeepsTheLaunchesThatWaitForASignIn) {
  TestApp app(&factory_);
  for (const wchar_t* kept : {L"start-no-login", L"schdule-no-login", L"get-user-profile"}) {
    props()->SetStringValue(L"com.orva.client.launchAction", kept, L"OrvaChat", 0);
    app.SetPTLoginType(100);
    Jvt::CStringW v;
    props()->GetStringValue(L"com.orva.client.launchAction", &v, L"OrvaChat");
    EXPECT_EQ(v, Jvt::CStringW(kept));
  }
  // An action outside the three kept values, to show that it is cleared.
  props()->SetStringValue(L"com.orva.client.launchAction", L"join", L"OrvaChat", 0);
  app.SetPTLoginType(2);
  Jvt::CStringW v;
  props()->GetStringValue(L"com.orva.client.launchAction", &v, L"OrvaChat");
  EXPECT_TRUE(v.IsEmpty());
  EXPECT_EQ(app.GetPTLoginType(), 2);
  app.SetPTLoginType(98);
  EXPECT_EQ(app.IsPartnerLogin(), 1);
  // The text argument has no say in the result: the current type 98 comes back.
  EXPECT_EQ(app.GetLoginTypeIgnoringText(L"ignored"), 98);
}

TEST_F(PTAppSignIn, AutomaticSignInSettings) {
  TestApp app(&factory_);
  EXPECT_EQ(app.NeedDoAutoLogin(), 0);
  app.m_KVWebService = ws_.get();
  app.LoginOrva(L"room@example.test", "pw", 0);
  EXPECT_EQ(app.NeedDoAutoLogin(), 1);
  // This flag alone turns the automatic sign-in off, even though the account from the sign-in
  // above is still there.
  app.m_isMultiJoinMeetingProcess = 1;
  EXPECT_EQ(app.NeedDoAutoLogin(), 0);
  // Put back first, so that the 0 after ResetAutoLogin comes from the reset and not from this
  // flag.
  app.m_isMultiJoinMeetingProcess = 0;
  EXPECT_EQ(app.ResetAutoLogin(), 1);
  EXPECT_EQ(app.NeedDoAutoLogin(), 0);
  EXPECT_EQ(app.GetPTLoginType(), 102);
}

TEST_F(PTAppSignIn, AutoLoginFailureRaisesOneEvent) {
  TestApp app(&factory_);
  RecordingSink sink;
  app.SetPTAppSink(&sink);
  app.NotifyAutoLoginFailed();
  // The count must be exactly 1, so an event raised twice fails the test, while other events in
  // the sink are ignored.
  EXPECT_EQ(std::count(sink.calls.begin(), sink.calls.end(), "OnAppEvent(8,3)"), 1);
}

// ScheduleRelogin writes its argument to the flag only while the flag is nonzero, and sets the
// time only when none is scheduled. The flag therefore goes 5, 1, 0 and then stays 0, although the
// last call passes 1.
TEST_F(PTAppSignIn, ReloginSchedule) {
  plat::clock::fake_clock clock;
  TestApp app(&factory_);
  app.m_reloginFlag = 5;
  app.ScheduleRelogin(1);
  EXPECT_EQ(app.m_reloginFlag, 1);
  const int64_t first = app.m_reloginTime;
  EXPECT_NE(first, 0);
  // One second passes, so a time written anew by the next call would differ from the first and be
  // noticed.
  clock.advance_us(1000000);
  app.ScheduleRelogin(0);
  EXPECT_EQ(app.m_reloginFlag, 0);
  EXPECT_EQ(app.m_reloginTime, first);  // an earlier schedule stays
  app.ScheduleRelogin(1);
  EXPECT_EQ(app.m_reloginFlag, 0);  // a clear flag stays clear
}

// The automatic sign-in takes what the saved account holds, by login type.
TEST_F(PTAppSignIn, AutomaticSignInByLoginType) {
  plat::clock::fake_clock clock;
  // ASSERT_TRUE returns from the function it stands in, which must return void. A failed save is
  // reported but ends only this lambda, and the case goes on.
  auto save = [](Jvt::UserAccountRecord a) {
    ASSERT_TRUE(Jvt::GetOrvaAccountManager()->SaveAccount(a, 1));
  };
  // StartAutoLogin answers 0 in every case, so the outcome is read from the calls sent, the state
  // reached and the number of failure events.
  struct Case {
    const char* name;
    Jvt::UserAccountRecord account;
    std::vector<std::string> calls;
    int state;
    int failures;  // OnAppEvent(8, 3)
  };
  std::vector<Case> cases;
  {
    // One record is changed from case to case, and each push_back stores a copy. A password leads
    // to the password sign-in, an empty password with a token to the token sign-in, and neither to
    // no call and one failure event.
    Jvt::UserAccountRecord a;
    a.loginType = 100;
    a.email = L"room@example.test";
    a.password = "pw-secret-5";
    cases.push_back({"own, password", a, {"Login room@example.test password=<11 bytes> presence=0"}, 4, 0});
    a.password = "";
    a.localToken = "tok77";
    cases.push_back({"own, token", a, {"LoginWithToken <5 bytes>"}, 4, 0});
    a.localToken = "";
    cases.push_back({"own, nothing", a, {}, 0, 1});
  }
  {
    Jvt::UserAccountRecord a;
    a.loginType = 2;
    a.profile.snsEmail = L"room@example.test";
    a.googleAccessToken = L"gat-1";
    a.tokenCreateTime = Jvt::Time::Now();
    a.tokenExpiresIn = 3600;
    cases.push_back({"google, fresh", a, {"LoginWithGoogleToken <5 bytes>"}, 4, 0});
    // Created one second ago with a stated life of 31 s, the token has 30 s left by its own
    // figures, yet it is treated as stale. With no refresh token in the record nothing can be
    // sent, and the failure event follows.
    a.tokenCreateTime = Jvt::Time::Now() - Jvt::TimeDelta::FromSeconds(1);
    a.tokenExpiresIn = 31;  // counts as 1 s: stale after one second
    cases.push_back({"google, stale without refresh token", a, {}, 0, 1});
  }
  {
    Jvt::UserAccountRecord a;
    a.loginType = 101;
    a.email = L"room@example.test";
    // Unlike the other kinds without a usable token, this one raises no failure event; the sign-in
    // just does not start.
    cases.push_back({"sso, no token", a, {}, 0, 0});
    a.ssoToken = L"sso-9";
    cases.push_back({"sso", a, {"LoginWithSSOTokenRequest <5 bytes>"}, 4, 0});
  }
  {
    Jvt::UserAccountRecord a;
    a.loginType = 0;
    a.facebookId = L"fb-1";
    cases.push_back({"facebook, no token", a, {}, 0, 1});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The accounts outlive the app object of each pass, so the previous case's account has to go
    // or it could be the one that signs in.
    for (int type : {0, 2, 100, 101}) Jvt::GetOrvaAccountManager()->RemoveAccountsOfType(type);
    save(c.account);
    ws_->script().ClearCalls();
    TestApp app(&factory_);
    RecordingSink sink;
    app.SetPTAppSink(&sink);
    app.m_KVWebService = ws_.get();
    tqn::test::log_capture cap;
    EXPECT_EQ(app.StartAutoLogin(), 0);
    EXPECT_EQ(SignInCalls(), c.calls);
    EXPECT_EQ(app.m_loginState, c.state);
    EXPECT_EQ(std::count(sink.calls.begin(), sink.calls.end(), "OnAppEvent(8,3)"), c.failures);
    EXPECT_EQ(tqn::test::count_in_log("pw-secret-5"), 0);
  }
}

TEST_F(PTAppSignIn, PoliciesBlockTheAutomaticSignIn) {
  // With a password saved, this account could sign in, so the absence of calls below is due to
  // setting 8 and not to missing data.
  ASSERT_TRUE(SaveServiceAccount("pw", ""));
  TestApp app(&factory_);
  app.m_KVWebService = ws_.get();
  ASSERT_TRUE(Jvt::UpdateUserSettingAsBoolean(8, true, 0));
  app.LoginWeb();
  // Switched off before the re-sign-in, which would otherwise be blocked as well.
  ASSERT_TRUE(Jvt::UpdateUserSettingAsBoolean(8, false, 0));
  EXPECT_TRUE(SignInCalls().empty());
  EXPECT_EQ(app.m_loginState, 0);
  // The re-sign-in with the saved account signs in with its address and password.
  EXPECT_EQ(app.ReloginWithSavedAccount(), 0);
  EXPECT_EQ(SignInCalls().size(), 1u);
}

// The administrator's sign-in domains (policy 9) refuse every sign-in of the service's own
// accounts whose address lies outside them, before anything is sent; an address inside them
// signs in.
TEST_F(PTAppSignIn, RestrictedDomainsRefuseTheAccountSignIns) {
  struct Row {
    const char* name;
    int saved;  // the login type of the saved account with the address and a token (-1: none)
    // The lambdas capture nothing, so they convert to plain function pointers; the app and the
    // address reach them as arguments. Rows that work from the saved account ignore the address.
    int (*run)(TestApp&, const wchar_t* email);
    // For LoginWeb and SetPassword this is 0, the value a success would give too, so there the
    // refusal shows in the log line and in the empty list of calls.
    int refused;         // the answer when the domain is refused
    std::string logged;  // the refusal's log line
    bool withAddress;    // the address follows it
    const char* sent;    // the web-service call of an allowed address
  };
  // The row for ReloginWithSavedAccount expects the log line of LoginOrvaWithLocalToken, because
  // the account saved for it has a token and no password, and the re-sign-in goes through that
  // method.
  const Row rows[] = {
      {"LoginOrva", -1, [](TestApp& a, const wchar_t* e) { return a.LoginOrva(e, "pw", 0); },
       6001, "[CKVPTApp::LoginOrva] unsupported email domain:", true, "Login"},
      {"LoginOrvaWithLocalToken", 100,
       [](TestApp& a, const wchar_t*) { return a.LoginOrvaWithLocalToken(); }, 6001,
       "[CKVPTApp::LoginOrvaWithLocalToken] unsupported email domain:", true, "LoginWithToken"},
      {"ReloginWithSavedAccount", 100,
       [](TestApp& a, const wchar_t*) { return a.ReloginWithSavedAccount(); }, 6001,
       "[CKVPTApp::LoginOrvaWithLocalToken] unsupported email domain:", true, "LoginWithToken"},
      {"LoginSSOWithLocalToken", 101,
       [](TestApp& a, const wchar_t*) { return a.LoginSSOWithLocalToken(); }, 6001,
       "[CKVPTApp::LoginSSOWithLocalToken] unsupported email domain:", true,
       "LoginWithSSOTokenRequest"},
      {"LoginWeb", 100,
       [](TestApp& a, const wchar_t*) {
         a.LoginWeb();
         return 0;
       },
       0, "[CKVPTApp::LoginWeb] Cannot do auto login because of policy disabled it.", false,
       "LoginWithToken"},
      {"SetPassword", -1,
       [](TestApp& a, const wchar_t* e) { return a.SetPassword("pw", e, L"A", L"B", 0, 0); }, 0,
       "[CKVPTApp::SetPassword] unsupported email domain:", true, "SetPasswordRequest"},
  };
  const struct {
    const wchar_t* email;
    bool allowed;
  } addresses[] = {{L"ann@other.test", false}, {L"ann@corp.test.other", false},
                   {L" Ann@Corp.TEST", true}, {L"bo@x@lab.test", true}};
  for (const Row& r : rows) {
    for (const auto& address : addresses) {
      SCOPED_TRACE(std::string(r.name) + " " + W(address.email));
      for (int type : {0, 2, 100, 101}) Jvt::GetOrvaAccountManager()->RemoveAccountsOfType(type);
      if (r.saved >= 0) {
        Jvt::UserAccountRecord a;
        a.loginType = r.saved;
        a.email = address.email;
        // Both tokens are filled in, so one record serves login type 100 as well as 101.
        a.localToken = "tok";
        a.ssoToken = L"sso";
        ASSERT_TRUE(Jvt::GetOrvaAccountManager()->SaveAccount(a, 1));
      }
      ws_->script().ClearCalls();
      TestApp app(&factory_);
      app.m_KVWebService = ws_.get();
      // Two domains separated by "&", with spaces around it and mixed case, to cover how the
      // policy text is split. Declared after the app it refers to, the object is destroyed before
      // it.
      ForcedPolicies policies(&app, R"({"9": "Corp.Test & lab.test"})");
      tqn::test::log_capture cap;
      const int answer = r.run(app, address.email);
      // All calls and not only the sign-ins, since SetPasswordRequest would be missed by
      // SignInCalls().
      const std::vector<std::string> calls = WebServiceCalls();
      if (address.allowed) {
        EXPECT_NE(IndexOf(calls, r.sent), calls.size());
        EXPECT_EQ(cap.count("INFO", r.logged), 0u);
        continue;
      }
      EXPECT_EQ(answer, r.refused);
      // The streamed part is evaluated only when the check fails, and then the list is not empty,
      // so front() is valid.
      EXPECT_TRUE(calls.empty()) << calls.front();
      EXPECT_EQ(cap.count("INFO", r.withAddress ? r.logged + W(address.email) : r.logged), 1u);
    }
  }
}

// Facebook and Google identities carry no e-mail to test: restricted sign-in domains (policy 9)
// refuse every one of their sign-ins, and so does what disables their kind, the administrator's
// policy (5 Google, 6 Facebook) or the web's feature control (2 Google, 4 Facebook); neither
// touches the other kind.
TEST_F(PTAppSignIn, SocialSignInsFollowTheDomainsAndTheirPolicies) {
  // sent, disabled and restricted are the answers of run in the three situations.
  // LoginWithFacebook is the odd one: it answers 1 when the sign-in was sent and 0 when refused,
  // while the others give 0 for success and a code for refusal. LoginWeb has no answer to check,
  // so its rows hold 0 throughout.
  struct Op {
    const char* name;
    bool google;
    int saved;  // the login type of the saved account with a fresh token (-1: none)
    int (*run)(TestApp&);
    int sent;      // the answer when the sign-in went to the web service
    int disabled;  // the answer when the kind is disabled
    int restricted;
    bool automatic;  // the automatic sign-in, which logs its own refusal
  };
  const Op ops[] = {
      {"LoginFacebookWithLocalToken", false, 0,
       [](TestApp& a) { return a.LoginFacebookWithLocalToken(0, 0); }, 0, 6003, 6001, false},
      {"LoginFacebookWithUserIDAndToken", false, -1,
       [](TestApp& a) { return a.LoginFacebookWithUserIDAndToken(L"id", L"fb", 0, 0); }, 0, 6003,
       6001, false},
      {"LoginWithFacebook", false, -1,
       [](TestApp& a) { return a.LoginWithFacebook(L"fb", L"", 1, 0); }, 1, 0, 0, false},
      {"LoginWeb", false, 0,
       [](TestApp& a) {
         a.LoginWeb();
         return 0;
       },
       0, 0, 0, true},
      {"LoginGoogleWithLocalToken", true, 2,
       [](TestApp& a) { return a.LoginGoogleWithLocalToken(0, 0); }, 0, 6002, 6001, false},
      {"LoginGoogleWithTokens", true, -1,
       [](TestApp& a) {
         GoogleTokenRecord tokens;
         tokens.refreshToken = L"refresh-1";
         tokens.accessToken = L"access-1";
         return a.LoginGoogleWithTokens(tokens, 0);
       },
       0, 6002, 6001, false},
      {"LoginWithTokenForType", true, -1,
       [](TestApp& a) { return a.LoginWithTokenForType("gtok", L"3", 2); }, 0, 6002, 6001, false},
      {"LoginWeb", true, 2,
       [](TestApp& a) {
         a.LoginWeb();
         return 0;
       },
       0, 0, 0, true},
  };
  enum Refusal { kNone, kDisabled, kRestricted };
  // What each setting means for the two kinds. Only the domain restriction hits both; the others
  // disable one kind and leave the other at kNone, which proves that they do not spill over.
  const struct {
    const char* name;
    const char* policies;
    const wchar_t* featureControl;
    Refusal google, facebook;
  } settings[] = {
      {"none", "{}", L"", kNone, kNone},
      {"domains", R"({"9": "corp.test"})", L"", kRestricted, kRestricted},
      {"policy 5", R"({"5": true})", L"", kDisabled, kNone},
      {"policy 6", R"({"6": true})", L"", kNone, kDisabled},
      {"feature control 2", "{}", L"2", kDisabled, kNone},
      {"feature control 4", "{}", L"4", kNone, kDisabled},
  };
  // Every setting meets every operation, 6 times 8 passes, each with a new app and newly saved
  // account.
  for (const auto& setting : settings) {
    for (const Op& op : ops) {
      // LoginWeb appears twice in the table, once for each kind, and the suffix tells the two
      // apart in a failure message.
      SCOPED_TRACE(std::string(setting.name) + ": " + op.name + (op.google ? " google" : ""));
      for (int type : {0, 2, 100, 101}) Jvt::GetOrvaAccountManager()->RemoveAccountsOfType(type);
      if (op.saved >= 0) {
        // The record carries the data of both kinds, and loginType decides which of them the
        // sign-in uses.
        Jvt::UserAccountRecord a;
        a.loginType = op.saved;
        a.facebookId = L"fb-1";
        a.facebookToken = L"fb-token";
        a.profile.snsEmail = L"ann@gmail.test";
        a.googleAccessToken = L"access-1";
        // Created now and valid for an hour, so an allowed Google sign-in can use the token as it
        // is.
        a.tokenCreateTime = Jvt::Time::Now();
        a.tokenExpiresIn = 3600;
        ASSERT_TRUE(Jvt::GetOrvaAccountManager()->SaveAccount(a, 1));
      }
      ws_->script().ClearCalls();
      TestApp app(&factory_);
      app.m_KVWebService = ws_.get();
      ForcedPolicies policies(&app, setting.policies);
      // Applied only when there is a text. The settings that have one stand last in the table, so
      // the earlier ones run before any feature control has been set.
      if (*setting.featureControl != 0) app.m_dataHelper->QFCUpdated(setting.featureControl);
      tqn::test::log_capture cap;
      const int answer = op.run(app);
      const Refusal refusal = op.google ? setting.google : setting.facebook;
      const std::vector<std::string> calls = SignInCalls();
      if (refusal == kNone) {
        EXPECT_EQ(answer, op.sent);
        // Stops the test when the count is wrong, since the next line reads calls[0].
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].rfind(op.google ? "LoginWithGoogleToken " : "LoginWithFacebookToken ", 0),
                  0u)
            << calls[0];
        continue;
      }
      EXPECT_EQ(answer, refusal == kRestricted ? op.restricted : op.disabled);
      // Nothing went to the web service, no token request either.
      EXPECT_EQ(WebServiceCalls(), std::vector<std::string>{});
      const std::string prefix = std::string("[CKVPTApp::") + op.name + "] ";
      // The automatic sign-in logs the same line whatever the reason. The direct ones name it: the
      // allowed domains when restricted, otherwise the login type with 6002 for Google or 6003 for
      // Facebook.
      const std::string logged =
          op.automatic ? prefix + "Cannot do auto login because of policy disabled it."
          : refusal == kRestricted
              ? prefix + "only support restricted login domain:corp.test"
              : prefix + (op.google ? "login type 2 is disabled, err:6002"
                                    : "login type 0 is disabled, err:6003");
      EXPECT_EQ(cap.count("INFO", logged), 1u) << logged;
    }
  }
  // The app context is shared beyond this test, so the feature control set above is taken out for
  // the tests that follow.
  Jvt::GetAppContext()->RemoveSection(L"FEATURE_CONTROL");
}

TEST(PTAppSignInHelpers, IsGmailAddress) {
  RecordingFactory factory;
  TestApp app(&factory);
  EXPECT_EQ(app.IsGmailAddress(L""), 0);
  EXPECT_EQ(app.IsGmailAddress(L"a@gmail.com"), 1);
  EXPECT_EQ(app.IsGmailAddress(L"A@GMail.Com"), 1);
  EXPECT_EQ(app.IsGmailAddress(L"gmail.com"), 0);
  EXPECT_EQ(app.IsGmailAddress(L"a@example.test"), 0);
}

}  // namespace
}  // namespace ptapp_test
