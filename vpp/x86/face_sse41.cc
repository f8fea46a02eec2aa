/*
 * Provides the SSE4.1 steps of an edge-aware smoothing filter and the set that hands them out. An
 * 8-bit plane is transposed and widened to 16 bits at a scale of 128, recursive passes pull each
 * line towards the line finished before it under control of an 8-bit guide, and averaging steps
 * merge two 16-bit results, either transposing them back or reducing them to bytes. The blend then
 * combines source and smoothed image and adds local detail. Vector loops cover whole blocks, and
 * the portable twins finish the remaining columns and rows.
 */
#include <smmintrin.h>

#include <cstddef>
#include <cstdint>

#include "vpp/x86/face_x86.h"

namespace ns_vpp {

namespace {

// Helpers and kernels carry the same target, so the helpers can be inlined into the kernels. The
// macro is undefined again after the last kernel.
#define FB_TARGET HVQ_TARGET("sse4.1")

FB_TARGET inline __m128i FbLoad(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
FB_TARGET inline __m128i FbLoad8(const void* p) { return _mm_loadl_epi64(static_cast<const __m128i*>(p)); }
FB_TARGET inline void FbStore(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }
FB_TARGET inline void FbStore8(void* p, __m128i v) { _mm_storel_epi64(static_cast<__m128i*>(p), v); }

// The low 16 bits of four 32-bit lanes pairs, as the twins' int16_t casts keep them.
FB_TARGET inline __m128i FbLow16(__m128i lo, __m128i hi) {
  // Shifting up and back sign-extends the low half, so the saturating pack never has to clamp:
  // 40000 becomes -25536, as a cast would give, and not 32767.
  return _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(lo, 16), 16), _mm_srai_epi32(_mm_slli_epi32(hi, 16), 16));
}

// Four values of one recursion step: cur pulled towards prev by f e / 32768 where f = first -
// |dg| second is not negative (else cur is kept), e = clamp(16 - 2 dg, 0, 16); 32-bit lanes.
FB_TARGET inline __m128i FbStep4(__m128i cur, __m128i prev, __m128i gc, __m128i gp, __m128i first, __m128i second) {
  // The difference is signed and e treats its directions differently: a guide that stays level or
  // falls gives e = 16, a rise of 4 gives 8, and a rise of 8 or more gives 0, which leaves cur
  // unchanged.
  const __m128i dg = _mm_sub_epi32(gc, gp);
  const __m128i f = _mm_sub_epi32(first, _mm_mullo_epi32(_mm_abs_epi32(dg), second));
  const __m128i e = _mm_min_epi32(_mm_max_epi32(_mm_sub_epi32(_mm_set1_epi32(16), _mm_add_epi32(dg, dg)),
                                                _mm_setzero_si128()),
                                  _mm_set1_epi32(16));
  // With first = 1000, second = 10, dg = 4 and cur - prev = 100, f is 960 and e is 8, so p =
  // 768000 and cur moves by (768000 + 16384) >> 15 = 23. The weight f e reaches a full 32768 at f
  // = 2048, e = 16.
  const __m128i p = _mm_mullo_epi32(_mm_mullo_epi32(f, e), _mm_sub_epi32(cur, prev));
  const __m128i moved = _mm_sub_epi32(cur, _mm_srai_epi32(_mm_add_epi32(p, _mm_set1_epi32(0x4000)), 15));
  const __m128i keep = _mm_cmplt_epi32(f, _mm_setzero_si128());
  return _mm_blendv_epi8(moved, cur, keep);
}

// Eight values of a line: cur (16-bit) from `in`, prev from the line written before.
FB_TARGET inline __m128i FbStep8(const int16_t* in, const int16_t* prev, const uint8_t* gc, const uint8_t* gp,
                                 __m128i first, __m128i second) {
  const __m128i c = FbLoad(in), p = FbLoad(prev);
  const __m128i g8c = FbLoad8(gc), g8p = FbLoad8(gp);
  const __m128i lo = FbStep4(_mm_cvtepi16_epi32(c), _mm_cvtepi16_epi32(p), _mm_cvtepu8_epi32(g8c),
                             _mm_cvtepu8_epi32(g8p), first, second);
  // The upper four values sit 8 bytes up in the 16-bit lines but only 4 bytes up in the 8-bit
  // guides, hence the different shifts.
  const __m128i hi = FbStep4(_mm_cvtepi16_epi32(_mm_srli_si128(c, 8)), _mm_cvtepi16_epi32(_mm_srli_si128(p, 8)),
                             _mm_cvtepu8_epi32(_mm_srli_si128(g8c, 4)), _mm_cvtepu8_epi32(_mm_srli_si128(g8p, 4)),
                             first, second);
  return FbLow16(lo, hi);
}

// 8x8 words transposed: r[i] holds row i; on return r[j] holds column j.
FB_TARGET inline void FbTranspose8x8w(__m128i r[8]) {
  // Three rounds of interleaving join 2, 4 and then 8 rows: a0 starts with word 0 of rows 0 and 1,
  // b0 with word 0 of rows 0 to 3, and b0 with b4 gives word 0 of all eight rows, which is column
  // 0.
  const __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpackhi_epi16(r[0], r[1]);
  const __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]), a3 = _mm_unpackhi_epi16(r[2], r[3]);
  const __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]), a5 = _mm_unpackhi_epi16(r[4], r[5]);
  const __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]), a7 = _mm_unpackhi_epi16(r[6], r[7]);
  const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
  const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
  const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
  const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
  r[0] = _mm_unpacklo_epi64(b0, b4);
  r[1] = _mm_unpackhi_epi64(b0, b4);
  r[2] = _mm_unpacklo_epi64(b1, b5);
  r[3] = _mm_unpackhi_epi64(b1, b5);
  r[4] = _mm_unpacklo_epi64(b2, b6);
  r[5] = _mm_unpackhi_epi64(b2, b6);
  r[6] = _mm_unpacklo_epi64(b3, b7);
  r[7] = _mm_unpackhi_epi64(b3, b7);
}

}  // namespace

