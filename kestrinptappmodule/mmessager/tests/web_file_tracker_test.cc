// The by-identifier request tracker of the web file queries on the fake clock.
#include <gtest/gtest.h>

#include "kestrinptappmodule/mmessager/WebFileContentProvider.h"
#include "platform/clock/clock.h"
#include "tools/testing/log_capture.h"

namespace ns_orva_messager {
namespace {

// 2026-12-17 10:00:00 UTC.
constexpr int64_t kTenOClockUs = 1797501600LL * 1000000LL;

TrackedRequest Read(const wchar_t* file, int32_t reason) { return TrackedRequest{file, 22, reason}; }

TEST(ListFileByIDReqTrackerTest, EachReasonWaitsItsIntervalPerFile) {
  plat::clock::fake_clock clock(1000, kTenOClockUs);
  ListFileByIDReqTracker tracker;
  tqn::test::log_capture log;

  EXPECT_TRUE(tracker.TrackRequest(Read(L"A", 1)));
  clock.advance_ms(29 * 60 * 1000 + 59 * 1000);  // 10:29:59
  EXPECT_FALSE(tracker.TrackRequest(Read(L"A", 1)));
  EXPECT_EQ(1u, log.count("INFO", "[ListFileByIDReqTracker::ForbidRequest] forbid request for file: A , action 22"));
  EXPECT_TRUE(tracker.TrackRequest(Read(L"B", 1)));  // another file waits for nothing
  clock.advance_ms(1000);  // 10:30:00
  EXPECT_TRUE(tracker.TrackRequest(Read(L"A", 1)));

  // Reason 0: half a second.
  clock.advance_ms(1000);
  EXPECT_TRUE(tracker.TrackRequest(Read(L"C", 0)));
  clock.advance_ms(400);
  EXPECT_FALSE(tracker.TrackRequest(Read(L"C", 0)));
  clock.advance_ms(200);  // 600 ms after the one sent
  EXPECT_TRUE(tracker.TrackRequest(Read(L"C", 0)));

  // A reason without an interval is always sent, and its time still counts for the others.
  EXPECT_TRUE(tracker.TrackRequest(Read(L"D", 7)));
  EXPECT_TRUE(tracker.TrackRequest(Read(L"D", 7)));
  clock.advance_ms(100);
  EXPECT_FALSE(tracker.TrackRequest(Read(L"D", 0)));
}

TEST(ListFileByIDReqTrackerTest, TheNewRequestsReasonDecides) {
  plat::clock::fake_clock clock(1000, kTenOClockUs);
  ListFileByIDReqTracker tracker;
  EXPECT_TRUE(tracker.TrackRequest(Read(L"A", 0)));
  clock.advance_ms(60 * 1000);
  EXPECT_FALSE(tracker.TrackRequest(Read(L"A", 1)));  // reason 1 a minute after reason 0

  EXPECT_TRUE(tracker.TrackRequest(Read(L"B", 1)));
  clock.advance_ms(60 * 1000);
  EXPECT_TRUE(tracker.TrackRequest(Read(L"B", 0)));  // reason 0 a minute after reason 1

  // The clock set back: sent.
  EXPECT_TRUE(tracker.TrackRequest(Read(L"C", 1)));
  clock.set_real_time_us(kTenOClockUs - 60LL * 1000000LL);
  EXPECT_TRUE(tracker.TrackRequest(Read(L"C", 1)));

  // Sign-out forgets every request.
  clock.advance_ms(1000);
  EXPECT_FALSE(tracker.ForbidRequest(Read(L"X", 1)));
  EXPECT_TRUE(tracker.ForbidRequest(Read(L"C", 1)));
  tracker.ClearHistory();
  EXPECT_FALSE(tracker.ForbidRequest(Read(L"C", 1)));
}

TEST(ListFileByIDReqTrackerTest, NoFileOrNoActionIsNeverSent) {
  plat::clock::fake_clock clock(1000, kTenOClockUs);
  ListFileByIDReqTracker tracker;
  EXPECT_FALSE(tracker.TrackRequest(Read(L"", 0)));
  EXPECT_TRUE(tracker.ForbidRequest(Read(L"", 0)));
  EXPECT_FALSE(tracker.TrackRequest(TrackedRequest{L"A", 1024, 0}));
  EXPECT_TRUE(tracker.ForbidRequest(TrackedRequest{L"A", 1024, 0}));
}

}  // namespace
}  // namespace ns_orva_messager
