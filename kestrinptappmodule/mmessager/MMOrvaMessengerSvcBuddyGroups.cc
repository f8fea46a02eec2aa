// The personal-notes session, the starred favourites, the buddy-group sync mode chosen at each
// sign-on, the personal buddy-group operations, which the personal-group manager carries out,
// and the buddy-group versions reported before the groups are synchronised.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMBuddyGroup.h"
#include "kestrinptappmodule/mmessager/MMBuddyGroupNames.h"
#include "kestrinptappmodule/mmessager/MMMessagerUtil.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMPersonalGroupMgr.h"
#include "kestrinptappmodule/mmessager/MMUcsWrapper.h"
#include "kestrinptappmodule/sync/PrivateStoreSyncService.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/messenger_db.h"
#include "outside/xenlink/xmpp_client.h"

namespace ns_orva_messager {
namespace {

using M = MessengerMember;
using NotesStarSessionStore = ns_orva_syncer::PrivateStoreSyncService<ns_orva_syncer::StarSession>;

const wchar_t kSyncGroupBuddiesModeKey[] = L"key_sync_group_buddies_mode";
const wchar_t kMyNotesKeySuffix[] = L"###";
// At most this many favourites are starred in one migration.
constexpr size_t kMaxFavoritesToStar = 100;
// The client option bit under which the contact service may hold the buddy groups.
constexpr int64_t kUcsBuddyGroupsOptionBit = 0x100;

// A cached buddy-group version with the local key that removes its group.
struct CachedBuddyGroupVersion_s {
  tqn_xmpp::BuddyGroupVersion record;
  int32_t localKey = -1;
};

// The cached version records: the Friends group (the roster) as the default record, then every
// group the server knows by its id, with its type as the source text. Local groups without a
// server id are not the server's and never reported or removed here.
void GetBuddyGroupVersionRecords(COrvaMessengerData* data, std::vector<CachedBuddyGroupVersion_s>& out) {
  if (data == nullptr) return;
  // Looked up, not made: a query creates no group.
  if (CMessengerBuddyGroup* friends = data->FindBuddyGroup(kFriendsGroupName, {})) {
    CachedBuddyGroupVersion_s r;
    r.record.myContacts = 1;
    r.record.version = friends->GetVersion();
    r.localKey = friends->GetLocalId();
    out.push_back(r);
  }
  for (CMessengerBuddyGroup* group : data->GetBuddyGroups()) {
    if (group == nullptr || group->GetGroupId().IsEmpty()) continue;
    CachedBuddyGroupVersion_s r;
    r.record.groupId = group->GetGroupId();
    r.record.version = group->GetVersion();
    r.record.name = group->GetName();
    r.record.type = Jvt::CStringW(std::to_wstring(group->GetType()).c_str());
    r.localKey = group->GetLocalId();
    out.push_back(r);
  }
}

}  // namespace

int32_t COrvaMessenger::GenerateMyNoteSession() {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (data == nullptr) return 1;
  const Jvt::CStringW myJid = data->GetMyJID();
  if (myJid.IsEmpty()) return 1;
  int32_t created = 0;
  data->GetOrCreateSession(created, myJid);
  if (created != 0) {
    JVT_LOG(1) << "[COrvaMessenger::GenerateMyNoteSession] my notes session created.";
    if (IsSessionStarred(myJid + kMyNotesKeySuffix) == 0) SetSessionStar(myJid, 1);
  }
  return 1;
}

int32_t COrvaMessenger::StarFavoriteBuddies() {
  auto* store = member_as<NotesStarSessionStore>(M::StarSessionStore);
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (store == nullptr || !store->IsReady() || data == nullptr) return 0;
  CMessengerBuddyGroup* favorites = data->GetFavoritesBuddyGroup(0);
  if (favorites == nullptr) return 0;
  std::vector<Jvt::CStringW> jids;
  for (int32_t i = 0; i < favorites->GetBuddyCount() && jids.size() < kMaxFavoritesToStar; ++i) {
    IOrvaBuddy* buddy = favorites->GetBuddyAt(i);
    if (buddy == nullptr) continue;
    if (IsSessionStarred(buddy->GetJid()) == 0) jids.push_back(buddy->GetJid());
  }
  StarSession_SetStar(jids, 1);
  if (m_pUI != nullptr) m_pUI->Indicate_FavoritesMigrated();
  return 1;
}

int32_t COrvaMessenger::GetConfigBuddyGroupSyncMode() {
  // The contact service holds the buddy groups only where the application allows it and the
  // sign-in options ask for it.
  if (m_pUtil == nullptr || m_pUtil->MM_IsOptionsLoaded() == 0) return 1;
  if ((static_cast<int64_t>(m_pUtil->MM_GetClientOptionWord()) & kUcsBuddyGroupsOptionBit) == 0) return 1;
  return GetSignInOption0400() == 1 ? 2 : 1;
}

void COrvaMessenger::InitBuddyGroupSyncMode() {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  orva_data::IOrvaMessengerDB* db = data != nullptr ? data->GetMsgDB() : nullptr;
  const int32_t config = GetConfigBuddyGroupSyncMode();
  int32_t current = 1;
  bool removal = false;
  Jvt::CStringW stored;
  const bool read = db != nullptr && db->GetSettingValue(kSyncGroupBuddiesModeKey, &stored) != 0;
  if (read) {
    if (stored == L"1" || stored == L"2") {
      current = stored == L"2" ? 2 : 1;
    } else {
      JVT_LOG(3) << "[COrvaMessenger::InitBuddyGroupSyncMode], exception happened, invalid sync buddy group mode: "
                 << stored;
      removal = true;
    }
  } else {
    JVT_LOG(1) << "[COrvaMessenger::InitBuddyGroupSyncMode], can't get mode, set current mode is 'xmpp all' ";
  }
  int32_t choose = config;
  if (data != nullptr && data->GetBuddyGroupCount() != 0 && config != current) removal = true;

  if (removal && data != nullptr) {
    std::set<int32_t> localIds;
    if (auto* ucs = member_as<COrvaUcsWrapper>(M::UcsWrapper)) {
      for (const Jvt::CStringW& id : ucs->userGroups()) {
        CMessengerBuddyGroup* group = data->FindBuddyGroup(Jvt::CStringW(), id);
        if (group == nullptr) continue;
        JVT_LOG(1) << "[COrvaMessenger::InitBuddyGroupSyncMode], remove buddy group, id:" << id
                   << ", name:" << group->GetName();
        localIds.insert(group->GetLocalId());
      }
    }
    data->RemoveBuddyGroups(localIds);
    data->SyncGroupBuddies_ResetContext();
  }
  if (db != nullptr && (!read || choose != current))
    db->SetSettingValue(kSyncGroupBuddiesModeKey, Jvt::CStringW(std::to_wstring(choose).c_str()));
  m_buddyGroupSyncMode = choose;
  JVT_LOG(1) << "[COrvaMessenger::InitBuddyGroupSyncMode], current mode:" << current << ", config mode:" << config
             << ", choose mode:" << choose;
}

// ---- the personal buddy groups: the manager's answers, or 0 without it.

int32_t COrvaMessenger::CreatePersonalBuddyGroup(const Jvt::CStringW& groupName, const std::vector<Jvt::CStringW>& buddyJids,
                                                 Jvt::CStringW& outGroupId, Jvt::CStringW& outRequestId) {
  auto* mgr = member_as<CPersonalGroupMgr>(M::PersonalGroupMgr);
  return mgr != nullptr ? mgr->CreatePersonalBuddyGroup(groupName, buddyJids, outGroupId, outRequestId) : 0;
}

int32_t COrvaMessenger::DeletePersonalBuddyGroup(const Jvt::CStringW& groupId, Jvt::CStringW& outRequestId) {
  auto* mgr = member_as<CPersonalGroupMgr>(M::PersonalGroupMgr);
  return mgr != nullptr ? mgr->DeletePersonalBuddyGroup(groupId, outRequestId) : 0;
}

int32_t COrvaMessenger::ModifyPersonalBuddyGroupName(const Jvt::CStringW& groupId, const Jvt::CStringW& newName,
                                                     Jvt::CStringW& outRequestId) {
  auto* mgr = member_as<CPersonalGroupMgr>(M::PersonalGroupMgr);
  return mgr != nullptr ? mgr->ModifyPersonalBuddyGroupName(groupId, newName, outRequestId) : 0;
}

int32_t COrvaMessenger::AddBuddyToPersonalBuddyGroup(const std::vector<Jvt::CStringW>& buddyJids, const Jvt::CStringW& groupId,
                                                     Jvt::CStringW& outRequestId) {
  auto* mgr = member_as<CPersonalGroupMgr>(M::PersonalGroupMgr);
  return mgr != nullptr ? mgr->AddBuddyToPersonalBuddyGroup(buddyJids, groupId, outRequestId) : 0;
}

int32_t COrvaMessenger::RemoveBuddyToPersonalBuddyGroup(const std::vector<Jvt::CStringW>& buddyJids,
                                                        const Jvt::CStringW& groupId, Jvt::CStringW& outRequestId) {
  auto* mgr = member_as<CPersonalGroupMgr>(M::PersonalGroupMgr);
  return mgr != nullptr ? mgr->RemoveBuddyToPersonalBuddyGroup(buddyJids, groupId, outRequestId) : 0;
}

int32_t COrvaMessenger::MoveBuddyFromPersonalBuddyGroup(const std::vector<Jvt::CStringW>& buddyJids,
                                                        const Jvt::CStringW& fromGroupId, const Jvt::CStringW& toGroupId,
                                                        Jvt::CStringW& outRequestId) {
  auto* mgr = member_as<CPersonalGroupMgr>(M::PersonalGroupMgr);
  return mgr != nullptr ? mgr->MoveBuddyFromPersonalBuddyGroup(buddyJids, fromGroupId, toGroupId, outRequestId) : 0;
}

void COrvaMessenger::OnPersonalGroupResult(const PersonalGroupResult_s& result) {
  if (m_pUI != nullptr) m_pUI->NotifyPersonalGroupResult(result);
}

void COrvaMessenger::OnPersonalGroupNotify(const PersonalGroupNotify_s& notify) {
  if (m_pUI != nullptr) m_pUI->NotifyPersonalGroupNotify(notify);
}

void COrvaMessenger::OnPersonalGroupCreated(const Jvt::CStringW& groupId) {
  for (auto& [pageId, ids] : m_pendingSyncedPersonalGroups) ids.insert(groupId);
}

// ---- the buddy-group versions the client holds, before the XMPP wrapper syncs them

int32_t COrvaMessenger::GetCachedBuddyGroupVersions(std::vector<tqn_xmpp::BuddyGroupVersion>& outList, int32_t flag) {
  std::vector<CachedBuddyGroupVersion_s> cached;
  GetBuddyGroupVersionRecords(member_as<COrvaMessengerData>(M::MessengerData), cached);
  const size_t first = outList.size();
  // 1. The account's groups, in its order, each once.
  std::set<Jvt::CStringW> handled;
  for (const Jvt::CStringW& id : m_myGroups) {
    if (!handled.insert(id).second) continue;
    auto it = std::find_if(cached.begin(), cached.end(),
                           [&](const CachedBuddyGroupVersion_s& c) { return c.record.groupId == id; });
    if (it != cached.end()) {
      outList.push_back(it->record);
    } else {
      tqn_xmpp::BuddyGroupVersion only;
      only.groupId = id;
      outList.push_back(only);
    }
  }
  // 2. The default group once, the personal groups always; others the account no longer lists
  // go unless their source is 10.
  bool defaultAdded = false;
  std::set<int32_t> removal;
  for (const CachedBuddyGroupVersion_s& c : cached) {
    if (c.record.myContacts != 0) {
      if (!defaultAdded) outList.push_back(c.record);
      defaultAdded = true;
      continue;
    }
    if (c.record.type == L"500") {
      outList.push_back(c.record);
      continue;
    }
    if (handled.count(c.record.groupId) != 0) continue;
    int64_t source = 0;
    const bool number = Jvt::StringToInt64(c.record.type.view(), &source);
    if (number && source == 10) continue;
    removal.insert(c.localKey);
    JVT_LOG(1) << "COrvaMessenger::GetCachedBuddyGroupVersions, delete group: " << c.localKey << ", ID: " << c.record.groupId;
  }
  // 3. A default record is always reported; it is not stored.
  if (!defaultAdded) {
    JVT_LOG(1) << "COrvaMessenger::GetCachedBuddyGroupVersions, add default group. ";
    tqn_xmpp::BuddyGroupVersion def;
    def.myContacts = 1;
    outList.push_back(def);
  }
  // 4.
  if (!removal.empty()) {
    std::vector<Jvt::CStringW> removedIds;
    if (auto* data = member_as<COrvaMessengerData>(M::MessengerData)) {
      for (int32_t key : removal) {
        if (CMessengerBuddyGroup* g = data->FindBuddyGroupByLocalID(key)) removedIds.push_back(g->GetGroupId());
      }
      data->RemoveBuddyGroups(removal);
    }
    if (m_pUI != nullptr) m_pUI->Indicate_BuddyGroupsRemoved(removedIds);
  }
  // 5. In mode 2 the contact service reports its own groups.
  if (flag != 0 && m_buddyGroupSyncMode == 2) {
    JVT_LOG(0) << "[COrvaMessenger::GetCachedBuddyGroupVersions], UCS Log Trace";
    if (auto* ucs = member_as<COrvaUcsWrapper>(M::UcsWrapper)) {
      for (const Jvt::CStringW& id : ucs->userGroups()) {
        auto it = std::find_if(outList.begin() + static_cast<std::ptrdiff_t>(first), outList.end(),
                               [&](const tqn_xmpp::BuddyGroupVersion& v) { return v.groupId == id; });
        if (it != outList.end()) outList.erase(it);
      }
    }
  }
  return 1;
}

int32_t COrvaMessenger::CompleteSource500BuddyGroups(std::vector<tqn_xmpp::BuddyGroupVersion>& versions) {
  std::vector<CachedBuddyGroupVersion_s> cached;
  GetBuddyGroupVersionRecords(member_as<COrvaMessengerData>(M::MessengerData), cached);
  std::set<Jvt::CStringW> listed;
  for (const tqn_xmpp::BuddyGroupVersion& v : versions) {
    if (v.type == L"500") listed.insert(v.groupId);
  }
  for (const CachedBuddyGroupVersion_s& c : cached) {
    if (c.record.type == L"500" && listed.count(c.record.groupId) == 0) versions.push_back(c.record);
  }
  return 1;
}

}  // namespace ns_orva_messager
