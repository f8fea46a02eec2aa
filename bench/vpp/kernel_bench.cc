// Per-kernel speed of the optimised forms of the colour converter, the scaler, the resampler,
// rotation, deinterlacing, sharpening, colour adaption, spatial denoise, face beautification,
// deringing, temporal denoise, chroma upsampling, post-deblocking and DCC: every position and
// entry whose table holds a form for a level the machine has, timed with the portable routine of
// the slot on the same seeded random 1080p stripe (16 rows, or 8 chroma rows) in the same run,
// and for the operations libyuv has (I420/J420 to ARGB, ARGB to I420, NV12 to I420, YUY2 to I420,
// I420 to NV12, the box reductions 2:1 and 4:1, the quarter and half turns of a 512x512 plane,
// the bilinear 2x enlargement) libyuv's function with its SIMD on the same data beside it. Nanoseconds per call, best of seven batches; prints, asserts nothing.
// Then the background extraction's 24 slots over one 1080p frame's blocks at each level, beside
// libyuv's I420Blend, box 4:1 ScalePlane and CopyPlane for the blend, the reduction and the copies.
#include <libyuv/convert.h>
#include <libyuv/convert_argb.h>
#include <libyuv/convert_from.h>
#include <libyuv/convert_from_argb.h>
#include <libyuv/cpu_id.h>
#include <libyuv/planar_functions.h>
#include <libyuv/rotate.h>
#include <libyuv/scale.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "codec/util/cpu.h"
#include "codec/util/yuv_picture.h"
#include "vpp/bgextract/bg_kernels.h"
#include "vpp/bilinear.h"
#include "vpp/chroma_upsample.h"
#include "vpp/color_adaption.h"
#include "vpp/color_kernels.h"
#include "vpp/dcc.h"
#include "vpp/deinterlace.h"
#include "vpp/dering.h"
#include "vpp/denoise.h"
#include "vpp/face_beautification.h"
#include "vpp/post_deblock.h"
#include "vpp/rotate.h"
#include "vpp/scale_kernels.h"
#include "vpp/sharpen.h"
#include "vpp/temporal_denoise.h"
#include "vpp/upsample.h"

