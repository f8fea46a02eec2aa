// Several engines converting and scaling on several threads at once, each on its own pools:
// the results equal one thread's, each banded algorithm makes one pool, and the worker threads
// stay bounded.
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "codec/util/cpu.h"
#include "codec/util/thread_pool.h"
#include "tools/testing/proc.h"
#include "tools/testing/wait.h"
#include "vpp/chroma_upsample.h"
#include "vpp/clahe.h"
#include "vpp/denoise.h"
#include "vpp/dering.h"
#include "vpp/face_beautification.h"
#include "vpp/temporal_denoise.h"
#include "vpp/tests/vpp_pictures.h"
#include "vpp/vpp_wrapper.h"

namespace {

using vpp_test::CoreOverride;
using vpp_test::Pic;

struct Lane {
  std::unique_ptr<ns_vpp::hvqCVppWrapper> vpp{ns_vpp::hvqCVppWrapper::Create()};
  Pic converted{BGRX32, 1280, 720};
  Pic scaled{I420, 960, 540};
  bool ok = true;
};

TEST(VppThreads, EnginesOnSeveralThreads) {
  CoreOverride cores(8);
  Pic src(I420, 1280, 720);
  src.Fill(77);
  // The reference: one thread, no slices.
  Pic want_rgb(BGRX32, 1280, 720), want_scaled(I420, 960, 540);
  {
    std::unique_ptr<ns_vpp::hvqCVppWrapper> ref(ns_vpp::hvqCVppWrapper::Create());
    int32_t one = 1;
    ASSERT_EQ(ref->SetParam(0x40000001, &one), 0u);
    ASSERT_EQ(ref->Process(1, &src.rec, &want_rgb.rec), 0u);
  }
  {
    CoreOverride single(1);
    std::unique_ptr<ns_vpp::hvqCVppWrapper> ref(ns_vpp::hvqCVppWrapper::Create());
    ASSERT_EQ(ref->Process(3, &src.rec, &want_scaled.rec), 0u);
  }

  constexpr int kLanes = 3, kCalls = 100;
  // A thread started and joined first, so that threads the runtime starts with the first one
  // (a sanitizer's own) are in the baseline.
  std::thread([] {}).join();
  const int baseline = tqn::test::thread_count();
  const int64_t pools_before = ns_util::ThreadMgrsMade();
  std::vector<std::unique_ptr<Lane>> lanes;
  for (int i = 0; i < kLanes; ++i) lanes.push_back(std::make_unique<Lane>());
  // Each lane runs its calls in two halves; the thread count is taken after each half.
  int threads_at[2] = {0, 0};
  for (int half = 0; half < 2; ++half) {
    std::vector<std::thread> threads;
    for (auto& lane : lanes) {
      threads.emplace_back([&src, l = lane.get()] {
        for (int call = 0; call < kCalls / 2; ++call) {
          l->ok = l->ok && l->vpp->Process(1, &src.rec, &l->converted.rec) == 0u;
          l->ok = l->ok && l->vpp->Process(3, &src.rec, &l->scaled.rec) == 0u;
        }
      });
    }
    for (auto& t : threads) t.join();
    threads_at[half] = tqn::test::thread_count();
  }
  // One pool for each engine, one for its converter and one for its scaler.
  const int64_t pools = ns_util::ThreadMgrsMade() - pools_before;
  EXPECT_EQ(pools, 3 * kLanes);
  EXPECT_LE(threads_at[1], baseline + 8 * pools);
  EXPECT_EQ(threads_at[1], threads_at[0]);
  for (auto& lane : lanes) {
    EXPECT_TRUE(lane->ok);
    EXPECT_EQ(lane->converted.buf[0], want_rgb.buf[0]);
    EXPECT_EQ(lane->scaled.PackedAll(), want_scaled.PackedAll());
  }
  lanes.clear();
  // The workers have left their loops; they are gone from the task list once reaped.
  EXPECT_TRUE(tqn::test::wait_until([&] { return tqn::test::thread_count() <= baseline; }, 30));
}

// Spatial denoise in bands: eight cores cut 1080 rows into seven bands of 134 and one of 142,
// 640x360 stays on the calling thread, and banded output (direct and through the engine)
// equals the one-band output byte for byte.
TEST(VppThreads, DenoiseBandsEqualOneBand) {
  Pic src(I420, 1920, 1080);
  src.Fill(19);
  Pic one(I420, 1920, 1080), banded(I420, 1920, 1080), engine(I420, 1920, 1080);
  int32_t rect[4] = {0, 0, 1920, 1080};
  const auto run = [&](Pic* t, uint32_t flags) {
    std::unique_ptr<ns_vpp::hvqCDenoise> d(ns_vpp::hvqCDenoise::Create(flags));
    t->rec.paramBlock = rect;
    t->rec.paramBlockSize = 16;
    EXPECT_EQ(d->Process(&src.rec, &t->rec), 0u);
    t->rec.paramBlock = nullptr;
    return d;
  };
  {
    CoreOverride single(1);
    EXPECT_EQ(run(&one, 0)->thread_count(), 1);
  }
  CoreOverride cores(8);
  const int64_t jobs_before = ns_util::ThreadJobsHandedOver();
  // The bands run the optimised row forms of the machine's flag word: the same bytes.
  auto d = run(&banded, ns_util::CpuFlags());
  ASSERT_EQ(d->thread_count(), 8);
  EXPECT_EQ(ns_util::ThreadJobsHandedOver() - jobs_before, 8);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(d->job(i).band.y, 134 * i) << i;
    EXPECT_EQ(d->job(i).band.height, i < 7 ? 134 : 142) << i;
    EXPECT_EQ(d->job(i).band.width, 1920) << i;
  }
  EXPECT_EQ(banded.PackedAll(), one.PackedAll());
  std::unique_ptr<ns_vpp::hvqCVppWrapper> vpp(ns_vpp::hvqCVppWrapper::Create());
  ASSERT_EQ(vpp->Process(4, &src.rec, &engine.rec), 0u);
  EXPECT_EQ(engine.PackedAll(), one.PackedAll());

