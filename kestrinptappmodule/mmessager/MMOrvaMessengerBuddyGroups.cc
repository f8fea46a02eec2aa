// Keeping the buddy groups in step with the server: the check of the full group list, the
// paged sync run with the personal groups it reported (those it did not are deleted at its
// end), single pushed updates applied only when their version continues the stored one, and
// the conversations of members the directory removed.
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "kestrinptappmodule/PTAppAccessors.h"
#include "kestrinptappmodule/mmessager/MMBuddyGroup.h"
#include "kestrinptappmodule/mmessager/MMBuddyGroupNames.h"
#include "kestrinptappmodule/mmessager/MMBuddyGroupSync.h"
#include "kestrinptappmodule/mmessager/MMOrvaBuddy.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessageHistorySyncHelper.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMUcsWrapper.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/messenger_records.h"

namespace ns_orva_messager {
namespace {

using M = MessengerMember;

// The type that ParseBuddyGroupName gives a personal group. It selects the groups remembered
// during a sync run and is one of the types whose pushed updates are let through in sync mode 2.
constexpr int32_t kPersonalGroupType = 500;

// Besides the group type, this writes the to-version of an update, so the stored version is formed
// from the parsed number and not copied from the received text.
Jvt::CStringW DecimalText(int64_t value) { return Jvt::CStringW(std::to_wstring(value).c_str()); }

// A copy of the group's data by value, so a removal list does not depend on the group objects
// staying alive. The group must not be null; callers check that first.
orva_data::BuddyGroupRecord_s RecordOf(const CMessengerBuddyGroup* group) {
  orva_data::BuddyGroupRecord_s row;
  group->WriteTo(row);
  return row;
}

// A page's group in the form the IM data's update reads: the whole member list of the group.
BuddyGroupInfo_s PageGroupInfo(const tqn_xmpp::XmppBuddyGroup& item) {
  BuddyGroupInfo_s info;
  info.personal = item.myContacts ? 1 : 0;
  info.version = item.version;
  info.serverGroupId = item.groupId;
  info.name = item.myContacts && item.name.IsEmpty() ? Jvt::CStringW(L"Friends") : item.name;
  info.typeText = DecimalText(item.type);
  info.fullList = 1;
  info.members.reserve(item.members.size());
  for (const tqn_xmpp::XmppBuddyGroupMember& m : item.members) {
    GroupBuddyInfo_s member;
    member.jid = m.jid;
    member.displayName = m.displayName;
    member.screenName = m.displayName;
    member.firstName = m.displayName;
    member.lastName = m.furtherName;
    member.avatarUrl = m.pictureUrl;
    member.action = 0;
    member.buddy.jid = m.jid;
    member.buddy.email = m.email;
    member.buddy.phoneNumber = m.phone;
    member.buddy.pictureUrl = m.pictureUrl;
    // Subtype 1 is the only one that gives kind 1, here and in ToBuddyInfo. It is also the subtype
    // for which the member handlers below check for a new picture.
    member.buddy.kind = m.subtype == 1 ? 1 : 0;
    info.members.push_back(std::move(member));
  }
  // Members named only by JID (a page that carries no member records).
  if (item.members.empty()) {
    // As soon as a page item carries one member record, its plain JID list is not read at all.
    for (const Jvt::CStringW& jid : item.buddies) {
      GroupBuddyInfo_s member;
      member.jid = jid;
      member.buddy.jid = jid;
      info.members.push_back(std::move(member));
    }
  }
  return info;
}

// The member as a buddy record; `fuller` also carries the further texts.
BuddyInfo_s ToBuddyInfo(const BuddyGroupMemberRecord_s& m, bool fuller) {
  BuddyInfo_s b;
  b.jid = m.jid;
  b.firstName = m.displayName;
  b.lastName = m.furtherName;
  b.pictureUrl = m.pictureUrl;
  b.kind = m.subtype == 1 ? 1 : 0;
  // Members with the second or third number take e-mail and phone from their alternative texts.
  const bool alternative = m.number2 != 0 || m.number3 != 0;
  // A replacement, not a fallback: when either number is set and the alternative text is empty,
  // the e-mail stays empty even if the usual field has one. The phone follows the same rule.
  b.email = alternative ? m.text7 : m.email;
  b.phoneNumber = alternative ? m.text8 : m.phone;
  // Only the member update asks for these; the member add leaves both texts at their defaults.
  if (fuller) {
    b.vcardText = m.text9;
    b.vcardText2 = m.text10;
  }
  return b;
}

// Whether the update's "from:to" continues the group's stored version; the to-version then.
bool VersionContinues(const Jvt::CStringW& version, const CMessengerBuddyGroup* group, Jvt::CStringW& outTo) {
  // With the group stored at 7, the update "7:9" is accepted and outTo becomes "9". "8:9" is
  // refused, since the step from 7 to 8 never arrived and applying it would hide the gap. A text
  // that does not parse is refused too, and outTo is then left alone.
  Jvt::CStringW from, to;
  if (!COrvaMSGDataSyncUtil::SplitAtColon(version, from, to)) return false;
  int64_t fromValue = 0, toValue = 0, stored = 0;
  if (!COrvaMSGDataSyncUtil::ParseVersionString(from, fromValue) ||
      !COrvaMSGDataSyncUtil::ParseVersionString(to, toValue) ||
      !COrvaMSGDataSyncUtil::ParseVersionString(group->GetVersion(), stored)) {
    return false;
  }
  if (stored != fromValue) return false;
  outTo = DecimalText(toValue);
  return true;
}

// The way out when an update does not fit the stored version: a group with a server id is fetched
// by that id, one without can only be caught by a full sync. The flag is only ever raised and ids
// are only appended, so the caller sets the starting values.
void QueueVersionSync(const CMessengerBuddyGroup* group, int32_t& needFullSync, std::vector<Jvt::CStringW>& groupsToSync) {
  if (!group->GetGroupId().IsEmpty()) {
    groupsToSync.push_back(group->GetGroupId());
  } else {
    needFullSync = 1;
  }
}

// A type-3 group whose id is not a long "qm." id: my removal from it takes the whole group.
bool RemovalTakesGroup(const CMessengerBuddyGroup* group) {
  if (group->GetType() != 3) return false;
  const Jvt::CStringW id = group->GetGroupId();
  // The id "qm.abc" has 6 characters, so my removal takes the group; an id that starts with "qm."
  // and has 21 characters or more keeps the group, which then just loses a member.
  return !(id.GetLength() > 20 && id.Find(L"qm.") == 0);
}

}  // namespace

// ---- the messenger data's member handlers ----

bool COrvaMessengerData::BuddyGroup_HandleMemberAdd(COrvaMessenger* messenger, const Jvt::CStringW& version,
                                                    CMessengerBuddyGroup* group, int32_t& needFullSync,
                                                    const std::vector<BuddyGroupMemberRecord_s>& members,
                                                    std::vector<Jvt::CStringW>& groupsToSync,
                                                    std::vector<Jvt::CStringW>& addedJids) {
  // The version is checked before any member is touched, so a refused update changes no buddy and
  // no membership; it only queues a sync and returns false.
  if (group == nullptr) return false;
  Jvt::CStringW to;
  if (!VersionContinues(version, group, to)) {
    QueueVersionSync(group, needFullSync, groupsToSync);
    return false;
  }
  for (const BuddyGroupMemberRecord_s& m : members) {
    if (m.jid.IsEmpty()) continue;
    // Must be asked before AddOrUpdateBuddy, which is handed the new picture address: once the
    // buddy holds it, the two addresses would match and the download would not be started.
    const bool pictureChanged = m.subtype == 1 && messenger != nullptr && messenger->IsBuddyAvatarChanged(m, m.pictureUrl);
    BuddyInfo_s info = ToBuddyInfo(m, false);
    auto* buddy = dynamic_cast<COrvaBuddy*>(AddOrUpdateBuddy(info, 0, 0, 0));
    if (buddy == nullptr) continue;
    // Only buddies the data accepted are listed, under their stored JID. The caller passes this
    // list to the UI.
    addedJids.push_back(buddy->GetJid());
    JVT_LOG(1) << "[COrvaMessengerData::BuddyGroup_HandleMemberAdd] Group:" << group->GetName()
               << " Add buddy:" << buddy->GetJid() << " name:" << m.displayName << " subtype:" << m.subtype;
    AddBuddyToBuddyGroup(buddy, group);
    // The messenger needs no null test here, because pictureChanged can be true only when there is
    // one.
    if (pictureChanged) messenger->BuddyNeedDownloadAvatar(buddy->GetJid(), m.pictureUrl);
  }
  // The version moves on only after the whole list has been gone through. Skipped members (an
  // empty JID, a refused buddy) do not hold it back. The next update has to start from this value.
  group->SetVersion(to);
  SaveBuddyGroupToDB(group);
  return true;
}

bool COrvaMessengerData::BuddyGroup_HandleMemberUpdate(COrvaMessenger* messenger, const Jvt::CStringW& version,
                                                       CMessengerBuddyGroup* group, int32_t& needFullSync,
                                                       const std::vector<BuddyGroupMemberRecord_s>& members,
                                                       std::vector<Jvt::CStringW>& groupsToSync,
                                                       std::vector<Jvt::CStringW>& updatedJids) {
  // Runs like the member add, with the same version check, but also carries the further texts and
  // leaves group membership alone: a member who is not in the group is not put into it.
  if (group == nullptr) return false;
  Jvt::CStringW to;
  if (!VersionContinues(version, group, to)) {
    QueueVersionSync(group, needFullSync, groupsToSync);
    return false;
  }
  for (const BuddyGroupMemberRecord_s& m : members) {
    if (m.jid.IsEmpty()) continue;
    const bool pictureChanged = m.subtype == 1 && messenger != nullptr && messenger->IsBuddyAvatarChanged(m, m.pictureUrl);
    BuddyInfo_s info = ToBuddyInfo(m, true);
    IOrvaBuddy* buddy = AddOrUpdateBuddy(info, 0, 0, 0);
    if (buddy == nullptr) continue;
    updatedJids.push_back(buddy->GetJid());
    JVT_LOG(1) << "[COrvaMessengerData::BuddyGroup_HandleMemberUpdate] Group:" << group->GetName()
               << " update buddy:" << buddy->GetJid() << " name:" << m.displayName << " subtype:" << m.subtype;
    if (pictureChanged) messenger->BuddyNeedDownloadAvatar(buddy->GetJid(), m.pictureUrl);
  }
  group->SetVersion(to);
  SaveBuddyGroupToDB(group);
  return true;
}

bool COrvaMessengerData::BuddyGroup_HandleMemberDel(COrvaMessenger* messenger, const Jvt::CStringW& version,
                                                    CMessengerBuddyGroup* group, int32_t& needFullSync,
                                                    const std::vector<BuddyGroupMemberRecord_s>& members,
                                                    std::vector<Jvt::CStringW>& groupsToSync,
                                                    int32_t removeConversations, int32_t& outRemoveGroup) {
  // Set on every path, so the caller can rely on it even when the result is false.
  outRemoveGroup = 0;
  if (group == nullptr) return false;
  const Jvt::CStringW myJid = GetMyJID();
  const bool groupOfThatKind = RemovalTakesGroup(group);
  Jvt::CStringW to;
  if (!VersionContinues(version, group, to)) {
    // My own removal counts in spite of a version gap: when it takes the group, there is nothing
    // left to bring up to date, so the group is reported for removal instead of being queued for a
    // sync.
    const bool meAmong = std::any_of(members.begin(), members.end(),
                                     [&](const BuddyGroupMemberRecord_s& m) { return !myJid.IsEmpty() && m.jid == myJid; });
    if (groupOfThatKind && meAmong) {
      outRemoveGroup = 1;
    } else {
      QueueVersionSync(group, needFullSync, groupsToSync);
    }
    return false;
  }
  for (const BuddyGroupMemberRecord_s& m : members) {
    if (m.jid.IsEmpty()) continue;
    RemoveBuddyFromBuddyGroup(group, m.jid, removeConversations);
    // The star and the recent-chat entry go only when the caller asked for conversations to be
    // removed; otherwise the member just leaves the group.
    if (removeConversations && messenger != nullptr) {
      messenger->SetSessionStar(m.jid, 0);
      messenger->SetRecentChat(m.jid, 0);
    }
    JVT_LOG(1) << "[COrvaMessengerData::BuddyGroup_HandleMemberDel] Group:" << group->GetName()
               << " Remove buddy:" << m.jid << " name:" << m.displayName << " subtype:" << m.subtype;
    if (groupOfThatKind && !myJid.IsEmpty() && m.jid == myJid) outRemoveGroup = 1;
  }
  // The caller is about to remove the group, so neither a new version nor a fresh row is written
  // for it.
  if (outRemoveGroup) return true;
  group->SetVersion(to);
  SaveBuddyGroupToDB(group);
  return true;
}

// ---- the messenger ----

int32_t COrvaMessenger::GetBuddyGroupSyncSessionId(Jvt::CStringW& outText) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  return data != nullptr ? data->SyncGroupBuddies_GetSessionID(outText) : 0;
}

