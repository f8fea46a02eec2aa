// The install manifest: one table of manifests with their jobs, results and reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>

#include "nomsiinstaller/error_record.h"
#include "nomsiinstaller/installer_log.h"
#include "nomsiinstaller/manifest.h"
#include "platform/winsys/winsys.h"
#include "tools/sandbox/machine.h"
#include "tools/testing/env.h"
#include "tools/testing/files.h"

namespace manifest_test_cases {

namespace {

using namespace installer;

// One manifest and what parsing it must give. Parsing can fail and still leave jobs behind, so ok,
// reports and check are judged separately.
struct Row {
  const char* name;
  const char* xml;
  bool ok;
  std::vector<std::string> reports;  // the "[ErrorOccur] Code:..." texts, in order
  // May be null when the row has nothing to say about the parsed jobs.
  std::function<void(const CInstallManifest&)> check;
};

// Gives the whole tail of a log line, since Reports() cuts from the tag to the end and compares
// for equality. The context 4, the system error 0 and the empty reference are the same for all
// parse errors expected here.
std::string R(int code, const char* message) {
  return "[ErrorOccur] Code:" + std::to_string(code) + " ctx:4 MSG:" + message + " System Error Code:0 Ref str:";
}

// A valid manifest with every operation of the three job kinds. It also holds input that must be
// passed over or read leniently: a foreign element, a second fileop section, an odd number and
// values that are no keywords.
const char kAllKinds[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<package>
  <install>
    <fileop>
      <file name="Larkel.exe" op="add" src="$src$\bin" dest="$bin$" optional="1"/>
      <note/>
      <file name="old.dll" op="remove" dest="$bin$"/>
      <file name="a.txt" op="move" src="$src$" dest="$data$" destname="b.txt"/>
      <file op="addDir" dest="$data$\logs"/>
      <file op="removeDir" dest="$bin$\tmp" optional="x"/>
    </fileop>
    <fileop><file name="ignored" op="add" src="s" dest="d"/></fileop>
    <regop>
      <reg op="adddir" root="hklm" path="Software\Orva" orvaDir="Larkel"/>
      <reg op="addkey" root="hkcr" path="dovena" orvaDir="shell" key="URL Protocol" value="" type="string"/>
      <reg op="addkey" root="hklm" path="Software\Orva" orvaDir="Larkel" key="n" value="7" type="dword"/>
      <reg op="addkey" root="hklm" path="Software\Orva" orvaDir="Larkel" key="m" value="a" type="stringlist"/>
      <reg op="removekey" root="hklm" path="Software\Orva" orvaDir="Larkel" key="x" type="DWORD"/>
      <reg op="removedir" root="hklm" path="Software\Orva" orvaDir="Larkel"/>
    </regop>
    <shortcutop>
      <shortcut op="add" target="$bin$\Larkel.exe" args="--a" linkFile="$desktop$\Larkel.lnk" description="Rooms"
                showMode="7" currDir="$bin$" iconFile="$bin$\Larkel.exe" iconIdx=" 12abc" needAppID="1"/>
      <shortcut op="remove" linkFile="$desktop$\Old.lnk" showMode="5" iconIdx="-3"/>
      <shortcut op="addDir" linkFile="$startMenu$\Larkel" needAppID="true"/>
      <shortcut op="removeDir" target="$startMenu$\Larkel" showMode="3"/>
    </shortcutop>
  </install>
  <uninstall>
    <killprocess><process name="Larkel.exe"/><process name="q&#xe9;.exe"/></killprocess>
    <fileop><file name="Larkel.exe" op="remove" dest="$bin$"/></fileop>
  </uninstall>
</package>)";

const Row kRows[] = {
    {"all_kinds", kAllKinds, true, {},
     [](const CInstallManifest& m) {
       const InstallJobSet& s = m.InstallSet();
       // The <note/> between the jobs is skipped without a report, and the second fileop section
       // is not read.
       ASSERT_EQ(s.fileJobs.size(), 5u);
       // File operations are numbered add 1, remove 2, move 3, addDir 4 and removeDir 5.
       EXPECT_EQ(s.fileJobs[0].op, 1);
       EXPECT_EQ(s.fileJobs[0].src, L"$src$\\bin");
       EXPECT_EQ(s.fileJobs[0].optional, 1);
       EXPECT_EQ(s.fileJobs[1].op, 2);
       // A remove job needs no source, and an absent attribute reads as empty text.
       EXPECT_EQ(s.fileJobs[1].src, L"");
       EXPECT_EQ(s.fileJobs[2].op, 3);
       EXPECT_EQ(s.fileJobs[2].destname, L"b.txt");
       EXPECT_EQ(s.fileJobs[3].op, 4);
       EXPECT_EQ(s.fileJobs[4].op, 5);
       // Only "1" is seen to switch the flag on; "x" gives 0 and is not an error.
       EXPECT_EQ(s.fileJobs[4].optional, 0);
       ASSERT_EQ(s.regJobs.size(), 6u);
       EXPECT_EQ(s.regJobs[0].op, 1);
       // hklm is 2 and hkcr is 0. Other roots, and these in capitals, are refused by rows further
       // down.
       EXPECT_EQ(s.regJobs[0].root, 2);
       EXPECT_EQ(s.regJobs[0].type, 1);  // absent
       EXPECT_EQ(s.regJobs[1].root, 0);
       EXPECT_EQ(s.regJobs[1].key, L"URL Protocol");
       // An empty value is allowed, whereas an empty orvaDir fails in the reg_no_dir row.
       EXPECT_EQ(s.regJobs[1].value, L"");
       // The type names map to dword 3 and stringlist 2; an absent or unknown type falls back to
       // 1.
       EXPECT_EQ(s.regJobs[2].type, 3);
       EXPECT_EQ(s.regJobs[2].value, L"7");
       EXPECT_EQ(s.regJobs[3].type, 2);
       // The numbers don't follow the order in the manifest: removekey is 4 and removedir, the
       // next job, is 3.
       EXPECT_EQ(s.regJobs[4].op, 4);
       EXPECT_EQ(s.regJobs[4].type, 1);  // "DWORD" is not a keyword
       EXPECT_EQ(s.regJobs[5].op, 3);
       ASSERT_EQ(s.shortCutJobs.size(), 4u);
       const ShortCutJob& a = s.shortCutJobs[0];
       EXPECT_EQ(a.op, 1);
       EXPECT_EQ(a.showMode, 7);
       // Read from " 12abc": the leading blank is skipped and reading stops at the first character
       // that is no digit.
       EXPECT_EQ(a.iconIdx, 12);
       EXPECT_EQ(a.needAppID, 1);
       EXPECT_EQ(a.description, L"Rooms");
       EXPECT_EQ(a.currDir, L"$bin$");
       EXPECT_EQ(s.shortCutJobs[1].showMode, 1);  // 5 is not a show mode
       EXPECT_EQ(s.shortCutJobs[1].iconIdx, -3);
       EXPECT_EQ(s.shortCutJobs[1].target, L"");
       EXPECT_EQ(s.shortCutJobs[2].op, 3);
       // The attribute is "true" here, which does not count; the first shortcut's "1" does.
       EXPECT_EQ(s.shortCutJobs[2].needAppID, 0);
       // This job has only a target and the two before it only a linkFile. Either is enough, and
       // the shortcut_no_target_nor_link row shows that having neither is an error.
       EXPECT_EQ(s.shortCutJobs[3].op, 4);
       EXPECT_EQ(s.shortCutJobs[3].showMode, 3);
       EXPECT_TRUE(s.processJobs.empty());
       // The character reference &#xe9; arrives as a single wide character.
       EXPECT_EQ(m.UninstallSet().processJobs, (std::vector<std::wstring>{L"Larkel.exe", L"q\u00e9.exe"}));
       EXPECT_EQ(m.UninstallSet().fileJobs.size(), 1u);
       // Five, not the uninstall set's one: GetFileJobs gives the install set's jobs.
       EXPECT_EQ(m.GetFileJobs().size(), 5u);
     }},
    {"no_sets", "<x><other/></x>", true, {},
     [](const CInstallManifest& m) {
       // Neither set is required. A manifest without them parses well and gives empty job lists.
       EXPECT_TRUE(m.InstallSet().fileJobs.empty());
       EXPECT_TRUE(m.UninstallSet().processJobs.empty());
     }},
    {"empty_sets", "<x><install/><uninstall><fileop/></uninstall></x>", true, {}, nullptr},
    {"not_xml", "<x><install>", false, {R(10003, "File cannot be parsed")}, nullptr},
    // The text ends inside a character of an attribute's name: refused, nothing read past it.
    {"cut_in_a_character", "<x><install><fileop><file op=\"add\" \xc5", false,
     {R(10003, "File cannot be parsed")}, nullptr},
    {"capital_op",
     R"(<x><install><fileop><file name="a" op="Add" src="s" dest="d"/><file name="b" op="add" src="s" dest="d"/></fileop>
        <regop><reg op="adddir" root="hklm" path="p" orvaDir="o"/></regop></install></x>)",
     false,
     {R(10003, "File job op is unknown"), R(10003, "Failed to parse file job"),
      R(10003, "Failed to parse file jobs for install"), R(10003, "Fail to parse install job")},
     [](const CInstallManifest& m) {
       // The valid jobs around the invalid one are kept; the following section is still read.
       ASSERT_EQ(m.InstallSet().fileJobs.size(), 1u);
       EXPECT_EQ(m.InstallSet().fileJobs[0].name, L"b");
       EXPECT_EQ(m.InstallSet().regJobs.size(), 1u);
     }},
    {"file_no_op", R"(<x><install><fileop><file name="a" src="s" dest="d"/></fileop></install></x>)", false,
     {R(10003, "File job has no op"), R(10003, "Failed to parse file job"),
      R(10003, "Failed to parse file jobs for install"), R(10003, "Fail to parse install job")},
     nullptr},
    {"remove_without_dest", R"(<x><install><fileop><file name="a" op="remove" src="s"/></fileop></install></x>)", false,
     {R(10003, "Failed to parse file job"), R(10003, "Failed to parse file jobs for install"),
      R(10003, "Fail to parse install job")},
     nullptr},
    {"move_without_destname", R"(<x><install><fileop><file name="a" op="move" src="s" dest="d"/></fileop></install></x>)",
     false,
     {R(10003, "Failed to parse file job"), R(10003, "Failed to parse file jobs for install"),
      R(10003, "Fail to parse install job")},
     nullptr},
    {"reg_root_capitals", R"(<x><install><regop><reg op="adddir" root="HKLM" path="p" orvaDir="o"/></regop></install></x>)",
     false,
     {R(10003, "Reg job's registry root is unknown"), R(10003, "Failed to parse reg job"),
      R(10003, "Failed to parse registry jobs for install"), R(10003, "Fail to parse install job")},
     nullptr},
    {"reg_root_hkcu", R"(<x><install><regop><reg op="adddir" root="hkcu" path="p" orvaDir="o"/></regop></install></x>)",
     false,
     {R(10003, "Reg job's registry root is unknown"), R(10003, "Failed to parse reg job"),
      R(10003, "Failed to parse registry jobs for install"), R(10003, "Fail to parse install job")},
     nullptr},
    {"reg_bad_op", R"(<x><install><regop><reg op="addKey" root="hklm" path="p" orvaDir="o"/></regop></install></x>)",
     false,
     {R(10003, "Reg job's operation is unknown"), R(10003, "Failed to parse reg job"),
      R(10003, "Failed to parse registry jobs for install"), R(10003, "Fail to parse install job")},
     nullptr},
    {"reg_no_dir", R"(<x><install><regop><reg op="adddir" root="hklm" path="p" orvaDir=""/></regop></install></x>)",
     false,
     {R(10003, "Reg job has no op, or root, or path or orva-dir"), R(10003, "Failed to parse reg job"),
      R(10003, "Failed to parse registry jobs for install"), R(10003, "Fail to parse install job")},
     nullptr},
    {"shortcut_no_target_nor_link", R"(<x><install><shortcutop><shortcut op="add" args="a"/></shortcutop></install></x>)",
     false,
     {R(10003, "ShortCut job has no op, or target, or link URL"), R(10003, "Failed to parse short cut job"),
      R(10003, "Failed to parse Shortcut jobs for install"), R(10003, "Fail to parse install job")},
     nullptr},
    {"shortcut_bad_op", R"(<x><install><shortcutop><shortcut op="create" target="t"/></shortcutop></install></x>)",
     false,
     {R(10003, "ShortCut job's operation is unknown"), R(10003, "Failed to parse short cut job"),
      R(10003, "Failed to parse Shortcut jobs for install"), R(10003, "Fail to parse install job")},
     nullptr},
    {"uninstall_fails_too",
     R"(<x><install><fileop><file name="a" op="add" src="s" dest="d"/></fileop></install>
        <uninstall><killprocess><process/><process name="p.exe"/></killprocess>
        <regop><reg op="x" root="hklm" path="p" orvaDir="o"/></regop></uninstall></x>)",
     false,
     // The sections are read in their fixed order (fileop, regop, shortcutop, killprocess).
     {R(10003, "Reg job's operation is unknown"), R(10003, "Failed to parse reg job"),
      R(10003, "Failed to parse registry jobs for uninstall"), R(10003, "term process job has no name"),
      R(10003, "Failed to parse term process job"), R(10003, "Failed to parse Term process jobs for uninstall"),
      R(10003, "Fail to parse Uninstall job")},
     [](const CInstallManifest& m) {
       // The install set parsed without error, which is why the uninstall set was read at all; the
       // next row shows a failed install set stopping it.
       EXPECT_EQ(m.InstallSet().fileJobs.size(), 1u);
       // The process without a name is reported and dropped, and the one after it is kept.
       EXPECT_EQ(m.UninstallSet().processJobs, (std::vector<std::wstring>{L"p.exe"}));
     }},
    {"install_failure_skips_uninstall",
     R"(<x><install><fileop><file op="bad" dest="d"/></fileop></install>
        <uninstall><killprocess><process/></killprocess></uninstall></x>)",
     false,
     {R(10003, "File job op is unknown"), R(10003, "Fail to parse install job")}, nullptr},
};

