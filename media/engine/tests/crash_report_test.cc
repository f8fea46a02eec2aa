#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <cstring>
#include <string>

#include "media/engine/engine_folders.h"
#include "platform/module/module.h"
#include "platform/paths/paths.h"
#include "tools/testing/files.h"

namespace Pelam {
namespace crash_report_test_cases {
namespace {

namespace fs = std::filesystem;

std::string g_added_path;
std::string g_added_name;
uint32_t g_added_flags = 0;
uint32_t g_record[14];
int g_reports = 0;

int FakeAddFile(const char* path, const char* name, const char* /*description*/, uint32_t flags) {
  g_added_path = path;
  g_added_name = name;
  g_added_flags = flags;
  return 0;
}

int FakeGenerate(void* record) {
  std::memcpy(g_record, record, sizeof g_record);
  ++g_reports;
  return 0;
}

TEST(DumpAndReport, WritesTheFileWithoutTheReporter) {
  const char data[] = "\x00\x01undecodable";
  ASSERT_EQ(DumpAndReport(data, sizeof data, "dump1.bin", "bad packet"), 0);
  std::string path = plat::paths::join(plat::paths::user_temp_dir(), "dump1.bin");
  EXPECT_EQ(tqn::test::read_file(path), std::string(data, sizeof data));
  // Overwritten, not appended.
  ASSERT_EQ(DumpAndReport("x", 1, "dump1.bin", "again"), 0);
  EXPECT_EQ(tqn::test::read_file(path), "x");
  EXPECT_EQ(CrashGenerateReport(), -1);
  EXPECT_EQ(CrashAddFile(path, "dump1.bin", "d"), -1);
}

TEST(DumpAndReport, RefusesLinksAndPathNames) {
  std::string target = plat::paths::join(plat::paths::temp_dir(), "victim");
  tqn::test::write_file(target, "keep");
  std::string link = plat::paths::join(plat::paths::user_temp_dir(), "mjpg.mjpg");
  fs::remove(link);
  fs::create_symlink(target, link);
  EXPECT_EQ(DumpAndReport("evil", 4, "mjpg.mjpg", "sample"), -1);
  EXPECT_EQ(tqn::test::read_file(target), "keep");
  EXPECT_EQ(DumpAndReport("x", 1, "../escape", "d"), -1);
  EXPECT_EQ(DumpAndReport("x", 1, "", "d"), -1);
  std::string mjpg;
  ASSERT_TRUE(GetMjpgDumpPath(&mjpg));
  EXPECT_EQ(mjpg, link);
}

TEST(DumpAndReport, AttachesTheDumpWhenTheReporterIsLoaded) {
  plat::module::register_builtin(
      "qCrashReport.dll", {{"crAddFile2A", reinterpret_cast<void*>(&FakeAddFile)},
                           {"crGenerateErrorReport", reinterpret_cast<void*>(&FakeGenerate)}});
  plat::module::module_handle m = plat::module::load("qCrashReport.dll");
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(DumpAndReport("abc", 3, "dump2.bin", "desc"), 0);
  EXPECT_EQ(g_added_path, plat::paths::join(plat::paths::user_temp_dir(), "dump2.bin"));
  EXPECT_EQ(g_added_name, "dump2.bin");
  EXPECT_EQ(g_added_flags, 3u);
  EXPECT_EQ(g_reports, 1);
  EXPECT_EQ(g_record[0], 56u);
  EXPECT_EQ(g_record[2], 14u);
  EXPECT_EQ(g_record[11], 1u);
  plat::module::unload(m);
}

}  // namespace
}  // namespace crash_report_test_cases
}  // namespace Pelam
