// The file content manager: list queries over the local caches and the web file service,
// copies of single files, the messenger's file operations and searches; the GIF check.
#include "kestrinptappmodule/mmessager/FileContentMgr.h"

#include "kestrinptappmodule/mmessager/FileInfoSync.h"
#include "kestrinptappmodule/mmessager/MMMessengerInterfaces.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/OrvaFile.h"
#include "kestrinptappmodule/mmessager/OrvaFileFormats.h"
#include "kestrinptappmodule/mmessager/OrvaFileInfos.h"
#include "outside/jvt/client_data.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/jvt_time.h"

namespace ns_orva_messager {

namespace {

// Selects the branch in QueryByCriterion, where kListShared is handled by the default case.
enum FileContentListKind : int32_t { kListSession = 0, kListOwned = 1, kListShared = 2 };

// One set serves both the local criteria and the web queries, so the two sides filter images by
// the same types.
const std::set<int32_t>& FileContentImageTypes() {
  static const std::set<int32_t> types{1, 4, 5};
  return types;
}

const char* FileContentBool(int32_t v) { return v != 0 ? "true" : "false"; }

// Called after the search has been issued so that the request id it produced can be logged. A null
// reqId is logged as an empty string.
void FileContentLogSearch(const char* name, const FileSearchRequest& r, const Jvt::CStringW* reqId) {
  JVT_LOG(1) << "[MSGFileContentMgr::" << name << "] session: " << r.sessionId << " , sender: " << r.sender
             << " , key word: " << r.keyword << " , page num: " << r.pageNum << " , page size: " << r.pageSize
             << " , only img: " << FileContentBool(r.onlyImage) << " , only p2p: " << FileContentBool(r.onlyP2P)
             << " , reqID: " << (reqId != nullptr ? *reqId : Jvt::CStringW());
}

}  // namespace

// --- FileContentProvider -----------------------------------------------------------------------

FileContentProvider::FileContentProvider() : local(new LocalFileContentProvider()), web(new WebFileContentProvider()) {
  JVT_LOG(1) << "ns_orva_messager::FileContentProvider::FileContentProvider" << " -this-:"
             << static_cast<const void*>(this);
}

FileContentProvider::~FileContentProvider() {
  JVT_LOG(1) << "ns_orva_messager::FileContentProvider::~FileContentProvider" << " -this-:"
             << static_cast<const void*>(this);
  // Both halves were created by the constructor and belong to this object.
  delete local;
  local = nullptr;
  delete web;
  web = nullptr;
}

// Asks the web service for fresh info on listed files whose cached copy carries at least one of
// three web flags. Each such file gets a request of its own. The list itself is not changed, and a
// failed request is only logged, so the caller's result does not depend on it.
void FileContentProvider::FetchFileInfoIfNeeded(const FileContentList& items) {
  if (items.empty() || local == nullptr) return;
  for (const FileContentItem& item : items) {
    IOrvaFile* file = local->ProbeFileWithWebFileID(item.webFileId);
    // A file the cache does not know has no flags to test and is passed over.
    if (file == nullptr || !(file->TestWebFlag4() || file->TestWebFlag2() || file->TestWebFlag8())) continue;
    const Jvt::CStringW webFileId = file->GetWebFileId();
    JVT_LOG(1) << "[FileContentProvider::FetchFileInfoIfNeeded] fetch file for file ID: " << webFileId;
    WebFileQuery q;
    q.action = 22;
    q.count = 1;
    q.fileId = webFileId;
    q.reason = 0;
    // A separate id keeps these side requests from overwriting the one the caller receives for its
    // list query.
    Jvt::CStringW ownReqId;
    if (web == nullptr || !web->QueryWebFiles(q, nullptr, &ownReqId)) {
      JVT_LOG(1) << "[FileContentProvider::FetchFileInfoIfNeeded] fetch file for file ID: " << webFileId
                 << " failed.";
    }
  }
}

// --- MSGFileContentMgr -------------------------------------------------------------------------

MSGFileContentMgr::MSGFileContentMgr() : provider(new FileContentProvider()) {
  JVT_LOG(1) << "ns_orva_messager::MSGFileContentMgr::MSGFileContentMgr" << " -this-:"
             << static_cast<const void*>(this);
}

MSGFileContentMgr::~MSGFileContentMgr() {
  JVT_LOG(1) << "ns_orva_messager::MSGFileContentMgr::~MSGFileContentMgr" << " -this-:"
             << static_cast<const void*>(this);
  // The links set by SetMessengerLinks are not deleted here; only the provider is owned.
  delete provider;
  provider = nullptr;
}

// Answers 1 as long as no operator has been linked.
int32_t MSGFileContentMgr::GetFileFeatureOption() {
  return fileOperator != nullptr ? fileOperator->GetAccountOption0200() : 1;
}

// Common path of the single-file syncs: the action number is what tells them apart, and count is 1
// because one id is named. An empty id or a missing provider gives false with *reqId left as it
// was. The web-searched flag is received in a local and dropped, since these callers do not ask
// for it.
bool MSGFileContentMgr::SyncById(int32_t action, int32_t reason, const Jvt::CStringW& webFileId,
                                 Jvt::CStringW* reqId) {
  if (webFileId.IsEmpty() || provider == nullptr || provider->web == nullptr) return false;
  WebFileQuery q;
  q.action = action;
  q.reason = reason;
  q.count = 1;
  q.fileId = webFileId;
  int32_t webSearched = 0;
  return provider->web->QueryWebFiles(q, &webSearched, reqId);
}

// Uses the same action, 22, as FetchFileInfoIfNeeded, but lets the caller give the reason that is
// fixed at 0 there.
bool MSGFileContentMgr::SyncFileInfoByFileID(const Jvt::CStringW& webFileId, Jvt::CStringW* reqId, int32_t reason) {
  JVT_LOG(1) << "[MSGFileContentMgr::SyncFileInfoByFileID] file ID: " << webFileId << ", reason: " << reason;
  return SyncById(22, reason, webFileId, reqId);
}

bool MSGFileContentMgr::SyncFileInfoByFileID(const Jvt::CStringW& webFileId, Jvt::CStringW* reqId) {
  JVT_LOG(1) << "[MSGFileContentMgr::SyncFileInfoByFileID] file ID: " << webFileId;
  return SyncById(20, 0, webFileId, reqId);
}

// Differs from the two-argument SyncFileInfoByFileID only in the action sent, 21 instead of 20.
bool MSGFileContentMgr::SyncFileInfoByFileID2(const Jvt::CStringW& webFileId, Jvt::CStringW* reqId) {
  JVT_LOG(1) << "[MSGFileContentMgr::SyncFileInfoByFileID] file ID: " << webFileId;
  return SyncById(21, 0, webFileId, reqId);
}

bool MSGFileContentMgr::SyncPrivateStickerFileByFileID(const Jvt::CStringW& webFileId, Jvt::CStringW* reqId) {
  JVT_LOG(1) << "[MSGFileContentMgr::SyncPrivateStickerFileByFileID] file ID: " << webFileId;
  return SyncById(23, 0, webFileId, reqId);
}

// Answers a list query in two steps: the local caches fill out at once, then a web query for the
// same range is issued, whose request id goes to *reqId. The kind decides which local query runs
// and which web action is sent. False can still come with items in out, because the local part may
// have succeeded when the web request did not. Both webSearched and reqId may be null as far as
// the logging here is concerned.
bool MSGFileContentMgr::QueryByCriterion(int32_t kind, bool images, FileContentList& out, int32_t* webSearched,
                                         Jvt::CStringW* reqId, const Jvt::CStringW& id, int64_t fromTime,
                                         uint32_t count) {
  const char* prefix = nullptr;
  const char* lastPrefix = nullptr;
  const char* fromText = ", from time: ";
  switch (kind) {
    case kListSession:
      prefix = images ? "[MSGFileContentMgr::QueryImagesForSession] session: "
                      : "[MSGFileContentMgr::QueryFilesForSession] session: ";
      lastPrefix = prefix;
      break;
    case kListOwned:
      prefix = images ? "[MSGFileContentMgr::QueryOwnedImageFiles] jid: " : "[MSGFileContentMgr::QueryOwnedFiles] jid: ";
      lastPrefix = prefix;
      break;
    default:
      prefix = images ? "[MSGFileContentMgr::QueryImagesSharedWithMe] jid:"
                      : "[MSGFileContentMgr::QueryFilesSharedWithMe] jid: ";
      // Opening and closing log lines share one prefix except for shared files, where the closing
      // one has an extra space.
      lastPrefix = images ? prefix : "[MSGFileContentMgr::QueryFilesSharedWithMe]  jid: ";
      fromText = " ,from time: ";
      break;
  }
  JVT_LOG(1) << prefix << id << fromText << fromTime << ", count: " << count;
  if (provider == nullptr || provider->local == nullptr || provider->web == nullptr) return false;
  // An image query gives the image types to both sides; a file query gives both an empty set.
  const std::set<int32_t> fileTypes = images ? FileContentImageTypes() : std::set<int32_t>();
  LocalFileContentProvider* local = provider->local;
  bool localOk = false;
  WebFileQuery q;
  // The web query's count is a signed 32-bit number, so larger requests are capped: 3000000000
  // becomes 2147483647 instead of turning negative. The local query gets the count uncapped.
  q.count = static_cast<int32_t>(std::min<uint32_t>(count, INT32_MAX));
  q.fromTime = fromTime;
  q.fileTypes = fileTypes;
  if (kind == kListSession) {
    SessionFileCriterion c;
    c.sessionId = id;
    c.fileTypes = fileTypes;
    c.count = count;
    c.fromTime = fromTime;
    SetDefaultKindFilter(c.kindFilter);
    localOk = local->QueryFilesData(c, out);
    // Find gives the position of the text or -1, so an id with "@conference" anywhere in it, even
    // at 0, uses action 2 and any other id uses action 5.
    q.action = id.Find(L"@conference") >= 0 ? 2 : 5;
    q.target = id;
  } else if (kind == kListOwned) {
    OwnerShipCriterion c;
    c.ownerJid = id;
    c.count = count;
    c.fromTime = fromTime;
    c.fileTypes = fileTypes;
    SetDefaultKindFilter(c.kindFilter);
    localOk = local->QueryMyFilesData(c, out);
    q.action = 0;
    q.target = id;
  } else {
    // The shared list passes its values directly instead of through a criterion, and no default
    // kind filter is set for it here.
    localOk = local->QuerySharedFilesData(fileTypes, id, fromTime, count, out);
    // No target is set for this action; the jid is used for the local query and the log.
    q.action = 1;
  }
  // Has to follow the local query, because it walks the items that query put in out. For a session
  // this is also before unshared items are removed, so their files are refreshed too.
  provider->FetchFileInfoIfNeeded(out);
  // Issued even when the local query failed, so a web answer can still arrive after a return of
  // false.
  const bool webOk = provider->web->QueryWebFiles(q, webSearched, reqId);
  const bool result = webOk && localOk;
  // Only session lists are filtered by share actions. The filter runs after the local count was
  // applied, so a session list can come back shorter than count although more items exist; the
  // count logged below is the filtered one.
  if (kind == kListSession) RemoveUnsharedItems(out);
  JVT_LOG(1) << lastPrefix << id << fromText << fromTime << ", returned count: " << out.size()
             << " , web searched: " << (webSearched != nullptr ? *webSearched : 0)
             << " , reqID: " << (reqId != nullptr ? *reqId : Jvt::CStringW());
  return result;
}

// The six list queries from here to QueryImagesSharedWithMe only choose a kind and the image flag;
// limits, logging and results are those of QueryByCriterion.
bool MSGFileContentMgr::QueryFilesForSession(FileContentList& out, int32_t* webSearched, Jvt::CStringW* reqId,
                                             const Jvt::CStringW& sessionId, int64_t fromTime, uint32_t count) {
  return QueryByCriterion(kListSession, false, out, webSearched, reqId, sessionId, fromTime, count);
}
bool MSGFileContentMgr::QueryImagesForSession(FileContentList& out, int32_t* webSearched, Jvt::CStringW* reqId,
                                              const Jvt::CStringW& sessionId, int64_t fromTime, uint32_t count) {
  return QueryByCriterion(kListSession, true, out, webSearched, reqId, sessionId, fromTime, count);
}
bool MSGFileContentMgr::QueryOwnedFiles(FileContentList& out, int32_t* webSearched, Jvt::CStringW* reqId,
                                        const Jvt::CStringW& ownerJid, int64_t fromTime, uint32_t count) {
  return QueryByCriterion(kListOwned, false, out, webSearched, reqId, ownerJid, fromTime, count);
}
bool MSGFileContentMgr::QueryOwnedImageFiles(FileContentList& out, int32_t* webSearched, Jvt::CStringW* reqId,
                                             const Jvt::CStringW& ownerJid, int64_t fromTime, uint32_t count) {
  return QueryByCriterion(kListOwned, true, out, webSearched, reqId, ownerJid, fromTime, count);
}
bool MSGFileContentMgr::QueryFilesSharedWithMe(FileContentList& out, int32_t* webSearched, Jvt::CStringW* reqId,
                                               const Jvt::CStringW& jid, int64_t fromTime, uint32_t count) {
  return QueryByCriterion(kListShared, false, out, webSearched, reqId, jid, fromTime, count);
}
bool MSGFileContentMgr::QueryImagesSharedWithMe(FileContentList& out, int32_t* webSearched, Jvt::CStringW* reqId,
                                                const Jvt::CStringW& jid, int64_t fromTime, uint32_t count) {
  return QueryByCriterion(kListShared, true, out, webSearched, reqId, jid, fromTime, count);
}

// Same order as QueryByCriterion: local items, refresh of their info, then the web query. It takes
// no id from the caller and does not remove unshared items. True needs both the local and the web
// part to succeed.
bool MSGFileContentMgr::QueryAll(bool images, FileContentList& out, int32_t* webSearched, Jvt::CStringW* reqId,
                                 int64_t fromTime, uint32_t count) {
  const char* prefix =
      images ? "[MSGFileContentMgr::QueryAllImageFiles] fromTimeStamp: " : "[MSGFileContentMgr::QueryAllFiles] fromTimeStamp: ";
  JVT_LOG(1) << prefix << fromTime;
  if (provider == nullptr || provider->local == nullptr || provider->web == nullptr) return false;
  // The local side takes the image flag itself, while the web query below needs the set of types.
  const bool localOk = provider->local->QueryAllFilesData(out, fromTime, count, images);
  provider->FetchFileInfoIfNeeded(out);
  WebFileQuery q;
  q.action = 3;
  // The web query is aimed at the user's own jid, which the local provider supplies.
  q.target = provider->local->GetMyJid();
  q.count = static_cast<int32_t>(std::min<uint32_t>(count, INT32_MAX));
  q.fromTime = fromTime;
  if (images) q.fileTypes = FileContentImageTypes();
  const bool webOk = provider->web->QueryWebFiles(q, webSearched, reqId);
  JVT_LOG(1) << prefix << fromTime << " , returned count: " << out.size()
             << " ,web searched: " << (webSearched != nullptr ? *webSearched : 0)
             << " ,reqID: " << (reqId != nullptr ? *reqId : Jvt::CStringW());
  return webOk && localOk;
}

bool MSGFileContentMgr::QueryAllFiles(FileContentList& out, int32_t* webSearched, Jvt::CStringW* reqId,
                                      int64_t fromTime, uint32_t count) {
  return QueryAll(false, out, webSearched, reqId, fromTime, count);
}
bool MSGFileContentMgr::QueryAllImageFiles(FileContentList& out, int32_t* webSearched, Jvt::CStringW* reqId,
                                           int64_t fromTime, uint32_t count) {
  return QueryAll(true, out, webSearched, reqId, fromTime, count);
}

// Each item's file is looked up as GetFileWithWebFileID looks it up, with its lines; the test
// reads the cached file itself rather than a copy made and freed for it: a copy carries a clone
// of the same share info (every action that is there), so the answer is the same.
void MSGFileContentMgr::RemoveUnsharedItems(FileContentList& out) {
  // Compacts the list in place and keeps its order; kept is the next free slot and never runs
  // ahead of i. For items A, B, C with only B unshared, A stays in slot 0, C moves to slot 1 and
  // kept ends at 2, so the resize cuts off slot 2.
  size_t kept = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    IOrvaFile* cached = nullptr;
    if (provider != nullptr && provider->local != nullptr) {
      // The pointer belongs to the cache and is only read here, so it must not go to DestroyFile.
      cached = NoteCopySource(provider->local->GetFileWithWebFileID(out[i].webFileId));
    }
    if (cached != nullptr && HasShareAction(cached->shareInfo)) {
      // The test avoids moving an item onto itself while nothing has been dropped yet.
      if (kept != i) out[kept] = std::move(out[i]);
      ++kept;
      continue;
    }
    // A file no cache knows any more is not listed either.
    JVT_LOG(1) << "GetShareTime() return 0 at " << 2743;
  }
  // Slots from kept onward hold dropped or moved-from items. Without a local provider no file is
  // found and the list ends empty.
  out.resize(kept);
}

