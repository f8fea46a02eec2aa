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

void IdrHeader(int first_mb, BitWriter* w, int idr_pic_id = 0) {
  w->u(8, 0x65).ue(first_mb).ue(7).ue(0).u(4, 0).ue(idr_pic_id);  // I slices, frame_num 0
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
  // A refused picture does not come out and is no longer in progress; a good one comes out.
  if (c.kind != 0) {
    EXPECT_EQ(core.output(), nullptr);
    EXPECT_EQ(core.mbs_to_decode(), 0);
  } else {
    EXPECT_NE(core.output(), nullptr);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, DecodeRefusal, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// --- the decode core's picture checks, over whole access units and NAL unit by NAL unit ---

using Nal = std::vector<uint8_t>;

// An IDR slice of count good macroblocks from first.
Nal IdrSlice(int first, int count, int idr_pic_id = 0) {
  return One([&](BitWriter* w) {
    IdrHeader(first, w, idr_pic_id);
    for (int i = 0; i < count; ++i) GoodMb(w);
  })[0];
}

// A P slice (one active reference) of count skipped macroblocks from first.
Nal PSlice(int first, int count, int frame_num) {
  return One([&](BitWriter* w) {
    w->u(8, 0x41).ue(first).ue(5).ue(0).u(4, frame_num);
    w->u(1, 0).u(1, 0).u(1, 0);  // no override, no modification, sliding window
    w->se(0).ue(0).se(0).se(0);
    w->ue(count);
  })[0];
}

struct CoreCase {
  const char* name;
  int input_mode;
  std::vector<std::vector<Nal>> calls;  // the NAL units of each Decode call
  std::vector<uint32_t> kinds;          // low half of each call's result
  std::vector<bool> pictures;           // whether each call hands out a picture
};

std::vector<CoreCase> CoreCases() {
  const Nal sps = Sps(), pps = Pps(), pps_qp30 = codec_test::CraftedPps(false, 30);
  const Nal wide_sps = codec_test::CraftedSps(kMbW + 1, kMbH);
  return {
      {"ParameterSetsOnly", 0, {{sps, pps}}, {0}, {false}},
      {"PpsAfterTheSlices", 0, {{sps, pps, IdrSlice(0, 4), pps_qp30}}, {0xFF44}, {false}},
      {"SameFirstMacroblockTwice", 0, {{sps, pps, IdrSlice(0, 2), IdrSlice(0, 2)}}, {0xFFF2}, {false}},
      {"SlicesOutOfOrder", 0, {{sps, pps, IdrSlice(2, 2), IdrSlice(0, 2)}}, {0}, {true}},
      {"NoSliceAtMacroblockZero", 0, {{sps, pps, IdrSlice(2, 2)}}, {0xFF43}, {false}},
      {"SlicesDisagree", 0, {{sps, pps, IdrSlice(0, 2), IdrSlice(2, 2, 1)}}, {0xFF42}, {false}},
      // An incomplete picture is refused and leaves nothing behind for the next one.
      {"HalfAPicture", 0, {{sps, pps, IdrSlice(0, 2)}, {IdrSlice(0, 4)}}, {0xFF3E, 0}, {false, true}},
      {"FrameNumFollows", 0, {{sps, pps, IdrSlice(0, 4)}, {PSlice(0, 4, 1)}}, {0, 0}, {true, true}},
      {"FrameNumGapNotAllowed", 0, {{sps, pps, IdrSlice(0, 4)}, {PSlice(0, 4, 2)}}, {0, 0xFF40}, {true, false}},
      {"NonIdrBeforeAnySequence", 0, {{sps, pps, PSlice(0, 4, 1)}}, {0xFF41}, {false}},
      // A replaced SPS of another size is taken on only by an IDR picture.
      {"SizeChangeWithoutIdr", 0, {{sps, pps, IdrSlice(0, 4)}, {wide_sps, pps, PSlice(0, 6, 1)}, {IdrSlice(0, 6)}},
       {0, 0xFF41, 0}, {true, false, true}},
      {"NalByNal", 1, {{sps}, {pps}, {IdrSlice(0, 2)}, {IdrSlice(2, 2)}, {PSlice(0, 1, 1)}, {PSlice(1, 3, 1)}},
       {0, 0, 0, 0, 0, 0}, {false, false, false, true, false, true}},
      {"NalByNalOutOfOrder", 1, {{sps}, {pps}, {IdrSlice(2, 2)}, {IdrSlice(0, 2)}}, {0, 0, 0, 0},
       {false, false, false, true}},
      {"NalByNalSameFirstMacroblockTwice", 1, {{sps}, {pps}, {IdrSlice(0, 2)}, {IdrSlice(0, 2)}}, {0, 0, 0, 0xFFF2},
       {false, false, false, false}},
      // A slice may not run into one that came before it (0xFF3C); one that starts inside a
      // slice decoded before it finds its first macroblock decoded (0xFF68).
      {"NalByNalIntoTheNextSlice", 1, {{sps}, {pps}, {IdrSlice(2, 2)}, {IdrSlice(0, 3)}}, {0, 0, 0, 0xFF3C},
       {false, false, false, false}},
      {"NalByNalOverlap", 1, {{sps}, {pps}, {IdrSlice(0, 3)}, {IdrSlice(2, 2)}}, {0, 0, 0, 0xFF68},
       {false, false, false, false}},
      // A parameter set that changes under a picture in progress ends the picture.
      {"NalByNalPpsMidPicture", 1, {{sps}, {pps}, {IdrSlice(0, 2)}, {pps_qp30}, {IdrSlice(0, 4)}},
       {0, 0, 0, 0xFF44, 0}, {false, false, false, false, true}},
  };
}

class DecodeCoreChecks : public ::testing::TestWithParam<CoreCase> {};

TEST_P(DecodeCoreChecks, ResultsAndPictures) {
  const CoreCase& c = GetParam();
  ns_avc::hvqDecodeBlock block;
  block.input_mode = c.input_mode;
  ns_avc::hvqCDecodeCore core(block);
  ASSERT_EQ(c.calls.size(), c.kinds.size());
  for (size_t i = 0; i < c.calls.size(); ++i) {
    codec_test::AccessUnit au;
    au.nals = c.calls[i];
    const hvq::Result r = codec_test::DecodeAu(&core, au);
    EXPECT_EQ(hvq::KindOf(r), c.kinds[i]) << "call " << i << std::hex << " result " << r;
    EXPECT_EQ(core.output() != nullptr, c.pictures[i]) << "call " << i;
    if (hvq::Failed(r)) {
      EXPECT_EQ(core.mbs_to_decode(), 0) << "call " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, DecodeCoreChecks, ::testing::ValuesIn(CoreCases()),
                         [](const ::testing::TestParamInfo<CoreCase>& i) { return std::string(i.param.name); });

// Slices decoded in another order, or NAL unit by NAL unit, give the same picture.
TEST(DecodeCore, OrderAndInputModeGiveTheSamePicture) {
  auto decode = [](int mode, const std::vector<std::vector<Nal>>& calls) {
    ns_avc::hvqDecodeBlock block;
    block.input_mode = mode;
    ns_avc::hvqCDecodeCore core(block);
    std::vector<uint8_t> frame;
    for (const auto& nals : calls) {
      codec_test::AccessUnit au;
      au.nals = nals;
      EXPECT_EQ(codec_test::DecodeAu(&core, au), 0u);
      if (core.output() != nullptr) frame = codec_test::OutputFrame(core);
    }
    return frame;
  };
  const auto whole = decode(0, {{Sps(), Pps(), IdrSlice(0, 4)}});
  ASSERT_EQ(whole.size(), static_cast<size_t>(kMbW * kMbH * 256 * 3 / 2));
  EXPECT_EQ(decode(0, {{Sps(), Pps(), IdrSlice(3, 1), IdrSlice(0, 3)}}).size(), whole.size());
  EXPECT_EQ(decode(1, {{Sps()}, {Pps()}, {IdrSlice(0, 4)}}), whole);
  EXPECT_EQ(decode(1, {{Sps()}, {Pps()}, {IdrSlice(0, 1)}, {IdrSlice(1, 3)}}),
            decode(0, {{Sps(), Pps(), IdrSlice(1, 3), IdrSlice(0, 1)}}));
}

// After the wait for an IDR picture is asked for, non-IDR pictures are refused with kind 128
// until an IDR picture comes; asking again with another value clears the wait.
TEST(DecodeCore, WaitForAnIdrPicture) {
  ns_avc::hvqCDecodeCore core;
  auto call = [&](std::vector<Nal> nals) {
    codec_test::AccessUnit au;
    au.nals = std::move(nals);
    return hvq::MagnitudeOf(codec_test::DecodeAu(&core, au));
  };
  ASSERT_EQ(call({Sps(), Pps(), IdrSlice(0, 4)}), 0u);
  EXPECT_EQ(core.Param(ns_avc::kParamWaitIdr, 1, nullptr), 0u);
  EXPECT_EQ(call({PSlice(0, 4, 1)}), ns_avc::kKindWaitIdr);
  EXPECT_EQ(core.output(), nullptr);
  EXPECT_EQ(call({PSlice(0, 4, 1)}), ns_avc::kKindWaitIdr);
  EXPECT_EQ(call({IdrSlice(0, 4)}), 0u);
  EXPECT_EQ(call({PSlice(0, 4, 1)}), 0u);
  EXPECT_EQ(core.Param(ns_avc::kParamWaitIdr, 1, nullptr), 0u);
  EXPECT_EQ(core.Param(ns_avc::kParamWaitIdr, 0, nullptr), 0u);
  EXPECT_EQ(call({PSlice(0, 4, 2)}), 0u);
}

// Abort drops a picture in progress (input mode 1); the next picture starts afresh.
TEST(DecodeCore, AbortDropsThePictureInProgress) {
  ns_avc::hvqDecodeBlock block;
  block.input_mode = 1;
  ns_avc::hvqCDecodeCore core(block);
  for (const Nal& n : {Sps(), Pps(), IdrSlice(0, 2)}) {
    codec_test::AccessUnit au;
    au.nals = {n};
    ASSERT_EQ(codec_test::DecodeAu(&core, au), 0u);
  }
  EXPECT_EQ(core.mbs_to_decode(), 2);
  core.Abort();
  EXPECT_EQ(core.mbs_to_decode(), 0);
  codec_test::AccessUnit au;
  au.nals = {IdrSlice(0, 4)};
  EXPECT_EQ(codec_test::DecodeAu(&core, au), 0u);
  EXPECT_NE(core.output(), nullptr);
}

}  // namespace
