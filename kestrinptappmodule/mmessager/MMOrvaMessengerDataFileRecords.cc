// The download and share records of web files in the data model. A record enters its map only
// when the database took it; a record is unlinked from every file object that points at it
// before it is freed, so no file keeps a freed info.
#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "kestrinptappmodule/mmessager/MMDataModelEvents.h"
#include "kestrinptappmodule/mmessager/MMOrvaFile.h"
#include "kestrinptappmodule/mmessager/MMOrvaFileData.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/messenger_db.h"

namespace ns_orva_messager {
namespace {

using FileMap = std::map<Jvt::CStringW, IOrvaFile*>;

std::filesystem::path ToPath(const Jvt::CStringW& w) {
  return std::filesystem::path(std::string(Jvt::WideToUTF8(w.view()).view()));
}

// The path with its symbolic links followed and without a trailing separator.
std::filesystem::path Resolved(const std::filesystem::path& path, std::error_code& ec) {
  std::filesystem::path out = std::filesystem::weakly_canonical(path, ec);
  if (!ec && out.has_relative_path() && out.filename().empty()) out = out.parent_path();
  return out;
}

// True when `path` is below `folder` (both resolved), not the folder itself.
bool LiesBelow(const std::filesystem::path& path, const std::filesystem::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (p == path.end() || *p != *f) return false;
  }
  return p != path.end();
}

// Deletes another user's local copy of a web file. The path comes from a record another user's
// file made, so it is only followed into the user data folder, where this system keeps what it
// downloads; anything else stays on disk with a line naming it.
void DeleteLocalCopy(const Jvt::CStringW& path, const Jvt::CStringW& dataFolder) {
  if (path.IsEmpty()) return;
  std::error_code ec;
  const std::filesystem::path folder = dataFolder.IsEmpty() ? std::filesystem::path() : Resolved(ToPath(dataFolder), ec);
  std::error_code pathEc;
  const std::filesystem::path target = Resolved(ToPath(path), pathEc);
  if (folder.empty() || ec || pathEc || !folder.is_absolute() || !LiesBelow(target, folder) ||
      std::filesystem::is_directory(target, pathEc)) {
    JVT_LOG(1) << "[COrvaMessengerData::WipeWebFileInfoByID] left a file outside the user data folder: " << path;
    return;
  }
  std::filesystem::remove(target, ec);
}

// Takes the info off every kept file that points at it.
template <class Info, class Get, class Set>
void Unlink(FileMap& messageFiles, FileMap& webFiles, Info* info, Get get, Set set) {
  for (FileMap* files : {&messageFiles, &webFiles}) {
    for (auto& [id, file] : *files) {
      IOrvaDataFile* data = DataFileOf(file);
      if (data && (data->*get)() == info) (data->*set)(nullptr);
    }
  }
}

void UnlinkDownloadInfo(FileMap& messageFiles, FileMap& webFiles, COrvaFileDownloadInfo* info) {
  Unlink(messageFiles, webFiles, info, &IOrvaDataFile::GetDownloadInfo, &IOrvaDataFile::SetDownloadInfo);
}

void UnlinkShareInfo(FileMap& messageFiles, FileMap& webFiles, COrvaFileShareInfo* info) {
  Unlink(messageFiles, webFiles, info, &IOrvaDataFile::GetShareInfo, &IOrvaDataFile::SetShareInfo);
}

// One row per share action under the info's web file id; false for an info without an id or
// with a missing action.
bool ShareInfoToRows(const COrvaFileShareInfo* info, std::vector<orva_data::FileShareInfoDBRecord_s>& rows) {
  const Jvt::CStringW id = info->GetFileID();
  if (id.IsEmpty()) return false;
  for (const COrvaFileShareAction* action : info->GetShareActions()) {
    if (!action) return false;
    orva_data::FileShareInfoDBRecord_s row;
    action->WriteToRecord(row);
    row.webFileId = id;
    rows.push_back(row);
  }
  return true;
}

}  // namespace

