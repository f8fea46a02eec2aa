/*
 * Resizes a picture region plane by plane in two fixed-point passes: horizontally from 8-bit
 * source samples into 16-bit intermediate rows, then vertically from those rows into the 8-bit
 * target. Process checks the pictures, grows the intermediate buffer and has BuildTables supply a
 * coefficient row and a source range per target position, cached until the sizes or the blur
 * change. Both passes load table rows through PrepareRow into one shared buffer, so a prepared row
 * must be used before the next is requested. Tables are computed for plane 0; subsampled chroma
 * planes reuse them with clipped windows.
 */
#include "vpp/upsample.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

#include "codec/util/memory.h"
#include "codec/util/simd_target.h"
#if HVQ_X86_KERNELS
#include "vpp/x86/upsample_x86.h"
#endif

namespace ns_vpp {

namespace {

// Also returned for regions that are too large or leave their picture, and for target strides
// shorter than the region's row.
constexpr hvq::Result kEmptyCode = 0xfed5ffbdu;
constexpr hvq::Result kFormatPairCode = 0xfed2ffbbu;
constexpr hvq::Result kUpsampleFormatCode = 0xfea8ffffu;
constexpr hvq::Result kInterCode = 0xff4efff0u;
constexpr hvq::Result kTablesCode = 0xff5bfff0u;
constexpr hvq::Result kWeightsCode = 0xfe5afff0u;
constexpr hvq::Result kWeightsOnePassCode = 0xfe14fff0u;
constexpr hvq::Result kUpsampleNullValueCode = 0xfef6ffbfu;
constexpr hvq::Result kUpsampleUnknownTypeCode = 0xfedeffbbu;
// A blur of 0 or below (the old blur is kept).
constexpr hvq::Result kBlurRefusedCode = 0xfef5ffbau;
// A plane the format needs is null.
constexpr hvq::Result kUpsampleNullPlaneCode = 0xfed4ffbfu;
// The range tables hold signed 16-bit indices.
constexpr int kMaxRegion = 32767;

// Null here means that the set getters below fall back to a built-in set where the platform has
// one.
const UpsampleKernels* g_upsample_sse2 = nullptr;
const UpsampleKernels* g_upsample_ssse3 = nullptr;

// bytes is the pixel size within one plane: 3 or 4 for the packed formats, 1 for the planar ones.
struct Layout {
  int planes;
  int bytes;
  int shift;  // of planes 1 and 2
};

bool Classify(uint32_t format, Layout* l) {
  switch (format) {
    case BGR24: case RGB24: *l = {1, 3, 0}; return true;
    case BGRX32: case XRGB32: case RGBX32: case XBGR32: *l = {1, 4, 0}; return true;
    case I420: *l = {3, 1, 1}; return true;
    case RGBP: case I444: *l = {3, 1, 0}; return true;
    default: return false;
  }
}

inline int RoundUp4(int n) { return (n + 3) & ~3; }

// Normalise passes the exact value plus 0.5, so this rounds to nearest on both sides of zero:
// -1445.65 arrives as -1445.15, becomes -1446.15 and truncates to -1446.
inline int16_t ToCoef(double g) {
  // trunc(g) for g >= 0, trunc(g - 1) below; limited to the 16-bit range.
  double t = g >= 0 ? std::trunc(g) : std::trunc(g - 1.0);
  if (t > 32767.0) t = 32767.0;
  if (t < -32768.0) t = -32768.0;
  return static_cast<int16_t>(t);
}

// Clipped range of one target position: first and last as the rule gives them.
void Range(double c, double support, double taps_rule, int size, int* first, int* last) {
  // Sample j has its centre at j + 0.5, and last is exclusive. Enlarging 4 samples to 8 with
  // support 2, target 0 has c = 0.25: the bounds -1.25 and 2.75 truncate to -1 and 2, and clipping
  // gives 0..2.
  const double f = std::trunc(c - support + 0.5);
  const double l = std::trunc(c + support + 0.5);
  int64_t a = f < 0 ? 0 : static_cast<int64_t>(f);
  int64_t b = l > size ? size : static_cast<int64_t>(l);
  // Caps the window at the tap rule, so that it cannot outgrow the table row it is written to.
  if (static_cast<double>(b - a) > taps_rule) b = a + static_cast<int64_t>(taps_rule);
  *first = static_cast<int>(a);
  *last = static_cast<int>(b);
}

// One coefficient row from the weights of positions first..last-1 (w[j - first]).
void Normalise(double c, const double* w, int first, int last, int16_t* row, int taps) {
  double total = 0;
  for (int j = first; j < last; ++j) total += w[j - first];
  // A zero total would divide by zero. With all weights zero the row stays zero here, and the
  // correction below gives one tap the full 16384.
  const double f = total == 0 ? 16384.0 : 16384.0 / total;
  int32_t sum = 0;
  for (int k = 0; k < taps; ++k) row[k] = 0;
  for (int j = first; j < last; ++j) {
    row[j - first] = ToCoef(f * w[j - first] + 0.5);
    sum += row[j - first];
  }
  // Rounding each tap by itself can miss 16384 by a few units, which would shift the brightness of
  // flat areas. The difference goes to one tap near the centre, clamped into the window.
  if (sum != 16384) {
    int64_t at = static_cast<int64_t>(std::trunc(c + 0.5));
    if (at < first) at = first;
    if (at > last - 1) at = last - 1;
    const int32_t v = row[at - first] + (16384 - sum);
    row[at - first] = static_cast<int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v));
  }
}

}  // namespace

