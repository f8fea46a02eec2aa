// The encoder configuration: the caller's requested parameters and their applied copy, the
// derived coding configuration of the sequence and of every spatial layer that the encode
// sessions, encoder cores, rate control and preprocessing read by field name, and the per-frame
// control that decides for every picture and layer whether, how and on which temporal layer a
// frame is coded.
#pragma once

#include <cstdint>

#include "codec/api/hvq_encoder.h"
#include "codec/avc/trc_vid_helper.h"
#include "codec/util/yuv_picture.h"

namespace ns_avc {

class hvqCWinHwEncoderCore;

// The changed regions of a layer's picture (preprocessing fills it, scene analysis reads it):
// 16-byte rectangles and one motion vector (two 16-bit components) per rectangle.
struct hvqEncRegionList {
  int32_t count;
  int32_t capacity;
  hvqRegionRect* rects;
  int16_t (*vectors)[2];
};

// One entry of the long-term list the encoder core publishes.
struct hvqEncLtrEntry {
  uint16_t frame_id;
  uint8_t temporal_id;
  int32_t in_use;
};

// Sequence-level preprocessing settings.
struct hvqEncSeqConfig {
  int32_t scale_q16;
  int32_t grid_match;
  int32_t coded_width, coded_height;
  int32_t target_width, target_height;
  int32_t color_range;
  int32_t color_convert;
  int32_t color_range_out;
  int32_t color_adapt;
  int32_t rotate;
  // The two per-frame result words of preprocessing; the second, when set, is the mode-decision
  // hint of the last layer (pointer-sized).
  int32_t frame_word_a;
  intptr_t frame_word_b;
  int32_t detect_complx;
  int32_t content_detect;
  int32_t spatial_denoise;
  int32_t scroll_active;
  int32_t scroll_no_ref;
  int32_t scroll_detect;
  // Set by preprocessing each frame: the rectangle list of the frame (the single or common
  // object's) and the content detector's map block (hvqContentMaps).
  hvqEncRegionList* regions;
  void* content_maps;
};

// The slice block, compared word by word by the encoder core.
struct hvqEncSliceBlock {
  int32_t max_slice_bytes;
  int32_t thread_num;
  int32_t slice_num;
  int32_t slice_mode;  // 0 one slice, 1 fixed count, 2 bytes per slice
  int32_t reserved[16];
};

// The derived coding configuration of one spatial layer.
struct hvqEncLayerConfig {
  int32_t src_width, src_height;
  int32_t coded_width, coded_height;
  int32_t pic_x, pic_y;
  int32_t width, height;
  int32_t scale_q16;
  float frame_rate;
  int32_t rt_tools;
  int32_t frame_value_a, frame_value_b;
  int32_t profile_idc;
  int32_t level_idc;
  int32_t device_mode;
  int32_t device_or_rt;
  int32_t full_range;
  int32_t rt_tools_b;
  int32_t one_a;
  int32_t temporal_layers;
  int32_t temporal_qp;
  int32_t temporal_rate_q10[3];
  int32_t temporal_rates_given;
  int32_t ra_period, ra_fixqp;
  int32_t key_due_mark, sequence_start;
  int32_t idr_reencoding;
  int32_t ra_enabled;
  int32_t num_ref_frames;
  int32_t ref_rule_a;
  int32_t single_ref_used;
  int32_t rt_tools_c;
  int32_t one_b;
  int32_t ltr_count_minus1, ltr_interval;
  int32_t recovery_tid;
  uint16_t recovery_frame_num;
  int32_t ltr_ref_index;
  int32_t recovery_by_frame;
  int32_t recovery_frame;
  int32_t ltr_enabled;
  hvqEncLtrEntry* ltr_list;
  int32_t ltr_list_count;
  int32_t sharpen;
  int32_t scene_cut_distance;
  int32_t scene_change_frame, frame_value_c;
  int32_t scene_cut;
  int32_t wp, wp_copy;
  int32_t no_analysis_ref;
  int32_t scene_change;
  int32_t scroll_layer;
  hvqEncRegionList* regions;
  int32_t qmatrix, qmatrix_frame, nz;
  int32_t aq;
  int32_t bgd_ltr;
  int32_t bgd;
  // rate control
  int32_t bitrate, fixqp;
  int32_t min_qp_raise, max_qp_delta;
  int32_t rc_skip_count;
  int32_t intra_qp_delta;
  int32_t rc_max_frame_rate_q10;
  int32_t intra_size_factor;
  int32_t time_budget_q10;
  int32_t min_target_factor;
  int32_t model_exponent_q10;
  int32_t intra_extra_qp_delta;
  int32_t rc_flags;
  int32_t rc_mode;
  int32_t md_quality, md_quality_b, quality_refresh;
  int32_t md_adaptive;
  int32_t md_level;
  void* md_hint;
  int32_t mv_range, mv_range_set;
  int32_t me_level;
  int32_t transform;
  int32_t md_non_standard;
  int32_t cavlc;
  int32_t slice_alpha_c0_offset_div2, slice_beta_offset_div2;
  int32_t disable_deblocking_filter_idc;
  hvqEncSliceBlock slices;
};

// One row of the level table.
struct hvqLevelRow {
  int32_t level_idc;
  int32_t max_mbps, max_fs, max_dpb_mbs, max_br, max_vmv_r;
};
extern const hvqLevelRow kEncLevelTable[17];
// Row index of the level table as the standard's Table A-1 gives it: the encoder keeps its own
// two level-4.2 values for its derivation, the standard has MaxMBPS 522,240 and MaxFS 8,704
// there. Index outside 0..16: the last row.
hvqLevelRow StandardLevelRow(int index);

// Per-layer scheduling state of the per-frame control.
struct hvqEncSchedule {
  // requests, cleared after the layer's next coded frame
  int32_t recovery_requested, key_requested, repeat_requested, repeat_chosen;
  int32_t size_changed, temporal_changed, regions_reported, large_change;
  int32_t last_frame_id = -1;
  uint8_t last_temporal_id = 0;
  uint8_t last_slice_count = 1;
  uint8_t level_index = 0;
  // pacing
  uint64_t anchor = 0;
  int32_t count = 0;
  int32_t synth_pos = 0;
  int32_t pace_reset = 0;
  int32_t skip_all = 0;
  // temporal pacing per temporal layer
  float t_rate[5] = {};
  int32_t t_count[5] = {};
  uint64_t t_anchor[5] = {};
  // macroblock-rate pacing
  uint64_t cap_time = 0;
  int32_t static_count = 0;
  uint64_t key_timer = 0;  // microseconds, or a frame count under the synthetic clock
  int32_t key_due = 0;     // 0, 1 IDR, 2 I picture
  uint64_t qr_timer = 0;
  uint64_t base_timer = 0;
  int32_t hw_flag = 0;
};

enum hvqSlotState : uint8_t {
  kSlotIdle = 0,
  kSlotUnchanged = 1,
  kSlotNew = 2,
  kSlotRemoved = 3,
  kSlotResized = 4,
  kSlotProfile = 5,
  kSlotReferences = 6,
};

struct hvqEncSlot {
  uint8_t state = kSlotIdle;
  int8_t layer = -1;
  int32_t in_use = 0;
};

// The synthetic clock's tables hold rate + 1 entries; rates above this are refused while the
// expert switch is on.
constexpr int kSynthMaxRate = 240;
constexpr int kSynthEntries = kSynthMaxRate + 1;

// The per-frame picture facts the intake records.
struct hvqEncIntake {
  uint32_t crop_left, crop_top;
  int32_t crop_width, crop_height;
  int32_t region_count;
  uint32_t rotation;
  uint32_t format;
  uint32_t full_range;
  uint8_t mb_info;
  int16_t codec_mode_or;
};

class hvqCEncodeConfig {
 public:
  static hvqCEncodeConfig* Create(void* memory_context, uint32_t usage, hvq::Result* result);
  virtual ~hvqCEncodeConfig();
  hvqCEncodeConfig(const hvqCEncodeConfig&) = delete;
  hvqCEncodeConfig& operator=(const hvqCEncodeConfig&) = delete;

