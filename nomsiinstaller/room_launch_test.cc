// Starting the room client as the logged-on user: which way starts it, as whom, and with which
// command line; the impersonating launch job never hands on the installer's own rights.
#include "nomsiinstaller/room_launch.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "nomsiinstaller/installer_log.h"
#include "platform/paths/paths.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "platform/winsys/winsys.h"
#include "tools/sandbox/machine.h"
#include "tools/testing/env.h"
#include "tools/testing/files.h"
#include "tools/testing/wait.h"

namespace {

namespace ws = plat::winsys;
namespace reg = plat::registry;
using namespace installer;

constexpr const char* kFolder = "C:\\Program Files (x86)\\Orva Rooms";
bool AllLive(uint32_t, uint64_t) { return true; }

std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  for (std::string f; std::getline(in, f, '\t');) out.push_back(f);
  return out;
}

class RoomLaunch : public ::testing::Test {
 protected:
  void SetUp() override { Build(tqn::sandbox::machine_builder()); }
  void Build(tqn::sandbox::machine_builder b) {
    static int n = 0;
    root_ = tqn::test::tmp_path("roomlaunch" + std::to_string(++n));
    ASSERT_TRUE(b.build(root_));
    ASSERT_TRUE(ws::set_root(root_));
    ws::set_liveness_for_testing(&AllLive);
    sid_.set(tqn::sandbox::kAdminSid);
    elevated_.set("1");
    session_.set("1");
    ASSERT_TRUE(OpenInstallerLog(false));
    SetLaunchWaysForTesting({});
    std::string exe = ws::map_path(plat::text::utf8_to_wide(std::string(kFolder) + "\\Larkel.exe"));
    ASSERT_TRUE(tqn::test::write_file(exe, tqn::test::read_file(SANDBOX_PROGRAM)));
    for (const char* f : {"Parlane.dll", "qVideoApp.dll", "Jvtlib.dll"}) {
      ASSERT_TRUE(tqn::test::write_file(ws::map_path(plat::text::utf8_to_wide(std::string(kFolder) + "\\" + f)), "x"));
    }
    reg::system_scope system;
    reg::key_t k;
    bool created = false;
    ASSERT_EQ(reg::create_key(reg::hive::local_machine, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Larkel",
                              reg::key_all_access, &k, &created),
              0);
    std::vector<uint8_t> data;
    for (wchar_t c : plat::text::utf8_to_wide(kFolder)) {
      data.push_back(static_cast<uint8_t>(c & 0xFF));
      data.push_back(static_cast<uint8_t>(c >> 8));
    }
    data.insert(data.end(), {0, 0});
    ASSERT_EQ(reg::set_value(k, "InstallLocation", 1 /* REG_SZ */, data.data(), data.size()), 0);
  }
  void TearDown() override {
    SetLaunchWaysForTesting({});
    CloseInstallerLog();
    ws::set_liveness_for_testing(nullptr);
  }
  void Runs(uint32_t pid, const char* sid, uint32_t session = 1) {
    ws::process_record r;
    r.pid = pid;
    r.start_time = 7;
    r.sid = plat::text::utf8_to_wide(sid);
    r.session = session;
    r.image = L"C:\\Windows\\explorer.exe";
    ASSERT_TRUE(ws::write_process_record(r));
  }
  std::vector<std::string> LastLaunch() {
    std::istringstream in(tqn::test::read_file(root_ + "/launch.log"));
    std::string last;
    for (std::string l; std::getline(in, l);) last = l;
    return Split(last);
  }
  // The programs.log line of the started client, once it wrote it.
  std::vector<std::string> Started() {
    std::string line;
    EXPECT_TRUE(tqn::test::wait_until([&] {
      std::istringstream in(tqn::test::read_file(root_ + "/programs.log"));
      for (std::string l; std::getline(in, l);) {
        if (l.rfind("message", 0) != 0) line = l;
      }
      return !line.empty();
    }));
    return Split(line);
  }
  std::string Log() { return tqn::test::read_file(InstallerLogPath()); }
  bool Logged(const std::string& s) { return Log().find(s) != std::string::npos; }

  std::string root_;
  tqn::test::env_pin root_pin_{ws::kRootEnv, nullptr};
  tqn::test::env_pin reg_pin_{ws::kRegistryRootEnv, nullptr};
  tqn::test::env_pin sid_{ws::kSidEnv, nullptr};
  tqn::test::env_pin elevated_{ws::kElevatedEnv, nullptr};
  tqn::test::env_pin session_{ws::kSessionEnv, nullptr};
};

TEST_F(RoomLaunch, FirstWayStartsTheClientAsTheConsoleUser) {
  Runs(3200001, tqn::sandbox::kAliceSid);
  InstallerCommandLine options(L"installer.exe");
  LaunchPTProgram(options);
  auto l = LastLaunch();
  ASSERT_GE(l.size(), 6u);
  EXPECT_NE(l[1].find("Orva Rooms\\Larkel.exe"), std::string::npos);
  EXPECT_EQ(l[3], tqn::sandbox::kAliceSid);
  EXPECT_EQ(l[4], "0");  // not elevated
  auto s = Started();
  ASSERT_GE(s.size(), 5u);
  EXPECT_EQ(s[3], tqn::sandbox::kAliceSid);
  EXPECT_EQ(s[4], "0");
  EXPECT_TRUE(Logged("[GetTokenForSid] Try to get impersonate token from PID:3200001"));
  EXPECT_TRUE(Logged("[LaunchCommandWithToken] CreateProcessAsUser Success!"));
  EXPECT_TRUE(Logged(", bRet=1"));
}

