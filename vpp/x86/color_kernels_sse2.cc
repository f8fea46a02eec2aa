/*
 * Converts rows among RGB, packed YUV, 4:2:0, 4:4:4 and semi-planar layouts with 128-bit SSE2
 * vectors. ColorSpaceCvtSse2 fills a table of function pointers once and returns it; callers reach
 * the conversions through its slots. A conversion checks the width, then hands a lambda to
 * Cc2Steps, which calls it with the columns of a row; the lambda brings pixels into 16-bit lanes,
 * computes or shuffles, and stores bytes. The packed RGB sources of the I420 and I444 forms go
 * through Cc2Read8, so a new format needs a decoding there, its size in Cc2Bytes and a line in the
 * table. No state is kept besides that table.
 */
#include <emmintrin.h>

#include <cstddef>

#include "codec/util/x86/sse2_access.h"
#include "codec/util/yuv_picture.h"
#include "vpp/x86/color_kernels_x86.h"
#include "vpp/x86/scale_kernels_x86.h"

// Every form walks a row in steps of 8 or 16 pixels; the last step of a row starts at
// width - step and so overlaps the one before it, writing the same bytes again (outputs never
// alias inputs). Rows narrower than a step, and odd widths, go to the portable twin.

namespace ns_vpp {

namespace {

namespace s2 = ns_util::sse2;

template <typename T>
inline T* Cc2Row(T* p, int stride, int row) {
  // Widening the row number first keeps the product from overflowing int on large pictures; a
  // negative stride moves towards lower addresses.
  return p + static_cast<ptrdiff_t>(row) * stride;
}

// Bytes per pixel, which set the source and output offsets and pick the reading path. A format not
// listed counts as 2 bytes, so a new 3- or 4-byte format has to be added here or its pixels would
// be taken from wrong offsets.
constexpr int Cc2Bytes(uint32_t f) {
  return (f == BGR24 || f == RGB24) ? 3
         : (f == BGRX32 || f == XRGB32 || f == RGBX32 || f == XBGR32) ? 4
                                                                        : 2;
}

// Two 16-bit values (low first) repeated over the vector, for the multiply-adds.
inline __m128i Cc2Pair(int lo, int hi) {
  // Masking lo keeps the sign bits of a negative weight out of the upper half: Cc2Pair(-38, 112)
  // is 0x0070ffda in each 32-bit lane.
  return _mm_set1_epi32(static_cast<int>((static_cast<uint32_t>(hi) << 16) | (static_cast<uint32_t>(lo) & 0xffff)));
}

// Eight 3-byte pixels as two vectors of four 32-bit pixels (byte 3 of each is the next pixel's).
inline void Cc2Load24(const uint8_t* p, __m128i* lo, __m128i* hi) {
  // Two overlapping loads read bytes 0-15 and 8-23, just the 24 bytes of eight pixels, so the last
  // pixels of a row need no bytes beyond it. Pixel 4 starts at source byte 12, byte 4 of b, which
  // is why the shifts of the second half are 4, 7, 10 and 13.
  const __m128i a = s2::Load16(p), b = s2::Load16(p + 8);
  *lo = _mm_unpacklo_epi64(_mm_unpacklo_epi32(a, _mm_srli_si128(a, 3)),
                           _mm_unpacklo_epi32(_mm_srli_si128(a, 6), _mm_srli_si128(a, 9)));
  *hi = _mm_unpacklo_epi64(_mm_unpacklo_epi32(_mm_srli_si128(b, 4), _mm_srli_si128(b, 7)),
                           _mm_unpacklo_epi32(_mm_srli_si128(b, 10), _mm_srli_si128(b, 13)));
}

// Byte k of eight 32-bit pixels as eight 16-bit values.
inline __m128i Cc2Byte(__m128i lo, __m128i hi, int k) {
  // The mask limits each lane to 255, so the signed pack only narrows. Its result is already in
  // order, lo as values 0-3 and hi as 4-7.
  const __m128i m = _mm_set1_epi32(0xff);
  return _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(lo, 8 * k), m), _mm_and_si128(_mm_srli_epi32(hi, 8 * k), m));
}

// A field of eight 16-bit words moved to the top of a byte.
inline __m128i Cc2Field(__m128i w, int shift, int mask, int up) {
  // The low bits are left zero and not filled from the top bits of the field: a 5-bit 31 becomes
  // 31 << 3 = 248 and a 6-bit 63 becomes 63 << 2 = 252. The right shift is logical, so a word with
  // its top bit set brings in no sign bits.
  return _mm_slli_epi16(_mm_and_si128(_mm_srli_epi16(w, shift), _mm_set1_epi16(static_cast<short>(mask))), up);
}

// Byte places of R, G and B in a 3- or 4-byte pixel.
template <uint32_t F>
struct Cc2Places {
  // These places mean something only for 3- and 4-byte formats, since a 2-byte one would fall
  // through to 0, 1, 2. Cc2Read8 uses them just in its wide-pixel branch. BGR24 gives r 2, g 1, b
  // 0.
  static constexpr bool kBgr = F == BGR24 || F == BGRX32;
  static constexpr bool kX = F == XRGB32 || F == XBGR32;
  static constexpr int r = kBgr ? 2 : (F == XRGB32 ? 1 : (F == XBGR32 ? 3 : 0));
  static constexpr int g = kX ? 2 : 1;
  static constexpr int b = kBgr ? 0 : (F == XRGB32 ? 3 : (F == XBGR32 ? 1 : 2));
};

