// The product installer on a sandbox machine: the preparation of a package (folders, 7z then
// CAB, the manifest), an install end to end, and the removal of installed copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "nomsiinstaller/Configuration/install_option.h"
#include "nomsiinstaller/Configuration/policy_registry.h"
#include "nomsiinstaller/Configuration/qr_config_helper.h"
#include "nomsiinstaller/error_record.h"
#include "nomsiinstaller/installer_log.h"
#include "nomsiinstaller/orva_installer.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "platform/win/win.h"
#include "platform/winsys/winsys.h"
#include "tools/sandbox/machine.h"
#include "tools/testing/env.h"
#include "tools/testing/files.h"
#include "tools/testing/mountns.h"
#include "tools/testing/shell.h"

namespace orva_installer_test_cases {

namespace {

using namespace installer;
namespace ws = plat::winsys;
namespace pw = plat::win;
namespace reg = plat::registry;

std::wstring W(const std::string& s) { return plat::text::utf8_to_wide(s); }
std::string Q(const std::string& s) { return "'" + s + "'"; }

intptr_t Proc(pw::hwnd w, uint32_t m, uintptr_t wp, intptr_t lp) { return pw::def_window_proc(w, m, wp, lp); }

class OrvaInstallerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static int n = 0;
    root_ = tqn::test::tmp_path("orvainst" + std::to_string(++n));
    // The error records are process-wide; earlier tests of the program leave theirs.
    installer::ResetErrorRecordsForTesting();
    ASSERT_TRUE(tqn::sandbox::machine_builder().build(root_));
    ASSERT_TRUE(ws::set_root(root_));
    pw::wnd_class c;
    c.proc = Proc;
    c.class_name = L"orva installer test";
    pw::register_class(c);
    window_ = pw::create_window_ex(0, c.class_name, L"", 0, 0, 0, 0, 0, pw::HWND_MESSAGE, nullptr, nullptr);
    ASSERT_NE(window_, 0u);
  }
  void TearDown() override { pw::destroy_window(window_); }
  void AsAdmin() {
    sid_pin_.set(tqn::sandbox::kAdminSid);
    elevated_pin_.set("1");
  }
  bool Exists(const std::string& p) { return ws::get_file_attributes(W(p)) != ws::INVALID_FILE_ATTRIBUTES; }
  void Put(const std::string& p, const std::string& data = "x") {
    ASSERT_TRUE(tqn::test::write_file(ws::map_path(W(p)), data)) << p;
  }
  void Copy(const std::string& folder) {
    for (const char* b : {"Larkel.exe", "Parlane.dll", "qVideoApp.dll", "Jvtlib.dll"}) Put(folder + "\\" + b);
  }
  // Posted messages of the test window, up to `last` (read without waiting when last is 0).
  std::vector<pw::msg> Messages(uint32_t last) {
    std::vector<pw::msg> out;
    pw::msg m;
    if (last == 0) {
      while (pw::peek_message(&m, 0, 0, 0, 1)) out.push_back(m);
      return out;
    }
    while (pw::get_message(&m, 0, 0, 0) > 0) {
      out.push_back(m);
      if (m.message == last) break;
    }
    return out;
  }
  // Every entry below a folder of the machine, sorted, relative to it; folders end in "/".
  static std::vector<std::string> Listing(const std::string& windows_folder) {
    std::vector<std::string> out;
    const std::filesystem::path top = ws::map_path(W(windows_folder));
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(top, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      std::string rel = std::filesystem::relative(it->path(), top).string();
      if (it->is_directory()) rel += "/";
      out.push_back(rel);
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  // A package folder on the host: Install.xml and the files, archived by `tool` into C:\pkg.
  std::string Package(const std::string& manifest, const std::string& kind) {
    const std::string dir = root_ + "/pkgsrc";
    EXPECT_TRUE(tqn::test::write_file(dir + "/Install.xml", manifest));
    EXPECT_TRUE(tqn::test::write_file(dir + "/Larkel.exe", "exe"));
    EXPECT_TRUE(tqn::test::write_file(dir + "/Parlane.dll", "dll"));
    EXPECT_TRUE(tqn::test::write_file(dir + "/shell.exe", "shell"));
    EXPECT_TRUE(ws::create_directory(L"C:\\pkg") || ws::last_error() == ws::ERROR_ALREADY_EXISTS);
    const std::string out = ws::map_path(W("C:\\pkg\\RadUdad." + kind));
    const std::string cmd = kind == "7z" ? "cd " + Q(dir) + " && 7zz a -bd " + Q(out) + " . >/dev/null"
                                         : "cd " + Q(dir) + " && gcab -c " + Q(out) + " * >/dev/null";
    EXPECT_EQ(tqn::test::sh(cmd), 0);
    return "C:\\pkg\\RadUdad." + kind;
  }

  std::string root_;
  pw::hwnd window_ = 0;
  tqn::test::env_pin root_pin_{ws::kRootEnv, nullptr};
  tqn::test::env_pin reg_pin_{ws::kRegistryRootEnv, nullptr};
  tqn::test::env_pin sid_pin_{ws::kSidEnv, nullptr};
  tqn::test::env_pin elevated_pin_{ws::kElevatedEnv, nullptr};
};

const char kManifest[] = R"(<package><install>
  <fileop>
    <file op="addDir" dest="$bin$"/>
    <file name="Larkel.exe" op="add" src="$src$" dest="$bin$"/>
    <file name="Parlane.dll" op="add" src="$src$" dest="$bin$"/>
    <file op="addDir" dest="$shell$"/>
    <file name="shell.exe" op="add" src="$src$" dest="$shell$"/>
    <file op="addDir" dest="$uninstall$"/>
    <file name="Larkel.exe" op="add" src="$src$" dest="$uninstall$" destname="Uninstall.exe"/>
    <file op="addDir" dest="$data$"/>
    <file name="Parlane.dll" op="add" src="$src$" dest="$data$" destname="data.bin"/>
  </fileop>
  <regop>
    <reg op="adddir" root="hklm" path="Software\Orva" orvaDir="Larkel"/>
    <reg op="addkey" root="hklm" path="Software\Orva" orvaDir="Larkel" key="Path" value="x" type="string"/>
  </regop>
  <shortcutop>
    <shortcut op="add" target="$bin$\Larkel.exe" linkFile="$desktop$\Larkel.lnk" description="Rooms" currDir="$bin$"/>
    <shortcut op="addDir" target="$startMenu$\Larkel"/>
    <shortcut op="add" target="$bin$\Larkel.exe" linkFile="$startMenu$\Larkel\Larkel.lnk" description="Rooms"
              currDir="$bin$"/>
  </shortcutop>
</install></package>)";

// All users (elevated administrator): the Program Files folders; then the install end to end.
TEST_F(OrvaInstallerTest, PrepareForAllUsersAndInstall) {
  AsAdmin();
  const std::string pkg = Package(kManifest, "7z");
  COrvaInstaller inst;
  inst.SetNotifyWindow(window_);
  std::wstring bin;
  ASSERT_TRUE(inst.PrepareInstallResources(W(pkg), &bin, true));
  EXPECT_EQ(bin, L"C:\\Program Files (x86)\\Larkel\\bin\\");
  EXPECT_EQ(inst.GetBinPath(false), L"");
  EXPECT_EQ(inst.GetShellPath(true), L"C:\\Program Files (x86)\\Larkel\\shell");
  int code = -1;
  ASSERT_TRUE(inst.StartInstall(code));
  std::vector<pw::msg> got = Messages(kMsgInstallComplete);
  inst.StopAndWaitInstall();
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back().wparam, 0u);
  EXPECT_EQ(got.size(), 15u);  // 14 steps and the result
  // The product's folders hold exactly what the manifest put there.
  EXPECT_EQ(Listing("C:\\Program Files (x86)\\Larkel"),
            (std::vector<std::string>{"bin/", "bin/Larkel.exe", "bin/Parlane.dll", "shell/", "shell/shell.exe",
                                      "uninstall/", "uninstall/Uninstall.exe"}));
  EXPECT_EQ(Listing(plat::text::wide_to_utf8(inst.DataPath())), (std::vector<std::string>{"data.bin"}));
  EXPECT_EQ(tqn::test::read_file(ws::map_path(inst.DataPath() + L"\\data.bin")), "dll");
  EXPECT_EQ(tqn::test::read_file(ws::map_path(L"C:\\Program Files (x86)\\Larkel\\uninstall\\Uninstall.exe")), "exe");
  std::string exported;
  ASSERT_EQ(reg::export_reg(reg::hive::local_machine, "Software\\Orva", reg::key_read, &exported), 0);
  EXPECT_NE(exported.find("\"Path\"=\"x\""), std::string::npos) << exported;
  std::wstring desktop, programs;
  ASSERT_TRUE(ws::sh_get_special_folder_path(&desktop, ws::CSIDL_COMMON_DESKTOPDIRECTORY, false));
  ASSERT_TRUE(ws::sh_get_special_folder_path(&programs, ws::CSIDL_COMMON_PROGRAMS, false));
  const std::string link = ws::map_path(desktop + L"\\Larkel.lnk");
  EXPECT_NE(tqn::test::sh_out("lnkinfo " + Q(link) + " 2>&1").find("Rooms"), std::string::npos);
  EXPECT_TRUE(Exists(plat::text::wide_to_utf8(programs) + "\\Larkel\\Larkel.lnk"));
  inst.CleanInstallSource();
}

