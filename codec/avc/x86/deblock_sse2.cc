// SSE2 routines of hvqCDeblock. The strong edge filters compute the standard's formulas in
// 16-bit lanes (no intermediate leaves -2048..2048); the normal ones test and update in byte
// lanes where that is exact and form only the p0/q0 delta in 16-bit lanes. Lines that are not
// filtered are stored back unchanged.
#include <emmintrin.h>

#include <cstring>

#include "codec/avc/deblock.h"
#include "codec/avc/mb_info.h"
#include "codec/avc/x86/deblock_x86.h"
#include "codec/util/x86/sse2_access.h"

namespace ns_avc {
namespace {

using namespace ns_util::sse2;

// The line filters work on 16 vectors at once; a call between them would pass those through
// memory, so they are always folded into their kernel.
#define HVQ_DEBLOCK_INLINE inline __attribute__((always_inline))
// Their short loops over lines are unrolled too, so that the vectors stay in registers.
#define HVQ_DEBLOCK_UNROLL _Pragma("GCC unroll 16")

inline __m128i Abs16(__m128i a, __m128i b) { return _mm_sub_epi16(_mm_max_epi16(a, b), _mm_min_epi16(a, b)); }
inline __m128i Select(__m128i m, __m128i yes, __m128i no) {
  return _mm_or_si128(_mm_and_si128(m, yes), _mm_andnot_si128(m, no));
}
inline __m128i Clamp(__m128i v, __m128i lo, __m128i hi) { return _mm_min_epi16(_mm_max_epi16(v, lo), hi); }

// The lines of an edge as byte vectors p3, p2, p1, p0, q0, q1, q2, q3 (16 lines), and the same
// as 16-bit halves.
struct Half {
  __m128i v[8];
};
HVQ_DEBLOCK_INLINE void Split(const __m128i* bytes, Half* lo, Half* hi) {
  HVQ_DEBLOCK_UNROLL
  for (int k = 0; k < 8; ++k) {
    lo->v[k] = _mm_unpacklo_epi8(bytes[k], Zero());
    hi->v[k] = _mm_unpackhi_epi8(bytes[k], Zero());
  }
}
HVQ_DEBLOCK_INLINE void Join(const Half& lo, const Half& hi, __m128i* bytes) {
  HVQ_DEBLOCK_UNROLL
  for (int k = 0; k < 8; ++k) bytes[k] = _mm_packus_epi16(lo.v[k], hi.v[k]);
}
enum { P3, P2, P1, P0, Q0, Q1, Q2, Q3 };

// The common condition |p0 - q0| < alpha, |p1 - p0| < beta, |q1 - q0| < beta.
HVQ_DEBLOCK_INLINE __m128i EdgeMask(const Half& l, __m128i alpha, __m128i beta) {
  return _mm_and_si128(_mm_cmplt_epi16(Abs16(l.v[P0], l.v[Q0]), alpha),
                       _mm_and_si128(_mm_cmplt_epi16(Abs16(l.v[P1], l.v[P0]), beta),
                                     _mm_cmplt_epi16(Abs16(l.v[Q1], l.v[Q0]), beta)));
}
// Luma bS 4.
HVQ_DEBLOCK_INLINE void LumaStrong(Half* l, __m128i alpha, __m128i beta) {
  const __m128i m = EdgeMask(*l, alpha, beta);
  const __m128i small = _mm_cmplt_epi16(Abs16(l->v[P0], l->v[Q0]), _mm_add_epi16(_mm_srai_epi16(alpha, 2), _mm_set1_epi16(2)));
  const __m128i ap = _mm_and_si128(m, _mm_and_si128(small, _mm_cmplt_epi16(Abs16(l->v[P2], l->v[P0]), beta)));
  const __m128i aq = _mm_and_si128(m, _mm_and_si128(small, _mm_cmplt_epi16(Abs16(l->v[Q2], l->v[Q0]), beta)));
  const __m128i p3 = l->v[P3], p2 = l->v[P2], p1 = l->v[P1], p0 = l->v[P0];
  const __m128i q0 = l->v[Q0], q1 = l->v[Q1], q2 = l->v[Q2], q3 = l->v[Q3];
  const __m128i two = _mm_set1_epi16(2), four = _mm_set1_epi16(4);
  const __m128i pq = _mm_add_epi16(p0, q0);  // p0 + q0
  // p side
  const __m128i p0s = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_add_epi16(p2, q1), _mm_slli_epi16(_mm_add_epi16(p1, pq), 1)), four), 3);
  const __m128i p1s = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_add_epi16(p2, p1), pq), two), 2);
  const __m128i p2s = _mm_srli_epi16(
      _mm_add_epi16(_mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(p3, 1), _mm_add_epi16(p2, _mm_slli_epi16(p2, 1))), _mm_add_epi16(p1, pq)), four), 3);
  const __m128i p0w = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(p1, 1), _mm_add_epi16(p0, q1)), two), 2);
  // q side
  const __m128i q0s = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_add_epi16(p1, q2), _mm_slli_epi16(_mm_add_epi16(q1, pq), 1)), four), 3);
  const __m128i q1s = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_add_epi16(q2, q1), pq), two), 2);
  const __m128i q2s = _mm_srli_epi16(
      _mm_add_epi16(_mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(q3, 1), _mm_add_epi16(q2, _mm_slli_epi16(q2, 1))), _mm_add_epi16(q1, pq)), four), 3);
  const __m128i q0w = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(q1, 1), _mm_add_epi16(q0, p1)), two), 2);
  l->v[P0] = Select(m, Select(ap, p0s, p0w), p0);
  l->v[P1] = Select(ap, p1s, p1);
  l->v[P2] = Select(ap, p2s, p2);
  l->v[Q0] = Select(m, Select(aq, q0s, q0w), q0);
  l->v[Q1] = Select(aq, q1s, q1);
  l->v[Q2] = Select(aq, q2s, q2);
}

