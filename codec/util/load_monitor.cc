/*
 * Turns single frame measurements into a slowly moving load level. An update sorts its measurement
 * into a class counter under the monitor's mutex; once more than a second has passed, the counters
 * become one estimate in a ring, and the recent estimates decide whether the level moves by one
 * step. No timer runs here: intervals close only inside an update, so without frames the level
 * stands still. The size and time monitors share this class and differ by a flag fixed at
 * construction.
 */
#include "codec/util/load_monitor.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "codec/util/timing.h"

namespace ns_util {
namespace {

// Must be at least 25, the longest window CountRecent is asked for; a shorter ring would count
// entries twice.
constexpr int kRing = 32;
constexpr int64_t kSecondUs = 1000000;
constexpr int64_t kLowerAfterUs = 15000000;
constexpr int64_t kRaiseAfterUs = 25000000;

// Signed, so that a clock that was replaced (the test clock) never makes a huge interval.
int64_t Since(uint64_t now, uint64_t then) { return static_cast<int64_t>(now - then); }

// CountRecent skips entries with 0 frames, which keeps slots unused since a reset out of the vote.
struct Entry {
  int64_t frames;
  int estimate;
};

class Monitor {
 public:
  explicit Monitor(bool size_kind) : size_kind_(size_kind) { Reset(); }

  void Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    ResetLocked();
    last_larger_ = last_smaller_ = -1;
  }

  int level() const { return level_.load(std::memory_order_relaxed); }

  void Update(int width, int height, int64_t extra, int64_t amount) {
    if (width <= 0 || height <= 0) return;
    std::lock_guard<std::mutex> lock(mutex_);
    int64_t t = amount;
    if (size_kind_) {
      const int larger = std::max(width, height), smaller = std::min(width, height);
      // Compared as larger and smaller side, so 1280x720 turning into 720x1280 keeps the history.
      if (larger != last_larger_ || smaller != last_smaller_) {
        ResetLocked();
        last_larger_ = larger;
        last_smaller_ = smaller;
      }
    } else {
      // At 1280x720 the correction is (230400 - 921600) / 40 = -17280, so a measured 30000 becomes
      // 12720 and counts as medium.
      t = amount + (230400 - int64_t{width} * height) / 40;
      if (t < 1000) t = 1000;
    }
    sum_ += t;
    frames_ += extra + 1;
    if (size_kind_) {
      if (t > 200000) ++heavy_; else ++light_;
    } else if (t > 50000) {
      ++heavy_;
    } else if (t > 6999) {
      ++medium_;
    } else {
      ++light_;
    }
    const uint64_t now = GetTimeUs();
    // 0 means not started: the first update after a reset starts both clocks.
    if (interval_start_ == 0) interval_start_ = now;
    if (last_change_ == 0) last_change_ = now;
    if (Since(now, interval_start_) <= kSecondUs) return;

    const int64_t heavy_pct = frames_ > 0 ? heavy_ * 100 / frames_ : 0;
    const int64_t light_pct = frames_ > 0 ? light_ * 100 / frames_ : 0;
    int estimate;
    if (size_kind_) {
      estimate = heavy_pct <= 70 ? 1 : 0;
    } else {
      // Heavy at 71 gives 1; otherwise light at 90 gives 2 and at 91 gives 3.
      estimate = heavy_pct > 70 ? 1 : (light_pct <= 90 ? 2 : 3);
    }
    ring_[position_] = {frames_, estimate};
    position_ = (position_ + 1) % kRing;
    sum_ = frames_ = heavy_ = medium_ = light_ = 0;
    interval_start_ = now;

    const int level = level_.load(std::memory_order_relaxed);
    if (Since(now, last_change_) > kLowerAfterUs) {
      // 10 votes make 1000 and fall short, 11 make 1100. The level needs no clamp: the lowest
      // estimate equals the lowest level, so at the bottom no entry votes lower, and the top is
      // bounded the same way.
      if (CountRecent(15, [level](int e) { return e < level; }) * 100 > 1050) {
        level_.store(level - 1, std::memory_order_relaxed);
        last_change_ = now;
        return;
      }
    }
    if (Since(now, last_change_) > kRaiseAfterUs) {
      if (CountRecent(25, [level](int e) { return e > level; }) * 100 > 2250) {
        level_.store(level + 1, std::memory_order_relaxed);
        last_change_ = now;
      }
    }
  }

 private:
  // The caller holds mutex_. The level returns to its start value too.
  void ResetLocked() {
    sum_ = frames_ = heavy_ = medium_ = light_ = 0;
    interval_start_ = last_change_ = 0;
    level_.store(size_kind_ ? 1 : 2, std::memory_order_relaxed);
    position_ = 0;
    std::fill(std::begin(ring_), std::end(ring_), Entry{0, 0});
  }

  // Among the n most recent entries, those with frames whose estimate passes.
  template <typename Pred>
  int CountRecent(int n, Pred pass) const {
    int count = 0;
    for (int i = 1; i <= n; ++i) {
      // position_ is the next slot to write, so i = 1 is the newest entry; with position_ at 0
      // that is slot (0 - 1 + 32) % 32 = 31.
      const Entry& e = ring_[(position_ - i + kRing) % kRing];
      if (e.frames != 0 && pass(e.estimate)) ++count;
    }
    return count;
  }

  const bool size_kind_;
  std::mutex mutex_;
  std::atomic<int> level_{0};
  int64_t sum_ = 0;
  int64_t frames_ = 0;
  int64_t heavy_ = 0;  // slow frames (time) or large frames (size)
  int64_t medium_ = 0;
  int64_t light_ = 0;  // fast frames (time) or the other frames (size)
  uint64_t interval_start_ = 0;
  uint64_t last_change_ = 0;
  Entry ring_[kRing] = {};
  int position_ = 0;
  int last_larger_ = -1;
  int last_smaller_ = -1;
};

bool IsSizeType(int type) { return type == 4 || type == 5; }

}  // namespace

struct hvqLoadMonitors {
  Monitor size{true};
  Monitor time{false};
};

hvqLoadMonitors* GlobalLoadMonitors() {
  static hvqLoadMonitors monitors;
  return &monitors;
}

void InitLoadMonitors() {
  hvqLoadMonitors* m = GlobalLoadMonitors();
  m->size.Reset();
  m->time.Reset();
}

void UpdateLoadMonitorByType(hvqLoadMonitors* monitors, int type, const hvqLoadSize& size,
                             int64_t amount) {
  hvqLoadMonitors* m = monitors != nullptr ? monitors : GlobalLoadMonitors();
  Monitor& target = IsSizeType(type) ? m->size : m->time;
  target.Update(size.width, size.height, size.extraFrames, amount);
}

void GetLoadLevelByType(int type, int* level) {
  if (level == nullptr) return;
  hvqLoadMonitors* m = GlobalLoadMonitors();
  *level = IsSizeType(type) ? m->size.level() : m->time.level();
}

void GetGlobalLoadLevel(int* level) {
  if (level != nullptr) *level = GlobalLoadMonitors()->size.level();
}

void GetLoadLevel(hvqLoadMonitors* monitors, int* level) {
  if (level == nullptr) return;
  hvqLoadMonitors* m = monitors != nullptr ? monitors : GlobalLoadMonitors();
  *level = m->time.level();
}

}  // namespace ns_util
