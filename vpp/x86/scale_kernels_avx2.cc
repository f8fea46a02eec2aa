#include <immintrin.h>

#include <cstddef>

#include "codec/util/simd_target.h"
#include "vpp/x86/scale_kernels_x86.h"

// The fixed ratios with 256-bit vectors: whole steps of groups, the groups a row has beyond the
// last whole step handed to the portable twin (one call for all rows). The forms clear the
// upper vector halves before they return or hand groups to the twin.

namespace ns_vpp {

namespace {

HVQ_TARGET("avx2") inline __m256i Sc8Load32(const uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
HVQ_TARGET("avx2") inline __m256i Sc8Widen16(const uint8_t* p) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}
inline uint8_t Sc8Clamp(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// Groups a row has in whole steps; the rest goes to the portable twin, and only when there are
// rows: a call of no rows may come with empty planes, whose pointers are null, so not even the
// tail's start is computed then.
inline int Sc8Whole(int wg, int groups) { return wg > 0 ? wg / groups * groups : 0; }

// Source and target of the step at group gx of group row gy.
template <int M, int D>
inline const uint8_t* Sc8Src(const uint8_t* src, int ss, int gy, int gx) {
  return src + static_cast<ptrdiff_t>(gy) * M * ss + gx * M;
}
template <int M, int D>
inline uint8_t* Sc8Dst(uint8_t* dst, int ds, int gy, int gx) {
  return dst + static_cast<ptrdiff_t>(gy) * D * ds + gx * D;
}

}  // namespace

// 32 outputs a step from 64 bytes of each row.
HVQ_TARGET("avx2") void Downscale2to1_AVX2(const uint8_t* src, int ss, uint8_t* dst, int ds, int wg, int hg) {
  const int whole = Sc8Whole(wg, 32);
  const __m256i low = _mm256_set1_epi16(0xff), two = _mm256_set1_epi16(2);
  for (int gy = 0; gy < hg && whole > 0; ++gy) {
    for (int gx = 0; gx < whole; gx += 32) {
      const uint8_t* s = Sc8Src<2, 1>(src, ss, gy, gx);
      const __m256i a0 = Sc8Load32(s), a1 = Sc8Load32(s + 32), b0 = Sc8Load32(s + ss), b1 = Sc8Load32(s + ss + 32);
      const __m256i h0 = _mm256_add_epi16(_mm256_add_epi16(_mm256_and_si256(a0, low), _mm256_srli_epi16(a0, 8)),
                                          _mm256_add_epi16(_mm256_and_si256(b0, low), _mm256_srli_epi16(b0, 8)));
      const __m256i h1 = _mm256_add_epi16(_mm256_add_epi16(_mm256_and_si256(a1, low), _mm256_srli_epi16(a1, 8)),
                                          _mm256_add_epi16(_mm256_and_si256(b1, low), _mm256_srli_epi16(b1, 8)));
      // The in-lane pack interleaves the two halves' 8-byte pieces: put them back in order.
      const __m256i p = _mm256_packus_epi16(_mm256_srli_epi16(_mm256_add_epi16(h0, two), 2),
                                            _mm256_srli_epi16(_mm256_add_epi16(h1, two), 2));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(Sc8Dst<2, 1>(dst, ds, gy, gx)), _mm256_permute4x64_epi64(p, 0xd8));
    }
  }
  _mm256_zeroupper();
  if (hg > 0 && whole < wg) Downscale2to1(src + whole * 2, ss, dst + whole, ds, wg - whole, hg);
}

// 8 outputs a step from 32 bytes of each of the four rows.
HVQ_TARGET("avx2") void Downscale4to1_AVX2(const uint8_t* src, int ss, uint8_t* dst, int ds, int wg, int hg) {
  const int whole = Sc8Whole(wg, 8);
  const __m256i low = _mm256_set1_epi16(0xff);
  for (int gy = 0; gy < hg && whole > 0; ++gy) {
    for (int gx = 0; gx < whole; gx += 8) {
      const uint8_t* s = Sc8Src<4, 1>(src, ss, gy, gx);
      __m256i sum = _mm256_setzero_si256();
      for (int r = 0; r < 4; ++r) {
        const __m256i v = Sc8Load32(s + static_cast<ptrdiff_t>(r) * ss);
        sum = _mm256_add_epi16(sum, _mm256_add_epi16(_mm256_and_si256(v, low), _mm256_srli_epi16(v, 8)));
      }
      const __m256i q = _mm256_srli_epi32(_mm256_add_epi32(_mm256_madd_epi16(sum, _mm256_set1_epi16(1)), _mm256_set1_epi32(8)), 4);
      const __m256i p = _mm256_packus_epi16(_mm256_packs_epi32(q, q), q);
      // Outputs 0-3 in the first 4 bytes of the low half, 4-7 in the first 4 of the high half.
      const __m256i o = _mm256_permutevar8x32_epi32(p, _mm256_setr_epi32(0, 4, 0, 0, 0, 0, 0, 0));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(Sc8Dst<4, 1>(dst, ds, gy, gx)), _mm256_castsi256_si128(o));
    }
  }
  _mm256_zeroupper();
  if (hg > 0 && whole < wg) Downscale4to1(src + whole * 4, ss, dst + whole, ds, wg - whole, hg);
}

