// The local file caches: what they hold, how they are filled from the messenger database and
// kept current by the data layer's file events, and the lookups of single files.
#include "kestrinptappmodule/mmessager/LocalFileContentProvider.h"

#include <algorithm>
#include <cstdint>

#include "kestrinptappmodule/mmessager/MMDataContainers.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/OrvaFile.h"
#include "kestrinptappmodule/mmessager/OrvaFileInfos.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/messenger_db.h"

namespace ns_orva_messager {

namespace {

// Row limit that LoadWebFileByID hands to the database; the session query passes its own count
// instead.
constexpr int32_t kLocalFileWebFileRows = 1024;

// The marker may stand anywhere in the id, so position 0 counts as well as a later one. The answer
// decides whether LoadSessionFiles also reads the web files shared to the session.
bool LocalFileIsGroupSession(const Jvt::CStringW& sessionId) { return sessionId.Find(L"@conference") >= 0; }

// Newest first, at most `count` rows: what an indexed read by time would answer.
template <class Row>
void LocalFileKeepNewest(std::vector<Row>& rows, uint32_t count) {
  // The sort is stable, so rows with equal timestamps keep the order in which they were read. With
  // times 5, 9, 7 and a count of 2, the rows of 9 and 7 stay.
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.timestamp > b.timestamp; });
  // Guarded so that the call only ever shortens the list: an unguarded resize would pad a short
  // one with empty rows. A count of 0 empties it.
  if (rows.size() > count) rows.resize(count);
}

// The key a row's file is cached under.
const Jvt::CStringW& LocalFileRowKey(const orva_data::FileDBRecord_s& row) { return row.messageId; }
// The two overloads let the KeepListedNewest template order either kind of row by its key. They
// have to agree with FileCacheKey, or ties would be cut in another order than the cached files
// have.
const Jvt::CStringW& LocalFileRowKey(const orva_data::WebFileInfo_s& row) { return row.webFileId; }

// A row that a list can show: it has a name and a size.
template <class Row>
bool LocalFileRowIsListable(const Row& row) {
  return !row.fileName.IsEmpty() && row.fileSize != 0;
}

// `fromTime` is the newest time allowed, not the oldest, and 0 means no bound. With 500, rows of
// 500 and 499 fit and a row of 501 does not.
bool LocalFileRowTimeFits(int64_t timestamp, int64_t fromTime) { return fromTime == 0 || timestamp <= fromTime; }

}  // namespace

// The web file queries join these values with a bitwise or, so the default becomes the mask 2 | 1
// = 3, and a row with either bit set passes the kind test of the shared query.
void SetDefaultKindFilter(std::vector<int32_t>& kindFilter) {
  kindFilter.clear();
  kindFilter.push_back(2);
  kindFilter.push_back(1);
}

SessionFileCriterion::SessionFileCriterion() {
  JVT_LOG(1) << "ns_orva_messager::SessionFileCriterion::SessionFileCriterion" << " -this-:" << this;
}
SessionFileCriterion::~SessionFileCriterion() {
  JVT_LOG(1) << "ns_orva_messager::SessionFileCriterion::~SessionFileCriterion" << " -this-:" << this;
}
OwnerShipCriterion::OwnerShipCriterion() {
  JVT_LOG(1) << "ns_orva_messager::OwnerShipCriterion::OwnerShipCriterion" << " -this-:" << this;
}
OwnerShipCriterion::~OwnerShipCriterion() {
  JVT_LOG(1) << "ns_orva_messager::OwnerShipCriterion::~OwnerShipCriterion" << " -this-:" << this;
}

// A type without a case adds nothing. {1, 5} gives jpg, jpeg and gif, while {100} gives an empty
// set, which both QueryWebFilesByOwner overloads read as no restriction on the extension. Whoever
// adds a type that web files can have needs a case here to make it filter.
std::set<Jvt::CStringW> ExtensionsOfTypes(const std::set<int32_t>& fileTypes) {
  std::set<Jvt::CStringW> out;
  for (int32_t type : fileTypes) {
    switch (type) {
      case 1:
        out.insert(L"jpg");
        out.insert(L"jpeg");
        break;
      case 4: out.insert(L"png"); break;
      case 5: out.insert(L"gif"); break;
      default: break;
    }
  }
  return out;
}

// The key has to match the id that the loads test before they create a file: the message id for
// origins 0 and 1, the web file id for origin 2. A null file or any other origin gives an empty
// key.
Jvt::CStringW FileCacheKey(const IOrvaFile* file) {
  if (file == nullptr) return Jvt::CStringW();
  switch (file->GetOrigin()) {
    case 0:
    case 1: return file->GetMessageId();
    case 2: return file->GetWebFileId();
    default: return Jvt::CStringW();
  }
}

LocalFileContentProvider::LocalFileContentProvider() {
  JVT_LOG(1) << "ns_orva_messager::LocalFileContentProvider::LocalFileContentProvider" << " -this-:" << this;
}

LocalFileContentProvider::~LocalFileContentProvider() {
  JVT_LOG(1) << "ns_orva_messager::LocalFileContentProvider::~LocalFileContentProvider" << " -this-:" << this;
  // The caches own their files, so they are freed here; pointers that the lookups handed out end
  // with the provider.
  ClearCaches();
}

