// Speed of the video processing library's colour conversion and scaling (portable kernels)
// beside libyuv (with its SIMD and with MaskCpuFlags(1), its portable rows), swscale (one
// thread; also after av_force_cpu_flags(0)) and a memcpy of the source frame, in the same
// process. Ours runs single-slice (one thread) and sliced (the default thread count). The
// ratios printed at the end are time ours / time anchor.
#include <benchmark/benchmark.h>

#include <libyuv/convert.h>
#include <libyuv/convert_argb.h>
#include <libyuv/convert_from.h>
#include <libyuv/convert_from_argb.h>
#include <libyuv/cpu_id.h>
#include <libyuv/scale.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/cpu.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "bench/bench_ratio.h"
#include "codec/util/cpu.h"
#include "vpp/bilinear.h"
#include "vpp/color_convert.h"
#include "vpp/tests/vpp_pictures.h"

namespace {

using vpp_test::Pic;

struct Op {
  const char* name;
  uint32_t src, dst;
  int range;        // ours: 0 limited, 1 full
  int scale;        // 0 conversion, 1 to 720p bilinear, 2 to half size
  AVPixelFormat sws_src, sws_dst;
  int sws_flags;
};

const Op kOps[] = {
    {"i420_to_bgrx_limited", I420, BGRX32, 0, 0, AV_PIX_FMT_YUV420P, AV_PIX_FMT_BGR0, SWS_BILINEAR},
    {"i420_to_bgrx_full", I420, BGRX32, 1, 0, AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_BGR0, SWS_BILINEAR},
    {"bgrx_to_i420", BGRX32, I420, 0, 0, AV_PIX_FMT_BGR0, AV_PIX_FMT_YUV420P, SWS_BILINEAR},
    {"nv12_to_i420", NV12, I420, 1, 0, AV_PIX_FMT_NV12, AV_PIX_FMT_YUV420P, SWS_BILINEAR},
    {"yuy2_to_i420", YUY2, I420, 1, 0, AV_PIX_FMT_YUYV422, AV_PIX_FMT_YUV420P, SWS_BILINEAR},
    {"i420_to_nv12", I420, NV12, 1, 0, AV_PIX_FMT_YUV420P, AV_PIX_FMT_NV12, SWS_BILINEAR},
    {"scale_bilinear_to_720p", I420, I420, 1, 1, AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV420P, SWS_BILINEAR},
    {"scale_2to1", I420, I420, 1, 2, AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV420P, SWS_AREA},
};

// A filled source frame and its target of the operation's size.
struct Frames {
  Frames(const Op& op, int w, int h)
      : tw(op.scale == 1 ? 1280 : (op.scale == 2 ? w / 2 : w)),
        th(op.scale == 1 ? 720 : (op.scale == 2 ? h / 2 : h)),
        src(op.src, w, h),
        dst(op.dst, tw, th) {
    src.Fill(1);
  }
  int tw, th;
  Pic src;
  Pic dst;
};

void Ours(benchmark::State& state, const Op* op, int w, int h, bool sliced) {
  Frames f(*op, w, h);
  Pic& src = f.src;
  Pic& dst = f.dst;
  std::unique_ptr<ns_vpp::hvqIVppAlgoBase> algo;
  if (op->scale) {
    // The scaler takes its band count from the core count it sees when made: one core gives
    // one band.
    ns_util::CpuOverride one_core;
    one_core.physical_cores = 1;
    if (!sliced) ns_util::SetCpuOverride(&one_core);
    algo.reset(ns_vpp::hvqCBilinear::Create(0));
    ns_util::SetCpuOverride(nullptr);
  } else {
    auto* c = ns_vpp::hvqCColorSpaceCvt::Create(0);
    int32_t range = op->range, threads = sliced ? 0 : 1;
    c->SetParam(0, &range);
    c->SetParam(64, &threads);
    algo.reset(c);
  }
  for (auto _ : state) {
    if (algo->Process(&src.rec, &dst.rec) != 0) state.SkipWithError("process failed");
    benchmark::DoNotOptimize(dst.buf[0].data());
  }
}

void Libyuv(benchmark::State& state, const Op* op, int w, int h, bool portable) {
  Frames f(*op, w, h);
  Pic& src = f.src;
  Pic& dst = f.dst;
  const int tw = f.tw, th = f.th;
  libyuv::MaskCpuFlags(portable ? 1 : -1);
  uint8_t* const* s = src.rec.plane;
  const int32_t* ss = src.rec.stride;
  uint8_t* const* d = dst.rec.plane;
  const int32_t* ds = dst.rec.stride;
  const std::string name = op->name;
  for (auto _ : state) {
    if (name == "i420_to_bgrx_limited") {
      libyuv::I420ToARGB(s[0], ss[0], s[1], ss[1], s[2], ss[2], d[0], ds[0], w, h);
    } else if (name == "i420_to_bgrx_full") {
      libyuv::J420ToARGB(s[0], ss[0], s[1], ss[1], s[2], ss[2], d[0], ds[0], w, h);
    } else if (name == "bgrx_to_i420") {
      libyuv::ARGBToI420(s[0], ss[0], d[0], ds[0], d[1], ds[1], d[2], ds[2], w, h);
    } else if (name == "nv12_to_i420") {
      libyuv::NV12ToI420(s[0], ss[0], s[1], ss[1], d[0], ds[0], d[1], ds[1], d[2], ds[2], w, h);
    } else if (name == "yuy2_to_i420") {
      libyuv::YUY2ToI420(s[0], ss[0], d[0], ds[0], d[1], ds[1], d[2], ds[2], w, h);
    } else if (name == "i420_to_nv12") {
      libyuv::I420ToNV12(s[0], ss[0], s[1], ss[1], s[2], ss[2], d[0], ds[0], d[1], ds[1], w, h);
    } else {
      libyuv::I420Scale(s[0], ss[0], s[1], ss[1], s[2], ss[2], w, h, d[0], ds[0], d[1], ds[1],
                        d[2], ds[2], tw, th,
                        op->scale == 1 ? libyuv::kFilterBilinear : libyuv::kFilterBox);
    }
    benchmark::DoNotOptimize(d[0]);
  }
  libyuv::MaskCpuFlags(-1);
}

void Swscale(benchmark::State& state, const Op* op, int w, int h, bool portable) {
  Frames f(*op, w, h);
  Pic& src = f.src;
  Pic& dst = f.dst;
  const int tw = f.tw, th = f.th;
  if (portable) av_force_cpu_flags(0);
  SwsContext* ctx = sws_getContext(w, h, op->sws_src, tw, th, op->sws_dst, op->sws_flags,
                                   nullptr, nullptr, nullptr);
  if (ctx == nullptr) {
    state.SkipWithError("no swscale context");
    if (portable) av_force_cpu_flags(-1);
    return;
  }
  const uint8_t* sp[4] = {src.rec.plane[0], src.rec.plane[1], src.rec.plane[2], nullptr};
  const int sst[4] = {src.rec.stride[0], src.rec.stride[1], src.rec.stride[2], 0};
  uint8_t* dp[4] = {dst.rec.plane[0], dst.rec.plane[1], dst.rec.plane[2], nullptr};
  const int dst_[4] = {dst.rec.stride[0], dst.rec.stride[1], dst.rec.stride[2], 0};
  for (auto _ : state) {
    sws_scale(ctx, sp, sst, 0, h, dp, dst_);
    benchmark::DoNotOptimize(dp[0]);
  }
  sws_freeContext(ctx);
  if (portable) av_force_cpu_flags(-1);
}

void Memcpy(benchmark::State& state, const Op* op, int w, int h) {
  Pic src(op->src, w, h);
  src.Fill(1);
  std::vector<uint8_t> to(src.buf[0].size() + src.buf[1].size() + src.buf[2].size());
  for (auto _ : state) {
    size_t at = 0;
    for (int p = 0; p < 3; ++p) {
      std::memcpy(to.data() + at, src.buf[p].data(), src.buf[p].size());
      at += src.buf[p].size();
    }
    benchmark::DoNotOptimize(to.data());
  }
}

std::vector<std::string> g_names;  // keeps the names the ratio list points at

void RegisterAll() {
  struct Size {
    const char* tag;
    int w, h;
  } sizes[] = {{"1080p", 1920, 1080}, {"720p", 1280, 720}};
  for (const Op& op : kOps) {
    for (const Size& z : sizes) {
      if (op.scale && z.h != 1080) continue;
      const std::string base = std::string(op.name) + "/" + z.tag + "/";
      const Op* p = &op;
      const int w = z.w, h = z.h;
      benchmark::RegisterBenchmark((base + "ours_single").c_str(), [=](benchmark::State& s) { Ours(s, p, w, h, false); });
      benchmark::RegisterBenchmark((base + "ours_sliced").c_str(), [=](benchmark::State& s) { Ours(s, p, w, h, true); });
      benchmark::RegisterBenchmark((base + "libyuv").c_str(), [=](benchmark::State& s) { Libyuv(s, p, w, h, false); });
      benchmark::RegisterBenchmark((base + "libyuv_c").c_str(), [=](benchmark::State& s) { Libyuv(s, p, w, h, true); });
      benchmark::RegisterBenchmark((base + "swscale").c_str(), [=](benchmark::State& s) { Swscale(s, p, w, h, false); });
      benchmark::RegisterBenchmark((base + "swscale_c").c_str(), [=](benchmark::State& s) { Swscale(s, p, w, h, true); });
      benchmark::RegisterBenchmark((base + "memcpy").c_str(), [=](benchmark::State& s) { Memcpy(s, p, w, h); });
      g_names.push_back(base);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  RegisterAll();
  benchmark::Initialize(&argc, argv);
  bench::recording_reporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  std::vector<std::string> what, subject, anchor;
  for (const std::string& b : g_names) {
    const struct {
      const char* label;
      const char* ours;
      const char* anchor;
    } pairs[] = {{"single / libyuv portable", "ours_single", "libyuv_c"},
                 {"single / libyuv", "ours_single", "libyuv"},
                 {"sliced / libyuv", "ours_sliced", "libyuv"},
                 {"single / swscale portable", "ours_single", "swscale_c"},
                 {"single / swscale", "ours_single", "swscale"},
                 {"single / memcpy", "ours_single", "memcpy"}};
    for (const auto& p : pairs) {
      what.push_back(b + p.label);
      subject.push_back(b + p.ours);
      anchor.push_back(b + p.anchor);
    }
  }
  std::printf("\nratios (our time / anchor time):\n");
  for (size_t i = 0; i < what.size(); ++i) {
    const auto a = rep.times.find(subject[i]), b = rep.times.find(anchor[i]);
    if (a == rep.times.end() || b == rep.times.end() || b->second <= 0) continue;
    std::printf("  %-60s %6.2f\n", what[i].c_str(), a->second / b->second);
  }
  benchmark::Shutdown();
  return 0;
}
