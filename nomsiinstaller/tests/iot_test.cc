// IoT detection's switches: "ForceIoT" in the logged-on user's hive and settings file, and the
// "orvaAdmin" profile.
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

namespace iot_test_cases {

namespace {

namespace ws = plat::winsys;
namespace reg = plat::registry;
using installer::CInstallerManager;

// Each test runs on a sandbox machine of its own. The env pins are members, so they are in place
// before SetUp and last until after TearDown has closed the log.
class Iot : public ::testing::Test {
 protected:
  void SetUp() override { Build(tqn::sandbox::machine_builder()); }
  void Build(const tqn::sandbox::machine_builder& b) {
    // Counts builds, not tests: OrvaAdminProfile builds twice and must get a new root, and so a
    // new log, the second time.
    static int n = 0;
    root_ = tqn::test::tmp_path("iot" + std::to_string(++n));
    ASSERT_TRUE(b.build(root_));
    ASSERT_TRUE(ws::set_root(root_));
    sid_.set(tqn::sandbox::kAdminSid);
    elevated_.set("1");
    session_.set("1");
    // Opened after set_root because the log's path lies inside the current root.
    ASSERT_TRUE(installer::OpenInstallerLog(false));
  }
  void TearDown() override { installer::CloseInstallerLog(); }
  void ForceIot(uint32_t value) {
    // Held to the end of the function, so the create, the write and the close all run under it.
    reg::system_scope system;
    reg::key_t k;
    bool created = false;
    ASSERT_EQ(reg::create_key(reg::hive::users, std::string(tqn::sandbox::kAliceSid) + "\\SOFTWARE\\OrvaRooms",
                              reg::key_all_access, &k, &created),
              0);
    // A second call in one test finds the key already there and overwrites the value.
    ASSERT_EQ(reg::set_value(k, "ForceIoT", reg::reg_dword, &value, sizeof value), 0);
    reg::close_key(&k);
  }
  void Ini(const std::string& value) {
    // Parent before child, as one call makes one level. The results are ignored, since a second
    // Ini call finds both folders in place.
    ws::create_directory(L"C:\\Users\\alice\\AppData\\Roaming\\OrvaRooms");
    ws::create_directory(L"C:\\Users\\alice\\AppData\\Roaming\\OrvaRooms\\data");
    ASSERT_TRUE(tqn::test::write_file(ws::map_path(L"C:\\Users\\alice\\AppData\\Roaming\\OrvaRooms\\data\\Orvanet.ini"),
                                      "[OrvaChat]\r\nForceIoT=" + value + "\r\n"));
  }
  bool Logged(const std::string& s) {
    return tqn::test::read_file(installer::InstallerLogPath()).find(s) != std::string::npos;
  }

  std::string root_;
  tqn::test::env_pin root_pin_{ws::kRootEnv, nullptr};
  tqn::test::env_pin reg_pin_{ws::kRegistryRootEnv, nullptr};
  tqn::test::env_pin sid_{ws::kSidEnv, nullptr};
  tqn::test::env_pin elevated_{ws::kElevatedEnv, nullptr};
  tqn::test::env_pin session_{ws::kSessionEnv, nullptr};
};

TEST_F(Iot, ForceIotInTheUsersHive) {
  EXPECT_FALSE(installer::IsForceIotInRegistry());
  ForceIot(0);
  EXPECT_FALSE(installer::IsForceIotInRegistry());
  // Absent and 0 both mean off, so the value's data counts and not its mere presence.
  ForceIot(1);
  EXPECT_TRUE(installer::IsForceIotInRegistry());
  EXPECT_TRUE(Logged("[IsForceIotInRegistry] force IoT in registry"));
  EXPECT_TRUE(Logged("[GetCurrentUserSid] userName:alice, sid=" + std::string(tqn::sandbox::kAliceSid)));
}

// The settings file is read once per process: this is the suite's only test of it.
TEST_F(Iot, ForceIotInTheSettingsFileIsReadOncePerRun) {
  Ini("TRUE");
  EXPECT_TRUE(CInstallerManager::IsForceIotInIni());
  EXPECT_TRUE(Logged("[IsForceIotInIni] force IoT in property file"));
  Ini("false");
  // Still true although the file now says false, because the first answer is kept.
  EXPECT_TRUE(CInstallerManager::IsForceIotInIni());
}

TEST_F(Iot, OrvaAdminProfile) {
  EXPECT_FALSE(CInstallerManager::HasOrvaAdminUser());
  EXPECT_TRUE(Logged("[HasOrvaAdminUser] no"));
  tqn::sandbox::machine_builder b;
  tqn::sandbox::user_entry admin;
  admin.key = "orvaadmin";
  admin.name = "OrvaAdmin";
  admin.sid = "S-1-5-21-1004336348-1177238915-682003330-1010";
  b.user(admin);
  // Closes the first machine's log before Build switches root and opens another. The framework
  // calls TearDown once more at the end, for the second log.
  TearDown();
  Build(b);
  EXPECT_TRUE(CInstallerManager::HasOrvaAdminUser());
  EXPECT_TRUE(Logged("[HasOrvaAdminUser] yes"));
}

}  // namespace
}  // namespace iot_test_cases
