// AVX2 routines of hvqCDeblock: the eight edge filters and the internal-edge strengths. The byte-exact ones (every chroma
// filter, the normal luma filter) filter both sides of an edge at once, the p side of each line
// in one half of a vector (lanes or 8-byte words) and its q side in the other, so each
// condition and update is one instruction for all 16 lines and both sides; the normal filters'
// p0/q0 delta is formed in 16-bit lanes, one vector for the 16 lines. The luma bS 4 filters
// compute the standard's formulas in 16-bit lanes (no intermediate leaves -2048..2048), one
// vector per sample position for all 16 lines. A vertical luma edge loads 8 bytes (columns
// -4..3) of each line and stores those it changes (the normal filter: columns -2..1); a
// vertical chroma edge loads 4 bytes (columns -2..1) and stores 2 (-1..0); horizontal edges
// load and store whole lines. Lines that are not filtered are stored back unchanged. The
// internal-edge strengths work on two rows of 4x4 blocks per vector, the macroblock-edge ones
// on the edge's four segments in one vector.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "codec/avc/deblock.h"
#include "codec/avc/mb_info.h"
#include "codec/avc/x86/deblock_x86.h"

#define AVX2 HVQ_TARGET("avx2")
// The helpers work on vectors a call would pass through memory: always folded in.
#define AVX2_INLINE AVX2 inline __attribute__((always_inline))
// Loops over lines are unrolled, so that the vectors stay in registers.
#define AVX2_UNROLL _Pragma("GCC unroll 8")

