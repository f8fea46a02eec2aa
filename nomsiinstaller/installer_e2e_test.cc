// The installer as users and calling programs meet it: every instance a real installer process
// started through the sandbox machine (a standard console user, an administrator account, the
// shell owner), the room client a sandbox program that records its arguments and identity. The
// path of each run is read from its log, the registry through the export; the tests wait for
// results, never for durations, and every process started is ended with the test.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "nomsiinstaller/kestrin_installer.h"
#include "platform/paths/paths.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"
#include "platform/sync/sync.h"
#include "platform/text/text.h"
#include "platform/win/win.h"
#include "platform/winsys/winsys.h"
#include "tools/sandbox/machine.h"
#include "tools/testing/env.h"
#include "tools/testing/files.h"
#include "tools/testing/peer.h"
#include "tools/testing/shell.h"
#include "tools/testing/wait.h"

namespace {

namespace fs = std::filesystem;
namespace ws = plat::winsys;
namespace win = plat::win;
namespace reg = plat::registry;

std::string Q(const std::string& s) { return "'" + s + "'"; }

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
    <file name="qrshell.exe" op="add" src="$src$" dest="$shell$"/>
    <file op="addDir" dest="$uninstall$"/>
    <file name="Parlane.dll" op="add" src="$src$" dest="$uninstall$" destname="Uninstall.exe"/>
    <file op="addDir" dest="$data$"/>
  </fileop>
</install></package>)";

constexpr const char* kUninstallKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Larkel";

