// The uninstall machine: an elevated uninstall in the test process, a standard user's hand-over
// to a real elevated installer instance, nothing installed, refused elevation, and a room
// client that cannot be ended (a protected stand-in) on the fake clock.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Common/verify_signature_helper.h"
#include "nomsiinstaller/Include/orva_reg_util.h"
#include "nomsiinstaller/installer_log.h"
#include "nomsiinstaller/installer_manager.h"
#include "nomsiinstaller/kestrin_installer.h"
#include "nomsiinstaller/language.h"
#include "nomsiinstaller/product_util.h"
#include "nomsiinstaller/res/resources.h"
#include "nomsiinstaller/thread_util.h"
#include "platform/clock/clock.h"
#include "platform/paths/paths.h"
#include "platform/process/process.h"
#include "platform/sync/sync.h"
#include "platform/text/text.h"
#include "platform/trust/trust_fixtures.h"
#include "platform/win/win.h"
#include "platform/winsys/winsys.h"
#include "tools/sandbox/machine.h"
#include "tools/testing/env.h"
#include "tools/testing/files.h"
#include "tools/testing/peer.h"
#include "tools/testing/wait.h"

namespace installer_manager_uninstall_test_cases {

namespace {

namespace win = plat::win;
namespace ws = plat::winsys;
using installer::CInstallerManager;

constexpr const wchar_t* kProgramFolder = L"C:\\Program Files (x86)\\Larkel";

struct UninstallSeen {
  uint32_t message;
  uintptr_t wparam;
  intptr_t lparam;
  std::wstring text;
};
std::vector<UninstallSeen> g_uninstall_seen;
// Off while a step runs on another thread: its posted result is handed over after the step.
bool g_forward = true;
// When set, the window's status text makes a tick arrive inside the step that sent it, as one
// would from a nested message loop; the states before and after that tick.
bool g_reenter = false;
std::vector<std::pair<int, int>> g_reentered;

intptr_t UninstallRecorder(win::hwnd w, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  if (message == installer::WM_INSTALLER_SET_STATUS) {
    g_uninstall_seen.push_back({message, 0, lparam, reinterpret_cast<const wchar_t*>(wparam)});
    if (CInstallerManager* m = CInstallerManager::Instance(); m && g_reenter) {
      const int before = m->m_nState;
      m->ProcessCommand();
      g_reentered.push_back({before, m->m_nState});
    }
    return 0;
  }
  if (message >= win::WM_USER) {
    g_uninstall_seen.push_back({message, wparam, lparam, L""});
    // The engine window hands its messages to the manager, as the progress window does.
    CInstallerManager* m = CInstallerManager::Instance();
    if (m && g_forward) m->NotifyDataHandler(message, wparam, lparam);
    return 0;
  }
  return win::def_window_proc(w, message, wparam, lparam);
}

class Uninstall : public ::testing::Test {
 protected:
  void SetUp() override { Build(tqn::sandbox::machine_builder()); }
  void Build(const tqn::sandbox::machine_builder& b) {
    static int n = 0;
    root_ = tqn::test::tmp_path("uninstall" + std::to_string(++n));
    ASSERT_TRUE(b.build(root_));
    ASSERT_TRUE(ws::set_root(root_));
    sid_.set(tqn::sandbox::kAdminSid);
    elevated_.set("1");
    session_.set("1");
    ASSERT_TRUE(installer::OpenInstallerLog(false));
    installer::RegisterResources(nullptr);
    installer::g_bQuit = false;
    installer::g_nExitCode = 0;
    g_uninstall_seen.clear();
    win::wnd_class wc;
    wc.proc = UninstallRecorder;
    wc.class_name = L"uninstall test window";
    win::register_class(wc);
    window_ = win::create_window_ex(0, wc.class_name, L"engine", win::WS_POPUP, 0, 0, 0, 0, 0, nullptr, nullptr);
    ASSERT_NE(window_, 0u);
  }
  void TearDown() override {
    for (auto& p : started_) {
      if (!p->ended()) p->send_signal(SIGKILL);
      p->wait(plat::sync::kInfinite);
    }
    manager_.reset();
    if (window_) win::destroy_window(window_);
    Pump();
    installer::PondraCleanup();
    installer::CloseInstallerLog();
    // A claim a test took, kept by a failure, would stop every later installer of this program.
    installer::ReleaseSingleInstance();
  }
  CInstallerManager* Make(const std::wstring& line) {
    manager_.reset();
    manager_ = std::make_unique<CInstallerManager>(line.c_str());
    manager_->SetInstallerWindow(window_);
    manager_->m_launchRoomClient = [] {};
    return manager_.get();
  }
  void Pump() {
    win::msg m;
    while (win::peek_message(&m, 0, 0, 0, win::PM_REMOVE)) win::dispatch_message(&m);
  }
  // Ticks (each followed by the messages it posted) until the quit, or at most `max`; the
  // states each tick began in.
  std::vector<int> Run(CInstallerManager* m, int max = 20) {
    std::vector<int> trace;
    for (int i = 0; i < max && !installer::g_bQuit; ++i) {
      trace.push_back(m->m_nState);
      m->ProcessCommand();
      Pump();
    }
    return trace;
  }
  std::vector<UninstallSeen> Of(uint32_t message) {
    std::vector<UninstallSeen> out;
    for (const UninstallSeen& s : g_uninstall_seen) {
      if (s.message == message) out.push_back(s);
    }
    return out;
  }
  std::string Log() { return tqn::test::read_file(installer::InstallerLogPath()); }
  bool Logged(const std::string& s) { return Log().find(s) != std::string::npos; }
  bool Exists(const std::wstring& path) { return ws::get_file_attributes(path) != ws::INVALID_FILE_ATTRIBUTES; }
  std::wstring Folder(const wchar_t* name) { return std::wstring(kProgramFolder) + L"\\" + name; }

