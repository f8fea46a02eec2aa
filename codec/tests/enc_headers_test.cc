// The encoder's SPS, PPS and slice-header writers: randomised records written and read back by
// codec I's parsers give the same fields.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "codec/avc/bitstream.h"
#include "codec/avc/nal.h"
#include "codec/encoder/header_writers.h"

namespace codec_test {
namespace {

using namespace ns_avc;

// Holds one NAL payload: a header writer fills it through bs, then Add closes it and hands it to
// the parser. buf must stay declared before bs, because members initialise in declaration order
// and bs is created on buf's memory. The destructor body deletes bs while buf is still alive.
struct Rbsp {
  std::vector<uint8_t> buf = std::vector<uint8_t>(4096);
  hvqCEncBitstream* bs = hvqCEncBitstream::Create(buf.data(), 4096, nullptr);
  ~Rbsp() { delete bs; }
  hvq::Result Add(hvqCNalManager& m, int ref_idc, int type, int slice_index = 0) {
    // The payload needs its stop bit, and the flush has to come before the length is taken, since
    // cur - begin counts whole bytes.
    bs->WriteBit(1);
    bs->Flush();
    hvqCDecBitstream in;
    in.Init(buf.data(), static_cast<int>(bs->cur - bs->begin));
    // The NAL header byte is never in the buffer; its two fields go to the parser separately, so
    // the caller must pass the values the payload was written for.
    hvqCNalUnitHeader h;
    h.nal_ref_idc = ref_idc;
    h.nal_unit_type = type;
    return m.AddNal(&in, h, slice_index);
  }
};

// Both ends are included: R(g, -26, 25) takes a remainder of 0 to 51 and gives -26 to 25. hi must
// not be below lo, as hi = lo - 1 would divide by zero. Plain remainders keep a seed's sequence
// the same on every standard library, which the standard distributions don't promise.
int R(std::mt19937& g, int lo, int hi) { return lo + static_cast<int>(g() % (hi - lo + 1)); }

// Fills fields even where the chosen mode doesn't code them, such as the offsets for picture order
// count type 1, so the round trip also shows that the writer leaves them out. Values stay within
// what the parser has to accept, because the test asserts that each SPS is taken.
void RandomSps(std::mt19937& g, hvqCSpsWriter* s) {
  const int profiles[3] = {66, 77, 100};
  s->profile_idc = profiles[R(g, 0, 2)];
  for (int& f : s->constraint_set_flags) f = R(g, 0, 1);
  s->reserved_zero_3bits = R(g, 0, 1);
  s->level_idc = 51;
  s->seq_parameter_set_id = R(g, 0, 31);
  s->log2_max_frame_num_minus4 = R(g, 0, 12);
  s->pic_order_cnt_type = R(g, 0, 2);
  s->log2_max_pic_order_cnt_lsb_minus4 = R(g, 0, 12);
  s->delta_pic_order_always_zero_flag = R(g, 0, 1);
  s->offset_for_non_ref_pic = R(g, -100, 100);
  s->offset_for_top_to_bottom_field = R(g, -100, 100);
  s->num_ref_frames_in_pic_order_cnt_cycle = R(g, 0, 5);
  // All five offsets get values, but only the first num_ref_frames_in_pic_order_cnt_cycle of them
  // belong to the SPS.
  for (int i = 0; i < 5; ++i) s->offset_for_ref_frame[i] = R(g, -50, 50);
  s->max_num_ref_frames = R(g, 1, 16);
  s->gaps_in_frame_num_value_allowed_flag = R(g, 0, 1);
  s->pic_width_in_mbs_minus1 = R(g, 1, 119);
  s->pic_height_in_map_units_minus1 = R(g, 1, 67);
  s->direct_8x8_inference_flag = R(g, 0, 1);
  s->frame_cropping_flag = R(g, 0, 1);
  if (s->frame_cropping_flag) {
    // Left and right add up to at most 7 crop units, 14 luma samples in 4:2:0, so the crop can't
    // use up the narrowest picture of 2 macroblocks, 32 samples. Without cropping, the offsets
    // keep their defaults.
    s->frame_crop_left_offset = R(g, 0, 3);
    s->frame_crop_right_offset = R(g, 0, 4);
    s->frame_crop_top_offset = R(g, 0, 3);
    s->frame_crop_bottom_offset = R(g, 0, 4);
  }
  s->vui_parameters_present_flag = R(g, 0, 1);
  if (s->vui_parameters_present_flag) {
    s->vui = std::make_unique<hvqVuiParameters>();
    hvqVuiParameters& v = *s->vui;
    v.aspect_ratio_info_present_flag = R(g, 0, 1);
    // 255 is the extended ratio, the one value followed by an explicit width and height; 1 to 13
    // are table entries and carry no size.
    v.aspect_ratio_idc = R(g, 0, 1) ? 255 : R(g, 1, 13);
    v.sar_width = 16;
    v.sar_height = 11;
    v.video_signal_type_present_flag = R(g, 0, 1);
    v.video_format = R(g, 0, 5);
    v.video_full_range_flag = R(g, 0, 1);
    v.bitstream_restriction_flag = R(g, 0, 1);
    v.motion_vectors_over_pic_boundaries_flag = R(g, 0, 1);
    v.max_bytes_per_pic_denom = R(g, 0, 16);
    v.max_bits_per_mb_denom = R(g, 0, 16);
    v.log2_max_mv_length_horizontal = R(g, 0, 16);
    v.log2_max_mv_length_vertical = R(g, 0, 16);
    v.max_num_reorder_frames = 0;
    // The standard wants room for at least max_num_ref_frames here, and a reorder depth no larger
    // than this value, so these two are tied down instead of drawn.
    v.max_dec_frame_buffering = s->max_num_ref_frames;
  }
}

TEST(EncHeaders, SpsRoundTrip) {
  std::mt19937 g(1);
  // The fixed seed makes run numbers repeatable, so the number in a failure's trace leads back to
  // the same SPS.
  for (int run = 0; run < 300; ++run) {
    SCOPED_TRACE(run);
    hvqCSpsWriter w;
    RandomSps(g, &w);
    Rbsp out;
    ASSERT_EQ(w.Write(out.bs), 0u);
    // A new manager for each run: an SPS left from an earlier run with the same id could otherwise
    // satisfy FindSps.
    hvqCNalManager m;
    ASSERT_EQ(out.Add(m, 3, 7), 0u);
    const hvqCSpsNal* p = m.FindSps(w.seq_parameter_set_id);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->profile_idc, w.profile_idc);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(p->constraint_set_flags[i], w.constraint_set_flags[i]);
    EXPECT_EQ(p->reserved_zero_3bits, w.reserved_zero_3bits);
    EXPECT_EQ(p->level_idc, w.level_idc);
    EXPECT_EQ(p->log2_max_frame_num_minus4, w.log2_max_frame_num_minus4);
    EXPECT_EQ(p->pic_order_cnt_type, w.pic_order_cnt_type);
    // Fields of the other picture order count types hold random values in w that were never coded,
    // so each group is compared only under its own type.
    if (w.pic_order_cnt_type == 0) {
      EXPECT_EQ(p->log2_max_pic_order_cnt_lsb_minus4, w.log2_max_pic_order_cnt_lsb_minus4);
    }
    if (w.pic_order_cnt_type == 1) {
      EXPECT_EQ(p->delta_pic_order_always_zero_flag, w.delta_pic_order_always_zero_flag);
      EXPECT_EQ(p->offset_for_non_ref_pic, w.offset_for_non_ref_pic);
      EXPECT_EQ(p->offset_for_top_to_bottom_field, w.offset_for_top_to_bottom_field);
      // Asserted, not just expected, because the loop below indexes both arrays up to this count.
      ASSERT_EQ(p->num_ref_frames_in_pic_order_cnt_cycle, w.num_ref_frames_in_pic_order_cnt_cycle);
      for (int i = 0; i < w.num_ref_frames_in_pic_order_cnt_cycle; ++i) {
        EXPECT_EQ(p->offset_for_ref_frame[i], w.offset_for_ref_frame[i]);
      }
    }
    EXPECT_EQ(p->max_num_ref_frames, w.max_num_ref_frames);
    EXPECT_EQ(p->gaps_in_frame_num_value_allowed_flag, w.gaps_in_frame_num_value_allowed_flag);
    EXPECT_EQ(p->pic_width_in_mbs_minus1, w.pic_width_in_mbs_minus1);
    EXPECT_EQ(p->pic_height_in_map_units_minus1, w.pic_height_in_map_units_minus1);
    EXPECT_EQ(p->direct_8x8_inference_flag, w.direct_8x8_inference_flag);
    EXPECT_EQ(p->frame_cropping_flag, w.frame_cropping_flag);
    // Compared even without cropping: the parser must then report the same offsets as an untouched
    // writer.
    EXPECT_EQ(p->frame_crop_left_offset, w.frame_crop_left_offset);
    EXPECT_EQ(p->frame_crop_right_offset, w.frame_crop_right_offset);
    EXPECT_EQ(p->frame_crop_top_offset, w.frame_crop_top_offset);
    EXPECT_EQ(p->frame_crop_bottom_offset, w.frame_crop_bottom_offset);
    EXPECT_EQ(p->vui_parameters_present_flag, w.vui_parameters_present_flag);
    if (w.vui_parameters_present_flag) {
      ASSERT_NE(p->vui, nullptr);
      const hvqVuiParameters &a = *p->vui, &b = *w.vui;
      EXPECT_EQ(a.aspect_ratio_info_present_flag, b.aspect_ratio_info_present_flag);
      if (b.aspect_ratio_info_present_flag) {
        EXPECT_EQ(a.aspect_ratio_idc, b.aspect_ratio_idc);
        if (b.aspect_ratio_idc == 255) {
          EXPECT_EQ(a.sar_width, 16);
          EXPECT_EQ(a.sar_height, 11);
        }
      }
      // RandomSps never sets the overscan and timing flags, so the parser must read both as
      // absent. A bit missing or added in the VUI would tend to shift these fields.
      EXPECT_EQ(a.overscan_info_present_flag, 0);
      EXPECT_EQ(a.video_signal_type_present_flag, b.video_signal_type_present_flag);
      if (b.video_signal_type_present_flag) {
        EXPECT_EQ(a.video_format, b.video_format);
        EXPECT_EQ(a.video_full_range_flag, b.video_full_range_flag);
      }
      EXPECT_EQ(a.timing_info_present_flag, 0);
      EXPECT_EQ(a.bitstream_restriction_flag, b.bitstream_restriction_flag);
      if (b.bitstream_restriction_flag) {
        EXPECT_EQ(a.motion_vectors_over_pic_boundaries_flag,
                  b.motion_vectors_over_pic_boundaries_flag);
        EXPECT_EQ(a.max_bytes_per_pic_denom, b.max_bytes_per_pic_denom);
        EXPECT_EQ(a.max_bits_per_mb_denom, b.max_bits_per_mb_denom);
        EXPECT_EQ(a.log2_max_mv_length_horizontal, b.log2_max_mv_length_horizontal);
        EXPECT_EQ(a.log2_max_mv_length_vertical, b.log2_max_mv_length_vertical);
        EXPECT_EQ(a.max_dec_frame_buffering, b.max_dec_frame_buffering);
      }
    }
  }
}

TEST(EncHeaders, SpsRefusals) {
  hvqCSpsWriter w;
  w.profile_idc = 100;
  w.seq_scaling_matrix_present_flag = 1;
  Rbsp out;
  // A scaling matrix in the SPS is refused, while the PPS writer accepts scaling lists. KindOf
  // reduces the result to its kind before the comparison.
  EXPECT_EQ(hvq::KindOf(w.Write(out.bs)), 0xFFBBu);
  // A refused write is not rolled back, so a caller has to drop the stream's contents after an
  // error.
  EXPECT_GT(out.bs->BitPosition(), 0u);  // the fields before it were written
  EXPECT_EQ(hvq::KindOf(w.Write(nullptr)), 0xFFBFu);
}

// Registers a fixed SPS of 40 by 30 macroblocks and leaves its fields in w, which the PPS and
// slice writers then point to; w must outlive them. The slice test draws its ranges from these
// numbers: 1200 macroblocks, 2 + 4 = 6 bits of frame_num (0 to 63) and 3 + 4 = 7 bits of picture
// order count (0 to 127). It returns void because ASSERT macros need that.
void AddSps(hvqCNalManager& m, int profile, int id, hvqCSpsWriter* w) {
  w->profile_idc = profile;
  w->level_idc = 40;
  w->seq_parameter_set_id = id;
  w->max_num_ref_frames = 4;
  w->pic_width_in_mbs_minus1 = 39;
  w->pic_height_in_map_units_minus1 = 29;
  w->log2_max_frame_num_minus4 = 2;
  w->log2_max_pic_order_cnt_lsb_minus4 = 3;
  Rbsp out;
  ASSERT_EQ(w->Write(out.bs), 0u);
  ASSERT_EQ(out.Add(m, 3, 7), 0u);
}

TEST(EncHeaders, PpsRoundTrip) {
  std::mt19937 g(2);
  for (int run = 0; run < 300; ++run) {
    SCOPED_TRACE(run);
    hvqCNalManager m;
    hvqCSpsWriter sps;
    const int profile = R(g, 0, 1) ? 100 : 66;
    AddSps(m, profile, 0, &sps);
    hvqCPpsWriter w;
    // The writer gets the SPS as well as its id, since what a PPS may carry depends on the
    // profile: the checks below expect the 8x8 transform flag back for profile 100 and 0 for
    // profile 66.
    w.sps = &sps;
    w.pic_parameter_set_id = R(g, 0, 5);
    w.seq_parameter_set_id = 0;
    w.entropy_coding_mode_flag = profile == 100 ? R(g, 0, 1) : 0;  // Baseline: CAVLC only
    w.num_ref_idx_l0_default_active_minus1 = R(g, 0, 15);
    w.weighted_pred_flag = profile == 100 ? R(g, 0, 1) : 0;
    w.pic_init_qp_minus26 = R(g, -26, 25);
    w.pic_init_qs_minus26 = R(g, -26, 25);
    w.chroma_qp_index_offset = R(g, -12, 12);
    w.deblocking_filter_control_present_flag = R(g, 0, 1);
    w.constrained_intra_pred_flag = R(g, 0, 1);
    // Drawn for Baseline too, where the parsed PPS must still show 0.
    w.transform_8x8_mode_flag = R(g, 0, 1);
    w.second_chroma_qp_index_offset = w.chroma_qp_index_offset;  // the decoder's limit
    // 0 sends no scaling lists, 1 the default ones, 2 random ones with a random subset marked
    // present.
    const int lists = R(g, 0, 2);
    if (lists == 1) {
      ASSERT_EQ(w.SetDefaultScalingLists(), 0u);
    } else if (lists == 2) {
      w.scaling = NewScalingLists();
      w.pic_scaling_matrix_present_flag = 1;
      for (int i = 0; i < 8; ++i) {
        w.pic_scaling_list_present_flag[i] = R(g, 0, 1);
        // Lists 0 to 5 are 4x4 and lists 6 and 7 are 8x8. Entries are coded as differences, and a
        // running value of 0 has a special meaning, so they start at 4. With 130 as the top,
        // neighbours differ by at most 126, within the coded range of -128 to 127.
        for (int j = 0; j < (i < 6 ? 16 : 64); ++j) w.scaling->list(i)[j] = static_cast<uint8_t>(R(g, 4, 130));
      }
    }
    Rbsp out;
    ASSERT_EQ(w.Write(out.bs), 0u);
    ASSERT_EQ(out.Add(m, 3, 8), 0u);
    const hvqCPpsNal* p = m.FindPps(w.pic_parameter_set_id);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->entropy_coding_mode_flag, w.entropy_coding_mode_flag);
    EXPECT_EQ(p->num_ref_idx_l0_default_active_minus1, w.num_ref_idx_l0_default_active_minus1);
    EXPECT_EQ(p->weighted_pred_flag, w.weighted_pred_flag);
    EXPECT_EQ(p->pic_init_qp_minus26, w.pic_init_qp_minus26);
    EXPECT_EQ(p->pic_init_qs_minus26, w.pic_init_qs_minus26);
    EXPECT_EQ(p->chroma_qp_index_offset, w.chroma_qp_index_offset);
    EXPECT_EQ(p->deblocking_filter_control_present_flag, w.deblocking_filter_control_present_flag);
    EXPECT_EQ(p->constrained_intra_pred_flag, w.constrained_intra_pred_flag);
    if (profile == 100) {
      EXPECT_EQ(p->transform_8x8_mode_flag, w.transform_8x8_mode_flag);
      EXPECT_EQ(p->second_chroma_qp_index_offset, w.second_chroma_qp_index_offset);
      EXPECT_EQ(p->pic_scaling_matrix_present_flag, lists != 0 ? 1 : 0);
      // The 8x8 lists are coded only when the 8x8 transform is on, which gives 6 or 8 lists to
      // compare.
      const int n = 6 + 2 * w.transform_8x8_mode_flag;
      for (int i = 0; i < n && lists != 0; ++i) {
        // An absent list is replaced by the fall-back rule, so the parser's copy need not equal
        // the random values left in w.
        if (!w.pic_scaling_list_present_flag[i]) continue;
        ASSERT_NE(p->scaling, nullptr);
        for (int j = 0; j < (i < 6 ? 16 : 64); ++j) {
          EXPECT_EQ(p->scaling->list(i)[j], w.scaling->list(i)[j]) << i << " " << j;
        }
      }
    } else {
      EXPECT_EQ(p->transform_8x8_mode_flag, 0);
      // With no second offset in a Baseline PPS, the parser must take it over from the first.
      EXPECT_EQ(p->second_chroma_qp_index_offset, p->chroma_qp_index_offset);
    }
  }
}

