#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock/clock.h"
#include "tools/testing/log_capture.h"
#include "util/log.h"
#include "util/sysinfo.h"

namespace {

using tqn::test::memory_log;

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    tqn::restart_logger(true);
  }
};

TEST_F(LogTest, LineHeadAndText) {
  plat::clock::fake_clock clock;  // 2021-03-07 09:05:07.042 UTC
  int obj = 0;
  TQN_LOG_INFO("thread_mgr_t::start " << 7 << ", this = " << static_cast<const void*>(&obj)
                                      << "\n");
  char addr[32];
  std::snprintf(addr, sizeof addr, "0x%016lx", reinterpret_cast<unsigned long>(&obj));
  const std::string want = "3/7/2021 9:5:7:42\tORVA\t[" + std::to_string(tqn::get_process_id()) +
                           ":" + std::to_string(tqn::current_thread_id()) +
                           "]\tINFO\tthread_mgr_t::start 7, this = " + addr + "\n";
  EXPECT_EQ(memory_log(), want);
  clock.advance_ms(1000);
  TQN_LOG_ERROR("x\n");
  TQN_LOG_WARNING("y\n");
  const std::string all = memory_log();
  EXPECT_NE(all.find("9:5:8:42\tORVA\t["), std::string::npos);
  EXPECT_NE(all.find("]\tERROR\tx\n"), std::string::npos);
  EXPECT_NE(all.find("]\tWARNING\ty\n"), std::string::npos);
}

TEST_F(LogTest, StatementsReachNoFile) {
  TQN_LOG_INFO("memory only\n");
  TQN_LOG_ERROR("memory only too\n");
  EXPECT_NE(memory_log().find("memory only too"), std::string::npos);
  size_t files = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(std::getenv("APPDATA"))) {
    files += e.is_regular_file();
  }
  EXPECT_EQ(files, 0u);
}

TEST_F(LogTest, OverlongTextIsCutAtTheBuffer) {
  const std::string huge(10000, 'z');
  TQN_LOG_INFO(huge.c_str() << "tail");
  const std::string line = memory_log();
  EXPECT_EQ(line.size(), tqn::kLogLineSize - 1);
  EXPECT_EQ(line.find("tail"), std::string::npos);
}

TEST_F(LogTest, MemoryLogDropsLinesThatDoNotFitAndKeepsLaterOnes) {
  tqn::mem_log_file log;
  ASSERT_FALSE(log.overflowed());
  std::string line(tqn::kMemLogCapacity - 10, 'a');
  EXPECT_EQ(log.write(0, 3, line.data(), static_cast<uint32_t>(line.size())), 0);
  EXPECT_EQ(log.write(0, 3, "0123456789", 10), 1);  // exactly the room: dropped
  EXPECT_TRUE(log.overflowed());
  EXPECT_EQ(log.write(0, 3, "012345678", 9), 0);  // shorter than the room: stored
  EXPECT_EQ(log.used(), tqn::kMemLogCapacity - 1);
  EXPECT_EQ(log.keep_last(tqn::kMemLogCapacity), 2);
  EXPECT_EQ(log.keep_last(4), 0);
  EXPECT_EQ(log.used(), 4u);
  EXPECT_EQ(std::string(log.data(), 4), "5678");
}

TEST_F(LogTest, ShutdownAndRestart) {
  TQN_LOG_INFO("one\n");
  tqn::shutdown_logger();
  EXPECT_EQ(tqn::get_logger(), nullptr);
  TQN_LOG_INFO("dropped\n");  // no logger: nothing happens
  EXPECT_EQ(tqn::keep_last(1), 9);
  tqn::restart_logger(false);
  TQN_LOG_INFO("two\n");
  const std::string all = memory_log();
  EXPECT_EQ(all.find("one"), std::string::npos);
  EXPECT_EQ(all.find("dropped"), std::string::npos);
  EXPECT_NE(all.find("two"), std::string::npos);
  EXPECT_EQ(tqn::read_memory_log(nullptr, nullptr), 2);
}

TEST_F(LogTest, ConcurrentStatementsKeepWholeLines) {
  constexpr int kThreads = 4;
  constexpr int kLines = 500;
  std::vector<std::thread> ts;
  for (int t = 0; t < kThreads; ++t) {
    ts.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) TQN_LOG_INFO("worker " << t << " line " << i << "\n");
    });
  }
  for (auto& th : ts) th.join();
  const std::string all = memory_log();
  size_t lines = 0;
  size_t pos = 0;
  while ((pos = all.find('\n', pos)) != std::string::npos) {
    ++lines;
    ++pos;
  }
  EXPECT_EQ(lines, static_cast<size_t>(kThreads * kLines));
  EXPECT_NE(all.find("worker 3 line 499\n"), std::string::npos);
}

}  // namespace
