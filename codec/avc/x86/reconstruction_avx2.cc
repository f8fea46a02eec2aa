// AVX2 routines of the reconstruction tables: the 8x8 inverse transform with eight 32-bit lanes
// per register and the scaling kernels of 64 coefficients, sixteen at a time, with the same
// exact arithmetic as the SSE2 set.
#include <immintrin.h>

#include <cstring>

#include "codec/avc/reconstruction.h"
#include "codec/avc/x86/reconstruction_x86.h"

#define AVX2 HVQ_TARGET("avx2")

namespace ns_avc {
namespace {

AVX2 inline void Transpose8(__m256i* r) {
  __m256i t[8], u[8];
  for (int i = 0; i < 8; i += 2) {
    t[i] = _mm256_unpacklo_epi32(r[i], r[i + 1]);
    t[i + 1] = _mm256_unpackhi_epi32(r[i], r[i + 1]);
  }
  for (int i = 0; i < 8; i += 4) {
    u[i] = _mm256_unpacklo_epi64(t[i], t[i + 2]);
    u[i + 1] = _mm256_unpackhi_epi64(t[i], t[i + 2]);
    u[i + 2] = _mm256_unpacklo_epi64(t[i + 1], t[i + 3]);
    u[i + 3] = _mm256_unpackhi_epi64(t[i + 1], t[i + 3]);
  }
  for (int i = 0; i < 4; ++i) {
    r[i] = _mm256_permute2x128_si256(u[i], u[i + 4], 0x20);
    r[i + 4] = _mm256_permute2x128_si256(u[i], u[i + 4], 0x31);
  }
}

AVX2 inline void T8(__m256i* d) {
  const __m256i a0 = _mm256_add_epi32(d[0], d[4]), a4 = _mm256_sub_epi32(d[0], d[4]);
  const __m256i a2 = _mm256_sub_epi32(_mm256_srai_epi32(d[2], 1), d[6]);
  const __m256i a6 = _mm256_add_epi32(d[2], _mm256_srai_epi32(d[6], 1));
  const __m256i b0 = _mm256_add_epi32(a0, a6), b2 = _mm256_add_epi32(a4, a2);
  const __m256i b4 = _mm256_sub_epi32(a4, a2), b6 = _mm256_sub_epi32(a0, a6);
  const __m256i a1 = _mm256_sub_epi32(_mm256_sub_epi32(_mm256_sub_epi32(d[5], d[3]), d[7]), _mm256_srai_epi32(d[7], 1));
  const __m256i a3 = _mm256_sub_epi32(_mm256_sub_epi32(_mm256_add_epi32(d[1], d[7]), d[3]), _mm256_srai_epi32(d[3], 1));
  const __m256i a5 = _mm256_add_epi32(_mm256_add_epi32(_mm256_sub_epi32(d[7], d[1]), d[5]), _mm256_srai_epi32(d[5], 1));
  const __m256i a7 = _mm256_add_epi32(_mm256_add_epi32(_mm256_add_epi32(d[3], d[5]), d[1]), _mm256_srai_epi32(d[1], 1));
  const __m256i b1 = _mm256_add_epi32(a1, _mm256_srai_epi32(a7, 2)), b7 = _mm256_sub_epi32(a7, _mm256_srai_epi32(a1, 2));
  const __m256i b3 = _mm256_add_epi32(a3, _mm256_srai_epi32(a5, 2)), b5 = _mm256_sub_epi32(_mm256_srai_epi32(a3, 2), a5);
  d[0] = _mm256_add_epi32(b0, b7);
  d[1] = _mm256_add_epi32(b2, b5);
  d[2] = _mm256_add_epi32(b4, b3);
  d[3] = _mm256_add_epi32(b6, b1);
  d[4] = _mm256_sub_epi32(b6, b1);
  d[5] = _mm256_sub_epi32(b4, b3);
  d[6] = _mm256_sub_epi32(b2, b5);
  d[7] = _mm256_sub_epi32(b0, b7);
}

AVX2 void Idct8(uint8_t* dst, int ds, const uint8_t* pred, int ps, const int16_t* c) {
  __m256i r[8];
  for (int i = 0; i < 8; ++i) r[i] = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(c + 8 * i)));
  Transpose8(r);
  T8(r);  // r[k], lane i: row i's k-th output
  Transpose8(r);
  T8(r);  // r[i], lane j: the residual at row i, column j
  const __m256i round = _mm256_set1_epi32(32);
  for (int i = 0; i < 8; ++i) {
    const __m256i v = _mm256_srai_epi32(_mm256_add_epi32(r[i], round), 6);
    const __m128i res = _mm_packs_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    const __m128i p = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pred + i * ps)), _mm_setzero_si128());
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + i * ds), _mm_packus_epi16(_mm_add_epi16(p, res), _mm_setzero_si128()));
  }
  _mm256_zeroupper();
}

