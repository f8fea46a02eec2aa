/*
 * Chooses which row of a bitrate ladder the video encoder should run at and turns that row into
 * encoder parameters. SetLevels installs the ladder and SetMaxLevel must follow it before level
 * decisions run. Bandwidth, delivery, QP, CPU and source inputs then move the caps and the pending
 * row candidate_, with Hysteresis as the gate that clips and times a move. GetEncodeParams is the
 * hand-over: it makes candidate_ the current_ row, builds record_ and clears params_changed_. The
 * ladder is held twice, table_ as given and work_ with bitrates scaled by reduction_. The methods
 * take no lock, so callers must serialise them.
 */
#include "media/send/encode_controller.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "media/receive/bitrate_model.h"
#include "media/receive/packet_fec.h"
#include "platform/clock/clock.h"
#include "platform/paths/paths.h"

namespace Pelam {

namespace {

// RebuildSteps uses this as the smallest picture that CPU-driven steps aim for; first_usable_step_
// is the first step with at least 57600 pixels.
constexpr uint32_t kEcMinUsablePixels = 320 * 180;
constexpr uint32_t kEcHdPixels = 1280 * 720;

// A negative cap means "none" and becomes 255. Real values stop at 254 so they cannot be mistaken
// for it: -1 gives 255, 300 gives 254.
uint8_t EcCapByte(int32_t cap) { return cap < 0 ? 0xFF : static_cast<uint8_t>(std::min(cap, 254)); }

// Rounds up to units of 64000 bit/s, so a small non-zero rate never shows as 0: 1 gives 1, 512000
// gives 8, and 16320000 or more gives 255. The 64-bit sum keeps the rounding from wrapping near
// the top of the 32-bit range.
uint8_t EcRateUnits(uint32_t bps) {
  const uint32_t units = static_cast<uint32_t>((static_cast<uint64_t>(bps) + 63999) / 64000);
  return static_cast<uint8_t>(std::min<uint32_t>(units, 255));
}

uint8_t EcCount(uint32_t v) { return static_cast<uint8_t>(std::min<uint32_t>(v, 255)); }

// P(at most k of n independent packets are lost), each lost with probability p.
double EcAtMostLost(uint32_t n, uint32_t k, double p) {
  if (p <= 0.0) return 1.0;
  double sum = 0.0;
  double coeff = 1.0;  // C(n, j)
  // Sums the binomial terms. With n = 3, k = 1 and p = 0.1 that is 0.729 + 3 * 0.1 * 0.81 = 0.972.
  for (uint32_t j = 0; j <= k && j <= n; ++j) {
    // Builds C(n, j) from C(n, j - 1) without factorials, which would overflow: for n = 4 the
    // values run 1, 4, then 4 * 3 / 2 = 6.
    if (j > 0) coeff = coeff * static_cast<double>(n - j + 1) / static_cast<double>(j);
    sum += coeff * std::pow(p, j) * std::pow(1.0 - p, static_cast<double>(n - j));
  }
  // Rounding in the sum can land slightly above 1, which is no valid probability.
  return std::min(sum, 1.0);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// EncodeParamRecord

void EncodeParamRecord::Repoint() {
  // common.layers and the temporal_rates pointers refer to arrays inside this same object. A
  // member-wise copy carries over the other record's addresses, so this has to run after each copy
  // or clear.
  common.layers = layers;
  for (int i = 0; i < kEncodeMaxLayers; ++i) layers[i].temporal_rates = rates[i];
}

// Repoint comes last because the assignments above it overwrite the internal pointers.
void EncodeParamRecord::Clear() {
  common = hvqEncCommonParam{};
  for (auto& l : layers) l = hvqEncSpatialParam{};
  std::memset(rates, 0, sizeof(rates));
  Repoint();
}

// After the copies, common and layers still hold pointers into other. Repoint turns them to this
// object's own arrays, so the copy outlives its source.
void EncodeParamRecord::CopyFrom(const EncodeParamRecord& other) {
  common = other.common;
  for (int i = 0; i < kEncodeMaxLayers; ++i) layers[i] = other.layers[i];
  std::memcpy(rates, other.rates, sizeof(rates));
  Repoint();
}

// ---------------------------------------------------------------------------------------------
// active_monitor_t

void active_monitor_t::Clear() {
  for (auto& r : ring_) r = Record{};
  pos_ = 0;
  count_ = 0;
}

// Keeps the last 24 samples. Zero and negative values are dropped, so they neither pull the
// average down nor use up a slot. A sample is classed against the thresholds of the moment it is
// pushed; later threshold changes do not reclass it.
void active_monitor_t::Push(int32_t value, int32_t high, int32_t low) {
  if (value <= 0) return;
  Record& r = ring_[pos_];
  r.time = plat::clock::tick32_ms();
  r.value = value;
  r.above_high = value > high ? 1 : 0;
  r.below_low = (!r.above_high && value < low) ? 1 : 0;
  pos_ = (pos_ + 1) % 24;
  if (count_ < 24) ++count_;
}

// The average is weighted by 0.8 per sample of age, while above_high and below_low are plain
// shares of the samples used. Newest 50 and then 30 give (50 + 0.8 * 30) / 1.8 = 41 after
// truncation. At most 12 samples younger than 48 seconds take part.
active_monitor_t::Summary active_monitor_t::Summarise() const {
  Summary s;
  const uint32_t now = plat::clock::tick32_ms();
  double weight = 1.0, wsum = 0.0, vsum = 0.0;
  uint32_t used = 0, high = 0, low = 0;
  for (uint32_t i = 0; i < count_ && used < 12; ++i) {
    // pos_ is the next slot to write, so the newest sample sits one behind it. Adding 24 first
    // keeps the unsigned index from going below zero.
    const Record& r = ring_[(pos_ + 24 - 1 - i) % 24];
    if (now - r.time >= 48000) continue;
    vsum += weight * r.value;
    wsum += weight;
    weight *= 0.8;
    high += r.above_high;
    low += r.below_low;
    ++used;
  }
  // Returning the default summary here also avoids dividing by a zero weight below.
  if (used == 0) return s;
  s.average = static_cast<uint32_t>(vsum / wsum);
  s.above_high = static_cast<double>(high) / used;
  s.below_low = static_cast<double>(low) / used;
  return s;
}

// ---------------------------------------------------------------------------------------------
// CEncodeController: configuration

uint32_t CEncodeController::Now() { return plat::clock::tick32_ms(); }

CEncodeController::CEncodeController() {
  // weights_[i] becomes 0.8 to the power i and is indexed by report age in DeliveryRatio.
  // ResetState leaves these values alone, so filling them once is enough.
  double w = 1.0;
  for (double& x : weights_) {
    x = w;
    w *= 0.8;
  }
  // ResetState begins by deleting table_ and work_, so both must already be null from their
  // declarations when a new object gets here.
  ResetState();
}

CEncodeController::~CEncodeController() {
  delete[] table_;
  delete[] work_;
}

// Puts the controller back to the state before any SetLevels call and frees the ladder. kind_ is
// not touched; Reset assigns it afterwards.
void CEncodeController::ResetState() {
  delete[] table_;
  delete[] work_;
  table_ = work_ = nullptr;
  count_ = 0;
  settings_ = EncodeSessionSettings{};
  have_settings_ = false;
  // In all the cap and level members -1 means "not known yet". RecomputeEffectiveCap skips
  // negative caps, and most entry points return early while peer_cap_ or current_ is negative.
  peer_cap_ = source_cap_ = cpu_cap_ = -1;
  path_cap_[0] = path_cap_[1] = -1;
  max_bitrate_cap_ = hd_cap_ = bandwidth_cap_ = effective_cap_ = -1;
  current_ = candidate_ = fixed_level_ = applied_ = -1;
  fixed_ = false;
  applied_max_pixels_ = steps_at_applied_ = 0;
  step_up_ = step_down_ = resolution_change_ = loss_drop_ = Stamp{};
  path_[0] = path_[1] = Path{};
  max_bitrate_ = 1024000000;
  hd_limit_ = 512000;
  // A percentage: rows are chosen to fill at most 95 percent of what a path can carry after
  // overhead.
  utilisation_ = 95;
  // The largest number of rows one loss decision may drop; see LevelDecision.
  step_limit_ = 4;
  std::memset(reduction_, 0, sizeof(reduction_));
  ClearQpStats();
  std::memset(steps_, 0, sizeof(steps_));
  step_count_ = first_usable_step_ = highest_step_ = cpu_step_ = 0;
  min_cpu_width_ = 320;
  min_cpu_height_ = 180;
  floor_width_ = floor_height_ = 0;
  floor_active_ = floor_pinned_ = false;
  cpu_report_width_ = cpu_report_height_ = 0;
  cpu_report_time_ = Stamp{};
  complexity_mask_ = 7;
  complexity_min_ = 0;
  complexity_max_ = complexity_ = 2;
  threads_ = 0;
  cores_ = 1;
  degradation_bits_ = 0;
  degradation_index_ = 2;
  et_very_slow_ = 33, et_high_ = 28, et_slow_ = 18, et_low_ = 23;
  et_frames_ = et_total_ = et_very_slow_count_ = et_slow_count_ = 0;
  et_period_ = et_hold_ = Stamp{};
  overload_count_ = underload_count_ = 0;
  cpu_res_high_periods_ = cpu_res_low_periods_ = 0;
  last_decision_ = 0;
  stat_slow_ = stat_very_slow_ = stat_overload_ = stat_underload_ = 0;
  params_changed_ = params_valid_ = custom_ = false;
  loss_state_ = 2;
  custom_feature_ = true;
  quality_boost_ = simplified_rc_cpu_ = simplified_rc_step_ = false;
  temporal_mode_ = resolution_grew_ = reapply_source_ = false;
  start_conservative_ = true;
  switch_a_ = switch_b_ = qp_delta_ = cpu_res_feature_ = mark_style_ = forced_ = false;
  hd_feature_ = true;
  enc_entry_ = enc_leave_ = enc_top_reduced_ = false;
  cpu_res_mode_ = cpu_res_by_encode_time_ = cpu_res_left_by_encode_time_ = cpu_res_blocked_ = false;
  cpu_res_change_ = cpu_res_leave_ = Stamp{};
  cpu_res_entry_width_ = cpu_res_entry_height_ = cpu_res_entry_time_value_ = 0;
  cpu_res_leave_time_value_ = 0;
  cpu_res_leave_value_set_ = false;
  cpu_res_leave_pixels_ = 0;
  rate_mode_ = rate_mode_n_ = 0;
  first_cpu_report_ = true;
  cpu_report_ = CpuReport{};
  last_cpu_state_ = 1;
  load_history_.Clear();
  share_history_.Clear();
  encode_time_history_.Clear();
  load_summary_ = share_summary_ = active_monitor_t::Summary{};
  ChooseCpuThresholds(0, false);
  source_width_ = source_height_ = 0;
  source_fps_ = 0.0f;
  last_custom_rate_ = 0;
  tm_valid_ = high_rate_ = fec_active_ = fec_refresh_ = false;
  tm_bitrate_ = 0;
  tm_rate_ = 0.0;
  frames_in_flight_ = 0;
  fec_level_ = 0;
  best_effective_rate_ = 0.0;
  // 0xFF marks a temporal layer without its own FEC byte; RunTemporalModel then derives the table
  // row from fec_level_ instead.
  fec_bytes_[0] = fec_bytes_[1] = fec_bytes_[2] = 0xFF;
  temporal_layers_ = 1;
  record_.Clear();
  have_record_ = false;
  status_timer_ = Stamp{};
}

// The two chains rank their inputs differently. Usage 3 with hd_allowed set takes the load
// thresholds 45 and 20 from the first chain but the 800x450 mark size from the second. In all
// cases cpu_res_enter_ lies above cpu_res_leave_threshold_, and that gap keeps the mode from
// flipping on small load changes.
void CEncodeController::ChooseCpuThresholds(uint32_t usage, bool hd_allowed) {
  if (usage == 1 || hd_allowed) {
    load_high_ = 45, load_low_ = 20, cpu_res_enter_ = 40, cpu_res_leave_threshold_ = 25;
  } else if (usage == 3) {
    load_high_ = 65, load_low_ = 35, cpu_res_enter_ = 60, cpu_res_leave_threshold_ = 40;
  } else {
    load_high_ = 55, load_low_ = 30, cpu_res_enter_ = 50, cpu_res_leave_threshold_ = 35;
  }
  if (usage == 1) {
    cpu_mark_width_ = 480, cpu_mark_height_ = 270, load_limit_ = 35;
  } else if (usage == 3 || hd_allowed) {
    cpu_mark_width_ = 800, cpu_mark_height_ = 450, load_limit_ = 45;
  } else {
    cpu_mark_width_ = 640, cpu_mark_height_ = 360, load_limit_ = 55;
  }
}

// kind_ is set after ResetState because the reset does not cover it. Any ladder is gone
// afterwards, so SetLevels and SetMaxLevel have to be called again.
bool CEncodeController::Reset(uint32_t kind) {
  ResetState();
  kind_ = kind;
  SetComplexityOptions(kind == 1);
  return true;
}

// Drops the ladder and the last record but keeps caps and levels. With count_ at 0, Pixels and
// LevelTotal return 0, and the comparison in SetLevels cannot reach the null table_.
void CEncodeController::FreeTables() {
  delete[] table_;
  delete[] work_;
  table_ = work_ = nullptr;
  count_ = 0;
  record_.Clear();
  have_record_ = false;
}

void CEncodeController::SetComplexityOptions(bool /*share*/) {
  complexity_mask_ = 7;
  complexity_min_ = 0;
  complexity_max_ = complexity_ = 2;
  et_very_slow_ = 33, et_high_ = 28, et_slow_ = 18, et_low_ = 23;
}

// False covers both rejected input and a ladder with settings identical to those in use, so it is
// not necessarily an error. On success all caps and levels are forgotten, and GetEncodeParams
// yields nothing until SetMaxLevel is called again.
bool CEncodeController::SetLevels(const EncodeLevel* table, uint32_t count,
                                  const EncodeSessionSettings* settings) {
  if (table == nullptr || count == 0 || settings == nullptr) return false;
  // The record and every per-layer array hold five layers, and the step list ten entries.
  uint32_t changes = 1;
  for (uint32_t i = 0; i < count; ++i) {
    const EncodeLevel& lv = table[i];
    if (lv.layers < 1 || lv.layers > 5) return false;
    for (uint32_t l = 0; l < lv.layers; ++l) {
      if (lv.width[l] == 0 || lv.height[l] == 0 || lv.width[l] > 16384 || lv.height[l] > 16384) return false;
    }
    // Counts runs of rows that share a top-layer size, since RebuildSteps turns each run into one
    // step. Top heights 180, 180, 360, 360, 720 make three runs. A malformed next row is skipped
    // here and rejected on its own turn in the loop.
    if (i + 1 < count) {
      const EncodeLevel& nx = table[i + 1];
      if (nx.layers >= 1 && nx.layers <= 5 &&
          (nx.width[nx.layers - 1] != lv.width[lv.layers - 1] ||
           nx.height[nx.layers - 1] != lv.height[lv.layers - 1])) {
        ++changes;
      }
    }
  }
  // steps_ holds ten entries, and each run needs one.
  if (changes > 10) return false;
  if (count > 255) return false;
  EncodeSessionSettings in = *settings;
  // Rounds up to even, so 1279 becomes 1280 and 1280 stays. Doing it before the comparison below
  // makes those two requests count as the same settings.
  in.requested_width = (in.requested_width + 1) & ~1u;
  in.requested_height = (in.requested_height + 1) & ~1u;
  if (in.hd_allowed != settings_.hd_allowed) ChooseCpuThresholds(in.usage_kind, in.hd_allowed != 0);
  if (have_settings_ && count == count_ && std::memcmp(table, table_, sizeof(EncodeLevel) * count) == 0 &&
      std::memcmp(&in, &settings_, sizeof(in)) == 0) {
    return false;
  }
  // Both copies are allocated before the old ones are deleted, so a failed allocation leaves the
  // previous ladder in use.
  auto* t = new (std::nothrow) EncodeLevel[count];
  auto* w = new (std::nothrow) EncodeLevel[count];
  if (t == nullptr || w == nullptr) {
    delete[] t;
    delete[] w;
    return false;
  }
  std::memcpy(t, table, sizeof(EncodeLevel) * count);
  std::memcpy(w, table, sizeof(EncodeLevel) * count);
  delete[] table_;
  delete[] work_;
  table_ = t;
  work_ = w;
  count_ = count;
  settings_ = in;
  have_settings_ = true;
  // These are row indexes into the old ladder and mean nothing in the new one.
  peer_cap_ = source_cap_ = cpu_cap_ = -1;
  path_cap_[0] = path_cap_[1] = -1;
  max_bitrate_cap_ = hd_cap_ = bandwidth_cap_ = effective_cap_ = -1;
  current_ = candidate_ = -1;
  fixed_ = false;
  fixed_level_ = -1;
  custom_ = false;
  std::memset(reduction_, 0, sizeof(reduction_));
  temporal_mode_ = settings_.usage_kind == 2;
  // Reports from a second path would otherwise linger and come back if dual_path were switched on
  // again later.
  if (!settings_.dual_path) path_[1] = Path{};
  if (!settings_.share_layering) cpu_res_blocked_ = false;
  // source_cap_ has just been forgotten, so the next SetSourceFormat must fit the source again
  // even if its size is unchanged.
  reapply_source_ = true;
  // Needs the new work_ and settings_ in place, and has to follow the cap reset above because it
  // sets cpu_cap_.
  RebuildSteps();
  ClearQpStats();
  return true;
}

// The last layer of a row is its largest picture, so it stands for the row's size. An index
// outside the ladder, including -1, gives 0.
uint32_t CEncodeController::Pixels(int32_t level) const {
  if (level < 0 || static_cast<uint32_t>(level) >= count_) return 0;
  const EncodeLevel& lv = work_[level];
  return lv.width[lv.layers - 1] * lv.height[lv.layers - 1];
}

bool CEncodeController::SameResolution(int32_t a, int32_t b) const {
  if (a < 0 || b < 0 || static_cast<uint32_t>(a) >= count_ || static_cast<uint32_t>(b) >= count_) return false;
  const EncodeLevel& x = work_[a];
  const EncodeLevel& y = work_[b];
  return x.width[x.layers - 1] == y.width[y.layers - 1] && x.height[x.layers - 1] == y.height[y.layers - 1];
}

// Adds up the layers after reductions, as opposed to TotalWith, which reads the original table.
// The sum saturates instead of wrapping.
uint32_t CEncodeController::LevelTotal(uint32_t i) const {
  if (i >= count_) return 0;
  uint64_t sum = 0;
  for (uint32_t l = 0; l < work_[i].layers; ++l) sum += work_[i].bitrate[l];
  return static_cast<uint32_t>(std::min<uint64_t>(sum, UINT32_MAX));
}

// Prices a row under trial reductions without changing work_. One unit is 10 percent of the
// table's bitrate: layers of 200000 and 800000 with reductions 0 and 2 cost 200000 + 640000 =
// 840000. A negative reduction raises the rate, -5 meaning 150 percent.
uint32_t CEncodeController::TotalWith(int32_t level, const int32_t* reductions) const {
  if (level < 0 || static_cast<uint32_t>(level) >= count_) return 0;
  const EncodeLevel& lv = table_[level];
  uint64_t sum = 0;
  for (uint32_t l = 0; l < lv.layers; ++l) {
    sum += static_cast<uint64_t>(lv.bitrate[l]) * static_cast<uint64_t>(10 - reductions[l]) / 10;
  }
  return static_cast<uint32_t>(std::min<uint64_t>(sum, UINT32_MAX));
}

// Asks whether the row, grossed up for overhead, stays strictly below the bandwidth of each path
// in use. With overhead 19 and utilisation 95, o is 20, so 800000 bit/s needs more than 1000000.
bool CEncodeController::Fits(int32_t level, const int32_t* reductions) const {
  const uint64_t total = TotalWith(level, reductions);
  const int paths = settings_.dual_path ? 2 : 1;
  for (int p = 0; p < paths; ++p) {
    uint32_t o = path_[p].overhead * 100 / utilisation_;
    // Keeps the divisor 100 - o positive. With overhead limited to 85 and utilisation_ at 95, o
    // reaches 89 at most, so this matters for lower utilisation values.
    if (o >= 100) o = (utilisation_ * 100 - 1000) / utilisation_;
    if (o >= 100) return false;
    if (!(total * 100 / (100 - o) < path_[p].bandwidth)) return false;
  }
  return true;
}

// Scales from table_ and not from work_, so repeated calls do not compound: 1000000 at reduction 3
// is 700000 however often this runs. It must follow any change to reduction_ before LevelTotal or
// BandwidthCap is used.
void CEncodeController::RewriteBitrates() {
  for (uint32_t i = 0; i < count_; ++i) {
    for (uint32_t l = 0; l < table_[i].layers; ++l) {
      const uint64_t v = static_cast<uint64_t>(table_[i].bitrate[l]) * static_cast<uint64_t>(10 - reduction_[l]) / 10;
      work_[i].bitrate[l] = static_cast<uint32_t>(std::min<uint64_t>(v, UINT32_MAX));
    }
  }
}

// Finds the highest row whose total fits each path, then lowers it for the bitrate and HD limits.
// Bandwidth 1000000 with overhead 10 leaves 900000, of which 95 percent is 855000; among rows of
// 500000, 800000 and 1200000 that selects row 1. Row 0 is the answer even when nothing fits. The
// result is also stored in bandwidth_cap_, which Hysteresis reads.
int32_t CEncodeController::BandwidthCap(int32_t max_level) {
  if (count_ == 0) return -1;
  const int32_t m = max_level < 0 ? static_cast<int32_t>(count_) - 1 : std::min<int32_t>(max_level, count_ - 1);
  int32_t cap = m;
  const int paths = settings_.dual_path ? 2 : 1;
  // The loop writes this entry just for dual paths, so an earlier value would otherwise survive
  // into the status.
  path_cap_[1] = -1;
  for (int p = 0; p < paths; ++p) {
    const uint64_t usable = static_cast<uint64_t>(path_[p].bandwidth) * (100 - path_[p].overhead) / 100 * utilisation_ / 100;
    int32_t pc = 0;
    for (int32_t i = m; i >= 0; --i) {
      if (LevelTotal(i) <= usable) {
        pc = i;
        break;
      }
    }
    path_cap_[p] = pc;
    cap = std::min(cap, pc);
  }
  // The limits below look at the top layer's bitrate alone, unlike the path check above, which
  // uses the row total.
  auto top_rate = [this](int32_t i) { return work_[i].bitrate[work_[i].layers - 1]; };
  max_bitrate_cap_ = 0;
  for (int32_t i = static_cast<int32_t>(count_) - 1; i >= 0; --i) {
    if (top_rate(i) <= max_bitrate_) {
      max_bitrate_cap_ = i;
      break;
    }
  }
  cap = std::min(cap, max_bitrate_cap_);
  hd_cap_ = -1;
  const uint32_t u = settings_.usage_kind;
  // The HD limit applies once the cap found so far reaches 1280x720, for usage 0 or 3 on a single
  // path. An hd_limit_ of 0 turns the rule off.
  if ((u == 0 || u == 3) && !settings_.secondary_stream && !settings_.dual_path && settings_.hd_allowed &&
      Pixels(cap) >= kEcHdPixels && hd_limit_ != 0) {
    hd_cap_ = 0;
    for (int32_t i = static_cast<int32_t>(count_) - 1; i >= 0; --i) {
      if (top_rate(i) <= hd_limit_) {
        hd_cap_ = i;
        break;
      }
    }
    cap = std::min(cap, hd_cap_);
  }
  bandwidth_cap_ = cap;
  return cap;
}

// Takes the lowest of the known peer, source and CPU caps. The bandwidth cap is left out on
// purpose of this value: callers pass effective_cap_ into BandwidthCap as its starting row.
void CEncodeController::RecomputeEffectiveCap() {
  if (count_ == 0) {
    effective_cap_ = -1;
    return;
  }
  int32_t e = static_cast<int32_t>(count_) - 1;
  if (peer_cap_ >= 0) e = std::min(e, peer_cap_);
  if (source_cap_ >= 0) e = std::min(e, source_cap_);
  if (cpu_cap_ >= 0) e = std::min(e, cpu_cap_);
  effective_cap_ = e;
}

// Builds the list of rows at which CPU control may stop: the last row of each size, plus rows
// halfway between. With ten rows and size changes after rows 3 and 6, the base list is 3, 6, 9.
// Row 1 goes in front, and rows 4 and 7 are added between unless kind_ is 0 and the frame rates
// match.
bool CEncodeController::RebuildSteps() {
  step_count_ = 0;
  if (count_ == 0) return false;
  uint32_t raw[10];
  uint32_t n = 0;
  for (uint32_t i = 0; i + 1 < count_; ++i) {
    if (!SameResolution(i, i + 1)) {
      if (n == 10) return false;
      raw[n++] = i;
    }
  }
  if (n == 10) return false;
  raw[n++] = count_ - 1;
  // The inserted half and middle steps go in only while the list has room.
  uint32_t extra = 10 - n;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t s = raw[i];
    if (i == 0 && s > 0 && extra > 0) {
      steps_[step_count_++] = s / 2;
      --extra;
    } else if (i > 0 && s - raw[i - 1] > 1 && extra > 0) {
      const EncodeLevel& a = work_[raw[i - 1]];
      const EncodeLevel& b = work_[s];
      // For kind_ 0 a halfway step is added just where the frame rate differs between the two
      // sizes.
      const bool same_rate = std::fabs(a.max_fps[a.layers - 1] - b.max_fps[b.layers - 1]) < 1e-6;
      if (!(kind_ == 0 && same_rate)) {
        steps_[step_count_++] = (raw[i - 1] + s) / 2;
        --extra;
      }
    }
    steps_[step_count_++] = s;
  }
  // If no step reaches the minimum picture size, the last step counts as the usable one.
  first_usable_step_ = step_count_ - 1;
  for (uint32_t i = 0; i < step_count_; ++i) {
    if (Pixels(steps_[i]) >= kEcMinUsablePixels) {
      first_usable_step_ = i;
      break;
    }
  }
  highest_step_ = cpu_step_ = step_count_ - 1;
  // Step numbers do not survive a new ladder, so a limit from a CPU report under 30 seconds old is
  // carried over by picture area: the highest step no larger than the remembered size becomes the
  // new limit. An active resolution floor disables this.
  if (!floor_active_ && cpu_report_time_.Age(Now()) < 30000) {
    const uint32_t area = std::max(cpu_report_width_ * cpu_report_height_, kEcMinUsablePixels);
    uint32_t limit = 0;
    for (uint32_t i = 0; i < step_count_; ++i) {
      if (Pixels(steps_[i]) <= area) limit = i;
    }
    highest_step_ = cpu_step_ = limit;
  }
  cpu_cap_ = static_cast<int32_t>(steps_[cpu_step_]);
  return true;
}

// Returns the first step at or above the row. With steps 1, 3, 6, 9, row 4 maps to step 2. Rows
// above the last step map to the last step, and an empty list gives 0.
int32_t CEncodeController::StepOfLevel(int32_t level) const {
  for (uint32_t i = 0; i < step_count_; ++i) {
    if (static_cast<int32_t>(steps_[i]) >= level) return static_cast<int32_t>(i);
  }
  return step_count_ == 0 ? 0 : static_cast<int32_t>(step_count_) - 1;
}

uint32_t CEncodeController::CpuStepLevel() const { return step_count_ ? steps_[cpu_step_] : 0; }

// Brings the CPU step under the peer and source caps, then lifts it to the first usable step where
// those caps allow. The upper limits win over the usable minimum.
void CEncodeController::ClipCpuStep() {
  if (step_count_ == 0) return;
  int32_t limit = static_cast<int32_t>(count_) - 1;
  if (peer_cap_ >= 0) limit = std::min(limit, peer_cap_);
  if (source_cap_ >= 0) limit = std::min(limit, source_cap_);
  const uint32_t top = static_cast<uint32_t>(StepOfLevel(limit));
  uint32_t s = std::min(cpu_step_, std::min(highest_step_, top));
  if (s < first_usable_step_) s = std::min(first_usable_step_, std::min(highest_step_, top));
  cpu_step_ = s;
  cpu_cap_ = static_cast<int32_t>(steps_[cpu_step_]);
}

// Supplies the cap that most other inputs wait for. An index outside the ladder is ignored. The
// steps run from rates to caps to candidate, because each stage reads the one before it.
void CEncodeController::SetMaxLevel(uint32_t index) {
  if (count_ == 0 || index >= count_) return;
  const int32_t before = current_;
  const int32_t before_candidate = candidate_;
  if (peer_cap_ != static_cast<int32_t>(index)) {
    peer_cap_ = static_cast<int32_t>(index);
    if (start_conservative_) {
      // After a changed peer cap all layers start at 60 percent of their table bitrate, so 1000000
      // begins as 600000. EvaluateQp works the reduction off later.
      for (int32_t& r : reduction_) r = 4;
    }
  }
  RewriteBitrates();
  ClipCpuStep();
  if (source_width_ != 0 && source_height_ != 0) {
    // source_cap_ was clipped to the previous peer_cap_, so the same source has to be fitted
    // again.
    reapply_source_ = true;
    SetSourceFormat(source_width_, source_height_, source_fps_);
  }
  // No source size is known yet. current_ is set here directly from the peer and CPU caps, so
  // Hysteresis has a row to compare the bandwidth-limited candidate with.
  if (source_cap_ < 0) {
    cpu_step_ = std::min<uint32_t>(cpu_step_, static_cast<uint32_t>(StepOfLevel(peer_cap_)));
    cpu_cap_ = static_cast<int32_t>(steps_[cpu_step_]);
    RecomputeEffectiveCap();
    candidate_ = current_ = std::min(peer_cap_, cpu_cap_);
    BandwidthCap(effective_cap_);
    candidate_ = Hysteresis(std::min(candidate_, bandwidth_cap_));
  } else {
    const int32_t top = std::min(peer_cap_, source_cap_);
    if (Pixels(top) > applied_max_pixels_) resolution_grew_ = true;
    cpu_step_ = std::min<uint32_t>(cpu_step_, static_cast<uint32_t>(StepOfLevel(top)));
    cpu_cap_ = static_cast<int32_t>(steps_[cpu_step_]);
    RecomputeEffectiveCap();
    BandwidthCap(effective_cap_);
    if (candidate_ < 0) candidate_ = current_ < 0 ? bandwidth_cap_ : current_;
    // When 99 percent or more arrives over the last 2 or 5 seconds, the candidate goes straight to
    // the bandwidth cap instead of climbing row by row.
    if (DeliveryRatio(2000) >= 99 || DeliveryRatio(5000) >= 99) candidate_ = std::max(candidate_, bandwidth_cap_);
    candidate_ = Hysteresis(candidate_);
  }
  if (candidate_ != before || candidate_ != before_candidate) params_changed_ = true;
}

// Before the ladder and peer cap are known the format is just stored, and SetMaxLevel applies it
// later. Afterwards a size change picks a new source cap and returns true; a change of frame rate
// alone patches the existing record and returns true if a layer's rate moved.
bool CEncodeController::SetSourceFormat(uint32_t width, uint32_t height, float fps) {
  // Zero stands for an unknown rate. BuildEncodeParams then falls back to the row's own maximum.
  if (!std::isfinite(fps) || fps < 0.0f) fps = 0.0f;
  if (count_ == 0 || peer_cap_ < 0) {
    if (width != source_width_ || height != source_height_) reapply_source_ = true;
    source_width_ = width;
    source_height_ = height;
    source_fps_ = fps;
    return false;
  }
  const bool size_changed = width != source_width_ || height != source_height_ || reapply_source_;
  const bool fps_changed = std::fabs(fps - source_fps_) > 1e-6;
  source_width_ = width;
  source_height_ = height;
  source_fps_ = fps;
  reapply_source_ = false;
  if (size_changed) {
    // Walks up while the source is at least as large as the row's top layer and stops at the first
    // misfit, so rows need to be ordered by size. A 640x360 source against 320x180, 640x360 and
    // 1280x720 gives fit 1.
    int32_t fit = -1;
    while (static_cast<uint32_t>(fit + 1) < count_) {
      const EncodeLevel& lv = work_[fit + 1];
      if (width >= lv.width[lv.layers - 1] && height >= lv.height[lv.layers - 1]) {
        ++fit;
      } else {
        break;
      }
    }
    const bool was_custom = custom_;
    // A source smaller than row 0 fits no row. The ladder is then pinned to row 0, and
    // GetEncodeParams takes the CustomParams route.
    custom_ = fit < 0;
    // Forgetting the rate makes the next small source produce a record even at a similar
    // bandwidth.
    if (was_custom && !custom_) last_custom_rate_ = 0;
    source_cap_ = custom_ ? 0 : std::min(fit, peer_cap_);
    ClipCpuStep();
    RecomputeEffectiveCap();
    // Lowered directly and not through Hysteresis, so the hold on size changes cannot keep a row
    // larger than the source.
    if (current_ > effective_cap_) current_ = candidate_ = effective_cap_;
    BandwidthCap(effective_cap_);
    candidate_ = Hysteresis(bandwidth_cap_);
    params_changed_ = true;
    return true;
  }
  if (!fps_changed) return false;
  bool changed = false;
  if (have_record_ && applied_ >= 0 && static_cast<uint32_t>(applied_) < count_) {
    const EncodeLevel& lv = work_[applied_];
    // The record is patched in place and params_changed_ stays as it was; the new rates can be
    // read through GetCurrentParams.
    record_.common.source_frame_rate = record_.common.max_frame_rate = fps;
    const float old_top = record_.layers[record_.common.spatial_layer_num - 1].frame_rate;
    for (int32_t l = 0; l < record_.common.spatial_layer_num && static_cast<uint32_t>(l) < lv.layers; ++l) {
      const float r = std::min(fps, lv.max_fps[l]);
      if (record_.layers[l].frame_rate != r) changed = true;
      record_.layers[l].frame_rate = r;
    }
    const float new_top = record_.layers[record_.common.spatial_layer_num - 1].frame_rate;
    if (temporal_mode_ && std::fabs(new_top - old_top) > 1e-6) {
      tm_rate_ = record_.layers[0].frame_rate;
      RunTemporalModel();
    }
  }
  return changed;
}

// ---------------------------------------------------------------------------------------------
// Level decisions

int32_t CEncodeController::Hysteresis(int32_t n) {
  // Clips the wanted row to the bandwidth and effective caps, delays a size change that follows
  // another too soon, and stamps the direction of the move. It does not store the result; the
  // caller assigns it to candidate_. The caps must be up to date beforehand.
  if (count_ == 0) return -1;
  const uint32_t now = Now();
  const int32_t b = bandwidth_cap_ < 0 ? static_cast<int32_t>(count_) - 1 : bandwidth_cap_;
  const int32_t e = effective_cap_ < 0 ? static_cast<int32_t>(count_) - 1 : effective_cap_;
  n = std::max(0, std::min({n, b, e}));
  const int32_t c = current_;
  // Without a valid current row there is nothing to compare with, so no hold applies and no stamp
  // is set.
  if (c < 0 || static_cast<uint32_t>(c) >= count_) return n;
  // A level already decided and not yet handed over is not held again by its own change.
  if (n != candidate_ && std::abs(n - c) <= 4 && resolution_change_.Age(now) < 2000 && !SameResolution(n, c)) {
    while (n != c && !SameResolution(n, c)) n += n < c ? 1 : -1;
    // Within 2 seconds of a size change, a move of up to four rows is walked back to the nearest
    // row of the current size: from row 5 to 7 it stops at 6 if only 7 differs. The walk can climb
    // past a cap when going down, so clipping again makes sure the hold never beats a cap.
    n = std::max(0, std::min({n, b, e}));
  }
  // LossStateMachine times its waits from these two stamps.
  if (n < c) step_down_.Mark(now);
  if (n > c) step_up_.Mark(now);
  if (n != c) params_changed_ = true;
  // Jumps of more than four rows do not start the hold, just as they are not subject to it.
  if (std::abs(n - c) <= 4 && !SameResolution(n, c)) resolution_change_.Mark(now);
  return n;
}

// Percentage of offered data that arrived, newest report weighted highest. Reports of 90 and then
// 100 out of 100 give (90 + 80) / 180, or 94. Two paths multiply, so 90 and 80 percent make 72.
// Without reports the answer is 100, which reads as good delivery.
uint32_t CEncodeController::DeliveryRatio(uint32_t window_ms) const {
  const int paths = settings_.dual_path ? 2 : 1;
  double result = 100.0;
  for (int p = 0; p < paths; ++p) {
    const Path& path = path_[p];
    double off = 0.0, del = 0.0;
    if (path.count > 0) {
      // The window is counted back from the newest report and not from now, so a pause in reports
      // does not empty it.
      const uint32_t newest = path.ring[(path.pos + 19) % 20].time;
      for (uint32_t i = 0; i < path.count; ++i) {
        const DeliveryReport& r = path.ring[(path.pos + 19 - i) % 20];
        if (newest - r.time >= window_ms) break;
        off += weights_[i] * r.offered;
        del += weights_[i] * r.delivered;
      }
    }
    const double ratio = std::fabs(off) < 1e-6 ? 100.0 : del / off * 100.0;
    result = p == 0 ? ratio : result * ratio / 100.0;
  }
  // Delivered can exceed offered within a window, hence the limit of 100. Truncation makes 98.9
  // count as 98, which fails a "> 98" test.
  return static_cast<uint32_t>(std::min(result, 100.0));
}

// Stores one report for the chosen path and, once a ladder and peer cap exist, runs the loss logic
// at once. An offered amount of 0 is ignored because it would be a divisor here.
void CEncodeController::AddDeliveryReport(uint32_t offered, uint32_t delivered, uint32_t overhead,
                                          uint32_t interval_ms, bool own) {
  if (offered == 0) return;
  Path& p = path_[own ? 0 : 1];
  p.ring[p.pos] = DeliveryReport{offered, delivered, overhead, interval_ms, Now()};
  p.pos = (p.pos + 1) % 20;
  if (p.count < 20) ++p.count;
  // Overhead as a percentage of offered data, for example 20000 on 100000 is 20. The limit of 85
  // keeps 100 - overhead at 15 or more wherever it is used as a factor.
  p.overhead = static_cast<uint32_t>(std::min<uint64_t>(static_cast<uint64_t>(overhead) * 100 / offered, 85));
  if (count_ != 0 && peer_cap_ >= 0) LossStateMachine(false);
}

// Acts on a congestion signal without waiting for the next delivery report. Temporal mode ignores
// the signal, though its delivery reports still drive decisions.
void CEncodeController::OnCongestion() {
  if (count_ == 0 || peer_cap_ < 0 || temporal_mode_) return;
  LossStateMachine(true);
}

// Sorts the situation into state 0 (may rise), 1 (must fall) or 2 (hold) and passes it to
// LevelDecision.
void CEncodeController::LossStateMachine(bool congestion) {
  const uint32_t now = Now();
  if (congestion) {
    // Congestion lowers the row at most once per 500 ms. The ratio 65 aims at 65/80 of the current
    // total, so 1000000 becomes 812500. Inside that time, or at row 0, it is just noted in
    // loss_drop_, which delays large raises in SetBandwidth.
    if (step_down_.Age(now) > 500 && current_ > 0) {
      loss_state_ = 1;
      LevelDecision(1, 65);
    } else {
      loss_drop_.Mark(now);
      loss_state_ = 2;
      LevelDecision(2, 0);
    }
    return;
  }
  int state = 2;
  const bool next_other = current_ >= 0 && static_cast<uint32_t>(current_ + 1) < count_ &&
                          !SameResolution(current_, current_ + 1);
  // A raise that changes the picture size needs 5 seconds of good delivery, one within the same
  // size needs 2.
  const uint32_t w = next_other ? 5000 : 2000;
  if (step_up_.Age(now) > w && DeliveryRatio(w) > 98) state = 0;
  // Skips the loss check when a raise is due, and also for 500 ms after a step down, so reports
  // about the old rate do not cause a second drop.
  if (!(state == 2 && step_down_.Age(now) > 500)) {
    loss_state_ = state;
    LevelDecision(state, 0);
    return;
  }
  const uint32_t r = DeliveryRatio(2000);
  // A ratio from 75 up to the raise limit holds the row; 74 or less forces a step down.
  if (r > 74) {
    loss_state_ = 2;
    LevelDecision(2, r);
  } else {
    loss_drop_.Mark(now);
    loss_state_ = 1;
    LevelDecision(1, r);
  }
}

// Turns the state into a wanted row n, lets the QP rules adjust the rates, then passes n through
// Hysteresis into candidate_. Does nothing before a current row exists.
void CEncodeController::LevelDecision(int state, uint32_t ratio) {
  if (current_ < 0) return;
  const int32_t before = candidate_;
  const bool mode_before = cpu_res_mode_;
  // Neutral keeps a decision not yet handed to the encoder.
  int32_t n = candidate_ >= 0 ? candidate_ : current_;
  if (state == 1) {
    // Dividing by 80 leaves some slack relative to the measured ratio: 72 percent delivered aims
    // at 90 percent of the current total.
    const uint64_t target = static_cast<uint64_t>(LevelTotal(current_)) * ratio / 80;
    int32_t fit = 0;
    for (int32_t i = std::min<int32_t>(effective_cap_, count_ - 1); i >= 0; --i) {
      if (LevelTotal(i) <= target) {
        fit = i;
        break;
      }
    }
    // The fall is limited to step_limit_ rows, so from row 10 with a fit at row 3 the result is
    // row 6. The row also stays within 12 of the bandwidth cap.
    const int32_t d = current_ - fit;
    n = current_;
    if (d > 0) n = current_ - std::min<int32_t>(d, static_cast<int32_t>(step_limit_));
    n = std::max(n, bandwidth_cap_ - 12);
  } else if (state == 0) {
    // Far below the cap the row jumps to four under it, and from there it climbs one at a time.
    // With cap 9 and current row 2 the target is 5, then 6, 7, 8 and 9 in later decisions.
    const int32_t c = std::min(effective_cap_, bandwidth_cap_);
    if (current_ >= c) {
      n = std::min(n, current_);
    } else if (current_ >= c - 4) {
      n = current_ + 1;
    } else {
      n = c - 4;
    }
  }
  // New reductions change the row totals, so the cap has to be found again before Hysteresis clips
  // against it.
  if (EvaluateQp(n)) BandwidthCap(effective_cap_);
  candidate_ = Hysteresis(n);
  CpuResolutionLeaveRule();
  if (candidate_ != before || cpu_res_mode_ != mode_before) params_changed_ = true;
}

// A lower estimate takes effect at once, because n is limited to the new cap. A higher one is
// mostly left to the delivery reports.
void CEncodeController::SetBandwidth(uint32_t bps, uint16_t loss, bool primary) {
  Path& p = path_[primary ? 0 : 1];
  p.bandwidth = bps;
  p.loss = loss;
  if (count_ == 0 || peer_cap_ < 0 || current_ < 0) return;
  const int32_t before = candidate_;
  const bool mode_before = cpu_res_mode_;
  int32_t c = BandwidthCap(effective_cap_);
  int32_t n = std::min(current_, c);
  // The exception for raises: with current row 3 and cap 12 the jump goes to row 8, provided it
  // gains more than 80000 bit/s and no loss was noted in the last 3 seconds.
  if (c > current_ + 4) {
    const int32_t up = c - 4;  // the good rule's step from more than 4 below the cap
    const int64_t gain = static_cast<int64_t>(LevelTotal(up)) - LevelTotal(current_);
    if (gain > 80000 && loss_drop_.Age(Now()) > 3000) n = up;
  }
  if (EvaluateQp(n)) c = BandwidthCap(effective_cap_);
  candidate_ = Hysteresis(n);
  CpuResolutionLeaveRule();
  if (candidate_ != before || cpu_res_mode_ != mode_before) params_changed_ = true;
}

// Clips the pending row against the caps again between other inputs. It starts from candidate_, so
// it can lower the decision but not raise it.
void CEncodeController::Tick() {
  if (count_ == 0 || peer_cap_ < 0 || current_ < 0) return;
  BandwidthCap(effective_cap_);
  candidate_ = Hysteresis(std::min(candidate_ < 0 ? current_ : candidate_, bandwidth_cap_));
}

// An unchanged limit returns early, so repeated calls do not disturb the pending row. Before
// SetMaxLevel the value is just stored for the first BandwidthCap call.
void CEncodeController::SetHdBitrateLimit(uint32_t bps) {
  if (hd_limit_ == bps) return;
  hd_limit_ = bps;
  if (count_ == 0 || peer_cap_ < 0 || current_ < 0) return;
  BandwidthCap(effective_cap_);
  candidate_ = Hysteresis(std::min(candidate_ < 0 ? current_ : candidate_, bandwidth_cap_));
}

bool CEncodeController::GoodDeliveryRaise() { return DeliveryRatio(2000) >= 99 || DeliveryRatio(5000) >= 99; }

// ---------------------------------------------------------------------------------------------
// QP statistics and reductions

void CEncodeController::ClearQpStats() {
  // Old QP samples describe the earlier bitrate or picture size, so they are thrown away whenever
  // reductions or the applied size change.
  std::memset(qp_sum_, 0, sizeof(qp_sum_));
  std::memset(qp_count_, 0, sizeof(qp_count_));
  std::memset(qp_ring_, 0, sizeof(qp_ring_));
  std::memset(qp_pos_, 0, sizeof(qp_pos_));
  std::memset(qp_filled_, 0, sizeof(qp_filled_));
  for (Stamp& s : qp_second_) s = Stamp{};
}

// Collects per-layer QP and folds it into one average for slightly more than each second; QpLow
// and QpHigh read the ring of the last 20 averages.
void CEncodeController::OnLayerQp(const EncodedLayerInfo* records, uint32_t count) {
  if (records == nullptr || count == 0 || current_ < 0 || static_cast<uint32_t>(current_) >= count_) return;
  const uint32_t top = work_[current_].layers - 1;
  // If the last record names a layer the current row does not have, the batch does not belong to
  // this row and is dropped whole.
  if (records[count - 1].spatial_layer > top) return;
  const uint32_t now = Now();
  for (uint32_t i = 0; i < count; ++i) {
    const EncodedLayerInfo& r = records[i];
    // Key frames have QPs that say little about the steady rate, and 51 is the largest QP in
    // H.264. Either one ends the batch, so records after it are not counted.
    if (r.key_frame || r.qp > 51) break;
    const uint32_t l = r.spatial_layer;
    if (l > top) continue;
    if (!qp_second_[l].set) qp_second_[l].Mark(now);
    qp_sum_[l] += r.qp;
    ++qp_count_[l];
    if (qp_second_[l].Age(now) > 1000) {
      const uint32_t avg = qp_count_[l] ? qp_sum_[l] / qp_count_[l] : 24;
      qp_ring_[l][qp_pos_[l]] = static_cast<uint8_t>(avg);
      qp_pos_[l] = (qp_pos_[l] + 1) % 20;
      if (qp_filled_[l] < 20) ++qp_filled_[l];
      qp_sum_[l] = qp_count_[l] = 0;
      qp_second_[l].Mark(now);
    }
  }
}

uint32_t CEncodeController::QpNewestAverage(uint32_t layer) const {
  if (layer >= 5 || qp_filled_[layer] == 0) return 0;
  return qp_ring_[layer][(qp_pos_[layer] + 19) % 20];
}

// Gives the QP range regarded as normal for a layer: at or below low there are bits to spare, at
// or above high the picture is too coarse. Larger pictures tolerate a higher QP; 640x360 falls in
// class 2 with 26 and 32, or 29 and 34 for content.
void CEncodeController::QpThresholds(uint32_t layer, int32_t level, int32_t* low, int32_t* high) const {
  static const int32_t kEcQpTable[2][3][2] = {{{19, 27}, {20, 28}, {26, 32}}, {{19, 27}, {20, 27}, {29, 34}}};
  const EncodeLevel& lv = work_[level];
  const uint32_t w = lv.width[layer], h = lv.height[layer];
  const int cls = (w >= 320 && h >= 240) ? 2 : (w >= 320 && h >= 180) ? 1 : 0;
  const int content = settings_.content ? 1 : 0;
  *low = kEcQpTable[content][cls][0];
  *high = kEcQpTable[content][cls][1];
  // The top layer of the current row at 960x540 or more, with HD allowed, is held to a stricter
  // range: 26 and 32 become 20 and 26.
  if (w >= 960 && h >= 540 && layer + 1 == lv.layers && level == current_ && settings_.hd_allowed) {
    *low -= 6;
    *high -= 6;
  }
}

// Needs five averages in a row at or below the limit, while QpHigh needs two. Bits are therefore
// added quickly and taken away slowly.
bool CEncodeController::QpLow(uint32_t layer) const {
  if (qp_filled_[layer] < 5) return false;
  int32_t low, high;
  QpThresholds(layer, current_, &low, &high);
  for (uint32_t i = 0; i < 5; ++i) {
    if (qp_ring_[layer][(qp_pos_[layer] + 19 - i) % 20] > low) return false;
  }
  return true;
}

bool CEncodeController::QpHigh(uint32_t layer) const {
  if (qp_filled_[layer] < 2) return false;
  int32_t low, high;
  QpThresholds(layer, current_, &low, &high);
  for (uint32_t i = 0; i < 2; ++i) {
    if (qp_ring_[layer][(qp_pos_[layer] + 19 - i) % 20] < high) return false;
  }
  return true;
}

// The lowest reduction allowed, where negative means more than the table's bitrate: -5 permits 150
// percent and -2 permits 120. The last two tests come after the others because they cancel any
// extra.
int32_t CEncodeController::ReductionFloor() const {
  int32_t f = 0;
  if (settings_.usage_kind == 1 || settings_.usage_kind == 2) {
    f = -5;
  } else if (settings_.content) {
    f = -2;
  }
  if (degradation_bits_ & 1) f = 0;
  if (!settings_.secondary_stream && settings_.hd_allowed) f = 0;
  return f;
}

// Adjusts the reductions from recent QP and returns true if the row totals changed; the caller
// must then run BandwidthCap again. A high QP lowers a layer's reduction to give it more bits.
// case1 is the situation of sitting at the effective cap, where spare bandwidth can go into
// quality instead of a higher row.
bool CEncodeController::EvaluateQp(int32_t n) {
  if (current_ < 0 || static_cast<uint32_t>(current_) >= count_) return false;
  n = std::min(n, effective_cap_);
  const int32_t c = current_;
  const uint32_t layers = work_[c].layers;
  int32_t saved[5];
  std::memcpy(saved, reduction_, sizeof(saved));
  const int32_t floor = ReductionFloor();
  const bool wide = settings_.usage_kind == 1 || settings_.usage_kind == 2;
  const bool case1 = n == c && c == effective_cap_;
  if (case1) {
    for (uint32_t l = 0; l < layers; ++l) {
      if (reduction_[l] < 0 && QpLow(l) && !Fits(c, reduction_)) {
        ++reduction_[l];
        if (Fits(c, reduction_)) --reduction_[l];
      } else if (QpHigh(l)) {
        --reduction_[l];
      }
    }
    // Spends spare bandwidth from the top layer down. keep remembers the last value that still
    // fitted: starting at 4, if 3 and 2 fit but 1 does not, the layer ends at 2.
    for (int32_t l = static_cast<int32_t>(layers) - 1; l >= 0; --l) {
      // Unless the usage is wide, just a layer with a positive reduction that was untouched above
      // takes part, and it is not pushed below 0.
      const bool eligible = wide ? reduction_[l] >= saved[l] : (reduction_[l] > 0 && reduction_[l] == saved[l]);
      if (!eligible) continue;
      const int32_t lowest = wide ? floor : 0;
      int32_t keep = reduction_[l];
      while (reduction_[l] > lowest) {
        --reduction_[l];
        if (!Fits(c, reduction_)) break;
        keep = reduction_[l];
      }
      reduction_[l] = std::max(keep, floor);
    }
  } else {
    const int32_t e = effective_cap_;
    for (uint32_t l = 0; l < layers; ++l) {
      if (QpHigh(l)) {
        --reduction_[l];
      } else if (n >= c && QpLow(l) && !Fits(e, reduction_)) {
        ++reduction_[l];
        if (Fits(e, reduction_)) --reduction_[l];
      }
    }
  }
  // A reduction of 7 leaves 30 percent of the table's bitrate, the least a layer can get.
  for (int32_t& r : reduction_) r = std::clamp(r, floor, 7);
  int32_t highest_changed = -1;
  for (uint32_t l = 0; l < layers; ++l) {
    if (reduction_[l] != saved[l]) highest_changed = static_cast<int32_t>(l);
  }
  // The clamp may have altered layers the current row does not use. Restoring saved undoes that,
  // so reduction_ and work_ stay in step.
  if (highest_changed < 0) {
    std::memcpy(reduction_, saved, sizeof(saved));
    return false;
  }
  // Both totals must be read before RewriteBitrates, since LevelTotal reads the rates it
  // overwrites.
  const uint32_t old_candidate_total = LevelTotal(std::max(candidate_, 0));
  const uint32_t old_current_total = LevelTotal(c);
  RewriteBitrates();
  // A larger reduction makes rows cheaper, so the same spending reaches a higher one. Rows of
  // 600000, 700000 and 750000 cut by 10 percent become 540000, 630000 and 675000, and a controller
  // at row 1 with 700000 moves to row 2.
  if (!case1 && reduction_[highest_changed] > saved[highest_changed] && peer_cap_ >= 0 &&
      LevelTotal(peer_cap_) >= old_current_total) {
    auto highest_within = [this](uint32_t total) {
      int32_t best = 0;
      for (int32_t i = 0; i <= effective_cap_ && static_cast<uint32_t>(i) < count_; ++i) {
        if (LevelTotal(i) <= total) best = i;
      }
      return best;
    };
    candidate_ = highest_within(old_candidate_total);
    current_ = highest_within(old_current_total);
  }
  step_up_ = step_down_ = Stamp{};
  ClearQpStats();
  params_changed_ = true;
  return true;
}

// ---------------------------------------------------------------------------------------------
// CPU, encode time and the CPU-resolution mode

void CEncodeController::OnEncodeTime(uint32_t ms) {
  // Gathers encode times for about a second, then judges the period and makes at most one group of
  // changes to encoder effort. The first call just starts the period, and its time is not counted.
  const uint32_t now = Now();
  if (!et_period_.set) {
    et_period_.Mark(now);
    return;
  }
  ++et_frames_;
  et_total_ += ms;
  if (ms > et_very_slow_) {
    ++et_very_slow_count_;
    stat_very_slow_ = std::min<uint32_t>(stat_very_slow_ + 1, 255);
  }
  if (ms > et_slow_) {
    ++et_slow_count_;
    stat_slow_ = std::min<uint32_t>(stat_slow_ + 1, 255);
  }
  if (et_period_.Age(now) < 1000) return;
  const uint32_t a = et_total_ / et_frames_;
  const uint32_t very_slow = et_very_slow_count_ * 100 / et_frames_;
  const uint32_t slow = et_slow_count_ * 100 / et_frames_;
  const uint32_t load = load_summary_.average;
  // One sign of overload is enough: a slow average, more than 20 percent very slow frames, high
  // CPU load or CPU state 2. Underload needs all its conditions. A period that is neither leaves
  // both counters as they are.
  if (a > et_high_ || very_slow > 20 || load > load_limit_ || last_cpu_state_ == 2) {
    ++overload_count_;
    underload_count_ = 0;
    stat_overload_ = std::min<uint32_t>(stat_overload_ + 1, 255);
  } else if (a < et_low_ && slow < 20 && load < load_limit_ * 8 / 10) {
    ++underload_count_;
    overload_count_ = 0;
    stat_underload_ = std::min<uint32_t>(stat_underload_ + 1, 255);
  }
  encode_time_history_.Push(static_cast<int32_t>(a), 33, 18);
  const uint32_t m = encode_time_history_.Summarise().average;
  // It takes six overloaded or eleven underloaded periods to act. The counters are not cleared by
  // acting, so the decision stands until the opposite kind of period arrives.
  const uint32_t decision = overload_count_ > 5 ? 1 : underload_count_ > 10 ? 2 : 0;
  last_decision_ = decision;
  // OnCpuReport uses the high count to decide whether the CPU-resolution mode is still enough by
  // itself.
  if (cpu_res_mode_ && enc_top_reduced_) {
    if (a > 66) ++cpu_res_high_periods_;
    if (a < 60) ++cpu_res_low_periods_;
  } else {
    cpu_res_high_periods_ = cpu_res_low_periods_ = 0;
  }
  // Snapshots to compare against at the end, where a difference flags new parameters.
  const uint32_t complexity = complexity_, threads = threads_, bits = degradation_bits_;
  const bool mode = cpu_res_mode_, boost = quality_boost_, simple = simplified_rc_cpu_;
  const uint32_t top_pixels = current_ >= 0 ? Pixels(current_) : 0;
  // The quality boost is reserved for running at the effective cap with no layer reduced, when no
  // higher row could use the spare CPU.
  auto boost_allowed = [this] {
    if (current_ != effective_cap_) return false;
    for (int32_t r : reduction_) {
      if (r > 0) return false;
    }
    return true;
  };
  // For 5 seconds after a change, or while the encoder has shrunk its top layer, effort settings
  // stay put. The one move considered is leaving the mode, when encoding has become slower than it
  // was on entry.
  if ((cpu_res_mode_ && enc_top_reduced_) || et_hold_.Age(now) < 5000) {
    if (decision == 1 && cpu_res_mode_ && cpu_res_change_.Age(now) > 18000 && m > cpu_res_entry_time_value_) {
      const bool entry_known = cpu_res_entry_width_ != 0;
      const bool bigger = top_pixels > cpu_res_entry_width_ * cpu_res_entry_height_;
      // Within the first minute a picture larger than at entry explains the slower encoding, so
      // the mode is kept.
      const bool stay = entry_known && cpu_res_change_.Age(now) < 60000 && bigger;
      if (!stay && enc_leave_ && load < static_cast<uint32_t>(cpu_res_leave_threshold_) &&
          load_summary_.below_low > 0.6 && cpu_res_change_.Age(now) > 120000 && last_cpu_state_ != 2) {
        cpu_res_mode_ = false;
        cpu_res_left_by_encode_time_ = true;
        cpu_res_leave_time_value_ = m;
        cpu_res_leave_value_set_ = true;
        cpu_res_leave_pixels_ = top_pixels;
        cpu_res_leave_.Mark(now);
        cpu_res_change_.Mark(now);
      }
    }
  } else if (decision == 1) {
    // Relief is tried in a fixed order, one measure per decision: complexity, quality boost,
    // surplus threads, simplified rate control, then degradation bits or more threads, and last
    // the CPU-resolution mode.
    if (complexity_ > complexity_min_) {
      --complexity_;
    } else if (quality_boost_) {
      quality_boost_ = false;
    } else if (load > load_limit_ && threads_ > cores_) {
      // Drops two threads but not below the core count: with 4 cores, 6 becomes 4 and 5 also
      // becomes 4.
      threads_ = std::max(threads_ >= 2 ? threads_ - 2 : 0, cores_);
    } else if (!simplified_rc_cpu_ && (kind_ == 1 || top_pixels >= 129600)) {
      simplified_rc_cpu_ = true;
    } else {
      bool found = false;
      if (last_cpu_state_ == 2 || load >= load_limit_ * 8 / 10) {
        // Bits are set from 2 down to 0, and degradation_index_ names the next one; -1 means all
        // are in use.
        if (load >= 66 && degradation_index_ >= 0 && top_pixels >= 129600) {
          degradation_bits_ |= 1u << degradation_index_;
          --degradation_index_;
          found = true;
        }
      } else {
        // With CPU load low, slow encoding is answered with more threads, up to twice the cores
        // and at most 4 for kind_ 1 or 8 otherwise. For kind_ 0, 2 cores and threads_ still 0, the
        // count goes to 4.
        const uint32_t max_threads = std::min(2 * cores_, kind_ == 1 ? 4u : 8u);
        const uint32_t from = threads_ ? threads_ : cores_;
        const uint32_t next = std::min(from + 2, max_threads);
        if (next != threads_ && next > (threads_ ? threads_ : 0) && from < max_threads) {
          threads_ = next;
          found = true;
        }
      }
      // Guards against bouncing back into the mode: encoding must be slower than when it was last
      // left, and either a minute has passed or the picture is at least as large as then.
      if (!found && cpu_res_feature_ && enc_entry_ && !cpu_res_blocked_ && !cpu_res_mode_ &&
          (!cpu_res_leave_value_set_ || m > cpu_res_leave_time_value_) &&
          (cpu_res_leave_.Age(now) > 60000 || cpu_res_leave_pixels_ <= top_pixels)) {
        cpu_res_mode_ = true;
        cpu_res_by_encode_time_ = true;
        const EncodeLevel* lv = current_ >= 0 ? &work_[current_] : nullptr;
        // Kept for the leave test, which compares the later picture size and encode time with
        // these.
        cpu_res_entry_width_ = lv ? lv->width[lv->layers - 1] : 0;
        cpu_res_entry_height_ = lv ? lv->height[lv->layers - 1] : 0;
        cpu_res_entry_time_value_ = m;
        cpu_res_change_.Mark(now);
      }
    }
  } else if (decision == 2) {
    // Recovery undoes the measures roughly in reverse. From index -1 with bits 7, the index
    // becomes 0 and bit 0 is cleared, leaving 6.
    if (load <= 51 && degradation_index_ <= 1) {
      ++degradation_index_;
      degradation_bits_ &= ~(1u << degradation_index_);
    } else if (simplified_rc_cpu_) {
      simplified_rc_cpu_ = false;
    } else if (threads_ > cores_) {
      threads_ = std::max(threads_ - 2, cores_);
    } else if (load < load_limit_ * 8 / 10) {
      if (complexity_ < complexity_max_) {
        ++complexity_;
      } else if (boost_allowed()) {
        quality_boost_ = true;
      }
    }
  } else if (quality_boost_ && !boost_allowed()) {
    quality_boost_ = false;
  }
  complexity_ = std::clamp(complexity_, complexity_min_, complexity_max_);
  // A real change asks for new parameters and starts the 5-second pause, so its effect is measured
  // before the next one.
  if (complexity != complexity_ || threads != threads_ || mode != cpu_res_mode_ || boost != quality_boost_ ||
      simple != simplified_rc_cpu_ || bits != degradation_bits_) {
    params_changed_ = true;
    et_hold_.Mark(now);
  }
  et_frames_ = et_total_ = et_very_slow_count_ = et_slow_count_ = 0;
  et_period_.Mark(now);
}

// Folds a report into the load histories, then moves the CPU step: state 2 lowers it, state 0
// raises it by one, state 1 leaves it. The histories are updated even before a ladder exists.
void CEncodeController::OnCpuReport(const CpuReport& report) {
  const uint32_t now = Now();
  cpu_report_ = report;
  // Thread limits are built from the core count, so it must be at least 1.
  if (cpu_report_.cores < 1) cpu_report_.cores = 1;
  cores_ = cpu_report_.cores;
  if (first_cpu_report_) {
    first_cpu_report_ = false;
    ChooseCpuThresholds(report.usage_kind, settings_.hd_allowed != 0);
  }
  load_history_.Push(static_cast<int32_t>(std::min<uint32_t>(report.system_load, INT32_MAX)), load_high_, load_low_);
  // This process's part of the system load in percent: 30 of 60 is 50. An idle system would divide
  // by zero and counts as 100.
  const uint32_t share = report.system_load == 0 ? 100
                         : static_cast<uint32_t>(std::min<uint64_t>(static_cast<uint64_t>(report.process_load) * 100 / report.system_load, INT32_MAX));
  share_history_.Push(static_cast<int32_t>(share), 50, 30);
  load_summary_ = load_history_.Summarise();
  share_summary_ = share_history_.Summarise();
  // Neutral reports do not overwrite the last clear verdict, which OnEncodeTime and
  // BuildEncodeParams keep using.
  if (report.state != 1) last_cpu_state_ = report.state;
  if (count_ == 0 || peer_cap_ < 0 || step_count_ == 0) return;
  const uint32_t load = load_summary_.average;
  const EncodeLevel* cur = current_ >= 0 ? &work_[current_] : nullptr;
  const uint32_t cur_w = cur ? cur->width[cur->layers - 1] : 0, cur_h = cur ? cur->height[cur->layers - 1] : 0;
  // While the CPU-resolution mode has already shrunk the top layer, overload does not also lower
  // the step, unless encoding stayed slow for 7 periods, load reached 80 or the picture exceeds
  // 1280x720.
  const bool hold = report.state == 2 && cpu_res_mode_ && enc_top_reduced_ && cpu_res_high_periods_ < 7 &&
                    load < 80 && cur_w * cur_h <= kEcHdPixels;
  if (!hold && (report.state == 0 || report.state == 2)) {
    const uint32_t before = cpu_step_;
    const uint32_t at = static_cast<uint32_t>(StepOfLevel(std::max(current_, 0)));
    uint32_t s = cpu_step_;
    if (report.state == 2) {
      // Starts from the step in use if that is lower than cpu_step_. With cpu_step_ 5 and the
      // current row at step 3 the new step is 2; going from 5 to 4 would relieve nothing.
      const uint32_t base = std::min(at, cpu_step_);
      s = base > 0 ? base - 1 : 0;
      const bool busy_share = load < 95 && ((share_summary_.average < 35 && share_summary_.above_high > 0.3) ||
                                            share_summary_.above_high > 0.6);
      // For kind_ 0 with this share pattern, the step does not cross from 640x360 or more to below
      // it.
      if (kind_ == 0 && busy_share && s < base && Pixels(steps_[base]) >= 640u * 360 &&
          Pixels(steps_[s]) < 640u * 360) {
        s = base;
      }
    } else if (s + 1 < step_count_) {
      ++s;
    }
    // The order matters: highest_step_ is applied last and wins over the usable minimum.
    s = std::max(s, first_usable_step_);
    s = std::min(s, highest_step_);
    cpu_step_ = s;
    if (cpu_step_ != before) {
      // The caps are refreshed from the step first, because Hysteresis clips against both of them.
      cpu_cap_ = static_cast<int32_t>(steps_[cpu_step_]);
      RecomputeEffectiveCap();
      BandwidthCap(effective_cap_);
      const int32_t n = Hysteresis(std::min(candidate_ < 0 ? current_ : candidate_, effective_cap_));
      if (n != candidate_) params_changed_ = true;
      candidate_ = n;
      if (kind_ == 1) {
        // True on overload or when more than three steps below the top: with 8 steps, step 3 gives
        // 6 < 7 and qualifies, step 4 does not.
        const bool simple = report.state != 0 || cpu_step_ + 3 < step_count_ - 1;
        if (simple != simplified_rc_step_) params_changed_ = true;
        simplified_rc_step_ = simple;
      }
    }
  }
  if (cores_ == 1 || floor_active_) {
    int32_t top = source_cap_ >= 0 ? std::min(source_cap_, peer_cap_) : peer_cap_;
    if (Pixels(top) >= kEcMinUsablePixels) {
      const EncodeLevel& lv = work_[steps_[cpu_step_]];
      floor_width_ = lv.width[lv.layers - 1];
      floor_height_ = lv.height[lv.layers - 1];
      floor_active_ = true;
      floor_pinned_ = report.state == 2;
    }
  }
  if (cpu_res_feature_ && enc_entry_ && !cpu_res_blocked_ && !cpu_res_mode_ && cpu_res_change_.Age(now) >= 6000 &&
      cur_w >= cpu_mark_width_ && cur_h >= cpu_mark_height_) {
    const bool last = cpu_step_ + 1 >= step_count_;
    // The row halfway to the next CPU step. If bandwidth allows more than this, the CPU is what
    // holds quality back: steps at rows 3 and 6 give 4, and a bandwidth cap of 7 lies above it.
    const uint32_t mid = last ? steps_[cpu_step_] : (steps_[cpu_step_] + steps_[cpu_step_ + 1]) / 2;
    if ((static_cast<int32_t>(mid) < bandwidth_cap_ && !last) ||
        (load > static_cast<uint32_t>(cpu_res_enter_) && load_summary_.above_high > 0.3) ||
        load_summary_.above_high > 0.6 || report.state == 2) {
      cpu_res_mode_ = true;
      // Records who switched the mode on, since CpuResolutionLeaveRule acts just on entries made
      // here.
      cpu_res_by_encode_time_ = false;
      cpu_res_entry_width_ = cur_w;
      cpu_res_entry_height_ = cur_h;
      cpu_res_change_.Mark(now);
      params_changed_ = true;
    }
  }
  // Remembers the picture size of a limited step so RebuildSteps can find its match in a new
  // ladder. At the top step there is no limit to carry over.
  if (cpu_step_ + 1 >= step_count_) {
    cpu_report_width_ = cpu_report_height_ = 0;
    cpu_report_time_ = Stamp{};
  } else {
    const EncodeLevel& lv = work_[steps_[cpu_step_]];
    cpu_report_width_ = lv.width[lv.layers - 1];
    cpu_report_height_ = lv.height[lv.layers - 1];
    cpu_report_time_.Mark(now);
  }
}

// Ends a CPU-resolution mode that was entered from a CPU report, once the CPU no longer limits
// quality, load has been low and two minutes have passed. It runs after each level decision.
// Entries caused by encode time are left to OnEncodeTime.
void CEncodeController::CpuResolutionLeaveRule() {
  const uint32_t now = Now();
  if (!cpu_res_mode_ || !enc_leave_ || cpu_res_by_encode_time_ || cpu_res_change_.Age(now) < 6000) return;
  if (step_count_ == 0) return;
  const bool last = cpu_step_ + 1 >= step_count_;
  const uint32_t mid = last ? steps_[cpu_step_] : (steps_[cpu_step_] + steps_[cpu_step_ + 1]) / 2;
  // Continues when the CPU step is at its ceiling or bandwidth is the tighter limit, the reverse
  // of the entry test in OnCpuReport.
  if (!(cpu_step_ == highest_step_ || static_cast<int32_t>(mid) >= bandwidth_cap_)) return;
  if (load_summary_.average >= static_cast<uint32_t>(cpu_res_leave_threshold_) || load_summary_.below_low <= 0.6) return;
  if (cpu_res_change_.Age(now) < 120000) return;
  cpu_res_mode_ = false;
  cpu_res_leave_.Mark(now);
  cpu_res_change_.Mark(now);
  cpu_res_leave_pixels_ = current_ >= 0 ? Pixels(current_) : 0;
}

// ---------------------------------------------------------------------------------------------
// Temporal model

void CEncodeController::SetRoundTripTime(uint32_t ms) {
  // This setter and the three after it ignore their value outside temporal mode, so it has to be
  // sent after SetLevels has chosen usage 2.
  if (!temporal_mode_) return;
  double rate = source_fps_;
  if (current_ >= 0 && static_cast<uint32_t>(current_) < count_) {
    const EncodeLevel& lv = work_[current_];
    rate = std::min<double>(rate, lv.max_fps[lv.layers - 1]);
  }
  // Frames sent during one round trip plus 150 ms, rounded up: 30 per second and 100 ms give 7.5,
  // so 8. The small subtraction stops rounding noise from lifting an exact 5 to 6.
  const double v = std::ceil(rate * (static_cast<double>(ms) + 150.0) / 1000.0 - 0.00001);
  const uint32_t fif = v < 1.0 ? 1u : static_cast<uint32_t>(std::min(v, 1000000.0));
  if (fif == frames_in_flight_) return;
  frames_in_flight_ = fif;
  // Must be set before the model runs, because the model refreshes the FEC bytes on its way out.
  fec_refresh_ = true;
  RunTemporalModel();
}

void CEncodeController::SetFecLevel(uint16_t level) {
  if (!temporal_mode_ || level == fec_level_) return;
  fec_level_ = level;
  RunTemporalModel();
}

void CEncodeController::SetFecActive(bool active) {
  if (!temporal_mode_ || active == fec_active_) return;
  fec_active_ = active;
  RunTemporalModel();
}

void CEncodeController::SetHighRateLayer(bool flag) {
  if (!temporal_mode_ || flag == high_rate_) return;
  high_rate_ = flag;
  RunTemporalModel();
}

void CEncodeController::RunTemporalModel() {
  // Bitrate and rate come from BuildEncodeParams. Until then there is nothing to score, but a
  // pending refresh of the FEC bytes is still carried out.
  if (tm_bitrate_ == 0 || !(tm_rate_ > 0.0)) {
    if (fec_refresh_) RefreshFecBytes();
    return;
  }
  // Scores one, two and three temporal layers by how many frames per second should be usable after
  // loss, and keeps the best.
  tm_valid_ = true;
  // Share of a frame group's bits per frame of each layer. With three layers the group has four
  // frames, two of them in the top layer: 0.4 + 0.3 + 2 * 0.15 = 1.
  static const double kEcShares[3][3] = {{1.0, 0, 0}, {0.6, 0.4, 0}, {0.4, 0.3, 0.15}};
  static const double kEcWeights[3] = {1.0, 0.9, 0.8};
  // The loss rate behind each FEC level: the inverse of the FEC sizing's level of a loss rate.
  double p = 0.0;
  // Without active FEC p stays 0 and all frames arrive. The rate factors are then all 1, so
  // kEcWeights decides for a single layer.
  if (fec_active_) p = FecLevelLossRate(fec_level_) / 1000.0;
  const FecLevelTable& table = FecDefaultLevelTable();
  double m1 = 1.0, best_score = -1.0, best_rate = 0.0;
  uint32_t best_n = 1;
  for (uint32_t n = 1; n <= 3; ++n) {
    double arrival[3] = {1.0, 1.0, 1.0};
    uint64_t k_sum = 0, all_sum = 0;
    for (uint32_t i = 0; i < n; ++i) {
      // Bytes of one frame in layer i: the average frame, times the frames in the group, times the
      // share. 300000 bit/s at 15 per second is 2500 bytes, so with two layers the base frame gets
      // 2500 * 2 * 0.6 = 3000.
      const double bytes = static_cast<double>(tm_bitrate_) / tm_rate_ / 8.0 * static_cast<double>(1u << (n - 1)) *
                           kEcShares[n - 1][i];
      uint32_t packets = static_cast<uint32_t>(std::min(std::ceil(bytes / 1300.0), 100000.0));
      // A small base frame is counted in 500-byte packets, up to five. The 3000 bytes above make 3
      // packets of 1300, which this turns into 5.
      if (i == 0 && packets < 5) packets = std::min<uint32_t>(static_cast<uint32_t>(std::ceil(bytes / 500.0)), 5);
      if (packets == 0) packets = 1;
      uint32_t k = 0;
      if (fec_active_) {
        const uint8_t source = fec_bytes_[i];
        const uint32_t row = source == 0xFF ? std::min<uint32_t>(fec_level_, 7) : std::min<uint32_t>(source + 4u, kFecLevelRows - 1);
        k = FecCountPackets(row, std::min<uint32_t>(packets, kFecMaxK), std::min<uint32_t>(fec_level_, kFecTiers - 1), table);
        // A frame survives if no more packets are lost than FEC added.
        arrival[i] = EcAtMostLost(packets + k, k, p);
      } else {
        arrival[i] = std::pow(1.0 - p, packets);
      }
      k_sum += k;
      all_sum += packets + k;
    }
    const double m = all_sum ? 1.0 - static_cast<double>(k_sum) / static_cast<double>(all_sum) : 1.0;
    if (n == 1) m1 = m;
    // Staying below 1 keeps the divisions by 1 - c finite.
    auto clamp_loss = [](double x) { return std::clamp(x, 0.0, 0.99999); };
    const double c = clamp_loss(1.0 - arrival[0]);
    const double c1 = clamp_loss(1.0 - arrival[1]);
    const double c2 = clamp_loss(1.0 - arrival[2]);
    // c / (1 - c) is the expected number of failed tries before a base frame gets through, and
    // each costs the frames in flight: c = 0.1 with 9 in flight adds 1 frame interval.
    const double f = c * frames_in_flight_ / (1.0 - c);
    double factor = f + 1.0;
    if (n == 2) factor = (f + 2.0) / (2.0 - c1);
    if (n == 3) factor = (f + 4.0) / ((1.0 - c2) * (1.0 - c1) + (1.0 - c2) + (1.0 - c1) + 1.0);
    const double interval = 1000.0 / tm_rate_ * factor;
    const double effective = 1000.0 / interval;
    const double score = effective * ((m - m1) / m1 + kEcWeights[n - 1]);
    // The strict comparison gives a tie to the smaller number of layers.
    if (score > best_score) {
      best_score = score;
      best_n = n;
      best_rate = effective;
    }
  }
  best_effective_rate_ = best_rate;
  // Stored as frames per group, so one, two or three layers become 1, 2 or 4.
  const uint32_t layers = 1u << (best_n - 1);
  if (layers != temporal_layers_) {
    temporal_layers_ = layers;
    params_changed_ = true;
    fec_refresh_ = true;
  }
  if (fec_refresh_) RefreshFecBytes();
}

void CEncodeController::RefreshFecBytes() {
  fec_refresh_ = false;
  // The bytes apply to a built record with exactly one spatial layer; otherwise all are marked
  // absent.
  if (!have_record_ || record_.common.spatial_layer_num != 1) {
    fec_bytes_[0] = fec_bytes_[1] = fec_bytes_[2] = 0xFF;
    return;
  }
  const uint32_t n = static_cast<uint32_t>(ModelTemporalLayers());
  // The base byte grows with the frames in flight, since a loss then takes longer to repair: 1 to
  // 3 give 0, 8 gives 2, and 13 or more give 4.
  fec_bytes_[0] = frames_in_flight_ == 0 ? 0 : static_cast<uint8_t>(std::min<uint32_t>((frames_in_flight_ - 1) / 3, 4));
  // The top temporal layer gets 6, a middle one 5, and layers not in use 0xFF.
  for (uint32_t i = 1; i < 3; ++i) fec_bytes_[i] = i >= n ? 0xFF : (i + 1 == n ? 6 : 5);
}

// ---------------------------------------------------------------------------------------------
// Records

bool CEncodeController::CustomParams(EncodeParamRecord* out) {
  // Builds a single-layer record for a source smaller than row 0, sized by the usable rate and not
  // by the ladder. 1000000 with overhead 10 leaves 855000. With two paths the weaker one decides.
  uint64_t r = static_cast<uint64_t>(path_[0].bandwidth) * utilisation_ / 100 * (100 - path_[0].overhead) / 100;
  if (settings_.dual_path) {
    r = std::min<uint64_t>(r, static_cast<uint64_t>(path_[1].bandwidth) * utilisation_ / 100 * (100 - path_[1].overhead) / 100);
  }
  if (last_custom_rate_ != 0) {
    const double diff = std::fabs(static_cast<double>(r) - last_custom_rate_);
    // A rate within 10 percent of the last one returns false, so small estimate changes do not
    // reconfigure the encoder: after 500000, 540000 is ignored and 560000 is not.
    if (diff <= 0.1 * last_custom_rate_) return false;
  }
  last_custom_rate_ = static_cast<uint32_t>(std::min<uint64_t>(r, UINT32_MAX));
  uint32_t w = source_width_ & ~1u, h = source_height_ & ~1u;
  if (w < 2) w = 2;
  if (h < 2) h = 2;
  uint32_t model = EncodeBitrateModel(1.0, w, h, 24.0);
  // Below 40 percent of the model's rate the picture is halved in each direction, rounded to even,
  // and the model asked again. Pictures under 43200 pixels keep their size.
  if (w * h >= 43200 && static_cast<double>(r) < model / 2.5) {
    w = ((w / 2) + 1) & ~1u;
    h = ((h / 2) + 1) & ~1u;
    model = EncodeBitrateModel(1.0, w, h, 24.0);
  }
  const uint32_t bitrate = static_cast<uint32_t>(std::min<double>(static_cast<double>(r), 1.5 * model));
  // The frame rate falls with the square of the shortfall: half the model's bitrate gives 24 *
  // 0.25 = 6 per second, within 3 to 24. A model value of 0 would be a divisor and uses the
  // minimum.
  double fps = model ? 24.0 * std::pow(static_cast<double>(bitrate) / model, 2.0) : 3.0;
  fps = std::clamp(fps, 3.0, 24.0);
  // Filled in record_ itself so that GetCurrentParams and GetStatus report it too.
  record_.Clear();
  hvqEncCommonParam& c = record_.common;
  const float src = source_fps_ > 0.0f ? std::max(source_fps_, static_cast<float>(fps)) : static_cast<float>(fps);
  c.source_frame_rate = c.max_frame_rate = src;
  c.connect_mode = 2;
  c.source_level = 0;
  c.source_flags = 0;
  c.preproc_level = 2;
  c.spatial_layer_num = 1;
  hvqEncSpatialParam& l = record_.layers[0];
  l.target_width = static_cast<int32_t>(w);
  l.target_height = static_cast<int32_t>(h);
  l.frame_rate = static_cast<float>(fps);
  l.codec_mode = 0;
  l.profile_idx = 2;
  l.level_idx = -1;
  l.temporal_layer_num = 1;
  l.bitrate = static_cast<int32_t>(std::min<uint32_t>(bitrate, INT32_MAX));
  l.fixqp = -1;
  l.qos_level = 1;
  l.complexity_level = static_cast<int32_t>(complexity_);
  l.entropy_coding_mode = 0;
  l.random_access = {qp_delta_ ? 30 : 0, 0, -1};
  l.ref_frame_num = 16;
  l.single_ref_used = 1;
  l.long_term_ref_enabled = 0;
  l.slice_bytes = 0;
  l.slice_num = 0;
  have_record_ = true;
  params_valid_ = true;
  *out = record_;
  TouchStatusTimer(true);
  return true;
}

// The hand-over point for the encoder. It returns true once per change because it clears
// params_changed_, so it suits one consumer; others should use GetCurrentParams.
bool CEncodeController::GetEncodeParams(EncodeParamRecord* out) {
  if (out == nullptr || count_ == 0) return false;
  if (custom_ && custom_feature_ && source_width_ != 0 && source_height_ != 0) return CustomParams(out);
  if (peer_cap_ < 0) return false;
  // A fixed level replaces whatever the decisions chose, but still gives way to the effective cap.
  if (fixed_ && fixed_level_ >= 0 && std::min(effective_cap_, fixed_level_) != current_) {
    current_ = candidate_ = std::max(0, std::min(effective_cap_, fixed_level_));
    params_changed_ = true;
  }
  if (!params_changed_) return false;
  if (candidate_ < 0) candidate_ = std::max(0, effective_cap_);
  current_ = candidate_;
  // Has to compare with applied_ before that is overwritten below; QP from another picture size
  // would mislead EvaluateQp.
  if (applied_ >= 0 && !SameResolution(current_, applied_)) ClearQpStats();
  BuildEncodeParams(current_, &record_);
  applied_ = current_;
  applied_max_pixels_ = std::max(applied_max_pixels_, Pixels(current_));
  steps_at_applied_ = 0;
  for (uint32_t i = 0; i < step_count_; ++i) {
    if (static_cast<int32_t>(steps_[i]) <= current_) ++steps_at_applied_;
  }
  params_changed_ = false;
  have_record_ = true;
  TouchStatusTimer(true);
  *out = record_;
  return true;
}

// Reads the last record without clearing the change flag, so it can be polled.
bool CEncodeController::GetCurrentParams(EncodeParamRecord* out, int32_t* level) {
  TouchStatusTimer(false);
  if (!have_record_ || out == nullptr) return false;
  *out = record_;
  if (level != nullptr) *level = applied_;
  return true;
}

// Fills a record from the work_ row, so bitrates already include the reductions. An index outside
// the ladder leaves the output untouched.
void CEncodeController::BuildEncodeParams(int32_t level, EncodeParamRecord* out) {
  if (out == nullptr || level < 0 || static_cast<uint32_t>(level) >= count_) return;
  const EncodeLevel& lv = work_[level];
  const uint32_t usage = settings_.usage_kind;
  out->Clear();
  hvqEncCommonParam& c = out->common;
  const float src = source_fps_ > 0.0f ? source_fps_ : lv.max_fps[lv.layers - 1];
  c.connect_mode = (usage == 4 || settings_.content) ? 2 : 3;
  c.preproc_level = 2;
  c.source_frame_rate = c.max_frame_rate = src;
  c.spatial_layer_num = static_cast<int32_t>(lv.layers);
  if (forced_) {
    c.source_level = 2;
    c.source_flags = 0x8000;
  } else if (!hd_feature_ || source_width_ > 1280 || source_height_ > 720 || (degradation_bits_ & 2)) {
    c.source_level = 1;
  } else {
    c.source_level = 0;
  }
  if (temporal_mode_) {
    const double base_rate = std::min(src, lv.max_fps[0]);
    // Runs the model first when its inputs changed, because the layer loop below reads its
    // temporal layer count.
    if (lv.bitrate[0] != tm_bitrate_ || std::fabs(base_rate - tm_rate_) > 1e-6) {
      tm_bitrate_ = lv.bitrate[0];
      tm_rate_ = base_rate;
      RunTemporalModel();
    }
  }
  // Bit 2 is the first that overload sets; it becomes the default entropy_coding_mode below.
  const uint32_t bit2 = (degradation_bits_ >> 2) & 1;
  for (uint32_t i = 0; i < lv.layers; ++i) {
    hvqEncSpatialParam& l = out->layers[i];
    const uint32_t w = lv.width[i], h = lv.height[i];
    l.target_width = static_cast<int32_t>(w);
    l.target_height = static_cast<int32_t>(h);
    l.frame_rate = std::min(src, lv.max_fps[i]);
    int tl;
    if (usage == 4) {
      tl = 1;
    } else if (temporal_mode_) {
      tl = ModelTemporalLayers();
    } else {
      // Three temporal layers need at least 18 frames per second and no content setting. Above
      // 1280x720 the count drops to two, except for kind_ 1 with usage 0 or 3.
      tl = (!settings_.content && l.frame_rate >= 18.0f) ? 3 : 2;
      if (w * h > kEcHdPixels && !(kind_ == 1 && (usage == 0 || usage == 3))) tl = std::min(tl, 2);
    }
    l.temporal_layer_num = static_cast<int8_t>(tl);
    l.bitrate = static_cast<int32_t>(std::min<uint32_t>(lv.bitrate[i], INT32_MAX));
    l.fixqp = -1;
    if (usage == 4) {
      l.qos_level = 2;
    } else {
      // Simplified rate control wins over the quality boost when both are on.
      l.qos_level = SimplifiedRateControl() ? 0 : quality_boost_ ? 2 : 1;
    }
    // The first matching branch decides. Those that pick complexity_min_ also force the flag to 1;
    // the rest keep the values derived from CPU load.
    uint32_t cx = complexity_, flag = bit2;
    if (usage == 4) {
      flag = 0;
    } else if (settings_.content && switch_b_) {
      flag = bit2;
    } else if (rate_mode_ == 1 && ((i == 0 && !switch_b_ && !settings_.content) || (w * h <= 76800 && rate_mode_n_ == 1))) {
      cx = complexity_min_, flag = 1;
    } else if (kind_ == 0) {
      if (settings_.content && rate_mode_ == 1 && !switch_b_) cx = complexity_min_, flag = 1;
    } else if (!switch_a_) {
      cx = complexity_min_, flag = 1;
    }
    l.complexity_level = static_cast<int32_t>(cx);
    l.entropy_coding_mode = static_cast<int32_t>(flag);
    l.random_access.period = qp_delta_ ? 30 : 0;
    l.random_access.type = 0;
    l.random_access.fixqp = -1;
    // Pictures up to 640x360 get 0; larger ones get the thread count chosen in OnEncodeTime.
    l.slice_num = w * h > 640u * 360 ? static_cast<int32_t>(threads_) : 0;
    // The CPU-resolution mode marks layers of at least the mark size, so small layers in the same
    // record stay at codec_mode 0.
    if (cpu_res_mode_ && w >= cpu_mark_width_ && h >= cpu_mark_height_) {
      l.codec_mode = last_cpu_state_ == 2 ? 2 : 1;
      l.profile_idx = mark_style_ ? 2 : 1;
    } else {
      l.codec_mode = 0;
      l.profile_idx = 2;
    }
    l.level_idx = -1;
    l.mb_rate_floor = 0;
    l.mb_rate_cap = 0;
    l.ref_frame_num = 16;
    l.single_ref_used = 1;
    l.long_term_ref_enabled = usage == 4 ? 1 : 0;
    l.slice_bytes = 0;
  }
  // The FEC bytes depend on the record's spatial layer count, and a model run during this build
  // saw a cleared one. They are therefore set again now that record_ is filled.
  if (temporal_mode_ && out == &record_) RefreshFecBytes();
  params_valid_ = true;
}

// ---------------------------------------------------------------------------------------------
// Setters and status

void CEncodeController::SetRateMode(uint32_t mode, uint32_t n) {
  // Mode 1 needs n from 1 to 4. Anything else is stored as 0 and 0, so (1, 5) switches the mode
  // off.
  const uint32_t m = mode == 1 && n >= 1 && n <= 4 ? 1 : 0;
  const uint32_t v = m ? n : 0;
  if (m != rate_mode_ || v != rate_mode_n_) params_changed_ = true;
  rate_mode_ = m;
  rate_mode_n_ = v;
}

void CEncodeController::SetFixedLevel(int32_t index) {
  // Takes effect at the next GetEncodeParams call; a negative index releases the level.
  fixed_ = index >= 0;
  fixed_level_ = index;
}

void CEncodeController::SetResolutionFloor(int32_t code) {
  uint32_t w = 0, h = 0;
  if (code == 0 || code == 1) {
    w = 160, h = 90;
  } else if (code == 2 || code == 3) {
    w = 320, h = 180;
  } else if (code == 4) {
    w = 640, h = 360;
  }
  // Codes outside 0 to 4 leave the width at 0 and so turn the floor off, which also lets
  // RebuildSteps carry over CPU limits again.
  floor_active_ = w != 0;
  floor_width_ = w;
  floor_height_ = h;
  if (!floor_active_) floor_pinned_ = false;
}

void CEncodeController::SetEncoderReport(bool entry_possible, bool leave_possible, bool top_reduced) {
  // OnEncodeTime and OnCpuReport need the entry flag before they switch the CPU-resolution mode
  // on, and the leave flag gates both ways out of it.
  enc_entry_ = entry_possible;
  enc_leave_ = leave_possible;
  enc_top_reduced_ = top_reduced;
}

// Each generated setter asks for a new record just when the value really changes, so repeating a
// call does not reconfigure the encoder.
#define PELAM_EC_SWITCH(name, member)      \
  void CEncodeController::name(bool on) {  \
    if (member != on) params_changed_ = true; \
    member = on;                           \
  }
PELAM_EC_SWITCH(SetSwitchA, switch_a_)
PELAM_EC_SWITCH(SetSwitchB, switch_b_)
PELAM_EC_SWITCH(SetHdFeature, hd_feature_)
PELAM_EC_SWITCH(SetQpDeltaSwitch, qp_delta_)
PELAM_EC_SWITCH(SetCpuResolutionFeature, cpu_res_feature_)
PELAM_EC_SWITCH(SetMarkStyle, mark_style_)
PELAM_EC_SWITCH(SetForcedSetting, forced_)
#undef PELAM_EC_SWITCH

void CEncodeController::TouchStatusTimer(bool force) {
  const uint32_t now = Now();
  if (force || status_timer_.Age(now) >= 5000) status_timer_.Mark(now);
}

// Packs a snapshot into small fields without changing any state. Caps use 255 for "none", rates
// are in 64000 bit/s units, and sizes are in units of 16 pixels.
void CEncodeController::GetStatus(EncodeStatus* out) const {
  if (out == nullptr) return;
  EncodeStatus s;
  uint32_t f = 0;
  if (kind_ == 1) f |= kStatusShareKind;
  if (quality_boost_) f |= kStatusQualityBoost;
  if (fixed_) f |= kStatusFixedLevel;
  if (custom_) f |= kStatusCustomLevel;
  if (resolution_grew_) f |= kStatusResolutionGrew;
  if (temporal_mode_) f |= kStatusTemporalMode;
  if (fec_active_) f |= kStatusFecActive;
  if (SimplifiedRateControl()) f |= kStatusSimplifiedRc;
  if (switch_a_) f |= kStatusSwitchA;
  if (switch_b_) f |= kStatusSwitchB;
  if (qp_delta_) f |= kStatusQpDelta;
  if (hd_feature_) f |= kStatusOwnerSwitch;
  if (forced_) f |= kStatusForced;
  if (cpu_res_mode_) f |= kStatusCpuResMode;
  if (cpu_res_by_encode_time_) f |= kStatusCpuResByEncodeTime;
  if (mark_style_) f |= kStatusMarkStyle;
  if (cpu_res_feature_) f |= kStatusCpuResFeature;
  if (enc_entry_) f |= kStatusEncoderEntry;
  if (enc_leave_) f |= kStatusEncoderLeave;
  if (enc_top_reduced_) f |= kStatusEncoderTopReduced;
  if (cpu_res_left_by_encode_time_) f |= kStatusCpuResLeftByEncodeTime;
  if (cpu_res_blocked_) f |= kStatusCpuResBlocked;
  if (record_.common.source_level == 1 && record_.common.source_flags == 0 && have_record_) f |= kStatusRcFlagOne;
  if (settings_.hd_allowed) f |= kStatusHdAllowed;
  for (int32_t i = 0; i < record_.common.spatial_layer_num && i < kEncodeMaxLayers && have_record_; ++i) {
    if (record_.layers[i].codec_mode != 0) f |= kStatusLayerMarked;
  }
  // The three degradation bits take the top of the word: a value of 4 becomes 0x80000000.
  f |= (degradation_bits_ & 7u) << 29;
  s.flags = f;
  s.effective_cap = EcCapByte(effective_cap_);
  s.source_cap = EcCapByte(source_cap_);
  s.peer_cap = EcCapByte(peer_cap_);
  s.cpu_cap = EcCapByte(cpu_cap_);
  s.level_count = EcCount(count_);
  s.usage_kind = static_cast<uint8_t>(settings_.usage_kind);
  s.current_level = EcCapByte(current_);
  s.bandwidth_cap = EcCapByte(bandwidth_cap_);
  for (int p = 0; p < 2; ++p) {
    s.bandwidth[p] = EcRateUnits(path_[p].bandwidth);
    s.path_cap[p] = EcCapByte(path_cap_[p]);
    s.loss[p] = EcCount(path_[p].loss / 10u);
    // Fits a byte because AddDeliveryReport limits it to 85.
    s.overhead[p] = static_cast<uint8_t>(path_[p].overhead);
  }
  s.hd_limit = EcRateUnits(hd_limit_);
  s.max_bitrate = EcRateUnits(max_bitrate_);
  s.max_bitrate_cap = EcCapByte(max_bitrate_cap_);
  s.hd_cap = EcCapByte(hd_cap_);
  if (have_record_) {
    for (int32_t i = 0; i < record_.common.spatial_layer_num && i < kEncodeMaxLayers; ++i) {
      s.layer_bitrate[i] = EcRateUnits(static_cast<uint32_t>(std::max(record_.layers[i].bitrate, 0)));
      s.layer_width[i] = EcCount(static_cast<uint32_t>(record_.layers[i].target_width) / 16);
      s.layer_height[i] = EcCount(static_cast<uint32_t>(record_.layers[i].target_height) / 16);
    }
  }
  s.slow_frames = EcCount(stat_slow_);
  s.very_slow_frames = EcCount(stat_very_slow_);
  s.overload_seconds = EcCount(stat_overload_);
  s.underload_seconds = EcCount(stat_underload_);
  s.cpu_res_width = EcCount(cpu_res_entry_width_ / 16);
  s.cpu_res_height = EcCount(cpu_res_entry_height_ / 16);
  // From bit 0 up: minimum, maximum and current complexity and the last decision with two bits
  // each, threads in bits 8 to 13, the mode in 14, rate_mode_n_ from 16, the CPU step from 19 and
  // the highest step from 23. Minimum 0, maximum 2, current 1, decision 2 and 4 threads give
  // 0x498. Threads are clamped so they cannot spill into the mode bit.
  s.packed = (complexity_min_ & 3u) | (complexity_max_ & 3u) << 2 | (complexity_ & 3u) << 4 |
             (last_decision_ & 3u) << 6 | (std::min<uint32_t>(threads_, 63) << 8) |
             ((cpu_res_mode_ ? 1u : 0u) << 14) | ((rate_mode_n_ & 7u) << 16) | ((cpu_step_ & 15u) << 19) |
             ((highest_step_ & 15u) << 23);
  *out = s;
}

// Captures the level choice and its timing, but not caps, reductions or QP history.
CEncodeController::LevelState CEncodeController::SaveLevelState() const {
  LevelState s;
  s.step_up = step_up_;
  s.step_down = step_down_;
  s.quality_boost = quality_boost_;
  s.params_changed = params_changed_;
  s.candidate = candidate_;
  s.current = current_;
  return s;
}

// The rows are plain indexes, so a saved state must be restored onto the same ladder it was taken
// from.
void CEncodeController::RestoreLevelState(const LevelState& s) {
  step_up_ = s.step_up;
  step_down_ = s.step_down;
  quality_boost_ = s.quality_boost;
  params_changed_ = s.params_changed;
  candidate_ = s.candidate;
  current_ = s.current;
}

// ---------------------------------------------------------------------------------------------
// Diagnostic dump

bool DumpEncodedFrame(uint32_t stream_id, uint32_t width, uint32_t height, uint32_t number,
                      const uint8_t* const* units, const uint32_t* sizes, uint32_t count) {
  // Null arrays are accepted when count is 0; that call still creates the file, with nothing added
  // to it.
  if ((units == nullptr || sizes == nullptr) && count != 0) return false;
  char name[64];
  std::snprintf(name, sizeof(name), "video_%0x_%ux%u_%u.264", stream_id, width, height, number);
  // Append mode means a second dump under the same name adds to the file instead of replacing it.
  const int fd = plat::paths::open_user_temp_file(name, O_WRONLY | O_CREAT | O_APPEND);
  if (fd < 0) return false;
  // The H.264 byte-stream start code, written before each unit so a player can find where units
  // begin.
  static const uint8_t kEcStartCode[4] = {0, 0, 0, 1};
  bool ok = true;
  auto put = [fd, &ok](const uint8_t* p, size_t n) {
    // write may accept fewer bytes than asked, so the rest is sent in further rounds. A result of
    // 0 or an error ends the dump.
    while (ok && n > 0) {
      const ssize_t w = ::write(fd, p, n);
      if (w <= 0) {
        ok = false;
        break;
      }
      p += w;
      n -= static_cast<size_t>(w);
    }
  };
  for (uint32_t i = 0; i < count && ok; ++i) {
    if (units[i] == nullptr) continue;
    put(kEcStartCode, sizeof(kEcStartCode));
    put(units[i], sizes[i]);
  }
  ::close(fd);
  // False can mean a partly written file is left behind.
  return ok;
}

}  // namespace Pelam