namespace ns_avc {
namespace {

// Where the two sides of an edge sit in a vector of its lines' samples.
//   kWords (vertical edges): each 128-bit lane holds 8 lines (lines 0..7, then 8..15), the p
//     side in its low 8 bytes and the q side in its high 8 bytes.
//   kLanes (horizontal edges): the p side of the 16 lines in the low lane, the q side in the
//     high lane.
enum Layout { kWords, kLanes };

// The other side of each line in each position.
template <Layout L>
AVX2_INLINE __m256i Swap(__m256i v) {
  if constexpr (L == kWords) {
    return _mm256_shuffle_epi32(v, 0x4E);
  } else {
    return _mm256_permute4x64_epi64(v, 0x4E);
  }
}
// The p side of each line widened to 16 bits (lines 0..15 in order), and the q side.
template <Layout L>
AVX2_INLINE void Widen(__m256i v, __m256i* p, __m256i* q) {
  if constexpr (L == kWords) {
    *p = _mm256_unpacklo_epi8(v, _mm256_setzero_si256());
    *q = _mm256_unpackhi_epi8(v, _mm256_setzero_si256());
  } else {
    *p = _mm256_cvtepu8_epi16(_mm256_castsi256_si128(v));
    *q = _mm256_cvtepu8_epi16(_mm256_extracti128_si256(v, 1));
  }
}
// Two vectors of 16 16-bit values (lines 0..15), saturated to bytes: a on the p side, b on the
// q side.
template <Layout L>
AVX2_INLINE __m256i Narrow(__m256i a, __m256i b) {
  const __m256i v = _mm256_packus_epi16(a, b);  // per lane: a's 8 lines, then b's
  if constexpr (L == kWords) {
    return v;
  } else {
    return _mm256_permute4x64_epi64(v, 0xD8);
  }
}
// The four tC0 bytes, each on its segment's lines, on both sides: a luma segment is 4 lines; a
// chroma edge's lines are those of Cb (lines 0..7), then those of Cr (8..15), 2 per segment.
template <Layout L, bool Luma>
AVX2_INLINE __m256i Tc0Of(const uint8_t* tc0) {
  int32_t w;
  std::memcpy(&w, tc0, 4);
  const __m256i all = _mm256_set1_epi32(w);
  if constexpr (!Luma) {
    return _mm256_shuffle_epi8(all, _mm256_setr_epi8(0, 0, 1, 1, 2, 2, 3, 3, 0, 0, 1, 1, 2, 2, 3, 3,  //
                                                     0, 0, 1, 1, 2, 2, 3, 3, 0, 0, 1, 1, 2, 2, 3, 3));
  } else if constexpr (L == kWords) {
    return _mm256_shuffle_epi8(all, _mm256_setr_epi8(0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1,  //
                                                     2, 2, 2, 2, 3, 3, 3, 3, 2, 2, 2, 2, 3, 3, 3, 3));
  } else {
    return _mm256_shuffle_epi8(all, _mm256_setr_epi8(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3,  //
                                                     0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3));
  }
}

AVX2_INLINE __m256i AbsDiff(__m256i a, __m256i b) { return _mm256_or_si256(_mm256_subs_epu8(a, b), _mm256_subs_epu8(b, a)); }
// Positions where d < t + 1.
AVX2_INLINE __m256i AtMost(__m256i d, __m256i t) { return _mm256_cmpeq_epi8(_mm256_subs_epu8(d, t), _mm256_setzero_si256()); }

// The normal filter on x = p0|q0, y = p1|q1 and (luma) z = p2|q2 in layout L, with tC0 per
// line (255 skips the line) and thresholds 1..256 less one (a1, b1). Exact in bytes as the
// SSE2 form: differences by saturating subtraction, the luma p1/q1 value as a rounded average
// less its rounding bit bounded by p1 -+ tC0. Chroma changes x only (tC = tC0 + 1). Returns
// false, leaving x and y alone, when no line is filtered.
template <Layout L>
AVX2_INLINE __m256i EdgeMask(__m256i p0q0, __m256i q0p0, __m256i p1q1, __m256i a1, __m256i b1) {
  const __m256i side = AtMost(AbsDiff(p1q1, p0q0), b1);  // |p1 - p0| < beta | |q1 - q0| < beta
  return _mm256_and_si256(AtMost(AbsDiff(p0q0, q0p0), a1), _mm256_and_si256(side, Swap<L>(side)));
}
template <Layout L, bool Luma>
AVX2_INLINE bool NormalLines(__m256i* x, __m256i* y, __m256i z, __m256i a1, __m256i b1, __m256i tc0) {
  const __m256i p0q0 = *x, p1q1 = *y;
  const __m256i q0p0 = Swap<L>(p0q0);
  __m256i m = EdgeMask<L>(p0q0, q0p0, p1q1, a1, b1);
  m = _mm256_andnot_si256(_mm256_cmpeq_epi8(tc0, _mm256_set1_epi8(-1)), m);
  if (_mm256_testz_si256(m, m)) return false;
  __m256i tc;
  if constexpr (Luma) {
    const __m256i a = _mm256_and_si256(m, AtMost(AbsDiff(z, p0q0), b1));  // ap | aq
    tc = _mm256_sub_epi8(_mm256_sub_epi8(tc0, a), Swap<L>(a));
    // (p2 + ((p0 + q0 + 1) >> 1)) >> 1, and the same for q2, within p1 -+ tC0 (q1 -+ tC0).
    const __m256i avg = _mm256_avg_epu8(p0q0, q0p0);
    const __m256i t = _mm256_sub_epi8(_mm256_avg_epu8(z, avg), _mm256_and_si256(_mm256_xor_si256(z, avg), _mm256_set1_epi8(1)));
    const __m256i n1 = _mm256_min_epu8(_mm256_max_epu8(t, _mm256_subs_epu8(p1q1, tc0)), _mm256_adds_epu8(p1q1, tc0));
    *y = _mm256_blendv_epi8(p1q1, n1, a);
  } else {
    tc = _mm256_add_epi8(tc0, _mm256_set1_epi8(1));
  }
  // Delta ((q0 - p0) * 4 + (p1 - q1) + 4) >> 3 within -+tc, added with saturation.
  __m256i p0, q0, p1, q1, wtc, unused;
  Widen<L>(p0q0, &p0, &q0);
  Widen<L>(p1q1, &p1, &q1);
  Widen<L>(tc, &wtc, &unused);
  const __m256i s = _mm256_add_epi16(_mm256_add_epi16(_mm256_slli_epi16(_mm256_sub_epi16(q0, p0), 2), _mm256_sub_epi16(p1, q1)),
                                     _mm256_set1_epi16(4));
  const __m256i d = _mm256_min_epi16(_mm256_max_epi16(_mm256_srai_epi16(s, 3), _mm256_sub_epi16(_mm256_setzero_si256(), wtc)), wtc);
  // up | down: what p0 gains and q0 loses, and what p0 loses and q0 gains.
  const __m256i up_down = _mm256_and_si256(m, Narrow<L>(d, _mm256_sub_epi16(_mm256_setzero_si256(), d)));
  *x = _mm256_subs_epu8(_mm256_adds_epu8(p0q0, up_down), Swap<L>(up_down));
  return true;
}

// The chroma bS 4 filter on x = p0|q0, y = p1|q1: p0 = (2 * p1 + p0 + q1 + 2) >> 2 (and the
// same for q0), exact in bytes as the rounded average of p1 and the truncated average of p0
// and q1. Returns false, leaving x alone, when no line is filtered.
template <Layout L>
AVX2_INLINE bool ChromaStrongLines(__m256i* x, __m256i y, __m256i a1, __m256i b1) {
  const __m256i p0q0 = *x;
  const __m256i m = EdgeMask<L>(p0q0, Swap<L>(p0q0), y, a1, b1);
  if (_mm256_testz_si256(m, m)) return false;
  const __m256i q1p1 = Swap<L>(y);
  const __m256i half = _mm256_sub_epi8(_mm256_avg_epu8(p0q0, q1p1), _mm256_and_si256(_mm256_xor_si256(p0q0, q1p1), _mm256_set1_epi8(1)));
  *x = _mm256_blendv_epi8(p0q0, _mm256_avg_epu8(y, half), m);
  return true;
}

// Thresholds beyond what byte differences reach act as 256; false when one is 0 (nothing is
// filtered).
AVX2_INLINE bool Thresholds(int alpha, int beta, __m256i* a1, __m256i* b1) {
  alpha = alpha < 0 ? 0 : (alpha > 256 ? 256 : alpha);
  beta = beta < 0 ? 0 : (beta > 256 ? 256 : beta);
  if (alpha == 0 || beta == 0) return false;
  *a1 = _mm256_set1_epi8(static_cast<char>(alpha - 1));
  *b1 = _mm256_set1_epi8(static_cast<char>(beta - 1));
  return true;
}

AVX2_INLINE __m128i Load8(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
AVX2_INLINE __m128i Load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
AVX2_INLINE void Store16(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
AVX2_INLINE void Store8(uint8_t* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }
AVX2_INLINE int32_t Load4(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
AVX2_INLINE void Store4(uint8_t* p, int32_t v) { std::memcpy(p, &v, 4); }
AVX2_INLINE void Store2(uint8_t* p, int v) {
  const uint16_t w = static_cast<uint16_t>(v);
  std::memcpy(p, &w, 2);
}
AVX2_INLINE void StoreHigh8(uint8_t* p, __m128i v) { _mm_storeh_pd(reinterpret_cast<double*>(p), _mm_castsi128_pd(v)); }
// v with 8 bytes from p in its high half.
AVX2_INLINE __m128i LoadHigh8(__m128i v, const uint8_t* p) {
  return _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(v), reinterpret_cast<const double*>(p)));
}
// Rows first..first + 3 of four 4-byte rows in r.
AVX2_INLINE void Rows4(uint8_t* pix, int stride, __m128i r) {
  Store4(pix, _mm_cvtsi128_si32(r));
  Store4(pix + stride, _mm_extract_epi32(r, 1));
  Store4(pix + 2 * stride, _mm_extract_epi32(r, 2));
  Store4(pix + 3 * stride, _mm_extract_epi32(r, 3));
}

// Columns -4..3 of the 16 lines of a vertical edge at pix, two per vector: c[k] holds
// columns 2k and 2k + 1 of lines 0..7 in its low lane (column 2k in the low 8-byte word) and of
// lines 8..15 in its high lane. Lines 2i and 2i + 1 share an xmm (one 8-byte load each), lines
// 2i + 8 and 2i + 9 join them in the high lane; one byte shuffle interleaves the two lines, and
// 16-bit and 32-bit unpacks finish the transpose.
AVX2_INLINE void LoadColumns(const uint8_t* pix, int stride, __m256i* c) {
  // (Four lines from each of four row pointers: every load one addressing mode.)
  const ptrdiff_t s1 = stride, s3 = 3 * s1;
  const uint8_t* src = pix - 4;
  __m128i pair[8];
  AVX2_UNROLL
  for (int i = 0; i < 8; i += 2, src += 4 * s1) {
    pair[i] = LoadHigh8(Load8(src), src + s1);
    pair[i + 1] = LoadHigh8(Load8(src + 2 * s1), src + s3);
  }
  const __m256i interleave = _mm256_setr_epi8(0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15,  //
                                              0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15);
  __m256i two[4];
  AVX2_UNROLL
  for (int k = 0; k < 4; ++k) {
    two[k] = _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(pair[k]), pair[k + 4], 1), interleave);
  }
  const __m256i lo01 = _mm256_unpacklo_epi16(two[0], two[1]), hi01 = _mm256_unpackhi_epi16(two[0], two[1]);  // lines 0..3
  const __m256i lo23 = _mm256_unpacklo_epi16(two[2], two[3]), hi23 = _mm256_unpackhi_epi16(two[2], two[3]);  // lines 4..7
  c[0] = _mm256_unpacklo_epi32(lo01, lo23);
  c[1] = _mm256_unpackhi_epi32(lo01, lo23);
  c[2] = _mm256_unpacklo_epi32(hi01, hi23);
  c[3] = _mm256_unpackhi_epi32(hi01, hi23);
}

AVX2 void LumaVNormal(uint8_t* pix, int stride, int alpha, int beta, const uint8_t* tc0) {
  __m256i a1, b1;
  if (!Thresholds(alpha, beta, &a1, &b1)) return;
  __m256i c[4];
  LoadColumns(pix, stride, c);
  const __m256i c01 = c[0], c23 = c[1], c45 = c[2], c67 = c[3];  // p3 p2, p1 p0, q0 q1, q2 q3
  __m256i x = _mm256_alignr_epi8(c45, c23, 8);   // p0 | q0
  __m256i y = _mm256_blend_epi32(c23, c45, 0xCC);  // p1 | q1
  const __m256i z = _mm256_alignr_epi8(c67, c01, 8);  // p2 | q2
  if (!NormalLines<kWords, true>(&x, &y, z, a1, b1, Tc0Of<kWords, true>(tc0))) return;
  // Back to rows of p1 p0 q0 q1.
  const __m256i pp = _mm256_unpacklo_epi8(y, x), qq = _mm256_unpackhi_epi8(x, y);
  const __m256i r0 = _mm256_unpacklo_epi16(pp, qq), r1 = _mm256_unpackhi_epi16(pp, qq);  // lines 0..3 | 8..11, 4..7 | 12..15
  uint8_t* dst = pix - 2;
  Rows4(dst, stride, _mm256_castsi256_si128(r0));
  Rows4(dst + 4 * stride, stride, _mm256_castsi256_si128(r1));
  Rows4(dst + 8 * stride, stride, _mm256_extracti128_si256(r0, 1));
  Rows4(dst + 12 * stride, stride, _mm256_extracti128_si256(r1, 1));
}

// Line -1 - k (the p side) and line k (the q side) of a horizontal edge at pix.
AVX2_INLINE __m256i Sides(const uint8_t* pix, int stride, int k) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(Load16(pix - (k + 1) * stride)), Load16(pix + k * stride), 1);
}

