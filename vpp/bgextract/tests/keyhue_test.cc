// Mode A key analysis on crafted block grids and histograms: the key colour statistics and block
// lists, the hue histograms with the inner hue limits, and the outer hue limits. The grids are
// small (a few blocks a side) and every block's region, class and colour is set by the case, so
// each case states exactly the blocks it needs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "codec/util/cpu.h"
#include "codec/util/err_help.h"
#include "vpp/bgextract/background_extraction.h"
#include "vpp/bgextract/bg_colour.h"
#include "vpp/bgextract/bg_kernels.h"
#include "vpp/bgextract/bg_region.h"

namespace ns_vpp {

// Reaches the key analysis and its members for these tests.
struct hvqBgKeyProbe {
  using E = hvqCBackgroundExtraction;
  static hvqBgRegion* AddRegion(E* e, int cls, uint32_t size = 1, int chroma = 0, int hue = 0) {
    auto* x = new hvqBgRegion;
    if (e->m_regions.iCount == e->m_regions.iCapacity) {
      EXPECT_TRUE(e->m_regions.Reserve(e->m_regions.iCapacity * 2 + 16, &e->m_alloc));
    }
    x->index = static_cast<uint32_t>(e->m_regions.iCount);
    e->m_regions.pItems[e->m_regions.iCount++] = x;
    x->cls = cls;
    x->size = size;
    x->chroma = static_cast<int16_t>(chroma);
    x->hue = static_cast<int16_t>(hue);
    return x;
  }
  static void ClearRegions(E* e) { e->ClearRegions(); }
  // A block of the grid with its region and mean colour, measured as the block statistics do.
  static hvqBgBlock* SetBlock(E* e, int index, int region, int r, int g, int b) {
    hvqBgBlock* k = &e->m_pBlocks[index];
    k->usRegion = static_cast<uint16_t>(region);
    k->u8MeanRgb[0] = static_cast<uint8_t>(r);
    k->u8MeanRgb[1] = static_cast<uint8_t>(g);
    k->u8MeanRgb[2] = static_cast<uint8_t>(b);
    k->usHue = static_cast<uint16_t>(HueOf(r, g, b));
    const int c0 = 2 * r - g - b, c1 = 2 * g - b - r, c2 = 2 * b - r - g;
    k->u8Chroma = static_cast<uint8_t>((e->m_pSqrt16[c0 * c0 + c1 * c1 + c2 * c2] * 341 + 512) >> 10);
    k->u8Intensity = static_cast<uint8_t>(((r + g + b) * 341 + 512) >> 10);
    return k;
  }
  static void SetPure(E* e, int r, int g, int b) {
    e->m_u8AvrPureBgRgb[0] = static_cast<uint8_t>(r);
    e->m_u8AvrPureBgRgb[1] = static_cast<uint8_t>(g);
    e->m_u8AvrPureBgRgb[2] = static_cast<uint8_t>(b);
  }
  static void SetSpreads(E* e, int low, int high, int span_above, int span_below) {
    e->m_iBgLowSpread = low;
    e->m_iBgHighSpread = high;
    e->m_iHueSpan[0] = span_above;
    e->m_iHueSpan[1] = span_below;
  }
  static void Analyse(E* e) { e->AnalyseKeyHue(); }
  static void Statistics(E* e) { e->KeyColourStatistics(); }
  static bool NoNeighbour(E* e, int index, int cls) { return e->HasNoNeighbourOfClass(&e->m_pBlocks[index], cls); }
  static void Floor(E* e, int side) { e->ChromaFloor(side); }
  static uint16_t* ChromaHist(E* e, int side) { return e->m_usChromaHist[side]; }
  static E* Self(E* e) { return e; }

  // Members, readable and settable.
  static int32_t& PureHue(E* e) { return e->m_iPureBgHue; }
  static int32_t& PureChroma(E* e) { return e->m_iPureBgChroma; }
  static int32_t& PureBright(E* e) { return e->m_iPureBgBright; }
  static int32_t* ChromaFloorOf(E* e) { return e->m_iChromaFloor; }
  static int32_t& BrightMax(E* e) { return e->m_iKeyBrightMax; }
  static int32_t& BrightMin(E* e) { return e->m_iKeyBrightMin; }
  static int32_t (*InnerExt(E* e))[2] { return e->m_iInnerHueExt; }
  static int32_t (*OuterExt(E* e))[2] { return e->m_iOuterHueExt; }
  static int32_t* InnerLimit(E* e) { return e->m_iInnerHueLimit; }
  static int32_t* OuterLimit(E* e) { return e->m_iOuterHueLimit; }
  static int32_t& BgHue(E* e) { return e->m_iBgHue; }
  static int32_t* SectorSum(E* e) { return e->m_iHueSectorSum; }
  static int32_t* ShadeMin(E* e) { return e->m_iShadeDistMin; }
  static int KeyCount(E* e) { return e->m_iKeyBlockCount; }
  static int KeyList(E* e, int s) { return e->m_keyBlocks[s].iCount; }
  static int FgList(E* e, int s) { return e->m_fgBlocks[s].iCount; }
  static int BlendList(E* e, int s) { return e->m_blendBlocks[s].iCount; }
  static int UndecidedList(E* e) { return e->m_undecidedBlocks.iCount; }
  static int ExcludedList(E* e) { return e->m_excludedBlocks.iCount; }
  static int MaxCh(E* e) { return e->m_iPureBgMaxCh; }
  static int MinCh(E* e) { return e->m_iPureBgMinCh; }
  static auto& Ref(E* e, int s) { return e->m_refBlock[s]; }
  static uint16_t* Bk(E* e) { return e->m_pBgHueHist; }
  static uint16_t* Fg(E* e) { return e->m_pFgHueHist; }
  static uint16_t* Sum(E* e) { return e->m_pHueHistSum; }
  static uint16_t* Excl(E* e) { return e->m_pExcludedHueHist; }
  static uint16_t* Und(E* e) { return e->m_pUndecidedHueHist; }
  static void ClearHueHists(E* e) {
    for (uint16_t* p : {e->m_pBgHueHist, e->m_pFgHueHist, e->m_pHueHistSum, e->m_pExcludedHueHist,
                        e->m_pUndecidedHueHist}) {
      std::memset(p, 0, 361 * sizeof(uint16_t));
    }
  }
  static void HueHists(E* e, int peak0, int peak1, int win0, int win1) {
    const int peak[2] = {peak0, peak1}, win[2] = {win0, win1};
    e->BuildBlockHueHistograms(peak, win);
  }
  static void SortOnly(E* e) { e->SortKeyBlocks(); }
  static void InnerAbove(E* e, int k, int32_t u[2], int l) { e->InnerLimitAbove(k, u, l); }
  static void InnerBelow(E* e, int k, int32_t u[2], int l) { e->InnerLimitBelow(k, u, l); }
  static void PushAbove(E* e, int l, int b, int32_t u[2], int g) {
    e->PushInnerLimitAbove(e->m_pHueHistSum, e->m_pExcludedHueHist, l, b, u, g);
  }
  static void Refine(E* e, int32_t u[2], int c, int b, int l) {
    e->RefineInnerHueLimits(u, e->m_pHueHistSum, e->m_pExcludedHueHist, c, b, l);
  }
  static int StartAbove(E* e, const hvqBgRegion* r, int avg) { return e->OuterStartAbove(r, avg); }
  static int StartBelow(E* e, const hvqBgRegion* r, int avg) { return e->OuterStartBelow(r, avg); }
  static void Starts(E* e, int avg, int* b, int* c) { e->OuterStarts(avg, b, c); }
  static void LimitAbove(E* e, int b, int avg, int g) { e->OuterLimitAbove(e->m_pHueHistSum, b, avg, g); }
  static void LimitBelow(E* e, int c, int avg, int g) { e->OuterLimitBelow(e->m_pHueHistSum, c, avg, g); }
  static void HueRange(E* e) { e->AnalyseHueRange(); }
  static int Widen(E* e, int p0, int b, int l) { return e->WidenGreenStart(p0, b, l); }
  static hvqBgAlloc& Alloc(E* e) { return e->m_alloc; }

