// A worker with a shared queue of its own: an OS thread that runs whatever is posted to its
// queue, from any thread, without channels or timers.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "util/thread/msg_queue.h"
#include "util/thread/reactor.h"
#include "util/thread/thread_wrapper.h"

namespace tqn {

class thread_nomadic_t : public thread_base_t {
 public:
  enum state_t { kIdle = 0, kStopping = 1, kStopped = 2 };

  explicit thread_nomadic_t(size_t queue_size);
  // Stops an idle thread without a time limit. A thread that was given up still runs on this
  // object: its owner must keep it (leak it) rather than destroy it.
  ~thread_nomadic_t() override;

  // Starts the OS thread: 0, 4 when started, 999 when the thread cannot be started.
  int start_thread(const std::string& name = {});
  // 0 queued; 9 while stopping or stopped; 3 full (the caller keeps the message).
  int post(msg_it* msg);
  // 9 unless idle; otherwise the stop message, then the thread is waited for up to timeout_ms
  // (16 when it does not end: given up, never killed).
  int stop(uint32_t timeout_ms);
  int state() const { return state_.load(std::memory_order_acquire); }
  // Total weight of the messages run so far.
  int64_t executed_weight() const { return weight_.load(std::memory_order_relaxed); }

 private:
  static void routine(void* self);
  void loop();

  notifier_event_t notifier_{false};
  ref_auto_ptr<msg_queue_t> queue_;
  std::atomic<int> state_{kIdle};
  std::atomic<int64_t> weight_{0};
};

}  // namespace tqn
