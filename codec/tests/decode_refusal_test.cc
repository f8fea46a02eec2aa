// The macroblock decoder's refusals: pictures crafted in CAVLC with one out-of-range or
// impossible syntax value each, checked for the kind of the result. Good macroblocks around the
// damaged one are I_16x16 DC macroblocks without residual.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "codec/tests/bit_writer.h"
#include "codec/tests/decode_driver.h"

namespace {

using codec_test::BitWriter;

constexpr int kMbW = 2, kMbH = 2;

std::vector<uint8_t> Sps() { return codec_test::CraftedSps(kMbW, kMbH); }
std::vector<uint8_t> Pps() { return codec_test::CraftedPps(false, 26); }

void IdrHeader(int first_mb, BitWriter* w) {
  w->u(8, 0x65).ue(first_mb).ue(7).ue(0).u(4, 0).ue(0);  // I slices, frame_num 0, idr_pic_id 0
  w->u(1, 0).u(1, 0);                                    // marking
  w->se(0).ue(0).se(0).se(0);                            // slice_qp_delta, deblocking on
}

// A P slice with frame_num 1; active references 1 unless overridden. More than one names the
// one picture (frame_num 0) at every index: pic num 1 - 1, then 0 + 16 wrapping to 0.
void PHeader(int first_mb, int active, BitWriter* w) {
  w->u(8, 0x41).ue(first_mb).ue(5).ue(0).u(4, 1);
  w->u(1, active != 1);
  if (active != 1) w->ue(active - 1);
  w->u(1, active != 1);
  if (active != 1) {
    w->ue(0).ue(0);
    for (int i = 1; i < active; ++i) w->ue(1).ue(15);
    w->ue(3);
  }
  w->u(1, 0);  // sliding window
  w->se(0).ue(0).se(0).se(0);
}

// I_16x16, DC prediction, no coded luma or chroma: mb_type 3 (in I slices), chroma DC,
// mb_qp_delta 0, an empty Intra16x16 DC block (coeff_token "1" with nC 0).
void GoodMb(BitWriter* w, uint32_t mb_type = 3, uint32_t chroma = 0) { w->ue(mb_type).ue(chroma).se(0).u(1, 1); }

struct Case {
  const char* name;
  uint32_t kind;  // low half of the result; 0 for success
  bool p_picture;
  std::function<std::vector<std::vector<uint8_t>>()> slices;  // slice NAL units of the picture
};

std::vector<std::vector<uint8_t>> One(const std::function<void(BitWriter*)>& write) {
  BitWriter w;
  write(&w);
  w.trailing();
  return {w.bytes()};
}

const Case kCases[] = {
    {"GoodPicture", 0, false,
     [] {
       // Horizontal chroma where the left neighbour exists, plane where all three do.
       return One([](BitWriter* w) {
         IdrHeader(0, w);
         GoodMb(w);
         GoodMb(w, 3, 1);
         GoodMb(w, 3, 2);
         GoodMb(w, 3, 3);
       });
     }},
    {"MbTypeAbove26", 0xFF3B, false, [] { return One([](BitWriter* w) { IdrHeader(0, w); w->ue(27); }); }},
    {"TextMbTypeInPlainDecoder", 0xFF3B, false, [] { return One([](BitWriter* w) { IdrHeader(0, w); w->ue(26); }); }},
    {"ChromaModeAbove3", 0xFF33, false, [] { return One([](BitWriter* w) { IdrHeader(0, w); w->ue(3).ue(4); }); }},
    {"ChromaHorizontalAtLeftEdge", 0xFF39, false,
     [] { return One([](BitWriter* w) { IdrHeader(0, w); w->ue(3).ue(1); }); }},
    {"ChromaVerticalAtTopEdge", 0xFF39, false,
     [] {
       return One([](BitWriter* w) {
         IdrHeader(0, w);
         GoodMb(w);
         GoodMb(w, 3, 2);
       });
     }},
    {"Intra16x16VerticalAtTopEdge", 0xFF39, false,
     [] { return One([](BitWriter* w) { IdrHeader(0, w); w->ue(1); }); }},
    {"Intra4x4VerticalAtTopEdge", 0xFF39, false,
     [] {
       // Block 0: prev_intra4x4_pred_mode_flag 0, rem 0 below the predicted DC: vertical.
       return One([](BitWriter* w) { IdrHeader(0, w); w->ue(0).u(1, 0).u(3, 0); });
     }},
    {"PlaneWithoutTopLeftInOtherSlice", 0xFF39, false,
     [] {
       // Macroblock 3 has its left and top in its slice, its top-left in the slice before.
       auto first = One([](BitWriter* w) {
         IdrHeader(0, w);
         GoodMb(w);
       });
       auto second = One([](BitWriter* w) {
         IdrHeader(1, w);
         GoodMb(w);
         GoodMb(w);
         GoodMb(w, 3, 3);
       });
       return std::vector<std::vector<uint8_t>>{first[0], second[0]};
     }},
    {"CbpAbove47", 0xFF37, false,
     [] {
       return One([](BitWriter* w) {
         IdrHeader(0, w);
         w->ue(0);
         for (int k = 0; k < 16; ++k) w->u(1, 1);  // predicted modes (DC)
         w->ue(0).ue(48);
       });
     }},
    {"QpDeltaAbove25", 0xFF36, false, [] { return One([](BitWriter* w) { IdrHeader(0, w); w->ue(3).ue(0).se(26); }); }},
    {"QpDeltaBelowMinus26", 0xFF36, false,
     [] { return One([](BitWriter* w) { IdrHeader(0, w); w->ue(3).ue(0).se(-27); }); }},
    {"MoreMacroblocksThanThePicture", 0xFF3C, false,
     [] {
       return One([](BitWriter* w) {
         IdrHeader(0, w);
         for (int i = 0; i < kMbW * kMbH + 1; ++i) GoodMb(w);
       });
     }},
    {"GoodPPicture", 0, true,
     [] {
       return One([](BitWriter* w) {
         PHeader(0, 1, w);
         w->ue(1);  // one skipped
         w->ue(0).ue(0).ue(0).ue(0);  // P_L0_16x16, mvd (0, 0), cbp 0
         w->ue(2);  // the last two skipped
       });
     }},
    {"MbTypeAbove31InP", 0xFF3B, true, [] { return One([](BitWriter* w) { PHeader(0, 1, w); w->ue(0).ue(32); }); }},
    {"SkipRunPastThePicture", 0xFF3C, true, [] { return One([](BitWriter* w) { PHeader(0, 1, w); w->ue(5); }); }},
    {"SubMbTypeAbove3", 0xFF3A, true,
     [] { return One([](BitWriter* w) { PHeader(0, 1, w); w->ue(0).ue(3).ue(4).ue(0).ue(0).ue(0); }); }},
    {"RefIdxNotBelowActiveCount", 0xFF38, true,
     [] { return One([](BitWriter* w) { PHeader(0, 3, w); w->ue(0).ue(0).ue(3); }); }},
    {"RefIdxBelowActiveCount", 0, true,
     [] {
       return One([](BitWriter* w) {
         PHeader(0, 3, w);
         w->ue(0).ue(0).ue(2).se(0).se(0).ue(0);  // P_L0_16x16 on index 2
         w->ue(3);
       });
     }},
    {"InterCbpAbove47", 0xFF37, true,
     [] { return One([](BitWriter* w) { PHeader(0, 1, w); w->ue(0).ue(0).se(0).se(0).ue(48); }); }},
};

class DecodeRefusal : public ::testing::TestWithParam<Case> {};

TEST_P(DecodeRefusal, ResultKind) {
  const Case& c = GetParam();
  ns_avc::hvqCDecodeCore core;
  codec_test::AccessUnit au;
  au.nals = {Sps(), Pps()};
  if (c.p_picture) {
    codec_test::AccessUnit idr = au;
    BitWriter w;
    IdrHeader(0, &w);
    for (int i = 0; i < kMbW * kMbH; ++i) GoodMb(&w);
    w.trailing();
    idr.nals.push_back(w.bytes());
    ASSERT_EQ(codec_test::DecodeAu(&core, idr), 0u);
    au.nals.clear();
  }
  for (auto& s : c.slices()) au.nals.push_back(std::move(s));
  const hvq::Result r = codec_test::DecodeAu(&core, au);
  EXPECT_EQ(hvq::KindOf(r), c.kind) << std::hex << r;
  // A picture comes out even when its slice data was refused.
  EXPECT_NE(core.output(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, DecodeRefusal, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace
