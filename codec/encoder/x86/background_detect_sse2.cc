/*
 * Compares two 8x8 pixel blocks in one pass over the rows, gathering absolute and signed
 * differences, a peak and a threshold count in vector lanes that are folded to scalars after the
 * loop. The signed sums are b minus a per 4x4 quarter, and their total gives *abs_sum. *max_abs is
 * read as well as written, so the caller must set it before the first call.
 */
#include <cstdlib>

#include "codec/encoder/x86/background_detect_x86.h"
#include "codec/util/x86/sse2_access.h"

namespace ns_avc {

using namespace ns_util::sse2;

void bg_block_diff_8x8_sse2(int32_t* sum_abs, int32_t* abs_sum, int32_t* max_abs, int32_t* count,
                            int32_t quad_sum[4], const uint8_t* pix_a, const uint8_t* pix_b, int stride,
                            uint32_t threshold) {
  const __m128i zero = Zero();
  // A threshold above 255 is reached by no difference; 0 by every one.
  const bool countable = threshold <= 255;
  const __m128i thr = _mm_set1_epi8(static_cast<char>(countable ? threshold : 255));
  __m128i sad = zero, peak = zero, hits = zero, half[2] = {zero, zero};
  for (int r = 0; r < 8; ++r) {
    const __m128i a = Load8(pix_a + r * stride), b = Load8(pix_b + r * stride);
    sad = _mm_add_epi64(sad, _mm_sad_epu8(a, b));
    // Saturation makes one of the two subtractions zero in each byte, so the OR is |a - b|.
    const __m128i ad = _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a));
    peak = _mm_max_epu8(peak, ad);
    hits = _mm_sub_epi8(hits, _mm_cmpeq_epi8(_mm_max_epu8(ad, thr), ad));  // |d| >= threshold
    // Rows 0-3 go to half[0] and rows 4-7 to half[1]; four differences keep a lane within +-1,020.
    half[r >> 2] = _mm_add_epi16(half[r >> 2], _mm_sub_epi16(_mm_unpacklo_epi8(b, zero), _mm_unpacklo_epi8(a, zero)));
  }
  const __m128i ones = _mm_set1_epi16(1);
  alignas(16) int32_t top[4], bottom[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(top), _mm_madd_epi16(half[0], ones));
  _mm_store_si128(reinterpret_cast<__m128i*>(bottom), _mm_madd_epi16(half[1], ones));
  // Each 32-bit lane covers two columns, so two lanes make one 4-column quarter.
  quad_sum[0] = top[0] + top[1];
  quad_sum[1] = top[2] + top[3];
  quad_sum[2] = bottom[0] + bottom[1];
  quad_sum[3] = bottom[2] + bottom[3];
  *sum_abs = _mm_cvtsi128_si32(sad);
  *abs_sum = std::abs(quad_sum[0] + quad_sum[1] + quad_sum[2] + quad_sum[3]);
  peak = _mm_max_epu8(peak, _mm_srli_epi64(peak, 32));
  peak = _mm_max_epu8(peak, _mm_srli_epi64(peak, 16));
  peak = _mm_max_epu8(peak, _mm_srli_epi64(peak, 8));
  const int32_t block_peak = _mm_cvtsi128_si32(peak) & 0xFF;
  if (block_peak > *max_abs) *max_abs = block_peak;
  *count = countable ? _mm_cvtsi128_si32(_mm_sad_epu8(hits, zero)) : 0;
}

}  // namespace ns_avc
