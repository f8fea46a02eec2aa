// Sign-in with an account of the service: the sign-in state, the password and saved-token
// sign-in against the web-service module's fake, the automatic sign-in's settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/tests/ptapp_test_support.h"
#include "outside/jvt/account_record.h"
#include "outside/jvt/main_store.h"
#include "outside/jvt/policy.h"
#include "platform/clock/clock.h"
#include "tools/testing/log_capture.h"

namespace ptapp_test {
namespace {

using outside::websvc::Script;

class PTAppSignIn : public PTAppTest {
 protected:
  void SetUp() override {
    PTAppTest::SetUp();
    Jvt::UpdateUserSettingAsBoolean(8, false, 0);
    Jvt::GetOrvaAccountManager()->RemoveAccountsOfType(100);
    props()->RemoveValue(L"com.orva.client.lastLoginTime", L"OrvaChat");
  }
  void TearDown() override {
    Jvt::UpdateUserSettingAsBoolean(8, false, 0);
    PTAppTest::TearDown();
  }
  static Jvt::IOrvaAppPropData* props() { return Jvt::GetOrvaAppPropData(); }
  static bool HasLastLoginTime() {
    Jvt::CStringW v;
    return props()->GetStringValue(L"com.orva.client.lastLoginTime", &v, L"OrvaChat") == 1 &&
           !v.IsEmpty();
  }
  // The web-service calls of the sign-in interface with their arguments.
  std::vector<std::string> SignInCalls() const {
    std::vector<std::string> out;
    for (const auto& c : ws_->script().Calls()) {
      if (c.op == "Login" || c.op == "LoginWithToken") out.push_back(c.op + " " + c.args);
    }
    return out;
  }
};

TEST_F(PTAppSignIn, LoginStateMoves) {
  TestApp app(&factory_);
  struct Row {
    int from, requested, failed, webOk, dropped, dropAnswer;
  };
  const std::vector<Row> rows = {
      {0, 4, 9, 5, 9, -7}, {2, 4, 9, 5, 9, -5}, {4, 4, 9, 5, 9, -3}, {5, 5, 5, 5, 9, 0},
      {6, 6, 6, 7, 6, 0},  {7, 7, 7, 7, 6, 0},  {9, 4, 9, 5, 9, 2},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.from);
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
    EXPECT_EQ(app.IsLoggedIn(), r.from >= 5 && r.from <= 7 ? 1 : 0);
  }
}

TEST_F(PTAppSignIn, LoginOrvaChecksBeforeItSends) {
  TestApp app(&factory_);
  // No web-service module: 1, after the last-login time was written.
  EXPECT_EQ(app.LoginOrva(L"a@example.test", "pw", 0), 1);
  EXPECT_TRUE(HasLastLoginTime());
  app.m_KVWebService = ws_.get();

  ASSERT_TRUE(Jvt::UpdateUserSettingAsBoolean(8, true, 0));
  KVPTAppDoubleAnswersForTesting().canLoginWith = false;
  EXPECT_EQ(app.LoginOrva(L"a@example.test", "pw", 0), 6005);  // the policy comes first
  ASSERT_TRUE(Jvt::UpdateUserSettingAsBoolean(8, false, 0));
  EXPECT_EQ(app.LoginOrva(L"a@example.test", "pw", 0), 6001);
  EXPECT_EQ(app.LoginOrva(L"no-at-sign", "pw", 0), 6001);
  KVPTAppDoubleAnswersForTesting().canLoginWith = true;
  EXPECT_TRUE(SignInCalls().empty());

  props()->RemoveValue(L"com.orva.client.lastLoginTime", L"OrvaChat");
  EXPECT_EQ(app.LoginOrva(L"   ", "pw", 0), 6);
  EXPECT_TRUE(HasLastLoginTime());
  EXPECT_TRUE(SignInCalls().empty());
  EXPECT_EQ(app.m_loginState, 0);
}

TEST_F(PTAppSignIn, LoginOrvaSendsTheTrimmedAddressAndSavesTheAccount) {
  TestApp app(&factory_);
  app.m_KVWebService = ws_.get();
  tqn::test::log_capture cap;
  EXPECT_EQ(app.LoginOrva(L"  room@example.test \t", "pass-secret-1", 1), 0);
  EXPECT_EQ(app.m_loginState, 4);
  EXPECT_EQ(app.m_isManualLogin, 1);
  const std::vector<std::string> calls = SignInCalls();
  ASSERT_EQ(calls.size(), 1u);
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
  app.m_loginState = 0;
  EXPECT_EQ(app.LoginOrva(L"room@example.test", "pw", 0), 11);
}

TEST_F(PTAppSignIn, TheSavedTokenTypedInAnyCaseSignsInByToken) {
  Jvt::UserAccountRecord saved;
  saved.loginType = 100;
  saved.email = L"room@example.test";
  saved.localToken = "TokAbc123";
  ASSERT_TRUE(Jvt::GetOrvaAccountManager()->SaveAccount(saved, 1));
  TestApp app(&factory_);
  app.m_KVWebService = ws_.get();
  tqn::test::log_capture cap;
  EXPECT_EQ(app.LoginOrva(L"room@example.test", "tOKabC123", 1), 0);
  const std::vector<std::string> calls = SignInCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], "LoginWithToken <9 bytes>");
  EXPECT_EQ(app.m_loginState, 4);
  EXPECT_EQ(app.GetPTLoginType(), 100);
  EXPECT_EQ(tqn::test::count_in_log("TokAbc123"), 0);
  Jvt::CStringA token;
  Jvt::CStringW email;
  app.GetSavedOrvaAccount(&token, &email);
  EXPECT_EQ(token, "TokAbc123");
  EXPECT_EQ(email, L"room@example.test");
}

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
  KVPTAppDoubleAnswersForTesting().canLoginWith = false;
  EXPECT_EQ(app.LoginOrvaWithLocalToken(), 6001);
  KVPTAppDoubleAnswersForTesting().canLoginWith = true;
  ASSERT_TRUE(Jvt::UpdateUserSettingAsBoolean(8, true, 0));
  EXPECT_EQ(app.LoginOrvaWithLocalToken(), 6005);
  ASSERT_TRUE(Jvt::UpdateUserSettingAsBoolean(8, false, 0));
  EXPECT_EQ(app.LoginOrvaWithLocalToken(), 0);
  EXPECT_EQ(SignInCalls(), std::vector<std::string>{"LoginWithToken <3 bytes>"});
}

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
  ws_->script().On("LoginWithToken", refused);
  app.m_loginState = 0;
  EXPECT_EQ(app.LoginWithTokenForType("tok-4", L"3", 100), 11);
  EXPECT_EQ(app.m_loginState, 0);
}