// R, G and B of eight pixels as 16-bit values, read as the portable routine reads them.
template <uint32_t F>
inline void Cc2Read8(const uint8_t* p, __m128i* r, __m128i* g, __m128i* b) {
  // The tests run at compile time, so an instance contains just the decoding of its own format.
  // Each decoding leaves values of 0..255 in 16-bit lanes, which the luma and chroma sums need to
  // stay within their ranges.
  if constexpr (Cc2Bytes(F) == 2) {
    // Eight 2-byte pixels fill one vector and are read as little-endian words. As RGB565, the word
    // 0xF81F gives r 248, g 0 and b 248.
    const __m128i w = s2::Load16(p);
    if constexpr (F == RGB565) {
      *r = Cc2Field(w, 11, 31, 3), *g = Cc2Field(w, 5, 63, 2), *b = Cc2Field(w, 0, 31, 3);
    } else if constexpr (F == RGB555) {
      *r = Cc2Field(w, 10, 31, 3), *g = Cc2Field(w, 5, 31, 3), *b = Cc2Field(w, 0, 31, 3);
    } else if constexpr (F == RGB444) {
      *r = Cc2Field(w, 8, 15, 4), *g = Cc2Field(w, 4, 15, 4), *b = Cc2Field(w, 0, 15, 4);
    } else if constexpr (F == BGR565) {
      *b = Cc2Field(w, 11, 31, 3), *g = Cc2Field(w, 5, 63, 2), *r = Cc2Field(w, 0, 31, 3);
    } else if constexpr (F == BGR555) {
      *b = Cc2Field(w, 10, 31, 3), *g = Cc2Field(w, 5, 31, 3), *r = Cc2Field(w, 0, 31, 3);
    } else {
      // A format without a decoding above stops the build here and is not silently read as BGR444.
      static_assert(F == BGR444);
      *b = Cc2Field(w, 8, 15, 4), *g = Cc2Field(w, 4, 15, 4), *r = Cc2Field(w, 0, 15, 4);
    }
  } else {
    __m128i lo, hi;
    if constexpr (Cc2Bytes(F) == 3) {
      Cc2Load24(p, &lo, &hi);
    } else {
      lo = s2::Load16(p), hi = s2::Load16(p + 16);
    }
    using P = Cc2Places<F>;
    *r = Cc2Byte(lo, hi, P::r), *g = Cc2Byte(lo, hi, P::g), *b = Cc2Byte(lo, hi, P::b);
  }
}

// Y of eight pixels (16-bit lanes). The full-range sum reaches 65408: it is kept unsigned.
template <int Full>
inline __m128i Cc2Luma(__m128i r, __m128i g, __m128i b) {
  if constexpr (Full) {
    const __m128i s = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(r, _mm_set1_epi16(77)),
                                                  _mm_mullo_epi16(g, _mm_set1_epi16(150))),
                                    _mm_add_epi16(_mm_mullo_epi16(b, _mm_set1_epi16(29)), _mm_set1_epi16(128)));
    // An arithmetic shift would take 65408 for -128 and give -1 where white needs 255.
    return _mm_srli_epi16(s, 8);
  } else {
    const __m128i s = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(r, _mm_set1_epi16(66)),
                                                  _mm_mullo_epi16(g, _mm_set1_epi16(129))),
                                    _mm_add_epi16(_mm_mullo_epi16(b, _mm_set1_epi16(25)), _mm_set1_epi16(128)));
    // The limited weights add up to 220, so white gives (220 * 255 + 128) >> 8 = 219 and the
    // offset makes it 235; black gives 16.
    return _mm_add_epi16(_mm_srli_epi16(s, 8), _mm_set1_epi16(16));
  }
}

// U and V of four 2x2 blocks from the two rows' column sums (eight 16-bit lanes each); the
// saturating packs give the full range's limit at 255.
template <int Full>
inline void Cc2Chroma4(__m128i sr, __m128i sg, __m128i sb, uint8_t* u, uint8_t* v) {
  const __m128i one = _mm_set1_epi16(1);
  // The multiply by one adds neighbouring columns, making four-pixel sums of at most 1020. They
  // fit signed 16-bit lanes, so the packs that follow do not change them.
  const __m128i r = _mm_madd_epi16(sr, one), g = _mm_madd_epi16(sg, one), b = _mm_madd_epi16(sb, one);
  const __m128i rb = _mm_unpacklo_epi16(_mm_packs_epi32(r, r), _mm_packs_epi32(b, b));
  // Pairing green with 1 lets the multiply-add below apply the green weight and add the rounding
  // term 512 together.
  const __m128i g1 = _mm_unpacklo_epi16(_mm_packs_epi32(g, g), one);
  __m128i cu, cv;
  if constexpr (Full) {
    // The weights of U and of V each add up to zero, so a grey block keeps only the 512, which
    // shifts down to 0 and leaves chroma at 128.
    cu = _mm_add_epi32(_mm_madd_epi16(rb, Cc2Pair(-43, 128)), _mm_madd_epi16(g1, Cc2Pair(-85, 512)));
    cv = _mm_add_epi32(_mm_madd_epi16(rb, Cc2Pair(128, -21)), _mm_madd_epi16(g1, Cc2Pair(-107, 512)));
  } else {
    // A pure blue block gives U = ((112 * 1020 + 512) >> 10) + 128 = 240, and a pure yellow one
    // ((-112 * 1020 + 512) >> 10) + 128 = 16, the two ends of the limited range.
    cu = _mm_add_epi32(_mm_madd_epi16(rb, Cc2Pair(-38, 112)), _mm_madd_epi16(g1, Cc2Pair(-74, 512)));
    cv = _mm_add_epi32(_mm_madd_epi16(rb, Cc2Pair(112, -18)), _mm_madd_epi16(g1, Cc2Pair(-94, 512)));
  }
  const __m128i k128 = _mm_set1_epi32(128);
  // The divisor is 1024: 256 for the scale of the weights and 4 for the pixels of the block. The
  // shift is arithmetic because the sums can be negative, and 128 is added only after it.
  cu = _mm_add_epi32(_mm_srai_epi32(cu, 10), k128);
  cv = _mm_add_epi32(_mm_srai_epi32(cv, 10), k128);
  __m128i p = _mm_packs_epi32(cu, cv);
  p = _mm_packus_epi16(p, p);
  s2::Store4(u, p);
  // The packed vector starts with U 0-3 followed by V 0-3, so a shift by 4 bytes brings V to the
  // bottom.
  s2::Store4(v, _mm_srli_si128(p, 4));
}

