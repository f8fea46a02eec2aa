// The installer program started as a real process on a sandbox machine: the root rule, the log,
// the single-instance check between processes, and nothing written outside the root.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>

#include "nomsiinstaller/kestrin_installer.h"
#include "platform/paths/paths.h"
#include "platform/process/process.h"
#include "platform/sync/sync.h"
#include "platform/text/text.h"
#include "platform/win/win.h"
#include "platform/winsys/winsys.h"
#include "tools/sandbox/machine.h"
#include "tools/testing/env.h"
#include "tools/testing/files.h"
#include "tools/testing/peer.h"
#include "tools/testing/wait.h"
#include "tools/testing/win_peer.h"

namespace startup_test_cases {

namespace {

namespace fs = std::filesystem;
using installer::kEngineClassAdmin;
using installer::kEngineClassNonAdmin;

// Every file under a folder with its content.
std::map<std::string, std::string> Listing(const std::string& dir) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  if (!fs::exists(dir, ec)) return out;
  for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string p = it->path().string();
    out[p] = it->is_regular_file(ec) ? tqn::test::read_file(p) : std::string("<dir>");
  }
  return out;
}

int ExitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

class InstallerStartup : public ::testing::Test {
 protected:
  void SetUp() override {
    static int n = 0;
    std::string tag = std::to_string(++n);
    root_ = tqn::test::tmp_path("root" + tag);
    home_ = tqn::test::tmp_path("home" + tag);
    appdata_ = tqn::test::tmp_path("appdata" + tag);
    childtmp_ = tqn::test::tmp_path("childtmp" + tag);
    out_ = tqn::test::tmp_path("out" + tag);
    fs::create_directories(out_);
    for (const std::string& d : {home_, appdata_, childtmp_}) fs::create_directories(d);
    ASSERT_TRUE(tqn::test::write_file(home_ + "/keep.txt", "home"));
    ASSERT_TRUE(tqn::test::write_file(appdata_ + "/keep.txt", "appdata"));
    ASSERT_TRUE(tqn::sandbox::machine_builder().build(root_));
    ASSERT_TRUE(plat::winsys::set_root(root_));
    root_pin_.set(nullptr);  // each child gets its root from --root
    home_pin_.set(home_.c_str());
    appdata_pin_.set(appdata_.c_str());
    tmp_pin_.set(childtmp_.c_str());
  }

  // A non-elevated install hands its work to an elevated copy, which the sandbox starts (one
  // line of launch.log each, the process id last); those copies are ended with the test.
  void TearDown() override {
    std::istringstream in(tqn::test::read_file(root_ + "/launch.log"));
    for (std::string l; std::getline(in, l);) {
      const size_t tab = l.rfind('\t');
      const pid_t pid = tab == std::string::npos ? 0 : std::atoi(l.c_str() + tab + 1);
      if (pid > 0) tqn::test::child_guard(pid).stop();
    }
  }