class InstallerE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    static int n = 0;
    root_ = tqn::test::tmp_path("e2e" + std::to_string(++n));
    ASSERT_TRUE(Builder().build(root_));
    ASSERT_TRUE(ws::set_root(root_));
    // The programs the machine's images stand for: the installer and the recording program.
    programs_dir_ = root_ + "-programs";
    fs::create_directories(programs_dir_);
    std::error_code ec;
    fs::create_symlink(INSTALLER_PROGRAM, programs_dir_ + "/installer", ec);
    fs::create_symlink(SANDBOX_PROGRAM, programs_dir_ + "/sandbox_program", ec);
    programs_.set(programs_dir_.c_str());
    AsConsoleUser();
  }
  void TearDown() override {
    // Every process the sandbox started (the last field of each launch line) ends with the test.
    std::istringstream in(tqn::test::read_file(root_ + "/launch.log"));
    for (std::string l; std::getline(in, l);) {
      const size_t tab = l.rfind('\t');
      const pid_t pid = tab == std::string::npos ? 0 : std::atoi(l.c_str() + tab + 1);
      if (pid > 0) tqn::test::child_guard(pid).stop();
    }
  }
  virtual tqn::sandbox::machine_builder Builder() { return {}; }
  void AsConsoleUser() {
    sid_.set(tqn::sandbox::kAliceSid);
    elevated_.set("0");
  }
  void AsAdministrator() {
    sid_.set(tqn::sandbox::kAdminSid);
    elevated_.set("1");
  }
  // The package beside the installer's image, made from the product's file set; the room
  // client a PE stand-in of the recording program.
  std::string Package() {
    const std::string dir = root_ + "-pkg";
    fs::create_directories(dir);
    EXPECT_TRUE(tqn::test::write_file(dir + "/Install.xml", kManifest));
    EXPECT_EQ(tqn::test::run_program({TQN_PYTHON, MAKE_MIN_PE, dir + "/Larkel.exe", "--payload",
                                      "sandbox-program:sandbox_program"}),
              0);
    for (const char* f : {"Parlane.dll", "qVideoApp.dll", "Jvtlib.dll", "qrskylent.exe", "qaapi.exe", "qrshell.exe"}) {
      EXPECT_TRUE(tqn::test::write_file(dir + "/" + f, std::string("file ") + f));
    }
    const std::string out = ws::map_path(L"C:\\Users\\Public\\Downloads\\RadUdad.cab");
    std::remove(out.c_str());
    EXPECT_EQ(tqn::test::sh("cd " + Q(dir) + " && 7zz a -t7z -bd " + Q(out) + " . >/dev/null"), 0);
    return out;
  }
  // An installer instance started through the sandbox as the pinned user.
  ws::launched_process Start(const std::wstring& parameters) {
    ws::launched_process p;
    EXPECT_TRUE(ws::create_process(ws::default_installer_image(), L"Installer.exe " + parameters, &p));
    return p;
  }
  int ExitCode(ws::launched_process& p) {
    EXPECT_EQ(p.handle->wait(plat::sync::kInfinite), plat::sync::wait_object_0);
    int code = -1;
    EXPECT_TRUE(p.handle->exit_code(&code));
    return code;
  }
  std::string LogOf(const char* user) {
    return tqn::test::read_file(root_ + "/C/Users/" + user + "/AppData/Roaming/Larkel/installer.txt");
  }
  // The lines of one process in a log.
  static std::vector<std::string> Lines(const std::string& log, uint32_t pid) {
    std::vector<std::string> out;
    std::istringstream in(log);
    const std::string prefix = "[" + std::to_string(pid) + ":";
    for (std::string l; std::getline(in, l);) {
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    }
    return out;
  }
  // The states one process went through, read from its log.
  static std::vector<int> Trace(const std::string& log, uint32_t pid) {
    std::vector<int> out;
    static const std::regex kChange(R"(\] state:(-?\d+) -> (-?\d+))");
    for (const std::string& l : Lines(log, pid)) {
      std::smatch m;
      if (!std::regex_search(l, m, kChange)) continue;
      if (out.empty()) out.push_back(std::stoi(m[1]));
      out.push_back(std::stoi(m[2]));
    }
    return out;
  }
  // The elevated copies the sandbox started ("runas" lines of launch.log): line and process id.
  std::vector<std::pair<std::string, uint32_t>> Elevated() {
    std::vector<std::pair<std::string, uint32_t>> out;
    std::istringstream in(tqn::test::read_file(root_ + "/launch.log"));
    for (std::string l; std::getline(in, l);) {
      if (l.find("runas") == std::string::npos) continue;
      out.emplace_back(l, static_cast<uint32_t>(std::atoi(l.c_str() + l.rfind('\t') + 1)));
    }
    return out;
  }
  // The recording program's identity lines (room client starts): pid, raw line, args, SID,
  // elevated, session.
  std::vector<std::vector<std::string>> ClientStarts() {
    std::vector<std::vector<std::string>> out;
    std::istringstream in(tqn::test::read_file(root_ + "/programs.log"));
    for (std::string l; std::getline(in, l);) {
      std::vector<std::string> f;
      std::istringstream fields(l);
      for (std::string x; std::getline(fields, x, '\t');) f.push_back(x);
      if (f.size() >= 6 && std::isdigit(static_cast<unsigned char>(f[0][0]))) out.push_back(f);
    }
    return out;
  }
  std::string Export(reg::hive h, const char* path) {
    std::string out;
    reg::export_reg(h, path, reg::key_read, &out);
    return out;
  }
  bool Exists(const std::wstring& p) { return ws::get_file_attributes(p) != ws::INVALID_FILE_ATTRIBUTES; }

  std::string root_, programs_dir_;
  tqn::test::env_pin root_pin_{ws::kRootEnv, nullptr};
  tqn::test::env_pin reg_pin_{ws::kRegistryRootEnv, nullptr};
  tqn::test::env_pin sid_{ws::kSidEnv, nullptr};
  tqn::test::env_pin elevated_{ws::kElevatedEnv, nullptr};
  tqn::test::env_pin session_{ws::kSessionEnv, "1"};
  tqn::test::env_pin programs_{ws::kProgramsEnv, nullptr};
};