AVX2 void LumaHNormal(uint8_t* pix, int stride, int alpha, int beta, const uint8_t* tc0) {
  __m256i a1, b1;
  if (!Thresholds(alpha, beta, &a1, &b1)) return;
  __m256i x = Sides(pix, stride, 0), y = Sides(pix, stride, 1);
  if (!NormalLines<kLanes, true>(&x, &y, Sides(pix, stride, 2), a1, b1, Tc0Of<kLanes, true>(tc0))) return;
  Store16(pix - 2 * stride, _mm256_castsi256_si128(y));
  Store16(pix - stride, _mm256_castsi256_si128(x));
  Store16(pix, _mm256_extracti128_si256(x, 1));
  Store16(pix + stride, _mm256_extracti128_si256(y, 1));
}

// Chroma: Cb's 8 lines, then Cr's. Four 4-byte rows (columns -2..1) of a vertical edge.
AVX2_INLINE __m128i Rows4Of(const uint8_t* p, ptrdiff_t s1, ptrdiff_t s3) {
  __m128i r = _mm_cvtsi32_si128(Load4(p));
  r = _mm_insert_epi32(r, Load4(p + s1), 1);
  r = _mm_insert_epi32(r, Load4(p + 2 * s1), 2);
  return _mm_insert_epi32(r, Load4(p + s3), 3);
}
// Columns -2..1 of the 8 rows of Cb and of Cr as x = p0|q0, y = p1|q1 in the word layout.
AVX2_INLINE void LoadChromaColumns(const uint8_t* cb, const uint8_t* cr, ptrdiff_t s1, __m256i* x, __m256i* y) {
  const ptrdiff_t s3 = 3 * s1;
  // Rows 0..3 of Cb | of Cr, and rows 4..7; each lane to columns (4 bytes each), then two
  // columns per 8-byte word.
  const __m256i by_column = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15,  //
                                             0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  const __m256i top = _mm256_shuffle_epi8(
      _mm256_inserti128_si256(_mm256_castsi128_si256(Rows4Of(cb - 2, s1, s3)), Rows4Of(cr - 2, s1, s3), 1), by_column);
  const __m256i bottom = _mm256_shuffle_epi8(
      _mm256_inserti128_si256(_mm256_castsi128_si256(Rows4Of(cb - 2 + 4 * s1, s1, s3)), Rows4Of(cr - 2 + 4 * s1, s1, s3), 1),
      by_column);
  const __m256i p = _mm256_unpacklo_epi32(top, bottom), q = _mm256_unpackhi_epi32(top, bottom);  // p1 p0, q0 q1
  *x = _mm256_alignr_epi8(q, p, 8);   // p0 | q0
  *y = _mm256_blend_epi32(p, q, 0xCC);  // p1 | q1
}
// Columns -1..0 (p0 q0) of the 8 rows of Cb and of Cr from x = p0|q0.
AVX2_INLINE void StoreChromaMiddle(uint8_t* cb, uint8_t* cr, ptrdiff_t s1, __m256i x) {
  const ptrdiff_t s3 = 3 * s1;
  const __m256i rows = _mm256_unpacklo_epi8(x, Swap<kWords>(x));
  const __m128i b = _mm256_castsi256_si128(rows), r = _mm256_extracti128_si256(rows, 1);
  AVX2_UNROLL
  for (int plane = 0; plane < 2; ++plane) {
    const __m128i v = plane ? r : b;
    uint8_t* d = (plane ? cr : cb) - 1;
    Store2(d, _mm_extract_epi16(v, 0));
    Store2(d + s1, _mm_extract_epi16(v, 1));
    Store2(d + 2 * s1, _mm_extract_epi16(v, 2));
    Store2(d + s3, _mm_extract_epi16(v, 3));
    d += 4 * s1;
    Store2(d, _mm_extract_epi16(v, 4));
    Store2(d + s1, _mm_extract_epi16(v, 5));
    Store2(d + 2 * s1, _mm_extract_epi16(v, 6));
    Store2(d + s3, _mm_extract_epi16(v, 7));
  }
}
// Kind 2: bS < 4, 3: bS 4.
template <int Kind>
AVX2 void ChromaV(uint8_t* cb, uint8_t* cr, int stride, int alpha, int beta, const uint8_t* tc0) {
  __m256i a1, b1, x, y;
  if (!Thresholds(alpha, beta, &a1, &b1)) return;
  LoadChromaColumns(cb, cr, stride, &x, &y);
  bool filtered;
  if constexpr (Kind == 2) {
    filtered = NormalLines<kWords, false>(&x, &y, x, a1, b1, Tc0Of<kWords, false>(tc0));
  } else {
    filtered = ChromaStrongLines<kWords>(&x, y, a1, b1);
  }
  if (!filtered) return;
  StoreChromaMiddle(cb, cr, stride, x);
}

