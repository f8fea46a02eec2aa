#include <emmintrin.h>

#include "codec/encoder/x86/mode_decision_x86.h"

namespace ns_avc {

// Sixteen 4x4 means, four per group of four rows: the rows are summed as 16-bit columns, pairs
// of columns with a multiply-add by ones, then pairs of pairs the same way after packing.
int32_t mean_spread_16x16_sse2(const uint8_t* pix, int32_t stride) {
  const __m128i zero = _mm_setzero_si128(), ones = _mm_set1_epi16(1);
  __m128i means_all = zero, squares = zero;
  for (int g = 0; g < 4; ++g) {
    __m128i lo = zero, hi = zero;
    for (int y = 0; y < 4; ++y) {
      const __m128i row = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pix + (4 * g + y) * stride));
      lo = _mm_add_epi16(lo, _mm_unpacklo_epi8(row, zero));
      hi = _mm_add_epi16(hi, _mm_unpackhi_epi8(row, zero));
    }
    const __m128i pairs = _mm_packs_epi32(_mm_madd_epi16(lo, ones), _mm_madd_epi16(hi, ones));
    const __m128i sums = _mm_madd_epi16(pairs, ones);  // four 4x4 sums, 32-bit
    const __m128i means = _mm_srli_epi32(sums, 4);
    means_all = _mm_add_epi32(means_all, means);
    squares = _mm_add_epi32(squares, _mm_madd_epi16(means, means));  // high words are 0
  }
  alignas(16) int32_t s[4], q[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(s), means_all);
  _mm_store_si128(reinterpret_cast<__m128i*>(q), squares);
  const int32_t sum = s[0] + s[1] + s[2] + s[3];
  return q[0] + q[1] + q[2] + q[3] - ((sum * sum) >> 4);
}

}  // namespace ns_avc
