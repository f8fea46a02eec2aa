// The chat session's operations that are not built yet. Each answers its missing value (0,
// false, null, empty or nothing) and writes one level-3 line per operation and process that
// names it. A change that builds an operation moves its definition out of this file. The
// constructor and the plain accessors at the top are built (the destructor lives with the
// session's own cache in MMOrvaChatSession.cc).
#include "kestrinptappmodule/mmessager/MMMessengerInterfaces.h"
#include "kestrinptappmodule/mmessager/MMMessageInterfaces.h"
#include "kestrinptappmodule/mmessager/MMNotBuilt.h"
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

// ---- Not built yet.

void COrvaChatSession::CheckAutoDownloadForMessage(const Jvt::CStringW& messageId) { NotBuilt("COrvaChatSession::CheckAutoDownloadForMessage"); (void)messageId; }
bool COrvaChatSession::ResendPendingMessage(const Jvt::CStringW& messageId, int32_t flag) { NotBuilt("COrvaChatSession::ResendPendingMessage"); (void)messageId; (void)flag; return false; }
bool COrvaChatSession::ResendGiphyMessage(const Jvt::CStringW& messageId) { NotBuilt("COrvaChatSession::ResendGiphyMessage"); (void)messageId; return false; }
bool COrvaChatSession::ResendPendingE2EImageMessage(const Jvt::CStringW& messageId, const Jvt::CStringW& plainBody, const ImagePreview_s& preview) { NotBuilt("COrvaChatSession::ResendPendingE2EImageMessage"); (void)messageId; (void)plainBody; (void)preview; return false; }
int32_t COrvaChatSession::DownloadFileForMessage(const Jvt::CStringW& messageId, const Jvt::CStringW& localPath) { NotBuilt("COrvaChatSession::DownloadFileForMessage"); (void)messageId; (void)localPath; return 0; }
int32_t COrvaChatSession::ForwardValueToPeer(int32_t value) { NotBuilt("COrvaChatSession::ForwardValueToPeer"); (void)value; return 0; }
int32_t COrvaChatSession::RevokeMessageByXMPPGuid(const Jvt::CStringW& guid, int32_t flag) { NotBuilt("COrvaChatSession::RevokeMessageByXMPPGuid"); (void)guid; (void)flag; return 0; }
int32_t COrvaChatSession::EditMessageByXMPPGuid(const Jvt::CStringW& guid) { NotBuilt("COrvaChatSession::EditMessageByXMPPGuid"); (void)guid; return 0; }
bool COrvaChatSession::DeleteMessage(const Jvt::CStringW& messageId) { NotBuilt("COrvaChatSession::DeleteMessage"); (void)messageId; return false; }
bool COrvaChatSession::RemoveMessage(const Jvt::CStringW& messageId, int32_t countUnread) { NotBuilt("COrvaChatSession::RemoveMessage"); (void)messageId; (void)countUnread; return false; }
bool COrvaChatSession::DeleteMessageForTimedChat(const Jvt::CStringW& messageId) { NotBuilt("COrvaChatSession::DeleteMessageForTimedChat"); (void)messageId; return false; }
int32_t COrvaChatSession::SendAddonCommandDefault(const Jvt::CStringW& command, int32_t value1, int32_t value2) { NotBuilt("COrvaChatSession::SendAddonCommandDefault"); (void)command; (void)value1; (void)value2; return 0; }
int32_t COrvaChatSession::SendAddonCommand(const Jvt::CStringW& command, int32_t value1, int32_t value2, int32_t flag) { NotBuilt("COrvaChatSession::SendAddonCommand"); (void)command; (void)value1; (void)value2; (void)flag; return 0; }
bool COrvaChatSession::OnRevokeMessage(const Jvt::CStringW& messageId, const Jvt::CStringW& serverTimeText, int32_t offline, int32_t history) { NotBuilt("COrvaChatSession::OnRevokeMessage"); (void)messageId; (void)serverTimeText; (void)offline; (void)history; return false; }
bool COrvaChatSession::InternalDeleteMessage(const Jvt::CStringW& messageId, int32_t notify, int32_t countUnread) { NotBuilt("COrvaChatSession::InternalDeleteMessage"); (void)messageId; (void)notify; (void)countUnread; return false; }
bool COrvaChatSession::MinusUnreadDueToDeleteBefore(const Jvt::CStringW& messageId) { NotBuilt("COrvaChatSession::MinusUnreadDueToDeleteBefore"); (void)messageId; return false; }
IOrvaMessage* COrvaChatSession::FindCachedMessageByXMPPGuid(const Jvt::CStringW& guid) { NotBuilt("COrvaChatSession::FindCachedMessageByXMPPGuid"); (void)guid; return nullptr; }
void COrvaChatSession::UpdateE2EStateByXMPPGuid(int32_t resultCode, const Jvt::CStringW& memberJid, const Jvt::CStringW& guid, IOrvaMessage*& outMessage) { NotBuilt("COrvaChatSession::UpdateE2EStateByXMPPGuid"); (void)resultCode; (void)memberJid; (void)guid; (void)outMessage; }
void COrvaChatSession::E2Ev2_OnKeyResponsed(const E2EKeyResponse_s& key, std::vector<IOrvaMessage*>& outMessages) { NotBuilt("COrvaChatSession::E2Ev2_OnKeyResponsed"); (void)key; (void)outMessages; }
void COrvaChatSession::GetMessagesWaitingForKey(const E2EKeyResponse_s& key, std::vector<IOrvaMessage*>& outMessages) { NotBuilt("COrvaChatSession::GetMessagesWaitingForKey"); (void)key; (void)outMessages; }
}  // namespace ns_orva_messager
