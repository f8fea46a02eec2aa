/*
 * Finds the dominant direction of an 8x8 block and smooths the block along it, then across it. The
 * search compares squared line sums for four directions. Its result selects the step between
 * filter taps: the primary filter reads the input along that step, and the secondary filter reads
 * the primary's output, using the original block to set a threshold for each sample. Both filters
 * share the same thresholded tap and hand thresholds that do not fit their 16-bit lanes to the
 * plain routines.
 */
#include <emmintrin.h>

#include <cstddef>
#include <utility>

#include "codec/util/x86/sse2_access.h"
#include "vpp/x86/dering_x86.h"

namespace ns_vpp {

namespace {

namespace s2 = ns_util::sse2;

// The largest threshold the 16-bit lanes carry exactly (3 * 4096 >> 3 plus a difference of 255
// stays far inside 16 bits).
constexpr int kDrThresholdLimit = 4096;

inline __m128i DrWiden(const uint8_t* p) { return _mm_unpacklo_epi8(s2::Load8(p), _mm_setzero_si128()); }
inline __m128i DrAbs16(__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v)); }

// The difference p - x where |p - x| < t, else 0.
inline __m128i DrTap(const uint8_t* p, __m128i x, __m128i t) {
  const __m128i d = _mm_sub_epi16(DrWiden(p), x);
  // The comparison is strict: with t = 10 a difference of 9 passes and one of 10 becomes 0. A
  // threshold of 0 therefore leaves the block unchanged.
  return _mm_and_si128(d, _mm_cmpgt_epi16(t, DrAbs16(d)));
}

// `s` is the distance in bytes between taps, so one body serves all four directions. The input
// must be readable three steps beyond the block both ways, and `out` must not overlap it, since
// later rows still read samples of earlier ones.
void DrPrimary(uint8_t* out, int out_pitch, const uint8_t* in, int in_stride, int threshold, ptrdiff_t s) {
  const __m128i t = _mm_set1_epi16(static_cast<int16_t>(threshold));
  const __m128i eight = _mm_set1_epi16(8);
  for (int i = 0; i < 8; ++i) {
    const uint8_t* r = in + static_cast<ptrdiff_t>(i) * in_stride;
    const __m128i x = DrWiden(r);
    const __m128i t1 = _mm_add_epi16(DrTap(r + s, x, t), DrTap(r - s, x, t));
    const __m128i t2 = _mm_add_epi16(DrTap(r + 2 * s, x, t), DrTap(r - 2 * s, x, t));
    const __m128i t3 = _mm_add_epi16(DrTap(r + 3 * s, x, t), DrTap(r - 3 * s, x, t));
    // 3 * t1 + 2 * t2 + t3
    __m128i sum = _mm_add_epi16(_mm_add_epi16(t1, _mm_slli_epi16(t1, 1)), _mm_add_epi16(_mm_slli_epi16(t2, 1), t3));
    // The tap weights add up to 12 of 16, so the sum stays within 12 * 255 = 3060. The arithmetic
    // shift rounds negative sums too: -8 gives 0 and -9 gives -1. A single nearest neighbour 8
    // higher adds (24 + 8) >> 4 = 2.
    sum = _mm_srai_epi16(_mm_add_epi16(sum, eight), 4);
    // Packing clamps the result to 0..255; its second operand just fills the upper half, which is
    // not stored.
    s2::Store8(out + static_cast<ptrdiff_t>(i) * out_pitch, _mm_packus_epi16(_mm_add_epi16(x, sum), sum));
  }
}

