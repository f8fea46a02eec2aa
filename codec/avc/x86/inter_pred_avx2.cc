// AVX2 routines of hvqCInterPolate: the 9-, 16- and 17-wide luma filters with sixteen 16-bit
// sums per register. As in the SSE2 set, the centre value is formed exactly in 32 bits. The
// 8-wide half-sample filters treat two rows per register (one per 128-bit lane) and form the
// six-tap sum from byte pairs with multiply-add: (a, b) x (1, -5) + (c, d) x 20 + (e, f) x (-5, 1),
// each pair sum within -1275..10200 and the whole within -2550..10710, so nothing saturates.
#include <immintrin.h>

#include <cstring>

#include "codec/avc/inter_pred.h"
#include "codec/avc/x86/inter_pred_x86.h"

#define AVX2 HVQ_TARGET("avx2")

namespace ns_avc {
namespace {

// Sixteen samples widened to 16 bits.
AVX2 inline __m256i Wide16(const uint8_t* p) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}
AVX2 inline __m256i Tap(__m256i a, __m256i b, __m256i c, __m256i d, __m256i e, __m256i f) {
  const __m256i cd = _mm256_add_epi16(c, d), be = _mm256_add_epi16(b, e);
  __m256i t = _mm256_sub_epi16(_mm256_slli_epi16(cd, 2), be);
  t = _mm256_add_epi16(t, _mm256_slli_epi16(t, 2));
  return _mm256_add_epi16(_mm256_add_epi16(a, f), t);
}
AVX2 inline __m256i Half(__m256i t) { return _mm256_srai_epi16(_mm256_add_epi16(t, _mm256_set1_epi16(16)), 5); }
// Horizontal sums of outputs 0..15: columns -2..18.
AVX2 inline __m256i HT(const uint8_t* s) {
  return Tap(Wide16(s - 2), Wide16(s - 1), Wide16(s), Wide16(s + 1), Wide16(s + 2), Wide16(s + 3));
}
AVX2 inline __m256i VT(const uint8_t* s, int ss) {
  return Tap(Wide16(s - 2 * ss), Wide16(s - ss), Wide16(s), Wide16(s + ss), Wide16(s + 2 * ss), Wide16(s + 3 * ss));
}
// Byte-pair weights of the six taps and the rounding (T + 16) >> 5 as a rounding high multiply.
AVX2 inline __m256i Taps(int lo, int hi) {
  return _mm256_set1_epi16(static_cast<int16_t>((hi << 8) | (lo & 0xFF)));
}
AVX2 inline __m256i Round5(__m256i t) { return _mm256_mulhrs_epi16(t, _mm256_set1_epi16(1 << 10)); }
// The 8-wide filters take even heights (those of every partition: 4, 8, 16).
// b, 8 wide: columns -2..13 of two rows per step (one 16-byte load per row); the pairs
// (x - 2, x - 1), (x, x + 1), (x + 2, x + 3) of output x by byte shuffle.
AVX2 inline __m256i HalfH8Sum(__m256i v) {
  const __m256i s0 = _mm256_setr_epi8(0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8,  //
                                      0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8);
  const __m256i s1 = _mm256_add_epi8(s0, _mm256_set1_epi8(2)), s2 = _mm256_add_epi8(s0, _mm256_set1_epi8(4));
  const __m256i ab = _mm256_maddubs_epi16(_mm256_shuffle_epi8(v, s0), Taps(1, -5));
  const __m256i cd = _mm256_maddubs_epi16(_mm256_shuffle_epi8(v, s1), Taps(20, 20));
  const __m256i ef = _mm256_maddubs_epi16(_mm256_shuffle_epi8(v, s2), Taps(-5, 1));
  return _mm256_add_epi16(_mm256_add_epi16(ab, ef), cd);
}
// The same sums from byte pairs (columns -2..21: the 16-wide SSE2 form's reach).
AVX2 inline __m256i HTPairs(const uint8_t* s) {
  return HalfH8Sum(_mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s - 2))),
                                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 6)), 1));
}
template <bool kPairs>
AVX2 inline __m256i HTOf(const uint8_t* s) {
  if constexpr (kPairs) return HTPairs(s);
  else return HT(s);
}
AVX2 inline __m256i Centre(__m256i t0, __m256i t1, __m256i t2, __m256i t3, __m256i t4, __m256i t5) {
  const __m256i a = _mm256_add_epi16(t0, t5), b = _mm256_add_epi16(t1, t4), c = _mm256_add_epi16(t2, t3);
  const __m256i k_ab = _mm256_set1_epi32(static_cast<int32_t>((0xFFFBu << 16) | 1u));
  const __m256i k_c = _mm256_set1_epi32((512 << 16) | 20);
  const __m256i one = _mm256_set1_epi16(1);
  const __m256i lo = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), k_ab),
                                      _mm256_madd_epi16(_mm256_unpacklo_epi16(c, one), k_c));
  const __m256i hi = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), k_ab),
                                      _mm256_madd_epi16(_mm256_unpackhi_epi16(c, one), k_c));
  return _mm256_packs_epi32(_mm256_srai_epi32(lo, 10), _mm256_srai_epi32(hi, 10));
}
// Sixteen 16-bit values to sixteen bytes with unsigned saturation, in order.
AVX2 inline __m128i Bytes(__m256i v) {
  return _mm_packus_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
}
inline __m128i Load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline __m128i Load8(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
inline void Store16(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
inline void Store8(uint8_t* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }

// W 9 (the first 9 of 16 outputs, two overlapping 8-byte stores) or 16.
template <int W>
inline void StoreRow(uint8_t* d, __m128i bytes) {
  if constexpr (W == 16) {
    Store16(d, bytes);
  } else {
    Store8(d, bytes);
    Store8(d + 1, _mm_srli_si128(bytes, 1));
  }
}

// kPairs: the first pass from byte pairs (16 wide at column 0 only: the 17-wide form's second
// call would read one column further).
template <int W, bool kPairs = false>
AVX2 void HalfHK(uint8_t* dst, int ds, const uint8_t* src, int ss, int h) {
  for (int y = 0; y < h; ++y, dst += ds, src += ss) StoreRow<W>(dst, Bytes(Half(HTOf<kPairs>(src))));
  _mm256_zeroupper();
}

// h, 16 wide: the row's halves spread to the two lanes (P), the pairs of rows k and k + 1 by
// interleaving (U), each row's output the multiply-adds of U at y - 2, y and y + 2.
AVX2 inline __m256i Spread(const uint8_t* p) {
  return _mm256_permute4x64_epi64(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))), 0x50);
}
AVX2 void HalfV16(uint8_t* dst, int ds, const uint8_t* src, int ss, int h) {
  const ptrdiff_t s = ss;
  const __m256i k0 = Taps(1, -5), k1 = Taps(20, 20), k2 = Taps(-5, 1);
  const __m256i pm2 = Spread(src - 2 * s), pm1 = Spread(src - s), p0 = Spread(src), p1 = Spread(src + s);
  __m256i p2 = Spread(src + 2 * s);
  __m256i u0 = _mm256_unpacklo_epi8(pm2, pm1), u1 = _mm256_unpacklo_epi8(pm1, p0);
  __m256i u2 = _mm256_unpacklo_epi8(p0, p1), u3 = _mm256_unpacklo_epi8(p1, p2);
  for (int y = 0; y < h; ++y, dst += ds) {
    const __m256i p3 = Spread(src + (y + 3) * s);
    const __m256i u4 = _mm256_unpacklo_epi8(p2, p3);
    const __m256i t = _mm256_add_epi16(_mm256_add_epi16(_mm256_maddubs_epi16(u0, k0), _mm256_maddubs_epi16(u4, k2)),
                                       _mm256_maddubs_epi16(u2, k1));
    Store16(dst, Bytes(Round5(t)));
    u0 = u1;
    u1 = u2;
    u2 = u3;
    u3 = u4;
    p2 = p3;
  }
  _mm256_zeroupper();
}