// One non-null action is enough. Missing share info, a count of 0 and a list of nothing but null
// entries all give false.
bool MSGFileContentMgr::HasShareAction(IOrvaFileShareInfo* info) {
  if (info == nullptr) return false;
  for (uint64_t i = 0; i < info->GetActionCount(); ++i) {
    if (info->GetActionAt(i) != nullptr) return true;
  }
  return false;
}

// Makes no copy and returns the pointer it was given. Missing download or share info is only
// logged and does not stop the caller from using the file.
IOrvaFile* MSGFileContentMgr::NoteCopySource(IOrvaFile* cached) const {
  if (cached == nullptr) return nullptr;
  if (cached->GetDownloadInfo() == nullptr) {
    JVT_LOG(1) << "no download info for file: " << cached->GetWebFileId();
  }
  if (cached->GetShareInfo() == nullptr) JVT_LOG(1) << "no share info for file: " << cached->GetWebFileId();
  return cached;
}

// Null stays null. Otherwise the caller gets a clone of its own, separate from the cached file,
// and DestroyFile releases it together with its infos.
IOrvaFile* MSGFileContentMgr::CopyOf(IOrvaFile* cached) const {
  cached = NoteCopySource(cached);
  return cached != nullptr ? cached->Clone() : nullptr;
}

