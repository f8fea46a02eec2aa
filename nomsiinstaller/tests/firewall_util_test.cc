// Firewall rules: the fields of an added rule, which rules count for a program, the COM
// apartment the utility meets, and the start of the elevated firewall command.
#include "nomsiinstaller/firewall_util.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "nomsiinstaller/installer_log.h"
#include "platform/paths/paths.h"
#include "platform/text/text.h"
#include "platform/winsys/winsys.h"
#include "tools/sandbox/machine.h"
#include "tools/testing/env.h"
#include "tools/testing/files.h"
#include "tools/testing/wait.h"

namespace firewall_util_test_cases {

namespace {

namespace ws = plat::winsys;
using namespace installer;

constexpr const wchar_t* kLarkel = L"C:\\Program Files (x86)\\Orva\\bin\\Larkel.exe";

class Firewall : public ::testing::Test {
 protected:
  void SetUp() override { Build(true); }
  void Build(bool uac_accept) {
    static int n = 0;
    root_ = tqn::test::tmp_path("firewall" + std::to_string(++n));
    tqn::sandbox::machine_builder b;
    b.uac_accept(uac_accept).installer_program("sandbox_program");
    ASSERT_TRUE(b.build(root_));
    ASSERT_TRUE(ws::set_root(root_));
    As(tqn::sandbox::kAdminSid, true);
    ASSERT_TRUE(OpenInstallerLog(false));
  }
  void TearDown() override {
    UninitFirewallUtil();
    ws::inject_failure_for_testing("CoCreateInstance", 0);
    CloseInstallerLog();
  }
  void As(const char* sid, bool elevated) {
    sid_.set(sid);
    elevated_.set(elevated ? "1" : "0");
    session_.set("1");
  }
  std::string Log() { return tqn::test::read_file(InstallerLogPath()); }
  bool Logged(const std::string& s) { return Log().find(s) != std::string::npos; }

