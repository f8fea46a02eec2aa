// Buddy groups in the data model: look-ups, the well-known groups, roster names, creation,
// memberships in memory, in the database and towards the event distributor, and removal.
#include <algorithm>
#include <atomic>
#include <set>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMBuddyGroup.h"
#include "kestrinptappmodule/mmessager/MMBuddyGroupNames.h"
#include "kestrinptappmodule/mmessager/MMEventInterfaces.h"
#include "kestrinptappmodule/mmessager/MMOrvaBuddy.h"
#include "kestrinptappmodule/mmessager/MMOrvaChatSession.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/messenger_db.h"

namespace ns_orva_messager {
namespace {

const wchar_t kAddressBookName[] = L"##ORVA_ADRESS_BG_##";
const wchar_t kRobotGroupPrefix[] = L"qm.";

bool StartsWith(const Jvt::CStringW& text, std::wstring_view prefix) {
  return text.view().substr(0, prefix.size()) == prefix;
}

bool IsRobotGroup(const CMessengerBuddyGroup* g) {
  return g->GetType() == 60 || (g->GetType() == 3 && StartsWith(g->GetGroupId(), kRobotGroupPrefix));
}

}  // namespace

BuddyGroupNameInfo_s SplitBuddyGroupName(const Jvt::CStringW& rawName) {
  BuddyGroupNameInfo_s info;
  std::vector<std::wstring_view> tokens;
  std::wstring_view rest = rawName.view();
  for (;;) {
    const size_t at = rest.find(L"##");
    if (at == std::wstring_view::npos) {
      tokens.push_back(rest);
      break;
    }
    tokens.push_back(rest.substr(0, at));
    rest.remove_prefix(at + 2);
  }
  if (tokens.size() >= 3) {
    info.serverGroupId = Jvt::CStringW(tokens.back());
    int64_t type = 0;
    const std::wstring_view typeText = tokens[tokens.size() - 2];
    if (Jvt::StringToInt64(typeText, &type) && type >= INT32_MIN && type <= INT32_MAX) {
      info.type = static_cast<int32_t>(type);
    }
    std::wstring name;
    for (size_t i = 0; i + 2 < tokens.size(); ++i) {
      if (i) name += L"##";
      name += tokens[i];
    }
    info.name = Jvt::CStringW(name);
  } else {
    info.name = Jvt::CStringW(tokens.front());
  }
  return info;
}

int32_t NextUnstoredBuddyGroupLocalId() {
  static std::atomic<int32_t> counter{0x40000000};
  return ++counter;
}

// ---- Look-ups.

CMessengerBuddyGroup* COrvaMessengerData::GetBuddyGroupAt(int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= m_buddyGroups.size()) return nullptr;
  return m_buddyGroups[static_cast<size_t>(index)];
}

CMessengerBuddyGroup* COrvaMessengerData::FindBuddyGroupByLocalID(int32_t localId) {
  if (localId == -1) return nullptr;
  for (CMessengerBuddyGroup* g : m_buddyGroups) {
    if (g && g->GetLocalId() == localId) return g;
  }
  return nullptr;
}

CMessengerBuddyGroup* COrvaMessengerData::GetBuddyGroupByLocalIDString(const Jvt::CStringW& localIdText) {
  if (localIdText.IsEmpty()) return nullptr;
  int64_t id = -1;
  if (!Jvt::StringToInt64(localIdText.view(), &id) || id < INT32_MIN || id > INT32_MAX) return nullptr;
  return FindBuddyGroupByLocalID(static_cast<int32_t>(id));
}

CMessengerBuddyGroup* COrvaMessengerData::FindBuddyGroupByGroupID(const Jvt::CStringW& serverGroupId) {
  if (serverGroupId.IsEmpty()) return nullptr;
  for (CMessengerBuddyGroup* g : m_buddyGroups) {
    if (g && g->GetGroupId() == serverGroupId) return g;
  }
  return nullptr;
}

CMessengerBuddyGroup* COrvaMessengerData::FindBuddyGroup(const Jvt::CStringW& name,
                                                         const Jvt::CStringW& serverGroupId) {
  if (!serverGroupId.IsEmpty()) return FindBuddyGroupByGroupID(serverGroupId);
  if (name.IsEmpty()) return nullptr;
  for (CMessengerBuddyGroup* g : m_buddyGroups) {
    // A group the user made may carry any name, even a well-known one; it never stands for it.
    if (g && g->GetType() != 500 && g->GetName() == name) return g;
  }
  return nullptr;
}

