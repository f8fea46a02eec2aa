// Runs a function on a tqn thread (as a message) and waits for it, bounded: the network-thread
// set-up step of the socket benchmarks.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "util/thread/msg.h"
#include "util/thread/thread_wrapper.h"

namespace bench {

inline bool run_on(tqn::thread_wrapper_t* t, std::function<void()> fn, int seconds = 60) {
  struct m : tqn::msg_it {
    std::function<void()> f;
    std::mutex* mu;
    std::condition_variable* cv;
    bool* done;
    m() : tqn::msg_it(0) {}
    void execute() override {
      f();
      std::lock_guard<std::mutex> h(*mu);
      *done = true;
      cv->notify_all();
    }
  };
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  auto* msg = new m();
  msg->f = std::move(fn);
  msg->mu = &mu;
  msg->cv = &cv;
  msg->done = &done;
  if (t->enqueue_msg(msg) != 0) {
    msg->release();
    return false;
  }
  std::unique_lock<std::mutex> lock(mu);
  return cv.wait_for(lock, std::chrono::seconds(seconds), [&] { return done; });
}

}  // namespace bench
