/*
 * Fills the output slice header field by field, with numbering, references, marking and deblocking
 * values from the picture header and only slice type, cabac_init_idc and QP from the input slice,
 * whose type an IDR picture ignores.
 */
#include "codec/transcode/trc_slice_header.h"

#include <algorithm>

namespace ns_avc {

void SetSliceHeaderFields(const hvqCSliceNalHeader& in, const hvqTrcPictureHeader& pic,
                          hvqCSliceNalHeader* out) {
  out->forbidden_zero_bit = 0;
  out->first_mb_in_slice = 0;
  out->pic_parameter_set_id = 0;
  out->field_pic_flag = 0;
  out->frame_num = pic.frame_num;
  out->pic_order_cnt_lsb = pic.pic_order_cnt_lsb;
  out->delta_pic_order_cnt_bottom = 0;
  out->delta_pic_order_cnt[0] = out->delta_pic_order_cnt[1] = 0;
  out->redundant_pic_cnt = 0;
  if (pic.idr) {
    out->nal_ref_idc = 3;
    out->nal_unit_type = kNalIdr;
    out->slice_type = 2;  // I
    out->idr_pic_id = pic.idr_pic_id;
  } else {
    // H.264 reads nal_ref_idc 0 as a picture not used for reference, so 0 or less becomes 1.
    out->nal_ref_idc = pic.nal_ref_idc > 0 ? pic.nal_ref_idc : 1;
    out->nal_unit_type = 1;
    out->slice_type = in.slice_type;
    out->idr_pic_id = 0;
  }
  out->num_ref_idx_active_override_flag = 1;
  // A count of 0 is stored as minus1 = 0, not -1.
  out->num_ref_idx_l0_active_minus1 = std::max(pic.ref_count, 1) - 1;
  out->num_ref_idx_l1_active_minus1 = 0;
  out->modification = pic.modification && !pic.idr ? *pic.modification : hvqRefPicListModification{};
  out->weights = hvqPredWeightTable{};
  out->marking = pic.marking ? *pic.marking : hvqDecRefPicMarking{};
  out->cabac_init_idc = std::clamp(in.cabac_init_idc, 0, 2);
  out->slice_qp = std::clamp(in.slice_qp, 0, 51);
  // Taken after the clamp, so it stays within -26..25; an input QP of 30 gives 4.
  out->slice_qp_delta = out->slice_qp - 26;
  out->disable_deblocking_filter_idc = pic.disable_deblocking_filter_idc;
  out->slice_alpha_c0_offset_div2 = pic.slice_alpha_c0_offset_div2;
  out->slice_beta_offset_div2 = pic.slice_beta_offset_div2;
}

}  // namespace ns_avc
