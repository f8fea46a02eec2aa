// The web service's answers to the chat's file requests: listing a file's infos and its
// attachment infos, sharing (which binds the waiting message's attachment to the new file id and
// puts the message on the wire), unsharing, renaming, searching file and message contents, and
// the cloud-drive picker's answer; with the download-info copy a share needs and the cloud-drive
// provider keys.
#include <cwchar>
#include <map>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/FileContentMgr.h"
#include "kestrinptappmodule/mmessager/MMMessagerUtil.h"
#include "kestrinptappmodule/mmessager/MMOrvaChatSession.h"
#include "kestrinptappmodule/mmessager/MMOrvaFile.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMRequestTrackers.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"
#include "kestrinptappmodule/mmessager/OrvaAutoRequestHelper.h"
#include "kestrinptappmodule/mmessager/OrvaFile.h"
#include "kestrinptappmodule/mmessager/OrvaFileInfos.h"
#include "kestrinptappmodule/mmessager/WebFileContentProvider.h"
#include "outside/jvt/crypto_util.h"
#include "outside/jvt/jvt_log.h"
#include "outside/websvc/file_list.h"

namespace ns_orva_messager {
namespace {

using M = MessengerMember;

// The web file's marks of an outstanding rename and unshare request.
constexpr uint64_t kWebFileRenaming = 0x2;
// Kept in another bit than the renaming mark, so one file can wait for a rename and an unshare at
// once, and each answer's handler takes off its own mark without touching the other.
constexpr uint64_t kWebFileUnsharing = 0x8;

// A decimal text's low 32 bits (0 when it does not start with a number).
int32_t Low32(const Jvt::CStringW& text) {
  const wchar_t* begin = text.GetString();
  wchar_t* end = nullptr;
  // Out-of-range text is clamped by wcstoll rather than wrapped, and trailing characters are
  // ignored: "12abc" gives 12.
  const long long value = std::wcstoll(begin, &end, 10);
  // When no digit was read, end still equals begin. Otherwise the value goes through unsigned
  // types, so that cutting it to 32 bits is plain modulo arithmetic: "4294967301" (2^32 + 5) gives
  // 5, and "3000000000" gives -1294967296, which a caller gets back as 3000000000 by casting to
  // uint32_t.
  return end == begin ? 0 : static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned long long>(value)));
}

Jvt::CStringW FileIdOf(const void* answer) {
  // The answer arrives untyped, so the caller must know that it is a FileActionAnswer; nothing
  // here can check it. A null answer gives an empty id.
  const auto* action = static_cast<const KV_webservice::FileActionAnswer*>(answer);
  return action != nullptr ? action->fileId : Jvt::CStringW();
}

}  // namespace

// The name must match in full. An unknown name gives 0, the same value
// WSResponse_ListFileAttachInfo takes to mean that a file has no drive yet.
int32_t COrvaMessenger::GetFileIntegrationType(const Jvt::CStringW& name) {
  if (name == L"dropbox") return 1;
  if (name == L"onedrive") return 2;
  if (name == L"gdrive") return 3;
  if (name == L"box") return 4;
  return 0;
}

// The web file service's answers to file-list requests belong to the sync utility of the file
// content manager, which the messenger reaches through the web provider.
void COrvaMessenger::WSResponse_ListFileInfo(const Jvt::CStringW& requestId, int32_t result, const void* answer) {
  JVT_LOG(1) << "[COrvaMessenger::WSResponse_ListFileInfo], reqID:" << requestId << ", result" << result;
  // Each link of the chain is tested before the next one is followed; when one is missing the
  // answer is dropped without a notice to the UI.
  if (m_pFileContentMgr == nullptr || m_pFileContentMgr->provider == nullptr ||
      m_pFileContentMgr->provider->web == nullptr) {
    return;
  }
  m_pFileContentMgr->provider->web->ListFileInfoResponse(requestId, result, answer);
}