// Full-range U or V of eight pixels from their own R, G, B, in 16-bit lanes. The weighted sum s
// lies in -32640..32640 and fits a lane, s + 128 may not: (s + 128) >> 1 is the rounded-up
// unsigned average of s and 128 minus (s AND 0x8001) (the wrap-around of negative lanes
// cancels), and one more arithmetic shift by 7 gives (s + 128) >> 8.
inline __m128i Cc2Chroma8(__m128i r, __m128i g, __m128i b, bool is_v) {
  const int cr = is_v ? 128 : -43, cb = is_v ? -21 : 128, cg = is_v ? -107 : -85;
  const __m128i s = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(r, _mm_set1_epi16(static_cast<short>(cr))),
                                                _mm_mullo_epi16(g, _mm_set1_epi16(static_cast<short>(cg)))),
                                  _mm_mullo_epi16(b, _mm_set1_epi16(static_cast<short>(cb))));
  const __m128i k128 = _mm_set1_epi16(128);
  // Pure red gives s = 255 * -43 = -10965 for U. Its unsigned form 54571 averaged with 128 is
  // 27350; s AND 0x8001 is 32769, and the difference -5419 equals (-10965 + 128) >> 1. The shift
  // by 7 below gives -43, so U is 85.
  const __m128i half = _mm_sub_epi16(_mm_avg_epu16(s, k128), _mm_and_si128(s, _mm_set1_epi16(static_cast<short>(0x8001))));
  // Pure blue reaches s = 32640: half is 16384, the shift gives 128 and the lane holds 256. The
  // caller therefore has to narrow with an unsigned saturating pack to get 255.
  return _mm_add_epi16(_mm_srai_epi16(half, 7), k128);
}

// Full-range R, G, B of eight pixels from Y and the chroma of each pixel (16-bit lanes): Y plus
// the rounded chroma terms, which equals the portable sum because 128 Y is a multiple of 128.
inline void Cc2Rgb8(__m128i y, __m128i u, __m128i v, __m128i* r, __m128i* g, __m128i* b) {
  const __m128i k128 = _mm_set1_epi16(128), k64 = _mm_set1_epi16(64);
  // With chroma at 128 both differences are zero, the rounding term alone shifts down to 0, and R,
  // G and B all equal Y.
  const __m128i du = _mm_sub_epi16(u, k128), dv = _mm_sub_epi16(v, k128);
  // The sums y + ro, y + go and y + bo may leave 0..255 and are limited by the unsigned packs
  // below. For y 0 and v 0, ro is (179 * -128 + 64) >> 7 = -179, and R becomes 0. The eight
  // results sit in the low half of each output, with zeros above.
  const __m128i ro = _mm_srai_epi16(_mm_add_epi16(_mm_mullo_epi16(dv, _mm_set1_epi16(179)), k64), 7);
  const __m128i go = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(du, _mm_set1_epi16(-44)),
                                                                _mm_mullo_epi16(dv, _mm_set1_epi16(-91))), k64), 7);
  // 227 is the largest weight, and 227 * 127 + 64 = 28893 still fits a signed lane.
  const __m128i bo = _mm_srai_epi16(_mm_add_epi16(_mm_mullo_epi16(du, _mm_set1_epi16(227)), k64), 7);
  *r = _mm_packus_epi16(_mm_add_epi16(y, ro), _mm_setzero_si128());
  *g = _mm_packus_epi16(_mm_add_epi16(y, go), _mm_setzero_si128());
  *b = _mm_packus_epi16(_mm_add_epi16(y, bo), _mm_setzero_si128());
}

// Four chroma bytes, each widened and doubled to serve two pixels.
inline __m128i Cc2Dup4(const uint8_t* p) {
  const __m128i c = s2::Load4(p);
  // The first unpack doubles each byte, giving c0 c0 c1 c1 and so on, and the second widens the
  // copies with zeros, so sample k lies over pixels 2k and 2k + 1.
  return _mm_unpacklo_epi8(_mm_unpacklo_epi8(c, c), _mm_setzero_si128());
}

// Four interleaved chroma pairs as the first and the second member of each, doubled.
inline void Cc2DupPairs(const uint8_t* p, __m128i* first, __m128i* second) {
  const __m128i w = _mm_unpacklo_epi8(s2::Load8(p), _mm_setzero_si128());
  // A 32-bit lane holds one chroma pair. The mask isolates the first member and the shift the
  // second; or-ing each with its own copy 16 bits higher covers both pixels of the pair.
  const __m128i a = _mm_and_si128(w, _mm_set1_epi32(0xffff)), b = _mm_srli_epi32(w, 16);
  *first = _mm_or_si128(a, _mm_slli_epi32(a, 16));
  *second = _mm_or_si128(b, _mm_slli_epi32(b, 16));
}

