// A named list of contacts (a server contact group, a personal group, the robots group): its
// identity, its member JIDs in order of addition with a set for look-up, and its row.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "kestrinptappmodule/mmessager/MMDataContainers.h"
#include "outside/jvt/jvt_string.h"
#include "outside/jvt/messenger_records.h"

namespace ns_orva_messager {

// The current account's text as the application's messenger utility gives it; empty while
// there is no application object or no active account. The module sets the source at start-up
// and tests point it at their own; null means "no application object".
using AccountTextSource = Jvt::CStringW (*)();
void SetMessengerAccountTextSource(AccountTextSource source);
Jvt::CStringW GetMessengerAccountText();

class CMessengerBuddyGroup final : public IOrvaBuddyGroup {
 public:
  explicit CMessengerBuddyGroup(IOrvaBuddyContainer* container);
  ~CMessengerBuddyGroup();
  CMessengerBuddyGroup(const CMessengerBuddyGroup&) = delete;
  CMessengerBuddyGroup& operator=(const CMessengerBuddyGroup&) = delete;

  Jvt::CStringW GetId() const override;
  const Jvt::CStringW& GetName() const override { return m_name; }
  int32_t GetBuddyCount() const override { return static_cast<int32_t>(m_jids.size()); }
  IOrvaBuddy* GetBuddyAt(int32_t index) override;
  int32_t GetType() const override { return m_type; }
  bool IsTypeZero() const override { return m_type == 0; }
  Jvt::CStringW GetGroupId() const override { return m_groupId; }
  bool HasFlagBit0() const override { return (m_flags & 1) != 0; }
  int32_t IsRobotsGroup() const override;
  bool ContainsBuddy(const Jvt::CStringW& jid) const override { return m_jidSet.count(jid) != 0; }

  int32_t AddBuddy(const Jvt::CStringW& jid, int32_t checkExisting);
  int32_t RemoveBuddy(const Jvt::CStringW& jid);
  int32_t RemoveBuddies(const std::vector<Jvt::CStringW>& jids);
  int32_t SetBuddies(const std::set<Jvt::CStringW>& jids);
  void ReadFrom(const orva_data::BuddyGroupRecord_s& row);
  void WriteTo(orva_data::BuddyGroupRecord_s& row) const;
  void SortBuddyList(IOrvaBuddyContainer* container, int32_t* changed);

  const std::vector<Jvt::CStringW>& GetBuddyJids() const { return m_jids; }
  int32_t GetLocalId() const { return m_localId; }
  void SetName(const Jvt::CStringW& name) { m_name = name; }
  void SetGroupId(const Jvt::CStringW& id) { m_groupId = id; }
  void SetType(int32_t type) { m_type = type; }
  const Jvt::CStringW& GetVersion() const { return m_version; }
  void SetVersion(const Jvt::CStringW& version) { m_version = version; }
  // Set while the group waits to be removed; a roster group name that names it again clears it.
  void SetPendingRemoval(int32_t mark) { m_pendingRemoval = mark; }
  int32_t IsPendingRemoval() const { return m_pendingRemoval; }

 private:
  int32_t m_localId = -1;                 // 1
  Jvt::CStringW m_name;                   // 2
  Jvt::CStringW m_groupId;                // 3
  Jvt::CStringW m_version;                // 4
  std::vector<Jvt::CStringW> m_jids;      // 5
  std::set<Jvt::CStringW> m_jidSet;
  int32_t m_type = 0;                     // 6
  IOrvaBuddyContainer* m_container;       // 7
  int32_t m_flags = 0;                    // 8
  int32_t m_pendingRemoval = 0;
};

// Type 3 groups, except the long "qm."-named ones that stand for accounts.
bool IsPlainType3Group(const CMessengerBuddyGroup& group);

}  // namespace ns_orva_messager
