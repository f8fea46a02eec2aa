// The web file service's results (the messenger is its file-service sink): uploads put their
// file on the message and the message on the wire, downloads complete the attachment or the web
// file, deletions revoke and wipe every message carrying the file, updates edit those messages.
// Also the two clean-up roads for a file gone from the server, per file and per session, which
// the file-status sync uses as well, and the private-sticker listener's events.
#include <cwchar>
#include <map>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/FileContentMgr.h"
#include "kestrinptappmodule/mmessager/FileIntegrationMgr.h"
#include "kestrinptappmodule/mmessager/MMChatSessionInterfaces.h"
#include "kestrinptappmodule/mmessager/MMMessengerHelpers.h"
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
#include "kestrinptappmodule/mmessager/OrvaFileTransferManager.h"
#include "kestrinptappmodule/mmessager/OrvaWebServiceHelper.h"
#include "kestrinptappmodule/mmessager/PrivateStickerMgrImp.h"
#include "outside/jvt/jvt_log.h"
#include "outside/xenlink/xmpp_records.h"

namespace ns_orva_messager {
namespace {

using M = MessengerMember;

// The web file's being-deleted mark in its flag word.
constexpr uint64_t kWebFileBeingDeleted = 0x4;

// The private-sticker listener's slot for the event's kind.
void RaiseStickerEvent(StickerOperationCallBack* listener, const FileTransferEventInfo& event) {
  // Callers may raise events without checking for a listener; with none set the event is dropped.
  if (listener == nullptr) return;
  // Kinds outside these four, 5 among them, reach no slot.
  switch (event.kind) {
    case 2: listener->OnUploadStickerResp(event); break;
    case 3: listener->OnSetStickerResp(event); break;
    case 4: listener->OnDiscardStickerResp(event); break;
    case 6: listener->OnDownloadStickerResp(event); break;
    default: break;
  }
}

// An event of a file: kinds 3 and 4 carry the file id as an id-and-names record (0, id, ""),
// an upload as the new sticker.
FileTransferEventInfo StickerEvent(int32_t source, int32_t kind, int32_t result, const Jvt::CStringW& requestId,
                                   const Jvt::CStringW& fileId) {
  FileTransferEventInfo event;
  // Callers pass source 1 for the answer to a request made here and source 2 for a status notice
  // from the server.
  event.source = source;
  event.kind = kind;
  event.requestId = requestId;
  // The result code sits in the sticker record for each kind, even for an upload, whose file id
  // goes into newSticker instead. A download (kind 6) carries no file id, so its listener has to
  // match it by request id.
  event.sticker.code = result;
  if (kind == 2) {
    event.newSticker.text1 = fileId;
  } else if (kind == 3 || kind == 4) {
    event.sticker.text1 = fileId;
    event.syncSticker.text1 = fileId;
  }
  return event;
}

// An action's kind: the decimal number its entry begins with (-1 without one).
int32_t ActionKind(const Jvt::CStringW& entry) {
  const wchar_t* text = entry.GetString();
  wchar_t* end = nullptr;
  const long kind = std::wcstol(text, &end, 10);
  // An entry starting "5," gives 5. One that starts with a letter, or is empty, leaves end at the
  // start of the text and gives -1, so it cannot be taken for action 0.
  return end == text ? -1 : static_cast<int32_t>(kind);
}

// A silent revoke of a message through its session (which sends it to the peers); `where` names
// the caller in the two log lines of a failure.
void RevokeSilently(COrvaMessengerData* data, const char* where, const Jvt::CStringW& sessionId,
                    const Jvt::CStringW& messageId) {
  COrvaChatSession* session = data->FindChatSessionByID(sessionId);
  // The revoke runs through the session but needs the message to be in the store still, so a
  // caller that also deletes the message must revoke first.
  if (session == nullptr || data->FindMessage(sessionId, messageId) == nullptr) {
    JVT_LOG(1) << where << " revoke message failed, messageID: " << messageId;
    return;
  }
  // RevokeMessageByXMPPGuid reports failure as 0. The failure is only logged, so callers looping
  // over many messages go on with the next one.
  if (session->RevokeMessageByXMPPGuid(messageId, 1) == 0) JVT_LOG(1) << where << " revoke message " << messageId << " failed.";
}

}  // namespace

COrvaFileDownloadInfo* BindDownloadInfoOf(COrvaMessengerData* data, IOrvaFile* file, const Jvt::CStringW& fileId) {
  if (file == nullptr) return nullptr;
  // An info already on the file is kept. Otherwise the one stored under the id is attached, and
  // the caller gets whatever the file then holds: null if there is no file or nothing was found.
  if (file->GetDownloadInfo() == nullptr && data != nullptr && !fileId.IsEmpty()) {
    if (COrvaFileDownloadInfo* info = data->GetFileDownloadInfo(fileId)) file->SetDownloadInfo(info);
  }
  return file->GetDownloadInfo();
}

void MarkDownloadResult(IOrvaFile* file, bool succeeded) {
  // State and downloaded flag change together: 13 with true, 11 with false. Callers that need
  // another final state must set it after this call.
  file->SetState(succeeded ? 13 : 11);
  file->SetDownloaded(succeeded);
}

// ---- uploads

void COrvaMessenger::ApplyUploadedWebFile(IOrvaFile* file, const Jvt::CStringW& webFileId, int32_t contentFlag) {
  // Only a real upload result may be written to the file: without a web id, or with a flag other
  // than 0, the file stays as it was.
  if (file == nullptr || webFileId.IsEmpty() || contentFlag != 0) return;
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  file->SetWebFileId(webFileId);
  file->SetOwnerJid(data != nullptr ? data->GetMyJID() : GetMyJid());
  // The clock's internal value is stored divided by 1000, the fraction dropped: 1700000000123456
  // becomes 1700000000123.
  file->SetTimestamp(Jvt::Time::MM_Now().ToInternalValue() / 1000);
  // A file that already has its download info keeps it unchanged; only one without it is bound to
  // the stored info below.
  if (file->GetDownloadInfo() != nullptr || data == nullptr) return;
  COrvaFileDownloadInfo* info = data->GetFileDownloadInfo(webFileId);
  if (info == nullptr) return;
  // The info takes the file's values before the file hands its transfer state to it.
  const Jvt::CStringW path = file->GetLocalPath();
  info->SetLocalPath(path);
  // An uploaded file is present locally from the start, so its info is written as a finished
  // transfer: downloaded, state 4, and as many bytes transferred as the file has.
  info->SetDownloaded(1);
  info->SetState(4);
  info->SetTransferredSize(file->GetFileSize());
  // For a picture the original also serves as its preview, so no separate preview has to be
  // fetched.
  if (file->AsPictureFile() != nullptr) {
    info->SetPreviewDownloaded(1);
    info->SetPreviewPath(path);
  }
  file->SetDownloadInfo(info);
}

void COrvaMessenger::ApplyUploadResultToFile(IOrvaFile* file, const Jvt::CStringW& objectKey,
                                             const Jvt::CStringW& webFileId) {
  if (file == nullptr) return;
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  file->SetWebFileId(webFileId);
  file->SetMessageFileId(objectKey);
  // Path and size are written only to an info that is attached here; one the file already had
  // keeps its values.
  if (file->GetDownloadInfo() == nullptr && data != nullptr) {
    if (COrvaFileDownloadInfo* info = data->GetFileDownloadInfo(webFileId)) {
      info->SetLocalPath(file->GetLocalPath());
      info->SetTransferredSize(file->GetFileSize());
      file->SetDownloadInfo(info);
    }
  }
  // Used for its downloaded flag. It also sets state 13, which the later SetState(4) replaces; in
  // the other order the file would end in 13 instead of 4.
  MarkDownloadResult(file, true);
  if (COrvaPictureFile* picture = file->AsPictureFile()) {
    picture->SetPicturePreviewPath(file->GetLocalPath());
    picture->SetPicturePreviewDownloaded(true);
  }
  file->SetState(4);
  // Saved last, so that the store gets the final state and the preview values along with the ids.
  if (data != nullptr) data->UpdateFile(file);
}

int32_t COrvaMessenger::MM_OnUploadFile(const Jvt::CStringW& requestId, int32_t result, const Jvt::CStringW& objectKey,
                                        const Jvt::CStringW& webFileId, int32_t uploadedBytes) {
  JVT_LOG(1) << "[COrvaMessenger::MM_OnUploadFile] reqID:" << requestId << " result:" << result
             << " objKey:" << objectKey << " webFileID:" << webFileId << " uploaded:" << uploadedBytes;
  auto* helper = member_as<COrvaAutoRequestHelper>(M::AutoRequestHelper);
  // The automatic requests get the first look at each answer. If the helper claims it, the
  // transfer manager must not be asked, as it serves the requests started by other means.
  if (helper != nullptr && helper->ProcessUploadResponse(requestId, result, objectKey, webFileId)) {
    JVT_LOG(1) << "[COrvaMessenger::MM_OnUploadFile] End, it's an auto-request";
    return 0;
  }
  auto* transfers = member_as<COrvaFileTransferManager>(M::FileTransferManager);
  SessionMessageKey_s key;
  FileTransferParam_s param;
  // Ends the transfer and fills the message key and the parameters it was started with, which
  // steer the rest of the method. An answer whose request is not known here changes nothing.
  if (transfers == nullptr || !transfers->FinishTransfer(requestId, result, key, param)) {
    JVT_LOG(1) << "[COrvaMessenger::MM_OnUploadFile] End, failed due to cannot find request from local";
    return 0;
  }
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  // An empty key means that no message waits for this upload. The file then comes straight from
  // the transfer's parameters, and isDownload must be 0 for it to be an upload.
  if (key.IsEmpty() && param.file != nullptr && param.isDownload == 0) {
    // A file of my file list without message.
    IOrvaFile* file = param.file;
    ApplyUploadedWebFile(file, webFileId, param.isDownload);
    // The store takes the file over when it accepts it; if it refuses, or there is no store, the
    // file is destroyed here. In neither case is the pointer used again: the notices below work
    // with the ids alone.
    if (data == nullptr || !data->AddWebFile(file)) file->Destroy();
    auto* stickers = member_as<StickerReqTracker>(M::StickerReqTracker);
    // Take also removes the request from the tracker. The answer goes either to the sticker
    // listener or to the UI, not to both.
    if (stickers != nullptr && stickers->Take(requestId)) {
      RaiseStickerEvent(m_pStickerListener, StickerEvent(1, 2, result, requestId, webFileId));
    } else if (m_pUI != nullptr) {
      m_pUI->UI_Slot099(requestId, webFileId, result);
    }
    return 0;
  }
  // Serves only to carry the key into FindMessage; no request is queued by it.
  AutoRequest_s lookup(0);
  lookup.key = key;
  auto* message = dynamic_cast<COrvaMessage*>(helper != nullptr ? helper->FindMessage(&lookup) : nullptr);
  if (message == nullptr) {
    JVT_LOG(1) << "[COrvaMessenger::MM_OnUploadFile] End, failed due to cannot find message object";
    return 0;
  }
  IOrvaFile* file = message->PeekFile();
  if (file == nullptr) return 0;
  const Jvt::CStringW& messageId = message->GetMessageID();
  const int64_t time = message->GetMessageTime().ToInternalValue();
  if (result != 0) {
    JVT_LOG(1) << "[COrvaMessenger::MM_OnUploadFile] End, failed due to upload file failed";
    // A negative count is raised to 0 before the cast, since -1 would turn into
    // 18446744073709551615 as an unsigned size.
    file->SetTransferredSize(static_cast<uint64_t>(uploadedBytes > 0 ? uploadedBytes : 0));
    file->SetState(2);
    // Files of type 100 are not retried: the message is marked, saved and reported to the UI at
    // once. The other types go back to the queue, and the UI is not told of this failure here.
    if (file->GetFileType() == 100) {
      message->SetMessageState(4);
      if (data != nullptr) {
        // The new message state must already be set, because this call is what saves it.
        data->UpdateMessage(message, 0);
        data->UpdateMessageSendInfo(messageId, 0, time);
      }
      if (m_pUI != nullptr) m_pUI->UI_Slot083(param, key, result);
    } else if (helper != nullptr) {
      // Pictures, voice, videos, snippets and cloud files: the queue tries the upload again.
      helper->QueueMessageRequest(message, 0);
    }
    return 0;
  }
  // The ids from the server have to be on the file before the send below, which goes out with this
  // file.
  ApplyUploadResultToFile(file, objectKey, webFileId);
  // The UI learns that the upload is done before the send is tried, so this notice says nothing
  // about whether the message went out.
  if (m_pUI != nullptr) m_pUI->UI_Slot083(param, key, 0);
  if (SendOrQueueStoredMessage(message, file, true)) {
    JVT_LOG(1) << "[COrvaMessenger::MM_OnUploadFile] End, success to send message to XMPP";
  } else {
    JVT_LOG(1) << "[COrvaMessenger::MM_OnUploadFile] End, failed due to send via XMPP due to connection is not good";
  }
  return 0;
}

// ---- downloads

int32_t COrvaMessenger::MM_OnDownloadFile(const Jvt::CStringW& requestId, int32_t result, int32_t previewFlag,
                                          const Jvt::CStringW& savedPath) {
  // Previews are handled by the automatic-request helper alone; full files can also belong to a
  // transfer started by other means, so they take the longer road.
  if (previewFlag != 0) return OnMMDownloadPicPreview(requestId, result, savedPath);
  return OnMMDownloadFile(requestId, result, savedPath);
}

int32_t COrvaMessenger::OnMMDownloadPicPreview(const Jvt::CStringW& requestId, int32_t result,
                                               const Jvt::CStringW& savedPath) {
  JVT_LOG(1) << "[COrvaMessenger::OnMMDownloadPicPreview] req: " << requestId << " result" << result
             << " savedPath:" << savedPath;
  auto* helper = member_as<COrvaAutoRequestHelper>(M::AutoRequestHelper);
  // The && binds tighter than the conditional, so the result is 1 only when a helper exists and
  // claims the answer, and 0 otherwise.
  return helper != nullptr && helper->ProcessDownloadPreview(requestId, result, savedPath) ? 1 : 0;
}

int32_t COrvaMessenger::MM_OnDownloadAttachment(const Jvt::CStringW& requestId, int32_t result,
                                                const Jvt::CStringW& savedPath) {
  JVT_LOG(1) << "[COrvaMessenger::MM_OnDownloadAttachment] req: " << requestId << " result" << result
             << " savedPath:" << savedPath;
  auto* helper = member_as<COrvaAutoRequestHelper>(M::AutoRequestHelper);
  // Attachments are completed through the same helper call as picture previews, with the same
  // meaning of 1 and 0.
  return helper != nullptr && helper->ProcessDownloadPreview(requestId, result, savedPath) ? 1 : 0;
}

int32_t COrvaMessenger::OnMMDownloadFile(const Jvt::CStringW& requestId, int32_t result, const Jvt::CStringW& savedPath) {
  JVT_LOG(1) << "[COrvaMessenger::OnMMDownloadFile] Begin, reqID:" << requestId << " result:" << result
             << " savedPath:" << savedPath;
  auto* helper = member_as<COrvaAutoRequestHelper>(M::AutoRequestHelper);
  // Asked first, as for uploads: an automatic download is finished by the helper and has no entry
  // to look for in the transfer manager.
  if (helper != nullptr && helper->ProcessDownloadFile(requestId, result, savedPath)) {
    JVT_LOG(1) << "[COrvaMessenger::OnMMDownloadFile] End for a auto-download message.";
    return 1;
  }
  auto* transfers = member_as<COrvaFileTransferManager>(M::FileTransferManager);
  SessionMessageKey_s key;
  FileTransferParam_s param;
  if (transfers == nullptr || !transfers->FinishTransfer(requestId, result, key, param)) {
    JVT_LOG(1) << "[COrvaMessenger::OnMMDownloadFile] End, failed due to cannot find request from local";
    return 0;
  }
  const bool hasFile = param.file != nullptr;
  const bool content = param.isDownload != 0;
  // The snippet flag is tested before key and ids, so such a download goes to the editor whatever
  // else its parameters hold. Otherwise an empty key leads to the file list and a filled key
  // without file id or file to the message. For example, key empty, file id "f1" and no file goes
  // to OnFileContentDownload; with a file set and isDownload 0 it matches no road.
  if (param.flag2 != 0) {
    OnFileDownloadForEditCodeSnippet(requestId, param.fileId, result, savedPath);
  } else if (key.IsEmpty() && ((!param.fileId.IsEmpty() && (!hasFile || content)) ||
                               (param.fileId.IsEmpty() && hasFile && content))) {
    OnFileContentDownload(requestId, param.fileId, result, savedPath);
  } else if (!key.IsEmpty() && param.fileId.IsEmpty() && !hasFile) {
    OnMsgFileDownload(savedPath, key, requestId, result);
  }
  // 1 says that the request was known and its transfer is ended, not that the download succeeded.
  return 1;
}

void COrvaMessenger::OnFileContentDownload(const Jvt::CStringW& requestId, const Jvt::CStringW& fileId, int32_t result,
                                           const Jvt::CStringW& savedPath) {
  if (requestId.IsEmpty() || fileId.IsEmpty() || savedPath.IsEmpty()) return;
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  IOrvaFile* file = data != nullptr ? data->GetWebFileByID(fileId) : nullptr;
  if (file != nullptr) {
    // The info is bound before the path and the result are set on the file. Its transferred size
    // is set to the full file size, and only if there is an info to hold it.
    if (COrvaFileDownloadInfo* info = BindDownloadInfoOf(data, file, fileId)) info->SetTransferredSize(file->GetFileSize());
    file->SetLocalPath(savedPath);
    MarkDownloadResult(file, result == 0);
    // A failed download asks the web service for the file's info again, in case the file has
    // changed there; a successful one saves the new path and state.
    if (result != 0) {
      Jvt::CStringW syncRequestId;
      if (m_pFileContentMgr != nullptr &&
          m_pFileContentMgr->SyncFileInfoByFileID(file->GetWebFileId(), &syncRequestId, 1)) {
        JVT_LOG(1) << "[COrvaMessenger::OnFileContentDownload] download failed, sync this file from web again.";
      }
    } else {
      data->UpdateWebFile(file);
    }
  }
  auto* stickers = member_as<StickerReqTracker>(M::StickerReqTracker);
  // A sticker's download is reported to the sticker listener and ends here, so neither the UI's
  // file notice nor the notices per message are raised for it.
  if (stickers != nullptr && stickers->Take(requestId)) {
    RaiseStickerEvent(m_pStickerListener, StickerEvent(1, 6, result, requestId, fileId));
    return;
  }
  if (m_pUI == nullptr) return;
  m_pUI->UI_Slot100(requestId, fileId, result);
  // The file notice above goes out for success and failure alike; the messages showing the file
  // are told only when there is new content to show.
  if (result != 0 || data == nullptr) return;
  std::map<Jvt::CStringW, std::vector<Jvt::CStringW>> bySession;
  // One file can sit in many messages, so the ids come back grouped by session. Two messages in
  // one session and one in another give three notices.
  data->QueryMessagesByWebFileID(fileId, bySession);
  for (const auto& [sessionId, messageIds] : bySession)
    for (const Jvt::CStringW& messageId : messageIds) m_pUI->UI_Slot070(sessionId, messageId, 0);
}

void COrvaMessenger::OnMsgFileDownload(const Jvt::CStringW& savedPath, const SessionMessageKey_s& key,
                                       const Jvt::CStringW& requestId, int32_t result) {
  if (key.IsEmpty() || requestId.IsEmpty() || savedPath.IsEmpty()) return;
  auto* helper = member_as<COrvaAutoRequestHelper>(M::AutoRequestHelper);
  AutoRequest_s lookup(0);
  lookup.key = key;
  // The message is found through the helper, as in MM_OnUploadFile, with the key as the only
  // filled field of the lookup.
  IOrvaMessage* message = helper != nullptr ? helper->FindMessage(&lookup) : nullptr;
  if (message == nullptr) {
    JVT_LOG(1) << "[COrvaMessenger::OnMsgFileDownload] End, due to cannot find message from message index";
    return;
  }
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (IOrvaFile* file = message->PeekFile()) {
    // Null when the file has no info of its own and none is stored under its web id; the size is
    // then not recorded below.
    COrvaFileDownloadInfo* info = BindDownloadInfoOf(data, file, file->GetWebFileId());
    MarkDownloadResult(file, result == 0);
    if (result != 0) {
      // Unlike in OnFileContentDownload, the failed state is saved as well, so the attachment
      // keeps it in the store.
      if (data != nullptr) data->UpdateFile(file);
      Jvt::CStringW syncRequestId;
      // The sync works by web file id, so an attachment without one is left out.
      if (m_pFileContentMgr != nullptr && !file->GetWebFileId().IsEmpty() &&
          m_pFileContentMgr->SyncFileInfoByFileID(file->GetWebFileId(), &syncRequestId, 1)) {
        JVT_LOG(1) << "[COrvaMessenger::OnMsgFileDownload] sync file info for file: " << file->GetWebFileId()
                   << " reqID: " << syncRequestId;
      }
    } else {
      if (info != nullptr) info->SetTransferredSize(file->GetFileSize());
      // Path and state must both be set before the save that follows, or the stored record would
      // lack the local copy's place.
      file->SetLocalPath(savedPath);
      if (data != nullptr) data->UpdateFile(file);
    }
  }
  // Sent with the result for success and failure alike, even when the message turns out to carry
  // no file.
  if (m_pUI != nullptr) m_pUI->UI_Slot070(key.sessionId, key.messageId, result);
}

int32_t COrvaMessenger::MM_OnGetPublicDownloadLink(const Jvt::CStringW& requestId, int32_t result,
                                                   const Jvt::CStringW& link) {
  // The link is handed on untouched with its request id and result; the messenger keeps no state
  // for it, and without the manager the answer is dropped.
  if (auto* integration = member_as<CFileIntegrationMgr>(M::FileIntegrationMgr))
    integration->ResponseForGetPublicDownloadLink(requestId, result, link);
  return 0;
}

// ---- deletions

int32_t COrvaMessenger::MM_OnDeleteFile(const Jvt::CStringW& requestId, int32_t result, const Jvt::CStringW& fileId) {
  // The local clean-up runs before anyone is told, so a listener or the UI that looks at the
  // messages in response already sees them as they are after the deletion.
  OnMMDeleteFile(fileId, result);
  auto* stickers = member_as<StickerReqTracker>(M::StickerReqTracker);
  if (stickers != nullptr && stickers->Take(requestId)) {
    JVT_LOG(1) << "[COrvaMessenger::MM_OnDeleteFile] discard sticker request, reqID: " << requestId
               << ", result:" << result << ", file id:" << fileId;
    RaiseStickerEvent(m_pStickerListener, StickerEvent(1, 4, result, requestId, fileId));
  } else if (m_pUI != nullptr) {
    m_pUI->UI_Slot095(requestId, fileId, result);
  }
  return 0;
}

bool COrvaMessenger::OnMMDeleteFile(const Jvt::CStringW& fileId, int32_t result) {
  if (result == 0) {
    // Every peer hears of the revoke before any local trace of the file goes.
    RevokeFileMessagesByFileID(fileId);
    // The wipe has to follow the revoke for a second reason: the revoke finds its messages in the
    // store by file id, and the wipe is what removes them from there.
    return WipeFileInfo(fileId);
  }
  if (m_pFileContentMgr != nullptr) {
    JVT_LOG(1) << "[COrvaMessenger::OnMMDeleteFile] file: " << fileId << " delete failed, sync this file on async.";
    Jvt::CStringW syncRequestId;
    // The server refused the deletion, so the file's info is fetched again to bring the local
    // record in line with what is still there.
    m_pFileContentMgr->SyncFileInfoByFileID(fileId, &syncRequestId, 3);
  }
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  IOrvaFile* file = data != nullptr ? data->GetWebFileByID(fileId) : nullptr;
  // Takes back the being-deleted mark, as the file stays. A file without the mark needs no save.
  if (file != nullptr && (file->webFlags & kWebFileBeingDeleted) != 0) {
    file->webFlags &= ~kWebFileBeingDeleted;
    data->UpdateWebFile(file);
  }
  return true;
}

bool COrvaMessenger::RevokeFileMessagesByFileID(const Jvt::CStringW& fileId) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (data == nullptr) return false;
  std::map<Jvt::CStringW, std::vector<Jvt::CStringW>> bySession;
  // A query that fails ends the call with false. After that the result is true even if single
  // revokes fail, since those are only logged.
  if (!data->QueryMessagesByWebFileID(fileId, bySession)) return false;
  for (const auto& [sessionId, messageIds] : bySession)
    for (const Jvt::CStringW& messageId : messageIds)
      RevokeSilently(data, "[COrvaMessenger::RevokeFileMessagesByFileID]", sessionId, messageId);
  return true;
}

