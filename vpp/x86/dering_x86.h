// Optimised forms of deringing's table (SSE2 by flag 0x2 for all three entries). The primary
// filter selects one of four direction-specialised forms and the secondary one of two; both
// write nothing for a negative direction, as their twins do. Thresholds are held in 16-bit
// lanes: a threshold outside 0..4096 (never passed by the algorithm, whose thresholds lie in
// 7..26) goes to the twin, so every argument gives the twin's bytes.
#pragma once

#include <cstdint>

#include "vpp/dering.h"

namespace ns_vpp {

int DeringFindDirection_SSE2(const uint8_t* block, int stride, int* var_out);
void DeringFilterDirectional_SSE2(uint8_t* out, int out_pitch, const uint8_t* in, int in_stride,
                                  int threshold, int direction);
void DeringFilterDir0_SSE2(uint8_t* out, int out_pitch, const uint8_t* in, int in_stride, int threshold);
void DeringFilterDir1_SSE2(uint8_t* out, int out_pitch, const uint8_t* in, int in_stride, int threshold);
void DeringFilterDir2_SSE2(uint8_t* out, int out_pitch, const uint8_t* in, int in_stride, int threshold);
void DeringFilterDir3_SSE2(uint8_t* out, int out_pitch, const uint8_t* in, int in_stride, int threshold);
void DeringFilterOrthogonal_SSE2(uint8_t* dst, int dst_stride, const uint8_t* primary, int primary_pitch,
                                 const uint8_t* orig, int orig_stride, int threshold, int direction);
void DeringFilterOrthoVertical_SSE2(uint8_t* dst, int dst_stride, const uint8_t* primary, int primary_pitch,
                                    const uint8_t* orig, int orig_stride, int threshold);
void DeringFilterOrthoHorizontal_SSE2(uint8_t* dst, int dst_stride, const uint8_t* primary, int primary_pitch,
                                      const uint8_t* orig, int orig_stride, int threshold);

const DeringKernels& DeringSse2();

}  // namespace ns_vpp
