// AVX2 routines of hvqCInterPolate: the 9-, 16- and 17-wide luma filters with sixteen 16-bit
// sums per register. As in the SSE2 set, the centre value is formed exactly in 32 bits.
#include <immintrin.h>

#include <cstring>

#include "codec/avc/inter_pred.h"
#include "codec/avc/x86/inter_pred_x86.h"

#define AVX2 HVQ_TARGET("avx2")

namespace ns_avc {
namespace {

// Sixteen samples widened to 16 bits.
AVX2 inline __m256i Wide16(const uint8_t* p) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}
AVX2 inline __m256i Tap(__m256i a, __m256i b, __m256i c, __m256i d, __m256i e, __m256i f) {
  const __m256i cd = _mm256_add_epi16(c, d), be = _mm256_add_epi16(b, e);
  __m256i t = _mm256_sub_epi16(_mm256_slli_epi16(cd, 2), be);
  t = _mm256_add_epi16(t, _mm256_slli_epi16(t, 2));
  return _mm256_add_epi16(_mm256_add_epi16(a, f), t);
}
AVX2 inline __m256i Half(__m256i t) { return _mm256_srai_epi16(_mm256_add_epi16(t, _mm256_set1_epi16(16)), 5); }
// Horizontal sums of outputs 0..15: columns -2..18.
AVX2 inline __m256i HT(const uint8_t* s) {
  return Tap(Wide16(s - 2), Wide16(s - 1), Wide16(s), Wide16(s + 1), Wide16(s + 2), Wide16(s + 3));
}
AVX2 inline __m256i VT(const uint8_t* s, int ss) {
  return Tap(Wide16(s - 2 * ss), Wide16(s - ss), Wide16(s), Wide16(s + ss), Wide16(s + 2 * ss), Wide16(s + 3 * ss));
}
AVX2 inline __m256i Centre(__m256i t0, __m256i t1, __m256i t2, __m256i t3, __m256i t4, __m256i t5) {
  const __m256i a = _mm256_add_epi16(t0, t5), b = _mm256_add_epi16(t1, t4), c = _mm256_add_epi16(t2, t3);
  const __m256i k_ab = _mm256_set1_epi32(static_cast<int32_t>((0xFFFBu << 16) | 1u));
  const __m256i k_c = _mm256_set1_epi32((512 << 16) | 20);
  const __m256i one = _mm256_set1_epi16(1);
  const __m256i lo = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), k_ab),
                                      _mm256_madd_epi16(_mm256_unpacklo_epi16(c, one), k_c));
  const __m256i hi = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), k_ab),
                                      _mm256_madd_epi16(_mm256_unpackhi_epi16(c, one), k_c));
  return _mm256_packs_epi32(_mm256_srai_epi32(lo, 10), _mm256_srai_epi32(hi, 10));
}
// Sixteen 16-bit values to sixteen bytes with unsigned saturation, in order.
AVX2 inline __m128i Bytes(__m256i v) {
  return _mm_packus_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
}
inline void Store16(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
inline void Store8(uint8_t* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }

// W 9 (the first 9 of 16 outputs, two overlapping 8-byte stores) or 16.
template <int W>
inline void StoreRow(uint8_t* d, __m128i bytes) {
  if constexpr (W == 16) {
    Store16(d, bytes);
  } else {
    Store8(d, bytes);
    Store8(d + 1, _mm_srli_si128(bytes, 1));
  }
}

template <int W>
AVX2 void HalfHK(uint8_t* dst, int ds, const uint8_t* src, int ss, int h) {
  for (int y = 0; y < h; ++y, dst += ds, src += ss) StoreRow<W>(dst, Bytes(Half(HT(src))));
  _mm256_zeroupper();
}

AVX2 void HalfV16(uint8_t* dst, int ds, const uint8_t* src, int ss, int h) {
  __m256i r0 = Wide16(src - 2 * ss), r1 = Wide16(src - ss), r2 = Wide16(src), r3 = Wide16(src + ss);
  __m256i r4 = Wide16(src + 2 * ss);
  for (int y = 0; y < h; ++y, dst += ds) {
    const __m256i r5 = Wide16(src + (y + 3) * ss);
    Store16(dst, Bytes(Half(Tap(r0, r1, r2, r3, r4, r5))));
    r0 = r1;
    r1 = r2;
    r2 = r3;
    r3 = r4;
    r4 = r5;
  }
  _mm256_zeroupper();
}

// Kind: 0 j, 1 f, 2 q, 3 i, 4 k (as the SSE2 set).
template <int W, int Kind>
AVX2 void CentreK(uint8_t* dst, int ds, const uint8_t* src, int ss, int h) {
  __m256i t0 = HT(src - 2 * ss), t1 = HT(src - ss), t2 = HT(src), t3 = HT(src + ss), t4 = HT(src + 2 * ss);
  for (int y = 0; y < h; ++y, dst += ds) {
    const __m256i t5 = HT(src + (y + 3) * ss);
    __m128i out = Bytes(Centre(t0, t1, t2, t3, t4, t5));
    if constexpr (Kind == 1) out = _mm_avg_epu8(out, Bytes(Half(t2)));
    if constexpr (Kind == 2) out = _mm_avg_epu8(out, Bytes(Half(t3)));
    if constexpr (Kind == 3 || Kind == 4) out = _mm_avg_epu8(out, Bytes(Half(VT(src + y * ss + (Kind == 4), ss))));
    StoreRow<W>(dst, out);
    t0 = t1;
    t1 = t2;
    t2 = t3;
    t3 = t4;
    t4 = t5;
  }
  _mm256_zeroupper();
}

}  // namespace

