// The sender's rate estimator: round-trip and timing byte, the scores, and scripted report traces
// per rule family. Every expected figure is worked out by hand beside its check. Time is the fake
// clock, started well above 300000 so the estimator may schedule probes.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/clock/clock.h"
#include "tp/qos_congestion.h"
#include "util/thread/tick.h"

namespace tqn {
namespace {

struct report_t {
  uint32_t rtt = 50;
  uint32_t q = 10;
  uint32_t expected = 30;
  uint32_t lost = 0;
  uint32_t received = 133120;
  uint32_t duration = 300;
  uint32_t lost_after_received = 0;
  uint32_t lost_after_lost = 0;
};

class Congestion : public ::testing::Test {
 protected:
  explicit Congestion(uint8_t mode = 0) : cc_(mode) { cached_clock::enable(false); }

  uint32_t now() const { return get_tick(); }
  void advance(uint32_t ms) { clock_.advance_ms(ms); }

  // Advances by the list's duration, then hands the estimator a one-entry list.
  cc_result_t report(const report_t& r) {
    advance(r.duration);
    return report_now(r);
  }
  cc_result_t report_now(const report_t& r) {
    cc_report_list_t list;
    list.duration = r.duration;
    cc_report_entry_t e;
    e.media_index = 3;
    e.rtt = r.rtt;
    e.queue_delay = r.q;
    e.expected = r.expected;
    e.lost = r.lost;
    e.received_rate = r.received;
    e.pattern[0] = r.expected - r.lost;
    e.pattern[1] = r.lost_after_received;
    e.pattern[3] = r.lost_after_lost;
    list.entries.push_back(e);
    return cc_.on_report(now(), false, list);
  }

