// Locks and wait objects of the tqn library, over plat::sync.
//
// Almost every shared object derives from safe_obj<T, thread_mutex_recursive> (which holds the
// lock) and names its lock type through the empty marker safe_class<T, L>. Results use the
// library's codes: 0 success, 16 busy or timed out, 26 abandoned, 999 failure.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/sync/sync.h"
#include "util/export.h"
#include "util/no_copy.h"

namespace tqn {

// Recursive critical section. Its constructor and destructor are exported by the shared form
// of the library; the operations are inline so callers bind only those two.
class thread_mutex_recursive {
 public:
  TQN_UTIL_API thread_mutex_recursive();
  TQN_UTIL_API ~thread_mutex_recursive();
  thread_mutex_recursive(const thread_mutex_recursive&) = delete;
  thread_mutex_recursive& operator=(const thread_mutex_recursive&) = delete;

  void lock() { cs_.enter(); }
  void unlock() { cs_.leave(); }
  // 16 when another thread holds it, else 0 (the owner re-enters).
  int try_lock() { return cs_.try_enter() ? 0 : 16; }

 private:
  plat::sync::critical_section cs_;
};

// Scoped hold of any lock with lock()/unlock().
template <typename L>
class auto_lock {
 public:
  explicit auto_lock(L& l) : l_(l) { l_.lock(); }
  ~auto_lock() { l_.unlock(); }
  auto_lock(const auto_lock&) = delete;
  auto_lock& operator=(const auto_lock&) = delete;

 private:
  L& l_;
};

// Marker base: names the lock type a class uses; holds nothing.
template <typename T, typename L>
class safe_class {
 public:
  using lock_type = L;
};

// The base through which a class locks itself.
template <typename T, typename L>
class safe_obj {
 public:
  using lock_type = L;
  safe_obj() = default;
  virtual ~safe_obj() = default;
  safe_obj(const safe_obj&) = delete;
  safe_obj& operator=(const safe_obj&) = delete;

  void lock() const { lock_.lock(); }
  void unlock() const { lock_.unlock(); }
  int try_lock() const { return lock_.try_lock(); }
  L& get_lock() const { return lock_; }

 private:
  mutable L lock_;
};

// Mutex owned per thread (re-entered by its owner, as a kernel mutex is).
class thread_mutex : public no_copy {
 public:
  thread_mutex();
  virtual ~thread_mutex();

  void lock() { cs_.enter(); }
  void unlock() { cs_.leave(); }
  // 16 when not acquired at once, else 0.
  int try_lock() { return cs_.try_enter() ? 0 : 16; }

 private:
  plat::sync::critical_section cs_;
};

// Holder of one auto-reset event.
class event_holder : public no_copy {
 public:
  event_holder() = default;
  ~event_holder();

  // Makes an auto-reset event (closing any held one); 0, or 999 when it cannot be made.
  int create(bool initially_set);
  void close();
  bool valid() const { return ev_ != nullptr; }
  // 0 signalled, 16 time-out, 999 failure or no event.
  int wait(uint32_t timeout_ms);
  int set();
  int pulse();
  int reset();
  // The event for plat::sync::wait_any; null when none is held.
  plat::sync::event* get() const { return ev_.get(); }

 private:
  std::unique_ptr<plat::sync::event> ev_;
};

// Event helpers over plat::sync::event, for code that keeps a bare event handle. The handle is
// owned by its creator and released with event_close.
// A new unsignalled event, auto-reset when asked (else manual reset); null when none can be made.
plat::sync::event* event_create(bool auto_reset);
void event_close(plat::sync::event* ev);
// 0, or 999 without an event.
int event_set(plat::sync::event* ev);
int event_reset(plat::sync::event* ev);
// 0 signalled, 16 time-out, 26 abandoned, 999 failure or no event.
int event_wait(plat::sync::event* ev, uint32_t timeout_ms);

// Non-recursive spin lock: its owner must not take it twice.
class spin_lock : public no_copy {
 public:
  spin_lock() = default;
  virtual ~spin_lock() = default;

  void lock();
  void unlock() { count_.fetch_sub(1, std::memory_order_release); }
  // 16 at once when taken, else takes it and returns 0.
  int try_lock();

 private:
  std::atomic<int32_t> count_{0};
};

// Counting semaphore shared between processes by name.
class named_semaphore_t : public no_copy {
 public:
  named_semaphore_t() = default;
  ~named_semaphore_t();

  // Creates it (or opens an existing one of that name) with the maximum count 0x7FFFFFFF;
  // 0, or 999 when it cannot be made.
  int create(long initial, const std::string& name);
  // Closes any held semaphore and opens the name; 0, or 5 when there is none.
  int open(const std::string& name);
  // Closes, then creates with the held name, opening it when it exists already.
  int create_or_open(long initial);
  void close();
  // 6 without a semaphore, else the wait result (0 signalled, 0x102 time-out, 0xFFFFFFFF failure).
  int wait(uint32_t timeout_ms);
  // 0; 34 when the count would pass the maximum; 6 without a semaphore.
  int release(long n);
  // The current count, or -1 when there is no semaphore.
  long count();
  const std::string& name() const { return name_; }

 private:
  std::unique_ptr<plat::sync::named_semaphore> sem_;
  std::string name_;
};

}  // namespace tqn