int32_t COrvaMessenger::GetBuddyGroupSyncMode() { return m_buddyGroupSyncMode; }

int32_t COrvaMessenger::IsBuddyGroupFetchRestricted() { return PTApp_AccountOptionBit20() ? 1 : 0; }

// Compares the server's list of groups and versions with the local groups. It raises outFetchAll
// or appends ids for what has to be fetched, and removes local groups the server no longer lists.
// It never lowers the flag or empties the id list, so the caller sets both up.
void COrvaMessenger::CheckBuddyGroupChanges(const std::vector<tqn_xmpp::BuddyGroupVersion>& records,
                                            int32_t& outFetchAll, std::vector<Jvt::CStringW>& outGroupIds) {
  // This return matters: with an empty list no local id would be found below, and all groups that
  // take part in the comparison would be removed.
  if (records.empty()) return;
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (data == nullptr) return;
  const bool restricted = IsBuddyGroupFetchRestricted() != 0;
  std::set<Jvt::CStringW> serverIds;
  for (const tqn_xmpp::BuddyGroupVersion& r : records) {
    // Collected for unchanged groups too, because the removal pass below takes an id missing from
    // this set as a deleted group.
    if (!r.groupId.IsEmpty()) serverIds.insert(r.groupId);
    if (r.myContacts) {
      CMessengerBuddyGroup* friends = data->GetFriendsBuddyGroup();
      // The contacts group is not fetched by id; a difference asks for everything. A version of
      // "-1" counts as changed even when the stored one is "-1" as well.
      if (friends == nullptr || friends->GetVersion() != r.version || r.version == L"-1") outFetchAll = 1;
      continue;
    }
    CMessengerBuddyGroup* local = data->FindBuddyGroupByGroupID(r.groupId);
    int64_t type = 0;
    const bool typeParsed = !r.type.IsEmpty() && COrvaMSGDataSyncUtil::ParseVersionString(r.type, type);
    bool changed = local == nullptr || local->GetVersion() != r.version || r.version == L"-1";
    // An empty type is not compared. A type that is given but does not parse counts as a change,
    // as does one that differs from the local group's.
    if (!r.type.IsEmpty() && local != nullptr && (!typeParsed || local->GetType() != type)) changed = true;
    if (!changed) continue;
    // Under the restriction a changed group is fetched only if its id is among my groups. Types 0
    // and 4 are exempt, and so is a record without a type, whose value stays 0.
    if (restricted && type != 0 && type != 4) {
      if (std::find(m_myGroups.begin(), m_myGroups.end(), r.groupId) != m_myGroups.end()) {
        outGroupIds.push_back(r.groupId);
      }
    } else {
      outGroupIds.push_back(r.groupId);
    }
  }
  // The records are gathered first and removed after the loop, so the group list is not changed
  // while it is being walked.
  std::vector<orva_data::BuddyGroupRecord_s> removal;
  for (CMessengerBuddyGroup* group : data->GetBuddyGroups()) {
    if (group == nullptr) continue;
    const int32_t type = group->GetType();
    // Groups without a server id are local ones: the server list does not speak for them.
    if (type == 0 || type == 4 || type == 10 || type == 50 || group->GetGroupId().IsEmpty()) continue;
    auto it = serverIds.find(group->GetGroupId());
    if (it == serverIds.end()) {
      removal.push_back(RecordOf(group));
    } else {
      // Each server id can vouch for one local group only. If two local groups carry the same id,
      // the first uses it up and the second goes onto the removal list.
      serverIds.erase(it);
    }
  }
  RemoveBuddyGroupsAndNotify(removal);
}

