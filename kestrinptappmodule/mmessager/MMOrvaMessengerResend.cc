// Sending a stored message again: the chat session's resend requests for texts, files, GIFs and
// encrypted pictures, and the wrapper's hand-back of messages a lost connection left unanswered.
// A resend hands the message to the wrapper again, restarts its file's upload, or, while the link
// is down, queues it in the automatic request queue, which sends it once the link is back or
// fails it when it waits too long.
#include "kestrinptappmodule/mmessager/MMFileSize.h"
#include "kestrinptappmodule/mmessager/MMGroupInterfaces.h"
#include "kestrinptappmodule/mmessager/MMOrvaFile.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"
#include "kestrinptappmodule/mmessager/MSGE2EContext.h"
#include "kestrinptappmodule/mmessager/MSGE2EV2Records.h"
#include "kestrinptappmodule/mmessager/OrvaAutoRequestHelper.h"
#include "kestrinptappmodule/mmessager/OrvaFileFormats.h"
#include "kestrinptappmodule/mmessager/OrvaFileTransferManager.h"
#include "kestrinptappmodule/mmessager/OrvaWebServiceHelper.h"
#include "outside/jvt/jvt_log.h"

namespace ns_orva_messager {
namespace {

using M = MessengerMember;

// A raw file's upload resumes one mebibyte before what was transferred, so that a part the
// server may not have kept is sent again; other uploads start over.
constexpr int32_t kRawFileType = 100;
constexpr uint64_t kResumeMargin = 1048576;

int64_t ResumeOffset(IOrvaFile* file) {
  if (file->GetFileType() != kRawFileType) return 0;
  const uint64_t done = file->GetTransferredSize();
  return static_cast<int64_t>(done > kResumeMargin ? done - kResumeMargin : done);
}

// Every resend starts from the failed state, its send info no longer sending.
void MarkResendFailed(COrvaMessage* message, COrvaMessengerData* data) {
  message->SetMessageState(4);
  if (data != nullptr)
    data->UpdateMessageSendInfo(message->GetMessageID(), 0, message->GetMessageTime().ToInternalValue());
}

bool IsE2EFileMessage(const COrvaMessage* message) { return message->IsE2EMessage() && message->HasE2EFileKey(); }

// The upload record of a resent file, which keeps the message's id.
SendMessageParam_s ResendUploadRecord(COrvaMessage* message, IOrvaFile* file, int32_t uploadType, int64_t offset) {
  SendMessageParam_s upload;
  upload.filePath = file->GetLocalPath();
  upload.sessionId = message->GetSessionID();
  upload.pictureOrAudio = file->IsPictureOrAudio() ? 1 : 0;
  upload.uploadFileType = uploadType;
  upload.resumeOffset = offset;
  upload.messageId = message->GetMessageID();
  return upload;
}

}  // namespace

// The opening the session's three resend requests share: set up, a session, its message.
COrvaMessage* COrvaMessenger::FindMessageToResend(const char* where, IOrvaChatSession* session,
                                                  const Jvt::CStringW& messageId) {
  if (m_pUtil == nullptr || session == nullptr) return nullptr;
  JVT_LOG(1) << where << " sessionID:" << session->GetSessionID() << " messageID:" << messageId;
  return dynamic_cast<COrvaMessage*>(session->GetMessageById(messageId));
}

// A message refused in a group is not sent again while I am no longer a member of a group we
// know: the user interface is told and nothing changes.
bool COrvaMessenger::IsResendBlockedByMembership(COrvaMessage* message) {
  if (message->GetMessageState() != 5 || message->GetGroupJID().IsEmpty()) return false;
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  IOrvaGroup* group = data != nullptr ? data->GetGroupByID(message->GetGroupJID()) : nullptr;
  if (group == nullptr || group->AmIInGroup()) return false;
  if (m_pUI != nullptr) m_pUI->Indicate_MessageStateChanged(message->GetSessionID(), message->GetMessageID(), 0);
  return true;
}

bool COrvaMessenger::RetryKeyBinding(const char* where, COrvaMessage* message) {
  auto* e2e = member_as<CMSGE2EContext>(M::E2EContext);
  const int code = e2e != nullptr ? e2e->E2Ev2_RetryBindKey(message->GetSessionID(), Jvt::UTF8ToWide(keyId(message->m_e2ePayload).view())) : 1;
  JVT_LOG(1) << where << " E2Ev2_RetryBindKey return:" << code << " for message:" << message->GetMessageID();
  return code == 0;
}

bool COrvaMessenger::ResendPendingMessageForSession(IOrvaChatSession* session, const Jvt::CStringW& messageId,
                                                    const Jvt::CStringW& plainBody) {
  static constexpr const char* kWhere = "[COrvaMessenger::ResendPendingMessageForSession]";
  COrvaMessage* message = FindMessageToResend(kWhere, session, messageId);
  if (message == nullptr) return false;
  // A message the connection carries now (sent, its answer awaited; after a reconnection the
  // messages the lost link took go out again by themselves) is on its way: a second send would
  // reach the peer twice.
  if (auto* wrapper = member_as<COrvaMMXmppWrapper>(M::XmppWrapper);
      wrapper != nullptr && wrapper->pendingMessages().count(messageId) != 0) {
    JVT_LOG(1) << kWhere << " already being sent: " << messageId;
    return true;
  }
  if (message->IsE2EMessage() && message->m_e2eSendBody.IsEmpty() && !plainBody.IsEmpty())
    message->m_e2eSendBody = plainBody;
  if (message->GetMessageState() == 12) return RetryKeyBinding(kWhere, message);
  if (IsResendBlockedByMembership(message)) return true;

  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  const Jvt::CStringW sessionId = message->GetSessionID();
  const int64_t time = message->GetMessageTime().ToInternalValue();
  MarkResendFailed(message, data);

  IOrvaFile* file = message->PeekFile();
  if (file != nullptr && file->GetWebFileId().IsEmpty()) {
    const Jvt::CStringW localPath = file->GetLocalPath();
    if (localPath.IsEmpty()) return false;
    if (file->GetState() == 1) return true;
    const int64_t offset = ResumeOffset(file);
    const int64_t size = GetFileSize64(std::wstring(localPath.view()).c_str());
    if (size <= 0) return false;
    const bool e2eFile = IsE2EFileMessage(message);
    const int32_t uploadType = e2eFile ? 6 : COrvaWebServiceHelper::MessageTypeToFileType(message->m_type);
    SetFileTypeMask(file, uploadType);
    SendMessageParam_s upload = ResendUploadRecord(message, file, uploadType, offset);
    if (e2eFile) {
      tqn_xmpp::MessageBodyData body;
      if (!EncodeResentFile(kWhere, message, file, upload, body)) return false;
      message->InitE2EPart(body);
      upload.fileKeyInfo = fileKeyInfo(body);
    }
    if (!message->IsE2EMessage()) {
      const IntegrationFileInfo info = file->GetIntegrationInfo();
      if (info.type != 0) MakeExtFileAttachments(info, upload.attachments);
    }
    return StartResentUpload(message, file, upload, size, e2eFile, true);
  }

  bool encodingFailed = false;
  if (message->IsE2EMessage()) {
    message->m_e2eSendBody = plainBody;
    auto* e2e = member_as<CMSGE2EContext>(M::E2EContext);
    tqn_xmpp::MessageBodyData body;
    const int encoded = e2e != nullptr ? e2e->EncodeMessage(body, sessionId, plainBody) : 1;
    if (encoded != 0) {
      encodingFailed = true;
      message->SetMessageState(10);
      if (data != nullptr) data->UpdateMessageSendInfo(messageId, 0, time);
    } else {
      message->InitE2EPart(body);
    }
  }
  if (!encodingFailed) SendOrQueueStoredMessage(message, file, false);
  if (m_pUI != nullptr) m_pUI->Indicate_MessageStateChanged(sessionId, messageId, 0);
  return true;
}

bool COrvaMessenger::SendOrQueueStoredMessage(COrvaMessage* message, IOrvaFile* file, bool writeWhenQueued) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  auto* wrapper = member_as<COrvaMMXmppWrapper>(M::XmppWrapper);
  const Jvt::CStringW messageId = message->GetMessageID();
  const int64_t time = message->GetMessageTime().ToInternalValue();
  message->SetMessageState(1);
  // A plain send would give the message a new id: neither the server's acknowledgement nor a
  // later revoke or edit would find the stored message then.
  if (wrapper != nullptr && wrapper->IsXmppConnected() != 0 && wrapper->ResendIM(message, data) == 0) {
    if (data != nullptr) {
      data->UpdateMessage(message, 0);
      data->UpdateMessageSendInfo(messageId, 1, time);
      if (file != nullptr) data->UpdateFile(file);
    }
    return true;
  }
  if (auto* helper = member_as<COrvaAutoRequestHelper>(M::AutoRequestHelper)) helper->QueueMessageRequest(message, 1);
  if (data != nullptr) {
    if (writeWhenQueued) data->UpdateMessage(message, 0);
    data->UpdateMessageSendInfo(messageId, 1, time);
  }
  return false;
}