// Keeps the pointers, not copies, so the sets must outlive later constructions. Existing
// resamplers are unaffected, because the constructor copies the function pointers out.
void InstallUpsampleKernels(const UpsampleKernels* sse2, const UpsampleKernels* ssse3) {
  g_upsample_sse2 = sse2;
  g_upsample_ssse3 = ssse3;
}

namespace {
// The installed sets, else the ones built in (x86-64: the forms of vpp/x86, elsewhere none).
const UpsampleKernels* UpsampleSse2Set() {
#if HVQ_X86_KERNELS
  if (g_upsample_sse2 == nullptr) return &UpsampleSse2();
#endif
  return g_upsample_sse2;
}
const UpsampleKernels* UpsampleSsse3Set() {
#if HVQ_X86_KERNELS
  if (g_upsample_ssse3 == nullptr) return &UpsampleSsse3();
#endif
  return g_upsample_ssse3;
}
}  // namespace

// Gives 1 at x = 0 and 0 at x = 1 and from 2 on, with negative lobes between 1 and 2: 0.25 gives
// 0.8672 and 1.25 gives -0.0703.
double cubic_kernel(double x) {
  const double a = std::fabs(x);
  if (a < 1.0) return (3.0 * a * a * a - 5.0 * a * a + 2.0) / 2.0;
  if (a < 2.0) return (-a * a * a + 5.0 * a * a - 8.0 * a + 4.0) / 2.0;
  return 0.0;
}

void UpsampleVertical(const int16_t* src, const int16_t* coefs, uint8_t* dst, int count, int pitch,
                      int taps) {
  for (int i = 0; i < count; ++i) {
    // Samples carry 6 fraction bits and coefficients 14, so the sum has 20; 524288 is one half at
    // that scale. A flat 100 is 6400 x 16384 = 104857600, which comes back as 100.
    int64_t v = 524288;
    for (int k = 0; k < taps; ++k) {
      v += int64_t{coefs[k]} * src[i + static_cast<ptrdiff_t>(k) * pitch];
    }
    // 268435456 is 256 << 20. The cubic's negative weights can push sums past either end near
    // sharp edges, so the result is clamped before it is narrowed.
    dst[i] = v >= 268435456 ? 255 : (v < 0 ? 0 : static_cast<uint8_t>(v >> 20));
  }
}

