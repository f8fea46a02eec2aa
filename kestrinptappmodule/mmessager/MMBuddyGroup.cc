/*
 * Keeps a group's members twice, as a vector for order and index and as a set for look-up, so
 * adding and removing touch both. Only JIDs are stored; buddy records are fetched from the
 * container, which the group does not own, when they are asked for. Whether this is the robots
 * group depends on type, group id and current account, so type and id must be in place before the
 * members are set.
 */
#include "kestrinptappmodule/mmessager/MMBuddyGroup.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "kestrinptappmodule/mmessager/MMOrvaBuddy.h"
#include "outside/jvt/jvt_log.h"

namespace ns_orva_messager {
namespace {

AccountTextSource g_accountTextSource = nullptr;

std::string Address(const void* p) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%p", p);
  return buf;
}

bool StartsWithQm(const Jvt::CStringW& text) { return text.Left(3) == Jvt::CStringW(L"qm."); }

}  // namespace

void SetMessengerAccountTextSource(AccountTextSource source) { g_accountTextSource = source; }

Jvt::CStringW GetMessengerAccountText() {
  return g_accountTextSource != nullptr ? g_accountTextSource() : Jvt::CStringW();
}

CMessengerBuddyGroup::CMessengerBuddyGroup(IOrvaBuddyContainer* container) : m_container(container) {
  JVT_LOG(1) << "ns_orva_messager::CMessengerBuddyGroup::CMessengerBuddyGroup" << " -this-:"
             << Address(this);
}

CMessengerBuddyGroup::~CMessengerBuddyGroup() {
  JVT_LOG(1) << "ns_orva_messager::CMessengerBuddyGroup::~CMessengerBuddyGroup" << " -this-:"
             << Address(this);
}

Jvt::CStringW CMessengerBuddyGroup::GetId() const {
  // -1 means no id yet. Other values print as unsigned, so the first unstored id, 0x40000001,
  // gives "1073741825" and no id ever shows a minus sign.
  if (m_localId == -1) return Jvt::CStringW();
  return Jvt::CStringW(std::to_wstring(static_cast<uint32_t>(m_localId)).c_str());
}

IOrvaBuddy* CMessengerBuddyGroup::GetBuddyAt(int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= m_jids.size() || m_container == nullptr)
    return nullptr;
  return m_container->GetBuddyByJID(m_jids[static_cast<size_t>(index)], 0);
}

int32_t CMessengerBuddyGroup::IsRobotsGroup() const {
  if (m_type == 60) return 1;
  const Jvt::CStringW account = GetMessengerAccountText();
  if (!account.IsEmpty()) return m_groupId == Jvt::CStringW(L"qm.") + account ? 1 : 0;
  // With no account to compare, the shape decides: more than 20 characters with the 3-character
  // prefix leaves at least 18 after it.
  return StartsWithQm(m_groupId) && m_groupId.GetLength() > 20 ? 1 : 0;
}

int32_t CMessengerBuddyGroup::AddBuddy(const Jvt::CStringW& jid, int32_t checkExisting) {
  if (jid.IsEmpty()) return 0;
  if (checkExisting != 0 && m_jidSet.count(jid) != 0) return 0;
  m_jids.push_back(jid);
  m_jidSet.insert(jid);
  return 1;
}

int32_t CMessengerBuddyGroup::RemoveBuddy(const Jvt::CStringW& jid) {
  auto it = m_jidSet.find(jid);
  if (it == m_jidSet.end()) return 0;
  m_jidSet.erase(it);
  auto at = std::find(m_jids.begin(), m_jids.end(), jid);
  if (at != m_jids.end()) m_jids.erase(at);
  return 1;
}

int32_t CMessengerBuddyGroup::RemoveBuddies(const std::vector<Jvt::CStringW>& jids) {
  for (const auto& jid : jids) {
    JVT_LOG(1) << "[CMessengerBuddyGroup::RemoveBuddies] Remove buddy: " << jid.GetString() << " from group:"
               << m_name.GetString();
    RemoveBuddy(jid);
  }
  return 1;
}

int32_t CMessengerBuddyGroup::SetBuddies(const std::set<Jvt::CStringW>& jids) {
  m_jids.clear();
  m_jidSet.clear();
  // Worked out once before the loop, since the test may ask for the account text each time.
  const bool robots = IsRobotsGroup() != 0 && m_container != nullptr;
  for (const auto& jid : jids) {
    // No duplicate check is needed: both lists were just emptied and a set holds each JID once.
    AddBuddy(jid, 0);
    if (!robots) continue;
    if (auto* buddy = dynamic_cast<COrvaBuddy*>(m_container->GetBuddyByJID(jid, 1)))
      buddy->SetRobotsGroupFlag(1);
  }
  return 1;
}

// Members and the pending-removal mark are not part of the row and stay as they were.
void CMessengerBuddyGroup::ReadFrom(const orva_data::BuddyGroupRecord_s& row) {
  m_localId = row.localId;
  m_name = row.name;
  m_groupId = row.groupId;
  m_version = row.version;
  m_type = row.type;
  m_flags = row.options;
}

void CMessengerBuddyGroup::WriteTo(orva_data::BuddyGroupRecord_s& row) const {
  row.localId = m_localId;
  row.name = m_name;
  row.groupId = m_groupId;
  row.version = m_version;
  row.type = m_type;
  row.options = m_flags;
}

void CMessengerBuddyGroup::SortBuddyList(IOrvaBuddyContainer* container, int32_t* changed) {
  BuddyCompareContext context;
  context.flag = changed;
  context.container = container;
  // Only the vector is reordered; the set has its own order and needs no update.
  SortJidList(context, true, m_jids);
}

bool IsPlainType3Group(const CMessengerBuddyGroup& group) {
  if (group.GetType() != 3) return false;
  // Tests the name, where IsRobotsGroup tests the group id.
  const Jvt::CStringW& name = group.GetName();
  return !(StartsWithQm(name) && name.GetLength() > 20);
}

}  // namespace ns_orva_messager