// A null sender means that messages from all senders are wiped, and the web file's record goes
// with them.
bool COrvaMessenger::WipeFileInfo(const Jvt::CStringW& fileId) { return WipeFileMessages(fileId, nullptr, true); }

bool COrvaMessenger::WipeFileInfoSentBy(const Jvt::CStringW& fileId, const Jvt::CStringW& senderJid, bool wipeRecord) {
  // Passes the address of the caller's string; it is used only during this call and not stored.
  return WipeFileMessages(fileId, &senderJid, wipeRecord);
}

bool COrvaMessenger::WipeFileMessages(const Jvt::CStringW& fileId, const Jvt::CStringW* onlySender, bool wipeRecord) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (data == nullptr) return false;
  std::map<Jvt::CStringW, std::vector<Jvt::CStringW>> bySession;
  data->QueryMessagesByWebFileID(fileId, bySession);
  if (bySession.empty()) return false;
  // Holds the outcome of the latest RemoveMessage call. Messages that are skipped leave it alone,
  // so it stays false when no removal was tried.
  bool lastDeleted = false;
  std::vector<Jvt::CStringW> deleted;
  for (const auto& [sessionId, messageIds] : bySession) {
    for (const Jvt::CStringW& messageId : messageIds) {
      COrvaChatSession* session = data->FindChatSessionByID(sessionId);
      IOrvaMessage* message = data->FindMessage(sessionId, messageId);
      // With a sender given, a message that cannot be found is skipped too, since nobody can tell
      // who sent it.
      if (onlySender != nullptr && (message == nullptr || message->GetSenderJID() != *onlySender)) continue;
      if (message == nullptr || session == nullptr) {
        JVT_LOG(1) << "[COrvaMessenger::WipeFileInfo] delete message from server side failed.";
        if (message != nullptr) PendingGroupMessage_Delete(message->GetSessionID(), message->GetMessageID());
        continue;
      }
      // Runs while the message still exists: the ids are read from the object, which must not be
      // used once RemoveMessage has deleted it.
      PendingGroupMessage_Delete(message->GetSessionID(), message->GetMessageID());
      if (messageId.IsEmpty()) continue;
      JVT_LOG(1) << "[COrvaMessenger::WipeFileInfo] delete message " << messageId;
      // Local only: the server keeps its copy, the revoke above tells the peers.
      lastDeleted = session->RemoveMessage(messageId, 1);
      if (!lastDeleted) continue;
      deleted.push_back(messageId);
      // Uses the ids from the query result, not from the message, which is gone by now. The UI
      // hears only of messages that were really removed.
      if (m_pUI != nullptr) m_pUI->UI_Slot110(sessionId, messageId);
    }
  }
  // Only messages that were really removed lose their file entry; one whose removal failed keeps
  // its file and can still show it.
  for (const Jvt::CStringW& messageId : deleted) data->DeleteFileByMessageID(messageId);
  // For a caller that wipes one sender's messages but keeps the file, the record stays and the
  // result speaks for the messages alone.
  if (!wipeRecord) return lastDeleted;
  // Done in its own statement on purpose of order: written into the && below, the record would not
  // be wiped whenever lastDeleted is false.
  const bool wiped = data->WipeWebFileInfoByID(fileId);
  return lastDeleted && wiped;
}

