/*
 * Turns I420 pictures into I444 by predicting full-size chroma from the luma that is already at
 * full size. Process builds bordered work copies of the chroma planes and of a half-size luma,
 * then runs BlockLoop over 8x8 chroma blocks, either directly or in bands on a thread pool. Each
 * block is tested first: plain ones are doubled by repetition, the others get a linear
 * luma-to-chroma model per sample, with a second upsampler filling in where the model is rejected.
 * Work planes are shared for reading during the bands, while each band writes its own target rows.
 */
#include "vpp/chroma_upsample.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>
#include <string>

#include "codec/util/cpu.h"
#include "vpp/bands.h"
#include "codec/util/simd_target.h"
#if HVQ_X86_KERNELS
#include "vpp/x86/chroma_up_x86.h"
#endif

namespace ns_vpp {

namespace {

constexpr hvq::Result kLevelCode = 0xfeeaffffu;
constexpr hvq::Result kChromaSizeCode = 0xfee4ffbdu;
constexpr hvq::Result kChromaFormatCode = 0xfedfffbbu;
constexpr hvq::Result kSmallCode = 0xfedcffbdu;
constexpr hvq::Result kPlaneCode = 0xfed7ffbfu;
constexpr hvq::Result kBufferCode = 0xff02ffefu;
constexpr hvq::Result kChromaNoPoolCode = 0xfe86ffbfu;
constexpr hvq::Result kGetNullCode = 0xff3affbfu;
constexpr hvq::Result kChromaGetTypeCode = 0xff2fffbbu;
constexpr hvq::Result kSetNullCode = 0xff26ffbfu;
constexpr hvq::Result kChromaSetTypeCode = 0xff19ffbbu;

// Added to the luma spread before dividing by it, which keeps the slope finite in a flat window
// where that spread is 0.
constexpr double kRegularise = 105.3405;

// Only read by the constructor, so installing a set affects objects created afterwards.
const ChromaUpsampleKernels* g_sse2 = nullptr;
const ChromaUpsampleKernels* g_sse42 = nullptr;

// Replaces just the entries that `from` provides; an empty entry leaves the earlier kernel in
// place.
void Take(ChromaUpsampleKernels* k, const ChromaUpsampleKernels* from) {
  if (from == nullptr) return;
  if (from->DownsampleLuma2x2) k->DownsampleLuma2x2 = from->DownsampleLuma2x2;
  if (from->UpsampleBilinear2x) k->UpsampleBilinear2x = from->UpsampleBilinear2x;
  if (from->ChromaBlockTest) k->ChromaBlockTest = from->ChromaBlockTest;
  if (from->ChromaLinearModel) k->ChromaLinearModel = from->ChromaLinearModel;
  if (from->MergeFallback) k->MergeFallback = from->MergeFallback;
  if (from->UpsampleNearest2x) k->UpsampleNearest2x = from->UpsampleNearest2x;
  if (from->WindowStats3x3) k->WindowStats3x3 = from->WindowStats3x3;
  if (from->WindowStats3x3Full) k->WindowStats3x3Full = from->WindowStats3x3Full;
}

// Sets the flag but does not clear it, so a single flag can gather the outcome of several samples.
inline uint8_t Clip(int v, bool* clipped) {
  if (v < 0) {
    *clipped = true;
    return 0;
  }
  if (v > 255) {
    *clipped = true;
    return 255;
  }
  return static_cast<uint8_t>(v);
}

// Repeats the edge samples of a (w + 2) x (h + 2) plane filled from (1, 1) into its border.
void FillBorder(uint8_t* plane, int pitch, int w, int h) {
  // The columns come first: the row copies below take whole padded rows and thereby fill the
  // corners too.
  for (int y = 1; y <= h; ++y) {
    uint8_t* r = plane + static_cast<ptrdiff_t>(y) * pitch;
    r[0] = r[1];
    r[w + 1] = r[w];
  }
  std::memcpy(plane, plane + pitch, static_cast<size_t>(pitch));
  std::memcpy(plane + static_cast<ptrdiff_t>(h + 1) * pitch, plane + static_cast<ptrdiff_t>(h) * pitch,
              static_cast<size_t>(pitch));
}

}  // namespace

void InstallChromaUpsampleKernels(const ChromaUpsampleKernels* sse2, const ChromaUpsampleKernels* sse42) {
  g_sse2 = sse2;
  g_sse42 = sse42;
}

void DownsampleLuma2x2(uint8_t* l, int l_pitch, const uint8_t* y, int y_stride, int width,
                       int rows) {
  for (int j = 0; j < rows; ++j) {
    const uint8_t* a = y + static_cast<ptrdiff_t>(2 * j) * y_stride;
    const uint8_t* b = a + y_stride;
    uint8_t* o = l + static_cast<ptrdiff_t>(j) * l_pitch;
    for (int i = 0; i < width; ++i) {
      // The + 2 rounds to nearest: 10, 11, 11, 11 sum to 43 and give 45 >> 2 = 11.
      o[i] = static_cast<uint8_t>((a[2 * i] + a[2 * i + 1] + b[2 * i] + b[2 * i + 1] + 2) >> 2);
    }
  }
}

// Returns 1 if the block deserves the linear model: some sample lies more than 32 away from 128,
// and the values span more than 4. Samples from 150 to 158 fail the first condition, 161 to 165
// the second, while 161 to 166 pass both.
int ChromaBlockTest(const uint8_t* c, int c_pitch, int bw, int bh) {
  int mn = 255, mx = 0;
  for (int y = 0; y < bh; ++y) {
    const uint8_t* r = c + static_cast<ptrdiff_t>(y) * c_pitch;
    for (int x = 0; x < bw; ++x) {
      mn = std::min<int>(mn, r[x]);
      mx = std::max<int>(mx, r[x]);
    }
  }
  return (mx > 160 || mn < 96) && mx - mn > 4 ? 1 : 0;
}

// Gathers sums over the 3x3 window around each sample. It reads one sample beyond the block on all
// sides, so both planes need a border there.
void WindowStats3x3(const uint8_t* l, int l_pitch, const uint8_t* c, int c_pitch, int bw,
                    int bh, ChromaUpStats* out) {
  for (int y = 0; y < bh; ++y) {
    for (int x = 0; x < bw; ++x) {
      int sy = 0, sc = 0, syc = 0, syy = 0, scc = 0;
      for (int dy = -1; dy <= 1; ++dy) {
        const uint8_t* lr = l + static_cast<ptrdiff_t>(y + dy) * l_pitch + x;
        const uint8_t* cr = c + static_cast<ptrdiff_t>(y + dy) * c_pitch + x;
        for (int dx = -1; dx <= 1; ++dx) {
          const int lv = lr[dx], cv = cr[dx];
          sy += lv;
          sc += cv;
          syc += lv * cv;
          syy += lv * lv;
          scc += cv * cv;
        }
      }
      const int i = y * ChromaUpStats::stats_stride + x;
      out->sum_g[i] = sy;
      out->sum_c[i] = sc;
      out->prod_gc[i] = syc;
      // This is 81 times the variance, kept in integers. Eight samples of 0 and one of 9 give 9 *
      // 81 - 9 * 9 = 648, for a variance of 8.
      out->var_g[i] = 9 * syy - sy * sy;
      out->sq_c[i] = scc;
    }
  }
}

// Fits chroma = a * luma + b by least squares over each 3x3 window and applies it to the four
// full-size luma samples the chroma sample covers. All predictions are written to `o`, and `use`
// tells which of them may stay. Returns 1 if at least one sample failed the reliability test.
int ChromaLinearModel(const ChromaUpStats* s, const uint8_t* y, int y_stride, uint8_t* o,
                      int o_stride, int bw, int bh, uint8_t* use) {
  int reliable_count = 0;
  for (int py = 0; py < bh; ++py) {
    for (int px = 0; px < bw; ++px) {
      const int i = py * ChromaUpStats::stats_stride + px;
      const int sy = s->sum_g[i], sc = s->sum_c[i], vy = s->var_g[i];
      const int n = 9 * s->prod_gc[i] - sy * sc;
      const double a = n / (vy + kRegularise);
      const double b = (sc - a * sy) / 9.0;
      // Slope and offset become fixed point with 9 fraction bits. For a = 0.5 and b = 64, A is 256
      // and B is 32768, so luma 100 gives (25600 + 32768 + 256) >> 9 = 114.
      const int A = static_cast<int>(std::lround(a * 512.0));
      const int B = static_cast<int>(std::lround(b * 512.0));
      bool clipped = false;
      for (int j = 0; j < 2; ++j) {
        const uint8_t* yr = y + static_cast<ptrdiff_t>(2 * py + j) * y_stride + 2 * px;
        uint8_t* orow = o + static_cast<ptrdiff_t>(2 * py + j) * o_stride + 2 * px;
        for (int k = 0; k < 2; ++k) orow[k] = Clip((A * yr[k] + B + 256) >> 9, &clipped);
      }
      const int64_t an = int64_t{A} * n;
      const int64_t spread = int64_t{9} * s->sq_c[i] - int64_t{sc} * sc;
      // A carries a factor of 512, so 192 stands for 192 / 512 = 3/8: the fit must explain more
      // than three eighths of the chroma spread.
      const int64_t bound = static_cast<int64_t>(192.0 * (static_cast<double>(spread) + kRegularise));
      // Strong luma variation is accepted outright (5625 / 81 is a variance of about 69), and so
      // is a zero slope or covariance.
      const bool reliable = vy > 5625 || an == 0 || an > bound;
      if (reliable) ++reliable_count;
      use[i] = reliable && !clipped ? 1 : 0;
    }
  }
  return reliable_count < bw * bh ? 1 : 0;
}

// Overwrites the 2x2 target samples of each chroma sample whose use flag is 0 and leaves the rest
// as the model wrote them.
void MergeFallback(uint8_t* o, int o_stride, const uint8_t* fallback, int fallback_stride,
                   const uint8_t* use, int bw, int bh) {
  for (int py = 0; py < bh; ++py) {
    for (int px = 0; px < bw; ++px) {
      // The flags lie in rows of 8, and ChromaLinearModel writes them in rows of stats_stride, so
      // the two must agree.
      if (use[py * 8 + px] != 0) continue;
      for (int j = 0; j < 2; ++j) {
        uint8_t* orow = o + static_cast<ptrdiff_t>(2 * py + j) * o_stride + 2 * px;
        const uint8_t* drow = fallback + static_cast<ptrdiff_t>(2 * py + j) * fallback_stride + 2 * px;
        orow[0] = drow[0];
        orow[1] = drow[1];
      }
    }
  }
}

void UpsampleNearest2x(uint8_t* o, int o_stride, const uint8_t* c, int c_pitch, int bw,
                       int bh) {
  for (int py = 0; py < bh; ++py) {
    const uint8_t* cr = c + static_cast<ptrdiff_t>(py) * c_pitch;
    uint8_t* o0 = o + static_cast<ptrdiff_t>(2 * py) * o_stride;
    uint8_t* o1 = o0 + o_stride;
    for (int px = 0; px < bw; ++px) {
      o0[2 * px] = o0[2 * px + 1] = o1[2 * px] = o1[2 * px + 1] = cr[px];
    }
  }
}

// Rates the machine from 0 to 2; at 0 Process refuses to run. Two cores above 2.0 GHz with both
// CPU flags give 1, and four cores above 2.3 GHz give 2.
int ChromaUpPerformanceLevel(uint32_t cpu_flags) {
  // Starting from 0 makes the clock tests fail if the query leaves it unset.
  float g = 0;
  ns_util::GetCpuGHz(&g);
  int cores = ns_util::GetPhysicalCoreCount();
  if (cores < 1) cores = ns_util::GetProcessorCount();
  cores = std::max(cores, 1);
  const bool s = (cpu_flags & 0x2) != 0 && (cpu_flags & 0x20) != 0;
  int level = 0;
  if (cores >= 2 && g > 2.0 && s) level = 1;
  // The single-precision clock against the double 2.3: 2.3f lies below it.
  if (cores >= 4 && static_cast<double>(g) > 2.3 && s) level = 2;
  // The brand string alone can raise the level to 2, whatever the clock and flags said: an i5
  // needs at least four cores for that, an i7 has no such condition.
  if (level != 2) {
    char brand[64] = {};
    if (hvq::Succeeded(ns_util::GetCpuBrandString(brand, sizeof(brand)))) {
      std::string b(brand);
      // The cast to unsigned char matters, because std::tolower is undefined for negative values
      // other than EOF.
      for (char& c : b) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (b.find("intel") != std::string::npos &&
          (b.find("i7") != std::string::npos || (b.find("i5") != std::string::npos && cores > 3))) {
        level = 2;
      }
    }
  }
  return level;
}

hvqCChromaUpsample* hvqCChromaUpsample::Create(uint32_t cpu_flags) {
  return new (std::nothrow) hvqCChromaUpsample(cpu_flags);
}

hvqCChromaUpsample::hvqCChromaUpsample(uint32_t cpu_flags) : hvqIVppAlgoBase(12) {
  // The portable functions fill the whole table first, so an entry that no SIMD set replaces can
  // still be called.
  kernels_.DownsampleLuma2x2 = DownsampleLuma2x2;
  kernels_.UpsampleBilinear2x = UpsampleBilinear2x;
  kernels_.ChromaBlockTest = ChromaBlockTest;
  kernels_.ChromaLinearModel = ChromaLinearModel;
  kernels_.MergeFallback = MergeFallback;
  kernels_.UpsampleNearest2x = UpsampleNearest2x;
  kernels_.WindowStats3x3 = WindowStats3x3;
  kernels_.WindowStats3x3Full = WindowStats3x3;
  // The installed sets, else the ones built in (x86-64: the forms of vpp/x86).
  const ChromaUpsampleKernels* sse2 = g_sse2;
  const ChromaUpsampleKernels* sse42 = g_sse42;
#if HVQ_X86_KERNELS
  if (sse2 == nullptr) sse2 = &ChromaUpSse2();
  if (sse42 == nullptr) sse42 = &ChromaUpSse42();
#endif
  if (cpu_flags & 0x2) Take(&kernels_, sse2);
  // Taken last, so where both sets offer a kernel this one wins.
  if (cpu_flags & 0x20) Take(&kernels_, sse42);
  level_ = ChromaUpPerformanceLevel(cpu_flags);
}

hvq::Result hvqCChromaUpsample::SetParam(int type, void* value) {
  if (value == nullptr) return kSetNullCode;
  if (type != kParamThreadMgr) return kChromaSetTypeCode;
  // The value must point to a thread manager wrapper; the cast cannot check that.
  wrapper_.Share(static_cast<const ns_util::hvqCThreadMgrWrapper*>(value));
  return 0;
}

hvq::Result hvqCChromaUpsample::GetParam(int type, void* out) {
  if (out == nullptr) return kGetNullCode;
  if (type != 0) return kChromaGetTypeCode;
  *static_cast<int32_t*>(out) = level_;
  return 0;
}

// One chroma plane over the job's rows, in 8x8 blocks. The statistics, use flags and doubled
// block live on this call's stack: jobs share nothing they write but their own target rows.
void hvqCChromaUpsample::BlockLoop(const Job& j, int plane) const {
  const uint8_t* c = j.chroma[plane];
  const int cp = j.chroma_pitch, lp = j.luma_half_pitch;
  uint8_t* out = j.dst_chroma[plane];
  const int os = j.dst_stride[plane];
  ChromaUpStats stats;
  uint8_t use[64];
  uint8_t doubled[16 * 16];
  // Rows count in chroma samples, so the target and the full-size luma are addressed at twice by
  // and bx.
  for (int by = j.first_row; by < j.end_row; by += 8) {
    const int bh = std::min(8, j.end_row - by);
    for (int bx = 0; bx < chroma_w_; bx += 8) {
      // Blocks at the right edge may be narrower: with 85 chroma columns the last one starts at 80
      // and is 5 wide.
      const int bw = std::min(8, chroma_w_ - bx);
      const uint8_t* cb = c + static_cast<ptrdiff_t>(by) * cp + bx;
      uint8_t* ob = out + static_cast<ptrdiff_t>(2 * by) * os + 2 * bx;
      // Plain blocks skip the statistics and the model altogether.
      if (kernels_.ChromaBlockTest(cb, cp, bw, bh) == 0) {
        kernels_.UpsampleNearest2x(ob, os, cb, cp, bw, bh);
        continue;
      }
      // The Full kernel is reserved for complete 8x8 blocks; partial ones need the variant that
      // honours bw and bh. Windows at a block's edge also read neighbouring blocks, even those of
      // another band, which works because the work planes do not change meanwhile.
      const uint8_t* lb = j.luma_half + static_cast<ptrdiff_t>(by) * lp + bx;
      (bw == 8 && bh == 8 ? kernels_.WindowStats3x3Full : kernels_.WindowStats3x3)(lb, lp, cb, cp, bw, bh, &stats);
      const uint8_t* yb = j.src_luma + static_cast<ptrdiff_t>(2 * by) * j.src_stride + 2 * bx;
      // The model writes straight into the target, so the fallback must be merged afterwards, and
      // its cost arises only when a sample was unreliable.
      if (kernels_.ChromaLinearModel(&stats, yb, j.src_stride, ob, os, bw, bh, use) != 0) {
        kernels_.UpsampleBilinear2x(doubled, 16, cb, cp, bw, bh);
        kernels_.MergeFallback(ob, os, doubled, 16, use, bw, bh);
      }
    }
  }
}

hvq::Result hvqCChromaUpsample::Run(int job) {
  // Matches the limit of 8 that Process puts on the thread count; other job numbers succeed
  // without doing anything.
  if (job < 0 || job >= 8) return 0;
  BlockLoop(jobs_[job], 0);
  BlockLoop(jobs_[job], 1);
  return 0;
}

hvq::Result hvqCChromaUpsample::Process(hvqVppPicture* src, hvqVppPicture* dst) {
  if (level_ == 0) return kLevelCode;
  if (src == nullptr || dst == nullptr) return kChromaSizeCode;
  if (src->regionWidth != dst->regionWidth || src->regionHeight != dst->regionHeight ||
      RegionOutside(*src) || RegionOutside(*dst)) {
    return kChromaSizeCode;
  }
  if (src->format != I420 || dst->format != I444) return kChromaFormatCode;
  const int W = src->regionWidth, H = src->regionHeight;
  if (W <= 7 || H <= 7) return kSmallCode;
  for (int p = 0; p < 3; ++p) {
    if (src->plane[p] == nullptr || dst->plane[p] == nullptr) return kPlaneCode;
  }
  const int w = W / 2, h = H / 2;
  const int pitch = w + 2;
  // Work planes are kept as long as the chroma size stays the same.
  if (w != chroma_w_ || h != chroma_h_ || !planes_[0]) {
    for (Buffer& b : planes_) b.reset();
    // The size is zeroed here and set again only once all three planes exist, so a failed
    // allocation is retried by the next call.
    chroma_w_ = chroma_h_ = 0;
    // std::aligned_alloc wants a size that is a multiple of the alignment. For 320 by 180 chroma,
    // 322 * 182 = 58604 is rounded up to 58624.
    const size_t bytes = (static_cast<size_t>(pitch) * static_cast<size_t>(h + 2) + 31) & ~size_t{31};
    for (Buffer& b : planes_) b.reset(static_cast<uint8_t*>(std::aligned_alloc(32, bytes)));
    if (!planes_[0] || !planes_[1] || !planes_[2]) {
      for (Buffer& b : planes_) b.reset();
      return kBufferCode;
    }
    chroma_w_ = w;
    chroma_h_ = h;
  }
  const int ys = src->stride[0];
  const uint8_t* y = src->plane[0] + static_cast<ptrdiff_t>(src->regionY) * ys + src->regionX;
  uint8_t* l = planes_[2].get();
  // Written from (1, 1) on, leaving a one-sample frame for FillBorder. The 3x3 windows need that
  // frame at the picture's edges.
  kernels_.DownsampleLuma2x2(l + pitch + 1, pitch, y, ys, w, h);
  FillBorder(l, pitch, w, h);
  for (int p = 0; p < 2; ++p) {
    // Each plane with its own stride (one stride for both would step past a narrower plane).
    const int cs = src->stride[1 + p];
    const uint8_t* sc = src->plane[1 + p] + static_cast<ptrdiff_t>(src->regionY / 2) * cs + src->regionX / 2;
    uint8_t* wp = planes_[p].get();
    for (int r = 0; r < h; ++r) {
      std::memcpy(wp + static_cast<ptrdiff_t>(r + 1) * pitch + 1, sc + static_cast<ptrdiff_t>(r) * cs,
                  static_cast<size_t>(w));
    }
    FillBorder(wp, pitch, w, h);
  }

  Job base;
  base.src_luma = y;
  base.src_stride = ys;
  // These pointers address sample (0, 0) inside the border, so an index of -1 is valid.
  base.chroma[0] = planes_[0].get() + pitch + 1;
  base.chroma[1] = planes_[1].get() + pitch + 1;
  base.chroma_pitch = pitch;
  base.luma_half = l + pitch + 1;
  base.luma_half_pitch = pitch;
  for (int p = 0; p < 2; ++p) {
    base.dst_stride[p] = dst->stride[1 + p];
    // The target chroma is full size, so the region origin is not halved as it is for the source.
    base.dst_chroma[p] = dst->plane[1 + p] + static_cast<ptrdiff_t>(dst->regionY) * base.dst_stride[p] + dst->regionX;
  }
  int n = 1;
  if (thread_switch_ != 0) n = wrapper_.SetThreadNum(8, 640, 360, src->width, src->height);
  n = std::clamp(n, 1, 8);
  thread_count_ = n;
  hvq::Result result = 0;
  if (n > 1) {
    ns_util::hvqCThreadMgr* pool = wrapper_.GetThreadMgr(n, nullptr);
    if (pool == nullptr) return kChromaNoPoolCode;
    // Bands are multiples of 8 chroma rows, so blocks fall on the same grid as in a
    // single-threaded run. With 180 rows and 4 threads a band is 40 rows and the last one takes
    // 120 to 180.
    const int band = std::max(8, (h / 8 / n) * 8);
    int row = 0;
    result = RunBands(pool, this, n, [&](int i) {
      // More threads than bands: 20 rows on 4 threads give 0-8, 8-16 and 16-20, and nothing for
      // the fourth. Since `row` carries over from call to call, the jobs must be set up in
      // ascending order.
      if (row >= h) return false;
      Job& j = jobs_[i];
      j = base;
      j.first_row = row;
      j.end_row = i == n - 1 ? h : std::min(h, row + band);
      row = j.end_row;
      return true;
    });
  } else {
    base.first_row = 0;
    base.end_row = h;
    jobs_[0] = base;
    BlockLoop(base, 0);
    BlockLoop(base, 1);
  }
  // Luma needs no conversion and is copied only if the target has its own plane. This also happens
  // when a band failed, as the result is returned afterwards.
  if (src->plane[0] != dst->plane[0]) {
    const int ds = dst->stride[0];
    uint8_t* d = dst->plane[0] + static_cast<ptrdiff_t>(dst->regionY) * ds + dst->regionX;
    for (int r = 0; r < H; ++r) {
      std::memcpy(d + static_cast<ptrdiff_t>(r) * ds, y + static_cast<ptrdiff_t>(r) * ys, static_cast<size_t>(W));
    }
  }
  return result;
}

}  // namespace ns_vpp