void COrvaMessenger::WSResponse_ListFileAttachInfo(const Jvt::CStringW& requestId, int32_t result, const void* answer) {
  const auto* list = static_cast<const KV_webservice::FileAttachInfoAnswer*>(answer);
  if (m_pUI == nullptr || list == nullptr) return;
  JVT_LOG(1) << "[COrvaMessenger::WSResponse_ListFileAttachInfo], reqID:" << requestId << ", result" << result;
  if (auto* tracker = member_as<SyncFileAttachRequestTracker>(M::SyncFileAttachRequestTracker)) {
    // The tracker is keyed by file id, not by request id. Remove both tests for the request and
    // ends it, so a second answer for the same file stops here unless it was requested again.
    // Without a tracker the answer is accepted as it comes.
    if (!tracker->Remove(list->fileId)) {
      JVT_LOG(1) << "[COrvaMessenger::WSResponse_ListFileAttachInfo], can not find request";
      return;
    }
  }
  if (result != 0) {
    // A failed request is reported with its code and leaves the stored file as it is.
    m_pUI->UI_Slot158(requestId, list->fileId, result);
    return;
  }
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  IOrvaFile* file = data != nullptr ? data->GetWebFileByID(list->fileId) : nullptr;
  // A file that already knows its drive keeps what it has.
  if (file == nullptr || file->GetIntegrationInfo().type != 0) return;
  // The drive's data comes as a flat list of key and value items, gathered here into one record.
  // The order of the items does not matter; if a key comes twice the later value wins, unknown
  // keys are skipped, and a field whose key is absent keeps its default.
  IntegrationFileInfo info;
  for (const KV_webservice::FileAttachInfoItem& item : list->items) {
    if (item.type != L"extfile") continue;
    if (item.key == L"type") {
      info.type = Low32(item.value);
    } else if (item.key == L"id") {
      info.fileId = item.value;
    } else if (item.key == L"pl") {
      info.previewUrl = item.value;
    } else if (item.key == L"dl") {
      info.downloadUrl = item.value;
    } else if (item.key == L"tl") {
      info.thumbnailUrl = item.value;
    } else if (item.key == L"n") {
      info.fileName = item.value;
    } else if (item.key == L"s") {
      // The cast back to unsigned undoes the sign from Low32: a size of "3000000000" passes
      // through as -1294967296 and is stored as 3000000000.
      info.fileSize = static_cast<uint32_t>(Low32(item.value));
    }
  }
  // The cast gives null for a file that is not an integration file; such a file is still saved and
  // reported, just without the drive data. For the others the whole record is replaced, not merged
  // field by field.
  if (COrvaIntegrationFile* integration = file->AsIntegrationFile()) integration->info = info;
  // Saved before the UI is told, so a reader reacting to the notice finds the new data.
  data->UpdateWebFile(file);
  m_pUI->UI_Slot158(requestId, file->GetWebFileId(), 0);
}

void COrvaMessenger::WSResponse_UnshareFile(const Jvt::CStringW& requestId, int32_t result, const void* answer) {
  if (m_pUI == nullptr) return;
  const Jvt::CStringW fileId = FileIdOf(answer);
  JVT_LOG(1) << "[COrvaMessenger::WSResponse_UnshareFile], reqID: " << requestId << ", result " << result
             << ", fileID: " << fileId;
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  IOrvaFile* file = data != nullptr ? data->GetWebFileByID(fileId) : nullptr;
  // Without the mark no unshare is outstanding for this file, so a late or repeated answer changes
  // nothing.
  if (file == nullptr || (file->webFlags & kWebFileUnsharing) == 0) return;
  // The mark says only that an answer is awaited, so it comes off on failure as well as on
  // success; otherwise the file would look busy after a failed unshare.
  file->webFlags &= ~kWebFileUnsharing;
  data->UpdateWebFile(file);
}