IOrvaFile* MSGFileContentMgr::GetFileWithMessageID(const Jvt::CStringW& sessionId, const Jvt::CStringW& msgId) {
  if (provider == nullptr || provider->local == nullptr) return nullptr;
  return CopyOf(provider->local->GetFileWithMessageID(sessionId, msgId));
}

// Unlike the local provider's method of the same name, which returns the cached file, this one
// returns a copy that the caller must release.
IOrvaFile* MSGFileContentMgr::GetFileWithWebFileID(const Jvt::CStringW& webFileId) {
  if (provider == nullptr || provider->local == nullptr) return nullptr;
  return CopyOf(provider->local->GetFileWithWebFileID(webFileId));
}

// For copies only: a cached file passed here would be freed while the cache still points to it.
// The infos are deleted first because they are reached through the file, and their pointers are
// cleared so that the file's own destructor does not see freed memory.
void MSGFileContentMgr::DestroyFile(IOrvaFile* file) {
  if (file == nullptr) return;
  delete file->downloadInfo;
  file->downloadInfo = nullptr;
  delete file->shareInfo;
  file->shareInfo = nullptr;
  delete file;
}

// The file operations from here to RenameFileByWebFileID go to the linked operator and return 0
// without one, leaving their output argument untouched. Where the operator answers with a bool it
// is turned into 1 or 0; otherwise its number is returned as it is.
int32_t MSGFileContentMgr::UploadFile(const Jvt::CStringW& localPath, Jvt::CStringW& outRequestId) {
  if (fileOperator == nullptr) return 0;
  return fileOperator->FileOP_UploadFile(localPath, outRequestId) ? 1 : 0;
}

