// The intra mode-cost routines of hvqCDistortion (x86-64 only; slots 50-59, null without SSE2).
// Each predicts every mode of its run from the neighbours, measures it against the source (SAD
// or 4x4-Hadamard SATD), adds the caller's per-mode cost, keeps the cheapest with the per-mode
// search's tie rules and writes that prediction: exactly what predicting and measuring the modes
// one by one decides. Signatures as hvqIntraBest16x16, hvqIntraBestChroma and hvqIntraBest4x4*
// (codec/encoder/distortion.h). No access needs alignment; the neighbour reads are the 16 (2 x 8)
// top and left samples, for 4x4 the four left, four top (eight for the two-mode run) and the
// corner.
#pragma once

#include <cstdint>

#include "codec/util/simd_target.h"

#if HVQ_X86_KERNELS
namespace ns_avc {

#define HVQ_INTRA16(name)                                                                                  \
  int32_t name(uint8_t* pred, int32_t pred_stride, const uint8_t* src, int32_t src_stride, const uint8_t* left, \
               int32_t left_stride, const uint8_t* top, int32_t cost[3])
#define HVQ_INTRA_CHROMA(name)                                                                          \
  int32_t name(uint8_t* pred, const uint8_t* src_cb, int32_t cb_stride, const uint8_t* src_cr, int32_t cr_stride, \
               const uint8_t* left_cb, int32_t left_cb_stride, const uint8_t* left_cr, int32_t left_cr_stride,       \
               const uint8_t* top_cb, const uint8_t* top_cr, int32_t cost[3])
#define HVQ_INTRA4_FOUR(name)                                                                     \
  uint32_t name(uint8_t* pred, int32_t unused, const uint8_t* src, int32_t src_stride, const uint8_t* left, \
                int32_t left_stride, const uint8_t* top, const int32_t cost[4])
#define HVQ_INTRA4_THREE(name)                                                                    \
  uint32_t name(uint8_t* pred, int32_t unused, const uint8_t* src, int32_t src_stride, const uint8_t* left, \
                int32_t left_stride, const uint8_t* top, const uint8_t* top_left, const int32_t cost[3])
#define HVQ_INTRA4_TWO(name)                                                                             \
  uint32_t name(uint8_t* pred, int32_t unused, const uint8_t* src, int32_t src_stride, const uint8_t* top, \
                int32_t avail, const int32_t cost[2])

// SSE2
HVQ_INTRA16(intra_best_satd_16x16_sse2);
HVQ_INTRA16(intra_best_sad_16x16_sse2);
HVQ_INTRA_CHROMA(intra_best_satd_chroma_sse2);
HVQ_INTRA_CHROMA(intra_best_sad_chroma_sse2);
HVQ_INTRA4_FOUR(intra_best4_satd_4x4_sse2);
HVQ_INTRA4_FOUR(intra_best4_sad_4x4_sse2);
HVQ_INTRA4_THREE(intra_best3_satd_4x4_sse2);
HVQ_INTRA4_THREE(intra_best3_sad_4x4_sse2);
HVQ_INTRA4_TWO(intra_best2_satd_4x4_sse2);
HVQ_INTRA4_TWO(intra_best2_sad_4x4_sse2);
// SSSE3
HVQ_INTRA16(intra_best_satd_16x16_ssse3);
HVQ_INTRA_CHROMA(intra_best_satd_chroma_ssse3);
// AVX2 (ending with VZEROUPPER)
HVQ_INTRA16(intra_best_satd_16x16_avx2);
HVQ_INTRA_CHROMA(intra_best_satd_chroma_avx2);

}  // namespace ns_avc
#endif
