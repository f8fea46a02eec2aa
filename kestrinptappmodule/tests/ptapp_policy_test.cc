// The global policy observer: automatic start, SSO as the default sign-in, the sign-in domains,
// the SSO host to prefill and the pre-configured web domain.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/tests/ptapp_test_support.h"
#include "outside/jvt/main_store.h"
#include "outside/jvt/policy.h"
#include "outside/jvt/testing.h"
#include "tools/testing/log_capture.h"

namespace ptapp_test {
namespace {

class PolicyApp : public TestApp {
 public:
  using TestApp::TestApp;
  int OnMDMSSOURLUpdated(const Jvt::CStringW& url, int force) override {
    prefilled.push_back(W(url) + "," + std::to_string(force));
    return 0;
  }
  std::vector<std::string> prefilled;
};

class PTAppPolicy : public PTAppTest {
 protected:
  void SetUp() override {
    PTAppTest::SetUp();
    for (int id : {3, 14, 15}) Jvt::UpdateUserSettingAsText(id, L"", 0);
    for (int id : {2, 9, 198}) Jvt::UpdateUserSettingAsText(id, L"", 0);
    Jvt::Orva_SetAutoStart(false, false);
  }
  void TearDown() override {
    // The user settings are the process's: the next cases (an application's start reads SSO as
    // the default sign-in, id 3) find none of these cases' values.
    for (int id : {3, 14, 15, 2, 9, 198}) Jvt::UpdateUserSettingAsText(id, L"", 0);
    Jvt::Orva_SetAutoStart(false, false);
    qpref::GetPolicyProvider()->Refresh();  // no policy file: nothing stays forced
    PTAppTest::TearDown();
  }
  static bool AutoStart(bool* silently) {
    bool enabled = false, registered = false;
    Jvt::Orva_QueryAutoStart(&enabled, silently, &registered, true);
    return enabled;
  }
};

TEST_F(PTAppPolicy, AutomaticStart) {
  PolicyApp app(&factory_);
  bool silently = true;
  ASSERT_TRUE(Jvt::UpdateUserSettingAsBoolean(14, true, 0));
  app.OnPolicyUpdated({14});
  EXPECT_TRUE(AutoStart(&silently));
  EXPECT_FALSE(silently);

  Jvt::Orva_SetAutoStart(false, false);
  Jvt::UpdateUserSettingAsText(14, L"", 0);
  ASSERT_TRUE(Jvt::UpdateUserSettingAsBoolean(15, true, 0));
  app.OnPolicyUpdated({15});
  EXPECT_TRUE(AutoStart(&silently));  // silently forces the start
  EXPECT_TRUE(silently);

  tqn::test::log_capture cap;
  app.OnPolicyUpdated({14, 15});
  EXPECT_EQ(cap.count("INFO", "[CKVPTApp::__HandleAutoStartOptions]"), 1u);
}

TEST_F(PTAppPolicy, DefaultLoginWithSSOOnlyWhileNobodyIsSignedIn) {
  PolicyApp app(&factory_);
  Jvt::IOrvaAppPropData* props = Jvt::GetOrvaAppPropData();
  props->RemoveValue(L"com.orva.client.lastLoginTime", L"OrvaChat");
  ASSERT_TRUE(Jvt::UpdateUserSettingAsBoolean(3, true, 0));
  app.SetPTLoginType(100);
  app.OnPolicyUpdated({3});
  EXPECT_EQ(app.GetPTLoginType(), 100);
  EXPECT_FALSE(props->KeyExists(L"com.orva.client.lastLoginTime", L"OrvaChat"));
  app.SetPTLoginType(102);
  app.OnPolicyUpdated({3});
  EXPECT_EQ(app.GetPTLoginType(), 101);
  EXPECT_TRUE(props->KeyExists(L"com.orva.client.lastLoginTime", L"OrvaChat"));
}

TEST_F(PTAppPolicy, PrefillOnUpdatesAndThePreConfiguredDomainAtSetUpOnly) {
  PolicyApp app(&factory_);
  app.m_KVWebService = ws_.get();
  ASSERT_TRUE(Jvt::UpdateUserSettingAsText(2, L"sso.example.test", 0));
  ASSERT_TRUE(Jvt::UpdateUserSettingAsText(198, L"Web.Example.Test/", 0));
  app.OnPolicyUpdated({198});
  EXPECT_EQ(WebServiceCalls(), std::vector<std::string>{});
  app.SetupGlobalPolicyObserver();
  EXPECT_TRUE(app.prefilled.empty());  // id 2 is not read at set-up
  const std::vector<std::string> calls = WebServiceCalls();
  EXPECT_NE(IndexOf(calls, "SetWebDomain"), calls.size());
  app.OnPolicyUpdated({2});
  EXPECT_EQ(app.prefilled, std::vector<std::string>{"sso.example.test,0"});
  app.TermGlobalPolicyObserver();
}

// The sign-in domains: read at set-up, then as the policy provider tells of a change (on the
// loop of the thread that registered); a value emptied leaves the domains as they were.
TEST_F(PTAppPolicy, SignInDomainsReachTheDataHelperAtSetUpAndOnChanges) {
  PolicyApp app(&factory_);
  ASSERT_NE(app.m_dataHelper, nullptr);
  ASSERT_TRUE(Jvt::UpdateUserSettingAsText(9, L"Corp.Test&lab.test", 0));
  EXPECT_TRUE(app.m_dataHelper->CanLoginWith(L"ann@other.test"));  // not read before set-up
  app.SetupGlobalPolicyObserver();
  EXPECT_FALSE(app.m_dataHelper->CanLoginWith(L"ann@other.test"));
  EXPECT_TRUE(app.m_dataHelper->CanLoginWith(L"ann@lab.test"));

  tqn::test::log_capture cap;
  ASSERT_TRUE(outside::jvt::testing::push_policies(R"({"9": "other.test"})"));
  loop_->RunOnce(0);
  EXPECT_EQ(cap.count("INFO", "[CKVPTApp::OnPolicyUpdated] Value of "
                              "qPolicy_DomainsThatCanLoginWith is:other.test"),
            1u);
  EXPECT_TRUE(app.m_dataHelper->CanLoginWith(L"ann@other.test"));
  EXPECT_FALSE(app.m_dataHelper->CanLoginWith(L"ann@lab.test"));

  ASSERT_TRUE(outside::jvt::testing::push_policies(R"({"9": ""})"));
  loop_->RunOnce(0);
  EXPECT_EQ(app.m_dataHelper->GetRestrictedDomainText(), L"other.test");
  app.TermGlobalPolicyObserver();
}

}  // namespace
}  // namespace ptapp_test
