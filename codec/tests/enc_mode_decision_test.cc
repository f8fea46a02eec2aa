// The mode decision's pieces that stand alone: the search range and its clamp (the inverted
// range of a vector range below 19 included), the candidate list rules, the allowed intra mode
// lists and the texture measure.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "codec/encoder/mode_decision.h"
#include "codec/util/copy_mb.h"

namespace codec_test {
namespace {

using namespace ns_avc;

TEST(EncModeDecision, SearchRangeAndClamp) {
  const struct { int R, x, y, W, H; int16_t range[4]; } cases[] = {
      {64, 0, 0, 320, 240, {-13, 45, -13, 45}},       // top-left: the picture edge limits the left
      {64, 5, 4, 320, 240, {-45, 45, -45, 45}},       // interior: the vector range
      {64, 19, 14, 320, 240, {-45, 13, -45, 13}},     // last column and row: the right/lower edge
      {512, 1, 1, 1280, 720, {-29, 493, -29, 493}},
      {10, 5, 5, 320, 240, {9, -9, 9, -9}},           // R below 19: inverted
  };
  for (const auto& c : cases) {
    int16_t r[4];
    SearchRange(c.R, c.x, c.y, c.W, c.H, r);
    EXPECT_EQ(std::vector<int16_t>(r, r + 4), std::vector<int16_t>(c.range, c.range + 4)) << c.R << " " << c.x;
  }
  EXPECT_EQ(ClampToRange(-50, -13, 45), -13);
  EXPECT_EQ(ClampToRange(50, -13, 45), 45);
  EXPECT_EQ(ClampToRange(7, -13, 45), 7);
  // Inverted (min 9, max -9): below the minimum → the minimum; otherwise above the maximum →
  // the maximum.
  EXPECT_EQ(ClampToRange(0, 9, -9), 9);
  EXPECT_EQ(ClampToRange(20, 9, -9), -9);
  EXPECT_EQ(ClampToRange(-20, 9, -9), 9);
}

TEST(EncModeDecision, CandidateList) {
  const int16_t range[4] = {-13, 45, -13, 45};
  int16_t list[7][2] = {};
  const int16_t pred0[2] = {1, -2};  // rounds to (0, 0): one candidate
  EXPECT_EQ(StartCandidates(pred0, range, list), 1);
  const int16_t pred[2] = {-70, 9};  // (-17, 2) clamped to (-13, 2)
  int n = StartCandidates(pred, range, list);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(list[0][0], -13);
  EXPECT_EQ(list[0][1], 2);
  EXPECT_EQ(list[1][0], 0);
  const int16_t same_as_pred[2] = {-52, 8};  // equals candidate 0: still appended
  n = AppendCandidate(same_as_pred, range, list, n);
  EXPECT_EQ(n, 3);
  const int16_t zero[2] = {1, 1};  // equals candidate 1: dropped
  EXPECT_EQ(AppendCandidate(zero, range, list, n), 3);
  const int16_t far[2] = {400, -400};
  n = AppendCandidate(far, range, list, n);
  EXPECT_EQ(n, 4);
  EXPECT_EQ(list[3][0], 45);
  EXPECT_EQ(list[3][1], -13);
}

TEST(EncModeDecision, AllowedModeLists) {
  auto modes = [](const hvqModeList& l) { return std::vector<int>(l.modes, l.modes + l.count); };
  EXPECT_EQ(modes(Intra16x16Modes(0)), (std::vector<int>{6}));
  EXPECT_EQ(modes(Intra16x16Modes(1)), (std::vector<int>{5, 0}));
  EXPECT_EQ(modes(Intra16x16Modes(7)), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(modes(ChromaModes(5)), (std::vector<int>{5, 2}));
  EXPECT_EQ(modes(ChromaModes(7)), (std::vector<int>{2, 1, 0, 3}));
  EXPECT_EQ(modes(Intra4x4Modes(8)), (std::vector<int>{11}));
  EXPECT_EQ(modes(Intra4x4Modes(13)), (std::vector<int>{10, 0, 3, 7}));
  EXPECT_EQ(modes(Intra4x4Modes(15)), (std::vector<int>{2, 1, 0, 8, 3, 7, 4, 5, 6}));
  // Every listed mode maps to an H.264 number the neighbours allow.
  for (int m = 0; m < 12; ++m) EXPECT_EQ(Intra4x4Number(m), m <= 8 ? m : 2);
  for (int m = 0; m < 7; ++m) EXPECT_EQ(ChromaNumber(m), m <= 3 ? m : 0);
  for (int m = 0; m < 7; ++m) EXPECT_EQ(Intra16x16Number(m), m <= 3 ? m : 2);
}

TEST(EncModeDecision, TextureMeasure) {
  alignas(16) uint8_t mb[16 * 16];
  std::memset(mb, 90, sizeof(mb));
  EXPECT_EQ(mean_spread_16x16_c(mb, 16), 0);
  // One 4x4 block brighter by 16: means 90 x 15 and 106; sum 1456; squares 15 x 8100 + 11236.
  for (int y = 0; y < 4; ++y) std::memset(mb + y * 16 + 12, 106, 4);
  EXPECT_EQ(mean_spread_16x16_c(mb, 16), 15 * 8100 + 11236 - ((1456 * 1456) >> 4));
  // A 4x4 block's mean is its sum shifted right by 4 (rounding down).
  std::memset(mb, 0, sizeof(mb));
  mb[0] = 15;  // mean 0
  EXPECT_EQ(mean_spread_16x16_c(mb, 16), 0);
  EXPECT_EQ(ModeDecisionLambda()[28], 6);
}

}  // namespace
}  // namespace codec_test

namespace codec_test {
namespace {

// The macroblock copy: every routine copies exactly the 16x16 luma and two 8x8 chroma blocks at
// half the luma strides, and nothing around them.
TEST(EncModeDecision, CopyMb) {
  std::vector<ns_avc::hvqCopyMbFn> routines{ns_avc::copy_mb_c, ns_avc::SelectCopyMb(0x2)};
  for (auto copy : routines) {
    std::vector<uint8_t> src_y(48 * 20), src_u(24 * 10), src_v(24 * 10);
    for (size_t i = 0; i < src_y.size(); ++i) src_y[i] = uint8_t(i * 7 + 1);
    for (size_t i = 0; i < src_u.size(); ++i) src_u[i] = uint8_t(i * 5 + 2), src_v[i] = uint8_t(i * 3 + 3);
    std::vector<uint8_t> dst_y(64 * 20, 0xEE), dst_u(32 * 10, 0xEE), dst_v(32 * 10, 0xEE);
    copy(dst_y.data() + 64 + 2, src_y.data() + 48 + 1, 64, 48, dst_u.data() + 32 + 2, src_u.data() + 24 + 1,
         dst_v.data() + 32 + 2, src_v.data() + 24 + 1);
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 64; ++x) {
        const bool in = y >= 1 && y < 17 && x >= 2 && x < 18;
        ASSERT_EQ(dst_y[y * 64 + x], in ? src_y[y * 48 + x - 1] : 0xEE) << x << "," << y;
      }
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 32; ++x) {
        const bool in = y >= 1 && y < 9 && x >= 2 && x < 10;
        ASSERT_EQ(dst_u[y * 32 + x], in ? src_u[y * 24 + x - 1] : 0xEE);
        ASSERT_EQ(dst_v[y * 32 + x], in ? src_v[y * 24 + x - 1] : 0xEE);
      }
  }
}

}  // namespace
}  // namespace codec_test

