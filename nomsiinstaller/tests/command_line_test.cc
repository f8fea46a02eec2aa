#include "nomsiinstaller/command_line.h"

#include <functional>
#include <gtest/gtest.h>

#include "platform/winsys/winsys.h"
#include "tools/sandbox/machine.h"
#include "tools/testing/env.h"
#include "tools/testing/files.h"

namespace command_line_test_cases {

namespace {

using installer::InstallerCommandLine;

struct Row {
  const char* name;
  const wchar_t* line;
  int command;
  std::function<void(const InstallerCommandLine&)> check;
};

class CommandLineTable : public ::testing::TestWithParam<Row> {};

TEST_P(CommandLineTable, Parses) {
  const Row& r = GetParam();
  InstallerCommandLine cl(r.line);
  EXPECT_EQ(cl.GetCommand(), r.command);
  if (r.check) r.check(cl);
}

const Row kRows[] = {
    {"null", nullptr, 1,
     [](const InstallerCommandLine& c) {
       EXPECT_FALSE(c.IsSilent() || c.IsAdminInstance() || c.IsGdprAccepted() || c.IsNoAutorun());
       EXPECT_EQ(c.GetActionCode(), 0);
       EXPECT_EQ(c.GetPackageFileName(), L"RadUdad.cab");
     }},
    {"empty", L"", 1, nullptr},
    {"every_key",
     L"--cid=C1 --conf.no=123 --pwd=p1 --fbid=F --token=T --cred=CR --action=start --qc=Q --pk=P "
     L"--tk=K --browser=B --url=http://x/y --stype=S --sid=SI --uid=U --uname=N --conf.mode=silent "
     L"--ipc_wnd=1234567 --install_vs2008=true --copy_winhttp=TRUE --lang=2052 /silent /no_autorun "
     L"/msi_hint /keep_data",
     1,
     [](const InstallerCommandLine& c) {
       EXPECT_EQ(c.GetConfId(), L"C1");
       EXPECT_EQ(c.GetConfNo(), L"123");
       EXPECT_EQ(c.GetConfPwd(), L"p1");
       EXPECT_EQ(c.GetFbId(), L"F");
       EXPECT_EQ(c.GetConfToken(), L"T");
       EXPECT_EQ(c.GetToken(), L"T");
       EXPECT_EQ(c.GetCred(), L"CR");
       EXPECT_EQ(c.GetAction(), L"start");
       EXPECT_EQ(c.GetActionCode(), 1);
       EXPECT_EQ(c.GetQc(), L"Q");
       EXPECT_EQ(c.GetPk(), L"P");
       EXPECT_EQ(c.GetTk(), L"K");
       EXPECT_EQ(c.GetBrowser(), L"B");
       EXPECT_EQ(c.GetUrl(), L"http://x/y");
       EXPECT_EQ(c.GetSType(), L"S");
       EXPECT_EQ(c.GetSid(), L"SI");
       EXPECT_EQ(c.GetUid(), L"U");
       EXPECT_EQ(c.GetUName(), L"N");
       EXPECT_EQ(c.GetConfMode(), L"silent");
       EXPECT_EQ(c.GetSilentConference(), 0);  // set by Finish
       EXPECT_EQ(c.GetIpcWindow(), 1234567u);
       EXPECT_TRUE(c.InstallRuntime());
       EXPECT_FALSE(c.CopyWinHttp());  // exactly "true" only
       EXPECT_EQ(c.GetLanguage(), 2052);
       EXPECT_TRUE(c.IsSilent() && c.IsNoAutorun() && c.IsMsiHint() && c.IsKeepData());
       EXPECT_FALSE(c.IsGdprAccepted());
     }},
    {"action_join", L"--action=join", 1, [](const InstallerCommandLine& c) { EXPECT_EQ(c.GetActionCode(), 2); }},
    {"action_other", L"--action=Start", 1, [](const InstallerCommandLine& c) { EXPECT_EQ(c.GetActionCode(), 3); }},
    {"uninstall", L"/uninstall", 4, nullptr},
    {"install_as_admin", L"/uninstall /install_as_admin", 1,
     [](const InstallerCommandLine& c) { EXPECT_TRUE(c.IsAdminInstance()); }},
    {"uninstall_regpbx", L"/uninstall /regpbx", 52, nullptr},
    {"repair", L"/installskylent /repair", 51, nullptr},
    {"addfw_with_actionid", L"/addfwexception --actionid=77", 8,
     [](const InstallerCommandLine& c) { EXPECT_EQ(c.GetActionId(), L"77"); }},
    {"addfw", L"/addfwexception", 16, nullptr},
    {"installservice", L"/addfwexception /installservice", 17, nullptr},
    {"installskylent", L"/installservice /installskylent", 50, nullptr},
    {"upgrade_argument", L"/upgrade 4.5.5375.1116 --cid=42", 8,
     [](const InstallerCommandLine& c) {
       EXPECT_EQ(c.GetUpgradeArgument(), L"4.5.5375.1116 --cid=42");
       EXPECT_EQ(c.GetConfId(), L"42");
     }},
    {"upgrade_at_end", L"x /upgrade", 8, [](const InstallerCommandLine& c) { EXPECT_EQ(c.GetUpgradeArgument(), L""); }},
    {"bin_home_quoted", L"--bin_home=\"C:\\Program Files (x86)\\Orva\\\" --src_home= \"C:\\s\\\" ", 1,
     [](const InstallerCommandLine& c) {
       EXPECT_EQ(c.GetBinHome(), L"C:\\Program Files (x86)\\Orva\\");
       EXPECT_EQ(c.GetSrcHome(), L"");  // the value ends at the blank right after "="
     }},
    {"bin_home_unclosed", L"--bin_home=\"C:\\My Folder\\x /silent", 1,
     [](const InstallerCommandLine& c) {
       EXPECT_EQ(c.GetBinHome(), L"C:\\My Folder\\x /silent");
       EXPECT_TRUE(c.IsSilent());
     }},
    {"quote_last_char", L"--url=\"", 1, [](const InstallerCommandLine& c) { EXPECT_EQ(c.GetUrl(), L"\""); }},
    {"window_without_gdpr", L"/autologinwindows --window.username=u --window.password=p --window.option.flag=3", 1,
     [](const InstallerCommandLine& c) {
       EXPECT_FALSE(c.IsAutoLoginWindows());
       EXPECT_EQ(c.GetWindowUserName(), L"");
       EXPECT_EQ(c.GetWindowPassword(), L"");
       EXPECT_EQ(c.GetWindowOptionFlag(), L"");
     }},
    {"window_gdpr_without_autologin", L"/accept_gdpr --window.username=u --window.password=p --window.option.flag=3", 1,
     [](const InstallerCommandLine& c) {
       EXPECT_TRUE(c.IsGdprAccepted());
       EXPECT_FALSE(c.IsAutoLoginWindows());
       EXPECT_EQ(c.GetWindowUserName(), L"");
       EXPECT_EQ(c.GetWindowPassword(), L"");
       EXPECT_EQ(c.GetWindowOptionFlag(), L"3");
     }},
    {"window_all", L"/accept_gdpr /autologinwindows --window.username='Room User' --window.password=pa ss --window.option.flag=7", 1,
     [](const InstallerCommandLine& c) {
       EXPECT_TRUE(c.IsAutoLoginWindows());
       EXPECT_EQ(c.GetWindowUserName(), L"Room User");
       EXPECT_EQ(c.GetWindowPassword(), L"pa");  // cut at the blank
       EXPECT_EQ(c.GetWindowOptionFlag(), L"7");
     }},
    {"lang_not_a_number", L"--lang=abc", 1, [](const InstallerCommandLine& c) { EXPECT_EQ(c.GetLanguage(), 0); }},
    {"lang_quoted", L"--lang=\"1033\"", 1, [](const InstallerCommandLine& c) { EXPECT_EQ(c.GetLanguage(), 1033); }},
    {"ipc_wnd_not_decimal", L"--ipc_wnd=0x10", 1, [](const InstallerCommandLine& c) { EXPECT_EQ(c.GetIpcWindow(), 0u); }},
    {"first_occurrence_and_case", L"--CID=a --cid=b --cid=c", 1,
     [](const InstallerCommandLine& c) { EXPECT_EQ(c.GetConfId(), L"b"); }},
    {"switch_inside_value", L"--url=http://h/uninstall", 4,
     [](const InstallerCommandLine& c) { EXPECT_EQ(c.GetUrl(), L"http://h/uninstall"); }},
    {"switch_inside_word", L"/silently", 1, [](const InstallerCommandLine& c) { EXPECT_TRUE(c.IsSilent()); }},
    {"switch_case_sensitive", L"/Uninstall", 1, nullptr},
};

INSTANTIATE_TEST_SUITE_P(All, CommandLineTable, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& i) { return std::string(i.param.name); });

TEST(CommandLineRedact, SecretsLeaveNoTrace) {
  std::wstring line =
      L"/accept_gdpr /autologinwindows --window.password=s3cretW --pwd=\"conf pw\" --token=tok1 "
      L"--cred=cr3d --cid=42 --token=tok2";
  std::wstring r = installer::RedactCommandLine(line);
  for (const wchar_t* secret : {L"s3cretW", L"conf pw", L"tok1", L"tok2", L"cr3d"}) {
    EXPECT_EQ(r.find(secret), std::wstring::npos) << secret;
  }
  EXPECT_NE(r.find(L"--cid=42"), std::wstring::npos);
  EXPECT_NE(r.find(L"--pwd=<redacted>"), std::wstring::npos);
}

// Finish's package choice beside the installer image, in a sandbox machine.
class CommandLineFinish : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = tqn::test::tmp_path("machine");
    ASSERT_TRUE(tqn::sandbox::machine_builder().build(root_));
    ASSERT_TRUE(plat::winsys::set_root(root_));
    dir_ = plat::winsys::map_path(L"C:\\Users\\Public\\Downloads");
  }
  tqn::test::env_pin root_pin_{plat::winsys::kRootEnv, nullptr};
  tqn::test::env_pin reg_pin_{plat::winsys::kRegistryRootEnv, nullptr};
  tqn::test::env_pin sid_pin_{plat::winsys::kSidEnv, nullptr};
  tqn::test::env_pin image_pin_{plat::winsys::kImageEnv, nullptr};
  std::string root_, dir_;
};

