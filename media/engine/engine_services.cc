#include "media/engine/engine_services.h"

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>

#include "media/engine/engine_thread.h"
#include "platform/clock/clock.h"
#include "platform/sync/sync.h"
#include "platform/thread/thread.h"

namespace Pelam {
namespace {

using Lock = std::lock_guard<plat::sync::critical_section>;

class CClock final : public CTqnUnknown, public IClock {
 public:
  PELAM_DECLARE_TQN_UNKNOWN()
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (iid == IClock::kIID) return GetInterface(static_cast<IClock*>(this), ppv);
    return CTqnUnknown::QueryInterface(iid, ppv);
  }
  uint32_t GetTime() override { return plat::clock::tick32_ms(); }
};

// The timer queue: one thread that fires due timers in order of their due time.
class CTimeSchedule final : public CTqnUnknown, public ITimeSchedule {
 public:
  PELAM_DECLARE_TQN_UNKNOWN()
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (iid == ITimeSchedule::kIID) return GetInterface(static_cast<ITimeSchedule*>(this), ppv);
    return CTqnUnknown::QueryInterface(iid, ppv);
  }

  ~CTimeSchedule() override {
    {
      Lock guard(lock_);
      stop_ = true;
    }
    wake_.WakeAll();
    thread_.Join();
    NoteArmedTimers(-static_cast<int64_t>(reported_));
  }

  bool Init() {
    return start_thread(&thread_, &CTimeSchedule::ThreadMain, this, "pelam.timer");
  }

  HRESULT Schedule(uint32_t due, uint8_t periodic, ITimeScheduleSink* sink,
                   TimerHandle* handle) override {
    if (sink == nullptr || handle == nullptr) return PELAM_E_INVALIDARG;
    {
      Lock guard(lock_);
      if (stop_) return PELAM_E_FAIL;
      uint64_t id = next_id_++;
      timers_[id] = Timer{plat::clock::tick_ms() + due, periodic ? due : 0u, periodic != 0, sink};
      *handle = reinterpret_cast<TimerHandle>(static_cast<uintptr_t>(id));
      ReportArmed();
    }
    wake_.WakeAll();
    return PELAM_OK;
  }

  HRESULT Cancel(TimerHandle handle) override {
    uint64_t id = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(handle));
    Lock guard(lock_);
    timers_.erase(id);
    ReportArmed();
    if (plat::thread::current_id() != timer_thread_) {
      while (running_ == id && id != 0) done_.Wait(lock_);
    }
    return PELAM_OK;
  }

 private:
  struct Timer {
    uint64_t due_ms;
    uint32_t period_ms;
    bool periodic;
    ITimeScheduleSink* sink;
  };

  static void ThreadMain(void* arg) { static_cast<CTimeSchedule*>(arg)->Run(); }

  // Keeps the engine's count of armed timers (the timed-waiter test hook) in step; lock_ held.
  void ReportArmed() {
    NoteArmedTimers(static_cast<int64_t>(timers_.size()) - static_cast<int64_t>(reported_));
    reported_ = timers_.size();
  }

  void Run() {
    Lock guard(lock_);
    timer_thread_ = plat::thread::current_id();
    while (!stop_) {
      auto next = std::min_element(timers_.begin(), timers_.end(), [](const auto& a, const auto& b) {
        return a.second.due_ms < b.second.due_ms;
      });
      if (next == timers_.end()) {
        wake_.Wait(lock_);
        continue;
      }
      uint64_t now = plat::clock::tick_ms();
      if (next->second.due_ms > now) {
        // A deadline on plat::clock: a test's fake clock ends the wait when it reaches it.
        wake_.WaitUntil(lock_, next->second.due_ms);
        continue;
      }
      uint64_t id = next->first;
      ITimeScheduleSink* sink = next->second.sink;
      if (next->second.periodic && next->second.period_ms > 0) {
        uint64_t due = next->second.due_ms + next->second.period_ms;
        next->second.due_ms = due > now ? due : now + next->second.period_ms;
      } else {
        timers_.erase(next);
        ReportArmed();
      }
      running_ = id;
      lock_.leave();
      sink->OnTime();
      lock_.enter();
      running_ = 0;
      done_.WakeAll();
    }
  }

  plat::sync::critical_section lock_;
  CConditionVariable wake_;
  CConditionVariable done_;
  std::map<uint64_t, Timer> timers_;
  uint64_t next_id_ = 1;
  size_t reported_ = 0;
  uint64_t running_ = 0;
  plat::thread::thread_id timer_thread_ = 0;
  bool stop_ = false;
  CThread thread_;
};

// The queue and removal rules shared by the worker and the dispatcher.
class TaskQueue {
 public:
  void Append(ITaskSink* task) {
    Lock guard(queue_lock_);
    queue_.push_back(task);
  }

  void Remove(ITaskSink* task) {
    Lock guard(queue_lock_);
    for (auto it = queue_.begin(); it != queue_.end();) {
      if (*it == task) {
        it = queue_.erase(it);
        task->OnTaskRemoved();
      } else {
        ++it;
      }
    }
    if (running_ == task) {
      // Wait for that run to end: the runner holds the run lock while the task runs.
      run_lock_.enter();
      run_lock_.leave();
    }
  }

  // Step 4 and 5 of a run: takes the first task (queue lock held by the caller), runs it.
  // Returns with the queue lock held again.
  void RunFirstLocked() {
    ITaskSink* task = queue_.front();
    queue_.pop_front();
    running_ = task;
    run_lock_.enter();
    queue_lock_.leave();
    task->OnTask();
    run_lock_.leave();
    queue_lock_.enter();
    running_ = nullptr;
  }

