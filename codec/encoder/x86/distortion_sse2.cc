// SSE2 routines of hvqCDistortion: SAD with PSADBW (one per 16-wide row, one per two 8-wide rows),
// the four-neighbour SAD loading each current row once, the 16x16 equality test two rows per
// step, and the two Hadamard measures on 16-bit lanes with the max rule for their last stage.
#include <emmintrin.h>

#include <cstring>

#include "codec/encoder/x86/distortion_x86.h"

#define HVQ_K
#define HVQ_LEVEL 2

namespace ns_avc {
namespace {

#include "codec/encoder/x86/satd_core.inc"

inline __m128i L16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
// The address must be a multiple of 16, or the load faults.
inline __m128i A16(const uint8_t* p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); }
// Two 8-byte rows in one register.
inline __m128i Rows8(const uint8_t* p, int32_t stride) { return _mm_unpacklo_epi64(Load8(p), Load8(p + stride)); }
// PSADBW leaves one sum in each 64-bit half, so adding the upper half to the lower gives the
// total. Adds on 32-bit lanes are enough: a 16x16 block reaches at most 256 * 255 = 65,280.
inline int32_t Fold64(__m128i s) { return _mm_cvtsi128_si32(_mm_add_epi32(s, _mm_srli_si128(s, 8))); }

// 16-wide SAD; the loads of each block aligned or not as its template flag says.
template <int H, bool kAlignedA, bool kAlignedB>
inline int32_t Sad16(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  __m128i s = _mm_setzero_si128();
  // Two rows are taken per step, so H must be even. Where a flag says aligned, the stride must be
  // a multiple of 16 too, because the second row is loaded the same way.
  for (int y = 0; y < H; y += 2, a += 2 * sa, b += 2 * sb) {
    const __m128i a0 = kAlignedA ? A16(a) : L16(a), a1 = kAlignedA ? A16(a + sa) : L16(a + sa);
    const __m128i b0 = kAlignedB ? A16(b) : L16(b), b1 = kAlignedB ? A16(b + sb) : L16(b + sb);
    s = _mm_add_epi32(s, _mm_add_epi32(_mm_sad_epu8(a0, b0), _mm_sad_epu8(a1, b1)));
  }
  return Fold64(s);
}
template <int H>
inline int32_t Sad8(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  __m128i s = _mm_setzero_si128();
  // The low half of each register holds row y and the high half row y + 1, so one PSADBW serves
  // both rows and H = 16 takes eight steps.
  for (int y = 0; y < H; y += 2, a += 2 * sa, b += 2 * sb) s = _mm_add_epi32(s, _mm_sad_epu8(Rows8(a, sa), Rows8(b, sb)));
  return Fold64(s);
}

// Measures one current block against the reference block moved by one row up or down and one
// column left or right; the unmoved position is not measured. The reference must therefore be
// readable one pixel beyond the block on each of the four sides. For W = 16 the current block and
// its stride must be multiples of 16, while the 8-wide form has no such need.
template <int W, int H>
inline void SadX4(const uint8_t* cur, int32_t sc, const uint8_t* ref, int32_t sr, int32_t out[4]) {
  __m128i up = _mm_setzero_si128(), down = up, left = up, right = up;
  for (int y = 0; y < H; ++y, cur += sc, ref += sr) {
    if (W == 16) {
      const __m128i c = A16(cur);
      up = _mm_add_epi32(up, _mm_sad_epu8(c, L16(ref - sr)));
      down = _mm_add_epi32(down, _mm_sad_epu8(c, L16(ref + sr)));
      left = _mm_add_epi32(left, _mm_sad_epu8(c, L16(ref - 1)));
      right = _mm_add_epi32(right, _mm_sad_epu8(c, L16(ref + 1)));
    } else {
      const __m128i c = Load8(cur);
      up = _mm_add_epi32(up, _mm_sad_epu8(c, Load8(ref - sr)));
      down = _mm_add_epi32(down, _mm_sad_epu8(c, Load8(ref + sr)));
      left = _mm_add_epi32(left, _mm_sad_epu8(c, Load8(ref - 1)));
      right = _mm_add_epi32(right, _mm_sad_epu8(c, Load8(ref + 1)));
    }
  }
  // The order up, down, left, right is part of the contract, as callers get the four sums by index
  // only.
  out[0] = Fold64(up);
  out[1] = Fold64(down);
  out[2] = Fold64(left);
  out[3] = Fold64(right);
}

// Returns 1 when all 256 pixels match and 0 at the first pair of rows that differs. Block a must
// be 16-byte aligned in either form, and the flag covers b alone.
template <bool kAlignedB>
inline int32_t Equal16x16(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  for (int y = 0; y < 16; y += 2, a += 2 * sa, b += 2 * sb) {
    const __m128i e0 = _mm_cmpeq_epi8(A16(a), kAlignedB ? A16(b) : L16(b));
    const __m128i e1 = _mm_cmpeq_epi8(A16(a + sa), kAlignedB ? A16(b + sb) : L16(b + sb));
    // A mask bit stays set only if that column matches in both rows, so 0xFFFF means all 32 bytes
    // are equal.
    if (_mm_movemask_epi8(_mm_and_si128(e0, e1)) != 0xFFFF) return 0;
  }
  return 1;
}

// 8x8-Hadamard coefficient sum of one 8x8 difference block: three vertical stages across the
// rows, two horizontal stages inside the registers, the last by the max rule. Lanes stay below
// 8,160 per row register; four registers are summed in 16 bits, then widened.
inline int32_t Hadamard8Sum(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  __m128i d[8];
  for (int i = 0; i < 8; ++i) d[i] = Diff8(a + i * sa, b + i * sb);
  __m128i e[8];
  for (int i = 0; i < 4; ++i) {
    // The vertical stages pair rows at distance 4, then 2, then 1. Sums and differences go to
    // separate places because both need the unchanged inputs, which is why d and e take turns as
    // source and target.
    e[i] = _mm_add_epi16(d[i], d[i + 4]);
    e[i + 4] = _mm_sub_epi16(d[i], d[i + 4]);
  }
  // h = 0 handles the four sum rows of the first stage and h = 4 its four difference rows; the two
  // groups do not mix again.
  for (int h = 0; h < 8; h += 4) {
    for (int i = 0; i < 2; ++i) {
      d[h + i] = _mm_add_epi16(e[h + i], e[h + i + 2]);
      d[h + i + 2] = _mm_sub_epi16(e[h + i], e[h + i + 2]);
    }
  }
  for (int i = 0; i < 8; i += 2) {
    e[i] = _mm_add_epi16(d[i], d[i + 1]);
    e[i + 1] = _mm_sub_epi16(d[i], d[i + 1]);
  }
  // Two accumulators keep the 16-bit lanes in range: by the 8,160 bound four registers reach at
  // most 32,640, while eight could reach 65,280, beyond a signed lane.
  __m128i lo = _mm_setzero_si128(), hi = lo;
  for (int i = 0; i < 4; ++i) {
    // The max rule replaces the last add and subtract, since |p + q| + |p - q| = 2 * max(|p|,
    // |q|). For p = 5 and q = -3 that is 2 + 8 = 10 = 2 * 5.
    lo = _mm_add_epi16(lo, MaxRule(StagePairs2(StagePairs4(e[i]))));
    hi = _mm_add_epi16(hi, MaxRule(StagePairs2(StagePairs4(e[i + 4]))));
  }
  return Total32(_mm_add_epi32(Widen32(lo), Widen32(hi)));
}
template <int W, int H>
inline int32_t SatdH8(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  int32_t sum = 0;
  // Each 8x8 block is rounded before it is added, and that order affects the result: two blocks of
  // 102 give 26 + 26 = 52, whereas rounding their total of 204 once would give 51. W and H must be
  // multiples of 8.
  for (int y = 0; y < H; y += 8)
    for (int x = 0; x < W; x += 8) sum += (Hadamard8Sum(a + y * sa + x, sa, b + y * sb + x, sb) + 2) >> 2;
  return sum;
}

}  // namespace

