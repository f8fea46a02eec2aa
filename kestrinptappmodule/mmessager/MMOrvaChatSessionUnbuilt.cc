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

// Only the pointers are stored. The session has no id yet, so GetSessionBuddy and GetSessionGroup
// answer null until one of the id setters has run. The lookups below accept a null container and
// answer null, and startSyncRequest refuses to run without a sink.
COrvaChatSession::COrvaChatSession(IOrvaBuddyContainer* buddies, IOrvaGroupContainer* groups,
                                   IOrvaMessageContainer* messages, IOrvaChatSessionSink* sink)
    : m_pBuddyContainer(buddies), m_pGroupContainer(groups), m_pMessageContainer(messages), m_pSink(sink) {}

// Gives a reference to the member, so a caller that keeps it sees a later change of the id and
// must not use it after the session is gone.
const Jvt::CStringW& COrvaChatSession::GetSessionID() const { return m_sessionID; }
bool COrvaChatSession::IsGroup() const { return m_isGroup != 0; }
IOrvaBuddy* COrvaChatSession::GetSessionBuddy() {
  // In a one-to-one chat the session id is itself the buddy's JID, which is why it serves as the
  // lookup key. A group session answers null here, just as a one-to-one session does in
  // GetSessionGroup.
  if (m_isGroup || m_sessionID.IsEmpty() || !m_pBuddyContainer) return nullptr;
  return m_pBuddyContainer->GetBuddyByJID(m_sessionID, 1);
}
IOrvaGroup* COrvaChatSession::GetSessionGroup() {
  if (!m_isGroup || m_sessionID.IsEmpty() || !m_pGroupContainer) return nullptr;
  return m_pGroupContainer->GetGroupByID(m_sessionID);
}
IOrvaMessage* COrvaChatSession::GetLastMessage() {
  // The last message is kept as an id and looked up at each call, so no pointer can go stale in
  // the session. The id need not be in m_messages, and the result depends on the container still
  // knowing it.
  if (m_lastMessageID.IsEmpty() || !m_pMessageContainer) return nullptr;
  return m_pMessageContainer->GetMessage(m_sessionID, m_lastMessageID);
}
// Counts the ids cached in this session, which can be fewer than the chat holds in the database or
// on the server.
int32_t COrvaChatSession::GetMessageCount() const { return static_cast<int32_t>(m_messages.size()); }
int32_t COrvaChatSession::GetUnreadMessageCount() const { return static_cast<int32_t>(m_unReadMsgCount); }
bool COrvaChatSession::HasMoreMessagesInDB() const { return m_dbHasMore != 0; }
int64_t COrvaChatSession::GetReadedTime() const { return m_readedMsgTime; }
IOrvaMessage* COrvaChatSession::GetMessageAt(int32_t index) {
  // The negative test comes before the cast, since -1 as size_t would be a huge number. With three
  // cached ids, 0 to 2 are valid, and -1 or 3 gives null. Index 0 is the oldest entry, as the
  // merges walk downwards to reach older messages. A valid index can still give null when the
  // container has no message for the id.
  if (index < 0 || static_cast<size_t>(index) >= m_messages.size()) return nullptr;
  return GetMessageById(m_messages[static_cast<size_t>(index)]);
}
// Asks the container and does not look into m_messages, so a result does not prove that the id is
// cached in this session. Code that needs the position as well, such as
// mergeAndLinkOnepageMessages, has to search the id list itself.
IOrvaMessage* COrvaChatSession::GetMessageById(const Jvt::CStringW& messageId) {
  return m_pMessageContainer ? m_pMessageContainer->GetMessage(m_sessionID, messageId) : nullptr;
}
// Either source is enough. m_serverMore follows the last successful history page, so after a short
// page only the local flag can still make this true.
bool COrvaChatSession::containMoreMessages() const { return m_serverMore || m_localMore; }
bool COrvaChatSession::IsNewestPageRequested() const { return m_newestPageRequested != 0; }
// Undoes the mark that a successful history answer sets. The cached ids, the anchor and a pending
// request are left alone.
void COrvaChatSession::ClearHistorySynced() { m_historySynced = 0; }
// Always answers 1, so the result does not tell whether a session time was ever set.
int32_t COrvaChatSession::GetSessionTime(Jvt::Time& outTime) const {
  outTime = m_sessionTime;
  return 1;
}
int32_t COrvaChatSession::GetKeywordMatchPosition() const { return m_keywordMatchPos; }
// Returns a copy, unlike GetSessionID, so the caller's string stays the same when the session id
// changes.
Jvt::CStringW COrvaChatSession::GetListenerSessionID() { return m_sessionID; }
// The id and the group flag are set together because the pair decides which container is asked:
// the id alone would be looked up as the wrong kind. The cached ids, the last message id and the
// sync anchor are not reset, and from then on they are looked up under the new session id. The
// setter therefore belongs before the session is filled.
void COrvaChatSession::SetOneToOneSessionID(const Jvt::CStringW& sessionId) {
  m_sessionID = sessionId;
  m_isGroup = 0;
}
void COrvaChatSession::SetGroupSessionID(const Jvt::CStringW& sessionId) {
  m_sessionID = sessionId;
  m_isGroup = 1;
}
// Replaces the count instead of adding to it, so calling it twice with 5 leaves 5.
void COrvaChatSession::InitUnreadCount(uint32_t count) { m_unReadMsgCount = count; }
// Stores the id without checking that such a message exists; an unknown one shows only when
// GetLastMessage asks the container. An empty id means that there is no last message.
void COrvaChatSession::SetLastMessageId(const Jvt::CStringW& messageId) { m_lastMessageID = messageId; }

