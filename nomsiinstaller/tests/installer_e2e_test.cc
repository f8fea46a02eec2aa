// The installer as users and calling programs meet it: every instance a real installer process
// started through the sandbox machine (a standard console user, an administrator account, the
// shell owner), the room client a sandbox program that records its arguments and identity. The
// path of each run is read from its log, the registry through the export; the tests wait for
// results, never for durations, and every process started is ended with the test.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "Common/verify_signature_helper.h"
#include "nomsiinstaller/GDRP_UI/gdpr_confirm_window.h"
#include "nomsiinstaller/GDRP_UI/window_test_support.h"
#include "nomsiinstaller/kestrin_installer.h"
#include "nomsiinstaller/language.h"
#include "platform/paths/paths.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"
#include "platform/sync/sync.h"
#include "platform/text/text.h"
#include "platform/trust/trust_fixtures.h"
#include "platform/win/win.h"
#include "platform/winsys/winsys.h"
#include "tools/sandbox/machine.h"
#include "tools/testing/env.h"
#include "tools/testing/files.h"
#include "tools/testing/peer.h"
#include "tools/testing/reg_text.h"
#include "tools/testing/shell.h"
#include "tools/testing/wait.h"

namespace installer_e2e_test_cases {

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
    <file name="DwxShare.dll" op="add" src="$src$" dest="$bin$"/>
    <file op="addDir" dest="$shell$"/>
    <file name="qrshell.exe" op="add" src="$src$" dest="$shell$"/>
    <file op="addDir" dest="$uninstall$"/>
    <file name="Parlane.dll" op="add" src="$src$" dest="$uninstall$" destname="Uninstall.exe"/>
    <file op="addDir" dest="$data$"/>
  </fileop>
</install></package>)";