void COrvaMessengerData::DetachDownloadInfo(COrvaFileDownloadInfo* info) {
  if (!info) return;
  UnlinkDownloadInfo(m_messageFiles, m_webFiles, info);
  if (m_pFileEventDistributor) m_pFileEventDistributor->OnDownloadInfoDetached(info);
}

void COrvaMessengerData::DetachShareInfo(COrvaFileShareInfo* info) {
  if (!info) return;
  UnlinkShareInfo(m_messageFiles, m_webFiles, info);
  if (m_pFileEventDistributor) m_pFileEventDistributor->OnShareInfoDetached(info);
}

bool COrvaMessengerData::WipeWebFileInfoByID(const Jvt::CStringW& webFileId) {
  if (!m_pMsgData || webFileId.IsEmpty()) return false;
  if (!m_pMsgData->DeleteWebFile(webFileId)) {
    JVT_LOG(1) << "[COrvaMessengerData::WipeWebFileInfoByID] delete web file by ID failed: " << webFileId;
    return false;
  }
  if (auto it = m_webFiles.find(webFileId); it != m_webFiles.end()) {
    IOrvaFile* file = it->second;
    m_webFiles.erase(it);
    if (IOrvaDataFile* data = DataFileOf(file)) {
      // My own files stay: I shared them from where they are.
      if (data->GetOwnerJID() != GetMyJID()) {
        Jvt::CStringW folder;
        m_pMsgData->GetUserDataFolder(&folder);
        DeleteLocalCopy(file->GetLocalPath(), folder);
        DeleteLocalCopy(data->GetLocalPreviewPath(), folder);
      }
      data->Destroy();
    }
  }
  if (m_pFileEventDistributor) m_pFileEventDistributor->OnWebFilesDeleted(webFileId);
  if (!RemoveFileFromStickerList(webFileId))
    JVT_LOG(1) << "[COrvaMessengerData::WipeWebFileInfoByID] remove file from stickers failed: " << webFileId;
  if (!WipeFileShareInfo(webFileId))
    JVT_LOG(1) << "[COrvaMessengerData::WipeWebFileInfoByID] wipe file share info failed: " << webFileId;
  if (!WipeFileDownloadInfo(webFileId))
    JVT_LOG(1) << "[COrvaMessengerData::WipeWebFileInfoByID] wipe file download info failed: " << webFileId;
  return true;
}

bool COrvaMessengerData::WipeFileDownloadInfo(const Jvt::CStringW& webFileId) {
  if (webFileId.IsEmpty() || !m_pMsgData) return false;
  if (!m_pMsgData->DeleteDownloadInfo(webFileId)) {
    JVT_LOG(1) << "[COrvaMessengerData::WipeFileDownloadInfo] wipe file download info from DB failed.";
    return false;
  }
  auto it = m_downloadInfos.find(webFileId);
  if (it != m_downloadInfos.end() && it->second) {
    COrvaFileDownloadInfo* info = it->second;
    DetachDownloadInfo(info);
    m_downloadInfos.erase(it);
    delete info;
  }
  return true;
}

bool COrvaMessengerData::WipeFileShareInfo(const Jvt::CStringW& webFileId) {
  if (webFileId.IsEmpty() || !m_pMsgData) return false;
  if (!m_pMsgData->DeleteShareInfos(webFileId)) {
    JVT_LOG(1) << "[COrvaMessengerData::WipeFileShareInfo] wipe file share info from DB failed.";
    return false;
  }
  auto it = m_shareInfos.find(webFileId);
  if (it != m_shareInfos.end()) {
    COrvaFileShareInfo* info = it->second;
    m_shareInfos.erase(it);
    if (info) {
      DetachShareInfo(info);
      delete info;
    }
  }
  return true;
}