  Pic small_src(I420, 640, 360), small_dst(I420, 640, 360);
  small_src.Fill(3);
  int32_t small_rect[4] = {0, 0, 640, 360};
  small_dst.rec.paramBlock = small_rect;
  small_dst.rec.paramBlockSize = 16;
  ASSERT_EQ(d->Process(&small_src.rec, &small_dst.rec), 0u);
  EXPECT_EQ(d->thread_count(), 1);
}

// Deringing's direction and filter passes in bands (a full wait between them: the filter pass
// reads neighbouring bands' primary results) equal one band byte for byte; 480x272 stays on the
// calling thread.
TEST(VppThreads, DeringBandsEqualOneBand) {
  Pic src(I420, 1280, 720);
  uint32_t s = 77;
  for (int64_t y = 0; y < src.rows(0); ++y) {
    for (int64_t x = 0; x < src.row_bytes(0); ++x) {
      s = s * 1103515245u + 12345u;
      src.at(0, x, y) = static_cast<uint8_t>(((x / 13 + y / 11) % 2 ? 60 : 190) + (s >> 16) % 9);
    }
  }
  Pic one(I420, 1280, 720), banded(I420, 1280, 720);
  {
    CoreOverride single(1);
    std::unique_ptr<ns_vpp::hvqCDering> d(ns_vpp::hvqCDering::Create(0));
    ASSERT_EQ(d->Process(&src.rec, &one.rec), 0u);
    EXPECT_EQ(d->thread_count(), 1);
  }
  CoreOverride cores(8);
  // The bands run the optimised forms of the machine's flag word: the same bytes.
  std::unique_ptr<ns_vpp::hvqCDering> d(ns_vpp::hvqCDering::Create(ns_util::CpuFlags()));
  const int64_t jobs_before = ns_util::ThreadJobsHandedOver();
  ASSERT_EQ(d->Process(&src.rec, &banded.rec), 0u);
  EXPECT_GT(d->thread_count(), 1);
  EXPECT_EQ(ns_util::ThreadJobsHandedOver() - jobs_before, 2 * d->thread_count());
  EXPECT_EQ(banded.PackedAll(), one.PackedAll());
  EXPECT_NE(banded.Packed(0), src.Packed(0));
  Pic small(I420, 480, 272), small_out(I420, 480, 272);
  small.Fill(2);
  ASSERT_EQ(d->Process(&small.rec, &small_out.rec), 0u);
  EXPECT_EQ(d->thread_count(), 1);
}