// Chroma bS 4.
HVQ_DEBLOCK_INLINE void ChromaStrong(Half* l, __m128i alpha, __m128i beta) {
  const __m128i m = EdgeMask(*l, alpha, beta);
  const __m128i two = _mm_set1_epi16(2);
  const __m128i p0 = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(l->v[P1], 1), _mm_add_epi16(l->v[P0], l->v[Q1])), two), 2);
  const __m128i q0 = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(l->v[Q1], 1), _mm_add_epi16(l->v[Q0], l->v[P1])), two), 2);
  l->v[P0] = Select(m, p0, l->v[P0]);
  l->v[Q0] = Select(m, q0, l->v[Q0]);
}

// The strong filters (bS 4) in 16-bit lanes; Chroma: p1, p0, q0, q1 at P1..Q1. Returns false,
// leaving the lines alone, when no line passes the common condition.
template <bool Chroma>
HVQ_DEBLOCK_INLINE bool StrongLines(__m128i* bytes, int alpha, int beta) {
  Half lo, hi;
  Split(bytes, &lo, &hi);
  // Thresholds beyond what 8-bit differences can reach act alike (alpha up to 1024 for the
  // strong filter's (alpha >> 2) + 2), so clamping them keeps every int's result.
  const __m128i a = _mm_set1_epi16(static_cast<int16_t>(alpha < 0 ? 0 : (alpha > 1024 ? 1024 : alpha)));
  const __m128i b = _mm_set1_epi16(static_cast<int16_t>(beta < 0 ? 0 : (beta > 256 ? 256 : beta)));
  if (_mm_movemask_epi8(_mm_or_si128(EdgeMask(lo, a, b), EdgeMask(hi, a, b))) == 0) return false;
  if constexpr (Chroma) {
    ChromaStrong(&lo, a, b);
    ChromaStrong(&hi, a, b);
  } else {
    LumaStrong(&lo, a, b);
    LumaStrong(&hi, a, b);
  }
  Join(lo, hi, bytes);
  return true;
}

// The normal filters (bS < 4) on byte lanes: the conditions and the p1/q1 update are exact
// in bytes (differences by saturating subtraction, the p1/q1 value as a rounded average less
// its rounding bit, bounded by p1 -+ tC0 with saturation, which never cuts a value in 0..255),
// only the delta of p0/q0 is formed in 16-bit lanes. tc0 holds one byte per line, 255 skips the
// line. Returns false, leaving the lines alone, when no line is filtered.
HVQ_DEBLOCK_INLINE __m128i AbsDiff8(__m128i a, __m128i b) { return _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a)); }
// Lanes where d < t + 1.
HVQ_DEBLOCK_INLINE __m128i AtMost8(__m128i d, __m128i t) { return _mm_cmpeq_epi8(_mm_subs_epu8(d, t), Zero()); }

