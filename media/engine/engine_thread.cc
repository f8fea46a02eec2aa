#include "media/engine/engine_thread.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/clock/clock.h"

namespace Pelam {

void CThread::Join() {
  if (handle_) {
    if (handle_->id() == plat::thread::current_id()) {
      handle_->detach();
    } else {
      handle_->join(plat::sync::kInfinite);
    }
    handle_.reset();
  }
  routine_ = nullptr;
  arg_ = nullptr;
}

bool start_thread(CThread* record, ThreadRoutine routine, void* arg, const char* name) {
  if (record == nullptr || routine == nullptr) return false;
  record->Join();
  record->routine_ = routine;
  record->arg_ = arg;
  auto t = std::make_unique<plat::thread::thread>();
  if (!t->start([routine, arg] { routine(arg); }, name ? name : "")) {
    record->routine_ = nullptr;
    record->arg_ = nullptr;
    return false;
  }
  record->handle_ = std::move(t);
  return true;
}

bool IsThreadRunning(const CThread* record) { return record != nullptr && record->IsRunning(); }

namespace {

struct TimedWaiters {
  std::mutex mu;
  std::condition_variable changed;
  size_t count = 0;
  std::atomic<int64_t> armed{0};
};

TimedWaiters& Waiters() {
  static TimedWaiters* w = new TimedWaiters;  // never destroyed: threads may outlive statics
  return *w;
}

// Counts the calling thread as blocked in a timed wait for its lifetime.
class TimedWaitScope {
 public:
  explicit TimedWaitScope(bool counted) : counted_(counted) {
    if (!counted_) return;
    TimedWaiters& w = Waiters();
    {
      std::lock_guard<std::mutex> g(w.mu);
      ++w.count;
    }
    w.changed.notify_all();
  }
  ~TimedWaitScope() {
    if (!counted_) return;
    TimedWaiters& w = Waiters();
    std::lock_guard<std::mutex> g(w.mu);
    --w.count;
  }
  TimedWaitScope(const TimedWaitScope&) = delete;
  TimedWaitScope& operator=(const TimedWaitScope&) = delete;

