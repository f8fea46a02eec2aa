// The profile list: accounts and WMI profiles, hives of logged-off users, the users' folders.
#include <gtest/gtest.h>

#include <vector>

#include "nomsiinstaller/PureClean/profile_machine_test.h"
#include "nomsiinstaller/PureClean/user_profile.h"
#include "platform/paths/paths.h"

namespace profile_test {
namespace {

std::vector<std::wstring> Sids(orva_cleaner::CPerUserCleaner& c) {
  std::vector<std::wstring> out;
  for (installer::CUserProfile* p : c.profiles()) out.push_back(p->sid());
  return out;
}

TEST_F(ProfileMachine, ListsAccountsThenWmiOnlyProfilesAndLoadsLoggedOffHives) {
  ws::set_net_user_enum_limit_for_testing(2);
  EXPECT_EQ(Users(kB), "");
  {
    orva_cleaner::CPerUserCleaner cleaner;
    ASSERT_TRUE(cleaner.RefreshProfiles());
    EXPECT_EQ(Sids(cleaner), (std::vector<std::wstring>{W(kA), W(kB), W(kD)}));
    installer::CUserProfile* a = cleaner.profiles()[0];
    installer::CUserProfile* b = cleaner.profiles()[1];
    installer::CUserProfile* d = cleaner.profiles()[2];
    EXPECT_EQ(a->user_name(), L"a");
    EXPECT_FALSE(a->registry_loaded());
    EXPECT_TRUE(b->registry_loaded());
    EXPECT_EQ(d->user_name(), L"");
    EXPECT_EQ(d->user_data(), L"C:\\Users\\d");
    // "%USERPROFILE%" in each user's own hive resolves to his profile.
    EXPECT_EQ(a->app_data_path(), L"C:\\Users\\a\\AppData\\Roaming");
    EXPECT_EQ(b->app_data_path(), L"C:\\Users\\b\\AppData\\Roaming");
    EXPECT_EQ(b->desktop_path(), L"C:\\Users\\b\\Desktop");
    EXPECT_EQ(b->start_menu_path(), L"C:\\Users\\b\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu");
    // Both of B's hives are keys of HKEY_USERS while the list lives.
    EXPECT_NE(Users(std::string(kB) + "\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders")
                  .find("\"AppData\""),
              std::string::npos);
    EXPECT_NE(Users(std::string(kB) + "_Classes"), "");
    // A classes key written now lands in B's own classes file.
    reg::key_t k;
    ASSERT_EQ(reg::create_key(reg::hive::users, std::string(kB) + "_Classes\\radazudovu", reg::key_all_access, &k,
                              nullptr),
              0);
  }
  EXPECT_EQ(Users(kB), "");
  EXPECT_EQ(Users(std::string(kB) + "_Classes"), "");
  // The key stayed in B's file: a new load shows it.
  ASSERT_EQ(reg::load_key(reg::hive::users, "probe", L"C:\\Users\\b\\AppData\\Local\\Microsoft\\Windows\\UsrClass.dat"), 0);
  EXPECT_NE(Users("probe\\radazudovu"), "");
  EXPECT_EQ(reg::unload_key(reg::hive::users, "probe"), 0);

  const std::string log = Log();
  EXPECT_NE(log.find("[EnumUsersSID] Total readed entries:3"), std::string::npos);
  EXPECT_NE(log.find("[GetUserProfilePathBySid] Failed to get user data path for UserSID:" + std::string(kE)),
            std::string::npos);
  EXPECT_NE(log.find("[EnumAccountCB] the user profile is owned by a special system service, return:" +
                     std::string(kC)),
            std::string::npos);
  EXPECT_NE(log.find("[EnumUsersSIDByWMI] Already found user:" + std::string(kB) + " Path:C:\\Users\\b"),
            std::string::npos);
  EXPECT_NE(log.find("[EnumUsersSIDByWMI] Add user:" + std::string(kD) + " Profile:C:\\Users\\d"), std::string::npos);
  EXPECT_NE(log.find("[EnumUsersSIDByWMI] New Add user count:1"), std::string::npos);
  EXPECT_NE(log.find("Load User Config Return:0 Load User Classes Return:0"), std::string::npos);
  EXPECT_NE(log.find("unload_config_ret:0 unload_classes_ret:0"), std::string::npos);
  EXPECT_NE(log.find("[RunWMIQuery] 'pEnumerator->Next(WBEM_INFINITE' uReturn is 0"), std::string::npos);
}

TEST_F(ProfileMachine, HiveThatCannotLoadGivesDefaultFolders) {
  struct Case {
    const char* what;
    bool privileges;
    const char* held_elsewhere;  // B's user hive loaded under another name first
    long result;
  } cases[] = {{"no restore privilege", false, nullptr, 1314}, {"hive in use", true, "elsewhere", 32}};
  for (const Case& c : cases) {
    Privileges(c.privileges);
    if (c.held_elsewhere) {
      ASSERT_EQ(reg::load_key(reg::hive::users, c.held_elsewhere, L"C:\\Users\\b\\NTUSER.DAT"), 0);
    }
    {
      installer::CUserProfile b(W(kB), L"C:\\Users\\b", L"b");
      EXPECT_FALSE(b.registry_loaded()) << c.what;
      EXPECT_FALSE(b.IsUserRegistryReady()) << c.what;
      EXPECT_EQ(b.app_data_path(), L"C:\\Users\\b\\AppData\\Roaming") << c.what;
      EXPECT_EQ(b.desktop_path(), L"C:\\Users\\b\\Desktop") << c.what;
      EXPECT_TRUE(Logged("Load User Config Return:" + std::to_string(c.result))) << c.what;
      EXPECT_TRUE(Logged("[CUserProfile::QueryUserPathesFromRegistry] Fail to find registry for user:" +
                         std::string(kB)))
          << c.what;
    }
    // Nothing of B stays loaded under his own names.
    EXPECT_EQ(Users(std::string(kB) + "_Classes"), "") << c.what;
    if (c.held_elsewhere) {
      EXPECT_EQ(reg::unload_key(reg::hive::users, c.held_elsewhere), 0);
    }
  }
  Privileges(true);
  // A logged-on user's hive is his session's.
  EXPECT_EQ(reg::load_key(reg::hive::users, "x", L"C:\\Users\\a\\NTUSER.DAT"), 32);
  EXPECT_EQ(reg::unload_key(reg::hive::users, kA), 5);
  EXPECT_EQ(reg::unload_key(reg::hive::users, "never-loaded"), 87);
}

class RedirectedProfiles : public ProfileMachine {
 protected:
  void Shape(tqn::sandbox::machine_builder& b) override {
    tqn::sandbox::user_entry u = *b.find("b");
    u.app_data = "\\\\server\\share";
    b.user(u);
    u = *b.find("d");
    u.app_data = "D:\\Roaming\\%USERNAME%";
    b.user(u);
  }
};

TEST_F(RedirectedProfiles, NetworkAppDataHoldsNoProductAndOtherValuesAreTakenAsWritten) {
  ASSERT_TRUE(plat::paths::create_directory_chain(root_ + "/D/Roaming/%USERNAME%/Larkel"));
  orva_cleaner::CPerUserCleaner cleaner;
  ASSERT_TRUE(cleaner.RefreshProfiles());
  ASSERT_EQ(cleaner.profiles().size(), 3u);
  installer::CUserProfile* b = cleaner.profiles()[1];
  installer::CUserProfile* d = cleaner.profiles()[2];
  EXPECT_EQ(d->app_data_path(), L"D:\\Roaming\\%USERNAME%");
  EXPECT_TRUE(d->has_orva());
  EXPECT_EQ(b->app_data_path(), L"\\\\server\\share");
  EXPECT_FALSE(b->has_orva());
  EXPECT_TRUE(Logged("[__HasOrvaUnder] Return false as it's a network driver:\\\\server\\share"));
  // The default folder is tested first.
  EXPECT_TRUE(Logged("[__HasOrvaUnder] Has Orva:0 for path:C:\\Users\\d\\AppData\\Roaming"));
  EXPECT_TRUE(Logged("[__HasOrvaUnder] Has Orva:1 for path:D:\\Roaming\\%USERNAME%"));
}

TEST_F(ProfileMachine, WmiFailuresLeaveTheAccountList) {
  for (const char* call : {"CoCreateInstance", "ConnectServer", "CoSetProxyBlanket", "ExecQuery"}) {
    ws::inject_failure_for_testing(call, 0x80041001u);
    orva_cleaner::CPerUserCleaner cleaner;
    ASSERT_TRUE(cleaner.RefreshProfiles());
    EXPECT_EQ(Sids(cleaner), (std::vector<std::wstring>{W(kA), W(kB)})) << call;
    EXPECT_TRUE(Logged(std::string("[RunWMIQuery] Failed to call ") + call + ", Result:")) << call;
    ws::inject_failure_for_testing(call, 0);
  }
  ws::inject_failure_for_testing("Get", 0x80041002u);
  std::vector<std::pair<std::wstring, std::wstring>> pairs;
  EXPECT_TRUE(installer::RunWMIQuery(L"SELECT * FROM Win32_UserProfile", &installer::EnumAccountCB, &pairs));
  EXPECT_TRUE(pairs.empty());
  EXPECT_TRUE(Logged("[EnumAccountCB] Get SID failed, return:"));
  ws::inject_failure_for_testing("Get", 0);
  EXPECT_FALSE(installer::RunWMIQuery(nullptr, &installer::EnumAccountCB, &pairs));
}

}  // namespace
}  // namespace profile_test
