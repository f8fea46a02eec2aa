// Presence and contacts as the contact cache and the XMPP wrapper report them: the contact
// cache's helper (its requests to the XMPP client, the friendship fields of a buddy, the
// temporary-presence option and stores), the answers of presence queries, the temporary
// presence results and the block lists the server sends back.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "kestrinptappmodule/mmessager/MMBuddyGroup.h"
#include "kestrinptappmodule/mmessager/MMBuddyGroupNames.h"
#include "kestrinptappmodule/mmessager/MMContactCache.h"
#include "kestrinptappmodule/mmessager/MMContactRanking.h"
#include "kestrinptappmodule/mmessager/MMGroupInterfaces.h"
#include "kestrinptappmodule/mmessager/MMOrvaBuddy.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/messenger_db.h"
#include "outside/xenlink/xmpp_client.h"

namespace ns_orva_messager {
namespace {

using M = MessengerMember;

// What the contact cache's XMPP requests answer while the connection is not usable.
constexpr int32_t kXmppNotGood = 4;

// One temporary-presence request through the XMPP client: the first generation's or the
// second's. The client's request asks for the JIDs' presence and keeps the server interested in
// them for its time to live; it answers with the JIDs' presence.
int32_t SendTempPresence(COrvaMessenger& m, const std::vector<Jvt::CStringW>& jids, bool secondGeneration,
                         Jvt::CStringW& outRequestId) {
  if (!m.IsConnectionGood()) return kXmppNotGood;
  auto* wrapper = m.member_as<COrvaMMXmppWrapper>(M::XmppWrapper);
  tqn_xmpp::ITQNXmppClient* client = wrapper != nullptr ? wrapper->GetXmppClient() : nullptr;
  if (client == nullptr) return tqn_xmpp::kXmppFailed;
  return secondGeneration ? client->RequestTempPresenceV2(jids, &outRequestId)
                          : client->RequestTempPresence(jids, &outRequestId);
}

// A request of the contact cache. The client has no request that ends an interest (the server
// drops it when its time runs out): sending the JIDs again would renew what is to end, so an
// unsubscription is not served.
int32_t SendTempPresenceRequest(COrvaMessenger& m, const TmpPresenceReq_s& request, bool secondGeneration,
                                Jvt::CStringW& outRequestId) {
  if (!m.IsConnectionGood()) return kXmppNotGood;
  if (request.action == CMSGContactCache::Action_Unsubscribe) return tqn_xmpp::kXmppFailed;
  return SendTempPresence(m, request._jids, secondGeneration, outRequestId);
}

COrvaBuddy* FindOrvaBuddy(COrvaMessengerData* data, const Jvt::CStringW& jid) {
  return data != nullptr ? dynamic_cast<COrvaBuddy*>(data->GetBuddyByJID(jid, 0)) : nullptr;
}

}  // namespace

// ---- the contact cache's helper ----

bool COrvaMessenger::NeedSubPresence(const Jvt::CStringW& jid) {
  if (jid.IsEmpty() || jid == GetMyJid()) return false;
  return GetBuddyGroupOfBuddy(jid, 0, 0) == nullptr;
}

int32_t COrvaMessenger::SendTmpPresenceRequest(const TmpPresenceReq_s& request, Jvt::CStringW& outRequestId) {
  return SendTempPresenceRequest(*this, request, false, outRequestId);
}

int32_t COrvaMessenger::SendBuddiesPresenceQuery(const std::vector<Jvt::CStringW>& jids, Jvt::CStringW& outRequestId) {
  return SendTempPresence(*this, jids, false, outRequestId);
}

// The caller passes a zeroed record: the fields are only set or counted up here.
int32_t COrvaMessenger::GetBuddyStaticFriendshipInfo(const Jvt::CStringW& jid, orva_data::FriendshipInfo_s& outInfo) {
  if (jid.IsEmpty()) return 0;
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (data != nullptr) {
    // Looked up, not made: a read does not add the "Friends" group.
    const CMessengerBuddyGroup* friends = data->FindBuddyGroup(kFriendsGroupName, {});
    const CMessengerBuddyGroup* favorites = data->GetFavoritesBuddyGroup(0);
    if ((friends != nullptr && friends->ContainsBuddy(jid)) || (favorites != nullptr && favorites->ContainsBuddy(jid))) {
      outInfo.IsFriend = 1;
    }
    if (data->IsCompanyContact(jid)) outInfo.HasSharedBG = 1;
  }
  const int32_t groups = GetGroupCount();
  for (int32_t i = 0; i < groups; ++i) {
    IOrvaGroup* group = GetGroupAt(i);
    if (group != nullptr && group->IsGroupChat() && group->IsMember(jid)) ++outInfo.SharedMUC;
  }
  JVT_LOG(1) << "[COrvaMessenger::GetBuddyStaticFriendshipInfo] Buddy:" << jid << " IsFriend:" << outInfo.IsFriend
             << " HasSharedBG:" << outInfo.HasSharedBG << " SharedMUC:" << outInfo.SharedMUC;
  return 1;
}

int32_t COrvaMessenger::DoRefreshPresenceSyncStatusInGroup(int32_t groupType, int32_t status) {
  IOrvaBuddyGroup* group = GetBuddyGroupByType(groupType);
  const int32_t count = group != nullptr ? group->GetBuddyCount() : 0;
  JVT_LOG(1) << "COrvaMessenger::DoRefreshPresenceSyncStatusInGroup" << "    Sum of friends:" << count;
  for (int32_t i = 0; i < count; ++i) {
    if (auto* buddy = dynamic_cast<COrvaBuddy*>(group->GetBuddyAt(i))) buddy->SetPresenceSyncStatus(status);
  }
  return group != nullptr ? 1 : 0;
}

bool COrvaMessenger::IsInOtherContacts(const Jvt::CStringW& jid) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  return data != nullptr && data->IsFriendGroupContact(jid);
}

