// The encoder's analysis tools: picture statistics against tables computed here from their
// definitions, on seeded random 1080p pictures, on one band and on eight workers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <atomic>
#include <thread>
#include <vector>

#include "codec/encoder/adapt_quant.h"
#include "codec/encoder/background_detect.h"
#include "codec/encoder/enc_reflist.h"
#include "codec/encoder/enc_weighted_pred.h"
#include "codec/encoder/ltr_background.h"
#include "codec/encoder/mb_data.h"
#include "codec/encoder/rate_model.h"
#include "codec/encoder/rate_control.h"
#include "codec/encoder/bitstream.h"
#include "codec/avc/trc_vid_helper.h"
#include "codec/util/yuv_picture.h"
#include "codec/encoder/pic_stats.h"
#include "codec/frontend/enc_config.h"
#include "platform/clock/clock.h"
#include "tools/testing/files.h"
#include "tools/testing/shell.h"

namespace codec_test {
namespace {

using namespace ns_avc;

// A luma/chroma picture with a stride wider than the picture, filled from a seed.
struct TestPicture {
  // The stride exceeds the width by 32, so code that confuses the two reads wrong samples. At
  // width 1920 a luma row takes 1952 bytes and a chroma row 976. Chroma starts at the neutral 128.
  TestPicture(int w, int h) : width(w), height(h), stride(w + 32), cstride(w / 2 + 16) {
    y.assign(static_cast<size_t>(stride) * h, 0);
    u.assign(static_cast<size_t>(cstride) * (h / 2), 128);
    v.assign(static_cast<size_t>(cstride) * (h / 2), 128);
  }
  // The whole buffer is filled, including the bytes beyond the picture width. A kernel that reads
  // past the right edge then picks up noise instead of zeros. A given seed always yields the same
  // picture.
  void Random(uint32_t seed) {
    std::mt19937 rng(seed);
    for (auto& s : y) s = static_cast<uint8_t>(rng());
    for (auto& s : u) s = static_cast<uint8_t>(rng());
    for (auto& s : v) s = static_cast<uint8_t>(rng());
  }
  // A copy of other with each sample moved by a small random amount (clamped).
  void NoisyCopy(const TestPicture& other, uint32_t seed, int spread) {
    std::mt19937 rng(seed);
    for (size_t i = 0; i < y.size(); ++i) {
      // The offset is uniform over 2 x spread + 1 values: a spread of 20 gives -20 to 20. It is
      // computed as int so that it can go negative before the clamp.
      int s = other.y[i] + static_cast<int>(rng() % (2 * spread + 1)) - spread;
      y[i] = static_cast<uint8_t>(s < 0 ? 0 : s > 255 ? 255 : s);
    }
    u = other.u;
    v = other.v;
  }
  // The view borrows the sample vectors and owns nothing, so the picture must outlive it. Its
  // fields are copies: a noise level or measure written by a tool stays in the view and doesn't
  // come back to the picture.
  hvqAnalysisPicture View(uint16_t level = 0, uint8_t type = 0) const {
    hvqAnalysisPicture p;
    p.y = y.data();
    p.u = u.data();
    p.v = v.data();
    p.width = width;
    p.height = height;
    p.luma_stride = stride;
    p.chroma_stride = cstride;
    p.frame_type = type;
    p.noise_level = level;
    return p;
  }
  int width, height, stride, cstride;
  std::vector<uint8_t> y, u, v;
};

hvqEncLayerConfig AllAnalysis() {
  hvqEncLayerConfig c;
  // Clearing first makes each setting not named here zero, so tests switch further tools on one by
  // one.
  std::memset(&c, 0, sizeof(c));
  c.rc_mode = 1;
  c.aq = 1;
  c.bgd = 1;
  return c;
}

// The seven tables from their definitions.
struct RefTables {
  // The narrow types just hold their extremes. An 8 x 8 SAD is at most 64 x 255 = 16320, a signed
  // difference sum lies within the same distance of zero, and a macroblock sum reaches 256 x 255 =
  // 65280. The squares reach 256 x 65025, which needs 32 bits.
  std::vector<uint16_t> sad;  // 4 per MB
  std::vector<int32_t> ssd;
  std::vector<uint16_t> sum;
  std::vector<int32_t> sq;
  std::vector<int16_t> diff;  // 4 per MB
  std::vector<uint8_t> peak;  // 4 per MB
  std::vector<uint16_t> changed;
  uint32_t total = 0;
};

// Computes the tables sample by sample, with no shared code with the kernels under test. The
// arrays are resized from empty, so they start at zero and can be accumulated into directly.
RefTables Reference(const TestPicture& s, const TestPicture& r, uint32_t threshold) {
  const int w = s.width / 16, h = s.height / 16;
  RefTables t;
  t.sad.resize(w * h * 4);
  t.ssd.resize(w * h);
  t.sum.resize(w * h);
  t.sq.resize(w * h);
  t.diff.resize(w * h * 4);
  t.peak.resize(w * h * 4);
  t.changed.resize(w * h);
  for (int mb = 0; mb < w * h; ++mb) {
    for (int b = 0; b < 4; ++b) {
      int sad = 0, diff = 0, peak = 0;
      for (int yy = 0; yy < 8; ++yy) {
        for (int xx = 0; xx < 8; ++xx) {
          // Locates a sample from macroblock, 8 x 8 block and offset. With 120 macroblocks per
          // row, macroblock 121 and block 3 start at column 1 x 16 + 8 = 24 and row 1 x 16 + 8 =
          // 24.
          const int px = (mb % w) * 16 + (b % 2) * 8 + xx;
          const int py = (mb / w) * 16 + (b / 2) * 8 + yy;
          const int a = s.y[py * s.stride + px];
          // Source minus reference: the sign matters for the difference table, while the other
          // tables use the magnitude, the square or the source alone.
          const int d = a - r.y[py * r.stride + px];
          sad += std::abs(d);
          diff += d;
          peak = std::max(peak, std::abs(d));
          t.ssd[mb] += d * d;
          t.sum[mb] = static_cast<uint16_t>(t.sum[mb] + a);
          t.sq[mb] += a * a;
          // A sample counts as changed when its difference reaches the threshold, not only when it
          // exceeds it.
          if (static_cast<uint32_t>(std::abs(d)) >= threshold) ++t.changed[mb];
        }
      }
      t.sad[mb * 4 + b] = static_cast<uint16_t>(sad);
      t.diff[mb * 4 + b] = static_cast<int16_t>(diff);
      t.peak[mb * 4 + b] = static_cast<uint8_t>(peak);
      t.total += sad;
    }
  }
  return t;
}

// Compares the tables of the kernel type's set; tables outside it must hold `untouched`.
void ExpectTables(const hvqCPicStats& st, const RefTables& t, uint32_t set, const char* what) {
  SCOPED_TRACE(what);
  const int n = static_cast<int>(st.width_mbs() * st.height_mbs());
  int bad = 0;
  // Stops once five differences were counted, so that a broken kernel doesn't flood the log with
  // thousands of macroblocks.
  for (int mb = 0; mb < n && bad < 5; ++mb) {
    for (int b = 0; b < 4; ++b) {
      // Bits of the set, from the lowest: SAD, squared difference, sample sum, sum of squares,
      // signed difference, peak, changed count. The tables are compared only where their bit is
      // set.
      if (set & 0x01) bad += st.sad8x8()[mb].sad[b] != t.sad[mb * 4 + b];
      if (set & 0x10) bad += st.diff8x8()[mb].sum[b] != t.diff[mb * 4 + b];
      if (set & 0x20) bad += st.peak8x8()[mb].peak[b] != t.peak[mb * 4 + b];
    }
    if (set & 0x02) bad += st.ssd()[mb] != t.ssd[mb];
    if (set & 0x04) bad += st.sum()[mb] != t.sum[mb];
    if (set & 0x08) bad += st.sq_sum()[mb] != t.sq[mb];
    if (set & 0x40) bad += st.changed()[mb] != t.changed[mb];
    if (bad) ADD_FAILURE() << "macroblock " << mb << " differs";
  }
  // The total is the sum of the SAD table, so it has to be zero for a set without that table.
  EXPECT_EQ(st.total_activity(), (set & 1) ? t.total : 0u);
}

class PicStatsTest : public ::testing::Test {
 protected:
  // The order matters: the pool needs its threads before SetBands, and the tables are allocated
  // before the bands are set. 1920 x 1088 gives 120 x 68 whole macroblocks.
  void SetUp() override {
    src.Random(11);
    ref.NoisyCopy(src, 12, 20);
    ASSERT_EQ(wrapper.Create(1), 0u);
    hvqCPicStats* p = nullptr;
    ASSERT_EQ(hvqCPicStats::Create(&p, &wrapper, 0x10082), 0u);
    stats.reset(p);
    ASSERT_EQ(stats->Allocate(0x7F, 1920, 1088), 0u);
    ASSERT_EQ(stats->SetBands(), 0u);
  }
  TestPicture src{1920, 1088}, ref{1920, 1088};
  // Declared before stats so that it is destroyed after it, because the statistics object was
  // created with a pointer to this pool.
  ns_util::hvqCThreadMgrWrapper wrapper;
  std::unique_ptr<hvqCPicStats> stats;
  hvqEncLayerConfig config = AllAnalysis();
};

struct KernelCase {
  uint32_t flags;
  uint32_t type;
};

TEST_F(PicStatsTest, EveryKernelTypeMatchesTheDefinitions) {
  // The level becomes a threshold as level x 3 / 128: 1024 x 3 / 128 = 24. It is taken from the
  // reference view, not from the source.
  const uint16_t level = 1024;  // threshold 24
  const RefTables t = Reference(src, ref, 24);
  // Pairs of analysis flags and the resulting table set. Sets combine by OR: flag 16 needs 0x71
  // and flag 4 needs 0x0C, so flags 20 need 0x7D = 125. Flags 30 already reach all seven tables
  // without bit 0.
  const KernelCase cases[] = {{2, 1}, {1, 12}, {9, 15}, {16, 113}, {20, 125}, {30, 127}};
  for (const auto& c : cases) {
    ASSERT_EQ(hvqCPicStats::TableSet(c.flags), c.type);
    std::memset(stats->table(0), 0, 4);  // proves each call writes its tables
    const hvqAnalysisPicture s = src.View(), r = ref.View(level);
    ASSERT_EQ(stats->Compute(&s, &r, config, 31, c.flags), 0u);
    ExpectTables(*stats, t, c.type, std::to_string(c.type).c_str());
  }
}

TEST_F(PicStatsTest, SourceEqualToReferenceLeavesOnlyTheSums) {
  const hvqAnalysisPicture s = src.View();
  // The same view serves as source and reference, so the difference tables must vanish and only
  // the two that depend on the source alone keep values.
  ASSERT_EQ(stats->Compute(&s, &s, config, 31, 30), 0u);
  const RefTables t = Reference(src, src, 6);
  ExpectTables(*stats, t, 0x7F, "same");
  const int n = static_cast<int>(stats->width_mbs() * stats->height_mbs());
  for (int mb = 0; mb < n; ++mb) {
    ASSERT_EQ(stats->ssd()[mb], 0);
    ASSERT_EQ(stats->changed()[mb], 0);
    for (int b = 0; b < 4; ++b) {
      ASSERT_EQ(stats->sad8x8()[mb].sad[b], 0);
      ASSERT_EQ(stats->diff8x8()[mb].sum[b], 0);
      ASSERT_EQ(stats->peak8x8()[mb].peak[b], 0);
    }
  }
  EXPECT_EQ(stats->total_activity(), 0u);
  // Shows that the zeros above were measured and that the tables weren't simply cleared.
  EXPECT_NE(stats->sum()[0], 0);
}

TEST_F(PicStatsTest, FlagsZeroClearEveryTable) {
  const hvqAnalysisPicture s = src.View(), r = ref.View();
  // Fills the tables first; without this the zeros checked below would prove nothing.
  ASSERT_EQ(stats->Compute(&s, &r, config, 31, 30), 0u);
  ASSERT_NE(stats->total_activity(), 0u);
  ASSERT_EQ(stats->Compute(&s, &r, config, 31, 0), 0u);
  EXPECT_EQ(stats->total_activity(), 0u);
  const int n = static_cast<int>(stats->width_mbs() * stats->height_mbs());
  for (int i = 0; i < hvqCPicStats::kTables; ++i) {
    const auto* p = static_cast<const uint8_t*>(stats->table(i));
    // Compares byte by byte, using each table's entry size, so that padding or a partly cleared
    // entry would be noticed.
    for (int k = 0; k < n * hvqCPicStats::kEntrySize[i]; ++k) ASSERT_EQ(p[k], 0) << i;
  }
}

TEST_F(PicStatsTest, SelectorReallocatesAndForeignFlagsAreRefused) {
  // Shrinks the object to the SAD table alone, which makes the next call allocate again.
  ASSERT_EQ(stats->Allocate(0x01, 1920, 1088), 0u);
  const hvqAnalysisPicture s = src.View(), r = ref.View();
  // Selector bit 4 needs tables 0, 4, 5, 6: exactly that set is made.
  ASSERT_EQ(stats->Compute(&s, &r, config, 16, 16), 0u);
  EXPECT_EQ(stats->table_set(), 0x71u);
  // The reference view has noise level 0, which gives the smallest threshold, 6.
  const RefTables t = Reference(src, ref, 6);
  ExpectTables(*stats, t, 0x71, "reallocated");
  // Flags needing tables 2, 3 (not allocated, not selected): refused, tables kept.
  const uint32_t before = stats->total_activity();
  // The set-up selector is 16 while the flags ask for 4. The call must refuse before it touches
  // the tables, as the comparisons after it rely on the earlier results.
  const hvq::Result r2 = stats->Compute(&s, &r, config, 16, 4);
  EXPECT_EQ(hvq::KindOf(r2), 0xffa1u);
  EXPECT_EQ(stats->table_set(), 0x71u);
  EXPECT_EQ(stats->total_activity(), before);
  ExpectTables(*stats, t, 0x71, "kept");
  // Flags outside the configuration's enabled bits select nothing: bit 4 without bgd.
  hvqEncLayerConfig no_bgd = config;
  no_bgd.bgd = 0;
  no_bgd.rc_mode = 0;
  no_bgd.aq = 0;
  // With the tools switched off the configuration enables no bits, so flag 16 is masked away. The
  // call succeeds and behaves like flags 0: the total is cleared.
  ASSERT_EQ(stats->Compute(&s, &r, no_bgd, 31, 16), 0u);
  EXPECT_EQ(stats->total_activity(), 0u);
}

TEST(PicStats, ChangeThresholdFromTheNoiseLevel) {
  // The threshold is level x 3 / 128, kept between 6 and 255. Level 256 gives exactly 6, the lower
  // bound, and 10922 gives 255.98, cut down to 255.
  const struct {
    uint32_t level, threshold;
  } cases[] = {{0, 6}, {255, 6}, {256, 6}, {1024, 24}, {10922, 255}, {10923, 255}, {65535, 255}};
  for (const auto& c : cases) EXPECT_EQ(ChangeThreshold(c.level), c.threshold) << c.level;
  // The scaled form reaches 255 at 10880 already; the level just below gives 254.
  EXPECT_EQ(ChangeThreshold(10879), 254u);
}

TEST(PicStats, AnalysisBitsFromTheConfiguration) {
  hvqEncLayerConfig c;
  std::memset(&c, 0, sizeof(c));
  EXPECT_EQ(hvqCPicStats::AnalysisBits(c), 0u);
  // Level 2 switches on bit 1 and level 4 does not, so the bit isn't a plain test for a nonzero
  // level.
  c.md_level = 2;
  EXPECT_EQ(hvqCPicStats::AnalysisBits(c), 2u);
  c.md_level = 4;
  EXPECT_EQ(hvqCPicStats::AnalysisBits(c), 0u);
  // Rate control brings in bits 0 and 1 by itself, even though this level gave none.
  c.rc_mode = 1;
  EXPECT_EQ(hvqCPicStats::AnalysisBits(c), 3u);
  c.aq = 1;
  c.bgd = 2;
  // Quantisation and background detection add the remaining bits 2 to 4, and a bgd value of 2
  // counts as on, like 1.
  EXPECT_EQ(hvqCPicStats::AnalysisBits(c), 0x1Fu);
  EXPECT_EQ(hvqCPicStats::TableSet(0x1F), 0x7Fu);
}

TEST(PicStats, EightBandsOnEightThreadsEqualOneBand) {
  TestPicture src(1920, 1088), ref(1920, 1088);
  src.Random(21);
  // A wide spread gives differences on both sides of the threshold, so the changed counts vary.
  ref.NoisyCopy(src, 22, 40);
  const hvqEncLayerConfig config = AllAnalysis();
  // Declared before the two owners below, so the pools are still alive when the statistics objects
  // are destroyed.
  ns_util::hvqCThreadMgrWrapper one, eight;
  ASSERT_EQ(one.Create(1), 0u);
  ASSERT_EQ(eight.Create(8), 0u);
  hvqCPicStats *a = nullptr, *b = nullptr;
  ASSERT_EQ(hvqCPicStats::Create(&a, &one, 0), 0u);
  ASSERT_EQ(hvqCPicStats::Create(&b, &eight, 0), 0u);
  std::unique_ptr<hvqCPicStats> pa(a), pb(b);
  for (auto* p : {a, b}) {
    ASSERT_EQ(p->Allocate(0x7F, 1920, 1088), 0u);
    ASSERT_EQ(p->SetBands(), 0u);
  }
  EXPECT_EQ(a->band_count(), 1);
  // The 68 macroblock rows don't divide evenly by eight, so the bands have to differ in height and
  // still cover each row once.
  EXPECT_EQ(b->band_count(), 8);
  const hvqAnalysisPicture s = src.View(), r = ref.View(300);
  // Repeated so that totals carried over from an earlier round, or a dependence on thread timing,
  // would show up.
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(a->Compute(&s, &r, config, 31, 30), 0u);
    ASSERT_EQ(b->Compute(&s, &r, config, 31, 30), 0u);
    EXPECT_EQ(a->total_activity(), b->total_activity());
    const int n = 120 * 68;
    for (int i = 0; i < hvqCPicStats::kTables; ++i) {
      EXPECT_EQ(std::memcmp(a->table(i), b->table(i), n * hvqCPicStats::kEntrySize[i]), 0) << i;
    }
  }
  // 300 x 3 / 128 = 7. Comparing the banded result with the definition as well rules out that both
  // objects share the same error.
  const RefTables t = Reference(src, ref, ChangeThreshold(300));
  ExpectTables(*b, t, 0x7F, "eight bands");
}

TEST_F(PicStatsTest, NewSizeGetsNewBands) {
  ns_util::hvqCThreadMgrWrapper four;
  ASSERT_EQ(four.Create(4), 0u);
  hvqCPicStats* p = nullptr;
  ASSERT_EQ(hvqCPicStats::Create(&p, &four, 0), 0u);
  std::unique_ptr<hvqCPicStats> st(p);
  // Sets bands for 16 macroblock rows. The next allocation has 68, so reusing these bands would
  // leave 52 rows unmeasured.
  ASSERT_EQ(st->Allocate(0x7F, 1920, 256), 0u);
  ASSERT_EQ(st->SetBands(), 0u);
  ASSERT_EQ(st->Allocate(0x7F, 1920, 1088), 0u);  // no SetBands: every row is still measured
  const hvqAnalysisPicture s = src.View(), r = ref.View();
  ASSERT_EQ(st->Compute(&s, &r, config, 31, 30), 0u);
  ExpectTables(*st, Reference(src, ref, 6), 0x7F, "resized");
}

TEST(PicStats, MissingPoolAndSmallPicturesAreRefused) {
  hvqCPicStats* p = nullptr;
  // Creation accepts a missing pool; the refusal comes later, from SetBands and from Compute.
  ASSERT_EQ(hvqCPicStats::Create(&p, nullptr, 0), 0u);
  std::unique_ptr<hvqCPicStats> own(p);
  EXPECT_EQ(hvq::MagnitudeOf(p->SetBands()), static_cast<uint32_t>(hvq::kNullArg));
  ASSERT_EQ(p->Allocate(0x7F, 64, 64), 0u);
  TestPicture s(64, 64);
  const hvqAnalysisPicture v = s.View();
  const hvqEncLayerConfig config = AllAnalysis();
  EXPECT_EQ(hvq::MagnitudeOf(p->Compute(&v, &v, config, 31, 30)),
            static_cast<uint32_t>(hvq::kNullArg));
  ns_util::hvqCThreadMgrWrapper w;
  ASSERT_EQ(w.Create(1), 0u);
  hvqCPicStats* q = nullptr;
  ASSERT_EQ(hvqCPicStats::Create(&q, &w, 0), 0u);
  std::unique_ptr<hvqCPicStats> own2(q);
  ASSERT_EQ(q->Allocate(0x7F, 64, 64), 0u);
  // One macroblock column narrower than the 64 x 64 tables, while the reference still fits: the
  // source size alone causes the refusal.
  TestPicture small(48, 64);
  const hvqAnalysisPicture sv = small.View();
  EXPECT_EQ(hvq::MagnitudeOf(q->Compute(&sv, &v, config, 31, 30)),
            static_cast<uint32_t>(hvq::kSize));
}

// Background detection over the statistics of the same pair.
class BackgroundTest : public ::testing::Test {
 protected:
  // 20 x 12 macroblocks, 240 in all.
  static constexpr int kW = 320, kH = 192;
  void SetUp() override {
    ASSERT_EQ(wrapper.Create(1), 0u);
    hvqCPicStats* p = nullptr;
    ASSERT_EQ(hvqCPicStats::Create(&p, &wrapper, 0), 0u);
    stats.reset(p);
    // Allocates just the tables the configuration asks for, which has to cover the flags that Run
    // computes with.
    ASSERT_EQ(stats->Allocate(hvqCPicStats::TableSet(hvqCPicStats::AnalysisBits(config)), kW, kH),
              0u);
    ASSERT_EQ(stats->SetBands(), 0u);
    hvqCBackgroundDetect* d = nullptr;
    ASSERT_EQ(hvqCBackgroundDetect::Create(&d, 0), 0u);
    bgd.reset(d);
    ASSERT_EQ(bgd->Init(config, kW, kH), 0u);
    ref.Random(5);
  }
  // Runs the two stages in order: measure the pair, hand the total activity over, then detect.
  // Detect writes the resulting noise level into the source view, which is why the view is passed
  // by pointer.
  hvq::Result Run(TestPicture& /*src*/, hvqAnalysisPicture* sv, uint16_t ref_level) {
    const hvqAnalysisPicture rv = ref.View(ref_level);
    EXPECT_EQ(stats->Compute(sv, &rv, config, 31, 30), 0u);
    bgd->set_activity(stats->total_activity());
    return bgd->Detect(&rv, stats.get(), config, sv);
  }
  // Map entries are 0 or 1, so their sum is the number of static macroblocks. The map has to
  // exist, which is not the case after detection was switched off.
  int StaticCount() const {
    int n = 0;
    for (int i = 0; i < bgd->mb_count(); ++i) n += bgd->static_map()[i];
    return n;
  }
  ns_util::hvqCThreadMgrWrapper wrapper;
  std::unique_ptr<hvqCPicStats> stats;
  std::unique_ptr<hvqCBackgroundDetect> bgd;
  hvqEncLayerConfig config = AllAnalysis();
  TestPicture ref{kW, kH};
};

TEST_F(BackgroundTest, IdenticalPictureIsAllStaticAndKeepsTheLevel) {
  TestPicture src(kW, kH);
  src.y = ref.y;
  src.u = ref.u;
  src.v = ref.v;
  hvqAnalysisPicture sv = src.View();
  ASSERT_EQ(Run(src, &sv, 700), 0u);
  EXPECT_EQ(StaticCount(), bgd->mb_count());
  EXPECT_EQ(bgd->static_share(), 100);
  EXPECT_EQ(bgd->noise_level(), 0);
  // With nothing to measure, the detector's own level is 0, but the view takes over the 700 of its
  // reference. The level survives a still picture this way.
  EXPECT_EQ(sv.noise_level, 700);
  // 2100 / 128 = 16 in whole numbers.
  EXPECT_EQ(bgd->change_threshold(), 700 * 3 / 128);
}

TEST_F(BackgroundTest, UniformBrightnessChangeIsNotACandidate) {
  // 2 lies below the smallest change threshold of 6 and 8 lies above it, so the rejection can't
  // depend on that threshold alone.
  for (int delta : {2, 8}) {
    SCOPED_TRACE(delta);
    TestPicture src(kW, kH);
    // Samples near white would clip and move by less than delta; the next loop lowers the
    // reference there until source minus reference is delta again.
    for (size_t i = 0; i < src.y.size(); ++i) src.y[i] = static_cast<uint8_t>(std::min(ref.y[i] + delta, 255));
    // Away from the clamp every macroblock moves by exactly delta.
    for (size_t i = 0; i < src.y.size(); ++i)
      if (ref.y[i] > 255 - delta) ref.y[i] = static_cast<uint8_t>(255 - delta), src.y[i] = 255;
    src.u = ref.u;
    src.v = ref.v;
    hvqAnalysisPicture sv = src.View();
    ASSERT_EQ(Run(src, &sv, 0), 0u);
    const auto& r0 = bgd->records()[0];
    // 256 samples moved by delta: 512 or 2048. The absolute value of the signed sum is just as
    // large, which means the samples all moved in the same direction: a brightness change and not
    // noise.
    EXPECT_EQ(r0.sad, 256 * delta);
    EXPECT_EQ(r0.abs_sum, 256 * delta);
    for (int i = 0; i < bgd->mb_count(); ++i) ASSERT_EQ(bgd->records()[i].candidate, 0) << i;
    EXPECT_EQ(StaticCount(), 0);
    EXPECT_EQ(bgd->static_share(), 0);
  }
}

TEST_F(BackgroundTest, StillRegionInAChangingPicture) {
  // The left half keeps its samples up to a noise of +-1; the right half is new.
  TestPicture src(kW, kH);
  src.Random(99);
  TestPicture noisy(kW, kH);
  // Differences of -1, 0 and 1 are equally likely, so the mean magnitude is 2 / 3 and a
  // macroblock's SAD is about 256 x 2 / 3 = 171.
  noisy.NoisyCopy(ref, 3, 1);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW / 2; ++x) src.y[y * src.stride + x] = noisy.y[y * src.stride + x];
  // Chroma has half the width and height, so a quarter of kW covers the same left half of the
  // picture.
  for (int y = 0; y < kH / 2; ++y)
    for (int x = 0; x < kW / 4; ++x) {
      src.u[y * src.cstride + x] = ref.u[y * src.cstride + x];
      src.v[y * src.cstride + x] = ref.v[y * src.cstride + x];
    }
  hvqAnalysisPicture sv = src.View();
  ASSERT_EQ(Run(src, &sv, 0), 0u);
  const int w = kW / 16;
  for (int mb = 0; mb < bgd->mb_count(); ++mb) {
    // With 20 macroblocks per row, columns 0 to 9 are still and 10 to 19 are new.
    EXPECT_EQ(bgd->static_map()[mb], (mb % w) < w / 2 ? 1 : 0) << mb;
  }
  EXPECT_EQ(bgd->static_share(), 50);
  // The quiet half's SADs (about 170 each) make the level.
  EXPECT_GT(sv.noise_level, 100);
  EXPECT_LT(sv.noise_level, 256);
}