// Four 32-bit pixels (byte 3 zero) as 12 bytes at the bottom of the vector.
inline __m128i Cc2Pack12(__m128i px) {
  // In each 64-bit half, m3 keeps the even pixel at bytes 0-2. The odd pixel starts at byte 4, the
  // shift by 8 bits moves it to byte 3, and next3 keeps it at bytes 3-5.
  const __m128i m3 = _mm_set_epi32(0, 0xffffff, 0, 0xffffff);
  const __m128i next3 = _mm_set_epi32(0xffff, static_cast<int>(0xff000000u), 0xffff, static_cast<int>(0xff000000u));
  // Each 64-bit half: the even pixel's 3 bytes, then the odd pixel's 3 bytes.
  const __m128i q = _mm_or_si128(_mm_and_si128(px, m3), _mm_and_si128(_mm_srli_epi64(px, 8), next3));
  // The lower half already has its 6 bytes in place. The upper half is moved down by 8 bytes and
  // up again by 6, so pixels 2 and 3 take bytes 6-11 and bytes 12-15 are zero, as Cc2Write8 needs
  // for its or.
  return _mm_or_si128(_mm_move_epi64(q), _mm_slli_si128(_mm_srli_si128(q, 8), 6));
}

// Writes eight pixels of R, G, B bytes (low 8 bytes of each vector) in the order of F.
template <uint32_t F>
inline void Cc2Write8(uint8_t* d, __m128i r, __m128i g, __m128i b) {
  const __m128i z = _mm_setzero_si128();
  // c3 starts as zero, so the fourth byte of RGBX32 and BGRX32 is written as 0, like the first
  // byte of XRGB32 and XBGR32.
  __m128i c0, c1, c2, c3 = z;
  if constexpr (F == RGB24 || F == RGBX32) {
    c0 = r, c1 = g, c2 = b;
  } else if constexpr (F == BGR24 || F == BGRX32) {
    c0 = b, c1 = g, c2 = r;
  } else if constexpr (F == XRGB32) {
    c0 = z, c1 = r, c2 = g, c3 = b;
  } else {
    // This limits the writer to the 3- and 4-byte formats; a 2-byte F does not compile.
    static_assert(F == XBGR32);
    c0 = z, c1 = b, c2 = g, c3 = r;
  }
  // Interleaving bytes and then words builds c0 c1 c2 c3 for each pixel, with pixels 0-3 in lo and
  // 4-7 in hi.
  const __m128i a = _mm_unpacklo_epi8(c0, c1), bb = _mm_unpacklo_epi8(c2, c3);
  const __m128i lo = _mm_unpacklo_epi16(a, bb), hi = _mm_unpackhi_epi16(a, bb);
  if constexpr (Cc2Bytes(F) == 4) {
    s2::Store16(d, lo);
    s2::Store16(d + 16, hi);
  } else {
    const __m128i x = Cc2Pack12(lo), y = Cc2Pack12(hi);
    // The 24 bytes go out as 16 and 8: x fills bytes 0-11, the first 4 bytes of y fill 12-15 and
    // its other 8 go to offset 16. Writing two full vectors would run past the last pixel of a
    // row.
    s2::Store16(d, _mm_or_si128(x, _mm_slli_si128(y, 12)));
    s2::Store8(d + 16, _mm_srli_si128(y, 4));
  }
}

// The columns of a row in steps of `step`, the last step overlapping (width >= step).
template <typename Body>
inline void Cc2Steps(int width, int step, Body body) {
  // The loop has no condition of its own: the clip makes x land on width - step, and the equality
  // test ends it after the body. Width 20 with step 8 gives columns 0, 8 and 12. A width below the
  // step would make x negative, so callers have to test it first.
  for (int x = 0;; x += step) {
    if (x > width - step) x = width - step;
    body(x);
    if (x == width - step) break;
  }
}

inline __m128i Cc2Widen8(const uint8_t* p) { return _mm_unpacklo_epi8(s2::Load8(p), _mm_setzero_si128()); }

}  // namespace

template <uint32_t F, int Full>
void PackedToI420_SSE2(const uint8_t* src, int src_stride, uint8_t* y, uint8_t* u, uint8_t* v,
                       int width, int rows, int y_stride, int uv_stride) {
  // The width must be even so that the clipped last column is even too. Width 18 ends at column
  // 10, whose chroma sample is 5; from an odd column each block sum would join pixels of two
  // different blocks.
  if (width < 8 || (width & 1)) {
    PackedToI420<F, Full>(src, src_stride, y, u, v, width, rows, y_stride, uv_stride);
    return;
  }
  constexpr int n = Cc2Bytes(F);
  for (int i = 0; i < rows / 2; ++i) {
    const uint8_t* s0 = Cc2Row(src, src_stride, 2 * i);
    const uint8_t* s1 = Cc2Row(src, src_stride, 2 * i + 1);
    uint8_t* y0 = Cc2Row(y, y_stride, 2 * i);
    uint8_t* y1 = Cc2Row(y, y_stride, 2 * i + 1);
    uint8_t* ur = Cc2Row(u, uv_stride, i);
    uint8_t* vr = Cc2Row(v, uv_stride, i);
    Cc2Steps(width, 8, [=](int x) {
      __m128i r0, g0, b0, r1, g1, b1;
      Cc2Read8<F>(s0 + x * n, &r0, &g0, &b0);
      Cc2Read8<F>(s1 + x * n, &r1, &g1, &b1);
      // r0 merely fills the upper half of the pack; the eight luma bytes are in the lower half.
      s2::Store8(y0 + x, _mm_packus_epi16(Cc2Luma<Full>(r0, g0, b0), r0));
      s2::Store8(y1 + x, _mm_packus_epi16(Cc2Luma<Full>(r1, g1, b1), r1));
      // Adding the two rows first gives column sums of at most 510; Cc2Chroma4 then adds
      // neighbouring columns, so four U and four V samples come from 8x2 pixels.
      Cc2Chroma4<Full>(_mm_add_epi16(r0, r1), _mm_add_epi16(g0, g1), _mm_add_epi16(b0, b1), ur + x / 2, vr + x / 2);
    });
  }
}

