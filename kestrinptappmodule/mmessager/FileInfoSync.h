// The web file lists' sync by time windows: list requests leave through the messenger's
// file-info sink, their answers come back by request id, and for every list (sync key) the
// stretches of its time line already fetched are kept merged in memory and in the messenger
// database, so that paging backwards asks only for what is missing, also after a restart.
// UI thread only.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "kestrinptappmodule/mmessager/MMRecords.h"
#include "outside/jvt/jvt_string.h"
#include "outside/jvt/messenger_records.h"

namespace orva_data {
class IOrvaMessengerDB;
}
namespace KV_webservice {
struct FileListAnswer;
}

namespace ns_orva_messager {

class COrvaMessengerData;
class FileInfoSyncDataSink;

using FileInfoRequest = FileInfoRequest_s;
using orva_data::SyncedRange;

// A range is usable when it has both ends and ends after it starts.
bool IsValidSyncedRange(const SyncedRange& range);

// The fetched windows of one sync key.
class FileSyncHistoryBlock {
 public:
  explicit FileSyncHistoryBlock(const Jvt::CStringW& key);

  // The stored ranges as loaded; `newest` the first with the latest end.
  void SetSyncedRanges(const std::vector<SyncedRange>& ranges);
  // Whether a page before `*cursor` is still worth asking for; may move the cursor.
  bool IsDirty(int64_t* cursor) const;
  // Folds a window (id -1) or a widened stored range into the ranges, writing every change to
  // `db`; 0 without database or for an invalid range.
  int32_t MergeBlock(SyncedRange p, orva_data::IOrvaMessengerDB* db);

  Jvt::CStringW key;
  SyncedRange newest;  // {-1, 0, 0} while there is none
  std::vector<SyncedRange> blocks;
  int32_t noMore = 0;  // the server said the list has nothing older
};

class MMFileInfoSyncMgr {
 public:
  class Delegate {
   public:
    virtual ~Delegate() = default;  // 0
    virtual void AttachMessenger() = 0;  // 1
    virtual bool FileInfo_DoRequest(FileInfoRequest& request, Jvt::CStringW* reqId, int32_t* noNeed) = 0;  // 2
    virtual int32_t FileInfo_ReponseReceived(const Jvt::CStringW& reqId, int32_t result,
                                             const KV_webservice::FileListAnswer* answer) = 0;  // 3
    virtual bool IsDirty(const Jvt::CStringW& key, int64_t* cursor) = 0;  // 4
    virtual bool GetCursor(const Jvt::CStringW& key, int64_t* cursor) = 0;  // 5
  };

  MMFileInfoSyncMgr();
  ~MMFileInfoSyncMgr();
  MMFileInfoSyncMgr(const MMFileInfoSyncMgr&) = delete;
  MMFileInfoSyncMgr& operator=(const MMFileInfoSyncMgr&) = delete;

  Delegate* delegate = nullptr;  // owned
};

class FileInfoSyncUtil : public MMFileInfoSyncMgr::Delegate {
 public:
  FileInfoSyncUtil();
  ~FileInfoSyncUtil() override;
  FileInfoSyncUtil(const FileInfoSyncUtil&) = delete;
  FileInfoSyncUtil& operator=(const FileInfoSyncUtil&) = delete;

  void AttachMessenger() override;
  bool FileInfo_DoRequest(FileInfoRequest& request, Jvt::CStringW* reqId, int32_t* noNeed) override;
  int32_t FileInfo_ReponseReceived(const Jvt::CStringW& reqId, int32_t result,
                                   const KV_webservice::FileListAnswer* answer) override;
  bool IsDirty(const Jvt::CStringW& key, int64_t* cursor) override;
  bool GetCursor(const Jvt::CStringW& key, int64_t* cursor) override;

  // What AttachMessenger takes from the messenger: its sink, my JID (kept when empty) and its
  // data model, whose database holds the ranges.
  void Attach(FileInfoSyncDataSink* sink, const Jvt::CStringW& jid, COrvaMessengerData* data);

  void UpdateBlock(const Jvt::CStringW& key, const SyncedRange& window, int32_t noMoreValue);
  void SetNoMore(const Jvt::CStringW& key);

  // The base of the action's key, then ";" and each extension in ascending order.
  bool GenerateJidColumnStrForReq(const FileInfoRequest& request, Jvt::CStringW& key) const;
  // One record per readable entry, in web file id order; none without answer.
  static std::vector<FileInfo> ReadAnswer(const KV_webservice::FileListAnswer* answer);
  static void DebugLogForArrResponse(const std::vector<FileInfo>& files);
  // The record whose earliest share is the earliest; false (first record picked) when the
  // first has no share, false for an empty list.
  static bool FileInfoWithOldestShareTime(const std::vector<FileInfo>& files, const FileInfo** picked);
  // By creation time for my files, by earliest share for the others.
  bool FileInfoWithOldestTime(const std::vector<FileInfo>& files, const FileInfo** picked) const;

  const Jvt::CStringW& MyJid() const { return myJid; }
  const std::map<Jvt::CStringW, FileInfoRequest>& PendingRequests() const { return pendingRequests; }
  // The key's block if it has been used; null otherwise.
  const FileSyncHistoryBlock* FindBlock(const Jvt::CStringW& key) const;

 private:
  // The key's block, made and loaded from the database on first use; null without a sink or key.
  FileSyncHistoryBlock* BlockOf(const Jvt::CStringW& key);
  orva_data::IOrvaMessengerDB* Database() const;

  Jvt::CStringW myJid;
  std::map<Jvt::CStringW, FileInfoRequest> pendingRequests;
  std::map<Jvt::CStringW, FileSyncHistoryBlock*> historyBlocks;  // owned
  FileInfoSyncDataSink* sink = nullptr;
  COrvaMessengerData* messengerData = nullptr;  // the ranges' database is its database
};

}  // namespace ns_orva_messager
