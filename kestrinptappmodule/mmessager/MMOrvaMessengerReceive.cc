// The receive road's last stretch: a chat message the XMPP wrapper converted reaches the
// messenger here (IOrvaMMXmppSink slot 19). It is dropped when it is a duplicate, marked read
// when I sent it from another device, decoded when it is end-to-end, counted, stored, given its
// file, and announced, or held back while its group is not known yet. The handler owns the
// message: every path that does not store it frees it with its file object.
//
// Bodies are the users' words: the log shows their lengths only.
#include "kestrinptappmodule/mmessager/FileContentMgr.h"
#include "kestrinptappmodule/mmessager/MMMUCMgr.h"
#include "kestrinptappmodule/mmessager/MMOrvaBuddy.h"
#include "kestrinptappmodule/mmessager/MMOrvaChatSession.h"
#include "kestrinptappmodule/mmessager/MMOrvaFile.h"
#include "kestrinptappmodule/mmessager/MMOrvaFileData.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"
#include "kestrinptappmodule/mmessager/MetricsCacheBroker.h"
#include "kestrinptappmodule/mmessager/OrvaFileInfos.h"
#include "outside/jvt/jvt_log.h"

namespace ns_orva_messager {
namespace {

using M = MessengerMember;

// The XMPP decoding result of a message the end-to-end policy refuses.
constexpr int32_t kReceivedPolicyViolation = 34;

// The kinds the metrics count a received message under.
int32_t ReceivedMetricsKind(int32_t type) {
  switch (type) {
    case MessageType_PictureJpeg:
    case MessageType_PicturePng:
    case MessageType_PictureGif:
      return 1;
    case MessageType_Audio:
      return 2;
    case MessageType_Video:
      return 3;
    case MessageType_OtherFile:
    case MessageType_CloudDriveFile:
      return 10;
    default:
      return 0;
  }
}

}  // namespace

void COrvaMessenger::FreeReceivedMessage(IOrvaMessage* message) {
  auto* own = dynamic_cast<COrvaMessage*>(message);
  if (own == nullptr) return;
  // The file was made with the message and no map of the data holds it before the store.
  IOrvaFile* file = own->PeekFile();
  own->SetFile(nullptr);
  if (file != nullptr) {
    if (IOrvaDataFile* dataFile = DataFileOf(file)) dataFile->Destroy();
  }
  COrvaMessage::DeleteObject(own);
}

int32_t COrvaMessenger::NeedFilterDuplicateMessage(IOrvaMessage* message) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (message == nullptr || data == nullptr) return 0;
  COrvaChatSession* session = data->FindChatSessionByID(message->GetSessionID());
  if (session == nullptr) return 0;
  IOrvaMessage* stored = session->FindCachedMessageByXMPPGuid(message->GetMessageID());
  if (stored == nullptr) return 0;
  JVT_LOG(1) << "[COrvaMessenger::NeedFilterDuplicateMessage] Type:" << message->GetMessageType()
             << " body:" << message->GetBody().GetLength() << " chars"
             << " which is has ever been stored, just ignore it.";
  if (auto* wrapper = member_as<COrvaMMXmppWrapper>(M::XmppWrapper)) wrapper->TakePendingMessageInfo(stored->GetMessageID());
  const int32_t state = stored->GetMessageState();
  if (state == 4 || state == 1) {
    JVT_LOG(1) << "[COrvaMessenger::NeedFilterDuplicateMessage] The message is sent by me, now we'd set it as send success.";
    if (auto* own = dynamic_cast<COrvaMessage*>(stored)) own->SetMessageState(2);
    data->UpdateMessage(stored, 0);
    data->DeleteMessageSendInfo(stored->GetMessageID());
    if (m_pUI != nullptr) m_pUI->Indicate_MessageStateChanged(stored->GetSessionID(), stored->GetMessageID(), 2);
  }
  return 1;
}

