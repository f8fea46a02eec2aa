// The encoder configuration: creation, the caller's parameter records and their checks, the
// options, the configuration file, the expert overrides and the printed configuration.
#include "codec/frontend/enc_config.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include "codec/frontend/hw_enc.h"
#include "codec/util/cfg_parser.h"
#include "codec/util/cpu.h"

#define HVQ_SITE_BASE 0x5C00

namespace ns_avc {
namespace {

// Kinds of the configuration (magnitudes).
enum : uint32_t {
  kFrameRate = 0x56,     // 0xffaa
  kConnect = 0x48,       // 0xffb8
  kSourceLevel = 0x49,   // 0xffb7
  kPreproc = 0x4A,       // 0xffb6
  kLayerCount = 0x4B,    // 0xffb5
  kLayerSize = 0x4C,     // 0xffb4
  kCodecMode = 0x4D,     // 0xffb3
  kProfile = 0x4E,       // 0xffb2
  kLevel = 0x4F,         // 0xffb1
  kQos = 0x50,           // 0xffb0
  kComplexity = 0x51,    // 0xffaf
  kEntropy = 0x52,       // 0xffae
  kMbRate = 0x53,        // 0xffad
  kRefFrames = 0x54,     // 0xffac
  kTemporal = 0x55,      // 0xffab
  kRandomAccess = 0x57,  // 0xffa9
  kSingleRef = 0x58,     // 0xffa8
  kSlices = 0x59,        // 0xffa7
  kRateQp = 0x5A,        // 0xffa6
  kLayerIndex = 0x46,    // 0xffba
  kNoObject = 0x0B,      // 0xfff5
  kNotReadyKind = 0x0A,  // 0xfff6
};

constexpr int kLadder[5][2] = {{256, 192}, {320, 240}, {640, 480}, {1280, 720}, {3840, 2160}};

int Align16(int v) { return (v + 15) & ~15; }
bool Camera(uint32_t usage) { return usage <= 1; }
bool Movie(uint32_t usage) { return usage == 2 || usage == 3; }
bool Screen(uint32_t usage) { return usage == 4 || usage == 5; }

bool RatesGiven(const hvqEncSpatialParam& l) {
  return l.temporal_rates != nullptr && l.temporal_rates[0] > 0.0f;
}

}  // namespace

const hvqLevelRow kEncLevelTable[17] = {
    {10, 1485, 99, 396, 64, 64},           {9, 1485, 99, 396, 128, 64},
    {11, 3000, 396, 900, 192, 128},        {12, 6000, 396, 2376, 384, 128},
    {13, 11880, 396, 2376, 768, 128},      {20, 11880, 396, 2376, 2000, 128},
    {21, 19800, 792, 4752, 4000, 256},     {22, 20250, 1620, 8100, 4000, 256},
    {30, 40500, 1620, 8100, 10000, 256},   {31, 108000, 3600, 18000, 14000, 512},
    {32, 216000, 5120, 20480, 20000, 512}, {40, 245760, 8192, 32768, 20000, 512},
    {41, 245760, 8192, 32768, 50000, 512}, {42, 491520, 8192, 34816, 50000, 512},
    {50, 589824, 22080, 110400, 135000, 512}, {51, 983040, 36864, 184320, 240000, 512},
    {52, 2073600, 36864, 184320, 240000, 512}};

hvqLevelRow StandardLevelRow(int index) {
  hvqLevelRow row = kEncLevelTable[index < 0 || index > 16 ? 16 : index];
  if (row.level_idc == 42) {
    row.max_mbps = 522240;
    row.max_fs = 8704;
  }
  return row;
}

int32_t SatInt32(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

int ReferenceBudget(int level_idx, int coded_width, int coded_height) {
  const int row = level_idx < 0 || level_idx > 16 ? 16 : level_idx;
  const int64_t mbs = int64_t{Align16(coded_width) / 16} * (Align16(coded_height) / 16);
  if (mbs <= 0) return 16;
  int64_t n = kEncLevelTable[row].max_dpb_mbs / mbs;
  if (n > 16) n = 16;
  return n == 0 ? 1 : static_cast<int>(n);
}

int LadderStep(int from, int width, int height) {
  const int64_t w = Align16(width), h = Align16(height);
  for (int s = from < 0 ? 0 : from; s < 5; ++s) {
    const int64_t sw = kLadder[s][0], sh = kLadder[s][1];
    if ((sw == w && sh == h) || sw * sh > w * h) return s;
  }
  return -1;
}

hvqCEncodeConfig* hvqCEncodeConfig::Create(void* memory_context, uint32_t usage,
                                           hvq::Result* result) {
  hvq::Result dummy = 0;
  if (result == nullptr) result = &dummy;
  *result = 0;
  auto* c = new (std::nothrow) hvqCEncodeConfig();
  if (c == nullptr) {
    *result = HVQ_FAIL(hvq::kObjectAlloc);
    return nullptr;
  }
  c->memory_context_ = memory_context;
  c->cores_ = ns_util::GetUsableCoreCount();
  if (c->cores_ < 1) c->cores_ = 1;
  char brand[49] = {};
  if (hvq::Succeeded(ns_util::GetCpuBrandString(brand, 48))) {
    for (char& ch : brand) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    c->intel_ = std::strstr(brand, "intel") != nullptr ? 1 : 0;
  }
  c->threads_ = c->cores_ * 2 > 8 ? 8 : c->cores_ * 2;
  if (c->threads_ < 1) c->threads_ = 1;
  c->usage_ = usage;
  c->requested_.layers = c->req_layer_;
  c->applied_.layers = c->app_layer_;
  for (int i = 0; i < 5; ++i) {
    c->req_layer_[i].temporal_rates = c->req_rates_[i];
    c->app_layer_[i].temporal_rates = c->app_rates_[i];
  }
  (void)HwEncManager().RegisterConfig(c, static_cast<int>(usage));
  hvq::Result r = 0;
  c->helper_ = hvqCTrcVidHelper::Create(&r, memory_context, 1);
  if (c->helper_ == nullptr || hvq::Failed(c->helper_->SetType(1))) {
    delete c;
    *result = HVQ_FAIL(hvq::kObjectAlloc);
    return nullptr;
  }
  c->helper_ready_ = 1;
  return c;
}

hvqCEncodeConfig::~hvqCEncodeConfig() {
  delete helper_;
  helper_ = nullptr;
  (void)HwEncManager().UnregisterConfig(this);
}

// ---- SetParam --------------------------------------------------------------------------------

hvq::Result hvqCEncodeConfig::SetParam(uint32_t type, void* record) {
  if (!ready()) return HVQ_FAIL(kNotReadyKind);
  if (record == nullptr) return HVQ_FAIL(hvq::kNullValue);
  const auto* bytes = static_cast<const uint8_t*>(record);
  int32_t layer = 0;
  switch (type) {
    case 1:
      return SetCommon(static_cast<const hvqEncCommonParam*>(record));
    case 6:
      return SetFrameRates(static_cast<const float*>(record));
    case 11:
      return SetResize(static_cast<const hvqEncResizeRequest*>(record));
    case 2: case 3: case 4: case 5: case 20:
      break;
    default:
      return HVQ_FAIL(hvq::kNullValue);
  }
  if ((type == 2 || type == 3 || type == 20) && connect_mode() == 1) return HVQ_FAIL(kNoObject);
  std::memcpy(&layer, bytes, 4);
  if (layer < 0 || layer >= MaxLayers()) return HVQ_FAIL(kLayerIndex);
  if (type == 2) {
    int32_t tl = 0;
    uint16_t frame = 0;
    std::memcpy(&tl, bytes + 4, 4);
    std::memcpy(&frame, bytes + 8, 2);
    if (tl < 0 || tl > 2) return HVQ_FAIL(kLayerIndex);
    return RequestRecovery(2, layer, tl, frame);
  }
  if (type == 3) {
    uint16_t frame = 0;
    std::memcpy(&frame, bytes + 4, 2);
    return RequestRecovery(3, layer, 0, frame);
  }
  if (type == 4) {
    int32_t count = 0;
    std::memcpy(&count, bytes + 4, 4);
    return RequestKeyFrame(layer, count);
  }
  if (type == 5) return RequestRepeat(layer);
  return RequestRecovery(20, layer, 0, 0);
}

hvq::Result hvqCEncodeConfig::SetCommon(const hvqEncCommonParam* p) {
  if (p->spatial_layer_num < 1 || p->spatial_layer_num > 5) return HVQ_FAIL(kLayerCount);
  if (p->layers == nullptr) return HVQ_FAIL(hvq::kNullArg);
  for (int i = 0; i < p->spatial_layer_num; ++i) {
    const int t = p->layers[i].temporal_layer_num;
    if (t < 1 || t > 5) return HVQ_FAIL(kTemporal);
  }
  requested_.source_frame_rate = p->source_frame_rate;
  requested_.max_frame_rate = p->max_frame_rate;
  requested_.connect_mode = p->connect_mode;
  requested_.source_level = p->source_level;
  requested_.source_flags = p->source_flags;
  requested_.preproc_level = p->preproc_level;
  requested_.spatial_layer_num = p->spatial_layer_num;
  for (int i = 0; i < 5; ++i) {
    hvqEncSpatialParam& d = req_layer_[i];
    std::memset(req_rates_[i], 0, sizeof(req_rates_[i]));
    if (i >= p->spatial_layer_num) {
      d = hvqEncSpatialParam{};
      d.temporal_rates = req_rates_[i];
      continue;
    }
    const hvqEncSpatialParam& s = p->layers[i];
    d = s;
    if (s.temporal_rates != nullptr) {
      for (int k = 0; k < s.temporal_layer_num; ++k) req_rates_[i][k] = s.temporal_rates[k];
      d.temporal_rates = req_rates_[i];
    } else {
      d.temporal_rates = nullptr;
    }
  }
  const uint16_t cm = requested_.connect_mode;
  connect_high_ = static_cast<int16_t>(cm >> 8);
  connect_option_ = static_cast<int16_t>((cm >> 8) & 0xF);
  connect_variant_ = static_cast<int16_t>((cm >> 12) & 0xF);
  requested_.connect_mode = static_cast<uint16_t>(cm & 0xFF);
  source_flags_ = requested_.source_flags;
  requested_.source_flags = 0;
  return ValidateCommon();
}

bool hvqCEncodeConfig::FrameCounted() const { return expert_ != 0; }

// A rate a layer table of the synthetic clock can hold; finite and positive checks are the
// callers'.
static bool SynthRateOk(uint32_t expert, float rate) {
  return expert == 0 || rate <= static_cast<float>(kSynthMaxRate);
}

hvq::Result hvqCEncodeConfig::CheckLayerSize(int i) {
  const hvqEncSpatialParam& l = req_layer_[i];
  const int mode = connect_mode();
  if (l.target_width < 1 || l.target_height < 1) return HVQ_FAIL(kLayerSize);
  if ((l.target_width & 1) || (l.target_height & 1)) return HVQ_FAIL(kLayerSize);
  if (mode == 0 || mode == 1) {
    const int64_t mw = Align16(l.target_width) / 16, mh = Align16(l.target_height) / 16;
    if (mw * mh >= 36865 || mw * mw >= 294913 || mh * mh >= 294913) return HVQ_FAIL(kLayerSize);
  }
  return 0;
}

hvq::Result hvqCEncodeConfig::CheckReferences(int i) {
  const hvqEncSpatialParam& l = req_layer_[i];
  const int mode = connect_mode();
  const int ref = l.ref_frame_num;
  const int tl = l.temporal_layer_num;
  const int ltr = l.long_term_ref_enabled != 0 ? 1 : 0;
  if (ref == 0 || ref > 16) return HVQ_FAIL(kRefFrames);
  if ((mode == 0 || mode == 1) && ref > ref_budget_[i]) return HVQ_FAIL(kRefFrames);
  if (mb_slot_ != nullptr && (ref < 3 || ref > 11)) return HVQ_FAIL(kRefFrames);
  if (Screen(usage_)) {
    if (ref < tl + (ltr ? 2 : 0)) return HVQ_FAIL(kRefFrames);
  } else {
    const int t = tl >= 1 && tl <= 5 ? 1 << (tl - 1) : 1;
    const int h = t / 2 > 1 ? t / 2 : 1;
    if (ref < ltr + h) return HVQ_FAIL(kRefFrames);
  }
  if (ref == 1 && l.single_ref_used == 0) return HVQ_FAIL(kSingleRef);
  return 0;
}

void hvqCEncodeConfig::ComputeFastestSlowest() {
  fastest_ = slowest_ = 0;
  const int n = requested_.spatial_layer_num < 1 ? 1
                : requested_.spatial_layer_num > 5 ? 5 : requested_.spatial_layer_num;
  for (int i = 1; i < n; ++i) {
    const hvqEncSpatialParam& l = req_layer_[i];
    const int64_t w = Align16(l.target_width), h = Align16(l.target_height);
    const hvqEncSpatialParam& f = req_layer_[fastest_];
    const int64_t fw = Align16(f.target_width), fh = Align16(f.target_height);
    const double df = static_cast<double>(l.frame_rate) - f.frame_rate;
    if (df > 1e-6 || (std::fabs(df) <= 1e-6 && (w != fw || h != fh) && w * h >= fw * fh)) {
      fastest_ = i;
    }
    const hvqEncSpatialParam& s = req_layer_[slowest_];
    const int64_t sw = Align16(s.target_width), sh = Align16(s.target_height);
    const double ds = static_cast<double>(l.frame_rate) - s.frame_rate;
    if (ds < -1e-6 || (std::fabs(ds) <= 1e-6 && (w != sw || h != sh) && w * h < sw * sh)) {
      slowest_ = i;
    }
  }
}

hvq::Result hvqCEncodeConfig::ValidateCommon() {
  hvqEncCommonParam& c = requested_;
  const int mode = connect_mode();
  const float src = c.source_frame_rate;
  if (!std::isfinite(src) || !std::isfinite(c.max_frame_rate) || c.max_frame_rate > src ||
      !SynthRateOk(expert_, src)) {
    return HVQ_FAIL(kFrameRate);
  }
  if (mode > 3) return HVQ_FAIL(kConnect);
  if (mode == 1 && mb_slot_ != nullptr) return HVQ_FAIL(kNoObject);
  if (c.source_level > 2) return HVQ_FAIL(kSourceLevel);
  if (c.source_level == 2 && source_flags_ == 0) return HVQ_FAIL(kSourceLevel);
  const bool preproc_ok = Camera(usage_) ? (c.preproc_level == 1 || c.preproc_level == 2)
                                         : c.preproc_level == 2;
  if (!preproc_ok) return HVQ_FAIL(kPreproc);
  if (c.spatial_layer_num < 1 || c.spatial_layer_num > MaxLayers()) return HVQ_FAIL(kLayerCount);
  if (mode <= 2 && c.spatial_layer_num > 1) return HVQ_FAIL(kLayerCount);

  largest_ = fastest_ = slowest_ = 0;
  codec_mode_or_ = 0;
  all_bitrate_ = 1;
  int step = 0;
  for (int i = 0; i < c.spatial_layer_num; ++i) {
    hvqEncSpatialParam& l = req_layer_[i];
    if (hvq::Result r = CheckLayerSize(i); hvq::Failed(r)) return r;
    if (mode == 3) {
      const int s = LadderStep(step, l.target_width, l.target_height);
      if (s < 0) return HVQ_FAIL(kLayerSize);
      step = s + 1;
    }
    if (!std::isfinite(l.frame_rate) || !(l.frame_rate > 0.0f) || l.frame_rate > src ||
        !SynthRateOk(expert_, l.frame_rate)) {
      return HVQ_FAIL(kFrameRate);
    }
    if ((l.codec_mode & 0xFF) > 2) return HVQ_FAIL(kCodecMode);
    if (l.profile_idx > 2) return HVQ_FAIL(kProfile);
    if (l.level_idx < -1 || l.level_idx > 16) return HVQ_FAIL(kLevel);
    ref_budget_[i] = static_cast<uint8_t>(ReferenceBudget(l.level_idx, l.target_width,
                                                          l.target_height));
    if (Screen(usage_) && mode > 1 && l.long_term_ref_enabled != 0 && ref_budget_[i] < 10) {
      const int budget = ref_budget_[i];
      while (l.temporal_layer_num > 1 && budget < l.temporal_layer_num + 3 + 1) {
        if (l.temporal_rates != nullptr) {
          for (int k = 0; k + 1 < kEncMaxTemporalRates; ++k) {
            l.temporal_rates[k] = l.temporal_rates[k + 1];
          }
          l.temporal_rates[kEncMaxTemporalRates - 1] = 0.0f;
        }
        --l.temporal_layer_num;
      }
      if (l.temporal_layer_num == 1 && budget < 3) l.long_term_ref_enabled = 0;
    }
    if (l.temporal_layer_num < 1 || l.temporal_layer_num > 3) return HVQ_FAIL(kTemporal);
    if (Movie(usage_) && l.temporal_rates != nullptr && l.temporal_rates[0] == 0.0f) {
      return HVQ_FAIL(kTemporal);
    }
    if (RatesGiven(l)) {
      const int n = l.temporal_layer_num;
      for (int k = 0; k + 1 < n; ++k) {
        if (!(l.temporal_rates[k] <= l.frame_rate)) return HVQ_FAIL(kTemporal);
      }
      if (l.temporal_rates[n - 1] != l.frame_rate) return HVQ_FAIL(kTemporal);
    }
    if ((l.bitrate > 0 && l.fixqp != -1) || (l.bitrate == 0 && (l.fixqp < 0 || l.fixqp > 51)) ||
        l.bitrate < 0) {
      return HVQ_FAIL(kRateQp);
    }
    const bool qos_ok = Screen(usage_) ? (l.qos_level == 1 || l.qos_level == 2)
                                       : (l.qos_level >= 0 && l.qos_level <= 2);
    if (!qos_ok) return HVQ_FAIL(kQos);
    const bool cx_ok = Screen(usage_) ? l.complexity_level == 2
                                      : (l.complexity_level >= 0 && l.complexity_level <= 2);
    if (!cx_ok) return HVQ_FAIL(kComplexity);
    if (static_cast<uint32_t>(l.entropy_coding_mode) > 1 ||
        (l.profile_idx == 0 && l.entropy_coding_mode == 0)) {
      return HVQ_FAIL(kEntropy);
    }
    if (l.random_access.period < 0 || l.random_access.type > 1 || l.random_access.fixqp < -1 ||
        l.random_access.fixqp > 51) {
      return HVQ_FAIL(kRandomAccess);
    }
    if (hvq::Result r = CheckReferences(i); hvq::Failed(r)) return r;
    if (l.slice_bytes < 0 || l.slice_num < 0 || (l.slice_bytes > 0 && l.slice_num > 0)) {
      return HVQ_FAIL(kSlices);
    }
    // largest, fastest and slowest layer, the OR of the codec modes, every layer with a rate
    if (i > 0) {
      const hvqEncSpatialParam& g = req_layer_[largest_];
      const int64_t w = Align16(l.target_width), h = Align16(l.target_height);
      const int64_t gw = Align16(g.target_width), gh = Align16(g.target_height);
      if ((w != gw || h != gh) && w * h >= gw * gh) largest_ = i;
    }
    codec_mode_or_ = static_cast<int16_t>(codec_mode_or_ | l.codec_mode);
    if (l.bitrate <= 0) all_bitrate_ = 0;
  }
  ComputeFastestSlowest();

  // cross-checks
  const int option = connect_option_, variant = connect_variant_;
  if (Movie(usage_) && mode <= 1) return HVQ_FAIL(kConnect);
  if (Screen(usage_) && (mode == 1 || mode == 3)) return HVQ_FAIL(kConnect);
  if (option != 0 && variant != 0 && !(option == 3 && variant == 3)) return HVQ_FAIL(kConnect);
  if (mode == 0 && variant != 3 && variant != 4) return HVQ_FAIL(kConnect);
  if (mode == 1 && variant != 1 && variant != 2) return HVQ_FAIL(kConnect);
  if (mode >= 2 && ((option != 0 && option != 3) || variant != 0)) return HVQ_FAIL(kConnect);
  if ((usage_ >= 2 || mode <= 1) && c.source_level != 1) return HVQ_FAIL(kSourceLevel);
  const int n = c.spatial_layer_num;
  for (int i = 0; i < n; ++i) {
    if ((Screen(usage_) || mode <= 1) && req_layer_[i].codec_mode != 0) {
      return HVQ_FAIL(kCodecMode);
    }
  }
  for (int i = 0; i < n; ++i) {
    const int pi = req_layer_[i].profile_idx;
    if (mode == 1 && pi != 0 && pi != 2) return HVQ_FAIL(kProfile);
  }
  for (int i = 0; i < n; ++i) {
    if (mode == 0 && req_layer_[i].level_idx == -1) return HVQ_FAIL(kLevel);
  }
  for (int i = 0; i < n; ++i) {
    const hvqEncSpatialParam& l = req_layer_[i];
    if (mode >= 1 && (l.mb_rate_floor != 0 || l.mb_rate_cap != 0)) return HVQ_FAIL(kMbRate);
    if (mode == 0 && l.mb_rate_cap != 0) {
      const int row = l.level_idx < 0 ? 16 : l.level_idx;
      if (l.mb_rate_floor == 0 ||
          l.mb_rate_cap < static_cast<uint32_t>(kEncLevelTable[row].max_mbps) ||
          l.mb_rate_cap < l.mb_rate_floor) {
        return HVQ_FAIL(kMbRate);
      }
    }
  }
  for (int i = 0; i < n; ++i) {
    if (mode <= 1 && req_layer_[i].temporal_layer_num != 1) return HVQ_FAIL(kTemporal);
  }
  for (int i = 0; i < n; ++i) {
    const bool given = RatesGiven(req_layer_[i]);
    if ((Camera(usage_) && given) || (Screen(usage_) && !given)) return HVQ_FAIL(kTemporal);
  }
  for (int i = 0; i < n; ++i) {
    if (Screen(usage_) && mode > 1 && req_layer_[i].bitrate > 0) return HVQ_FAIL(kRateQp);
  }
  for (int i = 0; i < n; ++i) {
    if (mode == 1 && req_layer_[i].qos_level != 2) return HVQ_FAIL(kQos);
  }
  for (int i = 0; i < n; ++i) {
    if (mode <= 1 && req_layer_[i].complexity_level != 2) return HVQ_FAIL(kComplexity);
  }
  for (int i = 0; i < n; ++i) {
    const hvqEncSpatialParam& l = req_layer_[i];
    if (usage_ <= 3 && l.random_access.period > 0 && l.random_access.type != 0) {
      return HVQ_FAIL(kRandomAccess);
    }
  }
  for (int i = 0; i < n; ++i) {
    const hvqEncSpatialParam& l = req_layer_[i];
    if (Screen(usage_) && mode > 1 && ref_budget_[i] > 2 && l.long_term_ref_enabled == 0) {
      return HVQ_FAIL(kSingleRef);
    }
    if (usage_ <= 3 && mode == 3 && l.long_term_ref_enabled != 0) return HVQ_FAIL(kSingleRef);
    if ((usage_ <= 3 || mode <= 1) && l.single_ref_used == 0) return HVQ_FAIL(kSingleRef);
  }
  if (Screen(usage_) && mode > 0 && c.source_frame_rate != req_layer_[fastest_].frame_rate) {
    return HVQ_FAIL(kFrameRate);
  }
  return 0;
}

hvq::Result hvqCEncodeConfig::SetFrameRates(const float* rates) {
  const int n = requested_.spatial_layer_num < 0 ? 0
                : requested_.spatial_layer_num > 5 ? 5 : requested_.spatial_layer_num;
  requested_.source_frame_rate = rates[0];
  requested_.max_frame_rate = rates[1];
  for (int i = 0; i < n; ++i) req_layer_[i].frame_rate = rates[2 + i];
  const float src = requested_.source_frame_rate;
  if (!std::isfinite(src) || !std::isfinite(requested_.max_frame_rate) ||
      requested_.max_frame_rate > src || !SynthRateOk(expert_, src)) {
    return HVQ_FAIL(kFrameRate);
  }
  for (int i = 0; i < n; ++i) {
    const float f = req_layer_[i].frame_rate;
    if (!std::isfinite(f) || !(f > 0.0f) || f > src || !SynthRateOk(expert_, f)) {
      return HVQ_FAIL(kFrameRate);
    }
  }
  ComputeFastestSlowest();
  if (Screen(usage_) && connect_mode() != 0 && src != req_layer_[fastest_].frame_rate) {
    return HVQ_FAIL(kFrameRate);
  }
  return 0;
}

hvq::Result hvqCEncodeConfig::SetResize(const hvqEncResizeRequest* r) {
  if (connect_mode() != 1 || requested_.spatial_layer_num != 1) return HVQ_FAIL(kNoObject);
  hvqEncSpatialParam& l = req_layer_[0];
  l.target_width = r->width;
  l.target_height = r->height;
  l.ref_frame_num = r->ref_frame_num;
  if (hvq::Result res = CheckLayerSize(0); hvq::Failed(res)) return res;
  ref_budget_[0] = static_cast<uint8_t>(ReferenceBudget(l.level_idx, l.target_width,
                                                        l.target_height));
  if (hvq::Result res = CheckReferences(0); hvq::Failed(res)) return res;
  if (mb_slot_ != nullptr && l.bitrate > 0) return HVQ_FAIL(kRateQp);
  return 0;
}

// ---- SetOption -------------------------------------------------------------------------------

hvq::Result hvqCEncodeConfig::SetOption(int type, void* value, void* extra) {
  if (!ready()) return HVQ_FAIL(kNotReadyKind);
  switch (type) {
    case 2:
    case 3: {
      if (connect_mode() != 1 || usage_ > 1) return HVQ_FAIL(kNoObject);
      if (value == nullptr) return HVQ_FAIL(hvq::kNullValue);
      if (type == 2) {
        hvqTrcHintRecord* slot = helper_->CurrentSlot();
        if (slot == nullptr) return HVQ_FAIL(kNoObject);
        slot->mb_info = value;
        mb_slot_ = slot;
        intake_.mb_info = 1;
        return 0;
      }
      if (mb_slot_ == nullptr) return HVQ_FAIL(kNoObject);
      const uintptr_t third = static_cast<const uintptr_t*>(value)[2];
      mb_slot_->secondary = third != 0 ? value : nullptr;
      return 0;
    }
    case 4:
      if (value == nullptr) return HVQ_FAIL(hvq::kNullValue);
      std::memcpy(&expert_, value, 4);
      return 0;
    case 5:
      if (value != nullptr && extra != nullptr) {
        ReadConfigFile(static_cast<const char*>(value),
                       *static_cast<hvqEncCommonParam**>(extra));
      }
      return 0;
    case 6:
      return HwState(static_cast<int32_t*>(value));
    case 7: {
      if (value == nullptr) return HVQ_FAIL(hvq::kNullValue);
      (void)HwProbeAndWait();
      return HwState(static_cast<int32_t*>(value));
    }
    case 8:
      if (value == nullptr) return HVQ_FAIL(hvq::kNullValue);
      std::memcpy(&preproc_override_, value, 4);
      return 0;
    case 9:
    case 10: {
      if (value == nullptr || extra == nullptr) return HVQ_FAIL(hvq::kNullValue);
      int32_t index = 0;
      std::memcpy(&index, value, 4);
      if (index < 0 || index > 4) return HVQ_FAIL(kLayerIndex);
      uint32_t* table = type == 9 ? analysis_override_ : encode_override_;
      std::memcpy(&table[index], extra, 4);
      return 0;
    }
    default:
      return HVQ_FAIL(hvq::kNullValue);
  }
}

void hvqCEncodeConfig::ReadConfigFile(const char* path, hvqEncCommonParam* out) {
  if (path == nullptr || out == nullptr) return;
  ns_util::hvqCEncParseConfig parser;
  ns_util::hvqEncConfig file{};
  ns_util::hvqEncLayerConfig layers[kEncMaxLayers]{};
  float rates[kEncMaxLayers][kEncMaxTemporalRates]{};
  for (int n = 0; n < kEncMaxLayers; ++n) layers[n].temporalFrameRates = rates[n];
  file.layers = layers;
  ns_util::ReadEncoderConfigFile(&parser, &file, path,
                                 out->layers != nullptr ? kEncMaxLayers : 0,
                                 kEncMaxTemporalRates);
  out->source_frame_rate = file.inputFrameRate;
  out->max_frame_rate = file.outputFrameRate;
  out->connect_mode = static_cast<uint16_t>(file.connectMode);
  out->source_level = static_cast<uint32_t>(file.sourceLevel & 0xFFFFFFFFu);
  out->source_flags = static_cast<uint32_t>(file.sourceLevel >> 32);
  out->preproc_level = file.preprocLevel;
  out->spatial_layer_num = file.spatialLayerNum;
  for (int n = 0; n < file.spatialLayerNum && out->layers != nullptr; ++n) {
    const ns_util::hvqEncLayerConfig& s = layers[n];
    hvqEncSpatialParam& d = out->layers[n];
    d.target_width = s.targetWidth;
    d.target_height = s.targetHeight;
    d.frame_rate = s.frameRate;
    d.codec_mode = static_cast<uint16_t>(s.codecMode);
    d.profile_idx = s.profileIdx;
    d.level_idx = static_cast<int8_t>(s.levelIdx);
    d.mb_rate_floor = 0;
    d.mb_rate_cap = 0;
    d.temporal_layer_num = static_cast<int8_t>(s.temporalLayerNum);
    if (d.temporal_rates != nullptr) {
      for (int m = 0; m < kEncMaxTemporalRates; ++m) {
        d.temporal_rates[m] = m < s.temporalLayerNum ? rates[n][m] : 0.0f;
      }
    }
    d.bitrate = s.bitrate;
    d.fixqp = s.fixedQp;
    d.qos_level = s.qosLevel;
    d.complexity_level = s.complexityLevel;
    d.entropy_coding_mode = s.entropyCodingMode;
    d.random_access.period = s.randomAccessPeriod;
    d.random_access.type = static_cast<uint8_t>(s.randomAccessType);
    d.random_access.fixqp = s.randomAccessFixedQp;
    d.ref_frame_num = static_cast<uint8_t>(s.refFrameNum);
    d.single_ref_used = s.singleRefUsed;
    d.long_term_ref_enabled = s.longTermRefEnabled;
    d.slice_bytes = s.sliceBytes;
    d.slice_num = s.sliceNum;
  }
}

// ---- expert overrides and the printed configuration -------------------------------------------

void hvqCEncodeConfig::ApplyOverrides() {
  if (expert_ == 0) return;
  const uint32_t p = preproc_override_;
  if (p & 0x8000u) {
    seq_.color_range = (p >> 1) & 1;
    seq_.color_convert = (p & 1) ? 1 : 2;
    seq_.color_range_out = (p >> 3) & 1;
    seq_.color_adapt = (p >> 2) & 1;
    seq_.detect_complx = (p >> 5) & 1;
    seq_.content_detect = (p >> 4) & 1;
    seq_.scroll_detect = (p >> 6) & 1;
    seq_.spatial_denoise = (p >> 8) & 1;
  }
  for (int i = 0; i < 5; ++i) {
    layer_[i].sharpen = (p >> 12) & 1;
    gv_downsample_[i] = (p >> 10) & 1;
  }
  const int n = requested_.spatial_layer_num < 0 ? 0
                : requested_.spatial_layer_num > 5 ? 5 : requested_.spatial_layer_num;
  for (int i = 0; i < n; ++i) {
    hvqEncLayerConfig& l = layer_[i];
    const uint32_t a = analysis_override_[i];
    if (a & 0x8000u) {
      l.scene_change = a & 1;
      l.bgd_ltr = (a >> 3) & 1;
      l.wp = (a >> 4) & 1;
      l.bgd = (a >> 2) & 1;
      seq_.detect_complx = (a >> 6) & 3;
      l.aq = (a >> 8) & 3;
    }
    const uint32_t e = encode_override_[i];
    if (e & 0x80000000u) {
      l.md_level = e & 7;
      l.md_adaptive = (e >> 3) & 1;
      l.md_quality = l.md_quality_b = (e >> 4) & 1;
      l.md_non_standard = (e >> 6) & 1;
      l.me_level = (e >> 7) & 7;
      l.transform = (e & (1u << 10)) ? 2 : 1;
      l.qmatrix = (e >> 12) & 1;
      l.nz = (e >> 13) & 1;
      l.disable_deblocking_filter_idc = (e >> 14) & 1;
      l.idr_reencoding = (e >> 16) & 1;
    }
  }
}

void hvqCEncodeConfig::PrintConfiguration() {
  if (expert_ == 0) return;
  const hvqEncCommonParam& c = requested_;
  std::printf("\nSrc %dx%d, %.1fHz, Source level = %d, Preproc level = %d", intake_.crop_width,
              intake_.crop_height, static_cast<double>(c.source_frame_rate),
              static_cast<int>(c.source_level), c.preproc_level);
  std::printf("\nPreproc Override Bitfield 0x%x", preproc_override_);
  std::printf("\nSequence Preprocessing Tools: \n\tColorConvert = %d, ColorRange = %d, "
              "ColorAdapt = %d, ColorRange =%d, \n\tContentDetect = %d, DetectComplx = %d, "
              "ScrollDetect = %d, \n\tSpatialDenoise = %d",
              seq_.color_convert, seq_.color_range, seq_.color_adapt, seq_.color_range_out,
              seq_.content_detect, seq_.detect_complx, seq_.scroll_detect, seq_.spatial_denoise);
  const int n = c.spatial_layer_num < 0 ? 0 : c.spatial_layer_num > 5 ? 5 : c.spatial_layer_num;
  std::printf("\n\nNumber of Spatial Layers = %d", c.spatial_layer_num);
  for (int i = 0; i < n; ++i) {
    const hvqEncSpatialParam& s = req_layer_[i];
    const hvqEncLayerConfig& l = layer_[i];
    std::printf("\n\nS%d %dx%d, %.1fHz, ProfileIdx = %d, LevelIdx = %d, TempLayerNum = %d, QoS "
                "level = %d, Complx level = %d, RA Period = %d, LTR = %d, slice_bytes = %d",
                i, l.coded_width, l.coded_height, static_cast<double>(s.frame_rate),
                s.profile_idx, s.level_idx, s.temporal_layer_num, s.qos_level,
                s.complexity_level, s.random_access.period, s.long_term_ref_enabled,
                s.slice_bytes);
    std::printf("\nPicture Preprocessing Tools: \n\tGvDownsample allowed = %d, Sharpen = %d",
                gv_downsample_[i], l.sharpen);
    std::printf("\nAnalyze Override Bitfield 0x%x", analysis_override_[i]);
    std::printf("\nAnalysis Tools: \n\tScene Change Detect = %d, BGD = %d, BGD_L = %d, WP = %d, "
                "\n\tText Detect = %d, \n\tAQ = %d",
                l.scene_change, l.bgd, l.bgd_ltr, l.wp, seq_.detect_complx, l.aq);
    std::printf("\nEncode Override Bitfield 0x%x", encode_override_[i]);
    std::printf("\nEncoding Tools: \n\tMD = %d, MD_adaptive = %d, MD_quality_enhance = %d, "
                "MD_non_standard = %d, ME = %d, \n\tTrans = %d, Q-Matrix = %d, NZ = %d, "
                "\n\tCABAC = %d, \n\tDeblock = %d, \n\tIDR_reencoding = %d\n\n",
                l.md_level, l.md_adaptive, l.md_quality, l.md_non_standard, l.me_level,
                1 << (l.transform + 1), l.qmatrix, l.nz, 1 - l.cavlc,
                l.disable_deblocking_filter_idc, l.idr_reencoding);
  }
  std::fflush(stdout);
}

}  // namespace ns_avc

#undef HVQ_SITE_BASE