// Kind: 0 j, 1 f, 2 q, 3 i, 4 k (as the SSE2 set).
template <int W, int Kind, bool kPairs = false>
AVX2 void CentreK(uint8_t* dst, int ds, const uint8_t* src, int ss, int h) {
  __m256i t0 = HTOf<kPairs>(src - 2 * ss), t1 = HTOf<kPairs>(src - ss), t2 = HTOf<kPairs>(src);
  __m256i t3 = HTOf<kPairs>(src + ss), t4 = HTOf<kPairs>(src + 2 * ss);
  for (int y = 0; y < h; ++y, dst += ds) {
    const __m256i t5 = HTOf<kPairs>(src + (y + 3) * ss);
    __m128i out = Bytes(Centre(t0, t1, t2, t3, t4, t5));
    if constexpr (Kind == 1) out = _mm_avg_epu8(out, Bytes(Half(t2)));
    if constexpr (Kind == 2) out = _mm_avg_epu8(out, Bytes(Half(t3)));
    if constexpr (Kind == 3 || Kind == 4) out = _mm_avg_epu8(out, Bytes(Half(VT(src + y * ss + (Kind == 4), ss))));
    StoreRow<W>(dst, out);
    t0 = t1;
    t1 = t2;
    t2 = t3;
    t3 = t4;
    t4 = t5;
  }
  _mm256_zeroupper();
}