// 4 outputs a step: block sums of 32-byte rows by sums of absolute differences against zero.
HVQ_TARGET("avx2") void Downscale8to1_AVX2(const uint8_t* src, int ss, uint8_t* dst, int ds, int wg, int hg) {
  const int whole = Sc8Whole(wg, 4);
  for (int gy = 0; gy < hg && whole > 0; ++gy) {
    for (int gx = 0; gx < whole; gx += 4) {
      const uint8_t* s = Sc8Src<8, 1>(src, ss, gy, gx);
      __m256i acc = _mm256_setzero_si256();
      for (int r = 0; r < 8; ++r) {
        acc = _mm256_add_epi32(acc, _mm256_sad_epu8(Sc8Load32(s + static_cast<ptrdiff_t>(r) * ss), _mm256_setzero_si256()));
      }
      const __m256i v = _mm256_srli_epi32(_mm256_add_epi32(acc, _mm256_set1_epi32(32)), 6);
      const __m128i q = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(0, 2, 4, 6, 0, 0, 0, 0)));
      const __m128i p = _mm_packs_epi32(q, q);
      const int out = _mm_cvtsi128_si32(_mm_packus_epi16(p, p));
      __builtin_memcpy(Sc8Dst<8, 1>(dst, ds, gy, gx), &out, 4);
    }
  }
  _mm256_zeroupper();
  if (hg > 0 && whole < wg) Downscale8to1(src + whole * 8, ss, dst + whole, ds, wg - whole, hg);
}

namespace {
alignas(32) constexpr int16_t kSc8Edge3[48] = {3, 4, 3, 3, 4, 3, 3, 4, 3, 3, 4, 3, 3, 4, 3, 3, 4, 3, 3, 4, 3, 3, 4, 3,
                                               3, 4, 3, 3, 4, 3, 3, 4, 3, 3, 4, 3, 3, 4, 3, 3, 4, 3, 3, 4, 3, 3, 4, 3};
alignas(32) constexpr int16_t kSc8Mid5[80] = {
    1, 1, 2, 1, 1, 1, 1, 2, 1, 1, 1, 1, 2, 1, 1, 1, 1, 2, 1, 1, 1, 1, 2, 1, 1, 1, 1, 2, 1, 1, 1, 1, 2, 1, 1, 1, 1, 2, 1, 1,
    1, 1, 2, 1, 1, 1, 1, 2, 1, 1, 1, 1, 2, 1, 1, 1, 1, 2, 1, 1, 1, 1, 2, 1, 1, 1, 1, 2, 1, 1, 1, 1, 2, 1, 1, 1, 1, 2, 1, 1};
alignas(32) constexpr int16_t kSc8Centre5[80] = {
    1, 2, 4, 2, 1, 1, 2, 4, 2, 1, 1, 2, 4, 2, 1, 1, 2, 4, 2, 1, 1, 2, 4, 2, 1, 1, 2, 4, 2, 1, 1, 2, 4, 2, 1, 1, 2, 4, 2, 1,
    1, 2, 4, 2, 1, 1, 2, 4, 2, 1, 1, 2, 4, 2, 1, 1, 2, 4, 2, 1, 1, 2, 4, 2, 1, 1, 2, 4, 2, 1, 1, 2, 4, 2, 1, 1, 2, 4, 2, 1};
HVQ_TARGET("avx2") inline __m256i Sc8Weights(const int16_t* p) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(p));
}
HVQ_TARGET("avx2") inline void Sc8Keep(int16_t* p, __m256i v) { _mm256_store_si256(reinterpret_cast<__m256i*>(p), v); }

