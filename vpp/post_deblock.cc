/*
 * Smooths an I420 picture into a separate target, with a strength of 0 to 51 choosing two
 * thresholds. Each plane goes through a five-sample filter, down and then across; luma then gets a
 * 15-sample mean inside the target, along rows and then columns, wherever the surroundings are
 * nearly flat. Process settles sizes and alignment first, copies pictures that miss the required
 * multiples, and picks portable or optimised routines for the whole picture. The portable in-place
 * passes delay their writes until no later window needs the unfiltered sample.
 */
#include "vpp/post_deblock.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "codec/util/simd_target.h"
#include "codec/util/yuv_picture.h"
#if HVQ_X86_KERNELS
#include "vpp/x86/post_deblock_x86.h"
#endif

namespace ns_vpp {

namespace {

constexpr hvq::Result kPdRegionCode = 0xff5affbdu;
constexpr hvq::Result kPdNullValueCode = 0xff72ffbfu;
constexpr hvq::Result kPdTypeCode = 0xff67ffbbu;
// Added refusals: a strength without a table entry, source and target of different region
// sizes, pictures that are not three-plane I420.
constexpr hvq::Result kPdStrengthCode = 0xff66ffbau;
constexpr hvq::Result kPdSizesDifferCode = 0xff59ffbdu;
constexpr hvq::Result kPdFormatCode = 0xff58ffbbu;

const PostDeblockKernels* g_pd_sse2 = nullptr;

inline int PdAbs(int v) { return v < 0 ? -v : v; }

inline uint8_t* PdRowOf(uint8_t* p, int stride, int y) {
  return p + static_cast<ptrdiff_t>(y) * stride;
}

}  // namespace

// Largest difference from the centre that the five-sample filter accepts, indexed by strength.
// With 0 it acts only where all five samples are equal, which changes nothing.
const uint8_t kPostDeblockSmoothThreshold[52] = {
    0, 0, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5,
    5, 5, 5, 5, 5, 5, 5, 5, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 7, 7, 7, 7, 7, 7, 8, 8};
// Limit for 15 * (sum of squares) - (sum)^2 over 15 samples, which is 225 times their variance:
// strength 30 gives 377, a variance of about 1.7.
const uint16_t kPostDeblockFlatThreshold[52] = {
    52,  52,  52,  52,  52,  52,  52,  52,  52,  52,  52,   52,   52,   52,   52,   52,   52,  62,
    76,  93,  111, 130, 151, 174, 198, 224, 252, 281, 311,  343,  377,  412,  449,  488,  528, 569,
    613, 657, 704, 752, 801, 852, 905, 959, 1015, 1072, 1131, 1192, 1254, 1318, 1383, 1450};

// Only objects constructed afterwards use the set, as the constructor copies its entries; null
// brings back the built-in set where there is one.
void InstallPostDeblockKernels(const PostDeblockKernels* sse2) { g_pd_sse2 = sse2; }

// src and dst must be separate planes, because the vertical window needs source rows y - 2 to y +
// 2 unfiltered. The caller provides two valid rows on either side of the range.
void SigmaSmooth5(const uint8_t* src, uint8_t* dst, int src_stride, int dst_stride,
                  int rows, int columns, int threshold) {
  for (int y = 0; y < rows; ++y) {
    const uint8_t* s = src + static_cast<ptrdiff_t>(y) * src_stride;
    uint8_t* d = dst + static_cast<ptrdiff_t>(y) * dst_stride;
    const ptrdiff_t s1 = src_stride, s2 = 2 * static_cast<ptrdiff_t>(src_stride);
    for (int x = 0; x < columns; ++x) {
      const int c = s[x], a = s[x - s2], b = s[x - s1], e = s[x + s1], f = s[x + s2];
      const bool smooth = PdAbs(a - c) <= threshold && PdAbs(b - c) <= threshold &&
                          PdAbs(e - c) <= threshold && PdAbs(f - c) <= threshold;
      // Weights 1, 1, 4, 1, 1 over 8, rounded: a centre of 100 with four neighbours of 104 gives
      // 820 >> 3 = 102 at threshold 4 and stays 100 at threshold 3.
      d[x] = smooth ? static_cast<uint8_t>((4 + a + b + 4 * c + e + f) >> 3)
                    : static_cast<uint8_t>(c);
    }
    // Horizontal pass in place: a result is written two columns behind, after the last window
    // that reads its unfiltered value.
    uint8_t ring[8];
    for (int x = 2; x < columns - 2; ++x) {
      const int c = d[x], a = d[x - 2], b = d[x - 1], e = d[x + 1], f = d[x + 2];
      const bool smooth = PdAbs(a - c) <= threshold && PdAbs(b - c) <= threshold &&
                          PdAbs(e - c) <= threshold && PdAbs(f - c) <= threshold;
      ring[x & 7] = smooth ? static_cast<uint8_t>((4 + a + b + 4 * c + e + f) >> 3)
                           : static_cast<uint8_t>(c);
      if (x >= 4) d[x - 2] = ring[(x - 2) & 7];
    }
    // The loop above stops with its last two results still in the ring. With fewer than five
    // columns it computed nothing, and x >= 2 keeps unset ring entries out of the picture.
    for (int x = columns - 4; x < columns - 2; ++x) {
      if (x >= 2) d[x] = ring[x & 7];
    }
  }
}

namespace {

// One line of the 15-sample filter: positions 0..last written (step apart), windows of 7 each
// side read from the unfiltered line. Results are written 8 positions behind the centre, when
// the window no longer covers them.
inline void Flat15Line(uint8_t* p, ptrdiff_t step, int last, int threshold) {
  if (last < 0) return;
  int sum = 0, sq = 0;
  for (int k = -7; k <= 7; ++k) {
    const int v = p[k * step];
    sum += v;
    sq += v * v;
  }
  uint8_t ring[16];
  for (int c = 0; c <= last; ++c) {
    if (c > 0) {
      // The sample 8 behind leaves the window and the one 7 ahead enters. Position c - 8 is still
      // unfiltered here, since its result is written at the end of this same step.
      const int out = p[(c - 8) * step], in = p[(c + 7) * step];
      sum += in - out;
      sq += in * in - out * out;
    }
    const int x = p[c * step];
    // Five of the 15 samples one level higher give 15 * 5 - 25 = 50, below a threshold of 52, so
    // the centre is smoothed; six give 54 and it stays. The centre counts twice, which makes 16
    // parts for the shift.
    ring[c & 15] = 15 * sq - sum * sum < threshold ? static_cast<uint8_t>((x + sum + 8) >> 4)
                                                   : static_cast<uint8_t>(x);
    if (c >= 8) p[(c - 8) * step] = ring[(c - 8) & 15];
  }
  // The last eight results, or all of them on a shorter line, are still in the ring.
  for (int c = last - 7 < 0 ? 0 : last - 7; c <= last; ++c) p[c * step] = ring[c & 15];
}

}  // namespace

// Filters positions 0 to columns - 9 and reads from -7 to columns - 2, so plane must point at
// least 7 samples into the row.
void AdaptiveMeanRows(uint8_t* plane, int stride, int rows, int columns, int threshold) {
  for (int y = 0; y < rows; ++y) {
    Flat15Line(plane + static_cast<ptrdiff_t>(y) * stride, 1, columns - 9, threshold);
  }
}

// Applies the test and mean of Flat15Line downwards. Seven valid rows are needed above the range
// and seven below it.
void AdaptiveMeanColumns(uint8_t* plane, int stride, int rows, int columns, int threshold) {
  if (rows <= 0 || columns <= 0) return;
  // Row by row with running column sums; results wait in a ring of 16 rows and are written 8
  // rows behind the centre, when no window reads their unfiltered values any more.
  const size_t w = static_cast<size_t>(columns);
  std::vector<int> sum(w, 0), sq(w, 0);
  std::vector<uint8_t> ring(16 * w);
  auto row = [&](int y) { return plane + static_cast<ptrdiff_t>(y) * stride; };
  for (int k = -7; k <= 7; ++k) {
    const uint8_t* r = row(k);
    for (size_t x = 0; x < w; ++x) {
      sum[x] += r[x];
      sq[x] += r[x] * r[x];
    }
  }
  for (int c = 0; c < rows; ++c) {
    if (c > 0) {
      const uint8_t* out = row(c - 8);
      const uint8_t* in = row(c + 7);
      for (size_t x = 0; x < w; ++x) {
        sum[x] += in[x] - out[x];
        sq[x] += in[x] * in[x] - out[x] * out[x];
      }
    }
    const uint8_t* r = row(c);
    uint8_t* res = ring.data() + static_cast<size_t>(c & 15) * w;
    for (size_t x = 0; x < w; ++x) {
      const int v = r[x];
      res[x] = 15 * sq[x] - sum[x] * sum[x] < threshold
                   ? static_cast<uint8_t>((v + sum[x] + 8) >> 4)
                   : static_cast<uint8_t>(v);
    }
    if (c >= 8) std::memcpy(row(c - 8), ring.data() + static_cast<size_t>((c - 8) & 15) * w, w);
  }
  for (int c = rows - 8 < 0 ? 0 : rows - 8; c < rows; ++c) {
    std::memcpy(row(c), ring.data() + static_cast<size_t>(c & 15) * w, w);
  }
}

// The derived class differs in the vertical luma pass; the constructor repeats this flag test to
// choose the other two routines.
hvqCPostDeblock* hvqCPostDeblock::Create(uint32_t cpu_flags) {
  if ((cpu_flags & 0xf0000u) == 0x10000u && (cpu_flags & 0x2u)) {
    return new (std::nothrow) hvqCPostDeblockX86(cpu_flags);
  }
  return new (std::nothrow) hvqCPostDeblock(cpu_flags);
}

hvqCPostDeblock::hvqCPostDeblock(uint32_t cpu_flags) : hvqIVppAlgoBase(8) {
  kernels_.AdaptiveMeanRows = AdaptiveMeanRows;
  kernels_.SigmaSmooth5 = SigmaSmooth5;
  // The installed set, else the one built in (x86-64: the forms of vpp/x86).
  const PostDeblockKernels* sse2 = g_pd_sse2;
#if HVQ_X86_KERNELS
  if (sse2 == nullptr) sse2 = &PostDeblockSse2();
#endif
  if ((cpu_flags & 0xf0000u) == 0x10000u && (cpu_flags & 0x2u) && sse2 != nullptr) {
    if (sse2->AdaptiveMeanRows) kernels_.AdaptiveMeanRows = sse2->AdaptiveMeanRows;
    if (sse2->SigmaSmooth5) kernels_.SigmaSmooth5 = sse2->SigmaSmooth5;
  }
}

hvq::Result hvqCPostDeblock::SetParam(int type, void* value) {
  if (value == nullptr) return kPdNullValueCode;
  if (type != 0) return kPdTypeCode;
  const int32_t v = *static_cast<const int32_t*>(value);
  // Keeps strength_ a valid index into the 52-entry tables; a refused value leaves the earlier
  // strength in force.
  if (v < 0 || v > 51) return kPdStrengthCode;
  strength_ = v;
  return 0;
}

void hvqCPostDeblock::SmoothVertical(uint8_t* plane, int stride, int rows, int columns,
                                     int threshold) {
  vertical_used_ = AdaptiveMeanColumns;
  AdaptiveMeanColumns(plane, stride, rows, columns, threshold);
}

// Keeps room for eight rows of the widest picture so far. A failed allocation returns false, and
// SmoothVertical then falls back to the portable form.
bool hvqCPostDeblockX86::GrowRowBuffer(int columns) {
  if (columns <= row_length_) return true;
  try {
    row_buffer_.resize(static_cast<size_t>(columns) * 8);
  } catch (const std::bad_alloc&) {
    return false;
  }
  row_length_ = columns;
  return true;
}

void hvqCPostDeblockX86::SmoothVertical(uint8_t* plane, int stride, int rows, int columns,
                                        int threshold) {
#if HVQ_X86_KERNELS
  if (optimised_picture() && rows > 0 && columns > 0 && GrowRowBuffer(columns)) {
    vertical_used_ = AdaptiveMeanColumns_SSE2;
    auto row = [&](int y) { return plane + static_cast<ptrdiff_t>(y) * stride; };
    const size_t w = static_cast<size_t>(columns);
    // Rows -8..-1 hold picture samples the kernel overwrites with the first results.
    for (int y = -8; y < 0; ++y) std::memcpy(row_buffer_.data() + static_cast<size_t>(y + 8) * w, row(y), w);
    AdaptiveMeanColumns_SSE2(plane, stride, rows, columns, threshold);
    // The kernel leaves each result eight rows above its place. Going from the bottom up reads row
    // y - 8 before it is overwritten; from the top down, row 8 would receive a row 0 that had
    // already been replaced.
    for (int y = rows - 1; y >= 0; --y) std::memcpy(row(y), row(y - 8), w);
    // The eight rows above the range are not part of the result and get their saved samples back.
    for (int y = -8; y < 0; ++y) std::memcpy(row(y), row_buffer_.data() + static_cast<size_t>(y + 8) * w, w);
    return;
  }
#endif
  hvqCPostDeblock::SmoothVertical(plane, stride, rows, columns, threshold);
}

hvq::Result hvqCPostDeblock::Process(hvqVppPicture* src, hvqVppPicture* dst) {
  if (src == nullptr || dst == nullptr) return kPdFormatCode;
  if (dst->regionX != 0 || dst->regionWidth != dst->width || dst->regionHeight < 33) {
    return kPdRegionCode;
  }
  if (RegionOutside(*src) || RegionOutside(*dst) || src->regionWidth <= 0 ||
      src->regionHeight <= 0) {
    return kPdRegionCode;
  }
  // The filters take the size from the (equal) regions: a decoded picture may be taller than
  // its visible rows while the target is made at the visible size.
  const int w = dst->regionWidth, h = dst->regionHeight;
  // Sizes off these multiples are copied unfiltered, not refused: a region 720 wide leaves 16 over
  // and is copied, one 1280 wide passes. The test comes before the size and format checks below,
  // so on this path such differences are left to the copy routine.
  if ((src->regionWidth & 31) != 0 || (w & 15) != 0 || (src->stride[0] & 31) != 0 ||
      (dst->stride[0] & 31) != 0) {
    return ns_util::CopyYuvPicture(*src, dst);
  }
  if (src->regionWidth != w || src->regionHeight != h) return kPdSizesDifferCode;
  if (src->format != I420 || dst->format != I420) return kPdFormatCode;
  for (int p = 0; p < 3; ++p) {
    if (src->plane[p] == nullptr || dst->plane[p] == nullptr) return kPdFormatCode;
  }
  // The optimised forms serve a picture only when every plane address they get is 16-byte
  // aligned (the strides are multiples of 32 here); the portable forms give the same bytes.
  optimised_picture_ = true;
  for (int p = 0; p < 3; ++p) {
    if ((reinterpret_cast<uintptr_t>(src->plane[p]) | reinterpret_cast<uintptr_t>(dst->plane[p]) |
         static_cast<uintptr_t>(src->stride[p]) | static_cast<uintptr_t>(dst->stride[p])) & 15u) {
      optimised_picture_ = false;
    }
  }
  const PostDeblockKernels k = optimised_picture_
                                   ? kernels_
                                   : PostDeblockKernels{AdaptiveMeanRows, SigmaSmooth5};
  used_ = k;
  const int t5 = kPostDeblockSmoothThreshold[strength_];
  const int tf = kPostDeblockFlatThreshold[strength_];

  for (int p = 0; p < 3; ++p) {
    const int pw = p == 0 ? w : w / 2, ph = p == 0 ? h : h / 2;
    const int ss = src->stride[p], ds = dst->stride[p];
    uint8_t* s = src->plane[p];
    uint8_t* d = dst->plane[p];
    // Starting two rows in and stopping two before the end keeps the window inside the plane.
    if (ph >= 5) k.SigmaSmooth5(PdRowOf(s, ss, 2), PdRowOf(d, ds, 2), ss, ds, ph - 4, pw, t5);
    // The rows the five-sample filter leaves out are copied before the luma passes, which read
    // target rows 1 to h - 2 as window samples.
    for (int y : {0, 1, ph - 2, ph - 1}) {
      if (y >= 0 && y < ph) std::memcpy(PdRowOf(d, ds, y), PdRowOf(s, ss, y), static_cast<size_t>(pw));
    }
    if (p == 0) {
      // The offset of 8 makes room for the window: columns 8 to w - 9 are filtered, reading
      // columns 1 to w - 2.
      k.AdaptiveMeanRows(d + 8, ds, h, w - 8, tf);
      // Works on the output of the row pass, so it must come second. Rows 8 to h - 9 change; the
      // smallest accepted height, 33, leaves 17 of them.
      SmoothVertical(PdRowOf(d, ds, 8), ds, h - 16, w, tf);
    }
  }
  return 0;
}

}  // namespace ns_vpp
