/*
 * Runs sections through creation, sharing, removal and refusal against real files in the user's
 * object folder. Some tests work through section objects alone, whose destructors remove the
 * files; others plant a file or link at the path from section_path_for_testing to stand for a
 * crashed holder or a foreign object. The section names are fixed, so two runs by one user at the
 * same time can disturb each other.
 */
#include "platform/shm/shm.h"

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/shm/shm_testing.h"

namespace shm_test_cases {

namespace {

using plat::shm::section;

// lstat does not follow links, so a link at the path counts as existing whatever it points to.
bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

TEST(PlatShm, CreateThenOpenSharesBytesAndSize) {
  // Both start with values a fresh create must overwrite, so the checks below show that it sets
  // them.
  bool existed = true;
  int err = -1;
  auto a = section::create("Local\\shm_share", 1 << 20, &existed, &err);
  ASSERT_TRUE(a);
  EXPECT_FALSE(existed);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(a->size(), 1u << 20);
  auto b = section::open("shm_share", &err);  // "Local\" is dropped as for named objects
  ASSERT_TRUE(b);
  auto* va = static_cast<uint8_t*>(a->map(0, 1 << 20, &err));
  // Length 0 maps through to the end, here 1048576 bytes; unmap has no such shorthand and needs
  // the real length.
  auto* vb = static_cast<uint8_t*>(b->map(0, 0, &err));
  ASSERT_TRUE(va && vb);
  va[12345] = 0x5a;
  va[(1 << 20) - 1] = 0xa5;
  EXPECT_EQ(vb[12345], 0x5a);
  EXPECT_EQ(vb[(1 << 20) - 1], 0xa5);
  EXPECT_TRUE(section::unmap(va, 1 << 20));
  EXPECT_TRUE(section::unmap(vb, 1 << 20));

  // A second create opens the same object and ignores its size.
  auto c = section::create("shm_share", 4096, &existed, &err);
  ASSERT_TRUE(c);
  EXPECT_TRUE(existed);
  EXPECT_EQ(err, plat::shm::kErrorAlreadyExists);
  EXPECT_EQ(c->size(), 1u << 20);
}

TEST(PlatShm, FileIsPrivateAndGoesWithTheLastHolder) {
  const std::string path = plat::shm::section_path_for_testing("shm_life");
  ASSERT_FALSE(path.empty());
  bool existed = false;
  int err = 0;
  auto a = section::create("shm_life", 8192, &existed, &err);
  ASSERT_TRUE(a);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  struct stat dir {};
  ASSERT_EQ(::stat(path.substr(0, path.rfind('/')).c_str(), &dir), 0);
  EXPECT_EQ(dir.st_mode & 0777, 0700u);
  auto b = section::open("shm_life", &err);
  ASSERT_TRUE(b);
  // The destructor drops a's lock, then tries for an exclusive one. It fails against b's shared
  // lock, because flock treats separately opened descriptors as separate holders even within one
  // process.
  a.reset();
  EXPECT_TRUE(exists(path)) << "another holder is left";
  b.reset();
  EXPECT_FALSE(exists(path));
  EXPECT_FALSE(section::open("shm_life", &err));
  EXPECT_EQ(err, plat::shm::kErrorFileNotFound);
}

TEST(PlatShm, AnotherProcessSeesTheBytes) {
  bool existed = false;
  int err = 0;
  auto a = section::create("shm_child", 4096, &existed, &err);
  ASSERT_TRUE(a);
  auto* v = static_cast<uint8_t*>(a->map(0, 4096, &err));
  ASSERT_TRUE(v);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // The child opens the section by name instead of using the inherited mapping, and a's shared
  // lock keeps the file from being taken for a leftover. Leaving through _exit skips destructors
  // and the test framework's own shutdown.
  if (pid == 0) {
    int e = 0;
    auto s = section::open("shm_child", &e);
    auto* w = s ? static_cast<uint8_t*>(s->map(0, 4096, &e)) : nullptr;
    if (w) std::memcpy(w + 100, "child", 5);
    ::_exit(w ? 0 : 1);
  }
  int status = 0;
  // Waiting first also puts the child's write before the comparison below.
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(std::memcmp(v + 100, "child", 5), 0);
  section::unmap(v, 4096);
}

TEST(PlatShm, LeftoverNobodyHoldsIsReplaced) {
  const std::string path = plat::shm::section_path_for_testing("shm_stale");
  int err = 0;
  bool existed = false;
  { auto probe = section::create("shm_probe", 4096, &existed, &err); }  // makes the folder
  const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, 100), 0);
  ::close(fd);
  // The planted file is private but unlocked, so attach gets the exclusive lock, unlinks the file
  // and reports it absent.
  EXPECT_FALSE(section::open("shm_stale", &err));
  EXPECT_EQ(err, plat::shm::kErrorFileNotFound);
  // O_EXCL succeeds only if the open above really removed the first file. It also plants a second,
  // empty leftover for create to replace.
  const int again = ::open(path.c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
  ASSERT_GE(again, 0);
  ::close(again);
  auto s = section::create("shm_stale", 65536, &existed, &err);
  ASSERT_TRUE(s);
  EXPECT_FALSE(existed);
  EXPECT_EQ(s->size(), 65536u);
}

TEST(PlatShm, ObjectNotOursIsRefusedAndKept) {
  const std::string path = plat::shm::section_path_for_testing("shm_foreign");
  int err = 0;
  bool existed = false;
  { auto probe = section::create("shm_probe2", 4096, &existed, &err); }
  const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_RDWR, 0644);
  ASSERT_GE(fd, 0);
  // The umask can strip bits from the mode given to open: under 077 the file would be 0600 and
  // pass as a leftover. With 0644, the group and other bits (044) make is_ours refuse it before
  // any lock or unlink.
  ASSERT_EQ(::fchmod(fd, 0644), 0);
  ASSERT_EQ(::ftruncate(fd, 4096), 0);
  EXPECT_FALSE(section::open("shm_foreign", &err));
  EXPECT_EQ(err, plat::shm::kErrorAccessDenied);
  EXPECT_FALSE(section::create("shm_foreign", 4096, &existed, &err));
  EXPECT_EQ(err, plat::shm::kErrorAccessDenied);
  EXPECT_TRUE(exists(path));
  ::close(fd);
  // A link in the object's place is refused too.
  ::unlink(path.c_str());
  // O_NOFOLLOW makes the open fail with ELOOP, which is reported as access denied.
  ASSERT_EQ(::symlink("/dev/null", path.c_str()), 0);
  EXPECT_FALSE(section::open("shm_foreign", &err));
  EXPECT_EQ(err, plat::shm::kErrorAccessDenied);
  ::unlink(path.c_str());
}

