// The colour converter's elementary routines and their kernel table. Each routine converts a
// block of whole rows (one slice of one stage) and knows nothing of regions or threads; width
// and rows are luma sizes. Optimised twins take the same arguments and give the same bytes;
// they are installed into the table (InstallColorSpaceCvtKernels), never called directly.
//
// Arithmetic: 32-bit signed integers, >> an arithmetic shift, results clamped to 0..255. The
// range argument of a family is 0 for the limited BT.601 range and 1 for the full range.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vpp/scale_kernels.h"

namespace ns_vpp {

// (source, source stride, Y, U, V, width, rows, Y stride, U/V stride)
using PackedToYuvFn = void (*)(const uint8_t* src, int src_stride, uint8_t* y, uint8_t* u,
                               uint8_t* v, int width, int rows, int y_stride, int uv_stride);
// (target, target stride, Y, U, V, width, rows, Y stride, U/V stride)
using YuvToPackedFn = void (*)(uint8_t* dst, int dst_stride, const uint8_t* y, const uint8_t* u,
                               const uint8_t* v, int width, int rows, int y_stride,
                               int uv_stride);
// (first target, second target, first source, second source, count, rows, target stride,
// source stride, join switch)
using ChromaInterleaveFn = void (*)(uint8_t* out_a, uint8_t* out_b, const uint8_t* in_a,
                                    const uint8_t* in_b, int count, int rows, int out_stride,
                                    int in_stride, int join);
// (R, G, B targets, target stride, Y, U, V, width, rows, Y stride, U/V stride)
using YuvToRgbpFn = void (*)(uint8_t* r, uint8_t* g, uint8_t* b, int dst_stride,
                             const uint8_t* y, const uint8_t* u, const uint8_t* v, int width,
                             int rows, int y_stride, int uv_stride);
// (R, G, B sources, source stride, Y, U, V, width, rows, Y stride, U/V stride)
using RgbpToYuvFn = void (*)(const uint8_t* r, const uint8_t* g, const uint8_t* b,
                             int src_stride, uint8_t* y, uint8_t* u, uint8_t* v, int width,
                             int rows, int y_stride, int uv_stride);
// (R, G, B targets, target stride, Y, interleaved chroma, width, rows, Y stride, chroma stride)
using SemiToRgbpFn = void (*)(uint8_t* r, uint8_t* g, uint8_t* b, int dst_stride,
                              const uint8_t* y, const uint8_t* chroma, int width, int rows,
                              int y_stride, int c_stride);
// (first, second, third target plane, target stride, source, source stride, width, rows)
using PackedToRgbpFn = void (*)(uint8_t* d0, uint8_t* d1, uint8_t* d2, int dst_stride,
                                const uint8_t* src, int src_stride, int width, int rows);
// (R, G, B, source stride, target, target stride, width, rows)
using RgbpToRgbx32Fn = void (*)(const uint8_t* r, const uint8_t* g, const uint8_t* b,
                                int src_stride, uint8_t* dst, int dst_stride, int width,
                                int rows);

// The families, one instance per format (the codes of codec/util/yuv_picture.h) and range.
template <uint32_t F, int Full>
void PackedToI420(const uint8_t* src, int src_stride, uint8_t* y, uint8_t* u, uint8_t* v,
                  int width, int rows, int y_stride, int uv_stride);
template <uint32_t F, int Full>
void PackedToI444(const uint8_t* src, int src_stride, uint8_t* y, uint8_t* u, uint8_t* v,
                  int width, int rows, int y_stride, int uv_stride);
template <uint32_t F, int Full>
void I420ToPacked(uint8_t* dst, int dst_stride, const uint8_t* y, const uint8_t* u,
                  const uint8_t* v, int width, int rows, int y_stride, int uv_stride);
template <uint32_t F, int Full>
void I444ToPacked(uint8_t* dst, int dst_stride, const uint8_t* y, const uint8_t* u,
                  const uint8_t* v, int width, int rows, int y_stride, int uv_stride);
template <uint32_t F>
void YuvPackedToI420(const uint8_t* src, int src_stride, uint8_t* y, uint8_t* u, uint8_t* v,
                     int width, int rows, int y_stride, int uv_stride);
template <uint32_t F>
void I420ToYuvPacked(uint8_t* dst, int dst_stride, const uint8_t* y, const uint8_t* u,
                     const uint8_t* v, int width, int rows, int y_stride, int uv_stride);
void chroma_interleave_c(uint8_t* out_a, uint8_t* out_b, const uint8_t* in_a,
                         const uint8_t* in_b, int count, int rows, int out_stride,
                         int in_stride, int join);
template <int Full>
void I420ToPlanarRgb(uint8_t* r, uint8_t* g, uint8_t* b, int dst_stride, const uint8_t* y,
                     const uint8_t* u, const uint8_t* v, int width, int rows, int y_stride,
                     int uv_stride);
template <int Full>
void PlanarRgbToI420(const uint8_t* r, const uint8_t* g, const uint8_t* b, int src_stride,
                     uint8_t* y, uint8_t* u, uint8_t* v, int width, int rows, int y_stride,
                     int uv_stride);
template <int Full>
void nv12_to_rgbp_c(uint8_t* r, uint8_t* g, uint8_t* b, int dst_stride, const uint8_t* y,
                    const uint8_t* chroma, int width, int rows, int y_stride, int c_stride);
template <int Full>
void nv21_to_rgbp_c(uint8_t* r, uint8_t* g, uint8_t* b, int dst_stride, const uint8_t* y,
                    const uint8_t* chroma, int width, int rows, int y_stride, int c_stride);
void bgr24_to_rgbp_c(uint8_t* d0, uint8_t* d1, uint8_t* d2, int dst_stride, const uint8_t* src,
                     int src_stride, int width, int rows);
void rgb24_to_rgbp_c(uint8_t* d0, uint8_t* d1, uint8_t* d2, int dst_stride, const uint8_t* src,
                     int src_stride, int width, int rows);
void rgbx32_to_rgbp_c(uint8_t* d0, uint8_t* d1, uint8_t* d2, int dst_stride, const uint8_t* src,
                      int src_stride, int width, int rows);
void PlanarRgbToRgba(const uint8_t* r, const uint8_t* g, const uint8_t* b, int src_stride,
                     uint8_t* dst, int dst_stride, int width, int rows);

// The kernel table: 99 positions, then 4. Where a family has both ranges the limited-range
// routine comes first and the full-range one second, so a routine is position
// (first + range mode).
struct ColorSpaceCvtKernels {
  PackedToYuvFn PackedToI420[24];           //  0-23: RGB24 BGR24 RGBX32 BGRX32 XRGB32 XBGR32
                                            //        BGR565 BGR555 RGB565 RGB555 RGB444 BGR444
  PackedToYuvFn PackedToI444[8];            // 24-31: RGBX32 BGRX32 XRGB32 XBGR32
  PackedToYuvFn YuvPackedToI420[3];         // 32-34: YUY2 (and YUYV), YVYU, UYVY
  YuvToPackedFn I420ToYuvPacked[3];         // 35-37: the same three
  ChromaInterleaveFn SplitChroma[2];        // 38-39: NV12, NV21
  ChromaInterleaveFn MergeChroma[2];        // 40-41: NV12, NV21
  YuvToPackedFn I420ToPacked[24];           // 42-65: RGB24 BGR24 RGBX32 BGRX32 XRGB32 XBGR32
                                            //        BGR444 BGR565 BGR555 RGB565 RGB555 RGB444
  YuvToPackedFn I444ToPacked[24];           // 66-89: as I420ToPacked
  YuvToRgbpFn I420ToPlanarRgb[2];           // 90-91
  RgbpToYuvFn PlanarRgbToI420[2];           // 92-93
  SemiToRgbpFn SemiPlanarToPlanarRgb[4];    // 94-95: NV12, 96-97: NV21
  DownscaleFn Downscale2to1;                // 98: an I444 chroma plane halved both ways
  // The second group.
  PackedToRgbpFn PackedToPlanarRgb[2];  // 0: BGR24, 1: RGB24
  RgbpToRgbx32Fn PlanarRgbToRgba;       // 2
  PackedToRgbpFn PackedToPlanarRgb32;   // 3: RGBX32, or BGRX32 with the planes given B, G, R
};

// First positions of a format in the packed families; -1 for a format outside the family.
int PackedToI420Index(uint32_t format);
int PackedToI444Index(uint32_t format);
int I420ToPackedIndex(uint32_t format);  // also the order of i444_to_packed
int Packed422Index(uint32_t format);      // YUY2/YUYV 0, YVYU 1, UYVY 2

// Fills the table with the plain routines, then the optimised forms by flag bits (0x2, then 0x80;
// a null entry keeps what is there): the installed sets, or where none is installed the sets
// built in (on x86-64 the forms of vpp/x86, elsewhere none).
void FillColorSpaceCvtKernels(uint32_t cpu_flags, ColorSpaceCvtKernels* table);
void InstallColorSpaceCvtKernels(const ColorSpaceCvtKernels* sse2,
                                 const ColorSpaceCvtKernels* avx2);

// Bytes a pixel of a packed RGB code (1-12), 0 for others.
int RgbBytesPerPixel(uint32_t format);

}  // namespace ns_vpp
