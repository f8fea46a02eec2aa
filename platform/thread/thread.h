// plat::thread - operating-system threads: start, join with a time-out, ids, yield, names and
// best-effort affinity. There is no way to kill a thread: a stop that times out is reported to
// the caller, who logs it and detaches (a killed thread could hold a lock forever).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/sync/sync.h"
#include "platform/api.h"

PLAT_API_BEGIN

namespace plat::thread {

using thread_id = uint64_t;  // the kernel thread id (gettid)

thread_id current_id();
uint32_t current_process_id();
void yield();
void sleep_ms(uint32_t ms);
// Names the calling thread (cut to the kernel's 15 characters).
void set_current_name(const std::string& name);
// Pins the calling thread to the CPUs of mask (bit n = CPU n) that are in the process's allowed
// set; true when at least one CPU of the mask was usable. A mask with no allowed CPU changes
// nothing and returns false.
bool set_current_affinity(uint64_t mask);
// Number of CPUs the process may run on.
unsigned allowed_cpu_count();

// CPU time a thread has used, in microseconds, split into user and kernel time.
struct cpu_times {
  uint64_t user_us = 0;
  uint64_t kernel_us = 0;
};
// The calling thread's CPU times: the run time the scheduler has counted for it (its CPU clock
// as of the scheduler's last update, so never ahead of the clock) split as the kernel accounts
// user and kernel mode. Neither part ever steps back. False (zeros) when the system cannot tell.
bool current_cpu_times(cpu_times* out);

// Threads started through plat::thread that may still be running: started and neither joined
// nor seen to end before their object was destroyed. A detached thread counts for ever, since
// nothing can tell when it really ends (its thread-local clean-up runs after its function).
// What frees process-wide state at exit asks this first.
size_t unjoined_count();

class thread {
 public:
  thread();
  // A thread still running when its object is destroyed is detached, never killed.
  ~thread();
  thread(const thread&) = delete;
  thread& operator=(const thread&) = delete;

  // Starts fn on a new thread; false when the system refused (the object stays empty).
  bool start(std::function<void()> fn, const std::string& name = {});
  // Waits up to timeout_ms (plat::sync::kInfinite for no limit) for the thread to end and joins
  // it; false on time-out (the thread keeps running and can be waited on again or detached).
  bool join(uint32_t timeout_ms = plat::sync::kInfinite);
  void detach();
  bool started() const;
  bool finished() const;
  thread_id id() const;  // 0 before start
  // Signalled when the thread function has returned; usable with plat::sync::wait_any.
  plat::sync::waitable& end_handle();

 private:
  struct impl;
  std::shared_ptr<impl> impl_;
};

}  // namespace plat::thread

PLAT_API_END