  plat::clock::fake_clock clock_{400000};
  congestion_control_t cc_;
};

class CongestionMode1 : public Congestion {
 protected:
  CongestionMode1() : Congestion(1) {}
};
class CongestionMode2 : public Congestion {
 protected:
  CongestionMode2() : Congestion(2) {}
};

TEST_F(Congestion, RoundTripSetsTimingByte) {
  report({.rtt = 100});
  EXPECT_EQ(cc_.srtt(), 100u);
  EXPECT_EQ(cc_.base_rtt(), 100u);
  EXPECT_EQ(cc_.timing_byte(), 4);  // (100 + 31) / 32
  // srtt (300 + 200) / 4 = 125, class 4; 200 passes max(1.2 x 100 + 20, 100 + 50) = 150.
  report({.rtt = 200});
  EXPECT_EQ(cc_.srtt(), 125u);
  EXPECT_EQ(cc_.base_rtt(), 100u);
  EXPECT_EQ(cc_.timing_byte(), 0x80 | 4);
}

TEST_F(Congestion, InitialRateAppliedWithoutMargin) {
  const cc_result_t r = report({});
  EXPECT_EQ(r.rate_out, 133120u);  // at or below 163840 no 0.9 margin
  EXPECT_EQ(r.decision, 1);
}

TEST_F(Congestion, ListWithoutExpectedPacketsKeepsDecisionAndProbeFlag) {
  cc_.set_initial_probe(1, 4000000);
  const cc_result_t first = report({});
  ASSERT_EQ(first.probe_flag, 4);  // the initial probe started
  ASSERT_EQ(first.decision, 1);
  const uint32_t srtt = cc_.srtt();
  const cc_result_t r = report({.rtt = 900, .q = 900, .expected = 0});
  EXPECT_EQ(r.decision, first.decision);
  EXPECT_EQ(r.probe_flag, first.probe_flag);
  EXPECT_EQ(r.rate_out, cc_.target_rate());
  EXPECT_EQ(cc_.srtt(), srtt);  // nothing was taken in
  cc_report_list_t empty;
  const cc_result_t e = cc_.on_report(now(), false, empty);
  EXPECT_EQ(e.probe_flag, 4);
}

TEST_F(Congestion, RemoteCap) {
  struct {
    uint32_t cap, rate;
  } cases[] = {
      {1000000, 1000000},  // above min_rate: the cap itself (it replaces the applied rate too)
      {100000, 133120},   // above the limited floor and below min_rate: min_rate
      {40960, 40960},     // at the floor: unchanged
      {30000, 30000},     // below the floor: unchanged
  };
  for (const auto& c : cases) {
    congestion_control_t cc(0);
    cc.set_remote_cap(c.cap);
    cc_report_list_t list;
    list.duration = 300;
    cc_report_entry_t e;
    e.expected = 30;
    e.rtt = 50;
    list.entries.push_back(e);
    cc.on_report(now(), false, list);
    const cc_result_t r = cc.on_report(now() + 300, false, list);
    EXPECT_EQ(r.rate_out, c.rate) << c.cap;
  }
}

TEST(CongestionScores, Tables) {
  struct {
    uint32_t input, bandwidth, rtt, loss;
  } cases[] = {
      {0, 0, 100, 100},       {9, 0, 100, 100},      {10, 0, 95, 90},       {30, 0, 90, 80},
      {50, 0, 85, 80},        {70, 0, 85, 70},       {100, 0, 80, 60},      {150, 0, 80, 50},
      {200, 0, 70, 40},       {350, 0, 60, 30},      {400, 0, 60, 20},      {600, 0, 50, 20},
      {1000, 0, 40, 20},      {95999, 0, 40, 20},    {96000, 10, 40, 20},   {160000, 20, 40, 20},
      {192000, 30, 40, 20},   {256000, 40, 40, 20},  {384000, 50, 40, 20},  {512000, 60, 40, 20},
      {768000, 70, 40, 20},   {1024000, 80, 40, 20}, {1536000, 90, 40, 20}, {2048000, 100, 40, 20},
      {99999999, 100, 40, 20},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cc_statistics_t::bandwidth_score_of(c.input), c.bandwidth) << c.input;
    EXPECT_EQ(cc_statistics_t::rtt_score_of(c.input), c.rtt) << c.input;
    EXPECT_EQ(cc_statistics_t::loss_score_of(c.input), c.loss) << c.input;
  }
}

TEST(CongestionScores, PeriodClose) {
  cc_statistics_t s;
  // rtt 100 and 300 (average 200), L max 100, c1 10, c3 30, expected 400.
  s.add(100, 20, 500000, 5, 400000, 50, 200, 4, 10, false);
  s.add(300, 40, 500000, 5, 400000, 100, 200, 6, 20, true);
  s.close(1000, 512000, 7, 2);
  EXPECT_EQ(s.rtt.avg, 200u);
  EXPECT_EQ(s.period_loss, 100u);  // (10 + 30) x 1000 / 400
  EXPECT_EQ(s.burst_index, 30u);   // 30 x 10 / 10
  EXPECT_EQ(s.bandwidth_score, 60u);
  EXPECT_EQ(s.rtt_score, 70u);
  EXPECT_EQ(s.loss_score, 50u);  // 100 x (10 + 60) / 40 = 175
  EXPECT_EQ(s.quality, 21u);     // 70 x 60 x 50 / 10000
  EXPECT_EQ(s.reason, 7);
  EXPECT_FALSE(s.open);
  // No expected packets and no lost-after-received pair: loss and burst index 0, no division.
  cc_statistics_t z;
  z.add(100, 20, 0, 0, 0, 300, 0, 0, 9, false);
  z.close(2000, 0, 0, 0);
  EXPECT_EQ(z.period_loss, 0u);
  EXPECT_EQ(z.burst_index, 0u);
  EXPECT_EQ(z.loss_score, 30u);  // the maximum L alone when c1 is 0
}

// The initial probe doubles below 512000, then steps by 1.2 until the ceiling.
TEST_F(Congestion, InitialProbeRisesToCeiling) {
  cc_.set_initial_probe(1, 1000000);
  cc_result_t r = report({});
  EXPECT_EQ(r.probe_flag, 4);
  EXPECT_EQ(r.probe_rate, 266240u);  // max(133120 + 24576, 2 x 133120)
  EXPECT_EQ(r.rate_out, 133120u);
  EXPECT_EQ(cc_.reason(), 3);
  EXPECT_TRUE(cc_.in_initial_probe());
  // Slow start with rtt < 150 and q < 100: the first step passes at once.
  r = report({});
  EXPECT_EQ(cc_.target_rate(), 266240u);
  EXPECT_EQ(r.rate_out, 239616u);    // 0.9 x 266240
  EXPECT_EQ(r.probe_rate, 532480u);  // max(266240 + 24576, 2 x 266240)
  // Later steps need the calm, rtt-ok and loss-free times above 800: three 300-ms lists.
  const uint32_t targets[] = {532480, 638976, 766771, 920125};
  const uint32_t probes[] = {638976, 766771, 920125, 1104150};  // max(t + 24576, 1.2 t)
  for (int i = 0; i < 4; ++i) {
    report({});
    report({});
    EXPECT_EQ(cc_.target_rate(), targets[i] == 532480 ? 266240u : targets[i - 1]) << i;
    r = report({});
    EXPECT_EQ(cc_.target_rate(), targets[i]) << i;
    EXPECT_EQ(r.probe_rate, probes[i]) << i;
    EXPECT_EQ(r.probe_flag, 4);
  }
  // 1104150 reaches the ceiling: the probe ends there.
  report({});
  report({});
  r = report({});
  EXPECT_EQ(cc_.target_rate(), 1104150u);
  EXPECT_EQ(r.rate_out, 993735u);  // 0.9 x 1104150
  EXPECT_EQ(r.probe_flag, 1);
  EXPECT_EQ(r.probe_rate, 0u);
  EXPECT_EQ(cc_.probe_state(), 0);
  EXPECT_FALSE(cc_.in_initial_probe());
  EXPECT_EQ(cc_.peak_rate(), 1104150u);
}

// An initial probe in slow start that meets a queue of 600 ms fails with detail 1 and falls to
// 0.95 of the received average, held at min_rate (probe flag 0).
TEST_F(Congestion, InitialProbeFailsByDelay) {
  cc_.set_initial_probe(1, 4000000);
  report({});
  const cc_result_t r = report({.q = 600, .received = 100000});
  EXPECT_EQ(cc_.reason(), 4);
  EXPECT_EQ(cc_.detail(), 1);
  EXPECT_EQ(r.rate_out, 133120u);  // min(133120, 95000) raised to min_rate
  EXPECT_EQ(r.probe_flag, 0);
  EXPECT_EQ(cc_.probe_state(), 0);
  EXPECT_EQ(cc_.peak_rate(), 133120u);
  EXPECT_EQ(cc_.probe_failures(), 0u);  // an initial probe keeps no failure count
}

// Calm and loss-free for more than 3000 ms gives decision 0 and a rate probe at 1.2 x; a gap of
// feedback fails it with detail 1, lasting loss with detail 2.
class CongestionRateProbe : public Congestion {
 protected:
  void start_probe() {
    cc_.on_send_rates(133120, 133120);
    cc_result_t r;
    for (int i = 0; i < 10; ++i) {
      r = report({});
      ASSERT_EQ(r.probe_flag, 1) << i;
    }
    r = report({});  // 11 x 300 > 3000
    ASSERT_EQ(r.decision, 1);  // a probe start keeps the decision 1
    ASSERT_EQ(r.probe_flag, 4);
    ASSERT_EQ(r.probe_rate, 159744u);  // max(133120 + 24576, 1.2 x 133120)
    ASSERT_EQ(cc_.reason(), 3);
  }
};

TEST_F(CongestionRateProbe, FailsOnGap) {
  start_probe();
  advance(2000);  // more than 1500 ms since the last list
  const cc_result_t r = report({});
  EXPECT_EQ(cc_.reason(), 4);
  EXPECT_EQ(cc_.detail(), 1);
  EXPECT_EQ(r.probe_flag, 1);
  EXPECT_EQ(cc_.probe_failures(), 1u);
  EXPECT_EQ(r.rate_out, 133120u);  // max(min(recv avg, probe rate), target)
}

TEST_F(CongestionRateProbe, FailsOnLoss) {
  start_probe();
  // 10 of 30 lost: L = 200, then 333, loss time +300 a list; the fourth list has 1200 > 1000.
  for (int i = 0; i < 3; ++i) {
    const cc_result_t r = report({.lost = 10});
    EXPECT_EQ(r.probe_flag, 4) << i;
  }
  const cc_result_t r = report({.lost = 10});
  EXPECT_EQ(cc_.reason(), 4);
  EXPECT_EQ(cc_.detail(), 2);
  EXPECT_EQ(r.probe_flag, 1);
  EXPECT_EQ(cc_.probe_failures(), 1u);
}

// Delay cut, detail 7: 16 lists with q 800 and rtt 1300 over a base of 50 (srtt passes 1200 at
// the ninth); the target over 524288 goes to (t + 524288) / 2.
TEST_F(Congestion, DelayCutDetail7) {
  cc_.set_target_rate(1048576);
  report({});
  for (int i = 1; i <= 15; ++i) {
    const cc_result_t r = report({.rtt = 1300, .q = 800, .received = 800000});
    ASSERT_NE(r.decision, 4) << i;
  }
  const cc_result_t r = report({.rtt = 1300, .q = 800, .received = 800000});
  EXPECT_EQ(r.decision, 4);
  EXPECT_EQ(cc_.reason(), 7);
  EXPECT_EQ(cc_.detail(), 7);
  EXPECT_EQ(cc_.target_rate(), 786432u);  // (1048576 + 524288) / 2
  EXPECT_EQ(r.rate_out, 707788u);         // 0.9 x: trend and count were reset by the cut
  EXPECT_EQ(cc_.delay_trend(), 0);
  EXPECT_EQ(cc_.peak_rate(), 786432u);
}

// Delay cut, detail 0 (a media index's own controller): a queue that keeps growing raises the
// trend by one a list; above 12 with the delay flag high the target halves (recv avg lower).
TEST_F(CongestionMode1, DelayCutDetail0) {
  cc_.set_target_rate(1048576);
  report({});
  uint32_t q = 600;
  cc_result_t r;
  int lists = 0;
  do {
    r = report({.rtt = 700, .q = q, .received = 400000});
    q += 100;
    ++lists;
  } while (r.decision != 4 && lists < 40);
  EXPECT_EQ(lists, 13);  // the trend passes 12 on the 13th growing list
  EXPECT_EQ(cc_.reason(), 7);
  EXPECT_EQ(cc_.detail(), 0);
  EXPECT_EQ(cc_.target_rate(), 524288u);  // max(0.95 x 400000, 1048576 / 2)
  EXPECT_EQ(r.rate_out, 419430u);         // 0.8 x: 13 lists of high delay
}

// Limited mode: entered when the trend passes 2 with rtt > base + 4000 and q > 2000, left when
// q falls below 300.
TEST_F(Congestion, LimitedByDelayAndLeft) {
  cc_.set_target_rate(1048576);
  report({.received = 800000});
  report({.rtt = 5000, .q = 2500, .received = 800000});
  cc_result_t r = report({.rtt = 5000, .q = 2500, .received = 800000});
  ASSERT_FALSE(cc_.limited());
  r = report({.rtt = 5000, .q = 2500, .received = 800000});  // trend 3
  EXPECT_TRUE(cc_.limited());
  EXPECT_EQ(r.rate_out, 40960u);
  EXPECT_EQ(cc_.target_rate(), 40960u);
  EXPECT_EQ(r.probe_flag, 1);
  EXPECT_EQ(cc_.limited_prev_rate(), 1048576u);
  EXPECT_EQ(cc_.limited_resume_rate(), 720000u);  // max(min(0.9 x 800000, t), 133120, t / 2)
  r = report({.rtt = 5000, .q = 2500, .received = 800000});
  EXPECT_EQ(r.rate_out, 40960u);
  r = report({.rtt = 100, .q = 100, .received = 800000});
  EXPECT_FALSE(cc_.limited());
  EXPECT_EQ(cc_.reason(), 7);
  EXPECT_EQ(cc_.detail(), 5);
  EXPECT_EQ(cc_.target_rate(), 720000u);
  EXPECT_EQ(r.rate_out, 720000u);  // leaving sets the applied rate itself, without the margin
  EXPECT_TRUE(cc_.after_limited());  // 720000 < 1048576
}

TEST_F(Congestion, LimitedByMissingFeedbackAndLeft) {
  cc_.set_target_rate(600000);
  report({.received = 500000});
  uint32_t rate = 540000;
  cc_.enter_limited_mode(now(), &rate);
  EXPECT_TRUE(cc_.limited());
  EXPECT_EQ(rate, 40960u);
  EXPECT_EQ(cc_.target_rate(), 40960u);
  EXPECT_EQ(cc_.limited_resume_rate(), 300000u);  // max(600000 / 2, 133120)
  // Leaving: max(min(max(0.9 x 500000, 300000), 600000), 133120) = 450000.
  const cc_result_t r = report({.received = 500000});
  EXPECT_FALSE(cc_.limited());
  EXPECT_EQ(cc_.target_rate(), 450000u);
  EXPECT_EQ(r.rate_out, 450000u);
  // An own controller never enters it.
  congestion_control_t own(1);
  rate = 540000;
  own.enter_limited_mode(now(), &rate);
  EXPECT_FALSE(own.limited());
  EXPECT_EQ(rate, 540000u);
}

TEST_F(Congestion, BackpressureSharedController) {
  cc_.set_target_rate(1000000);
  report({.received = 400000});
  uint32_t out = 0;
  advance(3000);  // the last list is more than 2000 ms old: recv avg = target / 2
  cc_.on_backpressure(now(), &out);
  EXPECT_EQ(cc_.target_rate(), 475000u);  // 0.95 x 500000
  EXPECT_EQ(out, 427500u);
  out = 0;
  advance(5000);  // not more than 5000 ms since the last change: nothing
  cc_.on_backpressure(now(), &out);
  EXPECT_EQ(out, 0u);
  EXPECT_EQ(cc_.target_rate(), 475000u);
}

TEST_F(CongestionMode2, BackpressureOwnControllerOutsideAndInProbe) {
  cc_.set_target_rate(1000000);
  uint32_t out = 0;
  cc_.on_backpressure(now(), &out);
  EXPECT_EQ(cc_.target_rate(), 666666u);  // 2/3
  EXPECT_EQ(out, 599999u);
  // A rate probe: calm and loss-free, media in use, 30 s after the last probe end (the
  // back-pressure ended probes).
  advance(30000);
  cc_.on_send_rates(700000, 700000);
  cc_result_t r;
  for (int i = 0; i < 12 && r.probe_flag != 4; ++i) r = report({.received = 660000});
  ASSERT_EQ(r.probe_flag, 4);
  advance(5001);
  cc_.on_backpressure(now(), &out);
  EXPECT_EQ(cc_.probe_failures(), 3u);
  EXPECT_EQ(cc_.probe_state(), 0);
  EXPECT_EQ(cc_.target_rate(), 666666u);
  EXPECT_EQ(out, 399999u);  // 0.6 x with the back-pressure flag
  r = report({.received = 660000});
  EXPECT_EQ(r.rate_out, 299999u);  // 0.45 x while the flag is younger than 3 s
  advance(3000);
  r = report({.received = 660000});
  EXPECT_EQ(r.rate_out, 599999u);
}

// Persistent loss: 6 of 30 lost a list (window loss 200 > 80) adds 300 ms of loss time; past
// 4000 ms (the 14th list) the loss counts as persistent. With the take-as-confirmed flag of a
// fresh estimator the loss is confirmed at once: decision 4 detail 2, and a loss probe starts at
// max(min(0.4 t, 524288, 0.8 x slow send rate), slow send rate x (1000 - event loss) / 1000).
class CongestionLoss : public Congestion {
 protected:
  CongestionLoss() {
    cc_.set_target_rate(1048576);
    cc_.on_send_rates(1000000, 1000000);
  }
  // Lossy lists until one asks for confirmation or starts a loss probe; returns the count.
  int lossy_until_confirmation(cc_result_t* last) {
    int lists = 0;
    do {
      *last = report({.lost = 6, .received = 900000});
      ++lists;
    } while (cc_.probe_state() != 3 && !last->confirm_request && lists < 40);
    return lists;
  }
  // The loss probe runs B + 7000 ms; it measures from B + 2300 ms on (B = 50).
  cc_result_t run_loss_probe(uint32_t lost) {
    cc_result_t r;
    for (int k = 1; k <= 24; ++k) {
      r = report({.lost = lost, .received = 900000});
      if (k < 24) {
        EXPECT_EQ(cc_.probe_state(), 3) << k;
      }
    }
    EXPECT_EQ(cc_.probe_state(), 0);
    EXPECT_EQ(cc_.reason(), 6);
    return r;
  }
};

TEST_F(CongestionLoss, ConfirmedLossProbeFindsCongestion) {
  cc_result_t r;
  EXPECT_EQ(lossy_until_confirmation(&r), 14);
  EXPECT_FALSE(r.confirm_request);  // taken as confirmed, no request
  EXPECT_EQ(cc_.reason(), 5);
  EXPECT_EQ(r.decision, 1);  // the probe start keeps decision 1
  EXPECT_EQ(r.probe_flag, 4);
  EXPECT_EQ(cc_.event_loss(), 200u);
  EXPECT_EQ(r.probe_rate, 800000u);  // max(min(419430, 524288, 800000), 1000000 x 800 / 1000)
  EXPECT_EQ(cc_.target_rate(), 1048576u);
  // The probe sees no loss: P = 0 < 100 is congestion loss; r = max(900000, 800000,
  // (0 - 200 + 1000) x 1048576 / 1000 = 838860) = 900000, above the half cut.
  r = run_loss_probe(0);
  EXPECT_EQ(cc_.detail(), 0);
  EXPECT_EQ(cc_.loss_probe_loss(), 0u);
  EXPECT_EQ(cc_.target_rate(), 900000u);
  EXPECT_EQ(r.rate_out, 810000u);
  EXPECT_EQ(cc_.confirm_rounds(), 0u);
}

TEST_F(CongestionLoss, RandomLossThenConfirmationRequest) {
  cc_result_t r;
  ASSERT_EQ(lossy_until_confirmation(&r), 14);
  // The probe sees the same 200 per mille: random loss; the caps (4194304) are above the target
  // and the take-as-confirmed flag blocks a capped probe, then is cleared.
  r = run_loss_probe(6);
  EXPECT_EQ(cc_.loss_probe_loss(), 200u);
  EXPECT_EQ(cc_.detail(), 0);  // 200 < 201
  EXPECT_EQ(cc_.target_rate(), 1048576u);
  EXPECT_EQ(cc_.confirm_rounds(), 1u);
  EXPECT_FALSE(cc_.assume_confirmed());
  EXPECT_FALSE(cc_.probe_cap_active());
  // The hold waits for a loss probe more than 60000 ms old; then 14 lists of loss again bring a
  // real request, and the entity's confirmation starts the next loss probe.
  advance(61000);
  EXPECT_EQ(lossy_until_confirmation(&r), 14);
  EXPECT_TRUE(r.confirm_request);
  EXPECT_EQ(cc_.probe_state(), 0);
  EXPECT_NE(r.decision, 4);
  cc_.set_confirmed(true);
  r = report({.lost = 6, .received = 900000});
  EXPECT_EQ(cc_.probe_state(), 3);
  EXPECT_EQ(cc_.reason(), 5);
  EXPECT_FALSE(cc_.confirmed());  // cleared after every list
}

TEST_F(Congestion, ProbeBurstVerdicts) {
  report({.rtt = 100});  // base rtt 100, base loss 0
  cc_probe_report_t p;
  p.burst_rate = 1000000;
  p.packets_sent = 50;
  p.planned_duration = 1000;
  p.duration = 1000;
  p.expected = 50;
  p.received_rate = 990000;
  p.queue_delay = 10;
  p.last_send_time = now() - 120;
  // Passed: t = 990000 > 950000 and q < 100 / 8 + 20; the target follows.
  cc_probe_verdict_t v = cc_.evaluate_probe_report(now(), p);
  EXPECT_TRUE(v.evaluated);
  EXPECT_EQ(v.verdict, 0);
  EXPECT_EQ(v.result, 990000u);
  EXPECT_EQ(cc_.target_rate(), 990000u);
  ASSERT_EQ(cc_.probe_history().size(), 1u);
  EXPECT_EQ(cc_.probe_history()[0].second, 133120u);
  EXPECT_EQ(cc_.timing_byte(), 4);  // rtt 120 below 150
  // Failed by loss: 5 of 50 lost, r 100 above the base loss.
  p.lost = 5;
  v = cc_.evaluate_probe_report(now(), p);
  EXPECT_EQ(v.verdict, 2);
  EXPECT_EQ(v.result, 866250u);  // 0.875 x 990000
  // Inconclusive: the rate fell short, no loss and a small queue.
  p.lost = 0;
  p.received_rate = 800000;
  p.queue_delay = 50;
  v = cc_.evaluate_probe_report(now(), p);
  EXPECT_EQ(v.verdict, 1);
  EXPECT_EQ(v.result, 760000u);
  // Failed by delay.
  p.queue_delay = 80;
  v = cc_.evaluate_probe_report(now(), p);
  EXPECT_EQ(v.verdict, 2);
  EXPECT_EQ(v.result, 700000u);
  // Too little came back: not evaluated; everything lost: 1 with the target.
  p.expected = 24;
  EXPECT_FALSE(cc_.evaluate_probe_report(now(), p).evaluated);
  p.expected = 50;
  p.lost = 50;
  v = cc_.evaluate_probe_report(now(), p);
  EXPECT_EQ(v.verdict, 1);
  EXPECT_EQ(v.result, 990000u);
  EXPECT_EQ(cc_.target_rate(), 990000u);
}

}  // namespace
}  // namespace tqn
