// The codec's worker pool: ns_util::hvqCThreadMgr runs jobs (a routine object and a 32-bit
// argument, as a rule a row-band index) on at most 8 worker threads created lazily and kept
// idle between jobs; ns_util::hvqCFakeThread is the single-thread form with the same interface
// (the routine runs inline); ns_util::hvqCThreadMgrWrapper decides how many threads a job
// deserves, owns or borrows the pool and recreates it when more threads are needed.
//
// Run, WaitAll and destruction belong to one controlling thread per pool.
#pragma once

#include <cstdint>
#include <memory>

#include "codec/api/result.h"
#include "codec/util/os_sync.h"

namespace ns_util {

class hvqIThreadRoutine {
 public:
  virtual ~hvqIThreadRoutine() = default;
  virtual hvq::Result Run(int arg) = 0;
};

class hvqCThreadMgr {
 public:
  static constexpr int kMaxWorkers = 8;

  // maximum above 7 becomes 8, below 2 becomes 1; status gets 0, or the failure of an event
  // that could not be made (the pool then runs nothing).
  hvqCThreadMgr(int maximum, hvq::Result* status);
  virtual ~hvqCThreadMgr();
  hvqCThreadMgr(const hvqCThreadMgr&) = delete;
  hvqCThreadMgr& operator=(const hvqCThreadMgr&) = delete;

  // Hands the job to an idle worker or a new one, waiting while all workers are busy; 0 once
  // handed over (the routine's result is kept for TakeResult), 0xffa2feff when a needed worker
  // cannot be started (the job did not run; the pool stays usable).
  virtual hvq::Result Run(hvqIThreadRoutine* routine, int arg);
  // Blocks until every created worker is idle.
  virtual hvq::Result WaitAll();
  // The first non-zero result among the idle workers (idle-list order), then clears them all.
  // Meant for use after WaitAll.
  virtual int TakeResult();
  virtual int GetThreadNum() { return maximum_; }

  int created() const;

 protected:
  struct Worker;
  explicit hvqCThreadMgr(int maximum);  // the single-thread form: no threads, ever
  static void WorkerProc(Worker* w);

  int maximum_ = 1;
  int created_ = 0;
  int idle_count_ = 0;
  int stop_ = 0;
  Worker* idle_[kMaxWorkers] = {};
  int usable_ = 1;  // the lock and the events exist
  mutable hvqLock lock_;
  hvqEvent idle_event_ = nullptr;
  hvqEvent all_idle_event_ = nullptr;
  hvqEvent stopped_event_ = nullptr;

 private:
  hvq::Result InitSync();
};

class hvqCFakeThread : public hvqCThreadMgr {
 public:
  hvqCFakeThread() : hvqCThreadMgr(1) {}
  // Runs the routine on the calling thread and returns its result; keeps the first non-zero.
  hvq::Result Run(hvqIThreadRoutine* routine, int arg) override;
  hvq::Result WaitAll() override { return 0; }
  int TakeResult() override;
  int GetThreadNum() override { return 1; }

 private:
  int kept_ = 0;
};

class hvqCThreadMgrWrapper {
 public:
  hvqCThreadMgrWrapper();
  virtual ~hvqCThreadMgrWrapper();
  hvqCThreadMgrWrapper(const hvqCThreadMgrWrapper&) = delete;
  hvqCThreadMgrWrapper& operator=(const hvqCThreadMgrWrapper&) = delete;

  // A real pool of that maximum when count is above 1 or force_real is set, else the
  // single-thread form; null when it cannot be made.
  static hvqCThreadMgr* NewThreadMgr(int count, int force_real);
  // Keeps an owned pool with at least `wanted` threads, else makes a new one.
  hvq::Result Create(int wanted);
  // Create, then the pool (null on failure; an owned pool is then deleted).
  hvqCThreadMgr* GetThreadMgr(int wanted, hvqCThreadMgr** out);
  // Deletes an owned pool (a borrowed one is only dropped); the counts stay.
  void ReleasePool();
  // Borrows another wrapper's pool and counts (never deletes it).
  hvq::Result Share(const hvqCThreadMgrWrapper* other);
  int SetThreadNum(int wanted, int ref_width, int ref_height, int width, int height);

  hvqCThreadMgr* pool() const { return pool_; }
  int core_count() const { return core_count_; }
  int thread_count() const { return thread_count_; }
  int row_thread_count() const { return row_thread_count_; }
  bool owns() const { return owns_ != 0; }

 private:
  hvqCThreadMgr* pool_ = nullptr;
  int core_count_ = 1;
  int thread_count_ = 1;
  int row_thread_count_ = 0;
  int owns_ = 0;
};

// Pool objects (real and single-thread) made so far in this process: leak and reuse checks.
int64_t ThreadMgrsMade();
// Jobs handed to real pools (hvqCThreadMgr::Run) so far in this process.
int64_t ThreadJobsHandedOver();

int CalcRowThreadNum(int count, int ref_width, int ref_height, int width, int height);
int ClampThreadNum(int wanted, int limit);
struct ThreadCapRow {
  int max_width, max_height, cap;
};
int CapThreadsBySize(int count, const ThreadCapRow table[5], int width, int height);

}  // namespace ns_util
