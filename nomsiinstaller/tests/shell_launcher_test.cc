// The Shell Launcher and the room shell on IoT devices: what is put for a custom shell, when a
// shell is replaced or kept, which PCs count as IoT devices, and the COM error line.
#include "nomsiinstaller/shell_launcher.h"

#include <gtest/gtest.h>

#include <string>

#include "nomsiinstaller/installer_log.h"
#include "nomsiinstaller/installer_manager.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "platform/winsys/winsys.h"
#include "tools/sandbox/machine.h"
#include "tools/testing/env.h"
#include "tools/testing/files.h"

namespace shell_launcher_test_cases {

namespace {

namespace ws = plat::winsys;
namespace reg = plat::registry;
using installer::CInstallerManager;

std::wstring AliceSid() { return plat::text::utf8_to_wide(tqn::sandbox::kAliceSid); }

class ShellLauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static int n = 0;
    root_ = tqn::test::tmp_path("shelllauncher" + std::to_string(++n));
    ASSERT_TRUE(tqn::sandbox::machine_builder().build(root_));
    ASSERT_TRUE(ws::set_root(root_));
    sid_.set(tqn::sandbox::kAdminSid);
    elevated_.set("1");
    session_.set("1");
    ASSERT_TRUE(installer::OpenInstallerLog(false));
  }
  void TearDown() override {
    for (const char* c : {"GetObject", "ExecMethod.RemoveCustomShell"}) ws::inject_failure_for_testing(c, 0);
    ws::set_wmi_error_info_for_testing(nullptr);
    installer::CloseInstallerLog();
  }
  void State(bool feature, bool enabled, const std::wstring& shell = L"", int32_t action = 0) {
    ws::shell_launcher_state s;
    s.feature = feature;
    s.enabled = enabled;
    if (!shell.empty()) s.shells.push_back({AliceSid(), shell, action});
    ASSERT_TRUE(ws::write_shell_launcher(s));
  }
  ws::shell_launcher_state Now() {
    ws::shell_launcher_state s;
    ws::read_shell_launcher(&s);
    return s;
  }
  std::string WmiLog() { return tqn::test::read_file(root_ + "/wmi.log"); }
  std::string Log() { return tqn::test::read_file(installer::InstallerLogPath()); }
  bool Logged(const std::string& s) { return Log().find(s) != std::string::npos; }
  size_t Count(const std::string& s) {
    std::string log = Log();
    size_t n = 0;
    for (size_t at = log.find(s); at != std::string::npos; at = log.find(s, at + 1)) ++n;
    return n;
  }

  std::string root_;
  tqn::test::env_pin root_pin_{ws::kRootEnv, nullptr};
  tqn::test::env_pin reg_pin_{ws::kRegistryRootEnv, nullptr};
  tqn::test::env_pin sid_{ws::kSidEnv, nullptr};
  tqn::test::env_pin elevated_{ws::kElevatedEnv, nullptr};
  tqn::test::env_pin session_{ws::kSessionEnv, nullptr};
};

