/*
 * Smooths 8-bit samples with two filters: a 3x3 one that weights neighbours by similarity to the
 * centre, and a fixed 5x5 one. Both are templates over DnaOps, so the 16-sample runs and 8-sample
 * blocks share one formula. The row entries pass a group function to the row helpers, which call
 * back with a count of 8-sample groups, and DenoiseAvx collects blocks and rows in one table.
 */
#include <immintrin.h>

#include <cstddef>

#include "vpp/x86/denoise_x86.h"

namespace ns_vpp {

namespace {

// The SSE2 forms' arithmetic on 16 samples or on 8 (128-bit vectors under the AVX2 target),
// 16-bit lanes.
template <int Lanes>
struct DnaOps;

// The general template has no body, so lane counts other than 16 and 8 fail to compile.
template <>
struct DnaOps<16> {
  using V = __m256i;
  HVQ_TARGET("avx2") static __m256i Widen(const uint8_t* p) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  }
  HVQ_TARGET("avx2") static __m256i Set(int16_t v) { return _mm256_set1_epi16(v); }
  HVQ_TARGET("avx2") static __m256i Add(__m256i a, __m256i b) { return _mm256_add_epi16(a, b); }
  HVQ_TARGET("avx2") static __m256i Sub(__m256i a, __m256i b) { return _mm256_sub_epi16(a, b); }
  HVQ_TARGET("avx2") static __m256i SubSat(__m256i a, __m256i b) { return _mm256_subs_epu16(a, b); }
  HVQ_TARGET("avx2") static __m256i Or(__m256i a, __m256i b) { return _mm256_or_si256(a, b); }
  HVQ_TARGET("avx2") static __m256i Mul(__m256i a, __m256i b) { return _mm256_mullo_epi16(a, b); }
  template <int N>
  HVQ_TARGET("avx2") static __m256i Shr(__m256i a) { return _mm256_srli_epi16(a, N); }
  HVQ_TARGET("avx2") static void Store(uint8_t* p, __m256i v) {
    // The pack works within each 128-bit half and yields the quarters A A B B; the permute
    // reorders them to A B A B, so the low half holds all 16 samples in order.
    const __m256i b = _mm256_permute4x64_epi64(_mm256_packus_epi16(v, v), _MM_SHUFFLE(3, 1, 2, 0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(b));
  }
};

template <>
struct DnaOps<8> {
  using V = __m128i;
  HVQ_TARGET("avx2") static __m128i Widen(const uint8_t* p) {
    return _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
  }
  HVQ_TARGET("avx2") static __m128i Set(int16_t v) { return _mm_set1_epi16(v); }
  HVQ_TARGET("avx2") static __m128i Add(__m128i a, __m128i b) { return _mm_add_epi16(a, b); }
  HVQ_TARGET("avx2") static __m128i Sub(__m128i a, __m128i b) { return _mm_sub_epi16(a, b); }
  HVQ_TARGET("avx2") static __m128i SubSat(__m128i a, __m128i b) { return _mm_subs_epu16(a, b); }
  HVQ_TARGET("avx2") static __m128i Or(__m128i a, __m128i b) { return _mm_or_si128(a, b); }
  HVQ_TARGET("avx2") static __m128i Mul(__m128i a, __m128i b) { return _mm_mullo_epi16(a, b); }
  template <int N>
  HVQ_TARGET("avx2") static __m128i Shr(__m128i a) { return _mm_srli_epi16(a, N); }
  HVQ_TARGET("avx2") static void Store(uint8_t* p, __m128i v) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(v, v));
  }
};

template <int Lanes>
HVQ_TARGET("avx2") inline void DnaSigma(const uint8_t* s, uint8_t* d, int st) {
  using O = DnaOps<Lanes>;
  using V = typename O::V;
  const V c = O::Widen(s);
  const V k32 = O::Set(32);
  V wsum = O::Set(0), acc = O::Set(0);
  for (int r = -1; r <= 1; ++r) {
    for (int q = -1; q <= 1; ++q) {
      if (r == 0 && q == 0) continue;
      const V n = O::Widen(s + static_cast<ptrdiff_t>(r) * st + q);
      // One of the two saturating differences is zero, so the OR is |n - c|. t falls from 32 to 0
      // as the difference grows, and neighbours 32 or more away get no weight.
      const V t = O::SubSat(k32, O::Or(O::SubSat(n, c), O::SubSat(c, n)));
      const V w = O::template Shr<5>(O::Mul(t, t));
      wsum = O::Add(wsum, w);
      acc = O::Add(acc, O::Mul(w, n));
    }
  }
  // Each weight is at most 32, so eight sum to at most 256 and the centre takes the rest without
  // going negative. The total, at most 256 x 255 = 65280, fits 16 bits. With c = 100 and all
  // neighbours at 116, each weight is 8 and the result is (64 x 116 + 192 x 100) / 256 = 104.
  O::Store(d, O::template Shr<8>(O::Add(acc, O::Mul(O::Sub(O::Set(256), wsum), c))));
}