// Runs once per row of kRows. Reports are counted in the log and not in the record list, because
// they all carry code 10003 and the list drops a report whose code repeats the last one.
class ManifestTable : public ::testing::TestWithParam<Row> {
 protected:
  void SetUp() override {
    // A machine (and so a log) of its own for each row: the rows count the log's reports.
    static int n = 0;
    root_ = tqn::test::tmp_path("manifest" + std::to_string(++n));
    ASSERT_TRUE(tqn::sandbox::machine_builder().build(root_));
    ASSERT_TRUE(plat::winsys::set_root(root_));
    ASSERT_TRUE(OpenInstallerLog(false));
  }
  void TearDown() override { CloseInstallerLog(); }
  // Reads the log from its start each time, so the result grows with every parse in the test.
  std::vector<std::string> Reports() {
    std::vector<std::string> out;
    std::istringstream in(tqn::test::read_file(InstallerLogPath()));
    for (std::string l; std::getline(in, l);) {
      size_t at = l.find("[ErrorOccur]");
      // Cuts off the process id, level and time, which differ from run to run.
      if (at != std::string::npos) out.push_back(l.substr(at));
    }
    return out;
  }
  std::string root_;
  tqn::test::env_pin root_pin_{plat::winsys::kRootEnv, nullptr};
  tqn::test::env_pin reg_pin_{plat::winsys::kRegistryRootEnv, nullptr};
};