bool COrvaMessengerData::AddFileDownloadInfo(IOrvaFile* file) {
  IOrvaDataFile* data = DataFileOf(file);
  if (!data) return false;
  const Jvt::CStringW id = data->GetWebFileID();
  COrvaFileDownloadInfo* info = data->GetDownloadInfo();
  if (!info) {
    JVT_LOG(1) << "[COrvaMessengerData::AddFileDownloadInfo] download info for file: " << id << "is null.";
    return false;
  }
  const bool added = AddDownloadInfo(info);
  if (added && m_pFileEventDistributor) m_pFileEventDistributor->OnDownloadInfoChanged(id);
  return added;
}

bool COrvaMessengerData::AddDownloadInfo(COrvaFileDownloadInfo* info) {
  if (!info || !m_pMsgData) return false;
  const Jvt::CStringW id = info->GetWebFileID();
  if (m_downloadInfos.count(id)) {
    JVT_LOG(1) << "[COrvaMessengerData::AddDownloadInfo] download info already existed for file:" << id;
    return UpdateDownloadInfo(info);
  }
  orva_data::FileDownloadInfoDBRecord_s row;
  info->WriteToRecord(row);
  if (row.webFileId.IsEmpty() || row.webFileId != id) return false;
  const int result = m_pMsgData->SaveDownloadInfo(row);
  if (result) m_downloadInfos[id] = info;
  return result != 0;
}

void COrvaMessengerData::UpdateFileDownloadInfo(IOrvaFile* file) {
  IOrvaDataFile* data = DataFileOf(file);
  if (!data) return;
  const Jvt::CStringW id = data->GetWebFileID();
  COrvaFileDownloadInfo* info = data->GetDownloadInfo();
  if (info && UpdateDownloadInfo(info) && m_pFileEventDistributor) m_pFileEventDistributor->OnDownloadInfoChanged(id);
  JVT_LOG(1) << "[COrvaMessengerData::UpdateFileDownloadInfo] download info for file: " << id;
}

bool COrvaMessengerData::UpdateDownloadInfo(COrvaFileDownloadInfo* info) {
  if (!info || !m_pMsgData) return false;
  const Jvt::CStringW id = info->GetWebFileID();
  auto it = m_downloadInfos.find(id);
  if (it == m_downloadInfos.end()) {
    JVT_LOG(1) << "[COrvaMessengerData::UpdateDownloadInfo] download info for file:" << id << "not existed.";
    return false;
  }
  if (it->second && it->second != info) {
    JVT_LOG(1) << "[COrvaMessengerData::UpdateDownloadInfo] file object conflict for the this file ID " << id;
    return false;
  }
  orva_data::FileDownloadInfoDBRecord_s row;
  info->WriteToRecord(row);
  if (row.webFileId.IsEmpty() || row.webFileId != id) return false;
  if (!m_pMsgData->DeleteDownloadInfo(id)) return false;
  const int result = m_pMsgData->SaveDownloadInfo(row);
  // An empty entry takes the info, so that the map owns what the database now holds.
  if (result && !it->second) it->second = info;
  return result != 0;
}

bool COrvaMessengerData::AddShareInfo(COrvaFileShareInfo* info) {
  if (!info) return false;
  const Jvt::CStringW id = info->GetFileID();
  if (m_shareInfos.count(id)) {
    JVT_LOG(1) << "[COrvaMessengerData::AddShareInfo] share info for file: " << id << "already exists, do update.";
    return UpdateShareInfo(info);
  }
  JVT_LOG(1) << "[COrvaMessengerData::AddShareInfo] file ID: " << id;
  const OrvaFileFactory_s factory = GetOrvaFileFactory();
  std::vector<orva_data::FileShareInfoDBRecord_s> rows;
  // The actions are rebuilt from the rows below, so without a way to make them nothing is
  // written either.
  if (!ShareInfoToRows(info, rows) || (!rows.empty() && !factory.newShareAction)) {
    JVT_LOG(1) << "[COrvaMessengerData::AddShareInfo] ImpFileShareInfoToData failed.";
    return false;
  }
  if (m_pMsgData) {
    for (size_t i = 0; i < rows.size(); ++i) {
      if (m_pMsgData->AddShareAction(rows[i])) continue;
      JVT_LOG(1) << "[COrvaMessengerData::AddShareInfo] add file share info failed.";
      // The rows written so far go again: the file holds all of the share info or none of it.
      for (size_t j = 0; j < i; ++j) m_pMsgData->DeleteShareAction(rows[j]);
      return false;
    }
  }
  info->ClearShareActions();
  for (const auto& row : rows) {
    COrvaFileShareAction* action = factory.newShareAction();
    if (!action) continue;
    action->ReadFromRecord(row);
    info->AddShareAction(action);
  }
  m_shareInfos[id] = info;
  return true;
}