// Lane 0 holds row a's result bytes, lane 1 row b's (the low 8 bytes of each lane).
AVX2 inline void StoreTwo8(uint8_t* a, uint8_t* b, __m256i v) {
  const __m256i p = _mm256_packus_epi16(v, v);
  Store8(a, _mm256_castsi256_si128(p));
  Store8(b, _mm256_extracti128_si256(p, 1));
}

AVX2 void HalfH8(uint8_t* dst, int ds, const uint8_t* src, int ss, int h) {
  const ptrdiff_t d = ds, s = ss;
  for (int y = 0; y + 2 <= h; y += 2, dst += 2 * d, src += 2 * s) {
    const __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(Load16(src - 2)), Load16(src + s - 2), 1);
    StoreTwo8(dst, dst + d, Round5(HalfH8Sum(v)));
  }
  _mm256_zeroupper();
}

// h, 8 wide: rows k and k + 1 interleaved byte by byte (U), and U of rows k, k + 1 in the two
// lanes; outputs y and y + 1 are then the multiply-adds of the pairs at y - 2, y and y + 2.
AVX2 inline __m128i Rows8(const uint8_t* a, const uint8_t* b) { return _mm_unpacklo_epi8(Load8(a), Load8(b)); }
AVX2 inline __m256i Lanes(__m128i lo, __m128i hi) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
}
AVX2 void HalfV8(uint8_t* dst, int ds, const uint8_t* src, int ss, int h) {
  const ptrdiff_t d = ds, s = ss;
  const __m256i k0 = Taps(1, -5), k1 = Taps(20, 20), k2 = Taps(-5, 1);
  const uint8_t* r = src - 2 * s;  // row y - 2
  __m256i p0 = Lanes(Rows8(r, r + s), Rows8(r + s, r + 2 * s));
  __m256i p2 = Lanes(Rows8(r + 2 * s, r + 3 * s), Rows8(r + 3 * s, r + 4 * s));
  for (int y = 0; y + 2 <= h; y += 2, dst += 2 * d, r += 2 * s) {
    const __m256i p4 = Lanes(Rows8(r + 4 * s, r + 5 * s), Rows8(r + 5 * s, r + 6 * s));
    const __m256i t = _mm256_add_epi16(_mm256_add_epi16(_mm256_maddubs_epi16(p0, k0), _mm256_maddubs_epi16(p4, k2)),
                                       _mm256_maddubs_epi16(p2, k1));
    StoreTwo8(dst, dst + d, Round5(t));
    p0 = p2;
    p2 = p4;
  }
  _mm256_zeroupper();
}

