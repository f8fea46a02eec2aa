#include <emmintrin.h>

#include <cstddef>

#include "codec/util/x86/sse2_access.h"
#include "vpp/x86/scale_kernels_x86.h"

namespace ns_vpp {

namespace {

namespace s2 = ns_util::sse2;

inline const uint8_t* Sc2Row(const uint8_t* p, int stride, int64_t row) {
  return p + static_cast<ptrdiff_t>(row) * stride;
}
inline int64_t Sc2Pos(int start, int step, int index) {
  return static_cast<int64_t>(start) + static_cast<int64_t>(step) * index;
}
inline __m128i Sc2Pair(int lo, int hi) {
  return _mm_set1_epi32(static_cast<int>((static_cast<uint32_t>(hi) << 16) | (static_cast<uint32_t>(lo) & 0xffff)));
}
inline uint8_t Sc2Clamp(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }
inline __m128i Sc2Widen8(const uint8_t* p) { return _mm_unpacklo_epi8(s2::Load8(p), _mm_setzero_si128()); }

// Per channel of a two-sample row piece (first samples in the low four 16-bit lanes, second in
// the high four): (first * wx + second * fx) >> 8.
inline __m128i Sc2Horizontal(__m128i w, int wx, int fx) {
  return _mm_srli_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(w, _mm_srli_si128(w, 8)), Sc2Pair(wx, fx)), 8);
}
// (h0 * wy + h1 * fy + 2^21) >> 22 per channel, as bytes at the bottom of the vector.
inline __m128i Sc2Vertical(__m128i h0, __m128i h1, int wy, int fy) {
  const __m128i hh = _mm_packs_epi32(h0, h1);
  const __m128i o = _mm_madd_epi16(_mm_unpacklo_epi16(hh, _mm_srli_si128(hh, 8)), Sc2Pair(wy, fy));
  const __m128i v = _mm_srli_epi32(_mm_add_epi32(o, _mm_set1_epi32(0x200000)), 22);
  return _mm_packus_epi16(_mm_packs_epi32(v, v), v);
}

// Rows of groups, kGroups groups a step; the groups a row has beyond the last whole step go to
// the portable twin in one call for all rows (none without rows: the planes of a call of no rows
// may be empty, their pointers null).
template <int M, int D, int kGroups, typename Step>
inline void Sc2Groups(const uint8_t* src, int ss, uint8_t* dst, int ds, int wg, int hg, DownscaleFn twin,
                      Step step) {
  const int whole = wg > 0 ? wg / kGroups * kGroups : 0;
  if (hg > 0 && whole > 0) {
    for (int gy = 0; gy < hg; ++gy) {
      const uint8_t* s = src + static_cast<ptrdiff_t>(gy) * M * ss;
      uint8_t* t = dst + static_cast<ptrdiff_t>(gy) * D * ds;
      for (int gx = 0; gx < whole; gx += kGroups) step(s + gx * M, t + gx * D);
    }
  }
  if (hg > 0 && whole < wg) twin(src + whole * M, ss, dst + whole * D, ds, wg - whole, hg);
}

// The rows of a general kernel's call: per output row, the two source rows it samples, the
// vertical fraction and its complement, and the output row.
template <typename Body>
inline void Sc2GeneralRows(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride, int height, int y0,
                           int dy, Body body) {
  for (int i = 0; i < height; ++i) {
    const int64_t y = Sc2Pos(y0, dy, i);
    const uint8_t* a = Sc2Row(src, src_stride, y >> 15);
    const int fy = static_cast<int>(y & 0x7fff);
    body(a, a + src_stride, fy, 32767 - fy, dst + static_cast<ptrdiff_t>(i) * dst_stride);
  }
}

}  // namespace

void ScalePacked32_SSE2(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride,
                        int width, int height, int x0, int y0, int dx, int dy, int) {
  const __m128i zero = _mm_setzero_si128();
  Sc2GeneralRows(src, src_stride, dst, dst_stride, height, y0, dy,
                 [=](const uint8_t* a, const uint8_t* b, int fy, int wy, uint8_t* out) {
    for (int j = 0; j < width; ++j) {
      const int64_t x = Sc2Pos(x0, dx, j);
      const ptrdiff_t c = static_cast<ptrdiff_t>(x >> 15) * 4;
      const int fx = static_cast<int>(x & 0x7fff), wx = 32767 - fx;
      const __m128i h0 = Sc2Horizontal(_mm_unpacklo_epi8(s2::Load8(a + c), zero), wx, fx);
      const __m128i h1 = Sc2Horizontal(_mm_unpacklo_epi8(s2::Load8(b + c), zero), wx, fx);
      s2::Store4(out + 4 * j, Sc2Vertical(h0, h1, wy, fy));
    }
  });
}

