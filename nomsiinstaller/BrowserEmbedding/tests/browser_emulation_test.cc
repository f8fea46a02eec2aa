// Browser emulation and the signage player's features: the version probe, the emulation values,
// the scopes of registering and removing, compared through the registry's .reg export.
#include <gtest/gtest.h>

#include <string>

#include "nomsiinstaller/BrowserEmbedding/browser_emulation.h"
#include "nomsiinstaller/installer_log.h"
#include "platform/text/text.h"
#include "platform/winsys/winsys.h"
#include "tools/sandbox/machine.h"
#include "tools/testing/env.h"
#include "tools/testing/files.h"

namespace browser_emulation_test_cases {

namespace {

namespace ws = plat::winsys;
namespace reg = plat::registry;
using namespace PrsBrowserEmulation;

constexpr const char* kEmulation = "Software\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\FEATURE_BROWSER_EMULATION";

class BrowserEmulation : public ::testing::Test {
 protected:
  void SetUp() override {
    static int n = 0;
    root_ = tqn::test::tmp_path("iereg" + std::to_string(++n));
    ASSERT_TRUE(tqn::sandbox::machine_builder().build(root_));
    ASSERT_TRUE(ws::set_root(root_));
    ASSERT_TRUE(installer::OpenInstallerLog(false));
    sid_.set(tqn::sandbox::kAdminSid);
    elevated_.set("1");
  }
  void TearDown() override { installer::CloseInstallerLog(); }
  void SetVersion(const char* name, const char* text) {
    reg::key_t k;
    ASSERT_EQ(reg::create_key(reg::hive::local_machine, "Software\\Microsoft\\Internet Explorer", reg::key_all_access, &k, nullptr), 0);
    const std::string le = plat::text::utf8_to_utf16le(text) + std::string(2, '\0');
    ASSERT_EQ(reg::set_value(k, name, reg::reg_sz, le.data(), le.size()), 0);
  }
  // The emulation value of a program, -1 when missing.
  int64_t Emulation(reg::hive h, const char* program, const std::string& prefix = "") {
    reg::key_t k;
    if (reg::open_key(h, prefix + kEmulation, reg::key_read, &k) != 0) return -1;
    uint32_t type = 0, v = 0, size = 4;
    if (reg::query_value(k, program, &type, &v, &size) != 0) return -1;
    return v;
  }
  std::string Export(reg::hive h) {
    std::string out;
    reg::export_reg(h, "Software", reg::key_read, &out);
    return out;
  }

