// Time rules of code that runs on a tqn thread's timers, tested on the fake clock: an adopted
// thread with timers (the cached clock off, so every tick comes from the fake clock), pumped
// pass by pass from the test. Header-only (it works on the base library's threads, which the
// programs that use it link anyway).
#pragma once

#include <cstdint>

#include "platform/clock/clock.h"
#include "util/thread/thread_wrapper.h"
#include "util/thread/tick.h"

namespace tqn::test {

class clock_thread {
 public:
  explicit clock_thread(uint64_t start_tick_ms = 1000) : clock_(start_tick_ms) {
    cached_clock::enable(false);
    thread_ = new thread_wrapper_t(thread_flag::adopt, 0, nullptr, true);
  }
  ~clock_thread() { thread_->stop(); }
  clock_thread(const clock_thread&) = delete;
  clock_thread& operator=(const clock_thread&) = delete;

  // Moves the clock on by ms in steps of at most 10 ms, one loop pass after each, so timers fire
  // in their order and at their ticks.
  void run_for(uint32_t ms) {
    for (uint32_t done = 0; done < ms; done += 10) {
      clock_.advance_ms(ms - done < 10 ? ms - done : 10);
      thread_->loop_pass();
    }
  }
  // Moves the clock by ms at once, then runs one pass.
  void step(uint32_t ms) {
    clock_.advance_ms(ms);
    thread_->loop_pass();
  }
  plat::clock::fake_clock& clock() { return clock_; }
  thread_wrapper_t* thread() const { return thread_.get(); }

 private:
  plat::clock::fake_clock clock_;
  ref_auto_ptr<thread_wrapper_t> thread_;
};

}  // namespace tqn::test