// Sixteen coefficients by sixteen table entries, as the SSE2 ScaleEight.
template <int S, int L = 0>
AVX2 inline __m256i ScaleSixteen(__m256i c, __m256i t_lo, __m256i t_hi) {
  const __m256i one = _mm256_set1_epi32(1);
  if constexpr (L > 0) {
    static_assert(S == 0);
    t_lo = _mm256_slli_epi32(t_lo, L);
    t_hi = _mm256_slli_epi32(t_hi, L);
  }
  const __m256i th_lo = _mm256_srli_epi32(t_lo, S), th_hi = _mm256_srli_epi32(t_hi, S);
  // The pack works per 128-bit half; the permute puts the sixteen entries back in order.
  const __m256i u = _mm256_add_epi16(
      _mm256_permute4x64_epi64(_mm256_packs_epi32(_mm256_sub_epi32(th_lo, one), _mm256_sub_epi32(th_hi, one)), 0xD8),
      _mm256_set1_epi16(1));
  const __m256i pl = _mm256_mullo_epi16(c, u);
  const __m256i ph = _mm256_sub_epi16(_mm256_mulhi_epu16(c, u), _mm256_and_si256(_mm256_srai_epi16(c, 15), u));
  __m256i lo = _mm256_unpacklo_epi16(pl, ph), hi = _mm256_unpackhi_epi16(pl, ph);
  if constexpr (S > 0) {
    const __m256i mask = _mm256_set1_epi32((1 << S) - 1), round = _mm256_set1_epi32(1 << (S - 1));
    const __m256i tl = _mm256_permute4x64_epi64(
        _mm256_packs_epi32(_mm256_and_si256(t_lo, mask), _mm256_and_si256(t_hi, mask)), 0xD8);
    const __m256i sl = _mm256_mullo_epi16(c, tl), sh = _mm256_mulhi_epi16(c, tl);
    lo = _mm256_add_epi32(lo, _mm256_srai_epi32(_mm256_add_epi32(_mm256_unpacklo_epi16(sl, sh), round), S));
    hi = _mm256_add_epi32(hi, _mm256_srai_epi32(_mm256_add_epi32(_mm256_unpackhi_epi16(sl, sh), round), S));
  }
  return _mm256_packs_epi32(lo, hi);
}
template <int S, int TableN, int L = 0>
AVX2 void Scale64(int16_t* c, const int32_t* t) {
  for (int i = 0; i < 64; i += 16) {
    const int32_t* row = t + (i % TableN);
    __m256i* p = reinterpret_cast<__m256i*>(c + i);
    const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row));
    const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 8));
    _mm256_storeu_si256(p, ScaleSixteen<S, L>(_mm256_loadu_si256(p), lo, hi));
  }
  _mm256_zeroupper();
}

}  // namespace

void recon_idct8x8_add_avx2(uint8_t* d, int ds, const uint8_t* p, int ps, const int16_t* c) { Idct8(d, ds, p, ps, c); }
void dequant4x4_mul_quad_avx2(int16_t* c, const int32_t* t) { Scale64<0, 16>(c, t); }
void dequant8x8_round2_avx2(int16_t* c, const int32_t* t) { Scale64<2, 64>(c, t); }
void dequant4x4_qm_round4_quad_avx2(int16_t* c, const int32_t* t) { Scale64<4, 16>(c, t); }
void dequant8x8_qm_round6_avx2(int16_t* c, const int32_t* t) { Scale64<6, 64>(c, t); }

void dequant4x4_qm_shl4_quad_avx2(int16_t* c, const int32_t* t) { Scale64<0, 16, 4>(c, t); }
void dequant8x8_qm_round3_avx2(int16_t* c, const int32_t* t) { Scale64<3, 64>(c, t); }
void dequant8x8_qm_mul_avx2(int16_t* c, const int32_t* t) { Scale64<0, 64>(c, t); }

void InstallReconstructionAvx2(hvqCReconstruction* r) {
  r->recon_idct8x8_add = recon_idct8x8_add_avx2;
  r->dequant4x4_mul_quad = dequant4x4_mul_quad_avx2;
  r->dequant8x8_round2 = dequant8x8_round2_avx2;
}

void InstallReconstructionQmAvx2(hvqCReconstructionQm* r) {
  r->dequant4x4_qm_round4_quad = dequant4x4_qm_round4_quad_avx2;
  r->dequant4x4_qm_shl4_quad = dequant4x4_qm_shl4_quad_avx2;
  r->dequant8x8_qm_round6 = dequant8x8_qm_round6_avx2;
  r->dequant8x8_qm_round3 = dequant8x8_qm_round3_avx2;
  r->dequant8x8_qm_mul = dequant8x8_qm_mul_avx2;
}

}  // namespace ns_avc
