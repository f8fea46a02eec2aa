// Parameter derivation: the sequence's preprocessing settings and every layer's coding
// configuration from the requested parameters, the picture intake and the process facts. Values
// a refused SetParam left in the request are derived as well, so every conversion of a caller's
// float saturates and every table index is clamped; what such values would break is refused by
// the tools that read them.
#include <cmath>
#include <cstring>

#include "codec/frontend/enc_config.h"
#include "codec/util/thread_pool.h"

#define HVQ_SITE_BASE 0x6800

namespace ns_avc {
namespace {

int DeriveAlign16(int v) { return (v + 15) & ~15; }
int Align2(int v) { return (v + 1) & ~1; }
int Mb(int v) { return DeriveAlign16(v) / 16; }

int32_t ScaleQ16(int64_t sw, int64_t sh, int64_t lw, int64_t lh) {
  if (sw <= 0 || sh <= 0) return 65536;
  if (sw * lh < sh * lw) return lh == sh ? 65536 : static_cast<int32_t>(lh * 65536 / sh);
  return lw == sw ? 65536 : static_cast<int32_t>(lw * 65536 / sw);
}

}  // namespace

hvq::Result hvqCEncodeConfig::DeriveSequence() {
  const int n = requested_.spatial_layer_num < 1 ? 1
                : requested_.spatial_layer_num > 5 ? 5 : requested_.spatial_layer_num;
  const hvqEncSpatialParam& last = req_layer_[n - 1];
  const int mode = connect_mode();
  seq_ = hvqEncSeqConfig{};
  int sw = intake_.crop_width, sh = intake_.crop_height;
  if (intake_.rotation == 1 || intake_.rotation == 3) std::swap(sw, sh);
  const int lw = last.target_width, lh = last.target_height;
  seq_.scale_q16 = ScaleQ16(sw, sh, lw, lh);
  const int64_t f = seq_.scale_q16;
  const int sx = Align2(static_cast<int>((f * sw + 32768) >> 16));
  const int sy = Align2(static_cast<int>((f * sh + 32768) >> 16));
  const bool same_mb = Mb(sx) == Mb(lw) && Mb(sy) == Mb(lh);
  seq_.grid_match = ((sx != lw && Mb(sx) == Mb(lw)) || (sy != lh && Mb(sy) == Mb(lh)) ||
                     (same_mb && (Mb(lw) == Mb(sw) || Mb(lh) == Mb(sh))))
                        ? 1
                        : 0;
  seq_.coded_width = DeriveAlign16(lw);
  seq_.coded_height = DeriveAlign16(lh);
  seq_.target_width = Align2(lw);
  seq_.target_height = Align2(lh);
  seq_.color_convert = 2;
  if (usage_ >= 2 && ((mode == 0 && connect_variant_ == 4) || mode == 2 || mode == 3)) {
    seq_.color_convert = 1;
  }
  seq_.rotate = intake_.rotation != 0 ? 1 : 0;
  const int64_t crop_area = int64_t{DeriveAlign16(intake_.crop_width)} * DeriveAlign16(intake_.crop_height);
  const bool denoise_usage = usage_ == 0 || (usage_ == 1 && cores_ >= 2);
  const bool level_ok =
      requested_.source_level == 0 ||
      (requested_.source_level == 1 &&
       int64_t{seq_.coded_width} * seq_.coded_height <= 76800 && mode >= 2);
  if (denoise_usage && requested_.preproc_level == 2 && crop_area <= 921600 && level_ok) {
    seq_.spatial_denoise = 1;
  }
  if (screen()) {
    seq_.content_detect = 1;
    seq_.detect_complx =
        ((mode == 0 && connect_variant_ == 3) || mode == 1 || (mode > 1 && connect_option_ == 3))
            ? 1
            : 2;
    const hvqEncSpatialParam& fast = req_layer_[fastest_];
    if (fast.frame_rate == requested_.source_frame_rate && fast.mb_rate_cap == 0 &&
        all_bitrate_ == 0) {
      seq_.scroll_active = 1;
      seq_.scroll_detect = 1;
      seq_.scroll_no_ref = mode == 3 ? 1 : 0;
    }
  }
  return 0;
}

hvq::Result hvqCEncodeConfig::DeriveLayer(int i) {
  const hvqEncSpatialParam& r = req_layer_[i];
  const hvqEncSpatialParam& a = app_layer_[i];
  hvqEncLayerConfig& l = layer_[i];
  hvqEncSchedule& s = sched_[i];
  const int mode = connect_mode();
  const int variant = connect_variant_;
  const int q = r.qos_level;
  const float src = requested_.source_frame_rate;
  const float fps = r.frame_rate;

  // 1. synthetic clock tables
  if (expert_ != 0) {
    int entries = SatInt32(std::nearbyint(static_cast<double>(src) + 1.0));
    if (entries > kSynthEntries) entries = kSynthEntries;
    for (int k = 0; k < kSynthEntries; ++k) {
      const bool in = k < entries;
      synth_src_[k] = in && src > 0.0f ? k / static_cast<double>(src) : HUGE_VAL;
      synth_layer_[i][k] = in && fps > 0.0f ? k / static_cast<double>(fps) : HUGE_VAL;
    }
  }
  // 2. sizes
  l.width = Align2(r.target_width);
  l.height = Align2(r.target_height);
  l.scale_q16 = ScaleQ16(seq_.target_width, seq_.target_height, l.width, l.height);
  if (r.target_width != a.target_width || r.target_height != a.target_height) {
    s.size_changed = 1;
  }
  l.src_width = intake_.crop_width;
  l.src_height = intake_.crop_height;
  l.coded_width = DeriveAlign16(r.target_width);
  l.coded_height = DeriveAlign16(r.target_height);
  l.pic_x = l.pic_y = 0;
  // 3. frame rate
  if (expert_ == 0) {
    const double prev = l.frame_rate;
    if (!(fps >= 0.95 * prev && fps <= 1.05 * prev)) {
      s.anchor = 0;
      s.count = 0;
    }
  } else if (src != applied_.source_frame_rate || fps != a.frame_rate) {
    s.count = 0;
    s.synth_pos = 0;
    s.pace_reset = 0;
  }
  l.frame_rate = fps;
  // 4. temporal layers
  const int tl = r.temporal_layer_num;
  if (l.temporal_layers != tl) s.temporal_changed = 1;
  const bool given = r.temporal_rates != nullptr && r.temporal_rates[0] > 0.0f;
  l.temporal_rates_given = given ? 1 : 0;
  if (given) {
    if (s.temporal_changed) {
      for (int k = 0; k < 5; ++k) {
        s.t_rate[k] = 0.0f;
        s.t_count[k] = 0;
        s.t_anchor[k] = 0;
      }
    } else {
      for (int k = 0; k + 1 < tl && k < 5; ++k) {
        if (s.t_rate[k] != r.temporal_rates[k]) {
          s.t_anchor[k] = 0;
          s.t_count[k] = 0;
        }
      }
    }
    for (int k = 0; k < 5; ++k) s.t_rate[k] = r.temporal_rates[k];
  }
  l.temporal_layers = tl;
  l.temporal_qp = usage_ <= 3 ? 1 : 0;
  for (int k = 0; k < 3; ++k) {
    l.temporal_rate_q10[k] = given ? SatInt32(static_cast<double>(r.temporal_rates[k]) * 1024) : 0;
  }
  // 5. random access
  l.ra_period = r.random_access.period;
  l.ra_fixqp = r.random_access.fixqp;
  l.ra_enabled = l.ra_period != 0 ? 1 : 0;
  l.idr_reencoding = (usage_ == 4 && mode > 1) ? 1 : 0;
  // 6. reference frames
  int nref = ref_budget_[i] < r.ref_frame_num ? ref_budget_[i] : r.ref_frame_num;
  if (mode != 1) {
    if (screen()) {
      if (nref > 10) nref = 10;
    } else if (!given) {
      const int cap = (mode == 3 ? 0 : 3) + 2;
      if (nref > cap) nref = cap;
    }
  }
  l.num_ref_frames = nref;
  l.one_b = 1;
  // 7.
  l.ref_rule_a = ((mode == 0 && variant == 4) || (mode == 1 && req_layer_[0].profile_idx != 0) ||
                  mode > 1)
                     ? 1
                     : 0;
  l.single_ref_used = r.single_ref_used;
  l.rt_tools_c = mode > 1 ? 1 : 0;
  l.ltr_enabled = r.long_term_ref_enabled;
  // 8. long-term references
  l.ltr_count_minus1 = -1;
  l.ltr_interval = 0;
  if (r.long_term_ref_enabled == 1) {
    if (screen()) {
      l.ltr_interval = 8;
      l.ltr_count_minus1 = nref - (mode == 1 ? 1 : 0) - l.temporal_layers - 1;
    } else if (given) {
      const double r0 = r.temporal_rates[0];
      l.ltr_count_minus1 = (mode <= 2 ? 3 : 0) - 1;
      l.ltr_interval = SatInt32((0.75 * r0 + 0.5) * fps / r0);
      if (l.ltr_interval < 8) l.ltr_interval = 8;
    } else {
      const int t = tl >= 1 && tl <= 5 ? 1 << (tl - 1) : 1;
      const int h = t / 2 > 1 ? t / 2 : 1;
      const int room = 3 + (mode == 1 ? 1 : 0);
      const int m = room < nref - h ? room : nref - h;
      l.ltr_count_minus1 = static_cast<int8_t>(m - 1);
      l.ltr_interval = t * SatInt32(0.75 * fps / t + 0.5);
      if (l.ltr_interval < 8) l.ltr_interval = 8;
    }
  }
  // 9. profile and level
  l.profile_idc = r.profile_idx == 1 ? 77 : r.profile_idx == 2 ? 100 : 66;
  int row = r.level_idx;
  if (row == -1) {
    const int64_t mbw = l.coded_width / 16, mbh = l.coded_height / 16, mbs = mbw * mbh;
    row = -1;
    for (int k = 0; k < 17; ++k) {
      const hvqLevelRow& t = kEncLevelTable[k];
      if (!(static_cast<double>(mbs) * fps <= t.max_mbps)) continue;
      if (mbs > t.max_fs || mbw * mbw > 8 * t.max_fs || mbh * mbh > 8 * t.max_fs) continue;
      if (int64_t{nref} * mbs > t.max_dpb_mbs) continue;
      if ((l.profile_idc == 66 || l.profile_idc == 77) &&
          int64_t{r.bitrate} > int64_t{t.max_br} * 1200) {
        continue;
      }
      row = k;
      break;
    }
    if (row < 0) {
      if (mode <= 1) return HVQ_FAIL(0x43);
      row = 16;
    }
  }
  if (row < 0) row = 0;
  if (row > 16) row = 16;
  s.level_index = static_cast<uint8_t>(row);
  l.level_idc = kEncLevelTable[row].level_idc;
  // 10. fixed switches
  l.one_a = 1;
  l.rt_tools = mode > 1 ? 1 : 0;
  l.device_mode = mode == 0 ? 1 : 0;
  l.device_or_rt = ((mode == 0 && variant == 4) || mode > 1) ? 1 : 0;
  if (seq_.color_adapt == 1) {
    l.full_range = seq_.color_range_out == 1 ? 1 : 0;
  } else if (intake_.format & 0xFu) {
    l.full_range = seq_.color_range == 1 ? 1 : 0;
  } else if (intake_.format & 0xF00u) {
    l.full_range = (intake_.full_range != 0 && seq_.color_range == 1) ? 1 : 0;
  } else {
    l.full_range = 0;
  }
  l.rt_tools_b = mode > 1 ? 1 : 0;
  // 11. tool defaults
  l.sharpen = 0;
  l.scene_change = 1;
  l.scene_cut_distance = 16;
  l.wp = l.wp_copy = 0;
  l.no_analysis_ref = 0;
  l.aq = l.qmatrix = l.nz = l.bgd = l.bgd_ltr = 0;
  l.rc_mode = 1;
  l.md_level = 4;
  l.scroll_layer = seq_.scroll_detect == 1 ? 1 : 0;
  l.md_quality = 1;
  l.md_quality_b = 0;
  l.md_adaptive = 0;
  l.me_level = 4;
  l.mv_range = 64;
  l.mv_range_set = 0;
  l.transform = 1;
  l.disable_deblocking_filter_idc = 0;
  l.slice_alpha_c0_offset_div2 = l.slice_beta_offset_div2 = 0;
  // 12. tools by usage and QoS level
  const int64_t area = int64_t{l.coded_width} * l.coded_height;
  const bool mbinfo = mb_slot_ != nullptr;
  auto wp_rule = [&] {
    if (mode != 0 && (l.profile_idc == 77 || l.profile_idc == 100)) l.wp = 1;
    l.wp_copy = l.wp;
  };
  auto sharpen_rule = [&] {
    if (mode > 1 && requested_.preproc_level == 2 && area >= 15361 && area <= 76800) l.sharpen = 1;
  };
  auto md5_rule = [&] {
    if (mode > 1 && connect_option_ == 0 && (area <= 76800 || (intel_ && cores_ > 2))) {
      l.md_level = l.me_level = 5;
    }
  };
  auto md3_rule = [&] {
    if (mode > 1 && connect_option_ == 0 && (area > 27648 || cores_ < 3)) {
      l.md_level = l.me_level = 3;
    }
  };
  auto t8_rule = [&] {
    if (mode != 0 && l.profile_idc == 100 && area >= 235520) l.transform = 2;
  };
  auto bgl_rule = [&] {
    if (area >= 235520 && !given) l.bgd_ltr = 1;
  };
  const bool aq1 = mode != 1 || variant == 2;
  if (usage_ == 0 && q == 0) {
    sharpen_rule(); wp_rule(); l.bgd = 1; bgl_rule(); l.md_level = l.me_level = 2;
  } else if (usage_ == 0 && q == 1) {
    sharpen_rule(); wp_rule(); l.aq = 2; l.bgd = 1; l.rc_mode = 2; md5_rule(); t8_rule();
  } else if (usage_ == 0 && q == 2 && !mbinfo) {
    sharpen_rule();
    if (aq1) l.aq = 1;
    l.bgd = 1; md5_rule(); wp_rule();
    if (mode == 1) l.md_quality = 0;
  } else if ((usage_ == 0 || usage_ == 1) && q == 2 && mbinfo) {
    l.scene_change = 0; l.md_level = l.me_level = 1; wp_rule();
    if (mode == 1) l.md_quality = 0;
  } else if (usage_ >= 1 && usage_ <= 3 && q == 0) {
    wp_rule(); l.bgd = 1; bgl_rule(); l.md_level = l.me_level = 2;
  } else if ((usage_ == 1 || usage_ == 3) && q == 1) {
    wp_rule(); l.aq = 2; l.bgd = 1; l.rc_mode = 2; md3_rule(); t8_rule();
  } else if (usage_ == 1 && q == 2) {
    if (aq1) l.aq = 1;
    l.bgd = 1; md3_rule(); wp_rule();
    if (mode == 1) l.md_quality = 0;
  } else if (usage_ == 2 && q == 1) {
    wp_rule(); l.aq = 2; l.bgd = 1; l.rc_mode = 2; md5_rule(); t8_rule();
  } else if (usage_ == 2 && q == 2) {
    wp_rule(); l.aq = 1; l.bgd = 1; md5_rule();
  } else if (usage_ == 3 && q == 2) {
    wp_rule(); l.aq = 1; l.bgd = 1; md3_rule();
  } else if (screen() && (q == 1 || q == 2)) {
    l.scene_cut_distance = variant == 4 ? 16 : 0;
    if (mode == 1 && (l.profile_idc == 77 || l.profile_idc == 100)) l.wp = 1;
    if (fps != src) l.scroll_layer = 0;
    if (l.profile_idc == 100 && mode > 1) l.qmatrix = 1;
    if (q == 1) l.rc_mode = 2;
    if (mode > 1) l.md_level = 5;
    const int vmv = kEncLevelTable[row].max_vmv_r < 1024 ? kEncLevelTable[row].max_vmv_r : 1024;
    if (mode == 0) {
      l.mv_range = vmv;
    } else {
      l.md_quality_b = 1;
      l.mv_range = mode == 1 ? vmv : 1024;
    }
    l.mv_range_set = 1;
  }
  // 13. the saved copy keeps the uncapped levels
  layer_saved_[i] = l;
  // 14. rate control
  l.bitrate = 0;
  l.fixqp = 0;
  if (r.bitrate == 0) {
    l.rc_mode = 0;
    l.fixqp = r.fixqp;
  } else {
    l.bitrate = r.bitrate;
  }
  l.min_qp_raise = l.max_qp_delta = l.rc_skip_count = l.intra_qp_delta = 0;
  l.intra_size_factor = l.time_budget_q10 = 0;
  l.min_target_factor = 2;
  l.model_exponent_q10 = 512;
  l.rc_flags = 0;
  if (mode == 0 && variant == 4) {
    if (screen()) l.model_exponent_q10 = 921;
    if (q == 2) {
      l.min_qp_raise = 0; l.max_qp_delta = 0; l.intra_qp_delta = 2; l.intra_size_factor = 3;
      l.min_target_factor = 1;
    } else {
      l.min_qp_raise = 6; l.max_qp_delta = 6; l.intra_qp_delta = 6; l.intra_size_factor = 1;
      l.min_target_factor = 1;
    }
  } else if (mode == 0) {
    if (screen()) {
      l.min_qp_raise = 6;
      l.model_exponent_q10 = 921;
    } else {
      l.min_qp_raise = 0;
    }
    l.max_qp_delta = 8; l.intra_qp_delta = 6; l.intra_size_factor = 2; l.rc_flags = 2;
  } else {
    l.min_qp_raise = 0;
    if ((usage_ == 2 || usage_ == 3) && i == 0 &&
        int64_t{l.width} * l.height <= 57600) {
      l.max_qp_delta = 4;
      l.intra_qp_delta = 2;
    } else {
      l.max_qp_delta = l.intra_qp_delta = 0;
    }
    l.intra_size_factor = 0;
  }
  l.rc_max_frame_rate_q10 = SatInt32(static_cast<double>(requested_.max_frame_rate) * 1024);
  if (!mbinfo && mode == 0) l.time_budget_q10 = 1228;
  if (usage_ != 2 && usage_ != 3) {
    if (expert_ == 0) l.rc_flags |= 1;
    if (mode == 0 && 0.99 * src < fps && fps < 1.01 * src) l.rc_flags |= 8;
  }
  if (expert_ != 0) l.rc_flags |= 4;
  // 15. complexity caps
  const int c = r.complexity_level;
  if (c == 2) {
    l.md_level = layer_saved_[i].md_level;
    l.me_level = layer_saved_[i].me_level;
  } else {
    int cap_md = 5, cap_me = 5;
    if (q == 0) {
      cap_md = cap_me = 2;
    } else if (q == 1) {
      cap_md = cap_me = c == 0 ? 3 : 4;
    }
    l.md_level = layer_saved_[i].md_level < cap_md ? layer_saved_[i].md_level : cap_md;
    l.me_level = layer_saved_[i].me_level < cap_me ? layer_saved_[i].me_level : cap_me;
  }
  // 16.
  l.cavlc = r.entropy_coding_mode;
  l.md_non_standard = (screen() && mode > 1) ? 1 : 0;
  // 17. slices and threads
  l.slices = hvqEncSliceBlock{};
  int t = 0, slices = 0;
  if (r.slice_num == 0) {
    t = cores_;
    const int cap = screen() || mode == 0 ? 8 : 4;
    if (t > cap) t = cap;
    if (t < 2) t = 1;
    const int refw = mode == 1 ? 480 : 640, refh = mode == 1 ? 270 : 360;
    slices = ns_util::CalcRowThreadNum(t, refw, refh, l.coded_width, l.coded_height);
  } else {
    t = threads_;
    slices = r.slice_num < threads_ ? r.slice_num : threads_;
  }
  if (slices < 1) slices = 1;
  l.slices.thread_num = t;
  l.slices.slice_num = slices;
  if (r.slice_bytes == 0) {
    l.slices.slice_mode = slices > 1 ? 1 : 0;
  } else {
    l.slices.slice_mode = 2;
    l.slices.max_slice_bytes = r.slice_bytes;
  }
  return 0;
}

}  // namespace ns_avc

#undef HVQ_SITE_BASE
