#include "codec/transcode/trc_geometry.h"

#include <algorithm>

#include "codec/encoder/bitstream.h"
#include "codec/encoder/header_writers.h"
#include "codec/frontend/enc_config.h"

#define HVQ_SITE_BASE 0x2C00

namespace ns_avc {

namespace {
constexpr uint32_t kKindCanvasMbs = 76;  // 0xFFB4
constexpr uint32_t kKindRefCount = 84;   // 0xFFAC
constexpr int kMaxCanvasMbs = 36864;      // MaxFS of level 5.1
constexpr int64_t kMaxSideSquare = 294912;
constexpr int kGeometryMaxDpbMbs = 184320;        // MaxDpbMbs of level 5.1
constexpr double kFrameRate = 30.0;
}  // namespace

hvqCTrcGeometry::hvqCTrcGeometry() {
  params.frame_rate = static_cast<float>(kFrameRate);
  params.ref_frames = 11;
  params.max_long_term_idx = 9;
  params.mv_range_v = 64;
  params.reuse = 1;
  params.switch_a = 1;
  params.switch_b = 1;
}

hvq::Result hvqCTrcGeometry::SelectLevel(double frame_rate, int w_mbs, int h_mbs, int refs,
                                         int* index, int* level_idc) {
  const int64_t mbs = int64_t{w_mbs} * h_mbs;
  for (int i = 0; i < 17; ++i) {
    const hvqLevelRow row = StandardLevelRow(i);
    if (row.max_mbps >= frame_rate * static_cast<double>(mbs) && row.max_fs >= mbs &&
        int64_t{8} * row.max_fs >= int64_t{w_mbs} * w_mbs &&
        int64_t{8} * row.max_fs >= int64_t{h_mbs} * h_mbs && row.max_dpb_mbs >= mbs * refs) {
      if (index) *index = i;
      if (level_idc) *level_idc = row.level_idc;
      return 0;
    }
  }
  return HVQ_FAIL(hvq::kSize);
}

hvq::Result hvqCTrcGeometry::SetOutputSize(int w, int h, int r, bool* changed) {
  if (changed) *changed = false;
  if (w <= 0 || h <= 0 || (w & 1) || (h & 1)) return HVQ_FAIL(hvq::kSize);
  const int64_t wm = (int64_t{w} + 15) / 16, hm = (int64_t{h} + 15) / 16;
  const int64_t mbs = wm * hm;
  if (mbs <= 0 || mbs > kMaxCanvasMbs || wm * wm > kMaxSideSquare || hm * hm > kMaxSideSquare) {
    return HVQ_FAIL(kKindCanvasMbs);
  }
  if (r < 3 || r > 11 || kGeometryMaxDpbMbs / mbs < r) return HVQ_FAIL(kKindRefCount);
  if (w == width && h == height && r == ref_frames) return 0;
  int index = 0, idc = 0;
  const hvq::Result lr = SelectLevel(kFrameRate, static_cast<int>(wm), static_cast<int>(hm), r,
                                     &index, &idc);
  if (hvq::Failed(lr)) return lr;
  width = w;
  height = h;
  ref_frames = r;
  width_mbs = static_cast<int32_t>(wm);
  height_mbs = static_cast<int32_t>(hm);
  level_index = static_cast<uint8_t>(index);
  level_idc = idc;
  params.aligned_width = width_mbs * 16;
  params.aligned_height = height_mbs * 16;
  params.width = w;
  params.height = h;
  params.ref_frames = r;
  params.max_long_term_idx = r - 2;
  params.mv_range_v = std::min(StandardLevelRow(index).max_vmv_r, 1024);
  params.level_idc = idc;
  if (area_width_mbs <= 0 || area_width_mbs > width_mbs) area_width_mbs = width_mbs;
  if (area_height_mbs <= 0 || area_height_mbs > height_mbs) area_height_mbs = height_mbs;
  if (changed) *changed = true;
  return 0;
}

hvq::Result hvqCTrcGeometry::SetPlacement(int x, int y, int aw, int ah) {
  if (x >= width || y >= height || aw > width || ah > height || (aw > 0 && aw <= x) ||
      (ah > 0 && ah <= y)) {
    return HVQ_FAIL(hvq::kSize);
  }
  auto_x = x < 0 ? 1 : 0;
  if (x >= 0) left = x / 16;
  auto_y = y < 0 ? 1 : 0;
  if (y >= 0) top = y / 16;
  area_width_mbs = aw > 0 ? (aw + 15) / 16 : width_mbs;
  area_height_mbs = ah > 0 ? (ah + 15) / 16 : height_mbs;
  return 0;
}

hvq::Result hvqCTrcGeometry::UpdateMargins(int iw, int ih) {
  const int l = auto_x ? (area_width_mbs - iw) / 2 : left;
  const int t = auto_y ? (area_height_mbs - ih) / 2 : top;
  const int r = width_mbs - l - iw, b = height_mbs - t - ih;
  if (iw < 1 || ih < 1 || l < 0 || t < 0 || r < 0 || b < 0) return HVQ_FAIL(hvq::kSize);
  left = l;
  top = t;
  right = r;
  bottom = b;
  input_width_mbs = iw;
  input_height_mbs = ih;
  return 0;
}

hvq::Result hvqCTrcGeometry::FitInputIdr(int dw, int dh, int crop_right, int crop_bottom,
                                         bool* reinit) {
  if (reinit) *reinit = false;
  if (dw < 16 || dh < 16) return HVQ_FAIL(hvq::kSize);
  int64_t need_w = int64_t{dw} - 2 * int64_t{crop_right};
  int64_t need_h = int64_t{dh} - 2 * int64_t{crop_bottom};
  if (!auto_x) need_w += 16 * int64_t{left};
  if (!auto_y) need_h += 16 * int64_t{top};
  const bool grow_w = width < need_w && width_mbs < (need_w + 15) / 16;
  const bool grow_h = height < need_h && height_mbs < (need_h + 15) / 16;
  if (!sized() || grow_w || grow_h) {
    const int64_t nw = std::max<int64_t>(width, need_w), nh = std::max<int64_t>(height, need_h);
    if (nw > 1 << 16 || nh > 1 << 16) return HVQ_FAIL(kKindCanvasMbs);
    const int64_t mbs = ((nw + 15) / 16) * ((nh + 15) / 16);
    const int current = ref_frames > 0 ? ref_frames : 11;
    const int r = static_cast<int>(std::min<int64_t>(kGeometryMaxDpbMbs / std::max<int64_t>(mbs, 1), current));
    bool changed = false;
    // Sizes are made even: the cropping of a 4:2:0 stream counts in pairs of samples.
    const hvq::Result sr = SetOutputSize(static_cast<int>((nw + 1) & ~int64_t{1}),
                                         static_cast<int>((nh + 1) & ~int64_t{1}), r, &changed);
    if (hvq::Failed(sr)) return sr;
    if (reinit) *reinit = changed;
  }
  const int iw = (dw + 15) / 16, ih = (dh + 15) / 16;
  area_width_mbs = std::max(area_width_mbs, iw);
  area_height_mbs = std::max(area_height_mbs, ih);
  return UpdateMargins(iw, ih);
}

hvqTrcCanvasLayout hvqCTrcGeometry::Layout() const {
  return {width_mbs, height_mbs, left, right, top, bottom, input_width_mbs, input_height_mbs};
}

hvq::Result hvqCTrcGeometry::WriteParameterSets(hvqCEncBitstream* bs, hvqCNalHdrWriter* nal,
                                                hvqCSpsWriter* sps, hvqCPpsWriter* pps) const {
  if (bs == nullptr || nal == nullptr || sps == nullptr || pps == nullptr) {
    return HVQ_FAIL(hvq::kNullArg);
  }
  if (!sized()) return HVQ_FAIL(hvq::kNotReady);
  sps->profile_idc = 100;
  for (auto& f : sps->constraint_set_flags) f = 0;
  sps->reserved_zero_3bits = 0;
  sps->level_idc = level_idc;
  sps->seq_parameter_set_id = 0;
  sps->chroma_format_idc = 1;
  sps->bit_depth_luma_minus8 = 0;
  sps->bit_depth_chroma_minus8 = 0;
  sps->qpprime_y_zero_transform_bypass_flag = 0;
  sps->seq_scaling_matrix_present_flag = 0;
  sps->log2_max_frame_num_minus4 = 12;
  sps->pic_order_cnt_type = 0;
  sps->log2_max_pic_order_cnt_lsb_minus4 = 12;
  sps->max_num_ref_frames = ref_frames;
  sps->gaps_in_frame_num_value_allowed_flag = 1;
  sps->pic_width_in_mbs_minus1 = width_mbs - 1;
  sps->pic_height_in_map_units_minus1 = height_mbs - 1;
  sps->frame_mbs_only_flag = 1;
  sps->direct_8x8_inference_flag = 0;
  const int dx = width_mbs * 16 - width, dy = height_mbs * 16 - height;
  sps->frame_cropping_flag = dx != 0 || dy != 0 ? 1 : 0;
  sps->frame_crop_left_offset = 0;
  sps->frame_crop_top_offset = 0;
  sps->frame_crop_right_offset = dx / 2;
  sps->frame_crop_bottom_offset = dy / 2;
  sps->vui_parameters_present_flag = 0;
  nal->forbidden_zero_bit = 0;
  nal->nal_ref_idc = 3;
  nal->nal_unit_type = 7;
  hvq::Result r = nal->Write(bs);
  if (hvq::Succeeded(r)) r = sps->Write(bs);
  if (hvq::Succeeded(r)) r = WriteTrailingBits(bs);
  if (hvq::Failed(r)) return r;

  pps->sps = sps;
  pps->pic_parameter_set_id = 0;
  pps->seq_parameter_set_id = 0;
  pps->entropy_coding_mode_flag = 1;
  pps->bottom_field_pic_order_in_frame_present_flag = 0;
  pps->num_slice_groups_minus1 = 0;
  pps->num_ref_idx_l0_default_active_minus1 = ref_frames - 1;
  pps->num_ref_idx_l1_default_active_minus1 = 0;
  pps->weighted_pred_flag = 1;
  pps->weighted_bipred_idc = 0;
  pps->pic_init_qp_minus26 = 0;
  pps->pic_init_qs_minus26 = 0;
  pps->chroma_qp_index_offset = 0;
  pps->deblocking_filter_control_present_flag = 1;
  pps->constrained_intra_pred_flag = 0;
  pps->redundant_pic_cnt_present_flag = 0;
  pps->extension_flag = 1;  // the High-profile tail
  pps->transform_8x8_mode_flag = 0;
  pps->pic_scaling_matrix_present_flag = 0;
  pps->second_chroma_qp_index_offset = 0;
  nal->nal_unit_type = 8;
  r = nal->Write(bs);
  if (hvq::Succeeded(r)) r = pps->Write(bs);
  if (hvq::Succeeded(r)) r = WriteTrailingBits(bs);
  if (hvq::Succeeded(r) && bs->overflow()) r = HVQ_FAIL(0x80);
  return r;
}

}  // namespace ns_avc

#undef HVQ_SITE_BASE