TEST_P(ManifestTable, ParsesAndReports) {
  const Row& r = GetParam();
  // From a file inside the machine, and from memory: the same result and reports.
  ASSERT_TRUE(tqn::test::write_file(root_ + "/C/pkg/Install.xml", r.xml));
  CInstallManifest file;
  EXPECT_EQ(file.ParseFile("C:\\pkg\\Install.xml"), r.ok);
  std::vector<std::string> reports = Reports();
  for (const std::string& want : r.reports) {
    EXPECT_NE(std::find(reports.begin(), reports.end(), want), reports.end()) << want;
  }
  // An empty list demands silence. A row that names reports may leave some out:
  // install_failure_skips_uninstall lists two, though the messages between them are logged as
  // well.
  if (r.reports.empty()) {
    EXPECT_TRUE(reports.empty());
  }
  // The reports come in the order of the rows (each row names a subsequence of the log's).
  size_t at = 0;
  for (const std::string& want : r.reports) {
    auto it = std::find(reports.begin() + static_cast<long>(at), reports.end(), want);
    EXPECT_NE(it, reports.end()) << "out of order: " << want;
    // After a miss the position stays, so the remaining texts are still searched and reported.
    if (it != reports.end()) at = static_cast<size_t>(it - reports.begin()) + 1;
  }
  if (r.check) r.check(file);
  CInstallManifest memory;
  EXPECT_EQ(memory.ParseMemory(r.xml), r.ok);
  if (r.check) r.check(memory);
  // The log stayed open, so it now holds both parses. A row that logs 4 reports has to end with 8;
  // any other number means that file and memory input are reported differently.
  EXPECT_EQ(Reports().size(), 2 * reports.size());
}

