// AVX2 routines of hvqCEncTransQuant: the quantisers take a whole 4x4 block (sixteen
// coefficients) per register and restore the sign with the sign-transfer instruction; the 4x4
// transforms of an 8x8 area run the upper and lower halves in the two register lanes; the 8x8
// transform forms its residual with a multiply-add of interleaved bytes by (1, -1).
#include <immintrin.h>

#include <cstring>

#include "codec/encoder/trans_quant.h"
#include "codec/encoder/x86/trans_quant_x86.h"

#define AVX2 HVQ_TARGET("avx2")

namespace ns_avc {
namespace {

AVX2 inline __m256i Load(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
AVX2 inline void Store(void* p, __m256i v) { _mm256_storeu_si256(static_cast<__m256i*>(p), v); }

AVX2 inline int Or16(__m256i v) {
  __m128i x = _mm_or_si128(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  x = _mm_or_si128(x, _mm_srli_si128(x, 8));
  x = _mm_or_si128(x, _mm_srli_si128(x, 4));
  x = _mm_or_si128(x, _mm_srli_si128(x, 2));
  return _mm_cvtsi128_si32(x) & 0xFFFF;
}

// The 4-point forward butterfly across four registers.
AVX2 inline void Dct4(__m256i& d0, __m256i& d1, __m256i& d2, __m256i& d3) {
  const __m256i s03 = _mm256_add_epi16(d0, d3), t03 = _mm256_sub_epi16(d0, d3);
  const __m256i s12 = _mm256_add_epi16(d1, d2), t12 = _mm256_sub_epi16(d1, d2);
  d0 = _mm256_add_epi16(s03, s12);
  d1 = _mm256_add_epi16(_mm256_add_epi16(t03, t03), t12);
  d2 = _mm256_sub_epi16(s03, s12);
  d3 = _mm256_sub_epi16(t03, _mm256_add_epi16(t12, t12));
}

// Transposes the four 4x4 blocks (two per 128-bit lane) of four registers.
AVX2 inline void Transpose4x4s(__m256i& r0, __m256i& r1, __m256i& r2, __m256i& r3) {
  const __m256i a = _mm256_unpacklo_epi16(r0, r1), b = _mm256_unpacklo_epi16(r2, r3);
  const __m256i c = _mm256_unpackhi_epi16(r0, r1), d = _mm256_unpackhi_epi16(r2, r3);
  const __m256i lo01 = _mm256_unpacklo_epi32(a, b), lo23 = _mm256_unpackhi_epi32(a, b);
  const __m256i hi01 = _mm256_unpacklo_epi32(c, d), hi23 = _mm256_unpackhi_epi32(c, d);
  r0 = _mm256_unpacklo_epi64(lo01, hi01);
  r1 = _mm256_unpackhi_epi64(lo01, hi01);
  r2 = _mm256_unpacklo_epi64(lo23, hi23);
  r3 = _mm256_unpackhi_epi64(lo23, hi23);
}

// Eight residual samples (pix1 - pix2) from one row.
AVX2 inline __m128i Residual8(const uint8_t* p1, const uint8_t* p2) {
  const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p1));
  const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p2));
  return _mm_maddubs_epi16(_mm_unpacklo_epi8(a, b), _mm_set1_epi16(static_cast<int16_t>(0xFF01)));
}

AVX2 inline void Transpose8x8(__m128i* r) {
  __m128i a[8], b[8];
  for (int i = 0; i < 8; i += 2) {
    a[i] = _mm_unpacklo_epi16(r[i], r[i + 1]);
    a[i + 1] = _mm_unpackhi_epi16(r[i], r[i + 1]);
  }
  for (int i = 0; i < 8; i += 4) {
    b[i] = _mm_unpacklo_epi32(a[i], a[i + 2]);
    b[i + 1] = _mm_unpackhi_epi32(a[i], a[i + 2]);
    b[i + 2] = _mm_unpacklo_epi32(a[i + 1], a[i + 3]);
    b[i + 3] = _mm_unpackhi_epi32(a[i + 1], a[i + 3]);
  }
  for (int k = 0; k < 4; ++k) {
    r[2 * k] = _mm_unpacklo_epi64(b[k], b[k + 4]);
    r[2 * k + 1] = _mm_unpackhi_epi64(b[k], b[k + 4]);
  }
}

AVX2 inline void Dct8(__m128i* d) {
  const __m128i s07 = _mm_add_epi16(d[0], d[7]), s16 = _mm_add_epi16(d[1], d[6]);
  const __m128i s25 = _mm_add_epi16(d[2], d[5]), s34 = _mm_add_epi16(d[3], d[4]);
  const __m128i a0 = _mm_add_epi16(s07, s34), a1 = _mm_add_epi16(s16, s25);
  const __m128i a2 = _mm_sub_epi16(s07, s34), a3 = _mm_sub_epi16(s16, s25);
  const __m128i t07 = _mm_sub_epi16(d[0], d[7]), t16 = _mm_sub_epi16(d[1], d[6]);
  const __m128i t25 = _mm_sub_epi16(d[2], d[5]), t34 = _mm_sub_epi16(d[3], d[4]);
  const __m128i a4 = _mm_add_epi16(_mm_add_epi16(t16, t25), _mm_add_epi16(t07, _mm_srai_epi16(t07, 1)));
  const __m128i a5 = _mm_sub_epi16(_mm_sub_epi16(t07, t34), _mm_add_epi16(t25, _mm_srai_epi16(t25, 1)));
  const __m128i a6 = _mm_sub_epi16(_mm_add_epi16(t07, t34), _mm_add_epi16(t16, _mm_srai_epi16(t16, 1)));
  const __m128i a7 = _mm_add_epi16(_mm_sub_epi16(t16, t25), _mm_add_epi16(t34, _mm_srai_epi16(t34, 1)));
  d[0] = _mm_add_epi16(a0, a1);
  d[1] = _mm_add_epi16(a4, _mm_srai_epi16(a7, 2));
  d[2] = _mm_add_epi16(a2, _mm_srai_epi16(a3, 1));
  d[3] = _mm_add_epi16(a5, _mm_srai_epi16(a6, 2));
  d[4] = _mm_sub_epi16(a0, a1);
  d[5] = _mm_sub_epi16(a6, _mm_srai_epi16(a5, 2));
  d[6] = _mm_sub_epi16(_mm_srai_epi16(a2, 1), a3);
  d[7] = _mm_sub_epi16(_mm_srai_epi16(a4, 2), a7);
}

}  // namespace

