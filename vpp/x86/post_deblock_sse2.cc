/*
 * Smooths planes in two ways with SSE2. The five-tap filter takes each row through a vertical pass
 * from the source, then a horizontal pass over a private copy of that result, so neither pass
 * reads its own output. The 15-sample column filter works in place, sliding running sums down
 * strips of 8 columns and storing each result 8 rows up. Columns left over from the vector steps
 * go through scalar forms of the same formulas.
 */
#include <emmintrin.h>

#include <cstddef>

#include "codec/util/x86/sse2_access.h"
#include "vpp/x86/post_deblock_x86.h"

namespace ns_vpp {

namespace {

namespace s2 = ns_util::sse2;

inline int PdxAbs(int v) { return v < 0 ? -v : v; }
inline __m128i PdxWiden(const uint8_t* p) { return _mm_unpacklo_epi8(s2::Load8(p), _mm_setzero_si128()); }

// The five-tap value of centre c with outer taps a, b, e, f where all four lie within t of c.
inline __m128i PdxFive(__m128i a, __m128i b, __m128i c, __m128i e, __m128i f, __m128i t) {
  const __m128i zero = _mm_setzero_si128();
  const auto far = [&](__m128i n) {
    const __m128i d = _mm_sub_epi16(n, c);
    // The larger of d and -d is |d|. The compare is strict, so a difference equal to t still
    // counts as near.
    return _mm_cmpgt_epi16(_mm_max_epi16(d, _mm_sub_epi16(zero, d)), t);
  };
  const __m128i any_far = _mm_or_si128(_mm_or_si128(far(a), far(b)), _mm_or_si128(far(e), far(f)));
  __m128i v = _mm_add_epi16(_mm_add_epi16(a, b), _mm_add_epi16(e, f));
  // Weights 1, 1, 4, 1, 1 sum to 8, and 8 * 255 + 4 = 2044 fits a lane. Taps 10, 10, 12, 12, 13
  // give (45 + 48 + 4) >> 3 = 12.
  v = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(v, _mm_slli_epi16(c, 2)), _mm_set1_epi16(4)), 3);
  return _mm_or_si128(_mm_and_si128(any_far, c), _mm_andnot_si128(any_far, v));
}

inline uint8_t PdxFiveScalar(int a, int b, int c, int e, int f, int t) {
  const bool smooth = PdxAbs(a - c) <= t && PdxAbs(b - c) <= t && PdxAbs(e - c) <= t && PdxAbs(f - c) <= t;
  return smooth ? static_cast<uint8_t>((4 + a + b + 4 * c + e + f) >> 3) : static_cast<uint8_t>(c);
}

// The flat-window value of centre x: (x + S + 8) >> 4 where 15 Q - S^2 < threshold.
inline uint8_t PdxFlatScalar(const uint8_t* p, ptrdiff_t step, int threshold) {
  int sum = 0, sq = 0;
  for (int k = -7; k <= 7; ++k) {
    const int v = p[k * step];
    sum += v;
    sq += v * v;
  }
  // Fourteen samples of 10 around a centre of 13 give S = 153, Q = 1569 and 15 Q - S^2 = 126; a
  // threshold of 127 or more turns the 13 into (13 + 153 + 8) >> 4 = 10.
  return 15 * sq - sum * sum < threshold ? static_cast<uint8_t>((p[0] + sum + 8) >> 4) : p[0];
}


}  // namespace

