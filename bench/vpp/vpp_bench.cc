// Speed of the video processing library's colour conversion, scaling, cubic resampling,
// rotation, blending and spatial and temporal denoise beside libyuv (with its SIMD and with
// MaskCpuFlags(1), its portable rows), swscale (one thread; also after av_force_cpu_flags(0))
// and a memcpy of the source frame, in the same process. The converter and the scaler run with
// the machine's flag word and with flag word 0 (their portable kernels), each single-slice (one
// thread) and sliced (the default thread count); the resampler, rotation and
// blending always run on the calling thread. Spatial denoise of 1080p runs in bands and in one
// band, temporal denoise of 720p per picture in its filtering state (analysis and filter); both
// beside libavfilter's hqdn3d on the same pictures (spatial only for 1080p) and a memcpy,
// temporal denoise also beside libavfilter's atadenoise. The decoder's post-processing chain
// (720p; also beside libavfilter's pp deblocking and deringing), chroma upsampling (1080p), face beautification (720p)
// and DCC (360p to 720p) beside libyuv's I420ToI444 and I420Scale bilinear 2x up and swscale's
// yuv420p to yuv444p and bicubic 2x up, each with and without their optimised code. The
// resampler, rotation, spatial denoise, face beautification, deinterlacing, sharpening and
// colour adaption also run with flag word 0 ("ours portable"); the last three beside
// libavfilter's pp=lb and unsharp and swscale's range conversion, face beautification beside
// unsharp too. The ratios printed at the end are time ours / time anchor.
#include <benchmark/benchmark.h>

#include <libyuv/convert.h>
#include <libyuv/convert_argb.h>
#include <libyuv/convert_from.h>
#include <libyuv/convert_from_argb.h>
#include <libyuv/cpu_id.h>
#include <libyuv/planar_functions.h>
#include <libyuv/rotate.h>
#include <libyuv/scale.h>

#include <cerrno>
#include <cstring>
#include <tuple>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/cpu.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "bench/bench_ratio.h"
#include "codec/util/cpu.h"
#include "vpp/bilinear.h"
#include "vpp/blending.h"
#include "vpp/chroma_upsample.h"
#include "vpp/color_adaption.h"
#include "vpp/color_convert.h"
#include "vpp/clahe.h"
#include "vpp/dcc.h"
#include "vpp/deinterlace.h"
#include "vpp/denoise.h"
#include "vpp/dering.h"
#include "vpp/face_beautification.h"
#include "vpp/post_deblock.h"
#include "vpp/sharpen.h"
#include "vpp/rotate.h"
#include "vpp/temporal_denoise.h"
#include "vpp/upsample.h"
#include "vpp/tests/vpp_pictures.h"

namespace {

using vpp_test::Pic;

// One conversion or scaling case, described for the three libraries at once: src and dst are the
// formats our pictures are made with, and sws_src and sws_dst name the matching swscale formats.
// The two sides have to agree entry by entry, since nothing checks them against each other.
// Frames, Ours, Libyuv, Swscale and Memcpy all take their work from here.
struct Op {
  // Doubles as the prefix of the benchmark names and as the key by which Libyuv picks its call. A
  // name that Libyuv does not list ends in its I420Scale branch, so a new conversion needs a
  // branch there as well as an entry in the table.
  const char* name;
  uint32_t src, dst;
  // Read in the conversion branch of Ours; the scaling entries carry a value that is not used.
  // Libyuv gets its range from the function chosen by name, swscale from the pixel format
  // (YUVJ420P for the full range entry).
  int range;        // ours: 0 limited, 1 full
  int scale;        // 0 conversion, 1 to 720p bilinear, 2 to half size, 3 to a quarter
  AVPixelFormat sws_src, sws_dst;
  // The two reductions use SWS_AREA, which averages source pixels, to stand beside libyuv's box
  // filter; the step to 720p is bilinear in both libraries.
  int sws_flags;
};

// Static storage matters here: RegisterAll hands pointers to these entries to lambdas that run
// much later, from main.
const Op kOps[] = {
    {"i420_to_bgrx_limited", I420, BGRX32, 0, 0, AV_PIX_FMT_YUV420P, AV_PIX_FMT_BGR0, SWS_BILINEAR},
    {"i420_to_bgrx_full", I420, BGRX32, 1, 0, AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_BGR0, SWS_BILINEAR},
    {"bgrx_to_i420", BGRX32, I420, 0, 0, AV_PIX_FMT_BGR0, AV_PIX_FMT_YUV420P, SWS_BILINEAR},
    {"nv12_to_i420", NV12, I420, 1, 0, AV_PIX_FMT_NV12, AV_PIX_FMT_YUV420P, SWS_BILINEAR},
    {"yuy2_to_i420", YUY2, I420, 1, 0, AV_PIX_FMT_YUYV422, AV_PIX_FMT_YUV420P, SWS_BILINEAR},
    {"i420_to_nv12", I420, NV12, 1, 0, AV_PIX_FMT_YUV420P, AV_PIX_FMT_NV12, SWS_BILINEAR},
    {"scale_bilinear_to_720p", I420, I420, 1, 1, AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV420P, SWS_BILINEAR},
    {"scale_2to1", I420, I420, 1, 2, AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV420P, SWS_AREA},
    {"scale_4to1", I420, I420, 1, 3, AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV420P, SWS_AREA},
};

// A filled source frame and its target of the operation's size.
struct Frames {
  // Scale 1 gives a fixed 1280x720. For 2 and 3 the divisor is 2 * (scale - 1), thus 2 and 4: a
  // 1920x1080 source gives 960x540 and 480x270. Scale 0 keeps the source size. The target's pixels
  // are not filled here, just the source's.
  Frames(const Op& op, int w, int h)
      : tw(op.scale == 1 ? 1280 : (op.scale >= 2 ? w / (2 * (op.scale - 1)) : w)),
        th(op.scale == 1 ? 720 : (op.scale >= 2 ? h / (2 * (op.scale - 1)) : h)),
        src(op.src, w, h),
        dst(op.dst, tw, th) {
    src.Fill(1);
  }
  // These two must stay declared ahead of dst: members are initialised in declaration order, and
  // dst is built from tw and th.
  int tw, th;
  Pic src;
  Pic dst;
};

// Makes either the scaler or the converter behind the common base pointer, then times Process
// alone; creation and parameters stay outside the loop. The two kinds learn about slicing in
// different ways: the scaler through the core count seen at creation, the converter through a
// parameter.
void Ours(benchmark::State& state, const Op* op, int w, int h, bool sliced, uint32_t flags) {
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
    algo.reset(ns_vpp::hvqCBilinear::Create(flags));
    // Taken back before the loop, and also when nothing was set, so that one_core, a local of this
    // block, is not left installed after it goes out of scope and later benchmarks see the real
    // machine again.
    ns_util::SetCpuOverride(nullptr);
  } else {
    auto* c = ns_vpp::hvqCColorSpaceCvt::Create(flags);
    // A thread count of 0 asks for the default number, 1 for a single slice on one thread. Both
    // values are kept in int32_t variables because SetParam takes them by address.
    int32_t range = op->range, threads = sliced ? 0 : 1;
    // Parameter 0 carries the range and 64 the thread count. Both are given before the first
    // Process, so the timed calls run with them from the start.
    c->SetParam(0, &range);
    c->SetParam(64, &threads);
    // From here the unique_ptr owns the converter; the raw pointer served to set the parameters
    // first.
    algo.reset(c);
  }
  for (auto _ : state) {
    if (algo->Process(&src.rec, &dst.rec) != 0) state.SkipWithError("process failed");
    benchmark::DoNotOptimize(dst.buf[0].data());
  }
}

