// Rate control of one spatial layer: per frame the bits the frame may spend and its starting
// QP, per macroblock the QP while the frame is coded (through the basic units of the rate
// model), the measured input frame rate, a short history of sizes and times, and frame-skip
// requests when the output runs ahead of the target rate. Two variants behind one interface:
// fixed QP (mode 0) and adaptive (modes 1 and 2).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "codec/api/result.h"
#include "codec/encoder/pic_stats.h"
#include "codec/encoder/rate_model.h"

namespace ns_avc {

struct hvqEncLayerConfig;
class hvqCEncBitstream;

// Init, the frame calls and the macroblock calls must come from a variant. Most of the setters
// with an inline body here either store a value or drop it and return 0, so a variant that has to
// react to a new frame rate, bit rate or complexity must override them.
class hvqCRateCtrlBase {
 public:
  // Keeps `present` when its mode and the new one are both 0 or both non-zero, else deletes it
  // and makes the variant of the mode; null (object-allocation kind) for another mode.
  static hvqCRateCtrlBase* Create(hvqCRateCtrlBase* present, uint32_t memory_context,
                                  hvq::Result* result, int mode);

  explicit hvqCRateCtrlBase(uint32_t memory_context);
  // Create deletes the present variant through a base pointer, so the destructor has to be virtual
  // for the variant's own members to be released.
  virtual ~hvqCRateCtrlBase();
  hvqCRateCtrlBase(const hvqCRateCtrlBase&) = delete;
  hvqCRateCtrlBase& operator=(const hvqCRateCtrlBase&) = delete;

  virtual hvq::Result Init(const hvqEncLayerConfig& config) = 0;
  virtual hvq::Result SetMaxSlices(int count);
  virtual hvq::Result SetSliceCount(int count);
  virtual hvq::Result StartFrame(const hvqEncLayerConfig& config, int intra, int nonref_skip,
                                 int ref_skip, int layer) = 0;
  virtual hvq::Result EndFrame(int layer, int32_t* skip_count, uint32_t size) = 0;
  virtual hvq::Result StartSlice(int slice_type, int slice, uint32_t first, uint32_t last,
                                 const hvqCEncBitstream* bs);
  virtual hvq::Result EndSlice(int slice_type, int slice, const hvqCEncBitstream* bs);
  virtual hvq::Result StartMb(int slice, uint32_t address, int* qp, const hvqCEncBitstream* bs) = 0;
  virtual hvq::Result EndMb(int slice, uint32_t address, int qp, const hvqCEncBitstream* bs) = 0;
  // The base answers 0, so a variant asks for a second coding pass just by overriding this. The
  // adaptive variant leaves both this and OnReencode alone.
  virtual int NeedsReencode(uint32_t size) { (void)size; return 0; }
  virtual void OnReencode() {}
  virtual hvq::Result SetFrameRate(uint32_t rate_q10) { (void)rate_q10; return 0; }
  virtual hvq::Result SetBitrate(int32_t bits) { (void)bits; return 0; }
  virtual hvq::Result SetTemporalLayers(int count);
  virtual int GetFrameQp();
  // Stored in a signed byte, so an offset outside -128 to 127 does not survive the cast.
  virtual void SetQpOffset(int offset) { qp_offset_ = static_cast<int8_t>(offset); }
  virtual uint32_t GetSliceBits(int slice, const hvqCEncBitstream* bs) const;
  virtual hvq::Result SetMbStats(const hvqCPicStats* stats);
  virtual int ClipQp(int key_switch, int qp) const;
  virtual void SetFrameComplexity(uint32_t complexity) { (void)complexity; }
  // The hint picture record's QP byte (null: none).
  virtual void SetQpSource(const uint8_t* qp_byte) { qp_source_ = qp_byte; }
  // Keeps the pointer alone, not the map, so the map must stay valid until another one or null
  // replaces it.
  virtual void SetStaticMap(const uint8_t* map) { static_map_ = map; }
  virtual uint32_t GetMode() const { return mode_; }
  // Points into this object: later changes to the limits show through the pointer, and it must not
  // be used after the controller is deleted.
  virtual const uint8_t* GetQpLimits() const { return limits_; }
  virtual int GetAverageQp() const { return avg_qp_; }

  uint32_t frame_rate() const { return frame_rate_; }
  int32_t bit_rate() const { return bit_rate_; }
  int pattern_size() const { return pattern_size_; }
  int top_layer() const { return top_layer_; }

 protected:
  static uint32_t Position(const hvqCEncBitstream* bs);
  void TakeFrameArgs(const hvqEncLayerConfig& config, int intra, int nonref_skip);

