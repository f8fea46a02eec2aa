/*
 * Copies one 4:2:0 macroblock, 16x16 luma and two 8x8 chroma blocks, with unaligned loads and
 * stores.
 */
#include <emmintrin.h>

#include "codec/util/copy_mb.h"

namespace ns_avc {

void copy_mb_sse2(uint8_t* dst_y, const uint8_t* src_y, int dst_stride, int src_stride, uint8_t* dst_u,
                  const uint8_t* src_u, uint8_t* dst_v, const uint8_t* src_v) {
  for (int y = 0; y < 16; ++y) {
    const __m128i row = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src_y + y * src_stride));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst_y + y * dst_stride), row);
  }
  // Chroma strides are taken as half the luma strides, so a picture whose chroma rows are spaced
  // otherwise cannot be passed here.
  const int ds = dst_stride / 2, ss = src_stride / 2;
  for (int y = 0; y < 8; ++y) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst_u + y * ds),
                     _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src_u + y * ss)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst_v + y * ds),
                     _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src_v + y * ss)));
  }
}

}  // namespace ns_avc
