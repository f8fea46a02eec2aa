/*
 * Serialises the H.264 NAL header, SPS, PPS, slice header and the encoder's own SEI message into a
 * bitstream, field by field in syntax order. A NAL unit is built by writing the one-byte header,
 * then the record, then the trailing bits, and WriteAssistInfoNal does this whole sequence for the
 * SEI. The writers depend on one another's fields: the PPS looks at the linked SPS for its
 * profile, and the slice header takes field widths and optional parts from both. A decoder parses
 * by the same conditions, so a field written or skipped under a different condition shifts
 * everything after it.
 */
#include "codec/encoder/header_writers.h"

#include <cstring>

#define HVQ_SITE_BASE 0x7C00

namespace ns_avc {

hvq::Result hvqCNalHdrWriter::Write(hvqCEncBitstream* bs) {
  if (bs == nullptr) return HVQ_FAIL(hvq::kNullArg);
  // The masks keep an oversized value from spilling into the neighbouring fields. For an SPS,
  // nal_ref_idc 3 and type 7 give the bits 0 11 00111, which is 0x67.
  bs->WriteBits(1, static_cast<uint32_t>(forbidden_zero_bit) & 1);
  bs->WriteBits(2, static_cast<uint32_t>(nal_ref_idc) & 3);
  bs->WriteBits(5, static_cast<uint32_t>(nal_unit_type) & 31);
  return 0;
}

// Ends a NAL unit. The 1 bit must directly follow the last syntax element, because a decoder finds
// the end of the payload by the last 1 bit.
hvq::Result WriteTrailingBits(hvqCEncBitstream* bs) {
  if (bs == nullptr) return HVQ_FAIL(hvq::kNullArg);
  bs->WriteBit(1);
  bs->Flush();
  return bs->PushBitPos();
}

// The message layout lives in Process; the adapter directs its output to bs.
hvq::Result hvqCVideoAssistInfoSEIWriter::Write(hvqCEncBitstream* bs) {
  if (bs == nullptr) return HVQ_FAIL(hvq::kNullArg);
  hvqCEncBitWriterAdapter adapter(bs);
  return Process(&adapter);
}

hvq::Result WriteAssistInfoNal(hvqCVideoAssistInfoSEIWriter* sei, hvqCEncBitstream* bs) {
  if (sei == nullptr || bs == nullptr) return HVQ_FAIL(hvq::kNullArg);
  hvqCNalHdrWriter header;
  // H.264 requires nal_ref_idc 0 for an SEI NAL unit.
  header.nal_ref_idc = 0;
  header.nal_unit_type = 6;
  if (hvq::Result r = header.Write(bs); hvq::Failed(r)) return r;
  if (hvq::Result r = sei->Write(bs); hvq::Failed(r)) return r;
  return WriteTrailingBits(bs);
}

}  // namespace ns_avc

namespace ns_avc {
namespace {

// Codes a list as differences between neighbours in zigzag order. The first difference is taken
// against 8, the start value the standard sets: sixteen entries of 16 are written as 8 followed by
// fifteen zeros.
void WriteScalingList(hvqCEncBitstream* bs, const uint8_t* raster, int size) {
  const uint8_t* zz = size == 16 ? kZigzag4x4 : kZigzag8x8;
  int last = 8;
  for (int j = 0; j < size; ++j) {
    const int v = raster[zz[j]];
    bs->WriteSe(v - last);
    // An entry of 0 tells the decoder to stop reading and repeat the previous value to the end, so
    // nothing may follow it. The entries 8, 8, 0 produce 0, 0, -8.
    if (v == 0) break;
    last = v;
  }
}

// Raster order of a matrix held in coefficient (transposed) layout.
void Transpose(const uint8_t* coeff, uint8_t* raster, int n) {
  // The two buffers must not overlap, since the output is written while the input is still being
  // read.
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < n; ++c) raster[r * n + c] = coeff[c * n + r];
  }
}

}  // namespace

// A const at namespace scope has internal linkage by default; the extern declarations in the
// header are what make these four tables visible to other sources.
const uint8_t kEncWeightIntra4x4[16] = {16, 16, 20, 28, 16, 20, 28, 32,
                                        20, 28, 32, 37, 28, 32, 37, 42};
const uint8_t kEncWeightInter4x4[16] = {16, 18, 29, 44, 18, 27, 40, 56,
                                        29, 40, 54, 71, 44, 56, 71, 90};