// Times libyuv on the same Frames as Ours, so source content and target size are equal. The call
// is chosen by the operation's name inside the loop; a few short string comparisons weigh nothing
// beside a frame of 720p or more.
void Libyuv(benchmark::State& state, const Op* op, int w, int h, bool portable) {
  Frames f(*op, w, h);
  Pic& src = f.src;
  Pic& dst = f.dst;
  const int tw = f.tw, th = f.th;
  // The mask is process-wide state. The value 1 leaves just libyuv's "initialised" bit, so its row
  // functions fall back to plain C; -1 lets through whatever the CPU offers.
  libyuv::MaskCpuFlags(portable ? 1 : -1);
  uint8_t* const* s = src.rec.plane;
  const int32_t* ss = src.rec.stride;
  uint8_t* const* d = dst.rec.plane;
  const int32_t* ds = dst.rec.stride;
  const std::string name = op->name;
  for (auto _ : state) {
    if (name == "i420_to_bgrx_limited") {
      // What libyuv calls ARGB is the order within a little-endian word, so the bytes in memory
      // run B, G, R, A. That is the layout of swscale's BGR0, used for the same entry. I420ToARGB
      // takes limited range input.
      libyuv::I420ToARGB(s[0], ss[0], s[1], ss[1], s[2], ss[2], d[0], ds[0], w, h);
    } else if (name == "i420_to_bgrx_full") {
      // The J variant reads the planes as full range (JPEG) YUV, which is what sets this entry
      // apart from the limited one.
      libyuv::J420ToARGB(s[0], ss[0], s[1], ss[1], s[2], ss[2], d[0], ds[0], w, h);
    } else if (name == "bgrx_to_i420") {
      libyuv::ARGBToI420(s[0], ss[0], d[0], ds[0], d[1], ds[1], d[2], ds[2], w, h);
    } else if (name == "nv12_to_i420") {
      // NV12 keeps U and V interleaved in its second plane, so the source passes two planes and
      // the target three; the I420ToNV12 branch is the mirror of this.
      libyuv::NV12ToI420(s[0], ss[0], s[1], ss[1], d[0], ds[0], d[1], ds[1], d[2], ds[2], w, h);
    } else if (name == "yuy2_to_i420") {
      libyuv::YUY2ToI420(s[0], ss[0], d[0], ds[0], d[1], ds[1], d[2], ds[2], w, h);
    } else if (name == "i420_to_nv12") {
      libyuv::I420ToNV12(s[0], ss[0], s[1], ss[1], s[2], ss[2], d[0], ds[0], d[1], ds[1], w, h);
    } else {
      // Reached by the three scaling entries. Scale 1 (1080p to 720p, a factor of 1.5) is filtered
      // bilinearly, while the 2:1 and 4:1 reductions use the box filter, which averages the source
      // pixels covered by a target pixel.
      libyuv::I420Scale(s[0], ss[0], s[1], ss[1], s[2], ss[2], w, h, d[0], ds[0], d[1], ds[1],
                        d[2], ds[2], tw, th,
                        op->scale == 1 ? libyuv::kFilterBilinear : libyuv::kFilterBox);
    }
    benchmark::DoNotOptimize(d[0]);
  }
  // Puts the full instruction set back, as later benchmarks in this process share the mask.
  libyuv::MaskCpuFlags(-1);
}

// Times sws_scale with a context built once outside the loop. The portable form brackets the whole
// life of the context with the forced CPU flags, and both ways out of the function undo them.
void Swscale(benchmark::State& state, const Op* op, int w, int h, bool portable) {
  Frames f(*op, w, h);
  Pic& src = f.src;
  Pic& dst = f.dst;
  const int tw = f.tw, th = f.th;
  // Has to come before sws_getContext, because swscale picks its optimised or plain C functions
  // while it sets the context up. Forcing the flags after that would leave the choice as it was.
  if (portable) av_force_cpu_flags(0);
  SwsContext* ctx = sws_getContext(w, h, op->sws_src, tw, th, op->sws_dst, op->sws_flags,
                                   nullptr, nullptr, nullptr);
  if (ctx == nullptr) {
    state.SkipWithError("no swscale context");
    // The forced flags belong to the whole process, so this early exit also has to return
    // libavutil to its own detection (-1); otherwise the benchmarks that follow would run swscale
    // and libavfilter without SIMD.
    if (portable) av_force_cpu_flags(-1);
    return;
  }
  // swscale takes arrays of four planes. Our pictures have at most three, so the last pointer is
  // null and its stride 0.
  const uint8_t* sp[4] = {src.rec.plane[0], src.rec.plane[1], src.rec.plane[2], nullptr};
  const int sst[4] = {src.rec.stride[0], src.rec.stride[1], src.rec.stride[2], 0};
  uint8_t* dp[4] = {dst.rec.plane[0], dst.rec.plane[1], dst.rec.plane[2], nullptr};
  const int dst_[4] = {dst.rec.stride[0], dst.rec.stride[1], dst.rec.stride[2], 0};
  for (auto _ : state) {
    // The full source goes in as a single slice: first row 0 and h rows. The count is in source
    // rows, also when the target is smaller, for example 1080 rows in for 720 out.
    sws_scale(ctx, sp, sst, 0, h, dp, dst_);
    benchmark::DoNotOptimize(dp[0]);
  }
  sws_freeContext(ctx);
  if (portable) av_force_cpu_flags(-1);
}