TEST_F(BackgroundTest, FrameTypesAndSizes) {
  TestPicture src(kW, kH);
  src.Random(8);
  // Frame type 4 is a skipped picture and needs neither reference nor statistics, hence the null
  // arguments.
  hvqAnalysisPicture sv = src.View(0, 4);
  ASSERT_EQ(bgd->Detect(nullptr, nullptr, config, &sv), 0u);  // skip: nothing measured
  EXPECT_EQ(StaticCount(), bgd->mb_count());
  // Type 2 gives the opposite result, an empty map, also without measuring.
  sv.frame_type = 2;
  ASSERT_EQ(bgd->Detect(nullptr, nullptr, config, &sv), 0u);
  EXPECT_EQ(StaticCount(), 0);
  sv.frame_type = 4;
  // Sets the map back to all static, so that the count after the refused call can show it was left
  // alone.
  ASSERT_EQ(bgd->Detect(nullptr, nullptr, config, &sv), 0u);
  // A reference of another size: refused, the map of the previous picture stays.
  TestPicture other(kW - 16, kH);
  const hvqAnalysisPicture ov = other.View();
  sv.frame_type = 0;
  // The mismatch is 304 against 320 samples in width.
  EXPECT_EQ(hvq::KindOf(bgd->Detect(&ov, stats.get(), config, &sv)), 0xffbdu);
  EXPECT_EQ(StaticCount(), bgd->mb_count());
  // Detection off: nothing is allocated, nothing is measured.
  hvqEncLayerConfig off = config;
  off.bgd = 0;
  // The same mismatched reference is accepted now, because detection that is off returns before it
  // looks at the pictures.
  EXPECT_EQ(bgd->Detect(&ov, stats.get(), off, &sv), 0u);
  EXPECT_EQ(bgd->static_map(), nullptr);
  EXPECT_EQ(bgd->static_share(), 0);
}