namespace {

// Runs the per-session step for each session in order; false when any failed (each failure
// logged with `failure` and the session id).
template <typename Step>
bool ForEachSession(const std::vector<Jvt::CStringW>& sessionIds, const Jvt::CStringW& fileId, const char* failure,
                    Step step) {
  if (fileId.IsEmpty()) return false;
  // Starts true, so an empty session list counts as success, while an empty file id has already
  // returned false.
  bool all = true;
  for (const Jvt::CStringW& sessionId : sessionIds) {
    // A failing session does not stop the others: with sessions A, B and C where B fails, C is
    // still handled, B is logged and the result is false.
    if (step(sessionId)) continue;
    JVT_LOG(1) << failure << sessionId << " failed.";
    all = false;
  }
  return all;
}

}  // namespace

bool COrvaMessenger::RevokeFileMessages(const std::vector<Jvt::CStringW>& sessionIds, const Jvt::CStringW& fileId) {
  // The lambda captures by reference, which holds because the steps run and finish inside this
  // call. Note the swapped order: the step takes the file id first.
  return ForEachSession(sessionIds, fileId, "[COrvaMessenger::RevokeFileMessages] revoke file msg for session: ",
                        [&](const Jvt::CStringW& s) { return RevokeFileMessageForSession(fileId, s); });
}