// Keeps chroma for each pixel, so rows are taken one at a time and an odd width needs no special
// path. The source offset is fixed at 4 bytes a pixel, which limits F to the 32-bit formats; the
// table instantiates it for those only.
template <uint32_t F, int Full>
void PackedToI444_SSE2(const uint8_t* src, int src_stride, uint8_t* y, uint8_t* u, uint8_t* v,
                       int width, int rows, int y_stride, int uv_stride) {
  static_assert(Full == 1, "the limited range keeps the portable routine, which is faster");
  if (width < 8) {
    PackedToI444<F, Full>(src, src_stride, y, u, v, width, rows, y_stride, uv_stride);
    return;
  }
  for (int i = 0; i < rows; ++i) {
    const uint8_t* s = Cc2Row(src, src_stride, i);
    uint8_t* yr = Cc2Row(y, y_stride, i);
    uint8_t* ur = Cc2Row(u, uv_stride, i);
    uint8_t* vr = Cc2Row(v, uv_stride, i);
    Cc2Steps(width, 8, [=](int x) {
      __m128i r, g, b;
      Cc2Read8<F>(s + 4 * x, &r, &g, &b);
      s2::Store8(yr + x, _mm_packus_epi16(Cc2Luma<Full>(r, g, b), r));
      const __m128i cu = Cc2Chroma8(r, g, b, false), cv = Cc2Chroma8(r, g, b, true);
      // The saturating pack turns a chroma value of 256 into 255 and puts the eight U bytes below
      // the eight V bytes, so one pack serves both stores.
      const __m128i p = _mm_packus_epi16(cu, cv);
      s2::Store8(ur + x, p);
      s2::Store8(vr + x, _mm_srli_si128(p, 8));
    });
  }
}

template <uint32_t F, int Full>
void I420ToPacked_SSE2(uint8_t* dst, int dst_stride, const uint8_t* y, const uint8_t* u,
                       const uint8_t* v, int width, int rows, int y_stride, int uv_stride) {
  // Cc2Rgb8 has only full-range weights, so a limited-range instance is refused at compile time.
  static_assert(Full == 1, "the optimised forms serve the full range");
  if (width < 8) {
    I420ToPacked<F, Full>(dst, dst_stride, y, u, v, width, rows, y_stride, uv_stride);
    return;
  }
  constexpr int n = Cc2Bytes(F);
  for (int i = 0; i < rows / 2; ++i) {
    const uint8_t* ur = Cc2Row(u, uv_stride, i);
    const uint8_t* vr = Cc2Row(v, uv_stride, i);
    // Rows 2i and 2i + 1 both read chroma row i; chroma is repeated from row to row, not
    // interpolated.
    for (int k = 0; k < 2; ++k) {
      const uint8_t* yr = Cc2Row(y, y_stride, 2 * i + k);
      uint8_t* d = Cc2Row(dst, dst_stride, 2 * i + k);
      Cc2Steps(width, 8, [=](int x) {
        __m128i r, g, b;
        Cc2Rgb8(Cc2Widen8(yr + x), Cc2Dup4(ur + x / 2), Cc2Dup4(vr + x / 2), &r, &g, &b);
        Cc2Write8<F>(d + x * n, r, g, b);
      });
    }
  }
}

template <uint32_t F>
void YuvPackedToI420_SSE2(const uint8_t* src, int src_stride, uint8_t* y, uint8_t* u,
                          uint8_t* v, int width, int rows, int y_stride, int uv_stride) {
  // Two neighbouring pixels share one chroma pair in 4 bytes, so a step has to start on an even
  // pixel. An odd width would clip to an odd column, where the second chroma byte comes first and
  // U and V would be swapped.
  if (width < 16 || (width & 1)) {
    YuvPackedToI420<F>(src, src_stride, y, u, v, width, rows, y_stride, uv_stride);
    return;
  }
  // The first chroma byte of a pair is U for YUY2 and UYVY, V for YVYU.
  uint8_t* first = F == YVYU ? v : u;
  uint8_t* second = F == YVYU ? u : v;
  const __m128i low = _mm_set1_epi16(0xff);
  // Sixteen pixels of each row a step: the Y bytes of a row, and the rounded-up averages of the
  // two rows' chroma bytes split into 8 first and 8 second chroma samples.
  const auto luma = [low](__m128i p) { return F == UYVY ? _mm_srli_epi16(p, 8) : _mm_and_si128(p, low); };
  // In UYVY the chroma byte is the low one of each 16-bit word and luma the high one; in YUY2 and
  // YVYU it is the other way round.
  const auto chroma = [low](__m128i p) { return F == UYVY ? _mm_and_si128(p, low) : _mm_srli_epi16(p, 8); };
  for (int i = 0; i < rows / 2; ++i) {
    const uint8_t* a = Cc2Row(src, src_stride, 2 * i);
    const uint8_t* b = Cc2Row(src, src_stride, 2 * i + 1);
    uint8_t* ya = Cc2Row(y, y_stride, 2 * i);
    uint8_t* yb = Cc2Row(y, y_stride, 2 * i + 1);
    uint8_t* fr = Cc2Row(first, uv_stride, i);
    uint8_t* sr = Cc2Row(second, uv_stride, i);
    Cc2Steps(width, 16, [=](int x) {
      const __m128i a0 = s2::Load16(a + 2 * x), a1 = s2::Load16(a + 2 * x + 16);
      const __m128i b0 = s2::Load16(b + 2 * x), b1 = s2::Load16(b + 2 * x + 16);
      s2::Store16(ya + x, _mm_packus_epi16(luma(a0), luma(a1)));
      s2::Store16(yb + x, _mm_packus_epi16(luma(b0), luma(b1)));
      // Averaging whole vectors mixes no luma into chroma, since bytes are averaged separately and
      // the chroma ones are picked afterwards. c then alternates first and second samples, and the
      // next line splits them by even and odd byte.
      const __m128i c = _mm_packus_epi16(chroma(_mm_avg_epu8(a0, b0)), chroma(_mm_avg_epu8(a1, b1)));
      const __m128i f = _mm_and_si128(c, low), g = _mm_srli_epi16(c, 8);
      s2::Store8(fr + x / 2, _mm_packus_epi16(f, f));
      s2::Store8(sr + x / 2, _mm_packus_epi16(g, g));
    });
  }
}

