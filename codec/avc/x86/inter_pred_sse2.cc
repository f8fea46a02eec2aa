// SSE2 routines of hvqCInterPolate. Six-tap sums stay in 16-bit lanes (they lie in
// -2550..10710); the centre value is formed in 32 bits from the six first-pass sums, so every
// position gives the plain routine's exact sample on any content, striped or not.
#include <emmintrin.h>

#include <cstring>

#include "codec/avc/inter_pred.h"
#include "codec/avc/x86/inter_pred_x86.h"
#include "codec/util/x86/sse2_access.h"

namespace ns_avc {
namespace {

using namespace ns_util::sse2;

// Zero-extends the low eight bytes to 16-bit lanes and ignores the high eight, so a caller that
// needs bytes 8 and up must shift them down first or unpack the high half itself.
inline __m128i Wide(__m128i bytes) { return _mm_unpacklo_epi8(bytes, Zero()); }

// a - 5b + 20c + 20d - 5e + f in 16-bit lanes.
inline __m128i Tap(__m128i a, __m128i b, __m128i c, __m128i d, __m128i e, __m128i f) {
  // Builds the 20 and -5 weights without a multiply: 4(c + d) - (b + e) is formed first and then
  // taken five times as t + 4t. With all six samples at 100 this is 800 - 200 = 600, then 3000,
  // and adding a + f gives 3200, which Half turns back into (3200 + 16) >> 5 = 100.
  const __m128i cd = _mm_add_epi16(c, d), be = _mm_add_epi16(b, e);
  __m128i t = _mm_sub_epi16(_mm_slli_epi16(cd, 2), be);
  t = _mm_add_epi16(t, _mm_slli_epi16(t, 2));
  return _mm_add_epi16(_mm_add_epi16(a, f), t);
}
// (T + 16) >> 5 before the clip that packing to bytes applies.
inline __m128i Half(__m128i t) { return _mm_srai_epi16(_mm_add_epi16(t, _mm_set1_epi16(16)), 5); }

// The centre value (a - 5b + 20c + 512) >> 10 of six first-pass rows, exactly, in 32 bits.
inline __m128i Centre(__m128i t0, __m128i t1, __m128i t2, __m128i t3, __m128i t4, __m128i t5) {
  // Pairing the symmetric taps first is still exact in 16 bits, since two first-pass sums lie in
  // -5100..21420. The weighted total is not: it can reach 21420 + 25500 + 428400 = 475320, which
  // is why the multiplications below widen to 32 bits.
  const __m128i a = _mm_add_epi16(t0, t5), b = _mm_add_epi16(t1, t4), c = _mm_add_epi16(t2, t3);
  // Each 32-bit constant is a pair of 16-bit factors for _mm_madd_epi16, low half first. 0xFFFB is
  // -5 as a signed 16-bit value, so interleaved (a, b) gives a - 5b. Pairing c with the constant 1
  // lets the same instruction add the rounding term: 20c + 512.
  const __m128i k_ab = _mm_set1_epi32(static_cast<int32_t>((0xFFFBu << 16) | 1u));  // (1, -5)
  const __m128i k_c = _mm_set1_epi32((512 << 16) | 20);                              // (20, 512)
  const __m128i one = _mm_set1_epi16(1);
  // The low and high interleaves cover lanes 0..3 and 4..7, and the final pack puts them back in
  // that order. Flat first-pass rows of 3200 give a = b = c = 6400, so 6400 - 32000 + 128000 + 512
  // = 102912, and >> 10 yields 100. After the shift the value lies in about -210..464, so the
  // signed pack never saturates; the clip to 0..255 is left to the caller's byte pack.
  __m128i lo = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(a, b), k_ab),
                             _mm_madd_epi16(_mm_unpacklo_epi16(c, one), k_c));
  __m128i hi = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(a, b), k_ab),
                             _mm_madd_epi16(_mm_unpackhi_epi16(c, one), k_c));
  return _mm_packs_epi32(_mm_srai_epi32(lo, 10), _mm_srai_epi32(hi, 10));
}

