// The deblocking filter's row mode and its wavefront row jobs filter a picture exactly as the
// deferred mode does; row jobs give up when the filter is stopped and refuse null jobs; a P_Skip
// macroblock's strengths follow the edge rules against every kind of neighbour; a macroblock edge
// takes the thresholds of its sides' averaged QPs over the whole range of QPs and offsets.
#include "codec/avc/deblock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "codec/avc/mb_info.h"
#include "codec/tests/deblock_standard_tables.h"
#include "codec/util/cpu.h"
#include "codec/util/thread_pool.h"

namespace ns_avc {
namespace {

struct Planes {
  int ys = 0, cs = 0;
  std::vector<uint8_t> y, u, v;
};

// A filter with random strengths, QPs and settings for a picture of w x h macroblocks, and
// random (blocky) samples to filter.
class DeblockFixture {
 public:
  DeblockFixture(int w, int h, uint32_t seed) : w_(w), h_(h) {
    std::mt19937 rng(seed);
    filter_.reset(hvqCDeblock::Create(nullptr, 0));
    EXPECT_EQ(filter_->AllocBuffers(w * h), 0u);
    planes_.ys = w * 16 + 16;
    planes_.cs = w * 8 + 8;
    filter_->SetGeometry(w, planes_.ys, planes_.cs);
    filter_->set_deferred(true);
    filter_->SelectMode();
    qp_.resize(static_cast<size_t>(w * h));
    for (int mb = 0; mb < w * h; ++mb) {
      const int mx = mb % w, my = mb / w;
      qp_[static_cast<size_t>(mb)] = static_cast<uint8_t>(20 + rng() % 32);
      // Mostly filtered, some macroblocks off, offsets over the whole range.
      const uint8_t idc = rng() % 8 == 0 ? 1 : 0;
      filter_->FillSettings(mb, 1, idc, static_cast<uint8_t>(rng() % 25), static_cast<uint8_t>(rng() % 25));
      filter_->FillChromaOffsets(mb, 1, static_cast<uint8_t>(rng() % 25), static_cast<uint8_t>(rng() % 25));
      uint8_t* rec = filter_->strength(mb);
      for (int i = 0; i < 32; ++i) {
        const bool mb_edge = (i % 16) < 4;
        const bool absent = mb_edge && (i < 16 ? mx == 0 : my == 0);
        rec[i] = absent ? 0 : static_cast<uint8_t>(mb_edge ? rng() % 5 : rng() % 4);
      }
    }
    planes_.y.resize(static_cast<size_t>(planes_.ys) * h * 16);
    planes_.u.resize(static_cast<size_t>(planes_.cs) * h * 8);
    planes_.v.resize(planes_.u.size());
    // Flat 4x4 blocks with small noise, so most edges pass the alpha and beta tests.
    for (auto* p : {&planes_.y, &planes_.u, &planes_.v}) {
      const int stride = p == &planes_.y ? planes_.ys : planes_.cs;
      for (size_t i = 0; i < p->size(); ++i) {
        const int x = static_cast<int>(i % static_cast<size_t>(stride)), yy = static_cast<int>(i / static_cast<size_t>(stride));
        (*p)[i] = static_cast<uint8_t>(100 + ((x / 4 * 7 + yy / 4 * 13) % 23) + rng() % 3);
      }
    }
  }

  Planes Deferred() {
    Planes p = planes_;
    filter_->FilterRows(p.y.data(), p.u.data(), p.v.data(), qp_.data(), h_);
    return p;
  }
  Planes RowByRow() {
    Planes p = planes_;
    filter_->set_deferred(false);
    filter_->SelectMode();
    EXPECT_EQ(filter_->mode(), hvqCDeblock::kRowMode);
    for (int r = 0; r < h_; ++r) {
      filter_->FilterMbRow(p.y.data() + static_cast<size_t>(r) * 16 * p.ys, p.u.data() + static_cast<size_t>(r) * 8 * p.cs,
                           p.v.data() + static_cast<size_t>(r) * 8 * p.cs, qp_.data() + r * w_, r * w_);
    }
    return p;
  }
  Planes RowJobs(int threads) {
    Planes p = planes_;
    filter_->SetRowJobs(p.y.data(), p.u.data(), p.v.data(), qp_.data(), h_);
    hvq::Result st = 0;
    ns_util::hvqCThreadMgr pool(threads, &st);
    EXPECT_EQ(st, 0u);
    for (int r = 0; r < h_; ++r) EXPECT_EQ(pool.Run(filter_.get(), r), 0u);
    pool.WaitAll();
    EXPECT_EQ(pool.TakeResult(), 0);
    return p;
  }
  hvqCDeblock& filter() { return *filter_; }
  Planes& planes() { return planes_; }
  std::vector<uint8_t>& qp() { return qp_; }

