/*
 * Converts pictures between RGB, packed YUV, semi-planar and 4:2:0 planar layouts with 256-bit
 * vectors, and offers the routines through a table of function pointers. ColorSpaceCvtAvx2 builds
 * the table on its first call; a caller picks a slot by format and range and calls the routine in
 * it. A conversion checks the width, finds its rows with Cc8Row and runs CC8_STEPS, whose body
 * loads pixels, does colour arithmetic in 16-bit lanes or plain shuffles, and stores bytes. The
 * finished table is the only state kept between calls. Nothing here tests the processor for AVX2,
 * so that must be settled before a slot is called.
 */
#include <immintrin.h>

#include <cstddef>

#include "codec/util/simd_target.h"
#include "codec/util/yuv_picture.h"
#include "vpp/x86/color_kernels_x86.h"

// The AVX2 forms walk a row in steps of 16 or 32 pixels (chroma pairs for the interleaving); the
// last step starts at width - step and so overlaps the one before it, writing the same bytes
// again. Rows narrower than a step, and odd widths, go to the portable twin. In-lane packs and
// interleaves are put back in order by 64-bit or 32-bit permutes. Every form clears the upper
// vector halves before it returns (narrow rows go to the twin before any vector is used).

namespace ns_vpp {

namespace {

template <typename T>
inline T* Cc8Row(T* p, int stride, int row) {
  // The row number is widened before the multiply, so row * stride cannot overflow int. A negative
  // stride walks upwards from p: row 3 with stride -1920 gives offset -5760.
  return p + static_cast<ptrdiff_t>(row) * stride;
}

// Moves a step that would pass the row's end back to end there; false for the row's last step.
inline bool Cc8Clip(int* x, int width, int step) {
  // Needs width >= step: a smaller width would give a negative column and the step would touch
  // bytes before the row. For width 40 and step 16 the columns are 0, 16 and then 32, which is
  // pulled back to 24.
  if (*x > width - step) *x = width - step;
  // CC8_STEPS tests this result only after the body has run, so false still lets the clipped step
  // execute; width 16 with step 16 runs the body just once. As the loop is a macro, its body stays
  // part of the function marked for avx2, while a lambda body would be a function of its own
  // without that mark.
  return *x != width - step;
}
// for (x ...) over the steps of a row (width >= step), the last one overlapping.
#define CC8_STEPS(width, step, x) \
  for (int x = 0, cc8_more = 1; cc8_more; x += (step)) \
    if (cc8_more = Cc8Clip(&x, (width), (step)); true)

// Unaligned access is needed even for aligned planes, because the clipped last step can start at
// any column.
HVQ_TARGET("avx2") inline __m256i Cc8Load32(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
HVQ_TARGET("avx2") inline __m128i Cc8Load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
// Reads 8 bytes and zeroes the upper half, so the eight chroma samples of the last step are
// fetched without reading past the row.
HVQ_TARGET("avx2") inline __m128i Cc8Load8(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
HVQ_TARGET("avx2") inline void Cc8Store32(uint8_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
HVQ_TARGET("avx2") inline void Cc8Store16(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
HVQ_TARGET("avx2") inline void Cc8Store8(uint8_t* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }

// Repeats two 16-bit weights, low one first, for the multiply-adds. The mask matters when lo is
// negative: without it the sign bits would overwrite hi. Cc8Pair(-43, 128) is 0x0080ffd5 in each
// 32-bit lane.
HVQ_TARGET("avx2") inline __m256i Cc8Pair(int lo, int hi) {
  return _mm256_set1_epi32(static_cast<int>((static_cast<uint32_t>(hi) << 16) | (static_cast<uint32_t>(lo) & 0xffff)));
}
HVQ_TARGET("avx2") inline __m256i Cc8Widen16(const uint8_t* p) { return _mm256_cvtepu8_epi16(Cc8Load16(p)); }

// Sixteen 16-bit values (bytes at most) as 16 bytes in order.
HVQ_TARGET("avx2") inline __m128i Cc8Bytes16(__m256i w) {
  // The pack works inside each 128-bit lane and leaves the wanted bytes in 64-bit words 0 and 2;
  // 0xd8 picks words 0, 2, 1, 3 and so joins them in the low half. The pack also limits to 0..255,
  // turning -20 into 0 and 300 into 255, and Cc8Rgb16 relies on that.
  return _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_packus_epi16(w, w), 0xd8));
}

// Byte k of sixteen 32-bit pixels (two vectors of eight) as sixteen 16-bit values in order.
HVQ_TARGET("avx2") inline __m256i Cc8Byte(__m256i lo, __m256i hi, int k) {
  const __m256i m = _mm256_set1_epi32(0xff);
  // The masked values are at most 255, so the signed pack never saturates. It yields lo 0-3, hi
  // 0-3, lo 4-7, hi 4-7, and the permute swaps the middle two words to restore pixel order.
  const __m256i p = _mm256_packs_epi32(_mm256_and_si256(_mm256_srli_epi32(lo, 8 * k), m),
                                       _mm256_and_si256(_mm256_srli_epi32(hi, 8 * k), m));
  return _mm256_permute4x64_epi64(p, 0xd8);
}

// Eight 3-byte pixels as four-byte pixels (byte 3 is the next pixel's).
HVQ_TARGET("avx2") inline __m256i Cc8Load24(const uint8_t* p) {
  // The two loads overlap by 8 bytes and end at byte 23, so just the 24 bytes of eight pixels are
  // read. Pixels 0-3 start at bytes 0, 3, 6 and 9 of a. Pixel 4 starts at source byte 12, which is
  // byte 4 of b, and pixel 7 at byte 21, which is byte 13 of b.
  const __m128i a = Cc8Load16(p), b = Cc8Load16(p + 8);
  const __m128i lo = _mm_unpacklo_epi64(_mm_unpacklo_epi32(a, _mm_srli_si128(a, 3)),
                                        _mm_unpacklo_epi32(_mm_srli_si128(a, 6), _mm_srli_si128(a, 9)));
  const __m128i hi = _mm_unpacklo_epi64(_mm_unpacklo_epi32(_mm_srli_si128(b, 4), _mm_srli_si128(b, 7)),
                                        _mm_unpacklo_epi32(_mm_srli_si128(b, 10), _mm_srli_si128(b, 13)));
  return _mm256_set_m128i(hi, lo);
}

// Gives the rounded weighted sum (kr R + kg G + kb B + 128) >> 8, plus 16 for the limited range.
// The full-range weights add up to 256, so white gives 256 * 255 + 128 = 65408, which still fits
// an unsigned lane. The limited weights add up to 220, so white gives 56228 >> 8 = 219, then 235.
template <int Full>
HVQ_TARGET("avx2") inline __m256i Cc8Luma(__m256i r, __m256i g, __m256i b) {
  const int kr = Full ? 77 : 66, kg = Full ? 150 : 129, kb = Full ? 29 : 25;
  const __m256i s = _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(r, _mm256_set1_epi16(static_cast<short>(kr))),
                                                      _mm256_mullo_epi16(g, _mm256_set1_epi16(static_cast<short>(kg)))),
                                     _mm256_add_epi16(_mm256_mullo_epi16(b, _mm256_set1_epi16(static_cast<short>(kb))),
                                                      _mm256_set1_epi16(128)));
  // The shift has to be logical, since sums above 32767 would count as negative in an arithmetic
  // one.
  const __m256i y = _mm256_srli_epi16(s, 8);
  return Full ? y : _mm256_add_epi16(y, _mm256_set1_epi16(16));
}

// U and V of eight 2x2 blocks from the two rows' column sums (sixteen 16-bit lanes each).
template <int Full>
HVQ_TARGET("avx2") inline void Cc8Chroma8(__m256i sr, __m256i sg, __m256i sb, uint8_t* u, uint8_t* v) {
  const __m256i one = _mm256_set1_epi16(1);
  // Multiplying by one and adding neighbours turns the column sums into sums over 2x2 pixels.
  // These are at most 4 * 255 = 1020, so the signed packs below leave them unchanged.
  const __m256i r = _mm256_madd_epi16(sr, one), g = _mm256_madd_epi16(sg, one), b = _mm256_madd_epi16(sb, one);
  const __m256i rb = _mm256_unpacklo_epi16(_mm256_packs_epi32(r, r), _mm256_packs_epi32(b, b));
  // Green is paired with the constant 1, so one multiply-add applies the green weight and also
  // adds 512, half of the divisor 1024, for rounding.
  const __m256i g1 = _mm256_unpacklo_epi16(_mm256_packs_epi32(g, g), one);
  __m256i cu, cv;
  if constexpr (Full) {
    // The three weights add up to zero, so grey gives 512 >> 10 = 0 and ends at 128. A pure blue
    // block gives (128 * 1020 + 512) >> 10 = 128, then 256, which the unsigned pack limits to 255.
    cu = _mm256_add_epi32(_mm256_madd_epi16(rb, Cc8Pair(-43, 128)), _mm256_madd_epi16(g1, Cc8Pair(-85, 512)));
    cv = _mm256_add_epi32(_mm256_madd_epi16(rb, Cc8Pair(128, -21)), _mm256_madd_epi16(g1, Cc8Pair(-107, 512)));
  } else {
    cu = _mm256_add_epi32(_mm256_madd_epi16(rb, Cc8Pair(-38, 112)), _mm256_madd_epi16(g1, Cc8Pair(-74, 512)));
    cv = _mm256_add_epi32(_mm256_madd_epi16(rb, Cc8Pair(112, -18)), _mm256_madd_epi16(g1, Cc8Pair(-94, 512)));
  }
  const __m256i k128 = _mm256_set1_epi32(128);
  cu = _mm256_add_epi32(_mm256_srai_epi32(cu, 10), k128);
  cv = _mm256_add_epi32(_mm256_srai_epi32(cv, 10), k128);
  __m256i p = _mm256_packs_epi32(cu, cv);
  p = _mm256_packus_epi16(p, p);
  // Half 0: U0-3 V0-3, half 1: U4-7 V4-7 (4 bytes each): gather U0-7 then V0-7.
  const __m128i o = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(p, _mm256_setr_epi32(0, 4, 1, 5, 0, 0, 0, 0)));
  Cc8Store8(u, o);
  Cc8Store8(v, _mm_srli_si128(o, 8));
}

// Full-range R, G, B of sixteen pixels as 16 bytes each.
HVQ_TARGET("avx2") inline void Cc8Rgb16(__m256i y, __m256i u, __m256i v, __m128i* r, __m128i* g, __m128i* b) {
  // The chroma terms are in units of 1/128 and fit signed lanes; the most extreme, 227 * -128, is
  // -29056. Adding 64 rounds before the shift by 7. With y 128 and v 255, R is 128 + ((179 * 127 +
  // 64) >> 7) = 306, which the pack limits to 255.
  const __m256i k128 = _mm256_set1_epi16(128), k64 = _mm256_set1_epi16(64);
  const __m256i du = _mm256_sub_epi16(u, k128), dv = _mm256_sub_epi16(v, k128);
  const __m256i ro = _mm256_srai_epi16(_mm256_add_epi16(_mm256_mullo_epi16(dv, _mm256_set1_epi16(179)), k64), 7);
  // Both products are summed before the single rounding. Their sum is at most (44 + 91) * 128 =
  // 17280, so the lane does not overflow.
  const __m256i go = _mm256_srai_epi16(
      _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(du, _mm256_set1_epi16(-44)), _mm256_mullo_epi16(dv, _mm256_set1_epi16(-91))), k64), 7);
  const __m256i bo = _mm256_srai_epi16(_mm256_add_epi16(_mm256_mullo_epi16(du, _mm256_set1_epi16(227)), k64), 7);
  *r = Cc8Bytes16(_mm256_add_epi16(y, ro));
  *g = Cc8Bytes16(_mm256_add_epi16(y, go));
  *b = Cc8Bytes16(_mm256_add_epi16(y, bo));
}

