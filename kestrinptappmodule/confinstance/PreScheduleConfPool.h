// The pool of pre-scheduled meetings as the conference-instance manager holds it. The pool's
// own subsystem fills it; until then this keeps the calls the manager makes (pointing the pool
// at its sink, one idle step per periodic run, clearing) and nothing else: its target size is 0,
// so it never asks for meetings.
#pragma once

#include <cstdint>

#include "outside/jvt/jvt_string.h"

namespace KV_webservice {
class IMeetingItem;
}  // namespace KV_webservice

// What the pool asks of its owner.
class IQPPreScheduleConfPoolSink {
 public:
  virtual void OnPoolEvent() = 0;  // no effect
  virtual int RequestPreScheduledMeetings(Jvt::CStringW* requestId, int32_t count) = 0;
  virtual void ReleaseMeetingItem(KV_webservice::IMeetingItem* item) = 0;

 protected:
  ~IQPPreScheduleConfPoolSink() = default;
};

class PreScheduleConfPool {
 public:
  void SetSink(IQPPreScheduleConfPoolSink* sink) { sink_ = sink; }
  IQPPreScheduleConfPoolSink* GetSink() const { return sink_; }
  void OnIdle() { ++idleRuns_; }
  void Clear() { ++clears_; }

  // What the manager did with it (tests).
  uint32_t IdleRunsForTesting() const { return idleRuns_; }
  uint32_t ClearsForTesting() const { return clears_; }

 private:
  IQPPreScheduleConfPoolSink* sink_ = nullptr;
  uint32_t idleRuns_ = 0;
  uint32_t clears_ = 0;
};
