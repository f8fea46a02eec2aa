// The detectors' portable kernels on the block shapes of their slots, the tables the detectors
// fill for different CPU flag words, and the two codec-utility services the detectors use: the
// weighted-prediction object and plane padding.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "codec/util/cpu.h"
#include "codec/util/pad_plane.h"
#include "codec/util/weighted_predict.h"
#include "vpp/content_detect.h"
#include "vpp/detect_kernels.h"
#include "vpp/scene_change_detect.h"
#include "codec/util/simd_target.h"
#if HVQ_X86_KERNELS
#include "vpp/x86/detect_kernels_x86.h"
#endif

namespace ns_avc {
// Found by argument-dependent lookup from the assertions.
bool operator==(const EdgeRecord& a, const EdgeRecord& b) {
  return a.sum == b.sum && a.count == b.count && a.largest == b.largest;
}
// The casts to int make the last two fields print as numbers even when their type is a character
// type.
void PrintTo(const EdgeRecord& r, std::ostream* os) {
  *os << "{" << r.sum << ", " << int(r.count) << ", " << int(r.largest) << "}";
}
}  // namespace ns_avc

namespace {

using namespace ns_avc;

// A square block of n by n samples inside rows 40 samples apart. The row distance differs from
// both tested sizes, so a kernel that takes n for the stride reads the wrong rows. n must not
// exceed 40.
struct Block {
  explicit Block(int n) : n(n), s(size_t(n) * kStride, 0) {}
  static constexpr int kStride = 40;
  // There is no bounds check: x from 40 on lands in the next row, and y must stay below n.
  uint8_t& at(int x, int y) { return s[size_t(y) * kStride + x]; }
  const uint8_t* data() const { return s.data(); }
  int n;
  std::vector<uint8_t> s;
};


// The records hold the sum of the absolute steps between neighbours, the number of steps that are
// not zero and the largest step. The thresholded form leaves steps of 1 out of sum and count but
// still reports them as the largest, so the 16 ramp gives {0, 0, 1}. A step of 2 does count, as
// the vertical record of the two-way ramp shows.
TEST(DetectKernels, EdgeStatisticsAndLineTests) {
  struct Case {
    const char* what;
    int n;
    int kind;  // 0 uniform, 1 horizontal ramp of step 1, 2 ramp of step 1 across and 2 down,
               // 3 one vertical edge 0 | 200 in the middle, 4 steps of 1 and 3 alternating in rows
    EdgeRecord h, v, h_thresh, v_thresh;
    // Expected answers of the two line tests, 1 when at least one row or column qualifies.
    int smooth, flat;
  };
  const Case cases[] = {
      {"uniform 16", 16, 0, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, 1, 1},
      {"uniform 8", 8, 0, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, 1, 1},
      // n(n-1) steps of 1: none of them counts once thresholded; flat only through its columns.
      {"ramp 16", 16, 1, {240, 240, 1}, {0, 0, 0}, {0, 0, 1}, {0, 0, 0}, 1, 1},
      {"ramp 8", 8, 1, {56, 56, 1}, {0, 0, 0}, {0, 0, 1}, {0, 0, 0}, 1, 1},
      // Columns that change by 2: smooth through the rows, flat nowhere.
      {"ramp both ways 16", 16, 2, {240, 240, 1}, {480, 240, 2}, {0, 0, 1}, {480, 240, 2}, 1, 0},
      {"edge 16", 16, 3, {3200, 16, 200}, {0, 0, 0}, {3200, 16, 200}, {0, 0, 0}, 1, 1},
      {"edge 8", 8, 3, {1600, 8, 200}, {0, 0, 0}, {1600, 8, 200}, {0, 0, 0}, 1, 1},
      // Rows 0 1 4 5 8 ... : steps 1, 3, 1, 3; rows change by 0.
      {"alternating steps 16", 16, 4, {464, 240, 3}, {0, 0, 0}, {336, 112, 3}, {0, 0, 0}, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Block b(c.n);
    for (int y = 0; y < c.n; ++y) {
      for (int x = 0; x < c.n; ++x) {
        switch (c.kind) {
          case 0: b.at(x, y) = 77; break;
          case 1: b.at(x, y) = static_cast<uint8_t>(10 + x); break;
          case 2: b.at(x, y) = static_cast<uint8_t>(10 + x + 2 * y); break;
          case 3: b.at(x, y) = x < c.n / 2 ? 0 : 200; break;
          // Samples run 10, 11, 14, 15, 18 and so on. A row of 16 has eight steps of 1 and seven
          // of 3, a sum of 29, and 16 rows give 464. Without the steps of 1, 16 times 21 leaves
          // 336 in 112 steps.
          default: b.at(x, y) = static_cast<uint8_t>(10 + (x / 2) * 4 + (x & 1)); break;
        }
      }
    }
    // The nines would show up in the results if a kernel added to its records instead of
    // overwriting them.
    EdgeRecord h{9, 9, 9}, v{9, 9, 9};
    edge_stats_c(&h, &v, b.data(), Block::kStride, c.n);
    EXPECT_EQ(h, c.h);
    EXPECT_EQ(v, c.v);
    // The records still hold the plain results here, so this call has to overwrite them too: for
    // the 16 ramp, h goes from {240, 240, 1} to {0, 0, 1}.
    edge_stats_thresh_c(&h, &v, b.data(), Block::kStride, c.n);
    EXPECT_EQ(h, c.h_thresh);
    EXPECT_EQ(v, c.v_thresh);
    EXPECT_EQ(smooth_line_test_c(b.data(), Block::kStride, c.n), c.smooth);
    EXPECT_EQ(flat_line_test_c(b.data(), Block::kStride, c.n), c.flat);
  }
}

TEST(DetectKernels, LineTestsFindOneLine) {
  // Random samples with a single quiet row or column.
  std::mt19937 rng(5);
  for (int n : {8, 16}) {
    for (int line = 0; line < 2 * n; ++line) {
      Block b(n);
      // The next loop puts a checkerboard of 0 and 200 over the n by n block, so the random values
      // remain in columns n to 39, beside the block.
      for (auto& v : b.s) v = static_cast<uint8_t>(rng() % 64 * 4);
      for (int i = 0; i < n; ++i) {
        // Each neighbouring pair of other lines differs by at least 4.
        for (int y = 0; y < n; ++y) b.at(i, y) = static_cast<uint8_t>(((i + y) & 1) ? 200 : 0);
      }
      // Baseline: the checkerboard alone satisfies neither test, so a later 1 can come only from
      // the line that is written next.
      EXPECT_EQ(flat_line_test_c(b.data(), Block::kStride, n), 0);
      EXPECT_EQ(smooth_line_test_c(b.data(), Block::kStride, n), 0);
      for (int i = 0; i < n; ++i) {
        uint8_t& s = line < n ? b.at(i, line) : b.at(line - n, i);
        s = static_cast<uint8_t>(100 + (i & 1));  // steps of 1 along the line
      }
      // Along the chosen line the samples alternate between 100 and 101, which is smooth but not
      // flat. Lines that cross it keep steps of about 100 or 200, so they cannot qualify in its
      // place.
      EXPECT_EQ(smooth_line_test_c(b.data(), Block::kStride, n), 1) << line;
      EXPECT_EQ(flat_line_test_c(b.data(), Block::kStride, n), 0) << line;
      // The same line becomes constant at 100, which is what the flat test needs.
      for (int i = 0; i < n; ++i) (line < n ? b.at(i, line) : b.at(line - n, i)) = 100;
      EXPECT_EQ(flat_line_test_c(b.data(), Block::kStride, n), 1) << line;
    }
  }
}

// The first four counters grow by the entries set in their own map, and the fifth by the entries
// set in at least one map. The maps have 10, 20, 1 and 0 entries set. Indices 5 to 9 are in two
// maps but count once in the union, so it is 0 to 24 plus 255, which makes 26 and not 31.
TEST(DetectKernels, ColourPresenceCounts) {
  uint8_t maps[4][256] = {};
  for (int i = 0; i < 10; ++i) maps[0][i] = 1;
  for (int i = 5; i < 25; ++i) maps[1][i] = 1;
  // The last index checks that the count runs to the end of the 256 entries.
  maps[2][255] = 1;
  uint32_t counts[5] = {1, 2, 3, 4, 5};  // the routine adds
  colour_presence_count_c(counts, maps[0], maps[1], maps[2], maps[3]);
  EXPECT_EQ(counts[0], 11u);
  EXPECT_EQ(counts[1], 22u);
  EXPECT_EQ(counts[2], 4u);
  EXPECT_EQ(counts[3], 4u);
  EXPECT_EQ(counts[4], 5u + 26u);
}

TEST(DetectKernels, ChangedBlocks) {
  // Three spare samples after the five blocks of a row keep the stride, 43, apart from the picture
  // width, 40.
  const int across = 5, down = 3, stride = across * 8 + 3;
  // ref is copied from cur while both are uniform, so before the edits below no block differs.
  std::vector<uint8_t> cur(size_t(stride) * down * 8, 100), ref = cur;
  // Block 0: 64 samples 5 apart: a sum of 320, equal to the threshold, is no change.
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) cur[size_t(y) * stride + x] = 105;
  }
  // Block 1: the same plus one, in the bottom-right 4x4 quarter.
  for (int y = 0; y < 8; ++y) {
    for (int x = 8; x < 16; ++x) cur[size_t(y) * stride + x] = 105;
  }
  // Block 1 now sums to 63 * 5 + 6 = 321, one above the first threshold used below.
  cur[size_t(7) * stride + 15] = 106;
  // Block (2, 2): one sample 255 apart.
  ref[size_t(20) * stride + 20] = 0;
  cur[size_t(20) * stride + 20] = 255;
  // A block counts when its sum of absolute differences is strictly above the threshold. The three
  // edited blocks have 320, 321 and 255: threshold 320 passes one, 319 passes two and 254 passes
  // three.
  EXPECT_EQ(count_changed_blocks_8x8_c(across, down, cur.data(), stride, ref.data(), stride, 320), 1);
  EXPECT_EQ(count_changed_blocks_8x8_c(across, down, cur.data(), stride, ref.data(), stride, 319), 2);
  EXPECT_EQ(count_changed_blocks_8x8_c(across, down, cur.data(), stride, ref.data(), stride, 254), 3);
  // Blocks past the counts are not read: block (2, 2) left out.
  EXPECT_EQ(count_changed_blocks_8x8_c(2, 2, cur.data(), stride, ref.data(), stride, 254), 2);
  // The first 4x4 quarter of block 0 gives 16 * 5 = 80. The quarter at column 12, row 4 holds the
  // sample that is 6 apart and gives 81.
  EXPECT_EQ(block_sad_4x4_c(cur.data(), stride, ref.data(), stride), 80u);
  EXPECT_EQ(block_sad_4x4_c(cur.data() + 4 * stride + 12, stride, ref.data() + 4 * stride + 12, stride), 81u);
}