TEST(BackgroundKernel, BlockDiffAgainstTheDefinition) {
  std::mt19937 rng(4);
  // Eight rows with a stride of 24, so the kernel has to step by the stride and not by the block
  // width.
  uint8_t a[8 * 24], b[8 * 24];
  for (auto& s : a) s = static_cast<uint8_t>(rng());
  // The sum wraps modulo 256 and isn't clamped, so a few differences are very large. That does no
  // harm, as kernel and check read the same bytes.
  for (int i = 0; i < 8 * 24; ++i) b[i] = static_cast<uint8_t>(a[i] + static_cast<int>(rng() % 21) - 10);
  // The peak is passed in and updated, so it needs a starting value. The other outputs are
  // overwritten by the call.
  int32_t sa, as, m = 0, n, q[4];
  bg_block_diff_8x8_c(&sa, &as, &m, &n, q, a, b, 24, 6);
  int rsa = 0, rm = 0, rn = 0, rq[4] = {};
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const int d = b[y * 24 + x] - a[y * 24 + x];
      rsa += std::abs(d);
      rm = std::max(rm, std::abs(d));
      rn += std::abs(d) >= 6;
      // Each 4 x 4 quarter has its own signed sum: row 5, column 2 falls into quarter 1 x 2 + 0 =
      // 2.
      rq[(y / 4) * 2 + x / 4] += d;
    }
  EXPECT_EQ(sa, rsa);
  EXPECT_EQ(m, rm);
  EXPECT_EQ(n, rn);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(q[i], rq[i]);
  // The absolute value is taken once, of the whole block's signed sum, and not per quarter.
  EXPECT_EQ(as, std::abs(rq[0] + rq[1] + rq[2] + rq[3]));
  m = 300;  // the plain routine keeps a larger incoming peak
  bg_block_diff_8x8_c(&sa, &as, &m, &n, q, a, b, 24, 0);
  EXPECT_EQ(m, 300);
  // A threshold of 0 is reached by each of the 64 samples, including those without a difference.
  EXPECT_EQ(n, 64);
}

// Adaptive quantisation over the statistics of a picture against its reference.
struct AqRun {
  // Builds pool, statistics and quantiser for one size and mode. It uses EXPECT because the ASSERT
  // macros return from the function, which a constructor doesn't allow.
  AqRun(int w, int h, int mode) : src(w, h), ref(w, h) {
    config.aq = mode;
    EXPECT_EQ(pool.Create(1), 0u);
    hvqCPicStats* p = nullptr;
    EXPECT_EQ(hvqCPicStats::Create(&p, &pool, 0), 0u);
    stats.reset(p);
    EXPECT_EQ(stats->Allocate(0x7F, w, h), 0u);
    EXPECT_EQ(stats->SetBands(), 0u);
    hvqCAdaptQuant* a = nullptr;
    EXPECT_EQ(hvqCAdaptQuant::Create(0x10082, 0, &a), 0u);
    aq.reset(a);
    EXPECT_EQ(aq->Init(config, w, h), 0u);
  }
  // Measures the current samples first and then derives offsets from them, so a test may change
  // src or ref between calls. The three numbers are the sequence start mark, the frame type and
  // the frame QP.
  hvq::Result Apply(int sequence_start, int frame_type, int qp) {
    const hvqAnalysisPicture s = src.View(), r = ref.View();
    EXPECT_EQ(stats->Compute(&s, &r, config, 31, 30), 0u);
    return aq->Apply(config, stats.get(), sequence_start, frame_type, qp);
  }
  // Fills macroblock mb of the source with samples alternating between a and b.
  void Macroblock(int mb, int a, int b) {
    // The checkerboard has mean (a + b) / 2 and variance ((a - b) / 2) squared, so a test can
    // choose the variance directly: 96 and 160 give 32 x 32 = 1024.
    const int w = src.width / 16;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x)
        src.y[((mb / w) * 16 + y) * src.stride + (mb % w) * 16 + x] =
            static_cast<uint8_t>(((x + y) & 1) ? a : b);
  }
  // Widens the map entries to int so they can be compared with ordinary vectors and print as
  // numbers.
  std::vector<int> Offsets() const {
    return std::vector<int>(aq->offset_map(), aq->offset_map() + aq->mb_count());
  }
  TestPicture src, ref;
  hvqEncLayerConfig config = AllAnalysis();
  ns_util::hvqCThreadMgrWrapper pool;
  std::unique_ptr<hvqCPicStats> stats;
  std::unique_ptr<hvqCAdaptQuant> aq;
};

TEST(AdaptQuant, LowQpAndSkipPicturesGiveNoOffsets) {
  AqRun run(320, 192, 2);
  run.src.Random(1);
  run.ref.Random(2);
  ASSERT_EQ(run.Apply(0, 0, 30), 0u);
  // Shows that these pictures do produce offsets at QP 30; the zeros below are then caused by the
  // QP or the frame type.
  ASSERT_NE(run.Offsets(), std::vector<int>(run.aq->mb_count(), 0));
  // Pairs of frame type and QP: two normal pictures below the QP limit, and a skipped picture at a
  // high QP.
  for (const auto& c : {std::pair<int, int>{0, 23}, {0, 10}, {4, 40}}) {
    ASSERT_EQ(run.Apply(0, c.first, c.second), 0u);
    EXPECT_EQ(run.Offsets(), std::vector<int>(run.aq->mb_count(), 0));
    EXPECT_EQ(run.aq->frame_offset(), 0);
  }
  EXPECT_EQ(run.aq->max_qp(), 37);
}

