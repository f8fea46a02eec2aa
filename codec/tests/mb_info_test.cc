#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "codec/avc/mb_info.h"

namespace mb_info_test_cases {

namespace {

using namespace ns_avc;

// A 4x3-macroblock picture; every macroblock starts in slice 1, decoded, inter with ref 0.
class MbAccess : public ::testing::Test {
 protected:
  static constexpr int kW = 4, kH = 3;
  void SetUp() override {
    ASSERT_EQ(planes_.Allocate(kW * kH, false), 0u);
    for (int n = 0; n < kW * kH; ++n) {
      planes_.slice_id[n] = 1;
      planes_.mb_type[n] = MB_P_16x16;
      for (auto& m : planes_.intra_modes[n]) m = 2;
    }
    ctx_.mb_width = kW;
    hvq::Result r = 1;
    access_.reset(hvqCMbAccess::Create(&r, &ctx_, &cursor_ptr_));
    ASSERT_EQ(r, 0u);
  }
  void At(int x, int y) {
    ctx_.mb_x = static_cast<uint16_t>(x);
    ctx_.mb_y = static_cast<uint16_t>(y);
    cursor_.SetAddress(planes_, y * kW + x);
    access_->UpdateNeighbourAvail();
  }
  void SetMb(int x, int y, uint8_t type, int ref, hvqMv mv) {
    const int n = y * kW + x;
    planes_.mb_type[n] = type;
    for (auto& r : planes_.ref_idx[n]) r = static_cast<int8_t>(IsIntraMb(type) ? -1 : ref);
    for (auto& v : planes_.mv[n]) v = IsIntraMb(type) ? hvqMv{0, 0} : mv;
  }
  hvqMbInfoPlanes planes_;
  hvqMbInfoCursor cursor_;
  hvqMbInfoCursor* cursor_ptr_ = &cursor_;
  hvqMbContext ctx_;
  std::unique_ptr<hvqCMbAccess> access_;
};

TEST_F(MbAccess, Availability) {
  At(0, 0);
  EXPECT_EQ(ctx_.neighbour_avail, 0);
  At(3, 1);  // last of its row: never a top-right
  EXPECT_EQ(ctx_.neighbour_avail, kTop | kLeft | kTopLeft);
  At(1, 1);
  EXPECT_EQ(ctx_.neighbour_avail, kTop | kLeft | kTopLeft | kTopRight);
  planes_.slice_id[0] = 0;       // top-left not yet decoded
  planes_.slice_id[2] = 7;       // top-right in another slice
  At(1, 1);
  EXPECT_EQ(ctx_.neighbour_avail, kTop | kLeft);
}

TEST_F(MbAccess, ConstrainedIntraAndTextCountsAsIntra) {
  SetMb(0, 1, MB_TEXT, 0, {});
  SetMb(1, 0, MB_P_16x16, 0, {4, 4});
  At(1, 1);
  ctx_.constrained_intra_pred = 1;
  access_->UpdateIntraNeighbourAvail();
  EXPECT_EQ(ctx_.intra_avail, kLeft);
  EXPECT_EQ(ctx_.neighbour_avail & kTop, kTop);
  EXPECT_EQ(ctx_.any_intra_neighbour, 1);
  ctx_.constrained_intra_pred = 0;
  access_->UpdateIntraNeighbourAvail();
  EXPECT_EQ(ctx_.intra_avail, ctx_.neighbour_avail);
}

TEST_F(MbAccess, BlockAvailabilityMasks) {
  ctx_.intra_avail = kLeft;  // only the left MB
  access_->SetIntra8x8BlockAvail();
  EXPECT_EQ(ctx_.blk4x4_avail[0], kLeft);
  EXPECT_EQ(ctx_.blk4x4_avail[1], kLeft);
  EXPECT_EQ(ctx_.blk4x4_avail[2], kTop | kTopRight | kLeft | kTopLeft);
  EXPECT_EQ(ctx_.blk4x4_avail[5], kLeft);
  EXPECT_EQ(ctx_.blk4x4_avail[3], kTop | kLeft | kTopLeft);
  EXPECT_EQ(ctx_.blk4x4_avail[6], kTop | kLeft | kTopLeft | kTopRight);
  EXPECT_EQ(ctx_.blk8x8_avail[1], kLeft);
  EXPECT_EQ(ctx_.blk8x8_avail[3], kTop | kLeft | kTopLeft);
  ctx_.intra_avail = kTop | kLeft | kTopLeft | kTopRight;
  access_->SetIntra4x4BlockAvail();
  EXPECT_EQ(ctx_.blk4x4_avail[5], kTop | kLeft | kTopLeft | kTopRight);
  EXPECT_EQ(ctx_.blk4x4_avail[13], kTop | kLeft | kTopLeft);
}

TEST_F(MbAccess, IntraModePrediction) {
  At(1, 1);
  SetMb(0, 1, MB_I_4x4, 0, {});
  SetMb(1, 0, MB_I_4x4, 0, {});
  for (int k = 0; k < 16; ++k) {
    planes_.intra_modes[4][k] = static_cast<uint8_t>(k % 9);  // left MB
    planes_.intra_modes[1][k] = 7;                            // top MB
  }
  ctx_.intra_avail = ctx_.neighbour_avail;
  access_->SetIntra4x4BlockAvail();
  // Block 0: left = left MB block 5 (mode 5), top = top MB block 10 (mode 7): min 5.
  EXPECT_EQ(access_->PredIntra4x4Mode(0, 0), 5);
  // Block 1: left = this MB's block 0 (still 2), top = 7.
  planes_.intra_modes[5][0] = 4;
  EXPECT_EQ(access_->PredIntra4x4Mode(0, 1), 4);
  // Unavailable top: DC.
  ctx_.intra_avail = kLeft;
  access_->SetIntra4x4BlockAvail();
  EXPECT_EQ(access_->PredIntra4x4Mode(0, 0), 2);
  // 8x8: block 0 reads entry 4*1+1 of the left MB and 4*2+2 of the top MB.
  ctx_.intra_avail = ctx_.neighbour_avail;
  access_->SetIntra8x8BlockAvail();
  EXPECT_EQ(access_->PredIntra8x8Mode(0), std::min(5 % 9, 7));
  EXPECT_EQ(access_->PredIntra8x8Mode(4), 2);
}

TEST_F(MbAccess, SkipWithIntraLeftUsesTheMedian) {
  SetMb(0, 1, MB_I_16x16, 0, {});
  SetMb(1, 0, MB_P_16x16, 0, {8, -4});
  SetMb(2, 0, MB_P_16x16, 0, {12, 0});
  SetMb(1, 1, MB_P_SKIP, 0, {});
  At(1, 1);
  access_->LoadNeighbourRefIdx();
  EXPECT_EQ(access_->ref_cache(1, 0), -1);
  EXPECT_EQ(access_->ref_cache(0, 3), 0);
  hvqMv mv{99, 99};
  access_->SelectMvPredictor(hvqCMbAccess::kShapePSkip);
  access_->PredictMv(0, 0, 0, 16, &mv);
  // refs: A -1, B 0, C 0 -> two match: median of (0,0), (8,-4), (12,0) = (8, 0).
  EXPECT_EQ(mv, (hvqMv{8, 0}));
  // A zero vector with reference 0 on top forces the zero vector.
  SetMb(1, 0, MB_P_16x16, 0, {0, 0});
  access_->PredictPSkipMv(&mv);
  EXPECT_EQ(mv, (hvqMv{0, 0}));
  // Left MB missing (first column): zero.
  At(0, 1);
  access_->LoadNeighbourRefIdx();
  access_->PredictPSkipMv(&mv);
  EXPECT_EQ(mv, (hvqMv{0, 0}));
}

// The P_Skip vector follows its rule (zero when A or B is missing or has reference 0 with a zero
// vector, else the 16x16 median prediction for reference 0) from the planes alone: the reference
// cache may be stale or never built.
TEST_F(MbAccess, SkipVectorFollowsTheRuleWithoutTheReferenceCache) {
  struct Nb {
    uint8_t type;
    int ref;
    hvqMv mv;
  };
  const Nb kIntra{MB_I_16x16, -1, {}};
  struct Case {
    int x, y;
    Nb left, top, top_right, top_left;
    int other_slice;  // a neighbour address put into another slice (-1: none)
  } cases[] = {
      {1, 1, {MB_P_16x16, 0, {4, -2}}, {MB_P_16x16, 0, {8, 6}}, {MB_P_16x16, 0, {-2, 10}}, {MB_P_16x16, 0, {}}, -1},
      {1, 1, {MB_P_16x16, 0, {}}, {MB_P_16x16, 0, {8, 6}}, {MB_P_16x16, 0, {1, 1}}, {MB_P_16x16, 0, {}}, -1},
      {1, 1, {MB_P_16x16, 1, {}}, {MB_P_16x16, 0, {8, 6}}, {MB_P_16x16, 1, {1, 1}}, {MB_P_16x16, 0, {}}, -1},
      {1, 1, kIntra, {MB_P_16x16, 2, {8, 6}}, {MB_P_16x16, 0, {-3, 5}}, {MB_P_16x16, 0, {}}, -1},
      {1, 1, {MB_P_16x16, 1, {-5, 7}}, kIntra, kIntra, {MB_P_16x16, 0, {9, 9}}, -1},
      {1, 1, {MB_P_SKIP, 0, {3, 3}}, {MB_P_16x16, 1, {0, 0}}, {MB_P_16x16, 0, {6, -6}}, {MB_P_16x16, 0, {}}, 2},
      {3, 1, {MB_P_16x16, 0, {2, 2}}, {MB_P_16x16, 0, {7, -1}}, {}, {MB_P_16x16, 0, {-4, 12}}, -1},
      {3, 1, {MB_P_16x16, 0, {2, 2}}, {MB_P_16x16, 0, {7, -1}}, {}, {MB_P_16x16, 0, {-4, 12}}, 2},
      {0, 1, {}, {MB_P_16x16, 1, {7, -1}}, {MB_P_16x16, 1, {5, 5}}, {}, -1},
      {1, 1, {MB_P_16x16, 1, {7, -1}}, {MB_P_16x16, 1, {5, 5}}, {MB_P_16x16, 1, {5, 5}}, {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(&c - cases);
    SetUp();
    auto put = [&](int dx, int dy, const Nb& nb) {
      if (c.x + dx < 0 || c.x + dx >= kW) return;
      SetMb(c.x + dx, c.y + dy, nb.type, nb.ref, nb.mv);
    };
    put(-1, 0, c.left);
    put(0, -1, c.top);
    put(1, -1, c.top_right);
    put(-1, -1, c.top_left);
    if (c.other_slice >= 0) planes_.slice_id[c.other_slice] = 2;
    SetMb(c.x, c.y, MB_P_SKIP, 0, {});
    // A cache built for another macroblock (all intra around it) stays in place.
    SetMb(0, 2, kIntra.type, -1, {});
    At(1, 2);
    access_->LoadNeighbourRefIdx();
    At(c.x, c.y);
    hvqMv skip{99, 99};
    access_->PredictPSkipMv(&skip);
    // The rule, through the general predictor on a freshly built cache.
    access_->LoadNeighbourRefIdx();
    const uint8_t a = ctx_.neighbour_avail;
    hvqMv expected{0, 0};
    const bool zero_a = (a & kLeft) && c.left.ref == 0 && c.left.mv == hvqMv{0, 0};
    const bool zero_b = (a & kTop) && c.top.ref == 0 && c.top.mv == hvqMv{0, 0};
    if ((a & kLeft) && (a & kTop) && !zero_a && !zero_b) {
      access_->SelectMvPredictor(hvqCMbAccess::kShapeGeneral);
      access_->PredictMv(0, 0, 0, 16, &expected);
    }
    EXPECT_EQ(skip, expected);
    hvqMv routine{99, 99};
    access_->SelectMvPredictor(hvqCMbAccess::kShapePSkip);
    access_->PredictMv(0, 0, 0, 16, &routine);
    EXPECT_EQ(routine, expected);
  }
}

TEST_F(MbAccess, DirectionalAndMedianPredictors) {
  SetMb(0, 1, MB_P_16x16, 1, {-6, 2});   // A, ref 1
  SetMb(1, 0, MB_P_16x16, 0, {10, 10});  // B, ref 0
  SetMb(2, 0, MB_P_16x16, 2, {4, -8});   // C, ref 2
  SetMb(1, 1, MB_P_16x8, 0, {});
  At(1, 1);
  planes_.ref_idx[5][0] = planes_.ref_idx[5][1] = 0;
  planes_.ref_idx[5][2] = planes_.ref_idx[5][3] = 1;
  access_->LoadNeighbourRefIdx();
  hvqMv mv{};
  access_->SelectMvPredictor(hvqCMbAccess::kShape16x8);
  access_->PredictMv(0, 0, 0, 16, &mv);
  EXPECT_EQ(mv, (hvqMv{10, 10}));  // upper partition: B's vector (same reference)
  access_->PredictMv(1, 0, 8, 16, &mv);
  EXPECT_EQ(mv, (hvqMv{-6, 2}));  // lower partition: A's vector
  // 8x16 with reference 2: the right partition takes C.
  planes_.ref_idx[5][0] = planes_.ref_idx[5][2] = 0;
  planes_.ref_idx[5][1] = planes_.ref_idx[5][3] = 2;
  access_->LoadNeighbourRefIdx();
  access_->SelectMvPredictor(hvqCMbAccess::kShape8x16);
  access_->PredictMv(1, 8, 0, 8, &mv);
  EXPECT_EQ(mv, (hvqMv{4, -8}));
  // General 16x16 with reference 3 (no neighbour matches): median.
  for (auto& r : planes_.ref_idx[5]) r = 3;
  access_->LoadNeighbourRefIdx();
  access_->SelectMvPredictor(hvqCMbAccess::kShapeGeneral);
  access_->PredictMv(0, 0, 0, 16, &mv);
  EXPECT_EQ(mv, (hvqMv{4, 2}));
  // Only A available (top row of a slice): A's vector.
  planes_.slice_id[1] = planes_.slice_id[2] = planes_.slice_id[0] = 5;
  At(1, 1);
  access_->LoadNeighbourRefIdx();
  access_->PredictMv(0, 0, 0, 16, &mv);
  EXPECT_EQ(mv, (hvqMv{-6, 2}));
}

TEST_F(MbAccess, TopRightInsideTheMacroblockFollowsDecodingOrder) {
  SetMb(1, 1, MB_P_8x8, 0, {});
  At(1, 1);
  access_->LoadNeighbourRefIdx();
  // Quadrant 3 (x 2, y 2, width 2): C would be quadrant 1's block (4, 1) - outside: use D.
  access_->GetMvpNeighbours(2, 2, 2);
  EXPECT_TRUE(access_->predictor_flags() & 0x20);
  planes_.mv[5][5] = {3, 3};  // D = block (1, 1)
  access_->GetMvpNeighbours(2, 2, 2);
  EXPECT_EQ(access_->predictor_neighbours()[2], (hvqMv{3, 3}));
  // Quadrant 2 (x 0, y 2): C = block (2, 1), decoded before: used.
  planes_.mv[5][6] = {7, 7};
  access_->GetMvpNeighbours(0, 2, 2);
  EXPECT_EQ(access_->predictor_neighbours()[2], (hvqMv{7, 7}));
}

TEST(SpreadVectors, Shapes) {
  hvqMv v[16] = {};
  v[0] = {1, 1};
  v[2] = {2, 2};
  v[8] = {3, 3};
  hvqMv a[16];
  std::copy(v, v + 16, a);
  SpreadPartitionVectors(1, a);
  EXPECT_EQ(a[7], (hvqMv{1, 1}));
  EXPECT_EQ(a[15], (hvqMv{3, 3}));
  std::copy(v, v + 16, a);
  SpreadPartitionVectors(2, a);
  EXPECT_EQ(a[13], (hvqMv{1, 1}));
  EXPECT_EQ(a[14], (hvqMv{2, 2}));
  std::copy(v, v + 16, a);
  SpreadPartitionVectors(0, a);
  EXPECT_EQ(a[15], (hvqMv{1, 1}));
}

TEST_F(MbAccess, SubPartitionFillAndText) {
  At(1, 1);
  hvqMv* mv = planes_.mv[5];
  mv[2] = {5, 5};
  access_->SelectSubPartitionFill(0);
  access_->FillMv(1, 0);
  EXPECT_EQ(mv[3], (hvqMv{5, 5}));
  EXPECT_EQ(mv[7], (hvqMv{5, 5}));
  mv[12] = {6, 6};
  access_->SelectSubPartitionFill(1);
  access_->FillMv(2, 1);
  EXPECT_EQ(mv[13], (hvqMv{6, 6}));
  mv[11] = {8, 8};
  access_->SelectSubPartitionFill(2);
  access_->FillMv(3, 1);
  EXPECT_EQ(mv[15], (hvqMv{8, 8}));

  uint8_t plane[64] = {};
  uint8_t saved[16] = {};
  hvqTextNeighbours text;
  ctx_.text = &text;
  ctx_.plane[0] = plane + 16;
  ctx_.saved_row[0] = saved;
  SetMb(0, 1, MB_TEXT, 0, {});
  At(1, 1);
  access_->SetTextNeighbours();
  EXPECT_EQ(text.left[0], plane + 15);
  EXPECT_EQ(text.top[0], nullptr);
}

}  // namespace

namespace {

using namespace ns_avc;

TEST(MbAccessEncoder, SkipFlagsAndCostPredictors) {
  EXPECT_EQ(hvqCMbAccess::QpScale(0), 1024u);
  EXPECT_EQ(hvqCMbAccess::QpScale(6), 2048u);
  EXPECT_EQ(hvqCMbAccess::QpScale(-6), 512u);
  hvqMbInfoPlanes planes;
  ASSERT_EQ(planes.Allocate(9, true), 0u);
  uint8_t types[9] = {MB_P_SKIP, MB_P_SKIP, MB_P_16x16_NORES, MB_P_SKIP, 0, 0, 0, 0, 0};
  uint8_t qps[9] = {24, 24, 24, 24, 30, 30, 30, 30, 30};
  uint32_t skip_cost[9] = {100, 100, 100, 100, 0, 0, 0, 0, 0};
  for (int i = 0; i < 9; ++i) {
    planes.slice_id[i] = 1;
    planes.mb_type[i] = types[i];
  }
  hvqMbInfoCursor cursor;
  hvqMbInfoCursor* holder = &cursor;
  hvqMbContext ctx;
  ctx.mb_width = 3;
  ctx.mb_x = 1;
  ctx.mb_y = 1;
  cursor.SetAddress(planes, 4);
  ctx.enc_type = types + 4;
  ctx.enc_qp = qps + 4;
  ctx.enc_skip_cost = skip_cost + 4;
  hvqCMbAccess access(&ctx, &holder);
  access.UpdateNeighbourAvail();
  access.UpdateNeighbourSkipFlags();
  EXPECT_EQ(ctx.skip_neighbours, kLeft | kTop | kTopLeft);
  EXPECT_EQ(ctx.skip_like_neighbours, kLeft | kTop | kTopLeft | kTopRight);
  EXPECT_EQ(ctx.all_skipped, 0);
  EXPECT_EQ(ctx.all_skip_like, 1);
  access.LoadNeighbourRefIdx();  // all references 0
  // Left skipped with QP 24 against the current 30: its cost counts double (factor 2048).
  // Left and top are skipped with reference 0, top-right is not: the median of 200, 200, 0.
  EXPECT_EQ(access.PredictSkipCost(0), 200u);
  planes.cost[3] = 64;
  planes.cost[1] = 0;
  planes.cost[2] = 0;
  EXPECT_EQ(access.PredictNeighbourCost(0), 0u);  // median of 64, 0, 0
  EXPECT_EQ(access.PredictNeighbourCost(7), 0u);
  hvqMv range{};
  planes.mv[3][7] = {-40, 3};
  access.LoadNeighbourMaxMv();
  access.PredictMvRange(&range, 5);  // no match: largest magnitudes
  EXPECT_EQ(range.x, 0);             // the left column's largest x is 0 (blocks 3, 11, 15)
  EXPECT_EQ(range.y, 3);
}

}  // namespace
}  // namespace mb_info_test_cases