// Taps reach two steps to each side in `primary`, so that buffer needs valid samples around the
// block. `orig` is read inside the block alone.
void DrSecondary(uint8_t* dst, int dst_stride, const uint8_t* primary, int primary_pitch, const uint8_t* orig,
                 int orig_stride, int threshold, ptrdiff_t s) {
  const __m128i t = _mm_set1_epi16(static_cast<int16_t>(threshold));
  const __m128i t38 = _mm_set1_epi16(static_cast<int16_t>((3 * threshold) >> 3));
  const __m128i eight = _mm_set1_epi16(8);
  for (int i = 0; i < 8; ++i) {
    const uint8_t* pr = primary + static_cast<ptrdiff_t>(i) * primary_pitch;
    const __m128i y = DrWiden(pr);
    const __m128i r = DrWiden(orig + static_cast<ptrdiff_t>(i) * orig_stride);
    // The more the primary filter changed a sample, the higher its threshold, up to `t`. With
    // threshold 16 the base is 6: an unchanged sample gets 6, one changed by 4 gets 10, one
    // changed by 10 or more gets 16.
    const __m128i t2 = _mm_min_epi16(t, _mm_add_epi16(t38, DrAbs16(_mm_sub_epi16(y, r))));
    __m128i sum = _mm_add_epi16(_mm_add_epi16(DrTap(pr - 2 * s, y, t2), DrTap(pr - s, y, t2)),
                                _mm_add_epi16(DrTap(pr + s, y, t2), DrTap(pr + 2 * s, y, t2)));
    // 3 * sum + 8 as 2 * sum + (sum + 8)
    sum = _mm_srai_epi16(_mm_add_epi16(_mm_slli_epi16(sum, 1), _mm_add_epi16(sum, eight)), 4);
    s2::Store8(dst + static_cast<ptrdiff_t>(i) * dst_stride, _mm_packus_epi16(_mm_add_epi16(y, sum), sum));
  }
}

// Must be tested before the threshold is narrowed to int16_t: 65540 would otherwise become 4 and
// filter with the wrong limit.
inline bool DrThresholdInLanes(int threshold) { return threshold >= 0 && threshold <= kDrThresholdLimit; }

// Lanes 0..7 in reverse order.
inline __m128i DrReverse16(__m128i v) {
  // Each half is reversed first, 0123 4567 to 3210 7654, then the halves are swapped to 7654 3210.
  v = _mm_shufflelo_epi16(v, _MM_SHUFFLE(0, 1, 2, 3));
  v = _mm_shufflehi_epi16(v, _MM_SHUFFLE(0, 1, 2, 3));
  return _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2));
}

// Adds row i (16-bit lanes) shifted up by i lanes into the 16-lane pair (lo, hi).
template <int I>
inline void DrAddShifted(__m128i v, __m128i* lo, __m128i* hi) {
  *lo = _mm_add_epi16(*lo, _mm_slli_si128(v, 2 * I));
  // Lanes pushed out of the low half continue in the high one: for row 3, lanes 0..4 land in lo
  // 3..7 and lanes 5..7 in hi 0..2.
  if constexpr (I > 0) *hi = _mm_add_epi16(*hi, _mm_srli_si128(v, 16 - 2 * I));
}

// 840 divided by the number of samples on diagonal k, which is 8 - |k - 7|. Squared sums of lines
// of different lengths become comparable this way without a division in the loop.
constexpr uint32_t kDrLineWeight[15] = {840, 420, 280, 210, 168, 140, 120, 105, 120, 140, 168, 210, 280, 420, 840};