  std::string root_;
  tqn::test::env_pin root_pin_{ws::kRootEnv, nullptr};
  tqn::test::env_pin reg_pin_{ws::kRegistryRootEnv, nullptr};
  tqn::test::env_pin sid_{ws::kSidEnv, nullptr};
  tqn::test::env_pin elevated_{ws::kElevatedEnv, nullptr};
};

TEST_F(BrowserEmulation, VersionProbeAndValues) {
  struct row {
    const char* svc;
    const char* version;
    unsigned major;
    int64_t written;  // by mode 1
  } rows[] = {
      {nullptr, nullptr, 0, 11000},
      {"11.0.9600.19000", "9.11.9600.19000", 11, 11000},
      {nullptr, "9.11.9600.19000", 9, 9999},
      {nullptr, "8.0.7601.17514", 8, 8888},
      {"11", nullptr, 0, 11000},
      {"6.0.1", nullptr, 6, 11000},
      {"12.0.1", nullptr, 12, 11000},
  };
  for (const row& r : rows) {
    {
      reg::system_scope system;
      reg::delete_key(reg::hive::local_machine, "Software\\Microsoft", 0);
      if (r.svc) SetVersion("svcVersion", r.svc);
      if (r.version) SetVersion("Version", r.version);
    }
    EXPECT_EQ(GetIEMajorVersion(), r.major) << (r.svc ? r.svc : "-") << " " << (r.version ? r.version : "-");
    ASSERT_TRUE(RegBrowserEmulation("Larkel.exe", 1, true));
    EXPECT_EQ(Emulation(reg::hive::local_machine, "Larkel.exe"), r.written);
  }
  const uint32_t want[] = {0, 7000, 8888, 9999, 10000, 11000, 0};
  const unsigned versions[] = {6, 7, 8, 9, 10, 11, 12};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(EmulationValueForIEVersion(versions[i]), want[i]);
  for (int mode = 7; mode <= 11; ++mode) {
    ASSERT_TRUE(RegBrowserEmulation("Pennart.exe", mode, false));
    EXPECT_EQ(Emulation(reg::hive::current_user, "Pennart.exe"), EmulationValueForIEVersion(mode));
  }
  // Mode 0 writes nothing and succeeds; mode 5 writes nothing and fails; no program fails.
  const std::string before = Export(reg::hive::current_user);
  EXPECT_TRUE(RegBrowserEmulation("Other.exe", 0, false));
  EXPECT_FALSE(RegBrowserEmulation("Other.exe", 5, false));
  EXPECT_FALSE(RegBrowserEmulation(nullptr, 1, false));
  EXPECT_EQ(Export(reg::hive::current_user), before);
}

TEST_F(BrowserEmulation, FeaturesAndTheirScopes) {
  // The feature keys are missing: the first write fails, both keys are made, the second succeeds.
  ASSERT_TRUE(RegBrowserFeatures(true));
  EXPECT_EQ(Emulation(reg::hive::local_machine, "Larkel.exe"), 11000);
  EXPECT_EQ(Emulation(reg::hive::local_machine, "Pennart.exe"), 11000);
  std::string machine = Export(reg::hive::local_machine);
  EXPECT_NE(machine.find("[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\FEATURE_SSLUX]\n"
                         "\"Pennart.exe\"=dword:00000001\n"),
            std::string::npos);
  EXPECT_NE(machine.find("FEATURE_GPU_RENDERING]\n\"Pennart.exe\"=dword:00000001\n"), std::string::npos);
  ASSERT_TRUE(RegBrowserFeatures(true));  // twice changes nothing
  EXPECT_EQ(Export(reg::hive::local_machine), machine);
  UnregBrowserFeatures(true, L"");
  EXPECT_EQ(Emulation(reg::hive::local_machine, "Larkel.exe"), -1);
  EXPECT_EQ(Export(reg::hive::local_machine).find("\"Pennart.exe\""), std::string::npos);

  // A user's SID: emulation goes from HKU\<SID>, the two features from HKCU.
  const std::string alice = tqn::sandbox::kAliceSid;
  {
    tqn::test::env_pin as_alice(ws::kSidEnv, tqn::sandbox::kAliceSid);
    tqn::test::env_pin plain(ws::kElevatedEnv, nullptr);
    ASSERT_TRUE(RegBrowserFeatures(false));
  }
  ASSERT_TRUE(RegBrowserFeatures(false));  // the administrator's own HKCU
  EXPECT_EQ(Emulation(reg::hive::users, "Larkel.exe", alice + "\\"), 11000);
  UnregBrowserFeatures(false, plat::text::utf8_to_wide(alice));
  EXPECT_EQ(Emulation(reg::hive::users, "Larkel.exe", alice + "\\"), -1);
  EXPECT_EQ(Emulation(reg::hive::users, "Pennart.exe", alice + "\\"), -1);
  EXPECT_EQ(Emulation(reg::hive::current_user, "Larkel.exe"), 11000);  // the administrator's stays
  const std::string own = Export(reg::hive::current_user);
  EXPECT_EQ(own.find("FEATURE_SSLUX]\n\"Pennart.exe\""), std::string::npos);
  EXPECT_EQ(own.find("FEATURE_GPU_RENDERING]\n\"Pennart.exe\""), std::string::npos);
  std::string alices;
  ASSERT_EQ(reg::export_reg(reg::hive::users, alice + "\\Software", reg::key_read, &alices), 0);
  EXPECT_NE(alices.find("FEATURE_SSLUX]\n\"Pennart.exe\"=dword:00000001"), std::string::npos);
  EXPECT_NE(tqn::test::read_file(installer::InstallerLogPath())
                .find("[UnregBrowserEmulation] forAllUsers:0 Path:" + alice + "\\" + kEmulation + " Success:1 Error:"),
            std::string::npos);
  // An empty SID and the flag false remove the running user's values.
  UnregBrowserFeatures(false, L"");
  EXPECT_EQ(Emulation(reg::hive::current_user, "Larkel.exe"), -1);
  EXPECT_FALSE(UnregBrowserEmulation("Larkel.exe", false, ""));  // already gone: a failure, nothing more
}

}  // namespace
}  // namespace browser_emulation_test_cases
