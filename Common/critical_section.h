// critical_section_t - the small recursive lock of Skylent's application code, with a scoped
// guard. It remembers whether its section could be created; without one, enter and leave do
// nothing and try_enter fails, so a failed creation degrades to running unlocked instead of
// crashing.
#pragma once

#include <memory>

#include "platform/sync/sync.h"

class critical_section_t {
 public:
  critical_section_t();
  ~critical_section_t();
  critical_section_t(const critical_section_t&) = delete;
  critical_section_t& operator=(const critical_section_t&) = delete;

  bool is_initialized() const { return section_ != nullptr; }
  void enter();
  void leave();
  bool try_enter();

 private:
  std::unique_ptr<plat::sync::critical_section> section_;
};

// Enters the lock for its scope; leaves only when it did enter.
class critical_section_guard {
 public:
  explicit critical_section_guard(critical_section_t& cs) : cs_(cs), entered_(cs.is_initialized()) {
    if (entered_) cs_.enter();
  }
  ~critical_section_guard() {
    if (entered_) cs_.leave();
  }
  critical_section_guard(const critical_section_guard&) = delete;
  critical_section_guard& operator=(const critical_section_guard&) = delete;

 private:
  critical_section_t& cs_;
  bool entered_;
};