void SigmaSmooth5_SSE2(const uint8_t* src, uint8_t* dst, int src_stride, int dst_stride, int rows, int columns,
                       int threshold) {
  if (columns > kPdRowLimit) {
    SigmaSmooth5(src, dst, src_stride, dst_stride, rows, columns, threshold);
    return;
  }
  // Differences lie in -255..255, so a threshold outside -1..255 acts as -1 or 255.
  const int t16 = threshold < -1 ? -1 : threshold > 255 ? 255 : threshold;
  // At -1 every lane counts as far and keeps its centre. Without the clamp the narrowing could
  // wrap, 65536 becoming 0.
  const __m128i t = _mm_set1_epi16(static_cast<int16_t>(t16));
  const __m128i zero = _mm_setzero_si128();
  alignas(16) uint8_t v[kPdRowLimit + 16];
  for (int y = 0; y < rows; ++y) {
    const uint8_t* s = src + static_cast<ptrdiff_t>(y) * src_stride;
    uint8_t* d = dst + static_cast<ptrdiff_t>(y) * dst_stride;
    const ptrdiff_t s1 = src_stride, s2o = 2 * static_cast<ptrdiff_t>(src_stride);
    // Vertical pass into the target row and a copy the horizontal windows read.
    int x = 0;
    for (; x + 16 <= columns; x += 16) {
      // Source rows -2 .. rows + 1 must be readable. The target must not be the source, or the
      // rows above would already be filtered here.
      const __m128i a = s2::Load16(s + x - s2o), b = s2::Load16(s + x - s1), c = s2::Load16(s + x);
      const __m128i e = s2::Load16(s + x + s1), f = s2::Load16(s + x + s2o);
      const __m128i lo = PdxFive(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), _mm_unpacklo_epi8(c, zero),
                                 _mm_unpacklo_epi8(e, zero), _mm_unpacklo_epi8(f, zero), t);
      const __m128i hi = PdxFive(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), _mm_unpackhi_epi8(c, zero),
                                 _mm_unpackhi_epi8(e, zero), _mm_unpackhi_epi8(f, zero), t);
      const __m128i r = _mm_packus_epi16(lo, hi);
      s2::Store16(d + x, r);
      // The aligned store holds because v is 16-aligned and x a multiple of 16; the target row has
      // no such guarantee.
      _mm_store_si128(reinterpret_cast<__m128i*>(v + x), r);
    }
    for (; x < columns; ++x) {
      // The unclamped threshold gives the same choice here, since the differences are compared as
      // ints.
      d[x] = v[x] = PdxFiveScalar(s[x - s2o], s[x - s1], s[x], s[x + s1], s[x + s2o], threshold);
    }
    // Horizontal pass: positions 2 .. columns - 3 from the copied vertical results.
    x = 2;
    // The load at p + 2 ends at x + 17, at most columns - 1, so only filled bytes of v are read.
    // With 40 columns the steps start at 2 and 18, and 34 .. 37 are left to the scalar loop.
    for (; x + 16 <= columns - 2; x += 16) {
      const uint8_t* p = v + x;
      const __m128i a = s2::Load16(p - 2), b = s2::Load16(p - 1), c = s2::Load16(p);
      const __m128i e = s2::Load16(p + 1), f = s2::Load16(p + 2);
      const __m128i lo = PdxFive(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), _mm_unpacklo_epi8(c, zero),
                                 _mm_unpacklo_epi8(e, zero), _mm_unpacklo_epi8(f, zero), t);
      const __m128i hi = PdxFive(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), _mm_unpackhi_epi8(c, zero),
                                 _mm_unpackhi_epi8(e, zero), _mm_unpackhi_epi8(f, zero), t);
      s2::Store16(d + x, _mm_packus_epi16(lo, hi));
    }
    // The two columns at each edge keep their vertical result; rows of 4 columns or fewer enter
    // neither loop.
    for (; x < columns - 2; ++x) d[x] = PdxFiveScalar(v[x - 2], v[x - 1], v[x], v[x + 1], v[x + 2], threshold);
  }
}