// Horizontal sums of outputs 0..3 (lanes 0..3): columns -2..6.
inline __m128i HT4(const uint8_t* s) {
  // Two 8-byte loads cover columns -2..5 and -1..6, which ends exactly at the last column output 3
  // needs. The byte shifts then supply the other four taps. Lanes 4..7 lack some taps and hold
  // partial sums, so only the low four results may be used.
  const __m128i v0 = Load8(s - 2), v1 = Load8(s - 1);
  return Tap(Wide(v0), Wide(v1), Wide(_mm_srli_si128(v0, 2)), Wide(_mm_srli_si128(v1, 2)),
             Wide(_mm_srli_si128(v0, 4)), Wide(_mm_srli_si128(v1, 4)));
}
// Outputs 0..7 (lo) and 8..10 (hi, lanes 0..2) from one load of columns -2..13.
inline void HT16(const uint8_t* s, __m128i* lo, __m128i* hi) {
  // Output x needs columns x - 2 to x + 3, so 16 bytes serve outputs 0..10 at most. The load
  // reaches column 13 even when only eight outputs are wanted, so every source row must be
  // readable that far.
  const __m128i v = Load16(s - 2);
  const __m128i v1 = _mm_srli_si128(v, 1), v2 = _mm_srli_si128(v, 2), v3 = _mm_srli_si128(v, 3);
  const __m128i v4 = _mm_srli_si128(v, 4), v5 = _mm_srli_si128(v, 5);
  const __m128i z = Zero();
  *lo = Tap(_mm_unpacklo_epi8(v, z), _mm_unpacklo_epi8(v1, z), _mm_unpacklo_epi8(v2, z), _mm_unpacklo_epi8(v3, z),
            _mm_unpacklo_epi8(v4, z), _mm_unpacklo_epi8(v5, z));
  // A null hi skips the second half for 8-wide blocks. Lanes 3..7 of hi mix in the zeros shifted
  // in at the top and are not valid outputs.
  if (hi) {
    *hi = Tap(_mm_unpackhi_epi8(v, z), _mm_unpackhi_epi8(v1, z), _mm_unpackhi_epi8(v2, z), _mm_unpackhi_epi8(v3, z),
              _mm_unpackhi_epi8(v4, z), _mm_unpackhi_epi8(v5, z));
  }
}

// First-pass row of a W-wide block (W 4, 8 or 9): lo holds outputs 0..7, hi output 8.
template <int W>
inline void HRow(const uint8_t* s, __m128i* lo, __m128i* hi) {
  // Only the 9-wide case writes hi. Callers set it to zero beforehand, because they go on to read
  // it for every width.
  if constexpr (W == 4) {
    *lo = HT4(s);
  } else if constexpr (W == 8) {
    HT16(s, lo, nullptr);
  } else {
    HT16(s, lo, hi);
  }
}
// Stores W bytes of packed results; 9 wide as two overlapping 8-byte stores.
template <int W>
inline void StoreRow(uint8_t* d, __m128i bytes) {
  if constexpr (W == 4) {
    Store4(d, bytes);
  } else if constexpr (W == 8) {
    Store8(d, bytes);
  } else {
    // The first store writes bytes 0..7 and the second bytes 1..8 at d + 1. The seven shared bytes
    // get the same values twice, and nothing past the ninth byte is touched.
    Store8(d, bytes);
    Store8(d + 1, _mm_srli_si128(bytes, 1));
  }
}
template <int W>
inline __m128i LoadCol(const uint8_t* p) {
  // Loads at most eight columns, so it cannot feed the ninth column of a 9-wide block; the
  // instances that call it are 4 or 8 wide.
  return Wide(W == 4 ? Load4(p) : Load8(p));
}