int32_t sad_4x4_sse2(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  // The four rows are packed into one register, so a single PSADBW covers all 16 pixels, with rows
  // 0-1 in the low half and rows 2-3 in the high half.
  const __m128i ra = _mm_unpacklo_epi64(_mm_unpacklo_epi32(Load4(a), Load4(a + sa)),
                                        _mm_unpacklo_epi32(Load4(a + 2 * sa), Load4(a + 3 * sa)));
  const __m128i rb = _mm_unpacklo_epi64(_mm_unpacklo_epi32(Load4(b), Load4(b + sb)),
                                        _mm_unpacklo_epi32(Load4(b + 2 * sb), Load4(b + 3 * sb)));
  return Fold64(_mm_sad_epu8(ra, rb));
}
int32_t sad_8x8_sse2(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) { return Sad8<8>(a, sa, b, sb); }
int32_t sad_8x16_sse2(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) { return Sad8<16>(a, sa, b, sb); }
int32_t sad_16x8_sse2(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) { return Sad16<8, false, false>(a, sa, b, sb); }
int32_t sad_16x16_sse2(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) { return Sad16<16, false, false>(a, sa, b, sb); }
// Only a and its stride must be multiples of 16 here; b may start at any address, as a block at an
// arbitrary motion position does.
int32_t sad_aligned_src_16x8_sse2(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  return Sad16<8, true, false>(a, sa, b, sb);
}
int32_t sad_aligned_src_16x16_sse2(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  return Sad16<16, true, false>(a, sa, b, sb);
}
// Both blocks and both strides must be multiples of 16.
int32_t sad_aligned_16x16_sse2(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  return Sad16<16, true, true>(a, sa, b, sb);
}

