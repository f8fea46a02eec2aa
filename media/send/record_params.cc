/*
 * Adds a recording layer on top of an encoder record, shapes the frame rates and temporal layers
 * of share video, and reads single values from "video.cfg". Setters of the record generators store
 * state and mark it dirty; Generate then copies the base record, lets the virtual AddRecordLayer
 * extend it, and has Finish adjust rates and note which layers need a key frame.
 * TakeKeyFrameRequests hands those notes over. Reset must run first, because it allocates the
 * three records that Generate works on. CShareVideoController wraps CEncodeController: it saves
 * the level state around base calls and takes back a step up while delivery is poor.
 */
#include "media/send/record_params.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "media/receive/bitrate_model.h"
#include "platform/clock/clock.h"

namespace Pelam {

namespace {

// A negative dimension counts as 0, so a bad layer yields 0 pixels and not a huge unsigned number.
uint32_t RpPixels(const hvqEncSpatialParam& l) {
  return static_cast<uint32_t>(std::max(l.target_width, 0)) * static_cast<uint32_t>(std::max(l.target_height, 0));
}

bool RpSameSize(const hvqEncSpatialParam& a, const hvqEncSpatialParam& b) {
  return a.target_width == b.target_width && a.target_height == b.target_height;
}

// Null when the layer count lies outside 1 to kEncodeMaxLayers, so callers test the result before
// using it.
const hvqEncSpatialParam* RpTop(const EncodeParamRecord& r) {
  const int32_t n = r.common.spatial_layer_num;
  return n >= 1 && n <= kEncodeMaxLayers ? &r.layers[n - 1] : nullptr;
}

// Indexed by degradation_count_, 0 to 5, and multiplied into a level's frame rate: with count 2,
// 30 fps becomes 21.
constexpr float kRpDegradation[6] = {1.0f, 0.85f, 0.7f, 0.55f, 0.45f, 0.3f};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Camera recording layer

bool CRecordParamGen::Reset() {
  // A failed allocation leaves null instead of throwing. The return value reports it, and Generate
  // checks all three pointers again.
  output_.reset(new (std::nothrow) EncodeParamRecord);
  last_.reset(new (std::nothrow) EncodeParamRecord);
  previous_.reset(new (std::nothrow) EncodeParamRecord);
  base_ = nullptr;
  source_width_ = source_height_ = 0;
  source_fps_ = 0.0f;
  recording_ = false;
  // SetCpuState ignores state 1, so this start value simply counts as "not 2".
  last_cpu_state_ = 1;
  settings_ = EncodeSessionSettings{};
  mode_ = 0;
  layer_count_ = 0;
  std::memset(key_frames_, 0, sizeof(key_frames_));
  dirty_ = false;
  return output_ && last_ && previous_;
}

// Clearing mode_ makes GetRecordParams return null and not a freed record. base_ is borrowed, so
// it is dropped and not deleted.
void CRecordParamGen::FreeTables() {
  output_.reset();
  last_.reset();
  previous_.reset();
  base_ = nullptr;
  mode_ = 0;
}

void CRecordParamGen::SetSessionSettings(const EncodeLevel* /*levels*/, uint32_t /*count*/,
                                         const EncodeSessionSettings* settings) {
  // Null keeps the earlier settings, yet the next Generate still rebuilds.
  if (settings != nullptr) settings_ = *settings;
  dirty_ = true;
}

// The same caps AddRecordLayer applies in this class: 12 fps for the small layer of mode 2, else
// 24.
float CRecordParamGen::RecordRateCap() const { return mode_ == 2 ? 12.0f : 24.0f; }

// Only a size change asks for a rebuild. A new frame rate is written straight into the record
// layer, capped for the mode: 30 fps in mode 2 becomes 12. A rate that is not finite or not
// positive is stored as 0.
void CRecordParamGen::SetSourceFormat(uint32_t width, uint32_t height, float fps) {
  if (width != source_width_ || height != source_height_) dirty_ = true;
  source_width_ = width;
  source_height_ = height;
  source_fps_ = std::isfinite(fps) && fps > 0.0f ? fps : 0.0f;
  if (mode_ != 0 && output_ && layer_count_ >= 1) {
    output_->layers[layer_count_ - 1].frame_rate = std::min(source_fps_, RecordRateCap());
  }
}

void CRecordParamGen::SetRecording(bool on) {
  if (on != recording_) dirty_ = true;
  recording_ = on;
}

// Keeps the pointer and reads it again in Generate, so the record must stay alive until another
// base is set or the tables are freed.
void CRecordParamGen::SetBaseParams(const EncodeParamRecord* record) {
  base_ = record;
  if (record != nullptr && output_) *output_ = *record;
  dirty_ = true;
}

// State 1 changes nothing. Otherwise only moving into or out of state 2 matters: 2 to 3 marks the
// record dirty, 3 to 4 does not.
void CRecordParamGen::SetCpuState(const CpuReport& report) {
  const uint32_t state = report.state;
  if (state == 1) return;
  if ((state == 2) != (last_cpu_state_ == 2)) dirty_ = true;
  last_cpu_state_ = state;
}

// The record stays owned by this object, and later setters and Generate change it in place.
const EncodeParamRecord* CRecordParamGen::GetRecordParams() const { return mode_ != 0 ? output_.get() : nullptr; }

bool CRecordParamGen::IsTopLayer(int32_t layer) const {
  if (mode_ != 0 && output_) return layer == output_->common.spatial_layer_num - 1;
  return base_ != nullptr && layer == base_->common.spatial_layer_num - 1;
}

bool CRecordParamGen::IsRecordLayer(int32_t layer) const {
  return mode_ != 0 && output_ && layer == output_->common.spatial_layer_num - 1;
}

// Reading clears the flags, so a request is handed out once.
void CRecordParamGen::TakeKeyFrameRequests(uint8_t out[kEncodeMaxLayers]) {
  std::memcpy(out, key_frames_, sizeof(key_frames_));
  std::memset(key_frames_, 0, sizeof(key_frames_));
}

void CRecordParamGen::FillRecordLayer(hvqEncSpatialParam* l, uint32_t w, uint32_t h, float fps, uint32_t bitrate) {
  // The rate array lives outside the struct. Its pointer is saved because clearing the struct
  // would null it, and the loop below writes through it, so it must be non-null on entry.
  float* rates = l->temporal_rates;
  *l = hvqEncSpatialParam{};
  l->temporal_rates = rates;
  // A zero first rate marks the layer as having no list of temporal rates, and Finish then leaves
  // the list alone.
  for (int k = 0; k < kEncMaxTemporalRates; ++k) rates[k] = 0.0f;
  l->target_width = static_cast<int32_t>(w);
  l->target_height = static_cast<int32_t>(h);
  l->frame_rate = fps;
  l->codec_mode = 0;
  l->profile_idx = 2;
  l->level_idx = -1;
  l->temporal_layer_num = 1;
  l->bitrate = static_cast<int32_t>(bitrate);
  l->fixqp = -1;
  l->qos_level = 2;
  l->complexity_level = 2;
  l->entropy_coding_mode = 0;
  l->random_access = {30, 0, -1};
  l->ref_frame_num = 16;
  l->single_ref_used = 1;
  l->long_term_ref_enabled = 0;
  l->slice_bytes = 0;
  l->slice_num = 0;
}

// Adds a layer only above a small base: top under 129600 pixels (480x270) and at most two layers
// so far. A 320x180 top with a 1280x720 source gains 640x360 at up to 24 fps, mode 1. In CPU state
// 2, or with a small source, the layer is at most 320x180 at 12 fps, mode 2.
bool CRecordParamGen::AddRecordLayer(uint32_t* mode) {
  EncodeParamRecord& out = *output_;
  const int32_t n = out.common.spatial_layer_num;
  const hvqEncSpatialParam* top = RpTop(out);
  if (top == nullptr || n > 2 || RpPixels(*top) >= 129600) return false;
  const uint32_t src_pixels = source_width_ * source_height_;
  hvqEncSpatialParam* l = &out.layers[n];
  if (last_cpu_state_ == 2 || src_pixels < 129600) {
    // 57599 is one less than 320x180, so a base that already reaches that size gets no second
    // layer of it.
    if (RpPixels(*top) > 57599) return false;
    // The minimum with the source size keeps the record layer from exceeding the source in either
    // dimension.
    FillRecordLayer(l, std::min(320u, source_width_), std::min(180u, source_height_), std::min(source_fps_, 12.0f),
                    220000);
    *mode = 2;
  } else {
    FillRecordLayer(l, std::min(640u, source_width_), std::min(360u, source_height_), std::min(source_fps_, 24.0f),
                    700000);
    *mode = 1;
  }
  out.common.spatial_layer_num = n + 1;
  return true;
}

// False means there is no new record, and out is left untouched. When base, source size or buffers
// are missing, dirty_ stays set, so the first call after they arrive still builds.
bool CRecordParamGen::Generate(EncodeParamRecord* out) {
  if (base_ == nullptr || source_width_ == 0 || source_height_ == 0 || !output_ || !last_ || !previous_) {
    mode_ = 0;
    return false;
  }
  if (!dirty_) return false;
  dirty_ = false;
  // Kept because mode_ is overwritten below, and the key frame choice depends on the change from
  // old to new.
  const uint32_t old_mode = mode_;
  *output_ = *base_;
  if (!recording_ || settings_.usage_kind == 4) {
    mode_ = 0;
    layer_count_ = output_->common.spatial_layer_num;
    const bool was = old_mode != 0;
    // Recording has just stopped. A base layer with the size of the former top layer is marked for
    // a key frame, as that size was last produced by the top of last_.
    if (was) {
      const hvqEncSpatialParam* last_top = RpTop(*last_);
      for (int32_t i = 0; i < output_->common.spatial_layer_num && i < kEncodeMaxLayers && last_top; ++i) {
        if (RpSameSize(output_->layers[i], *last_top)) key_frames_[i] = 1;
      }
    }
    *last_ = *base_;
    *previous_ = *base_;
    // True just once, on the call that drops the record layer. Further calls with recording off
    // return false.
    if (was && out != nullptr) *out = *output_;
    return was;
  }
  uint32_t mode = 0;
  // On refusal output_ is still a plain copy of the base. Finish runs all the same, so the loss of
  // an earlier record layer is noticed.
  if (!AddRecordLayer(&mode)) mode = 0;
  mode_ = mode;
  return Finish(old_mode, out);
}

bool CRecordParamGen::Finish(uint32_t old_mode, EncodeParamRecord* out) {
  EncodeParamRecord& o = *output_;
  layer_count_ = o.common.spatial_layer_num;
  if (mode_ != 0) {
    // Only the low byte changes, so 0x0102 becomes 0x0103, and long-term references go off in each
    // layer along with it. The base record keeps its own mode.
    if ((o.common.connect_mode & 0xFF) == 2) {
      o.common.connect_mode = static_cast<uint16_t>((o.common.connect_mode & 0xFF00) | 3);
      for (int32_t i = 0; i < layer_count_; ++i) o.layers[i].long_term_ref_enabled = 0;
    }
    // std::clamp below needs its upper bound to be no less than 1, which a base rate such as 0.5
    // would violate.
    o.common.max_frame_rate = std::max(o.common.max_frame_rate, 1.0f);
    o.common.source_frame_rate = std::max(o.common.source_frame_rate, o.common.max_frame_rate);
    for (int32_t i = 0; i < layer_count_; ++i) {
      o.layers[i].frame_rate = std::clamp(o.layers[i].frame_rate, 1.0f, o.common.max_frame_rate);
      float* rates = o.layers[i].temporal_rates;
      const int tl = o.layers[i].temporal_layer_num;
      // Keeps the last temporal rate equal to the layer's frame rate: 7.5, 15, 30 under a layer
      // rate of 24 becomes 7.5, 15, 24.
      if (rates != nullptr && tl >= 1 && tl <= kEncMaxTemporalRates && rates[0] != 0.0f) {
        for (int k = 0; k < tl; ++k) rates[k] = std::min(rates[k], o.layers[i].frame_rate);
        rates[tl - 1] = o.layers[i].frame_rate;
      }
    }
  }
  const bool changed = mode_ != old_mode;
  if (changed) {
    if (mode_ != 0) {
      const hvqEncSpatialParam& rec = o.layers[layer_count_ - 1];
      // Recording has just started. If the previous record already had a layer of the record
      // layer's size, that size now comes from a different layer, so the record layer is marked.
      for (int32_t i = 0; i < last_->common.spatial_layer_num && i < kEncodeMaxLayers; ++i) {
        if (RpSameSize(last_->layers[i], rec)) key_frames_[layer_count_ - 1] = 1;
      }
    } else {
      const hvqEncSpatialParam* last_top = RpTop(*last_);
      for (int32_t i = 0; i < layer_count_ && last_top; ++i) {
        if (RpSameSize(o.layers[i], *last_top)) key_frames_[i] = 1;
      }
    }
  }
  // Compares with the record before last, whose copy moves along just below. If the top size
  // changed but equals some layer of that older record, the top layer is marked: going from
  // 320x180 plus 640x360 to 320x180 alone finds the match at index 0.
  const hvqEncSpatialParam* top = RpTop(o);
  const hvqEncSpatialParam* prev_top = RpTop(*previous_);
  if (top != nullptr && prev_top != nullptr && !RpSameSize(*top, *prev_top)) {
    for (int32_t i = 0; i < previous_->common.spatial_layer_num && i < kEncodeMaxLayers; ++i) {
      if (RpSameSize(previous_->layers[i], *top)) key_frames_[layer_count_ - 1] = 1;
    }
  }
  *previous_ = *last_;
  *last_ = o;
  // While a mode is on, each rebuild yields a record. With the mode off, only the rebuild that
  // turned it off does.
  const bool result = mode_ != 0 || changed;
  if (result && out != nullptr) *out = o;
  return result;
}

// ---------------------------------------------------------------------------------------------
// Share recording layer

bool CShareVideoRecordParamGen::Reset() {
  std::memset(anchor_w_, 0, sizeof(anchor_w_));
  std::memset(anchor_h_, 0, sizeof(anchor_h_));
  std::memset(anchor_present_, 0, sizeof(anchor_present_));
  anchors_found_ = 0;
  return CRecordParamGen::Reset();
}

void CShareVideoRecordParamGen::FreeTables() { CRecordParamGen::FreeTables(); }

// Files the top size of each level under the nearest of three pixel counts, those of 320x180,
// 640x360 and 1280x720, and keeps the closest per anchor. 960x540 has 518400 pixels, 288000 from
// the second and 403200 from the third, so it becomes anchor 1.
void CShareVideoRecordParamGen::SetSessionSettings(const EncodeLevel* levels, uint32_t count,
                                                   const EncodeSessionSettings* settings) {
  CRecordParamGen::SetSessionSettings(levels, count, settings);
  static const double kRpAnchorPixels[3] = {57600, 230400, 921600};
  double best[3] = {0, 0, 0};
  std::memset(anchor_present_, 0, sizeof(anchor_present_));
  anchors_found_ = 0;
  for (uint32_t i = 0; levels != nullptr && i < count; ++i) {
    const EncodeLevel& lv = levels[i];
    // Guards the index layers - 1 below; such a row is skipped.
    if (lv.layers < 1 || lv.layers > 5) continue;
    const uint32_t w = lv.width[lv.layers - 1], h = lv.height[lv.layers - 1];
    const double p = static_cast<double>(w) * h;
    int a = 0;
    for (int k = 1; k < 3; ++k) {
      if (std::fabs(p - kRpAnchorPixels[k]) < std::fabs(p - kRpAnchorPixels[a])) a = k;
    }
    const double d = std::fabs(p - kRpAnchorPixels[a]);
    if (!anchor_present_[a] || d < best[a]) {
      if (!anchor_present_[a]) ++anchors_found_;
      anchor_present_[a] = true;
      best[a] = d;
      anchor_w_[a] = w;
      anchor_h_[a] = h;
    }
  }
  // A missing anchor is halved from the nearest larger present one (not counted).
  for (int a = 1; a >= 0; --a) {
    // Filling an anchor does not mark it present, so anchor 0 still searches on to anchor 2 when
    // anchor 1 was itself derived.
    if (anchor_present_[a]) continue;
    int from = -1;
    for (int k = a + 1; k < 3; ++k) {
      if (anchor_present_[k]) {
        from = k;
        break;
      }
    }
    if (from < 0) continue;
    uint32_t w = anchor_w_[from], h = anchor_h_[from];
    for (int s = a; s < from; ++s) {
      // Halves and rounds up to an even size: 1280x720 gives 640x360, then 320x180, and 270 gives
      // 136.
      w = ((w / 2) + 1) & ~1u;
      h = ((h / 2) + 1) & ~1u;
    }
    anchor_w_[a] = w;
    anchor_h_[a] = h;
  }
}

void CShareVideoRecordParamGen::SetSourceFormat(uint32_t width, uint32_t height, float fps) {
  CRecordParamGen::SetSourceFormat(width, height, fps);
  if (mode_ != 0 && output_ && layer_count_ >= 1) {
    hvqEncSpatialParam& l = output_->layers[layer_count_ - 1];
    // Replaces the rate the base class just wrote, since this layer may run at 25 fps, and keeps
    // the first temporal rate in step with it.
    l.frame_rate = std::min(source_fps_, 25.0f);
    if (l.temporal_rates != nullptr) l.temporal_rates[0] = l.frame_rate;
  }
}

bool CShareVideoRecordParamGen::AddRecordLayer(uint32_t* mode) {
  EncodeParamRecord& out = *output_;
  const int32_t n = out.common.spatial_layer_num;
  const hvqEncSpatialParam* top = RpTop(out);
  // Needs two real anchors; derived ones do not count.
  if (top == nullptr || anchors_found_ < 2 || last_cpu_state_ == 2) return false;
  // The base top must not exceed the smallest anchor. The 64-bit product avoids overflow for large
  // anchors.
  if (static_cast<uint64_t>(anchor_w_[0]) * anchor_h_[0] < RpPixels(*top)) return false;
  *mode = 1;
  // With anchors 0 and 2 only, this returns true without a new layer. Mode is then 1, and the
  // base's own top layer is the one IsRecordLayer names.
  if (!anchor_present_[1] || n >= kEncodeMaxLayers) return true;
  const float fps = std::min(source_fps_, 25.0f);
  hvqEncSpatialParam* l = &out.layers[n];
  FillRecordLayer(l, anchor_w_[1], anchor_h_[1], fps,
                  EncodeBitrateModel(1.5, anchor_w_[1], anchor_h_[1], fps));
  // A non-zero first rate makes Finish keep this list equal to the clamped frame rate.
  l->temporal_rates[0] = fps;
  out.common.spatial_layer_num = n + 1;
  return true;
}

bool CShareVideoRecordParamGen::Generate(EncodeParamRecord* out) { return CRecordParamGen::Generate(out); }

// ---------------------------------------------------------------------------------------------
// Share-video controller

CShareVideoController::CShareVideoController() { ResetShare(); }

void CShareVideoController::ResetShare() {
  kind_ = 1;
  custom_feature_ = false;
  step_limit_ = 2;
  utilisation_ = 90;
  start_conservative_ = false;
  degradation_count_ = 0;
  degradation_up_ = degradation_down_ = Stamp{};
  saved_ = LevelState{};
  // -1 stands for no level yet; the checks that undo a step up require a saved candidate of at
  // least 0.
  saved_.candidate = saved_.current = -1;
  overshoot_.clear();
  share_temporal_mode_ = 0;
  share_mode_change_ = Stamp{};
  low_hd_limit_ = false;
  layer_1fps_ = layer_5fps_ = layer_full_ = false;
  rate_fits_ = false;
  std::memset(sub_rates_, 0, sizeof(sub_rates_));
}

// The argument is ignored: the base class is reset with kind 1 whatever the caller passes.
bool CShareVideoController::Reset(uint32_t /*kind*/) {
  CEncodeController::Reset(1);
  ResetShare();
  return true;
}

void CShareVideoController::SetComplexityOptions(bool share) { CEncodeController::SetComplexityOptions(share); }

bool CShareVideoController::SetLevels(const EncodeLevel* table, uint32_t count, const EncodeSessionSettings* settings) {
  const bool r = CEncodeController::SetLevels(table, count, settings);
  // Runs after the base call because it reads the usage and layering settings.
  UpdateShareTemporalMode();
  return r;
}

// Sizes are rounded up to even before the comparison, so 1279x719 matches a requested 1280x720.
// With levels and a peer cap in place, any other size is just recorded and the level stays put.
bool CShareVideoController::SetSourceFormat(uint32_t width, uint32_t height, float fps) {
  width = (width + 1) & ~1u;
  height = (height + 1) & ~1u;
  if (!have_settings_ || width != settings_.requested_width || height != settings_.requested_height) {
    // Only the negotiated size moves the level.
    if (peer_cap_ < 0 || count_ == 0) return CEncodeController::SetSourceFormat(width, height, fps);
    source_width_ = width;
    source_height_ = height;
    source_fps_ = std::isfinite(fps) && fps > 0.0f ? fps : 0.0f;
    return false;
  }
  const int32_t before = candidate_;
  const bool r = CEncodeController::SetSourceFormat(width, height, fps);
  if (r && count_ != 0 && peer_cap_ >= 0) {
    // The bandwidth cap is worked out again first, because Hysteresis picks the candidate from it.
    BandwidthCap(effective_cap_);
    candidate_ = Hysteresis(bandwidth_cap_);
    if (candidate_ != before) params_changed_ = true;
  }
  return r;
}

// Lets the base class choose, then undoes an upward move if delivery over the last 2000 ms is
// below 100 or the frame rate is degraded. A candidate going from 1 to 2 at ratio 97 returns to 1;
// a move down stands.
void CShareVideoController::SetBandwidth(uint32_t bps, uint16_t loss, bool primary) {
  const LevelState s = SaveLevelState();
  CEncodeController::SetBandwidth(bps, loss, primary);
  if (candidate_ > s.candidate && s.candidate >= 0 && (DeliveryRatio(2000) < 100 || degradation_count_ > 0)) {
    RestoreLevelState(s);
  }
  UpdateShareTemporalMode();
}

void CShareVideoController::SetHdBitrateLimit(uint32_t bps) {
  CEncodeController::SetHdBitrateLimit(bps);
  UpdateShareTemporalMode();
}

// Sets the step limit from recent overshoot, passes the report to the base class, then adjusts the
// frame rate degradation. A report with nothing offered is ignored.
void CShareVideoController::AddShareDeliveryReport(const ShareDeliveryReport& report) {
  if (report.offered == 0) return;
  const uint32_t now = Now();
  if (report.own) {
    // An interval of 0 counts as 1 ms to avoid dividing by zero. Bytes times 8 per millisecond is
    // kbit/s: 125000 bytes in 1000 ms give 1000.
    const uint64_t interval = report.interval_ms ? report.interval_ms : 1;
    const int64_t rate = static_cast<int64_t>(static_cast<uint64_t>(report.offered) * 8 / interval);  // kbit/s
    const int64_t bw = path_[0].bandwidth / 1000;
    const uint32_t top = current_ >= 0 && static_cast<uint32_t>(current_) < count_ ? work_[current_].layers - 1 : 0;
    // False only when the QP average is at least 32 and the rate is above 1.2 times the bandwidth,
    // as with 1300 against 1000 kbit/s.
    rate_fits_ = !(QpNewestAverage(top) >= 32 && rate * 10 > bw * 12);
    overshoot_[now] = rate - bw;
    for (auto it = overshoot_.begin(); it != overshoot_.end();) {
      // Keeps three seconds of samples. The signed difference also removes entries stamped later
      // than now.
      if (now - it->first > 3000 || static_cast<int32_t>(it->first - now) > 0) {
        it = overshoot_.erase(it);
      } else {
        ++it;
      }
    }
    int64_t sum = 0;
    for (const auto& e : overshoot_) sum += e.second;
    if (sum < 0) {
      step_limit_ = 4;
      if (report.rate_fits != nullptr) *report.rate_fits = 1;
    } else {
      // Maps overshoot to a limit of 1 to 4. A sum of 200 against 1000 kbit/s is 20 percent,
      // giving 20 * 3 / 30 + 1 = 3. Zero bandwidth counts as the maximum of 30 percent.
      const int64_t pct = bw == 0 ? 30 : std::min<int64_t>(sum * 100 / bw, 30);
      step_limit_ = static_cast<uint32_t>(pct * 3 / 30 + 1);
      if (report.rate_fits != nullptr) *report.rate_fits = 0;
    }
  } else {
    step_limit_ = 2;
    if (report.rate_fits != nullptr) *report.rate_fits = 0;
  }
  // Must be taken before the base call, because the checks below compare the new level with this
  // one.
  saved_ = SaveLevelState();
  CEncodeController::AddDeliveryReport(report.offered, report.delivered, report.overhead, report.interval_ms,
                                       report.own);
  // A report that drops the level from above 0 to 0 leaves the degradation count alone; the lower
  // level gets a chance first.
  if (saved_.current == 0 || current_ != 0) {
    const uint32_t r = DeliveryRatio(2000);
    const uint32_t before = degradation_count_;
    // Full delivery above level 0 clears the degradation at once. At level 0 it recedes one step
    // per 2000 ms, and below 80 it grows one step per 2000 ms up to 5. From 80 to 99 it holds.
    if (r == 100 && current_ > 0) {
      degradation_count_ = 0;
    } else if (r < 80) {
      if (degradation_count_ < 5 && degradation_up_.Age(now) > 2000) {
        ++degradation_count_;
        degradation_up_.Mark(now);
      }
    } else if (r == 100) {
      if (degradation_count_ > 0 && degradation_down_.Age(now) > 2000) {
        --degradation_count_;
        degradation_down_.Mark(now);
      }
    }
    if (degradation_count_ != before) params_changed_ = true;
  }
  // No step up while the frame rate is degraded.
  if (degradation_count_ > 0 && candidate_ > saved_.candidate && saved_.candidate >= 0) {
    // Held across the restore so that a degradation step noted just above still triggers a
    // rebuild.
    const bool changed = params_changed_;
    RestoreLevelState(saved_);
    params_changed_ = params_changed_ || changed;
  }
}

// Byte 0 turns on the 1 fps layer, byte 1 the 5 fps layer, and any later non-zero byte the full
// rate: {0, 1, 0, 1} gives 5 fps and full. A null pointer turns all three off.
void CShareVideoController::SetShareLayers(uint32_t length, const uint8_t* bytes) {
  const bool a = length > 0 && bytes && bytes[0];
  const bool b = length > 1 && bytes && bytes[1];
  bool c = false;
  for (uint32_t i = 2; i < length && bytes; ++i) c = c || bytes[i] != 0;
  if (a != layer_1fps_ || b != layer_5fps_ || c != layer_full_) params_changed_ = true;
  layer_1fps_ = a;
  layer_5fps_ = b;
  layer_full_ = c;
  const int on = (a ? 1 : 0) + (b ? 1 : 0) + (c ? 1 : 0);
  cpu_res_blocked_ = on > 1 && settings_.share_layering;
}

// Compares the HD limit with 40, 60 and 90 percent of the bandwidth, with a 10 percent margin on
// either side against flapping. At 1000000 bandwidth, mode 1 starts above about 990000 and falls
// to 2 below about 810000.
void CShareVideoController::UpdateShareTemporalMode() {
  const uint32_t now = Now();
  const uint32_t usage = settings_.usage_kind;
  if (!((usage == 0 || usage == 3) && settings_.share_layering)) {
    if (share_temporal_mode_ != 0 || low_hd_limit_) params_changed_ = true;
    share_temporal_mode_ = 0;
    low_hd_limit_ = false;
    return;
  }
  // After a marked change the mode is held for 2000 ms.
  if (share_mode_change_.set && share_mode_change_.Age(now) <= 2000) return;
  const uint64_t b = path_[0].bandwidth;
  const double h = hd_limit_;
  auto bk = [b](uint64_t k) { return static_cast<double>(k * b / 10); };
  auto lo = [](double x) { return std::floor(0.9 * x); };
  auto hi = [](double x) { return std::floor(1.1 * x); };
  const uint32_t mode_before = share_temporal_mode_;
  const bool flag_before = low_hd_limit_;
  // Entered below about 36 percent of the bandwidth and left above about 44. While it is set, mode
  // stays 3 and the switch below is skipped; on leaving, the switch runs in the same call.
  if (!low_hd_limit_ && h < lo(bk(4))) {
    low_hd_limit_ = true;
    share_temporal_mode_ = 3;
  } else if (low_hd_limit_ && h > hi(bk(4))) {
    low_hd_limit_ = false;
  }
  if (!low_hd_limit_) {
    switch (share_temporal_mode_) {
      case 1:
        if (h < lo(bk(6))) {
          share_temporal_mode_ = 3;
        } else if (h < lo(bk(9))) {
          share_temporal_mode_ = 2;
        }
        break;
      case 2:
        if (h < lo(bk(6))) {
          share_temporal_mode_ = 3;
        } else if (h > hi(bk(9))) {
          share_temporal_mode_ = 1;
        }
        break;
      default:
        if (h > hi(bk(9))) {
          share_temporal_mode_ = 1;
        } else if (h > hi(bk(6))) {
          share_temporal_mode_ = 2;
        }
        break;
    }
  }
  if (share_temporal_mode_ != mode_before || low_hd_limit_ != flag_before) params_changed_ = true;
  if (params_changed_) share_mode_change_.Mark(now);
}

void CShareVideoController::GetStatus(EncodeStatus* out) const {
  CEncodeController::GetStatus(out);
  if (out == nullptr) return;
  // The base call comes first, and the share bits are added to the flags it filled.
  if (low_hd_limit_) out->flags |= kStatusLowHdLimit;
  if (settings_.share_layering) out->flags |= kStatusShareLayering;
  if (settings_.hd_allowed) out->flags |= kStatusHdAllowed;
  if (rate_fits_) out->flags |= kStatusRateFits;
}

// Runs the base build, then replaces the rates of each layer with a rising list in subs. A level
// outside the table leaves the record untouched.
void CShareVideoController::BuildEncodeParams(int32_t level, EncodeParamRecord* out) {
  if (out == nullptr || level < 0 || static_cast<uint32_t>(level) >= count_) return;
  CEncodeController::BuildEncodeParams(level, out);
  const EncodeLevel& lv = work_[level];
  const uint32_t usage = settings_.usage_kind;
  hvqEncCommonParam& c = out->common;
  c.source_level = 1;
  c.source_flags = 0;
  const float src = c.source_frame_rate;
  const uint64_t b = path_[0].bandwidth;
  const bool share_flags = settings_.share_layering && (layer_1fps_ || layer_5fps_ || layer_full_);
  for (uint32_t i = 0; i < lv.layers; ++i) {
    hvqEncSpatialParam& l = out->layers[i];
    // Degradation scales the level's rate, not the source's: 30 fps at count 1 allows 25.5, while
    // a 15 fps source stays at 15.
    const float rate = std::min(src, lv.max_fps[i] * kRpDegradation[std::min<uint32_t>(degradation_count_, 5)]);
    float subs[kEncMaxTemporalRates] = {};
    int n = 0;
    if (share_flags) {
      if (layer_1fps_) subs[n++] = std::min(1.0f, rate);
      // The thresholds keep neighbouring rates apart, and the test for n == 0 ensures at least one
      // entry, which subs[n - 1] below relies on.
      if (layer_5fps_ && (rate > 1.5f || n == 0)) subs[n++] = std::min(5.0f, rate);
      if (layer_full_ && (rate > 7.5f || n == 0)) subs[n++] = rate;
      // Adds a slower first rate when the HD limit is too small for the present one. With a limit
      // of 0.4 of the bandwidth and a first rate of 5, the new rate is 15 * 0.16 = 2.4; it is
      // below 3.75, so it goes in front.
      if (n <= 2 && (usage == 0 || usage == 3) && b != 0 &&
          hd_limit_ < std::sqrt(subs[0] / 15.0) * static_cast<double>(b)) {
        const double ratio = static_cast<double>(hd_limit_) / static_cast<double>(b);
        const float e = static_cast<float>(std::max(1.0, 15.0 * ratio * ratio));
        if (e < 0.75f * subs[0]) {
          // Shifts from the end so that no entry is overwritten before it is moved.
          for (int k = n; k > 0; --k) subs[k] = subs[k - 1];
          subs[0] = e;
          ++n;
        }
      }
    } else {
      int tl;
      if (usage == 4) {
        tl = 1;
      } else if (temporal_mode_) {
        tl = ModelTemporalLayers();
      } else {
        // Mode 0, used when share layering does not apply, means two temporal layers.
        tl = share_temporal_mode_ == 0 ? 2 : static_cast<int>(share_temporal_mode_);
      }
      // Above 4 fps half the rate exceeds 2, so the list 1, half, full keeps rising.
      if (low_hd_limit_ && share_temporal_mode_ == 3 && rate > 4.0f) {
        subs[n++] = 1.0f;
        subs[n++] = rate / 2;
        subs[n++] = rate;
      } else {
        if (lv.width[i] * lv.height[i] > 1280u * 720) tl = std::min(tl, 2);
        // Each lower rate is half the next: 30 fps in three layers gives 7.5, 15, 30. Slow layers
        // get fewer steps, so 3 fps gives 1.5 and 3 even when three were asked for.
        if (tl == 1 || rate < 2.0f) {
          subs[n++] = rate;
        } else if (tl == 2 || rate < 4.0f) {
          subs[n++] = rate / 2;
          subs[n++] = rate;
        } else {
          subs[n++] = rate / 4;
          subs[n++] = rate / 2;
          subs[n++] = rate;
        }
      }
    }
    l.temporal_layer_num = static_cast<int8_t>(n);
    // The last listed rate limits the layer. At 6 fps with all three share layers on and no slower
    // rate inserted, full rate is left out, the list is 1 and 5, and the layer runs at 5.
    l.frame_rate = std::min(rate, subs[n - 1]);
    for (int k = 0; k < kEncMaxTemporalRates; ++k) l.temporal_rates[k] = k < n ? subs[k] : 0.0f;
    l.temporal_rates[n - 1] = l.frame_rate;
    for (int k = 0; k < 4; ++k) sub_rates_[i][k] = k < n ? subs[k] : 0.0f;
    l.complexity_level = 2;
    l.entropy_coding_mode = 0;
    l.long_term_ref_enabled = usage == 4 ? 1 : 0;
    l.random_access.period = qp_delta_ ? 30 : 0;
  }
}

// ---------------------------------------------------------------------------------------------
// "video.cfg"

bool ReadVideoConfig(const char* section, const char* key, char* value) {
  // The caller's buffer must hold 20 bytes: up to 19 characters and the terminator. It is written
  // only when the key is found.
  if (section == nullptr || key == nullptr || value == nullptr) return false;
  const size_t key_len = std::strlen(key);
  if (key_len == 0 || key_len > 19) return false;
  // A relative name, so the file is looked up in the current working directory.
  std::FILE* f = std::fopen("video.cfg", "r");
  if (f == nullptr) return false;
  char line[256];
  bool inside = false;
  bool found = false;
  const size_t section_len = std::strlen(section);
  while (!found && std::fgets(line, sizeof(line), f) != nullptr) {
    if (!inside) {
      // Compares the start of the line, so the caller passes the section with its opening bracket.
      // An empty name matches nothing.
      inside = section_len > 0 && std::strncmp(line, section, section_len) == 0;
      continue;
    }
    if (line[0] == '#') continue;
    // The next bracketed line ends the search, so a second section of the same name is not read.
    if (line[0] == '[') break;
    char* eq = std::strchr(line, '=');
    if (eq == nullptr) continue;
    const size_t klen = static_cast<size_t>(eq - line);
    // No spaces are trimmed: "key = 1" does not match "key".
    if (klen != key_len || std::strncmp(line, key, klen) != 0) continue;
    const char* v = eq + 1;
    size_t vlen = std::strcspn(v, "\r\n");
    // Longer values are cut to 19 characters without an error.
    if (vlen > 19) vlen = 19;
    std::memcpy(value, v, vlen);
    value[vlen] = '\0';
    found = true;
  }
  std::fclose(f);
  return found;
}

}  // namespace Pelam
