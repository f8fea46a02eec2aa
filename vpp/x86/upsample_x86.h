// Optimised forms of the resampler's slots and the sets its table takes (SSE2 by flag 0x2 for
// all twelve slots, SSSE3 by 0x8 for the 8-tap 1-byte slot). Each form fixes its slot's taps
// (and bytes a pixel) and gives UpsampleVertical's / UpsampleHorizontal's values for every argument: the
// vertical forms sum the 32-bit products exactly (high and low halves apart), the horizontal
// forms keep the low 16 bits of each result as the twin does. Any row or output count.
#pragma once

#include <cstdint>

#include "codec/util/simd_target.h"
#include "vpp/upsample.h"

namespace ns_vpp {

void UpsampleV4_SSE2(const int16_t* src, const int16_t* coefs, uint8_t* dst, int count,
                     int pitch, int taps);
void UpsampleV8_SSE2(const int16_t* src, const int16_t* coefs, uint8_t* dst, int count,
                     int pitch, int taps);
void UpsampleV12_SSE2(const int16_t* src, const int16_t* coefs, uint8_t* dst, int count,
                      int pitch, int taps);

#define HVQ_RESAMPLE_H_DECL(name, target)                                                      \
  target void name(const uint8_t* src, const int16_t* coefs, int16_t* dst, int rows,           \
                   int src_stride, int pitch, int bytes, int taps)
HVQ_RESAMPLE_H_DECL(UpsampleH4x1_SSE2, );
HVQ_RESAMPLE_H_DECL(UpsampleH4x3_SSE2, );
HVQ_RESAMPLE_H_DECL(UpsampleH4x4_SSE2, );
HVQ_RESAMPLE_H_DECL(UpsampleH8x1_SSE2, );
HVQ_RESAMPLE_H_DECL(UpsampleH8x3_SSE2, );
HVQ_RESAMPLE_H_DECL(UpsampleH8x4_SSE2, );
HVQ_RESAMPLE_H_DECL(UpsampleH12x1_SSE2, );
HVQ_RESAMPLE_H_DECL(UpsampleH12x3_SSE2, );
HVQ_RESAMPLE_H_DECL(UpsampleH12x4_SSE2, );
HVQ_RESAMPLE_H_DECL(UpsampleH8x1_SSSE3, HVQ_TARGET("ssse3"));
#undef HVQ_RESAMPLE_H_DECL

const UpsampleKernels& UpsampleSse2();
const UpsampleKernels& UpsampleSsse3();

}  // namespace ns_vpp