Jvt::CStringW COrvaMessenger::GetPageChunkID(const Jvt::CStringW& pageId) {
  const int colon = pageId.Find(L":");
  // The part before the first colon names the sync run: "r1:4" gives "r1", and an id without a
  // colon is taken whole. ":4" gives an empty text, which the callers treat as no run at all.
  if (colon < 0) return pageId;
  return Jvt::CStringW(pageId.view().substr(0, static_cast<size_t>(colon)));
}

// Remembers, per sync run, which personal groups the server reported. RemoveDeletedPersonalGroups
// compares with this at the end. The type comes from parsing the group's name, not from the item's
// own type field.
void COrvaMessenger::PendingSyncedPersonalGroups(const Jvt::CStringW& pageId, const tqn_xmpp::XmppBuddyGroup* item) {
  if (item == nullptr) return;
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (data == nullptr) return;
  BuddyGroupNameInfo_s parsed;
  data->ParseBuddyGroupName(item->name, parsed);
  const Jvt::CStringW chunk = GetPageChunkID(pageId);
  if (parsed.type != kPersonalGroupType || chunk.IsEmpty()) return;
  JVT_LOG(1) << "[COrvaMessenger::PendingSyncedPersonalGroups] pageid: " << pageId << ", chunkID: " << chunk
             << ", groupID: " << item->groupId;
  // The first group of a run creates its entry, and since it is a set, a page delivered twice does
  // no harm.
  m_pendingSyncedPersonalGroups[chunk].insert(item->groupId);
}