void COrvaMessenger::FillSenderInfo(IOrvaMessage* message, const Jvt::CStringW& name, const Jvt::CStringW& phone,
                                    const Jvt::CStringW& email) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  auto* own = dynamic_cast<COrvaMessage*>(message);
  if (data == nullptr || own == nullptr) return;
  // Split at the first blank: first and last name.
  Jvt::CStringW first = name;
  Jvt::CStringW last;
  if (const int blank = name.Find(L' '); blank >= 0) {
    first = name.Left(blank);
    last = name.Mid(blank + 1);
  }
  if (IOrvaBuddy* buddy = data->GetBuddyByJID(own->GetSenderJID(), 0)) {
    own->m_senderJid = buddy->GetJid();
    if (!name.IsEmpty()) {
      auto* orvaBuddy = dynamic_cast<COrvaBuddy*>(buddy);
      if (orvaBuddy != nullptr && buddy->GetFirstName().IsEmpty() && buddy->GetLastName().IsEmpty()) {
        orvaBuddy->SetNames(first, last);
      }
      return;
    }
    Jvt::CStringW display = buddy->GetDisplayName();
    if (display.IsEmpty()) display = buddy->GetLastName();
    if (display.IsEmpty()) display = buddy->GetFirstName();
    own->m_senderName = display;
    return;
  }
  BuddyInfo_s info;
  info.jid = own->GetSenderJID();
  info.firstName = first;
  info.lastName = last;
  info.phoneNumber = phone;
  info.email = email;
  const int32_t type = own->GetMessageType();
  info.kind = (type == MessageType_CommonAppTemplate || type == MessageType_Robot) ? 1 : 0;
  data->AddOrUpdateBuddy(info, 0, 0, 0);
}

