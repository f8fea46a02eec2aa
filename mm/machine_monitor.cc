#include "mm/machine_monitor.h"

#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

#include "Common/print_message.h"
#include "platform/clock/clock.h"
#include "platform/hwinfo/hwinfo.h"

namespace {

std::mutex g_hook_lock;
std::function<bool(tqn_system_times*)> g_times_hook;
std::function<double()> g_clock_hook;

uint64_t cycle_counter() {
#if defined(__x86_64__) || defined(__i386__)
  return __rdtsc();
#else
  return 0;
#endif
}

// Busy-waits 1/32 s of the performance counter and counts the processor's cycles meanwhile.
double measure_clock_ghz(bool* ok) {
  const int64_t f = plat::clock::performance_frequency();
  *ok = f > 0;
  if (!*ok) return 0;
  int64_t interval = f >> 5;
  int64_t factor = 32;
  if (interval == 0) {
    interval = f;
    factor = 1;
  }
  const int64_t start = plat::clock::performance_counter();
  const uint64_t c0 = cycle_counter();
  while (plat::clock::performance_counter() - start < interval) {
  }
  const uint64_t c1 = cycle_counter();
  if (c1 <= c0) {
    *ok = false;
    return 0;
  }
  return static_cast<double>((c1 - c0) * static_cast<uint64_t>(factor)) / 1e9;
}

// The first line of /proc/stat in 100-ns units: idle (+ iowait), kernel (system, irq, softirq
// and idle), user (user, nice).
bool read_proc_stat(tqn_system_times* out) {
  FILE* f = std::fopen("/proc/stat", "re");
  if (f == nullptr) return false;
  unsigned long long user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0;
  const int n = std::fscanf(f, "cpu %llu %llu %llu %llu %llu %llu %llu", &user, &nice, &system,
                            &idle, &iowait, &irq, &softirq);
  std::fclose(f);
  if (n < 4) return false;
  const long ticks = ::sysconf(_SC_CLK_TCK);
  const uint64_t unit = ticks > 0 ? 10000000ull / static_cast<uint64_t>(ticks) : 100000ull;
  out->idle = (idle + iowait) * unit;
  out->kernel = (system + irq + softirq + idle + iowait) * unit;
  out->user = (user + nice) * unit;
  return true;
}

bool sample(tqn_system_times* out) {
  std::function<bool(tqn_system_times*)> hook;
  {
    std::lock_guard<std::mutex> g(g_hook_lock);
    hook = g_times_hook;
  }
  return hook ? hook(out) : read_proc_stat(out);
}

}  // namespace

const tqn_media_machine_info* tqn_media_machine_monitor_base_t::get_machine_info() {
  info_ = tqn_media_machine_info();
  info_.cores = cores_;
  info_.clock_centi_ghz = static_cast<int32_t>(clock_ghz_ * 100.0f);
  return &info_;
}

float tqn_media_machine_monitor_director::round_clock(double ghz) {
  return static_cast<float>(static_cast<int32_t>(ghz * 10 + 0.5)) / 10.0f;
}

tqn_media_machine_monitor_director::tqn_media_machine_monitor_director() {
  const unsigned cores = plat::hwinfo::processor_core_count();
  if (cores > 0) {
    cores_ = cores;
  } else {
    const unsigned logical = std::thread::hardware_concurrency();
    if (logical > 0) cores_ = logical;
  }
  std::function<double()> hook;
  {
    std::lock_guard<std::mutex> g(g_hook_lock);
    hook = g_clock_hook;
  }
  bool ok = true;
  const double ghz = hook ? hook() : measure_clock_ghz(&ok);
  if (ok && ghz > 0) clock_ghz_ = round_clock(ghz);
  print_message(__FILE__, "tqn_media_machine_monitor_director::tqn_media_machine_monitor_director",
                1, "tqn_media_machine_monitor_director::tqn_media_machine_monitor_director, [cpu] %d %d",
                static_cast<int>(cores_), static_cast<int>(clock_ghz_ * 100.0f));
}

tqn_media_machine_monitor_director::~tqn_media_machine_monitor_director() = default;

int32_t tqn_media_machine_monitor_director::get_cpu_usage() {
  tqn_system_times now;
  if (!sample(&now)) return 0;
  if (!sampling_) {
    // The first call only keeps the sample.
    sampling_ = true;
    previous_ = now;
    load_ = 0;
    return 0;
  }
  const uint64_t total = (now.kernel - previous_.kernel) + (now.user - previous_.user);
  const uint64_t idle = now.idle - previous_.idle;
  load_ = total > 0 && total >= idle ? static_cast<int32_t>((total - idle) * 100 / total) : 0;
  previous_ = now;
  return load_;
}

namespace tqn_machine_monitor_testing {
void set_system_times_hook(std::function<bool(tqn_system_times*)> hook) {
  std::lock_guard<std::mutex> g(g_hook_lock);
  g_times_hook = std::move(hook);
}
void set_clock_measure_hook(std::function<double()> hook) {
  std::lock_guard<std::mutex> g(g_hook_lock);
  g_clock_hook = std::move(hook);
}
}  // namespace tqn_machine_monitor_testing