// Rows -1 - k of Cb and Cr (the p side) | rows k (the q side) of a horizontal chroma edge.
AVX2_INLINE __m256i ChromaSides(const uint8_t* cb, const uint8_t* cr, int stride, int k) {
  const __m128i p = LoadHigh8(Load8(cb - (k + 1) * stride), cr - (k + 1) * stride);
  const __m128i q = LoadHigh8(Load8(cb + k * stride), cr + k * stride);
  return _mm256_inserti128_si256(_mm256_castsi128_si256(p), q, 1);
}
template <int Kind>
AVX2 void ChromaH(uint8_t* cb, uint8_t* cr, int stride, int alpha, int beta, const uint8_t* tc0) {
  __m256i a1, b1;
  if (!Thresholds(alpha, beta, &a1, &b1)) return;
  __m256i x = ChromaSides(cb, cr, stride, 0), y = ChromaSides(cb, cr, stride, 1);
  bool filtered;
  if constexpr (Kind == 2) {
    filtered = NormalLines<kLanes, false>(&x, &y, x, a1, b1, Tc0Of<kLanes, false>(tc0));
  } else {
    filtered = ChromaStrongLines<kLanes>(&x, y, a1, b1);
  }
  if (!filtered) return;
  const __m128i p0 = _mm256_castsi256_si128(x), q0 = _mm256_extracti128_si256(x, 1);
  Store8(cb - stride, p0);
  Store8(cr - stride, _mm_unpackhi_epi64(p0, p0));
  Store8(cb, q0);
  Store8(cr, _mm_unpackhi_epi64(q0, q0));
}