void COrvaMessenger::RemoveDeletedPersonalGroups(const Jvt::CStringW& pageId) {
  const Jvt::CStringW chunk = GetPageChunkID(pageId);
  // Without a run id there is nothing to compare with, so no group is deleted. Going on would
  // leave the reported set empty and take all personal groups.
  if (chunk.IsEmpty()) return;
  std::set<Jvt::CStringW> reported;
  auto it = m_pendingSyncedPersonalGroups.find(chunk);
  if (it != m_pendingSyncedPersonalGroups.end()) {
    // The entry is used up here, before the messenger data is looked for, so it cannot linger and
    // count for a later run. If the run has no entry, the set stays empty and every personal group
    // is collected for removal.
    reported = std::move(it->second);
    m_pendingSyncedPersonalGroups.erase(it);
    JVT_LOG(1) << "[COrvaMessenger::RemoveDeletedPersonalGroups] pageID:" << pageId << ", chunkID: " << chunk;
  }
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (data == nullptr) return;
  std::vector<CMessengerBuddyGroup*> personal;
  data->GetPersonalBuddyGroups(personal);
  std::vector<orva_data::BuddyGroupRecord_s> removal;
  for (CMessengerBuddyGroup* group : personal) {
    if (group != nullptr && reported.count(group->GetGroupId()) == 0) removal.push_back(RecordOf(group));
  }
  RemoveBuddyGroupsAndNotify(removal);
}

