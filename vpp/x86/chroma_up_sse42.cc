/*
 * Vector routines for doubling chroma planes: a test for whether a block has enough colour and
 * detail, a sample-repeating doubler, a masked fill, and sums over 3x3 windows of guide and
 * chroma. They share the small load and store helpers and keep no state between calls. Block
 * shapes that a vector path does not cover go to the portable routine or a scalar tail. The set at
 * the end hands the routines out as function pointers.
 */
#include <smmintrin.h>

#include <cmath>
#include <cstddef>
#include <cstring>

#include "vpp/x86/chroma_up_x86.h"

namespace ns_vpp {

namespace {

constexpr double kCuRegularise = 105.3405;

HVQ_TARGET("sse4.2") inline __m128i CuLoad8(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
// Four bytes are copied through an integer, so the pointer needs no alignment and nothing past p +
// 3 is read. The upper twelve bytes of the result are zero.
HVQ_TARGET("sse4.2") inline __m128i CuLoad4(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return _mm_cvtsi32_si128(v);
}
HVQ_TARGET("sse4.2") inline void CuStore8(uint8_t* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }
HVQ_TARGET("sse4.2") inline void CuStore16(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
HVQ_TARGET("sse4.2") inline void CuStore4(uint8_t* p, __m128i v) {
  const int32_t x = _mm_cvtsi128_si32(v);
  std::memcpy(p, &x, 4);
}

HVQ_TARGET("sse4.2") inline void CuPut(int i, int32_t* a, __m128i lo, __m128i hi) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(a + i), lo);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(a + i + 4), hi);
}

// Widened guide (g) and chroma (c) rows of one statistics row: the three columns x - 1, x, x + 1
// of rows y - 1 .. y + 1 for eight positions, reading exactly columns -1 .. 8.
HVQ_TARGET("sse4.2")
void CuStatsRow8(const uint8_t* l, int l_pitch, const uint8_t* c, int c_pitch, int y, ChromaUpStats* out) {
  const __m128i zero = _mm_setzero_si128();
  // Nine bytes sum to at most 9 * 255 = 2295, so the plain sums can stay in 16-bit lanes until the
  // end.
  __m128i sg = zero, sc = zero;
  __m128i gg_lo = zero, gg_hi = zero, cc_lo = zero, cc_hi = zero, gc_lo = zero, gc_hi = zero;
  for (int dy = -1; dy <= 1; ++dy) {
    const uint8_t* lr = l + static_cast<ptrdiff_t>(y + dy) * l_pitch;
    const uint8_t* cr = c + static_cast<ptrdiff_t>(y + dy) * c_pitch;
    for (int dx = -1; dx <= 1; ++dx) {
      const __m128i g = _mm_cvtepu8_epi16(CuLoad8(lr + dx));
      const __m128i v = _mm_cvtepu8_epi16(CuLoad8(cr + dx));
      sg = _mm_add_epi16(sg, g);
      sc = _mm_add_epi16(sc, v);
      // Products of two bytes fit 16 unsigned bits.
      const __m128i gg = _mm_mullo_epi16(g, g), cc = _mm_mullo_epi16(v, v), gc = _mm_mullo_epi16(g, v);
      // Products are widened before they are added, because nine of them can reach 585225, far
      // beyond 16 bits.
      gg_lo = _mm_add_epi32(gg_lo, _mm_unpacklo_epi16(gg, zero));
      gg_hi = _mm_add_epi32(gg_hi, _mm_unpackhi_epi16(gg, zero));
      cc_lo = _mm_add_epi32(cc_lo, _mm_unpacklo_epi16(cc, zero));
      cc_hi = _mm_add_epi32(cc_hi, _mm_unpackhi_epi16(cc, zero));
      gc_lo = _mm_add_epi32(gc_lo, _mm_unpacklo_epi16(gc, zero));
      gc_hi = _mm_add_epi32(gc_hi, _mm_unpackhi_epi16(gc, zero));
    }
  }
  const __m128i sg_lo = _mm_unpacklo_epi16(sg, zero), sg_hi = _mm_unpackhi_epi16(sg, zero);
  const __m128i nine = _mm_set1_epi32(9);
  // Row y starts at entry y * stats_stride in each array, and each CuPut call fills eight entries
  // from there.
  const int i = y * ChromaUpStats::stats_stride;
  CuPut(i, out->sum_g, sg_lo, sg_hi);
  CuPut(i, out->sum_c, _mm_unpacklo_epi16(sc, zero), _mm_unpackhi_epi16(sc, zero));
  CuPut(i, out->prod_gc, gc_lo, gc_hi);
  // This is nine times the sum of squares minus the square of the sum, which is 81 times the
  // variance and needs no division. Eight zeros and one 9 give 9 * 81 - 81 = 648.
  CuPut(i, out->var_g, _mm_sub_epi32(_mm_mullo_epi32(gg_lo, nine), _mm_mullo_epi32(sg_lo, sg_lo)),
      _mm_sub_epi32(_mm_mullo_epi32(gg_hi, nine), _mm_mullo_epi32(sg_hi, sg_hi)));
  // Unlike var_g, this holds the raw sum of squares, without the scaling or the subtraction.
  CuPut(i, out->sq_c, cc_lo, cc_hi);
}

}  // namespace

