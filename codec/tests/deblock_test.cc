// The deblocking filter's row mode and its wavefront row jobs filter a picture exactly as the
// deferred mode does; row jobs give up when the filter is stopped and refuse null jobs.
#include "codec/avc/deblock.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <thread>
#include <vector>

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

}  // namespace
}  // namespace ns_avc