// Centre-based positions, 8 wide, two rows a step. F(k) holds the first-pass sums of rows k
// and k + 1 in its lanes; the pairs of even k come from one multiply-add pass each, those of
// odd k from the neighbouring two (lane swap), so every first-pass row is formed once. Kind as
// in CentreK; i and k take h from the pairs of HalfV8. The last step leaves row y + 5 unread
// (rows stay within -2 .. height + 2).
AVX2 inline __m256i FirstPair(const uint8_t* a, const uint8_t* b) {
  return HalfH8Sum(_mm256_inserti128_si256(_mm256_castsi128_si256(Load16(a - 2)), Load16(b - 2), 1));
}
AVX2 inline __m256i Between(__m256i a, __m256i b) { return _mm256_permute2x128_si256(a, b, 0x21); }
AVX2 inline void StoreTwo8Bytes(uint8_t* a, uint8_t* b, __m256i p) {
  Store8(a, _mm256_castsi256_si128(p));
  Store8(b, _mm256_extracti128_si256(p, 1));
}
template <int Kind>
AVX2 void Centre8(uint8_t* dst, int ds, const uint8_t* src, int ss, int h) {
  const ptrdiff_t d = ds, s = ss;
  const __m256i k0 = Taps(1, -5), k1 = Taps(20, 20), k2 = Taps(-5, 1);
  const uint8_t* r = src - 2 * s;  // row y - 2
  __m256i f0 = FirstPair(r, r + s), f2 = FirstPair(r + 2 * s, r + 3 * s), f4 = FirstPair(r + 4 * s, r + 5 * s);
  const uint8_t* c = r + (Kind == 4 ? 1 : 0);  // the column of i's or k's h
  __m256i v0 = _mm256_setzero_si256(), v2 = v0;
  if constexpr (Kind >= 3) {
    v0 = Lanes(Rows8(c, c + s), Rows8(c + s, c + 2 * s));
    v2 = Lanes(Rows8(c + 2 * s, c + 3 * s), Rows8(c + 3 * s, c + 4 * s));
  }
  for (int y = 0; y + 2 <= h; y += 2, dst += 2 * d, r += 2 * s, c += 2 * s) {
    const __m256i f6 = FirstPair(r + 6 * s, y + 2 < h ? r + 7 * s : r + 6 * s);
    const __m256i f1 = Between(f0, f2), f3 = Between(f2, f4), f5 = Between(f4, f6);
    const __m256i j = Centre(f0, f1, f2, f3, f4, f5);
    __m256i out = _mm256_packus_epi16(j, j);
    if constexpr (Kind == 1 || Kind == 2) {
      const __m256i b = Round5(Kind == 1 ? f2 : f3);
      out = _mm256_avg_epu8(out, _mm256_packus_epi16(b, b));
    } else if constexpr (Kind >= 3) {
      const __m256i v4 = Lanes(Rows8(c + 4 * s, c + 5 * s), Rows8(c + 5 * s, c + 6 * s));
      const __m256i t = Round5(_mm256_add_epi16(
          _mm256_add_epi16(_mm256_maddubs_epi16(v0, k0), _mm256_maddubs_epi16(v4, k2)), _mm256_maddubs_epi16(v2, k1)));
      out = _mm256_avg_epu8(out, _mm256_packus_epi16(t, t));
      v0 = v2;
      v2 = v4;
    }
    StoreTwo8Bytes(dst, dst + d, out);
    f0 = f2;
    f2 = f4;
    f4 = f6;
  }
  _mm256_zeroupper();
}