// Eight chroma bytes, each widened and doubled to serve two pixels.
HVQ_TARGET("avx2") inline __m256i Cc8Dup8(const uint8_t* p) {
  // Interleaving the bytes with themselves gives c0 c0 c1 c1 and so on; the widening then puts
  // samples 0-7 over pixels 0-15 in order.
  const __m128i c = Cc8Load8(p);
  return _mm256_cvtepu8_epi16(_mm_unpacklo_epi8(c, c));
}

// Eight interleaved chroma pairs as the first and the second member of each, doubled.
HVQ_TARGET("avx2") inline void Cc8DupPairs(const uint8_t* p, __m256i* first, __m256i* second) {
  const __m256i w = Cc8Widen16(p);
  // Each 32-bit lane holds one pair with its first member in the low half. A member or-ed with
  // itself shifted by 16 fills the lanes of both its pixels, so no permute across the vector is
  // needed.
  const __m256i a = _mm256_and_si256(w, _mm256_set1_epi32(0xffff)), b = _mm256_srli_epi32(w, 16);
  *first = _mm256_or_si256(a, _mm256_slli_epi32(a, 16));
  *second = _mm256_or_si256(b, _mm256_slli_epi32(b, 16));
}

// Byte places of R, G and B in a 32-bit pixel, fixed at compile time for Cc8Byte; XBGR32 gives 3,
// 2, 1. A format that matches no test gets the RGBX32 places 0, 1, 2, so a user has to restrict F
// itself, as PackedToI420_AVX2 does.
template <uint32_t F>
struct Cc8Places {
  static constexpr bool kBgr = F == BGRX32;
  static constexpr bool kX = F == XRGB32 || F == XBGR32;
  static constexpr int r = kBgr ? 2 : (F == XRGB32 ? 1 : (F == XBGR32 ? 3 : 0));
  static constexpr int g = kX ? 2 : 1;
  static constexpr int b = kBgr ? 0 : (F == XRGB32 ? 3 : (F == XBGR32 ? 1 : 2));
};

}  // namespace

