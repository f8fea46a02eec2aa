// The chat session's constructor and its plain accessors (the destructor lives with the
// session's own cache in MMOrvaChatSession.cc).
#include "kestrinptappmodule/mmessager/MMMessengerInterfaces.h"
#include "kestrinptappmodule/mmessager/MMMessageInterfaces.h"
#include "kestrinptappmodule/mmessager/MMOrvaChatSession.h"

namespace ns_orva_messager {

COrvaChatSession::COrvaChatSession(IOrvaBuddyContainer* buddies, IOrvaGroupContainer* groups,
                                   IOrvaMessageContainer* messages, IOrvaChatSessionSink* sink)
    : m_pBuddyContainer(buddies), m_pGroupContainer(groups), m_pMessageContainer(messages), m_pSink(sink) {}

const Jvt::CStringW& COrvaChatSession::GetSessionID() const { return m_sessionID; }
bool COrvaChatSession::IsGroup() const { return m_isGroup != 0; }
IOrvaBuddy* COrvaChatSession::GetSessionBuddy() {
  if (m_isGroup || m_sessionID.IsEmpty() || !m_pBuddyContainer) return nullptr;
  return m_pBuddyContainer->GetBuddyByJID(m_sessionID, 1);
}
IOrvaGroup* COrvaChatSession::GetSessionGroup() {
  if (!m_isGroup || m_sessionID.IsEmpty() || !m_pGroupContainer) return nullptr;
  return m_pGroupContainer->GetGroupByID(m_sessionID);
}
IOrvaMessage* COrvaChatSession::GetLastMessage() {
  if (m_lastMessageID.IsEmpty() || !m_pMessageContainer) return nullptr;
  return m_pMessageContainer->GetMessage(m_sessionID, m_lastMessageID);
}
int32_t COrvaChatSession::GetMessageCount() const { return static_cast<int32_t>(m_messages.size()); }
int32_t COrvaChatSession::GetUnreadMessageCount() const { return static_cast<int32_t>(m_unReadMsgCount); }
bool COrvaChatSession::HasMoreMessagesInDB() const { return m_dbHasMore != 0; }
int64_t COrvaChatSession::GetReadedTime() const { return m_readedMsgTime; }
IOrvaMessage* COrvaChatSession::GetMessageAt(int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= m_messages.size()) return nullptr;
  return GetMessageById(m_messages[static_cast<size_t>(index)]);
}
IOrvaMessage* COrvaChatSession::GetMessageById(const Jvt::CStringW& messageId) {
  return m_pMessageContainer ? m_pMessageContainer->GetMessage(m_sessionID, messageId) : nullptr;
}
bool COrvaChatSession::containMoreMessages() const { return m_serverMore || m_localMore; }
bool COrvaChatSession::IsNewestPageRequested() const { return m_newestPageRequested != 0; }
void COrvaChatSession::ClearHistorySynced() { m_historySynced = 0; }
int32_t COrvaChatSession::GetSessionTime(Jvt::Time& outTime) const {
  outTime = m_sessionTime;
  return 1;
}
int32_t COrvaChatSession::GetKeywordMatchPosition() const { return m_keywordMatchPos; }
Jvt::CStringW COrvaChatSession::GetListenerSessionID() { return m_sessionID; }
void COrvaChatSession::SetOneToOneSessionID(const Jvt::CStringW& sessionId) {
  m_sessionID = sessionId;
  m_isGroup = 0;
}
void COrvaChatSession::SetGroupSessionID(const Jvt::CStringW& sessionId) {
  m_sessionID = sessionId;
  m_isGroup = 1;
}
void COrvaChatSession::InitUnreadCount(uint32_t count) { m_unReadMsgCount = count; }
void COrvaChatSession::SetLastMessageId(const Jvt::CStringW& messageId) { m_lastMessageID = messageId; }

}  // namespace ns_orva_messager