TEST(AdaptQuant, UniformAndFlatPictures) {
  AqRun run(320, 192, 1);
  // Each macroblock gets the same variance of 1024. Where none stands out from the others, no
  // offset is due.
  for (int mb = 0; mb < 20 * 12; ++mb) run.Macroblock(mb, 96, 160);
  ASSERT_EQ(run.Apply(1, 0, 30), 0u);
  EXPECT_EQ(run.aq->spatial_measure()[0], 1024);
  EXPECT_EQ(run.Offsets(), std::vector<int>(run.aq->mb_count(), 0));
  EXPECT_EQ(run.aq->frame_offset(), 0);
  EXPECT_EQ(run.aq->max_qp(), 36);
  for (int mb = 0; mb < 20 * 12; ++mb) run.Macroblock(mb, 77, 77);
  // With no variance at all the six real thresholds rest at 1 instead of 0. A measure of 0
  // therefore reaches none of them, and each macroblock gets the lowest offset, -3.
  ASSERT_EQ(run.Apply(1, 0, 30), 0u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(run.aq->spatial_thresholds()[i], 1);
  EXPECT_EQ(run.aq->spatial_thresholds()[6], 0xFFFF);
  EXPECT_EQ(run.aq->spatial_thresholds()[7], 0xFFFF);
  EXPECT_EQ(run.Offsets(), std::vector<int>(run.aq->mb_count(), -3));
  EXPECT_EQ(run.aq->frame_offset(), -3);
}

TEST(AdaptQuant, FrameOffsetTruncatesTowardZero) {
  AqRun run(64, 16, 1);
  run.Macroblock(0, 128, 128);  // 0: reaches none, -3
  run.Macroblock(1, 128, 128);  // -3
  run.Macroblock(2, 96, 160);   // 1024: reaches five of 24, 95, 207, 413, 911, 3844: +2
  run.Macroblock(3, 116, 140);  // 144: reaches two: -1
  ASSERT_EQ(run.Apply(1, 0, 30), 0u);
  // The sum is -3 - 3 + 2 - 1 = -5. Divided by four macroblocks that is -1.25, which becomes -1;
  // rounding down would give -2.
  EXPECT_EQ(run.Offsets(), (std::vector<int>{-3, -3, 2, -1}));
  EXPECT_EQ(run.aq->frame_offset(), -1);
}

TEST(AdaptQuant, ModeOneTemporalPartStaysInMinusThreeToZero) {
  AqRun run(320, 192, 1);
  run.ref.Random(7);
  run.src.NoisyCopy(run.ref, 8, 30);
  // The copied area is 10 x 6 macroblocks without any difference, so the temporal measure spans
  // from zero to large values.
  for (int y = 0; y < 96; ++y)  // some macroblocks unchanged, some moved a lot
    for (int x = 0; x < 160; ++x) run.src.y[y * run.src.stride + x] = run.ref.y[y * run.ref.stride + x];
  // No sequence start this time, so the temporal measure takes part beside the spatial one.
  ASSERT_EQ(run.Apply(0, 0, 30), 0u);
  // Only the first three temporal thresholds are real, and that is what limits the temporal part
  // to four values.
  for (int i = 3; i < 8; ++i) EXPECT_EQ(run.aq->temporal_thresholds()[i], 0xFFFF);
  const uint16_t* st = run.aq->spatial_thresholds();
  int64_t sum = 0;
  bool saw_minus3 = false, saw_zero = false;
  for (int i = 0; i < run.aq->mb_count(); ++i) {
    int reached = 0;
    for (int k = 0; k < 6; ++k) reached += run.aq->spatial_measure()[i] >= st[k];
    // The stored offset is spatial count plus temporal count minus 6. Taking out the spatial part
    // leaves the temporal count minus 3. For example, a spatial count of 4 and an offset of -1
    // give -1 + 2 - 3 = -2, so one temporal threshold was reached.
    const int temporal = run.aq->offset_map()[i] - (reached - 6) - 3;
    ASSERT_GE(temporal, -3);
    ASSERT_LE(temporal, 0);
    saw_minus3 |= temporal == -3;
    saw_zero |= temporal == 0;
    sum += run.aq->offset_map()[i];
  }
  // Both ends of the range must occur; otherwise the bounds above could hold for a temporal part
  // that does nothing.
  EXPECT_TRUE(saw_minus3 && saw_zero);
  EXPECT_EQ(run.aq->frame_offset(), sum / run.aq->mb_count());
}

TEST(AdaptQuant, ZeroMacroblocksAreRefused) {
  AqRun run(16, 16, 1);
  hvqEncLayerConfig c = run.config;
  // 8 x 8 samples hold no whole macroblock. Init accepts that and Apply refuses it, since the
  // frame offset is a mean over the macroblock count.
  ASSERT_EQ(run.aq->Init(c, 8, 8), 0u);
  EXPECT_EQ(hvq::KindOf(run.aq->Apply(c, run.stats.get(), 1, 0, 30)), 0xfff5u);
}

TEST(AdaptQuant, KernelsAgainstTheFormulas) {
  // Six real thresholds and two at 0xFFFF. The offset is the number reached minus 3, and reaching
  // a threshold exactly counts: 10 reaches one and gives -2, 35 reaches three and gives 0.
  const uint16_t thr[8] = {10, 20, 30, 40, 50, 60, 0xFFFF, 0xFFFF};
  const uint16_t values[5] = {0, 10, 35, 60, 65535};
  int8_t off[5];
  EXPECT_EQ(aq_classify_c(values, off, thr, 5), -3 - 2 + 0 + 3 + 3);
  EXPECT_EQ(off[4], 3);  // the two 0xFFFF entries are not counted
  // The same values in both measures double each offset: counts are added and 6 is taken off.
  EXPECT_EQ(aq_classify2_c(values, values, off, thr, thr, 5), -6 - 4 + 0 + 6 + 6);
  const uint16_t sums[2][4] = {{1000, 1000, 1000, 1000}, {0, 0, 0, 0}};
  const uint32_t sq[2] = {300000, 0};
  uint16_t var[2];
  // The return value is the sum of the variances. The first macroblock has the mean 4000 / 256 =
  // 15 and the mean square 300000 / 256 = 1171, so 1171 - 225 = 946; the second adds 0.
  EXPECT_EQ(aq_variance_sums_c(sums, sq, var, 2), (300000 >> 8) - 15 * 15);
  const uint8_t means[4] = {0, 15, 0, 0};
  EXPECT_EQ(aq_variance_means_c(means, sq, var, 2), (300000 >> 8) - 15 * 15);
}

// Weighted-prediction estimation on synthetic fades: the source is the reference's texture
// scaled in brightness.
class WeightedPredTest : public ::testing::Test {
 protected:
  static constexpr int kW = 176, kH = 144;
  void SetUp() override {
    // One setting switches on the estimation and its weighted plane, the other lets the weight
    // flag into the table. The tests at the end turn them off separately.
    config.wp_copy = 1;
    config.wp = 1;
    hvqCEncWeightedPred* p = nullptr;
    ASSERT_EQ(hvqCEncWeightedPred::Create(0x10082, 0, &p), 0u);
    wp.reset(p);
    ASSERT_EQ(wp->Init(config, kW, kH), 0u);
    std::mt19937 rng(3);
    // Values from 20 to 49 leave room for scaling: even five times the largest is 245, so no fade
    // in these tests overflows a byte.
    for (auto& v : ref.y) v = static_cast<uint8_t>(20 + rng() % 30);
    recon.y = ref.y;
    // The reconstruction differs from the reference by 3, so a weighted plane built from the wrong
    // one of the two would be noticed.
    for (auto& v : recon.y) v = static_cast<uint8_t>(v + 3);
  }
  // Stores the reference's measure as the estimator does for every source picture, then
  // estimates a source of the reference's samples times num / den.
  hvq::Result Fade(int num, int den, int share = 0) {
    hvqAnalysisPicture rv = ref.View();
    // The reference is estimated against itself for one purpose: to store its brightness sum in
    // rv, which the second call needs as the divisor. The share of 100 keeps it from proposing a
    // weight.
    EXPECT_EQ(wp->Estimate(&rv, config, &table, &rv, &rv, 100), 0u);
    EXPECT_NE(rv.luma_measure, 0u);
    for (size_t i = 0; i < src.y.size(); ++i) src.y[i] = static_cast<uint8_t>(ref.y[i] * num / den);
    // Sums the visible samples only. The stride padding is scaled too but must not enter the
    // measure.
    uint64_t sum = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) sum += src.y[y * src.stride + x];
    hvqAnalysisPicture sv = src.View();
    const hvqAnalysisPicture cv = recon.View();
    const hvq::Result r = wp->Estimate(&sv, config, &table, &rv, &cv, share);
    EXPECT_EQ(sv.luma_measure, sum);
    // Kept so that a test can compute the weight expected from the measured brightness and not
    // from the nominal fraction.
    measure_ratio = static_cast<double>(sum) / rv.luma_measure;
    return r;
  }
  hvqEncLayerConfig config = AllAnalysis();
  std::unique_ptr<hvqCEncWeightedPred> wp;
  hvqPredWeightTable table;
  TestPicture ref{kW, kH}, src{kW, kH}, recon{kW, kH};
  double measure_ratio = 0;
};

TEST_F(WeightedPredTest, WeightFromTheBrightnessRatio) {
  const struct {
    int num, den, weight;
  } cases[] = {{1, 2, 16}, {2, 1, 64}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.weight);
    ASSERT_EQ(Fade(c.num, c.den), 0u);
    // Integer halving rounds down: the weight is 32 x d / c rounded, near the nominal one.
    const int expected = static_cast<int>(32 * measure_ratio + 0.5);
    // Halving loses half a unit on each odd sample. The ratio drops from 0.5 to about 0.493, and
    // 32 x 0.493 still rounds to 16.
    EXPECT_NEAR(expected, c.weight, 1);
    EXPECT_EQ(wp->active(), 1);
    EXPECT_EQ(table.luma_log2_weight_denom, 5);
    EXPECT_EQ(table.chroma_log2_weight_denom, 5);
    EXPECT_EQ(table.luma_weight_l0[0], expected);
    EXPECT_EQ(table.luma_weight_l0_flag[0], 1);
    // Chroma gets the neutral weight of 32 at denominator 5, without a flag, so it is predicted
    // unchanged.
    EXPECT_EQ(table.chroma_weight_l0_flag[0], 0);
    EXPECT_EQ(table.chroma_weight_l0[0][0], 32);
    EXPECT_EQ(table.chroma_weight_l0[0][1], 32);
  }
}

TEST_F(WeightedPredTest, ExactRatiosGiveTheNominalWeights) {
  // Even samples: halving and doubling are exact.
  for (auto& v : ref.y) v = static_cast<uint8_t>(v & ~1);
  // 32 x 1 / 2 = 16 and 32 x 2 = 64 without a rounding error.
  ASSERT_EQ(Fade(1, 2), 0u);
  EXPECT_EQ(table.luma_weight_l0[0], 16);
  ASSERT_EQ(Fade(2, 1), 0u);
  EXPECT_EQ(table.luma_weight_l0[0], 64);
  ASSERT_EQ(Fade(5, 1), 0u);  // 160 > 127: no proposal
  EXPECT_EQ(wp->active(), 0);
  // A picture without a proposal has to reset the table, or the 64 of the previous estimate would
  // stay in use.
  EXPECT_EQ(table.luma_log2_weight_denom, 0);
  EXPECT_EQ(table.luma_weight_l0_flag[0], 0);
}

TEST_F(WeightedPredTest, NoProposalForEqualBrightnessOrStaticPictures) {
  // A ratio of 1 gives weight 32 at denominator 5, which predicts just what the plain reference
  // does.
  ASSERT_EQ(Fade(1, 1), 0u);
  EXPECT_EQ(wp->active(), 0);
  EXPECT_EQ(table.luma_log2_weight_denom, 0);
  ASSERT_EQ(Fade(2, 1, 6), 0u);  // more than 5 % static
  EXPECT_EQ(wp->active(), 0);
  // The share limit is inclusive: 5 still allows a proposal where 6 did not.
  ASSERT_EQ(Fade(2, 1, 5), 0u);
  EXPECT_EQ(wp->active(), 1);
  // A transcoding hint with an unconsumed source picture decides instead.
  hvqEncRefHint state;
  state.weighted = 1;
  hvqTrcHintRecord hint;
  hint.mb_info = &state;
  wp->set_hint(&hint);
  // Equal brightness proposed nothing before, so the active state can only come from the hint. The
  // weight is still the measured one, 32.
  ASSERT_EQ(Fade(1, 1), 0u);
  EXPECT_EQ(wp->active(), 1);
  EXPECT_EQ(table.luma_weight_l0[0], 32);
  // A consumed hint is ignored and the brightness decides again.
  hint.consumed = 1;
  ASSERT_EQ(Fade(1, 1), 0u);
  EXPECT_EQ(wp->active(), 0);
  // wp 0: the table carries the weight without its flag.
  config.wp = 0;
  // Takes the hint away so that brightness decides. The hint and its state are also locals of this
  // test, while the estimator belongs to the fixture and lives longer.
  wp->set_hint(nullptr);
  ASSERT_EQ(Fade(2, 1), 0u);
  EXPECT_EQ(wp->active(), 1);
  EXPECT_EQ(table.luma_weight_l0_flag[0], 0);
}

TEST_F(WeightedPredTest, WeightedReferenceIsTheWeightedReconstructionPadded) {
  ASSERT_EQ(Fade(2, 1), 0u);
  const int w = table.luma_weight_l0[0];
  // The expected plane: ApplyPlaneWeight of the reconstruction, then replicated borders.
  const int stride = (kW + 95) & ~31;
  // Room for a border of 32 on each side, rounded up to a multiple of 32: the width 176 + 64 = 240
  // becomes 256, the height 144 + 64 = 208 becomes 224.
  std::vector<uint8_t> expect(static_cast<size_t>(stride) * ((kH + 95) & ~31));
  // Points at the first picture sample, 32 rows down and 32 columns in, so that negative
  // coordinates reach the border.
  uint8_t* plane = expect.data() + 32 * stride + 32;
  for (int y = 0; y < kH; ++y) {
    // A tight copy of one row without its stride padding, weighted on its own and written at the
    // padded stride.
    std::vector<uint8_t> row(recon.y.begin() + y * recon.stride, recon.y.begin() + y * recon.stride + kW);
    ApplyPlaneWeight(wp.get(), plane + y * stride, row.data(), kW, kW, 1, w);
  }
  for (int y = -32; y < kH + 32; ++y)
    for (int x = -32; x < kW + 32; ++x) {
      // Clamping the coordinates repeats the nearest edge sample, so a corner of the border takes
      // the corner sample of the picture.
      const int cy = std::clamp(y, 0, kH - 1), cx = std::clamp(x, 0, kW - 1);
      const int want = plane[cy * stride + cx];
      // weighted_luma() also points at the first picture sample inside the padded plane, which is
      // why negative offsets are valid here.
      ASSERT_EQ(wp->weighted_luma()[y * wp->weighted_stride() + x], want) << x << "," << y;
    }
  EXPECT_EQ(wp->weighted_stride(), stride);
  // Each sample is min(255, (w x s + 16) >> 5).
  EXPECT_EQ(wp->weighted_luma()[0], std::min(255, (w * recon.y[0] + 16) >> 5));
}