// Row names become part of the test names, so they must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(All, ManifestTable, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& i) { return std::string(i.param.name); });

TEST(Manifest, MissingPathAndFileAndAParseStartsEmpty) {
  // Outside the fixture the pins are local. They come before set_root so that its effect on the
  // environment ends with the test.
  tqn::test::env_pin root_pin{plat::winsys::kRootEnv, nullptr};
  tqn::test::env_pin reg_pin{plat::winsys::kRegistryRootEnv, nullptr};
  std::string root = tqn::test::tmp_path("manifest2");
  ASSERT_TRUE(tqn::sandbox::machine_builder().build(root));
  ASSERT_TRUE(plat::winsys::set_root(root));
  CInstallManifest m;
  // Puts one job into the object, so that the next, failing parse has something to clear.
  ASSERT_TRUE(m.ParseMemory(R"(<x><install><fileop><file name="a" op="add" src="s" dest="d"/></fileop></install></x>)"));
  EXPECT_EQ(m.GetFileJobs().size(), 1u);
  EXPECT_FALSE(m.ParseFile(nullptr));
  // Even a parse that fails before reading anything empties the sets, so no jobs of an earlier
  // manifest can be run by mistake.
  EXPECT_TRUE(m.GetFileJobs().empty());
  EXPECT_FALSE(m.ParseFile("C:\\none\\Install.xml"));
  // The ".." steps climb above the drive's root, and the parse must fail instead of reading a file
  // outside the machine.
  EXPECT_FALSE(m.ParseFile("C:\\..\\..\\etc\\passwd"));
  InstallErrorRecord last;
  // No log was opened in this test, yet the failure is on record, because the records don't depend
  // on the log file.
  ASSERT_TRUE(GetLastErrorRecord(&last));
  EXPECT_EQ(last.code, 10003);
  EXPECT_EQ(last.context, 4);
}

}  // namespace
}  // namespace manifest_test_cases