// The floor for the ratios: moving the source frame once without computing anything. It copies
// whole plane buffers as the picture holds them, and it depends on the source format, not on the
// target.
void Memcpy(benchmark::State& state, const Op* op, int w, int h) {
  Pic src(op->src, w, h);
  src.Fill(1);
  // The vector's constructor writes zeros through the whole buffer, so its memory has been touched
  // before timing begins.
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

// ---- resampling, rotation and blending ----

// I420 resampling between two sizes: ours (cubic), swscale's bicubic, libyuv's bilinear.
void ResampleOurs(benchmark::State& state, int sw, int sh, int tw, int th, uint32_t flags) {
  // Creation stays outside the timing, as in the other runs. No core override is needed here
  // because the resampler works on the calling thread.
  Pic src(I420, sw, sh), dst(I420, tw, th);
  src.Fill(3);
  std::unique_ptr<ns_vpp::hvqCUpsample> up(ns_vpp::hvqCUpsample::Create(flags));
  for (auto _ : state) {
    if (up->Process(&src.rec, &dst.rec) != 0) state.SkipWithError("process failed");
    benchmark::DoNotOptimize(dst.buf[0].data());
  }
}

// Also serves the 360p to 720p anchors of DCC, with other sizes. Unlike Swscale it has a single
// way out: a missing context skips the loop but still reaches the line that restores the CPU
// flags.
void ResampleSwscale(benchmark::State& state, int sw, int sh, int tw, int th, bool portable) {
  Pic src(I420, sw, sh), dst(I420, tw, th);
  src.Fill(3);
  if (portable) av_force_cpu_flags(0);
  SwsContext* ctx = sws_getContext(sw, sh, AV_PIX_FMT_YUV420P, tw, th, AV_PIX_FMT_YUV420P,
                                   SWS_BICUBIC, nullptr, nullptr, nullptr);
  if (ctx == nullptr) {
    state.SkipWithError("no swscale context");
  } else {
    const uint8_t* sp[4] = {src.rec.plane[0], src.rec.plane[1], src.rec.plane[2], nullptr};
    const int ss[4] = {src.rec.stride[0], src.rec.stride[1], src.rec.stride[2], 0};
    uint8_t* dp[4] = {dst.rec.plane[0], dst.rec.plane[1], dst.rec.plane[2], nullptr};
    const int ds[4] = {dst.rec.stride[0], dst.rec.stride[1], dst.rec.stride[2], 0};
    for (auto _ : state) {
      sws_scale(ctx, sp, ss, 0, sh, dp, ds);
      benchmark::DoNotOptimize(dp[0]);
    }
    sws_freeContext(ctx);
  }
  if (portable) av_force_cpu_flags(-1);
}

// Bilinear is a cheaper filter than the cubic one of ours, so a ratio against this run compares
// different amounts of work per pixel, not just two implementations of the same filter.
void ResampleLibyuv(benchmark::State& state, int sw, int sh, int tw, int th, bool portable) {
  Pic src(I420, sw, sh), dst(I420, tw, th);
  src.Fill(3);
  libyuv::MaskCpuFlags(portable ? 1 : -1);
  const auto& s = src.rec;
  const auto& d = dst.rec;
  for (auto _ : state) {
    libyuv::I420Scale(s.plane[0], s.stride[0], s.plane[1], s.stride[1], s.plane[2], s.stride[2],
                      sw, sh, d.plane[0], d.stride[0], d.plane[1], d.stride[1], d.plane[2],
                      d.stride[2], tw, th, libyuv::kFilterBilinear);
    benchmark::DoNotOptimize(d.plane[0]);
  }
  libyuv::MaskCpuFlags(-1);
}

// Rotation of a 1920x1088 frame (the turn needs sizes and luma strides that are multiples of
// 16; the target's rows are padded to 1088 bytes for the quarter turns).
constexpr int kRotW = 1920, kRotH = 1088;

// Source and target for one turn. Code 2 is the half turn and keeps 1920x1088; the other codes are
// quarter turns and swap the sides, so the target becomes 1088x1920. Both Ours and libyuv build
// their pictures here and so work on the same layout.
struct RotFrames {
  explicit RotFrames(int code)
      : src(I420, kRotW, kRotH, false, 0, 0),
        dst(I420, code == 2 ? kRotW : kRotH, code == 2 ? kRotH : kRotW, false, 0, 0) {
    src.Fill(4);
  }
  Pic src, dst;
};

void RotateOurs(benchmark::State& state, int code, uint32_t flags) {
  RotFrames f(code);
  std::unique_ptr<ns_vpp::hvqCRotate> r(ns_vpp::hvqCRotate::Create(flags));
  // The turn is chosen by parameter 0 before the first Process. Its numbering is that of the
  // benchmark names: 1 is 90 degrees, 2 is 180 and 3 is 270.
  r->SetParam(0, &code);
  for (auto _ : state) {
    if (r->Process(&f.src.rec, &f.dst.rec) != 0) state.SkipWithError("process failed");
    benchmark::DoNotOptimize(f.dst.buf[0].data());
  }
}

void RotateLibyuv(benchmark::State& state, int code, bool portable) {
  RotFrames f(code);
  libyuv::MaskCpuFlags(portable ? 1 : -1);
  const auto& s = f.src.rec;
  const auto& d = f.dst.rec;
  // Translates our code into libyuv's mode. Whatever is neither 1 nor 2 becomes 270 degrees;
  // RegisterSecond passes 1, 2 and 3.
  const libyuv::RotationMode mode =
      code == 1 ? libyuv::kRotate90 : (code == 2 ? libyuv::kRotate180 : libyuv::kRotate270);
  for (auto _ : state) {
    // The size given is that of the source before the turn. libyuv works out the swapped target
    // size itself, so the target strides have to fit 1088 pixels for the quarter turns.
    libyuv::I420Rotate(s.plane[0], s.stride[0], s.plane[1], s.stride[1], s.plane[2], s.stride[2],
                       d.plane[0], d.stride[0], d.plane[1], d.stride[1], d.plane[2], d.stride[2],
                       kRotW, kRotH, mode);
    benchmark::DoNotOptimize(d.plane[0]);
  }
  libyuv::MaskCpuFlags(-1);
}

void RotateMemcpy(benchmark::State& state) {
  // Code 2 gives source and target the same dimensions, so plane p of one fits plane p of the
  // other byte for byte. One copy run then serves as anchor for the three angles.
  RotFrames f(2);
  for (auto _ : state) {
    for (int p = 0; p < 3; ++p) std::memcpy(f.dst.buf[p].data(), f.src.buf[p].data(), f.src.buf[p].size());
    benchmark::DoNotOptimize(f.dst.buf[0].data());
  }
}

// A 640x360 overlay (its own size: no scaling) blended into a 1080p picture at (640, 360).
void BlendOurs(benchmark::State& state) {
  Pic bg(I420, 1920, 1080), ov(OVERLAY, 640, 360);
  bg.Fill(5);
  ov.Fill(6);
  ns_vpp::BlendPlacement place = {{0, 0}, 640, 360, 640, 360};
  // The picture record keeps the address of place, a local, so it has to live as long as the loop
  // runs. The placement travels with the overlay, which is the input, while the background is the
  // output.
  ov.rec.paramBlock = &place;
  ov.rec.paramBlockSize = sizeof(place);
  std::unique_ptr<ns_vpp::hvqCBlending> b(ns_vpp::hvqCBlending::Create(0));
  // The background is both read and written and is not refilled between iterations, so from the
  // second pass on the overlay is blended over pixels that are already blended. BlendLibyuv works
  // in place in the same way.
  for (auto _ : state) {
    if (b->Process(&ov.rec, &bg.rec) != 0) state.SkipWithError("process failed");
    benchmark::DoNotOptimize(bg.buf[0].data());
  }
}

// Does by hand what the placement does for ours: it finds the rectangle in the background and
// blends into it in place, passing the same pointers as second source and as target.
void BlendLibyuv(benchmark::State& state, bool portable) {
  Pic bg(I420, 1920, 1080), ov(OVERLAY, 640, 360);
  bg.Fill(5);
  ov.Fill(6);
  libyuv::MaskCpuFlags(portable ? 1 : -1);
  const auto& b = bg.rec;
  const auto& o = ov.rec;
  // Start of the rectangle at column 640 and row 360 of the luma plane. Chroma has half the
  // resolution both ways, hence row 180 and column 320 in the next two lines.
  uint8_t* y = b.plane[0] + 360 * b.stride[0] + 640;
  uint8_t* u = b.plane[1] + 180 * b.stride[1] + 320;
  uint8_t* v = b.plane[2] + 180 * b.stride[2] + 320;
  // Plane 0 of the overlay holds two images one below the other at the same stride: 360 rows of
  // alpha, then 360 rows of luma. That is why luma starts 360 strides further down. libyuv wants
  // alpha at luma size and reduces it for the chroma planes itself.
  const uint8_t* alpha = o.plane[0];
  const uint8_t* luma = o.plane[0] + 360 * o.stride[0];
  for (auto _ : state) {
    libyuv::I420Blend(luma, o.stride[0], o.plane[1], o.stride[1], o.plane[2], o.stride[2], y,
                      b.stride[0], u, b.stride[1], v, b.stride[2], alpha, o.stride[0], y,
                      b.stride[0], u, b.stride[1], v, b.stride[2], 640, 360);
    benchmark::DoNotOptimize(y);
  }
  libyuv::MaskCpuFlags(-1);
}

// A static gradient picture with Gaussian noise of sigma 6: a pool of eight frames.
std::vector<std::unique_ptr<Pic>> NoisyPool(int w, int h) {
  // Built afresh by each benchmark that uses it, before its loop. Since the eight frames share one
  // clean picture and differ in their noise, a temporal filter sees a still scene, while a loop
  // that cycles through them does not get the same bytes every time.
  Pic clean(I420, w, h);
  for (int p = 0; p < 3; ++p) {
    for (int64_t y = 0; y < clean.rows(p); ++y) {
      for (int64_t x = 0; x < clean.row_bytes(p); ++x) {
        // The ramp runs from 40 to 199: at x = 100, y = 50 the sum is 200, modulo 160 leaves 40,
        // and the pixel is 80. With a sigma of 6 the nearest limit, 0, is more than six sigmas
        // away, so the noise is hardly ever clipped.
        clean.row(p, y)[x] = static_cast<uint8_t>(40 + (x + 2 * y) % 160);
      }
    }
  }
  return vpp_test::NoisyCopies(clean, 6.0, 8, 17);
}

// The band count is settled when the denoiser is made, so the two forms differ in how it is
// created and share the loop. The resulting thread count is reported beside the time.
void SpatialOurs(benchmark::State& state, bool banded, uint32_t flags) {
  const auto pool = NoisyPool(1920, 1080);
  Pic dst(I420, 1920, 1080);
  // The region handed over with the target picture, here the full frame: four int32_t values,
  // which is where the block size of 16 bytes comes from. The array has to stay in scope while
  // Process is called.
  int32_t rect[4] = {0, 0, 1920, 1080};
  dst.rec.paramBlock = rect;
  dst.rec.paramBlockSize = 16;
  std::unique_ptr<ns_vpp::hvqCDenoise> d;
  if (banded) {
    d.reset(ns_vpp::hvqCDenoise::Create(flags));
  } else {
    // Lives until the end of this block, so it covers Create and is gone before the timed loop.
    vpp_test::CoreOverride one(1);
    d.reset(ns_vpp::hvqCDenoise::Create(flags));
  }
  size_t i = 0;
  for (auto _ : state) {
    // The index runs on without a reset and the modulo brings it back: 0 to 7, then 0 again for
    // the pool of eight.
    if (d->Process(&pool[i++ % pool.size()]->rec, &dst.rec) != 0) state.SkipWithError("process failed");
    benchmark::DoNotOptimize(dst.buf[0].data());
  }
  // Shown as an extra column of the result, so that a reader can tell on how many threads the
  // banded figure was reached on this machine.
  state.counters["threads"] = d->thread_count();
}

// Measures the filter in its steady state. The denoiser first observes the stream, so pictures are
// pushed through it untimed until on_run() has passed 4; the timed loop then goes on with the same
// object and the same pool position.
void TemporalOurs(benchmark::State& state, uint32_t word) {
  const auto pool = NoisyPool(1280, 720);
  Pic dst(I420, 1280, 720);
  std::unique_ptr<ns_vpp::hvqCTemporalDenoise> t(ns_vpp::hvqCTemporalDenoise::Create(word));
  size_t i = 0;
  // One complete step of the filter: Option with the picture, then Process with that same picture.
  // The pair is kept together in the lambda so that warm-up and timed loop do identical work; the
  // time reported covers both calls.
  const auto picture = [&] {
    Pic& in = *pool[i++ % pool.size()];
    // This word is a local slot for Option's answer and hides the flag word of the same name from
    // the enclosing function. Its content is not looked at afterwards.
    int32_t word = 0;
    int32_t* out = &word;
    t->Option(0, &in.rec, &out);
    return t->Process(&in.rec, &dst.rec);
  };
  // Watching and warming up until the filter runs.
  for (int k = 0; k < 400 && t->on_run() <= 4; ++k) picture();
  // The warm-up gives up after 400 pictures. Without this check a denoiser that stayed in its
  // observing state would be timed there, and the figure would look far too good.
  if (t->on_run() <= 4) state.SkipWithError("never reached the filtering state");
  for (auto _ : state) {
    if (picture() != 0) state.SkipWithError("process failed");
    benchmark::DoNotOptimize(dst.buf[0].data());
  }
  state.counters["threads"] = t->thread_count();
}

// One libavfilter filter (buffer -> filter -> buffersink) over the same pool. `threads` 0 lets
// libavfilter choose its slice threads; 1 runs the filter on the calling thread. Filters that
// look ahead (atadenoise keeps a window of frames) are fed until their first picture comes out
// before the timing starts, so each timed frame in gives one frame out.
void AvFilter(benchmark::State& state, int w, int h, const char* name, const char* args, int threads = 0) {
  // The pictures have the size announced to the graph below; the copy in feed relies on that.
  const auto pool = NoisyPool(w, h);
  AVFilterGraph* graph = avfilter_graph_alloc();
  // Set before any filter is created in the graph, since libavfilter sets up its threading with
  // the first filters it initialises.
  if (graph != nullptr) graph->nb_threads = threads;
  AVFilterContext *src = nullptr, *flt = nullptr, *sink = nullptr;
  // The source filter has to know the picture format in advance. For 1280x720 the string begins
  // with video_size=1280x720, and the pixel format is passed as its enum number. With a time base
  // of 1/30 a step of 1 in pts is one frame at 30 frames per second.
  const std::string in_args = "video_size=" + std::to_string(w) + "x" + std::to_string(h) +
                              ":pix_fmt=" + std::to_string(AV_PIX_FMT_YUV420P) +
                              ":time_base=1/30:pixel_aspect=1/1";
  if (graph == nullptr ||
      avfilter_graph_create_filter(&src, avfilter_get_by_name("buffer"), "in", in_args.c_str(),
                                   nullptr, graph) < 0 ||
      avfilter_graph_create_filter(&flt, avfilter_get_by_name(name), "flt", args, nullptr,
                                   graph) < 0 ||
      avfilter_graph_create_filter(&sink, avfilter_get_by_name("buffersink"), "out", nullptr,
                                   nullptr, graph) < 0 ||
      avfilter_link(src, 0, flt, 0) < 0 || avfilter_link(flt, 0, sink, 0) < 0 ||
      avfilter_graph_config(graph, nullptr) < 0) {
    state.SkipWithError("no filter graph");
    // Also frees the filter contexts created up to the point of failure, which the graph owns. It
    // accepts a null graph, so the failed allocation can share this exit.
    avfilter_graph_free(&graph);
    return;
  }
  AVFrame* frame = av_frame_alloc();
  AVFrame* out = av_frame_alloc();
  int64_t pts = 0;
  size_t i = 0;
  // One picture of the pool in; the filter's answer for a picture out (AVERROR(EAGAIN) while it
  // still gathers its window).
  const auto feed = [&]() -> int {
    const Pic& p = *pool[i++ % pool.size()];
    // Format and size are set again for each picture because av_buffersrc_add_frame takes over the
    // frame's buffer and resets the frame. For the same reason a new buffer is fetched every time.
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = w;
    frame->height = h;
    if (av_frame_get_buffer(frame, 32) < 0) return AVERROR(ENOMEM);
    // The copy into the filter's frame is part of its cost, as our target write is of ours.
    for (int k = 0; k < 3; ++k) {
      // Row by row, as the line size libavfilter chose for its buffer need not equal the stride of
      // our picture.
      for (int64_t y = 0; y < p.rows(k); ++y) {
        std::memcpy(frame->data[k] + y * frame->linesize[k], p.row(k, y), p.row_bytes(k));
      }
    }
    // Timestamps have to keep rising across warm-up and timed loop, so the counter lives outside
    // the lambda.
    frame->pts = pts++;
    const int added = av_buffersrc_add_frame(src, frame);
    // A refused input is reported as its own error; otherwise the result is that of fetching a
    // picture, where a negative value may simply mean that the filter needs more input.
    return added < 0 ? added : av_buffersink_get_frame(sink, out);
  };
  // Starts as EAGAIN so that the loop is entered. It feeds up to 64 pictures and stops at the
  // first picture out or at a real error; a filter without look-ahead passes after one.
  int first = AVERROR(EAGAIN);
  for (int k = 0; k < 64 && first == AVERROR(EAGAIN); ++k) first = feed();
  if (first < 0) state.SkipWithError("the filter gave no picture");
  // The first picture belongs to the warm-up. It has to be released before out is used again,
  // because fetching a picture overwrites the frame's references without freeing them.
  av_frame_unref(out);
  for (auto _ : state) {
    if (first < 0) break;
    // After the warm-up one picture in must give one picture out, so here EAGAIN counts as a
    // failure too. Carrying on would time calls that produced nothing.
    if (feed() < 0) {
      state.SkipWithError("filter failed");
      break;
    }
    benchmark::DoNotOptimize(out->data[0]);
    av_frame_unref(out);
  }
  av_frame_free(&frame);
  av_frame_free(&out);
  // Takes the three filter contexts with it, along with any frames a look-ahead filter still
  // holds; no end of stream is sent.
  avfilter_graph_free(&graph);
}

// libavfilter's hqdn3d over the same pool.
void Hqdn3d(benchmark::State& state, int w, int h, const char* args) { AvFilter(state, w, h, "hqdn3d", args); }

// Deinterlacing, sharpening and colour adaption (each way) of a 1080p plasma-like frame.
enum class Filter { kDeinterlace, kSharpen, kToLimited, kToFull };
// Three algorithms behind one base pointer, so a single loop times the four cases. For sharpening
// and deinterlacing the flag word is the sole setting.
void FilterOurs(benchmark::State& state, Filter which, uint32_t flags) {
  const auto pool = NoisyPool(1920, 1080);
  Pic dst(I420, 1920, 1080);
  std::unique_ptr<ns_vpp::hvqIVppAlgoBase> a;
  switch (which) {
    case Filter::kDeinterlace: a.reset(ns_vpp::hvqCDeinterlace::Create(flags)); break;
    case Filter::kSharpen: a.reset(ns_vpp::hvqCSharpen::Create(flags)); break;
    // Both range directions land here: they share one class and differ in parameter 0, where 1
    // means towards full range and 0 towards limited. The parameter is set through the concrete
    // type before the base pointer takes ownership.
    default: {
      auto* c = ns_vpp::hvqCColorAdaption::Create(flags);
      int32_t direction = which == Filter::kToFull ? 1 : 0;
      c->SetParam(0, &direction);
      a.reset(c);
    }
  }
  size_t i = 0;
  for (auto _ : state) {
    if (a->Process(&pool[i++ % pool.size()]->rec, &dst.rec) != 0) state.SkipWithError("process failed");
    benchmark::DoNotOptimize(dst.buf[0].data());
  }
}

// swscale's range conversion of I420 (one thread; full to limited or back).
void RangeSwscale(benchmark::State& state, bool to_full) {
  const auto pool = NoisyPool(1920, 1080);
  Pic dst(I420, 1920, 1080);
  // Size and format are the same on both sides and the filter is SWS_POINT, so that no resampling
  // is asked for and the range step is what remains.
  SwsContext* ctx = sws_getContext(1920, 1080, AV_PIX_FMT_YUV420P, 1920, 1080, AV_PIX_FMT_YUV420P, SWS_POINT, nullptr,
                                   nullptr, nullptr);
  if (ctx == nullptr) {
    state.SkipWithError("no swscale context");
    return;
  }
  const int* coefs = sws_getCoefficients(SWS_CS_ITU601);
  // Equal coefficient tables leave the colour matrix alone; the request lies in the two range
  // flags, where 0 is limited and 1 is full. With to_full they are 0 for the source and 1 for the
  // target. Brightness stays at 0, and contrast and saturation are 1.0 in 16.16 fixed point (1 <<
  // 16).
  sws_setColorspaceDetails(ctx, coefs, to_full ? 0 : 1, coefs, to_full ? 1 : 0, 0, 1 << 16, 1 << 16);
  uint8_t* dp[4] = {dst.rec.plane[0], dst.rec.plane[1], dst.rec.plane[2], nullptr};
  const int ds[4] = {dst.rec.stride[0], dst.rec.stride[1], dst.rec.stride[2], 0};
  size_t i = 0;
  for (auto _ : state) {
    const Pic& p = *pool[i++ % pool.size()];
    const uint8_t* sp[4] = {p.rec.plane[0], p.rec.plane[1], p.rec.plane[2], nullptr};
    const int ss[4] = {p.rec.stride[0], p.rec.stride[1], p.rec.stride[2], 0};
    sws_scale(ctx, sp, ss, 0, 1080, dp, ds);
    benchmark::DoNotOptimize(dp[0]);
  }
  sws_freeContext(ctx);
}

// The decoder's post-processing chain on 720p: post-deblocking (strength 40), deringing (every
// block qualifies), contrast enhancement, sharpening, each into its own picture as the decoder
// chains them.
void PostprocChain(benchmark::State& state, uint32_t word) {
  const auto pool = NoisyPool(1280, 720);
  // One picture per stage, so a stage reads what the one before it wrote and the pool stays
  // untouched for the next round.
  Pic a(I420, 1280, 720), b(I420, 1280, 720), c(I420, 1280, 720), d(I420, 1280, 720);
  std::unique_ptr<ns_vpp::hvqCPostDeblock> deblock(ns_vpp::hvqCPostDeblock::Create(word));
  int32_t strength = 40;
  deblock->SetParam(0, &strength);
  std::unique_ptr<ns_vpp::hvqCDering> dering(ns_vpp::hvqCDering::Create(word));
  // Made without a flag word, unlike its three neighbours. The contrast step is therefore created
  // identically in the machine and the portable run, and its share of the time is part of both
  // sides of their ratio.
  std::unique_ptr<ns_vpp::hvqCCLAHE> clahe(ns_vpp::hvqCCLAHE::Create());
  std::unique_ptr<ns_vpp::hvqCSharpen> sharpen(ns_vpp::hvqCSharpen::Create(word));
  size_t i = 0;
  for (auto _ : state) {
    // The order of the calls is the chain itself: pool to a, a to b, b to c, c to d. The || stops
    // at the first stage that fails, so a later one does not work on a picture that was not
    // written.
    if (deblock->Process(&pool[i++ % pool.size()]->rec, &a.rec) != 0 ||
        dering->Process(&a.rec, &b.rec) != 0 || clahe->Process(&b.rec, &c.rec) != 0 ||
        sharpen->Process(&c.rec, &d.rec) != 0) {
      state.SkipWithError("process failed");
    }
    benchmark::DoNotOptimize(d.buf[0].data());
  }
}

// DCC 640x360 to 1280x720; the per-call time is printed against the 3-ms budget.
void DccOurs(benchmark::State& state, uint32_t word) {
  // Twice the size in both directions, the same step as the four anchors registered under the
  // dcc_360p_to_720p prefix. Main looks this time up by the benchmark's name for the budget line.
  Pic src(I420, 640, 360), dst(I420, 1280, 720);
  src.Fill(3);
  std::unique_ptr<ns_vpp::hvqCDCC> dcc(ns_vpp::hvqCDCC::Create(word));
  for (auto _ : state) {
    if (dcc->Process(&src.rec, &dst.rec) != 0) state.SkipWithError("process failed");
    benchmark::DoNotOptimize(dst.buf[0].data());
  }
}

// Chroma upsampling of a plasma-like I420 picture to I444, in bands (the default core count) or
// in one band. The object is made as on a fast machine (level 2), whatever this one measures.
void ChromaUpOurs(benchmark::State& state, int w, int h, bool banded, uint32_t word) {
  const auto pool = NoisyPool(w, h);
  Pic dst(I444, w, h);
  // Unlike in FaceOurs the override is installed in both forms, because it also fixes the clock
  // and the brand the object sees. The core count is replaced just for the single band; in bands
  // it keeps its default.
  ns_util::CpuOverride o;
  o.ghz = 3.0f;
  o.brand = "intel i7 (benchmark)";
  if (!banded) o.physical_cores = 1;
  ns_util::SetCpuOverride(&o);
  std::unique_ptr<ns_vpp::hvqCChromaUpsample> up(ns_vpp::hvqCChromaUpsample::Create(word));
  // The override points at a local and is needed during Create alone, so it is withdrawn before
  // the pictures are processed.
  ns_util::SetCpuOverride(nullptr);
  size_t i = 0;
  for (auto _ : state) {
    if (up->Process(&pool[i++ % pool.size()]->rec, &dst.rec) != 0) state.SkipWithError("process failed");
    benchmark::DoNotOptimize(dst.buf[1].data());
  }
}

// I420 to I444: libyuv's I420ToI444 and swscale's yuv420p to yuv444p (bilinear, one thread).
void ToI444Libyuv(benchmark::State& state, int w, int h, bool portable) {
  // Luma is the same size on both sides; the work of interest is the chroma, which grows from w/2
  // x h/2 to w x h. The target's second plane is the one handed to DoNotOptimize for that reason.
  Pic src(I420, w, h), dst(I444, w, h);
  src.Fill(5);
  libyuv::MaskCpuFlags(portable ? 1 : -1);
  for (auto _ : state) {
    libyuv::I420ToI444(src.rec.plane[0], src.rec.stride[0], src.rec.plane[1], src.rec.stride[1], src.rec.plane[2],
                       src.rec.stride[2], dst.rec.plane[0], dst.rec.stride[0], dst.rec.plane[1], dst.rec.stride[1],
                       dst.rec.plane[2], dst.rec.stride[2], w, h);
    benchmark::DoNotOptimize(dst.buf[1].data());
  }
  libyuv::MaskCpuFlags(-1);
}

// Follows the same order as Swscale: force the flags, build the context, run, free, restore. With
// equal picture sizes the scaler's filter acts on the chroma planes, which double in width and
// height.
void ToI444Swscale(benchmark::State& state, int w, int h, bool portable) {
  Pic src(I420, w, h), dst(I444, w, h);
  src.Fill(5);
  if (portable) av_force_cpu_flags(0);
  SwsContext* ctx = sws_getContext(w, h, AV_PIX_FMT_YUV420P, w, h, AV_PIX_FMT_YUV444P, SWS_BILINEAR, nullptr,
                                   nullptr, nullptr);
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
    benchmark::DoNotOptimize(dp[1]);
  }
  sws_freeContext(ctx);
  if (portable) av_force_cpu_flags(-1);
}