namespace {

// The stride is 1920 * 4 + 64 = 7744 bytes, so one row holds 1920 pixels of 4 bytes with 64 bytes
// to spare. Byte planes use the same stride, which leaves plenty of room to the right of their
// 1920 columns for code that reads past the last pixel.
constexpr int kW = 1920, kRows = 16, kStride = kW * 4 + 64;

// Results are written here because a store to a volatile object may not be dropped, which keeps at
// least one result of the timed work observable.
volatile uint8_t g_sink;

// Nanoseconds per call: the best of seven batches.
double Time(const std::function<void()>& call, int calls) {
  // The start value only has to be larger than any real time, so that the first batch replaces it.
  double best = 1e30;
  for (int batch = 0; batch < 7; ++batch) {
    const auto t0 = std::chrono::steady_clock::now();
    // The loop runs through std::function, so a small constant cost for each call is part of the
    // figure. It weighs most on very short kernels. The count must not be zero, since the elapsed
    // time is divided by it below.
    for (int i = 0; i < calls; ++i) call();
    const auto t1 = std::chrono::steady_clock::now();
    // Taking the minimum drops batches slowed by interrupts or by cold caches. With 200 calls a
    // batch, the routine runs 1400 times and the quickest group of 200 gives the result.
    best = std::min(best, std::chrono::duration<double, std::nano>(t1 - t0).count() / calls);
  }
  return best;
}

// Planes large enough for any slot's rows (4 bytes a pixel, 16 rows), random bytes.
struct Planes {
  Planes() {
    // The fixed seed gives the same bytes on each run, so timings of data-dependent branches can
    // be compared between runs.
    std::mt19937 rng(5);
    for (auto& p : in) {
      // Twice the 16 rows are allocated, 7744 * 32 = 247808 bytes a plane. Callers rely on the
      // extra half when they start a few rows down to give a filter neighbours above and below:
      // the row denoiser, for example, goes as far as row 17 before its own reach is added.
      p.resize(size_t(kStride) * kRows * 2);
      for (auto& b : p) b = static_cast<uint8_t>(rng());
    }
    // Filling the outputs with zeros also touches their pages before any timing starts, so page
    // faults don't land in the first batch.
    for (auto& p : out) p.assign(size_t(kStride) * kRows * 2, 0);
  }
  std::vector<uint8_t> in[3], out[3];
  const uint8_t* i(int k) const { return in[k].data(); }
  uint8_t* o(int k) { return out[k].data(); }
};

// Reads a slot by number by copying the table into an array of pointers, which avoids accessing
// the struct through a wrong type. It needs the table to start with at least 103 pointers laid out
// one after another, in the order of the position numbers that CallPosition uses. The position
// isn't checked and must be 0 to 102.
void* Entry(const ns_vpp::ColorSpaceCvtKernels& t, int pos) {
  void* e[103];
  std::memcpy(e, &t, sizeof(e));
  return e[pos];
}

// One call of position `pos` on the 1080p stripe, with the arguments the converter passes.
void CallPosition(int pos, void* f, Planes& p) {
  const int w = kW, h = kRows, cw = kW / 2, ch = kRows / 2;
  // The position decides which signature the pointer is cast back to, and the compiler can't check
  // that choice. A slot that is added or moved in the table needs these ranges adjusted, or a
  // routine is called with the wrong arguments.
  if (pos < 35) {
    reinterpret_cast<ns_vpp::PackedToYuvFn>(f)(p.i(0), kStride, p.o(0), p.o(1), p.o(2), w, h, kStride, kStride);
  } else if (pos < 38 || (pos >= 42 && pos < 90)) {
    reinterpret_cast<ns_vpp::YuvToPackedFn>(f)(p.o(0), kStride, p.i(0), p.i(1), p.i(2), w, h, kStride, kStride);
  } else if (pos < 40) {
    // Splits interleaved chroma into two planes. Position 39 swaps the two source pointers, so the
    // first output takes the odd bytes and the second the even ones; position 38 takes them in
    // memory order.
    const uint8_t* c = p.i(0);
    reinterpret_cast<ns_vpp::ChromaInterleaveFn>(f)(p.o(0), p.o(1), pos == 39 ? c + 1 : c, pos == 39 ? c : c + 1, cw, ch,
                                                    kStride, kStride, 0);
  } else if (pos < 42) {
    // The merge is the mirror of the split above: the same function type, but the first two
    // pointers are now the interleaved destination. Position 41 swaps them, so the first plane
    // lands on the odd bytes.
    uint8_t* c = p.o(0);
    reinterpret_cast<ns_vpp::ChromaInterleaveFn>(f)(pos == 41 ? c + 1 : c, pos == 41 ? c : c + 1, p.i(0), p.i(1), cw, ch,
                                                    kStride, kStride, 1);
  } else if (pos < 92) {
    reinterpret_cast<ns_vpp::YuvToRgbpFn>(f)(p.o(0), p.o(1), p.o(2), kStride, p.i(0), p.i(1), p.i(2), w, h, kStride, kStride);
  } else if (pos < 94) {
    reinterpret_cast<ns_vpp::RgbpToYuvFn>(f)(p.i(0), p.i(1), p.i(2), kStride, p.o(0), p.o(1), p.o(2), w, h, kStride, kStride);
  } else if (pos < 98) {
    reinterpret_cast<ns_vpp::SemiToRgbpFn>(f)(p.o(0), p.o(1), p.o(2), kStride, p.i(0), p.i(1), w, h, kStride, kStride);
  } else if (pos == 98) {
    reinterpret_cast<ns_vpp::DownscaleFn>(f)(p.i(0), kStride, p.o(0), kStride, cw, ch);
  } else if (pos == 101) {
    reinterpret_cast<ns_vpp::RgbpToRgbx32Fn>(f)(p.i(0), p.i(1), p.i(2), kStride, p.o(0), kStride, w, h);
  } else {
    // What is left for this branch is 99, 100 and 102, as 98 and 101 are taken above.
    reinterpret_cast<ns_vpp::PackedToRgbpFn>(f)(p.o(0), p.o(1), p.o(2), kStride, p.i(0), kStride, w, h);
  }
  g_sink = p.out[0][0];
}

// libyuv's function for the operation of a position, where it has one; empty otherwise.
std::function<void()> LibyuvFor(int pos, Planes& p) {
  const int w = kW, h = kRows;
  // These two indices come from the converter's own lookup functions, so they follow its numbering
  // of formats. The 42 is the start of the second range of planar to packed positions in
  // CallPosition.
  const int argb_to_i420 = ns_vpp::PackedToI420Index(BGRX32);
  const int i420_to_argb = 42 + ns_vpp::I420ToPackedIndex(BGRX32);
  if (pos == i420_to_argb) {
    // The closures hold the planes by reference and the sizes by value, so the planes must outlive
    // the returned function.
    return [&p, w, h] { libyuv::I420ToARGB(p.i(0), kStride, p.i(1), kStride, p.i(2), kStride, p.o(0), kStride, w, h); };
  }
  if (pos == i420_to_argb + 1) {
    return [&p, w, h] { libyuv::J420ToARGB(p.i(0), kStride, p.i(1), kStride, p.i(2), kStride, p.o(0), kStride, w, h); };
  }
  if (pos == argb_to_i420) {
    return [&p, w, h] { libyuv::ARGBToI420(p.i(0), kStride, p.o(0), kStride, p.o(1), kStride, p.o(2), kStride, w, h); };
  }
  if (pos == 32) {
    return [&p, w, h] { libyuv::YUY2ToI420(p.i(0), kStride, p.o(0), kStride, p.o(1), kStride, p.o(2), kStride, w, h); };
  }
  // The converter's NV12 to I420 and I420 to NV12 are a luma copy and this position; libyuv's
  // functions do both.
  if (pos == 38) {
    return [&p, w, h] {
      libyuv::NV12ToI420(p.i(0), kStride, p.i(1), kStride, p.o(0), kStride, p.o(1), kStride, p.o(2), kStride, w, h);
    };
  }
  if (pos == 40) {
    return [&p, w, h] {
      libyuv::I420ToNV12(p.i(0), kStride, p.i(1), kStride, p.i(2), kStride, p.o(0), kStride, p.o(1), kStride, w, h);
    };
  }
  // An empty function tells the caller that there is nothing to compare with: its libyuv time
  // stays 0 and Row leaves the last two columns out.
  return {};
}

// Prints one line under the header that main writes, with the same column widths. Ratios are the
// fast time over the other one, so below 1 means faster: 200 ns portable and 50 ns with SIMD print
// 0.25. A time of 0 stands for "not measured", which is why both divisions are guarded.
void Row(const char* table, const std::string& slot, const char* level, double plain, double fast, double theirs) {
  std::printf("%-22s %-38s %-6s %12.1f %12.1f %8.2f", table, slot.c_str(), level, plain, fast, plain > 0 ? fast / plain : 0);
  if (theirs > 0) std::printf(" %12.1f %8.2f", theirs, fast / theirs);
  std::printf("\n");
}


// The slots of the tables after the converter's and the scaler's, by level (each level adds its
// set to those before it); a slot is timed at the first level whose table holds a form there.
struct AlgoSlot {
  const char* table;
  std::string slot;
  // Flag word 0 asks for the portable routine. The pointer loses its type here, so the function
  // stored in call has to cast it back to the type that belongs to the same index.
  const void* (*pick)(uint32_t word, int index);  // the slot's routine for a flag word
  int index;
  std::function<void(const void*)> call;  // one call of a routine of the slot
  std::function<void()> theirs;           // libyuv's function for the same work, or empty
};

// Builds an object for the flag word just to read its table, then destroys it. The returned
// pointer stays valid because it is the address of code, not of anything the object owns. Indices
// 0 to 2 are the vertical filters and 3 to 11 the horizontal ones, matching the two loops that
// register them.
const void* UpsamplePick(uint32_t word, int i) {
  std::unique_ptr<ns_vpp::hvqCUpsample> u(ns_vpp::hvqCUpsample::Create(word));
  return i < 3 ? reinterpret_cast<const void*>(u->kernels().v[i]) : reinterpret_cast<const void*>(u->kernels().h[i - 3]);
}
// Even indices pick the plane routine and odd ones the chroma routine of the same turn. The turn
// is 1 + i / 2, so index 3 is chroma with turn 2, the 180 degree entry of the name list in
// AlgoSlots.
const void* RotatePick(uint32_t word, int i) {
  std::unique_ptr<ns_vpp::hvqCRotate> r(ns_vpp::hvqCRotate::Create(word));
  const ns_vpp::RotateKernels& k = r->kernels();
  return reinterpret_cast<const void*>(i % 2 ? k.Chroma(1 + i / 2) : k.Plane(1 + i / 2));
}
// Serves three classes through one index: 0 is the deinterlacer, 1 and 2 the sharpener, 3 to 6 the
// range conversions. The names, the table titles and the casts in AlgoSlots depend on the same
// order.
const void* FilterPick(uint32_t word, int i) {
  if (i == 0) {
    std::unique_ptr<ns_vpp::hvqCDeinterlace> d(ns_vpp::hvqCDeinterlace::Create(word));
    return reinterpret_cast<const void*>(d->kernels().BlendLines);
  }
  if (i < 3) {
    std::unique_ptr<ns_vpp::hvqCSharpen> s(ns_vpp::hvqCSharpen::Create(word));
    return i == 1 ? reinterpret_cast<const void*>(s->kernels().Blur3x3) : reinterpret_cast<const void*>(s->kernels().UnsharpMask);
  }
  std::unique_ptr<ns_vpp::hvqCColorAdaption> c(ns_vpp::hvqCColorAdaption::Create(word));
  const ns_vpp::RangeFn f[4] = {c->kernels().LumaFullToStudio, c->kernels().LumaStudioToFull, c->kernels().ChromaFullToStudio,
                                c->kernels().ChromaStudioToFull};
  return reinterpret_cast<const void*>(f[i - 3]);
}
const void* DenoisePick(uint32_t word, int i) {
  std::unique_ptr<ns_vpp::hvqCDenoise> d(ns_vpp::hvqCDenoise::Create(word));
  return reinterpret_cast<const void*>(i == 0 ? d->kernels().DenoiseRowSigma : d->kernels().DenoiseRowSmooth);
}
// The order of this array has to match the name list and the switch in AlgoSlots, because the
// index is the only link between a pointer and its signature. There is no bounds check on it.
const void* FacePick(uint32_t word, int i) {
  std::unique_ptr<ns_vpp::hvqCFaceBeautification> f(ns_vpp::hvqCFaceBeautification::Create(word));
  const ns_vpp::FaceKernels& k = f->kernels();
  const void* e[8] = {reinterpret_cast<const void*>(k.Downscale2to1),        reinterpret_cast<const void*>(k.Upsample2x),
                      reinterpret_cast<const void*>(k.TransposeWiden),  reinterpret_cast<const void*>(k.RecursiveSmooth),
                      reinterpret_cast<const void*>(k.RecursiveSmoothCopy),   reinterpret_cast<const void*>(k.AverageTranspose16),
                      reinterpret_cast<const void*>(k.AverageTo8),          reinterpret_cast<const void*>(k.BlendDetail)};
  return e[i];
}

const void* DeringPick(uint32_t word, int i) {
  std::unique_ptr<ns_vpp::hvqCDering> d(ns_vpp::hvqCDering::Create(word));
  const void* e[3] = {reinterpret_cast<const void*>(d->kernels().DeringFindDirection), reinterpret_cast<const void*>(d->kernels().DeringFilterDirectional),
                      reinterpret_cast<const void*>(d->kernels().DeringFilterOrthogonal)};
  return e[i];
}
const void* TemporalPick(uint32_t word, int i) {
  std::unique_ptr<ns_vpp::hvqCTemporalDenoise> t(ns_vpp::hvqCTemporalDenoise::Create(word));
  const auto& k = t->kernels();
  const void* e[4] = {reinterpret_cast<const void*>(k.BlockSad16x16), reinterpret_cast<const void*>(k.BlockSad8x8),
                      reinterpret_cast<const void*>(k.BoxMean5x5), reinterpret_cast<const void*>(k.TemporalBlend)};
  return e[i];
}
// Entries 6 and 7 have the same signature and differ in the block size that AlgoSlots passes: 7x7
// for the first, 8x8 for the second.
const void* ChromaPick(uint32_t word, int i) {
  std::unique_ptr<ns_vpp::hvqCChromaUpsample> c(ns_vpp::hvqCChromaUpsample::Create(word));
  const auto& k = c->kernels();
  const void* e[8] = {reinterpret_cast<const void*>(k.DownsampleLuma2x2), reinterpret_cast<const void*>(k.UpsampleBilinear2x),
                      reinterpret_cast<const void*>(k.ChromaBlockTest),    reinterpret_cast<const void*>(k.ChromaLinearModel),
                      reinterpret_cast<const void*>(k.MergeFallback),      reinterpret_cast<const void*>(k.UpsampleNearest2x),
                      reinterpret_cast<const void*>(k.WindowStats3x3),     reinterpret_cast<const void*>(k.WindowStats3x3Full)};
  return e[i];
}
const void* DeblockPick(uint32_t word, int i) {
  std::unique_ptr<ns_vpp::hvqCPostDeblock> d(ns_vpp::hvqCPostDeblock::Create(word));
  return i == 0 ? reinterpret_cast<const void*>(d->kernels().AdaptiveMeanRows) : reinterpret_cast<const void*>(d->kernels().SigmaSmooth5);
}
const void* DccPick(uint32_t word, int i) {
  std::unique_ptr<ns_vpp::hvqCDCC> d(ns_vpp::hvqCDCC::Create(word));
  const void* e[3] = {reinterpret_cast<const void*>(d->kernels().DccGradients), reinterpret_cast<const void*>(d->kernels().DccUpscale2x),
                      reinterpret_cast<const void*>(d->kernels().UpsampleBilinear2x)};
  return e[i];
}

// Turns an untyped slot back into a callable function pointer. C++ leaves casts between object and
// function pointers to the platform; those this code targets support them. F must be the exact
// type of the routine, since a mismatch compiles without a warning and fails only when called.
template <typename F>
F As(const void* f) {
  return reinterpret_cast<F>(const_cast<void*>(f));
}

// A 512x512 plane pair for rotation and the transposes (16-byte aligned, stride 512).
constexpr int kSq = 512;

// Registers the slots in a list first and times them in one loop at the end. The stored closures
// refer to locals of this function, so the list can't be returned or run later. The order of
// registration is also the order of running, which matters where slots share state.
void AlgoSlots(Planes& p) {
  const uint32_t machine = ns_util::CpuFlags();
  const uint32_t base = ns_util::kCpuBase | ns_util::kCpuMmx | ns_util::kCpuSse2;
  // Each word contains all bits of the one before it, so a table filled for a level may also hold
  // forms of the lower levels. The loop at the end relies on this to tell a new form from an
  // inherited one.
  const struct {
    const char* name;
    uint32_t word;
  } levels[] = {{"sse2", base},
                {"ssse3", base | ns_util::kCpuSsse3},
                {"sse4.1", base | ns_util::kCpuSsse3 | ns_util::kCpuSse41},
                {"sse4.2", base | ns_util::kCpuSsse3 | ns_util::kCpuSse41 | ns_util::kCpuSse42},
                {"avx2", base | ns_util::kCpuSsse3 | ns_util::kCpuSse41 | ns_util::kCpuSse42 | ns_util::kCpuAvx | ns_util::kCpuAvx2}};
  std::vector<uint8_t> sq_in(size_t{kSq} * kSq + 16), sq_out(size_t{kSq} * kSq * 2 + 16);
  std::mt19937 rng(9);
  for (auto& b : sq_in) b = static_cast<uint8_t>(rng());
  const uint8_t* sq = sq_in.data();
  uint8_t* so = sq_out.data();
  // The second output plane doubles as 16-bit storage. A pitch of 7744 / 2 = 3872 elements makes
  // its rows start where the byte rows do.
  int16_t* w16 = reinterpret_cast<int16_t*>(p.o(1));
  const int16_t* in16 = reinterpret_cast<const int16_t*>(p.i(1));
  const int pitch16 = kStride / 2;
  // The twelve weights add up to 16384, or 2 to the power 14. The shorter filters take a prefix of
  // the list: the first 4 add up to 10900 and the first 8 to 16100.
  static const int16_t kCoefs[12] = {-300, 1200, 4000, 6000, 4000, 1200, -300, 300, 0, 0, 0, 284};
  static const int16_t kBlend[6] = {4096, 128, 2326, 15, 3198, 42};
  std::vector<AlgoSlot> slots;
  for (int i = 0; i < 3; ++i) {
    const int taps = 4 * (i + 1);
    slots.push_back({"UpsampleKernels", "v " + std::to_string(taps) + " taps", UpsamplePick, i, [&, taps](const void* f) {
                       As<ns_vpp::ResampleVFn>(f)(in16, kCoefs, p.o(0), kW, pitch16, taps);
                     }, {}});
  }
  for (int i = 0; i < 9; ++i) {
    // Three pixel sizes for each of three filter lengths. The sizes are 1, 3 and 4 bytes, skipping
    // 2: index 5 gives 4 * (1 + 1) = 8 taps and 2 + 2 = 4 bytes.
    const int taps = 4 * (i / 3 + 1), bytes = i % 3 == 0 ? 1 : i % 3 + 2;
    slots.push_back({"UpsampleKernels", "h " + std::to_string(taps) + " taps " + std::to_string(bytes) + " bytes", UpsamplePick,
                     3 + i, [&, taps, bytes](const void* f) {
                       // The outputs of a 1080p row band, one column a call, as the resampler walks.
                       for (int x = 0; x < kW / 4; ++x) {
                         // One timed call of the slot is 480 calls of the routine, each producing
                         // one output column of 16 rows. Both pointers advance by whole pixels;
                         // the destination counts in 16-bit elements.
                         As<ns_vpp::ResampleHFn>(f)(p.i(0) + x * bytes, kCoefs, w16 + x * bytes, kRows, kStride, pitch16, bytes, taps);
                       }
                     }, {}});
  }
  const char* const turn[3] = {"90", "180", "270"};
  const libyuv::RotationMode modes[3] = {libyuv::kRotate90, libyuv::kRotate180, libyuv::kRotate270};
  for (int i = 0; i < 6; ++i) {
    const bool chroma = i % 2;
    const int n = chroma ? kSq / 2 : kSq;
    const libyuv::RotationMode mode = modes[i / 2];
    // Everything is captured by value because the size and the mode belong to one pass of the
    // loop. The stride stays 512 for the 256x256 chroma case too, so the routine really steps over
    // the rest of each row.
    slots.push_back({"RotateKernels", std::string(turn[i / 2]) + (chroma ? " chroma 256x256" : " plane 512x512"), RotatePick, i,
                     [=](const void* f) { As<ns_vpp::RotateFn>(f)(sq, so, n, n, kSq, kSq); },
                     [=] { libyuv::RotatePlane(sq, kSq, so, kSq, n, n, mode); }});
  }
  const char* const filters[7] = {"BlendLines", "Blur3x3", "UnsharpMask", "LumaFullToStudio",
                                  "LumaStudioToFull", "ChromaFullToStudio", "ChromaStudioToFull"};
  for (int i = 0; i < 7; ++i) {
    slots.push_back({i == 0 ? "DeinterlaceKernels" : i < 3 ? "SharpenKernels" : "ColorAdaptionKernels", filters[i], FilterPick, i,
                     [&, i](const void* f) {
                       if (i == 0) {
                         // This routine takes a single row, so the loop gives it the same 16 rows
                         // that the other slots process in one call.
                         for (int r = 0; r < kRows; ++r) As<ns_vpp::DeinterlaceFn>(f)(p.i(0) + r * kStride, p.o(0) + r * kStride, kStride, kW);
                       } else if (i == 1) {
                         // The source starts at row 1, so the row above it exists. The byte to the
                         // left of column 0 is then the unused end of the previous row, which is
                         // inside the buffer as well.
                         As<ns_vpp::SharpenBlurFn>(f)(p.o(0), kStride, p.i(0) + kStride, kStride, kW, kRows);
                       } else if (i == 2) {
                         // Two settings travel in one word. The shift binds tighter than the OR,
                         // so this is 3 in the low half and 64 in the high half, 0x00400003.
                         As<ns_vpp::SharpenApplyFn>(f)(p.o(0), kStride, p.i(0), kStride, kW, kRows, 3u | 64u << 16);
                       } else {
                         As<ns_vpp::RangeFn>(f)(p.i(0), kStride, p.o(0), kStride, kW, kRows);
                       }
                     }, {}});
  }
  for (int i = 0; i < 2; ++i) {
    slots.push_back({"DenoiseKernels", i == 0 ? "DenoiseRowSigma" : "DenoiseRowSmooth", DenoisePick, i, [&](const void* f) {
                       // Starting at row 2 leaves two rows above the first filtered one, and the
                       // spare half of the buffer lies below the last. The routine handles one row
                       // a call and gets the stride so that it can reach its neighbours.
                       for (int r = 0; r < kRows; ++r) As<ns_vpp::DenoiseRowFn>(f)(p.i(0) + (r + 2) * kStride, p.o(0) + r * kStride, kStride, kW);
                     }, {}});
  }
  const char* const face[8] = {"Downscale2to1", "Upsample2x", "TransposeWiden 128x128", "RecursiveSmooth",
                               "RecursiveSmoothCopy", "AverageTranspose16 128x128", "AverageTo8", "BlendDetail"};
  for (int i = 0; i < 8; ++i) {
    std::function<void()> theirs;
    if (i == 1) {
      // The same enlargement as slot 1, from 960x8 to 1920x16, on the same source plane.
      theirs = [&] { libyuv::ScalePlane(p.i(0), kStride, kW / 2, kRows / 2, p.o(0), kStride, kW, kRows, libyuv::kFilterBilinear); };
    }
    slots.push_back({"FaceKernels", face[i], FacePick, i, [&, i](const void* f) {
                       switch (i) {
                         case 0: As<ns_vpp::FaceDownscaleFn>(f)(p.i(0), kStride, p.o(0), kStride, kW / 2, kRows / 2); break;
                         case 1: As<ns_vpp::Upscale2xFn>(f)(p.o(0), kStride, p.i(0), kStride, kW / 2, kRows / 2); break;
                         case 2:
                           // Both 16-bit results share one buffer. The second starts 512 * 512 /
                           // 16 = 16384 elements in, which is exactly 128 * 128, so the two planes
                           // touch without overlapping.
                           As<ns_vpp::FaceTransposeWidenFn>(f)(sq, kSq / 4, so, kSq / 4, w16, w16 + kSq * kSq / 16, kSq / 4, kSq / 4, kSq / 4);
                           break;
                         case 3: As<ns_vpp::FaceRecursiveFn>(f)(w16, pitch16, p.i(0), kStride, kW, kRows, 1792, 140, 0); break;
                         case 4:
                           As<ns_vpp::FaceRecursiveCopyFn>(f)(w16, pitch16, in16, pitch16, p.i(0), kStride, kW, kRows, 1792, 140, 1);
                           break;
                         case 5:
                           As<ns_vpp::FaceAverageTransposeFn>(f)(w16, kSq / 4, in16, in16 + kSq * kSq / 16, kSq / 4, kSq / 4, kSq / 4);
                           break;
                         // The two inputs lie side by side in each row. This fits because 2 * 1920
                         // = 3840 elements stay below the pitch of 3872.
                         case 6: As<ns_vpp::FaceCombineFn>(f)(p.o(0), kStride, in16, in16 + kW, pitch16, kW, kRows); break;
                         default:
                           // The source starts at row 1, column 1 and is 1918 pixels wide. It
                           // covers columns 1 to 1918, which leaves columns 0 and 1919 as
                           // neighbours for the edges.
                           As<ns_vpp::FaceBlendFn>(f)(p.o(0), kStride, p.i(0) + kStride + 1, kStride, p.i(2), kStride, kW - 2, kRows, kBlend, 18);
                       }
                     }, theirs});
  }
  // Deringing: the 240 blocks of an 8-row band (directions and thresholds as the algorithm
  // passes them); the filters read three rows and columns around the blocks.
  const uint8_t* band = p.i(0) + 4 * kStride + 8;
  const char* const dering[3] = {"DeringFindDirection (240 blocks)", "DeringFilterDirectional (240 blocks)",
                                 "DeringFilterOrthogonal (240 blocks)"};
  for (int i = 0; i < 3; ++i) {
    slots.push_back({"DeringKernels", dering[i], DeringPick, i, [&, i, band](const void* f) {
                       int var = 0;
                       for (int b = 0; b < 238; ++b) {
                         const uint8_t* blk = band + 8 * b;
                         // The last two arguments change from block to block, so a call meets
                         // varied settings instead of one: the first runs from 7 to 26 and the
                         // second from 0 to 3. Block 45, for example, passes 12 and 1. The
                         // direction search returns a value, which goes to the sink.
                         if (i == 0) g_sink = static_cast<uint8_t>(As<ns_vpp::DeringFindDirFn>(f)(blk, kStride, &var));
                         else if (i == 1) As<ns_vpp::DeringPrimaryFn>(f)(p.o(0) + 8 * b, kStride, blk, kStride, 7 + b % 20, b & 3);
                         else As<ns_vpp::DeringSecondaryFn>(f)(p.o(0) + 8 * b, kStride, blk, kStride, band + kStride * 8 + 8 * b, kStride, 7 + b % 20, b & 3);
                       }
                     }, {}});
  }
  // Temporal denoise: block differences across a 16-row band, the box mean and the average of
  // a 1080p band of 16 rows (five frames from the stripes).
  std::vector<int16_t> blur_tmp(kW + 5);
  static const uint8_t kThr[256] = {};
  ns_vpp::TemporalAverageArgs avg;
  // Five frames are made from three stripes by moving 8 bytes to the right for each frame, so
  // frame 3 of plane 1 starts 24 bytes into stripe 1. The smoothed planes come from the next
  // stripe, so that the two inputs of a plane hold different data. The areas overlap between
  // frames, which does no harm as they are only read.
  for (int f = 0; f < 5; ++f) {
    for (int q = 0; q < 3; ++q) {
      avg.in[f][q] = p.i(q) + f * 8;
      avg.smooth[f][q] = p.i((q + 1) % 3) + f * 8;
    }
  }
  // The mask makes the stride even. The division comes first, and its result of 3872 is even
  // already.
  avg.stride = kStride / 2 & ~1;
  for (int q = 0; q < 3; ++q) avg.thr(q) = kThr;
  avg.thr_stride = 120;
  for (int q = 0; q < 3; ++q) {
    avg.out(q) = p.o(q);
    avg.out_stride(q) = kStride;
  }
  avg.width = kW / 2;
  avg.rows = 16;
  avg.div = ns_vpp::DivTable;
  const char* const temporal[4] = {"BlockSad16x16 (120 blocks)", "BlockSad8x8 (240 blocks)", "BoxMean5x5", "TemporalBlend 960x16"};
  for (int i = 0; i < 4; ++i) {
    slots.push_back({"TemporalDenoiseKernels", temporal[i], TemporalPick, i, [&, i](const void* f) {
                       if (i < 2) {
                         const int n = i == 0 ? 16 : 8;
                         // Walks whole blocks across the row: 1920 / 16 = 120 or 1920 / 8 = 240
                         // calls, as the labels say. The condition keeps the last block within the
                         // 1920 columns.
                         for (int x = 0; x + n <= kW; x += n) g_sink = static_cast<uint8_t>(As<ns_vpp::DenoiseSadFn>(f)(p.i(0) + x, kStride, p.i(1) + x, kStride));
                       } else if (i == 2) {
                         // Starting at row 2 and column 2 keeps a window of two pixels each way
                         // inside the stripe. The 8 rows then need rows 0 to 11, and the 1912
                         // columns need 0 to 1915.
                         As<ns_vpp::BoxBlurFn>(f)(p.i(0) + 2 * kStride + 2, p.o(0) + 2 * kStride + 2, blur_tmp.data(), kW - 8, 8, kStride);
                       } else {
                         As<ns_vpp::TemporalAverageFn>(f)(avg);
                       }
                     }, {}});
  }
  // Chroma upsampling: a 960x8 chroma band in 8x8 blocks.
  ns_vpp::ChromaUpStats stats;
  // The linear model slot needs filled statistics, so the portable routine computes them once
  // here. The two statistics slots later write to the same object, but they stand behind the model
  // slot in the list, so all forms of the model are timed with this input.
  ns_vpp::WindowStats3x3(p.i(0) + kStride + 1, kStride, p.i(1) + kStride + 1, kStride, 8, 8, &stats);
  static uint8_t use[64];
  // Every third entry is 0, which gives 22 zeros and 42 ones, so the fallback merge sees both
  // cases mixed within each row of 8.
  for (int u = 0; u < 64; ++u) use[u] = u % 3 ? 1 : 0;
  const char* const chroma[8] = {"DownsampleLuma2x2 960x8", "UpsampleBilinear2x 960x8", "ChromaBlockTest (120 blocks)",
                                 "ChromaLinearModel (120 blocks)", "MergeFallback (120 blocks)",
                                 "UpsampleNearest2x (120 blocks)", "WindowStats3x3 (120 blocks of 7x7)",
                                 "WindowStats3x3Full (120 blocks)"};
  for (int i = 0; i < 8; ++i) {
    std::function<void()> theirs;
    if (i == 1) {
      theirs = [&] { libyuv::ScalePlane(p.i(0), kStride, kW / 2, 8, p.o(0), kStride, kW, 16, libyuv::kFilterBilinear); };
    }
    slots.push_back({"ChromaUpsampleKernels", chroma[i], ChromaPick, i, [&, i](const void* f) {
                       switch (i) {
                         case 0: As<ns_vpp::ChromaUpLumaHalfFn>(f)(p.o(0), kStride, p.i(0), kStride, kW / 2, 8); break;
                         case 1: As<ns_vpp::Upscale2xFn>(f)(p.o(0), kStride, p.i(0), kStride, kW / 2, 8); break;
                         default:
                           for (int b = 0; b < 120; ++b) {
                             // Blocks start at row 1, column 1, so the 3x3 windows at their top
                             // and left edges have neighbours. The last block ends at column 960.
                             // The output moves by 16 for each step of 8, because most of these
                             // slots write a doubled block.
                             const uint8_t* c = p.i(1) + kStride + 1 + 8 * b;
                             uint8_t* o = p.o(0) + 16 * b;
                             if (i == 2) g_sink = static_cast<uint8_t>(As<ns_vpp::ChromaUpDetailFn>(f)(c, kStride, 8, 8));
                             else if (i == 3) g_sink = static_cast<uint8_t>(As<ns_vpp::ChromaUpModelFn>(f)(&stats, p.i(0) + 16 * b, kStride, o, kStride, 8, 8, p.o(2)));
                             else if (i == 4) As<ns_vpp::ChromaUpFillFn>(f)(o, kStride, p.i(2), 16, use, 8, 8);
                             else if (i == 5) As<ns_vpp::ChromaUpReplicateFn>(f)(o, kStride, c, kStride, 8, 8);
                             else As<ns_vpp::ChromaUpStatsFn>(f)(p.i(0) + kStride + 1 + 8 * b, kStride, c, kStride, i == 6 ? 7 : 8, i == 6 ? 7 : 8, &stats);
                           }
                       }
                     }, theirs});
  }
  // Post-deblocking: the table's two filters on a 1080p band.
  for (int i = 0; i < 2; ++i) {
    slots.push_back({"PostDeblockKernels", i == 0 ? "AdaptiveMeanRows 1080p x 16 rows" : "SigmaSmooth5 1080p x 12 rows", DeblockPick, i,
                     [&, i](const void* f) {
                       if (i == 0) {
                         // The filter works in place, so each call gets a fresh copy of the
                         // source; otherwise the second call would filter rows that are already
                         // smooth. The copy of 7744 * 16 = 123904 bytes is part of both the
                         // portable and the SIMD time.
                         std::memcpy(p.o(1), p.i(0), size_t{kStride} * kRows);
                         As<ns_vpp::DeblockFlat15Fn>(f)(p.o(1) + 8, kStride, kRows, kW - 8, 1450);
                       } else {
                         // Filters rows 2 to 13 of the 16, which leaves two rows on each side for
                         // a five-row window.
                         As<ns_vpp::DeblockSmooth5Fn>(f)(p.i(0) + 2 * kStride, p.o(0), kStride, kStride, kRows - 4, kW, 8);
                       }
                     }, {}});
  }
  // DCC: the maps and the enlargement of a 960x8 luma band, the chroma doubling.
  constexpr int kDw = 960, kDh = 8, kDn = kDw * kDh + 32;
  // Four maps, each 960 * 8 + 32 = 7712 bytes, lie one after another. The 32 extra bytes separate
  // the end of one map from the start of the next.
  std::vector<uint8_t> maps(size_t{kDn} * 4);
  // The enlargement reads these maps, so they are computed before any slot runs. The gradient slot
  // itself writes to an output plane and leaves them as they are.
  ns_vpp::DccGradients(maps.data(), kDn, kDw, p.i(0), kStride, kDw, kDh);
  const char* const dcc[3] = {"DccGradients 960x8", "DccUpscale2x 960x8 to 1920x16", "UpsampleBilinear2x 480x4 to 960x8"};
  for (int i = 0; i < 3; ++i) {
    slots.push_back({"DccKernels", dcc[i], DccPick, i, [&, i](const void* f) {
                       if (i == 0) As<ns_vpp::DccGradientsFn>(f)(p.o(2), kDn, kDw, p.i(0), kStride, kDw, kDh);
                       else if (i == 1) As<ns_vpp::DccLumaFn>(f)(p.o(0), kStride, p.i(0), kStride, kDw, kDh, maps.data(), kDn, kDw);
                       else As<ns_vpp::Upscale2xFn>(f)(p.o(0), kStride, p.i(1), kStride, kDw / 2, kDh / 2);
                     }, {}});
  }
  for (const AlgoSlot& s : slots) {
    const void* twin = s.pick(0, s.index);
    const void* prev = twin;
    for (const auto& level : levels) {
      // All bits of the level must be present on the machine. A form for a missing instruction set
      // must not be called, as it would stop the program with an illegal instruction.
      if ((machine & level.word) != level.word) continue;
      const void* form = s.pick(level.word, s.index);
      // A level that adds nothing returns the pointer of the level before it, or the portable one,
      // and is skipped. A form that arrives with SSSE3 and is kept through SSE4.2 is printed once,
      // as ssse3.
      if (form == prev) continue;
      prev = form;
      // The portable routine is timed again for each form, right before it, so the two numbers of
      // a row come from nearly the same state of the machine.
      const double pt = Time([&] { s.call(twin); }, 100);
      const double ft = Time([&] { s.call(form); }, 100);
      const double ly = s.theirs ? Time(s.theirs, 100) : 0;
      Row(s.table, s.slot, level.name, pt, ft, ly);
    }
  }
  g_sink = p.out[0][0];
}

// The background extraction's 24 slots over the blocks of one 1080p frame (1920x1088, 120x68
// macroblocks), with the arguments the object passes: macroblock slots on the frame's planes,
// 4x4 slots on its quarter-size planes (480x272), the window sums and the guided solve over its
// block grid (120x68 cells, rows rounded to 128), the radii table as the key table builds it for
// every hue. Each level's table is filled as the object fills its own: the portable one (flag
// word 0), SSE2, AVX2 (over SSE2) and the machine's word; "-" where a level keeps the routine
// of the level before it.
struct BgFrame {
  static constexpr int kMbCols = 120, kMbRows = 68, kFw = 16 * kMbCols, kFh = 16 * kMbRows;
  // Kernels that read around a block need valid memory at the frame's edges too. With 32 pixels on
  // each side, block (0, 0) can read at negative offsets without leaving the buffer.
  static constexpr int kM = 32;                        // margin around every plane
  static constexpr int kS = kFw + 2 * kM;              // luma-size stride (chroma: half)
  static constexpr int kQw = kFw / 4, kQh = kFh / 4, kQs = kQw + 2 * kM;
  static constexpr int kGs = 128 + 2 * kM;             // block-grid stride
  BgFrame() {
    std::mt19937 rng(11);
    auto fill = [&](std::vector<uint8_t>& v, size_t n) {
      v.resize(n);
      for (auto& b : v) b = static_cast<uint8_t>(rng());
    };
    // The chroma planes live in buffers of this same luma size and use half the stride, so they
    // fill just part of them.
    const size_t full = size_t{kS} * (kFh + 2 * kM), quarter = size_t{kQs} * (kQh + 2 * kM),
                 grid = size_t{kGs} * (kMbRows + 2 * kM);
    for (auto& v : full_in) fill(v, full);
    for (auto& v : full_out) v.assign(full, 0);
    for (auto& v : quarter_in) fill(v, quarter);
    quarter_out.assign(quarter, 0);
    for (auto& v : grid_in) fill(v, grid);
    grid16.resize(grid);
    for (auto& w : grid16) w = static_cast<uint16_t>(rng() & 0x3fff);
    products.assign(9 * 64 + 32, 0);
    for (auto& w : products) w = static_cast<uint16_t>(rng() & 0xffff);
    // Alpha: runs of background, person and edges, as a matte has them.
    for (size_t i = 0; i < full; ++i) {
      const int x = static_cast<int>(i % kS);
      // The pattern repeats every 96 columns: 40 at 0, 40 at 255 and 16 random. The column counts
      // from the start of the stride, margin included, so picture column 0 is at 32 and the first
      // opaque pixel is picture column 8.
      full_in[6][i] = x % 96 < 40 ? 0 : x % 96 < 80 ? 255 : static_cast<uint8_t>(rng());
    }
    thresholds.resize(361 * 181 + 181);
    for (auto& e : thresholds) {
      const uint32_t lo = rng() % 300;
      // Packs a lower bound of 0 to 299 in the low 16 bits and an upper bound in the high ones.
      // The upper bound is larger by 1 to 200, so the interval is never empty. With 100 and 150
      // the entry is 0x00960064.
      e = lo | (lo + 1 + rng() % 200) << 16;
    }
    sqrt_table.resize(65536);
    for (size_t c = 0; c < sqrt_table.size(); ++c) {
      // Square roots rounded to the nearest integer: entry 6 is 2 and entry 7 is 3. The limit is
      // needed at the end of the table, where the root of 65535 would round to 256 and no longer
      // fit in a byte.
      sqrt_table[c] = static_cast<uint8_t>(std::min(255.0, std::floor(std::sqrt(double(c)) + 0.5)));
    }
    // Guided sums from 25 samples of random colours and alpha per cell, for 16 cells and for
    // the grid.
    auto cell = [&](uint32_t* s, int plane_stride) {
      // The 13 sums of a cell come from the same samples, so means, squares and cross products
      // agree with each other as they would for a picture. Independent random sums could describe
      // a negative variance, which no real input gives the solver. The largest possible sum is 25
      // * 255 * 255 = 1625625, far within 32 bits.
      uint64_t acc[13] = {};
      for (int n = 0; n < 25; ++n) {
        const int r = rng() % 256, g = rng() % 256, b = rng() % 256, p = rng() % 256;
        const int v[13] = {r, g, b, p, r * r, g * g, b * b, r * g, r * b, g * b, r * p, g * p, b * p};
        for (int j = 0; j < 13; ++j) acc[j] += static_cast<uint64_t>(v[j]);
      }
      // The sums are stored as planes: sum j of a cell lies j plane strides after its first one.
      // The stride is 16 for the single block and the full grid size for the grid.
      for (int j = 0; j < 13; ++j) s[j * plane_stride] = static_cast<uint32_t>(acc[j]);
    };
    block_sums.resize(13 * 16);
    for (int c = 0; c < 16; ++c) cell(block_sums.data() + c, 16);
    // The grid has 120 columns but is stored 128 wide, so vector loops can process full groups
    // without a special case for the row's end. One plane is 128 * 68 = 8704 cells.
    grid_plane = 128 * kMbRows;
    grid_sums.resize(size_t(grid_plane) * 13);
    for (int c = 0; c < grid_plane; ++c) cell(grid_sums.data() + c, grid_plane);
    coefficients.resize(size_t(grid_plane) * 4 + 64);
    std::uniform_real_distribution<float> coef(-3.0f, 3.0f), off(-300.0f, 300.0f);
    // Coefficients come in groups of 64 floats for the 16 pixels of a block: 48 slopes between -3
    // and 3, then 16 offsets between -300 and 300.
    for (size_t j = 0; j < coefficients.size(); ++j) coefficients[j] = j % 64 < 48 ? coef(rng) : off(rng);
    solved.resize(coefficients.size());
    column16.resize(kGs + 64);
    column32.resize(kGs + 64);
    window_sums.resize(size_t(128) * (kMbRows + 1));
  }
  // Plane k at luma-size (or chroma, half stride) position x, y.
  const uint8_t* In(int k, int x, int y, bool chroma = false) const {
    // The coordinates may be negative down to the margin of 32. Position (0, 0) of a luma plane is
    // 1984 * 32 + 32 = 63520 bytes into the buffer. Chroma positions are given in chroma pixels,
    // so callers halve x and y themselves.
    const int s = chroma ? kS / 2 : kS;
    return full_in[k].data() + size_t(s) * (y + kM) + x + kM;
  }
  uint8_t* Out(int k, int x, int y, bool chroma = false) {
    const int s = chroma ? kS / 2 : kS;
    return full_out[k].data() + size_t(s) * (y + kM) + x + kM;
  }
  const uint8_t* QIn(int k, int x, int y) const { return quarter_in[k].data() + size_t(kQs) * (y + kM) + x + kM; }
  uint8_t* QOut(int x, int y) { return quarter_out.data() + size_t(kQs) * (y + kM) + x + kM; }
  const uint8_t* GIn(int k) const { return grid_in[k].data() + size_t(kGs) * kM + kM; }
  // Planes 0-2: R, G, B (or Y, U, V of the foreground); 3-5: a background frame; 6: alpha.
  std::vector<uint8_t> full_in[7], full_out[3], quarter_in[4], quarter_out, grid_in[3];
  std::vector<uint16_t> grid16, products, column16;
  std::vector<uint32_t> thresholds, block_sums, grid_sums, column32, window_sums;
  std::vector<uint8_t> sqrt_table;
  std::vector<float> coefficients, solved;
  int grid_plane = 0;
};

// Times whole frames instead of single calls: run performs one frame's work of a slot through a
// given table, and the loop at the end calls it for each table worth timing. The slots share the
// buffers of one frame object, and some of them overwrite data that later slots read, such as the
// product buffers.
void BgSlots() {
  static const float kFactors[4] = {1.0f / 25, 1.0f / 25, 1.0f / 25, 1.0f / 25};
  // One over 15 * 15, the cell count of a window that reaches 7 cells each way; 7 is also what the
  // window sum slots pass. The factors above are one over 5 * 5 for the small windows.
  static const float kGridFactors[1] = {1.0f / 225};
  using F = BgFrame;
  const uint32_t machine = ns_util::CpuFlags();
  const uint32_t sse2 = ns_util::kCpuBase | ns_util::kCpuMmx | ns_util::kCpuSse2;
  const uint32_t avx2 = sse2 | ns_util::kCpuSsse3 | ns_util::kCpuSse41 | ns_util::kCpuSse42 | ns_util::kCpuAvx | ns_util::kCpuAvx2;
  ns_vpp::hvqBgKernels tables[4];
  const uint32_t words[4] = {0, sse2, avx2, machine};
  // All four tables are filled whatever the machine supports, since filling one only selects
  // pointers. These flags are what keeps run from calling a form the processor can't execute. The
  // portable table and the machine's own are usable in any case.
  const bool has[4] = {true, (machine & sse2) == sse2, (machine & avx2) == avx2, true};
  for (int l = 0; l < 4; ++l) ns_vpp::FillBgKernels(&tables[l], words[l]);
  static BgFrame f;  // large: kept off the stack
  const int cs = F::kS / 2;
  constexpr int kMbs = F::kMbCols * F::kMbRows;
  // One frame's work of slot `slot` through table `k`.
  auto run = [&](int slot, const ns_vpp::hvqBgKernels& k) {
    switch (slot) {
      case 0: {
        int32_t bright = 0, chroma = 0;
        for (int i = 0; i < kMbs; ++i) {
          // Turns the running number into the block's position in the frame: block 121 is column 1
          // of row 1, so x = 16 and y = 16.
          const int x = 16 * (i % F::kMbCols), y = 16 * (i / F::kMbCols);
          k.BlockColorSpread(&bright, &chroma, f.In(0, x, y), f.In(1, x, y), f.In(2, x, y), F::kS);
        }
        g_sink = static_cast<uint8_t>(bright + chroma);
        break;
      }
      case 1: {
        // The 16 entries behind the 181 give vector stores room to run past the end.
        uint16_t radii[181 + 16];
        for (int h = 0; h < 360; ++h) {
          // The arguments change with the hue, so the 360 calls don't repeat one case. Hue 200
          // passes 40, 500, 150 and 700. None of them reaches zero within the loop: the smallest
          // are 40, 300, 51 and 541.
          k.BuildEllipseRadii(radii, static_cast<uint16_t>(40 + h % 200), static_cast<uint16_t>(300 + h),
                              static_cast<uint16_t>(200 - h % 150), static_cast<uint16_t>(900 - h), ns_vpp::kBgCos2,
                              ns_vpp::kBgSin2);
          g_sink = static_cast<uint8_t>(radii[90]);
        }
        break;
      }
      case 2: case 22:
        for (int i = 0; i < kMbs; ++i) {
          const int x = 16 * (i % F::kMbCols), y = 16 * (i / F::kMbCols);
          if (slot == 2) {
            k.CopyMacroblock(f.Out(0, x, y), f.In(0, x, y), F::kS, F::kS, f.Out(1, x / 2, y / 2, true),
                             f.In(1, x / 2, y / 2, true), f.Out(2, x / 2, y / 2, true), f.In(2, x / 2, y / 2, true));
          } else {
            // Does the same copy as slot 2 but passes the number of rows. With 16 the two slots do
            // equal work and their times can be compared directly.
            k.CopyMacroblockRows(f.Out(0, x, y), f.In(0, x, y), F::kS, F::kS, f.Out(1, x / 2, y / 2, true),
                                 f.In(1, x / 2, y / 2, true), f.Out(2, x / 2, y / 2, true), f.In(2, x / 2, y / 2, true), 16);
          }
        }
        break;
      case 3: case 15:
        for (int i = 0; i < kMbs; ++i) {
          const int x = 16 * (i % F::kMbCols), y = 16 * (i / F::kMbCols), cx = x / 2, cy = y / 2;
          if (slot == 3) {
            // Planes 0 to 2 are the foreground, 3 to 5 the background and 6 the alpha. The libyuv
            // call for this slot uses the same planes in the same roles.
            k.BlendMacroblock(f.Out(0, x, y), f.Out(1, cx, cy, true), f.Out(2, cx, cy, true), F::kS, f.In(0, x, y),
                              f.In(1, cx, cy, true), f.In(2, cx, cy, true), F::kS, f.In(3, x, y), f.In(4, cx, cy, true),
                              f.In(5, cx, cy, true), F::kS, f.In(6, x, y), F::kS);
          } else {
            static const int32_t kSpill[3] = {-40, 25, 60};
            k.SuppressSpillMacroblock(f.Out(0, x, y), f.Out(1, cx, cy, true), f.Out(2, cx, cy, true), F::kS,
                                      f.In(0, x, y), f.In(1, cx, cy, true), f.In(2, cx, cy, true), F::kS, f.In(6, x, y),
                                      F::kS, kSpill);
          }
        }
        break;
      case 4: case 9: case 23:
        for (int i = 0; i < kMbs; ++i) {
          const int x = 16 * (i % F::kMbCols), y = 16 * (i / F::kMbCols);
          if (slot == 4) {
            k.SmoothMask16x16(f.Out(0, x, y), F::kS, f.In(6, x, y), F::kS);
          } else if (slot == 9) {
            // The source is a 4x4 block of the quarter-size plane and the result a full
            // macroblock, so the source position is a quarter of the destination's.
            k.UpscaleMask4x(f.Out(0, x, y), F::kS, f.QIn(3, x / 4, y / 4), F::kQs);
          } else {
            k.RgbToYuvMacroblock(f.In(0, x, y), f.In(1, x, y), f.In(2, x, y), F::kS, f.Out(0, x, y),
                                 f.Out(1, x / 2, y / 2, true), f.Out(2, x / 2, y / 2, true), 16, 16, F::kS, cs);
          }
        }
        break;
      case 5: case 6: case 7: case 8: case 12: case 13: case 14: case 16: case 17: case 19: {
        // The solver slot writes its result here, so it works on a local copy and leaves the
        // shared coefficients unchanged for slots 14 and 19, which run later.
        float coefficients[64];
        std::memcpy(coefficients, f.coefficients.data(), sizeof(coefficients));
        uint32_t sums[4 * 8];
        uint8_t summary[2] = {};
        uint32_t acc = 0;
        for (int i = 0; i < kMbs; ++i) {
          // The quarter-size plane of 480x272 has 480 * 272 / 16 = 8160 blocks of 4x4, the same as
          // the number of macroblocks, so the same count covers it with a step of 4.
          const int x = 4 * (i % F::kMbCols), y = 4 * (i / F::kMbCols);
          switch (slot) {
            case 5: k.SmoothMask4x4(f.QOut(x, y), F::kQs, f.QIn(3, x, y), F::kQs); break;
            case 6: k.BoxMean5x5Block4x4(f.QOut(x, y), F::kQs, f.QIn(3, x, y), F::kQs); break;
            case 7:
              acc += k.AlphaFromAngle4x4(f.QIn(0, x, y), f.QIn(1, x, y), f.QIn(2, x, y), F::kQs, f.QIn(0, 0, 0),
                                         f.thresholds.data(), f.QOut(x, y), F::kQs);
              break;
            case 8:
              acc += k.AlphaFromDistance4x4(f.QIn(0, x, y), f.QIn(1, x, y), f.QIn(2, x, y), F::kQs, f.QOut(x, y), F::kQs,
                                            90, 200, 70, f.sqrt_table.data(), -30, 30, 20, 40, -54, 54);
              break;
            case 12:
              // Each plane pointer moves back two rows and two columns, so the 8x8 area holds the
              // 4x4 block and the two pixels around it that a 5x5 window needs. For block 0 this
              // reads the margin.
              k.GuidedProducts8x8(f.products.data() + 16, f.QIn(0, x, y) - 2 * F::kQs - 2, f.QIn(1, x, y) - 2 * F::kQs - 2,
                                  f.QIn(2, x, y) - 2 * F::kQs - 2, f.QIn(3, x, y) - 2 * F::kQs - 2, F::kQs);
              break;
            case 13: k.GuidedSolveBlock4x4(coefficients, f.block_sums.data(), kFactors); break;
            case 14:
              // Cycles through 64 sets of 64 floats, 4096 in all, so the coefficients change from
              // block to block while staying in a small part of the buffer.
              k.GuidedApplyBlock4x4(f.QOut(x, y), summary, f.coefficients.data() + 64 * (i % 64), f.QIn(0, x, y),
                                    f.QIn(1, x, y), f.QIn(2, x, y), F::kQs);
              break;
            case 16: k.BoxSum5x5Block4x4(sums, 4, f.QIn(3, x, y), F::kQs); break;
            // Offset 18 is row 2, column 2 in a square of 8x8 with stride 8. From there the 5x5
            // windows of a 4x4 block stay inside the square. The eight squares used were partly
            // written by slot 12, which runs earlier.
            case 17: k.BoxSum5x5Block4x4U16(sums, 4, f.products.data() + 64 * (i % 8) + 18, 8); break;
            default:
              k.GuidedApplyUniform4x4(f.QOut(x, y), summary, f.coefficients.data() + 4 * (i % 64), f.QIn(0, x, y),
                                      f.QIn(1, x, y), f.QIn(2, x, y), F::kQs);
          }
        }
        g_sink = static_cast<uint8_t>(acc + sums[0] + summary[0] + static_cast<uint32_t>(coefficients[5]));
        break;
      }
      case 10:
        k.Downscale4to1(f.In(0, 0, 0), F::kS, f.QOut(0, 0), F::kQs, F::kQw, F::kQh);
        break;
      case 11:
        // The nine products of the guide and alpha planes over the block grid.
        for (int i = 0; i < 9; ++i) {
          // The factors go through the plane pairs 0 and 1, 1 and 2, 2 and 0, three times over.
          // All nine results go to the same place, so only the last one remains.
          k.MultiplyPlanes(f.grid16.data() + F::kGs * F::kM, f.GIn(i % 3), f.GIn((i + 1) % 3), F::kGs, F::kMbRows,
                           F::kMbCols);
        }
        break;
      case 18: {
        float* c = f.solved.data();
        const int ps = f.grid_plane;
        // The four result planes lie one plane size apart in a single buffer, which is why that
        // buffer holds at least 4 * 8704 floats.
        k.GuidedSolveRows(c, c + ps, c + 2 * ps, c + 3 * ps, kGridFactors, f.grid_sums.data(), ps, 128, F::kMbRows, 128);
        break;
      }
      case 20:
        for (int i = 0; i < 4; ++i) {
          k.BoxSumWindowRows(f.window_sums.data(), 128, f.GIn(i % 3), F::kGs, F::kMbRows, 128, 7, f.column16.data());
        }
        break;
      default:
        for (int i = 0; i < 9; ++i) {
          k.BoxSumWindowRowsU16(f.window_sums.data(), 128, f.grid16.data() + F::kGs * F::kM + F::kM, F::kGs,
                                F::kMbRows, 128, 7, f.column32.data());
        }
    }
  };
  // libyuv's function with its SIMD for the same frame's work, where it has one.
  auto theirs = [&](int slot) -> std::function<void()> {
    // Both macroblock copies are compared with three plane copies that move the same pixels
    // without splitting them into blocks.
    if (slot == 2 || slot == 22) {
      return [&] {
        libyuv::CopyPlane(f.In(0, 0, 0), F::kS, f.Out(0, 0, 0), F::kS, F::kFw, F::kFh);
        libyuv::CopyPlane(f.In(1, 0, 0, true), cs, f.Out(1, 0, 0, true), cs, F::kFw / 2, F::kFh / 2);
        libyuv::CopyPlane(f.In(2, 0, 0, true), cs, f.Out(2, 0, 0, true), cs, F::kFw / 2, F::kFh / 2);
      };
    }
    if (slot == 3) {
      return [&] {
        libyuv::I420Blend(f.In(0, 0, 0), F::kS, f.In(1, 0, 0, true), cs, f.In(2, 0, 0, true), cs, f.In(3, 0, 0), F::kS,
                          f.In(4, 0, 0, true), cs, f.In(5, 0, 0, true), cs, f.In(6, 0, 0), F::kS, f.Out(0, 0, 0), F::kS,
                          f.Out(1, 0, 0, true), cs, f.Out(2, 0, 0, true), cs, F::kFw, F::kFh);
      };
    }
    if (slot == 10) {
      return [&] {
        libyuv::ScalePlane(f.In(0, 0, 0), F::kS, F::kFw, F::kFh, f.QOut(0, 0), F::kQs, F::kQw, F::kQh, libyuv::kFilterBox);
      };
    }
    return {};
  };
  // The names are indexed by slot, so their order has to follow the cases in run and the order of
  // the pointers in the table.
  static const char* const kNames[24] = {
      "BlockColorSpread (mbs)",     "BuildEllipseRadii (360x)", "CopyMacroblock (mbs)",    "BlendMacroblock (mbs)",
      "SmoothMask16x16 (mbs)",      "SmoothMask4x4 (q blocks)", "BoxMean5x5Block4x4 (q)",  "AlphaFromAngle4x4 (q)",
      "AlphaFromDistance4x4 (q)",   "UpscaleMask4x (mbs)",      "Downscale4to1 (plane)",   "MultiplyPlanes (9 grids)",
      "GuidedProducts8x8 (q)",      "GuidedSolveBlock4x4 (q)",  "GuidedApplyBlock4x4 (q)", "SuppressSpillMacroblock",
      "BoxSum5x5Block4x4 (q)",      "BoxSum5x5Block4x4U16 (q)", "GuidedSolveRows (grid)",  "GuidedApplyUniform4x4 (q)",
      "BoxSumWindowRows (4 grids)", "BoxSumWindowRowsU16 (9)",  "CopyMacroblockRows (mbs)", "RgbToYuvMacroblock (mbs)"};
  std::printf("\nbackground extraction kernel table, one 1080p frame's work per slot (machine word 0x%x)\n", machine);
  std::printf("%-27s %11s %11s %11s %11s %7s %7s %7s %11s %8s\n", "slot", "portable us", "sse2 us", "avx2 us",
              "machine us", "sse2/pt", "avx2/pt", "mach/pt", "libyuv us", "mach/ly");
  for (int slot = 0; slot < 24; ++slot) {
    double t[4] = {0, 0, 0, 0};
    const void* prev = nullptr;
    for (int l = 0; l < 4; ++l) {
      // Views the table as an array of pointers to compare routines between levels. It assumes
      // that the 24 slots are pointers stored in slot order.
      const void* form = reinterpret_cast<const void* const*>(&tables[l])[slot];
      // The machine's column is always timed; a level is timed where it brings a form.
      const bool same = l > 0 && l < 3 && form == prev;
      // The machine's table comes last and has nothing after it to compare with, so it doesn't
      // update the remembered pointer.
      if (l < 3) prev = form;
      if (!has[l] || same) continue;
      // Three frames a batch are enough because a call covers a whole frame. The division turns
      // nanoseconds into microseconds. A skipped level keeps its 0, which prints as "-" below.
      t[l] = Time([&] { run(slot, tables[l]); }, 3) / 1000;
    }
    std::printf("%-27s", kNames[slot]);
    for (double v : t) v > 0 ? std::printf(" %11.1f", v) : std::printf(" %11s", "-");
    // Dividing by the first entry needs no check, since the portable table is timed for every
    // slot.
    for (int l = 1; l < 4; ++l) t[l] > 0 ? std::printf(" %7.2f", t[l] / t[0]) : std::printf(" %7s", "-");
    if (std::function<void()> ly = theirs(slot)) {
      const double tl = Time(ly, 3) / 1000;
      std::printf(" %11.1f %8.2f", tl, t[3] / tl);
    }
    std::printf("\n");
  }
}
}  // namespace

