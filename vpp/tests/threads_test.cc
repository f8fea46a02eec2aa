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

}  // namespace
