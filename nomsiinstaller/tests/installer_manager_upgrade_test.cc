// The upgrade machine with the manager in the test process on a sandbox machine and the fake
// clock: its order of states for an administrator and for a standard user, with and without an
// older copy, the firewall wait, and the error page with its retry.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "nomsiinstaller/installer_log.h"
#include "nomsiinstaller/installer_manager.h"
#include "nomsiinstaller/Include/orva_reg_util.h"
#include "nomsiinstaller/res/resources.h"
#include "platform/clock/clock.h"
#include "platform/paths/paths.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "platform/win/win.h"
#include "platform/winsys/winsys.h"
#include "tools/sandbox/machine.h"
#include "tools/testing/env.h"
#include "tools/testing/files.h"
#include "tools/testing/peer.h"
#include "tools/testing/shell.h"
#include "tools/testing/wait.h"

namespace installer_manager_upgrade_test_cases {

namespace {

namespace win = plat::win;
namespace ws = plat::winsys;
namespace reg = plat::registry;
using installer::CInstallerManager;

std::string UpgradeQ(const std::string& s) { return "'" + s + "'"; }

// What the engine window was told, and the engine messages forwarded to the manager as the
// real engine window forwards them.
std::vector<uint32_t> g_told;
std::vector<std::wstring> g_status;

intptr_t Engine(win::hwnd w, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  if (message >= win::WM_USER) g_told.push_back(message);
  switch (message) {
    case installer::WM_INSTALLER_SET_STATUS:
      g_status.push_back(reinterpret_cast<const wchar_t*>(wparam));
      return 0;
    case installer::WM_INSTALLER_UNINSTALL_COMPLETE:
    case installer::WM_INSTALLER_INSTALL_COMPLETE:
    case installer::WM_INSTALLER_STEP_PROGRESS:
    case installer::WM_ADD_FW_COMPLETE:
      if (CInstallerManager* m = CInstallerManager::Instance()) m->NotifyDataHandler(message, wparam, lparam);
      return 0;
    default:
      return win::def_window_proc(w, message, wparam, lparam);
  }
}

const char kManifest[] = R"(<package><install>
  <fileop>
    <file op="addDir" dest="$bin$"/>
    <file name="Larkel.exe" op="add" src="$src$" dest="$bin$"/>
    <file name="Parlane.dll" op="add" src="$src$" dest="$bin$"/>
    <file name="qVideoApp.dll" op="add" src="$src$" dest="$bin$"/>
    <file name="Jvtlib.dll" op="add" src="$src$" dest="$bin$"/>
    <file name="qrskylent.exe" op="add" src="$src$" dest="$bin$"/>
    <file name="qaapi.exe" op="add" src="$src$" dest="$bin$"/>
    <file op="addDir" dest="$shell$"/>
    <file name="shell.exe" op="add" src="$src$" dest="$shell$"/>
    <file op="addDir" dest="$uninstall$"/>
    <file name="Larkel.exe" op="add" src="$src$" dest="$uninstall$" destname="Uninstall.exe"/>
  </fileop>
</install></package>)";

class Upgrade : public ::testing::Test {
 protected:
  void SetUp() override {
    static int n = 0;
    root_ = tqn::test::tmp_path("upgrade" + std::to_string(++n));
    ASSERT_TRUE(Builder().build(root_));
    ASSERT_TRUE(ws::set_root(root_));
    AsAdmin();
    session_.set("1");
    ASSERT_TRUE(installer::OpenInstallerLog(false));
    installer::RegisterResources(nullptr);
    installer::g_bQuit = false;
    installer::g_nExitCode = 0;
    g_told.clear();
    g_status.clear();
    win::wnd_class wc;
    wc.proc = Engine;
    wc.class_name = L"upgrade test engine";
    win::register_class(wc);
    window_ = win::create_window_ex(0, wc.class_name, L"engine", win::WS_POPUP, 0, 0, 0, 0, 0, nullptr, nullptr);
    ASSERT_NE(window_, 0u);
    // The steps that wait on the clock (ending the room programs before a removal) sleep on it:
    // while a step runs, this thread moves it on.
    mover_ = std::thread([this] {
      while (!stop_) {
        if (moving_) clock_.advance_ms(100);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  void TearDown() override {
    stop_ = true;
    mover_.join();
    manager_.reset();
    win::destroy_window(window_);
    win::msg m;
    while (win::peek_message(&m, 0, 0, 0, win::PM_REMOVE)) {
    }
    installer::CloseInstallerLog();
  }
  virtual tqn::sandbox::machine_builder Builder() { return {}; }
  void AsAdmin() {
    sid_.set(tqn::sandbox::kAdminSid);
    elevated_.set("1");
  }
  void AsStandardUser() {
    sid_.set(tqn::sandbox::kAliceSid);
    elevated_.set("0");
  }
  // The package beside the installer's image: the manifest and the product's files in a 7z.
  void Package() {
    const std::string dir = root_ + "-pkg";
    ASSERT_TRUE(tqn::test::write_file(dir + "/Install.xml", kManifest));
    for (const char* f : {"Larkel.exe", "Parlane.dll", "qVideoApp.dll", "Jvtlib.dll", "qrskylent.exe", "qaapi.exe",
                          "shell.exe"}) {
      ASSERT_TRUE(tqn::test::write_file(dir + "/" + f, std::string("new ") + f));
    }
    const std::string out = ws::map_path(L"C:\\Users\\Public\\Downloads\\RadUdad.cab");
    std::remove(out.c_str());
    ASSERT_EQ(tqn::test::sh("cd " + UpgradeQ(dir) + " && 7zz a -t7z -bd " + UpgradeQ(out) + " . >/dev/null"), 0);
  }
  CInstallerManager& Make(const std::wstring& line) {
    manager_.reset();
    manager_ = std::make_unique<CInstallerManager>(line.c_str());
    manager_->SetInstallerWindow(window_);
    launched_ = 0;
    manager_->m_launchRoomClient = [this] { ++launched_; };
    trace_ = {manager_->m_nState};
    return *manager_;
  }
  void Note() {
    if (trace_.back() != manager_->m_nState) trace_.push_back(manager_->m_nState);
  }
  // Ticks (and the engine window's messages between them) until the state is `until`, or the
  // run posted its quit. With `move_clock` the clock moves on while a step runs.
  bool Drive(int until, bool move_clock = true) {
    return tqn::test::wait_until([&] {
      win::msg m;
      while (win::peek_message(&m, 0, 0, 0, win::PM_REMOVE)) {
        if (m.message == win::WM_QUIT) continue;
        win::dispatch_message(&m);
        Note();
      }
      if (manager_->m_nState == until) return true;
      if (installer::g_bQuit) return false;
      moving_ = move_clock;
      manager_->ProcessCommand();
      moving_ = false;
      Note();
      return manager_->m_nState == until;
    });
  }
  bool Exists(const std::wstring& p) { return ws::get_file_attributes(p) != ws::INVALID_FILE_ATTRIBUTES; }
  std::string Export(reg::hive h, const char* path) {
    std::string out;
    reg::export_reg(h, path, reg::key_read, &out);
    return out;
  }
  std::string Log() { return tqn::test::read_file(installer::InstallerLogPath()); }
  size_t Count(const std::string& text) {
    const std::string log = Log();
    size_t n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }

  std::string root_;
  win::hwnd window_ = 0;
  std::unique_ptr<CInstallerManager> manager_;
  std::vector<int> trace_;
  int launched_ = 0;
  plat::clock::fake_clock clock_;
  std::atomic<bool> moving_{false}, stop_{false};
  std::thread mover_;
  tqn::test::env_pin root_pin_{ws::kRootEnv, nullptr};
  tqn::test::env_pin reg_pin_{ws::kRegistryRootEnv, nullptr};
  tqn::test::env_pin sid_{ws::kSidEnv, nullptr};
  tqn::test::env_pin elevated_{ws::kElevatedEnv, nullptr};
  tqn::test::env_pin session_{ws::kSessionEnv, nullptr};
};

constexpr const char* kUninstallKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Larkel";

// An administrator's first upgrade finds no copy (53 straight to 56), checks the rules and adds
// the three missing ones; the second finds the first's copy, removes it and installs again, and
// adds no rule. "/silent" does not hide the window; the run ends by starting the room client,
// without the terms flag or a report to a parent.
TEST_F(Upgrade, AdministratorMachineWide) {
  Package();
  win::wnd_class pc;
  pc.proc = Engine;
  pc.class_name = installer::kEngineClassNonAdmin;
  win::register_class(pc);
  win::hwnd parent = win::create_window_ex(0, pc.class_name, L"parent", win::WS_POPUP, 0, 0, 0, 0, 0, nullptr, nullptr);
  ASSERT_NE(parent, 0u);
  ::RegProductConfig(1, true, L"Channel", L"beta", L"");
  ASSERT_NE(Export(reg::hive::local_machine, "Software\\Larkel\\PerInstall"), "");

  CInstallerManager& m = Make(L"installer.exe --actionid=42 /silent");
  ASSERT_EQ(m.GetCommand(), installer::kCommandUpgrade);
  ASSERT_TRUE(Drive(installer::kStateFinished)) << ::testing::PrintToString(trace_) << Log();
  EXPECT_EQ(trace_, (std::vector<int>{0, 30, 40, 53, 56, 57, 58, 2000}));
  EXPECT_TRUE(win::is_visible(window_));
  EXPECT_FALSE(g_status.empty());
  EXPECT_EQ(g_status.front(), installer::LoadResString(108));
  EXPECT_TRUE(installer::g_bQuit);
  EXPECT_EQ(installer::g_nExitCode, 0);
  EXPECT_EQ(launched_, 1);
  EXPECT_NE(Log().find(" CInstallerManager::ProcessUpgradeCommand() INSTALLSTATE_PREPARING_PACKAGE, bIsAdminPrivilege:1 "
                       "destBinPath:C:\\Program Files (x86)\\Larkel\\bin\\"),
            std::string::npos);
  EXPECT_EQ(Count("[CInstallerManager::ProcessUpgradeCommand] didn't launch installer as administrator, required:1"), 1u);
  EXPECT_EQ(Count("[CInstallerManager::ProcessUpgradeCommand] Post Quit message due to install success."), 1u);
  EXPECT_EQ(Export(reg::hive::local_machine, "Software\\Larkel\\PerInstall"), "");
  EXPECT_EQ(tqn::test::read_file(ws::map_path(L"C:\\Program Files (x86)\\Larkel\\bin\\qaapi.exe")), "new qaapi.exe");
  EXPECT_TRUE(Exists(L"C:\\Program Files (x86)\\Larkel\\shell\\shell.exe"));
  const std::string entry = Export(reg::hive::local_machine, kUninstallKey);
  EXPECT_NE(entry.find("InstallLocation"), std::string::npos) << entry;
  EXPECT_EQ(Export(reg::hive::current_user, kUninstallKey), "");
  auto rules = ws::firewall_rules();
  ASSERT_EQ(rules.size(), 3u);
  EXPECT_EQ(rules[2].application, L"C:\\Program Files (x86)\\Larkel\\bin\\qaapi.exe");
  // No terms flag and no word to a parent window.
  EXPECT_EQ(Log().find("need_report_gdpr_accepted"), std::string::npos);
  EXPECT_EQ(std::count(g_told.begin(), g_told.end(), installer::WM_INSTALL_ROOM_CHILD_COMPLETE), 0);

  // Again: the first run's copy is found and replaced; the rules are all there.
  installer::g_bQuit = false;
  Make(L"installer.exe --actionid=42");
  ASSERT_TRUE(Drive(installer::kStateFinished)) << ::testing::PrintToString(trace_) << Log();
  EXPECT_EQ(trace_, (std::vector<int>{0, 30, 40, 53, 54, 56, 57, 58, 2000}));
  EXPECT_NE(Log().find(" Found product 0 state:5 at: C:\\Program Files (x86)\\Larkel\\bin"), std::string::npos) << Log();
  EXPECT_EQ(Count("didn't launch installer as administrator, required:0"), 1u);
  EXPECT_EQ(ws::firewall_rules().size(), 3u);
  EXPECT_EQ(tqn::test::read_file(ws::map_path(L"C:\\Program Files (x86)\\Larkel\\bin\\Larkel.exe")), "new Larkel.exe");
  EXPECT_EQ(launched_, 1);
  win::destroy_window(parent);
}

// A standard user: no firewall check, the user's own folders, every registration in HKCU.
TEST_F(Upgrade, StandardUserForTheCurrentUserOnly) {
  AsStandardUser();
  Package();
  CInstallerManager& m = Make(L"installer.exe /upgrade 4.5.1 /no_autorun");
  ASSERT_TRUE(Drive(installer::kStateFinished)) << ::testing::PrintToString(trace_) << Log();
  EXPECT_EQ(trace_, (std::vector<int>{0, 30, 53, 56, 57, 58, 2000}));
  EXPECT_EQ(m.m_options.GetBinHome().find(L"C:\\Program Files"), std::wstring::npos) << m.m_options.GetBinHome();
  EXPECT_NE(Log().find("bIsAdminPrivilege:0 destBinPath:"), std::string::npos);
  EXPECT_EQ(Log().find("didn't launch installer as administrator"), std::string::npos);
  EXPECT_TRUE(ws::firewall_rules().empty());
  EXPECT_TRUE(Exists(m.m_options.GetBinHome() + L"qaapi.exe"));
  EXPECT_NE(Export(reg::hive::current_user, kUninstallKey).find("InstallLocation"), std::string::npos);
  EXPECT_EQ(Export(reg::hive::local_machine, kUninstallKey), "");
  // "/no_autorun": the client is not started.
  EXPECT_EQ(launched_, 0);
  EXPECT_NE(Log().find("[CInstallerManager::ProcessUpgradeCommand()] no need auto run program!"), std::string::npos);
  EXPECT_TRUE(win::is_visible(window_));
}

// A missing rule that this process cannot add goes to an elevated firewall command; the machine
// waits in 10 until that reports, or until more than 5000 ms passed on the clock.
TEST_F(Upgrade, FirewallWaitEndsOnTheReportOrAfterFiveSeconds) {
  // The elevated firewall command is a sandbox program that records its start and ends.
  tqn::sandbox::machine_builder b;
  b.installer_program("sandbox_program");
  ASSERT_TRUE(b.build(root_));
  tqn::test::env_pin programs{ws::kProgramsEnv, plat::paths::dir_name(SANDBOX_PROGRAM).c_str()};
  Package();
  ws::inject_failure_for_testing("Add", 0x80070005u);
  for (bool report : {false, true}) {
    installer::g_bQuit = false;
    CInstallerManager& m = Make(L"installer.exe --actionid=7");
    ASSERT_TRUE(Drive(10, false)) << ::testing::PrintToString(trace_) << Log();
    for (int i = 0; i < 3; ++i) m.ProcessCommand();
    EXPECT_EQ(m.m_nState, 10);
    if (report) {
      m.NotifyDataHandler(installer::WM_ADD_FW_COMPLETE, 1, 0);
    } else {
      clock_.advance_ms(5000);
      m.ProcessCommand();
      EXPECT_EQ(m.m_nState, 10);
      clock_.advance_ms(1);
    }
    m.ProcessCommand();
    EXPECT_EQ(m.m_nState, 53);
  }
  ws::inject_failure_for_testing("Add", 0);
  // Both runs started the command elevated; the programs are reaped.
  std::string log;
  ASSERT_TRUE(tqn::test::wait_until([&] {
    log = tqn::test::read_file(root_ + "/programs.log");
    return std::count(log.begin(), log.end(), '\n') >= 2;
  })) << log;
  std::vector<std::unique_ptr<tqn::test::child_guard>> started;
  for (size_t at = 0; at < log.size(); at = log.find('\n', at) + 1) {
    if (log.compare(at, 6, "ready\t") == 0 || log.find('\n', at) == std::string::npos) continue;
    started.push_back(std::make_unique<tqn::test::child_guard>(std::atoi(log.c_str() + at)));
  }
  EXPECT_EQ(started.size(), 2u) << log;
  for (auto& g : started) EXPECT_TRUE(g->wait_exit());
  EXPECT_NE(log.find("/addfwexception --bin_home=\"C:\\Program Files (x86)\\Larkel\\bin\\\""), std::string::npos) << log;
}

// A package that cannot be unpacked: its code on the error page, the window shown; retry starts
// at 0 again and succeeds once the package is there.
TEST_F(Upgrade, ErrorPageAndRetry) {
  ASSERT_TRUE(tqn::test::write_file(ws::map_path(L"C:\\Users\\Public\\Downloads\\RadUdad.cab"), "neither 7z nor cab"));
  CInstallerManager& m = Make(L"installer.exe --actionid=1");
  ASSERT_TRUE(Drive(installer::kStateErrorShown)) << ::testing::PrintToString(trace_) << Log();
  EXPECT_EQ(trace_, (std::vector<int>{0, 30, 1005, 2001}));
  EXPECT_NE(m.m_nLastError, 0);
  EXPECT_EQ(m.m_nErrorPage, 3);
  EXPECT_EQ(g_status.back(), L"Installation Failed, Error: " + std::to_wstring(m.m_nLastError) + L".");
  EXPECT_TRUE(win::is_visible(window_));
  EXPECT_FALSE(installer::g_bQuit);
  // No record to a caller and no log line of the machine's own for the error.
  EXPECT_EQ(Log().find("ProcessUpgradeCommand] Error"), std::string::npos);

  Package();
  m.NotifyRetryButtonClicked();
  EXPECT_EQ(m.m_nState, 0);
  trace_ = {0};
  ASSERT_TRUE(Drive(installer::kStateFinished)) << ::testing::PrintToString(trace_) << Log();
  EXPECT_EQ(trace_, (std::vector<int>{0, 30, 40, 53, 56, 57, 58, 2000}));
  EXPECT_EQ(launched_, 1);
}

// A tick arriving while a step runs (here: from inside the step's own message handling) takes
// no second step.
TEST_F(Upgrade, ReentryTakesNoStep) {
  Package();
  CInstallerManager& m = Make(L"installer.exe --actionid=1");
  int inner = -1;
  m.m_launchRoomClient = [&] {
    const int before = m.m_nState;
    m.ProcessCommand();
    inner = m.m_nState == before ? 0 : 1;
  };
  ASSERT_TRUE(Drive(installer::kStateFinished)) << ::testing::PrintToString(trace_) << Log();
  EXPECT_EQ(inner, 0);
}

// Closing the window ends a run only where no machine runs: a command without one (51, 52 or
// unknown) would otherwise never end, while an upgrade or install in progress goes on.
TEST_F(Upgrade, ClosingEndsOnlyARunWithoutAMachine) {
  struct {
    const wchar_t* line;
    bool ends;
  } rows[] = {{L"installer.exe /regpbx", true},    {L"installer.exe /repair", true},
              {L"installer.exe --actionid=1", false}, {L"installer.exe /install_as_admin", false},
              {L"installer.exe /uninstall", false}};
  for (const auto& r : rows) {
    installer::g_bQuit = false;
    CInstallerManager& m = Make(r.line);
    EXPECT_EQ(m.NotifyWindowClosing(), r.ends) << plat::text::wide_to_utf8(r.line);
    EXPECT_EQ(installer::g_bQuit, r.ends);
  }
}

}  // namespace
}  // namespace installer_manager_upgrade_test_cases