  // An installed copy as an install leaves it: the program, shell and uninstall folders, the
  // Uninstall entry of the scope, the user's data folder and the install-option file.
  void InstallCopy(bool all_users) {
    for (const char* f : {"Larkel.exe", "Parlane.dll", "qVideoApp.dll", "Jvtlib.dll"}) {
      ASSERT_TRUE(tqn::test::write_file(ws::map_path(Folder(L"bin")) + "/" + f, "x"));
    }
    ASSERT_TRUE(tqn::test::write_file(ws::map_path(Folder(L"shell")) + "/qrshell.exe", "x"));
    ASSERT_TRUE(tqn::test::write_file(ws::map_path(Folder(L"uninstall")) + "/uninstall.exe", "x"));
    RegOrvaInstaller(Folder(L"bin") + L"\\", Folder(L"uninstall"), all_users, true);
    ASSERT_TRUE(Registered(all_users));
  }
  bool Registered(bool all_users) {
    char location[1024] = {};
    return installer::PluginImpHelper().ReadInstallLocation(location, sizeof location, all_users);
  }
  // The running user's data folder and install-option file.
  std::wstring UserData() {
    std::wstring app_data;
    ws::sh_get_special_folder_path(&app_data, ws::CSIDL_APPDATA, false);
    return app_data + L"\\Larkel\\keep.txt";
  }

