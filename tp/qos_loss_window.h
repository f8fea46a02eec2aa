// The sliding loss window over (expected, lost) samples of receiver reports: about the last 50
// expected packets, so one short report cannot swing the loss figure and one long one is not
// diluted by history.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

namespace tqn {

class loss_window_t {
 public:
  static constexpr uint32_t kTarget = 50;

  // Takes a sample only when 0 < expected < 65535. A window of more than 50 samples is cleared;
  // otherwise, while the expected sum exceeds 50, the oldest sample goes as long as the sum
  // without it stays at 50 or more.
  void add(uint32_t expected, uint32_t lost);
  // lost sum x 1000 / max(expected sum, 50), at most 1000; 0 when empty.
  uint32_t loss() const;
  void clear();

  size_t samples() const { return samples_.size(); }
  uint64_t expected_sum() const { return expected_sum_; }
  uint64_t lost_sum() const { return lost_sum_; }

 private:
  struct sample_t {
    uint32_t expected;
    uint32_t lost;
  };
  std::deque<sample_t> samples_;
  uint64_t expected_sum_ = 0;
  uint64_t lost_sum_ = 0;
};

}  // namespace tqn