constexpr const char* kRoomSid = "S-1-5-21-1004336348-1177238915-682003330-1010";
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
    // The capture engine the package carries loads the capture-service stand-in.
    fs::create_symlink(FAKE_DWXSHARE, programs_dir_ + "/libdwxshare.so", ec);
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
  // The room PC: the powercfg stand-in and the account the room logs on with ("Pw-1secret").
  virtual tqn::sandbox::machine_builder Builder() {
    tqn::sandbox::machine_builder b;
    b.powercfg(SANDBOX_PROGRAM);
    tqn::sandbox::user_entry room;
    room.key = "room";
    room.sid = kRoomSid;
    room.password_hash =
        "$6$s4ndb0x$kNfbL5JdP1c5nFZBCmLuJS4LNwIxK0qYAY3IFDJVLOPFYtBQgBwM7pOPV25S7D9BtVeGwli0UicmXAQLhAKvS.";
    b.user(room);
    return b;
  }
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
    // The capture engine, signed by the publisher, as the product ships it.
    std::string why;
    const auto& fx = plat::trust::fixtures::make(
        plat::text::wide_to_utf8(verify_signature_helper::kAcceptedPublishers[0]), &why);
    EXPECT_FALSE(fx.dir.empty()) << why;
    trust_roots_.set(fx.root_pem.c_str());
    EXPECT_EQ(tqn::test::run_program({TQN_PYTHON, MAKE_MIN_PE, dir + "/engine.dll", "--payload", "sandbox-module:dwxshare"}),
              0);
    fs::remove(dir + "/DwxShare.dll");
    EXPECT_EQ(tqn::test::run_program({OSSLSIGNCODE_PROGRAM, "sign", "-certs", fx.dir + "/pub.pem", "-key",
                                      fx.dir + "/pub.key", "-in", dir + "/engine.dll", "-out", dir + "/DwxShare.dll"}),
              0);
    fs::remove(dir + "/engine.dll");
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
  // The machine's and a user's Run key (the room client's automatic start).
  static std::string RunKey(const std::string& sid) {
    const std::string run = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    return sid.empty() ? run : sid + "\\" + run;
  }
  void SetRidadev(const std::string& sid) {
    reg::system_scope system;
    reg::key_t k;
    bool created = false;
    ASSERT_EQ(reg::create_key(sid.empty() ? reg::hive::local_machine : reg::hive::users, RunKey(sid),
                              reg::key_all_access, &k, &created),
              0);
    ASSERT_EQ(reg::set_value(k, "RIDADEV", reg::reg_sz, "old\0", 4), 0);
    reg::close_key(&k);
  }
  bool HasRidadev(const std::string& sid) {
    reg::system_scope system;
    reg::key_t k;
    if (reg::open_key(sid.empty() ? reg::hive::local_machine : reg::hive::users, RunKey(sid), reg::key_read, &k) != 0) {
      return false;
    }
    std::string v;
    const bool has = reg::query_string(k, "RIDADEV", 1024, &v) == 0;
    reg::close_key(&k);
    return has;
  }
  // An IoT room PC: "ForceIoT" in the console user's hive and an "invalid.exe" kiosk shell for
  // him; the console user's silent install through the elevated copy; the child's log.
  std::string IotInstall() {
    {
      reg::system_scope system;
      reg::key_t k;
      bool created = false;
      EXPECT_EQ(reg::create_key(reg::hive::users, std::string(tqn::sandbox::kAliceSid) + "\\SOFTWARE\\OrvaRooms",
                                reg::key_all_access, &k, &created),
                0);
      const uint32_t one = 1;
      EXPECT_EQ(reg::set_value(k, "ForceIoT", reg::reg_dword, &one, sizeof one), 0);
      reg::close_key(&k);
    }
    ws::shell_launcher_state kiosk;
    kiosk.feature = kiosk.enabled = true;
    kiosk.shells.push_back({plat::text::utf8_to_wide(tqn::sandbox::kAliceSid), L"C:\\Kiosk\\invalid.exe", 3});
    EXPECT_TRUE(ws::write_shell_launcher(kiosk));
    // The automatic start an earlier install left for the user and the machine.
    SetRidadev("");
    SetRidadev(tqn::sandbox::kAliceSid);
    EXPECT_TRUE(HasRidadev("") && HasRidadev(tqn::sandbox::kAliceSid));
    Package();
    ws::launched_process parent = Start(L"/accept_gdpr /silent");
    EXPECT_EQ(ExitCode(parent), 1);
    auto elevated = Elevated();
    EXPECT_EQ(elevated.size(), 1u);
    if (elevated.empty()) return "";
    const uint32_t child = elevated[0].second;
    tqn::test::child_guard guard(static_cast<pid_t>(child));
    EXPECT_TRUE(tqn::test::wait_until([&] { return !Lines(LogOf("admin"), child).empty() &&
                                                  Lines(LogOf("admin"), child).back().find("[Main] stop,") != std::string::npos; }));
    std::string log;
    for (const std::string& l : Lines(LogOf("admin"), child)) log += l + "\n";
    EXPECT_EQ(Trace(LogOf("admin"), child), (std::vector<int>{0, 5, 30, 40, 50, 56, 57, 58, 2000})) << log;
    // The room shell replaced the kiosk shell; the automatic start is gone for both.
    ws::shell_launcher_state now;
    EXPECT_TRUE(ws::read_shell_launcher(&now));
    EXPECT_EQ(now.shells.size(), 1u);
    if (!now.shells.empty()) {
      EXPECT_EQ(now.shells[0].sid, plat::text::utf8_to_wide(tqn::sandbox::kAliceSid));
      EXPECT_EQ(now.shells[0].shell, L"C:\\Program Files (x86)\\Larkel\\shell\\qrshell.exe");
      EXPECT_EQ(now.shells[0].default_action, 3);
    }
    EXPECT_FALSE(HasRidadev("")) << log;
    EXPECT_FALSE(HasRidadev(tqn::sandbox::kAliceSid)) << log;
    return log;
  }

  std::string root_, programs_dir_;
  tqn::test::env_pin root_pin_{ws::kRootEnv, nullptr};
  tqn::test::env_pin reg_pin_{ws::kRegistryRootEnv, nullptr};
  tqn::test::env_pin sid_{ws::kSidEnv, nullptr};
  tqn::test::env_pin elevated_{ws::kElevatedEnv, nullptr};
  tqn::test::env_pin session_{ws::kSessionEnv, "1"};
  tqn::test::env_pin programs_{ws::kProgramsEnv, nullptr};
  tqn::test::env_pin trust_roots_{"PLAT_TRUST_ROOTS", nullptr};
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
  // The machine's registrations: the Uninstall entry (shown), the URL protocol, the automatic
  // start for all users and the browser features.
  std::string registrations;
  for (const char* k : {kUninstallKey, "Software\\Classes\\radazudovu",
                        "Software\\Microsoft\\Internet Explorer\\ProtocolExecute\\radazudovu",
                        "Software\\Microsoft\\Internet Explorer\\Low Rights\\ElevationPolicy",
                        "Software\\Microsoft\\Internet Explorer\\Main\\FeatureControl",
                        "Software\\Microsoft\\Windows\\CurrentVersion\\Run"}) {
    registrations += Export(reg::hive::local_machine, k);
  }
  EXPECT_EQ(tqn::test::reg_values_only(registrations),
            tqn::test::read_file(std::string(E2E_GOLDENS) + "/install_all_users.reg"));
  // Automatic log-on as the room account, its password in the log-on secret only; the two
  // options (high performance, display never off) applied, the values they replaced kept.
  {
    reg::system_scope system;
    reg::key_t k;
    ASSERT_EQ(reg::open_key(reg::hive::local_machine, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon",
                            reg::key_read | reg::key_wow64_64, &k),
              0);
    std::string v;
    EXPECT_EQ(reg::query_string(k, "AutoAdminLogon", 64, &v), 0);
    EXPECT_EQ(v, "1");
    EXPECT_EQ(reg::query_string(k, "DefaultUserName", 64, &v), 0);
    EXPECT_EQ(v, "room");
    EXPECT_NE(reg::query_string(k, "DefaultPassword", 64, &v), 0);
    reg::close_key(&k);
  }
  std::vector<uint8_t> secret;
  ASSERT_TRUE(ws::read_secret_for_testing(L"DefaultPassword", &secret));
  EXPECT_EQ(plat::text::utf16le_to_utf8(std::string(secret.begin(), secret.end())), "Pw-1secret");
  ws::guid_t* active = nullptr;
  ASSERT_EQ(ws::power_get_active_scheme(nullptr, &active), 0u);
  EXPECT_TRUE(*active == ws::high_performance_scheme());
  ws::local_free(active);
  // The high-performance scheme's display time-out on mains power: never.
  const std::string power = ws::power_store_text();
  const size_t scheme = power.find("[scheme.{8C5E7FDA-E8BF-4A96-9A85-A6E23A8C635C}]");
  ASSERT_NE(scheme, std::string::npos) << power;
  EXPECT_NE(power.substr(scheme, power.find("[scheme.", scheme + 1) - scheme)
                .find("\nac.{7516B95F-F776-4464-8C53-06167F40CC99}.{3C0BC021-C8A8-4E07-A973-6B14CBCB2B7E}=0\r\n"),
            std::string::npos)
      << power;
  const std::string options = tqn::test::read_file(ws::map_path(L"C:\\ProgramData\\Larkel\\installoption.ini"));
  for (const char* line : {"[OldValues]", "OSAutoLogon.Saved=true", "OSAutoLogon.AutoAdminLogon=",
                           "PowerPlan=381b4222-f694-41f0-9685-ff5bb260df2e",
                           "TurnOffDisplayAfterSeconds_PowerPlan=8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c",
                           "TurnOffDisplayAfterSeconds=900"}) {
    EXPECT_NE(options.find(line), std::string::npos) << line << "\n" << options;
  }
  // The capture service, through the package's signed engine.
  EXPECT_EQ(tqn::test::read_file(root_ + "/dwx.log"), "get_service\ninstall\n");
  EXPECT_NE(admin_log.find("[CInstallerManager::CheckDwxService] bin path:C:\\Program Files (x86)\\Larkel\\bin\\,install ret:0"),
            std::string::npos);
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
    tqn::sandbox::machine_builder b = InstallerE2E::Builder();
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

