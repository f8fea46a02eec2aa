#include "media/engine/engine_services.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/sync/sync.h"
#include "platform/win/win.h"

namespace Pelam {
namespace {

constexpr uint32_t kServicesGenerousMs = 10000;

// The engine's time schedules wait on plat::clock, so a fake clock drives them directly.
class FakeClockTest : public ::testing::Test {
 protected:
  plat::clock::fake_clock fc;
};

class CountingSink : public ITimeScheduleSink {
 public:
  HRESULT OnTime() override {
    fired.fetch_add(1);
    event.set();
    return PELAM_OK;
  }
  bool WaitFired() { return event.wait(kServicesGenerousMs) == plat::sync::wait_object_0; }
  std::atomic<int> fired{0};
  plat::sync::event event{false, false};
};

TEST(EngineClock, FollowsTheTickAndWraps) {
  plat::clock::fake_clock fc(0xFFFFFFF0ull);
  CTqnPtr<IClock> clock;
  ASSERT_EQ(CreateClock(clock.Receive()), PELAM_OK);
  uint32_t t0 = clock->GetTime();
  EXPECT_EQ(t0, 0xFFFFFFF0u);
  fc.advance_ms(0x20);
  EXPECT_EQ(clock->GetTime(), 0x10u);
  EXPECT_EQ(clock->GetTime() - t0, 0x20u);  // compared by unsigned difference
  EXPECT_EQ(CreateClock(nullptr), PELAM_E_INVALIDARG);
}

TEST_F(FakeClockTest, OneShotFiresOnceWhenDue) {
  CTqnPtr<ITimeSchedule> schedule;
  ASSERT_EQ(CreateTimeSchedule(schedule.Receive()), PELAM_OK);
  CountingSink sink;
  TimerHandle h = nullptr;
  EXPECT_EQ(schedule->Schedule(40, 0, nullptr, &h), PELAM_E_INVALIDARG);
  ASSERT_EQ(schedule->Schedule(40, 0, &sink, &h), PELAM_OK);
  fc.advance_ms(39);
  EXPECT_EQ(sink.fired.load(), 0);
  fc.advance_ms(1);
  ASSERT_TRUE(sink.WaitFired());
  fc.advance_ms(1000);
  EXPECT_EQ(schedule->Cancel(h), PELAM_OK);
  EXPECT_EQ(sink.fired.load(), 1);
}

TEST_F(FakeClockTest, PeriodicFiresEveryPeriodUntilCancelled) {
  CTqnPtr<ITimeSchedule> schedule;
  ASSERT_EQ(CreateTimeSchedule(schedule.Receive()), PELAM_OK);
  CountingSink sink;
  TimerHandle h = nullptr;
  ASSERT_EQ(schedule->Schedule(40, 1, &sink, &h), PELAM_OK);
  for (int i = 0; i < 25; ++i) {
    fc.advance_ms(40);
    ASSERT_TRUE(sink.WaitFired()) << i;
  }
  EXPECT_EQ(sink.fired.load(), 25);
  schedule->Cancel(h);
  fc.advance_ms(400);
  EXPECT_EQ(sink.fired.load(), 25);
}

// A sink that blocks inside OnTime until released.
class BlockingSink : public ITimeScheduleSink {
 public:
  HRESULT OnTime() override {
    entered.set();
    release.wait(plat::sync::kInfinite);
    returned.store(true);
    return PELAM_OK;
  }
  plat::sync::event entered{true, false};
  plat::sync::event release{true, false};
  std::atomic<bool> returned{false};
};

TEST_F(FakeClockTest, CancelWaitsForARunningCallback) {
  CTqnPtr<ITimeSchedule> schedule;
  ASSERT_EQ(CreateTimeSchedule(schedule.Receive()), PELAM_OK);
  BlockingSink sink;
  TimerHandle h = nullptr;
  ASSERT_EQ(schedule->Schedule(5, 0, &sink, &h), PELAM_OK);
  fc.advance_ms(5);
  ASSERT_EQ(sink.entered.wait(kServicesGenerousMs), plat::sync::wait_object_0);
  std::atomic<bool> saw_return{false};
  std::thread canceller([&] {
    schedule->Cancel(h);
    saw_return.store(sink.returned.load());  // Cancel returns only after the callback did
  });
  sink.release.set();
  canceller.join();
  EXPECT_TRUE(saw_return.load());
}

class RecordingTask : public ITaskSink {
 public:
  explicit RecordingTask(int id, std::vector<int>* log, std::mutex* mu) : id_(id), log_(log), mu_(mu) {}
  void OnTask() override {
    std::lock_guard<std::mutex> g(*mu_);
    log_->push_back(id_);
  }
  void OnTaskRemoved() override {
    std::lock_guard<std::mutex> g(*mu_);
    log_->push_back(-id_);
  }