template <int Lanes>
HVQ_TARGET("avx2") inline void DnaGauss(const uint8_t* s, uint8_t* d, int st) {
  using O = DnaOps<Lanes>;
  using V = typename O::V;
  // The weights add up to 64, matching the shift by 6, so flat areas keep their value. The largest
  // sum is 64 x 255 = 16320.
  static constexpr int16_t kW[5][5] = {
      {1, 1, 2, 1, 1}, {1, 2, 4, 2, 1}, {2, 4, 20, 4, 2}, {1, 2, 4, 2, 1}, {1, 1, 2, 1, 1}};
  V acc = O::Set(0);
  for (int r = -2; r <= 2; ++r) {
    const uint8_t* row = s + static_cast<ptrdiff_t>(r) * st;
    for (int q = -2; q <= 2; ++q) acc = O::Add(acc, O::Mul(O::Widen(row + q), O::Set(kW[r + 2][q + 2])));
  }
  O::Store(d, O::template Shr<6>(acc));
}

}  // namespace

// Reads one sample beyond both ends of the run and one row above and below, so that margin must be
// readable. st steps through src alone.
HVQ_TARGET("avx2") void Sigma3x3Run_AVX2(const uint8_t* src, uint8_t* dst, int st, int groups) {
  for (int g = 0; g < groups; ++g) DnaSigma<16>(src + 16 * g, dst + 16 * g, st);
  // Clears the upper register halves, so that later SSE code does not pay for mixing with 256-bit
  // state.
  _mm256_zeroupper();
}
// Needs a readable margin of two samples and two rows on each side.
HVQ_TARGET("avx2") void Smooth5x5Run_AVX2(const uint8_t* src, uint8_t* dst, int st, int groups) {
  for (int g = 0; g < groups; ++g) DnaGauss<16>(src + 16 * g, dst + 16 * g, st);
  _mm256_zeroupper();
}
HVQ_TARGET("avx2") void Sigma3x3Block8_AVX2(const uint8_t* src, uint8_t* dst, int st) {
  DnaSigma<8>(src, dst, st);
}
HVQ_TARGET("avx2") void Smooth5x5Block8_AVX2(const uint8_t* src, uint8_t* dst, int st) {
  DnaGauss<8>(src, dst, st);
}

namespace {

// The row's groups of 8 as (groups / 2) runs of 16 and, for an odd count, one block of 8.
HVQ_TARGET("avx2") void DnaSigmaGroups(const uint8_t* src, uint8_t* dst, int st, int groups) {
  Sigma3x3Run_AVX2(src, dst, st, groups / 2);
  // With 5 groups, two runs cover samples 0 to 31 and this block 32 to 39.
  if (groups & 1) Sigma3x3Block8_AVX2(src + 16 * (groups / 2), dst + 16 * (groups / 2), st);
}
HVQ_TARGET("avx2") void DnaGaussGroups(const uint8_t* src, uint8_t* dst, int st, int groups) {
  Smooth5x5Run_AVX2(src, dst, st, groups / 2);
  if (groups & 1) Smooth5x5Block8_AVX2(src + 16 * (groups / 2), dst + 16 * (groups / 2), st);
}

}  // namespace

HVQ_TARGET("avx2") void DenoiseRowSigma_AVX2(const uint8_t* src, uint8_t* dst, int st, int w) {
  denoise_row_luma_by_groups(src, dst, st, w, DnaSigmaGroups);
}

HVQ_TARGET("avx2") void DenoiseRowSmooth_AVX2(const uint8_t* src, uint8_t* dst, int st, int w) {
  denoise_row_chroma_by_groups(src, dst, st, w, DnaGaussGroups);
}

const DenoiseKernels& DenoiseAvx() {
  // The entries are matched by position, and sigma and smooth forms share a signature, so a
  // swapped pair would still compile.
  static const DenoiseKernels set{Sigma3x3Block8_AVX2, Smooth5x5Block8_AVX2, DenoiseRowSigma_AVX2,
                                  DenoiseRowSmooth_AVX2};
  return set;
}

}  // namespace ns_vpp
