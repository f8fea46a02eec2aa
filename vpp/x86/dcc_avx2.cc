/*
 * Doubles an 8-bit plane in both directions, choosing an interpolation direction for inner
 * in-between pixels from local gradients, 16 results per step. DccGradients_AVX2 fills four maps
 * of absolute neighbour differences, and DccUpscale2x_AVX2 has them read back by three stage
 * functions that it hands to a shared driver. The diagonal stage must have written the odd output
 * rows an axial stage looks at before that stage runs, because both axial stages average its
 * results with source pixels. Each stage changes one byte of every output pair and merges the
 * other back. Shapes the steps cannot cover go to the SSE2 forms.
 */
#include <immintrin.h>

#include <cstddef>

#include "vpp/x86/dcc_x86.h"

namespace ns_vpp {

namespace {

HVQ_TARGET("avx2") inline __m256i DxW16(const uint8_t* p) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}
HVQ_TARGET("avx2") inline __m256i DxLoad(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
HVQ_TARGET("avx2") inline void DxStore(uint8_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
// AVX2 has no unsigned 16-bit greater-than. The saturating subtract gives 0 exactly when a <= b,
// and the xor inverts that mask. A signed compare would fail on the weighted sums: nine
// differences of 255 times 23 make 52785, above 32767.
HVQ_TARGET("avx2") inline __m256i DxGreaterU16(__m256i a, __m256i b) {
  return _mm256_xor_si256(_mm256_cmpeq_epi16(_mm256_subs_epu16(a, b), _mm256_setzero_si256()), _mm256_set1_epi16(-1));
}
HVQ_TARGET("avx2") inline __m256i DxSelect(__m256i m, __m256i a, __m256i b) { return _mm256_blendv_epi8(b, a, m); }
HVQ_TARGET("avx2") inline __m256i DxMul(__m256i v, int k) { return _mm256_mullo_epi16(v, _mm256_set1_epi16(static_cast<int16_t>(k))); }
// Signed division by 16 that rounds toward zero, where a plain shift rounds down: -17 + 15 = -2
// shifts to -1, while -17 alone would shift to -2.
HVQ_TARGET("avx2") inline __m256i DxDiv16(__m256i v) {
  return _mm256_srai_epi16(_mm256_add_epi16(v, _mm256_and_si256(_mm256_srai_epi16(v, 15), _mm256_set1_epi16(15))), 4);
}
HVQ_TARGET("avx2") inline __m256i DxAbsDiff8(__m256i a, __m256i b) {
  return _mm256_sub_epi8(_mm256_max_epu8(a, b), _mm256_min_epu8(a, b));
}

// Maps are planes n bytes apart with rows pitch bytes apart. Plane 0 holds differences to the
// pixel down-left, 1 down-right, 2 below, 3 to the right; DccGradients_AVX2 writes the same order.
inline const uint8_t* DxMap(const uint8_t* maps, int n, int pitch, int k, int y) {
  return maps + static_cast<ptrdiff_t>(k) * n + static_cast<ptrdiff_t>(y) * pitch;
}
inline const uint8_t* DxSrc(const uint8_t* src, int ss, int y) { return src + static_cast<ptrdiff_t>(y) * ss; }
inline uint8_t* DxOut(uint8_t* dst, int ds, int r) { return dst + static_cast<ptrdiff_t>(r) * ds; }

// 16 positions per step over [lo, hi], the last step overlapping the one before.
inline int DxStep(int x, int hi) { return x + 16 > hi + 1 ? hi - 15 : x; }

// Fills odd columns 2x+1 of output row 2y+1, the centre of four source pixels. It reads source
// rows y-1 to y+2, so y must lie in 1 to rows-3; x from 1 to width-3 keeps the taps at x-1 and x+2
// inside the row.
HVQ_TARGET("avx2")
void DxDiagonal(uint8_t* dst, int ds, const uint8_t* src, int ss, int width, int y, const uint8_t* maps, int n,
                int pitch) {
  uint8_t* o = DxOut(dst, ds, 2 * y + 1);
  const int hi = width - 3;
  for (int x0 = 1; x0 <= hi; x0 += 16) {
    // With width 32, hi is 29 and the steps start at 1 and 14, so 14 to 16 are computed twice. The
    // results depend on source and maps alone, so the second store repeats the same bytes.
    const int x = DxStep(x0, hi);
    __m256i d1 = _mm256_setzero_si256(), d2 = _mm256_setzero_si256();
    for (int yy = y - 1; yy <= y + 1; ++yy) {
      const uint8_t* m0 = DxMap(maps, n, pitch, 0, yy) + x;
      const uint8_t* m1 = DxMap(maps, n, pitch, 1, yy) + x;
      // Map 0 is read one column further right because the down-left pair crossing this centre is
      // stored at x+1, the down-right pair at x. Both 3x3 sums are thus centred on the same output
      // pixel.
      d1 = _mm256_add_epi16(d1, _mm256_add_epi16(DxW16(m0), _mm256_add_epi16(DxW16(m0 + 1), DxW16(m0 + 2))));
      d2 = _mm256_add_epi16(d2, _mm256_add_epi16(DxW16(m1 - 1), _mm256_add_epi16(DxW16(m1), DxW16(m1 + 1))));
    }
    // A direction wins when the other diagonal's sum is over 1.15 times its own (23/20). With d1 =
    // 24 and d2 = 20, 480 > 460 selects the p00-p11 line, which varies less; with d1 = 23, 460 >
    // 460 fails and the mean is used.
    const __m256i c1 = DxGreaterU16(DxMul(d1, 20), DxMul(d2, 23));
    const __m256i c2 = DxGreaterU16(DxMul(d2, 20), DxMul(d1, 23));
    const uint8_t* rm = DxSrc(src, ss, y - 1) + x;
    const uint8_t* r0 = DxSrc(src, ss, y) + x;
    const uint8_t* r1 = DxSrc(src, ss, y + 1) + x;
    const uint8_t* r2 = DxSrc(src, ss, y + 2) + x;
    const __m256i p00 = DxW16(r0), p10 = DxW16(r0 + 1), p01 = DxW16(r1), p11 = DxW16(r1 + 1);
    // Four taps of -1, 9, 9, -1 over 16 along the diagonal. The sum spans -510 to 4590, which fits
    // signed words, but the quotient can reach 286 or go below 0, hence the clamp that follows.
    const __m256i cub1 = _mm256_sub_epi16(_mm256_sub_epi16(DxMul(_mm256_add_epi16(p00, p11), 9), DxW16(rm - 1)), DxW16(r2 + 2));
    const __m256i cub2 = _mm256_sub_epi16(_mm256_sub_epi16(DxMul(_mm256_add_epi16(p10, p01), 9), DxW16(rm + 2)), DxW16(r2 - 1));
    // This mean truncates, whereas the axial stages add 2 before the shift; making them alike
    // would change output bytes.
    const __m256i mean = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(p00, p10), _mm256_add_epi16(p01, p11)), 2);
    __m256i v = DxSelect(c1, DxDiv16(cub1), DxSelect(c2, DxDiv16(cub2), mean));
    v = _mm256_max_epi16(_mm256_min_epi16(v, _mm256_set1_epi16(255)), _mm256_setzero_si256());
    const __m256i cur = DxLoad(o + 2 * x);
    DxStore(o + 2 * x, _mm256_or_si256(_mm256_and_si256(cur, _mm256_set1_epi16(0x00ff)), _mm256_slli_epi16(v, 8)));
  }
}

// Fills odd columns of even output row 2y, between source pixels x and x+1. The vertical
// neighbours are bytes of output rows 2y-1 and 2y+1, so DxDiagonal must already have run for y-1
// and y.
HVQ_TARGET("avx2")
void DxAxialEven(uint8_t* dst, int ds, const uint8_t* src, int ss, int width, int y, const uint8_t* maps, int n,
                 int pitch) {
  const int r = 2 * y;
  uint8_t* o = DxOut(dst, ds, r);
  const uint8_t* above = DxOut(dst, ds, r - 1);
  const uint8_t* below = DxOut(dst, ds, r + 1);
  const int hi = width - 3;
  for (int x0 = 1; x0 <= hi; x0 += 16) {
    const int x = DxStep(x0, hi);
    const uint8_t* h0 = DxMap(maps, n, pitch, 3, y) + x;
    __m256i s5 = _mm256_add_epi16(_mm256_add_epi16(DxW16(DxMap(maps, n, pitch, 3, y - 1) + x), DxW16(h0 - 1)),
                                  _mm256_add_epi16(_mm256_add_epi16(DxW16(h0), DxW16(h0 + 1)), DxW16(DxMap(maps, n, pitch, 3, y + 1) + x)));
    s5 = _mm256_add_epi16(s5, _mm256_set1_epi16(5));
    __m256i s8 = _mm256_set1_epi16(8);
    for (int yy = y - 1; yy <= y; ++yy) {
      const uint8_t* v = DxMap(maps, n, pitch, 2, yy) + x;
      s8 = _mm256_add_epi16(s8, _mm256_add_epi16(_mm256_add_epi16(DxW16(v - 1), DxW16(v)), _mm256_add_epi16(DxW16(v + 1), DxW16(v + 2))));
    }
    // Compares the mean of five horizontal differences with that of eight vertical ones without
    // dividing: s5/5 > 1.15 * s8/8 becomes 32*s5 > 23*s8. On flat input s5 = 5 and s8 = 8, so 160
    // > 184 and 200 > 230 both fail and the four-point average is taken. The largest product, 1280
    // * 46 = 58880, still fits an unsigned word.
    const __m256i t1 = DxGreaterU16(_mm256_slli_epi16(s5, 5), DxMul(s8, 23));
    const __m256i t2 = DxGreaterU16(DxMul(s8, 25), DxMul(s5, 46));
    const __m256i a = _mm256_srli_epi16(DxLoad(above + 2 * x), 8);
    const __m256i b = _mm256_srli_epi16(DxLoad(below + 2 * x), 8);
    const uint8_t* sr = DxSrc(src, ss, y) + x;
    const __m256i pl = DxW16(sr), pr = DxW16(sr + 1);
    const __m256i four = _mm256_srli_epi16(
        _mm256_add_epi16(_mm256_add_epi16(a, b), _mm256_add_epi16(_mm256_add_epi16(pl, pr), _mm256_set1_epi16(2))), 2);
    const __m256i v = DxSelect(t1, _mm256_avg_epu16(a, b), DxSelect(t2, _mm256_avg_epu16(pl, pr), four));
    const __m256i cur = DxLoad(o + 2 * x);
    DxStore(o + 2 * x, _mm256_or_si256(_mm256_and_si256(cur, _mm256_set1_epi16(0x00ff)), _mm256_slli_epi16(v, 8)));
  }
}

// Fills even columns of odd output row 2y+1, between source rows y and y+1. It starts at x = 2
// because the left neighbour is output column 2x-1, and the first column DxDiagonal writes is 3.
HVQ_TARGET("avx2")
void DxAxialOdd(uint8_t* dst, int ds, const uint8_t* src, int ss, int width, int y, const uint8_t* maps, int n,
                int pitch) {
  uint8_t* o = DxOut(dst, ds, 2 * y + 1);
  const int hi = width - 3;
  for (int x0 = 2; x0 <= hi; x0 += 16) {
    const int x = DxStep(x0, hi);
    const uint8_t* v0 = DxMap(maps, n, pitch, 2, y) + x;
    __m256i s5 = _mm256_add_epi16(_mm256_add_epi16(DxW16(DxMap(maps, n, pitch, 2, y - 1) + x), DxW16(v0 - 1)),
                                  _mm256_add_epi16(_mm256_add_epi16(DxW16(v0), DxW16(v0 + 1)), DxW16(DxMap(maps, n, pitch, 2, y + 1) + x)));
    s5 = _mm256_add_epi16(s5, _mm256_set1_epi16(5));
    __m256i s8 = _mm256_set1_epi16(8);
    for (int yy = y - 1; yy <= y + 2; ++yy) {
      const uint8_t* h = DxMap(maps, n, pitch, 3, yy) + x;
      s8 = _mm256_add_epi16(s8, _mm256_add_epi16(DxW16(h - 1), DxW16(h)));
    }
    // The roles swap against DxAxialEven: here s8 sums horizontal differences and s5 vertical
    // ones, so t1 still means strong horizontal change and picks the vertical pair.
    const __m256i t1 = DxGreaterU16(DxMul(s8, 25), DxMul(s5, 46));
    const __m256i t2 = DxGreaterU16(_mm256_slli_epi16(s5, 5), DxMul(s8, 23));
    // Loading one byte early puts column 2x-1 in the low bytes; column 2x+1 sits in the high bytes
    // of the aligned pair. This stage rewrites neither, so the overlapping last step sees
    // unchanged neighbours.
    const __m256i l = _mm256_and_si256(DxLoad(o + 2 * x - 1), _mm256_set1_epi16(0x00ff));
    const __m256i rr = _mm256_srli_epi16(DxLoad(o + 2 * x), 8);
    const __m256i pt = DxW16(DxSrc(src, ss, y) + x), pb = DxW16(DxSrc(src, ss, y + 1) + x);
    const __m256i four = _mm256_srli_epi16(
        _mm256_add_epi16(_mm256_add_epi16(pt, pb), _mm256_add_epi16(_mm256_add_epi16(l, rr), _mm256_set1_epi16(2))), 2);
    const __m256i v = DxSelect(t1, _mm256_avg_epu16(pt, pb), DxSelect(t2, _mm256_avg_epu16(l, rr), four));
    const __m256i cur = DxLoad(o + 2 * x);
    DxStore(o + 2 * x, _mm256_or_si256(_mm256_and_si256(cur, _mm256_set1_epi16(static_cast<int16_t>(0xff00))), v));
  }
}

// The driver calls the stages through these wrappers, which clear the upper register halves on
// return to avoid the penalty of mixing AVX with legacy SSE code.
HVQ_TARGET("avx2")
void DxDiagonalV(uint8_t* dst, int ds, const uint8_t* src, int ss, int width, int y, const uint8_t* maps, int n, int pitch) {
  DxDiagonal(dst, ds, src, ss, width, y, maps, n, pitch);
  _mm256_zeroupper();
}
HVQ_TARGET("avx2")
void DxAxialEvenV(uint8_t* dst, int ds, const uint8_t* src, int ss, int width, int y, const uint8_t* maps, int n, int pitch) {
  DxAxialEven(dst, ds, src, ss, width, y, maps, n, pitch);
  _mm256_zeroupper();
}
HVQ_TARGET("avx2")
void DxAxialOddV(uint8_t* dst, int ds, const uint8_t* src, int ss, int width, int y, const uint8_t* maps, int n, int pitch) {
  DxAxialOdd(dst, ds, src, ss, width, y, maps, n, pitch);
  _mm256_zeroupper();
}

}  // namespace