 private:
  const bool counted_;
};

bool TimersArmed() { return Waiters().armed.load(std::memory_order_relaxed) > 0; }

}  // namespace

size_t TimedWaitersForTesting() {
  TimedWaiters& w = Waiters();
  std::lock_guard<std::mutex> g(w.mu);
  return w.count;
}

bool WaitForTimedWaitersForTesting(size_t n, uint32_t real_ms_limit) {
  TimedWaiters& w = Waiters();
  std::unique_lock<std::mutex> g(w.mu);
  return w.changed.wait_for(g, std::chrono::milliseconds(real_ms_limit), [&] { return w.count >= n; });
}

void NoteArmedTimers(int64_t delta) { Waiters().armed.fetch_add(delta, std::memory_order_relaxed); }

void SleepMs(uint32_t ms) {
  // The deadline is taken before the thread is counted, so a clock move the test makes once it
  // sees the count is never taken as the sleep's start.
  const uint64_t deadline_us = plat::clock::monotonic_us() + static_cast<uint64_t>(ms) * 1000u;
  TimedWaitScope counted(ms != 0);
  plat::clock::sleep_until_us(deadline_us);
}

CConditionVariable::CConditionVariable(Mode mode) : system_(mode == Mode::kSystem) {
  if (!system_) {
    wake_one_ = std::make_unique<plat::sync::event>(false, false);
    wake_all_ = std::make_unique<plat::sync::event>(true, false);
  }
}

CConditionVariable::~CConditionVariable() = default;

bool CConditionVariable::WaitTimeout(plat::sync::critical_section& lock, uint32_t ms) {
  if (ms == plat::sync::kInfinite) return WaitDeadline(lock, kNoDeadline);
  return WaitDeadline(lock, plat::clock::monotonic_us() + static_cast<uint64_t>(ms) * 1000u);
}

bool CConditionVariable::WaitUntil(plat::sync::critical_section& lock, uint64_t deadline_tick_ms) {
  // A deadline too far to be told in microseconds is still a deadline, never "no deadline".
  constexpr uint64_t kLatestMs = (kNoDeadline - 1) / 1000u;
  return WaitDeadline(lock, std::min(deadline_tick_ms, kLatestMs) * 1000u);
}

namespace {

bool Passed(uint64_t deadline_us) {
  return !plat::clock::is_fake() || plat::clock::monotonic_us() >= deadline_us;
}

// Real milliseconds left to a deadline, for the kernel's time-out (rounded up).
uint32_t RealMsLeft(uint64_t deadline_us) {
  const uint64_t now = plat::clock::monotonic_us();
  if (now >= deadline_us) return 0;
  return static_cast<uint32_t>(std::min<uint64_t>((deadline_us - now + 999) / 1000,
                                                  plat::sync::kInfinite - 1));
}

}  // namespace

bool CConditionVariable::WaitSystemOnFakeClock(plat::sync::critical_section& lock,
                                                uint64_t deadline_us) {
  // The user's lock and wake_mu_ as one lock for the wait: the deadline and the wake count are
  // checked with both held, and the wait gives both up at once, so a clock move or a Wake
  // (each takes wake_mu_ before it notifies) lands before the check or reaches the wait.
  struct Both {
    plat::sync::critical_section& user;
    std::mutex& mu;
    void lock() {
      user.enter();
      mu.lock();
    }
    void unlock() {
      mu.unlock();
      user.leave();
    }
  } both{lock, wake_mu_};
  plat::clock::change_watch watch([this] {
    { std::lock_guard<std::mutex> g(wake_mu_); }
    cv_.notify_all();
  });
  wake_mu_.lock();
  // Counted once the clock's moves reach this wait: a move from now on is seen.
  TimedWaitScope counted(true);
  const uint64_t seen = wakes_;
  bool timed_out = false;
  for (;;) {
    if (Passed(deadline_us)) {
      timed_out = true;
      break;
    }
    if (wakes_ != seen) break;
    cv_.wait(both);
  }
  // The watch's call takes wake_mu_: let go of it before the watch ends.
  wake_mu_.unlock();
  return !timed_out;
}

bool CConditionVariable::WaitDeadline(plat::sync::critical_section& lock, uint64_t deadline_us) {
  const bool fake = deadline_us != kNoDeadline && plat::clock::is_fake();
  if (system_) {
    if (deadline_us == kNoDeadline) {
      TimedWaitScope counted(TimersArmed());
      cv_.wait(lock);
      return true;
    }
    if (fake) return WaitSystemOnFakeClock(lock, deadline_us);
    const uint64_t now = plat::clock::monotonic_us();
    if (now >= deadline_us) return false;
    TimedWaitScope counted(true);
    return cv_.wait_for(lock, std::chrono::microseconds(deadline_us - now)) ==
           std::cv_status::no_timeout;
  }
  internal_.enter();
  ++waiters_;
  internal_.leave();
  // Wakes are events that stay set, and a clock move is looked for after the watch exists, so
  // counting before the lock is left loses nothing.
  TimedWaitScope counted(deadline_us != kNoDeadline || TimersArmed());
  lock.leave();
  uint32_t r = plat::sync::wait_timeout;
  if (fake) {
    // Wakes are events that stay set until taken, so a clock move only makes the wait look at
    // the deadline again; nothing set meanwhile is lost.
    plat::sync::event moved(false, false);
    plat::clock::change_watch watch([&moved] { moved.set(); });
    plat::sync::waitable* objects[3] = {wake_one_.get(), wake_all_.get(), &moved};
    while (!Passed(deadline_us)) {
      r = plat::sync::wait_any(objects, 3, plat::sync::kInfinite);
      if (r != plat::sync::wait_object_0 + 2) break;
      r = plat::sync::wait_timeout;
    }
  } else {
    plat::sync::waitable* objects[2] = {wake_one_.get(), wake_all_.get()};
    r = plat::sync::wait_any(objects, 2,
                             deadline_us == kNoDeadline ? plat::sync::kInfinite : RealMsLeft(deadline_us));
  }
  internal_.enter();
  --waiters_;
  if (r == plat::sync::wait_object_0 + 1 && waiters_ == 0) wake_all_->reset();
  internal_.leave();
  lock.enter();
  return r == plat::sync::wait_object_0 || r == plat::sync::wait_object_0 + 1;
}

void CConditionVariable::Wake() {
  if (system_) {
    {
      std::lock_guard<std::mutex> g(wake_mu_);
      ++wakes_;
    }
    cv_.notify_one();
    return;
  }
  internal_.enter();
  if (waiters_ > 0) wake_one_->set();
  internal_.leave();
}

void CConditionVariable::WakeAll() {
  if (system_) {
    {
      std::lock_guard<std::mutex> g(wake_mu_);
      ++wakes_;
    }
    cv_.notify_all();
    return;
  }
  internal_.enter();
  if (waiters_ > 0) wake_all_->set();
  internal_.leave();
}

}  // namespace Pelam