template <bool Luma>
HVQ_DEBLOCK_INLINE bool NormalBytes(__m128i* l, int alpha, int beta, __m128i tc0) {
  // Differences of bytes are below 256, so larger thresholds act as 256.
  alpha = alpha < 0 ? 0 : (alpha > 256 ? 256 : alpha);
  beta = beta < 0 ? 0 : (beta > 256 ? 256 : beta);
  if (alpha == 0 || beta == 0) return false;
  const __m128i a1 = _mm_set1_epi8(static_cast<char>(alpha - 1)), b1 = _mm_set1_epi8(static_cast<char>(beta - 1));
  const __m128i p1 = l[P1], p0 = l[P0], q0 = l[Q0], q1 = l[Q1];
  __m128i m = _mm_and_si128(AtMost8(AbsDiff8(p0, q0), a1),
                            _mm_and_si128(AtMost8(AbsDiff8(p1, p0), b1), AtMost8(AbsDiff8(q1, q0), b1)));
  m = _mm_andnot_si128(_mm_cmpeq_epi8(tc0, _mm_set1_epi8(-1)), m);
  if (_mm_movemask_epi8(m) == 0) return false;
  __m128i tc;
  if constexpr (Luma) {
    const __m128i p2 = l[P2], q2 = l[Q2];
    const __m128i ap = _mm_and_si128(m, AtMost8(AbsDiff8(p2, p0), b1));
    const __m128i aq = _mm_and_si128(m, AtMost8(AbsDiff8(q2, q0), b1));
    tc = _mm_sub_epi8(_mm_sub_epi8(tc0, ap), aq);
    const __m128i avg = _mm_avg_epu8(p0, q0), one = _mm_set1_epi8(1);
    // (p2 + ((p0 + q0 + 1) >> 1)) >> 1, and the same for q2.
    const __m128i tp = _mm_sub_epi8(_mm_avg_epu8(p2, avg), _mm_and_si128(_mm_xor_si128(p2, avg), one));
    const __m128i tq = _mm_sub_epi8(_mm_avg_epu8(q2, avg), _mm_and_si128(_mm_xor_si128(q2, avg), one));
    const __m128i np1 = _mm_min_epu8(_mm_max_epu8(tp, _mm_subs_epu8(p1, tc0)), _mm_adds_epu8(p1, tc0));
    const __m128i nq1 = _mm_min_epu8(_mm_max_epu8(tq, _mm_subs_epu8(q1, tc0)), _mm_adds_epu8(q1, tc0));
    l[P1] = Select(ap, np1, p1);
    l[Q1] = Select(aq, nq1, q1);
  } else {
    tc = _mm_add_epi8(tc0, _mm_set1_epi8(1));
  }
  // Delta ((q0 - p0) * 4 + (p1 - q1) + 4) >> 3, clipped to +-tc, then added with saturation.
  const __m128i z = Zero();
  __m128i d[2];
  HVQ_DEBLOCK_UNROLL
  for (int h = 0; h < 2; ++h) {
    const __m128i wp1 = h ? _mm_unpackhi_epi8(p1, z) : _mm_unpacklo_epi8(p1, z);
    const __m128i wp0 = h ? _mm_unpackhi_epi8(p0, z) : _mm_unpacklo_epi8(p0, z);
    const __m128i wq0 = h ? _mm_unpackhi_epi8(q0, z) : _mm_unpacklo_epi8(q0, z);
    const __m128i wq1 = h ? _mm_unpackhi_epi8(q1, z) : _mm_unpacklo_epi8(q1, z);
    const __m128i wtc = h ? _mm_unpackhi_epi8(tc, z) : _mm_unpacklo_epi8(tc, z);
    const __m128i t = _mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(_mm_sub_epi16(wq0, wp0), 2), _mm_sub_epi16(wp1, wq1)),
                                    _mm_set1_epi16(4));
    d[h] = Clamp(_mm_srai_epi16(t, 3), _mm_sub_epi16(z, wtc), wtc);
  }
  const __m128i up = _mm_and_si128(m, _mm_packus_epi16(d[0], d[1]));
  const __m128i down = _mm_and_si128(m, _mm_packus_epi16(_mm_sub_epi16(z, d[0]), _mm_sub_epi16(z, d[1])));
  l[P0] = _mm_subs_epu8(_mm_adds_epu8(p0, up), down);
  l[Q0] = _mm_subs_epu8(_mm_adds_epu8(q0, down), up);
  return true;
}

