/*
 * Doubles an 8-bit plane in both directions with 3:1 bilinear weights, and builds two kernel sets
 * for the face filter. For each output row the doubling picks a near and a far source row, mixes
 * them vertically without rounding, then mixes neighbouring columns and rounds once at the end.
 * The two set functions only gather function pointers; no AVX2 code is defined here.
 */
#include <emmintrin.h>

#include <cstddef>

#include "codec/util/x86/sse2_access.h"
#include "vpp/x86/face_x86.h"
#include "vpp/x86/scale_kernels_x86.h"

namespace ns_vpp {

namespace {

namespace s2 = ns_util::sse2;

// Vertical mix of the two source rows of an output row: 3 near + far, or 4 near on the first and
// last output rows, so every output is (3 P(near column) + P(far column) + 8) >> 4.
inline __m128i FuMix(const uint8_t* near, const uint8_t* far, bool edge) {
  const __m128i n = _mm_unpacklo_epi8(s2::Load8(near), _mm_setzero_si128());
  if (edge) return _mm_slli_epi16(n, 2);
  const __m128i f = _mm_unpacklo_epi8(s2::Load8(far), _mm_setzero_si128());
  return _mm_add_epi16(_mm_add_epi16(n, _mm_slli_epi16(n, 1)), f);
}
inline int FuMix1(const uint8_t* near, const uint8_t* far, bool edge, int x) {
  return edge ? 4 * near[x] : 3 * near[x] + far[x];
}

}  // namespace

void UpsampleBilinear2x_SSE2(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride, int width, int rows) {
  if (width <= 0 || rows <= 0) return;
  const int h2 = 2 * rows;
  const __m128i eight = _mm_set1_epi16(8);
  for (int r = 0; r < h2; ++r) {
    const bool edge = r == 0 || r == h2 - 1;
    // Odd rows lie just below their near source row, even rows just above it: with rows = 4, r = 3
    // takes near 1 and far 2, r = 4 takes near 2 and far 1. Edge rows set far = near, so no row
    // outside the source is addressed.
    const int yn = edge ? (r == 0 ? 0 : rows - 1) : (r & 1 ? (r - 1) / 2 : r / 2);
    const int yf = edge ? yn : (r & 1 ? yn + 1 : yn - 1);
    const uint8_t* near = src + static_cast<ptrdiff_t>(yn) * src_stride;
    const uint8_t* far = src + static_cast<ptrdiff_t>(yf) * src_stride;
    uint8_t* o = dst + static_cast<ptrdiff_t>(r) * dst_stride;
    o[0] = static_cast<uint8_t>((4 * FuMix1(near, far, edge, 0) + 8) >> 4);
    int j = 0;
    // Eight column pairs a step: source columns j .. j + 8, outputs 2j + 1 .. 2j + 16.
    for (; j + 9 <= width; j += 8) {
      // A vertical mix is at most 4 * 255 = 1020, so 3 p0 + p1 + 8 is at most 4088 and fits 16-bit
      // lanes.
      const __m128i p0 = FuMix(near + j, far + j, edge);
      const __m128i p1 = FuMix(near + j + 1, far + j + 1, edge);
      const __m128i a = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(p0, _mm_set1_epi16(3)), p1), eight), 4);
      const __m128i b = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(p1, _mm_set1_epi16(3)), p0), eight), 4);
      const __m128i a8 = _mm_packus_epi16(a, a), b8 = _mm_packus_epi16(b, b);
      s2::Store16(o + 2 * j + 1, _mm_unpacklo_epi8(a8, b8));
    }
    for (; j + 1 < width; ++j) {
      const int p0 = FuMix1(near, far, edge, j), p1 = FuMix1(near, far, edge, j + 1);
      o[2 * j + 1] = static_cast<uint8_t>((3 * p0 + p1 + 8) >> 4);
      o[2 * j + 2] = static_cast<uint8_t>((3 * p1 + p0 + 8) >> 4);
    }
    // The loops above end at output 2 width - 2. With width 1 they do nothing, and this line and
    // o[0] fill the whole row.
    o[2 * width - 1] = static_cast<uint8_t>((4 * FuMix1(near, far, edge, width - 1) + 8) >> 4);
  }
}

const FaceKernels& FaceSse2() {
  static const FaceKernels set = [] {
    FaceKernels k;
    k.Downscale2to1 = Downscale2to1_SSE2;
    k.Upsample2x = Upsample2x_SSE2;
    return k;
  }();
  return set;
}

const FaceKernels& FaceAvx2() {
  static const FaceKernels set = [] {
    FaceKernels k;
    k.Downscale2to1 = Downscale2to1_AVX2;
    return k;
  }();
  return set;
}

}  // namespace ns_vpp
