// Adaptive quantisation: every macroblock gets a QP offset (-3..+3 from its spatial activity,
// or -6..+6 with its temporal activity too) by classifying its measures against thresholds that
// are fixed multiples of the frame's mean, so flat areas are quantised more finely and busy or
// fast-changing ones more coarsely. The frame's mean offset goes to the rate control.
#pragma once

#include <cstdint>

#include "codec/api/result.h"
#include "codec/encoder/pic_stats.h"

namespace ns_avc {

struct hvqEncLayerConfig;

// offset[i] = (thresholds of thr[0..5] that value[i] reaches) - 3; returns the sum of offsets.
int32_t aq_classify_c(const uint16_t value[], int8_t offset[], const uint16_t thr[8], int count);
// The same over two measures and their thresholds, minus 6.
int32_t aq_classify2_c(const uint16_t value_a[], const uint16_t value_b[], int8_t offset[],
                       const uint16_t thr_a[8], const uint16_t thr_b[8], int count);
// var[i] = (sqsum[i] >> 8) - m * m in 16 bits with m = stats[2i + 1] (the high byte of a
// macroblock's 16-bit sample sum: its mean); returns the sum of var.
int32_t aq_variance_means_c(const uint8_t stats[], const uint32_t sqsum[], uint16_t var[],
                            int count);
// The same with m = (sums[i][0] + .. + sums[i][3]) >> 8.
int32_t aq_variance_sums_c(const uint16_t sums[][4], const uint32_t sqsum[], uint16_t var[],
                           int count);

class hvqCAdaptQuant {
 public:
  using ClassifyFn = int32_t (*)(const uint16_t[], int8_t[], const uint16_t[8], int);
  using Classify2Fn = int32_t (*)(const uint16_t[], const uint16_t[], int8_t[],
                                  const uint16_t[8], const uint16_t[8], int);
  using MeansFn = int32_t (*)(const uint8_t[], const uint32_t[], uint16_t[], int);
  using SumsFn = int32_t (*)(const uint16_t[][4], const uint32_t[], uint16_t[], int);

  // hvqCAdaptQuantX86 (given the flag word's low byte) when (cpu_flags & 0xF0000) == 0x10000
  // on an x86 build, else the plain class.
  static hvq::Result Create(uint32_t cpu_flags, uint32_t memory_context, hvqCAdaptQuant** out);
  explicit hvqCAdaptQuant(uint32_t memory_context);
  virtual ~hvqCAdaptQuant();
  hvqCAdaptQuant(const hvqCAdaptQuant&) = delete;
  hvqCAdaptQuant& operator=(const hvqCAdaptQuant&) = delete;

  hvq::Result Init(const hvqEncLayerConfig& settings, int width, int height);
  // Once per frame after the rate control's StartFrame.
  hvq::Result Apply(const hvqEncLayerConfig& settings, const hvqCPicStats* stats,
                    int sequence_start, int frame_type, int frame_qp);

  const int8_t* offset_map() const { return offsets_; }
  int8_t frame_offset() const { return frame_offset_; }
  uint8_t max_qp() const { return max_qp_; }
  int32_t mode() const { return mode_; }
  int32_t mb_count() const { return mb_count_; }
  const uint16_t* temporal_thresholds() const { return temporal_thr_; }
  const uint16_t* spatial_thresholds() const { return spatial_thr_; }
  const uint16_t* spatial_measure() const { return spatial_; }
  const uint16_t* temporal_measure() const { return temporal_; }

  // The kernel slots, in order (read by the kernel tests).
  ClassifyFn classify_slot() const { return classify_; }
  Classify2Fn classify2_slot() const { return classify2_; }
  MeansFn variance_means_slot() const { return variance_means_; }
  SumsFn variance_sums_slot() const { return variance_sums_; }

  // The variance passes (the SIMD class runs its slots on even counts and finishes an odd one).
  virtual int32_t VarianceFromMeans(const uint8_t stats[], const uint32_t sqsum[], uint16_t var[], int count) {
    return variance_means_(stats, sqsum, var, count);
  }
  virtual int32_t VarianceFromSums(const uint16_t sums[][4], const uint32_t sqsum[], uint16_t var[], int count) {
    return variance_sums_(sums, sqsum, var, count);
  }

 protected:
  ClassifyFn classify_ = aq_classify_c;
  Classify2Fn classify2_ = aq_classify2_c;
  MeansFn variance_means_ = aq_variance_means_c;
  SumsFn variance_sums_ = aq_variance_sums_c;

 private:
  void FreeArrays();
  hvq::Result Spatial();
  hvq::Result SpatioTemporal();

  uint32_t memory_context_ = 0;
  int8_t* offsets_ = nullptr;
  uint8_t max_qp_ = 51;
  int8_t frame_offset_ = 0;
  int32_t width_mbs_ = 0, height_mbs_ = 0, mb_count_ = 0, length_ = 0;
  int32_t mode_ = 0;
  const hvqCPicStats* stats_ = nullptr;
  uint16_t* temporal_ = nullptr;
  uint16_t* spatial_ = nullptr;
  uint16_t temporal_thr_[8] = {0, 0, 0, 0, 0, 0, 0xFFFF, 0xFFFF};
  uint16_t spatial_thr_[8] = {0, 0, 0, 0, 0, 0, 0xFFFF, 0xFFFF};
};

}  // namespace ns_avc