// tC0 bytes: each of the four repeated over 4 lines (luma) or 2 lines of each plane (chroma).
inline __m128i LumaTc0(const uint8_t* tc0) {
  const __m128i t = _mm_unpacklo_epi8(Load4(tc0), Load4(tc0));
  return _mm_unpacklo_epi16(t, t);
}
inline __m128i ChromaTc0(const uint8_t* tc0) {
  const __m128i t = _mm_unpacklo_epi8(Load4(tc0), Load4(tc0));
  return _mm_unpacklo_epi64(t, t);
}

// 16 rows of 8 bytes (columns -4..3 of a vertical edge) to 8 vectors of 16 lines, and back.
inline void RowsToLines(const uint8_t* pix, int stride, __m128i* lines) {
  __m128i pairs[8];
  HVQ_DEBLOCK_UNROLL
  for (int i = 0; i < 8; ++i) pairs[i] = _mm_unpacklo_epi8(Load8(pix + 2 * i * stride), Load8(pix + (2 * i + 1) * stride));
  __m128i quads[8];  // rows 4k..4k+3: [k] columns 0..3, [k + 4] columns 4..7
  HVQ_DEBLOCK_UNROLL
  for (int k = 0; k < 4; ++k) {
    quads[k] = _mm_unpacklo_epi16(pairs[2 * k], pairs[2 * k + 1]);
    quads[k + 4] = _mm_unpackhi_epi16(pairs[2 * k], pairs[2 * k + 1]);
  }
  HVQ_DEBLOCK_UNROLL
  for (int h = 0; h < 2; ++h) {  // columns 0..3, then 4..7
    const __m128i a = _mm_unpacklo_epi32(quads[4 * h], quads[4 * h + 1]);   // rows 0..7, columns 0, 1
    const __m128i b = _mm_unpackhi_epi32(quads[4 * h], quads[4 * h + 1]);   // rows 0..7, columns 2, 3
    const __m128i c = _mm_unpacklo_epi32(quads[4 * h + 2], quads[4 * h + 3]);  // rows 8..15
    const __m128i d = _mm_unpackhi_epi32(quads[4 * h + 2], quads[4 * h + 3]);
    lines[4 * h] = _mm_unpacklo_epi64(a, c);
    lines[4 * h + 1] = _mm_unpackhi_epi64(a, c);
    lines[4 * h + 2] = _mm_unpacklo_epi64(b, d);
    lines[4 * h + 3] = _mm_unpackhi_epi64(b, d);
  }
}
inline void LinesToRows(const __m128i* lines, uint8_t* pix, int stride) {
  __m128i a[4], b[4];  // column pairs, rows 0..7 (a) and 8..15 (b)
  HVQ_DEBLOCK_UNROLL
  for (int k = 0; k < 4; ++k) {
    a[k] = _mm_unpacklo_epi8(lines[2 * k], lines[2 * k + 1]);
    b[k] = _mm_unpackhi_epi8(lines[2 * k], lines[2 * k + 1]);
  }
  HVQ_DEBLOCK_UNROLL
  for (int h = 0; h < 2; ++h) {
    const __m128i* s = h ? b : a;
    const __m128i lo01 = _mm_unpacklo_epi16(s[0], s[1]), hi01 = _mm_unpackhi_epi16(s[0], s[1]);  // columns 0..3
    const __m128i lo23 = _mm_unpacklo_epi16(s[2], s[3]), hi23 = _mm_unpackhi_epi16(s[2], s[3]);  // columns 4..7
    const __m128i r[4] = {_mm_unpacklo_epi32(lo01, lo23), _mm_unpackhi_epi32(lo01, lo23), _mm_unpacklo_epi32(hi01, hi23),
                          _mm_unpackhi_epi32(hi01, hi23)};
    HVQ_DEBLOCK_UNROLL
    for (int k = 0; k < 4; ++k) {
      uint8_t* row = pix + (8 * h + 2 * k) * stride;
      Store8(row, r[k]);
      Store8(row + stride, _mm_srli_si128(r[k], 8));
    }
  }
}