AVX2 void dct_4x4_quad_avx2(int16_t out[64], const uint8_t* pix1, int stride1, const uint8_t* pix2, int stride2) {
  // Register r: row r of the upper 4x8 half in the low lane, row r + 4 in the high lane.
  __m256i d[4];
  for (int r = 0; r < 4; ++r) {
    const __m256i a = _mm256_setr_m128i(Residual8(pix1 + r * stride1, pix2 + r * stride2),
                                        Residual8(pix1 + (r + 4) * stride1, pix2 + (r + 4) * stride2));
    d[r] = a;
  }
  Dct4(d[0], d[1], d[2], d[3]);
  Transpose4x4s(d[0], d[1], d[2], d[3]);
  Dct4(d[0], d[1], d[2], d[3]);
  const __m256i x = _mm256_unpacklo_epi64(d[0], d[1]), y = _mm256_unpacklo_epi64(d[2], d[3]);
  const __m256i z = _mm256_unpackhi_epi64(d[0], d[1]), w = _mm256_unpackhi_epi64(d[2], d[3]);
  Store(out, _mm256_permute2x128_si256(x, y, 0x20));
  Store(out + 16, _mm256_permute2x128_si256(z, w, 0x20));
  Store(out + 32, _mm256_permute2x128_si256(x, y, 0x31));
  Store(out + 48, _mm256_permute2x128_si256(z, w, 0x31));
  _mm256_zeroupper();
}

AVX2 void dct_8x8_avx2(int16_t out[64], const uint8_t* pix1, int stride1, const uint8_t* pix2, int stride2) {
  __m128i d[8];
  for (int r = 0; r < 8; ++r) d[r] = Residual8(pix1 + r * stride1, pix2 + r * stride2);
  Transpose8x8(d);
  Dct8(d);
  Transpose8x8(d);
  Dct8(d);
  Transpose8x8(d);
  for (int u = 0; u < 8; u += 2) Store(out + 8 * u, _mm256_setr_m128i(d[u], d[u + 1]));
  _mm256_zeroupper();
}

AVX2 int quant_4x4_avx2(int16_t coef[16], const uint16_t mf[16], const uint16_t bias[16]) {
  // The block comes straight from the 4x4 transform, which beside this routine is the SSE2
  // one and stores it in two 16-byte halves: a single 32-byte load would wait for those stores
  // to retire instead of taking their data, so the block is read as the same two halves.
  const __m128i* halves = reinterpret_cast<const __m128i*>(coef);
  const __m256i c = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(halves)), _mm_loadu_si128(halves + 1), 1);
  const __m256i q = _mm256_mulhi_epu16(_mm256_adds_epu16(_mm256_abs_epi16(c), Load(bias)), Load(mf));
  Store(coef, _mm256_sign_epi16(q, c));
  const int nz = Or16(q);
  _mm256_zeroupper();
  return nz;
}

AVX2 int quant_4x4_quad_avx2(int16_t coef[64], int nz[4], const uint16_t mf[16], const uint16_t bias[16]) {
  const __m256i vmf = Load(mf), vbias = Load(bias);
  int any = 0;
  for (int b = 0; b < 4; ++b) {
    const __m256i c = Load(coef + 16 * b);
    const __m256i q = _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_abs_epi16(c), vbias), vmf);
    Store(coef + 16 * b, _mm256_sign_epi16(q, c));
    nz[b] = Or16(q);
    any |= nz[b];
  }
  _mm256_zeroupper();
  return any;
}

AVX2 int quant_8x8_avx2(int16_t coef[64], const uint16_t mf[64], const uint16_t bias[64]) {
  __m256i acc = _mm256_setzero_si256();
  for (int i = 0; i < 64; i += 16) {
    const __m256i c = Load(coef + i);
    const __m256i q = _mm256_mulhi_epu16(_mm256_adds_epu16(_mm256_abs_epi16(c), Load(bias + i)), Load(mf + i));
    Store(coef + i, _mm256_sign_epi16(q, c));
    acc = _mm256_or_si256(acc, q);
  }
  const int nz = Or16(acc);
  _mm256_zeroupper();
  return nz;
}

void InstallTransQuantAvx2(hvqTransQuantKernels* k) {
  k->Dct4x4x4 = dct_4x4_quad_avx2;
  k->Dct8x8 = dct_8x8_avx2;
  k->Quant4x4 = quant_4x4_avx2;
  k->Quant4x4x4 = quant_4x4_quad_avx2;
  k->Quant8x8 = quant_8x8_avx2;
}

}  // namespace ns_avc