  void DrainRemoved() {
    std::deque<ITaskSink*> left;
    {
      Lock guard(queue_lock_);
      left.swap(queue_);
    }
    for (ITaskSink* t : left) t->OnTaskRemoved();
  }

  plat::sync::critical_section queue_lock_;
  std::deque<ITaskSink*> queue_;

 private:
  plat::sync::critical_section run_lock_;
  ITaskSink* running_ = nullptr;
};

struct StoppingHook {
  void (*fn)(void*) = nullptr;
  void* context = nullptr;
};
std::mutex g_stopping_hook_lock;
StoppingHook g_stopping_hook;

StoppingHook CurrentStoppingHook() {
  std::lock_guard<std::mutex> guard(g_stopping_hook_lock);
  return g_stopping_hook;
}

class CTaskWorker final : public CTqnUnknown, public ITaskWorker {
 public:
  PELAM_DECLARE_TQN_UNKNOWN()
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (iid == ITaskWorker::kIID) return GetInterface(static_cast<ITaskWorker*>(this), ppv);
    return CTqnUnknown::QueryInterface(iid, ppv);
  }

  ~CTaskWorker() override {
    {
      Lock guard(tasks_.queue_lock_);
      stop_ = true;
    }
    cv_.WakeAll();
    const StoppingHook hook = CurrentStoppingHook();
    if (hook.fn != nullptr) hook.fn(hook.context);
    {
      Lock guard(start_stop_lock_);
      thread_.Join();
    }
    tasks_.DrainRemoved();
  }

  HRESULT PostTask(ITaskSink* task) override {
    if (task == nullptr) return PELAM_E_INVALIDARG;
    {
      Lock guard(start_stop_lock_);
      if (!thread_.IsRunning() &&
          !start_thread(&thread_, &CTaskWorker::ThreadMain, this, "pelam.worker")) {
        return PELAM_E_FAIL;
      }
    }
    tasks_.Append(task);
    cv_.Wake();
    return PELAM_OK;
  }

  HRESULT RemoveTask(ITaskSink* task) override {
    if (task == nullptr) return PELAM_E_INVALIDARG;
    tasks_.Remove(task);
    return PELAM_OK;
  }

 private:
  static void ThreadMain(void* arg) { static_cast<CTaskWorker*>(arg)->Run(); }

  void Run() {
    tasks_.queue_lock_.enter();
    for (;;) {
      while (!stop_ && tasks_.queue_.empty()) cv_.Wait(tasks_.queue_lock_);
      if (stop_) break;
      tasks_.RunFirstLocked();
    }
    tasks_.queue_lock_.leave();
  }

  TaskQueue tasks_;
  CConditionVariable cv_;
  plat::sync::critical_section start_stop_lock_;
  bool stop_ = false;
  CThread thread_;
};

class CSimpleDispatch final : public CTqnUnknown, public ISimpleDispatch {
 public:
  PELAM_DECLARE_TQN_UNKNOWN()
  explicit CSimpleDispatch(ISimpleCallback* trigger) : trigger_(trigger) {}
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (iid == ISimpleDispatch::kIID) return GetInterface(static_cast<ISimpleDispatch*>(this), ppv);
    return CTqnUnknown::QueryInterface(iid, ppv);
  }
  ~CSimpleDispatch() override { tasks_.DrainRemoved(); }

  bool Init() { return trigger_ != nullptr; }

  HRESULT PostTask(ITaskSink* task) override {
    if (task == nullptr) return PELAM_E_INVALIDARG;
    tasks_.Append(task);
    trigger_->OnCall();
    return PELAM_OK;
  }
  HRESULT RemoveTask(ITaskSink* task) override {
    if (task == nullptr) return PELAM_E_INVALIDARG;
    tasks_.Remove(task);
    return PELAM_OK;
  }
  HRESULT RunTasks() override {
    Lock guard(tasks_.queue_lock_);
    while (!tasks_.queue_.empty()) tasks_.RunFirstLocked();
    return PELAM_OK;
  }

 private:
  ISimpleCallback* trigger_;
  TaskQueue tasks_;
};

}  // namespace

HRESULT CreateClock(IClock** out) {
  return CreateInstance<CClock>(IClock::kIID, reinterpret_cast<void**>(out), kNoInit);
}

HRESULT CreateTimeSchedule(ITimeSchedule** out) {
  return CreateInstance<CTimeSchedule>(ITimeSchedule::kIID, reinterpret_cast<void**>(out),
                                       [](CTimeSchedule* s) { return s->Init(); });
}

HRESULT CreateTaskWorker(ITaskWorker** out) {
  return CreateInstance<CTaskWorker>(ITaskWorker::kIID, reinterpret_cast<void**>(out), kNoInit);
}

HRESULT CreateSimpleDispatch(ISimpleCallback* trigger, ISimpleDispatch** out) {
  return CreateInstance<CSimpleDispatch>(ISimpleDispatch::kIID, reinterpret_cast<void**>(out),
                                         [](CSimpleDispatch* d) { return d->Init(); }, trigger);
}

void SetTaskWorkerStoppingHookForTesting(void (*hook)(void* context), void* context) {
  std::lock_guard<std::mutex> guard(g_stopping_hook_lock);
  g_stopping_hook = StoppingHook{hook, context};
}

}  // namespace Pelam
