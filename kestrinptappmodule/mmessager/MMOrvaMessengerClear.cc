// Clearing conversations and deleting single messages. The server's stored history goes through
// the history sync helper (its deletion request); the local copy through the IM data. A chat
// session also hands the messenger its own writes to the database here.
#include "kestrinptappmodule/mmessager/MMOrvaChatSession.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessageHistorySyncHelper.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/messenger_db.h"

namespace ns_orva_messager {
namespace {

using M = MessengerMember;

// A newest message further ahead of the server's clock than this is not trusted as the end.
constexpr int64_t kClearEndMaxAheadMs = 60000;

// The message's time-stamp text (decimal ms since 1970) read back; 0 when it does not parse.
int64_t MessageTimeStampMs(IOrvaMessage* message) {
  if (message == nullptr) return 0;
  auto* own = dynamic_cast<COrvaMessage*>(message);
  if (own == nullptr) return message->GetServerTime();
  int64_t value = 0;
  return Jvt::StringToInt64(own->m_serverTime.view(), &value) ? value : 0;
}

COrvaMessageHistorySyncHelper* HistoryHelperOfMessenger(COrvaMessenger* messenger) {
  auto* syncUtil = messenger->member_as<COrvaMSGDataSyncUtil>(M::DataSyncUtil);
  return syncUtil != nullptr ? syncUtil->GetHistorySyncHelper() : nullptr;
}

// The helper takes its request in the history request's record: the message id rides in its
// text, the count in its maximum.
bool SendHistoryDeletion(COrvaMessageHistorySyncHelper* helper, const SessionHistoryQuery_s& query) {
  HistoryRequestItem_s item;
  item.sessionId = query.sessionId;
  item.isGroup = query.isGroup;
  item.begin = query.startTime;
  item.end = query.endTime;
  item.maxCount = query.count;
  item.text = query.messageId;
  Jvt::CStringW requestId;
  return helper->RequestToDeleteMessage(item, requestId);
}

}  // namespace

int32_t COrvaMessenger::ClearAllMessage() {
  JVT_LOG(1) << "[COrvaMessenger::ClearAllMessage]";
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (data == nullptr) return 0;
  data->ClearAllMessages();
  return 1;
}

int32_t COrvaMessenger::DeleteOneMessageOfSession(IOrvaChatSession* session, IOrvaMessage* message, int32_t isRevoke) {
  if (session == nullptr || message == nullptr) return 0;
  const int64_t stamp = MessageTimeStampMs(message);
  JVT_LOG(1) << "[COrvaMessenger::DeleteOneMessageOfSession] Session:" << session->GetSessionID()
             << " MSGID:" << message->GetMessageID() << " IsRevoke:" << isRevoke << " TimeStamp:" << stamp;
  COrvaMessageHistorySyncHelper* helper = HistoryHelperOfMessenger(this);
  if (helper == nullptr) return 0;
  SessionHistoryQuery_s query;
  query.sessionId = session->GetSessionID();
  query.isGroup = session->IsGroup() ? 1 : 0;
  query.messageId = message->GetMessageID();
  query.count = 0;
  query.endTime = stamp;
  query.startTime = stamp;
  return SendHistoryDeletion(helper, query) ? 1 : 0;
}

int32_t COrvaMessenger::HistoryMessage_ClearMessage(const Jvt::CStringW& sessionId) {
  return HistoryMessage_ClearSession(FindSessionByID(sessionId));
}

int32_t COrvaMessenger::HistoryMessage_ClearSession(IOrvaChatSession* session) {
  // 1.
  COrvaMessageHistorySyncHelper* helper = HistoryHelperOfMessenger(this);
  if (session == nullptr || helper == nullptr) return 0;
  // 2.
  SessionHistoryQuery_s query;
  query.sessionId = session->GetSessionID();
  query.isGroup = session->IsGroup() ? 1 : 0;
  query.count = 0;
  query.startTime = 0;
  // 3, 4. A newest message stamped well ahead of the server's clock would clear messages still
  // to come.
  query.endTime = MessageTimeStampMs(session->GetLastMessage());
  const int64_t now = GetServerTimeMsNextSecond();
  if (query.endTime <= 0) {
    query.endTime = now;
    JVT_LOG(1) << "[COrvaMessenger::HistoryMessage_ClearMessage] sessionID:" << query.sessionId
               << ", req_item._tm_end:" << query.endTime;
  } else if (query.endTime - now > kClearEndMaxAheadMs) {
    JVT_LOG(1) << "[COrvaMessenger::HistoryMessage_ClearMessage] sessionID:" << query.sessionId
               << ",req_item._tm_end:" << query.endTime << ", tm_now:" << now;
    query.endTime = now;
  }
  // 5.
  return SendHistoryDeletion(helper, query) ? 1 : 0;
}

int32_t COrvaMessenger::ClearAllMessagesOfSession(IOrvaChatSession* session) {
  if (session == nullptr) return 0;
  JVT_LOG(1) << "[COrvaMessenger::ClearAllMessagesOfSession] Session:" << session->GetSessionID();
  HistoryMessage_ClearSession(session);
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  auto* own = dynamic_cast<COrvaChatSession*>(session);
  return data != nullptr && own != nullptr ? data->ReleaseSessionMessages(own) : 0;
}

int32_t COrvaMessenger::SyncSessionToDB(IOrvaChatSession* session, int32_t refreshList, int32_t value) {
  if (session == nullptr) return 0;
  JVT_LOG(1) << "[COrvaMessenger::SyncSessionToDB] Session:" << session->GetSessionID()
             << " New unread count:" << session->GetUnreadMessageCount();
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (auto* own = dynamic_cast<COrvaChatSession*>(session); own != nullptr && data != nullptr) data->SaveSession(own, value);
  if (refreshList != 0) MarkSessionsForSort();
  return 1;
}

void COrvaMessenger::StoreSessionReadedTime(IOrvaChatSession* session, int32_t a, int32_t b) {
  (void)a;
  (void)b;
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (session == nullptr || data == nullptr || data->GetMsgDB() == nullptr) return;
  data->GetMsgDB()->StoreSessionReadTime(session->GetSessionID(), session->GetReadedTime());
}

void COrvaMessenger::ForwardToOptionalMember(int32_t value) {
  // The optional member is never set in this build; its first operation is not known here.
  (void)value;
}

}  // namespace ns_orva_messager
