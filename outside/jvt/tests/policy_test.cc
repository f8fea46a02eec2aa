#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <thread>
#include <vector>

#include "outside/jvt/message_loop.h"
#include "outside/jvt/policy.h"
#include "outside/jvt/testing.h"
#include "tools/testing/files.h"

namespace {

struct update_observer : qpref::IPolicyUpdateObserver {
  void OnPolicyUpdated(const std::set<qpref::qPolicyId>& ids) override {
    calls.push_back(ids);
    thread = std::this_thread::get_id();
  }
  std::vector<std::set<qpref::qPolicyId>> calls;
  std::thread::id thread;
};

struct setting_observer : Jvt::IPolicySettingObserver {
  void OnPolicySettingChanged(int id) override { ids.push_back(id); }
  std::vector<int> ids;
};

TEST(JvtPolicy, UserUpdateNeverOverridesAForcedValue) {
  ASSERT_TRUE(outside::jvt::testing::push_policies("{\"5\": true}"));
  ASSERT_TRUE(Jvt::UpdateUserSettingAsBoolean(5, false, 0));
  bool v = false, forced = false;
  ASSERT_EQ(Jvt::QueryBooleanPolicyValueFromMemory(5, &v, &forced), 1);
  EXPECT_TRUE(v);
  EXPECT_TRUE(forced);
  // Not forced: the user's value.
  ASSERT_TRUE(Jvt::UpdateUserSettingAsInt32(301, -12, 0));
  int32_t n = 0;
  ASSERT_EQ(Jvt::QueryInt32PolicyValueFromMemory(301, &n, &forced), 1);
  EXPECT_EQ(n, -12);
  EXPECT_FALSE(forced);
  EXPECT_EQ(Jvt::QueryInt32PolicyValueFromMemory(302, &n), 0);  // never set
}

TEST(JvtPolicy, ObserversAreToldOnceOnTheirLoop) {
  Jvt::MessageLoop* loop = Jvt::MessageLoop::current();
  update_observer o;
  qpref::IPolicyProvider* p = qpref::GetPolicyProvider();
  ASSERT_TRUE(p->RegisterObserver(&o, {5, 44}));
  std::thread pusher([] { outside::jvt::testing::push_policies("{\"44\": 3, \"6\": 1}"); });
  pusher.join();
  loop->RunOnce(0);
  ASSERT_EQ(o.calls.size(), 1u);
  EXPECT_EQ(o.calls[0], (std::set<qpref::qPolicyId>{44}));
  EXPECT_EQ(o.thread, std::this_thread::get_id());
  // The same value again is no change; a change to 6 is not ours.
  outside::jvt::testing::push_policies("{\"44\": 3, \"6\": 2}");
  loop->RunOnce(0);
  EXPECT_EQ(o.calls.size(), 1u);
  // Unregistered before its loop runs: not told.
  outside::jvt::testing::push_policies("{\"44\": 4}");
  ASSERT_TRUE(p->UnregisterObserver(&o));
  loop->RunOnce(0);
  EXPECT_EQ(o.calls.size(), 1u);
  int32_t v = 0;
  ASSERT_EQ(Jvt::QueryInt32PolicyValueFromMemory(44, &v), 1);
  EXPECT_EQ(v, 4);
}

TEST(JvtPolicy, NotifyTellsSettingObservers) {
  setting_observer s;
  ASSERT_TRUE(Jvt::RegisterPolicySettingObserver(&s));
  Jvt::UpdateUserSettingAsBoolean(310, true, 0);
  EXPECT_TRUE(s.ids.empty());
  Jvt::UpdateUserSettingAsBoolean(310, false, 1);
  EXPECT_EQ(s.ids, (std::vector<int>{310}));
  ASSERT_TRUE(Jvt::UnregisterPolicySettingObserver(&s));
  Jvt::UpdateUserSettingAsBoolean(310, true, 1);
  EXPECT_EQ(s.ids.size(), 1u);
}

TEST(JvtPolicy, RefreshReadsAChangedFile) {
  const std::string path = tqn::test::tmp_path("policy.json");
  ASSERT_TRUE(tqn::test::write_file(path, "{\"7\": \"first \\u00e9\", \"8\": false}"));
  ::setenv("PLAT_JVT_POLICY_FILE", path.c_str(), 1);
  qpref::IPolicyProvider* p = qpref::GetPolicyProvider();
  ASSERT_TRUE(p->Refresh());
  Jvt::CStringW s;
  ASSERT_EQ(Jvt::QueryStringPolicyValueFromMemory(7, &s), 1);
  EXPECT_EQ(s.str(), L"first \u00e9");
  update_observer o;
  p->RegisterObserver(&o, {7, 8});
  ASSERT_TRUE(tqn::test::write_file(path, "{\"7\": \"second\"}"));
  ASSERT_TRUE(p->Refresh());
  Jvt::MessageLoop::current()->RunOnce(0);
  ASSERT_EQ(o.calls.size(), 1u);
  EXPECT_EQ(o.calls[0], (std::set<qpref::qPolicyId>{7, 8}));
  ASSERT_EQ(Jvt::QueryStringPolicyValueFromMemory(7, &s), 1);
  EXPECT_EQ(s.str(), L"second");
  // A broken file forces nothing.
  ASSERT_TRUE(tqn::test::write_file(path, "{\"7\": [1]}"));
  EXPECT_FALSE(p->Refresh());
  EXPECT_EQ(Jvt::QueryStringPolicyValueFromMemory(7, &s), 0);
  p->UnregisterObserver(&o);
  ::unsetenv("PLAT_JVT_POLICY_FILE");
  p->Refresh();
  p->SetInMeeting(true);
  EXPECT_TRUE(p->IsInMeeting());
  p->SetInMeeting(false);
}

TEST(JvtPolicy, AutoStartEntry) {
  ASSERT_TRUE(Jvt::Orva_SetAutoStart(true, true));
  bool enabled = false, silently = false, registered = false;
  Jvt::Orva_QueryAutoStart(&enabled, &silently, &registered, true);
  EXPECT_TRUE(enabled && silently && registered);
  ASSERT_TRUE(Jvt::Orva_SetAutoStart(false, false));
  Jvt::Orva_QueryAutoStart(&enabled, &silently, &registered, true);
  EXPECT_FALSE(enabled || registered);
  EXPECT_FALSE(Jvt::BAASecurity_IsEnabled());
  ASSERT_TRUE(Jvt::BAASecurity_SetEnabled(true));
  EXPECT_TRUE(Jvt::BAASecurity_IsEnabled());
}

}  // namespace

