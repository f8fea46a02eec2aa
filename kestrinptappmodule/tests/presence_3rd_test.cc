// The presence mirror for an outside chat client: its messages to the application object's
// connector and its launcher runs (a fake launcher in a test folder named by the registry).

#include <json/reader.h>
#include <json/value.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "kestrinptappmodule/3rdIntegration/PresenceFor3rdMgr.h"
#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/tests/ptapp_test_support.h"
#include "outside/jvt/main_store.h"
#include "platform/clock/clock.h"
#include "platform/registry/registry.h"
#include "tools/testing/env.h"
#include "tools/testing/files.h"
#include "tools/testing/shell.h"
#include "tools/testing/wait.h"
#include "util/json/json_parse.h"

namespace ptapp_test {
namespace {

using ns_orva_messager::PresenceFor3rdMgr;

constexpr const char* kAppKey =
    "SOFTWARE\\Microsoft\\Communicator\\SessionManager\\Apps\\{4C1E9A3B-7D25-4F80-9B6E-2A1D5C7E8F03}\\";

// Prints its arguments and stays while the test holds its "hold" file.
constexpr const char* kLauncherScript =
    "#!/bin/sh\n"
    "d=$(dirname \"$0\")\n"
    "echo \"$*\" >> \"$d/argv.log\"\n"
    "while [ -e \"$d/hold\" ]; do sleep 0.01; done\n";

std::string Utf16Le(const std::string& ascii) {
  std::string out;
  for (char c : ascii) {
    out.push_back(c);
    out.push_back('\0');
  }
  out.append(2, '\0');
  return out;
}

class PresenceTest : public PTAppTest {
 public:
  void SetUp() override {
    PTAppTest::SetUp();
    ++counter_;
    root_ = tqn::test::tmp_path("presence-" + std::to_string(counter_));
    folder_ = root_ + "/plugin";
    tqn::test::sh("rm -rf '" + root_ + "' && mkdir -p '" + folder_ + "'");
    registry_ = std::make_unique<tqn::test::env_pin>("PLAT_REGISTRY_ROOT", (root_ + "/registry").c_str());
    ASSERT_TRUE(tqn::test::write_file(Launcher(), kLauncherScript));
    ASSERT_EQ(::chmod(Launcher().c_str(), 0755), 0);
    SetInstallPath(folder_ + "\\Plugin.dll");
    SetGeneralEx(0);
  }
  void TearDown() override {
    registry_.reset();
    PTAppTest::TearDown();
  }

  std::string Launcher() const { return folder_ + "/m_plugin_launcher.exe"; }
  std::string Hold() const { return folder_ + "/hold"; }
  std::vector<std::string> Launches() const { return tqn::test::log_lines(tqn::test::read_file(folder_ + "/argv.log")); }
  static void SetInstallPath(const std::string& value) {
    plat::registry::key_t key;
    bool created = false;
    ASSERT_EQ(plat::registry::create_key(plat::registry::hive::local_machine, kAppKey,
                                         plat::registry::key_write, &key, &created),
              plat::registry::ok);
    std::string bytes = Utf16Le(value);
    ASSERT_EQ(plat::registry::set_value(key, "ApplicationInstallPath", plat::registry::reg_sz,
                                        bytes.data(), bytes.size()),
              plat::registry::ok);
  }
  static void SetGeneralEx(int32_t value) {
    Jvt::GetOrvaAppPropData()->SetIntValue(L"com.orva.pt.settings.general.ex.ex", value, L"OrvaChat");
  }
  // Moves the fake clock on until the worker has ended (the pause between launches sleeps on it).
  static bool EndWorker(plat::clock::fake_clock& clock, PresenceFor3rdMgr& mgr) {
    bool ended = tqn::test::wait_until([&] {
      clock.advance_ms(100);
      return !mgr.IsLauncherRunning();
    });
    mgr.WaitForLauncherThread();
    return ended;
  }