void UpsampleHorizontal(const uint8_t* src, const int16_t* coefs, int16_t* dst, int rows,
                        int src_stride, int pitch, int bytes, int taps) {
  for (int r = 0; r < rows; ++r) {
    const uint8_t* s = src + static_cast<ptrdiff_t>(r) * src_stride;
    int16_t* d = dst + static_cast<ptrdiff_t>(r) * pitch;
    for (int c = 0; c < bytes; ++c) {
      int64_t sum = 0;
      for (int k = 0; k < taps; ++k) sum += int64_t{coefs[k]} * s[k * bytes + c];
      // Drops 8 of the 14 coefficient bits and keeps 6 for the second pass: 255 with full weight
      // becomes 16320. Overshoot and negative values stay in the signed sample until the vertical
      // pass clamps them.
      d[c] = static_cast<int16_t>((sum + 128) >> 8);
    }
  }
}

// Returns null when the allocation fails.
hvqCUpsample* hvqCUpsample::Create(uint32_t cpu_flags) {
  return new (std::nothrow) hvqCUpsample(cpu_flags);
}

hvqCUpsample::hvqCUpsample(uint32_t cpu_flags) : hvqIVppAlgoBase(5) {
  // Fill the slots with the portable forms first, so that a null entry in an optimised set still
  // leaves a callable function.
  for (auto& v : kernels_.v) v = UpsampleVertical;
  for (auto& h : kernels_.h) h = UpsampleHorizontal;
  const UpsampleKernels* sse2 = (cpu_flags & 0x2) ? UpsampleSse2Set() : nullptr;
  if (sse2 != nullptr) {
    for (int i = 0; i < 3; ++i) {
      if (sse2->v[i]) kernels_.v[i] = sse2->v[i];
    }
    for (int i = 0; i < 9; ++i) {
      if (sse2->h[i]) kernels_.h[i] = sse2->h[i];
    }
  }
  // Slot 6 of the twelve: 8 taps, 1 byte.
  const UpsampleKernels* ssse3 = (cpu_flags & 0x8) ? UpsampleSsse3Set() : nullptr;
  if (ssse3 != nullptr && ssse3->h[3]) kernels_.h[3] = ssse3->h[3];
}

hvqCUpsample::~hvqCUpsample() {
  FreeTables();
  ns_util::AlignedFree(inter_);
}

hvq::Result hvqCUpsample::Run(int job) {
  (void)job;
  return 0;
}

// Also clears the valid flag and the sizes, so the next BuildTables cannot take the freed tables
// for a match.
void hvqCUpsample::FreeTables() {
  ns_util::AlignedFree(hcoefs_);
  ns_util::AlignedFree(vcoefs_);
  ns_util::AlignedFree(hrange_);
  ns_util::AlignedFree(vrange_);
  ns_util::AlignedFree(row_buffers_);
  hcoefs_ = vcoefs_ = hrange_ = vrange_ = row_buffers_ = nullptr;
  row_width_ = 0;
  for (int& s : sizes_) s = 0;
  tables_valid_ = 0;
}

hvq::Result hvqCUpsample::SetParam(int type, void* value) {
  if (value == nullptr) return kUpsampleNullValueCode;
  if (type == 0) {
    // Type 0 is the blur in percent, read as a 32-bit integer: 150 gives 1.5, which widens the
    // filter by half. Setting the same value again keeps the cached tables.
    const int32_t v = *static_cast<const int32_t*>(value);
    if (v <= 0) return kBlurRefusedCode;
    hfilter_.blur = vfilter_.blur = v / 100.0;
    if (v != blur_percent_) tables_valid_ = 0;
    blur_percent_ = v;
    return 0;
  }
  if (type == kParamThreadMgr) {
    wrapper_.Share(static_cast<const ns_util::hvqCThreadMgrWrapper*>(value));
    return 0;
  }
  return kUpsampleUnknownTypeCode;
}

