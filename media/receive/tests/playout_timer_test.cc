// Playout timing over explicit inputs: the DS step with and without audio synchronisation, the
// cursor and skip rules, the video, AS-video and AS variants, readiness and the delay estimator.
#include <gtest/gtest.h>

#include "media/receive/playout_timer.h"

namespace Pelam {
namespace {

constexpr uint32_t kT0 = 100000;   // local ms of the first picture
constexpr uint32_t kBase = 1000;   // NTP seconds of both mappings' bases (1000000 ms)

uint32_t Rtp(uint32_t ms) { return ms * 90; }

struct Ds {
  PlayoutTimer t;
  bool known = false;
  uint64_t sender = 0;
  uint64_t Step(uint32_t now, uint32_t rtpMs, uint32_t depth, uint8_t mode = 1) {
    uint64_t delay = 0;
    t.StepDs(now, Rtp(rtpMs), depth, mode, &known, &sender, &delay);
    return delay;
  }
  // Sender time of picture rtpMs: 1000000 + rtpMs; audio time at now: 1000000 + (now - kT0) + audioAhead.
  // Mapped differences that are multiples of 125 ms convert exactly.
  void Clocks(int32_t audioAhead, uint32_t now = kT0) {
    t.SetSenderReport(0, kBase, 0, now);
    t.SetAudioClock(0, kBase, kT0 - static_cast<uint32_t>(audioAhead));
  }
};

TEST(PlayoutDs, UnsynchronisedFactorsByDepth) {
  const uint64_t want[] = {18, 17, 16, 15, 14, 12, 10, 8, 6, 4, 0, 0};
  for (uint32_t depth = 0; depth < 12; ++depth) {
    Ds ds;
    EXPECT_EQ(ds.Step(kT0, 0, 0), 0u);
    EXPECT_EQ(ds.Step(kT0, 20, depth), want[depth]) << depth;
  }
}

TEST(PlayoutDs, FloorAfterSynchronisationIsSwitchedOff) {
  for (uint32_t later : {0u, 2999u, 3000u}) {
    Ds ds;
    ds.Step(kT0, 0, 0, 0);  // synchronised
    ds.Step(kT0, 0, 0, 1);  // switched off now
    ds.Step(kT0 + later, 1000, 0, 1);
    EXPECT_EQ(ds.Step(kT0 + later, 1020, 8), later < 3000 ? 14u : 6u) << later;  // 0.7 else 0.3
  }
}

TEST(PlayoutDs, StatesByDepth) {
  const struct {
    uint32_t depth;
    uint8_t state;
  } cases[] = {{101, 3}, {100, 1}, {16, 1}, {15, 0}, {0, 0}};
  for (const auto& c : cases) {
    Ds ds;
    ds.Step(kT0, 0, 0);
    ds.Step(kT0, 10, c.depth);
    EXPECT_EQ(ds.t.State(), c.state) << c.depth;
  }
}

TEST(PlayoutDs, DelayAbove300BecomesZero) {
  for (const auto& [d, want] : {std::pair<uint32_t, uint64_t>{90, 0}, {89, 300}}) {
    Ds ds;
    ds.Step(kT0, 0, 0);
    EXPECT_EQ(ds.Step(kT0, 275, 2), 220u);  // 275 x 0.8
    EXPECT_EQ(ds.Step(kT0, 275 + d, 0), want) << d;  // 220 + d x 0.9
  }
}

TEST(PlayoutDs, DeepQueueDeliversWithoutWaiting) {
  Ds ds;
  ds.Step(5000, 0, 20);
  for (uint32_t i = 1; i < 10; ++i) EXPECT_EQ(ds.Step(5000 + i, 10 * i, 20), 0u);
  EXPECT_EQ(ds.t.State(), 1);
}

TEST(PlayoutDs, LargeStepsAndOldPicturesStartAfresh) {
  Ds ds;
  ds.Step(kT0, 0, 0);
  EXPECT_EQ(ds.Step(kT0, 300, 0), 0u);      // a step of 300 ms
  EXPECT_EQ(ds.Step(kT0, 100, 0), 0u);      // backwards
  EXPECT_EQ(ds.Step(kT0 + 300, 120, 0), 0u);  // 300 ms after the last schedule
  EXPECT_FALSE(ds.known);
}

// ---- synchronised ----

// A picture 600 ms ahead of the audio and 20 ms after the previous one waits 40 ms longer.
TEST(PlayoutDsSync, EarlyPictureFactorAndLimit) {
  Ds ds;
  ds.Clocks(0);
  EXPECT_EQ(ds.Step(kT0, 580, 0, 0), 0u);
  EXPECT_TRUE(ds.known);
  EXPECT_EQ(ds.Step(kT0, 600, 0, 0), 40u);
  // Within the window but past now + lead: limited to the lead.
  Ds capped;
  capped.Clocks(0);
  capped.Step(kT0, 300, 0, 0);
  bool known = false;
  uint64_t sender = 0;
  const uint64_t lead = capped.t.AudioLead(kT0, Rtp(700), &known, &sender);
  EXPECT_NEAR(double(lead), 700, 2);
  EXPECT_EQ(capped.Step(kT0, 700, 0, 0), lead);  // 400 x 2.0 = 800 > lead
  // Outside the window (a step above 499): now + lead.
  Ds outside;
  outside.Clocks(0);
  outside.Step(kT0, 100, 0, 0);
  const uint64_t lead2 = outside.t.AudioLead(kT0, Rtp(600), &known, &sender);
  EXPECT_EQ(outside.Step(kT0, 600, 0, 0), lead2);
}

TEST(PlayoutDsSync, EarlyFactorBands) {
  const struct {
    uint32_t lead;
    uint64_t delay;  // for a step of 50 ms
  } cases[] = {{60, 50}, {120, 55}, {200, 60}, {400, 65}, {700, 100}};
  for (const auto& c : cases) {
    Ds ds;
    ds.Clocks(0);
    ds.Step(kT0, c.lead - 50, 0, 0);
    EXPECT_EQ(ds.Step(kT0, c.lead, 0, 0), c.delay) << c.lead;
  }
}

TEST(PlayoutDsSync, LateFactorsAndStates) {
  const struct {
    uint32_t lag, depth;
    uint64_t delay;  // for a step of 100 ms
    uint8_t state;
  } cases[] = {{2500, 151, 10, 2}, {3500, 151, 10, 3}, {1500, 51, 50, 2}, {1500, 50, 50, 1}, {700, 41, 60, 1},
               {700, 40, 60, 0},   {400, 5, 80, 0},    {200, 5, 90, 0},   {50, 5, 95, 0}};
  for (const auto& c : cases) {
    Ds ds;
    ds.Clocks(int32_t(c.lag) + 100);  // the second picture is 100 ms later in sender time
    ds.Step(kT0, 0, 0, 0);
    EXPECT_EQ(ds.Step(kT0, 100, c.depth, 0), c.delay) << c.lag << " " << c.depth;
    EXPECT_EQ(ds.t.State(), c.state) << c.lag << " " << c.depth;
  }
}

TEST(PlayoutDsSync, LaggingStartsAfterASustainedLagAndClears) {
  Ds ds;
  ds.Clocks(875);
  uint32_t now = kT0, rtpMs = 0;
  ds.Step(now, rtpMs, 10, 0);
  int calls = 0;
  for (; calls < 30 && !ds.t.Lagging(); ++calls) {
    now += 125, rtpMs += 125;
    ds.Step(now, rtpMs, 10, 0);
  }
  EXPECT_TRUE(ds.t.Lagging());
  EXPECT_EQ(calls, 21);  // counting from the first lagging picture, past 20 pictures and 2000 ms
  // While lagging the depth's factor (0 beyond nine) wins over the lag's 0.6.
  now += 125, rtpMs += 125;
  EXPECT_EQ(ds.Step(now, rtpMs, 10, 0), 0u);
  // The lag falls below 100 ms: cleared.
  ds.Clocks(0, now);
  now += 125, rtpMs += 125;
  ds.Step(now, rtpMs, 10, 0);
  EXPECT_FALSE(ds.t.Lagging());
}

TEST(PlayoutDsSync, StaleAudioClockCountsAsAbsent) {
  Ds ds;
  ds.Clocks(0);
  const uint32_t now = kT0 + 6000;
  ds.t.SetSenderReport(0, kBase, 0, now);
  ds.Step(now, 6580, 0, 0);
  EXPECT_EQ(ds.Step(now, 6600, 0, 0), 20u);  // factor 1.0, not the early 2.0
  // Not synchronised: states by depth.
  ds.Step(now, 6610, 61, 0);
  EXPECT_EQ(ds.t.State(), 2);
  ds.Step(now, 6620, 150, 0);
  EXPECT_EQ(ds.t.State(), 3);
  ds.Step(now, 6630, 31, 0);
  EXPECT_EQ(ds.t.State(), 1);
  // A sender report older than 20 s: the sender time is no longer known.
  ds.Step(now + 20001, 30000, 0, 0);
  EXPECT_FALSE(ds.known);
}

// ---- skips, cursor ----

TEST(PlayoutSkips, ConsumerBusyByState) {
  Ds ds;
  ds.t.AddDeliveryCost(160);  // average 10
  ds.t.AddDeliveryCost(5000);  // ignored
  EXPECT_EQ(ds.t.AverageDeliveryCost(), 10u);
  EXPECT_FALSE(ds.t.ConsumerBusy(1000));  // state 0
  EXPECT_FALSE(ds.t.ConsumerBusy(1001));
  ds.Step(kT0, 0, 0);
  ds.Step(kT0, 10, 16);  // state 1
  EXPECT_FALSE(ds.t.ConsumerBusy(2000));
  EXPECT_TRUE(ds.t.ConsumerBusy(2015));
  EXPECT_FALSE(ds.t.ConsumerBusy(2020));
  ds.Step(kT0, 20, 101);  // state 3
  EXPECT_TRUE(ds.t.ConsumerBusy(2049));
  EXPECT_FALSE(ds.t.ConsumerBusy(2050));
  EXPECT_FALSE(ds.t.AcceptsFrame(true));
  ds.Step(kT0, 30, 16);
  EXPECT_TRUE(ds.t.AcceptsFrame(true));
  EXPECT_FALSE(ds.t.AcceptsFrame(false));
  ds.Step(kT0, 40, 0);
  EXPECT_TRUE(ds.t.AcceptsFrame(false));
}

TEST(PlayoutCursor, DropAndFactors) {
  const struct {
    uint32_t depth, step;
    bool kept;
    uint64_t delay;
  } cases[] = {{6, 50, false, 0}, {6, 100, true, 80}, {5, 50, true, 40}, {0, 50, true, 50},
               {2, 100, true, 90}, {0, 200, true, 0}, {0, 199, true, 199}};
  for (const auto& c : cases) {
    PlayoutTimer t;
    uint64_t delay = 99;
    ASSERT_TRUE(t.StepCursor(kT0, 1000, 0, &delay));
    EXPECT_EQ(delay, 0u);
    delay = 0;
    EXPECT_EQ(t.StepCursor(kT0, 1000 + c.step, c.depth, &delay), c.kept) << c.depth << " " << c.step;
    EXPECT_EQ(delay, c.delay) << c.depth << " " << c.step;
  }
}

// ---- variants ----

struct Variant {
  PlayoutTimer t;
  bool sk = false, ak = false;
  uint64_t st = 0, at = 0;
  uint64_t Video(uint32_t now, uint32_t rtpMs, uint32_t depth, uint64_t bytes = 0) {
    uint64_t d = 0;
    t.StepVideo(now, Rtp(rtpMs), depth, bytes, &sk, &st, &ak, &at, &d);
    return d;
  }
  uint64_t AsVideo(uint32_t now, uint32_t rtpMs, uint32_t depth) {
    uint64_t d = 0;
    t.StepAsVideo(now, Rtp(rtpMs), depth, &sk, &st, &ak, &at, &d);
    return d;
  }
  uint64_t As(uint32_t now, uint32_t rtpMs, uint32_t depth) {
    uint64_t d = 0;
    t.StepAs(now, Rtp(rtpMs), depth, &sk, &st, &ak, &at, &d);
    return d;
  }
  void Clocks(int32_t audioAhead) {
    t.SetSenderReport(0, kBase, 0, kT0);
    t.SetAudioClock(0, kBase, kT0 - static_cast<uint32_t>(audioAhead));
  }
};

TEST(PlayoutVideo, UnsynchronisedTableStatesAndCap) {
  const struct {
    uint32_t depth;
    uint64_t bytes;
    uint64_t delay;  // step 100
    uint8_t state;
  } cases[] = {{0, 0, 100, 0},  {2, 0, 95, 0},  {3, 0, 75, 0}, {9, 0, 20, 0},  {11, 0, 0, 1},
               {16, 0, 0, 2},   {41, 0, 0, 2},  {41, 1048577, 0, 3}};
  for (const auto& c : cases) {
    Variant v;
    v.t.InitVideo();
    v.Video(kT0, 0, 0);
    EXPECT_EQ(v.Video(kT0, 100, c.depth, c.bytes), c.delay) << c.depth;
    EXPECT_EQ(v.t.State(), c.state) << c.depth;
  }
  Variant v;
  v.t.InitVideo();
  v.Video(kT0, 0, 0);
  EXPECT_EQ(v.Video(kT0, 300, 0), 0u);  // outside the 300 ms window
}

TEST(PlayoutVideo, SynchronisedWindowsFactorsAndCap) {
  const struct {
    uint32_t lead, step;
    uint64_t delay;
  } early[] = {{80, 40, 40}, {200, 100, 110}, {600, 100, 120}, {2000, 100, 150}, {2000, 499, 748}, {600, 500, 0}};
  for (const auto& c : early) {
    Variant v;
    v.t.InitVideo();
    v.Clocks(0);
    v.Video(kT0, c.lead - c.step, 0);
    EXPECT_EQ(v.Video(kT0, c.lead, 0), c.delay) << c.lead << " " << c.step;
  }
  // A schedule past 750 ms is dropped.
  Variant capped;
  capped.t.InitVideo();
  capped.Clocks(0);
  capped.Video(kT0, 1500, 0);
  EXPECT_EQ(capped.Video(kT0, 1999, 0), 748u);
  EXPECT_EQ(capped.Video(kT0, 2100, 0), 0u);  // 748 + 101 x 1.5
  // Late within the wider window of 500 ms.
  Variant late;
  late.t.InitVideo();
  late.Clocks(1500);
  late.Video(kT0, 0, 0);
  EXPECT_EQ(late.Video(kT0, 400, 16), 200u);  // 400 x 0.5
  EXPECT_EQ(late.t.State(), 2);
  EXPECT_TRUE(late.sk);
  EXPECT_TRUE(late.ak);
}

TEST(PlayoutAsVideo, UnsynchronisedStatesAndCap) {
  const struct {
    uint32_t depth;
    uint64_t delay;  // step 100
    uint8_t state;
  } cases[] = {{301, 10, 3}, {300, 50, 2}, {151, 50, 2}, {150, 80, 1}, {101, 80, 1}, {100, 90, 0}, {60, 100, 0}};
  for (const auto& c : cases) {
    Variant v;
    v.t.InitAsVideo();
    v.AsVideo(kT0, 0, 0);
    EXPECT_EQ(v.AsVideo(kT0, 100, c.depth), c.delay) << c.depth;
    EXPECT_EQ(v.t.State(), c.state) << c.depth;
  }
  Variant v;
  v.t.InitAsVideo();
  v.AsVideo(kT0, 0, 0);
  EXPECT_EQ(v.AsVideo(kT0, 5000, 0), 3000u);  // cut to 3000
}

TEST(PlayoutAsVideo, ReadinessAndCursorFactors) {
  Variant v;
  v.t.InitAsVideo();
  EXPECT_FALSE(v.t.Ready());
  v.t.NoteArrival(5000);
  v.t.NoteArrival(6000);
  EXPECT_FALSE(v.t.Ready());
  v.t.NoteArrival(6001);
  EXPECT_TRUE(v.t.Ready());
  Variant a;
  a.t.InitAsVideo();
  a.t.SetAudioClock(0, kBase, 10);
  EXPECT_TRUE(a.t.Ready());
  Variant ds;
  ds.t.InitDs();
  ds.t.SetAudioClock(0, kBase, 10);
  EXPECT_FALSE(ds.t.Ready());

  // The cursor follows the picture clock: the main step scheduled picture 0 ms at kT0.
  const struct {
    int32_t ahead;
    uint64_t delay;  // for a cursor step of 100 ms, limited to 300
  } cases[] = {{3000, 200}, {1500, 150}, {800, 120}, {400, 110}, {100, 100}, {-100, 100},
               {-400, 90},  {-800, 80},  {-1500, 50}, {-3000, 20}, {6000, 50}, {-6000, 50}};
  for (const auto& c : cases) {
    Variant w;
    w.t.InitAsVideo();
    w.AsVideo(kT0, 10000, 0);  // last RTP time 10000 scheduled at kT0
    uint64_t delay = 9;
    const uint32_t s = uint32_t(10000 + c.ahead);
    ASSERT_TRUE(w.t.StepCursorAsVideo(kT0, (s - 100) * 90, &delay));
    EXPECT_EQ(delay, 0u);
    ASSERT_TRUE(w.t.StepCursorAsVideo(kT0, s * 90, &delay));
    EXPECT_EQ(delay, c.delay) << c.ahead;
  }
  Variant none;  // no picture scheduled yet: 0.5
  none.t.InitAsVideo();
  uint64_t delay = 0;
  none.t.StepCursorAsVideo(kT0, 0, &delay);
  none.t.StepCursorAsVideo(kT0, 100 * 90, &delay);
  EXPECT_EQ(delay, 50u);
  none.t.StepCursorAsVideo(kT0, 1100 * 90, &delay);
  EXPECT_EQ(delay, 300u);  // limited
}

TEST(PlayoutAs, StepsWithAndWithoutClocks) {
  Variant v;
  v.t.InitAs();
  v.As(kT0, 0, 0);
  EXPECT_EQ(v.As(kT0, 100, 0), 90u);
  EXPECT_EQ(v.As(kT0, 200, 8), 155u);   // 90 + 100 x 0.65
  EXPECT_EQ(v.As(kT0, 300, 19), 155u);  // factor 0 beyond the table
  EXPECT_EQ(v.As(kT0 + 300, 400, 0), 0u);
  // With both clocks: the schedule runs in sender time against the audio time.
  Variant s;
  s.t.InitAs();
  s.Clocks(0);
  EXPECT_NEAR(double(s.As(kT0, 1000, 0)), 1000, 2);  // the first target is the sender time
  EXPECT_NEAR(double(s.As(kT0, 1100, 0)), 1090, 2);  // the step 100 x 0.9 after it
  EXPECT_EQ(s.As(kT0, 7000, 0), 0u);                 // 5 s or more ahead: now
}

TEST(PlayoutAs, ConsumerBusyByDepth) {
  PlayoutTimer t;
  t.InitAs();
  t.AddDeliveryCost(160);
  EXPECT_FALSE(t.ConsumerBusyAs(1000, 0));
  EXPECT_FALSE(t.ConsumerBusyAs(1001, 10));
  EXPECT_TRUE(t.ConsumerBusyAs(1020, 11));
  EXPECT_FALSE(t.ConsumerBusyAs(1021, 11));
  EXPECT_TRUE(t.ConsumerBusyAs(1050, 16));
  EXPECT_FALSE(t.ConsumerBusyAs(1051, 16));
}

// ---- delay estimator ----

TEST(DelayEstimator, PeaksThresholdsAndResets) {
  DelayEstimator e;
  e.Update(1000, 0);
  EXPECT_EQ(e.accumulated, 0);
  EXPECT_EQ(e.threshold, 51200);
  EXPECT_EQ(e.warmingUp, 0);  // the threshold is at its floor
  // 400 ms late in one step: 255 x 500 - 256 x 100.
  e.Update(1500, 100 * 90);
  EXPECT_EQ(e.accumulated, 101900);
  EXPECT_EQ(e.threshold, 101900);
  EXPECT_EQ(e.peakTime, 1500u);
  e.Update(1600, 200 * 90);  // on time: 255 x 100 - 256 x 100
  EXPECT_EQ(e.accumulated, 101800);
  EXPECT_EQ(e.threshold, 101900);
  e.Update(1610, 2000 * 90);  // early: not below 0
  EXPECT_EQ(e.accumulated, 0);
  // After 10 s without arrivals: starts again from the new packet.
  e.Update(12000, 90000 * 90);
  EXPECT_EQ(e.accumulated, 0);
  EXPECT_EQ(e.lastArrival, 12000u);
  EXPECT_EQ(e.lastRtp, 90000u * 90);
  EXPECT_EQ(e.peakTime, 0u);
}

TEST(DelayEstimator, PeakHeldAfterFifteenSeconds) {
  DelayEstimator g;
  g.Update(1000, 0);
  g.Update(1500, 100 * 90);                 // threshold 101900 at 1500
  g.Update(2500, 1200 * 90);                // early by 100 ms: 101900 + 255000 - 281600
  EXPECT_EQ(g.accumulated, 75300);
  uint32_t now = 2500, rtpMs = 1200;
  for (int i = 0; i < 14; ++i) {
    now += 1000, rtpMs += 990;  // 10 ms late each: + 1560
    g.Update(now, rtpMs * 90);
  }
  EXPECT_EQ(now, 16500u);
  EXPECT_EQ(g.peak, 0);  // 15 s since the raise, not more
  g.Update(now + 1000, (rtpMs + 990) * 90);
  EXPECT_EQ(g.peak, 75300 + 15 * 1560);
  EXPECT_EQ(g.threshold, 101900);
}

TEST(DelayEstimator, WarmUpDecayAndLongTermDecay) {
  DelayEstimator e;
  e.threshold = 60000;
  e.Update(1000, 0);
  e.Update(1100, 100 * 90);  // on time: 100 ms at 16 per ms
  EXPECT_EQ(e.threshold, 60000 - 1600);
  EXPECT_EQ(e.warmingUp, 1);
  e.threshold = 51200;
  e.Update(1200, 200 * 90);
  EXPECT_EQ(e.warmingUp, 0);
  // A threshold above 128000 falls by one per ms once the peak is 200 s old.
  DelayEstimator f;
  f.warmingUp = 0;
  f.threshold = 200000;
  uint32_t now = 1000, rtp = 0;
  f.Update(now, rtp);
  for (int i = 0; i < 2100; ++i) {
    now += 100, rtp += 100 * 90;
    f.Update(now, rtp);
  }
  EXPECT_EQ(now, 211000u);
  EXPECT_EQ(f.threshold, 200000 - 110 * 100);  // the updates from 200100 on
}

}  // namespace
}  // namespace Pelam