  static inline int counter_ = 0;
  std::string root_;
  std::string folder_;
  std::unique_ptr<tqn::test::env_pin> registry_;
};

TEST(PresenceMap, TableOfPresenceAndSubState) {
  struct Case { int32_t presence, sub, code; };
  const Case cases[] = {{0, 0, 5}, {0, 9, 5}, {1, 2, 6}, {2, 1, 3}, {2, 3, 3}, {2, 0, 7},
                        {2, 2, 7}, {3, 5, 1}, {4, 0, 4}, {5, 0, 0}, {-1, 1, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(ns_orva_messager::MapPresenceToThirdPartyStatus(c.presence, c.sub), c.code)
        << c.presence << "/" << c.sub;
  }
}

TEST_F(PresenceTest, ConnectorTakesOnlyNonEmptyTexts) {
  TestApp app(&factory_);
  ns_orva_messager::IOrvaMessagerUtil* util = &app;
  EXPECT_EQ(util->NotifyPresenceToOutsideClient(Jvt::CStringW()), 0);
  EXPECT_TRUE(app.OutsideChatClientTexts().empty());
  EXPECT_EQ(util->NotifyPresenceToOutsideClient(L"abc"), 1);
  ASSERT_EQ(app.OutsideChatClientTexts().size(), 1u);
  EXPECT_EQ(app.OutsideChatClientTexts()[0], Jvt::CStringW(L"abc"));
}

TEST_F(PresenceTest, SevenIsSentAsThreeAndLaunchedAsSevenThenLastOfThreeAfterPause) {
  plat::clock::fake_clock clock;
  TestApp app(&factory_);
  PresenceFor3rdMgr mgr;
  mgr.SetConnector(&app);
  ASSERT_TRUE(tqn::test::write_file(Hold(), "x"));
  mgr.NotifyPresenceChange(7);

  ASSERT_EQ(app.OutsideChatClientTexts().size(), 1u);
  const std::string text(Jvt::WideToUTF8(app.OutsideChatClientTexts()[0].view()).view());
  EXPECT_EQ(text,
            "{\"commandId\":1,\"data\":[{\"PresenceStatus\":3}],\"from\":0,\"result\":\"0:Success\","
            "\"version\":\"4.5.5375.1116\"}\n");
  Json::Value parsed;
  std::string errors;
  ASSERT_TRUE(tqn::json::parse(text, &parsed, &errors)) << errors;
  Json::Value expected(Json::objectValue);
  expected["commandId"] = 1;
  expected["data"].append(Json::Value(Json::objectValue));
  expected["data"][0]["PresenceStatus"] = 3;
  expected["from"] = 0;
  expected["result"] = "0:Success";
  expected["version"] = "4.5.5375.1116";
  EXPECT_EQ(parsed, expected);

  ASSERT_TRUE(tqn::test::wait_until([&] { return Launches().size() == 1; }));
  EXPECT_EQ(Launches()[0], "/ChgStatus Status=7");
  // Three changes while the launcher runs: each is sent, one further launch with the last.
  mgr.NotifyPresenceChange(2);
  mgr.NotifyPresenceChange(5);
  mgr.NotifyPresenceChange(4);
  EXPECT_EQ(app.OutsideChatClientTexts().size(), 4u);
  EXPECT_TRUE(mgr.IsLauncherRunning());
  const uint64_t before = plat::clock::monotonic_us();
  ASSERT_EQ(::unlink(Hold().c_str()), 0);
  // The next launch waits for the pause on the fake clock.
  ASSERT_TRUE(tqn::test::wait_until([&] {
    if (Launches().size() >= 2) return true;
    clock.advance_ms(100);
    return false;
  }));
  EXPECT_GE(plat::clock::monotonic_us() - before, 1000000u);
  ASSERT_TRUE(EndWorker(clock, mgr));
  EXPECT_EQ(Launches(), (std::vector<std::string>{"/ChgStatus Status=7", "/ChgStatus Status=4"}));
  EXPECT_EQ(mgr.GetCurrentStatus(), 4);
}

TEST_F(PresenceTest, SettingBitSendsMessageButStartsNoThread) {
  TestApp app(&factory_);
  PresenceFor3rdMgr mgr;
  mgr.SetConnector(&app);
  SetGeneralEx(0x8 | 0x1);
  mgr.NotifyPresenceChange(6);
  EXPECT_EQ(app.OutsideChatClientTexts().size(), 1u);
  EXPECT_FALSE(mgr.HasLauncherThread());
  SetGeneralEx(0x7);
  EXPECT_FALSE(PresenceFor3rdMgr::FindLauncher().empty());
}

TEST_F(PresenceTest, MissingPluginSendsButLaunchesNothing) {
  struct Case { const char* name; std::function<void(PresenceTest*)> prepare; };
  const std::vector<Case> cases = {
      {"no key", [](PresenceTest* t) { tqn::test::sh("rm -rf '" + t->root_ + "/registry'"); }},
      {"no value", [](PresenceTest*) {
         plat::registry::key_t key;
         ASSERT_EQ(plat::registry::open_key(plat::registry::hive::local_machine, kAppKey,
                                            plat::registry::key_write, &key), plat::registry::ok);
         plat::registry::delete_value(key, "ApplicationInstallPath");
       }},
      {"no file", [](PresenceTest* t) { ::unlink(t->Launcher().c_str()); }},
      {"a folder", [](PresenceTest* t) {
         ::unlink(t->Launcher().c_str());
         ::mkdir(t->Launcher().c_str(), 0755);
       }},
      {"blank value", [](PresenceTest*) { SetInstallPath("   "); }},
      {"longer than 256 bytes", [](PresenceTest* t) {
         SetInstallPath(t->folder_ + "\\" + std::string(200, 'x') + "\\Plugin.dll");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    ASSERT_FALSE(PresenceFor3rdMgr::FindLauncher().empty());
    c.prepare(this);
    EXPECT_TRUE(PresenceFor3rdMgr::FindLauncher().empty());
    TestApp app(&factory_);
    PresenceFor3rdMgr mgr;
    mgr.SetConnector(&app);
    mgr.NotifyPresenceChange(1);
    EXPECT_EQ(app.OutsideChatClientTexts().size(), 1u);
    EXPECT_FALSE(mgr.HasLauncherThread());
  }
}

TEST_F(PresenceTest, WithoutConnectorOnlyStoresAndAskedStatusIsRepeated) {
  TestApp app(&factory_);
  PresenceFor3rdMgr mgr;
  mgr.NotifyPresenceChange(5);
  EXPECT_EQ(mgr.GetCurrentStatus(), 5);
  EXPECT_FALSE(mgr.HasLauncherThread());
  EXPECT_TRUE(app.OutsideChatClientTexts().empty());
  SetGeneralEx(0x8);
  mgr.SetConnector(&app);
  EXPECT_EQ(mgr.GetIMPresenceStatusNotify(2), 1);
  ASSERT_EQ(app.OutsideChatClientTexts().size(), 1u);
  EXPECT_NE(Jvt::WideToUTF8(app.OutsideChatClientTexts()[0].view()).view().find("\"PresenceStatus\":5"),
            std::string_view::npos);
}

TEST_F(PresenceTest, StatusZeroIsSentAndLaunchesNothing) {
  plat::clock::fake_clock clock;
  TestApp app(&factory_);
  PresenceFor3rdMgr mgr;
  mgr.SetConnector(&app);
  mgr.NotifyPresenceChange(0);
  ASSERT_EQ(app.OutsideChatClientTexts().size(), 1u);
  EXPECT_NE(Jvt::WideToUTF8(app.OutsideChatClientTexts()[0].view()).view().find("\"PresenceStatus\":0"),
            std::string_view::npos);
  ASSERT_TRUE(EndWorker(clock, mgr));
  EXPECT_TRUE(Launches().empty());
}

// A status stored just as the worker runs out is still launched: the worker's last check and
// its end are one step, so the new status either reaches it or starts a new worker.
TEST_F(PresenceTest, StatusStoredWhileWorkerEndsIsLaunched) {
  plat::clock::fake_clock clock;
  TestApp app(&factory_);
  PresenceFor3rdMgr mgr;
  mgr.SetConnector(&app);
  for (int i = 0; i < 200; ++i) {
    SCOPED_TRACE(i);
    const int32_t first = 1 + i % 6;
    const int32_t last = 1 + (i + 3) % 6;
    mgr.NotifyPresenceChange(first);
    clock.advance_ms(1000 + static_cast<uint64_t>(i % 3));
    mgr.NotifyPresenceChange(last);
    ASSERT_TRUE(EndWorker(clock, mgr));
    const std::vector<std::string> launches = Launches();
    ASSERT_FALSE(launches.empty());
    ASSERT_EQ(launches.back(), "/ChgStatus Status=" + std::to_string(last));
  }
}

}  // namespace
}  // namespace ptapp_test