// Two groups' outputs of one output row from the row's weighted column sums (16-bit lanes):
// each output weighs a column and its right neighbour, so the even-started and odd-started
// column pairs are multiply-added with the output weights and the results put in order.
// 4:3: columns c0..c7 give outputs 12c0 + 4c1, 8c1 + 8c2, 4c2 + 12c3 and the same from c4.
HVQ_TARGET("avx2") inline void Sc8Row43(const int16_t* col, uint8_t* o) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(col));
  const __m128i ends = _mm_madd_epi16(v, _mm_setr_epi16(12, 4, 4, 12, 12, 4, 4, 12));
  const __m128i mids = _mm_madd_epi16(_mm_srli_si128(v, 2), _mm_setr_epi16(8, 8, 0, 0, 8, 8, 0, 0));
  const __m128i r = _mm_set1_epi32(128);
  const __m128i a = _mm_srli_epi32(_mm_add_epi32(_mm_unpacklo_epi32(ends, mids), r), 8);
  const __m128i b = _mm_srli_epi32(_mm_add_epi32(_mm_unpackhi_epi32(ends, mids), r), 8);
  const __m128i p = _mm_packs_epi32(a, b);
  const uint64_t bytes = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_packus_epi16(p, p)));
  __builtin_memcpy(o, &bytes, 3);
  const uint64_t second = bytes >> 32;
  __builtin_memcpy(o + 3, &second, 3);
}
// 3:2: columns c0..c5 (c6, c7 read, not used) give 3c0 + c1, c1 + 3c2, 3c3 + c4, c4 + 3c5.
HVQ_TARGET("avx2") inline void Sc8Row32(const int16_t* col, uint8_t* o) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(col));
  const __m128i even = _mm_madd_epi16(v, _mm_setr_epi16(3, 1, 0, 0, 1, 3, 0, 0));                  // o0, -, o3, -
  const __m128i odd = _mm_madd_epi16(_mm_srli_si128(v, 2), _mm_setr_epi16(1, 3, 3, 1, 0, 0, 0, 0));  // o1, o2
  const __m128i m = _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(3, 1, 2, 0)), odd);      // o0, o1, o3, o2
  const __m128i q = _mm_srli_epi32(_mm_add_epi32(_mm_shuffle_epi32(m, _MM_SHUFFLE(2, 3, 1, 0)), _mm_set1_epi32(8)), 4);
  const __m128i p = _mm_packs_epi32(q, q);
  const int bytes = _mm_cvtsi128_si32(_mm_packus_epi16(p, p));
  __builtin_memcpy(o, &bytes, 4);
}
// A D x D group from (D + 1) x (D + 1) samples of an M x M block, kGroups groups: rows in
// lanes, then the row's outputs two groups at a time.
template <int M, int D, int kGroups>
HVQ_TARGET("avx2") inline void Sc8WeightedGroups(const uint8_t* s, int ss, uint8_t* t, int ds, const int (&w)[D][2]) {
  alignas(32) int16_t col[M * kGroups + 8] = {};
  for (int ky = 0; ky < D; ++ky) {
    const uint8_t* a = s + static_cast<ptrdiff_t>(ky) * ss;
    const __m256i wa = _mm256_set1_epi16(static_cast<short>(w[ky][0])), wb = _mm256_set1_epi16(static_cast<short>(w[ky][1]));
    for (int q = 0; q < M * kGroups / 16; ++q) {
      Sc8Keep(col + 16 * q, _mm256_add_epi16(_mm256_mullo_epi16(Sc8Widen16(a + 16 * q), wa),
                                             _mm256_mullo_epi16(Sc8Widen16(a + ss + 16 * q), wb)));
    }
    uint8_t* o = t + static_cast<ptrdiff_t>(ky) * ds;
    for (int g = 0; g < kGroups; g += 2) {
      if constexpr (M == 4) {
        Sc8Row43(col + M * g, o + D * g);
      } else {
        Sc8Row32(col + M * g, o + D * g);
      }
    }
  }
}
constexpr int kSc8W43[3][2] = {{12, 4}, {8, 8}, {4, 12}};
constexpr int kSc8W32[2][2] = {{3, 1}, {1, 3}};
}  // namespace

// 16 outputs a step: the rows weighed in lanes, 16 columns a vector, then each output's three.
HVQ_TARGET("avx2") void Downscale3to1_AVX2(const uint8_t* src, int ss, uint8_t* dst, int ds, int wg, int hg) {
  const int whole = Sc8Whole(wg, 16);
  for (int gy = 0; gy < hg && whole > 0; ++gy) {
    for (int gx = 0; gx < whole; gx += 16) {
      const uint8_t* s = Sc8Src<3, 1>(src, ss, gy, gx);
      uint8_t* t = Sc8Dst<3, 1>(dst, ds, gy, gx);
      alignas(32) int16_t col[48];
      for (int q = 0; q < 3; ++q) {
        const __m256i e = _mm256_add_epi16(Sc8Widen16(s + 16 * q), Sc8Widen16(s + 2 * static_cast<ptrdiff_t>(ss) + 16 * q));
        const __m256i m = Sc8Widen16(s + ss + 16 * q);
        Sc8Keep(col + 16 * q, _mm256_add_epi16(_mm256_mullo_epi16(e, Sc8Weights(kSc8Edge3 + 16 * q)), _mm256_slli_epi16(m, 2)));
      }
      for (int k = 0; k < 16; ++k) t[k] = Sc8Clamp((col[3 * k] + col[3 * k + 1] + col[3 * k + 2] + 16) >> 5);
    }
  }
  _mm256_zeroupper();
  if (hg > 0 && whole < wg) Downscale3to1(src + whole * 3, ss, dst + whole, ds, wg - whole, hg);
}

