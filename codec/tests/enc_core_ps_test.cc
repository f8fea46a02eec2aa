// The encoder core's parameter sets and slice layout: what it writes is read back by codec I's
// parsers (SPS values, cropping and VUI, the PPS family per profile and multi-PPS setting, the
// PPS choice per frame, the slice-header template) and how the slices divide the rows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/avc/bitstream.h"
#include "codec/avc/nal.h"
#include "codec/encoder/encoder_core.h"
#include "codec/tests/annexb.h"
#include "codec/tests/ffmpeg_trace.h"
#include "tools/testing/files.h"

namespace {

using namespace ns_avc;

// Output buffer and the bitstream writing into it. The member order matters: members are
// constructed in declaration order, and Create takes buf.data(), so buf has to stand before bs.
// Resizing buf later would leave bs writing to freed memory.
struct Units {
  std::vector<uint8_t> buf = std::vector<uint8_t>(16384);
  std::unique_ptr<hvqCEncBitstream> bs{hvqCEncBitstream::Create(buf.data(), 16384, nullptr)};
  // Every NAL unit written so far into the manager; returns the unit types in order.
  std::vector<int> Parse(hvqCNalManager* m) {
    // Works on the raw units, which lie back to back without start codes. A recorded position is
    // the end of a unit in bits, so one unit's end is the next one's start.
    std::vector<int> types;
    uint32_t begin = 0;
    for (uint32_t k = 0; k < bs->bit_position_count(); ++k) {
      // The division loses nothing only because a finished unit ends on a byte boundary.
      const uint32_t end = bs->bit_positions()[k] / 8;
      hvqCNalUnitHeader h;
      // The header byte holds one zero bit, two bits of nal_ref_idc and five of type. 0x67 gives
      // (0x67 >> 5) & 3 = 3 and 0x67 & 31 = 7, an SPS.
      h.nal_ref_idc = (buf[begin] >> 5) & 3;
      h.nal_unit_type = buf[begin] & 31;
      types.push_back(h.nal_unit_type);
      hvqCDecBitstream in;
      // The header byte is already taken apart above, so the parser starts one byte later and gets
      // one byte less.
      in.Init(buf.data() + begin + 1, static_cast<int>(end - begin - 1));
      // EXPECT rather than ASSERT, because gtest's fatal assertions do not compile in a function
      // that returns a value.
      EXPECT_EQ(m->AddNal(&in, h, 0), 0u) << "unit " << k << " type " << h.nal_unit_type;
      begin = end;
    }
    return types;
  }
};

// Base configuration of the tests: 3 reference frames, CAVLC, transform 1, and zero in the fields
// not set here. The coded size goes in whole macroblocks, the display size may be smaller, and the
// source size starts equal to the display size. Tests change single fields before SetLayerConfig.
hvqEncLayerConfig Layer(int profile, int coded_w, int coded_h, int w, int h) {
  hvqEncLayerConfig c = {};
  c.profile_idc = profile;
  c.level_idc = 40;
  c.coded_width = coded_w;
  c.coded_height = coded_h;
  c.width = w;
  c.height = h;
  c.src_width = w;
  c.src_height = h;
  c.num_ref_frames = 3;
  c.cavlc = 1;
  c.transform = 1;
  return c;
}

TEST(EncCoreParams, SpsValuesCroppingAndVui) {
  // Sizes are expected in macroblocks minus one and cropping in units of two luma samples. For
  // 1920x1088 shown as 1920x1080: 1920 / 16 - 1 = 119, 1088 / 16 - 1 = 67, and (1088 - 1080) / 2 =
  // 4 at the bottom. The coded width of 0 must give 0, not -1.
  struct Case {
    int coded_w, coded_h, w, h;
    int device_mode, device_or_rt, full_range;
    int width_minus1, height_minus1, crop, right, bottom;
  } cases[] = {
      {1920, 1088, 1920, 1080, 0, 0, 0, 119, 67, 1, 0, 4},
      {1088, 1920, 1080, 1920, 0, 0, 0, 67, 119, 1, 4, 0},
      {16, 16, 16, 16, 1, 0, 0, 0, 0, 0, 0, 0},       // narrower than 32 samples
      {0, 16, 2, 2, 0, 1, 1, 0, 0, 0, 0, 0},          // display larger than coded: no crop
      {176, 144, 170, 138, 1, 1, 0, 10, 8, 1, 3, 3},  // truncated halves
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.coded_w << "x" << c.coded_h);
    hvqEncLayerConfig cfg = Layer(100, c.coded_w, c.coded_h, c.w, c.h);
    cfg.device_mode = c.device_mode;
    cfg.device_or_rt = c.device_or_rt;
    cfg.full_range = c.full_range;
    // This value and the next come back under other names: 5 as reserved_zero_3bits, and
    // ref_rule_a as the flag that allows gaps in frame_num.
    cfg.md_non_standard = 5;
    cfg.ref_rule_a = 1;
    hvqCEncoderCore core(0, 0);
    ASSERT_EQ(core.CreateTools(), 0u);
    ASSERT_EQ(core.SetLayerConfig(&cfg), 0u);
    Units u;
    ASSERT_EQ(core.WriteSps(u.bs.get()), 0u);
    hvqCNalManager m;
    // Parse also fills the manager, so it has to run before FindSps.
    EXPECT_EQ(u.Parse(&m), std::vector<int>{7});
    const hvqCSpsNal* s = m.FindSps(0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->profile_idc, 100);
    EXPECT_EQ(s->reserved_zero_3bits, 5);
    EXPECT_EQ(s->level_idc, 40);
    EXPECT_EQ(s->max_num_ref_frames, 3);
    EXPECT_EQ(s->gaps_in_frame_num_value_allowed_flag, 1);
    EXPECT_EQ(s->pic_order_cnt_type, 0);
    // 12 + 4 = 16 bits, so frame_num counts to 65535 before it wraps, as FrameNumPocAndIdrPicId
    // expects of the counter. The picture order count below has the same width.
    EXPECT_EQ(s->log2_max_frame_num_minus4, 12);
    EXPECT_EQ(s->log2_max_pic_order_cnt_lsb_minus4, 12);
    EXPECT_EQ(s->pic_width_in_mbs_minus1, c.width_minus1);
    EXPECT_EQ(s->pic_height_in_map_units_minus1, c.height_minus1);
    EXPECT_EQ(s->frame_cropping_flag, c.crop);
    EXPECT_EQ(s->frame_crop_left_offset, 0);
    EXPECT_EQ(s->frame_crop_top_offset, 0);
    EXPECT_EQ(s->frame_crop_right_offset, c.right);
    EXPECT_EQ(s->frame_crop_bottom_offset, c.bottom);
    // Either setting alone brings in the VUI; the condition groups as (device_mode ||
    // device_or_rt) ? 1 : 0. The third row has only the aspect ratio part, the fourth only the
    // video signal part, the fifth both.
    EXPECT_EQ(s->vui_parameters_present_flag, c.device_mode || c.device_or_rt ? 1 : 0);
    if (s->vui_parameters_present_flag) {
      ASSERT_NE(s->vui, nullptr);
      EXPECT_EQ(s->vui->aspect_ratio_info_present_flag, c.device_mode);
      if (c.device_mode) {
        EXPECT_EQ(s->vui->aspect_ratio_idc, 1);
      }
      EXPECT_EQ(s->vui->video_signal_type_present_flag, c.device_or_rt);
      if (c.device_or_rt) {
        EXPECT_EQ(s->vui->video_format, 5);
        EXPECT_EQ(s->vui->video_full_range_flag, c.full_range);
      }
      EXPECT_EQ(s->vui->timing_info_present_flag, 0);
      EXPECT_EQ(s->vui->bitstream_restriction_flag, 0);
    }
  }
}

