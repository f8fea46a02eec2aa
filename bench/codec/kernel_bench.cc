// Per-kernel speed of the decoder's algorithm objects: every slot that holds an optimised
// routine at some level, timed with its plain routine and with the routine of each level this
// machine has (cumulative flag words: SSE2, then SSSE3, SSE4.1 and AVX2 added), on the parity
// table's random arguments. Prints one line per slot and level that changes the routine; asserts
// nothing.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "codec/tests/kernel_parity.h"
#include "codec/util/cpu.h"

namespace {

using codec_test::KernelArgs;
using codec_test::KernelObjects;
using codec_test::KernelObjectSet;
using codec_test::KernelRow;

// Nanoseconds per call: the best of several batches, each starting from the same arguments.
double TimeRow(const KernelRow& row, const KernelObjects& objects, const KernelArgs& start) {
  auto args = std::make_unique<KernelArgs>();
  constexpr int kCalls = 2000;
  double best = 1e30;
  for (int batch = 0; batch < 7; ++batch) {
    std::memcpy(args.get(), &start, sizeof(KernelArgs));
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kCalls; ++i) row.run(objects, args.get());
    const auto t1 = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double, std::nano>(t1 - t0).count() / kCalls);
  }
  return best;
}

struct Level {
  const char* name;
  uint32_t word;
};

}  // namespace

int main() {
  using namespace ns_util;
  const uint32_t machine = CpuFlags();
  const uint32_t base = kCpuBase | kCpuMmx;
  const Level all[] = {{"sse2", base | kCpuSse2},
                       {"ssse3", base | kCpuSse2 | kCpuSsse3},
                       {"sse41", base | kCpuSse2 | kCpuSsse3 | kCpuSse41},
                       {"avx2", base | kCpuSse2 | kCpuSsse3 | kCpuSse41 | kCpuAvx | kCpuAvx2}};
  std::printf("machine flag word 0x%x\n", machine);
  KernelObjectSet plain(0);
  std::vector<std::pair<Level, std::unique_ptr<KernelObjectSet>>> levels;
  for (const Level& l : all) {
    const uint32_t bits = l.word & ~base & ~kCpuAvx;
    if ((machine & bits) != bits) {
      std::printf("level %s: not on this machine, skipped\n", l.name);
      continue;
    }
    levels.emplace_back(l, std::make_unique<KernelObjectSet>(l.word));
  }
  std::printf("\n%-22s %-24s %-6s %12s %12s %9s\n", "object", "slot", "level", "plain ns", "optimised ns", "speed-up");
  auto start = std::make_unique<KernelArgs>();
  for (const codec_test::SlotChoice& c : codec_test::KernelSlotChoices()) {
    const KernelRow* row = nullptr;
    for (const KernelRow& r : codec_test::KernelParityTable()) {
      if (std::strcmp(r.object, c.object) == 0 && std::strcmp(r.slot, c.slot) == 0) row = &r;
    }
    if (!row) continue;
    std::mt19937 rng(1);
    std::memset(start.get(), 0, sizeof(KernelArgs));
    row->generate(rng, 3, start.get());  // a smooth random walk: edges to filter
    const void* previous = c.get(plain.objects);
    double plain_ns = -1;
    for (const auto& [level, set] : levels) {
      const void* routine = c.get(set->objects);
      if (routine == previous) continue;
      previous = routine;
      if (plain_ns < 0) plain_ns = TimeRow(*row, plain.objects, *start);
      const double ns = TimeRow(*row, set->objects, *start);
      std::printf("%-22s %-24s %-6s %12.1f %12.1f %9.2f\n", c.object, c.slot, level.name, plain_ns, ns, plain_ns / ns);
    }
  }
  return 0;
}
