// Optimised forms of the bilinear scaler's kernels and their sets as the scaler's table takes
// them (SSE2 by flag 0x2: the general kernels and all seven ratios; AVX2 by 0x80: the seven
// ratios). Each gives its portable twin's bytes for every argument the twin takes and reads
// only what the twin reads: the general forms compute each output in vector lanes and hand a
// call with `last` set to the twin; the ratio forms take whole steps of groups and leave the
// groups at the end of a row to the twin.
#pragma once

#include <cstdint>

#include "codec/util/simd_target.h"
#include "vpp/scale_kernels.h"

namespace ns_vpp {

void scale_bilinear_plane_sse2(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride,
                               int width, int height, int x0, int y0, int dx, int dy, int last);
void scale_bilinear_chroma_sse2(const uint8_t* src, int src_stride, uint8_t* dst,
                                int dst_stride, int width, int height, int x0, int y0, int dx,
                                int dy, int last);
void scale_bilinear_rgb32_sse2(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride,
                               int width, int height, int x0, int y0, int dx, int dy, int last);
void scale_bilinear_uv_to_packed_sse2(const uint8_t* src, int src_stride, uint8_t* dst,
                                      int dst_stride, int width, int height, int x0, int y0,
                                      int dx, int dy, const uint8_t* luma);

void downscale_3to1_sse2(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride,
                         int width_groups, int height_groups);
void downscale_4to1_sse2(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride,
                         int width_groups, int height_groups);
void downscale_2to1_sse2(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride,
                         int width_groups, int height_groups);
void downscale_4to3_sse2(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride,
                         int width_groups, int height_groups);
void downscale_3to2_sse2(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride,
                         int width_groups, int height_groups);
void downscale_8to1_sse2(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride,
                         int width_groups, int height_groups);
void downscale_5to1_sse2(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride,
                         int width_groups, int height_groups);

HVQ_TARGET("avx2") void downscale_3to1_avx2(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride,
                         int width_groups, int height_groups);
HVQ_TARGET("avx2") void downscale_4to1_avx2(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride,
                         int width_groups, int height_groups);
HVQ_TARGET("avx2") void downscale_2to1_avx2(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride,
                         int width_groups, int height_groups);
HVQ_TARGET("avx2") void downscale_4to3_avx2(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride,
                         int width_groups, int height_groups);
HVQ_TARGET("avx2") void downscale_3to2_avx2(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride,
                         int width_groups, int height_groups);
HVQ_TARGET("avx2") void downscale_8to1_avx2(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride,
                         int width_groups, int height_groups);
HVQ_TARGET("avx2") void downscale_5to1_avx2(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride,
                         int width_groups, int height_groups);

const BilinearKernels& BilinearSse2();
const BilinearKernels& BilinearAvx2();

}  // namespace ns_vpp