template <int Kind>
void LumaH(uint8_t* pix, int stride, int alpha, int beta, const uint8_t* tc0) {
  __m128i l[8];
  HVQ_DEBLOCK_UNROLL
  for (int k = 0; k < 8; ++k) l[k] = Kind == 1 || (k > 0 && k < 7) ? Load16(pix + (k - 4) * stride) : Zero();
  if (!(Kind == 0 ? NormalBytes<true>(l, alpha, beta, LumaTc0(tc0)) : StrongLines<false>(l, alpha, beta))) return;
  const int first = Kind == 1 ? 1 : 2, last = Kind == 1 ? 6 : 5;
  HVQ_DEBLOCK_UNROLL
  for (int k = first; k <= last; ++k) Store16(pix + (k - 4) * stride, l[k]);
}
// The four middle lines (columns -2..1, the only ones the normal filter changes) back to 16
// rows of 4 bytes.
inline void MiddleLinesToRows(const __m128i* lines, uint8_t* pix, int stride) {
  const __m128i a = _mm_unpacklo_epi8(lines[P1], lines[P0]), b = _mm_unpackhi_epi8(lines[P1], lines[P0]);
  const __m128i c = _mm_unpacklo_epi8(lines[Q0], lines[Q1]), d = _mm_unpackhi_epi8(lines[Q0], lines[Q1]);
  const __m128i r[4] = {_mm_unpacklo_epi16(a, c), _mm_unpackhi_epi16(a, c), _mm_unpacklo_epi16(b, d),
                        _mm_unpackhi_epi16(b, d)};  // rows 4k..4k+3, 4 bytes each
  HVQ_DEBLOCK_UNROLL
  for (int k = 0; k < 4; ++k) {
    uint8_t* row = pix + 4 * k * stride;
    const int32_t w0 = _mm_cvtsi128_si32(r[k]), w1 = _mm_cvtsi128_si32(_mm_srli_si128(r[k], 4));
    const int32_t w2 = _mm_cvtsi128_si32(_mm_srli_si128(r[k], 8)), w3 = _mm_cvtsi128_si32(_mm_srli_si128(r[k], 12));
    std::memcpy(row, &w0, 4);
    std::memcpy(row + stride, &w1, 4);
    std::memcpy(row + 2 * stride, &w2, 4);
    std::memcpy(row + 3 * stride, &w3, 4);
  }
}

template <int Kind>
void LumaV(uint8_t* pix, int stride, int alpha, int beta, const uint8_t* tc0) {
  __m128i l[8];
  RowsToLines(pix - 4, stride, l);
  if (!(Kind == 0 ? NormalBytes<true>(l, alpha, beta, LumaTc0(tc0)) : StrongLines<false>(l, alpha, beta))) return;
  if constexpr (Kind == 0) {
    MiddleLinesToRows(l, pix - 2, stride);
  } else {
    LinesToRows(l, pix - 4, stride);
  }
}

