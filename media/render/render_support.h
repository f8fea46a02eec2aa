// Support routines of the render objects and drawing contexts: the guarded pixel copies, bitmap
// readers and writers, surface-format lists, crop alignment and small geometry helpers.
//
// A guarded routine reports a fault of its work through an int flag the caller passes (0 before
// starting, 1 when the work faulted) instead of ending the process. Linux has no safe way to
// survive an access violation, so the work runs directly; faults come from the test hook in
// render_testing.h, which stops a routine part-way as a fault would.
#pragma once

#include <cstdint>

#include "media/render/render_object.h"

namespace Pelam {

// ---- workers (width in pixels, rows, source and stride, destination and stride; strides in
// bytes, either may be negative) ----
void ExpandMask1To32(int width, int rows, const uint8_t* src, int srcStride, uint8_t* dst, int dstStride);
void CopyRgb32Rows(int width, int rows, const uint8_t* src, int srcStride, uint8_t* dst, int dstStride);
void Rgb32ToRgb24(int width, int rows, const uint8_t* src, int srcStride, uint8_t* dst, int dstStride);
void Rgb32ToRgb555(int width, int rows, const uint8_t* src, int srcStride, uint8_t* dst, int dstStride);
void Rgb32ToRgb565(int width, int rows, const uint8_t* src, int srcStride, uint8_t* dst, int dstStride);
void Rgb24ToRgb32(int width, int rows, const uint8_t* src, int srcStride, uint8_t* dst, int dstStride);
void CopyRgb24Rows(int width, int rows, const uint8_t* src, int srcStride, uint8_t* dst, int dstStride);
void Rgb24ToRgb555(int width, int rows, const uint8_t* src, int srcStride, uint8_t* dst, int dstStride);
void Rgb24ToRgb565(int width, int rows, const uint8_t* src, int srcStride, uint8_t* dst, int dstStride);
void CopyRows16(int width, int rows, const uint8_t* src, int srcStride, uint8_t* dst, int dstStride);
void SwapBytes16(int width, int rows, const uint8_t* src, int srcStride, uint8_t* dst, int dstStride);

// ---- guarded copies ----
using RowWorker = void (*)(int, int, const uint8_t*, int, uint8_t*, int);
void GuardedExpandMask1To32(int width, int rows, const uint8_t* src, int srcStride, uint8_t* dst, int dstStride,
                            int* fault);
void GuardedCopyRgb32Rows(int width, int rows, const uint8_t* src, int srcStride, uint8_t* dst, int dstStride,
                          int* fault);
void GuardedRgb32ToRgb24(int width, int rows, const uint8_t* src, int srcStride, uint8_t* dst, int dstStride,
                         int* fault);
void GuardedRgb32ToRgb555(int width, int rows, const uint8_t* src, int srcStride, uint8_t* dst, int dstStride,
                          int* fault);
void GuardedRgb32ToRgb565(int width, int rows, const uint8_t* src, int srcStride, uint8_t* dst, int dstStride,
                          int* fault);
void GuardedRgb24ToRgb32(int width, int rows, const uint8_t* src, int srcStride, uint8_t* dst, int dstStride,
                         int* fault);
void GuardedCopyRgb24Rows(int width, int rows, const uint8_t* src, int srcStride, uint8_t* dst, int dstStride,
                          int* fault);
void GuardedRgb24ToRgb555(int width, int rows, const uint8_t* src, int srcStride, uint8_t* dst, int dstStride,
                          int* fault);
void GuardedRgb24ToRgb565(int width, int rows, const uint8_t* src, int srcStride, uint8_t* dst, int dstStride,
                          int* fault);
void GuardedCopyRows16(int width, int rows, const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int* fault);
void GuardedSwapBytes16(int width, int rows, const uint8_t* src, int srcStride, uint8_t* dst, int dstStride,
                        int* fault);
// Planar copies: (width, height, source planes and strides, destination planes and strides).
void GuardedCopyI420(int width, int height, const uint8_t* srcY, const uint8_t* srcU, const uint8_t* srcV,
                     int srcStrideY, int srcStrideU, int srcStrideV, uint8_t* dstY, uint8_t* dstU, uint8_t* dstV,
                     int dstStrideY, int dstStrideU, int dstStrideV, int* fault);
void GuardedI420ToNv12(int width, int height, const uint8_t* srcY, const uint8_t* srcU, const uint8_t* srcV,
                       int srcStrideY, int srcStrideC, uint8_t* dstY, uint8_t* dstUV, int dstStride, int* fault);
void GuardedCopyPlanes3(int width, int height, const uint8_t* src0, const uint8_t* src1, const uint8_t* src2,
                        int srcStride0, int srcStride1, int srcStride2, uint8_t* dst0, uint8_t* dst1, uint8_t* dst2,
                        int dstStride0, int dstStride1, int dstStride2, int* fault);
void GuardedI444ToI420(int width, int height, const uint8_t* srcY, const uint8_t* srcU, const uint8_t* srcV,
                       int srcStride, uint8_t* dstY, uint8_t* dstU, uint8_t* dstV, int dstStrideY, int dstStrideC,
                       int* fault);
void GuardedCopyNv12(int width, int height, const uint8_t* srcY, const uint8_t* srcUV, int srcStride, uint8_t* dstY,
                     uint8_t* dstUV, int dstStride, int* fault);
// Padded copies into a larger destination (dstWidth x dstHeight): edges repeated.
void GuardedCopyNv12Padded(int width, int height, const uint8_t* srcY, const uint8_t* srcUV, int srcStride,
                           uint8_t* dstY, uint8_t* dstUV, int dstStride, int dstWidth, int dstHeight, int* fault);
void GuardedCopyPacked422PadRight(int width, int height, const uint8_t* src, int srcStride, uint8_t* dst,
                                  int dstStride, int dstWidth, int dstHeight, int* fault);
// The engine's padding copy of packed 4:2:2 rows (CopyRows16PadRight): each row extended by
// rightPad pixels in pairs that repeat the last four bytes with byte 0 replaced by byte 2 (for
// Y0 U Y1 V: the last luma twice), then bottomPad copies of the last row.
void GuardedCopyRows16PadRight(int rows, int width, const uint8_t* src, int srcStride, uint8_t* dst, int dstStride,
                               int rightPad, int bottomPad, int* fault);
void GuardedCopyI420Padded(int width, int height, const uint8_t* srcY, const uint8_t* srcU, const uint8_t* srcV,
                           int srcStrideY, int srcStrideC, uint8_t* dstY, uint8_t* dstU, uint8_t* dstV, int dstStrideY,
                           int dstStrideC, int dstWidth, int dstHeight, int* fault);

// ---- free frame conversions ----
// The cropped part (x, y, w, h) of an I420, YV12 or I444 frame into I420 planes (the destination
// always gets Y, U, V). Other formats convert nothing.
void ConvertFrameToI420(const RenderFrameDesc* f, int x, int y, int w, int h, uint8_t* dstY, uint8_t* dstU,
                        uint8_t* dstV, int strideY, int strideU, int strideV, int* fault);
void ConvertFrameToNv12(const RenderFrameDesc* f, int x, int y, int w, int h, uint8_t* dstY, uint8_t* dstUV,
                        int stride, int* fault);

// ---- bitmaps ----
// The bitmap's pixels in the layout *info asks for (the caller fills width, height, 32 bits);
// freed with delete[] (*virtualAlloc is always 0 here). Null on failure.
uint8_t* ReadBitmapBits(plat::win::bitmap_info_header* info, HBITMAP bitmap, int* virtualAlloc);
// A new 32-bit top-down bitmap of the frame's crop with the pointer drawn at `pointer` when
// shape and pointer are both given; null on any failure.
HBITMAP RenderFrameToBitmap(CRenderObjectBaseImp* object, const RenderFrameDesc* frame,
                            const RenderCursorShape* shape, const RECT* pointer);

// ---- formats and geometry ----
int GetSurfaceFourccs(const uint32_t** out, uint32_t fourcc);
int GetSourceFourccs(const uint32_t** out);
void AlignCropRect(int format, const PelamRect* crop, PelamRect* shown, int alignedSize[2]);
void AlignCropOrigin(int size[2], int position[2], int crop[2], int formatA, int formatB);
// Left/top/right/bottom of a rectangle; a negative width or height is a mirrored extent.
void RectToWinRect(const PelamRect* r, RECT* out);
int TestBit(int n, const uint8_t* bits);
void ApplyXform(const XFORM* x, float* y, float* xCoord);
void ScaleXformTranslation(XFORM* x, float a, float b);

// The Basic Render Driver's adapter ids: the software adapter, which the drawing contexts avoid.
inline bool IsBasicRenderDriverId(uint32_t vendor, uint32_t device) { return vendor == 0x1414 && device == 0x8C; }

}  // namespace Pelam
