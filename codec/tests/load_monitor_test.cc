// The process-wide load monitors on the test clock: when levels move, what the size adjustment
// and the frame classes do, resets on a new picture size, and concurrent updates and reads.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "codec/util/load_monitor.h"
#include "platform/clock/clock.h"

namespace {

using namespace ns_util;
using plat::clock::fake_clock;

int TimeLevel() {
  int level = -1;
  GetLoadLevel(nullptr, &level);
  return level;
}
int SizeLevel() {
  int level = -1;
  GetGlobalLoadLevel(&level);
  return level;
}

// Feeds one frame every step_us until `seconds` of the test clock have passed since `from_us`.
void Feed(fake_clock* clock, int type, hvqLoadSize size, int64_t amount, double seconds,
          uint64_t step_us = 60000) {
  const uint64_t until = clock->now_us() + static_cast<uint64_t>(seconds * 1e6);
  while (clock->now_us() < until) {
    UpdateLoadMonitorByType(nullptr, type, size, amount);
    clock->advance_us(step_us);
  }
}

TEST(LoadMonitor, SlowFramesLowerTheTimeLevelAfter15Seconds) {
  fake_clock clock;
  InitLoadMonitors();
  EXPECT_EQ(TimeLevel(), 2);
  EXPECT_EQ(SizeLevel(), 1);
  Feed(&clock, 0, {640, 360, 0}, 60000, 15.0);
  EXPECT_EQ(TimeLevel(), 2);
  Feed(&clock, 0, {640, 360, 0}, 60000, 1.0);
  EXPECT_EQ(TimeLevel(), 1);
  // The lowest level holds.
  Feed(&clock, 0, {640, 360, 0}, 60000, 40.0);
  EXPECT_EQ(TimeLevel(), 1);
  EXPECT_EQ(SizeLevel(), 1);  // the size monitor saw nothing
}

TEST(LoadMonitor, FastFramesRaiseTheTimeLevelAfter25Seconds) {
  fake_clock clock;
  InitLoadMonitors();
  Feed(&clock, 1, {640, 360, 0}, 2000, 25.0);
  EXPECT_EQ(TimeLevel(), 2);
  Feed(&clock, 1, {640, 360, 0}, 2000, 1.5);
  EXPECT_EQ(TimeLevel(), 3);
  int by_type = 0;
  GetLoadLevelByType(3, &by_type);
  EXPECT_EQ(by_type, 3);
  // Slow frames bring it down again, one step per 15 s.
  Feed(&clock, 1, {640, 360, 0}, 90000, 16.5);
  EXPECT_EQ(TimeLevel(), 2);
  Feed(&clock, 1, {640, 360, 0}, 90000, 16.5);
  EXPECT_EQ(TimeLevel(), 1);
}

// The frame time is adjusted for the picture size against 640x360 (at least 1000 us): the same
// measurement is slow, medium or fast by size.
TEST(LoadMonitor, TimeAdjustedForPictureSize) {
  struct Case {
    hvqLoadSize size;
    int64_t amount;
    int level_after_16s;
    int level_after_27s;
  } cases[] = {
      {{640, 360, 0}, 50001, 1, 1},   // slow
      {{640, 360, 0}, 50000, 2, 2},   // medium: not above 50,000
      {{320, 180, 0}, 50000, 1, 1},   // +4320 for the smaller picture: slow
      {{1920, 1080, 0}, 7000, 2, 3},  // -46080, at least 1000: fast
      {{640, 360, 0}, 6999, 2, 3},    // fast: not above 6,999
      {{640, 360, 0}, 7000, 2, 2},    // medium
      {{640, 360, -1}, 90000, 2, 2},  // frames that count as none make no estimate
      {{0, 360, 0}, 90000, 2, 2},     // no picture: ignored
      {{640, -1, 0}, 90000, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size.width << "x" << c.size.height << " " << c.amount);
    fake_clock clock;
    InitLoadMonitors();
    Feed(&clock, 2, c.size, c.amount, 16.5);
    EXPECT_EQ(TimeLevel(), c.level_after_16s);
    Feed(&clock, 2, c.size, c.amount, 11.0);
    EXPECT_EQ(TimeLevel(), c.level_after_27s);
  }
}

// Seconds with slow frames at most 70 percent estimate 2, as do seconds with at most 90 percent
// fast frames: the level stays.
TEST(LoadMonitor, MixedSecondsKeepTheLevel) {
  fake_clock clock;
  InitLoadMonitors();
  const uint64_t until = clock.now_us() + 40000000;
  for (int i = 0; clock.now_us() < until; ++i) {
    // Ten frames in each 100 ms: 7 slow and 3 fast, then 9 fast and 1 medium.
    const bool first_half = clock.now_us() < until - 20000000;
    const int k = i % 10;
    const int64_t amount = first_half ? (k < 7 ? 60000 : 1000) : (k < 9 ? 1000 : 20000);
    UpdateLoadMonitorByType(nullptr, 0, {640, 360, 0}, amount);
    clock.advance_us(10000);
  }
  EXPECT_EQ(TimeLevel(), 2);
}

TEST(LoadMonitor, SizeMonitorMovesBetween0And1AndResetsOnANewSize) {
  fake_clock clock;
  InitLoadMonitors();
  Feed(&clock, 4, {1280, 720, 0}, 300000, 15.0);
  EXPECT_EQ(SizeLevel(), 1);
  Feed(&clock, 5, {720, 1280, 0}, 300000, 1.0);  // the same size turned: no reset
  EXPECT_EQ(SizeLevel(), 0);
  int by_type = -1;
  GetLoadLevelByType(5, &by_type);
  EXPECT_EQ(by_type, 0);
  EXPECT_EQ(TimeLevel(), 2);  // the time monitor saw nothing
  // Small frames raise it 25 s after the last change; it goes no higher than 1.
  Feed(&clock, 4, {1280, 720, 0}, 200000, 24.0);
  EXPECT_EQ(SizeLevel(), 0);
  Feed(&clock, 4, {1280, 720, 0}, 200000, 1.5);
  EXPECT_EQ(SizeLevel(), 1);
  Feed(&clock, 4, {1280, 720, 0}, 200000, 30.0);
  EXPECT_EQ(SizeLevel(), 1);
  // Down to 0 again, then a new size starts over at 1 with fresh intervals.
  Feed(&clock, 4, {1280, 720, 0}, 300000, 16.5);
  EXPECT_EQ(SizeLevel(), 0);
  Feed(&clock, 4, {640, 360, 0}, 300000, 0.1);
  EXPECT_EQ(SizeLevel(), 1);
  Feed(&clock, 4, {640, 360, 0}, 300000, 14.5);
  EXPECT_EQ(SizeLevel(), 1);
  Feed(&clock, 4, {640, 360, 0}, 300000, 2.0);
  EXPECT_EQ(SizeLevel(), 0);
}

// Updates from several threads (both monitors) while others read the levels and the clock moves.
TEST(LoadMonitor, ConcurrentUpdatesAndReads) {
  fake_clock clock;
  InitLoadMonitors();
  std::atomic<bool> done{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 3000; ++i) {
        UpdateLoadMonitorByType(nullptr, t % 2 == 0 ? 0 : 4, {640, 360, 0},
                                t % 2 == 0 ? 60000 : 300000);
      }
    });
  }
  std::thread reader([&done] {
    while (!done.load()) {
      const int time = TimeLevel(), size = SizeLevel();
      EXPECT_GE(time, 1);
      EXPECT_LE(time, 3);
      EXPECT_GE(size, 0);
      EXPECT_LE(size, 1);
      int by_type = 0;
      GetLoadLevelByType(4, &by_type);
    }
  });
  for (int i = 0; i < 400; ++i) clock.advance_us(100000);
  for (auto& th : threads) th.join();
  done = true;
  reader.join();
  InitLoadMonitors();
  EXPECT_EQ(TimeLevel(), 2);
  EXPECT_EQ(SizeLevel(), 1);
}

}  // namespace
