// How the messenger reacts to the application going offline and coming back, to the three lists
// that arrive after sign-on (group list, recent chats, starred sessions), to its own devices
// being listed or signed out, and the timed chores its heartbeat and the contact cache run.
#include <vector>

#include "kestrinptappmodule/mmessager/MMContactRanking.h"
#include "kestrinptappmodule/mmessager/MMMessagerUtil.h"
#include "kestrinptappmodule/mmessager/MMMyDeviceListMgr.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"
#include "kestrinptappmodule/mmessager/MessagingExtras.h"
#include "kestrinptappmodule/mmessager/mark_message/UnreadDataAdaptorImpl.h"
#include "kestrinptappmodule/sync/PrivateStoreSyncService.h"
#include "outside/jvt/jvt_log.h"

namespace ns_orva_messager {
namespace {

using M = MessengerMember;
using ReadyRecentChatStore = ns_orva_syncer::PrivateStoreSyncService<ns_orva_syncer::RecentChat>;
using ReadyStarSessionStore = ns_orva_syncer::PrivateStoreSyncService<ns_orva_syncer::StarSession>;

// The last-message context is asked for the first recent chats only: the list is ordered with the
// latest first and the user interface shows no more at once.
constexpr size_t kMaxLastMessageCtxSessions = 50;
// More writes than this flush the deferred friendship records at once.
constexpr uint64_t kMaxDeferredFriendshipWrites = 99;
// The starred-session service is asked to fetch again at most this often after failed
// connections.
constexpr int64_t kStarSessionRetrySeconds = 120;

}  // namespace

int32_t COrvaMessenger::GoToOffline() {
  auto* wrapper = member_as<COrvaMMXmppWrapper>(M::XmppWrapper);
  JVT_LOG(1) << "[COrvaMessenger::GoToOffline] go to offline, now try signoff. IsXmppGood:"
             << (wrapper != nullptr ? wrapper->IsXmppConnected() : 0);
  if (m_pUtil != nullptr) {
    // The manager itself keeps its refresh to once in two minutes.
    if (ns_im_notification::NotificationSettingMgrImpl* settings = m_pUtil->MM_GetNotificationSettingMgr())
      settings->ResyncAll();
    if (UnreadDataAdaptorImpl* unread = GetUnreadDataAdaptor()) unread->NotifyConnectionChanged();
  }
  if (wrapper == nullptr) return 0;
  // While the stamp is unset the wrapper's heartbeat does not reconnect by itself.
  wrapper->ClearReconnectStamp();
  return wrapper->ResetConnectionState();
}

int32_t COrvaMessenger::ResumeFromOffline() {
  auto* wrapper = member_as<COrvaMMXmppWrapper>(M::XmppWrapper);
  if (wrapper == nullptr) return 0;
  if (wrapper->IsXmppConnected() != 0) {
    JVT_LOG(1) << "[COrvaMessenger::ResumeFromOffline] xmpp is good.";
    return 1;
  }
  if (wrapper->isStreamConflict() != 0) {
    JVT_LOG(1) << "[COrvaMessenger::ResumeFromOffline] Stream Conflict.";
    return 0;
  }
  JVT_LOG(1) << "[COrvaMessenger::ResumeFromOffline] try sign on.";
  return wrapper->DoSignOn();
}

int32_t COrvaMessenger::IsRecentChatServiceReady() {
  auto* store = member_as<ReadyRecentChatStore>(M::RecentChatStore);
  return store != nullptr && store->IsReady() ? 1 : 0;
}

int32_t COrvaMessenger::IsStarSessionServiceReady() {
  auto* store = member_as<ReadyStarSessionStore>(M::StarSessionStore);
  return store != nullptr && store->IsReady() ? 1 : 0;
}

void COrvaMessenger::OnGroupListReady() {
  m_groupListReady = 1;
  if (m_pUI != nullptr) m_pUI->Indicate_GroupListReady();
  JVT_LOG(0) << "[COrvaMessenger::OnGroupListReady] isRecentChatReady:" << IsRecentChatServiceReady()
             << ", isGroupListReady:" << m_groupListReady << ", isStarSessionReady:" << IsStarSessionServiceReady();
  FillPendingSyncGroupInfoList();
}

void COrvaMessenger::OnRecentChatReady() {
  std::vector<Jvt::CStringW> sessions;
  LastOpenedSession_GetAll(sessions);
  if (sessions.size() > kMaxLastMessageCtxSessions) sessions.resize(kMaxLastMessageCtxSessions);
  SearchSessionLastMessageCtx(sessions, 1);
  if (m_pUI != nullptr) m_pUI->Indicate_RecentChatReady();
  JVT_LOG(0) << "[COrvaMessenger::OnRecentChatReady] isRecentChatReady:" << IsRecentChatServiceReady()
             << ", isGroupListReady:" << m_groupListReady << ", isStarSessionReady:" << IsStarSessionServiceReady();
  if (m_groupListReady != 0) QueueRecentChatGroupsForSync();
}

void COrvaMessenger::OnStarSessionReady() {
  JVT_LOG(0) << "[COrvaMessenger::OnStarSessionReady] isRecentChatReady:" << IsRecentChatServiceReady()
             << ", isGroupListReady:" << m_groupListReady << ", isStarSessionReady:" << IsStarSessionServiceReady();
  if (m_groupListReady != 0) QueueStarredGroupsForSync();
}

void COrvaMessenger::OnKickedResourceByLogin(const std::vector<Jvt::CStringW>& resources) {
  for (const Jvt::CStringW& resource : resources) {
    JVT_LOG(1) << "[COrvaMessenger::OnKickedResourceByLogin] kicked resource:" << resource
               << ", size:" << resources.size();
  }
}

void COrvaMessenger::HandleGetDevicesDone(const Jvt::CStringW& requestId, int32_t result,
                                          const std::vector<tqn_xmpp::XmppDevice>& devices) {
  auto* list = member_as<CMyDeviceListMgr>(M::MyDeviceListMgr);
  if (list == nullptr) return;
  std::vector<StringTriple_s> triples;
  triples.reserve(devices.size());
  for (const tqn_xmpp::XmppDevice& d : devices) {
    StringTriple_s t;
    t.s[0] = d.deviceName;
    t.s[1] = d.deviceId;
    t.s[2] = d.resource;
    triples.push_back(t);
  }
  list->OnGetDevicesDone(requestId, result, triples);
  if (m_pUI != nullptr) m_pUI->NotifyGetDevicesResult(requestId, result);
}

void COrvaMessenger::HandleKickoffDeviceDone(const Jvt::CStringW& requestId, int32_t result) {
  auto* list = member_as<CMyDeviceListMgr>(M::MyDeviceListMgr);
  if (list == nullptr) return;
  MyDeviceInfo_s device;
  if (list->OnKickoffDeviceDone(requestId, result, device) != 0 && m_pUI != nullptr)
    m_pUI->NotifyKickoffDeviceResult(result == 0 ? 1 : 0, device);
}

int32_t COrvaMessenger::CopyMyDevices(std::vector<MyDeviceInfo_s>& outDevices) {
  outDevices.clear();
  auto* list = member_as<CMyDeviceListMgr>(M::MyDeviceListMgr);
  return list != nullptr ? list->GetDeviceList(outDevices) : 0;
}

int32_t COrvaMessenger::GetDevices() {
  auto* list = member_as<CMyDeviceListMgr>(M::MyDeviceListMgr);
  return list != nullptr ? list->GetDevices() : 0;
}

int32_t COrvaMessenger::KickOffDevice(const MyDeviceInfo_s& device) {
  auto* list = member_as<CMyDeviceListMgr>(M::MyDeviceListMgr);
  return list != nullptr ? list->KickOffDevice(device.deviceId, device.resource) : 0;
}

void COrvaMessenger::NotifyMyDevicePresence(const Jvt::CStringW& resource, int32_t presence, int64_t value) {
  auto* list = member_as<CMyDeviceListMgr>(M::MyDeviceListMgr);
  if (list == nullptr) return;
  PresenceInput_s input;
  input.presence = presence;
  input.status = static_cast<int32_t>(value);
  MyDeviceInfo_s device;
  if (list->OnMyDeviceListPresenceChange(resource, input, device) != 0 && m_pUI != nullptr)
    m_pUI->NotifyMyDevicePresenceChanged(device);
}

void COrvaMessenger::RetryStarSessionService() {
  auto* store = member_as<ReadyStarSessionStore>(M::StarSessionStore);
  if (store == nullptr) return;
  const Jvt::Time now = Jvt::Time::Now();
  if (!m_starSessionRetryTime.is_null() && m_starSessionRetryTime <= now &&
      (now - m_starSessionRetryTime).InSeconds() < kStarSessionRetrySeconds) {
    return;
  }
  m_starSessionRetryTime = now;
  // Back to its first state: the sync hub's next tick on a good connection fetches the list.
  store->ResetState();
}

void COrvaMessenger::RunIMDataDeferredStore() {
  // The data model acts only while the database says the migration is still needed.
  if (auto* data = member_as<COrvaMessengerData>(M::MessengerData)) data->StartLocalSearchMigration();
}

void COrvaMessenger::FlushDeferredFriendshipActions() {
  auto* buffer = member_as<FriendshipActionBuffer>(M::FriendshipActionBuffer);
  if (buffer == nullptr || buffer->Entries().empty()) return;
  // The count goes first: the time test stamps the buffer on its first call.
  if (buffer->ActionCount() <= kMaxDeferredFriendshipWrites && !buffer->IsFlushDue()) return;
  if (auto* data = member_as<COrvaMessengerData>(M::MessengerData)) {
    for (const auto& [jid, action] : buffer->Entries()) data->WriteContactCacheRecord(jid, action.info, action.isNew);
  }
  buffer->Reset();
}

}  // namespace ns_orva_messager