TEST(EncHeaders, DefaultScalingListsAreTheWeightMatrices) {
  hvqCPpsWriter w;
  ASSERT_EQ(w.SetDefaultScalingLists(), 0u);
  EXPECT_EQ(w.pic_scaling_list_present_flag[0], 1);
  // List 1 is not sent; under the fall-back rule it repeats list 0, which is.
  EXPECT_EQ(w.pic_scaling_list_present_flag[1], 0);
  EXPECT_EQ(w.pic_scaling_list_present_flag[3], 1);
  EXPECT_EQ(w.pic_scaling_list_present_flag[7], 1);
  EXPECT_EQ(w.scaling->list4x4[0][1], 16);  // the standard's 13 raised to 16
  EXPECT_EQ(w.scaling->list8x8[1][1], 14);  // raster row 0, column 1 of the inter 8x8 matrix
  // Index 8 is row 1, column 0, the mirror of the position above. The two values differ, 16
  // against 14, so a transposed matrix would fail here.
  EXPECT_EQ(w.scaling->list8x8[1][8], 16);
}

TEST(EncHeaders, SliceHeaderRoundTrip) {
  std::mt19937 g(3);
  for (int run = 0; run < 400; ++run) {
    SCOPED_TRACE(run);
    hvqCNalManager m;
    hvqCSpsWriter sps;
    AddSps(m, 100, 0, &sps);
    hvqCPpsWriter pps;
    pps.sps = &sps;
    pps.pic_parameter_set_id = R(g, 0, 5);
    pps.seq_parameter_set_id = 0;
    pps.entropy_coding_mode_flag = R(g, 0, 1);
    pps.weighted_pred_flag = R(g, 0, 1);
    pps.num_ref_idx_l0_default_active_minus1 = R(g, 0, 3);
    pps.deblocking_filter_control_present_flag = R(g, 0, 1);
    {
      Rbsp out;
      ASSERT_EQ(pps.Write(out.bs), 0u);
      ASSERT_EQ(out.Add(m, 3, 8), 0u);
    }
    hvqCSliceHdrWriter w;
    w.sps = &sps;
    w.pps = &pps;
    const bool idr = R(g, 0, 3) == 0;
    w.nal_unit_type = idr ? 5 : 1;
    // An IDR picture is always a reference, so it can't draw 0. Other slices can, and then they
    // carry no marking syntax at all.
    w.nal_ref_idc = idr ? 3 : R(g, 0, 3);
    const int types[4] = {0, 2, 5, 7};
    w.slice_type = idr ? (R(g, 0, 1) ? 2 : 7) : types[R(g, 0, 3)];
    w.first_mb_in_slice = R(g, 0, 1199);
    w.pic_parameter_set_id = pps.pic_parameter_set_id;
    w.frame_num = idr ? 0 : R(g, 0, 63);
    w.idr_pic_id = R(g, 0, 65535);
    w.pic_order_cnt_lsb = R(g, 0, 127);
    w.num_ref_idx_active_override_flag = R(g, 0, 1);
    w.num_ref_idx_l0_active_minus1 = R(g, 0, 3);
    const bool p_slice = w.slice_type % 5 == 0;
    // The number of active references minus 1: from the slice if it overrides, otherwise from the
    // PPS. With a PPS default of 3, no override and a slice field of 1, it is 3.
    const int active = w.num_ref_idx_active_override_flag ? w.num_ref_idx_l0_active_minus1
                                                          : pps.num_ref_idx_l0_default_active_minus1;
    if (p_slice && R(g, 0, 1)) {
      w.modification.ref_pic_list_modification_flag_l0 = 1;
      // At most one modification per active reference, so n is 4 at the most and the end marker,
      // 3, goes into entry n, after the last real one.
      const int n = R(g, 1, active + 1);
      for (int i = 0; i < n; ++i) {
        auto& e = w.modification.entries[i];
        e.modification_of_pic_nums_idc = R(g, 0, 2);
        e.abs_diff_pic_num_minus1 = R(g, 0, 10);
        e.long_term_pic_num = R(g, 0, 3);
      }
      w.modification.entries[n].modification_of_pic_nums_idc = 3;
    }
    auto& wt = w.weights;
    wt.luma_log2_weight_denom = R(g, 0, 7);
    wt.chroma_log2_weight_denom = R(g, 0, 7);
    for (int i = 0; i <= active; ++i) {
      wt.luma_weight_l0_flag[i] = R(g, 0, 1);
      wt.luma_weight_l0[i] = R(g, -128, 127);
      wt.luma_offset_l0[i] = R(g, -128, 127);
      wt.chroma_weight_l0_flag[i] = R(g, 0, 1);
      for (int c = 0; c < 2; ++c) {
        wt.chroma_weight_l0[i][c] = R(g, -128, 127);
        wt.chroma_offset_l0[i][c] = R(g, -128, 127);
      }
    }
    if (idr) {
      w.marking.long_term_reference_flag = R(g, 0, 1);
    } else if (R(g, 0, 1)) {
      w.marking.adaptive_ref_pic_marking_mode_flag = 1;
      const int n = R(g, 0, 3);
      for (int i = 0; i < n; ++i) {
        auto& e = w.marking.entries[i];
        // operation 4 at most once (the decoder refuses a repeat), last
        e.memory_management_control_operation = i == n - 1 && R(g, 0, 1) ? 4 : R(g, 1, 3);
        e.difference_of_pic_nums_minus1 = R(g, 0, 5);
        e.long_term_pic_num = R(g, 0, 3);
        e.long_term_frame_idx = R(g, 0, 3);
        e.max_long_term_frame_idx_plus1 = R(g, 0, 4);
      }
      // Operation 0 ends the list; with n = 0 it is the only entry, which is a valid empty list.
      w.marking.entries[n].memory_management_control_operation = 0;
    }
    w.cabac_init_idc = R(g, 0, 2);
    w.slice_qp_delta = R(g, -20, 20);
    w.disable_deblocking_filter_idc = R(g, 0, 2);
    w.slice_alpha_c0_offset_div2 = R(g, -6, 6);
    w.slice_beta_offset_div2 = R(g, -6, 6);
    Rbsp out;
    ASSERT_EQ(w.Write(out.bs), 0u);
    ASSERT_EQ(out.Add(m, w.nal_ref_idc, w.nal_unit_type), 0u);
    // Later lines dereference the first slice, so the test stops here unless exactly one was
    // parsed.
    ASSERT_EQ(m.slices().size(), 1u);
    const hvqCSliceNalHeader& p = *m.slices()[0].header;
    EXPECT_EQ(p.first_mb_in_slice, w.first_mb_in_slice);
    // Remainders are compared because types 5 apart name the same slice type.
    EXPECT_EQ(p.slice_type % 5, w.slice_type % 5);
    EXPECT_EQ(p.pic_parameter_set_id, w.pic_parameter_set_id);
    EXPECT_EQ(p.frame_num, w.frame_num);
    if (idr) {
      EXPECT_EQ(p.idr_pic_id, w.idr_pic_id);
    }
    EXPECT_EQ(p.pic_order_cnt_lsb, w.pic_order_cnt_lsb);
    if (p_slice) {
      // The parser reports the resolved count, so this covers both the override and the PPS
      // default.
      EXPECT_EQ(p.num_ref_idx_l0_active_minus1, active);
      EXPECT_EQ(p.modification.ref_pic_list_modification_flag_l0,
                w.modification.ref_pic_list_modification_flag_l0);
      // The loop normally ends at the marker 3; the bound of 64 only stops it from running on if
      // the marker is missing.
      for (int i = 0; i < 64 && w.modification.ref_pic_list_modification_flag_l0; ++i) {
        const auto &a = p.modification.entries[i], &b = w.modification.entries[i];
        EXPECT_EQ(a.modification_of_pic_nums_idc, b.modification_of_pic_nums_idc);
        if (b.modification_of_pic_nums_idc == 3) break;
        // Operations 0 and 1 code a picture number difference and operation 2 a long-term number.
        // The field that wasn't coded holds a random value in w and is not compared.
        if (b.modification_of_pic_nums_idc < 2) {
          EXPECT_EQ(a.abs_diff_pic_num_minus1, b.abs_diff_pic_num_minus1);
        } else {
          EXPECT_EQ(a.long_term_pic_num, b.long_term_pic_num);
        }
      }
      if (pps.weighted_pred_flag) {
        EXPECT_EQ(p.weights.luma_log2_weight_denom, wt.luma_log2_weight_denom);
        EXPECT_EQ(p.weights.chroma_log2_weight_denom, wt.chroma_log2_weight_denom);
        for (int i = 0; i <= active; ++i) {
          EXPECT_EQ(p.weights.luma_weight_l0_flag[i], wt.luma_weight_l0_flag[i]);
          if (wt.luma_weight_l0_flag[i]) {
            EXPECT_EQ(p.weights.luma_weight_l0[i], wt.luma_weight_l0[i]);
            EXPECT_EQ(p.weights.luma_offset_l0[i], wt.luma_offset_l0[i]);
          }
          EXPECT_EQ(p.weights.chroma_weight_l0_flag[i], wt.chroma_weight_l0_flag[i]);
          for (int c = 0; c < 2 && wt.chroma_weight_l0_flag[i]; ++c) {
            EXPECT_EQ(p.weights.chroma_weight_l0[i][c], wt.chroma_weight_l0[i][c]);
            EXPECT_EQ(p.weights.chroma_offset_l0[i][c], wt.chroma_offset_l0[i][c]);
          }
        }
      }
    }
    // Marking syntax exists only in reference slices, so with nal_ref_idc 0 the random marking in
    // w was never written.
    if (w.nal_ref_idc != 0) {
      if (idr) {
        EXPECT_EQ(p.marking.long_term_reference_flag, w.marking.long_term_reference_flag);
      } else {
        EXPECT_EQ(p.marking.adaptive_ref_pic_marking_mode_flag,
                  w.marking.adaptive_ref_pic_marking_mode_flag);
        for (int i = 0; i < 64 && w.marking.adaptive_ref_pic_marking_mode_flag; ++i) {
          const auto &a = p.marking.entries[i], &b = w.marking.entries[i];
          const int op = b.memory_management_control_operation;
          EXPECT_EQ(a.memory_management_control_operation, op);
          if (op == 0) break;
          // Each operation carries its own operands: 1 and 3 a picture number difference, 2 a
          // long-term number, 3 also a frame index, and 4 a new maximum index.
          if (op == 1 || op == 3) {
            EXPECT_EQ(a.difference_of_pic_nums_minus1, b.difference_of_pic_nums_minus1);
          }
          if (op == 2) {
            EXPECT_EQ(a.long_term_pic_num, b.long_term_pic_num);
          }
          if (op == 3 || op == 6) {
            EXPECT_EQ(a.long_term_frame_idx, b.long_term_frame_idx);
          }
          if (op == 4) {
            EXPECT_EQ(a.max_long_term_frame_idx_plus1, b.max_long_term_frame_idx_plus1);
          }
        }
      }
    }
    if (pps.entropy_coding_mode_flag && w.slice_type % 5 != 2) {
      EXPECT_EQ(p.cabac_init_idc, w.cabac_init_idc);
    }
    EXPECT_EQ(p.slice_qp_delta, w.slice_qp_delta);
    if (pps.deblocking_filter_control_present_flag) {
      EXPECT_EQ(p.disable_deblocking_filter_idc, w.disable_deblocking_filter_idc);
      // With the filter off, at idc 1, the two offsets are not coded.
      if (w.disable_deblocking_filter_idc != 1) {
        EXPECT_EQ(p.slice_alpha_c0_offset_div2, w.slice_alpha_c0_offset_div2);
        EXPECT_EQ(p.slice_beta_offset_div2, w.slice_beta_offset_div2);
      }
    }
  }
  hvqCSliceHdrWriter none;
  Rbsp out;
  // A writer without parameter sets reports the same kind of error as the SPS writer given a null
  // stream.
  EXPECT_EQ(hvq::KindOf(none.Write(out.bs)), 0xFFBFu);  // no SPS and PPS
}

}  // namespace
}  // namespace codec_test