CMessengerBuddyGroup* COrvaMessengerData::GetBuddyGroupByType(int32_t type, const Jvt::CStringW& robotDomain) {
  if (type == 60 && m_robotsGroupCache) return m_robotsGroupCache;
  const Jvt::CStringW robotId = Jvt::CStringW(kRobotGroupPrefix) + robotDomain;
  for (CMessengerBuddyGroup* g : m_buddyGroups) {
    if (!g) continue;
    const bool match = g->GetType() == type ||
                       (type == 60 && !robotDomain.IsEmpty() && g->GetGroupId() == robotId);
    if (match) {
      if (type == 60) m_robotsGroupCache = g;
      return g;
    }
  }
  return nullptr;
}

bool COrvaMessengerData::GetRobotBuddyGroups(std::vector<CMessengerBuddyGroup*>& out) {
  for (CMessengerBuddyGroup* g : m_buddyGroups) {
    if (g && IsRobotGroup(g)) out.push_back(g);
  }
  return true;
}

void COrvaMessengerData::GetPersonalBuddyGroups(std::vector<CMessengerBuddyGroup*>& out) {
  for (CMessengerBuddyGroup* g : m_buddyGroups) {
    if (g && g->GetType() == 500) out.push_back(g);
  }
}

bool COrvaMessengerData::GetBuddyGroupsOfBuddy(const Jvt::CStringW& jid, std::vector<CMessengerBuddyGroup*>& out) {
  bool found = false;
  for (CMessengerBuddyGroup* g : m_buddyGroups) {
    if (g && g->ContainsBuddy(jid)) {
      out.push_back(g);
      found = true;
    }
  }
  return found;
}

CMessengerBuddyGroup* COrvaMessengerData::FindBuddyGroupOfBuddy(const Jvt::CStringW& jid, bool includeLarge,
                                                                bool includeRobots) {
  if (jid.IsEmpty()) return nullptr;
  for (size_t i = 0; i < m_buddyGroups.size(); ++i) {
    CMessengerBuddyGroup* g = m_buddyGroups[i];
    if (!g || (!includeLarge && g->HasFlagBit0()) || (!includeRobots && IsRobotGroup(g))) continue;
    if (g->GetType() == 10 || g->GetType() == 500) continue;
    if (g->ContainsBuddy(jid)) return g;
  }
  return nullptr;
}

bool COrvaMessengerData::FindBuddyGroupNameOfBuddy(const Jvt::CStringW& jid, Jvt::CStringW& outName,
                                                   bool includeLarge, bool includeRobots) {
  CMessengerBuddyGroup* g = FindBuddyGroupOfBuddy(jid, includeLarge, includeRobots);
  if (g == nullptr) return false;
  outName = g->GetName();
  return true;
}

bool COrvaMessengerData::IsAnyBuddyGroupLarge() {
  for (CMessengerBuddyGroup* g : m_buddyGroups) {
    if (g && g->HasFlagBit0()) {
      JVT_LOG(1) << "COrvaMessengerData IsAnyBuddyGroupLarge[" << g->GetName() << "," << g->GetBuddyCount()
                 << "] LargeGroup" << 1;
      return true;
    }
  }
  return false;
}

// ---- The well-known groups.

CMessengerBuddyGroup* COrvaMessengerData::GetFriendsBuddyGroup() {
  if (CMessengerBuddyGroup* g = FindBuddyGroup(kFriendsGroupName, {})) return g;
  return CreateBuddyGroup(kFriendsGroupName, {}, 0);
}

CMessengerBuddyGroup* COrvaMessengerData::GetAutoAcceptBuddyGroup(int32_t create) {
  if (CMessengerBuddyGroup* g = FindBuddyGroup(kAutoAcceptGroupName, {})) return g;
  return create ? CreateBuddyGroup(kAutoAcceptGroupName, {}, 50) : nullptr;
}

CMessengerBuddyGroup* COrvaMessengerData::GetFavoritesBuddyGroup(int32_t create) {
  if (CMessengerBuddyGroup* g = FindBuddyGroup(kFavoritesGroupName, {})) return g;
  return create ? CreateBuddyGroup(kFavoritesGroupName, {}, 4) : nullptr;
}

