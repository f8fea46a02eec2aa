/*
 * Checks the real clock's ordering under contention, the fake clock's hold over ticks, real and
 * local time, and the zone and FILETIME conversions. Tests that depend on the zone pin TZ for
 * their scope, as it is state of the whole process. The fake clock lives in an inner block so that
 * the return to real time can be checked after it.
 */
#include "platform/clock/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <vector>

namespace pc = plat::clock;

namespace {

// Pins TZ for a test and restores it afterwards.
class tz_pin {
 public:
  explicit tz_pin(const char* tz) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    // Copied into a string because setenv may invalidate the pointer getenv returned.
    if (had_) old_ = old;
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  ~tz_pin() {
    // A variable that was absent is removed again, since an empty TZ is not the same as none.
    if (had_) ::setenv("TZ", old_.c_str(), 1); else ::unsetenv("TZ");
    ::tzset();
  }

 private:
  bool had_ = false;
  std::string old_;
};

}  // namespace

TEST(PlatClock, TickNeverStepsBackAcrossThreads) {
  std::atomic<bool> bad{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      // Each thread compares only its own successive readings, while all four compete for the
      // shared maximum.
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
  EXPECT_EQ(pc::tick_ms() & 0xffffffffu, pc::tick32_ms() & 0xffffffffu);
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
    // 0xFFFFFFF0 + 0x20 is 0x100000010, whose low 32 bits are 0x10.
    EXPECT_EQ(pc::tick32_ms(), 0x10u);
    EXPECT_EQ(pc::tick_ms(), 0x100000010ull);
  }
  EXPECT_FALSE(pc::is_fake());
  // Back on the real clock: close to time().
  EXPECT_NEAR(static_cast<double>(pc::real_time_us() / 1000000), static_cast<double>(::time(nullptr)), 2.0);
}

TEST(PlatClock, LocalTimeFollowsTimeZone) {
  // A rule spelled out in POSIX form needs no zone database; its sign is reversed, so -1 means one
  // hour east of UTC.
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
  // Exact because the factor of ten applied one way divides out without remainder on the way back.
  EXPECT_EQ(pc::filetime_to_unix_us(pc::unix_us_to_filetime(1615107907042000LL)), 1615107907042000LL);
}