// A resent encrypted file gets a new file key (and its cloud-file data encrypted with it).
bool COrvaMessenger::EncodeResentFile(const char* where, COrvaMessage* message, IOrvaFile* file,
                                      SendMessageParam_s& upload, tqn_xmpp::MessageBodyData& body) {
  upload.isEncrypted = 1;
  const Jvt::CStringW integration =
      file->AsIntegrationFile() != nullptr ? WriteIntegrationJson(file->GetIntegrationInfo()) : Jvt::CStringW();
  auto* e2e = member_as<CMSGE2EContext>(M::E2EContext);
  const int encoded =
      e2e != nullptr ? e2e->E2Ev2_EncodeFileMessage(message->GetSessionID(), upload.fileKey, integration, body) : 1;
  if (encoded == 0) return true;
  JVT_LOG(1) << where << " Error, fail to send e2e file message, error:" << encoded;
  return false;
}

// The restarted upload of a resend: the attachment uploading, the message sending, its progress
// tracked.
bool COrvaMessenger::StartResentUpload(COrvaMessage* message, IOrvaFile* file, const SendMessageParam_s& upload,
                                       int64_t localSize, bool e2eFile, bool writeMessage) {
  Jvt::CStringW requestId;
  if (FS_UploadFile(upload, requestId) == 0) return false;
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  const Jvt::CStringW sessionId = message->GetSessionID();
  const Jvt::CStringW messageId = message->GetMessageID();
  file->SetState(1);
  message->SetMessageState(1);
  if (data != nullptr) {
    data->UpdateFile(file);
    if (writeMessage) data->UpdateMessage(message, 0);
    data->UpdateMessageSendInfo(messageId, 1, message->GetMessageTime().ToInternalValue());
  }
  if (auto* transfers = member_as<COrvaFileTransferManager>(M::FileTransferManager))
    transfers->AddMessageFileTransfer(requestId, SessionMessageKey_s{messageId, sessionId},
                                      static_cast<uint64_t>(localSize), 0, e2eFile ? 1 : 0);
  if (m_pUI != nullptr) m_pUI->Indicate_MessageStateChanged(sessionId, messageId, 0);
  return true;
}

