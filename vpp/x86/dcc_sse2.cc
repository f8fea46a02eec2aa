/*
 * Doubles a luma plane in both directions, steering the interpolation by four maps of sample
 * differences. DccGradients_SSE2 fills the maps, and DccUpscale2x_SSE2 then passes three row
 * stages to dcc_upscale2x_luma_by_stages, which copies the source samples to even rows and
 * columns, fills the borders and calls the stages. The diagonal rows must be finished before the
 * two axial stages run, because both read them back from dst. Shapes the vector code does not take
 * go to DccGradients or DccUpscale2x.
 */
#include <emmintrin.h>

#include <cstddef>
#include <cstring>

#include "codec/util/x86/sse2_access.h"
#include "vpp/x86/dcc_x86.h"
#include "vpp/x86/face_x86.h"

namespace ns_vpp {

namespace {

namespace s2 = ns_util::sse2;

inline __m128i DcAbsDiff8(__m128i a, __m128i b) { return _mm_sub_epi8(_mm_max_epu8(a, b), _mm_min_epu8(a, b)); }
inline __m128i DcW8(const uint8_t* p) { return _mm_unpacklo_epi8(s2::Load8(p), _mm_setzero_si128()); }
// All-ones where a > b as unsigned 16-bit values.
inline __m128i DcGreaterU16(__m128i a, __m128i b) {
  // SSE2 has only a signed greater-than for 16-bit lanes, so the saturating difference, zero
  // exactly when a <= b, is tested and inverted. For a = 40000 and b = 30000 it is 10000, giving
  // 0xffff, where a signed compare would take a as negative.
  return _mm_xor_si128(_mm_cmpeq_epi16(_mm_subs_epu16(a, b), _mm_setzero_si128()), _mm_set1_epi16(-1));
}
inline __m128i DcSelect(__m128i m, __m128i a, __m128i b) { return _mm_or_si128(_mm_and_si128(m, a), _mm_andnot_si128(m, b)); }
// Keeps the low 16 bits, so callers must hold unsigned products below 65536.
inline __m128i DcMul(__m128i v, int k) { return _mm_mullo_epi16(v, _mm_set1_epi16(static_cast<int16_t>(k))); }

inline const uint8_t* DcMap(const uint8_t* maps, int n, int pitch, int k, int y) {
  return maps + static_cast<ptrdiff_t>(k) * n + static_cast<ptrdiff_t>(y) * pitch;
}
inline uint8_t* DcOut(uint8_t* dst, int ds, int r) { return dst + static_cast<ptrdiff_t>(r) * ds; }
inline const uint8_t* DcSrc(const uint8_t* src, int ss, int y) { return src + static_cast<ptrdiff_t>(y) * ss; }

// Eight 16-bit values into the odd (even) bytes of output row `o` from byte 2 x on.
inline void DcStoreOdd(uint8_t* o, int x, __m128i v) {
  // The even bytes are loaded and put back because they may already hold finished samples.
  const __m128i cur = s2::Load16(o + 2 * x);
  s2::Store16(o + 2 * x, _mm_or_si128(_mm_and_si128(cur, _mm_set1_epi16(0x00ff)), _mm_slli_epi16(v, 8)));
}
inline void DcStoreEven(uint8_t* o, int x, __m128i v) {
  const __m128i cur = s2::Load16(o + 2 * x);
  // v is ORed in unmasked, so its lanes must not exceed 255 or they would spill into the odd
  // bytes.
  s2::Store16(o + 2 * x, _mm_or_si128(_mm_and_si128(cur, _mm_set1_epi16(static_cast<int16_t>(0xff00))), v));
}

// Steps of 8 positions over [lo, hi], the last overlapping the one before.
inline int DcStep(int x, int hi) { return x + 8 > hi + 1 ? hi - 7 : x; }
// Division by 16 toward zero.
inline __m128i DcDiv16(__m128i v) {
  // The shift alone rounds down, so negative lanes first get 15 added: -17 becomes -2 and shifts
  // to -1 instead of -2.
  return _mm_srai_epi16(_mm_add_epi16(v, _mm_and_si128(_mm_srai_epi16(v, 15), _mm_set1_epi16(15))), 4);
}

// Fills the samples centred between four source samples: row 2 y + 1, odd columns 3 to 2 width -
// 5. It interpolates along the diagonal with the clearly smaller change, or averages all four when
// neither stands out. Source columns x - 1 to x + 2 are read, hence the range 1 to width - 3.
void DcDiagonal(uint8_t* dst, int ds, const uint8_t* src, int ss, int width, int y, const uint8_t* maps, int n,
                int pitch) {
  uint8_t* o = DcOut(dst, ds, 2 * y + 1);
  for (int x0 = 1; x0 <= width - 3; x0 += 8) {
    // Width 16 gives the starts 1 and 6, as a start at 9 would reach 16, past the limit of 13.
    // Columns 6 to 8 are computed twice with equal results, since the stage reads none of the
    // samples it writes.
    const int x = DcStep(x0, width - 3);
    __m128i d1 = _mm_setzero_si128(), d2 = _mm_setzero_si128();
    for (int yy = y - 1; yy <= y + 1; ++yy) {
      const uint8_t* m0 = DcMap(maps, n, pitch, 0, yy) + x;
      const uint8_t* m1 = DcMap(maps, n, pitch, 1, yy) + x;
      // Map 0 holds differences to the lower left and map 1 to the lower right, so windows
      // starting at x and x - 1 are centred on the same output sample.
      d1 = _mm_add_epi16(d1, _mm_add_epi16(DcW8(m0), _mm_add_epi16(DcW8(m0 + 1), DcW8(m0 + 2))));
      d2 = _mm_add_epi16(d2, _mm_add_epi16(DcW8(m1 - 1), _mm_add_epi16(DcW8(m1), DcW8(m1 + 1))));
    }
    // 100 d1 > 115 d2 as 20 d1 > 23 d2 (nine-term sums of at most 2295: 23 x 2295 < 65536).
    const __m128i c1 = DcGreaterU16(DcMul(d1, 20), DcMul(d2, 23));
    // A tie decides nothing: d1 = 460 and d2 = 400 give 9200 on both sides of c1, c2 fails as
    // well, and the mean is taken.
    const __m128i c2 = DcGreaterU16(DcMul(d2, 20), DcMul(d1, 23));
    const uint8_t* rm = DcSrc(src, ss, y - 1) + x;
    const uint8_t* r0 = DcSrc(src, ss, y) + x;
    const uint8_t* r1 = DcSrc(src, ss, y + 1) + x;
    const uint8_t* r2 = DcSrc(src, ss, y + 2) + x;
    const __m128i p00 = DcW8(r0), p10 = DcW8(r0 + 1), p01 = DcW8(r1), p11 = DcW8(r1 + 1);
    // Weights -1, 9, 9, -1 over 16 along the p00 to p11 diagonal. The sum stays within -510 to
    // 4590 and so fits a signed lane.
    const __m128i cub1 = _mm_sub_epi16(_mm_sub_epi16(DcMul(_mm_add_epi16(p00, p11), 9), DcW8(rm - 1)), DcW8(r2 + 2));
    const __m128i cub2 = _mm_sub_epi16(_mm_sub_epi16(DcMul(_mm_add_epi16(p10, p01), 9), DcW8(rm + 2)), DcW8(r2 - 1));
    const __m128i mean = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(p00, p10), _mm_add_epi16(p01, p11)), 2);
    // The clamp by the pack.
    __m128i v = DcSelect(c1, DcDiv16(cub1), DcSelect(c2, DcDiv16(cub2), mean));
    v = _mm_unpacklo_epi8(_mm_packus_epi16(v, v), _mm_setzero_si128());
    DcStoreOdd(o, x, v);
  }
}

