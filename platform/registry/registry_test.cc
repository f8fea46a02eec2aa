#include "platform/registry/registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/paths/paths.h"

namespace reg = plat::registry;

namespace {

std::vector<uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

TEST(Registry, RootIsInThePrivateAppDataUnlessSet) {
  EXPECT_EQ(reg::root(), plat::paths::join(plat::paths::app_data_root(), "registry"));
}

TEST(Registry, CreateOpenAndBinaryValuesRoundTrip) {
  reg::key_t k;
  bool created = false;
  ASSERT_EQ(reg::open_key(reg::hive::current_user, "Software\\Orva\\Sharing", reg::key_read, &k), reg::not_found);
  ASSERT_EQ(reg::create_key(reg::hive::current_user, "Software\\Orva\\Sharing", reg::key_all_access, &k, &created), 0);
  EXPECT_TRUE(created);
  const std::vector<uint8_t> seed = bytes(std::string("\x00\x01\xff\x7f", 4) + std::string(28, 'x'));
  ASSERT_EQ(reg::set_value(k, "sk", reg::reg_binary, seed.data(), seed.size()), 0);

  // A second open, by another spelling, sees the same key and value.
  reg::key_t again;
  ASSERT_EQ(reg::create_key(reg::hive::current_user, "software/ORVA//sharing\\", reg::key_all_access, &again, &created), 0);
  EXPECT_FALSE(created);
  uint32_t type = 0;
  std::vector<uint8_t> got;
  ASSERT_EQ(reg::query_value(again, "SK", &type, &got), 0);
  EXPECT_EQ(type, reg::reg_binary);
  EXPECT_EQ(got, seed);
  // Parents exist as keys of their own.
  ASSERT_EQ(reg::open_key(reg::hive::current_user, "Software\\Orva", reg::key_read, &k), 0);
  std::vector<std::string> names;
  ASSERT_EQ(reg::enum_subkeys(k, &names), 0);
  EXPECT_EQ(names, std::vector<std::string>{"Sharing"});

  // The buffer form reports the room it needs.
  uint8_t small[4];
  uint32_t size = sizeof small;
  EXPECT_EQ(reg::query_value(again, "sk", &type, small, &size), reg::more_data);
  EXPECT_EQ(size, 32u);
  EXPECT_EQ(reg::query_value(again, "missing", &type, &got), reg::not_found);

  // Replacing and deleting.
  const uint32_t dword = 7;
  ASSERT_EQ(reg::set_value(again, "sk", reg::reg_dword, &dword, 4), 0);
  ASSERT_EQ(reg::query_value(again, "sk", &type, &got), 0);
  EXPECT_EQ(type, reg::reg_dword);
  EXPECT_EQ(got.size(), 4u);
  EXPECT_EQ(reg::delete_value(again, "sk"), 0);
  EXPECT_EQ(reg::query_value(again, "sk", &type, &got), reg::not_found);
  EXPECT_EQ(reg::delete_key(reg::hive::current_user, "Software\\Orva", 0), 0);
  EXPECT_EQ(reg::open_key(reg::hive::current_user, "Software\\Orva\\Sharing", reg::key_read, &k), reg::not_found);
}

TEST(Registry, HiveFilesArePrivate) {
  reg::key_t k;
  ASSERT_EQ(reg::create_key(reg::hive::current_user, "Software\\Orva\\Sharing", reg::key_all_access, &k, nullptr), 0);
  const uint8_t v[2] = {1, 2};
  ASSERT_EQ(reg::set_value(k, "sk", reg::reg_binary, v, 2), 0);
  struct stat st{};
  ASSERT_EQ(::stat(reg::root().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(plat::paths::join(reg::root(), "HKEY_CURRENT_USER.hive").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(Registry, ViewsOfTheMachineHiveAreSeparate) {
  reg::key_t k32, k64;
  ASSERT_EQ(reg::create_key(reg::hive::local_machine, "Software\\X", reg::key_all_access, &k32, nullptr), 0);
  const uint32_t one = 1;
  ASSERT_EQ(reg::set_value(k32, "v", reg::reg_dword, &one, 4), 0);
  EXPECT_EQ(reg::open_key(reg::hive::local_machine, "Software\\X", reg::key_read | reg::key_wow64_64, &k64), reg::not_found);
  EXPECT_EQ(reg::open_key(reg::hive::local_machine, "Software\\X", reg::key_read | reg::key_wow64_32, &k64), 0);
}

TEST(Registry, DamagedHiveIsReportedNotRead) {
  ASSERT_TRUE(plat::paths::ensure_private_dir(reg::root()));
  std::ofstream(plat::paths::join(reg::root(), "HKEY_USERS.hive")) << "TQNREG1\n\xff\xff\xff\x7f";
  reg::key_t k;
  EXPECT_EQ(reg::open_key(reg::hive::users, "A", reg::key_read, &k), reg::invalid_data);
  EXPECT_EQ(reg::create_key(reg::hive::users, "A", reg::key_all_access, &k, nullptr), reg::invalid_data);
}

// Several processes writing the same hive at once lose nothing: every change is made under the
// hive's lock over the latest file.
TEST(Registry, ConcurrentProcessesKeepEveryValue) {
  reg::key_t k;
  ASSERT_EQ(reg::create_key(reg::hive::current_user, "Software\\Shared", reg::key_all_access, &k, nullptr), 0);
  constexpr int kProcs = 4, kEach = 40;
  std::vector<pid_t> kids;
  for (int p = 0; p < kProcs; ++p) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int bad = 0;
      for (int i = 0; i < kEach; ++i) {
        const std::string name = "p" + std::to_string(p) + "_" + std::to_string(i);
        if (reg::set_value(k, name, reg::reg_sz, name.data(), name.size()) != 0) ++bad;
      }
      ::_exit(bad);
    }
    kids.push_back(pid);
  }
  for (pid_t pid : kids) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::vector<std::string> names;
  ASSERT_EQ(reg::enum_values(k, &names), 0);
  EXPECT_EQ(names.size(), static_cast<size_t>(kProcs * kEach));
}

}  // namespace