int32_t COrvaMessenger::E2E_HandleMessageReceived(IOrvaMessage* message, const Jvt::CStringW& senderName,
                                                  const Jvt::CStringW& senderPhone, const Jvt::CStringW& senderEmail,
                                                  int32_t history) {
  // 1.
  if (message == nullptr) return 0;
  auto* own = dynamic_cast<COrvaMessage*>(message);
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  // 2. A duplicate is never stored twice.
  if (NeedFilterDuplicateMessage(message) != 0) {
    HandleSessionOfflineMessageStatus(message);
    FreeReceivedMessage(message);
    return 1;
  }
  // 3.
  JVT_LOG(1) << "[COrvaMessenger::MessageReceived] FromName:" << senderName << " fromPhone:" << senderPhone
             << " fromEmail:" << senderEmail << " Type:" << message->GetMessageType()
             << " body:" << message->GetBody().GetLength() << " chars"
             << " , is my note: " << (message->IsMyNote() ? 1 : 0);
  // 4. Sent by me from another device: read, and the session's read time moves with it.
  const Jvt::CStringW myJid = data != nullptr ? data->GetMyJID() : Jvt::CStringW();
  if (!myJid.IsEmpty() && message->GetSenderJID() == myJid && message->HasEmbeddedMessages() == 0 &&
      !message->IsMyNote()) {
    message->SetAsReaded(true);
    if (auto* session = dynamic_cast<COrvaChatSession*>(FindSessionByID(message->GetSessionID()))) {
      if (message->IsOfflineMessage() != 0) {
        int32_t changed = 0;
        int64_t previous = 0;
        session->UpdateReadedTimeByMsg(message->GetServerTime(), changed, previous, 0, 1);
      } else {
        session->SetReadedTime(message->GetServerTime());
      }
    }
  }
  // 5.
  if (message->IsMyNote()) {
    message->SetAsReaded(true);
  } else {
    FillSenderInfo(message, senderName, senderPhone, senderEmail);
  }
  // 6. End-to-end decoding.
  int32_t decodeResult = 0;
  int32_t needWait = 0;
  const bool e2e = message->IsContextMessage() == 0 && own != nullptr && own->IsE2EMessage_NeedDecryptAutomatically();
  if (e2e) {
    decodeResult = E2E_DecodeReceivedMessage(message, needWait);
    if (decodeResult != 0) JVT_LOG(1) << "[COrvaMessenger::E2E_HandleMessageReceived] Return: " << decodeResult;
    if (decodeResult == kReceivedPolicyViolation) {
      JVT_LOG(1) << "[COrvaMessenger::MessageReceived] XmppError_E2E_PolicyViolation, IGNORE.";
      HandleSessionOfflineMessageStatus(message);
      E2E_DequeNoKeyMessage(message);
      FreeReceivedMessage(message);
      return 1;
    }
  }
  // 7. Metrics count live messages only.
  if (history == 0 && m_pMetricsBroker != nullptr && !(e2e && (decodeResult != 0 || needWait != 0))) {
    MetricsMessage counted;
    counted.direction = 1;
    counted.kind = ReceivedMetricsKind(message->GetMessageType());
    counted.e2e = message->IsE2EMessage();
    counted.groupId = message->GetGroupJID();
    m_pMetricsBroker->CountMessage(&counted);
  }
  // 8. Store.
  int32_t sessionListChanged = 0;
  if (!InsertMessageAndNotify(message, sessionListChanged, history == 0 ? 1 : 0)) {
    JVT_LOG(1) << "[COrvaMessenger::MessageReceived] AddMessageToDB returned false";
    HandleSessionOfflineMessageStatus(message);
    E2E_DequeNoKeyMessage(message);
    FreeReceivedMessage(message);
    return 0;
  }
  // From here on the message belongs to the IM data.
  const Jvt::CStringW sessionId = message->GetSessionID();
  // 9. Recent chats, decided by my first two devices only.
  if (message->IsClientComposed() && IsSessionStarred(sessionId) == 0 && AmISuperDevice()) SetRecentChat(sessionId, 1);
  // 10. The file.
  if (own != nullptr && data != nullptr) {
    if (IOrvaFile* file = own->GetFile()) {
      const Jvt::CStringW webFileId = file->GetWebFileId();
      COrvaFileDownloadInfo* record = webFileId.IsEmpty() ? nullptr : data->GetFileDownloadInfo(webFileId);
      if (record != nullptr && !record->IsDownloaded()) record->SetLocalPath(file->GetLocalPath());
      if (file->GetDownloadInfo() == nullptr) file->SetDownloadInfo(record);
      data->SaveFile(file);
      const bool plain = message->IsContextMessage() == 0 && message->IsOfflineMessage() == 0;
      if (plain && !message->IsE2EV2Message() && m_pFileContentMgr != nullptr && !webFileId.IsEmpty()) {
        m_pFileContentMgr->SyncFileInfoByFileID(webFileId, nullptr);
      }
      const int32_t fileType = file->GetFileType();
      if ((fileType == 1 || fileType == 4 || fileType == 5) && plain && !file->IsDownloading() && !file->IsDownloaded()) {
        // The download's own slot takes the place to write to: the file's local path.
        FT_Download(sessionId, message->GetMessageID(), file->GetLocalPath());
      }
    }
  }
  // 11. Tell the user interface, or hold the message back until its group is known.
  const bool inSession = own != nullptr ? own->m_listener != nullptr : FindSessionByID(sessionId) != nullptr;
  if (inSession) {
    if (m_pUI != nullptr && message->IsContextMessage() == 0) {
      if (history == 0) StoreNotifyVerdict(own);
      if (history == 0) m_pUI->Indicate_NewMessageReceived(sessionId, message->GetSenderJID(), message->GetMessageID());
      if (sessionListChanged != 0) MarkSessionsForSort();
    }
  } else if (!message->GetGroupJID().IsEmpty()) {
    int32_t needFetch = 0;
    PendingGroupMessage_Add(message->GetGroupJID(), message->GetMessageID(), needFetch);
    if (message->IsOfflineMessage() != 0) needFetch = 0;
    if (needFetch != 0) {
      auto* muc = member_as<CMUCMgr>(M::MUCMgr);
      if (muc == nullptr || muc->DoSyncGroupInfo(message->GetGroupJID(), 0) == 0) {
        JVT_LOG(3) << "[COrvaMessenger::MessageReceived] Error, list group users return failure!";
      }
    }
  } else {
    JVT_LOG(3) << "[COrvaMessenger::MessageReceived] Big Error! Message has no listener and has no group ID!";
  }
  // 12.
  HandleSessionOfflineMessageStatus(message);
  return 1;
}

}  // namespace ns_orva_messager