// Gathers all four sets of line sums in one pass. The sample at row 2, column 5 counts in rows[2],
// cols[5], anti[7] and diag[4]. No line sum exceeds 8 * 255 = 2040, so 16 bits suffice.
template <int... I>
void DrLineSums(const uint8_t* block, int stride, uint16_t* rows, uint16_t* cols, uint16_t* anti, uint16_t* diag,
                std::integer_sequence<int, I...>) {
  const __m128i zero = _mm_setzero_si128();
  __m128i r[8];
  ((r[I] = DrWiden(block + static_cast<ptrdiff_t>(I) * stride)), ...);
  // Row sums: sums of absolute differences against zero, one row per 64-bit half.
  for (int i = 0; i < 8; i += 2) {
    const __m128i two = _mm_unpacklo_epi64(s2::Load8(block + static_cast<ptrdiff_t>(i) * stride),
                                           s2::Load8(block + static_cast<ptrdiff_t>(i + 1) * stride));
    const __m128i sad = _mm_sad_epu8(two, zero);
    rows[i] = static_cast<uint16_t>(_mm_cvtsi128_si32(sad));
    rows[i + 1] = static_cast<uint16_t>(_mm_cvtsi128_si32(_mm_srli_si128(sad, 8)));
  }
  __m128i c = zero, alo = zero, ahi = zero, dlo = zero, dhi = zero;
  ((c = _mm_add_epi16(c, r[I])), ...);
  (DrAddShifted<I>(r[I], &alo, &ahi), ...);
  // Diagonal line 7 + i - j: column j reversed puts the sample of row i at lane i + 7 - j.
  (DrAddShifted<I>(DrReverse16(r[I]), &dlo, &dhi), ...);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(cols), c);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(anti), alo);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(anti + 8), ahi);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(diag), dlo);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(diag + 8), dhi);
}

}  // namespace

int DeringFindDirection_SSE2(const uint8_t* block, int stride, int* var_out) {
  alignas(16) uint16_t rows[8], cols[8], anti[16], diag[16];
  DrLineSums(block, stride, rows, cols, anti, diag, std::make_integer_sequence<int, 8>{});
  // The weighted costs wrap in 32 bits as the twin's do.
  uint32_t cost[4] = {};
  // An 8x8 block has 15 diagonals each way, so entry 15 of both arrays stays zero and is skipped.
  for (int k = 0; k < 15; ++k) {
    cost[0] += uint32_t{anti[k]} * anti[k] * kDrLineWeight[k];
    cost[2] += uint32_t{diag[k]} * diag[k] * kDrLineWeight[k];
  }
  for (int i = 0; i < 8; ++i) {
    cost[1] += uint32_t{rows[i]} * rows[i];
    cost[3] += uint32_t{cols[i]} * cols[i];
  }
  // Rows and columns hold eight samples each, hence one common weight of 840 / 8. A block of all
  // 255 reaches 3495744000, beyond the range of int, so the costs must stay unsigned.
  cost[1] *= 105;
  cost[3] *= 105;
  // Happens for an all-zero block. Both filters return without writing for this -1, so their
  // output buffers stay as they were.
  if (cost[0] == 0 && cost[1] == 0 && cost[2] == 0 && cost[3] == 0) {
    *var_out = -1;
    return -1;
  }
  int best = 0;
  for (int d = 1; d < 4; ++d) {
    // The strict comparison keeps the lowest direction on a tie. A flat non-zero block has four
    // equal costs and gives direction 0 with a variance of 0. That variance is the gap to the
    // perpendicular direction, (best + 2) & 3, and cannot be negative because `best` has the
    // largest cost.
    if (cost[d] > cost[best]) best = d;
  }
  *var_out = static_cast<int>((cost[best] - cost[(best + 2) & 3]) >> 10);
  return best;
}