// An IoT room PC without an "orvaAdmin" profile: the registrations are the machine's, the room
// shell replaces the kiosk shell and the automatic start goes for the user and the machine.
TEST_F(InstallerE2E, IotInstallMakesTheRoomShellTheConsoleUsersShell) {
  const std::string log = IotInstall();
  EXPECT_NE(log.find("[RegAutoStart] forAllUser: 1"), std::string::npos) << log;
  EXPECT_NE(Export(reg::hive::local_machine, "Software\\Classes\\radazudovu").find("URL Protocol"), std::string::npos);
}

// With an "orvaAdmin" profile on the PC the URL protocol and the automatic start stay per user.
class OrvaAdminE2E : public InstallerE2E {
  tqn::sandbox::machine_builder Builder() override {
    tqn::sandbox::machine_builder b = InstallerE2E::Builder();
    tqn::sandbox::user_entry admin;
    admin.key = "orvaadmin";
    admin.name = "orvaAdmin";
    admin.sid = "S-1-5-21-1004336348-1177238915-682003330-1011";
    b.user(admin);
    return b;
  }
};

TEST_F(OrvaAdminE2E, IotInstallKeepsTheRegistrationsPerUser) {
  const std::string log = IotInstall();
  EXPECT_NE(log.find("[HasOrvaAdminUser] yes"), std::string::npos) << log;
  EXPECT_NE(log.find(std::string("[RegAutoStart] forAllUser: 0 user_sid: ") + tqn::sandbox::kAliceSid), std::string::npos)
      << log;
  EXPECT_EQ(log.find("[RegAutoStart] forAllUser: 1"), std::string::npos) << log;
  EXPECT_EQ(Export(reg::hive::local_machine, "Software\\Classes\\radazudovu").find("URL Protocol"), std::string::npos);
}

