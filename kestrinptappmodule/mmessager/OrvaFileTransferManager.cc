/*
 * Keeps one item per file transfer and turns raw progress reports into percentages, speeds and
 * timeout calls. The items list owns the items; one index finds message files by session and
 * message id, another holds the requests now running. Reports are only stored under a lock when
 * they arrive and are applied later by PumpProgress, while the items and both indexes are used
 * without that lock. Pausing or failing takes a transfer out of the running index but keeps its
 * item, so that its state can be read and a message file restarted; success and cancelling delete
 * the item.
 */
#include "kestrinptappmodule/mmessager/OrvaFileTransferManager.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <utility>

#include "kestrinptappmodule/mmessager/MMOrvaFile.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/jvt_time.h"

namespace ns_orva_messager {

namespace {

// Milliseconds of the monotonic clock (the fake clock in tests).
int64_t TransferNowMs() { return Jvt::TimeTicks::Now().ToInternalValue() / 1000; }

// 20 seconds without new bytes make a transfer stalled, see IsStalled.
constexpr int64_t kTransferStallMs = 20000;

}  // namespace

COrvaFileTransferItem::COrvaFileTransferItem() {
  JVT_LOG(1) << "ns_orva_messager::COrvaFileTransferItem::COrvaFileTransferItem -this-:"
             << reinterpret_cast<uintptr_t>(this);
}

COrvaFileTransferItem::~COrvaFileTransferItem() {
  JVT_LOG(1) << "ns_orva_messager::COrvaFileTransferItem::~COrvaFileTransferItem -this-:"
             << reinterpret_cast<uintptr_t>(this);
  // The item owns this file until EndTransfer hands it to a caller and sets the pointer to null,
  // which keeps it from being destroyed here.
  if (requestParam.file != nullptr) requestParam.file->Destroy();
}

// Takes over the reported total first, then the done count. With 400 of 1000 bytes done, a report
// of 600 of 1040 sets the total to 1040, the done count to 600 and the last delta to 200. A done
// count above the total is ignored.
void COrvaFileTransferItem::NotifyProgress(uint64_t reportTotal, uint64_t reportDone) {
  // A transfer started without a size takes its first reported total here, so it does not count as
  // a mismatch below.
  if (totalSize == 0 && reportTotal != 0) totalSize = reportTotal;
  if (reportTotal != totalSize) {
    // An encrypted file moves more bytes than the plain size the message announced: the
    // percentage must refer to what the transfer really moves.
    if (isE2E != 0) {
      JVT_LOG(3) << "[COrvaFileTransferItem::NotifyProgress] E2E file, real total size:" << reportTotal
                 << " , orig file size:" << totalSize << ", correct it with real size.";
    } else {
      JVT_LOG(3) << "[COrvaFileTransferItem::NotifyProgress] real total size:" << reportTotal
                 << " , orig file size:" << totalSize;
    }
    totalSize = reportTotal;
  }
  if (reportDone < doneSize) {
    // The request started again from the beginning.
    doneSize = reportDone;
    // The clock is renewed although the delta is 0, so a restarted request gets the full stall
    // time again.
    lastChangeTicks = TransferNowMs();
    lastDelta = 0;
  } else if (totalSize != 0 && totalSize >= reportDone) {
    previousDone = doneSize;
    doneSize = reportDone;
    lastDelta = reportDone - previousDone;
    // A report that repeats the done count leaves the old time in place; that is how the stall
    // time adds up.
    if (lastDelta != 0) lastChangeTicks = TransferNowMs();
  }
}

COrvaFileTransferManager::COrvaFileTransferManager() {
  JVT_LOG(1) << "ns_orva_messager::COrvaFileTransferManager::COrvaFileTransferManager -this-:"
             << reinterpret_cast<uintptr_t>(this);
}

COrvaFileTransferManager::~COrvaFileTransferManager() {
  JVT_LOG(1) << "ns_orva_messager::COrvaFileTransferManager::~COrvaFileTransferManager -this-:"
             << reinterpret_cast<uintptr_t>(this);
  // Without a canceller the items are freed and the pending reports dropped, but no request is
  // told to stop.
  ClearAll(nullptr);
}

void COrvaFileTransferManager::OnDownloadingProgress(const Jvt::CStringW& requestId, uint64_t total, uint64_t done) {
  // A module without the length (total 0) or a report before the first byte tells nothing.
  if (requestId.IsEmpty() || total == 0 || done == 0) return;
  std::lock_guard<Jvt::CCritical> hold(reportLock);
  // A newer report replaces one not yet pumped, so the map holds at most one entry per request and
  // the sink sees only the latest numbers.
  pendingReports[requestId] = PendingReport_s{total, done};
}

int COrvaFileTransferManager::IsProgressStalled(const Jvt::CStringW& requestId) {
  (void)requestId;
  return 0;
}

// Finds message file transfers only, since the other kinds are not in the key index. A paused or
// failed transfer is still found, one that succeeded is not.
bool COrvaFileTransferManager::GetTransferInfo(IOrvaMessage* message, FileTransferProgressInfo& out) {
  if (message == nullptr) return false;
  SessionMessageKey_s key{message->GetMessageID(), message->GetSessionID()};
  COrvaFileTransferItem* item = FindItemByKey(key);
  if (item == nullptr) return false;
  out.state = item->state;
  switch (item->errorCode) {
    case 0:
      out.errorKind = 0;
      break;
    case 5060:
      out.errorKind = 23;
      break;
    case 5061:
      out.errorKind = 24;
      break;
    // Any other non-zero result gives 25, for example -1.
    default:
      out.errorKind = 25;
      break;
  }
  int32_t percent = 0;
  uint64_t done = 0;
  uint64_t speed = 0;
  // While the total is still unknown, percent, speed and done bytes in out keep what the caller
  // put there, yet the call returns true.
  if (ComputeProgress(*item, percent, done, speed)) {
    out.percent = percent;
    out.speed = static_cast<int64_t>(speed);
    out.doneBytes = static_cast<int64_t>(done);
  }
  return true;
}

// An unknown message with an unknown request gets a new item. A message that already has one, for
// example paused or failed, is restarted under the new request id, and the item keeps its own
// total, direction and E2E flag. When only the request id is known, no item is added or changed.
void COrvaFileTransferManager::AddMessageFileTransfer(const Jvt::CStringW& requestId, const SessionMessageKey_s& key,
                                                      uint64_t total, int32_t isDownload, int32_t isE2E) {
  if (key.IsEmpty() || requestId.IsEmpty()) return;
  SetDirectionFlag(isDownload);
  COrvaFileTransferItem* byKey = FindItemByKey(key);
  COrvaFileTransferItem* byRequest = FindItemByRequest(requestId);
  if (byKey == nullptr && byRequest == nullptr) {
    auto* item = new COrvaFileTransferItem;
    item->kind = 1;
    item->messageKey = key;
    item->isDownload = isDownload;
    item->isE2E = isE2E;
    Start(requestId, item, total);
    items.push_back(item);
    itemsByKey[{key.sessionId.str(), key.messageId.str()}] = item;
    // A message has at most one running request, so an entry under another request id must go
    // before the new one is set.
    EraseActiveByKey(key);
    activeByRequest[requestId] = item;
  } else if (byKey != nullptr) {
    RestartMessageFileTransfer(requestId, key, byKey);
  }
}

// The done count and the total are kept, so the percentage goes on from where it stopped; if the
// new request begins at zero, its first lower report brings the count down in NotifyProgress.
bool COrvaFileTransferManager::RestartMessageFileTransfer(const Jvt::CStringW& requestId,
                                                          const SessionMessageKey_s& key,
                                                          COrvaFileTransferItem* item) {
  if (item == nullptr || requestId.IsEmpty() || key.IsEmpty()) return false;
  item->requestId = requestId;
  item->startTicks = TransferNowMs();
  item->lastChangeTicks = item->startTicks;
  item->lastDelta = 0;
  item->errorCode = 0;
  item->state = item->isDownload != 0 ? 10 : 1;
  EraseActiveByKey(key);
  activeByRequest[requestId] = item;
  SetDirectionFlag(item->isDownload);
  return true;
}

// Needs a request id and either a file id or a file object. The item is not entered in the key
// index, so it can only be reached by its request id.
void COrvaFileTransferManager::AddTransfer(const Jvt::CStringW& requestId, const FileTransferParam_s& param,
                                           uint64_t total) {
  if ((param.fileId.IsEmpty() && param.file == nullptr) || requestId.IsEmpty()) {
    // Nothing else will ever own it.
    delete param.file;
    return;
  }
  SetDirectionFlag(param.isDownload);
  // This search also sees failed items, which keep their request id, so the id of a failed
  // transfer cannot be used again until CancelTransfer or ClearAll has removed its item.
  if (FindItemByRequest(requestId) != nullptr) return;
  auto* item = new COrvaFileTransferItem;
  item->kind = 2;
  // The file pointer in the parameters now belongs to the item, whose destructor destroys it.
  item->requestParam = param;
  item->requestFileId = param.fileId;
  item->isDownload = param.isDownload;
  Start(requestId, item, total);
  items.push_back(item);
  activeByRequest[requestId] = item;
}

void COrvaFileTransferManager::AddDownloadByUrlTransfer(const Jvt::CStringW& requestId) {
  if (requestId.IsEmpty() || FindItemByRequest(requestId) != nullptr) return;
  auto* item = new COrvaFileTransferItem;
  item->kind = 3;
  item->urlRequestId = requestId;
  item->isDownload = 1;
  // The size is unknown at this point; no progress is passed on until a report brings a total.
  Start(requestId, item, 0);
  items.push_back(item);
  activeByRequest[requestId] = item;
}

// The caller must set isDownload first, because the state is derived from it.
void COrvaFileTransferManager::Start(const Jvt::CStringW& requestId, COrvaFileTransferItem* item, uint64_t total) {
  item->requestId = requestId;
  item->totalSize = total;
  item->startTicks = TransferNowMs();
  item->lastChangeTicks = item->startTicks;
  item->lastDelta = 0;
  item->previousDone = 0;
  // Downloads use 10 running, 11 failed, 12 paused and 13 done; uploads use 1, 2, 3 and 4 in the
  // same order.
  item->state = item->isDownload != 0 ? 10 : 1;
}

// Pausing and cancelling differ only in remove: a paused item stays in the key index for a
// restart, a cancelled one is deleted. No request is stopped here; the caller gets its id for
// that.
bool COrvaFileTransferManager::StopMessageFileTransfer(const SessionMessageKey_s& key, Jvt::CStringW& outRequestId,
                                                       uint64_t& outDone, bool remove) {
  if (key.IsEmpty()) return false;
  COrvaFileTransferItem* item = FindItemByKey(key);
  if (item == nullptr) return false;
  // Both values must be read before the item is deleted or its request id emptied.
  outRequestId = item->requestId;
  outDone = item->doneSize;
  auto active = activeByRequest.find(item->requestId);
  if (active != activeByRequest.end() && active->second == item) activeByRequest.erase(active);
  if (remove) {
    DeleteItem(item);
  } else {
    item->state = item->isDownload != 0 ? 12 : 3;
    // With the id emptied, later searches for the old request no longer find the paused item.
    item->requestId.Empty();
  }
  RecomputeFlags();
  return true;
}

bool COrvaFileTransferManager::PauseMessageFileTransfer(const SessionMessageKey_s& key, Jvt::CStringW& outRequestId,
                                                        uint64_t& outDone) {
  return StopMessageFileTransfer(key, outRequestId, outDone, false);
}

bool COrvaFileTransferManager::CancelMessageFileTransfer(const SessionMessageKey_s& key, Jvt::CStringW& outRequestId,
                                                         uint64_t& outDone) {
  return StopMessageFileTransfer(key, outRequestId, outDone, true);
}

bool COrvaFileTransferManager::CancelTransfer(const Jvt::CStringW& requestId, uint64_t& outDone) {
  if (requestId.IsEmpty()) return false;
  COrvaFileTransferItem* item = FindItemByRequest(requestId);
  if (item == nullptr) return false;
  // DeleteItem does not touch the running index, so the entry must go first or it would point to a
  // freed item.
  activeByRequest.erase(requestId);
  outDone = item->doneSize;
  DeleteItem(item);
  RecomputeFlags();
  return true;
}

// Only running requests can end: a late result for a paused or cancelled transfer finds no entry,
// returns false and leaves the out parameters as they were.
bool COrvaFileTransferManager::EndTransfer(const Jvt::CStringW& requestId, int32_t result,
                                           SessionMessageKey_s* outKey, FileTransferParam_s* outParam) {
  if (requestId.IsEmpty()) return false;
  auto active = activeByRequest.find(requestId);
  if (active == activeByRequest.end()) return false;
  COrvaFileTransferItem* item = active->second;
  activeByRequest.erase(active);
  if (item == nullptr) return false;
  item->errorCode = result;
  if (result != 0) {
    item->state = item->isDownload != 0 ? 11 : 2;
  } else {
    item->doneSize = item->totalSize;
    item->state = item->isDownload != 0 ? 13 : 4;
  }
  if (outKey != nullptr) *outKey = item->messageKey;
  // Without outParam the file stays with the item and is destroyed together with it, on success
  // right below.
  if (outParam != nullptr) {
    *outParam = item->requestParam;
    item->requestParam.file = nullptr;  // the caller's now
  }
  // A failed transfer stays so that the user interface can still read its state.
  if (result == 0) DeleteItem(item);
  RecomputeFlags();
  return true;
}

bool COrvaFileTransferManager::FinishTransfer(const Jvt::CStringW& requestId, int32_t result,
                                              SessionMessageKey_s& outKey, FileTransferParam_s& outParam) {
  return EndTransfer(requestId, result, &outKey, &outParam);
}

bool COrvaFileTransferManager::FinishTransferByRequestId(const Jvt::CStringW& requestId, int32_t result) {
  return EndTransfer(requestId, result, nullptr, nullptr);
}

// The cancel calls need the request ids, so they come before the index is cleared. Paused and
// failed transfers have no running request and are freed without a call.
void COrvaFileTransferManager::ClearAll(ICancelRequestDelegate* canceller) {
  hasUploads = 0;
  hasDownloads = 0;
  if (canceller != nullptr) {
    for (const auto& [requestId, item] : activeByRequest) {
      // The delegate must not end or cancel a transfer from inside this call, as that would erase
      // entries from the map being walked.
      if (item != nullptr) canceller->CancelRequest(requestId, 3);
    }
  }
  activeByRequest.clear();
  for (COrvaFileTransferItem* item : items) delete item;
  items.clear();
  itemsByKey.clear();
  // A report that comes in after this point does no harm: PumpProgress drops it because its
  // request is no longer running.
  std::lock_guard<Jvt::CCritical> hold(reportLock);
  pendingReports.clear();
}

bool COrvaFileTransferManager::IsMessageFileTransferring(const SessionMessageKey_s& key) const {
  if (key.IsEmpty()) return false;
  const COrvaFileTransferItem* item = FindItemByKey(key);
  if (item == nullptr || item->requestId.IsEmpty()) return false;
  auto active = activeByRequest.find(item->requestId);
  // A failed item still has its request id, so only the running index can tell whether the
  // transfer goes on.
  return active != activeByRequest.end() && active->second == item;
}

// Applies the reports collected since the last call and tells the sink about each transfer that is
// still running.
void COrvaFileTransferManager::PumpProgress(IProgressEnumDelegate* sink) {
  if (sink == nullptr) return;
  std::map<Jvt::CStringW, PendingReport_s> reports;
  {
    std::lock_guard<Jvt::CCritical> hold(reportLock);
    // Swapping keeps the lock short, so the reporting side does not wait for the sink calls below.
    reports.swap(pendingReports);
  }
  for (const auto& [requestId, report] : reports) {
    auto active = activeByRequest.find(requestId);
    if (active == activeByRequest.end() || active->second == nullptr) continue;
    // The item is read again after the progress call when the transfer is stalled, so the sink
    // must not remove the transfer from within that call.
    COrvaFileTransferItem& item = *active->second;
    item.NotifyProgress(report.total, report.done);
    int32_t percent = 0;
    uint64_t done = 0;
    uint64_t speed = 0;
    if (!ComputeProgress(item, percent, done, speed)) continue;
    // Checked only for transfers with a new report, so one that sends no reports at all gets no
    // timeout call from here. A stalled one gets a further call with each later report that
    // repeats the done count.
    const bool stalled = IsStalled(item);
    const auto doneBytes = static_cast<int64_t>(done);
    const auto bytesPerSecond = static_cast<int64_t>(speed);
    switch (item.kind) {
      case 1:
        sink->OnProgress(item.messageKey, percent, doneBytes, bytesPerSecond);
        if (stalled) {
          if (item.isDownload != 0) {
            sink->OnDownloadTimeOut(item.messageKey);
          } else {
            sink->OnUploadTimeOut(item.messageKey);
          }
        }
        break;
      case 2:
        if (item.isDownload != 0) {
          sink->DownloadByFileID_OnProgress(requestId, item.requestParam.fileId, percent, doneBytes, bytesPerSecond);
          if (stalled) sink->OnDownloadTimeOut(requestId, item.requestParam.fileId);
        } else {
          sink->UploadToMyFileList_OnProgress(requestId, percent, doneBytes, bytesPerSecond);
          if (stalled) sink->UploadToMyFileList_TimeOut(requestId);
        }
        break;
      case 3:
        if (item.isDownload != 0) {
          sink->OnDownloadByUrlProgress(requestId, percent, doneBytes, bytesPerSecond);
          if (stalled) sink->OnDownloadByUrlTimeOut(requestId);
        }
        break;
      default:
        break;
    }
  }
}

// With 600 of 1040 bytes done after 3000 ms this gives 57 percent, cut off and not rounded, and
// 200 bytes per second. The speed is the average since the start, not the current rate.
bool COrvaFileTransferManager::ComputeProgress(const COrvaFileTransferItem& item, int32_t& outPercent,
                                               uint64_t& outDone, uint64_t& outSpeed) {
  if (item.totalSize == 0 || item.startTicks == 0) return false;
  outDone = item.doneSize;
  // Floating point, because the done count times 100 could overflow 64 bits.
  const long double ratio =
      static_cast<long double>(item.doneSize) * 100.0L / static_cast<long double>(item.totalSize);
  // The done count can exceed the total after a report has lowered the total, hence the limit.
  outPercent = ratio >= 100.0L ? 100 : static_cast<int32_t>(ratio);
  const int64_t elapsed = TransferNowMs() - item.startTicks;
  outSpeed = elapsed > 0 ? static_cast<uint64_t>(static_cast<long double>(item.doneSize) * 1000.0L /
                                                 static_cast<long double>(elapsed))
                         : 0;
  return true;
}

// With the last new bytes at 5000 ms, a repeated count at 24999 is not yet a stall and one at
// 25000 is.
bool COrvaFileTransferManager::IsStalled(const COrvaFileTransferItem& item) {
  if (item.lastChangeTicks == 0 || item.lastDelta != 0) return false;
  return TransferNowMs() - item.lastChangeTicks >= kTransferStallMs;
}

COrvaFileTransferItem* COrvaFileTransferManager::FindItemByKey(const SessionMessageKey_s& key) const {
  auto it = itemsByKey.find({key.sessionId.str(), key.messageId.str()});
  return it != itemsByKey.end() ? it->second : nullptr;
}

// A paused item has an empty request id and would match an empty search, so callers refuse empty
// ids beforehand.
COrvaFileTransferItem* COrvaFileTransferManager::FindItemByRequest(const Jvt::CStringW& requestId) const {
  for (COrvaFileTransferItem* item : items) {
    if (item != nullptr && item->requestId == requestId) return item;
  }
  return nullptr;
}

// The index is sorted by request id, so finding a message takes a walk over all entries; erase
// returns the next valid position.
void COrvaFileTransferManager::EraseActiveByKey(const SessionMessageKey_s& key) {
  for (auto it = activeByRequest.begin(); it != activeByRequest.end();) {
    if (it->second != nullptr && it->second->messageKey == key) {
      it = activeByRequest.erase(it);
    } else {
      ++it;
    }
  }
}

// The caller must have taken the item out of the running index. The key entry goes only if it
// points to this very item.
void COrvaFileTransferManager::DeleteItem(COrvaFileTransferItem* item) {
  auto indexed = itemsByKey.find({item->messageKey.sessionId.str(), item->messageKey.messageId.str()});
  if (indexed != itemsByKey.end() && indexed->second == item) itemsByKey.erase(indexed);
  items.remove(item);
  delete item;
}

// Counts running transfers only. Clearing a flag when one transfer stops would be wrong while
// another runs in the same direction, so both are rebuilt: when one of two downloads ends,
// hasDownloads stays 1.
void COrvaFileTransferManager::RecomputeFlags() {
  hasUploads = 0;
  hasDownloads = 0;
  for (const auto& [requestId, item] : activeByRequest) {
    if (item == nullptr) continue;
    if (item->isDownload != 0) {
      hasDownloads = 1;
    } else {
      hasUploads = 1;
    }
  }
}

// Only raises a flag; RecomputeFlags and ClearAll lower them.
void COrvaFileTransferManager::SetDirectionFlag(int32_t isDownload) {
  if (isDownload != 0) {
    hasDownloads = 1;
  } else {
    hasUploads = 1;
  }
}

}  // namespace ns_orva_messager