bool COrvaMessenger::IsNotSameOrg(const Jvt::CStringW& jid) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  return data != nullptr && data->IsNotSameOrgUnitReally(jid);
}

bool COrvaMessenger::IsWebTPV2Enabled() { return GetSignInOption0008() == 1; }

bool COrvaMessenger::GetDBTPV2Option(int64_t& outOption) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  return data != nullptr && data->GetTPV2Options(outOption);
}

int32_t COrvaMessenger::DoSetDBIsTPV2Enable(int64_t options) {
  JVT_LOG(1) << "COrvaMessenger::DoSetDBIsTPV2Enable options:" << options;
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  const bool stored = data != nullptr && data->SetTPV2Options(options);
  if (options == 1) {
    if (auto* cache = member_as<CMSGContactCache>(M::ContactCache)) cache->RemoveAllTmpPresenceData();
  }
  return stored ? 1 : 0;
}

int32_t COrvaMessenger::SendTPV2ContactsPresenceQuery(const std::vector<Jvt::CStringW>& jids,
                                                      Jvt::CStringW& outRequestId) {
  return SendTempPresence(*this, jids, true, outRequestId);
}

int32_t COrvaMessenger::SendTPV2PresenceRequest(const TmpPresenceReq_s& request, Jvt::CStringW& outRequestId) {
  return SendTempPresenceRequest(*this, request, true, outRequestId);
}

int32_t COrvaMessenger::On_TPV2_GetSubscribedPresenceList(const TPV2PresenceRsp_s& response) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  std::vector<Jvt::CStringW> known;
  std::vector<Jvt::CStringW> unknown;
  for (const Jvt::CStringW& jid : response._list) {
    (data != nullptr && data->GetBuddyByJID(jid, 0) != nullptr ? known : unknown).push_back(jid);
  }
  if (!known.empty()) {
    On_TPV2_UpdatePresenceSyncStatus(known, 0, 1);
    if (m_pUI != nullptr) {
      JVT_LOG(1) << "COrvaMessenger::On_TPV2_GetSubscribedPresenceList, inVCardbuddy:"
                 << static_cast<int64_t>(known.size());
      m_pUI->Indicate_TPV2SubscribedList(known);
    }
  }
  if (!unknown.empty()) {
    JVT_LOG(1) << "COrvaMessenger::On_TPV2_GetSubscribedPresenceList, notInVCardbuddy:"
               << static_cast<int64_t>(unknown.size());
    if (auto* cache = member_as<CMSGContactCache>(M::ContactCache)) cache->TPV2_UnsubscribePresence(unknown);
  }
  return 1;
}