bool COrvaMessenger::WipeFileInfoForSession(const std::vector<Jvt::CStringW>& sessionIds, const Jvt::CStringW& fileId) {
  return ForEachSession(sessionIds, fileId, "[COrvaMessenger::WipeFileInfoForSession] wipe file info for session: ",
                        [&](const Jvt::CStringW& s) { return WipeFileInfoForOneSession(fileId, s); });
}

bool COrvaMessenger::RevokeFileMessageForSession(const Jvt::CStringW& fileId, const Jvt::CStringW& sessionId) {
  if (fileId.IsEmpty() || sessionId.IsEmpty()) return false;
  JVT_LOG(1) << "[COrvaMessenger::RevokeFileMessageForSession] file id: " << fileId << " session: " << sessionId;
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  std::vector<Jvt::CStringW> messageIds;
  if (data != nullptr) data->QueryMessageIDsOfFileInSession(sessionId, fileId, messageIds);
  // Also covers a missing data store: the list is then still empty, so the loop below can use data
  // without a test.
  if (messageIds.empty()) {
    JVT_LOG(1) << "[COrvaMessenger::RevokeFileMessageForSession] cannot find any msg files";
    return false;
  }
  for (const Jvt::CStringW& messageId : messageIds)
    RevokeSilently(data, "[COrvaMessenger::RevokeFileMessageForSession]", sessionId, messageId);
  // True means that there were messages to revoke, not that each revoke worked; failures show up
  // in the log only.
  return true;
}

