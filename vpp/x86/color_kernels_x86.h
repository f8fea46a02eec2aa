// Optimised forms of the colour converter's routines and their sets as the converter's table
// takes them (SSE2 by flag 0x2, then AVX2 by 0x80; entries left null keep what is there). Each
// gives its portable twin's bytes for every argument the twin takes: negative strides, any
// alignment; a row narrower than a form's step, or arguments outside the shape a form is built
// for, are handed to the twin.
#pragma once

#include <cstdint>

#include "codec/util/simd_target.h"
#include "vpp/color_kernels.h"

namespace ns_vpp {

// SSE2.
template <uint32_t F, int Full>
void PackedToI420_SSE2(const uint8_t* src, int src_stride, uint8_t* y, uint8_t* u, uint8_t* v,
                       int width, int rows, int y_stride, int uv_stride);
template <uint32_t F, int Full>
void PackedToI444_SSE2(const uint8_t* src, int src_stride, uint8_t* y, uint8_t* u, uint8_t* v,
                       int width, int rows, int y_stride, int uv_stride);
template <uint32_t F, int Full>
void I420ToPacked_SSE2(uint8_t* dst, int dst_stride, const uint8_t* y, const uint8_t* u,
                       const uint8_t* v, int width, int rows, int y_stride, int uv_stride);
template <uint32_t F>
void YuvPackedToI420_SSE2(const uint8_t* src, int src_stride, uint8_t* y, uint8_t* u,
                          uint8_t* v, int width, int rows, int y_stride, int uv_stride);
template <uint32_t F>
void I420ToYuvPacked_SSE2(uint8_t* dst, int dst_stride, const uint8_t* y, const uint8_t* u,
                          const uint8_t* v, int width, int rows, int y_stride, int uv_stride);
template <int Full>
void I420ToPlanarRgb_SSE2(uint8_t* r, uint8_t* g, uint8_t* b, int dst_stride, const uint8_t* y,
                          const uint8_t* u, const uint8_t* v, int width, int rows, int y_stride,
                          int uv_stride);
template <int Full>
void PlanarRgbToI420_SSE2(const uint8_t* r, const uint8_t* g, const uint8_t* b, int src_stride,
                          uint8_t* y, uint8_t* u, uint8_t* v, int width, int rows, int y_stride,
                          int uv_stride);
template <int Full>
void nv12_to_rgbp_sse2(uint8_t* r, uint8_t* g, uint8_t* b, int dst_stride, const uint8_t* y,
                       const uint8_t* chroma, int width, int rows, int y_stride, int c_stride);
template <int Full>
void nv21_to_rgbp_sse2(uint8_t* r, uint8_t* g, uint8_t* b, int dst_stride, const uint8_t* y,
                       const uint8_t* chroma, int width, int rows, int y_stride, int c_stride);
void bgr24_to_rgbp_sse2(uint8_t* d0, uint8_t* d1, uint8_t* d2, int dst_stride,
                        const uint8_t* src, int src_stride, int width, int rows);
void rgb24_to_rgbp_sse2(uint8_t* d0, uint8_t* d1, uint8_t* d2, int dst_stride,
                        const uint8_t* src, int src_stride, int width, int rows);
void PlanarRgbToRgba_SSE2(const uint8_t* r, const uint8_t* g, const uint8_t* b, int src_stride,
                          uint8_t* dst, int dst_stride, int width, int rows);

// AVX2.
template <uint32_t F, int Full>
HVQ_TARGET("avx2") void PackedToI420_AVX2(const uint8_t* src, int src_stride, uint8_t* y, uint8_t* u, uint8_t* v,
                      int width, int rows, int y_stride, int uv_stride);
template <uint32_t F>
HVQ_TARGET("avx2") void YuvPackedToI420_AVX2(const uint8_t* src, int src_stride, uint8_t* y, uint8_t* u,
                            uint8_t* v, int width, int rows, int y_stride, int uv_stride);
template <uint32_t F>
HVQ_TARGET("avx2") void I420ToYuvPacked_AVX2(uint8_t* dst, int dst_stride, const uint8_t* y, const uint8_t* u,
                            const uint8_t* v, int width, int rows, int y_stride, int uv_stride);
HVQ_TARGET("avx2") void SplitChroma_AVX2(uint8_t* out_a, uint8_t* out_b, const uint8_t* in_a,
                                         const uint8_t* in_b, int count, int rows, int out_stride,
                                         int in_stride, int join);
template <int Full>
HVQ_TARGET("avx2") void I420ToPlanarRgb_AVX2(uint8_t* r, uint8_t* g, uint8_t* b, int dst_stride, const uint8_t* y,
                       const uint8_t* u, const uint8_t* v, int width, int rows, int y_stride,
                       int uv_stride);
template <int Full>
HVQ_TARGET("avx2") void PlanarRgbToI420_AVX2(const uint8_t* r, const uint8_t* g, const uint8_t* b, int src_stride,
                       uint8_t* y, uint8_t* u, uint8_t* v, int width, int rows, int y_stride,
                       int uv_stride);
template <int Full>
HVQ_TARGET("avx2") void nv12_to_rgbp_avx2(uint8_t* r, uint8_t* g, uint8_t* b, int dst_stride, const uint8_t* y,
                       const uint8_t* chroma, int width, int rows, int y_stride, int c_stride);
template <int Full>
HVQ_TARGET("avx2") void nv21_to_rgbp_avx2(uint8_t* r, uint8_t* g, uint8_t* b, int dst_stride, const uint8_t* y,
                       const uint8_t* chroma, int width, int rows, int y_stride, int c_stride);
HVQ_TARGET("avx2") void bgr24_to_rgbp_avx2(uint8_t* d0, uint8_t* d1, uint8_t* d2, int dst_stride,
                        const uint8_t* src, int src_stride, int width, int rows);
HVQ_TARGET("avx2") void rgb24_to_rgbp_avx2(uint8_t* d0, uint8_t* d1, uint8_t* d2, int dst_stride,
                        const uint8_t* src, int src_stride, int width, int rows);
HVQ_TARGET("avx2") void PlanarRgbToRgba_AVX2(const uint8_t* r, const uint8_t* g, const uint8_t* b, int src_stride,
                         uint8_t* dst, int dst_stride, int width, int rows);

// The sets: SSE2 over positions 0-23, the full-range 25, 27, 29, 31, 32-34, 37, 43, 45, 47, 49,
// 51, 53, 91-93, 95, 97, 98 and the second group's 0-2; AVX2 over 4-11, 32-39, 91-93, 95, 97 and
// the second group's 0-2. The positions left out keep their portable routines, which the kernel
// bench shows faster than the forms that were there.
const ColorSpaceCvtKernels& ColorSpaceCvtSse2();
const ColorSpaceCvtKernels& ColorSpaceCvtAvx2();

}  // namespace ns_vpp
