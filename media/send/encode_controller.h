// Encode control of one outgoing video stream: the level table and session settings the owner
// configures, the encoder parameter record handed to the encoder, the CPU report, the encoded
// layer descriptor, the packed status record, and the controller that picks the level from
// bandwidth, delivery, QP, encode-time and CPU inputs.
//
// No thread and no lock: the owning send channel serialises every call. Time is the engine
// clock (plat::clock), so a test's fake clock drives every rule.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/api/hvq_encoder.h"

namespace Pelam {

inline constexpr int kEncodeMaxLayers = 5;

// A time of the 32-bit engine tick that may not have happened yet; ages compare by unsigned
// difference, so the tick may wrap.
struct EncodeStamp {
  uint32_t at = 0;
  bool set = false;
  void Mark(uint32_t now) { at = now, set = true; }
  uint32_t Age(uint32_t now) const { return set ? now - at : UINT32_MAX; }
};

// One encode level: 33 unsigned 32-bit words. Layers are counted 1..layers (index 0 is the
// smallest); the top layer is index layers - 1.
struct EncodeLevel {
  uint32_t layers;
  uint32_t width[kEncodeMaxLayers];
  uint32_t height[kEncodeMaxLayers];
  float max_fps[kEncodeMaxLayers];
  uint32_t bitrate[kEncodeMaxLayers];   // the rate that is used
  uint32_t bitrate2[kEncodeMaxLayers];  // carried copies
  uint32_t bitrate3[kEncodeMaxLayers];
  uint8_t temporal[8];  // one byte per layer: 2 below 18 fps, else 3; rest zero
};
static_assert(sizeof(EncodeLevel) == 132, "an encode level is 33 words");

// Handed in with the level table. Fields not named are carried and not read.
struct EncodeSessionSettings {
  uint32_t usage_kind = 0;  // 0..4
  uint32_t secondary_stream = 0;
  uint32_t content = 0;  // screen-like content
  uint32_t value_one = 1;
  uint32_t dual_path = 0;  // two paths are measured; the weaker counts
  int32_t reserved_a = -1;
  int32_t reserved_b = -1;
  int32_t reserved_c = -1;
  uint32_t requested_width = 0;
  uint32_t requested_height = 0;
  uint8_t share_layering = 0;
  uint8_t hd_allowed = 0;
  uint8_t pad[2] = {0, 0};
  uint32_t extra_a = 0;
  uint32_t extra_b = 0;
  uint32_t reserved_tail = 0;
};
static_assert(sizeof(EncodeSessionSettings) == 56, "the session settings are 56 bytes");

// The encoder's parameter record with room for five layers and five temporal rates per layer.
// The codec record points into this object; copies re-point to their own storage.
struct EncodeParamRecord {
  hvqEncCommonParam common{};
  hvqEncSpatialParam layers[kEncodeMaxLayers]{};
  float rates[kEncodeMaxLayers][kEncMaxTemporalRates]{};

  EncodeParamRecord() { Repoint(); }
  EncodeParamRecord(const EncodeParamRecord& other) { CopyFrom(other); }
  EncodeParamRecord& operator=(const EncodeParamRecord& other) {
    if (this != &other) CopyFrom(other);
    return *this;
  }
  void Clear();
  void Repoint();

