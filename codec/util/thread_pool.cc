/*
 * Hands jobs to worker threads that are started on demand and kept for reuse. A job goes to an
 * idle worker, else to a new thread while there is room, else the caller waits. After its job a
 * worker lists itself as idle and sleeps on its own event; once WaitAll has seen all workers idle,
 * TakeResult can collect their codes. The pool lock guards the idle list, the counts and the stop
 * flag. A variant without threads runs jobs in the caller, and a wrapper owns or borrows a pool.
 */
#include "codec/util/thread_pool.h"

#include <atomic>
#include <new>

#include "codec/util/cpu.h"

#define HVQ_SITE_BASE 0x9000

namespace ns_util {

struct hvqCThreadMgr::Worker {
  hvqThreadRecord thread;
  hvqLock lock;
  hvqEvent wake = nullptr;
  int arg = 0;
  hvqIThreadRoutine* routine = nullptr;
  hvqCThreadMgr* pool = nullptr;
  int result = 0;
};

namespace {
std::atomic<int64_t> g_pools_made{0};
std::atomic<int64_t> g_jobs_handed_over{0};
}  // namespace

int64_t ThreadMgrsMade() { return g_pools_made.load(std::memory_order_relaxed); }
int64_t ThreadJobsHandedOver() { return g_jobs_handed_over.load(std::memory_order_relaxed); }

// After a failure the remaining events stay null, and usable_ keeps Run and WaitAll from using
// them.
hvq::Result hvqCThreadMgr::InitSync() {
  InitLock(&lock_);
  hvq::Result r = CreateAutoEvent(&idle_event_);
  if (hvq::Succeeded(r)) r = CreateAutoEvent(&all_idle_event_);
  if (hvq::Succeeded(r)) r = CreateAutoEvent(&stopped_event_);
  usable_ = hvq::Succeeded(r) ? 1 : 0;
  return r;
}

hvqCThreadMgr::hvqCThreadMgr(int maximum, hvq::Result* status) {
  g_pools_made.fetch_add(1, std::memory_order_relaxed);
  maximum_ = maximum > 7 ? kMaxWorkers : (maximum < 2 ? 1 : maximum);
  const hvq::Result r = InitSync();
  if (status) *status = r;
}

hvqCThreadMgr::hvqCThreadMgr(int maximum) : maximum_(maximum) {
  g_pools_made.fetch_add(1, std::memory_order_relaxed);
  InitSync();
}

int hvqCThreadMgr::created() const {
  Lock(&lock_);
  const int n = created_;
  Unlock(&lock_);
  return n;
}

// The first pass runs the job stored before the thread started, later passes the one stored before
// the wake signal. stop_ is tested before the job, so the destructor's wake ends the loop without
// running the old job again.
void hvqCThreadMgr::WorkerProc(Worker* w) {
  hvqCThreadMgr* pool = w->pool;
  for (;;) {
    Lock(&pool->lock_);
    const int stop = pool->stop_;
    Unlock(&pool->lock_);
    if (stop) break;
    const hvq::Result r = w->routine->Run(w->arg);
    w->result = static_cast<int>(r);
    // Taken before the worker appears in idle_: a Run that picks it at once blocks on this lock
    // until the wait below gives it up, and only then replaces the job.
    Lock(&w->lock);
    Lock(&pool->lock_);
    bool appended = false;
    if (pool->idle_count_ < pool->maximum_) {
      pool->idle_[pool->idle_count_++] = w;
      appended = true;
      SignalEvent(&pool->idle_event_);
      if (pool->idle_count_ >= pool->created_) SignalEvent(&pool->all_idle_event_);
    }
    Unlock(&pool->lock_);
    if (!appended) {  // cannot happen while created <= maximum; leave safely
      Unlock(&w->lock);
      break;
    }
    // Waiting gives the worker's lock up; a waker that still holds it has finished when the
    // wait takes it back.
    WaitEventUnlocked(&w->wake, &w->lock);
    Unlock(&w->lock);
  }
  Lock(&pool->lock_);
  if (--pool->created_ <= 0) SignalEvent(&pool->stopped_event_);
  Unlock(&pool->lock_);
}

hvq::Result hvqCThreadMgr::Run(hvqIThreadRoutine* routine, int arg) {
  if (routine == nullptr) return HVQ_FAIL(hvq::kNullArg);
  if (!usable_) return 0xffa2feffu;
  // Waits only with no idle worker and no room for another. The test repeats because the signal
  // may be left over or another caller may have taken the worker first.
  Lock(&lock_);
  while (idle_count_ == 0 && created_ >= maximum_) WaitEventUnlocked(&idle_event_, &lock_);
  if (idle_count_ > 0) {
    // The most recently idled worker. It is ours alone once off the list, so the pool lock is
    // dropped before its own lock is taken: the worker takes its lock before the pool lock,
    // and this order is never reversed.
    Worker* w = idle_[--idle_count_];
    idle_[idle_count_] = nullptr;
    Unlock(&lock_);
    Lock(&w->lock);
    w->pool = this;
    w->routine = routine;
    w->arg = arg;
    SignalEvent(&w->wake);
    Unlock(&w->lock);
    g_jobs_handed_over.fetch_add(1, std::memory_order_relaxed);
    return 0;
  }
  Worker* w = new (std::nothrow) Worker;
  if (w == nullptr) {
    Unlock(&lock_);
    return 0xffa2feffu;
  }
  InitLock(&w->lock);
  w->routine = routine;
  w->arg = arg;
  w->pool = this;
  // The pool lock stays held through StartThread, so the new worker stops at its first Lock until
  // its record is filled.
  ++created_;
  if (hvq::Failed(CreateAutoEvent(&w->wake)) ||
      hvq::Failed(StartThread(w, [](void* p) { WorkerProc(static_cast<Worker*>(p)); }, &w->thread))) {
    --created_;
    CloseEventHandle(&w->wake);
    delete w;
    Unlock(&lock_);
    return 0xffa2feffu;
  }
  Unlock(&lock_);
  g_jobs_handed_over.fetch_add(1, std::memory_order_relaxed);
  return 0;
}

hvq::Result hvqCThreadMgr::WaitAll() {
  if (!usable_) return 0;
  // all_idle_event_ may still be set from an earlier idle moment, so the counts decide, not the
  // signal.
  Lock(&lock_);
  while (idle_count_ < created_) WaitEventUnlocked(&all_idle_event_, &lock_);
  Unlock(&lock_);
  return 0;
}

// Looks at idle workers only, so WaitAll comes first. Each worker holds the code of its latest
// job; codes 0, 5, 7 in list order return 5, and all three are cleared.
int hvqCThreadMgr::TakeResult() {
  Lock(&lock_);
  int first = 0;
  for (int i = 0; i < idle_count_; ++i) {
    if (first == 0 && idle_[i]->result != 0) first = idle_[i]->result;
    idle_[i]->result = 0;
  }
  Unlock(&lock_);
  return first;
}

hvqCThreadMgr::~hvqCThreadMgr() {
  if (usable_) {
    hvqCThreadMgr::WaitAll();
    Lock(&lock_);
    stop_ = 1;
    // Copied so that the pool lock can be dropped before the workers' locks are taken.
    Worker* idle[kMaxWorkers];
    const int idle_count = idle_count_;
    for (int i = 0; i < idle_count; ++i) idle[i] = idle_[i];
    Unlock(&lock_);
    for (int i = 0; i < idle_count; ++i) {
      Lock(&idle[i]->lock);
      SignalEvent(&idle[i]->wake);
      Unlock(&idle[i]->lock);
    }
    // Workers lower created_ under this lock as their last use of it, so once it reaches 0 they
    // can be joined with the lock held.
    Lock(&lock_);
    while (created_ > 0) WaitEventUnlocked(&stopped_event_, &lock_);
    for (int i = 0; i < idle_count_; ++i) {
      Worker* w = idle_[i];
      // Joined under the pool's lock, which this thread holds already: taking the worker's
      // lock here would reverse the order the workers take the two in.
      JoinThread(&w->thread, &lock_);
      CloseEventHandle(&w->wake);
      DeleteLock(&w->lock);
      delete w;
      idle_[i] = nullptr;
    }
    idle_count_ = 0;
    Unlock(&lock_);
  }
  CloseEventHandle(&idle_event_);
  CloseEventHandle(&all_idle_event_);
  CloseEventHandle(&stopped_event_);
  if (lock_.section) DeleteLock(&lock_);
}

// Runs the job before returning; the first nonzero code is also kept for TakeResult, as later ones
// do not replace it.
hvq::Result hvqCFakeThread::Run(hvqIThreadRoutine* routine, int arg) {
  if (routine == nullptr) return HVQ_FAIL(hvq::kNullArg);
  const hvq::Result r = routine->Run(arg);
  if (kept_ == 0) kept_ = static_cast<int>(r);
  return r;
}

int hvqCFakeThread::TakeResult() {
  const int r = kept_;
  kept_ = 0;
  return r;
}

hvqCThreadMgrWrapper::hvqCThreadMgrWrapper() {
  core_count_ = GetUsableCoreCount();
  thread_count_ = core_count_ > 8 ? 8 : core_count_;
}

hvqCThreadMgrWrapper::~hvqCThreadMgrWrapper() {
  if (owns_) delete pool_;
  pool_ = nullptr;
  owns_ = 0;
}

hvqCThreadMgr* hvqCThreadMgrWrapper::NewThreadMgr(int count, int force_real) {
  if (count > 1 || force_real) {
    hvq::Result status = 0;
    auto* p = new (std::nothrow) hvqCThreadMgr(count, &status);
    if (p != nullptr && hvq::Failed(status)) {
      delete p;
      return nullptr;
    }
    return p;
  }
  return new (std::nothrow) hvqCFakeThread();
}

hvq::Result hvqCThreadMgrWrapper::Create(int wanted) {
  if (!owns_) pool_ = nullptr;  // a borrowed pool is not ours to delete
  owns_ = 1;
  // A large enough pool is kept. Growing deletes the old one, so pointers obtained from it earlier
  // must be fetched again.
  if (pool_ != nullptr && pool_->GetThreadNum() >= wanted) return 0;
  delete pool_;
  thread_count_ = wanted;
  pool_ = NewThreadMgr(wanted, 0);
  return pool_ != nullptr ? 0 : 0xfe87ffeeu;
}

hvqCThreadMgr* hvqCThreadMgrWrapper::GetThreadMgr(int wanted, hvqCThreadMgr** out) {
  if (hvq::Failed(Create(wanted))) {
    if (owns_) delete pool_;
    pool_ = nullptr;
    if (out) *out = nullptr;
    return nullptr;
  }
  if (out) *out = pool_;
  return pool_;
}

void hvqCThreadMgrWrapper::ReleasePool() {
  if (owns_) delete pool_;
  pool_ = nullptr;
  owns_ = 0;
}

// The pool stays the other wrapper's, which must keep it while this one uses it.
hvq::Result hvqCThreadMgrWrapper::Share(const hvqCThreadMgrWrapper* other) {
  if (other == nullptr) return HVQ_FAIL(hvq::kNullArg);
  if (owns_) delete pool_;
  pool_ = other->pool_;
  core_count_ = other->core_count_;
  thread_count_ = other->thread_count_;
  row_thread_count_ = other->row_thread_count_;
  owns_ = 0;
  return pool_ != nullptr ? 0 : 0xfe6dffbfu;
}

int hvqCThreadMgrWrapper::SetThreadNum(int wanted, int ref_width, int ref_height, int width,
                                       int height) {
  int n = wanted <= 0 ? core_count_ : (wanted < core_count_ ? wanted : core_count_);
  if (n < 2) n = 1;
  thread_count_ = n;
  row_thread_count_ = CalcRowThreadNum(n, ref_width, ref_height, width, height);
  return row_thread_count_;
}

int CalcRowThreadNum(int n, int ref_width, int ref_height, int width, int height) {
  if (n <= 1) return n;
  auto r16 = [](int v) { return static_cast<int64_t>((v + 15) & ~15); };
  const int64_t rw = r16(ref_width), rh = r16(ref_height), w = r16(width), h = r16(height);
  // Only a picture that differs from the reference after rounding and is no smaller in area gets
  // more than one thread: 640x360 to 1280x720 with n = 8 has 45 rows and gives 8.
  if ((w == rw && h == rh) || w * h < rw * rh) return 1;
  const int rows = height / 16;
  return n < rows ? n : rows;
}

int ClampThreadNum(int wanted, int limit) {
  // Without a limit, wanted passes through unchanged, even below 1.
  if (limit <= 0) return wanted;
  const int n = wanted < limit ? wanted : limit;
  return n < 2 ? 1 : n;
}

// The first row that fits both dimensions wins, so the table must run from small to large; a
// picture beyond all rows is not capped.
int CapThreadsBySize(int count, const ThreadCapRow table[5], int width, int height) {
  for (int i = 0; i < 5; ++i) {
    if (table[i].max_width >= width && table[i].max_height >= height) {
      return count < table[i].cap ? count : table[i].cap;
    }
  }
  return count;
}

}  // namespace ns_util

#undef HVQ_SITE_BASE