// Chroma, two rows a step: each output is a multiply-add of byte pairs with byte weights (all
// at most 64, the sums at most 64 x 255 + 64 x 255), rounded by a rounding high multiply:
// (T + 4) >> 3 for one direction, (T + 32) >> 6 for both. The 4-wide forms hold two rows in
// the halves of a 128-bit register, the 8-wide ones two rows in the lanes of a 256-bit one.
// Reads are the plain routines' (columns 0 .. width, rows 0 .. height: two 4- or 8-byte
// loads a row, never one past). Heights even (2, 4, 8).
AVX2 inline __m128i Load4(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return _mm_cvtsi32_si128(v);
}
AVX2 inline void Store4(uint8_t* p, __m128i v) {
  const int32_t x = _mm_cvtsi128_si32(v);
  std::memcpy(p, &x, 4);
}
// The pairs (x, x + 1) of a row and the pairs (row y, row y + 1) of a column.
AVX2 inline __m128i Across4(const uint8_t* s) { return _mm_unpacklo_epi8(Load4(s), Load4(s + 1)); }
AVX2 inline __m128i Across8(const uint8_t* s) { return _mm_unpacklo_epi8(Load8(s), Load8(s + 1)); }
AVX2 inline __m128i Down4(const uint8_t* s, ptrdiff_t ss) { return _mm_unpacklo_epi8(Load4(s), Load4(s + ss)); }
AVX2 inline __m128i Two4(__m128i a, __m128i b) { return _mm_unpacklo_epi64(a, b); }
// Rows y and y + 1 of a 4-wide block from the low 8 bytes of v.
AVX2 inline void StoreTwo4(uint8_t* a, uint8_t* b, __m128i v) {
  const __m128i p = _mm_packus_epi16(v, v);
  Store4(a, p);
  Store4(b, _mm_srli_si128(p, 4));
}
AVX2 inline __m128i Weights(int lo, int hi) { return _mm_set1_epi16(static_cast<int16_t>((hi << 8) | lo)); }
AVX2 inline __m128i Round3(__m128i t) { return _mm_mulhrs_epi16(t, _mm_set1_epi16(1 << 12)); }
AVX2 inline __m128i Round6(__m128i t) { return _mm_mulhrs_epi16(t, _mm_set1_epi16(1 << 9)); }
AVX2 inline __m256i Round3(__m256i t) { return _mm256_mulhrs_epi16(t, _mm256_set1_epi16(1 << 12)); }
AVX2 inline __m256i Round6(__m256i t) { return _mm256_mulhrs_epi16(t, _mm256_set1_epi16(1 << 9)); }

template <int W>
AVX2 void ChromaH(uint8_t* dst, int ds, const uint8_t* src, int ss, int h, int dx) {
  const ptrdiff_t d = ds, s = ss;
  const __m128i w = Weights(8 - dx, dx);
  for (int y = 0; y + 2 <= h; y += 2, dst += 2 * d, src += 2 * s) {
    if constexpr (W == 4) {
      StoreTwo4(dst, dst + d, Round3(_mm_maddubs_epi16(Two4(Across4(src), Across4(src + s)), w)));
    } else {
      const __m256i t = _mm256_maddubs_epi16(Lanes(Across8(src), Across8(src + s)), _mm256_broadcastsi128_si256(w));
      StoreTwo8(dst, dst + d, Round3(t));
    }
  }
  if constexpr (W == 8) _mm256_zeroupper();
}
template <int W>
AVX2 void ChromaV(uint8_t* dst, int ds, const uint8_t* src, int ss, int h, int dy) {
  const ptrdiff_t d = ds, s = ss;
  const __m128i w = Weights(8 - dy, dy);
  for (int y = 0; y + 2 <= h; y += 2, dst += 2 * d, src += 2 * s) {
    if constexpr (W == 4) {
      StoreTwo4(dst, dst + d, Round3(_mm_maddubs_epi16(Two4(Down4(src, s), Down4(src + s, s)), w)));
    } else {
      const __m256i t = _mm256_maddubs_epi16(Lanes(Rows8(src, src + s), Rows8(src + s, src + 2 * s)),
                                             _mm256_broadcastsi128_si256(w));
      StoreTwo8(dst, dst + d, Round3(t));
    }
  }
  if constexpr (W == 8) _mm256_zeroupper();
}
// Both directions: the pairs of row y + 1 serve as the lower row of output y and the upper of
// output y + 1.
template <int W>
AVX2 void Chroma2D(uint8_t* dst, int ds, const uint8_t* src, int ss, int h, int packed) {
  const ptrdiff_t d = ds, s = ss;
  const uint32_t p = static_cast<uint32_t>(packed);
  const __m128i ab = _mm_set1_epi16(static_cast<int16_t>(p & 0xFFFF)), cd = _mm_set1_epi16(static_cast<int16_t>(p >> 16));
  if constexpr (W == 4) {
    __m128i p0 = Across4(src);
    for (int y = 0; y + 2 <= h; y += 2, dst += 2 * d, src += 2 * s) {
      const __m128i p1 = Across4(src + s), p2 = Across4(src + 2 * s);
      const __m128i t = _mm_add_epi16(_mm_maddubs_epi16(Two4(p0, p1), ab), _mm_maddubs_epi16(Two4(p1, p2), cd));
      StoreTwo4(dst, dst + d, Round6(t));
      p0 = p2;
    }
  } else {
    const __m256i ab2 = _mm256_broadcastsi128_si256(ab), cd2 = _mm256_broadcastsi128_si256(cd);
    __m128i p0 = Across8(src);
    for (int y = 0; y + 2 <= h; y += 2, dst += 2 * d, src += 2 * s) {
      const __m128i p1 = Across8(src + s), p2 = Across8(src + 2 * s);
      const __m256i t = _mm256_add_epi16(_mm256_maddubs_epi16(Lanes(p0, p1), ab2), _mm256_maddubs_epi16(Lanes(p1, p2), cd2));
      StoreTwo8(dst, dst + d, Round6(t));
      p0 = p2;
    }
    _mm256_zeroupper();
  }
}

}  // namespace

