#include "kestrinptappmodule/mmessager/MMOrvaGroup.h"

#include "kestrinptappmodule/mmessager/MMBuddyInterfaces.h"
#include "kestrinptappmodule/mmessager/MMDataContainers.h"
#include "outside/jvt/jvt_log.h"

namespace ns_orva_messager {
namespace {

Jvt::CStringW LowerGroupText(Jvt::CStringW text) {
  text.MakeLower();
  return text;
}

}  // namespace

COrvaGroup::COrvaGroup(const Jvt::CStringW& groupId, IOrvaBuddyContainer* dataModel)
    : m_groupId(groupId), m_dataModel(dataModel) {}

bool COrvaGroup::IsChannel() const {
  return (m_options & GroupOption_Channel) != 0 || (m_options & GroupOption_GroupChat) == 0;
}

bool COrvaGroup::GetGroupDisplayName(Jvt::CStringW& out) {
  if (!m_name.IsEmpty()) {
    out = m_name;
    return true;
  }
  out.Empty();
  const int32_t count = GetBuddyCount();
  for (int32_t i = 0; i < count; ++i) {
    IOrvaBuddy* buddy = GetBuddyAt(i);
    if (buddy == nullptr) continue;
    out += buddy->GetDisplayName();
    if (i != count - 1) out += L", ";
  }
  return true;
}

IOrvaBuddy* COrvaGroup::GetBuddyAt(int32_t index) {
  if (m_dataModel == nullptr) return nullptr;
  if (index < 0 || index >= GetBuddyCount()) {
    JVT_LOG(2) << "[COrvaGroup::GetBuddyAt] Out of range, Idx:" << index << " Size:" << GetBuddyCount();
    return nullptr;
  }
  const Jvt::CStringW& jid = m_members[static_cast<size_t>(index)];
  if (jid.IsEmpty()) {
    JVT_LOG(2) << "[COrvaGroup::GetBuddyAt] JID is empty at:" << index;
    return nullptr;
  }
  IOrvaBuddy* buddy = m_dataModel->GetBuddyByJID(jid, 0);
  if (buddy == nullptr) JVT_LOG(2) << "[COrvaGroup::GetBuddyAt] Buddy is NULL for JID:" << jid;
  return buddy;
}

bool COrvaGroup::AmIInGroup() {
  return m_dataModel != nullptr && IsMember(m_dataModel->GetMyJID());
}

bool COrvaGroup::IsMemberListReady() const {
  return m_version != L"-1" && !m_version.IsEmpty() && !m_members.empty() &&
         (syncState == 0 || syncState == 3);
}

bool COrvaGroup::AmIOwner() {
  if (m_ownerJid.IsEmpty() || m_dataModel == nullptr) return false;
  return m_dataModel->GetMyJID() == m_ownerJid;
}

bool COrvaGroup::AmIAdmin() {
  return m_dataModel != nullptr && m_admins.count(m_dataModel->GetMyJID()) != 0;
}

std::vector<IOrvaBuddy*> COrvaGroup::Roster(const Jvt::CStringW& keyword, bool prefixOnly) {
  std::vector<IOrvaBuddy*> result;
  const Jvt::CStringW key = LowerGroupText(keyword);
  if (m_dataModel == nullptr) return result;
  for (const Jvt::CStringW& jid : m_members) {
    IOrvaBuddy* buddy = m_dataModel->GetBuddyByJID(jid, 0);
    if (buddy == nullptr) continue;
    std::vector<Jvt::CStringW> texts;
    if (!prefixOnly) texts.push_back(LowerGroupText(buddy->GetJid()));
    texts.push_back(LowerGroupText(buddy->GetDisplayName()));
    texts.push_back(LowerGroupText(buddy->GetFirstName()));
    texts.push_back(LowerGroupText(buddy->GetLastName()));
    texts.push_back(LowerGroupText(buddy->GetEmail()));
    for (const Jvt::CStringW& text : texts) {
      const int at = text.Find(key.GetString());
      if (prefixOnly ? at == 0 : at >= 0) {
        result.push_back(buddy);
        break;
      }
    }
  }
  return result;
}

std::vector<IOrvaBuddy*> COrvaGroup::SearchGroupChatRoster(const Jvt::CStringW& keyword) {
  JVT_LOG(1) << "[COrvaGroup::SearchGroupChatRoster] keyword:" << keyword;
  return Roster(keyword, false);
}

std::vector<IOrvaBuddy*> COrvaGroup::MatchGroupChatRoster(const Jvt::CStringW& keyword) {
  JVT_LOG(1) << "[COrvaGroup::MatchGroupChatRoster] keyword:" << keyword;
  return Roster(keyword, true);
}

void COrvaGroup::SetUpgradeSession(const Jvt::CStringW& p2pSessionId) {
  m_upgradeSession = p2pSessionId;
  JVT_LOG(1) << "[COrvaGroup::SetUpgradeSession] p2pIMSession:" << p2pSessionId;
}

bool COrvaGroup::GetUpgradeSession(Jvt::CStringW& outOwnerJid, Jvt::CStringW& outSessionId) const {
  if (m_upgradeSession.IsEmpty()) return false;
  outOwnerJid = m_ownerJid;
  outSessionId = m_upgradeSession;
  return true;
}

GroupSummary_s COrvaGroup::GetGroupSummary() const {
  GroupSummary_s s;
  s.name = m_name;
  s.isPublic = IsPublicSameOrgChannel() ? 1 : 0;
  s.isRestrictSameOrg = IsSameOrgOnly() ? 1 : 0;
  s.isNewMemberCanSeeMessageHistory = CanNewMembersSeeHistory() ? 1 : 0;
  s.isPlainGroupChat = IsGroupChat() ? 1 : 0;
  return s;
}

bool COrvaGroup::AddMember(const Jvt::CStringW& jid) {
  if (jid.IsEmpty() || IsMember(jid)) return false;
  m_members.push_back(jid);
  m_memberIndex.insert(jid);
  return true;
}

bool COrvaGroup::RemoveMember(const Jvt::CStringW& jid) {
  if (jid.IsEmpty() || !IsMember(jid)) return false;
  m_memberIndex.erase(jid);
  for (auto it = m_members.begin(); it != m_members.end(); ++it) {
    if (*it == jid) {
      m_members.erase(it);
      break;
    }
  }
  return true;
}

void COrvaGroup::SetMembers(const std::vector<Jvt::CStringW>& members) {
  m_memberIndex.clear();
  m_members = members;
  for (const Jvt::CStringW& jid : m_members) m_memberIndex.insert(jid);
}

void COrvaGroup::UpdateMembers(const std::vector<Jvt::CStringW>& members,
                               std::vector<Jvt::CStringW>& added,
                               std::vector<Jvt::CStringW>& removed) {
  std::set<Jvt::CStringW> old = m_memberIndex;
  m_memberIndex.clear();
  m_members.clear();
  for (const Jvt::CStringW& jid : members) {
    if (jid.IsEmpty()) continue;
    if (old.erase(jid) == 0) added.push_back(jid);
    m_members.push_back(jid);
    m_memberIndex.insert(jid);
  }
  for (const Jvt::CStringW& jid : old) removed.push_back(jid);
}

void COrvaGroup::AddAdmin(const Jvt::CStringW& jid) {
  if (!jid.IsEmpty()) m_admins.insert(jid);
}

void COrvaGroup::RemoveAdmin(const Jvt::CStringW& jid) {
  if (!jid.IsEmpty()) m_admins.erase(jid);
}

bool COrvaGroup::NeedMemberSync() const {
  if (syncState == 2) return false;
  if (m_version == L"-1" || m_version.IsEmpty()) return true;
  return syncState == 1 || syncState == 5;
}

bool COrvaGroup::IsGroupJid(const Jvt::CStringW& jid) {
  return !jid.IsEmpty() && jid.Find(L"@conference.") >= 0;
}

}  // namespace ns_orva_messager