// Blocks of 8 source columns x 8 source rows; the columns and rows past the last whole block by
// the twin (a pure copy, so any split gives the same values).
FB_TARGET void TransposeWiden_SSE41(const uint8_t* g, int g_stride, uint8_t* t, int t_stride, int16_t* a,
                                    int16_t* b, int ab_pitch, int width, int rows) {
  if (width <= 0 || rows <= 0) return;
  const int w8 = width & ~7, h8 = rows & ~7;
  for (int y0 = 0; y0 < h8; y0 += 8) {
    for (int x0 = 0; x0 < w8; x0 += 8) {
      __m128i r[8];
      for (int i = 0; i < 8; ++i) r[i] = _mm_cvtepu8_epi16(FbLoad8(g + static_cast<ptrdiff_t>(y0 + i) * g_stride + x0));
      FbTranspose8x8w(r);
      for (int j = 0; j < 8; ++j) {
        const ptrdiff_t o = static_cast<ptrdiff_t>(x0 + j) * ab_pitch + y0;
        FbStore8(t + static_cast<ptrdiff_t>(x0 + j) * t_stride + y0, _mm_packus_epi16(r[j], r[j]));
        // The largest sample gives 255 * 128 = 32640, which still fits int16_t. Both outputs start
        // with the same values, so two later passes can each work on their own copy.
        const __m128i w = _mm_slli_epi16(r[j], 7);
        FbStore(a + o, w);
        FbStore(b + o, w);
      }
    }
  }
  // This call takes the right-hand columns over all rows, the corner included; the next takes only
  // the first w8 columns of the bottom rows. For 13 x 10 that is 5 columns x 10 rows, then 8
  // columns x 2 rows, with nothing done twice.
  if (w8 < width) {
    TransposeWiden(g + w8, g_stride, t + static_cast<ptrdiff_t>(w8) * t_stride, t_stride,
                   a + static_cast<ptrdiff_t>(w8) * ab_pitch, b + static_cast<ptrdiff_t>(w8) * ab_pitch,
                   ab_pitch, width - w8, rows);
  }
  if (h8 < rows && w8 > 0) {
    TransposeWiden(g + static_cast<ptrdiff_t>(h8) * g_stride, g_stride, t + h8, t_stride, a + h8, b + h8,
                   ab_pitch, w8, rows - h8);
  }
}

