// SSSE3 routines of hvqCIntraPred: the 4x4 diagonal modes gather their four rows with one byte
// shuffle, the horizontal modes broadcast each left sample with one.
#include <immintrin.h>

#include <cstring>

#include "codec/avc/intra_pred.h"
#include "codec/avc/x86/intra_pred_x86.h"

#define SSSE3 HVQ_TARGET("ssse3")

namespace ns_avc {
namespace {

SSSE3 inline __m128i F3(__m128i a, __m128i b, __m128i c) {
  const __m128i half = _mm_sub_epi8(_mm_avg_epu8(a, c), _mm_and_si128(_mm_xor_si128(a, c), _mm_set1_epi8(1)));
  return _mm_avg_epu8(b, half);
}
// L3 L2 L1 L0 TL T0 T1 T2 T3: 2-tap values in bytes 0..7, 3-tap values in bytes 8..15.
SSSE3 inline __m128i DiagTaps(const uint8_t* left, int ls, const uint8_t* top, const uint8_t* tl) {
  uint32_t t;
  std::memcpy(&t, top, 4);
  uint64_t lo = uint64_t{*tl} << 32 | uint64_t{t & 0xFFFFFF} << 40;
  for (int i = 0; i < 4; ++i) lo |= uint64_t{left[(3 - i) * ls]} << (8 * i);
  const __m128i e = _mm_set_epi64x(t >> 24, static_cast<long long>(lo));
  const __m128i b = _mm_srli_si128(e, 1), c = _mm_srli_si128(e, 2);
  return _mm_unpacklo_epi64(_mm_avg_epu8(e, b), F3(e, b, c));
}
SSSE3 inline void Rows4(uint8_t* dst, int stride, __m128i r) {
  for (int y = 0; y < 4; ++y, r = _mm_srli_si128(r, 4)) {
    const int32_t x = _mm_cvtsi128_si32(r);
    std::memcpy(dst + y * stride, &x, 4);
  }
}

}  // namespace

SSSE3 void intra4x4_ddr_ssse3(uint8_t* d, int s, const uint8_t* l, int ls, const uint8_t* t, const uint8_t* tl) {
  // Row y: F[3 - y + x].
  const __m128i idx = _mm_setr_epi8(11, 12, 13, 14, 10, 11, 12, 13, 9, 10, 11, 12, 8, 9, 10, 11);
  Rows4(d, s, _mm_shuffle_epi8(DiagTaps(l, ls, t, tl), idx));
}
SSSE3 void intra4x4_vr_ssse3(uint8_t* d, int s, const uint8_t* l, int ls, const uint8_t* t, const uint8_t* tl) {
  // A4..A7; F3..F6; F2 A4 A5 A6; F1 F3 F4 F5.
  const __m128i idx = _mm_setr_epi8(4, 5, 6, 7, 11, 12, 13, 14, 10, 4, 5, 6, 9, 11, 12, 13);
  Rows4(d, s, _mm_shuffle_epi8(DiagTaps(l, ls, t, tl), idx));
}
SSSE3 void intra4x4_hd_ssse3(uint8_t* d, int s, const uint8_t* l, int ls, const uint8_t* t, const uint8_t* tl) {
  // A3 F3 F4 F5; A2 F2 A3 F3; A1 F1 A2 F2; A0 F0 A1 F1.
  const __m128i idx = _mm_setr_epi8(3, 11, 12, 13, 2, 10, 3, 11, 1, 9, 2, 10, 0, 8, 1, 9);
  Rows4(d, s, _mm_shuffle_epi8(DiagTaps(l, ls, t, tl), idx));
}
SSSE3 void intra16x16_h_ssse3(uint8_t* d, int s, const uint8_t* l, int ls) {
  const __m128i z = _mm_setzero_si128();
  for (int y = 0; y < 16; ++y) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + y * s), _mm_shuffle_epi8(_mm_cvtsi32_si128(l[y * ls]), z));
  }
}
SSSE3 void intra_chroma_h_ssse3(uint8_t* d, int s, const uint8_t* l, int ls) {
  const __m128i z = _mm_setzero_si128();
  for (int y = 0; y < 8; ++y) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d + y * s), _mm_shuffle_epi8(_mm_cvtsi32_si128(l[y * ls]), z));
  }
}

void InstallIntraPredSsse3(hvqCIntraPred* p) {
  p->intra4x4_ddr = intra4x4_ddr_ssse3;
  p->intra4x4_vr = intra4x4_vr_ssse3;
  p->intra4x4_hd = intra4x4_hd_ssse3;
  p->intra16x16_h = intra16x16_h_ssse3;
  p->intra_chroma_h = intra_chroma_h_ssse3;
}

}  // namespace ns_avc
