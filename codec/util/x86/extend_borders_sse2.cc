#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "codec/util/x86/sse2_access.h"
#include "codec/util/yuv_picture.h"

namespace ns_util {

namespace {

// One bordered row copied outwards: 16-byte columns, the last one overlapping the one before it
// instead of reaching past the bordered width. The rows above and below the picture are read
// only where a vector points out of it, so they are written around the cache (streaming stores
// where the column is 16-byte aligned): no line is fetched just to be overwritten, and none of
// the decode's working lines is evicted for them.
inline void CopyRowOut(uint8_t* dst, const uint8_t* src, int full) {
  for (int x = 0;; x += 16) {
    if (x > full - 16) x = full - 16;
    const __m128i v = sse2::Load16(src + x);
    uint8_t* d = dst + x;
    if ((reinterpret_cast<uintptr_t>(d) & 15) == 0) _mm_stream_si128(reinterpret_cast<__m128i*>(d), v);
    else sse2::Store16(d, v);
    if (x == full - 16) break;
  }
}

// The side borders of rows first..end - 1 of one plane with `kBorder` samples on every side:
// each row's edge samples broadcast into 16-byte stores, the lines of the edges eight rows on
// fetched meanwhile (a picture extended whole has long left the cache).
template <int kBorder>
inline void SideBorders(uint8_t* plane, int width, int first, int end, int stride) {
  constexpr int kAhead = 8;
  for (int y = first; y < end; ++y) {
    uint8_t* row = plane + static_cast<ptrdiff_t>(y) * stride;
    if (y + kAhead < end) {
      uint8_t* next = row + static_cast<ptrdiff_t>(kAhead) * stride;
      __builtin_prefetch(next - kBorder, 1);
      __builtin_prefetch(next, 1);
      __builtin_prefetch(next + width - 1, 1);
      __builtin_prefetch(next + width + kBorder - 1, 1);
    }
    const __m128i left = _mm_set1_epi8(static_cast<char>(row[0]));
    const __m128i right = _mm_set1_epi8(static_cast<char>(row[width - 1]));
    for (int k = 0; k < kBorder; k += 16) {
      sse2::Store16(row - kBorder + k, left);
      sse2::Store16(row + width + k, right);
    }
  }
}

// The bordered first and last rows copied outwards row by row.
template <int kBorder>
inline void TopBottomBorders(uint8_t* plane, int width, int height, int stride) {
  const int full = width + 2 * kBorder;  // at least 33, so one column always fits
  const uint8_t* last = plane + static_cast<ptrdiff_t>(height - 1) * stride - kBorder;
  const uint8_t* first = plane - kBorder;
  for (int i = 1; i <= kBorder; ++i) {
    CopyRowOut(const_cast<uint8_t*>(last) + static_cast<ptrdiff_t>(i) * stride, last, full);
    CopyRowOut(const_cast<uint8_t*>(first) - static_cast<ptrdiff_t>(i) * stride, first, full);
  }
  // The streaming stores are ordered before whatever tells another thread the picture is done.
  _mm_sfence();
}

// The border of one plane with `kBorder` samples on every side: the sides of every row, then
// the rows above and below. Any width from 1 and any stride (and no alignment) are served.
template <int kBorder>
void ExtendBordersSse2(uint8_t* plane, int width, int height, int stride, int hborder, int vborder) {
  if (hborder != kBorder || vborder != kBorder) {
    ExtendBordersC(plane, width, height, stride, hborder, vborder);
    return;
  }
  if (width <= 0 || height <= 0) return;
  SideBorders<kBorder>(plane, width, 0, height, stride);
  TopBottomBorders<kBorder>(plane, width, height, stride);
}

template <int kBorder>
void ExtendSideBordersSse2(uint8_t* plane, int width, int first, int end, int stride, int hborder) {
  if (hborder != kBorder) {
    ExtendSideBordersC(plane, width, first, end, stride, hborder);
    return;
  }
  if (width <= 0) return;
  SideBorders<kBorder>(plane, width, first, end, stride);
}

template <int kBorder>
void ExtendTopBottomBordersSse2(uint8_t* plane, int width, int height, int stride, int hborder, int vborder) {
  if (hborder != kBorder || vborder != kBorder) {
    ExtendTopBottomBordersC(plane, width, height, stride, hborder, vborder);
    return;
  }
  if (width <= 0 || height <= 0) return;
  TopBottomBorders<kBorder>(plane, width, height, stride);
}

}  // namespace

void ExtendBordersLumaSse2(uint8_t* plane, int width, int height, int stride, int hborder, int vborder) {
  ExtendBordersSse2<32>(plane, width, height, stride, hborder, vborder);
}

void ExtendBordersChromaSse2(uint8_t* plane, int width, int height, int stride, int hborder, int vborder) {
  ExtendBordersSse2<16>(plane, width, height, stride, hborder, vborder);
}

void ExtendSideBordersLumaSse2(uint8_t* plane, int width, int first, int end, int stride, int hborder) {
  ExtendSideBordersSse2<32>(plane, width, first, end, stride, hborder);
}

void ExtendSideBordersChromaSse2(uint8_t* plane, int width, int first, int end, int stride, int hborder) {
  ExtendSideBordersSse2<16>(plane, width, first, end, stride, hborder);
}

void ExtendTopBottomBordersLumaSse2(uint8_t* plane, int width, int height, int stride, int hborder, int vborder) {
  ExtendTopBottomBordersSse2<32>(plane, width, height, stride, hborder, vborder);
}

void ExtendTopBottomBordersChromaSse2(uint8_t* plane, int width, int height, int stride, int hborder, int vborder) {
  ExtendTopBottomBordersSse2<16>(plane, width, height, stride, hborder, vborder);
}

}  // namespace ns_util