  uint32_t memory_context_ = 0;
  uint32_t mode_ = 0;
  // Frames a second times 1024, so 30720 stands for 30 and a fractional rate such as 29.97 is held
  // as 30689.
  uint32_t frame_rate_ = 30720;
  // Widen to 64 bits before scaling by 1024: from 2097152 bits a second on, the product no longer
  // fits in 32 bits.
  int32_t bit_rate_ = 512000;
  uint8_t pattern_size_ = 4;
  uint8_t top_layer_ = 0;
  // May be null. The unit model accepts null statistics: the activities are then all zero and the
  // slice budget is split by unit size alone.
  const hvqCPicStats* stats_ = nullptr;
  uint32_t last_frame_size_ = 0;
  std::vector<int32_t> slice_start_pos_, mb_start_pos_, slice_bits_, mb_bits_;
  uint32_t static_switch_ = 0;
  const uint8_t* static_map_ = nullptr;
  uint8_t frame_qp_ = 28;
  // Indexed by the kLimit constants, as in hvqCBuQpCalc::Clip. That class keeps a pointer to its
  // limits instead of a copy, so the array it is given must outlive it.
  uint8_t limits_[kQpLimitBytes] = {};
  int8_t qp_offset_ = 0;
  uint8_t last_frame_qp_ = 28;
  uint8_t avg_qp_ = 28;
  uint8_t fixed_qp_ = 28;
  uint32_t intra_ = 0;
  uint32_t key_switch_ = 0;
  // 255 lies outside the QP range of 0 to 51, so the initial value cannot be mistaken for a real
  // QP.
  uint8_t key_qp_ = 255;
  int32_t max_slices_ = 0;
  int32_t slice_count_ = 1;
  // Borrowed like the static map: the byte must stay readable for as long as the pointer is set.
  const uint8_t* qp_source_ = nullptr;
  uint32_t nonref_skip_ = 0;
  uint32_t clock_frame_rate_ = 30720;
};

// EndMb ignores the bits a macroblock took, so no feedback reaches the QP from there within a
// frame. The size of a coded frame counts in NeedsReencode.
class hvqCDisableRateCtrl : public hvqCRateCtrlBase {
 public:
  explicit hvqCDisableRateCtrl(uint32_t memory_context);
  hvq::Result Init(const hvqEncLayerConfig& config) override;
  hvq::Result StartFrame(const hvqEncLayerConfig& config, int intra, int nonref_skip,
                         int ref_skip, int layer) override;
  hvq::Result EndFrame(int layer, int32_t* skip_count, uint32_t size) override;
  hvq::Result StartMb(int slice, uint32_t address, int* qp, const hvqCEncBitstream* bs) override;
  hvq::Result EndMb(int, uint32_t, int, const hvqCEncBitstream*) override { return 0; }
  // The limit itself triggers: 999999 gives 0 and 1000000 gives 1. Nothing is changed here, so
  // asking twice gives the same answer.
  int NeedsReencode(uint32_t size) override { return size >= 1000000 ? 1 : 0; }
  void OnReencode() override;
  int GetFrameQp() override;
};

// What this variant learns stays in its members from frame to frame. Create therefore keeps the
// object on a change between modes 1 and 2, while a change to or from mode 0 discards the
// histories.
class hvqCVideoRateCtrl : public hvqCRateCtrlBase {
 public:
  // Temporal weights by top layer and pattern position.
  static constexpr int kWeights[4][8] = {{1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000},
                                         {600, 400, 600, 400, 600, 400, 600, 400},
                                         {400, 150, 300, 150, 400, 150, 300, 150},
                                         {250, 90, 120, 90, 150, 90, 120, 90}};

  // A constructor cannot return a Result, so the outcome goes through status, which the caller
  // must read before using the object.
  hvqCVideoRateCtrl(uint32_t memory_context, hvq::Result* status);
  ~hvqCVideoRateCtrl() override;

  hvq::Result Init(const hvqEncLayerConfig& config) override;
  hvq::Result SetMaxSlices(int count) override;
  hvq::Result SetSliceCount(int count) override;
  hvq::Result StartFrame(const hvqEncLayerConfig& config, int intra, int nonref_skip,
                         int ref_skip, int layer) override;
  hvq::Result EndFrame(int layer, int32_t* skip_count, uint32_t size) override;
  hvq::Result StartSlice(int slice_type, int slice, uint32_t first, uint32_t last,
                         const hvqCEncBitstream* bs) override;
  hvq::Result EndSlice(int slice_type, int slice, const hvqCEncBitstream* bs) override;
  hvq::Result StartMb(int slice, uint32_t address, int* qp, const hvqCEncBitstream* bs) override;
  hvq::Result EndMb(int slice, uint32_t address, int qp, const hvqCEncBitstream* bs) override;
  hvq::Result SetFrameRate(uint32_t rate_q10) override;
  hvq::Result SetBitrate(int32_t bits) override;
  hvq::Result SetTemporalLayers(int count) override;
  int GetFrameQp() override;
  void SetFrameComplexity(uint32_t complexity) override { complexity_ = complexity; }
  int ClipQp(int key_switch, int qp) const override;