// Works on row pairs, because one chroma row is made from two luma rows. A step turns 16 pixels of
// both rows into 32 luma bytes, 8 U and 8 V bytes.
template <uint32_t F, int Full>
HVQ_TARGET("avx2") void PackedToI420_AVX2(const uint8_t* src, int src_stride, uint8_t* y, uint8_t* u, uint8_t* v,
                                          int width, int rows, int y_stride, int uv_stride) {
  static_assert(F == RGBX32 || F == BGRX32 || F == XRGB32 || F == XBGR32, "32-bit sources only");
  // An even width keeps the clipped last column even, so x / 2 is the chroma sample of pixel x:
  // width 34 ends at column 18, chroma 9. An odd column would sum the wrong neighbours into a
  // block.
  if (width < 16 || (width & 1)) {
    PackedToI420<F, Full>(src, src_stride, y, u, v, width, rows, y_stride, uv_stride);
    return;
  }
  using P = Cc8Places<F>;
  for (int i = 0; i < rows / 2; ++i) {
    const uint8_t* s0 = Cc8Row(src, src_stride, 2 * i);
    const uint8_t* s1 = Cc8Row(src, src_stride, 2 * i + 1);
    uint8_t* y0 = Cc8Row(y, y_stride, 2 * i);
    uint8_t* y1 = Cc8Row(y, y_stride, 2 * i + 1);
    uint8_t* ur = Cc8Row(u, uv_stride, i);
    uint8_t* vr = Cc8Row(v, uv_stride, i);
    CC8_STEPS(width, 16, x) {
      const __m256i a0 = Cc8Load32(s0 + 4 * x), a1 = Cc8Load32(s0 + 4 * x + 32);
      const __m256i b0 = Cc8Load32(s1 + 4 * x), b1 = Cc8Load32(s1 + 4 * x + 32);
      const __m256i r0 = Cc8Byte(a0, a1, P::r), g0 = Cc8Byte(a0, a1, P::g), bl0 = Cc8Byte(a0, a1, P::b);
      const __m256i r1 = Cc8Byte(b0, b1, P::r), g1 = Cc8Byte(b0, b1, P::g), bl1 = Cc8Byte(b0, b1, P::b);
      Cc8Store16(y0 + x, Cc8Bytes16(Cc8Luma<Full>(r0, g0, bl0)));
      Cc8Store16(y1 + x, Cc8Bytes16(Cc8Luma<Full>(r1, g1, bl1)));
      // Chroma comes from the RGB sum of the block, so it is rounded once and not once a pixel.
      // The sums of two rows are at most 510.
      Cc8Chroma8<Full>(_mm256_add_epi16(r0, r1), _mm256_add_epi16(g0, g1), _mm256_add_epi16(bl0, bl1), ur + x / 2, vr + x / 2);
    }
  }
  // Legacy SSE code that runs later can be slowed down while the upper register halves still hold
  // data.
  _mm256_zeroupper();
}

