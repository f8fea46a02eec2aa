// The product's registrations: golden exports per scope, registering twice, every removal
// leaving the registry as it was, the classes-hive fallback, the old autostart value and the
// per-user product keys.
#include <gtest/gtest.h>

#include <string>

#include "nomsiinstaller/Include/orva_reg_util.h"
#include "nomsiinstaller/installer_log.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "platform/winsys/winsys.h"
#include "tools/sandbox/machine.h"
#include "tools/testing/env.h"
#include "tools/testing/files.h"
#include "tools/testing/reg_text.h"

namespace orva_reg_util_test_cases {

namespace {

namespace ws = plat::winsys;
namespace reg = plat::registry;
using reg::hive;

const std::wstring kBin = L"C:\\Program Files (x86)\\Larkel\\bin";
const std::wstring kUninstall = L"C:\\Program Files (x86)\\Larkel\\uninstall";

// The keys a registration writes, exported in the process's view, one after the other.
std::string Registration(hive root) {
  std::string out;
  for (const char* path :
       {"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Larkel", "Software\\Classes\\radazudovu",
        "Software\\Microsoft\\Internet Explorer\\ProtocolExecute\\radazudovu",
        "Software\\Microsoft\\Internet Explorer\\Low Rights\\ElevationPolicy",
        "Software\\Microsoft\\Windows\\CurrentVersion\\Run"}) {
    std::string text;
    if (reg::export_reg(root, path, reg::key_read, &text) == 0) out += text;
  }
  return out;
}

std::string Everything() {
  std::string out;
  for (const auto& t : {std::pair<hive, std::string>{hive::local_machine, "Software"},
                        {hive::users, tqn::sandbox::kAliceSid},
                        {hive::users, std::string(tqn::sandbox::kAliceSid) + "_Classes"},
                        {hive::users, tqn::sandbox::kAdminSid}}) {
    std::string text;
    reg::export_reg(t.first, t.second, reg::key_read, &text);
    out += text;
  }
  return out;
}

class Registrations : public ::testing::Test {
 protected:
  void SetUp() override {
    static int n = 0;
    root_ = tqn::test::tmp_path("regroot" + std::to_string(++n));
    ASSERT_TRUE(tqn::sandbox::machine_builder().build(root_));
    ASSERT_TRUE(ws::set_root(root_));
    ASSERT_TRUE(installer::OpenInstallerLog(false));
    // The users' own Run keys, as every profile has them.
    {
      reg::system_scope system;
      for (const char* sid : {tqn::sandbox::kAliceSid, tqn::sandbox::kAdminSid}) {
        reg::key_t k;
        ASSERT_EQ(reg::create_key(hive::users, std::string(sid) + "\\Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                                  reg::key_all_access, &k, nullptr), 0);
      }
    }
    As(tqn::sandbox::kAdminSid, true);
  }
  void TearDown() override { installer::CloseInstallerLog(); }
  void As(const char* sid, bool elevated) {
    sid_.set(sid);
    elevated_.set(elevated ? "1" : "0");
  }
  std::string Log() { return tqn::test::read_file(installer::InstallerLogPath()); }
  std::string Golden(const char* name) { return tqn::test::read_file(std::string(REGISTRATION_GOLDENS) + "/" + name); }
  void SetString(hive root, const std::string& path, const char* name, const std::string& v) {
    reg::system_scope system;
    reg::key_t k;
    ASSERT_EQ(reg::create_key(root, path, reg::key_all_access, &k, nullptr), 0);
    std::string bytes = plat::text::utf8_to_utf16le(v);
    bytes.append(2, '\0');
    ASSERT_EQ(reg::set_value(k, name, reg::reg_sz, bytes.data(), bytes.size()), 0);
  }

  std::string root_;
  tqn::test::env_pin root_pin_{ws::kRootEnv, nullptr};
  tqn::test::env_pin reg_pin_{ws::kRegistryRootEnv, nullptr};
  tqn::test::env_pin sid_{ws::kSidEnv, nullptr};
  tqn::test::env_pin elevated_{ws::kElevatedEnv, nullptr};
};

TEST_F(Registrations, AllUsersMatchTheGoldenExportAndRemoveCleanly) {
  const std::string before = tqn::test::reg_values_only(Everything());
  RegOrvaInstaller(kBin, kUninstall, true, true);
  RegAppProtocolAndAutoStart(kBin, true, true, plat::text::utf8_to_wide(tqn::sandbox::kAliceSid));
  const std::string first = Registration(hive::local_machine);
  EXPECT_EQ(first, Golden("all_users.reg"));
  RegOrvaInstaller(kBin, kUninstall, true, true);
  RegAppProtocolAndAutoStart(kBin, true, true, plat::text::utf8_to_wide(tqn::sandbox::kAliceSid));
  EXPECT_EQ(Registration(hive::local_machine), first);  // twice changes nothing
  // The hidden form differs only in SystemComponent.
  RegOrvaInstaller(kBin, kUninstall, true, false);
  std::string hidden = first;
  const std::string shown_line = "\"SystemComponent\"=dword:00000000";
  hidden.replace(hidden.find(shown_line), shown_line.size(), "\"SystemComponent\"=dword:00000001");
  EXPECT_EQ(Registration(hive::local_machine), hidden);

  UnRegOrvaInstaller(L"", true);
  UnRegAppProtocolAndAutoStart(true, L"");
  UnregProductConfig(1, true, L"");
  EXPECT_EQ(tqn::test::reg_values_only(Everything()), before);
  // Removing again finds nothing and says so.
  UnRegOrvaInstaller(L"", true);
  EXPECT_NE(Log().find("[UnRegOrvaInstaller] Uninstall return: 2 User SID: error code:"), std::string::npos);
}

TEST_F(Registrations, CurrentUserMatchesTheGoldenExportAndRemovesCleanly) {
  // What each process sees of the users' hives: the administrator's own hive is loaded only
  // while a process of his runs.
  const std::string before_as_admin = tqn::test::reg_values_only(Everything());
  As(tqn::sandbox::kAliceSid, false);
  const std::string before = tqn::test::reg_values_only(Everything());
  RegOrvaInstaller(kBin, kUninstall, false, false);
  RegAppProtocolAndAutoStart(kBin, false, true, L"");
  EXPECT_EQ(Registration(hive::current_user), Golden("current_user.reg"));
  UnRegOrvaInstaller(L"", false);
  UnRegAppProtocolAndAutoStart(false, L"");
  EXPECT_EQ(tqn::test::reg_values_only(Everything()), before);

  // The same removal by another (elevated) process, naming the user by SID.
  RegOrvaInstaller(kBin, kUninstall, false, false);
  RegAppProtocolAndAutoStart(kBin, false, true, L"");
  As(tqn::sandbox::kAdminSid, true);
  const std::wstring alice = plat::text::utf8_to_wide(tqn::sandbox::kAliceSid);
  UnRegOrvaInstaller(alice, false);
  UnRegAppProtocolAndAutoStart(false, alice);
  EXPECT_EQ(tqn::test::reg_values_only(Everything()), before_as_admin);
}

TEST_F(Registrations, AStandardUserCannotRegisterForAllUsers) {
  As(tqn::sandbox::kAliceSid, false);
  const std::string before = Everything();
  RegOrvaInstaller(kBin, kUninstall, true, true);
  RegOrvaAppProtocol(kBin, true);
  RegAutoStart(kBin, true, false, L"");
  EXPECT_EQ(Everything(), before);
  const std::string log = Log();
  EXPECT_NE(log.find("[ ERROR ]"), std::string::npos);
  EXPECT_NE(log.find("[RegOrvaInstaller] failed to create uninstall home, ret: 5 error code:"), std::string::npos);
  EXPECT_NE(log.find("[RegOrvaAppProtocol] failed to create app protocol home, ret: 5"), std::string::npos);
}

TEST_F(Registrations, ClassesOnlyInTheUsersClassesHive) {
  const std::string alice = tqn::sandbox::kAliceSid;
  const std::wstring wide = plat::text::utf8_to_wide(alice);
  // A user SID scope without "Software\Classes" in its hive.
  reg::key_t probe;
  ASSERT_EQ(reg::open_key(hive::users, alice + "\\Software\\Classes", reg::key_read, &probe), reg::not_found);
  for (const char* key : {"radazudovu\\shell\\open\\command", "LarkelRecording\\DefaultIcon", ".dovena"}) {
    SetString(hive::users, alice + "_Classes\\" + key, "", "x");
  }
  SetString(hive::users, alice + "_Classes\\Other", "", "kept");
  UnRegOrvaAppProtocol(false, wide);
  UnbindOrvaTranscoderFile(false, wide);
  std::string text;
  ASSERT_EQ(reg::export_reg(hive::users, alice + "_Classes", reg::key_read, &text), 0);
  EXPECT_EQ(tqn::test::reg_values_only(text), "[HKEY_USERS\\" + alice + "_Classes\\Other]\n@=\"kept\"\n");
  EXPECT_EQ(Log().find("[UnbindOrvaTranscoderFile] Failed"), std::string::npos);
}

TEST_F(Registrations, UnRegAutoStartCleansTheOldValueOnlyWhenItIsOurs) {
  const char* run = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
  struct row {
    const char* orva;
    bool deleted;
  } rows[] = {
      {"C:\\Program Files\\Orva\\ORVAROOMS.EXE", true},
      {"\"c:\\orva\\OrvaRooms.exe\" /autostart", true},
      {"C:\\Tools\\other.exe", false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.orva);
    SetString(hive::local_machine, run, "Orva", r.orva);
    SetString(hive::local_machine, run, "Keep", "C:\\x.exe");
    RegAutoStart(kBin, true, true, L"");
    reg::key_t k;
    ASSERT_EQ(reg::open_key(hive::local_machine, run, reg::key_read, &k), 0);
    std::string v;
    ASSERT_EQ(reg::query_string(k, "RIDADEV", 1024, &v), 0);
    EXPECT_EQ(v, "\"C:\\Program Files (x86)\\Larkel\\bin\\Larkel.exe\" --background=true");
    UnRegAutoStart(true, L"");
    EXPECT_EQ(reg::query_string(k, "RIDADEV", 1024, &v), reg::not_found);
    EXPECT_EQ(reg::query_string(k, "Orva", 1024, &v) == reg::not_found, r.deleted);
    EXPECT_EQ(reg::query_string(k, "Keep", 1024, &v), 0);
  }
  EXPECT_NE(Log().find("[UnRegAutoStart] Clean the value written by old version."), std::string::npos);
}

TEST_F(Registrations, ProductConfigKeys) {
  const std::string before = Everything();
  const std::string log_before = Log();
  UnregProductConfig(0, true, L"");
  EXPECT_EQ(Log(), log_before);  // kind 0: nothing, not even a line
  RegProductConfig(0, true, L"name", L"data", L"");
  RegProductConfig(1, true, L"", L"data", L"");
  EXPECT_EQ(Everything(), before);
  RegProductConfig(1, true, L"Server", L"meet.invalid", L"");
  RegProductConfig(2, true, L"Id", L"42", L"Room\\A");
  std::string text;
  ASSERT_EQ(reg::export_reg(hive::local_machine, "Software\\Larkel", reg::key_read, &text), 0);
  EXPECT_EQ(tqn::test::reg_values_only(text),
            "[HKEY_LOCAL_MACHINE\\Software\\Larkel\\PerDevice\\Room\\A]\n\"Id\"=\"42\"\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Larkel\\PerInstall]\n\"Server\"=\"meet.invalid\"\n");
  UnregProductConfig(1, true, L"");
  UnregProductConfig(2, true, L"");
  EXPECT_EQ(tqn::test::reg_values_only(Everything()), tqn::test::reg_values_only(before));
}

TEST_F(Registrations, MimeTypePluginAndRecordingClassesComeAndGo) {
  const std::string before = tqn::test::reg_values_only(Everything());
  RegMIMEOrvamtg(kBin, true);
  RegNPPlugin(kBin, true);
  BindOrvaTranscoderFile(kBin, true);
  std::string text;
  {
    reg::key_t k;
    ASSERT_EQ(reg::open_key(hive::local_machine, "Software\\MozillaPlugins\\@orva.invalid/DovenaPlugin", reg::key_read,
                            &k), 0);
    std::string v;
    ASSERT_EQ(reg::query_string(k, "Path", 1024, &v), 0);
    EXPECT_EQ(v, "C:\\Program Files (x86)\\Larkel\\bin\\npdovenaplugin.dll");
    ASSERT_EQ(reg::query_string(k, "Vendor", 1024, &v), 0);
    EXPECT_EQ(v, "Orva Technology Co., Ltd.");
    ASSERT_EQ(reg::query_string(k, "ProductName", 1024, &v), 0);
    EXPECT_EQ(v, "Dovena Plugin");
    // The plug-in's name holds a '/': it is one key, not a key below "@orva.invalid".
    reg::key_t plugins;
    ASSERT_EQ(reg::open_key(hive::local_machine, "Software\\MozillaPlugins", reg::key_read, &plugins), 0);
    std::vector<std::string> names;
    ASSERT_EQ(reg::enum_subkeys(plugins, &names), 0);
    EXPECT_EQ(names, std::vector<std::string>{"@orva.invalid/DovenaPlugin"});
  }
  ASSERT_EQ(reg::export_reg(hive::local_machine, "Software\\Classes\\LarkelRecording", reg::key_read, &text), 0);
  EXPECT_NE(text.find("@=\"\\\"C:\\\\Program Files (x86)\\\\Larkel\\\\bin\\\\qTscoder.exe\\\" \\\"%1\\\"\""),
            std::string::npos);
  ASSERT_EQ(reg::export_reg(hive::local_machine, "Software\\Classes\\.dovena", reg::key_read, &text), 0);
  EXPECT_NE(text.find("@=\"LarkelRecording\""), std::string::npos);  // the recording class came last
  UnregMIMEOrvamtg(true, L"");
  UnRegNPPlugin(true, L"");
  UnbindOrvaTranscoderFile(true, L"");
  EXPECT_EQ(tqn::test::reg_values_only(Everything()), before);
  // The Post Platform key is opened, never created.
  EXPECT_NE(Log().find("[RegMIMEOrvamtg] failed to open SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Internet "
                       "Settings\\5.0\\User Agent\\Post Platform, result: 2"),
            std::string::npos);
}

}  // namespace
}  // namespace orva_reg_util_test_cases
