// Fixed-rule helpers of the transcoder's macroblock encoder, checked against the standard's
// inverse DC transforms and scaling (flat matrices) written out here.
#include <gtest/gtest.h>

#include <vector>

#include "codec/transcode/trc_background.h"

namespace trc_background_test_cases {

namespace {

using namespace ns_avc;

int LevelScale(int qp) {
  static const int v0[6] = {10, 11, 13, 14, 16, 18};
  return 16 * v0[qp % 6];
}

// Sample value of an Intra 16x16 macroblock whose only luma level is the DC block's (0, 0).
int LumaRecon(int pred, int level, int qp) {
  const int f = level;  // the Hadamard transform of a lone (0, 0) value is that value everywhere
  int dc;
  if (qp >= 36) {
    dc = (f * LevelScale(qp)) << (qp / 6 - 6);
  } else {
    dc = (f * LevelScale(qp) + (1 << (5 - qp / 6))) >> (6 - qp / 6);
  }
  const int v = pred + ((dc + 32) >> 6);
  return v < 0 ? 0 : (v > 255 ? 255 : v);
}

// The four chroma blocks' sample values from their DC levels (2x2 raster) at chroma QP qpc.
std::vector<int> ChromaRecon(const int pred[4], const int16_t c[4], int qpc) {
  const int f[4] = {c[0] + c[1] + c[2] + c[3], c[0] - c[1] + c[2] - c[3], c[0] + c[1] - c[2] - c[3],
                    c[0] - c[1] - c[2] + c[3]};
  std::vector<int> out;
  for (int i = 0; i < 4; ++i) {
    const int dc = ((f[i] * LevelScale(qpc)) << (qpc / 6)) >> 5;
    const int v = pred[i] + ((dc + 32) >> 6);
    out.push_back(v < 0 ? 0 : (v > 255 ? 255 : v));
  }
  return out;
}

TEST(TrcBackground, FlatIntraReconstructsToBlack) {
  // No neighbour: QP 34, one level of -64, prediction 128.
  const hvqFlatIntra16x16 none = CodeFlatIntra16x16(false, false, false, 26, 128, nullptr);
  EXPECT_EQ(none.qp, 34);
  EXPECT_EQ(none.luma_mode, 2);
  EXPECT_EQ(none.chroma_cbp, 0);
  EXPECT_EQ(LumaRecon(128, none.luma_dc_level, none.qp), 0);
  // A neighbour that is not background: QP 10, every predicted value to exactly 0 and 128.
  for (int p = 0; p <= 255; ++p) {
    const int chroma[2][4] = {{p, 255 - p, 128, 0}, {255, p / 2, 17, p}};
    const hvqFlatIntra16x16 m = CodeFlatIntra16x16(false, false, true, 30, p, chroma);
    ASSERT_EQ(m.qp, 10);
    ASSERT_EQ(LumaRecon(p, m.luma_dc_level, m.qp), 0) << p;
    for (int c = 0; c < 2; ++c) {
      ASSERT_EQ(ChromaRecon(chroma[c], m.chroma_dc[c], 10), (std::vector<int>(4, 128))) << p;
    }
    EXPECT_EQ(m.chroma_cbp, 1);
  }
  const int grey[2][4] = {{128, 128, 128, 128}, {128, 128, 128, 128}};
  EXPECT_EQ(CodeFlatIntra16x16(false, false, true, 30, 7, grey).chroma_cbp, 0);
  // Background neighbours: their prediction is already black, no residual, running QP.
  const hvqFlatIntra16x16 top = CodeFlatIntra16x16(true, true, true, 27, 0, nullptr);
  EXPECT_EQ(top.luma_mode, 0);
  EXPECT_EQ(top.chroma_mode, 2);
  EXPECT_EQ(top.qp, 27);
  EXPECT_FALSE(top.residual);
  const hvqFlatIntra16x16 left = CodeFlatIntra16x16(false, true, true, 27, 0, nullptr);
  EXPECT_EQ(left.luma_mode, 1);
  EXPECT_EQ(left.chroma_mode, 1);
  EXPECT_FALSE(left.residual);
}

TEST(TrcBackground, SkipsNextToMarginsAreDecidedAnew) {
  struct Case {
    int mb_x, mb_y, mv_x, mv_y, left, top, right, bottom;
    bool anew;
  } cases[] = {
      {1, 1, 0, 0, 1, 1, 1, 1, false},     // inside
      {0, 1, 12, 0, 1, 0, 0, 0, false},    // 3 samples from the left edge
      {0, 1, 8, 0, 1, 0, 0, 0, true},      // 2 samples: next to the left margin
      {0, 1, 8, 0, 0, 0, 0, 0, false},     // no margin there: the output sees the same edge
      {1, 0, 0, -4, 0, 1, 0, 0, true},     // above the top edge
      {3, 1, 0, 0, 0, 0, 1, 0, true},      // last column of a 64-wide input: 48 > 45
      {2, 1, 4, 0, 0, 0, 1, 0, false},     // 33 <= 45
      {1, 3, 0, 0, 0, 0, 0, 1, true},
      {1, 3, 0, 0, 0, 0, 1, 0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckSkipAtEdge(c.mb_x, c.mb_y, c.mv_x, c.mv_y, 64, 64, c.left, c.top, c.right, c.bottom),
              c.anew)
        << c.mb_x << "," << c.mb_y << " " << c.mv_x << "," << c.mv_y;
  }
}

TEST(TrcBackground, StaticFlags) {
  // 3x2 macroblocks, static everywhere but (2, 1).
  const uint32_t ref[6] = {1, 1, 1, 1, 1, 0};
  EXPECT_EQ(StaticFlagOf(12, 0, nullptr, 3, 2, 0, 0, 0, 0), 1u);  // text
  EXPECT_EQ(StaticFlagOf(9, 1, ref, 3, 2, 0, 0, 0, 0), 0u);        // intra
  EXPECT_EQ(StaticFlagOf(5, 0, ref, 3, 2, 0, 0, 0, 0), 0u);        // no hint
  EXPECT_EQ(StaticFlagOf(5, 1, ref, 3, 2, 2, 1, 0, 0), 0u);        // copied
  EXPECT_EQ(StaticFlagOf(13, 1, ref, 3, 2, 1, 1, 64, 0), 1u);      // copied: the vector is not used
  // Displaced: a whole-macroblock vector touches one macroblock, another four.
  EXPECT_EQ(StaticFlagOf(5, 2, ref, 3, 2, 0, 0, 64, 0), 1u);
  EXPECT_EQ(StaticFlagOf(5, 2, ref, 3, 2, 0, 0, 64 + 4, 0), 1u);   // (0..1, 1 sample): columns 1, 2, row 0
  EXPECT_EQ(StaticFlagOf(5, 2, ref, 3, 2, 0, 0, 68, 4), 0u);       // reaches (2, 1)
  EXPECT_EQ(StaticFlagOf(5, 2, ref, 3, 2, 0, 0, -4, 0), 0u);       // outside the picture
  EXPECT_EQ(StaticFlagOf(5, 2, ref, 3, 2, 1, 0, 0, 4), 1u);        // rows 0 and 1 of column 1
}

TEST(TrcBackground, MotionIsReusedOnlyWhereTheOutputCanExpressIt) {
  // 4x3 macroblocks; the first reference shows a region at (3, 2), the second none.
  std::vector<uint32_t> map0(12, 1), map1(12, 1);
  map0[11] = 2;
  const uint32_t* maps[2] = {map0.data(), map1.data()};
  int16_t mv[16][2] = {};
  int8_t refs[4] = {0, 0, 0, 0};
  auto reuse = [&](int mb_x, int mb_y, uint32_t status = 1, bool sw = true, bool corr = true, int kind = 0) {
    return CanReuseMotion(kind, mv, refs, mb_x, mb_y, 4, 3, status, maps, 2, 64, sw, corr);
  };
  EXPECT_TRUE(reuse(1, 1));
  EXPECT_FALSE(reuse(1, 1, 1, true, false));  // the output's reference 0 is another picture
  EXPECT_FALSE(reuse(1, 1, 2));               // a region covers the macroblock
  // Block 3 of (1, 1) moved 13 samples right: its area (columns 34..48, rows 21..35) touches
  // the region's macroblock; 12 samples (columns 33..47) stay clear.
  mv[10][0] = 13 * 4;
  EXPECT_FALSE(reuse(1, 1));
  mv[10][0] = 12 * 4;
  EXPECT_TRUE(reuse(1, 1));
  mv[10][0] = 0;
  // Vectors beyond the level's vertical range (+-4 x 64 quarter samples) for kinds 0 to 5.
  mv[5][1] = 257;
  EXPECT_FALSE(reuse(1, 1));
  EXPECT_TRUE(reuse(1, 1, 1, true, true, 13));
  mv[5][1] = 0;
  // With the reuse switch a block on reference index 1 is decided anew; without, the second
  // reference's map decides.
  refs[3] = 1;
  EXPECT_FALSE(reuse(1, 1));
  EXPECT_TRUE(reuse(1, 1, 1, false));
  refs[3] = 2;  // no such reference
  EXPECT_FALSE(reuse(1, 1, 1, false));
}

}  // namespace
}  // namespace trc_background_test_cases