// The current user: the user's writable slot; a CAB package after the 7z attempt.
TEST_F(OrvaInstallerTest, PrepareForTheUserFromACabPackage) {
  sid_pin_.set(tqn::sandbox::kAliceSid);
  const std::string pkg = Package(kManifest, "cab");
  ASSERT_TRUE(OpenInstallerLog(false));
  COrvaInstaller inst;
  std::wstring bin;
  ASSERT_TRUE(inst.PrepareInstallResources(W(pkg), &bin, false));
  EXPECT_EQ(bin, L"C:\\Users\\alice\\AppData\\Roaming\\Larkel\\bin\\");
  const std::string log = tqn::test::read_file(InstallerLogPath());
  const size_t failed7z = log.find("Failed to decompose 7z file");
  ASSERT_NE(failed7z, std::string::npos) << log;
  EXPECT_NE(log.find("caberr:0", failed7z), std::string::npos) << log;
  EXPECT_EQ(log.find("Failed to decompose cab file"), std::string::npos) << log;
  EXPECT_EQ(inst.Manifest().GetFileJobs().size(), 9u);
}

// A full disk while unpacking the 7z package ends the preparation; CAB is not tried.
TEST_F(OrvaInstallerTest, SevenZipOnAFullDiskEndsThePreparation) {
  sid_pin_.set(tqn::sandbox::kAliceSid);
  std::string big(512 * 1024, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 2654435761u >> 13);
  ASSERT_TRUE(tqn::test::write_file(root_ + "/pkgsrc/noise.bin", big));
  const std::string pkg = Package(kManifest, "7z");
  // The user's first writable slot lives on the small file system.
  const std::string slot = ws::map_path(L"C:\\Users\\alice\\AppData\\Roaming\\Larkel");
  std::filesystem::create_directories(slot);
  const int rc = tqn::test::run_on_small_tmpfs(slot, 64 * 1024, [&] {
    COrvaInstaller inst;
    std::wstring bin;
    if (inst.PrepareInstallResources(W(pkg), &bin, false)) return 1;
    for (const auto& r : ErrorRecordsSnapshot())
      if (r.code == 10082 || r.code == 10083) return 2;  // the CAB unpacking ran
    InstallErrorRecord last;
    return GetLastErrorRecord(&last) && last.code == 10016 ? 0 : 3;
  });
  EXPECT_EQ(rc, 0);
}