void COrvaMessenger::On_TPV2_PresenceSubscribed(const std::vector<Jvt::CStringW>& jids) {
  On_TPV2_UpdatePresenceSyncStatus(jids, 0, 1);
  if (m_pUI != nullptr) m_pUI->Indicate_TPV2PresenceSubscribed(jids);
}

void COrvaMessenger::On_TPV2_SubPresenceStatusHandle(const std::vector<Jvt::CStringW>& jids, int32_t expireType) {
  JVT_LOG(1) << "COrvaMessenger::On_TPV2_SubPresenceStatusHandle buddySize:" << static_cast<int64_t>(jids.size())
             << "  expireType:" << expireType;
  if (m_pUI != nullptr) m_pUI->Indicate_SubPresenceStatus(jids, expireType);
}

// This edition keeps the buddies' sync status as the presence answers set it.
void COrvaMessenger::On_TPV2_UpdatePresenceSyncStatus(const std::vector<Jvt::CStringW>& jids, int32_t resetAll,
                                                      int32_t backEndSynced) {
  auto* cache = member_as<CMSGContactCache>(M::ContactCache);
  const int32_t ttl = cache != nullptr && cache->TPV2_isValid() ? 1 : 0;
  JVT_LOG(1) << "[COrvaMessenger::On_TPV2_UpdatePresenceSyncStatus] Here is Linux or QR(Windows||Mac)."
             << "   TTL status:" << ttl << "    buddy size:" << static_cast<int64_t>(jids.size())
             << "    resetAll:" << resetAll << "     isbackendSynced:" << backEndSynced;
}

int32_t COrvaMessenger::OnTmpSubListChanged(const orva_data::TmpPresenceChange_s& change) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  orva_data::IOrvaMessengerDB* db = data != nullptr ? data->GetMsgDB() : nullptr;
  return db != nullptr ? db->SaveTmpPresenceChange(change) : 0;
}

int32_t COrvaMessenger::OnContactCacheEntryChanged(const Jvt::CStringW& jid, const orva_data::FriendshipInfo_s& info,
                                                   int32_t isNew, int32_t buffered) {
  if (buffered == 0) {
    auto* data = member_as<COrvaMessengerData>(M::MessengerData);
    return data != nullptr ? data->WriteContactCacheRecord(jid, info, isNew) : 0;
  }
  auto* buffer = member_as<FriendshipActionBuffer>(M::FriendshipActionBuffer);
  if (buffer == nullptr) return 0;
  buffer->Add({jid, info, isNew});
  FlushDeferredFriendshipActions();
  return 1;
}

// ---- answers of the XMPP client ----

// The client's result is the cache's error: a refused request must not count as made.
void COrvaMessenger::HandleTempPresenceResult(const Jvt::CStringW& requestId, int32_t result) {
  if (auto* cache = member_as<CMSGContactCache>(M::ContactCache)) cache->OnTempPresenceHandled({}, requestId, result);
}

// The client's answer carries the interest's time to live in seconds.
void COrvaMessenger::HandleTempPresenceV2Result(const Jvt::CStringW& requestId, int32_t result, int32_t value) {
  auto* cache = member_as<CMSGContactCache>(M::ContactCache);
  if (cache == nullptr) return;
  TPV2PresenceRsp_s reply;
  reply._ttlBasedSecond = value;
  cache->On_TPV2_TempPresenceV2Handle(reply, requestId, result);
}

void COrvaMessenger::OnGetContactsPresence(const Jvt::CStringW& requestId,
                                           const std::vector<tqn_xmpp::XmppPresenceItem>& answered) {
  JVT_LOG(1) << "[COrvaMessenger::OnGetContactsPresence], returned size: " << static_cast<int64_t>(answered.size());
  ApplyPresenceAnswer(requestId, answered, false);
}

void COrvaMessenger::On_TPV2_GetContactsPresenceV2(const Jvt::CStringW& requestId,
                                                   const std::vector<tqn_xmpp::XmppPresenceItem>& answered) {
  JVT_LOG(1) << "[COrvaMessenger::On_TPV2_GetContactsPresenceV2], returned size: "
             << static_cast<int64_t>(answered.size());
  ApplyPresenceAnswer(requestId, answered, true);
}