// Chroma lines: Cb in lanes 0..7, Cr in 8..15; p1, p0, q0, q1 at P1..Q1.
template <int Kind>
void ChromaH(uint8_t* cb, uint8_t* cr, int stride, int alpha, int beta, const uint8_t* tc0) {
  __m128i l[8] = {};
  HVQ_DEBLOCK_UNROLL
  for (int k = P1; k <= Q1; ++k) l[k] = _mm_unpacklo_epi64(Load8(cb + (k - 4) * stride), Load8(cr + (k - 4) * stride));
  if (!(Kind == 2 ? NormalBytes<false>(l, alpha, beta, ChromaTc0(tc0)) : StrongLines<true>(l, alpha, beta))) return;
  HVQ_DEBLOCK_UNROLL
  for (int k = P0; k <= Q0; ++k) {
    Store8(cb + (k - 4) * stride, l[k]);
    Store8(cr + (k - 4) * stride, _mm_srli_si128(l[k], 8));
  }
}
// Columns -2..1 of the 8 rows of one plane as four 8-byte lines (in the low halves).
inline void ChromaColumns(const uint8_t* pix, int stride, __m128i* c) {
  const __m128i a = _mm_unpacklo_epi64(_mm_unpacklo_epi32(Load4(pix), Load4(pix + stride)),
                                       _mm_unpacklo_epi32(Load4(pix + 2 * stride), Load4(pix + 3 * stride)));
  const __m128i b = _mm_unpacklo_epi64(_mm_unpacklo_epi32(Load4(pix + 4 * stride), Load4(pix + 5 * stride)),
                                       _mm_unpacklo_epi32(Load4(pix + 6 * stride), Load4(pix + 7 * stride)));
  // a: rows 0..3, 4 bytes each; b: rows 4..7.
  const __m128i u = _mm_unpacklo_epi8(a, b), v = _mm_unpackhi_epi8(a, b);
  const __m128i w = _mm_unpacklo_epi8(u, v), x = _mm_unpackhi_epi8(u, v);
  const __m128i y = _mm_unpacklo_epi8(w, x), z = _mm_unpackhi_epi8(w, x);
  c[0] = y;
  c[1] = _mm_srli_si128(y, 8);
  c[2] = z;
  c[3] = _mm_srli_si128(z, 8);
}
inline void StoreChromaMiddle(uint8_t* pix, int stride, __m128i p0, __m128i q0) {
  const __m128i m = _mm_unpacklo_epi8(p0, q0);  // row r: p0, q0 in word r
  alignas(16) uint16_t words[8];
  _mm_store_si128(reinterpret_cast<__m128i*>(words), m);
  HVQ_DEBLOCK_UNROLL
  for (int r = 0; r < 8; ++r) std::memcpy(pix + r * stride - 1, &words[r], 2);
}
template <int Kind>
void ChromaV(uint8_t* cb, uint8_t* cr, int stride, int alpha, int beta, const uint8_t* tc0) {
  __m128i b[4], r[4], l[8] = {};
  ChromaColumns(cb - 2, stride, b);
  ChromaColumns(cr - 2, stride, r);
  HVQ_DEBLOCK_UNROLL
  for (int k = 0; k < 4; ++k) l[P1 + k] = _mm_unpacklo_epi64(b[k], r[k]);
  if (!(Kind == 2 ? NormalBytes<false>(l, alpha, beta, ChromaTc0(tc0)) : StrongLines<true>(l, alpha, beta))) return;
  StoreChromaMiddle(cb, stride, l[P0], l[Q0]);
  StoreChromaMiddle(cr, stride, _mm_srli_si128(l[P0], 8), _mm_srli_si128(l[Q0], 8));
}

// ---- boundary strengths

// Lane c of the result: all ones when block bit (first + c) of coded is set (c = 0..3).
inline __m128i CodedLanes(uint32_t coded, int first) {
  const __m128i bits = _mm_set_epi32(8, 4, 2, 1);
  const __m128i v = _mm_and_si128(_mm_set1_epi32(static_cast<int32_t>((coded >> first) & 15)), bits);
  return _mm_cmpeq_epi32(v, bits);
}
// Lane per block: all ones when a motion vector component differs by 4 or more. The
// difference saturates, which keeps every difference of 4 or more at 4 or more.
inline __m128i MvApart(__m128i a, __m128i b) {
  const __m128i d = _mm_subs_epi16(a, b);
  const __m128i ad = _mm_max_epi16(d, _mm_subs_epi16(Zero(), d));
  const __m128i far = _mm_cmpgt_epi16(ad, _mm_set1_epi16(3));
  return _mm_xor_si128(_mm_cmpeq_epi32(far, Zero()), _mm_set1_epi32(-1));
}
// Four strengths from lane masks: 2 with coefficients, else 1 when motion or references
// differ, else 0; stored as four bytes.
inline void StoreStrengths(uint8_t* out, __m128i coded, __m128i moved) {
  const __m128i bs = _mm_or_si128(_mm_and_si128(coded, _mm_set1_epi32(2)), _mm_andnot_si128(coded, _mm_and_si128(moved, _mm_set1_epi32(1))));
  const __m128i b = _mm_packus_epi16(_mm_packs_epi32(bs, bs), Zero());
  const int32_t w = _mm_cvtsi128_si32(b);
  std::memcpy(out, &w, 4);
}
inline __m128i LoadMvs(const hvqMv* mv) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(mv)); }
inline __m128i Flags(bool a, bool b, bool c, bool d) {
  return _mm_set_epi32(d ? -1 : 0, c ? -1 : 0, b ? -1 : 0, a ? -1 : 0);
}
inline void Transpose4(__m128i* r) {
  const __m128i t0 = _mm_unpacklo_epi32(r[0], r[1]), t1 = _mm_unpacklo_epi32(r[2], r[3]);
  const __m128i t2 = _mm_unpackhi_epi32(r[0], r[1]), t3 = _mm_unpackhi_epi32(r[2], r[3]);
  r[0] = _mm_unpacklo_epi64(t0, t1);
  r[1] = _mm_unpackhi_epi64(t0, t1);
  r[2] = _mm_unpacklo_epi64(t2, t3);
  r[3] = _mm_unpackhi_epi64(t2, t3);
}

