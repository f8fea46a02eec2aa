/*
 * Measures how unevenly bright a 16x16 block is, by summing the squares of its sixteen truncated
 * 4x4 means and subtracting a sixteenth of their sum squared; a flat block gives 0. Vector code
 * forms the means and scalar code finishes the totals.
 */
#include <immintrin.h>

#include "codec/encoder/x86/mode_decision_x86.h"
#include "codec/util/simd_target.h"

namespace ns_avc {

// The SSE2 scheme with two row groups at once: groups 0 and 1 in the low lanes, 2 and 3 in the
// high lanes.
HVQ_TARGET("avx2") int32_t mean_spread_16x16_avx2(const uint8_t* pix, int32_t stride) {
  const __m256i zero = _mm256_setzero_si256(), ones = _mm256_set1_epi16(1);
  __m256i means_all = zero, squares = zero;
  for (int g = 0; g < 2; ++g) {
    __m256i lo = zero, hi = zero;
    for (int y = 0; y < 4; ++y) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pix + (4 * g + y) * stride));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pix + (4 * g + 8 + y) * stride));
      const __m256i row = _mm256_inserti128_si256(_mm256_castsi128_si256(a), b, 1);
      lo = _mm256_add_epi16(lo, _mm256_unpacklo_epi8(row, zero));
      hi = _mm256_add_epi16(hi, _mm256_unpackhi_epi8(row, zero));
    }
    // Pair sums are at most 8 * 255 = 2040, so the signed pack never saturates.
    const __m256i pairs = _mm256_packs_epi32(_mm256_madd_epi16(lo, ones), _mm256_madd_epi16(hi, ones));
    const __m256i means = _mm256_srli_epi32(_mm256_madd_epi16(pairs, ones), 4);
    means_all = _mm256_add_epi32(means_all, means);
    squares = _mm256_add_epi32(squares, _mm256_madd_epi16(means, means));
  }
  alignas(32) int32_t s[8], q[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(s), means_all);
  _mm256_store_si256(reinterpret_cast<__m256i*>(q), squares);
  _mm256_zeroupper();
  int32_t sum = 0, sq = 0;
  for (int i = 0; i < 8; ++i) sum += s[i], sq += q[i];
  // Eight means of 10 and eight of 20 give 4000 - (240 * 240 >> 4) = 400.
  return sq - ((sum * sum) >> 4);
}

}  // namespace ns_avc
