// The arithmetic of the adaptive rate control: quantiser steps, the frame QP model (a short
// per-temporal-layer history of frame complexities and model coefficients, and the intra
// complexity estimate) and the basic-unit QP of a slice (the slice budget shared among basic
// units of whole macroblock rows by activity, the QP corrected from one unit to the next).
#pragma once

#include <cstdint>

#include "codec/api/result.h"
#include "codec/encoder/pic_stats.h"

namespace ns_avc {

// Qstep(QP) in Q10 (QP 4 gives 1024) and back; QpFromQstep gives 0..51.
uint32_t Qstep(int qp);
int QpFromQstep(int64_t qstep);
// The starting QP from the picture size and the bits per frame.
int TableQp(int64_t bits_per_frame, int64_t pixels);

// Byte indices of the rate control's 12-byte QP limits.
enum QpLimit : int {
  kLimitMinQp = 1,
  kLimitMaxQp = 2,
  kLimitIntraMinQp = 3,
  kLimitIntraMaxQp = 4,
  kLimitUnitStep = 5,
  kLimitFrameStep = 6,
  kLimitUnitDeviation = 9,
  kLimitRoomBelow = 10,
  kLimitRoomAbove = 11,
};
constexpr int kQpLimitBytes = 12;

class hvqCFrameQpCalc {
 public:
  static constexpr int kLayers = 5;
  static constexpr int kHistory = 12;

  explicit hvqCFrameQpCalc(uint32_t memory_context);
  virtual ~hvqCFrameQpCalc();
  hvqCFrameQpCalc(const hvqCFrameQpCalc&) = delete;
  hvqCFrameQpCalc& operator=(const hvqCFrameQpCalc&) = delete;

  void Reset();
  hvq::Result SetSliceCount(int n);
  // The QP of an inter frame of the layer for a target of bits; default_qp while the layer's
  // histories are empty.
  int ComputeQp(int layer, int64_t target, int default_qp, int* outlier);
  void PushComplexity(int layer, int32_t complexity);
  void RecordCoefficient(int layer);
  void DropNewest(int layer);
  void UpdateIntraComplexity();
  void AddIntraSlice(uint32_t mb_count, int slice, uint32_t qp_sum, uint32_t slice_bits);
  int IntraQp(int64_t budget, int64_t bit_rate, int64_t frame_rate_q10, int width_mbs,
              int height_mbs) const;
  void ClearIntraSums();

  // Robust weighted mean of a ring (newest at write - 1), with or without the outlier band.
  static int64_t RobustMean(const int32_t* ring, int write, int count, const uint64_t* weights,
                            bool band, int* outlier);

  float exponent = 0.5f;
  uint64_t intra_complexity = 0;
  uint32_t frame_qstep = 0;
  uint32_t frame_size = 0;
  int32_t expected_term = 0;

  int complexity_count(int layer) const { return cx_count_[layer]; }
  int coefficient_count(int layer) const { return cf_count_[layer]; }
  int32_t newest_coefficient(int layer) const {
    return coefficient_[layer][(cf_write_[layer] + kHistory - 1) % kHistory];
  }
  const uint64_t* slice_intra_sums() const { return slice_sums_; }
  int slice_count() const { return slice_count_; }

 private:
  uint32_t memory_context_ = 0;
  uint64_t* slice_sums_ = nullptr;
  int32_t slice_count_ = 0;
  uint8_t cx_write_[kLayers] = {}, cx_count_[kLayers] = {};
  uint8_t cf_write_[kLayers] = {}, cf_count_[kLayers] = {};
  int32_t complexity_[kLayers][kHistory] = {};
  int32_t coefficient_[kLayers][kHistory] = {};
  uint64_t slow_[kHistory];
  uint64_t fast_[kHistory];
};

class hvqCBuQpCalc {
 public:
  hvqCBuQpCalc(uint32_t memory_context, const uint8_t* qp_limits);
  virtual ~hvqCBuQpCalc();
  hvqCBuQpCalc(const hvqCBuQpCalc&) = delete;
  hvqCBuQpCalc& operator=(const hvqCBuQpCalc&) = delete;

  // The slice's budget and set-up (the rate control's StartSlice with the model on): budget,
  // frame QP, the statistics, the static map (null: static-map mode off), intra or inter,
  // whether this slice ends the frame, then Setup and the prepare step.
  hvq::Result StartSlice(uint32_t first, uint32_t last, int unit_size, uint32_t budget,
                         int frame_qp, const hvqCPicStats* stats, const uint8_t* static_map,
                         int intra, int last_slice);
  hvq::Result Setup(uint32_t first, uint32_t last);
  hvq::Result Prepare(uint32_t first, uint32_t last, int unit_size);
  int MbQp(uint32_t address);
  void AccountMb(uint32_t bits, int mb_qp);

  int8_t upper_slack = 0;
  int8_t lower_slack = 0;

  int unit_count() const { return unit_count_; }
  int unit_size() const { return unit_size_; }
  int last_unit_size() const { return last_size_; }
  int32_t bits_left() const { return bits_left_; }
  uint32_t bits_used() const { return bits_used_; }
  uint32_t qp_sum() const { return qp_sum_; }
  uint32_t nominal_budget() const { return nominal_; }
  int unit_qp() const { return unit_qp_; }
  const int32_t* activity() const { return activity_; }
  const uint64_t* load() const { return load_; }

 private:
  void FreeArrays();
  int64_t UnitTarget(int i) const;
  int Clip(int q, int units_left, int last_slice) const;

  uint32_t memory_context_ = 0;
  const uint8_t* limits_ = nullptr;
  uint32_t first_ = 0, last_ = 0;
  int32_t unit_size_ = 1, last_size_ = 1;
  uint32_t budget_ = 0, bits_used_ = 0;
  int32_t bits_left_ = 0;
  int32_t current_ = 0;
  uint8_t frame_qp_ = 28, unit_qp_ = 28;
  int32_t unit_count_ = 0, capacity_ = 0;
  uint64_t* load_ = nullptr;
  int32_t* activity_ = nullptr;
  uint32_t* non_static_ = nullptr;
  uint64_t weights_[12];
  const hvqCPicStats* stats_ = nullptr;
  const uint8_t* static_map_ = nullptr;
  uint32_t static_mode_ = 0;
  uint32_t nominal_ = 0;
  uint32_t qp_sum_ = 0;
  uint32_t intra_ = 0;
  uint32_t last_slice_ = 0;
};

}  // namespace ns_avc