// Prepares for going on with a run whose page id was saved: the personal groups already stored are
// counted as reported. Otherwise the end of the run would delete those that came on its earlier
// pages, as the collected ids live only in memory.
void COrvaMessenger::ReloadPendingPersonalGroups() {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (data == nullptr) return;
  Jvt::CStringW saved;
  data->SyncGroupBuddies_GetSessionID(saved);
  const Jvt::CStringW chunk = GetPageChunkID(saved);
  if (chunk.IsEmpty()) return;
  std::vector<CMessengerBuddyGroup*> personal;
  data->GetPersonalBuddyGroups(personal);
  for (CMessengerBuddyGroup* group : personal) {
    if (group != nullptr) m_pendingSyncedPersonalGroups[chunk].insert(group->GetGroupId());
  }
}

// An unknown buddy counts as changed, so that a first picture is fetched; an empty address never
// does, since there would be nothing to download.
bool COrvaMessenger::IsBuddyAvatarChanged(const BuddyGroupMemberRecord_s& member, const Jvt::CStringW& pictureUrl) {
  if (pictureUrl.IsEmpty()) return false;
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  IOrvaBuddy* buddy = data != nullptr ? data->GetBuddyByJID(member.jid, 1) : nullptr;
  return buddy == nullptr || buddy->GetPictureUrl() != pictureUrl;
}

