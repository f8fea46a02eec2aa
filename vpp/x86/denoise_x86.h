// Optimised forms of spatial denoising's two row slots and the block and run kernels they call
// directly (SSE2 by flag 0x2; by flag 0x80 the forms named _avx, which carry the AVX2 target).
// Each row form cuts a row exactly as denoise_row_luma_c / denoise_row_chroma_c do (the same
// groups of 8 to the sigma or 5x5 block, the same 3x3 tail and copies) and gives their bytes for
// every width; the run kernels take consecutive groups of 8 (SSE2) or 16 (AVX) samples.
#pragma once

#include <cstdint>

#include "codec/util/simd_target.h"
#include "vpp/denoise.h"

namespace ns_vpp {

// (first sample, target, source stride, groups of 8)
using DenoiseGroupsFn = void (*)(const uint8_t* src, uint8_t* dst, int src_stride, int groups);
// The row partition of denoise_row_luma_c / denoise_row_chroma_c with the groups of 8 handed to
// `groups` (the copies and the 3x3 tail as the twins do them).
void denoise_row_luma_by_groups(const uint8_t* src, uint8_t* dst, int src_stride, int width, DenoiseGroupsFn groups);
void denoise_row_chroma_by_groups(const uint8_t* src, uint8_t* dst, int src_stride, int width, DenoiseGroupsFn groups);

void denoise_bilateral_8xn_sse2(const uint8_t* src, uint8_t* dst, int src_stride, int groups);
void denoise_gauss5_8xn_sse2(const uint8_t* src, uint8_t* dst, int src_stride, int groups);
void denoise_row_luma_sse2(const uint8_t* src, uint8_t* dst, int src_stride, int width);
void denoise_row_chroma_sse2(const uint8_t* src, uint8_t* dst, int src_stride, int width);

HVQ_TARGET("avx2") void denoise_bilateral_16xn_avx(const uint8_t* src, uint8_t* dst, int src_stride, int groups);
HVQ_TARGET("avx2") void denoise_gauss5_16xn_avx(const uint8_t* src, uint8_t* dst, int src_stride, int groups);
HVQ_TARGET("avx2") void denoise_bilateral_8_avx(const uint8_t* src, uint8_t* dst, int src_stride);
HVQ_TARGET("avx2") void denoise_gauss5_8_avx(const uint8_t* src, uint8_t* dst, int src_stride);
HVQ_TARGET("avx2") void denoise_row_luma_avx(const uint8_t* src, uint8_t* dst, int src_stride, int width);
HVQ_TARGET("avx2") void denoise_row_chroma_avx(const uint8_t* src, uint8_t* dst, int src_stride, int width);

const DenoiseKernels& DenoiseSse2();
const DenoiseKernels& DenoiseAvx();

}  // namespace ns_vpp
