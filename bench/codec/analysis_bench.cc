// Picture statistics of a 1080p pair for each of the six kernel types, on one band and on
// eight workers, with the portable routines (flag word 0) and the machine's kernels, beside a
// memcpy of the two luma planes; and the machine's kernels against the portable routines.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_ratio.h"
#include "codec/encoder/pic_stats.h"
#include "codec/frontend/enc_config.h"
#include "codec/util/cpu.h"

namespace {

using namespace ns_avc;

// Times one Compute call per iteration over a single synthetic picture pair, then turns the
// measured times into a table of ratios. The benchmarks only register rows; main runs them through
// a reporter that keeps times by row name and finds each one again by rebuilding that name. Names
// and argument labels must therefore agree between the registrations and main.
constexpr int kW = 1920, kH = 1088;
// The flags that select each kernel type (1, 12, 15, 113, 125, 127).
constexpr uint32_t kFlags[6] = {2, 1, 9, 16, 20, 30};
// Parallel to kFlags: index 2 pairs flag word 9 with type 15. Row names carry the index, and only
// the printed table shows these numbers.
constexpr int kTypes[6] = {1, 12, 15, 113, 125, 127};

struct Pair {
  Pair() : src(size_t{kW} * kH), ref(size_t{kW} * kH) {
    std::mt19937 g(3);
    for (auto& v : src) v = static_cast<uint8_t>(g());
    // The offset runs from -4 to 4 and the cast wraps modulo 256, so a source pixel of 2 with
    // offset -4 becomes 254.
    for (size_t i = 0; i < ref.size(); ++i) ref[i] = static_cast<uint8_t>(src[i] + g() % 9 - 4);
    // The pictures point into this object's own vectors, so a copied Pair would still refer to the
    // original's pixels.
    s.y = src.data();
    r.y = ref.data();
    s.width = r.width = kW;
    s.height = r.height = kH;
    s.luma_stride = r.luma_stride = kW;
    r.noise_level = 512;
  }
  std::vector<uint8_t> src, ref;
  hvqAnalysisPicture s, r;
};

void BM_Stats(benchmark::State& state) {
  // Built on the first call and shared by every row, which keeps the pixel filling out of the
  // timed loop.
  static Pair pair;
  const int type = static_cast<int>(state.range(0));
  const int threads = static_cast<int>(state.range(1));
  const uint32_t word = state.range(2) != 0 ? ns_util::CpuFlags() : 0;
  hvqEncLayerConfig config;
  std::memset(&config, 0, sizeof(config));
  config.rc_mode = config.aq = config.bgd = 1;
  ns_util::hvqCThreadMgrWrapper wrapper;
  if (wrapper.Create(threads) != 0) {
    state.SkipWithError("no pool");
    return;
  }
  hvqCPicStats* p = nullptr;
  hvqCPicStats::Create(&p, &wrapper, word);
  // Declared after wrapper, so the statistics object is destroyed before the thread manager it was
  // given.
  std::unique_ptr<hvqCPicStats> stats(p);
  stats->Allocate(0x7F, kW, kH);
  stats->SetBands();
  for (auto _ : state) {
    stats->Compute(&pair.s, &pair.r, config, 31, kFlags[type]);
    benchmark::DoNotOptimize(stats->total_activity());
  }
}

void BM_Memcpy(benchmark::State& state) { bench::memcpy_anchor(state, size_t{kW} * kH * 2); }

// Real time is measured because work may run on other threads; it also adds the "/real_time"
// suffix that main looks up.
BENCHMARK(BM_Stats)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5}, {1, 8}, {0, 1}})
    ->ArgNames({"type", "threads", "simd"})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(BM_Memcpy)->Name("stats/memcpy/2luma")->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::recording_reporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  std::printf("\nmachine flag word 0x%x\n", ns_util::CpuFlags());
  const char* anchor = "stats/memcpy/2luma/real_time";
  auto time_of = [&](const std::string& name) {
    const auto it = rep.times.find(name);
    // A row left out by a filter gives -1, which the table reports as not measured.
    return it == rep.times.end() ? -1.0 : it->second;
  };
  const double copy = time_of(anchor);
  std::printf("\nratios (statistics time / memcpy time; portable, kernels; kernels / portable):\n");
  for (int i = 0; i < 6; ++i) {
    for (int t : {1, 8}) {
      const std::string stem = "BM_Stats/type:" + std::to_string(i) + "/threads:" + std::to_string(t) + "/simd:";
      const double plain = time_of(stem + "0/real_time"), fast = time_of(stem + "1/real_time");
      if (plain <= 0 || fast <= 0 || copy <= 0) {
        std::printf("  type %3d, %-14s (not measured)\n", kTypes[i], t == 1 ? "one band" : "eight workers");
        continue;
      }
      // Times of 800, 200 and 400 for portable, kernels and memcpy print 2.00, 0.50 and 0.25.
      std::printf("  type %3d, %-14s %6.2f %6.2f %6.2f\n", kTypes[i], t == 1 ? "one band" : "eight workers",
                  plain / copy, fast / copy, fast / plain);
    }
  }
  benchmark::Shutdown();
  return 0;
}