// ---- Not built yet.

bool COrvaChatSession::QueryMessages(std::vector<IOrvaMessage*>& outMessages, int32_t count) { NotBuilt("COrvaChatSession::QueryMessages"); (void)outMessages; (void)count; return false; }
bool COrvaChatSession::QueryMessagesByPage(std::vector<IOrvaMessage*>& outMessages, int32_t offset, int32_t count, int32_t reload, int64_t& outFirstPageTime) { NotBuilt("COrvaChatSession::QueryMessagesByPage"); (void)outMessages; (void)offset; (void)count; (void)reload; (void)outFirstPageTime; return false; }
bool COrvaChatSession::GetNewestPageRequest(std::vector<Jvt::CStringW>& outIds, Jvt::CStringW& outRequestId, int32_t& outIsLocal, int32_t count) { NotBuilt("COrvaChatSession::GetNewestPageRequest"); (void)outIds; (void)outRequestId; (void)outIsLocal; (void)count; return false; }
bool COrvaChatSession::GetLocalNewestPage(std::vector<Jvt::CStringW>& outIds, int32_t count) { NotBuilt("COrvaChatSession::GetLocalNewestPage"); (void)outIds; (void)count; return false; }
bool COrvaChatSession::GetPrevPageRequest(const Jvt::CStringW& startMessageId, std::vector<Jvt::CStringW>& outIds, Jvt::CStringW& outRequestId, int32_t& outIsLocal, int32_t count) { NotBuilt("COrvaChatSession::GetPrevPageRequest"); (void)startMessageId; (void)outIds; (void)outRequestId; (void)outIsLocal; (void)count; return false; }
bool COrvaChatSession::GetLocalPrevPage(const Jvt::CStringW& startMessageId, std::vector<Jvt::CStringW>& outIds, int32_t count) { NotBuilt("COrvaChatSession::GetLocalPrevPage"); (void)startMessageId; (void)outIds; (void)count; return false; }
bool COrvaChatSession::GetMessageIdsBefore(const Jvt::CStringW& messageId, std::vector<Jvt::CStringW>& outIds, int32_t count) { NotBuilt("COrvaChatSession::GetMessageIdsBefore"); (void)messageId; (void)outIds; (void)count; return false; }
void COrvaChatSession::finishedSyncRequest() { NotBuilt("COrvaChatSession::finishedSyncRequest"); }
bool COrvaChatSession::FetchLocaldbMessages(std::vector<IOrvaMessage*>& outMessages, int32_t offset, int32_t count) { NotBuilt("COrvaChatSession::FetchLocaldbMessages"); (void)outMessages; (void)offset; (void)count; return false; }
bool COrvaChatSession::FetchLocaldbLinkedMessages(std::vector<Jvt::CStringW>& outIds, int32_t count) { NotBuilt("COrvaChatSession::FetchLocaldbLinkedMessages"); (void)outIds; (void)count; return false; }
bool COrvaChatSession::IsAnyNewMessagesForreload() { NotBuilt("COrvaChatSession::IsAnyNewMessagesForreload"); return false; }
bool COrvaChatSession::CancelSyncRequest(const Jvt::CStringW& requestId) { NotBuilt("COrvaChatSession::CancelSyncRequest"); (void)requestId; return false; }
bool COrvaChatSession::FetchMessageFromDB(int32_t count) { NotBuilt("COrvaChatSession::FetchMessageFromDB"); (void)count; return false; }
bool COrvaChatSession::NeedLoadDB(const Jvt::CStringW& startId, int32_t window) { NotBuilt("COrvaChatSession::NeedLoadDB"); (void)startId; (void)window; return false; }
bool COrvaChatSession::IsMessageInDBLoadedRange(const Jvt::CStringW& messageId) { NotBuilt("COrvaChatSession::IsMessageInDBLoadedRange"); (void)messageId; return false; }
bool COrvaChatSession::tryLoadMoreMessagesFromDb(const Jvt::CStringW& startId, int32_t window) { NotBuilt("COrvaChatSession::tryLoadMoreMessagesFromDb"); (void)startId; (void)window; return false; }
// Adds no ids. After an empty page the merges therefore go by what outIds already held, and with
// an empty list they pass an empty id or the start id on to checkIfMoreMessages.
bool COrvaChatSession::GetRequestedMessageIds(const Jvt::CStringW& startId, std::vector<Jvt::CStringW>& outIds, int32_t count) { NotBuilt("COrvaChatSession::GetRequestedMessageIds"); (void)startId; (void)outIds; (void)count; return false; }
void COrvaChatSession::checkIfMoreMessages(const Jvt::CStringW& firstId) { NotBuilt("COrvaChatSession::checkIfMoreMessages"); (void)firstId; }
// The older id comes first and the newer one second, the order in which FillFromCache passes them.
// That caller ignores the result and has already put the id into its list.
bool COrvaChatSession::LinkMessages(const Jvt::CStringW& previousId, const Jvt::CStringW& messageId) { NotBuilt("COrvaChatSession::LinkMessages"); (void)previousId; (void)messageId; return false; }
void COrvaChatSession::FixSysMSGZeroTime(IOrvaMessage* message) { NotBuilt("COrvaChatSession::FixSysMSGZeroTime"); (void)message; }
// Answers 0 for whatever message is passed. MergeWalk compares the answer with the page's end
// time, and startSyncRequest takes it as the start time, where 0 is not lowered any further.
int64_t COrvaChatSession::GetMessageSortTime(IOrvaMessage* message) { NotBuilt("COrvaChatSession::GetMessageSortTime"); (void)message; return 0; }
bool COrvaChatSession::IsDirtyPage(const Jvt::CStringW& startId, int32_t count) { NotBuilt("COrvaChatSession::IsDirtyPage"); (void)startId; (void)count; return false; }
bool COrvaChatSession::IsEnoughForFirstLoad(int32_t count) { NotBuilt("COrvaChatSession::IsEnoughForFirstLoad"); (void)count; return false; }
bool COrvaChatSession::GetEnoughNewMessages(std::vector<Jvt::CStringW>& outIds, int32_t count) { NotBuilt("COrvaChatSession::GetEnoughNewMessages"); (void)outIds; (void)count; return false; }
void COrvaChatSession::UpdateLastMessageFromCache() { NotBuilt("COrvaChatSession::UpdateLastMessageFromCache"); }
bool COrvaChatSession::startSyncRequest(const Jvt::CStringW& fromMessageId, Jvt::CStringW& outRequestId, int32_t first, int32_t count) { NotBuilt("COrvaChatSession::startSyncRequest"); (void)fromMessageId; (void)outRequestId; (void)first; (void)count; return false; }
void COrvaChatSession::OnQueryMicroserviceMessagesReturn(const std::vector<XMSMessageParam_s>& visible, const std::vector<XMSMessageParam_s>& all, COrvaChatSession* session, int32_t resultCode) { NotBuilt("COrvaChatSession::OnQueryMicroserviceMessagesReturn"); (void)visible; (void)all; (void)session; (void)resultCode; }
void COrvaChatSession::mergeAndLinkNewestMessages(const std::vector<XMSMessageParam_s>& all, const std::vector<XMSMessageParam_s>& visible, std::vector<Jvt::CStringW>& outIds) { NotBuilt("COrvaChatSession::mergeAndLinkNewestMessages"); (void)all; (void)visible; (void)outIds; }
void COrvaChatSession::mergeAndLinkOnepageMessages(const std::vector<XMSMessageParam_s>& all, const std::vector<XMSMessageParam_s>& visible, std::vector<Jvt::CStringW>& outIds) { NotBuilt("COrvaChatSession::mergeAndLinkOnepageMessages"); (void)all; (void)visible; (void)outIds; }
void COrvaChatSession::linkRemainingMessagesById(const Jvt::CStringW& messageId) { NotBuilt("COrvaChatSession::linkRemainingMessagesById"); (void)messageId; }
void COrvaChatSession::RememberSyncAnchor(const SyncAnchor_s& anchor) { NotBuilt("COrvaChatSession::RememberSyncAnchor"); (void)anchor; }
void COrvaChatSession::ClearSyncAnchor() { NotBuilt("COrvaChatSession::ClearSyncAnchor"); }
}  // namespace ns_orva_messager