// Internal edges; Motion false: coefficients only.
template <bool Motion>
void Inner(uint8_t* rec, uint32_t coded, const hvqMv* mv, const void* const* ref) {
  __m128i c[4], m[4] = {Zero(), Zero(), Zero(), Zero()};
  HVQ_DEBLOCK_UNROLL
  for (int r = 0; r < 4; ++r) c[r] = CodedLanes(coded, 4 * r);
  if constexpr (Motion) {
    HVQ_DEBLOCK_UNROLL
    for (int r = 0; r < 4; ++r) m[r] = LoadMvs(mv + 4 * r);
  }
  // Horizontal edges e = 1..3: row e against row e - 1 (lanes: columns).
  HVQ_DEBLOCK_UNROLL
  for (int e = 1; e < 4; ++e) {
    __m128i moved = Zero();
    if constexpr (Motion) {
      moved = MvApart(m[e], m[e - 1]);
      if (e == 2) moved = _mm_or_si128(moved, Flags(ref[0] != ref[2], ref[0] != ref[2], ref[1] != ref[3], ref[1] != ref[3]));
    }
    StoreStrengths(rec + 16 + 4 * e, _mm_or_si128(c[e], c[e - 1]), moved);
  }
  // Vertical edges: per row, lane c against lane c - 1; then rows to lanes.
  __m128i cv[4], mvv[4];
  HVQ_DEBLOCK_UNROLL
  for (int r = 0; r < 4; ++r) {
    cv[r] = _mm_or_si128(c[r], _mm_slli_si128(c[r], 4));
    mvv[r] = Motion ? MvApart(m[r], _mm_slli_si128(m[r], 4)) : Zero();
  }
  Transpose4(cv);   // cv[e], lane r
  Transpose4(mvv);
  HVQ_DEBLOCK_UNROLL
  for (int e = 1; e < 4; ++e) {
    __m128i moved = mvv[e];
    if (Motion && e == 2) moved = _mm_or_si128(moved, Flags(ref[0] != ref[1], ref[0] != ref[1], ref[2] != ref[3], ref[2] != ref[3]));
    StoreStrengths(rec + 4 * e, cv[e], moved);
  }
}

// Macroblock edges: Top compares row 0 with the neighbour's row 3, else column 0 with its
// column 3.
template <bool Top>
void MbEdge(uint8_t* out, uint32_t coded_q, uint32_t coded_p, const hvqMv* mv_q, const hvqMv* mv_p,
            const void* const* ref_q, const void* const* ref_p) {
  __m128i cq, cp, a, b;
  if constexpr (Top) {
    cq = CodedLanes(coded_q, 0);
    cp = CodedLanes(coded_p, 12);
    a = LoadMvs(mv_q);
    b = LoadMvs(mv_p + 12);
  } else {
    const uint32_t q = (coded_q & 1) | (coded_q >> 3 & 2) | (coded_q >> 6 & 4) | (coded_q >> 9 & 8);
    const uint32_t p = (coded_p >> 3 & 1) | (coded_p >> 6 & 2) | (coded_p >> 9 & 4) | (coded_p >> 12 & 8);
    cq = CodedLanes(q, 0);
    cp = CodedLanes(p, 0);
    // Column 0 of this macroblock's vectors and column 3 of the neighbour's, from the rows.
    const __m128i q01 = _mm_unpacklo_epi32(LoadMvs(mv_q), LoadMvs(mv_q + 4));
    const __m128i q23 = _mm_unpacklo_epi32(LoadMvs(mv_q + 8), LoadMvs(mv_q + 12));
    const __m128i p01 = _mm_unpackhi_epi32(LoadMvs(mv_p), LoadMvs(mv_p + 4));
    const __m128i p23 = _mm_unpackhi_epi32(LoadMvs(mv_p + 8), LoadMvs(mv_p + 12));
    a = _mm_unpacklo_epi64(q01, q23);
    b = _mm_unpackhi_epi64(p01, p23);
  }
  __m128i refs;
  if constexpr (Top) {
    refs = Flags(ref_q[0] != ref_p[2], ref_q[0] != ref_p[2], ref_q[1] != ref_p[3], ref_q[1] != ref_p[3]);
  } else {
    refs = Flags(ref_q[0] != ref_p[1], ref_q[0] != ref_p[1], ref_q[2] != ref_p[3], ref_q[2] != ref_p[3]);
  }
  StoreStrengths(out, _mm_or_si128(cq, cp), _mm_or_si128(MvApart(a, b), refs));
}

}  // namespace

