// Stand-ins used until the library's lock classes and log statement are in place.
#pragma once

#include <functional>
#include <sstream>
#include <string>

#include "platform/sync/sync.h"

namespace tqn {

class thread_mutex_recursive {
 public:
  void lock() { cs_.enter(); }
  void unlock() { cs_.leave(); }
  // Returns 0 when the lock was taken and 16 when it is busy, the reverse of a standard try_lock,
  // so the result must not be tested as a bool.
  int try_lock() { return cs_.try_enter() ? 0 : 16; }

 private:
  plat::sync::critical_section cs_;
};

namespace thread_log {
enum level { error = 1, warning = 2, info = 3 };
void write(int level, const std::string& text);
// An empty function ends the capture and sends text to stderr again.
void set_capture(std::function<void(int, const std::string&)> fn);
}  // namespace thread_log

}  // namespace tqn

// The text is built before write takes its lock, and expr is evaluated whatever the level.
#define TQN_TLOG(level, expr)                                  \
  do {                                                         \
    std::ostringstream tqn_tlog_os_;                           \
    tqn_tlog_os_ << expr;                                      \
    ::tqn::thread_log::write(level, tqn_tlog_os_.str());       \
  } while (0)