// A picture with edges, gradients and noise in every plane.
void FillTextured(Pic* p, uint32_t seed) {
  uint32_t s = seed;
  for (int q = 0; q < 3; ++q) {
    for (int64_t y = 0; y < p->rows(q); ++y) {
      for (int64_t x = 0; x < p->row_bytes(q); ++x) {
        s = s * 1103515245u + 12345u;
        const int base = ((x / 29 + y / 17) % 3) * 70 + static_cast<int>((x + y) % 40);
        p->at(q, x, y) = static_cast<uint8_t>(base + (s >> 16) % 13);
      }
    }
  }
}

// Face beautification's three rounds (row bands; half-resolution column bands for the column
// passes and the combine; full-resolution column bands for the enlargement and the blend)
// equal the single-thread pipeline byte for byte.
TEST(VppThreads, FaceBeautificationBandsEqualOneThread) {
  Pic src(I420, 1280, 720);
  FillTextured(&src, 5);
  Pic one(I420, 1280, 720), banded(I420, 1280, 720);
  {
    CoreOverride single(1);
    std::unique_ptr<ns_vpp::hvqCFaceBeautification> f(ns_vpp::hvqCFaceBeautification::Create(0));
    ASSERT_EQ(f->Process(&src.rec, &one.rec), 0u);
    EXPECT_EQ(f->thread_count(), 1);
  }
  for (int cores : {2, 3, 8}) {
    CoreOverride many(cores);
    // The bands run the optimised forms of the machine's flag word: the same bytes.
    std::unique_ptr<ns_vpp::hvqCFaceBeautification> f(ns_vpp::hvqCFaceBeautification::Create(ns_util::CpuFlags()));
    const int64_t jobs_before = ns_util::ThreadJobsHandedOver();
    ASSERT_EQ(f->Process(&src.rec, &banded.rec), 0u);
    EXPECT_GT(f->thread_count(), 1) << cores;
    EXPECT_EQ(ns_util::ThreadJobsHandedOver() - jobs_before, 3 * f->thread_count());
    EXPECT_EQ(banded.PackedAll(), one.PackedAll()) << cores;
  }
  EXPECT_NE(one.Packed(0), src.Packed(0));
}

// Chroma upsampling in bands of chroma rows (each job with its own statistics, use flags and
// fallback scratch) equals one band; 640x360 stays on the calling thread.
TEST(VppThreads, ChromaUpsampleBandsEqualOneBand) {
  Pic src(I420, 1920, 1080);
  FillTextured(&src, 9);
  Pic one(I444, 1920, 1080), banded(I444, 1920, 1080);
  const uint32_t machine = ns_util::CpuFlags();
  ns_util::CpuOverride o;
  o.brand = "intel i7";  // level 2 whatever the core count
  o.physical_cores = 1;
  ns_util::SetCpuOverride(&o);
  std::unique_ptr<ns_vpp::hvqCChromaUpsample> single(ns_vpp::hvqCChromaUpsample::Create(0));
  o.physical_cores = 8;
  ns_util::SetCpuOverride(&o);
  // The bands run the optimised forms of the machine's flag word: the same bytes.
  std::unique_ptr<ns_vpp::hvqCChromaUpsample> many(ns_vpp::hvqCChromaUpsample::Create(machine));
  ns_util::SetCpuOverride(nullptr);
  ASSERT_EQ(single->Process(&src.rec, &one.rec), 0u);
  EXPECT_EQ(single->thread_count(), 1);
  const int64_t jobs_before = ns_util::ThreadJobsHandedOver();
  ASSERT_EQ(many->Process(&src.rec, &banded.rec), 0u);
  EXPECT_GT(many->thread_count(), 1);
  EXPECT_EQ(ns_util::ThreadJobsHandedOver() - jobs_before, many->thread_count());
  EXPECT_EQ(banded.PackedAll(), one.PackedAll());
  Pic small(I420, 640, 360), small_out(I444, 640, 360);
  FillTextured(&small, 3);
  ASSERT_EQ(many->Process(&small.rec, &small_out.rec), 0u);
  EXPECT_EQ(many->thread_count(), 1);
}