 private:
  int w_, h_;
  std::unique_ptr<hvqCDeblock> filter_;
  Planes planes_;
  std::vector<uint8_t> qp_;
};

void ExpectSame(const Planes& a, const Planes& b, const char* what) {
  EXPECT_TRUE(a.y == b.y) << what << ": luma differs";
  EXPECT_TRUE(a.u == b.u) << what << ": Cb differs";
  EXPECT_TRUE(a.v == b.v) << what << ": Cr differs";
}

// Widths cover the wavefront's chunk sizes: 1 (below 640 samples), 4, 8 (1920) and 16.
class DeblockModes : public ::testing::TestWithParam<int> {};

TEST_P(DeblockModes, RowModeAndRowJobsMatchDeferred) {
  const int w = GetParam();
  DeblockFixture fx(w, 6, static_cast<uint32_t>(w));
  const Planes original = fx.planes();
  const Planes deferred = fx.Deferred();
  ASSERT_FALSE(deferred.y == original.y) << "the fixture must make the filter change samples";
  ExpectSame(fx.RowByRow(), deferred, "row mode");
  for (int threads = 2; threads <= 4; ++threads) ExpectSame(fx.RowJobs(threads), deferred, "row jobs");
}

INSTANTIATE_TEST_SUITE_P(Widths, DeblockModes, ::testing::Values(7, 45, 120, 170));

TEST(Deblock, StoppedFilterReleasesAWaitingRowJob) {
  DeblockFixture fx(7, 3, 1);
  Planes& p = fx.planes();
  fx.filter().SetRowJobs(p.y.data(), p.u.data(), p.v.data(), fx.qp().data(), 3);
  hvq::Result result = 0;
  // Row 1 waits for row 0, which never runs.
  std::thread job([&] { result = fx.filter().Run(1); });
  fx.filter().Stop();
  job.join();
  EXPECT_EQ(result, hvqCDeblock::kStopped);
  // A row without a row above does not wait, stopped or not.
  EXPECT_EQ(fx.filter().Run(0), 0u);
}

TEST(Deblock, NullAndOutOfRangeJobsAreRefused) {
  DeblockFixture fx(7, 3, 2);
  EXPECT_EQ(fx.filter().Run(0), hvqCDeblock::kNullJob);  // no planes yet
  Planes& p = fx.planes();
  fx.filter().SetRowJobs(p.y.data(), p.u.data(), p.v.data(), fx.qp().data(), 3);
  EXPECT_EQ(fx.filter().Run(-1), hvqCDeblock::kNullJob);
  EXPECT_EQ(fx.filter().Run(3), hvqCDeblock::kNullJob);
  fx.filter().SetRowJobs(nullptr, nullptr, nullptr, nullptr, 3);
  EXPECT_EQ(fx.filter().Run(0), hvqCDeblock::kNullJob);
}

TEST(Deblock, AllocationFailureLeavesNoBuffers) {
  std::unique_ptr<hvqCDeblock> d(hvqCDeblock::Create(nullptr, 0));
  ASSERT_EQ(d->AllocBuffers(10), 0u);
  EXPECT_EQ(d->capacity(), 10);
  EXPECT_EQ(d->AllocBuffers(0), hvqCDeblock::kAllocFailed);
  EXPECT_EQ(d->capacity(), 0);
}

using codec_test::kStdAlpha;
using codec_test::kStdBeta;
using codec_test::kStdTc0;

// QPc by qPI, as the standard gives it.
int StdChromaQp(int qpi) {
  static const int kAbove29[22] = {29, 30, 31, 32, 32, 33, 34, 34, 35, 35, 36,
                                   36, 37, 37, 37, 38, 38, 38, 39, 39, 39, 39};
  return qpi < 30 ? qpi : kAbove29[qpi - 30];
}

// The left edge of the second of two macroblocks in a row, each side with its own QP, under
// every pair of filter offsets and chroma offsets at and between the ends of their range: the
// row filter changes exactly what the plain edge routines change given the thresholds the
// standard derives (indexA and indexB from the averaged QP plus the offsets, each chroma side
// through its QPc). Normal and strong edges, with the portable and the machine's kernels.
TEST(DeblockThresholds, MacroblockEdgesTakeTheThresholdsOfTheirAveragedQps) {
  const int qps[] = {0, 17, 29, 38, 51};
  const int offsets[][2] = {{-12, 12}, {-5, 7}, {0, 0}, {7, -5}, {12, -12}};  // FilterOffsetA, B
  const int chroma[][2] = {{-12, -12}, {12, 12}, {-9, 8}, {0, 0}};             // Cb, Cr offsets
  const uint8_t strengths[][4] = {{1, 2, 3, 0}, {3, 1, 0, 2}, {4, 4, 4, 4}};
  int changed = 0;
  for (const uint32_t flags : {0u, ns_util::CpuFlags()}) {
    std::unique_ptr<hvqCDeblock> f(hvqCDeblock::Create(nullptr, flags));
    ASSERT_EQ(f->AllocBuffers(2), 0u);
    const int ys = 48, cs = 24;
    f->SetGeometry(2, ys, cs);
    std::mt19937 rng(7);
    for (const int qp_p : qps) {
      for (const int qp_q : qps) {
        for (const auto& off : offsets) {
          for (const auto& co : chroma) {
            for (const auto& bs : strengths) {
              SCOPED_TRACE(testing::Message() << "flags " << flags << " qp " << qp_p << "/" << qp_q << " offsets "
                                              << off[0] << "," << off[1] << " chroma " << co[0] << "," << co[1]
                                              << " bS " << int(bs[0]) << int(bs[1]) << int(bs[2]) << int(bs[3]));
              f->FillSettings(0, 2, 0, static_cast<uint8_t>(off[0] + 12), static_cast<uint8_t>(off[1] + 12));
              f->FillChromaOffsets(0, 2, static_cast<uint8_t>(co[0] + 12), static_cast<uint8_t>(co[1] + 12));
              std::memset(f->strength(0), 0, 64);
              std::memcpy(f->strength(1), bs, 4);
              // Two flat sides a step apart with a little noise: most lines pass the tests.
              const int step = 1 + static_cast<int>(rng() % 12);
              std::vector<uint8_t> y(static_cast<size_t>(ys) * 16), u(static_cast<size_t>(cs) * 8), v(u.size());
              for (auto* p : {&y, &u, &v}) {
                const int stride = p == &y ? ys : cs, half = p == &y ? 16 : 8;
                for (size_t i = 0; i < p->size(); ++i) {
                  const int x = static_cast<int>(i % static_cast<size_t>(stride));
                  (*p)[i] = static_cast<uint8_t>(120 + (x >= half ? step : 0) + rng() % 3);
                }
              }
              // What the standard's thresholds give through the plain routines.
              const std::vector<uint8_t> y0 = y, u0 = u, v0 = v;
              std::vector<uint8_t> ey = y, eu = u, ev = v;
              const int qav = (qp_p + qp_q + 1) >> 1;
              const int ia = std::clamp(qav + off[0], 0, 51), ib = std::clamp(qav + off[1], 0, 51);
              uint8_t tc0[4];
              for (int i = 0; i < 4; ++i) tc0[i] = bs[i] == 0 ? 255 : static_cast<uint8_t>(kStdTc0[ia][std::min<int>(bs[i], 3) - 1]);
              const bool strong = bs[0] == 4;
              if (kStdAlpha[ia] != 0 && kStdBeta[ib] != 0) {
                if (strong) deblock_luma_v_strong_c(ey.data() + 16, ys, kStdAlpha[ia], kStdBeta[ib]);
                else deblock_luma_v_normal_c(ey.data() + 16, ys, kStdAlpha[ia], kStdBeta[ib], tc0);
              }
              for (int c = 0; c < 2; ++c) {
                const int side_p = StdChromaQp(std::clamp(qp_p + co[c], 0, 51));
                const int side_q = StdChromaQp(std::clamp(qp_q + co[c], 0, 51));
                const int cav = (side_p + side_q + 1) >> 1;
                const int ca = std::clamp(cav + off[0], 0, 51), cb = std::clamp(cav + off[1], 0, 51);
                if (kStdAlpha[ca] == 0 || kStdBeta[cb] == 0) continue;
                uint8_t ctc[4];
                for (int i = 0; i < 4; ++i) ctc[i] = bs[i] == 0 ? 255 : static_cast<uint8_t>(kStdTc0[ca][std::min<int>(bs[i], 3) - 1]);
                std::vector<uint8_t> other = c ? eu : ev;  // the routines filter both planes: one is a scratch copy
                uint8_t* plane = (c ? ev : eu).data() + 8;
                if (strong) deblock_chroma_v_strong_c(c ? other.data() + 8 : plane, c ? plane : other.data() + 8, cs, kStdAlpha[ca], kStdBeta[cb]);
                else deblock_chroma_v_normal_c(c ? other.data() + 8 : plane, c ? plane : other.data() + 8, cs, kStdAlpha[ca], kStdBeta[cb], ctc);
              }
              const uint8_t qp[2] = {static_cast<uint8_t>(qp_p), static_cast<uint8_t>(qp_q)};
              f->FilterMbRow(y.data(), u.data(), v.data(), qp, 0);
              EXPECT_TRUE(y == ey) << "luma";
              EXPECT_TRUE(u == eu) << "Cb";
              EXPECT_TRUE(v == ev) << "Cr";
              changed += ey != y0 || eu != u0 || ev != v0;
            }
          }
        }
      }
    }
  }
  EXPECT_GT(changed, 1000) << "the fixture must make the filter change samples";
}

// A P_Skip macroblock (the centre of 3 x 3, vector (8, -8), first reference) against a left and
// a top neighbour of each kind: 4 facing intra, 2 on segments whose neighbouring block has
// coefficients, 1 where the reference differs or a vector component differs by 4 quarter samples
// or more, else 0; the internal edges are 0. The skip entry and the general entry give the
// record the rules give, with the portable and the machine's kernels, and so does the skip run's
// entry wherever its left neighbour may be the skipped macroblock before it in the same slice.
struct SkipNeighbour {
  const char* what;
  uint8_t type;
  uint16_t coded;       // 4x4 blocks with coefficients (raster)
  int dx, dy;           // vector of every block, against the skipped macroblock's
  int ref;              // 0: the same picture, 1: another
  int odd_dx;           // added to the x of blocks 5 and 13 (a second motion)
  uint8_t left[4], top[4];  // strengths when it is the left / the top neighbour
};

TEST(DeblockSkip, SkippedMacroblockEdgesFollowTheRules) {
  const SkipNeighbour cases[] = {
      {"intra", MB_I_16x16, 0, 0, 0, 0, 0, {4, 4, 4, 4}, {4, 4, 4, 4}},
      {"skip, same motion", MB_P_SKIP, 0, 0, 0, 0, 0, {0, 0, 0, 0}, {0, 0, 0, 0}},
      {"skip, x apart by 3", MB_P_SKIP, 0, 3, 0, 0, 0, {0, 0, 0, 0}, {0, 0, 0, 0}},
      {"skip, x apart by 4", MB_P_SKIP, 0, 4, 0, 0, 0, {1, 1, 1, 1}, {1, 1, 1, 1}},
      {"skip, y apart by -3", MB_P_SKIP, 0, 0, -3, 0, 0, {0, 0, 0, 0}, {0, 0, 0, 0}},
      {"skip, y apart by -4", MB_P_SKIP, 0, 0, -4, 0, 0, {1, 1, 1, 1}, {1, 1, 1, 1}},
      {"16x16, other picture", MB_P_16x16, 0, 0, 0, 1, 0, {1, 1, 1, 1}, {1, 1, 1, 1}},
      // Blocks 3 and 15 are on the right column (left edge segments 0, 3); 13 and 15 on the
      // bottom row (top edge segments 1, 3).
      {"16x16 with coefficients", MB_P_16x16, (1u << 3) | (1u << 15) | (1u << 13), 0, 0, 0, 0, {2, 0, 0, 2}, {0, 2, 0, 2}},
      {"8x8, two motions", MB_P_8x8, 0, 0, 0, 0, -4, {0, 0, 0, 0}, {0, 1, 0, 0}},
      {"8x8, two motions, coefficients", MB_P_8x8, 1u << 7, 0, 0, 0, 5, {0, 2, 0, 0}, {0, 1, 0, 0}},
  };
  static const int kPictures[2] = {0, 0};
  const void* const pic_a = &kPictures[0];
  const void* const pic_b = &kPictures[1];
  const hvqMv v{8, -8};
  for (const uint32_t flags : {0u, ns_util::CpuFlags()}) {
    std::unique_ptr<hvqCDeblock> d(hvqCDeblock::Create(nullptr, flags));
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->AllocBuffers(9), 0u);
    d->SetGeometry(3, 64, 32);
    hvqMbInfoPlanes planes;
    ASSERT_EQ(planes.Allocate(9, false), 0u);
    std::vector<uint16_t> coded(9, 0);
    std::vector<const void*> ref(36, pic_a);
    const hvqStrengthInputs in{&planes, coded.data(), ref.data()};
    for (const SkipNeighbour& c : cases) {
      for (int mb = 0; mb < 9; ++mb) {
        planes.mb_type[mb] = MB_P_SKIP;
        coded[static_cast<size_t>(mb)] = 0;
        for (int k = 0; k < 16; ++k) planes.mv[mb][k] = v;
        for (int q = 0; q < 4; ++q) ref[static_cast<size_t>(mb) * 4 + q] = pic_a;
      }
      for (const int n : {3, 1}) {  // the left and the top neighbour of macroblock 4
        planes.mb_type[n] = c.type;
        coded[static_cast<size_t>(n)] = c.coded;
        for (int k = 0; k < 16; ++k) {
          planes.mv[n][k] = hvqMv{static_cast<int16_t>(v.x + c.dx + (k == 5 || k == 13 ? c.odd_dx : 0)),
                                  static_cast<int16_t>(v.y + c.dy)};
        }
        for (int q = 0; q < 4; ++q) ref[static_cast<size_t>(n) * 4 + q] = IsIntraMb(c.type) ? nullptr : (c.ref ? pic_b : pic_a);
      }
      uint8_t want[32] = {};
      std::memcpy(want, c.left, 4);
      std::memcpy(want + 16, c.top, 4);
      // The run's entry: a left neighbour skipped on the same picture, in the slice.
      const bool run_left = c.type == MB_P_SKIP && c.coded == 0 && c.ref == 0 && c.odd_dx == 0;
      static const char* const kEntry[3] = {", skip entry", ", general entry", ", skip run entry"};
      for (int entry = 0; entry < 3; ++entry) {
        for (const uint8_t idc : {uint8_t{0}, uint8_t{2}, uint8_t{1}}) {
          // A slice from macroblock 4 leaves both edges to the slice edge pass, one from
          // macroblock 2 the top edge; idc 1 filters nothing.
          for (const int first : {0, 2, 4}) {
            if (entry == 2 && (!run_left || first > 3)) continue;
            d->FillSettings(0, 9, idc, 12, 12);
            uint8_t* rec = d->strength(4);
            std::memset(rec, 0xAB, 32);
            if (entry == 0) {
              d->CalcSkipMbStrength(4, 1, in, 1, first);
            } else if (entry == 1) {
              d->CalcMbStrength(4, 1, in, 0, 1, first);
            } else {
              d->CalcSkipRunMbStrength(4, 1, in, first, v, planes.mv[3][0]);
            }
            uint8_t expect[32] = {};
            if (idc != 1 && first <= 3) std::memcpy(expect, want, 4);
            if (idc != 1 && first <= 1) std::memcpy(expect + 16, want + 16, 4);
            for (int i = 0; i < 32; ++i) {
              EXPECT_EQ(rec[i], expect[i]) << c.what << ", byte " << i << ", idc " << int{idc} << ", first " << first
                                           << kEntry[entry] << ", flags " << flags;
            }
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace ns_avc