TEST_F(WeightedPredTest, ModeOffProposesNothing) {
  config.wp_copy = 0;
  hvqAnalysisPicture rv = ref.View(), sv = src.View();
  // A usable measure and an old denominator are set beforehand. The call can then only end
  // inactive because the mode is off, and the denominator has to be reset.
  rv.luma_measure = 1000;
  table.luma_log2_weight_denom = 5;
  ASSERT_EQ(wp->Estimate(&sv, config, &table, &rv, &rv, 0), 0u);
  EXPECT_EQ(wp->active(), 0);
  EXPECT_EQ(table.luma_log2_weight_denom, 0);
  EXPECT_EQ(sv.luma_measure, 0u);  // off: not even measured
  // Switching off also gives the plane back, so a caller must not keep the pointer across
  // configurations.
  EXPECT_EQ(wp->weighted_luma(), nullptr);
  config.wp_copy = 1;  // switched on again: the plane is made again
  ASSERT_EQ(Fade(2, 1), 0u);
  EXPECT_EQ(wp->active(), 1);
  EXPECT_NE(wp->weighted_luma(), nullptr);
}

// The long-term background over a 1080p picture whose left half stays still while the right
// half changes every frame; the static map marks the left half.
class LtrBackgroundTest : public ::testing::Test {
 protected:
  // 1080 rows hold 67 whole macroblock rows, so the static map has 120 x 67 = 8040 entries.
  static constexpr int kW = 1920, kH = 1080;
  void SetUp() override {
    ASSERT_EQ(pool.Create(1), 0u);
    hvqCPicStats* p = nullptr;
    ASSERT_EQ(hvqCPicStats::Create(&p, &pool, 0), 0u);
    stats.reset(p);
    ASSERT_EQ(stats->Allocate(0x7F, kW, kH), 0u);
    ASSERT_EQ(stats->SetBands(), 0u);
    hvqCLtrBackground* l = nullptr;
    ASSERT_EQ(hvqCLtrBackground::Create(&l, 0, 0x10082, 65536), 0u);
    ltr.reset(l);
    ASSERT_EQ(ltr->Init(kW, kH, 0), 0u);
    prev.Random(1);
    map.assign((kW / 16) * (kH / 16), 0);
    // Marks macroblock columns 0 to 59 of 120 as static, the left half that Frame keeps.
    for (size_t i = 0; i < map.size(); ++i) map[i] = (i % (kW / 16)) < kW / 32 ? 1 : 0;
  }
  // Codes frame number f: a new right half, the left half kept.
  void Frame(int f, int layers, int share, uint8_t type = 0) {
    // Starts as a new random picture and then gets the previous left half copied over it, 960
    // samples per row, so only the right half changes.
    TestPicture cur(kW, kH);
    cur.Random(100 + f);
    for (int y = 0; y < kH; ++y)
      std::memcpy(&cur.y[y * cur.stride], &prev.y[y * prev.stride], kW / 2);
    hvqAnalysisPicture sv = cur.View(0, type), rv = prev.View();
    // Consecutive frame numbers, so the reference is the picture directly before the current one.
    sv.frame_num = f;
    rv.frame_num = f - 1;
    // The update reads this pair's statistics, so they have to be computed first.
    ASSERT_EQ(stats->Compute(&sv, &rv, config, 31, 30), 0u);
    ASSERT_EQ(ltr->Update(1, &sv, 0, stats.get(), &rv, nullptr, layers, 1, share, map.data()), 0u);
    chosen.clear();
    // A state other than 0 means the tile was chosen in this frame. The list is rebuilt each time
    // and remains for the test to inspect.
    for (int t = 0; t < ltr->tile_count(); ++t)
      if (ltr->tiles()[t].state != 0) chosen.push_back(t);
    for (int mb = 0; mb < static_cast<int>(map.size()); ++mb) {
      // Tiles are 4 x 4 macroblocks, 30 across. Macroblock 1085 is row 9, column 5, so it lies in
      // tile 2 x 30 + 1 = 61.
      const int t = (mb / 120 / 4) * ltr->tiles_across() + (mb % 120) / 4;
      const bool in = std::find(chosen.begin(), chosen.end(), t) != chosen.end();
      ASSERT_EQ(ltr->capture_flags()[mb], in ? 1 : 0) << mb;
      if (in) {
        const int off = ltr->qp_offsets()[mb];
        // A chosen tile is coded with a finer quantiser: 8 lower in state 1 and 6 lower otherwise.
        ASSERT_EQ(off, ltr->tiles()[t].state == 1 ? -8 : -6);
      }
    }
    // Copying ends the frame's capture: it consumes the flags, so they must read zero afterwards
    // and can't leak into the next frame.
    ASSERT_EQ(ltr->CopyTiles(&sv), 0u);
    for (int mb = 0; mb < static_cast<int>(map.size()); ++mb) ASSERT_EQ(ltr->capture_flags()[mb], 0);
    // The coded picture becomes the next reference. Only luma is exchanged.
    std::swap(prev.y, cur.y);
  }
  hvqEncLayerConfig config = AllAnalysis();
  ns_util::hvqCThreadMgrWrapper pool;
  std::unique_ptr<hvqCPicStats> stats;
  std::unique_ptr<hvqCLtrBackground> ltr;
  TestPicture prev{kW, kH};
  std::vector<uint8_t> map;
  std::vector<int> chosen;
};

TEST_F(LtrBackgroundTest, StillTilesChosenOnTheFourthFrameAtMostSeventeen) {
  // 30 tiles across and 17 down. The last row is cut short, as 1080 / 64 = 16.875.
  EXPECT_EQ(ltr->tile_count(), 510);
  Frame(0, 1, 50);  // switching on resets: a full copy
  EXPECT_EQ(ltr->updated(), 0);
  EXPECT_EQ(ltr->captured_count(), 0);
  for (int f = 1; f <= 3; ++f) {
    // The still tiles don't qualify in these three frames: they have to stay still for longer
    // before one is taken.
    Frame(f, 1, 50);
    EXPECT_TRUE(chosen.empty()) << f;
    EXPECT_EQ(ltr->updated(), 0);
  }
  Frame(4, 1, 50);
  EXPECT_EQ(ltr->capacity(), 17);
  // The still half has 15 x 17 = 255 tiles, far more than the limit, so the capacity decides the
  // number.
  EXPECT_EQ(chosen.size(), 17u);
  EXPECT_EQ(ltr->updated(), 1);
  for (int t : chosen) EXPECT_LT(t % 30, 15) << t;  // only the still half
  // The next frame takes the next best of the still tiles, none of the captured ones again.
  const std::vector<int> first = chosen;
  Frame(5, 1, 50);
  EXPECT_EQ(chosen.size(), 17u);
  for (int t : chosen) {
    // A captured tile is not offered again, so repeated frames work their way through the still
    // area.
    EXPECT_EQ(std::find(first.begin(), first.end(), t), first.end());
    EXPECT_LT(t % 30, 15);
  }
  EXPECT_EQ(ltr->captured_count(), 34);
  for (int t : first) EXPECT_EQ(ltr->tiles()[t].captured, 1);
  // The captured tiles hold the picture's samples.
  const int t = first[0];
  // The tile index gives the sample position: tile 61 starts at column 64 and row 128.
  const int x0 = (t % 30) * 64, y0 = (t / 30) * 64;
  // Compares the first row of the tile. prev already holds frame 5 while this tile was taken in
  // frame 4; they agree because the left half never changes. The background has no stride padding,
  // so its rows are kW apart.
  EXPECT_EQ(std::memcmp(ltr->background() + y0 * kW + x0, &prev.y[y0 * prev.stride + x0], 64), 0);
}

TEST_F(LtrBackgroundTest, ThreeTemporalLayersChooseOnTheSecondFrame) {
  // The same sequence as before with three layers: the choice comes on frame 2 instead of frame 4.
  Frame(0, 3, 50);
  Frame(1, 3, 50);
  EXPECT_TRUE(chosen.empty());
  Frame(2, 3, 50);
  EXPECT_EQ(chosen.size(), 17u);
}

TEST_F(LtrBackgroundTest, ShareLimits) {
  Frame(0, 1, 50);
  for (int f = 1; f <= 6; ++f) {
    // A nearly or fully still picture leaves the background alone, both at 99 and at 100.
    Frame(f, 1, f < 4 ? 99 : 100);
    EXPECT_TRUE(chosen.empty()) << f;
    EXPECT_EQ(ltr->updated(), 0);
  }
  // Four more frames are needed before tiles are chosen, the same wait as after the start. The six
  // frames before them did not shorten it.
  for (int f = 7; f <= 10; ++f) Frame(f, 1, 50);
  EXPECT_EQ(chosen.size(), 17u);
  // Below 20: everything is forgotten and a full copy is pending.
  Frame(11, 1, 50);
  // Makes sure there is something to forget before the share drops.
  ASSERT_GT(ltr->captured_count(), 0);
  TestPicture cur(kW, kH);
  cur.y = prev.y;
  hvqAnalysisPicture sv = cur.View(), rv = prev.View();
  sv.frame_num = 12;
  rv.frame_num = 11;
  // Calls Update directly, because Frame would also check flags and copy tiles. A share of 19 is
  // just under the limit.
  ASSERT_EQ(ltr->Update(1, &sv, 0, stats.get(), &rv, nullptr, 1, 1, 19, map.data()), 0u);
  EXPECT_EQ(ltr->full_copy(), 1);
  EXPECT_EQ(ltr->captured_count(), 0);
  for (int t = 0; t < ltr->tile_count(); ++t) EXPECT_EQ(ltr->tiles()[t].captured, 0);
}

TEST_F(LtrBackgroundTest, MovingTilesAreNotChosen) {
  // The reference's vectors: one of 10 samples in every still tile's first macroblock.
  hvqEncMbDataRecord mbdata;
  ASSERT_EQ(mbdata.Allocate(static_cast<int>(map.size()), 0), 0u);
  // Tile (tx, ty) begins at macroblock row 4 x ty and column 4 x tx. The last tile row starts at
  // macroblock row 64, still inside the 67 rows.
  for (int ty = 0; ty < 17; ++ty)
    for (int tx = 0; tx < 15; ++tx) mbdata.mv[(ty * 4) * 120 + tx * 4] = {10, 0};
  Frame(0, 1, 50);
  // Six frames are more than the four after which still tiles were chosen before. Here the samples
  // don't change at all, so the vectors are what keeps the tiles out.
  for (int f = 1; f <= 6; ++f) {
    TestPicture cur(kW, kH);
    cur.y = prev.y;
    hvqAnalysisPicture sv = cur.View(), rv = prev.View();
    sv.frame_num = f;
    rv.frame_num = f - 1;
    ASSERT_EQ(stats->Compute(&sv, &rv, config, 31, 30), 0u);
    ASSERT_EQ(ltr->Update(1, &sv, 0, stats.get(), &rv, &mbdata, 1, 1, 50, map.data()), 0u);
    EXPECT_EQ(ltr->updated(), 0);
  }
}

TEST(RateModel, QstepAndBack) {
  // Steps are scaled by 1024, so QP 4 is a step of 1.0. The step doubles every six QPs, which
  // makes QP 10 exactly 2048.
  EXPECT_EQ(Qstep(4), 1024u);
  EXPECT_EQ(Qstep(0), 645u);
  EXPECT_EQ(Qstep(10), 2048u);
  // Stops at 49 because QP 50 doesn't come back as itself, as checked next.
  for (int qp = 0; qp <= 49; ++qp) EXPECT_EQ(QpFromQstep(Qstep(qp)), qp) << qp;
  // Steps above 207871 are all QP 51, Qstep(50) among them.
  EXPECT_EQ(QpFromQstep(Qstep(50)), 51);
  EXPECT_EQ(QpFromQstep(Qstep(51)), 51);
  // A step below the smallest one, 645, gives QP 0.
  EXPECT_EQ(QpFromQstep(644), 0);
  EXPECT_EQ(QpFromQstep(207872), 51);
  EXPECT_EQ(QpFromQstep(1025), 5);  // the first step at or above
}

TEST(RateModel, TableQpBySizeAndBitsPerPixel) {
  // The first factor is bits per pixel scaled by 1024: 1000 x 25344 / 1024 = 24750 bits per frame.
  // The QP depends on this density and on the picture size, so the same size appears with
  // different densities.
  const struct {
    int64_t bpf, pixels;
    int qp;
  } cases[] = {{0, 176 * 144, 28},         {1000 * 176 * 144 / 1024, 176 * 144, 24},
               {2000 * 25344 / 1024, 25344, 22}, {100 * 76800 / 1024, 76800, 30},
               {50 * 307200 / 1024, 307200, 32}, {200 * 307200 / 1024, 307200, 26},
               {30 * 2088960 / 1024, 2088960, 34}, {61 * 2088960 / 1024, 2088960, 30},
               {1000000, 2088960, 28}};
  for (const auto& c : cases) EXPECT_EQ(TableQp(c.bpf, c.pixels), c.qp) << c.bpf << " " << c.pixels;
}

