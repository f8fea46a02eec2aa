// Helpers of the threading tests: messages made from lambdas, a latch, bounded waits.
#pragma once

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/sync/sync.h"
#include "platform/thread/thread.h"
#include "util/log.h"
#include "util/tests/base/memory_log.h"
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

// A manual-reset latch. Copies share one event, so a thread that opens it may outlive the
// waiter's copy: capture it by value in messages.
class latch {
 public:
  void open() const { ev_->set(); }
  // true when opened within the bound.
  bool wait(uint32_t ms = 20000) const { return ev_->wait(ms) == plat::sync::wait_object_0; }

 private:
  std::shared_ptr<plat::sync::event> ev_ = std::make_shared<plat::sync::event>(true, false);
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

// Reads the log lines written to the process logger since it was made.
class log_capture {
 public:
  log_capture() : start_(tqn_test::memory_log().size()) {}
  // Lines of the level (its name, e.g. "WARNING") that contain part.
  size_t count(const char* level, const std::string& part) const {
    const std::string all = tqn_test::memory_log();
    const std::string tag = std::string("\t") + level + "\t";
    size_t n = 0;
    for (const std::string& line : tqn_test::log_lines(all.substr(std::min(start_, all.size())))) {
      if (line.find(tag) != std::string::npos && line.find(part) != std::string::npos) ++n;
    }
    return n;
  }

 private:
  size_t start_;
};

}  // namespace tqn::testing
