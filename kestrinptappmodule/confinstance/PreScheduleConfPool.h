// The pool of pre-scheduled meetings that the conference-instance manager holds: meeting items
// fetched ahead of time so that a meeting can start without waiting for a scheduling request.
// The pool asks its owner for new items, drops items that have grown old (saving the changed
// list in the host library's meeting-list store) and empties itself on sign-out. The manager
// never sets a target size, so the pool never asks for meetings unless a test does.
#pragma once

#include <cstdint>
#include <vector>

#include "outside/jvt/jvt_string.h"

namespace KV_webservice {
class IMeetingItem;
}  // namespace KV_webservice

// What the pool asks of its owner.
class IQPPreScheduleConfPoolSink {
 public:
  virtual void OnPoolEvent() = 0;  // no effect
  // Asks for count meetings; non-zero when the request went out (its id in *requestId).
  virtual int RequestPreScheduledMeetings(Jvt::CStringW* requestId, int32_t count) = 0;
  virtual void ReleaseMeetingItem(KV_webservice::IMeetingItem* item) = 0;

 protected:
  ~IQPPreScheduleConfPoolSink() = default;
};

class PreScheduleConfPool {
 public:
  PreScheduleConfPool() = default;
  // The items are not released: the sink may be gone by now.
  ~PreScheduleConfPool() = default;
  PreScheduleConfPool(const PreScheduleConfPool&) = delete;
  PreScheduleConfPool& operator=(const PreScheduleConfPool&) = delete;

  void SetSink(IQPPreScheduleConfPoolSink* sink) { sink_ = sink; }
  IQPPreScheduleConfPoolSink* GetSink() const { return sink_; }

  // One maintenance step (the manager's periodic run): the clean-up, then a request for the
  // missing items unless one is still due to answer.
  void OnIdle();
  // Drops the pending requests and releases every item of both lists through the sink; the
  // meeting-list store keeps what it holds.
  void Clear();

  // Tests: the size the pool fills up to, the items it holds, its pending requests and how
  // often the manager ran it.
  void SetTargetSizeForTesting(uint32_t size) { targetSize_ = size; }
  void AddFirstItemForTesting(KV_webservice::IMeetingItem* item) { firstList_.push_back(item); }
  void AddSecondItemForTesting(KV_webservice::IMeetingItem* item) { secondList_.push_back(item); }
  const std::vector<KV_webservice::IMeetingItem*>& FirstListForTesting() const {
    return firstList_;
  }
  const std::vector<KV_webservice::IMeetingItem*>& SecondListForTesting() const {
    return secondList_;
  }
  const std::vector<Jvt::CStringW>& PendingRequestsForTesting() const { return pendingIds_; }
  uint32_t IdleRunsForTesting() const { return idleRuns_; }
  uint32_t ClearsForTesting() const { return clears_; }

 private:
  // Releases the null, future and old items (at most every 30 minutes) and saves each list
  // that lost some.
  void CleanUp(int64_t now);
  // Removes the items to drop from one list; whether it removed any.
  bool DropStale(std::vector<KV_webservice::IMeetingItem*>* list, int64_t now);

  uint32_t targetSize_ = 0;
  IQPPreScheduleConfPoolSink* sink_ = nullptr;
  std::vector<KV_webservice::IMeetingItem*> firstList_;
  std::vector<Jvt::CStringW> pendingIds_;
  std::vector<KV_webservice::IMeetingItem*> secondList_;
  // Seconds since 1970; 0 for never.
  int64_t lastRequest_ = 0;
  int64_t lastCleanUp_ = 0;
  uint32_t idleRuns_ = 0;
  uint32_t clears_ = 0;
};