template <int W>
void AvgK(uint8_t* dst, int ds, const uint8_t* src, int ss, int h) {
  // The destination is an input too: it must already hold the first prediction, which is replaced
  // by the average of both. _mm_avg_epu8 rounds halves up, so 10 and 13 give 12.
  for (int y = 0; y < h; ++y, dst += ds, src += ss) {
    if constexpr (W == 16) {
      Store16(dst, _mm_avg_epu8(Load16(dst), Load16(src)));
    } else if constexpr (W == 8) {
      Store8(dst, _mm_avg_epu8(Load8(dst), Load8(src)));
    } else {
      Store4(dst, _mm_avg_epu8(Load4(dst), Load4(src)));
    }
  }
}
template <int W>
inline void CopyRow(uint8_t* dst, const uint8_t* src) {
  if constexpr (W == 16) Store16(dst, Load16(src));
  else if constexpr (W == 8) Store8(dst, Load8(src));
  else Store4(dst, Load4(src));
}
// The common heights (16 and 8) as straight code, two rows a step on one pointer each; the
// others two rows a step and the odd row last. (A loop of four rows with an address register
// per row kept six registers across the call, and their saving and restoring cost as much as
// an 8 x 8 copy.)
template <int W, int H>
inline void CopyH(uint8_t* dst, ptrdiff_t d, const uint8_t* src, ptrdiff_t s) {
#pragma GCC unroll 8
  // H must be even, as two rows are copied per step; an odd H would write one row too many. CopyK
  // instantiates it with 16 and 8 only.
  for (int y = 0; y < H; y += 2, dst += 2 * d, src += 2 * s) {
    CopyRow<W>(dst, src);
    CopyRow<W>(dst + d, src + s);
  }
}
template <int W>
void CopyK(uint8_t* dst, int ds, const uint8_t* src, int ss, int h) {
  const ptrdiff_t d = ds, s = ss;
  if (h == 16) return CopyH<W, 16>(dst, d, src, s);
  if (h == 8) return CopyH<W, 8>(dst, d, src, s);
  // y counts the rows still to copy. For h = 5 the loop handles two pairs and leaves y = 1 for the
  // single copy below; for h = 0 nothing is written.
  int y = h;
  for (; y >= 2; y -= 2, dst += 2 * d, src += 2 * s) {
    CopyRow<W>(dst, src);
    CopyRow<W>(dst + d, src + s);
  }
  if (y > 0) CopyRow<W>(dst, src);
}

template <int W>
void HalfHK(uint8_t* dst, int ds, const uint8_t* src, int ss, int h) {
  for (int y = 0; y < h; ++y, dst += ds, src += ss) {
    // For widths 4 and 8 hi stays zero and merely fills the upper half of the pack, which StoreRow
    // drops.
    __m128i lo, hi = Zero();
    HRow<W>(src, &lo, &hi);
    // The unsigned pack is the clip: the extreme sum -2550 becomes -80 after Half and is stored as
    // 0, while 10710 becomes 335 and is stored as 255.
    StoreRow<W>(dst, _mm_packus_epi16(Half(lo), Half(hi)));
  }
}

template <int W>
void HalfVK(uint8_t* dst, int ds, const uint8_t* src, int ss, int h) {
  // Rows -2..2 are loaded up front, so each output row costs one new load. The block reads source
  // rows -2 to h + 2 in total.
  __m128i r0 = LoadCol<W>(src - 2 * ss), r1 = LoadCol<W>(src - ss), r2 = LoadCol<W>(src);
  __m128i r3 = LoadCol<W>(src + ss), r4 = LoadCol<W>(src + 2 * ss);
  for (int y = 0; y < h; ++y, dst += ds) {
    // src stays at row 0 while dst advances, so the new row is addressed from y; it is row y + 3,
    // the lowest tap.
    const __m128i r5 = LoadCol<W>(src + (y + 3) * ss);
    const __m128i v = Half(Tap(r0, r1, r2, r3, r4, r5));
    StoreRow<W>(dst, _mm_packus_epi16(v, v));
    // The window moves down one row. The oldest must be overwritten first, or a row would be lost
    // before it is passed on.
    r0 = r1;
    r1 = r2;
    r2 = r3;
    r3 = r4;
    r4 = r5;
  }
}

