/*
 * Turns H.241 capability values and source formats into encoder parameter records for a video
 * stream and a content stream. Setters only store a value and raise `dirty_`, plus `caps_changed_`
 * when the picture size may be affected; the work happens in Generate(), which re-chooses the size
 * only on `caps_changed_` and caches its result in `record_`. The video stream builds a table of
 * bitrate and frame-rate levels for that size and lets `controller_` pick from it, while the
 * content stream computes size and rate directly and scales them by a degradation step.
 * Capabilities must arrive in order: profile, then level, then the custom limits, since each of
 * the first two discards what depends on it.
 */
#include "media/send/h241_params.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "codec/frontend/enc_config.h"
#include "media/receive/bitrate_model.h"
#include "media/send/record_params.h"
#include "platform/clock/clock.h"

namespace Pelam {

// The clamp means any index gets an answer: one past the end returns the last row instead of
// reading outside the table.
H264LevelLimits H264LevelRow(uint32_t row) {
  // The codec's copy of Table A-1, in the standard's values; rows past 5.1 are not offered.
  const ns_avc::hvqLevelRow r = ns_avc::StandardLevelRow(static_cast<int>(std::min(row, kH264LevelRows - 1)));
  return {static_cast<uint32_t>(r.max_mbps), static_cast<uint32_t>(r.level_idc), static_cast<uint32_t>(r.max_fs),
          static_cast<uint32_t>(r.max_dpb_mbs), static_cast<uint32_t>(r.max_br)};
}

// Maps a level code to its row by position, so code 43 gives row 5. An unknown code gives row 0,
// which a caller cannot tell apart from code 15.
uint32_t H241LevelCodeRow(uint32_t code) {
  static const uint32_t kHpCodes[kH264LevelRows] = {15, 19, 22, 29, 36, 43, 50, 57, 64, 71, 78, 85, 92, 99, 106, 113};
  for (uint32_t i = 0; i < kH264LevelRows; ++i) {
    if (kHpCodes[i] == code) return i;
  }
  return 0;
}

// The first row with this level_idc wins, and an unmatched value falls back to row 0.
uint32_t H264LevelIdcRow(uint32_t level_idc) {
  for (uint32_t i = 0; i < kH264LevelRows; ++i) {
    if (H264LevelRow(i).level_idc == level_idc) return i;
  }
  return 0;
}

// The low 16 bits are profile flags; when they are all clear, the high half carries the
// profile_idc itself, so 0x00640000 gives 100. Flags are tested from 0x40 downwards and the first
// hit decides: 0x0060 gives 66, not 77.
uint32_t H241ProfileIdc(uint32_t value) {
  const uint32_t bits = value & 0xFFFF;
  if (bits == 0) return value >> 16;
  if (bits & 0x40) return 66;
  if (bits & 0x20) return 77;
  if (bits & 0x10) return 88;
  if (bits & 0x08) return 100;
  if (bits & 0x04) return 110;
  if (bits & 0x02) return 122;
  return 244;
}

// Sizes are counted in 16x16 macroblocks, rounded up: 1920x1080 is 120 x 68 = 8160. The DPB test
// asks for room for one frame only. The unlimited switches skip their own test but never the frame
// size test.
H241Fit H241SizeFit(const H241Limits& limits, uint32_t width, uint32_t height, double rate) {
  const uint64_t w = (static_cast<uint64_t>(width) + 15) / 16, h = (static_cast<uint64_t>(height) + 15) / 16;
  const uint64_t mbs = w * h;
  H241Fit f;
  // Besides the area, each side is bounded by the square root of 8 * fs, which rejects very long,
  // thin pictures. With fs = 3600 a side may be at most 169 macroblocks.
  f.frame_size = limits.fs >= mbs && 8 * limits.fs >= w * w && 8 * limits.fs >= h * h;
  f.mb_rate = limits.mbps_unlimited || static_cast<double>(limits.mbps) >= static_cast<double>(mbs) * rate;
  f.dpb = limits.dpb_unlimited || limits.dpb >= mbs;
  return f;
}

// ---------------------------------------------------------------------------------------------
// Level table generation

namespace {

// One operating point from which a run of levels is generated: picture size, nominal frame rate
// `f`, the model factor `a`, the factors `b` and `c` for the lower and upper bitrate ends, and the
// frame-rate range the run is clamped to.
struct HpAnchor {
  uint32_t w, h;
  double f, a, b, c, min, max;
};

// With candidate sizes the exact size gets a single anchor. Otherwise both dimensions must reach a
// threshold, so 1280x700 uses the 640x360 set. That set ends in a 1280x720 anchor, so a table can
// hold levels larger than the size asked for.
std::vector<HpAnchor> HpPreset(uint32_t width, uint32_t height, bool candidates) {
  if (candidates) return {{width, height, 30, 1.0, 0.2, 1.5, 18, 30}};
  auto hd = [](uint32_t w, uint32_t h) {
    return std::vector<HpAnchor>{{w, h, 6, 0.3, 0.2, 0.4, 9, 12},
                                 {w, h, 12, 0.4, 0.65, 0.6, 12, 15},
                                 {w, h, 24, 0.6, 0.75, 0.8, 15, 24},
                                 {w, h, 30, 0.8, 0.75, 1.35, 24, 30}};
  };
  if (width >= 1920 && height >= 1080) return hd(1920, 1080);
  if (width >= 1280 && height >= 720) return hd(1280, 720);
  if (width >= 640 && height >= 360) {
    return {{640, 360, 6, 0.5, 0.2, 0.9, 6, 12},
            {640, 360, 12, 0.6, 0.65, 1.2, 12, 15},
            {640, 360, 24, 0.6, 0.8, 1.2, 21, 24},
            {1280, 720, 30, 0.8, 1.1, 1.5, 21, 30}};
  }
  return {{352, 288, 15, 1.0, 0.2, 1.5, 9, 15}};
}

double HpModel(const HpAnchor& a) { return EncodeBitrateModel(a.a, a.w, a.h, a.f); }

}  // namespace

// Each anchor adds a run of levels on an even bitrate grid from `lower` to `upper`, and one entry
// in `anchor_levels` that indexes into `levels`. Both outputs are cleared first.
void BuildH241LevelTable(uint32_t width, uint32_t height, bool candidates, std::vector<EncodeLevel>* levels,
                         std::vector<uint32_t>* anchor_levels) {
  levels->clear();
  anchor_levels->clear();
  const std::vector<HpAnchor> anchors = HpPreset(width, height, candidates);
  for (size_t i = 0; i < anchors.size(); ++i) {
    const HpAnchor& a = anchors[i];
    const double r = HpModel(a);
    double lower = a.b * std::sqrt(a.min / a.f) * r;
    double upper = a.c * std::sqrt(a.max / a.f) * r;
    const double step = (a.w <= 320 && a.h <= 240 && a.a < 0.801) ? 5000.0 : 20000.0;
    // A later anchor continues from the last bitrate already in the table, so bitrates do not drop
    // where two runs meet.
    if (i > 0 && !levels->empty()) lower = levels->back().bitrate[0];
    const bool last = i + 1 == anchors.size();
    if (!last) {
      const double next = HpModel(anchors[i + 1]);
      // An inner run stops part of the way to the next anchor's modelled bitrate, a quarter for
      // larger sizes and a fifth for smaller. With r = 400000 and next = 800000 the quarter rule
      // gives 500000.
      upper = (a.w > 639 || a.h > 359) ? (next + 3 * r) / 4 : (next + 4 * r) / 5;
    }
    // Each side gets at least one step, even if `lower` has already passed `r` because the
    // previous run ended above it.
    int64_t below = std::max<int64_t>(1, std::llround((r - lower) / step));
    int64_t above = std::max<int64_t>(1, std::llround((upper - r) / step));
    lower = std::round(lower / 5000.0) * 5000.0;
    // This is the grid point that stands in for the modelled bitrate `r`; the run reaches the
    // nominal frame rate `f` here.
    const double aligned = lower + below * step;
    const bool same_before = i > 0 && anchors[i - 1].w == a.w && anchors[i - 1].h == a.h;
    const bool same_next = !last && anchors[i + 1].w == a.w && anchors[i + 1].h == a.h;
    // Neighbouring anchors of equal size share a boundary. The later run skips its starting point,
    // which is already in the table, and the earlier run gives up its last point, so the later one
    // covers it with its own frame-rate range.
    const int64_t first = same_before ? 1 : 0;
    const int64_t end = below + above - (same_next ? 1 : 0);
    uint32_t anchor_level = 0;
    for (int64_t j = first; j <= end && levels->size() < 255; ++j) {
      const double bitrate = lower + j * step;
      // Frame rate follows the square of the bitrate ratio, before clamping: at 90% of `aligned`,
      // a 30 fps anchor yields 30 * 0.81 = 24.3 fps.
      double fps = aligned > 0 ? a.f * (bitrate / aligned) * (bitrate / aligned) : a.min;
      if (!levels->empty()) {
        const EncodeLevel& prev = levels->back();
        // Within one picture size, a higher bitrate must not lower the frame rate, including
        // across the join of two runs. The clamp that follows can still limit the result to this
        // anchor's range.
        if (prev.width[0] == a.w && prev.height[0] == a.h) fps = std::max<double>(fps, prev.max_fps[0]);
      }
      fps = std::clamp(fps, a.min, a.max);
      EncodeLevel lv{};
      lv.layers = 1;
      lv.width[0] = a.w;
      lv.height[0] = a.h;
      lv.max_fps[0] = static_cast<float>(fps);
      const uint32_t br = static_cast<uint32_t>(std::max(bitrate, 1.0));
      lv.bitrate[0] = lv.bitrate2[0] = lv.bitrate3[0] = br;
      lv.temporal[0] = a.f < 18 ? 2 : 3;
      // Both values lie on the same grid, so a half-bit tolerance picks out the one matching step
      // despite floating-point rounding.
      if (std::fabs(bitrate - aligned) < 0.5) anchor_level = static_cast<uint32_t>(levels->size());
      levels->push_back(lv);
    }
    // For the last anchor and for larger sizes, the end of the run replaces the grid match as the
    // anchor's level.
    if (last || a.w > 639 || a.h > 359) anchor_level = levels->empty() ? 0 : static_cast<uint32_t>(levels->size() - 1);
    anchor_levels->push_back(anchor_level);
  }
}

// ---------------------------------------------------------------------------------------------
// Capabilities

void H241StreamParams::ResetCapabilities() {
  profile_ = 0;
  // -1 means no level has been given: Limits() then returns its defaults, Bitrate() leaves the
  // level out, and Generate() withdraws the record.
  level_row_ = -1;
  level_idc_ = 0;
  custom_mbps_ = custom_fs_ = custom_dpb_ = custom_bitrate_ = buffer_value_ = custom_static_mbps_ = 0;
  value7_ = 0;
  packet_a_ = packet_b_ = 1100;
  max_rate_ = 0.0;
  max_bitrate_ = 0;
  candidates_.clear();
  flags_ = 0;
  caps_changed_ = false;
  dirty_ = false;
  record_.Clear();
  record_valid_ = false;
}

// Stores one capability, selected by `index`. Custom limits are compared with the current level
// row, so they have to follow the level; a level that arrives later wipes them.
void H241StreamParams::SetCapability(uint32_t value, uint32_t index) {
  const H264LevelLimits row = H264LevelRow(level_row_ < 0 ? 0 : static_cast<uint32_t>(level_row_));
  switch (index) {
    case 0:
      // A zero profile is ignored entirely and leaves the stream's state untouched.
      if (value == 0) return;
      profile_ = H241ProfileIdc(value);
      // A new profile invalidates the level, so Generate() produces nothing until a level is set
      // again.
      level_row_ = -1;
      break;
    case 1: {
      // A non-zero low half is a level code; otherwise the high half is a level_idc. So 71 selects
      // row 9, while 0x001F0000 looks up level_idc 31.
      const uint32_t r = (value & 0xFFFF) ? H241LevelCodeRow(value & 0xFFFF) : H264LevelIdcRow(value >> 16);
      level_row_ = static_cast<int32_t>(r);
      level_idc_ = H264LevelRow(r).level_idc;
      custom_mbps_ = custom_fs_ = custom_dpb_ = custom_bitrate_ = buffer_value_ = custom_static_mbps_ = 0;
      packet_a_ = packet_b_ = 1100;
      break;
    }
    case 2:
      // The unit is 500 macroblocks per second, and only a value above the level's own limit is
      // stored. At level 3.1, 216 gives 108000, which equals the limit and changes nothing. The
      // 64-bit product cannot overflow.
      if (static_cast<uint64_t>(value) * 500 > row.max_mbps) custom_mbps_ = static_cast<uint64_t>(value) * 500;
      break;
    case 3:
      if (static_cast<uint64_t>(value) * 256 > row.max_fs) custom_fs_ = static_cast<uint64_t>(value) * 256;
      break;
    case 4:
      // Multiplying before dividing keeps the fraction from being lost early: a value of 1 gives
      // 85 and 3 gives 256.
      if (static_cast<uint64_t>(value) * 256 / 3 > row.max_dpb_mbs) custom_dpb_ = static_cast<uint64_t>(value) * 256 / 3;
      break;
    case 5:
      custom_bitrate_ = static_cast<uint64_t>(value) * 30000;
      buffer_value_ = (static_cast<uint64_t>(value) * 30000 / 384000) * 1000000;
      // The early return bypasses the shared ending, so both marks are set here, before the hook
      // lets a derived stream react at once.
      caps_changed_ = true;
      dirty_ = true;
      OnCustomBitrate();
      return;
    case 6:
      custom_static_mbps_ = static_cast<uint64_t>(value) * 500;
      break;
    case 7:
      value7_ = value;
      break;
    case 8:
      packet_a_ = value;
      break;
    case 9:
      packet_b_ = value;
      break;
    case 12:
      // The value is in hundredths of a frame per second: 2997 becomes 29.97. Zero leaves the rate
      // unrestricted by this field.
      max_rate_ = value / 100.0;
      break;
    default:
      break;
  }
  // Indexes 7, 8 and 9 play no part in choosing a size, so they only ask for a new record. An
  // unrecognised index still triggers a full recalculation.
  if (index != 7 && index != 8 && index != 9) caps_changed_ = true;
  dirty_ = true;
}

// Replaces the whole list and keeps at most 64 entries. A null list or zero count empties it,
// which returns size selection to the built-in rules.
void H241StreamParams::SetCandidateSizes(uint32_t count, const H241Size* list) {
  candidates_.clear();
  for (uint32_t i = 0; list != nullptr && i < count && i < 64; ++i) candidates_.push_back(list[i]);
  caps_changed_ = true;
  dirty_ = true;
}

void H241StreamParams::SetMaxBitrate(uint32_t bps) {
  max_bitrate_ = bps;
  caps_changed_ = true;
  dirty_ = true;
}

// Bit 1 makes size selection work with about one frame per second and enables the macroblock-rate
// floor and cap, bit 2 lifts the DPB limit, and bit 4 lifts the macroblock-rate limit.
void H241StreamParams::SetCapabilityFlags(uint32_t flags) {
  flags_ = flags;
  caps_changed_ = true;
  dirty_ = true;
}

// Hands out the cached record even while changes are pending; it stays available until a reset, or
// until Generate() finds no profile or level.
bool H241StreamParams::GetRecord(EncodeParamRecord* out) const {
  if (!record_valid_ || out == nullptr) return false;
  *out = record_;
  return true;
}

// The level and the custom value compete by maximum, so a custom bitrate can raise the level's
// limit but not lower it. `max_bitrate_` then caps the result, or supplies it if neither is set;
// zero means no cap. A 14000000 level with a custom 3000000 and a cap of 2000000 gives 2000000.
uint32_t H241StreamParams::Bitrate() const {
  uint64_t b = 0;
  if (level_row_ >= 0) b = static_cast<uint64_t>(H264LevelRow(static_cast<uint32_t>(level_row_)).max_br) * 1000;
  b = std::max(b, custom_bitrate_);
  if (max_bitrate_ != 0) b = b == 0 ? max_bitrate_ : std::min<uint64_t>(b, max_bitrate_);
  return static_cast<uint32_t>(std::min<uint64_t>(b, UINT32_MAX));
}

// Custom values can only widen the level's limits. Without a level the defaults are returned and
// the unlimited flags are not applied.
H241Limits H241StreamParams::Limits() const {
  H241Limits l;
  if (level_row_ < 0) return l;
  const H264LevelLimits row = H264LevelRow(static_cast<uint32_t>(level_row_));
  l.mbps = std::max<uint64_t>(custom_mbps_, row.max_mbps);
  l.fs = std::max<uint64_t>(custom_fs_, row.max_fs);
  l.dpb = std::max<uint64_t>(custom_dpb_, row.max_dpb_mbs);
  l.mbps_unlimited = (flags_ & 4) != 0;
  l.dpb_unlimited = (flags_ & 2) != 0;
  return l;
}

// The fields both sets write the same way into their one layer.
void H241StreamParams::FillCommonLayer(hvqEncSpatialParam* l) const {
  l->profile_idx = profile_ == 66 ? 0 : profile_ == 77 ? 1 : 2;
  l->level_idx = static_cast<int8_t>(level_row_);
  l->codec_mode = 0;
  l->complexity_level = 2;
  // Baseline has no CABAC.
  l->entropy_coding_mode = l->profile_idx == 0 ? 1 : 0;
  l->slice_bytes = static_cast<int32_t>(packet_b_);
  l->slice_num = 0;
  // The row is raised to 0 before the cast because -1 would turn into a huge unsigned index.
  const H264LevelLimits row = H264LevelRow(static_cast<uint32_t>(std::max(level_row_, 0)));
  // The floor comes from the ordinary macroblock rate and the cap from the static one, neither
  // below the level's own limit. Without both the flag and a static value, the pair is zero.
  if ((flags_ & 1) && custom_static_mbps_ != 0) {
    l->mb_rate_floor = static_cast<uint32_t>(std::max<uint64_t>(custom_mbps_, row.max_mbps));
    l->mb_rate_cap = static_cast<uint32_t>(std::max<uint64_t>(custom_static_mbps_, row.max_mbps));
  } else {
    l->mb_rate_floor = l->mb_rate_cap = 0;
  }
}

// ---------------------------------------------------------------------------------------------
// Video stream

void VideoStreamParams::Reset(uint32_t usage) {
  // This must precede BuildTable(), which looks at `candidates_` to decide the shape of the table.
  ResetCapabilities();
  usage_ = usage;
  option_a_ = allow_1080p_ = 0;
  source_width_ = source_height_ = 0;
  source_fps_ = second_fps_ = 0.0f;
  chosen_ = {0, 0};
  controller_.Reset(0);
  // Gives the controller a table before any capability arrives. `chosen_` stays at zero, so the
  // first successful size choice in Generate() rebuilds it.
  BuildTable(1280, 720);
  char v[20];
  // An override of 0 means none, which is also the result of a missing key or text that strtoul
  // cannot parse.
  override_width_ = ReadVideoConfig("[video]", "width", v) ? static_cast<uint32_t>(std::strtoul(v, nullptr, 10)) : 0;
  override_height_ = ReadVideoConfig("[video]", "height", v) ? static_cast<uint32_t>(std::strtoul(v, nullptr, 10)) : 0;
  override_bitrate_ = ReadVideoConfig("[video]", "bitrate", v) ? static_cast<uint32_t>(std::strtoul(v, nullptr, 10)) : 0;
  override_fps_ = ReadVideoConfig("[video]", "fps", v) ? static_cast<uint32_t>(std::strtoul(v, nullptr, 10)) : 0;
  // Dimensions are made even by dropping the lowest bit: 641 becomes 640, and 1 becomes 0, which
  // disables the override.
  override_width_ &= ~1u;
  override_height_ &= ~1u;
}

void VideoStreamParams::BuildTable(uint32_t width, uint32_t height) {
  BuildH241LevelTable(width, height, !candidates_.empty(), &levels_, &anchor_levels_);
  if (levels_.size() > 200) levels_.resize(200);
  EncodeSessionSettings s;
  s.usage_kind = 2;
  s.content = 1;
  s.value_one = 1;
  controller_.SetLevels(levels_.data(), static_cast<uint32_t>(levels_.size()), &s);
  controller_.SetStartConservative(false);
}

// Generate() passes the bandwidth on only together with a new size, and a custom bitrate need not
// change the size, so the controller is told here directly.
void VideoStreamParams::OnCustomBitrate() { controller_.SetBandwidth(Bitrate(), 0, true); }

// Picks the largest candidate that fits the limits or, without candidates, climbs a fixed ladder
// of sizes. Both routes fall back to 352x288 when nothing fits.
H241Size VideoStreamParams::ChooseSize() const {
  const H241Limits limits = Limits();
  if (!candidates_.empty()) {
    double rate;
    if (flags_ & 1) {
      rate = (max_rate_ > 0.0 && max_rate_ <= 1.0) ? max_rate_ : 1.0;
    } else {
      rate = max_rate_ > 0.0 ? std::min(max_rate_, 30.0) : 30.0;
    }
    const H241Size* best = nullptr;
    for (const H241Size& c : candidates_) {
      if (c.width == 0 || c.height == 0 || !H241SizeFit(limits, c.width, c.height, rate).all()) continue;
      // Comparing with >= lets the later of two candidates with equal area win.
      if (best == nullptr || static_cast<uint64_t>(c.width) * c.height >= static_cast<uint64_t>(best->width) * best->height) {
        best = &c;
      }
    }
    if (best == nullptr) return {352, 288};
    // Large candidates are replaced by standard sizes: 1920x1200 becomes 1920x1080 if that is
    // allowed and 1280x720 if not, while 1280x768 is kept as it is.
    if (allow_1080p_ && best->width >= 1920 && best->height >= 1080) return {1920, 1080};
    if (best->width > 1280 || best->height > 768) return {1280, 720};
    return *best;
  }
  static const struct {
    uint32_t w, h, bitrate;
    double rate;
  } kHpVideoPresets[6] = {{352, 288, 100000, 15},   {352, 288, 200000, 15},   {352, 288, 360000, 15},
                          {640, 360, 640000, 24},   {1280, 720, 1800000, 30}, {1920, 1080, 3000000, 30}};
  const int rows = allow_1080p_ ? 6 : 5;
  H241Size size{kHpVideoPresets[0].w, kHpVideoPresets[0].h};
  for (int i = 0; i < rows; ++i) {
    const double rate = (flags_ & 1) ? 1.0 : (max_rate_ > 0.0 ? std::min(max_rate_, kHpVideoPresets[i].rate)
                                                                : kHpVideoPresets[i].rate);
    // The climb stops at the first row that fails, so rows above it are not considered.
    if (!H241SizeFit(limits, kHpVideoPresets[i].w, kHpVideoPresets[i].h, rate).all()) break;
    size = {kHpVideoPresets[i].w, kHpVideoPresets[i].h};
  }
  return size;
}

void VideoStreamParams::SetSourceFormat(uint32_t width, uint32_t height, float fps, float second_fps) {
  // A NaN, infinite or negative rate becomes 0, which makes Generate() wait; an invalid second
  // rate takes the value of the first.
  if (!std::isfinite(fps) || fps < 0.0f) fps = 0.0f;
  if (!std::isfinite(second_fps) || second_fps < 0.0f) second_fps = fps;
  source_width_ = width;
  source_height_ = height;
  source_fps_ = fps;
  second_fps_ = second_fps;
  dirty_ = true;
  // Until a size has been chosen, the controller is given the source size, raised to at least
  // 640x360.
  if (chosen_.width == 0) {
    controller_.SetSourceFormat(std::max(width, 640u), std::max(height, 360u), fps);
  } else {
    controller_.SetSourceFormat(chosen_.width, chosen_.height, fps);
  }
  // The cached record is patched at once so GetRecord() follows a falling source rate without
  // waiting for Generate(). Without an override the old layer rate is one of the bounds, so a rise
  // shows up only after the next Generate().
  if (record_valid_) {
    float rate = std::min(record_.layers[0].frame_rate, fps);
    if (override_fps_ != 0) rate = std::min<float>(static_cast<float>(override_fps_), fps);
    if (max_rate_ > 0.0) rate = std::min<float>(rate, static_cast<float>(max_rate_));
    record_.common.source_frame_rate = fps;
    record_.common.max_frame_rate = std::min(fps, second_fps);
    record_.layers[0].frame_rate = std::max(std::min(rate, record_.common.max_frame_rate), 0.0f);
  }
}

// Returns true only when a new record was made. False usually leaves the cached record valid; a
// missing profile or level withdraws it.
bool VideoStreamParams::Generate(EncodeParamRecord* out) {
  if (!dirty_ || source_width_ == 0 || source_height_ == 0 || !(source_fps_ > 0.0f)) return false;
  if (profile_ == 0 || level_row_ < 0) {
    record_valid_ = false;
    return false;
  }
  if (caps_changed_) {
    caps_changed_ = false;
    const H241Size size = ChooseSize();
    if (size.width != chosen_.width || size.height != chosen_.height) {
      chosen_ = size;
      BuildTable(size.width, size.height);
      controller_.SetSourceFormat(size.width, size.height, source_fps_);
      int32_t max_level = -1;
      // The table may contain levels larger than the chosen size, such as the 1280x720 run that
      // ends the 640x360 set. The highest level that fits becomes the controller's ceiling.
      for (size_t i = 0; i < levels_.size(); ++i) {
        if (levels_[i].width[0] <= size.width && levels_[i].height[0] <= size.height) max_level = static_cast<int32_t>(i);
      }
      if (max_level < 0) max_level = anchor_levels_.empty() ? 0 : static_cast<int32_t>(anchor_levels_[0]);
      controller_.SetMaxLevel(static_cast<uint32_t>(max_level));
      controller_.SetBandwidth(Bitrate(), 0, true);
    }
  }
  EncodeParamRecord rec;
  // `dirty_` is still set on this exit, so the next call tries again.
  if (!controller_.GetEncodeParams(&rec)) return false;
  record_ = rec;
  hvqEncCommonParam& c = record_.common;
  c.source_frame_rate = source_fps_;
  c.max_frame_rate = std::min(source_fps_, second_fps_ > 0.0f ? second_fps_ : source_fps_);
  c.connect_mode = 0x3000;
  c.source_level = 1;
  c.source_flags = 0;
  c.preproc_level = 2;
  // Only one spatial layer is sent: the controller's topmost layer is moved into slot 0.
  const int32_t top = std::max(rec.common.spatial_layer_num - 1, 0);
  c.spatial_layer_num = 1;
  hvqEncSpatialParam l = rec.layers[top];
  // The copied layer still points at the rate array of its old slot, so the pointer is moved to
  // slot 0 before that array is cleared.
  l.temporal_rates = record_.rates[0];
  for (int k = 0; k < kEncMaxTemporalRates; ++k) record_.rates[0][k] = 0.0f;
  if (override_width_ != 0) l.target_width = static_cast<int32_t>(override_width_);
  if (override_height_ != 0) l.target_height = static_cast<int32_t>(override_height_);
  if (override_bitrate_ != 0) l.bitrate = static_cast<int32_t>(std::min<uint32_t>(override_bitrate_, INT32_MAX));
  float rate = l.frame_rate;
  // A configured frame rate takes the place of the `max_rate_` limit instead of combining with it;
  // the source's maximum rate bounds both.
  if (override_fps_ != 0) {
    rate = std::min<float>(static_cast<float>(override_fps_), c.source_frame_rate);
  } else if (max_rate_ > 0.0) {
    rate = std::min<float>(static_cast<float>(max_rate_), rate);
  }
  l.frame_rate = std::min(rate, c.max_frame_rate);
  l.temporal_layer_num = 1;
  l.qos_level = 2;
  l.random_access.type = 0;
  l.long_term_ref_enabled = 0;
  FillCommonLayer(&l);
  // The reference budget depends on the picture size, so it has to be worked out after the size
  // overrides.
  l.ref_frame_num = static_cast<uint8_t>(std::min(16, ns_avc::ReferenceBudget(level_row_, l.target_width, l.target_height)));
  l.single_ref_used = 1;
  record_.layers[0] = l;
  // Clearing a layer also wipes its rate pointer, so each unused slot is tied to its own array
  // again.
  for (int i = 1; i < kEncodeMaxLayers; ++i) {
    record_.layers[i] = hvqEncSpatialParam{};
    record_.layers[i].temporal_rates = record_.rates[i];
  }
  record_valid_ = true;
  dirty_ = false;
  if (out != nullptr) *out = record_;
  return true;
}

// Like the two feedback methods below, this forwards the report and marks the stream dirty only if
// the controller's parameters changed, so Generate() does nothing after reports without effect.
void VideoStreamParams::OnLayerQp(const EncodedLayerInfo* records, uint32_t count) {
  controller_.OnLayerQp(records, count);
  if (controller_.ParametersChanged()) dirty_ = true;
}

void VideoStreamParams::OnCpuReport(const CpuReport& report) {
  controller_.OnCpuReport(report);
  if (controller_.ParametersChanged()) dirty_ = true;
}

void VideoStreamParams::AddDeliveryReport(uint32_t offered, uint32_t delivered, uint32_t overhead, uint32_t interval_ms,
                                          bool own) {
  controller_.AddDeliveryReport(offered, delivered, overhead, interval_ms, own);
  if (controller_.ParametersChanged()) dirty_ = true;
}

// ---------------------------------------------------------------------------------------------
// Content stream

void ContentStreamParams::Reset(uint32_t usage) {
  ResetCapabilities();
  usage_ = usage;
  low_rate_ = size_option_ = motion_ = 0;
  source_width_ = source_height_ = 0;
  source_fps_ = 0.0f;
  chosen_ = {0, 0};
  max_fps_ = used_fps_ = 0.0;
  ref_frames_ = 1;
  degradation_ = 0;
  raised_ = lowered_ = Stamp{};
  char v[20];
  override_ref_ = ReadVideoConfig("[as_codec]", "as_ref_num", v) ? static_cast<uint32_t>(std::strtoul(v, nullptr, 10)) : 0;
  override_width_ = ReadVideoConfig("[as_codec]", "as_width", v) ? static_cast<uint32_t>(std::strtoul(v, nullptr, 10)) : 0;
  override_height_ = ReadVideoConfig("[as_codec]", "as_height", v) ? static_cast<uint32_t>(std::strtoul(v, nullptr, 10)) : 0;
  override_ref_ = std::min(override_ref_, 16u);
  override_width_ &= ~1u;
  override_height_ &= ~1u;
}

void ContentStreamParams::SetSourceFormat(uint32_t width, uint32_t height, float fps) {
  if (!std::isfinite(fps) || fps < 0.0f) fps = 0.0f;
  // Source dimensions influence the chosen size, so only a change in them forces a new choice. The
  // frame rate is applied afresh in each Generate() that builds a record.
  if (width != source_width_ || height != source_height_) caps_changed_ = true;
  source_width_ = width;
  source_height_ = height;
  source_fps_ = fps;
  dirty_ = true;
}

// Reduces all limits to `o`, a budget of macroblocks per frame, and finds a size within it. With
// 108000 macroblocks per second at r = 10 the rate would allow 10800, so an fs of 3600 is what
// decides.
void ContentStreamParams::ChooseContentSize() {
  H241Limits limits = Limits();
  if (flags_ & 2) limits.dpb_unlimited = true;
  double r = motion_ ? 25 : low_rate_ ? 5 : 10;
  if (flags_ & 1) r = 1;
  if (max_rate_ > 0.0) r = std::min(r, max_rate_);
  if (!(r > 0.0)) r = 1;
  double o = static_cast<double>(limits.fs);
  if (!limits.mbps_unlimited) o = std::min(o, static_cast<double>(limits.mbps) / r);
  if (!limits.dpb_unlimited) o = std::min(o, static_cast<double>(limits.dpb));
  auto mbs = [](uint64_t w, uint64_t h) { return ((w + 15) / 16) * ((h + 15) / 16); };
  H241Size size{352, 288};
  if (!candidates_.empty()) {
    const H241Size* best = nullptr;
    for (const H241Size& c : candidates_) {
      if (c.width == 0 || c.height == 0 || static_cast<double>(mbs(c.width, c.height)) > o) continue;
      if (best == nullptr || static_cast<uint64_t>(c.width) * c.height >= static_cast<uint64_t>(best->width) * best->height) {
        best = &c;
      }
    }
    // Each side is clamped on its own, so 1920x1088 becomes 1920x1080. Candidates return here and
    // skip the source-related limits below.
    if (best != nullptr) size = {std::min(best->width, 1920u), std::min(best->height, 1080u)};
    chosen_ = size;
    return;
  }
  // Finds a size of the given aspect with a height in steps of 16 and an even width. For o = 1620
  // at 16:9, sqrt(911.25) rounds to 30, giving 854x480, exactly 54 x 30 = 1620 macroblocks. If
  // rounding up overshoots the budget, the height drops by one step.
  auto fit_aspect = [&](double aspect) {
    uint32_t hh = static_cast<uint32_t>(16 * std::lround(std::sqrt(std::max(o, 1.0) / aspect)));
    uint32_t ww = (static_cast<uint32_t>(std::ceil(hh * aspect)) + 1) & ~1u;
    if (static_cast<double>(mbs(ww, hh)) > o && hh > 16) {
      hh -= 16;
      ww = (static_cast<uint32_t>(std::ceil(hh * aspect)) + 1) & ~1u;
    }
    return H241Size{std::max(ww, 16u), std::max(hh, 16u)};
  };
  if (size_option_ && source_width_ != 0 && source_height_ != 0) {
    size = fit_aspect(static_cast<double>(source_width_) / source_height_);
  } else if (o < 920) {
    size = {352, 288};
  } else if (o < 3600) {
    size = fit_aspect(16.0 / 9.0);
  } else if (o >= 8160 && !motion_) {
    size = {1920, 1088};
  } else {
    size = {1280, 720};
  }
  // Shrinks the longer side until the pixel area fits the budget. The default 352x288 needs this,
  // for example, when fewer than 396 macroblocks are allowed.
  while (static_cast<double>(size.width) * size.height > o * 256 && size.width > 16 && size.height > 16) {
    if (size.width >= size.height) {
      size.width -= 16;
    } else {
      size.height -= 16;
    }
  }
  const uint64_t px = static_cast<uint64_t>(size.width) * size.height;
  const double mbps_per_class = limits.mbps_unlimited ? 1e12 : static_cast<double>(limits.mbps) / r;
  // Full HD requires a sufficiently large source and at least about 8100 macroblocks per frame at
  // rate `r`; 1920x1088 is then trimmed to 1080 lines. A 1440x900 source misses both size tests
  // and ends up within 1280x720.
  if (size.width >= 1920 && size.height >= 1080 && px > 2073599 && (source_width_ > 1440 || source_height_ >= 901) &&
      mbps_per_class > 8099) {
    size = {1920, 1080};
  } else {
    const bool tall = size_option_ && source_width_ >= 1280 && source_height_ >= 768;
    size.width = std::min(size.width, 1280u);
    size.height = std::min(size.height, tall ? 768u : 720u);
  }
  // With `size_option_` set, the picture is not scaled beyond the source, whose dimensions are
  // rounded down to even.
  if (size_option_ && source_width_ != 0 && source_height_ != 0) {
    size.width = std::min(size.width, source_width_ & ~1u);
    size.height = std::min(size.height, source_height_ & ~1u);
  }
  chosen_ = size;
}

bool ContentStreamParams::Generate(EncodeParamRecord* out) {
  if (!dirty_ || source_width_ == 0 || source_height_ == 0 || source_fps_ < 1.0f) return false;
  if (profile_ == 0 || level_row_ < 0) {
    record_valid_ = false;
    return false;
  }
  if (caps_changed_ || chosen_.width == 0) {
    caps_changed_ = false;
    ChooseContentSize();
    const H241Limits limits = Limits();
    const uint64_t mbs = ((chosen_.width + 15) / 16) * ((chosen_.height + 15) / 16);
    // With the flag and a custom bitrate, the macroblock rate no longer limits the frame rate.
    // Otherwise 108000 / 3600 gives 30, which is cut to 25.
    if ((flags_ & 1) && custom_bitrate_ != 0) {
      max_fps_ = (max_rate_ > 0.0 && max_rate_ < 25.0) ? max_rate_ : 25.0;
    } else {
      max_fps_ = limits.mbps_unlimited || mbs == 0 ? 25.0 : std::min(static_cast<double>(limits.mbps) / mbs, 25.0);
      if (max_rate_ > 0.0) max_fps_ = std::min(max_fps_, max_rate_);
    }
  }
  // Indexed by `degradation_`, which Degrade() keeps within 0 to 14. The first column scales
  // bitrate and the second frame rate: at step 14, 2000000 bit/s at 10 fps becomes 1000000 bit/s
  // at 1 fps.
  static const double kHpDegrade[15][2] = {{1.0, 1.0}, {0.9, 1.0}, {0.8, 1.0}, {0.8, 0.9}, {0.8, 0.8},
                                           {0.7, 0.8}, {0.6, 0.8}, {0.5, 0.8}, {0.5, 0.7}, {0.5, 0.6},
                                           {0.5, 0.5}, {0.5, 0.4}, {0.5, 0.3}, {0.5, 0.2}, {0.5, 0.1}};
  used_fps_ = std::clamp(std::min<double>(source_fps_, max_fps_), 1.0, 25.0);
  ref_frames_ = override_ref_ != 0 ? override_ref_ : 1;
  record_.Clear();
  hvqEncCommonParam& c = record_.common;
  // The rate never falls below one frame per second: 5 fps at the last step would be 0.5 and is
  // raised to 1.
  const float rate = static_cast<float>(std::max(1.0, used_fps_ * kHpDegrade[degradation_][1]));
  c.source_frame_rate = c.max_frame_rate = source_fps_;
  c.connect_mode = size_option_ ? 0x3300 : 0x3000;
  c.source_level = 1;
  c.source_flags = 0;
  c.preproc_level = 2;
  c.spatial_layer_num = 1;
  hvqEncSpatialParam& l = record_.layers[0];
  l.target_width = static_cast<int32_t>(override_width_ ? override_width_ : chosen_.width);
  l.target_height = static_cast<int32_t>(override_height_ ? override_height_ : chosen_.height);
  l.frame_rate = rate;
  l.temporal_layer_num = 1;
  // This write goes through the layer's rate pointer, so it relies on the Clear() above leaving
  // that pointer on valid storage.
  l.temporal_rates[0] = rate;
  l.bitrate = static_cast<int32_t>(std::min<double>(Bitrate() * kHpDegrade[degradation_][0], INT32_MAX));
  l.fixqp = -1;
  l.qos_level = 1;
  l.random_access = {0, 0, -1};
  FillCommonLayer(&l);
  const int budget = ns_avc::ReferenceBudget(level_row_, l.target_width, l.target_height);
  // At least one reference frame is kept, even if the budget for this size is smaller.
  l.ref_frame_num = static_cast<uint8_t>(std::max(1, std::min<int>(static_cast<int>(ref_frames_), budget)));
  l.single_ref_used = 1;
  // Since the default is one reference, long-term references come into play only with a configured
  // count of 3 or more that the budget also permits.
  l.long_term_ref_enabled = l.ref_frame_num >= 3 ? 1 : 0;
  record_valid_ = true;
  dirty_ = false;
  if (out != nullptr) *out = record_;
  return true;
}

// Converts delivery to a whole percentage, rounded down: 999 of 1000 gives 99, which is not enough
// for recovery. An interval with nothing offered carries no information and is skipped.
void ContentStreamParams::OnDeliveredShare(uint32_t delivered, uint32_t offered) {
  if (offered == 0) return;
  Degrade(false, static_cast<uint32_t>(static_cast<uint64_t>(delivered) * 100 / offered));
}

// Moves at most one step per call. A share below 80, or `force`, worsens the step, exactly 100
// improves it, and 80 to 99 holds it. Each direction has its own stamp and must wait more than
// 1000 ms after its last mark.
void ContentStreamParams::Degrade(bool force, uint32_t share) {
  const uint32_t now = plat::clock::tick32_ms();
  const uint32_t before = degradation_;
  if ((force || share < 80) && raised_.Age(now) > 1000) {
    if (degradation_ < 14) ++degradation_;
    raised_.Mark(now);
  } else if (share == 100 && lowered_.Age(now) > 1000) {
    if (degradation_ > 0) --degradation_;
    lowered_.Mark(now);
  }
  if (degradation_ != before) dirty_ = true;
}

}  // namespace Pelam
