// Web file queries: the list and by-identifier requests of the web file service, the
// by-identifier request tracker and the content searches.
#include "kestrinptappmodule/mmessager/WebFileContentProvider.h"

#include "kestrinptappmodule/mmessager/FileInfoSync.h"
#include "kestrinptappmodule/mmessager/LocalFileContentProvider.h"
#include "kestrinptappmodule/mmessager/MMMessengerInterfaces.h"
#include "outside/jvt/jvt_log.h"

namespace ns_orva_messager {

namespace {
// Matches the default action of WebFileQuery and TrackedRequest, so a query whose action was left
// unset is refused by the checks below.
constexpr int32_t kWebFileNoAction = 1024;
}  // namespace

// The key is the request's reason and the value is in milliseconds: 1,800,000 is 30 minutes. A
// reason with no entry here is not limited by ForbidRequest.
ListFileByIDReqTracker::ListFileByIDReqTracker()
    : minInterval{{0, 500}, {1, 1'800'000}, {2, 500}, {3, 1'800'000}} {}

// Finds the last recorded send by action and file, then measures its age against the interval of
// the present reason. The reason is not part of the history key, so reads for different reasons
// share one time: ten minutes after a send, reason 1 is held back (600,000 is below 1,800,000)
// while reason 0 passes (600,000 is above 500).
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

// Asks ForbidRequest before touching the history, since a time written first would be measured
// against itself. A refused request leaves the old time in place, so the wait runs from the last
// allowed one: with reason 0, after a send at 0 ms, a refused try at 400 ms does not delay one at
// 600 ms.
bool ListFileByIDReqTracker::TrackRequest(const TrackedRequest& r) {
  if (r.action == kWebFileNoAction || r.fileId.IsEmpty()) return false;
  const bool allowed = !ForbidRequest(r);
  auto byAction = history.find(r.action);
  if (byAction == history.end()) {
    // With no history for the action, ForbidRequest has answered false, so this first request is
    // an allowed one.
    history[r.action][r.fileId] = Jvt::Time::Now();
  } else if (allowed) {
    byAction->second[r.fileId] = Jvt::Time::Now();
  }
  return allowed;
}

// --- WebFileContentProvider ------------------------------------------------------------------

WebFileContentProvider::WebFileContentProvider()
    : tracker(new ListFileByIDReqTracker()), syncMgr(new MMFileInfoSyncMgr()) {
  JVT_LOG(1) << "ns_orva_messager::WebFileContentProvider::WebFileContentProvider" << " -this-:"
             << static_cast<const void*>(this);
}

WebFileContentProvider::~WebFileContentProvider() {
  JVT_LOG(1) << "ns_orva_messager::WebFileContentProvider::~WebFileContentProvider" << " -this-:"
             << static_cast<const void*>(this);
  delete syncMgr;
  syncMgr = nullptr;
  delete tracker;
  tracker = nullptr;
}

bool WebFileContentProvider::QueryWebFiles(const WebFileQuery& q, int32_t* webSearched, Jvt::CStringW* reqId) {
  if (q.count < 0 || q.action == kWebFileNoAction || syncMgr == nullptr) return false;
  // Only the log line depends on this switch. Actions 3 and 23 reach the default and still go on
  // to the send below.
  switch (q.action) {
    case 0:
    case 1:
      JVT_LOG(1) << "[WebFileContentProvider::QueryWebFiles] count:  " << q.count << ", from time: " << q.fromTime;
      break;
    case 2:
    case 5:
      JVT_LOG(1) << "[WebFileContentProvider::QueryWebFiles] session: " << q.target << ", count: " << q.count
                 << ", from time: " << q.fromTime;
      break;
    case 4: JVT_LOG(1) << "[WebFileContentProvider::QueryWebFiles] fetch private stickers  "; break;
    case 20:
    case 21:
    case 22: JVT_LOG(1) << "[WebFileContentProvider::QueryWebFiles] file ID:  " << q.fileId; break;
    default: JVT_LOG(1) << "[WebFileContentProvider::QueryWebFiles] invalid filter action."; break;
  }
  // Of the actions, just 22 is throttled. The time is recorded here, before the send, so a send
  // that then fails still counts toward the interval.
  if (q.action == 22 && tracker != nullptr && !tracker->TrackRequest(TrackedRequest{q.fileId, q.action, q.reason})) {
    JVT_LOG(1) << "[WebFileContentProvider::QueryWebFiles] file action: " << q.action << " forbidden.";
    return false;
  }
  FileInfoRequest request;
  request.action = q.action;
  request.count = q.count;
  request.target = q.target;
  request.fromTime = q.fromTime;
  request.fileId = q.fileId;
  request.extensions = ExtensionsOfTypes(q.fileTypes);
  int32_t noNeed = 0;
  bool result = false;
  if (syncMgr->delegate != nullptr) {
    Jvt::CStringW ignored;
    result = syncMgr->delegate->FileInfo_DoRequest(request, reqId != nullptr ? reqId : &ignored, &noNeed);
  }
  // Set whatever the send answered, even with no delegate; the early returns above leave the
  // caller's value untouched.
  if (webSearched != nullptr) *webSearched = 1;
  JVT_LOG(1) << "[WebFileContentProvider::QueryWebFiles] query request sent result: " << (result ? "success" : "fail");
  return result;
}

// `answer` must point to a KV_webservice::FileListAnswer, since the cast from void checks nothing.
int32_t WebFileContentProvider::ListFileInfoResponse(const Jvt::CStringW& reqId, int32_t result, const void* answer) {
  if (syncMgr == nullptr || syncMgr->delegate == nullptr) return 0;
  return syncMgr->delegate->FileInfo_ReponseReceived(reqId, result,
                                                     static_cast<const KV_webservice::FileListAnswer*>(answer));
}

namespace {
// The sender travels as extraText and onlyP2P as option. Both searches below share this mapping,
// so a change here affects the two alike.
FileSearchInput_s WebFileSearchInput(const FileSearchRequest& r) {
  FileSearchInput_s input;
  input.extraText = r.sender;
  input.sessionId = r.sessionId;
  input.keyword = r.keyword;
  input.pageSize = static_cast<int32_t>(r.pageSize);
  input.pageNumber = static_cast<int32_t>(r.pageNum);
  input.imagesOnly = r.onlyImage;
  input.option = r.onlyP2P;
  return input;
}
}  // namespace

bool WebFileContentProvider::SearchOwnedFilesContent(const FileSearchRequest& r, Jvt::CStringW* reqId) {
  if (webSearcher == nullptr) return false;
  JVT_LOG(1) << "[WebFileContentProvider::SearchOwnedFilesContent]";
  Jvt::CStringW ignored;
  // The conditional yields the caller's own string, not a copy of it; `ignored` stands in when the
  // caller wants no identifier.
  return webSearcher->FileSearch_DoRequestSearchPersonal(WebFileSearchInput(r), reqId != nullptr ? *reqId : ignored) != 0;
}

bool WebFileContentProvider::SearchAllFilesContent(const FileSearchRequest& r, Jvt::CStringW* reqId) {
  if (webSearcher == nullptr) return false;
  JVT_LOG(1) << "[WebFileContentProvider::SearchAllFilesContent]";
  Jvt::CStringW ignored;
  return webSearcher->FileSearch_DoRequesetSearchAll(WebFileSearchInput(r), reqId != nullptr ? *reqId : ignored) != 0;
}

}  // namespace ns_orva_messager