// Centre-based positions. Kind: 0 j, 1 f (with b of row y), 2 q (b of row y + 1), 3 i (with h
// of column x), 4 k (h of column x + 1). The six first-pass rows rotate in registers.
template <int W, int Kind>
void CentreK(uint8_t* dst, int ds, const uint8_t* src, int ss, int h) {
  __m128i lo[6], hi[6];
  // HRow leaves hi alone for widths 4 and 8, yet the rotation at the end of the loop copies it, so
  // it needs a defined value from the start.
  for (int i = 0; i < 6; ++i) hi[i] = Zero();
  // Inside the loop entry i holds the unrounded horizontal sums of source row y - 2 + i. This
  // primes rows -2..2 and each pass then filters only row y + 3.
  for (int i = 0; i < 5; ++i) HRow<W>(src + (i - 2) * ss, &lo[i], &hi[i]);
  for (int y = 0; y < h; ++y, dst += ds) {
    HRow<W>(src + (y + 3) * ss, &lo[5], &hi[5]);
    const __m128i jl = Centre(lo[0], lo[1], lo[2], lo[3], lo[4], lo[5]);
    // Only the 9-wide block has a valid output in hi. Otherwise jl is repeated as filler that is
    // never stored.
    const __m128i jh = W == 9 ? Centre(hi[0], hi[1], hi[2], hi[3], hi[4], hi[5]) : jl;
    __m128i out = _mm_packus_epi16(jl, jh);
    if constexpr (Kind == 1 || Kind == 2) {
      // Entry 2 is row y and entry 3 is row y + 1, so the horizontal half sample comes from sums
      // already at hand, without filtering again. Only lo is used, which limits these kinds to
      // widths up to 8.
      const int r = Kind == 1 ? 2 : 3;
      out = _mm_avg_epu8(out, _mm_packus_epi16(Half(lo[r]), Half(lo[r])));
    } else if constexpr (Kind == 3 || Kind == 4) {
      // The vertical half sample cannot be taken from the horizontal sums, so six source rows are
      // read again, starting one column to the right for kind 4.
      const uint8_t* c = src + y * ss + (Kind == 4 ? 1 : 0);
      const __m128i v = Half(Tap(LoadCol<W>(c - 2 * ss), LoadCol<W>(c - ss), LoadCol<W>(c), LoadCol<W>(c + ss),
                                 LoadCol<W>(c + 2 * ss), LoadCol<W>(c + 3 * ss)));
      // Both inputs are already rounded and clipped to bytes before averaging; averaging the
      // unrounded sums instead would change some samples.
      out = _mm_avg_epu8(out, _mm_packus_epi16(v, v));
    }
    StoreRow<W>(dst, out);
    for (int i = 0; i < 5; ++i) {
      lo[i] = lo[i + 1];
      hi[i] = hi[i + 1];
    }
  }
}

// The row's samples x and x + 1 of a W-wide chroma block: columns 0 .. W, no further (the
// last padded row of a picture's last plane may end right there).
template <int W>
inline void ChromaPair(const uint8_t* s, __m128i* a, __m128i* b) {
  *a = LoadCol<W>(s);
  *b = LoadCol<W>(s + 1);
}