 private:
  void CopyFrom(const EncodeParamRecord& other);
};

// Each CPU report of the platform's load monitor (24 bytes).
struct CpuReport {
  uint32_t state = 1;  // 0 low, 1 unchanged, 2 high
  uint32_t cores = 1;
  uint32_t system_load = 0;   // percent
  uint32_t process_load = 0;  // percent
  float carried = 0.0f;
  uint32_t usage_kind = 0;  // picks the thresholds on the first report
};
static_assert(sizeof(CpuReport) == 24, "the CPU report is 24 bytes");

// The encoded-layer descriptor an encoder hands back per layer of a frame (32 bytes); the
// controller reads the layer, the key-frame flag and the QP.
struct EncodedLayerInfo {
  uint8_t spatial_layer = 0;
  uint8_t temporal_layer = 0;
  uint8_t reserved0 = 0;
  uint8_t ref_flag_b = 0;  // the codec's second reference flag
  uint8_t key_frame = 0;
  uint8_t ltr_marked = 0;  // the codec's long-term-reference mark
  uint16_t frame_number = 0;
  uint16_t ltr_number = 0;
  uint16_t reference_frame = 0;  // a key frame's own number, else the layer's last key frame
  uint8_t temporal_count = 0;
  uint8_t qp = 0;
  uint8_t reserved1[2] = {0, 0};
  uint8_t codec_info[12] = {};  // the codec's frame information of the encode (its option 6)
  uint8_t codec_byte = 0;  // a further byte of the codec's frame report, as it is
  uint8_t reserved2[3] = {0, 0, 0};
};
static_assert(sizeof(EncodedLayerInfo) == 32, "the encoded-layer descriptor is 32 bytes");
static_assert(offsetof(EncodedLayerInfo, qp) == 13 && offsetof(EncodedLayerInfo, codec_info) == 16 &&
                  offsetof(EncodedLayerInfo, codec_byte) == 28,
              "the descriptor's fields sit where the channel and the controller read them");

// Status flags of EncodeStatus::flags.
enum : uint32_t {
  kStatusShareKind = 1u << 0,
  kStatusQualityBoost = 1u << 1,
  kStatusFixedLevel = 1u << 2,
  kStatusCustomLevel = 1u << 3,
  kStatusResolutionGrew = 1u << 4,
  kStatusTemporalMode = 1u << 5,
  kStatusFecActive = 1u << 6,
  kStatusSimplifiedRc = 1u << 7,
  kStatusSwitchA = 1u << 8,
  kStatusSwitchB = 1u << 9,
  kStatusQpDelta = 1u << 10,
  kStatusOwnerSwitch = 1u << 11,
  kStatusRateFits = 1u << 12,
  kStatusForced = 1u << 13,
  kStatusCpuResMode = 1u << 14,
  kStatusCpuResByEncodeTime = 1u << 15,
  kStatusMarkStyle = 1u << 16,
  kStatusCpuResFeature = 1u << 17,
  kStatusEncoderEntry = 1u << 18,
  kStatusEncoderLeave = 1u << 19,
  kStatusEncoderTopReduced = 1u << 20,
  kStatusCpuResLeftByEncodeTime = 1u << 21,
  kStatusCpuResBlocked = 1u << 22,
  kStatusRcFlagOne = 1u << 23,
  kStatusLowHdLimit = 1u << 24,
  kStatusShareLayering = 1u << 25,
  kStatusHdAllowed = 1u << 26,
  kStatusForced2 = 1u << 27,
  kStatusLayerMarked = 1u << 28,
};

// The packed diagnostic status. Caps and levels are 0xFF when not set; rates in 64 kbit/s
// units rounded up (at most 255); sizes in units of 16 pixels.
struct EncodeStatus {
  uint32_t flags = 0;
  uint8_t effective_cap = 0, source_cap = 0, peer_cap = 0, cpu_cap = 0;
  uint8_t level_count = 0, usage_kind = 0, current_level = 0, bandwidth_cap = 0;
  uint8_t bandwidth[2] = {0, 0};
  uint8_t hd_limit = 0, max_bitrate = 0;
  uint8_t path_cap[2] = {0, 0};
  uint8_t max_bitrate_cap = 0, hd_cap = 0;
  uint8_t loss[2] = {0, 0};  // loss figure / 10
  uint8_t overhead[2] = {0, 0};
  uint8_t layer_bitrate[kEncodeMaxLayers] = {};
  uint8_t layer_width[kEncodeMaxLayers] = {};
  uint8_t layer_height[kEncodeMaxLayers] = {};
  uint8_t slow_frames = 0, very_slow_frames = 0, overload_seconds = 0, underload_seconds = 0;
  uint8_t cpu_res_width = 0, cpu_res_height = 0;
  // bits 0-1 complexity minimum, 2-3 maximum, 4-5 current, 6-7 complexity decision, 8-13
  // thread count, 14-15 CPU-resolution decision, 16-18 rate-mode value, 19-22 and 23-26 the
  // current CPU step and the highest allowed step.
  uint32_t packed = 0;
};

// The recent history of one measured value: 24 records, summarised over the newest 12 younger
// than 48000 ms.
class active_monitor_t {
 public:
  struct Summary {
    uint32_t average = 0;
    double above_high = 0.0;
    double below_low = 0.0;
  };
  void Clear();
  void Push(int32_t value, int32_t high, int32_t low);
  Summary Summarise() const;
  uint32_t Count() const { return count_; }