CMessengerBuddyGroup* COrvaMessengerData::GetAddressBookBuddyGroup(int32_t create) {
  if (CMessengerBuddyGroup* g = FindBuddyGroup(kAddressBookName, {})) return g;
  return create ? CreateBuddyGroup(kAddressBookName, {}, 10) : nullptr;
}

// ---- Creation and names.

CMessengerBuddyGroup* COrvaMessengerData::CreateBuddyGroup(const Jvt::CStringW& name,
                                                           const Jvt::CStringW& serverGroupId, int32_t type) {
  orva_data::BuddyGroupRecord_s row;
  row.localId = -1;
  row.name = name;
  row.groupId = serverGroupId;
  row.type = type;
  row.options = 0;
  int32_t id = m_pMsgData ? m_pMsgData->AddBuddyGroup(row) : -1;
  if (id == -1) id = NextUnstoredBuddyGroupLocalId();
  row.localId = id;
  auto* group = new CMessengerBuddyGroup(this);
  group->ReadFrom(row);
  m_buddyGroups.push_back(group);
  return group;
}

bool COrvaMessengerData::ParseBuddyGroupName(const Jvt::CStringW& rawName, BuddyGroupNameInfo_s& out) {
  if (rawName.IsEmpty()) return false;
  auto it = m_parsedNameCache.find(rawName);
  if (it == m_parsedNameCache.end()) {
    it = m_parsedNameCache.emplace(rawName, new BuddyGroupNameInfo_s(SplitBuddyGroupName(rawName))).first;
  }
  out = *it->second;
  return true;
}

CMessengerBuddyGroup* COrvaMessengerData::CheckBuddyGroup(const Jvt::CStringW& rawName) {
  JVT_LOG(1) << "[COrvaMessengerData::CheckBuddyGroup] Name:" << rawName;
  BuddyGroupNameInfo_s info;
  if (!ParseBuddyGroupName(rawName, info)) return nullptr;
  CMessengerBuddyGroup* group = FindBuddyGroup(info.name, info.serverGroupId);
  if (!group) return CreateBuddyGroup(info.name, info.serverGroupId, info.type);
  group->SetPendingRemoval(0);
  if (info.type != 0 && info.type != group->GetType()) group->SetType(info.type);
  RenameBuddyGroup(info.serverGroupId, info.name);
  return group;
}

void COrvaMessengerData::RenameBuddyGroup(const Jvt::CStringW& serverGroupId, const Jvt::CStringW& newName) {
  if (serverGroupId.IsEmpty() || newName.IsEmpty()) return;
  if (CMessengerBuddyGroup* g = FindBuddyGroupByGroupID(serverGroupId)) g->SetName(newName);
}

int32_t COrvaMessengerData::UpdateBuddyGroupInDB(CMessengerBuddyGroup* group) {
  if (!m_pMsgData || !group) return 0;
  orva_data::BuddyGroupRecord_s row;
  group->WriteTo(row);
  return m_pMsgData->UpdateBuddyGroup(row);
}

// ---- Memberships.

void COrvaMessengerData::AddBuddyToGroupInDB(CMessengerBuddyGroup* group, const Jvt::CStringW& jid) {
  if (!m_pMsgData || !group) return;
  m_pMsgData->AddBuddyGroupMembers(group->GetLocalId(), {jid});
  NotifyBuddyGroupMemberChanged(group, jid, 1);
}

void COrvaMessengerData::RemoveBuddyFromGroupInDB(CMessengerBuddyGroup* group, const Jvt::CStringW& jid) {
  if (m_pMsgData && group) m_pMsgData->RemoveBuddyGroupMembers(group->GetLocalId(), {jid});
  NotifyBuddyGroupMemberChanged(group, jid, 0);
}

void COrvaMessengerData::NotifyBuddyGroupMemberChanged(CMessengerBuddyGroup* group, const Jvt::CStringW& jid,
                                                       int32_t added) {
  if (!m_pMsgEventDistributor || !group) return;
  const int32_t action = added ? 1 : 2;
  const int32_t type = group->GetType();
  if (type == 4) {
    m_pMsgEventDistributor->OnUserBeFriends(jid, action);
  } else if (type >= 1 && type <= 3) {
    m_pMsgEventDistributor->OnUserBeSharedGroupContact(jid, action);
  }
}