template <int W>
void ChromaHK(uint8_t* dst, int ds, const uint8_t* src, int ss, int h, int dx) {
  // The weights add up to 8 and dx is expected in 0..8 so that neither is negative. The sum is
  // then at most 255 * 8 + 4 = 2044. With dx = 3 and samples 100 and 200: 500 + 600 + 4 = 1104,
  // and >> 3 gives 138.
  const __m128i wa = _mm_set1_epi16(static_cast<int16_t>(8 - dx)), wb = _mm_set1_epi16(static_cast<int16_t>(dx));
  const __m128i four = _mm_set1_epi16(4);
  for (int y = 0; y < h; ++y, dst += ds, src += ss) {
    __m128i a, b;
    ChromaPair<W>(src, &a, &b);
    const __m128i s = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(a, wa), _mm_mullo_epi16(b, wb)), four);
    const __m128i v = _mm_srli_epi16(s, 3);
    StoreRow<W>(dst, _mm_packus_epi16(v, v));
  }
}
template <int W>
void ChromaVK(uint8_t* dst, int ds, const uint8_t* src, int ss, int h, int dy) {
  const __m128i wa = _mm_set1_epi16(static_cast<int16_t>(8 - dy)), wc = _mm_set1_epi16(static_cast<int16_t>(dy));
  const __m128i four = _mm_set1_epi16(4);
  // Row 0 is loaded once and each lower row c becomes the next upper row, so h outputs read rows
  // 0..h, one more than the block height.
  __m128i a = LoadCol<W>(src);
  for (int y = 0; y < h; ++y, dst += ds) {
    const __m128i c = LoadCol<W>(src + (y + 1) * ss);
    const __m128i s = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(a, wa), _mm_mullo_epi16(c, wc)), four);
    const __m128i v = _mm_srli_epi16(s, 3);
    StoreRow<W>(dst, _mm_packus_epi16(v, v));
    a = c;
  }
}
template <int W>
void Chroma2DK(uint8_t* dst, int ds, const uint8_t* src, int ss, int h, int packed) {
  // Four byte-sized weights travel in one int: upper left in the lowest byte, then upper right,
  // lower left and lower right. For example 0x08180818 unpacks to 24, 8, 24, 8. The unsigned copy
  // keeps the top byte's shift from extending a sign.
  const uint32_t p = static_cast<uint32_t>(packed);
  const __m128i wa = _mm_set1_epi16(static_cast<int16_t>(p & 0xFF)), wb = _mm_set1_epi16(static_cast<int16_t>((p >> 8) & 0xFF));
  const __m128i wc = _mm_set1_epi16(static_cast<int16_t>((p >> 16) & 0xFF)), wd = _mm_set1_epi16(static_cast<int16_t>(p >> 24));
  const __m128i round = _mm_set1_epi16(32);
  __m128i a, b;
  ChromaPair<W>(src, &a, &b);
  // Each row's weighted pair is reused as the upper row of the next output row.
  __m128i top = _mm_add_epi16(_mm_mullo_epi16(a, wa), _mm_mullo_epi16(b, wb));
  for (int y = 0; y < h; ++y, dst += ds) {
    __m128i c, d;
    ChromaPair<W>(src + (y + 1) * ss, &c, &d);
    const __m128i bottom = _mm_add_epi16(_mm_mullo_epi16(c, wc), _mm_mullo_epi16(d, wd));
    // The shift by 6 fits weights that add up to 64. The sum is then at most 255 * 64 + 32 =
    // 16352, well within a 16-bit lane.
    const __m128i v = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(top, bottom), round), 6);
    StoreRow<W>(dst, _mm_packus_epi16(v, v));
    // bottom itself cannot be carried over, because it was formed with wc and wd. The same samples
    // need the upper weights wa and wb for the next row, which saves the loads but not the
    // multiplications.
    top = _mm_add_epi16(_mm_mullo_epi16(c, wa), _mm_mullo_epi16(d, wb));
  }
}

}  // namespace

void mc_avg_w4_sse2(uint8_t* d, int ds, const uint8_t* s, int ss, int h) { AvgK<4>(d, ds, s, ss, h); }
void mc_avg_w8_sse2(uint8_t* d, int ds, const uint8_t* s, int ss, int h) { AvgK<8>(d, ds, s, ss, h); }
void mc_avg_w16_sse2(uint8_t* d, int ds, const uint8_t* s, int ss, int h) { AvgK<16>(d, ds, s, ss, h); }
void mc_copy_w4_sse2(uint8_t* d, int ds, const uint8_t* s, int ss, int h) { CopyK<4>(d, ds, s, ss, h); }
void mc_copy_w8_sse2(uint8_t* d, int ds, const uint8_t* s, int ss, int h) { CopyK<8>(d, ds, s, ss, h); }
void mc_copy_w16_sse2(uint8_t* d, int ds, const uint8_t* s, int ss, int h) { CopyK<16>(d, ds, s, ss, h); }
void mc_luma_h_w4_sse2(uint8_t* d, int ds, const uint8_t* s, int ss, int h) { HalfHK<4>(d, ds, s, ss, h); }
void mc_luma_h_w8_sse2(uint8_t* d, int ds, const uint8_t* s, int ss, int h) { HalfHK<8>(d, ds, s, ss, h); }
void mc_luma_h_w9_sse2(uint8_t* d, int ds, const uint8_t* s, int ss, int h) { HalfHK<9>(d, ds, s, ss, h); }
// Sixteen columns are done as two independent 8-wide strips. The right strip loads up to column 8
// + 13 = 21 of each source row.
void mc_luma_h_w16_sse2(uint8_t* d, int ds, const uint8_t* s, int ss, int h) {
  mc_luma_h_w8_sse2(d, ds, s, ss, h);
  mc_luma_h_w8_sse2(d + 8, ds, s + 8, ss, h);
}
// The 17-wide block is split 8 + 9, so the extra column comes from the 9-wide routine, whose store
// ends exactly at column 16.
void mc_luma_h_w17_sse2(uint8_t* d, int ds, const uint8_t* s, int ss, int h) {
  mc_luma_h_w8_sse2(d, ds, s, ss, h);
  mc_luma_h_w9_sse2(d + 8, ds, s + 8, ss, h);
}
void mc_luma_v_w4_sse2(uint8_t* d, int ds, const uint8_t* s, int ss, int h) { HalfVK<4>(d, ds, s, ss, h); }
void mc_luma_v_w8_sse2(uint8_t* d, int ds, const uint8_t* s, int ss, int h) { HalfVK<8>(d, ds, s, ss, h); }
void mc_luma_v_w16_sse2(uint8_t* d, int ds, const uint8_t* s, int ss, int h) {
  mc_luma_v_w8_sse2(d, ds, s, ss, h);
  mc_luma_v_w8_sse2(d + 8, ds, s + 8, ss, h);
}

