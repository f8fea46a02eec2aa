/*
 * Provides the luma doubling of the SSE2 form with SSE4.1 instructions for widening and selecting.
 * DccUpscale2x_SSE41 checks the shape and passes the three D4 stages to
 * dcc_upscale2x_luma_by_stages, which does the borders and fixes the order of calls. The stages
 * share no state except dst: the diagonal one writes samples that both axial ones read back. The
 * arithmetic is that of the SSE2 stages step for step, so a change to a weight or threshold has to
 * be made in both.
 */
#include <smmintrin.h>

#include <cstddef>

#include "vpp/x86/dcc_x86.h"

namespace ns_vpp {

namespace {

HVQ_TARGET("sse4.1") inline void D4Store16(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

HVQ_TARGET("sse4.1") inline __m128i D4AbsDiff8(__m128i a, __m128i b) { return _mm_sub_epi8(_mm_max_epu8(a, b), _mm_min_epu8(a, b)); }
HVQ_TARGET("sse4.1") inline __m128i D4W8(const uint8_t* p) {
  // Loads exactly 8 bytes and leaves the high byte of each lane zero, so the sums that follow
  // start from values of 0 to 255.
  return _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}
// All-ones where a > b as unsigned 16-bit values.
HVQ_TARGET("sse4.1") inline __m128i D4GreaterU16(__m128i a, __m128i b) {
  // The saturating difference is zero for a <= b, equality included, so equal values give an
  // all-zero lane.
  return _mm_xor_si128(_mm_cmpeq_epi16(_mm_subs_epu16(a, b), _mm_setzero_si128()), _mm_set1_epi16(-1));
}
// The blend takes its second operand where the top bit of a mask byte is set, hence b before a.
// Both bytes of a lane must agree, which the masks from D4GreaterU16 ensure.
HVQ_TARGET("sse4.1") inline __m128i D4Select(__m128i m, __m128i a, __m128i b) { return _mm_blendv_epi8(b, a, m); }
HVQ_TARGET("sse4.1") inline __m128i D4Mul(__m128i v, int k) { return _mm_mullo_epi16(v, _mm_set1_epi16(static_cast<int16_t>(k))); }

HVQ_TARGET("sse4.1") inline const uint8_t* D4Map(const uint8_t* maps, int n, int pitch, int k, int y) {
  return maps + static_cast<ptrdiff_t>(k) * n + static_cast<ptrdiff_t>(y) * pitch;
}
HVQ_TARGET("sse4.1") inline uint8_t* D4Out(uint8_t* dst, int ds, int r) { return dst + static_cast<ptrdiff_t>(r) * ds; }
HVQ_TARGET("sse4.1") inline const uint8_t* D4Src(const uint8_t* src, int ss, int y) { return src + static_cast<ptrdiff_t>(y) * ss; }

// Eight 16-bit values into the odd (even) bytes of output row `o` from byte 2 x on.
HVQ_TARGET("sse4.1") inline void D4StoreOdd(uint8_t* o, int x, __m128i v) {
  const __m128i cur = _mm_loadu_si128(reinterpret_cast<const __m128i*>(o + 2 * x));
  // The shift moves the sample into the odd byte and clears the even one, so the OR cannot disturb
  // the kept neighbour.
  D4Store16(o + 2 * x, _mm_or_si128(_mm_and_si128(cur, _mm_set1_epi16(0x00ff)), _mm_slli_epi16(v, 8)));
}
HVQ_TARGET("sse4.1") inline void D4StoreEven(uint8_t* o, int x, __m128i v) {
  const __m128i cur = _mm_loadu_si128(reinterpret_cast<const __m128i*>(o + 2 * x));
  D4Store16(o + 2 * x, _mm_or_si128(_mm_and_si128(cur, _mm_set1_epi16(static_cast<int16_t>(0xff00))), v));
}

// Steps of 8 positions over [lo, hi], the last overlapping the one before.
HVQ_TARGET("sse4.1") inline int D4Step(int x, int hi) { return x + 8 > hi + 1 ? hi - 7 : x; }
// Division by 16 toward zero.
HVQ_TARGET("sse4.1") inline __m128i D4Div16(__m128i v) {
  return _mm_srai_epi16(_mm_add_epi16(v, _mm_and_si128(_mm_srai_epi16(v, 15), _mm_set1_epi16(15))), 4);
}

// Picks a direction for each centre sample from nine differences per diagonal. A large d1 means
// strong change from upper right to lower left, so c1 interpolates along the other diagonal,
// through p00 and p11.
HVQ_TARGET("sse4.1") void D4Diagonal(uint8_t* dst, int ds, const uint8_t* src, int ss, int width, int y, const uint8_t* maps, int n,
                int pitch) {
  uint8_t* o = D4Out(dst, ds, 2 * y + 1);
  for (int x0 = 1; x0 <= width - 3; x0 += 8) {
    // For width 32 the starts are 1, 9, 17 and 22: the last would be 25 and reach 32, past the
    // limit of 29, so it moves back and repeats columns 22 to 24.
    const int x = D4Step(x0, width - 3);
    __m128i d1 = _mm_setzero_si128(), d2 = _mm_setzero_si128();
    for (int yy = y - 1; yy <= y + 1; ++yy) {
      const uint8_t* m0 = D4Map(maps, n, pitch, 0, yy) + x;
      const uint8_t* m1 = D4Map(maps, n, pitch, 1, yy) + x;
      d1 = _mm_add_epi16(d1, _mm_add_epi16(D4W8(m0), _mm_add_epi16(D4W8(m0 + 1), D4W8(m0 + 2))));
      d2 = _mm_add_epi16(d2, _mm_add_epi16(D4W8(m1 - 1), _mm_add_epi16(D4W8(m1), D4W8(m1 + 1))));
    }
    // 100 d1 > 115 d2 as 20 d1 > 23 d2 (nine-term sums of at most 2295: 23 x 2295 < 65536).
    const __m128i c1 = D4GreaterU16(D4Mul(d1, 20), D4Mul(d2, 23));
    // For d1 = 900 and d2 = 700, c1 compares 18000 with 16100 and holds, while c2 compares 14000
    // with 20700 and fails. The two can never hold together.
    const __m128i c2 = D4GreaterU16(D4Mul(d2, 20), D4Mul(d1, 23));
    const uint8_t* rm = D4Src(src, ss, y - 1) + x;
    const uint8_t* r0 = D4Src(src, ss, y) + x;
    const uint8_t* r1 = D4Src(src, ss, y + 1) + x;
    const uint8_t* r2 = D4Src(src, ss, y + 2) + x;
    const __m128i p00 = D4W8(r0), p10 = D4W8(r0 + 1), p01 = D4W8(r1), p11 = D4W8(r1 + 1);
    // The negative outer weights can push the result beyond the inner pair: p00 = p11 = 100 with
    // both outer samples at 20 gives (1800 - 40) / 16 = 110.
    const __m128i cub1 = _mm_sub_epi16(_mm_sub_epi16(D4Mul(_mm_add_epi16(p00, p11), 9), D4W8(rm - 1)), D4W8(r2 + 2));
    const __m128i cub2 = _mm_sub_epi16(_mm_sub_epi16(D4Mul(_mm_add_epi16(p10, p01), 9), D4W8(rm + 2)), D4W8(r2 - 1));
    // No rounding term is added, unlike in the axial averages, so samples 1, 1, 1, 0 give 0.
    const __m128i mean = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(p00, p10), _mm_add_epi16(p01, p11)), 2);
    // The clamp by the pack.
    __m128i v = D4Select(c1, D4Div16(cub1), D4Select(c2, D4Div16(cub2), mean));
    // Packing limits each lane to 0 to 255, for example 4590 / 16 = 286 to 255, and unpacking with
    // zero restores 16-bit lanes for the store.
    v = _mm_unpacklo_epi8(_mm_packus_epi16(v, v), _mm_setzero_si128());
    D4StoreOdd(o, x, v);
  }
}

// Works on row 2 y, whose even columns are source samples, and needs the diagonal rows directly
// above and below it.
HVQ_TARGET("sse4.1") void D4AxialEven(uint8_t* dst, int ds, const uint8_t* src, int ss, int width, int y, const uint8_t* maps, int n,
                 int pitch) {
  const int r = 2 * y;
  uint8_t* o = D4Out(dst, ds, r);
  const uint8_t* above = D4Out(dst, ds, r - 1);
  const uint8_t* below = D4Out(dst, ds, r + 1);
  for (int x0 = 1; x0 <= width - 3; x0 += 8) {
    const int x = D4Step(x0, width - 3);
    const uint8_t* h0 = D4Map(maps, n, pitch, 3, y) + x;
    __m128i s5 = _mm_add_epi16(_mm_add_epi16(D4W8(D4Map(maps, n, pitch, 3, y - 1) + x), D4W8(h0 - 1)),
                               _mm_add_epi16(_mm_add_epi16(D4W8(h0), D4W8(h0 + 1)), D4W8(D4Map(maps, n, pitch, 3, y + 1) + x)));
    s5 = _mm_add_epi16(s5, _mm_set1_epi16(5));
    __m128i s8 = _mm_set1_epi16(8);
    for (int yy = y - 1; yy <= y; ++yy) {
      const uint8_t* v = D4Map(maps, n, pitch, 2, yy) + x;
      s8 = _mm_add_epi16(s8, _mm_add_epi16(_mm_add_epi16(D4W8(v - 1), D4W8(v)), _mm_add_epi16(D4W8(v + 1), D4W8(v + 2))));
    }
    // 800 s5 > 575 s8 as 32 s5 > 23 s8; 500 s8 > 920 s5 as 25 s8 > 46 s5.
    const __m128i t1 = D4GreaterU16(_mm_slli_epi16(s5, 5), D4Mul(s8, 23));
    // With average differences of 20 horizontally and 10 vertically, s5 = 105 and s8 = 88. Then t1
    // compares 3360 with 2024 and holds, so the vertical pair a and b is averaged.
    const __m128i t2 = D4GreaterU16(D4Mul(s8, 25), D4Mul(s5, 46));
    // The high byte of each lane is the odd column 2 x + 1, where the diagonal stage put its
    // samples.
    const __m128i a = _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(above + 2 * x)), 8);
    const __m128i b = _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(below + 2 * x)), 8);
    const uint8_t* sr = D4Src(src, ss, y) + x;
    const __m128i pl = D4W8(sr), pr = D4W8(sr + 1);
    const __m128i four = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(a, b), _mm_add_epi16(_mm_add_epi16(pl, pr), _mm_set1_epi16(2))), 2);
    D4StoreOdd(o, x, D4Select(t1, _mm_avg_epu16(a, b), D4Select(t2, _mm_avg_epu16(pl, pr), four)));
  }
}