// Lines in order, eight values a step along each; the values past the last whole step of a line
// (independent of the others) by the twin over all lines.
FB_TARGET void RecursiveSmooth_SSE41(int16_t* v, int v_pitch, const uint8_t* g, int g_pitch, int length,
                                     int lines, int first, int second, int backward) {
  const int l8 = length > 0 ? length & ~7 : 0;
  const __m128i f = _mm_set1_epi32(first), s = _mm_set1_epi32(second);
  const int step = backward ? -1 : 1;
  const int start = backward ? lines - 2 : 1;
  for (int i = start; i >= 0 && i < lines; i += step) {
    int16_t* cur = v + static_cast<ptrdiff_t>(i) * v_pitch;
    // This line was rewritten by the previous iteration, which makes the filter recursive: lines
    // must be handled strictly in order, while the values along one line are independent.
    const int16_t* prev = v + static_cast<ptrdiff_t>(i - step) * v_pitch;
    const uint8_t* gc = g + static_cast<ptrdiff_t>(i) * g_pitch;
    const uint8_t* gp = g + static_cast<ptrdiff_t>(i - step) * g_pitch;
    for (int k = 0; k < l8; k += 8) FbStore(cur + k, FbStep8(cur + k, prev + k, gc + k, gp + k, f, s));
  }
  // Running the twin after the vector loop is correct because value k of a line depends only on
  // value k of the neighbouring line.
  if (l8 < length) RecursiveSmooth(v + l8, v_pitch, g + l8, g_pitch, length - l8, lines, first, second, backward);
}

FB_TARGET void RecursiveSmoothCopy_SSE41(int16_t* out, int out_pitch, const int16_t* in, int in_pitch,
                                         const uint8_t* g, int g_pitch, int length, int lines, int first,
                                         int second, int backward) {
  // Needed because the start line is copied below without a range check of its own.
  if (lines <= 0) return;
  const int l8 = length > 0 ? length & ~7 : 0;
  const __m128i f = _mm_set1_epi32(first), s = _mm_set1_epi32(second);
  const int step = backward ? -1 : 1;
  const int start = backward ? lines - 1 : 0;
  {
    int16_t* o = out + static_cast<ptrdiff_t>(start) * out_pitch;
    const int16_t* c = in + static_cast<ptrdiff_t>(start) * in_pitch;
    for (int k = 0; k < l8; k += 8) FbStore(o + k, FbLoad(c + k));
  }
  for (int i = start + step; i >= 0 && i < lines; i += step) {
    int16_t* o = out + static_cast<ptrdiff_t>(i) * out_pitch;
    // The predecessor comes from out and the current line from in: reading both from in would
    // smooth over one neighbour only instead of carrying the filtered result along.
    const int16_t* prev = out + static_cast<ptrdiff_t>(i - step) * out_pitch;
    const int16_t* cur = in + static_cast<ptrdiff_t>(i) * in_pitch;
    const uint8_t* gc = g + static_cast<ptrdiff_t>(i) * g_pitch;
    const uint8_t* gp = g + static_cast<ptrdiff_t>(i - step) * g_pitch;
    for (int k = 0; k < l8; k += 8) FbStore(o + k, FbStep8(cur + k, prev + k, gc + k, gp + k, f, s));
  }
  if (l8 < length) {
    RecursiveSmoothCopy(out + l8, out_pitch, in + l8, in_pitch, g + l8, g_pitch, length - l8, lines, first,
                        second, backward);
  }
}

// 8 lines x 8 values a block: the signed rounded mean (through the unsigned average of values
// offset by 32768), transposed back.
FB_TARGET void AverageTranspose16_SSE41(int16_t* r, int r_pitch, const int16_t* a, const int16_t* b,
                                        int ab_pitch, int length, int lines) {
  if (length <= 0 || lines <= 0) return;
  const int j8 = length & ~7, i8 = lines & ~7;
  const __m128i flip = _mm_set1_epi16(static_cast<int16_t>(0x8000));
  for (int i0 = 0; i0 < i8; i0 += 8) {
    for (int j0 = 0; j0 < j8; j0 += 8) {
      __m128i m[8];
      for (int i = 0; i < 8; ++i) {
        const ptrdiff_t o = static_cast<ptrdiff_t>(i0 + i) * ab_pitch + j0;
        // Flipping the top bit maps signed order onto unsigned, and the average rounds up: for -3
        // and 0 it takes (32765 + 32768 + 1) >> 1 = 32767, which flips back to -1, equal to (-3 +
        // 0 + 1) >> 1.
        m[i] = _mm_xor_si128(_mm_avg_epu16(_mm_xor_si128(FbLoad(a + o), flip), _mm_xor_si128(FbLoad(b + o), flip)), flip);
      }
      FbTranspose8x8w(m);
      // Value j of line i lands at row j, column i of r, so r needs length rows of at least lines
      // values.
      for (int j = 0; j < 8; ++j) FbStore(r + static_cast<ptrdiff_t>(j0 + j) * r_pitch + i0, m[j]);
    }
  }
  if (j8 < length) {
    AverageTranspose16(r + static_cast<ptrdiff_t>(j8) * r_pitch, r_pitch, a + j8, b + j8, ab_pitch, length - j8,
                       lines);
  }
  if (i8 < lines && j8 > 0) {
    AverageTranspose16(r + i8, r_pitch, a + static_cast<ptrdiff_t>(i8) * ab_pitch,
                       b + static_cast<ptrdiff_t>(i8) * ab_pitch, ab_pitch, j8, lines - i8);
  }
}

