// Read times and unread counts: the server's read times at sign-on and from my other devices,
// the read-state manager's reports with the check against read times from a wrong clock, the
// rule that my own messages mark their session read, and the chat-session sink operations
// that carry a session's reading to the server.
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "kestrinptappmodule/mmessager/MMOrvaChatSession.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMReadStateMgr.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"
#include "kestrinptappmodule/mmessager/MSGE2EContext.h"
#include "kestrinptappmodule/mmessager/OrvaFileTransferManager.h"
#include "outside/jvt/jvt_log.h"

namespace ns_orva_messager {

namespace {

using M = MessengerMember;

// A read time more than this far ahead of the local clock is taken for a wrong one.
constexpr int64_t kReadTimeSkewLimitMs = 600000;

int64_t NowMs() { return Jvt::Time::Now().ToInternalValue() / 1000; }

// Call entries and the message types that are read by nature.
bool IsReadByType(int32_t type) {
  return (type >= 20 && type <= 25) || type == 88 || (type >= 50 && type <= 52) || type == 54;
}

}  // namespace

void COrvaMessenger::UpdateReadedTimeByMsg(IOrvaMessage* message) {
  if (message == nullptr || message->IsMyNote() || message->GetMessageType() == 53) return;
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  const bool fromMe =
      data != nullptr && COrvaMMXmppWrapper::BareJid(message->GetSenderJID()) == data->GetMyJID();
  if (!fromMe && !IsReadByType(message->GetMessageType())) return;
  COrvaChatSession* session = data != nullptr ? data->FindChatSessionByID(message->GetSessionID()) : nullptr;
  // My own activity advances the reading only when nothing unread is left behind.
  if (session == nullptr || session->GetUnreadMessageCount() != 0) return;
  int64_t time = message->GetServerTime();
  if (time == 0) time = message->GetMessageTime().ToInternalValue() / 1000;
  int32_t changed = 0;
  int64_t previous = 0;
  session->UpdateReadedTimeByMsg(time, changed, previous, 0, 1);
  JVT_LOG(1) << "[COrvaMessenger::UpdateReadedTimeByMsg] msgID:" << message->GetMessageID() << ", sstime:" << time
             << "< prevLocalTime:" << previous;
}

int32_t COrvaMessenger::IsMessageReadOnServer(const Jvt::CStringW& sessionId, IOrvaMessage* message) {
  if (sessionId.IsEmpty() || message == nullptr || message->GetServerTime() == 0) return 0;
  auto* readState = member_as<CReadStateMgr>(M::ReadStateMgr);
  if (readState == nullptr) return 0;
  return readState->IsMessageRead(sessionId, Jvt::Int64ToStringW(message->GetServerTime())) ? 1 : 0;
}

void COrvaMessenger::OnInitSessionAckTimes(const std::vector<SessionAckTime_s>& acks) {
  const int64_t now = NowMs();
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  auto* readState = member_as<CReadStateMgr>(M::ReadStateMgr);
  std::vector<COrvaChatSession*> unread;
  if (data != nullptr) data->GetUnreadSessions(unread);
  // The manager takes the list: its initial read time becomes now and each listed session's
  // time is stored; the sessions it applied come back. Its keys are the server's short form
  // (the JID without its domain), which it resolves to sessions.
  std::vector<SessionReadState_s> list;
  list.reserve(acks.size());
  for (const SessionAckTime_s& ack : acks) {
    SessionReadState_s entry;
    const int at = ack.sessionId.Find(L"@");
    entry.key = at >= 0 ? ack.sessionId.Mid(0, at) : ack.sessionId;
    entry.readTime = ack.time;
    entry.unreadCount = ack.unreadCount;
    list.push_back(entry);
  }
  int32_t refresh = 0;
  std::set<Jvt::CStringW> applied;
  if (readState != nullptr) readState->InitReadStates(list, now, refresh, applied);
  // Every session with unread messages that the server did not list counts as read up to now.
  int32_t changed = 0;
  if (data != nullptr) {
    std::set<Jvt::CStringW> notListed;
    for (COrvaChatSession* session : unread) {
      if (applied.count(session->GetSessionID()) == 0) notListed.insert(session->GetSessionID());
    }
    data->MarkSessionsReadUpTo(now, notListed, unread, changed);
  }
  m_unreadCountReady = 1;
  JVT_LOG(1) << "[COrvaMessenger::OnInitSessionAckTimes] Unread Count Ready, timet_curr:" << now;
  if (m_pUI != nullptr) m_pUI->NotifyUnreadCountReady(std::vector<Jvt::CStringW>(applied.begin(), applied.end()));
  if (changed != 0) MarkSessionsForSort();
}

void COrvaMessenger::UpdateSessionAckTime(const Jvt::CStringW& sessionId, const std::vector<Jvt::CStringW>& timeTexts) {
  if (sessionId.IsEmpty() || timeTexts.empty()) return;
  // The largest of the times; a text that does not convert counts as 0.
  if (auto* readState = member_as<CReadStateMgr>(M::ReadStateMgr)) readState->UpdateReadTimeFromMessages(sessionId, timeTexts);
}

void COrvaMessenger::OnSessionResetUnreadCount(const Jvt::CStringW& sessionId,
                                               const std::vector<Jvt::CStringW>& timeTexts, int32_t count) {
  UpdateSessionAckTime(sessionId, timeTexts);
  if (m_pUI != nullptr) m_pUI->NotifySessionUnreadCountReset(sessionId);
  JVT_LOG(1) << "[COrvaMessenger::OnSessionResetUnreadCount] sessionID:" << sessionId << ", count:" << count;
}

int32_t COrvaMessenger::InitReadedTimeAndUnreadCount(IOrvaChatSession* session) {
  if (m_unreadCountReady == 0 || session == nullptr) return 0;
  auto* chat = dynamic_cast<COrvaChatSession*>(session);
  if (chat == nullptr) return 0;
  const Jvt::CStringW sessionId = chat->GetSessionID();
  auto* readState = member_as<CReadStateMgr>(M::ReadStateMgr);
  int32_t unreadCount = 0;
  int64_t readTime = 0;
  int32_t changed = 0;
  int64_t previous = 0;
  if (readState != nullptr && readState->TakePendingReadState(sessionId, unreadCount, readTime)) {
    JVT_LOG(1) << "[COrvaMessenger::InitReadedTimeAndUnreadCount] sessionID:" << sessionId
               << ", ReadedTime:" << readTime << ", unread count:" << unreadCount;
    chat->UpdateUnreadCount(static_cast<uint32_t>(unreadCount < 0 ? 0 : unreadCount));
    chat->UpdateReadedTimeByMsg(readTime, changed, previous, 0, 1);
    SearchSessionLastMessageCtx({sessionId}, 2);
    return 1;
  }
  const int64_t loginMs = m_loginReferenceTime.ToInternalValue() / 1000;
  JVT_LOG(1) << "[COrvaMessenger::InitReadedTimeAndUnreadCount] Reset Readed Time, sessionID:" << sessionId
             << ", ReadedTime:" << loginMs;
  chat->UpdateReadedTimeByMsg(loginMs, changed, previous, 0, 0);
  return 1;
}

void COrvaMessenger::OnSessionReadedTimeUpdated(int32_t& outFound, const Jvt::CStringW& sessionId, int64_t readTime,
                                                int32_t initial) {
  // The manager's reports of the server's list carry the sync flag: those are checked and
  // echoed.
  const std::pair<int64_t, int64_t> times = OnSessionReadedTimeUpdated(SessionReadTime_s{sessionId, readTime, initial});
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  outFound = data != nullptr && data->FindChatSessionByID(sessionId) != nullptr ? 1 : 0;
  (void)times;
}

std::pair<int64_t, int64_t> COrvaMessenger::OnSessionReadedTimeUpdated(const SessionReadTime_s& report) {
  JVT_LOG(1) << "[COrvaMessenger::OnSessionReadedTimeUpdated] Session:" << report.sessionId
             << " timet:" << report.readTime;
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  COrvaChatSession* session = data != nullptr ? data->FindChatSessionByID(report.sessionId) : nullptr;
  if (session == nullptr) {
    JVT_LOG(1) << "[COrvaMessenger::OnSessionReadedTimeUpdated] no session:" << report.sessionId << " was found.";
    return {0, 0};
  }
  int32_t changed = 0;
  int64_t previous = 0;
  session->UpdateReadedTimeByMsg(report.readTime, changed, previous, 0, 1);
  int64_t current = session->GetReadedTime();
  if (report.value != 0) {
    const int64_t now = NowMs();
    const int64_t limit = now + kReadTimeSkewLimitMs;
    if (current > limit) {
      // Never kept uncorrected: the reported time when it is plausible, else now.
      const int64_t corrected = report.readTime >= 0 && report.readTime < limit ? report.readTime : now;
      // Written as it is: the correction may move the read time back.
      session->InitReadedTime(corrected);
      StoreSessionReadedTime(session, 0, 0);
      current = corrected;
    }
    int64_t compared = report.readTime;
    if (report.readTime > limit) {
      NotifyMessageSetAsReaded(report.sessionId, Jvt::Int64ToStringW(now));
      compared = now;
    }
    if (current > compared) NotifyMessageSetAsReaded(report.sessionId, Jvt::Int64ToStringW(current));
  }
  return {previous, current};
}

// ---- the chat-session sink's requests ----

int32_t COrvaMessenger::NotifySessionActivity(IOrvaChatSession* session, int32_t value) {
  if (auto* e2e = member_as<CMSGE2EContext>(M::E2EContext)) e2e->UpdateLastActivityTime(Jvt::Time());
  if (session == nullptr || session->IsGroup()) return 0;
  auto* wrapper = member_as<COrvaMMXmppWrapper>(M::XmppWrapper);
  return wrapper != nullptr ? wrapper->NotifySessionActivity(session->GetSessionID(), value) : 0;
}

void COrvaMessenger::RelaySessionEvent(int32_t value1, int32_t value2, int32_t value3) {
  if (m_pUI != nullptr) m_pUI->OnSessionEvent(value1, value2, value3);
}

COrvaFileTransferManager* COrvaMessenger::GetFileTransferManager() {
  return member_as<COrvaFileTransferManager>(M::FileTransferManager);
}

int32_t COrvaMessenger::NotifyMessageSetAsReaded(const Jvt::CStringW& sessionId, const Jvt::CStringW& serverTimeText) {
  if (auto* e2e = member_as<CMSGE2EContext>(M::E2EContext)) e2e->UpdateLastActivityTime(Jvt::Time());
  auto* wrapper = member_as<COrvaMMXmppWrapper>(M::XmppWrapper);
  return wrapper != nullptr ? wrapper->NotifyMessageSetAsReaded(sessionId, serverTimeText) : 0;
}

int32_t COrvaMessenger::NotifyResetUnreadCount(const Jvt::CStringW& sessionId,
                                               const std::vector<Jvt::CStringW>& serverTimeTexts,
                                               int32_t previousUnreadCount) {
  auto* wrapper = member_as<COrvaMMXmppWrapper>(M::XmppWrapper);
  return wrapper != nullptr ? wrapper->NotifyResetUnreadCount(sessionId, serverTimeTexts, previousUnreadCount) : 0;
}

}  // namespace ns_orva_messager
