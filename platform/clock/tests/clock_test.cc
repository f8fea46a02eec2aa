#include "platform/clock/clock.h"

#include <gtest/gtest.h>

#include "tools/testing/env.h"

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <string>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace pc = plat::clock;

namespace {

using tqn::test::tz_pin;

}  // namespace

TEST(PlatClock, TickNeverStepsBackAcrossThreads) {
  std::atomic<bool> bad{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      uint64_t last = pc::monotonic_us();
      for (int i = 0; i < 200000; ++i) {
        uint64_t now = pc::monotonic_us();
        if (now < last) bad = true;
        last = now;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_FALSE(bad.load());
  // The 32-bit tick is the low half of the tick read between two readings of it (the real
  // clock may pass a millisecond between any two reads).
  const uint64_t before = pc::tick_ms();
  const uint32_t t32 = pc::tick32_ms();
  const uint64_t after = pc::tick_ms();
  EXPECT_LE(static_cast<uint32_t>(t32 - static_cast<uint32_t>(before)), after - before);
}

TEST(PlatClock, FakeClockDrivesEveryClock) {
  tz_pin tz("UTC0");
  {
    pc::fake_clock fc(5000, 1615107907042000LL);
    EXPECT_TRUE(pc::is_fake());
    EXPECT_EQ(pc::tick_ms(), 5000u);
    EXPECT_EQ(pc::real_time_us(), 1615107907042000LL);
    pc::local_time_t lt = pc::local_now();
    EXPECT_EQ(lt.year, 2021);
    EXPECT_EQ(lt.month, 3);
    EXPECT_EQ(lt.day, 7);
    EXPECT_EQ(lt.hour, 9);
    EXPECT_EQ(lt.minute, 5);
    EXPECT_EQ(lt.second, 7);
    EXPECT_EQ(lt.millisecond, 42);
    EXPECT_EQ(lt.day_of_week, 0);  // a Sunday

    int calls = 0;
    int id = fc.add_listener([&] { ++calls; });
    fc.advance_ms(1500);
    EXPECT_EQ(pc::tick_ms(), 6500u);
    EXPECT_EQ(pc::real_time_us(), 1615107907042000LL + 1500000);
    EXPECT_EQ(calls, 1);
    fc.remove_listener(id);
    fc.advance_ms(1);
    EXPECT_EQ(calls, 1);

    // The 32-bit tick wraps like a 32-bit counter.
    fc.set_tick_ms(0xFFFFFFF0ull);
    EXPECT_EQ(pc::tick32_ms(), 0xFFFFFFF0u);
    fc.advance_ms(0x20);
    EXPECT_EQ(pc::tick32_ms(), 0x10u);
    EXPECT_EQ(pc::tick_ms(), 0x100000010ull);
  }
  EXPECT_FALSE(pc::is_fake());
  // Back on the real clock: close to time().
  EXPECT_NEAR(static_cast<double>(pc::real_time_us() / 1000000), static_cast<double>(::time(nullptr)), 2.0);
}

// Off by default; when set, every monotonic read hands out the time and then moves the clock
// (ticks and real time together) by the step, without calling listeners.
TEST(PlatClock, StepPerReadMovesTheFakeClockOnEveryRead) {
  pc::fake_clock fc(1000, 1615107907042000LL);
  EXPECT_EQ(pc::monotonic_us(), 1000000u);
  EXPECT_EQ(pc::monotonic_us(), 1000000u);
  int calls = 0;
  const int id = fc.add_listener([&] { ++calls; });
  fc.set_step_per_read_us(250);
  EXPECT_EQ(pc::monotonic_us(), 1000000u);
  EXPECT_EQ(pc::monotonic_us(), 1000250u);
  EXPECT_EQ(pc::tick_ms(), 1000u);  // 1000500 us, then 1000750
  EXPECT_EQ(fc.now_us(), 1000750u);
  EXPECT_EQ(pc::real_time_us(), 1615107907042000LL + 750);  // real time moved with it, unread
  EXPECT_EQ(calls, 0);
  fc.advance_us(1000);  // the other moves still work
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(pc::monotonic_us(), 1001750u);
  fc.set_step_per_read_us(0);
  EXPECT_EQ(pc::monotonic_us(), 1002000u);
  EXPECT_EQ(pc::monotonic_us(), 1002000u);
  fc.remove_listener(id);
}

// A new fake clock starts with the mode off.
TEST(PlatClock, StepPerReadEndsWithItsClock) {
  {
    pc::fake_clock fc;
    fc.set_step_per_read_us(10);
    pc::monotonic_us();
  }
  pc::fake_clock fc;
  EXPECT_EQ(pc::monotonic_us(), pc::monotonic_us());
}

TEST(PlatClock, LocalTimeFollowsTimeZone) {
  tz_pin tz("CET-1CEST,M3.5.0,M10.5.0/3");
  pc::local_time_t lt;
  // 2021-07-01 12:00:00 UTC is 14:00 summer time in Central Europe.
  ASSERT_TRUE(pc::to_local(1625140800LL * 1000000, &lt));
  EXPECT_EQ(lt.hour, 14);
  EXPECT_EQ(lt.utc_offset_s, 7200);
  // Before 1970: floor, not truncation.
  ASSERT_TRUE(pc::to_utc(-500000, &lt));
  EXPECT_EQ(lt.year, 1969);
  EXPECT_EQ(lt.second, 59);
  EXPECT_EQ(lt.millisecond, 500);
}

TEST(PlatClock, FiletimeRoundTrip) {
  EXPECT_EQ(pc::unix_us_to_filetime(0), 116444736000000000ULL);
  EXPECT_EQ(pc::filetime_to_unix_us(pc::unix_us_to_filetime(1615107907042000LL)), 1615107907042000LL);
}

TEST(PlatClock, SleepOnTheFakeClockEndsWhenTheClockPassesItsDeadline) {
  pc::fake_clock fc;
  std::atomic<int> done{0};
  std::atomic<uint64_t> woke_at{0};
  const uint64_t start = pc::monotonic_us();
  std::thread relative([&] {
    pc::sleep_ms(100);
    woke_at = pc::monotonic_us();
    done.fetch_add(1);
  });
  std::thread absolute([&] {
    pc::sleep_until_us(start + 250000);
    done.fetch_add(1);
  });
  fc.wait_for_waiters(2);  // both have taken their deadline
  fc.advance_ms(99);
  EXPECT_EQ(done.load(), 0);
  fc.advance_ms(1);
  relative.join();
  EXPECT_EQ(woke_at.load(), start + 100000);
  EXPECT_EQ(done.load(), 1);
  fc.advance_ms(149);
  EXPECT_EQ(done.load(), 1);
  fc.set_tick_ms(pc::tick_ms() + 1);  // any way of moving the clock counts
  absolute.join();
  EXPECT_EQ(done.load(), 2);

  // A passed deadline and a zero sleep return at once, without a waiter.
  pc::sleep_until_us(start);
  pc::sleep_ms(0);
}

TEST(PlatClock, RemovingTheFakeClockEndsItsSleeps) {
  std::thread sleeper;
  {
    pc::fake_clock fc;
    sleeper = std::thread([] { pc::sleep_ms(60000); });
    fc.wait_for_waiters(1);
  }
  sleeper.join();
}

TEST(PlatClock, WatchesSeeEveryChangeAndNoneAfterTheirEnd) {
  pc::fake_clock fc;
  int calls = 0;
  {
    pc::change_watch w([&] { ++calls; });
    fc.advance_us(1);
    fc.set_tick_ms(5000);
    fc.set_real_time_us(0);
    EXPECT_EQ(calls, 3);
  }
  fc.advance_us(1);
  EXPECT_EQ(calls, 3);
}

TEST(PlatClock, RealSleepReachesItsDeadline) {
  const uint64_t deadline = pc::monotonic_us() + 2000;
  pc::sleep_until_us(deadline);
  EXPECT_GE(pc::monotonic_us(), deadline);
}

TEST(PlatClock, EndingAWatchWaitsForItsCallInProgress) {
  pc::fake_clock fc;
  std::promise<void> entered, release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> finished{false};
  auto watch = std::make_unique<pc::change_watch>([&] {
    entered.set_value();
    released.wait();
    finished = true;
  });
  std::thread mover([&] { fc.advance_ms(1); });
  entered.get_future().wait();
  std::atomic<bool> finished_before_end{false};
  std::thread ender([&] {
    watch.reset();
    finished_before_end = finished.load();
  });
  release.set_value();
  ender.join();
  mover.join();
  EXPECT_TRUE(finished_before_end.load());
}

TEST(PlatClock, PerformanceCounterFollowsTheFakeClockAtItsFrequency) {
  plat::clock::fake_clock fc;
  const int64_t f = plat::clock::performance_frequency();
  EXPECT_EQ(f, 10000000);
  const int64_t a = plat::clock::performance_counter();
  fc.advance_ms(40);
  EXPECT_EQ(plat::clock::performance_counter() - a, f * 40 / 1000);
  plat::clock::set_performance_frequency_for_testing(0);
  const int64_t b = plat::clock::performance_counter();
  fc.advance_ms(2);
  EXPECT_EQ(plat::clock::performance_counter() - b, 2000);  // microsecond ticks
  plat::clock::set_performance_frequency_for_testing(f);
}

// Calendar -> real time agrees with timegm/mktime, also across a daylight-saving gap, in zones
// on both sides of UTC.
TEST(PlatClock, CalendarToRealTime) {
  struct zone_case {
    const char* tz;
    plat::clock::local_time_t t;
    int64_t utc_s;    // calendar.timegm of the fields
    int64_t local_s;  // time.mktime of the fields under tz
  };
  const zone_case cases[] = {
      {"UTC", {2021, 3, 7, 9, 5, 7, 0}, 1615107907, 1615107907},
      {"Asia/Shanghai", {2021, 3, 7, 9, 5, 7, 0}, 1615107907, 1615107907 - 8 * 3600},
      {"America/New_York", {2021, 1, 15, 12, 0, 0, 0}, 1610712000, 1610712000 + 5 * 3600},
      {"America/New_York", {2021, 7, 15, 12, 0, 0, 0}, 1626350400, 1626350400 + 4 * 3600},
      // 02:30 does not exist on 2021-03-14 in New York: it is taken as 03:30 daylight time.
      {"America/New_York", {2021, 3, 14, 2, 30, 0, 0}, 1615689000, 1615707000},
      // Month 13 is January of the next year.
      {"UTC", {2020, 13, 1, 0, 0, 0, 0}, 1609459200, 1609459200},
  };
  tz_pin pin("UTC");
  for (const auto& c : cases) {
    pin.set(c.tz);
    int64_t us = 0;
    ASSERT_TRUE(plat::clock::from_utc(c.t, &us)) << c.tz;
    EXPECT_EQ(us, c.utc_s * 1000000) << c.tz << " utc";
    ASSERT_TRUE(plat::clock::from_local(c.t, &us)) << c.tz;
    EXPECT_EQ(us, c.local_s * 1000000) << c.tz << " local";
  }
}