void COrvaMessengerData::AddBuddyToBuddyGroup(COrvaBuddy* buddy, CMessengerBuddyGroup* group) {
  if (!buddy || !group) return;
  if (group->AddBuddy(buddy->GetJid(), 1)) AddBuddyToGroupInDB(group, buddy->GetJid());
}

bool COrvaMessengerData::AddBuddyToFavorites(const Jvt::CStringW& jid) {
  if (!GetBuddyByJID(jid, 1)) return false;
  CMessengerBuddyGroup* g = GetFavoritesBuddyGroup(1);
  if (!g || !g->AddBuddy(jid, 1)) return false;
  AddBuddyToGroupInDB(g, jid);
  return true;
}

bool COrvaMessengerData::AddBuddyToAutoAccept(const Jvt::CStringW& jid) {
  if (!GetBuddyByJID(jid, 1)) return false;
  CMessengerBuddyGroup* g = GetAutoAcceptBuddyGroup(1);
  if (!g || !g->AddBuddy(jid, 1)) return false;
  AddBuddyToGroupInDB(g, jid);
  return true;
}

bool COrvaMessengerData::RemoveBuddyFromFavorites(const Jvt::CStringW& jid) {
  if (!GetBuddyByJID(jid, 1)) return false;
  CMessengerBuddyGroup* g = GetFavoritesBuddyGroup(0);
  if (!g || !g->RemoveBuddy(jid)) return false;
  RemoveBuddyFromGroupInDB(g, jid);
  return true;
}

bool COrvaMessengerData::RemoveBuddyFromAutoAccept(const Jvt::CStringW& jid) {
  CMessengerBuddyGroup* g = GetAutoAcceptBuddyGroup(0);
  if (!g || !g->RemoveBuddy(jid)) return false;
  RemoveBuddyFromGroupInDB(g, jid);
  return true;
}

void COrvaMessengerData::AddBuddyToFriendBuddyGroupInMemCache(const Jvt::CStringW& jid) {
  if (jid.IsEmpty()) return;
  CMessengerBuddyGroup* g = GetFriendsBuddyGroup();
  if (!g) {
    JVT_LOG(1) << "[COrvaMessengerData::AddBuddyToFriendBuddyGroupInMemCache] to find FriendsBuddyGroup failed.";
    return;
  }
  if (g->AddBuddy(jid, 1)) NotifyBuddyGroupMemberChanged(g, jid, 1);
}

void COrvaMessengerData::AddBuddyToFriendBuddyGroupInDB(const Jvt::CStringW& jid) {
  if (jid.IsEmpty()) return;
  CMessengerBuddyGroup* g = GetFriendsBuddyGroup();
  if (!g) {
    JVT_LOG(1) << "[COrvaMessengerData::AddBuddyToFriendBuddyGroupInDB] to find FriendsBuddyGroup failed.";
    return;
  }
  const bool hasBuddy = g->ContainsBuddy(jid);
  if (!hasBuddy) g->AddBuddy(jid, 1);
  JVT_LOG(1) << "[COrvaMessengerData::AddBuddyToFriendBuddyGroupInDB]" << " hasBuddy:" << (hasBuddy ? 1 : 0)
             << "  jid:" << jid;
  // The start-up pass may have put the contact into the group in memory only, so the row is
  // written whether or not memory held it; the event goes out only for a new member.
  if (m_pMsgData) m_pMsgData->AddBuddyGroupMembers(g->GetLocalId(), {jid});
  if (!hasBuddy) NotifyBuddyGroupMemberChanged(g, jid, 1);
}

