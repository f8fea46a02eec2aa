#include "util/log.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>

#include "util/lock.h"

namespace tqn {
namespace {

// Never destroyed (see log.h).
thread_mutex_recursive& log_lock() {
  static thread_mutex_recursive* const lock = new thread_mutex_recursive();
  return *lock;
}

std::atomic<bool> g_log_lock_on{true};
std::atomic<log_lock_wait_hook> g_wait_hook{nullptr};
mem_log_file* g_logger = nullptr;   // guarded by the log lock
bool g_logger_shut_down = false;    // guarded by the log lock
// Mirrors !g_logger_shut_down for the lock-free check before a statement formats.
std::atomic<bool> g_lines_wanted{true};

// The in-memory log's buffer. Its pages are first touched while lines are appended, and a
// thread that logs much (the TLS trace writes a line per record) would otherwise take a page
// fault every few dozen lines until the buffer is full, 2048 of them; in 2 MiB pages, where the
// system gives them, that is four. The mapping is aligned so that every 2 MiB of it can be one
// page, and trimmed to the buffer, so that a write past its end faults as it would past an
// allocation; a system without them (or a failed mapping) falls back to the plain allocation.
constexpr size_t kHugePage = size_t{2} << 20;
static_assert(kMemLogCapacity % kHugePage == 0, "the log's mapping is trimmed in whole pages");

struct log_block {
  char* data = nullptr;
  void* mapping = nullptr;  // null: data came from new[]
  size_t mapped = 0;
};

log_block alloc_log_block(size_t size) {
  log_block b;
  const size_t mapped = size + kHugePage;
  void* m = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m != MAP_FAILED) {
    const uintptr_t base = reinterpret_cast<uintptr_t>(m);
    const uintptr_t start = (base + kHugePage - 1) & ~(uintptr_t{kHugePage} - 1);
    char* const data = reinterpret_cast<char*>(start);
    if (start > base) munmap(m, start - base);
    if (start + size < base + mapped) munmap(data + size, base + mapped - (start + size));
    // Only a hint: without it the block is still ordinary zeroed memory.
    (void)madvise(data, size, MADV_HUGEPAGE);
    b.data = data;
    b.mapping = data;
    b.mapped = size;
    return b;
  }
  b.data = new (std::nothrow) char[size];
  return b;
}

void free_log_block(const log_block& b) {
  if (b.mapping) munmap(b.mapping, b.mapped);
  else delete[] b.data;
}

// The process logger, made on first use; the log lock is held.
mem_log_file* logger_locked() {
  if (g_logger_shut_down) return nullptr;
  if (!g_logger) g_logger = new (std::nothrow) mem_log_file();
  return g_logger;
}

}  // namespace

void log_lock_enter() {
  if (!g_log_lock_on.load(std::memory_order_acquire)) return;
  thread_mutex_recursive& lock = log_lock();
  if (lock.try_lock() == 0) return;
  if (log_lock_wait_hook hook = g_wait_hook.load(std::memory_order_acquire)) hook();
  lock.lock();
}

void log_lock_leave() {
  if (g_log_lock_on.load(std::memory_order_acquire)) log_lock().unlock();
}

void set_log_lock_enabled(bool on) { g_log_lock_on.store(on, std::memory_order_release); }

void set_log_lock_wait_hook(log_lock_wait_hook hook) {
  g_wait_hook.store(hook, std::memory_order_release);
}

mem_log_file::mem_log_file() : buffer_(nullptr), capacity_(kMemLogCapacity) {
  const log_block b = alloc_log_block(kMemLogCapacity);
  buffer_ = b.data;
  mapping_ = b.mapping;
  mapped_ = b.mapped;
}

mem_log_file::~mem_log_file() { free_log_block({buffer_, mapping_, mapped_}); }

int mem_log_file::write(int, int, const char* data, uint32_t length) {
  log_lock_scope hold;
  const uint32_t room = buffer_ ? capacity_ - used_ : 0;
  if (length < room) {
    if (length > 0) std::memcpy(buffer_ + used_, data, length);
    used_ += length;
    return 0;
  }
  overflow_ = 1;
  return 1;
}

int mem_log_file::keep_last(uint32_t n) {
  log_lock_scope hold;
  if (n >= capacity_) return 2;
  if (buffer_ && n < used_) {
    std::memmove(buffer_, buffer_ + (used_ - n), n);
    std::memset(buffer_ + n, 0, used_ - n);
    used_ = n;
  }
  return 0;
}

log_it* get_logger() {
  log_lock_scope hold;
  return logger_locked();
}

void shutdown_logger() {
  log_lock_scope hold;
  if (g_logger) {
    g_logger_shut_down = true;
    g_lines_wanted.store(false, std::memory_order_relaxed);
    delete g_logger;
    g_logger = nullptr;
  }
}

void restart_logger(bool delete_first) {
  log_lock_scope hold;
  if (delete_first) shutdown_logger();
  g_logger_shut_down = false;
  g_lines_wanted.store(true, std::memory_order_relaxed);
}

int keep_last(uint32_t n) {
  log_lock_scope hold;
  if (!g_logger) return 9;
  return g_logger->keep_last(n);
}

int read_memory_log(memory_log_reader cb, void* user) {
  if (!cb) return 2;
  log_lock_scope hold;
  if (!g_logger) return 9;
  return cb(user, g_logger->data(), g_logger->used());
}

bool memory_log_overflowed() {
  log_lock_scope hold;
  return g_logger && g_logger->overflowed();
}

bool log_lines_wanted() { return g_lines_wanted.load(std::memory_order_relaxed); }

void append_log_line(int level, const char* line, uint32_t length) {
  log_lock_scope hold;
  if (mem_log_file* logger = logger_locked()) logger->write(0, level, line, length);
}

void log_text(int level, const char* level_name, const char* text) {
  TQN_LOG(level, level_name, text);
}

}  // namespace tqn
