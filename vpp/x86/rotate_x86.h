// Optimised forms of the rotation's entries and the sets its table takes (SSE2 by flag 0x2 for
// all six entries, SSSE3 by 0x8 for the 180-degree pair). The plane forms move 16x16 blocks
// (180 degrees: 16-byte row pieces) with aligned loads and stores: source, target and both
// strides multiples of 16, as the rotation's luma guard makes them. The chroma forms move 8x8
// blocks (8-byte pieces) at any alignment. Sizes that are not whole blocks go to the portable
// routine; a zero width or height writes nothing.
#pragma once

#include <cstdint>

#include "codec/util/simd_target.h"
#include "vpp/rotate.h"

namespace ns_vpp {

void Rotate90Plane_SSE2(const uint8_t* src, uint8_t* dst, int width, int height,
                        int src_stride, int dst_stride);
void Rotate90Chroma_SSE2(const uint8_t* src, uint8_t* dst, int width, int height,
                         int src_stride, int dst_stride);
void Rotate270Plane_SSE2(const uint8_t* src, uint8_t* dst, int width, int height,
                         int src_stride, int dst_stride);
void Rotate270Chroma_SSE2(const uint8_t* src, uint8_t* dst, int width, int height,
                          int src_stride, int dst_stride);
void Rotate180Plane_SSE2(const uint8_t* src, uint8_t* dst, int width, int height,
                         int src_stride, int dst_stride);
void Rotate180Chroma_SSE2(const uint8_t* src, uint8_t* dst, int width, int height,
                          int src_stride, int dst_stride);
HVQ_TARGET("ssse3") void Rotate180Plane_SSSE3(const uint8_t* src, uint8_t* dst, int width, int height,
                                              int src_stride, int dst_stride);
HVQ_TARGET("ssse3") void Rotate180Chroma_SSSE3(const uint8_t* src, uint8_t* dst, int width, int height,
                                               int src_stride, int dst_stride);

const RotateKernels& RotateSse2();
const RotateKernels& RotateSsse3();

}  // namespace ns_vpp