bool COrvaMessenger::ResendGiphyMessageForSession(IOrvaChatSession* session, const Jvt::CStringW& messageId) {
  COrvaMessage* message = FindMessageToResend("[COrvaMessenger::ResendGiphyMessageForSession]", session, messageId);
  if (message == nullptr) return false;
  if (IsResendBlockedByMembership(message)) return true;
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  const Jvt::CStringW sessionId = message->GetSessionID();
  const int64_t time = message->GetMessageTime().ToInternalValue();
  MarkResendFailed(message, data);
  // A GIF the cache no longer holds goes with an empty item.
  IMMessageData item;
  (void)GetGiphyInfo(message->GetGiphyInfo(), item);
  auto* wrapper = member_as<COrvaMMXmppWrapper>(M::XmppWrapper);
  message->SetMessageState(1);
  if (wrapper != nullptr && wrapper->IsXmppConnected() != 0 && wrapper->ResendIM(message, data, item) == 0) {
    if (data != nullptr) data->UpdateMessage(message, 0);
  } else if (auto* helper = member_as<COrvaAutoRequestHelper>(M::AutoRequestHelper)) {
    helper->QueueMessageRequest(message, 1);
  }
  if (data != nullptr) data->UpdateMessageSendInfo(messageId, 1, time);
  if (m_pUI != nullptr) m_pUI->Indicate_MessageStateChanged(sessionId, messageId, 0);
  return true;
}

