#include "tp/channel_slots.h"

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

}  // namespace tqn
