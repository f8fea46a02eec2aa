// Engine threads and condition variables.
//
// The engine does not use the tqn threads: every engine thread (node workers, the task worker,
// the GPU query) is started through one thread record, CThread, and every waiting engine thread
// waits on a CConditionVariable.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/sync/sync.h"
#include "platform/thread/thread.h"

namespace Pelam {

using ThreadRoutine = void (*)(void* arg);

// One thread of an owner. Not locked: it belongs to the one owner that starts and joins it.
class CThread {
 public:
  CThread() = default;
  ~CThread() { Join(); }
  CThread(const CThread&) = delete;
  CThread& operator=(const CThread&) = delete;

  // Waits without limit for the thread (if any), then clears handle, routine and argument.
  // Called on the thread itself it cannot wait for itself: the thread is detached instead.
  void Join();
  bool IsRunning() const { return handle_ != nullptr; }

 private:
  friend bool start_thread(CThread* record, ThreadRoutine routine, void* arg, const char* name);
  std::unique_ptr<plat::thread::thread> handle_;
  ThreadRoutine routine_ = nullptr;
  void* arg_ = nullptr;
};

// Joins whatever thread the record still holds, then starts routine(arg) on a new thread.
// False when the system refused the thread (the record stays empty).
bool start_thread(CThread* record, ThreadRoutine routine, void* arg, const char* name = nullptr);
bool IsThreadRunning(const CThread* record);
// Sleeps on plat::clock (a fake clock installed by a test included).
void SleepMs(uint32_t ms);

// Condition variable over a user's critical section. System mode waits on the C++ runtime's
// condition variable; the fallback mode is the event-based form (a wake-one auto-reset event
// and a wake-all manual-reset event) that code may rely on behaving identically. In both modes a
// wake without a waiter is lost.
// Test hook: the number of threads blocked in a timed engine wait, that is a limited
// WaitTimeout/WaitUntil/SleepMs, or an unlimited condition wait while some time-schedule timer
// is armed (the thread waits for that timer's callback). A test that moves the fake clock
// waits for its node's thread to be counted first, so the move cannot come before the wait.
// Always counted; only tests read it.
size_t TimedWaitersForTesting();
// Blocks until at least n threads are counted or real_ms_limit real milliseconds have passed
// (the limit only bounds a failure); true when they are.
bool WaitForTimedWaitersForTesting(size_t n, uint32_t real_ms_limit = 10000);
// The time schedules report timers armed (+) and fired or cancelled (-).
void NoteArmedTimers(int64_t delta);

class CConditionVariable {
 public:
  enum class Mode { kSystem, kFallback };
  explicit CConditionVariable(Mode mode = Mode::kSystem);
  ~CConditionVariable();
  CConditionVariable(const CConditionVariable&) = delete;
  CConditionVariable& operator=(const CConditionVariable&) = delete;

  bool IsSystemMode() const { return system_; }

  // Called with `lock` held once; returns with it held. False on time-out or failure.
  // Time-outs are on plat::clock: while a fake clock is installed a timed wait ends when the
  // test moves the clock past the deadline (or removes the clock); a move short of it does not
  // end the wait.
  bool Wait(plat::sync::critical_section& lock) { return WaitTimeout(lock, plat::sync::kInfinite); }
  bool WaitTimeout(plat::sync::critical_section& lock, uint32_t ms);
  // The same up to a deadline on plat::clock::tick_ms(): a caller that computed the deadline
  // from its own reading of the clock keeps it, however long it took to get here.
  bool WaitUntil(plat::sync::critical_section& lock, uint64_t deadline_tick_ms);
  void Wake();
  void WakeAll();

 private:
  static constexpr uint64_t kNoDeadline = UINT64_MAX;
  // deadline_us on plat::clock::monotonic_us(), or kNoDeadline.
  bool WaitDeadline(plat::sync::critical_section& lock, uint64_t deadline_us);
  bool WaitSystemOnFakeClock(plat::sync::critical_section& lock, uint64_t deadline_us);

  const bool system_;
  std::condition_variable_any cv_;
  // System mode: wakes are counted under wake_mu_, so a wait on the fake clock that a clock move
  // woke can tell it from a Wake and sleep on without losing one.
  std::mutex wake_mu_;
  uint64_t wakes_ = 0;
  // Fallback mode only.
  std::unique_ptr<plat::sync::event> wake_one_;  // auto-reset
  std::unique_ptr<plat::sync::event> wake_all_;  // manual-reset
  plat::sync::critical_section internal_;
  uint32_t waiters_ = 0;
};

}  // namespace Pelam
