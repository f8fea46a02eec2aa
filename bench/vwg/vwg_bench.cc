// 1080p I420 to planar RGB (rotations 0 and 1) and one background-extraction pass per mode
// through the OpenCL layer on the CPU runtime (the simulated GPU driver in place of "OpenCL"),
// beside the CPU conversion to planar RGB, swscale (yuv420p to gbrp, one thread) and libyuv's
// I420ToRGB24. Every figure is after a warm-up pass; on the CPU runtime the ratios show the
// layer's overhead (uploads, mapping, runs), not a GPU's speed.
#include <libyuv/convert_argb.h>
#include <stdlib.h>

#include <cstring>
#include <memory>
#include <vector>

#include "bench/bench_ratio.h"
#include "platform/module/module.h"
#include "platform/opencl/persona.h"
#include "vpp/color_kernels.h"
#include "vpp/vwg/vwg_layer.h"

extern "C" {
#include <libavutil/log.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace {

constexpr int kW = 1920, kH = 1080;

struct Frame {
  std::vector<uint8_t> y = std::vector<uint8_t>(kW * kH), u = std::vector<uint8_t>(kW * kH / 4),
                       v = std::vector<uint8_t>(kW * kH / 4);
  Frame() {
    for (size_t i = 0; i < y.size(); ++i) y[i] = static_cast<uint8_t>(i * 7 + i / kW);
    for (size_t i = 0; i < u.size(); ++i) u[i] = static_cast<uint8_t>(100 + i % 50);
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(120 + i % 40);
  }
};

struct Rgb {
  std::vector<uint8_t> mem = std::vector<uint8_t>(3 * kW * kH);
  uint8_t* p(int i) { return mem.data() + static_cast<size_t>(i) * kW * kH; }
};

ns_vwg::vwgPicture I420Picture(Frame& f) {
  ns_vwg::vwgPicture p{};
  p.planes[0] = f.y.data();
  p.planes[1] = f.u.data();
  p.planes[2] = f.v.data();
  p.width = kW;
  p.height = kH;
  p.sizeInfo[2] = kW;
  p.sizeInfo[3] = kH;
  p.planeSizes[0] = kW * kH;
  p.planeSizes[1] = p.planeSizes[2] = kW * kH / 4;
  p.strides[0] = kW;
  p.strides[1] = p.strides[2] = kW / 2;
  p.format = ns_vwg::kFormatI420;
  return p;
}

ns_vwg::vwgPicture RgbPicture(Rgb& r, int w, int h) {
  ns_vwg::vwgPicture p{};
  for (int i = 0; i < 3; ++i) {
    p.planes[i] = r.p(i);
    p.planeSizes[i] = w * h;
    p.strides[i] = w;
  }
  p.width = w;
  p.height = h;
  p.sizeInfo[2] = w;
  p.sizeInfo[3] = h;
  p.format = ns_vwg::kFormatRGBP;
  return p;
}

// One ready platform and wrapper on the simulated driver for the whole run.
struct Gpu {
  vwgPlatform* platform = nullptr;
  ns_vwg::vwgWrapper* wrapper = nullptr;
  Gpu() {
    ::setenv("POCL_CACHE_DIR", VWG_POCL_CACHE, 1);
    plat::module::testing::substitute("OpenCL", VWG_PERSONA);
    hvq::Result status = 0;
    vwgPlatformParams params;
    platform = ns_vwg::CreatePlatform(&status, &params);
    auto* imp = dynamic_cast<ns_vwg::vwgPlatformImp*>(platform);
    if (imp == nullptr || imp->WaitForWorker() != 0) return;
    hvq::Result r = 0;
    wrapper = dynamic_cast<ns_vwg::vwgWrapper*>(ns_vwg::CreateWrapper(platform, &r));
  }
};
Gpu& TheGpu() {
  static Gpu* g = new Gpu;  // kept to the end of the run
  return *g;
}

void GpuConvert(benchmark::State& state, int rot) {
  Gpu& gpu = TheGpu();
  if (gpu.wrapper == nullptr) {
    state.SkipWithError("no OpenCL platform");
    return;
  }
  Frame f;
  Rgb out;
  ns_vwg::vwgPicture src = I420Picture(f);
  const bool turned = rot == 1 || rot == 3;
  ns_vwg::vwgPicture dst = RgbPicture(out, turned ? kH : kW, turned ? kW : kH);
  ns_vwg::vwgCscParam param{0, &src, 0, 0, &dst, 0, 0, &rot};
  gpu.wrapper->InitMethod(1);
  auto pass = [&] {
    return gpu.wrapper->SetMethodParam(1, &param, 1) == 0 && gpu.wrapper->RunMethod(1) == 0;
  };
  pass();  // warm-up: the runtime compiles the kernel for this work size
  if (!pass()) {
    state.SkipWithError("conversion failed");
    return;
  }
  for (auto _ : state) {
    if (!pass()) state.SkipWithError("conversion failed");
    benchmark::DoNotOptimize(out.mem.data());
  }
  gpu.wrapper->RemoveMethod(1);
}

void GpuBackground(benchmark::State& state, int mode) {
  Gpu& gpu = TheGpu();
  if (gpu.wrapper == nullptr) {
    state.SkipWithError("no OpenCL platform");
    return;
  }
  Frame f;
  Rgb rgb, bgd;
  ns_vwg::vwgPicture src = I420Picture(f);
  ns_vwg::vwgPicture rgb_pic = RgbPicture(rgb, kW, kH);
  ns_vwg::vwgPicture bgd_pic = RgbPicture(bgd, kW, kH);
  Frame outf;
  ns_vwg::vwgPicture out = I420Picture(outf);
  int rot = 0;
  ns_vwg::vwgCscParam param{0, &src, 0, 0, &rgb_pic, 1, 0, &rot};
  gpu.wrapper->InitMethod(1);
  if (gpu.wrapper->SetMethodParam(1, &param, 1) != 0 || gpu.wrapper->RunMethod(1) != 0) {
    state.SkipWithError("conversion failed");
    return;
  }
  const int bw = (kW + 15) / 16, bh = (kH + 15) / 16;
  const int mstride = 16 + bw * 16 + 4, mrows = bh * 16 + 8;
  std::vector<uint8_t> matte(static_cast<size_t>(mstride) * mrows), flags(bw * bh);
  std::vector<uint32_t> table(361 * 181, 20u | (80u << 16));
  ns_vwg::vwgPlaneDesc planes[2] = {{matte.data(), nullptr, nullptr, 2, mstride, mrows, mstride},
                                    {flags.data(), nullptr, nullptr, 1, bw * bh, 1, bw * bh}};
  ns_vwg::vwgPlaneDesc table_plane{reinterpret_cast<uint8_t*>(table.data()), nullptr, nullptr, 1,
                                   361 * 181 * 4, 1, 361 * 181 * 4};
  ns_vwg::vwgBsParams bs{{-8, 8, 6, 40, -30, 30, 13, 235, 16, 0, 0}, 0};
  ns_vwg::vwgRvParams rv{120, (70 << 16) | 60, {(600 << 16) | (0xffff & -300), 0xffff & -300},
                         {(200 << 16) | 100, (250 << 16) | 150}, 40};
  void* host = rgb.p(0);
  gpu.wrapper->InitMethod(0);
  auto pass = [&](int m) {
    std::vector<ns_vwg::vwgParamItem> items = {{0, &m, 0}, {1, &host, 1}, {2, &out, 0},
                                               {3, &bgd_pic, 0},
                                               {4, m == 3 ? static_cast<void*>(&rv) : &bs, 0},
                                               {5, planes, 0}, {6, &table_plane, 0}};
    return gpu.wrapper->SetMethodParam(0, items.data(), static_cast<int>(items.size())) == 0 &&
           gpu.wrapper->RunMethod(0) == 0;
  };
  // Warm-up: a key pass (the composite modes read its matte), then the measured mode. The
  // runtime compiles a kernel at its first run, which may pass the half-second watchdog: the
  // first passes may fail, the ones after them must not.
  pass(0);
  pass(mode);
  if (!pass(0) || !pass(mode)) {
    state.SkipWithError("background extraction failed");
    return;
  }
  for (auto _ : state) {
    if (!pass(mode)) state.SkipWithError("background extraction failed");
    benchmark::DoNotOptimize(outf.y.data());
  }
  gpu.wrapper->RemoveMethod(0);
  gpu.wrapper->RemoveMethod(1);
}

void CpuConvert(benchmark::State& state) {
  Frame f;
  Rgb out;
  for (auto _ : state) {
    ns_vpp::I420ToPlanarRgb<1>(out.p(0), out.p(1), out.p(2), kW, f.y.data(), f.u.data(),
                               f.v.data(), kW, kH, kW, kW / 2);
    benchmark::DoNotOptimize(out.mem.data());
  }
}

void Swscale(benchmark::State& state) {
  Frame f;
  Rgb out;
  SwsContext* ctx = sws_getContext(kW, kH, AV_PIX_FMT_YUV420P, kW, kH, AV_PIX_FMT_GBRP,
                                   SWS_POINT, nullptr, nullptr, nullptr);
  if (ctx == nullptr) {
    state.SkipWithError("no swscale context");
    return;
  }
  const uint8_t* sp[4] = {f.y.data(), f.u.data(), f.v.data(), nullptr};
  const int sst[4] = {kW, kW / 2, kW / 2, 0};
  // gbrp keeps G, B, R in that plane order.
  uint8_t* dp[4] = {out.p(1), out.p(2), out.p(0), nullptr};
  const int dst[4] = {kW, kW, kW, 0};
  for (auto _ : state) {
    sws_scale(ctx, sp, sst, 0, kH, dp, dst);
    benchmark::DoNotOptimize(out.mem.data());
  }
  sws_freeContext(ctx);
}

void LibyuvRgb24(benchmark::State& state) {
  Frame f;
  std::vector<uint8_t> out(static_cast<size_t>(3) * kW * kH);
  for (auto _ : state) {
    libyuv::I420ToRGB24(f.y.data(), kW, f.u.data(), kW / 2, f.v.data(), kW / 2, out.data(),
                        3 * kW, kW, kH);
    benchmark::DoNotOptimize(out.data());
  }
}

}  // namespace