const uint8_t kEncWeightIntra8x8[64] = {
    16, 16, 16, 16, 18, 23, 25, 27, 16, 16, 16, 18, 23, 25, 27, 29, 16, 16, 18, 23, 25, 27,
    29, 31, 16, 18, 23, 25, 27, 29, 31, 33, 18, 23, 25, 27, 29, 31, 33, 36, 23, 25, 27, 29,
    31, 33, 36, 38, 25, 27, 29, 31, 33, 36, 38, 40, 27, 29, 31, 33, 36, 38, 40, 42};
// Unlike the other three tables this one is not symmetric: entry 1 is 16 and entry 8 is 14.
// Leaving out Transpose would therefore swap these two in the stream.
const uint8_t kEncWeightInter8x8[64] = {
    16, 16, 18, 23, 29, 36, 44, 53,  14, 18, 22, 28, 34, 41, 49, 59,  18, 22, 27, 33, 40, 47,
    56, 65, 23, 28, 33, 39, 46, 54,  63, 73, 29, 34, 40, 46, 54, 62, 71, 82, 36, 41, 47, 54,
    62, 71, 80, 91, 44, 49, 56, 63, 71, 80, 90, 101, 53, 59, 65, 73, 82, 91, 101, 113};

hvq::Result hvqCSpsWriter::Write(hvqCEncBitstream* bs) {
  if (bs == nullptr) return HVQ_FAIL(hvq::kNullArg);
  bs->WriteBits(8, static_cast<uint32_t>(profile_idc) & 0xFF);
  // These flags and the three reserved bits share the byte between profile_idc and level_idc, so
  // together they must come to eight bits.
  for (int32_t f : constraint_set_flags) bs->WriteBit(static_cast<uint32_t>(f));
  bs->WriteBits(3, static_cast<uint32_t>(reserved_zero_3bits) & 7);
  bs->WriteBits(8, static_cast<uint32_t>(level_idc) & 0xFF);
  bs->WriteUe(static_cast<uint32_t>(seq_parameter_set_id));
  // A decoder expects this block for profile 100 but not for 66 or 77.
  if (profile_idc == 100) {
    bs->WriteUe(static_cast<uint32_t>(chroma_format_idc));
    bs->WriteUe(static_cast<uint32_t>(bit_depth_luma_minus8));
    bs->WriteUe(static_cast<uint32_t>(bit_depth_chroma_minus8));
    bs->WriteBit(static_cast<uint32_t>(qpprime_y_zero_transform_bypass_flag));
    if (seq_scaling_matrix_present_flag != 0) return HVQ_FAIL(hvq::kFormat);
    bs->WriteBit(0);
  }
  bs->WriteUe(static_cast<uint32_t>(log2_max_frame_num_minus4));
  bs->WriteUe(static_cast<uint32_t>(pic_order_cnt_type));
  if (pic_order_cnt_type == 0) {
    bs->WriteUe(static_cast<uint32_t>(log2_max_pic_order_cnt_lsb_minus4));
  } else if (pic_order_cnt_type == 1) {
    bs->WriteBit(static_cast<uint32_t>(delta_pic_order_always_zero_flag));
    bs->WriteSe(offset_for_non_ref_pic);
    bs->WriteSe(offset_for_top_to_bottom_field);
    // The limited count is both written and used for the loop, so the number of offsets matches
    // what the decoder was told. The standard allows 0 to 255. For picture order count type 2
    // nothing is written here.
    const int n = num_ref_frames_in_pic_order_cnt_cycle < 0 ? 0
                  : num_ref_frames_in_pic_order_cnt_cycle > 255
                      ? 255
                      : num_ref_frames_in_pic_order_cnt_cycle;
    bs->WriteUe(static_cast<uint32_t>(n));
    for (int i = 0; i < n; ++i) bs->WriteSe(offset_for_ref_frame[i]);
  }
  bs->WriteUe(static_cast<uint32_t>(max_num_ref_frames));
  bs->WriteBit(static_cast<uint32_t>(gaps_in_frame_num_value_allowed_flag));
  bs->WriteUe(static_cast<uint32_t>(pic_width_in_mbs_minus1));
  bs->WriteUe(static_cast<uint32_t>(pic_height_in_map_units_minus1));
  // With frames only, no adaptive frame/field flag follows, and the height in map units equals the
  // height in macroblock rows.
  bs->WriteBit(1);  // frame_mbs_only_flag
  bs->WriteBit(static_cast<uint32_t>(direct_8x8_inference_flag));
  bs->WriteBit(static_cast<uint32_t>(frame_cropping_flag));
  if (frame_cropping_flag) {
    // The syntax order is left, right, top, bottom.
    bs->WriteUe(static_cast<uint32_t>(frame_crop_left_offset));
    bs->WriteUe(static_cast<uint32_t>(frame_crop_right_offset));
    bs->WriteUe(static_cast<uint32_t>(frame_crop_top_offset));
    bs->WriteUe(static_cast<uint32_t>(frame_crop_bottom_offset));
  }
  // If the flag is set but no record exists, 0 is written, so the decoder does not look for a VUI
  // that is absent.
  const bool with_vui = vui_parameters_present_flag != 0 && vui != nullptr;
  bs->WriteBit(with_vui ? 1 : 0);
  if (!with_vui) return 0;
  const hvqVuiParameters& v = *vui;
  bs->WriteBit(static_cast<uint32_t>(v.aspect_ratio_info_present_flag));
  if (v.aspect_ratio_info_present_flag) {
    bs->WriteBits(8, static_cast<uint32_t>(v.aspect_ratio_idc) & 0xFF);
    // 255 is the standard's code for an explicit ratio; the width and height follow in that case
    // alone.
    if (v.aspect_ratio_idc == 255) {
      bs->WriteBits(16, static_cast<uint32_t>(v.sar_width) & 0xFFFF);
      bs->WriteBits(16, static_cast<uint32_t>(v.sar_height) & 0xFFFF);
    }
  }
  bs->WriteBit(0);  // overscan_info_present_flag
  bs->WriteBit(static_cast<uint32_t>(v.video_signal_type_present_flag));
  if (v.video_signal_type_present_flag) {
    bs->WriteBits(3, static_cast<uint32_t>(v.video_format) & 7);
    bs->WriteBit(static_cast<uint32_t>(v.video_full_range_flag));
    bs->WriteBit(0);  // colour_description_present_flag
  }
  // With both HRD flags at 0, the low-delay flag is absent from the syntax, so five bits cover
  // this stretch.
  for (int i = 0; i < 5; ++i) bs->WriteBit(0);  // chroma loc, timing, NAL/VCL HRD, pic_struct
  bs->WriteBit(static_cast<uint32_t>(v.bitstream_restriction_flag));
  if (v.bitstream_restriction_flag) {
    bs->WriteBit(static_cast<uint32_t>(v.motion_vectors_over_pic_boundaries_flag));
    bs->WriteUeLong(static_cast<uint32_t>(v.max_bytes_per_pic_denom));
    bs->WriteUeLong(static_cast<uint32_t>(v.max_bits_per_mb_denom));
    bs->WriteUeLong(static_cast<uint32_t>(v.log2_max_mv_length_horizontal));
    bs->WriteUeLong(static_cast<uint32_t>(v.log2_max_mv_length_vertical));
    bs->WriteUeLong(static_cast<uint32_t>(v.max_num_reorder_frames));
    bs->WriteUeLong(static_cast<uint32_t>(v.max_dec_frame_buffering));
  }
  return 0;
}

