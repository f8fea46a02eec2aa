// The user's control of message-file transfers (download, pause, resume, cancel, delete on
// the server, downloads by URL), the transfer manager's progress and time-out reports handed
// on to the user interface, and the check that a receiver's buddy exists before anything goes
// to it.
#include <string>

#include "kestrinptappmodule/PTAppAccessors.h"
#include "kestrinptappmodule/mmessager/MMMessagerUtil.h"
#include "kestrinptappmodule/mmessager/MMMessengerHelpers.h"
#include "kestrinptappmodule/mmessager/MMOrvaChatSession.h"
#include "kestrinptappmodule/mmessager/MMOrvaFile.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMSearchData.h"
#include "kestrinptappmodule/mmessager/OrvaFileTransferManager.h"
#include "outside/jvt/jvt_log.h"
#include "outside/websvc/kv_webservice.h"

namespace ns_orva_messager {
namespace {

using M = MessengerMember;

constexpr int32_t kCancelledByUser = 1;
constexpr int32_t kCancelForPause = 2;
constexpr uint64_t kWebFileDeletePending = 0x4;

SessionMessageKey_s KeyOf(const Jvt::CStringW& sessionId, const Jvt::CStringW& messageId) {
  SessionMessageKey_s key;
  key.messageId = messageId;
  key.sessionId = sessionId;
  return key;
}

// A message whose state stays when its transfer is cancelled: sent or stored (2), 3, send
// failed (4) or 7.
bool KeepsStateOnCancel(int32_t state) { return state == 2 || state == 3 || state == 4 || state == 7; }

}  // namespace

// ---- IOrvaMessenger: transfers.

int32_t COrvaMessenger::FT_Download(const Jvt::CStringW& sessionId, const Jvt::CStringW& messageId,
                                    const Jvt::CStringW& localPath) {
  if (sessionId.IsEmpty() || messageId.IsEmpty()) return 0;
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  COrvaChatSession* session = data != nullptr ? data->FindChatSessionByID(sessionId) : nullptr;
  if (session == nullptr) {
    JVT_LOG(1) << "[COrvaMessenger::FT_Download] Cannot get session for ID:" << sessionId;
    return 0;
  }
  return DownloadFileForMessageForSession(session, messageId, localPath);
}

int32_t COrvaMessenger::FT_DeleteFileByID(const Jvt::CStringW& webFileId, Jvt::CStringW& outRequestId) {
  if (m_pUtil == nullptr) {
    SetLastError(5);
    return 0;
  }
  JVT_LOG(1) << "[COrvaMessenger::FT_DeleteFileByID] web file id:" << webFileId;
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  const Jvt::CStringW myJid = data != nullptr ? data->GetMyJID() : Jvt::CStringW();
  int32_t result = 0;
  if (IMessengerFileWebService* web = m_pUtil->MM_GetFileWebService())
    result = web->DeleteWebFile(myJid, webFileId, outRequestId, Jvt::CStringW());
  if (result != 0 && data != nullptr) {
    if (IOrvaFile* file = data->GetWebFileByID(webFileId)) {
      file->webFlags |= kWebFileDeletePending;
      data->UpdateWebFile(file);
    }
  }
  return result;
}

bool COrvaMessenger::FT_Pause(const Jvt::CStringW& sessionId, const Jvt::CStringW& messageId) {
  if (sessionId.IsEmpty() || messageId.IsEmpty()) return false;
  JVT_LOG(1) << "[COrvaMessenger::FT_Pause] SessionID:" << sessionId << " MsgID:" << messageId;
  auto* transfers = member_as<COrvaFileTransferManager>(M::FileTransferManager);
  Jvt::CStringW requestId;
  uint64_t done = 0;
  if (transfers == nullptr || !transfers->PauseMessageFileTransfer(KeyOf(sessionId, messageId), requestId, done)) {
    JVT_LOG(1) << "[COrvaMessenger::FT_Pause] Failed because of the file is not in transferring.";
    return false;
  }
  if (m_pUtil != nullptr) {
    if (IMessengerFileWebService* web = m_pUtil->MM_GetFileWebService()) web->CancelFileRequest(requestId, kCancelForPause);
  }
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  IOrvaMessage* message = data != nullptr ? data->FindMessage(sessionId, messageId) : nullptr;
  IOrvaFile* file = message != nullptr ? message->PeekFile() : nullptr;
  if (file != nullptr) {
    const int32_t state = file->GetState();
    if (state == 10 || state == 1) {
      file->SetTransferredSize(done);
      file->SetState(state == 10 ? 12 : 3);
      data->UpdateFile(file);
    }
  }
  return true;
}

int32_t COrvaMessenger::FT_Resume(const Jvt::CStringW& sessionId, const Jvt::CStringW& messageId, int32_t word) {
  (void)word;  // the resend's own checks decide; the word is not passed on
  if (sessionId.IsEmpty() || messageId.IsEmpty()) return 0;
  JVT_LOG(1) << "[COrvaMessenger::FT_Resume] SessionID:" << sessionId << " MsgID:" << messageId;
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  COrvaChatSession* session = data != nullptr ? data->FindChatSessionByID(sessionId) : nullptr;
  if (session == nullptr) {
    JVT_LOG(1) << "[COrvaMessenger::FT_Resume] Return for failed to find session: SessionID:" << sessionId
               << " MsgID:" << messageId;
    return 0;
  }
  IOrvaMessage* message = session->GetMessageById(messageId);
  if (message == nullptr) {
    JVT_LOG(1) << "[COrvaMessenger::FT_Resume] Return for failed to find message: SessionID:" << sessionId
               << " MsgID:" << messageId;
    return 0;
  }
  const int32_t state = message->GetMessageState();
  if (IOrvaFile* file = message->PeekFile(); file != nullptr && (state == 2 || state == 3 || state == 7))
    return DownloadFileForMessageForSession(session, messageId, file->GetLocalPath());
  return ResendPendingMessageForSession(session, messageId, Jvt::CStringW()) ? 1 : 0;
}

bool COrvaMessenger::FT_Cancel(const Jvt::CStringW& sessionId, const Jvt::CStringW& messageId,
                               const Jvt::CStringW& reasonText) {
  if (sessionId.IsEmpty() || messageId.IsEmpty()) return false;
  JVT_LOG(1) << "[COrvaMessenger::FT_Cancel] SessionID:" << sessionId << " MsgID:" << messageId;
  const int32_t reason = static_cast<int32_t>(DecimalOr0(reasonText));
  auto* transfers = member_as<COrvaFileTransferManager>(M::FileTransferManager);
  Jvt::CStringW requestId;
  uint64_t done = 0;
  if (transfers == nullptr || !transfers->CancelMessageFileTransfer(KeyOf(sessionId, messageId), requestId, done))
    JVT_LOG(1) << "[COrvaMessenger::FT_Cancel] the file is not in transfer list.";
  CancelRequest(requestId, reason);
  if (reason != kCancelledByUser) return true;
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  auto* message = data != nullptr ? dynamic_cast<COrvaMessage*>(data->FindMessage(sessionId, messageId)) : nullptr;
  if (message == nullptr) return true;
  if (IOrvaFile* file = message->PeekFile()) {
    file->SetState(18);
    file->SetTransferredSize(0);
    data->UpdateFile(file);
    if (IMessengerFileWebService* web = m_pUtil != nullptr ? m_pUtil->MM_GetFileWebService() : nullptr)
      web->HandOverLocalFile(file->GetLocalPath());
  }
  if (!KeepsStateOnCancel(message->GetMessageState())) {
    message->SetMessageState(6);
    data->UpdateMessage(message, 0);
    data->UpdateMessageSendInfo(messageId, 0, message->GetMessageTime().ToInternalValue());
  }
  return true;
}

int32_t COrvaMessenger::DownloadFileByUrl(const Jvt::CStringW& url, const Jvt::CStringW& localPath, int32_t word,
                                          Jvt::CStringW& outRequestId, int32_t word2, int32_t track) {
  // The module's download takes neither word: it always writes the whole file to the path.
  (void)word, (void)word2;
  if (url.IsEmpty() || localPath.IsEmpty()) return 0;
  KV_webservice::IKVWebServiceAPI* module = PTApp_GetKVWebService();
  KV_webservice::IKVWebServiceMain* web = module != nullptr ? module->GetMain() : nullptr;
  if (web == nullptr) return 0;
  auto* transfers = track != 0 ? member_as<COrvaFileTransferManager>(M::FileTransferManager) : nullptr;
  const int32_t result = web->DownloadFileWithProgress(url, localPath, transfers, &outRequestId);
  if (result != 0 && transfers != nullptr) transfers->AddDownloadByUrlTransfer(outRequestId);
  return result;
}

bool COrvaMessenger::CancelFileDownloadRequest(const Jvt::CStringW& requestId) {
  uint64_t done = 0;
  if (auto* transfers = member_as<COrvaFileTransferManager>(M::FileTransferManager))
    transfers->CancelTransfer(requestId, done);
  CancelRequest(requestId, kCancelledByUser);
  return true;
}

// ---- IProgressEnumDelegate: nothing is stored, the values go on as they came.

void COrvaMessenger::OnProgress(const SessionMessageKey_s& key, double ratio, int64_t complete, int64_t bitsPerSecond) {
  JVT_LOG(1) << "[COrvaMessenger::OnProgress] Session:" << key.sessionId << " MSGID:" << key.messageId
             << " ratio:" << ratio << " Complete:" << complete << " BitsPerSecond:" << bitsPerSecond;
  if (m_pUI != nullptr) m_pUI->UI_Slot084(key.sessionId, key.messageId, ratio, complete, bitsPerSecond);
}

void COrvaMessenger::OnDownloadByUrlProgress(const Jvt::CStringW& requestId, double ratio, int64_t complete,
                                             int64_t bitsPerSecond) {
  JVT_LOG(1) << "[COrvaMessenger::OnDownloadByUrlProgress] req ID:" << requestId << " ratio:" << ratio
             << " Complete:" << complete << " BitsPerSecond:" << bitsPerSecond;
  if (m_pUI != nullptr) m_pUI->UI_Slot087(requestId, ratio, complete, bitsPerSecond);
}

void COrvaMessenger::DownloadByFileID_OnProgress(const Jvt::CStringW& requestId, const Jvt::CStringW& fileId,
                                                 double ratio, int64_t complete, int64_t bitsPerSecond) {
  JVT_LOG(1) << "[COrvaMessenger::DownloadByFileID_OnProgress] file ID:" << fileId << " ratio:" << ratio
             << " Complete:" << complete << " BitsPerSecond:" << bitsPerSecond;
  if (m_pUI != nullptr) m_pUI->UI_Slot086(requestId, fileId, ratio, complete, bitsPerSecond);
}

void COrvaMessenger::UploadToMyFileList_OnProgress(const Jvt::CStringW& requestId, double ratio, int64_t complete,
                                                   int64_t bitsPerSecond) {
  JVT_LOG(1) << "[COrvaMessenger::UploadToMyFileList_OnProgress] request ID:" << requestId << " ratio:" << ratio
             << " Complete:" << complete << " BitsPerSecond:" << bitsPerSecond;
  if (m_pUI != nullptr) m_pUI->UI_Slot088(requestId, ratio, complete, bitsPerSecond);
}

void COrvaMessenger::OnDownloadTimeOut(const Jvt::CStringW& requestId, const Jvt::CStringW& fileId) {
  JVT_LOG(1) << "[COrvaMessenger::OnDownloadTimeOut] reqID:" << requestId << ", webFileID: " << fileId;
  if (m_pUI != nullptr) m_pUI->UI_Slot091(requestId, fileId);
}

void COrvaMessenger::OnDownloadTimeOut(const SessionMessageKey_s& key) {
  JVT_LOG(1) << "[COrvaMessenger::OnDownloadTimeOut] session:" << key.sessionId << ", msgID: " << key.messageId;
  // Looked up without making anything: the session may be gone since the download started.
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  COrvaChatSession* session = data != nullptr ? data->FindChatSessionByID(key.sessionId) : nullptr;
  IOrvaMessage* message = session != nullptr ? session->GetMessageById(key.messageId) : nullptr;
  if (IOrvaFile* file = message != nullptr ? message->PeekFile() : nullptr) {
    file->SetState(11);
    data->UpdateFile(file);
  }
  if (m_pUI != nullptr) m_pUI->UI_Slot089(key.sessionId, key.messageId);
}

void COrvaMessenger::OnUploadTimeOut(const SessionMessageKey_s& key) {
  JVT_LOG(1) << "[COrvaMessenger::OnUploadTimeOut] session:" << key.sessionId << ", msgID: " << key.messageId;
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  COrvaChatSession* session = data != nullptr ? data->FindChatSessionByID(key.sessionId) : nullptr;
  auto* message = session != nullptr ? dynamic_cast<COrvaMessage*>(session->GetMessageById(key.messageId)) : nullptr;
  if (message != nullptr) {
    if (IOrvaFile* file = message->PeekFile()) {
      file->SetState(2);
      data->UpdateFile(file);
    }
    message->SetMessageState(4);
    data->UpdateMessage(message, 0);
    data->UpdateMessageSendInfo(key.messageId, 0, message->GetMessageTime().ToInternalValue());
  }
  if (m_pUI != nullptr) m_pUI->UI_Slot090(key.sessionId, key.messageId);
}

void COrvaMessenger::UploadToMyFileList_TimeOut(const Jvt::CStringW& requestId) {
  JVT_LOG(1) << "[COrvaMessenger::UploadToMyFileList_TimeOut] reqID: " << requestId;
  if (m_pUI != nullptr) m_pUI->UI_Slot092(requestId);
}

void COrvaMessenger::OnDownloadByUrlTimeOut(const Jvt::CStringW& requestId) {
  JVT_LOG(1) << "[COrvaMessenger::OnDownloadByUrlTimeOut] reqID: " << requestId;
  if (m_pUI != nullptr) m_pUI->UI_Slot093(requestId);
}

// ---- Receivers.

IOrvaBuddy* COrvaMessenger::CheckReceiver(const Jvt::CStringW& jid) {
  if (jid.IsEmpty()) {
    JVT_LOG(1) << "[COrvaMessenger::CheckReceiver] Failed for BuddyID is empty.";
    return nullptr;
  }
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (data == nullptr) return nullptr;
  if (IOrvaBuddy* known = data->GetBuddyByJID(jid, 1)) return known;
  if (jid == GetMyJid()) return nullptr;
  auto* search = member_as<COrvaMessengerSearchData>(M::SearchData);
  IOrvaBuddy* found = search != nullptr ? search->FindBuddyByJID(jid) : nullptr;
  if (found == nullptr) {
    JVT_LOG(1) << "[COrvaMessenger::CheckReceiver] Failed for Cannot find buddy from local and search data with ID:"
               << jid;
    return nullptr;
  }
  BuddyInfo_s info;
  info.jid = found->GetJid();
  info.phoneNumber = found->GetPhoneNumber();
  info.phoneNumber2 = found->GetAltPhoneNumber();
  info.pictureUrl = found->GetPictureUrl();
  info.firstName = found->GetFirstName();
  info.lastName = found->GetLastName();
  info.email = found->GetEmail();
  IOrvaBuddy* added = data->AddOrUpdateBuddy(info, 0, 0, 0);
  if (added != nullptr && found->HasLocalAvatar() != 0) data->BuddyAvatarDownloaded(info.jid, found->GetLocalAvatarPath());
  return added;
}

}  // namespace ns_orva_messager