// ---- luma bS 4

// The samples p3, p2, p1, p0, q0, q1, q2, q3 of the 16 lines as 16-bit lanes (lines in order).
struct Words {
  __m256i v[8];
};
enum { P3, P2, P1, P0, Q0, Q1, Q2, Q3 };
AVX2_INLINE __m256i Abs16(__m256i a, __m256i b) { return _mm256_sub_epi16(_mm256_max_epi16(a, b), _mm256_min_epi16(a, b)); }
AVX2_INLINE __m256i Select(__m256i m, __m256i yes, __m256i no) { return _mm256_blendv_epi8(no, yes, m); }

// The strong filter of 16 lines; false, leaving them alone, when no line passes the common
// condition |p0 - q0| < alpha, |p1 - p0| < beta, |q1 - q0| < beta.
AVX2_INLINE bool LumaStrong(Words* l, int alpha, int beta) {
  // Thresholds beyond what 8-bit differences can reach act alike (alpha up to 1024 for the
  // (alpha >> 2) + 2 below), so clamping them keeps every int's result.
  const __m256i a = _mm256_set1_epi16(static_cast<int16_t>(alpha < 0 ? 0 : (alpha > 1024 ? 1024 : alpha)));
  const __m256i b = _mm256_set1_epi16(static_cast<int16_t>(beta < 0 ? 0 : (beta > 256 ? 256 : beta)));
  const __m256i p3 = l->v[P3], p2 = l->v[P2], p1 = l->v[P1], p0 = l->v[P0];
  const __m256i q0 = l->v[Q0], q1 = l->v[Q1], q2 = l->v[Q2], q3 = l->v[Q3];
  const __m256i d0 = Abs16(p0, q0);
  const __m256i m = _mm256_and_si256(_mm256_cmpgt_epi16(a, d0),
                                     _mm256_and_si256(_mm256_cmpgt_epi16(b, Abs16(p1, p0)), _mm256_cmpgt_epi16(b, Abs16(q1, q0))));
  if (_mm256_testz_si256(m, m)) return false;
  const __m256i two = _mm256_set1_epi16(2), four = _mm256_set1_epi16(4);
  const __m256i small = _mm256_and_si256(m, _mm256_cmpgt_epi16(_mm256_add_epi16(_mm256_srai_epi16(a, 2), two), d0));
  const __m256i ap = _mm256_and_si256(small, _mm256_cmpgt_epi16(b, Abs16(p2, p0)));
  const __m256i aq = _mm256_and_si256(small, _mm256_cmpgt_epi16(b, Abs16(q2, q0)));
  const __m256i pq = _mm256_add_epi16(p0, q0);
  // p side
  const __m256i p0s = _mm256_srli_epi16(
      _mm256_add_epi16(_mm256_add_epi16(_mm256_add_epi16(p2, q1), _mm256_slli_epi16(_mm256_add_epi16(p1, pq), 1)), four), 3);
  const __m256i p1s = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(_mm256_add_epi16(p2, p1), pq), two), 2);
  const __m256i p2s = _mm256_srli_epi16(
      _mm256_add_epi16(_mm256_add_epi16(_mm256_add_epi16(_mm256_slli_epi16(p3, 1), _mm256_add_epi16(p2, _mm256_slli_epi16(p2, 1))),
                                        _mm256_add_epi16(p1, pq)),
                       four),
      3);
  const __m256i p0w = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(_mm256_slli_epi16(p1, 1), _mm256_add_epi16(p0, q1)), two), 2);
  // q side
  const __m256i q0s = _mm256_srli_epi16(
      _mm256_add_epi16(_mm256_add_epi16(_mm256_add_epi16(p1, q2), _mm256_slli_epi16(_mm256_add_epi16(q1, pq), 1)), four), 3);
  const __m256i q1s = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(_mm256_add_epi16(q2, q1), pq), two), 2);
  const __m256i q2s = _mm256_srli_epi16(
      _mm256_add_epi16(_mm256_add_epi16(_mm256_add_epi16(_mm256_slli_epi16(q3, 1), _mm256_add_epi16(q2, _mm256_slli_epi16(q2, 1))),
                                        _mm256_add_epi16(q1, pq)),
                       four),
      3);
  const __m256i q0w = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(_mm256_slli_epi16(q1, 1), _mm256_add_epi16(q0, p1)), two), 2);
  l->v[P0] = Select(m, Select(ap, p0s, p0w), p0);
  l->v[P1] = Select(ap, p1s, p1);
  l->v[P2] = Select(ap, p2s, p2);
  l->v[Q0] = Select(m, Select(aq, q0s, q0w), q0);
  l->v[Q1] = Select(aq, q1s, q1);
  l->v[Q2] = Select(aq, q2s, q2);
  return true;
}

