// SSE2 routines of hvqCIntraPred. Directional modes build their edge (left column bottom to
// top, corner, top row) in one register, form the 2-tap and 3-tap values of every position at
// once and take each row as a byte-shifted window; the 3-tap value (a + 2b + c + 2) >> 2 is the
// rounding average of b with floor((a + c) / 2), which is exact.
#include <emmintrin.h>

#include <cstring>

#include "codec/avc/intra_pred.h"
#include "codec/avc/x86/intra_pred_x86.h"
#include "codec/util/x86/sse2_access.h"

namespace ns_avc {
namespace {

using namespace ns_util::sse2;

// Predicts 4x4, 8x8, 16x16 and chroma blocks from neighbouring samples. The 4x4, 16x16 and chroma
// routines read the neighbours directly, while the 8x8 ones read a scratch array s that a filter
// routine has to fill first in the layout the mode expects: FTop16 for Ddl8 and Vl8, FEdge for
// Ddr8, Vr8 and Hd8, FLeft for H8 and Hu8. Thin external functions wrap the routines, and the
// installer at the end stores their addresses in the hvqCIntraPred table. Apart from that table,
// data passes only through the arguments.
inline __m128i Byte(int v) { return _mm_cvtsi32_si128(v & 0xFF); }

// (a + 2b + c + 2) >> 2 per byte.
inline __m128i F3(__m128i a, __m128i b, __m128i c) {
  // _mm_avg_epu8 rounds up, so the odd bit of a + c is taken off again to get the floor. With a =
  // 1, b = 0, c = 0 the average is 1, half becomes 0 and the result is 0, as (1 + 0 + 0 + 2) >> 2
  // gives; without the subtraction it would be 1.
  const __m128i half = _mm_sub_epi8(_mm_avg_epu8(a, c), _mm_and_si128(_mm_xor_si128(a, c), _mm_set1_epi8(1)));
  return _mm_avg_epu8(b, half);
}
// The 3-tap values F[k] = F3(E[k], E[k + 1], E[k + 2]) and 2-tap values A[k] = (E[k] + E[k + 1] + 1) >> 1
// of an edge of up to 16 bytes; next holds E[16] (the byte after the register) in byte 0.
inline __m128i Tap3(__m128i e, __m128i next) {
  // Callers put at most one byte into next, so F[14], made from E[14], E[15] and E[16], is the
  // last complete value. Byte 15 would need E[17] too, and no row window here reaches it.
  const __m128i b = _mm_or_si128(_mm_srli_si128(e, 1), _mm_slli_si128(next, 15));
  const __m128i c = _mm_or_si128(_mm_srli_si128(e, 2), _mm_slli_si128(next, 14));
  return F3(e, b, c);
}
inline __m128i Tap2(__m128i e, __m128i next) {
  // One following byte is enough for all sixteen values; Vr8 uses A[15] as the last sample of its
  // first row.
  return _mm_avg_epu8(e, _mm_or_si128(_mm_srli_si128(e, 1), _mm_slli_si128(next, 15)));
}

// Bytes S .. S + 15 of the 32-byte concatenation lo, hi.
template <int S>
inline __m128i Window(__m128i lo, __m128i hi) {
  // The byte-shift intrinsics take a compile-time count, hence S as a template parameter; the
  // constexpr branches keep each count that is compiled in range.
  if constexpr (S == 0) return lo;
  else if constexpr (S >= 16) return _mm_srli_si128(hi, S - 16);
  else return _mm_or_si128(_mm_srli_si128(lo, S), _mm_slli_si128(hi, 16 - S));
}

// The left column of n samples, top to bottom, as bytes of a 64-bit value.
inline uint64_t LeftColumn(const uint8_t* left, int ls, int n) {
  uint64_t v = 0;
  // The samples are widened to 64 bits before the shift, which reaches 56 for the eighth one; n
  // must not exceed 8. Sample 0 ends up in the lowest byte, which From64 turns into register byte
  // 0.
  for (int i = 0; i < n; ++i) v |= uint64_t{left[i * ls]} << (8 * i);
  return v;
}
// The same, bottom to top.
inline uint64_t LeftColumnReversed(const uint8_t* left, int ls, int n) {
  uint64_t v = 0;
  // For n = 4, byte 0 is left[3 * ls] and byte 3 is left[0], so the corner can follow in byte 4.
  for (int i = 0; i < n; ++i) v |= uint64_t{left[(n - 1 - i) * ls]} << (8 * i);
  return v;
}
inline __m128i From64(uint64_t v) { return _mm_cvtsi64_si128(static_cast<long long>(v)); }

// ---- 4x4

// The top row t0..t7 (t4..t7 as t3 without the top-right samples), then t7 again in byte 8.
// Without them only the four samples above are read: the top-right ones may be another slice's,
// which another worker may be writing at that moment.
inline __m128i TopEdge4(const uint8_t* top, int avail) {
  __m128i t;
  if (avail & 0x20) {
    t = Load8(top);
  } else {
    const __m128i keep = _mm_set_epi32(0, 0, 0, -1);
    // Keeps the four real samples in bytes 0..3 and puts top[3] in the bytes above them: a row 10
    // 20 30 40 becomes 10 20 30 40 40 40 40 40.
    t = _mm_or_si128(Load4(top), _mm_andnot_si128(keep, _mm_set1_epi8(static_cast<char>(top[3]))));
    t = _mm_and_si128(t, _mm_set_epi32(0, 0, -1, -1));
  }
  // The shift by 7 brings t7 to the start of the upper half, so the 3-tap value at position 6 sees
  // t6, t7, t7 rather than a zero.
  return _mm_unpacklo_epi64(t, _mm_srli_si128(t, 7));
}
inline void Rows4(uint8_t* dst, int stride, __m128i r0, __m128i r1, __m128i r2, __m128i r3) {
  Store4(dst, r0);
  Store4(dst + stride, r1);
  Store4(dst + 2 * stride, r2);
  Store4(dst + 3 * stride, r3);
}
// L3 L2 L1 L0 TL T0 T1 T2 T3.
inline __m128i DiagEdge4(const uint8_t* left, int ls, const uint8_t* top, const uint8_t* tl) {
  uint32_t t;
  std::memcpy(&t, top, 4);
  // Bytes 0..3 hold L3..L0, byte 4 the corner and bytes 5..7 T0..T2. The 64 bits are then full, so
  // T3 goes into the upper half as byte 8. The edge has nine samples, which gives A[0..7] and
  // F[0..6] as the usable values.
  const uint64_t lo = LeftColumnReversed(left, ls, 4) | uint64_t{*tl} << 32 | uint64_t{t & 0xFFFFFF} << 40;
  return _mm_set_epi64x(t >> 24, static_cast<long long>(lo));
}

void Ddl4(uint8_t* dst, int stride, const uint8_t* top, int avail) {
  // Row y is F[y] .. F[y + 3]. The bottom right sample is F[6] = (t6 + 3 * t7 + 2) >> 2, which
  // relies on the repeated t7.
  const __m128i f = Tap3(TopEdge4(top, avail), Zero());
  Rows4(dst, stride, f, _mm_srli_si128(f, 1), _mm_srli_si128(f, 2), _mm_srli_si128(f, 3));
}
void Vl4(uint8_t* dst, int stride, const uint8_t* top, int avail) {
  const __m128i e = TopEdge4(top, avail);
  const __m128i a = Tap2(e, Zero()), f = Tap3(e, Zero());
  // Even rows take 2-tap values and odd rows 3-tap values; each pair of rows moves one sample to
  // the right along the edge.
  Rows4(dst, stride, a, f, _mm_srli_si128(a, 1), _mm_srli_si128(f, 1));
}
void Ddr4(uint8_t* dst, int stride, const uint8_t* left, int ls, const uint8_t* top, const uint8_t* tl) {
  const __m128i f = Tap3(DiagEdge4(left, ls, top, tl), Zero());
  // The sample at column x of row y is F[3 - y + x]. The main diagonal is therefore F[3], the
  // filter of L0, the corner and T0, and row 3 starts at F[0] from L3, L2 and L1.
  Rows4(dst, stride, _mm_srli_si128(f, 3), _mm_srli_si128(f, 2), _mm_srli_si128(f, 1), f);
}
// Byte 0 of v replaced by byte I of src.
template <int I>
inline __m128i Prepend(__m128i v, __m128i src) {
  // v moves up by one byte first, so its old byte 0 becomes byte 1 and nothing but its top byte is
  // lost. The mask leaves a single byte of src to fill the gap.
  return _mm_or_si128(_mm_slli_si128(v, 1), _mm_and_si128(_mm_srli_si128(src, I), _mm_cvtsi32_si128(0xFF)));
}
void Vr4(uint8_t* dst, int stride, const uint8_t* left, int ls, const uint8_t* top, const uint8_t* tl) {
  const __m128i e = DiagEdge4(left, ls, top, tl);
  const __m128i a = Tap2(e, Zero()), f = Tap3(e, Zero());
  // A[4] averages the corner with T0, and F[3] is centred on the corner. Rows 2 and 3 are these
  // two rows moved right by one, with F[2] and F[1] from the left column entering at column 0.
  const __m128i r0 = _mm_srli_si128(a, 4), r1 = _mm_srli_si128(f, 3);
  Rows4(dst, stride, r0, r1, Prepend<2>(r0, f), Prepend<1>(r1, f));
}
void Hd4(uint8_t* dst, int stride, const uint8_t* left, int ls, const uint8_t* top, const uint8_t* tl) {
  const __m128i e = DiagEdge4(left, ls, top, tl);
  const __m128i a = Tap2(e, Zero()), f = Tap3(e, Zero());
  // The register holds A0 F0 A1 F1 A2 F2 A3 F3 F4 F5 and so on. Row 0 starts at byte 6 as A3 F3 F4
  // F5, and each lower row starts two bytes earlier, down to A0 F0 A1 F1 in row 3.
  const __m128i x = _mm_unpacklo_epi64(_mm_unpacklo_epi8(a, f), _mm_srli_si128(f, 4));
  Rows4(dst, stride, _mm_srli_si128(x, 6), _mm_srli_si128(x, 4), _mm_srli_si128(x, 2), x);
}
void Hu4(uint8_t* dst, int stride, const uint8_t* left, int ls) {
  // L0 L1 L2 L3, then L3 repeated.
  const uint64_t l = LeftColumn(left, ls, 4);
  // l >> 24 leaves L3 alone, and the multiplication copies it into bytes 4..7 without touching the
  // lower four.
  const __m128i e = From64(l | (l >> 24) * 0x0101010100000000ull);
  const __m128i i = _mm_unpacklo_epi8(Tap2(e, Zero()), Tap3(e, Zero()));
  // Row 3 takes bytes 6..9, that is A3 F3 A4 F4. All four are made from copies of L3 and so equal
  // L3.
  Rows4(dst, stride, i, _mm_srli_si128(i, 2), _mm_srli_si128(i, 4), _mm_srli_si128(i, 6));
}

// ---- 8x8 from the filtered samples

void H8(uint8_t* dst, int stride, const uint8_t* s) {
  // s[0] .. s[7] must run top to bottom, the order FLeft stores; the reversed order of FEdge would
  // flip the block.
  for (int y = 0; y < 8; ++y) Store8(dst + y * stride, _mm_set1_epi8(static_cast<char>(s[y])));
}
inline void FillRows8(uint8_t* dst, int stride, int v) {
  const __m128i x = _mm_set1_epi8(static_cast<char>(v));
  for (int y = 0; y < 8; ++y) Store8(dst + y * stride, x);
}
inline int Sum16(__m128i v) {
  // _mm_sad_epu8 against zero leaves one sum per 8-byte half, each at most 8 * 255 = 2040, so the
  // low 32 bits of each half hold it completely.
  const __m128i s = _mm_sad_epu8(v, Zero());
  return _mm_cvtsi128_si32(s) + _mm_cvtsi128_si32(_mm_srli_si128(s, 8));
}
// Averages sixteen filtered samples. FLeftTop stores the left ones bottom to top, which makes no
// difference to a sum.
void Dc8(uint8_t* dst, int stride, const uint8_t* s) { FillRows8(dst, stride, (Sum16(Load16(s)) + 8) >> 4); }
// Averages the first eight bytes of s. FTop and FLeft both store their samples there, so one
// routine serves the left-only and the top-only mode.
void DcOne8(uint8_t* dst, int stride, const uint8_t* s) { FillRows8(dst, stride, (Sum16(Load8(s)) + 4) >> 3); }
void Dc128x8(uint8_t* dst, int stride) { FillRows8(dst, stride, 128); }

// Row y is F[y] .. F[y + 7]. Row 7 ends at F[14] = (T'14 + 3 * T'15 + 2) >> 2, the one value that
// needs the repeated last sample.
void Ddl8(uint8_t* dst, int stride, const uint8_t* s) {
  const __m128i e = Load16(s);
  const __m128i f = Tap3(e, _mm_srli_si128(e, 15));  // T'[16] = T'[15]
  Store8(dst, f);
  Store8(dst + stride, _mm_srli_si128(f, 1));
  Store8(dst + 2 * stride, _mm_srli_si128(f, 2));
  Store8(dst + 3 * stride, _mm_srli_si128(f, 3));
  Store8(dst + 4 * stride, _mm_srli_si128(f, 4));
  Store8(dst + 5 * stride, _mm_srli_si128(f, 5));
  Store8(dst + 6 * stride, _mm_srli_si128(f, 6));
  Store8(dst + 7 * stride, _mm_srli_si128(f, 7));
}
void Vl8(uint8_t* dst, int stride, const uint8_t* s) {
  const __m128i e = Load16(s), next = _mm_srli_si128(e, 15);
  // Row y starts at index y >> 1 of A when y is even and of F when it is odd. The furthest value
  // used is index 10, in rows 6 and 7.
  const __m128i a = Tap2(e, next), f = Tap3(e, next);
  Store8(dst, a);
  Store8(dst + stride, f);
  Store8(dst + 2 * stride, _mm_srli_si128(a, 1));
  Store8(dst + 3 * stride, _mm_srli_si128(f, 1));
  Store8(dst + 4 * stride, _mm_srli_si128(a, 2));
  Store8(dst + 5 * stride, _mm_srli_si128(f, 2));
  Store8(dst + 6 * stride, _mm_srli_si128(a, 3));
  Store8(dst + 7 * stride, _mm_srli_si128(f, 3));
}
// L'7 .. L'0, TL', T'0 .. T'7: 16 bytes and the seventeenth.
void Ddr8(uint8_t* dst, int stride, const uint8_t* s) {
  // Row y is F[7 - y] .. F[14 - y]. F[7] filters L'0, TL' and T'0 and fills the main diagonal;
  // F[14] at the end of row 0 needs T'7, which is s[16].
  const __m128i f = Tap3(Load16(s), Byte(s[16]));
  Store8(dst, _mm_srli_si128(f, 7));
  Store8(dst + stride, _mm_srli_si128(f, 6));
  Store8(dst + 2 * stride, _mm_srli_si128(f, 5));
  Store8(dst + 3 * stride, _mm_srli_si128(f, 4));
  Store8(dst + 4 * stride, _mm_srli_si128(f, 3));
  Store8(dst + 5 * stride, _mm_srli_si128(f, 2));
  Store8(dst + 6 * stride, _mm_srli_si128(f, 1));
  Store8(dst + 7 * stride, f);
}
void Vr8(uint8_t* dst, int stride, const uint8_t* s) {
  const __m128i e = Load16(s), next = Byte(s[16]);
  const __m128i a = Tap2(e, next), f = Tap3(e, next);
  const __m128i r0 = _mm_srli_si128(a, 8), r1 = _mm_srli_si128(f, 7);
  // Each row is the one two above it, moved right by one sample, with the next value down the left
  // column put in front. Row 6 thus begins F2 F4 F6 A8 and row 7 F1 F3 F5 F7, so the rows have to
  // be built in this order.
  const __m128i r2 = Prepend<6>(r0, f), r3 = Prepend<5>(r1, f);
  const __m128i r4 = Prepend<4>(r2, f), r5 = Prepend<3>(r3, f);
  const __m128i r6 = Prepend<2>(r4, f), r7 = Prepend<1>(r5, f);
  Store8(dst, r0);
  Store8(dst + stride, r1);
  Store8(dst + 2 * stride, r2);
  Store8(dst + 3 * stride, r3);
  Store8(dst + 4 * stride, r4);
  Store8(dst + 5 * stride, r5);
  Store8(dst + 6 * stride, r6);
  Store8(dst + 7 * stride, r7);
}
void Hd8(uint8_t* dst, int stride, const uint8_t* s) {
  const __m128i e = Load16(s), next = Byte(s[16]);
  const __m128i a = Tap2(e, next), f = Tap3(e, next);
  // A and F interleaved for k = 0..7, then F[8..].
  const __m128i lo = _mm_unpacklo_epi8(a, f), hi = _mm_srli_si128(f, 8);
  // Row y starts at byte 14 - 2 * y. Row 0 is A7 F7 followed by F8 .. F13 from hi, and from row 3
  // on the eight bytes come from lo alone.
  Store8(dst, Window<14>(lo, hi));
  Store8(dst + stride, Window<12>(lo, hi));
  Store8(dst + 2 * stride, Window<10>(lo, hi));
  Store8(dst + 3 * stride, Window<8>(lo, hi));
  Store8(dst + 4 * stride, Window<6>(lo, hi));
  Store8(dst + 5 * stride, Window<4>(lo, hi));
  Store8(dst + 6 * stride, Window<2>(lo, hi));
  Store8(dst + 7 * stride, lo);
}
void Hu8(uint8_t* dst, int stride, const uint8_t* s) {
  // L'0 .. L'7, then L'7 repeated.
  const __m128i l = Load8(s);
  // Filling the upper half with L'7 makes each value past the end of the column come out as L'7,
  // while F[6] still blends: (L'6 + 3 * L'7 + 2) >> 2.
  const __m128i e = _mm_unpacklo_epi64(l, _mm_set1_epi8(static_cast<char>(s[7])));
  const __m128i next = Byte(s[7]);
  const __m128i a = Tap2(e, next), f = Tap3(e, next);
  const __m128i lo = _mm_unpacklo_epi8(a, f), hi = _mm_unpackhi_epi8(a, f);
  Store8(dst, lo);
  Store8(dst + stride, Window<2>(lo, hi));
  Store8(dst + 2 * stride, Window<4>(lo, hi));
  Store8(dst + 3 * stride, Window<6>(lo, hi));
  Store8(dst + 4 * stride, Window<8>(lo, hi));
  Store8(dst + 5 * stride, Window<10>(lo, hi));
  Store8(dst + 6 * stride, Window<12>(lo, hi));
  // Row y starts at byte 2 * y. The last row is A7 F7 A8 F8 A9 F9 A10 F10, where each value is
  // L'7.
  Store8(dst + 7 * stride, Window<14>(lo, hi));
}

// ---- 8x8 reference filtering

// T'0 .. T'(n - 1) of the top row (n 8 or 16).
template <int N>
inline __m128i FilterTop(int avail, const uint8_t* top, const uint8_t* tl) {
  __m128i p;
  int last;
  if (N == 16) {
    if (avail & 0x20) {
      p = Load16(top);
    } else {
      // Without the top-right samples, top[7] stands for T8 .. T15 and nothing past it is read.
      p = _mm_unpacklo_epi64(Load8(top), _mm_set1_epi8(static_cast<char>(top[7])));
    }
    last = (avail & 0x20) ? top[15] : top[7];
  } else {
    p = Load8(top);
    // T'7 needs its right neighbour even when only eight samples are filtered. With top[6] = 10,
    // top[7] = 20 and top[8] = 40 it is (10 + 40 + 40 + 2) >> 2 = 23; without bit 0x20, top[7] is
    // repeated and it is (10 + 60 + 2) >> 2 = 18.
    last = (avail & 0x20) ? top[8] : top[7];
  }
  // Bit 0x10 says the corner sample may be read. When it is clear, tl is not dereferenced and T'0
  // becomes (3 * T0 + T1 + 2) >> 2.
  const int corner = (avail & 0x10) ? *tl : top[0];
  const __m128i before = _mm_or_si128(_mm_slli_si128(p, 1), Byte(corner));
  __m128i after;
  if (N == 16) {
    after = _mm_or_si128(_mm_srli_si128(p, 1), _mm_slli_si128(Byte(last), 15));
  } else {
    // The OR puts last into byte 7 only if the shift left a zero there, so p must have nothing
    // above its eight samples.
    after = _mm_or_si128(_mm_srli_si128(p, 1), _mm_slli_si128(Byte(last), 7));
  }
  // For N = 8 the upper half of the result is not meaningful: byte 8, for one, still picks up the
  // last sample through before. Callers have to take the low eight bytes only.
  return F3(before, p, after);
}
// L'0 .. L'7 (Reversed false) or L'7 .. L'0 (true), in the low 8 bytes.
template <bool Reversed>
inline __m128i FilterLeft(int avail, const uint8_t* left, int ls, const uint8_t* tl) {
  // When the corner may not be read, L0 stands in for it, giving L'0 = (3 * L0 + L1 + 2) >> 2.
  const int corner = (avail & 0x10) ? *tl : left[0];
  const uint64_t l = LeftColumn(left, ls, 8);
  // E = corner, L0 .. L7, L7: the filter of E[k], E[k + 1], E[k + 2].
  const __m128i p = From64(l);
  const __m128i before = _mm_or_si128(_mm_slli_si128(p, 1), Byte(corner));
  // l >> 56 is L7, repeated as its own lower neighbour, so L'7 = (L6 + 3 * L7 + 2) >> 2.
  const __m128i after = _mm_or_si128(_mm_srli_si128(p, 1), _mm_slli_si128(Byte(static_cast<int>(l >> 56)), 7));
  const __m128i f = F3(before, p, after);
  if constexpr (!Reversed) {
    return f;
  } else {
    uint64_t v = static_cast<uint64_t>(_mm_cvtsi128_si64(f));
    // The filter runs top to bottom and the eight results are reversed afterwards, which spares a
    // second version of the end handling.
    v = __builtin_bswap64(v);
    return From64(v);
  }
}

void FTop(uint8_t* s, int avail, const uint8_t*, int, const uint8_t* top, const uint8_t* tl) {
  Store8(s, FilterTop<8>(avail, top, tl));
}
void FTop16(uint8_t* s, int avail, const uint8_t*, int, const uint8_t* top, const uint8_t* tl) {
  Store16(s, FilterTop<16>(avail, top, tl));
}
void FLeft(uint8_t* s, int avail, const uint8_t* left, int ls, const uint8_t*, const uint8_t* tl) {
  const __m128i l = FilterLeft<false>(avail, left, ls, tl);
  Store8(s, l);
  // The last sample is repeated twice, so s needs room for ten bytes although H8, Hu8 and DcOne8
  // read only the first eight.
  s[8] = s[9] = s[7];
}
void FLeftTop(uint8_t* s, int avail, const uint8_t* left, int ls, const uint8_t* top, const uint8_t* tl) {
  // Writes L'7 .. L'0 and then T'0 .. T'7, sixteen bytes with no corner between them, so this
  // layout does not suit the diagonal modes.
  Store16(s, _mm_unpacklo_epi64(FilterLeft<true>(avail, left, ls, tl), FilterTop<8>(avail, top, tl)));
}
void FEdge(uint8_t* s, int avail, const uint8_t* left, int ls, const uint8_t* top, const uint8_t* tl) {
  const __m128i t = FilterTop<8>(avail, top, tl);
  // The corner is read whatever avail says, so this filter is only for blocks whose left, top and
  // corner samples all exist. avail still decides whether T'7 may use top[8].
  const int corner = (top[0] + 2 * *tl + left[0] + 2) >> 2;
  // Bytes 0..7 are L'7 .. L'0, byte 8 the filtered corner and bytes 9..15 T'0 .. T'6. Moving t up
  // by one makes room for the corner and pushes T'7 out of the half that is stored.
  Store16(s, _mm_unpacklo_epi64(FilterLeft<true>(avail, left, ls, tl), _mm_or_si128(Byte(corner), _mm_slli_si128(t, 1))));
  // T'7 goes into the seventeenth byte. The cast drops the bytes above it, which FilterTop does
  // not leave clear.
  s[16] = static_cast<uint8_t>(_mm_cvtsi128_si32(_mm_srli_si128(t, 7)));
}

// ---- 16x16 and chroma

void V16(uint8_t* dst, int stride, const uint8_t* top) {
  const __m128i t = Load16(top);
  for (int y = 0; y < 16; ++y) Store16(dst + y * stride, t);
}
void VChroma(uint8_t* dst, int stride, const uint8_t* top) {
  const __m128i t = Load8(top);
  for (int y = 0; y < 8; ++y) Store8(dst + y * stride, t);
}
void H16(uint8_t* dst, int stride, const uint8_t* left, int ls) {
  // ls is the distance between left samples and is independent of stride, so the column may lie in
  // a picture or in a packed array.
  for (int y = 0; y < 16; ++y) Store16(dst + y * stride, _mm_set1_epi8(static_cast<char>(left[y * ls])));
}
void HChroma(uint8_t* dst, int stride, const uint8_t* left, int ls) {
  for (int y = 0; y < 8; ++y) Store8(dst + y * stride, _mm_set1_epi8(static_cast<char>(left[y * ls])));
}
inline void Fill16(uint8_t* dst, int stride, int v) {
  const __m128i x = _mm_set1_epi8(static_cast<char>(v));
  for (int y = 0; y < 16; ++y) Store16(dst + y * stride, x);
}
inline int SumLeft(const uint8_t* left, int ls, int n) {
  int s = 0;
  for (int i = 0; i < n; ++i) s += left[i * ls];
  return s;
}
void Dc16(uint8_t* dst, int stride, const uint8_t* left, int ls, const uint8_t* top) {
  // Thirty-two samples, so 16 rounds and the shift is 5; the one-sided versions below average
  // sixteen with 8 and 4.
  Fill16(dst, stride, (Sum16(Load16(top)) + SumLeft(left, ls, 16) + 16) >> 5);
}
void DcLeft16(uint8_t* dst, int stride, const uint8_t* left, int ls) { Fill16(dst, stride, (SumLeft(left, ls, 16) + 8) >> 4); }
void DcTop16(uint8_t* dst, int stride, const uint8_t* top) { Fill16(dst, stride, (Sum16(Load16(top)) + 8) >> 4); }
void Dc128x16(uint8_t* dst, int stride) { Fill16(dst, stride, 128); }

// Chroma DC by quadrants: rows 0..3 hold a | b, rows 4..7 c | d.
inline void Quadrants(uint8_t* dst, int stride, int a, int b, int c, int d) {
  // Interleaving 32-bit groups gives four bytes of the first value followed by four of the second
  // in the low half, which is one complete row.
  const __m128i top = _mm_unpacklo_epi32(_mm_set1_epi8(static_cast<char>(a)), _mm_set1_epi8(static_cast<char>(b)));
  const __m128i bottom = _mm_unpacklo_epi32(_mm_set1_epi8(static_cast<char>(c)), _mm_set1_epi8(static_cast<char>(d)));
  for (int y = 0; y < 8; ++y) Store8(dst + y * stride, y < 4 ? top : bottom);
}
inline void TopHalves(const uint8_t* top, int* t0, int* t1) {
  const __m128i t = Load8(top);
  *t0 = _mm_cvtsi128_si32(_mm_sad_epu8(_mm_and_si128(t, _mm_cvtsi32_si128(-1)), Zero()));
  *t1 = _mm_cvtsi128_si32(_mm_sad_epu8(_mm_srli_si128(t, 4), Zero()));
}
void DcChroma(uint8_t* dst, int stride, const uint8_t* left, int ls, const uint8_t* top) {
  int t0, t1;
  TopHalves(top, &t0, &t1);
  const int l0 = SumLeft(left, ls, 4), l1 = SumLeft(left + 4 * ls, ls, 4);
  // The two quadrants off the diagonal use one side each: top right the samples above it, bottom
  // left those beside it. With t1 = 400 and l1 = 40, b is 402 >> 2 = 100, c is 42 >> 2 = 10 and d
  // is 444 >> 3 = 55.
  Quadrants(dst, stride, (t0 + l0 + 4) >> 3, (t1 + 2) >> 2, (l1 + 2) >> 2, (t1 + l1 + 4) >> 3);
}
void DcLeftChroma(uint8_t* dst, int stride, const uint8_t* left, int ls) {
  const int a = (SumLeft(left, ls, 4) + 2) >> 2, b = (SumLeft(left + 4 * ls, ls, 4) + 2) >> 2;
  // With no top row, both quadrants of a half share the average of the four left samples beside
  // them.
  Quadrants(dst, stride, a, a, b, b);
}
void DcTopChroma(uint8_t* dst, int stride, const uint8_t* top) {
  int t0, t1;
  TopHalves(top, &t0, &t1);
  const int a = (t0 + 2) >> 2, b = (t1 + 2) >> 2;
  // With no left column, the lower quadrants repeat the averages of the four samples above their
  // columns.
  Quadrants(dst, stride, a, b, a, b);
}
void Dc128Chroma(uint8_t* dst, int stride) { FillRows8(dst, stride, 128); }

// Plane fill: clip255((start + b x + c y) >> 5) in 32-bit lanes, packed with saturation.
template <int N>
void Plane(uint8_t* dst, int stride, int start, int b, int c) {
  __m128i x[4];
  for (int k = 0; k < N / 4; ++k) {
    // x[k] holds the unshifted values of columns 4k .. 4k + 3, lowest column in the lowest lane.
    // No rounding term is added here, so start has to contain it already.
    x[k] = _mm_add_epi32(_mm_set1_epi32(start), _mm_set_epi32((4 * k + 3) * b, (4 * k + 2) * b, (4 * k + 1) * b, 4 * k * b));
  }
  const __m128i cv = _mm_set1_epi32(c);
  for (int y = 0; y < N; ++y, dst += stride) {
    // The arithmetic shift keeps negative values negative. Saturating to 16 bits first cannot
    // change the final clip, since a value too large or too small stays on its side of 0..255:
    // 8224 >> 5 = 257 is stored as 255, and -40 >> 5 = -2 as 0.
    const __m128i lo = _mm_packs_epi32(_mm_srai_epi32(x[0], 5), _mm_srai_epi32(x[1], 5));
    if constexpr (N == 16) {
      const __m128i hi = _mm_packs_epi32(_mm_srai_epi32(x[2], 5), _mm_srai_epi32(x[3], 5));
      Store16(dst, _mm_packus_epi16(lo, hi));
    } else {
      // Only x[0] and x[1] exist for eight columns; lo is packed with itself because just the low
      // half is stored.
      Store8(dst, _mm_packus_epi16(lo, lo));
    }
    // Going down one row adds c to each column, so the loop needs no multiplication; the sums stay
    // unshifted and no rounding error builds up.
    for (int k = 0; k < N / 4; ++k) x[k] = _mm_add_epi32(x[k], cv);
  }
}

}  // namespace

// From here on, functions with external linkage forward to the routines of the unnamed namespace;
// their signatures have to match the table slots they are stored in.
void intra4x4_ddl_sse2(uint8_t* d, int s, const uint8_t* t, int a) { Ddl4(d, s, t, a); }
void intra4x4_ddr_mmx(uint8_t* d, int s, const uint8_t* l, int ls, const uint8_t* t, const uint8_t* tl) { Ddr4(d, s, l, ls, t, tl); }
void intra4x4_vr_mmx(uint8_t* d, int s, const uint8_t* l, int ls, const uint8_t* t, const uint8_t* tl) { Vr4(d, s, l, ls, t, tl); }
void intra4x4_hd_mmx(uint8_t* d, int s, const uint8_t* l, int ls, const uint8_t* t, const uint8_t* tl) { Hd4(d, s, l, ls, t, tl); }
void intra4x4_vl_sse2(uint8_t* d, int s, const uint8_t* t, int a) { Vl4(d, s, t, a); }
void intra4x4_hu_mmx(uint8_t* d, int s, const uint8_t* l, int ls) { Hu4(d, s, l, ls); }
void intra8x8_h_sse2(uint8_t* d, int s, const uint8_t* f) { H8(d, s, f); }
void intra8x8_dc_sse2(uint8_t* d, int s, const uint8_t* f) { Dc8(d, s, f); }
void intra8x8_ddl_sse2(uint8_t* d, int s, const uint8_t* f) { Ddl8(d, s, f); }
void intra8x8_ddr_sse2(uint8_t* d, int s, const uint8_t* f) { Ddr8(d, s, f); }
void intra8x8_vr_sse2(uint8_t* d, int s, const uint8_t* f) { Vr8(d, s, f); }
void intra8x8_hd_sse2(uint8_t* d, int s, const uint8_t* f) { Hd8(d, s, f); }
void intra8x8_vl_sse2(uint8_t* d, int s, const uint8_t* f) { Vl8(d, s, f); }
void intra8x8_hu_sse2(uint8_t* d, int s, const uint8_t* f) { Hu8(d, s, f); }
void intra8x8_dc_one_sse2(uint8_t* d, int s, const uint8_t* f) { DcOne8(d, s, f); }
void intra8x8_filter_top_sse2(uint8_t* f, int a, const uint8_t* l, int ls, const uint8_t* t, const uint8_t* tl) { FTop(f, a, l, ls, t, tl); }
void intra8x8_filter_left_sse2(uint8_t* f, int a, const uint8_t* l, int ls, const uint8_t* t, const uint8_t* tl) { FLeft(f, a, l, ls, t, tl); }
void intra8x8_filter_top16_sse2(uint8_t* f, int a, const uint8_t* l, int ls, const uint8_t* t, const uint8_t* tl) { FTop16(f, a, l, ls, t, tl); }
void intra8x8_filter_left_top_sse2(uint8_t* f, int a, const uint8_t* l, int ls, const uint8_t* t, const uint8_t* tl) {
  FLeftTop(f, a, l, ls, t, tl);
}
void intra8x8_filter_edge_sse2(uint8_t* f, int a, const uint8_t* l, int ls, const uint8_t* t, const uint8_t* tl) { FEdge(f, a, l, ls, t, tl); }
void intra8x8_dc_128_sse2(uint8_t* d, int s) { Dc128x8(d, s); }
void intra16x16_v_sse2(uint8_t* d, int s, const uint8_t* t) { V16(d, s, t); }
void intra_chroma_v_mmx(uint8_t* d, int s, const uint8_t* t) { VChroma(d, s, t); }
void intra16x16_h_sse2(uint8_t* d, int s, const uint8_t* l, int ls) { H16(d, s, l, ls); }
void intra_chroma_h_mmx(uint8_t* d, int s, const uint8_t* l, int ls) { HChroma(d, s, l, ls); }
void intra16x16_plane_sse2(uint8_t* d, int s, int start, int b, int c) { Plane<16>(d, s, start, b, c); }
void intra_chroma_plane_sse2(uint8_t* d, int s, int start, int b, int c) { Plane<8>(d, s, start, b, c); }
void intra16x16_dc_sse2(uint8_t* d, int s, const uint8_t* l, int ls, const uint8_t* t) { Dc16(d, s, l, ls, t); }
void intra_chroma_dc_mmx(uint8_t* d, int s, const uint8_t* l, int ls, const uint8_t* t) { DcChroma(d, s, l, ls, t); }
void intra16x16_dc_left_sse2(uint8_t* d, int s, const uint8_t* l, int ls) { DcLeft16(d, s, l, ls); }
void intra_chroma_dc_left_mmx(uint8_t* d, int s, const uint8_t* l, int ls) { DcLeftChroma(d, s, l, ls); }
void intra16x16_dc_top_sse2(uint8_t* d, int s, const uint8_t* t) { DcTop16(d, s, t); }
void intra_chroma_dc_top_mmx(uint8_t* d, int s, const uint8_t* t) { DcTopChroma(d, s, t); }
void intra16x16_dc_128_sse2(uint8_t* d, int s) { Dc128x16(d, s); }
void intra_chroma_dc_128_mmx(uint8_t* d, int s) { Dc128Chroma(d, s); }

// Overwrites its slots unconditionally, so it has to run before InstallIntraPredSsse3 and
// InstallIntraPredSse41, whose slots are also among these; run later, it would undo them. Slots it
// does not name keep what they held, and p must point to a live object.
void InstallIntraPredSse2(hvqCIntraPred* p) {
  p->intra4x4_ddl = intra4x4_ddl_sse2;
  p->intra4x4_ddr = intra4x4_ddr_mmx;
  p->intra4x4_vr = intra4x4_vr_mmx;
  p->intra4x4_hd = intra4x4_hd_mmx;
  p->intra4x4_vl = intra4x4_vl_sse2;
  p->intra4x4_hu = intra4x4_hu_mmx;
  p->intra8x8_h = intra8x8_h_sse2;
  p->intra8x8_dc = intra8x8_dc_sse2;
  p->intra8x8_ddl = intra8x8_ddl_sse2;
  p->intra8x8_ddr = intra8x8_ddr_sse2;
  p->intra8x8_vr = intra8x8_vr_sse2;
  p->intra8x8_hd = intra8x8_hd_sse2;
  p->intra8x8_vl = intra8x8_vl_sse2;
  p->intra8x8_hu = intra8x8_hu_sse2;
  // Both one-sided modes get the same function, since it only sees eight filtered samples and not
  // which side they came from.
  p->intra8x8_dc_left = intra8x8_dc_one_sse2;
  p->intra8x8_dc_top = intra8x8_dc_one_sse2;
  p->intra8x8_filter_top = intra8x8_filter_top_sse2;
  p->intra8x8_filter_left = intra8x8_filter_left_sse2;
  p->intra8x8_filter_top16 = intra8x8_filter_top16_sse2;
  p->intra8x8_filter_left_top = intra8x8_filter_left_top_sse2;
  p->intra8x8_filter_edge = intra8x8_filter_edge_sse2;
  p->intra8x8_dc_128 = intra8x8_dc_128_sse2;
  p->intra16x16_v = intra16x16_v_sse2;
  p->intra_chroma_v = intra_chroma_v_mmx;
  p->intra16x16_h = intra16x16_h_sse2;
  p->intra_chroma_h = intra_chroma_h_mmx;
  p->intra16x16_plane = intra16x16_plane_sse2;
  p->intra_chroma_plane = intra_chroma_plane_sse2;
  p->intra16x16_dc = intra16x16_dc_sse2;
  p->intra_chroma_dc = intra_chroma_dc_mmx;
  p->intra16x16_dc_left = intra16x16_dc_left_sse2;
  p->intra_chroma_dc_left = intra_chroma_dc_left_mmx;
  p->intra16x16_dc_top = intra16x16_dc_top_sse2;
  p->intra_chroma_dc_top = intra_chroma_dc_top_mmx;
  p->intra16x16_dc_128 = intra16x16_dc_128_sse2;
  p->intra_chroma_dc_128 = intra_chroma_dc_128_mmx;
}

}  // namespace ns_avc