int32_t MSGFileContentMgr::CancelUploadFile(const Jvt::CStringW& requestId, const Jvt::CStringW& webFileId) {
  if (fileOperator == nullptr) return 0;
  return fileOperator->FileOP_CancelUploadFile(requestId, webFileId);
}

int32_t MSGFileContentMgr::DownloadFile(const Jvt::CStringW& webFileId, const Jvt::CStringW& savePath,
                                        Jvt::CStringW& outRequestId) {
  if (fileOperator == nullptr) return 0;
  JVT_LOG(1) << "[MSGFileContentMgr::DownloadFile] download file:" << webFileId;
  return fileOperator->FT_DownloadByWebFileID(webFileId, savePath, outRequestId);
}

int32_t MSGFileContentMgr::DownloadImgPreview(const Jvt::CStringW& webFileId, Jvt::CStringW& outRequestId) {
  if (fileOperator == nullptr) return 0;
  JVT_LOG(1) << "[MSGFileContentMgr::DownloadImgPreview] download file:" << webFileId;
  return fileOperator->FileContentOperator_Slot05(webFileId, outRequestId);
}

int32_t MSGFileContentMgr::DeleteFileByWebFileID(const Jvt::CStringW& webFileId, Jvt::CStringW& outRequestId) {
  if (fileOperator == nullptr) return 0;
  JVT_LOG(1) << "[MSGFileContentMgr::DeleteFileByWebFileID] delete file:" << webFileId;
  return fileOperator->FileOP_DeleteFile(webFileId, outRequestId);
}

