// The personal-group manager: requests, responses, pushes and the version rule.
#include "kestrinptappmodule/mmessager/MMPersonalGroupMgr.h"

#include "kestrinptappmodule/mmessager/MMBuddyGroup.h"
#include "kestrinptappmodule/mmessager/MMBuddyGroupSync.h"
#include "kestrinptappmodule/mmessager/MMOrvaBuddy.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMRecords.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"
#include "kestrinptappmodule/xmpp/XmppManagers.h"
#include "outside/jvt/jvt_log.h"

namespace ns_orva_messager {
namespace {

std::vector<Jvt::CStringW> UserIds(const std::vector<Jvt::CStringW>& jids) {
  std::vector<Jvt::CStringW> out;
  for (const Jvt::CStringW& jid : jids)
    if (!jid.IsEmpty()) out.push_back(StripJidDomain(jid));
  return out;
}

int64_t VersionValue(const Jvt::CStringW& text) {
  int64_t v = 0;
  if (!Jvt::StringToInt64(std::wstring_view(text.GetString(), text.GetLength()), &v)) return 0;
  return v;
}

bool IsValidInfo(const PersonalGroupInfo_s& info) {
  return (!info.from.id.IsEmpty() && !info.to.id.IsEmpty()) || !info.group.id.IsEmpty();
}

}  // namespace

Jvt::CStringW StripJidDomain(const Jvt::CStringW& jid) {
  const int at = jid.Find(L'@');
  return at < 0 ? jid : jid.Left(at);
}

Jvt::CStringW MakeGroupXmppName(const Jvt::CStringW& name, const Jvt::CStringW& id) {
  if (name.IsEmpty() || id.IsEmpty()) return {};
  return name + L"##500##" + id;
}

bool CompareBuddyGroupOrder(const CMessengerBuddyGroup* a, const CMessengerBuddyGroup* b) {
  if (!a || !b) return false;
  if (a->IsTypeZero() != b->IsTypeZero()) return a->IsTypeZero();
  if (a->IsTypeZero()) return false;
  return a->GetName().CompareNoCase(b->GetName().GetString()) < 0;
}

CPersonalGroupMgr::CPersonalGroupMgr() {
  JVT_LOG(1) << "ns_orva_messager::CPersonalGroupMgr::CPersonalGroupMgr" << " -this-:"
             << static_cast<const void*>(this);
}

CPersonalGroupMgr::~CPersonalGroupMgr() {
  m_sink = nullptr;
  m_xmpp = nullptr;
  m_data = nullptr;
  m_owner.Empty();
  JVT_LOG(1) << "ns_orva_messager::CPersonalGroupMgr::~CPersonalGroupMgr" << " -this-:"
             << static_cast<const void*>(this);
}

Jvt::CStringW CPersonalGroupMgr::CompleteJid(const Jvt::CStringW& jid) const {
  if (jid.IsEmpty() || jid.Find(L'@') >= 0) return jid;
  return jid + L"@" + (m_xmpp ? m_xmpp->GetXmppDomain() : Jvt::CStringW());
}

int32_t CPersonalGroupMgr::Store(int32_t sent, int32_t action, const PersonalGroupInfo_s& info,
                                 const Jvt::CStringW& requestId) {
  if (!sent) return 0;
  m_pending.emplace(requestId, PersonalGroupPendingReq_s{action, info});  // an earlier entry stays
  return 1;
}

int32_t CPersonalGroupMgr::CreatePersonalBuddyGroup(const Jvt::CStringW& groupName,
                                                    const std::vector<Jvt::CStringW>& buddies,
                                                    Jvt::CStringW& outGroupId, Jvt::CStringW& outRequestId) {
  if (!IsReady() || !m_xmpp->IsXmppConnected()) return 0;
  PersonalGroupInfo_s info;
  info.group.name = groupName;
  info.buddies = UserIds(buddies);
  const int32_t sent = m_xmpp->CreatePersonalGroup(m_owner, info, outRequestId) ? 1 : 0;
  outGroupId = info.group.id;
  JVT_LOG(1) << "[CPersonalGroupMgr::CreatePersonalBuddyGroup] groupName:" << groupName
             << " buddy count:" << static_cast<int64_t>(buddies.size()) << ", groupID: " << outGroupId
             << ", request id: " << outRequestId;
  info.buddies = buddies;
  return Store(sent, kPersonalGroupCreate, info, outRequestId);
}

int32_t CPersonalGroupMgr::ModifyPersonalBuddyGroupName(const Jvt::CStringW& groupId, const Jvt::CStringW& newName,
                                                        Jvt::CStringW& outRequestId) {
  if (!IsReady() || groupId.IsEmpty() || !m_xmpp->IsXmppConnected()) return 0;
  PersonalGroupInfo_s info;
  info.group.id = groupId;
  info.group.name = newName;
  const int32_t sent = !newName.IsEmpty() && m_xmpp->RenamePersonalGroup(info, outRequestId) ? 1 : 0;
  JVT_LOG(1) << "[CPersonalGroupMgr::ModifyPersonalBuddyGroupName] groupID:" << groupId << " groupName:" << newName
             << ", request ID:" << outRequestId;
  return Store(sent, kPersonalGroupRename, info, outRequestId);
}

int32_t CPersonalGroupMgr::DeletePersonalBuddyGroup(const Jvt::CStringW& groupId, Jvt::CStringW& outRequestId) {
  if (!IsReady() || groupId.IsEmpty() || !m_xmpp->IsXmppConnected()) return 0;
  PersonalGroupInfo_s info;
  info.group.id = groupId;
  const int32_t sent = m_xmpp->DeletePersonalGroup(groupId, outRequestId) ? 1 : 0;
  JVT_LOG(1) << "[CPersonalGroupMgr::DeletePersonalBuddyGroup] groupID:" << groupId << ", request ID: "
             << outRequestId;
  return Store(sent, kPersonalGroupDelete, info, outRequestId);
}

int32_t CPersonalGroupMgr::AddBuddyToPersonalBuddyGroup(const std::vector<Jvt::CStringW>& buddies,
                                                        const Jvt::CStringW& groupId, Jvt::CStringW& outRequestId) {
  if (!IsReady() || groupId.IsEmpty() || buddies.empty() || !m_xmpp->IsXmppConnected()) return 0;
  PersonalGroupInfo_s info;
  info.group.id = groupId;
  info.buddies = UserIds(buddies);
  const int32_t sent = m_xmpp->AddBuddiesToPersonalGroup(info, outRequestId) ? 1 : 0;
  JVT_LOG(1) << "[CPersonalGroupMgr::AddBuddyToPersonalBuddyGroup] groupID:" << groupId
             << " buddies size:" << static_cast<int64_t>(buddies.size()) << ", request ID: " << outRequestId;
  info.buddies = buddies;
  return Store(sent, kPersonalGroupAddBuddies, info, outRequestId);
}

// Removing and moving need no usable connection: the client queues them.
int32_t CPersonalGroupMgr::RemoveBuddyToPersonalBuddyGroup(const std::vector<Jvt::CStringW>& buddies,
                                                           const Jvt::CStringW& groupId,
                                                           Jvt::CStringW& outRequestId) {
  if (!IsReady() || groupId.IsEmpty()) return 0;
  PersonalGroupInfo_s info;
  info.group.id = groupId;
  info.buddies = UserIds(buddies);
  const int32_t sent = m_xmpp->RemoveBuddiesFromPersonalGroup(info, outRequestId) ? 1 : 0;
  JVT_LOG(1) << "[CPersonalGroupMgr::RemoveBuddyToPersonalBuddyGroup] groupID:" << groupId
             << " buddies size:" << static_cast<int64_t>(buddies.size()) << ", request ID: " << outRequestId;
  info.buddies = buddies;
  return Store(sent, kPersonalGroupRemoveBuddies, info, outRequestId);
}

int32_t CPersonalGroupMgr::MoveBuddyFromPersonalBuddyGroup(const std::vector<Jvt::CStringW>& buddies,
                                                           const Jvt::CStringW& fromGroupId,
                                                           const Jvt::CStringW& toGroupId,
                                                           Jvt::CStringW& outRequestId) {
  if (!IsReady() || fromGroupId.IsEmpty() || toGroupId.IsEmpty()) return 0;
  PersonalGroupInfo_s info;
  info.from.id = fromGroupId;
  info.to.id = toGroupId;
  info.buddies = UserIds(buddies);
  const int32_t sent = m_xmpp->MoveBuddiesOfPersonalGroup(info, outRequestId) ? 1 : 0;
  JVT_LOG(1) << "[CPersonalGroupMgr::MoveBuddyFromPersonalBuddyGroup] from groupID: " << fromGroupId
             << ", to groupID: " << toGroupId << " buddies size:" << static_cast<int64_t>(buddies.size())
             << ", request ID: " << outRequestId;
  info.buddies = buddies;
  return Store(sent, kPersonalGroupMoveBuddies, info, outRequestId);
}

int32_t CPersonalGroupMgr::OnPersonalGroupResponse(const tqn_xmpp::PersonalGroupResponse_s& response) {
  PersonalGroupResponse_s r;
  r.requestId = response.requestId;
  r.groupId = response.info.group.id;
  r.result = response.result;
  // A move answers the target group as its group.
  r.groupVersion = response.info.group.version;
  r.fromGroupVersion = response.info.from.version;
  r.toGroupVersion = response.info.to.version;
  return HandleResponse(r);
}

int32_t CPersonalGroupMgr::HandleResponse(const PersonalGroupResponse_s& response) {
  if (!m_sink) return 0;
  auto it = m_pending.find(response.requestId);
  if (it == m_pending.end()) {
    JVT_LOG(1) << "[CPersonalGroupMgr::OnPersonalGroupResponse] Warning: not my request. Just ignore";
    return 0;
  }
  PersonalGroupPendingReq_s req = std::move(it->second);
  m_pending.erase(it);
  PersonalGroupInfo_s& info = req.info;
  if (info.group.id.IsEmpty() && req.action == kPersonalGroupCreate) info.group.id = response.groupId;
  info.group.version = response.groupVersion;
  info.from.version = response.fromGroupVersion;
  info.to.version = response.toGroupVersion;

  PersonalGroupResult_s result;
  result.action = req.action;
  result.groupId = info.group.id;
  result.requestId = response.requestId;
  result.result = response.result;
  result.buddies = info.buddies;
  result.value1 = response.value1;
  result.value2 = response.value2;
  result.fromGroupId = info.from.id;
  result.toGroupId = info.to.id;

  if (response.result != 0) {
    JVT_LOG(1) << "[CPersonalGroupMgr::OnPersonalGroupResponse]type: " << req.action << ", groupID: "
               << info.group.id << ", result: " << response.result << ", request ID: " << response.requestId;
  } else {
    JVT_LOG(1) << "[CPersonalGroupMgr::OnPersonalGroupResponse]type: " << req.action << ", request ID: "
               << response.requestId << ", groupID: " << info.group.id << ", groupName: " << info.group.name
               << ", groupVersion: " << info.group.version
               << ", buddy list size: " << static_cast<int64_t>(info.buddies.size());
    Apply(req.action, info);
  }
  m_sink->OnPersonalGroupResult(result);
  return 1;
}

int32_t CPersonalGroupMgr::NotifyPersonalGroupInfo(int32_t action, const PersonalGroupInfo_s& info) {
  if (!IsReady()) return 0;
  JVT_LOG(1) << "[CPersonalGroupMgr::NotifyPersonalGroupInfo]type: " << action << ", groupID: " << info.group.id
             << ", groupName: " << info.group.name << ", groupVersion: " << info.group.version
             << ", buddy list size: " << static_cast<int64_t>(info.buddies.size());
  PersonalGroupInfo_s copy = info;
  copy.buddies.clear();
  for (const Jvt::CStringW& jid : info.buddies) copy.buddies.push_back(CompleteJid(jid));
  Apply(action, copy);
  PersonalGroupNotify_s notify;
  notify.action = action;
  notify.groupId = copy.group.id;
  notify.buddies = copy.buddies;
  notify.fromGroupId = copy.from.id;
  notify.toGroupId = copy.to.id;
  m_sink->OnPersonalGroupNotify(notify);
  return 1;
}

void CPersonalGroupMgr::Apply(int32_t action, const PersonalGroupInfo_s& info) {
  switch (action) {
    case kPersonalGroupCreate: ApplyCreate(info); break;
    case kPersonalGroupRename: ApplyRename(info); break;
    case kPersonalGroupDelete: ApplyDelete(info); break;
    case kPersonalGroupAddBuddies: ApplyAddBuddies(info); break;
    case kPersonalGroupRemoveBuddies: ApplyRemoveBuddies(info); break;
    case kPersonalGroupMoveBuddies: ApplyMoveBuddies(info); break;
    default: break;
  }
}

void CPersonalGroupMgr::EnsureBuddy(const Jvt::CStringW& jid) {
  if (m_data->GetBuddyByJID(jid, 1)) return;
  BuddyInfo_s buddy;
  buddy.jid = jid;
  m_data->AddOrUpdateBuddy(buddy, 0, 0, 0);
  m_sink->RequestBuddyVCard(jid, 1);
}

void CPersonalGroupMgr::SaveGroupVersion(CMessengerBuddyGroup* group, const Jvt::CStringW& version) {
  group->SetVersion(version);
  m_data->UpdateBuddyGroupInDB(group);
}

void CPersonalGroupMgr::ApplyCreate(const PersonalGroupInfo_s& info) {
  if (!IsReady() || !IsValidInfo(info)) return;
  if (m_data->FindBuddyGroupByGroupID(info.group.id)) return;
  BuddyGroupInfo_s record;
  record.personal = 0;
  record.version = L"1";
  record.serverGroupId = info.group.id;
  record.name = MakeGroupXmppName(info.group.name, info.group.id);
  for (const Jvt::CStringW& jid : info.buddies) {
    if (jid.IsEmpty()) continue;
    EnsureBuddy(jid);
    GroupBuddyInfo_s member;
    member.jid = jid;
    record.members.push_back(member);
  }
  std::vector<BuddyGroupChange_s> changes;
  m_data->BuddyGroupUpdated(record, changes);
  m_data->SyncGroupBuddies_ApplyTransitionData(0, 0);
  m_sink->OnPersonalGroupCreated(info.group.id);
}

void CPersonalGroupMgr::ApplyRename(const PersonalGroupInfo_s& info) {
  if (!IsValidInfo(info) || !CheckGroupVersion(info)) return;
  CMessengerBuddyGroup* group = m_data->FindBuddyGroupByGroupID(info.group.id);
  if (!group) return;
  m_data->RenameBuddyGroup(info.group.id, info.group.name);
  SaveGroupVersion(group, info.group.version);
}

void CPersonalGroupMgr::ApplyDelete(const PersonalGroupInfo_s& info) {
  if (!IsValidInfo(info) || !m_data) return;
  CMessengerBuddyGroup* group = m_data->FindBuddyGroupByGroupID(info.group.id);
  if (!group) return;
  m_data->RemoveBuddyGroups({group->GetLocalId()});
}

void CPersonalGroupMgr::ApplyAddBuddies(const PersonalGroupInfo_s& info) {
  if (!IsReady() || !IsValidInfo(info) || !CheckGroupVersion(info)) return;
  CMessengerBuddyGroup* group = m_data->FindBuddyGroupByGroupID(info.group.id);
  if (!group) return;
  for (const Jvt::CStringW& jid : info.buddies) {
    if (jid.IsEmpty()) continue;
    EnsureBuddy(jid);
    m_data->AddBuddyToBuddyGroup(dynamic_cast<COrvaBuddy*>(m_data->GetBuddyByJID(jid, 1)), group);
  }
  SaveGroupVersion(group, info.group.version);
}

void CPersonalGroupMgr::ApplyRemoveBuddies(const PersonalGroupInfo_s& info) {
  if (!IsValidInfo(info) || !CheckGroupVersion(info)) return;
  CMessengerBuddyGroup* group = m_data->FindBuddyGroupByGroupID(info.group.id);
  if (!group) return;
  for (const Jvt::CStringW& jid : info.buddies) m_data->RemoveBuddyFromBuddyGroup(group, jid, 0);
  SaveGroupVersion(group, info.group.version);
}

void CPersonalGroupMgr::ApplyMoveBuddies(const PersonalGroupInfo_s& info) {
  if (!IsValidInfo(info)) return;
  PersonalGroupInfo_s half;
  half.buddies = info.buddies;
  half.group = info.from;
  ApplyRemoveBuddies(half);
  half.group = info.to;
  ApplyAddBuddies(half);
}

bool CPersonalGroupMgr::CheckGroupVersion(const PersonalGroupInfo_s& info) {
  if (!IsReady()) return false;
  CMessengerBuddyGroup* group = m_data->FindBuddyGroupByGroupID(info.group.id);
  if (!group) return false;
  if (!group->GetVersion().IsEmpty()) {
    const int64_t local = VersionValue(group->GetVersion());
    const int64_t incoming = VersionValue(info.group.version);
    if (local > incoming) return false;
    if (incoming <= local + 1) return true;
  }
  BuddyGroupInfo_s sync;
  sync.version = group->GetVersion();
  sync.serverGroupId = info.group.id;
  sync.typeText = L"500";
  m_xmpp->SyncBuddyGroupInfo(sync);
  return false;
}

}  // namespace ns_orva_messager
