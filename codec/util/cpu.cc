/*
 * Turns raw CPUID and XGETBV register values into one feature word at start-up, and answers
 * core-count, brand and clock queries from CPUID, the affinity mask, sysfs and the time-stamp
 * counter. GetCpuFlags gathers the registers into a snapshot and CpuFlagsFromCpuid applies the
 * rules to it, touching no hardware itself. A query that has a field in the shared override looks
 * there first and goes on to the real source when the field holds its keep value.
 */
#include "codec/util/cpu.h"

#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <utility>

#include "platform/clock/clock.h"
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#define HVQ_X86 1
#endif

namespace ns_util {

int CpuidSupported() {
#ifdef HVQ_X86
  return __get_cpuid_max(0, nullptr) != 0 ? 1 : 0;
#else
  return 0;
#endif
}

void Cpuid(uint32_t leaf, uint32_t* eax, uint32_t* ebx, uint32_t* ecx, uint32_t* edx) {
  uint32_t a = 0, b = 0, c = 0, d = 0;
#ifdef HVQ_X86
  __cpuid_count(leaf, 0, a, b, c, d);
#else
  (void)leaf;
#endif
  *eax = a;
  *ebx = b;
  *ecx = c;
  *edx = d;
}

void Xgetbv(uint32_t index, uint32_t* low, uint32_t* high) {
  uint32_t lo = 0, hi = 0;
#ifdef HVQ_X86
  __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(index));
#else
  (void)index;
#endif
  *low = lo;
  *high = hi;
}

void hvqEmms() {
#ifdef HVQ_X86
  __asm__ volatile("emms");
#endif
}

uint32_t CpuFlagsFromCpuid(const CpuidSnapshot& s) {
  if (s.max_leaf == 0) return 0;
  if ((s.leaf1_edx & (1u << 23)) == 0) return 0;
  // Example: leaf 1 EDX with only bits 23 and 26 set gives 0x10001 | 0x2 = 0x10003.
  uint32_t flags = kCpuBase | kCpuMmx;
  if (s.leaf1_edx & (1u << 26)) flags |= kCpuSse2;
  if (s.leaf1_ecx & (1u << 0)) flags |= kCpuSse3;
  if (s.leaf1_ecx & (1u << 9)) flags |= kCpuSsse3;
  if (s.leaf1_ecx & (1u << 19)) flags |= kCpuSse41;
  if (s.leaf1_ecx & (1u << 20)) flags |= kCpuSse42;
  if (s.leaf1_ecx & (1u << 23)) flags |= kCpuPopcnt;
  const uint32_t osxsave_avx = (1u << 27) | (1u << 28);
  // Mask 0x6 takes XCR0 bits 1 (XMM) and 2 (YMM). An XCR0 of 0x3 has just the first, so AVX stays
  // off and the next line then denies AVX2 too.
  if ((s.leaf1_ecx & osxsave_avx) == osxsave_avx && (s.xcr0 & 0x6) == 0x6) flags |= kCpuAvx;
  if (s.max_leaf >= 7 && (flags & kCpuAvx) && (s.leaf7_ebx & (1u << 5))) flags |= kCpuAvx2;
  return flags;
}

uint32_t GetCpuFlags() {
  if (!CpuidSupported()) return 0;
  CpuidSnapshot s;
  uint32_t a, b, c, d;
  Cpuid(0, &a, &b, &c, &d);
  s.max_leaf = a;
  if (s.max_leaf == 0) return 0;
  Cpuid(1, &a, &b, &c, &d);
  s.leaf1_ecx = c;
  s.leaf1_edx = d;
  const uint32_t osxsave_avx = (1u << 27) | (1u << 28);
  // XGETBV raises an invalid-opcode fault unless OSXSAVE is set, so it runs only behind this test;
  // otherwise xcr0 stays 0.
  if ((s.leaf1_ecx & osxsave_avx) == osxsave_avx) {
    uint32_t lo, hi;
    Xgetbv(0, &lo, &hi);
    s.xcr0 = (uint64_t{hi} << 32) | lo;
  }
  if (s.max_leaf >= 7) {
    Cpuid(7, &a, &b, &c, &d);
    s.leaf7_ebx = b;
  }
  return CpuFlagsFromCpuid(s);
}

namespace {
// Computed by a static initialiser, before any codec object can exist.
const uint32_t g_cpu_flags = GetCpuFlags();

// The test override: written only while no codec thread reads it (before the objects of a test
// are made), read through the acquire of the switch.
CpuOverride g_override;
std::atomic<bool> g_override_on{false};

const CpuOverride* Override() {
  return g_override_on.load(std::memory_order_acquire) ? &g_override : nullptr;
}
}  // namespace