void COrvaMessenger::WSResponse_RenameFile(const Jvt::CStringW& requestId, int32_t result, const void* answer) {
  const auto* action = static_cast<const KV_webservice::FileActionAnswer*>(answer);
  const Jvt::CStringW fileId = action != nullptr ? action->fileId : Jvt::CStringW();
  const Jvt::CStringW fileName = action != nullptr ? action->fileName : Jvt::CStringW();
  JVT_LOG(1) << "[COrvaMessenger::WSResponse_RenameFile], reqID:" << requestId << ", result" << result
             << ", fileID: " << fileId << ", fileName: " << fileName;
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (data == nullptr || !data->RenameCachedWebFile(fileId, fileName))
    JVT_LOG(1) << "[COrvaMessenger::WSResponse_RenameFile] update file name to local failed.";
  IOrvaFile* file = data != nullptr ? data->GetWebFileByID(fileId) : nullptr;
  // The file is looked up after the cached rename, and its mark goes whatever the result was,
  // because the request is over either way. The save is needed for the cleared mark to reach the
  // store.
  if (file != nullptr && (file->webFlags & kWebFileRenaming) != 0) {
    file->webFlags &= ~kWebFileRenaming;
    if (!data->UpdateWebFile(file))
      JVT_LOG(1) << "[COrvaMessenger::WSResponse_RenameFile] failed to update file data state.";
  }
  // The UI hears of the answer even when no local file was found, with an empty id and name if
  // there was no answer record.
  if (m_pUI != nullptr) m_pUI->UI_Slot106(result, requestId, fileId, fileName);
}

void COrvaMessenger::WSResponse_SearchFileContent(const Jvt::CStringW& requestId, int32_t result, const void* response) {
  JVT_LOG(1) << "[COrvaMessenger::WSResponse_SearchFileContent], reqID:" << requestId << ", result" << result;
  std::vector<FileContentSearchResult_s> found;
  FileSearchResultSet_s set;
  if (response == nullptr) {
    // A missing answer overrides even a result of 0, so the UI does not mistake it for a search
    // that found nothing.
    result = -1;
  } else if (result == 0 && !ParseFileContentSearchResponse(response, set)) {
    JVT_LOG(1) << "[COrvaMessenger::WSResponse_SearchFileContent] ParseFileContentSearchResponse fail";
  }
  // After a failed request the set was never filled, so the loop adds nothing and the UI gets an
  // empty list together with the code.
  for (const FileSearchResult_s& r : set.results) {
    FileContentSearchResult_s hit;
    hit.fileId = r.fileId;
    hit.matchedText = r.keyword;
    found.push_back(hit);
  }
  if (m_pUI != nullptr) m_pUI->UI_Slot114(requestId, result, found);
}

void COrvaMessenger::WSResponse_SearchMessageContent(const Jvt::CStringW& requestId, int32_t result,
                                                     const void* response) {
  JVT_LOG(1) << "[COrvaMessenger::WSResponse_SearchMessageContent], reqID:" << requestId << ", result" << result;
  ContentSearchResultSet_s found;
  // Unlike the file search, a missing answer to a successful request is a failed parse.
  if (result == 0 && (response == nullptr || !ParseMessageContentSearchResposne(response, found))) {
    JVT_LOG(1) << "[COrvaMessenger::WSResponse_SearchMessageContent] ParseMessageContentSearchResposne fail";
  }
  if (m_pUI != nullptr) m_pUI->UI_Slot115(requestId, result, found.results);
}