void COrvaMessenger::CleanUpRemovedGroupBuddies(const std::vector<BuddyGroupChange_s>& changes) {
  if (changes.empty()) return;
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (data == nullptr) return;
  for (const BuddyGroupChange_s& change : changes) {
    for (const GroupBuddyInfo_s& removed : change.removed) {
      IOrvaBuddy* buddy = data->GetBuddyByJID(removed.jid, 1);
      // Leaving a group is not enough to lose the conversation: it is cleared only for buddies
      // whose account status is 2. Other members who left keep their chat, star and recent entry.
      if (buddy == nullptr || buddy->GetAccountStatus() != 2) continue;
      SetRecentChat(removed.jid, 0);
      SetSessionStar(removed.jid, 0);
      DeleteSession(removed.jid, 0);
    }
  }
}

// Takes one page of the group sync. The page is applied first, then the run is continued, finished
// or given up, and after that come the clean-up, the downloads and the word to the UI. Groups
// missing from the run can be deleted only once its end is known.
void COrvaMessenger::OnOrvaBuddyGroups(const std::vector<tqn_xmpp::XmppBuddyGroup>& items,
                                       const Jvt::CStringW& nextPageId, int32_t success, int32_t flag4) {
  (void)flag4;
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (data == nullptr) return;
  std::vector<BuddyGroupChange_s> changes;
  std::map<Jvt::CStringW, Jvt::CStringW> robots;
  for (const tqn_xmpp::XmppBuddyGroup& item : items) {
    // Done for a failed page as well; the failure branch below then throws away what the run has
    // collected.
    PendingSyncedPersonalGroups(nextPageId, &item);
    const BuddyGroupInfo_s info = PageGroupInfo(item);
    // Asked before BuddyGroupUpdated applies the page, so it looks at the state from before this
    // page. The downloads themselves start further down, after the groups are in place.
    data->GetNeedDownloadAvatarRobots(robots, info);
    data->BuddyGroupUpdated(info, changes);
  }
  data->ReadData_SubscribePendingReqSyncToBGMCache();

  bool finished = false;
  if (success) {
    // The run goes on only if the page has groups and a next id, which is then saved as the place
    // to continue from. An empty page with the id "r1:4" ends the run and personal groups are
    // checked against "r1". A last page without an id also ends it, but then no personal group is
    // deleted.
    if (!items.empty() && !nextPageId.IsEmpty()) {
      data->SyncGroupBuddies_SaveSessionID(nextPageId);
    } else {
      finished = true;
      // A missing wrapper counts as no version sync running, which makes the first argument below
      // 1.
      const int32_t versionSync = m_pWrapper != nullptr ? m_pWrapper->buddyGroupSyncRunning() : 0;
      data->SyncGroupBuddies_ApplyTransitionData(versionSync ? 0 : 1, m_buddyGroupSyncMode == 2 ? 1 : 0);
      SyncAvailableAlertBuddyList();
    }
  } else {
    data->SyncGroupBuddies_ResetContext();
    // The ids collected for a failed run are dropped, so that a later run under the same id does
    // not start with leftovers.
    const Jvt::CStringW chunk = GetPageChunkID(nextPageId);
    auto it = m_pendingSyncedPersonalGroups.find(chunk);
    if (!chunk.IsEmpty() && it != m_pendingSyncedPersonalGroups.end()) {
      JVT_LOG(1) << "[COrvaMessenger::OnOrvaBuddyGroups] pageID:" << nextPageId << ", chunkID: " << chunk;
      m_pendingSyncedPersonalGroups.erase(it);
    }
  }
  CleanUpRemovedGroupBuddies(changes);
  for (const auto& [jid, url] : robots) BuddyNeedDownloadAvatar(jid, url);
  // Comes after the transition data has been applied above, so the comparison runs on the groups
  // as the finished sync left them.
  if (finished) RemoveDeletedPersonalGroups(nextPageId);
  if (m_pUI != nullptr) {
    std::vector<Jvt::CStringW> changed;
    changed.reserve(changes.size());
    for (const BuddyGroupChange_s& c : changes) changed.push_back(c.localIdText);
    // The UI hears about every page, failed ones included; the second argument is 1 only for the
    // page that ended the run.
    m_pUI->UI_Slot016(changed, finished ? 1 : 0);
  }
}