template <uint32_t F>
void I420ToYuvPacked_SSE2(uint8_t* dst, int dst_stride, const uint8_t* y, const uint8_t* u,
                          const uint8_t* v, int width, int rows, int y_stride, int uv_stride) {
  static_assert(F == UYVY, "YUY2/YUYV and YVYU keep the portable routine, which is faster");
  // 32 pixels need 16 samples of each chroma plane, one full load from each. The even width keeps
  // x / 2 in step with the luma column.
  if (width < 32 || (width & 1)) {
    I420ToYuvPacked<F>(dst, dst_stride, y, u, v, width, rows, y_stride, uv_stride);
    return;
  }
  // Thirty-two pixels a step: 16 U and 16 V bytes interleaved once for both rows of the pair.
  for (int i = 0; i < rows / 2; ++i) {
    const uint8_t* ur = Cc2Row(u, uv_stride, i);
    const uint8_t* vr = Cc2Row(v, uv_stride, i);
    const uint8_t* y0 = Cc2Row(y, y_stride, 2 * i);
    const uint8_t* y1 = Cc2Row(y, y_stride, 2 * i + 1);
    uint8_t* d0 = Cc2Row(dst, dst_stride, 2 * i);
    uint8_t* d1 = Cc2Row(dst, dst_stride, 2 * i + 1);
    Cc2Steps(width, 32, [=](int x) {
      const __m128i cu = s2::Load16(ur + x / 2), cv = s2::Load16(vr + x / 2);
      const __m128i lo = _mm_unpacklo_epi8(cu, cv), hi = _mm_unpackhi_epi8(cu, cv);
      for (int k = 0; k < 2; ++k) {
        const uint8_t* yr = k ? y1 : y0;
        uint8_t* d = (k ? d1 : d0) + 2 * x;
        const __m128i l0 = s2::Load16(yr + x), l1 = s2::Load16(yr + x + 16);
        // The chroma operand comes first, so the bytes run U0 Y0 V0 Y1. The four stores hold
        // pixels 0-7, 8-15, 16-23 and 24-31, 64 bytes a step.
        s2::Store16(d, _mm_unpacklo_epi8(lo, l0));
        s2::Store16(d + 16, _mm_unpackhi_epi8(lo, l0));
        s2::Store16(d + 32, _mm_unpacklo_epi8(hi, l1));
        s2::Store16(d + 48, _mm_unpackhi_epi8(hi, l1));
      }
    });
  }
}

template <int Full>
void I420ToPlanarRgb_SSE2(uint8_t* r, uint8_t* g, uint8_t* b, int dst_stride, const uint8_t* y,
                          const uint8_t* u, const uint8_t* v, int width, int rows, int y_stride,
                          int uv_stride) {
  static_assert(Full == 1, "the optimised forms serve the full range");
  if (width < 8) {
    I420ToPlanarRgb<Full>(r, g, b, dst_stride, y, u, v, width, rows, y_stride, uv_stride);
    return;
  }
  for (int i = 0; i < rows / 2; ++i) {
    const uint8_t* ur = Cc2Row(u, uv_stride, i);
    const uint8_t* vr = Cc2Row(v, uv_stride, i);
    for (int k = 0; k < 2; ++k) {
      const int row = 2 * i + k;
      const uint8_t* yr = Cc2Row(y, y_stride, row);
      uint8_t* rr = Cc2Row(r, dst_stride, row);
      uint8_t* gr = Cc2Row(g, dst_stride, row);
      uint8_t* br = Cc2Row(b, dst_stride, row);
      Cc2Steps(width, 8, [=](int x) {
        __m128i R, G, B;
        // Reads 8 luma bytes but only 4 of each chroma plane, doubled by Cc2Dup4, which is why the
        // chroma offset is x / 2.
        Cc2Rgb8(Cc2Widen8(yr + x), Cc2Dup4(ur + x / 2), Cc2Dup4(vr + x / 2), &R, &G, &B);
        s2::Store8(rr + x, R), s2::Store8(gr + x, G), s2::Store8(br + x, B);
      });
    }
  }
}

// Shares Cc2Luma and Cc2Chroma4 with PackedToI420_SSE2, so equal pixels give equal results from
// planar and packed input. A change of weights in those helpers reaches both.
template <int Full>
void PlanarRgbToI420_SSE2(const uint8_t* r, const uint8_t* g, const uint8_t* b, int src_stride,
                          uint8_t* y, uint8_t* u, uint8_t* v, int width, int rows, int y_stride,
                          int uv_stride) {
  if (width < 8 || (width & 1)) {
    PlanarRgbToI420<Full>(r, g, b, src_stride, y, u, v, width, rows, y_stride, uv_stride);
    return;
  }
  for (int i = 0; i < rows / 2; ++i) {
    const uint8_t* r0 = Cc2Row(r, src_stride, 2 * i);
    const uint8_t* g0 = Cc2Row(g, src_stride, 2 * i);
    const uint8_t* b0 = Cc2Row(b, src_stride, 2 * i);
    const uint8_t* r1 = Cc2Row(r, src_stride, 2 * i + 1);
    const uint8_t* g1 = Cc2Row(g, src_stride, 2 * i + 1);
    const uint8_t* b1 = Cc2Row(b, src_stride, 2 * i + 1);
    uint8_t* y0 = Cc2Row(y, y_stride, 2 * i);
    uint8_t* y1 = Cc2Row(y, y_stride, 2 * i + 1);
    uint8_t* ur = Cc2Row(u, uv_stride, i);
    uint8_t* vr = Cc2Row(v, uv_stride, i);
    Cc2Steps(width, 8, [=](int x) {
      const __m128i R0 = Cc2Widen8(r0 + x), G0 = Cc2Widen8(g0 + x), B0 = Cc2Widen8(b0 + x);
      const __m128i R1 = Cc2Widen8(r1 + x), G1 = Cc2Widen8(g1 + x), B1 = Cc2Widen8(b1 + x);
      s2::Store8(y0 + x, _mm_packus_epi16(Cc2Luma<Full>(R0, G0, B0), R0));
      s2::Store8(y1 + x, _mm_packus_epi16(Cc2Luma<Full>(R1, G1, B1), R1));
      Cc2Chroma4<Full>(_mm_add_epi16(R0, R1), _mm_add_epi16(G0, G1), _mm_add_epi16(B0, B1), ur + x / 2, vr + x / 2);
    });
  }
}