TEST(FrameQpModel, HistoryRings) {
  hvqCFrameQpCalc m(0);
  // Each weight is about two thirds of the one before, newest first, so old frames fade out.
  const uint64_t slow[12] = {1369, 913, 609, 406, 271, 181, 121, 81, 54, 36, 24, 16};
  // One entry: itself.
  m.PushComplexity(0, 777);
  int out = 0;
  int32_t ring[12] = {};
  ring[0] = 777;
  // The arguments after the ring are the next write position and the number of valid entries.
  // Entries beyond the count are zero here and must not pull the mean down.
  EXPECT_EQ(hvqCFrameQpCalc::RobustMean(ring, 1, 1, slow, true, &out), 777);
  // Twelve: all weights; the thirteenth replaces the oldest.
  std::vector<int32_t> pushed;
  for (int i = 0; i < 13; ++i) {
    // A local copy of the ring, written in the same order: the thirteenth value, 2200, lands in
    // slot 0 and replaces 1000.
    ring[i % 12] = 1000 + 100 * i;
    pushed.push_back(1000 + 100 * i);
    m.PushComplexity(1, 1000 + 100 * i);
  }
  EXPECT_EQ(m.complexity_count(1), 12);
  int64_t sw = 0, swv = 0;
  for (int k = 0; k < 12; ++k) {
    sw += slow[k];
    // Weight 0 belongs to the newest value, pushed[12] = 2200, and weight 11 to pushed[1] = 1100.
    // The replaced pushed[0] doesn't take part.
    swv += static_cast<int64_t>(slow[k]) * pushed[12 - k];
  }
  // After 13 writes the next position is 1, so the newest entry sits just before it, in slot 0.
  // Here the outlier test is switched off and the plain weighted mean results.
  EXPECT_EQ(hvqCFrameQpCalc::RobustMean(ring, 13 % 12, 12, slow, false, nullptr), swv / sw);
  // Dropping the newest steps back.
  m.DropNewest(1);
  EXPECT_EQ(m.complexity_count(1), 11);
  // Dropping from an empty ring leaves the count at 0; it must not go negative.
  m.DropNewest(2);
  EXPECT_EQ(m.complexity_count(2), 0);
}

TEST(FrameQpModel, QpFromTheModelAndTheOutlierFlag) {
  hvqCFrameQpCalc m(0);
  EXPECT_EQ(m.ComputeQp(0, 40000, 31, nullptr), 31);  // empty: the last frame QP
  m.PushComplexity(0, 4000000);
  // The expected term is the square root of the complexity. These three fields describe a finished
  // frame, and RecordCoefficient turns them into a model coefficient of size x step / term.
  m.expected_term = 2000;  // sqrt(4e6)
  m.frame_size = 40000;
  m.frame_qstep = Qstep(28);
  m.RecordCoefficient(0);
  EXPECT_EQ(m.newest_coefficient(0), static_cast<int32_t>(40000ull * Qstep(28) / 2000));
  int outlier = -1;
  // The same complexity and target give the same QP back.
  EXPECT_EQ(m.ComputeQp(0, 40000, 20, &outlier), 28);
  EXPECT_EQ(outlier, 0);
  EXPECT_EQ(m.expected_term, 2000);
  // Half the target: a step about twice as large, six QPs up.
  EXPECT_EQ(m.ComputeQp(0, 20000, 20, &outlier), 34);
  // A zero expected term gives coefficient 1.
  m.expected_term = 0;
  m.RecordCoefficient(3);
  // A division by the zero term has to be avoided, and 1 keeps the coefficient usable.
  EXPECT_EQ(m.newest_coefficient(3), 1);
  // A complexity far outside the band of its history sets the flag.
  // (A history spread wider than its band has no entry inside it: no outlier, the newest
  // value is used.)
  hvqCFrameQpCalc m2(0);
  m2.expected_term = 2000;
  m2.frame_size = 40000;
  m2.frame_qstep = Qstep(28);
  m2.RecordCoefficient(0);
  // Alternates between two values so far apart that no entry lies inside the band around their
  // mean.
  for (int i = 0; i < 12; ++i) m2.PushComplexity(0, i % 2 ? 3000000 : 5000000);
  m2.ComputeQp(0, 40000, 20, &outlier);
  EXPECT_EQ(outlier, 0);
  // Ten times the usual complexity arrives once. The flag must appear with this frame and not only
  // after several of them.
  m2.PushComplexity(0, 40000000);
  const int qp = m2.ComputeQp(0, 40000, 20, &outlier);
  EXPECT_EQ(outlier, 1);
  EXPECT_GT(qp, 28 + 3);  // fast weights follow the jump: a rise beyond limit 6
}

TEST(FrameQpModel, IntraComplexityAndQp) {
  hvqCFrameQpCalc m(0);
  ASSERT_EQ(m.SetSliceCount(2), 0u);
  // The arguments are macroblock count, slice, sum of QPs and bits. The sum 10 x 28 over 10
  // macroblocks gives the average QP 28.
  m.AddIntraSlice(10, 0, 10 * 28, 50000);
  m.AddIntraSlice(0, 1, 0, 50000);  // no macroblocks: nothing
  m.UpdateIntraComplexity();
  // Complexity is bits times step. IntraQp divides it by the budget, so a budget of the same 50000
  // bits returns QP 28.
  EXPECT_EQ(m.intra_complexity, 50000ull * Qstep(28));
  EXPECT_EQ(m.IntraQp(50000, 0, 0, 10, 10), 28);
  // Without this the next update would count the first frame's slices again.
  m.ClearIntraSums();
  m.AddIntraSlice(10, 1, 10 * 34, 50000);
  m.UpdateIntraComplexity();
  // The new frame is averaged with the stored complexity and doesn't replace it.
  EXPECT_EQ(m.intra_complexity, (50000ull * Qstep(28) + 50000ull * Qstep(34)) / 2);
  // Without a budget: the table QP (1 Mbit/s at 30 fps on 1080p: b = 16).
  EXPECT_EQ(m.IntraQp(0, 1000000, 30 * 1024, 120, 68), 34);
}

class BasicUnitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Bounds shared by the unit tests: QP 12 to 36, intra 24 to 33, at most 2 between units and 3
    // away from the frame QP.
    limits[kLimitMinQp] = 12;
    limits[kLimitMaxQp] = 36;
    limits[kLimitIntraMinQp] = 24;
    limits[kLimitIntraMaxQp] = 33;
    limits[kLimitUnitStep] = 2;
    limits[kLimitFrameStep] = 3;
    limits[kLimitUnitDeviation] = 3;
  }
  uint8_t limits[kQpLimitBytes] = {};
};

TEST_F(BasicUnitTest, FirstUnitAtFrameQpLaterOnesMoveAtMostTwo) {
  hvqCBuQpCalc bu(0, limits);
  // 120 x 8 macroblocks, units of 2 rows; no statistics (activity 0: even shares).
  ASSERT_EQ(bu.StartSlice(0, 959, 240, 100000, 30, nullptr, nullptr, 0, 1), 0u);
  // 960 macroblocks in units of 240.
  EXPECT_EQ(bu.unit_count(), 4);
  EXPECT_EQ(bu.nominal_budget(), 0u);  // first set-up: no feedback
  int prev = 30;
  for (uint32_t mb = 0; mb < 960; ++mb) {
    const int qp = bu.MbQp(mb);
    if (mb < 240) {
      ASSERT_EQ(qp, 30);
    }
    // Covers each pair of neighbours, so it also checks that the QP moves by no more than the unit
    // step where one unit ends and the next begins.
    ASSERT_LE(std::abs(qp - prev), 2) << mb;
    prev = qp;
    // Bits have to be reported after each macroblock, because the next unit's QP is derived from
    // what was spent. The total is 480 x 10 + 480 x 300 = 148800 against a budget of 100000.
    bu.AccountMb(mb < 480 ? 10 : 300, qp);  // the second half spends much more
  }
  EXPECT_EQ(bu.bits_used(), 480u * 10 + 480u * 300);
  // A second slice set-up gets its nominal unit budget from the first's units.
  ASSERT_EQ(bu.StartSlice(0, 959, 240, 100000, 30, nullptr, nullptr, 0, 1), 0u);
  // 100000 bits over four units.
  EXPECT_EQ(bu.nominal_budget(), 25000u);
}

TEST_F(BasicUnitTest, OverspentSliceRisesByTwoNeverBelowFrameQp) {
  hvqCBuQpCalc bu(0, limits);
  bu.upper_slack = 3;
  ASSERT_EQ(bu.StartSlice(0, 120 * 10 - 1, 120, 1000, 26, nullptr, nullptr, 0, 0), 0u);
  ASSERT_EQ(bu.unit_count(), 10);
  // 5000 bits against a budget of 1000, booked in the first unit, so each later unit starts
  // overspent.
  bu.AccountMb(5000, 26);  // the budget is gone at once
  ASSERT_LT(bu.bits_left(), 0);
  int expected = 26;
  for (int u = 1; u < 10; ++u) {
    const int qp = bu.MbQp(u * 120);
    // The rise is held by four limits: 2 above the previous unit, the frame QP plus deviation and
    // slack (32), the maximum of 36, and the frame QP plus the units left. The sequence is 28, 30,
    // 32, 32, 31 and so on down to 27 in the last unit, so the slice ends close to the frame QP.
    expected = std::min({expected + 2, 26 + 3 + 3, 36, 26 + (10 - u)});
    EXPECT_EQ(qp, expected) << u;
    EXPECT_GE(qp, 26);
  }
}

TEST_F(BasicUnitTest, IntraActivityIsTheDeviationSum) {
  TestPicture flat(64, 32), busy(64, 32);
  // One constant value, so the deviation of the first unit is exactly 0.
  std::fill(flat.y.begin(), flat.y.end(), 90);
  busy.Random(4);
  // Top row flat, bottom row random: a unit per row.
  for (int y = 0; y < 16; ++y) std::memcpy(&busy.y[y * busy.stride], &flat.y[y * flat.stride], 64);
  ns_util::hvqCThreadMgrWrapper w;
  ASSERT_EQ(w.Create(1), 0u);
  hvqCPicStats* p = nullptr;
  ASSERT_EQ(hvqCPicStats::Create(&p, &w, 0), 0u);
  std::unique_ptr<hvqCPicStats> st(p);
  ASSERT_EQ(st->Allocate(0x7F, 64, 32), 0u);
  ASSERT_EQ(st->SetBands(), 0u);
  const hvqAnalysisPicture v = busy.View();
  // Flags 5 ask for the sample sums and sums of squares, all that the intra activity needs. The
  // picture serves as its own reference because differences play no part.
  ASSERT_EQ(st->Compute(&v, &v, AllAnalysis(), 31, 5), 0u);
  hvqCBuQpCalc bu(0, limits);
  // Eight macroblocks, four to a unit, so a unit is one row of 64 x 16 samples.
  ASSERT_EQ(bu.StartSlice(0, 7, 4, 10000, 30, st.get(), nullptr, 1, 1), 0u);
  EXPECT_EQ(bu.activity()[0], 0);
  // 64-bit sums are needed for the square: s can reach 261120, and its square is far beyond 32
  // bits.
  int64_t s = 0, q = 0;
  for (int y = 16; y < 32; ++y)
    for (int x = 0; x < 64; ++x) {
      s += busy.y[y * busy.stride + x];
      q += busy.y[y * busy.stride + x] * busy.y[y * busy.stride + x];
    }
  // The sum of squared deviations from the mean, q - s x s / n, with n = 1024 samples in the unit.
  EXPECT_EQ(bu.activity()[1], q - s * s / 1024);
}

// Rate control on the synthetic clock, driven by a model encoder: frame bits =
// k x complexity / Qstep(QP) with seeded noise, spread evenly over the macroblocks.
hvqEncLayerConfig RcConfig(int mode = 1) {
  // Base configuration for the rate tests: 20 x 12 macroblocks, 30 frames a second, 1 Mbit/s, so
  // about 33333 bits per frame.
  hvqEncLayerConfig c;
  std::memset(&c, 0, sizeof(c));
  c.coded_width = 320;
  c.coded_height = 192;
  c.frame_rate = 30;
  c.temporal_layers = 1;
  c.bitrate = 1000000;
  c.rc_mode = mode;
  c.rc_flags = 4;  // synthetic clock
  c.min_target_factor = 2;
  c.model_exponent_q10 = 1024;
  // A value above 51 is not a valid QP and stands for no key QP.
  c.ra_fixqp = 255;
  c.rc_max_frame_rate_q10 = 60 * 1024;
  return c;
}

