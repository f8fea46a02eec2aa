// SSE4.1 routine of hvqCEncTransQuant: the 4x4 scan, each output register shuffled from both
// source registers and joined with a word blend.
#include <immintrin.h>

#include "codec/encoder/trans_quant.h"
#include "codec/encoder/x86/trans_quant_x86.h"

#define SSE41 HVQ_TARGET("sse4.1")

namespace ns_avc {

SSE41 void zigzag_4x4_sse41(int16_t dst[16], const int16_t src[16]) {
  // dst 0..7 = 0 4 1 2 5 | 8 12 9; dst 8..15 = 6 3 7 | 10 13 14 11 15 (source register changes
  // at the bar).
  const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
  const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 8));
  const __m128i a0 = _mm_shuffle_epi8(lo, _mm_setr_epi8(0, 1, 8, 9, 2, 3, 4, 5, 10, 11, 0, 0, 0, 0, 0, 0));
  const __m128i b0 = _mm_shuffle_epi8(hi, _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 8, 9, 2, 3));
  const __m128i a1 = _mm_shuffle_epi8(lo, _mm_setr_epi8(12, 13, 6, 7, 14, 15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
  const __m128i b1 = _mm_shuffle_epi8(hi, _mm_setr_epi8(0, 0, 0, 0, 0, 0, 4, 5, 10, 11, 12, 13, 6, 7, 14, 15));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_blend_epi16(a0, b0, 0xE0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 8), _mm_blend_epi16(a1, b1, 0xF8));
}

void InstallTransQuantSse41(hvqTransQuantKernels* k) { k->Zigzag4x4 = zigzag_4x4_sse41; }

}  // namespace ns_avc
