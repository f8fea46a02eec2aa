// The crash-report hook against a recording stand-in of the crash reporter.
#include "skylent/app/crash_hook.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/module/module.h"
#include "tools/testing/files.h"

namespace {

struct reporter_calls {
  int install_answer = 0;
  int installs = 0;
  int uninstalls = 0;
  cr_install_info seen;
  std::wstring save_dir, name, subject;
  std::vector<std::wstring> added;  // "file|name|description|flags"
};
reporter_calls& R() {
  static reporter_calls r;
  return r;
}

int fake_install(const cr_install_info* info) {
  ++R().installs;
  R().seen = *info;
  R().save_dir = info->save_dir ? info->save_dir : L"";
  R().name = info->app_name ? info->app_name : L"";
  R().subject = info->email_subject ? info->email_subject : L"";
  return R().install_answer;
}
int fake_uninstall() {
  ++R().uninstalls;
  return 0;
}
int fake_add_file(const wchar_t* f, const wchar_t* n, const wchar_t* d, uint32_t flags) {
  R().added.push_back(std::wstring(f) + L"|" + n + L"|" + d + L"|" + std::to_wstring(flags));
  return 0;
}

class CrashHook : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::module::register_builtin(
        "qCrashReport.dll", {{"#7", reinterpret_cast<void*>(&fake_install)},
                             {"#9", reinterpret_cast<void*>(&fake_uninstall)},
                             {"crAddFile2W", reinterpret_cast<void*>(&fake_add_file)}});
    R() = reporter_calls();
    appdata_ = std::getenv("APPDATA");
  }
  void TearDown() override { crash_hook::uninstall(); }
  std::string appdata_;
};

TEST_F(CrashHook, InstallRecordAndUninstall) {
  ASSERT_TRUE(crash_hook::install());
  EXPECT_TRUE(crash_hook::installed());
  const cr_install_info& i = R().seen;
  EXPECT_EQ(i.size, 100);
  EXPECT_EQ(R().name, L"Orvanet");
  EXPECT_EQ(std::wstring(i.app_version), L"4.5.5375.1116");
  EXPECT_EQ(R().subject, L"Orvanet Video Meeting 0.9.2 Error Report");
  EXPECT_EQ(i.url, nullptr);
  EXPECT_EQ(i.sender_path, nullptr);
  EXPECT_EQ(i.crash_callback, nullptr);
  EXPECT_EQ(i.priorities[0], 3u);
  EXPECT_EQ(i.priorities[1], 2u);
  EXPECT_EQ(i.priorities[2], 1u);
  EXPECT_EQ(i.flags, 0x1807fffu);
  EXPECT_EQ(i.debug_help_dll, nullptr);
  EXPECT_EQ(i.minidump_type, 0xE1B75u);  // Windows 10
  const std::string want = appdata_ + "/Larkel/logs";
  EXPECT_EQ(R().save_dir, std::wstring(want.begin(), want.end()));
  crash_hook::uninstall();
  EXPECT_FALSE(crash_hook::installed());
  EXPECT_EQ(R().uninstalls, 1);
  crash_hook::uninstall();
  EXPECT_EQ(R().uninstalls, 1) << "only an installed hook is removed";

  EXPECT_TRUE(crash_hook::add_log_folder(L"/logs/share", L"skylent-problem.log"));
  ASSERT_EQ(R().added.size(), 1u);
  EXPECT_EQ(R().added[0], L"/logs/share|skylent-problem.log|skylent log file|3");
}

TEST_F(CrashHook, SwitchFoundWhateverTheLetterCase) {
  // On disk in other letters than the name the program asks for.
  ASSERT_TRUE(tqn::test::write_file(appdata_ + "/orva/DATA/orvanet.INI",
                                    "[DovenaChat]\ncom.orva.test.disable_crash_handler=YES\n"));
  EXPECT_FALSE(crash_hook::install());
  EXPECT_EQ(R().installs, 0);
  ASSERT_TRUE(tqn::test::write_file(appdata_ + "/orva/DATA/orvanet.INI",
                                    "[DovenaChat]\ncom.orva.test.disable_crash_handler=no\n"));
  EXPECT_TRUE(crash_hook::install());
  std::filesystem::remove_all(appdata_ + "/orva");
}

TEST_F(CrashHook, RefusalsLeaveItUninstalled) {
  R().install_answer = 5;
  EXPECT_FALSE(crash_hook::install());
  EXPECT_EQ(R().installs, 1);
  EXPECT_FALSE(crash_hook::installed());
  R().install_answer = 0;
  // A file where the log folder should be.
  std::filesystem::remove_all(appdata_ + "/Larkel/logs");
  ASSERT_TRUE(tqn::test::write_file(appdata_ + "/Larkel/logs", "not a folder"));
  EXPECT_FALSE(crash_hook::install());
  EXPECT_EQ(R().installs, 1) << "the reporter is not asked";
  std::filesystem::remove(appdata_ + "/Larkel/logs");
}

}  // namespace
