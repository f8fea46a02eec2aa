// The log statement of the tqn libraries and the process logger.
//
// Every statement first formats its line on its own thread, into a 2049-byte buffer on that
// thread's stack, with a log_stream_t (time TAB "ORVA" TAB [pid:tid] TAB level TAB text), and
// only then takes the global recursive log lock, for as long as it takes to hand the finished
// line to the process logger, an in-memory log of 0x800000 bytes that drops lines once full.
// So threads format side by side, every line is stored whole, and lines are stored in the order
// their appends took the lock (the time in a line is when it was formatted, so two threads'
// lines may show their times slightly out of order). A thread holding the log lock
// (log_lock_scope) keeps every other thread's lines out until it leaves: their formatting goes
// on, their appends wait. Statements are not filtered by level and never consult the log
// control.
//
//   TQN_LOG_INFO("thread_mgr_t::thread_mgr_t() " << text << ", this = " << this << "\n");
//
// The global log lock and the process logger are never destroyed: clean-up functions, detached
// threads and static destructors may log at any time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "util/no_copy.h"
#include "util/text_stream.h"

namespace tqn {

// Level numbers and the names log statements use.
constexpr int kLogFatal = 0;
constexpr int kLogError = 1;
constexpr int kLogWarning = 2;
constexpr int kLogInfo = 3;
constexpr int kLogDebug = 4;
constexpr uint32_t kLogLineSize = 2049;
constexpr uint32_t kMemLogCapacity = 0x800000;

// A logger.
class log_it {
 public:
  virtual int write(int module_id, int level, const char* data, uint32_t length) = 0;
  virtual ~log_it() = default;
};

// The in-memory log: a buffer of 0x800000 bytes. A line is stored only when it is shorter than
// the room left; otherwise it is dropped and the overflow flag stays set (later lines that fit
// are still stored).
class mem_log_file : public log_it, public no_copy_T<mem_log_file> {
 public:
  mem_log_file();
  ~mem_log_file() override;
  int write(int module_id, int level, const char* data, uint32_t length) override;

  bool overflowed() const { return overflow_ != 0 || buffer_ == nullptr; }
  uint32_t used() const { return used_; }
  uint32_t capacity() const { return capacity_; }
  // Keeps the newest n bytes: 9 without a logger, 2 when n is not below the capacity, else 0.
  int keep_last(uint32_t n);
  const char* data() const { return buffer_; }

 private:
  char* buffer_;
  void* mapping_ = nullptr;  // the buffer's mapping (null when it came from new[])
  size_t mapped_ = 0;
  uint32_t capacity_;
  uint32_t used_ = 0;
  uint8_t overflow_ = 0;
};

// The global log lock (recursive). While its switch is off the lock is not taken.
void log_lock_enter();
void log_lock_leave();
void set_log_lock_enabled(bool on);
// Test hook, null by default: called by a thread that finds the log lock held by another thread,
// just before it waits for it.
using log_lock_wait_hook = void (*)();
void set_log_lock_wait_hook(log_lock_wait_hook hook);

class log_lock_scope {
 public:
  log_lock_scope() { log_lock_enter(); }
  ~log_lock_scope() { log_lock_leave(); }
  log_lock_scope(const log_lock_scope&) = delete;
  log_lock_scope& operator=(const log_lock_scope&) = delete;
};

// The process logger: null after shutdown_logger, else the in-memory log (made on first use).
log_it* get_logger();
// Deletes the process logger; the next lookup answers null until restart_logger.
void shutdown_logger();
// Optionally shuts the logger down, then lets the next lookup create a new in-memory log.
void restart_logger(bool delete_first);
// keep_last of the in-memory log: 9 when there is none.
int keep_last(uint32_t n);
// Calls cb(user, buffer, used) under the log lock and returns its result; 2 for a null callback,
// 9 when there is no in-memory log.
using memory_log_reader = int (*)(void* user, const char* data, uint32_t used);
int read_memory_log(memory_log_reader cb, void* user);
// True when the in-memory log dropped a line (or has no buffer).
bool memory_log_overflowed();

// False from shutdown_logger until restart_logger: a statement then skips its formatting (and
// the evaluation of its insertions). A hint read without the lock; append_log_line decides.
bool log_lines_wanted();
// Appends one finished line to the process logger under the global log lock (held once, for the
// append alone); dropped when there is no process logger.
void append_log_line(int level, const char* line, uint32_t length);

// One log statement with a ready text (the stream macros below are the usual form).
void log_text(int level, const char* level_name, const char* text);

}  // namespace tqn

// The log statement. The arguments are a chain of stream insertions, evaluated outside the log
// lock.
#define TQN_LOG(level, level_name, ...)                                                   \
  do {                                                                                    \
    if (::tqn::log_lines_wanted()) {                                                      \
      char tqn_log_buf_[::tqn::kLogLineSize];                                             \
      ::tqn::log_stream_t tqn_log_stream_(tqn_log_buf_, ::tqn::kLogLineSize, level_name,  \
                                          "ORVA");                                        \
      tqn_log_stream_ << __VA_ARGS__;                                                     \
      ::tqn::append_log_line(level, tqn_log_buf_, tqn_log_stream_.length());              \
    }                                                                                     \
  } while (0)

#define TQN_LOG_INFO(...) TQN_LOG(::tqn::kLogInfo, "INFO", __VA_ARGS__)
#define TQN_LOG_WARNING(...) TQN_LOG(::tqn::kLogWarning, "WARNING", __VA_ARGS__)
#define TQN_LOG_ERROR(...) TQN_LOG(::tqn::kLogError, "ERROR", __VA_ARGS__)