void mc_chroma_h_w4_avx2(uint8_t* d, int ds, const uint8_t* s, int ss, int h, int f) { ChromaH<4>(d, ds, s, ss, h, f); }
void mc_chroma_h_w8_avx2(uint8_t* d, int ds, const uint8_t* s, int ss, int h, int f) { ChromaH<8>(d, ds, s, ss, h, f); }
void mc_chroma_v_w4_avx2(uint8_t* d, int ds, const uint8_t* s, int ss, int h, int f) { ChromaV<4>(d, ds, s, ss, h, f); }
void mc_chroma_v_w8_avx2(uint8_t* d, int ds, const uint8_t* s, int ss, int h, int f) { ChromaV<8>(d, ds, s, ss, h, f); }
void mc_chroma_hv_w4_avx2(uint8_t* d, int ds, const uint8_t* s, int ss, int h, int w) { Chroma2D<4>(d, ds, s, ss, h, w); }
void mc_chroma_hv_w8_avx2(uint8_t* d, int ds, const uint8_t* s, int ss, int h, int w) { Chroma2D<8>(d, ds, s, ss, h, w); }
void mc_luma_hv_w8_avx2(uint8_t* d, int ds, const uint8_t* s, int ss, int h, int16_t*, int) { Centre8<0>(d, ds, s, ss, h); }
void mc_luma_f_w8_avx2(uint8_t* d, int ds, const uint8_t* s, int ss, int h, int16_t*, int) { Centre8<1>(d, ds, s, ss, h); }
void mc_luma_q_w8_avx2(uint8_t* d, int ds, const uint8_t* s, int ss, int h, int16_t*, int) { Centre8<2>(d, ds, s, ss, h); }
void mc_luma_i_w8_avx2(uint8_t* d, int ds, const uint8_t* s, int ss, int h, int16_t*, int) { Centre8<3>(d, ds, s, ss, h); }
void mc_luma_k_w8_avx2(uint8_t* d, int ds, const uint8_t* s, int ss, int h, int16_t*, int) { Centre8<4>(d, ds, s, ss, h); }
void mc_luma_h_w8_avx2(uint8_t* d, int ds, const uint8_t* s, int ss, int h) { HalfH8(d, ds, s, ss, h); }
void mc_luma_v_w8_avx2(uint8_t* d, int ds, const uint8_t* s, int ss, int h) { HalfV8(d, ds, s, ss, h); }
void mc_luma_h_w9_avx2(uint8_t* d, int ds, const uint8_t* s, int ss, int h) { HalfHK<9>(d, ds, s, ss, h); }
void mc_luma_h_w16_avx2(uint8_t* d, int ds, const uint8_t* s, int ss, int h) { HalfHK<16, true>(d, ds, s, ss, h); }
// 17 wide: the 16 outputs at column 0, then the 16 at column 1 over them.
void mc_luma_h_w17_avx2(uint8_t* d, int ds, const uint8_t* s, int ss, int h) {
  HalfHK<16>(d, ds, s, ss, h);
  HalfHK<16>(d + 1, ds, s + 1, ss, h);
}
void mc_luma_v_w16_avx2(uint8_t* d, int ds, const uint8_t* s, int ss, int h) { HalfV16(d, ds, s, ss, h); }
void mc_luma_hv_w9_avx2(uint8_t* d, int ds, const uint8_t* s, int ss, int h, int16_t*, int) {
  CentreK<9, 0>(d, ds, s, ss, h);
}
void mc_luma_hv_w16_avx2(uint8_t* d, int ds, const uint8_t* s, int ss, int h, int16_t*, int) {
  CentreK<16, 0, true>(d, ds, s, ss, h);
}
void mc_luma_hv_w17_avx2(uint8_t* d, int ds, const uint8_t* s, int ss, int h, int16_t*, int) {
  CentreK<16, 0>(d, ds, s, ss, h);
  CentreK<16, 0>(d + 1, ds, s + 1, ss, h);
}
void mc_luma_f_w16_avx2(uint8_t* d, int ds, const uint8_t* s, int ss, int h, int16_t*, int) {
  CentreK<16, 1, true>(d, ds, s, ss, h);
}
void mc_luma_q_w16_avx2(uint8_t* d, int ds, const uint8_t* s, int ss, int h, int16_t*, int) {
  CentreK<16, 2, true>(d, ds, s, ss, h);
}
void mc_luma_i_w16_avx2(uint8_t* d, int ds, const uint8_t* s, int ss, int h, int16_t*, int) {
  CentreK<16, 3, true>(d, ds, s, ss, h);
}
void mc_luma_k_w16_avx2(uint8_t* d, int ds, const uint8_t* s, int ss, int h, int16_t*, int) {
  CentreK<16, 4, true>(d, ds, s, ss, h);
}