namespace codec_test {
namespace {

using namespace ns_avc;

// Intra against inter: 20 % cheaper needed up to QP 28, any saving above, up to 50 % dearer
// allowed when the motion does not fit the neighbourhood.
TEST(EncModeDecision, IntraAgainstInter) {
  const struct { int32_t l, h; int inconsistent, qp; bool intra; } cases[] = {
      {80, 100, 0, 28, false}, {79, 100, 0, 28, true},  {99, 100, 0, 29, true},
      {100, 100, 0, 29, false}, {149, 100, 1, 28, true}, {150, 100, 1, 28, false},
      {149, 100, 1, 40, true},
  };
  for (const auto& c : cases) EXPECT_EQ(IntraWins(c.l, c.h, c.inconsistent, c.qp), c.intra) << c.l << " " << c.qp;
}

TEST(EncModeDecision, MotionConsistency) {
  // (a, b) range predictor, pre-estimate, E F largest magnitudes, G H.
  const struct { int a, b, px, py, E, F, G, H, want; } cases[] = {
      {0, 0, 0, 0, 0, 0, 0, 0, 0},      // still and still
      {0, 0, 0, 0, 10, 0, 10, 0, 1},    // moving among still neighbours
      {0, 0, 0, 0, 9, 9, 9, 9, 0},      // 9 is not above 9
      {12, 0, 0, 0, 0, 0, 0, 0, 1},     // still among moving neighbours
      {12, 0, 0, 0, 12, 0, 12, 0, 0},   // both moving
      {0, 0, 10, 0, 10, 0, 10, 0, 0},   // the pre-estimate counts as neighbourhood motion
      {8, 2, 0, 0, 11, 0, 11, 0, 0},    // differs in N and M but close to the predictor
      {8, 2, 0, 0, 12, 0, 12, 0, 1},    // |12 - 8| = 4 is not close
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MotionInconsistent(c.a, c.b, c.px, c.py, c.E, c.F, c.G, c.H), c.want) << c.a << " " << c.E << " " << c.G;
  }
}

TEST(EncModeDecision, QuadrantAnalysis) {
  const struct { int32_t a[4]; int homogeneous, pattern; } cases[] = {
      {{500, 500, 500, 500}, 1, 0},
      {{4000, 4000, 100, 100}, 0, 12},  // top row above the mean: 16x8
      {{100, 4000, 100, 4000}, 0, 5},   // right column: 8x16
      {{4000, 100, 100, 4000}, 0, 9},   // diagonal: 8x8
      {{700, 600, 500, 400}, 1, 12},    // ordered but within the spread
  };
  for (const auto& c : cases) {
    int h = -1, p = -1;
    QuadrantPattern(c.a, &h, &p);
    EXPECT_EQ(h, c.homogeneous) << c.a[0];
    EXPECT_EQ(p, c.pattern) << c.a[0];
  }
}

TEST(EncModeDecision, LambdaTable) {
  const uint8_t* l = ModeDecisionLambda();
  for (int q = 0; q <= 15; ++q) EXPECT_EQ(l[q], 1) << q;
  for (int q = 16; q <= 19; ++q) EXPECT_EQ(l[q], 2) << q;
  EXPECT_EQ(l[23], 4);
  EXPECT_EQ(l[51], 91);
}

TEST(EncModeDecision, SearchingDecisionIsTheDefault) {
  EXPECT_EQ(hvqCMbEncoder::ModeDecisionFactory(), &hvqCModeDecision::Make);
}

TEST(EncModeDecision, HintRecordLayout) {
  EXPECT_EQ(sizeof(hvqEncHintRecord), 92u);
  EXPECT_EQ(offsetof(hvqEncHintRecord, mv), 10u);
  EXPECT_EQ(offsetof(hvqEncHintRecord, candidates), 22u);
  EXPECT_EQ(offsetof(hvqEncHintRecord, check_skip), 88u);
  EXPECT_EQ(offsetof(hvqEncHintBlock, mv), 20u);
  EXPECT_EQ(offsetof(hvqEncHintBlock, ref_index), 84u);
}

}  // namespace
}  // namespace codec_test
