// The user's personal buddy groups: each user action becomes a request to the XMPP client's
// personal-group service, remembered by its id; the answer (or a change pushed from another
// device of the user) is applied to the data model's buddy groups by version and reported to
// the messenger. Everything runs on the host's UI thread.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "kestrinptappmodule/mmessager/MMBuddyGroupNames.h"
#include "kestrinptappmodule/mmessager/MMMUCInterfaces.h"
#include "kestrinptappmodule/mmessager/MMMessengerInterfaces.h"
#include "outside/jvt/jvt_string.h"
#include "outside/xenlink/xmpp_client.h"

namespace ns_orva_messager {

class COrvaMMXmppWrapper;
class COrvaMessengerData;
class CMessengerBuddyGroup;

// The group's reference (name, id, decimal 64-bit version) and the request/push record, as the
// XMPP client lays them out.
using PersonalGroupRef_s = tqn_xmpp::PersonalGroupRef_s;
using PersonalGroupInfo_s = tqn_xmpp::PersonalGroupInfo_s;
// The parts of a stored buddy-group name (name, type, id).
using BuddyGroupNameParts_s = BuddyGroupNameInfo_s;

enum PersonalGroupAction : int32_t {
  kPersonalGroupCreate = 1,
  kPersonalGroupRename = 2,
  kPersonalGroupDelete = 3,
  kPersonalGroupAddBuddies = 4,
  kPersonalGroupRemoveBuddies = 5,
  kPersonalGroupMoveBuddies = 6,
};

struct PersonalGroupPendingReq_s {
  int32_t action = 0;
  PersonalGroupInfo_s info;
};

// A response of the service as the manager reads it: the request id, the three versions, the
// result (0 success) and two values handed on unchanged.
struct PersonalGroupResponse_s {
  Jvt::CStringW requestId;
  // The id a create made, when the service answers it rather than writing it at the call.
  Jvt::CStringW groupId;
  Jvt::CStringW groupVersion;
  int32_t result = 0;
  int64_t value1 = 0;
  int64_t value2 = 0;
  Jvt::CStringW fromGroupVersion;
  Jvt::CStringW toGroupVersion;
};

// Personal group "Team" with id "g1" is stored as "Team##500##g1"; empty when either is empty.
Jvt::CStringW MakeGroupXmppName(const Jvt::CStringW& name, const Jvt::CStringW& id);
// The data model's buddy-group order: type 0 first, the others by name without regard to case.
bool CompareBuddyGroupOrder(const CMessengerBuddyGroup* a, const CMessengerBuddyGroup* b);
// The user id of a JID: the part before its first "@".
Jvt::CStringW StripJidDomain(const Jvt::CStringW& jid);

class CPersonalGroupMgr : public IPersonalGroupXmppSink {
 public:
  CPersonalGroupMgr();
  ~CPersonalGroupMgr() override;
  CPersonalGroupMgr(const CPersonalGroupMgr&) = delete;
  CPersonalGroupMgr& operator=(const CPersonalGroupMgr&) = delete;

  // IPersonalGroupXmppSink: the stand-in client's response is read as the record above.
  int32_t OnPersonalGroupResponse(const tqn_xmpp::PersonalGroupResponse_s& response) override;  // 1
  int32_t NotifyPersonalGroupInfo(int32_t action, const PersonalGroupInfo_s& info) override;  // 2

  virtual int32_t CreatePersonalBuddyGroup(const Jvt::CStringW& groupName, const std::vector<Jvt::CStringW>& buddies,
                                           Jvt::CStringW& outGroupId, Jvt::CStringW& outRequestId);  // 3
  virtual int32_t DeletePersonalBuddyGroup(const Jvt::CStringW& groupId, Jvt::CStringW& outRequestId);  // 4
  virtual int32_t ModifyPersonalBuddyGroupName(const Jvt::CStringW& groupId, const Jvt::CStringW& newName,
                                               Jvt::CStringW& outRequestId);  // 5
  virtual int32_t AddBuddyToPersonalBuddyGroup(const std::vector<Jvt::CStringW>& buddies,
                                               const Jvt::CStringW& groupId, Jvt::CStringW& outRequestId);  // 6
  virtual int32_t RemoveBuddyToPersonalBuddyGroup(const std::vector<Jvt::CStringW>& buddies,
                                                  const Jvt::CStringW& groupId, Jvt::CStringW& outRequestId);  // 7
  virtual int32_t MoveBuddyFromPersonalBuddyGroup(const std::vector<Jvt::CStringW>& buddies,
                                                  const Jvt::CStringW& fromGroupId, const Jvt::CStringW& toGroupId,
                                                  Jvt::CStringW& outRequestId);  // 8

  // The response in the manager's own form.
  int32_t HandleResponse(const PersonalGroupResponse_s& response);

  void SetSink(IPersonalGroupSink* sink) { m_sink = sink; }
  void SetXmppWrapper(COrvaMMXmppWrapper* wrapper) { m_xmpp = wrapper; }
  void SetMessengerData(COrvaMessengerData* data) { m_data = data; }
  bool IsReady() const { return m_sink && m_xmpp && m_data; }
  const std::map<Jvt::CStringW, PersonalGroupPendingReq_s>& PendingRequests() const { return m_pending; }

  // A user id becomes a JID of the client's domain; texts with "@" and empty ones stay.
  Jvt::CStringW CompleteJid(const Jvt::CStringW& jid) const;
  // Whether an update of the info's group may be applied; a gap asks for the group again.
  bool CheckGroupVersion(const PersonalGroupInfo_s& info);

 private:
  int32_t Store(int32_t sent, int32_t action, const PersonalGroupInfo_s& info, const Jvt::CStringW& requestId);
  void Apply(int32_t action, const PersonalGroupInfo_s& info);
  void ApplyCreate(const PersonalGroupInfo_s& info);
  void ApplyRename(const PersonalGroupInfo_s& info);
  void ApplyDelete(const PersonalGroupInfo_s& info);
  void ApplyAddBuddies(const PersonalGroupInfo_s& info);
  void ApplyRemoveBuddies(const PersonalGroupInfo_s& info);
  void ApplyMoveBuddies(const PersonalGroupInfo_s& info);
  // A buddy the data model lacks gets a record of its own and its vCard is asked for.
  void EnsureBuddy(const Jvt::CStringW& jid);
  void SaveGroupVersion(CMessengerBuddyGroup* group, const Jvt::CStringW& version);

  IPersonalGroupSink* m_sink = nullptr;                          // 1
  COrvaMMXmppWrapper* m_xmpp = nullptr;                          // 2
  COrvaMessengerData* m_data = nullptr;                          // 3
  Jvt::CStringW m_owner;                                         // 4 never assigned: sent empty
  std::map<Jvt::CStringW, PersonalGroupPendingReq_s> m_pending;  // 5
  std::set<Jvt::CStringW> m_unused;                              // 6
};

}  // namespace ns_orva_messager
