/*
 * Checks the form of the installer's log lines, where the log goes and how long it is held open,
 * and the error records that are reported through it. A fixture test gets a fresh machine, opens
 * the log, writes with INSTALLER_LOG, ErrorOccur or OccurFatal, closes the log and reads the file
 * back. The records are kept apart from the file: they belong to the process and can still be read
 * after the log is closed.
 */
#include "nomsiinstaller/error_record.h"
#include "nomsiinstaller/installer_log.h"

#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/paths/paths.h"
#include "platform/winsys/winsys.h"
#include "tools/sandbox/machine.h"
#include "tools/testing/env.h"
#include "tools/testing/files.h"

namespace log_test_cases {

namespace {

using namespace installer;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  // A newline at the end of the text gives no extra empty line, so the size equals the number of
  // log lines.
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// Level names are padded to seven characters and milliseconds have one to three digits. Two lines
// run together would still match because of the trailing ".*", so the tests also check the number
// of lines.
const std::regex kLine(R"(^\[\d+:\d+ \] \[(  INFO |WARNING| ERROR | FATAL )\] \[\d\d:\d\d:\d\d\.\d{1,3}\] .*)");

class InstallerLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A machine of its own for each test: the tests of one program share the process's
    // temporary folder, and a log left by an earlier test would add its lines to this one's.
    static int n = 0;
    root_ = tqn::test::tmp_path("machine" + std::to_string(++n));
    ASSERT_TRUE(tqn::sandbox::machine_builder().build(root_));
    ASSERT_TRUE(plat::winsys::set_root(root_));
    // The records are shared by the whole process; without the reset a test would see those of an
    // earlier one.
    ResetErrorRecordsForTesting();
  }
  void TearDown() override { CloseInstallerLog(); }
  std::string LogFile() { return plat::winsys::map_path(L"C:\\Users\\alice\\AppData\\Roaming\\Larkel\\installer.txt"); }

  tqn::test::env_pin root_pin_{plat::winsys::kRootEnv, nullptr};
  tqn::test::env_pin reg_pin_{plat::winsys::kRegistryRootEnv, nullptr};
  tqn::test::env_pin sid_pin_{plat::winsys::kSidEnv, nullptr};
  // The fake clock's instants are given in UTC, and the expected times of day hold only in that
  // zone.
  tqn::test::tz_pin tz_{"UTC"};
  std::string root_;
};

TEST(LogTime, Form) {
  // Milliseconds are not zero-padded: ".7" means 7 ms, not 700.
  EXPECT_EQ(LogTimeText(9, 5, 3, 7), "09:05:03.7");
  EXPECT_EQ(LogTimeText(0, 0, 0, 0), "00:00:00.0");
  EXPECT_EQ(LogTimeText(23, 59, 59, 123), "23:59:59.123");
  EXPECT_EQ(LogTimeText(12, 30, 9, 45), "12:30:09.45");
}