#include "outside/jvt/client_data.h"

namespace {

// The client data's source and observer registration as the policy observer uses them.
TEST(JvtPolicy, ClientDataServesThePolicyObserver) {
  Jvt::IOrvaClientData* cd = Jvt::GetOrvaClientData();
  ASSERT_NE(cd, nullptr);
  setting_observer s;
  ASSERT_TRUE(cd->RegisterPolicySettingObserver(&s));
  qpref::GetPolicyProvider()->SetPolicySettingSource(cd->GetPolicySettingSource());
  ASSERT_TRUE(Jvt::UpdateUserSettingAsInt32(320, 17, 1));
  EXPECT_EQ(s.ids, (std::vector<int>{320}));
  int32_t v = 0;
  ASSERT_EQ(Jvt::QueryInt32PolicyValueFromMemory(320, &v), 1);
  EXPECT_EQ(v, 17);
  ASSERT_TRUE(cd->UnregisterPolicySettingObserver(&s));
  qpref::GetPolicyProvider()->SetPolicySettingSource(nullptr);
  EXPECT_EQ(cd->GetOptionWord(), 0u);
  ASSERT_TRUE(cd->SetOptionWord(2));
  EXPECT_EQ(cd->GetOptionWord(), 2u);
  int marker = 0;
  cd->SetWebServiceClientData(&marker);
  EXPECT_EQ(cd->GetWebServiceClientData(), &marker);
  cd->SetWebServiceClientData(nullptr);
  EXPECT_EQ(cd->GetWebServiceClientData(), nullptr);
  EXPECT_EQ(cd->UpgradeBuddyJID(L"", L"a", L"b"), 0);
  EXPECT_EQ(cd->GetCallHistoryOption(), 0);
  EXPECT_EQ(cd->LoadUserData(), 0);
  EXPECT_EQ(cd->SetUserDataSynced(0), 0);
}

}  // namespace
