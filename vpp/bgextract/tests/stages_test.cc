// The region stages of the extraction on crafted region lists: background region selection in
// both modes, the mode B thresholds and foreground colour clusters, the mode B classification
// with its blend estimation, the background colour statistics, and the key-colour tracking and
// key-region tests. The lists are built by hand through the stage probe below, so every case
// states exactly the colours, sizes, classes and neighbours it needs.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace ns_vpp
