/*
 * Filters one-byte pixels horizontally with eight taps, one output per row, and offers that
 * routine as a kernel set filling a single slot.
 */
#include <tmmintrin.h>

#include <cstddef>
#include <cstring>

#include "vpp/x86/upsample_x86.h"

namespace ns_vpp {

namespace {

// The eight samples of one row widened to 16 bits (an exact 8-byte load: the window's taps).
HVQ_TARGET("ssse3") inline __m128i UpS3Row(const uint8_t* s) {
  return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s)), _mm_setzero_si128());
}

}  // namespace

// Two rows a step: their four partial sums each folded by two horizontal additions.
HVQ_TARGET("ssse3") void UpsampleH8x1_SSSE3(const uint8_t* src, const int16_t* coefs, int16_t* dst, int rows,
                                            int src_stride, int pitch, int, int) {
  const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(coefs));
  const __m128i round = _mm_set1_epi32(128);
  int r = 0;
  for (; r + 2 <= rows; r += 2) {
    const uint8_t* s = src + static_cast<ptrdiff_t>(r) * src_stride;
    const __m128i a = _mm_madd_epi16(UpS3Row(s), c);
    const __m128i b = _mm_madd_epi16(UpS3Row(s + src_stride), c);
    // Lanes become a0+a1, a2+a3, b0+b1, b2+b3; the second fold leaves row r's total in lane 0 and
    // row r+1's in lane 1, hence the 4-byte shift below.
    __m128i sum = _mm_hadd_epi32(a, b);
    sum = _mm_hadd_epi32(sum, sum);
    // Rounds to nearest with halves going up: a sum of 384 gives 512 >> 8 = 2, and -384 gives -1.
    sum = _mm_srai_epi32(_mm_add_epi32(sum, round), 8);
    dst[static_cast<ptrdiff_t>(r) * pitch] = static_cast<int16_t>(_mm_cvtsi128_si32(sum));
    dst[static_cast<ptrdiff_t>(r + 1) * pitch] = static_cast<int16_t>(_mm_cvtsi128_si32(_mm_srli_si128(sum, 4)));
  }
  // An odd last row goes alone, so no row past the end is read.
  if (r < rows) {
    __m128i sum = _mm_madd_epi16(UpS3Row(src + static_cast<ptrdiff_t>(r) * src_stride), c);
    sum = _mm_hadd_epi32(sum, sum);
    sum = _mm_hadd_epi32(sum, sum);
    sum = _mm_srai_epi32(_mm_add_epi32(sum, round), 8);
    dst[static_cast<ptrdiff_t>(r) * pitch] = static_cast<int16_t>(_mm_cvtsi128_si32(sum));
  }
}

const UpsampleKernels& UpsampleSsse3() {
  static const UpsampleKernels set = [] {
    UpsampleKernels k;
    // Index 3 is the 8-tap, one-byte place in UpsampleSse2's order.
    k.h[3] = UpsampleH8x1_SSSE3;
    return k;
  }();
  return set;
}

}  // namespace ns_vpp
