// Group-buddy synchronisation: group updates of the contact service applied to the buddy
// groups, the recorded membership transitions, and the sync session's keys.
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "kestrinptappmodule/mmessager/MMBuddyGroup.h"
#include "kestrinptappmodule/mmessager/MMBuddyGroupSync.h"
#include "kestrinptappmodule/mmessager/MMOrvaBuddy.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/messenger_db.h"

namespace ns_orva_messager {
namespace {

// Both names are keys of stored values. Renaming one would leave the value saved under the old
// name unread and uncleared.
const wchar_t kSyncSessionIdKey[] = L"key_sync_group_buddies_session_id";
const wchar_t kSyncCursorKey[] = L"key_sync_group_buddies_cursor_context";

// Type 60 is enough alone; type 3 also needs the prefix. Type 3 with id "qm.7" qualifies, with "7"
// it does not. An id shorter than three characters is fine, since substr from 0 just returns what
// is there.
bool IsRobotGroupOf(const CMessengerBuddyGroup* g) {
  return g->GetType() == 60 || (g->GetType() == 3 && g->GetGroupId().view().substr(0, 3) == L"qm.");
}

}  // namespace

// Applies one update: find the group, store its new version and options, then apply the members.
// The changes that took effect are appended to outChanges for the caller.
bool COrvaMessengerData::BuddyGroupUpdated(const BuddyGroupInfo_s& info, std::vector<BuddyGroupChange_s>& outChanges) {
  JVT_LOG(1) << "[COrvaMessengerData::BuddyGroupUpdated], groupid: " << info.serverGroupId << ", name:" << info.name
             << ", type" << info.typeText << ", version: " << info.version
             << ", members: " << static_cast<int64_t>(info.members.size());
  // One update is one transaction: a full list of thousands of members would otherwise commit
  // its buddy and membership rows one at a time.
  std::optional<Jvt::COrvaCurrMessengerDBTransactionBlock> block;
  // The block lives until the method returns, so the group row and the member rows written by the
  // calls below fall into the same transaction.
  if (m_pMsgData) block.emplace();
  CMessengerBuddyGroup* group = GetLocalBuddyGroup(info);
  if (!group) {
    JVT_LOG(3) << "[COrvaMessengerData::BuddyGroupUpdated] Failed to check buddy group: " << info.name;
    return false;
  }
  Jvt::CStringW version = info.version;
  if (info.hasCombinedVersion) {
    // The part after the first colon replaces the plain version: "12:34" gives "34". With "12:" or
    // no colon at all info.version stays.
    const int colon = info.combinedVersion.Find(L":");
    if (colon >= 0) {
      Jvt::CStringW right(info.combinedVersion.view().substr(static_cast<size_t>(colon) + 1));
      if (!right.IsEmpty()) version = right;
    }
  }
  orva_data::BuddyGroupRecord_s row;
  // The group is exported, three fields are changed and the row is read back, so the group's other
  // fields keep their values.
  group->WriteTo(row);
  // Must be evaluated before row.version is overwritten, as it compares the stored version with
  // the incoming one. A full list for a type 500 group that repeats the stored version is then
  // applied as a difference, without emptying the group first.
  const bool keepMembers = info.fullList && group->GetType() == 500 && row.version == info.version;
  row.groupId = info.serverGroupId;
  row.version = version;
  row.options = info.option;
  group->ReadFrom(row);
  SaveBuddyGroupToDB(group);
  if (!keepMembers) return SaveGroupBuddiesByDiffInfo(outChanges, group, info);
  // The update is copied only to clear its full-list flag: members lists can be long.
  BuddyGroupInfo_s update = info;
  update.fullList = 0;
  return SaveGroupBuddiesByDiffInfo(outChanges, group, update);
}

// A group that is not personal is found by its name. Among personal ones only "Favorites" has its
// own group; any other name leads to the friends group.
CMessengerBuddyGroup* COrvaMessengerData::GetLocalBuddyGroup(const BuddyGroupInfo_s& info) {
  if (!info.personal) return CheckBuddyGroup(info.name);
  if (info.name == L"Favorites") {
    if (CMessengerBuddyGroup* g = GetFavoritesBuddyGroup(0)) return g;
    // Favorites is created only when there is a member to put in it. An empty update without such
    // a group returns null, and BuddyGroupUpdated then reports false.
    if (!info.members.empty()) return CreateBuddyGroup(L"Favorites", {}, 4);
    JVT_LOG(1) << "[COrvaMessengerData::GetLocalBuddyGroup] No Fav buddy group, and no new buddy, just return. ";
    return nullptr;
  }
  return GetFriendsBuddyGroup();
}

// Lists robots whose picture differs from the update, for type 61 groups only. SaveGroupBuddyInfo
// passes the new URL on to the buddy, so this comparison belongs before the update is applied.
void COrvaMessengerData::GetNeedDownloadAvatarRobots(std::map<Jvt::CStringW, Jvt::CStringW>& out,
                                                     const BuddyGroupInfo_s& info) {
  CMessengerBuddyGroup* group = GetLocalBuddyGroup(info);
  if (!group) {
    JVT_LOG(3) << "[COrvaMessengerData::GetNeedDownloadAvatarRobots] Failed to check buddy group: " << info.name;
    return;
  }
  if (group->GetType() != 61) return;
  for (const auto& member : info.members) {
    auto* buddy = dynamic_cast<COrvaBuddy*>(GetBuddyByJID(member.jid, 1));
    // An unknown buddy always needs its picture. If a jid is listed twice, emplace keeps the first
    // URL.
    if (!buddy || buddy->GetPictureUrl() != member.avatarUrl) out.emplace(member.jid, member.avatarUrl);
  }
}

bool COrvaMessengerData::SaveGroupBuddiesByDiffInfo(std::vector<BuddyGroupChange_s>& outChanges,
                                                    CMessengerBuddyGroup* group, const BuddyGroupInfo_s& info) {
  if (!group) return false;
  JVT_LOG(1) << "[COrvaMessengerData::SaveGroupBuddiesByDiffInfo], groupid: " << info.serverGroupId
             << ", name:" << info.name << ", type" << info.typeText << ", local id: " << group->GetId();
  // A full list starts from an empty group. Robots no longer listed are found first, because that
  // needs the old members, which the next call clears. The rows go as well, so each listed member
  // is written again below.
  if (info.fullList) {
    JVT_LOG(1) << "[COrvaMessengerData::SaveGroupBuddiesByDiffInfo], firsst package of full items list,  group index:  "
               << group->GetLocalId();
    RemoveRobotsNotListed(info, group);
    group->SetBuddies({});
    if (m_pMsgData) m_pMsgData->DeleteBuddyGroupMembers(group->GetLocalId());
  }
  BuddyGroupChange_s change;
  change.localIdText = group->GetId();
  size_t adds = 0;
  // Counts the adds to reserve once for a long list. It is an upper limit, since members refused
  // below are not recorded.
  for (const auto& member : info.members) adds += member.action == 0 || member.action == 1 ? 1 : 0;
  change.added.reserve(adds);
  for (const auto& member : info.members) {
    // Only members for which something changed are reported. If the group holds A and B and a
    // difference adds B and C, only C is reported; as a full list both are, because the group was
    // emptied before.
    if (!SaveGroupBuddyInfo(member, group)) continue;
    if (member.action == 0 || member.action == 1) change.added.push_back(member);
    else if (member.action == 2) change.removed.push_back(member);
    else if (member.action == 3) change.refreshed.push_back(member);
  }
  // An entry is appended even when no member changed, so the caller sees that the group was
  // handled.
  outChanges.push_back(std::move(change));
  return true;
}

// Applies one member to buddy, group and database. The result says whether the change should be
// reported, so false is also the normal answer for someone who is already a member.
bool COrvaMessengerData::SaveGroupBuddyInfo(const GroupBuddyInfo_s& member, CMessengerBuddyGroup* group) {
  if (!group) return false;
  switch (member.action) {
    case 0:
    case 1: {
      if (member.jid.IsEmpty()) return false;
      BuddyInfo_s info = member.buddy;
      info.jid = member.jid;
      // If either name part is given, both are taken, even if one is empty, so the two come from
      // the same source. Otherwise the display name becomes the first name.
      if (!member.firstName.IsEmpty() || !member.lastName.IsEmpty()) {
        info.firstName = member.firstName;
        info.lastName = member.lastName;
      } else {
        info.firstName = member.displayName;
      }
      info.subscriptionType = group->GetType() == 500 ? -1 : member.subscription;
      if (!member.avatarUrl.IsEmpty()) info.pictureUrl = member.avatarUrl;
      // A robot group's members are listed robots (the mark flag).
      if (!AddOrUpdateBuddy(info, 0, IsRobotGroupOf(group) ? 1 : 0, 0)) return false;
      // Checked after the buddy was saved: an existing member still gets new names and a new
      // picture, but no second membership row.
      if (group->ContainsBuddy(member.jid)) {
        JVT_LOG(1) << "[COrvaMessengerData::SaveGroupBuddyInfo_UpdateBuddy] Group:" << group->GetName()
                   << " already has buddy:" << member.jid;
        return false;
      }
      group->AddBuddy(member.jid, 0);
      if (m_pMsgData) {
        orva_data::BuddyGroupMemberChange_s ch;
        ch.localId = group->GetLocalId();
        ch.jid = member.jid;
        // Membership rows use their own codes, 0 for added and 1 for removed, whereas the update
        // uses 0 or 1 for added and 2 for removed. The codes must not be passed through.
        ch.action = 0;
        m_pMsgData->SaveBuddyGroupMemberChange(ch);
      }
      return true;
    }
    case 2: {
      auto* buddy = dynamic_cast<COrvaBuddy*>(GetBuddyByJID(member.jid, 1));
      // The account status is written only when it changes, and before the membership ends. The
      // buddy itself is kept.
      if (member.accountDeactivated && buddy && buddy->GetAccountStatus() != 2) {
        buddy->SetAccountStatus(2);
        SaveBuddy(buddy);
      }
      group->RemoveBuddy(member.jid);
      // Only a prefixed robot loses its session on leaving the group; the session with a person
      // stays.
      if (buddy && buddy->IsPrefixedRobot()) RemoveSession(member.jid);
      if (!m_pMsgData) return false;
      orva_data::BuddyGroupMemberChange_s ch;
      ch.localId = group->GetLocalId();
      ch.jid = member.jid;
      ch.action = 1;
      return m_pMsgData->SaveBuddyGroupMemberChange(ch) != 0;
    }
    case 3: {
      auto* buddy = dynamic_cast<COrvaBuddy*>(GetBuddyByJID(member.jid, 1));
      if (!buddy) return false;
      // A refresh leaves the membership alone. It only resets the time of the last successful
      // vCard.
      buddy->ResetVCardSuccessTime();
      return true;
    }
    default:
      return false;
  }
}

void COrvaMessengerData::SaveGroupBuddyInfo_UpdateBuddy(const GroupBuddyInfo_s& member, CMessengerBuddyGroup* group) {
  if (member.action == 0 || member.action == 1) SaveGroupBuddyInfo(member, group);
}

// Ends the sessions of type 61 members missing from a full list. It does not change the
// membership, which the caller clears afterwards, so it has to run before that.
void COrvaMessengerData::RemoveRobotsNotListed(const BuddyGroupInfo_s& info, CMessengerBuddyGroup* group) {
  if (!group || group->GetType() != 61) return;
  std::set<Jvt::CStringW> listed;
  for (const auto& m : info.members) listed.insert(m.jid);
  // The loop runs over its own copy of the members, so removing sessions cannot disturb it.
  const std::vector<Jvt::CStringW> members = group->GetBuddyJids();
  for (const auto& jid : members) {
    if (!listed.count(jid)) RemoveSession(jid);
  }
}

int32_t COrvaMessengerData::SaveBuddyGroupToDB(CMessengerBuddyGroup* group) {
  if (!m_pMsgData || !group) return 0;
  orva_data::BuddyGroupRecord_s row;
  group->WriteTo(row);
  return m_pMsgData->UpdateBuddyGroupVersion(row);
}

int32_t COrvaMessengerData::SyncGroupBuddies_SaveSessionID(const Jvt::CStringW& text) {
  return m_pMsgData ? m_pMsgData->SetStringByKey(kSyncSessionIdKey, text) : 0;
}

int32_t COrvaMessengerData::SyncGroupBuddies_GetSessionID(Jvt::CStringW& out) {
  return m_pMsgData ? m_pMsgData->GetStringByKey(kSyncSessionIdKey, &out) : 0;
}

int32_t COrvaMessengerData::SyncGroupBuddies_SaveCursorContext(const Jvt::CStringW& text) {
  JVT_LOG(1) << "[COrvaMessengerData::SyncGroupBuddies_SaveCursorContext], UCS Log Trace";
  return m_pMsgData ? m_pMsgData->SetStringByKey(kSyncCursorKey, text) : 0;
}

int32_t COrvaMessengerData::SyncGroupBuddies_GetCursorContext(Jvt::CStringW& out) {
  JVT_LOG(1) << "[COrvaMessengerData::SyncGroupBuddies_GetCursorContext], UCS Log Trace";
  return m_pMsgData ? m_pMsgData->GetStringByKey(kSyncCursorKey, &out) : 0;
}

// Ends a sync session. Keys and recorded transitions go together, so a new session does not start
// with the old cursor or apply old transitions again.
void COrvaMessengerData::SyncGroupBuddies_ResetContext() {
  if (!m_pMsgData) return;
  m_pMsgData->DeleteStringByKey(kSyncSessionIdKey);
  m_pMsgData->DeleteStringByKey(kSyncCursorKey);
  m_pMsgData->ClearBuddyGroupTransitions();
}

// Turns the recorded transitions into memberships, brings group versions and the pending infos up
// to date, and ends the session. Without a database it returns false and changes nothing.
bool COrvaMessengerData::SyncGroupBuddies_ApplyTransitionData(int32_t updatedFromOldSession, int32_t addMissingInfos) {
  if (!m_pMsgData) return false;
  JVT_LOG(1) << "COrvaMessengerData::SyncGroupBuddies_ApplyTransitionData, isUpdatedFromOldSessionID:"
             << updatedFromOldSession;
  // The database keeps the transitions by member; they apply by group.
  std::map<Jvt::CStringW, std::vector<orva_data::BuddyGroupMemberChange_s>> byMember;
  m_pMsgData->QueryBuddyGroupTransitions(&byMember);
  std::map<int32_t, std::vector<orva_data::BuddyGroupMemberChange_s>> byGroup;
  for (auto& [jid, changes] : byMember) {
    // Regrouping keeps the recorded order of each member's changes, since one member's list is
    // copied from front to back before the next begins.
    for (auto& ch : changes) byGroup[ch.localId].push_back(ch);
  }
  for (const auto& [localId, changes] : byGroup) {
    std::set<Jvt::CStringW> added;
    std::vector<Jvt::CStringW> removed;
    for (const auto& ch : changes) {
      if (ch.action) {
        removed.push_back(ch.jid);
        // An add followed by a removal cancels out: the jid leaves added and stays in removed.
        added.erase(ch.jid);
      } else {
        added.insert(ch.jid);
      }
    }
    m_pMsgData->AddBuddyGroupMembers(localId, added);
    m_pMsgData->RemoveBuddyGroupMembers(localId, removed);
    // Groups in memory change only when the caller asks for it with this flag; the stored
    // memberships are changed in either case.
    if (updatedFromOldSession) {
      if (CMessengerBuddyGroup* g = FindBuddyGroupByLocalID(localId)) {
        g->RemoveBuddies(removed);
        for (const auto& jid : added) g->AddBuddy(jid, 1);
      }
    }
  }
  std::vector<orva_data::BuddyGroupRecord_s> rows;
  m_pMsgData->QueryAllBuddyGroups(&rows);
  for (const auto& row : rows) {
    m_pMsgData->UpdateBuddyGroup(row);
    if (CMessengerBuddyGroup* g = FindBuddyGroupByGroupID(row.groupId)) {
      // Only the version is taken from the stored row. The group's other fields pass through the
      // export and come back unchanged.
      orva_data::BuddyGroupRecord_s mine;
      g->WriteTo(mine);
      mine.version = row.version;
      g->ReadFrom(mine);
    }
    bool had = false;
    for (auto& pending : m_pendingBuddyGroupInfos) {
      // Pending infos are matched by local id, while the group object above is found by its group
      // id. A match is refreshed in place and not added again.
      if (pending.localId != row.localId) continue;
      had = true;
      pending.version = row.version;
      pending.typeText = Jvt::IntToStringW(row.type);
      pending.option = row.options;
      pending.name = row.name;
    }
    if (addMissingInfos && !had) {
      JVT_LOG(1) << "[COrvaMessengerData::SyncGroupBuddies_ApplyTransitionData], UCS Log Trace";
      m_pendingBuddyGroupInfos.push_back(PendingInfoOfRow(row));
    }
  }
  // An empty pending list is filled from all stored groups, even if addMissingInfos is 0. If the
  // flag was set, the loop above has already added them, so this does not create duplicates.
  if (m_pendingBuddyGroupInfos.empty()) {
    for (const auto& row : rows) {
      m_pendingBuddyGroupInfos.push_back(PendingInfoOfRow(row));
    }
  }
  // Comes last because it clears the transitions just applied; left in place, the next call would
  // apply them a second time.
  SyncGroupBuddies_ResetContext();
  return true;
}

}  // namespace ns_orva_messager
