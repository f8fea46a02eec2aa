/*
 * Two steps of a temporal denoiser in 256-bit vectors: a 5x5 box mean over a plane, and a blend of
 * five frames that counts frames 1 to 4 just where their smoothed samples lie close to those of
 * frame 0. The blend decides per 2x2 luma block together with its one U and one V sample, so such
 * a block shares one weight. Columns left at the end of a row take scalar code, for the blend the
 * same temporal_average_column that the SSE2 kernel uses. TemporalDenoiseAvx2 hands out both
 * kernels as a set.
 */
#include <immintrin.h>

#include <cstddef>

#include "vpp/x86/temporal_denoise_x86.h"

namespace ns_vpp {

namespace {

// The widening runs across both 128-bit halves, so the 16 words keep the order of the bytes and
// need no permute.
HVQ_TARGET("avx2") inline __m256i TdxWiden16(const uint8_t* p) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}
HVQ_TARGET("avx2") inline __m256i TdxLoad(const int16_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
// Eight chroma bytes, each in both 16-bit lanes of a 32-bit lane.
HVQ_TARGET("avx2") inline __m256i TdxChromaPairs(const uint8_t* p) {
  const __m256i v = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
  // A byte 0x37 becomes 0x00370037, so a chroma sample lines up with the two luma columns it
  // covers and shares their masks and weights.
  return _mm256_or_si256(v, _mm256_slli_epi32(v, 16));
}
// All-ones where |a - b| <= t, found as the negation of |a - b| > t: with t = 5 a difference of 5
// agrees and 6 does not.
HVQ_TARGET("avx2") inline __m256i TdxAgree(__m256i a, __m256i b, __m256i t) {
  const __m256i ad = _mm256_abs_epi16(_mm256_sub_epi16(a, b));
  return _mm256_cmpeq_epi16(_mm256_cmpgt_epi16(ad, t), _mm256_setzero_si256());
}
// Words 0 1 2 3 become 1 0 3 2. A mask ANDed with its swapped self gives both columns of a pair
// the same verdict.
HVQ_TARGET("avx2") inline __m256i TdxSwapPairs(__m256i v) {
  return _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(v, _MM_SHUFFLE(2, 3, 0, 1)), _MM_SHUFFLE(2, 3, 0, 1));
}
// 16 words to 16 bytes in order.
HVQ_TARGET("avx2") inline __m128i TdxPack(__m256i v) {
  // A 256-bit pack works within each 128-bit half and would interleave the groups of eight, so the
  // halves are packed as separate operands.
  return _mm_packus_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
}

}  // namespace

