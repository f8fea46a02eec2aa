/*
 * Reads the platform clock as microseconds and measures coarse intervals on its millisecond tick.
 */
#include "codec/util/timing.h"

#include "platform/clock/clock.h"

namespace ns_util {

uint64_t GetTimeUs() { return plat::clock::monotonic_us(); }

uint64_t NowUsFromTicks() { return uint64_t{plat::clock::tick32_ms()} * 1000; }

hvqCTimer::hvqCTimer() : start_us_(NowUsFromTicks()) {}

int hvqCTimer::Elapsed(int threshold_ms) {
  const uint64_t now = NowUsFromTicks();
  // The comparison is strict and on whole milliseconds: with a threshold of 10, 10 ms gives 0 and
  // 11 ms gives 1.
  const int64_t elapsed_ms = static_cast<int64_t>(now - start_us_) / 1000;
  // Restarts even after a 0, so short intervals do not add up.
  start_us_ = now;
  return elapsed_ms > threshold_ms ? 1 : 0;
}

void GetLocalTimeFields(hvqLocalTime* out) {
  const plat::clock::local_time_t t = plat::clock::local_now();
  out->year = static_cast<uint16_t>(t.year);
  out->month = static_cast<uint16_t>(t.month);
  out->day = static_cast<uint16_t>(t.day);
  out->hour = static_cast<uint16_t>(t.hour);
  out->minute = static_cast<uint16_t>(t.minute);
  out->second = static_cast<uint16_t>(t.second);
  out->milliseconds = static_cast<uint16_t>(t.millisecond);
}

}  // namespace ns_util
