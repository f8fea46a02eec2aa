/*
 * Keeps running sums over recent samples, a window sized by expected packets rather than time, and
 * reads the loss from them in thousandths.
 */
#include "tp/qos_loss_window.h"

#include <algorithm>

namespace tqn {

void loss_window_t::add(uint32_t expected, uint32_t lost) {
  if (expected == 0 || expected >= 65535) return;
  samples_.push_back({expected, lost});
  expected_sum_ += expected;
  lost_sum_ += lost;
  // Checked before the drop: afterwards the window can never hold more than 50 samples.
  if (samples_.size() > kTarget) {
    clear();
    return;
  }
  // The oldest sample goes only while the rest still cover kTarget expected packets, so trimming
  // never leaves too small a base.
  while (expected_sum_ > kTarget && samples_.size() > 1 && expected_sum_ - samples_.front().expected >= kTarget) {
    expected_sum_ -= samples_.front().expected;
    lost_sum_ -= std::min<uint64_t>(lost_sum_, samples_.front().lost);
    samples_.pop_front();
  }
}

uint32_t loss_window_t::loss() const {
  if (samples_.empty()) return 0;
  // Dividing by at least kTarget keeps a few early packets from reading as heavy loss.
  const uint64_t l = lost_sum_ * 1000 / std::max<uint64_t>(expected_sum_, kTarget);
  return static_cast<uint32_t>(std::min<uint64_t>(l, 1000));
}

void loss_window_t::clear() {
  samples_.clear();
  expected_sum_ = 0;
  lost_sum_ = 0;
}

}  // namespace tqn
