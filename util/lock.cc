/*
 * Turns platform events and semaphores into integer results, and builds a spin lock on one atomic
 * counter. The event holder's wait, set and reset go through the free event functions, so a
 * missing event gives 999 there too. A semaphore's name is stored apart from its handle and
 * outlives close().
 */
#include "util/lock.h"

#include <new>

#include "platform/thread/thread.h"

namespace tqn {

thread_mutex_recursive::thread_mutex_recursive() = default;
thread_mutex_recursive::~thread_mutex_recursive() = default;

thread_mutex::thread_mutex() = default;
thread_mutex::~thread_mutex() = default;

event_holder::~event_holder() { close(); }

int event_holder::create(bool initially_set) {
  // The first argument selects manual reset, so false means auto-reset. An event held before is
  // destroyed here, so no thread may still be waiting on it.
  ev_ = std::make_unique<plat::sync::event>(false, initially_set);
  return 0;
}

void event_holder::close() { ev_.reset(); }

int event_holder::wait(uint32_t timeout_ms) { return event_wait(ev_.get(), timeout_ms); }

int event_holder::set() { return event_set(ev_.get()); }

int event_holder::pulse() {
  if (!ev_) return 999;
  ev_->pulse();
  return 0;
}

int event_holder::reset() { return event_reset(ev_.get()); }

plat::sync::event* event_create(bool auto_reset) {
  return new (std::nothrow) plat::sync::event(!auto_reset, false);
}

void event_close(plat::sync::event* ev) { delete ev; }

int event_set(plat::sync::event* ev) {
  if (!ev) return 999;
  ev->set();
  return 0;
}

int event_reset(plat::sync::event* ev) {
  if (!ev) return 999;
  ev->reset();
  return 0;
}

int event_wait(plat::sync::event* ev, uint32_t timeout_ms) {
  if (!ev) return 999;
  const uint32_t r = ev->wait(timeout_ms);
  if (r == plat::sync::wait_object_0) return 0;
  if (r == plat::sync::wait_abandoned_0) return 26;
  if (r == plat::sync::wait_timeout) return 16;
  return 999;
}

void spin_lock::lock() {
  for (;;) {
    while (count_.load(std::memory_order_relaxed) != 0) plat::thread::yield();
    // The thread that moves the count from 0 to 1 owns the lock. If two threads both saw 0, one
    // gets 1 and returns; the other gets 2 and must take its increment back, or the count would
    // not return to 0 after unlock.
    if (count_.fetch_add(1, std::memory_order_acquire) + 1 == 1) return;
    count_.fetch_sub(1, std::memory_order_relaxed);
    plat::thread::yield();
  }
}

int spin_lock::try_lock() {
  if (count_.load(std::memory_order_relaxed) != 0) return 16;
  lock();
  return 0;
}

named_semaphore_t::~named_semaphore_t() { close(); }

int named_semaphore_t::create(long initial, const std::string& name) {
  close();
  name_ = name;
  sem_ = plat::sync::named_semaphore::create(name, initial, 0x7FFFFFFF);
  return sem_ ? 0 : 999;
}

int named_semaphore_t::open(const std::string& name) {
  close();
  // Stored before the attempt, so after a failed open create_or_open can create under this name.
  name_ = name;
  sem_ = plat::sync::named_semaphore::open(name);
  return sem_ ? 0 : 5;
}

// Hands create a reference to name_ itself, which works because close() leaves the name alone.
int named_semaphore_t::create_or_open(long initial) {
  // Creation of an existing name opens it at the seam, so no second attempt is needed.
  return create(initial, name_);
}

void named_semaphore_t::close() { sem_.reset(); }

int named_semaphore_t::wait(uint32_t timeout_ms) {
  if (!sem_) return 6;
  return static_cast<int>(sem_->wait(timeout_ms));
}

int named_semaphore_t::release(long n) {
  if (!sem_) return 6;
  return sem_->release(n) ? 0 : 34;
}

long named_semaphore_t::count() {
  if (!sem_) return -1;
  long previous = -1;
  if (!sem_->release(0, &previous)) return -1;
  return previous;
}

}  // namespace tqn