AVX2 void LumaVStrong(uint8_t* pix, int stride, int alpha, int beta) {
  __m256i c[4];
  LoadColumns(pix, stride, c);
  const ptrdiff_t s1 = stride;
  Words w;
  const __m256i z = _mm256_setzero_si256();
  AVX2_UNROLL
  for (int k = 0; k < 4; ++k) {
    w.v[2 * k] = _mm256_unpacklo_epi8(c[k], z);
    w.v[2 * k + 1] = _mm256_unpackhi_epi8(c[k], z);
  }
  if (!LumaStrong(&w, alpha, beta)) return;
  // Back: two columns per word, then per line the two columns side by side, then rows.
  const __m256i by_line = _mm256_setr_epi8(0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15,  //
                                           0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15);
  AVX2_UNROLL
  for (int k = 0; k < 4; ++k) c[k] = _mm256_shuffle_epi8(_mm256_packus_epi16(w.v[2 * k], w.v[2 * k + 1]), by_line);
  const __m256i q03 = _mm256_unpacklo_epi16(c[0], c[1]), q47 = _mm256_unpackhi_epi16(c[0], c[1]);  // columns 0..3
  const __m256i r03 = _mm256_unpacklo_epi16(c[2], c[3]), r47 = _mm256_unpackhi_epi16(c[2], c[3]);  // columns 4..7
  const __m256i rows[4] = {_mm256_unpacklo_epi32(q03, r03), _mm256_unpackhi_epi32(q03, r03), _mm256_unpacklo_epi32(q47, r47),
                           _mm256_unpackhi_epi32(q47, r47)};  // lines 2k, 2k + 1 | 2k + 8, 2k + 9
  uint8_t* dst = pix - 4;
  AVX2_UNROLL
  for (int k = 0; k < 4; ++k) {
    const __m128i lo = _mm256_castsi256_si128(rows[k]), hi = _mm256_extracti128_si256(rows[k], 1);
    uint8_t* row = dst + 2 * k * s1;
    Store8(row, lo);
    StoreHigh8(row + s1, lo);
    Store8(row + 8 * s1, hi);
    StoreHigh8(row + 9 * s1, hi);
  }
}

AVX2 void LumaHStrong(uint8_t* pix, int stride, int alpha, int beta) {
  Words w;
  AVX2_UNROLL
  for (int k = 0; k < 8; ++k) w.v[k] = _mm256_cvtepu8_epi16(Load16(pix + (k - 4) * stride));
  if (!LumaStrong(&w, alpha, beta)) return;
  AVX2_UNROLL
  for (int k = P2; k <= P0; ++k) {
    // Lines p2 | q2, p1 | q1, p0 | q0.
    const __m256i b = _mm256_permute4x64_epi64(_mm256_packus_epi16(w.v[k], w.v[Q3 - k]), 0xD8);
    Store16(pix + (k - 4) * stride, _mm256_castsi256_si128(b));
    Store16(pix + (3 - k) * stride, _mm256_extracti128_si256(b, 1));
  }
}

// ---- internal-edge strengths

// Lanes 0..7: all ones where bit first + lane of coded is set (the blocks of two rows).
AVX2_INLINE __m256i CodedLanes8(uint32_t coded, int first) {
  const __m256i bits = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
  return _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_set1_epi32(static_cast<int32_t>((coded >> first) & 0xFF)), bits), bits);
}
// Lane per block: all ones when a motion vector component differs by 4 or more. The
// difference saturates, which keeps every difference of 4 or more at 4 or more.
AVX2_INLINE __m256i MvApart8(__m256i a, __m256i b) {
  const __m256i d = _mm256_subs_epi16(a, b);
  const __m256i ad = _mm256_max_epi16(d, _mm256_subs_epi16(_mm256_setzero_si256(), d));
  const __m256i near = _mm256_cmpeq_epi32(_mm256_cmpgt_epi16(ad, _mm256_set1_epi16(3)), _mm256_setzero_si256());
  return _mm256_xor_si256(near, _mm256_set1_epi32(-1));
}
// Strengths from lane masks: 2 with coefficients, else 1 when motion or references differ,
// else 0.
AVX2_INLINE __m256i Strengths(__m256i coded, __m256i moved) {
  return _mm256_or_si256(_mm256_and_si256(coded, _mm256_set1_epi32(2)), _mm256_andnot_si256(coded, _mm256_and_si256(moved, _mm256_set1_epi32(1))));
}
AVX2_INLINE int32_t Differ(const void* a, const void* b) { return a != b ? -1 : 0; }