  bool ready() const { return helper_ != nullptr; }

  // ---- caller side (Part of the public encoder's SetParam / SetOption) ----
  hvq::Result SetParam(uint32_t type, void* record);
  hvq::Result SetOption(int type, void* value, void* extra);
  // Option 5: the configuration file into the caller's record (its arrays must exist).
  static void ReadConfigFile(const char* path, hvqEncCommonParam* out);

  // ---- derivation ----
  hvq::Result DeriveSequence();
  hvq::Result DeriveLayer(int i);
  void ApplyOverrides();
  void PrintConfiguration();

  // ---- per-frame control ----
  hvq::Result TakePicture(const hvqVideoPicture* picture);
  hvq::Result Reconfigure();
  void EndEncode();
  hvq::Result KeepAlive();
  void AssignSlots();
  int ShouldSkip(int layer, int32_t* rc_skip_count);
  int ShouldSkipAll(int fastest, int slowest);
  int Pace(int layer);
  int CapPace(int layer);
  void Reanchor(int layer);
  void CheckKeyTimer(int layer);
  int ChooseTemporalId(int layer, int position);
  int DecideRepeat(int layer, int frames_since_idr, int temporal_id);
  void UpdateScroll(int layer, int frames_since_idr);
  void UpdateSceneChange(int layer, int frames_since_idr);
  hvq::Result UpdateMbInfo();
  int ChooseFrameType(int layer, int frames_since_idr);
  void MarkKeyDue(int layer, int type);
  int AdjustTemporalId(int layer, int temporal_id, int type);
  void ResetRegions(int layer, int type);
  void UpdateQmatrixFrame(int layer, int type);
  void UpdateQualityRefresh(int layer, int type, int temporal_id);
  void UpdateMdHint(int layer);
  void AfterFrame(int layer, int slice_count, int frame_id, int temporal_id, int type,
                  int static_count);
  void ClearRequests(int layer);
  void ResetLayer(int layer);
  hvq::Result RequestKeyFrame(int layer, int count);
  hvq::Result RequestRepeat(int layer);
  hvq::Result RequestRecovery(uint32_t type, int layer, int temporal_layer, uint16_t frame);