template <uint32_t F>
HVQ_TARGET("avx2") void YuvPackedToI420_AVX2(const uint8_t* src, int src_stride, uint8_t* y, uint8_t* u,
                                             uint8_t* v, int width, int rows, int y_stride, int uv_stride) {
  if (width < 16 || (width & 1)) {
    YuvPackedToI420<F>(src, src_stride, y, u, v, width, rows, y_stride, uv_stride);
    return;
  }
  // YVYU stores V before U. Swapping the output pointers here lets the loop deal only in first and
  // second chroma bytes.
  uint8_t* first = F == YVYU ? v : u;
  uint8_t* second = F == YVYU ? u : v;
  const __m256i low = _mm256_set1_epi16(0xff);
  for (int i = 0; i < rows / 2; ++i) {
    const uint8_t* a = Cc8Row(src, src_stride, 2 * i);
    const uint8_t* b = Cc8Row(src, src_stride, 2 * i + 1);
    uint8_t* ya = Cc8Row(y, y_stride, 2 * i);
    uint8_t* yb = Cc8Row(y, y_stride, 2 * i + 1);
    uint8_t* fr = Cc8Row(first, uv_stride, i);
    uint8_t* sr = Cc8Row(second, uv_stride, i);
    CC8_STEPS(width, 16, x) {
      const __m256i pa = Cc8Load32(a + 2 * x), pb = Cc8Load32(b + 2 * x);
      Cc8Store16(ya + x, Cc8Bytes16(F == UYVY ? _mm256_srli_epi16(pa, 8) : _mm256_and_si256(pa, low)));
      Cc8Store16(yb + x, Cc8Bytes16(F == UYVY ? _mm256_srli_epi16(pb, 8) : _mm256_and_si256(pb, low)));
      // Luma bytes are averaged as well, but the next line keeps just the chroma half of each
      // 16-bit word. The average rounds up: 10 and 13 give 12.
      const __m256i c = _mm256_avg_epu8(pa, pb);
      const __m256i cw = F == UYVY ? _mm256_and_si256(c, low) : _mm256_srli_epi16(c, 8);
      // Each 32-bit lane of cw holds a first and a second chroma value. The packs leave first 0-3
      // and second 0-3 in the low half of the vector and 4-7 in the high half; the permute by 0,
      // 4, 1, 5 gathers eight first samples, then eight second ones.
      __m256i p = _mm256_packs_epi32(_mm256_and_si256(cw, _mm256_set1_epi32(0xffff)), _mm256_srli_epi32(cw, 16));
      p = _mm256_packus_epi16(p, p);
      const __m128i o = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(p, _mm256_setr_epi32(0, 4, 1, 5, 0, 0, 0, 0)));
      Cc8Store8(fr + x / 2, o);
      Cc8Store8(sr + x / 2, _mm_srli_si128(o, 8));
    }
  }
  _mm256_zeroupper();
}

