// The queue of groups whose details are still to be fetched: groups are queued by priority type
// as they are learned, and each heartbeat step asks the group-chat manager for one of them,
// urgent ones first and faster, so that sign-on does not flood the server. Also the group-chat
// manager's callbacks that end here: group creation with its end-to-end key, member-change
// results, joining public rooms, the chat policy.
#include <set>

#include "kestrinptappmodule/mmessager/MMMUCMgr.h"
#include "kestrinptappmodule/mmessager/MMOrvaGroup.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMSearchData.h"
#include "kestrinptappmodule/mmessager/MSGE2EContext.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/policy.h"

namespace ns_orva_messager {
namespace {
using M = MessengerMember;

// Priority types of the queue (lower goes first).
constexpr int32_t kRecentOrStarredOption1Type = 300;
constexpr int32_t kRecentOrStarredType = 400;
constexpr int32_t kOtherOption1Type = 500;
constexpr int32_t kOtherType = 600;
// Pace: while groups of the urgent types wait, a step every 300 ms; else every 900 ms.
constexpr int64_t kUrgentDelayMs = 300;
constexpr int64_t kNormalDelayMs = 900;
// The host's boolean policy that disables chat.
constexpr int kPolicyDisableChat = 39;

bool IsChannelOption(const COrvaGroup& group) { return (group.GetGroupOption() & 0x18) != 0; }

COrvaGroup* KnownGroup(COrvaMessengerData* data, const Jvt::CStringW& jid) {
  return data != nullptr ? dynamic_cast<COrvaGroup*>(data->GetGroupByID(jid)) : nullptr;
}
}  // namespace

void COrvaMessenger::AddToPendingSyncGroupInfoList(const Jvt::CStringW& groupJid, int32_t type) {
  if (!COrvaGroup::IsGroupJid(groupJid)) return;
  COrvaGroup* group = KnownGroup(member_as<COrvaMessengerData>(M::MessengerData), groupJid);
  if (group == nullptr || !group->NeedMemberSync()) return;
  // A JID may wait under several types at once; each set holds it once.
  if (!m_pendingGroupInfoSyncs[type].insert(groupJid).second) return;
  JVT_LOG(0) << "[COrvaMessenger::AddToPendingSyncGroupInfoList] groupID:" << groupJid << ", type:" << type
             << ", isChannel:" << IsChannelOption(*group) << ", name:" << group->GetGroupName()
             << ", option:" << group->GetGroupOption() << ", hash:" << group->GetVersion()
             << ", SyncStatus:" << group->syncState;
}

void COrvaMessenger::AddGroupToPendingSync(const Jvt::CStringW& groupJid) {
  COrvaGroup* group = KnownGroup(member_as<COrvaMessengerData>(M::MessengerData), groupJid);
  if (group == nullptr) return;
  AddToPendingSyncGroupInfoList(groupJid, group->IsE2EGroup() ? kOtherOption1Type : kOtherType);
}

void COrvaMessenger::AddSessionGroupsToPendingSync(const std::vector<Jvt::CStringW>& sessionIds) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  for (const Jvt::CStringW& id : sessionIds) {
    COrvaGroup* group = KnownGroup(data, id);
    if (group == nullptr) continue;
    static_cast<IMUCSink*>(this)->AddToPendingSyncGroupInfoList(
        id, group->IsE2EGroup() ? kRecentOrStarredOption1Type : kRecentOrStarredType);
  }
}

void COrvaMessenger::QueueRecentChatGroupsForSync() {
  std::vector<Jvt::CStringW> sessions;
  LastOpenedSession_GetAll(sessions);
  AddSessionGroupsToPendingSync(sessions);
}

void COrvaMessenger::QueueStarredGroupsForSync() {
  std::vector<Jvt::CStringW> sessions;
  GetStarredSessions(sessions);
  AddSessionGroupsToPendingSync(sessions);
}

void COrvaMessenger::FillPendingSyncGroupInfoList() {
  if (IsRecentChatServiceReady() != 0) QueueRecentChatGroupsForSync();
  if (IsStarSessionServiceReady() != 0) QueueStarredGroupsForSync();
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (data == nullptr) return;
  for (int32_t i = 0; i < data->GetGroupCount(); ++i) {
    auto* group = dynamic_cast<COrvaGroup*>(data->GetGroupAt(i));
    if (group == nullptr) continue;
    static_cast<IMUCSink*>(this)->AddToPendingSyncGroupInfoList(
        group->GetGroupID(), group->IsE2EGroup() ? kOtherOption1Type : kOtherType);
  }
}