// Frees each cached file before its map is emptied. Every file pointer obtained from a lookup is
// dangling afterwards, so callers must not keep one across this call.
void LocalFileContentProvider::ClearCaches() {
  for (auto& [session, files] : msgFileCache) {
    for (auto& [key, file] : files) delete file;
  }
  msgFileCache.clear();
  for (auto& [key, file] : webFileCache) delete file;
  webFileCache.clear();
  // The index by web file id still points at the deleted files, so it has to be marked stale
  // before the next lookup reads it.
  CachesChanged();
}

Jvt::CStringW LocalFileContentProvider::GetMyJid() const {
  return fileInfoContainer != nullptr ? fileInfoContainer->GetMyJID() : Jvt::CStringW();
}

// Asks the message container, where GetMyJid asks the file info container. Each can be unset on
// its own, and the id is then empty.
Jvt::CStringW LocalFileContentProvider::MyJidOfMessages() const {
  return messageContainer != nullptr ? messageContainer->GetMyJID() : Jvt::CStringW();
}

// Binds only what is missing, so an info that the file already has is kept. The single-file
// lookups that may read the database call this just before they return a file.
void LocalFileContentProvider::CompleteFileInfo(IOrvaFile* file) const {
  if (file == nullptr || fileInfoContainer == nullptr) return;
  if (file->GetDownloadInfo() == nullptr) {
    file->SetDownloadInfo(fileInfoContainer->GetFileDownloadInfo(file->GetWebFileId()));
  }
  if (file->GetShareInfo() == nullptr) {
    // The pointer is compared before and after, so that a request which finds no share info does
    // not mark the caches changed and force the index to be rebuilt on each lookup.
    IOrvaFileShareInfo* before = file->shareInfo;
    file->SetShareInfo(fileInfoContainer->GetFileShareInfo(file->GetWebFileId(), 1024));
    if (file->shareInfo != before) CachesChanged();  // the file may move in the lists
  }
}

// --- filling the caches ------------------------------------------------------------------------

bool LocalFileContentProvider::AddMsgFiles(const std::vector<orva_data::FileDBRecord_s>& rows) {
  for (const orva_data::FileDBRecord_s& row : rows) {
    // This creates the session's entry even when the row is then skipped, so a session that is
    // present in the map does not prove that it has files.
    auto& files = msgFileCache[row.sessionId];
    // A file that is already cached stays as it is, which keeps pointers handed out earlier valid.
    // Rows without a message id have no usable key and are passed over.
    if (row.messageId.IsEmpty() || files.count(row.messageId) != 0) continue;
    IOrvaFile* file = CreateFileFromMessageRow(row, fileInfoContainer);
    if (file == nullptr) continue;
    // The cache owns the file only if the insertion took place. When the key is already occupied,
    // the new object belongs to nobody and is deleted here.
    if (files.emplace(FileCacheKey(file), file).second) {
      CachesChanged();
    } else {
      delete file;
    }
  }
  // True even if each row was skipped, so a caller that needs a certain file has to look it up
  // again, as GetFileWithMessageID does.
  return true;
}

bool LocalFileContentProvider::AddWebFiles(const std::vector<orva_data::WebFileInfo_s>& rows) {
  for (const orva_data::WebFileInfo_s& row : rows) {
    // There is one file per web file id across all sessions. When several rows carry the same id,
    // the first one that yields a file wins and the later ones are passed over.
    if (webFileCache.count(row.webFileId) != 0) continue;
    IOrvaFile* file = CreateOrvaFileObject(row, fileInfoContainer);
    if (file == nullptr) continue;
    if (webFileCache.emplace(FileCacheKey(file), file).second) {
      CachesChanged();
    } else {
      delete file;
    }
  }
  return true;
}

// The rows a load keeps are the ones its list shows first: ordered by list time as the list
// orders its files (equal times in key order), then cut at the count.
template <class Row>
void LocalFileContentProvider::KeepListedNewest(std::vector<Row>& rows, uint32_t count) const {
  // Holds the row's index rather than the row, so that sorting moves small entries and each kept
  // row is moved just once at the end.
  struct Ranked {
    ListTime time;
    size_t index;
  };
  // Two sorts give the final order: first by key, then a stable one by list time, which leaves
  // equal times in key order. If rows C, A and B have the list times 5, 5 and 9, later ones
  // listing first, the order is B, A, C, and a count of 2 drops C.
  std::vector<size_t> byKey(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) byKey[i] = i;
  std::stable_sort(byKey.begin(), byKey.end(),
                   [&](size_t a, size_t b) { return LocalFileRowKey(rows[a]) < LocalFileRowKey(rows[b]); });
  std::vector<Ranked> ranked;
  ranked.reserve(rows.size());
  for (size_t i : byKey) {
    // Stays null when the container is unset or the row has no web file id; ListTimeOf then has
    // only the row's own timestamp to go by.
    IOrvaFileShareInfo* info = nullptr;
    // The share info a file made from the row gets (as the data model binds it).
    if (fileInfoContainer != nullptr && !rows[i].webFileId.IsEmpty()) {
      info = fileInfoContainer->GetFileShareInfo(rows[i].webFileId, 10);
    }
    ranked.push_back({ListTimeOf(info, rows[i].timestamp), i});
  }
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const Ranked& a, const Ranked& b) { return ListsBefore(a.time, b.time); });
  if (ranked.size() > count) ranked.resize(count);
  std::vector<Row> kept;
  kept.reserve(ranked.size());
  // Each index occurs once in `ranked`, so no row is moved from twice. The emptied rows left
  // behind vanish when `rows` is replaced.
  for (const Ranked& r : ranked) kept.push_back(std::move(rows[r.index]));
  rows = std::move(kept);
}

