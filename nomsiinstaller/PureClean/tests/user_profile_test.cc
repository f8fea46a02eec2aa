// The profile list's registry routines over the sandbox registry.
#include "nomsiinstaller/PureClean/user_profile.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/text/text.h"
#include "platform/winsys/winsys.h"
#include "tools/sandbox/machine.h"
#include "tools/testing/env.h"
#include "tools/testing/files.h"

namespace user_profile_test_cases {

namespace {

namespace reg = plat::registry;
namespace ws = plat::winsys;
constexpr const char* kKey = "SOFTWARE\\ProfileTest";

class ProfileRegistry : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = tqn::test::tmp_path("profreg");
    ASSERT_TRUE(tqn::sandbox::machine_builder().build(root_));
    ASSERT_TRUE(ws::set_root(root_));
  }
  void Set(const char* name, uint32_t type, const std::string& bytes) {
    reg::system_scope system;
    reg::key_t k;
    ASSERT_EQ(reg::create_key(reg::hive::local_machine, kKey, reg::key_all_access | reg::key_wow64_64, &k, nullptr), 0);
    ASSERT_EQ(reg::set_value(k, name, type, bytes.data(), bytes.size()), 0);
  }
  std::string root_;
  tqn::test::env_pin root_pin_{ws::kRootEnv, nullptr};
  tqn::test::env_pin reg_pin_{ws::kRegistryRootEnv, nullptr};
};

std::string Utf16(const std::string& s, bool terminated) {
  std::string b = plat::text::utf8_to_utf16le(s);
  if (terminated) b.append(2, '\0');
  return b;
}

TEST_F(ProfileRegistry, ReadRegistryStringTable) {
  Set("Plain", reg::reg_sz, Utf16("C:\\Users\\alice", true));
  Set("Expand", reg::reg_expand_sz, Utf16("%SystemDrive%\\Users\\bob", true));
  Set("NoTerm", reg::reg_sz, Utf16("abc", false));
  Set("Fill", reg::reg_sz, Utf16("abcd", false));
  Set("Empty", reg::reg_sz, "");
  Set("Odd", reg::reg_sz, std::string("a\0b", 3));
  Set("Dword", reg::reg_dword, std::string("\1\0\0\0", 4));
  Set("Long", reg::reg_sz, Utf16("abcdefgh", true));
  struct Case {
    const char* value;
    size_t capacity;
    int result;
    const wchar_t* text;
  } cases[] = {
      {"Plain", 260, 14, L"C:\\Users\\alice"},
      {"Expand", 260, 23, L"%SystemDrive%\\Users\\bob"},
      {"NoTerm", 260, 3, L"abc"},   // terminated by the reader
      {"Fill", 4, -1, nullptr},     // fills the buffer without a terminator
      {"Empty", 260, 0, L""},
      {"Odd", 260, -1, nullptr},
      {"Dword", 260, -1, nullptr},
      {"Long", 4, -1, nullptr},     // larger than the buffer
      {"Missing", 260, -1, nullptr},
  };
  for (const Case& c : cases) {
    wchar_t buf[260] = {L'?'};
    int n = installer::ReadRegistryString(reg::hive::local_machine, L"SOFTWARE\\ProfileTest",
                                          plat::text::utf8_to_wide(c.value), buf, c.capacity);
    EXPECT_EQ(n, c.result) << c.value;
    if (c.text) {
      EXPECT_EQ(std::wstring(buf), c.text) << c.value;
    }
  }
  wchar_t buf[8];
  EXPECT_EQ(installer::ReadRegistryString(reg::hive::local_machine, L"SOFTWARE\\NoSuchKey", L"x", buf, 8), -1);
  EXPECT_TRUE(installer::RegistryKeyExists(reg::hive::local_machine, L"SOFTWARE\\ProfileTest"));
  EXPECT_FALSE(installer::RegistryKeyExists(reg::hive::local_machine, L"SOFTWARE\\NoSuchKey"));
  EXPECT_FALSE(installer::RegistryKeyExists(reg::hive::users, L"S-1-5-21-9-9-9-4242"));
}

TEST_F(ProfileRegistry, ProfilePathIsUnquotedAndExpanded) {
  tqn::test::env_pin drive{"SystemDrive", "C:"};
  const char* kList = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\";
  auto put = [&](const std::string& sid, const std::string& text) {
    reg::system_scope system;
    reg::key_t k;
    ASSERT_EQ(reg::create_key(reg::hive::local_machine, kList + sid, reg::key_all_access | reg::key_wow64_64, &k,
                              nullptr),
              0);
    std::string b = Utf16(text, true);
    ASSERT_EQ(reg::set_value(k, "ProfileImagePath", reg::reg_expand_sz, b.data(), b.size()), 0);
  };
  put("S-1-5-21-1-2-3-1001", "\"%SystemDrive%\\Users\\alice\"");
  put("S-1-5-21-1-2-3-1002", "%NoSuchVariable%\\bob");
  put("S-1-5-21-1-2-3-1003", "");
  std::wstring folder;
  ASSERT_TRUE(installer::GetUserProfilePathBySid(L"S-1-5-21-1-2-3-1001", &folder));
  EXPECT_EQ(folder, L"C:\\Users\\alice");
  ASSERT_TRUE(installer::GetUserProfilePathBySid(L"S-1-5-21-1-2-3-1002", &folder));
  EXPECT_EQ(folder, L"%NoSuchVariable%\\bob");
  folder = L"kept";
  EXPECT_FALSE(installer::GetUserProfilePathBySid(L"S-1-5-21-1-2-3-1003", &folder));
  EXPECT_FALSE(installer::GetUserProfilePathBySid(L"S-1-5-21-1-2-3-9999", &folder));
  EXPECT_EQ(folder, L"kept");
  EXPECT_EQ(plat::winsys::expand_environment_strings(L"50% of %SystemDrive%%"), L"50% of C:%");
}

}  // namespace
}  // namespace user_profile_test_cases