// Fills the samples between two horizontal source neighbours. Where horizontal change dominates it
// averages the diagonal samples above and below, where vertical change dominates the source pair,
// otherwise all four. Rows 2 y - 1 and 2 y + 1 must already hold their diagonal samples.
void DcAxialEven(uint8_t* dst, int ds, const uint8_t* src, int ss, int width, int y, const uint8_t* maps, int n,
                 int pitch) {
  const int r = 2 * y;
  uint8_t* o = DcOut(dst, ds, r);
  const uint8_t* above = DcOut(dst, ds, r - 1);
  const uint8_t* below = DcOut(dst, ds, r + 1);
  for (int x0 = 1; x0 <= width - 3; x0 += 8) {
    const int x = DcStep(x0, width - 3);
    const uint8_t* h0 = DcMap(maps, n, pitch, 3, y) + x;
    __m128i s5 = _mm_add_epi16(_mm_add_epi16(DcW8(DcMap(maps, n, pitch, 3, y - 1) + x), DcW8(h0 - 1)),
                               _mm_add_epi16(_mm_add_epi16(DcW8(h0), DcW8(h0 + 1)), DcW8(DcMap(maps, n, pitch, 3, y + 1) + x)));
    // One is added per term, here and in s8, which damps tiny differences: a single difference of
    // 1 in s8 gives 25 x 9 = 225 against 46 x 5 = 230 and does not decide.
    s5 = _mm_add_epi16(s5, _mm_set1_epi16(5));
    __m128i s8 = _mm_set1_epi16(8);
    for (int yy = y - 1; yy <= y; ++yy) {
      const uint8_t* v = DcMap(maps, n, pitch, 2, yy) + x;
      s8 = _mm_add_epi16(s8, _mm_add_epi16(_mm_add_epi16(DcW8(v - 1), DcW8(v)), _mm_add_epi16(DcW8(v + 1), DcW8(v + 2))));
    }
    // 800 s5 > 575 s8 as 32 s5 > 23 s8; 500 s8 > 920 s5 as 25 s8 > 46 s5.
    const __m128i t1 = DcGreaterU16(_mm_slli_epi16(s5, 5), DcMul(s8, 23));
    // With s5 at most 1280 and s8 at most 2048, the largest product is 46 x 1280 = 58880, which
    // still fits 16 bits.
    const __m128i t2 = DcGreaterU16(DcMul(s8, 25), DcMul(s5, 46));
    const __m128i a = _mm_srli_epi16(s2::Load16(above + 2 * x), 8);
    const __m128i b = _mm_srli_epi16(s2::Load16(below + 2 * x), 8);
    const uint8_t* sr = DcSrc(src, ss, y) + x;
    const __m128i pl = DcW8(sr), pr = DcW8(sr + 1);
    const __m128i four = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(a, b), _mm_add_epi16(_mm_add_epi16(pl, pr), _mm_set1_epi16(2))), 2);
    DcStoreOdd(o, x, DcSelect(t1, _mm_avg_epu16(a, b), DcSelect(t2, _mm_avg_epu16(pl, pr), four)));
  }
}

