// The messenger's side of presence: what I announce (CalcPresence), the user interface's
// presence queries and temporary subscriptions over the contact cache, the roster-ready notice
// and the online presence the server reports after sign-on, stored per resource of each buddy.
#include <algorithm>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMContactCache.h"
#include "kestrinptappmodule/mmessager/MMMessagerUtil.h"
#include "kestrinptappmodule/mmessager/MMMyDeviceListMgr.h"
#include "kestrinptappmodule/mmessager/MMOrvaBuddy.h"
#include "kestrinptappmodule/mmessager/MMOrvaGroup.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMSearchData.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"
#include "kestrinptappmodule/mmessager/MessagingExtras.h"
#include "outside/jvt/jvt_log.h"

namespace ns_orva_messager {
namespace {

using M = MessengerMember;

// The device mask of an online item whose devices are unknown.
constexpr int64_t kUnknownDevices = -1;

}  // namespace

// Picks one presence by priority: do-not-disturb gives 4, then a meeting or phone call gives 2,
// then a non-zero m_myPresence, else 3. A meeting held inside a do-not-disturb window therefore
// announces 4, and its status stays 0 because GetMeetingPresenceStatus runs only in the meeting
// branch. The returned reference is the caller's own record.
tqn_xmpp::PresenceRecord& COrvaMessenger::CalcPresence(tqn_xmpp::PresenceRecord& outPresence) {
  int32_t presence = 3;
  int32_t status = 0;
  ns_im_notification::NotificationSettingMgrImpl* settings =
      m_pUtil != nullptr ? m_pUtil->MM_GetNotificationSettingMgr() : nullptr;
  // IsDNDTurnedOffNow overrides both the timed window and a snooze, so it has to be false before
  // either of them counts.
  if (settings != nullptr && !settings->IsDNDTurnedOffNow() && (settings->IsInDNDWindow() || settings->IsSnoozed())) {
    presence = 4;
  } else if (IsMeetingOn(0) || IsInPBXCall()) {
    JVT_LOG(1) << "[COrvaMessenger::CalcPresence] IsMeetingOn(JvtFalse) || IsInPBXCall() return JvtTrue";
    presence = 2;
    GetMeetingPresenceStatus(status);
  } else if (m_myPresence != 0) {
    presence = m_myPresence;
  }
  // The pair is saved in its internal numbers, before the conversions below, because GetMyPresence
  // and GetMyPresenceStatus hand it out unconverted.
  if (auto* data = member_as<COrvaMessengerData>(M::MessengerData)) data->SetMyPresence({presence, status});
  outPresence.presence = PresenceFromFreeBusy(presence);
  outPresence.status = NormalizePresence(status);
  outPresence.third = -1;
  return outPresence;
}

int32_t COrvaMessenger::GetMyPresence() {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  // While disconnected the answer is 0 even though the pair saved by CalcPresence is still there.
  // GetMyPresenceStatus makes no such check and keeps returning the saved status.
  if (data == nullptr || m_pWrapper == nullptr || !m_pWrapper->IsXmppConnected()) return 0;
  return data->GetMyPresencePair().first;
}

int32_t COrvaMessenger::GetMyPresenceStatus() {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  return data != nullptr ? data->GetMyPresencePair().second : 0;
}

// Takes one of two routes. With needSubscribe set, the cache subscribes and no pending request is
// noted; otherwise the cache sends a query whose id is remembered here. A missing cache also
// returns 0, so 0 alone does not prove that a request went out.
int32_t COrvaMessenger::GetBuddiesPresence(const std::vector<Jvt::CStringW>& jids, int32_t needSubscribe) {
  JVT_LOG(1) << "[COrvaMessenger::GetBuddiesPresence] Buddy Count:" << static_cast<int64_t>(jids.size())
             << " needSubcribe:" << needSubscribe;
  auto* cache = member_as<CMSGContactCache>(M::ContactCache);
  if (cache == nullptr) return 0;
  if (needSubscribe) return cache->SubBuddiesPresence(jids);
  std::vector<Jvt::CStringW> asked;
  Jvt::CStringW requestId;
  const int32_t result = cache->GetBuddiesPresence(jids, asked, requestId);
  // Filed only when the cache reports 0, and with the list the cache filled in rather than the
  // caller's jids, since the two may differ. An entry already held under the same id is replaced.
  if (result == 0) m_pendingPresenceRequests[requestId] = asked;
  return result;
}

int32_t COrvaMessenger::ForceGetBuddiesPresence(const std::vector<Jvt::CStringW>& jids) {
  auto* cache = member_as<CMSGContactCache>(M::ContactCache);
  if (cache == nullptr) return 0;
  Jvt::CStringW requestId;
  const int32_t result = cache->ForceGetBuddiesPresence(jids, requestId);
  // The forced query has no separate list of asked JIDs, so the caller's whole list is filed under
  // the request id.
  if (result == 0) m_pendingPresenceRequests[requestId] = jids;
  return result;
}

int32_t COrvaMessenger::SubBuddyTempPresence(const std::vector<Jvt::CStringW>& jids) {
  JVT_LOG(1) << "[COrvaMessenger::SubBuddyTempPresence] Buddy size :" << static_cast<int64_t>(jids.size());
  // The flag 1 selects the subscribing route, so this call leaves no entry in
  // m_pendingPresenceRequests.
  return GetBuddiesPresence(jids, 1);
}

int32_t COrvaMessenger::GetBuddiesPresenceForMUC(const Jvt::CStringW& groupId, int32_t needSubscribe) {
  JVT_LOG(1) << "[COrvaMessenger::GetBuddiesPresenceForMUC] groupID:" << groupId << " needSubcribe:" << needSubscribe;
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  IOrvaGroup* group = data != nullptr ? data->GetGroupByID(groupId) : nullptr;
  // An unknown group and missing messenger data both give 3, which keeps them apart from the 0
  // that GetBuddiesPresence returns without a cache.
  if (group == nullptr) return 3;
  const std::vector<Jvt::CStringW> members = group->GetMemberJIDs();
  return GetBuddiesPresence(members, needSubscribe);
}

int32_t COrvaMessenger::TPV2_GetContactsPresence(const std::vector<Jvt::CStringW>& jids,
                                                 std::vector<Jvt::CStringW>& outQueriedJIDs,
                                                 Jvt::CStringW& outRequestId) {
  (void)outQueriedJIDs;
  (void)outRequestId;
  JVT_LOG(1) << "[COrvaMessenger::TPV2_GetContactsPresence] contacts Count:" << static_cast<int64_t>(jids.size());
  if (m_pWrapper != nullptr) m_pWrapper->IsXmppConnected();
  return 12;
}

int32_t COrvaMessenger::TPV2_GetContactsPresenceForMUC(const Jvt::CStringW& groupId) {
  JVT_LOG(1) << "[COrvaMessenger::TPV2_GetContactsPresenceForMUC] groupID:" << groupId;
  // The connection is tested before the group: offline gives 12 even for an unknown group, and 3
  // can appear only while connected.
  if (m_pWrapper == nullptr || !m_pWrapper->IsXmppConnected()) return 12;
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  IOrvaGroup* group = data != nullptr ? data->GetGroupByID(groupId) : nullptr;
  if (group == nullptr) return 3;
  const std::vector<Jvt::CStringW> members = group->GetMemberJIDs();
  std::vector<Jvt::CStringW> queried;
  Jvt::CStringW requestId;
  return TPV2_GetContactsPresence(members, queried, requestId);
}

int32_t COrvaMessenger::TPV2_QuerySubscribedList() {
  // 12 means not connected; a connected messenger without a contact cache returns 0 instead.
  if (m_pWrapper == nullptr || !m_pWrapper->IsXmppConnected()) return 12;
  auto* cache = member_as<CMSGContactCache>(M::ContactCache);
  return cache != nullptr ? cache->TPV2_GetSubscribedPresenceList() : 0;
}

int32_t COrvaMessenger::TPV2_GetSubscribedPresenceList() { return TPV2_QuerySubscribedList(); }

int32_t COrvaMessenger::TPV2_SubscribePresence(const std::vector<Jvt::CStringW>& jids, int32_t expireType) {
  if (m_pWrapper == nullptr || !m_pWrapper->IsXmppConnected()) return 12;
  if (auto* data = member_as<COrvaMessengerData>(M::MessengerData)) {
    // This loop only writes the log. A JID without a buddy is skipped here but is still
    // subscribed, as the cache below receives the full list.
    for (const Jvt::CStringW& jid : jids) {
      IOrvaBuddy* buddy = data->GetBuddyByJID(jid, 0);
      if (buddy == nullptr) continue;
      JVT_LOG(1) << "COrvaMessenger::TPV2_SubscribePresence" << "    email:" << buddy->GetEmail()
                 << "    Name:" << buddy->GetDisplayName() << "    jid:" << buddy->GetJid();
    }
  }
  auto* cache = member_as<CMSGContactCache>(M::ContactCache);
  return cache != nullptr ? cache->TPV2_SubscribePresence(jids, expireType) : 0;
}

int32_t COrvaMessenger::TPV2_UnsubscribePresence(const std::vector<Jvt::CStringW>& jids) {
  // Unlike TPV2_SubscribePresence, this does not ask for a connection, so the cache gets the call
  // while offline too.
  auto* cache = member_as<CMSGContactCache>(M::ContactCache);
  return cache != nullptr ? cache->TPV2_UnsubscribePresence(jids) : 0;
}

// The cache keeps the non-empty JIDs and takes each value only above its floor (the default).
int32_t COrvaMessenger::SetTempPresenceConfig(const std::vector<Jvt::CStringW>& jids, const int32_t values[8]) {
  auto* cache = member_as<CMSGContactCache>(M::ContactCache);
  if (cache == nullptr || values == nullptr) return 0;
  PresenceSelfTestConfig_s config;
  // Reads exactly eight values. The [8] in the parameter is only a pointer to the compiler, so the
  // caller must guarantee the length; the null test above is the only check made. The result is 1
  // when the cache received the settings and 0 otherwise.
  std::copy(values, values + 8, config.values);
  cache->TPV2_SetTestConfig(jids, config);
  return 1;
}

void COrvaMessenger::OnRosterReady(const std::vector<tqn_xmpp::WText>& groups,
                                   const std::vector<tqn_xmpp::XmppBuddy>& buddies) {
  (void)buddies;
  JVT_LOG(1) << "[COrvaMessenger::OnRosterReady] Group size:" << static_cast<int64_t>(groups.size());
}

void COrvaMessenger::NotifyRosterLoaded() {
  if (m_pUI != nullptr) m_pUI->Indicate_DataReady();
}

void COrvaMessenger::HandleOnlineBuddies(const std::vector<tqn_xmpp::XmppPresenceItem>& items,
                                         std::vector<Jvt::CStringW>& outJids) {
  if (items.empty()) return;
  // JIDs are appended to outJids without clearing it, so entries the caller left there are
  // reported to the user interface as well. If nothing matched and the list is empty, no notice is
  // sent.
  SaveOnlineBuddiesPresence(items, outJids);
  if (m_pUI != nullptr && !outJids.empty()) m_pUI->Indicate_OnlineBuddiesPresence(outJids);
}

// The items come one per resource; those of one JID in a row make one buddy's update.
void COrvaMessenger::SaveOnlineBuddiesPresence(const std::vector<tqn_xmpp::XmppPresenceItem>& answered,
                                               std::vector<Jvt::CStringW>& outUpdatedJids) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (data == nullptr) return;
  auto* search = member_as<COrvaMessengerSearchData>(M::SearchData);
  const Jvt::CStringW myJid = data->GetMyJID();
  bool myDevicesSeen = false;
  // Only neighbouring items are joined. For the JIDs A, A, B, A the runs are 0-1, 2 and 3, so A is
  // handled twice and appears twice in outUpdatedJids.
  for (size_t i = 0; i < answered.size();) {
    size_t end = i + 1;
    while (end < answered.size() && answered[end].jid == answered[i].jid) ++end;
    const tqn_xmpp::XmppPresenceItem& head = answered[i];
    const size_t first = i;
    // The index moves on before the first continue below; otherwise a JID without a buddy would
    // keep the loop on the same run forever.
    i = end;

    bool fromSearch = false;
    IOrvaBuddy* found = data->GetBuddyByJID(head.jid, 0);
    // A buddy known only from search results is updated in memory too, but fromSearch keeps it
    // from being saved with the real contacts.
    if (found == nullptr && search != nullptr) {
      found = search->FindBuddyByJID(head.jid);
      fromSearch = found != nullptr;
    }
    if (found == nullptr) continue;
    outUpdatedJids.push_back(found->GetJid());
    auto* buddy = dynamic_cast<COrvaBuddy*>(found);
    if (buddy == nullptr) continue;

    // The unknown value must be ruled out first: -1 has all bits set and would mark both phone and
    // pad online. Bit 1 is the phone and bit 2 the pad, so 3 sets both and 0 sets neither. Only
    // the first item of the run is consulted, and nothing here turns a flag off.
    if (head.deviceMask != kUnknownDevices) {
      if (head.deviceMask & 1) buddy->SetPhoneOnline(1);
      if (head.deviceMask & 2) buddy->SetPadOnline(1);
    } else if (head.deviceFlag) {
      buddy->SetPhoneOnline(1);
    }
    JVT_LOG(0) << "[COrvaMessenger::SaveOnlineBuddiesPresence] --presence--, jid:" << head.jid
               << ", IsPhoneOnline:" << buddy->IsPhoneOnline() << ", IsPadOnline:" << buddy->IsPadOnline();

    // The empty test keeps an item with an empty JID from passing for me while my own JID is not
    // yet known.
    const bool mine = !myJid.IsEmpty() && head.jid == myJid;
    for (size_t r = first; r < end; ++r) {
      PresenceInput_s input;
      input.presence = answered[r].presence;
      const PresencePair changed = buddy->UpdateOrvaResource(answered[r].resource, input, Jvt::CStringW());
      // The second value of the pair decides on saving, and it is checked after each resource, so
      // one buddy may be saved several times in a run.
      if (changed.second && !fromSearch && !mine) data->SaveBuddy(buddy);
    }
    if (mine) {
      PrintResourceList(L"SaveOnlineBuddiesPresence");
      myDevicesSeen = true;
    }
  }
  // The device list is worked out only when my own JID was matched in this answer, after all its
  // resources have been merged.
  if (!myDevicesSeen) return;
  auto* devices = member_as<CMyDeviceListMgr>(M::MyDeviceListMgr);
  if (devices == nullptr) return;
  std::vector<MyDeviceInfo_s> list;
  // The device manager is called first, so it processes the presence even when no user interface
  // is attached.
  if (devices->OnMyDeviceListPresenceReady(list) && m_pUI != nullptr) m_pUI->Indicate_MyDevicesChanged(list);
}

}  // namespace ns_orva_messager
