// The install-option file: its place, the typed accessors with the profile rules, the owner
// check, and files that crudini and Python's configparser read and write alike.
#include <gtest/gtest.h>

#include <string>

#include "nomsiinstaller/Configuration/install_option.h"
#include "nomsiinstaller/installer_log.h"
#include "platform/winsys/winsys.h"
#include "tools/sandbox/machine.h"
#include "tools/testing/env.h"
#include "tools/testing/files.h"
#include "tools/testing/shell.h"

namespace install_option_test_cases {

namespace {

namespace ws = plat::winsys;

class InstallOption : public ::testing::Test {
 protected:
  void SetUp() override {
    static int n = 0;
    root_ = tqn::test::tmp_path("optroot" + std::to_string(++n));
    ASSERT_TRUE(tqn::sandbox::machine_builder().build(root_));
    ASSERT_TRUE(ws::set_root(root_));
    ASSERT_TRUE(installer::OpenInstallerLog(false));
    sid_.set(tqn::sandbox::kAdminSid);
    elevated_.set("1");
    wchar_t path[1024];
    ASSERT_TRUE(GetIniPath(path, 1024));
    windows_ = path;
    file_ = ws::map_path(windows_);
  }
  void TearDown() override { installer::CloseInstallerLog(); }
  std::string Log() { return tqn::test::read_file(installer::InstallerLogPath()); }