bool LocalFileContentProvider::IsEncryptedMessage(const Jvt::CStringW& sessionId,
                                                  const Jvt::CStringW& messageId) const {
  // Whatever can't be determined counts as not encrypted: no container, no message id, or a
  // message the container does not have. QueryMsgFiles therefore keeps such rows.
  if (messageContainer == nullptr || messageId.IsEmpty()) return false;
  IOrvaMessage* message = messageContainer->GetMessage(sessionId, messageId);
  if (message == nullptr) return false;
  // For this class the flag alone is not enough: a message marked as end-to-end encrypted but
  // without cipher text counts as not encrypted. Other implementations answer by the flag only.
  if (auto* own = dynamic_cast<COrvaMessage*>(message)) {
    return own->IsE2EMessage() && !own->m_e2ePart.cipherText.IsEmpty();
  }
  return message->IsE2EMessage();
}

bool LocalFileContentProvider::LoadMsgFileByMessageID(const Jvt::CStringW& msgId, const Jvt::CStringW& sessionId) {
  // The query needs just the message id, but a request without a session is refused too. The row
  // is then cached under its own session id, so the caller still has to look under the session it
  // asked for.
  if (db == nullptr || msgId.IsEmpty() || sessionId.IsEmpty()) return false;
  orva_data::FileDBRecord_s row;
  if (db->QueryFileOfMessage(msgId, &row) == 0) return false;
  return AddMsgFiles({row});
}

bool LocalFileContentProvider::LoadWebFileByID(const Jvt::CStringW& webFileId) {
  if (db == nullptr || webFileId.IsEmpty()) return false;
  std::vector<orva_data::WebFileInfo_s> rows;
  // A query that succeeds without rows counts as a failure here, because the caller wants one
  // particular file.
  if (db->QueryWebFiles(webFileId, kLocalFileWebFileRows, &rows) == 0 || rows.empty()) return false;
  return AddWebFiles(rows);
}

bool LocalFileContentProvider::HasMsgFile(const orva_data::FileDBRecord_s& row) const {
  // Uses find rather than the subscript operator, so asking about a session does not create an
  // entry for it.
  auto session = msgFileCache.find(row.sessionId);
  return session != msgFileCache.end() && session->second.count(row.messageId) != 0;
}

// --- lookups -------------------------------------------------------------------------------------

// Every list item and every single-file request looks here, so the web file and the first
// message file of each web file id are kept by id rather than searched for.
const LocalFileContentProvider::WebIdFiles* LocalFileContentProvider::FilesWithWebFileID(
    const Jvt::CStringW& webFileId) {
  // The index is rebuilt at the first lookup after a change, so a load that adds a thousand files
  // costs one rebuild and not a thousand. The pointer returned leads into the index and must not
  // be kept across a change of the caches, since the next rebuild clears it.
  if (!IsCurrent(byWebIdStamp_)) {
    byWebId_.clear();
    byWebId_.reserve(webFileCache.size());
    for (const auto& [key, cached] : webFileCache) {
      WebIdFiles& entry = byWebId_[key.str()];
      // Kept apart from the pointer so that an id in the web cache can be told from one known only
      // through message files, even if the cached pointer is null.
      entry.inWebCache = true;
      entry.web = cached;
    }
    for (const auto& [session, files] : msgFileCache) {
      for (const auto& [key, file] : files) {
        if (file == nullptr) continue;
        WebIdFiles& entry = byWebId_[file->GetWebFileId().str()];
        // Several messages can carry the same web file, and the first one met in cache order is
        // kept. Code that must reach all of them, such as the share info update, has to walk the
        // message cache instead.
        if (entry.firstMsg == nullptr) entry.firstMsg = file;
      }
    }
    Stamp(byWebIdStamp_);
  }
  auto found = byWebId_.find(webFileId.str());
  return found != byWebId_.end() ? &found->second : nullptr;
}

IOrvaFile* LocalFileContentProvider::FirstMsgFileWithWebFileID(const Jvt::CStringW& webFileId) {
  const WebIdFiles* files = FilesWithWebFileID(webFileId);
  return files != nullptr ? files->firstMsg : nullptr;
}

IOrvaFile* LocalFileContentProvider::GetFileWithMessageID(const Jvt::CStringW& sessionId, const Jvt::CStringW& msgId) {
  // Refused only when both ids are empty. With one of them missing, the cache is still searched,
  // but LoadMsgFileByMessageID then declines to read the database.
  if (sessionId.IsEmpty() && msgId.IsEmpty()) return nullptr;
  // Runs once before and once after the database load, so both passes search in exactly the same
  // way.
  auto lookup = [&]() -> IOrvaFile* {
    auto session = msgFileCache.find(sessionId);
    if (session == msgFileCache.end()) return nullptr;
    auto found = session->second.find(msgId);
    return found != session->second.end() ? found->second : nullptr;
  };
  if (IOrvaFile* file = lookup()) {
    CompleteFileInfo(file);
    return file;
  }
  JVT_LOG(1) << "[LocalFileContentProvider::GetFileWithMessageID] cannot find file obj for msg ID: " << msgId
             << " in web file cache.";
  const bool loaded = LoadMsgFileByMessageID(msgId, sessionId);
  // The load reports success even if it added nothing, and the row may belong to another session
  // than `sessionId`, so the cache is asked again rather than the result trusted.
  IOrvaFile* file = loaded ? lookup() : nullptr;
  if (file == nullptr) {
    JVT_LOG(1) << "[LocalFileContentProvider::GetFileWithMessageID] cannot find file obj for msg ID: " << msgId
               << " in web file and msg file cache.";
    return nullptr;
  }
  CompleteFileInfo(file);
  return file;
}

