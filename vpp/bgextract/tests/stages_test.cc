// The region stages of the extraction on crafted region lists: background region selection in
// both modes, the mode B thresholds and foreground colour clusters, the mode B classification
// with its blend estimation, the background colour statistics, and the key-colour tracking and
// key-region tests. The lists are built by hand through the stage probe below, so every case
// states exactly the colours, sizes, classes and neighbours it needs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codec/api/hvq_codec.h"
#include "codec/util/cpu.h"
#include "codec/util/err_help.h"
#include "vpp/bgextract/background_extraction.h"
#include "vpp/bgextract/bg_colour.h"
#include "vpp/bgextract/bg_region.h"

namespace ns_vpp {

// Reaches the private stages and members of the extraction for these tests.
struct hvqBgStageProbe {
  using E = hvqCBackgroundExtraction;
  static void ClearRegions(E* e) { e->ClearRegions(); }
  static hvqBgRegion* Add(E* e, int r, int g, int b, uint32_t size, int cls = kBgClassUndecided) {
    auto* x = new hvqBgRegion;
    if (e->m_regions.iCount == e->m_regions.iCapacity) {
      EXPECT_TRUE(e->m_regions.Reserve(e->m_regions.iCapacity * 2 + 16, &e->m_alloc));
    }
    x->index = static_cast<uint32_t>(e->m_regions.iCount);
    e->m_regions.pItems[e->m_regions.iCount++] = x;
    const uint8_t m[3] = {static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)};
    x->size = size;
    x->cls = cls;
    for (int k = 0; k < 3; ++k) {
      x->mean[k] = m[k];
      x->pure[k] = m[k];
      x->sum[k] = size * m[k];
    }
    int mx = m[1] > m[0] ? 1 : 0;
    if (m[2] > m[mx]) mx = 2;
    int mn = m[1] <= m[0] ? 1 : 0;
    if (m[2] < m[mn]) mn = 2;
    x->minCh = static_cast<uint8_t>(mn);
    x->maxCh = static_cast<uint8_t>(mx);
    const int c0 = 2 * r - g - b, c1 = 2 * g - b - r, c2 = 2 * b - r - g;
    x->chroma = static_cast<int16_t>((e->m_pSqrt16[c0 * c0 + c1 * c1 + c2 * c2] * 341 + 512) >> 10);
    x->hue = static_cast<int16_t>(HueOf(r, g, b));
    x->bright = static_cast<int16_t>((r + g + b + 1) / 3);
    x->relChroma = static_cast<int16_t>(x->hue == 360 ? 0 : RelativeChroma(m, mn, mx, x->hue));
    return x;
  }
  static void Link(hvqBgRegion* a, hvqBgRegion* b) {
    a->neighbours.push_back(b);
    b->neighbours.push_back(a);
  }
  static void SetRefs(E* e, const uint8_t ref[3], const uint8_t tracked[3], const uint8_t key[3]) {
    std::memcpy(e->m_u8RefRgb, ref, 3);
    std::memcpy(e->m_u8TrackedBgRgb, tracked, 3);
    std::memcpy(e->m_u8KeyRgb, key, 3);
  }
  static void SetRunning(E* e, int lo, int hi, int rad) {
    e->m_iLumaLoAvg = lo;
    e->m_iLumaHiAvg = hi;
    e->m_iChromaRadAvg = rad;
  }
  static uint16_t ByColor(E* e) { return e->SelectBgRegionByColor(); }
  static uint16_t ByHue(E* e) { return e->SelectBgRegionByHue(); }
  static int NearSector(int a, int b) { return E::IsNearHueSector(a, b); }
  static const uint8_t* RefRgb(E* e) { return e->m_u8RefRgb; }
  static void SetBg(E* e, int region) { e->m_usBgRegion = static_cast<uint16_t>(region); }
  static void Measure(E* e) { e->MeasureRegionDifferences(); }
  static hvq::Result Collect(E* e) { return e->CollectFgColors(); }
  static void MarkBlend(E* e) { e->MarkBlendClusters(); }
  static void Classify(E* e) { e->ClassifyRegionsByClusters(); }
  static void Prune(E* e) { e->PruneBgOutliers(); }
  static void Update(E* e) { e->UpdateBgStatistics(); }
  static void Finish(E* e) { e->FinishKeyFrame(); }
  static void Spill(E* e) { e->DecideSpillFix(); }
  static uint16_t Nearest(E* e, const uint8_t rgb[3]) { return e->NearestRegion(rgb); }
  static int Pure(E* e, const hvqBgRegion* r) { return e->IsPureKeyRegion(r); }
  static uint16_t Green(E* e) { return e->LargestGreenRegion(); }
  static const hvqBgPtrList<hvqBgColorCluster>& Clusters(E* e) { return e->m_fgClusters; }
  static int ChromaThr(E* e) { return e->m_iChromaThr; }
  static int LumaThr(E* e) { return e->m_iLumaThr; }
  static int LumaDifAvg(E* e) { return e->m_iLumaDifAvg; }
  static void SetWorkPicture(E* e, hvqVppPicture* p) { e->m_pWorkPic = p; }
  static void SetBusy(E* e, hvqBgBlock* b) {
    EXPECT_TRUE(e->m_busyBlocks.Reserve(4, &e->m_alloc));
    e->m_busyBlocks.Clear();
    e->m_busyBlocks.pItems[e->m_busyBlocks.iCount++] = b;
  }
  static void ClearBusy(E* e) { e->m_busyBlocks.Clear(); }
  static void SetPure(E* e, int r, int g, int b) {
    e->m_u8AvrPureBgRgb[0] = static_cast<uint8_t>(r);
    e->m_u8AvrPureBgRgb[1] = static_cast<uint8_t>(g);
    e->m_u8AvrPureBgRgb[2] = static_cast<uint8_t>(b);
  }
  static void SetBgTotals(E* e) {
    e->m_iBgPixels = 0;
    e->m_iBgSum[0] = e->m_iBgSum[1] = e->m_iBgSum[2] = 0;
    for (int i = 0; i < e->m_regions.iCount; ++i) {
      const hvqBgRegion* r = e->m_regions.pItems[i];
      if (r->cls != kBgClassBackground) continue;
      e->m_iBgPixels += static_cast<int32_t>(r->size);
      for (int k = 0; k < 3; ++k) e->m_iBgSum[k] += static_cast<int32_t>(r->sum[k]);
    }
  }
  static int BgPixels(E* e) { return e->m_iBgPixels; }
  static void StartStatistics(E* e, int tol, int lo, int hi) {
    e->ZeroKeyStatistics();
    ASSERT_EQ(e->ResetColourTrackers(), 0);
    e->m_iKeyTolSq = (tol + 4) * (tol + 4);
    e->m_iBgLumaLo = lo;
    e->m_iBgLumaHi = hi;
  }
  static void Running(E* e, int* lo, int* hi, int* rad) {
    *lo = e->m_iLumaLoAvg;
    *hi = e->m_iLumaHiAvg;
    *rad = e->m_iChromaRadAvg;
  }
  static void ResetTracking(E* e) {
    ASSERT_EQ(e->ResetKeyTrackers(), 0);
    ASSERT_EQ(e->ResetColourTrackers(), 0);
    e->m_uiStatFrames = 0;
    e->m_spillHyst = {};
    e->m_bSpillFix = 0;
  }
  static void SetKeyFrame(E* e, int hue, int bright, int eu, int el) {
    e->m_iPureBgHue = hue;
    e->m_iPureBgBright = bright;
    e->m_iOuterHueExt[0][0] = eu;
    e->m_iOuterHueExt[0][1] = el;
  }
  static const hvqBgHysteresis& GreenHyst(E* e) { return e->m_greenHyst; }
  static const int32_t* KeyBlock(E* e) { return e->m_vwgKeyBlock; }
  static int SpillFix(E* e) { return e->m_bSpillFix; }
  static const uint8_t* LastPure(E* e) { return e->m_u8LastPureBgRgb; }