  // A machine-wide copy whose capture engine, signed by the publisher, lies beside its programs
  // (the elevated copy removes the service through it), the real installer in the programs
  // folder, and alice, a standard user, running with her own registrations: what a standard
  // user's uninstall hands to the elevated copy. The administrator's data folder, holding a
  // file the copy keeps.
  void HandOverMachine(std::string* admin_data) {
    InstallCopy(true);
    std::string why;
    const auto& fx = plat::trust::fixtures::make(
        plat::text::wide_to_utf8(verify_signature_helper::kAcceptedPublishers[0]), &why);
    ASSERT_FALSE(fx.dir.empty()) << why;
    trust_roots_.set(fx.root_pem.c_str());
    const std::string programs_dir = root_ + "-programs";
    std::filesystem::create_directories(programs_dir);
    std::error_code ec;
    std::filesystem::create_symlink(INSTALLER_PROGRAM, programs_dir + "/" + plat::paths::file_name(INSTALLER_PROGRAM),
                                    ec);
    std::filesystem::create_symlink(FAKE_DWXSHARE, programs_dir + "/libdwxshare.so", ec);
    programs_.set(programs_dir.c_str());
    const std::string plain = programs_dir + "/engine.dll";
    ASSERT_EQ(tqn::test::run_program({TQN_PYTHON, MAKE_MIN_PE, plain, "--payload", "sandbox-module:dwxshare"}), 0);
    ASSERT_EQ(tqn::test::run_program({OSSLSIGNCODE_PROGRAM, "sign", "-certs", fx.dir + "/pub.pem", "-key",
                                      fx.dir + "/pub.key", "-in", plain, "-out",
                                      ws::map_path(Folder(L"bin")) + "/DwxShare.dll"}),
              0);
    for (const char* f : {"qCrashReport.dll", "DwxInstall.exe"}) {
      ASSERT_TRUE(tqn::test::write_file(ws::map_path(Folder(L"bin")) + "/" + f, "x"));
    }
    sid_.set(tqn::sandbox::kAliceSid);
    elevated_.set("0");
    RegOrvaInstaller(Folder(L"bin") + L"\\", Folder(L"uninstall"), false, true);
    ASSERT_TRUE(Registered(false));
    *admin_data = root_ + "/C/Users/admin/AppData/Roaming/Larkel";
    ASSERT_TRUE(tqn::test::write_file(*admin_data + "/keep.txt", "mine"));
  }
  // The copy's process id from the last elevated launch, which must be "/uninstall /keep_data",
  // elevated, as the administrator account; 0 when there is none.
  pid_t CopyPid() {
    const std::string launches = tqn::test::read_file(root_ + "/launch.log");
    const size_t at = launches.rfind("ShellExecuteExW runas");
    EXPECT_NE(at, std::string::npos) << launches;
    if (at == std::string::npos) return 0;
    const std::string last = launches.substr(at);
    EXPECT_NE(last.find("Installer.exe /uninstall /keep_data\t" + std::string(tqn::sandbox::kAdminSid) + "\t1\t"),
              std::string::npos)
        << last;
    return static_cast<pid_t>(std::stoul(last.substr(last.rfind('\t') + 1)));
  }
  // The copy's run ends with one of the "[Main] stop" lines; it must be the normal stop after
  // the removal, and the copy's log (with whether it still runs) tells why when it is not.
  void ExpectTheCopyRemovedTheMachineWideCopy(const std::string& admin_data, const tqn::test::child_guard& copy) {
    const std::string log_path = admin_data + "/installer.txt";
    const bool stopped = tqn::test::wait_until(
        [&] { return tqn::test::read_file(log_path).find("[Main] stop") != std::string::npos; }, 120);
    const std::string copy_log = tqn::test::read_file(log_path);
    ASSERT_NE(copy_log.find("[Main] stop,"), std::string::npos)
        << (stopped ? "the copy stopped early" : "the copy never stopped") << "; copy running: " << copy.running()
        << "\n" << copy_log;
    for (const char* line : {"[ProcessUnInstallCommand, Current process is admin privilege]",
                             " Found product 0 state:5 at: C:\\Program Files (x86)\\Larkel\\bin",
                             "MSG: WM_INSTALLER_UNINSTALL_COMPLETE, ret=0 m_enCommand=4 success=1",
                             "[CInstallerManager::ProcessUnInstallCommand] State is: INSTALLSTATE_UNINSTALLED"}) {
      EXPECT_NE(copy_log.find(line), std::string::npos) << line << "\n" << copy_log;
    }
    for (const wchar_t* f : {L"bin", L"shell", L"uninstall"}) EXPECT_FALSE(Exists(Folder(f)));
    EXPECT_FALSE(Registered(true));
    EXPECT_EQ(tqn::test::read_file(admin_data + "/keep.txt"), "mine");
    EXPECT_EQ(tqn::test::read_file(root_ + "/dwx.log"), "get_service\nremove\n");
  }