// The console user's silent install: the parent hands the work to its elevated copy with the
// options on the command line and the secrets on the inherited pipe, and waits; the copy walks
// the whole install, tells its parent, which starts the client as the console user and ends.
TEST_F(InstallerE2E, ConsoleUserInstallThroughTheElevatedCopy) {
  const std::string package = Package();
  const std::string digest = tqn::test::sh_out("sha256sum " + Q(package)).substr(0, 64);
  ws::launched_process parent = Start(
      L"/accept_gdpr /silent --window.option.flag=288 /autologinwindows --window.username='room' "
      L"--window.password=Pw-1secret --lang=2052");
  EXPECT_EQ(ExitCode(parent), 1);

  auto elevated = Elevated();
  ASSERT_EQ(elevated.size(), 1u);
  const std::string& line = elevated[0].first;
  EXPECT_TRUE(std::regex_search(line, std::regex(
      "Installer.exe /install_as_admin --secrets_fd=\\d+ /accept_gdpr /silent --window.option.flag=288 /autologinwindows "
      "--window.username='room' --lang=2052\t")))
      << line;
  EXPECT_NE(line.find(std::string("\t") + tqn::sandbox::kAdminSid + "\t1\t"), std::string::npos) << line;
  const uint32_t child = elevated[0].second;
  tqn::test::child_guard guard(static_cast<pid_t>(child));
  ASSERT_TRUE(tqn::test::wait_until([&] { return !Lines(LogOf("admin"), child).empty() &&
                                                  Lines(LogOf("admin"), child).back().find("[Main] stop,") != std::string::npos; }));
  const std::string admin_log = LogOf("admin"), alice_log = LogOf("alice");
  EXPECT_EQ(Trace(admin_log, child), (std::vector<int>{0, 5, 30, 40, 50, 56, 57, 58, 2000})) << admin_log;
  EXPECT_NE(admin_log.find("package digest:" + digest), std::string::npos) << digest;
  // The password is in no command line, log or launch record.
  for (const std::string& text : {admin_log, alice_log, tqn::test::read_file(root_ + "/launch.log")}) {
    EXPECT_EQ(text.find("Pw-1secret"), std::string::npos);
  }
  // Files in the machine-wide folders; the private copy's folder is gone.
  EXPECT_TRUE(Exists(L"C:\\Program Files (x86)\\Larkel\\bin\\Larkel.exe"));
  EXPECT_TRUE(Exists(L"C:\\Program Files (x86)\\Larkel\\shell\\qrshell.exe"));
  EXPECT_TRUE(Exists(L"C:\\Program Files (x86)\\Larkel\\uninstall\\Uninstall.exe"));
  std::smatch copied;
  ASSERT_TRUE(std::regex_search(admin_log, copied, std::regex(R"(package copied to:(C:\\Windows\\Temp\\[^\\]+)\\)")))
      << admin_log;
  EXPECT_FALSE(Exists(plat::text::utf8_to_wide(copied[1].str())));
  // The Uninstall entry for all users, the three firewall rules.
  EXPECT_NE(Export(reg::hive::local_machine, kUninstallKey).find("InstallLocation"), std::string::npos);
  EXPECT_EQ(ws::firewall_rules().size(), 3u);
  // The terms flag in the data folder's settings file.
  bool flagged = false;
  for (auto& e : fs::recursive_directory_iterator(root_)) {
    if (e.path().filename() == "Larkel.ini" &&
        tqn::test::read_file(e.path().string()).find("need_report_gdpr_accepted=true") != std::string::npos) {
      flagged = true;
    }
  }
  EXPECT_TRUE(flagged);
  // The parent heard 2045 with 1 and started the client as the console user, not elevated.
  EXPECT_NE(alice_log.find("MSG: WM_INSTALL_ROOM_CHILD_COMPLETE, success=1"), std::string::npos);
  ASSERT_TRUE(tqn::test::wait_until([&] { return !ClientStarts().empty(); }));
  auto starts = ClientStarts();
  EXPECT_EQ(starts[0][3], tqn::sandbox::kAliceSid);
  EXPECT_EQ(starts[0][4], "0");
}

