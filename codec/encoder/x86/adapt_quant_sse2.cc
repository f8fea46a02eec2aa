#include <emmintrin.h>

#include "codec/encoder/x86/adapt_quant_x86.h"

namespace ns_avc {

namespace {

// var = (sqsum >> 8) - m * m in 16 bits for eight macroblocks; m holds the eight means (0..255)
// in 16-bit lanes. Stores var and returns its zero-extended sum.
int32_t Variance8(const uint32_t* sqsum, __m128i m, uint16_t* var) {
  const __m128i q0 = _mm_srli_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sqsum)), 8);
  const __m128i q1 = _mm_srli_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sqsum + 4)), 8);
  // The low 16 bits of each, sign-extended so that the saturating pack keeps them unchanged.
  const __m128i q = _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(q0, 16), 16), _mm_srai_epi32(_mm_slli_epi32(q1, 16), 16));
  const __m128i v = _mm_sub_epi16(q, _mm_mullo_epi16(m, m));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(var), v);
  const __m128i zero = _mm_setzero_si128();
  __m128i s = _mm_add_epi32(_mm_unpacklo_epi16(v, zero), _mm_unpackhi_epi16(v, zero));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(1, 0, 3, 2)));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_cvtsi128_si32(s);
}

// The total of the four sums of two macroblocks (16-bit wrap kept), in 32-bit lanes 0 and 1.
__m128i PairTotals(const uint16_t* sums) {
  const __m128i p = _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sums)), _mm_set1_epi16(1));
  // The 16-bit products are signed: the lanes' low 16 bits are the 16-bit sums all the same.
  const __m128i t = _mm_add_epi32(p, _mm_shuffle_epi32(p, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_shuffle_epi32(t, _MM_SHUFFLE(3, 1, 2, 0));
}

}  // namespace

int32_t aq_variance_means_sse2(const uint8_t stats[], const uint32_t sqsum[], uint16_t var[], int count) {
  int32_t sum = 0;
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m128i m = _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(stats + 2 * i)), 8);
    sum += Variance8(sqsum + i, m, var + i);
  }
  for (; i < count; ++i) {
    const uint32_t m = stats[2 * i + 1];
    var[i] = static_cast<uint16_t>((sqsum[i] >> 8) - m * m);
    sum += var[i];
  }
  return sum;
}

int32_t aq_variance_sums_sse2(const uint16_t sums[][4], const uint32_t sqsum[], uint16_t var[], int count) {
  int32_t sum = 0;
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    const uint16_t* s = sums[i];
    const __m128i t0 = _mm_unpacklo_epi64(PairTotals(s), PairTotals(s + 8));
    const __m128i t1 = _mm_unpacklo_epi64(PairTotals(s + 16), PairTotals(s + 24));
    // (total & 0xFFFF) >> 8: the mean byte.
    const __m128i m0 = _mm_srli_epi32(_mm_slli_epi32(t0, 16), 24), m1 = _mm_srli_epi32(_mm_slli_epi32(t1, 16), 24);
    sum += Variance8(sqsum + i, _mm_packs_epi32(m0, m1), var + i);
  }
  for (; i < count; ++i) {
    const uint16_t total = static_cast<uint16_t>(sums[i][0] + sums[i][1] + sums[i][2] + sums[i][3]);
    const uint32_t m = total >> 8;
    var[i] = static_cast<uint16_t>((sqsum[i] >> 8) - m * m);
    sum += var[i];
  }
  return sum;
}

}  // namespace ns_avc