TEST_F(CommandLineFinish, PackageChoice) {
  const std::wstring folder = L"C:\\Users\\Public\\Downloads\\";
  {
    InstallerCommandLine c(L"--action=start --conf.mode=silent");
    c.Finish();
    EXPECT_EQ(c.GetPackagePath(), folder + L"RadUdad.cab");
    EXPECT_EQ(c.GetActionCode(), 1);
    EXPECT_EQ(c.GetSilentConference(), 1);
  }
  ASSERT_TRUE(tqn::test::write_file(dir_ + "/RadUdad_Sip.CAB", "x"));
  {
    InstallerCommandLine c(L"");
    c.Finish();
    EXPECT_EQ(c.GetPackagePath(), folder + L"RadUdad_Sip.CAB");
  }
  ASSERT_TRUE(tqn::test::write_file(dir_ + "/radudad.CAB", "x"));  // names match without case
  {
    InstallerCommandLine c(L"");
    c.Finish();
    EXPECT_EQ(c.GetPackagePath(), folder + L"RadUdad.cab");
  }
  {
    InstallerCommandLine c(L"/installskylent");
    c.Finish();
    EXPECT_EQ(c.GetPackagePath(), folder + L"Skylent.CAB");
  }
}

}  // namespace
}  // namespace command_line_test_cases