  std::vector<std::string> Args(const std::vector<std::string>& more, bool with_root = true) {
    std::vector<std::string> a;
    if (with_root) a.push_back("--root=" + root_);
    a.insert(a.end(), more.begin(), more.end());
    return a;
  }
  // An installer instance and its process id (kept: the guard forgets it once it reaped).
  struct Instance {
    std::unique_ptr<tqn::test::peer_t> peer;
    pid_t pid;
    tqn::test::peer_t* operator->() { return peer.get(); }
    tqn::test::peer_t& operator*() { return *peer; }
  };
  Instance Start(const std::vector<std::string>& more) {
    auto p = std::make_unique<tqn::test::peer_t>(INSTALLER_PROGRAM, Args(more));
    pid_t pid = p->pid();
    return Instance{std::move(p), pid};
  }
  std::string LogFile() { return root_ + "/C/Users/alice/AppData/Roaming/Larkel/installer.txt"; }
  std::string Log() { return tqn::test::read_file(LogFile()); }
  // Lines of one process in the log.
  std::vector<std::string> LinesOf(pid_t pid) {
    std::vector<std::string> out;
    std::istringstream in(Log());
    std::string prefix = "[" + std::to_string(pid) + ":";
    for (std::string l; std::getline(in, l);) {
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    }
    return out;
  }
  bool Logged(pid_t pid, const std::string& text) {
    return tqn::test::wait_until([&] {
      for (const std::string& l : LinesOf(pid)) {
        if (l.find(text) != std::string::npos) return true;
      }
      return false;
    });
  }
  // The top-level window of a class that a process owns.
  plat::win::hwnd WindowOf(pid_t pid, const wchar_t* cls) {
    struct ctx {
      pid_t pid;
      std::string cls;
      plat::win::hwnd found = 0;
    } c{pid, plat::text::wide_to_utf8(cls)};
    plat::win::enum_windows(
        [](plat::win::hwnd w, intptr_t lp) {
          auto* c = reinterpret_cast<ctx*>(lp);
          uint32_t owner = 0;
          plat::win::window_thread_process_id(w, &owner);
          std::string name;
          if (static_cast<pid_t>(owner) == c->pid && plat::win::class_name(w, &name) && name == c->cls) {
            c->found = w;
            return false;
          }
          return true;
        },
        reinterpret_cast<intptr_t>(&c));
    return c.found;
  }
  // Closes a running instance through its window and expects its exit code: a non-elevated
  // instance's window tells itself "cancelled" (2045 with 2), so it ends with 2; an elevated one
  // ends with 0.
  void CloseAndExpectZero(Instance& p, const wchar_t* cls) {
    plat::win::hwnd w = 0;
    ASSERT_TRUE(tqn::test::wait_until([&] { return (w = WindowOf(p.pid, cls)) != 0; }));
    ASSERT_TRUE(plat::win::post_message(w, plat::win::WM_CLOSE, 0, 0));
    ASSERT_TRUE(p->wait_exit());
    EXPECT_EQ(ExitCode(p->exit_status()), std::wstring(cls) == kEngineClassNonAdmin ? 2 : 0);
  }
  std::map<std::string, std::string> Outside() {
    std::map<std::string, std::string> all;
    for (const std::string& d : {home_, appdata_, childtmp_}) all.merge(Listing(d));
    return all;
  }

  tqn::test::env_pin root_pin_{plat::winsys::kRootEnv, nullptr};
  tqn::test::env_pin reg_pin_{plat::winsys::kRegistryRootEnv, nullptr};
  tqn::test::env_pin sid_pin_{plat::winsys::kSidEnv, nullptr};
  tqn::test::env_pin cmd_pin_{plat::winsys::kCommandLineEnv, nullptr};
  // Pinned to their values now; SetUp points them at the child's private folders.
  tqn::test::env_pin home_pin_{"HOME", std::getenv("HOME")};
  tqn::test::env_pin appdata_pin_{"APPDATA", std::getenv("APPDATA")};
  tqn::test::env_pin tmp_pin_{"TMPDIR", std::getenv("TMPDIR")};
  std::string root_, home_, appdata_, childtmp_, out_;
};

const std::regex kLine(R"(^\[\d+:\d+ \] \[(  INFO |WARNING| ERROR | FATAL )\] \[\d\d:\d\d:\d\d\.\d{1,3}\] .*)");

TEST_F(InstallerStartup, WithoutRootExits64AndTouchesNothing) {
  std::string runtime = plat::paths::runtime_dir();
  auto before = Outside();
  auto runtime_before = Listing(runtime);
  auto root_before = Listing(root_);
  tqn::test::peer_t p(INSTALLER_PROGRAM, {"/silent"}, out_ + "/noroot.out", out_ + "/noroot.err");
  ASSERT_TRUE(p.wait_exit());
  EXPECT_EQ(ExitCode(p.exit_status()), 64);
  EXPECT_NE(tqn::test::read_file(out_ + "/noroot.err").find("--root="), std::string::npos);
  EXPECT_EQ(Outside(), before);
  EXPECT_EQ(Listing(runtime), runtime_before);
  EXPECT_EQ(Listing(root_), root_before);
  tqn::test::peer_t q(INSTALLER_PROGRAM, {"--root="});
  ASSERT_TRUE(q.wait_exit());
  EXPECT_EQ(ExitCode(q.exit_status()), 64);
}