TEST_F(ShellLauncherTest, SetCustomShellPutsTheTablesValues) {
  State(true, true);
  const std::wstring shell = L"C:\\Program Files (x86)\\Orva Rooms\\shell\\qrshell.exe";
  ASSERT_TRUE(CInstallerManager::SetCustomShell(shell));
  std::string log = WmiLog();
  const std::string sid = tqn::sandbox::kAliceSid;
  for (const std::string& line :
       {"Put\tSetCustomShell\tSid\tvt=8\ttype=0\t" + sid, "Put\tSetCustomShell\tShell\tvt=8\ttype=0\t" +
                                                              plat::text::wide_to_utf8(shell),
        std::string("Put\tSetCustomShell\tCustomReturnCodes\tvt=8195\ttype=8195\t{0}"),
        std::string("Put\tSetCustomShell\tCustomReturnCodesAction\tvt=8195\ttype=8195\t{3}"),
        std::string("Put\tSetCustomShell\tDefaultAction\tvt=3\ttype=3\t3")}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
  ASSERT_EQ(Now().shells.size(), 1u);
  EXPECT_EQ(Now().shells[0].shell, shell);
  EXPECT_EQ(Now().shells[0].default_action, 3);
  EXPECT_FALSE(CInstallerManager::SetCustomShell(L""));
}

TEST_F(ShellLauncherTest, SameShellInOtherCaseIsKeptAndAFailedRemovalKeepsTheOld) {
  State(true, true, L"C:\\Shell\\QRSHELL.EXE", 3);
  ASSERT_TRUE(CInstallerManager::SetCustomShell(L"c:\\shell\\qrshell.exe"));
  EXPECT_EQ(WmiLog().find("RemoveCustomShell"), std::string::npos);
  EXPECT_EQ(WmiLog().find("ExecMethod\tWESL_UserSetting\tSetCustomShell"), std::string::npos);

  State(true, true, L"C:\\Shell\\invalid.exe", 3);
  ws::inject_failure_for_testing("ExecMethod.RemoveCustomShell", static_cast<uint32_t>(ws::E_FAIL));
  EXPECT_FALSE(CInstallerManager::SetCustomShell(L"C:\\Shell\\qrshell.exe"));
  EXPECT_TRUE(Logged("[CInstallerManager::SetCustomShell] Failed to RemoveCustomShell"));
  EXPECT_EQ(Now().shells.at(0).shell, L"C:\\Shell\\invalid.exe");
}

TEST_F(ShellLauncherTest, WhichPcsAreIoTDevices) {
  // ForceIoT in the user's hive without any Shell Launcher.
  EXPECT_FALSE(CInstallerManager::IsIoTDevice());
  {
    reg::system_scope system;
    reg::key_t k;
    bool created = false;
    ASSERT_EQ(reg::create_key(reg::hive::users, std::string(tqn::sandbox::kAliceSid) + "\\SOFTWARE\\OrvaRooms",
                              reg::key_all_access, &k, &created),
              0);
    uint32_t one = 1;
    ASSERT_EQ(reg::set_value(k, "ForceIoT", reg::reg_dword, &one, sizeof one), 0);
    reg::close_key(&k);
  }
  EXPECT_TRUE(CInstallerManager::IsIoTDevice());
}

TEST_F(ShellLauncherTest, ShellTests) {
  struct Case {
    std::wstring shell;
    bool iot, invalid, qrshell;
  } cases[] = {
      {L"C:\\Windows\\explorer.exe /invalid.exe", false, false, false},
      {L"powershell.exe -File qrshell.exe", false, false, false},
      {L"C:\\Kiosk\\invalid.exe", true, true, false},
      {L"C:\\Orva\\shell\\QRShell.exe", true, false, true},
  };
  for (const Case& c : cases) {
    State(true, true, c.shell, 3);
    EXPECT_EQ(CInstallerManager::IsIoTDevice(), c.iot);
    EXPECT_EQ(CInstallerManager::IsIoTDeviceWithInvalidExe(), c.invalid);
    EXPECT_EQ(CInstallerManager::IsIoTDeviceWithQRShell(), c.qrshell);
  }
  // A disabled feature makes no WMI call at all.
  State(false, true, L"C:\\Kiosk\\invalid.exe", 3);
  std::remove((root_ + "/wmi.log").c_str());
  std::wstring shell = L"left over";
  EXPECT_FALSE(CInstallerManager::GetCurrentUserCustomShell(shell));
  EXPECT_EQ(shell, L"");
  EXPECT_EQ(WmiLog(), "");
  // The switch itself off: IsEnabled is asked, GetCustomShell is not.
  State(true, false, L"C:\\Kiosk\\invalid.exe", 3);
  EXPECT_FALSE(CInstallerManager::GetCurrentUserCustomShell(shell));
  EXPECT_NE(WmiLog().find("IsEnabled"), std::string::npos);
  EXPECT_EQ(WmiLog().find("GetCustomShell"), std::string::npos);
}

TEST_F(ShellLauncherTest, InvalidShellIsReplacedByTheRoomShellOnce) {
  State(true, true, L"C:\\Kiosk\\invalid.exe", 3);
  installer::CInstallerManager manager(L"installer.exe");
  // The folders the install chose: the shell folder beside the program folder.
  manager.m_pInstaller->Folders(true).shell = L"C:\\Program Files (x86)\\Orva Rooms\\shell\\";
  ASSERT_TRUE(ws::create_directory(L"C:\\Program Files (x86)\\Orva Rooms"));
  ASSERT_TRUE(ws::create_directory(L"C:\\Program Files (x86)\\Orva Rooms\\shell"));
  const std::wstring folder = manager.m_pInstaller->GetShellPath(true);
  ASSERT_FALSE(folder.empty());
  std::wstring dir = folder;
  if (dir.back() == L'\\') dir.pop_back();
  // Without the room shell nothing changes.
  manager.SetQRShell();
  EXPECT_TRUE(Logged("[CInstallerManager::SetQRShell] shell does not exist, shell="));
  EXPECT_EQ(Now().shells.at(0).shell, L"C:\\Kiosk\\invalid.exe");

  EXPECT_EQ(Count("[UnRegAutoStart] Uninstall return:"), 0u);
  ASSERT_TRUE(tqn::test::write_file(ws::map_path(dir + L"\\qrshell.exe"), "shell"));
  manager.SetQRShell();
  // The automatic start goes for the user, then for the machine.
  EXPECT_EQ(Count(std::string("ForAll:0 User SID:") + tqn::sandbox::kAliceSid), 1u);
  EXPECT_EQ(Count("ForAll:1 User SID: error code:"), 1u);
  EXPECT_EQ(Now().shells.at(0).shell, dir + L"\\qrshell.exe");
  EXPECT_EQ(Now().shells.at(0).default_action, 3);
  // The next run finds the room shell and only removes the automatic start.
  std::remove((root_ + "/wmi.log").c_str());
  manager.SetQRShell();
  EXPECT_EQ(WmiLog().find("SetCustomShell"), std::string::npos);
  EXPECT_TRUE(Logged("[IsIoTDeviceWithQRShell] bIoT=1"));
  EXPECT_EQ(Count(std::string("ForAll:0 User SID:") + tqn::sandbox::kAliceSid), 2u);
  EXPECT_EQ(Count("ForAll:1 User SID: error code:"), 2u);
}

TEST_F(ShellLauncherTest, ComErrorLineAndSecurityOncePerProcess) {
  State(true, true);
  {
    installer::ShellLauncher first;
    installer::ShellLauncher second;
  }
  EXPECT_FALSE(Logged("ShellLauncher::ShellLauncher"));
  auto info = std::make_shared<ws::error_info>();
  info->source = L"WinMgmt";
  info->description = L"Invalid class";
  info->help_file = L"wmi.chm";
  info->help_context = 7;
  ws::set_wmi_error_info_for_testing(info);
  ws::inject_failure_for_testing("GetObject", static_cast<uint32_t>(ws::WBEM_E_NOT_FOUND));
  installer::ShellLauncher launcher;
  bool enabled = true;
  EXPECT_FALSE(launcher.IsEnabled(enabled));
  EXPECT_FALSE(enabled);
  EXPECT_TRUE(Logged(" [ShellLauncher::IsEnabled] WMI COM error, source=WinMgmt, desc=Invalid class, helpFile=wmi.chm, "
                     "helpContext=7"));
  ws::inject_failure_for_testing("GetObject", 0);
  std::wstring shell;
  int32_t action = 0;
  EXPECT_TRUE(launcher.GetDefaultShell(shell, action));
  EXPECT_EQ(shell, L"explorer.exe");
  EXPECT_TRUE(launcher.SetEnabled(false));
  EXPECT_FALSE(Now().enabled);
}

}  // namespace
}  // namespace shell_launcher_test_cases
