// The thread manager: the process-wide registry of tqn threads. It adopts the first thread that
// uses it (type 0), starts the timer thread "orva.timer.do" (type 2), creates every other tqn
// thread by a numeric type, connects new threads to the existing ones with channels, finds
// threads by type or OS id, and stops them at shutdown.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "util/lock.h"
#include "util/log.h"
#include "util/thread/msg.h"
#include "util/thread/ref_count.h"
#include "util/thread/thread_wrapper.h"

namespace tqn {

namespace thread_type {
constexpr uint32_t adopted = 0;
constexpr uint32_t calling = 1;  // get_thread only: the calling thread
constexpr uint32_t timer = 2;
constexpr uint32_t dns = 3;
constexpr uint32_t network = 4;
constexpr uint32_t pool = 9;
constexpr uint32_t message = 1024;
}  // namespace thread_type

class thread_mgr_t {
 public:
  static constexpr uint32_t kDefaultWaitMs = 10;
  static constexpr uint32_t kAllThreadsWaitMs = 500;

  // Created on first call on the calling thread, which it adopts; null once destroyed (it is
  // never created again in the process).
  static thread_mgr_t* instance();
  // The manager when it exists, without creating it.
  static thread_mgr_t* existing();
  // Library stop: stops every thread and deletes the manager.
  static void destroy_instance();

  // The thread, or null. connect: -1 with every registered thread; otherwise bits 0x1 the
  // calling thread, 0x2 the network thread, 0x4 type 5, 0x8 type 6.
  thread_wrapper_t* create_thread(uint32_t type, uint32_t flags, size_t channel_size, bool has_timers,
                                  const char* name, int connect);
  // 0 the adopted thread, 1 the calling thread, else the first registered thread of the type.
  thread_wrapper_t* get_thread(uint32_t type);
  thread_wrapper_t* find_thread(plat::thread::thread_id os_id);
  // 0, 2 null thread, 5 not registered. Called by every thread at its end; from a thread other
  // than the adopted one the removal is handed to the adopted thread's loop.
  int detach_thread(thread_wrapper_t* thread);
  // Removes the thread from the registry at once: 0, 2, 5.
  int detach_now(thread_wrapper_t* thread);
  // Stops every registered thread of the type but the calling one: 0.
  int stop_thread(uint32_t type);
  // 0 removed, 5 not found, 16 did not stop (given up, no longer registered).
  int remove_thread(plat::thread::thread_id os_id);
  // Wait time 500 ms for every registered thread and for later ones: 0.
  int set_all_thread_timeouts();

  thread_wrapper_t* adopted() const { return adopted_.get(); }
  size_t registered_count();
  uint32_t default_wait_time() const { return default_wait_ms_.load(); }

  // The thread-local slot that points at the calling thread's object.
  static thread_wrapper_t* slot();
  static void set_slot(thread_wrapper_t* t);

 private:
  thread_mgr_t();
  ~thread_mgr_t();
  thread_mgr_t(const thread_mgr_t&) = delete;
  thread_mgr_t& operator=(const thread_mgr_t&) = delete;

  // Stops a thread taken out of the registry: stop, then a bounded stop when that answered 16.
  static int stop_one(thread_wrapper_t* t);
  // Channels between t and each of peers but t and the caller (the timer thread only when t has
  // timers).
  void connect_all(thread_wrapper_t* t, const std::vector<ref_auto_ptr<thread_wrapper_t>>& peers,
                   thread_wrapper_t* caller, size_t channel_size);

  thread_mutex_recursive& lock();
  ref_auto_ptr<thread_wrapper_t> adopted_;
  std::vector<ref_auto_ptr<thread_wrapper_t>> registry_;
  std::atomic<uint32_t> default_wait_ms_{kDefaultWaitMs};
};

// A worker pool: work items are assigned to the least-loaded worker (type 9 threads).
class thread_pool_t {
 public:
  // maximum 0: 2 x processors - 1 workers at most and half of them at least. Null when
  // maximum < minimum, < 2 or > 1024.
  static thread_pool_t* create(uint32_t minimum, uint32_t maximum, bool has_timers, int connect,
                               unsigned processors = 0);
  ~thread_pool_t();
  // Assigns a work item of the given weight; posts msg (may be null) to its worker. The item id.
  uint32_t assign(msg_it* msg, uint32_t weight);
  // 5 unknown item, else 0 (posts msg to the item's worker when given).
  int release(uint32_t item, msg_it* msg);
  int create_channels(thread_wrapper_t* with);
  void detach_all();
  void stop_all();

  uint32_t id() const { return id_; }
  uint32_t minimum() const { return min_; }
  uint32_t maximum() const { return max_; }
  size_t worker_count() const { return workers_.size(); }
  thread_wrapper_t* worker(size_t i) const { return workers_[i].thread.get(); }
  uint32_t load_of(size_t i) const { return workers_[i].load; }

 private:
  thread_pool_t(uint32_t id, uint32_t minimum, uint32_t maximum, bool has_timers, int connect);
  bool add_worker();
  size_t least_loaded() const;

  struct worker_t {
    ref_auto_ptr<thread_wrapper_t> thread;
    uint32_t load = 0;
  };
  struct item_t {
    size_t worker;
    uint32_t weight;
  };
  thread_mutex_recursive lock_;
  uint32_t id_;
  uint32_t min_;
  uint32_t max_;
  bool has_timers_;
  int connect_;
  uint64_t total_load_ = 0;
  uint32_t next_item_ = 1;
  std::vector<worker_t> workers_;
  std::map<uint32_t, item_t> items_;
  std::vector<uint32_t> free_ids_;
};

}  // namespace tqn