// Makes the same choice for samples between two vertical source neighbours with the maps' roles
// swapped: s5 sums vertical differences and s8 horizontal ones, so t1 here means dominant
// horizontal change and picks the source pair.
void DcAxialOdd(uint8_t* dst, int ds, const uint8_t* src, int ss, int width, int y, const uint8_t* maps, int n,
                int pitch) {
  uint8_t* o = DcOut(dst, ds, 2 * y + 1);
  for (int x0 = 2; x0 <= width - 3; x0 += 8) {
    const int x = DcStep(x0, width - 3);
    const uint8_t* v0 = DcMap(maps, n, pitch, 2, y) + x;
    __m128i s5 = _mm_add_epi16(_mm_add_epi16(DcW8(DcMap(maps, n, pitch, 2, y - 1) + x), DcW8(v0 - 1)),
                               _mm_add_epi16(_mm_add_epi16(DcW8(v0), DcW8(v0 + 1)), DcW8(DcMap(maps, n, pitch, 2, y + 1) + x)));
    s5 = _mm_add_epi16(s5, _mm_set1_epi16(5));
    __m128i s8 = _mm_set1_epi16(8);
    for (int yy = y - 1; yy <= y + 2; ++yy) {
      const uint8_t* h = DcMap(maps, n, pitch, 3, yy) + x;
      s8 = _mm_add_epi16(s8, _mm_add_epi16(DcW8(h - 1), DcW8(h)));
    }
    const __m128i t1 = DcGreaterU16(DcMul(s8, 25), DcMul(s5, 46));
    const __m128i t2 = DcGreaterU16(_mm_slli_epi16(s5, 5), DcMul(s8, 23));
    // Loading one byte early puts column 2 x - 1 into the low bytes; the next line takes column 2
    // x + 1 from the high bytes. DcStoreEven keeps both, so an overlapping step reads the same
    // values again.
    const __m128i l = _mm_and_si128(s2::Load16(o + 2 * x - 1), _mm_set1_epi16(0x00ff));
    const __m128i rr = _mm_srli_epi16(s2::Load16(o + 2 * x), 8);
    const __m128i pt = DcW8(DcSrc(src, ss, y) + x), pb = DcW8(DcSrc(src, ss, y + 1) + x);
    const __m128i four = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(pt, pb), _mm_add_epi16(_mm_add_epi16(l, rr), _mm_set1_epi16(2))), 2);
    DcStoreEven(o, x, DcSelect(t1, _mm_avg_epu16(pt, pb), DcSelect(t2, _mm_avg_epu16(l, rr), four)));
  }
}

}  // namespace

