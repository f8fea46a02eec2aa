// The group chat manager's member lists: whether a version or version diff applies on top of
// the stored group, asking the server for a member list (in chunks) and merging it.
#include <utility>

#include "kestrinptappmodule/mmessager/MMMUCMgr.h"
#include "kestrinptappmodule/mmessager/MMMessengerInterfaces.h"
#include "kestrinptappmodule/mmessager/MMOrvaGroup.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"
#include "kestrinptappmodule/xmpp/XmppManagers.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/messenger_db.h"

namespace ns_orva_messager {

namespace {

// The stored version as a number; -1 when empty or not a number.
int64_t StoredVersion(const COrvaGroup* group) {
  int64_t v = -1;
  if (!group || group->GetVersion().IsEmpty() || !Jvt::StringToInt64(group->GetVersion().view(), &v)) return -1;
  return v;
}

}  // namespace

Jvt::CStringW CMUCMgr::GetGroupOwnerJid(const std::vector<GroupMemberInfo_s>& members) {
  for (const GroupMemberInfo_s& m : members) {
    if (m.role == 10) return m.jid;
  }
  return {};
}

BuddyInfo_s CMUCMgr::BuddyInfoFromMember(const GroupMemberInfo_s& member) {
  BuddyInfo_s b;
  b.jid = member.jid;
  b.firstName = member.name;
  b.phoneNumber = member.phoneNumber;
  b.email = member.contact1;
  b.phoneNumber2 = member.contact2;
  b.pictureUrl = member.contact3;
  b.subscriptionType = -1;
  b.roomSystem = member.role == 60 ? 1 : 0;
  return b;
}

bool CMUCMgr::ProcessVersionResponse(const Jvt::CStringW& groupId, const GroupData& response,
                                     GroupVersionResult_s& out) {
  if (!m_pData) return false;
  const GroupInfo& gi = response.groupInfo;
  if (gi.versionDiff.IsEmpty() && gi.version.IsEmpty()) {
    JVT_LOG(3) << "[CMUCMgr::ProcessVersionResponse] For all list-buddy response, we need the version-diff or version";
    return false;
  }
  COrvaGroup* group = FindGroup(groupId);
  if (!gi.versionDiff.IsEmpty()) {
    const int colon = gi.versionDiff.Find(L':');
    int64_t base = 0, next = 0;
    if (colon < 0 || colon == gi.versionDiff.GetLength() - 1 ||
        !Jvt::StringToInt64(gi.versionDiff.Left(colon).view(), &base) ||
        !Jvt::StringToInt64(gi.versionDiff.Mid(colon + 1).view(), &next)) {
      JVT_LOG(1) << "[CMUCMgr::ProcessVersionResponse] Failed to parse version-diff:" << gi.versionDiff;
      return false;
    }
    out.base = base;
    out.newVersion = next;
    out.hasDiff = 1;
    if (group && StoredVersion(group) == base) out.applicable = 1;
  }
  if (!gi.version.IsEmpty()) {
    int64_t v = 0;
    if (!Jvt::StringToInt64(gi.version.view(), &v)) {
      JVT_LOG(1) << "[CMUCMgr::ProcessVersionResponse] Failed to parse version:" << gi.version;
      return false;
    }
    out.newVersion = v;
    if (!out.applicable && group && (group->GetVersion().IsEmpty() || group->GetVersion() == L"-1")) out.applicable = 1;
  }
  out.version = Jvt::Int64ToStringW(out.newVersion);
  return true;
}

bool CMUCMgr::IsGroupUpToDate(const GroupData& response) {
  COrvaGroup* group = FindGroup(response.groupInfo.groupID);
  if (!group || !response.groupInfo.versionDiff.IsEmpty() || !response.members.empty() ||
      !(response.groupInfo.version == group->GetVersion())) {
    return false;
  }
  JVT_LOG(1) << "[CMUCMgr::IsGroupUpToDate] GroupID:" << response.groupInfo.groupID
             << ", hash:" << response.groupInfo.version;
  return true;
}

void CMUCMgr::AddToPendingSyncGroupInfoList(const Jvt::CStringW& groupId) {
  if (m_pSink) m_pSink->AddGroupToPendingSync(groupId);
}

int32_t CMUCMgr::DoSyncGroupInfo(const Jvt::CStringW& groupId, int32_t forceFull) {
  if (!IsReady() || !IsConnected() || groupId.Find(L"@conference") < 0) return 0;
  Jvt::CStringW pendingId;
  if (HasPendingRequestFor(groupId, &pendingId)) {
    JVT_LOG(2) << "[CMUCMgr::SyncGroupInfo] groupID:" << groupId
               << " Failed because there is a on-going sync request:" << pendingId;
    return 0;
  }
  Jvt::CStringW version;
  if (COrvaGroup* group = FindGroup(groupId)) {
    version = group->GetVersion();
    group->syncState = 2;
    if (forceFull) {
      group->SetVersion(L"-1");
      m_pData->SaveGroup(group);
      version = L"-1";
    }
  }
  if (version.IsEmpty()) version = L"-1";
  const Jvt::CStringW chunkOrFull = (forceFull || version == L"-1") ? L"1" : L"0";
  Jvt::CStringW reqId;
  const int32_t sent = m_pWrapper->ListGroupUsers(groupId, version, chunkOrFull, reqId);
  if (sent) {
    auto request = std::make_unique<MUCRequest_s>();
    request->_type = forceFull ? MUCRequest_ForceSync : MUCRequest_Sync;
    request->info.groupInfo.groupID = groupId;
    request->info.groupInfo.version = version;
    m_requests[reqId] = std::move(request);
  }
  return sent;
}

void CMUCMgr::AppendGroupUsersChunk(MUCRequest_s& request, const GroupData& response) {
  if (!request.chunkPending &&
      (!response.groupInfo.version.IsEmpty() || !response.groupInfo.versionDiff.IsEmpty())) {
    request.info.groupInfo = response.groupInfo;
  }
  request.info.members.insert(request.info.members.end(), response.members.begin(), response.members.end());
}

void CMUCMgr::OnListGroupUsers(int32_t result, const GroupData& response) {
  if (response.requestID.IsEmpty()) return;
  std::unique_ptr<MUCRequest_s> request = TakeRequest(response.requestID, "[CMUCMgr::OnListGroupUsers]");
  if (!request) return;
  const Jvt::CStringW groupId = request->info.groupInfo.groupID;
  if (result == 12) {
    JVT_LOG(1) << "[CMUCMgr::OnListGroupUsers] xmpp can't find the groupchat or client is not the member of "
                  "groupchat.HandleDeleteGroup, GroupID:"
               << groupId << ", hash:" << request->info.groupInfo.version;
    if (COrvaGroup* group = FindGroup(groupId)) {
      request->info.groupInfo._name = group->GetGroupName();
      HandleDeleteNotAcceptableGroup(request->info);
    }
    return;
  }
  if (result != 0) {
    // The sync that was running is over: mark it failed so the pending sync asks again rather
    // than leaving the group looking busy.
    if (COrvaGroup* group = FindGroup(groupId)) group->syncState = 5;
    return;
  }
  AppendGroupUsersChunk(*request, response);
  if (!response.groupInfo.chunkMarker.IsEmpty() && !response.members.empty() && m_pWrapper) {
    Jvt::CStringW nextId;
    if (m_pWrapper->ListGroupUsers(response.groupInfo.groupID, L"", response.groupInfo.chunkMarker, nextId)) {
      request->chunkPending = 1;
      m_requests[nextId] = std::move(request);
    }
    return;
  }
  // The chunks carry the group's marker; what is merged is the complete list.
  request->info.groupInfo.chunkMarker.Empty();
  request->info.groupInfo.groupID = groupId;
  const bool merged = HandleListBuddyResponse(request->info, request->_type);
  COrvaGroup* group = FindGroup(groupId);
  if (merged) {
    if (m_pSink) m_pSink->OnGroupMembersReady(groupId);
    if (group) {
      group->syncState = 3;
      if (!group->everSynced) group->everSynced = 1;
    }
  } else if (group) {
    group->syncState = 5;
  }
}

bool CMUCMgr::HandleListBuddyResponse(GroupData& info, int32_t type) {
  if (!IsReady()) return false;
  const bool forced = type == MUCRequest_ForceSync;
  if (!forced && IsGroupUpToDate(info)) return true;
  Jvt::COrvaCurrMessengerDBTransactionBlock transaction;
  const Jvt::CStringW groupId = info.groupInfo.groupID;
  GroupVersionResult_s version;
  if (!ProcessVersionResponse(groupId, info, version)) {
    JVT_LOG(3) << "[CMUCMgr::HandleListBuddyResponse] ProcessVersionResponse failed.";
    return false;
  }
  const Jvt::CStringW owner = GetGroupOwnerJid(info.members);
  COrvaGroup* group = FindGroup(groupId);
  if (group) {
    if (!version.applicable && !forced) {
      JVT_LOG(1) << "[CMUCMgr::HandleListBuddyResponse] Version diff is not desired as my curr version is:"
                 << group->GetVersion();
      return false;
    }
    if (!owner.IsEmpty()) {
      group->SetOwnerJID(owner);
      group->SetAdmins({});
    }
    if (!info.groupInfo._name.IsEmpty()) group->SetGroupName(info.groupInfo._name);
    group->SetVersion(version.version);
    group->SetGroupOption(info.groupInfo._room_option);
    if (forced) group->SetAdmins({});
    m_pData->SaveGroup(group);
  } else {
    const uint64_t option = info.groupInfo._room_option;
    group = dynamic_cast<COrvaGroup*>(m_pData->AddOrUpdateGroup(owner, groupId, info.groupInfo._name, version.version,
                                                                 static_cast<uint32_t>(option),
                                                                 static_cast<uint32_t>(option >> 32)));
    if (group && version.hasDiff && version.base >= 0) {
      JVT_LOG(3) << "[CMUCMgr::HandleListBuddyResponse] Need sync again as diff is not valid:"
                 << info.groupInfo.versionDiff;
      return false;
    }
  }
  if (!group) {
    JVT_LOG(3) << "[CMUCMgr::HandleListBuddyResponse] Failed to get or create group object";
    return false;
  }
  if (!info.members.empty()) {
    if (forced) {
      JVT_LOG(1) << "[CMUCMgr::HandleListBuddyResponse] ForceSync request, delete dirty member data.";
      m_pData->ClearGroupMembers(groupId);
    }
    std::vector<Jvt::CStringW> jids;
    jids.reserve(info.members.size());
    for (const GroupMemberInfo_s& m : info.members) {
      if (m.jid.IsEmpty()) continue;
      BuddyInfo_s b = BuddyInfoFromMember(m);
      m_pData->EnsureBuddyForGroupMember(b);
      if (version.hasDiff) {
        if (m.isRemoved) {
          m_pData->RemoveGroupMember(groupId, m.jid);
        } else {
          m_pData->AddGroupMember(groupId, m.jid);
        }
      } else {
        jids.push_back(m.jid);
      }
    }
    if (!version.hasDiff) m_pData->SetGroupMembers(groupId, jids);
  }
  return true;
}

void CMUCMgr::HandleDeleteNotAcceptableGroup(const GroupData& info) {
  if (!IsReady()) return;
  const Jvt::CStringW& groupId = info.groupInfo.groupID;
  JVT_LOG(1) << "[CMUCMgr::HandleDeleteNotAcceptableGroup] GroupID:" << groupId
             << ", GroupName:" << info.groupInfo._name << ", hash:" << info.groupInfo.version;
  {
    Jvt::COrvaCurrMessengerDBTransactionBlock transaction;
    if (m_pData->DeleteSession(groupId)) m_pSink->OnGroupListChanged();
  }
  m_pSink->NotifyDestroyGroupResult(0, m_myJid, groupId, info.groupInfo._name, Jvt::Time::Now());
}

}  // namespace ns_orva_messager