  // ---- hardware path ----
  void HwTransition(int16_t previous_or);
  void HwFrameSetup();
  void HwSelectLayers();
  void HwOff();
  void HwAfterFrame(hvq::Result result);
  hvq::Result HwState(int32_t* out);
  hvq::Result HwProbeAndWait();
  void SetHwCore(hvqCWinHwEncoderCore* core) { hw_core_ = core; }
  void ForgetHwCore();

  // ---- accessors used by the sessions and tests ----
  int connect_mode() const { return requested_.connect_mode & 0xFF; }
  int connect_option() const { return connect_option_; }
  int connect_variant() const { return connect_variant_; }
  bool screen() const { return usage_ == 4 || usage_ == 5; }
  int MaxLayers() const { return screen() ? 1 : 5; }
  void AdvanceFrameCounter() {
    frame_counter_ = static_cast<uint16_t>((frame_counter_ + 1) & (frame_modulus_ - 1));
  }

  // ---- process facts ----
  void* memory_context_ = nullptr;
  int32_t cores_ = 1;
  int32_t intel_ = 0;
  int32_t threads_ = 1;
  uint32_t usage_ = 0;

  // ---- requested and applied parameters ----
  // Each layer record's temporal_rates points at the object's own five floats, or is null when
  // the caller gave none.
  hvqEncCommonParam requested_{};
  hvqEncSpatialParam req_layer_[5]{};
  float req_rates_[5][kEncMaxTemporalRates]{};
  hvqEncCommonParam applied_{};
  hvqEncSpatialParam app_layer_[5]{};
  float app_rates_[5][kEncMaxTemporalRates]{};
  int16_t connect_high_ = 0, applied_connect_high_ = 0;
  int16_t connect_option_ = 0, applied_connect_option_ = 0;
  int16_t connect_variant_ = 0, applied_connect_variant_ = 0;
  uint32_t source_flags_ = 0, applied_source_flags_ = 0;

  // ---- picture intake ----
  hvqEncIntake intake_{};
  hvqEncIntake applied_intake_{};
  int16_t codec_mode_or_ = 0;  // requested OR of the layers' codec_mode

  // ---- options ----
  uint32_t expert_ = 0;
  uint32_t preproc_override_ = 0;
  uint32_t analysis_override_[5] = {};
  uint32_t encode_override_[5] = {};
  int32_t gv_downsample_[5] = {1, 1, 1, 1, 1};

  uint16_t frame_counter_ = 0;
  uint32_t frame_modulus_ = 0x10000;

  hvqEncSeqConfig seq_{};
  hvqEncSeqConfig seq_saved_{};
  hvqEncLayerConfig layer_[5]{};
  hvqEncLayerConfig layer_saved_[5]{};

  // The per-frame value slots preprocessing writes for the frame: [0] the sequence's, [1 + i]
  // layer i's; cleared by every reconfiguration check.
  int32_t frame_values_[6] = {};
  hvqEncSchedule sched_[5];
  double synth_src_[kSynthEntries] = {};
  double synth_layer_[5][kSynthEntries] = {};
  uint64_t now_ = 0;

  // ---- hardware state ----
  hvqCWinHwEncoderCore* hw_core_ = nullptr;
  int32_t hw_words_[3] = {1, 0, 0};
  int32_t hw_tried_ = 0;
  int32_t hw_attached_ = 0;

  int8_t active_layers_ = 0;
  uint32_t pending_ = 1;
  hvqEncSlot slots_[5];
  int32_t largest_ = 0, fastest_ = 0, slowest_ = 0;
  uint8_t ref_budget_[5] = {};
  uint32_t all_bitrate_ = 0;

  hvqCTrcVidHelper* helper_ = nullptr;
  int32_t helper_ready_ = 0;
  hvqTrcHintRecord* mb_slot_ = nullptr;  // attached by option 2

 private:
  hvqCEncodeConfig() = default;
  hvq::Result SetCommon(const hvqEncCommonParam* p);
  hvq::Result ValidateCommon();
  hvq::Result SetFrameRates(const float* rates);
  hvq::Result SetResize(const hvqEncResizeRequest* r);
  hvq::Result CheckLayerSize(int i);
  hvq::Result CheckReferences(int i);
  void ComputeFastestSlowest();
  bool ParametersChanged() const;
  void CopyRequestedToApplied();
  bool Synthetic() const { return expert_ != 0; }
  bool WallPaced(int layer) const;  // 1 unless synthetic or mode 1 with variant other than 2
  bool FrameCounted() const;
};

// Reference-frame budget of a coded size at a level index (-1: level 16).
int ReferenceBudget(int level_idx, int coded_width, int coded_height);
// Saturating conversions of a caller's float (NaN gives 0).
int32_t SatInt32(double v);
// The slot a layer takes on the ladder of connect mode 3, from step `from` (-1 none left).
int LadderStep(int from, int width, int height);

}  // namespace ns_avc