// Face beautification of 720p camera-like pictures (noisy gradients), in bands or one band.
void FaceOurs(benchmark::State& state, bool banded, uint32_t flags) {
  const auto pool = NoisyPool(1280, 720);
  Pic dst(I420, 1280, 720);
  ns_util::CpuOverride o;
  o.physical_cores = 1;
  // The one-core description is prepared in either case but installed just for the single band; in
  // bands the object is created with the real core count.
  if (!banded) ns_util::SetCpuOverride(&o);
  std::unique_ptr<ns_vpp::hvqCFaceBeautification> face(ns_vpp::hvqCFaceBeautification::Create(flags));
  ns_util::SetCpuOverride(nullptr);
  size_t i = 0;
  for (auto _ : state) {
    if (face->Process(&pool[i++ % pool.size()]->rec, &dst.rec) != 0) state.SkipWithError("process failed");
    benchmark::DoNotOptimize(dst.buf[0].data());
  }
}

// One line of the final report: a label to print and two benchmark names. The names must match the
// registered ones letter for letter, because main finds the times by them; a pair that is not
// found is left out of the report without a message.
struct RatioLine {
  std::string what, subject, anchor;
};
std::vector<RatioLine> g_more;  // the ratios of this section

// Registers the benchmarks outside the kOps table and, next to them, the ratios to print. Nothing
// is timed here. The lambdas run after this function has returned, so those that need its locals
// capture them by value.
void RegisterSecond() {
  struct Resize {
    const char* tag;
    int sw, sh, tw, th;
  } resizes[] = {{"resample_720p_to_1080p", 1280, 720, 1920, 1080},
                 {"resample_1080p_to_720p", 1920, 1080, 1280, 720}};
  for (const Resize& r : resizes) {
    const std::string base = std::string(r.tag) + "/";
    const int sw = r.sw, sh = r.sh, tw = r.tw, th = r.th;
    // The name is a temporary string, which is fine because the library keeps its own copy. The
    // flag word is fetched when the benchmark runs; the portable twin on the next line passes 0
    // instead.
    benchmark::RegisterBenchmark((base + "ours").c_str(), [=](benchmark::State& s) { ResampleOurs(s, sw, sh, tw, th, ns_util::CpuFlags()); });
    benchmark::RegisterBenchmark((base + "ours_portable").c_str(), [=](benchmark::State& s) { ResampleOurs(s, sw, sh, tw, th, 0); });
    g_more.push_back({base + "ours / ours portable", base + "ours", base + "ours_portable"});
    benchmark::RegisterBenchmark((base + "swscale_bicubic").c_str(), [=](benchmark::State& s) { ResampleSwscale(s, sw, sh, tw, th, false); });
    benchmark::RegisterBenchmark((base + "swscale_bicubic_c").c_str(), [=](benchmark::State& s) { ResampleSwscale(s, sw, sh, tw, th, true); });
    benchmark::RegisterBenchmark((base + "libyuv_bilinear").c_str(), [=](benchmark::State& s) { ResampleLibyuv(s, sw, sh, tw, th, false); });
    benchmark::RegisterBenchmark((base + "libyuv_bilinear_c").c_str(), [=](benchmark::State& s) { ResampleLibyuv(s, sw, sh, tw, th, true); });
    for (const char* a : {"swscale_bicubic_c", "swscale_bicubic", "libyuv_bilinear_c", "libyuv_bilinear"}) {
      g_more.push_back({base + "ours / " + a, base + "ours", base + a});
    }
  }
  for (int code : {1, 2, 3}) {
    // The code times 90 is the angle: codes 1, 2 and 3 give rotate_90, rotate_180 and rotate_270.
    const std::string base = "rotate_" + std::to_string(90 * code) + "/1920x1088/";
    benchmark::RegisterBenchmark((base + "ours").c_str(), [=](benchmark::State& s) { RotateOurs(s, code, ns_util::CpuFlags()); });
    benchmark::RegisterBenchmark((base + "ours_portable").c_str(), [=](benchmark::State& s) { RotateOurs(s, code, 0); });
    g_more.push_back({base + "ours / ours portable", base + "ours", base + "ours_portable"});
    benchmark::RegisterBenchmark((base + "libyuv").c_str(), [=](benchmark::State& s) { RotateLibyuv(s, code, false); });
    benchmark::RegisterBenchmark((base + "libyuv_c").c_str(), [=](benchmark::State& s) { RotateLibyuv(s, code, true); });
    for (const char* a : {"libyuv_c", "libyuv"}) g_more.push_back({base + "ours / " + a, base + "ours", base + a});
    // The three angles point at one shared copy run that is registered after the loop. That order
    // does no harm, as the names are looked up once the benchmarks have finished.
    g_more.push_back({base + "ours / memcpy", base + "ours", "rotate/1920x1088/memcpy"});
  }
  benchmark::RegisterBenchmark("rotate/1920x1088/memcpy", [](benchmark::State& s) { RotateMemcpy(s); });
  benchmark::RegisterBenchmark("blend_640x360_into_1080p/ours", [](benchmark::State& s) { BlendOurs(s); });
  benchmark::RegisterBenchmark("blend_640x360_into_1080p/libyuv", [](benchmark::State& s) { BlendLibyuv(s, false); });
  benchmark::RegisterBenchmark("blend_640x360_into_1080p/libyuv_c", [](benchmark::State& s) { BlendLibyuv(s, true); });
  benchmark::RegisterBenchmark("denoise/1080p/ours_banded", [](benchmark::State& s) { SpatialOurs(s, true, ns_util::CpuFlags()); });
  benchmark::RegisterBenchmark("denoise/1080p/ours_one_band", [](benchmark::State& s) { SpatialOurs(s, false, ns_util::CpuFlags()); });
  benchmark::RegisterBenchmark("denoise/1080p/ours_portable_banded", [](benchmark::State& s) { SpatialOurs(s, true, 0); });
  benchmark::RegisterBenchmark("denoise/1080p/ours_portable_one_band", [](benchmark::State& s) { SpatialOurs(s, false, 0); });
  // Like is set against like: the banded form with the banded portable one and the single band
  // with the single band, so the ratio shows the kernels and not the threads.
  g_more.push_back({"denoise/1080p/ours_banded / ours portable banded", "denoise/1080p/ours_banded", "denoise/1080p/ours_portable_banded"});
  g_more.push_back({"denoise/1080p/ours_one_band / ours portable one band", "denoise/1080p/ours_one_band", "denoise/1080p/ours_portable_one_band"});
  // Deinterlacing, sharpening and colour adaption beside their own portable forms, libavfilter's
  // pp=lb and unsharp, swscale's range conversion and a memcpy of the frame.
  const struct {
    const char* tag;
    Filter which;
    const char* filter;  // libavfilter name and arguments, or null for swscale's range step
    // Passed to the filter as written. For unsharp the order is luma width, height and amount,
    // then the same for chroma: a 3x3 luma matrix at 0.5 and a chroma amount of 0, which leaves
    // chroma as it is.
    const char* args;
  } filters[] = {{"deinterlace", Filter::kDeinterlace, "pp", "lb"},
                 {"sharpen", Filter::kSharpen, "unsharp", "3:3:0.5:3:3:0"},
                 {"range_to_limited", Filter::kToLimited, nullptr, nullptr},
                 {"range_to_full", Filter::kToFull, nullptr, nullptr}};
  for (const auto& f : filters) {
    const std::string base = std::string(f.tag) + "/1080p/";
    const Filter which = f.which;
    // The array is a local of this function, but these pointers lead to string literals, so the
    // lambdas may keep them after it is gone.
    const char* name = f.filter;
    const char* args = f.args;
    const bool to_full = which == Filter::kToFull;
    benchmark::RegisterBenchmark((base + "ours").c_str(), [=](benchmark::State& s) { FilterOurs(s, which, ns_util::CpuFlags()); });
    benchmark::RegisterBenchmark((base + "ours_portable").c_str(), [=](benchmark::State& s) { FilterOurs(s, which, 0); });
    // The filter's name is also the last part of the benchmark's name, as in deinterlace/1080p/pp;
    // the two range rows have no filter and use swscale. Registration and ratio both build on this
    // string and so cannot drift apart.
    const std::string anchor = name != nullptr ? std::string(name) : "swscale";
    if (name != nullptr) {
      benchmark::RegisterBenchmark((base + anchor).c_str(), [=](benchmark::State& s) { AvFilter(s, 1920, 1080, name, args); });
    } else {
      benchmark::RegisterBenchmark((base + anchor).c_str(), [=](benchmark::State& s) { RangeSwscale(s, to_full); });
    }
    // The size of a tightly packed I420 frame: 1920 * 1080 luma bytes plus half as many for the
    // two chroma planes, 3110400 in total.
    benchmark::RegisterBenchmark((base + "memcpy").c_str(), [](benchmark::State& s) { bench::memcpy_anchor(s, 1920 * 1080 * 3 / 2); });
    for (const std::string& a : {std::string("ours_portable"), anchor, std::string("memcpy")}) {
      g_more.push_back({base + "ours / " + a, base + "ours", base + a});
    }
  }
  benchmark::RegisterBenchmark("denoise/1080p/hqdn3d_spatial", [](benchmark::State& s) { Hqdn3d(s, 1920, 1080, "4:3:0:0"); });
  benchmark::RegisterBenchmark("denoise/1080p/memcpy", [](benchmark::State& s) { bench::memcpy_anchor(s, 1920 * 1080 * 3 / 2); });
  // Two forms of ours against two anchors, four ratios.
  for (const char* o : {"ours_banded", "ours_one_band"}) {
    for (const char* a : {"hqdn3d_spatial", "memcpy"}) {
      g_more.push_back({std::string("denoise/1080p/") + o + " / " + a,
                        std::string("denoise/1080p/") + o, std::string("denoise/1080p/") + a});
    }
  }
  benchmark::RegisterBenchmark("temporal_denoise/720p/ours_filtering", [](benchmark::State& s) { TemporalOurs(s, ns_util::CpuFlags()); });
  benchmark::RegisterBenchmark("temporal_denoise/720p/ours_portable_filtering", [](benchmark::State& s) { TemporalOurs(s, 0); });
  g_more.push_back({"temporal_denoise/720p/ours_filtering / ours portable", "temporal_denoise/720p/ours_filtering",
                    "temporal_denoise/720p/ours_portable_filtering"});
  benchmark::RegisterBenchmark("temporal_denoise/720p/hqdn3d", [](benchmark::State& s) { Hqdn3d(s, 1280, 720, "4:3:6:4.5"); });
  benchmark::RegisterBenchmark("temporal_denoise/720p/memcpy", [](benchmark::State& s) { bench::memcpy_anchor(s, 1280 * 720 * 3 / 2); });
  // atadenoise (libavfilter's adaptive temporal averaging over a window of nine frames) with the
  // slice threads libavfilter chooses and on one thread.
  benchmark::RegisterBenchmark("temporal_denoise/720p/atadenoise", [](benchmark::State& s) { AvFilter(s, 1280, 720, "atadenoise", nullptr); });
  benchmark::RegisterBenchmark("temporal_denoise/720p/atadenoise_1t", [](benchmark::State& s) { AvFilter(s, 1280, 720, "atadenoise", nullptr, 1); });
  // Our filtering run is the subject throughout. Having atadenoise in two forms separates the
  // effect of its slice threads from that of the filter.
  for (const char* a : {"hqdn3d", "atadenoise", "atadenoise_1t", "memcpy"}) {
    g_more.push_back({std::string("temporal_denoise/720p/ours_filtering / ") + a,
                      "temporal_denoise/720p/ours_filtering", std::string("temporal_denoise/720p/") + a});
  }
  benchmark::RegisterBenchmark("postproc_chain/720p/ours", [](benchmark::State& s) { PostprocChain(s, ns_util::CpuFlags()); });
  benchmark::RegisterBenchmark("postproc_chain/720p/ours_portable", [](benchmark::State& s) { PostprocChain(s, 0); });
  g_more.push_back({"postproc_chain/720p/ours / ours portable", "postproc_chain/720p/ours", "postproc_chain/720p/ours_portable"});
  benchmark::RegisterBenchmark("postproc_chain/720p/memcpy", [](benchmark::State& s) { bench::memcpy_anchor(s, 1280 * 720 * 3 / 2); });
  g_more.push_back({"postproc_chain/720p/ours / memcpy", "postproc_chain/720p/ours", "postproc_chain/720p/memcpy"});
  // libavfilter's pp with horizontal and vertical deblocking and deringing at a constant strong
  // quantizer (the pictures carry no quantizer table), one thread: the anchor of the chain's
  // deblocking and deringing (ours also enhances contrast and sharpens).
  benchmark::RegisterBenchmark("postproc_chain/720p/pp", [](benchmark::State& s) { AvFilter(s, 1280, 720, "pp", "hb/vb/dr/fq|24", 1); });
  // The portable run gets a ratio against pp as well, so the chain can be judged both with and
  // without its optimised kernels.
  g_more.push_back({"postproc_chain/720p/ours / pp", "postproc_chain/720p/ours", "postproc_chain/720p/pp"});
  g_more.push_back({"postproc_chain/720p/ours_portable / pp", "postproc_chain/720p/ours_portable", "postproc_chain/720p/pp"});
  // The I420-to-I444 anchors at both sizes, and the 2x-up anchors of 360p (below): the chain
  // and face beautification are set beside a full-frame pass of 720p.
  for (const auto& [tag, w, h] : {std::tuple<const char*, int, int>{"720p", 1280, 720}, {"1080p", 1920, 1080}}) {
    const std::string base = std::string("to_i444/") + tag + "/";
    // Plain copies, because in C++17 a lambda cannot capture structured bindings such as w and h.
    const int ww = w, hh = h;
    benchmark::RegisterBenchmark((base + "libyuv").c_str(), [=](benchmark::State& s) { ToI444Libyuv(s, ww, hh, false); });
    benchmark::RegisterBenchmark((base + "libyuv_c").c_str(), [=](benchmark::State& s) { ToI444Libyuv(s, ww, hh, true); });
    benchmark::RegisterBenchmark((base + "swscale").c_str(), [=](benchmark::State& s) { ToI444Swscale(s, ww, hh, false); });
    benchmark::RegisterBenchmark((base + "swscale_c").c_str(), [=](benchmark::State& s) { ToI444Swscale(s, ww, hh, true); });
  }
  benchmark::RegisterBenchmark("chroma_upsample/1080p/ours_banded", [](benchmark::State& s) { ChromaUpOurs(s, 1920, 1080, true, ns_util::CpuFlags()); });
  benchmark::RegisterBenchmark("chroma_upsample/1080p/ours_one_band", [](benchmark::State& s) { ChromaUpOurs(s, 1920, 1080, false, ns_util::CpuFlags()); });
  // The portable kernels run in one band here, so their ratio is formed with the one-band run and
  // not with the banded one.
  benchmark::RegisterBenchmark("chroma_upsample/1080p/ours_portable_one_band", [](benchmark::State& s) { ChromaUpOurs(s, 1920, 1080, false, 0); });
  g_more.push_back({"chroma_upsample/1080p/ours_one_band / ours portable", "chroma_upsample/1080p/ours_one_band",
                    "chroma_upsample/1080p/ours_portable_one_band"});
  benchmark::RegisterBenchmark("face_beautification/720p/ours_banded", [](benchmark::State& s) { FaceOurs(s, true, ns_util::CpuFlags()); });
  benchmark::RegisterBenchmark("face_beautification/720p/ours_one_band", [](benchmark::State& s) { FaceOurs(s, false, ns_util::CpuFlags()); });
  benchmark::RegisterBenchmark("face_beautification/720p/ours_portable_banded", [](benchmark::State& s) { FaceOurs(s, true, 0); });
  benchmark::RegisterBenchmark("face_beautification/720p/ours_portable_one_band", [](benchmark::State& s) { FaceOurs(s, false, 0); });
  benchmark::RegisterBenchmark("face_beautification/720p/unsharp", [](benchmark::State& s) { AvFilter(s, 1280, 720, "unsharp", "3:3:0.5:3:3:0"); });
  // The suffix is put behind both ours_ and ours_portable_, which pairs the banded runs with each
  // other and the single-band runs with each other.
  for (const char* o : {"banded", "one_band"}) {
    g_more.push_back({std::string("face_beautification/720p/ours_") + o + " / ours portable",
                      std::string("face_beautification/720p/ours_") + o, std::string("face_beautification/720p/ours_portable_") + o});
    g_more.push_back({std::string("face_beautification/720p/ours_") + o + " / unsharp",
                      std::string("face_beautification/720p/ours_") + o, "face_beautification/720p/unsharp"});
  }
  benchmark::RegisterBenchmark("face_beautification/720p/memcpy", [](benchmark::State& s) { bench::memcpy_anchor(s, 1280 * 720 * 3 / 2); });
  // The conversions to I444 serve as a yardstick for other work too. Chroma upsampling is compared
  // at 1080p, face beautification and the chain at 720p, so that the anchor covers the same
  // picture size as its subject.
  for (const char* a : {"libyuv_c", "libyuv", "swscale_c", "swscale"}) {
    for (const char* o : {"ours_banded", "ours_one_band"}) {
      g_more.push_back({std::string("chroma_upsample/1080p/") + o + " / to_i444 " + a,
                        std::string("chroma_upsample/1080p/") + o, std::string("to_i444/1080p/") + a});
      g_more.push_back({std::string("face_beautification/720p/") + o + " / to_i444 " + a,
                        std::string("face_beautification/720p/") + o, std::string("to_i444/720p/") + a});
    }
    g_more.push_back({std::string("postproc_chain/720p/ours / to_i444 ") + a, "postproc_chain/720p/ours",
                      std::string("to_i444/720p/") + a});
  }
  for (const char* o : {"ours_banded", "ours_one_band"}) {
    g_more.push_back({std::string("face_beautification/720p/") + o + " / memcpy",
                      std::string("face_beautification/720p/") + o, "face_beautification/720p/memcpy"});
  }
  // The anchors named here are registered further down under the DCC prefix. They write a 1280x720
  // picture, the size the chain and face beautification work on.
  for (const char* a : {"swscale_bicubic_c", "swscale_bicubic", "libyuv_bilinear_c", "libyuv_bilinear"}) {
    g_more.push_back({std::string("postproc_chain/720p/ours / 2x up 360p ") + a, "postproc_chain/720p/ours",
                      std::string("dcc_360p_to_720p/") + a});
    g_more.push_back({std::string("face_beautification/720p/ours_banded / 2x up 360p ") + a,
                      "face_beautification/720p/ours_banded", std::string("dcc_360p_to_720p/") + a});
  }
  benchmark::RegisterBenchmark("dcc_360p_to_720p/ours", [](benchmark::State& s) { DccOurs(s, ns_util::CpuFlags()); });
  benchmark::RegisterBenchmark("dcc_360p_to_720p/ours_portable", [](benchmark::State& s) { DccOurs(s, 0); });
  g_more.push_back({"dcc_360p_to_720p/ours / ours portable", "dcc_360p_to_720p/ours", "dcc_360p_to_720p/ours_portable"});
  // DCC has no anchor functions of its own: the resampling ones are reused with 640x360 in and
  // 1280x720 out.
  benchmark::RegisterBenchmark("dcc_360p_to_720p/swscale_bicubic", [](benchmark::State& s) { ResampleSwscale(s, 640, 360, 1280, 720, false); });
  benchmark::RegisterBenchmark("dcc_360p_to_720p/swscale_bicubic_c", [](benchmark::State& s) { ResampleSwscale(s, 640, 360, 1280, 720, true); });
  benchmark::RegisterBenchmark("dcc_360p_to_720p/libyuv_bilinear", [](benchmark::State& s) { ResampleLibyuv(s, 640, 360, 1280, 720, false); });
  benchmark::RegisterBenchmark("dcc_360p_to_720p/libyuv_bilinear_c", [](benchmark::State& s) { ResampleLibyuv(s, 640, 360, 1280, 720, true); });
  for (const char* a : {"swscale_bicubic_c", "swscale_bicubic", "libyuv_bilinear_c", "libyuv_bilinear"}) {
    g_more.push_back({std::string("dcc_360p_to_720p/ours / ") + a, "dcc_360p_to_720p/ours",
                      std::string("dcc_360p_to_720p/") + a});
  }
  for (const char* a : {"libyuv_c", "libyuv"}) {
    g_more.push_back({std::string("blend_640x360_into_1080p/ours / ") + a,
                      "blend_640x360_into_1080p/ours", std::string("blend_640x360_into_1080p/") + a});
  }
}

