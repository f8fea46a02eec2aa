/*
 * Checks log files on disk and the process-wide log control, using real files in the log folder
 * under APPDATA. The tests share that folder, so listings are filtered by a name prefix or ending.
 * A fake clock fixes the date where a dated file name or a line time is compared, and it is made
 * before the logger or util_init that needs it. Where the log control is used, util_init creates
 * it, and util_uninit stops it before the written file is read back. Path splitting and the
 * size-in-out queries are checked with plain local buffers.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/clock/clock.h"
#include "tools/testing/files.h"
#include "tools/testing/shell.h"
#include "util/log_control.h"
#include "util/log_file.h"
#include "util/start.h"
#include "util/sysinfo.h"

namespace {

namespace fs = std::filesystem;

class LogFileTest : public ::testing::Test {
 protected:
  // Expected dates and times are the fake clock's in UTC; tzset makes the C library take up the
  // changed TZ.
  void SetUp() override {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }
  // Names of the files in the log folder that start with prefix, sorted.
  static std::vector<std::string> files(const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(tqn::log_directory())) {
      const std::string n = e.path().filename().string();
      if (n.rfind(prefix, 0) == 0) out.push_back(n);
    }
    // Directory iteration has no defined order, so the names are sorted before a test compares
    // them with a list.
    std::sort(out.begin(), out.end());
    return out;
  }
};

// A sink that keeps each write it receives as "id/level:text", for example "7/2:warn", so a test
// can see both what arrived and what was dropped.
class recording_log : public tqn::log_it {
 public:
  int write(int id, int level, const char* data, uint32_t length) override {
    // The data comes with a length and need not end in a zero, so the string is built from both.
    lines.push_back(std::to_string(id) + "/" + std::to_string(level) + ":" +
                    std::string(data, length));
    return 0;
  }
  std::vector<std::string> lines;
};

TEST_F(LogFileTest, LogFolderIsUnderTheAppDataRoot) {
  const char* appdata = std::getenv("APPDATA");
  ASSERT_NE(appdata, nullptr);
  EXPECT_EQ(tqn::log_directory(), std::string(appdata) + "/Larkel/logs");
  EXPECT_TRUE(fs::is_directory(tqn::log_directory()));
  char buf[1024];
  // The buffer form ends the path with a slash, the string form above does not.
  ASSERT_EQ(tqn::log_dir(buf), 0);
  EXPECT_EQ(std::string(buf), std::string(appdata) + "/Larkel/logs/");
}

TEST_F(LogFileTest, SetLimitsBounds) {
  plat::clock::fake_clock clock;
  tqn::logger_file f("limits");
  // Each of the first four rows breaks one bound: size one below 0x100000 or one above 0x40000000,
  // highest index below 9 or above 99. The last two rows sit on the accepted ends.
  const struct { uint32_t size, highest; int want; } cases[] = {
      {0xFFFFF, 9, 8}, {0x100000, 8, 8}, {0x100000, 100, 8}, {0x40000001, 50, 8},
      {0x100000, 9, 0}, {0x40000000, 99, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(f.set_limits(c.size, c.highest), c.want) << std::hex << c.size << " " << c.highest;
  }
  // The last accepted row stays in force, so these values depend on the order of the table.
  EXPECT_EQ(f.size_limit(), 0x40000000u);
  EXPECT_EQ(f.highest_index(), 99u);
}

TEST_F(LogFileTest, RollsBySizeWrapsAfterHighestAndStartsAgainOnANewDay) {
  plat::clock::fake_clock clock;  // 2021-03-07
  tqn::logger_file f("roll");
  ASSERT_EQ(f.set_limits(0x100000, 9), 0);
  // The first file is there before anything has been written.
  EXPECT_EQ(files("roll_"), std::vector<std::string>{"roll_20210307_00.log"});
  const std::string chunk(0x100000 / 4, 'x');
  // Five chunks pass the limit once: every five writes open the next index.
  for (int file = 0; file < 11; ++file) {
    // Four chunks make exactly 0x100000 bytes and do not roll; the fifth brings the file to
    // 0x140000, and that same write moves on to the next index.
    for (int i = 0; i < 5; ++i) ASSERT_EQ(f.write(0, 3, chunk.data(), chunk.size()), 0);
  }
  EXPECT_EQ(f.index(), 1u);  // 00..09, then 00 again, now 01
  std::vector<std::string> want;
  for (int i = 0; i <= 9; ++i) want.push_back("roll_20210307_0" + std::to_string(i) + ".log");
  EXPECT_EQ(files("roll_"), want);
  // Index 00 was replaced when the index wrapped: it holds one file's worth, not two.
  EXPECT_EQ(fs::file_size(tqn::log_directory() + "/roll_20210307_00.log"), 5 * chunk.size());

  clock.advance_ms(24ull * 3600 * 1000);  // the next day
  ASSERT_EQ(f.write(0, 3, "a\n", 2), 0);
  // The new day takes the index from 1 back to 0.
  EXPECT_EQ(f.index(), 0u);
  ASSERT_EQ(f.write(0, 3, "b\n", 2), 0);
  EXPECT_EQ(tqn::test::read_file(tqn::log_directory() + "/roll_20210308_00.log"), "b\n");  // the line that saw the day change closed the old file
}

TEST_F(LogFileTest, DefaultNameIsProgramAndProcessId) {
  // Other cases leave files of this program and process in the folder (their own days, other
  // endings): they go first, so that only the file this logger made is there.
  for (const std::string& n : files(tqn::get_process_name() + "_")) fs::remove(tqn::log_directory() + "/" + n);
  plat::clock::fake_clock clock;
  // A null name selects the default name.
  tqn::logger_file f(nullptr);
  const std::string want = tqn::get_process_name() + "_" + std::to_string(tqn::get_process_id()) +
                           "_20210307_00.log";
  EXPECT_EQ(files(tqn::get_process_name() + "_"), std::vector<std::string>{want});
}

TEST_F(LogFileTest, LogControlRegistrationAndWrites) {
  ASSERT_EQ(tqn::util_init(), 0);
  tqn::log_control_t* c = tqn::log_control_t::instance();
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(c->is_registered(1));
  EXPECT_EQ(c->entry(1).name, "UTIL");
  EXPECT_EQ(c->register_logger(256, "X", 3, nullptr), 2);
  // The control gets this local's address, so module 7 is unregistered before the test ends.
  recording_log sink;
  ASSERT_EQ(c->register_logger(7, "SEVEN", 2, &sink), 0);
  EXPECT_EQ(c->write(7, 2, "warn", 4), 0);
  EXPECT_EQ(c->write(7, 3, "info", 4), 0);  // above the module's maximum: dropped
  EXPECT_EQ(c->write(8, 1, "x", 1), 5);     // not registered
  // Level 32 is refused as a bad argument even though module 7 is registered, unlike level 3,
  // which is dropped with result 0.
  EXPECT_EQ(c->write(7, 32, "x", 1), 2);
  // Of the four writes only the first reached the sink.
  EXPECT_EQ(sink.lines, std::vector<std::string>{"7/2:warn"});
  std::string module, level;
  EXPECT_TRUE(c->is_enabled(1, 3, &module, &level));
  EXPECT_EQ(module, "UTIL");
  EXPECT_EQ(level, "INFO");
  // Module 7 was registered with maximum level 2, so level 3 is off for it while module 1 has it
  // on.
  EXPECT_FALSE(c->is_enabled(7, 3));
  // The threshold applies on top of each module's own maximum: at -1 even level 0 is off.
  c->set_threshold(-1);
  EXPECT_FALSE(c->is_enabled(1, 0));
  c->set_threshold(32);
  EXPECT_EQ(c->set_level_name(32, "X"), 8);
  // A null name is accepted and reads back as "N/A".
  EXPECT_EQ(c->set_level_name(6, nullptr), 0);
  EXPECT_EQ(c->level_name(6), "N/A");
  EXPECT_EQ(c->unregister_logger(9), 5);
  EXPECT_EQ(c->unregister_logger(7), 0);
  EXPECT_EQ(c->entry(7).name, "NN/AA");
  tqn::util_uninit();
  EXPECT_EQ(tqn::log_control_t::instance(), nullptr);
  EXPECT_EQ(tqn::register_logger(25, "CALL", 31, nullptr, 3), 9);  // stopped: skipped
}

TEST_F(LogFileTest, MonitorLinesAreCsvWithTwentyFields) {
  plat::clock::fake_clock clock;
  ASSERT_EQ(tqn::util_init(), 0);
  tqn::monitor_log("start");
  // With an id the text moves one field to the right: the id is field 1 and "session" field 2,
  // where the first line has "start" in field 1.
  tqn::monitor_log("session", tqn::uuid128_t{0x0123456789ABCDEFull, 0x1122334455667788ull});
  tqn::util_uninit();
  tqn::monitor_log("after stop");  // skipped: no log control
  const std::string name = "monitor_" + tqn::get_process_name() + "_" +
                           std::to_string(tqn::get_process_id()) + "_20210307_00.log";
  const std::string path = tqn::log_directory() + "/" + name;
  ASSERT_TRUE(fs::exists(path));
  // A real CSV reader counts the fields, so the empty ones up to twenty must be present. The time
  // has no zero padding and ends in milliseconds: 9:5:7:42. A failed assert makes python exit with
  // a nonzero status, which the test sees.
  const std::string check = R"PY(
import csv, sys
rows = list(csv.reader(open(sys.argv[1], newline='')))
assert len(rows) == 2, rows
assert all(len(r) == 20 for r in rows), [len(r) for r in rows]
assert rows[0][0] == '3/7/2021 9:5:7:42' and rows[0][1] == 'start', rows[0]
assert rows[1][1] == '01234567-89AB-CDEF-1122-334455667788' and rows[1][2] == 'session', rows[1]
assert all(f == '' for r in rows for f in r[3:]), rows
)PY";
  const std::string script = tqn::test::tmp_path("check_monitor.py");
  ASSERT_TRUE(tqn::test::write_file(script, check));
  EXPECT_EQ(tqn::test::sh("/usr/bin/python3 " + script + " " + path), 0);
}

TEST_F(LogFileTest, SplitPath) {
  // The folder part keeps its closing separator, slash or backslash, and blanks and line ends
  // around the path are trimmed. A path of blanks alone is refused with 2.
  struct Case {
    const char* path;
    int want;
    const char* dir;
    const char* name;
  };
  const Case cases[] = {
      {"C:\\dir\\file", 0, "C:\\dir\\", "file"},
      {"file", 0, "", "file"},
      {"C:\\dir\\", 0, "C:\\dir\\", ""},
      {"  /var/log/x.log \r\n", 0, "/var/log/", "x.log"},
      {" \t", 2, "", ""},
  };
  for (const auto& c : cases) {
    char dir[64], name[64];
    // The sizes are passed by address, so they are set afresh for every case.
    uint32_t ds = sizeof dir, ns = sizeof name;
    EXPECT_EQ(tqn::split_path(dir, name, &ds, c.path, &ns), c.want) << c.path;
    if (c.want == 0) {
      EXPECT_STREQ(dir, c.dir) << c.path;
      EXPECT_STREQ(name, c.name) << c.path;
    }
  }
  char dir[4], name[64];
  uint32_t ds = sizeof dir, ns = sizeof name;
  // "/long/dir/" needs ten characters and a zero, more than the four bytes given, so the result is
  // 24.
  EXPECT_EQ(tqn::split_path(dir, name, &ds, "/long/dir/file", &ns), 24);
  EXPECT_EQ(tqn::split_path(nullptr, name, &ds, "a", &ns), 2);
}

TEST_F(LogFileTest, SizeInOutQueries) {
  uint32_t size = 1;
  char small[1];
  EXPECT_EQ(tqn::get_process_name(&size, small), 3);
  // On a too small buffer the call stores the size it needs, the closing zero included, so a
  // caller can ask again.
  EXPECT_EQ(size, tqn::get_process_name().size() + 1);
  char buf[256];
  size = sizeof buf;
  EXPECT_EQ(tqn::get_process_name(&size, buf), 0);
  EXPECT_EQ(std::string(buf), tqn::get_process_name());
  EXPECT_EQ(tqn::get_process_name(nullptr, buf), 2);
  size = sizeof buf;
  EXPECT_EQ(tqn::get_module_dir(&size, buf), 0);
  EXPECT_EQ(std::string(buf).back(), '/');
  EXPECT_GE(tqn::processor_count(), 1u);
  EXPECT_EQ(tqn::process_cpu_usage(0), -1);
  // The figure depends on the machine, so only its sign is checked.
  EXPECT_GE(tqn::process_cpu_usage(1000), 0);
}

}  // namespace

namespace {

// A module registered without a sink after the library form installed its rolling file writes
// to that file (the default sink), not nowhere.
TEST_F(LogFileTest, LateModuleWithoutSinkWritesToTheLibraryFile) {
  ASSERT_EQ(tqn::util_init(27, 0, 0, "late", 0x2800000, 9), 0);
  // The maximum of 4 lets the level 3 write below through.
  ASSERT_EQ(tqn::register_logger(28, "LATE", 4, nullptr, 3), 0);
  const std::string line = "late module line\n";
  tqn::log_control_t* c = tqn::log_control_t::instance();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->write(28, 3, line.data(), static_cast<uint32_t>(line.size())), 0);
  tqn::util_uninit(27);
  std::string all;
  // No fake clock runs here, so the date in the name is not known; the text of every file of this
  // program ending in ".late" is joined and searched.
  for (const auto& n : files(tqn::get_process_name() + "_"))
    if (n.size() > 5 && n.compare(n.size() - 5, 5, ".late") == 0)
      all += tqn::test::read_file(tqn::log_directory() + "/" + n);
  EXPECT_NE(all.find("late module line"), std::string::npos);
}

}  // namespace