void sad_x4_16x16_sse2(const uint8_t* c, int32_t sc, const uint8_t* r, int32_t sr, int32_t out[4]) { SadX4<16, 16>(c, sc, r, sr, out); }
void sad_x4_16x8_sse2(const uint8_t* c, int32_t sc, const uint8_t* r, int32_t sr, int32_t out[4]) { SadX4<16, 8>(c, sc, r, sr, out); }
void sad_x4_8x16_sse2(const uint8_t* c, int32_t sc, const uint8_t* r, int32_t sr, int32_t out[4]) { SadX4<8, 16>(c, sc, r, sr, out); }
void sad_x4_8x8_sse2(const uint8_t* c, int32_t sc, const uint8_t* r, int32_t sr, int32_t out[4]) { SadX4<8, 8>(c, sc, r, sr, out); }

// Here b may lie at any address; the next routine needs it aligned as well.
int32_t equal_16x16_aligned_src_sse2(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  return Equal16x16<false>(a, sa, b, sb);
}
int32_t equal_16x16_aligned_sse2(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  return Equal16x16<true>(a, sa, b, sb);
}

int32_t satd_4x4_sse2(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) { return Satd4x4(a, sa, b, sb); }
int32_t satd_8x8_sse2(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) { return SatdWxH<8, 8>(a, sa, b, sb); }
int32_t satd_8x16_sse2(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) { return SatdWxH<8, 16>(a, sa, b, sb); }
int32_t satd_16x8_sse2(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) { return SatdWxH<16, 8>(a, sa, b, sb); }
int32_t satd_16x16_sse2(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) { return SatdWxH<16, 16>(a, sa, b, sb); }

// The template arguments are width, then height, so the 8x16 form adds two stacked blocks and the
// 16x16 form four. The AVX2 routines of the same measure also round per 8x8 block, so a change to
// the rounding must be made in both places or results will depend on the processor.
int32_t satd_h8_8x8_sse2(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) { return SatdH8<8, 8>(a, sa, b, sb); }
int32_t satd_h8_8x16_sse2(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) { return SatdH8<8, 16>(a, sa, b, sb); }
int32_t satd_h8_16x8_sse2(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) { return SatdH8<16, 8>(a, sa, b, sb); }
int32_t satd_h8_16x16_sse2(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) { return SatdH8<16, 16>(a, sa, b, sb); }

}  // namespace ns_avc
