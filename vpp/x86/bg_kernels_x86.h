// Optimised forms of the background extraction's kernel table (SSE2 by flag 0x2; AVX2 by flag
// 0x80 on the slots that have a form of that set; the 16x16 mask smoothing and the two window
// row sums keep their portable routines at every level, which the kernel bench shows faster). Each form takes its slot's arguments and
// gives the portable form's results bit for bit on every argument the slot takes: the float
// forms perform the portable single-precision operations in the same order (true division,
// correctly rounded square root, no fused multiply-add), the table lookups read the same tables,
// and forms built for the object's fixed shapes finish other shapes with a scalar tail or their
// portable twin. Every form reads only what its portable form reads.
#pragma once

#include <cstdint>

#include "codec/util/simd_target.h"
#include "vpp/bgextract/bg_kernels.h"

namespace ns_vpp {

void BlockColorSpread_SSE2(int32_t* max_brightness, int32_t* max_chroma, const uint8_t* r, const uint8_t* g,
                           const uint8_t* b, int stride);
void BuildEllipseRadii_SSE2(uint16_t* radii, uint16_t a, uint16_t b, uint16_t c, uint16_t d, const float* cos2,
                            const float* sin2);
void BlendMacroblock_SSE2(uint8_t* dst_y, uint8_t* dst_u, uint8_t* dst_v, int dst_stride, const uint8_t* fg_y,
                          const uint8_t* fg_u, const uint8_t* fg_v, int fg_stride, const uint8_t* bg_y,
                          const uint8_t* bg_u, const uint8_t* bg_v, int bg_stride, const uint8_t* alpha,
                          int alpha_stride);
void SmoothMask4x4_SSE2(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride);
void BoxMean5x5Block4x4_SSE2(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride);
uint32_t AlphaFromAngle4x4_SSE2(const uint8_t* r, const uint8_t* g, const uint8_t* b, int stride,
                                const uint8_t* key, const uint32_t* thresholds, uint8_t* alpha, int alpha_stride);
uint32_t AlphaFromDistance4x4_SSE2(const uint8_t* r, const uint8_t* g, const uint8_t* b, int stride,
                                   uint8_t* alpha, int alpha_stride, uint8_t key_r, uint8_t key_g, uint8_t key_b,
                                   const uint8_t* sqrt_table, int16_t inner_low, int16_t inner_high,
                                   int16_t chroma_inner, int16_t chroma_outer, int16_t outer_low,
                                   int16_t outer_high);
void UpscaleMask4x_SSE2(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride);
void MultiplyPlanes_SSE2(uint16_t* dst, const uint8_t* a, const uint8_t* b, int stride, int rows, int cols);
void GuidedProducts8x8_SSE2(uint16_t* products, const uint8_t* r, const uint8_t* g, const uint8_t* b,
                            const uint8_t* p, int stride);
void GuidedSolveBlock4x4_SSE2(float* coefficients, const uint32_t* sums, const float* factors);
void GuidedApplyBlock4x4_SSE2(uint8_t* alpha, uint8_t* summary, const float* coefficients, const uint8_t* r,
                              const uint8_t* g, const uint8_t* b, int stride);
void SuppressSpillMacroblock_SSE2(uint8_t* dst_y, uint8_t* dst_u, uint8_t* dst_v, int dst_stride,
                                  const uint8_t* src_y, const uint8_t* src_u, const uint8_t* src_v,
                                  int src_stride, const uint8_t* alpha, int alpha_stride, const int32_t* spill);
void BoxSum5x5Block4x4_SSE2(uint32_t* sums, int sums_stride, const uint8_t* src, int src_stride);
void BoxSum5x5Block4x4U16_SSE2(uint32_t* sums, int sums_stride, const uint16_t* src, int src_stride);
void GuidedSolveRows_SSE2(float* a_r, float* a_g, float* a_b, float* b, const float* factors,
                          const uint32_t* sums, int plane_stride, int width, int height, int row_stride);
void GuidedApplyUniform4x4_SSE2(uint8_t* alpha, uint8_t* summary, const float* coefficient_set, const uint8_t* r,
                                const uint8_t* g, const uint8_t* b, int stride);
void CopyMacroblockRows_SSE2(uint8_t* dst_y, const uint8_t* src_y, int dst_stride, int src_stride,
                             uint8_t* dst_u, const uint8_t* src_u, uint8_t* dst_v, const uint8_t* src_v,
                             int rows);

HVQ_TARGET("avx2") void BlockColorSpread_AVX2(int32_t* max_brightness, int32_t* max_chroma, const uint8_t* r,
                                              const uint8_t* g, const uint8_t* b, int stride);
HVQ_TARGET("avx2") void BlendMacroblock_AVX2(uint8_t* dst_y, uint8_t* dst_u, uint8_t* dst_v, int dst_stride,
                                             const uint8_t* fg_y, const uint8_t* fg_u, const uint8_t* fg_v,
                                             int fg_stride, const uint8_t* bg_y, const uint8_t* bg_u,
                                             const uint8_t* bg_v, int bg_stride, const uint8_t* alpha,
                                             int alpha_stride);
HVQ_TARGET("avx2") void BoxMean5x5Block4x4_AVX2(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride);
HVQ_TARGET("avx2") uint32_t AlphaFromAngle4x4_AVX2(const uint8_t* r, const uint8_t* g, const uint8_t* b, int stride,
                                                   const uint8_t* key, const uint32_t* thresholds, uint8_t* alpha,
                                                   int alpha_stride);
HVQ_TARGET("avx2") uint32_t AlphaFromDistance4x4_AVX2(const uint8_t* r, const uint8_t* g, const uint8_t* b,
                                                      int stride, uint8_t* alpha, int alpha_stride, uint8_t key_r,
                                                      uint8_t key_g, uint8_t key_b, const uint8_t* sqrt_table,
                                                      int16_t inner_low, int16_t inner_high, int16_t chroma_inner,
                                                      int16_t chroma_outer, int16_t outer_low, int16_t outer_high);
HVQ_TARGET("avx2") void UpscaleMask4x_AVX2(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride);
HVQ_TARGET("avx2") void MultiplyPlanes_AVX2(uint16_t* dst, const uint8_t* a, const uint8_t* b, int stride, int rows,
                                            int cols);
HVQ_TARGET("avx2") void GuidedProducts8x8_AVX2(uint16_t* products, const uint8_t* r, const uint8_t* g,
                                               const uint8_t* b, const uint8_t* p, int stride);
HVQ_TARGET("avx2") void GuidedSolveBlock4x4_AVX2(float* coefficients, const uint32_t* sums, const float* factors);
HVQ_TARGET("avx2") void GuidedApplyBlock4x4_AVX2(uint8_t* alpha, uint8_t* summary, const float* coefficients,
                                                 const uint8_t* r, const uint8_t* g, const uint8_t* b, int stride);
HVQ_TARGET("avx2") void SuppressSpillMacroblock_AVX2(uint8_t* dst_y, uint8_t* dst_u, uint8_t* dst_v, int dst_stride,
                                                     const uint8_t* src_y, const uint8_t* src_u,
                                                     const uint8_t* src_v, int src_stride, const uint8_t* alpha,
                                                     int alpha_stride, const int32_t* spill);
HVQ_TARGET("avx2") void BoxSum5x5Block4x4_AVX2(uint32_t* sums, int sums_stride, const uint8_t* src, int src_stride);
HVQ_TARGET("avx2") void BoxSum5x5Block4x4U16_AVX2(uint32_t* sums, int sums_stride, const uint16_t* src,
                                                  int src_stride);
HVQ_TARGET("avx2") void GuidedSolveRows_AVX2(float* a_r, float* a_g, float* a_b, float* b, const float* factors,
                                             const uint32_t* sums, int plane_stride, int width, int height,
                                             int row_stride);

// The built-in sets as FillBgKernels lays them over the portable table: all 24 slots for SSE2;
// for AVX2 the slots of kBgAvx2Slots (null in 1, 2, 5, 19 and 22).
const hvqBgKernels& BgKernelsSse2();
const hvqBgKernels& BgKernelsAvx2();

}  // namespace ns_vpp