// The shape is not checked here, so callers must do it first. dst receives 2 x rows rows of 2 x
// width bytes.
void dcc_upscale2x_luma_by_stages(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride, int width,
                                  int rows, const uint8_t* maps, int n, int pitch, const DccStages& stages) {
  const int W2 = 2 * width, H2 = 2 * rows;
  auto O = [&](int r, int c) -> uint8_t& { return dst[static_cast<ptrdiff_t>(r) * dst_stride + c]; };
  auto avg2 = [](int a, int b) { return static_cast<uint8_t>((a + b + 1) >> 1); };
  auto avg4 = [](int a, int b, int c, int d) { return static_cast<uint8_t>((a + b + c + d + 2) >> 2); };
  // 1. The source samples: each source byte into an even column.
  for (int y = 0; y < rows; ++y) {
    const uint8_t* s = src + static_cast<ptrdiff_t>(y) * src_stride;
    uint8_t* o = &O(2 * y, 0);
    int x = 0;
    for (; x + 8 <= width; x += 8) {
      const __m128i v = _mm_unpacklo_epi8(s2::Load8(s + x), _mm_setzero_si128());
      if (x + 8 < width) {
        // The odd bytes are written again below (every one of them has its own rule).
        s2::Store16(o + 2 * x, v);
      } else {
        for (int i = 0; i < 8; ++i) o[2 * (x + i)] = s[x + i];
      }
    }
    for (; x < width; ++x) o[2 * x] = s[x];
  }
  // 2. The border rows.
  for (int r : {1, 3, H2 - 3})
    for (int c = 0; c < W2; c += 2) O(r, c) = avg2(O(r - 1, c), O(r + 1, c));
  for (int r : {0, 2, H2 - 4, H2 - 2})
    for (int c = 1; c <= W2 - 3; c += 2) O(r, c) = avg2(O(r, c - 1), O(r, c + 1));
  for (int r : {1, H2 - 3})
    for (int c = 1; c <= W2 - 3; c += 2)
      O(r, c) = avg4(O(r - 1, c - 1), O(r - 1, c + 1), O(r + 1, c - 1), O(r + 1, c + 1));
  for (int r : {0, 1, 2, H2 - 3, H2 - 2}) O(r, W2 - 1) = O(r, W2 - 2);
  // 3. The diagonal positions with their row borders.
  for (int r = 3; r < H2 - 3; r += 2) {
    // Output row 3 maps to y = 1 and row H2 - 5 to y = rows - 3, so the stage's reads of rows y -
    // 1 to y + 2 stay inside the source.
    stages.diagonal(dst, dst_stride, src, src_stride, width, (r - 1) / 2, maps, n, pitch);
    for (int c : {0, W2 - 4, W2 - 2}) O(r, c) = avg2(O(r - 1, c), O(r + 1, c));
    for (int c : {1, W2 - 3}) O(r, c) = avg4(O(r - 1, c - 1), O(r - 1, c + 1), O(r + 1, c - 1), O(r + 1, c + 1));
    O(r, W2 - 1) = O(r, W2 - 2);
    for (int c : {1, W2 - 3}) O(r + 1, c) = avg2(O(r + 1, c - 1), O(r + 1, c + 1));
    O(r + 1, W2 - 1) = O(r + 1, W2 - 2);
  }
  // 4. The axial positions.
  for (int y = 2; y <= rows - 3; ++y) stages.axial_even(dst, dst_stride, src, src_stride, width, y, maps, n, pitch);
  for (int y = 2; y <= rows - 3; ++y) {
    const int r = 2 * y + 1;
    stages.axial_odd(dst, dst_stride, src, src_stride, width, y, maps, n, pitch);
    // The stage covers even columns 4 to W2 - 6, so the ones next to them get a plain vertical
    // average.
    for (int c : {2, W2 - 4}) O(r, c) = avg2(O(r - 1, c), O(r + 1, c));
  }
  // This has to come last, once row H2 - 2 is complete.
  std::memcpy(&O(H2 - 1, 0), &O(H2 - 2, 0), static_cast<size_t>(W2));
}

