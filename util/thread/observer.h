// Observers: reference-counted objects told, on a chosen tqn thread, that something happened.
// A notification source (observer_holder_t) keeps one-shot registrations; notify delivers each
// registration once, as a message to its delivery thread, and removes it.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "util/lock.h"
#include "util/log.h"
#include "util/thread/msg.h"
#include "util/thread/ref_count.h"

namespace tqn {

class thread_wrapper_t;

class observer_it : public ref_count_it {
 public:
  // which for set_thread / get_thread.
  static constexpr int kSetSubscriber = 0;
  static constexpr int kGetSubscriber = 1;
  static constexpr int kGetCreator = 2;
  static constexpr int kSetCreator = 3;

  explicit observer_it(uint32_t type);
  ~observer_it() override;

  virtual void on_notify(const char* name, uintptr_t value) = 0;
  // 2 null thread or unknown which; 0.
  virtual int set_thread(int which, thread_wrapper_t* thread);
  // 2 null out or unknown which; 5 not set; 0 (no reference is added).
  virtual int get_thread(int which, thread_wrapper_t** out);
  // Suppresses deliveries already queued.
  virtual void cancel() { cancelled_.store(true, std::memory_order_release); }

  uint32_t type() const { return type_; }
  bool cancelled() const { return cancelled_.load(std::memory_order_acquire); }

 private:
  uint32_t type_;
  std::atomic<bool> cancelled_{false};
  thread_mutex_recursive lock_;
  thread_wrapper_t* creator_ = nullptr;     // counted
  thread_wrapper_t* subscriber_ = nullptr;  // counted
};

// An observer_it with the atomic counter, for concrete observers to derive from.
class observer_t : public observer_it {
 public:
  explicit observer_t(uint32_t type) : observer_it(type) {}
  void* query_it(uint32_t iid, int version) override;
  int add_ref() override;
  int release() override;
  int count() override { return refs_.load(std::memory_order_relaxed); }
  void delete_this() override { delete this; }

 private:
  std::atomic<int32_t> refs_{0};
};

class observer_holder_t {
 public:
  observer_holder_t() = default;
  observer_holder_t(const observer_holder_t&) = delete;
  observer_holder_t& operator=(const observer_holder_t&) = delete;
  virtual ~observer_holder_t();

  // 2 null observer; 10 already registered; 12 null delivery thread; 0. The observer's
  // subscribing thread becomes the calling thread.
  int register_observer(observer_it* observer, const char* event_name, thread_wrapper_t* delivery);
  // 5 not registered; otherwise cancels the observer and removes it: 0.
  int unregister_observer(observer_it* observer);
  // Delivers every registration: through the delivery thread's own queue (own_queue) or its
  // channels, waiting for each to run (wait). 0 when all were delivered, else the first
  // failure: a full queue or a missing channel stops there (that registration stays); a
  // delivery thread that no longer runs (2, 13) drops its registration undelivered and the
  // others still go. A waiting notify on the delivery thread itself drops the registration
  // without calling it.
  virtual int notify(bool own_queue, bool wait);
  size_t size();

  class observer_msg_t;

 private:
  struct registration {
    ref_auto_ptr<observer_it> observer;
    uintptr_t value = 0;
    const char* name = nullptr;
    thread_wrapper_t* delivery = nullptr;  // counted
  };
  thread_mutex_recursive lock_;
  std::vector<registration> list_;
};

}  // namespace tqn
