// SSE4.1 routines of hvqCDistortion: the 4x4-Hadamard SATD with zero-extending loads and the
// unsigned maximum, and the 16x16 equality test by a zero test of each row's XOR (leaving at the
// first row that differs).
#include <immintrin.h>

#include <cstring>

#include "codec/encoder/x86/distortion_x86.h"

#define HVQ_K HVQ_TARGET("sse4.1")
#define HVQ_LEVEL 4

namespace ns_avc {
namespace {
#include "codec/encoder/x86/satd_core.inc"

template <bool kAlignedB>
HVQ_K inline int32_t Equal16x16(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  for (int y = 0; y < 16; ++y, a += sa, b += sb) {
    const __m128i rb = kAlignedB ? _mm_load_si128(reinterpret_cast<const __m128i*>(b))
                                 : _mm_lddqu_si128(reinterpret_cast<const __m128i*>(b));
    const __m128i x = _mm_xor_si128(_mm_load_si128(reinterpret_cast<const __m128i*>(a)), rb);
    if (!_mm_testz_si128(x, x)) return 0;
  }
  return 1;
}
}  // namespace

HVQ_K int32_t satd_4x4_sse41(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) { return Satd4x4(a, sa, b, sb); }
HVQ_K int32_t satd_8x8_sse41(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) { return SatdWxH<8, 8>(a, sa, b, sb); }
HVQ_K int32_t satd_8x16_sse41(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) { return SatdWxH<8, 16>(a, sa, b, sb); }
HVQ_K int32_t satd_16x8_sse41(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) { return SatdWxH<16, 8>(a, sa, b, sb); }
HVQ_K int32_t satd_16x16_sse41(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) { return SatdWxH<16, 16>(a, sa, b, sb); }
HVQ_K int32_t equal_16x16_aligned_src_sse41(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  return Equal16x16<false>(a, sa, b, sb);
}
HVQ_K int32_t equal_16x16_aligned_sse41(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  return Equal16x16<true>(a, sa, b, sb);
}

}  // namespace ns_avc