  // Observers for the encoder's reports and tests.
  uint32_t frame_target() const { return frame_target_; }
  int32_t remaining_bits() const { return remaining_; }
  uint32_t history_window() const { return window_us_; }
  int pattern_position() const { return position_; }
  int custom_weights_on() const { return custom_on_; }
  const int32_t* custom_weights() const { return custom_weight_; }
  int32_t custom_normaliser() const { return custom_norm_; }
  uint32_t overshoot_level() const { return overshoot_; }
  int32_t floor_raise() const { return floor_raise_; }
  uint32_t static_content() const { return static_content_; }
  uint32_t model_on() const { return model_on_; }
  uint64_t synthetic_clock() const { return synth_clock_; }
  int unit_size() const { return unit_size_; }
  // Lends the model without giving up ownership; null as long as model_ has not been set.
  hvqCFrameQpCalc* model() const { return model_.get(); }
  uint32_t FrameTarget(int layer);  // the inter-frame target (updates the overshoot level)
  uint64_t TimeBudget(uint64_t now) const;
  int TableQpNow() const;
  uint32_t MeasureFrameRate(uint64_t now);
  uint64_t Now() const;

 private:
  void ComputeUnitSize();
  void ComputeCustomWeights();
  void AdvancePattern(int layer);
  // 255 is no valid pattern position. Adding one to it in a uint8_t wraps to 0, the first entry of
  // the pattern.
  void RestartPattern() { position_ = 255; base_count_ = 0; }
  uint64_t Bpf() const;
  // Bounds of the histories: nine frame sizes; frame starts of two seconds at up to 240
  // frames a second (older starts weigh nothing in the estimate).
  static constexpr size_t kHistoryCapacity = 16;
  // Two seconds at 240 frames a second are 480 starts, which fit in 512.
  static constexpr size_t kStartsCapacity = 512;
  void History(int64_t* actual, int64_t* expected) const;
  int SkipCount() const;

  // Each kWeights row adds up to 1000 over one period of its pattern, which is 1, 2, 4 or 8
  // positions for top layers 0 to 3. For layer 2 that is 400 + 150 + 300 + 150. A changed weight
  // has to keep that sum or the layers no longer share exactly one whole.
  uint32_t weight_sum_ = 1000;
  // The unit size is a count of macroblocks and must stay at least 1, because the unit model
  // divides by it.
  int32_t width_mbs_ = 0, height_mbs_ = 0, unit_size_ = 1, mb_count_ = 0;
  uint8_t intra_size_factor_ = 3;
  uint32_t complexity_ = 0;
  uint64_t intra_count_ = 0;
  int32_t layer_frames_[4] = {};
  uint8_t pattern_length_ = 8, position_ = 255, base_count_ = 0;
  uint32_t frame_target_ = 0;
  // Signed, unlike the target, so that an overspent budget can be held as a negative number.
  int32_t remaining_ = 0;
  std::vector<uint32_t> slice_mbs_, slice_budget_;
  std::vector<int32_t> slice_left_;
  uint32_t model_on_ = 0, static_content_ = 0, static_over_ = 0;
  uint8_t static_qp_ = 28;
  uint32_t ref_skip_ = 0;
  uint32_t skip_allowed_ = 0, high_skip_ = 0;
  std::unique_ptr<hvqCFrameQpCalc> model_;
  // A calculator follows one slice range at a time, as its StartSlice resets the unit state. It
  // also carries the unit layout of its previous slice into the next nominal budget, so replacing
  // a calculator loses that feedback for one slice.
  std::vector<std::unique_ptr<hvqCBuQpCalc>> calcs_;
  std::vector<uint64_t> qp_sums_, mb_counts_;
  uint64_t frame_start_ = 0;
  int32_t floor_raise_ = 0;
  std::vector<uint64_t> starts_, hist_times_;
  std::vector<uint32_t> hist_sizes_, hist_rates_;
  // In microseconds; the default is one second.
  uint32_t window_us_ = 1000000;
  uint32_t min_target_factor_ = 2;
  int32_t layer_rates_[3] = {};
  int32_t custom_weight_[4] = {};
  int32_t custom_norm_ = 0;
  int32_t custom_on_ = 0;
  int32_t screen_ = 0, synthetic_ = 0;
  uint64_t synth_clock_ = 0;
  uint8_t skip_divisor_ = 2;
  uint32_t overshoot_ = 0;
  int32_t time_budget_q10_ = 0;
  int32_t sequence_start_ = 0;
};

}  // namespace ns_avc
