// The stream parameters of a standards-based endpoint: its H.264 capabilities as H.241 gives
// them (profile, level, custom limits, candidate sizes) and the source turn into encoder
// records. The video set owns an encode controller whose level table it generates from quality
// anchors; the content set sizes one content layer directly and lowers its rates in steps when
// delivery suffers.
//
// No thread and no lock: the owning send channel serialises every call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/send/encode_controller.h"

namespace Pelam {

// One row of the H.264 level limits (Table A-1): levels 1, 1b, 1.1 ... 5.1 as rows 0..15.
struct H264LevelLimits {
  uint32_t max_mbps;
  uint32_t level_idc;
  uint32_t max_fs;
  uint32_t max_dpb_mbs;
  uint32_t max_br;  // kbit/s
};
inline constexpr uint32_t kH264LevelRows = 16;
H264LevelLimits H264LevelRow(uint32_t row);
// The row of an H.241 level code (15, 19, 22 ... 113); an unknown code gives row 0.
uint32_t H241LevelCodeRow(uint32_t code);
// The row of a level_idc; unknown gives row 0.
uint32_t H264LevelIdcRow(uint32_t level_idc);
// The profile_idc of an H.241 profile value (bits in the low 16, else the high 16 hold it).
uint32_t H241ProfileIdc(uint32_t value);

struct H241Size {
  uint32_t width;
  uint32_t height;
};

// Limits a size must fit; 0 in max_mbps or max_dpb means no limit of that kind.
struct H241Limits {
  uint64_t mbps = 0;
  uint64_t fs = 0;
  uint64_t dpb = 0;
  bool mbps_unlimited = false;
  bool dpb_unlimited = false;
};
// The parts of the fit test: frame size (MaxFS and the 8 x fs bounds), macroblock rate, DPB.
struct H241Fit {
  bool frame_size;
  bool mb_rate;
  bool dpb;
  bool all() const { return frame_size && mb_rate && dpb; }
};
H241Fit H241SizeFit(const H241Limits& limits, uint32_t width, uint32_t height, double rate);

// The level table of the video set for an encode size (and whether candidates were given),
// with the level index recorded for each anchor.
void BuildH241LevelTable(uint32_t width, uint32_t height, bool candidates, std::vector<EncodeLevel>* levels,
                         std::vector<uint32_t>* anchor_levels);

class H241StreamParams {
 public:
  virtual ~H241StreamParams() = default;
  void SetCapability(uint32_t value, uint32_t index);
  void SetCandidateSizes(uint32_t count, const H241Size* list);
  void SetMaxBitrate(uint32_t bps);
  void SetCapabilityFlags(uint32_t flags);
  bool GetRecord(EncodeParamRecord* out) const;
  uint32_t Bitrate() const;

  uint32_t Profile() const { return profile_; }
  int32_t LevelRow() const { return level_row_; }
  uint32_t MaxPacketSize() const { return packet_b_; }

 protected:
  void ResetCapabilities();
  H241Limits Limits() const;
  virtual void OnCustomBitrate() {}
  void FillCommonLayer(hvqEncSpatialParam* l) const;

  uint32_t profile_ = 0;
  int32_t level_row_ = -1;
  uint32_t level_idc_ = 0;
  uint64_t custom_mbps_ = 0, custom_fs_ = 0, custom_dpb_ = 0, custom_bitrate_ = 0, buffer_value_ = 0;
  uint64_t custom_static_mbps_ = 0;
  uint32_t value7_ = 0, packet_a_ = 1100, packet_b_ = 1100;
  double max_rate_ = 0.0;
  uint32_t max_bitrate_ = 0;
  std::vector<H241Size> candidates_;
  uint32_t flags_ = 0;
  bool caps_changed_ = false;
  bool dirty_ = false;
  EncodeParamRecord record_;
  bool record_valid_ = false;
};

class VideoStreamParams : public H241StreamParams {
 public:
  void Reset(uint32_t usage);
  void SetSourceFormat(uint32_t width, uint32_t height, float fps, float second_fps);
  void SetOptionA(uint8_t v) { option_a_ = v, dirty_ = true; }
  void Set1080pAllowed(uint8_t v) { allow_1080p_ = v, caps_changed_ = true, dirty_ = true; }
  bool Generate(EncodeParamRecord* out);
  void OnLayerQp(const EncodedLayerInfo* records, uint32_t count);
  void OnCpuReport(const CpuReport& report);
  void AddDeliveryReport(uint32_t offered, uint32_t delivered, uint32_t overhead, uint32_t interval_ms, bool own);
  uint32_t GetBitrate() const { return Bitrate(); }

  CEncodeController& Controller() { return controller_; }
  H241Size ChosenSize() const { return chosen_; }
  // The video size choice for the present capabilities.
  H241Size ChooseSize() const;
  const std::vector<EncodeLevel>& Levels() const { return levels_; }

 protected:
  void OnCustomBitrate() override;

 private:
  void BuildTable(uint32_t width, uint32_t height);

  uint8_t option_a_ = 0, allow_1080p_ = 0;
  uint32_t source_width_ = 0, source_height_ = 0;
  float source_fps_ = 0.0f, second_fps_ = 0.0f;
  CEncodeController controller_;
  std::vector<EncodeLevel> levels_;
  std::vector<uint32_t> anchor_levels_;
  H241Size chosen_{0, 0};
  uint32_t override_width_ = 0, override_height_ = 0, override_bitrate_ = 0, override_fps_ = 0;
  uint32_t usage_ = 0;
};

class ContentStreamParams : public H241StreamParams {
 public:
  void Reset(uint32_t usage);
  void SetSourceFormat(uint32_t width, uint32_t height, float fps);
  void SetLowRate(uint8_t v) { low_rate_ = v, caps_changed_ = true, dirty_ = true; }
  void SetSizeOption(uint8_t v) { size_option_ = v, caps_changed_ = true, dirty_ = true; }
  void SetMotion(uint8_t v) { motion_ = v, caps_changed_ = true, dirty_ = true; }
  bool Generate(EncodeParamRecord* out);
  void OnDeliveredShare(uint32_t delivered, uint32_t offered);
  void Degrade(bool force, uint32_t share);

  uint32_t DegradationCount() const { return degradation_; }
  H241Size ChosenSize() const { return chosen_; }
  double MaxFrameRate() const { return max_fps_; }

 private:
  using Stamp = EncodeStamp;
  void ChooseContentSize();

  uint8_t low_rate_ = 0, size_option_ = 0, motion_ = 0;
  uint32_t source_width_ = 0, source_height_ = 0;
  float source_fps_ = 0.0f;
  H241Size chosen_{0, 0};
  double max_fps_ = 0.0;
  double used_fps_ = 0.0;
  uint32_t ref_frames_ = 1;
  uint32_t degradation_ = 0;
  Stamp raised_, lowered_;
  uint32_t override_ref_ = 0, override_width_ = 0, override_height_ = 0;
  uint32_t usage_ = 0;
};

}  // namespace Pelam