struct RcDriver {
  explicit RcDriver(const hvqEncLayerConfig& config) : c(config) {
    hvq::Result r = 0;
    rc.reset(hvqCRateCtrlBase::Create(nullptr, 0, &r, c.rc_mode));
    EXPECT_EQ(r, 0u);
    // The slice limit comes before the slice count, and both before Init. The limit of 8 is what
    // SlicesOnEightThreads uses in full.
    EXPECT_EQ(rc->SetMaxSlices(8), 0u);
    EXPECT_EQ(rc->SetSliceCount(1), 0u);
    EXPECT_EQ(rc->Init(c), 0u);
    buffer.resize(1 << 20);
    bs.reset(hvqCEncBitstream::Create(buffer.data(), static_cast<int>(buffer.size()), &r));
  }
  // Codes one frame; returns its bits.
  uint32_t Frame(uint64_t complexity, int intra = 0, int layer = 0, double k = 716.0) {
    auto* v = static_cast<hvqCVideoRateCtrl*>(rc.get());
    rc->SetFrameComplexity(static_cast<uint32_t>(complexity));
    EXPECT_EQ(rc->StartFrame(c, intra, 0, 0, layer), 0u);
    (void)v;
    // Starts the stream again for each frame, so the bit position at the end is this frame's size.
    bs->Reset(buffer.data(), static_cast<int>(buffer.size()));
    const int mbs = (c.coded_width / 16) * (c.coded_height / 16);
    EXPECT_EQ(rc->StartSlice(intra ? 2 : 0, 0, 0, mbs - 1, bs.get()), 0u);
    for (int mb = 0; mb < mbs; ++mb) {
      int qp = 0;
      EXPECT_EQ(rc->StartMb(0, mb, &qp, bs.get()), 0u);
      qps.push_back(qp);
      // A factor between 0.9 and 1.1 from a seeded generator, so runs are repeatable.
      const double noise = 0.9 + 0.2 * (rng() % 1000) / 1000.0;
      int bits = static_cast<int>(k * static_cast<double>(complexity) / mbs / Qstep(qp) * noise);
      // The content doesn't matter, only its length. At most 32 bits can go into one write, so
      // larger amounts are split.
      for (; bits > 0; bits -= 32) bs->WriteBits(std::min(bits, 32), 0);
      EXPECT_EQ(rc->EndMb(0, mb, qp, bs.get()), 0u);
    }
    EXPECT_EQ(rc->EndSlice(intra ? 2 : 0, 0, bs.get()), 0u);
    const uint32_t size = bs->BitPosition();
    EXPECT_EQ(rc->EndFrame(layer, &skip, size), 0u);
    return size;
  }
  hvqEncLayerConfig c;
  std::unique_ptr<hvqCRateCtrlBase> rc;
  std::vector<uint8_t> buffer;
  std::unique_ptr<hvqCEncBitstream> bs;
  std::mt19937 rng{5};
  std::vector<int> qps;
  int32_t skip = 0;
};

TEST(RateControl, ClosedLoopHoldsTheBitRate) {
  RcDriver d(RcConfig());
  std::vector<uint32_t> bits;
  // About QP 26 before the step and 32 after it.
  const uint64_t base = 600000;
  // The complexity doubles at frame 150. The step has to double with it to hold the rate, which is
  // six QPs.
  for (int f = 0; f < 300; ++f) bits.push_back(d.Frame(f < 150 ? base : base * 2, f == 0));
  uint64_t total = 0;
  for (uint32_t b : bits) total += b;
  // 300 frames at 30 per second are 10 seconds, so 10 Mbit within 10 percent, with the jump
  // included.
  EXPECT_NEAR(static_cast<double>(total), 10e6, 1e6);
  // From the third second after the step on, every second is within 20 %.
  for (int sec = 7; sec < 10; ++sec) {
    // The jump comes at second 5; second 7 is the first one that has to be back in range.
    uint64_t s = 0;
    for (int f = sec * 30; f < sec * 30 + 30; ++f) s += bits[f];
    EXPECT_NEAR(static_cast<double>(s), 1e6, 2e5) << sec;
  }
  // The synthetic clock moves by a whole number of microseconds per frame: 33333, so 9999900 after
  // 300 frames.
  EXPECT_EQ(static_cast<hvqCVideoRateCtrl*>(d.rc.get())->synthetic_clock(), 300ull * (1024000000 / 30720));
}

TEST(RateControl, FirstFrameOfEachLayerIsAModelReset) {
  hvqEncLayerConfig c = RcConfig();
  c.temporal_layers = 2;
  RcDriver d(c);
  auto* v = static_cast<hvqCVideoRateCtrl*>(d.rc.get());
  d.Frame(3000000000ull, 1);
  // Taken before the next StartFrame, because the first frame of a layer starts from this average.
  const int last = d.rc->GetAverageQp();
  d.rc->SetFrameComplexity(3000000000u);
  ASSERT_EQ(d.rc->StartFrame(c, 0, 0, 0, 0), 0u);
  // Layer 0 has no history of P frames yet, so its QP is the last average held within 12 and 36.
  EXPECT_EQ(d.rc->GetFrameQp(), std::clamp(last, 12, 36));
  EXPECT_EQ(d.rc->GetQpLimits()[kLimitRoomAbove], 3);
  d.rc->EndFrame(0, &d.skip, 30000);
  const int last0 = static_cast<int>(d.rc->GetAverageQp());
  (void)last0;
  d.rc->SetFrameComplexity(3000000000u);
  // Layer 1 has its own history. Layer 0 has just finished a frame, but layer 1 still starts as
  // new, with the same room of 3 above.
  ASSERT_EQ(d.rc->StartFrame(c, 0, 0, 0, 1), 0u);
  EXPECT_EQ(d.rc->GetQpLimits()[kLimitRoomAbove], 3);
  EXPECT_EQ(v->model_on(), 1u);
}

TEST(RateControl, StillScreenFallsToEighteen) {
  RcDriver d(RcConfig());
  d.Frame(3000000000ull, 1);
  std::vector<int> qps;
  for (int f = 0; f < 6; ++f) {
    // A complexity of 0 tells the controller that nothing moves on the screen.
    d.rc->SetFrameComplexity(0);
    ASSERT_EQ(d.rc->StartFrame(d.c, 0, 0, 0, 0), 0u);
    qps.push_back(d.rc->GetFrameQp());
    // 10 bits are far below the target, which is the condition for the QP to go on falling.
    d.rc->EndFrame(0, &d.skip, 10);
  }
  const int first = qps[0];
  // Three QPs per frame down to a floor of 18: starting from 30, the sequence would be 30, 27, 24,
  // 21, 18, 18.
  for (size_t i = 1; i < qps.size(); ++i) EXPECT_EQ(qps[i], std::max(first - 3 * static_cast<int>(i), 18));
  EXPECT_EQ(qps.back(), 18);
  // Frames over their target: never below 18, and no further fall.
  for (int f = 0; f < 3; ++f) {
    d.rc->SetFrameComplexity(0);
    ASSERT_EQ(d.rc->StartFrame(d.c, 0, 0, 0, 0), 0u);
    EXPECT_GE(d.rc->GetFrameQp(), 18);
    // Far over the target of about 33333 bits, so the still screen no longer justifies a lower QP.
    d.rc->EndFrame(0, &d.skip, 1000000);
  }
}

TEST(RateControl, SkipRequestsAndTheFloorRaise) {
  for (int high : {0, 1}) {
    SCOPED_TRACE(high);
    hvqEncLayerConfig c = RcConfig();
    // Flag 4 is the synthetic clock and flag 1 allows skip requests. Flag 8 raises the average QP
    // a skip needs from 36 to 39.
    c.rc_flags = 4 | 1 | (high ? 8 : 0);
    RcDriver d(c);
    auto* v = static_cast<hvqCVideoRateCtrl*>(d.rc.get());
    d.Frame(3000000000ull, 1);
    const uint32_t bpf = 1000000 / 30;
    // Three frames of 1 + 2.5 / 2 frames' worth each: 2.5 frames of excess over two intervals.
    int32_t skip = -1;
    for (int f = 0; f < 3; ++f) {
      d.rc->SetFrameComplexity(3000000000u);
      ASSERT_EQ(d.rc->StartFrame(c, 0, 0, 0, 0), 0u);
      // 33333 + 41666 + 10 = 75009 bits, well over twice the target, in each of the three frames.
      d.rc->EndFrame(0, &skip, bpf + bpf * 5 / 4 + 10);
    }
    // The skip is granted only at a high average QP; the floor rises either way.
    const bool granted = d.rc->GetAverageQp() >= (high ? 39 : 36);
    EXPECT_EQ(skip, granted ? 1 : 0);
    EXPECT_EQ(v->floor_raise(), 6);
    d.rc->SetFrameComplexity(3000000000u);
    ASSERT_EQ(d.rc->StartFrame(c, 0, 0, 0, 0), 0u);
    // The regular minimum of 12 plus the raise of 6.
    EXPECT_EQ(d.rc->GetQpLimits()[kLimitMinQp], 18);
    // EndFrame comes first in the pair because a frame is already open from above. Six tiny frames
    // pay back the excess, and the raise is withdrawn.
    for (int f = 0; f < 6; ++f) d.rc->EndFrame(0, &skip, 10), d.rc->StartFrame(c, 0, 0, 0, 0);
    EXPECT_EQ(v->floor_raise(), 0);
    EXPECT_EQ(d.rc->GetQpLimits()[kLimitMinQp], 12);
  }
}

TEST(RateControl, HistoryWindowsAndRefusals) {
  RcDriver d(RcConfig());
  auto* v = static_cast<hvqCVideoRateCtrl*>(d.rc.get());
  // Windows are in microseconds: a slow stream needs more time to collect enough frames, so 1.4
  // frames a second gets 4 s and 10 gets 1 s.
  const struct {
    uint32_t rate, window;
  } cases[] = {{static_cast<uint32_t>(1.4 * 1024), 4000000}, {static_cast<uint32_t>(2.9 * 1024), 2000000},
               {10 * 1024, 1000000}};
  for (const auto& c : cases) {
    ASSERT_EQ(d.rc->SetFrameRate(c.rate), 0u);
    EXPECT_EQ(v->history_window(), c.window);
  }
  EXPECT_EQ(hvq::KindOf(d.rc->SetFrameRate(0)), 0xffaau);
  // A refused rate leaves the last good one, 10, in force.
  EXPECT_EQ(d.rc->frame_rate(), 10u * 1024);
  EXPECT_EQ(d.rc->SetBitrate(2000000), 0u);
  EXPECT_EQ(d.rc->bit_rate(), 2000000);
  EXPECT_EQ(d.rc->SetTemporalLayers(3), 0u);
  // Three layers repeat every 4 frames, a dyadic pattern.
  EXPECT_EQ(d.rc->pattern_size(), 4);
  EXPECT_EQ(hvq::KindOf(d.rc->SetTemporalLayers(5)), 0xffabu);
  EXPECT_EQ(hvq::KindOf(d.rc->SetTemporalLayers(0)), 0xffabu);
  // Neither 5 nor 0 layers changed the pattern, so a refusal has no side effect.
  EXPECT_EQ(d.rc->pattern_size(), 4);
  EXPECT_EQ(d.rc->top_layer(), 2);
  EXPECT_EQ(hvq::MagnitudeOf(d.rc->SetMbStats(nullptr)), static_cast<uint32_t>(hvq::kNullArg));
}

TEST(RateControl, LayerTargetsFromTheWeights) {
  hvqEncLayerConfig c = RcConfig();
  c.temporal_layers = 2;
  // 10 to 30 frames a second is a factor of 3, not 2, so the built-in weights don't fit and custom
  // ones are computed.
  c.temporal_rate_q10[0] = 10 * 1024;
  c.temporal_rate_q10[1] = 30 * 1024;
  RcDriver d(c);
  auto* v = static_cast<hvqCVideoRateCtrl*>(d.rc.get());
  d.rc->SetFrameComplexity(3000000000u);
  ASSERT_EQ(d.rc->StartFrame(c, 0, 0, 0, 0), 0u);
  ASSERT_EQ(v->custom_weights_on(), 1);
  EXPECT_EQ(v->custom_weights()[0], 675 * 1024);
  EXPECT_EQ(v->custom_weights()[1], 400 * 1024);
  // In a tenth of a second there are one frame of layer 0 and two of layer 1: 45762 + 2 x 27118 =
  // 99998, a tenth of the 1 Mbit budget. The two targets stand in the same ratio as the weights,
  // 675 to 400.
  EXPECT_EQ(v->FrameTarget(0), 45762u);
  EXPECT_EQ(v->FrameTarget(1), 27118u);
  // Rates that double from layer to layer keep the weight table.
  c.temporal_layers = 3;
  // 7.5, 15 and 30 frames a second in the 1024 scale. The new rates are picked up by StartFrame,
  // without another Init.
  c.temporal_rate_q10[0] = 7680;
  c.temporal_rate_q10[1] = 15360;
  c.temporal_rate_q10[2] = 30720;
  ASSERT_EQ(d.rc->StartFrame(c, 0, 0, 0, 0), 0u);
  EXPECT_EQ(v->custom_weights_on(), 0);
}

