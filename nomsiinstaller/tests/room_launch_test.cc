// Starting the room client as the logged-on user: which way starts it, as whom, and with which
// command line; the impersonating launch job never hands on the installer's own rights.
#include "nomsiinstaller/room_launch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "nomsiinstaller/installer_log.h"
#include "platform/paths/paths.h"
#include "platform/process/process.h"
#include "platform/sync/sync.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "platform/winsys/winsys.h"
#include "tools/sandbox/machine.h"
#include "tools/testing/env.h"
#include "tools/testing/files.h"
#include "tools/testing/wait.h"

namespace room_launch_test_cases {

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
        // The client's identity line (the desktop shell of a test writes its own).
        if (l.rfind("message", 0) != 0 && l.rfind("start\t", 0) != 0 && l.rfind("ready\t", 0) != 0 &&
            l.find("Larkel.exe") != std::string::npos) {
          line = l;
        }
      }
      return !line.empty();
    }));
    return Split(line);
  }
  // The "start" line a client wrote (SANDBOX_RECORD_START): show command and environment block.
  std::vector<std::string> StartRecord() {
    std::string line;
    EXPECT_TRUE(tqn::test::wait_until([&] {
      std::istringstream in(tqn::test::read_file(root_ + "/programs.log"));
      for (std::string l; std::getline(in, l);) {
        if (l.rfind("start\t", 0) == 0) line = l;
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

TEST_F(RoomLaunch, TheClientGetsTheUsersEnvironmentNeverTheInstallers) {
  Runs(3200002, tqn::sandbox::kAliceSid);
  tqn::test::env_pin record{"SANDBOX_RECORD_START", "1"};
  // As if the installer itself had been started with a block of another user's variables.
  tqn::test::env_pin own_name{"PLAT_WINSYS_ENV_USERNAME", "installer-user"};
  tqn::test::env_pin own_extra{"PLAT_WINSYS_ENV_INSTALLERONLY", "1"};
  InstallerCommandLine options(L"installer.exe");
  LaunchPTProgram(options);
  auto start = StartRecord();
  ASSERT_EQ(start.size(), 4u);
  EXPECT_EQ(start[2], "10");  // no show command in the start-up record
  EXPECT_NE(start[3].find("USERNAME=alice|"), std::string::npos) << start[3];
  EXPECT_NE(start[3].find("USERPROFILE=C:\\Users\\alice|"), std::string::npos) << start[3];
  EXPECT_NE(start[3].find("APPDATA=C:\\Users\\alice\\AppData\\Roaming|"), std::string::npos) << start[3];
  EXPECT_EQ(start[3].find("installer"), std::string::npos) << start[3];
  EXPECT_EQ(start[3].find("INSTALLERONLY"), std::string::npos) << start[3];
  EXPECT_EQ(Started()[3], tqn::sandbox::kAliceSid);

  // The block is what the child's own variable look-ups see; the process's variables are the
  // fallback.
  void* block = nullptr;
  ws::token_handle alice = 0;
  ASSERT_TRUE(ws::token_for_user(plat::text::utf8_to_wide(tqn::sandbox::kAliceSid), false, &alice));
  ASSERT_TRUE(ws::create_environment_block(&block, alice, false));
  ws::close_handle(alice);
  std::wstring v;
  ASSERT_TRUE(ws::get_environment_variable(L"username", &v));
  EXPECT_EQ(v, L"installer-user");
  EXPECT_EQ(ws::expand_environment_strings(L"%UserName%\\%INSTALLERONLY%"), L"installer-user\\1");
  EXPECT_FALSE(ws::get_environment_variable(L"NO_SUCH_VARIABLE_HERE", &v));
  EXPECT_EQ(ws::last_error(), ws::ERROR_ENVVAR_NOT_FOUND);
  ws::destroy_environment_block(block);
}

// Nobody at the console and the last logged-on user runs nothing: the client starts through
// the plug-in helper as the user of the desktop shell of another session, with the launch URL
// the helper composes.
TEST_F(RoomLaunch, SecondWayStartsTheClientAsTheDesktopShellsUser) {
  constexpr const char* kBobSid = "S-1-5-21-1004336348-1177238915-682003330-1002";
  tqn::sandbox::machine_builder b;
  tqn::sandbox::user_entry alice = *b.find("alice");
  alice.logged_on = false;
  b.user(alice);
  tqn::sandbox::user_entry bob;
  bob.key = "bob";
  bob.sid = kBobSid;
  bob.logged_on = true;
  bob.session = 2;
  b.user(bob);
  TearDown();
  Build(b);
  {
    // LogonUI still names alice, who logged off.
    reg::system_scope system;
    reg::key_t k;
    ASSERT_EQ(reg::create_key(reg::hive::local_machine,
                              "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Authentication\\LogonUI",
                              reg::key_all_access | reg::key_wow64_64, &k, nullptr),
              0);
    for (const auto& [name, value] : {std::pair<const char*, std::string>{"LastLoggedOnUser", "ROOM-PC\\alice"},
                                      {"LastLoggedOnUserSID", tqn::sandbox::kAliceSid}}) {
      std::string bytes = plat::text::wide_to_utf16le(plat::text::utf8_to_wide(value));
      bytes.append(2, '\0');
      ASSERT_EQ(reg::set_value(k, name, 1 /* REG_SZ */, bytes.data(), bytes.size()), 0);
    }
  }
  // bob's desktop shell owns the task bar window.
  ASSERT_TRUE(tqn::test::write_file(ws::map_path(L"C:\\Windows\\explorer.exe"), tqn::test::read_file(SANDBOX_PROGRAM)));
  ws::launched_process shell;
  {
    tqn::test::env_pin windows{"SANDBOX_WINDOWS", "h:Shell_TrayWnd"};
    ws::token_handle token = 0;
    ASSERT_TRUE(ws::token_for_user(plat::text::utf8_to_wide(kBobSid), false, &token));
    ASSERT_TRUE(ws::create_process_with_token(token, L"C:\\Windows\\explorer.exe", L"explorer.exe", &shell));
    ws::close_handle(token);
  }
  ASSERT_TRUE(tqn::test::wait_until([&] {
    return tqn::test::read_file(root_ + "/programs.log").find("ready\t" + std::to_string(shell.pid)) != std::string::npos;
  }));

  InstallerCommandLine options(L"installer.exe --cid=C77 --conf.no=4455 --uname=Bob");
  LaunchPTProgram(options);
  auto l = LastLaunch();
  ASSERT_GE(l.size(), 7u);
  EXPECT_EQ(l[0], "CreateProcessWithTokenW");
  EXPECT_NE(l[1].find("Orva Rooms\\Larkel.exe"), std::string::npos);
  EXPECT_EQ(l[3], kBobSid);
  EXPECT_EQ(l[4], "0");
  EXPECT_EQ(l[5], "2");
  auto s = Started();
  ASSERT_GE(s.size(), 5u);
  EXPECT_NE(s[2].find("--url=dovena://win.launch?confid=C77&confno=4455&"), std::string::npos) << s[2];
  EXPECT_NE(s[2].find("&uname=Bob&"), std::string::npos) << s[2];
  EXPECT_EQ(s[3], kBobSid);
  EXPECT_EQ(s[4], "0");
  // The first way found no process of alice; the third was not needed, and fails here.
  EXPECT_TRUE(Logged(std::string(", sid=") + tqn::sandbox::kAliceSid + ", bRet=0"));
  EXPECT_FALSE(Logged("[Commit_LaunchOrvaApp_Ex]"));
  EXPECT_FALSE(Commit_LaunchOrvaApp_Ex(plat::text::utf8_to_wide(std::string(kFolder) + "\\Larkel.exe"), L""));
  EXPECT_TRUE(Logged("[Commit_LaunchOrvaApp_Ex] WTSQueryUserToken failed, error:1008"));

  ASSERT_TRUE(ws::terminate_process(shell.pid, 0));
  shell.handle->wait(plat::sync::kInfinite);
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

// Whichever way starts the client, it gets the command line the plug-in helper's way would:
// an upgrade's action id (over the upgrade argument and the URL), or the URL.
TEST_F(RoomLaunch, EveryWayPassesTheClientsCommandLine) {
  Runs(3200031, tqn::sandbox::kAliceSid);
  struct {
    LaunchWaysForTesting ways;
    const char* way;  // what the way that started the client logs
    const wchar_t* options;
    const char* args;  // the client's arguments; empty: the program alone
  } rows[] = {
      {{}, "LaunchProcessAsCurrentUser path:", L"installer.exe /upgrade \"--join\" --actionid=42 --url=u",
       "Larkel.exe|--actionid=42"},
      {{}, "LaunchProcessAsCurrentUser path:", L"installer.exe /upgrade \"--join\"", "Larkel.exe|--join"},
      {{}, "LaunchProcessAsCurrentUser path:", L"installer.exe --url=dovena://x", "Larkel.exe|--url=dovena://x"},
      {{}, "LaunchProcessAsCurrentUser path:", L"installer.exe", ""},
      {{true, true, false}, "[Commit_LaunchOrvaApp_Ex] Active console session ID:1", L"installer.exe --actionid=42",
       "Larkel.exe|--actionid=42"},
      {{true, true, true}, "LaunchProcessAsCurrentUser_Old path:", L"installer.exe /upgrade \"--join\" --actionid=42",
       "Larkel.exe|--actionid=42"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(plat::text::wide_to_utf8(r.options));
    SetLaunchWaysForTesting(r.ways);
    std::remove((root_ + "/programs.log").c_str());
    const size_t log_before = Log().size();
    InstallerCommandLine options(r.options);
    LaunchPTProgram(options);
    EXPECT_NE(Log().find(r.way, log_before), std::string::npos) << Log().substr(log_before);
    auto l = LastLaunch();
    ASSERT_GE(l.size(), 6u);
    EXPECT_EQ(l[2], plat::text::wide_to_utf8(options.ClientCommandLine()));
    EXPECT_EQ(l[3], tqn::sandbox::kAliceSid);
    EXPECT_EQ(l[4], "0");
    auto s = Started();
    ASSERT_GE(s.size(), 3u);
    if (*r.args) {
      EXPECT_EQ(s[2], r.args);
    } else {
      EXPECT_EQ(s[2].find('|'), std::string::npos) << s[2];
    }
  }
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
}  // namespace room_launch_test_cases
