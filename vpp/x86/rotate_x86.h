// Optimised forms of the rotation's pairs and the sets its table takes (SSE2 by flag 0x2 for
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

void rotate_90_luma_16x16_sse2(const uint8_t* src, uint8_t* dst, int width, int height,
                               int src_stride, int dst_stride);
void rotate_90_chroma_8x8_sse2(const uint8_t* src, uint8_t* dst, int width, int height,
                               int src_stride, int dst_stride);
void rotate_270_luma_16x16_sse2(const uint8_t* src, uint8_t* dst, int width, int height,
                                int src_stride, int dst_stride);
void rotate_270_chroma_8x8_sse2(const uint8_t* src, uint8_t* dst, int width, int height,
                                int src_stride, int dst_stride);
void rotate_180_luma_16_sse2(const uint8_t* src, uint8_t* dst, int width, int height,
                             int src_stride, int dst_stride);
void rotate_180_chroma_8_sse2(const uint8_t* src, uint8_t* dst, int width, int height,
                              int src_stride, int dst_stride);
HVQ_TARGET("ssse3") void rotate_180_luma_16_ssse3(const uint8_t* src, uint8_t* dst, int width, int height,
                                                  int src_stride, int dst_stride);
HVQ_TARGET("ssse3") void rotate_180_chroma_8_ssse3(const uint8_t* src, uint8_t* dst, int width, int height,
                                                   int src_stride, int dst_stride);

const RotateKernels& RotateSse2();
const RotateKernels& RotateSsse3();

}  // namespace ns_vpp
