// Output geometry of the transcoder: canvas size checks, level selection, placement and
// margins, the canvas growing for a larger input, and the output parameter sets read back.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "codec/encoder/bitstream.h"
#include "codec/encoder/header_writers.h"
#include "codec/avc/bitstream.h"
#include "codec/avc/nal.h"
#include "codec/transcode/trc_geometry.h"

namespace trc_geometry_test_cases {

namespace {

using namespace ns_avc;

TEST(TrcGeometry, SizeRequestsAreCheckedAndEqualValuesChangeNothing) {
  hvqCTrcGeometry g;
  bool changed = false;
  ASSERT_EQ(g.SetOutputSize(1920, 1080, 4, &changed), 0u);
  EXPECT_TRUE(changed);
  struct Case {
    int w, h, r;
    uint32_t kind;
  } cases[] = {
      {1921, 1080, 4, 0xFFBD}, {1920, 0, 4, 0xFFBD},   {-2, 16, 4, 0xFFBD},
      {4112, 2304, 3, 0xFFB4},  // 37,008 macroblocks
      {8704, 16, 3, 0xFFB4},    // 544 columns: 544^2 > 8 x MaxFS
      {1920, 1080, 2, 0xFFAC},  {1920, 1080, 12, 0xFFAC},
      {4096, 2304, 6, 0xFFAC},  // 36,864 macroblocks hold 5 frames
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hvq::KindOf(g.SetOutputSize(c.w, c.h, c.r, &changed)), c.kind) << c.w << "x" << c.h;
    EXPECT_FALSE(changed);
    EXPECT_EQ(g.width, 1920);
    EXPECT_EQ(g.ref_frames, 4);
  }
  ASSERT_EQ(g.SetOutputSize(1920, 1080, 4, &changed), 0u);
  EXPECT_FALSE(changed);
  EXPECT_EQ(g.level_idc, 40);
  EXPECT_EQ(g.params.max_long_term_idx, 2);
  EXPECT_EQ(g.params.aligned_height, 1088);
  EXPECT_EQ(g.params.mv_range_v, 512);
}

TEST(TrcGeometry, LevelsFollowTheStandardTable) {
  struct Case {
    int w_mbs, h_mbs, r, level_idc;
  } cases[] = {
      {1, 1, 3, 10},     {11, 9, 3, 11},   // QCIF at 30 fps needs 2,970 macroblocks/s
      {120, 68, 4, 40},  {128, 68, 4, 42},  // 8,704 macroblocks: level 4.2's MaxFS
      {120, 68, 5, 50},  {256, 144, 5, 52},  // 36,864 macroblocks at 30 fps exceed level 5.1's rate
  };
  for (const Case& c : cases) {
    int index = -1, idc = -1;
    ASSERT_EQ(hvqCTrcGeometry::SelectLevel(30.0, c.w_mbs, c.h_mbs, c.r, &index, &idc), 0u);
    EXPECT_EQ(idc, c.level_idc) << c.w_mbs << "x" << c.h_mbs;
  }
  int index = 0, idc = 0;
  EXPECT_EQ(hvq::KindOf(hvqCTrcGeometry::SelectLevel(120.0, 256, 144, 5, &index, &idc)), 0xFFBDu);
}

TEST(TrcGeometry, PlacementAndCentring) {
  hvqCTrcGeometry g;
  ASSERT_EQ(g.SetOutputSize(1920, 1080, 4, nullptr), 0u);
  for (auto [x, y, aw, ah] : std::vector<std::array<int, 4>>{
           {1920, 0, 0, 0}, {0, 1080, 0, 0}, {0, 0, 1936, 0}, {640, 0, 640, 0}, {0, 32, 0, 16}}) {
    EXPECT_EQ(hvq::KindOf(g.SetPlacement(x, y, aw, ah)), 0xFFBDu) << x << " " << y;
  }
  // Centred with an odd difference: the extra column goes to the right.
  ASSERT_EQ(g.SetPlacement(-1, -1, 0, 0), 0u);
  ASSERT_EQ(g.UpdateMargins(81, 45), 0u);
  EXPECT_EQ(g.left, 19);
  EXPECT_EQ(g.right, 20);
  EXPECT_EQ(g.top, 11);
  EXPECT_EQ(g.bottom, 12);
  // Centred within an area of the canvas.
  ASSERT_EQ(g.SetPlacement(-1, 0, 960, 0), 0u);
  ASSERT_EQ(g.UpdateMargins(40, 45), 0u);
  EXPECT_EQ(g.left, 10);
  EXPECT_EQ(g.right, 70);
  EXPECT_EQ(g.top, 0);
  // A fixed position that leaves no room for the input is refused; the margins stay.
  ASSERT_EQ(g.SetPlacement(1280, 0, 0, 0), 0u);
  EXPECT_EQ(hvq::KindOf(g.UpdateMargins(81, 45)), 0xFFBDu);
  EXPECT_EQ(g.right, 70);
  ASSERT_EQ(g.UpdateMargins(40, 45), 0u);
  EXPECT_EQ(g.left, 80);
  EXPECT_EQ(g.right, 0);
  const hvqTrcCanvasLayout l = g.Layout();
  EXPECT_EQ(l.input_width_mbs, 40);
  EXPECT_TRUE(l.OutsideInput(0, 79));
  EXPECT_FALSE(l.OutsideInput(44, 80));
  EXPECT_TRUE(l.OutsideInput(45, 80));
}

TEST(TrcGeometry, ALargerInputIdrGrowsTheCanvas) {
  hvqCTrcGeometry g;
  bool reinit = false;
  ASSERT_EQ(g.SetOutputSize(640, 480, 11, nullptr), 0u);
  ASSERT_EQ(g.SetPlacement(-1, -1, 0, 0), 0u);
  ASSERT_EQ(g.FitInputIdr(320, 240, 0, 0, &reinit), 0u);
  EXPECT_FALSE(reinit);
  EXPECT_EQ(g.left, 10);
  EXPECT_EQ(g.top, 7);
  EXPECT_EQ(g.bottom, 8);
  // 1920x1088 with 4 lines cropped: the canvas becomes 1920x1080; 11 references still fit the
  // level 5.1 buffer (184,320 / 8,160 = 22).
  ASSERT_EQ(g.FitInputIdr(1920, 1088, 0, 4, &reinit), 0u);
  EXPECT_TRUE(reinit);
  EXPECT_EQ(g.width, 1920);
  EXPECT_EQ(g.height, 1080);
  EXPECT_EQ(g.ref_frames, 11);
  EXPECT_EQ(g.left, 0);
  EXPECT_EQ(g.input_height_mbs, 68);
  // A fixed position counts into the size the input needs.
  ASSERT_EQ(g.SetPlacement(320, 0, 0, 0), 0u);
  ASSERT_EQ(g.FitInputIdr(1920, 1088, 0, 4, &reinit), 0u);
  EXPECT_TRUE(reinit);
  EXPECT_EQ(g.width, 2240);
  EXPECT_EQ(g.left, 20);
  EXPECT_EQ(g.ref_frames, 11);
  // An input too large for any canvas is refused.
  EXPECT_TRUE(hvq::Failed(g.FitInputIdr(8192, 8192, 0, 0, &reinit)));
  EXPECT_EQ(g.width, 2240);
}

TEST(TrcGeometry, ParameterSetsReadBack) {
  hvqCTrcGeometry g;
  ASSERT_EQ(g.SetOutputSize(1920, 1080, 4, nullptr), 0u);
  std::vector<uint8_t> buf(4096);
  std::unique_ptr<hvqCEncBitstream> bs(hvqCEncBitstream::Create());
  ASSERT_NE(bs, nullptr);
  bs->Reset(buf.data(), static_cast<int>(buf.size()));
  hvqCNalHdrWriter nal;
  hvqCSpsWriter sps;
  hvqCPpsWriter pps;
  ASSERT_EQ(g.WriteParameterSets(bs.get(), &nal, &sps, &pps), 0u);
  ASSERT_EQ(bs->bit_position_count(), 2u);
  // Each unit is read back by the decoder's own parsers (neither set holds an escape).
  hvqCNalManager manager;
  uint32_t start = 0;
  for (uint32_t k = 0; k < 2; ++k) {
    const uint32_t end = bs->bit_positions()[k] / 8;
    ASSERT_GT(end, start + 1);
    EXPECT_EQ(buf[start], k == 0 ? 0x67 : 0x68);
    hvqCNalUnitHeader header;
    header.nal_ref_idc = 3;
    header.nal_unit_type = k == 0 ? 7 : 8;
    hvqCDecBitstream in;
    in.Init(buf.data() + start + 1, static_cast<int>(end - start - 1));
    ASSERT_EQ(manager.AddNal(&in, header, 0), 0u) << k;
    start = end;
  }
  const hvqCSpsNal* s = manager.FindSps(0);
  const hvqCPpsNal* p = manager.FindPps(0);
  ASSERT_NE(s, nullptr);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(s->profile_idc, 100);
  EXPECT_EQ(s->level_idc, 40);
  EXPECT_EQ(s->max_num_ref_frames, 4);
  EXPECT_EQ(s->frame_cropping_flag, 1);
  EXPECT_EQ(s->frame_crop_right_offset, 0);
  EXPECT_EQ(s->frame_crop_bottom_offset, 4);
  EXPECT_EQ(s->log2_max_frame_num_minus4, 12);
  EXPECT_EQ(s->log2_max_pic_order_cnt_lsb_minus4, 12);
  EXPECT_EQ(s->gaps_in_frame_num_value_allowed_flag, 1);
  EXPECT_EQ(s->pic_width_in_mbs_minus1, 119);
  EXPECT_EQ(s->pic_height_in_map_units_minus1, 67);
  EXPECT_EQ(s->vui_parameters_present_flag, 0);
  EXPECT_EQ(p->entropy_coding_mode_flag, 1);
  EXPECT_EQ(p->weighted_pred_flag, 1);
  EXPECT_EQ(p->num_ref_idx_l0_default_active_minus1, 3);
  EXPECT_EQ(p->deblocking_filter_control_present_flag, 1);
  EXPECT_EQ(p->transform_8x8_mode_flag, 0);
  // A canvas of whole macroblocks has no cropping.
  ASSERT_EQ(g.SetOutputSize(1280, 720, 3, nullptr), 0u);
  bs->Reset(buf.data(), static_cast<int>(buf.size()));
  ASSERT_EQ(g.WriteParameterSets(bs.get(), &nal, &sps, &pps), 0u);
  EXPECT_EQ(sps.frame_cropping_flag, 0);
  EXPECT_EQ(sps.level_idc, 31);
}

}  // namespace
}  // namespace trc_geometry_test_cases
