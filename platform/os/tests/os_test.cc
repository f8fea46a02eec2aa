#include "platform/os/os.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace os_test_cases {

namespace po = plat::os;

namespace {

// Sets the PLAT_OS_* variables for one test and clears them afterwards.
class os_env {
 public:
  os_env(std::initializer_list<std::pair<const char*, const char*>> vars) {
    for (const auto& [k, v] : vars) {
      ::setenv(k, v, 1);
      names_.push_back(k);
    }
  }
  ~os_env() {
    for (const auto& k : names_) ::unsetenv(k.c_str());
  }

 private:
  std::vector<std::string> names_;
};

}  // namespace

TEST(PlatOs, DefaultIsWindows10WorkstationAmd64) {
  const po::identity_t id = po::from_environment();
  EXPECT_EQ(id.version.major, 10u);
  EXPECT_EQ(id.version.minor, 0u);
  EXPECT_EQ(id.reported.major, 10u);
  EXPECT_EQ(id.platform_id, 2u);
  EXPECT_EQ(id.product_type, po::kWorkstation);
  EXPECT_EQ(id.architecture, po::kArchAmd64);
  EXPECT_TRUE(po::is_64bit());
  EXPECT_GE(po::identity().processor_count, 1u);
  EXPECT_EQ(po::description().rfind("Windows 10.0.19045 workstation amd64 (Linux ", 0), 0u)
      << po::description();
}

TEST(PlatOs, EnvironmentSelectsTheIdentity) {
  os_env e({{"PLAT_OS_VERSION", "6.1.7601"},
            {"PLAT_OS_PRODUCT", "Server"},
            {"PLAT_OS_ARCH", "x86"},
            {"PLAT_OS_SERVICE_PACK", "1.0"},
            {"PLAT_OS_REPORTED_VERSION", "6.1"}});
  const po::identity_t id = po::from_environment();
  EXPECT_EQ(id.version.major, 6u);
  EXPECT_EQ(id.version.minor, 1u);
  EXPECT_EQ(id.version.build, 7601u);
  EXPECT_EQ(id.reported.build, 7601u);  // build not given: the real one
  EXPECT_EQ(id.product_type, po::kServer);
  EXPECT_EQ(id.architecture, po::kArchX86);
  EXPECT_EQ(id.service_pack_major, 1u);
  EXPECT_EQ(id.service_pack, "Service Pack 1");
}

TEST(PlatOs, BadEnvironmentValuesAreIgnored) {
  os_env e({{"PLAT_OS_VERSION", "ten"},
            {"PLAT_OS_PRODUCT", "toaster"},
            {"PLAT_OS_ARCH", "65536"},
            {"PLAT_OS_SERVICE_PACK", "1.x"},
            {"PLAT_OS_REPORTED_VERSION", "6..2"}});
  const po::identity_t id = po::from_environment();
  EXPECT_EQ(id.version.major, 10u);
  EXPECT_EQ(id.reported.major, 10u);
  EXPECT_EQ(id.product_type, po::kWorkstation);
  EXPECT_EQ(id.architecture, po::kArchAmd64);
  EXPECT_EQ(id.service_pack_major, 0u);
}

TEST(PlatOs, VersionComparisonBranches) {
  struct row {
    uint32_t major, minor;
    uint16_t sp;
    bool want;
  };
  po::identity_t win7sp1;
  win7sp1.version = {6, 1, 7601};
  win7sp1.service_pack_major = 1;
  po::scoped_identity pin(win7sp1);
  const row rows[] = {
      {6, 0, 0, true}, {6, 1, 0, true}, {6, 1, 1, true}, {6, 1, 2, false},
      {6, 2, 0, false}, {5, 9, 9, true}, {10, 0, 0, false},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(po::is_version_at_least(r.major, r.minor, r.sp), r.want)
        << r.major << "." << r.minor << " sp" << r.sp;
  }
}

TEST(PlatOs, ScopedIdentityOverridesAndRestores) {
  {
    po::identity_t id;
    id.version = {10, 0, 20348};
    id.reported = {6, 2, 9200};
    id.product_type = po::kServer;
    id.architecture = po::kArchUnknown;
    po::scoped_identity pin(id);
    EXPECT_EQ(po::identity().reported.minor, 2u);
    EXPECT_FALSE(po::is_64bit());
    EXPECT_NE(po::description().find("10.0.20348 server unknown"), std::string::npos);
  }
  EXPECT_EQ(po::identity().product_type, po::kWorkstation);
  EXPECT_TRUE(po::is_64bit());
}

TEST(PlatOsUser, UserNameIsTheEffectiveUsersAccount) {
  std::string expected;
  FILE* f = ::popen("id -un", "r");
  ASSERT_NE(f, nullptr);
  char line[256] = {};
  if (std::fgets(line, sizeof line, f)) expected = line;
  ::pclose(f);
  while (!expected.empty() && expected.back() == '\n') expected.pop_back();
  EXPECT_FALSE(expected.empty());
  EXPECT_EQ(po::user_name(), expected);
}

TEST(PlatOsLanguage, LocaleToLanguageId) {
  struct row {
    const char* locale;
    uint16_t id;
  } rows[] = {{"en_US.UTF-8", 1033}, {"de_DE.UTF-8", 1031}, {"de_LU.UTF-8", 1031}, {"zh_TW.UTF-8", 1028},
              {"zh_CN.GB18030", 2052}, {"fr_CA@euro", 3084}, {"C", 1033}, {"POSIX", 1033}, {"", 1033},
              {"xx_YY", 1033}, {"ja", 1041}};
  for (const auto& r : rows) EXPECT_EQ(plat::os::language_id_of_locale(r.locale), r.id) << r.locale;
}

TEST(PlatOs, ComputerNameIsTheHostNameUnlessOverriddenAndCountsCalls) {
  char host[256] = {};
  ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
  const uint64_t before = po::computer_name_calls();
  EXPECT_EQ(po::computer_name(), std::string(host));
  {
    po::scoped_computer_name pin("ROOM-7");
    EXPECT_EQ(po::computer_name(), "ROOM-7");
  }
  {
    po::scoped_computer_name none("");
    EXPECT_EQ(po::computer_name(), "");
  }
  EXPECT_EQ(po::computer_name(), std::string(host));
  EXPECT_EQ(po::computer_name_calls() - before, 4u);
}
}  // namespace os_test_cases
