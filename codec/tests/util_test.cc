/*
 * Checks the low-level helpers under the codec: CPU queries, aligned memory, timing, splitting
 * rows into bands, paths and thread primitives. Results are held against an independent source
 * where there is one, such as /proc/cpuinfo, and otherwise against hand-made inputs with worked
 * answers. Time-dependent tests install a fake clock first and move it by hand, so their results
 * do not depend on machine speed. The CPU override is shared by the whole process, so the test
 * that sets it must clear it before it ends.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "codec/util/cpu.h"
#include "codec/util/thread_pool.h"
#include "codec/util/memory.h"
#include "codec/util/pair_list.h"
#include "codec/util/timing.h"
#include "platform/clock/clock.h"

#include <cstdlib>
#include "codec/util/files.h"
#include <atomic>
#include "codec/util/os_sync.h"

namespace util_test_cases {
namespace {

// Returns the words after the colon of the first flags line, which stands for all processors, or
// an empty set if there is no such line.
std::set<std::string> CpuinfoFlags() {
  std::ifstream f("/proc/cpuinfo");
  std::string line;
  while (std::getline(f, line)) {
    // rfind from position 0 can match only at the start of the line, so this is a prefix test.
    if (line.rfind("flags", 0) == 0) {
      std::istringstream words(line.substr(line.find(':') + 1));
      std::set<std::string> flags;
      std::string w;
      while (words >> w) flags.insert(w);
      return flags;
    }
  }
  return {};
}

TEST(CpuFlags, MatchProcCpuinfo) {
  const std::set<std::string> flags = CpuinfoFlags();
  ASSERT_FALSE(flags.empty());
  const uint32_t word = ns_util::GetCpuFlags();
  EXPECT_EQ(word, ns_util::CpuFlags());
  // The kernel lists SSE3 under the name pni.
  const struct {
    uint32_t bit;
    const char* name;
  } map[] = {{ns_util::kCpuMmx, "mmx"},     {ns_util::kCpuSse2, "sse2"},
             {ns_util::kCpuSse3, "pni"},     {ns_util::kCpuSsse3, "ssse3"},
             {ns_util::kCpuSse41, "sse4_1"}, {ns_util::kCpuSse42, "sse4_2"},
             {ns_util::kCpuAvx, "avx"},      {ns_util::kCpuAvx2, "avx2"},
             {ns_util::kCpuPopcnt, "popcnt"}};
  for (const auto& m : map) {
    // Compared in both directions: a flag reported but not listed fails just like one that is
    // missed.
    EXPECT_EQ((word & m.bit) != 0, flags.count(m.name) != 0) << m.name;
  }
  EXPECT_EQ((word & ns_util::kCpuBase) != 0, (word & ns_util::kCpuMmx) != 0);
}

// Feeds made-up CPUID registers through the flag rules, so the result does not depend on the
// machine running the test.
TEST(CpuFlags, Rules) {
  ns_util::CpuidSnapshot s;
  EXPECT_EQ(ns_util::CpuFlagsFromCpuid(s), 0u);  // no leaf 1
  s.max_leaf = 1;
  s.leaf1_edx = 1u << 26;  // SSE2 without MMX
  EXPECT_EQ(ns_util::CpuFlagsFromCpuid(s), 0u);
  s.leaf1_edx |= 1u << 23;
  // MMX (bit 23) is the gate: with it, SSE2 counts as well and kCpuBase joins them.
  EXPECT_EQ(ns_util::CpuFlagsFromCpuid(s), 0x10003u);
  // AVX bits without the OS saving YMM state: no AVX, and no AVX2 either.
  s.max_leaf = 7;
  // Leaf 1 ECX bit 27 says the OS uses XSAVE and bit 28 is AVX; leaf 7 EBX bit 5 is AVX2.
  s.leaf1_ecx = (1u << 27) | (1u << 28);
  s.leaf7_ebx = 1u << 5;
  // XCR0 bit 2 is the YMM state: 0x3 lacks it, 0x7 has it. That adds 0x40 for AVX and 0x80 for
  // AVX2, and dropping leaf 7 below takes only 0x80 away.
  s.xcr0 = 0x3;
  EXPECT_EQ(ns_util::CpuFlagsFromCpuid(s), 0x10003u);
  s.xcr0 = 0x7;
  EXPECT_EQ(ns_util::CpuFlagsFromCpuid(s), 0x100C3u);
  s.max_leaf = 6;  // leaf 7 not there
  EXPECT_EQ(ns_util::CpuFlagsFromCpuid(s), 0x10043u);
}

TEST(CpuInfo, CountsAndBrand) {
  EXPECT_GE(ns_util::GetUsableCoreCount(), 1);
  EXPECT_GE(ns_util::GetProcessorCount(), 1);
  EXPECT_LE(ns_util::GetPhysicalCoreCount(), ns_util::GetProcessorCount());
  EXPECT_GE(ns_util::GetSystemProcessorCount(), ns_util::GetProcessorCount());
  char brand[64];
  EXPECT_EQ(ns_util::GetCpuBrandString(nullptr, 48), 0xfe7fffbfu);
  EXPECT_EQ(ns_util::GetCpuBrandString(brand, sizeof(brand)), 0u);
  // CPUID delivers the brand in three 16-byte pieces, so at most 48 characters can come back.
  EXPECT_LT(std::strlen(brand), 49u);
}

// With the clock standing still no speed can be measured: the call returns 0 and gives 0.5 GHz.
TEST(CpuInfo, ClockEstimateUnderTestClockIsDefault) {
  plat::clock::fake_clock clock;
  float ghz = 0;
  EXPECT_EQ(ns_util::GetCpuGHz(&ghz), 0);
  EXPECT_FLOAT_EQ(ghz, 0.5f);
}

// The test override answers every query it sets, leaves the others, and is gone when cleared.
TEST(CpuInfo, TestOverride) {
  // Taken before the override is set, to show afterwards which answers it left alone.
  const int real_processors = ns_util::GetProcessorCount();
  const uint32_t real_flags = ns_util::CpuFlags();
  ns_util::CpuOverride o;
  o.brand = "Test CPU @ 1.00GHz";
  o.physical_cores = 8;
  o.ghz = 3.2f;
  o.flags = 0x10001;
  ns_util::SetCpuOverride(&o);
  char brand[48];
  EXPECT_EQ(ns_util::GetCpuBrandString(brand, sizeof(brand)), 0u);
  EXPECT_STREQ(brand, "Test CPU @ 1.00GHz");
  EXPECT_EQ(ns_util::GetPhysicalCoreCount(), 8);
  EXPECT_EQ(ns_util::GetUsableCoreCount(), 8);
  EXPECT_EQ(ns_util::GetProcessorCount(), real_processors);
  EXPECT_EQ(ns_util::CpuFlags(), 0x10001u);
  {
    // Under the same fake clock that gave the fallback above, the overridden speed is returned
    // with 1.
    plat::clock::fake_clock clock;
    float ghz = 0;
    EXPECT_EQ(ns_util::GetCpuGHz(&ghz), 1);
    EXPECT_FLOAT_EQ(ghz, 3.2f);
    ns_util::hvqCThreadMgrWrapper wrapper;
    EXPECT_EQ(wrapper.core_count(), 8);
    EXPECT_EQ(wrapper.thread_count(), 8);
  }
  ns_util::CpuOverride processors_only;
  processors_only.processors = 3;
  processors_only.physical_cores = 0;  // topology unknown: the processor count serves
  ns_util::SetCpuOverride(&processors_only);
  EXPECT_EQ(ns_util::GetUsableCoreCount(), 3);
  // Without this, later tests in the process would still see the made-up CPU.
  ns_util::SetCpuOverride(nullptr);
  EXPECT_EQ(ns_util::CpuFlags(), real_flags);
  EXPECT_EQ(ns_util::GetProcessorCount(), real_processors);
}

TEST(Memory, AlignedBlocks) {
  // A size of zero still yields a real, aligned block that has to be freed; a negative size yields
  // null.
  void* zero = ns_util::AlignedMalloc(0, 0, 0);
  ASSERT_NE(zero, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(zero) % 32, 0u);
  ns_util::AlignedFree(zero);
  auto* block = static_cast<uint8_t*>(ns_util::AlignedCalloc(1000, 0, 198));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 32, 0u);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(block[i], 0);
  ns_util::AlignedFree(block);
  ns_util::AlignedFree(nullptr);
  EXPECT_EQ(ns_util::AlignedMalloc(-1, 0, 0), nullptr);
}

// Blocks about the size where whole huge pages are taken: each is aligned, zeroed to its last
// byte, holds what is written to its ends, and is freed without complaint.
TEST(Memory, LargeBlocks) {
  constexpr int64_t kMiB = int64_t{1} << 20;
  // With 32 bytes added, the first size is one byte short of 2 MiB and the second hits it exactly.
  // 3 MiB + 5 is no whole number of 2 MiB pages, 6 MiB is three.
  for (const int64_t size : {2 * kMiB - 33, 2 * kMiB - 32, 2 * kMiB, 3 * kMiB + 5, 6 * kMiB}) {
    SCOPED_TRACE(size);
    auto* block = static_cast<uint8_t*>(ns_util::AlignedCalloc(size, 0, 198));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 32, 0u);
    int64_t nonzero = 0;
    for (int64_t i = 0; i < size; ++i) nonzero += block[i] != 0;
    EXPECT_EQ(nonzero, 0);
    block[0] = 0x5A;
    block[size - 1] = 0xA5;
    EXPECT_EQ(block[0], 0x5A);
    EXPECT_EQ(block[size - 1], 0xA5);
    ns_util::AlignedFree(block);
  }
}

TEST(Memory, Helpers) {
  // Zero counts as a power of two here, so a caller that cannot take zero must test for it
  // separately.
  EXPECT_EQ(ns_util::IsPowerOfTwo(0), 1);
  EXPECT_EQ(ns_util::IsPowerOfTwo(64), 1);
  EXPECT_EQ(ns_util::IsPowerOfTwo(48), 0);
  EXPECT_EQ(ns_util::AlignUp32(1), 32);
  EXPECT_EQ(ns_util::AlignUp32(64), 64);
  EXPECT_EQ(ns_util::TopByte(0xAB123456u), 0xAB);
  // Mixes powers of two with uneven lengths; every byte from n to the end of the buffer must stay
  // zero.
  for (size_t n : {1u, 2u, 4u, 8u, 13u, 16u, 64u, 100u}) {
    uint8_t buf[128];
    std::memset(buf, 0, sizeof(buf));
    ns_util::FillBytes(0x5A, n, buf);
    for (size_t i = 0; i < sizeof(buf); ++i) ASSERT_EQ(buf[i], i < n ? 0x5A : 0) << n << " " << i;
  }
}

// Elapsed returns 1 only when more than the limit has passed: 1000 ms is not enough, 1001 is. The
// last call sees 500 ms, not 2501, because the call before it restarted the timer.
TEST(Timer, ElapsedRestartsEveryCall) {
  plat::clock::fake_clock clock;
  ns_util::hvqCTimer timer;
  clock.advance_ms(1000);
  EXPECT_EQ(timer.Elapsed(1000), 0);
  clock.advance_ms(1001);
  EXPECT_EQ(timer.Elapsed(1000), 1);
  clock.advance_ms(500);
  EXPECT_EQ(timer.Elapsed(1000), 0);
  const uint64_t t0 = ns_util::GetTimeUs();
  clock.advance_us(250);
  EXPECT_EQ(ns_util::GetTimeUs() - t0, 250u);
  ns_util::hvqLocalTime lt;
  ns_util::GetLocalTimeFields(&lt);
  // The year is the full one, not counted from 1900 as in struct tm.
  EXPECT_GE(lt.year, 2021);
  EXPECT_GE(lt.month, 1);
}

// Splits rows into at most n bands and returns them as inclusive first and last pairs. out carries
// the requested count in and the actual count back.
std::vector<std::pair<unsigned, unsigned>> Bands(int flag, unsigned units, unsigned rows, int n,
                                                  int scale, int* out) {
  ns_util::hvqCPairList list;
  list.set_scale(scale);
  *out = n;
  ns_util::hvqCPairList::Split(flag, &list, units, rows, out);
  std::vector<std::pair<unsigned, unsigned>> v;
  for (int i = 0; i < *out; ++i) v.emplace_back(list.entries()[i].first, list.entries()[i].second);
  // Entries past the returned count must be zero, so no stale band is left in the list.
  for (size_t i = *out; i < list.entries().size(); ++i) {
    EXPECT_EQ(list.entries()[i].first, 0u);
    EXPECT_EQ(list.entries()[i].second, 0u);
  }
  return v;
}

TEST(PairList, SplitExamples) {
  using V = std::vector<std::pair<unsigned, unsigned>>;
  int n = 0;
  // Flag 0 cuts ten rows into bands of 2, 2, 3 and 3; flag 1 cuts them into 3, 2, 3 and 2.
  EXPECT_EQ(Bands(0, 1, 10, 4, 0, &n), (V{{0, 1}, {2, 3}, {4, 6}, {7, 9}}));
  EXPECT_EQ(n, 4);
  EXPECT_EQ(Bands(1, 1, 10, 4, 0, &n), (V{{0, 2}, {3, 4}, {5, 7}, {8, 9}}));
  // Three rows are too few for two bands, so the count drops to 1.
  EXPECT_EQ(Bands(0, 1, 3, 2, 0, &n), (V{{0, 2}}));
  EXPECT_EQ(n, 1);
  // With scale 1 the bounds are in units, not rows: five rows of 80 units make the first band 0 to
  // 399, and the last ends at 45 x 80 - 1 = 3599.
  const V scaled = Bands(0, 80, 45, 8, 1, &n);
  ASSERT_GE(scaled.size(), 2u);
  EXPECT_EQ(scaled[0], std::make_pair(0u, 399u));
  EXPECT_EQ(scaled[1], std::make_pair(400u, 799u));
  EXPECT_EQ(scaled.back().second, 45u * 80 - 1);
  // Degenerate inputs stay in range.
  EXPECT_EQ(Bands(0, 1, 0, 3, 0, &n), (V{{0, 0}}));
  // Zero bands are treated as one. Zero rows, above, give {0, 0}, which looks the same as a single
  // row because the ends are inclusive.
  EXPECT_EQ(Bands(0, 1, 5, 0, 0, &n), (V{{0, 4}}));
}

TEST(PairList, BandsCoverEveryRowOnce) {
  for (unsigned rows = 1; rows < 80; ++rows) {
    for (int bands = 1; bands <= 8; ++bands) {
      for (int flag = 0; flag < 2; ++flag) {
        int n = 0;
        const auto v = Bands(flag, 1, rows, bands, 0, &n);
        // The row the next band has to start at; equality rules out both gaps and overlaps, and
        // after the last band it must equal rows.
        unsigned next = 0;
        for (const auto& b : v) {
          ASSERT_EQ(b.first, next) << rows << "/" << bands;
          ASSERT_GE(b.second, b.first);
          next = b.second + 1;
        }
        ASSERT_EQ(next, rows) << rows << "/" << bands;
      }
    }
  }
}

}  // namespace

namespace {

TEST(Files, DirectoryChainAndExistingFile) {
  const std::string base = std::getenv("TMPDIR");
  // Backslashes have to work as separators, and all three levels are created in one call.
  const std::string chain = base + "\\a\\b\\c";
  EXPECT_EQ(ns_util::CreateDirectoryChain(chain), 1);
  EXPECT_EQ(ns_util::IsExistingFile(base + "/a/b"), 0);  // a directory
  // The temporary stream is closed at the end of the statement, so the file exists before it is
  // looked up.
  std::ofstream(base + "/a/b/c/file.yuv") << "x";
  EXPECT_EQ(ns_util::IsExistingFile(base + "\\a\\b\\c\\file.yuv"), 1);
  EXPECT_EQ(ns_util::IsExistingFile(base + "/a/missing"), 0);
}

}  // namespace

namespace {

// A thread started through the wrappers hands a value over through an event under a lock, and
// is joined; the wrappers refuse a missing event instead of crashing.
TEST(OsSync, ThreadEventAndLockHandOver) {
  // value is guarded by lock; ready only wakes the waiter. The thread uses this stack object, so
  // it must be joined before the test returns.
  struct Shared {
    ns_util::hvqLock lock;
    ns_util::hvqEvent ready = nullptr;
    int value = 0;
  } shared;
  ns_util::InitLock(&shared.lock);
  ASSERT_EQ(ns_util::CreateAutoEvent(&shared.ready), 0u);
  ns_util::hvqThreadRecord record;
  ASSERT_EQ(ns_util::StartThread(&shared,
                                 [](void* p) {
                                   auto* s = static_cast<Shared*>(p);
                                   ns_util::Lock(&s->lock);
                                   s->value = 42;
                                   ns_util::SignalEvent(&s->ready);
                                   ns_util::Unlock(&s->lock);
                                 },
                                 &record),
            0u);
  EXPECT_NE(record.handle, nullptr);
  EXPECT_NE(record.id, 0u);
  // The wait releases the lock while it sleeps, otherwise the thread could never store 42. Testing
  // value first covers a thread that finished before the wait began.
  ns_util::Lock(&shared.lock);
  while (shared.value == 0) ASSERT_EQ(ns_util::WaitEventUnlocked(&shared.ready, &shared.lock), 0u);
  EXPECT_EQ(shared.value, 42);
  ns_util::Unlock(&shared.lock);
  ns_util::JoinThread(&record, &shared.lock);
  EXPECT_EQ(record.handle, nullptr);
  EXPECT_EQ(record.id, 0u);
  ns_util::CloseEventHandle(&shared.ready);
  EXPECT_EQ(shared.ready, nullptr);
  EXPECT_EQ(ns_util::SignalEvent(&shared.ready), ns_util::kSignalEventFailed);
  ns_util::Lock(&shared.lock);
  // A failed wait leaves the lock held, so the caller unlocks as after a successful one.
  EXPECT_EQ(ns_util::WaitEventUnlocked(&shared.ready, &shared.lock), ns_util::kWaitEventFailed);
  ns_util::Unlock(&shared.lock);
  ns_util::DeleteLock(&shared.lock);
  EXPECT_EQ(ns_util::StartThread(nullptr, nullptr, &record), ns_util::kStartThreadFailed);
}

}  // namespace
}  // namespace util_test_cases