#include "codec/tests/annexb.h"
#include "codec/tests/ffmpeg_compare.h"
#include "codec/tests/ffmpeg_trace.h"
#include "tools/testing/files.h"

namespace codec_test {
namespace {

// An IDR picture of I_PCM macroblocks (CAVLC), written by the encoder's header writers and
// packer: what ffmpeg traces and decodes proves the parameter sets, the slice header and the
// packing on a real decoder.
struct PcmStream {
  int width = 16, height = 16;  // layer size; the coded size is rounded up to macroblocks
  int profile = 100;
  int level = 40;
  int full_range = 0;
  int text_bits = 0;
  std::vector<uint8_t> y, u, v;  // coded-size planes

  // Fills the planes and returns the SPS, PPS and one IDR slice as an Annex B stream. Visible
  // reads the planes left here, so call Write first. Sizes must be even, since the crop offsets
  // and chroma planes are halved. Checks use EXPECT because ASSERT can't be used in a function
  // that returns a value.
  std::vector<uint8_t> Write() {
    // Rounds up to a multiple of 16: 1080 becomes 1088, while 1920 stays as it is.
    const int cw = (width + 15) & ~15, ch = (height + 15) & ~15;
    y.resize(static_cast<size_t>(cw) * ch);
    u.resize(y.size() / 4);
    v.resize(y.size() / 4);
    for (int r = 0; r < ch; ++r) {
      // The ramps differ by plane and by direction and wrap at 256, so swapped planes, swapped
      // axes or a wrong stride show up in the decoded picture.
      for (int c = 0; c < cw; ++c) y[r * cw + c] = static_cast<uint8_t>(3 * c + 5 * r + 17);
    }
    for (int r = 0; r < ch / 2; ++r) {
      for (int c = 0; c < cw / 2; ++c) {
        u[r * cw / 2 + c] = static_cast<uint8_t>(c + 2 * r);
        v[r * cw / 2 + c] = static_cast<uint8_t>(3 * c + r + 1);
      }
    }
    // A macroblock takes 384 sample bytes plus 2 for its type and alignment, and this allows 512
    // each; the extra 4096 leaves room for the headers of tiny pictures.
    std::vector<uint8_t> raw(static_cast<size_t>(cw) * ch * 2 + 4096);
    hvqCEncBitstream* bs = hvqCEncBitstream::Create(raw.data(), static_cast<int>(raw.size()), nullptr);
    hvqCNalHdrWriter hdr;
    hvqCSpsWriter sps;
    sps.profile_idc = profile;
    sps.reserved_zero_3bits = text_bits;
    sps.level_idc = level;
    sps.seq_parameter_set_id = 0;
    sps.log2_max_frame_num_minus4 = 0;
    sps.log2_max_pic_order_cnt_lsb_minus4 = 0;
    sps.max_num_ref_frames = 1;
    sps.pic_width_in_mbs_minus1 = cw / 16 - 1;
    sps.pic_height_in_map_units_minus1 = ch / 16 - 1;
    // The coded size is never below the layer size, so this holds whenever either side was rounded
    // up. Offsets count 2 luma samples each: 1088 - 1080 = 8 gives a bottom offset of 4.
    if ((cw > width && ch >= height) || (ch > height && cw >= width)) {
      sps.frame_cropping_flag = 1;
      sps.frame_crop_right_offset = (cw - width) / 2;
      sps.frame_crop_bottom_offset = (ch - height) / 2;
    }
    sps.vui_parameters_present_flag = 1;
    sps.vui = std::make_unique<hvqVuiParameters>();
    sps.vui->aspect_ratio_info_present_flag = 1;
    sps.vui->aspect_ratio_idc = 1;
    // The full-range flag is part of the signal type block, so that block has to be present for it
    // to be coded.
    sps.vui->video_signal_type_present_flag = 1;
    sps.vui->video_full_range_flag = full_range;
    // One header writer serves all three NAL units: nal_ref_idc stays 3 and only the type changes.
    // The order matters, as the PPS refers to the SPS and the slice to both.
    hdr.nal_ref_idc = 3;
    hdr.nal_unit_type = 7;
    EXPECT_EQ(hdr.Write(bs), 0u);
    EXPECT_EQ(sps.Write(bs), 0u);
    EXPECT_EQ(WriteTrailingBits(bs), 0u);
    hvqCPpsWriter pps;
    pps.sps = &sps;
    pps.pic_parameter_set_id = 0;
    pps.seq_parameter_set_id = 0;
    hdr.nal_unit_type = 8;
    EXPECT_EQ(hdr.Write(bs), 0u);
    EXPECT_EQ(pps.Write(bs), 0u);
    EXPECT_EQ(WriteTrailingBits(bs), 0u);
    hvqCSliceHdrWriter slice;
    slice.sps = &sps;
    slice.pps = &pps;
    slice.nal_ref_idc = 3;
    // Must agree with the type put in the NAL header below, because the slice writer picks the IDR
    // fields by its own copy.
    slice.nal_unit_type = 5;
    slice.slice_type = 7;
    slice.pic_parameter_set_id = 0;
    slice.frame_num = 0;
    slice.idr_pic_id = 0;
    slice.disable_deblocking_filter_idc = 1;
    hdr.nal_unit_type = 5;
    EXPECT_EQ(hdr.Write(bs), 0u);
    EXPECT_EQ(slice.Write(bs), 0u);
    for (int my = 0; my < ch / 16; ++my) {
      for (int mx = 0; mx < cw / 16; ++mx) {
        // The type code takes 9 bits, and PCM samples must start on a byte boundary, so 7 zero
        // bits follow before the 256 luma, 64 U and 64 V bytes.
        bs->WriteUe(25);  // I_PCM
        bs->AlignWithZeros();
        for (int r = 0; r < 16; ++r) {
          for (int c = 0; c < 16; ++c) bs->WriteBits(8, y[(my * 16 + r) * cw + mx * 16 + c]);
        }
        for (const std::vector<uint8_t>* p : {&u, &v}) {
          for (int r = 0; r < 8; ++r) {
            for (int c = 0; c < 8; ++c) bs->WriteBits(8, (*p)[(my * 8 + r) * cw / 2 + mx * 8 + c]);
          }
        }
      }
    }
    EXPECT_EQ(WriteTrailingBits(bs), 0u);
    // Overflow is checked once, after the last write, before the stream is packed.
    EXPECT_FALSE(bs->overflow());
    std::vector<uint8_t> packed;
    EXPECT_EQ(codec_test::AppendAnnexB(*bs, &packed), 0u);
    delete bs;
    return packed;
  }

