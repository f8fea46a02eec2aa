// Optimised forms of spatial denoising's four slots (the two blocks of eight and the two row
// filters) and the run kernels the rows call directly (SSE2 by flag 0x2, AVX2 by flag 0x80).
// Each row form cuts a row exactly as DenoiseRowSigma / DenoiseRowSmooth do (the same
// groups of 8 to the sigma or 5x5 block, the same 3x3 tail and copies) and gives their bytes for
// every width; the run kernels take consecutive groups of 8 (SSE2) or 16 (AVX2) samples.
#pragma once

#include <cstdint>

#include "codec/util/simd_target.h"
#include "vpp/denoise.h"

namespace ns_vpp {

// (first sample, target, source stride, groups of 8)
using DenoiseGroupsFn = void (*)(const uint8_t* src, uint8_t* dst, int src_stride, int groups);
// The row partition of DenoiseRowSigma / DenoiseRowSmooth with the groups of 8 handed to
// `groups` (the copies and the 3x3 tail as the twins do them).
void denoise_row_luma_by_groups(const uint8_t* src, uint8_t* dst, int src_stride, int width, DenoiseGroupsFn groups);
void denoise_row_chroma_by_groups(const uint8_t* src, uint8_t* dst, int src_stride, int width, DenoiseGroupsFn groups);

void Sigma3x3Run_SSE2(const uint8_t* src, uint8_t* dst, int src_stride, int groups);
void Smooth5x5Run_SSE2(const uint8_t* src, uint8_t* dst, int src_stride, int groups);
// The block slots: one group of the run kernels.
void Sigma3x3Block8_SSE2(const uint8_t* src, uint8_t* dst, int src_stride);
void Smooth5x5Block8_SSE2(const uint8_t* src, uint8_t* dst, int src_stride);
void DenoiseRowSigma_SSE2(const uint8_t* src, uint8_t* dst, int src_stride, int width);
void DenoiseRowSmooth_SSE2(const uint8_t* src, uint8_t* dst, int src_stride, int width);

HVQ_TARGET("avx2") void Sigma3x3Run_AVX2(const uint8_t* src, uint8_t* dst, int src_stride, int groups);
HVQ_TARGET("avx2") void Smooth5x5Run_AVX2(const uint8_t* src, uint8_t* dst, int src_stride, int groups);
HVQ_TARGET("avx2") void Sigma3x3Block8_AVX2(const uint8_t* src, uint8_t* dst, int src_stride);
HVQ_TARGET("avx2") void Smooth5x5Block8_AVX2(const uint8_t* src, uint8_t* dst, int src_stride);
HVQ_TARGET("avx2") void DenoiseRowSigma_AVX2(const uint8_t* src, uint8_t* dst, int src_stride, int width);
HVQ_TARGET("avx2") void DenoiseRowSmooth_AVX2(const uint8_t* src, uint8_t* dst, int src_stride, int width);

const DenoiseKernels& DenoiseSse2();
const DenoiseKernels& DenoiseAvx();

}  // namespace ns_vpp