bool COrvaMessenger::IsPendingSyncGroupInfoDue() {
  if (m_pendingGroupInfoSyncs.empty()) return false;
  int64_t delayMs = kNormalDelayMs;
  for (const auto& [type, groups] : m_pendingGroupInfoSyncs) {
    if (groups.empty()) continue;
    if (type == 100 || type == kRecentOrStarredOption1Type || type == kRecentOrStarredType) delayMs = kUrgentDelayMs;
    break;
  }
  const int64_t elapsedMs = (Jvt::Time::Now() - m_pendingGroupInfoLastRun).InMilliseconds();
  // A clock moved back passes at once.
  return elapsedMs < 0 || elapsedMs >= delayMs;
}

void COrvaMessenger::HandlePendingSyncGroupInfoList() {
  m_pendingGroupInfoLastRun = Jvt::Time::Now();
  if (!IsConnectionGood() || m_pendingGroupInfoSyncs.empty()) return;
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  auto* muc = member_as<CMUCMgr>(M::MUCMgr);
  auto head = m_pendingGroupInfoSyncs.begin();
  std::set<Jvt::CStringW>& groups = head->second;
  // The set's head only: at most one request per step, whatever waits behind it.
  while (!groups.empty()) {
    const Jvt::CStringW jid = *groups.begin();
    groups.erase(groups.begin());
    COrvaGroup* group = KnownGroup(data, jid);
    if (group == nullptr || !group->NeedMemberSync()) continue;
    JVT_LOG(0) << "[COrvaMessenger::HandlePendingSyncGroupInfoList] groupID:" << jid << ", type:" << head->first
               << ", isChannel:" << IsChannelOption(*group) << ", name:" << group->GetGroupName()
               << ", option:" << group->GetGroupOption();
    if (muc != nullptr && muc->DoSyncGroupInfo(jid, 0) != 0) break;
  }
  if (groups.empty()) m_pendingGroupInfoSyncs.erase(head);
}

void COrvaMessenger::ResetPendingSyncGroupInfoList() {
  m_pendingGroupInfoSyncs.clear();
  m_pendingGroupInfoLastRun = Jvt::Time();
}

void COrvaMessenger::NotifyMakeGroupResult(const GroupActionInfo_s& info, int32_t e2e) {
  if (m_pUI != nullptr) m_pUI->NotifyMakeGroupResult(info);
  if (e2e == 0) return;
  auto* e2eContext = member_as<CMSGE2EContext>(M::E2EContext);
  const int created = e2eContext != nullptr ? e2eContext->CreateKeyForSession(info.groupId, 1, Jvt::CStringW(), 1) : 0;
  JVT_LOG(1) << "[CMUCMgr::OnMakeGroup] E2E Group, GroupID:" << info.groupId << " Create key success? " << created;
}

void COrvaMessenger::NotifyInviteResult(const GroupActionInfo_s& info) {
  if (info.code == 0) {
    std::set<Jvt::CStringW> buddies;
    for (const auto& member : info.members) buddies.insert(member.first);
    if (auto* e2eContext = member_as<CMSGE2EContext>(M::E2EContext)) {
      e2eContext->E2Ev2_CheckKeyBindingForBuddies(buddies, info.groupId);
    }
  }
  if (m_pUI != nullptr) m_pUI->NotifyMemberChangeResult(info);
}

// The account's chat policy: 2 when the host's policy disables chat, else 1 (also when the
// policy is not set).
int32_t COrvaMessenger::GetIMChatState() {
  bool disabled = false;
  return Jvt::QueryBooleanPolicyValueFromMemory(kPolicyDisableChat, &disabled) == 1 && disabled ? 2 : 1;
}

int32_t COrvaMessenger::JoinPublicRoom(const Jvt::CStringW& roomId) {
  if (roomId.IsEmpty()) return 0;
  JVT_LOG(1) << "[COrvaMessenger::JoinPublicRoom] roomid:" << roomId;
  auto* muc = member_as<CMUCMgr>(M::MUCMgr);
  if (muc == nullptr || !muc->IsReady()) return 0;
  // Started: the manager took the request and it did not end in a failure at once.
  const JoinRoomResult_s result = muc->ProcessJoinRoomRequest(roomId, 0, 0);
  return result.handled != 0 && (result.done == 0 || result.success != 0) ? 1 : 0;
}

void COrvaMessenger::Confirm_JoinPublicRoom(const Jvt::CStringW& roomJid, int32_t error) {
  JVT_LOG(1) << "[COrvaMessenger::Confirm_JoinPublicRoom] Room:" << roomJid << " Error:" << error;
  auto* search = member_as<COrvaPublicRoomSearchData>(M::PublicRoomSearchData);
  if (search != nullptr) search->NotifyJoinResult(roomJid, error);
}

COrvaPublicRoomSearchData* COrvaMessenger::Messenger_Slot46() {
  return member_as<COrvaPublicRoomSearchData>(M::PublicRoomSearchData);
}

void COrvaMessenger::SetCanUnstarChannel(int32_t flag) {
  if (auto* muc = member_as<CMUCMgr>(M::MUCMgr)) muc->SetCanUnstarChannel(flag);
}

}  // namespace ns_orva_messager
