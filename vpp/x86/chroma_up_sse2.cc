/*
 * Halves a luma plane in both directions by averaging each 2x2 square with rounding, eight outputs
 * per step and the rest of the row one at a time with the same arithmetic. The set returned at the
 * end pairs this routine with a bilinear doubling defined elsewhere.
 */
#include <emmintrin.h>

#include <cstddef>

#include "codec/util/x86/sse2_access.h"
#include "vpp/x86/chroma_up_x86.h"
#include "vpp/x86/face_x86.h"

namespace ns_vpp {

void DownsampleLuma2x2_SSE2(uint8_t* l, int l_pitch, const uint8_t* y, int y_stride, int width, int rows) {
  namespace s2 = ns_util::sse2;
  const __m128i low = _mm_set1_epi16(0x00ff);
  const __m128i two = _mm_set1_epi16(2);
  for (int j = 0; j < rows; ++j) {
    const uint8_t* a = y + static_cast<ptrdiff_t>(2 * j) * y_stride;
    const uint8_t* b = a + y_stride;
    uint8_t* o = l + static_cast<ptrdiff_t>(j) * l_pitch;
    int i = 0;
    // 8 outputs from 16 samples of each row.
    for (; i + 8 <= width; i += 8) {
      const __m128i ra = s2::Load16(a + 2 * i), rb = s2::Load16(b + 2 * i);
      // The mask picks the even bytes and the shift the odd ones, so each 16-bit lane sums one
      // square. Samples 10, 11, 12 and 14 give (47 + 2) >> 2 = 12.
      __m128i s = _mm_add_epi16(_mm_and_si128(ra, low), _mm_srli_epi16(ra, 8));
      s = _mm_add_epi16(s, _mm_add_epi16(_mm_and_si128(rb, low), _mm_srli_epi16(rb, 8)));
      s = _mm_srli_epi16(_mm_add_epi16(s, two), 2);
      s2::Store8(o + i, _mm_packus_epi16(s, s));
    }
    for (; i < width; ++i) {
      o[i] = static_cast<uint8_t>((a[2 * i] + a[2 * i + 1] + b[2 * i] + b[2 * i + 1] + 2) >> 2);
    }
  }
}

const ChromaUpsampleKernels& ChromaUpSse2() {
  static const ChromaUpsampleKernels set = [] {
    ChromaUpsampleKernels k;
    k.DownsampleLuma2x2 = DownsampleLuma2x2_SSE2;
    k.UpsampleBilinear2x = UpsampleBilinear2x_SSE2;
    return k;
  }();
  return set;
}

}  // namespace ns_vpp
