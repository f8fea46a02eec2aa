// The portable kernels of the bilinear scaler: the general kernels, which sample the source at
// fixed-point positions, and the seven fixed-ratio block reductions. Optimised twins take the
// same arguments and give the same bytes; they are installed into the scaler's table
// (InstallBilinearKernels), never called directly.
#pragma once

#include <cstdint>

namespace ns_vpp {

// (source, source stride, target, target stride, width, height, x fraction, y fraction, x step,
// y step, last-column flag or, for the chroma-to-packed kernel, the luma bytes).
using ScaleGeneralFn = void (*)(const uint8_t* src, int src_stride, uint8_t* dst,
                                int dst_stride, int width, int height, int x0, int y0, int dx,
                                int dy, int last);
using ScaleUvToPackedFn = void (*)(const uint8_t* src, int src_stride, uint8_t* dst,
                                   int dst_stride, int width, int height, int x0, int y0,
                                   int dx, int dy, const uint8_t* luma);
// (source, source stride, target, target stride, blocks across, blocks down).
using DownscaleFn = void (*)(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride,
                             int width_groups, int height_groups);

// Kind 0: full-resolution planes, 16 x fraction bits, 15 y fraction bits.
void ScalePlane(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride,
                int width, int height, int x0, int y0, int dx, int dy, int last);
// Kind 1: half-resolution chroma planes, 15 fraction bits both ways, 64-bit products.
void ScaleChromaPlane(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride,
                      int width, int height, int x0, int y0, int dx, int dy, int last);
// Kind 2: packed 4-byte pixels, each byte its own channel; the last argument is not read.
void ScalePacked32(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride,
                   int width, int height, int x0, int y0, int dx, int dy, int last);
// Kind 3: interleaved chroma pairs to 4 bytes a pixel 0, Y, U, V; the luma bytes are taken in
// row order, so the luma rows of the call are exactly `width` bytes apart.
void ScaleNv12ToPacked32(const uint8_t* src, int src_stride, uint8_t* dst,
                         int dst_stride, int width, int height, int x0, int y0,
                         int dx, int dy, const uint8_t* luma);

void Downscale3to1(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride,
                   int width_groups, int height_groups);
void Downscale4to1(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride,
                   int width_groups, int height_groups);
// Also the colour converter's plane-halving routine.
void Downscale2to1(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride,
                   int width_groups, int height_groups);
void Downscale4to3(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride,
                   int width_groups, int height_groups);
void Downscale3to2(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride,
                   int width_groups, int height_groups);
void Downscale8to1(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride,
                   int width_groups, int height_groups);
void Downscale5to1(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride,
                   int width_groups, int height_groups);

// The scaler's kernel table: thirteen slots, two of them empty.
enum BilinearSlot {
  kSlotPlane = 0,
  kSlotChroma = 1,
  kSlotRgb32 = 2,
  kSlotEmpty3 = 3,
  kSlot3to1 = 4,
  kSlot4to1 = 5,
  kSlot2to1 = 6,
  kSlot4to3 = 7,
  kSlot3to2 = 8,
  kSlot8to1 = 9,
  kSlot5to1 = 10,
  kSlotEmpty11 = 11,
  kSlotUvToPacked = 12,
  kBilinearSlots = 13,
};

struct BilinearKernels {
  ScaleGeneralFn ScalePlane = nullptr;
  ScaleGeneralFn ScaleChromaPlane = nullptr;
  ScaleGeneralFn ScalePacked32 = nullptr;
  void* empty3 = nullptr;
  DownscaleFn fixed[7] = {};  // 3:1, 4:1, 2:1, 4:3, 3:2, 8:1, 5:1 (ratio bits 0..6)
  void* empty11 = nullptr;
  ScaleUvToPackedFn ScaleNv12ToPacked32 = nullptr;
};

// The optimised sets (SSE2 and AVX2 forms; null entries keep what is there). A null set stands
// for the set built in (on x86-64 the forms of vpp/x86, elsewhere none), which the two queries
// answer while nothing else is installed. Installed once, before any scaler is made (tests).
void InstallBilinearKernels(const BilinearKernels* sse2, const BilinearKernels* avx2);
const BilinearKernels* BilinearSse2Kernels();
const BilinearKernels* BilinearAvx2Kernels();

}  // namespace ns_vpp
