// What the share encoders are asked to produce: the AS parameter set (one layer with up to
// three temporal layers: 1 fps, 5 fps and the full rate), the DS encode controller (size, frame
// rate and bitrate from bandwidth, in-budget delivery and the quantiser reached) and the layer
// priority table that tells which receiver levels may drop a temporal layer's packets.
//
// No thread and no lock: the owning send channel serialises every call.
#pragma once

#include <cstddef>
#include <cstdint>

#include "media/send/encode_controller.h"

namespace Pelam {

// The share encoders' parameter set is the codec's record, as every encoder's is.
using ShareParamSet = EncodeParamRecord;

// The share encoders' record of one encoded unit. The AS encoder writes the 14-byte head; the
// DS encoder the 24-byte form with the repeat count; the AS-video encoder the 32-byte form with
// the codec's information.
struct ShareUnitRecord {
  uint8_t layer = 0;
  uint8_t temporal_layer = 0;
  uint8_t reserved = 0;
  uint8_t ref_flag_b = 0;
  uint8_t key_frame = 0;  // AS encoder: the first reference flag; the others: the key mark
  uint8_t ref_flag_a = 0;  // AS-video and DS encoders: the long-term reference mark
  uint16_t frame_index = 0;
  uint16_t reference_index = 0;
  uint16_t last_key_index = 0;
  uint8_t temporal_count = 0;
  uint8_t frame_kind = 0;  // AS encoder: the kind 0..2; the others: the codec's extra byte (QP)
};
static_assert(sizeof(ShareUnitRecord) == 14, "the AS unit record is 14 bytes");

struct ShareUnitRecordDs : ShareUnitRecord {
  uint16_t reference_copy = 0;
  uint8_t key_kind = 0;  // 2 for a key frame
  uint32_t repeat_count = 0;
};
static_assert(sizeof(ShareUnitRecordDs) == 24, "the DS unit record is 24 bytes");

struct ShareUnitRecordVideo : ShareUnitRecord {
  uint16_t reference_copy = 0;
  uint8_t key_kind = 0;
  uint8_t codec_info[12] = {};
  uint8_t codec_byte = 0;
  uint8_t pad[2] = {0, 0};
};
static_assert(sizeof(ShareUnitRecordVideo) == 32, "the AS-video unit record is 32 bytes");

// sqrt(min(x, limit)) to the nearest integer for x above 1e-6, else 0.
uint32_t RoundedSqrt(double limit, double x);
// How often x can be halved while above 1.
uint32_t FloorLog2(double x);

class ASEncodeParams {
 public:
  void SetSource(uint32_t format, uint32_t width, uint32_t height, float frame_rate);
  bool Build(ShareParamSet* out);
  bool GetCurrent(ShareParamSet* out) const;
  void SetValues(uint32_t a, uint32_t b);
  void SetLayerSwitches(uint32_t length, const uint8_t* bytes);
  void SetOptionA(uint8_t v);
  void SetSingleLayer(uint8_t v);
  void SetOptionC(uint8_t v);
  void SetHighUsage(uint8_t v);
  void SetOptionE(uint8_t v);

 private:
  bool built_ = false;
  ShareParamSet set_;
  uint32_t width_ = 0, height_ = 0;
  float frame_rate_ = 0.1f;
  bool changed_ = false;
  uint32_t value_a_ = 0, value_b_ = 3;
  uint8_t layer_1fps_ = 0, layer_5fps_ = 0, layer_full_ = 0;
  uint8_t option_a_ = 0, single_layer_ = 0, option_c_ = 0, high_usage_ = 0, option_e_ = 0;
  uint32_t format_ = 0;
  uint32_t option_length_ = 0;
};

class DSEncodeControl {
 public:
  void Init(uint32_t usage_flag);
  void Free();
  void SetSource(uint32_t width, uint32_t height, float frame_rate);
  bool Build(ShareParamSet* out);
  bool GetCurrent(ShareParamSet* out) const;
  void SetBandwidth(uint32_t bandwidth);
  void EvaluateSecond(uint32_t bytes_sent, uint32_t bytes_within_budget, uint32_t fec_bytes, uint32_t elapsed_ms,
                      uint8_t* reset_pacer);
  void AddFrameStatistics(const ShareUnitRecordDs* units, uint32_t count, const uint32_t* bytes_per_layer);

  uint32_t QualityLevel() const { return quality_level_; }
  uint32_t CongestionLevel() const { return congestion_level_; }
  uint32_t Target() const { return target_; }
  uint32_t RateMode() const { return rate_mode_; }
  uint32_t OverheadPercent() const { return overhead_; }
  bool Changed() const { return changed_; }

  // The quality level of a target for a reference bitrate and the frame-rate cap of a level.
  static int32_t QualityLevelOf(double target, double reference);
  static uint32_t QualityCap(uint32_t level);

 private:
  using Stamp = EncodeStamp;
  void FitSize(uint32_t* w, uint32_t* h) const;

  uint32_t width_ = 0, height_ = 0;
  float frame_rate_ = 0.1f;
  bool changed_ = false, built_ = false, level_set_ = false;
  ShareParamSet set_;
  uint32_t usage_flag_ = 0;
  uint32_t bandwidth_ = UINT32_MAX;
  Stamp rise_, fall_;
  uint32_t congestion_level_ = 0;
  uint32_t quality_level_ = 0;
  uint32_t overhead_ = 0;
  uint32_t target_ = 0;
  Stamp target_change_;
  uint64_t qp_sum_[kEncodeMaxLayers] = {};
  uint32_t qp_count_[kEncodeMaxLayers] = {};
  Stamp window_[kEncodeMaxLayers];
  double expected_[kEncodeMaxLayers] = {};
  uint64_t sent_[kEncodeMaxLayers] = {};
  uint32_t rate_mode_ = 2;
  Stamp reset_timer_;
  int32_t mode_value_ = 2;
};

class LayerPriorityTable {
 public:
  void SetParams(bool changed, const ShareParamSet* set);
  void SetLevels(uint32_t length, const uint8_t* bytes);
  // The level count's values for one unit (layer, temporal layer); 0 for key frames and before
  // the first computation.
  uint32_t GetPriorities(uint8_t* out, uint32_t layer, uint32_t temporal_layer, bool key_frame) const;
  bool Changed() const { return changed_; }
  uint32_t Choice(uint32_t level) const { return level < 8 ? choice_[level] : 0; }

 private:
  void Compute();

  ShareParamSet set_;
  bool have_set_ = false;
  uint8_t switches_[3] = {};
  uint32_t level_count_ = 1;
  uint8_t table_[5][4][8] = {};
  uint32_t choice_[8] = {};
  bool valid_ = false, changed_ = false;
};

}  // namespace Pelam