// Returns 1 when some sample is above 160 or below 96 and the block's range exceeds 4, otherwise
// 0. Extremes are gathered in vectors for the wide steps and in smx and smn for the tail, then
// merged.
HVQ_TARGET("sse4.2") int ChromaBlockTest_SSE42(const uint8_t* c, int c_pitch, int bw, int bh) {
  if (bw <= 0 || bh <= 0) return ChromaBlockTest(c, c_pitch, bw, bh);
  __m128i mx = _mm_setzero_si128(), mn = _mm_set1_epi8(static_cast<char>(0xff));
  int smx = 0, smn = 255;
  for (int y = 0; y < bh; ++y) {
    const uint8_t* r = c + static_cast<ptrdiff_t>(y) * c_pitch;
    int x = 0;
    for (; x + 8 <= bw; x += 8) {
      const __m128i v = CuLoad8(r + x);
      mx = _mm_max_epu8(mx, v);
      // The 8-byte load leaves the upper half zero, which would drag the minimum to 0, so those
      // bytes are forced to 255. The maximum needs no such step, as zero cannot raise it.
      mn = _mm_min_epu8(mn, _mm_or_si128(v, _mm_set_epi32(-1, -1, 0, 0)));
    }
    for (; x + 4 <= bw; x += 4) {
      const __m128i v = CuLoad4(r + x);
      mx = _mm_max_epu8(mx, v);
      // Here twelve upper bytes are empty, so three of the four 32-bit lanes are set to ones.
      mn = _mm_min_epu8(mn, _mm_or_si128(v, _mm_set_epi32(-1, -1, -1, 0)));
    }
    for (; x < bw; ++x) {
      smx = r[x] > smx ? r[x] : smx;
      smn = r[x] < smn ? r[x] : smn;
    }
  }
  alignas(16) uint8_t bx[16], bn[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(bx), mx);
  _mm_store_si128(reinterpret_cast<__m128i*>(bn), mn);
  int mxv = smx, mnv = smn;
  for (int k = 0; k < 16; ++k) {
    mxv = bx[k] > mxv ? bx[k] : mxv;
    mnv = bn[k] < mnv ? bn[k] : mnv;
  }
  // mn < 96 as ((mn + 32) >> 7) == 0, both tests in 16 bits.
  const bool coloured = mxv > 160 || ((mnv + 32) >> 7) == 0;
  // Samples from 90 to 94 give 0 because the range is just 4, while 90 to 95 give 1.
  return coloured && mxv - mnv > 4 ? 1 : 0;
}