IOrvaFile* LocalFileContentProvider::ProbeFileWithWebFileID(const Jvt::CStringW& webFileId) {
  // Looks only at what is in memory: unlike GetFileWithWebFileID it neither reads the database nor
  // binds missing infos, so a probe leaves the caches as they were.
  if (webFileId.IsEmpty()) return nullptr;
  // One look-up answers both caches: nothing changes them in between.
  const WebIdFiles* ids = FilesWithWebFileID(webFileId);
  if (ids != nullptr && ids->inWebCache) return ids->web;
  JVT_LOG(1) << "[LocalFileContentProvider::ProbeFileWithWebFileID] cannot find file obj for file ID: " << webFileId
             << " in web file cache.";
  if (IOrvaFile* file = ids != nullptr ? ids->firstMsg : nullptr) return file;
  JVT_LOG(1) << "[LocalFileContentProvider::ProbeFileWithWebFileID] cannot find file obj for file ID: " << webFileId
             << " in web file and msg file cache.";
  return nullptr;
}

IOrvaFile* LocalFileContentProvider::GetFileWithWebFileID(const Jvt::CStringW& webFileId) {
  // The sources are tried in a fixed order: the web cache, the first message file with the id,
  // then the database. A row read from the database enters the web cache, so the next request for
  // it is answered from memory.
  if (webFileId.IsEmpty()) return nullptr;
  const WebIdFiles* ids = FilesWithWebFileID(webFileId);
  if (ids != nullptr && ids->inWebCache && ids->web != nullptr) {
    // Copied out of the index because CompleteFileInfo can mark the caches changed, after which
    // `ids` should no longer be relied on.
    IOrvaFile* file = ids->web;
    // A file of a public channel shows the owner that the chat message names.
    if ((file->webFileKind & 0x10) != 0 && file->GetOwnerJid().Find(L"_public_") == 0) {
      for (const auto& [session, files] : msgFileCache) {
        for (const auto& [key, msgFile] : files) {
          if (msgFile != nullptr && msgFile->GetWebFileId() == webFileId) {
            file->SetOwnerJid(msgFile->GetOwnerJid());
            break;
          }
        }
      }
    }
    CompleteFileInfo(file);
    return file;
  }
  JVT_LOG(1) << "[LocalFileContentProvider::GetFileWithWebFileID] cannot find file obj for file ID: " << webFileId
             << " in web file cache.";
  // `ids` still holds here because nothing has touched the caches since it was fetched.
  if (IOrvaFile* file = ids != nullptr ? ids->firstMsg : nullptr) {
    CompleteFileInfo(file);
    return file;
  }
  if (LoadWebFileByID(webFileId)) {
    // The load may have changed the caches, so `ids` is not used again. The web cache is searched
    // directly, and the fallback goes through the index, which is rebuilt first if it is stale.
    auto loaded = webFileCache.find(webFileId);
    IOrvaFile* file = loaded != webFileCache.end() ? loaded->second : FirstMsgFileWithWebFileID(webFileId);
    if (file != nullptr) {
      CompleteFileInfo(file);
      return file;
    }
  }
  JVT_LOG(1) << "[LocalFileContentProvider::GetFileWithWebFileID] cannot find file obj for file ID: " << webFileId
             << " in web file and msg file cache.";
  return nullptr;
}

// --- loads -------------------------------------------------------------------------------------

bool LocalFileContentProvider::LoadSessionFiles(const SessionFileCriterion& c) {
  if (c.sessionId.IsEmpty()) return false;
  LocalFileQuery q;
  q.sessionId = c.sessionId;
  q.fileTypes = c.fileTypes;
  q.fromTime = c.fromTime;
  q.count = c.count;
  q.kindFilter = c.kindFilter;
  std::vector<orva_data::FileDBRecord_s> msgRows;
  std::vector<orva_data::WebFileInfo_s> webRows;
  // Both queries run before anything is added, so a load that returns false leaves the caches
  // unchanged. For a session that is not a group, `webRows` stays empty and adding it does
  // nothing.
  const bool msgOk = QueryMsgFilesBySession(q, msgRows);
  if (!LocalFileIsGroupSession(c.sessionId)) {
    if (!msgOk) return false;
  } else {
    const bool webOk = QueryWebFilesBySession(q, webRows);
    if (!msgOk || !webOk) return false;
  }
  const bool msgAdded = AddMsgFiles(msgRows);
  // AddWebFiles stands on the left of the && so that it runs whatever the message files gave; the
  // other way round, a false `msgAdded` would skip it.
  return AddWebFiles(webRows) && msgAdded;
}

bool LocalFileContentProvider::LoadOwnedFiles(const OwnerShipCriterion& c) {
  // A count of 0 is a failure here, whereas LoadFilesForSharedQuery treats it as a load with
  // nothing to do and returns true.
  if (c.count == 0) return false;
  LocalFileQuery q;
  q.jid = c.ownerJid;
  q.fileTypes = c.fileTypes;
  q.fromTime = c.fromTime;
  q.count = c.count;
  q.kindFilter = c.kindFilter;
  std::vector<orva_data::WebFileInfo_s> rows;
  // The overload with two arguments reads the files that `q.jid` owns; the one with a list of
  // excluded ids reads those it does not own.
  if (!QueryWebFilesByOwner(q, rows)) return false;
  return AddWebFiles(rows);
}

