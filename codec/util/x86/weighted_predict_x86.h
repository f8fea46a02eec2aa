// The SSE2 routines of hvqCWeightedPredict's kernel table (x86-64 only), each with its slot's
// signature. Products are formed in 32 bits, so the results equal the plain routines' for every
// weight within -32768..32767 (the syntax allows -128..127); the plane routines take any width
// (16 samples at a time, then 8, then one by one) and need no alignment.
#pragma once

#include <cstdint>

#include "codec/util/simd_target.h"

#if HVQ_X86_KERNELS
namespace ns_avc {

class hvqCWeightedPredict;

uint32_t wp_plane_sum_sse2(const uint8_t* src, int stride, int width, int height);
void wp_plane_scale_sse2(uint8_t* dst, const uint8_t* src, int stride, int width, int height, int weight, int shift);
void wp_block_w4_sse2(uint8_t* dst, int ds, const uint8_t* src, int ss, int height, int log_wd, int weight, int offset);
void wp_block_w8_sse2(uint8_t* dst, int ds, const uint8_t* src, int ss, int height, int log_wd, int weight, int offset);
void wp_block_w16_sse2(uint8_t* dst, int ds, const uint8_t* src, int ss, int height, int log_wd, int weight, int offset);

void InstallWeightedPredictSse2(hvqCWeightedPredict* p);

}  // namespace ns_avc
#endif
