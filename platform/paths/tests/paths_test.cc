#include "platform/paths/paths.h"

#include <gtest/gtest.h>

#include "tools/testing/env.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace paths_test_cases {

namespace pp = plat::paths;

namespace {

using tqn::test::env_pin;

std::string test_home() { return std::getenv("TQN_TEST_HOME"); }

mode_t mode_of(const std::string& p) {
  struct stat st{};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

}  // namespace

TEST(PlatPaths, JoinSplitsWindowsNames) {
  struct { const char* base; const char* rest; const char* want; } cases[] = {
      {"/base", "logs\\share", "/base/logs/share"},
      {"/base/", "\\Larkel\\data\\Larkel.ini", "/base/Larkel/data/Larkel.ini"},
      {"/base", "", "/base"},
      {"", "a\\b", "a/b"},
      {"/", "x", "/x"},
      {"/a\\\\b//", "c\\", "/a/b/c/"},
  };
  for (const auto& c : cases) EXPECT_EQ(pp::join(c.base, c.rest), c.want) << c.base << " + " << c.rest;
  EXPECT_EQ(pp::join("/r", "Larkel", "logs\\share", "x.log"), "/r/Larkel/logs/share/x.log");
  EXPECT_EQ(pp::dir_name("/r/x.log"), "/r");
  EXPECT_EQ(pp::dir_name("/x.log"), "/");
  EXPECT_EQ(pp::dir_name("x.log"), "");
  EXPECT_EQ(pp::file_name("/r/x.log"), "x.log");
}

TEST(PlatPaths, AppDataRootOrder) {
  {
    env_pin a("APPDATA", "/custom/appdata/");
    EXPECT_EQ(pp::app_data_root(), "/custom/appdata");
  }
  env_pin a("APPDATA", nullptr);
  {
    env_pin x("XDG_CONFIG_HOME", "/xdg/config");
    EXPECT_EQ(pp::app_data_root(), "/xdg/config");
  }
  env_pin x("XDG_CONFIG_HOME", "relative/ignored");
  env_pin h("HOME", "/home/someone");
  EXPECT_EQ(pp::app_data_root(), "/home/someone/.config");
}

TEST(PlatPaths, ProgramFolder) {
  const std::string exe = pp::program_path();
  EXPECT_EQ(pp::file_name(exe), "plat_unit_test");
  EXPECT_TRUE(pp::dir_exists(pp::program_dir()));
  EXPECT_TRUE(pp::file_exists(exe));
}

TEST(PlatPaths, TempFilesAreUniqueAndPrivate) {
  std::string p1, p2;
  const int f1 = pp::create_temp_file(pp::temp_dir(), "sktmp", ".tmp", &p1);
  const int f2 = pp::create_temp_file(pp::temp_dir(), "sktmp", ".tmp", &p2);
  ASSERT_GE(f1, 0);
  ASSERT_GE(f2, 0);
  EXPECT_NE(p1, p2);
  EXPECT_EQ(pp::file_name(p1).substr(0, 5), "sktmp");
  EXPECT_EQ(p1.substr(p1.size() - 4), ".tmp");
  EXPECT_EQ(mode_of(p1), 0600u);
  EXPECT_NE(::fcntl(f1, F_GETFD) & FD_CLOEXEC, 0);
  ::close(f1);
  ::close(f2);
  EXPECT_EQ(pp::create_temp_file(pp::temp_dir(), "a/b", "", nullptr), -1);
}

TEST(PlatPaths, UserTempFolderRefusesLinks) {
  const std::string dir = pp::user_temp_dir();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(mode_of(dir), 0700u);
  const int fd = pp::open_user_temp_file("mjpg.mjpg", O_CREAT | O_RDWR | O_TRUNC);
  ASSERT_GE(fd, 0);
  ::close(fd);
  EXPECT_EQ(mode_of(pp::join(dir, "mjpg.mjpg")), 0600u);

  // A link planted under a fixed name is not followed.
  const std::string target = pp::join(test_home(), "victim");
  ASSERT_EQ(::symlink(target.c_str(), pp::join(dir, "planted").c_str()), 0);
  errno = 0;
  EXPECT_EQ(pp::open_user_temp_file("planted", O_CREAT | O_WRONLY), -1);
  EXPECT_EQ(errno, ELOOP);
  EXPECT_FALSE(pp::file_exists(target));
  for (const char* bad : {"", ".", "..", "a/b", "..\\x"}) {
    EXPECT_EQ(pp::open_user_temp_file(bad, O_RDONLY), -1) << bad;
  }
}

TEST(PlatPaths, PrivateFoldersAreCheckedAndTightened) {
  const std::string d = pp::join(test_home(), "loose");
  ASSERT_EQ(::mkdir(d.c_str(), 0777), 0);
  ::chmod(d.c_str(), 0777);
  EXPECT_TRUE(pp::ensure_private_dir(d));
  EXPECT_EQ(mode_of(d), 0700u);
  // A link to a folder is refused, even to one of ours.
  const std::string link = pp::join(test_home(), "link");
  ASSERT_EQ(::symlink(d.c_str(), link.c_str()), 0);
  EXPECT_FALSE(pp::ensure_private_dir(link));
  // A file in the way is refused.
  const std::string file = pp::join(test_home(), "file");
  ::close(::open(file.c_str(), O_CREAT | O_WRONLY, 0600));
  EXPECT_FALSE(pp::ensure_private_dir(file));
}

TEST(PlatPaths, RuntimeFolder) {
  // The test main gives a private XDG_RUNTIME_DIR; it is taken as it is.
  EXPECT_EQ(pp::runtime_dir(), std::getenv("XDG_RUNTIME_DIR"));
  // One that others can enter is not used; the per-user fallback is.
  const std::string open_dir = pp::join(test_home(), "open-run");
  ASSERT_EQ(::mkdir(open_dir.c_str(), 0700), 0);
  ::chmod(open_dir.c_str(), 0755);
  env_pin x("XDG_RUNTIME_DIR", open_dir.c_str());
  const std::string rt = pp::runtime_dir();
  EXPECT_NE(rt, open_dir);
  EXPECT_EQ(pp::dir_name(rt), pp::temp_dir());
  EXPECT_EQ(mode_of(rt), 0700u);
  env_pin none("XDG_RUNTIME_DIR", nullptr);
  EXPECT_EQ(pp::runtime_dir(), rt);
}

TEST(PlatPaths, DirectoryChain) {
  const std::string base = test_home();
  EXPECT_TRUE(pp::create_directory_chain(pp::join(base, "a\\b\\c")));
  EXPECT_TRUE(pp::dir_exists(pp::join(base, "a")));
  EXPECT_TRUE(pp::dir_exists(pp::join(base, "a/b/c")));
  EXPECT_TRUE(pp::create_directory_chain(pp::join(base, "a/b/c")));  // existing is fine
  // A file in the middle stops the chain: the result says so, nothing crashes.
  const std::string file = pp::join(base, "f");
  ::close(::open(file.c_str(), O_CREAT | O_WRONLY, 0600));
  EXPECT_FALSE(pp::create_directory_chain(pp::join(file, "x/y")));
  EXPECT_TRUE(pp::file_exists(file));
}

// The documents and desktop folders: the XDG variables when absolute, else under HOME.
TEST(PlatPaths, DocumentsAndDesktop) {
  {
    env_pin d("XDG_DOCUMENTS_DIR", "/srv/docs/");
    env_pin k("XDG_DESKTOP_DIR", "/srv/desk");
    EXPECT_EQ(pp::documents_dir(), "/srv/docs");
    EXPECT_EQ(pp::desktop_dir(), "/srv/desk");
  }
  env_pin d("XDG_DOCUMENTS_DIR", "relative");
  env_pin k("XDG_DESKTOP_DIR", nullptr);
  env_pin h("HOME", "/home/room");
  EXPECT_EQ(pp::documents_dir(), "/home/room/Documents");
  EXPECT_EQ(pp::desktop_dir(), "/home/room/Desktop");
}

TEST(PlatPaths, SocketFolderLeavesRoomForNames) {
  // 108 bytes of sun_path: the folder, '/', a 64-byte name and the terminating zero.
  const struct {
    size_t length;
    bool fits;
  } cases[] = {{1, true}, {42, true}, {43, false}, {107, false}, {300, false}};
  for (const auto& c : cases) {
    std::string dir = "/" + std::string(c.length - 1, 'd');
    errno = 0;
    EXPECT_EQ(pp::socket_dir_fits(dir), c.fits) << c.length;
    if (!c.fits) {
      EXPECT_EQ(errno, ENAMETOOLONG) << c.length;
    }
  }
  EXPECT_FALSE(pp::socket_dir_fits(""));
}

TEST(PlatPathsCase, ComponentsMatchWithoutRegardToCase) {
  const std::string base = std::string(std::getenv("TMPDIR")) + "/case_walk";
  ASSERT_TRUE(pp::create_directory_chain(base + "/orva/Data"));
  const int fd = ::open((base + "/orva/Data/Orvanet.INI").c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  ::close(fd);
  struct row {
    const char* rest;
    const char* found;
  };
  const row rows[] = {
      {"\\Orva\\data\\Orvanet.ini", "/orva/Data/Orvanet.INI"},
      {"\\orva\\data\\orvanet.ini", "/orva/Data/Orvanet.INI"},
      {"ORVA/DATA", "/orva/Data"},
      {"\\Orva\\missing\\Orvanet.ini", "/orva/missing/Orvanet.ini"},  // kept as written
      {"", ""},
  };
  for (const row& r : rows) EXPECT_EQ(pp::find_ignoring_case(base, r.rest), base + r.found) << r.rest;
}
}  // namespace paths_test_cases