// Takes one pushed change. Types 0 and 2 only queue a sync of the group, 1 and 3 remove it, and 4,
// 5 and 7 delete, add and update members, provided the version fits. Other types change nothing.
// The group ids and versions handed back tell the caller what to fetch.
void COrvaMessenger::OnOrvaBuddyGroupUpdated(int32_t type, const Jvt::CStringW& groupName, int32_t& outNeedFullSync,
                                             const std::vector<BuddyGroupMemberRecord_s>& members,
                                             std::vector<Jvt::CStringW>& outGroupsToSync, const Jvt::CStringW& version,
                                             std::vector<Jvt::CStringW>& outVersions, int32_t removeConversations) {
  JVT_LOG(1) << "[COrvaMessenger::OnOrvaBuddyGroupUpdated] updateType: " << type << ", groupName:" << groupName;
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (data == nullptr) return;
  if (m_buddyGroupSyncMode == 2) {
    JVT_LOG(0) << "[COrvaMessenger::OnOrvaBuddyGroupUpdated], UCS Log Trace";
    BuddyGroupNameInfo_s parsed;
    data->ParseBuddyGroupName(groupName, parsed);
    auto* ucs = member_as<COrvaUcsWrapper>(M::UcsWrapper);
    // In sync mode 2, pushed updates are dropped for groups the UCS wrapper knows as user groups,
    // and after that for parsed types other than 0, 60, 61 and 500. Nothing is queued for them
    // either.
    if (ucs != nullptr && ucs->IsUserGroup(parsed.serverGroupId)) {
      JVT_LOG(1) << "[COrvaMessenger::OnOrvaBuddyGroupUpdated], don't support update";
      return;
    }
    if (parsed.type != 0 && parsed.type != 60 && parsed.type != 61 && parsed.type != kPersonalGroupType) {
      JVT_LOG(1) << "[COrvaMessenger::OnOrvaBuddyGroupUpdated], don't support update now";
      return;
    }
  }
  CMessengerBuddyGroup* group = data->CheckBuddyGroup(groupName);
  if (group == nullptr) {
    JVT_LOG(3) << "[COrvaMessenger::OnOrvaBuddyGroupUpdated] Failed due to cannot make local pointer for group:"
               << groupName << " with update type:" << type;
    return;
  }
  // Taken before the switch, so the UI calls do not depend on what the handlers do with the group.
  const Jvt::CStringW key = group->GetId();
  std::vector<Jvt::CStringW> jids;
  switch (type) {
    case 0:
    case 2:
      QueueVersionSync(group, outNeedFullSync, outGroupsToSync);
      if (m_pUI != nullptr) {
        if (type == 0) {
          m_pUI->UI_Slot011(key);
        } else {
          m_pUI->UI_Slot012(key);
        }
      }
      break;
    case 1:
    case 3:
      RemoveBuddyGroupsAndNotify({RecordOf(group)});
      break;
    case 4: {
      int32_t removeGroup = 0;
      data->BuddyGroup_HandleMemberDel(this, version, group, outNeedFullSync, members, outGroupsToSync,
                                       removeConversations, removeGroup);
      // Here the UI gets all members named in the update, even if the version did not fit and none
      // was removed. For types 5 and 7 the handler fills the list, so it holds only buddies that
      // were really written.
      for (const BuddyGroupMemberRecord_s& m : members) jids.push_back(m.jid);
      if (m_pUI != nullptr) m_pUI->UI_Slot014(key, jids);
      // Comes last because the record is still read from the group, and the UI has then heard of
      // the members before the group goes.
      if (removeGroup) RemoveBuddyGroupsAndNotify({RecordOf(group)});
      break;
    }
    case 5:
      data->BuddyGroup_HandleMemberAdd(this, version, group, outNeedFullSync, members, outGroupsToSync, jids);
      if (m_pUI != nullptr) m_pUI->UI_Slot013(key, jids);
      break;
    case 7:
      data->BuddyGroup_HandleMemberUpdate(this, version, group, outNeedFullSync, members, outGroupsToSync, jids);
      if (m_pUI != nullptr) m_pUI->UI_Slot015(key, jids);
      break;
    default:
      break;
  }
  // Gives one version for each id, in the same order, so the two lists can be read side by side if
  // both started empty. A group that cannot be found gets an empty text, which keeps the positions
  // aligned.
  for (const Jvt::CStringW& id : outGroupsToSync) {
    CMessengerBuddyGroup* synced = data->FindBuddyGroupByGroupID(id);
    outVersions.push_back(synced != nullptr ? synced->GetVersion() : Jvt::CStringW());
  }
}

}  // namespace ns_orva_messager