TEST_F(InstallerLogTest, LinesOnTheFakeClockAppendAcrossOpens) {
  {
    plat::clock::fake_clock clock(1000, 1615107903007000LL);  // 2021-03-07 09:05:03.007 UTC
    ASSERT_TRUE(OpenInstallerLog(false));
    EXPECT_EQ(InstallerLogPath(), LogFile());
    // Narrow text, a number and wide text go into one line. The wide é comes out as the UTF-8
    // bytes C3 A9.
    INSTALLER_LOG(INFO) << "[Main] first " << 42 << L" wide \u00e9";
    INSTALLER_LOG(WARNING) << "[Main] w";
    CloseInstallerLog();
  }
  {
    // In microseconds, and 32703 seconds before the first clock. The new lines still go to the end
    // of the file, since order follows writing and not time.
    plat::clock::fake_clock clock(1000, 1615075200000000LL);  // midnight
    ASSERT_TRUE(OpenInstallerLog(false));
    INSTALLER_LOG(ERROR) << "[Main] e";
    INSTALLER_LOG(FATAL) << "[Main] f";
    CloseInstallerLog();
  }
  std::vector<std::string> lines = Lines(tqn::test::read_file(LogFile()));
  // Two lines from each open: the second open appends and doesn't truncate.
  ASSERT_EQ(lines.size(), 4u);
  for (const std::string& l : lines) EXPECT_TRUE(std::regex_match(l, kLine)) << l;
  EXPECT_NE(lines[0].find(" ] [  INFO ] [09:05:03.7] [Main] first 42 wide \xc3\xa9"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("[WARNING] [09:05:03.7] [Main] w"), std::string::npos);
  EXPECT_NE(lines[2].find("[ ERROR ] [00:00:00.0] [Main] e"), std::string::npos);
  EXPECT_NE(lines[3].find("[ FATAL ] [00:00:00.0] [Main] f"), std::string::npos);
  // rfind with position 0 tests for a prefix: the line starts with the process id.
  EXPECT_EQ(lines[0].rfind("[" + std::to_string(::getpid()) + ":", 0), 0u);
}

TEST_F(InstallerLogTest, CleanupRunWritesAFreshTempFile) {
  std::string temp = plat::winsys::map_path(L"C:\\Users\\alice\\AppData\\Local\\Temp");
  // True selects the clean-up run, whose log goes to the user's temp folder so that the usual log
  // is not touched.
  ASSERT_TRUE(OpenInstallerLog(true));
  // Taken before the close, for reading the file afterwards.
  std::string path = InstallerLogPath();
  EXPECT_EQ(path.rfind(temp + "/cle", 0), 0u) << path;
  EXPECT_EQ(path.substr(path.size() - 4), ".tmp");
  INSTALLER_LOG(INFO) << "[Main] clean";
  CloseInstallerLog();
  EXPECT_NE(tqn::test::read_file(path).find("[Main] clean"), std::string::npos);
  EXPECT_FALSE(plat::paths::file_exists(LogFile()));
}

// The open log is in use, as on Windows: a clean-up of its folder cannot delete or move it
// while the log is open, and can once it is closed.
TEST_F(InstallerLogTest, TheOpenLogCannotBeDeleted) {
  namespace ws = plat::winsys;
  const std::wstring log = L"C:\\Users\\alice\\AppData\\Roaming\\Larkel\\installer.txt";
  ASSERT_TRUE(OpenInstallerLog(false));
  ASSERT_TRUE(OpenInstallerLog(false));  // opened again: still held once
  EXPECT_FALSE(ws::delete_file(log));
  EXPECT_EQ(ws::last_error(), ws::ERROR_SHARING_VIOLATION);
  EXPECT_FALSE(ws::move_file_ex(log, L"C:\\Users\\alice\\moved.txt", 0));
  EXPECT_EQ(ws::last_error(), ws::ERROR_SHARING_VIOLATION);
  // The refused delete and move have left the open log usable.
  INSTALLER_LOG(INFO) << "[Main] still here";
  CloseInstallerLog();
  EXPECT_NE(tqn::test::read_file(LogFile()).find("[Main] still here"), std::string::npos);
  // One close is enough after two opens, because the second open did not add a second hold.
  EXPECT_TRUE(ws::delete_file(log)) << ws::last_error();
}

TEST(InstallerLogNoMachine, OpenFailsAndNothingIsWritten) {
  // No set_root follows, so there is no machine whose folders could take a log.
  tqn::test::env_pin root_pin{plat::winsys::kRootEnv, nullptr};
  EXPECT_FALSE(OpenInstallerLog(false));
  EXPECT_FALSE(OpenInstallerLog(true));
  EXPECT_EQ(InstallerLogPath(), "");
}

// ---- error records ----

TEST_F(InstallerLogTest, ErrorRecordTable) {
  ASSERT_TRUE(OpenInstallerLog(false));
  InstallErrorRecord r;
  // A marker value, to show that a failed call leaves the caller's record alone.
  r.code = 99;
  EXPECT_FALSE(GetLastErrorRecord(&r));
  EXPECT_EQ(r.code, 99);  // untouched

  ErrorOccur(10002, 4, L"missing", 0, L"C:\\a");
  // Same code as the report before it, so it is not added to the list: the first one's context 4
  // and reference stay. Its log line is written all the same.
  ErrorOccur(10002, 8, L"missing again", 2, L"C:\\b");
  ErrorOccur(10003, 2, L"parse", 0, L"");
  std::vector<InstallErrorRecord> list = ErrorRecordsSnapshot();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].code, 10002);
  EXPECT_EQ(list[0].context, 4);
  EXPECT_EQ(list[0].reference, L"C:\\a");
  ASSERT_TRUE(GetLastErrorRecord(&r));
  EXPECT_EQ(r.code, 10003);
  EXPECT_EQ(r.context, 2);

  OccurFatal(10020, 16, L"shortcut", 5, L"C:\\l.lnk");
  ASSERT_TRUE(TakeFatalError(&r));
  EXPECT_EQ(r.code, 10020);
  EXPECT_EQ(r.system_error, 5);
  EXPECT_EQ(r.reference, L"C:\\l.lnk");
  // Taking the fatal error resets it. A second take still returns true but yields a record of
  // zeros and empty text.
  ASSERT_TRUE(TakeFatalError(&r));
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.context, 0);
  EXPECT_EQ(r.system_error, 0);
  EXPECT_EQ(r.reference, L"");
  EXPECT_EQ(ErrorRecordsSnapshot().size(), 2u);  // the fatal record never joins the list
  CloseInstallerLog();

  std::vector<std::string> lines = Lines(tqn::test::read_file(LogFile()));
  // Three ErrorOccur lines and one OccurFatal line, although the list holds just two records.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_NE(lines[0].find("[ ERROR ] "), std::string::npos);
  EXPECT_NE(lines[0].find("] [ErrorOccur] Code:10002 ctx:4 MSG:missing System Error Code:0 Ref str:C:\\a"),
            std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("Code:10002 ctx:8 MSG:missing again System Error Code:2 Ref str:C:\\b"), std::string::npos);
  // With an empty reference the line ends right after the nine characters of the label.
  EXPECT_TRUE(lines[2].size() > 9 && lines[2].compare(lines[2].size() - 9, 9, " Ref str:") == 0) << lines[2];
  EXPECT_NE(lines[3].find("[OccurFatal] Code:10020 ctx:16 MSG:shortcut System Error Code:5 Ref str:C:\\l.lnk"),
            std::string::npos);
}