 private:
  struct Record {
    uint32_t time = 0;
    int32_t value = 0;
    uint8_t above_high = 0;
    uint8_t below_low = 0;
  };
  Record ring_[24]{};
  uint32_t pos_ = 0;
  uint32_t count_ = 0;
};

class CEncodeController {
 public:
  CEncodeController();
  virtual ~CEncodeController();
  CEncodeController(const CEncodeController&) = delete;
  CEncodeController& operator=(const CEncodeController&) = delete;

  virtual bool Reset(uint32_t kind);
  virtual void FreeTables();
  virtual bool SetLevels(const EncodeLevel* table, uint32_t count, const EncodeSessionSettings* settings);
  virtual bool SetSourceFormat(uint32_t width, uint32_t height, float fps);
  virtual void SetBandwidth(uint32_t bps, uint16_t loss, bool primary);
  virtual void OnCongestion();
  virtual bool GetEncodeParams(EncodeParamRecord* out);
  virtual void OnLayerQp(const EncodedLayerInfo* records, uint32_t count);
  virtual void SetHdBitrateLimit(uint32_t bps);
  virtual void GetStatus(EncodeStatus* out) const;
  virtual void BuildEncodeParams(int32_t level, EncodeParamRecord* out);
  virtual void TouchStatusTimer(bool force);
  virtual void SetComplexityOptions(bool share);

  void SetMaxLevel(uint32_t index);
  void OnCpuReport(const CpuReport& report);
  void Tick();
  void AddDeliveryReport(uint32_t offered, uint32_t delivered, uint32_t overhead, uint32_t interval_ms, bool own);
  bool GetCurrentParams(EncodeParamRecord* out, int32_t* level);
  void OnEncodeTime(uint32_t ms);
  void SetRoundTripTime(uint32_t ms);
  void SetFecLevel(uint16_t level);
  void SetFecActive(bool active);
  void SetHighRateLayer(bool flag);
  void SetRateMode(uint32_t mode, uint32_t n);
  void SetFixedLevel(int32_t index);
  void SetResolutionFloor(int32_t code);
  void SetEncoderReport(bool entry_possible, bool leave_possible, bool top_reduced);
  // Owner switches (each raises parameters changed when it changes).
  void SetSwitchA(bool on);
  void SetSwitchB(bool on);
  void SetHdFeature(bool on);
  void SetQpDeltaSwitch(bool on);
  void SetCpuResolutionFeature(bool on);
  void SetMarkStyle(bool on);
  void SetForcedSetting(bool on);
  // Off: a new peer cap starts at the configured rates instead of 60 % of them.
  void SetStartConservative(bool on) { start_conservative_ = on; }

  // Read-outs for the send channels.
  int32_t CurrentLevel() const { return current_; }
  // The session settings' share-layering byte (0 before the first level table).
  bool ShareLayering() const { return have_settings_ && settings_.share_layering != 0; }
  int32_t CandidateLevel() const { return candidate_; }
  int32_t BandwidthCapLevel() const { return bandwidth_cap_; }
  int32_t EffectiveCap() const { return effective_cap_; }
  uint32_t LevelCount() const { return count_; }
  const EncodeLevel* WorkingLevel(uint32_t i) const { return i < count_ ? &work_[i] : nullptr; }
  uint32_t LevelTotal(uint32_t i) const;
  uint8_t TemporalFecByte(uint32_t temporal_layer) const {
    return temporal_layer < 3 ? fec_bytes_[temporal_layer] : 0xFF;
  }
  uint32_t FramesInFlight() const { return frames_in_flight_; }
  uint32_t TemporalLayerCount() const { return temporal_layers_; }
  // The temporal model's n: 1 + log2 of its layer count.
  int ModelTemporalLayers() const { return temporal_layers_ == 4 ? 3 : temporal_layers_ == 2 ? 2 : 1; }
  double BestEffectiveRate() const { return best_effective_rate_; }
  int32_t Reduction(uint32_t layer) const { return layer < 5 ? reduction_[layer] : 0; }
  uint32_t Complexity() const { return complexity_; }
  uint32_t ThreadCount() const { return threads_; }
  bool CpuResolutionMode() const { return cpu_res_mode_; }
  uint32_t CpuStepLevel() const;
  uint32_t DeliveryRatio(uint32_t window_ms) const;
  uint32_t OverheadByte(bool primary) const { return path_[primary ? 0 : 1].overhead; }
  uint32_t OverloadCount() const { return overload_count_; }
  uint32_t UnderloadCount() const { return underload_count_; }
  uint32_t DegradationBits() const { return degradation_bits_; }
  bool QualityBoost() const { return quality_boost_; }
  bool SimplifiedRateControl() const { return simplified_rc_cpu_ || simplified_rc_step_; }
  bool ParametersChanged() const { return params_changed_; }
  // The loss state machine's last verdict: 0 good (may step up), 1 bad (steps down), 2 neutral.
  int LossState() const { return loss_state_; }
  uint32_t ResolutionStepCount() const { return step_count_; }
  uint32_t ResolutionStep(uint32_t i) const { return i < step_count_ ? steps_[i] : 0; }

