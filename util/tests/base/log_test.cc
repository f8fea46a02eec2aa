#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/sync/sync.h"
#include "tools/testing/log_capture.h"
#include "util/log.h"
#include "util/sysinfo.h"

namespace {

using tqn::test::memory_log;
using tqn::test::memory_log_lines;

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

// A thread reuses its line head while the second lasts; a new zone (tzset) or a new millisecond
// within that second still shows.
TEST_F(LogTest, LineHeadFollowsZoneAndMilliseconds) {
  plat::clock::fake_clock clock;  // 2021-03-07 09:05:07.042 UTC
  TQN_LOG_INFO("a\n");
  clock.advance_ms(5);
  TQN_LOG_INFO("b\n");
  ::setenv("TZ", "UTC-2", 1);
  ::tzset();
  TQN_LOG_INFO("c\n");
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  const std::string all = memory_log();
  EXPECT_EQ(all.find("3/7/2021 9:5:7:42\tORVA\t["), 0u) << all;
  EXPECT_NE(all.find("3/7/2021 9:5:7:47\tORVA\t["), std::string::npos) << all;
  EXPECT_NE(all.find("3/7/2021 11:5:7:47\tORVA\t["), std::string::npos) << all;
  EXPECT_NE(all.find("]\tINFO\tc\n"), std::string::npos) << all;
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

// The buffer starts on a 2 MiB boundary, so that the system can give it in large pages, and
// holds the whole capacity from its first byte to its last, several logs at once.
TEST_F(LogTest, MemoryLogBufferIsAlignedForLargePagesAndHoldsItsCapacity) {
  tqn::mem_log_file first, second;
  for (tqn::mem_log_file* log : {&first, &second}) {
    ASSERT_NE(log->data(), nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(log->data()) % (uintptr_t{2} << 20), 0u);
    EXPECT_EQ(log->capacity(), tqn::kMemLogCapacity);
  }
  const std::string a(tqn::kMemLogCapacity - 2, 'a'), b(tqn::kMemLogCapacity - 2, 'b');
  EXPECT_EQ(first.write(0, 3, a.data(), static_cast<uint32_t>(a.size())), 0);
  EXPECT_EQ(second.write(0, 3, b.data(), static_cast<uint32_t>(b.size())), 0);
  EXPECT_EQ(first.write(0, 3, "z", 1), 0);
  EXPECT_EQ(std::string(first.data(), first.used()), a + "z");
  EXPECT_EQ(std::string(second.data(), second.used()), b);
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

// The fields of a statement's line: time, tag, [pid:tid], level, text.
std::vector<std::string> tab_fields(const std::string& line) {
  std::vector<std::string> f;
  size_t at = 0;
  for (size_t tab; (tab = line.find('\t', at)) != std::string::npos; at = tab + 1) {
    f.push_back(line.substr(at, tab - at));
  }
  f.push_back(line.substr(at));
  return f;
}

// Threads format side by side; every line must still arrive whole, with its own thread's head,
// and each thread's lines in the order it wrote them. The lines are long and differ by thread in
// every byte of their text, so two lines mixed within a line cannot pass for whole ones.
TEST_F(LogTest, ConcurrentStatementsKeepWholeLines) {
  constexpr int kThreads = 4;
  constexpr int kLines = 500;
  std::atomic<int> ready{0};
  std::vector<uint32_t> tids(kThreads);
  std::vector<std::thread> ts;
  for (int t = 0; t < kThreads; ++t) {
    ts.emplace_back([t, &ready, &tids] {
      tids[t] = tqn::current_thread_id();
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();  // start together
      for (int i = 0; i < kLines; ++i) {
        const std::string fill(static_cast<size_t>(40 + (i * 37) % 400), static_cast<char>('a' + t));
        TQN_LOG_INFO("worker " << t << " line " << i << " " << fill << "\n");
      }
    });
  }
  for (auto& th : ts) th.join();

  const std::string pid = std::to_string(tqn::get_process_id());
  std::vector<int> next(kThreads, 0);
  const std::vector<std::string> lines = memory_log_lines();
  ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
  for (const std::string& line : lines) {
    const std::vector<std::string> f = tab_fields(line);
    ASSERT_EQ(f.size(), 5u) << line;
    EXPECT_EQ(f[1], "ORVA");
    EXPECT_EQ(f[3], "INFO");
    int t = -1, i = -1, used = 0;
    ASSERT_EQ(std::sscanf(f[4].c_str(), "worker %d line %d %n", &t, &i, &used), 2) << line;
    ASSERT_TRUE(t >= 0 && t < kThreads) << line;
    EXPECT_EQ(f[2], "[" + pid + ":" + std::to_string(tids[t]) + "]") << line;
    EXPECT_EQ(i, next[t]) << "thread " << t << " out of order: " << line;
    next[t] = i + 1;
    const std::string fill(static_cast<size_t>(40 + (i * 37) % 400), static_cast<char>('a' + t));
    EXPECT_EQ(f[4].substr(static_cast<size_t>(used)), fill) << line;
  }
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(next[t], kLines) << "thread " << t;
}

plat::sync::event* g_writer_waits = nullptr;  // opened by the log-lock wait hook

// A thread holding the global log lock keeps other threads' lines out while it holds it, and
// logs itself (the lock is recursive); the other threads still format in the meantime, and
// their lines follow once it leaves.
TEST_F(LogTest, HeldLogLockKeepsOtherWritersOut) {
  plat::sync::event formatted(true, false);
  plat::sync::event waits(true, false);
  g_writer_waits = &waits;
  tqn::set_log_lock_wait_hook([] { g_writer_waits->set(); });
  const auto mark_formatted = [&formatted] {
    formatted.set();
    return "formatted";
  };
  std::thread writer;
  {
    tqn::log_lock_scope hold;
    TQN_LOG_INFO("holder first\n");
    writer = std::thread([&] { TQN_LOG_INFO("writer " << mark_formatted() << "\n"); });
    // Both bounds are hang guards: the writer formats without the lock, then waits for it.
    EXPECT_EQ(formatted.wait(20000), plat::sync::wait_object_0);
    EXPECT_EQ(waits.wait(20000), plat::sync::wait_object_0);
    TQN_LOG_INFO("holder second\n");
    const std::string during = memory_log();
    EXPECT_EQ(during.find("writer"), std::string::npos) << during;
    EXPECT_NE(during.find("holder second"), std::string::npos);
  }
  writer.join();
  tqn::set_log_lock_wait_hook(nullptr);
  g_writer_waits = nullptr;
  const std::vector<std::string> lines = memory_log_lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find("\tholder first"), std::string::npos);
  EXPECT_NE(lines[1].find("\tholder second"), std::string::npos);
  EXPECT_NE(lines[2].find("\twriter formatted"), std::string::npos);
}

}  // namespace