bool COrvaMessengerData::UpdateShareInfo(COrvaFileShareInfo* info) {
  if (!info) return false;
  const Jvt::CStringW id = info->GetFileID();
  auto it = m_shareInfos.find(id);
  if (it == m_shareInfos.end()) {
    JVT_LOG(1) << "[COrvaMessengerData::UpdateShareInfo] cannot find share info for file:" << id;
    return false;
  }
  COrvaFileShareInfo* stored = it->second;
  if (!stored) return false;
  if (ShareInfoEquals(info, stored)) {
    JVT_LOG(1) << "[COrvaMessengerData::UpdateShareInfo] no need to update.";
    return info == stored;
  }
  // Without a database the share infos live in memory only, as AddShareInfo keeps them.
  if (m_pMsgData && !m_pMsgData->DeleteShareInfos(id)) {
    JVT_LOG(1) << "[COrvaMessengerData::UpdateShareInfo] delete file share info for file: " << id << "failed.";
    return false;
  }
  DetachShareInfo(stored);
  m_shareInfos.erase(it);
  delete stored;
  return AddShareInfo(info);
}

bool COrvaMessengerData::OverrideFileShareInfo(COrvaFileShareInfo* info) {
  if (!info) return false;
  const Jvt::CStringW id = info->GetFileID();
  JVT_LOG(1) << "[COrvaMessengerData::OverrideFileShareInfo] file ID: " << id;
  if (AddShareInfo(info)) {
    if (m_pFileEventDistributor) m_pFileEventDistributor->OnShareInfoChanged(id);
    return true;
  }
  // Refused: freed, unless a map keeps it under another id; a kept file carrying it lets go
  // first.
  const bool kept = std::any_of(m_shareInfos.begin(), m_shareInfos.end(),
                                [info](const auto& entry) { return entry.second == info; });
  if (!kept) {
    UnlinkShareInfo(m_messageFiles, m_webFiles, info);
    delete info;
  }
  return false;
}

bool COrvaMessengerData::AddShareInfoOfFile(IOrvaFile* file) {
  IOrvaDataFile* data = DataFileOf(file);
  if (!data) return false;
  const bool added = AddShareInfo(data->GetShareInfo());
  if (added && m_pFileEventDistributor) m_pFileEventDistributor->OnShareInfoChanged(data->GetWebFileID());
  return added;
}

bool COrvaMessengerData::RemoveShareAction(COrvaFileShareAction* action) {
  if (!action || !m_pMsgData) return false;
  orva_data::FileShareInfoDBRecord_s row;
  action->WriteToRecord(row);
  if (row.webFileId.IsEmpty() || !m_pMsgData->DeleteShareAction(row)) return false;
  IOrvaDataFile* data = DataFileOf(GetWebFileByID(row.webFileId));
  COrvaFileShareInfo* share = data ? data->GetShareInfo() : nullptr;
  if (!share) {
    // The kept share info of the id holds the action as well.
    auto it = m_shareInfos.find(row.webFileId);
    share = it == m_shareInfos.end() ? nullptr : it->second;
  }
  return share && share->RemoveShareAction(action);
}

void COrvaMessengerData::BeforeMsgFileDeleted(IOrvaFile* file) {
  if (!file) return;
  JVT_LOG(1) << "[COrvaMessengerData::BeforeMsgFileDeleted]";
  for (auto& [sessionId, messages] : m_messageCache) {
    if (!messages) continue;
    for (auto& [id, message] : *messages)
      if (message && message->PeekFile() == file) message->SetFile(nullptr);
  }
}