 protected:
  using Stamp = EncodeStamp;
  struct DeliveryReport {
    uint32_t offered, delivered, overhead, interval, time;
  };
  struct Path {
    uint32_t bandwidth = 512000;
    uint16_t loss = 0;
    uint32_t overhead = 0;
    DeliveryReport ring[20]{};
    uint32_t pos = 0;
    uint32_t count = 0;
  };
  // The part of the state the share controller saves and restores around a base decision.
  struct LevelState {
    Stamp step_up, step_down;
    bool quality_boost = false;
    bool params_changed = false;
    int32_t candidate = -1;
    int32_t current = -1;
  };

  static uint32_t Now();
  void ResetState();
  void ChooseCpuThresholds(uint32_t usage, bool hd_allowed);
  uint32_t Pixels(int32_t level) const;
  bool SameResolution(int32_t a, int32_t b) const;
  uint32_t TotalWith(int32_t level, const int32_t* reductions) const;
  bool Fits(int32_t level, const int32_t* reductions) const;
  int32_t BandwidthCap(int32_t max_level);
  void RecomputeEffectiveCap();
  void RewriteBitrates();
  bool RebuildSteps();
  void ClipCpuStep();
  int32_t Hysteresis(int32_t n);
  void LossStateMachine(bool congestion);
  void LevelDecision(int state, uint32_t ratio);
  bool EvaluateQp(int32_t n);
  void QpThresholds(uint32_t layer, int32_t level, int32_t* low, int32_t* high) const;
  bool QpLow(uint32_t layer) const;
  bool QpHigh(uint32_t layer) const;
  int32_t ReductionFloor() const;
  void ClearQpStats();
  void CpuResolutionLeaveRule();
  void RunTemporalModel();
  void RefreshFecBytes();
  int32_t StepOfLevel(int32_t level) const;
  bool GoodDeliveryRaise();
  bool CustomParams(EncodeParamRecord* out);
  LevelState SaveLevelState() const;
  void RestoreLevelState(const LevelState& s);
  uint32_t QpNewestAverage(uint32_t layer) const;

  // Configuration.
  uint32_t kind_ = 0;  // 0 camera, 1 share
  EncodeLevel* table_ = nullptr;
  EncodeLevel* work_ = nullptr;
  uint32_t count_ = 0;
  EncodeSessionSettings settings_{};
  bool have_settings_ = false;

  // Caps and levels.
  int32_t peer_cap_ = -1, source_cap_ = -1, cpu_cap_ = -1, path_cap_[2] = {-1, -1};
  int32_t max_bitrate_cap_ = -1, hd_cap_ = -1, bandwidth_cap_ = -1, effective_cap_ = -1;
  int32_t current_ = -1, candidate_ = -1, fixed_level_ = -1, applied_ = -1;
  bool fixed_ = false;
  uint32_t applied_max_pixels_ = 0;
  uint32_t steps_at_applied_ = 0;
  Stamp step_up_, step_down_, resolution_change_, loss_drop_;

  Path path_[2];
  uint32_t max_bitrate_ = 1024000000;
  uint32_t hd_limit_ = 512000;
  uint32_t utilisation_ = 95;
  uint32_t step_limit_ = 4;
  double weights_[20]{};

  // QP statistics and reductions.
  int32_t reduction_[5] = {};
  uint32_t qp_sum_[5] = {}, qp_count_[5] = {};
  Stamp qp_second_[5];
  uint8_t qp_ring_[5][20] = {};
  uint32_t qp_pos_[5] = {}, qp_filled_[5] = {};