  std::string root_;
  win::hwnd window_ = 0;
  std::unique_ptr<CInstallerManager> manager_;
  std::vector<std::shared_ptr<plat::process::process>> started_;
  tqn::test::env_pin root_pin_{ws::kRootEnv, nullptr};
  tqn::test::env_pin reg_pin_{ws::kRegistryRootEnv, nullptr};
  tqn::test::env_pin sid_{ws::kSidEnv, nullptr};
  tqn::test::env_pin elevated_{ws::kElevatedEnv, nullptr};
  tqn::test::env_pin session_{ws::kSessionEnv, nullptr};
  tqn::test::env_pin programs_{ws::kProgramsEnv, nullptr};
  tqn::test::env_pin windows_{"SANDBOX_WINDOWS", nullptr};
  tqn::test::env_pin on_close_{"SANDBOX_ON_CLOSE", nullptr};
  tqn::test::env_pin trust_roots_{"PLAT_TRUST_ROOTS", nullptr};
};

TEST_F(Uninstall, ElevatedUninstallRemovesTheCopyAndKeepsDataOnlyWhenAsked) {
  for (bool keep : {true, false}) {
    InstallCopy(true);
    ASSERT_TRUE(tqn::test::write_file(ws::map_path(UserData()), "mine"));
    CInstallerManager* m = Make(keep ? L"installer.exe /uninstall /keep_data" : L"installer.exe /uninstall");
    const std::wstring ini = m->m_pInstaller->GetIniPathText();
    ASSERT_FALSE(ini.empty());
    ASSERT_TRUE(tqn::test::write_file(ws::map_path(ini), "[OPTION]\n"));
    std::vector<int> trace = Run(m);
    EXPECT_EQ(trace, (std::vector<int>{0, 50, 53, 55})) << keep;  // 54 is left by the posted 2124
    EXPECT_TRUE(installer::g_bQuit);
    EXPECT_EQ(installer::g_nExitCode, 0);
    for (const wchar_t* f : {L"bin", L"shell", L"uninstall"}) EXPECT_FALSE(Exists(Folder(f))) << keep;
    EXPECT_FALSE(Registered(true));
    EXPECT_EQ(Exists(UserData()), keep);
    EXPECT_EQ(Exists(ini), keep);
    // "Complete" with a full bar and no buttons; progress 10 for the found copy, 5 and 5 for the
    // programs ended.
    auto status = Of(installer::WM_INSTALLER_SET_STATUS);
    ASSERT_FALSE(status.empty());
    EXPECT_EQ(status.back().text, L"Complete");
    auto progress = Of(installer::WM_INSTALLER_SET_PROGRESS);
    ASSERT_GE(progress.size(), 4u);
    EXPECT_EQ(progress[0].lparam, 10);
    EXPECT_EQ(progress[1].lparam, 15);
    EXPECT_EQ(progress[2].lparam, 20);
    EXPECT_EQ(progress.back().lparam, 100);
    EXPECT_EQ(Of(installer::WM_INSTALLER_UNINSTALL_COMPLETE).at(0).wparam, 0u);
    if (keep) {
      EXPECT_TRUE(Logged("[ProcessUnInstallCommand, Current process is admin privilege]"));
      EXPECT_TRUE(Logged(" Found product 0 state:5 at: C:\\Program Files (x86)\\Larkel\\bin"));
      EXPECT_TRUE(Logged("[CInstallerManager::ProcessUnInstallCommand] State is: INSTALLSTATE_UNINSTALLED"));
    }
    installer::g_bQuit = false;
    g_uninstall_seen.clear();
  }
}

// A tick that arrives while a step still runs (here from inside the removal's status text)
// takes no step of its own.
TEST_F(Uninstall, TickInsideAStepTakesNoStep) {
  InstallCopy(true);
  CInstallerManager* m = Make(L"installer.exe /uninstall");
  EXPECT_EQ(Run(m, 2), (std::vector<int>{0, 50}));
  g_reenter = true;
  m->ProcessCommand();
  g_reenter = false;
  ASSERT_FALSE(g_reentered.empty());
  for (const auto& [before, after] : g_reentered) {
    EXPECT_EQ(before, 53);
    EXPECT_EQ(after, 53);
  }
  EXPECT_EQ(m->m_nState, 54);
  Pump();
  EXPECT_EQ(Of(installer::WM_INSTALLER_UNINSTALL_COMPLETE).size(), 1u);
  EXPECT_EQ(m->m_nState, 55);
  g_reentered.clear();
}

TEST_F(Uninstall, NothingInstalledDeletesTheMachineWideRegistrationsAndEnds) {
  RegOrvaInstaller(L"C:\\Gone\\bin\\", L"C:\\Gone\\uninstall", true, true);
  ASSERT_TRUE(Registered(true));
  CInstallerManager* m = Make(L"installer.exe /uninstall");
  EXPECT_EQ(Run(m), (std::vector<int>{0, 50, 55}));
  EXPECT_TRUE(installer::g_bQuit);
  EXPECT_FALSE(Registered(true));
  // No completion text, no progress.
  EXPECT_TRUE(Of(installer::WM_INSTALLER_SET_STATUS).empty());
  EXPECT_TRUE(Of(installer::WM_INSTALLER_SET_PROGRESS).empty());
}

// No copy started: the error page, and the instance keeps its single-instance claim.
TEST_F(Uninstall, RefusedElevationShowsTheErrorPage) {
  tqn::sandbox::machine_builder b;
  b.uac_accept(false);
  Build(b);
  sid_.set(tqn::sandbox::kAliceSid);
  elevated_.set("0");
  ASSERT_TRUE(installer::TakeSingleInstance());  // this process is the user's first instance
  CInstallerManager* m = Make(L"installer.exe /uninstall");
  EXPECT_EQ(Run(m, 3), (std::vector<int>{0, 1005, 2001}));
  EXPECT_EQ(m->m_nLastError, 13003);
  auto status = Of(installer::WM_INSTALLER_SET_STATUS);
  ASSERT_EQ(status.size(), 1u);
  EXPECT_EQ(status[0].text, L"Installation Failed, Error: 13003.");
  EXPECT_EQ(m->m_nErrorPage, 3);
  EXPECT_TRUE(win::is_visible(window_));
  EXPECT_TRUE(Logged("[CInstallerManager::ProcessUnInstallCommand] Error, install state is:1005"));
  EXPECT_FALSE(installer::g_bQuit);
  auto claim = plat::sync::named_mutex::open(plat::text::wide_to_utf8(installer::kInstallerMutexName));
  ASSERT_NE(claim, nullptr);
  EXPECT_TRUE(claim->owned_by_caller());
}

// A standard user: the per-user registrations go at once and the instance ends with 0; the
// elevated copy removes the capture service and the machine-wide copy and keeps the data. Both
// are real installer processes.
TEST_F(Uninstall, StandardUserHandsOverToTheElevatedCopy) {
  std::string admin_data;
  ASSERT_NO_FATAL_FAILURE(HandOverMachine(&admin_data));

  // The standard user's instance: a real installer process, as the user starts it.
  ws::launched_process parent;
  ASSERT_TRUE(ws::create_process(ws::default_installer_image(), L"Installer.exe /uninstall /keep_data", &parent));
  ASSERT_EQ(parent.handle->wait(plat::sync::kInfinite), plat::sync::wait_object_0);
  int code = -1;
  ASSERT_TRUE(parent.handle->exit_code(&code));
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(Registered(false));  // at once, whatever the copy does
  const std::string parent_log = tqn::test::read_file(root_ + "/C/Users/alice/AppData/Roaming/Larkel/installer.txt");
  for (const char* line : {"[ProcessUnInstallCommand, TryLaunchInstallerAsAdmin]",
                           "[ProcessUnInstallCommand, Start Installer as Admin, clear all install info for the "
                           "current user, exit current process]"}) {
    EXPECT_NE(parent_log.find(line), std::string::npos) << line << "\n" << parent_log;
  }
  // The parent's child, possibly gone (and reaped by someone else) already: its log tells when
  // it is done; the guard only makes sure it does not outlive the test.
  tqn::test::child_guard copy(CopyPid());
  ExpectTheCopyRemovedTheMachineWideCopy(admin_data, copy);
}

// The instance that hands over may still be running (and hold its single-instance claim) when
// its copy starts: here it is this test process, alive throughout, so a claim kept across the
// launch would stop every copy as a second instance.
TEST_F(Uninstall, TheCopyRunsWhileTheInstanceThatStartedItStillRuns) {
  std::string admin_data;
  ASSERT_NO_FATAL_FAILURE(HandOverMachine(&admin_data));
  // This process is the standard user's first instance.
  ASSERT_TRUE(installer::TakeSingleInstance());
  CInstallerManager* m = Make(L"installer.exe /uninstall /keep_data");
  EXPECT_EQ(Run(m), (std::vector<int>{0}));
  EXPECT_TRUE(installer::g_bQuit);
  EXPECT_FALSE(Registered(false));
  tqn::test::child_guard copy(CopyPid());
  ExpectTheCopyRemovedTheMachineWideCopy(admin_data, copy);
}

// A room client that cannot be ended: the removal gives up once the fake clock has passed 15 s,
// reports 3000, and the error page follows with every folder still in place.
TEST_F(Uninstall, ProtectedRoomClientFailsTheRemovalWith3000) {
  InstallCopy(true);
  const std::wstring exe = Folder(L"bin") + L"\\Larkel.exe";
  ASSERT_TRUE(tqn::test::write_file(ws::map_path(exe), tqn::test::read_file(SANDBOX_PROGRAM)));
  windows_.set("v:protected room client");
  on_close_.set("ignore");
  ws::launched_process lp;
  ASSERT_TRUE(ws::create_process(exe, L"\"" + exe + L"\"", &lp));
  started_.push_back(lp.handle);
  installer::CMainWindowIterator it(lp.pid);
  ASSERT_TRUE(tqn::test::wait_until([&] { return it.First() != 0; }));
  ASSERT_TRUE(ws::mark_process_protected_for_testing(lp.pid));

  CInstallerManager* m = Make(L"installer.exe /uninstall");
  EXPECT_EQ(Run(m, 2), (std::vector<int>{0, 50}));
  ASSERT_EQ(m->m_nState, 53);

  // The removal step blocks its thread while it waits; this thread answers its messages and
  // moves the fake clock.
  plat::clock::fake_clock clock;
  const uint64_t start = plat::clock::tick_ms();
  std::atomic<bool> done{false};
  g_forward = false;
  std::thread step([&] {
    m->ProcessCommand();
    done = true;
  });
  EXPECT_TRUE(tqn::test::wait_until([&] {
    Pump();
    if (!done) clock.advance_ms(100);
    return done.load();
  }, 120));
  step.join();
  g_forward = true;
  EXPECT_GE(plat::clock::tick_ms() - start, 15000u);
  EXPECT_EQ(m->m_nState, 54);
  Pump();
  auto result = Of(installer::WM_INSTALLER_UNINSTALL_COMPLETE);
  ASSERT_EQ(result.size(), 1u);
  m->NotifyDataHandler(result[0].message, result[0].wparam, result[0].lparam);
  EXPECT_EQ(m->m_nState, 1005);
  EXPECT_EQ(m->m_nLastError, 3000);
  EXPECT_EQ(Run(m, 2), (std::vector<int>{1005, 2001}));
  auto status = Of(installer::WM_INSTALLER_SET_STATUS);
  ASSERT_FALSE(status.empty());
  EXPECT_EQ(status.back().text, L"Installation Failed, Error: 3000.");
  EXPECT_EQ(m->m_nErrorPage, 3);
  EXPECT_FALSE(lp.handle->ended());
  for (const wchar_t* f : {L"bin", L"shell", L"uninstall"}) EXPECT_TRUE(Exists(Folder(f)));
  EXPECT_TRUE(Registered(true));
}

}  // namespace
}  // namespace installer_manager_uninstall_test_cases