bool COrvaMessenger::WipeFileInfoForSessionSentBy(const std::vector<Jvt::CStringW>& sessionIds,
                                                  const Jvt::CStringW& fileId, const Jvt::CStringW& senderJid) {
  // The same walk as WipeFileInfoForSession, down to the log text, but the sender's address goes
  // along so that other people's messages with the file stay.
  return ForEachSession(sessionIds, fileId, "[COrvaMessenger::WipeFileInfoForSession] wipe file info for session: ",
                        [&](const Jvt::CStringW& s) { return WipeFileInfoForOneSession(fileId, s, &senderJid); });
}

bool COrvaMessenger::WipeFileInfoForOneSession(const Jvt::CStringW& fileId, const Jvt::CStringW& sessionId,
                                               const Jvt::CStringW* onlySender) {
  if (fileId.IsEmpty() || sessionId.IsEmpty()) return false;
  JVT_LOG(1) << "[COrvaMessenger::WipeFileInfoForOneSession] file id: " << fileId << " session: " << sessionId;
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  std::vector<Jvt::CStringW> messageIds;
  if (data != nullptr) data->QueryMessageIDsOfFileInSession(sessionId, fileId, messageIds);
  // Nothing to wipe counts as success here, and a missing data store ends here too because it
  // leaves the list empty. WipeFileMessages answers false when it finds no messages.
  if (messageIds.empty()) return true;
  bool lastDeleted = false;
  for (const Jvt::CStringW& messageId : messageIds) {
    COrvaChatSession* session = data->FindChatSessionByID(sessionId);
    if (session == nullptr) {
      JVT_LOG(1) << "[COrvaMessenger::WipeFileInfoForOneSession] cannot find session " << sessionId;
      // A missing session counts as a failure, even after an earlier message was removed, and the
      // walk goes on.
      lastDeleted = false;
      continue;
    }
    IOrvaMessage* message = data->FindMessage(sessionId, messageId);
    // Skips messages from other senders, and also those that cannot be found, because their sender
    // is unknown. Without a sender the removal is tried even for a message that was not found.
    if (onlySender != nullptr && (message == nullptr || message->GetSenderJID() != *onlySender)) continue;
    // Noted before the removal, because afterwards the message pointer must not be relied on. It
    // decides whether the UI is told below.
    const bool found = message != nullptr;
    // Local only, and the unread count stays as it is.
    lastDeleted = session->RemoveMessage(messageId, 0);
    if (!lastDeleted) continue;
    // Here the pending entry goes only after a successful removal, which works because the ids
    // come from the query and not from the removed message.
    PendingGroupMessage_Delete(sessionId, messageId);
    if (found && m_pUI != nullptr) m_pUI->UI_Slot110(sessionId, messageId);
  }
  return lastDeleted;
}

