#include "media/engine/engine_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/sync/sync.h"

namespace Pelam {
namespace {

using Lock = std::lock_guard<plat::sync::critical_section>;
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
  auto bump = [](void* arg) { static_cast<std::atomic<int>*>(arg)->fetch_add(1); };
  ASSERT_TRUE(start_thread(&t, bump, &runs));
  EXPECT_TRUE(IsThreadRunning(&t));
  t.Join();
  EXPECT_FALSE(IsThreadRunning(&t));
  EXPECT_EQ(runs.load(), 1);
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
  ASSERT_TRUE(start_thread(&t, [](void* a) {
    auto* c = static_cast<Ctx*>(a);
    c->gate->reached.set();
    c->gate->opened.wait(plat::sync::kInfinite);
    c->done->store(true);
  }, &ctx));
  ASSERT_EQ(gate.reached.wait(kGenerousMs), plat::sync::wait_object_0);
  std::thread opener([&] { gate.opened.set(); });
  std::atomic<bool> saw_first_done{false};
  struct Ctx2 {
    std::atomic<bool>* first;
    std::atomic<bool>* saw;
  } ctx2{&first_done, &saw_first_done};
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
        go = true;
        cv.WakeAll();
        break;
      }
    }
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
    Lock g(lock);
    if (waiting) {
      ready = true;
      cv.Wake();
      break;
    }
  }
  waiter.join();
}

INSTANTIATE_TEST_SUITE_P(Modes, ConditionVariableModes,
                         ::testing::Values(CConditionVariable::Mode::kSystem,
                                           CConditionVariable::Mode::kFallback),
                         [](const auto& info) {
                           return info.param == CConditionVariable::Mode::kSystem ? "System"
                                                                                  : "Fallback";
                         });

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

}  // namespace
}  // namespace Pelam