TEST(EncCoreParams, PpsFamilyPerProfile) {
  struct Pps {
    int id, cabac, wp, t8x8;
  };
  // With multi set, the profile decides which kinds exist: High has six, Main lacks the two with
  // the 8x8 transform (2 and 4), Baseline has only kind 0. Without it, a single PPS goes out under
  // id 0 and its content follows cavlc and wp, except for Baseline, which keeps kind 0 even when
  // CABAC and weighting are asked for.
  struct Case {
    int profile, multi, cavlc, wp;
    std::vector<Pps> family;
  } cases[] = {
      {100, 1, 1, 0, {{0, 0, 0, 0}, {1, 0, 1, 0}, {2, 0, 1, 1}, {3, 1, 1, 0}, {4, 1, 1, 1}, {5, 1, 0, 0}}},
      {77, 1, 0, 0, {{0, 0, 0, 0}, {1, 0, 1, 0}, {3, 1, 1, 0}, {5, 1, 0, 0}}},
      {66, 1, 0, 1, {{0, 0, 0, 0}}},
      {77, 0, 0, 1, {{0, 1, 1, 0}}},  // kind 3 under id 0
      {77, 0, 0, 0, {{0, 1, 0, 0}}},  // kind 5
      {100, 0, 1, 1, {{0, 0, 1, 0}}}, // kind 1
      {100, 0, 1, 0, {{0, 0, 0, 0}}},
      {100, 0, 7, 1, {{0, 0, 0, 0}}}, // an unknown entropy value: kind 0
      {66, 0, 0, 1, {{0, 0, 0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "profile " << c.profile << " multi " << c.multi
                                      << " cavlc " << c.cavlc << " wp " << c.wp);
    hvqEncLayerConfig cfg = Layer(c.profile, 64, 48, 64, 48);
    cfg.rt_tools_b = c.multi;
    cfg.cavlc = c.cavlc;
    cfg.wp = c.wp;
    hvqCEncoderCore core(0, 0);
    ASSERT_EQ(core.CreateTools(), 0u);
    ASSERT_EQ(core.SetLayerConfig(&cfg), 0u);
    Units u;
    // The SPS goes first because the PPSs refer to SPS 0. It also accounts for the extra unit in
    // the size check below.
    ASSERT_EQ(core.WriteSps(u.bs.get()), 0u);
    hvqCNalHdrWriter header;
    ASSERT_EQ(core.WritePpsFamily(u.bs.get(), &header), 0u);
    hvqCNalManager m;
    const std::vector<int> types = u.Parse(&m);
    ASSERT_EQ(types.size(), c.family.size() + 1);
    for (size_t i = 0; i < c.family.size(); ++i) {
      SCOPED_TRACE(i);
      // Here i is the position in the family, not the id. The two part where kinds are left out:
      // for Main, position 2 holds id 3 and position 3 holds id 5.
      const Pps& want = c.family[i];
      const hvqCPpsNal* p = m.FindPps(want.id);
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(p->seq_parameter_set_id, 0);
      EXPECT_EQ(p->entropy_coding_mode_flag, want.cabac);
      EXPECT_EQ(p->weighted_pred_flag, want.wp);
      EXPECT_EQ(p->transform_8x8_mode_flag, want.t8x8);
      // Follows from the 3 reference frames set by Layer: 3 - 1 = 2.
      EXPECT_EQ(p->num_ref_idx_l0_default_active_minus1, 2);
      // The writer at the family position holds it.
      EXPECT_EQ(core.pps(static_cast<int>(i))->pic_parameter_set_id, want.id);
    }
  }
  // Any other profile writes no family.
  hvqEncLayerConfig cfg = Layer(88, 64, 48, 64, 48);
  hvqCEncoderCore core(0, 0);
  ASSERT_EQ(core.CreateTools(), 0u);
  ASSERT_EQ(core.SetLayerConfig(&cfg), 0u);
  Units u;
  hvqCNalHdrWriter header;
  EXPECT_EQ(hvq::MagnitudeOf(core.WritePpsFamily(u.bs.get(), &header)), kEncCoreProfile);
  // No SPS was written here, so a count of 0 shows that the refused call left no finished unit
  // behind.
  EXPECT_EQ(u.bs->bit_position_count(), 0u);
}

TEST(EncCoreParams, PpsChoicePerFrame) {
  // With multi set and no qmatrix, weighting leads to kinds 1 to 4: CAVLC takes 1 or 2, CABAC 3 or
  // 4, the higher one for transform 2. CABAC without weighting gives 5 for transform 1 only. The
  // other rows fall back to 0.
  struct Case {
    int multi, cavlc, wp, qmatrix, transform, kind;
  } cases[] = {
      {1, 1, 1, 0, 1, 1}, {1, 1, 1, 0, 2, 2}, {1, 0, 1, 0, 1, 3}, {1, 0, 1, 0, 2, 4},
      {1, 0, 0, 0, 1, 5},
      {1, 0, 0, 0, 2, 0},  // CABAC, no weighting, 8x8 allowed: no rule holds
      {1, 1, 0, 0, 1, 0}, {1, 0, 1, 1, 1, 0},
      {0, 0, 1, 0, 2, 0}, {0, 1, 1, 0, 1, 0},  // one PPS: always 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.multi << c.cavlc << c.wp << c.qmatrix << c.transform);
    hvqEncLayerConfig cfg = Layer(100, 64, 48, 64, 48);
    cfg.rt_tools_b = c.multi;
    cfg.cavlc = c.cavlc;
    cfg.wp = c.wp;
    cfg.qmatrix_frame = c.qmatrix;
    cfg.transform = c.transform;
    hvqCEncoderCore core(0, 0);
    ASSERT_EQ(core.CreateTools(), 0u);
    ASSERT_EQ(core.SetLayerConfig(&cfg), 0u);
    Units u;
    hvqCNalHdrWriter header;
    ASSERT_EQ(core.WriteSps(u.bs.get()), 0u);
    ASSERT_EQ(core.WritePpsFamily(u.bs.get(), &header), 0u);
    // Starts at a value that is no kind, so a SelectPps that succeeds without storing a result
    // fails the comparison.
    int kind = -1;
    ASSERT_EQ(core.SelectPps(&kind), 0u);
    EXPECT_EQ(kind, c.kind);
    ASSERT_EQ(core.FindPps(kind), 0u);
    ASSERT_NE(core.selected_pps(), nullptr);
    // A kind serves directly as the id to look up. With one PPS that id is 0 whatever the PPS
    // contains; it may well be a CABAC one, as PpsFamilyPerProfile shows.
    EXPECT_EQ(core.selected_pps()->pic_parameter_set_id, c.multi ? c.kind : 0);
  }
  // No family written yet: no writer holds the id.
  hvqEncLayerConfig cfg = Layer(100, 64, 48, 64, 48);
  cfg.rt_tools_b = 1;
  hvqCEncoderCore core(0, 0);
  ASSERT_EQ(core.CreateTools(), 0u);
  ASSERT_EQ(core.SetLayerConfig(&cfg), 0u);
  // Configuration and tools are in place, so the unwritten family is the only reason for the
  // refusal.
  EXPECT_EQ(hvq::MagnitudeOf(core.FindPps(3)), hvq::kNotAvailable);
}

TEST(EncCoreParams, SliceRowsMoveWithFrameNum) {
  // Bands are inclusive row ranges. A slice gets at least two rows where the picture has them,
  // which caps the count: 9 rows asked for 8 slices give 9 / 2 = 4. Rows left over by the division
  // go to the last slice at frame_num 0 and 2, but to the first at 1: 17 rows in 4 slices are 4,
  // 4, 4, 5 or 5, 4, 4, 4.
  struct Case {
    int rows, slices, frame_num;
    std::vector<std::pair<int, int>> bands;  // rows
  } cases[] = {
      {17, 4, 0, {{0, 3}, {4, 7}, {8, 11}, {12, 16}}},
      {17, 4, 1, {{0, 4}, {5, 8}, {9, 12}, {13, 16}}},
      {17, 4, 2, {{0, 3}, {4, 7}, {8, 11}, {12, 16}}},
      {3, 3, 0, {{0, 2}}},
      {3, 3, 1, {{0, 2}}},
      {9, 8, 0, {{0, 1}, {2, 3}, {4, 5}, {6, 8}}},
      {68, 1, 1, {{0, 67}}},
      {1, 1, 0, {{0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.rows << " rows " << c.slices << " slices frame_num "
                                      << c.frame_num);
    // Any width above one macroblock makes row numbers differ from macroblock addresses, so a
    // mix-up of the two would show.
    const int mb_w = 5;
    hvqEncLayerConfig cfg = Layer(66, 16 * mb_w, 16 * c.rows, 16 * mb_w, 16 * c.rows);
    hvqCEncoderCore core(0, 0);
    ASSERT_EQ(core.CreateTools(), 0u);
    ASSERT_EQ(core.SetLayerConfig(&cfg), 0u);
    Units u;
    hvqCNalHdrWriter header;
    ASSERT_EQ(core.WriteSps(u.bs.get()), 0u);
    ASSERT_EQ(core.WritePpsFamily(u.bs.get(), &header), 0u);
    ASSERT_EQ(core.FindPps(0), 0u);
    // The arguments are frame type, frame_num, picture order count, idr_pic_id and the number of
    // active references. These values, the slice count and the chosen PPS must be set before
    // SetupSliceHeader, which builds the header and partition from them.
    core.SetFrameValues(0, c.frame_num, c.frame_num, 2, 1);
    core.SetSliceCount(c.slices);
    ASSERT_EQ(core.SetupSliceHeader(2, 1), 0u);
    // Must be fatal: the loop below indexes the entries by the expected count.
    ASSERT_EQ(core.slice_summary().count, static_cast<int>(c.bands.size()));
    EXPECT_EQ(core.slice_summary().slice_type, 0);
    const auto& e = core.partition().entries();
    for (size_t i = 0; i < c.bands.size(); ++i) {
      // Entries hold the first and last macroblock address, both inclusive. Rows 4 to 7 at width 5
      // become 5 * 4 = 20 and 5 * (7 + 1) - 1 = 39.
      EXPECT_EQ(e[i].first, static_cast<unsigned>(mb_w * c.bands[i].first)) << i;
      EXPECT_EQ(e[i].second, static_cast<unsigned>(mb_w * (c.bands[i].second + 1) - 1)) << i;
    }
  }
}

TEST(EncCoreParams, SliceHeaderTemplateReadsBack) {
  for (int frame_type : {2, 0}) {
    SCOPED_TRACE(frame_type);
    hvqEncLayerConfig cfg = Layer(100, 64, 48, 64, 48);
    cfg.rt_tools_b = 1;
    // CABAC, weighting and transform 2 lead to PPS 4. Its weighting flag is what puts the weight
    // table into the P slice header, and its nonzero id shows that the header names the chosen
    // PPS.
    cfg.cavlc = 0;
    cfg.wp = 1;
    cfg.transform = 2;
    // The value must not be 1, since a slice header then carries no filter offsets. The two
    // offsets differ in sign and size, so swapping them or losing a sign would be noticed.
    cfg.disable_deblocking_filter_idc = 2;
    cfg.slice_alpha_c0_offset_div2 = -3;
    cfg.slice_beta_offset_div2 = 4;
    hvqCEncoderCore core(0, 0);
    ASSERT_EQ(core.CreateTools(), 0u);
    ASSERT_EQ(core.SetLayerConfig(&cfg), 0u);
    Units u;
    hvqCNalHdrWriter header;
    ASSERT_EQ(core.WriteSps(u.bs.get()), 0u);
    ASSERT_EQ(core.WritePpsFamily(u.bs.get(), &header), 0u);
    int kind = -1;
    ASSERT_EQ(core.SelectPps(&kind), 0u);
    ASSERT_EQ(kind, 4);
    ASSERT_EQ(core.FindPps(kind), 0u);
    const bool idr = frame_type == 2;
    // An IDR picture has frame_num and order count 0. The P picture uses 7 and 9, unequal so that
    // an exchange of the two is caught.
    core.SetFrameValues(frame_type, idr ? 0 : 7, idr ? 0 : 9, 300, 2);
    if (!idr) {
      // Weights have to be in place before SetupSliceHeader. With denominator 5 the neutral weight
      // is 32, so 40 scales by 1.25: a sample of 100 becomes 125, then 123 with the offset of -2.
      core.weights().luma_log2_weight_denom = 5;
      core.weights().luma_weight_l0_flag[0] = 1;
      core.weights().luma_weight_l0[0] = 40;
      core.weights().luma_offset_l0[0] = -2;
    }
    ASSERT_EQ(core.SetupSliceHeader(idr ? 3 : 2, idr ? 5 : 1), 0u);
    // The slice as a slice encoder writes it from the template.
    hvqCSliceHdrWriter slice = *core.slice_header();
    // Set on a copy, so the core's template stays as it was for further slices.
    slice.first_mb_in_slice = 0;
    hvqCNalHdrWriter nal = *core.nal_header();
    ASSERT_EQ(nal.Write(u.bs.get()), 0u);
    ASSERT_EQ(slice.Write(u.bs.get()), 0u);
    // Brings the unit to a byte boundary, which the division by 8 in Parse relies on. No
    // macroblock data comes before it, because only the header is read back.
    ASSERT_EQ(WriteTrailingBits(u.bs.get()), 0u);
    hvqCNalManager m;
    const std::vector<int> types = u.Parse(&m);
    ASSERT_EQ(types.back(), idr ? 5 : 1);
    ASSERT_EQ(m.slices().size(), 1u);
    const hvqCSliceNalHeader& h = *m.slices()[0].header;
    EXPECT_EQ(h.nal_ref_idc, idr ? 3 : 2);
    // Slice types 5 to 9 mean the same as 0 to 4 but promise one type for the whole picture; the
    // remainder accepts both forms, so 7 counts as 2.
    EXPECT_EQ(h.slice_type % 5, idr ? 2 : 0);
    EXPECT_EQ(h.pic_parameter_set_id, 4);
    EXPECT_EQ(h.frame_num, idr ? 0 : 7);
    if (idr) {
      EXPECT_EQ(h.idr_pic_id, 300);
    }
    EXPECT_EQ(h.pic_order_cnt_lsb, idr ? 0 : 9);
    if (!idr) {
      // Two active references give 1, while the PPS default is 2 (three frames), so the header has
      // to override the default.
      EXPECT_EQ(h.num_ref_idx_l0_active_minus1, 1);
      EXPECT_EQ(h.weights.luma_log2_weight_denom, 5);
      EXPECT_EQ(h.weights.luma_weight_l0[0], 40);
      EXPECT_EQ(h.weights.luma_offset_l0[0], -2);
    }
    EXPECT_EQ(h.disable_deblocking_filter_idc, 2);
    EXPECT_EQ(h.slice_alpha_c0_offset_div2, -3);
    EXPECT_EQ(h.slice_beta_offset_div2, 4);
  }
}

TEST(EncCoreParams, OwnSeiCarriesTheLayerValues) {
  hvqEncLayerConfig cfg = Layer(77, 1920, 1088, 1920, 1080);
  // Source, coded and display sizes all differ here, so the values read back show which are
  // carried: source, then coded. The height comes back as 1088, not 1080.
  cfg.src_width = 2560;
  cfg.src_height = 1440;
  cfg.frame_value_a = 0x200;
  cfg.frame_value_b = 3;
  hvqCEncoderCore core(0, 0);
  ASSERT_EQ(core.CreateTools(), 0u);
  ASSERT_EQ(core.SetLayerConfig(&cfg), 0u);
  Units u;
  ASSERT_EQ(core.WriteAssistInfoSei(u.bs.get()), 0u);
  ASSERT_EQ(u.bs->bit_position_count(), 1u);
  EXPECT_EQ(u.buf[0], 0x06);  // nal_ref_idc 0, type 6
  hvqCVideoAssistInfoSEIParser sei;
  hvqCDecBitstream in;
  in.Init(u.buf.data() + 1, static_cast<int>(u.bs->bit_positions()[0] / 8 - 1));
  ASSERT_EQ(sei.Process(&in), 0u);
  EXPECT_EQ(sei.value[0], 2560);
  EXPECT_EQ(sei.value[1], 1440);
  EXPECT_EQ(sei.value[2], 1920);
  EXPECT_EQ(sei.value[3], 1088);
  EXPECT_EQ(sei.hint[0], 0x200u);
  EXPECT_EQ(sei.hint[1], 3u);
}

// An I picture as the core lays it out (own SEI, SPS, the six PPSs of High with multi-PPS, one
// slice of PCM macroblocks from the template) as ffmpeg's header tracer reads it.
TEST(EncCoreParams, FfmpegReadsTheParameterSetsOfAnIPicture) {
  // The coded size is 4 x 3 = 12 macroblocks, the number written below. Display is 4 samples
  // smaller each way, which gives crop offsets of 4 / 2 = 2.
  hvqEncLayerConfig cfg = Layer(100, 64, 48, 60, 44);
  cfg.rt_tools = 1;
  cfg.rt_tools_b = 1;
  cfg.cavlc = 1;
  cfg.transform = 2;  // CAVLC without weighting: no rule holds, PPS 0
  cfg.device_or_rt = 1;
  cfg.full_range = 1;
  hvqCEncoderCore core(0, 0);
  ASSERT_EQ(core.CreateTools(), 0u);
  ASSERT_EQ(core.SetLayerConfig(&cfg), 0u);
  std::vector<uint8_t> raw(65536);
  std::unique_ptr<hvqCEncBitstream> bs(hvqCEncBitstream::Create(raw.data(), 65536, nullptr));
  hvqCNalHdrWriter header;
  // The order of these calls is the order of NAL types expected from the trace: 6, 7, six times 8,
  // then the slice.
  ASSERT_EQ(core.WriteAssistInfoSei(bs.get()), 0u);
  ASSERT_EQ(core.WriteSps(bs.get()), 0u);
  ASSERT_EQ(core.WritePpsFamily(bs.get(), &header), 0u);
  int kind = -1;
  ASSERT_EQ(core.SelectPps(&kind), 0u);
  ASSERT_EQ(kind, 0);
  ASSERT_EQ(core.FindPps(kind), 0u);
  core.SetFrameValues(2, 0, 0, 2, 1);
  ASSERT_EQ(core.SetupSliceHeader(3, 5), 0u);
  hvqCNalHdrWriter nal = *core.nal_header();
  hvqCSliceHdrWriter slice = *core.slice_header();
  ASSERT_EQ(nal.Write(bs.get()), 0u);
  ASSERT_EQ(slice.Write(bs.get()), 0u);
  for (int mb = 0; mb < 12; ++mb) {
    // A plain Exp-Golomb code is a valid macroblock type only because PPS 0 uses CAVLC; under
    // CABAC this loop would not produce a readable slice.
    bs->WriteUe(25);  // I_PCM
    // PCM samples start on a byte boundary, with zero bits before them. The 384 bytes are 256 luma
    // and 2 * 64 chroma samples.
    bs->AlignWithZeros();
    for (int k = 0; k < 384; ++k) bs->WriteBits(8, static_cast<uint32_t>((mb * 7 + k) & 255));
  }
  ASSERT_EQ(WriteTrailingBits(bs.get()), 0u);
  std::vector<uint8_t> packed;
  // The bitstream holds bare units; ffmpeg needs the Annex B byte stream with start codes.
  ASSERT_EQ(codec_test::AppendAnnexB(*bs, &packed), 0u);
  const std::string path = tqn::test::tmp_path("core_ps.264");
  ASSERT_TRUE(tqn::test::write_file(path, packed));
  const std::vector<codec_test::Section> trace = codec_test::Trace(FFMPEG, path);
  EXPECT_EQ(codec_test::TraceNalTypes(trace), (std::vector<int>{6, 7, 8, 8, 8, 8, 8, 8, 5}));
  std::vector<int64_t> ids;
  // None of these fields can be -1, so one missing from the trace fails its check.
  int64_t crop_right = -1, crop_bottom = -1, full_range = -1, idr_pic_id = -1;
  for (const auto& sec : trace) {
    for (const auto& f : sec.fields) {
      // The slice header has a field of the same name. Without the title check its 0 would be
      // added as a seventh id.
      if (f.name == "pic_parameter_set_id" && sec.title.find("Picture Parameter Set") != std::string::npos) {
        ids.push_back(f.value);
      }
      if (f.name == "frame_crop_right_offset") crop_right = f.value;
      if (f.name == "frame_crop_bottom_offset") crop_bottom = f.value;
      if (f.name == "video_full_range_flag") full_range = f.value;
      if (f.name == "idr_pic_id") idr_pic_id = f.value;
    }
  }
  EXPECT_EQ(ids, (std::vector<int64_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(crop_right, 2);
  EXPECT_EQ(crop_bottom, 2);
  EXPECT_EQ(full_range, 1);
  EXPECT_EQ(idr_pic_id, 2);
}

TEST(EncCoreFrame, NalRefIdcByLayerTypeAndHint) {
  // Without a hint the temporal layer decides: the lowest gives 3, the topmost 0, those between 2,
  // and a tid of -1 gives 0. For a P picture a hint replaces that rule: 0 if its decoded picture
  // is valid, otherwise 2 or 1 depending on its reference flag. Thus tid 0 of 3 layers drops from
  // 3 to 1 in the last row.
  struct Case {
    int frame_type, layers, tid, md_quality, hint, decoded_valid, hint_reference;
    int want;
  } cases[] = {
      {0, 1, 0, 0, 0, 0, 0, 3},  // one layer: 3 everywhere
      {0, 3, 0, 0, 0, 0, 0, 3}, {0, 3, 1, 0, 0, 0, 0, 2}, {0, 3, 2, 0, 0, 0, 0, 0},
      {0, 2, 1, 0, 0, 0, 0, 0}, {0, 4, 2, 0, 0, 0, 0, 2}, {0, 3, -1, 0, 0, 0, 0, 0},
      {2, 3, 2, 0, 1, 1, 0, 3},  // an IDR picture: 3, hint or not
      {4, 1, 0, 0, 0, 0, 0, 0},  // a skip picture without md_quality is no reference
      {4, 1, 0, 1, 0, 0, 0, 3},
      {0, 3, 0, 0, 1, 1, 0, 0},  // the hint's decoded source picture is valid
      {0, 3, 2, 0, 1, 0, 1, 2}, {0, 3, 0, 0, 1, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.frame_type << " " << c.layers << " " << c.tid << " "
                                      << c.hint);
    hvqEncLayerConfig cfg = Layer(66, 64, 48, 64, 48);
    cfg.md_quality = c.md_quality;
    hvqCEncoderCore core(0, 0);
    // CreateTools is left out because this decision works from configuration, hint and frame type
    // alone.
    ASSERT_EQ(core.SetLayerConfig(&cfg), 0u);
    hvqEncRefHint hint;
    hint.has_decoded = 1;
    hint.decoded_valid = c.decoded_valid;
    hint.reference = static_cast<uint8_t>(c.hint_reference);
    if (c.hint) core.SetHint(&hint);
    core.SetFrameType(c.frame_type);
    EXPECT_EQ(core.ComputeNalRefIdc(c.layers, c.tid), c.want);
  }
}

TEST(EncCoreFrame, FrameNumPocAndIdrPicId) {
  hvqCEncoderCore core(0, 0);
  EXPECT_EQ(core.idr_pic_id(), 2);
  // IDR, reference P, non-reference P, IDR: frame_num steps after references only, the counter
  // after every picture, both 0 again at the IDR picture.
  core.ResetIdrCounters();
  // The first argument says whether the picture was a reference, the second whether it was IDR.
  // Only the IDR one moves idr_pic_id, here from 2 to 3.
  core.AdvanceFrameCounters(1, 1);
  EXPECT_EQ(core.idr_pic_id(), 3);
  core.AdvanceFrameCounters(1, 0);
  core.AdvanceFrameCounters(0, 0);
  EXPECT_EQ(core.frame_num(), 2);
  EXPECT_EQ(core.poc(), 3);
  core.ResetIdrCounters();
  EXPECT_EQ(core.frame_num(), 0);
  EXPECT_EQ(core.poc(), 0);
  // Option 0x800002 with 0: this IDR carries 0, the next 2.
  core.SetIdrPicId(0);
  EXPECT_EQ(core.idr_pic_id(), 0);
  core.AdvanceFrameCounters(1, 1);
  // The following id is never below 2, so 0 is followed by 2 and not by 1.
  EXPECT_EQ(core.idr_pic_id(), 2);
  core.SetIdrPicId(65535);
  core.AdvanceFrameCounters(1, 1);
  EXPECT_EQ(core.idr_pic_id(), 2);  // wraps past 0 and 1
  // frame_num wraps to 0 after 65535.
  core.ResetIdrCounters();
  // One reference picture per step from 0 reaches 65535, the largest value of the 16-bit field
  // that the SPS announces. The order count has the same width and wraps along with it.
  for (int i = 0; i < 65535; ++i) core.AdvanceFrameCounters(1, 0);
  EXPECT_EQ(core.frame_num(), 65535);
  core.AdvanceFrameCounters(1, 0);
  EXPECT_EQ(core.frame_num(), 0);
  EXPECT_EQ(core.poc(), 0);
}

TEST(EncCoreParams, MissingPiecesAreRefused) {
  // One core is completed step by step, and at each stage a call is made that still lacks
  // something. The order is the test: creating the tools or setting the configuration earlier
  // would remove the condition that a later check depends on.
  hvqCEncoderCore core(0, 0);
  Units u;
  hvqCNalHdrWriter header;
  EXPECT_EQ(hvq::MagnitudeOf(core.WriteSps(u.bs.get())), hvq::kNullArg);  // no configuration
  hvqEncLayerConfig cfg = Layer(66, 64, 48, 64, 48);
  ASSERT_EQ(core.SetLayerConfig(&cfg), 0u);
  EXPECT_EQ(hvq::MagnitudeOf(core.WritePps(u.bs.get(), &header, 0, 0)), hvq::kNullArg);  // no tools
  ASSERT_EQ(core.CreateTools(), 0u);
  EXPECT_EQ(hvq::MagnitudeOf(core.SetupSliceHeader(3, 5)), hvq::kNullArg);  // no PPS chosen
  EXPECT_EQ(hvq::MagnitudeOf(core.SetLayerConfig(nullptr)), hvq::kNullArg);
}

}  // namespace