void mc_luma_h_w9_avx2(uint8_t* d, int ds, const uint8_t* s, int ss, int h) { HalfHK<9>(d, ds, s, ss, h); }
void mc_luma_h_w16_avx2(uint8_t* d, int ds, const uint8_t* s, int ss, int h) { HalfHK<16>(d, ds, s, ss, h); }
// 17 wide: the 16 outputs at column 0, then the 16 at column 1 over them.
void mc_luma_h_w17_avx2(uint8_t* d, int ds, const uint8_t* s, int ss, int h) {
  HalfHK<16>(d, ds, s, ss, h);
  HalfHK<16>(d + 1, ds, s + 1, ss, h);
}
void mc_luma_v_w16_avx2(uint8_t* d, int ds, const uint8_t* s, int ss, int h) { HalfV16(d, ds, s, ss, h); }
void mc_luma_hv_w9_avx2(uint8_t* d, int ds, const uint8_t* s, int ss, int h, int16_t*, int) {
  CentreK<9, 0>(d, ds, s, ss, h);
}
void mc_luma_hv_w16_avx2(uint8_t* d, int ds, const uint8_t* s, int ss, int h, int16_t*, int) {
  CentreK<16, 0>(d, ds, s, ss, h);
}
void mc_luma_hv_w17_avx2(uint8_t* d, int ds, const uint8_t* s, int ss, int h, int16_t*, int) {
  CentreK<16, 0>(d, ds, s, ss, h);
  CentreK<16, 0>(d + 1, ds, s + 1, ss, h);
}
void mc_luma_f_w16_avx2(uint8_t* d, int ds, const uint8_t* s, int ss, int h, int16_t*, int) {
  CentreK<16, 1>(d, ds, s, ss, h);
}
void mc_luma_q_w16_avx2(uint8_t* d, int ds, const uint8_t* s, int ss, int h, int16_t*, int) {
  CentreK<16, 2>(d, ds, s, ss, h);
}
void mc_luma_i_w16_avx2(uint8_t* d, int ds, const uint8_t* s, int ss, int h, int16_t*, int) {
  CentreK<16, 3>(d, ds, s, ss, h);
}
void mc_luma_k_w16_avx2(uint8_t* d, int ds, const uint8_t* s, int ss, int h, int16_t*, int) {
  CentreK<16, 4>(d, ds, s, ss, h);
}

void InstallInterPolateAvx2(hvqCInterPolate* p) {
  p->mc_luma_h_w9 = mc_luma_h_w9_avx2;
  p->mc_luma_h_w16 = mc_luma_h_w16_avx2;
  p->mc_luma_h_w17 = mc_luma_h_w17_avx2;
  p->mc_luma_v_w16 = mc_luma_v_w16_avx2;
  p->mc_luma_hv_w9 = mc_luma_hv_w9_avx2;
  p->mc_luma_hv_w16 = mc_luma_hv_w16_avx2;
  p->mc_luma_hv_w17 = mc_luma_hv_w17_avx2;
  p->mc_luma_i_w16 = mc_luma_i_w16_avx2;
  p->mc_luma_k_w16 = mc_luma_k_w16_avx2;
  p->mc_luma_f_w16 = mc_luma_f_w16_avx2;
  p->mc_luma_q_w16 = mc_luma_q_w16_avx2;
}

}  // namespace ns_avc
