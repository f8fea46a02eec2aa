// The message files of the data model: one file object per message that carries a file, made
// from its database row on demand, written through on every change and reported to the
// file-event distributor. The data model owns the objects in its message-files map; a cached
// message only points at its file, so a file leaves its message before it is freed.
#include <algorithm>
#include <mutex>
#include <vector>

#include "kestrinptappmodule/mmessager/MMDataModelEvents.h"
#include "kestrinptappmodule/mmessager/MMOrvaFileData.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/OrvaFile.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/jvt_time.h"
#include "outside/jvt/messenger_db.h"

namespace ns_orva_messager {
namespace {

// Guards g_factory only. Readers copy the whole struct out under the lock and call the makers
// after releasing it, so a maker that comes back into the data model cannot deadlock here.
std::mutex g_factoryMu;
// The file classes' makers unless a test installs its own.
OrvaFileFactory_s g_factory = OrvaFileMakers();

// Decides whether OverrideWebFile has anything to replace. Only the fields compared here count, so
// a field added to the record must be added here too, or a change in it alone is treated as equal
// and dropped.
bool SameWebPart(const orva_data::WebFileInfo_s& a, const orva_data::WebFileInfo_s& b) {
  return a.fileName == b.fileName && a.extension == b.extension && a.webFileId == b.webFileId &&
         a.fileSize == b.fileSize && a.timestamp == b.timestamp && a.second == b.second && a.owner == b.owner &&
         a.flags == b.flags && a.kind == b.kind && a.integrationJson == b.integrationJson;
}

}  // namespace

// A new factory affects later lookups only. A method that already took its copy finishes with the
// old makers.
void SetOrvaFileFactory(const OrvaFileFactory_s& factory) {
  std::lock_guard<std::mutex> lock(g_factoryMu);
  g_factory = factory;
}

// Returned by value because the copy is made before the lock is released; a reference would let
// callers read the struct while SetOrvaFileFactory writes it.
OrvaFileFactory_s GetOrvaFileFactory() {
  std::lock_guard<std::mutex> lock(g_factoryMu);
  return g_factory;
}

// Builds an object from the stored row on each call and does not look in or add to m_messageFiles.
// Null stands for an empty id, no database, no row or no maker.
IOrvaFile* COrvaMessengerData::LoadFileOfMessage(const Jvt::CStringW& messageId) {
  if (messageId.IsEmpty() || !m_pMsgData) return nullptr;
  orva_data::FileDBRecord_s row;
  if (!m_pMsgData->QueryFileOfMessage(messageId, &row)) return nullptr;
  const OrvaFileFactory_s factory = GetOrvaFileFactory();
  return factory.fromFileRow ? factory.fromFileRow(row, this) : nullptr;
}

// On true the message-files map has taken the file and the caller must not free it. On false
// nothing was stored in the map, so the file still belongs to the caller.
bool COrvaMessengerData::SaveFile(IOrvaFile* file) {
  IOrvaDataFile* data = DataFileOf(file);
  if (!data) return false;
  const Jvt::CStringW messageId = data->GetMessageID();
  if (messageId.IsEmpty()) return false;
  orva_data::FileDBRecord_s row;
  if (!data->ExportToFileRecord(row)) return false;
  // The added event depends on the row being written. The in-memory steps below run either way, so
  // a file is kept for its message even without a database.
  if (m_pMsgData && m_pMsgData->SaveMessageFile(row)) {
    // A message that is not in the cache cannot be asked for its encryption kind, so its file is
    // announced at once.
    IOrvaMessage* message = FindMessage(data->GetSessionID(), messageId);
    // An end-to-end V2 message announces its file itself once it is decrypted.
    if ((!message || !message->IsE2EV2Message()) && m_pFileEventDistributor)
      m_pFileEventDistributor->OnFileAdded(row);
  }
  AddFileDownloadInfo(file);
  auto it = m_messageFiles.find(messageId);
  // A different object kept for the same message is freed before its entry is overwritten. The
  // comparison with file matters when the same object is saved twice: without it the object would
  // be freed and then stored again.
  if (it != m_messageFiles.end() && it->second && it->second != file) ReleaseMessageFile(it->second);
  m_messageFiles[messageId] = file;
  return true;
}

// Writes a changed message file through to its row, then to listeners and to the download info. It
// does not touch m_messageFiles, so callers may use it while walking that map.
int32_t COrvaMessengerData::UpdateFile(IOrvaFile* file) {
  IOrvaDataFile* data = DataFileOf(file);
  if (!m_pMsgData || !data || data->GetMessageID().IsEmpty()) return 0;
  // Origin 1 marks a file that belongs to a message and origin 2 a web file, which goes through
  // UpdateWebFile. The check keeps a web file from being written into the message-file rows.
  if (data->GetOrigin() != 1) {
    JVT_LOG(1) << "[COrvaMessengerData::UpdateFile] Updating a none message file, ignored.";
    return 0;
  }
  orva_data::FileDBRecord_s row;
  if (!data->ExportToFileRecord(row)) return 0;
  if (!m_pMsgData->SaveMessageFile(row)) JVT_LOG(1) << "[COrvaMessengerData::UpdateFile] update file to db failed.";
  if (m_pFileEventDistributor) m_pFileEventDistributor->OnFileUpdated(row);
  UpdateFileDownloadInfo(file);
  return 0;
}

// The row goes first and the object only after that succeeded. If the database refuses, the file
// stays in memory and still matches its row.
void COrvaMessengerData::DeleteFileByMessageID(const Jvt::CStringW& messageId) {
  if (!m_pMsgData || messageId.IsEmpty()) return;
  if (!m_pMsgData->DeleteFilesOfMessages({messageId})) {
    JVT_LOG(1) << "[COrvaMessengerData::DeleteFileByMessageID] failed for msg id: " << messageId;
    return;
  }
  DropMessageFile(messageId);
}

// Drops the object without asking the database to delete the row here, unlike
// DeleteFileByMessageID. It is true even when no file was kept for the message.
bool COrvaMessengerData::RemoveFileOfMessage(const Jvt::CStringW& messageId) {
  DropMessageFile(messageId);
  return true;
}

// Looks only at files in memory and appends to out without clearing it, so ids from earlier calls
// stay. QueryMessagesByWebFileID loads the missing messages first and then calls this.
void COrvaMessengerData::GetMessageIDsOfWebFileBySession(std::map<Jvt::CStringW, std::vector<Jvt::CStringW>>& out,
                                                         const Jvt::CStringW& webFileId) {
  if (webFileId.IsEmpty()) return;
  for (auto& [messageId, file] : m_messageFiles) {
    IOrvaDataFile* data = DataFileOf(file);
    if (!data || data->GetWebFileID() != webFileId) continue;
    const Jvt::CStringW sessionId = data->GetSessionID();
    // A file without a session cannot be filed under a key, so it is left out instead of being
    // grouped under an empty id.
    if (sessionId.IsEmpty()) continue;
    out[sessionId].push_back(messageId);
  }
}

// Returns the cached object or loads it from its row. A loaded file enters m_webFiles, which keeps
// it, and is announced as added, so even a plain lookup can send an event. Callers must not free
// the result.
IOrvaFile* COrvaMessengerData::GetWebFileByID(const Jvt::CStringW& webFileId) {
  if (auto it = m_webFiles.find(webFileId); it != m_webFiles.end()) return it->second;
  if (webFileId.IsEmpty() || !m_pMsgData) return nullptr;
  orva_data::WebFileInfo_s row;
  if (!m_pMsgData->QueryWebFile(webFileId, &row)) return nullptr;
  const OrvaFileFactory_s factory = GetOrvaFileFactory();
  IOrvaFile* file = factory.fromWebFileRow ? factory.fromWebFileRow(row, this) : nullptr;
  if (!file) return nullptr;
  m_webFiles[webFileId] = file;
  if (m_pFileEventDistributor) m_pFileEventDistributor->OnWebFileAdded(row);
  return file;
}

// Works on a web file already in memory and does not load one. An unchanged name returns false,
// which spares a database write and an update event.
bool COrvaMessengerData::RenameCachedWebFile(const Jvt::CStringW& webFileId, const Jvt::CStringW& name) {
  auto it = m_webFiles.find(webFileId);
  if (it == m_webFiles.end() || it->second == nullptr || it->second->GetFileName() == name) return false;
  it->second->SetFileName(name);
  return UpdateWebFile(it->second);
}

// Removes the stored row and leaves m_webFiles alone. The query comes first so that the deleted
// event is sent only for a row that really existed.
bool COrvaMessengerData::DeleteWebFilesExistedByID(const Jvt::CStringW& webFileId) {
  if (!m_pMsgData || webFileId.IsEmpty()) return false;
  orva_data::WebFileInfo_s row;
  if (!m_pMsgData->QueryWebFile(webFileId, &row) || !m_pMsgData->DeleteWebFile(webFileId)) return false;
  JVT_LOG(1) << "[COrvaMessengerData::DeleteWebFilesExistedByID] delete existed data for file ID: " << webFileId;
  if (m_pFileEventDistributor) m_pFileEventDistributor->OnWebFilesDeleted(webFileId);
  return true;
}

// Keeps one record per web file id in m_downloadInfos and hands out the shared pointer. A failed
// query does not end the call: the row stays blank and a fresh record carrying just the id is kept
// instead.
COrvaFileDownloadInfo* COrvaMessengerData::GetFileDownloadInfo(const Jvt::CStringW& webFileId) {
  if (auto it = m_downloadInfos.find(webFileId); it != m_downloadInfos.end() && it->second) return it->second;
  if (!m_pMsgData || webFileId.IsEmpty()) return nullptr;
  const OrvaFileFactory_s factory = GetOrvaFileFactory();
  if (!factory.newDownloadInfo) return nullptr;
  orva_data::FileDownloadInfoDBRecord_s row;
  if (!m_pMsgData->QueryDownloadInfo(webFileId, &row))
    JVT_LOG(1) << "[COrvaMessengerData::GetFileDownloadInfo] QueryFileDownloadInfoByFileID from DB failed.";
  COrvaFileDownloadInfo* info = factory.newDownloadInfo();
  if (!info) return nullptr;
  if (!row.webFileId.IsEmpty()) {
    // Older clients stored the states of a running transfer; they read as the matching
    // interrupted states.
    if (row.state == 1) row.state = 3;
    else if (row.state == 10) row.state = 12;
    // The state is mapped before the record reads the row: a stored 1 arrives as 3 and a stored 10
    // as 12, while other values pass unchanged.
    info->ReadFromRecord(row);
  } else {
    info->SetWebFileID(webFileId);
  }
  m_downloadInfos[webFileId] = info;
  return info;
}

// Takes a web file that is not in memory yet. On true m_webFiles keeps the object. Each false
// return happens before it is put in the map, so the caller still owns it, which
// DuplicateFileDownloadInfo relies on when it frees its copy.
bool COrvaMessengerData::AddWebFile(IOrvaFile* file) {
  IOrvaDataFile* data = DataFileOf(file);
  if (!data || !m_pMsgData) return false;
  const Jvt::CStringW id = data->GetWebFileID();
  if (id.IsEmpty()) return false;
  if (m_webFiles.count(id)) {
    JVT_LOG(1) << "[COrvaMessengerData::AddWebFile] already existed file obj with same file ID.";
    return false;
  }
  JVT_LOG(1) << "[COrvaMessengerData::AddWebFile] file ID: " << id;
  // The map check above covers memory only; a row may still be stored for the id. It is removed
  // first, so listeners get the deleted event before the added one.
  DeleteWebFilesExistedByID(id);
  if (COrvaFileShareInfo* share = data->GetShareInfo()) {
    // Only another share info kept for the id goes; the file's own one is written again below
    // (freeing it here would leave the file pointing at freed memory).
    auto kept = m_shareInfos.find(id);
    // Only the map entry is erased, not the object. WipeFileShareInfo then no longer finds the
    // file's own share info under this id.
    if (kept != m_shareInfos.end() && kept->second == share) m_shareInfos.erase(kept);
    WipeFileShareInfo(id);
  }
  orva_data::WebFileInfo_s row;
  if (!data->ExportToWebFileRecord(row) || !m_pMsgData->SaveWebFile(row)) return false;
  m_webFiles[id] = file;
  // A file that brings no download info takes the one kept for its id, so an earlier transfer
  // state is carried over before the next call writes it.
  if (!data->GetDownloadInfo()) data->SetDownloadInfo(GetFileDownloadInfo(id));
  AddFileDownloadInfo(file);
  AddShareInfoOfFile(file);
  if (m_pFileEventDistributor) m_pFileEventDistributor->OnWebFileAdded(row);
  return true;
}

// Writes a kept web file and the records it carries. The file must be the very object in
// m_webFiles; another object with the same id is refused here and has to go through
// OverrideWebFile.
bool COrvaMessengerData::UpdateWebFile(IOrvaFile* file) {
  IOrvaDataFile* data = DataFileOf(file);
  if (!data) return false;
  if (data->GetOrigin() != 2) {
    JVT_LOG(1) << "[COrvaMessengerData::UpdateWebFile] updating none web file, ignored.";
    return false;
  }
  if (!m_pMsgData) return false;
  const Jvt::CStringW id = data->GetWebFileID();
  auto it = m_webFiles.find(id);
  if (it == m_webFiles.end()) {
    JVT_LOG(1) << "[COrvaMessengerData::UpdateWebFile] file not found: " << id;
    return false;
  }
  if (!it->second) {
    JVT_LOG(1) << "[COrvaMessengerData::UpdateWebFile] file object NULL.";
    return false;
  }
  if (it->second != file) {
    JVT_LOG(1) << "[COrvaMessengerData::UpdateWebFile] cannot find this file object to be updated.";
    return false;
  }
  orva_data::WebFileInfo_s row;
  // The save is skipped if the export fails, so a half-filled row is not stored.
  const bool written = data->ExportToWebFileRecord(row) && m_pMsgData->SaveWebFile(row);
  if (written && m_pFileEventDistributor) m_pFileEventDistributor->OnWebFileUpdated(row);
  // A record the file does not carry has nothing to write.
  const bool download = !data->GetDownloadInfo() || AddFileDownloadInfo(file);
  const bool share = !data->GetShareInfo() || AddShareInfoOfFile(file);
  // The three writes are tried independently and joined only here. A failed web row therefore does
  // not stop the download or share info from being written, but the result is still false.
  return written && download && share;
}

// Replaces the kept object for an id with a new one. On true by replacement the map owns the new
// file and the old object has been freed, so pointers to the old one must not be used afterwards.
// On false the new file was not taken.
bool COrvaMessengerData::OverrideWebFile(IOrvaFile* file) {
  IOrvaDataFile* data = DataFileOf(file);
  if (!data) return false;
  if (data->GetOrigin() != 2) {
    JVT_LOG(1) << "[COrvaMessengerData::OverrideWebFile] updating none web file, ignored.";
    return false;
  }
  if (!m_pMsgData) return false;
  const Jvt::CStringW id = data->GetWebFileID();
  JVT_LOG(1) << "[COrvaMessengerData::OverrideWebFile] file ID: " << id;
  auto it = m_webFiles.find(id);
  if (it == m_webFiles.end()) {
    JVT_LOG(1) << "[COrvaMessengerData::OverrideWebFile] file not found: " << id;
    return false;
  }
  if (!it->second) {
    JVT_LOG(1) << "[COrvaMessengerData::OverrideWebFile] file object NULL.";
    return false;
  }
  // The same object needs a plain update; going on would destroy the file that has just been
  // stored.
  if (it->second == file) return UpdateWebFile(file);
  orva_data::WebFileInfo_s kept;
  orva_data::WebFileInfo_s row;
  IOrvaDataFile* keptData = DataFileOf(it->second);
  if (!data->ExportToWebFileRecord(row)) return false;
  // Both objects are compared as exported rows. When equal, the old object stays, along with the
  // pointers others hold to it, and no event is sent.
  if (keptData && keptData->ExportToWebFileRecord(kept) && SameWebPart(kept, row)) {
    JVT_LOG(1) << "[COrvaMessengerData::OverrideWebFile] web part info equals, no need to override.";
    return false;
  }
  // Saving comes before the swap, so a failed write leaves the old object in the map and alive.
  if (!m_pMsgData->SaveWebFile(row)) return false;
  // The entry points at the new file before the old one is destroyed, so the map does not hold a
  // freed object in between.
  it->second = file;
  if (keptData) keptData->Destroy();
  if (m_pFileEventDistributor) m_pFileEventDistributor->OnWebFileUpdated(row);
  COrvaFileShareInfo* share = data->GetShareInfo();
  // A file without share info, or whose share info is not taken over, gets the one kept for the
  // id. If that has to be loaded, at most 1024 rows are read into it.
  if (!share || !OverrideFileShareInfo(share)) data->SetShareInfo(GetFileShareInfo(id, 1024));
  return true;
}

// Chooses between adding and overriding by where the id is already known: in memory, in the
// database only, or nowhere. With an id in memory, action 5 returns false at once, while action 1
// goes on to OverrideWebFile.
bool COrvaMessengerData::OverrideAddWebFile(int32_t action, IOrvaFile* file) {
  IOrvaDataFile* data = DataFileOf(file);
  if (!data || !m_pMsgData) return false;
  const Jvt::CStringW id = data->GetWebFileID();
  JVT_LOG(1) << "[COrvaMessengerData::OverrideAddWebFile] action: " << action << ", file ID: " << id;
  if (m_webFiles.count(id)) {
    // A listing or a sync answer (2, 5) never replaces a web file already in memory.
    if (action == 2 || action == 5) return false;
    return OverrideWebFile(file);
  }
  // Loading puts the stored file into m_webFiles, which OverrideWebFile needs as the object to
  // compare with and replace. Without a stored row the file is simply new.
  IOrvaFile* loaded = GetWebFileByID(id);
  if (!loaded) return AddWebFile(file);
  if (IOrvaDataFile* loadedData = DataFileOf(loaded)) {
    // These getters also fill the maps of kept records. The loaded object is complete if it stays
    // because the web parts are equal, and the records remain available under the id if it is
    // replaced.
    if (!loadedData->GetShareInfo()) loadedData->SetShareInfo(GetFileShareInfo(id, 1024));
    if (!loadedData->GetDownloadInfo()) loadedData->SetDownloadInfo(GetFileDownloadInfo(id));
  }
  return OverrideWebFile(file);
}

// Removes the message files that refer to a web file, first their rows and then their objects. The
// web file itself stays in m_webFiles. Zero means that nothing was deleted.
int32_t COrvaMessengerData::DeleteFileByWebFileID(const WebFileKey_s& key) {
  const Jvt::CStringW id = key.webFileId;
  if (id.IsEmpty() || !m_pMsgData) return 0;
  const int result = m_pMsgData->DeleteFilesByWebFileID(id);
  if (!result) {
    JVT_LOG(1) << "[COrvaMessengerData::DeleteFileByWebFileID] delete file by web file ID failed.";
    return 0;
  }
  // The ids are collected first because DropMessageFile erases from m_messageFiles, which would
  // invalidate the iterator of the loop above.
  std::vector<Jvt::CStringW> messageIds;
  for (auto& [messageId, file] : m_messageFiles) {
    IOrvaDataFile* data = DataFileOf(file);
    if (data && data->GetWebFileID() == id) messageIds.push_back(messageId);
  }
  for (const Jvt::CStringW& messageId : messageIds) DropMessageFile(messageId);
  return result;
}

// Finds the messages that use a web file, including those not in memory. It can load messages and
// so grow the message cache and m_messageFiles; do not call it while iterating over either.
bool COrvaMessengerData::QueryMessagesByWebFileID(const Jvt::CStringW& webFileId,
                                                  std::map<Jvt::CStringW, std::vector<Jvt::CStringW>>& out) {
  if (webFileId.IsEmpty() || !m_pMsgData) return false;
  std::vector<orva_data::FileDBRecord_s> rows;
  m_pMsgData->QueryFilesByWebFileID(webFileId, &rows);
  for (const auto& row : rows) {
    auto kept = m_messageFiles.find(row.messageId);
    if (kept != m_messageFiles.end()) {
      IOrvaDataFile* data = DataFileOf(kept->second);
      // The row counts as loaded only if web file id and session both match. A kept file under the
      // same message id with other values does not hide it.
      if (data && data->GetWebFileID() == webFileId && data->GetSessionID() == row.sessionId) continue;
    }
    if (FindMessage(row.sessionId, row.messageId)) continue;
    // Loading the message loads its file into the map.
    QueryMessageByXMPPGuid(row.sessionId, row.messageId);
  }
  // The result is read from the map after the loop, so a message that could not be loaded is
  // missing from it even though its row exists.
  GetMessageIDsOfWebFileBySession(out, webFileId);
  return true;
}

// Joins files in memory with stored rows, without loading messages. An id found in both, or
// already in out on entry, is listed once: memory with A and B and rows with B and C give A, B, C.
bool COrvaMessengerData::QueryMessageIDsOfFileInSession(const Jvt::CStringW& sessionId, const Jvt::CStringW& webFileId,
                                                        std::vector<Jvt::CStringW>& out) {
  if (sessionId.IsEmpty() || webFileId.IsEmpty() || !m_pMsgData) return false;
  auto add = [&out](const Jvt::CStringW& id) {
    if (std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
  };
  for (auto& [messageId, file] : m_messageFiles) {
    IOrvaDataFile* data = DataFileOf(file);
    if (data && data->GetSessionID() == sessionId && data->GetWebFileID() == webFileId) add(messageId);
  }
  std::vector<orva_data::FileDBRecord_s> rows;
  m_pMsgData->QueryFilesByWebFileID(webFileId, &rows);
  for (const auto& row : rows)
    if (row.sessionId == sessionId) add(row.messageId);
  return true;
}

// Brings the message files and the web file into line after the local copy changed. An empty path
// means there is no local copy.
bool COrvaMessengerData::UpdateWebFileLocalState(const Jvt::CStringW& webFileId, const Jvt::CStringW& text, int64_t size,
                                                 const Jvt::CStringW& localPath) {
  if (webFileId.IsEmpty() || text.IsEmpty() || size == 0) return false;
  std::map<Jvt::CStringW, std::vector<Jvt::CStringW>> bySession;
  // Loads the messages that are not cached, so their files are in m_messageFiles for the loop
  // below.
  QueryMessagesByWebFileID(webFileId, bySession);
  const bool present = !localPath.IsEmpty();
  for (const auto& [sessionId, messageIds] : bySession) {
    for (const Jvt::CStringW& messageId : messageIds) {
      auto it = m_messageFiles.find(messageId);
      IOrvaDataFile* data = it == m_messageFiles.end() ? nullptr : DataFileOf(it->second);
      if (!data) continue;
      data->SetFileSize(size);
      data->SetFileText(text);
      // With an empty path the path already stored is not overwritten; only the state goes to 0
      // and the picture mark is cleared.
      if (present) data->SetLocalPath(localPath);
      data->SetDownloadState(present ? 13 : 0);
      data->SetPictureDownloaded(present);
      UpdateFile(it->second);
    }
  }
  if (auto it = m_webFiles.find(webFileId); it != m_webFiles.end()) {
    if (IOrvaDataFile* data = DataFileOf(it->second)) {
      // The web file takes only text and size. Path, state and picture mark are set on the message
      // files.
      data->SetFileText(text);
      data->SetFileSize(size);
      UpdateWebFile(it->second);
    }
  }
  return true;
}

// Changes the key of a web file in memory. An equal key returns false, so repeating the call
// causes no further write or event.
bool COrvaMessengerData::SetWebFileKey(const Jvt::CStringW& webFileId, const WebFileKey_s& key) {
  if (webFileId.IsEmpty() || key.key.IsEmpty()) return false;
  auto it = m_webFiles.find(webFileId);
  IOrvaDataFile* data = it == m_webFiles.end() ? nullptr : DataFileOf(it->second);
  if (!data) return false;
  const WebFileKey_s current = data->GetKey();
  if (current.webFileId == key.webFileId && current.key == key.key) return false;
  data->SetKey(key);
  UpdateWebFile(it->second);
  return true;
}

// Gives the target web file a copy of the source's download info. If the target does not exist, it
// is first created as a duplicate of the source, and from then until AddWebFile accepts it this
// method owns that object.
bool COrvaMessengerData::DuplicateFileDownloadInfo(const Jvt::CStringW& sourceWebFileId,
                                                   const Jvt::CStringW& targetWebFileId) {
  if (sourceWebFileId.IsEmpty() || targetWebFileId.IsEmpty()) return false;
  JVT_LOG(1) << "[COrvaMessengerData::DuplicateFileDownloadInfo] src file:" << sourceWebFileId
             << ", dst file:" << targetWebFileId;
  IOrvaFile* webFile = GetWebFileByID(targetWebFileId);
  IOrvaFile* duplicate = nullptr;
  if (!webFile) {
    IOrvaFile* source = GetWebFileByID(sourceWebFileId);
    if (!source) {
      // Without a web file for the source, a message file that uses it can serve as the original.
      // The first session with messages supplies it.
      std::map<Jvt::CStringW, std::vector<Jvt::CStringW>> bySession;
      QueryMessagesByWebFileID(sourceWebFileId, bySession);
      for (const auto& [sessionId, ids] : bySession) {
        if (ids.empty()) continue;
        if (auto it = m_messageFiles.find(ids.front()); it != m_messageFiles.end()) source = it->second;
        break;
      }
    }
    if (!source) return false;
    duplicate = DuplicateFile(source);
    IOrvaDataFile* dupData = DataFileOf(duplicate);
    if (!dupData) {
      if (duplicate) JVT_LOG(1) << "[COrvaMessengerData::DuplicateFileDownloadInfo] duplicate without data view.";
      return false;
    }
    // The copy must carry the target id before AddWebFile, which uses it as the map key and for
    // the row.
    dupData->SetWebFileID(targetWebFileId);
    webFile = duplicate;
  }
  IOrvaDataFile* data = DataFileOf(webFile);
  COrvaFileDownloadInfo* sourceInfo = GetFileDownloadInfo(sourceWebFileId);
  if (!data || !sourceInfo) {
    // A duplicate exists only if its data view was found above, so data is not null here.
    if (duplicate) data->Destroy();
    return false;
  }
  COrvaFileDownloadInfo* info = data->GetDownloadInfo();
  // The target's own record is used first, then the one kept under its id, and a new one last.
  // Filling an existing record keeps other holders of the pointer up to date.
  if (!info) {
    if (auto it = m_downloadInfos.find(targetWebFileId); it != m_downloadInfos.end()) info = it->second;
  }
  if (!info) {
    const OrvaFileFactory_s factory = GetOrvaFileFactory();
    info = factory.newDownloadInfo ? factory.newDownloadInfo() : nullptr;
    if (!info) {
      if (duplicate) data->Destroy();
      return false;
    }
    m_downloadInfos[targetWebFileId] = info;
  }
  orva_data::FileDownloadInfoDBRecord_s row;
  sourceInfo->WriteToRecord(row);
  // The copied row still names the source. Changing the id before it is read back keeps the
  // target's record from being stored under the source.
  row.webFileId = targetWebFileId;
  info->ReadFromRecord(row);
  data->SetDownloadInfo(info);
  if (!duplicate) return UpdateWebFile(webFile);
  if (AddWebFile(duplicate)) return true;
  // Not kept: the duplicate is ours to free (its info stays kept under the target id).
  data->Destroy();
  return false;
}

// The result belongs to the caller until AddWebFile accepts it. Null covers unsupported types as
// well as a missing maker, so it must be checked.
IOrvaFile* COrvaMessengerData::DuplicateFile(IOrvaFile* file) {
  IOrvaDataFile* data = DataFileOf(file);
  if (!data) return nullptr;
  JVT_LOG(1) << "[COrvaMessengerData::DuplicateFile] duplicate file:" << data->GetWebFileID();
  const int32_t type = file->GetFileType();
  // Only pictures are shared on as copies; other kinds are downloaded again.
  if (type != 1 && type != 4 && type != 5) return nullptr;
  const OrvaFileFactory_s factory = GetOrvaFileFactory();
  if (!factory.duplicatePicture) return nullptr;
  // Whole seconds become milliseconds, so the last three digits are zero. The cast precedes the
  // multiplication because 1,700,000,000 seconds give 1,700,000,000,000, far beyond 32 bits.
  const int64_t nowMs = static_cast<int64_t>(Jvt::Time::MM_Now().ToTimeT()) * 1000;
  return factory.duplicatePicture(file, GetMyJID(), nowMs);
}

// Keeps one share info per web file id. A negative rowLimit takes all rows, 0 none. The limit
// counts only when the info is first built; later calls return the kept object whatever they ask
// for.
COrvaFileShareInfo* COrvaMessengerData::GetFileShareInfo(const Jvt::CStringW& webFileId, int32_t rowLimit) {
  if (auto it = m_shareInfos.find(webFileId); it != m_shareInfos.end() && it->second) return it->second;
  if (!m_pMsgData || webFileId.IsEmpty()) return nullptr;
  const OrvaFileFactory_s factory = GetOrvaFileFactory();
  if (!factory.newShareInfo || !factory.newShareAction) return nullptr;
  std::vector<orva_data::FileShareInfoDBRecord_s> rows;
  m_pMsgData->QueryShareInfos(webFileId, &rows);
  if (rowLimit >= 0 && rows.size() > static_cast<size_t>(rowLimit)) rows.resize(static_cast<size_t>(rowLimit));
  COrvaFileShareInfo* info = factory.newShareInfo();
  if (!info) return nullptr;
  // Without rows the info is still created and kept, empty but with the id set, so the next call
  // does not query again.
  info->SetFileID(rows.empty() ? webFileId : rows.front().webFileId);
  for (const auto& row : rows) {
    COrvaFileShareAction* action = factory.newShareAction();
    if (!action) continue;
    action->ReadFromRecord(row);
    info->AddShareAction(action);
  }
  m_shareInfos[webFileId] = info;
  return info;
}

// Two nulls are equal and a single null differs from any info; contents are compared only when
// both exist.
bool COrvaMessengerData::ShareInfoEquals(COrvaFileShareInfo* a, COrvaFileShareInfo* b) {
  if (!a || !b) return a == b;
  return IsShareInfoEqual(*a, *b);
}

bool COrvaMessengerData::RemoveFileFromStickerList(const Jvt::CStringW& webFileId) {
  if (webFileId.IsEmpty() || !m_pMsgData) return false;
  if (m_pMsgData->RemoveStickerFile(webFileId)) return true;
  JVT_LOG(1) << "[COrvaMessengerData::RemoveFileFromStickerList] remove sticker from DB failed.";
  return false;
}

// The file-deleted event with the file's row, the records' own clean-up, then the object is
// freed and leaves the map.
void COrvaMessengerData::DropMessageFile(const Jvt::CStringW& messageId) {
  auto it = m_messageFiles.find(messageId);
  if (it == m_messageFiles.end()) return;
  IOrvaFile* file = it->second;
  // The entry leaves the map before the event and the clean-up run, so a lookup made from either
  // does not find a file that is about to be freed.
  m_messageFiles.erase(it);
  if (!file) return;
  if (IOrvaDataFile* data = DataFileOf(file)) {
    orva_data::FileDBRecord_s row;
    // The event must be built while the object is alive, because its row is exported from it.
    if (data->ExportToFileRecord(row) && m_pFileEventDistributor) m_pFileEventDistributor->OnFileDeleted(row);
  }
  BeforeMsgFileDeleted(file);
  ReleaseMessageFile(file);
}

// Frees a message file no map keeps any more; a cached message pointing at it lets go first,
// so no message reads a freed file.
void COrvaMessengerData::ReleaseMessageFile(IOrvaFile* file) {
  if (!file) return;
  // Goes through the messages of each cached session, since the file is matched by address and not
  // by id. The cost grows with the cache, not with the number of files.
  for (auto& [sessionId, messages] : m_messageCache) {
    if (!messages) continue;
    for (auto& [id, message] : *messages)
      if (message && message->PeekFile() == file) message->SetFile(nullptr);
  }
  if (IOrvaDataFile* data = DataFileOf(file)) data->Destroy();
}

}  // namespace ns_orva_messager