void COrvaMessenger::AddMessageToRetryList(const Jvt::CStringW& sessionId, const Jvt::CStringW& messageId) {
  JVT_LOG(1) << "[COrvaMessenger::AddMessageToRetryList] session:" << sessionId << " msg:" << messageId;
  if (sessionId.IsEmpty() || messageId.IsEmpty()) return;
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  auto* message = data != nullptr ? dynamic_cast<COrvaMessage*>(data->FindSessionMessage(sessionId, messageId)) : nullptr;
  if (message == nullptr) {
    JVT_LOG(1) << "[COrvaMessenger::AddMessageToRetryList] cannot find session:" << sessionId << " msg:" << messageId;
    return;
  }
  // Queued already: the queue sends or fails it once.
  if (message->m_autoRequestPending != 0) return;
  message->SetMessageState(1);
  data->UpdateMessageSendInfo(messageId, 1, message->GetMessageTime().ToInternalValue());
  if (auto* helper = member_as<COrvaAutoRequestHelper>(M::AutoRequestHelper)) helper->QueueMessageRequest(message, 1);
}

bool COrvaMessenger::ResendPendingE2EImageMessage(IOrvaChatSession* session, const Jvt::CStringW& messageId,
                                                  const Jvt::CStringW& plainBody, const ImagePreview_s& preview) {
  static constexpr const char* kWhere = "[COrvaMessenger::ResendPendingE2EImageMessage]";
  COrvaMessage* message = FindMessageToResend(kWhere, session, messageId);
  if (message == nullptr || !IsE2EFileMessage(message)) return false;
  IOrvaFile* file = message->PeekFile();
  if (file == nullptr || file->AsPictureFile() == nullptr) return false;
  message->m_e2eSendBody = plainBody;
  if (message->GetMessageState() == 12) return RetryKeyBinding(kWhere, message);
  if (IsResendBlockedByMembership(message)) return true;

  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  const Jvt::CStringW sessionId = message->GetSessionID();
  MarkResendFailed(message, data);
  const Jvt::CStringW localPath = file->GetLocalPath();
  if (localPath.IsEmpty()) return false;

  SetFileTypeMask(file, 6);
  SendMessageParam_s upload = ResendUploadRecord(message, file, 6, ResumeOffset(file));
  tqn_xmpp::MessageBodyData body;
  if (!EncodeResentFile(kWhere, message, file, upload, body)) return false;
  if (preview.data != nullptr && preview.size > 0) EncodeImagePreview(kWhere, preview, upload.fileKey, body);
  message->InitE2EPart(body);
  upload.fileKeyInfo = fileKeyInfo(body);
  const int64_t size = GetFileSize64(std::wstring(localPath.view()).c_str());
  return StartResentUpload(message, file, upload, size > 0 ? size : 0, true, false);
}

}  // namespace ns_orva_messager
