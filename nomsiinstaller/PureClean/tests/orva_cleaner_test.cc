// The per-user cleanup: what goes and what stays in each profile, the users' registry entries and
// shortcuts, files in use, and the elevated pass kept inside each user's own folders.
#include "nomsiinstaller/PureClean/orva_cleaner.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "nomsiinstaller/PureClean/profile_machine_test.h"
#include "nomsiinstaller/error_record.h"
#include "platform/paths/paths.h"

namespace profile_test {
namespace {

namespace fs = std::filesystem;

const char* const kEntryKeys[] = {
    "\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Larkel",
    "\\Software\\Larkel\\PerInstall",
};
constexpr const char* kRun = "\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* kEmulation =
    "\\Software\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\FEATURE_BROWSER_EMULATION";

class Cleaner : public ProfileMachine {
 protected:
  bool Exists(const std::string& windows) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(M(windows), ec));
  }
  void Put(const std::string& windows) { ASSERT_TRUE(tqn::test::write_file(M(windows), "x")); }
  void Product(const std::string& app_data) {
    for (const char* f : {"\\data\\keep.txt", "\\Data\\x.txt", "\\bin\\sub\\a.dll", "\\settings.ini"}) {
      Put(app_data + "\\Larkel" + f);
    }
  }
  // Runs fn with the user's hive as HKEY_USERS\<name>: his own key when it is loaded, else a load.
  template <typename Fn>
  void WithHive(const char* sid, const std::string& user, Fn fn) {
    reg::system_scope system;
    const long loaded = reg::load_key(reg::hive::users, sid, W("C:\\Users\\" + user + "\\NTUSER.DAT"));
    const long classes = reg::load_key(reg::hive::users, std::string(sid) + "_Classes",
                                       W("C:\\Users\\" + user + "\\AppData\\Local\\Microsoft\\Windows\\UsrClass.dat"));
    fn();
    if (classes == 0) {
      EXPECT_EQ(reg::unload_key(reg::hive::users, std::string(sid) + "_Classes"), 0);
    }
    if (loaded == 0) {
      EXPECT_EQ(reg::unload_key(reg::hive::users, sid), 0);
    }
  }
  void Entries(const char* sid, const std::string& user) {
    WithHive(sid, user, [&] {
      reg::key_t k;
      for (const char* key : kEntryKeys) {
        ASSERT_EQ(reg::create_key(reg::hive::users, sid + std::string(key), reg::key_all_access, &k, nullptr), 0);
        ASSERT_EQ(reg::set_value(k, "v", reg::reg_dword, "\1\0\0\0", 4), 0);
      }
      ASSERT_EQ(reg::create_key(reg::hive::users, std::string(sid) + "_Classes\\radazudovu\\shell", reg::key_all_access,
                                &k, nullptr),
                0);
      ASSERT_EQ(reg::create_key(reg::hive::users, sid + std::string(kRun), reg::key_all_access, &k, nullptr), 0);
      ASSERT_EQ(reg::set_value(k, "RIDADEV", reg::reg_sz, "a\0\0\0", 4), 0);
      ASSERT_EQ(reg::set_value(k, "Other", reg::reg_sz, "a\0\0\0", 4), 0);
      ASSERT_EQ(reg::create_key(reg::hive::users, sid + std::string(kEmulation), reg::key_all_access, &k, nullptr), 0);
      for (const char* v : {"Larkel.exe", "Pennart.exe", "Other.exe"}) {
        ASSERT_EQ(reg::set_value(k, v, reg::reg_dword, "\x11\x27\0\0", 4), 0);
      }
    });
    Put("C:\\Users\\" + user + "\\Desktop\\Wenlor视频会议室.lnk");
    Put("C:\\Users\\" + user + "\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Larkel\\Larkel.lnk");
  }
  void ExpectEntriesGone(const char* sid, const std::string& user) {
    WithHive(sid, user, [&] {
      for (const char* key : kEntryKeys) EXPECT_EQ(Users(sid + std::string(key)), "") << user << key;
      EXPECT_EQ(Users(std::string(sid) + "_Classes\\radazudovu"), "") << user;
      const std::string run = Users(sid + std::string(kRun));
      EXPECT_EQ(run.find("RIDADEV"), std::string::npos) << user;
      EXPECT_NE(run.find("Other"), std::string::npos) << user;
      const std::string emulation = Users(sid + std::string(kEmulation));
      EXPECT_EQ(emulation.find("Larkel.exe"), std::string::npos) << user;
      EXPECT_EQ(emulation.find("Pennart.exe"), std::string::npos) << user;
      EXPECT_NE(emulation.find("Other.exe"), std::string::npos) << user;
    });
    EXPECT_FALSE(Exists("C:\\Users\\" + user + "\\Desktop\\Wenlor视频会议室.lnk")) << user;
    EXPECT_FALSE(Exists("C:\\Users\\" + user + "\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Larkel"))
        << user;
  }
};