// min(255, (a + b + 128) >> 8), clamped at 0 too, in 32-bit lanes (any 16-bit inputs).
FB_TARGET void AverageTo8_SSE41(uint8_t* g, int g_stride, const int16_t* a, const int16_t* b, int ab_pitch,
                                int width, int rows) {
  // Two inputs at a scale of 128 add up to a scale of 256, so the shift by 8 returns to bytes:
  // 12800 and 12800 give (25600 + 128) >> 8 = 100. The sum can reach 65534, too much for 16-bit
  // lanes; after the shift it lies within -256 to 256, and the final pack clamps it.
  const __m128i round = _mm_set1_epi32(128);
  for (int y = 0; y < rows; ++y) {
    uint8_t* gr = g + static_cast<ptrdiff_t>(y) * g_stride;
    const int16_t* ar = a + static_cast<ptrdiff_t>(y) * ab_pitch;
    const int16_t* br = b + static_cast<ptrdiff_t>(y) * ab_pitch;
    int x = 0;
    for (; x + 8 <= width; x += 8) {
      const __m128i av = FbLoad(ar + x), bv = FbLoad(br + x);
      const __m128i lo = _mm_srai_epi32(
          _mm_add_epi32(_mm_add_epi32(_mm_cvtepi16_epi32(av), _mm_cvtepi16_epi32(bv)), round), 8);
      const __m128i hi = _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(_mm_cvtepi16_epi32(_mm_srli_si128(av, 8)),
                                                                    _mm_cvtepi16_epi32(_mm_srli_si128(bv, 8))),
                                                      round),
                                        8);
      const __m128i w = _mm_packs_epi32(lo, hi);
      FbStore8(gr + x, _mm_packus_epi16(w, w));
    }
    if (x < width) AverageTo8(gr + x, g_stride, ar + x, br + x, ab_pitch, width - x, 1);
  }
}

namespace {

// Eight blended samples (16-bit lanes): x source, sm smoothed, mean the neighbour mean.
FB_TARGET inline __m128i FbBlend8(__m128i x, __m128i sm, __m128i mean, const __m128i base[3],
                                  const __m128i slope[3], __m128i gain) {
  const __m128i diff = _mm_sub_epi16(x, sm);
  const __m128i m = _mm_abs_epi16(diff);
  const __m128i below16 = _mm_cmplt_epi16(m, _mm_set1_epi16(16));
  const __m128i below32 = _mm_cmplt_epi16(m, _mm_set1_epi16(32));
  // The inner select chooses between entries 2 and 1, then the outer one overrides with entry 0,
  // so it must come last: a magnitude below 16 is also below 32.
  const __m128i r = _mm_blendv_epi8(_mm_blendv_epi8(base[2], base[1], below32), base[0], below16);
  const __m128i s = _mm_blendv_epi8(_mm_blendv_epi8(slope[2], slope[1], below32), slope[0], below16);
  // The twin's int16_t casts: the low 16 bits of base - slope m, then of 8 v.
  const __m128i v = _mm_max_epi16(_mm_sub_epi16(r, _mm_mullo_epi16(s, m)), _mm_setzero_si128());
  const __m128i k = _mm_slli_epi16(v, 3);
  // Low and high product halves are interleaved into full signed 32-bit products. With diff = 20
  // and v = 1024, k is 8192 and q is (163840 + 16384) >> 15 = 5, so x moves 5 towards the smoothed
  // sample; v / 4096 is the share removed.
  const __m128i plo = _mm_mullo_epi16(diff, k), phi = _mm_mulhi_epi16(diff, k);
  const __m128i round = _mm_set1_epi32(0x4000);
  const __m128i q0 = _mm_srai_epi32(_mm_add_epi32(_mm_unpacklo_epi16(plo, phi), round), 15);
  const __m128i q1 = _mm_srai_epi32(_mm_add_epi32(_mm_unpackhi_epi16(plo, phi), round), 15);
  // The smoothed base taken as a byte, as the twin stores it before adding the detail.
  const __m128i bb = _mm_and_si128(_mm_sub_epi16(x, _mm_packs_epi32(q0, q1)), _mm_set1_epi16(0xff));
  // The detail is the distance from the neighbour mean times gain / 32, rounded: a distance of 10
  // at gain 16 gives (160 + 16) >> 5 = 5.
  const __m128i t = _mm_srai_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_sub_epi16(x, mean), gain), _mm_set1_epi16(16)), 5);
  return _mm_add_epi16(t, bb);
}

}  // namespace