// 16 outputs a step: the 2x2 sums in 16-bit lanes, even and odd columns apart.
void Downscale2to1_SSE2(const uint8_t* src, int ss, uint8_t* dst, int ds, int wg, int hg) {
  Sc2Groups<2, 1, 16>(src, ss, dst, ds, wg, hg, Downscale2to1, [ss](const uint8_t* s, uint8_t* t) {
    const __m128i low = _mm_set1_epi16(0xff), two = _mm_set1_epi16(2);
    const __m128i a0 = s2::Load16(s), a1 = s2::Load16(s + 16), b0 = s2::Load16(s + ss), b1 = s2::Load16(s + ss + 16);
    const __m128i h0 = _mm_add_epi16(_mm_add_epi16(_mm_and_si128(a0, low), _mm_srli_epi16(a0, 8)),
                                     _mm_add_epi16(_mm_and_si128(b0, low), _mm_srli_epi16(b0, 8)));
    const __m128i h1 = _mm_add_epi16(_mm_add_epi16(_mm_and_si128(a1, low), _mm_srli_epi16(a1, 8)),
                                     _mm_add_epi16(_mm_and_si128(b1, low), _mm_srli_epi16(b1, 8)));
    s2::Store16(t, _mm_packus_epi16(_mm_srli_epi16(_mm_add_epi16(h0, two), 2), _mm_srli_epi16(_mm_add_epi16(h1, two), 2)));
  });
}

// 4 outputs a step from 16 bytes of each of the four rows.
void Downscale4to1_SSE2(const uint8_t* src, int ss, uint8_t* dst, int ds, int wg, int hg) {
  Sc2Groups<4, 1, 4>(src, ss, dst, ds, wg, hg, Downscale4to1, [ss](const uint8_t* s, uint8_t* t) {
    const __m128i low = _mm_set1_epi16(0xff);
    __m128i sum = _mm_setzero_si128();
    for (int r = 0; r < 4; ++r) {
      const __m128i v = s2::Load16(s + static_cast<ptrdiff_t>(r) * ss);
      sum = _mm_add_epi16(sum, _mm_add_epi16(_mm_and_si128(v, low), _mm_srli_epi16(v, 8)));
    }
    const __m128i q = _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(sum, _mm_set1_epi16(1)), _mm_set1_epi32(8)), 4);
    const __m128i p = _mm_packs_epi32(q, q);
    s2::Store4(t, _mm_packus_epi16(p, p));
  });
}

// 8 outputs a step: the block sums as sums of absolute differences against zero.
void Downscale8to1_SSE2(const uint8_t* src, int ss, uint8_t* dst, int ds, int wg, int hg) {
  Sc2Groups<8, 1, 8>(src, ss, dst, ds, wg, hg, Downscale8to1, [ss](const uint8_t* s, uint8_t* t) {
    const __m128i zero = _mm_setzero_si128();
    __m128i acc[4] = {zero, zero, zero, zero};
    for (int r = 0; r < 8; ++r) {
      const uint8_t* row = s + static_cast<ptrdiff_t>(r) * ss;
      for (int q = 0; q < 4; ++q) acc[q] = _mm_add_epi32(acc[q], _mm_sad_epu8(s2::Load16(row + 16 * q), zero));
    }
    // Each sum sits in the low 16 bits of a 64-bit lane: two packs put the eight in order.
    const __m128i p = _mm_packs_epi32(_mm_packs_epi32(acc[0], acc[1]), _mm_packs_epi32(acc[2], acc[3]));
    const __m128i v = _mm_srli_epi16(_mm_add_epi16(p, _mm_set1_epi16(32)), 6);
    s2::Store8(t, _mm_packus_epi16(v, v));
  });
}

// The weighted ratios: the rows of a step are combined in 16-bit lanes, eight columns a vector,
// then each output adds its columns.
namespace {
alignas(16) constexpr int16_t kSc2Mid5[40] = {1, 1, 2, 1, 1, 1, 1, 2, 1, 1, 1, 1, 2, 1, 1, 1, 1, 2, 1, 1,
                                              1, 1, 2, 1, 1, 1, 1, 2, 1, 1, 1, 1, 2, 1, 1, 1, 1, 2, 1, 1};
alignas(16) constexpr int16_t kSc2Centre5[40] = {1, 2, 4, 2, 1, 1, 2, 4, 2, 1, 1, 2, 4, 2, 1, 1, 2, 4, 2, 1,
                                                 1, 2, 4, 2, 1, 1, 2, 4, 2, 1, 1, 2, 4, 2, 1, 1, 2, 4, 2, 1};
inline __m128i Sc2Load16i(const int16_t* p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); }
}  // namespace