// The user refuses the elevation: the waiting instance shows 13003.
class RefusingE2E : public InstallerE2E {
  tqn::sandbox::machine_builder Builder() override {
    tqn::sandbox::machine_builder b;
    b.uac_accept(false);
    return b;
  }
};

TEST_F(RefusingE2E, RefusedElevationShows13003) {
  Package();
  ws::launched_process parent = Start(L"/accept_gdpr /silent");
  ASSERT_TRUE(tqn::test::wait_until([&] {
    return LogOf("alice").find("[CInstallerManager::ProcessInstallCommand] Error, install state is:1005") !=
           std::string::npos;
  }));
  const std::string log = LogOf("alice");
  EXPECT_NE(log.find("MSG: WM_INSTALLER_INSTALL_COMPLETE, ret = 13003"), std::string::npos) << log;
  EXPECT_TRUE(Elevated().empty());
  // The error page is up: a close ends the run.
  win::hwnd w = 0;
  ASSERT_TRUE(tqn::test::wait_until([&] { return (w = win::find_window(installer::kEngineClassNonAdmin, nullptr)) != 0; }));
  ASSERT_TRUE(tqn::test::wait_until([&] { return win::is_visible(w); }));
  win::post_message(w, win::WM_CLOSE, 0, 0);
  EXPECT_EQ(ExitCode(parent), 2);
}

// The upgrade the room client starts with an action id, as an administrator and as a standard
// user: no elevated copy, the window shown despite "/silent", the old copy replaced, the client
// started with the action id only; no terms flag and no word to a parent.
TEST_F(InstallerE2E, UpgradeByActionIdAsAdministratorAndAsStandardUser) {
  Package();
  struct {
    bool admin;
    std::vector<int> trace;
  } rows[] = {{true, {0, 30, 40, 53, 56, 57, 58, 2000}},
              // The administrator's copy is found and removed first.
              {false, {0, 30, 53, 54, 56, 57, 58, 2000}}};
  for (const auto& r : rows) {
    if (r.admin) AsAdministrator(); else AsConsoleUser();
    const size_t clients_before = ClientStarts().size();
    ws::launched_process p = Start(L"--actionid=42 /silent");
    EXPECT_EQ(ExitCode(p), 0);
    const std::string log = LogOf(r.admin ? "admin" : "alice");
    EXPECT_EQ(Trace(log, p.pid), r.trace) << log;
    EXPECT_NE(log.find("[CInstallerManager::ProcessUpgradeCommand] Post Quit message due to install success."),
              std::string::npos);
    EXPECT_EQ(log.find("need_report_gdpr_accepted"), std::string::npos);
    EXPECT_TRUE(Elevated().empty());
    if (r.admin) {
      EXPECT_EQ(ws::firewall_rules().size(), 3u);
      EXPECT_NE(Export(reg::hive::local_machine, kUninstallKey).find("InstallLocation"), std::string::npos);
    } else {
      EXPECT_NE(Export(reg::hive::current_user, kUninstallKey).find("InstallLocation"), std::string::npos);
    }
    ASSERT_TRUE(tqn::test::wait_until([&] { return ClientStarts().size() > clients_before; }));
    // The client runs as the console user, not elevated.
    const std::vector<std::string> client = ClientStarts().back();
    EXPECT_EQ(client[3], tqn::sandbox::kAliceSid);
    EXPECT_EQ(client[4], "0");
    // Whichever way started it (a standard user's through the plug-in helper, an
    // administrator's in the console user's session), with the action id only.
    EXPECT_EQ(client[2].substr(client[2].rfind('|') + 1), "--actionid=42") << client[1];
    EXPECT_EQ(client[2].find("--url="), std::string::npos) << client[1];
  }
  bool flagged = false;
  for (auto& e : fs::recursive_directory_iterator(root_)) flagged = flagged || e.path().filename() == "Larkel.ini";
  EXPECT_FALSE(flagged);
}

}  // namespace