  std::string root_, file_;
  std::wstring windows_;
  tqn::test::env_pin root_pin_{ws::kRootEnv, nullptr};
  tqn::test::env_pin reg_pin_{ws::kRegistryRootEnv, nullptr};
  tqn::test::env_pin sid_{ws::kSidEnv, nullptr};
  tqn::test::env_pin elevated_{ws::kElevatedEnv, nullptr};
};

TEST_F(InstallOption, PlaceAndAccessors) {
  EXPECT_EQ(windows_, L"C:\\ProgramData\\Larkel\\installoption.ini");
  EXPECT_EQ(ws::get_file_attributes(L"C:\\ProgramData\\Larkel"), ws::FILE_ATTRIBUTE_DIRECTORY);
  int v = 7;
  EXPECT_FALSE(ReadInstallConfigInt(L"AutoLockScreen", &v, kInstallOldValuesSection));  // no file yet
  EXPECT_EQ(v, 7);
  SaveInstallConfigBool(L"EnablePushNotification", 1);
  SaveInstallConfigInt(L"AutoLockScreen", -1, kInstallOldValuesSection);
  SaveInstallConfigString(L"EnablePushNotificationSID", L"S-1-5-21-1");
  SaveInstallConfigString(L"Empty", L"");
  SaveInstallConfigString(L"Text", L"abc", kInstallOldValuesSection);
  // The file our writers leave reads the same through crudini.
  EXPECT_EQ(tqn::test::sh_out("crudini --get '" + file_ + "' OPTION EnablePushNotification"), "1\n");
  EXPECT_EQ(tqn::test::sh_out("crudini --get '" + file_ + "' OldValues AutoLockScreen"), "-1\n");
  EXPECT_EQ(tqn::test::sh_out("crudini --get '" + file_ + "' OPTION EnablePushNotificationSID"), "S-1-5-21-1\n");
  // The owner of the file the first write made: the Administrators group (an elevated administrator).
  std::wstring owner;
  ASSERT_TRUE(ws::get_file_owner(windows_, &owner));
  EXPECT_EQ(owner, std::wstring(ws::kAdministratorsSid));

  struct row {
    const wchar_t* key;
    const wchar_t* section;
    bool found;
    int value;
  } rows[] = {
      {L"AutoLockScreen", kInstallOldValuesSection, true, -1},
      {L"Text", kInstallOldValuesSection, true, 0},
      {L"EnablePushNotification", kInstallOptionSection, true, 1},
      {L"Empty", kInstallOptionSection, false, 42},
      {L"Missing", kInstallOptionSection, false, 42},
  };
  for (const row& r : rows) {
    int got = 42;
    EXPECT_EQ(ReadInstallConfigInt(r.key, &got, r.section), r.found);
    EXPECT_EQ(got, r.value);
  }
  wchar_t text[5];
  EXPECT_TRUE(ReadInstallConfigString(L"EnablePushNotificationSID", text, 5));
  EXPECT_EQ(std::wstring(text), L"S-1");  // at most size - 2 characters
  EXPECT_FALSE(ReadInstallConfigString(L"Empty", text, 5));
  ClearInstallConfig(L"AutoLockScreen", kInstallOldValuesSection);
  EXPECT_FALSE(ReadInstallConfigInt(L"AutoLockScreen", &v, kInstallOldValuesSection));
  EXPECT_NE(Log().find("[SaveInstallConfigInt]  szKeyName: AutoLockScreen, nValue: -1"), std::string::npos);
  EXPECT_NE(Log().find("[ReadInstallConfigInt] key: Text, value: abc, dwRet=3"), std::string::npos);

  // A file written by configparser reads through the accessors.
  ASSERT_EQ(tqn::test::sh("/usr/bin/python3 -c \"import configparser; c = configparser.ConfigParser(); "
                          "c.optionxform = str; c['OldValues'] = {'NoAutoUpdate': '-1', 'PowerPlan': "
                          "'381b4222-f694-41f0-9685-ff5bb260df2e'}; c.write(open('" + file_ + "', 'w'))\""),
            0);
  ASSERT_TRUE(ReadInstallConfigInt(L"NoAutoUpdate", &v, kInstallOldValuesSection));
  EXPECT_EQ(v, -1);
  wchar_t plan[64];
  ASSERT_TRUE(ReadInstallConfigString(L"PowerPlan", plan, 64, kInstallOldValuesSection));
  EXPECT_EQ(std::wstring(plan), L"381b4222-f694-41f0-9685-ff5bb260df2e");
  // And the writers' file reads back through configparser.
  SaveInstallConfigInt(L"HibernateEnabled", 1, kInstallOldValuesSection);
  EXPECT_EQ(tqn::test::sh_out("/usr/bin/python3 -c \"import configparser; c = configparser.ConfigParser(); "
                              "c.read('" + file_ + "'); print(c['OldValues']['HibernateEnabled'], "
                              "c['OldValues']['NoAutoUpdate'])\""),
            "1 -1\n");
}

TEST_F(InstallOption, OnlyATrustedOwnersFileIsKept) {
  struct row {
    const wchar_t* owner;
    bool kept;
  } rows[] = {{ws::kAdministratorsSid, true}, {ws::local_system_sid(), true}, {L"S-1-5-21-1004336348-1177238915-682003330-1001", false}};
  for (const row& r : rows) {
    SaveInstallConfigInt(L"NoAutoUpdate", 0, kInstallOldValuesSection);
    ASSERT_TRUE(ws::set_file_owner_for_testing(windows_, r.owner));
    ClearInstallConfigIfNeed();
    int v = 9;
    EXPECT_EQ(ReadInstallConfigInt(L"NoAutoUpdate", &v, kInstallOldValuesSection), r.kept);
    EXPECT_EQ(tqn::test::read_file(file_).empty(), !r.kept);
    ASSERT_TRUE(ws::delete_file(windows_));
  }
  EXPECT_NE(Log().find("[ClearInstallConfigIfNeed] keep old file"), std::string::npos);
  EXPECT_NE(Log().find("[ClearInstallConfigIfNeed] delete old file. bOK: 1"), std::string::npos);
  // A file made outside the machine shows no owner: not trusted either.
  ASSERT_TRUE(tqn::test::write_file(file_, "[OldValues]\nNoAutoUpdate=1\n"));
  ClearInstallConfigIfNeed();
  EXPECT_EQ(tqn::test::read_file(file_), "");
  // With no file at all an empty one is made, owned by the elevated administrators.
  ASSERT_TRUE(ws::delete_file(windows_));
  ClearInstallConfigIfNeed();
  EXPECT_NE(ws::get_file_attributes(windows_), ws::INVALID_FILE_ATTRIBUTES);
  std::wstring owner;
  ASSERT_TRUE(ws::get_file_owner(windows_, &owner));
  EXPECT_EQ(owner, std::wstring(ws::kAdministratorsSid));
}

}  // namespace
}  // namespace install_option_test_cases