bool LocalFileContentProvider::LoadFilesForSharedQuery(const std::set<int32_t>& fileTypes,
                                                       const std::vector<int32_t>& kindFilter,
                                                       const Jvt::CStringW& jid, int64_t fromTime, uint32_t count) {
  if (count == 0) return true;
  LocalFileQuery q;
  q.jid = jid;
  q.fileTypes = fileTypes;
  q.fromTime = fromTime;
  q.count = count;
  q.kindFilter = kindFilter;
  std::vector<orva_data::FileDBRecord_s> msgRows;
  std::vector<orva_data::WebFileInfo_s> webRows;
  std::vector<Jvt::CStringW> excluded;
  // The message rows are cut at the count only once the rows of excluded web files are gone:
  // cut first, the list would come up short.
  LocalFileQuery all = q;
  // With this count the cut inside QueryMsgFiles has no effect. Take a count of 2 and rows A, B, C
  // in list order, where the web file of B is excluded: cutting first would leave A alone, while
  // this way A and C are kept.
  all.count = UINT32_MAX;
  const bool msgOk = QueryMsgFiles(all, msgRows);
  const bool webOk = QueryWebFilesByOwner(q, webRows, excluded);
  // One failed query is tolerated and just contributes no rows. If the web query is the one that
  // failed, `excluded` is empty too, so no message row is removed on its account.
  if (!msgOk && !webOk) return false;
  // A message file whose web file the list leaves out goes with it.
  std::set<Jvt::CStringW> left(excluded.begin(), excluded.end());
  // Message rows without a web file have an empty id. If the empty id stayed in the set, all of
  // them would be removed together.
  left.erase(Jvt::CStringW());
  msgRows.erase(std::remove_if(msgRows.begin(), msgRows.end(),
                               [&](const orva_data::FileDBRecord_s& r) { return left.count(r.webFileId) != 0; }),
                msgRows.end());
  // This is the cut that the query above was told not to make.
  KeepListedNewest(msgRows, count);
  const bool msgAdded = AddMsgFiles(msgRows);
  return AddWebFiles(webRows) && msgAdded;
}

bool LocalFileContentProvider::LoadFilesByType(const LocalFileQuery& request) {
  // Takes exactly one type, and only 100 or 1; any other request fails before the database is
  // touched.
  if (request.fileTypes.size() != 1) return false;
  const int32_t type = *request.fileTypes.begin();
  if (type != 100 && type != 1) return false;
  LocalFileQuery q;
  q.fileTypes = request.fileTypes;
  // The request's own time is not carried over, so the rows are chosen from all times, newest
  // first up to the count.
  q.fromTime = 0;
  q.count = request.count;
  q.kindFilter = request.kindFilter;
  std::vector<orva_data::FileDBRecord_s> rows;
  if (!QueryFilesByType(q, rows)) return false;
  return AddMsgFiles(rows);
}

// --- database wrappers -------------------------------------------------------------------------

bool LocalFileContentProvider::QueryMsgFilesBySession(const LocalFileQuery& q,
                                                      std::vector<orva_data::FileDBRecord_s>& rows) {
  if (db == nullptr) return false;
  JVT_LOG(1) << "[LocalFileContentProvider::QueryMsgFilesBySession] session: " << q.sessionId
             << ", from time: " << q.fromTime << ", count: " << q.count;
  // Limited before the conversion to a signed number: UINT32_MAX becomes 2147483647 rather than
  // -1.
  const int32_t count = static_cast<int32_t>(std::min<uint32_t>(q.count, INT32_MAX));
  if (db->QueryFilesOfSession(q.sessionId, q.fileTypes, q.fromTime, count, &rows) == 0) {
    JVT_LOG(1) << "[LocalFileContentProvider::QueryMsgFilesBySession] Query files failed.";
    return false;
  }
  return true;
}

bool LocalFileContentProvider::QueryFilesByType(const LocalFileQuery& q, std::vector<orva_data::FileDBRecord_s>& rows) {
  if (db == nullptr) return false;
  JVT_LOG(1) << "[LocalFileContentProvider::QueryFilesByType] types: " << q.fileTypes.size()
             << ", from time: " << q.fromTime << ", count: " << q.count;
  // `rows` holds only this query's result. If a later type fails, the rows of the earlier types
  // are still in it, so the caller has to discard them when the answer is false.
  rows.clear();
  for (int32_t type : q.fileTypes) {
    std::vector<orva_data::FileDBRecord_s> ofType;
    if (db->QueryFilesByType(type, &ofType) == 0) {
      JVT_LOG(1) << "[LocalFileContentProvider::QueryFilesByType] QueryFilesByType failed.";
      return false;
    }
    rows.insert(rows.end(), ofType.begin(), ofType.end());
  }
  // The count applies to all types together, which is why the cut waits until every type has been
  // read.
  LocalFileKeepNewest(rows, q.count);
  return true;
}