// Names the file by the session and message it was sent in, whereas ShareFile names it by its web
// file id. Both end in FileOP_ForwardFileMsg, in different overloads.
int32_t MSGFileContentMgr::ForwardFileMsg(const Jvt::CStringW& sessionId, const Jvt::CStringW& messageId,
                                          const Jvt::CStringW& targetSessionId, Jvt::CStringW& outMessageId) {
  if (fileOperator == nullptr) return 0;
  return fileOperator->FileOP_ForwardFileMsg(sessionId, messageId, targetSessionId, outMessageId) ? 1 : 0;
}

int32_t MSGFileContentMgr::ShareFile(const Jvt::CStringW& webFileId, const Jvt::CStringW& targetSessionId,
                                     Jvt::CStringW& outMessageId) {
  if (fileOperator == nullptr) return 0;
  JVT_LOG(1) << "[MSGFileContentMgr::ShareFile] share file:" << webFileId;
  return fileOperator->FileOP_ForwardFileMsg(webFileId, targetSessionId, outMessageId) ? 1 : 0;
}

// Takes several sessions in one call, and one request id covers them all.
int32_t MSGFileContentMgr::UnshareFile(const Jvt::CStringW& webFileId, const std::vector<Jvt::CStringW>& sessionIds,
                                       Jvt::CStringW& outRequestId) {
  if (fileOperator == nullptr) return 0;
  JVT_LOG(1) << "[MSGFileContentMgr::UnshareFile] unshare file:" << webFileId;
  return fileOperator->FileOP_UnshareFile(webFileId, sessionIds, outRequestId) ? 1 : 0;
}

