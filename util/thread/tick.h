// The tqn clock: a millisecond tick that never steps back, a process-wide cached copy of it
// kept by the timer thread, wall-clock time since 1970, tick stamps with wrap handling and a
// local-time record for log lines. Everything reads plat::clock, so the fake clock drives it.
#pragma once

#include <atomic>
#include <cstdint>

namespace tqn {

// Guards a millisecond counter against steps: a step back, or a step forward of more than a
// week, returns the last value instead. The last value is an atomic maximum shared by every
// thread, so no thread ever sees the tick go back because another one stored a newer value.
class perf_clock_t {
 public:
  static constexpr uint64_t kMaxStepMs = 604800000000ull;
  explicit perf_clock_t(uint64_t start_ms) : last_(start_ms) {}
  // Feeds the counter's value in ms; returns the low 32 bits of the value handed out.
  uint32_t update(uint64_t now_ms);
  uint64_t last() const { return last_.load(std::memory_order_acquire); }

 private:
  std::atomic<uint64_t> last_;
};

// Raw tick: the guarded counter in ms (32 bits, wrapping). While a fake clock is installed
// the fake tick is returned as it is, so tests can move it anywhere.
uint32_t raw_tick();
// The tick used everywhere: the cached tick while the timer thread keeps it, else the raw tick.
uint32_t get_tick();
// Microseconds and milliseconds since 1970-01-01 UTC (the latter cached like the tick).
int64_t micro_since_1970();
int64_t ms_since_1970();

// now - then, or now - then - 1 when the tick wrapped in between (the wrap costs one ms).
inline uint32_t tick_diff(uint32_t now, uint32_t then) {
  return now >= then ? now - then : now - then - 1u;
}

// The process-wide cached clock. Only the timer thread writes it.
namespace cached_clock {
void set(uint32_t tick, int64_t ms_1970);
// Refreshes both values from the raw clock.
void refresh();
void enable(bool on);
bool enabled();
}  // namespace cached_clock

// Measures elapsed ms from a stamp, over the tqn tick (or the raw tick).
template <uint32_t (*Now)()>
class basic_tick_stamp {
 public:
  basic_tick_stamp() : stamp_(Now()) {}
  void set() { stamp_ = Now(); }
  void set(uint32_t value) { stamp_ = value; }
  uint32_t value() const { return stamp_; }
  // A stamp more than 0x80000000 ms ahead of now is taken as reset: it becomes now, 0.
  uint32_t elapsed() { return elapsed_at(Now()); }
  uint32_t elapsed_at(uint32_t now) {
    uint32_t e = tick_diff(now, stamp_);
    if (e > 0x80000000u) {
      stamp_ = now;
      return 0;
    }
    return e;
  }

 private:
  uint32_t stamp_;
};
using tick_stamp_t = basic_tick_stamp<&get_tick>;
using raw_tick_stamp_t = basic_tick_stamp<&raw_tick>;

struct local_time_t {
  uint16_t year = 0;
  uint16_t month = 0;   // 1-12
  uint16_t day = 0;     // 1-31
  uint16_t hour = 0;
  uint16_t minute = 0;
  uint16_t second = 0;
  uint16_t millisecond = 0;
  uint16_t day_of_week = 0;  // 0 = Sunday
};

// With use_system_clock the record carries the milliseconds of the current local time;
// without, the time is taken in whole seconds and the millisecond field is 0.
void get_local_time(local_time_t* out, bool use_system_clock);

}  // namespace tqn
