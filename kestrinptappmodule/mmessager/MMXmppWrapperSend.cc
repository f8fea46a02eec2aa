// Outgoing chat messages: the record built from a prepared message, the hand-over to the IM or
// group-chat manager, the messages waiting for the server's acknowledgement, and the host's
// activation and network notices, which may start a sign-on.
#include <string>
#include <utility>

#include "kestrinptappmodule/mmessager/MMBuddyInterfaces.h"
#include "kestrinptappmodule/mmessager/MMDataContainers.h"
#include "kestrinptappmodule/mmessager/MMMessengerInterfaces.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/MMVCardMgr.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"
#include "kestrinptappmodule/mmessager/OrvaFile.h"
#include "outside/jvt/jvt_log.h"

namespace ns_orva_messager {

namespace {

Jvt::CStringW Decimal(int64_t value) { return Jvt::CStringW(std::to_wstring(value).c_str()); }

enum class SendKind { Send, SendGiphy, Resend, ResendGiphy };

const char* SendLogName(SendKind kind) {
  switch (kind) {
    case SendKind::Send: return "[COrvaMMXmppWrapper::SendIM] toJID= ";
    case SendKind::SendGiphy: return "[COrvaMMXmppWrapper::SendIMForGiphy] toJID= ";
    default: return "[COrvaMMXmppWrapper::ResendIM] toJID= ";
  }
}

// The file fields of the record by message type; nothing without a file.
void FillFileFields(COrvaMessage* message, tqn_xmpp::XmppMessageData& msg) {
  IOrvaFile* file = message->PeekFile();
  if (file == nullptr) {
    if (message->m_type == MessageType_Text) msg.fileKind = 1;
    return;
  }
  // The record's web id is the file's message-file id and its storage id the web-file id, as
  // the receiving side reads them.
  switch (message->m_type) {
    case MessageType_Text:
      msg.fileKind = 1;
      break;
    case MessageType_PictureJpeg:
    case MessageType_PicturePng:
    case MessageType_PictureGif:
      msg.fileKind = COrvaMMXmppWrapper::ContentKindOfMessageType(message->m_type);
      msg.fileWebId = file->GetMessageFileId();
      msg.fileStorageId = file->GetWebFileId();
      msg.fileSize = Decimal(static_cast<int64_t>(file->GetFileSize()));
      msg.fileName = file->GetFileName();
      if (file->IsPictureTagged()) msg.pictureFlag = 1;
      break;
    case MessageType_Audio:
      msg.fileKind = 4;
      msg.fileWebId = file->GetMessageFileId();
      if (COrvaAudioFile* audio = file->AsAudioFile()) {
        msg.duration = Decimal(audio->GetMediaLength());
        msg.fileName = file->GetFileName();
      }
      break;
    case MessageType_Video:
      msg.fileKind = 2;
      msg.fileWebId = file->GetMessageFileId();
      if (COrvaVideoFile* video = file->AsVideoFile()) {
        msg.duration = Decimal(video->GetMediaLength());
        msg.fileName = file->GetFileName();
      }
      break;
    case MessageType_OtherFile:
      msg.fileKind = 5;
      msg.fileWebId = file->GetMessageFileId();
      msg.fileStorageId = file->GetWebFileId();
      msg.fileName = file->GetFileName();
      if (file->AsRawFile() != nullptr) msg.fileSize = Decimal(static_cast<int64_t>(file->GetFileSize()));
      break;
    case MessageType_CodeSnippet:
      msg.fileKind = 14;
      msg.fileStorageId = file->GetWebFileId();
      if (!file->GetMessageFileId().IsEmpty()) msg.fileWebId = file->GetMessageFileId();
      msg.fileSize = Decimal(static_cast<int64_t>(file->GetFileSize()));
      msg.fileName = file->GetFileName();
      break;
    case MessageType_CloudDriveFile:
      msg.fileKind = 16;
      msg.fileStorageId = file->GetWebFileId();
      msg.fileSize = Decimal(static_cast<int64_t>(file->GetFileSize()));
      msg.fileName = file->GetFileName();
      if ((message->m_flags & MessageFlag_E2E) == 0) {
        if (COrvaIntegrationFile* cloud = file->AsIntegrationFile()) {
          msg.integrationInfo.kind = cloud->info.type;
          msg.integrationInfo.texts[0] = cloud->info.fileId;
          msg.integrationInfo.texts[1] = cloud->info.previewUrl;
          msg.integrationInfo.texts[2] = cloud->info.downloadUrl;
          msg.integrationInfo.texts[3] = cloud->info.thumbnailUrl;
          msg.integrationInfo.texts[4] = cloud->info.fileName;
          msg.integrationInfo.size = static_cast<int32_t>(cloud->info.fileSize);
          msg.unused5236 = 0;
        }
      }
      break;
    default:
      break;
  }
}

}  // namespace

void COrvaMMXmppWrapper::FillSenderTexts(const IOrvaBuddy& me, tqn_xmpp::XmppMessageData& msg) {
  const Jvt::CStringW phone = me.GetPhoneNumber();
  const Jvt::CStringW email = me.GetEmail();
  Jvt::CStringW name = me.GetDisplayName();
  if (name.IsEmpty()) name = !email.IsEmpty() ? email : phone;
  msg.senderPhone = phone;
  msg.senderName = name;
  msg.senderEmail = email;
}

void COrvaMMXmppWrapper::BuildOutgoingRecord(COrvaMessage* message, tqn_xmpp::XmppMessageData& msg,
                                             const IOrvaBuddy* me, const IOrvaBuddy* receiver) {
  if (message == nullptr) return;
  msg.type = message->m_groupJid.IsEmpty() ? 1 : 4;
  msg.messageId = message->m_messageId;
  msg.supportLevel = static_cast<int64_t>(message->m_featureBits);
  msg.msgFlags = message->HasSendOption() ? 1 : 0;
  msg.unused572 = 0;
  msg.msgFlagBit4 = message->IsClientComposed() ? 1 : 0;
  msg.isMyNote = message->IsMyNote() ? 1 : 0;
  msg.from = message->m_senderJid;
  msg.to = message->m_receiverJid;
  if (m_sink != nullptr) msg.resource = m_sink->GetMyResource();

  const tqn_xmpp::MessageBodyData& body = message->m_e2ePayload;
  const bool encrypted = body.HasTypedPart() && body.IsType5Or20Or23();
  msg.body = encrypted ? message->m_e2eSendBody : message->m_body;
  if (encrypted && body.bodyKind != 1 && body.partB.kind == 0) msg.e2eStoreKind = message->m_groupJid.IsEmpty() ? 35 : 50;
  if (body.IsType9()) {
    msg.e2eStoreKind = 35;
    msg.e2eText = message->m_e2eSendBody;
  }
  msg.outgoing = 1;
  if (me != nullptr) FillSenderTexts(*me, msg);
  msg.atList = message->m_atList;
  msg.history.clear();
  for (const EmbeddedMessage_s& entry : message->m_embedded) {
    tqn_xmpp::XmppHistoryItem item;
    item.body = entry.body;
    item.senderName = entry.senderName;
    item.senderJid = entry.senderJid;
    item.time = static_cast<int32_t>(entry.time);
    msg.history.push_back(item);
  }
  message->CopyExtensionToStanza(msg);
  msg.bodyPart = body;
  if (receiver != nullptr) msg.receiverInfo = receiver->GetPhoneNumber();
  FillFileFields(message, msg);
  msg.prevServerTime = Decimal(message->m_prevServerTime);
  msg.serverTime = message->m_serverTime;
  msg.sessionExtra.pushText = message->m_snsText;
  msg.sessionExtra.list = message->m_snsValues;
  msg.sessionExtra.value = message->m_snsCount;
}

int32_t COrvaMMXmppWrapper::HandOver(int kind, COrvaMessage* message, IOrvaBuddyContainer* buddies,
                                     const IMMessageData* giphy) {
  const SendKind how = static_cast<SendKind>(kind);
  if (message == nullptr || m_client == nullptr || buddies == nullptr) return 3;
  const IOrvaBuddy* me = buddies->GetVCardMgr();
  const IOrvaBuddy* receiver =
      message->m_receiverJid.IsEmpty() ? nullptr : buddies->GetBuddyByJID(message->m_receiverJid, 1);
  if (me == nullptr) return 3;
  // Ids, types and lengths only: a body never goes into the log.
  JVT_LOG(1) << SendLogName(how) << message->m_receiverJid << " type:" << message->m_type
             << " message length=" << message->m_body.GetLength() << " file="
             << (message->PeekFile() != nullptr ? message->PeekFile()->GetMessageFileId() : Jvt::CStringW(L"NULL"))
             << " GroupID=" << message->m_groupJid;

  tqn_xmpp::XmppMessageData msg;
  BuildOutgoingRecord(message, msg, me, receiver);
  if (giphy != nullptr) IMMessageDataToRecord(*giphy, msg);
  const bool resend = how == SendKind::Resend || how == SendKind::ResendGiphy;
  int32_t result = 0;
  if (!message->m_groupJid.IsEmpty()) {
    tqn_xmpp::ITQNGroupChatMgr* mgr = m_client->GetGroupChatMgr();
    if (mgr == nullptr) return 3;
    msg.to = message->m_groupJid;
    result = resend ? mgr->Resend(&msg) : mgr->Send(&msg);
  } else {
    tqn_xmpp::ITQNXmppIMMgr* mgr = m_client->GetIMMgr();
    if (mgr == nullptr) return 3;
    result = resend ? mgr->Resend(&msg) : mgr->Send(&msg);
  }
  message->m_messageId = msg.messageId;
  if (giphy == nullptr && message->PeekFile() != nullptr) message->PeekFile()->SetMessageId(msg.messageId);
  if (!msg.messageId.IsEmpty()) {
    m_pendingMessages.emplace(msg.messageId, PendingMessageInfo{message->GetSessionID(), Jvt::Time::Now()});
  }
  return result;
}

int32_t COrvaMMXmppWrapper::SendIM(COrvaMessage* message, IOrvaBuddyContainer* buddies) {
  return HandOver(static_cast<int>(SendKind::Send), message, buddies, nullptr);
}

int32_t COrvaMMXmppWrapper::SendIMForGiphy(COrvaMessage* message, IOrvaBuddyContainer* buddies,
                                           const IMMessageData& item) {
  return HandOver(static_cast<int>(SendKind::SendGiphy), message, buddies, &item);
}

int32_t COrvaMMXmppWrapper::ResendIM(COrvaMessage* message, IOrvaBuddyContainer* buddies) {
  return HandOver(static_cast<int>(SendKind::Resend), message, buddies, nullptr);
}

int32_t COrvaMMXmppWrapper::ResendIM(COrvaMessage* message, IOrvaBuddyContainer* buddies, const IMMessageData& item) {
  return HandOver(static_cast<int>(SendKind::ResendGiphy), message, buddies, &item);
}

bool COrvaMMXmppWrapper::TakePendingMessageInfo(const Jvt::CStringW& messageId, PendingMessageInfo& out) {
  if (messageId.IsEmpty()) return false;
  auto it = m_pendingMessages.find(messageId);
  if (it == m_pendingMessages.end()) return false;
  out = it->second;
  m_pendingMessages.erase(it);
  return true;
}

bool COrvaMMXmppWrapper::TakePendingMessageInfo(const Jvt::CStringW& messageId) {
  PendingMessageInfo ignored;
  return TakePendingMessageInfo(messageId, ignored);
}

// Both take the map out before telling the messenger: what it does on a report (a resend the
// user starts from the failure notice) may put new entries in, and those stay.
void COrvaMMXmppWrapper::FailPendingMessages() {
  if (m_sink == nullptr) return;
  const auto pending = std::exchange(m_pendingMessages, {});
  for (const auto& [messageId, record] : pending) m_sink->AddMessageToRetryList(record.sessionId, messageId);
}

void COrvaMMXmppWrapper::ReportPendingMessagesFailed() {
  const auto pending = std::exchange(m_pendingMessages, {});
  if (m_sink == nullptr) return;
  for (const auto& [messageId, record] : pending) m_sink->OnMessageSendFailed(record.sessionId, messageId);
}

void COrvaMMXmppWrapper::ReportMessagesToResendFailed() {
  const auto held = std::exchange(m_resendAfterSignOn, {});
  if (m_sink == nullptr) return;
  for (const auto& [messageId, record] : held) m_sink->OnMessageSendFailed(record.sessionId, messageId);
}

void COrvaMMXmppWrapper::NotifyAppActive(int32_t value) {
  JVT_LOG(1) << "[COrvaMMXmppWrapper::NotifyAppActive] active:" << m_appActive;
  m_appActive = 1;
  m_reconnectInterval = 0;
  m_serverAsked = 0;
  ResetReconnectBackoff();
  if (m_client != nullptr && IsXmppConnected()) {
    m_client->SetAppActive(value);
  } else if (!m_streamConflict && !m_forceSignout && m_networkAvailable && !m_connecting) {
    DoSignOn();
  }
}

void COrvaMMXmppWrapper::NotifyNetworkDown(bool down) { NotifyNetworkState(down ? 0 : 1); }

void COrvaMMXmppWrapper::NotifyNetworkState(int32_t available) {
  m_networkAvailable = available;
  if (available) {
    if (!CanReconnect()) return;
    m_reconnectInterval = 0;
    m_serverAsked = 0;
    ResetReconnectBackoff();
    if (!m_streamConflict && !m_forceSignout && !m_connecting) DoSignOn();
    return;
  }
  if (!m_connecting) return;
  m_reconnectInterval = 0;
  m_serverAsked = 0;
  ResetReconnectBackoff();
  FailPendingMessages();
  ResetConnectionState();
  if (m_sink != nullptr) m_sink->OnConnectReturn(18, Jvt::Time(), Jvt::CStringA());
}

}  // namespace ns_orva_messager
