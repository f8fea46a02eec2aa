// Helpers of the threading tests: messages made from lambdas, a latch, bounded waits.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/sync/sync.h"
#include "platform/thread/thread.h"
#include "util/thread/interim.h"
#include "util/thread/msg.h"

namespace tqn::testing {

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

template <class F>
msg_it* make_msg(F f, std::function<void()> on_release = {}) {
  return new fn_msg<F>(std::move(f), std::move(on_release));
}

// A manual-reset latch.
class latch {
 public:
  void open() { ev_.set(); }
  // true when opened within the bound.
  bool wait(uint32_t ms = 20000) { return ev_.wait(ms) == plat::sync::wait_object_0; }

 private:
  plat::sync::event ev_{true, false};
};

// Waits (yielding) until pred holds or the bound passes; a hang guard, not a timing rule.
inline bool wait_for(const std::function<bool()>& pred, uint32_t ms = 20000) {
  plat::sync::event never(true, false);
  for (uint32_t waited = 0; waited < ms; ++waited) {
    if (pred()) return true;
    never.wait(1);
  }
  return pred();
}

// Collects the log lines of the threading code.
class log_capture {
 public:
  log_capture() {
    thread_log::set_capture([this](int level, const std::string& text) {
      std::lock_guard<std::mutex> g(mu_);
      lines_.push_back({level, text});
    });
  }
  ~log_capture() { thread_log::set_capture({}); }
  size_t count(int level, const std::string& part) {
    std::lock_guard<std::mutex> g(mu_);
    size_t n = 0;
    for (auto& [l, t] : lines_) {
      if (l == level && t.find(part) != std::string::npos) ++n;
    }
    return n;
  }

 private:
  std::mutex mu_;
  std::vector<std::pair<int, std::string>> lines_;
};

}  // namespace tqn::testing