  // The visible window in I420.
  std::vector<uint8_t> Visible() const {
    const int cw = (width + 15) & ~15;
    std::vector<uint8_t> out;
    // Copies only the top left width by height samples of each coded row, as a decoder does after
    // cropping. For 24x30 the result is 720 + 180 + 180 = 1080 bytes.
    for (int r = 0; r < height; ++r) out.insert(out.end(), y.begin() + r * cw, y.begin() + r * cw + width);
    for (const std::vector<uint8_t>* p : {&u, &v}) {
      for (int r = 0; r < height / 2; ++r) {
        out.insert(out.end(), p->begin() + r * cw / 2, p->begin() + r * cw / 2 + width / 2);
      }
    }
    return out;
  }
};

// Gives the first match in stream order, or -1 if the field never occurs. The fields looked up
// here can't be negative, so -1 clearly means not coded.
int64_t FieldOf(const std::vector<Section>& sections, const std::string& name) {
  for (const Section& s : sections) {
    for (const Field& f : s.fields) {
      if (f.name == name) return f.value;
    }
  }
  return -1;
}

TEST(EncHeaders, FfmpegTracesAndDecodesPcmPictures) {
  struct Row {
    int w, h, profile, level, full_range, text_bits;
    int64_t crop_right, crop_bottom, width_mbs_minus1;
  };
  const Row rows[] = {
      {1920, 1080, 100, 40, 0, 0, 0, 4, 119},
      {1080, 1920, 100, 40, 1, 1, 4, 0, 67},
      {16, 16, 66, 10, 1, 1, -1, -1, 0},
      {24, 30, 77, 11, 0, 0, 4, 1, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.w);
    PcmStream s;
    s.width = row.w;
    s.height = row.h;
    s.profile = row.profile;
    s.level = row.level;
    s.full_range = row.full_range;
    const std::string path = tqn::test::tmp_path("pcm.264");
    ASSERT_TRUE(tqn::test::write_file(path, s.Write()));
    // This first stream has the text bits at 0, so that the header tracer accepts it.
    const std::vector<Section> trace = Trace(FFMPEG, path);
    EXPECT_EQ(FieldOf(trace, "profile_idc"), row.profile);
    EXPECT_EQ(FieldOf(trace, "level_idc"), row.level);
    EXPECT_EQ(FieldOf(trace, "pic_width_in_mbs_minus1"), row.width_mbs_minus1);
    EXPECT_EQ(FieldOf(trace, "frame_crop_right_offset"), row.crop_right);
    EXPECT_EQ(FieldOf(trace, "frame_crop_bottom_offset"), row.crop_bottom);
    EXPECT_EQ(FieldOf(trace, "video_full_range_flag"), row.full_range);
    // The text bits after the constraint flags: ffmpeg's header tracer and format probe refuse
    // them as reserved bits, its decoder reads past them.
    s.text_bits = row.text_bits;
    // Write rebuilds the same planes, so only the text bits can differ from the stream traced
    // above.
    ASSERT_TRUE(tqn::test::write_file(path, s.Write()));
    std::vector<uint8_t> frames;
    // Naming the format skips the probe, which would refuse a stream with the text bits set.
    ASSERT_TRUE(FfmpegFrames(FFMPEG, path, &frames, "-f h264"));
    // Compared inside EXPECT_TRUE so that a mismatch prints two sizes and not the samples; a
    // 1920x1080 frame has 3110400 bytes.
    EXPECT_TRUE(frames == s.Visible()) << frames.size() << " vs " << s.Visible().size();
  }
}

}  // namespace
}  // namespace codec_test
