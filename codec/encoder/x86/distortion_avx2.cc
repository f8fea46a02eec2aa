// AVX2 routines of hvqCDistortion: two 8-wide strips per 256-bit register, one per 128-bit half
// (a 16-wide row's two halves, or an 8-wide block's rows y and y + 4 / y + 8), so every in-lane
// shuffle of the 128-bit forms serves both strips at once. The 8x8-Hadamard forms keep one 8x8
// sub-block per half and round each half's sum on its own. Every routine ends with VZEROUPPER.
#include <immintrin.h>

#include <cstring>

#include "codec/encoder/x86/distortion_x86.h"

#define AVX2 HVQ_TARGET("avx2")

namespace ns_avc {
namespace {

AVX2 inline __m128i Load8(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
// 16 differences: a 16-wide row, or two 8-wide rows p and p + off (low and high half).
AVX2 inline __m256i Diff16(const uint8_t* a, const uint8_t* b) {
  return _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a))),
                          _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b))));
}
AVX2 inline __m256i Diff8Pair(const uint8_t* a, int32_t oa, const uint8_t* b, int32_t ob) {
  return _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_unpacklo_epi64(Load8(a), Load8(a + oa))),
                          _mm256_cvtepu8_epi16(_mm_unpacklo_epi64(Load8(b), Load8(b + ob))));
}
AVX2 inline __m256i StagePairs2(__m256i v) {
  const __m256i sign = _mm256_setr_epi16(1, 1, -1, -1, 1, 1, -1, -1, 1, 1, -1, -1, 1, 1, -1, -1);
  return _mm256_add_epi16(_mm256_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)), _mm256_sign_epi16(v, sign));
}
AVX2 inline __m256i StagePairs4(__m256i v) {
  const __m256i sign = _mm256_setr_epi16(1, 1, 1, 1, -1, -1, -1, -1, 1, 1, 1, 1, -1, -1, -1, -1);
  return _mm256_add_epi16(_mm256_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)), _mm256_sign_epi16(v, sign));
}
AVX2 inline __m256i MaxRule(__m256i v) {
  const __m256i a = _mm256_abs_epi16(v);
  return _mm256_max_epu16(
      a, _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(a, _MM_SHUFFLE(2, 3, 0, 1)), _MM_SHUFFLE(2, 3, 0, 1)));
}
AVX2 inline __m256i Hadamard4Strips(__m256i d0, __m256i d1, __m256i d2, __m256i d3) {
  const __m256i s01 = _mm256_add_epi16(d0, d1), t01 = _mm256_sub_epi16(d0, d1);
  const __m256i s23 = _mm256_add_epi16(d2, d3), t23 = _mm256_sub_epi16(d2, d3);
  __m256i m = MaxRule(StagePairs2(_mm256_add_epi16(s01, s23)));
  m = _mm256_add_epi16(m, MaxRule(StagePairs2(_mm256_sub_epi16(s01, s23))));
  m = _mm256_add_epi16(m, MaxRule(StagePairs2(_mm256_add_epi16(t01, t23))));
  return _mm256_add_epi16(m, MaxRule(StagePairs2(_mm256_sub_epi16(t01, t23))));
}
AVX2 inline __m256i Widen32(__m256i x) { return _mm256_madd_epi16(x, _mm256_set1_epi16(1)); }
AVX2 inline int32_t Total128(__m128i x) {
  x = _mm_add_epi32(x, _mm_shuffle_epi32(x, _MM_SHUFFLE(1, 0, 3, 2)));
  x = _mm_add_epi32(x, _mm_shuffle_epi32(x, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_cvtsi128_si32(x);
}
AVX2 inline int32_t Total256(__m256i x) {
  return Total128(_mm_add_epi32(_mm256_castsi256_si128(x), _mm256_extracti128_si256(x, 1)));
}

// 4x4-Hadamard SATD. 16 wide: each register one row of both 8-wide strips. 8 wide: rows y and
// y + 4 of the same column of blocks.
template <int H>
AVX2 inline int32_t Satd16(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  __m256i acc = _mm256_setzero_si256();
  for (int y = 0; y < H; y += 4, a += 4 * sa, b += 4 * sb) {
    acc = _mm256_add_epi32(acc, Widen32(Hadamard4Strips(Diff16(a, b), Diff16(a + sa, b + sb), Diff16(a + 2 * sa, b + 2 * sb),
                                                        Diff16(a + 3 * sa, b + 3 * sb))));
  }
  const int32_t r = Total256(acc) >> 1;
  _mm256_zeroupper();
  return r;
}
template <int H>
AVX2 inline int32_t Satd8(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  __m256i acc = _mm256_setzero_si256();
  for (int y = 0; y < H; y += 8, a += 8 * sa, b += 8 * sb) {
    const int32_t oa = 4 * sa, ob = 4 * sb;
    acc = _mm256_add_epi32(acc, Widen32(Hadamard4Strips(Diff8Pair(a, oa, b, ob), Diff8Pair(a + sa, oa, b + sb, ob),
                                                        Diff8Pair(a + 2 * sa, oa, b + 2 * sb, ob),
                                                        Diff8Pair(a + 3 * sa, oa, b + 3 * sb, ob))));
  }
  const int32_t r = Total256(acc) >> 1;
  _mm256_zeroupper();
  return r;
}

// Vertical 8-point transform of rows d[0..7] (in place), then the horizontal stages; returns the
// 32-bit lane sums (per 128-bit half: that half's sum of absolute coefficients).
AVX2 inline __m256i Hadamard8Halves(__m256i d[8]) {
  __m256i e[8];
  for (int i = 0; i < 4; ++i) {
    e[i] = _mm256_add_epi16(d[i], d[i + 4]);
    e[i + 4] = _mm256_sub_epi16(d[i], d[i + 4]);
  }
  for (int h = 0; h < 8; h += 4) {
    for (int i = 0; i < 2; ++i) {
      d[h + i] = _mm256_add_epi16(e[h + i], e[h + i + 2]);
      d[h + i + 2] = _mm256_sub_epi16(e[h + i], e[h + i + 2]);
    }
  }
  __m256i lo = _mm256_setzero_si256(), hi = lo;
  for (int i = 0; i < 8; i += 2) {
    lo = _mm256_add_epi16(lo, MaxRule(StagePairs2(StagePairs4(_mm256_add_epi16(d[i], d[i + 1])))));
    hi = _mm256_add_epi16(hi, MaxRule(StagePairs2(StagePairs4(_mm256_sub_epi16(d[i], d[i + 1])))));
  }
  return _mm256_add_epi32(Widen32(lo), Widen32(hi));
}
// Two 8x8 blocks side by side in the halves (rows of a at stride sa, the second block at offset
// oa in a row's place when not 16 wide): each half rounded on its own, then added.
AVX2 inline int32_t H8Pair(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb, bool wide, int32_t oa, int32_t ob) {
  __m256i d[8];
  for (int i = 0; i < 8; ++i)
    d[i] = wide ? Diff16(a + i * sa, b + i * sb) : Diff8Pair(a + i * sa, oa, b + i * sb, ob);
  const __m256i s = Hadamard8Halves(d);
  return ((Total128(_mm256_castsi256_si128(s)) + 2) >> 2) + ((Total128(_mm256_extracti128_si256(s, 1)) + 2) >> 2);
}

}  // namespace

AVX2 int32_t satd_8x8_avx2(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) { return Satd8<8>(a, sa, b, sb); }
AVX2 int32_t satd_8x16_avx2(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) { return Satd8<16>(a, sa, b, sb); }
AVX2 int32_t satd_16x8_avx2(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) { return Satd16<8>(a, sa, b, sb); }
AVX2 int32_t satd_16x16_avx2(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) { return Satd16<16>(a, sa, b, sb); }

AVX2 int32_t satd_h8_8x8_avx2(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  // Rows y and y + 4 share a register: the first vertical stage pairs the two halves.
  __m256i d[8];
  for (int i = 0; i < 4; ++i) {
    const __m256i r = Diff8Pair(a + i * sa, 4 * sa, b + i * sb, 4 * sb);
    const __m128i top = _mm256_castsi256_si128(r), bottom = _mm256_extracti128_si256(r, 1);
    d[i] = _mm256_set_m128i(_mm_sub_epi16(top, bottom), _mm_add_epi16(top, bottom));
  }
  // Remaining vertical stages on pairs (0, 2), (1, 3), then (0, 1), (2, 3), inside each half.
  __m256i e0 = _mm256_add_epi16(d[0], d[2]), e2 = _mm256_sub_epi16(d[0], d[2]);
  __m256i e1 = _mm256_add_epi16(d[1], d[3]), e3 = _mm256_sub_epi16(d[1], d[3]);
  __m256i m = MaxRule(StagePairs2(StagePairs4(_mm256_add_epi16(e0, e1))));
  m = _mm256_add_epi16(m, MaxRule(StagePairs2(StagePairs4(_mm256_sub_epi16(e0, e1)))));
  __m256i n = MaxRule(StagePairs2(StagePairs4(_mm256_add_epi16(e2, e3))));
  n = _mm256_add_epi16(n, MaxRule(StagePairs2(StagePairs4(_mm256_sub_epi16(e2, e3)))));
  const int32_t r = (Total256(_mm256_add_epi32(Widen32(m), Widen32(n))) + 2) >> 2;
  _mm256_zeroupper();
  return r;
}
AVX2 int32_t satd_h8_16x8_avx2(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  const int32_t r = H8Pair(a, sa, b, sb, true, 0, 0);
  _mm256_zeroupper();
  return r;
}
AVX2 int32_t satd_h8_8x16_avx2(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  const int32_t r = H8Pair(a, sa, b, sb, false, 8 * sa, 8 * sb);
  _mm256_zeroupper();
  return r;
}
AVX2 int32_t satd_h8_16x16_avx2(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  const int32_t r = H8Pair(a, sa, b, sb, true, 0, 0) + H8Pair(a + 8 * sa, sa, b + 8 * sb, sb, true, 0, 0);
  _mm256_zeroupper();
  return r;
}

}  // namespace ns_avc