bool LocalFileContentProvider::QueryMsgFiles(const LocalFileQuery& q, std::vector<orva_data::FileDBRecord_s>& rows) {
  if (db == nullptr) return false;
  JVT_LOG(1) << "[LocalFileContentProvider::QueryMsgFiles] types: " << q.fileTypes.size() << ", from time: " << q.fromTime
             << ", count: " << q.count;
  std::vector<orva_data::FileDBRecord_s> all;
  if (db->QueryAllMessageFiles(&all) == 0) {
    JVT_LOG(1) << "[LocalFileContentProvider::QueryMsgFiles] QueryFiles failed.";
    return false;
  }
  // Only rows the shared list can show count for its count: of the wanted types and time, with a
  // name and a size, not of `q.jid` and not of an encrypted message; newest by list time.
  rows.clear();
  // An empty set of types admits each type, and a row with no owner is kept, since it can't be
  // shown to belong to `q.jid`. The encryption test comes last, so a message is looked up only for
  // rows that passed the rest.
  for (orva_data::FileDBRecord_s& row : all) {
    if ((q.fileTypes.empty() || q.fileTypes.count(row.type) != 0) && LocalFileRowTimeFits(row.timestamp, q.fromTime) &&
        LocalFileRowIsListable(row) && (q.jid.IsEmpty() || row.owner.IsEmpty() || row.owner != q.jid) &&
        !IsEncryptedMessage(row.sessionId, row.messageId)) {
      rows.push_back(std::move(row));
    }
  }
  KeepListedNewest(rows, q.count);
  return true;
}

bool LocalFileContentProvider::QueryWebFilesBySession(const LocalFileQuery& q,
                                                      std::vector<orva_data::WebFileInfo_s>& rows) {
  if (db == nullptr) return false;
  JVT_LOG(1) << "[LocalFileContentProvider::QueryWebFilesBySession] session: " << q.sessionId
             << ", from time: " << q.fromTime << ", count: " << q.count;
  std::vector<orva_data::WebFileInfo_s> shares;
  if (db->QuerySharesToSession(q.sessionId, ExtensionsOfTypes(q.fileTypes), &shares) == 0) {
    JVT_LOG(1) << "[LocalFileContentProvider::QueryWebFilesBySession] QueryFileShareInfoByReceiver failed.";
    return false;
  }
  // A file shared to the session more than once gives several rows with the same id. The set
  // reduces f1, f1, f2 to two ids, so each web file is read once.
  std::set<Jvt::CStringW> ids;
  for (const orva_data::WebFileInfo_s& share : shares) ids.insert(share.webFileId);
  // Checked after the share query, so a count of 0 still reports a database that failed to answer.
  if (q.count == 0) return true;
  // Limits the rows read for each id, not their sum, so the result can hold more rows than
  // `q.count`.
  const int32_t count = static_cast<int32_t>(std::min<uint32_t>(q.count, INT32_MAX));
  for (const Jvt::CStringW& id : ids) {
    std::vector<orva_data::WebFileInfo_s> ofId;
    if (db->QueryWebFiles(id, count, &ofId) == 0) {
      JVT_LOG(1) << "[LocalFileContentProvider::QueryWebFilesBySession] QueryWebFileByID failed.";
      // An id that can't be read is skipped so that the others still load, and the method still
      // returns true.
      continue;
    }
    rows.insert(rows.end(), ofId.begin(), ofId.end());
  }
  return true;
}

bool LocalFileContentProvider::QueryWebFilesByOwner(const LocalFileQuery& q,
                                                    std::vector<orva_data::WebFileInfo_s>& rows) {
  if (db == nullptr) return false;
  JVT_LOG(1) << "[LocalFileContentProvider::QueryWebFilesByOwner] owner: " << q.jid << ", from time: " << q.fromTime
             << ", count: " << q.count;
  uint64_t mask = 0;
  // Joins the kinds into one bit mask: {2, 1} gives 3. A negative value is sign-extended, so -1
  // sets all 64 bits.
  for (int32_t v : q.kindFilter) mask |= static_cast<uint64_t>(static_cast<int64_t>(v));
  std::vector<orva_data::WebFileInfo_s> all;
  // An empty filter means every kind in this overload. The overload for files that `q.jid` does
  // not own answers the same filter with no rows.
  const int ok = q.kindFilter.empty() ? db->QueryWebFilesByOwner(q.jid, &all)
                                      : db->QueryWebFilesByOwnerKind(q.jid, mask, &all);
  if (ok == 0) {
    JVT_LOG(1) << "[LocalFileContentProvider::QueryWebFilesByOwner] QueryWebFileByOwner failed.";
    return false;
  }
  const std::set<Jvt::CStringW> extensions = ExtensionsOfTypes(q.fileTypes);
  rows.clear();
  for (orva_data::WebFileInfo_s& row : all) {
    if ((extensions.empty() || extensions.count(row.extension) != 0) && LocalFileRowTimeFits(row.timestamp, q.fromTime) &&
        LocalFileRowIsListable(row)) {
      rows.push_back(std::move(row));
    }
  }
  // The cut follows the filters, so rows that the list can't show don't use up the count.
  KeepListedNewest(rows, q.count);
  return true;
}