// Indices 0 to 5 are the 4x4 lists, with Y, Cb and Cr for intra and then for inter; 6 and 7 are
// the two 8x8 lists. A chroma list with flag 0 takes over the list before it by the standard's
// fall-back rule, so Cb and Cr follow Y. The allocation is kept and refilled on later calls.
hvq::Result hvqCPpsWriter::SetDefaultScalingLists() {
  if (scaling == nullptr) {
    scaling = NewScalingLists();
    if (scaling == nullptr) return HVQ_FAIL(hvq::kBufferAlloc);
  }
  std::memset(scaling.get(), 0, sizeof(hvqScalingLists));
  for (int i = 0; i < 12; ++i) pic_scaling_list_present_flag[i] = 0;
  pic_scaling_matrix_present_flag = 1;
  pic_scaling_list_present_flag[0] = pic_scaling_list_present_flag[3] = 1;
  pic_scaling_list_present_flag[6] = pic_scaling_list_present_flag[7] = 1;
  Transpose(kEncWeightIntra4x4, scaling->list4x4[0], 4);
  Transpose(kEncWeightInter4x4, scaling->list4x4[3], 4);
  Transpose(kEncWeightIntra8x8, scaling->list8x8[0], 8);
  Transpose(kEncWeightInter8x8, scaling->list8x8[1], 8);
  return 0;
}

