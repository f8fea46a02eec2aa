// One group chat or channel in memory: JID, name, owner, admins, option flags, members and the
// member sync state. The record also answers roster searches over its members.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "kestrinptappmodule/mmessager/MMGroupInterfaces.h"

namespace ns_orva_messager {

class IOrvaBuddyContainer;

// Group option bits.
enum : uint64_t {
  GroupOption_E2E = 0x01,
  GroupOption_Public = 0x02,
  GroupOption_SameOrgOnly = 0x04,
  GroupOption_Channel = 0x08,
  GroupOption_GroupChat = 0x10,
  GroupOption_NoHistoryForNewMembers = 0x20,
  GroupOption_40 = 0x40,
};

class COrvaGroup : public IOrvaGroup {
 public:
  COrvaGroup(const Jvt::CStringW& groupId, IOrvaBuddyContainer* dataModel);
  virtual ~COrvaGroup() = default;
  COrvaGroup(const COrvaGroup&) = delete;
  COrvaGroup& operator=(const COrvaGroup&) = delete;

  // IOrvaGroup
  bool IsChannel() const override;  // 0
  bool IsGroupChat() const override { return !IsChannel(); }  // 1
  bool HasOption40() const override { return (m_options & GroupOption_40) != 0; }  // 2
  const Jvt::CStringW& GetGroupID() const override { return m_groupId; }  // 3
  const Jvt::CStringW& GetGroupName() const override { return m_name; }  // 4
  const Jvt::CStringW& GetOwnerJID() const override { return m_ownerJid; }  // 5
  const std::set<Jvt::CStringW>& GetAdmins() const override { return m_admins; }  // 6
  int32_t GetBuddyCount() const override { return static_cast<int32_t>(m_members.size()); }  // 7
  bool GetGroupDisplayName(Jvt::CStringW& out) override;  // 8
  IOrvaBuddy* GetBuddyAt(int32_t index) override;  // 9
  const std::vector<Jvt::CStringW>& GetMemberJIDs() const override { return m_members; }  // 10
  bool AmIInGroup() override;  // 11
  bool IsMemberListReady() const override;  // 12
  bool IsMember(const Jvt::CStringW& jid) const override { return m_memberIndex.count(jid) != 0; }  // 13
  bool AmIOwner() override;  // 14
  bool AmIAdmin() override;  // 15
  std::vector<IOrvaBuddy*> SearchGroupChatRoster(const Jvt::CStringW& keyword) override;  // 16
  std::vector<IOrvaBuddy*> MatchGroupChatRoster(const Jvt::CStringW& keyword) override;  // 17
  void SetUpgradeSession(const Jvt::CStringW& p2pSessionId) override;  // 18
  bool GetUpgradeSession(Jvt::CStringW& outOwnerJid, Jvt::CStringW& outSessionId) const override;  // 19
  bool IsE2EGroup() const override { return (m_options & GroupOption_E2E) != 0; }  // 20
  bool IsPublic() const override { return (m_options & GroupOption_Public) != 0; }  // 21
  bool IsSameOrgOnly() const override { return (m_options & GroupOption_SameOrgOnly) != 0; }  // 22
  bool IsPublicSameOrgChannel() const override { return IsPublic() && IsSameOrgOnly() && IsChannel(); }  // 23
  bool IsPrivateSameOrgChannel() const override { return !IsPublic() && IsSameOrgOnly() && IsChannel(); }  // 24
  bool CanNewMembersSeeHistory() const override { return (m_options & GroupOption_NoHistoryForNewMembers) == 0; }  // 25
  GroupSummary_s GetGroupSummary() const override;  // 26
  uint64_t GetGroupOption() const override { return m_options; }  // 27

  // Outside the interface.
  bool AddMember(const Jvt::CStringW& jid);
  bool RemoveMember(const Jvt::CStringW& jid);
  void SetMembers(const std::vector<Jvt::CStringW>& members);
  void UpdateMembers(const std::vector<Jvt::CStringW>& members, std::vector<Jvt::CStringW>& added,
                     std::vector<Jvt::CStringW>& removed);
  void SetAdmins(const std::set<Jvt::CStringW>& admins) { m_admins = admins; }
  void AddAdmin(const Jvt::CStringW& jid);
  void RemoveAdmin(const Jvt::CStringW& jid);
  bool NeedMemberSync() const;
  static bool IsGroupJid(const Jvt::CStringW& jid);

  void SetGroupName(const Jvt::CStringW& name) { m_name = name; }
  void SetOwnerJID(const Jvt::CStringW& jid) { m_ownerJid = jid; }
  void SetVersion(const Jvt::CStringW& version) { m_version = version; }
  const Jvt::CStringW& GetVersion() const { return m_version; }
  void SetGroupOption(uint64_t options) { m_options = options; }
  const std::set<Jvt::CStringW>& GetMemberIndex() const { return m_memberIndex; }

  Jvt::CStringW m_groupId;
  Jvt::CStringW m_name;
  Jvt::CStringW m_ownerJid;
  std::set<Jvt::CStringW> m_admins;
  Jvt::CStringW m_version = L"-1";
  std::vector<Jvt::CStringW> m_members;
  std::set<Jvt::CStringW> m_memberIndex;
  IOrvaBuddyContainer* m_dataModel = nullptr;  // not owned
  Jvt::CStringW m_upgradeSession;
  uint64_t m_options = GroupOption_GroupChat;
  // Written by the group chat manager: 0 new, 1 needs sync, 2 syncing, 3 synced,
  // 4 interrupted, 5 failed.
  int32_t syncState = 0;
  int32_t everSynced = 0;

 private:
  std::vector<IOrvaBuddy*> Roster(const Jvt::CStringW& keyword, bool prefixOnly);
};

}  // namespace ns_orva_messager