bool LocalFileContentProvider::QueryWebFilesByOwner(const LocalFileQuery& q, std::vector<orva_data::WebFileInfo_s>& rows,
                                                    std::vector<Jvt::CStringW>& excludedIds) {
  if (db == nullptr) return false;
  JVT_LOG(1) << "[LocalFileContentProvider::QueryWebFilesByOwner] not owner: " << q.jid
             << ", from time: " << q.fromTime << ", count: " << q.count;
  // The files a shared-with-me list can show: every web file that `q.jid` does not own.
  std::vector<orva_data::WebFileInfo_s> all;
  // Every web file is read, not just the suitable ones, because the caller must also learn which
  // ids the list leaves out.
  if (db->QueryAllWebFiles(&all) == 0) {
    JVT_LOG(1) << "[LocalFileContentProvider::QueryWebFilesByOwner] QueryWebFileByOwner failed.";
    return false;
  }
  // Returns no rows and no excluded ids, so message files with a web file are not dropped in
  // LoadFilesForSharedQuery.
  if (q.kindFilter.empty()) return true;
  // Every filter first, the kinds included, then the newest by list time up to the count: a
  // count taken before the kind filter would leave the list short. Every web file read that the
  // list does not show is excluded, so that no message file shows it in its place.
  uint64_t mask = 0;
  for (int32_t v : q.kindFilter) mask |= static_cast<uint64_t>(static_cast<int64_t>(v));
  const std::set<Jvt::CStringW> extensions = ExtensionsOfTypes(q.fileTypes);
  std::vector<orva_data::WebFileInfo_s> read;
  for (const orva_data::WebFileInfo_s& row : all) {
    if (row.owner != q.jid && (extensions.empty() || extensions.count(row.extension) != 0) &&
        LocalFileRowTimeFits(row.timestamp, q.fromTime) && LocalFileRowIsListable(row) && (row.kind & mask) != 0) {
      // Copied, not moved: `all` is walked again below, and a row that had been moved from might
      // have lost its id.
      read.push_back(row);
    }
  }
  KeepListedNewest(read, q.count);
  // An id is excluded for whatever reason it is missing: owned by `q.jid`, filtered out, or cut by
  // the count. With web files a, b, c and a count that keeps only a, both b and c are excluded,
  // and message files that refer to them go too.
  std::set<Jvt::CStringW> kept;
  for (const orva_data::WebFileInfo_s& row : read) kept.insert(row.webFileId);
  for (const orva_data::WebFileInfo_s& row : all) {
    if (kept.count(row.webFileId) == 0) excludedIds.push_back(row.webFileId);
  }
  for (orva_data::WebFileInfo_s& row : read) rows.push_back(std::move(row));
  return true;
}

// --- file events -------------------------------------------------------------------------------

void LocalFileContentProvider::OnFileAdded(const orva_data::FileDBRecord_s& row) { AddMsgFile(row); }
void LocalFileContentProvider::OnFileUpdated(const orva_data::FileDBRecord_s& row) { UpdateMsgFile(row); }
void LocalFileContentProvider::OnFileDeleted(const orva_data::FileDBRecord_s& row) { DeleteMsgFile(row); }
void LocalFileContentProvider::OnWebFilesDeleted(const Jvt::CStringW& webFileId) { DeleteWebFile(webFileId); }
void LocalFileContentProvider::OnWebFileAdded(const orva_data::WebFileInfo_s& row) { AddWebFile(row); }
void LocalFileContentProvider::OnWebFileUpdated(const orva_data::WebFileInfo_s& row) { UpdateWebFile(row); }
// A wiped file is gone from the web list as a deleted one is.
void LocalFileContentProvider::OnFileWiped(const Jvt::CStringW& webFileId) { DeleteWebFile(webFileId); }

void LocalFileContentProvider::AddMsgFile(const orva_data::FileDBRecord_s& row) {
  // A repeated event leaves the cached file untouched; changed data comes in through
  // UpdateMsgFile.
  if (HasMsgFile(row)) {
    JVT_LOG(1) << "[LocalFileContentProvider::AddMsgFile] file data with file ID: " << row.webFileId
               << "already exists.";
    return;
  }
  AddMsgFiles({row});
}

void LocalFileContentProvider::UpdateMsgFile(const orva_data::FileDBRecord_s& row) {
  auto session = msgFileCache.find(row.sessionId);
  // The cached object is changed in place, so pointers handed out earlier stay valid, unlike in
  // UpdateWebFile. A file that isn't cached is not added here; a later lookup by message id can
  // read it from the database.
  IOrvaFile* file = nullptr;
  if (session != msgFileCache.end()) {
    auto found = session->second.find(row.messageId);
    if (found != session->second.end()) file = found->second;
  }
  if (file == nullptr) {
    JVT_LOG(1) << "[LocalFileContentProvider::UpdateMsgFile] file data with file ID: " << row.webFileId
               << "does NOT exist.";
    return;
  }
  // The comparison needs the web file id from before the update, so it has to stand ahead of
  // ReadMessageFileRow.
  if (file->GetWebFileId() != row.webFileId && fileInfoContainer != nullptr) {
    if (COrvaFileDownloadInfo* info = fileInfoContainer->GetFileDownloadInfo(row.webFileId)) {
      file->SetDownloadInfo(info);
    }
  }
  ReadMessageFileRow(*file, row);
  // The update can alter the web file id or the time, so both the index and the order of the lists
  // may be out of date.
  CachesChanged();
}

void LocalFileContentProvider::DeleteMsgFile(const orva_data::FileDBRecord_s& row) {
  auto session = msgFileCache.find(row.sessionId);
  if (session != msgFileCache.end()) {
    auto found = session->second.find(row.messageId);
    if (found != session->second.end()) {
      delete found->second;
      session->second.erase(found);
      // A session is dropped with its last file. Neither iterator may be used after this, hence
      // the return that follows.
      if (session->second.empty()) msgFileCache.erase(session);
      CachesChanged();
      return;
    }
  }
  JVT_LOG(1) << "[LocalFileContentProvider::DeleteMsgFile] file data with file ID: " << row.webFileId
             << "does NOT exist.";
}

