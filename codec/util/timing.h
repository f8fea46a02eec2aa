// ns_util time services, all on plat::clock (so the test clock drives them).
#pragma once

#include <cstdint>

namespace ns_util {

// Monotonic microseconds.
uint64_t GetTimeUs();
// The 32-bit millisecond tick times 1000.
uint64_t NowUsFromTicks();

// A coarse interval timer on the millisecond tick.
class hvqCTimer {
 public:
  hvqCTimer();
  virtual ~hvqCTimer() = default;
  // Whole milliseconds since the start (or the last call) greater than threshold_ms? Always
  // restarts the interval.
  int Elapsed(int threshold_ms);
  int CheckInterval(int threshold_ms) { return Elapsed(threshold_ms); }

 private:
  uint64_t start_us_;
};

struct hvqLocalTime {
  uint16_t year, month, day, hour, minute, second, milliseconds;
};
void GetLocalTimeFields(hvqLocalTime* out);

}  // namespace ns_util