void COrvaMessenger::WSResponse_FileIntegration(const std::map<Jvt::CStringW, Jvt::CStringW>& values) {
  for (const auto& [key, value] : values)
    JVT_LOG(1) << "[COrvaMessenger::WSResponse_FileIntegration], key:" << key << ", value:" << value;
  // The nonce ties the picker's answer to the request that opened it. An answer without a nonce,
  // or with one that is not pending, ends before the UI is told.
  const auto cnonce = values.find(L"cnonce");
  if (cnonce == values.end()) {
    JVT_LOG(3) << "[COrvaMessenger::WSResponse_FileIntegration], find cnonce from kvs failed";
    return;
  }
  const auto pending = m_pendingFileIntegrationNonces.find(cnonce->second);
  if (pending == m_pendingFileIntegrationNonces.end()) {
    JVT_LOG(3) << "[COrvaMessenger::WSResponse_FileIntegration], find nonce from sessions failed";
    return;
  }
  IntegrationFileInfo info;
  // Type and context are copied out before the erase, which destroys the entry they live in. The
  // erase also makes the nonce good for one answer: a repeat finds nothing pending.
  info.type = pending->second.first;
  const Jvt::CStringW context = pending->second.second;
  m_pendingFileIntegrationNonces.erase(pending);
  // Copies a value only if its key is present. A missing key leaves the target untouched, so the
  // info keeps its default there, and the returned bool lets name and size skip their conversion.
  auto take = [&values](const wchar_t* key, Jvt::CStringW& out) {
    const auto it = values.find(key);
    if (it == values.end()) return false;
    out = it->second;
    return true;
  };
  take(L"previewUrl", info.previewUrl);
  take(L"downloadUrl", info.downloadUrl);
  take(L"thumbnailUrl", info.thumbnailUrl);
  take(L"fileId", info.fileId);
  Jvt::CStringW name;
  if (take(L"fileName", name)) {
    // The decoder belongs to the web service utility. Without it the name is kept in its encoded
    // form; if the decoder is there but fails, the name stays empty and the rest of the info is
    // still delivered.
    Jvt::IOrvaCryptoUtil* text = m_pUtil != nullptr ? m_pUtil->MM_GetWebServiceUtility() : nullptr;
    if (text == nullptr) {
      info.fileName = name;
    } else {
      Jvt::CStringA decoded;
      // The decoder works on narrow text, so the name goes to UTF-8 first and comes back to wide
      // characters afterwards. Here a return value other than 0 means success, unlike the result
      // codes in these handlers.
      if (text->UrlDecode(Jvt::WideToUTF8(name.view()), &decoded) != 0) {
        info.fileName = Jvt::UTF8ToWide(decoded.view());
      } else {
        JVT_LOG(3) << "[COrvaMessenger::WSResponse_FileIntegration], url decode failed, file name:" << name;
      }
    }
  }
  Jvt::CStringW size;
  if (take(L"fileSize", size)) info.fileSize = static_cast<uint32_t>(Low32(size));
  // The context comes from the pending entry, not from the answer, and lets the UI match the info
  // to the request it made.
  if (m_pUI != nullptr) m_pUI->UI_Slot155(context, info);
}

bool COrvaMessenger::DuplicateFileDownloadInfo(const Jvt::CStringW& sourceFileId, const Jvt::CStringW& targetFileId) {
  if (sourceFileId.IsEmpty() || targetFileId.IsEmpty()) return false;
  // Source and target are the same entry, so there is nothing to copy and the call counts as done.
  if (sourceFileId == targetFileId) return true;
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  COrvaFileDownloadInfo* source = data != nullptr ? data->GetFileDownloadInfo(sourceFileId) : nullptr;
  if (source == nullptr) return false;
  IOrvaFileDownloadInfo* cloned = source->Clone();
  // Clone hands back a new object through its interface, and this method owns it until it is
  // added. If it is not of the expected class it is freed through the interface pointer, as the
  // cast pointer is null.
  auto* clone = dynamic_cast<COrvaFileDownloadInfo*>(cloned);
  if (clone == nullptr) {
    delete cloned;
    return false;
  }
  // The new id must be set before the clone is added, or it would go in under the source file's
  // id.
  clone->SetWebFileId(targetFileId);
  // Once the clone is accepted the data store keeps it; a refused clone still belongs to this
  // method and is deleted here.
  if (!data->AddDownloadInfo(clone)) {
    delete clone;
    JVT_LOG(1) << "[COrvaMessenger::DuplicateFileDownloadInfo] failed to add download info.";
  }
  return true;
}