// The last two parameters are unnamed because CentreK keeps its first-pass rows in registers; they
// remain so that the signature matches the one the 16- and 17-wide wrappers call with.
#define HVQ_CENTRE(name, W, Kind)                                                            \
  void name(uint8_t* d, int ds, const uint8_t* s, int ss, int h, int16_t*, int) {            \
    CentreK<W, Kind>(d, ds, s, ss, h);                                                       \
  }
// Left and right strips run one after the other, and t moves by the same eight columns as d and s.
// The strips used here ignore t and tp.
#define HVQ_CENTRE16(name, half, second)                                                     \
  void name(uint8_t* d, int ds, const uint8_t* s, int ss, int h, int16_t* t, int tp) {       \
    half(d, ds, s, ss, h, t, tp);                                                            \
    second(d + 8, ds, s + 8, ss, h, t + 8, tp);                                              \
  }
HVQ_CENTRE(mc_luma_hv_w4_sse2, 4, 0)
HVQ_CENTRE(mc_luma_hv_w8_sse2, 8, 0)
HVQ_CENTRE(mc_luma_hv_w9_sse2, 9, 0)
HVQ_CENTRE16(mc_luma_hv_w16_sse2, mc_luma_hv_w8_sse2, mc_luma_hv_w8_sse2)
HVQ_CENTRE16(mc_luma_hv_w17_sse2, mc_luma_hv_w8_sse2, mc_luma_hv_w9_sse2)
HVQ_CENTRE(mc_luma_f_w4_sse2, 4, 1)
HVQ_CENTRE(mc_luma_q_w4_sse2, 4, 2)
HVQ_CENTRE(mc_luma_f_w8_sse2, 8, 1)
HVQ_CENTRE(mc_luma_q_w8_sse2, 8, 2)
HVQ_CENTRE16(mc_luma_f_w16_sse2, mc_luma_f_w8_sse2, mc_luma_f_w8_sse2)
HVQ_CENTRE16(mc_luma_q_w16_sse2, mc_luma_q_w8_sse2, mc_luma_q_w8_sse2)
HVQ_CENTRE(mc_luma_i_w4_sse2, 4, 3)
HVQ_CENTRE(mc_luma_k_w4_sse2, 4, 4)
HVQ_CENTRE(mc_luma_i_w8_sse2, 8, 3)
HVQ_CENTRE(mc_luma_k_w8_sse2, 8, 4)
HVQ_CENTRE16(mc_luma_i_w16_sse2, mc_luma_i_w8_sse2, mc_luma_i_w8_sse2)
HVQ_CENTRE16(mc_luma_k_w16_sse2, mc_luma_k_w8_sse2, mc_luma_k_w8_sse2)
#undef HVQ_CENTRE
#undef HVQ_CENTRE16

