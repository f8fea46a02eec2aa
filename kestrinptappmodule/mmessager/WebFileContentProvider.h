// The web side of the file lists: every list answered from memory is also asked of the web
// file service through the file-info sync utility, whose answers arrive later, and single files
// are re-read by identifier. ListFileByIDReqTracker keeps the re-reads of one web file from
// being repeated more often than their reason allows: reads the messenger raises while a
// download or a failed delete is handled at most every 30 minutes, the others every half
// second. UI thread only.
#pragma once

#include <cstdint>
#include <map>
#include <set>

#include "outside/jvt/jvt_string.h"
#include "outside/jvt/jvt_time.h"

namespace ns_orva_messager {

class MMFileInfoSyncMgr;
class FileContentWebSearcher;

// The content search of the user interface.
struct FileSearchRequest {
  Jvt::CStringW sessionId;
  Jvt::CStringW sender;
  Jvt::CStringW keyword;
  uint32_t pageSize = 0;
  uint32_t pageNum = 0;
  int32_t onlyImage = 0;
  int32_t onlyP2P = 0;
};

// What the content manager asks of the web file service. Actions: 0 files owned by `target`,
// 1 shared with me, 2 of a group session, 3 all of mine, 4 my private stickers, 5 of a
// one-to-one session; 20, 21, 22 (tracked, with `reason`) and 23 (a private sticker) one file by
// `fileId`; 1024 nothing.
struct WebFileQuery {
  int32_t action = 1024;
  int32_t reason = 0;
  Jvt::CStringW target;
  std::set<int32_t> fileTypes;
  int32_t count = 0;
  int64_t fromTime = 0;
  Jvt::CStringW fileId;
};

// One read of a web file by its identifier, and why it is made.
struct TrackedRequest {
  Jvt::CStringW fileId;
  int32_t action = 1024;
  int32_t reason = 0;
};

class ListFileByIDReqTracker {
 public:
  ListFileByIDReqTracker();

  // True when the request may be sent now; then its time is recorded.
  bool TrackRequest(const TrackedRequest& r);
  // True when the request must not be sent now.
  bool ForbidRequest(const TrackedRequest& r) const;
  // Forgets every request (sign-out); the intervals stay.
  void ClearHistory() { history.clear(); }

 private:
  std::map<int32_t, std::map<Jvt::CStringW, Jvt::Time>> history;  // action -> file -> last sent
  std::map<int32_t, int64_t> minInterval;                         // reason -> ms
};

class WebFileContentProvider {
 public:
  WebFileContentProvider();
  ~WebFileContentProvider();
  WebFileContentProvider(const WebFileContentProvider&) = delete;
  WebFileContentProvider& operator=(const WebFileContentProvider&) = delete;

  // Sends the query through the sync utility; `webSearched` becomes 1 once it got that far.
  bool QueryWebFiles(const WebFileQuery& q, int32_t* webSearched, Jvt::CStringW* reqId);
  bool SearchOwnedFilesContent(const FileSearchRequest& r, Jvt::CStringW* reqId);
  bool SearchAllFilesContent(const FileSearchRequest& r, Jvt::CStringW* reqId);
  // The web service's answer to a list request, handed to the sync utility; 0 without one.
  int32_t ListFileInfoResponse(const Jvt::CStringW& reqId, int32_t result, const void* answer);

  ListFileByIDReqTracker* tracker;   // owned
  MMFileInfoSyncMgr* syncMgr;        // owned
  FileContentWebSearcher* webSearcher = nullptr;  // the messenger's; not owned
};

}  // namespace ns_orva_messager
