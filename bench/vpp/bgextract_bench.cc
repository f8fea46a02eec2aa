// Speed of the background extraction's frame (portable kernels): block statistics, regions,
// mask, refinement and composition, with the truth seam standing in for region selection and
// classification, on 1280 x 720 and 1920 x 1080 scenes with one and four workers (a fresh
// object per case, the core count overridden), beside a memcpy of the I420 frame and the
// converter's NV12-to-planar-RGB conversion of it, measured in the same run.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/bench_ratio.h"
#include "codec/util/cpu.h"
#include "vpp/bgextract/background_extraction.h"
#include "vpp/bgextract/tests/bg_truth_seam.h"
#include "vpp/color_convert.h"
#include "vpp/tests/vpp_pictures.h"
#include "vpp/tests/vpp_scenes.h"

namespace {

using vpp_test::Pic;

vpp_test::SceneFrame Scene(int w, int h) {
  vpp_test::SceneSpec spec;
  spec.width = w;
  spec.height = h;
  spec.noise_sigma = 3.0;
  vpp_test::SceneGenerator gen(spec);
  vpp_test::SceneFrame f;
  gen.Render(0, &f);
  return f;
}

void BM_memcpy_i420(benchmark::State& state) {
  const size_t w = static_cast<size_t>(state.range(0)), h = static_cast<size_t>(state.range(1));
  bench::memcpy_anchor(state, w * h * 3 / 2);
}

void BM_nv12_to_rgbp(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  auto src = vpp_test::ScenePicture(Scene(w, h), NV12);
  Pic dst(RGBP, w, h);
  std::unique_ptr<ns_vpp::hvqCColorSpaceCvt> cvt(ns_vpp::hvqCColorSpaceCvt::Create(ns_util::CpuFlags()));
  for (auto _ : state) {
    if ((cvt->Process(&src->rec, &dst.rec) & 0xffff) != 0) state.SkipWithError("conversion failed");
  }
}

void BM_extract(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  const int workers = static_cast<int>(state.range(2));
  const vpp_test::SceneFrame f = Scene(w, h);
  auto src = vpp_test::ScenePicture(f, NV12);
  Pic dst(I420, (w + 15) & ~15, (h + 15) & ~15);  // the destination holds whole blocks
  std::unique_ptr<ns_vpp::hvqCBackgroundExtraction> e;
  {
    vpp_test::CoreOverride cpu(workers == 1 ? 1 : 8);
    e.reset(static_cast<ns_vpp::hvqCBackgroundExtraction*>(
        ns_vpp::hvqCBackgroundExtraction::Create(ns_util::CpuFlags())));
  }
  vpp_test::TruthSeam seam;
  seam.mask = f.mask.data();
  seam.width = w;
  seam.height = h;
  seam.Attach(e.get());
  hvqBgKeyColor key{};
  key.uFlags = 20u | (24u << 8) | (24u << 16) | (1u << 25);
  key.u8Rgb[0] = key.u8Rgb[1] = key.u8Rgb[2] = 128;
  if (e->SetParam(1, &key) != 0) state.SkipWithError("key colour refused");
  for (auto _ : state) {
    if (e->Process(&src->rec, &dst.rec) != 0) state.SkipWithError("frame failed");
  }
  const int used = e->multi_thread() ? e->thread_num() : 1;
  if (used != workers) state.SkipWithError("unexpected worker count");
}

BENCHMARK(BM_memcpy_i420)->Name("memcpy_i420")->Args({1280, 720})->Args({1920, 1080});
BENCHMARK(BM_nv12_to_rgbp)->Name("nv12_to_rgbp")->Args({1280, 720})->Args({1920, 1080});
BENCHMARK(BM_extract)
    ->Name("extract_seam")
    ->Args({1280, 720, 1})
    ->Args({1280, 720, 4})
    ->Args({1920, 1080, 1})
    ->Args({1920, 1080, 4})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return bench::run_and_print_ratios(
      argc, argv,
      {{"720p, 1 worker / memcpy", "extract_seam/1280/720/1/real_time", "memcpy_i420/1280/720"},
       {"720p, 4 workers / memcpy", "extract_seam/1280/720/4/real_time", "memcpy_i420/1280/720"},
       {"1080p, 1 worker / memcpy", "extract_seam/1920/1080/1/real_time", "memcpy_i420/1920/1080"},
       {"1080p, 4 workers / memcpy", "extract_seam/1920/1080/4/real_time", "memcpy_i420/1920/1080"},
       {"720p, 1 worker / NV12 to RGB", "extract_seam/1280/720/1/real_time", "nv12_to_rgbp/1280/720"},
       {"720p, 4 workers / NV12 to RGB", "extract_seam/1280/720/4/real_time", "nv12_to_rgbp/1280/720"},
       {"1080p, 1 worker / NV12 to RGB", "extract_seam/1920/1080/1/real_time", "nv12_to_rgbp/1920/1080"},
       {"1080p, 4 workers / NV12 to RGB", "extract_seam/1920/1080/4/real_time", "nv12_to_rgbp/1920/1080"}},
      "extraction");
}
