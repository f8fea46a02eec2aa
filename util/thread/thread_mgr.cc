/*
 * Keeps the process's thread registry and builds worker pools on top of it. The first instance()
 * call adopts the calling thread and starts the timer thread; create_thread then starts, links and
 * registers the others. Registry changes are made under one recursive process-wide lock, while
 * threads are stopped outside it, because an ending thread calls back into the manager. That call
 * is detach_thread, which hands the removal to the adopted thread when it can. A pool gets its
 * workers from create_thread and spreads weighted items over them; where both locks are held, the
 * pool's is taken before the manager's.
 */
#include "util/thread/thread_mgr.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "platform/clock/clock.h"
#include "platform/os/os.h"
#include "util/start.h"
#include "util/result.h"

namespace tqn {

namespace {

using guard = std::lock_guard<thread_mutex_recursive>;

// The one process-wide lock of the manager and its singleton; never destroyed, threads may
// still look themselves up while the process ends.
thread_mutex_recursive& process_lock() {
  static auto* lock = new thread_mutex_recursive;
  return *lock;
}

std::atomic<thread_mgr_t*> g_instance{nullptr};
std::atomic<bool> g_destroyed{false};
// Points at the calling OS thread's object without holding a reference; attach() sets it, and the
// cleanup at the thread's end clears it.
thread_local thread_wrapper_t* t_slot = nullptr;

struct detach_oper {
  void operator()(thread_wrapper_t* t) const {
    if (thread_mgr_t* m = thread_mgr_t::existing()) m->detach_now(t);
  }
};
using detach_msg_t = deferred_msg_op_t<thread_wrapper_t, ref_auto_ptr<thread_wrapper_t>, detach_oper>;

std::string gmt_now() {
  plat::clock::local_time_t t;
  if (!plat::clock::to_utc(plat::clock::real_time_us(), &t)) return {};
  static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char buf[128];
  // Months count from 1, so adding 11 modulo 12 gives the table index: 1 becomes 0 (Jan), 12
  // becomes 11 (Dec).
  std::snprintf(buf, sizeof(buf), "%s,%02d %s %04d %02d:%02d:%02d GMT", days[t.day_of_week % 7], t.day,
                months[(t.month + 11) % 12], t.year, t.hour, t.minute, t.second);
  return buf;
}

}  // namespace

thread_wrapper_t* thread_mgr_t::slot() { return t_slot; }
void thread_mgr_t::set_slot(thread_wrapper_t* t) { t_slot = t; }

thread_mutex_recursive& thread_mgr_t::lock() { return process_lock(); }

thread_mgr_t* thread_mgr_t::instance() {
  if (thread_mgr_t* m = g_instance.load(std::memory_order_acquire)) return m;
  guard g(process_lock());
  if (g_destroyed.load()) return nullptr;
  // Looked up again under the lock, since another thread may have built the manager after the
  // first look.
  if (thread_mgr_t* m = g_instance.load(std::memory_order_acquire)) return m;
  auto* m = new thread_mgr_t;
  // Published only once the constructor is done, so existing() stays null while the first two
  // threads are made. The constructor takes this same lock again through create_thread, so the
  // mutex has to be recursive.
  g_instance.store(m, std::memory_order_release);
  return m;
}

thread_mgr_t* thread_mgr_t::existing() { return g_instance.load(std::memory_order_acquire); }

void thread_mgr_t::destroy_instance() {
  thread_mgr_t* m = nullptr;
  {
    guard g(process_lock());
    m = g_instance.load();
    if (!m) return;
    g_destroyed.store(true);
  }
  // Stopping threads detach themselves through the manager, so it stays reachable (and its
  // lock free) until they are all gone.
  delete m;
  g_instance.store(nullptr, std::memory_order_release);
}

thread_mgr_t::thread_mgr_t() {
  TQN_LOG_INFO("thread_mgr_t ::thread_mgr_t() " << plat::os::description() << "," << gmt_now() << "\n");
  thread_wrapper_t* a = create_thread(thread_type::adopted, thread_flag::adopt, 8192, true, nullptr, -1);
  // A second reference beside the registry's: get_thread(0) and detach_thread still reach the
  // adopted thread after it has left the registry.
  adopted_ = a;
  create_thread(thread_type::timer, thread_flag::wake_only_when_empty | thread_flag::event, 64, false,
                "orva.timer.do", -1);
}

thread_mgr_t::~thread_mgr_t() {
  ref_auto_ptr<thread_wrapper_t> caller(thread_wrapper_t::current());
  std::vector<ref_auto_ptr<thread_wrapper_t>> copy;
  {
    guard g(lock());
    copy = registry_;
  }
  for (auto& t : copy) {
    if (t.get() != caller.get()) stop_one(t.get());
  }
  // Last, because the caller's own stop drops its channels and, for an adopted thread, empties its
  // slot, while the stops above still look the caller up through current().
  if (caller) caller->stop();
  {
    guard g(lock());
    copy.clear();
    copy.swap(registry_);
  }
  copy.clear();
  // Held until now because detach_thread reads it while the other threads end.
  adopted_.reset();
}

int thread_mgr_t::stop_one(thread_wrapper_t* t) {
  int r = t->stop();
  if (r == rc::timeout) r = t->timed_stop(1000);
  return r;
}

void thread_mgr_t::connect_all(thread_wrapper_t* t, const std::vector<ref_auto_ptr<thread_wrapper_t>>& peers,
                               thread_wrapper_t* caller, size_t channel_size) {
  for (auto& r : peers) {
    // The caller is skipped because create_thread has linked it already.
    if (r.get() == t || r.get() == caller) continue;
    const bool timer = r->type() == thread_type::timer;
    if (timer && !t->has_timers()) continue;
    size_t n = timer ? 32 : channel_size;
    t->create_channel(r.get(), n, n);
  }
}

thread_wrapper_t* thread_mgr_t::create_thread(uint32_t type, uint32_t flags, size_t channel_size, bool has_timers,
                                              const char* name, int connect) {
  if (type == thread_type::timer) {
    if (thread_wrapper_t* t = get_thread(thread_type::timer)) return t;
    flags = (flags & ~thread_flag::adopt) | thread_flag::event;
  }
  thread_wrapper_t* caller = thread_wrapper_t::current();
  ref_auto_ptr<thread_wrapper_t> t;
  if (flags & thread_flag::adopt) {
    // One object per OS thread: adopting again returns the existing object and ignores the new
    // arguments.
    if (thread_wrapper_t* self = find_thread(plat::thread::current_id())) return self;
    t = new thread_wrapper_t(flags, type, this, has_timers, name);
    t->create_notifier(false);
  } else {
    if (!(flags & (thread_flag::socket | thread_flag::event))) return nullptr;
    if (flags & thread_flag::event) {
      t = new thread_event_t(flags, type, this, has_timers, name);
    } else {
      t = new thread_io_t(flags, type, this, has_timers, name);
    }
    // Has to precede run_once, which passes the notifier to the reactor's handler.
    t->create_notifier((flags & thread_flag::event) != 0);
    if (t->run_once() != rc::ok) return nullptr;  // never started: nothing to stop
  }
  // Channels are made outside the manager's lock: each waits for the new thread to add its end,
  // and a message the new thread runs meanwhile may itself need the manager.
  if (channel_size == 0) {
    // Size 0 rules out ordinary channels whatever connect says; the thread only gets a link of
    // size 32 to the timer thread, if there is one.
    ref_auto_ptr<thread_wrapper_t> timer;
    {
      guard g(lock());
      registry_.push_back(t);
      if (type != thread_type::timer) timer = get_thread(thread_type::timer);
    }
    if (timer) t->create_channel(timer.get(), 32, 32);
  } else if (connect == -1) {
    if (caller && caller != t.get()) t->create_channel(caller, channel_size, channel_size);
    std::vector<ref_auto_ptr<thread_wrapper_t>> peers;
    {
      guard g(lock());
      bool known = false;
      for (auto& r : registry_) {
        if (r.get() == t.get() || r->os_thread_id() == t->os_thread_id()) known = true;
      }
      if (!known) {
        // Copying the peers and registering happen under one hold of the lock. Of two threads
        // created at the same time, the later one sees the earlier as a peer and not the reverse,
        // so the pair is linked from one side and neither misses the other.
        peers = registry_;
        registry_.push_back(t);
      }
    }
    connect_all(t.get(), peers, caller, channel_size);
  } else {
    {
      guard g(lock());
      registry_.push_back(t);
    }
    auto connect_type = [&](uint32_t peer_type) {
      if (ref_auto_ptr<thread_wrapper_t> p = get_thread(peer_type)) {
        if (p.get() != t.get()) t->create_channel(p.get(), channel_size, channel_size);
      }
    };
    // Bits combine: 3 links the caller and the network thread, 6 the network thread and type 5. A
    // type with no registered thread is skipped without an error. The value -1 has all bits set
    // but is handled by the branch above.
    if ((connect & 0x1) && caller && caller != t.get()) t->create_channel(caller, channel_size, channel_size);
    if (connect & 0x2) connect_type(thread_type::network);
    if (connect & 0x4) connect_type(5);
    if (connect & 0x8) connect_type(6);
  }
  t->set_wait_time(default_wait_ms_.load());
  return t.get();
}

thread_wrapper_t* thread_mgr_t::get_thread(uint32_t type) {
  if (type == thread_type::adopted) return adopted_.get();
  if (type == thread_type::calling) return thread_wrapper_t::current();
  guard g(lock());
  for (auto& r : registry_) {
    if (r->type() == type) return r.get();
  }
  return nullptr;
}

// Also the fallback of thread_wrapper_t::current() when the slot is empty, so current() may take
// the manager's lock.
thread_wrapper_t* thread_mgr_t::find_thread(plat::thread::thread_id os_id) {
  guard g(lock());
  for (auto& r : registry_) {
    if (r->os_thread_id() == os_id) return r.get();
  }
  return nullptr;
}

size_t thread_mgr_t::registered_count() {
  guard g(lock());
  return registry_.size();
}

int thread_mgr_t::detach_thread(thread_wrapper_t* thread) {
  if (!thread) return rc::invalid;
  thread_wrapper_t* a = adopted_.get();
  if (!a) a = thread_wrapper_t::current();
  // Handing the removal over lets the registry's reference go on the adopted thread instead of on
  // the thread that is ending. If the adopted thread no longer accepts messages, the removal is
  // done right here.
  if (a && a->os_thread_id() != plat::thread::current_id()) {
    auto* m = new detach_msg_t(thread);
    if (a->enqueue_msg(m) == rc::ok) return rc::ok;
    m->release();
  }
  return detach_now(thread);
}

int thread_mgr_t::detach_now(thread_wrapper_t* thread) {
  if (!thread) return rc::invalid;
  // Declared before the guard on purpose: locals are destroyed in reverse order, so the lock is
  // freed first and a last reference runs the thread's destructor without it.
  ref_auto_ptr<thread_wrapper_t> gone;  // released outside the lock
  guard g(lock());
  auto it = std::find_if(registry_.begin(), registry_.end(),
                         [thread](const ref_auto_ptr<thread_wrapper_t>& r) { return r.get() == thread; });
  if (it == registry_.end()) return rc::not_found;
  gone = std::move(*it);
  registry_.erase(it);
  return rc::ok;
}

int thread_mgr_t::stop_thread(uint32_t type) {
  thread_wrapper_t* caller = thread_wrapper_t::current();
  std::vector<ref_auto_ptr<thread_wrapper_t>> taken;
  {
    guard g(lock());
    for (auto it = registry_.begin(); it != registry_.end();) {
      if ((*it)->type() == type && it->get() != caller) {
        // The reference moves out of the registry and keeps the object alive through both stop
        // phases. The thread's own detach at its end then finds no entry and changes nothing.
        taken.push_back(std::move(*it));
        it = registry_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Side by side: every thread turns to stopping and gets its stop message first, then each is
  // waited for. A thread ending meanwhile finds its stopping peers no longer running, so it
  // sends them no channel releases, and the ends overlap instead of queueing one after another.
  std::vector<thread_wrapper_t::stop_ticket_t> tickets(taken.size());
  for (size_t i = 0; i < taken.size(); ++i) taken[i]->begin_stop(&tickets[i]);
  for (size_t i = 0; i < taken.size(); ++i) {
    if (taken[i]->finish_stop(&tickets[i]) == rc::timeout) taken[i]->timed_stop(1000);
  }
  return rc::ok;
}

int thread_mgr_t::remove_thread(plat::thread::thread_id os_id) {
  ref_auto_ptr<thread_wrapper_t> t;
  {
    guard g(lock());
    auto it = std::find_if(registry_.begin(), registry_.end(),
                           [os_id](const ref_auto_ptr<thread_wrapper_t>& r) { return r->os_thread_id() == os_id; });
    if (it == registry_.end()) return rc::not_found;
    t = std::move(*it);
    registry_.erase(it);
  }
  // Stopped outside the lock: the stopping thread detaches itself through the manager.
  int r = stop_one(t.get());
  // not_init counts as success: the thread was already stopping or stopped, or its reactor was
  // never made.
  return r == rc::ok || r == rc::not_init ? rc::ok : rc::timeout;
}

int thread_mgr_t::set_all_thread_timeouts() {
  // Stored before the loop: a thread registering after the loop reads the new default at the end
  // of create_thread. In the reverse order it could miss both.
  default_wait_ms_.store(kAllThreadsWaitMs);
  guard g(lock());
  for (auto& r : registry_) r->set_wait_time(kAllThreadsWaitMs);
  return rc::ok;
}

// ---- thread_pool_t ----

namespace {
std::atomic<uint32_t> g_pool_ids{0};
}

thread_pool_t* thread_pool_t::create(uint32_t minimum, uint32_t maximum, bool has_timers, int connect,
                                     unsigned processors) {
  if (maximum == 0) {
    if (processors == 0) processors = plat::thread::allowed_cpu_count();
    // Any minimum passed in is replaced too. With 4 processors the maximum is 7 and the minimum 3;
    // with 1 processor both are 1, although an explicit maximum of 1 is refused below.
    maximum = 2 * processors - 1;
    minimum = std::max<uint32_t>(maximum / 2, 1);
  } else if (maximum < minimum || maximum < 2 || maximum > 1024) {
    return nullptr;
  }
  uint32_t id = g_pool_ids.fetch_add(1) + 1;
  auto* p = new thread_pool_t(id, minimum, maximum, has_timers, connect);
  return p;
}

thread_pool_t::thread_pool_t(uint32_t id, uint32_t minimum, uint32_t maximum, bool has_timers, int connect)
    : id_(id), min_(minimum), max_(maximum), has_timers_(has_timers), connect_(connect) {
  // Failures are not reported, so a pool can start with fewer workers than its minimum; assign
  // tries again when there are none or all are loaded.
  for (uint32_t i = 0; i < min_; ++i) add_worker();
}

thread_pool_t::~thread_pool_t() { stop_all(); }

bool thread_pool_t::add_worker() {
  thread_mgr_t* m = thread_mgr_t::instance();
  if (!m || workers_.size() >= max_) return false;
  std::string name = "pool." + std::to_string(id_) + "." + std::to_string(workers_.size());
  thread_wrapper_t* t = m->create_thread(thread_type::pool, thread_flag::wake_only_when_empty | thread_flag::event,
                                         8192, has_timers_, name.c_str(), connect_);
  if (!t) return false;
  // Items remember their worker by its index here, so workers are appended and never reordered
  // while items refer to them.
  workers_.push_back({t, 0});
  return true;
}

size_t thread_pool_t::least_loaded() const {
  size_t best = 0;
  for (size_t i = 1; i < workers_.size(); ++i) {
    // Strictly less, so a tie goes to the lowest index: loads 3, 1, 1 give 1. An empty list gives
    // 0, which callers must rule out first.
    if (workers_[i].load < workers_[best].load) best = i;
  }
  return best;
}

uint32_t thread_pool_t::assign(msg_it* msg, uint32_t weight) {
  std::lock_guard<thread_mutex_recursive> g(lock_);
  uint32_t item;
  if (!free_ids_.empty()) {
    // The id released longest ago is reused first.
    item = free_ids_.front();
    free_ids_.erase(free_ids_.begin());
  } else {
    item = next_item_++;
  }
  // Grows only when even the least-loaded worker has load. With minimum 4, maximum 5 and four
  // loaded workers, add is 2 but the second add_worker fails at the maximum. An item of weight 0
  // leaves its worker looking idle.
  if (workers_.empty() || (workers_.size() < max_ && workers_[least_loaded()].load > 0)) {
    uint32_t add = std::max<uint32_t>(min_ / 2, 1);
    for (uint32_t i = 0; i < add && add_worker(); ++i) {
    }
  }
  if (workers_.empty()) {
    if (msg) msg->release();
    return 0;
  }
  size_t w = least_loaded();
  workers_[w].load += weight;
  total_load_ += weight;
  // The pool owns msg from the call on, so a refused post releases it. A tqn thread other than the
  // worker needs a channel to it, or the post is refused; the item is recorded either way.
  if (msg && workers_[w].thread->post_msg(msg) != rc::ok) msg->release();
  items_[item] = {w, weight};
  return item;
}

int thread_pool_t::release(uint32_t item, msg_it* msg) {
  std::lock_guard<thread_mutex_recursive> g(lock_);
  auto it = items_.find(item);
  // For an unknown item msg is left untouched and stays with the caller.
  if (it == items_.end()) return rc::not_found;
  worker_t& w = workers_[it->second.worker];
  // Clamped because the loads are unsigned: a load of 3 less a weight of 5 becomes 0 instead of
  // wrapping.
  w.load -= std::min(w.load, it->second.weight);
  total_load_ -= std::min<uint64_t>(total_load_, it->second.weight);
  if (msg && w.thread->post_msg(msg) != rc::ok) msg->release();
  items_.erase(it);
  free_ids_.push_back(item);
  return rc::ok;
}

int thread_pool_t::create_channels(thread_wrapper_t* with) {
  std::vector<ref_auto_ptr<thread_wrapper_t>> workers;
  {
    std::lock_guard<thread_mutex_recursive> g(lock_);
    for (auto& w : workers_) workers.push_back(w.thread);
  }
  // Outside the pool's lock: each creation waits for its worker, which may be in the pool.
  for (auto& w : workers) w->create_channel(with, 8192, 8192);
  return rc::ok;
}

void thread_pool_t::detach_all() {
  std::lock_guard<thread_mutex_recursive> g(lock_);
  if (thread_mgr_t* m = thread_mgr_t::existing()) {
    // The workers keep running on the pool's references, but the manager no longer finds or stops
    // them; that is left to stop_all.
    for (auto& w : workers_) m->detach_now(w.thread.get());
  }
}

void thread_pool_t::stop_all() {
  std::vector<worker_t> workers;
  {
    std::lock_guard<thread_mutex_recursive> g(lock_);
    // Emptying the list under the lock makes a second call, such as the destructor's, find
    // nothing. The stops run without the lock, since a worker may itself be waiting for it in
    // assign or release.
    workers.swap(workers_);
  }
  for (auto& w : workers) {
    if (w.thread->stop() == rc::timeout) w.thread->timed_stop(1000);
  }
}

// The hooks through which library start and stop create and destroy the manager.
int util_thread_mgr_create() { return thread_mgr_t::instance() ? 0 : 999; }
void util_thread_mgr_destroy() { thread_mgr_t::destroy_instance(); }
// Runs one pass of the adopted thread, which has no loop of its own; removals queued by
// detach_thread are carried out here. It answers 9 without a manager or adopted thread and 12 when
// called on another thread.
int util_thread_run_once() {
  thread_mgr_t* m = thread_mgr_t::existing();
  if (!m) return 9;
  thread_wrapper_t* main = m->get_thread(thread_type::adopted);
  if (!main) return 9;
  if (main != thread_wrapper_t::current() || main->os_thread_id() != plat::thread::current_id()) return 12;
  main->run_once();
  return 0;
}

}  // namespace tqn