// Spreads the weight of the cut taps over the kept ones in proportion. For {-1024, 9216, 9216,
// -1024} with m = 3, kept is 17408 and cut is -1024; the first two become -964 and 8674, and the
// last takes the remaining 8674.
void hvqCUpsample::FoldWeights(int16_t* row, int e, int m) {
  if (m <= 0) return;
  int64_t kept = 0, cut = 0;
  for (int k = 0; k < m; ++k) kept += row[k];
  for (int k = m; k < e; ++k) {
    cut += row[k];
    row[k] = 0;
  }
  // A kept sum of zero cannot be divided by. The loop below tests the results before row is
  // changed, since a small kept sum can scale a tap beyond 16 bits.
  bool last_tap = kept == 0;
  if (!last_tap) {
    for (int k = 0; k < m && !last_tap; ++k) {
      const int64_t v = row[k] + row[k] * cut / kept;
      if (v < -32768 || v > 32767) last_tap = true;
    }
  }
  if (!last_tap) {
    int64_t others = 0;
    for (int k = 0; k < m; ++k) {
      row[k] = static_cast<int16_t>(row[k] + row[k] * cut / kept);
      if (k < m - 1) others += row[k];
    }
    // The last tap is computed as the remainder, not scaled, so that the truncating divisions
    // above cannot disturb the sum.
    const int64_t last = 16384 - others;
    if (last >= -32768 && last <= 32767) {
      row[m - 1] = static_cast<int16_t>(last);
      return;
    }
  }
  // No proportional share possible: the last kept tap takes all the weight.
  for (int k = 0; k < m - 1; ++k) row[k] = 0;
  row[m - 1] = 16384;
}

hvq::Result hvqCUpsample::FillAxes(int sw, int sh, int dw, int dh) {
  struct Axis {
    const FilterBlock* f;
    int size, n;
    int16_t* coefs;
    int16_t* range;
    double taps_rule;
  };
  const auto rule = [](const FilterBlock& f) {
    return std::ceil(2.0 * f.support);
  };
  Axis axes[2] = {{&hfilter_, sw, dw, hcoefs_, hrange_, rule(hfilter_)},
                  {&vfilter_, sh, dh, vcoefs_, vrange_, rule(vfilter_)}};
  // Compares the two ratios exactly by cross-multiplying in 64 bits: 640x480 to 1280x960 gives
  // 614400 on both sides.
  const bool one_pass = int64_t{sw} * dh == int64_t{sh} * dw;
  const int weight_count = (hfilter_.taps > vfilter_.taps ? hfilter_.taps : vfilter_.taps) + 1;
  double* w = static_cast<double*>(
      ns_util::AlignedMalloc(int64_t{weight_count} * static_cast<int64_t>(sizeof(double)), 0, 0));
  if (w == nullptr) return one_pass ? kWeightsOnePassCode : kWeightsCode;
  // Writes one table row and its range. With have_weights set, w already holds weights starting at
  // position wfirst, and the offset first - wfirst finds this axis's part of them.
  const auto fill_row = [&](Axis& a, int i, double c, bool have_weights, int wfirst) {
    int first, last;
    Range(c, a.f->support, a.taps_rule, a.size, &first, &last);
    if (!have_weights) {
      wfirst = first;
      for (int j = first; j < last; ++j) w[j - first] = kernel_fn_((j + 0.5 - c) / a.f->scale);
    }
    Normalise(c, w + (first - wfirst), first, last, a.coefs + static_cast<ptrdiff_t>(i) * a.f->taps,
              a.f->taps);
    a.range[2 * i] = static_cast<int16_t>(first);
    a.range[2 * i + 1] = static_cast<int16_t>(last);
  };
  if (one_pass) {
    // Same ratio both ways: centres, ranges and weights once over the longer target axis.
    const double q = static_cast<double>(dw) / sw;
    const int n = dw > dh ? dw : dh;
    // The longer source axis bounds the shared window, so it covers what either axis needs;
    // fill_row then clips again to the axis's own size.
    const int size = sw > sh ? sw : sh;
    const FilterBlock& f = hfilter_;
    const double taps_rule = axes[0].taps_rule;
    for (int i = 0; i < n; ++i) {
      const double c = (i + 0.5) / q;
      int first, last;
      Range(c, f.support, taps_rule, size, &first, &last);
      // w has room for weight_count entries, so the window must not exceed that.
      if (last - first > weight_count) last = first + weight_count;
      for (int j = first; j < last; ++j) w[j - first] = kernel_fn_((j + 0.5 - c) / f.scale);
      for (Axis& a : axes) {
        if (i < a.n) fill_row(a, i, c, true, first);
      }
    }
  } else {
    for (Axis& a : axes) {
      const double q = static_cast<double>(a.n) / a.size;
      for (int i = 0; i < a.n; ++i) fill_row(a, i, (i + 0.5) / q, false, 0);
    }
  }
  ns_util::AlignedFree(w);
  return 0;
}

