// The extraction's frame path: bands, block statistics, colour regions on crafted grids, the
// frame drivers with the region stages still selecting nothing, the start from a reference
// picture, and the composition with the truth seam.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codec/util/cpu.h"
#include "vpp/bgextract/background_extraction.h"
#include "vpp/bgextract/bg_region.h"
#include "vpp/bgextract/tests/bg_truth_seam.h"
#include "vpp/color_convert.h"
#include "vpp/tests/vpp_pictures.h"
#include "vpp/tests/vpp_scenes.h"

namespace ns_vpp {
namespace {

using vpp_test::Pic;
// Process answers this for a destination that has no room for whole blocks, such as 714 rows where
// the last block row ends at 720.
constexpr uint32_t kTargetCode = 0xfb84ffbbu;

// Create hands back a base pointer whose object the caller owns, hence the cast into a unique_ptr.
// Each test makes its own object, because the previous mean, the last classes and the key carry
// over from one call to the next.
std::unique_ptr<hvqCBackgroundExtraction> MakeExtraction() {
  return std::unique_ptr<hvqCBackgroundExtraction>(
      static_cast<hvqCBackgroundExtraction*>(hvqCBackgroundExtraction::Create(ns_util::CpuFlags())));
}

// Mode B key record: tolerance 20, luma limits 24 above and below.
hvq::Result ModeBKey(hvqCBackgroundExtraction* e, uint8_t r, uint8_t g, uint8_t b) {
  hvqBgKeyColor k{};
  // One byte each for the tolerance and the two limits, then the mode bits: 0x14, 0x1800, 0x180000
  // and 0x2000000 give 0x02181814. The mode A test below sets bit 24 along with bit 25; here bit
  // 24 stays clear.
  k.uFlags = 20u | (24u << 8) | (24u << 16) | (1u << 25);
  k.u8Rgb[0] = r, k.u8Rgb[1] = g, k.u8Rgb[2] = b;
  return e->SetParam(1, &k);
}

// Composition writes whole 16 x 16 blocks, so both sides are rounded up: 200 x 120 becomes 208 x
// 128 and 714 rows become 720. The 0x5a fill lets a test tell bytes that were left alone from
// bytes that were written.
std::unique_ptr<Pic> Destination(int w, int h) {
  auto p = std::make_unique<Pic>(I420, (w + 15) & ~15, (h + 15) & ~15);
  p->FillAll(0x5a);
  return p;
}

std::unique_ptr<Pic> FlatRgb(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
  auto p = std::make_unique<Pic>(RGBP, w, h);
  p->FillPlane(0, r);
  p->FillPlane(1, g);
  p->FillPlane(2, b);
  return p;
}

// The rows are shared out in equal whole parts and the last worker takes the remainder: 45 / 4 is
// 11, so worker 3 gets the 12 rows from 33 to 44. The end is exclusive, and each band has to start
// where the one before it ended, or rows would be done twice or left out.
TEST(BgFrame, BandsOfWorkers) {
  const int expect[4][2] = {{0, 11}, {11, 22}, {22, 33}, {33, 45}};
  for (int i = 0; i < 4; ++i) {
    int first = -1, end = -1;
    hvqCBackgroundExtraction::BandOfWorker(45, 4, i, &first, &end);
    EXPECT_EQ(first, expect[i][0]);
    EXPECT_EQ(end, expect[i][1]);
  }
  int first = -1, end = -1;
  hvqCBackgroundExtraction::BandOfWorker(45, 1, 0, &first, &end);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(end, 45);
}

TEST(BgFrame, BlockStatisticsOfFlatAndBusyBlocks) {
  auto e = MakeExtraction();
  ASSERT_EQ(ModeBKey(e.get(), 90, 100, 110), 0);
  EXPECT_EQ(e->prev_mean_rgb()[0], 0);
  auto flat = FlatRgb(64, 48, 90, 100, 110);
  auto dst = Destination(64, 48);
  ASSERT_EQ(e->Process(&flat->rec, &dst->rec), 0);
  const uint8_t expect_mean[3] = {90, 100, 110};
  EXPECT_EQ(std::memcmp(e->frame_mean_rgb(), expect_mean, 3), 0);
  EXPECT_EQ(e->prev_mean_rgb()[0], 0) << "zero before the first frame's statistics";
  // The statistics are collected once more on the picture that Process left behind. The refinement
  // fills the same busy list with its boundary blocks, so this call makes sure that the list
  // checked next comes from the statistics.
  ASSERT_EQ(e->CollectBlockStats(), 0);
  EXPECT_EQ(e->busy_blocks().iCount, 0);
  for (int i = 0; i < e->block_cols() * e->block_rows(); ++i) EXPECT_EQ(e->blocks()[i].u8Busy, 0);

  // A grey step of 80 at the centre sample gives a brightness spread of 60 (busy, not listed),
  // one of 113 a spread of 85 (listed).
  auto grey = FlatRgb(64, 48, 100, 100, 100);
  // Both spreads are three quarters of the step: 80 * 3 / 4 = 60, and 113 * 3 / 4 = 84.75, rounded
  // to 85. Equal steps in all three planes keep the pixel grey, so only brightness changes. The
  // limit for busy lies at or below 60, the one for the list above 60 and at most 85.
  for (int p = 0; p < 3; ++p) {
    grey->at(p, 8, 8) = 180;        // block (0, 0)
    grey->at(p, 16 + 8, 8) = 213;   // block (0, 1)
  }
  ASSERT_EQ(e->Process(&grey->rec, &dst->rec), 0);
  EXPECT_EQ(std::memcmp(e->prev_mean_rgb(), expect_mean, 3), 0) << "the previous frame's mean";
  ASSERT_EQ(e->CollectBlockStats(), 0);
  const hvqBgBlock* b = e->blocks();
  EXPECT_EQ(b[0].usSpreadY, 60);
  EXPECT_EQ(b[0].u8Busy, 1);
  EXPECT_EQ(b[1].usSpreadY, 85);
  EXPECT_EQ(b[1].u8Busy, 1);
  ASSERT_EQ(e->busy_blocks().iCount, 1);
  // The list holds pointers into the block array, not copies, so identity is what is compared.
  EXPECT_EQ(e->busy_blocks().pItems[0], &b[1]);
}

// A crafted grid of block colours ('a'.. letters index colours; upper case marks a busy block,
// '*' a busy block with brightness spread 85).
struct GridCase {
  // The cells run row by row. A null was_bg means no block was background in the last frame. The
  // regions field counts every region, classed leaves out the excluded ones, and bg_region is an
  // index into the region list.
  const char* name;
  int cols, rows;
  const char* cells;
  const int* was_bg;  // optional per block
  int regions;
  int classed;
  int bg_region;
};

// Stands in for the block statistics: it fills the fields that the region stage reads, so
// BuildColorRegions can run without any picture. It returns void because the ASSERT macros of
// googletest need that. Only the size, the cells and the flags of the case are used here; the
// expected numbers are for the caller to check.
void CraftGrid(hvqCBackgroundExtraction* e, const GridCase& c, const uint8_t colours[][3]) {
  ASSERT_EQ(e->AllocBuffers(c.cols * 16, c.rows * 16), 0);
  hvqBgBlock* b = e->mutable_blocks();
  for (int i = 0; i < c.cols * c.rows; ++i) {
    const char ch = c.cells[i];
    // 0xffff marks a block that belongs to no region yet; the region stage replaces it with the
    // index of the block's region.
    b[i].usRegion = 0xffff;
    b[i].u8Edges = 0;
    b[i].iWasBg = c.was_bg != nullptr ? c.was_bg[i] : 0;
    const bool busy = ch == '*' || (ch >= 'A' && ch <= 'Z');
    b[i].u8Busy = busy ? 1 : 0;
    b[i].usSpreadY = ch == '*' ? 85 : (busy ? 60 : 2);
    b[i].usSpreadC = 0;
    // A '*' takes colour 0, the same as 'a', so in "a*b" the first two blocks are parted by the
    // busy mark and not by their colour.
    const int idx = ch == '*' ? 0 : (busy ? ch - 'A' : ch - 'a');
    std::memcpy(b[i].u8MeanRgb, colours[idx], 3);
  }
}

// A region joins blocks of like colour that also agree on busy and on the last frame's flag, so a
// flat grid with mixed flags splits in two. Busy blocks join across a corner and smooth ones do
// not. In "AaaA" the busy pair is region 0 with two blocks, yet the background is region 1 with a
// single smooth one. On equal sizes the lower index wins.
TEST(BgFrame, RegionsOfCraftedGrids) {
  static const uint8_t kColours[][3] = {{100, 100, 100}, {180, 60, 60}, {60, 60, 200}};
  static const int kHalfBg[8] = {1, 1, 0, 0, 1, 1, 0, 0};
  const GridCase cases[] = {
      {"flat 4x3", 4, 3, "aaaaaaaaaaaa", nullptr, 1, 1, 0},
      {"flat 2x2", 2, 2, "aaaa", nullptr, 1, 1, 0},
      {"one row", 5, 1, "aaaaa", nullptr, 1, 1, 0},
      {"one column", 1, 5, "aaaaa", nullptr, 1, 1, 0},
      {"different last-frame flags", 4, 2, "aaaaaaaa", kHalfBg, 2, 2, 0},
      {"diagonal busy blocks join", 2, 2, "AaaA", nullptr, 3, 3, 1},
      {"diagonal smooth blocks stay apart", 2, 2, "aAAa", nullptr, 3, 3, 0},
      {"busy with spread 85", 3, 1, "a*b", nullptr, 3, 2, 0},
      {"equal sizes: the first found", 4, 1, "aabb", nullptr, 2, 2, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto e = MakeExtraction();
    CraftGrid(e.get(), c, kColours);
    // Starts at a value that no case expects, so a count that was not written shows up.
    uint32_t count = 99;
    ASSERT_EQ(e->BuildColorRegions(&count), 0);
    EXPECT_EQ(e->regions().iCount, c.regions);
    EXPECT_EQ(count, static_cast<uint32_t>(c.classed));
    EXPECT_EQ(e->bg_region(), c.bg_region);
    // Every block lies in exactly one region whose runs hold it.
    int64_t covered = 0;
    for (int i = 0; i < e->regions().iCount; ++i) covered += e->regions().pItems[i]->size;
    EXPECT_EQ(covered, c.cols * c.rows);
  }

  // Shape flags: clear for 2 x 2 and larger, set for one row or one column.
  const int expect_flag[4] = {0, 0, 1, 1};
  // This loop pairs the flags with the first four cases by index, so those four must keep their
  // place at the head of the table.
  for (int k = 0; k < 4; ++k) {
    auto e = MakeExtraction();
    CraftGrid(e.get(), cases[k], kColours);
    uint32_t count = 0;
    ASSERT_EQ(e->BuildColorRegions(&count), 0);
    EXPECT_EQ(e->regions().pItems[0]->shapeFlag, static_cast<uint32_t>(expect_flag[k])) << cases[k].name;
    EXPECT_EQ(e->regions().pItems[0]->cls, kBgClassUndecided);
  }
}

// Neighbouring columns differ by only 5, so comparing each block with the next would join all
// eight. Growth is measured from the seed instead: columns 0 to 3 hold 100 to 115, at most 15
// away, while column 4 is 20 away and starts a second region. That one holds 120 to 135, again
// within 15 of its own seed.
TEST(BgFrame, RampSplitsWhereItDriftedFromTheSeed) {
  auto e = MakeExtraction();
  ASSERT_EQ(e->AllocBuffers(8 * 16, 2 * 16), 0);
  hvqBgBlock* b = e->mutable_blocks();
  for (int i = 0; i < 16; ++i) {
    b[i] = hvqBgBlock{b[i]};
    b[i].usRegion = 0xffff;
    b[i].u8Busy = 0;
    b[i].iWasBg = 0;
    b[i].u8Edges = 0;
    const uint8_t v = static_cast<uint8_t>(100 + 5 * (i % 8));
    b[i].u8MeanRgb[0] = b[i].u8MeanRgb[1] = b[i].u8MeanRgb[2] = v;
  }
  uint32_t count = 0;
  ASSERT_EQ(e->BuildColorRegions(&count), 0);
  ASSERT_EQ(e->regions().iCount, 2);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(b[i].usRegion, (i % 8) < 4 ? 0 : 1) << i;
  EXPECT_EQ(e->regions().pItems[0]->size, 8u);
  EXPECT_EQ(e->regions().pItems[0]->colLast, 3);
}

TEST(BgFrame, NeighboursAndBusyRegions) {
  static const uint8_t kColours[][3] = {{100, 100, 100}, {180, 60, 60}};
  static const int kHalfBg[8] = {1, 1, 0, 0, 1, 1, 0, 0};
  {
    SCOPED_TRACE("equal colours, different flags");
    auto e = MakeExtraction();
    CraftGrid(e.get(), GridCase{"", 4, 2, "aaaaaaaa", kHalfBg, 2, 2, 0}, kColours);
    uint32_t count = 0;
    ASSERT_EQ(e->BuildColorRegions(&count), 0);
    // The neighbours are worked out from finished regions, so this has to follow
    // BuildColorRegions. The two halves touch in both block rows, yet each must list the other
    // just once.
    e->BuildRegionNeighbours();
    ASSERT_EQ(e->regions().iCount, 2);
    const hvqBgRegion* r0 = e->regions().pItems[0];
    const hvqBgRegion* r1 = e->regions().pItems[1];
    ASSERT_EQ(r0->neighbours.size(), 1u);
    ASSERT_EQ(r1->neighbours.size(), 1u);
    EXPECT_EQ(r0->neighbours[0], r1);
    EXPECT_EQ(r1->neighbours[0], r0);
  }
  {
    SCOPED_TRACE("busy region of spread 85");
    auto e = MakeExtraction();
    CraftGrid(e.get(), GridCase{"", 3, 1, "a*b", nullptr, 3, 2, 0}, kColours);
    uint32_t count = 0;
    ASSERT_EQ(e->BuildColorRegions(&count), 0);
    e->BuildRegionNeighbours();
    // Regions are numbered in scan order, so the '*' in the middle is region 1. An excluded region
    // is skipped when features and neighbours are worked out, but the regions beside it still
    // point to it.
    const hvqBgRegion* busy = e->regions().pItems[1];
    EXPECT_EQ(busy->cls, kBgClassExcluded);
    EXPECT_EQ(busy->maxSpreadY, 85);
    EXPECT_TRUE(busy->neighbours.empty());
    EXPECT_EQ(busy->hueTol, 0) << "no features";
    // The colour regions list the busy one as their neighbour.
    ASSERT_EQ(e->regions().pItems[0]->neighbours.size(), 1u);
    EXPECT_EQ(e->regions().pItems[0]->neighbours[0], busy);
    EXPECT_NE(e->bg_region(), 1);
  }
}

// With no region selected and no table made, mode A has nothing to key with, and the output must
// equal a plain conversion of the source. The comparison covers the whole 208 x 128 destination,
// so it also proves that the bytes outside the 200 x 120 area keep their fill.
TEST(BgFrame, ModeAWithoutRegionOrTableWritesTheConvertedSource) {
  auto e = MakeExtraction();
  hvqBgKeyColor k{};
  k.uFlags = 0x00101020u | (3u << 24);  // mode A given
  k.u8Rgb[1] = 200;
  ASSERT_EQ(e->SetParam(1, &k), 0);
  ASSERT_EQ(e->mode_a(), 1);
  Pic src(I420, 200, 120);
  src.Fill(3);
  auto dst = Destination(200, 120);
  ASSERT_EQ(e->Process(&src.rec, &dst->rec), 0);
  std::unique_ptr<hvqCColorSpaceCvt> cvt(hvqCColorSpaceCvt::Create(ns_util::CpuFlags()));
  auto expect = Destination(200, 120);
  hvqVppPicture target = expect->rec;
  // This copy of the record shares the planes of expect; only the area is narrowed to the real
  // size, so the converter writes into expect and leaves its padding alone.
  target.regionWidth = 200;
  target.regionHeight = 120;
  // Only the low 16 bits of a result tell of a failure, so they alone are tested.
  ASSERT_EQ(cvt->Process(&src.rec, &target) & 0xffff, 0u);
  EXPECT_EQ(dst->PackedAll(), expect->PackedAll());
}

// The seed travels in the picture's parameter block and is both input, the point, and output, the
// colour found there. The picture keeps the pointer after the call, so the seed must outlive any
// further use of that record, or the block must be cleared first.
hvq::Result StartWith(hvqCBackgroundExtraction* e, Pic* pic, int type, int x, int y, hvqBgSeedInfo* seed) {
  *seed = hvqBgSeedInfo{};
  seed->iX = x;
  seed->iY = y;
  pic->rec.paramBlock = seed;
  pic->rec.paramBlockSize = sizeof(hvqBgSeedInfo);
  return e->SetParam(type, &pic->rec);
}

// The refused start must also leave the object not ready, so that a failure is not taken for a
// usable key.
TEST(BgFrame, StartSeedOutsideTheGrid) {
  auto e = MakeExtraction();
  auto pic = FlatRgb(64, 48, 120, 120, 120);
  hvqBgSeedInfo seed;
  EXPECT_EQ(static_cast<uint32_t>(StartWith(e.get(), pic.get(), 2, -1, 5, &seed)), 0xfc84ffbau);
  EXPECT_EQ(e->ready(), 0);
}

TEST(BgFrame, SeedInAnExcludedBusyRegionTakesThePixelUnderIt) {
  auto e = MakeExtraction();
  auto pic = FlatRgb(64, 48, 100, 100, 100);
  Pic noise(RGBP, 64, 48);
  noise.Fill(7);
  for (int p = 0; p < 3; ++p) {
    // Columns 32 to 63 become noise, which makes block columns 2 and 3 busy, while columns 0 and 1
    // stay flat. The seed at x = 40 therefore falls into block column 2, whose region is excluded
    // and has no colour to offer.
    for (int y = 0; y < 48; ++y) std::memcpy(pic->row(p, y) + 32, noise.row(p, y) + 32, 32);
  }
  hvqBgSeedInfo seed;
  ASSERT_EQ(StartWith(e.get(), pic.get(), 2, 40, 8, &seed), 0);
  const uint8_t expect[3] = {pic->at(0, 40, 8), pic->at(1, 40, 8), pic->at(2, 40, 8)};
  EXPECT_EQ(std::memcmp(seed.u8Rgb, expect, 3), 0);
  EXPECT_EQ(std::memcmp(e->key_rgb(), expect, 3), 0);
  // A seed on the flat wall takes its block's mean.
  ASSERT_EQ(StartWith(e.get(), pic.get(), 2, 5, 5, &seed), 0);
  EXPECT_EQ(seed.u8Rgb[0], 100);
}

// 1282 x 722 is 80 * 16 + 2 by 45 * 16 + 2, so the last block column and row hold just two real
// pixels each. The start and the frame path must fill up the rest in the same way, whatever the
// layout, or the means of those edge blocks would differ.
TEST(BgFrame, StartsFromReferencesOfEveryLayoutReadTheFramePathsPicture) {
  vpp_test::SceneSpec spec;
  spec.width = 1282;
  spec.height = 722;
  spec.noise_sigma = 2.0;
  vpp_test::SceneGenerator gen(spec);
  vpp_test::SceneFrame f;
  gen.Render(0, &f);
  // The same picture as format 13 whose planes end at the real size, NV12 and RGB24.
  Pic planar(RGBP, 1282, 722);
  for (int p = 0; p < 3; ++p) planar.Load(p, f.rgb[p].data());
  auto nv12 = vpp_test::ScenePicture(f, NV12);
  Pic rgb24(RGB24, 1282, 722);
  for (int y = 0; y < 722; ++y) {
    for (int x = 0; x < 1282; ++x) {
      for (int k = 0; k < 3; ++k) rgb24.row(0, y)[3 * x + k] = f.rgb[k][static_cast<size_t>(y) * 1282 + x];
    }
  }
  Pic* refs[3] = {&planar, nv12.get(), &rgb24};
  for (Pic* ref : refs) {
    SCOPED_TRACE(ref->rec.format);
    auto e = MakeExtraction();
    hvqBgSeedInfo seed;
    ASSERT_EQ(StartWith(e.get(), ref, 3, 0, 0, &seed), 0);
    EXPECT_EQ(e->ready(), 1);
    EXPECT_EQ(e->mode_a(), 0);
    EXPECT_EQ(std::memcmp(seed.u8Rgb, e->key_rgb(), 3), 0);
    // The means are copied out before Process runs, because the frame's statistics overwrite the
    // same blocks.
    std::vector<uint8_t> start_means;
    for (int i = 0; i < e->block_cols() * e->block_rows(); ++i) {
      start_means.insert(start_means.end(), e->blocks()[i].u8MeanRgb, e->blocks()[i].u8MeanRgb + 3);
    }
    // The frame path's working picture of the same record has the same block means.
    auto dst = Destination(1282, 722);
    // The seed lives only for this turn of the loop while the picture lives on, so the pointer is
    // taken out before the record is used as an ordinary frame.
    ref->rec.paramBlock = nullptr;
    ref->rec.paramBlockSize = 0;
    ASSERT_EQ(e->Process(&ref->rec, &dst->rec), 0);
    std::vector<uint8_t> frame_means;
    for (int i = 0; i < e->block_cols() * e->block_rows(); ++i) {
      frame_means.insert(frame_means.end(), e->blocks()[i].u8MeanRgb, e->blocks()[i].u8MeanRgb + 3);
    }
    EXPECT_EQ(start_means, frame_means);
  }
}

// ---- composition with the truth seam ----

struct SeamRun {
  // The extraction keeps the address of seam, and seam keeps the address of the data in truth. A
  // SeamRun must therefore stay where it was made, and whoever gives truth new storage must set
  // seam.mask again; filling it in place needs nothing more. The mask starts as all background.
  explicit SeamRun(int w, int h) : e(MakeExtraction()), width(w), height(h) {
    truth.assign(static_cast<size_t>(w) * h, 0);
    seam.mask = truth.data();
    seam.width = w;
    seam.height = h;
    seam.Attach(e.get());
  }
  std::unique_ptr<hvqCBackgroundExtraction> e;
  int width, height;
  std::vector<uint8_t> truth;
  vpp_test::TruthSeam seam;
};

// Y, U, V of the replacement background over the destination's 16-aligned area.
bool IsBackground(const hvqCBackgroundExtraction& e, const Pic& dst, int rows) {
  // Rows are compared one at a time over the visible width, because the two pictures may have
  // different strides. The chroma planes have half the rows and half the width, so rows should be
  // even.
  const hvqVppPicture& bg = e.background_picture();
  for (int y = 0; y < rows; ++y) {
    if (std::memcmp(dst.row(0, y), bg.plane[0] + static_cast<int64_t>(y) * bg.stride[0], bg.width) != 0) return false;
  }
  for (int p = 1; p < 3; ++p) {
    for (int y = 0; y < rows / 2; ++y) {
      if (std::memcmp(dst.row(p, y), bg.plane[p] + static_cast<int64_t>(y) * bg.stride[p], bg.width / 2) != 0) {
        return false;
      }
    }
  }
  return true;
}

TEST(BgCompose, EveryBlockBackgroundGivesTheReplacement) {
  for (int with_picture = 0; with_picture < 2; ++with_picture) {
    SCOPED_TRACE(with_picture);
    SeamRun run(200, 120);
    ASSERT_EQ(ModeBKey(run.e.get(), 128, 128, 128), 0);
    if (with_picture) {
      auto repl = vpp_test::SceneReplacement(2, 320, 240);
      ASSERT_EQ(run.e->SetParam(0, &repl->rec), 0);
    }
    auto src = FlatRgb(200, 120, 128, 128, 128);
    auto dst = Destination(200, 120);
    ASSERT_EQ(run.e->Process(&src->rec, &dst->rec), 0);
    EXPECT_EQ(run.seam.calls, 1);
    EXPECT_EQ(run.e->bg_found(), 1);
    EXPECT_TRUE(IsBackground(*run.e, *dst, 128));
    if (!with_picture) {
      // IsBackground only compares with the object's own background picture, so this fixed value
      // is what pins down the colour itself.
      EXPECT_EQ(dst->row(0, 5)[7], 29) << "the solid blue start colour";
    }
  }
}

// A plain noisy wall without a person: smooth blocks, one region.
std::unique_ptr<Pic> Wall(int w, int h, uint32_t format) {
  vpp_test::SceneSpec spec;
  spec.width = w;
  spec.height = h;
  spec.person = false;
  spec.gradient = true;
  spec.noise_sigma = 2.0;
  vpp_test::SceneGenerator gen(spec);
  vpp_test::SceneFrame f;
  gen.Render(0, &f);
  return vpp_test::ScenePicture(f, format);
}

// 714 is 44 * 16 + 10, so the last block row has ten real rows. An I420 source whose geometry fits
// is copied block by block, byte for byte, without passing through RGB. That copy stops at the
// picture's end, yet the destination must still have room for all 720 rows.
TEST(BgCompose, PartialLastBlockRowOfAnI420Source) {
  SeamRun run(1280, 714);
  std::fill(run.truth.begin(), run.truth.end(), 255);  // all person: the source comes through
  ASSERT_EQ(ModeBKey(run.e.get(), 128, 128, 128), 0);
  auto wall = Wall(1280, 714, I420);
  Pic& src = *wall;
  auto short_dst = std::make_unique<Pic>(I420, 1280, 714);
  EXPECT_EQ(static_cast<uint32_t>(run.e->Process(&src.rec, &short_dst->rec)), kTargetCode);
  auto dst = Destination(1280, 714);
  ASSERT_EQ(run.e->Process(&src.rec, &dst->rec), 0);
  EXPECT_EQ(run.e->source_block_copy(), 1);
  for (int y = 0; y < 714; ++y) ASSERT_EQ(std::memcmp(dst->row(0, y), src.row(0, y), 1280), 0) << y;
  for (int y = 0; y < 357; ++y) ASSERT_EQ(std::memcmp(dst->row(1, y), src.row(1, y), 640), 0) << y;
  for (int y = 714; y < 720; ++y) EXPECT_EQ(dst->row(0, y)[100], 0x5a) << "rows below the picture stay";
}

// The counterpart of the test above: a BGRX32 source cannot be copied, so the blocks come from the
// working picture. Its edge is padded by repeating the last row, and rows 714 to 719 are therefore
// written.
TEST(BgCompose, FormatFiveSourceWritesEveryBlockRow) {
  SeamRun run(1280, 714);
  std::fill(run.truth.begin(), run.truth.end(), 255);
  ASSERT_EQ(ModeBKey(run.e.get(), 128, 128, 128), 0);
  auto wall = Wall(1280, 714, BGRX32);
  Pic& src = *wall;
  auto dst = Destination(1280, 714);
  ASSERT_EQ(run.e->Process(&src.rec, &dst->rec), 0);
  EXPECT_EQ(run.e->source_block_copy(), 0);
  for (int y = 714; y < 720; ++y) {
    EXPECT_EQ(std::memcmp(dst->row(0, y), dst->row(0, 713), 1280), 0) << "the padded rows repeat the last, " << y;
  }
}

// Both frames have the same pixels; only the mask changes. The second frame must take the new
// class at once, although the blocks still carry class 1 from the frame before.
TEST(BgCompose, ClassChangeShowsTheBackgroundInTheNextFrame) {
  SeamRun run(256, 160);
  std::fill(run.truth.begin(), run.truth.end(), 255);
  ASSERT_EQ(ModeBKey(run.e.get(), 128, 128, 128), 0);
  auto src = FlatRgb(256, 160, 128, 128, 128);
  auto dst = Destination(256, 160);
  ASSERT_EQ(run.e->Process(&src->rec, &dst->rec), 0);
  EXPECT_FALSE(IsBackground(*run.e, *dst, 160));
  EXPECT_EQ(run.e->blocks()[0].u8LastClass, 1);
  // Filled in place, so the pointer held by the seam stays good.
  std::fill(run.truth.begin(), run.truth.end(), 0);
  ASSERT_EQ(run.e->Process(&src->rec, &dst->rec), 0);
  EXPECT_TRUE(IsBackground(*run.e, *dst, 160));
  EXPECT_EQ(run.e->blocks()[0].u8LastClass, 0);
}

TEST(BgCompose, ClassMarksMakeBothSidesOfAChangeBoundary) {
  struct Case {
    const char* name;
    int cols, rows;
    const char* before;
    const char* after;
  };
  // The expected marks fit a walk in row order that compares a block's class from before the walk
  // with its right and lower neighbours as they stand. In the single person case block 1 meets the
  // person below and both become 2. Block 3 then finds a 2 on its right, and so does block 6,
  // while block 8 has no neighbour left to look at and stays 0.
  const Case cases[] = {
      {"vertical edge", 4, 2, "0011" "0011", "0221" "0221"},
      // A mark set earlier in the walk makes the byte differ from its own class: the change
      // reaches one block further right and down.
      {"horizontal edge", 2, 3, "00" "11" "11", "22" "22" "11"},
      {"single person block", 3, 3, "000" "010" "000", "020" "222" "220"},
      {"boundary spreads right and down", 3, 2, "200" "000", "220" "200"},
      {"uniform", 3, 2, "111" "111", "111" "111"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto e = MakeExtraction();
    ASSERT_EQ(e->AllocBuffers(c.cols * 16, c.rows * 16), 0);
    hvqBgBlock* b = e->mutable_blocks();
    for (int i = 0; i < c.cols * c.rows; ++i) b[i].u8Class = static_cast<uint8_t>(c.before[i] - '0');
    e->MarkClassChanges();
    std::string got;
    for (int i = 0; i < c.cols * c.rows; ++i) got += static_cast<char>('0' + b[i].u8Class);
    EXPECT_EQ(got, c.after);
    // Both blocks of every change are boundary blocks.
    for (int y = 0; y < c.rows; ++y) {
      for (int x = 0; x < c.cols; ++x) {
        const int i = y * c.cols + x;
        if (x + 1 < c.cols && c.before[i] != c.before[i + 1]) {
          EXPECT_EQ(b[i].u8Class, 2);
          EXPECT_EQ(b[i + 1].u8Class, 2);
        }
        if (y + 1 < c.rows && c.before[i] != c.before[i + c.cols]) {
          EXPECT_EQ(b[i].u8Class, 2);
          EXPECT_EQ(b[i + c.cols].u8Class, 2);
        }
      }
    }
  }
}

// Only foreground turns into boundary here; the background block keeps its class. Blocks 1 and 3
// share a side with it and change, block 4 touches it only at a corner and stays 1. The busy list
// is filled anew with the boundary blocks in scan order.
TEST(BgCompose, ForegroundBesideBackgroundBecomesBoundaryInTheRefinement) {
  auto e = MakeExtraction();
  ASSERT_EQ(e->AllocBuffers(3 * 16, 2 * 16), 0);
  hvqBgBlock* b = e->mutable_blocks();
  const char* before = "011" "111";
  for (int i = 0; i < 6; ++i) b[i].u8Class = static_cast<uint8_t>(before[i] - '0');
  e->MarkRefineClasses(1);
  std::string got;
  for (int i = 0; i < 6; ++i) got += static_cast<char>('0' + b[i].u8Class);
  EXPECT_EQ(got, "021" "211");
  ASSERT_EQ(e->busy_blocks().iCount, 2);
  EXPECT_EQ(e->busy_blocks().pItems[0], &b[1]);
  EXPECT_EQ(e->busy_blocks().pItems[1], &b[3]);
}

TEST(BgCompose, ModeBLeavesTheSpillPathAlone) {
  vpp_test::SceneSpec spec;
  spec.width = 320;
  spec.height = 240;
  vpp_test::SceneGenerator gen(spec);
  vpp_test::SceneFrame f;
  gen.Render(0, &f);
  SeamRun run(320, 240);
  run.truth = f.mask;
  // The assignment above may have given truth new storage, so the seam's pointer is set again.
  run.seam.mask = run.truth.data();
  ASSERT_EQ(ModeBKey(run.e.get(), 128, 128, 128), 0);
  auto src = vpp_test::ScenePicture(f, I420);
  auto dst = Destination(320, 240);
  ASSERT_EQ(run.e->Process(&src->rec, &dst->rec), 0);
  EXPECT_EQ(run.e->spill_fix(), 0);
  EXPECT_EQ(run.e->block_filter_runs(), 0);
  // The accessor points at the first inner sample, behind a border of two rows and two columns.
  // Stepping back over it and counting 240 / 4 + 4 = 64 rows covers the whole plane, so a stray
  // write into the border is found too.
  const uint8_t* spill = run.e->quarter_spill() - 2 * run.e->quarter_stride() - 2;
  const int64_t bytes = int64_t{run.e->quarter_stride()} * (240 / 4 + 4);
  int64_t nonzero = 0;
  for (int64_t i = 0; i < bytes; ++i) nonzero += spill[i] != 0;
  EXPECT_EQ(nonzero, 0);
  // Some blocks are person, some background, some boundary.
  int classes[3] = {};
  for (int i = 0; i < run.e->block_cols() * run.e->block_rows(); ++i) ++classes[run.e->blocks()[i].u8Class & 3];
  EXPECT_GT(classes[0], 0);
  EXPECT_GT(classes[1], 0);
  EXPECT_GT(classes[2], 0);
}

// Neither source may take the block copy: one has a chroma stride that is not half the luma
// stride, the other is 322 wide, two pixels past a multiple of 16, so whole blocks would run over
// its planes. Both must give the same output as their BGRX32 conversion, which has to go through
// the working picture.
TEST(BgCompose, OddI420SourcesAreComposedFromTheWorkingPicture) {
  struct Case {
    const char* name;
    int w, h, pad;
  };
  const Case cases[] = {{"chroma stride not half the luma stride", 320, 240, 8},
                        {"planes end at the real width", 322, 242, 0}};
  std::unique_ptr<hvqCColorSpaceCvt> cvt(hvqCColorSpaceCvt::Create(ns_util::CpuFlags()));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vpp_test::SceneSpec spec;
    spec.width = c.w;
    spec.height = c.h;
    spec.noise_sigma = 2.0;
    vpp_test::SceneGenerator gen(spec);
    vpp_test::SceneFrame f;
    gen.Render(0, &f);
    auto tight = vpp_test::ScenePicture(f, I420);
    Pic src(I420, c.w, c.h, false, c.pad);
    for (int p = 0; p < 3; ++p) src.Load(p, tight->Packed(p).data());
    Pic bgrx(BGRX32, c.w, c.h);
    ASSERT_EQ(cvt->Process(&src.rec, &bgrx.rec) & 0xffff, 0u);
    std::vector<uint8_t> outputs[2];
    Pic* inputs[2] = {&src, &bgrx};
    for (int k = 0; k < 2; ++k) {
      // A new object for each input, so that the second run does not start with the first one's
      // classes and means.
      SeamRun run(c.w, c.h);
      run.truth = f.mask;
      run.seam.mask = run.truth.data();
      ASSERT_EQ(ModeBKey(run.e.get(), 128, 128, 128), 0);
      auto dst = Destination(c.w, c.h);
      ASSERT_EQ(run.e->Process(&inputs[k]->rec, &dst->rec), 0);
      EXPECT_EQ(run.e->source_block_copy(), 0);
      outputs[k] = dst->PackedAll();
    }
    EXPECT_EQ(outputs[0], outputs[1]);
  }
}

}  // namespace
}  // namespace ns_vpp