hvq::Result hvqCPpsWriter::Write(hvqCEncBitstream* bs) {
  if (bs == nullptr) return HVQ_FAIL(hvq::kNullArg);
  bs->WriteUe(static_cast<uint32_t>(pic_parameter_set_id));
  bs->WriteUe(static_cast<uint32_t>(seq_parameter_set_id));
  bs->WriteBit(static_cast<uint32_t>(entropy_coding_mode_flag));
  bs->WriteBit(static_cast<uint32_t>(bottom_field_pic_order_in_frame_present_flag));
  // 0 means a single slice group, so no slice group map follows.
  bs->WriteUe(0);  // num_slice_groups_minus1
  bs->WriteUe(static_cast<uint32_t>(num_ref_idx_l0_default_active_minus1));
  bs->WriteUe(static_cast<uint32_t>(num_ref_idx_l1_default_active_minus1));
  bs->WriteBit(static_cast<uint32_t>(weighted_pred_flag));
  bs->WriteBits(2, static_cast<uint32_t>(weighted_bipred_idc) & 3);
  bs->WriteSe(pic_init_qp_minus26);
  bs->WriteSe(pic_init_qs_minus26);
  bs->WriteSe(chroma_qp_index_offset);
  bs->WriteBit(static_cast<uint32_t>(deblocking_filter_control_present_flag));
  bs->WriteBit(static_cast<uint32_t>(constrained_intra_pred_flag));
  bs->WriteBit(static_cast<uint32_t>(redundant_pic_cnt_present_flag));
  // The linked SPS decides; extension_flag counts when no SPS is linked. For other profiles the
  // record ends here, and a decoder then uses chroma_qp_index_offset for the second chroma plane
  // too.
  const bool high = sps != nullptr ? sps->profile_idc == 100 : extension_flag != 0;
  if (!high) return 0;
  bs->WriteBit(static_cast<uint32_t>(transform_8x8_mode_flag));
  const bool lists = pic_scaling_matrix_present_flag != 0 && scaling != nullptr;
  bs->WriteBit(lists ? 1 : 0);
  if (lists) {
    // The two 8x8 lists are part of the syntax when the 8x8 transform is on. With it off, flags 6
    // and 7 are skipped even if set, since a decoder would not read them.
    const int count = 6 + 2 * (transform_8x8_mode_flag ? 1 : 0);
    for (int i = 0; i < count; ++i) {
      bs->WriteBit(static_cast<uint32_t>(pic_scaling_list_present_flag[i] ? 1 : 0));
      if (pic_scaling_list_present_flag[i]) WriteScalingList(bs, scaling->list(i), i < 6 ? 16 : 64);
    }
  }
  bs->WriteSe(second_chroma_qp_index_offset);
  return 0;
}