HVQ_TARGET("avx2") void Downscale5to1_AVX2(const uint8_t* src, int ss, uint8_t* dst, int ds, int wg, int hg) {
  const int whole = Sc8Whole(wg, 16);
  for (int gy = 0; gy < hg && whole > 0; ++gy) {
    for (int gx = 0; gx < whole; gx += 16) {
      const uint8_t* s = Sc8Src<5, 1>(src, ss, gy, gx);
      uint8_t* t = Sc8Dst<5, 1>(dst, ds, gy, gx);
      alignas(32) int16_t col[80];
      for (int q = 0; q < 5; ++q) {
        const uint8_t* c = s + 16 * q;
        const __m256i outer = _mm256_add_epi16(Sc8Widen16(c), Sc8Widen16(c + 4 * static_cast<ptrdiff_t>(ss)));
        const __m256i inner = _mm256_add_epi16(Sc8Widen16(c + ss), Sc8Widen16(c + 3 * static_cast<ptrdiff_t>(ss)));
        Sc8Keep(col + 16 * q, _mm256_add_epi16(_mm256_add_epi16(outer, _mm256_mullo_epi16(inner, Sc8Weights(kSc8Mid5 + 16 * q))),
                                               _mm256_mullo_epi16(Sc8Widen16(c + 2 * static_cast<ptrdiff_t>(ss)),
                                                                  Sc8Weights(kSc8Centre5 + 16 * q))));
      }
      for (int k = 0; k < 16; ++k) {
        const int16_t* g = col + 5 * k;
        t[k] = Sc8Clamp((g[0] + g[1] + g[2] + g[3] + g[4] + 16) >> 5);
      }
    }
  }
  _mm256_zeroupper();
  if (hg > 0 && whole < wg) Downscale5to1(src + whole * 5, ss, dst + whole, ds, wg - whole, hg);
}

HVQ_TARGET("avx2") void Downscale4to3_AVX2(const uint8_t* src, int ss, uint8_t* dst, int ds, int wg, int hg) {
  const int whole = Sc8Whole(wg, 8);
  for (int gy = 0; gy < hg && whole > 0; ++gy) {
    for (int gx = 0; gx < whole; gx += 8) {
      Sc8WeightedGroups<4, 3, 8>(Sc8Src<4, 3>(src, ss, gy, gx), ss, Sc8Dst<4, 3>(dst, ds, gy, gx), ds, kSc8W43);
    }
  }
  _mm256_zeroupper();
  if (hg > 0 && whole < wg) Downscale4to3(src + whole * 4, ss, dst + whole * 3, ds, wg - whole, hg);
}

HVQ_TARGET("avx2") void Downscale3to2_AVX2(const uint8_t* src, int ss, uint8_t* dst, int ds, int wg, int hg) {
  const int whole = Sc8Whole(wg, 16);
  for (int gy = 0; gy < hg && whole > 0; ++gy) {
    for (int gx = 0; gx < whole; gx += 16) {
      Sc8WeightedGroups<3, 2, 16>(Sc8Src<3, 2>(src, ss, gy, gx), ss, Sc8Dst<3, 2>(dst, ds, gy, gx), ds, kSc8W32);
    }
  }
  _mm256_zeroupper();
  if (hg > 0 && whole < wg) Downscale3to2(src + whole * 3, ss, dst + whole * 2, ds, wg - whole, hg);
}

const BilinearKernels& BilinearAvx2() {
  static const BilinearKernels set = [] {
    BilinearKernels k;
    k.fixed[0] = Downscale3to1_AVX2;
    k.fixed[1] = Downscale4to1_AVX2;
    k.fixed[2] = Downscale2to1_AVX2;
    k.fixed[3] = Downscale4to3_AVX2;
    k.fixed[4] = Downscale3to2_AVX2;
    k.fixed[5] = Downscale8to1_AVX2;
    k.fixed[6] = Downscale5to1_AVX2;
    return k;
  }();
  return set;
}

}  // namespace ns_vpp