// Puts a CPU flag word in force for the lifetime of the object. The destructor clears the override
// instead of restoring an earlier one, so two of these must not be nested.
class FlagOverride {
 public:
  explicit FlagOverride(int64_t flags) {
    o_.flags = flags;
    // The address of a member is handed over, so the override has to be withdrawn before this
    // object goes away, which the destructor does.
    ns_util::SetCpuOverride(&o_);
  }
  ~FlagOverride() { ns_util::SetCpuOverride(nullptr); }

 private:
  ns_util::CpuOverride o_;
};

// The portable routines, overwritten on x86-64 by the built-in sets the flag word allows.
TEST(DetectKernels, FlagWordsGiveTheirTables) {
  // The words add the tested bits step by step: none, then 0x2, then 0x2 with 0x10, then those two
  // with 0x80.
  for (int64_t flags : {0x0, 0x10003, 0x1001F, 0x101FF}) {
    SCOPED_TRACE(flags);
    // This must come before the two Create calls: they take no flag argument, so the flag word can
    // reach them only through the override.
    FlagOverride o(flags);
    std::unique_ptr<hvqCContentDetect> content(hvqCContentDetect::Create());
    std::unique_ptr<hvqCSceneChangeDetect> scene(hvqCSceneChangeDetect::Create());
    ASSERT_NE(content, nullptr);
    ASSERT_NE(scene, nullptr);
    const ContentDetectKernels& k = content->kernels();
    ContentDetectKernels want;
    want.colour_count = colour_presence_count_c;
    want.smooth_line_16x16 = smooth_line_test_c;
    want.flat_line_16x16 = flat_line_test_c;
    want.edge_thresh_16x16 = want.edge_thresh_8x8 = edge_stats_thresh_c;
    want.edge_16x16 = want.edge_8x8 = edge_stats_c;
    CountChangedFn count = count_changed_blocks_8x8_c;
#if HVQ_X86_KERNELS
    // This bit changes the colour, line and block-count entries. The edge entries stay portable
    // until 0x10 is set as well.
    if (flags & 0x2) {
      want.colour_count = colour_presence_count_sse2;
      want.smooth_line_16x16 = smooth_line_test_16x16_sse2;
      want.flat_line_16x16 = flat_line_test_16x16_sse2;
      count = count_changed_blocks_8x8_sse2;
    }
    if (flags & 0x10) {
      want.edge_thresh_16x16 = edge_stats_thresh_16x16_sse41;
      want.edge_thresh_8x8 = edge_stats_thresh_8x8_sse41;
      want.edge_16x16 = edge_stats_16x16_sse41;
      want.edge_8x8 = edge_stats_8x8_sse41;
    }
    // Tested last, so it wins over the 0x2 entry: with 0x101FF the count is first the SSE2 routine
    // and then the AVX2 one.
    if (flags & 0x80) count = count_changed_blocks_8x8_avx2;
#endif
    // The tables are compared by function address, so these checks tell which routine was chosen
    // without running it.
    EXPECT_EQ(k.colour_count, want.colour_count);
    EXPECT_EQ(k.smooth_line_16x16, want.smooth_line_16x16);
    EXPECT_EQ(k.flat_line_16x16, want.flat_line_16x16);
    EXPECT_EQ(k.edge_thresh_16x16, want.edge_thresh_16x16);
    EXPECT_EQ(k.edge_thresh_8x8, want.edge_thresh_8x8);
    EXPECT_EQ(k.edge_16x16, want.edge_16x16);
    EXPECT_EQ(k.edge_8x8, want.edge_8x8);
    EXPECT_EQ(scene->kernels().count_changed_8x8, count);
  }
}

