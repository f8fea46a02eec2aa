// Group messages and @-events that arrive before their group has a chat session: the messages
// are stored already, so only their ids are kept here; the @-events are kept as copies. When the
// group's info is ready, everything held is attached to the new session in arrival order. Both
// lists live as long as the messenger and are never written to disk; a dropped connection
// empties the @-event list.
#include "kestrinptappmodule/mmessager/MMAtEventContainer.h"
#include "kestrinptappmodule/mmessager/MMOrvaChatSession.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMReadStateMgr.h"
#include "outside/jvt/jvt_log.h"

namespace ns_orva_messager {
namespace {

using M = MessengerMember;

// What the group-info sync queue and the last-message search are asked for here.
constexpr int32_t kHeldGroupInfoSyncType = 100;
constexpr int32_t kHeldLastMessageCount = 2;

}  // namespace

void COrvaMessenger::PendingGroupMessage_Add(const Jvt::CStringW& groupId, const Jvt::CStringW& messageId,
                                             int32_t& outNeedFetch) {
  JVT_LOG(1) << "[COrvaMessenger::PendingGroupMessage_Add] ChatID:" << groupId << " MessageID:" << messageId;
  outNeedFetch = 0;
  if (groupId.IsEmpty() || messageId.IsEmpty()) return;
  auto it = m_pendingGroupMessages.find(groupId);
  if (it == m_pendingGroupMessages.end()) {
    outNeedFetch = 1;
    it = m_pendingGroupMessages.emplace(groupId, std::vector<Jvt::CStringW>()).first;
  }
  it->second.push_back(messageId);
  JVT_LOG(1) << "[COrvaMessenger::PendingGroupMessage_Add] ChatID:" << groupId << " MessageID:" << messageId
             << ", need fetch group info:" << outNeedFetch << ", pending count:" << it->second.size();
}

bool COrvaMessenger::PendingGroupMessage_Delete(const Jvt::CStringW& groupId, const Jvt::CStringW& messageId) {
  JVT_LOG(1) << "[COrvaMessenger::PendingGroupMessage_Delete] ChatID:" << groupId << " MessageID:" << messageId;
  if (groupId.IsEmpty() || messageId.IsEmpty()) return false;
  auto it = m_pendingGroupMessages.find(groupId);
  if (it == m_pendingGroupMessages.end()) return false;
  std::vector<Jvt::CStringW>& ids = it->second;
  for (auto id = ids.begin(); id != ids.end(); ++id) {
    if (*id != messageId) continue;
    ids.erase(id);
    JVT_LOG(1) << "[COrvaMessenger::PendingGroupMessage_Delete] ChatID:" << groupId << " MessageID:" << messageId
               << ", found and deleted.";
    return true;
  }
  return false;
}

void COrvaMessenger::PendingAtEvent_Add(const tqn_xmpp::AtMessageInfo& record, const Jvt::CStringW& groupId) {
  if (groupId.IsEmpty()) return;
  std::vector<tqn_xmpp::AtMessageInfo>& held = m_pendingAtEvents[groupId];
  held.push_back(record);
  JVT_LOG(1) << "[COrvaMessenger::PendingAtEvent_Add] groupID:" << groupId << ", AtMsgId:" << record.messageId
             << ", atEventId:" << AtEventIdOf(record) << ", pending count:" << held.size();
}

void COrvaMessenger::PendingGroupMessage_GroupInfoReady(const Jvt::CStringW& groupJid) {
  // 1.
  JVT_LOG(1) << "[COrvaMessenger::PendingGroupMessage_GroupInfoReady] ChatID:" << groupJid;
  if (groupJid.IsEmpty()) return;
  // 2, 3.
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  int32_t created = 0;
  COrvaChatSession* session = data != nullptr ? data->GetOrCreateSession(created, groupJid) : nullptr;
  if (session == nullptr) {
    JVT_LOG(3) << "[COrvaMessenger::PendingGroupMessage_GroupInfoReady] Big error! There is still have no such chat-session created";
    m_pendingGroupMessages.erase(groupJid);
    return;
  }
  // 4. A read state that came while the session did not exist.
  int32_t unread = 0;
  int64_t readTime = 0;
  auto* readState = member_as<CReadStateMgr>(M::ReadStateMgr);
  if (readState != nullptr && readState->TakePendingReadState(groupJid, unread, readTime)) {
    JVT_LOG(1) << "[COrvaMessenger::PendingGroupMessage_GroupInfoReady] ChatID:" << groupJid << ", pending_count:" << unread
               << ", readedMsgTime:" << readTime;
    session->UpdateUnreadCount(static_cast<uint32_t>(unread < 0 ? 0 : unread));
    int32_t changed = 0;
    int64_t previous = 0;
    session->UpdateReadedTimeByMsg(readTime, changed, previous, 0, 1);
    SearchSessionLastMessageCtx({groupJid}, kHeldLastMessageCount);
  }
  // 5.
  auto held = m_pendingGroupMessages.find(groupJid);
  if (held == m_pendingGroupMessages.end()) return;
  JVT_LOG(1) << "[COrvaMessenger::PendingGroupMessage_GroupInfoReady] have pending messages for chatID:" << groupJid;
  AddToPendingSyncGroupInfoList(groupJid, kHeldGroupInfoSyncType);
  // 6. The ids are taken first: the calls below may hold more messages back.
  const std::vector<Jvt::CStringW> ids = std::move(held->second);
  m_pendingGroupMessages.erase(held);
  for (const Jvt::CStringW& id : ids) {
    IOrvaMessage* message = data->GetMessage(groupJid, id);
    if (message == nullptr) continue;
    data->UpdateMessage(message, 0);
    if (session->FindCachedMessageByXMPPGuid(id) != nullptr) {
      JVT_LOG(1) << "[COrvaMessenger::PendingGroupMessage_GroupInfoReady] ignore existed msg.";
    } else {
      session->AddMessage(message, 1);
    }
    if (auto* own = dynamic_cast<COrvaMessage*>(message)) own->m_listener = session;
    UpdateReadedTimeByMsg(message);
    if (m_pUI != nullptr) m_pUI->Indicate_NewMessageReceived(groupJid, message->GetSenderJID(), id);
  }
}

void COrvaMessenger::PendingAtEvent_GroupInfoReady(const Jvt::CStringW& groupJid) {
  // 1.
  if (groupJid.IsEmpty()) return;
  auto held = m_pendingAtEvents.find(groupJid);
  if (held == m_pendingAtEvents.end()) return;
  JVT_LOG(1) << "[COrvaMessenger::PendingAtEvent_GroupInfoReady] have pending AtMsgs for groupID:" << groupJid
             << ", pending count:" << held->second.size();
  // 2.
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  int32_t created = 0;
  COrvaChatSession* session = data != nullptr ? data->GetOrCreateSession(created, groupJid) : nullptr;
  if (session == nullptr) {
    JVT_LOG(3) << "[COrvaMessenger::PendingAtEvent_GroupInfoReady] Big error! There is still have no such chat-session created, groupID:"
               << groupJid;
    m_pendingAtEvents.erase(held);
    return;
  }
  // 3.
  COrvaAtEventContainer* container = session->GetAtEventContainer();
  if (container == nullptr) return;
  // 4, 5.
  const std::vector<tqn_xmpp::AtMessageInfo> records = std::move(held->second);
  m_pendingAtEvents.erase(held);
  bool added = false;
  for (const tqn_xmpp::AtMessageInfo& record : records) {
    JVT_LOG(1) << "[COrvaMessenger::PendingAtEvent_GroupInfoReady] session:" << groupJid << " ,at msg id:" << record.messageId
               << ", at event id:" << AtEventIdOf(record);
    if (container->IsAtEventUseful(record) && container->AddAtEvent(record)) added = true;
  }
  if (added && m_pUI != nullptr) m_pUI->NotifyAtEventsChanged(groupJid);
}

}  // namespace ns_orva_messager
