#include <emmintrin.h>

#include <cstddef>

#include "codec/util/x86/sse2_access.h"
#include "codec/util/yuv_picture.h"

namespace ns_util {

namespace {

// The border of one plane with `kBorder` samples on every side: each row's edge samples
// broadcast into 16-byte stores, then the bordered first and last rows copied outwards in
// 16-byte columns. The last column of a row overlaps the one before it instead of reaching past
// the bordered width, so any width from 1 and any stride (and no alignment) are served.
template <int kBorder>
void ExtendBordersSse2(uint8_t* plane, int width, int height, int stride, int hborder, int vborder) {
  if (hborder != kBorder || vborder != kBorder) {
    ExtendBordersC(plane, width, height, stride, hborder, vborder);
    return;
  }
  if (width <= 0 || height <= 0) return;
  for (int y = 0; y < height; ++y) {
    uint8_t* row = plane + static_cast<ptrdiff_t>(y) * stride;
    const __m128i left = _mm_set1_epi8(static_cast<char>(row[0]));
    const __m128i right = _mm_set1_epi8(static_cast<char>(row[width - 1]));
    for (int k = 0; k < kBorder; k += 16) {
      sse2::Store16(row - kBorder + k, left);
      sse2::Store16(row + width + k, right);
    }
  }
  const int full = width + 2 * kBorder;  // at least 33, so one column always fits
  uint8_t* last = plane + static_cast<ptrdiff_t>(height - 1) * stride - kBorder;
  uint8_t* first = plane - kBorder;
  for (int x = 0;; x += 16) {
    if (x > full - 16) x = full - 16;
    const __m128i below = sse2::Load16(last + x);
    for (int i = 1; i <= kBorder; ++i) sse2::Store16(last + static_cast<ptrdiff_t>(i) * stride + x, below);
    if (x == full - 16) break;
  }
  for (int x = 0;; x += 16) {
    if (x > full - 16) x = full - 16;
    const __m128i above = sse2::Load16(first + x);
    for (int i = 1; i <= kBorder; ++i) sse2::Store16(first - static_cast<ptrdiff_t>(i) * stride + x, above);
    if (x == full - 16) break;
  }
}

}  // namespace

void ExtendBordersLumaSse2(uint8_t* plane, int width, int height, int stride, int hborder, int vborder) {
  ExtendBordersSse2<32>(plane, width, height, stride, hborder, vborder);
}

void ExtendBordersChromaSse2(uint8_t* plane, int width, int height, int stride, int hborder, int vborder) {
  ExtendBordersSse2<16>(plane, width, height, stride, hborder, vborder);
}

}  // namespace ns_util
