// Speed of the encoder's detectors and scrolling detection on 1080p pictures (portable kernels):
// content detection of the whole picture in both modes, scene-change detection with and without
// the brightness test (a fade, so the test runs its second count), and scrolling detection of a
// 1080p rectangle scrolled by 40 rows, each beside a memcpy of the luma plane in the same run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "bench/bench_ratio.h"
#include "vpp/content_detect.h"
#include "vpp/scene_change_detect.h"
#include "vpp/scrolling_detect.h"
#include "vpp/tests/vpp_pictures.h"

namespace {

using vpp_test::Pic;

constexpr int kW = 1920, kH = 1080;

// Screen-like content: flat areas, text-like blocks of two levels and noisy picture areas.
std::unique_ptr<Pic> ScreenPicture(int w, int h, uint32_t seed) {
  auto p = std::make_unique<Pic>(I420, w, h);
  p->Fill(seed);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int area = (x / 320 + y / 270) % 3;
      uint8_t& s = p->at(0, x, y);
      if (area == 0) s = 200;
      if (area == 1) s = ((x / 3 + y / 5 + (x * y) % 7) & 1) ? 30 : 220;
    }
  }
  return p;
}

void BM_memcpy_luma(benchmark::State& state) { bench::memcpy_anchor(state, size_t{kW} * kH); }

void BM_content(benchmark::State& state) {
  auto pic = ScreenPicture(kW, kH, 1);
  std::unique_ptr<ns_avc::hvqCContentDetect> det(ns_avc::hvqCContentDetect::Create());
  const ns_vpp::hvqVppRect whole{0, 0, kW, kH};
  int32_t mode = static_cast<int32_t>(state.range(0));
  for (auto _ : state) {
    ns_avc::hvqContentRectParams p{&whole, 0, 1};
    det->SetParam(0, &p);
    det->SetParam(1, &mode);
    det->Process(&pic->rec, nullptr);
  }
  benchmark::DoNotOptimize(det->text_count());
}

void BM_scene(benchmark::State& state) {
  auto ref = ScreenPicture(kW, kH, 2);
  Pic cur(I420, kW, kH);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) cur.at(0, x, y) = static_cast<uint8_t>(ref->at(0, x, y) / 2);
  }
  std::unique_ptr<ns_avc::hvqCSceneChangeDetect> det(ns_avc::hvqCSceneChangeDetect::Create());
  int32_t brightness = static_cast<int32_t>(state.range(0));
  det->SetParam(0, &ref->rec);
  det->SetParam(1, &brightness);
  for (auto _ : state) det->Process(&cur.rec, nullptr);
  int32_t result = 0;
  det->GetParam(2, &result);
  benchmark::DoNotOptimize(result);
}

void BM_scroll(benchmark::State& state) {
  Pic tall(I420, kW, kH + 80);
  tall.Fill(3);
  Pic ref(I420, kW, kH), cur(I420, kW, kH);
  for (int y = 0; y < kH; ++y) {
    std::memcpy(ref.row(0, y), tall.row(0, y + 40), kW);
    std::memcpy(cur.row(0, y), tall.row(0, y + 80), kW);
  }
  for (int c = 1; c <= 2; ++c) {
    for (int y = 0; y < kH / 2; ++y) {
      std::memcpy(ref.row(c, y), tall.row(c, y + 20), kW / 2);
      std::memcpy(cur.row(c, y), tall.row(c, y + 40), kW / 2);
    }
  }
  std::unique_ptr<ns_vpp::hvqCScrollingDetect> det(ns_vpp::hvqCScrollingDetect::Create());
  const ns_vpp::hvqScrollRect rect{0, 0, kW, kH};
  ns_vpp::hvqScrollResult result{};
  ns_vpp::hvqScrollParams p{&rect, &result, 1};
  det->SetParam(0, &ref.rec);
  det->SetParam(1, &p);
  for (auto _ : state) det->Process(&cur.rec, nullptr);
  if (result.dy != 40) state.SkipWithError("scrolling detection missed the shift");
}

BENCHMARK(BM_memcpy_luma)->Name("memcpy_luma_1080p");
BENCHMARK(BM_content)->Name("content_mode1_1080p")->Arg(1);
BENCHMARK(BM_content)->Name("content_mode2_1080p")->Arg(2);
BENCHMARK(BM_scene)->Name("scene_1080p")->Arg(0);
BENCHMARK(BM_scene)->Name("scene_brightness_1080p")->Arg(1);
BENCHMARK(BM_scroll)->Name("scroll_1080p");

}  // namespace

int main(int argc, char** argv) {
  return bench::run_and_print_ratios(
      argc, argv,
      {{"content detection, mode 1 / memcpy", "content_mode1_1080p/1", "memcpy_luma_1080p"},
       {"content detection, mode 2 / memcpy", "content_mode2_1080p/2", "memcpy_luma_1080p"},
       {"scene change / memcpy", "scene_1080p/0", "memcpy_luma_1080p"},
       {"scene change, brightness / memcpy", "scene_brightness_1080p/1", "memcpy_luma_1080p"},
       {"scrolling detection / memcpy", "scroll_1080p", "memcpy_luma_1080p"}},
      "detector");
}