TEST(PlatShm, ViewPastTheObjectsEndIsRefused) {
  bool existed = false;
  int err = 0;
  auto s = section::create("shm_small", 4096, &existed, &err);
  ASSERT_TRUE(s);
  auto o = section::open("shm_small", &err);
  ASSERT_TRUE(o);
  // 8192 exceeds the 4096 bytes left from offset 0. mmap itself would accept such a range, and
  // touching the page past the end would raise SIGBUS.
  EXPECT_EQ(o->map(0, 8192, &err), nullptr);
  EXPECT_EQ(err, plat::shm::kErrorAccessDenied);
  void* v = o->map(0, 4096, &err);
  EXPECT_NE(v, nullptr);
  section::unmap(v, 4096);
}

TEST(PlatShm, RefusedNamesAndFailedReservation) {
  int err = 0;
  bool existed = false;
  // "Local\" is refused because nothing is left once the prefix is dropped.
  for (const char* name : {"", "a/b", "a\\b", "Local\\"}) {
    EXPECT_FALSE(section::create(name, 4096, &existed, &err)) << name;
    EXPECT_EQ(err, plat::shm::kErrorInvalidName) << name;
  }
  EXPECT_FALSE(section::create("shm_zero", 0, &existed, &err));
  EXPECT_EQ(err, plat::shm::kErrorInvalidParameter);
  // The flag is shared by the whole process, so it is cleared right after the call. EXPECT carries
  // on after a failure; an ASSERT here could return with the flag still set and break later tests.
  plat::shm::fail_reserve_for_testing(true);
  EXPECT_FALSE(section::create("shm_full", 4096, &existed, &err));
  plat::shm::fail_reserve_for_testing(false);
  EXPECT_EQ(err, plat::shm::kErrorCommitmentLimit);
  // The reservation fails while the file still has its temporary name, so the section's own name
  // never appears.
  EXPECT_FALSE(exists(plat::shm::section_path_for_testing("shm_full")));
}

}  // namespace
}  // namespace shm_test_cases