TEST_F(PTAppSignIn, LoginTypeKeepsTheLaunchesThatWaitForASignIn) {
  TestApp app(&factory_);
  for (const wchar_t* kept : {L"start-no-login", L"schdule-no-login", L"get-user-profile"}) {
    props()->SetStringValue(L"com.orva.client.launchAction", kept, L"OrvaChat", 0);
    app.SetPTLoginType(100);
    Jvt::CStringW v;
    props()->GetStringValue(L"com.orva.client.launchAction", &v, L"OrvaChat");
    EXPECT_EQ(v, Jvt::CStringW(kept));
  }
  props()->SetStringValue(L"com.orva.client.launchAction", L"join", L"OrvaChat", 0);
  app.SetPTLoginType(2);
  Jvt::CStringW v;
  props()->GetStringValue(L"com.orva.client.launchAction", &v, L"OrvaChat");
  EXPECT_TRUE(v.IsEmpty());
  EXPECT_EQ(app.GetPTLoginType(), 2);
  app.SetPTLoginType(98);
  EXPECT_EQ(app.IsPartnerLogin(), 1);
  EXPECT_EQ(app.GetLoginTypeIgnoringText(L"ignored"), 98);
}

TEST_F(PTAppSignIn, AutomaticSignInSettings) {
  TestApp app(&factory_);
  EXPECT_EQ(app.NeedDoAutoLogin(), 0);
  app.m_KVWebService = ws_.get();
  app.LoginOrva(L"room@example.test", "pw", 0);
  EXPECT_EQ(app.NeedDoAutoLogin(), 1);
  app.m_isMultiJoinMeetingProcess = 1;
  EXPECT_EQ(app.NeedDoAutoLogin(), 0);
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
  EXPECT_EQ(std::count(sink.calls.begin(), sink.calls.end(), "OnAppEvent(8,3)"), 1);
}

TEST_F(PTAppSignIn, ReloginSchedule) {
  plat::clock::fake_clock clock;
  TestApp app(&factory_);
  app.m_reloginFlag = 5;
  app.ScheduleRelogin(1);
  EXPECT_EQ(app.m_reloginFlag, 1);
  const int64_t first = app.m_reloginTime;
  EXPECT_NE(first, 0);
  clock.advance_us(1000000);
  app.ScheduleRelogin(0);
  EXPECT_EQ(app.m_reloginFlag, 0);
  EXPECT_EQ(app.m_reloginTime, first);  // an earlier schedule stays
  app.ScheduleRelogin(1);
  EXPECT_EQ(app.m_reloginFlag, 0);  // a clear flag stays clear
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