void deblock_bs_nnz_sse2(uint8_t* rec, uint32_t coded) { Inner<false>(rec, coded, nullptr, nullptr); }
void deblock_bs_inter_sse2(uint8_t* rec, uint32_t coded, const hvqMv* mv, const void* const* ref) {
  Inner<true>(rec, coded, mv, ref);
}
void deblock_luma_v_strong_sse2(uint8_t* pix, int stride, int alpha, int beta) { LumaV<1>(pix, stride, alpha, beta, nullptr); }
void deblock_luma_h_strong_sse2(uint8_t* pix, int stride, int alpha, int beta) { LumaH<1>(pix, stride, alpha, beta, nullptr); }
void deblock_luma_v_normal_sse2(uint8_t* pix, int stride, int alpha, int beta, const uint8_t* tc0) {
  LumaV<0>(pix, stride, alpha, beta, tc0);
}
void deblock_luma_h_normal_sse2(uint8_t* pix, int stride, int alpha, int beta, const uint8_t* tc0) {
  LumaH<0>(pix, stride, alpha, beta, tc0);
}
void deblock_chroma_v_strong_sse2(uint8_t* cb, uint8_t* cr, int stride, int alpha, int beta) {
  ChromaV<3>(cb, cr, stride, alpha, beta, nullptr);
}
void deblock_chroma_h_strong_sse2(uint8_t* cb, uint8_t* cr, int stride, int alpha, int beta) {
  ChromaH<3>(cb, cr, stride, alpha, beta, nullptr);
}
void deblock_chroma_v_normal_sse2(uint8_t* cb, uint8_t* cr, int stride, int alpha, int beta, const uint8_t* tc0) {
  ChromaV<2>(cb, cr, stride, alpha, beta, tc0);
}
void deblock_chroma_h_normal_sse2(uint8_t* cb, uint8_t* cr, int stride, int alpha, int beta, const uint8_t* tc0) {
  ChromaH<2>(cb, cr, stride, alpha, beta, tc0);
}
void deblock_bs_left_edge_sse2(uint8_t* out, uint32_t cq, uint32_t cp, const hvqMv* mq, const hvqMv* mp,
                               const void* const* rq, const void* const* rp) {
  MbEdge<false>(out, cq, cp, mq, mp, rq, rp);
}
void deblock_bs_top_edge_sse2(uint8_t* out, uint32_t cq, uint32_t cp, const hvqMv* mq, const hvqMv* mp,
                              const void* const* rq, const void* const* rp) {
  MbEdge<true>(out, cq, cp, mq, mp, rq, rp);
}

void InstallDeblockSse2(hvqCDeblock* d) {
  d->deblock_bs_nnz = deblock_bs_nnz_sse2;
  d->deblock_bs_inter = deblock_bs_inter_sse2;
  d->deblock_luma_v_strong = deblock_luma_v_strong_sse2;
  d->deblock_luma_h_strong = deblock_luma_h_strong_sse2;
  d->deblock_luma_v_normal = deblock_luma_v_normal_sse2;
  d->deblock_luma_h_normal = deblock_luma_h_normal_sse2;
  d->deblock_chroma_v_strong = deblock_chroma_v_strong_sse2;
  d->deblock_chroma_h_strong = deblock_chroma_h_strong_sse2;
  d->deblock_chroma_v_normal = deblock_chroma_v_normal_sse2;
  d->deblock_chroma_h_normal = deblock_chroma_h_normal_sse2;
  d->deblock_bs_left_edge = deblock_bs_left_edge_sse2;
  d->deblock_bs_top_edge = deblock_bs_top_edge_sse2;
}

}  // namespace ns_avc
