/*
 * Runs a real worker pool with jobs whose start and finish the tests control, then checks the
 * pool's ordering, result keeping and thread-count rules. Gated jobs report that they started,
 * block until the test opens their gate, and append to a mutex-guarded log whose order shows when
 * a blocked submission was released. Counting jobs check totals under load and the form that runs
 * work in the calling thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "codec/util/thread_pool.h"
#include "platform/sync/sync.h"
#include "platform/thread/thread.h"

namespace {

using ns_util::hvqCThreadMgr;
using ns_util::hvqCThreadMgrWrapper;

// Jobs block on their own gate; each records its end in a shared log.
class GatedJobs : public ns_util::hvqIThreadRoutine {
 public:
  explicit GatedJobs(int n) {
    for (int i = 0; i < n; ++i) gates.push_back(std::make_unique<plat::sync::event>(true, false));
  }
  hvq::Result Run(int arg) override {
    started.fetch_add(1);
    // Set after the increment, so a woken waiter sees the new count; the waiter rechecks the count
    // because several starts can share one signal.
    started_event.set();
    gates[static_cast<size_t>(arg)]->wait(plat::sync::kInfinite);
    Log("job" + std::to_string(arg));
    return arg == 3 ? 0xfb6effbfu : 0;
  }
  void Log(const std::string& s) {
    std::lock_guard<std::mutex> g(mu);
    log.push_back(s);
  }
  std::vector<std::unique_ptr<plat::sync::event>> gates;
  std::atomic<int> started{0};
  plat::sync::event started_event{false, false};
  std::mutex mu;
  std::vector<std::string> log;
};

TEST(ThreadPool, NinthRunWaitsForAFreeWorker) {
  GatedJobs jobs(9);
  hvqCThreadMgr pool(8, nullptr);
  for (int i = 0; i < 8; ++i) ASSERT_EQ(pool.Run(&jobs, i), 0u);
  while (jobs.started.load() < 8) jobs.started_event.wait(10000);
  plat::thread::thread caller;
  ASSERT_TRUE(caller.start([&] {
    EXPECT_EQ(pool.Run(&jobs, 8), 0u);
    jobs.Log("run9 returned");
  }));
  // Gates 0 to 4 and 6 to 8 stay shut, so job5 is the only job able to log before the blocked call
  // returns, even if job 8 starts at once.
  jobs.gates[5]->set();  // one worker becomes free
  ASSERT_TRUE(caller.join(60000));
  {
    std::lock_guard<std::mutex> g(jobs.mu);
    ASSERT_GE(jobs.log.size(), 2u);
    EXPECT_EQ(jobs.log[0], "job5");  // the 9th Run returned only after a job had finished
    EXPECT_EQ(jobs.log[1], "run9 returned");
  }
  for (auto& g : jobs.gates) g->set();
  // Job 3 failed, yet the wait itself reports 0; the failure comes out of TakeResult, which hands
  // it over once and then gives 0.
  EXPECT_EQ(pool.WaitAll(), 0u);
  EXPECT_EQ(pool.created(), 8);
  EXPECT_EQ(static_cast<uint32_t>(pool.TakeResult()), 0xfb6effbfu);
  EXPECT_EQ(pool.TakeResult(), 0);
}

TEST(ThreadPool, SingleForcedWorkerSerialises) {
  std::unique_ptr<hvqCThreadMgr> pool(hvqCThreadMgrWrapper::NewThreadMgr(1, 1));
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(pool->GetThreadNum(), 1);
  EXPECT_EQ(pool->WaitAll(), 0u);  // never ran a job
  GatedJobs jobs(2);
  ASSERT_EQ(pool->Run(&jobs, 0), 0u);
  plat::thread::thread caller;
  ASSERT_TRUE(caller.start([&] {
    EXPECT_EQ(pool->Run(&jobs, 1), 0u);
    jobs.Log("second run returned");
  }));
  jobs.gates[0]->set();
  ASSERT_TRUE(caller.join(60000));
  jobs.gates[1]->set();
  // The jobs object is destroyed before the pool, being declared later, so the worker must be
  // finished with it here.
  pool->WaitAll();
  std::lock_guard<std::mutex> g(jobs.mu);
  EXPECT_EQ(jobs.log[0], "job0");
  EXPECT_EQ(jobs.log[1], "second run returned");
}

class Counter : public ns_util::hvqIThreadRoutine {
 public:
  hvq::Result Run(int arg) override {
    sum.fetch_add(arg);
    return arg == 7 ? 0x12340001u : 0;
  }
  std::atomic<int> sum{0};
};

TEST(ThreadPool, ManyJobsAndTheInlineForm) {
  Counter c;
  {
    hvqCThreadMgr pool(4, nullptr);
    // Twenty rounds of 0 to 9 add 45 each, giving 900. The twenty failing jobs with argument 7
    // don't make Run fail.
    for (int i = 0; i < 200; ++i) ASSERT_EQ(pool.Run(&c, i % 10), 0u);
    pool.WaitAll();
    EXPECT_EQ(c.sum.load(), 900);
    EXPECT_LE(pool.created(), 4);
  }
  std::unique_ptr<hvqCThreadMgr> fake(hvqCThreadMgrWrapper::NewThreadMgr(1, 0));
  EXPECT_EQ(fake->GetThreadNum(), 1);
  EXPECT_EQ(fake->Run(&c, 1), 0u);
  // With 0 as the second factory argument, Run returns the job's own result; the later success
  // leaves this failure stored for TakeResult.
  EXPECT_EQ(fake->Run(&c, 7), 0x12340001u);
  EXPECT_EQ(fake->Run(&c, 2), 0u);
  EXPECT_EQ(fake->TakeResult(), 0x12340001);
  EXPECT_EQ(fake->TakeResult(), 0);
}

TEST(ThreadPool, WrapperKeepsOrReplaces) {
  hvqCThreadMgrWrapper w;
  EXPECT_GE(w.core_count(), 1);
  EXPECT_LE(w.thread_count(), 8);
  hvqCThreadMgr* out = nullptr;
  ASSERT_NE(w.GetThreadMgr(4, &out), nullptr);
  hvqCThreadMgr* first = out;
  // Asking for 2 keeps the pool obtained for 4; asking for 6 replaces it, so the old pointer must
  // not be used afterwards.
  EXPECT_EQ(w.Create(2), 0u);
  EXPECT_EQ(w.pool(), first);
  EXPECT_EQ(w.Create(6), 0u);
  EXPECT_EQ(w.pool()->GetThreadNum(), 6);
  hvqCThreadMgrWrapper borrower;
  EXPECT_EQ(borrower.Share(&w), 0u);
  EXPECT_EQ(borrower.pool(), w.pool());
  EXPECT_FALSE(borrower.owns());
  EXPECT_EQ(borrower.Create(2), 0u);  // drops the borrowed pointer, makes its own
  EXPECT_NE(borrower.pool(), w.pool());
  hvqCThreadMgrWrapper empty, other;
  EXPECT_EQ(empty.Share(&other), 0xfe6dffbfu);
}

TEST(ThreadPool, RowThreadRules) {
  EXPECT_EQ(ns_util::CalcRowThreadNum(4, 640, 360, 640, 368), 1);
  EXPECT_EQ(ns_util::CalcRowThreadNum(4, 640, 360, 1920, 40), 1);
  EXPECT_EQ(ns_util::CalcRowThreadNum(4, 640, 360, 1280, 720), 4);
  // 48 rows make three macroblock rows of 16, and the result is 3 although 4 threads were asked
  // for.
  EXPECT_EQ(ns_util::CalcRowThreadNum(4, 640, 360, 8192, 48), 3);
  EXPECT_EQ(ns_util::CalcRowThreadNum(1, 640, 360, 1280, 720), 1);
  // A limit of 0 means no limit.
  EXPECT_EQ(ns_util::ClampThreadNum(6, 0), 6);
  EXPECT_EQ(ns_util::ClampThreadNum(6, 4), 4);
  EXPECT_EQ(ns_util::ClampThreadNum(1, 4), 1);
  const ns_util::ThreadCapRow table[5] = {
      {640, 360, 2}, {1280, 720, 4}, {1920, 1088, 6}, {4096, 2160, 8}, {8192, 8192, 8}};
  EXPECT_EQ(ns_util::CapThreadsBySize(8, table, 1280, 720), 4);
  EXPECT_EQ(ns_util::CapThreadsBySize(3, table, 1280, 720), 3);
  EXPECT_EQ(ns_util::CapThreadsBySize(8, table, 9000, 100), 8);
}

}  // namespace
