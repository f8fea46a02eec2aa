// The process-wide resolver of host names in address contexts. A lookup runs the blocking
// system resolver (plat::net::resolve) on a tqn thread "orva.dns" of its own and tells the
// caller's observer on the caller's thread. Results are cached for 30 s: a context whose host is
// cached is filled at once (0, no thread switch). At most eight idle lookup threads are kept;
// a new one is started whenever none is ready, so every lookup in flight has its own thread.
#pragma once

#include <cstdint>
#include <list>
#include <vector>

#include "platform/thread/thread.h"
#include "tp/socket_ctx.h"
#include "util/lock.h"
#include "util/thread/observer.h"
#include "util/thread/tick.h"
#include "util/thread/timer.h"

namespace tqn {

class thread_wrapper_t;

class dns_provider_t : public timer_sink_it, public safe_obj<dns_provider_t, thread_mutex_recursive> {
 public:
  static constexpr size_t kMaxIdle = 8;
  static constexpr uint32_t kCacheLifetimeMs = 30000;

  // Created on first call; null once destroyed by the clean-up list (until reset_destroyed).
  static dns_provider_t* instance();
  static dns_provider_t* existing();
  // Stops and deletes the instance, and lets a later instance() create a new one.
  static void destroy_instance();

  // 0 filled from the cache; 17 started (the observer will be told); 2 null context; 9 the
  // calling thread is no tqn thread.
  int async_resolve(socket_ctx_t* ctx, observer_it* observer);
  // Blocking: 0, 2, or 504.
  int sync_resolve(socket_ctx_t* ctx);
  // 0 found (the context filled), 5 not found, 2 null.
  int lookup(socket_ctx_t* ctx);
  void timer_work();
  void on_timer(timer_it*) override { timer_work(); }
  void stop();
  void set_lifetime(uint32_t ms) { m_lifetime = ms; }

  // Steps run by the messages.
  int async_resolve_i(socket_ctx_t* ctx, thread_wrapper_t* caller, observer_it* observer);
  void recycle(plat::thread::thread_id lookup_thread);

  // For tests.
  size_t idle_count();
  size_t cache_size();
  bool has_current();

 private:
  dns_provider_t();
  ~dns_provider_t() override;
  thread_wrapper_t* new_lookup_thread(size_t channel_size);
  static void cleanup();

  struct cache_entry {
    tick_stamp_t created;
    socket_ctx_ptr ctx;
  };
  std::vector<ref_auto_ptr<thread_wrapper_t>> m_idle;
  ref_auto_ptr<thread_wrapper_t> m_current;
  std::list<cache_entry> m_cache;
  uint32_t m_lifetime = kCacheLifetimeMs;
};

}  // namespace tqn
