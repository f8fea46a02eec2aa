// Code run on a tqn thread from a test: messages made from lambdas, and a call on a thread that
// waits (bounded) until it ran. Header-only (it works on the base library's threads, which the
// programs that use it link anyway); the benchmarks use it too.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "util/thread/msg.h"
#include "util/thread/thread_wrapper.h"

namespace tqn::test {

template <class F>
class fn_msg final : public msg_it {
 public:
  explicit fn_msg(F f, std::function<void()> on_release = {})
      : msg_it(msg_type::generic), f_(std::move(f)), on_release_(std::move(on_release)) {}
  ~fn_msg() override {
    if (on_release_) on_release_();
  }
  void execute() override { f_(); }

 private:
  F f_;
  std::function<void()> on_release_;
};

// A message that runs f; on_release runs when the message is destroyed (run or not).
template <class F>
msg_it* make_msg(F f, std::function<void()> on_release = {}) {
  return new fn_msg<F>(std::move(f), std::move(on_release));
}

// Runs fn on thread (as a message) and waits for it; false when the thread refused the message
// or fn did not run within the bound. The message goes on the thread's own queue, so it runs
// after what was queued there before, but not necessarily after what another tqn thread posted
// to it (that goes through the poster's own writer queue): to wait for such a post, wait on the
// poster's road (post a message from the poster's thread) as well.
inline bool run_on(thread_wrapper_t* thread, std::function<void()> fn, int seconds = 30) {
  struct done_t {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
  };
  // Shared: after a time-out the message may still run, and must find its state alive.
  auto d = std::make_shared<done_t>();
  msg_it* m = make_msg([fn = std::move(fn), d] {
    fn();
    std::lock_guard<std::mutex> hold(d->mu);
    d->done = true;
    d->cv.notify_all();
  });
  if (thread->enqueue_msg(m) != 0) {
    m->release();
    return false;
  }
  std::unique_lock<std::mutex> lock(d->mu);
  return d->cv.wait_for(lock, std::chrono::seconds(seconds), [&] { return d->done; });
}

// Keeps a tqn thread inside one of its messages from construction until release() (or
// destruction): the thread is busy, its queues fill. The bounds are hang guards.
class thread_hold {
 public:
  explicit thread_hold(thread_wrapper_t* thread)
      : runner_([this, thread] {
          run_on(thread, [this] {
            std::unique_lock<std::mutex> lock(mu_);
            held_ = true;
            cv_.notify_all();
            cv_.wait_for(lock, std::chrono::seconds(120), [this] { return released_; });
          }, 150);
        }) {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait_for(lock, std::chrono::seconds(30), [this] { return held_; });
  }
  ~thread_hold() { release(); }
  thread_hold(const thread_hold&) = delete;
  thread_hold& operator=(const thread_hold&) = delete;

  void release() {
    {
      std::lock_guard<std::mutex> hold(mu_);
      released_ = true;
      cv_.notify_all();
    }
    if (runner_.joinable()) runner_.join();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool held_ = false;
  bool released_ = false;
  std::thread runner_;
};

}  // namespace tqn::test
