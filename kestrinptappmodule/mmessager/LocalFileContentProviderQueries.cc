// The file lists answered from the local caches: which files match a list, whether the caches
// hold enough of them or the database must be read first, the newest ones up to the count, and
// the list items the user interface receives.
#include <algorithm>

#include "kestrinptappmodule/mmessager/LocalFileContentProvider.h"
#include "kestrinptappmodule/mmessager/MMDataContainers.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/OrvaFile.h"
#include "kestrinptappmodule/mmessager/OrvaFileInfos.h"
#include "outside/jvt/jvt_log.h"

namespace ns_orva_messager {

namespace {

bool LocalQueryIsGroupSession(const Jvt::CStringW& sessionId) { return sessionId.Find(L"@conference") >= 0; }

struct LocalQuerySortEntry {
  IOrvaFile* file;
  LocalFileContentProvider::ListTime time;
};

// FileCacheKey without the copy.
const Jvt::CStringW& LocalQueryKeyOf(const IOrvaFile* file) {
  static const Jvt::CStringW none;
  if (file == nullptr) return none;
  switch (file->GetOrigin()) {
    case 0:
    case 1: return file->GetMessageId();
    case 2: return file->GetWebFileId();
    default: return none;
  }
}

// Puts the source's entry of the file, under the file's cache key, into dest.
bool LocalQueryTake(const IOrvaFile* file, const FileMap& source, FileMap& dest) {
  const Jvt::CStringW key = FileCacheKey(file);
  auto found = source.find(key);
  if (found == source.end()) return false;
  dest.emplace(key, found->second);
  return true;
}

}  // namespace

LocalFileContentProvider::ListTime LocalFileContentProvider::ListTimeOf(IOrvaFileShareInfo* info, int64_t timestamp) {
  ListTime t;
  t.hasShareInfo = info != nullptr;
  if (info == nullptr) {
    t.time = timestamp;
    return t;
  }
  IOrvaShareAction* earliest = info->GetActionCount() != 0 ? info->GetEarliestAction() : nullptr;
  if (earliest == nullptr) return t;
  t.hasAction = true;
  t.time = earliest->GetShareTime();
  return t;
}

bool LocalFileContentProvider::ListsBefore(const ListTime& a, const ListTime& b) {
  if (!a.hasShareInfo && !b.hasShareInfo) return a.time > b.time;
  if (!a.hasShareInfo) return !b.hasAction || a.time > b.time;
  if (!b.hasShareInfo) return a.hasAction && a.time > b.time;
  if (!a.hasAction) return false;
  if (!b.hasAction) return true;
  return a.time > b.time;
}

// --- matching rules ------------------------------------------------------------------------------

bool LocalFileContentProvider::IsListableFile(const IOrvaFile* file) {
  return file != nullptr && !file->GetFileName().IsEmpty() && file->GetFileSize() != 0;
}

bool LocalFileContentProvider::IsFileOfEncryptedMessage(const IOrvaFile* file) const {
  if (messageContainer == nullptr || file == nullptr) return false;
  IOrvaMessage* message = messageContainer->GetMessage(file->GetSessionId(), file->GetMessageId());
  if (message == nullptr) return false;
  if (auto* own = dynamic_cast<COrvaMessage*>(message)) {
    return own->IsE2EMessage() && !own->m_e2ePart.cipherText.IsEmpty();
  }
  return message->IsE2EMessage();
}

bool LocalFileContentProvider::MatchesFileTypes(const std::set<int32_t>& types, const IOrvaFile* file) {
  return types.empty() || (file != nullptr && types.count(file->GetFileType()) != 0);
}

bool LocalFileContentProvider::MatchesKindFilter(const std::vector<int32_t>& kindFilter, const IOrvaFile* file) {
  if (kindFilter.empty()) return true;
  if (file == nullptr) return false;
  if (file->GetOrigin() != 2) return true;
  for (int32_t v : kindFilter) {
    if ((static_cast<uint64_t>(static_cast<int64_t>(v)) & file->webFileKind) != 0) return true;
  }
  return false;
}

bool LocalFileContentProvider::MatchesSessionCriterion(const SessionFileCriterion& c, const IOrvaFile* file) const {
  return MatchesSessionCriterion(c, file, MyJidOfMessages());
}

bool LocalFileContentProvider::MatchesSessionCriterion(const SessionFileCriterion& c, const IOrvaFile* file,
                                                       const Jvt::CStringW& myJid) const {
  if (c.sessionId.IsEmpty() || !IsListableFile(file)) return false;
  const bool myNotes = myJid == c.sessionId;
  switch (file->GetOrigin()) {
    case 1:
      return MatchesFileTypes(c.fileTypes, file) && file->GetSessionId() == c.sessionId &&
             file->GetTimestamp() <= c.fromTime;
    case 2: {
      IOrvaFileShareInfo* info = file->shareInfo;
      if (!MatchesKindFilter(c.kindFilter, file) || !MatchesFileTypes(c.fileTypes, file) || info == nullptr) {
        return false;
      }
      if (myNotes) {
        if (file->GetOwnerJid() != myJid || info->GetActionCount() != 1) return false;
        IOrvaShareAction* only = info->GetActionAt(0);
        return only != nullptr && only->GetSharee() == myJid;
      }
      for (uint64_t i = 0; i < info->GetActionCount(); ++i) {
        IOrvaShareAction* action = info->GetActionAt(i);
        if (action != nullptr && action->GetSharee() == c.sessionId && action->GetShareTime() <= c.fromTime) {
          return true;
        }
      }
      return false;
    }
    default: return false;
  }
}

bool LocalFileContentProvider::IsHiddenSelfSharedFile(const IOrvaFile* file) const {
  if (listMode != 2 || file == nullptr || file->shareInfo == nullptr || messageContainer == nullptr) return false;
  IOrvaFileShareInfo* info = file->shareInfo;
  if (info->GetActionCount() != 1) return false;
  const Jvt::CStringW myJid = MyJidOfMessages();
  IOrvaShareAction* only = info->GetActionAt(0);
  return file->GetOwnerJid() == myJid && only != nullptr && only->GetSharee() == myJid;
}

// --- order, merging, items -----------------------------------------------------------------------

std::vector<IOrvaFile*> LocalFileContentProvider::SortFilesByTime(const FileMap& files) {
  return SortKeyOrderedByTime(ValuesOf(files));
}

LocalFileContentProvider::KeyOrderedFiles LocalFileContentProvider::ValuesOf(const FileMap& files) {
  KeyOrderedFiles out;
  out.reserve(files.size());
  for (const auto& [key, file] : files) out.push_back(file);
  return out;
}

void LocalFileContentProvider::PutInKeyOrder(KeyOrderedFiles& files) {
  std::stable_sort(files.begin(), files.end(), [](const IOrvaFile* a, const IOrvaFile* b) {
    return LocalQueryKeyOf(a) < LocalQueryKeyOf(b);
  });
  files.erase(std::unique(files.begin(), files.end(),
                          [](const IOrvaFile* a, const IOrvaFile* b) { return LocalQueryKeyOf(a) == LocalQueryKeyOf(b); }),
              files.end());
}

std::vector<IOrvaFile*> LocalFileContentProvider::SortKeyOrderedByTime(const KeyOrderedFiles& files) {
  std::vector<LocalQuerySortEntry> entries;
  entries.reserve(files.size());
  for (IOrvaFile* file : files) {
    LocalQuerySortEntry e{file, ListTime()};
    if (file != nullptr) e.time = ListTimeOf(file->shareInfo, file->GetTimestamp());
    entries.push_back(e);
  }
  std::stable_sort(entries.begin(), entries.end(), [](const LocalQuerySortEntry& a, const LocalQuerySortEntry& b) {
    if (a.file == nullptr) return false;
    if (b.file == nullptr) return true;
    return ListsBefore(a.time, b.time);
  });
  std::vector<IOrvaFile*> out;
  out.reserve(entries.size());
  for (const LocalQuerySortEntry& e : entries) out.push_back(e.file);
  return out;
}

void LocalFileContentProvider::MergeFileMaps(const FileMap& messageFiles, const FileMap& webFiles, FileMap& out) {
  out.clear();
  for (const auto& [key, file] : messageFiles) {
    if (file != nullptr && webFiles.count(file->GetWebFileId()) == 0) out.emplace(key, file);
  }
  for (const auto& [key, file] : webFiles) {
    if (file != nullptr) out.emplace(key, file);
  }
}

void LocalFileContentProvider::MergeFileMaps(const FileMap& webFiles, FileMap& out) const {
  out.clear();
  for (const auto& [session, files] : msgFileCache) {
    for (const auto& [key, file] : files) {
      if (file != nullptr && webFiles.count(file->GetWebFileId()) == 0) out.emplace(key, file);
    }
  }
  for (const auto& [key, file] : webFiles) {
    if (file != nullptr) out.emplace(key, file);
  }
}

void LocalFileContentProvider::FillItem(FileContentItem& item, IOrvaFile* file) {
  item = FileContentItem();
  item.fileName = file->GetFileName();
  item.sessionId = file->GetSessionId();
  item.messageId = file->GetMessageId();
  item.fileType = file->GetFileType();
  item.fileSize = static_cast<int64_t>(file->GetFileSize());
  item.messageFileId = file->GetMessageFileId();
  item.webFileId = file->GetWebFileId();
  if (item.fileType == 2) {
    if (COrvaAudioFile* audio = file->AsAudioFile()) item.mediaLength = audio->GetMediaLength();
  } else if (item.fileType == 3) {
    if (COrvaVideoFile* video = file->AsVideoFile()) item.mediaLength = video->GetMediaLength();
  }
}

bool LocalFileContentProvider::IsConvertible(const IOrvaFile* file) const {
  return file != nullptr && !file->GetWebFileId().IsEmpty() && !IsHiddenSelfSharedFile(file);
}

void LocalFileContentProvider::ConvertToItems(const FileMap& files, FileContentList& out) const {
  out.reserve(out.size() + files.size());
  for (const auto& [key, file] : files) {
    if (!IsConvertible(file)) continue;
    FillItem(out.emplace_back(), file);
  }
}

void LocalFileContentProvider::ConvertToItems(const std::vector<IOrvaFile*>& files, uint32_t limit,
                                              FileContentList& out) const {
  out.reserve(out.size() + std::min<size_t>(files.size(), limit));
  uint32_t added = 0;
  for (IOrvaFile* file : files) {
    if (added >= limit) break;
    if (!IsConvertible(file)) continue;
    FillItem(out.emplace_back(), file);
    ++added;
  }
}

// --- whether to read the database ---------------------------------------------------------------

namespace {
bool LocalQueryLogNeed(size_t copied, bool needed) {
  JVT_LOG(1) << "[LocalFileContentProvider::NeedPrepareFileData] file number: " << copied
             << "SQL query needed: " << (needed ? "yes" : "no");
  return needed;
}
}  // namespace

// --- list orders --------------------------------------------------------------------------------

bool LocalFileContentProvider::IsCurrent(const OrderedFiles& order) const {
  return order.built && order.generation == generation_ && order.epoch == FileListTimeEpoch() &&
         order.webFiles == webFileCache.size() && order.sessions == msgFileCache.size();
}

void LocalFileContentProvider::Stamp(OrderedFiles& order) const {
  order.built = true;
  order.generation = generation_;
  order.epoch = FileListTimeEpoch();
  order.webFiles = webFileCache.size();
  order.sessions = msgFileCache.size();
}

const LocalFileContentProvider::OrderedFiles& LocalFileContentProvider::AllFilesInOrder() {
  if (!IsCurrent(allOrder_)) {
    FileMap merged;
    MergeFileMaps(webFileCache, merged);
    allOrder_.files = SortFilesByTime(merged);
    allOrder_.mapSize = merged.size();
    Stamp(allOrder_);
  }
  return allOrder_;
}

const LocalFileContentProvider::OrderedFiles& LocalFileContentProvider::WebFilesInOrder() {
  if (!IsCurrent(webOrder_)) {
    webOrder_.files = SortFilesByTime(webFileCache);
    webOrder_.mapSize = webFileCache.size();
    Stamp(webOrder_);
  }
  return webOrder_;
}

const LocalFileContentProvider::OrderedFiles& LocalFileContentProvider::SessionFilesInOrder(
    const Jvt::CStringW& sessionId) {
  OrderedFiles& order = sessionOrders_[sessionId];
  if (!IsCurrent(order)) {
    auto session = msgFileCache.find(sessionId);
    order.files = session != msgFileCache.end() ? SortFilesByTime(session->second) : std::vector<IOrvaFile*>();
    order.mapSize = order.files.size();
    Stamp(order);
  }
  return order;
}

size_t LocalFileContentProvider::MessageFileKeyCount() {
  if (!IsCurrent(msgKeyCount_)) {
    FileMap merged;
    MergeFileMaps(FileMap(), merged);
    msgKeyCount_.mapSize = merged.size();
    Stamp(msgKeyCount_);
  }
  return msgKeyCount_.mapSize;
}

// --- whether to read the database ---------------------------------------------------------------
// Each form walks its list order from the newest file: it counts the matching files and takes
// those the list shows, and stops once the list is full (then the caches hold enough). What it
// took is the list when no read is needed.

bool LocalFileContentProvider::NeedPrepareFileData(const SessionFileCriterion& c, KeyOrderedFiles& listed) {
  if (c.sessionId.IsEmpty()) return LocalQueryLogNeed(0, false);
  const bool group = LocalQueryIsGroupSession(c.sessionId);
  // A one-to-one session's files are all among its own message files.
  const OrderedFiles& order = group ? AllFilesInOrder() : SessionFilesInOrder(c.sessionId);
  const size_t merged = group ? order.mapSize : MessageFileKeyCount();
  const Jvt::CStringW myJid = MyJidOfMessages();
  uint64_t matched = 0;
  uint64_t taken = 0;
  KeyOrderedFiles walked;
  for (IOrvaFile* file : order.files) {
    if (taken > c.count) break;
    if (file == nullptr || !MatchesSessionCriterion(c, file, myJid)) continue;
    ++matched;
    if (IsFileOfEncryptedMessage(file)) continue;
    walked.push_back(file);
    ++taken;
  }
  if (merged == 0 || matched < c.count) return LocalQueryLogNeed(0, true);
  PutInKeyOrder(walked);
  listed = std::move(walked);
  return LocalQueryLogNeed(merged, false);
}

bool LocalFileContentProvider::PassesSharedTests(const std::set<int32_t>& fileTypes,
                                                 const std::vector<int32_t>& kindFilter, const Jvt::CStringW& jid,
                                                 int64_t fromTime, const IOrvaFile* file) const {
  return IsListableFile(file) && file->GetTimestamp() <= fromTime && MatchesFileTypes(fileTypes, file) &&
         MatchesKindFilter(kindFilter, file) && (file->GetOwnerJid().IsEmpty() || file->GetOwnerJid() != jid);
}

bool LocalFileContentProvider::NeedPrepareFileData(const std::set<int32_t>& fileTypes,
                                                   const std::vector<int32_t>& kindFilter, const Jvt::CStringW& jid,
                                                   int64_t fromTime, uint32_t count, KeyOrderedFiles& listed) {
  if (count == 0 || jid.IsEmpty()) return LocalQueryLogNeed(0, false);
  const OrderedFiles& order = AllFilesInOrder();
  uint32_t matched = 0;
  uint32_t taken = 0;
  KeyOrderedFiles walked;
  for (IOrvaFile* file : order.files) {
    if (taken >= count) break;
    if (file == nullptr || !PassesSharedTests(fileTypes, kindFilter, jid, fromTime, file)) continue;
    ++matched;
    if (IsFileOfEncryptedMessage(file)) continue;
    walked.push_back(file);
    ++taken;
  }
  if (matched < count) return LocalQueryLogNeed(0, true);
  PutInKeyOrder(walked);
  listed = std::move(walked);
  return LocalQueryLogNeed(order.mapSize, false);
}

bool LocalFileContentProvider::NeedPrepareFileData(const OwnerShipCriterion& c, KeyOrderedFiles& listed) {
  if (c.count == 0) return LocalQueryLogNeed(0, false);
  const OrderedFiles& order = WebFilesInOrder();
  uint32_t matched = 0;
  uint32_t taken = 0;
  KeyOrderedFiles walked;
  for (IOrvaFile* file : order.files) {
    if (taken >= c.count) break;
    if (!IsListableFile(file) || file->GetOwnerJid() != c.ownerJid || !MatchesFileTypes(c.fileTypes, file) ||
        !MatchesKindFilter(c.kindFilter, file) || file->GetTimestamp() > c.fromTime) {
      continue;
    }
    ++matched;
    if (IsFileOfEncryptedMessage(file)) continue;
    walked.push_back(file);
    ++taken;
  }
  if (matched < c.count) return LocalQueryLogNeed(0, true);
  PutInKeyOrder(walked);
  listed = std::move(walked);
  return LocalQueryLogNeed(order.mapSize, false);
}

// --- filters -----------------------------------------------------------------------------------

void LocalFileContentProvider::FilterSessionFiles(const SessionFileCriterion& c, const FileMap& source,
                                                  FileMap& dest) const {
  uint64_t taken = 0;
  for (IOrvaFile* file : SortFilesByTime(source)) {
    if (taken > c.count) break;
    if (file == nullptr || !IsListableFile(file) || IsFileOfEncryptedMessage(file) ||
        !MatchesSessionCriterion(c, file)) {
      continue;
    }
    if (LocalQueryTake(file, source, dest)) ++taken;
  }
}

void LocalFileContentProvider::FilterSharedFiles(const std::set<int32_t>& fileTypes,
                                                 const std::vector<int32_t>& kindFilter, const Jvt::CStringW& jid,
                                                 int64_t fromTime, uint32_t count, const FileMap& source,
                                                 FileMap& dest) const {
  uint32_t taken = 0;
  for (IOrvaFile* file : SortFilesByTime(source)) {
    if (taken >= count) break;
    if (file == nullptr || IsFileOfEncryptedMessage(file) || !PassesSharedTests(fileTypes, kindFilter, jid, fromTime, file)) {
      continue;
    }
    if (LocalQueryTake(file, source, dest)) ++taken;
  }
}

void LocalFileContentProvider::FilterSharedFilesOfSessions(const std::set<int32_t>& fileTypes,
                                                           const std::vector<int32_t>& kindFilter,
                                                           const Jvt::CStringW& jid, int64_t fromTime, uint32_t count,
                                                           FileMap& dest) const {
  for (const auto& [session, files] : msgFileCache) {
    FilterSharedFiles(fileTypes, kindFilter, jid, fromTime, count, files, dest);
  }
}

void LocalFileContentProvider::FilterOwnedFiles(const OwnerShipCriterion& c, const FileMap& source,
                                                FileMap& dest) const {
  uint32_t taken = 0;
  for (IOrvaFile* file : SortFilesByTime(source)) {
    if (taken >= c.count) break;
    if (file == nullptr || !IsListableFile(file) || IsFileOfEncryptedMessage(file) ||
        file->GetOwnerJid() != c.ownerJid || !MatchesFileTypes(c.fileTypes, file) ||
        !MatchesKindFilter(c.kindFilter, file) || file->GetTimestamp() > c.fromTime) {
      continue;
    }
    if (LocalQueryTake(file, source, dest)) ++taken;
  }
}

// --- the four queries ----------------------------------------------------------------------------
// A list the caches answer is taken as its walk left it; one read from the database is filtered
// through file maps as before and then handed on in the same key order.

bool LocalFileContentProvider::GetFilesData(const SessionFileCriterion& c, KeyOrderedFiles& result) {
  if (c.sessionId.IsEmpty()) {
    JVT_LOG(1) << "[LocalFileContentProvider::GetFilesData] SessionFileCriterion input param invalid.";
    return false;
  }
  const bool myNotes = MyJidOfMessages() == c.sessionId;
  KeyOrderedFiles listed;
  if (!NeedPrepareFileData(c, listed)) {
    result = std::move(listed);
    return true;
  }
  if (!LoadSessionFiles(c)) return false;
  FileMap r;
  FileMap s;
  if (myNotes) {
    FilterSessionFiles(c, webFileCache, s);
  } else {
    FilterSessionFiles(c, msgFileCache[c.sessionId], r);
  }
  if (LocalQueryIsGroupSession(c.sessionId)) FilterSessionFiles(c, webFileCache, s);
  FileMap merged;
  MergeFileMaps(r, s, merged);
  FileMap filtered;
  FilterSessionFiles(c, merged, filtered);
  result = ValuesOf(filtered);
  return true;
}

bool LocalFileContentProvider::QueryFilesData(const SessionFileCriterion& c, FileContentList& out) {
  if (c.sessionId.IsEmpty()) {
    JVT_LOG(2) << "[LocalFileContentProvider::QueryFilesData] SessionFileCriterion NOT valid.";
    return false;
  }
  KeyOrderedFiles result;
  if (!GetFilesData(c, result)) return false;
  ConvertToItems(result, UINT32_MAX, out);
  return true;
}

bool LocalFileContentProvider::GetFilesData(const OwnerShipCriterion& c, KeyOrderedFiles& result) {
  if (c.count == 0) {
    JVT_LOG(1) << "[LocalFileContentProvider::GetFilesData] OwnerShipCriterion input param invalid.";
    return false;
  }
  KeyOrderedFiles listed;
  if (NeedPrepareFileData(c, listed)) {
    if (!LoadOwnedFiles(c)) return false;
    FileMap filtered;
    FilterOwnedFiles(c, webFileCache, filtered);
    result = ValuesOf(filtered);
  } else {
    result = std::move(listed);
  }
  return true;
}

bool LocalFileContentProvider::MyFiles(const OwnerShipCriterion& c, KeyOrderedFiles& files) {
  if (c.count == 0) {
    JVT_LOG(2) << "[LocalFileContentProvider::QueryMyFilesData] OwnerShipCriterion NOT valid.";
    return false;
  }
  return GetFilesData(c, files);
}

bool LocalFileContentProvider::QueryMyFilesData(const OwnerShipCriterion& c, FileContentList& out) {
  KeyOrderedFiles result;
  if (!MyFiles(c, result)) return false;
  ConvertToItems(result, UINT32_MAX, out);
  return true;
}

bool LocalFileContentProvider::GetSharedFilesData(const std::set<int32_t>& fileTypes,
                                                  const std::vector<int32_t>& kindFilter, const Jvt::CStringW& jid,
                                                  int64_t fromTime, uint32_t count, KeyOrderedFiles& result) {
  if (count == 0) return true;
  if (jid.IsEmpty()) return false;
  KeyOrderedFiles listed;
  if (!NeedPrepareFileData(fileTypes, kindFilter, jid, fromTime, count, listed)) {
    result = std::move(listed);
    return true;
  }
  if (!LoadFilesForSharedQuery(fileTypes, kindFilter, jid, fromTime, count)) return false;
  FileMap r;
  FileMap s;
  FilterSharedFilesOfSessions(fileTypes, kindFilter, jid, fromTime, count, r);
  FilterSharedFiles(fileTypes, kindFilter, jid, fromTime, count, webFileCache, s);
  FileMap merged;
  MergeFileMaps(r, s, merged);
  FileMap filtered;
  FilterSharedFiles(fileTypes, kindFilter, jid, fromTime, count, merged, filtered);
  result = ValuesOf(filtered);
  return true;
}

bool LocalFileContentProvider::SharedFiles(const std::set<int32_t>& fileTypes, const Jvt::CStringW& jid,
                                           int64_t fromTime, uint32_t count, KeyOrderedFiles& files) {
  std::vector<int32_t> kindFilter;
  SetDefaultKindFilter(kindFilter);
  return GetSharedFilesData(fileTypes, kindFilter, jid, fromTime, count, files);
}

bool LocalFileContentProvider::QuerySharedFilesData(const std::set<int32_t>& fileTypes, const Jvt::CStringW& jid,
                                                    int64_t fromTime, uint32_t count, FileContentList& out) {
  KeyOrderedFiles result;
  if (!SharedFiles(fileTypes, jid, fromTime, count, result)) return false;
  ConvertToItems(result, UINT32_MAX, out);
  return true;
}

// The two lists' items are never handed out: only their files are walked, each looked up by
// its web file id as its item would be (same lines, same files found).
void LocalFileContentProvider::MergeAllFilesResult(const KeyOrderedFiles& mine, const KeyOrderedFiles& shared,
                                                   uint32_t count, FileContentList& out) {
  KeyOrderedFiles found;
  found.reserve(mine.size() + shared.size());
  for (const KeyOrderedFiles* list : {&mine, &shared}) {
    for (IOrvaFile* listed : *list) {
      if (!IsConvertible(listed)) continue;
      if (IOrvaFile* file = ProbeFileWithWebFileID(listed->GetWebFileId())) found.push_back(file);
    }
  }
  // By web file id, the first found kept: the map of the web file ids.
  std::stable_sort(found.begin(), found.end(),
                   [](const IOrvaFile* a, const IOrvaFile* b) { return a->GetWebFileId() < b->GetWebFileId(); });
  found.erase(std::unique(found.begin(), found.end(),
                          [](const IOrvaFile* a, const IOrvaFile* b) { return a->GetWebFileId() == b->GetWebFileId(); }),
              found.end());
  ConvertToItems(SortKeyOrderedByTime(found), count, out);
}

bool LocalFileContentProvider::QueryAllFilesData(FileContentList& out, int64_t fromTime, uint32_t count,
                                                 bool imagesOnly) {
  if (count == 0) return true;
  if (fileInfoContainer == nullptr) return false;
  std::set<int32_t> fileTypes;
  if (imagesOnly) fileTypes = {1, 4, 5};
  const Jvt::CStringW myJid = GetMyJid();
  KeyOrderedFiles shared;
  if (!SharedFiles(fileTypes, myJid, fromTime, count, shared)) {
    JVT_LOG(1) << "[LocalFileContentProvider::QueryAllFilesData] query shared with me files failed.";
    return false;
  }
  OwnerShipCriterion mineCriterion;
  mineCriterion.ownerJid = myJid;
  mineCriterion.count = count;
  mineCriterion.fromTime = fromTime;
  mineCriterion.fileTypes = fileTypes;
  SetDefaultKindFilter(mineCriterion.kindFilter);
  KeyOrderedFiles mine;
  if (!MyFiles(mineCriterion, mine)) {
    JVT_LOG(1) << "[LocalFileContentProvider::QueryAllFilesData] query personal files failed.";
    return false;
  }
  MergeAllFilesResult(mine, shared, count, out);
  return true;
}

}  // namespace ns_orva_messager
