#include <emmintrin.h>

#include <cstddef>

#include "codec/util/x86/sse2_access.h"
#include "vpp/x86/filter_kernels_x86.h"

namespace ns_vpp {

namespace {

namespace s2 = ns_util::sse2;

inline __m128i FkWiden(const uint8_t* p) { return _mm_unpacklo_epi8(s2::Load8(p), _mm_setzero_si128()); }

// [1 2 1] x [1 2 1] of eight samples from x (the row pointers at the sample row above, at, below).
inline __m128i FkBlur8(const uint8_t* a, const uint8_t* m, const uint8_t* b) {
  const __m128i l = _mm_add_epi16(_mm_add_epi16(FkWiden(a - 1), FkWiden(b - 1)), _mm_slli_epi16(FkWiden(m - 1), 1));
  const __m128i c = _mm_add_epi16(_mm_add_epi16(FkWiden(a), FkWiden(b)), _mm_slli_epi16(FkWiden(m), 1));
  const __m128i r = _mm_add_epi16(_mm_add_epi16(FkWiden(a + 1), FkWiden(b + 1)), _mm_slli_epi16(FkWiden(m + 1), 1));
  const __m128i s = _mm_add_epi16(_mm_add_epi16(l, r), _mm_slli_epi16(c, 1));
  return _mm_srli_epi16(s, 4);
}

// One 16-bit half of the apply step: o and b are samples widened to 16 bits.
inline __m128i FkApplyHalf(__m128i o, __m128i b, __m128i threshold, __m128i gain, bool narrow) {
  const __m128i d = _mm_sub_epi16(o, b);
  const __m128i mag = _mm_max_epi16(d, _mm_sub_epi16(_mm_setzero_si128(), d));
  const __m128i beyond = _mm_cmpgt_epi16(mag, threshold);
  __m128i v;
  if (narrow) {
    // |d| * gain < 32768: the 16-bit product is the whole product.
    v = _mm_add_epi16(o, _mm_srai_epi16(_mm_mullo_epi16(d, gain), 7));
  } else {
    const __m128i lo = _mm_mullo_epi16(d, gain), hi = _mm_mulhi_epi16(d, gain);
    const __m128i p0 = _mm_srai_epi32(_mm_unpacklo_epi16(lo, hi), 7);
    const __m128i p1 = _mm_srai_epi32(_mm_unpackhi_epi16(lo, hi), 7);
    const __m128i o0 = _mm_unpacklo_epi16(o, _mm_setzero_si128()), o1 = _mm_unpackhi_epi16(o, _mm_setzero_si128());
    v = _mm_packs_epi32(_mm_add_epi32(o0, p0), _mm_add_epi32(o1, p1));
  }
  return _mm_or_si128(_mm_and_si128(beyond, v), _mm_andnot_si128(beyond, o));
}

// Rows of a range map: 32 samples a step by `f` on 16-bit lanes (unsigned saturating pack),
// the rest of each row by the twin.
template <typename F>
void FkRange(const uint8_t* src, int ss, uint8_t* dst, int ds, int width, int rows, F f, RangeFn twin) {
  const __m128i zero = _mm_setzero_si128();
  for (int y = 0; y < rows; ++y) {
    const uint8_t* s = src + static_cast<ptrdiff_t>(y) * ss;
    uint8_t* d = dst + static_cast<ptrdiff_t>(y) * ds;
    int x = 0;
    for (; x + 32 <= width; x += 32) {
      const __m128i a = s2::Load16(s + x), b = s2::Load16(s + x + 16);
      s2::Store16(d + x, _mm_packus_epi16(f(_mm_unpacklo_epi8(a, zero)), f(_mm_unpackhi_epi8(a, zero))));
      s2::Store16(d + x + 16, _mm_packus_epi16(f(_mm_unpacklo_epi8(b, zero)), f(_mm_unpackhi_epi8(b, zero))));
    }
    if (x < width) twin(s + x, ss, d + x, ds, width - x, 1);
  }
}

}  // namespace

void BlendLines_SSE2(const uint8_t* above, uint8_t* dst, int src_stride, int width) {
  const uint8_t* mid = above + src_stride;
  const uint8_t* below = mid + src_stride;
  int x = 0;
  for (; x + 16 <= width; x += 16) {
    const __m128i ac = _mm_avg_epu8(s2::Load16(above + x), s2::Load16(below + x));
    s2::Store16(dst + x, _mm_avg_epu8(ac, s2::Load16(mid + x)));
  }
  if (x < width) BlendLines(above + x, dst + x, src_stride, width - x);
}

void Blur3x3_SSE2(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride, int width, int rows) {
  for (int y = 0; y < rows; ++y) {
    const uint8_t* m = src + static_cast<ptrdiff_t>(y) * src_stride;
    const uint8_t* a = m - src_stride;
    const uint8_t* b = m + src_stride;
    uint8_t* d = dst + static_cast<ptrdiff_t>(y) * dst_stride;
    // A row narrower than one step goes to the twin.
    if (width < 10) {
      Blur3x3(d, dst_stride, m, src_stride, width, 1);
      continue;
    }
    d[0] = m[0];
    // A step at x reads columns x - 1 .. x + 8; the last step ends at column width - 2 and may
    // overlap the one before it (the same values again).
    for (int x = 1;; x += 8) {
      if (x > width - 9) x = width - 9;
      const __m128i v = FkBlur8(a + x, m + x, b + x);
      s2::Store8(d + x, _mm_packus_epi16(v, v));
      if (x == width - 9) break;
    }
    d[width - 1] = m[width - 1];
  }
}

void UnsharpMask_SSE2(uint8_t* blurred, int blurred_stride, const uint8_t* src, int src_stride, int width,
                      int rows, uint32_t params) {
  const uint32_t gain = params >> 16;
  // A gain past the signed 16-bit range is left to the twin (the sharpening passes 64).
  if (gain > 32767) return UnsharpMask(blurred, blurred_stride, src, src_stride, width, rows, params);
  const uint32_t t = params & 0xffff;
  // |d| is at most 255: a larger threshold admits nothing, as 255 does.
  const __m128i threshold = _mm_set1_epi16(static_cast<int16_t>(t > 255 ? 255 : t));
  const __m128i g = _mm_set1_epi16(static_cast<int16_t>(gain));
  const bool narrow = gain <= 128;
  const __m128i zero = _mm_setzero_si128();
  for (int y = 0; y < rows; ++y) {
    uint8_t* bl = blurred + static_cast<ptrdiff_t>(y) * blurred_stride;
    const uint8_t* s = src + static_cast<ptrdiff_t>(y) * src_stride;
    int x = 0;
    for (; x + 16 <= width; x += 16) {
      const __m128i o = s2::Load16(s + x), b = s2::Load16(bl + x);
      const __m128i lo = FkApplyHalf(_mm_unpacklo_epi8(o, zero), _mm_unpacklo_epi8(b, zero), threshold, g, narrow);
      const __m128i hi = FkApplyHalf(_mm_unpackhi_epi8(o, zero), _mm_unpackhi_epi8(b, zero), threshold, g, narrow);
      s2::Store16(bl + x, _mm_packus_epi16(lo, hi));
    }
    if (x < width) UnsharpMask(bl + x, blurred_stride, s + x, src_stride, width - x, 1, params);
  }
}

// ((219 v + 128) >> 8) + 16: the product and the sum stay below 65536 (logical shift).
void LumaFullToStudio_SSE2(const uint8_t* src, int ss, uint8_t* dst, int ds, int width, int rows) {
  FkRange(src, ss, dst, ds, width, rows, [](__m128i v) {
    const __m128i p = _mm_add_epi16(_mm_mullo_epi16(v, _mm_set1_epi16(219)), _mm_set1_epi16(128));
    return _mm_add_epi16(_mm_srli_epi16(p, 8), _mm_set1_epi16(16));
  }, LumaFullToStudio);
}
// (149 v - 2320) >> 7 with the subtraction saturating at 0 (v <= 15 gives 0, as the twin's
// rule) and the pack saturating at 255 (v >= 236).
void LumaStudioToFull_SSE2(const uint8_t* src, int ss, uint8_t* dst, int ds, int width, int rows) {
  FkRange(src, ss, dst, ds, width, rows, [](__m128i v) {
    return _mm_srli_epi16(_mm_subs_epu16(_mm_mullo_epi16(v, _mm_set1_epi16(149)), _mm_set1_epi16(2320)), 7);
  }, LumaStudioToFull);
}
// ((73 v - 9312) >> 6) + 128 = (73 v - 1120) >> 6, saturating at 0 below v = 16 and at 255
// from v = 240.
void ChromaStudioToFull_SSE2(const uint8_t* src, int ss, uint8_t* dst, int ds, int width, int rows) {
  FkRange(src, ss, dst, ds, width, rows, [](__m128i v) {
    return _mm_srli_epi16(_mm_subs_epu16(_mm_mullo_epi16(v, _mm_set1_epi16(73)), _mm_set1_epi16(1120)), 6);
  }, ChromaStudioToFull);
}

const DeinterlaceKernels& DeinterlaceSse2() {
  static const DeinterlaceKernels set{BlendLines_SSE2};
  return set;
}
const SharpenKernels& SharpenSse2() {
  static const SharpenKernels set{Blur3x3_SSE2, UnsharpMask_SSE2};
  return set;
}
const ColorAdaptionKernels& RangeSse2() {
  // Chroma from the full to the studio range keeps its portable routine, which the kernel bench
  // shows faster than an SSE2 form of it was.
  static const ColorAdaptionKernels set{LumaFullToStudio_SSE2, LumaStudioToFull_SSE2, nullptr, ChromaStudioToFull_SSE2};
  return set;
}

}  // namespace ns_vpp
