// The chat session's own cache (the ordered ids, the unread count and the read time) and its
// mentions, marks and keyword search. Paging, history sync and the message operations live
// with their own parts.
#include "kestrinptappmodule/mmessager/MMOrvaChatSession.h"
#include "kestrinptappmodule/mmessager/mark_message/UnreadDataAdaptorImpl.h"

#include <algorithm>

#include "kestrinptappmodule/mmessager/MMAtEventContainer.h"
#include "kestrinptappmodule/mmessager/MMBuddyInterfaces.h"
#include "kestrinptappmodule/mmessager/MMDataModelEvents.h"
#include "kestrinptappmodule/mmessager/MMGroupInterfaces.h"
#include "kestrinptappmodule/mmessager/MMMarkInterfaces.h"
#include "kestrinptappmodule/mmessager/MMMessageInterfaces.h"
#include "kestrinptappmodule/mmessager/MMMessengerInterfaces.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/MMVCardMgr.h"
#include "kestrinptappmodule/mmessager/MessagingExtras.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/jvt_time.h"

namespace ns_orva_messager {

namespace {

// The session holds message ids in order, while the messages themselves are fetched from the
// message container on demand, so a lookup can give null and the loops skip such ids. AddMessage
// places an id and adjusts the unread count, and the read methods move the read time forward or
// lower the count. Changes then go out through the sink, which stores the session and tells the
// server, while the mention container is refreshed against the new read time. The sink and the
// containers may be null, and most methods then do less or answer with an empty result.
constexpr int32_t kNoKeywordMatch = 2048;

// The message's server time as its text gives it; false when the text is no number. A message
// of another kind than the record answers its number.
bool ParsedServerTime(IOrvaMessage* message, int64_t& out) {
  if (auto* record = dynamic_cast<COrvaMessage*>(message)) {
    return Jvt::StringToInt64(record->m_serverTime.view(), &out);
  }
  out = message->GetServerTime();
  return true;
}

// Keeps a record's own text as it stands, even when it is not a number; other kinds of message
// have their number written out.
Jvt::CStringW ServerTimeText(IOrvaMessage* message) {
  if (auto* record = dynamic_cast<COrvaMessage*>(message)) return record->m_serverTime;
  return Jvt::CStringW(std::to_wstring(message->GetServerTime()));
}

bool IsFromDatabase(IOrvaMessage* message) {
  // A message of another kind than the record counts as not coming from the database.
  auto* record = dynamic_cast<COrvaMessage*>(message);
  return record != nullptr && record->m_fromDatabase == 1;
}

// The read flag in memory only: the message does not tell its session (that is
// OnMessageSetAsReaded's road) and is not stored here.
void SetReadFlag(IOrvaMessage* message) {
  if (auto* record = dynamic_cast<COrvaMessage*>(message)) record->m_isReaded = 1;
}

bool Contains(const std::vector<Jvt::CStringW>& list, const Jvt::CStringW& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// (whole seconds now) x 1000.
int64_t NowWholeSecondsMs() { return static_cast<int64_t>(Jvt::Time::Now().ToTimeT()) * 1000; }

// 0 for a find at the start, p + 1 for a find at p > 0, the no-match value for none.
int32_t FindScore(const Jvt::CStringW& piece, const Jvt::CStringW& text) {
  // A find at 1 scores 2 and one at 4 scores 5, so lower is better and 1 does not occur.
  const int at = piece.Find(text.GetString());
  if (at < 0) return kNoKeywordMatch;
  return at == 0 ? 0 : at + 1;
}

// Appends to out without clearing it, so two splits can share one list. Empty pieces are kept: an
// empty text gives one empty piece, and "a,,b" gives three.
void SplitTrimmed(const Jvt::CStringW& text, wchar_t sep, std::vector<Jvt::CStringW>& out) {
  const std::wstring_view v = text.view();
  size_t at = 0;
  while (true) {
    const size_t end = v.find(sep, at);
    Jvt::CStringW piece(v.substr(at, end == std::wstring_view::npos ? std::wstring_view::npos : end - at));
    piece.Trim();
    out.push_back(std::move(piece));
    if (end == std::wstring_view::npos) break;
    at = end + 1;
  }
}

// Sets the read flag (memory only) of every cached unread message whose server time is not
// after the read time.
void MarkCachedReadUpTo(IOrvaMessageContainer* container, const Jvt::CStringW& sessionId,
                        const std::vector<Jvt::CStringW>& ids, int64_t readTime) {
  if (container == nullptr) return;
  for (const Jvt::CStringW& id : ids) {
    IOrvaMessage* message = container->GetMessage(sessionId, id);
    if (message == nullptr || !message->IsUnread()) continue;
    int64_t serverTime = 0;
    // A server time that does not parse leaves the message unread, since it cannot be compared
    // with the read time.
    if (ParsedServerTime(message, serverTime) && serverTime <= readTime) SetReadFlag(message);
  }
}

// The marks of a session go through the messenger's unread adaptor; a session without its
// message container or sink marks nothing.
UnreadDataAdaptor* MarksAdaptor(IOrvaMessageContainer* container, IOrvaChatSessionSink* sink) {
  if (container == nullptr || sink == nullptr) return nullptr;
  return sink->GetUnreadDataAdaptor();
}

orva_data::MessageSendInfo_s MarkItem(const Jvt::CStringW& sessionId, IOrvaMessage* message) {
  orva_data::MessageSendInfo_s item;
  item.sessionId = sessionId;
  // The mark carries the XMPP id, not the id under which the session lists the message.
  item.messageId = message->GetMessageXmppID();
  item.sendTime = message->GetServerTime();
  return item;
}

bool MarkFound(UnreadDataAdaptor* adaptor, const Jvt::CStringW& sessionId, IOrvaMessage* message,
               bool unread) {
  // True means that the mark was handed to the adaptor, not that the adaptor reported success;
  // false means that the message or the adaptor was not there.
  if (message == nullptr || adaptor == nullptr) return false;
  if (unread) {
    adaptor->MarkAsUnread(MarkItem(sessionId, message));
  } else {
    adaptor->MarkAsReaded(MarkItem(sessionId, message));
  }
  return true;
}

}  // namespace

COrvaChatSession::~COrvaChatSession() {
  delete m_pAtEventContainer;
  m_pAtEventContainer = nullptr;
  // The messenger must not keep the record of a pending query past its session.
  if (m_pSyncRequest != nullptr && m_pSink != nullptr && !m_pSyncRequest->requestId.IsEmpty()) {
    m_pSink->OnHistorySyncRequestCanceled(m_pSyncRequest->requestId);
  }
  // Deleted after the cancel call above, which still needs the request id held in this record.
  delete m_pSyncRequest;
  m_pSyncRequest = nullptr;
}

// --- The session itself -------------------------------------------------------------------

void COrvaChatSession::AddMessage(IOrvaMessage* message, int32_t syncFlag) {
  if (message == nullptr) return;
  const Jvt::CStringW& id = message->GetMessageID();
  // A repeated id is turned away before the count or the order is touched, so the same message
  // arriving twice is counted once.
  if (Contains(m_messages, id)) {
    JVT_LOG(1) << "[COrvaChatSession::AddMessage] duplicated, abandon add action. session:" << m_sessionID
               << ", msg id:" << id;
    return;
  }
  bool lastChanged = false;
  bool needStore = false;
  const Jvt::Time& localTime = message->GetMessageTime();
  const bool countable = COrvaMessage::IsCountableType(message->GetMessageType());
  // Later than the last message, so the id goes to the end without a search. Only a countable type
  // becomes the new last message; others are listed but leave the last id and time alone.
  if (localTime > m_lastMessageTime) {
    if (countable) {
      m_lastMessageID = id;
      m_lastMessageTime = localTime;
      lastChanged = true;
      needStore = true;
    }
    m_messages.push_back(id);
  } else if (m_pMessageContainer == nullptr) {
    m_messages.push_back(id);
  } else {
    // Finds the first cached message that is later and inserts before it. Equal local times are
    // settled by server time: with cached messages at 20 with server times 5 and 9, a new one at
    // 20 with server time 7 goes between them. Ids whose message cannot be fetched are passed
    // over, and if none is later the id goes to the end.
    const int64_t serverTime = message->GetServerTime();
    auto at = m_messages.end();
    for (auto it = m_messages.begin(); it != m_messages.end(); ++it) {
      IOrvaMessage* cached = m_pMessageContainer->GetMessage(m_sessionID, *it);
      if (cached == nullptr) continue;
      const Jvt::Time& cachedTime = cached->GetMessageTime();
      const bool after = cachedTime == localTime ? cached->GetServerTime() > serverTime
                                                 : cachedTime > localTime;
      if (after) {
        at = it;
        break;
      }
    }
    m_messages.insert(at, id);
  }

  // Only a live message raises the count. Offline, context and database messages are listed
  // without adding to it.
  if (message->IsUnread() && countable && message->IsOfflineMessage() == 0 &&
      message->IsContextMessage() == 0 && !IsFromDatabase(message)) {
    ++m_unReadMsgCount;
    needStore = true;
  }

  // A stored message can still carry the unread flag although the session has been read past it.
  // Its flag is brought into line with the read time and saved, so the next load finds it read.
  if (IsFromDatabase(message) && message->IsUnread()) {
    int64_t serverTime = 0;
    if (ParsedServerTime(message, serverTime) && serverTime <= m_readedMsgTime) {
      SetReadFlag(message);
      if (m_pMessageContainer != nullptr) m_pMessageContainer->SaveMessage(message);
    }
  }

  if (needStore && m_pSink != nullptr) {
    // The second argument is 1 only when the caller asked for it and this message became the last
    // one.
    m_pSink->SyncSessionToDB(this, syncFlag != 0 && lastChanged ? 1 : 0, 0);
  }
}

// Walks back from the newest id to the first message of type 0 whose state is not 4. Ids without a
// message are skipped, and null means that none fits.
IOrvaMessage* COrvaChatSession::GetLastTextMessage() {
  for (auto it = m_messages.rbegin(); it != m_messages.rend(); ++it) {
    IOrvaMessage* message = GetMessageById(*it);
    if (message != nullptr && message->GetMessageType() == 0 && message->GetMessageState() != 4) {
      return message;
    }
  }
  return nullptr;
}

// The last time goes back to its default along with the ids, so that the next message is measured
// against an empty session. The read time is kept, and nothing is stored from here.
void COrvaChatSession::ClearAllMessage() {
  m_messages.clear();
  m_lastMessageID.Empty();
  m_lastMessageTime = Jvt::Time();
  m_unReadMsgCount = 0;
  if (m_pAtEventContainer != nullptr) m_pAtEventContainer->ClearCache();
}

// For a group whose setting tests as 0 the answer is 0, while the real count stays untouched. When
// the settings cannot be reached, the real count is given.
int32_t COrvaChatSession::GetUnreadMessageCountBySetting() {
  if (m_pSink != nullptr && m_isGroup) {
    IOrvaMessengerDataEvents* events = MessengerDataEventsOf(m_pSink);
    ns_im_notification::NotificationSettingMgrImpl* settings =
        events != nullptr ? events->GetNotificationSettingMgr() : nullptr;
    if (settings != nullptr && settings->TestSessionSetting(m_sessionID) == 0) return 0;
  }
  return GetUnreadMessageCount();
}

void COrvaChatSession::UpdateUnreadCount(uint32_t count) {
  // An equal count returns before the store, which spares a database write.
  if (count == m_unReadMsgCount) {
    JVT_LOG(1) << "[COrvaChatSession::UpdateUnreadCount] same count, session:" << m_sessionID
               << ", count:" << count;
    return;
  }
  m_unReadMsgCount = count;
  // The last argument is 1 when the count has dropped to zero, the same value that
  // CleanUnreadMessageCount passes.
  if (m_pSink != nullptr) m_pSink->SyncSessionToDB(this, 0, count == 0 ? 1 : 0);
}

void COrvaChatSession::CleanUnreadMessageCount() {
  // Done before the count is looked at, so stored mentions are cleared even when nothing is
  // unread.
  if (m_pAtEventContainer != nullptr) m_pAtEventContainer->ClearCacheAndDb();
  if (m_unReadMsgCount == 0) return;

  int64_t newest = 0;
  for (const Jvt::CStringW& id : m_messages) {
    IOrvaMessage* message = GetMessageById(id);
    if (message == nullptr) {
      JVT_LOG(2) << "[COrvaChatSession::CleanUnreadMessageCount] message not found, session:" << m_sessionID
                 << ", msg id:" << id;
      continue;
    }
    // Gathers the newest server time while setting the read flags in memory; the messages are not
    // saved in this loop.
    newest = std::max(newest, message->GetServerTime());
    SetReadFlag(message);
  }
  // The clock is cut to whole seconds and may also lag behind the server, so the newest message
  // sets a lower bound. A clock of 5700 ms gives 5000; with a message at 5400 the read time is
  // 5400, which covers that message.
  const int64_t readTime = std::max(NowWholeSecondsMs(), newest);
  std::vector<Jvt::CStringW> times{Jvt::CStringW(std::to_wstring(readTime))};
  if (m_pSink != nullptr) {
    m_pSink->NotifyResetUnreadCount(m_sessionID, times, static_cast<int32_t>(m_unReadMsgCount));
  } else {
    JVT_LOG(3) << "[COrvaChatSession::CleanUnreadMessageCount] m_pSink is NULL, cannot reset unread count on XMPP server!";
  }
  // The read time is taken from the texts that parse, and the greatest wins. If none parses, the
  // earlier read time stays.
  bool parsed = false;
  int64_t greatest = 0;
  for (const Jvt::CStringW& text : times) {
    int64_t value = 0;
    if (!Jvt::StringToInt64(text.view(), &value)) continue;
    greatest = parsed ? std::max(greatest, value) : value;
    parsed = true;
  }
  if (parsed) m_readedMsgTime = greatest;
  // Cleared only now, because the notification above passes the old count along.
  m_unReadMsgCount = 0;
  if (m_pSink != nullptr) m_pSink->SyncSessionToDB(this, 1, 1);
}

void COrvaChatSession::SetReadedTime(int64_t readTime) {
  // The read time moves forward only; an equal or earlier time returns without marking, notifying
  // or storing.
  if (readTime <= m_readedMsgTime) return;
  m_readedMsgTime = readTime;
  // The mention container was built with this session, so the new read time is in place before it
  // is told to refresh.
  if (m_pAtEventContainer != nullptr) m_pAtEventContainer->UpdateAtEventCache();
  MarkCachedReadUpTo(m_pMessageContainer, m_sessionID, m_messages, m_readedMsgTime);
  m_unReadMsgCount = 0;
  if (m_pSink != nullptr) {
    if (IOrvaMessengerDataEvents* events = MessengerDataEventsOf(m_pSink)) {
      events->OnSessionReadedTimeNotify(this, m_readedMsgTime);
    }
    m_pSink->SyncSessionToDB(this, 0, 0);
  }
}

// Follows the same forward-only rule as SetReadedTime, but leaves the unread count alone and does
// not store the session. The caller gets the earlier time and a changed flag to act on.
void COrvaChatSession::UpdateReadedTimeByMsg(int64_t readTime, int32_t& outChanged,
                                             int64_t& outPreviousTime, int32_t reopen, int32_t notify) {
  // Takes effect before the time check, so the first page is flagged even when the read time does
  // not move.
  if (reopen != 0) m_firstPageOpen = 1;
  // Set ahead of the early return, so the caller has valid output in either case.
  outPreviousTime = m_readedMsgTime;
  outChanged = 0;
  if (readTime <= m_readedMsgTime) return;
  m_readedMsgTime = readTime;
  outChanged = 1;
  if (m_pAtEventContainer != nullptr) m_pAtEventContainer->UpdateAtEventCache();
  MarkCachedReadUpTo(m_pMessageContainer, m_sessionID, m_messages, readTime);
  if (m_pSink != nullptr && notify != 0) {
    if (IOrvaMessengerDataEvents* events = MessengerDataEventsOf(m_pSink)) {
      events->OnSessionReadedTimeNotify(this, readTime);
    }
  }
}

void COrvaChatSession::OnMessageSetAsReaded(IOrvaMessage* message) {
  if (message == nullptr) return;
  // The check keeps the count from being lowered below zero. When it is already zero, the read
  // time and the server are left alone and just the message is saved.
  if (m_unReadMsgCount != 0) {
    --m_unReadMsgCount;
    if (m_pSink != nullptr) {
      int64_t serverTime = 0;
      // A server time that does not parse leaves the read time as it was, while the notification
      // below still sends the message's own text.
      if (ParsedServerTime(message, serverTime)) m_readedMsgTime = serverTime;
      if (m_pAtEventContainer != nullptr) m_pAtEventContainer->UpdateAtEventCache();
      m_pSink->SyncSessionToDB(this, 0, 0);
      m_pSink->NotifyMessageSetAsReaded(m_sessionID, ServerTimeText(message));
    }
  }
  if (m_pMessageContainer != nullptr) m_pMessageContainer->SaveMessage(message);
}

void COrvaChatSession::OnMessageFileUpdated(IOrvaFile* file) {
  if (m_pMessageContainer != nullptr) m_pMessageContainer->UpdateFileOfMessage(file);
}

void COrvaChatSession::NotifySessionActiveOnce() {
  // The flag is set only after the sink accepts, so a refused or impossible call is tried again
  // next time, and an accepted one is not repeated.
  if (m_notifiedActiveOnce != 0 || m_sessionID.IsEmpty() || m_pSink == nullptr) return;
  if (m_pSink->NotifySessionAsActive(m_sessionID) != 0) m_notifiedActiveOnce = 1;
}

// Returns the history state to that of a session not yet synced. A pending request is not touched
// here; ResetSessionSyncState cancels it as well.
void COrvaChatSession::ResetSyncStateOnConnect() {
  m_historySynced = 0;
  m_newestPageRequested = 0;
  m_newestPageEndTime = 0;
  m_syncAnchorMsgID.Empty();
  m_syncAnchorTime = 0;
  m_unreadSubtractedIDs.clear();
}

void COrvaChatSession::ResetSessionSyncState() {
  ResetSyncStateOnConnect();
  // One second past the current whole second: a clock of 5700 ms gives 6000.
  m_reloadCheckTime = NowWholeSecondsMs() + 1000;
  if (m_pSyncRequest != nullptr) {
    // A copy, so that the id does not depend on the record lasting through the cancel.
    const Jvt::CStringW requestId = m_pSyncRequest->requestId;
    CancelSyncRequest(requestId);
  }
}

bool COrvaChatSession::QueryHistorySyncTime(int64_t& outServerTime) {
  // Without a sink the result is false and the output keeps the caller's value.
  return m_pSink != nullptr && m_pSink->GetHistorySyncTime(m_sessionID, &outServerTime) != 0;
}

IOrvaMessage* COrvaChatSession::LoadMessageByXMPPGuid(const Jvt::CStringW& guid) {
  // Uses the container's query call, where GetMessageByXMPPGuid uses its find call, and turns away
  // an empty guid first.
  if (guid.IsEmpty() || m_pMessageContainer == nullptr) return nullptr;
  return m_pMessageContainer->QueryMessageByXMPPGuid(m_sessionID, guid);
}

IOrvaMessage* COrvaChatSession::GetMessageByServerTime(int64_t serverTime) {
  return m_pMessageContainer ? m_pMessageContainer->FindMessageByServerTime(m_sessionID, serverTime) : nullptr;
}

IOrvaMessage* COrvaChatSession::GetMessageByXMPPGuid(const Jvt::CStringW& guid) {
  return m_pMessageContainer ? m_pMessageContainer->FindMessage(m_sessionID, guid) : nullptr;
}

IOrvaMessage* COrvaChatSession::FindMessageByServerTime(int64_t serverTime) {
  // The names cross here: this method goes to the container's query call, while
  // GetMessageByServerTime goes to the container's FindMessageByServerTime. Check which of the two
  // is wanted before swapping one for the other.
  return m_pMessageContainer ? m_pMessageContainer->QueryMessageByServerTime(m_sessionID, serverTime, 1)
                             : nullptr;
}

bool COrvaChatSession::SetSessionText(const Jvt::CStringW& text) {
  return m_pMessageContainer != nullptr && m_pMessageContainer->SetSessionText(m_sessionID, text);
}

bool COrvaChatSession::GetSessionText(Jvt::CStringW& outText) {
  return m_pMessageContainer != nullptr && m_pMessageContainer->GetSessionText(m_sessionID, outText);
}

int32_t COrvaChatSession::SetSessionTime(const Jvt::Time& time) {
  // Without a sink the time is not taken over, so the session does not hold a value that was never
  // passed on for storing.
  if (m_pSink == nullptr) return 0;
  m_sessionTime = time;
  return m_pSink->SyncSessionToDB(this, 0, 0);
}

// --- Mentions -----------------------------------------------------------------------------

Jvt::CStringW COrvaChatSession::GetAtAllJID() const {
  // Session "g7" gives "g7.atall". Outside a group the result is empty, and callers must not match
  // on an empty JID.
  return m_isGroup ? m_sessionID + L".atall" : Jvt::CStringW();
}

Jvt::CStringW COrvaChatSession::GetMyJIDForSession() const {
  COrvaVCardMgr* me = m_pBuddyContainer ? m_pBuddyContainer->GetVCardMgr() : nullptr;
  // Empty when the user's card cannot be reached, so callers have to treat empty as unknown rather
  // than as a JID.
  return me ? me->GetJid() : Jvt::CStringW();
}

COrvaAtEventContainer* COrvaChatSession::GetAtEventContainer() {
  // Created at the first call, owned by the session and deleted in its destructor. The queries
  // below read the member directly, so asking about mentions does not create it.
  if (m_pAtEventContainer == nullptr) m_pAtEventContainer = new COrvaAtEventContainer(m_pBuddyContainer, this);
  return m_pAtEventContainer;
}

bool COrvaChatSession::GetUnreadAtMeMessages(std::vector<Jvt::CStringW>& outIds) {
  // True here means that the query went well, not that something was found: with no unread
  // messages or no container, the list is left as the caller passed it.
  if (m_unReadMsgCount == 0 || m_pAtEventContainer == nullptr) return true;
  return m_pAtEventContainer->GetUnreadAtMeMessages(outIds);
}

bool COrvaChatSession::GetUnreadAtAllMessages(std::vector<Jvt::CStringW>& outIds) {
  if (m_unReadMsgCount == 0 || m_pAtEventContainer == nullptr) return true;
  return m_pAtEventContainer->GetUnreadAtAllMessages(outIds);
}

bool COrvaChatSession::GetUnreadAllMentionedMessages(std::vector<Jvt::CStringW>& outIds) {
  if (m_unReadMsgCount == 0 || m_pAtEventContainer == nullptr) return true;
  return m_pAtEventContainer->GetUnreadAllMentionedMessages(outIds);
}

bool COrvaChatSession::HasUnreadMessageAtMe() {
  return m_unReadMsgCount != 0 && m_pAtEventContainer != nullptr && m_pAtEventContainer->HasAtMe();
}

bool COrvaChatSession::HasUnreadedMessageAtAllMembers() {
  return m_unReadMsgCount != 0 && m_pAtEventContainer != nullptr && m_pAtEventContainer->HasAtAll();
}

bool COrvaChatSession::IsLastMessageAtMe() {
  IOrvaMessage* last = GetLastMessage();
  if (last == nullptr) return false;
  const Jvt::CStringW me = GetMyJIDForSession();
  // A message the user sent does not count as a mention of the user, and an unknown own JID gives
  // false.
  if (me.IsEmpty() || last->GetSenderJID() == me) return false;
  return Contains(last->GetAtList(), me);
}

bool COrvaChatSession::IsLastMessageUnreadAtMe() { return m_unReadMsgCount != 0 && IsLastMessageAtMe(); }

bool COrvaChatSession::IsLastMessageAtAll() {
  // The at-all JID exists only for groups, so other sessions answer before the last message is
  // fetched.
  if (!m_isGroup) return false;
  IOrvaMessage* last = GetLastMessage();
  if (last == nullptr) return false;
  if (last->GetSenderJID() == GetMyJIDForSession()) return false;
  return Contains(last->GetAtList(), GetAtAllJID());
}

bool COrvaChatSession::IsLastMessageUnreadAtAll() { return m_unReadMsgCount != 0 && IsLastMessageAtAll(); }

bool COrvaChatSession::GetMessageAtTillNow(const Jvt::CStringW& messageId, std::vector<Jvt::CStringW>& outAtMe,
                                           std::vector<Jvt::CStringW>& outAtAll) {
  outAtMe.clear();
  outAtAll.clear();
  if (messageId.IsEmpty() || m_messages.empty() || m_pMessageContainer == nullptr || m_sessionID.IsEmpty()) {
    return false;
  }
  // The scan starts at the given message itself and runs to the newest. An id that is not in the
  // list gives false, with both outputs already cleared.
  auto from = std::find(m_messages.begin(), m_messages.end(), messageId);
  if (from == m_messages.end()) return false;
  const Jvt::CStringW me = GetMyJIDForSession();
  const Jvt::CStringW all = GetAtAllJID();
  for (auto it = from; it != m_messages.end(); ++it) {
    IOrvaMessage* message = m_pMessageContainer->GetMessage(m_sessionID, *it);
    if (message == nullptr) continue;
    for (const Jvt::CStringW& jid : message->GetAtList()) {
      // The empty checks matter: outside a group the at-all JID is empty, and an empty entry must
      // not match it. A message whose list names both the user and everyone goes into both
      // outputs.
      if (!me.IsEmpty() && jid == me) {
        outAtMe.push_back(*it);
      } else if (!all.IsEmpty() && jid == all) {
        outAtAll.push_back(*it);
      }
    }
  }
  return !outAtMe.empty() || !outAtAll.empty();
}

// --- Marks and stars ------------------------------------------------------------------------

bool COrvaChatSession::MarkMessageAsUnread(const Jvt::CStringW& messageId) {
  if (m_pMessageContainer == nullptr) return false;
  // The four mark methods differ in how they find the message, by id or by server time, and in the
  // last argument, which is true for unread.
  return MarkFound(MarksAdaptor(m_pMessageContainer, m_pSink), m_sessionID,
                   m_pMessageContainer->FindMessage(m_sessionID, messageId), true);
}

bool COrvaChatSession::MarkMessageAsReaded(const Jvt::CStringW& messageId) {
  if (m_pMessageContainer == nullptr) return false;
  return MarkFound(MarksAdaptor(m_pMessageContainer, m_pSink), m_sessionID,
                   m_pMessageContainer->FindMessage(m_sessionID, messageId), false);
}

bool COrvaChatSession::MarkMessageAsUnreadByTime(int64_t serverTime) {
  if (m_pMessageContainer == nullptr) return false;
  return MarkFound(MarksAdaptor(m_pMessageContainer, m_pSink), m_sessionID,
                   m_pMessageContainer->FindMessageByServerTime(m_sessionID, serverTime), true);
}

bool COrvaChatSession::MarkMessageAsReadedByTime(int64_t serverTime) {
  if (m_pMessageContainer == nullptr) return false;
  return MarkFound(MarksAdaptor(m_pMessageContainer, m_pSink), m_sessionID,
                   m_pMessageContainer->FindMessageByServerTime(m_sessionID, serverTime), false);
}

bool COrvaChatSession::UnMarkAllUnread() {
  UnreadDataAdaptor* adaptor = MarksAdaptor(m_pMessageContainer, m_pSink);
  if (adaptor == nullptr) return false;
  adaptor->UnMarkAllUnread(m_sessionID);
  // Reports that the adaptor was asked, not how many marks it removed.
  return true;
}

int64_t COrvaChatSession::GetSessionMarkedUnreadCount() {
  UnreadDataAdaptor* adaptor = MarksAdaptor(m_pMessageContainer, m_pSink);
  return adaptor ? adaptor->GetSessionMarkedUnreadCount(m_sessionID) : 0;
}

bool COrvaChatSession::GetMarkedUnreadTimes(std::vector<int64_t>& outServerTimes) {
  UnreadDataAdaptor* adaptor = MarksAdaptor(m_pMessageContainer, m_pSink);
  if (adaptor == nullptr) return false;
  std::vector<orva_data::MessageSendInfo_s> marks;
  if (adaptor->GetSessionMarkedAsUnreaded(m_sessionID, marks) == 0) return false;
  // The times are appended, so a caller that wants just this session's marks passes an empty list.
  for (const auto& mark : marks) outServerTimes.push_back(mark.sendTime);
  return true;
}

bool COrvaChatSession::IsMessageMarkedUnread(const Jvt::CStringW& messageId) {
  UnreadDataAdaptor* adaptor = MarksAdaptor(m_pMessageContainer, m_pSink);
  return adaptor != nullptr && adaptor->IsMessageMarkedUnread(m_sessionID, messageId);
}

bool COrvaChatSession::SearchMarkUnreadMessageCtx(int64_t time, int32_t kind, int32_t maxCount,
                                                  Jvt::CStringW& outRequestId) {
  if (m_pSink == nullptr) return false;
  return m_pSink->SearchMarkUnreadMessageCtx(m_sessionID, time, kind, maxCount, outRequestId);
}

bool COrvaChatSession::StarMessage(int64_t serverTime) {
  if (m_pMessageContainer == nullptr) return false;
  IOrvaMessage* message = m_pMessageContainer->FindMessageByServerTime(m_sessionID, serverTime);
  UnreadDataAdaptor* adaptor = MarksAdaptor(m_pMessageContainer, m_pSink);
  // The path to the stars has several steps, and each may be null: adaptor, cell, then the manager
  // in the cell. Any gap gives false with nothing starred.
  MarkMessageMgrCell* cell = adaptor ? adaptor->GetMarkMessageMgr() : nullptr;
  MarkMessageMgr::Delegate* marks = cell ? cell->mgr : nullptr;
  if (message == nullptr || marks == nullptr) return false;
  const bool done = marks->MarkAsStared(MarkItem(m_sessionID, message));
  if (done) {
    // Listeners are told only after the star was accepted.
    if (IOrvaMessengerDataEvents* events = MessengerDataEventsOf(m_pSink)) events->NotifyStarMessagesChanged();
  }
  return done;
}

bool COrvaChatSession::DiscardStarMessage(int64_t serverTime) {
  if (m_pMessageContainer == nullptr) return false;
  IOrvaMessage* message = m_pMessageContainer->FindMessageByServerTime(m_sessionID, serverTime);
  UnreadDataAdaptor* adaptor = MarksAdaptor(m_pMessageContainer, m_pSink);
  MarkMessageMgrCell* cell = adaptor ? adaptor->GetMarkMessageMgr() : nullptr;
  MarkMessageMgr::Delegate* marks = cell ? cell->mgr : nullptr;
  if (message == nullptr || marks == nullptr) return false;
  // Takes the same path as StarMessage and gives back the manager's own result.
  return marks->DiscardMarkAsStared(MarkItem(m_sessionID, message));
}

// --- Keyword search -------------------------------------------------------------------------

bool COrvaChatSession::MatchKeywords(const Jvt::CStringW& text) {
  // An empty text or a session without a group returns with the match position of an earlier
  // search still in place, so read that position only after a true result.
  if (text.IsEmpty()) return false;
  IOrvaGroup* group = GetSessionGroup();
  if (group == nullptr) return false;
  Jvt::CStringW name = group->GetGroupName();
  // The name is lowered but the text is not, so the caller must pass it in lower case.
  name.MakeLower();
  if (name.IsEmpty()) {
    m_keywordMatchPos = kNoKeywordMatch;
    return false;
  }
  if (group->IsGroupChat()) {
    // A group chat's name lists its members: each name on its own counts.
    std::vector<Jvt::CStringW> pieces;
    // Both splits work on the whole name and fill one list. "ann, bob & cy" gives "ann", "bob &
    // cy", "ann, bob" and "cy", so "cy" scores 7 in the second piece but 0 in the last, and the
    // least score wins.
    SplitTrimmed(name, L',', pieces);
    SplitTrimmed(name, L'&', pieces);
    int32_t best = kNoKeywordMatch;
    for (const Jvt::CStringW& piece : pieces) best = std::min(best, FindScore(piece, text));
    m_keywordMatchPos = best;
  } else {
    m_keywordMatchPos = FindScore(name, text);
  }
  // The no-match value doubles as the result test, so the position and the return value agree.
  return m_keywordMatchPos != kNoKeywordMatch;
}

// A yes or no that leaves the match position alone. A one-to-one session asks its contact; a group
// tries its name first and then its members, stopping at the first hit.
bool COrvaChatSession::MatchSessionKeyword(const Jvt::CStringW& text) {
  // Needed because a contact's MatchKeyword accepts an empty keyword, which would make every such
  // session match.
  if (text.IsEmpty()) return false;
  if (!m_isGroup) {
    IOrvaBuddy* buddy = GetSessionBuddy();
    return buddy != nullptr && buddy->MatchKeyword(text) != 0;
  }
  IOrvaGroup* group = GetSessionGroup();
  if (group == nullptr) return false;
  Jvt::CStringW name = group->GetGroupName();
  name.MakeLower();
  if (name.Find(text.GetString()) >= 0) return true;
  const int32_t count = group->GetBuddyCount();
  for (int32_t i = 0; i < count; ++i) {
    // A position may give no member; it is skipped and the search goes on.
    IOrvaBuddy* member = group->GetBuddyAt(i);
    if (member != nullptr && member->MatchKeyword(text) != 0) return true;
  }
  return false;
}

}  // namespace ns_orva_messager