TEST_F(OrvaInstallerTest, BadManifestFailsToParse) {
  AsAdmin();
  const std::string pkg = Package("<package><install><fileop><file op=\"bad\"/></fileop></install></package>", "7z");
  COrvaInstaller inst;
  std::wstring bin;
  EXPECT_FALSE(inst.PrepareInstallResources(W(pkg), &bin, true));
  InstallErrorRecord r;
  ASSERT_TRUE(GetLastErrorRecord(&r));
  EXPECT_EQ(r.code, 10003);
  EXPECT_FALSE(inst.PrepareInstallResources(L"", &bin, true));
}

// The install source folder is emptied before the package is unpacked into it, unless it carries
// more attributes than "directory": a read-only one is unpacked over as it is.
TEST_F(OrvaInstallerTest, OnlyAPlainInstallSourceFolderIsEmptied) {
  AsAdmin();
  const std::string pkg = Package(kManifest, "7z");
  const std::vector<std::string> unpacked = {"Install.xml", "Larkel.exe", "Parlane.dll", "shell.exe"};
  struct row {
    uint32_t attributes;
    bool kept;
  } rows[] = {{ws::FILE_ATTRIBUTE_NORMAL, false}, {ws::FILE_ATTRIBUTE_READONLY, true}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.attributes);
    const std::wstring src = L"C:\\work\\install_src";
    ASSERT_TRUE(std::filesystem::create_directories(ws::map_path(src)));
    Put("C:\\work\\install_src\\stale.txt", "old");
    ASSERT_TRUE(ws::set_file_attributes(src, r.attributes));
    COrvaInstaller inst;
    inst.SetSourceAndData(src, L"C:\\work\\data");
    ASSERT_TRUE(inst.UnpackIntoInstallSource(W(pkg)));
    std::vector<std::string> want = unpacked;
    if (r.kept) want.push_back("stale.txt");
    EXPECT_EQ(Listing("C:\\work\\install_src"), want);
    EXPECT_EQ(inst.Manifest().GetFileJobs().size(), 9u);
    EXPECT_EQ(ws::get_file_attributes(src), ws::FILE_ATTRIBUTE_DIRECTORY | (r.kept ? ws::FILE_ATTRIBUTE_READONLY : 0));
    ASSERT_TRUE(ws::set_file_attributes(src, ws::FILE_ATTRIBUTE_NORMAL));
    std::filesystem::remove_all(ws::map_path(L"C:\\work"));
  }
}

