// The group chat manager's membership: inviting, removing, quitting, assigning admins and
// joining a public room by inviting myself; the same actions as group events of other clients.
#include <utility>

#include "kestrinptappmodule/mmessager/MMMUCMgr.h"
#include "kestrinptappmodule/mmessager/MMMessengerInterfaces.h"
#include "kestrinptappmodule/mmessager/MMOrvaGroup.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMSearchDataInterfaces.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"
#include "kestrinptappmodule/xmpp/XmppManagers.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/messenger_db.h"
#include "outside/xenlink/xmpp_client.h"

namespace ns_orva_messager {

namespace {

// Current time in milliseconds with whole-second precision, so it ends in 000. The widening cast
// precedes the multiplication to keep the product in 64 bits.
int64_t NowMs() { return static_cast<int64_t>(Jvt::Time::Now().ToTimeT()) * 1000; }

std::vector<Jvt::CStringW> Jids(const std::vector<GroupMemberInfo_s>& members) {
  std::vector<Jvt::CStringW> out;
  for (const GroupMemberInfo_s& m : members) out.push_back(m.jid);
  return out;
}

}  // namespace

// ---- Filters and shared steps.

std::vector<GroupMemberInfo_s> CMUCMgr::RemoveUsersNotInGroup(const Jvt::CStringW& groupId,
                                                              const std::vector<GroupMemberInfo_s>& members) {
  COrvaGroup* group = FindGroup(groupId);
  // Without a local group there is no member list to check against, so the list goes back
  // unfiltered and the server decides.
  if (!group) return members;
  std::vector<GroupMemberInfo_s> out;
  for (const GroupMemberInfo_s& m : members) {
    if (!group->IsMember(m.jid)) {
      JVT_LOG(1) << "[CMUCMgr::RemoveUsersNotInGroup] jid:" << m.jid << ", name:" << m.name << " removed.";
      continue;
    }
    out.push_back(m);
  }
  return out;
}

// Tests and marks in one step, so it must be called once per handling of an event: the first call
// for a message id returns false and records it, the second returns true. History events are
// neither recorded nor treated as repeats.
bool CMUCMgr::IsEventProcessed(const GroupData& event) {
  if (event.historyMsg) return false;
  if (m_processedEvents.count(event.msgID)) return true;
  m_processedEvents.insert(event.msgID);
  return false;
}

// Creates or updates a local group from the little that an event carries; callers follow up with a
// sync. The 64-bit option is split for the call, for example 0x100000002 into low 0x2 and high
// 0x1. The result is null if the returned group is not a COrvaGroup.
COrvaGroup* CMUCMgr::AddEventGroup(const GroupData& event) {
  const uint64_t option = event.groupInfo._room_option;
  return dynamic_cast<COrvaGroup*>(m_pData->AddOrUpdateGroup(L"", event.groupInfo.groupID, event.groupInfo._name,
                                                              L"-1", static_cast<uint32_t>(option),
                                                              static_cast<uint32_t>(option >> 32)));
}

// The buddy record is ensured first and the membership added second, so a new member has a record
// to refer to. Entries without a jid are skipped, as they could not be looked up later.
void CMUCMgr::AddMembersAsBuddies(const Jvt::CStringW& groupId, const std::vector<GroupMemberInfo_s>& members) {
  for (const GroupMemberInfo_s& m : members) {
    if (m.jid.IsEmpty()) continue;
    BuddyInfo_s b = BuddyInfoFromMember(m);
    m_pData->EnsureBuddyForGroupMember(b);
    m_pData->AddGroupMember(groupId, m.jid);
  }
}

// Common part of the notices for actions announced by events. The code is 0 because an event tells
// of something already done. Members are left to the caller, which also fills the display names
// afterwards.
GroupActionInfo_s CMUCMgr::EventNotice(const GroupData& event) {
  GroupActionInfo_s notice;
  notice.code = 0;
  notice.operatorPair.first = event.operatorJid;
  notice.operatorPair.second = event.operatorName;
  notice.groupId = event.groupInfo.groupID;
  notice.time = event.time;
  notice.messageId = event.msgID;
  notice.tmServerside = MUCParseMs(event.msgtm);
  notice.prevMsgtime = MUCParseMs(event.prevMsgtime);
  notice.result2 = event.result2;
  return notice;
}

// ---- Inviting.

int32_t CMUCMgr::AddBuddyToGroup(const std::vector<GroupMemberInfo_s>& members, const Jvt::CStringW& groupId,
                                 Jvt::CStringW& outRequestId) {
  if (groupId.IsEmpty() || members.empty() || !IsReady() || !IsConnected()) return 0;
  const std::vector<GroupMemberInfo_s> valid = RemoveInvalidUsers(members);
  JVT_LOG(1) << "[CMUCMgr::AddBuddyToGroup] groupID:" << groupId << ", buddies size:" << members.size()
             << ", tmpUsers size:" << valid.size();
  // When the filter leaves nobody, no request is sent.
  if (valid.empty()) return 0;
  outRequestId.Empty();
  // An empty id counts as failure even if the call succeeded, because the answer could not be
  // matched to this request.
  if (!m_pWrapper->InviteBuddies(groupId, valid, outRequestId) || outRequestId.IsEmpty()) return 0;
  auto request = std::make_unique<MUCRequest_s>();
  request->_type = MUCRequest_Invite;
  request->info.groupInfo.groupID = groupId;
  request->info.members = members;
  m_requests[outRequestId] = std::move(request);
  return 1;
}

// Ends an invitation that AddBuddyToGroup started. The stored request tells who was asked and the
// response names those who were refused, so the members really added are the difference. The local
// group is updated before the sink is notified. An answer whose request is no longer stored is
// ignored.
void CMUCMgr::OnInviteBuddies(int32_t result, const GroupData& response) {
  if (response.requestID.IsEmpty()) return;
  std::unique_ptr<MUCRequest_s> request = TakeRequest(response.requestID, "[CMUCMgr::OnInviteBuddies]");
  if (!request || !IsReady()) return;
  GroupData& info = request->info;
  const Jvt::CStringW groupId = info.groupInfo.groupID;
  // Inviting just myself is how a public room is joined, so the answer goes to the join state
  // machine as event 1. If that has a join under way for the room, it reports the outcome itself
  // and no invite notice follows; otherwise the answer is treated as a normal invitation.
  if (info.members.size() == 1 && info.members.front().jid == m_myJid) {
    if (ProcessJoinRoomRequest(groupId, 1, result).handled) return;
  }
  std::vector<orva_data::WideStringPair_s> refusedPairs;
  std::vector<GroupMemberInfo_s> added;
  if (result == 0) {
    // With A, B and C invited and B listed in the response, refused holds B and added becomes A
    // and C.
    std::set<Jvt::CStringW> refused;
    for (const GroupMemberInfo_s& m : response.members) {
      if (m.jid.IsEmpty()) continue;
      refused.insert(m.jid);
      orva_data::WideStringPair_s p;
      p.first = m.jid;
      p.second = m.name;
      refusedPairs.push_back(std::move(p));
    }
    for (const GroupMemberInfo_s& m : info.members) {
      if (!refused.count(m.jid)) added.push_back(m);
    }
    HandleInviteBuddyResponse(groupId, added, response);
  }
  // A failed invitation passes an empty member list, so the notice does not present anyone as
  // added.
  GroupActionInfo_s notice = MyRequestNotice(result, groupId, result == 0 ? added : std::vector<GroupMemberInfo_s>(),
                                             response.requestID, response, true);
  if (result == 0) {
    notice.refusedMembers = std::move(refusedPairs);
    FillDisplayNames(notice.refusedMembers);
  }
  notice.requestId = response.requestID;
  notice.result2 = response.result2;
  m_pSink->NotifyInviteResult(notice);
}

// Brings the local group up to date after my invitation succeeded. Members are added when the
// response's version applies to the local one; otherwise a sync fetches the whole state, since
// merging onto a different base would give a wrong member list. With nobody added it returns
// before looking at the version.
void CMUCMgr::HandleInviteBuddyResponse(const Jvt::CStringW& groupId, const std::vector<GroupMemberInfo_s>& added,
                                        const GroupData& response) {
  if (groupId.IsEmpty() || added.empty()) return;
  Jvt::COrvaCurrMessengerDBTransactionBlock transaction;
  GroupVersionResult_s version;
  if (!ProcessVersionResponse(groupId, response, version)) {
    JVT_LOG(3) << "[CMUCMgr::HandleInviteBuddyResponse] GroupID:" << groupId
               << " Response Version is incorrect:" << response.groupInfo.version
               << " Diff:" << response.groupInfo.versionDiff;
    return;
  }
  if (version.applicable) {
    if (COrvaGroup* group = FindGroup(groupId)) {
      group->SetVersion(version.version);
      m_pData->SaveGroup(group);
      AddMembersAsBuddies(groupId, added);
    }
    return;
  }
  JVT_LOG(2) << "[CMUCMgr::HandleInviteBuddyResponse] Group: " << groupId
             << " cannot merge  data as base version doesn't match.";
  DoSyncGroupInfo(groupId, 1);
}

// Handles an invitation seen as an event. A known group with a matching version is updated in
// place, a known group that is out of step is queued for a later sync, and an unknown group is
// created and synced at once. The notice is built afterwards, for history events too, which skip
// the data changes.
void CMUCMgr::NotifyInviteBuddy(const GroupData& event) {
  const Jvt::CStringW& groupId = event.groupInfo.groupID;
  if (!event.historyMsg) {
    // A repeated event stops here, before it can change data or produce a second notice.
    if (IsEventProcessed(event)) return;
    GroupVersionResult_s version;
    const bool ok = ProcessVersionResponse(groupId, event, version);
    COrvaGroup* group = FindGroup(groupId);
    if (group && ok && version.applicable) {
      const Jvt::CStringW owner = GetGroupOwnerJid(event.members);
      if (!owner.IsEmpty()) group->SetOwnerJID(owner);
      if (!event.groupInfo._name.IsEmpty()) group->SetGroupName(event.groupInfo._name);
      group->SetVersion(version.version);
      group->SetGroupOption(event.groupInfo._room_option);
      m_pData->SaveGroup(group);
      AddMembersAsBuddies(groupId, event.members);
    } else if (group) {
      // A sync already running will bring the new members, so the group is not queued a second
      // time.
      if (group->syncState == 2) {
        JVT_LOG(1) << "[CMUCMgr::NotifyInviteBuddy] is syncing, GroupID:" << groupId;
      } else {
        group->syncState = 1;
        JVT_LOG(1) << "[CMUCMgr::NotifyInviteBuddy] AddToPendingSyncGroupInfoList, GroupID:" << groupId;
        m_pSink->AddToPendingSyncGroupInfoList(groupId, 550);
      }
    } else if (AddEventGroup(event)) {
      // The members from the event are stored right away, so the group is not empty while the sync
      // is under way.
      AddMembersAsBuddies(groupId, event.members);
      DoSyncGroupInfo(groupId, 0);
      if (!event.noVersionFetch) RequestGroupListVersion();
    }
  }
  // The event's member list may also hold people who were there before, so the notice is limited
  // to entries marked as new. If none are, the data has been updated but nothing is announced.
  std::vector<GroupMemberInfo_s> fresh;
  for (const GroupMemberInfo_s& m : event.members) {
    if (m.isNewMember && !m.jid.IsEmpty()) fresh.push_back(m);
  }
  if (fresh.empty()) return;
  GroupActionInfo_s notice = EventNotice(event);
  notice.members = Pairs(fresh);
  FillDisplayName(notice.operatorPair);
  FillDisplayNames(notice.members);
  // Someone who joined by himself is his own operator.
  if (notice.operatorPair.second.IsEmpty() && notice.members.size() == 1 &&
      notice.members.front().first == notice.operatorPair.first) {
    // Runs after both name lookups, so it fills a gap that they left and does not replace a name
    // they found.
    notice.operatorPair.second = notice.members.front().second;
  }
  m_pSink->NotifyInviteResult(notice);
}

// ---- Removing.

int32_t CMUCMgr::RemoveBuddies(const std::vector<GroupMemberInfo_s>& members, const Jvt::CStringW& groupId,
                               Jvt::CStringW& outRequestId) {
  if (!IsReady() || groupId.IsEmpty()) return 0;
  // People who have already left are dropped first; if that empties the list, no request is sent.
  std::vector<GroupMemberInfo_s> copy = RemoveUsersNotInGroup(groupId, members);
  if (copy.empty()) return 0;
  tqn_xmpp::ITQNGroupChatAdmin* admin = Admin();
  if (!admin) return 0;
  auto request = std::make_unique<MUCRequest_s>();
  request->_type = MUCRequest_Remove;
  request->info.groupInfo.groupID = groupId;
  outRequestId.Empty();
  const int32_t r = admin->RemoveMembers(groupId, Jids(copy), &outRequestId);
  // The list is moved after the send because Jids reads it for that call; moving it earlier would
  // send an empty list.
  request->info.members = std::move(copy);
  return Track(std::move(request), r, outRequestId);
}

void CMUCMgr::OnRemoveBuddies(int32_t result, const GroupData& response) {
  std::unique_ptr<MUCRequest_s> request = TakeRequest(response.requestID, "[CMUCMgr::OnRemoveBuddies]");
  if (!request) return;
  // Result 11 is turned into 0, so it follows the success path: the members are removed locally
  // and the notice reports success.
  HandleRemoveBuddies(request->info, result == 11 ? 0 : result, response);
}

GroupActionInfo_s CMUCMgr::MyRequestNotice(int32_t code, const Jvt::CStringW& groupId,
                                           const std::vector<GroupMemberInfo_s>& members,
                                           const Jvt::CStringW& messageId, const GroupData& times,
                                           bool nowWhenNoTime) {
  GroupActionInfo_s notice;
  notice.code = code;
  notice.operatorPair = MyselfPair();
  notice.groupId = groupId;
  notice.members = Pairs(members);
  FillDisplayNames(notice.members);
  notice.time = Jvt::Time::Now();
  notice.messageId = messageId;
  notice.tmServerside = MUCParseMs(times.msgtm);
  if (notice.tmServerside == 0 && nowWhenNoTime) notice.tmServerside = NowMs();
  notice.prevMsgtime = MUCParseMs(times.prevMsgtime);
  return notice;
}

// Applies my removal request to the local group. If the version fits, the version is saved and the
// members are taken out; if not, nothing is removed by hand and a sync brings the right list. The
// sink is notified in both cases, and also when the request failed.
void CMUCMgr::HandleRemoveBuddies(const GroupData& info, int32_t result, const GroupData& response) {
  const Jvt::CStringW& groupId = info.groupInfo.groupID;
  if (!IsReady() || groupId.IsEmpty()) return;
  Jvt::COrvaCurrMessengerDBTransactionBlock transaction;
  if (result == 0) {
    GroupVersionResult_s version;
    if (ProcessVersionResponse(groupId, response, version) && version.applicable) {
      if (COrvaGroup* group = FindGroup(groupId)) {
        group->SetVersion(version.version);
        m_pData->SaveGroup(group);
      }
      std::vector<BuddyInfo_s> gone;
      for (const GroupMemberInfo_s& m : info.members) gone.push_back(BuddyInfoFromMember(m));
      m_pData->RemoveGroupMembers(groupId, gone);
    } else {
      JVT_LOG(1) << "[CMUCMgr::HandleRemoveBuddies] version not match. sync from server.";
      DoSyncGroupInfo(groupId, 1);
    }
  }
  m_pSink->NotifyRemoveResult(MyRequestNotice(result, groupId, info.members, response.requestID, response, true));
}

void CMUCMgr::NotifyRemoveBuddy(const GroupData& event) {
  const Jvt::CStringW& groupId = event.groupInfo.groupID;
  bool removedMe = false;
  // Worked out before any data changes, as it decides at the end whether my own group list is
  // affected.
  for (const GroupMemberInfo_s& m : event.members) removedMe = removedMe || m.jid == m_myJid;
  if (!event.historyMsg) {
    GroupVersionResult_s version;
    const bool ok = ProcessVersionResponse(groupId, event, version);
    if (IsEventProcessed(event)) return;
    COrvaGroup* group = FindGroup(groupId);
    if (!group) {
      // An event for an unknown group creates it and relies on the sync for its members.
      if (AddEventGroup(event)) DoSyncGroupInfo(groupId, 0);
    } else if (ok && version.applicable) {
      // Events may come without a name, and an empty one must not wipe the stored name.
      if (!event.groupInfo._name.IsEmpty()) group->SetGroupName(event.groupInfo._name);
      group->SetVersion(version.version);
      group->SetGroupOption(event.groupInfo._room_option);
      m_pData->SaveGroup(group);
      std::vector<BuddyInfo_s> gone;
      for (const GroupMemberInfo_s& m : event.members) gone.push_back(BuddyInfoFromMember(m));
      m_pData->RemoveGroupMembers(groupId, gone);
    } else {
      DoSyncGroupInfo(groupId, 0);
    }
  }
  GroupActionInfo_s notice = EventNotice(event);
  notice.members = Pairs(event.members);
  FillDisplayName(notice.operatorPair);
  FillDisplayNames(notice.members);
  m_pSink->NotifyRemoveResult(notice);
  if (removedMe) {
    if (!event.noVersionFetch && !event.historyMsg) RequestGroupListVersion();
    m_pSink->RefreshGroupChats();
  }
}

// ---- Quitting.

int32_t CMUCMgr::QuitGroup(const Jvt::CStringW& groupId, Jvt::CStringW& outRequestId) {
  if (!IsReady() || groupId.IsEmpty()) return 0;
  tqn_xmpp::ITQNGroupChatAdmin* admin = Admin();
  if (!admin) return 0;
  // The tracked request holds just the group id, which is what OnQuitFromGroup needs to find the
  // group again. The local session is not touched until that answer arrives.
  auto request = std::make_unique<MUCRequest_s>();
  request->_type = MUCRequest_Quit;
  request->info.groupInfo.groupID = groupId;
  outRequestId.Empty();
  const int32_t r = admin->Quit(groupId, &outRequestId);
  return Track(std::move(request), r, outRequestId);
}

void CMUCMgr::OnQuitFromGroup(const GroupData& response) {
  std::unique_ptr<MUCRequest_s> request = TakeRequest(response.requestID, "[CMUCMgr::OnQuitFromGroup]");
  if (!request || !IsReady()) return;
  // As for removals, result 11 is handled as 0.
  HandleQuitFromGroup(response.result == 11 ? 0 : response.result, request->info);
}

void CMUCMgr::HandleQuitFromGroup(int32_t result, const GroupData& info) {
  if (!IsReady()) return;
  const Jvt::CStringW& groupId = info.groupInfo.groupID;
  Jvt::COrvaCurrMessengerDBTransactionBlock transaction;
  CleanGroupSession(groupId);
  // The session is cleaned before the sink hears of its removal, so a receiver that reads the data
  // back finds it in its new state.
  m_pSink->OnGroupSessionRemoved(groupId);
  m_pSink->NotifyQuitGroupResult(result, m_myJid, groupId, Jvt::Time::Now());
  if (result == 0) RequestGroupListVersion();
  m_pSink->RefreshGroupChats();
}

// Handles one person leaving: the first entry of the member list is taken as the one who left, and
// the guard against an empty list makes front() valid. The outcome is announced through the same
// sink call as a removal. History events skip the data changes but are still announced.
void CMUCMgr::NotifyBuddyQuit(const GroupData& event) {
  if (event.members.empty()) return;
  const Jvt::CStringW& groupId = event.groupInfo.groupID;
  const Jvt::CStringW memberJid = event.members.front().jid;
  if (!event.historyMsg) {
    GroupVersionResult_s version;
    const bool ok = ProcessVersionResponse(groupId, event, version);
    if (IsEventProcessed(event)) return;
    COrvaGroup* group = FindGroup(groupId);
    if (!group) {
      if (AddEventGroup(event)) DoSyncGroupInfo(groupId, 0);
    } else if (ok && version.applicable) {
      if (!event.groupInfo._name.IsEmpty()) group->SetGroupName(event.groupInfo._name);
      // The member may also be an admin, so that role is dropped too; otherwise the saved group
      // would list an admin who is no longer a member.
      group->RemoveAdmin(memberJid);
      group->SetVersion(version.version);
      group->SetGroupOption(event.groupInfo._room_option);
      m_pData->SaveGroup(group);
      m_pData->RemoveGroupMember(groupId, memberJid);
      // Reported just when the event was applied locally; on the sync path this extra call is not
      // made.
      if (event.accountRemoved) m_pSink->OnGroupMemberAccountRemoved(groupId, memberJid);
    } else {
      JVT_LOG(1) << "[CMUCMgr::NotifyBuddyQuit] need sync, requestID:" << event.requestID;
      DoSyncGroupInfo(groupId, 0);
    }
  }
  GroupActionInfo_s notice = EventNotice(event);
  orva_data::WideStringPair_s who;
  who.first = memberJid;
  // Whoever quits is his own operator, so the operator's name serves as the member's name before
  // the display name lookup.
  who.second = event.operatorName;
  notice.members.push_back(std::move(who));
  FillDisplayName(notice.operatorPair);
  FillDisplayNames(notice.members);
  m_pSink->NotifyRemoveResult(notice);
  if (event.operatorJid == m_myJid) {
    if (!event.noVersionFetch && !event.historyMsg) RequestGroupListVersion();
    m_pSink->RefreshGroupChats();
  }
}

// ---- Admins.

int32_t CMUCMgr::AssignGroupAdmin(const Jvt::CStringW& groupId, const std::vector<GroupMemberInfo_s>& admins,
                                  Jvt::CStringW& outRequestId, int32_t v2) {
  JVT_LOG(1) << "[CMUCMgr::AssignGroupAdmin] groupID:" << groupId << ", bAssignAdminV2:" << v2;
  if (!IsReady() || groupId.IsEmpty() || admins.empty() || !IsConnected()) return 0;
  tqn_xmpp::ITQNGroupChatAdmin* admin = Admin();
  if (!admin) return 0;
  auto request = std::make_unique<MUCRequest_s>();
  // The flag picks the type under which the request is filed and is also passed on to the send
  // call, so the two agree.
  request->_type = v2 ? MUCRequest_AdminsV2 : MUCRequest_Admins;
  request->info.groupInfo.groupID = groupId;
  request->info.members = admins;
  outRequestId.Empty();
  const int32_t r = admin->AssignAdmins(groupId, Jids(admins), &outRequestId, v2);
  return Track(std::move(request), r, outRequestId);
}

// Applies the answer to an admin change of mine. A failure skips the data and goes straight to the
// notice with its code. On success the group list version is requested whether or not the local
// group could be updated.
void CMUCMgr::HandleAssignGroupAdmins(const GroupData& info, int32_t result) {
  const Jvt::CStringW& groupId = info.groupInfo.groupID;
  if (!IsReady() || groupId.IsEmpty() || info.members.empty()) return;
  bool notify = true;
  if (result == 0) {
    GroupVersionResult_s version;
    const bool ok = ProcessVersionResponse(groupId, info, version);
    COrvaGroup* group = FindGroup(groupId);
    if (ok && version.applicable) {
      if (group) {
        group->RemoveAdmin(m_myJid);
        group->SetOwnerJID(L"");
        group->SetVersion(version.version);
        for (const GroupMemberInfo_s& m : info.members) group->AddAdmin(m.jid);
        // The notice depends on the save, so a change that was not stored is not announced. An
        // unknown group suppresses it too, while the sync path below still announces.
        notify = m_pData->SaveGroup(group);
      } else {
        notify = false;
      }
    } else {
      JVT_LOG(1) << "[CMUCMgr::HandleAssignGroupAdmins]need sync, GroupID:" << groupId;
      DoSyncGroupInfo(groupId, 0);
    }
    RequestGroupListVersion();
  }
  if (!notify) return;
  m_pSink->NotifyAdminsAssigned(MyRequestNotice(result, groupId, info.members, info.msgID, info, false));
}

void CMUCMgr::NotifyGroupAdminsAssigned(const GroupData& event) {
  const Jvt::CStringW& groupId = event.groupInfo.groupID;
  GroupVersionResult_s version;
  const bool ok = ProcessVersionResponse(groupId, event, version);
  COrvaGroup* group = FindGroup(groupId);
  if (!group) {
    if (AddEventGroup(event)) DoSyncGroupInfo(groupId, 0);
    JVT_LOG(1) << "[CMUCMgr::NotifyGroupAdminsAssigned] add new group,, groupID:" << groupId;
  } else if (ok && version.applicable) {
    if (!event.operatorJid.IsEmpty()) {
      // The operator gives up the role before the listed admins are added, so an operator who is
      // also in the list keeps it.
      group->RemoveAdmin(event.operatorJid);
      group->SetOwnerJID(L"");
    }
    for (const GroupMemberInfo_s& m : event.members) group->AddAdmin(m.jid);
    group->SetVersion(version.version);
    m_pData->SaveGroup(group);
    // New admins need buddy records so that their names can be shown; entries without a jid are
    // skipped.
    for (const GroupMemberInfo_s& m : event.members) {
      if (m.jid.IsEmpty()) continue;
      BuddyInfo_s b = BuddyInfoFromMember(m);
      m_pData->EnsureBuddyForGroupMember(b);
    }
  } else {
    DoSyncGroupInfo(groupId, 0);
    JVT_LOG(1) << "[CMUCMgr::NotifyGroupAdminsAssigned] need sync, groupID:" << groupId;
  }
  GroupActionInfo_s notice = EventNotice(event);
  notice.members = Pairs(event.members);
  FillDisplayName(notice.operatorPair);
  FillDisplayNames(notice.members);
  m_pSink->NotifyAdminsAssigned(notice);
  bool concernsMe = event.operatorJid == m_myJid;
  for (const GroupMemberInfo_s& m : event.members) concernsMe = concernsMe || m.jid == m_myJid;
  if (concernsMe && !event.noVersionFetch && !event.historyMsg) RequestGroupListVersion();
}

// ---- Joining a public room.

bool CMUCMgr::StartJoinPublicRoom(PublicRoomJoinRequest_s& request) {
  // State 5 means that the self-invitation is out and its answer awaited; state 8 means that the
  // attempt failed. Both failures here, missing data about myself and an invitation that could not
  // be sent, end in 8, from which a new attempt may start.
  GroupMemberInfo_s me;
  if (!m_pSink->GetMyselfMemberInfo(me)) {
    request.state = 8;
    return false;
  }
  // OnInviteBuddies recognises a join by comparing the invited jid with m_myJid, so the entry must
  // carry exactly this value.
  me.jid = m_myJid;
  Jvt::CStringW reqId;
  request.state = AddBuddyToGroup({me}, request.roomId, reqId) ? 5 : 8;
  return request.state == 5;
}

// Ends a join with the code of the invitation's answer. A non-zero code puts the request in state
// 8 and reports the code. Zero puts it in state 50, makes sure that a local group exists,
// confirms, and then starts the syncs that fetch the real data.
void CMUCMgr::FinishJoinPublicRoom(PublicRoomJoinRequest_s& request, int32_t parameter) {
  request.lastError = parameter;
  if (parameter != 0) {
    request.state = 8;
    m_pSink->Confirm_JoinPublicRoom(request.roomId, parameter);
    return;
  }
  request.state = 50;
  // An event may have created the group before this answer came; it is then left alone. Otherwise
  // the copied search result supplies a name and option until the sync arrives.
  if (!FindGroup(request.roomId)) {
    const uint64_t option = request.room._room_option;
    m_pData->AddOrUpdateGroup(L"", request.roomId, request.room._name, L"-1", static_cast<uint32_t>(option),
                              static_cast<uint32_t>(option >> 32));
  }
  m_pSink->Confirm_JoinPublicRoom(request.roomId, 0);
  DoSyncGroupInfo(request.roomId, 0);
  RequestGroupListVersion();
}

// State machine for joining a public room, with one request per room id. Event 0 starts a join and
// event 1 delivers the invitation's result in parameter. Event 0 sends the invitation and leads to
// state 5; event 1 with parameter 0 then leads to 50, with success set. With parameter 7 it leads
// to 8, and the request stays stored so that another event 0 can retry.
JoinRoomResult_s CMUCMgr::ProcessJoinRoomRequest(const Jvt::CStringW& roomId, int32_t event, int32_t parameter) {
  JoinRoomResult_s result;
  if (!IsReady() || !m_pPublicRooms) {
    result.done = 1;
    return result;
  }
  auto it = m_joinRequests.find(roomId);
  if (it == m_joinRequests.end()) {
    // An answer without a stored join is not one of ours. It returns without setting handled,
    // which lets OnInviteBuddies go on with it as an ordinary invitation.
    if (event == 1) {
      result.done = 1;
      return result;
    }
    const GroupInfo* room = m_pPublicRooms->FindRoom(roomId);
    if (!room) {
      JVT_LOG(0) << "[CMUCMgr::ProcessJoinRoomRequest]RoomID not found inSearchPublicRoomData, RoomID:" << roomId;
      result.done = 1;
      return result;
    }
    auto request = std::make_unique<PublicRoomJoinRequest_s>();
    request->roomId = roomId;
    // The room is copied, so the join can finish even if the search results change in the
    // meantime.
    request->room = *room;
    it = m_joinRequests.emplace(roomId, std::move(request)).first;
  }
  PublicRoomJoinRequest_s& request = *it->second;
  // Set as soon as a request exists, even if the event does not fit its state; such an event is
  // logged and changes nothing.
  result.handled = 1;
  JVT_LOG(1) << "[CMUCMgr::ProcessJoinRoomRequest] RoomID:" << roomId << " Event:" << event << " Param:" << parameter;
  const auto incorrect = [&]() {
    JVT_LOG(3) << "[CMUCMgr::ProcessJoinRoomRequest] Incorrect event:" << event << " in state:" << request.state;
  };
  switch (request.state) {
    case 0:
    case 8:
      if (event == 0) {
        StartJoinPublicRoom(request);
      } else {
        incorrect();
      }
      break;
    case 5:
      if (event == 1) {
        FinishJoinPublicRoom(request, parameter);
      } else {
        incorrect();
      }
      break;
    case 50:
      incorrect();
      break;
    default:
      break;
  }
  result.done = request.state == 8 || request.state == 16;
  result.success = request.state == 50;
  // Erasing destroys the object behind the request reference, so the result fields are read from
  // it beforehand. Once the entry is gone, a later join of the same room starts from a new
  // request.
  if (request.state == 50) m_joinRequests.erase(it);
  return result;
}

}  // namespace ns_orva_messager