TEST(RateControl, FactoryAndFixedQp) {
  hvq::Result r = 0;
  hvqCRateCtrlBase* a = hvqCRateCtrlBase::Create(nullptr, 0, &r, 1);
  ASSERT_NE(a, nullptr);
  // Modes 1 and 2 share one class, so the object passed in is returned.
  EXPECT_EQ(hvqCRateCtrlBase::Create(a, 0, &r, 2), a);  // 1 -> 2 keeps it
  // The factory takes over the object it is given. After a change of class the old pointer is dead
  // and only the returned one may be used.
  hvqCRateCtrlBase* b = hvqCRateCtrlBase::Create(a, 0, &r, 0);  // a is deleted
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->GetMode(), 0u);
  EXPECT_EQ(hvqCRateCtrlBase::Create(b, 0, &r, 0), b);
  hvqCRateCtrlBase* e = hvqCRateCtrlBase::Create(b, 0, &r, 3);
  // Mode 3 has no controller: the result is null and r holds the reason, so a caller has to check
  // before use.
  EXPECT_EQ(e, nullptr);
  EXPECT_EQ(hvq::MagnitudeOf(r), static_cast<uint32_t>(hvq::kObjectAlloc));
  hvqCDisableRateCtrl fixed(0);
  EXPECT_EQ(fixed.NeedsReencode(999999), 0);
  // Even with a fixed QP a frame of a million units is too large; the limit itself already counts.
  EXPECT_EQ(fixed.NeedsReencode(1000000), 1);
  hvqEncLayerConfig c = RcConfig(0);
  c.fixqp = 30;
  c.temporal_layers = 3;
  c.temporal_qp = 1;
  ASSERT_EQ(fixed.Init(c), 0u);
  ASSERT_EQ(fixed.StartFrame(c, 0, 0, 0, 0), 0u);
  // With three layers the lowest one gets a QP of 26 and the highest 30, so frames that others
  // refer to are coded better.
  EXPECT_EQ(fixed.GetFrameQp(), 30 - 2 - 2);
  ASSERT_EQ(fixed.StartFrame(c, 0, 0, 0, 2), 0u);
  EXPECT_EQ(fixed.GetFrameQp(), 30 - 2 + 2);
  // The key switch takes the key QP; without one the intra bounds.
  c.key_due_mark = 1;
  c.ra_fixqp = 20;
  ASSERT_EQ(fixed.StartFrame(c, 0, 0, 0, 0), 0u);
  EXPECT_EQ(fixed.GetFrameQp(), 20);
  // Ordinary clipping uses 12 to 51 here, wider than the adaptive controller's upper bound of 36.
  EXPECT_EQ(fixed.ClipQp(0, 60), 51);
  EXPECT_EQ(fixed.ClipQp(0, 5), 12);
  const uint8_t hinted = 33;
  fixed.SetQpSource(&hinted);
  // The external source takes precedence over the key QP of 20 set just before.
  EXPECT_EQ(fixed.GetFrameQp(), 33);
}

TEST(RateControl, ClipQpOfTheAdaptiveVariant) {
  RcDriver d(RcConfig());
  d.Frame(3000000000ull, 1);  // intra: limits 3..4 are 24..33
  auto* v = static_cast<hvqCVideoRateCtrl*>(d.rc.get());
  d.rc->SetFrameComplexity(3000000000u);
  ASSERT_EQ(d.rc->StartFrame(d.c, 1, 0, 0, 0), 0u);
  // An intra frame is held to the narrower range of 24 to 33.
  EXPECT_EQ(v->ClipQp(0, 10), 24);
  EXPECT_EQ(v->ClipQp(0, 40), 33);
  hvqEncLayerConfig c = d.c;
  c.key_due_mark = 1;
  c.ra_fixqp = 15;
  ASSERT_EQ(d.rc->StartFrame(c, 1, 0, 0, 0), 0u);
  EXPECT_EQ(d.rc->GetFrameQp(), 15);
  // With a valid key QP the clip returns it and ignores the requested value, although 15 is below
  // the intra minimum of 24.
  EXPECT_EQ(v->ClipQp(1, 40), 15);
  c.ra_fixqp = 200;  // no key QP: the intra bounds
  ASSERT_EQ(d.rc->StartFrame(c, 1, 0, 0, 0), 0u);
  EXPECT_EQ(v->ClipQp(1, 40), 33);
  EXPECT_EQ(v->ClipQp(1, 5), 24);
}

TEST(RateControl, SlicesOnEightThreads) {
  hvqEncLayerConfig c = RcConfig();
  c.coded_width = 320;
  c.coded_height = 256;  // 16 rows: two per slice
  RcDriver d(c);
  // 320 macroblocks in 8 slices of 40.
  ASSERT_EQ(d.rc->SetSliceCount(8), 0u);
  d.rc->SetFrameComplexity(3000000000u);
  // One intra frame is passed first, without slices, so that the loop below runs ordinary P
  // frames.
  ASSERT_EQ(d.rc->StartFrame(c, 1, 0, 0, 0), 0u);
  d.rc->EndFrame(0, &d.skip, 90000);
  for (int frame = 0; frame < 3; ++frame) {
    d.rc->SetFrameComplexity(3000000000u);
    ASSERT_EQ(d.rc->StartFrame(c, 0, 0, 0, 0), 0u);
    std::vector<std::thread> threads;
    // Worker results are gathered in a counter and checked once after the join, in place of test
    // assertions inside the threads.
    std::atomic<int> failures{0};
    for (int s = 0; s < 8; ++s) {
      // The slice number is captured by value, because the loop variable changes while the thread
      // runs.
      threads.emplace_back([&, s] {
        // Each thread has its own buffer and bit writer; the rate controller is the one object
        // they share, and each thread uses its own slice of it.
        std::vector<uint8_t> buf(1 << 16);
        hvq::Result r = 0;
        std::unique_ptr<hvqCEncBitstream> bs(hvqCEncBitstream::Create(buf.data(), static_cast<int>(buf.size()), &r));
        // Slice s covers macroblocks s x 40 to s x 40 + 39, so the ranges don't overlap.
        const uint32_t first = s * 40, last = first + 39;
        if (d.rc->StartSlice(0, s, first, last, bs.get()) != 0) ++failures;
        for (uint32_t mb = first; mb <= last; ++mb) {
          int qp = 0;
          if (d.rc->StartMb(s, mb, &qp, bs.get()) != 0) ++failures;
          if (qp < 12 || qp > 36) ++failures;
          bs->WriteBits(20, 0);
          if (d.rc->EndMb(s, mb, qp, bs.get()) != 0) ++failures;
          (void)d.rc->GetQpLimits()[kLimitMinQp];
        }
        if (d.rc->EndSlice(0, s, bs.get()) != 0) ++failures;
      });
    }
    // Reads the frame QP from the main thread while the slices are running, so this access has to
    // work beside the workers.
    for (int i = 0; i < 100; ++i) {
      const int qp = d.rc->GetFrameQp();
      if (qp < 0 || qp > 51) ++failures;
    }
    // EndFrame may only follow once no slice is active any more.
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    d.rc->EndFrame(0, &d.skip, 8 * 40 * 20);
  }
}

TEST(RateControl, MeasuredFrameRateSetsTheHistoryWindowOnTheFakeClock) {
  const struct {
    double fps;
    uint32_t window;
  } cases[] = {{1.4, 4000000}, {2.9, 2000000}, {10, 1000000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fps);
    plat::clock::fake_clock clock;
    // A start well away from zero, so that a time of 0 can't be mistaken for an unset one.
    clock.set_tick_ms(100000);
    hvqEncLayerConfig config = RcConfig();
    config.rc_flags = 0;  // the system clock: the fake one
    RcDriver d(config);
    auto* v = static_cast<hvqCVideoRateCtrl*>(d.rc.get());
    for (int f = 0; f < 8; ++f) {
      d.Frame(600000, f == 0);
      // The clock moves by one frame interval after each frame: 714285 us at 1.4 frames a second.
      // Eight frames give the controller enough intervals to measure.
      clock.advance_us(static_cast<uint64_t>(1000000 / c.fps));
    }
    // The configured rate is 30, so agreement with fps shows that the rate was measured from the
    // clock.
    EXPECT_NEAR(d.rc->frame_rate() / 1024.0, c.fps, 0.05);
    EXPECT_EQ(v->history_window(), c.window);
  }
}

// A real fade: ffmpeg's test pattern fading in; every pair of neighbouring pictures gets the
// weight of their brightness ratio, and the weighted reference is closer to the source than the
// plain one.
TEST(WeightedPredClip, FadeInFromFfmpeg) {
  constexpr int kW = 320, kH = 240, kFrames = 12;
  const std::string yuv = tqn::test::tmp_path("fade.yuv");
  ASSERT_EQ(tqn::test::sh(std::string(FFMPEG) +
                          " -loglevel error -y -f lavfi -i testsrc2=size=320x240:rate=10 -vf "
                          "fade=in:0:12,format=yuv420p -frames:v 12 -f rawvideo " + yuv),
            0);
  const std::vector<uint8_t> clip = tqn::test::read_bytes(yuv);
  // Planar 4:2:0: 320 x 240 luma samples and half as many chroma samples, 115200 bytes per frame.
  const size_t frame = size_t{kW} * kH * 3 / 2;
  ASSERT_EQ(clip.size(), frame * kFrames);
  hvqEncLayerConfig config = AllAnalysis();
  config.wp_copy = 1;
  config.wp = 1;
  hvqCEncWeightedPred* p = nullptr;
  ASSERT_EQ(hvqCEncWeightedPred::Create(0x10082, 0, &p), 0u);
  std::unique_ptr<hvqCEncWeightedPred> wp(p);
  ASSERT_EQ(wp->Init(config, kW, kH), 0u);
  hvqPredWeightTable table;
  // Describes frame k inside the clip without copying. Only luma is set, as the weight is a matter
  // of brightness, and the rows are tight.
  auto view = [&](int k) {
    hvqAnalysisPicture v;
    v.y = clip.data() + frame * k;
    v.width = kW;
    v.height = kH;
    v.luma_stride = kW;
    return v;
  };
  // Sum of absolute differences over the picture. The first plane has its own stride because the
  // weighted reference is padded; the second is always a clip frame.
  auto sad = [&](const uint8_t* a, int sa, const uint8_t* b) {
    int64_t s = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) s += std::abs(a[y * sa + x] - b[y * kW + x]);
    return s;
  };
  // Starts at frame 3, as the first pictures of the fade are dark and give extreme or undefined
  // ratios.
  hvqAnalysisPicture prev = view(3);
  ASSERT_EQ(wp->Estimate(&prev, config, &table, &prev, &prev, 0), 0u);  // stores its measure
  int proposals = 0;
  for (int k = 4; k < kFrames; ++k) {
    hvqAnalysisPicture cur = view(k);
    ASSERT_EQ(wp->Estimate(&cur, config, &table, &prev, &prev, 0), 0u);
    const uint64_t c = prev.luma_measure, d = cur.luma_measure;
    // Rounds 32 x d / c in whole numbers: c = 100 and d = 125 give (8000 + 100) / 200 = 40. This
    // is the formula the estimator has to match.
    const int w = static_cast<int>((64 * d + c) / (2 * c));
    EXPECT_GT(w, 32) << k;  // fading in: brighter than its reference
    // A weight above 127 doesn't fit and is not proposed, so such pairs are left out of the
    // comparison.
    if (w != 32 && w <= 127) {
      ++proposals;
      EXPECT_EQ(wp->active(), 1);
      EXPECT_EQ(table.luma_weight_l0[0], w);
      EXPECT_LT(sad(wp->weighted_luma(), wp->weighted_stride(), cur.y), sad(prev.y, kW, cur.y)) << k;
    }
    // The copied view keeps the measure that Estimate just stored, so the next round has its
    // divisor without another call.
    prev = cur;
  }
  // At least 6 of the 8 pairs must have been compared; otherwise the loop could pass without
  // testing anything.
  EXPECT_GE(proposals, 6);
}

}  // namespace
}  // namespace codec_test