void COrvaMessenger::WSResponse_ShareFile(const Jvt::CStringW& requestId, int32_t result, const void* answer) {
  auto* tracker = member_as<FileShareMessageTracker>(M::FileShareMessageTracker);
  if (m_pUI == nullptr || tracker == nullptr) return;
  const Jvt::CStringW fileId = FileIdOf(answer);
  JVT_LOG(1) << "[COrvaMessenger::WSResponse_ShareFile], reqID: " << requestId << ", result " << result
             << ", fileID: " << fileId;
  FileShareRequestInfo_s record;
  if (!tracker->Get(requestId, record)) return;
  // Get fills a local copy, so the new id has to be written back with Track under the same request
  // id. The success path further down reads the record again and relies on finding the id in it.
  record.sharedFileId = fileId;
  tracker->Track(requestId, record);
  // Has to come before the lookup of the new id's download info below: the copy lets the shared
  // file start with the transfer data of the file it was shared from.
  DuplicateFileDownloadInfo(record.webFileId, fileId);
  Jvt::CStringW syncRequestId;
  if (record.kind >= 0 && record.kind <= 2 && m_pFileContentMgr != nullptr &&
      m_pFileContentMgr->SyncFileInfoByFileID(fileId, &syncRequestId, 2)) {
    JVT_LOG(1) << "[COrvaMessenger::WSResponse_ShareFile] new file ID generated after shareing, sync this file from web:"
               << fileId;
  }
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  auto* message = dynamic_cast<COrvaMessage*>(
      data != nullptr ? data->FindSessionMessage(record.message.sessionId, record.message.messageId) : nullptr);
  // A message can only have been found through the data store, so past this point data is known to
  // be non-null and is used without another test.
  if (message == nullptr) {
    JVT_LOG(1) << "[COrvaMessenger::WSResponse_ShareFile] End, failed due to cannot find message object";
    return;
  }
  IOrvaFile* file = message->PeekFile();
  if (file == nullptr) return;
  // The new id, download info, state and share info are all on the file before the send, because
  // the message goes out with this file. State 4 is the one a finished upload ends in too.
  file->SetWebFileId(fileId);
  file->SetDownloadInfo(data->GetFileDownloadInfo(record.sharedFileId));
  file->SetState(4);
  file->SetShareInfo(data->GetFileShareInfo(fileId, 1024));
  const Jvt::CStringW messageId = message->GetMessageID();
  const Jvt::CStringW sessionId = message->GetSessionID();
  // The send is tried only when the share itself succeeded, so a failed share goes straight to the
  // clean-up below.
  if (result == 0 && SendOrQueueStoredMessage(message, file, true)) {
    FileShareRequestInfo_s again;
    if (tracker->Get(requestId, again)) {
      // The record is put back under the same request id with the ids read from the message. Mind
      // the order: the key takes the message id first, while the session lookups take the session
      // id first.
      again.message = SessionMessageKey_s{messageId, sessionId};
      tracker->Remove(requestId);
      tracker->Track(requestId, again);
    }
    JVT_LOG(1) << "[COrvaMessenger::WSResponse_ShareFile] End, success to send message to XMPP";
    return;
  }
  if (result == 0) {
    // Queued by the send's failure above.
    JVT_LOG(1) << "[COrvaMessenger::WSResponse_ShareFile] End, failed due to send via XMPP due to connection is not good";
  } else {
    JVT_LOG(1) << "[COrvaMessenger::WSResponse_ShareFile] End, failed due to share file failed";
    // Completing the tracked share uses the message object, so it must come before RemoveMessage.
    if (IsFileShareMessageTracked(messageId, sessionId)) CompleteFileShareMessage(messageId, message, 0);
    // The message object goes with its deletion: only the copied ids are used after it.
    COrvaChatSession* session = data->FindChatSessionByID(sessionId);
    if (session != nullptr && session->RemoveMessage(messageId, 1)) m_pUI->UI_Slot110(sessionId, messageId);
  }
  // Reached after a failed share or a failed send. The file's info is fetched again so that the
  // local record follows the server.
  if (m_pFileContentMgr != nullptr) m_pFileContentMgr->SyncFileInfoByFileID(fileId, &syncRequestId, 2);
}

}  // namespace ns_orva_messager
