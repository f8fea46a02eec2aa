#include <gtest/gtest.h>

#include <string>

#include "platform/os/os.h"
#include "util/sysinfo.h"

namespace {

plat::os::identity_t windows(uint32_t major, uint32_t minor, uint8_t type, uint32_t info,
                             uint16_t arch) {
  plat::os::identity_t id;
  id.version = id.reported = plat::os::version_t{major, minor, 0};
  id.product_type = type;
  id.product_info = info;
  id.architecture = arch;
  id.suite_mask = 0;
  return id;
}

TEST(SystemInfo, Descriptions) {
  const struct {
    uint32_t major, minor;
    uint8_t type;
    uint32_t info;
    uint16_t arch;
    const char* want;
  } cases[] = {
      {6, 1, plat::os::kWorkstation, 1, plat::os::kArchAmd64, "Windows 7, 64bits, Ultimate Edition"},
      {6, 1, plat::os::kWorkstation, 1, plat::os::kArchX86, "Windows 7, Ultimate Edition"},
      {6, 4, plat::os::kWorkstation, 4, plat::os::kArchAmd64,
       "Windows 10 workstation, 64bits, Enterprise Edition"},
      {6, 2, plat::os::kServer, 7, plat::os::kArchAmd64,
       "Windows Server 2012, 64bits, Server Standard Edition (full installation)"},
      {6, 9, plat::os::kWorkstation, 99, plat::os::kArchAmd64,
       "Newer system, 64bits, An unknown product"},
      {5, 1, plat::os::kWorkstation, 0, plat::os::kArchX86, "Windows XP"},
      {5, 2, plat::os::kWorkstation, 0, plat::os::kArchAmd64, "Windows XP Professional x64 Edition"},
      {5, 2, plat::os::kServer, 0, plat::os::kArchX86, "Windows Server 2003"},
      {10, 0, plat::os::kWorkstation, 0x30, plat::os::kArchAmd64, "Windows undefined"},
  };
  for (const auto& c : cases) {
    plat::os::scoped_identity id(windows(c.major, c.minor, c.type, c.info, c.arch));
    char buf[256];
    tqn::system_description(buf);
    EXPECT_STREQ(buf, c.want) << c.major << "." << c.minor;
  }
}

TEST(SystemInfo, VersionChecks) {
  plat::os::scoped_identity id(windows(6, 1, plat::os::kWorkstation, 1, plat::os::kArchX86));
  EXPECT_TRUE(tqn::is_os_version(6, 1, 0, 0));
  EXPECT_TRUE(tqn::is_os_version(6, 1, 1, 1));
  EXPECT_FALSE(tqn::is_os_version(6, 1, 3, 0));
  EXPECT_FALSE(tqn::is_os_version(6, 2, 0, 0));
  EXPECT_FALSE(tqn::is_64bits_system());
}

TEST(SystemInfo, HtmlEngine) {
  char buf[65];
  EXPECT_EQ(tqn::html_engine_version_text(buf, 64), 2);
  EXPECT_EQ(tqn::html_engine_version_text(buf, 65), 0);
  EXPECT_STREQ(buf, "not installed");
  uint32_t a, b, c, d;
  EXPECT_EQ(tqn::html_engine_version(&a, &b, &c, &d), 999);
  EXPECT_EQ(tqn::html_engine_version(nullptr, &b, &c, &d), 2);
}

}  // namespace