// The internal edges of a macroblock (record bytes 4..15 and 20..31); Motion false:
// coefficients only. Rows 0, 1 of the 4x4 blocks in one vector (a row per lane), rows 2, 3 in
// another.
template <bool Motion>
AVX2 void InnerStrengths(uint8_t* rec, uint32_t coded, const hvqMv* mv, const void* const* ref) {
  const __m256i c01 = CodedLanes8(coded, 0), c23 = CodedLanes8(coded, 8);
  __m256i m01 = _mm256_setzero_si256(), m23 = _mm256_setzero_si256();
  if constexpr (Motion) {
    m01 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mv));
    m23 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mv + 8));
  }
  // Horizontal edges 1 | 2 (rows 1 | 2 against rows 0 | 1), and 3 in the high lane of the
  // rows 2 | 3 against 3 | 2; lanes are columns.
  const __m256i c12 = _mm256_permute2x128_si256(c01, c23, 0x21);
  const __m256i c32 = _mm256_permute4x64_epi64(c23, 0x4E);
  __m256i h12 = _mm256_setzero_si256(), h3 = _mm256_setzero_si256();
  if constexpr (Motion) {
    const int32_t f02 = Differ(ref[0], ref[2]), f13 = Differ(ref[1], ref[3]);
    h12 = _mm256_or_si256(MvApart8(_mm256_permute2x128_si256(m01, m23, 0x21), m01), _mm256_setr_epi32(0, 0, 0, 0, f02, f02, f13, f13));
    h3 = MvApart8(m23, _mm256_permute4x64_epi64(m23, 0x4E));
  }
  const __m256i h = _mm256_packus_epi16(_mm256_packs_epi32(Strengths(_mm256_or_si256(c12, c01), h12), Strengths(_mm256_or_si256(c23, c32), h3)),
                                        _mm256_setzero_si256());  // lane 0: edge 1 in bytes 0..3; lane 1: edges 2, 3 in 0..7
  // Vertical edges: in each row, block c against block c - 1 (lane 0 of each row unused).
  __m256i v01 = _mm256_setzero_si256(), v23 = _mm256_setzero_si256();
  if constexpr (Motion) {
    const int32_t f01 = Differ(ref[0], ref[1]), f23 = Differ(ref[2], ref[3]);
    v01 = _mm256_or_si256(MvApart8(m01, _mm256_slli_si256(m01, 4)), _mm256_setr_epi32(0, 0, f01, 0, 0, 0, f01, 0));
    v23 = _mm256_or_si256(MvApart8(m23, _mm256_slli_si256(m23, 4)), _mm256_setr_epi32(0, 0, f23, 0, 0, 0, f23, 0));
  }
  const __m256i bv = _mm256_packus_epi16(_mm256_packs_epi32(Strengths(_mm256_or_si256(c01, _mm256_slli_si256(c01, 4)), v01),
                                                            Strengths(_mm256_or_si256(c23, _mm256_slli_si256(c23, 4)), v23)),
                                         _mm256_setzero_si256());  // per lane: row r's four, row r + 2's (r = 0, 1)
  // Rows 0, 1 interleaved with rows 2, 3, then per edge the four rows.
  const __m128i rows = _mm_unpacklo_epi8(_mm256_castsi256_si128(bv), _mm256_extracti128_si256(bv, 1));
  const __m128i edges = _mm_shuffle_epi8(rows, _mm_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15));
  Store8(rec + 4, _mm_srli_si128(edges, 4));
  Store4(rec + 12, _mm_extract_epi32(edges, 3));
  Store4(rec + 20, _mm_cvtsi128_si32(_mm256_castsi256_si128(h)));
  Store8(rec + 24, _mm256_extracti128_si256(h, 1));
}

// ---- macroblock-edge strengths

// The four strengths of a macroblock edge, a 32-bit lane per segment: Top compares row 0 with
// the neighbour's row 3, else column 0 with its column 3. A column's four vectors come from
// overlapping row loads, each placing its block in its own lane, and three blends.
template <bool Top>
AVX2 void MbEdgeStrengths(uint8_t* out, uint32_t coded_q, uint32_t coded_p, const hvqMv* mv_q, const hvqMv* mv_p,
                          const void* const* ref_q, const void* const* ref_p) {
  // Coefficients on either side: lane r tests the bit of segment r's block on each side.
  const __m128i bits_q = Top ? _mm_setr_epi32(1, 2, 4, 8) : _mm_setr_epi32(1, 1 << 4, 1 << 8, 1 << 12);
  const __m128i bits_p = Top ? _mm_setr_epi32(1 << 12, 1 << 13, 1 << 14, 1 << 15) : _mm_setr_epi32(1 << 3, 1 << 7, 1 << 11, 1 << 15);
  const __m128i coded = _mm_or_si128(_mm_and_si128(_mm_set1_epi32(static_cast<int32_t>(coded_q)), bits_q),
                                     _mm_and_si128(_mm_set1_epi32(static_cast<int32_t>(coded_p)), bits_p));
  const __m128i none = _mm_cmpeq_epi32(coded, _mm_setzero_si128());  // all ones: no coefficients
  auto load = [](const hvqMv* mv) __attribute__((always_inline)) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(mv)); };
  __m128i a, b;
  if constexpr (Top) {
    a = load(mv_q);
    b = load(mv_p + 12);
  } else {
    // Lane r of the load at mv + 3r (+ 3) is block 4r (4r + 3).
    a = _mm_blend_epi32(_mm_blend_epi32(_mm_blend_epi32(load(mv_q), load(mv_q + 3), 2), load(mv_q + 6), 4), load(mv_q + 9), 8);
    b = _mm_blend_epi32(_mm_blend_epi32(_mm_blend_epi32(load(mv_p + 3), load(mv_p + 6), 2), load(mv_p + 9), 4), load(mv_p + 12), 8);
  }
  // Both components nearer than 4 (the difference saturates, which keeps a far one far).
  const __m128i d = _mm_subs_epi16(a, b);
  const __m128i far = _mm_cmpgt_epi16(_mm_max_epi16(d, _mm_subs_epi16(_mm_setzero_si128(), d)), _mm_set1_epi16(3));
  __m128i still = _mm_cmpeq_epi32(far, _mm_setzero_si128());
  // The same reference picture on both sides: segment r's quadrants are q (0, 0, 1, 1) and p
  // (2, 2, 3, 3) across the top edge, q (0, 0, 2, 2) and p (1, 1, 3, 3) across the left one.
  if constexpr (sizeof(void*) == 8) {
    const __m256i rq = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ref_q));
    const __m256i rp = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ref_p));
    const __m256i same = Top ? _mm256_cmpeq_epi64(_mm256_permute4x64_epi64(rq, 0x50), _mm256_permute4x64_epi64(rp, 0xFA))
                             : _mm256_cmpeq_epi64(_mm256_permute4x64_epi64(rq, 0xA0), _mm256_permute4x64_epi64(rp, 0xF5));
    still = _mm_and_si128(still, _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(same, _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6))));
  } else {
    const bool s0 = Top ? ref_q[0] == ref_p[2] : ref_q[0] == ref_p[1];
    const bool s1 = Top ? ref_q[1] == ref_p[3] : ref_q[2] == ref_p[3];
    still = _mm_and_si128(still, _mm_setr_epi32(s0 ? -1 : 0, s0 ? -1 : 0, s1 ? -1 : 0, s1 ? -1 : 0));
  }
  // 2 + none + (none & still): 2 with coefficients, else 1 when moved or referenced apart, else 0.
  const __m128i bs = _mm_add_epi32(_mm_add_epi32(_mm_set1_epi32(2), none), _mm_and_si128(none, still));
  const int32_t w = _mm_cvtsi128_si32(_mm_shuffle_epi8(bs, _mm_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1)));
  std::memcpy(out, &w, 4);
}

}  // namespace

