/*
 * Keeps counted socket references under 32-bit keys, spread over 256 hash maps, behind an unlocked
 * per-thread container and a mutex-guarded process-wide one. The per-thread one counts holders: a
 * successful insert adds one and a successful erase takes one away, as do hold_thread_container
 * and leave_thread_container, and the last leave deletes it. The process-wide one is built on
 * demand and deleted by a registered clean-up, after which it is not built again. find_link
 * chooses between the two.
 */
#include "tp/svr_socket_container.h"

#include "tp/async_socket.h"
#include "util/result.h"
#include "util/singleton.h"

namespace tqn {

// ---- buckets ------------------------------------------------------------------------------------

int svr_socket_buckets_t::insert(uint32_t key, async_socket_it* socket) {
  if (!socket) return rc::invalid;
  // For key 0x01020408 the bucket is 0x08 | (0x04 ^ 0x02 ^ 0x01) = 0x0F, so 15.
  auto& b = buckets_[svr_socket_container_t::bucket_of(key)];
  if (b.count(key)) return rc::present;
  // The reference is added only after both refusals, so a failed insert leaves the socket's count
  // as it was.
  socket->add_ref();
  b.emplace(key, socket);
  return 0;
}

int svr_socket_buckets_t::erase(uint32_t key) {
  auto& b = buckets_[svr_socket_container_t::bucket_of(key)];
  auto it = b.find(key);
  if (it == b.end()) return rc::not_found;
  async_socket_it* s = it->second;
  // The entry goes before the release, so code reached from the release no longer finds the key.
  b.erase(it);
  s->release();
  return 0;
}

bool svr_socket_buckets_t::find(uint32_t key, async_socket_it** socket) {
  auto& b = buckets_[svr_socket_container_t::bucket_of(key)];
  auto it = b.find(key);
  if (it == b.end()) return false;
  // With a null socket this is a plain presence test and adds no reference. Otherwise the caller
  // owns the added reference and must release it.
  if (socket) {
    it->second->add_ref();
    *socket = it->second;
  }
  return true;
}

void svr_socket_buckets_t::clear() {
  for (auto& b : buckets_) {
    // Released outside the map: a link's release may come back here.
    std::unordered_map<uint32_t, async_socket_it*> taken;
    taken.swap(b);
    for (auto& e : taken) e.second->release();
  }
}

size_t svr_socket_buckets_t::size() const {
  size_t n = 0;
  for (const auto& b : buckets_) n += b.size();
  return n;
}

// ---- single-thread form ----------------------------------------------------------------------

int svr_socket_container_st::insert(uint32_t key, async_socket_it* socket) {
  const int r = buckets_.insert(key, socket);
  if (r == 0) add_holder();
  return r;
}

int svr_socket_container_st::erase(uint32_t key) {
  const int r = buckets_.erase(key);
  // Reaching zero holders here does not delete the container; only drop_thread_container does
  // that.
  if (r == 0) remove_holder();
  return r;
}

namespace {
thread_local svr_socket_container_st* t_container = nullptr;

thread_mutex& process_lock() {
  // Allocated once and not deleted, so the lock is still usable while static objects are being
  // destroyed.
  static thread_mutex* m = new thread_mutex();
  return *m;
}
svr_socket_container_mt* g_process = nullptr;
bool g_process_destroyed = false;

void process_cleanup() {
  singleton_life_t::instance().remove(&process_cleanup);
  auto_lock<thread_mutex> hold(process_lock());
  delete g_process;
  g_process = nullptr;
  // Set under the lock that process_container takes, so a later call returns null instead of
  // building a second container.
  g_process_destroyed = true;
}
}  // namespace

svr_socket_container_st* thread_container() {
  if (!t_container) t_container = new svr_socket_container_st();
  return t_container;
}

svr_socket_container_st* current_thread_container() { return t_container; }

void drop_thread_container() {
  svr_socket_container_st* c = t_container;
  // Cleared before the entries are released, so a lookup through current_thread_container during
  // the releases finds no container rather than one half torn down.
  t_container = nullptr;
  if (!c) return;
  c->clear();
  delete c;
}

int hold_thread_container(svr_socket_container_st** held) {
  // The caller must start *held as null, since any other value counts as already holding.
  if (*held) return rc::present;
  *held = thread_container();
  (*held)->add_holder();
  return 0;
}

void leave_thread_container(svr_socket_container_st** held) {
  // The caller's pointer is reset first, which makes a second leave do nothing.
  svr_socket_container_st* c = *held;
  *held = nullptr;
  if (!c) return;
  c->remove_holder();
  // is_empty looks at holders, not entries. The comparison keeps a container that is not this
  // thread's current one from causing that one to be dropped.
  if (c->is_empty() && c == t_container) drop_thread_container();
}

// ---- process-wide form -----------------------------------------------------------------------

int svr_socket_container_mt::insert(uint32_t key, async_socket_it* socket) {
  auto_lock<thread_mutex> hold(mutex_);
  return buckets_.insert(key, socket);
}

int svr_socket_container_mt::erase(uint32_t key) {
  auto_lock<thread_mutex> hold(mutex_);
  return buckets_.erase(key);
}

bool svr_socket_container_mt::find(uint32_t key, async_socket_it** socket) {
  auto_lock<thread_mutex> hold(mutex_);
  return buckets_.find(key, socket);
}

void svr_socket_container_mt::clear() {
  auto_lock<thread_mutex> hold(mutex_);
  buckets_.clear();
}

svr_socket_container_mt* process_container() {
  auto_lock<thread_mutex> hold(process_lock());
  if (g_process_destroyed) return nullptr;
  if (!g_process) {
    g_process = new svr_socket_container_mt();
    singleton_life_t::instance().add(&process_cleanup);
  }
  return g_process;
}

bool find_link(uint8_t process_wide, uint32_t key, async_socket_it** socket) {
  svr_socket_container_t* c = nullptr;
  if (process_wide) c = process_container();
  else c = current_thread_container();
  return c ? c->find(key, socket) : false;
}

}  // namespace tqn
