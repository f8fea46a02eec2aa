#include "codec/util/thread_pool.h"

#include <atomic>
#include <new>

#include "codec/util/cpu.h"

#define HVQ_SITE_BASE 0x9000

namespace ns_util {

struct hvqCThreadMgr::Worker {
  plat::thread::thread thread;
  plat::sync::critical_section lock;
  plat::sync::event wake{false, false};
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

hvqCThreadMgr::hvqCThreadMgr(int maximum, hvq::Result* status) {
  g_pools_made.fetch_add(1, std::memory_order_relaxed);
  maximum_ = maximum > 7 ? kMaxWorkers : (maximum < 2 ? 1 : maximum);
  if (status) *status = 0;
}

hvqCThreadMgr::hvqCThreadMgr(int maximum) : maximum_(maximum) {
  g_pools_made.fetch_add(1, std::memory_order_relaxed);
}

int hvqCThreadMgr::created() const {
  std::lock_guard<plat::sync::critical_section> g(lock_);
  return created_;
}

void hvqCThreadMgr::WorkerProc(Worker* w) {
  hvqCThreadMgr* pool = w->pool;
  for (;;) {
    {
      std::lock_guard<plat::sync::critical_section> g(pool->lock_);
      if (pool->stop_) break;
    }
    const hvq::Result r = w->routine->Run(w->arg);
    w->result = static_cast<int>(r);
    w->lock.enter();
    pool->lock_.enter();
    bool appended = false;
    if (pool->idle_count_ < pool->maximum_) {
      pool->idle_[pool->idle_count_++] = w;
      appended = true;
      pool->idle_event_.set();
      if (pool->idle_count_ >= pool->created_) pool->all_idle_event_.set();
    }
    pool->lock_.leave();
    w->lock.leave();
    if (!appended) break;  // cannot happen while created <= maximum; leave safely
    w->wake.wait(plat::sync::kInfinite);
    w->lock.enter();  // a waker that still holds the lock has finished
    w->lock.leave();
  }
  std::lock_guard<plat::sync::critical_section> g(pool->lock_);
  if (--pool->created_ <= 0) pool->stopped_event_.set();
}

hvq::Result hvqCThreadMgr::Run(hvqIThreadRoutine* routine, int arg) {
  if (routine == nullptr) return HVQ_FAIL(hvq::kNullArg);
  lock_.enter();
  while (idle_count_ == 0 && created_ >= maximum_) {
    lock_.leave();
    idle_event_.wait(plat::sync::kInfinite);
    lock_.enter();
  }
  if (idle_count_ > 0) {
    // The most recently idled worker. It is ours alone once off the list, so the pool lock is
    // dropped before its own lock is taken: the worker takes its lock before the pool lock,
    // and this order is never reversed.
    Worker* w = idle_[--idle_count_];
    idle_[idle_count_] = nullptr;
    lock_.leave();
    w->lock.enter();
    w->pool = this;
    w->routine = routine;
    w->arg = arg;
    w->wake.set();
    w->lock.leave();
    g_jobs_handed_over.fetch_add(1, std::memory_order_relaxed);
    return 0;
  } else {
    Worker* w = new (std::nothrow) Worker;
    if (w == nullptr) {
      lock_.leave();
      return 0xffa2feffu;
    }
    w->routine = routine;
    w->arg = arg;
    w->pool = this;
    ++created_;
    if (!w->thread.start([w] { WorkerProc(w); }, "hvq-worker")) {
      --created_;
      delete w;
      lock_.leave();
      return 0xffa2feffu;
    }
  }
  lock_.leave();
  g_jobs_handed_over.fetch_add(1, std::memory_order_relaxed);
  return 0;
}

hvq::Result hvqCThreadMgr::WaitAll() {
  lock_.enter();
  while (idle_count_ < created_) {
    lock_.leave();
    all_idle_event_.wait(plat::sync::kInfinite);
    lock_.enter();
  }
  lock_.leave();
  return 0;
}

int hvqCThreadMgr::TakeResult() {
  std::lock_guard<plat::sync::critical_section> g(lock_);
  int first = 0;
  for (int i = 0; i < idle_count_; ++i) {
    if (first == 0 && idle_[i]->result != 0) first = idle_[i]->result;
    idle_[i]->result = 0;
  }
  return first;
}

hvqCThreadMgr::~hvqCThreadMgr() {
  hvqCThreadMgr::WaitAll();
  lock_.enter();
  stop_ = 1;
  Worker* idle[kMaxWorkers];
  const int idle_count = idle_count_;
  for (int i = 0; i < idle_count; ++i) idle[i] = idle_[i];
  lock_.leave();
  for (int i = 0; i < idle_count; ++i) {
    idle[i]->lock.enter();
    idle[i]->wake.set();
    idle[i]->lock.leave();
  }
  lock_.enter();
  while (created_ > 0) {
    lock_.leave();
    stopped_event_.wait(plat::sync::kInfinite);
    lock_.enter();
  }
  for (int i = 0; i < idle_count_; ++i) {
    Worker* w = idle_[i];
    w->thread.join(plat::sync::kInfinite);
    delete w;
    idle_[i] = nullptr;
  }
  idle_count_ = 0;
  lock_.leave();
}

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
  if ((w == rw && h == rh) || w * h < rw * rh) return 1;
  const int rows = height / 16;
  return n < rows ? n : rows;
}

int ClampThreadNum(int wanted, int limit) {
  if (limit <= 0) return wanted;
  const int n = wanted < limit ? wanted : limit;
  return n < 2 ? 1 : n;
}

int CapThreadsBySize(int count, const ThreadCapRow table[5], int width, int height) {
  for (int i = 0; i < 5; ++i) {
    if (table[i].max_width >= width && table[i].max_height >= height) {
      return count < table[i].cap ? count : table[i].cap;
    }
  }
  return count;
}

}  // namespace ns_util
