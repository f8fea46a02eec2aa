// The optimised block measures of hvqCDistortion's table (x86-64 only): SAD in three alignment
// variants, the four-neighbour SAD, the 4x4-Hadamard SATD (SSE2, SSSE3, SSE4.1, AVX2), the
// 8x8-Hadamard SATD (SSE2, AVX2) and the 16x16 equality test (SSE2, SSE4.1). Each returns exactly
// what the plain routine of its slot returns.
//
// Alignment: "aligned" names a block whose address and stride are multiples of 16 (the source
// copies and the 16-byte grid positions the callers pass); every other access is unaligned and
// 4, 8 or 16 bytes wide, never beyond the block's right edge (the four-neighbour forms read the
// one-sample ring around the reference block, as the plain routines do).
#pragma once

#include <cstdint>

#include "codec/util/simd_target.h"

#if HVQ_X86_KERNELS
namespace ns_avc {

#define HVQ_DIST_MEASURE(name) int32_t name(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb)
#define HVQ_DIST_X4(name) void name(const uint8_t* cur, int32_t sc, const uint8_t* ref, int32_t sr, int32_t out[4])

// SSE2
HVQ_DIST_MEASURE(sad_4x4_sse2);
HVQ_DIST_MEASURE(sad_8x8_sse2);
HVQ_DIST_MEASURE(sad_8x16_sse2);
HVQ_DIST_MEASURE(sad_16x8_sse2);
HVQ_DIST_MEASURE(sad_16x16_sse2);
HVQ_DIST_MEASURE(sad_aligned_src_16x8_sse2);
HVQ_DIST_MEASURE(sad_aligned_src_16x16_sse2);
HVQ_DIST_MEASURE(sad_aligned_16x16_sse2);
HVQ_DIST_X4(sad_x4_16x16_sse2);
HVQ_DIST_X4(sad_x4_16x8_sse2);
HVQ_DIST_X4(sad_x4_8x16_sse2);
HVQ_DIST_X4(sad_x4_8x8_sse2);
HVQ_DIST_MEASURE(equal_16x16_aligned_src_sse2);
HVQ_DIST_MEASURE(equal_16x16_aligned_sse2);
HVQ_DIST_MEASURE(satd_4x4_sse2);
HVQ_DIST_MEASURE(satd_8x8_sse2);
HVQ_DIST_MEASURE(satd_8x16_sse2);
HVQ_DIST_MEASURE(satd_16x8_sse2);
HVQ_DIST_MEASURE(satd_16x16_sse2);
HVQ_DIST_MEASURE(satd_h8_8x8_sse2);
HVQ_DIST_MEASURE(satd_h8_8x16_sse2);
HVQ_DIST_MEASURE(satd_h8_16x8_sse2);
HVQ_DIST_MEASURE(satd_h8_16x16_sse2);

// SSSE3
HVQ_DIST_MEASURE(satd_4x4_ssse3);
HVQ_DIST_MEASURE(satd_8x8_ssse3);
HVQ_DIST_MEASURE(satd_8x16_ssse3);
HVQ_DIST_MEASURE(satd_16x8_ssse3);
HVQ_DIST_MEASURE(satd_16x16_ssse3);

// SSE4.1
HVQ_DIST_MEASURE(satd_4x4_sse41);
HVQ_DIST_MEASURE(satd_8x8_sse41);
HVQ_DIST_MEASURE(satd_8x16_sse41);
HVQ_DIST_MEASURE(satd_16x8_sse41);
HVQ_DIST_MEASURE(satd_16x16_sse41);
HVQ_DIST_MEASURE(equal_16x16_aligned_src_sse41);
HVQ_DIST_MEASURE(equal_16x16_aligned_sse41);

// AVX2 (each ends with VZEROUPPER)
HVQ_DIST_MEASURE(satd_8x8_avx2);
HVQ_DIST_MEASURE(satd_8x16_avx2);
HVQ_DIST_MEASURE(satd_16x8_avx2);
HVQ_DIST_MEASURE(satd_16x16_avx2);
HVQ_DIST_MEASURE(satd_h8_8x8_avx2);
HVQ_DIST_MEASURE(satd_h8_8x16_avx2);
HVQ_DIST_MEASURE(satd_h8_16x8_avx2);
HVQ_DIST_MEASURE(satd_h8_16x16_avx2);

}  // namespace ns_avc
#endif