// The asked buddies the answer left out have no presence now: they are marked unsynced.
void COrvaMessenger::ApplyPresenceAnswer(const Jvt::CStringW& requestId,
                                         const std::vector<tqn_xmpp::XmppPresenceItem>& answered,
                                         bool secondGeneration) {
  auto pending = m_pendingPresenceRequests.find(requestId);
  if (pending == m_pendingPresenceRequests.end()) return;
  std::vector<Jvt::CStringW> asked = pending->second;
  m_pendingPresenceRequests.erase(pending);
  if (secondGeneration) On_TPV2_UpdatePresenceSyncStatus(asked, 0, 1);
  std::vector<Jvt::CStringW> updated;
  SaveOnlineBuddiesPresence(answered, updated);
  for (const tqn_xmpp::XmppPresenceItem& item : answered) {
    auto it = std::find(asked.begin(), asked.end(), item.jid);
    if (it != asked.end()) asked.erase(it);
  }
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  for (const Jvt::CStringW& jid : asked) {
    if (COrvaBuddy* buddy = FindOrvaBuddy(data, jid)) buddy->ClearAllResource(1);
  }
  if (m_pUI == nullptr) return;
  if (secondGeneration) {
    m_pUI->Indicate_TPV2ContactsPresenceAnswered(updated, asked);
  } else {
    m_pUI->Indicate_ContactsPresenceAnswered(updated, asked);
  }
}

// ---- block lists ----

void COrvaMessenger::OnBlockedUsersFetched(const Jvt::CStringW& requestId, int32_t error,
                                           const std::vector<Jvt::CStringW>& jids) {
  (void)requestId;
  const std::vector<Jvt::CStringW> copy = jids;
  if (auto* data = member_as<COrvaMessengerData>(M::MessengerData)) data->BlockUsers_NotifyFetch(error, copy);
  if (m_pUI != nullptr) m_pUI->Indicate_BlockListRefreshed();
}

void COrvaMessenger::OnUsersBlocked(const Jvt::CStringW& requestId, int32_t error) {
  (void)requestId;
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (data == nullptr) return;
  std::vector<Jvt::CStringW> blocked;
  std::vector<Jvt::CStringW> unblocked;
  data->BlockUsers_NotifyStore(error, blocked, unblocked);
  if (!blocked.empty() && m_pUI != nullptr) m_pUI->Indicate_UsersBlocked(blocked);
  if (!unblocked.empty()) {
    if (m_pUI != nullptr) m_pUI->Indicate_UsersUnblocked(unblocked);
    HandlePresenceOnUnBlockUser(unblocked);
  }
}

void COrvaMessenger::OnBlockedUsersPushed(const std::vector<Jvt::CStringW>& jids, int32_t unblock) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (jids.empty() || data == nullptr) return;
  BlockUsersPush_s push;
  push.jids = jids;
  push.remove = unblock;
  std::vector<Jvt::CStringW> blocked;
  std::vector<Jvt::CStringW> unblocked;
  data->BlockUsers_NotifyPush(push, blocked, unblocked);
  if (unblock == 0) {
    if (!blocked.empty() && m_pUI != nullptr) m_pUI->Indicate_UsersBlocked(blocked);
  } else if (!unblocked.empty()) {
    if (m_pUI != nullptr) m_pUI->Indicate_UsersUnblocked(unblocked);
    HandlePresenceOnUnBlockUser(unblocked);
  }
}

void COrvaMessenger::HandlePresenceOnUnBlockUser(const std::vector<Jvt::CStringW>& jids) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  for (const Jvt::CStringW& jid : jids) {
    COrvaBuddy* buddy = FindOrvaBuddy(data, jid);
    if (buddy == nullptr) continue;
    buddy->ClearAllResource(0);
    JVT_LOG(1) << "[COrvaMessenger::HandlePresenceOnUnBlockUser] ClearAllResource, jid:" << jid;
  }
  ForceGetBuddiesPresence(jids);
}

}  // namespace ns_orva_messager
