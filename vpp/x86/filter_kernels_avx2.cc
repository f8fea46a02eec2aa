/*
 * Sharpens 8-bit planes with 16-sample AVX2 steps: a 3x3 blur writes a softened copy, and the mask
 * step then overwrites such a copy with the source plus a scaled share of the difference between
 * the two. Samples are widened to 16 bits for the arithmetic and packed back with saturation.
 * Upper register halves are cleared before each call to a portable twin and before returning from
 * vector work, which avoids the cost of mixing AVX with older SSE code.
 */
#include <immintrin.h>

#include <cstddef>

#include "vpp/x86/filter_kernels_x86.h"

namespace ns_vpp {

namespace {

HVQ_TARGET("avx2") inline __m256i FkaWiden(const uint8_t* p) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}
// 16 words to 16 bytes in order (the pack works per 128-bit lane).
HVQ_TARGET("avx2") inline __m128i FkaPack(__m256i v) {
  // Packing v with itself leaves samples 0-7 in quadword 0 and 8-15 in quadword 2; the permute
  // brings those two together in the low half.
  const __m256i p = _mm256_permute4x64_epi64(_mm256_packus_epi16(v, v), _MM_SHUFFLE(3, 1, 2, 0));
  return _mm256_castsi256_si128(p);
}

}  // namespace

// As the SSE2 form, 16 samples a step.
HVQ_TARGET("avx2")
void Blur3x3_AVX2(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride, int width, int rows) {
  for (int y = 0; y < rows; ++y) {
    const uint8_t* m = src + static_cast<ptrdiff_t>(y) * src_stride;
    const uint8_t* a = m - src_stride;
    const uint8_t* b = m + src_stride;
    uint8_t* d = dst + static_cast<ptrdiff_t>(y) * dst_stride;
    // A row narrower than one step goes to the twin.
    if (width < 18) {
      _mm256_zeroupper();
      Blur3x3(d, dst_stride, m, src_stride, width, 1);
      continue;
    }
    d[0] = m[0];
    // The last step ends at column width - 2 and may overlap the one before it.
    for (int x = 1;; x += 16) {
      // A step reads columns x - 1 to x + 16, so width - 17 is the last start that stays inside
      // the row. With width 40 the steps start at 1, 17 and 23.
      if (x > width - 17) x = width - 17;
      const __m256i l = _mm256_add_epi16(_mm256_add_epi16(FkaWiden(a + x - 1), FkaWiden(b + x - 1)),
                                         _mm256_slli_epi16(FkaWiden(m + x - 1), 1));
      const __m256i c = _mm256_add_epi16(_mm256_add_epi16(FkaWiden(a + x), FkaWiden(b + x)),
                                         _mm256_slli_epi16(FkaWiden(m + x), 1));
      const __m256i r = _mm256_add_epi16(_mm256_add_epi16(FkaWiden(a + x + 1), FkaWiden(b + x + 1)),
                                         _mm256_slli_epi16(FkaWiden(m + x + 1), 1));
      // The weights sum to 16, so the total is at most 4080; the shift truncates without rounding.
      const __m256i s = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(l, r), _mm256_slli_epi16(c, 1)), 4);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), FkaPack(s));
      if (x == width - 17) break;
    }
    d[width - 1] = m[width - 1];
  }
  _mm256_zeroupper();
}

HVQ_TARGET("avx2")
void UnsharpMask_AVX2(uint8_t* blurred, int blurred_stride, const uint8_t* src, int src_stride, int width,
                      int rows, uint32_t params) {
  const uint32_t gain = params >> 16;
  if (gain > 32767) return UnsharpMask(blurred, blurred_stride, src, src_stride, width, rows, params);
  const uint32_t t = params & 0xffff;
  // Limiting the threshold keeps the cast from turning 65535 into -1, which every magnitude would
  // exceed.
  const __m256i threshold = _mm256_set1_epi16(static_cast<int16_t>(t > 255 ? 255 : t));
  const __m256i g = _mm256_set1_epi16(static_cast<int16_t>(gain));
  // Up to this gain the product is at most 255 * 128 = 32640 and fits a signed 16-bit lane.
  const bool narrow = gain <= 128;
  for (int y = 0; y < rows; ++y) {
    uint8_t* bl = blurred + static_cast<ptrdiff_t>(y) * blurred_stride;
    const uint8_t* s = src + static_cast<ptrdiff_t>(y) * src_stride;
    int x = 0;
    for (; x + 16 <= width; x += 16) {
      const __m256i o = FkaWiden(s + x), b = FkaWiden(bl + x);
      const __m256i d = _mm256_sub_epi16(o, b);
      const __m256i beyond = _mm256_cmpgt_epi16(_mm256_abs_epi16(d), threshold);
      __m256i v;
      if (narrow) {
        // A gain of 128 means 1.0: source 100, blur 90 and gain 64 give 100 + (640 >> 7) = 105.
        // The arithmetic shift rounds down, so at gain 64 a difference of -1 gives -1 while +1
        // gives 0.
        v = _mm256_add_epi16(o, _mm256_srai_epi16(_mm256_mullo_epi16(d, g), 7));
      } else {
        const __m256i lo = _mm256_mullo_epi16(d, g), hi = _mm256_mulhi_epi16(d, g);
        const __m256i p0 = _mm256_srai_epi32(_mm256_unpacklo_epi16(lo, hi), 7);
        const __m256i p1 = _mm256_srai_epi32(_mm256_unpackhi_epi16(lo, hi), 7);
        const __m256i zero = _mm256_setzero_si256();
        // Unpacking and packing both work within 128-bit lanes, so the order comes back.
        v = _mm256_packs_epi32(_mm256_add_epi32(_mm256_unpacklo_epi16(o, zero), p0),
                               _mm256_add_epi32(_mm256_unpackhi_epi16(o, zero), p1));
      }
      _mm_storeu_si128(reinterpret_cast<__m128i*>(bl + x), FkaPack(_mm256_blendv_epi8(o, v, beyond)));
    }
    if (x < width) {
      _mm256_zeroupper();
      UnsharpMask(bl + x, blurred_stride, s + x, src_stride, width - x, 1, params);
    }
  }
  _mm256_zeroupper();
}

const SharpenKernels& SharpenAvx2() {
  // The entries are filled by position, blur first and mask second.
  static const SharpenKernels set{Blur3x3_AVX2, UnsharpMask_AVX2};
  return set;
}

}  // namespace ns_vpp