TEST_F(OrvaInstallerTest, InstalledCopiesAndTheirRemoval) {
  AsAdmin();
  const std::string x86 = "C:\\Program Files (x86)\\Larkel\\bin";
  Copy(x86);
  Put("C:\\Program Files (x86)\\Larkel\\shell\\s.exe");
  Put("C:\\Program Files (x86)\\Larkel\\uninstall\\u.exe");
  {
    reg::system_scope system;
    reg::key_t k;
    ASSERT_EQ(reg::create_key(reg::hive::local_machine, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Larkel",
                              reg::key_all_access, &k, nullptr),
              0);
    std::string bytes = plat::text::wide_to_utf16le(W(x86));
    bytes.append(2, '\0');
    ASSERT_EQ(reg::set_value(k, "InstallLocation", reg::reg_sz, bytes.data(), bytes.size()), 0);
  }
  COrvaInstaller inst;
  inst.SetNotifyWindow(window_);
  InstallationList list;
  ASSERT_TRUE(inst.FindInstalledCopies(&list, true));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].path, list[1].path);

  int code = 0;
  EXPECT_TRUE(inst.UninstallProducts({}, code));
  EXPECT_EQ(code, 10002);
  EXPECT_TRUE(Messages(0).empty());

  // Keep data: the roaming folder and the option file stay.
  std::wstring ini = inst.GetIniPathText();
  ASSERT_FALSE(ini.empty());
  Put(plat::text::wide_to_utf8(ini), "[OPTION]\n");
  std::wstring app_data;
  ASSERT_TRUE(ws::sh_get_special_folder_path(&app_data, ws::CSIDL_APPDATA, false));
  const std::string roaming = plat::text::wide_to_utf8(app_data) + "\\Larkel";
  Put(roaming + "\\user.dat");
  // A room setting applied with its old value saved: the uninstall without keep data restores it.
  ASSERT_TRUE(CQRConfigHelper::GetInstance().EnableAutoLockScreen(300, true));
  const auto lock_value = [] {
    uint32_t v = 0;
    return ReadRegDWORD(reg::hive::local_machine, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System",
                        L"InactivityTimeoutSecs", &v)
               ? static_cast<int64_t>(v)
               : -1;
  };
  ASSERT_EQ(lock_value(), 300);
  inst.SetUninstallFlags(true, true);
  code = 0;
  EXPECT_TRUE(inst.UninstallProducts(list, code));
  EXPECT_FALSE(Exists(x86));
  EXPECT_FALSE(Exists("C:\\Program Files (x86)\\Larkel\\shell"));
  EXPECT_FALSE(Exists("C:\\Program Files (x86)\\Larkel\\uninstall"));
  std::vector<pw::msg> got = Messages(0);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].message, kMsgUninstallProgress);
  EXPECT_EQ(got[0].wparam, 100u);
  EXPECT_EQ(got[0].lparam, 100);
  EXPECT_TRUE(Exists(roaming + "\\user.dat"));
  EXPECT_TRUE(Exists(plat::text::wide_to_utf8(ini)));
  EXPECT_EQ(lock_value(), 300);

  // Without keep data both go, and the setting is back.
  Copy(x86);
  inst.SetUninstallFlags(true, false);
  EXPECT_TRUE(inst.UninstallProduct(list[0], code));
  EXPECT_FALSE(Exists(x86));
  EXPECT_FALSE(Exists(roaming));
  EXPECT_FALSE(Exists(plat::text::wide_to_utf8(ini)));
  EXPECT_EQ(lock_value(), -1);
}