// The elevated copy killed while its install thread copies the files (state 57): the waiting
// parent, which never heard 2045, shows 13003. The thread is held in the copy by a FIFO in place
// of one file's part file, so the child stays in state 57 until it is killed. The FIFO lies in the
// shell folder: the program folder ("bin") is probed for writing before the install, which empties
// it.
TEST_F(InstallerE2E, ChildKilledWhileInstallingMakesTheParentShow13003) {
  Package();
  ASSERT_TRUE(ws::create_directory(L"C:\\Program Files (x86)\\Larkel"));
  ASSERT_TRUE(ws::create_directory(L"C:\\Program Files (x86)\\Larkel\\shell"));
  ASSERT_EQ(::mkfifo(ws::map_path(L"C:\\Program Files (x86)\\Larkel\\shell\\qrshell.exe.copy-part").c_str(), 0600), 0);
  ws::launched_process parent = Start(L"/accept_gdpr /silent /autologinwindows --window.username='room' "
                                      L"--window.password=Pw-1secret");
  uint32_t child = 0;
  // The whole way to the copy (elevation, private copy and digest, unpack, clean-up) is waited
  // for with the bound the other rows give a whole install (they wait for its end without one):
  // on a loaded machine it takes far longer than the shared default.
  constexpr int kWholeInstallBound = 300;
  ASSERT_TRUE(tqn::test::wait_until(
      [&] {
        auto elevated = Elevated();
        if (elevated.empty()) return false;
        child = elevated[0].second;
        const std::vector<int> trace = Trace(LogOf("admin"), child);
        return !trace.empty() && trace.back() == 57;
      },
      kWholeInstallBound));
  tqn::test::child_guard guard(static_cast<pid_t>(child));
  // The running copy's command line, as any local process reads it, holds no password.
  const std::string cmdline = tqn::test::read_file("/proc/" + std::to_string(child) + "/cmdline");
  EXPECT_NE(cmdline.find("/install_as_admin"), std::string::npos) << cmdline;
  EXPECT_NE(cmdline.find("--window.username='room'"), std::string::npos) << cmdline;
  EXPECT_EQ(cmdline.find("Pw-1secret"), std::string::npos) << cmdline;
  EXPECT_EQ(cmdline.find("password"), std::string::npos) << cmdline;
  ASSERT_EQ(::kill(static_cast<pid_t>(child), SIGKILL), 0);
  // The parent's error page (2001) comes a tick after the error line of 1005: wait for the page.
  ASSERT_TRUE(tqn::test::wait_until([&] {
    const std::vector<int> trace = Trace(LogOf("alice"), parent.pid);
    return !trace.empty() && trace.back() == 2001;
  }));
  const std::string log = LogOf("alice");
  EXPECT_NE(log.find("[CInstallerManager::ProcessInstallCommand] Error, install state is:1005"), std::string::npos)
      << log;
  EXPECT_NE(log.find("[CInstallerManager::PollElevatedChild] the elevated copy (pid " + std::to_string(child) +
                     ") ended without reporting"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("MSG: WM_INSTALLER_INSTALL_COMPLETE, ret = 13003"), std::string::npos) << log;
  EXPECT_EQ(log.find("WM_INSTALL_ROOM_CHILD_COMPLETE"), std::string::npos) << log;
  EXPECT_EQ(Trace(log, parent.pid), (std::vector<int>{0, 1, 1005, 2001})) << log;
  // The error page is up: a close ends the run, and no client was started.
  win::hwnd w = 0;
  ASSERT_TRUE(tqn::test::wait_until([&] { return (w = win::find_window(installer::kEngineClassNonAdmin, nullptr)) != 0; }));
  ASSERT_TRUE(tqn::test::wait_until([&] { return win::is_visible(w); }));
  win::post_message(w, win::WM_CLOSE, 0, 0);
  EXPECT_EQ(ExitCode(parent), 2);
  EXPECT_TRUE(ClientStarts().empty());
}

// Without "/accept_gdpr" the elevated copy asks for consent; Cancel, clicked in its window, makes
// it remove the install source, tell its parent 2045 with 2 and end with 2; the parent ends with 2.
TEST_F(InstallerE2E, ConsentCancelledInTheElevatedCopyEndsBothWith2) {
  Package();
  // Where the copy's Cancel button lies: the same window laid out in this process, on the same
  // machine, in the same language.
  DuiLib::RECT cancel{};
  {
    installer::RegisterResources(nullptr);
    installer::CDUIInitializer ui;
    ui.LoadLanguage(0);
    installer::CGDPRConfirmWindow probe;
    ASSERT_NE(probe.Create(0, installer::LoadResString(8001),
                           DuiLib::WS_POPUPWINDOW | DuiLib::WS_CLIPCHILDREN | DuiLib::WS_CLIPSIBLINGS | DuiLib::WS_DLGFRAME,
                           DuiLib::WS_EX_WINDOWEDGE, 0, 0, 0, 0),
              0u);
    probe.CenterWindow();
    probe.ShowWindow();
    installer::testing::Pump();
    cancel = probe.GetPaintManager()->FindControl(L"btn_cancel")->GetPos();
    win::destroy_window(probe.GetHWND());
    installer::testing::Pump();
  }
  ASSERT_GT(cancel.right, cancel.left);
  ws::launched_process parent = Start(L"/silent");
  win::hwnd consent = 0;
  ASSERT_TRUE(tqn::test::wait_until([&] {
    consent = win::find_window(L"gdpr_confirm_wnd_cls", nullptr);
    return consent != 0 && win::is_visible(consent);
  }));
  const intptr_t at = installer::testing::MousePos((cancel.left + cancel.right) / 2, (cancel.top + cancel.bottom) / 2);
  win::post_message(consent, win::WM_LBUTTONDOWN, 1, at);
  win::post_message(consent, win::WM_LBUTTONUP, 0, at);
  EXPECT_EQ(ExitCode(parent), 2);
  auto elevated = Elevated();
  ASSERT_EQ(elevated.size(), 1u);
  EXPECT_EQ(elevated[0].first.find("/accept_gdpr"), std::string::npos) << elevated[0].first;
  const uint32_t child = elevated[0].second;
  tqn::test::child_guard guard(static_cast<pid_t>(child));
  ASSERT_TRUE(tqn::test::wait_until([&] { return !Lines(LogOf("admin"), child).empty() &&
                                                  Lines(LogOf("admin"), child).back().find("[Main] stop,") != std::string::npos; }));
  const std::string admin_log = LogOf("admin"), alice_log = LogOf("alice");
  for (const char* line : {"Cancel to setup from GDPR confirm ui.",  // the click reached the button
                           "[CInstallerManager::Init cancel from GDPR ui] user cancel to confirm GDPR.",
                           "[CInstallerManager::cancel from GDPR ui] send msg DEF_UNINSTALL_QR_NONADMIN_CLASSNAME to:"}) {
    EXPECT_NE(admin_log.find(line), std::string::npos) << line << "\n" << admin_log;
  }
  EXPECT_NE(alice_log.find("MSG: WM_INSTALL_ROOM_CHILD_COMPLETE, success=2"), std::string::npos) << alice_log;
  EXPECT_EQ(Trace(admin_log, child), (std::vector<int>{0, 2000})) << admin_log;
  EXPECT_NE(alice_log.find("m_room_child_install_cancel, exit!"), std::string::npos) << alice_log;
  // Nothing was installed and no client started.
  EXPECT_FALSE(Exists(L"C:\\Program Files (x86)\\Larkel\\bin\\Larkel.exe"));
  EXPECT_TRUE(ClientStarts().empty());
}

}  // namespace
}  // namespace installer_e2e_test_cases
