/*
 * Checks the conversions between system time, NTP time, milliseconds and RTP ticks, then the frame
 * rate meter and limiter that work on millisecond frame times. The mapping classes need a base
 * before they give a result, so the tests set one and compare with values worked out by hand. At
 * 1000 ticks per second a tick equals a millisecond; the video rate has 90 ticks per millisecond.
 */
#include "media/engine/rtp_time.h"

#include <gtest/gtest.h>

#include "platform/clock/clock.h"

namespace Pelam {
namespace rtp_time_test_cases {
namespace {

// NTP time holds whole seconds in the upper 32 bits and the fraction in the lower 32, so half a
// second is 1 << 31.
constexpr uint64_t kOneSecond = 1ull << 32;

TEST(NtpTime, ToMilliseconds) {
  EXPECT_EQ(ntp_time_to_ms(kOneSecond), 1000u);
  EXPECT_EQ(ntp_time_to_ms(kOneSecond / 2), 500u);
  EXPECT_EQ(ntp_time_to_ms(0), 0u);
  EXPECT_EQ(ntp_time_to_ms(3600 * kOneSecond), 3600000u);
}

TEST(NtpTime, NowFollowsTheSystemClock) {
  plat::clock::fake_clock fc(1000, 1615107907042000LL);  // 2021-03-07 09:05:07.042 UTC
  uint64_t ntp = NtpTimeNow();
  // NTP counts seconds from 1900 and Unix time from 1970; 2208988800 seconds lie between them.
  EXPECT_EQ(ntp >> 32, 1615107907ull + 2208988800ull);
  // The 42 ms past the second are 420000 units of 100 ns, scaled to a 32-bit fraction.
  EXPECT_EQ(ntp & 0xFFFFFFFFull, (420000ull << 32) / 10000000ull);
  fc.advance_ms(500);
  EXPECT_EQ(NtpTimeNow() >> 32, 1615107907ull + 2208988800ull);
  fc.advance_ms(500);
  EXPECT_EQ(NtpTimeNow() >> 32, 1615107908ull + 2208988800ull);
}

TEST(RtpStampConverter, ScalesByRate) {
  CRtpStampConverter c;
  EXPECT_FALSE(c.IsValid());
  c.SetBase(1000, 500);
  EXPECT_EQ(c.ToRtp(510), 1010u);
  c.SetVideoRate();
  // 10 ms after the base at 90 ticks each: 1000 + 900.
  EXPECT_EQ(c.ToRtp(510), 1900u);
  EXPECT_EQ(c.ToRtp(499), 1000u - 90u);
  c.Reset();
  EXPECT_FALSE(c.IsValid());
  EXPECT_EQ(c.Rate(), 1000u);
}

TEST(RtpTimeMapper, SignedAndUnsignedDifferences) {
  CRtpTimeMapper m;
  uint64_t ntp = 0;
  m.SetBase(kOneSecond, 5000);
  ASSERT_TRUE(m.Map(6000, &ntp));
  EXPECT_EQ(ntp, 2 * kOneSecond);
  ASSERT_TRUE(m.Map(4500, &ntp));
  EXPECT_EQ(ntp, kOneSecond / 2);
  EXPECT_FALSE(m.Map(3000, &ntp));  // would fall below 0
  // With unsigned differences 4000 - 5000 wraps to 2^32 - 1000 ms, so an earlier time maps far
  // ahead.
  m.SetUnsignedOnly(true);
  ASSERT_TRUE(m.Map(4000, &ntp));  // 0xFFFFFC18 ms ahead
  EXPECT_EQ(ntp, kOneSecond + (uint64_t{0xFFFFFC18u} << 32) / 1000u);
}

TEST(RtpClock, MapsStreamRtpToMilliseconds) {
  CRtpClock c;
  uint64_t ms = 0;
  EXPECT_FALSE(c.RtpToMs(0, &ms));
  c.SetVideoRate();
  c.SetBase(10 * kOneSecond, 900000);  // RTP 900000 at 90 kHz = 10000 ms
  ASSERT_TRUE(c.RtpToMs(990000, &ms));
  EXPECT_EQ(ms, 11000u);
  // The local base counts in milliseconds even at the video rate: 350 - 100 puts the result 250 ms
  // after 20 s.
  c.SetLocalBase(20 * kOneSecond, 100);
  ASSERT_TRUE(c.RtpToMsLocal(350, &ms));
  EXPECT_EQ(ms, 20250u);
  c.Reset();
  EXPECT_FALSE(c.RtpToMs(990000, &ms));
}

TEST(RtpSendClock, PairsNtpAndRtp) {
  CRtpSendClock c;
  uint64_t ntp = 0;
  uint32_t rtp = 0;
  EXPECT_FALSE(c.MapPair(0, &ntp, &rtp));
  c.SetBase(100 * kOneSecond, 1000);
  // The NTP base alone is not enough; Update must also supply an RTP value with its time.
  EXPECT_FALSE(c.IsValid());
  c.Update(5000, 2000);  // re-bases the mapping at 2000 ms: 101 s
  ASSERT_TRUE(c.IsValid());
  ASSERT_TRUE(c.MapPair(3000, &ntp, &rtp));
  EXPECT_EQ(ntp, 102 * kOneSecond);
  EXPECT_EQ(rtp, 6000u);
  c.SetBase(200 * kOneSecond, 4000);  // the converter follows to 4000 ms: RTP 7000
  ASSERT_TRUE(c.MapPair(4000, &ntp, &rtp));
  EXPECT_EQ(ntp, 200 * kOneSecond);
  EXPECT_EQ(rtp, 7000u);
  c.SetVideoRate();
  EXPECT_FALSE(c.IsValid());
}

TEST(FrameRateMeter, MeasuresFullWindows) {
  CFrameRateMeter m;
  EXPECT_FLOAT_EQ(m.Update(1000), -1.0f);
  float rate = -1.0f;
  for (uint32_t t = 1040; t <= 2000; t += 40) rate = m.Update(t);
  EXPECT_FLOAT_EQ(rate, 26.0f);  // 26 frames counted over 1000 ms, both ends included
  // Two gaps of more than a second in a row give 1 fps.
  m.Update(5000);
  EXPECT_FLOAT_EQ(m.Update(9000), 1.0f);
}

TEST(FrameRateMeter, GetRateClosesTheWindow) {
  CFrameRateMeter m;
  m.Tick(0);
  for (uint32_t t = 100; t <= 900; t += 100) m.Tick(t);
  // The window must last 1000 ms, so 900 gives -1; at 1000 the ten ticks from 0 to 900 count as 10
  // fps.
  EXPECT_FLOAT_EQ(m.GetRate(900), -1.0f);
  EXPECT_FLOAT_EQ(m.GetRate(1000), 10.0f);
}

TEST(FrameRateLimiter, KeepsTheTargetRate) {
  CFrameRateLimiter l(30.0f);
  int kept = 0;
  for (uint32_t t = 1000; t < 2000; t += 5) {
    if (!l.ShouldDrop(t)) ++kept;
  }
  // Frames arrive every 5 ms, which does not divide the 33.3 ms interval evenly, hence the
  // tolerance of one.
  EXPECT_GE(kept, 30);
  EXPECT_LE(kept, 31);
  // A frame before the window start starts a new window.
  EXPECT_FALSE(l.ShouldDrop(500));
  // No time has passed since the frame that opened the window, so a second one is too many.
  EXPECT_TRUE(l.ShouldDrop(500));
}

}  // namespace
}  // namespace rtp_time_test_cases
}  // namespace Pelam
