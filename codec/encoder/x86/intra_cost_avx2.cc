// AVX2 intra mode-cost routines of hvqCDistortion: the 16x16 and chroma SATD runs with two 8-wide
// strips per 256-bit register (a 16-wide row's halves; chroma: a Cb row beside the same Cr row).
// Both end with VZEROUPPER.
#include <immintrin.h>

#include <cstring>

#include "codec/encoder/x86/intra_cost_x86.h"

#define HVQ_K HVQ_TARGET("avx2")

namespace ns_avc {
namespace {

#include "codec/encoder/x86/intra_cost_core.inc"

HVQ_K inline __m128i Load8(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
HVQ_K inline __m256i Widen(__m128i x) { return _mm256_cvtepu8_epi16(x); }
// Adds and subtracts lanes two apart: lanes a, b, c, d of a four-wide group become a+c, b+d, a-c,
// b-d. The shuffle swaps the two pairs and the sign pattern negates the second, so a single add
// does both.
HVQ_K inline __m256i StagePairs2(__m256i v) {
  const __m256i sign = _mm256_setr_epi16(1, 1, -1, -1, 1, 1, -1, -1, 1, 1, -1, -1, 1, 1, -1, -1);
  return _mm256_add_epi16(_mm256_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)), _mm256_sign_epi16(v, sign));
}
// Stands in for the last butterfly: |x+y| + |x-y| equals 2*max(|x|,|y|), and each lane pair ends
// up holding its maximum twice. For 3 and -5 both lanes become 5, and 2 + 8 is 10 as well.
HVQ_K inline __m256i MaxRule(__m256i v) {
  const __m256i a = _mm256_abs_epi16(v);
  return _mm256_max_epu16(
      a, _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(a, _MM_SHUFFLE(2, 3, 0, 1)), _MM_SHUFFLE(2, 3, 0, 1)));
}
// Differences lie within -255..255, so a lane reaches at most 2040 per vertical combination and
// 8160 over the four, which still fits the signed 16-bit input of the callers' multiply-add.
HVQ_K inline __m256i Hadamard4Strips(const __m256i d[4]) {
  const __m256i s01 = _mm256_add_epi16(d[0], d[1]), t01 = _mm256_sub_epi16(d[0], d[1]);
  const __m256i s23 = _mm256_add_epi16(d[2], d[3]), t23 = _mm256_sub_epi16(d[2], d[3]);
  __m256i m = MaxRule(StagePairs2(_mm256_add_epi16(s01, s23)));
  m = _mm256_add_epi16(m, MaxRule(StagePairs2(_mm256_sub_epi16(s01, s23))));
  m = _mm256_add_epi16(m, MaxRule(StagePairs2(_mm256_add_epi16(t01, t23))));
  return _mm256_add_epi16(m, MaxRule(StagePairs2(_mm256_sub_epi16(t01, t23))));
}
// The sum is even because every maximum was counted twice, so one shift here equals halving each
// 4x4 block by itself. Sixteen differences of 1 add up to 16 and score 8.
HVQ_K inline int32_t HalfTotal(__m256i acc) {
  __m128i x = _mm_add_epi32(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
  x = _mm_add_epi32(x, _mm_shuffle_epi32(x, _MM_SHUFFLE(1, 0, 3, 2)));
  x = _mm_add_epi32(x, _mm_shuffle_epi32(x, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_cvtsi128_si32(x) >> 1;
}

struct SatdMeasure {
  HVQ_K static int32_t Luma(const uint8_t* src, int32_t stride, const uint8_t* p) {
    const __m256i ones = _mm256_set1_epi16(1);
    __m256i acc = _mm256_setzero_si256();
    for (int y = 0; y < 16; y += 4) {
      __m256i d[4];
      // The prediction load is an aligned one, so p must be a multiple of 16; the source may start
      // anywhere.
      for (int r = 0; r < 4; ++r)
        d[r] = _mm256_sub_epi16(Widen(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + (y + r) * stride))),
                                Widen(_mm_load_si128(reinterpret_cast<const __m128i*>(p + 16 * (y + r)))));
      acc = _mm256_add_epi32(acc, _mm256_madd_epi16(Hadamard4Strips(d), ones));
    }
    return HalfTotal(acc);
  }
  // p holds the Cb prediction in its first 64 bytes and the Cr prediction in the next 64, both
  // with stride 8.
  HVQ_K static int32_t Chroma(const uint8_t* cb, int32_t scb, const uint8_t* cr, int32_t scr, const uint8_t* p) {
    const __m256i ones = _mm256_set1_epi16(1);
    __m256i acc = _mm256_setzero_si256();
    for (int y = 0; y < 8; y += 4) {
      __m256i d[4];
      for (int r = 0; r < 4; ++r) {
        const int row = y + r;
        d[r] = _mm256_sub_epi16(Widen(_mm_unpacklo_epi64(Load8(cb + row * scb), Load8(cr + row * scr))),
                                Widen(_mm_unpacklo_epi64(Load8(p + 8 * row), Load8(p + 64 + 8 * row))));
      }
      acc = _mm256_add_epi32(acc, _mm256_madd_epi16(Hadamard4Strips(d), ones));
    }
    return HalfTotal(acc);
  }
};

}  // namespace

HVQ_K HVQ_INTRA16(intra_best_satd_16x16_avx2) {
  const int32_t mode = Best16x16<SatdMeasure>(pred, pred_stride, src, src_stride, left, left_stride, top, cost);
  // The mode is already a plain integer, so the upper register halves can be cleared; this spares
  // later legacy SSE code the transition cost.
  _mm256_zeroupper();
  return mode;
}
HVQ_K HVQ_INTRA_CHROMA(intra_best_satd_chroma_avx2) {
  const int32_t mode = BestChroma<SatdMeasure>(pred, src_cb, cb_stride, src_cr, cr_stride, left_cb, left_cb_stride,
                                               left_cr, left_cr_stride, top_cb, top_cr, cost);
  _mm256_zeroupper();
  return mode;
}

}  // namespace ns_avc
