// Optimised forms of the bilinear scaler's kernels and their sets as the scaler's table takes
// them (SSE2 by flag 0x2: the packed 32-bit kernel and the 4:1, 2:1, 4:3, 8:1 and 5:1 ratios;
// AVX2 by 0x80: the seven ratios). The plane, chroma and chroma-to-packed kernels and the 3:1
// and 3:2 ratios keep their portable routines under SSE2 (the kernel bench shows them faster
// than SSE2 forms were). Each form gives its portable twin's bytes for every argument the twin
// takes and reads only what the twin reads: the packed form computes each output in vector lanes
// and hands a call with `last` set to the twin; the ratio forms take whole steps of groups and
// leave the groups at the end of a row to the twin.
#pragma once

#include <cstdint>

#include "codec/util/simd_target.h"
#include "vpp/scale_kernels.h"

namespace ns_vpp {

void ScalePacked32_SSE2(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride,
                        int width, int height, int x0, int y0, int dx, int dy, int last);

void Downscale4to1_SSE2(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride,
                        int width_groups, int height_groups);
void Downscale2to1_SSE2(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride,
                        int width_groups, int height_groups);
void Downscale4to3_SSE2(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride,
                        int width_groups, int height_groups);
void Downscale8to1_SSE2(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride,
                        int width_groups, int height_groups);
void Downscale5to1_SSE2(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride,
                        int width_groups, int height_groups);

HVQ_TARGET("avx2") void Downscale3to1_AVX2(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride,
                         int width_groups, int height_groups);
HVQ_TARGET("avx2") void Downscale4to1_AVX2(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride,
                         int width_groups, int height_groups);
HVQ_TARGET("avx2") void Downscale2to1_AVX2(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride,
                         int width_groups, int height_groups);
HVQ_TARGET("avx2") void Downscale4to3_AVX2(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride,
                         int width_groups, int height_groups);
HVQ_TARGET("avx2") void Downscale3to2_AVX2(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride,
                         int width_groups, int height_groups);
HVQ_TARGET("avx2") void Downscale8to1_AVX2(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride,
                         int width_groups, int height_groups);
HVQ_TARGET("avx2") void Downscale5to1_AVX2(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride,
                         int width_groups, int height_groups);

const BilinearKernels& BilinearSse2();
const BilinearKernels& BilinearAvx2();

}  // namespace ns_vpp
