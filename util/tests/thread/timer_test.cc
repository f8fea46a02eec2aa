#include "util/thread/timer.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/clock/clock.h"
#include "tools/testing/log_capture.h"
#include "util/result.h"
#include "util/thread/thread_wrapper.h"

namespace tqn {
namespace {

class sink_t final : public timer_sink_it {
 public:
  void on_timer(timer_it* t) override {
    ++fires;
    if (on_fire) on_fire(t);
  }
  int fires = 0;
  std::function<void(timer_it*)> on_fire;
};

// An adopted thread with timers, driven pass by pass on the fake clock (the cached clock off,
// no timer thread in this process).
class TimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cached_clock::enable(false);
    thread_ = new thread_wrapper_t(thread_flag::adopt, 0, nullptr, true);
  }
  void TearDown() override {
    thread_->stop();
    thread_.reset();
  }
  // Moves time on in 10-ms steps, one loop pass per step.
  void run_for(uint32_t ms) {
    for (uint32_t t = 0; t < ms; t += 10) {
      fake_.advance_ms(10);
      thread_->loop_pass();
    }
  }

  plat::clock::fake_clock fake_;
  ref_auto_ptr<thread_wrapper_t> thread_;
};

TEST(TimerRounding, RoundInterval640) {
  static_assert(tqn::round_interval_640(1279, true) == 640);
  EXPECT_EQ(tqn::round_interval_640(1279, false), 1280u);
  EXPECT_EQ(tqn::round_interval_640(1280, false), 1280u);
  EXPECT_EQ(tqn::round_interval_640(1280, true), 1280u);
  EXPECT_EQ(tqn::round_interval_640(639, true), 0u);
  EXPECT_EQ(tqn::round_interval_640(3000, false), 3200u);
}

TEST_F(TimerTest, IntervalsAreFiledAsTheRulesSay) {
  sink_t sink;
  timer_elem_t coarse, precise, tiny;
  ASSERT_EQ(coarse.schedule(&sink, 1279, 0, false), rc::ok);
  EXPECT_EQ(coarse.interval_ticks(), 64u);  // 640 ms
  ASSERT_EQ(precise.schedule(&sink, 1279, 0, true), rc::ok);
  EXPECT_EQ(precise.interval_ticks(), 127u);
  ASSERT_EQ(tiny.schedule(&sink, 5, 0, true), rc::ok);
  EXPECT_EQ(tiny.interval_ticks(), 1u);
  EXPECT_EQ(tiny.schedule(&sink, 5, 0, true), rc::present);
  EXPECT_EQ(tiny.cancel(), rc::ok);
  EXPECT_EQ(tiny.cancel(), rc::not_init);
  timer_elem_t bad;
  EXPECT_EQ(bad.schedule(nullptr, 10, 0, true), rc::invalid);
  EXPECT_EQ(bad.schedule(&sink, timer_it::kMaxIntervalMs + 1, 0, true), rc::no_room);
  timer_deposit_t* dep = timer_deposit_t::new_instance(0, nullptr);
  EXPECT_EQ(dep->schedule(&sink, 10, 0, true), rc::wrong_state);
  delete static_cast<timer_it*>(dep);  // never scheduled, so still its creator's

  // The precise timer fires 1270 ms after scheduling; the coarse one every 640 ms.
  run_for(1260);
  EXPECT_EQ(sink.fires, 1);  // coarse at 640
  run_for(10);
  EXPECT_EQ(sink.fires, 2);  // precise at 1270
  run_for(10);
  EXPECT_EQ(sink.fires, 3);  // coarse at 1280
}

TEST_F(TimerTest, RepeatCounts) {
  sink_t once, twice, always;
  timer_elem_t t1, t2, t0;
  ASSERT_EQ(t1.schedule(&once, 50, 1, true), rc::ok);
  ASSERT_EQ(t2.schedule(&twice, 50, 2, true), rc::ok);
  ASSERT_EQ(t0.schedule(&always, 50, 0, true), rc::ok);
  run_for(500);
  EXPECT_EQ(once.fires, 1);
  EXPECT_EQ(twice.fires, 2);
  EXPECT_EQ(always.fires, 10);
  EXPECT_FALSE(t1.is_scheduled());
  EXPECT_FALSE(t2.is_scheduled());
  EXPECT_TRUE(t0.is_scheduled());
}

TEST_F(TimerTest, CancelInsideOnTimer) {
  sink_t sink;
  timer_elem_t t;
  sink.on_fire = [](timer_it* self) { EXPECT_EQ(self->cancel(), rc::ok); };
  ASSERT_EQ(t.schedule(&sink, 20, 0, true), rc::ok);
  run_for(200);
  EXPECT_EQ(sink.fires, 1);
  EXPECT_FALSE(t.is_scheduled());

  // A deposit timer cancelled in its callback is deleted by the wheel (a leak would show).
  sink_t dep_sink;
  dep_sink.on_fire = [](timer_it* self) { self->cancel(); };
  timer_deposit_t* dep = timer_deposit_t::new_instance(7, nullptr);
  ASSERT_EQ(dep->schedule(&dep_sink, 20, 5, true), rc::ok);
  run_for(200);
  EXPECT_EQ(dep_sink.fires, 1);

  // A timer deleted in its own callback.
  sink_t del_sink;
  auto* heap = new timer_elem_t;
  del_sink.on_fire = [](timer_it* self) { delete self; };
  ASSERT_EQ(heap->schedule(&del_sink, 20, 0, true), rc::ok);
  run_for(200);
  EXPECT_EQ(del_sink.fires, 1);
}

TEST_F(TimerTest, LongIntervalsCascadeDownTheLevels) {
  sink_t sink;
  timer_elem_t t, first;
  ASSERT_EQ(first.schedule(&sink, 10, 1, true), rc::ok);
  run_for(130);  // the wheel is not at slot 0
  ASSERT_EQ(sink.fires, 1);
  sink.fires = 0;
  ASSERT_EQ(t.schedule(&sink, 50000, 1, true), rc::ok);  // level 2
  run_for(49990);
  EXPECT_EQ(sink.fires, 0);
  run_for(10);
  EXPECT_EQ(sink.fires, 1);
}

TEST_F(TimerTest, StallLogsOnceAndFiresNoBurst) {
  test::log_capture logs;
  sink_t sink;
  timer_elem_t t;
  ASSERT_EQ(t.schedule(&sink, 10, 0, true), rc::ok);
  run_for(100);
  int before = sink.fires;
  fake_.advance_ms(3000);
  thread_->loop_pass();
  EXPECT_EQ(logs.count("WARNING", "thread_wrapper_t::process_timer should wake up from sleep, hurry up"),
            1u);
  EXPECT_LE(sink.fires - before, 2);
  run_for(100);
  EXPECT_EQ(logs.count("WARNING", "hurry up"), 1u);
}

TEST(Timer, NeedsAThreadWithTimers) {
  sink_t sink;
  timer_elem_t orphan;
  EXPECT_EQ(orphan.schedule(&sink, 10, 0, true), rc::not_init);  // no tqn thread here
  ref_auto_ptr<thread_wrapper_t> no_timers(new thread_wrapper_t(thread_flag::adopt, 0, nullptr, false));
  timer_elem_t t;
  EXPECT_EQ(t.schedule(&sink, 10, 0, true), rc::wrong_state);
  no_timers->stop();
}

}  // namespace
}  // namespace tqn
