// File-list requests of the web file service and the fetched time windows of each list.
#include "kestrinptappmodule/mmessager/FileInfoSync.h"

#include <algorithm>
#include <set>

#include "kestrinptappmodule/mmessager/MMBuddyInterfaces.h"
#include "kestrinptappmodule/mmessager/MMMessengerInterfaces.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessageHistorySyncHelper.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/jvt_time.h"
#include "outside/jvt/messenger_db.h"
#include "outside/websvc/file_list.h"

namespace ns_orva_messager {

namespace {

constexpr int32_t kNoAction = 1024;

// Both ends count as inside, so windows that only share an end still join: 100-200 touches
// 200-300, while 100-200 and 201-300 stay apart.
bool FileSyncTouches(const SyncedRange& b, const SyncedRange& p) { return p.to >= b.from && b.to >= p.from; }

// The earliest share time of a record; false when it has none.
bool FileSyncEarliestShare(const FileInfo& f, int64_t* out) {
  // A record without shares leaves `*out` as it was, so callers must test the result before they
  // use the time.
  if (f.shares.empty()) return false;
  int64_t t = f.shares.front().time;
  for (const FileInfoShare_s& s : f.shares) t = std::min(t, s.time);
  *out = t;
  return true;
}

// The record shared earliest to one of `sharees`, among shares before now; null when none.
const FileInfo* FileSyncOldestShareTo(const std::vector<FileInfo>& files, const std::set<Jvt::CStringW>& sharees,
                                      int64_t* out) {
  // The clock is turned into milliseconds to match the share times. Starting `best` at this value
  // is what shuts out shares dated now or later.
  const int64_t now = static_cast<int64_t>(Jvt::Time::MM_Now().ToTimeT()) * 1000;
  const FileInfo* picked = nullptr;
  int64_t best = now;
  for (const FileInfo& f : files) {
    for (const FileInfoShare_s& s : f.shares) {
      if (sharees.count(s.sharee) != 0 && s.time < best) {
        best = s.time;
        picked = &f;
      }
    }
  }
  if (picked != nullptr) *out = best;
  return picked;
}

}  // namespace

// A zero end means not set, and an empty span counts as invalid too. MergeBlock drops such
// windows, and IsDirty and GetCursor treat a list whose newest window is invalid as never fetched.
bool IsValidSyncedRange(const SyncedRange& range) {
  return range.from != 0 && range.to != 0 && range.to > range.from;
}

// --- FileSyncHistoryBlock -----------------------------------------------------------------

FileSyncHistoryBlock::FileSyncHistoryBlock(const Jvt::CStringW& k) : key(k) {
  JVT_LOG(1) << "ns_orva_messager::FileSyncHistoryBlock::FileSyncHistoryBlock" << " -this-:"
             << static_cast<const void*>(this);
}

// Borrows a temporary SessionHistoryBlock only to pick the newest window; `blocks` still keeps
// every range it was given. `newest` is a copy and not a reference into `blocks`, so MergeBlock
// has to update both.
void FileSyncHistoryBlock::SetSyncedRanges(const std::vector<SyncedRange>& ranges) {
  // The session history's rule: the first valid range with the latest end.
  std::vector<HistoryBlock_s> asBlocks;
  asBlocks.reserve(ranges.size());
  for (const SyncedRange& r : ranges) asBlocks.push_back(HistoryBlock_s{r.id, 0, r.from, r.to});
  SessionHistoryBlock history(key);
  history.SetSyncedRanges(asBlocks);
  const HistoryBlock_s& n = history.NewestBlock();
  blocks = ranges;
  newest = SyncedRange{n.id, n.begin, n.end};
}

// True means the web has to be asked, and `*cursor` may then have been moved to the time to ask
// from. With no valid newest window the answer is true even when noMore is set, because that test
// comes first.
bool FileSyncHistoryBlock::IsDirty(int64_t* cursor) const {
  if (!IsValidSyncedRange(newest)) {
    *cursor = GetServerTimeMsNextSecond();
    return true;
  }
  if (noMore != 0) {
    JVT_LOG(1) << "[FileSyncHistoryBlock::IsDirty] no more new.";
    return false;
  }
  if (*cursor == newest.from) return true;
  // Pulls an older cursor up to the start of the newest window so that the next fetch joins it
  // without a gap. With a newest window of 5000-9000, a cursor of 3000 becomes 5000, while one of
  // 7000 is already covered and returns false.
  if (*cursor < newest.from) {
    *cursor = newest.from;
    return true;
  }
  if (*cursor <= newest.to) return false;
  // A cursor past the window's end is worth a new fetch only when it lies more than 60 minutes
  // beyond it; a smaller gap counts as already fetched. The stored milliseconds are cut to seconds
  // for Time.
  const Jvt::Time at = Jvt::Time::FromTimeT(static_cast<time_t>(*cursor / 1000));
  const Jvt::Time end = Jvt::Time::FromTimeT(static_cast<time_t>(newest.to / 1000));
  if ((at - end).InMinutes() > 60) return true;
  JVT_LOG(1) << "[FileSyncHistoryBlock::IsDirty] already fetched, ignore this time.";
  return false;
}

// Adds window `p` to the list, joining every stored range it touches; id -1 marks a window with no
// row yet. With row 1 at 100-200 and row 2 at 300-400, a new 150-350 widens row 1 to 100-350. The
// nested calls then bring both rows to 100-400, and row 2 is deleted as a duplicate. Without a
// database nothing is recorded, not even in memory.
int32_t FileSyncHistoryBlock::MergeBlock(SyncedRange p, orva_data::IOrvaMessengerDB* db) {
  if (db == nullptr || !IsValidSyncedRange(p)) return 0;
  bool mergeAgain = false;
  for (size_t i = 0; i < blocks.size(); ++i) {
    SyncedRange& b = blocks[i];
    if (!FileSyncTouches(b, p)) continue;
    if (b.from == p.from && b.to == p.to) {
      // In a nested call `p` is itself one of the stored ranges, so it meets its own entry here
      // and must pass over it.
      if (b.id == p.id) continue;
      if (p.id == -1) return 1;  // this window is stored already
      // Two stored ranges came to cover the same span: the other one goes.
      db->DeleteFileSyncBlocks(key, std::vector<SyncedRange>{b});
      // The spans are equal, so only the id has to move to the surviving row. Left on the deleted
      // id, `newest` would miss later widenings of that row.
      if (newest.id == b.id) newest.id = p.id;
      blocks.erase(blocks.begin() + static_cast<std::ptrdiff_t>(i));
      mergeAgain = true;
      // The erase has shifted the vector under the loop, so the scan stops here and starts afresh
      // below through mergeAgain.
      break;
    }
    if (!WidenStoredRange(b.from, b.to, p.from, p.to)) return 1;  // inside a stored range
    db->UpdateFileSyncBlock(key, b);
    if (newest.id == b.id) newest = b;
    // The widened range may now reach others, so it is merged again as a stored one. It is passed
    // by value because the nested call can erase elements of `blocks`, which would leave `b`
    // dangling.
    return MergeBlock(b, db);
  }
  if (p.id != -1) return mergeAgain ? MergeBlock(p, db) : 1;
  // Gives a provisional id one above the largest in memory; with ids 2 and 5 the new one is 6. It
  // stays in use only if the database returns no positive row id.
  int32_t largest = 0;
  for (const SyncedRange& b : blocks) largest = std::max(largest, b.id);
  p.id = largest + 1;
  const int32_t r = db->AddFileSyncBlock(key, p);
  if (r == 0) {
    JVT_LOG(2) << "[SessionHistoryBlock::MergeBlock] Add Blocks to DB failed for session:" << key;
  } else if (r > 0) {
    p.id = r;  // the stored row's id, so that later widenings and deletions reach the row
  }
  blocks.push_back(p);
  // The window with the latest end is the newest, so a fetched window that ends earlier joins
  // `blocks` without moving the paging cursor.
  if (!IsValidSyncedRange(newest) || p.to > newest.to) newest = p;
  return r;
}

// --- MMFileInfoSyncMgr --------------------------------------------------------------------

MMFileInfoSyncMgr::MMFileInfoSyncMgr() : delegate(new FileInfoSyncUtil()) {
  JVT_LOG(1) << "ns_orva_messager::MMFileInfoSyncMgr::MMFileInfoSyncMgr" << " -this-:"
             << static_cast<const void*>(this);
}

MMFileInfoSyncMgr::~MMFileInfoSyncMgr() {
  JVT_LOG(1) << "ns_orva_messager::MMFileInfoSyncMgr::~MMFileInfoSyncMgr" << " -this-:"
             << static_cast<const void*>(this);
  delete delegate;
  delegate = nullptr;
}

// --- FileInfoSyncUtil ---------------------------------------------------------------------

FileInfoSyncUtil::FileInfoSyncUtil() {
  JVT_LOG(1) << "ns_orva_messager::FileInfoSyncUtil::FileInfoSyncUtil" << " -this-:"
             << static_cast<const void*>(this);
}

FileInfoSyncUtil::~FileInfoSyncUtil() {
  JVT_LOG(1) << "ns_orva_messager::FileInfoSyncUtil::~FileInfoSyncUtil" << " -this-:"
             << static_cast<const void*>(this);
  // The map owns its blocks, which BlockOf allocates; pointers handed out by BlockOf or FindBlock
  // end here.
  for (auto& [key, block] : historyBlocks) delete block;
  historyBlocks.clear();
}

void FileInfoSyncUtil::AttachMessenger() {
  COrvaMessenger* messenger = MessageMessenger();
  if (messenger == nullptr) return;
  Jvt::CStringW jid;
  if (IOrvaBuddy* me = messenger->GetMyself()) jid = me->GetJid();
  Attach(messenger, jid, messenger->member_as<COrvaMessengerData>(MessengerMember::MessengerData));
}

// An empty jid keeps the one known before, while the sink and the data are replaced even by null.
// Until a jid has been set, FileInfo_DoRequest refuses to send.
void FileInfoSyncUtil::Attach(FileInfoSyncDataSink* s, const Jvt::CStringW& jid, COrvaMessengerData* data) {
  sink = s;
  if (!jid.IsEmpty()) myJid = jid;
  messengerData = data;
}

orva_data::IOrvaMessengerDB* FileInfoSyncUtil::Database() const {
  return messengerData != nullptr ? messengerData->GetMsgDB() : nullptr;
}

// Builds the key under which a list's fetched windows are kept. The extensions are part of it, so
// a filtered list has its own windows: action 3 with jpg and png gives "list_all_files;jpg;png".
// Their order matters, and the same set in another order is another key. Actions 2 and 5 share a
// key for the same target.
bool FileInfoSyncUtil::GenerateJidColumnStrForReq(const FileInfoRequest& request, Jvt::CStringW& key) const {
  bool ok = true;
  switch (request.action) {
    case 0: key = myJid; break;
    case 1: key = L"files_shared_with_me"; break;
    case 2: case 5: key = request.target; break;
    case 3: key = L"list_all_files"; break;
    case 4: key = L"fetch_private_stickers"; break;
    case 20: case 21: case 22: case 23: key = request.fileId; break;
    default: key.Empty(); ok = false; break;
  }
  for (const Jvt::CStringW& ext : request.extensions) {
    key += L";";
    key += ext;
  }
  return ok;
}

// Fills in the request's own jid and id as well as sending it. `*reqId` is written even when the
// sink refuses, so the return value tells whether an answer can be expected.
bool FileInfoSyncUtil::FileInfo_DoRequest(FileInfoRequest& request, Jvt::CStringW* reqId, int32_t* noNeed) {
  if (sink == nullptr) return false;
  request.myJid = myJid;
  if (myJid.IsEmpty()) return false;
  JVT_LOG(1) << "[FileInfoSyncUtil::FileInfo_DoRequest] action: " << request.action << " session: " << request.target
             << " myjid: " << myJid << " max count: " << request.count << " from time: " << request.fromTime
             << " fileID: " << request.fileId;
  Jvt::CStringW key;
  // The key itself is not used here; building it serves to reject an action that has none before
  // anything is sent.
  if (!GenerateJidColumnStrForReq(request, key)) {
    JVT_LOG(1) << "[FileInfoSyncUtil::FileInfo_DoRequest] GenerateJidColumnStrForReq failed.";
    return false;
  }
  if (noNeed != nullptr) *noNeed = 0;
  Jvt::CStringW id;
  const bool ok = sink->FileInfo_DoRequest(request, id) != 0;
  request.requestId = id;
  if (reqId != nullptr) *reqId = id;
  if (ok) {
    JVT_LOG(1) << "[FileInfoSyncUtil::FileInfo_DoRequest] sent action: " << request.action << " reqID: " << id;
    // Filed only after the sink has returned its id, so the answer must arrive later than that
    // call; FileInfo_ReponseReceived ignores ids it can't find here.
    pendingRequests[id] = request;
  }
  return ok;
}

std::vector<FileInfo> FileInfoSyncUtil::ReadAnswer(const KV_webservice::FileListAnswer* answer) {
  std::vector<FileInfo> files;
  // A null answer reads as an empty list, which the response handler takes as the end of the list
  // for the paged actions.
  if (answer == nullptr) return files;
  for (const auto& [webFileId, entry] : answer->entries) {
    if (!entry) continue;
    FileInfo f;
    f.webFileId = webFileId;
    f.fileOwner = entry->owner;
    f.fileName = entry->fileName;
    f.extension = entry->extension;
    f.fileSize = entry->size;
    f.createTime = entry->createTime;
    f.auxValue = entry->auxValue;
    for (const KV_webservice::FileListShare& s : entry->shares) f.shares.push_back(FileInfoShare_s{s.sharee, s.time});
    for (const KV_webservice::FileListAttribute& a : entry->attributes) {
      f.attributes.push_back(FileInfoAttribute_s{a.text, a.code});
    }
    files.push_back(std::move(f));
  }
  return files;
}

void FileInfoSyncUtil::DebugLogForArrResponse(const std::vector<FileInfo>& files) {
  if (files.empty()) return;
  JVT_LOG(1) << "[FileInfoSyncUtil::DebugLogForArrResponse] Response Start:";
  for (const FileInfo& f : files) {
    JVT_LOG(1) << "web_file_id: " << f.webFileId << ", file_owner: " << f.fileOwner << ", file_name: " << f.fileName
               << ", create_time: " << f.createTime;
    for (const FileInfoShare_s& s : f.shares) JVT_LOG(1) << "sharee: " << s.sharee << " time: " << s.time;
  }
  JVT_LOG(1) << "[FileInfoSyncUtil::DebugLogForArrResponse] Response End.";
}

// For a list that isn't empty, `*picked` is set to the first file even when the result is false.
// The first file needs a share to start the comparison; later files without one are passed over.
bool FileInfoSyncUtil::FileInfoWithOldestShareTime(const std::vector<FileInfo>& files, const FileInfo** picked) {
  if (files.empty()) return false;
  *picked = &files.front();
  int64_t best = 0;
  if (!FileSyncEarliestShare(files.front(), &best)) {
    JVT_LOG(1) << "[FileInfoSyncUtil::FileInfoWithOldestShareTime] get latest share time failed.";
    return false;
  }
  for (size_t i = 1; i < files.size(); ++i) {
    int64_t t = 0;
    if (FileSyncEarliestShare(files[i], &t) && t < best) {
      best = t;
      *picked = &files[i];
    }
  }
  return true;
}

// My own files are dated by creation and other people's by their earliest share. A file of mine
// created at 4000 and shared at 9000 counts as 4000, so it is older than another's file shared at
// 6000.
bool FileInfoSyncUtil::FileInfoWithOldestTime(const std::vector<FileInfo>& files, const FileInfo** picked) const {
  if (files.empty()) return false;
  auto timeOf = [this](const FileInfo& f, int64_t* t) {
    if (f.fileOwner == myJid) {
      *t = f.createTime;
      return true;
    }
    return FileSyncEarliestShare(f, t);
  };
  *picked = &files.front();
  int64_t best = 0;
  if (!timeOf(files.front(), &best)) {
    JVT_LOG(1) << "[FileInfoSyncUtil::FileInfoWithOldestTime] get latest share time failed.";
    return false;
  }
  for (size_t i = 1; i < files.size(); ++i) {
    int64_t t = 0;
    if (!timeOf(files[i], &t)) {
      JVT_LOG(1) << "[FileInfoSyncUtil::FileInfoWithOldestTime] get latest share time failed.";
      continue;
    }
    if (t < best) {
      best = t;
      *picked = &files[i];
    }
  }
  return true;
}

// Matches an answer to its pending request, records the time window it covers, then hands the
// files to the sink, whose result is returned. Recording first means that a cursor asked for
// during the sink's work already reflects this answer.
int32_t FileInfoSyncUtil::FileInfo_ReponseReceived(const Jvt::CStringW& reqId, int32_t result,
                                                   const KV_webservice::FileListAnswer* answer) {
  JVT_LOG(1) << "[FileInfoSyncUtil::FileInfo_ReponseReceived] reqID: " << reqId << ", result: " << result;
  if (sink == nullptr || reqId.IsEmpty()) return 0;
  auto it = pendingRequests.find(reqId);
  if (it == pendingRequests.end()) {
    JVT_LOG(1) << "[FileInfoSyncUtil::FileInfo_ReponseReceived] can NOT find request with reqID: " << reqId;
    return 0;
  }
  const FileInfoRequest& request = it->second;
  const int64_t nextTime = answer != nullptr ? answer->nextTime : 0;
  JVT_LOG(1) << "[FileInfoSyncUtil::FileInfo_ReponseReceived] request action: " << request.action
             << "next time: " << nextTime;
  if (result != 0) {
    sink->FileInfo_ResponseError(request, result);
    return 1;
  }
  if (request.action == kNoAction) return 0;
  const std::vector<FileInfo> files = ReadAnswer(answer);
  DebugLogForArrResponse(files);
  Jvt::CStringW key;
  GenerateJidColumnStrForReq(request, key);
  if (files.empty()) {
    JVT_LOG(1) << "[FileInfoSyncUtil::FileInfo_ReponseReceived] response result length is 0, assume no more files "
                  "info at server side.";
    const int32_t a = request.action;
    // Only the paged lists can run out. An empty answer to a by-id request or to action 4 says
    // nothing about older pages. The sink is still called below with no files.
    if (a == 0 || a == 1 || a == 2 || a == 3 || a == 5) SetNoMore(key);
  } else {
    bool found = false;
    int64_t start = 0;
    switch (request.action) {
      case 0:
        start = files.front().createTime;
        for (const FileInfo& f : files) start = std::min(start, f.createTime);
        found = true;
        break;
      case 1: {
        const FileInfo* picked = nullptr;
        // The result can go unchecked because `files` isn't empty and `picked` is therefore set;
        // the share test on the next line decides.
        FileInfoWithOldestShareTime(files, &picked);
        if (!FileSyncEarliestShare(*picked, &start)) return 0;  // no window start: kept pending
        found = true;
        break;
      }
      case 2:
        if (FileSyncOldestShareTo(files, {request.target}, &start) == nullptr) return 0;
        found = true;
        break;
      case 3: {
        const FileInfo* picked = nullptr;
        FileInfoWithOldestTime(files, &picked);
        // Takes the time by the same rule as FileInfoWithOldestTime, which returns the file but
        // not its time.
        if (picked->fileOwner == myJid) {
          start = picked->createTime;
        } else if (!FileSyncEarliestShare(*picked, &start)) {
          return 0;
        }
        found = true;
        break;
      }
      case 5:
        // Shares in either direction of the conversation count, to me or to the target. Finding
        // none is no failure here: no window is stored, but the files still reach the sink.
        found = FileSyncOldestShareTo(files, {myJid, request.target}, &start) != nullptr;
        break;
      case 4: case 20: case 21: case 22: case 23:
        break;
      default:
        return 0;
    }
    // The window runs from the oldest file received up to the time asked from: a request from 9000
    // answered with files at 8000, 7000 and 5000 stores 5000-9000. The id -1 marks it as new, and
    // the 0 clears noMore since files did arrive.
    if (found) UpdateBlock(key, SyncedRange{-1, start, request.fromTime}, 0);
  }
  const int32_t r = sink->FileInfo_ProcessResponse(request, files, nextTime);
  // `request` refers to the entry inside the map, so it must not be erased before the sink has
  // finished with it.
  pendingRequests.erase(reqId);
  return r;
}

// Creates a list's block on first use and reads its stored windows just that once. Without a
// database at that moment the block starts empty and stays cached, so Attach has to come before
// the first query.
FileSyncHistoryBlock* FileInfoSyncUtil::BlockOf(const Jvt::CStringW& key) {
  if (sink == nullptr || key.IsEmpty()) return nullptr;
  auto it = historyBlocks.find(key);
  if (it != historyBlocks.end()) return it->second;
  auto* block = new FileSyncHistoryBlock(key);
  std::vector<SyncedRange> ranges;
  if (orva_data::IOrvaMessengerDB* db = Database()) db->LoadFileSyncBlocks(key, &ranges);
  block->SetSyncedRanges(ranges);
  historyBlocks[key] = block;
  return block;
}

// Unlike BlockOf, this neither creates a block nor loads one, so null means only that the list has
// not been used yet in this object.
const FileSyncHistoryBlock* FileInfoSyncUtil::FindBlock(const Jvt::CStringW& key) const {
  auto it = historyBlocks.find(key);
  return it != historyBlocks.end() ? it->second : nullptr;
}

bool FileInfoSyncUtil::IsDirty(const Jvt::CStringW& key, int64_t* cursor) {
  FileSyncHistoryBlock* block = BlockOf(key);
  return block != nullptr && cursor != nullptr && block->IsDirty(cursor);
}

// Gives the time from which the next older page should be asked: the start of the newest window,
// or the server's time when nothing valid is stored. False leaves `*cursor` untouched.
bool FileInfoSyncUtil::GetCursor(const Jvt::CStringW& key, int64_t* cursor) {
  FileSyncHistoryBlock* block = BlockOf(key);
  if (block == nullptr || cursor == nullptr || block->noMore != 0) return false;
  *cursor = IsValidSyncedRange(block->newest) ? block->newest.from : GetServerTimeMsNextSecond();
  return true;
}

void FileInfoSyncUtil::UpdateBlock(const Jvt::CStringW& key, const SyncedRange& window, int32_t noMoreValue) {
  FileSyncHistoryBlock* block = BlockOf(key);
  if (block == nullptr) return;
  // Set before the merge and whatever its outcome, so a window that MergeBlock drops still changes
  // the flag.
  block->noMore = noMoreValue;
  block->MergeBlock(window, Database());
}

void FileInfoSyncUtil::SetNoMore(const Jvt::CStringW& key) {
  // Changes the flag in memory only; the next UpdateBlock for the key overwrites it.
  if (FileSyncHistoryBlock* block = BlockOf(key)) block->noMore = 1;
}

}  // namespace ns_orva_messager