// Returns at once when sizes and blur are unchanged. Otherwise the old tables go first, and a
// failure leaves none behind, so the next call starts afresh.
hvq::Result hvqCUpsample::BuildTables(int sw, int sh, int dw, int dh) {
  if (tables_valid_ && sizes_[0] == sw && sizes_[1] == sh && sizes_[2] == dw &&
      sizes_[3] == dh) {
    return 0;
  }
  FreeTables();
  const auto setup = [](FilterBlock& f, int size, int n) {
    const double ratio = static_cast<double>(size) / n;
    // Reductions stretch the kernel by the ratio so that it covers the source samples being
    // merged: 1920 to 640 gives scale 3, support 6 and 12 taps. Enlargements stay at scale 1,
    // which with no blur change means 4 taps.
    f.scale = f.blur * (ratio > 1.0 ? ratio : 1.0);
    f.support = f.scale * f.kernel_support;
    // A small blur could shrink the window to nothing; half a sample each way keeps at least one
    // tap.
    if (f.support < 0.5) f.support = 0.5;
    // Rows longer than the source + 1 would hold only zeros.
    const double taps = std::ceil(2.0 * f.support);
    f.taps = taps > size + 1.0 ? size + 1 : static_cast<int32_t>(taps);
  };
  setup(hfilter_, sw, dw);
  setup(vfilter_, sh, dh);
  const int larger = hfilter_.taps > vfilter_.taps ? hfilter_.taps : vfilter_.taps;
  // One buffer serves both axes, and rounding up leaves room for the zero taps that the 4, 8 and
  // 12 tap kernels read.
  row_width_ = RoundUp4(larger);
  hcoefs_ = static_cast<int16_t*>(ns_util::AlignedMalloc(int64_t{hfilter_.taps} * dw * 2, 0, 0));
  vcoefs_ = static_cast<int16_t*>(ns_util::AlignedMalloc(int64_t{vfilter_.taps} * dh * 2, 0, 0));
  hrange_ = static_cast<int16_t*>(ns_util::AlignedMalloc(int64_t{dw} * 4, 0, 0));
  vrange_ = static_cast<int16_t*>(ns_util::AlignedMalloc(int64_t{dh} * 4, 0, 0));
  row_buffers_ = static_cast<int16_t*>(ns_util::AlignedCalloc(int64_t{row_width_} * 32, 0, 0));
  if (!hcoefs_ || !vcoefs_ || !hrange_ || !vrange_ || !row_buffers_) {
    FreeTables();
    return kTablesCode;
  }
  const hvq::Result r = FillAxes(sw, sh, dw, dh);
  if (hvq::Failed(r)) {
    FreeTables();
    return r;
  }
  // Sizes and the valid flag are set only after the tables are complete.
  sizes_[0] = sw;
  sizes_[1] = sh;
  sizes_[2] = dw;
  sizes_[3] = dh;
  tables_valid_ = 1;
  ++table_builds_;
  return 0;
}

// Works on a copy because folding changes the row, while the table must stay intact for the other
// planes.
int hvqCUpsample::PrepareRow(const int16_t* coefs, int taps, const int16_t* range, int size,
                             int* n) {
  int16_t* buf = row_buffers_;
  std::memcpy(buf, coefs, static_cast<size_t>(taps) * sizeof(int16_t));
  // The zero padding lets a kernel run with the count rounded up to four without changing the
  // result.
  for (int k = taps; k < row_width_; ++k) buf[k] = 0;
  int first = range[0], last = range[1];
  if (first >= size) {
    // Nothing of the window lies in this plane: its last sample alone.
    for (int k = 0; k < row_width_; ++k) buf[k] = 0;
    buf[0] = 16384;
    *n = 1;
    return size - 1;
  }
  // Happens when chroma sizes are rounded down. Source width 5 to 10 in I420 gives chroma 2 to 5:
  // target 4 has its centre at 2.25 and window 0..4, but only samples 0 and 1 exist.
  if (last > size) {
    FoldWeights(buf, last - first, size - first);
    last = size;
  }
  *n = last - first;
  return first;
}

