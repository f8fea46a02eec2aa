#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "outside/jvt/jvt_time.h"
#include "outside/jvt/testing.h"
#include "platform/clock/clock.h"
#include "tools/testing/env.h"

namespace {

using Jvt::CTime;
using Jvt::Time;
using Jvt::TimeDelta;
using Jvt::TimeTicks;

using tqn::test::tz_pin;

TEST(JvtTime, ServerOffsetBothSigns) {
  plat::clock::fake_clock clock;
  for (const int64_t off_s : {int64_t{3600}, int64_t{-7200}, int64_t{0}}) {
    Time::MM_InitWithServerTime(Time::Now() + TimeDelta::FromSeconds(off_s));
    EXPECT_EQ((Time::MM_Now() - Time::Now()).InSeconds(), off_s);
    clock.advance_ms(1500);
    EXPECT_EQ((Time::MM_Now() - Time::Now()).InSeconds(), off_s);
  }
  outside::jvt::testing::reset_server_time();
  EXPECT_EQ(Time::MM_Now(), Time::Now());
}

TEST(JvtTime, TicksHoldWhenTheWallClockStepsBack) {
  plat::clock::fake_clock clock;
  const TimeTicks t0 = TimeTicks::Now();
  const int64_t wall0 = CTime::GetTickCount();
  clock.set_real_time_us(Time::Now().ToInternalValue() - 3600LL * 1000000);  // the wall clock steps back an hour
  EXPECT_GE(TimeTicks::Now(), t0);
  EXPECT_EQ(CTime::GetTickCount(), wall0 - 3600);
  clock.advance_ms(2000);
  EXPECT_EQ((TimeTicks::Now() - t0).InMilliseconds(), 2000);
  EXPECT_EQ(CTime::GetTickCount(), wall0 - 3598);
}

TEST(JvtTime, DeltaTruncatesTowardZero) {
  EXPECT_EQ(TimeDelta::FromMilliseconds(-1999).InSeconds(), -1);
  EXPECT_EQ(TimeDelta::FromMilliseconds(1999).InSeconds(), 1);
  EXPECT_EQ(TimeDelta::FromSeconds(-119).InMinutes(), -1);
  EXPECT_EQ(TimeDelta::FromMinutes(-61).InHours(), -1);
  EXPECT_EQ(Time::FromInternalValue(-1).ToTimeT(), -1);  // before 1970 rounds down
}

// Seconds and milliseconds from records reach these conversions: past the 64-bit range of
// microseconds they hold at its ends instead of wrapping.
TEST(JvtTime, ConversionsSaturate) {
  EXPECT_EQ(Time::FromTimeT(18001800090000).ToInternalValue(), INT64_MAX);
  EXPECT_EQ(Time::FromTimeT(-18001800090000).ToInternalValue(), INT64_MIN);
  EXPECT_EQ(Time::FromTimeT(1800000000).ToInternalValue(), 1800000000LL * 1000000);
  EXPECT_EQ(TimeDelta::FromMilliseconds(INT64_MAX).InMicroseconds(), INT64_MAX);
  EXPECT_EQ(TimeDelta::FromDays(-(INT64_MAX / 2)).InMicroseconds(), INT64_MIN);
  EXPECT_EQ(TimeDelta::FromSeconds(-5).InMicroseconds(), -5000000);
}

// The calendar constructor against calendar.timegm (last 0) and time.mktime (last 1).
TEST(JvtTime, CalendarConstructor) {
  struct row {
    const char* tz;
    int y, mo, d, h, mi, s;
    int64_t utc, local;
  };
  const row rows[] = {
      {"UTC", 2021, 3, 7, 9, 5, 7, 1615107907, 1615107907},
      {"Asia/Shanghai", 2021, 3, 7, 9, 5, 7, 1615107907, 1615079107},
      {"America/New_York", 2021, 1, 15, 12, 0, 0, 1610712000, 1610730000},
      {"America/New_York", 2021, 7, 15, 12, 0, 0, 1626350400, 1626364800},
      {"America/New_York", 2021, 3, 14, 2, 30, 0, 1615689000, 1615707000},  // in the gap
  };
  tz_pin pin("UTC");
  for (const auto& r : rows) {
    pin.set(r.tz);
    EXPECT_EQ(CTime(r.y, r.mo, r.d, r.h, r.mi, r.s, -1, 0).GetTime(), r.utc) << r.tz;
    EXPECT_EQ(CTime(r.y, r.mo, r.d, r.h, r.mi, r.s, -1, 1).GetTime(), r.local) << r.tz;
  }
  // Local midnight of a day in Shanghai is 16:00 UTC of the day before.
  pin.set("Asia/Shanghai");
  EXPECT_EQ(CTime(2021, 3, 7, 0, 0, 0, -1, 1).GetTime(), 1615046400);
  // From a GMT broken-down time.
  std::tm gmt{};
  gmt.tm_year = 121;
  gmt.tm_mon = 2;
  gmt.tm_mday = 7;
  gmt.tm_hour = 9;
  gmt.tm_min = 5;
  gmt.tm_sec = 7;
  EXPECT_EQ(CTime::FromGmtTm(gmt).GetTime(), 1615107907);
}

// Formatting into a short buffer is cut and terminated, never written past its end.
TEST(JvtTime, FormatIntoShortBuffer) {
  tz_pin pin("Asia/Shanghai");
  const CTime t(1615107907);
  auto small = std::make_unique<char[]>(6);
  EXPECT_EQ(t.FormatGmt(small.get(), 6, "%Y-%m-%d %H:%M:%S"), 5u);
  EXPECT_STREQ(small.get(), "2021-");
  char full[64];
  t.FormatGmt(full, sizeof(full), "%Y-%m-%d %H:%M:%S");
  EXPECT_STREQ(full, "2021-03-07 09:05:07");
  t.Format(full, sizeof(full), "%H:%M:%S");
  EXPECT_STREQ(full, "17:05:07");
  auto wsmall = std::make_unique<wchar_t[]>(3);
  EXPECT_EQ(t.Format(wsmall.get(), 3, L"%H:%M:%S"), 2u);
  EXPECT_EQ(std::wstring(wsmall.get()), L"17");
  wchar_t zone[64];
  CTime::GetTimeZoneText(zone, 64);
  EXPECT_EQ(std::wstring(zone), L"GMT+08:00 (CST)");
}

}  // namespace