std::vector<std::string> g_names;  // keeps the names the ratio list points at

// Registers nine runs for each operation and size. Six conversions at two sizes and three scalings
// at one make 15 prefixes, hence 135 benchmarks. The prefixes go into g_names, from which main
// builds the ratio lines.
void RegisterAll() {
  struct Size {
    const char* tag;
    int w, h;
  } sizes[] = {{"1080p", 1920, 1080}, {"720p", 1280, 720}};
  for (const Op& op : kOps) {
    for (const Size& z : sizes) {
      // Scaling is measured from 1080p alone. From a 720p source the step to 1280x720 would not
      // change the size at all.
      if (op.scale && z.h != 1080) continue;
      const std::string base = std::string(op.name) + "/" + z.tag + "/";
      // The lambdas carry this pointer and not a copy of the entry.
      const Op* p = &op;
      const int w = z.w, h = z.h;
      const uint32_t machine = ns_util::CpuFlags();
      benchmark::RegisterBenchmark((base + "ours_single").c_str(), [=](benchmark::State& s) { Ours(s, p, w, h, false, machine); });
      benchmark::RegisterBenchmark((base + "ours_sliced").c_str(), [=](benchmark::State& s) { Ours(s, p, w, h, true, machine); });
      benchmark::RegisterBenchmark((base + "ours_portable_single").c_str(), [=](benchmark::State& s) { Ours(s, p, w, h, false, 0); });
      benchmark::RegisterBenchmark((base + "ours_portable_sliced").c_str(), [=](benchmark::State& s) { Ours(s, p, w, h, true, 0); });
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

// Registration has to come first, since the run picks from what is registered by then. The custom
// reporter gathers the times by benchmark name while they are printed, and the ratios are worked
// out from that table at the end.
int main(int argc, char** argv) {
  RegisterAll();
  RegisterSecond();
  benchmark::Initialize(&argc, argv);
  bench::recording_reporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  // Three parallel lists: entry i of each belongs to the same ratio line, so they have to be
  // extended together.
  std::vector<std::string> what, subject, anchor;
  for (const std::string& b : g_names) {
    // Suffixes to be put behind a prefix from g_names. They repeat the names used in RegisterAll
    // and have to change with them. Ten pairs for 15 prefixes give up to 150 lines.
    const struct {
      const char* label;
      const char* ours;
      const char* anchor;
    } pairs[] = {{"single / ours portable", "ours_single", "ours_portable_single"},
                 {"sliced / ours portable sliced", "ours_sliced", "ours_portable_sliced"},
                 {"single / libyuv portable", "ours_single", "libyuv_c"},
                 {"single / libyuv", "ours_single", "libyuv"},
                 {"sliced / libyuv", "ours_sliced", "libyuv"},
                 {"single / swscale portable", "ours_single", "swscale_c"},
                 {"single / swscale", "ours_single", "swscale"},
                 {"sliced / swscale", "ours_sliced", "swscale"},
                 {"single / memcpy", "ours_single", "memcpy"},
                 {"sliced / memcpy", "ours_sliced", "memcpy"}};
    for (const auto& p : pairs) {
      what.push_back(b + p.label);
      subject.push_back(b + p.ours);
      anchor.push_back(b + p.anchor);
    }
  }
  std::printf("\nmachine flag word 0x%x\nratios (our time / anchor time):\n", ns_util::CpuFlags());
  for (size_t i = 0; i < what.size(); ++i) {
    const auto a = rep.times.find(subject[i]), b = rep.times.find(anchor[i]);
    // A benchmark left out by the command line filter has no entry, so its ratios are passed over.
    // The last test keeps a zero time from becoming a divisor.
    if (a == rep.times.end() || b == rep.times.end() || b->second <= 0) continue;
    std::printf("  %-60s %6.2f\n", what[i].c_str(), a->second / b->second);
  }
  // The same lookup for the second group, whose entries already hold complete names.
  for (const RatioLine& l : g_more) {
    const auto a = rep.times.find(l.subject), b = rep.times.find(l.anchor);
    if (a == rep.times.end() || b == rep.times.end() || b->second <= 0) continue;
    std::printf("  %-60s %6.2f\n", l.what.c_str(), a->second / b->second);
  }
  {
    const auto dcc = rep.times.find("dcc_360p_to_720p/ours");
    if (dcc != rep.times.end()) {
      // 3 ms is 3e6 nanoseconds: a call of 1.5 ms prints 0.50, and a value above 1 is over the
      // budget. The line is missing when the DCC run was filtered out.
      std::printf("  %-60s %6.2f\n", "dcc_360p_to_720p per-call time / 3-ms budget", dcc->second / 3e6);  // nanoseconds
    }
  }
  benchmark::Shutdown();
  return 0;
}