// ---- file-status sync

int32_t COrvaMessenger::NotifyFileStatusUpdated(const tqn_xmpp::FileNotifyParam& record) {
  // The sync is started whether or not a listener is set, so the local sticker data is refreshed
  // even when nobody is waiting for an event.
  if (m_pFileContentMgr != nullptr) {
    Jvt::CStringW syncRequestId;
    m_pFileContentMgr->SyncPrivateStickerFileByFileID(record.text2, &syncRequestId);
  }
  for (const Jvt::CStringW& action : record.list1) {
    // Without a listener no entry could raise anything, so the rest of the list is not parsed.
    if (m_pStickerListener == nullptr) break;
    // The action numbers in the list are not the event kinds: action 5 is raised as event kind 3.
    // It carries source 2, result 0 and an empty request id, as no local request stands behind it.
    // Two such entries raise two events.
    if (ActionKind(action) == 5)
      RaiseStickerEvent(m_pStickerListener, StickerEvent(2, 3, 0, Jvt::CStringW(), record.text2));
  }
  return 0;
}

int32_t COrvaMessenger::NotifyFileStatusDeleted(const tqn_xmpp::FileNotifyParam& record) {
  // Only passed on to the listener, as a discard event of kind 4 from source 2; messages and file
  // records are not touched here.
  RaiseStickerEvent(m_pStickerListener, StickerEvent(2, 4, 0, Jvt::CStringW(), record.text2));
  return 0;
}

