// Buddy updates: information records from the roster, vCards, group member lists, the web search
// and the profile service become new buddies or changes of known ones; a contact that moves from
// its old-scheme JID to a new one takes everything with it. Also the changes that arrive one
// field at a time (downloaded pictures, account status), the order of the buddy groups and their
// members, and the resets when the connection returns.
#include <string_view>
#include <vector>

#include "kestrinptappmodule/mmessager/MMBuddyGroup.h"
#include "kestrinptappmodule/mmessager/MMMessengerDataRead.h"
#include "kestrinptappmodule/mmessager/MMOrvaBuddy.h"
#include "kestrinptappmodule/mmessager/MMOrvaGroup.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "outside/jvt/client_data.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/messenger_db.h"

namespace ns_orva_messager {
namespace {

// Subscription type 9 (pending with a security option) is kept as the pending state 1.
int32_t StoredSubscription(int32_t type) { return type == 9 ? 1 : type; }

// Prefix test on the first six characters; a shorter JID yields a shorter view and simply fails to
// match. The comparison is case-sensitive, so "Robot_x" does not count.
bool HasRobotPrefix(const Jvt::CStringW& jid) { return jid.view().substr(0, 6) == std::wstring_view(L"robot_"); }

}  // namespace

// ---- Finding the buddy of an update, and the JID upgrade.

COrvaBuddy* COrvaMessengerData::FindBuddyForInfoUpdate(const Jvt::CStringW& phoneNumber, const Jvt::CStringW& jid,
                                                       int32_t upgrade) {
  // Looks the contact up under the JID of the update and, when a phone number is given, also under
  // the JID the old scheme would have built from it. The upgrade argument gates only the cases
  // where the new JID is already known or the update names the old JID; a contact known solely
  // under its old JID is moved whatever its value.
  COrvaBuddy* buddy = m_buddyStore.FindBuddy(jid);
  IOrvaMessengerDataEvents* events = MessengerDataEventsOf(m_pSink);
  // The old JID needs the phone number and a domain from the event listener. If either is lacking,
  // the plain lookup is the whole answer, and it may be null.
  if (phoneNumber.IsEmpty() || !events) return buddy;
  Jvt::CStringW domain;
  events->GetJIDDomain(domain);
  if (domain.IsEmpty()) return buddy;
  // Phone number 123 and domain d give the old JID 123@d.
  const Jvt::CStringW oldJid = phoneNumber + L"@" + domain;
  if (jid == oldJid) {
    JVT_LOG(1) << "[COrvaMessengerData::FindBuddyForInfoUpdate] JID:" << jid << " is a 2.5 jid.";
    // The update itself came under the old JID, so there is nothing to move. Extra value 1 is the
    // legacy mark set further down when both records coexist; it is lifted here because the old
    // JID is in use again.
    if (upgrade && buddy && buddy->GetExtraValue() == 1) {
      buddy->SetExtraValue(0);
      SaveBuddy(buddy);
    }
    return buddy;
  }
  COrvaBuddy* oldBuddy = m_buddyStore.FindBuddy(oldJid);
  // Past this block exactly one situation is left: the old record exists and the new one does not.
  if (buddy || !oldBuddy) {
    if (upgrade && buddy && oldBuddy) {
      JVT_LOG(1) << "[COrvaMessengerData::FindBuddyForInfoUpdate] V25 buddy and V30 buddy all in local db.";
      // Both records exist. Without a session under the new JID the old record can be folded into
      // the new one; with one, both stay and the old record is marked as legacy. The mark is
      // tested first so that repeated updates do not save the same row again.
      if (!FindChatSessionByID(jid)) {
        JVT_LOG(1) << "[COrvaMessengerData::FindBuddyForInfoUpdate] No V30 buddy's session, do buddy upgrade.";
        HandleBuddyJIDUpgrade(phoneNumber, oldJid, jid);
      } else if (oldBuddy->GetExtraValue() != 1) {
        JVT_LOG(1) << "[COrvaMessengerData::FindBuddyForInfoUpdate] Set V25 buddy as legency due to we have V30 session.";
        oldBuddy->SetExtraValue(1);
        SaveBuddy(oldBuddy);
      }
    }
    return buddy;
  }
  JVT_LOG(1) << "[COrvaMessengerData::FindBuddyForInfoUpdate] Has V2.5 buddy, but no 3.0 buddy, handle JID ugprade.";
  HandleBuddyJIDUpgrade(phoneNumber, oldJid, jid);
  // The first lookup under the new JID found nothing, so the pointer held here is null; the
  // renamed record has to be looked up again.
  return m_buddyStore.FindBuddy(jid);
}

// Moves each in-memory holder of the old JID first, then the database, then tells the listener. By
// the time NotifyBuddyJIDUpgraded runs, a lookup made from it already meets the new JID in the
// store, sessions, groups and message cache.
void COrvaMessengerData::HandleBuddyJIDUpgrade(const Jvt::CStringW& phoneNumber, const Jvt::CStringW& oldJid,
                                               const Jvt::CStringW& newJid) {
  JVT_LOG(1) << "[COrvaMessengerData::HandleBuddyJIDUpgrade] PhoneNo:" << phoneNumber << " OldJID:" << oldJid
             << " NewJID:" << newJid;
  // Equal JIDs must stop here: the contact's own session would count as the new JID's existing
  // session and be retired below.
  if (oldJid.IsEmpty() || newJid.IsEmpty() || oldJid == newJid) return;
  // 1. The store.
  m_buddyStore.RenameBuddyJid(oldJid, newJid);
  // 2. The one-to-one sessions. When the new JID has a session already, it stays the one (as
  // its row does in the database) and the old one is taken out rather than doubled.
  const bool newHasSession = FindChatSessionByID(newJid) != nullptr;
  // Sessions to retire are gathered first, so that m_sessions is not walked while RetireSession
  // works on them. Whether the new JID has a session was settled before the loop, because a
  // session renamed inside it would otherwise be taken for an existing one.
  std::vector<COrvaChatSession*> retired;
  for (COrvaChatSession* session : m_sessions) {
    if (!session || session->GetSessionID() != oldJid) continue;
    if (newHasSession)
      retired.push_back(session);
    else
      session->SetOneToOneSessionID(newJid);
  }
  for (COrvaChatSession* session : retired) RetireSession(session);
  // 3. The chat groups' members; the buddy groups' members follow too, as their rows do.
  for (auto& [groupId, group] : m_groups) {
    // The new JID is added only where the old one was really removed, so a group the contact never
    // belonged to does not gain a member.
    if (group && group->RemoveMember(oldJid)) group->AddMember(newJid);
  }
  for (CMessengerBuddyGroup* group : m_buddyGroups) {
    if (group && group->RemoveBuddy(oldJid)) group->AddBuddy(newJid, 1);
  }
  // 4. The cached messages' sender and receiver.
  for (auto& [sessionId, messages] : m_messageCache) {
    if (!messages) continue;
    // This runs over the messages of all cached sessions, not just the contact's own, since the
    // contact can also be a sender in group chats.
    for (auto& [messageId, message] : *messages) {
      if (!message) continue;
      if (message->m_senderJid == oldJid) message->m_senderJid = newJid;
      if (message->m_receiverJid == oldJid) message->m_receiverJid = newJid;
    }
  }
  // 5. The cache's inner map of the old session, with its messages, under the new id: a message
  // still naming the old session would be written back under it.
  if (auto it = m_messageCache.find(oldJid); it != m_messageCache.end()) {
    // The cache holds plain pointers, so erasing the entry leaves the inner map alive. The pointer
    // is kept here and must end up either under the new id or deleted.
    SessionMessageMap* moved = it->second;
    m_messageCache.erase(it);
    if (moved) {
      for (auto& [messageId, message] : *moved) {
        if (message && message->m_sessionId == oldJid) message->m_sessionId = newJid;
      }
      auto [pos, inserted] = m_messageCache.emplace(newJid, moved);
      if (!inserted) {
        // The new session's map exists already (an empty one, or messages that arrived under
        // the new JID): it takes the old one's messages; a message it has already wins.
        if (!pos->second) pos->second = new SessionMessageMap;
        // With m1 and m2 in the old map and m2 and m3 in the new one, the result is m1, the new
        // map's m2, and m3; the old m2 is refused by emplace and must be deleted here, as nothing
        // else would hold it.
        for (auto& [messageId, message] : *moved) {
          if (!pos->second->emplace(messageId, message).second) COrvaMessage::DeleteObject(message);
        }
        // Frees only the container. Its messages now belong to the new session's map or were
        // deleted in the loop.
        delete moved;
      }
    }
  }
  // 6. The database.
  if (Jvt::IOrvaClientData* client = Jvt::GetOrvaClientData()) {
    JVT_LOG(1) << "[COrvaMessengerData::HandleBuddyJIDUpgrade] DB do upgrade start";
    client->UpgradeBuddyJID(phoneNumber, oldJid, newJid);
    JVT_LOG(1) << "[COrvaMessengerData::HandleBuddyJIDUpgrade] DB do upgrade end";
  }
  // 7. The user interface.
  if (m_pSink) {
    JVT_LOG(1) << "[COrvaMessengerData::HandleBuddyJIDUpgrade] Callback to UI start";
    if (IOrvaMessengerDataEvents* events = MessengerDataEventsOf(m_pSink))
      events->NotifyBuddyJIDUpgraded(phoneNumber, oldJid, newJid);
    JVT_LOG(1) << "[COrvaMessengerData::HandleBuddyJIDUpgrade] Callback to UI End";
  }
  // 8.
  JVT_LOG(1) << "[COrvaMessengerData::HandleBuddyJIDUpgrade] End for PhoneNo:" << phoneNumber << " OldJID:" << oldJid
             << " NewJID:" << newJid;
}

// ---- Adding and updating.

IOrvaBuddy* COrvaMessengerData::AddOrUpdateBuddy(BuddyInfo_s& info, int32_t upgrade, int32_t mark,
                                                 int32_t resetStatus) {
  // The user's own JID is never added or changed through this path; callers get null for it.
  if (info.jid == GetMyJID()) return nullptr;
  COrvaBuddy* buddy = FindBuddyForInfoUpdate(info.phoneNumber, info.jid, upgrade);
  if (buddy) {
    // -1 means the source gave no subscription. The buddy's current one stands in for it,
    // otherwise UpdateBuddyFromInfo would store -1 as a change.
    if (info.subscriptionType == -1) info.subscriptionType = buddy->GetSubscription();
    // With resetStatus, a stored status of 2 is replaced even if the record carries none. Stored 2
    // and incoming -1 become an update to 0; without resetStatus the -1 leaves the 2 alone.
    if (resetStatus && buddy->GetAccountStatus() == 2) info.accountStatus = 0;
    // A phone number counts as a difference only when the buddy has none yet, because a stored
    // number is not replaced. Any vCard text in the record forces the update path, where it is
    // compared with the kept text.
    const bool same = buddy->GetJid() == info.jid &&
                      (!buddy->GetPhoneNumber().IsEmpty() || info.phoneNumber.IsEmpty()) &&
                      buddy->GetPictureUrl() == info.pictureUrl && buddy->GetFirstName() == info.firstName &&
                      buddy->GetLastName() == info.lastName && buddy->GetSubscription() == info.subscriptionType &&
                      buddy->GetKind() == info.kind && info.vcardText.IsEmpty() &&
                      buddy->GetVCardField8() == info.vcardText2 && buddy->GetSavedText() == info.savedText &&
                      buddy->GetExtensionJson() == info.extensionJson &&
                      (info.accountStatus == -1 || info.accountStatus == buddy->GetAccountStatus());
    if (!same) {
      // Fills the caller's record, which is passed by reference, so it leaves this method with the
      // number the buddy already has.
      if (info.phoneNumber.IsEmpty()) info.phoneNumber = buddy->GetPhoneNumber();
      buddy->SetVCardVersion(Jvt::CStringW());
      UpdateBuddyFromInfo(info, buddy);
    }
  } else {
    // A new buddy has no earlier subscription to fall back on, so an unstated one becomes 0.
    if (info.subscriptionType == -1) info.subscriptionType = 0;
    buddy = dynamic_cast<COrvaBuddy*>(DoAddBuddy(info));
  }
  // The flag is set after any save made above and is not saved here; it is also set on a buddy
  // that needed no update.
  if (mark && buddy) buddy->SetRobotsGroupFlag(1);
  return buddy;
}

// Builds a buddy from the record, hands it to the store and writes its row. Returns null for a
// group JID, an empty JID or a failed creation; if the store already had the JID, it returns that
// record unchanged and writes nothing.
IOrvaBuddy* COrvaMessengerData::DoAddBuddy(BuddyInfo_s& info) {
  JVT_LOG(1) << "[COrvaMessengerData::DoAddBuddy] JID:" << info.jid << " PhoneNo:" << info.phoneNumber
             << " SubscriptionType:" << info.subscriptionType;
  if (COrvaGroup::IsGroupJid(info.jid)) {
    JVT_LOG(1) << "[COrvaMessengerData::DoAddBuddy] error, group cannot add buddy. JID:" << info.jid;
    return nullptr;
  }
  // A buddy without a JID could never be found again; its row would have no key.
  if (info.jid.IsEmpty()) {
    JVT_LOG(3) << "[COrvaMessengerData::DoAddBuddy] error, empty JID.";
    return nullptr;
  }
  int32_t kind = info.kind;
  // The prefix decides only when the source left the kind at 0: "robot_x" with kind 0 becomes kind
  // 1, while with kind 2 it stays 2.
  if (kind == 0 && HasRobotPrefix(info.jid)) kind = 1;
  COrvaBuddy* buddy = COrvaBuddy::CreateOrvaBuddy(m_pSink ? m_pSink->GetMsgContext() : nullptr);
  if (!buddy) return nullptr;
  buddy->SetJidAndPhoneNumber(info.jid, info.phoneNumber);
  buddy->SetNames(info.firstName, info.lastName);
  buddy->SetPictureUrl(info.pictureUrl);
  buddy->SetSubscription(StoredSubscription(info.subscriptionType));
  // StoredSubscription has just turned 9 into 1, so this option is what still tells such a buddy
  // from an ordinary pending one.
  if (info.subscriptionType == 9) buddy->SetSecurityOption(17);
  buddy->SetKind(kind);
  buddy->SetKeptVCardText(info.vcardText);
  buddy->SetAltPhoneNumber(info.phoneNumber2);
  buddy->SetEmail(info.email);
  buddy->SetPbxNumber(info.pbxNumber);
  buddy->SetVCardField8(info.vcardText2);
  buddy->SetSavedText(info.savedText);
  buddy->SetExtension(info.extensionJson);
  // A contact that arrives deactivated stays so.
  if (info.accountStatus != -1) buddy->SetAccountStatus(info.accountStatus);
  m_buddyStore.AddBuddy(buddy);
  // The store is asked which record it holds for the JID. If it is this one, the store keeps it
  // and it must not be deleted here; if not, this object is still ours to free.
  if (COrvaBuddy* held = m_buddyStore.FindBuddy(info.jid); held != buddy) {
    // The store knew the JID already and kept its own record.
    delete buddy;
    return held;
  }
  if (m_pMsgData) {
    orva_data::BuddyDBRecord_s row;
    buddy->WriteTo(&row);
    // The result is only logged: a failed write leaves the buddy in the store for this run.
    const int result = m_pMsgData->SaveBuddy(row);
    JVT_LOG(1) << "[COrvaMessengerData::DoAddBuddy] Add buddy to DB return success = " << result;
  } else {
    JVT_LOG(1) << "[COrvaMessengerData::DoAddBuddy] Error, no Msg Data object";
  }
  return buddy;
}

// Applies a record to a known buddy and saves at most once, only if something changed. Returns 0
// only for a null buddy, so 1 does not mean that anything was altered.
int32_t COrvaMessengerData::UpdateBuddyFromInfo(BuddyInfo_s& info, COrvaBuddy* buddy) {
  if (!buddy) return 0;
  // Every item is decided against the buddy as it was, then applied.
  const bool names = (!info.firstName.IsEmpty() || !info.lastName.IsEmpty()) &&
                     (buddy->GetFirstName() != info.firstName || buddy->GetLastName() != info.lastName);
  const bool picture = !info.pictureUrl.IsEmpty() && buddy->GetPictureUrl() != info.pictureUrl;
  const bool jid = !info.jid.IsEmpty() && buddy->GetJid() != info.jid;
  // Phone number, and email below, only fill a gap; a value the buddy already has wins over the
  // record's.
  const bool phone = !info.phoneNumber.IsEmpty() && buddy->GetPhoneNumber().IsEmpty();
  const int32_t subscription = StoredSubscription(info.subscriptionType);
  const bool subscriptionChanged = buddy->GetSubscription() != subscription;
  // Kind 1 is final: later records cannot turn such a buddy into another kind.
  const bool kind = buddy->GetKind() != info.kind && buddy->GetKind() != 1;
  const bool kept = !info.vcardText.IsEmpty() && buddy->GetKeptVCardText() != info.vcardText;
  // From here to the extension, an empty value in the record counts too and clears what the buddy
  // has. The picture, the kept vCard text and the JID are instead left alone when the record's
  // value is empty.
  const bool phone2 = buddy->GetAltPhoneNumber() != info.phoneNumber2;
  const bool pbx = buddy->GetExtraString() != info.pbxNumber;
  const bool field8 = buddy->GetVCardField8() != info.vcardText2;
  const bool saved = buddy->GetSavedText() != info.savedText;
  const bool extension = buddy->GetExtensionJson() != info.extensionJson;
  const bool email = !info.email.IsEmpty() && buddy->GetEmail().IsEmpty();
  const bool status = info.accountStatus != -1 && buddy->GetAccountStatus() != info.accountStatus;

  // Both names are written together once either is given. A buddy Ann Lee updated with first name
  // Ann and an empty last name loses Lee.
  if (names) buddy->SetNames(info.firstName, info.lastName);
  if (picture) buddy->SetPictureUrl(info.pictureUrl);
  if (jid) buddy->SetJidAndPhoneNumber(info.jid, buddy->GetPhoneNumber());
  if (phone) buddy->SetPhoneNumber(info.phoneNumber);
  if (subscriptionChanged) buddy->SetSubscription(subscription);
  if (kind) buddy->SetKind(info.kind);
  if (kept) buddy->SetKeptVCardText(info.vcardText);
  if (phone2) buddy->SetAltPhoneNumber(info.phoneNumber2);
  if (pbx) buddy->SetPbxNumber(info.pbxNumber);
  if (field8) buddy->SetVCardField8(info.vcardText2);
  if (saved) buddy->SetSavedText(info.savedText);
  if (extension) buddy->SetExtension(info.extensionJson);
  if (email) buddy->SetEmail(info.email);
  if (status) buddy->SetAccountStatus(info.accountStatus);

  if (names || picture || jid || phone || subscriptionChanged || kind || kept || phone2 || pbx || field8 || saved ||
      extension || email || status)
    SaveBuddy(buddy);
  return 1;
}

// Makes sure a group member has a buddy record. A known buddy is left alone unless it is of kind
// 1, has no name and the record brings one; a full update from a member list would otherwise
// overwrite better data.
void COrvaMessengerData::EnsureBuddyForGroupMember(BuddyInfo_s& info) {
  if (info.jid == GetMyJID()) return;
  if (COrvaBuddy* buddy = FindBuddyForInfoUpdate(info.phoneNumber, info.jid, 0)) {
    if (info.kind == 1 && buddy->GetFirstName().IsEmpty() && buddy->GetLastName().IsEmpty() &&
        (!info.firstName.IsEmpty() || !info.lastName.IsEmpty())) {
      UpdateBuddyFromInfo(info, buddy);
      // Notified after the update, so that a listener reading the buddy finds the new name.
      if (IOrvaVCardHelper* listener = m_buddyStore.GetVCardHelper()) listener->NotifyVCardUI(info.jid);
    }
    return;
  }
  if (info.subscriptionType == -1) info.subscriptionType = 0;
  DoAddBuddy(info);
}

// ---- The profile service and the web search.

IOrvaBuddy* COrvaMessengerData::BuddyUserProfileUpdated(const BuddyUserProfile_s& profile) {
  // The first four items follow the profile even when its value is empty; email and names only
  // fill gaps. The buddy is returned even if nothing changed, and null means an empty or unknown
  // JID.
  if (profile.jid.IsEmpty()) return nullptr;
  auto* buddy = dynamic_cast<COrvaBuddy*>(GetBuddyByJID(profile.jid, 0));
  if (!buddy) {
    JVT_LOG(1) << "[COrvaMessengerData::BuddyUserProfileUpdated] cannot find buddy with jid:" << profile.jid;
    return nullptr;
  }
  bool changed = false;
  if (buddy->GetProfileValue() != profile.profileValue) {
    buddy->SetProfileValue(profile.profileValue);
    changed = true;
  }
  if (buddy->GetProfileText() != profile.profileText) {
    buddy->SetProfileText(profile.profileText);
    changed = true;
  }
  if (buddy->GetCountryCode() != profile.countryCode) {
    buddy->SetCountryCode(profile.countryCode);
    changed = true;
  }
  if (buddy->GetProfilePhoneNumber() != profile.phoneNumber) {
    buddy->SetProfilePhoneNumber(profile.phoneNumber);
    changed = true;
  }
  if (!profile.email.IsEmpty() && buddy->GetEmail().IsEmpty()) {
    buddy->SetEmail(profile.email);
    changed = true;
  }
  if (!profile.firstName.IsEmpty() && buddy->GetFirstName().IsEmpty()) {
    // SetNames takes both halves, so the other one is passed back as it is. With both names empty
    // and a profile of Ann Lee, this call sets Ann, and the next reads Ann back and adds Lee.
    buddy->SetNames(profile.firstName, buddy->GetLastName());
    changed = true;
  }
  if (!profile.lastName.IsEmpty() && buddy->GetLastName().IsEmpty()) {
    buddy->SetNames(buddy->GetFirstName(), profile.lastName);
    changed = true;
  }
  // Myself is the store: my own profile changes in memory only.
  if (changed && profile.jid != GetMyJID()) SaveBuddy(buddy);
  return buddy;
}

// Unlike the profile update, an empty value in the result never clears anything, while a non-empty
// one replaces what the buddy has. Unknown contacts are not created.
void COrvaMessengerData::BuddyInfoUpdatedByWebSearch(const WebSearchBuddyInfo_s& result) {
  if (result.jid.IsEmpty() || result.jid == GetMyJID()) return;
  auto* buddy = dynamic_cast<COrvaBuddy*>(GetBuddyByJID(result.jid, 1));
  if (!buddy) {
    JVT_LOG(1) << "[COrvaMessengerData::BuddyInfoUpdatedByWebSearch] cannot find buddy with jid:" << result.jid;
    return;
  }
  // The search result only fills memory; the contact service's data is what is stored.
  if (!result.pbxText.IsEmpty() && buddy->GetExtraString() != result.pbxText) buddy->SetPbxNumber(result.pbxText);
  if (!result.phoneNumber2.IsEmpty() && buddy->GetAltPhoneNumber() != result.phoneNumber2)
    buddy->SetAltPhoneNumber(result.phoneNumber2);
  if (!result.countryCode.IsEmpty() && buddy->GetCountryCode() != result.countryCode)
    buddy->SetCountryCode(result.countryCode);
  if (!result.phoneNumber.IsEmpty() && buddy->GetProfilePhoneNumber() != result.phoneNumber)
    buddy->SetProfilePhoneNumber(result.phoneNumber);
}

// Records where the downloaded picture lies and saves the buddy without comparing, so a repeated
// download to the same path writes the row again. Null means the JID is unknown.
IOrvaBuddy* COrvaMessengerData::BuddyAvatarDownloaded(const Jvt::CStringW& jid, const Jvt::CStringW& localPath) {
  JVT_LOG(1) << "[COrvaMessengerData::BuddyAvatarDownloaded] JID:" << jid;
  auto* buddy = dynamic_cast<COrvaBuddy*>(m_buddyStore.FindBuddy(jid));
  if (!buddy) return nullptr;
  buddy->SetLocalAvatarPath(localPath);
  SaveBuddy(buddy);
  return buddy;
}

IOrvaBuddy* COrvaMessengerData::BuddyBigPicDownloaded(const Jvt::CStringW& jid, const Jvt::CStringW& localPath) {
  JVT_LOG(1) << "[COrvaMessengerData::BuddyBigPicDownloaded] JID:" << jid << " Pic path:" << localPath;
  auto* buddy = dynamic_cast<COrvaBuddy*>(m_buddyStore.FindBuddy(jid));
  if (!buddy) return nullptr;
  buddy->SetLocalBigPicturePath(localPath);
  SaveBuddy(buddy);
  return buddy;
}

IOrvaBuddy* COrvaMessengerData::BuddyAccountStatusUpdated(const Jvt::CStringW& jid, int32_t status,
                                                          int32_t& outChanged) {
  // Null is returned for an empty JID, the user's own and an unknown one, and outChanged is not
  // touched then. Callers should read it only with a non-null result.
  if (jid.IsEmpty() || jid == GetMyJID()) return nullptr;
  auto* buddy = dynamic_cast<COrvaBuddy*>(GetBuddyByJID(jid, 0));
  if (!buddy) {
    JVT_LOG(1) << "[COrvaMessengerData::BuddyAccountStatusUpdated] cannot find buddy with jid:" << jid;
    return nullptr;
  }
  outChanged = 0;
  // An unchanged status returns the buddy with outChanged at 0 and spares the database write.
  if (buddy->GetAccountStatus() == status) return buddy;
  buddy->SetAccountStatus(status);
  SaveBuddy(buddy);
  outChanged = 1;
  return buddy;
}

void COrvaMessengerData::SortBuddyGroupsAndBuddies(const Jvt::CStringW& localIdText, int32_t& outChanged) {
  // Without the desktop flag only the store's single list is sorted, and the group order and
  // localIdText play no part.
  if (!m_openInfo.desktopFlag) {
    m_buddyStore.SortBuddyList(this, &outChanged);
    return;
  }
  SortBuddyGroupsForStartup(m_buddyGroups);
  // A given id limits the member sort to that one group; an id that matches no group sorts no
  // members, though the groups themselves have been ordered by then.
  if (!localIdText.IsEmpty()) {
    if (CMessengerBuddyGroup* g = GetBuddyGroupByLocalIDString(localIdText)) g->SortBuddyList(this, &outChanged);
    return;
  }
  for (CMessengerBuddyGroup* g : m_buddyGroups) {
    if (!g || g->GetType() == 1 || g->GetType() == 2) continue;
    // Each group reports into its own variable, so an unchanged later group cannot wipe out an
    // earlier change. The loop only ever raises outChanged, so the caller has to start it at 0.
    int32_t changed = 0;
    g->SortBuddyList(this, &changed);
    if (changed) outChanged = 1;
  }
}

void COrvaMessengerData::SortAllBuddyGroups(int32_t& outChanged) {
  SortBuddyGroupsForStartup(m_buddyGroups);
  for (CMessengerBuddyGroup* g : m_buddyGroups) {
    if (!g) continue;
    const int32_t t = g->GetType();
    // Types 1 and 2, which the method above skips, are included here; types outside this list keep
    // their members' order.
    if (t != 0 && t != 1 && t != 2 && t != 4 && t != 60 && t != 61) continue;
    int32_t changed = 0;
    g->SortBuddyList(this, &changed);
    if (changed) outChanged = 1;
  }
}

// ---- The connection returns.

void COrvaMessengerData::ResetSessionsOnConnect() {
  // My vCard stays "changed" while its last upload failed: this is where it is retried.
  if (m_buddyStore.GetVCardHelper() && m_buddyStore.GetUploadFailedFlag()) m_buddyStore.NotifyMyVCardNeedUpload();
  // An empty resource is not passed on, so the one the database layer has stays in place.
  if (m_pMsgData && !m_loginResource.IsEmpty()) m_pMsgData->SetLoginResource(m_loginResource);
  for (COrvaChatSession* session : m_sessions) {
    if (session) session->ResetSyncStateOnConnect();
  }
  m_userData.SetBlockAllState(0);
}

// Presence resources and sync states belong to the connection that ended, so they are dropped. Of
// the groups, only those in sync state 3 go back to 0; the other states stay as they are.
void COrvaMessengerData::ResetStatesOnConnect() {
  m_buddyStore.ClearAllBuddiesResource();
  for (COrvaChatSession* session : m_sessions) {
    if (session) session->ResetSessionSyncState();
  }
  for (auto& [groupId, group] : m_groups) {
    if (group && group->syncState == 3) group->syncState = 0;
  }
}

void COrvaMessengerData::OnBuddyVCardFetched(const Jvt::CStringW& jid, const tqn_xmpp::VCardInfo_s& vcard,
                                             int32_t fetchState) {
  // The vCard is const, and its number may have to be replaced before the store takes it over,
  // hence the copy.
  tqn_xmpp::VCardInfo_s copy = vcard;
  if (COrvaBuddy* buddy = m_buddyStore.FindBuddy(jid)) {
    // An address-book contact keeps the number the address book gave it.
    CMessengerBuddyGroup* addressBook = GetAddressBookBuddyGroup(0);
    if (addressBook && addressBook->ContainsBuddy(jid) && !buddy->GetPhoneNumber().IsEmpty())
      copy.fields[1] = buddy->GetPhoneNumber();
  }
  COrvaBuddy* updated = m_buddyStore.OnFetchVCard(fetchState, copy);
  // The store may return an updated buddy for other fetch states as well; those changes are not
  // saved here.
  if (updated && (fetchState == 0 || fetchState == 3)) SaveBuddy(updated);
}

}  // namespace ns_orva_messager