  // Mode A classification.
  static hvq::Result ClassifyA(E* e) { return e->ClassifyRegions(); }
  static void Seed(E* e) { e->SeedClasses(); }
  static void StatsOf(E* e, const uint32_t acc[4]) { e->ComputeBgStats(acc); }
  static void HueWindow(E* e) { e->ComputeHueWindow(); }
  static void Cut(E* e, hvqBgRegionList* dark, hvqBgRegionList* bright, int l0, int l1, hvqBgRegionList* chroma) {
    e->CutBrightnessGaps(dark, bright, l0, l1, chroma);
  }
  static void Blend(E* e) { e->DetectBlendRegions(); }
  static void ColourDiff(E* e, hvqBgRegion* r, const uint8_t bg[3]) { e->ComputeColourDiff(r, bg); }
  static hvq::Result Levels(E* e, hvqBgRegionList* chroma, uint32_t count) { return e->DecideChromaLevels(chroma, count); }
  static void SplitBand(E* e, const std::vector<hvqBgRegion*>& levels, int h, int j, hvqBgBest* best) {
    e->SplitLevelBand(levels, h, j, best);
  }
  static void TryBg(E* e, hvqBgRegionGroup* g, int h, int j, int m, hvqBgBest* b) { e->TryGroupBackground(g, h, j, m, b); }
  static void TryFg(E* e, hvqBgRegionGroup* g, int h, int j, int m, hvqBgBest* b) { e->TryGroupForeground(g, h, j, m, b); }
  static void High(E* e, hvqBgRegionGroup* g, int h, int j, int m, hvqBgBest* b) { e->SplitGroupHigh(g, h, j, m, b); }
  static void Low(E* e, hvqBgRegionGroup* g, int h, int j, int m, hvqBgBest* b) { e->SplitGroupLow(g, h, j, m, b); }
  static hvq::Result OffWindow(E* e) { return e->DecideOffWindow(); }
  static void OffLimits(E* e) { e->ComputeOffHueLimits(); }
  static hvq::Result GroupOff(E* e, hvqBgRegionList* hues, hvqBgList<hvqBgRegionGroup> lists[4]) {
    return e->GroupOffWindow(hues, lists);
  }
  static void Lone(E* e, hvqBgList<hvqBgRegionGroup>* list, const hvqBgOffThresholds& t) { e->DecideLoneGroups(list, t); }
  static void FreeGroups(hvqBgList<hvqBgRegionGroup> lists[4]) { E::FreeGroups(lists); }
  static void Jump(E* e) { e->UpdateColourJump(); }
  static int JumpFlag(E* e) { return e->m_bBgColourJump; }
  static void SetBgRef(E* e, int index) { e->m_usBgRegion = static_cast<uint16_t>(index); }
  static void SetTracked(E* e, int r, int g, int b) {
    e->m_u8TrackedBgRgb[0] = static_cast<uint8_t>(r);
    e->m_u8TrackedBgRgb[1] = static_cast<uint8_t>(g);
    e->m_u8TrackedBgRgb[2] = static_cast<uint8_t>(b);
  }
  // The background reference statistics, settable and readable.
  static int32_t& BgHue(E* e) { return e->m_iBgHue; }
  static int32_t& BgChroma(E* e) { return e->m_iBgChroma; }
  static int32_t& BgLuma(E* e) { return e->m_iBgLuma; }
  static int32_t& BgRelChroma(E* e) { return e->m_iBgRelChroma; }
  static int32_t& LowSpread(E* e) { return e->m_iBgLowSpread; }
  static int32_t& HighSpread(E* e) { return e->m_iBgHighSpread; }
  static int32_t* HueSpan(E* e) { return e->m_iHueSpan; }
  static int32_t* HueLimit(E* e) { return e->m_iHueLimit; }
  static int32_t* SectorSum(E* e) { return e->m_iHueSectorSum; }
  static int16_t* OffLimit(E* e) { return e->m_sOffHueLimit; }
  static hvqBgRegion** Darkest(E* e) { return e->m_pBandDarkest; }
  static hvqBgRegion** Brightest(E* e) { return e->m_pBandBrightest; }
  static hvqBgRegion** LeastChroma(E* e) { return e->m_pBandLeastChroma; }
  static hvqBgRegion** FgMostChroma(E* e) { return e->m_pFgBandMostChroma; }
  static hvqBgRegion*& DarkCut(E* e) { return e->m_pDarkCutRegion; }
  static hvqBgRegion*& BrightCut(E* e) { return e->m_pBrightCutRegion; }
  static uint16_t& FgHueOffset(E* e) { return e->m_usFgHueOffset; }
  static int32_t& ChromaMin(E* e) { return e->m_iBgChromaMin; }
  static int32_t& ChromaMax(E* e) { return e->m_iBgChromaMax; }
  static int32_t& LumaMin(E* e) { return e->m_iBgLumaMin; }
  static int32_t& LumaMax(E* e) { return e->m_iBgLumaMax; }
  static const uint16_t* BgHueHist(E* e) { return e->m_usBgHueHist; }
  static hvqBgTracker& HueTrack(E* e) { return e->m_bgHueTrack; }
  static hvqBgTracker& ChromaTrack(E* e) { return e->m_bgChromaTrack; }
  static hvqBgAlloc& Alloc(E* e) { return e->m_alloc; }
  static const uint8_t* RegionMark(E* e) { return e->m_pRegionMark; }
  // A group of the given regions as the level step builds it (members in the chroma list).
  static hvqBgRegionGroup* Group(E* e, const std::vector<hvqBgRegion*>& members, uint8_t flags, int small) {
    hvqBgRegionGroup* g = e->NewGroup();
    EXPECT_NE(g, nullptr);
    hvqBgRegionList list;
    int64_t cs = 0;
    for (hvqBgRegion* r : members) {
      g->members.push_back(r);
      BgInsertByChroma(&list, r);
      g->memberSize += r->size;
      cs += int64_t{r->chroma} * r->size;
    }
    g->memberHead = list.head;
    g->memberTail = list.tail;
    g->flags = flags;
    g->small = small;
    g->meanChroma = static_cast<int32_t>((cs + g->memberSize / 2) / std::max<uint32_t>(g->memberSize, 1));
    return g;
  }
  static void Free(hvqBgRegionGroup* g) { E::FreeGroup(g); }
  // Seeds, then the background growth from every seed that is its own root, into acc.
  static void SeedAndGrow(E* e, uint32_t acc[4]) {
    e->SeedClasses();
    std::vector<hvqBgRegion*> queue;
    for (int i = 0; i < e->m_regions.iCount; ++i) {
      hvqBgRegion* r = e->m_regions.pItems[i];
      if (r->cls == kBgClassBackground && r->root == r) e->GrowBackground(r, acc, &queue);
    }
  }
  // Seeds, growth, statistics and hue window: the state the later steps start from.
  static void Prepare(E* e) {
    e->m_iHueSpan[0] = e->m_iHueSpan[1] = -1;
    for (int b = 0; b < 3; ++b) {
      e->m_pBandDarkest[b] = e->m_pBandBrightest[b] = e->m_pBandLeastChroma[b] = e->m_pFgBandMostChroma[b] = nullptr;
    }
    e->m_pDarkCutRegion = e->m_pBrightCutRegion = nullptr;
    uint32_t acc[4] = {};
    SeedAndGrow(e, acc);
    e->ComputeBgStats(acc);
    e->ComputeHueWindow();
  }
};