  // Resolution steps and the CPU resolution.
  uint32_t steps_[10] = {};
  uint32_t step_count_ = 0;
  uint32_t first_usable_step_ = 0, highest_step_ = 0, cpu_step_ = 0;
  uint32_t min_cpu_width_ = 320, min_cpu_height_ = 180;
  uint32_t floor_width_ = 0, floor_height_ = 0;
  bool floor_active_ = false, floor_pinned_ = false;
  uint32_t cpu_report_width_ = 0, cpu_report_height_ = 0;
  Stamp cpu_report_time_;

  // Complexity and encode time.
  uint32_t complexity_mask_ = 7, complexity_min_ = 0, complexity_max_ = 2, complexity_ = 2;
  uint32_t threads_ = 0, cores_ = 1;
  uint32_t degradation_bits_ = 0;
  int32_t degradation_index_ = 2;
  uint32_t et_very_slow_ = 33, et_high_ = 28, et_slow_ = 18, et_low_ = 23;
  uint32_t et_frames_ = 0, et_total_ = 0, et_very_slow_count_ = 0, et_slow_count_ = 0;
  Stamp et_period_, et_hold_;
  uint32_t overload_count_ = 0, underload_count_ = 0;
  uint32_t cpu_res_high_periods_ = 0, cpu_res_low_periods_ = 0;
  uint32_t last_decision_ = 0;
  uint32_t stat_slow_ = 0, stat_very_slow_ = 0, stat_overload_ = 0, stat_underload_ = 0;

  // Flags.
  bool params_changed_ = false, params_valid_ = false, custom_ = false, custom_feature_ = true;
  int loss_state_ = 2;
  bool quality_boost_ = false, simplified_rc_cpu_ = false, simplified_rc_step_ = false;
  bool temporal_mode_ = false, start_conservative_ = true, resolution_grew_ = false;
  bool reapply_source_ = false;
  bool switch_a_ = false, switch_b_ = false, hd_feature_ = true, qp_delta_ = false;
  bool cpu_res_feature_ = false, mark_style_ = false, forced_ = false;
  bool enc_entry_ = false, enc_leave_ = false, enc_top_reduced_ = false;
  bool cpu_res_mode_ = false, cpu_res_by_encode_time_ = false, cpu_res_left_by_encode_time_ = false;
  bool cpu_res_blocked_ = false;
  Stamp cpu_res_change_;
  uint32_t cpu_res_entry_width_ = 0, cpu_res_entry_height_ = 0, cpu_res_entry_time_value_ = 0;
  uint32_t cpu_res_leave_time_value_ = 0;
  bool cpu_res_leave_value_set_ = false;
  uint32_t cpu_res_leave_pixels_ = 0;
  Stamp cpu_res_leave_;
  uint32_t rate_mode_ = 0, rate_mode_n_ = 0;

  // CPU thresholds and histories.
  int32_t load_high_ = 55, load_low_ = 30, cpu_res_enter_ = 50, cpu_res_leave_threshold_ = 35;
  uint32_t cpu_mark_width_ = 640, cpu_mark_height_ = 360, load_limit_ = 55;
  bool first_cpu_report_ = true;
  CpuReport cpu_report_{};
  uint32_t last_cpu_state_ = 1;
  active_monitor_t load_history_, share_history_, encode_time_history_;
  active_monitor_t::Summary load_summary_{}, share_summary_{};

  // Source.
  uint32_t source_width_ = 0, source_height_ = 0;
  float source_fps_ = 0.0f;
  uint32_t last_custom_rate_ = 0;

  // Temporal model.
  bool tm_valid_ = false, high_rate_ = false, fec_active_ = false, fec_refresh_ = false;
  uint32_t tm_bitrate_ = 0;
  double tm_rate_ = 0.0;
  uint32_t frames_in_flight_ = 0;
  uint16_t fec_level_ = 0;
  uint32_t packet_sizes_[3] = {2048, 1300, 500};
  double best_effective_rate_ = 0.0;
  uint8_t fec_bytes_[3] = {0xFF, 0xFF, 0xFF};
  uint32_t temporal_layers_ = 1;

  // The record last built.
  EncodeParamRecord record_;
  bool have_record_ = false;
  Stamp status_timer_;
};

// The diagnostic dump of one encoded frame: appends each NAL unit with a 4-byte start code to
// "video_<id hex>_<w>x<h>_<n>.264" in the per-user temp folder. False when it cannot.
bool DumpEncodedFrame(uint32_t stream_id, uint32_t width, uint32_t height, uint32_t number,
                      const uint8_t* const* units, const uint32_t* sizes, uint32_t count);

}  // namespace Pelam