namespace {
// Common loop for NV12 and NV21, which differ only in the member of a pair that is U. It trusts
// the caller for an even width of at least 8, as both callers below check.
template <int UFirst>
void Cc2SemiToRgbp(uint8_t* r, uint8_t* g, uint8_t* b, int dst_stride, const uint8_t* y,
                   const uint8_t* chroma, int width, int rows, int y_stride, int c_stride) {
  for (int i = 0; i < rows / 2; ++i) {
    const uint8_t* c = Cc2Row(chroma, c_stride, i);
    for (int k = 0; k < 2; ++k) {
      const int row = 2 * i + k;
      const uint8_t* yr = Cc2Row(y, y_stride, row);
      uint8_t* rr = Cc2Row(r, dst_stride, row);
      uint8_t* gr = Cc2Row(g, dst_stride, row);
      uint8_t* br = Cc2Row(b, dst_stride, row);
      Cc2Steps(width, 8, [=](int x) {
        __m128i first, second, R, G, B;
        // A chroma pair takes two bytes for two pixels, so column x is also the byte offset,
        // provided x is even.
        Cc2DupPairs(c + x, &first, &second);
        Cc2Rgb8(Cc2Widen8(yr + x), UFirst ? first : second, UFirst ? second : first, &R, &G, &B);
        s2::Store8(rr + x, R), s2::Store8(gr + x, G), s2::Store8(br + x, B);
      });
    }
  }
}
}  // namespace

template <int Full>
void nv12_to_rgbp_sse2(uint8_t* r, uint8_t* g, uint8_t* b, int dst_stride, const uint8_t* y,
                       const uint8_t* chroma, int width, int rows, int y_stride, int c_stride) {
  static_assert(Full == 1, "the optimised forms serve the full range");
  if (width < 8 || (width & 1)) {
    nv12_to_rgbp_c<Full>(r, g, b, dst_stride, y, chroma, width, rows, y_stride, c_stride);
    return;
  }
  Cc2SemiToRgbp<1>(r, g, b, dst_stride, y, chroma, width, rows, y_stride, c_stride);
}

template <int Full>
void nv21_to_rgbp_sse2(uint8_t* r, uint8_t* g, uint8_t* b, int dst_stride, const uint8_t* y,
                       const uint8_t* chroma, int width, int rows, int y_stride, int c_stride) {
  static_assert(Full == 1, "the optimised forms serve the full range");
  if (width < 8 || (width & 1)) {
    nv21_to_rgbp_c<Full>(r, g, b, dst_stride, y, chroma, width, rows, y_stride, c_stride);
    return;
  }
  Cc2SemiToRgbp<0>(r, g, b, dst_stride, y, chroma, width, rows, y_stride, c_stride);
}

namespace {
// Bytes P0, P1, P2 of each 3- or 4-byte pixel to three planes.
template <int Bytes, int P0, int P1, int P2>
void Cc2ToPlanes(uint8_t* d0, uint8_t* d1, uint8_t* d2, int dst_stride, const uint8_t* src,
                 int src_stride, int width, int rows) {
  for (int i = 0; i < rows; ++i) {
    const uint8_t* s = Cc2Row(src, src_stride, i);
    uint8_t* a = Cc2Row(d0, dst_stride, i);
    uint8_t* b = Cc2Row(d1, dst_stride, i);
    uint8_t* c = Cc2Row(d2, dst_stride, i);
    // No samples are shared between pixels, so any width of 8 or more works here; the callers send
    // narrower rows elsewhere.
    Cc2Steps(width, 8, [=](int x) {
      __m128i lo, hi;
      if constexpr (Bytes == 3) {
        Cc2Load24(s + 3 * x, &lo, &hi);
      } else {
        lo = s2::Load16(s + 4 * x), hi = s2::Load16(s + 4 * x + 16);
      }
      const __m128i x0 = Cc2Byte(lo, hi, P0), x1 = Cc2Byte(lo, hi, P1), x2 = Cc2Byte(lo, hi, P2);
      s2::Store8(a + x, _mm_packus_epi16(x0, x0));
      s2::Store8(b + x, _mm_packus_epi16(x1, x1));
      s2::Store8(c + x, _mm_packus_epi16(x2, x2));
    });
  }
}
}  // namespace