template <uint32_t F>
HVQ_TARGET("avx2") void I420ToYuvPacked_AVX2(uint8_t* dst, int dst_stride, const uint8_t* y, const uint8_t* u,
                                             const uint8_t* v, int width, int rows, int y_stride, int uv_stride) {
  if (width < 32 || (width & 1)) {
    I420ToYuvPacked<F>(dst, dst_stride, y, u, v, width, rows, y_stride, uv_stride);
    return;
  }
  for (int i = 0; i < rows / 2; ++i) {
    const uint8_t* ur = Cc8Row(u, uv_stride, i);
    const uint8_t* vr = Cc8Row(v, uv_stride, i);
    // Both luma rows of the pair read chroma row i again, so the two output rows carry the same
    // chroma.
    for (int k = 0; k < 2; ++k) {
      const uint8_t* yr = Cc8Row(y, y_stride, 2 * i + k);
      uint8_t* d = Cc8Row(dst, dst_stride, 2 * i + k);
      CC8_STEPS(width, 32, x) {
        const __m128i cu = Cc8Load16(ur + x / 2), cv = Cc8Load16(vr + x / 2);
        const __m128i lo = F == YVYU ? _mm_unpacklo_epi8(cv, cu) : _mm_unpacklo_epi8(cu, cv);
        const __m128i hi = F == YVYU ? _mm_unpackhi_epi8(cv, cu) : _mm_unpackhi_epi8(cu, cv);
        // The low half of uv holds the chroma of pixels 0-15 and the high half that of 16-31,
        // matching the halves of l, as the unpacks below pair bytes only within a half.
        const __m256i uv = _mm256_set_m128i(hi, lo), l = Cc8Load32(yr + x);
        const __m256i o0 = F == UYVY ? _mm256_unpacklo_epi8(uv, l) : _mm256_unpacklo_epi8(l, uv);
        const __m256i o1 = F == UYVY ? _mm256_unpackhi_epi8(uv, l) : _mm256_unpackhi_epi8(l, uv);
        // o0 holds pixels 0-7 and 16-23, o1 holds 8-15 and 24-31. Selector 0x20 joins the low
        // halves into pixels 0-15 and 0x31 the high halves into 16-31.
        Cc8Store32(d + 2 * x, _mm256_permute2x128_si256(o0, o1, 0x20));
        Cc8Store32(d + 2 * x + 32, _mm256_permute2x128_si256(o0, o1, 0x31));
      }
    }
  }
  _mm256_zeroupper();
}

// The split of one interleaved plane into two (the interleaved plane's bytes being the two
// adjacent sources); any other shape, and the merge, go to the portable routine.
HVQ_TARGET("avx2") void SplitChroma_AVX2(uint8_t* out_a, uint8_t* out_b, const uint8_t* in_a,
                                         const uint8_t* in_b, int count, int rows, int out_stride,
                                         int in_stride, int join) {
  const bool joined_in = in_b == in_a + 1 || in_a == in_b + 1;
  if (count < 32 || join || !joined_in) {
    chroma_interleave_c(out_a, out_b, in_a, in_b, count, rows, out_stride, in_stride, join);
    return;
  }
  // If in_b lies first in memory, the even bytes are its samples, so the source and both outputs
  // change roles together and out_a still receives the samples of in_a.
  const bool ab = in_b == in_a + 1;
  const uint8_t* s = ab ? in_a : in_b;
  uint8_t* f = ab ? out_a : out_b;
  uint8_t* t = ab ? out_b : out_a;
  const __m256i low = _mm256_set1_epi16(0xff);
  for (int i = 0; i < rows; ++i) {
    const uint8_t* sr = Cc8Row(s, in_stride, i);
    uint8_t* fr = Cc8Row(f, out_stride, i);
    uint8_t* tr = Cc8Row(t, out_stride, i);
    // k counts chroma pairs, so any clipped position is valid and count may be odd: 33 pairs give
    // steps at 0 and 1.
    CC8_STEPS(count, 32, k) {
      const __m256i a = Cc8Load32(sr + 2 * k), b = Cc8Load32(sr + 2 * k + 32);
      // The pack gives samples 0-7, 16-23, 8-15, 24-31; 0xd8 swaps the middle two groups.
      Cc8Store32(fr + k, _mm256_permute4x64_epi64(_mm256_packus_epi16(_mm256_and_si256(a, low), _mm256_and_si256(b, low)), 0xd8));
      Cc8Store32(tr + k, _mm256_permute4x64_epi64(_mm256_packus_epi16(_mm256_srli_epi16(a, 8), _mm256_srli_epi16(b, 8)), 0xd8));
    }
  }
  _mm256_zeroupper();
}