// A stand-in for an optimised set: the tables take its entries by their flag bits in order.
int CountTwin(int, int, const uint8_t*, int, const uint8_t*, int, int) { return -1; }
// The test only compares the addresses of these functions. The different return value keeps the
// two count twins from having identical bodies.
int CountTwin2(int, int, const uint8_t*, int, const uint8_t*, int, int) { return -2; }
int LineTwin(const uint8_t*, int, int) { return -3; }
void EdgeTwin(EdgeRecord*, EdgeRecord*, const uint8_t*, int, int) {}

// Each installed set fills a single slot. The test shows that a set is used only when its flag bit
// is present, and that a slot it leaves empty keeps the portable routine.
TEST(DetectKernels, InstalledSetsFollowTheFlagOrder) {
  ContentDetectKernels sse2, sse41;
  sse2.smooth_line_16x16 = LineTwin;
  sse41.edge_16x16 = EdgeTwin;
  SceneChangeKernels s2, avx2;
  s2.count_changed_8x8 = CountTwin;
  avx2.count_changed_8x8 = CountTwin2;
  // The installed sets are locals of this test, so they have to be withdrawn before it returns.
  InstallContentDetectKernels(&sse2, &sse41);
  InstallSceneChangeKernels(&s2, &avx2);
  struct Case {
    uint32_t flags;
    bool line, edge;
    CountChangedFn count;
  };
  // The bits are looked at independently. 0x10011 has 0x10 without 0x2, so the edge twin is taken
  // while line and count stay portable. 0x10081 has 0x80 without 0x2 and still gets the second
  // count twin.
  const Case cases[] = {{0x0, false, false, count_changed_blocks_8x8_c},
                        {0x10003, true, false, CountTwin},
                        {0x1001F, true, true, CountTwin},
                        {0x10013, true, true, CountTwin},
                        {0x10011, false, true, count_changed_blocks_8x8_c},
                        {0x101FF, true, true, CountTwin2},
                        {0x10081, false, false, CountTwin2}};
  for (const Case& c : cases) {
    ContentDetectKernels t;
    FillContentDetectKernels(c.flags, &t);
    EXPECT_EQ(t.smooth_line_16x16 == &LineTwin, c.line) << c.flags;
    EXPECT_EQ(t.edge_16x16 == &EdgeTwin, c.edge) << c.flags;
    // Neither set has an entry for these two slots, so they stay portable for every flag word in
    // the list.
    EXPECT_EQ(t.edge_8x8, &edge_stats_c);
    EXPECT_EQ(t.flat_line_16x16, &flat_line_test_c);
    SceneChangeKernels s;
    FillSceneChangeKernels(c.flags, &s);
    EXPECT_EQ(s.count_changed_8x8, c.count) << c.flags;
  }
  // Taking the sets out again keeps later tests from seeing the twins or pointers to dead locals.
  // The checks above are EXPECTs, so a failed one still reaches this line.
  InstallContentDetectKernels(nullptr, nullptr);
  InstallSceneChangeKernels(nullptr, nullptr);
}