// 16 samples a step from the table's three (base, slope) pairs read as given (the caller's table
// is never written); a gain past +-128, whose product leaves 16 bits, goes to the twin.
FB_TARGET void BlendDetail_SSE41(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride,
                                 const uint8_t* smooth, int smooth_stride, int width, int rows, const int16_t* table,
                                 int gain) {
  // At 128 the largest product plus rounding is 255 * 128 + 16 = 32656, still within int16_t; at
  // 129 it would wrap.
  if (gain > 128 || gain < -128) {
    BlendDetail(dst, dst_stride, src, src_stride, smooth, smooth_stride, width, rows, table, gain);
    return;
  }
  const __m128i base[3] = {_mm_set1_epi16(table[0]), _mm_set1_epi16(table[2]), _mm_set1_epi16(table[4])};
  const __m128i slope[3] = {_mm_set1_epi16(table[1]), _mm_set1_epi16(table[3]), _mm_set1_epi16(table[5])};
  const __m128i gv = _mm_set1_epi16(static_cast<int16_t>(gain));
  const __m128i zero = _mm_setzero_si128();
  for (int y = 0; y < rows; ++y) {
    const uint8_t* s = src + static_cast<ptrdiff_t>(y) * src_stride;
    const uint8_t* e = smooth + static_cast<ptrdiff_t>(y) * smooth_stride;
    uint8_t* d = dst + static_cast<ptrdiff_t>(y) * dst_stride;
    int i = 0;
    for (; i + 16 <= width; i += 16) {
      const __m128i x = FbLoad(s + i), sm = FbLoad(e + i);
      // Reads one sample beyond the block on all four sides, so src needs a readable border, and
      // writing dst over src would feed finished samples into later means. Each average rounds up,
      // so the pairing matters: 10 and 11 above and below, 12 and 12 beside, give 11 and 12, then
      // 12, though the exact mean is 11.25.
      const __m128i mean = _mm_avg_epu8(_mm_avg_epu8(FbLoad(s + i - src_stride), FbLoad(s + i + src_stride)),
                                        _mm_avg_epu8(FbLoad(s + i - 1), FbLoad(s + i + 1)));
      const __m128i lo = FbBlend8(_mm_unpacklo_epi8(x, zero), _mm_unpacklo_epi8(sm, zero),
                                  _mm_unpacklo_epi8(mean, zero), base, slope, gv);
      const __m128i hi = FbBlend8(_mm_unpackhi_epi8(x, zero), _mm_unpackhi_epi8(sm, zero),
                                  _mm_unpackhi_epi8(mean, zero), base, slope, gv);
      // The sum of detail and base can leave the byte range in both directions; this pack is where
      // it is clamped to 0..255.
      FbStore(d + i, _mm_packus_epi16(lo, hi));
    }
    if (i < width) BlendDetail(d + i, dst_stride, s + i, src_stride, e + i, smooth_stride, width - i, 1, table, gain);
  }
}

#undef FB_TARGET

// Only stores function pointers and runs no SSE4.1 instruction itself. The set is built on the
// first call, and the returned reference stays valid afterwards.
const FaceKernels& FaceSse41() {
  static const FaceKernels set = [] {
    FaceKernels k;
    k.TransposeWiden = TransposeWiden_SSE41;
    k.RecursiveSmooth = RecursiveSmooth_SSE41;
    k.RecursiveSmoothCopy = RecursiveSmoothCopy_SSE41;
    k.AverageTranspose16 = AverageTranspose16_SSE41;
    k.AverageTo8 = AverageTo8_SSE41;
    k.BlendDetail = BlendDetail_SSE41;
    return k;
  }();
  return set;
}

}  // namespace ns_vpp
