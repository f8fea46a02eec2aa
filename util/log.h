// The log statement of the tqn libraries and the process logger.
//
// Every statement formats one line into a 2049-byte stack buffer, under the global recursive
// log lock, with a log_stream_t (time TAB "ORVA" TAB [pid:tid] TAB level TAB text) and hands it
// to the process logger, an in-memory log of 0x800000 bytes that drops lines once full.
// Statements are not filtered by level and never consult the log control.
//
//   TQN_LOG_INFO("thread_mgr_t::thread_mgr_t() " << text << ", this = " << this << "\n");
//
// The global log lock and the process logger are never destroyed: clean-up functions, detached
// threads and static destructors may log at any time.
#pragma once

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
  uint32_t capacity_;
  uint32_t used_ = 0;
  uint8_t overflow_ = 0;
};

// The global log lock (recursive). While its switch is off the lock is not taken.
void log_lock_enter();
void log_lock_leave();
void set_log_lock_enabled(bool on);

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

// One log statement with a ready text (the stream macros below are the usual form).
void log_text(int level, const char* level_name, const char* text);

}  // namespace tqn

// The log statement. The arguments are a chain of stream insertions.
#define TQN_LOG(level, level_name, ...)                                                   \
  do {                                                                                    \
    ::tqn::log_lock_scope tqn_log_scope_;                                                 \
    if (::tqn::log_it* tqn_logger_ = ::tqn::get_logger()) {                               \
      char tqn_log_buf_[::tqn::kLogLineSize];                                             \
      tqn_log_buf_[::tqn::kLogLineSize - 1] = 0;                                          \
      ::tqn::log_stream_t tqn_log_stream_(tqn_log_buf_, ::tqn::kLogLineSize, level_name,  \
                                          "ORVA");                                        \
      tqn_log_stream_ << __VA_ARGS__;                                                     \
      tqn_logger_->write(0, level, tqn_log_buf_, tqn_log_stream_.length());              \
    }                                                                                     \
  } while (0)

#define TQN_LOG_INFO(...) TQN_LOG(::tqn::kLogInfo, "INFO", __VA_ARGS__)
#define TQN_LOG_WARNING(...) TQN_LOG(::tqn::kLogWarning, "WARNING", __VA_ARGS__)
#define TQN_LOG_ERROR(...) TQN_LOG(::tqn::kLogError, "ERROR", __VA_ARGS__)