void InstallInterPolateAvx2(hvqCInterPolate* p) {
  p->mc_luma_h_w8 = mc_luma_h_w8_avx2;
  p->mc_luma_v_w8 = mc_luma_v_w8_avx2;
  p->mc_luma_hv_w8 = mc_luma_hv_w8_avx2;
  p->mc_luma_i_w8 = mc_luma_i_w8_avx2;
  p->mc_luma_k_w8 = mc_luma_k_w8_avx2;
  p->mc_luma_f_w8 = mc_luma_f_w8_avx2;
  p->mc_luma_q_w8 = mc_luma_q_w8_avx2;
  p->mc_luma_h_w9 = mc_luma_h_w9_avx2;
  p->mc_luma_h_w16 = mc_luma_h_w16_avx2;
  p->mc_luma_h_w17 = mc_luma_h_w17_avx2;
  p->mc_luma_v_w16 = mc_luma_v_w16_avx2;
  p->mc_luma_hv_w9 = mc_luma_hv_w9_avx2;
  p->mc_luma_hv_w16 = mc_luma_hv_w16_avx2;
  p->mc_luma_hv_w17 = mc_luma_hv_w17_avx2;
  p->mc_luma_i_w16 = mc_luma_i_w16_avx2;
  p->mc_luma_k_w16 = mc_luma_k_w16_avx2;
  p->mc_luma_f_w16 = mc_luma_f_w16_avx2;
  p->mc_luma_q_w16 = mc_luma_q_w16_avx2;
  p->mc_chroma_h_w4 = mc_chroma_h_w4_avx2;
  p->mc_chroma_h_w8 = mc_chroma_h_w8_avx2;
  p->mc_chroma_v_w4 = mc_chroma_v_w4_avx2;
  p->mc_chroma_v_w8 = mc_chroma_v_w8_avx2;
  p->mc_chroma_hv_w4 = mc_chroma_hv_w4_avx2;
  p->mc_chroma_hv_w8 = mc_chroma_hv_w8_avx2;
}

}  // namespace ns_avc