void LocalFileContentProvider::DeleteWebFile(const Jvt::CStringW& webFileId) {
  // Only the web cache is changed. Message files that carry the same web file id stay, and lookups
  // by that id can then answer with one of them.
  auto found = webFileCache.find(webFileId);
  if (found == webFileCache.end()) {
    JVT_LOG(1) << "[LocalFileContentProvider::DeleteWebFile] file data with file ID: " << webFileId
               << "does NOT exist.";
    return;
  }
  delete found->second;
  webFileCache.erase(found);
  CachesChanged();
}

void LocalFileContentProvider::AddWebFile(const orva_data::WebFileInfo_s& row) {
  // Does for a single event what AddWebFiles does for a row of a load; a file that is already
  // cached is kept, and UpdateWebFile is the way to replace it.
  if (webFileCache.count(row.webFileId) != 0) {
    JVT_LOG(1) << "[LocalFileContentProvider::AddWebFile] file data with file ID: " << row.webFileId
               << "already exists.";
    return;
  }
  IOrvaFile* file = CreateOrvaFileObject(row, fileInfoContainer);
  if (file == nullptr) return;
  if (webFileCache.emplace(FileCacheKey(file), file).second) {
    CachesChanged();
  } else {
    delete file;
  }
}

void LocalFileContentProvider::UpdateWebFile(const orva_data::WebFileInfo_s& row) {
  auto found = webFileCache.find(row.webFileId);
  if (found == webFileCache.end()) {
    JVT_LOG(1) << "[LocalFileContentProvider::UpdateWebFile] file data with file ID: " << row.webFileId
               << "does NOT exist.";
    return;
  }
  // Created before the old file is deleted, so a row that yields no file leaves the cached one in
  // place. After a successful update the old object is gone, and pointers to it from earlier
  // lookups are dangling.
  IOrvaFile* fresh = CreateOrvaFileObject(row, fileInfoContainer);
  if (fresh == nullptr) return;
  delete found->second;
  found->second = fresh;
  CachesChanged();
}

void LocalFileContentProvider::OnDownloadInfoChanged(const Jvt::CStringW& webFileId) {
  if (fileInfoContainer == nullptr) return;
  // The caches are not marked changed here: neither the index nor the list time used for ordering
  // depends on the download info.
  COrvaFileDownloadInfo* info = fileInfoContainer->GetFileDownloadInfo(webFileId);
  auto found = webFileCache.find(webFileId);
  if (found != webFileCache.end() && found->second != nullptr) found->second->SetDownloadInfo(info);
  // All message files are walked because the index knows only the first one for each web file id,
  // and the others need the new info as well.
  for (auto& [session, files] : msgFileCache) {
    for (auto& [key, file] : files) {
      if (file != nullptr && file->GetWebFileId() == webFileId) file->SetDownloadInfo(info);
    }
  }
}

void LocalFileContentProvider::OnShareInfoChanged(const Jvt::CStringW& webFileId) {
  if (fileInfoContainer == nullptr) return;
  COrvaFileShareInfo* info = fileInfoContainer->GetFileShareInfo(webFileId, 1024);
  // The list time is derived from the share info, so files may change places in the lists even
  // though none was added or removed.
  CachesChanged();
  auto found = webFileCache.find(webFileId);
  if (found != webFileCache.end() && found->second != nullptr) found->second->SetShareInfo(info);
  for (auto& [session, files] : msgFileCache) {
    for (auto& [key, file] : files) {
      if (file != nullptr && file->GetWebFileId() == webFileId) file->SetShareInfo(info);
    }
  }
}

void LocalFileContentProvider::OnShareInfoDetached(COrvaFileShareInfo* info) {
  if (info == nullptr) return;
  // Converted to the type that the files store, so the loops compare addresses only and never read
  // from the detached object.
  const IOrvaFileShareInfo* detached = info;
  CachesChanged();
  // Files are matched by pointer rather than by id, so each one bound to this object is released
  // whatever id it carries. Once the pointer is null, CompleteFileInfo can bind a new share info
  // at the next lookup.
  for (auto& [key, file] : webFileCache) {
    if (file != nullptr && file->shareInfo == detached) file->SetShareInfo(nullptr);
  }
  for (auto& [session, files] : msgFileCache) {
    for (auto& [key, file] : files) {
      if (file != nullptr && file->shareInfo == detached) file->SetShareInfo(nullptr);
    }
  }
}

void LocalFileContentProvider::OnDownloadInfoDetached(COrvaFileDownloadInfo* info) {
  if (info == nullptr) return;
  const IOrvaFileDownloadInfo* detached = info;
  // Clears the pointer in both caches, as for a detached share info, but without marking the
  // caches changed, since the order of the lists does not rest on download infos.
  for (auto& [key, file] : webFileCache) {
    if (file != nullptr && file->downloadInfo == detached) file->SetDownloadInfo(nullptr);
  }
  for (auto& [session, files] : msgFileCache) {
    for (auto& [key, file] : files) {
      if (file != nullptr && file->downloadInfo == detached) file->SetDownloadInfo(nullptr);
    }
  }
}

}  // namespace ns_orva_messager