TEST_F(InstallerStartup, StartAndQuitLogInsideTheRootOnly) {
  auto before = Outside();
  for (int run = 0; run < 2; ++run) {
    auto p = Start({"/silent", "--cid=7", "--pwd=Sekr3t", "--token=T0ken", "--cred=Cr3d", "/accept_gdpr",
                    "/autologinwindows", "--window.password=WinPw"});
    ASSERT_TRUE(Logged(p.pid, "[CKestrinInstaller::Init] Created window:"));
    CloseAndExpectZero(p, kEngineClassNonAdmin);
    std::vector<std::string> lines = LinesOf(p.pid);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_NE(lines[0].find("[Main] start, current time: ["), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("[Main] Command line parameter:/silent --cid=7 --pwd=<redacted>"), std::string::npos)
        << lines[1];
    EXPECT_NE(lines.back().find("[Main] stop, current time: ["), std::string::npos);
  }
  std::string log = Log();
  std::istringstream in(log);
  int starts = 0;
  for (std::string l; std::getline(in, l);) {
    EXPECT_TRUE(std::regex_match(l, kLine)) << l;
    if (l.find("[Main] start, current time: [") != std::string::npos) ++starts;
  }
  EXPECT_EQ(starts, 2);
  for (const char* secret : {"Sekr3t", "T0ken", "Cr3d", "WinPw"}) EXPECT_EQ(log.find(secret), std::string::npos);
  EXPECT_EQ(Outside(), before);
}

TEST_F(InstallerStartup, SecondInstanceIsRefusedAndPokesTheEngineWindow) {
  // The machine refuses elevation: the first instance's install would otherwise start an
  // elevated copy, whose window has the engine's class too, and the poke could go to either.
  ASSERT_TRUE(tqn::sandbox::machine_builder().uac_accept(false).build(root_));
  tqn::test::win_peer engine(WINPEER_PROGRAM, {"--class", plat::text::wide_to_utf8(kEngineClassAdmin)});
  ASSERT_EQ(engine.windows().size(), 1u);
  auto first = Start({});
  ASSERT_TRUE(Logged(first.pid, "Created window:"));
  auto second = Start({"/silent"});
  ASSERT_TRUE(second->wait_exit());
  EXPECT_EQ(ExitCode(second->exit_status()), 0);
  EXPECT_TRUE(Logged(second.pid, "[Main] stop for not first instance, current time: ["));
  EXPECT_NE(engine.next("msg " + std::to_string(engine.window()) + " 2024 0 0"), "");
  // The first instance's engine starts its install at its first tick, which can come after the
  // second instance has already ended; a close before then would find the run not yet started.
  // With elevation refused the install ends on the error page, where the close ends the run.
  ASSERT_TRUE(Logged(first.pid, "[CInstallerManager::ProcessInstallCommand] Error, install state is:1005"));
  CloseAndExpectZero(first, kEngineClassNonAdmin);
}