namespace {

using SP = hvqBgStageProbe;

class StageReporter : public hvqIEventCallBack {
 public:
  int32_t OnEvent(int type, void* data) override {
    if (type == kEventTypeText) texts.emplace_back(static_cast<hvqEventRecord*>(data)->text);
    return 0;
  }
  std::vector<std::string> texts;
};

// A started mode B object of 80 x 45 blocks with an empty region list.
class BgStages : public ::testing::Test {
 protected:
  void SetUp() override {
    e_.reset(static_cast<hvqCBackgroundExtraction*>(hvqCBackgroundExtraction::Create(ns_util::CpuFlags())));
    ASSERT_NE(e_, nullptr);
    hvqBgKeyColor k{};
    k.uFlags = 20u | (24u << 8) | (24u << 16) | (1u << 25);
    k.u8Rgb[0] = k.u8Rgb[1] = k.u8Rgb[2] = 100;
    ASSERT_EQ(e_->SetParam(1, &k), 0);
    ASSERT_EQ(e_->block_rows(), 45);
    SP::ClearRegions(e());
  }
  void TearDown() override {
    if (e_) {
      SP::ClearBusy(e());
      SP::SetWorkPicture(e(), nullptr);
    }
  }
  hvqCBackgroundExtraction* e() { return e_.get(); }
  // The reporter outlives the object that may hold it.
  StageReporter sink_;
  ns_util::hvqCErrHelp help_{&sink_};
  std::unique_ptr<hvqCBackgroundExtraction> e_;
};

// ---- selection ----

TEST_F(BgStages, ColourSelectionNeedsMoreAcceptedBlocksThanRows) {
  const uint8_t grey[3] = {100, 100, 100}, far[3] = {0, 0, 255};
  SP::SetRefs(e(), grey, far, far);
  SP::SetRunning(e(), -24, 24, 20);
  // Small or excluded regions are never candidates.
  SP::Add(e(), 100, 100, 100, 4);
  SP::Add(e(), 100, 100, 100, 400, kBgClassExcluded);
  EXPECT_EQ(SP::ByColor(e()), 0xffff);
  // Exactly as many accepted blocks as block rows is not enough; one more is.
  SP::ClearRegions(e());
  SP::Add(e(), 100, 100, 100, 40);
  SP::Add(e(), 102, 102, 102, 5);
  SP::Add(e(), 200, 40, 40, 500);  // outside the tolerances
  EXPECT_EQ(SP::ByColor(e()), 0xffff);
  SP::Add(e(), 101, 101, 101, 1);  // below 5 blocks: not counted
  EXPECT_EQ(SP::ByColor(e()), 0xffff);
  SP::Add(e(), 99, 99, 99, 5);
  EXPECT_EQ(SP::ByColor(e()), 0);
}

TEST_F(BgStages, ColourSelectionKeepsReferenceZeroOnEqualMeans) {
  const uint8_t a[3] = {100, 100, 100}, b[3] = {108, 108, 108}, far[3] = {0, 0, 255};
  SP::SetRunning(e(), -24, 24, 20);
  SP::Add(e(), 100, 100, 100, 30);
  SP::Add(e(), 108, 108, 108, 30);
  SP::SetRefs(e(), a, b, far);
  EXPECT_EQ(SP::ByColor(e()), 0);
  SP::SetRefs(e(), b, a, far);
  EXPECT_EQ(SP::ByColor(e()), 1);
  // The key colour alone (references 0 and 1 far away) still finds the wall.
  SP::SetRefs(e(), far, far, b);
  EXPECT_EQ(SP::ByColor(e()), 1);
}

TEST_F(BgStages, HueSelectionReplacesADriftedReferenceAndPasses) {
  const uint8_t grey[3] = {128, 128, 128}, green[3] = {40, 200, 60}, tracked[3] = {45, 195, 65};
  SP::SetRefs(e(), grey, tracked, green);
  hvqBgRegion* wall = SP::Add(e(), 44, 196, 62, 300);
  wall->bgLast = 1;
  EXPECT_EQ(SP::ByHue(e()), 0);
  EXPECT_EQ(0, std::memcmp(SP::RefRgb(e()), tracked, 3));
  // Pass 2: nothing of the last background matches, the wall was foreground last frame.
  wall->bgLast = 0;
  SP::SetRefs(e(), green, tracked, green);
  EXPECT_EQ(SP::ByHue(e()), 0);
  EXPECT_EQ(0, std::memcmp(SP::RefRgb(e()), green, 3));
}

TEST_F(BgStages, HueSelectionNeverTakesGreyAgainstGreen) {
  const uint8_t green[3] = {40, 200, 40};
  SP::SetRefs(e(), green, green, green);
  ASSERT_EQ(HueOf(40, 200, 40), 180);
  // A crafted region that passes every test but the hue test: grey hue with the key's chroma.
  hvqBgRegion* grey = SP::Add(e(), 40, 200, 40, 300);
  grey->hue = 360;
  grey->bgLast = 1;
  EXPECT_EQ(SP::ByHue(e()), 0xffff);
  grey->hue = 180;
  EXPECT_EQ(SP::ByHue(e()), 0);
  // Neighbouring sectors: near only close to their shared bound.
  EXPECT_EQ(SP::NearSector(180, 200), 1);
  EXPECT_EQ(SP::NearSector(142, 138), 1);
  EXPECT_EQ(SP::NearSector(200, 100), 0);
  EXPECT_EQ(SP::NearSector(22, 15), 1);
  EXPECT_EQ(SP::NearSector(22, 330), 0);  // plain differences: no wrap-around
  EXPECT_EQ(SP::NearSector(359, 21), 0);
}

// ---- thresholds and clusters ----

TEST_F(BgStages, RegionAndBusyBlockShareACluster) {
  SP::Add(e(), 100, 100, 100, 500, kBgClassBackground);
  SP::Add(e(), 233, 233, 233, 30);  // L = 100
  SP::SetBg(e(), 0);
  SP::Measure(e());
  EXPECT_EQ(SP::LumaThr(e()), 80);
  EXPECT_EQ(SP::LumaDifAvg(e()), 100);
  ASSERT_EQ(SP::Collect(e()), 0);
  ASSERT_EQ(SP::Clusters(e()).iCount, 1);
  EXPECT_EQ(SP::Clusters(e()).pItems[0]->blocks, 30u);
  EXPECT_EQ(SP::Clusters(e()).pItems[0]->source, 0);
  // A busy block whose samples all show that colour merges with weight 1.
  std::vector<uint8_t> plane(3 * 16 * 16, 233);
  hvqVppPicture pic{};
  pic.stride[0] = pic.stride[1] = pic.stride[2] = 16;
  hvqBgBlock block{};
  block.pR = plane.data();
  block.pG = plane.data() + 256;
  block.pB = plane.data() + 512;
  SP::SetWorkPicture(e(), &pic);
  SP::SetBusy(e(), &block);
  ASSERT_EQ(SP::Collect(e()), 0);
  ASSERT_EQ(SP::Clusters(e()).iCount, 1);
  EXPECT_EQ(SP::Clusters(e()).pItems[0]->blocks, 31u);
  EXPECT_EQ(SP::Clusters(e()).pItems[0]->mean[0], 233);
  EXPECT_EQ(SP::Clusters(e()).pItems[0]->dif[0], 133);
}

TEST_F(BgStages, FiveEqualSamplesChooseTheTopLeft) {
  SP::Add(e(), 100, 100, 100, 500, kBgClassBackground);
  SP::SetBg(e(), 0);
  SP::Measure(e());
  EXPECT_EQ(SP::ChromaThr(e()), 20);  // nothing but the background
  // Five samples of equal L and c2 against the background, in three different colours.
  std::vector<uint8_t> plane(3 * 16 * 16, 100);
  const int at[5][2] = {{0, 0}, {0, 15}, {15, 0}, {15, 15}, {8, 8}};
  for (int s = 0; s < 5; ++s) plane[(s % 3) * 256 + at[s][1] * 16 + at[s][0]] = 160;
  hvqVppPicture pic{};
  pic.stride[0] = pic.stride[1] = pic.stride[2] = 16;
  hvqBgBlock block{};
  block.pR = plane.data();
  block.pG = plane.data() + 256;
  block.pB = plane.data() + 512;
  SP::SetWorkPicture(e(), &pic);
  SP::SetBusy(e(), &block);
  ASSERT_EQ(SP::Collect(e()), 0);
  ASSERT_EQ(SP::Clusters(e()).iCount, 1);
  const hvqBgColorCluster* c = SP::Clusters(e()).pItems[0];
  EXPECT_EQ(c->blocks, 1u);
  EXPECT_EQ(c->source, 1);
  EXPECT_EQ(c->mean[0], 160);
  EXPECT_EQ(c->mean[1], 100);
  EXPECT_EQ(c->mean[2], 100);
}

TEST_F(BgStages, BlendClustersLieBetweenBackgroundAndAnother) {
  struct Case {
    const char* name;
    int a[3], b[3];
    int blend_a, blend_b;
    bool untouched;
  };
  const Case cases[] = {
      {"halfway", {250, 100, 100}, {175, 100, 100}, 0, 1, false},
      {"halfway listed first", {175, 100, 100}, {250, 100, 100}, 1, 0, false},
      {"opposite sides", {200, 100, 100}, {0, 100, 100}, 0, 0, true},
      {"off the line", {200, 100, 100}, {150, 160, 100}, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SP::ClearRegions(e());
    SP::Add(e(), 100, 100, 100, 500, kBgClassBackground);
    hvqBgRegion* a = SP::Add(e(), c.a[0], c.a[1], c.a[2], 10);
    hvqBgRegion* b = SP::Add(e(), c.b[0], c.b[1], c.b[2], 10);
    SP::SetBg(e(), 0);
    SP::Measure(e());
    ASSERT_LT(SP::ChromaThr(e()), e()->sqrt16()[a->chromaDif]);
    ASSERT_LT(SP::ChromaThr(e()), e()->sqrt16()[b->chromaDif]);
    ASSERT_EQ(SP::Collect(e()), 0);
    ASSERT_EQ(SP::Clusters(e()).iCount, 2);
    SP::MarkBlend(e());
    EXPECT_EQ(SP::Clusters(e()).pItems[0]->blend, c.blend_a);
    EXPECT_EQ(SP::Clusters(e()).pItems[1]->blend, c.blend_b);
    for (int i = 0; i < 2; ++i) {
      const hvqBgColorCluster* k = SP::Clusters(e()).pItems[i];
      if (c.untouched) {
        EXPECT_EQ(k->lineDist, 0x40000000) << i;
      }
      if (k->blend) {
        EXPECT_EQ(k->lineDist, 0) << i;  // exactly on the line
        EXPECT_EQ(k->linePartner, 1 - i) << i;
      }
    }
  }
}

TEST_F(BgStages, ThresholdsFromTheRegionDifferences) {
  // Everything within c2 <= 110 of the background: chroma threshold 20, no luma mean.
  SP::Add(e(), 100, 100, 100, 500, kBgClassBackground);
  SP::Add(e(), 104, 98, 100, 30);
  SP::Add(e(), 110, 110, 110, 30);
  SP::SetBg(e(), 0);
  SP::Measure(e());
  EXPECT_EQ(SP::ChromaThr(e()), 20);
  EXPECT_EQ(SP::LumaDifAvg(e()), 0);
  ASSERT_EQ(SP::Collect(e()), 0);
  EXPECT_EQ(SP::Clusters(e()).iCount, 0);
  // Strong colours raise the chroma threshold up to 50.
  SP::Add(e(), 250, 0, 0, 30);
  SP::Measure(e());
  EXPECT_EQ(SP::ChromaThr(e()), 50);
}

// ---- classification ----

TEST_F(BgStages, BackgroundWithForegroundNeighboursOnly) {
  hvqBgRegion* r = SP::Add(e(), 100, 110, 120, 300);
  hvqBgRegion* f1 = SP::Add(e(), 230, 40, 40, 10);
  hvqBgRegion* f2 = SP::Add(e(), 20, 200, 20, 10);
  SP::Link(r, f1);
  SP::Link(r, f2);
  SP::SetBg(e(), 0);
  SP::Measure(e());
  ASSERT_EQ(SP::Collect(e()), 0);
  ASSERT_EQ(SP::Clusters(e()).iCount, 2);
  SP::MarkBlend(e());
  SP::Classify(e());
  EXPECT_EQ(r->cls, kBgClassBackground);
  EXPECT_EQ(f1->cls, kBgClassForeground);
  EXPECT_EQ(f2->cls, kBgClassForeground);
  EXPECT_EQ(SP::BgPixels(e()), 300);
  EXPECT_EQ(e()->pure_bg_rgb()[0], 100);
  EXPECT_EQ(e()->pure_bg_rgb()[1], 110);
  EXPECT_EQ(e()->pure_bg_rgb()[2], 120);
}

TEST_F(BgStages, UndecidedNeighbourJoinsOnlyWithinTheLumaStep) {
  for (int step : {40, 49}) {
    SCOPED_TRACE(step);
    SP::ClearRegions(e());
    hvqBgRegion* r = SP::Add(e(), 100, 100, 100, 300);
    // L = 40 or 49 and c2 = 104 against the wall.
    const int up = step == 40 ? 0 : 12;
    hvqBgRegion* x = SP::Add(e(), 142 + up, 155 + up, 161 + up, 20);
    hvqBgRegion* f = SP::Add(e(), 240, 40, 40, 20);
    SP::Link(r, x);
    SP::Link(r, f);
    SP::SetBg(e(), 0);
    SP::Measure(e());
    ASSERT_EQ(SP::Collect(e()), 0);
    SP::MarkBlend(e());
    SP::Classify(e());
    if (step == 40) {
      EXPECT_NE(x->cls, kBgClassUndecided);
    } else {
      EXPECT_EQ(x->cls, kBgClassUndecided);
    }
  }
}

TEST_F(BgStages, HalfwayRegionIsABlendWithExtrapolatedPure) {
  hvqBgRegion* r = SP::Add(e(), 20, 20, 20, 300);
  hvqBgRegion* f = SP::Add(e(), 128, 128, 128, 40);  // L = 81: foreground
  hvqBgRegion* m = SP::Add(e(), 74, 74, 74, 10);     // halfway, L = 41: undecided, joins
  SP::Link(r, f);
  SP::Link(r, m);
  SP::Link(m, f);
  SP::SetBg(e(), 0);
  SP::Measure(e());
  ASSERT_EQ(SP::Collect(e()), 0);
  SP::MarkBlend(e());
  SP::Classify(e());
  EXPECT_EQ(f->cls, kBgClassForeground);
  EXPECT_EQ(m->cls, kBgClassBlend);
  EXPECT_EQ(m->alpha, 128);
  EXPECT_EQ(m->lineDist, 0);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(m->pure[k], 236);  // 20 + 2 (128 - 20)
  EXPECT_EQ(SP::BgPixels(e()), 300);
  // Further out the extrapolation clamps.
  SP::ClearRegions(e());
  r = SP::Add(e(), 60, 60, 60, 300);
  f = SP::Add(e(), 180, 180, 180, 40);
  m = SP::Add(e(), 120, 120, 120, 10);
  SP::Link(r, f);
  SP::Link(r, m);
  SP::Link(m, f);
  SP::Measure(e());
  ASSERT_EQ(SP::Collect(e()), 0);
  SP::MarkBlend(e());
  SP::Classify(e());
  EXPECT_EQ(m->cls, kBgClassBlend);
  EXPECT_EQ(m->alpha, 128);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(m->pure[k], 255);
}

TEST_F(BgStages, ForegroundPureOnTheBackgroundCountsAsLengthOne) {
  for (bool with_reporter : {false, true}) {
    SCOPED_TRACE(with_reporter);
    sink_.texts.clear();
    if (with_reporter) {
      ASSERT_EQ(e()->SetParam(0x70002, &help_), 0);
    }
    SP::ClearRegions(e());
    hvqBgRegion* r = SP::Add(e(), 20, 20, 20, 300);
    hvqBgRegion* f = SP::Add(e(), 128, 128, 128, 40);
    hvqBgRegion* m = SP::Add(e(), 74, 74, 74, 10);
    SP::Link(r, f);
    SP::Link(r, m);
    SP::Link(m, f);
    for (int k = 0; k < 3; ++k) f->pure[k] = 20;
    SP::SetBg(e(), 0);
    SP::Measure(e());
    ASSERT_EQ(SP::Collect(e()), 0);
    SP::MarkBlend(e());
    SP::Classify(e());
    EXPECT_EQ(r->cls, kBgClassBackground);
    EXPECT_NE(m->cls, kBgClassBlend);
    if (with_reporter) {
      ASSERT_EQ(sink_.texts.size(), 1u);
      EXPECT_EQ(sink_.texts[0].rfind("[VB]=", 0), 0u) << sink_.texts[0];
    } else {
      EXPECT_TRUE(sink_.texts.empty());
    }
  }
}

// ---- statistics ----

TEST_F(BgStages, OutliersOfTheBackgroundAreCutByTheirMass) {
  ASSERT_EQ(e()->sqrt16()[1601], 40);
  struct Case {
    uint32_t size;
    int cls;
  };
  for (const Case c : {Case{10, kBgClassExcluded}, Case{20, kBgClassExcluded}, Case{40, kBgClassBackground}}) {
    SCOPED_TRACE(c.size);
    SP::ClearRegions(e());
    SP::Add(e(), 100, 100, 100, 400, kBgClassBackground);
    SP::Add(e(), 103, 99, 100, 50, kBgClassBackground);
    hvqBgRegion* o = SP::Add(e(), 128, 54, 100, c.size, kBgClassBackground);  // chroma distance 40
    SP::SetBg(e(), 0);
    SP::SetPure(e(), 100, 100, 100);
    SP::SetBgTotals(e());
    SP::Prune(e());
    EXPECT_EQ(o->cls, c.cls);
    EXPECT_EQ(o->chromaDif, 40);
    EXPECT_EQ(SP::BgPixels(e()), static_cast<int>(450 + (c.cls == kBgClassBackground ? c.size : 0)));
  }
}

TEST_F(BgStages, FirstUpdateAfterAStartTakesTheFrameAndFeedsTheTrackers) {
  SP::StartStatistics(e(), 20, -10, 12);
  SP::SetPure(e(), 90, 110, 130);
  SP::Update(e());
  int lo, hi, rad;
  SP::Running(e(), &lo, &hi, &rad);
  EXPECT_EQ(lo, -10);
  EXPECT_EQ(hi, 12);
  EXPECT_EQ(rad, 20);
  EXPECT_EQ(e()->colour_tracker(0).iCount, 1);
  EXPECT_EQ(e()->tracked_rgb()[0], 90);
  EXPECT_EQ(e()->tracked_rgb()[2], 130);
  SP::SetPure(e(), 10, 10, 10);
  SP::Update(e());
  EXPECT_EQ(e()->colour_tracker(0).iCount, 1);
  EXPECT_EQ(e()->tracked_rgb()[0], 90);
  SP::Update(e());
  EXPECT_EQ(e()->colour_tracker(0).iCount, 2);
}

// ---- key-region tests ----

TEST_F(BgStages, PureKeyRegionByChromaAndGrownMean) {
  hvqBgRegion* strong = SP::Add(e(), 40, 200, 40, 100);
  strong->chroma = 36;
  EXPECT_EQ(SP::Pure(e(), strong), 1);
  strong->chroma = 11;
  EXPECT_EQ(SP::Pure(e(), strong), 0);
  // A mid chroma region whose mean is grey: never a pure key.
  hvqBgRegion* grey = SP::Add(e(), 128, 128, 128, 100);
  grey->chroma = 20;
  EXPECT_EQ(SP::Pure(e(), grey), 0);
  EXPECT_EQ(grey->levelNode, 0);
}

TEST_F(BgStages, NearestRegionSkipsExcludedAndPrefersTheLarger) {
  const uint8_t c[3] = {100, 100, 100};
  SP::Add(e(), 100, 100, 100, 50, kBgClassExcluded);
  EXPECT_EQ(SP::Nearest(e(), c), 0xffff);
  SP::Add(e(), 104, 100, 100, 5);
  SP::Add(e(), 104, 100, 100, 9);
  SP::Add(e(), 104, 100, 100, 9);
  SP::Add(e(), 140, 100, 100, 90);
  EXPECT_EQ(SP::Nearest(e(), c), 2);
}

TEST_F(BgStages, LargestGreenRegionNeedsHalfTheRows) {
  SP::Add(e(), 40, 200, 40, 21);
  SP::Add(e(), 200, 40, 40, 400);
  EXPECT_EQ(SP::Green(e()), 0xffff);
  SP::Add(e(), 30, 190, 50, 22);
  EXPECT_EQ(SP::Green(e()), 2);
}

TEST_F(BgStages, TrackersTakeEverySecondFinishedFrame) {
  SP::ResetTracking(e());
  const int counts[] = {1, 1, 2, 2, 3};
  for (int i = 0; i < 5; ++i) {
    SP::SetPure(e(), 40 + i, 200, 40);
    SP::SetKeyFrame(e(), 180, 93, 0, 0);
    SP::Finish(e());
    EXPECT_EQ(e()->colour_tracker(1).iCount, counts[i]) << i;
    EXPECT_EQ(e()->stat_frames(), static_cast<unsigned>(i + 1));
    EXPECT_EQ(SP::LastPure(e())[0], 40 + i);
  }
  EXPECT_EQ(SP::GreenHyst(e()).iOnes, 5);
  EXPECT_EQ(SP::GreenHyst(e()).uBits, 0x1fu);
}

TEST_F(BgStages, SpillFixHysteresisOverScriptedHues) {
  struct Step {
    int hue, frames, expect;
  };
  struct Script {
    const char* name;
    std::vector<Step> steps;
  };
  const Script scripts[] = {
      // Raw test for 32 frames, then the green majority holds it while the hue is still, and
      // a jump switches it off.
      {"green then still red",
       {{180, 32, 1}, {60, 11, 1}, {60, 1, 1}, {65, 1, 1}, {70, 1, 1}, {90, 1, 0}, {92, 3, 0}}},
      // Red for 32 frames, then green: on only once more than 20 of the last 32 are green.
      {"red then green", {{60, 32, 0}, {180, 20, 0}, {180, 1, 1}, {60, 1, 1}}},
      {"alternating raw", {{180, 1, 1}, {60, 1, 0}, {200, 1, 1}, {239, 1, 1}, {240, 1, 0}, {121, 1, 1}}},
  };
  for (const Script& s : scripts) {
    SCOPED_TRACE(s.name);
    SP::ResetTracking(e());
    int frame = 0;
    for (const Step& st : s.steps) {
      for (int i = 0; i < st.frames; ++i, ++frame) {
        SP::SetKeyFrame(e(), st.hue, 100, 20, 20);
        SP::Spill(e());
        EXPECT_EQ(SP::SpillFix(e()), st.expect) << "frame " << frame << " hue " << st.hue;
      }
    }
  }
}

int32_t DirectionWordOf(int hue) {
  const double phi = (hue - 60) * M_PI / 180.0;
  const int r = static_cast<int>(std::lround(128.0 * 2.0 * std::cos(phi) / std::sqrt(6.0)));
  const int g = static_cast<int>(std::lround(128.0 * (-std::cos(phi) / std::sqrt(6.0) + std::sin(phi) / std::sqrt(2.0))));
  return static_cast<int32_t>((static_cast<uint32_t>(g) << 16) | (static_cast<uint32_t>(r) & 0xffff));
}

TEST_F(BgStages, KeyBlockWordsOfAScriptedFrame) {
  const uint32_t* d = HueDirectionTable();
  EXPECT_EQ(d[60], 0x69ccccu);   // (105, -52, -52)
  EXPECT_EQ(d[180], 0xcc69ccu);  // (-52, 105, -52)
  EXPECT_EQ(d[300], 0xcccc69u);  // (-52, -52, 105)
  for (int h = 0; h < 360; h += 7) {
    const int32_t w = DirectionWordOf(h);
    const int r = static_cast<int8_t>((d[h] >> 16) & 0xff), g = static_cast<int8_t>((d[h] >> 8) & 0xff);
    EXPECT_EQ(static_cast<int16_t>(w & 0xffff), r) << h;
    EXPECT_EQ(static_cast<int16_t>(w >> 16), g) << h;
    EXPECT_EQ(d[h] >> 24, 0u);
  }
  SP::ResetTracking(e());
  SP::SetPure(e(), 60, 180, 70);
  SP::SetKeyFrame(e(), 170, 100, 30, 200);
  SP::Spill(e());
  ASSERT_EQ(SP::SpillFix(e()), 1);
  const int32_t* k = SP::KeyBlock(e());
  EXPECT_EQ(k[0], 170);
  EXPECT_EQ(k[1], (200 << 16) | 30);
  EXPECT_EQ(static_cast<int16_t>(k[2] & 0xffff), -40);
  EXPECT_EQ(static_cast<int16_t>(k[2] >> 16), 80);
  EXPECT_EQ(k[3], -30);
  EXPECT_EQ(k[4], DirectionWordOf(200));
  EXPECT_EQ(k[5], DirectionWordOf(50));
  EXPECT_EQ(k[6], 81);
  // Limits that reach past the hue circle wrap.
  SP::SetKeyFrame(e(), 350, 100, 40, 10);
  SP::Spill(e());
  ASSERT_EQ(SP::SpillFix(e()), 0);  // hue 350 is not green and the raw test still rules
  SP::SetKeyFrame(e(), 239, 100, 130, 5);
  SP::Spill(e());
  ASSERT_EQ(SP::SpillFix(e()), 1);
  EXPECT_EQ(k[4], DirectionWordOf(359));
  EXPECT_EQ(k[5], DirectionWordOf(234));
}


// ---- mode A classification ----

// A key-green region of the given size as the region builder leaves it (hue tolerance and
// shape flag included).
hvqBgRegion* AddA(hvqCBackgroundExtraction* e, int r, int g, int b, uint32_t size, int cls = kBgClassUndecided,
                  int shape = 0) {
  hvqBgRegion* x = SP::Add(e, r, g, b, size, cls);
  x->hueTol = static_cast<int16_t>((x->chroma < 23 || x->chroma > 54) ? 5 : ((54 - x->chroma) >> 3) + 6);
  x->shapeFlag = static_cast<uint32_t>(shape);
  return x;
}

TEST_F(BgStages, ModeAHueTermsFoldAndWrap) {
  struct Case {
    int a, b, dist, side;
  } const cases[] = {
      {360, 60, 60, 1},  {360, 180, 180, 0}, {360, 300, 60, 0}, {350, 10, 20, 1}, {10, 350, 20, 0},
      {60, 60, 0, 0},    {100, 60, 40, 0},   {20, 60, 40, 1},   {240, 60, 180, 0}, {241, 60, 179, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BgHueDistance(c.a, c.b), c.dist) << c.a << " " << c.b;
    EXPECT_EQ(BgHueSide(c.a, c.b), c.side) << c.a << " " << c.b;
  }
}

TEST_F(BgStages, ModeAReferenceAloneGivesItsOwnStatistics) {
  hvqBgRegion* ref = AddA(e(), 40, 170, 70, 60);
  hvqBgRegion* tiny = AddA(e(), 41, 171, 71, 3, kBgClassUndecided, 1);  // the key colour, 3 blocks
  hvqBgRegion* grey = AddA(e(), 128, 128, 128, 20);
  hvqBgRegion* busy = AddA(e(), 200, 10, 10, 10, kBgClassExcluded);
  SP::Link(ref, tiny);
  SP::Link(ref, grey);
  SP::Link(ref, busy);
  SP::Link(grey, busy);
  SP::SetBgRef(e(), 0);
  SP::SetTracked(e(), 40, 170, 70);
  ASSERT_EQ(ref->hue, 194);
  uint32_t acc[4] = {};
  SP::SeedAndGrow(e(), acc);
  EXPECT_EQ(ref->cls, kBgClassBackground);
  EXPECT_EQ(tiny->cls, kBgClassUndecided);  // too small to seed, shape-flagged so never grown
  EXPECT_EQ(grey->cls, kBgClassForeground);
  EXPECT_EQ(busy->cls, kBgClassExcluded);
  EXPECT_EQ(acc[3], 60u);
  SP::StatsOf(e(), acc);
  EXPECT_EQ(0, std::memcmp(e()->pure_bg_rgb(), ref->mean, 3));
  EXPECT_EQ(SP::BgHue(e()), 194);
  EXPECT_EQ(SP::BgLuma(e()), ref->bright);
  EXPECT_EQ(SP::BgChroma(e()), ref->chroma);
  EXPECT_EQ(SP::LowSpread(e()), ref->bright - 40);
  EXPECT_EQ(SP::HighSpread(e()), ref->bright - 170 + 255);
  // L0 = L1 = the reference's brightness: it is the darkest and the brightest background.
  const int band = 2 - (ref->bright <= SP::HighSpread(e())) - (ref->bright < SP::LowSpread(e()));
  EXPECT_EQ(SP::Darkest(e())[band], ref);
  EXPECT_EQ(SP::Brightest(e())[band], ref);
  EXPECT_EQ(SP::HueSpan(e())[0], 0);
  EXPECT_EQ(SP::HueSpan(e())[1], -1);
  EXPECT_EQ(SP::BgHueHist(e())[194], 60);
  // One histogram bin: the window reaches the ends of the hue's sector (120..239) plus 5.
  SP::HueWindow(e());
  EXPECT_EQ(SP::HueLimit(e())[0], 240 - 194 + 5);
  EXPECT_EQ(SP::HueLimit(e())[1], 194 - 120 + 5);
  EXPECT_EQ(SP::SectorSum(e())[1], 60);
  // The whole pass keeps the excluded region and leaves no region mark behind.
  EXPECT_EQ(SP::ClassifyA(e()), 0);
  EXPECT_EQ(busy->cls, kBgClassExcluded);
  EXPECT_EQ(grey->cls, kBgClassForeground);
  for (int i = 0; i < e()->regions().iCount; ++i) EXPECT_EQ(SP::RegionMark(e())[i], 0) << i;
  for (int i = 0; i < e()->regions().iCount; ++i) {
    const hvqBgRegion* r = e()->regions().pItems[i];
    EXPECT_EQ(r->levelNode, 0);
    EXPECT_EQ(r->visited, 0u);
    EXPECT_EQ(r->chromaNext, nullptr);
    EXPECT_EQ(r->hueNext, nullptr);
  }
}

TEST_F(BgStages, ModeAGrowthFollowsNeighboursWithinItsTolerances) {
  struct Case {
    const char* what;
    uint8_t rgb[3];
    int shape;
    int joins;
  } const cases[] = {
      {"close green", {42, 172, 72}, 0, 1},
      {"close green, shape-flagged", {42, 172, 72}, 1, 0},
      {"same hue, 46 darker", {20, 85, 35}, 0, 0},
      {"a quarter less chroma", {70, 150, 88}, 0, 0},
      {"hue beyond the tolerance", {40, 170, 120}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SP::ClearRegions(e());
    hvqBgRegion* ref = AddA(e(), 40, 170, 70, 60);
    // Too small to seed on their own: they can only grow into the background.
    hvqBgRegion* n = AddA(e(), c.rgb[0], c.rgb[1], c.rgb[2], 3, kBgClassUndecided, c.shape);
    // Behind the neighbour, a region that can only join through it.
    hvqBgRegion* far = AddA(e(), 41, 171, 72, 2);
    SP::Link(ref, n);
    SP::Link(n, far);
    SP::SetBgRef(e(), 0);
    uint32_t acc[4] = {};
    SP::SeedAndGrow(e(), acc);
    EXPECT_EQ(n->cls == kBgClassBackground, c.joins != 0);
    EXPECT_EQ(far->cls == kBgClassBackground, c.joins != 0);
    if (c.joins) {
      EXPECT_EQ(n->root, ref);
      EXPECT_EQ(far->root, ref);  // the root of the region it grew from
      EXPECT_EQ(acc[3], 65u);
      EXPECT_EQ(acc[1], 60u * 170 + 3u * c.rgb[1] + 2u * 171);
    } else {
      EXPECT_EQ(acc[3], 60u);
    }
  }
}

TEST_F(BgStages, ModeAColourJumpOnlyInsideTheKeyHues) {
  SP::ResetTracking(e());
  // Eight steady green frames, then the chroma collapses.
  for (int i = 0; i < 8; ++i) {
    SP::SetPure(e(), 40 + (i & 1), 170, 70);
    SP::Jump(e());
    EXPECT_EQ(SP::JumpFlag(e()), 0) << i;
  }
  SP::SetPure(e(), 110, 140, 115);
  SP::Jump(e());
  EXPECT_EQ(SP::JumpFlag(e()), 1);
  // Red (hue 60) and magenta (hue 0) lie outside 61..299: no jump whatever the trackers hold,
  // and the trackers are not fed.
  const int count = SP::HueTrack(e()).iCount;
  SP::SetPure(e(), 200, 40, 40);
  SP::Jump(e());
  EXPECT_EQ(SP::JumpFlag(e()), 0);
  SP::SetPure(e(), 200, 40, 200);
  SP::Jump(e());
  EXPECT_EQ(SP::JumpFlag(e()), 0);
  EXPECT_EQ(SP::HueTrack(e()).iCount, count);
  // Back on green with a hue step far beyond the usual change.
  SP::SetPure(e(), 40, 170, 70);
  SP::Jump(e());
  SP::SetPure(e(), 40, 170, 70);
  SP::Jump(e());
  EXPECT_EQ(SP::JumpFlag(e()), 0);
  SP::SetPure(e(), 40, 120, 170);
  SP::Jump(e());
  EXPECT_EQ(SP::JumpFlag(e()), 1);
}

TEST_F(BgStages, ModeAHueWindowFollowsTheTrackedColour) {
  struct Case {
    const char* what;
    uint8_t tracked[3];
    uint8_t other[3];  // a second background region (0: none)
    int lim0, lim1;
  } const cases[] = {
      // Tracked in the same sector, one bin: the sector's ends plus 5.
      {"one bin", {40, 170, 70}, {0, 0, 0}, 51, 79},
      // Tracked blue (hue 286, sector 240..359): dA = 46 to 240, dB = 166 to 360; the lower
      // side is the span plus 15 and the upper reaches the far boundary.
      {"tracked blue", {30, 70, 190}, {0, 0, 0}, 166, 14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SP::ClearRegions(e());
    hvqBgRegion* ref = AddA(e(), 40, 170, 70, 60);
    if (c.other[1] != 0) {
      hvqBgRegion* o = AddA(e(), c.other[0], c.other[1], c.other[2], 20, kBgClassBackground);
      o->root = o;
      SP::Link(ref, o);
    }
    SP::SetBgRef(e(), 0);
    SP::SetTracked(e(), c.tracked[0], c.tracked[1], c.tracked[2]);
    SP::Prepare(e());
    EXPECT_EQ(SP::HueLimit(e())[0], c.lim0);
    EXPECT_EQ(SP::HueLimit(e())[1], c.lim1);
  }
}

TEST_F(BgStages, ModeABrightnessGapCutsOnlyAboveT) {
  struct Case {
    const char* what;
    std::vector<int> dark, bright;  // brightness of the regions of each list
    int dark_cut, bright_cut;       // index in its list of the first region cut, -1 none
  } const cases[] = {
      {"empty lists", {}, {}, -1, -1},
      {"gap exactly T", {68}, {182}, -1, -1},
      {"one above T", {67}, {183}, 0, 0},
      {"largest gap inside", {90, 57, 40}, {160, 194, 200}, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SP::ClearRegions(e());
    SP::LowSpread(e()) = 0;
    SP::HighSpread(e()) = 0;  // T = 32
    SP::BgChroma(e()) = 60;
    SP::BgRelChroma(e()) = 600;
    SP::BgLuma(e()) = 120;
    for (int b = 0; b < 3; ++b) SP::FgMostChroma(e())[b] = nullptr;
    hvqBgRegionList dark, bright, chroma;
    std::vector<hvqBgRegion*> d, b;
    for (int y : c.dark) {
      hvqBgRegion* r = AddA(e(), y, y, y, 4);
      r->diffAngle = 90;
      r->chroma = 10;  // below a third of the background's: a candidate for the band's record
      d.push_back(r);
      BgInsertByBrightness(&dark, r);
      BgInsertByChroma(&chroma, r);
    }
    for (int y : c.bright) {
      hvqBgRegion* r = AddA(e(), y, y, y, 4);
      r->diffAngle = 0;  // along the grey axis: never the band's record
      b.push_back(r);
      BgInsertByBrightness(&bright, r);
      BgInsertByChroma(&chroma, r);
    }
    // The lists hold the darker regions in ascending brightness (walked from the tail).
    std::sort(d.begin(), d.end(), [](auto* x, auto* y) { return x->bright > y->bright; });
    SP::Cut(e(), &dark, &bright, 100, 150, &chroma);
    for (size_t i = 0; i < d.size(); ++i) {
      const bool cut = c.dark_cut >= 0 && static_cast<int>(i) >= c.dark_cut;
      EXPECT_EQ(d[i]->cls, cut ? kBgClassForeground : kBgClassUndecided) << "dark " << i;
    }
    for (size_t i = 0; i < b.size(); ++i) {
      const bool cut = c.bright_cut >= 0 && static_cast<int>(i) >= c.bright_cut;
      EXPECT_EQ(b[i]->cls, cut ? kBgClassForeground : kBgClassUndecided) << "bright " << i;
    }
    EXPECT_EQ(SP::DarkCut(e()), c.dark_cut >= 0 ? d[c.dark_cut] : nullptr);
    EXPECT_EQ(SP::BrightCut(e()), c.bright_cut >= 0 ? b[c.bright_cut] : nullptr);
    // Cut regions left the chroma list; the dark ones became the band's record.
    int left = 0;
    for (hvqBgRegion* r = chroma.head; r != nullptr; r = r->chromaNext) {
      EXPECT_EQ(r->cls, kBgClassUndecided);
      ++left;
    }
    const int cut_n = (c.dark_cut >= 0 ? static_cast<int>(d.size()) - c.dark_cut : 0) +
                      (c.bright_cut >= 0 ? static_cast<int>(b.size()) - c.bright_cut : 0);
    EXPECT_EQ(left, static_cast<int>(d.size() + b.size()) - cut_n);
    const bool record = c.dark_cut >= 0;
    EXPECT_EQ(SP::FgMostChroma(e())[0] != nullptr || SP::FgMostChroma(e())[1] != nullptr ||
                  SP::FgMostChroma(e())[2] != nullptr,
              record);
  }
}

TEST_F(BgStages, ModeAColourDifferenceHueAndAngle) {
  const uint8_t bg[3] = {100, 100, 100};
  struct Case {
    uint8_t rgb[3];
    int hue, angle, len;
  } const cases[] = {
      {{100, 100, 100}, 60, 90, 0},  // no difference: range 1, the grey direction's right angle
      {{110, 110, 110}, 60, 0, 17},  {{90, 90, 90}, 60, 180, 17},  {{110, 95, 95}, 60, 90, 12},
      {{100, 110, 100}, 180, 54, 10}, {{100, 100, 110}, 300, 54, 10}, {{103, 104, 100}, 136, 39, 5},
  };
  for (const Case& c : cases) {
    hvqBgRegion* r = AddA(e(), c.rgb[0], c.rgb[1], c.rgb[2], 3);
    SP::ColourDiff(e(), r, bg);
    EXPECT_EQ(r->diffHue, c.hue) << int(c.rgb[0]) << "," << int(c.rgb[1]) << "," << int(c.rgb[2]);
    EXPECT_EQ(r->diffAngle, c.angle) << int(c.rgb[0]) << "," << int(c.rgb[1]) << "," << int(c.rgb[2]);
    EXPECT_EQ(r->diffLen, c.len);
    EXPECT_EQ(r->weight, static_cast<uint32_t>(3 * c.len));
  }
}

TEST_F(BgStages, ModeABlendNeedsAMatchingForegroundAndAReachBeyondTheNarrowWindow) {
  struct Case {
    const char* what;
    uint8_t fg[3];
    uint8_t members[3][3];
    bool evaluated;  // the group's colours were measured
  } const cases[] = {
      // Darker greens of the key's hue: the group never leaves the narrow window.
      {"inside the narrow window", {20, 85, 35}, {{20, 85, 35}, {30, 128, 53}, {34, 145, 60}}, false},
      // Greens turning yellow, but the only foreground is grey: no contact matches.
      {"grey foreground", {128, 128, 128}, {{60, 170, 60}, {75, 170, 55}, {90, 170, 50}}, false},
      // A foreground of the background's own hue: measured, then the offset 0 ends it.
      {"same-hue foreground", {20, 85, 35}, {{30, 110, 55}, {25, 100, 42}, {22, 92, 40}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SP::ClearRegions(e());
    hvqBgRegion* ref = AddA(e(), 40, 170, 70, 200);
    hvqBgRegion* fg = AddA(e(), c.fg[0], c.fg[1], c.fg[2], 30, kBgClassForeground);
    hvqBgRegion* prev = ref;
    std::vector<hvqBgRegion*> m;
    for (const auto& rgb : c.members) {
      hvqBgRegion* r = AddA(e(), rgb[0], rgb[1], rgb[2], 3, kBgClassUndecided, 1);
      SP::Link(prev, r);
      SP::Link(r, fg);
      m.push_back(r);
      prev = r;
    }
    SP::SetBgRef(e(), 0);
    SP::SetTracked(e(), 40, 170, 70);
    SP::Prepare(e());
    SP::FgHueOffset(e()) = 0x1234;
    SP::Blend(e());
    EXPECT_EQ(SP::FgHueOffset(e()) != 0x1234, c.evaluated);
    if (c.evaluated) EXPECT_EQ(SP::FgHueOffset(e()), 0);
    for (hvqBgRegion* r : m) EXPECT_EQ(r->cls, kBgClassUndecided);
    // The members stay marked until the pass ends; the contacts do not.
    EXPECT_EQ(SP::RegionMark(e())[m[0]->index], 1);
    EXPECT_EQ(SP::RegionMark(e())[ref->index], 0);
    EXPECT_EQ(SP::RegionMark(e())[fg->index], 0);
    std::memset(const_cast<uint8_t*>(SP::RegionMark(e())), 0, 8);
  }
}

TEST_F(BgStages, ModeABlendMarksUndoneWhenACandidateLiesBehindTheLocalBackground) {
  // Candidates on the line from the local background Bl = (56, 169, 69) towards a yellow
  // foreground F = (200, 160, 60): their hue deviation from Bl's hue (187) grows and their chroma
  // falls as they near F. In line they become blend regions; with the first one slightly behind
  // Bl (one candidate in four), every mark is undone before the correlation is looked at.
  struct Case {
    const char* what;
    uint8_t first[3];
    int cls;
  } const cases[] = {{"in line", {72, 168, 68}, kBgClassBlend}, {"one behind", {48, 170, 70}, kBgClassUndecided}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SP::ClearRegions(e());
    AddA(e(), 40, 170, 70, 200);
    SP::SetBgRef(e(), 0);
    SP::SetTracked(e(), 40, 170, 70);
    SP::Prepare(e());
    ASSERT_EQ(SP::BgChroma(e()), 96);
    hvqBgRegion* fg = AddA(e(), 200, 160, 60, 30, kBgClassForeground);
    hvqBgRegion* local = AddA(e(), 56, 169, 69, 30, kBgClassBackground);
    const uint8_t means[4][3] = {{c.first[0], c.first[1], c.first[2]}, {88, 167, 67}, {128, 165, 65}, {168, 162, 62}};
    const int dev[4] = {2, 8, 14, 20}, chroma[4] = {76, 66, 56, 48};
    std::vector<hvqBgRegion*> m;
    for (int i = 0; i < 4; ++i) {
      hvqBgRegion* r = AddA(e(), means[i][0], means[i][1], means[i][2], 2, kBgClassUndecided, 1);
      r->hue = static_cast<int16_t>(187 - dev[i]);
      r->chroma = static_cast<int16_t>(chroma[i]);
      r->relChroma = 500;
      SP::Link(r, fg);
      if (!m.empty()) SP::Link(m.back(), r);
      m.push_back(r);
    }
    SP::Link(m[0], local);
    SP::Blend(e());
    EXPECT_EQ(SP::FgHueOffset(e()), 16384 + 84);
    // Every candidate joined the group (members keep their marks until the pass ends): the
    // positions alone decide, and behind the local background the correlation would still hold.
    for (hvqBgRegion* r : m) EXPECT_EQ(SP::RegionMark(e())[r->index], 1);
    for (hvqBgRegion* r : m) EXPECT_EQ(r->cls, c.cls);
    std::memset(const_cast<uint8_t*>(SP::RegionMark(e())), 0, 8);
  }
}

TEST_F(BgStages, ModeAChromaLevelsAtTheirBounds) {
  // Cref = 60 (the background's chroma), Cfg = 20 (the most chromatic foreground record).
  struct Case {
    int chroma;
    int cls;  // after the step, -1: any (a level region)
  } const cases[] = {{60, kBgClassBackground}, {61, kBgClassBackground}, {20, kBgClassForeground},
                     {19, kBgClassForeground}, {35, -1}};
  SP::BgChroma(e()) = 60;
  SP::BgRelChroma(e()) = 600;
  SP::LowSpread(e()) = 40;
  SP::HighSpread(e()) = 160;
  hvqBgRegion* fgrec = AddA(e(), 100, 100, 100, 4, kBgClassForeground);
  fgrec->chroma = 20;
  hvqBgRegion* bgrec = AddA(e(), 40, 170, 70, 40, kBgClassBackground);
  bgrec->chroma = 58;
  for (int b = 0; b < 3; ++b) SP::FgMostChroma(e())[b] = SP::LeastChroma(e())[b] = nullptr;
  SP::FgMostChroma(e())[1] = fgrec;
  SP::LeastChroma(e())[1] = bgrec;
  hvqBgRegionList chroma;
  std::vector<hvqBgRegion*> rs;
  for (const Case& c : cases) {
    hvqBgRegion* r = AddA(e(), 60, 130, 80, 4, kBgClassUndecided, 1);
    r->chroma = static_cast<int16_t>(c.chroma);
    r->relChroma = 400;
    rs.push_back(r);
    BgInsertByChroma(&chroma, r);
  }
  EXPECT_EQ(SP::Levels(e(), &chroma, static_cast<uint32_t>(rs.size())), 0);
  for (size_t i = 0; i < rs.size(); ++i) {
    if (cases[i].cls >= 0) EXPECT_EQ(rs[i]->cls, cases[i].cls) << cases[i].chroma;
    EXPECT_EQ(rs[i]->levelNode, 0);
    EXPECT_EQ(rs[i]->visited, 0u);
  }
}

TEST_F(BgStages, ModeALevelBandSplitsOnlyWhenWiderThan15) {
  SP::BgChroma(e()) = 60;  // c0 = max(60 - 100, H) = H = 20
  struct Case {
    int j;
    int cls;
  } const cases[] = {{35, kBgClassUndecided}, {36, kBgClassBackground}};
  for (const Case& c : cases) {
    SP::ClearRegions(e());
    std::vector<hvqBgRegion*> levels;
    for (int ch : {30, 32}) {
      hvqBgRegion* r = AddA(e(), 60, 130, 80, 4);
      r->chroma = static_cast<int16_t>(ch);
      levels.push_back(r);
    }
    hvqBgBest best;
    SP::SplitBand(e(), levels, 20, c.j, &best);
    for (hvqBgRegion* r : levels) EXPECT_EQ(r->cls, c.cls) << c.j;
    EXPECT_EQ(best.bg, c.cls == kBgClassBackground ? levels[0] : nullptr);
  }
}

TEST_F(BgStages, ModeAGroupSplitsAtTheirBounds) {
  SP::BgChroma(e()) = 60;
  const auto make = [&](std::initializer_list<int> chromas) {
    std::vector<hvqBgRegion*> m;
    for (int ch : chromas) {
      hvqBgRegion* r = AddA(e(), 60, 130, 80, 4);
      r->chroma = static_cast<int16_t>(ch);
      m.push_back(r);
    }
    return m;
  };
  const int h = 15, j = 40;
  // SplitGroupHigh: every member at or below H becomes foreground.
  {
    auto m = make({10, 12, 15});
    hvqBgRegionGroup* g = SP::Group(e(), m, 0x01, 0);
    hvqBgBest best;
    SP::High(e(), g, h, j, 0, &best);
    for (hvqBgRegion* r : m) EXPECT_EQ(r->cls, kBgClassForeground);
    EXPECT_EQ(best.fg, m[2]);
    SP::Free(g);
  }
  {
    auto m = make({10, 12, 16});  // one member above H: no longer the whole group
    hvqBgRegionGroup* g = SP::Group(e(), m, 0x01, 0);
    hvqBgBest best;
    SP::High(e(), g, h, j, 0, &best);
    EXPECT_NE(m[2]->cls, kBgClassForeground);
    SP::Free(g);
  }
  // SplitGroupLow: every member at or above J becomes background.
  {
    auto m = make({40, 45, 50});
    hvqBgRegionGroup* g = SP::Group(e(), m, 0x02, 0);
    hvqBgBest best;
    SP::Low(e(), g, h, j, 1, &best);
    for (hvqBgRegion* r : m) EXPECT_EQ(r->cls, kBgClassBackground);
    EXPECT_EQ(best.bg, m[0]);
    SP::Free(g);
  }
  {
    auto m = make({39, 45, 50});
    hvqBgRegionGroup* g = SP::Group(e(), m, 0x02, 0);
    hvqBgBest best;
    SP::Low(e(), g, h, j, 1, &best);
    EXPECT_NE(m[0]->cls, kBgClassBackground);
    SP::Free(g);
  }
}

TEST_F(BgStages, ModeAGroupTriesByTheirContacts) {
  SP::BgChroma(e()) = 60;
  // A group touching only background (near or not) is background whatever its chroma.
  for (int small : {0, 1}) {
    SP::ClearRegions(e());
    std::vector<hvqBgRegion*> m;
    for (int ch : {3, 5}) {
      hvqBgRegion* r = AddA(e(), 60, 130, 80, 2, kBgClassUndecided, 1);
      r->chroma = static_cast<int16_t>(ch);
      m.push_back(r);
    }
    hvqBgRegionGroup* g = SP::Group(e(), m, 0x41, small);
    hvqBgBest best;
    SP::TryBg(e(), g, 20, 50, 3, &best);
    for (hvqBgRegion* r : m) EXPECT_EQ(r->cls, kBgClassBackground);
    EXPECT_EQ(best.bg, m[0]);
    SP::Free(g);
  }
  // A group whose most chromatic member lies above half the background's chroma (rounded up)
  // is never made foreground; at exactly half it is (mode 1, no other contact).
  struct Case {
    int top, mode;
    uint8_t flags;
    bool marked;
  } const cases[] = {{31, 1, 0x02, false}, {31, 0, 0x02, false}, {31, 3, 0x02, false},
                     {31, 1, 0x00, false}, {30, 1, 0x02, true}};
  for (const Case& c : cases) {
    SP::ClearRegions(e());
    std::vector<hvqBgRegion*> m;
    for (int ch : {10, c.top}) {
      hvqBgRegion* r = AddA(e(), 60, 130, 80, 10);
      r->chroma = static_cast<int16_t>(ch);
      m.push_back(r);
    }
    hvqBgRegionGroup* g = SP::Group(e(), m, c.flags, 0);
    hvqBgBest best;
    SP::TryFg(e(), g, 20, 50, c.mode, &best);
    EXPECT_EQ(m[1]->cls == kBgClassForeground, c.marked) << c.top << " mode " << c.mode;
    SP::Free(g);
  }
}

TEST_F(BgStages, ModeAOffWindowRefreshesOnlyTheStatisticsWithoutOutsiders) {
  hvqBgRegion* ref = AddA(e(), 40, 170, 70, 60);
  hvqBgRegion* grey = AddA(e(), 128, 128, 128, 20);
  SP::Link(ref, grey);
  SP::SetBgRef(e(), 0);
  SP::SetTracked(e(), 40, 170, 70);
  SP::Prepare(e());
  SP::SetPure(e(), 1, 2, 3);
  SP::BgHue(e()) = 190;
  EXPECT_EQ(SP::OffWindow(e()), 0);
  EXPECT_EQ(0, std::memcmp(e()->pure_bg_rgb(), ref->mean, 3));
  EXPECT_EQ(SP::BgHue(e()), 194);
  // The spans followed the hue's move of +4 (side 0 measured from 190 first: 4 - 4; side 1
  // had no region: -1 + 4).
  EXPECT_EQ(SP::HueSpan(e())[0], 0);
  EXPECT_EQ(SP::HueSpan(e())[1], 3);
  EXPECT_EQ(ref->cls, kBgClassBackground);
  EXPECT_EQ(grey->cls, kBgClassForeground);
  EXPECT_EQ(SP::ChromaMin(e()), ref->chroma);
  EXPECT_EQ(SP::LumaMax(e()), ref->bright);
}

TEST_F(BgStages, ModeAOffWindowSpansFollowAMoveAcrossHueZero) {
  // A red-magenta screen: the old hue 358 and the new hue 2 lie on either side of 0; the
  // spans move by the circular step of +4, not by -356.
  AddA(e(), 200, 30, 190, 60, kBgClassBackground);
  SP::BgHue(e()) = 358;
  for (int s = 0; s < 2; ++s) {
    SP::HueSpan(e())[s] = 6;
    SP::HueLimit(e())[s] = 30;
  }
  SP::DarkCut(e()) = SP::BrightCut(e()) = nullptr;
  const int h1 = HueOf(200, 30, 190);
  ASSERT_LT(h1, 20);
  EXPECT_EQ(SP::OffWindow(e()), 0);
  const int delta = h1 + 2;
  EXPECT_EQ(SP::HueSpan(e())[0], std::max(0, 6 - delta));
  EXPECT_EQ(SP::HueSpan(e())[1], 6 + delta);
}

TEST_F(BgStages, ModeAOffHueLimitsOfGreenAndNearSectorBounds) {
  SP::HueSpan(e())[0] = SP::HueSpan(e())[1] = 0;
  SP::HueLimit(e())[1] = 0;
  // Green key (sector sums of a green background while few frames are seen): at hue 180 the
  // limits reach at least 87 above and 80 below.
  SP::SectorSum(e())[0] = 0;
  SP::SectorSum(e())[1] = 100;
  SP::SectorSum(e())[2] = 0;
  ASSERT_EQ(e()->IsGreenKey(), 1);
  SP::BgHue(e()) = 180;
  SP::OffLimits(e());
  EXPECT_GE(SP::OffLimit(e())[0], 87);
  EXPECT_GE(SP::OffLimit(e())[1], 80);
  // Not green: near a sector boundary neither side reaches more than half the width of the
  // background hue's own sector past its span.
  SP::SectorSum(e())[0] = 100;
  SP::SectorSum(e())[1] = 0;
  ASSERT_EQ(e()->IsGreenKey(), 0);
  SP::HueLimit(e())[1] = -100;
  for (int span : {0, 9}) {
    for (int h : {21, 24, 27, 84, 90, 91, 97, 134, 140, 141, 147, 215, 220, 221, 223, 248, 250, 251, 257, 314, 320,
                  321, 325, 355, 14, 20}) {
      SP::HueSpan(e())[0] = span;
      SP::HueSpan(e())[1] = span + 1;
      SP::BgHue(e()) = h;
      SP::OffLimits(e());
      int w0 = 0, lo = 0, hi = 0;
      HueSector(h, &w0, &lo, &hi);
      EXPECT_LE(SP::OffLimit(e())[0], span + w0 / 2) << h;
      EXPECT_LE(SP::OffLimit(e())[1], span + 1 + w0 / 2) << h;
      EXPECT_GT(SP::OffLimit(e())[0], span) << h;
      EXPECT_GT(SP::OffLimit(e())[1], span + 1) << h;
    }
  }
}

TEST_F(BgStages, ModeAOffWindowContactsCountOncePerGroup) {
  SP::BgHue(e()) = 194;
  SP::BgChroma(e()) = 60;
  SP::ChromaMin(e()) = 1024;
  for (int b = 0; b < 3; ++b) SP::FgMostChroma(e())[b] = nullptr;
  SP::OffLimit(e())[0] = SP::OffLimit(e())[1] = 10;
  // Group A: two yellow regions of chroma 40; group B: a yellow region of chroma 8 (on the
  // other side of the split at 12, so it never joins A). X, a background region, touches all
  // three; Y, a shape-flagged foreground region, touches A twice.
  hvqBgRegion* a1 = AddA(e(), 150, 150, 60, 5);
  hvqBgRegion* a2 = AddA(e(), 152, 150, 62, 6);
  hvqBgRegion* b1 = AddA(e(), 110, 110, 95, 7);
  hvqBgRegion* x = AddA(e(), 40, 170, 70, 50, kBgClassBackground);
  hvqBgRegion* y = AddA(e(), 90, 90, 90, 3, kBgClassForeground, 1);
  a1->chroma = 40;
  a2->chroma = 41;
  b1->chroma = 8;
  SP::Link(a1, a2);
  SP::Link(a1, b1);
  for (hvqBgRegion* r : {a1, a2, b1}) SP::Link(r, x);
  SP::Link(a1, y);
  SP::Link(a2, y);
  hvqBgRegionList hues;
  for (hvqBgRegion* r : {a1, a2, b1}) {
    BgInsertByHue(&hues, r);
    r->visited = 1;
  }
  hvqBgList<hvqBgRegionGroup> lists[4];
  ASSERT_EQ(SP::GroupOff(e(), &hues, lists), 0);
  std::vector<hvqBgRegionGroup*> groups;
  for (int k = 0; k < 4; ++k) {
    for (hvqBgRegionGroup* g = lists[k].head; g != nullptr; g = g->next) groups.push_back(g);
  }
  ASSERT_EQ(groups.size(), 2u);
  std::sort(groups.begin(), groups.end(), [](auto* p, auto* q) { return p->memberSize > q->memberSize; });
  EXPECT_EQ(groups[0]->memberSize, 11u);
  EXPECT_EQ(groups[0]->bgContactSize, 50u);
  EXPECT_EQ(groups[0]->fgContactSize, 3u);
  EXPECT_EQ(groups[1]->memberSize, 7u);
  EXPECT_EQ(groups[1]->bgContactSize, 50u);
  EXPECT_EQ(groups[1]->fgContactSize, 0u);
  EXPECT_EQ(groups[0]->flags & 0x40, 0x40);  // X: not near, both without shape flag
  EXPECT_EQ(groups[0]->flags & 0x82, 0);     // Y is shape-flagged: counted, never flagged
  for (hvqBgRegion* r : {x, y}) {
    EXPECT_EQ(r->visited, 0u);
    EXPECT_EQ(r->counted, 0u);
  }
  SP::FreeGroups(lists);
}

TEST_F(BgStages, ModeALoneGroupAtItsLimitIsForeground) {
  SP::BgHue(e()) = 194;
  SP::BgChroma(e()) = 60;
  SP::OffLimit(e())[0] = SP::OffLimit(e())[1] = 40;
  SP::LumaMin(e()) = 80;
  SP::LumaMax(e()) = 120;
  SP::ChromaMax(e()) = 70;
  SP::LowSpread(e()) = 40;
  SP::HighSpread(e()) = 200;
  SP::SectorSum(e())[0] = 100;  // not a green key
  const hvqBgOffThresholds t{10, 40, 30, 20, 25};
  struct Case {
    int w;
    int cls;
  } const cases[] = {{40, kBgClassForeground}, {41, kBgClassForeground}, {1, kBgClassBackground}};
  for (const Case& c : cases) {
    SP::ClearRegions(e());
    std::vector<hvqBgRegion*> m = {AddA(e(), 60, 130, 80, 6), AddA(e(), 60, 130, 80, 6)};
    hvqBgRegionGroup* g = SP::Group(e(), m, 0, 0);
    g->meanHue = 194 + c.w;
    g->meanBright = 100;
    g->offMeanChroma = 100;
    hvqBgList<hvqBgRegionGroup> list;
    list.head = list.tail = g;
    SP::Lone(e(), &list, t);
    for (hvqBgRegion* r : m) EXPECT_EQ(r->cls, c.cls) << c.w;
    SP::Free(g);
  }
}

TEST_F(BgStages, ModeAGroupAllocationFailureEndsTheStepAndFreesItsGroups) {
  // Level step: two level regions that are no neighbours make two groups; the second record
  // cannot be had.
  SP::BgChroma(e()) = 60;
  SP::BgRelChroma(e()) = 600;
  for (int b = 0; b < 3; ++b) SP::FgMostChroma(e())[b] = SP::LeastChroma(e())[b] = nullptr;
  hvqBgRegionList chroma;
  std::vector<hvqBgRegion*> rs;
  for (int ch : {30, 35, 80}) {
    hvqBgRegion* r = AddA(e(), 60, 130, 80, 4, kBgClassUndecided, 1);
    r->chroma = static_cast<int16_t>(ch);
    r->relChroma = 400;
    rs.push_back(r);
    BgInsertByChroma(&chroma, r);
  }
  SP::Alloc(e()).FailAt(2);
  EXPECT_EQ(SP::Levels(e(), &chroma, 3), static_cast<hvq::Result>(0xe33effee));
  SP::Alloc(e()).FailAt(0);
  EXPECT_EQ(rs[2]->cls, kBgClassBackground);  // decided before the grouping: kept
  for (hvqBgRegion* r : rs) {
    EXPECT_EQ(r->levelNode, 0);
    EXPECT_EQ(r->visited, 0u);
  }
  // Unarmed, the same list (no band records at all) is grouped and decided.
  chroma = hvqBgRegionList{};
  for (hvqBgRegion* r : rs) {
    r->cls = kBgClassUndecided;
    r->chromaPrev = r->chromaNext = nullptr;
    BgInsertByChroma(&chroma, r);
  }
  EXPECT_EQ(SP::Levels(e(), &chroma, 3), 0);
  for (hvqBgRegion* r : rs) EXPECT_EQ(r->levelNode, 0);
  // Off-window step: two off-window regions apart from each other.
  SP::ClearRegions(e());
  hvqBgRegion* ref = AddA(e(), 40, 170, 70, 60, kBgClassBackground);
  hvqBgRegion* o1 = AddA(e(), 200, 60, 60, 5);
  hvqBgRegion* o2 = AddA(e(), 60, 60, 200, 5);
  SP::Link(ref, o1);
  SP::Link(ref, o2);
  SP::BgHue(e()) = 194;
  for (int s = 0; s < 2; ++s) {
    SP::HueSpan(e())[s] = 0;
    SP::HueLimit(e())[s] = 20;
  }
  SP::DarkCut(e()) = SP::BrightCut(e()) = nullptr;
  for (int b = 0; b < 3; ++b) SP::FgMostChroma(e())[b] = nullptr;
  SP::Alloc(e()).FailAt(2);
  EXPECT_EQ(SP::OffWindow(e()), static_cast<hvq::Result>(0xd37cffee));
  SP::Alloc(e()).FailAt(0);
  for (hvqBgRegion* r : {o1, o2}) {
    EXPECT_EQ(r->cls, kBgClassUndecided);
    EXPECT_EQ(r->visited, 0u);
    EXPECT_EQ(r->hueNext, nullptr);
  }
  // The whole pass still returns 0 when its blend record cannot be had.
  SP::SetBgRef(e(), 0);
  SP::Alloc(e()).FailAt(1);
  EXPECT_EQ(SP::ClassifyA(e()), 0);
  SP::Alloc(e()).FailAt(0);
  EXPECT_EQ(ref->cls, kBgClassBackground);
}

}  // namespace
}  // namespace ns_vpp