CMessengerBuddyGroup* COrvaMessengerData::RemoveBuddyFromBuddyGroup(CMessengerBuddyGroup* group,
                                                                    const Jvt::CStringW& jid, int32_t unsubscribed) {
  if (!group) return nullptr;
  auto* buddy = dynamic_cast<COrvaBuddy*>(GetBuddyByJID(jid, 1));
  if (!buddy) return nullptr;
  const bool removed = group->RemoveBuddy(jid) != 0;
  if (removed) {
    RemoveBuddyFromGroupInDB(group, jid);
    Jvt::CStringW other;
    if (!FindBuddyGroupNameOfBuddy(jid, other, true, true)) {
      JVT_LOG(1) << "[COrvaMessengerData::RemoveBuddyFromBuddyGroup]" << "  jid:" << jid
                 << " type:" << buddy->GetSubscription();
      if (buddy->GetSubscription() == 9) {
        if (m_pMsgData) m_pMsgData->DeleteBuddy(jid);
      } else {
        buddy->SetSubscription(0);
        if (unsubscribed) buddy->SetAccountStatus(2);
        SaveBuddy(buddy);
      }
      if (COrvaChatSession* session = FindChatSessionByID(jid)) session->CleanUnreadMessageCount();
    }
  }
  if (buddy->IsPrefixedRobot() || unsubscribed) RemoveSession(jid);
  return removed ? group : nullptr;
}

CMessengerBuddyGroup* COrvaMessengerData::RemoveBuddyFromFriendsGroup(const Jvt::CStringW& jid, int32_t unsubscribed) {
  CMessengerBuddyGroup* g = GetFriendsBuddyGroup();
  if (!g) return nullptr;
  return RemoveBuddyFromBuddyGroup(g, jid, unsubscribed);
}

void COrvaMessengerData::SetBuddyGroupsOfBuddy(const Jvt::CStringW& jid, const std::vector<Jvt::CStringW>& rawNames,
                                                 int32_t keep, std::set<Jvt::CStringW>& outLocalIds) {
  if (!keep && rawNames.empty()) {
    CMessengerBuddyGroup* friends = GetFriendsBuddyGroup();
    if (friends && friends->AddBuddy(jid, 1)) AddBuddyToGroupInDB(friends, jid);
  }
  bool favoritesNamed = false;
  for (const auto& raw : rawNames) {
    BuddyGroupNameInfo_s info;
    if (!ParseBuddyGroupName(raw, info)) continue;
    CMessengerBuddyGroup* g = FindBuddyGroup(info.name, info.serverGroupId);
    if (!g) {
      if (info.name != kFavoritesGroupName) continue;
      g = GetFavoritesBuddyGroup(1);
      if (!g) continue;
    }
    outLocalIds.insert(g->GetId());
    if (g->GetType() == 4) favoritesNamed = true;
    if (g->AddBuddy(jid, 1)) AddBuddyToGroupInDB(g, jid);
  }
  CMessengerBuddyGroup* favorites = GetFavoritesBuddyGroup(0);
  if (favorites && !favoritesNamed && favorites->ContainsBuddy(jid) && favorites->RemoveBuddy(jid)) {
    RemoveBuddyFromGroupInDB(favorites, jid);
  }
}

// ---- Removal.

void COrvaMessengerData::RemoveBuddyGroups(const std::set<int32_t>& localIds) {
  if (localIds.empty()) return;
  for (auto it = m_buddyGroups.begin(); it != m_buddyGroups.end();) {
    CMessengerBuddyGroup* g = *it;
    if (!g || !localIds.count(g->GetLocalId())) {
      ++it;
      continue;
    }
    JVT_LOG(1) << "[COrvaMessengerData::RemoveBuddyGroups] Group " << g->GetName()
               << " Need remove because not on server side.";
    if (m_pMsgData) {
      m_pMsgData->DeleteBuddyGroup(g->GetLocalId());
      m_pMsgData->DeleteBuddyGroupMembers(g->GetLocalId());
    }
    const Jvt::CStringW serverId = g->GetGroupId();
    std::erase_if(m_pendingBuddyGroupInfos,
                  [&](const BuddyGroupInfo_s& info) { return info.serverGroupId == serverId; });
    const std::vector<Jvt::CStringW> members = g->GetBuddyJids();
    for (const auto& member : members) NotifyBuddyGroupMemberChanged(g, member, 0);
    if (m_robotsGroupCache == g) m_robotsGroupCache = nullptr;
    delete g;
    it = m_buddyGroups.erase(it);
  }
}

bool COrvaMessengerData::RemoveBuddyGroup(CMessengerBuddyGroup* group) {
  if (!group || std::find(m_buddyGroups.begin(), m_buddyGroups.end(), group) == m_buddyGroups.end()) return false;
  RemoveBuddyGroups({group->GetLocalId()});
  return true;
}

}  // namespace ns_orva_messager