// The operator reports through a number in outValue here, not through a request id string as in
// the neighbouring operations.
int32_t MSGFileContentMgr::RenameFileByWebFileID(const Jvt::CStringW& webFileId, const Jvt::CStringW& newName,
                                                 int32_t& outValue) {
  if (fileOperator == nullptr) return 0;
  return fileOperator->FileOP_RenameFileByWebFileID(webFileId, newName, outValue) ? 1 : 0;
}

// Searches go to the web service alone; the local caches are not consulted. The log line is
// written after the call so that it shows the new request id, and it is written for a failed
// search as well.
bool MSGFileContentMgr::SearchOwnedFilesContent(const FileSearchRequest& r, Jvt::CStringW* reqId) {
  if (provider == nullptr || provider->web == nullptr) return false;
  const bool ok = provider->web->SearchOwnedFilesContent(r, reqId);
  FileContentLogSearch("SearchOwnedFilesContent", r, reqId);
  return ok;
}

bool MSGFileContentMgr::SearchAllFilesContent(const FileSearchRequest& r, Jvt::CStringW* reqId) {
  if (provider == nullptr || provider->web == nullptr) return false;
  const bool ok = provider->web->SearchAllFilesContent(r, reqId);
  FileContentLogSearch("SearchAllFilesContent", r, reqId);
  return ok;
}

