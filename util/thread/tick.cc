#include "util/thread/tick.h"

#include "platform/clock/clock.h"

namespace tqn {

uint32_t perf_clock_t::update(uint64_t now_ms) {
  uint64_t last = last_.load(std::memory_order_acquire);
  for (;;) {
    // A step back wraps to a huge difference, so it is refused like a jump.
    uint64_t diff = now_ms >= last ? now_ms - last : now_ms - last - 3u;
    if (diff > kMaxStepMs) return static_cast<uint32_t>(last);
    if (now_ms == last) return static_cast<uint32_t>(last);
    if (last_.compare_exchange_weak(last, now_ms, std::memory_order_acq_rel)) {
      return static_cast<uint32_t>(now_ms);
    }
    // Another thread stored a value: judge ours against it.
  }
}

namespace {

perf_clock_t& process_clock() {
  // Never destroyed: log lines and message releases read the tick during process exit.
  static perf_clock_t* clock = new perf_clock_t(plat::clock::tick_ms());
  return *clock;
}

std::atomic<uint32_t> g_cached_tick{0};
std::atomic<int64_t> g_cached_ms{0};
std::atomic<bool> g_tick_cache_on{false};
std::atomic<bool> g_ms_cache_on{false};

}  // namespace

uint32_t raw_tick() {
  if (plat::clock::is_fake()) return plat::clock::tick32_ms();
  return process_clock().update(plat::clock::tick_ms());
}

uint32_t get_tick() {
  if (g_tick_cache_on.load(std::memory_order_acquire)) {
    return g_cached_tick.load(std::memory_order_acquire);
  }
  return raw_tick();
}

int64_t micro_since_1970() {
  // Through FILETIME, as the system counts: 100-ns units since 1601, less 1970's, / 10.
  uint64_t ft = plat::clock::unix_us_to_filetime(plat::clock::real_time_us());
  return (static_cast<int64_t>(ft) - static_cast<int64_t>(116444736000000000ull)) / 10;
}

int64_t ms_since_1970() {
  if (g_ms_cache_on.load(std::memory_order_acquire)) return g_cached_ms.load(std::memory_order_acquire);
  return micro_since_1970() / 1000;
}

namespace cached_clock {

void set(uint32_t tick, int64_t ms_1970) {
  g_cached_tick.store(tick, std::memory_order_release);
  g_cached_ms.store(ms_1970, std::memory_order_release);
}

void refresh() { set(raw_tick(), micro_since_1970() / 1000); }

void enable(bool on) {
  g_tick_cache_on.store(on, std::memory_order_release);
  g_ms_cache_on.store(on, std::memory_order_release);
}

bool enabled() { return g_tick_cache_on.load(std::memory_order_acquire); }

}  // namespace cached_clock

void get_local_time(local_time_t* out, bool use_system_clock) {
  int64_t us = plat::clock::real_time_us();
  if (!use_system_clock) us = (us >= 0 ? us / 1000000 : (us - 999999) / 1000000) * 1000000;
  plat::clock::local_time_t lt;
  if (!plat::clock::to_local(us, &lt)) {
    *out = local_time_t{};
    return;
  }
  out->year = static_cast<uint16_t>(lt.year);
  out->month = static_cast<uint16_t>(lt.month);
  out->day = static_cast<uint16_t>(lt.day);
  out->hour = static_cast<uint16_t>(lt.hour);
  out->minute = static_cast<uint16_t>(lt.minute);
  out->second = static_cast<uint16_t>(lt.second);
  out->millisecond = use_system_clock ? static_cast<uint16_t>(lt.millisecond) : 0;
  out->day_of_week = static_cast<uint16_t>(lt.day_of_week);
}

}  // namespace tqn