// A file held by a program: the folder is cleared around it and the file waits for the restart.
TEST_F(OrvaInstallerTest, HeldFileIsLeftToThePendingList) {
  AsAdmin();
  const std::string x86 = "C:\\Program Files (x86)\\Larkel\\bin";
  Copy(x86);
  ASSERT_TRUE(ws::hold_file(W(x86 + "\\Parlane.dll")));
  COrvaInstaller inst;
  int code = 0;
  EXPECT_TRUE(inst.UninstallProduct(InstallationRecord{x86}, code));
  EXPECT_FALSE(Exists(x86 + "\\Larkel.exe"));
  EXPECT_FALSE(Exists(x86 + "\\Jvtlib.dll"));
  reg::key_t k;
  ASSERT_EQ(reg::open_key(reg::hive::local_machine, "SYSTEM\\CurrentControlSet\\Control\\Session Manager",
                          reg::key_read | reg::key_wow64_64, &k),
            0);
  std::vector<uint8_t> data;
  uint32_t type = 0;
  ASSERT_EQ(reg::query_value(k, "PendingFileRenameOperations", &type, &data), 0);
  reg::close_key(&k);
  std::string text;
  for (size_t i = 0; i + 1 < data.size(); i += 2) text += static_cast<char>(data[i]);
  EXPECT_NE(text.find("Parlane.dll"), std::string::npos) << text;
}

TEST_F(OrvaInstallerTest, RecordsWithoutAFolderRemoveNothingOutside) {
  Put("C:\\keep\\k.txt");
  Put("C:\\shell\\s.txt");
  COrvaInstaller inst;
  int code = 0;
  EXPECT_FALSE(inst.UninstallProduct(InstallationRecord{""}, code));
  EXPECT_EQ(code, 10002);
  EXPECT_TRUE(inst.UninstallProduct(InstallationRecord{"nowhere"}, code));
  EXPECT_TRUE(Exists("C:\\keep\\k.txt"));
  EXPECT_TRUE(Exists("C:\\shell\\s.txt"));
  EXPECT_EQ(SiblingFolder(L"C:\\a\\bin_00\\", L"shell"), L"C:\\a\\shell");
  EXPECT_EQ(SiblingFolder(L"bin", L"shell"), L"");
  EXPECT_EQ(SiblingFolder(L"", L"uninstall"), L"");
}

}  // namespace
}  // namespace orva_installer_test_cases