// ---- updates

int32_t COrvaMessenger::MM_OnUpdateFile(const Jvt::CStringW& requestId, int32_t result, const Jvt::CStringW& webFileId) {
  JVT_LOG(1) << "[COrvaMessenger::MM_OnUpdateFile] reqID:" << requestId << " result:" << result
             << " webFileID:" << webFileId;
  auto* transfers = member_as<COrvaFileTransferManager>(M::FileTransferManager);
  SessionMessageKey_s key;
  FileTransferParam_s param;
  if (transfers == nullptr || !transfers->FinishTransfer(requestId, result, key, param)) return 0;
  if (result != 0) {
    // A failed update sends an empty message list, so the UI knows that no message was edited, and
    // local state stays as it was.
    if (m_pUI != nullptr) m_pUI->UI_Slot112(requestId, param.fileId, result, {});
    return 0;
  }
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (data == nullptr) return 0;
  // The local state can be found by file id or by key, so one of the two is enough; with neither
  // there is no record to update.
  if (!param.fileId.IsEmpty() || !param.key.IsEmpty())
    data->UpdateWebFileLocalState(param.fileId, param.key, param.size, param.path);
  std::map<Jvt::CStringW, std::vector<Jvt::CStringW>> bySession;
  data->QueryMessagesByWebFileID(webFileId, bySession);
  std::vector<SessionMessageKey_s> edited;
  for (const auto& [sessionId, messageIds] : bySession) {
    for (const Jvt::CStringW& messageId : messageIds) {
      IOrvaMessage* message = data->FindMessage(sessionId, messageId);
      // Without the message there is no body to carry over, so it gets no edit and does not appear
      // in the list for the UI.
      if (message == nullptr) continue;
      // The peers see the new version through an edit that keeps the body.
      EditMessageRequest_s edit;
      edit.messageId = messageId;
      edit.newBody = message->GetBody();
      // Id and size come from the parameters the transfer was started with, the same ones written
      // to the local state above, so peers and local record agree.
      edit.fileId = param.fileId;
      edit.fileSize = param.size;
      DoEditMessage(sessionId, edit);
      // Collected only when there is a UI to receive the list. The message id comes first in the
      // key, then the session id.
      if (m_pUI != nullptr) edited.push_back(SessionMessageKey_s{messageId, sessionId});
    }
  }
  // A single notice after all edits, naming each message that was edited; the list is empty when
  // no message carries the file.
  if (m_pUI != nullptr) m_pUI->UI_Slot112(requestId, param.fileId, 0, edited);
  return 0;
}

}  // namespace ns_orva_messager
