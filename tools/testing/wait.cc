#include "tools/testing/wait.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace tqn::test {

bool wait_until(const std::function<bool()>& cond, int seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return cond();
}

struct latch::state {
  std::mutex mu;
  std::condition_variable cv;
  bool open = false;
};

latch::latch() : state_(std::make_shared<state>()) {}

void latch::open() const {
  std::lock_guard<std::mutex> hold(state_->mu);
  state_->open = true;
  state_->cv.notify_all();
}

bool latch::is_open() const {
  std::lock_guard<std::mutex> hold(state_->mu);
  return state_->open;
}

bool latch::wait(int seconds) const {
  std::unique_lock<std::mutex> lock(state_->mu);
  return state_->cv.wait_for(lock, std::chrono::seconds(seconds), [this] { return state_->open; });
}

}  // namespace tqn::test