TEST_F(InstallerLogTest, ConcurrentReportersWriteWholeLines) {
  ASSERT_TRUE(OpenInstallerLog(false));
  constexpr int kThreads = 8, kEach = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kEach; ++i) {
        // Codes alternate within a thread, so every report appends unless another thread's
        // report with the same code came last.
        ErrorOccur(10000 + t * 2 + (i & 1), t, L"thread report", i, L"ref");
        // True for i = 0, 50, 100 and 150, so 4 fatal reports per thread.
        if (i % 50 == 0) OccurFatal(13000, t, L"fatal", i, L"f");
      }
    });
  }
  // All threads have to be done before the log is closed, or late reports would be missing from
  // the file.
  for (std::thread& th : threads) th.join();
  CloseInstallerLog();
  std::vector<InstallErrorRecord> list = ErrorRecordsSnapshot();
  // Comparing with the last code and appending must be one step under the lock; otherwise two
  // equal codes could end up side by side.
  for (size_t i = 1; i < list.size(); ++i) EXPECT_NE(list[i].code, list[i - 1].code);
  std::vector<std::string> lines = Lines(tqn::test::read_file(LogFile()));
  // 8 * 200 + 8 * 4 = 1632 lines. A lost or merged line changes the count.
  EXPECT_EQ(lines.size(), static_cast<size_t>(kThreads * kEach + kThreads * 4));
  for (const std::string& l : lines) {
    ASSERT_TRUE(std::regex_match(l, kLine)) << l;
    ASSERT_TRUE(l.find(" MSG:thread report System Error Code:") != std::string::npos ||
                l.find("[OccurFatal] Code:13000") != std::string::npos) << l;
  }
  InstallErrorRecord r;
  ASSERT_TRUE(TakeFatalError(&r));
  // The threads share one fatal slot, so whose report is left depends on timing, but the code is
  // the same for each.
  EXPECT_EQ(r.code, 13000);
}

}  // namespace
}  // namespace log_test_cases
