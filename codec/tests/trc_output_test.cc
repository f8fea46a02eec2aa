// The transcoder's slice layouts and the assembly of its output bytes.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "codec/encoder/bitstream.h"
#include "codec/transcode/trc_output.h"

namespace trc_output_test_cases {

namespace {

using namespace ns_avc;

// Checks how slices are laid out on the canvas and how finished units become one output buffer.
// Slice tables hold the first macroblock of each slice plus one closing entry, the end, and this
// helper returns both so that a test can compare a whole table at once. The layout tests move
// input slices onto a larger canvas, plan the coding steps and confirm that table and plan agree.
// The fixture at the end fills real bitstream writers and passes them to Collect, which joins
// their units and rewinds the writers.
std::vector<int> Firsts(const hvqTrcSliceTable& t) {
  return std::vector<int>(t.first_mb, t.first_mb + t.count + 1);
}

TEST(TrcOutput, InputSlicesBeyondTheEighthJoinItsRange) {
  hvqTrcSliceTable t;
  for (int i = 0; i < 12; ++i) t.AddInputSlice(i, i * 10);
  t.End(200);
  EXPECT_EQ(t.count, 8);
  // Slices 8 to 11 start no range of their own, so the last range runs from 70 to the end at 200.
  EXPECT_EQ(Firsts(t), (std::vector<int>{0, 10, 20, 30, 40, 50, 60, 70, 200}));
  EXPECT_EQ(hvqTrcSliceTable::RangeOf(11), 7);
  EXPECT_EQ(hvqTrcSliceTable::RangeOf(3), 3);
  // Moved onto a 10x6 canvas with the 4-wide input at column 3, row 1.
  hvqTrcSliceTable in;
  in.AddInputSlice(0, 0);
  in.AddInputSlice(1, 6);  // input row 1, column 2
  in.End(16);
  // A slice can be added after End; the end is then set again.
  in.AddInputSlice(2, 8);  // a row start: the slice starts with that row's left margin
  in.End(16);
  hvqTrcSliceTable out;
  // The layout is 10 x 6 with margins left 3, right 3, top 1, bottom 1. Input 0 maps to canvas row
  // 1, taken from its left margin: 10. Input 6 is row 1, column 2, so row 2, column 5: 25. Input 8
  // starts row 2, so canvas row 3: 30. The end is the whole canvas, 60.
  ShiftSliceTable(in, 4, {10, 6, 3, 3, 1, 1, 4, 4}, &out);
  EXPECT_EQ(Firsts(out), (std::vector<int>{10, 25, 30, 60}));
}

// Every canvas macroblock is coded exactly once, each output slice is one raster run from its
// first macroblock, and the slices follow each other.
TEST(TrcOutput, TranscodedSlicesCoverTheCanvasOnce) {
  struct Case {
    hvqTrcCanvasLayout layout;
    std::vector<int> slices;  // input first macroblocks
  } cases[] = {
      {{10, 6, 3, 3, 1, 1, 4, 4}, {0, 6, 8, 13}},
      {{4, 4, 0, 0, 0, 0, 4, 4}, {0}},
      {{6, 5, 1, 0, 0, 2, 5, 3}, {0, 5, 7}},   // no right margin: slices end on input MBs
      {{7, 5, 0, 2, 2, 0, 5, 3}, {0, 4, 5, 14}},
  };
  for (const Case& c : cases) {
    const hvqTrcCanvasLayout& l = c.layout;
    const int iw = l.input_width_mbs, ih = l.input_height_mbs;
    std::vector<int> coded;               // canvas macroblocks in coding order
    std::vector<std::pair<int, int>> out_slices;  // (first, count)
    hvqTrcSliceTable in;
    for (size_t i = 0; i < c.slices.size(); ++i) in.AddInputSlice(static_cast<int>(i), c.slices[i]);
    in.End(iw * ih);
    hvqTrcSliceTable shifted;
    ShiftSliceTable(in, iw, l, &shifted);
    for (size_t i = 0; i < c.slices.size(); ++i) {
      const int a = c.slices[i];
      // The last slice has no successor and runs to the end of the input.
      const int count = (i + 1 < c.slices.size() ? c.slices[i + 1] : iw * ih) - a;
      hvqTrcSliceStep steps[64];
      const int n = PlanTranscodeSlice(a, count, iw, ih, l, steps, 64);
      ASSERT_GT(n, 0);
      bool open = false;
      for (int k = 0; k < n; ++k) {
        const hvqTrcSliceStep& st = steps[k];
        // A margin slice is complete in itself, so it may not appear while a content slice is
        // open. In the first layout such slices must cover macroblocks 0 to 9, since the first
        // content slice starts at 10.
        if (st.kind == hvqTrcSliceStep::kMarginSlice) {
          ASSERT_FALSE(open);
          out_slices.push_back({st.first, st.count});
        } else {
          if (!open) {
            out_slices.push_back({st.first, 0});
            // The table and the plan compute the start separately; they must agree, or the table
            // would give a slice another first macroblock than the one coded first.
            EXPECT_EQ(st.first, shifted.first_mb[i]) << i;
            open = true;
          }
          out_slices.back().second += st.count;
          if (st.ends_slice) open = false;
        }
        for (int m = 0; m < st.count; ++m) coded.push_back(st.first + m);
      }
      EXPECT_FALSE(open) << "slice " << i << " not ended";
    }
    std::vector<int> all(l.width_mbs * l.height_mbs);
    for (size_t m = 0; m < all.size(); ++m) all[m] = static_cast<int>(m);
    // Comparing the order, not just the set, catches gaps, repeats and steps out of raster order
    // together.
    EXPECT_EQ(coded, all);
    int next = 0;
    for (const auto& [first, count] : out_slices) {
      EXPECT_EQ(first, next);
      next = first + count;
    }
  }
  hvqTrcSliceStep steps[2];
  // A valid input that needs more steps than the array holds is refused with -1. The next call
  // asks for macroblocks up to 10 + 7 = 17 of an input of 16.
  EXPECT_EQ(PlanTranscodeSlice(0, 16, 4, 4, {10, 6, 3, 3, 1, 1, 4, 4}, steps, 2), -1);
  EXPECT_EQ(PlanTranscodeSlice(10, 7, 4, 4, {10, 6, 3, 3, 1, 1, 4, 4}, steps, 2), -1);
}

TEST(TrcOutput, CanvasSliceLayouts) {
  hvqTrcSliceTable t;
  SplitEvenRows(4, 10, 11, &t);
  // Eleven rows over four slices are shared out as 3, 3, 3 and 2.
  EXPECT_EQ(Firsts(t), (std::vector<int>{0, 30, 60, 90, 110}));
  SplitEvenRows(16, 2, 20, &t);  // at most 8 slices
  EXPECT_EQ(t.count, 8);
  // Twenty rows over eight slices are 2.5 each; the first slice takes 3 rows of 2 macroblocks.
  EXPECT_EQ(t.first_mb[1], 6);
  SplitEvenRows(1, 10, 11, &t);
  EXPECT_EQ(Firsts(t), (std::vector<int>{0, 110}));
  SplitEvenRows(4, 10, 3, &t);  // fewer rows than slices
  EXPECT_EQ(t.count, 1);

  hvqCTrcRegionList regions;
  SplitAtRegions(4, 10, 8, regions, &t);
  // Without regions there is nothing to split at, so one slice covers the canvas whatever number
  // is asked for.
  EXPECT_EQ(Firsts(t), (std::vector<int>{0, 80}));
  std::vector<uint8_t> plane(64 * 64, 0);
  hvqPictureRecord r{};
  r.plane[0] = r.plane[1] = r.plane[2] = plane.data();
  r.width = r.height = 32;
  r.stride[0] = r.stride[1] = 64;
  r.regionX = 0;
  r.regionY = 4;
  // The region is measured in macroblocks and matches the 32 x 32 picture.
  r.regionWidth = r.regionHeight = 2;
  hvqTrcRegionRequest req{&r, 1, kRegionReplace};
  ASSERT_EQ(regions.SetRegions(&req, 10, 8), 0u);
  std::vector<uint32_t> map(80, 0);
  ASSERT_EQ(regions.BuildMbStatusMap(map.data(), {10, 8, 0, 0, 0, 0, 10, 8}), 0u);
  SplitAtRegions(4, 10, 8, regions, &t);  // rows 4..5: split at (4 + 6) / 2
  EXPECT_EQ(Firsts(t), (std::vector<int>{0, 50, 80}));
  SplitAtRegions(1, 10, 8, regions, &t);
  EXPECT_EQ(t.count, 1);
}

class TrcCollect : public ::testing::Test {
 protected:
  // Returns a writer holding the given units; PushBitPos after each one marks its end, so Collect
  // sees separate units. Growing buffers_ moves the inner vectors but not their bytes, so earlier
  // writers keep valid pointers.
  hvqCEncBitstream* Writer(const std::vector<std::vector<uint8_t>>& units) {
    buffers_.emplace_back(1024);
    hvq::Result r = 1;
    writers_.emplace_back(hvqCEncBitstream::Create(buffers_.back().data(), 1024, &r));
    hvqCEncBitstream* bs = writers_.back().get();
    for (const auto& u : units) {
      for (uint8_t b : u) bs->WriteBits(8, b);
      bs->Flush();
      EXPECT_EQ(bs->PushBitPos(), 0u);
    }
    return bs;
  }
  std::vector<std::vector<uint8_t>> buffers_;
  std::vector<std::unique_ptr<hvqCEncBitstream>> writers_;
};

TEST_F(TrcCollect, UnitsGoOutInSliceOrderWithStartCodesAndEscapes) {
  hvqCEncBitstream* w[2] = {Writer({{0x67, 0x64}, {0x68, 0xEE}}), Writer({{0x65, 0x00, 0x00, 0x01, 0x80}})};
  hvqCTrcOutputBuffer out;
  hvqTranscodeOutput o{};
  ASSERT_EQ(out.Collect(w, 2, 2, 64, &o), 0u);
  // A four-byte start code precedes each unit. In the last one the payload 0, 0, 1 would look like
  // a start code, so a 3 is inserted after the two zeros.
  const std::vector<uint8_t> want = {0, 0, 0, 1, 0x67, 0x64, 0, 0, 0, 1, 0x68, 0xEE,
                                     0, 0, 0, 1, 0x65, 0, 0, 3, 1, 0x80};
  ASSERT_EQ(o.length, static_cast<int>(want.size()));
  EXPECT_EQ(std::vector<uint8_t>(o.data, o.data + o.length), want);
  EXPECT_EQ(o.capacity, 64);
  EXPECT_EQ(o.info_size, 20);
  EXPECT_EQ(o.frame_info[2], 2u);
  // The writers were rewound: collecting again gives nothing.
  EXPECT_EQ(w[0]->bit_position_count(), 0u);
  ASSERT_EQ(out.Collect(w, 2, 0, 64, &o), 0u);
  EXPECT_EQ(o.length, 0);
  EXPECT_EQ(o.frame_info[2], 0u);
}

TEST_F(TrcCollect, OutputBeyondTheBufferHasLengthZeroAndFails) {
  std::vector<uint8_t> big(40, 0x11);
  // Each unit takes 4 + 40 = 44 bytes, so the first fits into 64 and the second does not. The
  // length must still be 0, not 44, and the writers are rewound even though the call fails.
  hvqCEncBitstream* w[2] = {Writer({big}), Writer({big})};
  hvqCTrcOutputBuffer out;
  hvqTranscodeOutput o{};
  EXPECT_EQ(hvq::KindOf(out.Collect(w, 2, 0, 64, &o)), 0xFF80u);
  EXPECT_EQ(o.length, 0);
  EXPECT_EQ(w[1]->bit_position_count(), 0u);
  EXPECT_EQ(hvq::KindOf(out.Collect(w, 2, 0, 64, nullptr)), 0xFFBFu);
  // The buffer only grows.
  ASSERT_EQ(out.Reserve(128), 0u);
  ASSERT_EQ(out.Reserve(16), 0u);
  EXPECT_EQ(out.capacity(), 128);
}

}  // namespace
}  // namespace trc_output_test_cases