void AdaptiveMeanColumns_SSE2(uint8_t* plane, int stride, int rows, int columns, int threshold) {
  if (rows <= 0 || columns <= 0) return;
  const __m128i zero = _mm_setzero_si128();
  const __m128i thr = _mm_set1_epi32(threshold);
  const ptrdiff_t st = stride;
  int x = 0;
  // Strips of 8 columns with running sums; the leaving row c - 8 is still unfiltered when row
  // c is computed, since the result of row c is what lands there.
  for (; x + 8 <= columns; x += 8) {
    uint8_t* col = plane + x;
    __m128i s = zero, qlo = zero, qhi = zero;
    // Full sums for row 0, from rows -7 .. 7; later rows only add the entering row and drop the
    // leaving one.
    for (int k = -7; k <= 7; ++k) {
      const __m128i v = PdxWiden(col + k * st);
      s = _mm_add_epi16(s, v);
      const __m128i lo = _mm_unpacklo_epi16(v, zero), hi = _mm_unpackhi_epi16(v, zero);
      // Each sample is paired with a zero, so the multiply-add yields its plain square in 32 bits.
      qlo = _mm_add_epi32(qlo, _mm_madd_epi16(lo, lo));
      qhi = _mm_add_epi32(qhi, _mm_madd_epi16(hi, hi));
    }
    for (int c = 0; c < rows; ++c) {
      if (c > 0) {
        const __m128i in = PdxWiden(col + (c + 7) * st), out = PdxWiden(col + (c - 8) * st);
        s = _mm_sub_epi16(_mm_add_epi16(s, in), out);
        // in^2 - out^2 as (in - out)(in + out) in 32 bits.
        const __m128i d = _mm_sub_epi16(in, out), a = _mm_add_epi16(in, out);
        // d may be negative, but its zero partner keeps the 16-bit value intact and the multiply
        // reads it as signed. For in 90 and out 100, -10 * 190 = -1900 = 8100 - 10000.
        const __m128i plo = _mm_madd_epi16(_mm_unpacklo_epi16(d, zero), _mm_unpacklo_epi16(a, zero));
        const __m128i phi = _mm_madd_epi16(_mm_unpackhi_epi16(d, zero), _mm_unpackhi_epi16(a, zero));
        qlo = _mm_add_epi32(qlo, plo);
        qhi = _mm_add_epi32(qhi, phi);
      }
      const __m128i slo = _mm_unpacklo_epi16(s, zero), shi = _mm_unpackhi_epi16(s, zero);
      // 15 Q is formed as 16 Q - Q. S is at most 15 * 255 = 3825, so it stays positive as a signed
      // 16-bit factor.
      const __m128i dlo = _mm_sub_epi32(_mm_sub_epi32(_mm_slli_epi32(qlo, 4), qlo), _mm_madd_epi16(slo, slo));
      const __m128i dhi = _mm_sub_epi32(_mm_sub_epi32(_mm_slli_epi32(qhi, 4), qhi), _mm_madd_epi16(shi, shi));
      // Signed saturation keeps the masks whole: -1 packs to -1 and 0 to 0.
      const __m128i take = _mm_packs_epi32(_mm_cmplt_epi32(dlo, thr), _mm_cmplt_epi32(dhi, thr));
      const __m128i xv = PdxWiden(col + c * st);
      const __m128i mean = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(xv, s), _mm_set1_epi16(8)), 4);
      const __m128i r = _mm_or_si128(_mm_and_si128(take, mean), _mm_andnot_si128(take, xv));
      s2::Store8(col + (c - 8) * st, _mm_packus_epi16(r, r));
    }
  }
  for (; x < columns; ++x) {
    uint8_t* col = plane + x;
    // Row c - 8 lies just above this window and every later one, so writing it changes no sample
    // still to be read.
    for (int c = 0; c < rows; ++c) col[(c - 8) * st] = PdxFlatScalar(col + c * st, st, threshold);
  }
}

const PostDeblockKernels& PostDeblockSse2() {
  static const PostDeblockKernels set = [] {
    PostDeblockKernels k;
    // The horizontal 15-sample filter keeps its portable routine, which the kernel bench shows
    // faster than the SSE2 form was.
    k.SigmaSmooth5 = SigmaSmooth5_SSE2;
    return k;
  }();
  return set;
}

}  // namespace ns_vpp