int main() {
  const uint32_t machine = ns_util::CpuFlags();
  std::printf("machine flag word 0x%x\n\n", machine);
  std::printf("%-22s %-38s %-6s %12s %12s %8s %12s %8s\n", "table", "position", "level", "portable ns", "SIMD ns",
              "SIMD/pt", "libyuv ns", "ours/ly");
  Planes p;
  // The converter and the scaler are asked for just these two levels, unlike the finer steps in
  // AlgoSlots.
  const struct {
    const char* name;
    uint32_t word;
  } levels[] = {{"sse2", ns_util::kCpuBase | ns_util::kCpuMmx | ns_util::kCpuSse2},
                {"avx2", ns_util::kCpuBase | ns_util::kCpuMmx | ns_util::kCpuSse2 | ns_util::kCpuAvx | ns_util::kCpuAvx2}};
  ns_vpp::ColorSpaceCvtKernels plain, prev;
  ns_vpp::FillColorSpaceCvtKernels(0, &plain);
  prev = plain;
  for (const auto& level : levels) {
    if ((machine & level.word) != level.word) {
      std::printf("(no %s on this machine)\n", level.name);
      continue;
    }
    ns_vpp::ColorSpaceCvtKernels t;
    ns_vpp::FillColorSpaceCvtKernels(level.word, &t);
    for (int pos = 0; pos < 103; ++pos) {
      void* form = Entry(t, pos);
      // Comparing with both tables drops positions without any form and those where AVX2 keeps the
      // SSE2 form, so a form appears once, under the level that introduced it.
      if (form == Entry(plain, pos) || form == Entry(prev, pos)) continue;  // no form of this level
      void* twin = Entry(plain, pos);
      const double pt = Time([&] { CallPosition(pos, twin, p); }, 200);
      const double ft = Time([&] { CallPosition(pos, form, p); }, 200);
      double ly = 0;
      if (std::function<void()> theirs = LibyuvFor(pos, p)) ly = Time(theirs, 200);
      // Positions from 99 on are printed with their own count: position 100 appears as "second 1".
      Row("ColorSpaceCvtKernels", pos < 99 ? std::to_string(pos) : "second " + std::to_string(pos - 99), level.name, pt, ft, ly);
    }
    prev = t;
  }
  // The scaler: every entry with a form, on 1080p rows (general entries at ratio 3:2).
  std::unique_ptr<ns_vpp::hvqCBilinear> plain_scaler(ns_vpp::hvqCBilinear::Create(0));
  const ns_vpp::BilinearKernels& pk = plain_scaler->kernels();
  static const char* const kRatios[7] = {"3to1", "4to1", "2to1", "4to3", "3to2", "8to1", "5to1"};
  static const int kM[7] = {3, 4, 2, 4, 3, 8, 5}, kD[7] = {1, 1, 1, 3, 2, 1, 1};
  const ns_vpp::BilinearKernels* prev_set = &pk;
  // Holds the scalers of both levels until main ends. The loop keeps a pointer to the previous
  // level's table, which lives inside its scaler, so freeing that scaler after its pass would
  // leave the pointer dangling. The size must be at least the number of levels above.
  std::unique_ptr<ns_vpp::hvqCBilinear> keep[2];
  int li = 0;
  for (const auto& level : levels) {
    if ((machine & level.word) != level.word) continue;
    keep[li].reset(ns_vpp::hvqCBilinear::Create(level.word));
    const ns_vpp::BilinearKernels& k = keep[li++]->kernels();
    auto general = [&](const char* name, ns_vpp::ScaleGeneralFn a, ns_vpp::ScaleGeneralFn b, int one_x, int bytes) {
      if (b == a || b == nullptr) return;
      // The steps are 1.5 times the unit: 0x10000 becomes 0x18000 across and 0x8000 becomes 0xC000
      // down. At 3:2, the 8 output rows span 12 source rows. The width shrinks with the pixel
      // size, from 960 for one byte to 240 for four.
      const int width = kW / 2 / bytes, dx = one_x * 3 / 2, dy = 0x8000 * 3 / 2;
      const double pt = Time([&] { a(p.i(0), kStride, p.o(0), kStride, width, 8, 0, 0, dx, dy, 0); }, 200);
      const double ft = Time([&] { b(p.i(0), kStride, p.o(0), kStride, width, 8, 0, 0, dx, dy, 0); }, 200);
      Row("BilinearKernels", name, level.name, pt, ft, 0);
    };
    // This holds for the first level the machine has. The general entries are therefore timed
    // once, and later levels add rows only for the fixed ratios below.
    if (prev_set == &pk) {
      general("ScalePlane", pk.ScalePlane, k.ScalePlane, 0x10000, 1);
      general("ScaleChromaPlane", pk.ScaleChromaPlane, k.ScaleChromaPlane, 0x8000, 1);
      general("ScalePacked32", pk.ScalePacked32, k.ScalePacked32, 0x8000, 4);
      if (k.ScaleNv12ToPacked32 != pk.ScaleNv12ToPacked32) {
        const int width = kW / 2;
        const double pt = Time([&] { pk.ScaleNv12ToPacked32(p.i(0), kStride, p.o(0), kStride, width, 8, 0, 0, 0x6000, 0x6000, p.i(1)); }, 200);
        const double ft = Time([&] { k.ScaleNv12ToPacked32(p.i(0), kStride, p.o(0), kStride, width, 8, 0, 0, 0x6000, 0x6000, p.i(1)); }, 200);
        Row("BilinearKernels", "ScaleNv12ToPacked32", level.name, pt, ft, 0);
      }
    }
    for (int r = 0; r < 7; ++r) {
      if (k.fixed[r] == prev_set->fixed[r]) continue;
      // These count groups of source pixels, not output pixels. For 4to3 they are 480 by 4.
      // Integer division drops an incomplete group of rows: 5to1 gives 384 by 3 and uses 15 of the
      // 16 rows.
      const int wg = kW / kM[r], hg = kRows / kM[r];
      const double pt = Time([&] { pk.fixed[r](p.i(0), kStride, p.o(0), kStride, wg, hg); }, 200);
      const double ft = Time([&] { k.fixed[r](p.i(0), kStride, p.o(0), kStride, wg, hg); }, 200);
      double ly = 0;
      // For an N to 1 ratio the group count is the output size, so it can be passed to libyuv as
      // the destination. The source height is rebuilt from the groups, so both sides read the same
      // rows.
      if (kD[r] == 1 && (kM[r] == 2 || kM[r] == 4)) {
        ly = Time([&] { libyuv::ScalePlane(p.i(0), kStride, kW, hg * kM[r], p.o(0), kStride, wg, hg, libyuv::kFilterBox); }, 200);
      }
      Row("BilinearKernels", std::string("Downscale") + kRatios[r], level.name, pt, ft, ly);
    }
    // The next level is compared with this table, so a ratio whose routine it keeps isn't timed
    // twice.
    prev_set = &k;
  }
  // Reuses the planes from above. The calls so far wrote to the output planes alone, so the inputs
  // still hold the seeded bytes.
  AlgoSlots(p);
  BgSlots();
  return 0;
}
