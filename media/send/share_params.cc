/*
 * Turns source size, frame rate, bandwidth and delivery statistics into encoder parameter sets,
 * and temporal rates into per-packet drop priorities. The AS and DS builders note changed inputs
 * in a flag; Build acts only while it is raised, then lowers it and keeps a copy for GetCurrent.
 * For DS the numbers form a loop: SetBandwidth and EvaluateSecond move the target and the
 * congestion level, AddFrameStatistics moves the quality level, and the next Build turns them into
 * bitrate and frame rate. The priority table is computed from a finished set plus the receivers'
 * switches, so it needs both before it answers anything but 0.
 */
#include "media/send/share_params.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "media/receive/bitrate_model.h"
#include "platform/clock/clock.h"

namespace Pelam {

uint32_t RoundedSqrt(double limit, double x) {
  // The negated comparison also sends NaN to 0, which the cast below could not convert.
  if (!(x > 1e-6)) return 0;
  return static_cast<uint32_t>(std::lround(std::sqrt(std::min(x, limit))));
}

// Values between powers of two count up: 5 goes to 2.5, 1.25 and 0.625 and gives 3, just as 8
// does. The bound of 64 ends the loop for infinity, which halving never lowers.
uint32_t FloorLog2(double x) {
  uint32_t n = 0;
  while (x > 1.0 && n < 64) {
    x /= 2.0;
    ++n;
  }
  return n;
}

namespace {

// The layer fields the AS set writes beside size, rates and temporal list.
void SpAsLayer(hvqEncSpatialParam* l, bool option_a, bool option_c) {
  l->codec_mode = 0;
  l->profile_idx = 2;
  l->level_idx = -1;
  l->mb_rate_floor = 0;
  l->mb_rate_cap = 0;
  l->bitrate = 0;
  l->fixqp = 30;
  l->qos_level = 2;
  l->complexity_level = 2;
  l->entropy_coding_mode = 0;
  l->random_access.period = option_a ? 30 : 0;
  l->random_access.type = option_c ? 0 : 1;
  l->random_access.fixqp = -1;
  l->ref_frame_num = 16;
  l->single_ref_used = 0;
  l->long_term_ref_enabled = 1;
  l->slice_bytes = 0;
  l->slice_num = 0;
}

// Bytes 0 and 1 are the first two switches. With four or more bytes the third is 1 if any of bytes
// 2 to 4 is set, so 0,1,0,0,1 gives 0, 1, 1; with exactly three it is byte 2 unchanged. A null
// pointer gives three zeros whatever the length.
void SpSwitches(uint32_t length, const uint8_t* bytes, uint8_t* a, uint8_t* b, uint8_t* c) {
  *a = length > 0 && bytes ? bytes[0] : 0;
  *b = length > 1 && bytes ? bytes[1] : 0;
  *c = 0;
  const uint32_t n = std::min<uint32_t>(length, 5);
  if (length > 3) {
    for (uint32_t i = 2; i < n && bytes; ++i) *c = *c || bytes[i] != 0;
  } else if (length > 2 && bytes) {
    *c = bytes[2];
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// AS parameter set

void ASEncodeParams::SetSource(uint32_t format, uint32_t width, uint32_t height, float frame_rate) {
  // NaN is unequal to itself, so without this floor every call with one would mark a change.
  if (!std::isfinite(frame_rate) || frame_rate < 0.1f) frame_rate = 0.1f;
  if (format != format_ || width != width_ || height != height_ || frame_rate != frame_rate_) changed_ = true;
  format_ = format;
  width_ = width;
  height_ = height;
  frame_rate_ = frame_rate;
}

void ASEncodeParams::SetValues(uint32_t a, uint32_t b) {
  value_a_ = a;
  value_b_ = b;
  changed_ = true;
}

void ASEncodeParams::SetLayerSwitches(uint32_t length, const uint8_t* bytes) {
  SpSwitches(length, bytes, &layer_1fps_, &layer_5fps_, &layer_full_);
  option_length_ = length;
  changed_ = true;
}

// Unlike SetSource, these setters mark a change even when the value stays the same.
void ASEncodeParams::SetOptionA(uint8_t v) { option_a_ = v, changed_ = true; }
void ASEncodeParams::SetSingleLayer(uint8_t v) { single_layer_ = v, changed_ = true; }
void ASEncodeParams::SetOptionC(uint8_t v) { option_c_ = v, changed_ = true; }
void ASEncodeParams::SetHighUsage(uint8_t v) { high_usage_ = v, changed_ = true; }
void ASEncodeParams::SetOptionE(uint8_t v) { option_e_ = v, changed_ = true; }

bool ASEncodeParams::Build(ShareParamSet* out) {
  // A refusal leaves the changed flag raised and `out` untouched, so inputs that arrive before the
  // size or the switches still count at a later Build.
  if (!changed_ || !(layer_1fps_ || layer_5fps_ || layer_full_) || width_ == 0 || height_ == 0) return false;
  set_.Clear();
  hvqEncCommonParam& c = set_.common;
  c.connect_mode = high_usage_ ? 770 : 2;
  c.source_level = 1;
  c.source_flags = 0;
  c.preproc_level = 2;
  c.spatial_layer_num = 1;
  hvqEncSpatialParam& l = set_.layers[0];
  // Odd sizes round up to even: 1365 becomes 1366, 768 stays.
  l.target_width = static_cast<int32_t>((width_ + 1) & ~1u);
  l.target_height = static_cast<int32_t>((height_ + 1) & ~1u);
  SpAsLayer(&l, option_a_ != 0, option_c_ != 0);
  float* rates = l.temporal_rates;
  int n = 0;
  // One layer at the source rate replaces the list, but the check at the top still wants one of
  // the three switches on.
  if (single_layer_) {
    rates[n++] = frame_rate_;
  } else {
    // The source rate caps each entry: at 3 fps with all switches on the list is 1, 3, 3.
    if (layer_1fps_) rates[n++] = std::min(frame_rate_, 1.0f);
    if (layer_5fps_) rates[n++] = std::min(frame_rate_, 5.0f);
    if (layer_full_) rates[n++] = frame_rate_;
  }
  // n is at least 1, because Build has returned already when no switch is on; the index n - 1
  // below depends on that.
  l.temporal_layer_num = static_cast<int8_t>(n);
  // The codec's list ends at the layer rate: without the full-rate layer the layer (and the
  // stream) runs at the last listed rate.
  const float rate = std::min(frame_rate_, rates[n - 1]);
  l.frame_rate = rate;
  c.source_frame_rate = c.max_frame_rate = rate;
  changed_ = false;
  built_ = true;
  if (out != nullptr) *out = set_;
  return true;
}

bool ASEncodeParams::GetCurrent(ShareParamSet* out) const {
  if (!built_) return false;
  if (out != nullptr) *out = set_;
  return true;
}

// ---------------------------------------------------------------------------------------------
// DS encode controller

int32_t DSEncodeControl::QualityLevelOf(double target, double reference) {
  // The level falls as the target nears the reference. At half the reference, 30 * 0.25 = 7.5
  // rounds to 8, 8 / 30 * 8 = 2.13 rounds to 2, and the level is 6; a target at or above the
  // reference gives 0, a tiny one 8.
  if (!(reference > 0.0)) return 0;
  const double x = target / reference;
  const double eq = std::clamp(30.0 * x * x, 1.0, 30.0);
  const double n = std::round(std::round(eq) / 30.0 * 8.0);
  return 8 - static_cast<int32_t>(n);
}

uint32_t DSEncodeControl::QualityCap(uint32_t level) {
  // Returns before 8 - level could wrap below zero. Under 8 the cap is that many eighths of 30
  // fps, cut to a whole number: level 3 gives 18, level 7 gives 3.
  if (level >= 8) return 1;
  const uint32_t v = (8 - level) * 30 / 8;
  return v <= 1 ? 1 : v;
}

void DSEncodeControl::Init(uint32_t usage_flag) {
  *this = DSEncodeControl{};
  usage_flag_ = usage_flag;
  // UINT32_MAX stands for a bandwidth not yet reported: Build refuses, and EvaluateSecond leaves
  // the rate mode and the target alone.
  bandwidth_ = UINT32_MAX;
  mode_value_ = 2;
}

// Only the built set goes; the inputs, the target and the levels stay.
void DSEncodeControl::Free() {
  set_.Clear();
  built_ = false;
}

void DSEncodeControl::SetSource(uint32_t width, uint32_t height, float frame_rate) {
  if (!std::isfinite(frame_rate) || frame_rate < 0.1f) frame_rate = 0.1f;
  // A new size calls for a new set through Build. A new rate alone is written straight into the
  // layers of the held set, under the quality level's cap, without raising the changed flag.
  if (width != width_ || height != height_) {
    width_ = width;
    height_ = height;
    frame_rate_ = frame_rate;
    changed_ = true;
    return;
  }
  frame_rate_ = frame_rate;
  const float cap = static_cast<float>(QualityCap(quality_level_));
  for (int32_t i = 0; i < set_.common.spatial_layer_num && i < kEncodeMaxLayers; ++i) {
    set_.layers[i].frame_rate = std::min(frame_rate, cap);
    set_.layers[i].temporal_rates[0] = set_.layers[i].frame_rate;
  }
}

// Keeps the picture within 36864 macroblocks of 16x16 at its own aspect ratio. 7680x4320 has
// 129600; the square root of 36864 / 0.5625 is 256 columns, so the width is 4096 and the height
// 2304, exactly 36864.
void DSEncodeControl::FitSize(uint32_t* w, uint32_t* h) const {
  auto mbs = [](uint64_t x, uint64_t y) { return ((x + 15) / 16) * ((y + 15) / 16); };
  if (mbs(*w, *h) <= 36864) return;
  const double ratio = static_cast<double>(*h) / static_cast<double>(*w);
  uint64_t nw = 16ull * RoundedSqrt(1e12, 36864.0 / ratio);
  auto height_of = [&](uint64_t x) { return ((x * *h / *w) + 1) & ~1ull; };
  uint64_t nh = height_of(nw);
  // Rounding the column count and the partly filled last row can overshoot the limit, so whole
  // columns come off until it fits.
  while (nw > 16 && mbs(nw, nh) > 36864) {
    nw -= 16;
    nh = height_of(nw);
  }
  *w = static_cast<uint32_t>(nw);
  *h = static_cast<uint32_t>(std::max<uint64_t>(nh, 2));
}

bool DSEncodeControl::Build(ShareParamSet* out) {
  if (!changed_ || width_ == 0 || height_ == 0 || frame_rate_ < 1.0f || bandwidth_ == UINT32_MAX || target_ == 0) {
    return false;
  }
  // The level is derived from the target only at the first build; from then on AddFrameStatistics
  // moves it, and later builds keep what it found.
  if (!level_set_) {
    const double r = EncodeBitrateModel(1.0, width_, height_, 30.0);
    quality_level_ = static_cast<uint32_t>(std::clamp(QualityLevelOf(target_, r), 0, 8));
    level_set_ = true;
  }
  uint32_t w = width_, h = height_;
  FitSize(&w, &h);
  set_.Clear();
  hvqEncCommonParam& c = set_.common;
  c.source_frame_rate = c.max_frame_rate = frame_rate_;
  c.connect_mode = 0x4000;
  c.source_level = 1;
  c.source_flags = 0;
  c.preproc_level = 2;
  c.spatial_layer_num = 1;
  hvqEncSpatialParam& l = set_.layers[0];
  l.target_width = static_cast<int32_t>(w);
  l.target_height = static_cast<int32_t>(h);
  // This is how the quality level takes effect: at level 4 the cap is 15, so a 30 fps source is
  // encoded at 15.
  l.frame_rate = std::min(frame_rate_, static_cast<float>(QualityCap(quality_level_)));
  l.codec_mode = 0;
  l.profile_idx = 2;
  l.level_idx = 16;
  l.temporal_layer_num = 1;
  l.temporal_rates[0] = l.frame_rate;
  const double model = EncodeBitrateModel(2.5, w, h, l.frame_rate);
  const double capped = std::min<double>(target_, model);
  // Each congestion level takes a twelfth off: level 3 turns 1,200,000 into 900,000. The level
  // stops at 7, so at least 5/12 remains.
  l.bitrate = static_cast<int32_t>(std::min<double>((12.0 - congestion_level_) * capped / 12.0, INT32_MAX));
  if (l.bitrate < 1) l.bitrate = 1;
  l.fixqp = -1;
  l.qos_level = mode_value_;
  l.complexity_level = 2;
  l.entropy_coding_mode = 0;
  l.random_access = {0, 0, -1};
  l.ref_frame_num = 1;
  l.single_ref_used = 1;
  l.long_term_ref_enabled = 0;
  l.slice_bytes = 0;
  l.slice_num = 0;
  changed_ = false;
  built_ = true;
  if (out != nullptr) *out = set_;
  return true;
}

bool DSEncodeControl::GetCurrent(ShareParamSet* out) const {
  if (!built_) return false;
  if (out != nullptr) *out = set_;
  return true;
}

void DSEncodeControl::SetBandwidth(uint32_t bandwidth) {
  const uint32_t now = plat::clock::tick32_ms();
  bandwidth_ = bandwidth;
  // Takes off the FEC share, then keeps 95 percent: 1,000,000 with 10 percent overhead gives
  // 900,000, then 855,000.
  const uint64_t candidate = static_cast<uint64_t>(100 - overhead_) * bandwidth / 100 * 95 / 100;
  const bool within = target_ != 0 && candidate * 100 >= static_cast<uint64_t>(target_) * 95 &&
                      candidate * 100 <= static_cast<uint64_t>(target_) * 105;
  // A move within five percent waits until the target has stood for more than two seconds, which
  // spares the encoder constant small changes; a larger one applies at once.
  if (target_ != 0 && within && target_change_.Age(now) <= 2000) return;
  if (candidate != target_) changed_ = true;
  target_ = static_cast<uint32_t>(std::min<uint64_t>(candidate, UINT32_MAX));
  target_change_.Mark(now);
}

void DSEncodeControl::EvaluateSecond(uint32_t bytes_sent, uint32_t bytes_within_budget, uint32_t fec_bytes,
                                     uint32_t elapsed_ms, uint8_t* reset_pacer) {
  // Cleared before the early return, so the caller never reads a stale request.
  if (reset_pacer != nullptr) *reset_pacer = 0;
  // Nothing sent or no time passed: nothing to measure.
  if (bytes_sent == 0 || elapsed_ms == 0) return;
  const uint32_t now = plat::clock::tick32_ms();
  const double sent_rate = static_cast<double>(bytes_sent) * 8.0 / elapsed_ms * 1000.0;
  // The cap of 99 keeps the unsigned 100 - overhead_ from wrapping.
  overhead_ = static_cast<uint32_t>(std::min<uint64_t>(static_cast<uint64_t>(fec_bytes) * 100 / bytes_sent, 99));
  const uint64_t p = static_cast<uint64_t>(bytes_within_budget) * 100 / bytes_sent;
  // Below 80 percent in budget the level rises, at exactly 100 it falls, and between them it
  // holds. The division cuts, so 99.9 percent counts as 99. Each direction has its own stamp and
  // moves at most one step a second.
  if (p < 80) {
    if (congestion_level_ < 7 && rise_.Age(now) > 1000) {
      ++congestion_level_;
      rise_.Mark(now);
      changed_ = true;
    }
  } else if (p == 100) {
    if (congestion_level_ > 0 && fall_.Age(now) > 1000) {
      --congestion_level_;
      fall_.Mark(now);
      changed_ = true;
    }
  }
  const bool known = bandwidth_ != UINT32_MAX;
  const double bw = known ? bandwidth_ : 0.0;
  if (known) {
    const uint32_t before = rate_mode_;
    // The two thresholds keep the mode from flapping: at a bandwidth of 800,000 it enters mode 1
    // above 1,200,000 sent and returns to 2 only below 960,000.
    if (rate_mode_ == 2) {
      if (1.5 * bw < sent_rate && bw < 921600) rate_mode_ = 1;
    } else if (!(sent_rate >= 1.2 * bw && bw < 1024001)) {
      rate_mode_ = 2;
    }
    if (rate_mode_ != before) changed_ = true;
    // This target is the bandwidth less the FEC share, without SetBandwidth's further 95 percent,
    // and replaces the old one only when more than five percent away.
    const uint64_t t = static_cast<uint64_t>(100 - overhead_) * bandwidth_ / 100;
    if (t * 100 < static_cast<uint64_t>(target_) * 95 || t * 100 > static_cast<uint64_t>(target_) * 105) {
      target_ = static_cast<uint32_t>(std::min<uint64_t>(t, UINT32_MAX));
      target_change_.Mark(now);
      changed_ = true;
    }
  }
  // Asks for a pacer reset after three seconds in which every evaluation found the sent rate
  // within 1.25 times the bandwidth. Any other result, or an unknown bandwidth, restarts the
  // timer, as does the request itself.
  if (reset_timer_.set && known && sent_rate <= 1.25 * bw && reset_timer_.Age(now) >= 3000) {
    if (reset_pacer != nullptr) *reset_pacer = 1;
    reset_timer_.Mark(now);
  } else if (!reset_timer_.set || !(known && sent_rate <= 1.25 * bw)) {
    reset_timer_.Mark(now);
  }
}

void DSEncodeControl::AddFrameStatistics(const ShareUnitRecordDs* units, uint32_t count,
                                         const uint32_t* bytes_per_layer) {
  if (units == nullptr) return;
  const uint32_t now = plat::clock::tick32_ms();
  for (uint32_t i = 0; i < count; ++i) {
    const ShareUnitRecordDs& u = units[i];
    const uint32_t layer = u.layer;
    // Guards the per-layer arrays; the rest of the list is dropped with the unit.
    if (layer >= kEncodeMaxLayers) break;
    const bool key = u.key_kind == 2 || u.key_frame;
    if (bytes_per_layer != nullptr) sent_[layer] += bytes_per_layer[layer];
    const hvqEncSpatialParam& l = set_.layers[layer];
    // The bytes one frame should take, three times that for a key frame: 1,200,000 bit/s at 15 fps
    // gives 10,000, or 30,000. The rate test avoids dividing by zero while no set is built.
    if (l.frame_rate > 0.0f) expected_[layer] += (key ? 3.0 : 1.0) * (l.bitrate / l.frame_rate / 8.0);
    // A key frame counts towards the bytes but not the quantiser average, and ends the walk over
    // the list.
    if (key) break;
    // In this record the field carries the quantiser, which H.264 limits to 51.
    if (u.frame_kind > 51) break;
    qp_sum_[layer] += u.frame_kind;
    ++qp_count_[layer];
    if (!window_[layer].set) window_[layer].Mark(now);
    const uint32_t mode = u.repeat_count > 0 ? 1 : 2;
    if (mode != rate_mode_) changed_ = true;
    rate_mode_ = mode;
    if (window_[layer].Age(now) <= 1000) continue;
    const uint32_t a = qp_count_[layer] ? static_cast<uint32_t>(qp_sum_[layer] / qp_count_[layer]) : 28;
    // Mode 1 shifts all the thresholds up by 2, so a coarser quantiser is tolerated before the
    // frame rate drops.
    const uint32_t h = rate_mode_ == 1 ? 2 : 0;
    int32_t level = static_cast<int32_t>(quality_level_);
    // Two steps need both a high quantiser and 30 percent more bytes than expected. In mode 2
    // averages from 26 to 31 leave the level alone.
    if (a >= 33 + h && 1.3 * expected_[layer] < static_cast<double>(sent_[layer])) {
      level += 2;
    } else if (a > 31 + h) {
      level += 1;
    } else if (a < 26 + h) {
      level -= 1;
    }
    level = std::clamp(level, 0, 8);
    // A rise goes at least as far as the level the target earns against the 0.4 model, a fall at
    // least as far as against the 1.5 model, so one window can move several levels.
    if (level > static_cast<int32_t>(quality_level_)) {
      const double r = EncodeBitrateModel(0.4, width_, height_, 30.0);
      level = std::max(level, std::clamp(QualityLevelOf(target_, r), 0, 8));
    } else if (level < static_cast<int32_t>(quality_level_)) {
      const double r = EncodeBitrateModel(1.5, width_, height_, 30.0);
      level = std::min(level, std::clamp(QualityLevelOf(target_, r), 0, 8));
    }
    if (static_cast<uint32_t>(level) != quality_level_) {
      quality_level_ = static_cast<uint32_t>(level);
      changed_ = true;
    }
    // The sums restart even when the level stayed, so each window is judged on its own units.
    qp_sum_[layer] = 0;
    qp_count_[layer] = 0;
    expected_[layer] = 0.0;
    sent_[layer] = 0;
    window_[layer].Mark(now);
  }
}

// ---------------------------------------------------------------------------------------------
// Layer priority table

void LayerPriorityTable::SetParams(bool changed, const ShareParamSet* set) {
  if (set == nullptr) return;
  // An unchanged set is skipped only once one is held; the first is taken whatever the flag says.
  if (!changed && have_set_) return;
  set_ = *set;
  have_set_ = true;
  Compute();
}

void LayerPriorityTable::SetLevels(uint32_t length, const uint8_t* bytes) {
  SpSwitches(length, bytes, &switches_[0], &switches_[1], &switches_[2]);
  level_count_ = std::clamp<uint32_t>(length, 1, 5);
  Compute();
}

void LayerPriorityTable::Compute() {
  // Without a set or a switch the previous table and choices stay in force.
  if (!have_set_ || !(switches_[0] || switches_[1] || switches_[2])) return;
  const hvqEncSpatialParam& l = set_.layers[0];
  const int n = std::clamp<int>(l.temporal_layer_num, 1, 4);
  const float* f = l.temporal_rates;
  static const float kLptBelow[3] = {2.0f, 10.0f, 50.0f};
  static const float kLptNear[3] = {1.0f, 5.0f, 25.0f};
  uint32_t choice[3];
  for (int lv = 0; lv < 3; ++lv) {
    int pick = -1;
    // Picks the highest temporal layer under the level's bound, else the one nearest its nominal
    // rate. Rates 1, 5, 30 give layers 0, 1, 2.
    for (int t = 0; t < n; ++t) {
      if (f[t] < kLptBelow[lv]) pick = t;
    }
    if (pick < 0) {
      pick = 0;
      for (int t = 1; t < n; ++t) {
        if (std::fabs(f[t] - kLptNear[lv]) < std::fabs(f[pick] - kLptNear[lv])) pick = t;
      }
    }
    choice[lv] = static_cast<uint32_t>(pick);
  }
  changed_ = false;
  // Compares with the old choices, so it must run before they are overwritten. Only a level moving
  // to a higher layer counts as a change, and never on the first computation.
  for (int lv = 0; lv < 3; ++lv) {
    if (valid_ && choice[lv] > choice_[lv]) changed_ = true;
  }
  for (uint32_t lv = 0; lv < 8; ++lv) choice_[lv] = choice[std::min<uint32_t>(lv, 2)];
  std::memset(table_, 0, sizeof(table_));
  for (int t = 0; t < n; ++t) {
    // Layers above a level's choice get 15, the rest 0: with choices 0, 1, 2, temporal layer 1 is
    // marked 15 for level 0 only.
    for (uint32_t lv = 0; lv < level_count_; ++lv) table_[0][t][lv] = static_cast<uint32_t>(t) > choice_[lv] ? 15 : 0;
  }
  valid_ = true;
}

uint32_t LayerPriorityTable::GetPriorities(uint8_t* out, uint32_t layer, uint32_t temporal_layer, bool key_frame) const {
  // `out` needs room for up to five bytes, one per level.
  if (out == nullptr) return 0;
  for (uint32_t lv = 0; lv < level_count_; ++lv) {
    out[lv] = (!valid_ || key_frame || layer >= 5 || temporal_layer >= 4) ? 0 : table_[layer][temporal_layer][lv];
  }
  return level_count_;
}

}  // namespace Pelam