void DeringFilterDir0_SSE2(uint8_t* out, int out_pitch, const uint8_t* in, int in_stride, int threshold) {
  if (!DrThresholdInLanes(threshold)) return DeringFilterDirectional(out, out_pitch, in, in_stride, threshold, 0);
  // The step follows the lines whose sums fed cost[0]: one row up and one column right keeps i + j
  // constant. The other three forms match their costs likewise: along the row, down-right, and
  // down the column.
  DrPrimary(out, out_pitch, in, in_stride, threshold, -static_cast<ptrdiff_t>(in_stride) + 1);
}
void DeringFilterDir1_SSE2(uint8_t* out, int out_pitch, const uint8_t* in, int in_stride, int threshold) {
  if (!DrThresholdInLanes(threshold)) return DeringFilterDirectional(out, out_pitch, in, in_stride, threshold, 1);
  DrPrimary(out, out_pitch, in, in_stride, threshold, 1);
}
void DeringFilterDir2_SSE2(uint8_t* out, int out_pitch, const uint8_t* in, int in_stride, int threshold) {
  if (!DrThresholdInLanes(threshold)) return DeringFilterDirectional(out, out_pitch, in, in_stride, threshold, 2);
  DrPrimary(out, out_pitch, in, in_stride, threshold, static_cast<ptrdiff_t>(in_stride) + 1);
}
void DeringFilterDir3_SSE2(uint8_t* out, int out_pitch, const uint8_t* in, int in_stride, int threshold) {
  if (!DrThresholdInLanes(threshold)) return DeringFilterDirectional(out, out_pitch, in, in_stride, threshold, 3);
  DrPrimary(out, out_pitch, in, in_stride, threshold, in_stride);
}

void DeringFilterDirectional_SSE2(uint8_t* out, int out_pitch, const uint8_t* in, int in_stride, int threshold,
                                  int direction) {
  switch (direction) {
    case 0: return DeringFilterDir0_SSE2(out, out_pitch, in, in_stride, threshold);
    case 1: return DeringFilterDir1_SSE2(out, out_pitch, in, in_stride, threshold);
    case 2: return DeringFilterDir2_SSE2(out, out_pitch, in, in_stride, threshold);
    default:
      // Negative directions write nothing; larger ones step as direction 3 does in the twin.
      if (direction < 0) return;
      return DeringFilterDir3_SSE2(out, out_pitch, in, in_stride, threshold);
  }
}

void DeringFilterOrthoVertical_SSE2(uint8_t* dst, int dst_stride, const uint8_t* primary, int primary_pitch,
                                    const uint8_t* orig, int orig_stride, int threshold) {
  if (!DrThresholdInLanes(threshold)) {
    return DeringFilterOrthogonal(dst, dst_stride, primary, primary_pitch, orig, orig_stride, threshold, 1);
  }
  // The vertical step is the pitch of `primary`, as the taps are read there and not from `orig`.
  DrSecondary(dst, dst_stride, primary, primary_pitch, orig, orig_stride, threshold, primary_pitch);
}

void DeringFilterOrthoHorizontal_SSE2(uint8_t* dst, int dst_stride, const uint8_t* primary, int primary_pitch,
                                      const uint8_t* orig, int orig_stride, int threshold) {
  if (!DrThresholdInLanes(threshold)) {
    return DeringFilterOrthogonal(dst, dst_stride, primary, primary_pitch, orig, orig_stride, threshold, 0);
  }
  DrSecondary(dst, dst_stride, primary, primary_pitch, orig, orig_stride, threshold, 1);
}

void DeringFilterOrthogonal_SSE2(uint8_t* dst, int dst_stride, const uint8_t* primary, int primary_pitch,
                                 const uint8_t* orig, int orig_stride, int threshold, int direction) {
  if (direction < 0) return;
  // Direction 1 runs along rows, so its second pass goes down the columns. All other non-negative
  // directions, diagonals included, take the horizontal pass.
  if (direction == 1) {
    return DeringFilterOrthoVertical_SSE2(dst, dst_stride, primary, primary_pitch, orig, orig_stride, threshold);
  }
  DeringFilterOrthoHorizontal_SSE2(dst, dst_stride, primary, primary_pitch, orig, orig_stride, threshold);
}

const DeringKernels& DeringSse2() {
  static const DeringKernels set = [] {
    DeringKernels k;
    k.DeringFindDirection = DeringFindDirection_SSE2;
    k.DeringFilterDirectional = DeringFilterDirectional_SSE2;
    k.DeringFilterOrthogonal = DeringFilterOrthogonal_SSE2;
    return k;
  }();
  return set;
}

}  // namespace ns_vpp