// ---- the weighted-prediction object ----

// H.264 explicit weighted prediction of one list, written from the standard's formula.
uint8_t Weighted(int s, int log_wd, int w, int o) {
  // The rounding term exists only from log_wd 1 on, since log_wd 0 would shift by -1. With s =
  // 200, log_wd = 5, w = 33 and o = 0 the result is (6600 + 16) >> 5 = 206.
  const int v = log_wd >= 1 ? ((s * w + (1 << (log_wd - 1))) >> log_wd) + o : s * w + o;
  // Clipping comes after the offset, so a product above 255 can still be brought back into range
  // by a negative offset.
  return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

TEST(WeightedPredictObject, SlotsAndPlaneWeight) {
  // Starts at a value other than success, so the check for 0 proves that Create wrote the result.
  hvq::Result r = 1;
  std::unique_ptr<hvqCWeightedPredict> wp(hvqCWeightedPredict::Create(ns_util::CpuFlags(), &r));
  ASSERT_NE(wp, nullptr);
  EXPECT_EQ(r, 0u);
  std::mt19937 rng(17);
  // The stride leaves 8 samples after each row, which the sum must skip and the weighting must not
  // touch.
  const int w = 40, h = 24, stride = 48;
  std::vector<uint8_t> src(size_t(stride) * h), dst(src.size());
  for (auto& v : src) v = static_cast<uint8_t>(rng());
  uint32_t sum = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) sum += src[size_t(y) * stride + x];
  }
  EXPECT_EQ(wp->SumBlock(src.data(), stride, w, h), sum);
  // Weight 32 at shift 5 reproduces the source; 0 gives 0; large weights clip at 255. The
  // samples between the rows are left alone.
  struct Case {
    int weight;
    int expect_for_200;
  };
  // For a sample of 200, weight 127 gives (25400 + 16) >> 5 = 794, clipped to 255, and weight 16
  // gives 3216 >> 5 = 100.
  for (const Case c : {Case{32, 200}, Case{0, 0}, Case{127, 255}, Case{16, 100}, Case{33, 206}}) {
    std::fill(dst.begin(), dst.end(), 7);
    ApplyPlaneWeight(wp.get(), dst.data(), src.data(), stride, w, h, c.weight);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < stride; ++x) {
        const size_t i = size_t(y) * stride + x;
        const int expect = x < w ? std::min(255, (16 + c.weight * src[i]) >> 5) : 7;
        ASSERT_EQ(dst[i], expect) << c.weight << " at " << x << "," << y;
      }
    }
    // The smallest plane, a single sample, checks a width below the narrowest block slot.
    std::vector<uint8_t> one = {200};
    uint8_t out = 0;
    ApplyPlaneWeight(wp.get(), &out, one.data(), 1, 1, 1, c.weight);
    EXPECT_EQ(out, c.expect_for_200) << c.weight;
  }
  // The block slots against the standard's formula on random blocks, weights and offsets.
  for (int round = 0; round < 300; ++round) {
    // log_wd covers 0 to 7, weight and offset -128 to 127, and rows 1 to 16. The 24 rows of the
    // buffer therefore always leave some below the block to check for stray writes.
    const int log_wd = static_cast<int>(rng() % 8), weight = static_cast<int>(rng() % 256) - 128,
              offset = static_cast<int>(rng() % 256) - 128, rows = 1 + static_cast<int>(rng() % 16);
    const int width = 4 << (round % 3);
    for (auto& v : src) v = static_cast<uint8_t>(rng());
    std::fill(dst.begin(), dst.end(), 7);
    const auto slot = width == 4 ? wp->WeightW4 : (width == 8 ? wp->WeightW8 : wp->WeightW16);
    // The target starts one sample into its row and the source two, so neither pointer sits at the
    // start of its buffer and target index i corresponds to source index i + 1.
    slot(dst.data() + 1, stride, src.data() + 2, stride, rows, log_wd, weight, offset);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < stride; ++x) {
        const size_t i = size_t(y) * stride + x;
        const bool inside = y < rows && x >= 1 && x < 1 + width;
        const int expect = inside ? Weighted(src[i + 1], log_wd, weight, offset) : 7;
        ASSERT_EQ(dst[i], expect) << "round " << round << " at " << x << "," << y;
      }
    }
  }
}