void hvqCUpsample::Horizontal(int plane, const uint8_t* src, int src_stride, int sw, int sh,
                              int dw, int bytes, int pitch) {
  const int step = rows_per_block_;
  // Within a band the loop goes by target column and filters that column for the band's rows, so a
  // coefficient row is prepared once per band and not once per pixel row.
  for (int y0 = 0; y0 < sh; y0 += step) {
    const int rows = sh - y0 < step ? sh - y0 : step;
    const uint8_t* block = src + static_cast<ptrdiff_t>(y0) * src_stride;
    int16_t* out = inter_ + static_cast<ptrdiff_t>(y0) * pitch;
    for (int i = 0; i < dw; ++i) {
      int n = 0;
      const int first = PrepareRow(hcoefs_ + static_cast<ptrdiff_t>(i) * hfilter_.taps,
                                   hfilter_.taps, hrange_ + 2 * i, sw, &n);
      // Rows are prepared again for later bands, so they are reported for the first band only.
      if (observer_ != nullptr && y0 == 0) {
        observer_(observer_context_, 0, plane, i, first, row_buffers_, n);
      }
      const int o = RoundUp4(n);
      const uint8_t* s = block + static_cast<ptrdiff_t>(first) * bytes;
      int16_t* d = out + static_cast<ptrdiff_t>(i) * bytes;
      // The padded taps still read source pixels, so the rounded window must end before the plane
      // does. Five taps round to 8, for example; near the right edge the portable form runs with
      // the exact count instead.
      if (first + o < sw && o <= 12) {
        kernels_.h[3 * (o / 4) + bytes / 2 - 3](s, row_buffers_, d, rows, src_stride, pitch,
                                                bytes, o);
      } else {
        UpsampleHorizontal(s, row_buffers_, d, rows, src_stride, pitch, bytes, n);
      }
    }
  }
}

// Needs the finished horizontal pass of the same plane, since a target row may draw on any of the
// sh intermediate rows.
void hvqCUpsample::Vertical(int plane, uint8_t* dst, int dst_stride, int sh, int dw, int dh,
                            int bytes, int pitch) {
  for (int r = 0; r < dh; ++r) {
    int n = 0;
    const int first = PrepareRow(vcoefs_ + static_cast<ptrdiff_t>(r) * vfilter_.taps,
                                 vfilter_.taps, vrange_ + 2 * r, sh, &n);
    if (observer_ != nullptr) observer_(observer_context_, 1, plane, r, first, row_buffers_, n);
    const int h = RoundUp4(n);
    const int16_t* s = inter_ + static_cast<ptrdiff_t>(first) * pitch;
    uint8_t* d = dst + static_cast<ptrdiff_t>(r) * dst_stride;
    // Same rule as in the horizontal pass: only sh intermediate rows were filled, so a padded
    // window must not run past them.
    if (first + h < sh && h <= 12) {
      kernels_.v[h / 4 - 1](s, row_buffers_, d, dw * bytes, pitch, h);
    } else {
      UpsampleVertical(s, row_buffers_, d, dw * bytes, pitch, n);
    }
  }
}