void Downscale5to1_SSE2(const uint8_t* src, int ss, uint8_t* dst, int ds, int wg, int hg) {
  Sc2Groups<5, 1, 8>(src, ss, dst, ds, wg, hg, Downscale5to1, [ss](const uint8_t* s, uint8_t* t) {
    alignas(16) int16_t col[40];
    for (int q = 0; q < 5; ++q) {
      const uint8_t* c = s + 8 * q;
      const __m128i mid = Sc2Load16i(kSc2Mid5 + 8 * q), centre = Sc2Load16i(kSc2Centre5 + 8 * q);
      const __m128i outer = _mm_add_epi16(Sc2Widen8(c), Sc2Widen8(c + 4 * static_cast<ptrdiff_t>(ss)));
      const __m128i inner = _mm_add_epi16(Sc2Widen8(c + ss), Sc2Widen8(c + 3 * static_cast<ptrdiff_t>(ss)));
      const __m128i v = _mm_add_epi16(_mm_add_epi16(outer, _mm_mullo_epi16(inner, mid)),
                                      _mm_mullo_epi16(Sc2Widen8(c + 2 * static_cast<ptrdiff_t>(ss)), centre));
      _mm_store_si128(reinterpret_cast<__m128i*>(col + 8 * q), v);
    }
    for (int k = 0; k < 8; ++k) {
      const int16_t* g = col + 5 * k;
      t[k] = Sc2Clamp((g[0] + g[1] + g[2] + g[3] + g[4] + 16) >> 5);
    }
  });
}

namespace {
// Two groups' outputs of one output row from the row's weighted column sums (16-bit lanes):
// each output weighs a column and its right neighbour, so the even-started and odd-started
// column pairs are multiply-added with the output weights and the results put in order.
// 4:3: columns c0..c7 give outputs 12c0 + 4c1, 8c1 + 8c2, 4c2 + 12c3 and the same from c4.
inline void Sc2Row43(const int16_t* col, uint8_t* o) {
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
// A D x D group from (D + 1) x (D + 1) samples of an M x M block: output row ky weighs source
// rows ky and ky + 1 (in lanes, kGroups groups of M columns), then the row's outputs two groups
// at a time.
template <int M, int D, int kGroups>
inline void Sc2WeightedGroups(const uint8_t* s, int ss, uint8_t* t, int ds, const int (&w)[D][2]) {
  alignas(16) int16_t col[M * kGroups + 8] = {};
  for (int ky = 0; ky < D; ++ky) {
    const uint8_t* a = s + static_cast<ptrdiff_t>(ky) * ss;
    const __m128i wa = _mm_set1_epi16(static_cast<short>(w[ky][0])), wb = _mm_set1_epi16(static_cast<short>(w[ky][1]));
    for (int q = 0; q < M * kGroups / 8; ++q) {
      const __m128i v = _mm_add_epi16(_mm_mullo_epi16(Sc2Widen8(a + 8 * q), wa), _mm_mullo_epi16(Sc2Widen8(a + ss + 8 * q), wb));
      _mm_store_si128(reinterpret_cast<__m128i*>(col + 8 * q), v);
    }
    uint8_t* o = t + static_cast<ptrdiff_t>(ky) * ds;
    for (int g = 0; g < kGroups; g += 2) {
      Sc2Row43(col + M * g, o + D * g);
    }
  }
}
constexpr int kSc2W43[3][2] = {{12, 4}, {8, 8}, {4, 12}};
}  // namespace

void Downscale4to3_SSE2(const uint8_t* src, int ss, uint8_t* dst, int ds, int wg, int hg) {
  Sc2Groups<4, 3, 8>(src, ss, dst, ds, wg, hg, Downscale4to3, [ss, ds](const uint8_t* s, uint8_t* t) {
    Sc2WeightedGroups<4, 3, 8>(s, ss, t, ds, kSc2W43);
  });
}

const BilinearKernels& BilinearSse2() {
  static const BilinearKernels set = [] {
    BilinearKernels k;
    // The plane, chroma and chroma-to-packed entries and the 3:1 and 3:2 ratios keep their
    // portable routines, which the kernel bench shows faster than the SSE2 forms were.
    k.ScalePacked32 = ScalePacked32_SSE2;
    k.fixed[1] = Downscale4to1_SSE2;
    k.fixed[2] = Downscale2to1_SSE2;
    k.fixed[3] = Downscale4to3_SSE2;
    k.fixed[5] = Downscale8to1_SSE2;
    k.fixed[6] = Downscale5to1_SSE2;
    return k;
  }();
  return set;
}

}  // namespace ns_vpp