template <int Full>
HVQ_TARGET("avx2") void I420ToPlanarRgb_AVX2(uint8_t* r, uint8_t* g, uint8_t* b, int dst_stride, const uint8_t* y,
                                             const uint8_t* u, const uint8_t* v, int width, int rows, int y_stride,
                                             int uv_stride) {
  // Cc8Rgb16 holds only full-range weights, so a limited-range instance must not compile.
  static_assert(Full == 1, "the optimised forms serve the full range");
  if (width < 16) {
    I420ToPlanarRgb<Full>(r, g, b, dst_stride, y, u, v, width, rows, y_stride, uv_stride);
    return;
  }
  for (int i = 0; i < rows / 2; ++i) {
    const uint8_t* ur = Cc8Row(u, uv_stride, i);
    const uint8_t* vr = Cc8Row(v, uv_stride, i);
    for (int k = 0; k < 2; ++k) {
      const int row = 2 * i + k;
      const uint8_t* yr = Cc8Row(y, y_stride, row);
      uint8_t* rr = Cc8Row(r, dst_stride, row);
      uint8_t* gr = Cc8Row(g, dst_stride, row);
      uint8_t* br = Cc8Row(b, dst_stride, row);
      CC8_STEPS(width, 16, x) {
        __m128i R, G, B;
        Cc8Rgb16(Cc8Widen16(yr + x), Cc8Dup8(ur + x / 2), Cc8Dup8(vr + x / 2), &R, &G, &B);
        Cc8Store16(rr + x, R), Cc8Store16(gr + x, G), Cc8Store16(br + x, B);
      }
    }
  }
  _mm256_zeroupper();
}

// Uses the same luma and chroma arithmetic as PackedToI420_AVX2; only the gathering of R, G and B
// differs, as each plane is just widened.
template <int Full>
HVQ_TARGET("avx2") void PlanarRgbToI420_AVX2(const uint8_t* r, const uint8_t* g, const uint8_t* b, int src_stride,
                                             uint8_t* y, uint8_t* u, uint8_t* v, int width, int rows, int y_stride,
                                             int uv_stride) {
  if (width < 16 || (width & 1)) {
    PlanarRgbToI420<Full>(r, g, b, src_stride, y, u, v, width, rows, y_stride, uv_stride);
    return;
  }
  for (int i = 0; i < rows / 2; ++i) {
    const uint8_t* r0 = Cc8Row(r, src_stride, 2 * i);
    const uint8_t* g0 = Cc8Row(g, src_stride, 2 * i);
    const uint8_t* b0 = Cc8Row(b, src_stride, 2 * i);
    const uint8_t* r1 = Cc8Row(r, src_stride, 2 * i + 1);
    const uint8_t* g1 = Cc8Row(g, src_stride, 2 * i + 1);
    const uint8_t* b1 = Cc8Row(b, src_stride, 2 * i + 1);
    uint8_t* y0 = Cc8Row(y, y_stride, 2 * i);
    uint8_t* y1 = Cc8Row(y, y_stride, 2 * i + 1);
    uint8_t* ur = Cc8Row(u, uv_stride, i);
    uint8_t* vr = Cc8Row(v, uv_stride, i);
    CC8_STEPS(width, 16, x) {
      const __m256i R0 = Cc8Widen16(r0 + x), G0 = Cc8Widen16(g0 + x), B0 = Cc8Widen16(b0 + x);
      const __m256i R1 = Cc8Widen16(r1 + x), G1 = Cc8Widen16(g1 + x), B1 = Cc8Widen16(b1 + x);
      Cc8Store16(y0 + x, Cc8Bytes16(Cc8Luma<Full>(R0, G0, B0)));
      Cc8Store16(y1 + x, Cc8Bytes16(Cc8Luma<Full>(R1, G1, B1)));
      Cc8Chroma8<Full>(_mm256_add_epi16(R0, R1), _mm256_add_epi16(G0, G1), _mm256_add_epi16(B0, B1), ur + x / 2, vr + x / 2);
    }
  }
  _mm256_zeroupper();
}

namespace {
// Shared body of the NV12 and NV21 forms, where UFirst tells which member of a chroma pair is U.
// It does not check the width: the caller must pass an even one of at least 16.
template <int UFirst>
HVQ_TARGET("avx2") void Cc8SemiToRgbp(uint8_t* r, uint8_t* g, uint8_t* b, int dst_stride, const uint8_t* y,
                                      const uint8_t* chroma, int width, int rows, int y_stride, int c_stride) {
  for (int i = 0; i < rows / 2; ++i) {
    const uint8_t* c = Cc8Row(chroma, c_stride, i);
    for (int k = 0; k < 2; ++k) {
      const int row = 2 * i + k;
      const uint8_t* yr = Cc8Row(y, y_stride, row);
      uint8_t* rr = Cc8Row(r, dst_stride, row);
      uint8_t* gr = Cc8Row(g, dst_stride, row);
      uint8_t* br = Cc8Row(b, dst_stride, row);
      CC8_STEPS(width, 16, x) {
        __m256i first, second;
        __m128i R, G, B;
        // Two chroma bytes serve two pixels, so the byte offset equals the pixel column. This
        // needs an even x, or first and second would trade places.
        Cc8DupPairs(c + x, &first, &second);
        Cc8Rgb16(Cc8Widen16(yr + x), UFirst ? first : second, UFirst ? second : first, &R, &G, &B);
        Cc8Store16(rr + x, R), Cc8Store16(gr + x, G), Cc8Store16(br + x, B);
      }
    }
  }
  _mm256_zeroupper();
}
}  // namespace

