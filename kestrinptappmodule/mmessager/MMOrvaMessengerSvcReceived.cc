// Messages that a message-service (XMS) result delivered through the XMPP wrapper: stored, or
// merged into the stored copy that this device had marked as failed, or re-read in place for
// the unsupported-message query. Whatever the outcome, every announced message ends in exactly
// one MessageReady of the history adaptor: the adaptor releases the session's page only when
// all its messages reported. Bodies reach the log as lengths only.
#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMXMSHistoryAdaptor.h"
#include "kestrinptappmodule/mmessager/MMOrvaFile.h"
#include "kestrinptappmodule/mmessager/OrvaFileInfos.h"
#include "outside/jvt/jvt_log.h"
#include "outside/xenlink/xmpp_records.h"

namespace ns_orva_messager {
namespace {
using M = MessengerMember;

// The adaptor's key of the request that delivered the message.
XMSMessageID_s KeyOf(const tqn_xmpp::XMSMessageContext& context) {
  XMSMessageID_s key;
  key.kind = context.requestType;
  key.requestId = Jvt::CStringA(context.requestId.c_str());
  key.value = context.requestWord;
  return key;
}

// A file without download info takes the one stored for its web file.
void AttachStoredDownloadInfo(COrvaMessengerData* data, IOrvaFile* file) {
  if (file == nullptr || file->GetDownloadInfo() != nullptr) return;
  const Jvt::CStringW webFileId = file->GetWebFileId();
  if (webFileId.IsEmpty()) return;
  if (COrvaFileDownloadInfo* info = data->GetFileDownloadInfo(webFileId)) file->SetDownloadInfo(info);
}
}  // namespace

int32_t COrvaMessenger::SyncMessageReceived(IOrvaMessage* message, const Jvt::CStringW& senderName,
                                            const Jvt::CStringW& senderPhone, const Jvt::CStringW& senderEmail,
                                            const tqn_xmpp::XmppMessageData& record) {
  (void)senderEmail;  // the third text is not read
  if (message == nullptr) return 0;
  JVT_LOG(1) << "[COrvaMessenger::SyncMessageReceived]:" << message->GetMessageID() << ","
             << message->GetBody().GetLength() << "," << message->GetBody().GetLength();
  const tqn_xmpp::XMSMessageContext& context = record.xmsContext;
  const XMSMessageID_s key = KeyOf(context);
  if (context.requestType == XMSRequest_Unsupported && context.requestSubType == 0) {
    return ProcessUnsupportMessage(message, key, context);
  }
  auto* adaptor = member_as<XMSHistoryMessageAdaptor>(M::XMSHistoryMessageAdaptor);
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  auto* own = dynamic_cast<COrvaMessage*>(message);
  const Jvt::CStringW sessionId = message->GetSessionID();
  if (data == nullptr || own == nullptr || data->FindChatSessionByID(sessionId) == nullptr) {
    if (adaptor != nullptr) adaptor->MessageReady(context.messageTime, key);
    FreeReceivedMessage(message);
    JVT_LOG(1) << "[COrvaMessenger::SyncMessageReceived], message don't have session. return false.";
    return 0;
  }
  // Sent by me from another device: nothing of it is unread here (the data model tells an
  // outgoing message by its sender).
  if (message->GetSenderJID() == data->GetMyJID() && message->HasEmbeddedMessages() == 0) {
    message->SetAsReaded(true);
  }
  if (!message->IsMyNote()) FillSenderInfo(message, senderName, senderPhone, Jvt::CStringW());

  int32_t sessionChanged = 0;
  if (data->AddMessage(own, sessionChanged, 1)) {
    if (IOrvaFile* file = own->PeekFile()) {
      AttachStoredDownloadInfo(data, file);
      data->SaveFile(file);
    }
    if (adaptor != nullptr) adaptor->MessageReady(context.messageTime, key);
    return 1;
  }
  const Jvt::CStringW messageId = message->GetMessageID();
  IOrvaMessage* stored = data->FindSessionMessage(sessionId, messageId);
  if (auto* copy = dynamic_cast<COrvaMessage*>(stored); copy != nullptr && copy != own && copy->GetMessageState() == 4) {
    copy->SetMessageState(2);
    data->UpdateMessage(copy, 0);
    data->DeleteMessageSendInfo(messageId);
    JVT_LOG(1) << "[COrvaMessenger::SyncMessageReceived] AddMessage, msg send failed recover. session_id:"
               << sessionId << ", msg_id:" << messageId;
    if (m_pUI != nullptr) m_pUI->Indicate_MessageStateChanged(sessionId, messageId, 0);
  }
  JVT_LOG(1) << "[COrvaMessenger::SyncMessageReceived] AddMessage returned false";
  if (adaptor != nullptr) adaptor->MessageReady(context.messageTime, key);
  FreeReceivedMessage(message);
  return 0;
}

int32_t COrvaMessenger::SyncMessageDropped(const tqn_xmpp::XmppMessageData& record) {
  if (auto* adaptor = member_as<XMSHistoryMessageAdaptor>(M::XMSHistoryMessageAdaptor)) {
    adaptor->MessageReady(record.xmsContext.messageTime, KeyOf(record.xmsContext));
  }
  return 1;
}

int32_t COrvaMessenger::ProcessUnsupportMessage(IOrvaMessage* message, const XMSMessageID_s& key,
                                                const tqn_xmpp::XMSMessageContext& context) {
  if (message == nullptr) {
    JVT_LOG(1) << "[COrvaMessenger::ProcessUnsupportMessage] Error! pMsg is NULL";
    HandleProcessUnsupportMessageFail(context, nullptr, key);
    return 0;
  }
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  auto* own = dynamic_cast<COrvaMessage*>(message);
  // The data model writes the row before it swaps the objects: a refused write leaves the
  // stored copy as it was and the message still ours to free.
  if (data == nullptr || own == nullptr || !data->ReplaceMessage(own)) {
    JVT_LOG(1) << "[COrvaMessenger::ProcessUnsupportMessage] Error! Failed to update message to DB!";
    HandleProcessUnsupportMessageFail(context, message, key);
    return 0;
  }
  if (IOrvaFile* file = own->PeekFile()) {
    AttachStoredDownloadInfo(data, file);
    data->SaveMessageFile(own);
  }
  if (auto* adaptor = member_as<XMSHistoryMessageAdaptor>(M::XMSHistoryMessageAdaptor)) {
    adaptor->MessageReady(context.messageTime, key);
  }
  return 1;
}

void COrvaMessenger::HandleProcessUnsupportMessageFail(const tqn_xmpp::XMSMessageContext& context,
                                                       IOrvaMessage* message, const XMSMessageID_s& key) {
  JVT_LOG(1) << "[COrvaMessenger::HandleProcessUnsupportMessageFail] Error! Failed to update message to DB!";
  if (auto* adaptor = member_as<XMSHistoryMessageAdaptor>(M::XMSHistoryMessageAdaptor)) {
    adaptor->MessageReady(context.messageTime, key);
  }
  if (message != nullptr) FreeReceivedMessage(message);
}

}  // namespace ns_orva_messager
