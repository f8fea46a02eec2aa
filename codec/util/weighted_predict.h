// Explicit weighted prediction (H.264 clause 8.4.2.3, one reference list) and the two block
// routines of weighted-prediction estimation and scene-change detection. A table of kernels:
// portable routines, then the optimised twins the CPU feature word allows. Shared by the decoder
// and video processing.
#pragma once

#include <cstdint>

#include "codec/api/result.h"

namespace ns_avc {

class hvqCWeightedPredict {
 public:
  static constexpr hvq::Result kObjectAlloc = 0xFFD9FFEEu;

  using SumFn = uint32_t (*)(const uint8_t* src, int stride, int width, int height);
  using ScaleFn = void (*)(uint8_t* dst, const uint8_t* src, int stride, int width, int height, int weight,
                           int shift);
  using WeightFn = void (*)(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride, int height,
                            int log_wd, int weight, int offset);

  // The kernel slots, in table order.
  SumFn SumBlock;      // sum of all samples
  ScaleFn ScaleBlock;  // dst = Clip1((weight x src + 2^(shift - 1)) >> shift), shift >= 1
  // dst = Clip1(((src x weight + r) >> logWD) + offset), r = 2^(logWD - 1) when logWD > 0.
  WeightFn WeightW4;
  WeightFn WeightW8;
  WeightFn WeightW16;

  static constexpr int kSlotCount = 5;

  // Portable slots, then the overrides the flags allow; null (and *result kObjectAlloc) when the
  // object cannot be allocated.
  static hvqCWeightedPredict* Create(uint32_t cpu_flags, hvq::Result* result);
  virtual ~hvqCWeightedPredict() = default;

 protected:
  hvqCWeightedPredict() = default;
};

// Rescales a plane by a weight in 1/32 units through the object's ScaleBlock slot (shift 5):
// target = Clip1((16 + weight x source) >> 5) over width x rows samples; one stride for both.
void ApplyPlaneWeight(const hvqCWeightedPredict* wp, uint8_t* target, const uint8_t* source, int stride,
                      int width, int rows, int weight);

// The plain routines of the table, by name (their optimised twins in x86/weighted_predict_x86.h).
uint32_t wp_plane_sum_c(const uint8_t* src, int stride, int width, int height);
void wp_plane_scale_c(uint8_t* dst, const uint8_t* src, int stride, int width, int height, int weight, int shift);
void wp_block_w4_c(uint8_t* dst, int ds, const uint8_t* src, int ss, int height, int log_wd, int weight, int offset);
void wp_block_w8_c(uint8_t* dst, int ds, const uint8_t* src, int ss, int height, int log_wd, int weight, int offset);
void wp_block_w16_c(uint8_t* dst, int ds, const uint8_t* src, int ss, int height, int log_wd, int weight, int offset);

}  // namespace ns_avc
