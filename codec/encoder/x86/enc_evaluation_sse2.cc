#include <cstddef>

#include "codec/encoder/x86/enc_evaluation_x86.h"
#include "codec/util/x86/sse2_access.h"

namespace ns_avc {

using namespace ns_util::sse2;

namespace {

uint32_t Horizontal64(__m128i v) { return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_add_epi32(v, _mm_srli_si128(v, 8)))); }

// Sum of the samples of a 16x16 block and, with its rounded mean, the sum of absolute deviations.
uint32_t Deviation(const __m128i rows[16]) {
  __m128i s = Zero();
  for (int y = 0; y < 16; ++y) s = _mm_add_epi32(s, _mm_sad_epu8(rows[y], Zero()));
  const uint32_t mean = (Horizontal64(s) + 128) >> 8;
  const __m128i m = _mm_set1_epi8(static_cast<char>(mean));
  __m128i d = Zero();
  for (int y = 0; y < 16; ++y) d = _mm_add_epi32(d, _mm_sad_epu8(rows[y], m));
  return Horizontal64(d);
}

}  // namespace

// Per macroblock: the sums and deviations by sums of absolute differences (against zero, then
// against the broadcast mean), the squared differences from |a - b| widened to words and
// squared with a multiply-add into 32-bit lanes that run over the picture (wrapping as the plain
// sum does); the ratio test in 64-bit integers.
uint32_t enc_eval_16x16_sse2(const uint8_t* first, const uint8_t* second, int stride, int width_mbs,
                             int height_mbs, uint32_t* sse) {
  __m128i e = Zero();
  uint32_t similar = 0;
  for (int my = 0; my < height_mbs; ++my) {
    for (int mx = 0; mx < width_mbs; ++mx) {
      const uint8_t* a = first + static_cast<ptrdiff_t>(my) * 16 * stride + mx * 16;
      const uint8_t* b = second + static_cast<ptrdiff_t>(my) * 16 * stride + mx * 16;
      __m128i ra[16], rb[16];
      for (int y = 0; y < 16; ++y) {
        ra[y] = Load16(a + static_cast<ptrdiff_t>(y) * stride);
        rb[y] = Load16(b + static_cast<ptrdiff_t>(y) * stride);
        const __m128i ad = _mm_or_si128(_mm_subs_epu8(ra[y], rb[y]), _mm_subs_epu8(rb[y], ra[y]));
        const __m128i lo = _mm_unpacklo_epi8(ad, Zero()), hi = _mm_unpackhi_epi8(ad, Zero());
        e = _mm_add_epi32(e, _mm_add_epi32(_mm_madd_epi16(lo, lo), _mm_madd_epi16(hi, hi)));
      }
      const uint64_t t1 = Deviation(ra), t2 = Deviation(rb);
      const uint64_t l = 205 * (t2 + 1), mid = 256 * (t1 + 1), h = 320 * (t2 + 1);
      if (l < mid && mid < h) ++similar;
    }
  }
  e = _mm_add_epi32(e, _mm_srli_si128(e, 8));
  e = _mm_add_epi32(e, _mm_srli_si128(e, 4));
  *sse = static_cast<uint32_t>(_mm_cvtsi128_si32(e));
  return similar;
}

}  // namespace ns_avc
