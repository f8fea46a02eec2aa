// Single-buddy changes the roster reports: a buddy added or updated (written into the IM data
// and put into its named groups), a friend removed (with the favourites, friends and auto-accept
// groups kept right), a mobile device of a buddy or of mine unregistered, vCard changes and a
// contact found by number.
#include <set>
#include <vector>

#include "kestrinptappmodule/mmessager/MMBuddyGroup.h"
#include "kestrinptappmodule/mmessager/MMMyDeviceListMgr.h"
#include "kestrinptappmodule/mmessager/MMOrvaBuddy.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/xmpp/KVPTDataHelper.h"
#include "outside/jvt/jvt_log.h"

namespace ns_orva_messager {
namespace {

using M = MessengerMember;

// The group that stands for the auto-accept group when it is all a removed friend has left.
constexpr int32_t kAutoAcceptGroupType = 50;

// The common road of an added and an updated buddy (`operation` names it in the log): the
// buddy written and its groups set, with the group keys it is in now. Null without the IM data,
// for an empty JID or my own and when the IM data refuses the buddy.
IOrvaBuddy* WriteRosterBuddy(COrvaMessengerData* data, const Jvt::CStringW& myJid, const char* operation,
                             const tqn_xmpp::XmppBuddy& item, int32_t keepGroups,
                             std::vector<Jvt::CStringW>& outGroupKeys) {
  if (data == nullptr || item.jid.IsEmpty() || item.jid.CompareNoCase(myJid.GetString()) == 0) return nullptr;
  BuddyInfo_s info;
  info.jid = item.jid;
  info.firstName = item.name;
  info.subscriptionType = SocialSubscriptionState(item.subscription, item.ask);
  JVT_LOG(1) << "COrvaMessenger::" << operation << " Buddy JID:" << item.jid << "name:" << item.name
             << " sub type:" << info.subscriptionType;
  IOrvaBuddy* buddy = data->AddOrUpdateBuddy(info, 0, 0, 0);
  if (buddy == nullptr) return nullptr;
  std::set<Jvt::CStringW> keys;
  data->SetBuddyGroupsOfBuddy(buddy->GetJid(), item.groups, keepGroups, keys);
  outGroupKeys.assign(keys.begin(), keys.end());
  return buddy;
}

}  // namespace

int32_t COrvaMessenger::OnBuddyAdded(const tqn_xmpp::XmppBuddy& item) {
  std::vector<Jvt::CStringW> keys;
  IOrvaBuddy* buddy =
      WriteRosterBuddy(member_as<COrvaMessengerData>(M::MessengerData), GetMyJid(), "OnBuddyAdded", item, 0, keys);
  if (buddy != nullptr && m_pUI != nullptr) m_pUI->UI_Slot017(buddy->GetJid(), keys);
  return 0;
}

int32_t COrvaMessenger::OnBuddyUpdated(const tqn_xmpp::XmppBuddy& item) {
  const bool isNew = !IsMyFriend(item.jid);
  std::vector<Jvt::CStringW> keys;
  IOrvaBuddy* buddy =
      WriteRosterBuddy(member_as<COrvaMessengerData>(M::MessengerData), GetMyJid(), "OnBuddyUpdated", item, 1, keys);
  if (buddy == nullptr || m_pUI == nullptr) return 0;
  if (isNew) {
    m_pUI->UI_Slot017(buddy->GetJid(), keys);
  } else {
    m_pUI->UI_Slot006(buddy->GetJid());
  }
  return 0;
}

int32_t COrvaMessenger::HandleFriendRemoved(const Jvt::CStringW& jid, int32_t isTerminate) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (data == nullptr || jid.IsEmpty()) return 0;
  data->RemoveBuddyFromFavorites(jid);
  if (data->RemoveBuddyFromFriendsGroup(jid, isTerminate) != nullptr) {
    if (isTerminate) {
      SetSessionStar(jid, 0);
      SetRecentChat(jid, 0);
    }
    if (m_pUI != nullptr) m_pUI->UI_Slot024(jid, 0);
  }
  std::vector<CMessengerBuddyGroup*> left;
  data->GetBuddyGroupsOfBuddy(jid, left);
  if (left.size() == 1 && left[0] != nullptr && left[0]->GetType() == kAutoAcceptGroupType) {
    data->RemoveBuddyFromAutoAccept(jid);
  }
  return 0;
}

void COrvaMessenger::HandleMyVcardUpdated() {
  if (m_pUI != nullptr) m_pUI->UI_Slot040();
  RequestVCard(GetMyJid());
}

int32_t COrvaMessenger::OnMobileBuddyUnregister(const Jvt::CStringW& jid, const Jvt::CStringW& resource) {
  JVT_LOG(1) << "[COrvaMessenger::OnMobileBuddyUnregister] Buddy:" << jid << " resource:" << resource;
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (data == nullptr || jid.IsEmpty()) return 0;
  auto* buddy = dynamic_cast<COrvaBuddy*>(data->GetBuddyByJID(jid, 0));
  if (buddy == nullptr) {
    JVT_LOG(1) << "[COrvaMessenger::OnMobileBuddyUnregister] Buddy:" << jid << " Is not in my buddy list.";
    return 0;
  }
  const bool changed = buddy->UnregisterNOS(resource) != 0;
  if (!changed) return 0;
  if (jid.CompareNoCase(GetMyJid().GetString()) != 0) {
    if (m_pUI != nullptr) m_pUI->NotifyBuddyPresenceChanged(jid);
    return 0;
  }
  auto* devices = member_as<CMyDeviceListMgr>(M::MyDeviceListMgr);
  std::vector<MyDeviceInfo_s> list;
  if (devices != nullptr && devices->OnMyDeviceListMobileUnregister(resource, list) && m_pUI != nullptr) {
    m_pUI->Indicate_MyDevicesChanged(list);
  }
  return 0;
}

int32_t COrvaMessenger::NotifyBuddyVcardUpdated(const Jvt::CStringW& jid) {
  JVT_LOG(1) << "[COrvaMessenger::NotifyBuddyVcardUpdated] jid:" << jid;
  RequestVCard(jid);
  return 0;
}

int32_t COrvaMessenger::AddBuddy(const Jvt::CStringW& phoneNumber, const Jvt::CStringW& jid, const Jvt::CStringW& name,
                                 const Jvt::CStringW& email, int32_t flag, int32_t value) {
  (void)flag;
  JVT_LOG(1) << "[COrvaMessenger::AddBuddy] phoneNO:" << phoneNumber << " jid:" << jid << " Name:" << name
             << " Email:" << email;
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (data == nullptr || jid.IsEmpty() || data->GetBuddyByJID(jid, 0) != nullptr) return 0;
  BuddyInfo_s info;
  info.jid = jid;
  info.phoneNumber = phoneNumber;
  info.firstName = name;
  info.subscriptionType = -1;
  info.kind = value;
  info.email = email;
  return data->AddOrUpdateBuddy(info, 0, 0, 0) != nullptr ? 1 : 0;
}

}  // namespace ns_orva_messager
