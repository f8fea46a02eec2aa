// Plain processor routines over raw pictures in memory that the engine's nodes and renderers
// share: rectangle arithmetic, row copies, 24/32-bit byte-order conversions, quarter turns,
// alpha blends of 32-bit pictures, edge-extending copies, fills and a bilinear scaler.
//
// None of them keeps state, locks or allocates, and none checks that buffers are large
// enough: the caller guarantees room. Strides are in bytes unless a name says pixels; rows are
// walked in memory order. Float-to-integer conversions truncate toward zero and saturate to
// the 32-bit range (an out-of-range truncation would be undefined).
#pragma once

#include <cstdint>

#include "media/base/video_frame.h"

namespace Pelam {

struct PelamPoint;

// ---- Rectangles (in and out may be the same object) ----

// R moved, size kept, by the least distance so that P lies within it, edges included.
void ClampRectInto(const PelamRect& r, const PelamPoint& p, PelamRect* out);
// P limited to R.x .. R.x + R.w and R.y .. R.y + R.h, edges included.
void ClampPointInto(PelamPoint* out, const PelamPoint& p, const PelamRect& r);
// Per axis: B narrower than A is moved by the least distance into A; otherwise centred on A.
void CenterRectInto(const PelamRect& a, const PelamRect& b, PelamRect* out);
// Per axis: B wider than A is moved by the least distance so that it covers A; otherwise
// centred in A.
void PlaceRectOver(const PelamRect& a, const PelamRect& b, PelamRect* out);
// All four edges excluded.
bool IsPointInsideRect(const PelamRect& r, const PelamPoint& p);
// False, out untouched, when the rectangles do not overlap (touching is not overlapping).
bool IntersectRect(const PelamRect& a, const PelamRect& b, PelamRect* out);
void InflateRect(PelamRect* r, int32_t dx, int32_t dy);
void OffsetPoint(PelamPoint* p, int32_t dx, int32_t dy);
// x, w times sx and y, h times sy, each truncated.
void ScaleRect(PelamRect* r, float sx, float sy);
// Clips S to C and shrinks D in proportion; false and nothing changed when S and C do not
// overlap.
bool ClipRectMapped(PelamRect* s, const PelamRect& c, PelamRect* d);
// {y, x, h, w}.
void TransposeRect(PelamRect* r);

// Truncation of a float toward zero, saturated to the 32-bit range (NaN gives 0).
int32_t TruncSat(double v);
// A 64-bit value saturated to the 32-bit range.
int32_t Sat32(int64_t v);

// ---- Copies, conversions and fills ----

void CopyRows(uint8_t* dst, const uint8_t* src, int32_t srcStride, int32_t dstStride, int32_t rowLength,
              int32_t rows);
// rows / 2 rows of rowLength / 2 bytes: one chroma plane of a 4:2:0 picture given its luma size.
void CopyHalfRows(int32_t rows, int32_t rowLength, const uint8_t* src, int32_t srcStride, uint8_t* dst,
                  int32_t dstStride);
// rows / 2 rows of the whole row length: the interleaved chroma plane of "nv12".
void CopyRowsHalfHeight(int32_t rows, uint8_t* dst, const uint8_t* src, int32_t srcStride, int32_t dstStride,
                        int32_t rowLength);
// A 4:2:0 picture copy.
void CopyPlanes3(uint8_t* dstY, const uint8_t* srcY, const uint8_t* srcU, const uint8_t* srcV, int32_t srcStrideY,
                 int32_t srcStrideU, int32_t srcStrideV, uint8_t* dstU, uint8_t* dstV, int32_t dstStrideY,
                 int32_t dstStrideU, int32_t dstStrideV, int32_t width, int32_t height);
// A 4:4:4 picture copy (all three planes at full size).
void CopyPlanes3Full(uint8_t* dstY, const uint8_t* srcY, const uint8_t* srcU, const uint8_t* srcV,
                     int32_t srcStrideY, int32_t srcStrideU, int32_t srcStrideV, uint8_t* dstU, uint8_t* dstV,
                     int32_t dstStrideY, int32_t dstStrideU, int32_t dstStrideV, int32_t width, int32_t height);
void CopyNv12(uint8_t* dstY, const uint8_t* srcY, const uint8_t* srcUV, int32_t srcStrideY, int32_t srcStrideUV,
              uint8_t* dstUV, int32_t dstStrideY, int32_t dstStrideUV, int32_t width, int32_t height);
// Strides and starts in pixels.
void CopyRows32(int32_t rows, int32_t srcStridePx, const uint8_t* src, int32_t srcStartPx, int32_t width,
                uint8_t* dst, int32_t dstStridePx, int32_t dstStartPx);
// width x 4 bytes of each row from the block starting at (firstColumn, firstRow).
void CopyBlock32(int32_t firstColumn, int32_t width, const uint8_t* src, int32_t srcStride, int32_t firstRow,
                 int32_t rows, uint8_t* dst, int32_t dstStride);
void CopyRows24(int32_t rows, int32_t width, const uint8_t* src, int32_t srcStride, uint8_t* dst,
                int32_t dstStride);
// Bytes 0, 1, 2 copied, byte 3 set to 0.
void Convert24To32(int32_t rows, const uint8_t* src, int32_t srcStride, uint8_t* dst, int32_t dstStride,
                   int32_t width);
// Bytes 2, 1, 0 into 0, 1, 2; byte 3 set to 0.
void Convert24To32Swap(int32_t rows, const uint8_t* src, int32_t srcStride, uint8_t* dst, int32_t dstStride,
                       int32_t width);
// Bytes 0, 1, 2 copied, byte 3 dropped.
void Convert32To24(int32_t rows, const uint8_t* src, int32_t srcStride, uint8_t* dst, int32_t dstStride,
                   int32_t width);
// Bytes 2, 1, 0 into 0, 1, 2.
void Convert32To24Swap(int32_t rows, const uint8_t* src, int32_t srcStride, uint8_t* dst, int32_t dstStride,
                       int32_t width);
void SwapRB24(int32_t rows, const uint8_t* src, int32_t srcStride, uint8_t* dst, int32_t dstStride, int32_t width);
void SwapRB32(int32_t rows, const uint8_t* src, int32_t srcStride, uint8_t* dst, int32_t dstStride, int32_t width);
// Luma 0, chroma 128.
void FillI420Black(uint8_t* y, int32_t yStride, uint8_t* u, int32_t uStride, uint8_t* v, int32_t vStride,
                   int32_t width, int32_t height);
void Fill32(int32_t rows, uint8_t* dst, int32_t dstStride, int32_t width, uint8_t b0, uint8_t b1, uint8_t b2,
            uint8_t b3);

// ---- Rotations, blends, edge-extending copies and scaling ----

// Clockwise by 0, 90, 180 or 270 degrees into an output of outWidth x outHeight (the caller
// swaps the size for quarter turns); any other angle writes nothing.
void RotateCopy32(const uint8_t* src, int32_t srcWidth, int32_t angle, int32_t srcStride, int32_t srcHeight,
                  uint8_t* dst, int32_t dstStride, int32_t outWidth, int32_t outHeight);
void RotateCopy24(const uint8_t* src, int32_t srcWidth, int32_t angle, int32_t srcStride, int32_t srcHeight,
                  uint8_t* dst, int32_t dstStride, int32_t outWidth, int32_t outHeight);

// 24-bit stride of a bitmap row: width x 3 rounded up to 4 bytes.
inline int64_t Bitmap24Stride(int64_t width) { return ((width * 24 + 31) / 32) * 4; }

// "bgra32" over a 24-bit bitmap of dstWidth pixels a row: alpha 0 leaves the destination;
// otherwise d = ((d x (255 - a)) >> 8) + (s x a) / 256 (an opaque 255 gives 254).
void BlendBgraOverBgr24(int32_t dstColumn, int32_t dstWidth, const uint8_t* src, int32_t srcStridePx,
                        int32_t srcColumn, int32_t srcRow, int32_t width, int32_t height, uint8_t* dst,
                        int32_t dstRow);
// The same onto 32-bit pixels; the destination keeps its byte 3.
void BlendBgraOverBgra(int32_t dstStridePx, int32_t height, const uint8_t* src, int32_t srcStridePx,
                       int32_t srcColumn, int32_t srcRow, int32_t width, uint8_t* dst, int32_t dstColumn,
                       int32_t dstRow);

// Copies into a buffer that is larger to the right and below, repeating the last column and row.
void CopyRowsPadRight(int32_t rows, uint8_t* dst, int32_t rowLength, const uint8_t* src, int32_t srcStride,
                      int32_t dstStride, int32_t rightPad, int32_t bottomPad);
// One chroma plane of a 4:2:0 picture; sizes and padding in luma units.
void CopyHalfRowsPadRight(const uint8_t* src, int32_t rows, int32_t srcStride, uint8_t* dst, int32_t dstStride,
                          int32_t width, int32_t rightPad, int32_t bottomPad);
// The interleaved chroma plane of "nv12"; rows and padding in luma units.
void CopyUvRowsPadRight(int32_t rows, int32_t rowLength, const uint8_t* src, int32_t srcStride, uint8_t* dst,
                        int32_t dstStride, int32_t rightPad, int32_t bottomPad);
// Packed 4:2:2, two bytes a pixel.
void CopyRows16PadRight(int32_t rows, int32_t width, const uint8_t* src, int32_t srcStride, uint8_t* dst,
                        int32_t dstStride, int32_t rightPad, int32_t bottomPad);
void CopyI420Padded(const uint8_t* srcY, const uint8_t* srcU, const uint8_t* srcV, int32_t srcStrideY,
                    int32_t srcStrideU, int32_t srcStrideV, uint8_t* dstY, uint8_t* dstU, uint8_t* dstV,
                    int32_t dstStrideY, int32_t dstStrideU, int32_t dstStrideV, int32_t width, int32_t height,
                    int32_t rightPad, int32_t bottomPad);
void CopyNv12Padded(const uint8_t* srcY, const uint8_t* srcUV, int32_t srcStrideY, int32_t srcStrideUV,
                    uint8_t* dstY, uint8_t* dstUV, int32_t dstStrideY, int32_t dstStrideUV, int32_t width,
                    int32_t height, int32_t rightPad, int32_t bottomPad);

// Bilinear scaling of 32-bit pixels, each byte by itself, with 11-bit weights.
void ScaleBilinear32(const uint8_t* src, int32_t srcStride, int32_t srcWidth, int32_t srcHeight, uint8_t* dst,
                     int32_t dstStride, int32_t dstWidth, int32_t dstHeight);

}  // namespace Pelam
