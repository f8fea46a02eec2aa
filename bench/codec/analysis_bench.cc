// Picture statistics of a 1080p pair for each of the six kernel types, on one band and on
// eight workers, beside a memcpy of the two luma planes (the portable kernels for now).
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_ratio.h"
#include "codec/encoder/pic_stats.h"
#include "codec/frontend/enc_config.h"

namespace {

using namespace ns_avc;

constexpr int kW = 1920, kH = 1088;
// The flags that select each kernel type (1, 12, 15, 113, 125, 127).
constexpr uint32_t kFlags[6] = {2, 1, 9, 16, 20, 30};
constexpr int kTypes[6] = {1, 12, 15, 113, 125, 127};

struct Pair {
  Pair() : src(size_t{kW} * kH), ref(size_t{kW} * kH) {
    std::mt19937 g(3);
    for (auto& v : src) v = static_cast<uint8_t>(g());
    for (size_t i = 0; i < ref.size(); ++i) ref[i] = static_cast<uint8_t>(src[i] + g() % 9 - 4);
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
  static Pair pair;
  const int type = static_cast<int>(state.range(0));
  const int threads = static_cast<int>(state.range(1));
  hvqEncLayerConfig config;
  std::memset(&config, 0, sizeof(config));
  config.rc_mode = config.aq = config.bgd = 1;
  ns_util::hvqCThreadMgrWrapper wrapper;
  if (wrapper.Create(threads) != 0) {
    state.SkipWithError("no pool");
    return;
  }
  hvqCPicStats* p = nullptr;
  hvqCPicStats::Create(&p, &wrapper, 0);
  std::unique_ptr<hvqCPicStats> stats(p);
  stats->Allocate(0x7F, kW, kH);
  stats->SetBands();
  for (auto _ : state) {
    stats->Compute(&pair.s, &pair.r, config, 31, kFlags[type]);
    benchmark::DoNotOptimize(stats->total_activity());
  }
}

void BM_Memcpy(benchmark::State& state) { bench::memcpy_anchor(state, size_t{kW} * kH * 2); }

BENCHMARK(BM_Stats)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5}, {1, 8}})
    ->ArgNames({"type", "threads"})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(BM_Memcpy)->Name("stats/memcpy/2luma")->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // Names as google-benchmark forms them from the arguments above.
  static std::vector<std::string> names, whats;
  for (int i = 0; i < 6; ++i)
    for (int t : {1, 8}) {
      names.push_back("BM_Stats/type:" + std::to_string(i) + "/threads:" + std::to_string(t) + "/real_time");
      whats.push_back("type " + std::to_string(kTypes[i]) + (t == 1 ? ", one band" : ", eight workers") +
                      " / memcpy");
    }
  const char* anchor = "stats/memcpy/2luma/real_time";
  return bench::run_and_print_ratios(
      argc, argv,
      {{whats[0].c_str(), names[0].c_str(), anchor},   {whats[1].c_str(), names[1].c_str(), anchor},
       {whats[2].c_str(), names[2].c_str(), anchor},   {whats[3].c_str(), names[3].c_str(), anchor},
       {whats[4].c_str(), names[4].c_str(), anchor},   {whats[5].c_str(), names[5].c_str(), anchor},
       {whats[6].c_str(), names[6].c_str(), anchor},   {whats[7].c_str(), names[7].c_str(), anchor},
       {whats[8].c_str(), names[8].c_str(), anchor},   {whats[9].c_str(), names[9].c_str(), anchor},
       {whats[10].c_str(), names[10].c_str(), anchor}, {whats[11].c_str(), names[11].c_str(), anchor}},
      "statistics");
}