// Contrast enhancement on two bands (histograms and mapping) equals one band, picture after
// picture (the table carries over).
TEST(VppThreads, ClaheBandsEqualOneBand) {
  std::vector<std::unique_ptr<Pic>> pics;
  for (int i = 0; i < 3; ++i) {
    pics.push_back(std::make_unique<Pic>(I420, 1280, 720));
    uint32_t s = 9 + i;
    for (int64_t y = 0; y < 720; ++y)
      for (int x = 0; x < 1280; ++x) {
        s = s * 1103515245u + 12345u;
        pics.back()->at(0, x, y) = static_cast<uint8_t>(30 + i * 20 + (x + y) / 40 + (s >> 16) % 7);
      }
  }
  std::vector<std::vector<uint8_t>> one;
  {
    CoreOverride single(1);
    std::unique_ptr<ns_vpp::hvqCCLAHE> c(ns_vpp::hvqCCLAHE::Create());
    for (auto& p : pics) {
      Pic t(I420, 1280, 720);
      ASSERT_EQ(c->Process(&p->rec, &t.rec), 0u);
      EXPECT_EQ(c->thread_count(), 1);
      one.push_back(t.PackedAll());
    }
  }
  CoreOverride cores(8);
  std::unique_ptr<ns_vpp::hvqCCLAHE> c(ns_vpp::hvqCCLAHE::Create());
  for (size_t i = 0; i < pics.size(); ++i) {
    Pic t(I420, 1280, 720);
    ASSERT_EQ(c->Process(&pics[i]->rec, &t.rec), 0u);
    EXPECT_EQ(c->thread_count(), 2);
    EXPECT_EQ(t.PackedAll(), one[i]) << i;
  }
}

// Temporal denoise in bands of block rows: a noisy 1280x384 stream analysed and filtered on
// eight workers equals the same stream on the calling thread, picture by picture, through the
// watching, warming and filtering states.
TEST(VppThreads, TemporalDenoiseBandsEqualOneBand) {
  const uint32_t machine = ns_util::CpuFlags();
  ns_util::CpuOverride o;
  o.brand = "Plain Test Processor";
  o.processors = 1;
  o.physical_cores = 1;
  ns_util::SetCpuOverride(&o);
  std::unique_ptr<ns_vpp::hvqCTemporalDenoise> one(ns_vpp::hvqCTemporalDenoise::Create(0));
  o.physical_cores = 8;
  ns_util::SetCpuOverride(&o);
  // The bands run the optimised forms of the machine's flag word: the same bytes.
  std::unique_ptr<ns_vpp::hvqCTemporalDenoise> banded(ns_vpp::hvqCTemporalDenoise::Create(machine));
  ns_util::SetCpuOverride(nullptr);

  Pic clean(I420, 1280, 384);
  for (int p = 0; p < 3; ++p) {
    for (int64_t y = 0; y < clean.rows(p); ++y) {
      for (int64_t x = 0; x < clean.row_bytes(p); ++x) {
        clean.row(p, y)[x] = static_cast<uint8_t>(40 + (x * 3 + y * 5) % 160);
      }
    }
  }
  const auto pool = vpp_test::NoisyCopies(clean, 6.0, 10, 99);
  Pic a(I420, 1280, 384), b(I420, 1280, 384);
  bool filtered = false;
  int i = 0;
  for (; i < 260 && !(filtered && banded->on_run() > 8); ++i) {
    const Pic& in = *pool[i % pool.size()];
    int32_t wa = 0, wb = 0;
    int32_t *pa = &wa, *pb = &wb;
    ASSERT_EQ(one->Option(0, const_cast<hvqVppPicture*>(&in.rec), &pa), 0u);
    ASSERT_EQ(banded->Option(0, const_cast<hvqVppPicture*>(&in.rec), &pb), 0u);
    ASSERT_EQ(wa, wb) << i;
    ASSERT_EQ(one->Process(const_cast<hvqVppPicture*>(&in.rec), &a.rec), 0u);
    ASSERT_EQ(banded->Process(const_cast<hvqVppPicture*>(&in.rec), &b.rec), 0u);
    ASSERT_EQ(a.PackedAll(), b.PackedAll()) << i;
    filtered |= banded->on_run() > 4;
  }
  EXPECT_TRUE(filtered) << i;
  EXPECT_EQ(one->thread_count(), 1);
  ASSERT_EQ(banded->thread_count(), 8);
  for (int j = 0; j < 8; ++j) {
    EXPECT_EQ(banded->job(j).first_row, 3 * j);
    EXPECT_EQ(banded->job(j).end_row, 3 * j + 3);
  }
  for (int p = 0; p < 3; ++p) {
    EXPECT_EQ(std::vector<uint8_t>(one->threshold_map(p), one->threshold_map(p) + 80 * 24),
              std::vector<uint8_t>(banded->threshold_map(p), banded->threshold_map(p) + 80 * 24));
  }
}

}  // namespace
