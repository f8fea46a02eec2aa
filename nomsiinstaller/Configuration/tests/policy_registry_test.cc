// The 64-bit registry helpers of the room settings.
#include <gtest/gtest.h>

#include <string>

#include "nomsiinstaller/Configuration/policy_registry.h"
#include "platform/winsys/winsys.h"
#include "tools/sandbox/machine.h"
#include "tools/testing/env.h"
#include "tools/testing/files.h"

namespace policy_registry_test_cases {

namespace {

namespace ws = plat::winsys;
namespace reg = plat::registry;

TEST(PolicyRegistry, SixtyFourBitViewHelpers) {
  const std::string root = tqn::test::tmp_path("polreg");
  ASSERT_TRUE(tqn::sandbox::machine_builder().build(root));
  tqn::test::env_pin root_pin(ws::kRootEnv, nullptr);
  tqn::test::env_pin reg_pin(ws::kRegistryRootEnv, nullptr);
  ASSERT_TRUE(ws::set_root(root));
  tqn::test::env_pin sid(ws::kSidEnv, tqn::sandbox::kAdminSid);
  tqn::test::env_pin elevated(ws::kElevatedEnv, "1");
  const wchar_t* au = L"SOFTWARE\\Policies\\Microsoft\\Windows\\WindowsUpdate\\AU";

  uint32_t v = 77;
  EXPECT_FALSE(ReadRegDWORD(reg::hive::local_machine, au, L"NoAutoUpdate", &v));
  EXPECT_EQ(v, 77u);
  EXPECT_FALSE(DeleteRegValue(reg::hive::local_machine, au, L"NoAutoUpdate"));  // no key
  EXPECT_FALSE(RegKeyExists(reg::hive::local_machine, au));
  ASSERT_TRUE(WriteRegDWORD(reg::hive::local_machine, au, L"NoAutoUpdate", 1));
  ASSERT_TRUE(ReadRegDWORD(reg::hive::local_machine, au, L"NoAutoUpdate", &v));
  EXPECT_EQ(v, 1u);
  // The 64-bit view: not under WOW6432Node, not seen by the 32-bit default view.
  reg::key_t k;
  EXPECT_EQ(reg::open_key(reg::hive::local_machine, "SOFTWARE\\Policies\\Microsoft\\Windows\\WindowsUpdate\\AU",
                          reg::key_read | reg::key_wow64_64, &k),
            0);
  EXPECT_EQ(reg::open_key(reg::hive::local_machine, "SOFTWARE\\Policies\\Microsoft\\Windows\\WindowsUpdate\\AU",
                          reg::key_read, &k),
            reg::not_found);
  // Any type reads into the four bytes; a longer value does not fit and leaves the DWORD.
  ASSERT_EQ(reg::open_key(reg::hive::local_machine, "SOFTWARE\\Policies\\Microsoft\\Windows\\WindowsUpdate\\AU",
                          reg::key_all_access | reg::key_wow64_64, &k),
            0);
  const uint8_t two[2] = {5, 0};
  ASSERT_EQ(reg::set_value(k, "Short", reg::reg_binary, two, 2), 0);
  const uint8_t eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_EQ(reg::set_value(k, "Long", reg::reg_qword, eight, 8), 0);
  v = 0xAABBCCDD;
  ASSERT_TRUE(ReadRegDWORD(reg::hive::local_machine, au, L"Short", &v));
  EXPECT_EQ(v, 0xAABB0005u);
  EXPECT_FALSE(ReadRegDWORD(reg::hive::local_machine, au, L"Long", &v));
  EXPECT_EQ(v, 0xAABB0005u);
  // Deleting a missing value still opens the key: true.
  EXPECT_TRUE(DeleteRegValue(reg::hive::local_machine, au, L"NoAutoUpdate"));
  EXPECT_TRUE(DeleteRegValue(reg::hive::local_machine, au, L"NoAutoUpdate"));
  EXPECT_FALSE(ReadRegDWORD(reg::hive::local_machine, au, L"NoAutoUpdate", &v));
  EXPECT_TRUE(RegKeyExists(reg::hive::local_machine, au));
  EXPECT_FALSE(DeleteRegKey(reg::hive::local_machine, L"SOFTWARE\\Policies\\Microsoft\\Windows\\WindowsUpdate"));
  EXPECT_TRUE(DeleteRegKey(reg::hive::local_machine, au));
  EXPECT_FALSE(RegKeyExists(reg::hive::local_machine, au));
  // A standard user cannot write the machine.
  elevated.set(nullptr);
  EXPECT_FALSE(WriteRegDWORD(reg::hive::local_machine, au, L"NoAutoUpdate", 1));
  EXPECT_TRUE(WriteRegDWORD(reg::hive::current_user,
                            L"Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer", L"TaskbarNoNotification", 1));
}

}  // namespace
}  // namespace policy_registry_test_cases