bool COrvaMessengerData::OverrideAddWebFiles(int32_t action, std::vector<IOrvaFile*>& files) {
  auto keptAnywhere = [this](IOrvaFile* file) {
    for (const FileMap* map : {&m_webFiles, &m_messageFiles})
      for (const auto& entry : *map)
        if (entry.second == file) return true;
    return false;
  };
  for (size_t i = 0; i < files.size();) {
    IOrvaFile* file = files[i];
    IOrvaDataFile* data = DataFileOf(file);
    if (!data) {
      ++i;
      continue;
    }
    if (!data->GetDownloadInfo()) data->SetDownloadInfo(GetFileDownloadInfo(data->GetWebFileID()));
    // A refused file that a map keeps all the same (the kept object itself, handed in again)
    // stays alive and listed.
    if (OverrideAddWebFile(action, file) || keptAnywhere(file)) {
      ++i;
      continue;
    }
    files.erase(files.begin() + static_cast<std::ptrdiff_t>(i));
    // The same object may be listed again further on.
    files.erase(std::remove(files.begin() + static_cast<std::ptrdiff_t>(i), files.end(), file), files.end());
    // A share info the refused file brought along and no one keeps goes with it.
    COrvaFileShareInfo* share = data->GetShareInfo();
    const auto kept = share ? m_shareInfos.find(share->GetFileID()) : m_shareInfos.end();
    if (share && (kept == m_shareInfos.end() || kept->second != share)) {
      data->SetShareInfo(nullptr);
      delete share;
    }
    data->Destroy();
  }
  return true;
}

bool COrvaMessengerData::GetFileRecordsByFileID(std::vector<orva_data::FileDBRecord_s>& out,
                                                const Jvt::CStringW& webFileId) {
  if (webFileId.IsEmpty()) return false;
  bool fromMemory = false;
  for (auto& [messageId, file] : m_messageFiles) {
    IOrvaDataFile* data = DataFileOf(file);
    if (!data || data->GetWebFileID() != webFileId) continue;
    orva_data::FileDBRecord_s row;
    if (!data->ExportToFileRecord(row)) continue;
    out.push_back(row);
    fromMemory = true;
  }
  if (fromMemory) return true;
  return m_pMsgData && m_pMsgData->QueryFilesByWebFileID(webFileId, &out) != 0;
}

bool COrvaMessengerData::GetWebFileRecordsByID(std::vector<orva_data::WebFileInfo_s>& out,
                                               const Jvt::CStringW& webFileId) {
  if (webFileId.IsEmpty()) return false;
  bool fromMemory = false;
  for (auto& [id, file] : m_webFiles) {
    IOrvaDataFile* data = DataFileOf(file);
    if (!data || data->GetWebFileID() != webFileId) continue;
    orva_data::WebFileInfo_s row;
    if (!data->ExportToWebFileRecord(row)) continue;
    out.push_back(row);
    fromMemory = true;
  }
  if (fromMemory) return true;
  return m_pMsgData && m_pMsgData->QueryWebFiles(webFileId, 1024, &out) != 0;
}

COrvaMessengerData::FileMapsView_s COrvaMessengerData::GetFileMapsView() const {
  FileMapsView_s view;
  view.messageFiles.assign(m_messageFiles.begin(), m_messageFiles.end());
  view.webFiles.assign(m_webFiles.begin(), m_webFiles.end());
  view.downloadInfos.assign(m_downloadInfos.begin(), m_downloadInfos.end());
  view.shareInfos.assign(m_shareInfos.begin(), m_shareInfos.end());
  for (const auto& [sessionId, messages] : m_messageCache) {
    if (!messages) continue;
    for (const auto& [id, message] : *messages)
      if (message && message->PeekFile()) view.cachedMessageFiles.emplace_back(id, message->PeekFile());
  }
  return view;
}

}  // namespace ns_orva_messager
