/*
 * Exercises the engine's thread record, condition variable and sleep with real threads. Cases on
 * the fake clock first wait until the other thread is blocked on that clock and then advance it,
 * so deadlines are checked to the millisecond without the real delay. The parameterized cases run
 * once in each mode of the condition variable. Their plain shared flags are read and written under
 * the lock that a waiter gives up while it waits, which is what keeps a wake from being missed.
 */
#include "media/engine/engine_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "media/engine/engine_services.h"
#include "platform/clock/clock.h"
#include "platform/sync/sync.h"

namespace Pelam {
namespace {

using Lock = std::lock_guard<plat::sync::critical_section>;
// A bound, not a delay: waits that use it are expected to end by a signal long before.
constexpr uint32_t kGenerousMs = 10000;

// A gate a thread waits at until the test opens it.
struct Gate {
  plat::sync::event opened{true, false};
  plat::sync::event reached{true, false};
};

TEST(EngineThread, StartJoinAndRestart) {
  CThread t;
  EXPECT_FALSE(IsThreadRunning(&t));
  std::atomic<int> runs{0};
  // Captures nothing, so it can convert to a plain function pointer; the counter comes in through
  // arg instead.
  auto bump = [](void* arg) { static_cast<std::atomic<int>*>(arg)->fetch_add(1); };
  ASSERT_TRUE(start_thread(&t, bump, &runs));
  // The function may already have returned here, so the record has to count as running until Join,
  // not until the function ends.
  EXPECT_TRUE(IsThreadRunning(&t));
  t.Join();
  EXPECT_FALSE(IsThreadRunning(&t));
  EXPECT_EQ(runs.load(), 1);
  // The record is joined and free to start again, so the refusal comes from the null function
  // alone.
  EXPECT_FALSE(start_thread(&t, nullptr, nullptr));
}

TEST(EngineThread, StartOnARunningRecordWaitsForTheOldThread) {
  CThread t;
  Gate gate;
  std::atomic<bool> first_done{false};
  struct Ctx {
    Gate* gate;
    std::atomic<bool>* done;
  } ctx{&gate, &first_done};
  // Both contexts live on this stack frame, which is fine only because t is joined before the case
  // returns.
  ASSERT_TRUE(start_thread(&t, [](void* a) {
    auto* c = static_cast<Ctx*>(a);
    c->gate->reached.set();
    c->gate->opened.wait(plat::sync::kInfinite);
    c->done->store(true);
  }, &ctx));
  // Makes sure the first thread is held inside its function when the second start comes; otherwise
  // it might not have begun yet.
  ASSERT_EQ(gate.reached.wait(kGenerousMs), plat::sync::wait_object_0);
  // Opened from a helper thread because the start below blocks this one until the old thread has
  // ended.
  std::thread opener([&] { gate.opened.set(); });
  std::atomic<bool> saw_first_done{false};
  struct Ctx2 {
    std::atomic<bool>* first;
    std::atomic<bool>* saw;
  } ctx2{&first_done, &saw_first_done};
  // The second function samples first_done as it runs, so true proves the first one had finished
  // before the second began.
  ASSERT_TRUE(start_thread(&t, [](void* a) {
    auto* c = static_cast<Ctx2*>(a);
    c->saw->store(c->first->load());
  }, &ctx2));
  t.Join();
  opener.join();
  EXPECT_TRUE(saw_first_done.load());
}

class ConditionVariableModes : public ::testing::TestWithParam<CConditionVariable::Mode> {};

TEST_P(ConditionVariableModes, WakeAllReleasesEveryWaiter) {
  CConditionVariable cv(GetParam());
  plat::sync::critical_section lock;
  int waiting = 0;
  bool go = false;
  std::atomic<int> woken{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i) {
    threads.emplace_back([&] {
      Lock g(lock);
      ++waiting;
      while (!go) cv.WaitTimeout(lock, kGenerousMs);
      woken.fetch_add(1);
    });
  }
  // Wake once all three are waiting (each counted itself under the lock before waiting).
  for (;;) {
    {
      Lock g(lock);
      if (waiting == 3) {
        // Set under the same lock as the wake: a woken thread rereads go only once it has the lock
        // back, so it can't see the old value and wait again.
        go = true;
        cv.WakeAll();
        break;
      }
    }
    // The lock is already released here, so threads that have yet to count themselves can take it.
    std::this_thread::yield();
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(woken.load(), 3);
}

TEST_P(ConditionVariableModes, WakeWithoutWaiterIsLostAndTimeoutsReturnFalse) {
  CConditionVariable cv(GetParam());
  plat::sync::critical_section lock;
  cv.Wake();
  cv.WakeAll();
  Lock g(lock);
  // No fake clock is installed, so the 20 ms really pass. Had either wake above been stored, this
  // wait would return true at once.
  EXPECT_FALSE(cv.WaitTimeout(lock, 20));
}

TEST_P(ConditionVariableModes, WakeOneReleasesAWaiter) {
  CConditionVariable cv(GetParam());
  plat::sync::critical_section lock;
  bool ready = false;
  bool waiting = false;
  std::thread waiter([&] {
    Lock g(lock);
    waiting = true;
    while (!ready) cv.Wait(lock);
  });
  for (;;) {
    // The guard lasts one round of the loop, which gives the waiter its chance at the lock. Once
    // waiting is seen as true, the waiter has given the lock up inside Wait, so a single Wake
    // reaches it.
    Lock g(lock);
    if (waiting) {
      ready = true;
      cv.Wake();
      break;
    }
  }
  waiter.join();
}

TEST_P(ConditionVariableModes, TimedWaitsFollowTheFakeClock) {
  plat::clock::fake_clock fc;
  CConditionVariable cv(GetParam());
  plat::sync::critical_section lock;
  const uint64_t start = plat::clock::tick_ms();
  std::atomic<uint64_t> timed_out_at{0};
  // Starts as true so that the false expected below can only come from the wait itself.
  std::atomic<bool> woken{true};
  std::thread waiter([&] {
    Lock g(lock);
    woken = cv.WaitTimeout(lock, 60000);
    timed_out_at = plat::clock::tick_ms();
  });
  // Advancing before the wait has begun would push its deadline out, since the 60000 ms would then
  // count from the later reading.
  fc.wait_for_waiters(1);
  fc.advance_ms(59999);  // short of the deadline: the wait goes on
  EXPECT_EQ(timed_out_at.load(), 0u);
  fc.advance_ms(1);
  waiter.join();
  EXPECT_FALSE(woken.load());
  EXPECT_EQ(timed_out_at.load(), start + 60000);

  // A deadline from an earlier reading of the clock is kept: a passed one ends the wait at once.
  Lock g(lock);
  // The clock stands at start + 60000 and nobody moves it again, so a deadline equal to the
  // current reading must already count as passed or this call would hang.
  EXPECT_FALSE(cv.WaitUntil(lock, plat::clock::tick_ms()));
  EXPECT_FALSE(cv.WaitUntil(lock, start));
}

TEST_P(ConditionVariableModes, AWakeEndsAWaitOnTheFakeClockAndRemovingTheClockEndsTheRest) {
  CConditionVariable cv(GetParam());
  plat::sync::critical_section lock;
  bool go = false;
  std::atomic<bool> woken{false};
  std::atomic<bool> timed_out{false};
  plat::sync::event second_wait_begins(true, false);
  // Declared outside the clock's scope, as the second wait ends only when the clock is destroyed:
  // a join inside the scope would never return.
  std::thread waiter;
  {
    plat::clock::fake_clock fc;
    const uint64_t start = plat::clock::tick_ms();
    waiter = std::thread([&] {
      Lock g(lock);
      while (!go) cv.WaitTimeout(lock, 60000);
      woken = true;
      second_wait_begins.set();
      // The clock never moves again: only its removal ends this wait.
      timed_out = !cv.WaitUntil(lock, start + 1000);
    });
    fc.wait_for_waiters(1);
    {
      Lock g(lock);
      go = true;
      cv.WakeAll();
    }
    ASSERT_EQ(second_wait_begins.wait(kGenerousMs), plat::sync::wait_object_0);
    fc.wait_for_waiters(1);  // the first wait's watch ended before the flag was set
    EXPECT_TRUE(woken.load());
    EXPECT_FALSE(timed_out.load());
  }
  waiter.join();
  EXPECT_TRUE(timed_out.load());
}

TEST_P(ConditionVariableModes, TimedWaitersAreCountedWhileBlocked) {
  plat::clock::fake_clock fc;
  CConditionVariable cv(GetParam());
  plat::sync::critical_section lock;
  // Later counts are compared with this value and not with zero, because the count is not tied to
  // this condition variable.
  const size_t base = TimedWaitersForTesting();
  bool go = false;
  std::thread limited([&] {
    Lock g(lock);
    cv.WaitTimeout(lock, 1000);
  });
  ASSERT_TRUE(WaitForTimedWaitersForTesting(base + 1, kGenerousMs));
  // Counted means the wait has its deadline: this move ends it.
  fc.advance_ms(1000);
  limited.join();
  EXPECT_EQ(TimedWaitersForTesting(), base);

  // An unlimited wait counts only while a time-schedule timer is armed.
  struct Sink : ITimeScheduleSink {
    HRESULT OnTime() override { return PELAM_OK; }
  } sink;
  CTqnPtr<ITimeSchedule> schedule;
  ASSERT_EQ(CreateTimeSchedule(schedule.Receive()), PELAM_OK);
  // The new schedule has no timer armed yet, so its own thread must not add to the count.
  ASSERT_TRUE(WaitForTimedWaitersForTesting(base, kGenerousMs));
  plat::sync::event entered(true, false);
  std::thread unlimited([&] {
    Lock g(lock);
    entered.set();
    while (!go) cv.Wait(lock);
  });
  ASSERT_EQ(entered.wait(kGenerousMs), plat::sync::wait_object_0);
  {
    Lock g(lock);  // the waiter gave the lock up: it waits, uncounted without a timer
    EXPECT_EQ(TimedWaitersForTesting(), base);
  }
  TimerHandle handle{};
  // Nobody advances the clock again, so the timer never fires during the case; it merely stays
  // armed until Cancel.
  ASSERT_EQ(schedule->Schedule(5000, 0, &sink, &handle), PELAM_OK);
  // The schedule's thread (waiting for the timer) is counted; so is the unlimited waiter once
  // it waits with the timer armed (a wake without go sends it back to wait).
  ASSERT_TRUE(WaitForTimedWaitersForTesting(base + 1, kGenerousMs));
  {
    Lock g(lock);
    cv.WakeAll();
  }
  ASSERT_TRUE(WaitForTimedWaitersForTesting(base + 2, kGenerousMs));
  {
    Lock g(lock);
    go = true;
    cv.WakeAll();
  }
  unlimited.join();
  EXPECT_EQ(schedule->Cancel(handle), PELAM_OK);
  // Once the schedule is gone its thread may no longer be counted, which brings the count back to
  // base.
  schedule.Release();
  EXPECT_EQ(TimedWaitersForTesting(), base);
}

// Each case runs twice, and the lambda's suffix tells the runs apart, as in
// Modes/ConditionVariableModes.WakeOneReleasesAWaiter/Fallback.
INSTANTIATE_TEST_SUITE_P(Modes, ConditionVariableModes,
                         ::testing::Values(CConditionVariable::Mode::kSystem,
                                           CConditionVariable::Mode::kFallback),
                         [](const auto& info) {
                           return info.param == CConditionVariable::Mode::kSystem ? "System"
                                                                                  : "Fallback";
                         });

// One wake-all has to serve three waiters before it is taken back. A reset that came too early
// would leave a thread in Wait, which has no timeout, and the joins would hang.
TEST(ConditionVariableFallback, WakeAllEventIsResetAfterTheLastWaiter) {
  CConditionVariable cv(CConditionVariable::Mode::kFallback);
  EXPECT_FALSE(cv.IsSystemMode());
  plat::sync::critical_section lock;
  int waiting = 0;
  bool go = false;
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i) {
    threads.emplace_back([&] {
      Lock g(lock);
      ++waiting;
      while (!go) cv.Wait(lock);
    });
  }
  for (;;) {
    Lock g(lock);
    if (waiting == 3) {
      go = true;
      cv.WakeAll();
      break;
    }
  }
  for (auto& t : threads) t.join();
  // The wake-all event was reset: a new wait times out instead of returning at once.
  Lock g(lock);
  EXPECT_FALSE(cv.WaitTimeout(lock, 20));
}

TEST(EngineThread, SleepFollowsTheFakeClock) {
  plat::clock::fake_clock fc;
  const uint64_t start = plat::clock::tick_ms();
  std::atomic<uint64_t> woke_at{0};
  std::thread sleeper([&] {
    SleepMs(500);
    woke_at = plat::clock::tick_ms();
  });
  fc.wait_for_waiters(1);
  // One millisecond short of the 500, so woke_at must still hold its initial 0.
  fc.advance_ms(499);
  EXPECT_EQ(woke_at.load(), 0u);
  fc.advance_ms(1);
  sleeper.join();
  EXPECT_EQ(woke_at.load(), start + 500);
}

}  // namespace
}  // namespace Pelam
