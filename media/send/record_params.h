// Recording layers and the shared-screen video controller: the generators add a layer for the
// recorder to the controller's record (camera: a small or large fixed layer; share: a layer of
// the stream's own middle anchor size), the share controller keeps only the negotiated size,
// lowers the frame rate in steps when delivery suffers, adapts its step limit to overshoot and
// builds the temporal structures of screen content, and the "video.cfg" reader gives the
// diagnostic overrides.
//
// No thread and no lock: the owning send channel serialises every call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>

#include "media/send/encode_controller.h"

namespace Pelam {

class CRecordParamGen {
 public:
  CRecordParamGen() = default;
  virtual ~CRecordParamGen() = default;
  CRecordParamGen(const CRecordParamGen&) = delete;
  CRecordParamGen& operator=(const CRecordParamGen&) = delete;

  virtual bool Reset();
  virtual void FreeTables();
  virtual void SetSourceFormat(uint32_t width, uint32_t height, float fps);
  // True when the encoder must be reconfigured; *out then holds the record to use.
  virtual bool Generate(EncodeParamRecord* out);
  virtual void SetSessionSettings(const EncodeLevel* levels, uint32_t count, const EncodeSessionSettings* settings);

  void SetRecording(bool on);
  void SetBaseParams(const EncodeParamRecord* record);
  void SetCpuState(const CpuReport& report);
  const EncodeParamRecord* GetRecordParams() const;
  bool IsTopLayer(int32_t layer) const;
  bool IsRecordLayer(int32_t layer) const;
  void TakeKeyFrameRequests(uint8_t out[kEncodeMaxLayers]);

  uint32_t Mode() const { return mode_; }

 protected:
  // The recording layer of step 3, or false when none is added; sets the mode it enters.
  virtual bool AddRecordLayer(uint32_t* mode);
  void FillRecordLayer(hvqEncSpatialParam* l, uint32_t w, uint32_t h, float fps, uint32_t bitrate);
  bool Finish(uint32_t old_mode, EncodeParamRecord* out);
  float RecordRateCap() const;

  std::unique_ptr<EncodeParamRecord> output_, last_, previous_;
  const EncodeParamRecord* base_ = nullptr;
  uint32_t source_width_ = 0, source_height_ = 0;
  float source_fps_ = 0.0f;
  bool recording_ = false;
  uint32_t last_cpu_state_ = 1;
  EncodeSessionSettings settings_{};
  uint32_t mode_ = 0;  // 0 none, 1 large recording layer, 2 small recording layer
  int32_t layer_count_ = 0;
  uint8_t key_frames_[kEncodeMaxLayers] = {};
  bool dirty_ = false;
};

class CShareVideoRecordParamGen : public CRecordParamGen {
 public:
  bool Reset() override;
  void FreeTables() override;
  void SetSourceFormat(uint32_t width, uint32_t height, float fps) override;
  bool Generate(EncodeParamRecord* out) override;
  void SetSessionSettings(const EncodeLevel* levels, uint32_t count, const EncodeSessionSettings* settings) override;

  uint32_t AnchorCount() const { return anchors_found_; }
  uint32_t AnchorWidth(uint32_t i) const { return i < 3 ? anchor_w_[i] : 0; }
  uint32_t AnchorHeight(uint32_t i) const { return i < 3 ? anchor_h_[i] : 0; }

 protected:
  bool AddRecordLayer(uint32_t* mode) override;

  uint32_t anchor_w_[3] = {}, anchor_h_[3] = {};  // small, middle, large
  bool anchor_present_[3] = {};
  uint32_t anchors_found_ = 0;
};

// A delivery report of the share stream's own sender.
struct ShareDeliveryReport {
  uint32_t offered = 0;
  uint32_t delivered = 0;
  uint32_t overhead = 0;
  uint32_t interval_ms = 0;
  bool own = false;
  uint8_t* rate_fits = nullptr;  // out: 1 when the encoded rate stays under the bandwidth
};

class CShareVideoController : public CEncodeController {
 public:
  CShareVideoController();

  bool Reset(uint32_t kind) override;
  bool SetLevels(const EncodeLevel* table, uint32_t count, const EncodeSessionSettings* settings) override;
  bool SetSourceFormat(uint32_t width, uint32_t height, float fps) override;
  void SetBandwidth(uint32_t bps, uint16_t loss, bool primary) override;
  void SetHdBitrateLimit(uint32_t bps) override;
  void GetStatus(EncodeStatus* out) const override;
  void BuildEncodeParams(int32_t level, EncodeParamRecord* out) override;
  void SetComplexityOptions(bool share) override;

  void AddShareDeliveryReport(const ShareDeliveryReport& report);
  void SetShareLayers(uint32_t length, const uint8_t* bytes);

  uint32_t DegradationCount() const { return degradation_count_; }
  uint32_t ShareTemporalMode() const { return share_temporal_mode_; }
  bool LowHdLimit() const { return low_hd_limit_; }
  uint32_t StepLimit() const { return step_limit_; }
  // How many of the three share layers (1 fps, 5 fps, full rate) are on.
  uint32_t ShareLayerCount() const { return uint32_t{layer_1fps_} + layer_5fps_ + layer_full_; }

 private:
  void ResetShare();
  void UpdateShareTemporalMode();

  uint32_t degradation_count_ = 0;
  Stamp degradation_up_, degradation_down_;
  LevelState saved_{};
  std::map<uint32_t, int64_t> overshoot_;  // time (ms) -> kbit/s over the bandwidth
  uint32_t share_temporal_mode_ = 0;
  Stamp share_mode_change_;
  bool low_hd_limit_ = false;
  bool layer_1fps_ = false, layer_5fps_ = false, layer_full_ = false;
  bool rate_fits_ = false;
  float sub_rates_[kEncodeMaxLayers][4] = {};
};

// One value of "video.cfg" in the current folder: true and the value (at most 19 characters and
// the terminating zero, so `value` holds 20 bytes) when `key` is found in `section`. The caller's
// buffer is left alone otherwise.
bool ReadVideoConfig(const char* section, const char* key, char* value);

}  // namespace Pelam