  // Profiles, radii and the table.
  static void Inner(E* e, int phi0, int phi1, uint8_t* p, int h, int a, int r) { e->BuildInnerProfile(phi0, phi1, p, h, a, r); }
  static int Gamut(E* e, int phi, int a) { return e->GamutEdgeAngle(phi, a); }
  static void Outer(E* e, int phi0, int phi1, uint8_t* p, int h, int a, int r) { e->BuildOuterProfile(phi0, phi1, p, h, a, r); }
  static uint8_t* InnerProfile(E* e, int s) { return e->m_u8InnerProfile[s]; }
  static uint8_t* OuterProfile(E* e, int s) { return e->m_u8OuterProfile[s]; }
  static void ResetTrackers(E* e) { ASSERT_EQ(e->ResetKeyTrackers(), 0); }
  static void SmoothFloorPeak(E* e, int s) { e->SmoothFloorAndPeak(s); }
  static void SmoothExtents(E* e, int* up, int* lo, int* oup, int* olo, int s) { e->SmoothHueExtents(up, lo, oup, olo, s); }
  static void Radii(E* e, int s) { e->ChromaRadii(s); }
  static void Side(E* e, int s) { e->AnalyseSide(s); }
  static int Flag(E* e, int s, int flag) { return e->FilterBrightFlag(s, flag); }
  static void Table(E* e) { e->BuildThresholdTable(); }
  static const uint32_t* ThreshTable(E* e) { return e->m_pThreshTable; }
  static int32_t* FgPeak(E* e) { return e->m_iFgChromaPeak; }
  static int32_t* InnerRadius(E* e) { return e->m_iInnerRadius; }
  static int32_t* OuterRadius(E* e) { return e->m_iOuterRadius; }
  static int32_t* InnerBright(E* e) { return e->m_iInnerBrightRadius; }
  static int32_t* OuterBright(E* e) { return e->m_iOuterBrightRadius; }
  static int32_t (*Blend(E* e))[2] { return e->m_iBlendChroma; }
  static const hvqBgTracker& InnerExtTrack(E* e, int k) { return e->m_innerExtTrack[k]; }
  static const hvqBgTracker& OuterLimTrack(E* e, int k) { return e->m_outerLimTrack[k]; }
  static const hvqBgTracker& FloorTrack(E* e, int k) { return e->m_floorTrack[k]; }
  static int32_t& LastBright(E* e) { return e->m_iLastPureBgBright; }
  static int32_t& KeepBg(E* e) { return e->m_bKeepBg; }
  static void SetErrHelp(E* e, ns_util::hvqCErrHelp* h) { e->m_pErrHelp = h; }
};

namespace {

using KP = hvqBgKeyProbe;

// Hue of a colour on the turned scale (green 180, blue 300).
int Hue(int r, int g, int b) { return HueOf(r, g, b); }

class BgKeyHue : public ::testing::Test {
 protected:
  void SetUp() override {
    e_.reset(static_cast<hvqCBackgroundExtraction*>(hvqCBackgroundExtraction::Create(ns_util::CpuFlags())));
    ASSERT_NE(e_, nullptr);
    hvqBgKeyColor k{};
    k.uFlags = 20u | (24u << 8) | (24u << 16) | (1u << 25) | (1u << 24);
    k.u8Rgb[0] = 40;
    k.u8Rgb[1] = 170;
    k.u8Rgb[2] = 70;
    ASSERT_EQ(e_->SetParam(1, &k), 0);
    ASSERT_EQ(e_->AllocBuffers(16 * kCols, 16 * kRows), 0);
    ASSERT_EQ(e_->block_cols(), kCols);
    ASSERT_EQ(e_->block_rows(), kRows);
    KP::ClearRegions(e());
    KP::SetSpreads(e(), 20, 230, 30, 30);
    // Non-green sector sums: the green test of the first frames answers no.
    KP::SectorSum(e())[0] = 100;
  }
  hvqCBackgroundExtraction* e() { return e_.get(); }
  // Every block in region `region` with colour (r, g, b).
  void Fill(int region, int r, int g, int b) {
    for (int i = 0; i < kCols * kRows; ++i) KP::SetBlock(e(), i, region, r, g, b);
  }
  static constexpr int kCols = 6, kRows = 4;
  std::unique_ptr<hvqCBackgroundExtraction> e_;
};

// ---- key colour statistics and block lists ----

TEST_F(BgKeyHue, KeyColourMeasuresAndChannelOrder) {
  struct Case {
    uint8_t rgb[3];
    int max_ch, min_ch;
  };
  const Case cases[] = {
      {{40, 170, 70}, 1, 0},   // green screen
      {{30, 70, 190}, 2, 0},   // blue screen
      {{90, 90, 20}, 0, 2},    // R and G tie: the larger is R, the smaller G... unless B is smaller
      {{90, 90, 200}, 2, 1},   // a tie between R and G takes G as the smaller
      {{200, 10, 10}, 0, 1},   // G and B tie for the smallest: G stays
  };
  const int bg = KP::AddRegion(e(), kBgClassBackground)->index;
  Fill(static_cast<int>(bg), 40, 170, 70);
  for (const Case& c : cases) {
    KP::SetPure(e(), c.rgb[0], c.rgb[1], c.rgb[2]);
    KP::Analyse(e());
    EXPECT_EQ(KP::PureHue(e()), Hue(c.rgb[0], c.rgb[1], c.rgb[2]));
    EXPECT_EQ(KP::MaxCh(e()), c.max_ch) << int{c.rgb[0]} << " " << int{c.rgb[1]} << " " << int{c.rgb[2]};
    EXPECT_EQ(KP::MinCh(e()), c.min_ch) << int{c.rgb[0]} << " " << int{c.rgb[1]} << " " << int{c.rgb[2]};
    EXPECT_EQ(KP::PureBright(e()), ((c.rgb[0] + c.rgb[1] + c.rgb[2]) * 341 + 512) >> 10);
  }
  // A fully saturated primary has chroma 208.
  KP::SetPure(e(), 0, 255, 0);
  KP::Analyse(e());
  EXPECT_EQ(KP::PureChroma(e()), 208);
}

TEST_F(BgKeyHue, GreyKeyGivesHue360ChromaZeroAndFloorsOfMinusOne) {
  const int bg = static_cast<int>(KP::AddRegion(e(), kBgClassBackground)->index);
  const int fg = static_cast<int>(KP::AddRegion(e(), kBgClassForeground, 4, 60)->index);
  Fill(bg, 120, 124, 118);
  for (int i : {8, 9, 14, 15}) KP::SetBlock(e(), i, fg, 200, 60, 40);
  KP::SetPure(e(), 128, 128, 128);
  KP::Analyse(e());
  EXPECT_EQ(KP::PureHue(e()), 360);
  EXPECT_EQ(KP::PureChroma(e()), 0);
  EXPECT_EQ(KP::ChromaFloorOf(e())[0], -1);
  EXPECT_EQ(KP::ChromaFloorOf(e())[1], -1);
  // The later steps ran on these values: limits on the circle, extents within a half turn.
  for (int k = 0; k < 2; ++k) {
    EXPECT_GE(KP::InnerLimit(e())[k], 0);
    EXPECT_LE(KP::InnerLimit(e())[k], 360);
    EXPECT_GE(KP::OuterLimit(e())[k], 0);
    EXPECT_LE(KP::OuterLimit(e())[k], 360);
    EXPECT_LE(KP::InnerExt(e())[0][k], 180);
    EXPECT_LE(KP::OuterExt(e())[1][k], 180);
  }
}

TEST_F(BgKeyHue, NoKeyBlockKeepsReferencesAndGivesRawExtentsOfFive) {
  // Every block is the person's: no key block at all.
  const int fg = static_cast<int>(KP::AddRegion(e(), kBgClassForeground, 24, 60)->index);
  Fill(fg, 200, 60, 40);
  KP::SetPure(e(), 40, 170, 70);
  KP::Ref(e(), 0) = {7, 8, 9};
  KP::Ref(e(), 1) = {10, 11, 12};
  KP::Statistics(e());
  EXPECT_EQ(KP::KeyCount(e()), 0);
  EXPECT_EQ(KP::BrightMax(e()), KP::PureBright(e()));
  EXPECT_EQ(KP::BrightMin(e()), KP::PureBright(e()));
  for (int s = 0; s < 2; ++s) {
    EXPECT_EQ(KP::InnerExt(e())[s][0], 5);
    EXPECT_EQ(KP::InnerExt(e())[s][1], 5);
  }
  EXPECT_EQ(KP::Ref(e(), 0).brightDiff, 7);
  EXPECT_EQ(KP::Ref(e(), 0).dist, 8);
  EXPECT_EQ(KP::Ref(e(), 0).dirHue, 9);
  EXPECT_EQ(KP::Ref(e(), 1).dirHue, 12);
  // The whole analysis still runs.
  KP::Analyse(e());
  EXPECT_EQ(KP::Ref(e(), 1).dist, 11);
}

TEST_F(BgKeyHue, RawExtentsAcrossHueZeroOnTheDoubledHistogram) {
  // A key of hue 10 with key blocks at hues on both sides of 0.
  const int key[3] = {150, 30, 131};
  ASSERT_EQ(Hue(key[0], key[1], key[2]), 10);
  const int bg = static_cast<int>(KP::AddRegion(e(), kBgClassBackground)->index);
  Fill(bg, key[0], key[1], key[2]);
  KP::SetBlock(e(), 3, bg, 130, 30, 150);   // below, across 0
  // Four above (a sparse chroma bin alone would fall below the floor).
  for (int i : {20, 21, 22, 23}) KP::SetBlock(e(), i, bg, 150, 30, 95);
  const int below = Hue(130, 30, 150), above = Hue(150, 30, 95);
  ASSERT_GT(below, 300);
  ASSERT_GT(above, 10);
  ASSERT_LT(above, 60);
  KP::SetPure(e(), key[0], key[1], key[2]);
  KP::SetSpreads(e(), 20, 230, 90, 90);
  KP::Statistics(e());
  EXPECT_EQ(KP::PureHue(e()), 10);
  EXPECT_EQ(KP::InnerExt(e())[0][0], above - 10 + 5);
  EXPECT_EQ(KP::InnerExt(e())[0][1], 10 + 360 - below + 5);
  EXPECT_EQ(KP::InnerExt(e())[1][1], KP::InnerExt(e())[0][1]);
}

TEST_F(BgKeyHue, ChromaFloorSkipsOneSparseLowestBin) {
  struct Case {
    std::vector<std::pair<int, int>> bins;  // (chroma, count)
    int key_chroma, floor;
  };
  const Case cases[] = {
      {{{20, 5}, {30, 9}}, 60, 20},           // a full lowest bin is the floor
      {{{20, 1}, {30, 9}}, 60, 30},           // a sparse one is skipped
      {{{20, 3}, {25, 2}, {30, 9}}, 60, 25},  // only one: the next is taken even when sparse
      {{{20, 1}}, 60, 59},                    // nothing after it: the key chroma less one
      {{}, 60, 59},                           // no bin below the key chroma
      {{{70, 9}}, 60, 59},                    // bins at or above the key chroma do not count
      {{{0, 4}}, 60, 0},
      {{}, 0, -1},                            // a grey key
  };
  for (const Case& c : cases) {
    for (int s = 0; s < 2; ++s) std::fill(KP::ChromaHist(e(), s), KP::ChromaHist(e(), s) + 210, 0);
    for (auto [bin, n] : c.bins) KP::ChromaHist(e(), 1)[bin] = static_cast<uint16_t>(n);
    KP::PureChroma(e()) = c.key_chroma;
    KP::Floor(e(), 1);
    EXPECT_EQ(KP::ChromaFloorOf(e())[1], c.floor) << "key chroma " << c.key_chroma;
  }
}

TEST_F(BgKeyHue, EdgeBlocksCountThemselvesForMissingNeighbours) {
  const int bg = static_cast<int>(KP::AddRegion(e(), kBgClassBackground)->index);
  const int fg = static_cast<int>(KP::AddRegion(e(), kBgClassForeground)->index);
  Fill(bg, 40, 170, 70);
  struct Case {
    int block;             // tested block
    std::vector<int> fgs;  // blocks of the person
    int cls;
    bool none;
  };
  const Case cases[] = {
      {0, {}, kBgClassForeground, true},       // corner: two missing neighbours stand in as itself
      {0, {1}, kBgClassForeground, false},     // its right neighbour is the person
      {0, {6}, kBgClassForeground, false},     // the one below
      {0, {7}, kBgClassForeground, true},      // diagonals do not count
      {23, {22}, kBgClassForeground, false},   // the far corner's left neighbour
      {0, {}, kBgClassBackground, true},       // itself never counts against its own class...
      {8, {}, kBgClassBackground, false},      // ...but real neighbours do
  };
  for (const Case& c : cases) {
    Fill(bg, 40, 170, 70);
    for (int i : c.fgs) KP::SetBlock(e(), i, fg, 200, 60, 40);
    if (c.cls == kBgClassBackground && c.block == 0) {
      // A lone block of the person in the corner: its only neighbours (right, below) are the
      // person's too, so it has no background neighbour.
      for (int i : {0, 1, 6}) KP::SetBlock(e(), i, fg, 200, 60, 40);
    }
    EXPECT_EQ(KP::NoNeighbour(e(), c.block, c.cls), c.none) << "block " << c.block;
  }
}

TEST_F(BgKeyHue, BlockListsByClassAndBrightnessSide) {
  const int bg = static_cast<int>(KP::AddRegion(e(), kBgClassBackground)->index);
  const int fg = static_cast<int>(KP::AddRegion(e(), kBgClassForeground)->index);
  const int blend = static_cast<int>(KP::AddRegion(e(), kBgClassBlend)->index);
  const int und = static_cast<int>(KP::AddRegion(e(), kBgClassUndecided)->index);
  hvqBgRegion* shaped = KP::AddRegion(e(), kBgClassUndecided);
  shaped->shapeFlag = 1;
  const int excl = static_cast<int>(KP::AddRegion(e(), kBgClassExcluded)->index);
  // Columns 0..2 the screen, column 3 a blend, an undecided block of each kind and an excluded
  // one, columns 4 (dark) and 5 (bright) the person, who touches no background block.
  Fill(bg, 40, 170, 70);
  for (int row = 0; row < kRows; ++row) {
    KP::SetBlock(e(), row * kCols + 4, fg, 20, 10, 10);
    KP::SetBlock(e(), row * kCols + 5, fg, 250, 200, 200);
  }
  KP::SetBlock(e(), 3, blend, 120, 200, 120);
  KP::SetBlock(e(), 9, und, 90, 90, 20);
  KP::SetBlock(e(), 15, static_cast<int>(shaped->index), 90, 90, 20);
  KP::SetBlock(e(), 21, excl, 0, 0, 0);
  KP::SetPure(e(), 40, 170, 70);
  KP::Statistics(e());
  EXPECT_EQ(KP::FgList(e(), 0), 4);
  EXPECT_EQ(KP::FgList(e(), 1), 4);
  EXPECT_EQ(KP::BlendList(e(), 0), 1);
  EXPECT_EQ(KP::BlendList(e(), 1), 0);
  EXPECT_EQ(KP::UndecidedList(e()), 1);
  EXPECT_EQ(KP::ExcludedList(e()), 1);
  EXPECT_EQ(KP::KeyList(e(), 0) + KP::KeyList(e(), 1), 12);
  // A background block beside the person's is not a key block.
  KP::SetBlock(e(), 9, fg, 250, 200, 200);
  KP::Statistics(e());
  EXPECT_EQ(KP::KeyList(e(), 0) + KP::KeyList(e(), 1), 11);
  EXPECT_EQ(KP::UndecidedList(e()), 0);
}

TEST_F(BgKeyHue, ReferenceBlockIsTheFirstWithTheLargestProduct) {
  const int bg = static_cast<int>(KP::AddRegion(e(), kBgClassBackground)->index);
  KP::SetPure(e(), 40, 170, 70);
  KP::SetSpreads(e(), 20, 230, 90, 90);
  struct Case {
    std::vector<std::pair<int, std::array<int, 3>>> blocks;  // brighter blocks over the key
    int ref_block;
  };
  // All other blocks hold the key colour itself (product 0).
  // Greener and brighter than the key: A a little (product 240), B more (product 697).
  const std::array<int, 3> a{40, 200, 70}, b{40, 220, 70};
  const Case cases[] = {
      {{}, 0},  // all zero: the first block
      {{{4, a}, {9, a}}, 4},  // a tie: the first
      {{{4, a}, {9, b}}, 9},  // the larger product
      {{{4, b}, {9, a}, {13, b}}, 4},
  };
  for (const Case& c : cases) {
    Fill(bg, 40, 170, 70);
    for (const auto& [i, rgb] : c.blocks) KP::SetBlock(e(), i, bg, rgb[0], rgb[1], rgb[2]);
    KP::Statistics(e());
    const hvqBgBlock& want = e()->blocks()[c.ref_block];
    const int bd = want.u8Intensity - KP::PureBright(e());
    EXPECT_EQ(KP::Ref(e(), 0).brightDiff, bd) << "block " << c.ref_block;
    const int d[3] = {want.u8MeanRgb[0] - 40, want.u8MeanRgb[1] - 170, want.u8MeanRgb[2] - 70};
    const int hue = HueOf(d[0], d[1], d[2]);
    EXPECT_EQ(KP::Ref(e(), 0).dirHue, hue == 360 ? 0 : hue);
  }
}

TEST_F(BgKeyHue, ChromaSumAboveTheRootTableUsesItsLastEntry) {
  // A key block of magenta against a green key: the difference's chroma squares sum to
  // 1,560,600, beyond the 2^20 entries of the root table (the address sanitizer sees a read
  // past it).
  const int bg = static_cast<int>(KP::AddRegion(e(), kBgClassBackground)->index);
  Fill(bg, 0, 255, 0);
  KP::SetBlock(e(), 20, bg, 255, 0, 255);
  KP::SetPure(e(), 0, 255, 0);
  KP::SetSpreads(e(), 20, 230, 180, 180);
  KP::Statistics(e());
  ASSERT_EQ(KP::KeyCount(e()), 24);
  EXPECT_EQ(KP::Ref(e(), 0).dist, (1023 * 341 + 512) >> 10);
  EXPECT_EQ(KP::Ref(e(), 0).brightDiff, e()->blocks()[20].u8Intensity - KP::PureBright(e()));
}

// ---- hue histograms and inner hue limits ----

TEST_F(BgKeyHue, SumHistogramIsTheKeyHistogramWithoutOtherBlocks) {
  const int bg = static_cast<int>(KP::AddRegion(e(), kBgClassBackground, 24, 80, 180)->index);
  Fill(bg, 40, 170, 70);
  for (int i = 0; i < 24; i += 5) KP::SetBlock(e(), i, bg, 40 + i, 170, 70 + i);
  KP::SetPure(e(), 40, 170, 70);
  KP::Analyse(e());
  int64_t n = 0;
  for (int j = 0; j < 360; ++j) {
    EXPECT_EQ(KP::Sum(e())[j], KP::Bk(e())[j]) << j;
    n += KP::Bk(e())[j];
  }
  EXPECT_EQ(n, KP::KeyCount(e()));
  EXPECT_EQ(KP::SectorSum(e())[1], KP::KeyCount(e()));  // every key hue lies in 120..239
}

TEST_F(BgKeyHue, InnerLimitMovesIntoARunOfNearEmptyDegrees) {
  struct Case {
    int strong_to;  // key hues 180..strong_to hold 10 blocks each
    int fg_hue;     // a hue of the person above the key
    int limit;
  };
  const Case cases[] = {
      {190, 200, 191},  // a run of 4 or more near-empty degrees up to the limit: the limit goes there
      {196, 200, 197},
      {205, 200, 205},  // no gap: the limit ends below the person's hue... only within 5 of it
      {205, 203, 202},
  };
  for (const Case& c : cases) {
    KP::ClearHueHists(e());
    for (int q = 180; q <= c.strong_to; ++q) KP::Bk(e())[q] = 10;
    KP::Fg(e())[c.fg_hue] = 50;
    int32_t u[2] = {205, 150};
    KP::InnerAbove(e(), 180, u, 1);
    EXPECT_EQ(u[0], c.limit) << c.strong_to << " " << c.fg_hue;
  }
  // The mirror below the key.
  const Case below[] = {{170, 160, 169}, {155, 157, 158}};
  for (const Case& c : below) {
    KP::ClearHueHists(e());
    for (int q = c.strong_to; q <= 180; ++q) KP::Bk(e())[q] = 10;
    KP::Fg(e())[c.fg_hue] = 50;
    int32_t u[2] = {205, 155};
    KP::PureHue(e()) = 180;
    KP::InnerBelow(e(), 180, u, 1);
    EXPECT_EQ(u[1], c.limit) << c.strong_to << " " << c.fg_hue;
  }
}

TEST_F(BgKeyHue, InnerLimitsEndWithinSixtyDegrees) {
  for (int h : {180, 300, 10, 350}) {
    KP::ClearHueHists(e());
    for (int q = 0; q < 360; ++q) KP::Bk(e())[q] = 10;  // key hues everywhere: no gap
    KP::PureHue(e()) = h;
    KP::BgHue(e()) = h;
    int32_t u[2] = {(h + 100) % 360, (h + 260) % 360};
    KP::Refine(e(), u, (h + 200) % 360, (h + 160) % 360, 1);
    EXPECT_EQ(u[0], (h + 60) % 360) << h;
    EXPECT_EQ(u[1], (h + 300) % 360) << h;
  }
}

TEST_F(BgKeyHue, PushAboveStaysNearTheOuterStartUnlessGreenWithAGap) {
  struct Case {
    int start_offset, green, moved;
  };
  const Case cases[] = {
      {5, 0, 0},    // start within 10: unchanged
      {5, 1, 5},    // green with a wide gap: pushed, then held at the start
      {40, 0, 15},  // far: pushed by a third of the gap, at most 15
      {40, 1, 15},
      {9, 0, 0},
      {10, 0, 10},  // exactly 10 away counts as far; the push stops at the start
  };
  for (const Case& c : cases) {
    KP::ClearHueHists(e());
    int32_t u[2] = {200, 160};
    KP::PushAbove(e(), 1, 200 + c.start_offset, u, c.green);
    EXPECT_EQ(u[0], 200 + c.moved) << c.start_offset << " " << c.green;
  }
}

TEST_F(BgKeyHue, PureShadesOfTheKeyAreNotForeground) {
  // No background at all: every block of the person is listed.
  const int fg = static_cast<int>(KP::AddRegion(e(), kBgClassForeground, 3, 80)->index);
  Fill(fg, 220, 60, 40);
  KP::SetBlock(e(), 5, fg, 70, 200, 100);  // the key 30 brighter in every channel: a shade
  KP::SetBlock(e(), 17, fg, 10, 140, 40);  // the key 30 darker
  KP::SetPure(e(), 40, 170, 70);
  KP::SetSpreads(e(), 70, 100, 30, 30);
  KP::Statistics(e());
  ASSERT_EQ(KP::FgList(e(), 0) + KP::FgList(e(), 1), 24);
  KP::ClearHueHists(e());
  KP::HueHists(e(), 12, 12, 10, 10);
  EXPECT_EQ(KP::Fg(e())[Hue(220, 60, 40)], 22);
  EXPECT_EQ(KP::Fg(e())[Hue(70, 200, 100)], 0);
  EXPECT_EQ(KP::Fg(e())[Hue(10, 140, 40)], 0);
  EXPECT_EQ(KP::ShadeMin(e())[0], e()->sqrt16()[3 * 30 * 30]);
  EXPECT_EQ(KP::ShadeMin(e())[1], e()->sqrt16()[3 * 30 * 30]);
  // A shade inside the screen's brightness range is neither counted nor measured.
  KP::SetSpreads(e(), 40, 145, 30, 30);
  KP::ClearHueHists(e());
  KP::HueHists(e(), 12, 12, 10, 10);
  EXPECT_EQ(KP::ShadeMin(e())[0], 0xffff);
  EXPECT_EQ(KP::ShadeMin(e())[1], 0xffff);
}

// ---- outer hue limits ----

TEST_F(BgKeyHue, OuterStartsFromTheFarthestLargeBackgroundRegion) {
  KP::ClearHueHists(e());
  KP::PureHue(e()) = 180;
  KP::BgHue(e()) = 180;
  KP::InnerLimit(e())[0] = 190;
  KP::InnerLimit(e())[1] = 170;
  struct Case {
    int size, hue;  // a background region (size 0: none)
    int above;
  };
  const Case cases[] = {
      {0, 0, 240},    // no region: the key hue + 5 lies in 121..240, whose end is the start
      {4, 236, 240},  // a region of 4 blocks does not count
      {5, 236, 267},  // 5 blocks: hue 241 at the near edge of 241..320 ends a third into it
      {5, 232, 267},  // 237 lies within 6 of 240's far edge: a third of the next sector is added
      {5, 250, 320},  // 255 lies inside 241..320: its end
  };
  for (const Case& c : cases) {
    KP::ClearRegions(e());
    if (c.size > 0) KP::AddRegion(e(), kBgClassBackground, static_cast<uint32_t>(c.size), 80, c.hue);
    int b = 0, below = 0;
    KP::Starts(e(), 0, &b, &below);
    EXPECT_EQ(b, c.above) << c.size << " " << c.hue;
    EXPECT_EQ(below, 121) << c.size << " " << c.hue;  // no region below: from the background hue - 5
  }
}

TEST_F(BgKeyHue, GreenUpperStartNeverPassesHue260) {
  KP::ClearHueHists(e());
  KP::ClearRegions(e());
  KP::PureHue(e()) = 200;
  KP::BgHue(e()) = 236;
  KP::InnerLimit(e())[0] = 210;
  KP::SectorSum(e())[0] = 0;  // the green test answers yes
  ASSERT_EQ(e()->IsGreenKey(), 1);
  EXPECT_EQ(KP::StartAbove(e(), nullptr, 0), 260);
  KP::SectorSum(e())[0] = 100;
  ASSERT_EQ(e()->IsGreenKey(), 0);
  EXPECT_EQ(KP::StartAbove(e(), nullptr, 0), 267);
}

TEST_F(BgKeyHue, GreenKeyWithAModerateGapWidensTheUpperStartUpTo260) {
  struct Case {
    int gap, green, start, widened;
  };
  const Case cases[] = {
      {36, 1, 200, 230}, {64, 1, 200, 230},  // t in 36..64: 30 further
      {35, 1, 200, 200}, {65, 1, 200, 200},  // outside: unchanged
      {50, 0, 200, 200},                     // not a green key
      {50, 1, 240, 260},                     // never past 260
      {50, 1, 270, 260},
  };
  for (const Case& c : cases) {
    KP::ClearHueHists(e());
    // Above the raw limit 200: nothing up to 200 + gap, where the person's hues begin.
    KP::Sum(e())[200 + c.gap] = 10;
    KP::SectorSum(e())[0] = c.green ? 0 : 100;
    ASSERT_EQ(e()->IsGreenKey(), c.green);
    EXPECT_EQ(KP::Widen(e(), 200, c.start, 1), c.widened) << c.gap << " " << c.green << " " << c.start;
  }
}

TEST_F(BgKeyHue, OuterLimitFromTheInitialWindowWhenTheInnerLimitIsBeyondTheStart) {
  KP::ClearHueHists(e());
  struct Case {
    int inner, start, limit;
  };
  const Case cases[] = {
      {250, 240, 245},  // the window ends 5 beyond the start
      {240, 240, 242},  // a window of one degree
  };
  for (const Case& c : cases) {
    KP::InnerLimit(e())[0] = c.inner;
    KP::LimitAbove(e(), c.start, 0, 0);
    EXPECT_EQ(KP::OuterLimit(e())[0], c.limit) << c.inner;
    KP::InnerLimit(e())[1] = 360 - c.inner;
    KP::LimitBelow(e(), 360 - c.start, 0, 0);
    EXPECT_EQ(KP::OuterLimit(e())[1], 360 - c.limit) << c.inner;
  }
}

TEST_F(BgKeyHue, OuterLimitEndsBelowTheFirstPopulatedHueOfTheBestWindow) {
  // Hues 215..219 hold the person: the limit between the inner limit and the start hue stops
  // below them.
  KP::ClearHueHists(e());
  for (int q = 215; q < 220; ++q) KP::Sum(e())[q] = 20;
  KP::InnerLimit(e())[0] = 200;
  KP::LimitAbove(e(), 240, 1, 0);
  EXPECT_EQ(KP::OuterLimit(e())[0], 214);
}

// ---- chroma boundary profiles ----

int Wrap(int x) { return ((x % 360) + 360) % 360; }
// The tangent angle's complement b of the profiles: arc-cosine of r / a.
int TangentB(int a, int r) {
  return kBgAngleTable[static_cast<int>(static_cast<float>(r) / static_cast<float>(a) * 4096.0f + 0.5f)];
}
// Distance from the key (chroma a) along a ray turned j degrees from grey to the circle of radius r.
double CircleDistance(int a, int r, int j) {
  const double t = j * M_PI / 180.0;
  return a * std::cos(t) - std::sqrt(std::max(0.0, static_cast<double>(r) * r - static_cast<double>(a) * a * std::sin(t) * std::sin(t)));
}

struct ProfileCase {
  int phi0, phi1, h, a, r;
};

TEST_F(BgKeyHue, ProfileTowardsGreyHoldsKeyChromaLessRadius) {
  const ProfileCase cases[] = {{20, 20, 180, 96, 40}, {30, 50, 300, 150, 20}, {5, 120, 10, 60, 59},
                               {0, 0, 360, 80, 0},    {100, 100, 90, 150, 60}, {60, 30, 179, 30, -20}};
  for (const ProfileCase& c : cases) {
    uint8_t in[360], out[360];
    KP::Inner(e(), c.phi0, c.phi1, in, c.h, c.a, c.r);
    KP::Outer(e(), c.phi0, c.phi1, out, c.h, c.a, c.r);
    EXPECT_EQ(in[Wrap(c.h - 180)], c.a - c.r) << c.h << " " << c.a << " " << c.r;
    EXPECT_EQ(out[Wrap(c.h - 180)], c.a - c.r) << c.h << " " << c.a << " " << c.r;
  }
}

TEST_F(BgKeyHue, ProfileWithEqualExtentsIsMirrorSymmetric) {
  const ProfileCase cases[] = {{20, 20, 180, 96, 40}, {60, 60, 300, 150, 20}, {100, 100, 45, 120, 10},
                               {150, 150, 200, 208, 30}, {3, 3, 0, 40, 30}};
  for (const ProfileCase& c : cases) {
    uint8_t p[2][360];
    KP::Inner(e(), c.phi0, c.phi1, p[0], c.h, c.a, c.r);
    KP::Outer(e(), c.phi0, c.phi1, p[1], c.h, c.a, c.r);
    const int d0 = Wrap(c.h - 180);
    for (int k = 0; k < 2; ++k) {
      for (int j = 1; j < 180; ++j) {
        ASSERT_EQ(p[k][Wrap(d0 + j)], p[k][Wrap(d0 - j)]) << "builder " << k << " phi " << c.phi0 << " j " << j;
      }
    }
  }
}

TEST_F(BgKeyHue, ProfileJunctionIsSmoothedOnlyBeyondTheTangent) {
  const int a = 120, r = 60, h = 180;
  const int b = TangentB(a, r);
  const int mu_t = 90 - b;
  ASSERT_GT(b, 40);
  struct Case {
    int phi;
    bool smoothed;
  };
  const Case cases[] = {{b - 20, false}, {b, false}, {b + 15, true}, {b + 30, true}};
  for (const Case& c : cases) {
    uint8_t p[360];
    KP::Inner(e(), c.phi, c.phi, p, h, a, r);
    const int d0 = Wrap(h - 180);
    // Where the circle part ends: the corner for phi < b, else the tangent.
    int mu = mu_t;
    if (c.phi < b) {
      mu = 0;
      while (mu < 90 && std::abs(std::fmod(180.0 - c.phi - (90.0 - mu), 360.0)) > 0 &&
             CircleDistance(a, r, mu + 1) * std::sin((mu + 1) * M_PI / 180.0) <
                 r * std::sin(c.phi * M_PI / 180.0) + 1e-9) {
        ++mu;
      }
    }
    // Inside the circle part the profile is the distance to the circle (+1).
    for (int j = 1; j + 3 <= mu; ++j) {
      EXPECT_NEAR(p[Wrap(d0 + j)], CircleDistance(a, r, j) + 1, 1.01) << c.phi << " j " << j;
    }
    // Just past the junction the line part's own value, unless the jump was smoothed.
    const int n = a * kBgSin4096[c.phi];
    const int j = mu_t + 1;
    const int line = n / kBgSin4096[c.phi + j] + 1;
    if (c.smoothed) {
      const int t = n / kBgSin4096[c.phi + mu_t] + 1;
      const double circle = CircleDistance(a, r, mu_t) + 1;
      EXPECT_NEAR(p[Wrap(d0 + mu_t)], (circle + t) / 2.0, 1.51) << c.phi;  // the jump halved
      EXPECT_NE(p[Wrap(d0 + j)], line) << c.phi;
    } else if (c.phi == b) {
      EXPECT_EQ(p[Wrap(d0 + j)], line) << c.phi;
    }
  }
}

TEST_F(BgKeyHue, ProfileUntouchedForRadiusAtKeyOrWideExtents) {
  const ProfileCase cases[] = {{20, 20, 180, 96, 96}, {20, 20, 180, 96, 200}, {176, 20, 180, 96, 40},
                               {20, 176, 180, 96, 40}, {-1, 20, 180, 96, 40},  {20, -5, 180, 96, 40}};
  for (const ProfileCase& c : cases) {
    uint8_t p[360];
    std::memset(p, 77, sizeof p);
    KP::Inner(e(), c.phi0, c.phi1, p, c.h, c.a, c.r);
    KP::Outer(e(), c.phi0, c.phi1, p, c.h, c.a, c.r);
    for (int i = 0; i < 360; ++i) ASSERT_EQ(p[i], 77) << c.phi0 << " " << c.phi1 << " " << c.r;
  }
}

TEST_F(BgKeyHue, OuterProfileIsOneBelowAndRampsOverTheBackGap) {
  // Extents below the tangent: the parts meet at their corners, no junction smoothing.
  const ProfileCase cases[] = {{20, 30, 180, 96, 40}, {10, 10, 300, 150, 20}, {25, 5, 60, 120, 50}};
  for (const ProfileCase& c : cases) {
    ASSERT_LT(std::max(c.phi0, c.phi1), TangentB(c.a, c.r));
    uint8_t in[360], out[360];
    KP::Inner(e(), c.phi0, c.phi1, in, c.h, c.a, c.r);
    KP::Outer(e(), c.phi0, c.phi1, out, c.h, c.a, c.r);
    const int d0 = Wrap(c.h - 180);
    const int ends[2] = {KP::Gamut(e(), c.phi0, c.a), KP::Gamut(e(), c.phi1, c.a)};
    for (int j = 1; j <= ends[0]; ++j) EXPECT_EQ(in[Wrap(d0 + j)] - out[Wrap(d0 + j)], 1) << "side 0 j " << j;
    for (int j = 1; j <= ends[1]; ++j) EXPECT_EQ(in[Wrap(d0 - j)] - out[Wrap(d0 - j)], 1) << "side 1 j " << j;
    // Between the two ends, on the far side of the key: the inner gap is flat at the larger
    // end, the outer one a monotone ramp from one end to the other.
    const int e0 = Wrap(d0 + ends[0]), e1 = Wrap(d0 - ends[1]);
    const int n = 360 - ends[0] - ends[1];
    ASSERT_GT(n, 1);
    const int sign = out[e0] >= out[e1] ? 1 : -1;
    int prev = out[e1];
    for (int i = 1; i < n; ++i) {
      const int at = Wrap(e1 - i);
      EXPECT_EQ(in[at], std::max(in[e0], in[e1])) << at;
      EXPECT_GE(sign * (out[at] - prev), 0) << at;
      prev = out[at];
    }
    EXPECT_GE(sign * (out[e0] - prev), 0);
  }
}

TEST_F(BgKeyHue, TinyRadiusSmoothsTheJunctionAroundTheDirectionToGrey) {
  // With r below about a / 115 the tangent angle is 0: the circle part is empty and a side
  // beyond 90 degrees meets the line part at the direction towards grey, where its junction is
  // smoothed. Direction number 0 (here 30 degrees into side 0's line part) keeps its line value.
  const int a = 120, r = 1, phi = 100, h = 150;
  ASSERT_EQ(TangentB(a, r), 90);
  uint8_t p[360];
  KP::Inner(e(), phi, phi, p, h, a, r);
  const int d0 = Wrap(h - 180);
  const int e0 = KP::Gamut(e(), phi, a);
  ASSERT_GT(e0, 34);
  const int n = a * kBgSin4096[phi];
  for (int j = 26; j <= 34; ++j) EXPECT_EQ(p[Wrap(d0 + j)], n / kBgSin4096[phi + j] + 1) << j;
  EXPECT_EQ(p[d0], a - r);
  // Next to grey the line values were moved by the smoothing.
  const int line1 = n / kBgSin4096[phi + 1] + 1;
  EXPECT_TRUE(p[Wrap(d0 + 1)] != line1 || p[Wrap(d0 - 1)] != line1);
}

TEST_F(BgKeyHue, ProfileDistancesAbove255Saturate) {
  // A wide extent on a saturated key: the line part reaches far beyond 255.
  uint8_t in[360], out[360];
  const int a = 208, r = 20, h = 180, phi = 170;
  KP::Inner(e(), phi, phi, in, h, a, r);
  KP::Outer(e(), phi, phi, out, h, a, r);
  const int d0 = Wrap(h - 180);
  int far = 0;
  for (int j = 1; j < 180; ++j) {
    const int at = Wrap(d0 + j);
    const double s = std::sin((phi + j) * M_PI / 180.0);
    const double line = s > 0 ? a * std::sin(phi * M_PI / 180.0) / s : 1e9;
    if (line > 300 && j > 90) {
      ++far;
      EXPECT_EQ(in[at], 255) << j;
      EXPECT_GE(out[at], 254) << j;
    }
  }
  EXPECT_GT(far, 0);
}

// ---- colour radii, smoothing and the threshold table ----

TEST_F(BgKeyHue, FirstFramePassesFloorPeakAndExtentsThrough) {
  KP::ResetTrackers(e());
  KP::PureChroma(e()) = 100;
  KP::PureHue(e()) = 180;
  KP::ChromaFloorOf(e())[0] = 61;
  KP::FgPeak(e())[0] = 17;
  KP::SmoothFloorPeak(e(), 0);
  EXPECT_EQ(KP::ChromaFloorOf(e())[0], 61);
  EXPECT_EQ(KP::FgPeak(e())[0], 17);
  EXPECT_EQ(KP::FloorTrack(e(), 0).iCount, 1);
  int up = 20, lo = 25, oup = 60, olo = 70;
  KP::SmoothExtents(e(), &up, &lo, &oup, &olo, 0);
  EXPECT_EQ(up, 20);
  EXPECT_EQ(lo, 25);
  EXPECT_EQ(oup, 60);
  EXPECT_EQ(olo, 70);
  // The darker side takes the brighter side's values from the trackers.
  int up1 = 0, lo1 = 0, oup1 = 0, olo1 = 0;
  KP::SmoothExtents(e(), &up1, &lo1, &oup1, &olo1, 1);
  EXPECT_EQ(up1, 20);
  EXPECT_EQ(lo1, 25);
  EXPECT_EQ(oup1, 60);
  EXPECT_EQ(olo1, 70);
}

TEST_F(BgKeyHue, HueExtentsSmoothedOnlyForKeyHues61To299) {
  const struct {
    int hue, fed;
  } cases[] = {{60, 0}, {61, 1}, {180, 1}, {299, 1}, {300, 0}, {10, 0}};
  for (const auto& c : cases) {
    KP::ResetTrackers(e());
    KP::PureHue(e()) = c.hue;
    KP::PureChroma(e()) = 90;
    for (int s = 0; s < 2; ++s) {
      KP::InnerExt(e())[s][0] = KP::InnerExt(e())[s][1] = 20;
      KP::OuterExt(e())[s][0] = KP::OuterExt(e())[s][1] = 50;
    }
    KP::Side(e(), 0);
    KP::Side(e(), 1);
    EXPECT_EQ(KP::InnerExtTrack(e(), 0).iCount, c.fed) << c.hue;
    EXPECT_EQ(KP::OuterLimTrack(e(), 1).iCount, c.fed) << c.hue;
  }
}

TEST_F(BgKeyHue, FarSmoothedOuterLimitMakesTheTrackersTakeTheMeasuredValues) {
  KP::ResetTrackers(e());
  const int h = 180;
  KP::PureHue(e()) = h;
  for (int i = 0; i < 10; ++i) {
    int up = 20, lo = 20, oup = 60, olo = 60;
    KP::SmoothExtents(e(), &up, &lo, &oup, &olo, 0);
  }
  // A jump of the inner extent is limited while the outer limit stays near...
  int up = 40, lo = 20, oup = 100, olo = 60;
  KP::SmoothExtents(e(), &up, &lo, &oup, &olo, 0);
  EXPECT_LT(up, 40);
  EXPECT_EQ(KP::InnerExtTrack(e(), 0).pCur->iSecond, up);
  // ...but an outer limit smoothed to more than 175 degrees from the key is not: the measured
  // extents are used and pushed as they are.
  KP::ResetTrackers(e());
  int u2 = 40, l2 = 20, o2 = 178, ol2 = 60;
  KP::SmoothExtents(e(), &u2, &l2, &o2, &ol2, 0);
  EXPECT_EQ(u2, 40);
  EXPECT_EQ(o2, 178);
  EXPECT_EQ(KP::InnerExtTrack(e(), 0).pCur->iSecond, 40);
  EXPECT_EQ(KP::OuterLimTrack(e(), 0).pCur->iSecond, h + 178);
}

TEST_F(BgKeyHue, ChromaRadiiFromFloorPeakAndBlends) {
  struct Case {
    int floor, peak, key, blend_low, blend_high, inner, outer;
  };
  const Case cases[] = {
      {40, 40, 100, 0, 0, 41, 39},   // floor at the peak: two apart around the mean
      {30, 40, 100, 0, 0, 36, 34},   // floor below the peak
      {60, 30, 100, 0, 0, 50, 40},   // a third of the gap from each end
      {60, 30, 100, 20, 70, 65, 25},  // blends narrow the band from both ends
      {60, 30, 40, 0, 0, 37, 35},    // the inner radius stays 3 below the key chroma
      {3, 0, 100, 0, 0, 5, 3},       // a peak below 5 counts as 5
  };
  for (const Case& c : cases) {
    KP::PureChroma(e()) = c.key;
    KP::ChromaFloorOf(e())[1] = c.floor;
    KP::FgPeak(e())[1] = c.peak;
    KP::Blend(e())[1][0] = c.blend_low;
    KP::Blend(e())[1][1] = c.blend_high;
    KP::Radii(e(), 1);
    EXPECT_EQ(KP::InnerRadius(e())[1], c.inner) << c.floor << " " << c.peak;
    EXPECT_EQ(KP::OuterRadius(e())[1], c.outer) << c.floor << " " << c.peak;
  }
}

TEST_F(BgKeyHue, BrightFlagFollowsTheRawFlagThenHoldsAbove20Of32) {
  KP::ResetTrackers(e());
  KP::PureBright(e()) = 100;
  KP::LastBright(e()) = 100;
  // The first 32 frames: the raw flag.
  for (int i = 0; i < 32; ++i) {
    const int raw = (i % 3) == 0 ? 1 : 0;
    ASSERT_EQ(KP::Flag(e(), 0, raw), raw) << i;
  }
  // 21 of the last 32 set: a zero stays set, even with a brightness jump.
  for (int i = 0; i < 32; ++i) (void)KP::Flag(e(), 0, i < 21 ? 1 : 0);
  // (now the last 32 hold 21 ones followed by 11 zeros)
  KP::LastBright(e()) = 140;
  KP::ResetTrackers(e());
  for (int i = 0; i < 32; ++i) (void)KP::Flag(e(), 0, i < 11 ? 0 : 1);
  EXPECT_EQ(KP::Flag(e(), 0, 0), 1);  // 21 ones among the last 32 before this frame's zero
  // Fewer ones: a set flag holds only while the brightness stays within 20 and the raw flag is 0.
  KP::ResetTrackers(e());
  for (int i = 0; i < 33; ++i) (void)KP::Flag(e(), 0, i == 32 ? 1 : 0);
  KP::LastBright(e()) = 110;
  EXPECT_EQ(KP::Flag(e(), 0, 0), 1);
  KP::LastBright(e()) = 140;
  EXPECT_EQ(KP::Flag(e(), 0, 0), 0);
}

TEST_F(BgKeyHue, TableRadiiAndRows) {
  // Extents beyond 175 leave the profiles as set here; a key hue outside 61..299 smooths nothing.
  KP::ResetTrackers(e());
  KP::SetPure(e(), 200, 40, 150);
  KP::PureHue(e()) = 30;
  KP::PureChroma(e()) = 4;  // raised to 10
  KP::PureBright(e()) = 130;
  KP::SetSpreads(e(), 60, 200, 30, 30);
  KP::BrightMax(e()) = 180;
  KP::BrightMin(e()) = 90;
  for (int s = 0; s < 2; ++s) {
    KP::InnerExt(e())[s][0] = KP::OuterExt(e())[s][0] = 176;
    KP::ChromaFloorOf(e())[s] = 8;
    KP::FgPeak(e())[s] = 2;
    for (int i = 0; i < 360; ++i) {
      KP::InnerProfile(e(), s)[i] = static_cast<uint8_t>(i % 3 == 0 ? 255 : (i % 3 == 1 ? 254 : i / 2));
      KP::OuterProfile(e(), s)[i] = static_cast<uint8_t>(i % 5);
    }
  }
  KP::Table(e());
  EXPECT_EQ(KP::PureChroma(e()), 10);
  EXPECT_EQ(KP::KeepBg(e()), 1);
  for (int s = 0; s < 2; ++s) {
    EXPECT_LE(KP::InnerBright(e())[s], 1023);
    EXPECT_LE(KP::OuterBright(e())[s], 1023);
    EXPECT_GE(KP::OuterBright(e())[s], KP::InnerBright(e())[s]);
    for (int i = 0; i < 360; ++i) {
      const int in = KP::InnerProfile(e(), s)[i], out = KP::OuterProfile(e(), s)[i];
      ASSERT_EQ(out, std::min(std::max(i % 5, in + 2), 255)) << s << " " << i;
    }
  }
  const uint32_t* t = KP::ThreshTable(e());
  for (int i = 0; i < 181; ++i) EXPECT_EQ(t[360 * 181 + i], t[i]) << i;
  // In the chroma plane (angle 90) both radii are the sides' mean profile distance.
  for (int h = 0; h < 360; ++h) {
    const uint32_t v = t[h * 181 + 90];
    const int in = (KP::InnerProfile(e(), 0)[h] + KP::InnerProfile(e(), 1)[h] + 1) >> 1;
    const int out = (KP::OuterProfile(e(), 0)[h] + KP::OuterProfile(e(), 1)[h] + 1) >> 1;
    ASSERT_EQ(static_cast<int>(v & 0xffff), in) << h;
    ASSERT_EQ(static_cast<int>(v >> 16), out) << h;
  }
}

TEST_F(BgKeyHue, BrightnessRadiiStayWithinRange) {
  struct Case {
    int low, high, bright, bmax, bmin, shade;
  };
  const Case cases[] = {
      {60, 200, 130, 180, 90, 0xffff},  // ordinary
      {0, 255, 250, 255, 0, 0xffff},    // a key near white
      {0, 255, 5, 255, 0, 0xffff},      // near black
      {100, 110, 105, 255, 0, 10},      // a shade next to the key
      {200, 40, 130, 130, 130, 0xffff},  // crossed spreads
  };
  for (const Case& c : cases) {
    KP::ResetTrackers(e());
    KP::SetPure(e(), 40, 170, 70);
    KP::PureHue(e()) = 180;
    KP::PureChroma(e()) = 96;
    KP::PureBright(e()) = c.bright;
    KP::SetSpreads(e(), c.low, c.high, 30, 30);
    KP::BrightMax(e()) = c.bmax;
    KP::BrightMin(e()) = c.bmin;
    KP::ShadeMin(e())[0] = KP::ShadeMin(e())[1] = c.shade;
    for (int s = 0; s < 2; ++s) {
      KP::InnerExt(e())[s][0] = KP::InnerExt(e())[s][1] = 20;
      KP::OuterExt(e())[s][0] = KP::OuterExt(e())[s][1] = 50;
      KP::ChromaFloorOf(e())[s] = 70;
      KP::FgPeak(e())[s] = 20;
      KP::Ref(e(), s) = {30, 20, 0};
    }
    KP::Table(e());
    for (int s = 0; s < 2; ++s) {
      EXPECT_LE(KP::InnerBright(e())[s], 1023) << c.bright;
      EXPECT_LE(KP::OuterBright(e())[s], 1023) << c.bright;
      EXPECT_GE(KP::OuterBright(e())[s], KP::InnerBright(e())[s]) << c.bright;
    }
  }
}

}  // namespace
}  // namespace ns_vpp