// Checks arguments before it touches buffers or the target. Source and target must share one
// format, as no colour conversion takes place.
hvq::Result hvqCUpsample::Process(hvqVppPicture* src, hvqVppPicture* dst) {
  if (src == nullptr || dst == nullptr) return kUpsampleNullPlaneCode;
  if (src->width < 1 || src->height < 1 || dst->width < 1 || dst->height < 1) return kEmptyCode;
  if (src->format != dst->format) return kFormatPairCode;
  Layout l;
  if (!Classify(src->format, &l)) return kUpsampleFormatCode;
  // Regions: non-empty, within the 16-bit range of the tables, inside their pictures (64-bit
  // ends); a 4:2:0 source needs at least one chroma column and row.
  const auto bad_region = [](const hvqVppPicture& p) {
    return p.regionWidth < 1 || p.regionHeight < 1 || p.regionWidth > kMaxRegion ||
           p.regionHeight > kMaxRegion || RegionOutside(p);
  };
  if (bad_region(*src) || bad_region(*dst)) return kEmptyCode;
  if ((src->regionWidth >> l.shift) < 1 || (src->regionHeight >> l.shift) < 1) return kEmptyCode;
  // Target rows must hold the region's bytes (they are also the intermediate pitch).
  const int64_t pitch0 = std::llabs(int64_t{dst->stride[0]});
  const int64_t pitch1 = std::llabs(int64_t{dst->stride[1]});
  if (pitch0 < int64_t{dst->regionWidth} * l.bytes) return kEmptyCode;
  if (l.planes == 3 && pitch1 < int64_t{dst->regionWidth >> l.shift}) return kEmptyCode;
  for (int p = 0; p < l.planes; ++p) {
    if (src->plane[p] == nullptr || dst->plane[p] == nullptr) return kUpsampleNullPlaneCode;
  }

  // Sized for the largest plane, because the planes use the buffer one after another. The count is
  // in samples, hence the doubling in the allocation.
  int64_t need = int64_t{src->regionHeight} * pitch0;
  if (l.planes == 3) {
    const int64_t chroma = int64_t{src->regionHeight >> l.shift} * pitch1;
    if (chroma > need) need = chroma;
  }
  if (inter_capacity_ < need) {
    ns_util::AlignedFree(inter_);
    // Cleared before the allocation, so that after a failure the next call does not trust the old
    // capacity.
    inter_capacity_ = 0;
    inter_ = static_cast<int16_t*>(ns_util::AlignedMalloc(need * 2 + 47, 0, 0));
    if (inter_ == nullptr) return kInterCode;
    inter_capacity_ = need;
  }
  const hvq::Result r =
      BuildTables(src->regionWidth, src->regionHeight, dst->regionWidth, dst->regionHeight);
  if (hvq::Failed(r)) return r;

  // The band height follows from the whole pictures, not the regions. For 1920x1080 to 3840x2160
  // it is 9600 * 1080 / 131072 = 79 bands, and 1080 / 79 = 13 rows each.
  int64_t blocks = (int64_t{src->width} + 2 * int64_t{dst->width}) * src->height / 131072;
  if (blocks < 1) blocks = 1;
  int64_t rows = src->height / blocks;
  rows_per_block_ = rows < 1 ? 1 : static_cast<int>(rows);
  block_count_ = blocks > 0x7fffffff ? 0x7fffffff : static_cast<int>(blocks);

  for (int p = 0; p < l.planes; ++p) {
    const int k = p == 0 ? 0 : l.shift;
    // Planes 1 and 2 share the second stride.
    const int ss = src->stride[p == 0 ? 0 : 1], ds = dst->stride[p == 0 ? 0 : 1];
    const int pitch = static_cast<int>(p == 0 ? pitch0 : pitch1);
    const uint8_t* so = src->plane[p] + static_cast<ptrdiff_t>(src->regionY >> k) * ss +
                        static_cast<ptrdiff_t>(src->regionX >> k) * l.bytes;
    uint8_t* to = dst->plane[p] + static_cast<ptrdiff_t>(dst->regionY >> k) * ds +
                  static_cast<ptrdiff_t>(dst->regionX >> k) * l.bytes;
    const int sw = src->regionWidth >> k, sh = src->regionHeight >> k;
    // A target region one pixel wide or high gives a chroma size of 0 in I420; the passes then
    // write no chroma.
    const int dw = dst->regionWidth >> k, dh = dst->regionHeight >> k;
    Horizontal(p, so, ss, sw, sh, dw, l.bytes, pitch);
    Vertical(p, to, ds, sh, dw, dh, l.bytes, pitch);
  }
  return 0;
}

}  // namespace ns_vpp