template <int Full>
HVQ_TARGET("avx2") void nv12_to_rgbp_avx2(uint8_t* r, uint8_t* g, uint8_t* b, int dst_stride, const uint8_t* y,
                                          const uint8_t* chroma, int width, int rows, int y_stride, int c_stride) {
  static_assert(Full == 1, "the optimised forms serve the full range");
  if (width < 16 || (width & 1)) {
    nv12_to_rgbp_c<Full>(r, g, b, dst_stride, y, chroma, width, rows, y_stride, c_stride);
    return;
  }
  Cc8SemiToRgbp<1>(r, g, b, dst_stride, y, chroma, width, rows, y_stride, c_stride);
}

template <int Full>
HVQ_TARGET("avx2") void nv21_to_rgbp_avx2(uint8_t* r, uint8_t* g, uint8_t* b, int dst_stride, const uint8_t* y,
                                          const uint8_t* chroma, int width, int rows, int y_stride, int c_stride) {
  static_assert(Full == 1, "the optimised forms serve the full range");
  if (width < 16 || (width & 1)) {
    nv21_to_rgbp_c<Full>(r, g, b, dst_stride, y, chroma, width, rows, y_stride, c_stride);
    return;
  }
  Cc8SemiToRgbp<0>(r, g, b, dst_stride, y, chroma, width, rows, y_stride, c_stride);
}

namespace {
// Sends bytes P0, P1 and P2 of each pixel to d0, d1 and d2. No chroma is shared between pixels, so
// rows are taken singly and odd widths work too, but width must be at least 16.
template <int Bytes, int P0, int P1, int P2>
HVQ_TARGET("avx2") void Cc8ToPlanes(uint8_t* d0, uint8_t* d1, uint8_t* d2, int dst_stride, const uint8_t* src,
                                    int src_stride, int width, int rows) {
  for (int i = 0; i < rows; ++i) {
    const uint8_t* s = Cc8Row(src, src_stride, i);
    uint8_t* a = Cc8Row(d0, dst_stride, i);
    uint8_t* b = Cc8Row(d1, dst_stride, i);
    uint8_t* c = Cc8Row(d2, dst_stride, i);
    CC8_STEPS(width, 16, x) {
      __m256i lo, hi;
      if constexpr (Bytes == 3) {
        lo = Cc8Load24(s + 3 * x), hi = Cc8Load24(s + 3 * x + 24);
      } else {
        lo = Cc8Load32(s + 4 * x), hi = Cc8Load32(s + 4 * x + 32);
      }
      Cc8Store16(a + x, Cc8Bytes16(Cc8Byte(lo, hi, P0)));
      Cc8Store16(b + x, Cc8Bytes16(Cc8Byte(lo, hi, P1)));
      Cc8Store16(c + x, Cc8Bytes16(Cc8Byte(lo, hi, P2)));
    }
  }
  _mm256_zeroupper();
}
}  // namespace

HVQ_TARGET("avx2") void bgr24_to_rgbp_avx2(uint8_t* d0, uint8_t* d1, uint8_t* d2, int dst_stride,
                                           const uint8_t* src, int src_stride, int width, int rows) {
  if (width < 16) return bgr24_to_rgbp_c(d0, d1, d2, dst_stride, src, src_stride, width, rows);
  // Places 2, 1, 0 put R in d0, G in d1 and B in d2, the same plane order as the RGB24 form.
  Cc8ToPlanes<3, 2, 1, 0>(d0, d1, d2, dst_stride, src, src_stride, width, rows);
}
HVQ_TARGET("avx2") void rgb24_to_rgbp_avx2(uint8_t* d0, uint8_t* d1, uint8_t* d2, int dst_stride,
                                           const uint8_t* src, int src_stride, int width, int rows) {
  if (width < 16) return rgb24_to_rgbp_c(d0, d1, d2, dst_stride, src, src_stride, width, rows);
  Cc8ToPlanes<3, 0, 1, 2>(d0, d1, d2, dst_stride, src, src_stride, width, rows);
}

