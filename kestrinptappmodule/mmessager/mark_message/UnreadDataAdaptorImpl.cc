/*
 * Answers unread questions by combining two sources: the marks held by the manager in m_cell and
 * the chat sessions held by m_sessions. Queries go through Mgr() and give zero or false when a
 * source they need is absent. Changes to marks are handed straight to the manager, and the
 * constructor registers this object so that the manager can call OnMarkUnreadDataReady back. That
 * callback sets m_marksReady, groups the marks by session and passes them to the user interface.
 * The container and the interface arrive through setters, so each is checked for null before use.
 */
#include "kestrinptappmodule/mmessager/mark_message/UnreadDataAdaptorImpl.h"

#include "kestrinptappmodule/mmessager/MMChatSessionInterfaces.h"
#include "kestrinptappmodule/mmessager/MMDataContainers.h"
#include "kestrinptappmodule/mmessager/MMMessageInterfaces.h"
#include "kestrinptappmodule/mmessager/MMMessengerInterfaces.h"
#include "kestrinptappmodule/mmessager/mark_message/MarkMSGMgrImpl.h"
#include "outside/jvt/jvt_log.h"

namespace ns_orva_messager {

using Jvt::CStringW;
using orva_data::MessageSendInfo_s;

UnreadDataAdaptorImpl::UnreadDataAdaptorImpl() : m_cell(new MarkMessageMgrCell) {
  // The default member initialisers have already run here, so a callback that arrived during
  // registration would find null session and interface pointers, which the handlers check.
  m_cell->mgr = new MarkMSGMgrImpl;
  m_cell->mgr->AddEventListener(this);
}

UnreadDataAdaptorImpl::~UnreadDataAdaptorImpl() {
  // The manager is reached through the cell, so it has to go before the cell does.
  if (m_cell != nullptr) delete m_cell->mgr;
  delete m_cell;
}

int32_t UnreadDataAdaptorImpl::IsXMSDataReady(const CStringW& sessionId) {
  // Once the marks have arrived every session counts as ready, whatever its own state says.
  if (m_marksReady != 0) return 1;
  // The index operator adds a zero entry for a session not seen before, so asking here can raise
  // StateCount(); GetXMSDataState uses find and leaves the map as it is.
  return m_states[sessionId] & kXMSDataReady;
}

void UnreadDataAdaptorImpl::SetXMSDataReady(const CStringW& sessionId) {
  if (sessionId.IsEmpty()) return;
  // Sets one bit and keeps the others, so a repeated call changes nothing.
  m_states[sessionId] |= kXMSDataReady;
}

int32_t UnreadDataAdaptorImpl::GetXMSDataState(const CStringW& sessionId) {
  if (sessionId.IsEmpty()) return 0;
  const auto it = m_states.find(sessionId);
  return it == m_states.end() ? 0 : it->second;
}

MarkMessageMgrCell* UnreadDataAdaptorImpl::GetMarkMessageMgr() { return m_cell; }

int64_t UnreadDataAdaptorImpl::GetSessionUnreadCount(const CStringW& sessionId) {
  if (m_sessions == nullptr) return 0;
  int64_t count = 0;
  if (IOrvaChatSession* session = m_sessions->FindChatSessionByID(sessionId)) {
    count = session->GetUnreadMessageCount();
  }
  std::vector<MessageSendInfo_s> marks;
  if (MarkMessageMgr::Delegate* mgr = Mgr()) mgr->GetSessionMarkedAsUnreaded(sessionId, marks);
  // A marked message that is not in the local history is one more unread message.
  for (const MessageSendInfo_s& mark : marks) {
    // A mark adds one when its session or its message can't be found locally. With 3 unread in the
    // session and two marks, one of them found in the history, the answer is 3 + 1 = 4.
    IOrvaChatSession* session = m_sessions->FindChatSessionByID(mark.sessionId);
    if (session == nullptr || session->GetMessageByXMPPGuid(mark.messageId) == nullptr) ++count;
  }
  return count;
}

int64_t UnreadDataAdaptorImpl::GetMarkedUnreadCount() {
  MarkMessageMgr::Delegate* mgr = Mgr();
  if (mgr == nullptr) return 0;
  std::vector<MessageSendInfo_s> marks;
  // A failed query and an empty list both come out as 0.
  if (!mgr->GetAllMarkedAsUnreaded(marks)) return 0;
  return static_cast<int64_t>(marks.size());
}

int64_t UnreadDataAdaptorImpl::GetSessionMarkedUnreadCount(const CStringW& sessionId) {
  MarkMessageMgr::Delegate* mgr = Mgr();
  return mgr != nullptr ? mgr->GetSessionMarkedUnreadCount(sessionId) : 0;
}

int32_t UnreadDataAdaptorImpl::GetSessionMarkedAsUnreaded(const CStringW& sessionId,
                                                          std::vector<MessageSendInfo_s>& out) {
  MarkMessageMgr::Delegate* mgr = Mgr();
  if (mgr == nullptr) return 0;
  // Filled apart from `out`, so the caller's list stays untouched on failure and is replaced, not
  // appended to, on success.
  std::vector<MessageSendInfo_s> marks;
  if (!mgr->GetSessionMarkedAsUnreaded(sessionId, marks)) return 0;
  out = std::move(marks);
  return 1;
}

bool UnreadDataAdaptorImpl::IsMessageMarkedUnread(const CStringW& sessionId, const CStringW& messageId) {
  std::vector<MessageSendInfo_s> marks;
  MarkMessageMgr::Delegate* mgr = Mgr();
  if (mgr == nullptr || !mgr->GetSessionMarkedAsUnreaded(sessionId, marks)) {
    JVT_LOG(0) << "GetMarkedAsUnreaded failed.";
    return false;
  }
  // The message must exist locally, since its server time is what the marks are compared with. A
  // marked message missing from the history gives false here, though GetSessionUnreadCount counts
  // it.
  IOrvaChatSession* session = m_sessions != nullptr ? m_sessions->FindChatSessionByID(sessionId) : nullptr;
  if (session == nullptr) {
    JVT_LOG(0) << "FindChatSessionByID failed.";
    return false;
  }
  IOrvaMessage* message = session->GetMessageByXMPPGuid(messageId);
  if (message == nullptr) {
    JVT_LOG(0) << "GetMessageByXMPPGuid failed.";
    return false;
  }
  // Marks are matched by session and server time, not by message id.
  const int64_t serverTime = message->GetServerTime();
  for (const MessageSendInfo_s& mark : marks) {
    if (mark.sendTime == serverTime) return true;
  }
  return false;
}

void UnreadDataAdaptorImpl::MarkAsUnread(const MessageSendInfo_s& message) {
  if (MarkMessageMgr::Delegate* mgr = Mgr()) mgr->MarkAsUnread(message);
}

void UnreadDataAdaptorImpl::MarkAsReaded(const MessageSendInfo_s& message) {
  if (MarkMessageMgr::Delegate* mgr = Mgr()) mgr->MarkAsReaded(message);
}

void UnreadDataAdaptorImpl::UnMarkAllUnread(const CStringW& sessionId) {
  if (MarkMessageMgr::Delegate* mgr = Mgr()) mgr->UnMarkAllUnread(sessionId);
}

void UnreadDataAdaptorImpl::ResetMarks() {
  if (MarkMessageMgr::Delegate* mgr = Mgr()) mgr->Reset();
}

void UnreadDataAdaptorImpl::Uninit() {
  if (MarkMessageMgr::Delegate* mgr = Mgr()) mgr->Reset();
}

void UnreadDataAdaptorImpl::NotifyConnectionChanged() {
  if (MarkMessageMgr::Delegate* mgr = Mgr()) mgr->RefreshMarks();
}

void UnreadDataAdaptorImpl::OnMarkUnreadDataReady() {
  // Nothing in this class clears the flag again; ResetMarks and Uninit leave it set.
  m_marksReady = 1;
  std::map<CStringW, std::vector<int64_t>> marked;
  MarkMessageMgr::Delegate* mgr = Mgr();
  if (m_sessions != nullptr && mgr != nullptr) {
    std::vector<MessageSendInfo_s> marks;
    if (mgr->GetAllMarkedAsUnreaded(marks)) {
      for (const MessageSendInfo_s& mark : marks) {
        int32_t created = 0;
        m_sessions->GetOrCreateSession(created, mark.sessionId);
        // Marks (A,100), (A,200) and (B,150) become A: [100, 200] and B: [150], which the log
        // below reports as 2 sessions.
        marked[mark.sessionId].push_back(mark.sendTime);
      }
    }
  }
  JVT_LOG(1) << "[UnreadDataAdaptorImpl::OnMarkUnreadDataReady] sessions:" << static_cast<int64_t>(marked.size());
  if (m_ui != nullptr) {
    // Sent even when the map is empty, so the interface also hears that no marks are left.
    m_ui->NotifyMarkedUnreadMessages(marked);
    m_ui->NotifyUnreadChanged();
  }
}

}  // namespace ns_orva_messager