// tmp[e] keeps the sum of five rows at column e - 2, and output column j adds tmp[j] to tmp[j +
// 4]. tmp must hold width + 5 entries; src must be readable two rows above and below, two columns
// to the left and three to the right. dst must not overlap src, because rows already passed are
// read again when they leave the window.
HVQ_TARGET("avx2")
void BoxMean5x5_AVX2(const uint8_t* src, uint8_t* dst, int16_t* tmp, int width, int rows, int stride) {
  if (width <= 0) {
    BoxMean5x5(src, dst, tmp, width, rows, stride);
    return;
  }
  const int n = width + 5;
  // 2621 / 65536 is just under 1/25. The largest sum, 25 * 255 = 6375, fits a signed word, so the
  // high half of the product equals the scalar (b * 2621) >> 16. A flat area of 100 sums to 2500
  // and gives 99.
  const __m256i k2621 = _mm256_set1_epi16(2621);
  int e = 0;
  for (; e + 16 <= n; e += 16) {
    __m256i s = _mm256_setzero_si256();
    for (int r = -2; r <= 2; ++r) s = _mm256_add_epi16(s, TdxWiden16(src + static_cast<ptrdiff_t>(r) * stride - 2 + e));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(tmp + e), s);
  }
  for (; e < n; ++e) {
    int s = 0;
    for (int r = -2; r <= 2; ++r) s += src[static_cast<ptrdiff_t>(r) * stride - 2 + e];
    tmp[e] = static_cast<int16_t>(s);
  }
  for (int y = 0; y < rows; ++y) {
    uint8_t* out = dst + static_cast<ptrdiff_t>(y) * stride;
    int j = 0;
    for (; j + 16 <= width; j += 16) {
      __m256i b = _mm256_add_epi16(_mm256_add_epi16(TdxLoad(tmp + j), TdxLoad(tmp + j + 1)),
                                   _mm256_add_epi16(TdxLoad(tmp + j + 2), TdxLoad(tmp + j + 3)));
      b = _mm256_mulhi_epi16(_mm256_add_epi16(b, TdxLoad(tmp + j + 4)), k2621);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), TdxPack(b));
    }
    for (; j < width; ++j) {
      const int b = tmp[j] + tmp[j + 1] + tmp[j + 2] + tmp[j + 3] + tmp[j + 4];
      out[j] = static_cast<uint8_t>((b * 2621) >> 16);
    }
    // Moving on would read source row y + 3, which after the last output row lies outside the
    // two-row margin.
    if (y == rows - 1) break;
    const uint8_t* below = src + static_cast<ptrdiff_t>(y + 3) * stride - 2;
    const uint8_t* above = src + static_cast<ptrdiff_t>(y - 2) * stride - 2;
    e = 0;
    for (; e + 16 <= n; e += 16) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(tmp + e),
                          _mm256_sub_epi16(_mm256_add_epi16(TdxLoad(tmp + e), TdxWiden16(below + e)), TdxWiden16(above + e)));
    }
    for (; e < n; ++e) tmp[e] = static_cast<int16_t>(tmp[e] + below[e] - above[e]);
  }
  // Clears the upper register halves, so SSE code that runs next pays no transition penalty.
  _mm256_zeroupper();
}

