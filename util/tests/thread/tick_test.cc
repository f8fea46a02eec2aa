#include "util/thread/tick.h"

#include <gtest/gtest.h>

#include "platform/clock/clock.h"

namespace tqn {
namespace {

TEST(PerfClock, StepsBackAndHugeJumpsAreRefused) {
  perf_clock_t c(1000000);
  EXPECT_EQ(c.update(999999), 1000000u);  // 1 ms back
  EXPECT_EQ(c.last(), 1000000u);
  EXPECT_EQ(c.update(1000000 + perf_clock_t::kMaxStepMs + 1), 1000000u);
  EXPECT_EQ(c.update(1000000 + perf_clock_t::kMaxStepMs),
            static_cast<uint32_t>(1000000 + perf_clock_t::kMaxStepMs));
}

TEST(PerfClock, NeverStepsBackAcrossThreads) {
  perf_clock_t c(0);
  // Another thread stored a newer value; an older reading must not pull the clock back.
  EXPECT_EQ(c.update(500), 500u);
  EXPECT_EQ(c.update(400), 500u);
  EXPECT_EQ(c.update(501), 501u);
}

TEST(TickDiff, WrapCostsOneMillisecond) {
  EXPECT_EQ(tick_diff(0x100u, 0xFFFFFF00u), 0x1FFu);
  EXPECT_EQ(tick_diff(20u, 10u), 10u);
}

TEST(TickStamp, StampFarAheadIsReset) {
  plat::clock::fake_clock fake(0x10000);
  cached_clock::enable(false);
  tick_stamp_t s;
  s.set(0xFFFFFF00u);
  EXPECT_EQ(s.elapsed_at(0x100u), 0x1FFu);
  s.set(raw_tick() + 16u);  // ahead of now: the elapsed time would pass 0x80000000
  EXPECT_EQ(s.elapsed(), 0u);
  EXPECT_EQ(s.value(), raw_tick());
  fake.advance_ms(25);
  EXPECT_EQ(s.elapsed(), 25u);
}

TEST(Clock, CachedValuesWhenSwitchedOn) {
  plat::clock::fake_clock fake(5000);
  cached_clock::set(123, 456);
  cached_clock::enable(true);
  EXPECT_EQ(get_tick(), 123u);
  EXPECT_EQ(ms_since_1970(), 456);
  cached_clock::enable(false);
  EXPECT_EQ(get_tick(), 5000u);
  EXPECT_EQ(ms_since_1970(), 1615107907042LL);
  EXPECT_EQ(micro_since_1970(), 1615107907042000LL);
}

TEST(Clock, LocalTimeWithAndWithoutMilliseconds) {
  plat::clock::fake_clock fake;
  local_time_t with, without;
  get_local_time(&with, true);
  get_local_time(&without, false);
  EXPECT_EQ(with.millisecond, 42);
  EXPECT_EQ(without.millisecond, 0);
  EXPECT_EQ(with.second, without.second);
  EXPECT_EQ(with.year, 2021);
}

}  // namespace
}  // namespace tqn
