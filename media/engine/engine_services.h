// Shared engine services: the millisecond clock, the timer queue (time schedule), task workers
// that run queued work one item at a time on a thread of their own, a dispatcher without a
// thread, and the user-interface services (main-thread notification, window timer).
//
// The clock and the time schedule read plat::clock, so a test's fake clock drives them.
#pragma once

#include <cstdint>

#include "media/base/tqn_unknown.h"

namespace Pelam {

class IClock : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("E3050348-69DC-44A2-BD7A-3A0F6CC689F3");
  // Milliseconds of the system tick; wraps after about 49.7 days, so compare by unsigned
  // difference.
  virtual uint32_t GetTime() = 0;
};

// Called on the time schedule's timer thread. Held without a reference.
class ITimeScheduleSink {
 public:
  virtual HRESULT OnTime() = 0;

 protected:
  ~ITimeScheduleSink() = default;
};

using TimerHandle = void*;

class ITimeSchedule : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("8F403E7E-08F6-4B3F-ADA3-E4EEE9C095E6");
  // First firing after `due` ms; periodic timers repeat every `due` ms. A null sink gives
  // PELAM_E_INVALIDARG.
  virtual HRESULT Schedule(uint32_t due, uint8_t periodic, ITimeScheduleSink* sink,
                           TimerHandle* handle) = 0;
  // Deletes the timer and waits for a callback of it that is running. Not from that timer's own
  // callback.
  virtual HRESULT Cancel(TimerHandle handle) = 0;
};

// Work item of a task worker or dispatcher. Held without a reference.
class ITaskSink {
 public:
  virtual void OnTask() = 0;
  // A queued occurrence was removed without running.
  virtual void OnTaskRemoved() = 0;

 protected:
  ~ITaskSink() = default;
};

class ITaskWorker : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("76D4A0D9-248E-4A70-BA2B-A24CC77B5713");
  virtual HRESULT PostTask(ITaskSink* task) = 0;
  // Removes every queued occurrence (each gets OnTaskRemoved); when the task is running, returns
  // only after that run has finished.
  virtual HRESULT RemoveTask(ITaskSink* task) = 0;
};

// The plain callback of the dispatcher's trigger and of the UI services.
class ISimpleCallback {
 public:
  virtual void OnCall() = 0;

 protected:
  ~ISimpleCallback() = default;
};

class ISimpleDispatch : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("4FD7CC70-1B01-4A24-AE3B-0962B1B98A4A");
  virtual HRESULT PostTask(ITaskSink* task) = 0;
  virtual HRESULT RemoveTask(ITaskSink* task) = 0;
  // Runs every queued task in order on the calling thread.
  virtual HRESULT RunTasks() = 0;
};

class IMainthreadNotification : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("36C13917-5847-42DB-A499-166D67535E9D");
  virtual HRESULT Notify() = 0;
};

class IUITimer : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("FF6863E6-8C78-4F3E-AD62-5C929F649D6A");
  virtual HRESULT Start(uint32_t interval_ms, uint8_t periodic) = 0;
  virtual HRESULT Stop() = 0;
};

HRESULT CreateClock(IClock** out);
HRESULT CreateTimeSchedule(ITimeSchedule** out);
// No thread is started until the first PostTask.
HRESULT CreateTaskWorker(ITaskWorker** out);
// Test hook: runs on the destroying thread once a task worker's destruction has begun (the
// worker has been told to stop, its thread is not yet joined). Null removes it.
void SetTaskWorkerStoppingHookForTesting(void (*hook)(void* context), void* context);
// The trigger is called (outside the queue lock) whenever work is posted; null fails the set-up.
HRESULT CreateSimpleDispatch(ISimpleCallback* trigger, ISimpleDispatch** out);
// The window-based services make a message-only window on the calling thread, which must run a
// message loop; the sink is called on that thread. A null out-pointer gives PELAM_E_INVALIDARG,
// a null sink PELAM_E_FAIL. Release them on the thread that created them.
HRESULT CreateMainthreadNotification(ISimpleCallback* sink, IMainthreadNotification** out);
HRESULT CreateUITimer(ISimpleCallback* sink, IUITimer** out);

// Cancels a timer when it goes out of scope (code that waits with a timer keeps it on the stack).
class CScopedTimer {
 public:
  CScopedTimer() = default;
  CScopedTimer(ITimeSchedule* schedule, TimerHandle handle) : schedule_(schedule), handle_(handle) {}
  ~CScopedTimer() { Reset(); }
  CScopedTimer(const CScopedTimer&) = delete;
  CScopedTimer& operator=(const CScopedTimer&) = delete;
  void Reset() {
    if (schedule_ != nullptr) schedule_->Cancel(handle_);
    schedule_ = nullptr;
    handle_ = nullptr;
  }

 private:
  ITimeSchedule* schedule_ = nullptr;
  TimerHandle handle_ = nullptr;
};

}  // namespace Pelam