void SetCpuOverride(const CpuOverride* values) {
  if (values == nullptr) {
    g_override_on.store(false, std::memory_order_release);
    return;
  }
  // Stored before the switch goes on, so that a reader whose acquire load sees true also sees
  // these values. Only the brand pointer is copied: the string must stay alive while the override
  // is on.
  g_override = *values;
  g_override_on.store(true, std::memory_order_release);
}

uint32_t CpuFlags() {
  const CpuOverride* o = Override();
  if (o != nullptr && o->flags >= 0) return static_cast<uint32_t>(o->flags);
  return g_cpu_flags;
}

hvq::Result GetCpuBrandString(char* buffer, int length) {
  if (buffer == nullptr) return 0xfe7fffbfu;
  const CpuOverride* o = Override();
  if (o != nullptr && o->brand != nullptr) {
    if (length > 0) std::memset(buffer, 0, static_cast<size_t>(length));
    std::strncpy(buffer, o->brand, 47);
    return 0;
  }
  if (!CpuidSupported()) return 0xfe76ffffu;
  if (length > 0) std::memset(buffer, 0, static_cast<size_t>(length));
  uint32_t a, b, c, d;
  Cpuid(0x80000000u, &a, &b, &c, &d);
  // Leaf 0x80000000 reports the highest extended leaf. The brand needs 0x80000002 to 0x80000004,
  // 16 bytes each; without them the result is still 0 and the buffer only has its zero fill.
  if (a > 0x80000003u) {
    uint32_t regs[12];
    for (uint32_t i = 0; i < 3; ++i) {
      Cpuid(0x80000002u + i, &regs[i * 4], &regs[i * 4 + 1], &regs[i * 4 + 2], &regs[i * 4 + 3]);
    }
    std::memcpy(buffer, regs, 48);
  }
  return 0;
}

namespace {

bool ReadInt(const std::string& path, long* out) {
  std::ifstream f(path);
  return static_cast<bool>(f >> *out);
}

}  // namespace

int GetPhysicalCoreCount() {
  const CpuOverride* o = Override();
  if (o != nullptr && o->physical_cores >= 0) return o->physical_cores;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) != 0) return 0;
  // CPUs that share a core collapse into one entry: pairs (0,0), (0,1), (0,0), (0,1) count as 2.
  // The package is in the key because core ids can repeat from one package to the next.
  std::set<std::pair<long, long>> cores;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &set)) continue;
    const std::string base = "/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/topology/";
    long package = 0, core = 0;
    if (!ReadInt(base + "physical_package_id", &package) || !ReadInt(base + "core_id", &core)) {
      return 0;
    }
    cores.emplace(package, core);
  }
  return static_cast<int>(cores.size());
}

int GetProcessorCount() {
  const CpuOverride* o = Override();
  if (o != nullptr && o->processors >= 0) return o->processors;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) != 0) return GetSystemProcessorCount();
  return CPU_COUNT(&set);
}

int GetUsableCoreCount() {
  int n = GetPhysicalCoreCount();
  if (n <= 0) n = GetProcessorCount();
  return n < 1 ? 1 : n;
}

int GetSystemProcessorCount() {
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n < 1 ? 1 : static_cast<int>(n);
}

int GetCpuGHz(float* ghz) {
  *ghz = 0.5f;
  const CpuOverride* o = Override();
  if (o != nullptr && o->ghz >= 0.0f) {
    *ghz = o->ghz;
    return 1;
  }
#ifdef HVQ_X86
  // The wait below ends only when the clock moves, which the test clock does not do by itself.
  if (plat::clock::is_fake()) return 0;
  const uint64_t frequency = 1000000;  // the microsecond counter
  // The wait lasts 1000000 >> 5 = 31250 us, 1/32 s, and the shift by 5 later scales the ticks to a
  // full second.
  uint64_t window = frequency >> 5;
  int shift = 5;
  if (window == 0) {
    window = frequency;
    shift = 0;
  }
  const uint64_t tsc0 = __rdtsc();
  const uint64_t start = plat::clock::monotonic_us();
  while (plat::clock::monotonic_us() < start + window) CpuRelax();
  const uint64_t tsc1 = __rdtsc();
  const double cycles = static_cast<double>((tsc1 - tsc0) << shift);
  // Example: 90000000 ticks in the window become 2.88e9, and rounding to one decimal stores 2.9.
  const double value = cycles / 1e9;
  *ghz = static_cast<float>(static_cast<int>(value * 10 + 0.5) / 10.0);
  return 1;
#else
  return 0;
#endif
}

void CpuRelax() {
#ifdef HVQ_X86
  _mm_pause();
#endif
}

void YieldThread() { std::this_thread::yield(); }

}  // namespace ns_util