// Works on the even columns of row 2 y + 1, using source samples above and below and the diagonal
// samples to either side. It starts at x = 2 because the caller fills output column 2 itself.
HVQ_TARGET("sse4.1") void D4AxialOdd(uint8_t* dst, int ds, const uint8_t* src, int ss, int width, int y, const uint8_t* maps, int n,
                int pitch) {
  uint8_t* o = D4Out(dst, ds, 2 * y + 1);
  for (int x0 = 2; x0 <= width - 3; x0 += 8) {
    const int x = D4Step(x0, width - 3);
    const uint8_t* v0 = D4Map(maps, n, pitch, 2, y) + x;
    __m128i s5 = _mm_add_epi16(_mm_add_epi16(D4W8(D4Map(maps, n, pitch, 2, y - 1) + x), D4W8(v0 - 1)),
                               _mm_add_epi16(_mm_add_epi16(D4W8(v0), D4W8(v0 + 1)), D4W8(D4Map(maps, n, pitch, 2, y + 1) + x)));
    s5 = _mm_add_epi16(s5, _mm_set1_epi16(5));
    __m128i s8 = _mm_set1_epi16(8);
    for (int yy = y - 1; yy <= y + 2; ++yy) {
      const uint8_t* h = D4Map(maps, n, pitch, 3, yy) + x;
      // Eight horizontal differences: columns x - 1 and x are the steps into and out of sample x,
      // over rows y - 1 to y + 2.
      s8 = _mm_add_epi16(s8, _mm_add_epi16(D4W8(h - 1), D4W8(h)));
    }
    const __m128i t1 = D4GreaterU16(D4Mul(s8, 25), D4Mul(s5, 46));
    const __m128i t2 = D4GreaterU16(_mm_slli_epi16(s5, 5), D4Mul(s8, 23));
    // The load starts at an odd address offset, so the low byte of each lane is column 2 x - 1,
    // the left diagonal sample.
    const __m128i l = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(o + 2 * x - 1)), _mm_set1_epi16(0x00ff));
    const __m128i rr = _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(o + 2 * x)), 8);
    const __m128i pt = D4W8(D4Src(src, ss, y) + x), pb = D4W8(D4Src(src, ss, y + 1) + x);
    const __m128i four = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(pt, pb), _mm_add_epi16(_mm_add_epi16(l, rr), _mm_set1_epi16(2))), 2);
    D4StoreEven(o, x, D4Select(t1, _mm_avg_epu16(pt, pb), D4Select(t2, _mm_avg_epu16(l, rr), four)));
  }
}

}  // namespace

HVQ_TARGET("sse4.1")
void DccUpscale2x_SSE41(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride, int width, int rows,
                        const uint8_t* maps, int n, int pitch) {
  // Must stay ahead of the stages, which do not test the width and would start before the row if
  // it were too small.
  if (rows < 6 || (rows & 1) != 0 || width < 16 || (width & 15) != 0) {
    DccUpscale2x(dst, dst_stride, src, src_stride, width, rows, maps, n, pitch);
    return;
  }
  static const DccStages kStages = {D4Diagonal, D4AxialEven, D4AxialOdd};
  dcc_upscale2x_luma_by_stages(dst, dst_stride, src, src_stride, width, rows, maps, n, pitch, kStages);
}

// Built once on first use. Only the luma entry is set here; the others keep what constructing
// DccKernels gives them.
const DccKernels& DccSse41() {
  static const DccKernels set = [] {
    DccKernels k;
    k.DccUpscale2x = DccUpscale2x_SSE41;
    return k;
  }();
  return set;
}

}  // namespace ns_vpp
