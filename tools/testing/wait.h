// Bounded waits of the tests: a condition polled until it holds, and a latch one thread opens
// for another. The bounds are hang guards, never timing rules: a test that needs one to pass is
// wrong, and time rules run on the fake clock.
#pragma once

#include <functional>
#include <memory>

namespace tqn::test {

// Polls cond (every few milliseconds) until it holds or the bound passes; cond's last answer.
bool wait_until(const std::function<bool()>& cond, int seconds = 30);

// A one-shot latch. Copies share one state, so a message that opens it may outlive the
// waiter's copy: capture it by value.
class latch {
 public:
  latch();
  void open() const;
  bool is_open() const;
  // True when opened within the bound.
  bool wait(int seconds = 30) const;

 private:
  struct state;
  std::shared_ptr<state> state_;
};

}  // namespace tqn::test
