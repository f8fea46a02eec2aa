/*
 * Implements raw picture arithmetic in layers, with thin public routines over a few shared loops.
 * Rectangle code computes in 64 bits and narrows through Sat32, or through TruncSat where floats
 * are involved. Plane and block copies end in CopyRows, byte-order conversions in Repack, quarter
 * turns in Rotate and alpha blends in BlendRow, so a change to one of these reaches all of its
 * wrappers. The padded picture copies combine one routine per plane and depend on luma and chroma
 * halving their sizes the same way. No call depends on an earlier one, since everything arrives
 * through the arguments.
 */
#include "media/engine/pixel_routines.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "media/base/ports.h"

namespace Pelam {

namespace {

// The offset is formed in 64 bits, so a large picture cannot overflow it. The stride is signed:
// with a negative one, base is the first row walked and later rows lie at lower addresses.
inline uint8_t* Row(uint8_t* base, int64_t stride, int64_t row) { return base + stride * row; }
inline const uint8_t* Row(const uint8_t* base, int64_t stride, int64_t row) { return base + stride * row; }

// Per axis, B moved by the least distance into A (B narrower) or centred on A.
int32_t CenterAxis(int32_t ax, int32_t aw, int32_t bx, int32_t bw) {
  if (bw < aw) {
    int64_t x = bx;
    // With A at 0, width 100, and B at 90, width 20, the end 110 passes 100, so x becomes 80.
    // Because B is narrower here, this shift cannot push it past the left edge of A.
    if (x + bw > int64_t(ax) + aw) x = int64_t(ax) + aw - bw;
    if (x < ax) x = ax;
    return Sat32(x);
  }
  // Equal widths also come here and give ax. A wider B starts before A: widths 100 and 140 give ax
  // - 20. Division truncates toward zero, so an odd difference of -41 also gives -20.
  return Sat32(int64_t(ax) + (int64_t(aw) - bw) / 2);
}

// Per axis, B moved by the least distance to cover A (B wider) or centred in A.
int32_t CoverAxis(int32_t ax, int32_t aw, int32_t bx, int32_t bw) {
  if (bw > aw) {
    int64_t x = bx;
    if (x > ax) x = ax;
    // With A at 10, width 20, and B at -40, width 50, B ends at 10, short of 30, so x becomes -20
    // and B spans -20 to 30. The test above handles the opposite case, where B starts after A.
    if (x + bw < int64_t(ax) + aw) x = int64_t(ax) + aw - bw;
    return Sat32(x);
  }
  return Sat32(int64_t(ax) + (int64_t(aw) - bw) / 2);
}

// Both terms round down separately. For d 200, s 100 and a 128 the result is 99 + 50 = 149. The
// sum stays at or below 254, so the cast to a byte loses nothing.
inline uint8_t BlendByte(uint32_t d, uint32_t s, uint32_t a) { return uint8_t(((d * (255 - a)) >> 8) + (s * a) / 256); }

// One row of "bgra32" pixels over pixels of kDstBytes bytes (byte 3 of a 32-bit one kept).
template <int kDstBytes>
inline void BlendRow(uint8_t* d, const uint8_t* s, int32_t width) {
  for (int32_t i = 0; i < width; ++i, s += 4, d += kDstBytes) {
    const uint32_t a = s[3];
    // The skip is needed to leave the destination unchanged: with a = 0 the formula would still
    // turn 200 into (200 * 255) >> 8 = 199.
    if (a == 0) continue;
    d[0] = BlendByte(d[0], s[0], a);
    d[1] = BlendByte(d[1], s[1], a);
    d[2] = BlendByte(d[2], s[2], a);
  }
}

// Walks the output in order and looks up the source pixel for each position. The source must not
// overlap the destination, because pixels still to be read would already be overwritten.
template <int kBytes>
void Rotate(const uint8_t* src, int32_t srcWidth, int32_t angle, int32_t srcStride, int32_t srcHeight, uint8_t* dst,
            int32_t dstStride, int32_t outWidth, int32_t outHeight) {
  // An unturned copy takes its extent from the source size and ignores outWidth and outHeight,
  // unlike the turns below.
  if (angle == 0) {
    CopyRows(dst, src, srcStride, dstStride, srcWidth * kBytes, srcHeight);
    return;
  }
  if (angle != 90 && angle != 180 && angle != 270) return;
  for (int32_t k = 0; k < outHeight; ++k) {
    uint8_t* d = Row(dst, dstStride, k);
    for (int32_t j = 0; j < outWidth; ++j) {
      const uint8_t* s;
      // For a source 4 wide and 3 high, the output is 3 wide and 4 high. Output row 0, column 0
      // reads source row 2, column 0, so the bottom left corner moves to the top left. An outWidth
      // above srcHeight would make the source row negative.
      if (angle == 90) s = Row(src, srcStride, int64_t(srcHeight) - 1 - j) + int64_t(k) * kBytes;
      else if (angle == 180) s = Row(src, srcStride, int64_t(srcHeight) - 1 - k) + (int64_t(srcWidth) - 1 - j) * kBytes;
      else s = Row(src, srcStride, j) + (int64_t(srcWidth) - 1 - k) * kBytes;
      std::memcpy(d + int64_t(j) * kBytes, s, kBytes);
    }
  }
}

}  // namespace

int32_t Sat32(int64_t v) {
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return int32_t(v);
}

int32_t TruncSat(double v) {
  // NaN compares false with both limits below and would reach the cast, where the conversion is
  // undefined, so it has to be caught first.
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return int32_t(v);
}

// ---- rectangles ----

void ClampRectInto(const PelamRect& r, const PelamPoint& p, PelamRect* out) {
  // The result is built in a local copy, which keeps r readable until the end when out points to
  // the same rectangle.
  PelamRect o = r;
  // A rectangle at 0 with width 10 and a point at 15 give x = 5, so the right edge lands on the
  // point. The next test handles a point left of the rectangle; at most one of the two moves
  // applies when the width is not negative.
  if (int64_t(o.x) + o.width < p.x) o.x = Sat32(int64_t(p.x) - o.width);
  if (p.x < o.x) o.x = p.x;
  if (int64_t(o.y) + o.height < p.y) o.y = Sat32(int64_t(p.y) - o.height);
  if (p.y < o.y) o.y = p.y;
  *out = o;
}

void ClampPointInto(PelamPoint* out, const PelamPoint& p, const PelamRect& r) {
  PelamPoint o = p;
  const int64_t right = int64_t(r.x) + r.width, bottom = int64_t(r.y) + r.height;
  if (o.x > right) o.x = Sat32(right);
  // The lower limit is applied last, so for a negative width the result is r.x.
  if (o.x < r.x) o.x = r.x;
  if (o.y > bottom) o.y = Sat32(bottom);
  if (o.y < r.y) o.y = r.y;
  *out = o;
}

void CenterRectInto(const PelamRect& a, const PelamRect& b, PelamRect* out) {
  const PelamRect o{CenterAxis(a.x, a.width, b.x, b.width), CenterAxis(a.y, a.height, b.y, b.height), b.width,
                    b.height};
  *out = o;
}

void PlaceRectOver(const PelamRect& a, const PelamRect& b, PelamRect* out) {
  const PelamRect o{CoverAxis(a.x, a.width, b.x, b.width), CoverAxis(a.y, a.height, b.y, b.height), b.width,
                    b.height};
  *out = o;
}

// A rectangle at 0 with width 10 accepts x from 1 to 9, and one of width 1 accepts no integer
// point. This differs from ClampPointInto, whose results may lie on an edge and so fail this test.
bool IsPointInsideRect(const PelamRect& r, const PelamPoint& p) {
  return r.x < p.x && int64_t(p.x) < int64_t(r.x) + r.width && r.y < p.y && int64_t(p.y) < int64_t(r.y) + r.height;
}

bool IntersectRect(const PelamRect& a, const PelamRect& b, PelamRect* out) {
  const int64_t left = std::max(a.x, b.x), top = std::max(a.y, b.y);
  const int64_t right = std::min(int64_t(a.x) + a.width, int64_t(b.x) + b.width);
  const int64_t bottom = std::min(int64_t(a.y) + a.height, int64_t(b.y) + b.height);
  // Empty and negative sizes also end here, since their right edge does not pass left. For spans 0
  // to 10 and 6 to 16, left is 6 and right is 10, which gives a width of 4.
  if (left >= right || top >= bottom) return false;
  *out = PelamRect{int32_t(left), int32_t(top), Sat32(right - left), Sat32(bottom - top)};
  return true;
}

// Negative amounts shrink the rectangle. The size is not stopped at zero: width 10 with dx -6
// gives -2, which IntersectRect treats as no overlap.
void InflateRect(PelamRect* r, int32_t dx, int32_t dy) {
  r->x = Sat32(int64_t(r->x) - dx);
  r->y = Sat32(int64_t(r->y) - dy);
  r->width = Sat32(int64_t(r->width) + 2 * int64_t(dx));
  r->height = Sat32(int64_t(r->height) + 2 * int64_t(dy));
}

void OffsetPoint(PelamPoint* p, int32_t dx, int32_t dy) {
  p->x = Sat32(int64_t(p->x) + dx);
  p->y = Sat32(int64_t(p->y) + dy);
}

// Position and size are truncated separately, so the scaled right edge can differ from the scaled
// sum: x 3 and width 3 times 0.5 give x 1 and width 1, ending at 2 rather than 3.
void ScaleRect(PelamRect* r, float sx, float sy) {
  r->x = TruncSat(r->x * sx);
  r->width = TruncSat(r->width * sx);
  r->y = TruncSat(r->y * sy);
  r->height = TruncSat(r->height * sy);
}

bool ClipRectMapped(PelamRect* s, const PelamRect& c, PelamRect* d) {
  PelamRect i;
  // The overlap goes into a local because the old s is still needed for the ratios and offsets
  // below. Success also proves that s has a positive width and height, so the divisions are by
  // nonzero values.
  if (!IntersectRect(c, *s, &i)) return false;
  const float rx = float(d->width) / float(s->width);
  const float ry = float(d->height) / float(s->height);
  // If s is 100 wide at 0, d is 200 wide at 0 and c starts at 50 with width 100, the overlap is 50
  // wide at 50. The ratio 2 then puts d at 100 with width 100.
  const PelamRect nd{TruncSat(float(int64_t(i.x) - s->x) * rx + float(d->x)),
                     TruncSat(float(int64_t(i.y) - s->y) * ry + float(d->y)), TruncSat(rx * float(i.width)),
                     TruncSat(ry * float(i.height))};
  *d = nd;
  *s = i;
  return true;
}

// The whole new rectangle is built before the assignment, so no field is overwritten while it is
// still to be read.
void TransposeRect(PelamRect* r) { *r = PelamRect{r->y, r->x, r->height, r->width}; }

// ---- copies, conversions and fills ----

void CopyRows(uint8_t* dst, const uint8_t* src, int32_t srcStride, int32_t dstStride, int32_t rowLength,
              int32_t rows) {
  // A negative length converted to size_t would become enormous, so it stops here. A row count of
  // zero or less simply skips the loop. Source and destination rows must not overlap, as memcpy
  // requires.
  if (rowLength <= 0) return;
  for (int32_t r = 0; r < rows; ++r) std::memcpy(Row(dst, dstStride, r), Row(src, srcStride, r), size_t(rowLength));
}

void CopyHalfRows(int32_t rows, int32_t rowLength, const uint8_t* src, int32_t srcStride, uint8_t* dst,
                  int32_t dstStride) {
  // Both halves round down: a 5 x 5 picture copies 2 rows of 2 bytes. Strides are passed on
  // unhalved, so they must already be those of the chroma plane.
  CopyRows(dst, src, srcStride, dstStride, rowLength / 2, rows / 2);
}

void CopyRowsHalfHeight(int32_t rows, uint8_t* dst, const uint8_t* src, int32_t srcStride, int32_t dstStride,
                        int32_t rowLength) {
  CopyRows(dst, src, srcStride, dstStride, rowLength, rows / 2);
}

void CopyPlanes3(uint8_t* dstY, const uint8_t* srcY, const uint8_t* srcU, const uint8_t* srcV, int32_t srcStrideY,
                 int32_t srcStrideU, int32_t srcStrideV, uint8_t* dstU, uint8_t* dstV, int32_t dstStrideY,
                 int32_t dstStrideU, int32_t dstStrideV, int32_t width, int32_t height) {
  CopyRows(dstY, srcY, srcStrideY, dstStrideY, width, height);
  CopyHalfRows(height, width, srcU, srcStrideU, dstU, dstStrideU);
  CopyHalfRows(height, width, srcV, srcStrideV, dstV, dstStrideV);
}

void CopyPlanes3Full(uint8_t* dstY, const uint8_t* srcY, const uint8_t* srcU, const uint8_t* srcV,
                     int32_t srcStrideY, int32_t srcStrideU, int32_t srcStrideV, uint8_t* dstU, uint8_t* dstV,
                     int32_t dstStrideY, int32_t dstStrideU, int32_t dstStrideV, int32_t width, int32_t height) {
  CopyRows(dstY, srcY, srcStrideY, dstStrideY, width, height);
  CopyRows(dstU, srcU, srcStrideU, dstStrideU, width, height);
  CopyRows(dstV, srcV, srcStrideV, dstStrideV, width, height);
}

void CopyNv12(uint8_t* dstY, const uint8_t* srcY, const uint8_t* srcUV, int32_t srcStrideY, int32_t srcStrideUV,
              uint8_t* dstUV, int32_t dstStrideY, int32_t dstStrideUV, int32_t width, int32_t height) {
  CopyRows(dstY, srcY, srcStrideY, dstStrideY, width, height);
  // An interleaved row holds width / 2 pairs of two bytes, hence the full width as its length for
  // an even width, while only the row count is halved.
  CopyRowsHalfHeight(height, dstUV, srcUV, srcStrideUV, dstStrideUV, width);
}

void CopyRows32(int32_t rows, int32_t srcStridePx, const uint8_t* src, int32_t srcStartPx, int32_t width,
                uint8_t* dst, int32_t dstStridePx, int32_t dstStartPx) {
  // The start offsets are widened to 64 bits, but strides and width are multiplied by 4 in 32
  // bits, so they must stay below 2^29 pixels.
  CopyRows(dst + int64_t(dstStartPx) * 4, src + int64_t(srcStartPx) * 4, srcStridePx * 4, dstStridePx * 4, width * 4,
           rows);
}

void CopyBlock32(int32_t firstColumn, int32_t width, const uint8_t* src, int32_t srcStride, int32_t firstRow,
                 int32_t rows, uint8_t* dst, int32_t dstStride) {
  // The block offset applies to the source only; the copy lands at the very start of dst.
  CopyRows(dst, Row(src, srcStride, firstRow) + int64_t(firstColumn) * 4, srcStride, dstStride, width * 4, rows);
}

void CopyRows24(int32_t rows, int32_t width, const uint8_t* src, int32_t srcStride, uint8_t* dst,
                int32_t dstStride) {
  CopyRows(dst, src, srcStride, dstStride, width * 3, rows);
}

namespace {
// One pixel loop for the byte-order conversions: destination byte k = source byte map[k], a map
// entry of -1 writes 0, and kDstBytes 3 drops byte 3.
template <int kSrcBytes, int kDstBytes, int k0, int k1, int k2, int k3>
void Repack(int32_t rows, const uint8_t* src, int32_t srcStride, uint8_t* dst, int32_t dstStride, int32_t width) {
  for (int32_t r = 0; r < rows; ++r) {
    const uint8_t* s = Row(src, srcStride, r);
    uint8_t* d = Row(dst, dstStride, r);
    for (int32_t i = 0; i < width; ++i, s += kSrcBytes, d += kDstBytes) {
      // All three bytes are read before any is written, so swapping bytes 0 and 2 also works when
      // source and destination are the same buffer with the same stride and pixel size.
      const uint8_t b0 = s[k0], b1 = s[k1], b2 = s[k2];
      d[0] = b0;
      d[1] = b1;
      d[2] = b2;
      // The inner choice keeps the index from being negative when the map has no source for byte
      // 3.
      if constexpr (kDstBytes == 4) d[3] = k3 < 0 ? 0 : s[k3 < 0 ? 0 : k3];
    }
  }
}
}  // namespace

void Convert24To32(int32_t rows, const uint8_t* src, int32_t srcStride, uint8_t* dst, int32_t dstStride,
                   int32_t width) {
  // Byte 3 becomes 0, which BlendRow reads as fully transparent, so a picture converted this way
  // needs its alpha set before it can be blended.
  Repack<3, 4, 0, 1, 2, -1>(rows, src, srcStride, dst, dstStride, width);
}
void Convert24To32Swap(int32_t rows, const uint8_t* src, int32_t srcStride, uint8_t* dst, int32_t dstStride,
                       int32_t width) {
  Repack<3, 4, 2, 1, 0, -1>(rows, src, srcStride, dst, dstStride, width);
}
void Convert32To24(int32_t rows, const uint8_t* src, int32_t srcStride, uint8_t* dst, int32_t dstStride,
                   int32_t width) {
  Repack<4, 3, 0, 1, 2, -1>(rows, src, srcStride, dst, dstStride, width);
}
void Convert32To24Swap(int32_t rows, const uint8_t* src, int32_t srcStride, uint8_t* dst, int32_t dstStride,
                       int32_t width) {
  Repack<4, 3, 2, 1, 0, -1>(rows, src, srcStride, dst, dstStride, width);
}
void SwapRB24(int32_t rows, const uint8_t* src, int32_t srcStride, uint8_t* dst, int32_t dstStride, int32_t width) {
  Repack<3, 3, 2, 1, 0, -1>(rows, src, srcStride, dst, dstStride, width);
}
void SwapRB32(int32_t rows, const uint8_t* src, int32_t srcStride, uint8_t* dst, int32_t dstStride, int32_t width) {
  // Map entry 3 carries byte 3 over unchanged. Applying the swap twice restores the original
  // pixels.
  Repack<4, 4, 2, 1, 0, 3>(rows, src, srcStride, dst, dstStride, width);
}

void FillI420Black(uint8_t* y, int32_t yStride, uint8_t* u, int32_t uStride, uint8_t* v, int32_t vStride,
                   int32_t width, int32_t height) {
  if (width <= 0) return;
  for (int32_t r = 0; r < height; ++r) std::memset(Row(y, yStride, r), 0, size_t(width));
  // A picture one pixel wide has luma but no chroma column under the rounding used by
  // CopyHalfRows.
  if (width / 2 <= 0) return;
  for (int32_t r = 0; r < height / 2; ++r) {
    std::memset(Row(u, uStride, r), 128, size_t(width / 2));
    std::memset(Row(v, vStride, r), 128, size_t(width / 2));
  }
}

void Fill32(int32_t rows, uint8_t* dst, int32_t dstStride, int32_t width, uint8_t b0, uint8_t b1, uint8_t b2,
            uint8_t b3) {
  const uint8_t px[4] = {b0, b1, b2, b3};
  for (int32_t r = 0; r < rows; ++r) {
    uint8_t* d = Row(dst, dstStride, r);
    for (int32_t i = 0; i < width; ++i) std::memcpy(d + int64_t(i) * 4, px, 4);
  }
}

// ---- rotations, blends, padded copies, scaling ----

void RotateCopy32(const uint8_t* src, int32_t srcWidth, int32_t angle, int32_t srcStride, int32_t srcHeight,
                  uint8_t* dst, int32_t dstStride, int32_t outWidth, int32_t outHeight) {
  Rotate<4>(src, srcWidth, angle, srcStride, srcHeight, dst, dstStride, outWidth, outHeight);
}

void RotateCopy24(const uint8_t* src, int32_t srcWidth, int32_t angle, int32_t srcStride, int32_t srcHeight,
                  uint8_t* dst, int32_t dstStride, int32_t outWidth, int32_t outHeight) {
  Rotate<3>(src, srcWidth, angle, srcStride, srcHeight, dst, dstStride, outWidth, outHeight);
}

void BlendBgraOverBgr24(int32_t dstColumn, int32_t dstWidth, const uint8_t* src, int32_t srcStridePx,
                        int32_t srcColumn, int32_t srcRow, int32_t width, int32_t height, uint8_t* dst,
                        int32_t dstRow) {
  // The row stride is derived from dstWidth, which must therefore be the width of the whole
  // bitmap, not of the blended part. A width of 5 takes 15 bytes and gives a stride of 16.
  const int64_t dstStride = Bitmap24Stride(dstWidth);
  const uint8_t* s0 = src + (int64_t(srcRow) * srcStridePx + srcColumn) * 4;
  uint8_t* d0 = dst + int64_t(dstRow) * dstStride + int64_t(dstColumn) * 3;
  for (int32_t j = 0; j < height; ++j) {
    const uint8_t* s = s0 + int64_t(j) * srcStridePx * 4;
    uint8_t* d = d0 + int64_t(j) * dstStride;
    BlendRow<3>(d, s, width);
  }
}

void BlendBgraOverBgra(int32_t dstStridePx, int32_t height, const uint8_t* src, int32_t srcStridePx,
                       int32_t srcColumn, int32_t srcRow, int32_t width, uint8_t* dst, int32_t dstColumn,
                       int32_t dstRow) {
  // Rows and columns are not clipped against either picture, so the block must already lie inside
  // both. The stride counts pixels, which is why the multiplication by 4 comes last.
  const uint8_t* s0 = src + (int64_t(srcRow) * srcStridePx + srcColumn) * 4;
  uint8_t* d0 = dst + (int64_t(dstRow) * dstStridePx + dstColumn) * 4;
  for (int32_t j = 0; j < height; ++j) {
    const uint8_t* s = s0 + int64_t(j) * srcStridePx * 4;
    uint8_t* d = d0 + int64_t(j) * dstStridePx * 4;
    BlendRow<4>(d, s, width);
  }
}

void CopyRowsPadRight(int32_t rows, uint8_t* dst, int32_t rowLength, const uint8_t* src, int32_t srcStride,
                      int32_t dstStride, int32_t rightPad, int32_t bottomPad) {
  if (rowLength <= 0 || rows <= 0) return;
  for (int32_t r = 0; r < rows; ++r) {
    uint8_t* d = Row(dst, dstStride, r);
    std::memcpy(d, Row(src, srcStride, r), size_t(rowLength));
    // Repeats the last byte already copied: 10 20 30 with a rightPad of 2 becomes 10 20 30 30 30.
    if (rightPad > 0) std::memset(d + rowLength, d[rowLength - 1], size_t(rightPad));
  }
  // The bottom rows are copied from the finished last destination row, padding included, so they
  // must come after the loop above. The destination stride has to be at least this full length.
  const int64_t full = int64_t(rowLength) + std::max(rightPad, 0);
  const uint8_t* last = Row(dst, dstStride, rows - 1);
  for (int32_t r = 0; r < bottomPad; ++r) std::memcpy(Row(dst, dstStride, int64_t(rows) + r), last, size_t(full));
}

void CopyHalfRowsPadRight(const uint8_t* src, int32_t rows, int32_t srcStride, uint8_t* dst, int32_t dstStride,
                          int32_t width, int32_t rightPad, int32_t bottomPad) {
  // At least one chroma row and column must remain after halving, otherwise there is nothing to
  // repeat. Padding halves down too: a rightPad of 3 adds one byte.
  if (width <= 0 || rows < 2 || width / 2 <= 0) return;
  CopyRowsPadRight(rows / 2, dst, width / 2, src, srcStride, dstStride, rightPad / 2, bottomPad / 2);
}

void CopyUvRowsPadRight(int32_t rows, int32_t rowLength, const uint8_t* src, int32_t srcStride, uint8_t* dst,
                        int32_t dstStride, int32_t rightPad, int32_t bottomPad) {
  if (rowLength < 2 || rows < 2) return;
  const int32_t pairs = rightPad >= 2 ? rightPad / 2 : 0;
  const int32_t n = rows / 2;
  for (int32_t r = 0; r < n; ++r) {
    uint8_t* d = Row(dst, dstStride, r);
    std::memcpy(d, Row(src, srcStride, r), size_t(rowLength));
    // The pad repeats whole two-byte pairs, because repeating single bytes would mix the two
    // chroma components. A rowLength of 6 and a rightPad of 5 give 2 pairs and a full row of 10
    // bytes. rowLength must be even for its last two bytes to form one pair.
    for (int32_t p = 0; p < pairs; ++p) std::memcpy(d + rowLength + int64_t(p) * 2, d + rowLength - 2, 2);
  }
  const int64_t full = int64_t(rowLength) + int64_t(pairs) * 2;
  const uint8_t* last = Row(dst, dstStride, n - 1);
  for (int32_t r = 0; r < bottomPad / 2; ++r) std::memcpy(Row(dst, dstStride, int64_t(n) + r), last, size_t(full));
}

void CopyRows16PadRight(int32_t rows, int32_t width, const uint8_t* src, int32_t srcStride, uint8_t* dst,
                        int32_t dstStride, int32_t rightPad, int32_t bottomPad) {
  if (width <= 0 || rows <= 0) return;
  const int64_t rowBytes = int64_t(width) * 2;
  // The pad unit is the last pixel pair with both luma samples equal to the last pixel's; a
  // row of one pixel has no pair to take it from and gets no pad.
  const int32_t units = (width >= 2 && rightPad >= 2) ? rightPad / 2 : 0;
  for (int32_t r = 0; r < rows; ++r) {
    uint8_t* d = Row(dst, dstStride, r);
    std::memcpy(d, Row(src, srcStride, r), size_t(rowBytes));
    if (units == 0) continue;
    uint8_t pad[4];
    std::memcpy(pad, d + rowBytes - 4, 4);
    // Only the first luma byte changes; the chroma bytes at 1 and 3 stay. A last pair of 10 128 50
    // 130 is repeated as 50 128 50 130, so the brightness of the last pixel continues rather than
    // alternating.
    pad[0] = pad[2];
    for (int32_t p = 0; p < units; ++p) std::memcpy(d + rowBytes + int64_t(p) * 4, pad, 4);
  }
  const int64_t full = rowBytes + int64_t(units) * 4;
  const uint8_t* last = Row(dst, dstStride, rows - 1);
  // bottomPad is not halved here, since packed 4:2:2 carries chroma on every row.
  for (int32_t r = 0; r < bottomPad; ++r) std::memcpy(Row(dst, dstStride, int64_t(rows) + r), last, size_t(full));
}

void CopyI420Padded(const uint8_t* srcY, const uint8_t* srcU, const uint8_t* srcV, int32_t srcStrideY,
                    int32_t srcStrideU, int32_t srcStrideV, uint8_t* dstY, uint8_t* dstU, uint8_t* dstV,
                    int32_t dstStrideY, int32_t dstStrideU, int32_t dstStrideV, int32_t width, int32_t height,
                    int32_t rightPad, int32_t bottomPad) {
  // Sizes and padding go to all three calls in luma units, and the chroma routine does the
  // halving, so halving them here as well would shrink the chroma twice.
  CopyRowsPadRight(height, dstY, width, srcY, srcStrideY, dstStrideY, rightPad, bottomPad);
  CopyHalfRowsPadRight(srcU, height, srcStrideU, dstU, dstStrideU, width, rightPad, bottomPad);
  CopyHalfRowsPadRight(srcV, height, srcStrideV, dstV, dstStrideV, width, rightPad, bottomPad);
}

void CopyNv12Padded(const uint8_t* srcY, const uint8_t* srcUV, int32_t srcStrideY, int32_t srcStrideUV,
                    uint8_t* dstY, uint8_t* dstUV, int32_t dstStrideY, int32_t dstStrideUV, int32_t width,
                    int32_t height, int32_t rightPad, int32_t bottomPad) {
  CopyRowsPadRight(height, dstY, width, srcY, srcStrideY, dstStrideY, rightPad, bottomPad);
  CopyUvRowsPadRight(height, width, srcUV, srcStrideUV, dstUV, dstStrideUV, rightPad, bottomPad);
}

namespace {
// Source position and 11-bit weight of destination index i (edge rule: below 0 counts as 0).
inline void BilinearPos(int32_t i, int32_t srcSize, int32_t dstSize, int32_t* p0, uint32_t* f) {
  // Maps pixel centres onto each other. Scaling 4 to 8, index 1 gives 0.25, so position 0 with
  // weight 512, and index 7 gives 3.25, so position 3. The position stays below srcSize for
  // indices below dstSize.
  const double s = (i + 0.5) * srcSize / dstSize - 0.5;
  // Scaling 4 to 8, index 0 gives -0.25. Truncation would yield position 0 with a negative
  // fraction, which does not fit the unsigned weight.
  if (s < 0) {
    *p0 = 0;
    *f = 0;
    return;
  }
  *p0 = int32_t(s);
  *f = uint32_t((s - *p0) * 2048);
}
}  // namespace

void ScaleBilinear32(const uint8_t* src, int32_t srcStride, int32_t srcWidth, int32_t srcHeight, uint8_t* dst,
                     int32_t dstStride, int32_t dstWidth, int32_t dstHeight) {
  if (srcWidth == dstWidth && srcHeight == dstHeight) {
    CopyBlock32(0, dstWidth, src, srcStride, 0, dstHeight, dst, dstStride);
    return;
  }
  // Guards the division by the output size in BilinearPos and the reads from an empty source.
  // Equal sizes have already left through the copy, which does nothing for sizes of zero or less.
  if (dstHeight <= 0 || dstWidth <= 0 || srcWidth <= 0 || srcHeight <= 0) return;
  // Column positions are worked out once per band of columns (on the stack: no allocation).
  constexpr int32_t kBand = 256;
  int32_t x0s[kBand], x1s[kBand];
  uint32_t fxs[kBand];
  // An output 600 wide is done in bands of 256, 256 and 88 columns, each over the full height.
  // Source rows are therefore read again for every band, so dst must not overlap src.
  for (int32_t c0 = 0; c0 < dstWidth; c0 += kBand) {
    const int32_t n = std::min(kBand, dstWidth - c0);
    for (int32_t i = 0; i < n; ++i) {
      BilinearPos(c0 + i, srcWidth, dstWidth, &x0s[i], &fxs[i]);
      // The last source column has no right neighbour and stands in for it, which keeps the read
      // inside the row whatever the weight is.
      x1s[i] = x0s[i] + 1 < srcWidth ? x0s[i] + 1 : x0s[i];
    }
    for (int32_t j = 0; j < dstHeight; ++j) {
      int32_t y0;
      uint32_t fy;
      BilinearPos(j, srcHeight, dstHeight, &y0, &fy);
      const bool hasY1 = y0 + 1 < srcHeight;
      const uint8_t* r0 = Row(src, srcStride, y0);
      const uint8_t* r1 = hasY1 ? Row(src, srcStride, y0 + 1) : r0;
      const uint32_t wy1 = hasY1 ? fy : 0, wy0 = 2048 - wy1;  // no row y1: bottom = top
      uint8_t* d = Row(dst, dstStride, j) + int64_t(c0) * 4;
      for (int32_t i = 0; i < n; ++i) {
        const uint8_t* a0 = r0 + int64_t(x0s[i]) * 4;
        const uint8_t* a1 = r0 + int64_t(x1s[i]) * 4;
        const uint8_t* b0 = r1 + int64_t(x0s[i]) * 4;
        const uint8_t* b1 = r1 + int64_t(x1s[i]) * 4;
        const uint32_t fx = fxs[i], gx = 2048 - fx;
        for (int b = 0; b < 4; ++b) {
          const uint32_t top = a0[b] * gx + a1[b] * fx;
          const uint32_t bottom = b0[b] * gx + b1[b] * fx;
          // The weights of each axis sum to 2048, so the total carries a factor of 2^22, removed
          // by the shift with the fraction dropped. Bytes 100 and 200 with fx 512 give 256000 for
          // a row, and with equal rows the result is 125. Only four source pixels contribute, so
          // shrinking 8 columns to 2 reads just columns 1, 2, 5 and 6.
          d[int64_t(i) * 4 + b] = uint8_t((uint64_t(top) * wy0 + uint64_t(bottom) * wy1) >> 22);
        }
      }
    }
  }
}

}  // namespace Pelam