// The maps must already hold the gradients of this same source. At width 16 the stages would have
// hi = 13 and DxStep would return -2, before the row, hence the width test.
HVQ_TARGET("avx2")
void DccUpscale2x_AVX2(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride, int width, int rows,
                       const uint8_t* maps, int n, int pitch) {
  // Steps of 16 need at least 16 inner positions (width 32 and more); narrower rows take the
  // SSE2 form, which serves every width it is built for.
  if (rows < 6 || (rows & 1) != 0 || width < 32 || (width & 15) != 0) {
    DccUpscale2x_SSE2(dst, dst_stride, src, src_stride, width, rows, maps, n, pitch);
    return;
  }
  static const DccStages kStages = {DxDiagonalV, DxAxialEvenV, DxAxialOddV};
  dcc_upscale2x_luma_by_stages(dst, dst_stride, src, src_stride, width, rows, maps, n, pitch, kStages);
}

HVQ_TARGET("avx2")
void DccGradients_AVX2(uint8_t* maps, int n, int pitch, const uint8_t* src, int src_stride, int width, int rows) {
  // 32 columns per step where the row has them; a width that is an odd multiple of 16 ends with
  // the SSE2 form's 16-column step, so nothing is stored past a row.
  if (width < 32 || (width & 15) != 0) {
    DccGradients_SSE2(maps, n, pitch, src, src_stride, width, rows);
    return;
  }
  const __m256i ones = _mm256_set1_epi8(-1);
  for (int y = 0; y < rows; ++y) {
    const uint8_t* p = src + static_cast<ptrdiff_t>(y) * src_stride;
    // The last row stands in for its missing successor: map 2 becomes 0 there and both diagonal
    // maps turn into horizontal differences.
    const uint8_t* q = y + 1 < rows ? p + src_stride : p;
    uint8_t* r[4];
    for (int k = 0; k < 4; ++k) r[k] = maps + static_cast<ptrdiff_t>(k) * n + static_cast<ptrdiff_t>(y) * pitch;
    for (int x0 = 0; x0 < width; x0 += 32) {
      // Width 48 takes steps at 0 and 16, so columns 16 to 31 are written twice with equal values.
      // At width 32 the single step is both first and last.
      const int x = x0 + 32 > width ? width - 32 : x0;  // the last step overlaps
      const bool first = x == 0, last = x + 32 == width;
      const __m256i pc = DxLoad(p + x), qc = DxLoad(q + x);
      // Neighbours by unaligned loads inside the row; the lanes at the row's ends take a
      // neighbour from inside the row and are cleared afterwards, as the twin leaves them 0.
      const __m256i pn = last ? _mm256_alignr_epi8(_mm256_permute2x128_si256(pc, pc, 0x81), pc, 1) : DxLoad(p + x + 1);
      const __m256i qn = last ? _mm256_alignr_epi8(_mm256_permute2x128_si256(qc, qc, 0x81), qc, 1) : DxLoad(q + x + 1);
      // The byte align works within 128-bit halves, so the permute supplies the bytes that cross
      // the middle. It shifts a 0 into the end lane, whose difference would then be the pixel
      // itself; the masks below clear it.
      const __m256i qp = first ? _mm256_alignr_epi8(qc, _mm256_permute2x128_si256(qc, qc, 0x08), 15) : DxLoad(q + x - 1);
      __m256i dl = DxAbsDiff8(pc, qp), dr = DxAbsDiff8(pc, qn), dh = DxAbsDiff8(pc, pn);
      if (first) dl = _mm256_and_si256(dl, _mm256_insert_epi8(ones, 0, 0));
      if (last) {
        const __m256i keep = _mm256_insert_epi8(ones, 0, 31);
        dr = _mm256_and_si256(dr, keep);
        dh = _mm256_and_si256(dh, keep);
      }
      DxStore(r[0] + x, dl);
      DxStore(r[1] + x, dr);
      DxStore(r[2] + x, DxAbsDiff8(pc, qc));
      DxStore(r[3] + x, dh);
    }
  }
  _mm256_zeroupper();
}

// Built once, on the first call. The entries execute AVX2 instructions, so a caller must know the
// processor has them before using the set.
const DccKernels& DccAvx2() {
  static const DccKernels set = [] {
    DccKernels k;
    k.DccGradients = DccGradients_AVX2;
    k.DccUpscale2x = DccUpscale2x_AVX2;
    return k;
  }();
  return set;
}

}  // namespace ns_vpp