void mc_chroma_h_w4_sse2(uint8_t* d, int ds, const uint8_t* s, int ss, int h, int f) { ChromaHK<4>(d, ds, s, ss, h, f); }
void mc_chroma_h_w8_sse2(uint8_t* d, int ds, const uint8_t* s, int ss, int h, int f) { ChromaHK<8>(d, ds, s, ss, h, f); }
void mc_chroma_v_w4_sse2(uint8_t* d, int ds, const uint8_t* s, int ss, int h, int f) { ChromaVK<4>(d, ds, s, ss, h, f); }
void mc_chroma_v_w8_sse2(uint8_t* d, int ds, const uint8_t* s, int ss, int h, int f) { ChromaVK<8>(d, ds, s, ss, h, f); }
// Here the last argument is the packed set of four weights that Chroma2DK takes apart, not a
// single fraction as in the h and v routines above.
void mc_chroma_hv_w4_sse2(uint8_t* d, int ds, const uint8_t* s, int ss, int h, int w) { Chroma2DK<4>(d, ds, s, ss, h, w); }
void mc_chroma_hv_w8_sse2(uint8_t* d, int ds, const uint8_t* s, int ss, int h, int w) { Chroma2DK<8>(d, ds, s, ss, h, w); }

// Overwrites just the pointers listed and leaves other members as they were. It does no processor
// check, so it may be called only where SSE2 is available, and p must point to a valid table.
void InstallInterPolateSse2(hvqCInterPolate* p) {
  p->mc_avg_w4 = mc_avg_w4_sse2;
  p->mc_avg_w8 = mc_avg_w8_sse2;
  p->mc_avg_w16 = mc_avg_w16_sse2;
  p->mc_copy_w4 = mc_copy_w4_sse2;
  p->mc_copy_w8 = mc_copy_w8_sse2;
  p->mc_copy_w16 = mc_copy_w16_sse2;
  p->mc_luma_h_w4 = mc_luma_h_w4_sse2;
  p->mc_luma_h_w8 = mc_luma_h_w8_sse2;
  p->mc_luma_h_w9 = mc_luma_h_w9_sse2;
  p->mc_luma_h_w16 = mc_luma_h_w16_sse2;
  p->mc_luma_h_w17 = mc_luma_h_w17_sse2;
  p->mc_luma_v_w4 = mc_luma_v_w4_sse2;
  p->mc_luma_v_w8 = mc_luma_v_w8_sse2;
  p->mc_luma_v_w16 = mc_luma_v_w16_sse2;
  p->mc_luma_hv_w4 = mc_luma_hv_w4_sse2;
  p->mc_luma_hv_w8 = mc_luma_hv_w8_sse2;
  p->mc_luma_hv_w9 = mc_luma_hv_w9_sse2;
  p->mc_luma_hv_w16 = mc_luma_hv_w16_sse2;
  p->mc_luma_hv_w17 = mc_luma_hv_w17_sse2;
  p->mc_luma_i_w4 = mc_luma_i_w4_sse2;
  p->mc_luma_k_w4 = mc_luma_k_w4_sse2;
  p->mc_luma_i_w8 = mc_luma_i_w8_sse2;
  p->mc_luma_k_w8 = mc_luma_k_w8_sse2;
  p->mc_luma_i_w16 = mc_luma_i_w16_sse2;
  p->mc_luma_k_w16 = mc_luma_k_w16_sse2;
  p->mc_luma_f_w4 = mc_luma_f_w4_sse2;
  p->mc_luma_q_w4 = mc_luma_q_w4_sse2;
  p->mc_luma_f_w8 = mc_luma_f_w8_sse2;
  p->mc_luma_q_w8 = mc_luma_q_w8_sse2;
  p->mc_luma_f_w16 = mc_luma_f_w16_sse2;
  p->mc_luma_q_w16 = mc_luma_q_w16_sse2;
  p->mc_chroma_h_w4 = mc_chroma_h_w4_sse2;
  p->mc_chroma_h_w8 = mc_chroma_h_w8_sse2;
  p->mc_chroma_v_w4 = mc_chroma_v_w4_sse2;
  p->mc_chroma_v_w8 = mc_chroma_v_w8_sse2;
  p->mc_chroma_hv_w4 = mc_chroma_hv_w4_sse2;
  p->mc_chroma_hv_w8 = mc_chroma_hv_w8_sse2;
}

}  // namespace ns_avc