  std::string root_;
  tqn::test::env_pin root_pin_{ws::kRootEnv, nullptr};
  tqn::test::env_pin reg_pin_{ws::kRegistryRootEnv, nullptr};
  tqn::test::env_pin sid_{ws::kSidEnv, nullptr};
  tqn::test::env_pin elevated_{ws::kElevatedEnv, nullptr};
  tqn::test::env_pin session_{ws::kSessionEnv, nullptr};
  tqn::test::env_pin programs_{ws::kProgramsEnv, plat::paths::dir_name(SANDBOX_PROGRAM).c_str()};
};

TEST_F(Firewall, AddedRuleHasItsFieldsAndEveryAddAddsOne) {
  ASSERT_TRUE(InitFirewallUtil());
  EXPECT_FALSE(HasAppFirewallException(kLarkel));
  ASSERT_TRUE(AddAppFirewallException(kLarkel, L"Larkel"));
  auto rules = ws::firewall_rules();
  ASSERT_EQ(rules.size(), 1u);
  const ws::fw_rule_fields& r = rules[0];
  EXPECT_EQ(r.name, L"Larkel");
  EXPECT_EQ(r.grouping, L"Larkel");
  EXPECT_EQ(r.description, L"Allow network traffic for Larkel");
  EXPECT_EQ(r.application, kLarkel);
  EXPECT_EQ(r.action, ws::NET_FW_ACTION_ALLOW);
  EXPECT_EQ(r.protocol, ws::NET_FW_IP_PROTOCOL_ANY);
  EXPECT_EQ(r.profiles, ws::NET_FW_PROFILE2_ALL);
  EXPECT_EQ(r.direction, ws::NET_FW_RULE_DIR_IN);
  EXPECT_TRUE(r.enabled);
  EXPECT_TRUE(HasAppFirewallException(kLarkel));
  EXPECT_TRUE(Logged("[AddFirewallRule] Successfully added firewall rule !0"));
  // No rule is looked up first: a second add makes a second rule.
  ASSERT_TRUE(AddAppFirewallException(kLarkel, L"Larkel"));
  EXPECT_EQ(ws::firewall_rules().size(), 2u);
}

TEST_F(Firewall, OnlyAnEnabledAllowRuleForTheExactPathCounts) {
  std::wstring lower = kLarkel;
  lower.replace(lower.find(L"Larkel.exe"), 10, L"larkel.exe");
  struct Case {
    const char* what;
    std::wstring application;
    int32_t action;
    bool enabled;
    bool counts;
  } cases[] = {
      {"other letter case", lower, ws::NET_FW_ACTION_ALLOW, true, false},
      {"disabled allow", kLarkel, ws::NET_FW_ACTION_ALLOW, false, false},
      {"enabled block", kLarkel, ws::NET_FW_ACTION_BLOCK, true, false},
      {"enabled allow", kLarkel, ws::NET_FW_ACTION_ALLOW, true, true},
  };
  ASSERT_TRUE(InitFirewallUtil());
  for (const Case& c : cases) {
    ws::fw_rule_fields other;
    other.name = L"Something else";
    other.application = L"C:\\Windows\\other.exe";
    other.enabled = true;
    ws::fw_rule_fields r;
    r.name = L"Larkel";
    r.application = c.application;
    r.action = c.action;
    r.enabled = c.enabled;
    ASSERT_TRUE(ws::write_firewall_rules({other, r}));
    EXPECT_EQ(HasAppFirewallException(kLarkel), c.counts) << c.what;
  }
}

TEST_F(Firewall, StandardUserIsDeniedTheAdd) {
  As(tqn::sandbox::kAliceSid, false);
  ASSERT_TRUE(InitFirewallUtil());
  EXPECT_FALSE(AddAppFirewallException(kLarkel, L"Larkel"));
  EXPECT_TRUE(ws::firewall_rules().empty());
  const std::string denied = std::to_string(ws::E_ACCESSDENIED);
  EXPECT_TRUE(Logged("[AddFirewallRule] Add rule failed:" + denied));
  EXPECT_TRUE(Logged("[COrvaFirewallUtil::AddFirewallException] AddFirewallRule failed: " + denied));
  EXPECT_FALSE(HasAppFirewallException(kLarkel));
}

TEST_F(Firewall, OneInstanceAndNoRetryAfterAFailedStart) {
  ASSERT_TRUE(InitFirewallUtil());
  COrvaFirewallUtil* first = g_pFirewallUtil;
  ASSERT_TRUE(InitFirewallUtil());
  EXPECT_EQ(g_pFirewallUtil, first);
  UninitFirewallUtil();
  EXPECT_EQ(g_pFirewallUtil, nullptr);
  EXPECT_FALSE(AddAppFirewallException(kLarkel, L"Larkel"));  // no instance
  EXPECT_FALSE(HasAppFirewallException(kLarkel));

  ws::inject_failure_for_testing("CoCreateInstance", static_cast<uint32_t>(ws::E_FAIL));
  EXPECT_FALSE(InitFirewallUtil());
  EXPECT_TRUE(Logged("[COrvaFirewallUtil::COrvaFirewallUtil] CoCreateInstance failed: " + std::to_string(ws::E_FAIL)));
  ws::inject_failure_for_testing("CoCreateInstance", 0);
  EXPECT_FALSE(InitFirewallUtil());  // the unusable instance stays until it is released
  EXPECT_FALSE(AddAppFirewallException(kLarkel, L"Larkel"));
  UninitFirewallUtil();
  EXPECT_TRUE(InitFirewallUtil());
}

TEST_F(Firewall, MultiThreadedApartmentIsUsedAndLeftAlone) {
  std::thread t([&] {
    ASSERT_EQ(ws::co_initialize_ex(ws::COINIT_MULTITHREADED), ws::S_OK);
    {
      COrvaFirewallUtil util;
      EXPECT_EQ(util.m_hrComInit, ws::RPC_E_CHANGED_MODE);
      EXPECT_EQ(util.m_bUsable, 1);
      EXPECT_TRUE(util.AddFirewallException(kLarkel, L"Larkel"));
      EXPECT_TRUE(util.HasFirewallException(kLarkel));
    }
    // The thread's own initialisation is still in force.
    ws::net_fw_policy2* policy = nullptr;
    EXPECT_EQ(ws::co_create_instance(ws::clsid_net_fw_policy2(), nullptr, ws::CLSCTX_INPROC_SERVER,
                                     ws::iid_net_fw_policy2(), &policy),
              ws::S_OK);
    if (policy) policy->Release();
    ws::co_uninitialize();
  });
  t.join();
}

TEST_F(Firewall, ElevatedHiddenInstanceGetsTheQuotedFolder) {
  As(tqn::sandbox::kAliceSid, false);
  // The folder is made without its parents: here the parent exists.
  const std::wstring bin = L"C:\\Program Files (x86)\\Orva\\";
  tqn::test::env_pin record{"SANDBOX_RECORD_START", "1"};
  ASSERT_TRUE(LaunchAddFirewallExceptionInstaller(ws::default_installer_image(), 0, bin.c_str()));
  EXPECT_NE(ws::get_file_attributes(bin), ws::INVALID_FILE_ATTRIBUTES);  // made before the short path
  std::string log = tqn::test::read_file(root_ + "/launch.log");
  EXPECT_NE(log.find("/addfwexception --bin_home=\"C:\\Program Files (x86)\\Orva\\\""), std::string::npos) << log;
  EXPECT_NE(log.find(std::string(tqn::sandbox::kAdminSid) + "\t1\t"), std::string::npos) << log;
  EXPECT_TRUE(tqn::test::wait_until(
      [&] { return tqn::test::read_file(root_ + "/programs.log").find("/addfwexception") != std::string::npos; }));
  // Started hidden: the instance's start-up record holds SW_HIDE (0), and no environment block.
  std::string programs = tqn::test::read_file(root_ + "/programs.log");
  EXPECT_EQ(programs.rfind("start\t", 0), 0u) << programs;
  EXPECT_EQ(programs.substr(programs.find('\t', 6), 4), "\t0\t\n") << programs;
  EXPECT_FALSE(LaunchAddFirewallExceptionInstaller(L"", 0, bin.c_str()));
}

TEST_F(Firewall, RefusedElevationAndOverlongFolderStartNothing) {
  Build(false);
  As(tqn::sandbox::kAliceSid, false);
  EXPECT_FALSE(LaunchAddFirewallExceptionInstaller(ws::default_installer_image(), 0, L"C:\\bin\\"));
  EXPECT_TRUE(Logged("[::LaunchAddFirewallExceptionInstaller] Failed to execute for:00000005"));
  std::wstring deep = L"C:\\";
  while (deep.size() < 1000) deep += L"folder\\";
  EXPECT_FALSE(LaunchAddFirewallExceptionInstaller(ws::default_installer_image(), 0, deep.c_str()));
  EXPECT_TRUE(Logged("[::LaunchAddFirewallExceptionInstaller] Parameters too long:"));
  EXPECT_EQ(tqn::test::read_file(root_ + "/launch.log"), "");
  EXPECT_EQ(GetShortFolderPath(L"C:\\made"), L"C:\\made");
  EXPECT_NE(ws::get_file_attributes(L"C:\\made"), ws::INVALID_FILE_ATTRIBUTES);
}

}  // namespace
}  // namespace firewall_util_test_cases
