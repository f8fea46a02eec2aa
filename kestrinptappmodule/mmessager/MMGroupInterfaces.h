// A group chat or channel as the user interface and the sessions read it, every slot in its
// table place.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "kestrinptappmodule/mmessager/MMRecords.h"
#include "outside/jvt/jvt_string.h"

namespace ns_orva_messager {

class IOrvaBuddy;

class IOrvaGroup {
 public:
  virtual bool IsChannel() const = 0;  // 0
  virtual bool IsGroupChat() const = 0;  // 1
  virtual bool HasOption40() const = 0;  // 2
  virtual const Jvt::CStringW& GetGroupID() const = 0;  // 3
  virtual const Jvt::CStringW& GetGroupName() const = 0;  // 4
  virtual const Jvt::CStringW& GetOwnerJID() const = 0;  // 5
  virtual const std::set<Jvt::CStringW>& GetAdmins() const = 0;  // 6
  virtual int32_t GetBuddyCount() const = 0;  // 7
  virtual bool GetGroupDisplayName(Jvt::CStringW& out) = 0;  // 8
  virtual IOrvaBuddy* GetBuddyAt(int32_t index) = 0;  // 9
  virtual const std::vector<Jvt::CStringW>& GetMemberJIDs() const = 0;  // 10
  virtual bool AmIInGroup() = 0;  // 11
  virtual bool IsMemberListReady() const = 0;  // 12
  virtual bool IsMember(const Jvt::CStringW& jid) const = 0;  // 13
  virtual bool AmIOwner() = 0;  // 14
  virtual bool AmIAdmin() = 0;  // 15
  // Members whose JID or names contain the keyword, in member order.
  virtual std::vector<IOrvaBuddy*> SearchGroupChatRoster(const Jvt::CStringW& keyword) = 0;  // 16
  // Members one of whose names or e-mail begins with the keyword, in member order.
  virtual std::vector<IOrvaBuddy*> MatchGroupChatRoster(const Jvt::CStringW& keyword) = 0;  // 17
  virtual void SetUpgradeSession(const Jvt::CStringW& p2pSessionId) = 0;  // 18
  virtual bool GetUpgradeSession(Jvt::CStringW& outOwnerJid, Jvt::CStringW& outSessionId) const = 0;  // 19
  virtual bool IsE2EGroup() const = 0;  // 20
  virtual bool IsPublic() const = 0;  // 21
  virtual bool IsSameOrgOnly() const = 0;  // 22
  virtual bool IsPublicSameOrgChannel() const = 0;  // 23
  virtual bool IsPrivateSameOrgChannel() const = 0;  // 24
  virtual bool CanNewMembersSeeHistory() const = 0;  // 25
  virtual GroupSummary_s GetGroupSummary() const = 0;  // 26
  virtual uint64_t GetGroupOption() const = 0;  // 27

 protected:
  ~IOrvaGroup() = default;
};

}  // namespace ns_orva_messager
