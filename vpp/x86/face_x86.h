// Optimised forms of face beautification's table and the sets it takes: by flag 0x2 the 2:1
// reduction of the scaler's SSE2 set and the SSE2 bilinear doubling, by 0x10 the SSE4.1 forms of
// the transpose, the recursive filters, the averaging transpose, the combination and the blend,
// by 0x80 the scaler's AVX2 reduction. Each gives its portable twin's values for every argument
// (any width, row count and stride; the columns or rows after the last whole block by the twin),
// and none writes an input: the blend reads its table as given.
#pragma once

#include <cstdint>

#include "codec/util/simd_target.h"
#include "vpp/face_beautification.h"

namespace ns_vpp {

// The SSE2 form of UpsampleBilinear2x.
void UpsampleBilinear2x_SSE2(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride, int width, int rows);
// The same routine under the name of face beautification's table (its entry Upsample2x).
inline constexpr void (&Upsample2x_SSE2)(uint8_t*, int, const uint8_t*, int, int, int) = UpsampleBilinear2x_SSE2;

HVQ_TARGET("sse4.1")
void TransposeWiden_SSE41(const uint8_t* g, int g_stride, uint8_t* t, int t_stride, int16_t* a, int16_t* b,
                          int ab_pitch, int width, int rows);
HVQ_TARGET("sse4.1")
void RecursiveSmooth_SSE41(int16_t* v, int v_pitch, const uint8_t* g, int g_pitch, int length, int lines,
                           int first, int second, int backward);
HVQ_TARGET("sse4.1")
void RecursiveSmoothCopy_SSE41(int16_t* out, int out_pitch, const int16_t* in, int in_pitch,
                               const uint8_t* g, int g_pitch, int length, int lines, int first, int second,
                               int backward);
HVQ_TARGET("sse4.1")
void AverageTranspose16_SSE41(int16_t* r, int r_pitch, const int16_t* a, const int16_t* b, int ab_pitch,
                              int length, int lines);
HVQ_TARGET("sse4.1")
void AverageTo8_SSE41(uint8_t* g, int g_stride, const int16_t* a, const int16_t* b, int ab_pitch, int width,
                      int rows);
HVQ_TARGET("sse4.1")
void BlendDetail_SSE41(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride, const uint8_t* smooth,
                       int smooth_stride, int width, int rows, const int16_t* table, int gain);

const FaceKernels& FaceSse2();
const FaceKernels& FaceSse41();
const FaceKernels& FaceAvx2();

}  // namespace ns_vpp
