// Web file queries: the by-identifier request tracker.
#include "kestrinptappmodule/mmessager/WebFileContentProvider.h"

#include "outside/jvt/jvt_log.h"

namespace ns_orva_messager {

namespace {
constexpr int32_t kWebFileNoAction = 1024;
}  // namespace

ListFileByIDReqTracker::ListFileByIDReqTracker()
    : minInterval{{0, 500}, {1, 1'800'000}, {2, 500}, {3, 1'800'000}} {}

bool ListFileByIDReqTracker::ForbidRequest(const TrackedRequest& r) const {
  if (r.action == kWebFileNoAction || r.fileId.IsEmpty()) return true;
  auto byAction = history.find(r.action);
  if (byAction == history.end()) return false;
  auto last = byAction->second.find(r.fileId);
  if (last == byAction->second.end() || last->second.is_null()) return false;
  auto interval = minInterval.find(r.reason);
  if (interval == minInterval.end()) return false;
  const Jvt::TimeDelta delta = Jvt::Time::Now() - last->second;
  // A clock set back, or a gap of more than half an hour, never holds a request back.
  if (delta.InMinutes() > 30 || delta.InMilliseconds() <= 0 || delta.InMilliseconds() >= interval->second) {
    return false;
  }
  JVT_LOG(1) << "[ListFileByIDReqTracker::ForbidRequest] forbid request for file: " << r.fileId << " , action "
             << r.action;
  return true;
}

bool ListFileByIDReqTracker::TrackRequest(const TrackedRequest& r) {
  if (r.action == kWebFileNoAction || r.fileId.IsEmpty()) return false;
  const bool allowed = !ForbidRequest(r);
  auto byAction = history.find(r.action);
  if (byAction == history.end()) {
    history[r.action][r.fileId] = Jvt::Time::Now();
  } else if (allowed) {
    byAction->second[r.fileId] = Jvt::Time::Now();
  }
  return allowed;
}

}  // namespace ns_orva_messager
