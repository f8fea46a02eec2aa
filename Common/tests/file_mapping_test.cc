#include "Common/file_mapping.h"

#include <cstring>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "Common/dwx_settings.h"
#include "Common/tests/problem_log.h"
#include "platform/shm/shm_testing.h"

namespace {

using common_test::problem_log;

bool contains(const std::string& hay, const std::string& needle) {
  return hay.find(needle) != std::string::npos;
}

class FileMapping : public ::testing::Test {
 protected:
  void SetUp() override {
    common_test::fresh_larkel();
    dwx_settings::instance().init(L"skylent", L"/opt/skylent", L"");
  }
};

TEST_F(FileMapping, CreatorAndOpenerShareOneView) {
  CFileMapping made;
  ASSERT_TRUE(made.Initialize(0x100000, L"fm_share"));
  EXPECT_EQ(made.GetBuffer(), nullptr) << "the half-size probe view is gone again";
  ASSERT_TRUE(made.CreateBuffer(0x100000));
  EXPECT_FALSE(made.CreateBuffer(0x100000));
  EXPECT_TRUE(contains(problem_log(), "filemap error : re-map view"));
  std::memcpy(static_cast<uint8_t*>(made.GetBuffer()) + 0xfff00, "picture", 7);

  CFileMapping room;
  ASSERT_TRUE(room.Initialize(L"fm_share"));
  EXPECT_EQ(room.GetSize(), 0x100000u);
  ASSERT_TRUE(room.CreateBuffer(0x100000));
  EXPECT_EQ(std::memcmp(static_cast<uint8_t*>(room.GetBuffer()) + 0xfff00, "picture", 7), 0);
  const std::string log = problem_log();
  EXPECT_TRUE(contains(log, "create filemap fm_share handle:"));
  EXPECT_TRUE(contains(log, "CFileMapping : open file mapping(fm_share)"));
  EXPECT_TRUE(contains(log, "CFileMapping::CreateBuffer, bufsize=1048576"));

  const std::string path = plat::shm::section_path_for_testing("fm_share");
  made.Close();
  room.Close();
  struct stat st {};
  EXPECT_NE(::stat(path.c_str(), &st), 0) << "the last holder removes the section";
}

TEST_F(FileMapping, FailuresAreLoggedNotFaults) {
  CFileMapping m;
  EXPECT_FALSE(m.Initialize(L"fm_missing"));
  EXPECT_TRUE(contains(problem_log(), "Unable to open file mapping(fm_missing). Error is 2"));

  // A full file system fails at creation with the reservation, never later at a write.
  plat::shm::fail_reserve_for_testing(true);
  EXPECT_FALSE(m.Initialize(0x4000000, L"fm_full"));
  plat::shm::fail_reserve_for_testing(false);
  EXPECT_TRUE(contains(problem_log(), "Unable to create file mapping(fm_full). Error is 1455"));

  // A section smaller than the view asked for is refused at mapping time.
  CFileMapping small;
  ASSERT_TRUE(small.Initialize(4096, L"fm_small"));
  CFileMapping opener;
  ASSERT_TRUE(opener.Initialize(L"fm_small"));
  EXPECT_FALSE(opener.CreateBuffer(0x4000000));
  EXPECT_EQ(opener.GetBufferSize(), 0u);
  EXPECT_TRUE(contains(problem_log(), "Unable to map to the current address space."));
  EXPECT_FALSE(CFileMapping().CreateBuffer(16)) << "no section";
}

}  // namespace