TEST_F(Cleaner, EmptiesEachProductFolderAndRemovesEachUsersEntries) {
  UserProcess(3100001, kA);
  for (bool keep : {true, false}) {
    for (const char* u : {"a", "b"}) Product(std::string("C:\\Users\\") + u + "\\AppData\\Roaming");
    Entries(kA, "a");
    Entries(kB, "b");
    Entries(kD, "d");
    {
      orva_cleaner::CPerUserCleaner cleaner;
      // B and D have no process to lend their identity: they count as failed although cleaned.
      EXPECT_FALSE(cleaner.DoClean(keep));
    }
    for (const char* u : {"a", "b"}) {
      const std::string product = std::string("C:\\Users\\") + u + "\\AppData\\Roaming\\Larkel";
      EXPECT_TRUE(Exists(product)) << u << keep;
      EXPECT_EQ(Exists(product + "\\data\\keep.txt"), keep) << u << keep;
      // Names as stored: the machine's paths match without regard to case.
      for (const char* gone : {"/Data", "/bin", "/settings.ini"}) EXPECT_FALSE(fs::exists(M(product) + gone)) << u << gone;
    }
    ExpectEntriesGone(kA, "a");
    ExpectEntriesGone(kB, "b");
    // D has no product folder and still loses his entries and shortcuts.
    ExpectEntriesGone(kD, "d");
    EXPECT_TRUE(Logged("[CPerUserCleaner::CleanOneProfile] no orva folder: " + std::string(kD)));
    EXPECT_TRUE(Logged("[CPerUserCleaner::DoClean] Profile path count:3 KeepData:" + std::to_string(keep)));
  }
  const std::string log = Log();
  EXPECT_NE(log.find("End to clean with impersonation for: " + std::string(kA) + " Path:C:\\Users\\a Success:1"),
            std::string::npos);
  EXPECT_NE(log.find("End to clean with impersonation for: " + std::string(kB) + " Path:C:\\Users\\b Success:0"),
            std::string::npos);
  EXPECT_NE(log.find("[CPerUserCleaner::DumpProcessPrivilege] Current process privilege is:"), std::string::npos);
}

TEST_F(Cleaner, FilesInUseAndFoldersTheShellCannotRemove) {
  Product("C:\\Users\\b\\AppData\\Roaming");
  Put("C:\\Users\\b\\AppData\\Roaming\\Larkel\\held.ini");
  ASSERT_TRUE(ws::hold_file(L"C:\\Users\\b\\AppData\\Roaming\\Larkel\\held.ini"));
  ASSERT_TRUE(ws::hold_file(L"C:\\Users\\b\\AppData\\Roaming\\Larkel\\bin\\sub\\a.dll"));
  {
    orva_cleaner::CPerUserCleaner cleaner;
    cleaner.DoClean(false);
  }
  const std::string product = "C:\\Users\\b\\AppData\\Roaming\\Larkel";
  // Everything not in use went; what is in use waits for the next restart.
  EXPECT_FALSE(Exists(product + "\\settings.ini"));
  EXPECT_FALSE(Exists(product + "\\data"));
  reg::key_t k;
  ASSERT_EQ(reg::open_key(reg::hive::local_machine, "SYSTEM\\CurrentControlSet\\Control\\Session Manager", reg::key_read,
                          &k),
            0);
  uint32_t type = 0;
  std::vector<uint8_t> data;
  ASSERT_EQ(reg::query_value(k, "PendingFileRenameOperations", &type, &data), 0);
  const std::string pending = plat::text::utf16le_to_utf8(std::string(data.begin(), data.end()));
  EXPECT_NE(pending.find("held.ini"), std::string::npos);
  EXPECT_NE(pending.find("a.dll"), std::string::npos);
  bool recorded = false;
  for (const installer::InstallErrorRecord& r : installer::ErrorRecordsSnapshot()) {
    recorded = recorded || (r.code == 10004 && r.context == 15 && r.reference == W("C:\\Users\\b\\AppData\\Roaming\\Larkel\\bin"));
  }
  EXPECT_TRUE(recorded);
  EXPECT_TRUE(Logged("[CleanFolder] RecursiveRemoveDir return failed"));
  ws::release_file(L"C:\\Users\\b\\AppData\\Roaming\\Larkel\\held.ini");
  ws::release_file(L"C:\\Users\\b\\AppData\\Roaming\\Larkel\\bin\\sub\\a.dll");
}

