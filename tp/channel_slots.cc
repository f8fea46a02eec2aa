#include "tp/channel_slots.h"

#include "util/singleton.h"
#include "util/start.h"

namespace tqn {

channel_slots_t::channel_slots_t() {
  uint32_t start = static_cast<uint32_t>(q_rand()) & 0xFFFFFFu;
  if (start == 0) start = 1;
  start_ = start;
  for (uint32_t i = 0; i < kPrepared; ++i) {
    free_set_.insert(start + i);
    free_list_.push_back(start + i);
  }
  // One past the last prepared number: start + 100000 itself is never handed out as fresh.
  next_ = start + kPrepared;
}

uint32_t channel_slots_t::acquire() {
  auto_lock<const channel_slots_t> hold(*this);
  if (!free_list_.empty()) {
    const uint32_t n = free_list_.front();
    free_list_.pop_front();
    free_set_.erase(n);
    return n;
  }
  ++next_;
  if (next_ == 0) next_ = 1;
  return next_;
}

void channel_slots_t::release(uint32_t number) {
  // 0 is never handed out; taking it back would let acquire return it.
  if (number == 0) return;
  auto_lock<const channel_slots_t> hold(*this);
  if (free_set_.insert(number).second) free_list_.push_back(number);
}

size_t channel_slots_t::free_count() const {
  auto_lock<const channel_slots_t> hold(*this);
  return free_list_.size();
}

namespace {
thread_mutex& slots_lock() {
  static thread_mutex* m = new thread_mutex();
  return *m;
}
channel_slots_t* g_slots = nullptr;
bool g_slots_destroyed = false;

void slots_cleanup() {
  singleton_life_t::instance().remove(&slots_cleanup);
  auto_lock<thread_mutex> hold(slots_lock());
  delete g_slots;
  g_slots = nullptr;
  g_slots_destroyed = true;
}
}  // namespace

channel_slots_t* process_channel_slots() {
  auto_lock<thread_mutex> hold(slots_lock());
  if (g_slots_destroyed) return nullptr;
  if (!g_slots) {
    g_slots = new channel_slots_t();
    singleton_life_t::instance().add(&slots_cleanup);
  }
  return g_slots;
}

}  // namespace tqn
