// Tracks every running upload and download of the messenger and turns the byte counts the
// web-service module reports into progress notifications (percent, bytes, speed) and a time-out
// signal once a transfer has not grown for 20 seconds.
//
// Threads: everything runs on the messenger's thread except OnDownloadingProgress, which the
// web-service module calls on its download threads. Those reports wait in `pendingReports`
// under `reportLock` until the heart-beat's PumpProgress takes them; only the latest report per
// request is kept.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <utility>

#include "kestrinptappmodule/mmessager/MMMessageInterfaces.h"
#include "kestrinptappmodule/mmessager/MMMessengerInterfaces.h"
#include "kestrinptappmodule/mmessager/MMOrvaFile.h"
#include "kestrinptappmodule/mmessager/MMRecords.h"
#include "outside/jvt/jvt_string.h"
#include "outside/jvt/services.h"
#include "outside/websvc/kv_webservice.h"

namespace ns_orva_messager {

// One transfer: a message's file (kind 1), a file request (kind 2) or a download by URL (kind 3).
class COrvaFileTransferItem {
 public:
  COrvaFileTransferItem();
  ~COrvaFileTransferItem();
  COrvaFileTransferItem(const COrvaFileTransferItem&) = delete;
  COrvaFileTransferItem& operator=(const COrvaFileTransferItem&) = delete;

  // Takes a report of the web-service module (the real total is taken over).
  void NotifyProgress(uint64_t reportTotal, uint64_t reportDone);

  int32_t kind = 0;
  int32_t isDownload = 1;
  int32_t isE2E = 0;
  Jvt::CStringW requestId;
  SessionMessageKey_s messageKey;
  // Its file object is the item's until a finished transfer hands the record out: a transfer
  // cancelled or dropped unanswered frees it.
  FileTransferParam_s requestParam;
  Jvt::CStringW urlRequestId;
  Jvt::CStringW requestFileId;
  int32_t state = 0;
  int32_t errorCode = 0;
  uint64_t totalSize = 0;
  uint64_t doneSize = 0;
  int64_t startTicks = 0;  // ms of Jvt::TimeTicks; 0 while not started
  uint64_t lastDelta = 0;
  uint64_t previousDone = 0;
  int64_t lastChangeTicks = 0;  // ms of Jvt::TimeTicks
};

class COrvaFileTransferManager : public KV_webservice::IQPAdvDownloadingProgress, public IFileTransferInfoDelegate {
 public:
  COrvaFileTransferManager();
  virtual ~COrvaFileTransferManager();
  COrvaFileTransferManager(const COrvaFileTransferManager&) = delete;
  COrvaFileTransferManager& operator=(const COrvaFileTransferManager&) = delete;

  // KV_webservice::IQPAdvDownloadingProgress, on the module's threads.
  void OnDownloadingProgress(const Jvt::CStringW& requestId, uint64_t total, uint64_t done) override;  // 0
  // Always 0: the manager tells the user interface of a stall itself and lets the download run.
  int IsProgressStalled(const Jvt::CStringW& requestId) override;  // 1

  // IFileTransferInfoDelegate: every known transfer, running or ended with an error.
  bool GetTransferInfo(IOrvaMessage* message, FileTransferProgressInfo& out) override;  // 0

  // Start and restart.
  void AddMessageFileTransfer(const Jvt::CStringW& requestId, const SessionMessageKey_s& key, uint64_t total,
                              int32_t isDownload, int32_t isE2E);
  bool RestartMessageFileTransfer(const Jvt::CStringW& requestId, const SessionMessageKey_s& key,
                                  COrvaFileTransferItem* item);
  // A parameter that cannot be registered has its owner object deleted.
  void AddTransfer(const Jvt::CStringW& requestId, const FileTransferParam_s& param, uint64_t total);
  void AddDownloadByUrlTransfer(const Jvt::CStringW& requestId);

  // End, pause and cancel.
  bool PauseMessageFileTransfer(const SessionMessageKey_s& key, Jvt::CStringW& outRequestId, uint64_t& outDone);
  bool CancelMessageFileTransfer(const SessionMessageKey_s& key, Jvt::CStringW& outRequestId, uint64_t& outDone);
  bool CancelTransfer(const Jvt::CStringW& requestId, uint64_t& outDone);
  // The caller receives the parameter's owner object.
  bool FinishTransfer(const Jvt::CStringW& requestId, int32_t result, SessionMessageKey_s& outKey,
                      FileTransferParam_s& outParam);
  bool FinishTransferByRequestId(const Jvt::CStringW& requestId, int32_t result);
  // Asks the canceller (when given) to cancel every running request (reason 3), then drops all.
  void ClearAll(ICancelRequestDelegate* canceller);

  // Queries.
  bool IsMessageFileTransferring(const SessionMessageKey_s& key) const;
  bool HasUploads() const { return hasUploads != 0; }
  bool HasDownloads() const { return hasDownloads != 0; }
  // The running transfers (the messenger's "is a file transferring" total).
  uint64_t GetRunningTransferCount() const { return activeByRequest.size(); }

  // The heart-beat: hands the reports since the last pump to the sink.
  void PumpProgress(IProgressEnumDelegate* sink);

  static bool ComputeProgress(const COrvaFileTransferItem& item, int32_t& outPercent, uint64_t& outDone,
                              uint64_t& outSpeed);
  static bool IsStalled(const COrvaFileTransferItem& item);

 private:
  struct PendingReport_s {
    uint64_t total = 0;
    uint64_t done = 0;
  };

  void Start(const Jvt::CStringW& requestId, COrvaFileTransferItem* item, uint64_t total);
  COrvaFileTransferItem* FindItemByKey(const SessionMessageKey_s& key) const;
  COrvaFileTransferItem* FindItemByRequest(const Jvt::CStringW& requestId) const;
  void EraseActiveByKey(const SessionMessageKey_s& key);
  void DeleteItem(COrvaFileTransferItem* item);
  void RecomputeFlags();
  void SetDirectionFlag(int32_t isDownload);
  bool StopMessageFileTransfer(const SessionMessageKey_s& key, Jvt::CStringW& outRequestId, uint64_t& outDone,
                               bool remove);
  bool EndTransfer(const Jvt::CStringW& requestId, int32_t result, SessionMessageKey_s* outKey,
                   FileTransferParam_s* outParam);

  std::list<COrvaFileTransferItem*> items;
  // The message transfers of `items` by (session id, message id): the user interface asks for
  // every message it shows, and a scan of thousands of kept transfers per message is too slow.
  std::map<std::pair<std::wstring, std::wstring>, COrvaFileTransferItem*> itemsByKey;
  std::map<Jvt::CStringW, COrvaFileTransferItem*> activeByRequest;
  int32_t hasUploads = 0;
  int32_t hasDownloads = 0;
  Jvt::CCritical reportLock;
  std::map<Jvt::CStringW, PendingReport_s> pendingReports;
};

}  // namespace ns_orva_messager
