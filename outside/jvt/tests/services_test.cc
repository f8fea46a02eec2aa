/*
 * Runs the helpers of services.h against the real file system and real child processes, mostly
 * with hostile input: paths with "..", links, malformed values. Several helpers keep state for the
 * whole process, namely the join tracking code, the random seed and the free-space override. A
 * test that changes one of these sets it back before it ends, because the tests after it run in
 * the same process.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cwctype>
#include <string>
#include <thread>

#include "outside/jvt/app_context.h"
#include "outside/jvt/services.h"
#include "outside/jvt/testing.h"
#include "platform/paths/paths.h"
#include "platform/text/text.h"
#include "tools/testing/files.h"

namespace {

std::string u8(const Jvt::CStringW& s) { return plat::text::wide_to_utf8(s.view()); }

// Any id, however hostile, maps to one file directly inside the vCard folder.
TEST(JvtServices, VCardNamesStayInTheirFolder) {
  // The third id holds a null inside it; passed through c_str() it reaches the function as just
  // "a".
  const std::wstring ids[] = {L"../x", L"a/b", std::wstring(L"a\0b", 3), L"..", L"c:\\x\\..\\y",
                              L"%2e%2e", L"plain@example.invalid"};
  Jvt::CStringW first;
  std::string folder;
  for (const auto& id : ids) {
    Jvt::CStringW path;
    ASSERT_TRUE(Jvt::QMGetVCardFileName(100, id.c_str(), 0, &path));
    const std::string p = u8(path);
    // The first id sets the folder that the later ones must match.
    if (folder.empty()) folder = plat::paths::dir_name(p);
    EXPECT_EQ(plat::paths::dir_name(p), folder) << p;
    EXPECT_EQ(plat::paths::file_name(p).find(".."), std::string::npos) << p;
  }
  // The mapping is one to one: "a/b" and "a%2Fb" differ.
  Jvt::CStringW a, b;
  // Escaping "/" as "%2F" while leaving "%" alone would give both ids the same file, so one
  // contact's card could replace another's.
  Jvt::QMGetVCardFileName(100, L"a/b", 0, &a);
  Jvt::QMGetVCardFileName(100, L"a%2Fb", 0, &b);
  EXPECT_NE(a.str(), b.str());
  EXPECT_NE(folder.find("/vcards/100"), std::string::npos);
}

// The join tracking code is one value for the whole process: what a web join stored on one
// thread is what the post-meeting page reads on another, until the next join replaces it.
TEST(JvtServices, JoinTrackingCodeIsOnePerProcess) {
  // Needs a process in which no earlier test has left a tracking code behind.
  EXPECT_TRUE(Jvt::GetOrvaJoinMeetingTrackingCode().IsEmpty());
  // A value kept per thread would read back empty below. Joining the writer first puts its write
  // before the read.
  std::thread writer([] { Jvt::UpdateOrvaJoinMeetingTrackingCode(Jvt::CStringW(L"tid-1")); });
  writer.join();
  EXPECT_EQ(u8(Jvt::GetOrvaJoinMeetingTrackingCode()), "tid-1");
  Jvt::UpdateOrvaJoinMeetingTrackingCode(Jvt::CStringW(L"tid 2&x"));
  EXPECT_EQ(u8(Jvt::GetOrvaJoinMeetingTrackingCode()), "tid 2&x");
  // An empty code clears the stored one, so the test can run again in the same process.
  Jvt::UpdateOrvaJoinMeetingTrackingCode(Jvt::CStringW());
  EXPECT_TRUE(Jvt::GetOrvaJoinMeetingTrackingCode().IsEmpty());
}

TEST(JvtServices, RmdirsNeverFollowsALink) {
  const std::string keep = tqn::test::tmp_path("keep/file.txt");
  ASSERT_TRUE(tqn::test::write_file(keep, "kept"));
  const std::string root = tqn::test::tmp_path("gone");
  ASSERT_TRUE(tqn::test::write_file(root + "/sub/deep/f.txt", "x"));
  // One link to a folder sits deep in the tree and one link to a file sits at its top. Both have
  // to be removed as links, with their targets left alone.
  ASSERT_EQ(::symlink(plat::paths::dir_name(keep).c_str(), (root + "/sub/link").c_str()), 0);
  ASSERT_EQ(::symlink(keep.c_str(), (root + "/filelink").c_str()), 0);
  const std::wstring w = plat::text::utf8_to_wide(root);
  EXPECT_TRUE(Jvt::jvt_fs_rmdirs(w.c_str()));
  // A folder that still has an entry can't be removed, so this also shows that both links are
  // gone.
  EXPECT_FALSE(plat::paths::dir_exists(root));
  EXPECT_EQ(tqn::test::read_file(keep), "kept");
  // A link given as the folder is refused.
  const std::string link = tqn::test::tmp_path("dirlink");
  ASSERT_EQ(::symlink(plat::paths::dir_name(keep).c_str(), link.c_str()), 0);
  EXPECT_FALSE(Jvt::jvt_fs_rmdirs(plat::text::utf8_to_wide(link).c_str()));
  EXPECT_EQ(tqn::test::read_file(keep), "kept");
  EXPECT_FALSE(Jvt::jvt_fs_rmdirs(L"a\\..\\b"));
}

TEST(JvtServices, CommandLineSwitches) {
  // The text begins with a switch instead of a program name, and that first switch still counts.
  // Values may be quoted to hold a space, "--", "-" and "/" all start a switch, and "-Flag" is
  // found as "flag".
  const Jvt::CommandLine c = Jvt::CommandLine::FromString(
      L"--action=uploadMemlog --config=\"C:\\a b\\c.ini\" -Flag /x=1 loose");
  EXPECT_EQ(c.GetSwitchValueASCII("action"), "uploadMemlog");
  EXPECT_EQ(c.GetSwitchValueASCII("config"), "C:\\a b\\c.ini");
  EXPECT_TRUE(c.HasSwitch("flag"));
  EXPECT_EQ(c.GetSwitchValueASCII("x"), "1");
  EXPECT_FALSE(c.HasSwitch("missing"));
  // Here a program name comes first, and the switch after it is found just the same.
  const Jvt::CommandLine p = Jvt::CommandLine::FromString(L"room.exe --exjob=1");
  EXPECT_EQ(p.GetSwitchValueASCII("exjob"), "1");
  const char* argv[] = {"room", "--name=v\xc3\xa9"};
  const Jvt::CommandLine a(2, argv);
  EXPECT_EQ(a.GetSwitchValueASCII("name"), "");  // not ASCII
  // The native getter decodes the two bytes C3 A9 as UTF-8 into the single character U+00E9.
  EXPECT_EQ(a.GetSwitchValueNative("name").str(), L"v\u00e9");
  ASSERT_NE(Jvt::CommandLine::ForCurrentProcess(), nullptr);
}

// Both numbers must lie in 0 to 63 with exactly one colon and no blanks. A refused text sets both
// outputs to 0, so "64:1" gives 0 and 0, not 64 and 1.
TEST(JvtServices, DscpTable) {
  struct row {
    const wchar_t* text;
    bool ok;
    int audio, video;
  };
  const row rows[] = {{L"46:34", true, 46, 34}, {L"0:63", true, 0, 63}, {L"64:1", false, 0, 0},
                      {L"-1:2", false, 0, 0},   {L"46", false, 0, 0},   {L"a:b", false, 0, 0},
                      {L"1:2:3", false, 0, 0},  {L":", false, 0, 0},    {L" 1:2", false, 0, 0}};
  for (const auto& r : rows) {
    // Starting at 9, a value no row expects, shows an output that was left unwritten.
    int a = 9, v = 9;
    EXPECT_EQ(Jvt::ParseCustomDSCPValue(r.text, &a, &v), r.ok);
    EXPECT_EQ(a, r.audio);
    EXPECT_EQ(v, r.video);
  }
}

TEST(JvtServices, GuidVersionsAndFolders) {
  outside::jvt::testing::set_random_seed(42);
  // g1 and g3 are each the first GUID after seeding with 42, so they match; g2 is the second draw
  // and differs.
  const Jvt::JvtGUID g1, g2;
  outside::jvt::testing::set_random_seed(42);
  const Jvt::JvtGUID g3;
  outside::jvt::testing::set_random_seed(0);
  EXPECT_EQ(g1.GetStr().str(), g3.GetStr().str());
  EXPECT_NE(g1.GetStr().str(), g2.GetStr().str());
  const std::wstring s = g1.GetStr().str();
  // 32 hex digits, 4 hyphens and 2 braces make 38. Index 15 follows the brace, 8 digits, a hyphen,
  // 4 digits and another hyphen, which is where a GUID keeps its version digit, 4 for a random
  // one.
  ASSERT_EQ(s.size(), 38u);
  EXPECT_EQ(s[0], L'{');
  EXPECT_EQ(s[15], L'4');
  for (wchar_t c : s) EXPECT_FALSE(std::iswlower(c));
  // This also bounds the current version: raising it to 4.5.5375.1117 or beyond fails here.
  EXPECT_TRUE(Jvt::IsNewerVersion(L"4.5.5375.1117", Jvt::GetCurrentVersion()));
  EXPECT_FALSE(Jvt::IsNewerVersion(L"4.5", L"4.5.0.0"));
  // Parts compare as numbers; as text, "10.0" would sort before "9.99.99".
  EXPECT_TRUE(Jvt::IsNewerVersion(L"10.0", L"9.99.99"));
  EXPECT_EQ(u8(Jvt::CFileName::GetSpecialFolder(5)), plat::paths::documents_dir());
  EXPECT_EQ(u8(Jvt::CFileName::GetSpecialFolder(9)), plat::paths::desktop_dir());
  EXPECT_TRUE(Jvt::CFileName::GetSpecialFolder(3).IsEmpty());
  // Backslashes count as separators, so this name would climb out of "/a"; the answer is an empty
  // path.
  EXPECT_TRUE(Jvt::CFileName::Join(L"/a", L"b\\..\\..\\c").IsEmpty());
  Jvt::CFile f;
  EXPECT_FALSE(f.Open(L"x\\..\\y", Jvt::CFile::kWrite | Jvt::CFile::kCreate));
  const std::string cert = u8(Jvt::CFileName::GetAppPubCertPath());
  ASSERT_FALSE(cert.empty());
  EXPECT_NE(tqn::test::read_file(cert).find("-----BEGIN CERTIFICATE-----"), std::string::npos);
  // rfind with start 0 can match only at the beginning, which makes this a prefix check.
  EXPECT_EQ(Jvt::GetUserSID().str().rfind(L"S-1-5-21-", 0), 0u);
}

// The free space is measured on the nearest existing folder above the path; the hook stands
// in for a full disk.
TEST(JvtServices, DiskSpaceIsMeasuredOnTheFoldersDiskAndTheHookOverridesIt) {
  const std::string dir = tqn::test::tmp_path("space");
  // Writing this file makes the folder exist, while file.bin and new/deeper below it do not.
  ASSERT_TRUE(tqn::test::write_file(dir + "/present.txt", "x"));
  const Jvt::CStringW inDir(plat::text::utf8_to_wide(dir + "/file.bin"));
  const Jvt::CStringW notYetMade(plat::text::utf8_to_wide(dir + "/new/deeper/file.bin"));
  EXPECT_TRUE(Jvt::CFileName::HasEnoughDiskSpace(inDir, 1));
  EXPECT_TRUE(Jvt::CFileName::HasEnoughDiskSpace(notYetMade, 4096));
  // More than any disk holds; a sum that wrapped around would wrongly answer true.
  EXPECT_FALSE(Jvt::CFileName::HasEnoughDiskSpace(inDir, UINT64_MAX));
  EXPECT_FALSE(Jvt::CFileName::HasEnoughDiskSpace(L"x\\..\\y", 1));
  EXPECT_FALSE(Jvt::CFileName::HasEnoughDiskSpace(nullptr, 1));
  outside::jvt::testing::set_free_disk_space(1000);
  // The bound is inclusive: with 1000 bytes free, 1000 fit and 1001 do not.
  EXPECT_TRUE(Jvt::CFileName::HasEnoughDiskSpace(inDir, 1000));
  EXPECT_FALSE(Jvt::CFileName::HasEnoughDiskSpace(inDir, 1001));
  // A value of -1 ends the override, so 1001 bytes are checked against the real disk again.
  outside::jvt::testing::set_free_disk_space(-1);
  EXPECT_TRUE(Jvt::CFileName::HasEnoughDiskSpace(inDir, 1001));
}

}  // namespace

#include "tools/testing/wait.h"

namespace {

TEST(JvtServices, StartRoomProcessWithoutAShell) {
  const std::string marker = tqn::test::tmp_path("started; touch injected");
  // The argument is data: a shell would have run the second command.
  const int32_t pid = Jvt::StartRoomProcess(L"/usr/bin/touch", {plat::text::utf8_to_wide(marker)});
  ASSERT_GT(pid, 0);
  // The child runs on its own after the call returns, so its file has to be waited for.
  EXPECT_TRUE(tqn::test::wait_until([&] { return plat::paths::file_exists(marker); }, 30));
  // The relative name is looked up in the working directory, where a shell's second command would
  // have put the file.
  EXPECT_FALSE(plat::paths::file_exists("injected"));
  // A program that can't be started answers 0 rather than the pid of a child that soon dies.
  EXPECT_EQ(Jvt::StartRoomProcess(L"/nonexistent/program", {}), 0);
  EXPECT_EQ(Jvt::StartRoomProcess(L"..\\x", {}), 0);
}

}  // namespace
