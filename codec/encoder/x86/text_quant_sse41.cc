/*
 * Measures how flat the rows and columns of an 8x8 or 16x16 block are, taking each line's range as
 * maximum minus minimum. One template serves both sizes: column extremes build up vertically while
 * each row is reduced on its own. It stores the ranges, adds the number of zero ranges to the
 * caller's counts and returns a mask of the lines within the threshold.
 */
#include <smmintrin.h>

#include "codec/encoder/x86/text_quant_x86.h"
#include "codec/util/simd_target.h"
#include "codec/util/x86/sse2_access.h"

namespace ns_avc {

using namespace ns_util::sse2;

namespace {

// Row ranges by the horizontal-minimum instruction on 16-bit words: the minimum of the row,
// and the maximum as 255 minus the minimum of the inverted row.
HVQ_TARGET("sse4.1") int RowRange(__m128i words) {
  // The instruction puts the minimum in the low word and its position in the next, so the mask
  // removes the position.
  const int mn = _mm_cvtsi128_si32(_mm_minpos_epu16(words)) & 0xFFFF;
  const int inv = _mm_cvtsi128_si32(_mm_minpos_epu16(_mm_xor_si128(words, _mm_set1_epi16(0xFF)))) & 0xFFFF;
  // For a row spanning 10 to 200, mn is 10 and inv is 55, giving 255 - 55 - 10 = 190.
  return 255 - inv - mn;
}

template <int N>
HVQ_TARGET("sse4.1") uint32_t FlatLines(const uint8_t* pix, int stride, uint32_t threshold, uint16_t counts[2],
                                        uint8_t* ranges) {
  // Zeroed because an 8-row block fills only half of it, and aligned for the aligned load after
  // the loop.
  alignas(16) uint8_t row_ranges[16] = {};
  __m128i cmax = Zero(), cmin = _mm_set1_epi8(-1);
  for (int i = 0; i < N; ++i) {
    const __m128i row = N == 16 ? Load16(pix + i * stride) : Load8(pix + i * stride);
    cmax = _mm_max_epu8(cmax, row);
    cmin = _mm_min_epu8(cmin, row);
    __m128i words = _mm_cvtepu8_epi16(row);
    if (N == 16) {
      const __m128i hi = _mm_unpackhi_epi8(row, Zero());
      // Fold the two halves: the minimum and the maximum of the row survive in the pair.
      const __m128i lo = words;
      const int mn = _mm_cvtsi128_si32(_mm_minpos_epu16(_mm_min_epu16(lo, hi))) & 0xFFFF;
      const __m128i m = _mm_max_epu16(lo, hi);
      const int inv = _mm_cvtsi128_si32(_mm_minpos_epu16(_mm_xor_si128(m, _mm_set1_epi16(0xFF)))) & 0xFFFF;
      row_ranges[i] = static_cast<uint8_t>(255 - inv - mn);
    } else {
      row_ranges[i] = static_cast<uint8_t>(RowRange(words));
    }
  }
  const __m128i rows = _mm_load_si128(reinterpret_cast<const __m128i*>(row_ranges));
  const __m128i cols = _mm_sub_epi8(cmax, cmin);
  const __m128i thr = _mm_set1_epi8(static_cast<char>(threshold > 255 ? 255 : threshold));
  // Keeps N lines: for N = 8 the unused upper bytes could otherwise pass as flat lines.
  const int low = (1 << N) - 1;
  // Unsigned "at most" test: the minimum equals the range only if range <= thr. With thr 4, a
  // range of 3 sets its bit and 9 does not.
  const int row_within = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(rows, thr), rows)) & low;
  const int col_within = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(cols, thr), cols)) & low;
  const int row_flat = _mm_movemask_epi8(_mm_cmpeq_epi8(rows, Zero())) & low;
  const int col_flat = _mm_movemask_epi8(_mm_cmpeq_epi8(cols, Zero())) & low;
  if (N == 16) {
    Store16(ranges, rows);
    Store16(ranges + 16, cols);
  } else {
    // Packs eight row ranges, then eight column ranges, into the 16 bytes the smaller caller
    // provides.
    Store16(ranges, _mm_unpacklo_epi64(rows, cols));
  }
  // Integer adds of the two counts: exact whatever the floating-point control state.
  counts[0] = static_cast<uint16_t>(counts[0] + __builtin_popcount(static_cast<unsigned>(row_flat)));
  counts[1] = static_cast<uint16_t>(counts[1] + __builtin_popcount(static_cast<unsigned>(col_flat)));
  // Columns start at bit 16 for both sizes: a constant 8x8 block returns 0x00FF00FF and raises
  // each count by 8.
  return static_cast<uint32_t>(row_within) | static_cast<uint32_t>(col_within) << 16;
}

}  // namespace

HVQ_TARGET("sse4.1") uint32_t text_flat_lines_8x8_sse41(const uint8_t* pix, int stride, uint32_t threshold,
                                                        uint16_t counts[2], uint8_t ranges[16]) {
  return FlatLines<8>(pix, stride, threshold, counts, ranges);
}

HVQ_TARGET("sse4.1") uint32_t text_flat_lines_16x16_sse41(const uint8_t* pix, int stride, uint32_t threshold,
                                                          uint16_t counts[2], uint8_t ranges[32]) {
  return FlatLines<16>(pix, stride, threshold, counts, ranges);
}

}  // namespace ns_avc
