// Output slice headers of the transcoder, written with the encoder's writers over the output
// parameter sets and read back by the decoder's parsers.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "codec/avc/bitstream.h"
#include "codec/encoder/bitstream.h"
#include "codec/encoder/header_writers.h"
#include "codec/transcode/trc_geometry.h"
#include "codec/transcode/trc_slice_header.h"

namespace trc_slice_header_test_cases {

namespace {

using namespace ns_avc;

// Each test gets fresh parameter sets and a fresh parser. bs_ writes into buf_ through a raw
// pointer, so buf_ must not be resized after SetUp.
class TrcSliceHeader : public ::testing::Test {
 protected:
  void SetUp() override {
    // 64x48 is 4 x 3 = 12 macroblocks, so the first_mb_in_slice of 5 used below lies inside the
    // picture.
    ASSERT_EQ(geometry_.SetOutputSize(64, 48, 4, nullptr), 0u);
    bs_.reset(hvqCEncBitstream::Create());
    bs_->Reset(buf_.data(), static_cast<int>(buf_.size()));
    ASSERT_EQ(geometry_.WriteParameterSets(bs_.get(), &nal_, &sps_, &pps_), 0u);
  }

  // Writes the slice header as a NAL unit and parses every unit written so far.
  const hvqCSliceNalHeader* RoundTrip(hvqCSliceHdrWriter* w) {
    // The SPS sets the coded widths of frame_num and pic_order_cnt_lsb, and the PPS the QP that
    // slice_qp_delta counts from.
    w->sps = &sps_;
    w->pps = &pps_;
    // The unit header must agree with the slice writer: its type and nal_ref_idc decide whether
    // idr_pic_id and the marking syntax are parsed.
    nal_.nal_ref_idc = w->nal_ref_idc;
    nal_.nal_unit_type = w->nal_unit_type;
    EXPECT_EQ(nal_.Write(bs_.get()), 0u);
    EXPECT_EQ(w->Write(bs_.get()), 0u);
    EXPECT_EQ(WriteTrailingBits(bs_.get()), 0u);
    uint32_t start = 0;
    for (uint32_t k = 0; k < bs_->bit_position_count(); ++k) {
      // Positions are unit ends in bits, so a unit runs from the previous end to this one. The
      // parameter sets come first, as the slice cannot be parsed without them.
      const uint32_t end = bs_->bit_positions()[k] / 8;
      hvqCNalUnitHeader header;
      header.nal_ref_idc = (buf_[start] >> 5) & 3;
      header.nal_unit_type = buf_[start] & 31;
      hvqCDecBitstream in;
      in.Init(buf_.data() + start + 1, static_cast<int>(end - start - 1));
      EXPECT_EQ(manager_.AddNal(&in, header, 0), 0u) << k;
      start = end;
    }
    // manager_ keeps ownership of the header; null means that no slice was accepted.
    return manager_.slices().empty() ? nullptr : manager_.slices()[0].header.get();
  }

  hvqCTrcGeometry geometry_;
  std::vector<uint8_t> buf_ = std::vector<uint8_t>(4096);
  std::unique_ptr<hvqCEncBitstream> bs_;
  hvqCNalHdrWriter nal_;
  hvqCSpsWriter sps_;
  hvqCPpsWriter pps_;
  hvqCNalManager manager_;
};

TEST_F(TrcSliceHeader, PSliceCarriesTheOutputsNumberingListsAndMarking) {
  hvqCSliceNalHeader input;
  input.nal_ref_idc = 0;  // a non-reference input picture
  input.nal_unit_type = 1;
  input.slice_type = 5;
  input.slice_qp = 40;        // from an input PPS starting at QP 10: its own delta is 30
  input.slice_qp_delta = 30;
  input.cabac_init_idc = 1;
  input.frame_num = 9;
  input.weights.luma_weight_l0_flag[0] = 1;
  hvqRefPicListModification mod;
  mod.ref_pic_list_modification_flag_l0 = 1;
  mod.entries[0] = {0, 1, 0};
  mod.entries[1] = {2, 0, 2};
  mod.entries[2] = {3, 0, 0};
  hvqDecRefPicMarking marking;
  marking.adaptive_ref_pic_marking_mode_flag = 1;
  marking.entries[0] = {4, 0, 0, 0, 3};
  marking.entries[1] = {6, 0, 0, 2, 0};
  // The picture's values replace the input's: nal_ref_idc 1 for 0, frame_num 7 for 9, and three
  // references, read back as minus1 = 2.
  const hvqTrcPictureHeader pic{1, 0, 7, 14, 0, 3, 0, 0, 0, &mod, &marking};
  hvqCSliceHdrWriter w;
  SetSliceHeaderFields(input, pic, &w);
  w.first_mb_in_slice = 5;
  const hvqCSliceNalHeader* h = RoundTrip(&w);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->nal_ref_idc, 1);
  EXPECT_EQ(h->first_mb_in_slice, 5);
  // Types 5 to 9 mean the same as 0 to 4, so the remainder compares only the kind of slice: 0 is
  // P, 2 is I.
  EXPECT_EQ(h->slice_type % 5, 0);
  EXPECT_EQ(h->frame_num, 7);
  EXPECT_EQ(h->pic_order_cnt_lsb, 14);
  EXPECT_EQ(h->num_ref_idx_l0_active_minus1, 2);
  // The absolute QP has to survive, not the delta: 30 would give 40 again only over a PPS starting
  // at 10.
  EXPECT_EQ(h->slice_qp, 40);
  EXPECT_EQ(h->cabac_init_idc, 1);
  EXPECT_EQ(h->weights.luma_weight_l0_flag[0], 0);
  EXPECT_EQ(h->modification.entries[0].abs_diff_pic_num_minus1, 1);
  EXPECT_EQ(h->modification.entries[1].long_term_pic_num, 2);
  EXPECT_EQ(h->modification.entries[2].modification_of_pic_nums_idc, 3);
  EXPECT_EQ(h->marking.adaptive_ref_pic_marking_mode_flag, 1);
  EXPECT_EQ(h->marking.entries[0].max_long_term_frame_idx_plus1, 3);
  EXPECT_EQ(h->marking.entries[1].long_term_frame_idx, 2);
  // The test sets two commands only; operation 0 after them ends the list.
  EXPECT_EQ(h->marking.entries[2].memory_management_control_operation, 0);
}

// The input is a P slice in a type 1 unit; the picture header alone turns it into an IDR, whose
// marking is flags instead of a command list.
TEST_F(TrcSliceHeader, AnOutputIdrIsAnIntraSliceOfType5) {
  hvqCSliceNalHeader input;
  input.nal_ref_idc = 3;
  input.nal_unit_type = 1;
  input.slice_type = 5;
  input.slice_qp = 30;
  hvqDecRefPicMarking marking;
  marking.long_term_reference_flag = 1;
  const hvqTrcPictureHeader pic{3, 1, 0, 0, 5, 3, 1, 0, 0, nullptr, &marking};
  hvqCSliceHdrWriter w;
  SetSliceHeaderFields(input, pic, &w);
  const hvqCSliceNalHeader* h = RoundTrip(&w);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->nal_unit_type, 5);
  EXPECT_EQ(h->nal_ref_idc, 3);
  EXPECT_EQ(h->slice_type % 5, 2);
  EXPECT_EQ(h->idr_pic_id, 5);
  EXPECT_EQ(h->slice_qp, 30);
  EXPECT_EQ(h->marking.long_term_reference_flag, 1);
  EXPECT_EQ(h->disable_deblocking_filter_idc, 1);
}

}  // namespace
}  // namespace trc_slice_header_test_cases