HVQ_TARGET("avx2") void PlanarRgbToRgba_AVX2(const uint8_t* r, const uint8_t* g, const uint8_t* b, int src_stride,
                                             uint8_t* dst, int dst_stride, int width, int rows) {
  if (width < 32) return PlanarRgbToRgba(r, g, b, src_stride, dst, dst_stride, width, rows);
  const __m256i alpha = _mm256_set1_epi8(-1);
  for (int i = 0; i < rows; ++i) {
    const uint8_t* rr = Cc8Row(r, src_stride, i);
    const uint8_t* gr = Cc8Row(g, src_stride, i);
    const uint8_t* br = Cc8Row(b, src_stride, i);
    uint8_t* d = Cc8Row(dst, dst_stride, i);
    CC8_STEPS(width, 32, x) {
      const __m256i R = Cc8Load32(rr + x), G = Cc8Load32(gr + x), B = Cc8Load32(br + x);
      const __m256i rg0 = _mm256_unpacklo_epi8(R, G), rg1 = _mm256_unpackhi_epi8(R, G);
      const __m256i ba0 = _mm256_unpacklo_epi8(B, alpha), ba1 = _mm256_unpackhi_epi8(B, alpha);
      // Halves: p0 pixels 0-3 | 16-19, p1 4-7 | 20-23, p2 8-11 | 24-27, p3 12-15 | 28-31.
      const __m256i p0 = _mm256_unpacklo_epi16(rg0, ba0), p1 = _mm256_unpackhi_epi16(rg0, ba0);
      const __m256i p2 = _mm256_unpacklo_epi16(rg1, ba1), p3 = _mm256_unpackhi_epi16(rg1, ba1);
      uint8_t* o = d + 4 * x;
      // The low halves of all four vectors go out before the high halves, so the 128 bytes of a
      // step are stored in pixel order.
      Cc8Store32(o, _mm256_permute2x128_si256(p0, p1, 0x20));
      Cc8Store32(o + 32, _mm256_permute2x128_si256(p2, p3, 0x20));
      Cc8Store32(o + 64, _mm256_permute2x128_si256(p0, p1, 0x31));
      Cc8Store32(o + 96, _mm256_permute2x128_si256(p2, p3, 0x31));
    }
  }
  _mm256_zeroupper();
}

#undef CC8_STEPS

// The function-local static is initialised once, even if several threads make the first call
// together. Slots without an assignment stay as t{} leaves them, so a user of the table must not
// take each slot to hold an AVX2 routine.
const ColorSpaceCvtKernels& ColorSpaceCvtAvx2() {
  static const ColorSpaceCvtKernels set = [] {
    ColorSpaceCvtKernels t{};
    const uint32_t formats[4] = {RGBX32, BGRX32, XRGB32, XBGR32};
    PackedToYuvFn forms[4][2] = {{PackedToI420_AVX2<RGBX32, 0>, PackedToI420_AVX2<RGBX32, 1>},
                                 {PackedToI420_AVX2<BGRX32, 0>, PackedToI420_AVX2<BGRX32, 1>},
                                 {PackedToI420_AVX2<XRGB32, 0>, PackedToI420_AVX2<XRGB32, 1>},
                                 {PackedToI420_AVX2<XBGR32, 0>, PackedToI420_AVX2<XBGR32, 1>}};
    for (int k = 0; k < 4; ++k) {
      // The index is the limited-range slot of a format and the slot after it the full-range one.
      // The rows of forms must follow the order of formats, or a slot would get another format's
      // routine.
      const int a = PackedToI420Index(formats[k]);
      t.PackedToI420[a] = forms[k][0];
      t.PackedToI420[a + 1] = forms[k][1];
    }
    t.YuvPackedToI420[0] = YuvPackedToI420_AVX2<YUY2>;
    t.YuvPackedToI420[1] = YuvPackedToI420_AVX2<YVYU>;
    t.YuvPackedToI420[2] = YuvPackedToI420_AVX2<UYVY>;
    t.I420ToYuvPacked[0] = I420ToYuvPacked_AVX2<YUY2>;
    t.I420ToYuvPacked[1] = I420ToYuvPacked_AVX2<YVYU>;
    t.I420ToYuvPacked[2] = I420ToYuvPacked_AVX2<UYVY>;
    t.SplitChroma[0] = t.SplitChroma[1] = SplitChroma_AVX2;
    // The merge and the 32-bit packed-to-planar position keep what is there (the portable
    // routines are faster than the forms were).
    t.I420ToPlanarRgb[1] = I420ToPlanarRgb_AVX2<1>;
    t.PlanarRgbToI420[0] = PlanarRgbToI420_AVX2<0>;
    t.PlanarRgbToI420[1] = PlanarRgbToI420_AVX2<1>;
    // Slots 1 and 3 are the full-range NV12 and NV21 forms; 0 and 2 are not set here.
    t.SemiPlanarToPlanarRgb[1] = nv12_to_rgbp_avx2<1>;
    t.SemiPlanarToPlanarRgb[3] = nv21_to_rgbp_avx2<1>;
    t.PackedToPlanarRgb[0] = bgr24_to_rgbp_avx2;
    t.PackedToPlanarRgb[1] = rgb24_to_rgbp_avx2;
    t.PlanarRgbToRgba = PlanarRgbToRgba_AVX2;
    return t;
  }();
  return set;
}

}  // namespace ns_vpp
