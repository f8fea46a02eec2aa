// The personal-notes session, the starred favourites, the buddy-group sync mode chosen at each
// sign-on and the personal buddy-group operations, which the personal-group manager carries out.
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

}  // namespace ns_orva_messager