HVQ_TARGET("sse4.2")
void MergeFallback_SSE42(uint8_t* o, int o_stride, const uint8_t* fallback, int fallback_stride, const uint8_t* use,
                         int bw, int bh) {
  // The vector path writes full 16-byte output rows from mask rows packed 8 bytes apart, so it
  // fits width 8 alone.
  if (bw != 8) {
    MergeFallback(o, o_stride, fallback, fallback_stride, use, bw, bh);
    return;
  }
  for (int py = 0; py < bh; ++py) {
    // Mask bytes doubled so that each covers the two output columns of its sample.
    const __m128i u = _mm_cmpeq_epi8(CuLoad8(use + py * 8), _mm_setzero_si128());
    const __m128i m = _mm_unpacklo_epi8(u, u);
    for (int j = 0; j < 2; ++j) {
      uint8_t* orow = o + static_cast<ptrdiff_t>(2 * py + j) * o_stride;
      const __m128i d = _mm_loadu_si128(
          reinterpret_cast<const __m128i*>(fallback + static_cast<ptrdiff_t>(2 * py + j) * fallback_stride));
      const __m128i cur = _mm_loadu_si128(reinterpret_cast<const __m128i*>(orow));
      // The mask is 0xff where the use byte is zero, so the fallback pixel goes there. Elsewhere
      // the pixel already in o is written back, so o must hold its values before the call.
      CuStore16(orow, _mm_blendv_epi8(cur, d, m));
    }
  }
}

HVQ_TARGET("sse4.2")
void UpsampleNearest2x_SSE42(uint8_t* o, int o_stride, const uint8_t* c, int c_pitch, int bw, int bh) {
  for (int py = 0; py < bh; ++py) {
    const uint8_t* cr = c + static_cast<ptrdiff_t>(py) * c_pitch;
    uint8_t* o0 = o + static_cast<ptrdiff_t>(2 * py) * o_stride;
    uint8_t* o1 = o0 + o_stride;
    int px = 0;
    for (; px + 8 <= bw; px += 8) {
      const __m128i v = CuLoad8(cr + px);
      // Interleaving the row with itself repeats each sample: a, b, c becomes a, a, b, b, c, c.
      const __m128i d = _mm_unpacklo_epi8(v, v);
      CuStore16(o0 + 2 * px, d);
      CuStore16(o1 + 2 * px, d);
    }
    // Runs at most once, since fewer than eight samples remain, and writes just 8 bytes to each
    // output row.
    for (; px + 4 <= bw; px += 4) {
      const __m128i v = CuLoad4(cr + px);
      const __m128i d = _mm_unpacklo_epi8(v, v);
      CuStore8(o0 + 2 * px, d);
      CuStore8(o1 + 2 * px, d);
    }
    for (; px < bw; ++px) o0[2 * px] = o0[2 * px + 1] = o1[2 * px] = o1[2 * px + 1] = cr[px];
  }
}

HVQ_TARGET("sse4.2")
void WindowStats3x3_SSE42(const uint8_t* l, int l_pitch, const uint8_t* c, int c_pitch, int bw, int bh,
                          ChromaUpStats* out) {
  // Each row step handles exactly eight positions, so other widths go to the portable routine.
  // Both planes must be readable one sample beyond the block on every side, as the windows reach
  // rows -1 to bh and columns -1 to 8.
  if (bw != 8 || bh > 8) {
    WindowStats3x3(l, l_pitch, c, c_pitch, bw, bh, out);
    return;
  }
  for (int yy = 0; yy < bh; ++yy) CuStatsRow8(l, l_pitch, c, c_pitch, yy, out);
}

HVQ_TARGET("sse4.2")
void WindowStats3x3Full_SSE42(const uint8_t* l, int l_pitch, const uint8_t* c, int c_pitch, int bw, int bh,
                              ChromaUpStats* out) {
  // Any shape other than 8x8 gets the same portable routine that WindowStats3x3_SSE42 falls back
  // on.
  if (bw != 8 || bh != 8) {
    WindowStats3x3(l, l_pitch, c, c_pitch, bw, bh, out);
    return;
  }
  for (int yy = 0; yy < 8; ++yy) CuStatsRow8(l, l_pitch, c, c_pitch, yy, out);
}

const ChromaUpsampleKernels& ChromaUpSse42() {
  // Built once on the first call, so the returned reference stays valid for later callers.
  static const ChromaUpsampleKernels set = [] {
    ChromaUpsampleKernels k;
    k.ChromaBlockTest = ChromaBlockTest_SSE42;
    // The linear model keeps its portable routine, which the kernel bench shows faster.
    k.MergeFallback = MergeFallback_SSE42;
    k.UpsampleNearest2x = UpsampleNearest2x_SSE42;
    k.WindowStats3x3 = WindowStats3x3_SSE42;
    k.WindowStats3x3Full = WindowStats3x3Full_SSE42;
    return k;
  }();
  return set;
}

}  // namespace ns_vpp