hvq::Result hvqCSliceHdrWriter::Write(hvqCEncBitstream* bs) {
  if (bs == nullptr || sps == nullptr || pps == nullptr) return HVQ_FAIL(hvq::kNullArg);
  const int type = slice_type % 5;
  bs->WriteUeLong(static_cast<uint32_t>(first_mb_in_slice));
  bs->WriteUe(static_cast<uint32_t>(slice_type));
  bs->WriteUe(static_cast<uint32_t>(pic_parameter_set_id));
  const int fn_bits = sps->log2_max_frame_num_minus4 + 4;
  // Only the low bits are sent: with log2_max_frame_num_minus4 at 0 the field has 4 bits, and
  // frame_num 17 is written as 1. The width must stay below 32 for the shift to be defined.
  bs->WriteBits(fn_bits, static_cast<uint32_t>(frame_num) & ((1u << fn_bits) - 1));
  if (nal_unit_type == 5) bs->WriteUeLong(static_cast<uint32_t>(idr_pic_id));
  if (sps->pic_order_cnt_type == 0) {
    const int bits = sps->log2_max_pic_order_cnt_lsb_minus4 + 4;
    bs->WriteBits(bits, static_cast<uint32_t>(pic_order_cnt_lsb) & ((1u << bits) - 1));
    if (pps->bottom_field_pic_order_in_frame_present_flag) bs->WriteSe(delta_pic_order_cnt_bottom);
  } else if (sps->pic_order_cnt_type == 1 && !sps->delta_pic_order_always_zero_flag) {
    bs->WriteSe(delta_pic_order_cnt[0]);
    if (pps->bottom_field_pic_order_in_frame_present_flag) bs->WriteSe(delta_pic_order_cnt[1]);
  }
  if (pps->redundant_pic_cnt_present_flag) bs->WriteUe(static_cast<uint32_t>(redundant_pic_cnt));
  // Follows the reference count as the decoder will derive it, from the PPS default or the
  // override. The weight table below has one entry per active reference, so both sides must agree
  // on this number.
  int active_minus1 = pps->num_ref_idx_l0_default_active_minus1;
  if (type == 0) {
    bs->WriteBit(static_cast<uint32_t>(num_ref_idx_active_override_flag));
    if (num_ref_idx_active_override_flag) {
      bs->WriteUe(static_cast<uint32_t>(num_ref_idx_l0_active_minus1));
      active_minus1 = num_ref_idx_l0_active_minus1;
    }
  }
  if (type != 2) {
    const hvqRefPicListModification& m = modification;
    bs->WriteBit(static_cast<uint32_t>(m.ref_pic_list_modification_flag_l0));
    if (m.ref_pic_list_modification_flag_l0) {
      bool ended = false;
      for (const auto& e : m.entries) {
        const int idc = e.modification_of_pic_nums_idc;
        bs->WriteUe(static_cast<uint32_t>(idc));
        if (idc == 3) {
          ended = true;
          break;
        }
        if (idc == 0 || idc == 1) bs->WriteUe(static_cast<uint32_t>(e.abs_diff_pic_num_minus1));
        if (idc == 2) bs->WriteUe(static_cast<uint32_t>(e.long_term_pic_num));
      }
      // The command list must end with 3. If the entries ran out without one, the terminator is
      // added here.
      if (!ended) bs->WriteUe(3);
    }
  }
  if (type == 0 && pps->weighted_pred_flag) {
    const hvqPredWeightTable& w = weights;
    bs->WriteUe(static_cast<uint32_t>(w.luma_log2_weight_denom));
    bs->WriteUe(static_cast<uint32_t>(w.chroma_log2_weight_denom));
    // Limits the table to 0 to 16 entries: a value of 2 gives 3, and 20 gives 16.
    const int n = active_minus1 < 0 ? 0 : active_minus1 > 15 ? 16 : active_minus1 + 1;
    for (int i = 0; i < n; ++i) {
      bs->WriteBit(static_cast<uint32_t>(w.luma_weight_l0_flag[i] ? 1 : 0));
      if (w.luma_weight_l0_flag[i]) {
        bs->WriteSe(w.luma_weight_l0[i]);
        bs->WriteSe(w.luma_offset_l0[i]);
      }
      bs->WriteBit(static_cast<uint32_t>(w.chroma_weight_l0_flag[i] ? 1 : 0));
      if (w.chroma_weight_l0_flag[i]) {
        for (int c = 0; c < 2; ++c) {
          bs->WriteSe(w.chroma_weight_l0[i][c]);
          bs->WriteSe(w.chroma_offset_l0[i][c]);
        }
      }
    }
  }
  // A picture with nal_ref_idc 0 is not kept for reference, so the syntax has no marking for it.
  if (nal_ref_idc != 0) {
    const hvqDecRefPicMarking& k = marking;
    if (nal_unit_type == 5) {
      bs->WriteBit(static_cast<uint32_t>(k.no_output_of_prior_pics_flag));
      bs->WriteBit(static_cast<uint32_t>(k.long_term_reference_flag));
    } else {
      bs->WriteBit(static_cast<uint32_t>(k.adaptive_ref_pic_marking_mode_flag));
      if (k.adaptive_ref_pic_marking_mode_flag) {
        bool ended = false;
        for (const auto& e : k.entries) {
          const int op = e.memory_management_control_operation;
          bs->WriteUe(static_cast<uint32_t>(op));
          if (op == 0) {
            ended = true;
            break;
          }
          // The operands depend on the operation, and operation 3 has two: the picture difference
          // here, then the long-term index below. Operation 5 has none.
          if (op == 1 || op == 3) bs->WriteUe(static_cast<uint32_t>(e.difference_of_pic_nums_minus1));
          if (op == 2) bs->WriteUe(static_cast<uint32_t>(e.long_term_pic_num));
          if (op == 3 || op == 6) bs->WriteUe(static_cast<uint32_t>(e.long_term_frame_idx));
          if (op == 4) bs->WriteUe(static_cast<uint32_t>(e.max_long_term_frame_idx_plus1));
        }
        // Same rule as for the reference list commands, but the terminator is 0.
        if (!ended) bs->WriteUe(0);
      }
    }
  }
  if (pps->entropy_coding_mode_flag && type != 2) bs->WriteUe(static_cast<uint32_t>(cabac_init_idc));
  bs->WriteSe(slice_qp_delta);
  // Without this PPS flag the three deblocking values do not reach the stream, and a decoder takes
  // them as 0.
  if (pps->deblocking_filter_control_present_flag) {
    bs->WriteUe(static_cast<uint32_t>(disable_deblocking_filter_idc));
    // A value of 1 turns the filter off, so no offsets follow.
    if (disable_deblocking_filter_idc != 1) {
      bs->WriteSe(slice_alpha_c0_offset_div2);
      bs->WriteSe(slice_beta_offset_div2);
    }
  }
  return 0;
}

}  // namespace ns_avc

#undef HVQ_SITE_BASE