 private:
  int id_;
  std::vector<int>* log_;
  std::mutex* mu_;
};

class GateTask : public ITaskSink {
 public:
  void OnTask() override {
    entered.set();
    release.wait(plat::sync::kInfinite);
    finished.store(true);
  }
  void OnTaskRemoved() override { removed.fetch_add(1); }
  plat::sync::event entered{true, false};
  plat::sync::event release{true, false};
  std::atomic<bool> finished{false};
  std::atomic<int> removed{0};
};

class DoneTask : public ITaskSink {
 public:
  void OnTask() override { done.set(); }
  void OnTaskRemoved() override {}
  plat::sync::event done{true, false};
};

TEST(TaskWorker, RunsInOrderAndRemovesQueuedOccurrences) {
  CTqnPtr<ITaskWorker> worker;
  ASSERT_EQ(CreateTaskWorker(worker.Receive()), PELAM_OK);
  EXPECT_EQ(worker->PostTask(nullptr), PELAM_E_INVALIDARG);
  EXPECT_EQ(worker->RemoveTask(nullptr), PELAM_E_INVALIDARG);

  std::vector<int> log;
  std::mutex mu;
  GateTask gate;
  RecordingTask a(1, &log, &mu), b(2, &log, &mu);
  DoneTask done;
  ASSERT_EQ(worker->PostTask(&gate), PELAM_OK);
  ASSERT_EQ(gate.entered.wait(kServicesGenerousMs), plat::sync::wait_object_0);
  worker->PostTask(&a);
  worker->PostTask(&b);
  worker->PostTask(&a);  // queued twice
  worker->PostTask(&b);
  worker->PostTask(&done);
  EXPECT_EQ(worker->RemoveTask(&a), PELAM_OK);  // both occurrences
  gate.release.set();
  ASSERT_EQ(done.done.wait(kServicesGenerousMs), plat::sync::wait_object_0);
  std::lock_guard<std::mutex> g(mu);
  EXPECT_EQ(log, (std::vector<int>{-1, -1, 2, 2}));
}

TEST(TaskWorker, RemoveOfTheRunningTaskWaitsForItsRun) {
  CTqnPtr<ITaskWorker> worker;
  ASSERT_EQ(CreateTaskWorker(worker.Receive()), PELAM_OK);
  GateTask gate;
  worker->PostTask(&gate);
  ASSERT_EQ(gate.entered.wait(kServicesGenerousMs), plat::sync::wait_object_0);
  std::thread releaser([&] { gate.release.set(); });
  worker->RemoveTask(&gate);
  EXPECT_TRUE(gate.finished.load());
  EXPECT_EQ(gate.removed.load(), 0);
  releaser.join();
}

TEST(TaskWorker, DestructionRemovesQueuedTasksWithoutRunningThem) {
  std::vector<int> log;
  std::mutex mu;
  RecordingTask a(1, &log, &mu), b(2, &log, &mu), c(3, &log, &mu);
  GateTask gate;
  {
    CTqnPtr<ITaskWorker> worker;
    ASSERT_EQ(CreateTaskWorker(worker.Receive()), PELAM_OK);
    worker->PostTask(&gate);
    ASSERT_EQ(gate.entered.wait(kServicesGenerousMs), plat::sync::wait_object_0);
    worker->PostTask(&a);
    worker->PostTask(&b);
    worker->PostTask(&c);
    // The gate opens only once destruction has told the worker to stop: the worker must then
    // take none of the queued tasks.
    SetTaskWorkerStoppingHookForTesting(
        [](void* g) { static_cast<GateTask*>(g)->release.set(); }, &gate);
    worker.Release();
    SetTaskWorkerStoppingHookForTesting(nullptr, nullptr);
  }
  EXPECT_TRUE(gate.finished.load());
  EXPECT_EQ(gate.removed.load(), 0);
  std::lock_guard<std::mutex> g(mu);
  EXPECT_EQ(log, (std::vector<int>{-1, -2, -3}));
}

class CountingTrigger : public ISimpleCallback {
 public:
  void OnCall() override { ++calls; }
  int calls = 0;
};

TEST(SimpleDispatch, RunsOnTheCallingThread) {
  CountingTrigger trigger;
  CTqnPtr<ISimpleDispatch> d;
  EXPECT_EQ(CreateSimpleDispatch(nullptr, d.Receive()), PELAM_E_FAIL);
  ASSERT_EQ(CreateSimpleDispatch(&trigger, d.Receive()), PELAM_OK);
  std::vector<int> log;
  std::mutex mu;
  RecordingTask a(1, &log, &mu), b(2, &log, &mu), c(3, &log, &mu);
  d->PostTask(&a);
  d->PostTask(&b);
  d->PostTask(&c);
  EXPECT_EQ(trigger.calls, 3);
  d->RemoveTask(&b);
  EXPECT_EQ(d->RunTasks(), PELAM_OK);
  d->PostTask(&c);
  d.Release();  // the queued task is removed
  EXPECT_EQ(log, (std::vector<int>{-2, 1, 3, -3}));
}

TEST(UiServices, ArgumentChecks) {
  CountingTrigger sink;
  IMainthreadNotification* n = nullptr;
  IUITimer* t = nullptr;
  EXPECT_EQ(CreateMainthreadNotification(&sink, nullptr), PELAM_E_INVALIDARG);
  EXPECT_EQ(CreateMainthreadNotification(nullptr, &n), PELAM_E_FAIL);
  EXPECT_EQ(CreateUITimer(nullptr, &t), PELAM_E_FAIL);
  EXPECT_EQ(CreateUITimer(&sink, nullptr), PELAM_E_INVALIDARG);
}

// Runs every message waiting for the calling thread.
void PumpMessages() {
  plat::win::msg m;
  while (plat::win::peek_message(&m, 0, 0, 0, plat::win::PM_REMOVE)) plat::win::dispatch_message(&m);
}

TEST(UiServices, TimerFiresOncePerIntervalAdvancedAndOnceWhenNotPeriodic) {
  plat::clock::fake_clock clock;
  CountingTrigger sink;
  CTqnPtr<IUITimer> t;
  ASSERT_EQ(CreateUITimer(&sink, t.Receive()), PELAM_OK);
  ASSERT_EQ(t->Start(100, 1), PELAM_OK);
  for (int i = 1; i <= 3; ++i) {
    clock.advance_ms(100);
    PumpMessages();
    EXPECT_EQ(sink.calls, i);
  }
  ASSERT_EQ(t->Stop(), PELAM_OK);
  clock.advance_ms(300);
  PumpMessages();
  EXPECT_EQ(sink.calls, 3);
  ASSERT_EQ(t->Start(50, 0), PELAM_OK);
  clock.advance_ms(50);
  PumpMessages();
  clock.advance_ms(50);
  PumpMessages();
  EXPECT_EQ(sink.calls, 4) << "a non-periodic timer fires once";
}

class ThreadRecorder : public ISimpleCallback {
 public:
  void OnCall() override {
    thread = plat::win::current_thread_id();
    ++calls;
  }
  std::atomic<uint32_t> thread{0};
  std::atomic<int> calls{0};
};

TEST(UiServices, NotifyFromAnotherThreadRunsTheSinkOnTheWindowsThread) {
  ThreadRecorder sink;
  CTqnPtr<IMainthreadNotification> n;
  ASSERT_EQ(CreateMainthreadNotification(&sink, n.Receive()), PELAM_OK);
  std::thread other([&] { EXPECT_EQ(n->Notify(), PELAM_OK); });
  other.join();
  EXPECT_EQ(sink.calls.load(), 0) << "nothing runs before this thread pumps";
  PumpMessages();
  EXPECT_EQ(sink.calls.load(), 1);
  EXPECT_EQ(sink.thread.load(), plat::win::current_thread_id());
  n.Release();
  PumpMessages();
  EXPECT_EQ(sink.calls.load(), 1);
}

}  // namespace
}  // namespace Pelam