TEST_F(InstallerStartup, ElevatedAndSpecialInstancesRunBeside) {
  auto first = Start({});
  ASSERT_TRUE(Logged(first.pid, "Created window:"));
  auto admin = Start({"/install_as_admin"});
  // Without a package its install ends on the error page, where a close ends the run.
  ASSERT_TRUE(Logged(admin.pid, "[CInstallerManager::ProcessInstallCommand] Error, install state is:1005"));
  CloseAndExpectZero(admin, kEngineClassAdmin);
  // Its window told the waiting instance (a parent is found by its window class alone) that the
  // elevated copy was cancelled: that instance ends with the child's value.
  ASSERT_TRUE(first->wait_exit());
  EXPECT_EQ(ExitCode(first->exit_status()), 2);

  // The auxiliary commands never touch the mutex and never place or show their window: each
  // carries out its command at the engine's first tick and ends by itself with 0.
  std::string objects = plat::sync::object_directory();
  auto objects_before = Listing(objects);
  for (const char* sw : {"/addfwexception", "/installservice"}) {
    auto aux = Start({sw});
    ASSERT_TRUE(aux->wait_exit());
    EXPECT_EQ(ExitCode(aux->exit_status()), 0);
    std::string lines;
    for (const std::string& l : LinesOf(aux.pid)) lines += l + "\n";
    EXPECT_NE(lines.find("[CKestrinInstaller::Init] No UI for special command:"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("Created window:"), std::string::npos) << lines;
    EXPECT_NE(lines.find(std::string(sw) == "/addfwexception" ? "[CInstallerManager::ProcessAddFirewallException]"
                                                               : "[CInstallerManager::ProcessInstallOrvaService]"),
              std::string::npos)
        << lines;
    EXPECT_EQ(Listing(objects), objects_before);
  }
}

TEST_F(InstallerStartup, AKilledFirstInstanceLeavesTheMutexFree) {
  auto first = Start({});
  ASSERT_TRUE(Logged(first.pid, "Created window:"));
  ASSERT_TRUE(first->signal(SIGKILL));
  ASSERT_TRUE(first->wait_exit());
  auto next = Start({});
  ASSERT_TRUE(Logged(next.pid, "Created window:"));
  // It owns the mutex now: a further instance is refused.
  auto third = Start({});
  ASSERT_TRUE(third->wait_exit());
  EXPECT_TRUE(Logged(third.pid, "stop for not first instance"));
  CloseAndExpectZero(next, kEngineClassNonAdmin);
}

TEST_F(InstallerStartup, AnOpenHandleElsewhereRefusesANewInstance) {
  auto held = plat::sync::named_mutex::create(plat::text::wide_to_utf8(installer::kInstallerMutexName), false);
  ASSERT_NE(held, nullptr);
  auto p = Start({});
  ASSERT_TRUE(p->wait_exit());
  EXPECT_EQ(ExitCode(p->exit_status()), 0);
  EXPECT_TRUE(Logged(p.pid, "[Main] stop for not first instance"));
  EXPECT_FALSE(held->owned_by_caller());
}

TEST_F(InstallerStartup, CleanupRunLogsToAFreshTempFileAndHoldsTheEvent) {
  std::string temp = root_ + "/C/Users/alice/AppData/Local/Temp";
  auto p = Start({"/cleanupinstallfolder", "/uninstall"});
  std::string found;
  ASSERT_TRUE(tqn::test::wait_until([&] {
    for (auto& [path, content] : Listing(temp)) {
      if (plat::paths::file_name(path).rfind("cle", 0) == 0 && content.find("Created window:") != std::string::npos) {
        found = path;
        return true;
      }
    }
    return false;
  }));
  EXPECT_EQ(found.substr(found.size() - 4), ".tmp");
  EXPECT_NE(plat::sync::named_event::open(plat::text::wide_to_utf8(installer::kCleanupEventName)), nullptr);
  CloseAndExpectZero(p, kEngineClassNonAdmin);
  EXPECT_FALSE(plat::paths::file_exists(LogFile()));
  EXPECT_EQ(plat::sync::named_event::open(plat::text::wide_to_utf8(installer::kCleanupEventName)), nullptr);
}

TEST_F(InstallerStartup, TheInstallerImageRunsTheInstallerElevated) {
  // The machine's installer image is a PE stand-in for the installer program.
  tqn::test::env_pin programs{plat::winsys::kProgramsEnv, plat::paths::dir_name(INSTALLER_PROGRAM).c_str()};
  root_pin_.set(root_.c_str());
  plat::winsys::launched_process child;
  ASSERT_TRUE(plat::winsys::shell_execute(L"runas", plat::winsys::module_file_name(), L"/install_as_admin", &child));
  ASSERT_NE(child.handle, nullptr);
  std::string log = root_ + "/C/Users/admin/AppData/Roaming/Larkel/installer.txt";
  // Without a package its install ends on the error page, where a close ends the run.
  ASSERT_TRUE(tqn::test::wait_until([&] {
    return tqn::test::read_file(log).find("[CInstallerManager::ProcessInstallCommand] Error, install state is:1005") !=
           std::string::npos;
  }));
  plat::win::hwnd w = 0;
  ASSERT_TRUE(tqn::test::wait_until([&] { return (w = WindowOf(static_cast<pid_t>(child.pid), kEngineClassAdmin)) != 0; }));
  ASSERT_TRUE(plat::win::post_message(w, plat::win::WM_CLOSE, 0, 0));
  ASSERT_EQ(child.handle->wait(plat::sync::kInfinite), plat::sync::wait_object_0);
  int code = -1;
  ASSERT_TRUE(child.handle->exit_code(&code));
  EXPECT_EQ(code, 0);
  std::string launches = tqn::test::read_file(root_ + "/launch.log");
  EXPECT_NE(launches.find("ShellExecuteExW runas\tC:\\Users\\Public\\Downloads\\Installer.exe\t"), std::string::npos)
      << launches;
  EXPECT_NE(launches.find(std::string("\t") + tqn::sandbox::kAdminSid + "\t1\t"), std::string::npos) << launches;
}

}  // namespace
}  // namespace startup_test_cases
