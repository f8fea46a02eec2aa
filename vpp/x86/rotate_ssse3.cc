/*
 * Turns planes by 180 degrees with SSSE3, reversing the bytes of each row piece with one shuffle
 * and storing it at the opposite end of the opposite row. Widths that are not whole pieces go to
 * the portable routine.
 */
#include <tmmintrin.h>

#include <cstddef>

#include "vpp/x86/rotate_x86.h"

namespace ns_vpp {

namespace {

// Each row's pieces of N bytes (16: aligned, 8: any alignment) reversed by one byte shuffle and
// stored at the mirrored place of the mirrored row.
template <int N>
HVQ_TARGET("ssse3") void RotS3Half(const uint8_t* src, uint8_t* dst, int width, int height, int ss, int ds) {
  // Only the first eight indices matter for 8-byte pieces, as the upper half is never stored.
  const __m128i order = N == 16 ? _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0)
                                : _mm_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 8, 9, 10, 11, 12, 13, 14, 15);
  for (int y = 0; y < height; ++y) {
    const uint8_t* s = src + static_cast<ptrdiff_t>(y) * ss;
    // Starts at the row's last piece and moves left as s moves right. With width 32 and N 16,
    // source bytes 0 .. 15 land in 31 .. 16.
    uint8_t* d = dst + static_cast<ptrdiff_t>(height - 1 - y) * ds + width - N;
    for (int x = 0; x < width; x += N) {
      if (N == 16) {
        _mm_store_si128(reinterpret_cast<__m128i*>(d - x),
                        _mm_shuffle_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(s + x)), order));
      } else {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d - x),
                         _mm_shuffle_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + x)), order));
      }
    }
  }
}

}  // namespace

HVQ_TARGET("ssse3") void Rotate180Plane_SSSE3(const uint8_t* src, uint8_t* dst, int width, int height, int ss,
                                              int ds) {
  // A partial piece would write before the row: width 20 would put the second one at 4 - 16 = -12.
  // Height needs no test, since rows are handled singly.
  if (width & 15) return rotate_180_c(src, dst, width, height, ss, ds);
  RotS3Half<16>(src, dst, width, height, ss, ds);
}

HVQ_TARGET("ssse3") void Rotate180Chroma_SSSE3(const uint8_t* src, uint8_t* dst, int width, int height, int ss,
                                               int ds) {
  if (width & 7) return rotate_180_c(src, dst, width, height, ss, ds);
  RotS3Half<8>(src, dst, width, height, ss, ds);
}

const RotateKernels& RotateSsse3() {
  static const RotateKernels set = [] {
    RotateKernels k;
    k.Rotate180Plane = Rotate180Plane_SSSE3;
    k.Rotate180Chroma = Rotate180Chroma_SSSE3;
    return k;
  }();
  return set;
}

}  // namespace ns_vpp