TEST_F(Cleaner, RunOnceEntryForEveryProfile) {
  const std::string run_once = "\\Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
  {
    orva_cleaner::CPerUserCleaner cleaner;
    EXPECT_TRUE(cleaner.RegisterOnce(L"C:\\Temp\\Installer.exe /repair"));
  }
  for (const auto& profile : {std::pair<const char*, const char*>{kA, "a"}, {kB, "b"}, {kD, "d"}}) {
    // Plain variables: the lambda captures them (clang 14 captures no structured binding).
    const char* const sid = profile.first;
    const char* const user = profile.second;
    WithHive(sid, user, [&] { EXPECT_NE(Users(sid + run_once).find("\"orvamsirepair\""), std::string::npos) << user; });
  }
  {
    orva_cleaner::CPerUserCleaner cleaner;
    cleaner.UnregisterRunOnce();
  }
  for (const auto& profile : {std::pair<const char*, const char*>{kA, "a"}, {kB, "b"}, {kD, "d"}}) {
    const char* const sid = profile.first;
    const char* const user = profile.second;
    WithHive(sid, user, [&] { EXPECT_EQ(Users(sid + run_once).find("orvamsirepair"), std::string::npos) << user; });
  }
  // Without the restore privilege a logged-off user's hive is out of reach.
  Privileges(false);
  orva_cleaner::CPerUserCleaner cleaner;
  EXPECT_FALSE(cleaner.RegisterOnce(L"x"));
  EXPECT_TRUE(Logged("[CPerUserCleaner::TryToRegisterOneProfile] IsUserRegistryReady fail"));
}

class Containment : public Cleaner {
 protected:
  void Shape(tqn::sandbox::machine_builder& b) override {
    tqn::sandbox::user_entry u = *b.find("b");
    u.app_data = "C:\\ProgramData";
    b.user(u);
    u = *b.find("d");
    u.app_data = "D:\\Roam\\d";
    b.user(u);
  }
  void Link(const std::string& windows_link, const std::string& windows_target) {
    ASSERT_TRUE(plat::paths::create_directory_chain(M(windows_target)));
    const std::string link = M(windows_link);
    ASSERT_TRUE(plat::paths::create_directory_chain(link.substr(0, link.rfind('/'))));
    ASSERT_EQ(::symlink(M(windows_target).c_str(), link.c_str()), 0);
  }
};

TEST_F(Containment, ElevatedPassNeverLeavesTheUsersOwnFolders) {
  // B's product folder is a link to a folder outside his profile; his AppData names a folder
  // the Administrators own.
  Link("C:\\Users\\b\\AppData\\Roaming\\Larkel", "C:\\Outside\\Target");
  Put("C:\\Outside\\Target\\keep.txt");
  Put("C:\\ProgramData\\Larkel\\shared.txt");
  ASSERT_TRUE(ws::set_file_owner_for_testing(L"C:\\ProgramData\\Larkel", ws::kAdministratorsSid));
  // D's AppData is redirected outside his profile to a folder he owns, holding a link.
  Put("D:\\Roam\\d\\Larkel\\cache.bin");
  ASSERT_TRUE(ws::set_file_owner_for_testing(L"D:\\Roam\\d\\Larkel", W(kD)));
  Link("D:\\Roam\\d\\Larkel\\shared", "C:\\Outside\\Kept");
  Put("C:\\Outside\\Kept\\file.txt");
  {
    orva_cleaner::CPerUserCleaner cleaner;
    EXPECT_FALSE(cleaner.DoClean(false));
  }
  EXPECT_TRUE(Exists("C:\\Outside\\Target\\keep.txt"));
  EXPECT_TRUE(Exists("C:\\ProgramData\\Larkel\\shared.txt"));
  EXPECT_TRUE(Logged("Refused to clean C:\\Users\\b\\AppData\\Roaming\\Larkel for user " + std::string(kB) +
                     ": the path goes through a link"));
  EXPECT_TRUE(Logged("Refused to clean C:\\ProgramData\\Larkel for user " + std::string(kB) +
                     ": another account owns it"));
  EXPECT_FALSE(Exists("D:\\Roam\\d\\Larkel\\cache.bin"));
  EXPECT_FALSE(Exists("D:\\Roam\\d\\Larkel\\shared"));
  EXPECT_TRUE(Exists("D:\\Roam\\d\\Larkel"));
  EXPECT_TRUE(Exists("C:\\Outside\\Kept\\file.txt"));
}

class EmptyMachine : public ProfileMachine {
 protected:
  void Shape(tqn::sandbox::machine_builder& b) override {
    tqn::sandbox::user_entry a = *b.find("a");
    a.account = false;
    a.wmi_profile = false;
    b.no_users().user(a);
  }
};

TEST_F(EmptyMachine, NoProfilesIsSuccess) {
  orva_cleaner::CPerUserCleaner cleaner;
  EXPECT_TRUE(cleaner.DoClean(true));
  EXPECT_TRUE(cleaner.profiles().empty());
}

}  // namespace
}  // namespace profile_test