BENCHMARK_CAPTURE(GpuConvert, rot0, 0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(GpuConvert, rot1, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(GpuBackground, mode0, 0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(GpuBackground, mode1, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(GpuBackground, mode2, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(GpuBackground, mode3, 3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CpuConvert)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Swscale)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LibyuvRgb24)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  av_log_set_level(AV_LOG_ERROR);  // swscale names the planar RGB path it has no SIMD for
  // Real time throughout: the runtime's own threads do the work of the OpenCL figures.
  return bench::run_and_print_ratios(
      argc, argv,
      {{"OpenCL I420 to RGBP, rot 0 / CPU", "GpuConvert/rot0/real_time", "CpuConvert/real_time"},
       {"OpenCL I420 to RGBP, rot 1 / CPU", "GpuConvert/rot1/real_time", "CpuConvert/real_time"},
       {"OpenCL I420 to RGBP, rot 0 / swscale", "GpuConvert/rot0/real_time", "Swscale/real_time"},
       {"OpenCL I420 to RGBP, rot 0 / libyuv RGB24", "GpuConvert/rot0/real_time", "LibyuvRgb24/real_time"},
       {"CPU I420 to RGBP / swscale", "CpuConvert/real_time", "Swscale/real_time"},
       {"OpenCL key pass, mode 0 / CPU conv.", "GpuBackground/mode0/real_time", "CpuConvert/real_time"},
       {"OpenCL key pass, mode 1 / CPU conv.", "GpuBackground/mode1/real_time", "CpuConvert/real_time"},
       {"OpenCL composite, mode 2 / CPU conv.", "GpuBackground/mode2/real_time", "CpuConvert/real_time"},
       {"OpenCL composite, mode 3 / CPU conv.", "GpuBackground/mode3/real_time", "CpuConvert/real_time"}},
      "OpenCL layer or CPU");
}
