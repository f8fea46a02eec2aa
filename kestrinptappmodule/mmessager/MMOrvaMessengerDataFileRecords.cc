// The download and share records of web files in the data model: wiping a record detaches it
// from every file object that points at it before it is freed, so no file keeps a freed info.
#include "kestrinptappmodule/mmessager/MMDataModelEvents.h"
#include "kestrinptappmodule/mmessager/MMOrvaFileData.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/messenger_db.h"

namespace ns_orva_messager {

void COrvaMessengerData::DetachDownloadInfo(COrvaFileDownloadInfo* info) {
  if (!info) return;
  for (auto* files : {&m_messageFiles, &m_webFiles}) {
    for (auto& [id, file] : *files) {
      IOrvaDataFile* data = DataFileOf(file);
      if (data && data->GetDownloadInfo() == info) data->SetDownloadInfo(nullptr);
    }
  }
  if (m_pFileEventDistributor) m_pFileEventDistributor->OnDownloadInfoDetached(info);
}

void COrvaMessengerData::DetachShareInfo(COrvaFileShareInfo* info) {
  if (!info) return;
  for (auto* files : {&m_messageFiles, &m_webFiles}) {
    for (auto& [id, file] : *files) {
      IOrvaDataFile* data = DataFileOf(file);
      if (data && data->GetShareInfo() == info) data->SetShareInfo(nullptr);
    }
  }
  if (m_pFileEventDistributor) m_pFileEventDistributor->OnShareInfoDetached(info);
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

}  // namespace ns_orva_messager