// Asks only the web service, so there is no list to fill and the caller gets just the request id.
// The page is fixed at 1024 entries counted from the current time.
bool MSGFileContentMgr::QueryMyStickers(Jvt::CStringW* reqId) {
  JVT_LOG(1) << "[MSGFileContentMgr::QueryMyStickers]";
  if (provider == nullptr || provider->web == nullptr) return false;
  WebFileQuery q;
  q.action = 4;
  q.count = 1024;
  // Seconds become milliseconds: 1700000000 turns into 1700000000000. The cast comes before the
  // multiplication because that product does not fit in 32 bits.
  q.fromTime = static_cast<int64_t>(Jvt::Time::MM_Now().ToTimeT()) * 1000;
  int32_t webSearched = 0;
  return provider->web->QueryWebFiles(q, &webSearched, reqId);
}

// Gives the local side the messenger database and then tells the web side's sync delegate to
// attach. Each step is skipped on its own when something it needs is absent, so a missing client
// data object leaves db as it was but does not prevent the attach.
void MSGFileContentMgr::AttachDatabase() {
  if (provider == nullptr) return;
  if (Jvt::IOrvaClientData* client = Jvt::GetOrvaClientData()) {
    if (provider->local != nullptr) provider->local->db = client->GetMessengerDB();
  }
  if (provider->web != nullptr && provider->web->syncMgr != nullptr && provider->web->syncMgr->delegate != nullptr) {
    provider->web->syncMgr->delegate->AttachMessenger();
  }
}

void MSGFileContentMgr::Init() { AttachDatabase(); }

// Hands out the messenger's parts, which are kept as plain pointers and not owned. The broker and
// the operator are stored before the provider is checked, so file operations work even without a
// provider. Nulls are stored like any other value: a null op puts the file operations back to
// returning 0.
void MSGFileContentMgr::SetMessengerLinks(MetricsCacheBroker* broker, FileContentOperator* op,
                                          FileContentWebSearcher* searcher, IOrvaFileInfoContainer* fileInfos,
                                          IOrvaMessageContainer* messages) {
  metricsBroker = broker;
  fileOperator = op;
  if (provider == nullptr) return;
  if (provider->web != nullptr) provider->web->webSearcher = searcher;
  if (provider->local != nullptr) {
    provider->local->fileInfoContainer = fileInfos;
    provider->local->messageContainer = messages;
  }
}

// The mode lives in the local provider, so it is dropped without effect if there is none.
void MSGFileContentMgr::SetMode(int32_t mode) {
  if (provider != nullptr && provider->local != nullptr) provider->local->listMode = mode;
}

// --- MSGFileInfoChecker ------------------------------------------------------------------------

MSGFileInfoChecker::MSGFileInfoChecker() {
  JVT_LOG(1) << "ns_orva_messager::MSGFileInfoChecker::MSGFileInfoChecker" << " -this-:"
             << static_cast<const void*>(this);
}

MSGFileInfoChecker::~MSGFileInfoChecker() {
  JVT_LOG(1) << "ns_orva_messager::MSGFileInfoChecker::~MSGFileInfoChecker" << " -this-:"
             << static_cast<const void*>(this);
}

// Judges by the extension alone, without opening the file. Case does not matter, so "gif" and
// "GIF" both pass, and an empty path is never a GIF.
bool MSGFileInfoChecker::IsGifFile(const Jvt::CStringW& path) {
  if (path.IsEmpty()) return false;
  return ExtensionOf(path).CompareNoCase(L"gif") == 0;
}

// The name test comes first, so IsPictureFilePlausible runs only for paths with the right
// extension.
bool MSGFileInfoChecker::IsPlausibleGifFile(const Jvt::CStringW& path) {
  return IsGifFile(path) && IsPictureFilePlausible(path);
}

}  // namespace ns_orva_messager