// ---- plane padding ----

TEST(PadPlane, FillsColumnsThenRows) {
  // With 3 columns and 2 rows of padding the plane grows to 8 by 5 inside a buffer of 9 by 6. The
  // last column and the last row must keep 0xEE.
  const int w = 5, rows = 3, stride = 9;
  std::vector<uint8_t> plane(size_t(stride) * 6, 0xEE);
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < w; ++x) plane[size_t(y) * stride + x] = static_cast<uint8_t>(10 * y + x);
  }
  // The added rows repeat row 2 with its padding included, so the corner holds 24 as well.
  ns_util::PadPlane(rows, plane.data(), w, stride, 3, 2);
  const std::vector<uint8_t> expect = {
      0,  1,  2,  3,  4,  4,  4,  4,  0xEE,  //
      10, 11, 12, 13, 14, 14, 14, 14, 0xEE,  //
      20, 21, 22, 23, 24, 24, 24, 24, 0xEE,  //
      20, 21, 22, 23, 24, 24, 24, 24, 0xEE,  //
      20, 21, 22, 23, 24, 24, 24, 24, 0xEE,  //
      0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(plane, expect);
  // No padding asked: nothing changes.
  std::vector<uint8_t> copy = plane;
  ns_util::PadPlane(rows, plane.data(), w, stride, 0, 0);
  EXPECT_EQ(plane, copy);
}

}  // namespace