void bgr24_to_rgbp_sse2(uint8_t* d0, uint8_t* d1, uint8_t* d2, int dst_stride,
                        const uint8_t* src, int src_stride, int width, int rows) {
  if (width < 8) return bgr24_to_rgbp_c(d0, d1, d2, dst_stride, src, src_stride, width, rows);
  // The order 2, 1, 0 sends R, G and B to d0, d1 and d2, matching the planes that the RGB24 form
  // fills.
  Cc2ToPlanes<3, 2, 1, 0>(d0, d1, d2, dst_stride, src, src_stride, width, rows);
}
void rgb24_to_rgbp_sse2(uint8_t* d0, uint8_t* d1, uint8_t* d2, int dst_stride,
                        const uint8_t* src, int src_stride, int width, int rows) {
  if (width < 8) return rgb24_to_rgbp_c(d0, d1, d2, dst_stride, src, src_stride, width, rows);
  Cc2ToPlanes<3, 0, 1, 2>(d0, d1, d2, dst_stride, src, src_stride, width, rows);
}
void PlanarRgbToRgba_SSE2(const uint8_t* r, const uint8_t* g, const uint8_t* b, int src_stride,
                          uint8_t* dst, int dst_stride, int width, int rows) {
  if (width < 16) return PlanarRgbToRgba(r, g, b, src_stride, dst, dst_stride, width, rows);
  // All bits set, so the fourth byte of each output pixel is 255.
  const __m128i alpha = _mm_set1_epi8(-1);
  for (int i = 0; i < rows; ++i) {
    const uint8_t* rr = Cc2Row(r, src_stride, i);
    const uint8_t* gr = Cc2Row(g, src_stride, i);
    const uint8_t* br = Cc2Row(b, src_stride, i);
    uint8_t* d = Cc2Row(dst, dst_stride, i);
    Cc2Steps(width, 16, [=](int x) {
      const __m128i R = s2::Load16(rr + x), G = s2::Load16(gr + x), B = s2::Load16(br + x);
      const __m128i rg0 = _mm_unpacklo_epi8(R, G), rg1 = _mm_unpackhi_epi8(R, G);
      const __m128i ba0 = _mm_unpacklo_epi8(B, alpha), ba1 = _mm_unpackhi_epi8(B, alpha);
      // Pixel 0 is stored as R0 G0 B0 255. The unpacks work on the whole 128-bit vector, so the
      // four stores are already in pixel order: 0-3, 4-7, 8-11 and 12-15.
      s2::Store16(d + 4 * x, _mm_unpacklo_epi16(rg0, ba0));
      s2::Store16(d + 4 * x + 16, _mm_unpackhi_epi16(rg0, ba0));
      s2::Store16(d + 4 * x + 32, _mm_unpacklo_epi16(rg1, ba1));
      s2::Store16(d + 4 * x + 48, _mm_unpackhi_epi16(rg1, ba1));
    });
  }
}

// Builds the table on the first call and returns the same object each time; C++ makes this
// initialisation happen once even with concurrent callers. Slots not assigned below stay as t{}
// leaves them.
const ColorSpaceCvtKernels& ColorSpaceCvtSse2() {
  static const ColorSpaceCvtKernels set = [] {
    ColorSpaceCvtKernels t{};
    // Registers the routines that one RGB format has. It writes through a reference to the local
    // t, so it must run before t is returned. The limited-range form goes to the index itself and
    // the full-range form to the next slot.
    auto rgb = [&t]<uint32_t F>() {
      const int a = PackedToI420Index(F);
      t.PackedToI420[a] = PackedToI420_SSE2<F, 0>;
      t.PackedToI420[a + 1] = PackedToI420_SSE2<F, 1>;
      // The limited-range I444 positions keep the portable routine, which is faster.
      if constexpr (Cc2Bytes(F) == 4) t.PackedToI444[PackedToI444Index(F) + 1] = PackedToI444_SSE2<F, 1>;
      // The 2-byte formats are left out because Cc2Write8 cannot write them; for these the if
      // constexpr also avoids an instance that would not compile.
      if constexpr (Cc2Bytes(F) != 2) t.I420ToPacked[I420ToPackedIndex(F) + 1] = I420ToPacked_SSE2<F, 1>;
    };
    // F appears in no argument and cannot be deduced, so the call operator has to be named with
    // its template argument.
    rgb.template operator()<RGB24>();
    rgb.template operator()<BGR24>();
    rgb.template operator()<RGBX32>();
    rgb.template operator()<BGRX32>();
    rgb.template operator()<XRGB32>();
    rgb.template operator()<XBGR32>();
    rgb.template operator()<RGB565>();
    rgb.template operator()<RGB555>();
    rgb.template operator()<RGB444>();
    rgb.template operator()<BGR565>();
    rgb.template operator()<BGR555>();
    rgb.template operator()<BGR444>();
    t.YuvPackedToI420[0] = YuvPackedToI420_SSE2<YUY2>;
    t.YuvPackedToI420[1] = YuvPackedToI420_SSE2<YVYU>;
    t.YuvPackedToI420[2] = YuvPackedToI420_SSE2<UYVY>;
    // I420 to YUY2/YUYV and YVYU, the split and the merge keep the portable routines, which are
    // faster than these forms were (the kernel bench).
    t.I420ToYuvPacked[2] = I420ToYuvPacked_SSE2<UYVY>;
    t.I420ToPlanarRgb[1] = I420ToPlanarRgb_SSE2<1>;
    t.PlanarRgbToI420[0] = PlanarRgbToI420_SSE2<0>;
    t.PlanarRgbToI420[1] = PlanarRgbToI420_SSE2<1>;
    // Slots 1 and 3 take the full-range NV12 and NV21 forms; 0 and 2 get nothing here, since
    // Cc2Rgb8 computes the full range only.
    t.SemiPlanarToPlanarRgb[1] = nv12_to_rgbp_sse2<1>;
    t.SemiPlanarToPlanarRgb[3] = nv21_to_rgbp_sse2<1>;
    t.Downscale2to1 = Downscale2to1_SSE2;
    t.PackedToPlanarRgb[0] = bgr24_to_rgbp_sse2;
    t.PackedToPlanarRgb[1] = rgb24_to_rgbp_sse2;
    t.PlanarRgbToRgba = PlanarRgbToRgba_SSE2;
    return t;
  }();
  return set;
}

}  // namespace ns_vpp