HVQ_TARGET("avx2") void TemporalBlend_AVX2(const TemporalAverageArgs& a) {
  // The vector path multiplies by reciprocals held in signed 16-bit lanes; a table with larger or
  // negative entries goes to TemporalBlend instead.
  if (!temporal_average_table_fits(a.div)) {
    TemporalBlend(a);
    return;
  }
  const int ls = a.stride, cs = a.stride / 2;
  const int cw = a.width / 2;
  for (int i = 0; i < a.rows / 2; ++i) {
    const ptrdiff_t map = static_cast<ptrdiff_t>((2 * i) / 16) * a.thr_stride;
    const ptrdiff_t l0 = static_cast<ptrdiff_t>(2 * i) * ls, l1 = l0 + ls;
    const ptrdiff_t c = static_cast<ptrdiff_t>(i) * cs;
    uint8_t* d0 = a.out_y + static_cast<ptrdiff_t>(2 * i) * a.out_y_stride;
    uint8_t* d1 = d0 + a.out_y_stride;
    uint8_t* du = a.out_u + static_cast<ptrdiff_t>(i) * a.out_u_stride;
    uint8_t* dv = a.out_v + static_cast<ptrdiff_t>(i) * a.out_v_stride;
    int j = 0;
    // 8 chroma samples (16 luma columns of two rows) per step, all under one threshold entry.
    for (; j + 8 <= cw && (j & 7) == 0; j += 8) {
      const ptrdiff_t x = 2 * j;
      const __m256i tl = _mm256_set1_epi16(a.thr_y[map + (j >> 3)]);
      const __m256i tu = _mm256_set1_epi16(a.thr_u[map + (j >> 3)]);
      const __m256i tv = _mm256_set1_epi16(a.thr_v[map + (j >> 3)]);
      const __m256i s0a = TdxWiden16(a.smooth[0][0] + l0 + x), s0b = TdxWiden16(a.smooth[0][0] + l1 + x);
      const __m256i s0u = TdxChromaPairs(a.smooth[0][1] + c + j), s0v = TdxChromaPairs(a.smooth[0][2] + c + j);
      __m256i qa = _mm256_slli_epi16(TdxWiden16(a.in[0][0] + l0 + x), 2);
      __m256i qb = _mm256_slli_epi16(TdxWiden16(a.in[0][0] + l1 + x), 2);
      __m256i qu = _mm256_slli_epi16(TdxChromaPairs(a.in[0][1] + c + j), 2);
      __m256i qv = _mm256_slli_epi16(TdxChromaPairs(a.in[0][2] + c + j), 2);
      __m256i w = _mm256_set1_epi16(4);
      for (int k = 1; k <= 4; ++k) {
        __m256i m = _mm256_and_si256(TdxAgree(TdxWiden16(a.smooth[k][0] + l0 + x), s0a, tl),
                                     TdxAgree(TdxWiden16(a.smooth[k][0] + l1 + x), s0b, tl));
        // A neighbour frame counts for a 2x2 block as a whole: both rows, both columns and then
        // both chroma samples must agree, or its weight is zero for all six samples.
        m = _mm256_and_si256(m, TdxSwapPairs(m));
        m = _mm256_and_si256(m, TdxAgree(TdxChromaPairs(a.smooth[k][1] + c + j), s0u, tu));
        m = _mm256_and_si256(m, TdxAgree(TdxChromaPairs(a.smooth[k][2] + c + j), s0v, tv));
        const __m256i n = _mm256_and_si256(m, _mm256_set1_epi16(static_cast<int16_t>(5 - k)));
        qa = _mm256_add_epi16(qa, _mm256_mullo_epi16(n, TdxWiden16(a.in[k][0] + l0 + x)));
        qb = _mm256_add_epi16(qb, _mm256_mullo_epi16(n, TdxWiden16(a.in[k][0] + l1 + x)));
        qu = _mm256_add_epi16(qu, _mm256_mullo_epi16(n, TdxChromaPairs(a.in[k][1] + c + j)));
        qv = _mm256_add_epi16(qv, _mm256_mullo_epi16(n, TdxChromaPairs(a.in[k][2] + c + j)));
        w = _mm256_add_epi16(w, n);
      }
      // Gathered reciprocals: one per pair, copied into both of its lanes.
      const __m256i idx = _mm256_srli_epi32(w, 16);
      // Both words of a pair hold the same weight, so the upper one serves as index. It lies in
      // 4..14, the entries checked at the start, whose zero upper halves let the next line copy
      // the value by OR.
      __m256i rc = _mm256_i32gather_epi32(reinterpret_cast<const int*>(a.div), idx, 4);
      rc = _mm256_or_si256(rc, _mm256_slli_epi32(rc, 16));
      const __m256i half = _mm256_srli_epi16(w, 1);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d0 + x), TdxPack(_mm256_mulhi_epi16(_mm256_add_epi16(qa, half), rc)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d1 + x), TdxPack(_mm256_mulhi_epi16(_mm256_add_epi16(qb, half), rc)));
      // Both words of a chroma pair hold the same result; the shift keeps one, zero-extended to 32
      // bits for the packs below.
      const __m256i u = _mm256_srli_epi32(_mm256_mulhi_epi16(_mm256_add_epi16(qu, half), rc), 16);
      const __m256i v = _mm256_srli_epi32(_mm256_mulhi_epi16(_mm256_add_epi16(qv, half), rc), 16);
      const __m128i u16 = _mm_packs_epi32(_mm256_castsi256_si128(u), _mm256_extracti128_si256(u, 1));
      const __m128i v16 = _mm_packs_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(du + j), _mm_packus_epi16(u16, u16));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(dv + j), _mm_packus_epi16(v16, v16));
    }
    // Done in each row, before the scalar tail and the return, as temporal_average_column is not
    // built for AVX2 here.
    _mm256_zeroupper();
    for (; j < cw; ++j) temporal_average_column(a, i, j);
  }
}

const TemporalDenoiseKernels& TemporalDenoiseAvx2() {
  static const TemporalDenoiseKernels set = [] {
    TemporalDenoiseKernels k;
    // The block differences keep the portable routines, which the kernel bench shows faster.
    k.BoxMean5x5 = BoxMean5x5_AVX2;
    k.TemporalBlend = TemporalBlend_AVX2;
    return k;
  }();
  return set;
}

}  // namespace ns_vpp
