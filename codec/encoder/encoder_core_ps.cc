// The encoder core's parameter sets, own SEI, PPS choice, slice-header template and slice
// layout.
#include <new>

#include "codec/encoder/encoder_core.h"

#define HVQ_SITE_BASE 0xF600

namespace ns_avc {

namespace {

// entropy_coding_mode_flag, weighted_pred_flag, transform_8x8_mode_flag of the base PPS kinds.
constexpr uint8_t kPpsKinds[6][3] = {{0, 0, 0}, {0, 1, 0}, {0, 1, 1},
                                     {1, 1, 0}, {1, 1, 1}, {1, 0, 0}};

}  // namespace

// Lists the PPS kinds the stream carries; each is a row of kPpsKinds. With rt_tools_b the list
// gives SelectPps several kinds to choose from, and profile 77 leaves out 2 and 4 because they
// turn on the 8x8 transform. Without it the configuration fixes one kind. The caller's array needs
// room for six entries, and *count stays 0 on failure.
hvq::Result hvqCEncoderCore::PpsFamily(int* kinds, int* count) const {
  *count = 0;
  if (config_ == nullptr) return HVQ_FAIL(hvq::kNullArg);
  const int profile = config_->profile_idc;
  if (profile != 66 && profile != 77 && profile != 100) return HVQ_FAIL(kEncCoreProfile);
  auto put = [&](std::initializer_list<int> list) {
    for (int k : list) kinds[(*count)++] = k;
  };
  if (config_->rt_tools_b) {
    if (profile == 66) put({0});
    if (profile == 77) put({0, 1, 3, 5});
    if (profile == 100) put({0, 1, 2, 3, 4, 5});
    return 0;
  }
  // cavlc 0 leads to rows with entropy_coding_mode_flag 1: with wp 0 it gives kind 5, the row {1,
  // 0, 0}. Values other than 0 and 1 fall back to kind 0.
  if (profile == 66 || (config_->cavlc != 0 && config_->cavlc != 1)) {
    put({0});
  } else if (config_->cavlc == 1) {
    put({config_->wp != 0 ? 1 : 0});
  } else {
    put({config_->wp != 0 ? 3 : 5});
  }
  return 0;
}

void hvqCEncoderCore::FillPps(hvqCPpsWriter* pps, int kind) const {
  // With rt_tools_b the id equals the kind, so ids can have gaps: profile 77 writes 0, 1, 3 and 5.
  // Otherwise the single PPS has id 0 whatever its kind. FindPps relies on the same mapping.
  pps->pic_parameter_set_id = config_->rt_tools_b ? kind : 0;
  pps->seq_parameter_set_id = 0;
  const int refs = config_->num_ref_frames;
  pps->num_ref_idx_l0_default_active_minus1 = refs > 0 ? refs - 1 : 0;
  const int k = kind >= 0 && kind < 6 ? kind : 0;
  pps->entropy_coding_mode_flag = kPpsKinds[k][0];
  pps->weighted_pred_flag = kPpsKinds[k][1];
  pps->transform_8x8_mode_flag = kPpsKinds[k][2];
  pps->extension_flag = config_->profile_idc == 100 ? 1 : 0;
}

hvq::Result hvqCEncoderCore::WritePps(hvqCEncBitstream* bs, hvqCNalHdrWriter* header, int index,
                                      int kind) {
  if (bs == nullptr || header == nullptr || config_ == nullptr) return HVQ_FAIL(hvq::kNullArg);
  // The double modulo also wraps a negative index into range: -1 picks the last writer.
  hvqCPpsWriter* pps = pps_[((index % kPpsWriters) + kPpsWriters) % kPpsWriters].get();
  if (pps == nullptr || sps_ == nullptr) return HVQ_FAIL(hvq::kNullArg);
  header->nal_ref_idc = 3;
  header->nal_unit_type = 8;
  // With an SPS linked, the writer takes the High-profile decision from sps->profile_idc and
  // ignores extension_flag. FillSps sets that field, so WriteSps has to run first.
  pps->sps = sps_.get();
  FillPps(pps, kind);
  hvq::Result r = header->Write(bs);
  if (hvq::Succeeded(r)) r = pps->Write(bs);
  if (hvq::Succeeded(r)) r = WriteTrailingBits(bs);
  return r;
}

hvq::Result hvqCEncoderCore::WritePpsFamily(hvqCEncBitstream* bs, hvqCNalHdrWriter* header) {
  int kinds[kPpsWriters];
  int count = 0;
  hvq::Result r = PpsFamily(kinds, &count);
  // The writer slot is the position in the list, not the kind: for profile 77, kind 5 sits in slot
  // 3. That is why FindPps searches by id instead of indexing.
  for (int i = 0; i < count && hvq::Succeeded(r); ++i) r = WritePps(bs, header, i, kinds[i]);
  return r;
}

// Maps this picture's tools to a PPS kind. A combination that matches no rule, such as a non-zero
// qmatrix_frame, keeps kind 0. With cavlc 0, wp 0 and transform 1 the result is 5.
hvq::Result hvqCEncoderCore::SelectPps(int* out_kind) {
  if (out_kind == nullptr || config_ == nullptr) return HVQ_FAIL(hvq::kNullArg);
  int kind = 0;
  // A Baseline stream has only PPS 0 (no weighted prediction, no CABAC, no 8x8 transform).
  if (config_->rt_tools_b && config_->profile_idc != 66) {
    const int e = config_->cavlc, w = config_->wp, s = config_->qmatrix_frame,
              t = config_->transform;
    // Tested in this order; the last rule that holds wins.
    if (e == 1 && w == 1 && s == 0 && t == 1) kind = 1;
    if (e == 1 && w == 1 && s == 0 && t == 2) kind = 2;
    if (e == 0 && w == 1 && s == 0 && t == 1) kind = 3;
    if (e == 0 && w == 1 && s == 0 && t == 2) kind = 4;
    if (e == 0 && w == 0 && s == 0 && t == 1) kind = 5;
  }
  *out_kind = kind;
  return 0;
}

// Ranks the picture as a reference: 3 is the highest and 0 means it is not used for reference,
// which makes the slice header leave out its marking syntax. Frame type 2 wins over the hint, and
// the hint wins over the temporal layer.
int hvqCEncoderCore::ComputeNalRefIdc(int temporal_layers, int temporal_id) {
  if (frame_type_ == 2) return 3;
  if (hint_ != nullptr) {
    if (hint_->has_decoded && hint_->decoded_valid) return 0;
    return hint_->reference != 0 ? 2 : 1;
  }
  if (frame_type_ == 4 && (config_ == nullptr || config_->md_quality == 0)) return 0;
  if (temporal_id == 0) return 3;
  if (temporal_id < 0) return 0;
  // With three layers, ids 0, 1 and 2 give 3, 2 and 0, so the top layer can be dropped without
  // breaking prediction.
  return temporal_id < temporal_layers - 1 ? 2 : 0;
}

hvq::Result hvqCEncoderCore::FindPps(int kind) {
  if (config_ == nullptr) return HVQ_FAIL(hvq::kNullArg);
  const int id = config_->rt_tools_b ? kind : 0;
  // Cleared before the search, so a failed lookup leaves no earlier PPS selected and
  // SetupSliceHeader refuses to go on.
  selected_pps_ = nullptr;
  for (const auto& p : pps_) {
    if (p != nullptr && p->pic_parameter_set_id == id) {
      selected_pps_ = p.get();
      pps_kind_ = kind;
      return 0;
    }
  }
  return HVQ_FAIL(hvq::kNotAvailable);
}

// Uses sps_ and config_ unchecked; WriteSps tests both before calling.
void hvqCEncoderCore::FillSps() {
  hvqCSpsWriter& s = *sps_;
  const hvqEncLayerConfig& c = *config_;
  s.profile_idc = c.profile_idc;
  s.reserved_zero_3bits = c.md_non_standard & 7;
  s.level_idc = c.level_idc;
  s.seq_parameter_set_id = 0;
  s.max_num_ref_frames = c.num_ref_frames;
  s.gaps_in_frame_num_value_allowed_flag = c.ref_rule_a;
  // The size in macroblocks less one, held at 0 for small pictures: a coded width of 1920 gives
  // 119.
  s.pic_width_in_mbs_minus1 = c.coded_width / 16 - 1 > 0 ? c.coded_width / 16 - 1 : 0;
  s.pic_height_in_map_units_minus1 = c.coded_height / 16 - 1 > 0 ? c.coded_height / 16 - 1 : 0;
  // Cropping down to the display size, right and bottom only.
  const int dx = c.coded_width - c.width, dy = c.coded_height - c.height;
  // Offsets count units of two luma samples, as 4:2:0 frames require: 1088 coded and 1080 shown
  // gives a bottom offset of 4. If either difference is negative, no cropping is signalled.
  const bool crop = dx >= 0 && dy >= 0 && (dx != 0 || dy != 0);
  s.frame_cropping_flag = crop ? 1 : 0;
  s.frame_crop_left_offset = 0;
  s.frame_crop_top_offset = 0;
  s.frame_crop_right_offset = crop ? dx / 2 : 0;
  s.frame_crop_bottom_offset = crop ? dy / 2 : 0;
  const bool vui = c.device_mode != 0 || c.device_or_rt != 0;
  s.vui_parameters_present_flag = vui ? 1 : 0;
  if (vui) {
    // Made once and filled again on every I picture: steady-state frames allocate nothing.
    if (s.vui == nullptr) s.vui = std::make_unique<hvqVuiParameters>();
    *s.vui = hvqVuiParameters();
    if (c.device_mode != 0) {
      s.vui->aspect_ratio_info_present_flag = 1;
      s.vui->aspect_ratio_idc = 1;  // square samples
    }
    if (c.device_or_rt != 0) {
      s.vui->video_signal_type_present_flag = 1;
      s.vui->video_format = 5;
      s.vui->video_full_range_flag = c.full_range;
    }
  }
}

hvq::Result hvqCEncoderCore::WriteSps(hvqCEncBitstream* bs) {
  if (bs == nullptr || config_ == nullptr || sps_ == nullptr || nal_header_ == nullptr) {
    return HVQ_FAIL(hvq::kNullArg);
  }
  FillSps();
  // nal_header_ is also used for slices, so SetupSliceHeader has to set both fields again after an
  // SPS was written.
  nal_header_->nal_ref_idc = 3;
  nal_header_->nal_unit_type = 7;
  hvq::Result r = nal_header_->Write(bs);
  if (hvq::Succeeded(r)) r = sps_->Write(bs);
  if (hvq::Succeeded(r)) r = WriteTrailingBits(bs);
  return r;
}

hvq::Result hvqCEncoderCore::WriteAssistInfoSei(hvqCEncBitstream* bs) {
  if (bs == nullptr || config_ == nullptr || sei_ == nullptr) return HVQ_FAIL(hvq::kNullArg);
  const hvqEncLayerConfig& c = *config_;
  sei_->value[0] = c.src_width;
  sei_->value[1] = c.src_height;
  sei_->value[2] = c.coded_width;
  sei_->value[3] = c.coded_height;
  sei_->hint[0] = static_cast<uint32_t>(c.frame_value_a);
  sei_->hint[1] = static_cast<uint32_t>(c.frame_value_b);
  return WriteAssistInfoNal(sei_.get(), bs);
}

// Fills the slice header from the current picture state. FindPps must have succeeded before, since
// selected_pps_ supplies the PPS id and decides about weights. The NAL fields are already changed
// when a missing SPS or PPS makes it fail.
hvq::Result hvqCEncoderCore::SetupSliceHeader(int nal_ref_idc, int nal_unit_type) {
  if (config_ == nullptr || nal_header_ == nullptr || slice_header_ == nullptr) {
    return HVQ_FAIL(hvq::kNullArg);
  }
  nal_ref_idc_ = static_cast<uint8_t>(nal_ref_idc);
  nal_header_->nal_ref_idc = nal_ref_idc;
  nal_header_->nal_unit_type = nal_unit_type;
  hvqCSliceHdrWriter& h = *slice_header_;
  h.nal_ref_idc = nal_ref_idc;
  h.nal_unit_type = nal_unit_type;
  if (sps_ == nullptr || selected_pps_ == nullptr) return HVQ_FAIL(hvq::kNullArg);
  h.sps = sps_.get();
  h.pps = selected_pps_;
  const bool intra = frame_type_ == 2 || frame_type_ == 3;
  slice_type_ = intra ? 2 : 0;
  h.first_mb_in_slice = 0;
  h.slice_type = slice_type_;
  h.pic_parameter_set_id = selected_pps_->pic_parameter_set_id;
  h.frame_num = frame_num_;
  h.idr_pic_id = idr_pic_id_;
  h.pic_order_cnt_lsb = poc_;
  // The override flag makes this picture's own reference count apply in place of the PPS default,
  // which comes from num_ref_frames.
  h.num_ref_idx_active_override_flag = 1;
  h.num_ref_idx_l0_active_minus1 = !intra && active_refs_ > 0 ? active_refs_ - 1 : 0;
  h.modification = modification_;
  // Without weighted prediction the table is reset, so weights from an earlier picture do not
  // linger in the reused header.
  if (selected_pps_->weighted_pred_flag && !intra) {
    h.weights = weights_;
  } else {
    h.weights = hvqPredWeightTable();
  }
  h.marking = marking_;
  h.disable_deblocking_filter_idc = disable_deblocking_filter_idc_;
  h.slice_alpha_c0_offset_div2 = slice_alpha_c0_offset_div2_;
  h.slice_beta_offset_div2 = slice_beta_offset_div2_;

  // Slices of whole macroblock rows that move down by one row on every other frame_num, so
  // that slice edges do not stay in one place.
  const int mb_w = config_->coded_width / 16 > 0 ? config_->coded_width / 16 : 1;
  const int mb_h = config_->coded_height / 16 > 0 ? config_->coded_height / 16 : 1;
  // Split receives the count by pointer, so summary_ takes its value after the call.
  int count = slice_count_ < 1 ? 1 : slice_count_ > kMaxSlices ? kMaxSlices : slice_count_;
  ns_util::hvqCPairList::Split(frame_num_, &partition_, static_cast<unsigned>(mb_w),
                               static_cast<unsigned>(mb_h), &count);
  summary_.count = count;
  summary_.zero_a = summary_.zero_b = 0;
  summary_.slice_type = slice_type_;
  return 0;
}

}  // namespace ns_avc

#undef HVQ_SITE_BASE