TEST_F(RoomLaunch, FourthWayAloneStartsAsTheUserNotElevated) {
  Runs(3200011, tqn::sandbox::kAliceSid);
  SetLaunchWaysForTesting({true, true, true});
  InstallerCommandLine options(L"installer.exe");
  LaunchPTProgram(options);
  EXPECT_TRUE(Logged("LaunchProcessAsCurrentUser_Old path:"));
  auto l = LastLaunch();
  ASSERT_GE(l.size(), 6u);
  EXPECT_EQ(l[3], tqn::sandbox::kAliceSid);
  EXPECT_EQ(l[4], "0");
  auto s = Started();
  ASSERT_GE(s.size(), 5u);
  EXPECT_EQ(s[3], tqn::sandbox::kAliceSid);
  EXPECT_EQ(s[4], "0");
}

TEST_F(RoomLaunch, ConsoleSessionTokenNeedsAnElevatedCallerAndAUser) {
  const std::wstring program = plat::text::utf8_to_wide(std::string(kFolder) + "\\Larkel.exe");
  elevated_.set("0");
  EXPECT_FALSE(Commit_LaunchOrvaApp_Ex(program, L""));
  EXPECT_TRUE(Logged("[Commit_LaunchOrvaApp_Ex] WTSQueryUserToken failed, error:1314"));
  elevated_.set("1");
  EXPECT_TRUE(Commit_LaunchOrvaApp_Ex(program, L""));
  auto l = LastLaunch();
  ASSERT_GE(l.size(), 6u);
  EXPECT_EQ(l[3], tqn::sandbox::kAliceSid);
  EXPECT_EQ(l[4], "0");
  EXPECT_TRUE(Logged("[Commit_LaunchOrvaApp_Ex] Active console session ID:1"));
  Started();

  tqn::sandbox::machine_builder b;
  tqn::sandbox::user_entry alice = *b.find("alice");
  alice.logged_on = false;
  b.user(alice);
  TearDown();
  Build(b);
  EXPECT_FALSE(Commit_LaunchOrvaApp_Ex(program, L""));
  EXPECT_TRUE(Logged("[Commit_LaunchOrvaApp_Ex] WTSQueryUserToken failed, error:1008"));
  EXPECT_FALSE(LaunchProcessAsCurrentUser(program, L""));  // no process of the last user
}

TEST_F(RoomLaunch, LaunchJobPassesAtMost2047Characters) {
  Runs(3200021, tqn::sandbox::kAliceSid);
  LaunchProcessJob job;
  job.m_strApplication = plat::text::utf8_to_wide(std::string(kFolder) + "\\Larkel.exe");
  job.m_strCommandLine = L"Larkel.exe " + std::wstring(2989, L'a');
  ASSERT_EQ(job.m_strCommandLine.size(), 3000u);
  qImpersonation::DestroyWorker(qImpersonation::CreateWorker(plat::text::utf8_to_wide(tqn::sandbox::kAliceSid), &job));
  EXPECT_NE(job.m_hProcess, 0u);
  EXPECT_EQ(job.m_dwError, 0u);
  EXPECT_EQ(job.m_strPassed, job.m_strCommandLine.substr(0, 2047));
  auto s = Started();
  ASSERT_GE(s.size(), 2u);
  EXPECT_EQ(s[1].size(), 2047u);
  // Without both texts the job starts nothing.
  LaunchProcessJob empty;
  qImpersonation::DestroyWorker(qImpersonation::CreateWorker(plat::text::utf8_to_wide(tqn::sandbox::kAliceSid), &empty));
  EXPECT_EQ(empty.m_hProcess, 0u);
  EXPECT_EQ(empty.m_dwError, 0u);
}

TEST_F(RoomLaunch, ClientCommandLineAndWinHttpCopy) {
  const std::string bin = "C:\\Program Files (x86)\\Orva Rooms\\bin";
  ASSERT_TRUE(tqn::test::write_file(
      ws::map_path(ws::module_file_name().substr(0, ws::module_file_name().find_last_of(L'\\') + 1) + L"winhttp.dll"),
      "winhttp"));
  ASSERT_TRUE(ws::create_directory(plat::text::utf8_to_wide(bin)));
  InstallerCommandLine options(plat::text::utf8_to_wide("installer.exe /upgrade \"--join\" --actionid=77 --url=u "
                                                        "--copy_winhttp=true --bin_home=\"" + bin + "\"")
                                   .c_str());
  options.LaunchRoomClient(false);
  std::string debug = tqn::test::read_file(root_ + "/debug-output.txt");
  EXPECT_NE(debug.find("Larkel.exe --actionid=77"), std::string::npos) << debug;
  EXPECT_EQ(debug.find("--url=u"), std::string::npos) << debug;
  EXPECT_EQ(tqn::test::read_file(ws::map_path(plat::text::utf8_to_wide(bin + "\\winhttp.dll"))), "winhttp");
}

}  // namespace