void deblock_bs_nnz_avx2(uint8_t* rec, uint32_t coded) { InnerStrengths<false>(rec, coded, nullptr, nullptr); }
void deblock_bs_inter_avx2(uint8_t* rec, uint32_t coded, const hvqMv* mv, const void* const* ref) {
  InnerStrengths<true>(rec, coded, mv, ref);
}
void deblock_luma_v_strong_avx2(uint8_t* pix, int stride, int alpha, int beta) { LumaVStrong(pix, stride, alpha, beta); }
void deblock_luma_h_strong_avx2(uint8_t* pix, int stride, int alpha, int beta) { LumaHStrong(pix, stride, alpha, beta); }
void deblock_chroma_v_strong_avx2(uint8_t* cb, uint8_t* cr, int stride, int alpha, int beta) {
  ChromaV<3>(cb, cr, stride, alpha, beta, nullptr);
}
void deblock_chroma_h_strong_avx2(uint8_t* cb, uint8_t* cr, int stride, int alpha, int beta) {
  ChromaH<3>(cb, cr, stride, alpha, beta, nullptr);
}
void deblock_chroma_v_normal_avx2(uint8_t* cb, uint8_t* cr, int stride, int alpha, int beta, const uint8_t* tc0) {
  ChromaV<2>(cb, cr, stride, alpha, beta, tc0);
}
void deblock_chroma_h_normal_avx2(uint8_t* cb, uint8_t* cr, int stride, int alpha, int beta, const uint8_t* tc0) {
  ChromaH<2>(cb, cr, stride, alpha, beta, tc0);
}
void deblock_luma_v_normal_avx2(uint8_t* pix, int stride, int alpha, int beta, const uint8_t* tc0) {
  LumaVNormal(pix, stride, alpha, beta, tc0);
}
void deblock_luma_h_normal_avx2(uint8_t* pix, int stride, int alpha, int beta, const uint8_t* tc0) {
  LumaHNormal(pix, stride, alpha, beta, tc0);
}

void deblock_bs_left_edge_avx2(uint8_t* out, uint32_t cq, uint32_t cp, const hvqMv* mq, const hvqMv* mp,
                               const void* const* rq, const void* const* rp) {
  MbEdgeStrengths<false>(out, cq, cp, mq, mp, rq, rp);
}
void deblock_bs_top_edge_avx2(uint8_t* out, uint32_t cq, uint32_t cp, const hvqMv* mq, const hvqMv* mp,
                              const void* const* rq, const void* const* rp) {
  MbEdgeStrengths<true>(out, cq, cp, mq, mp, rq, rp);
}

void InstallDeblockAvx2(hvqCDeblock* d) {
  d->deblock_bs_nnz = deblock_bs_nnz_avx2;
  d->deblock_bs_inter = deblock_bs_inter_avx2;
  d->deblock_luma_v_strong = deblock_luma_v_strong_avx2;
  d->deblock_luma_h_strong = deblock_luma_h_strong_avx2;
  d->deblock_luma_v_normal = deblock_luma_v_normal_avx2;
  d->deblock_luma_h_normal = deblock_luma_h_normal_avx2;
  d->deblock_chroma_v_strong = deblock_chroma_v_strong_avx2;
  d->deblock_chroma_h_strong = deblock_chroma_h_strong_avx2;
  d->deblock_chroma_v_normal = deblock_chroma_v_normal_avx2;
  d->deblock_chroma_h_normal = deblock_chroma_h_normal_avx2;
  d->deblock_bs_left_edge = deblock_bs_left_edge_avx2;
  d->deblock_bs_top_edge = deblock_bs_top_edge_avx2;
}

}  // namespace ns_avc

#undef AVX2_UNROLL
#undef AVX2_INLINE
#undef AVX2