void DccUpscale2x_SSE2(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride, int width, int rows,
                       const uint8_t* maps, int n, int pitch) {
  // DcStep's last start is width - 10 and must not fall below the first one, 2 in DcAxialOdd; a
  // width of 16 or more ensures that.
  if (rows < 6 || (rows & 1) != 0 || width < 16 || (width & 15) != 0) {
    DccUpscale2x(dst, dst_stride, src, src_stride, width, rows, maps, n, pitch);
    return;
  }
  static const DccStages kStages = {DcDiagonal, DcAxialEven, DcAxialOdd};
  dcc_upscale2x_luma_by_stages(dst, dst_stride, src, src_stride, width, rows, maps, n, pitch, kStages);
}

// Writes four maps, each n bytes after the one before: the absolute difference of a sample to its
// lower left, lower right, lower and right neighbour. Positions whose left or right neighbour lies
// outside the row get 0.
void DccGradients_SSE2(uint8_t* maps, int n, int pitch, const uint8_t* src, int src_stride, int width, int rows) {
  if (width < 16 || (width & 15) != 0) {
    DccGradients(maps, n, pitch, src, src_stride, width, rows);
    return;
  }
  const __m128i first_lane = _mm_setr_epi8(0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i last_lane = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0);
  for (int y = 0; y < rows; ++y) {
    const uint8_t* p = src + static_cast<ptrdiff_t>(y) * src_stride;
    // In the last row map 2 is therefore 0 and the diagonal maps turn into horizontal differences:
    // for samples 10, 14, 20 the middle one gets 4, 6, 0 and 6.
    const uint8_t* q = y + 1 < rows ? p + src_stride : p;  // the last row repeats
    uint8_t* r[4];
    for (int k = 0; k < 4; ++k) r[k] = maps + static_cast<ptrdiff_t>(k) * n + static_cast<ptrdiff_t>(y) * pitch;
    __m128i q_prev = _mm_setzero_si128();
    for (int x = 0; x < width; x += 16) {
      const bool last = x + 16 >= width;
      const __m128i pc = s2::Load16(p + x), qc = s2::Load16(q + x);
      // The next chunk's first samples (none after the last chunk: those lanes give 0).
      const __m128i pn_first = last ? _mm_setzero_si128() : _mm_cvtsi32_si128(p[x + 16]);
      const __m128i qn_first = last ? _mm_setzero_si128() : _mm_cvtsi32_si128(q[x + 16]);
      const __m128i pn = _mm_or_si128(_mm_srli_si128(pc, 1), _mm_slli_si128(pn_first, 15));
      const __m128i qn = _mm_or_si128(_mm_srli_si128(qc, 1), _mm_slli_si128(qn_first, 15));
      const __m128i qp = _mm_or_si128(_mm_slli_si128(qc, 1), _mm_srli_si128(q_prev, 15));
      __m128i dl = DcAbsDiff8(pc, qp), dr = DcAbsDiff8(pc, qn), dh = DcAbsDiff8(pc, pn);
      // Lane 0 has no left neighbour and was compared with a shifted-in zero; unmasked, a sample
      // of 200 would leave 200 in the map.
      if (x == 0) dl = _mm_and_si128(dl, first_lane);
      if (last) {
        dr = _mm_and_si128(dr, last_lane);
        dh = _mm_and_si128(dh, last_lane);
      }
      s2::Store16(r[0] + x, dl);
      s2::Store16(r[1] + x, dr);
      s2::Store16(r[2] + x, DcAbsDiff8(pc, qc));
      s2::Store16(r[3] + x, dh);
      // Kept so that the next chunk's lane 0 finds its lower left sample.
      q_prev = qc;
    }
  }
}

const DccKernels& DccSse2() {
  static const DccKernels set = [] {
    DccKernels k;
    k.DccGradients = DccGradients_SSE2;
    k.DccUpscale2x = DccUpscale2x_SSE2;
    k.UpsampleBilinear2x = UpsampleBilinear2x_SSE2;
    return k;
  }();
  return set;
}

}  // namespace ns_vpp
