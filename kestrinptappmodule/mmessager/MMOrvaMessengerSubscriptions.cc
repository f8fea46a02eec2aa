// Making and ending contacts: adding a buddy by JID (a presence subscription whose status text is
// a small JSON object) or into the local "Favorites" and "AutoAccept" groups, removing it, the
// group-membership questions, and the handling of the subscription requests and answers that
// peers send, mirrored to my other devices as subscription sync actions.
#include <json/json.h>

#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "kestrinptappmodule/mmessager/MMBuddyGroup.h"
#include "kestrinptappmodule/mmessager/MMBuddyGroupNames.h"
#include "kestrinptappmodule/mmessager/MMContactCache.h"
#include "kestrinptappmodule/mmessager/MMNewFriendData.h"
#include "kestrinptappmodule/mmessager/MMOrvaBuddy.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMSearchData.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"
#include "kestrinptappmodule/mmessager/MMMessagerUtil.h"
#include "kestrinptappmodule/mmessager/MessagingExtras.h"
#include "kestrinptappmodule/PTAppAccessors.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/jvt_time.h"
#include "outside/websvc/kv_webservice.h"

namespace ns_orva_messager {
namespace {

using M = MessengerMember;

std::string Utf8Of(const Jvt::CStringW& w) { return Jvt::WideToUTF8(w.view()).GetString(); }

// The text as a JSON object; false (and an empty object) for anything else.
bool ParseObject(const Jvt::CStringW& text, Json::Value& out, std::string* outError = nullptr) {
  // The result is reset before anything can fail, so a caller that ignores the return value still
  // holds an empty object and not leftovers from an earlier use.
  out = Json::Value(Json::objectValue);
  if (text.IsEmpty()) return false;
  // The converted text needs a name because the parser takes two raw pointers, begin and end,
  // which must point into one string that stays alive during the call.
  const std::string utf8 = Utf8Of(text);
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  // Parsing goes into a local value, so a text that breaks off halfway leaves nothing partial in
  // the caller's object.
  Json::Value parsed;
  std::string error;
  if (!reader->parse(utf8.data(), utf8.data() + utf8.size(), &parsed, &error)) {
    if (outError != nullptr) *outError = error;
    return false;
  }
  // Valid JSON such as 5 or [1] is refused here as well. Looking up a member by name on a number
  // or an array makes jsoncpp throw, and the callers do such look-ups straight away.
  if (!parsed.isObject()) {
    if (outError != nullptr) *outError = "not a JSON object";
    return false;
  }
  out = parsed;
  return true;
}

// The members a peer's request text names: its screen name, its send time (whole seconds) and
// the e-mail it claims.
struct RequestFields {
  Jvt::CStringW name;
  Jvt::CStringW email;
  Jvt::Time time;
};

// Each member is type-checked separately, so one missing or mistyped member leaves just that field
// at its default while the others are still read. Text that is no JSON object yields all defaults,
// and callers get no error.
RequestFields FieldsOf(const Jvt::CStringW& text) {
  RequestFields f;
  Json::Value object;
  if (!ParseObject(text, object)) return f;
  // Indexing a non-const object with a missing key inserts a null member and returns it. The null
  // fails the type test, and the insertion touches only this local object.
  if (object["screenname"].isString()) f.name = Jvt::UTF8ToWide(object["screenname"].asString());
  // The division turns thousandths into the whole seconds that FromTimeT takes: a "t" of
  // 1700000000123 becomes 1700000000, and the last 123 are dropped.
  if (object["t"].isIntegral()) f.time = Jvt::Time::FromTimeT(static_cast<time_t>(object["t"].asInt64() / 1000));
  if (object["e"].isString()) f.email = Jvt::UTF8ToWide(object["e"].asString());
  return f;
}

// The screen name an answer's status text carries, empty when it carries none.
Jvt::CStringW ScreenNameOf(const Jvt::CStringW& text) { return FieldsOf(text).name; }

}  // namespace

// ---- membership questions ----

bool COrvaMessenger::IsMyFriend(const Jvt::CStringW& jid) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (data == nullptr || jid.IsEmpty()) return false;
  CMessengerBuddyGroup* friends = data->GetFriendsBuddyGroup();
  if (friends == nullptr) return false;
  for (const Jvt::CStringW& member : friends->GetBuddyJids()) {
    // JIDs are compared without regard to case, so Ann@host finds a stored ann@host. The first
    // match decides the answer and ends the loop.
    if (member.CompareNoCase(jid.GetString()) != 0) continue;
    // The look-up uses the spelling stored in the group, not the caller's. A member without a
    // buddy object counts as a friend, since nothing marks it as pending.
    IOrvaBuddy* buddy = data->GetBuddyByJID(member, 0);
    return buddy == nullptr || buddy->IsSubscriptionType1Or9() == 0;
  }
  return false;
}

int32_t COrvaMessenger::CanSubscribeBuddy(const Jvt::CStringW& jid) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  // The && binds tighter than the ?:, so missing messenger data gives 0, the same answer as a
  // plain no. The two questions below follow the same pattern.
  return data != nullptr && data->CanSubscribeBuddy(jid) ? 1 : 0;
}

int32_t COrvaMessenger::IsCompanyContact(const Jvt::CStringW& jid) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  return data != nullptr && data->IsCompanyContact(jid) ? 1 : 0;
}

int32_t COrvaMessenger::IsSeverSidePhoneContact(const Jvt::CStringW& jid) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  return data != nullptr && data->IsSeverSidePhoneContact(jid) ? 1 : 0;
}

// A contact is either a buddy with a pending subscription or a friend. The pending case must be
// asked first, because IsMyFriend answers false for it.
bool COrvaMessenger::IsMyContact(const Jvt::CStringW& jid) {
  IOrvaBuddy* buddy = GetBuddyByJid(jid, 1, 0);
  if (buddy != nullptr && buddy->IsSubscriptionType1Or9() != 0) return true;
  return IsMyFriend(jid);
}

bool COrvaMessenger::IsInFavorites(const Jvt::CStringW& jid) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (data == nullptr || jid.IsEmpty()) return false;
  CMessengerBuddyGroup* favorites = data->GetFavoritesBuddyGroup(0);
  return favorites != nullptr && favorites->ContainsBuddy(jid);
}

IOrvaBuddyGroup* COrvaMessenger::GetAnyBuddyGroupOfBuddy(const Jvt::CStringW& jid, Jvt::CStringW& outGroupId) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  CMessengerBuddyGroup* group = data != nullptr ? data->FindBuddyGroupOfBuddy(jid, true, true) : nullptr;
  // The caller's id is written only when a group was found. On a null result it keeps whatever it
  // held before, so test the returned pointer and not the id.
  if (group != nullptr) outGroupId = group->GetId();
  return group;
}

IOrvaBuddyGroup* COrvaMessenger::GetBuddyGroupOfBuddy(const Jvt::CStringW& jid, int32_t flag, int32_t flag2) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  return data != nullptr ? data->FindBuddyGroupOfBuddy(jid, flag != 0, flag2 != 0) : nullptr;
}

bool COrvaMessenger::IsPresenceVisible(const Jvt::CStringW& jid) {
  if (jid.IsEmpty()) return false;
  auto* cache = member_as<CMSGContactCache>(M::ContactCache);
  // Without a cache, or while TPV2_isValid says no, there is no restriction and every non-empty
  // JID is visible. Only otherwise do the custom groups and the organisation unit decide.
  if (cache == nullptr || !cache->TPV2_isValid()) return true;
  return IsInCustomBuddyGroup(jid) != 0 || IsBuddyInMyOrgUnit(jid);
}

// The same test as IsPresenceVisible: temporary presence off, a custom buddy group, or my
// organisation unit.
bool COrvaMessenger::IsBuddyPresenceAvailable(const Jvt::CStringW& jid) { return IsPresenceVisible(jid); }

COrvaMessengerSearchData* COrvaMessenger::GetBuddySearchData() {
  return member_as<COrvaMessengerSearchData>(M::SearchData);
}

COrvaNewFriendData* COrvaMessenger::GetNewFriendData() { return member_as<COrvaNewFriendData>(M::NewFriendData); }

bool COrvaMessenger::SendBuddyListOperation(const Jvt::CStringW& jid) {
  COrvaMMXmppWrapper* wrapper = member_as<COrvaMMXmppWrapper>(M::XmppWrapper);
  return wrapper != nullptr && wrapper->BuddyListOperation10(jid) != 0;
}

// ---- adding and removing ----

// The group's id to the user interface's buddies-added (13) or removed (14) callback.
static void NotifyGroupChange(IOrvaMessengerUI* ui, COrvaMessengerData* data, const wchar_t* groupName,
                              const Jvt::CStringW& jid, bool added) {
  if (ui == nullptr) return;
  CMessengerBuddyGroup* group = data->FindBuddyGroup(groupName, Jvt::CStringW());
  if (group == nullptr) return;
  if (added) {
    ui->UI_Slot013(group->GetId(), {jid});
  } else {
    ui->UI_Slot014(group->GetId(), {jid});
  }
}

// The group name picks one of three routes. Favorites goes through the XMPP wrapper and then into
// the local data, AutoAccept touches the local data alone, and any other name, the empty one
// included, sends a subscription request to the peer.
bool COrvaMessenger::AddBuddyByJID(const Jvt::CStringW& jid, const Jvt::CStringW& text, const Jvt::CStringW& groupName,
                                   const PeerBuddyInfo_s& peer) {
  JVT_LOG(1) << "[COrvaMessenger::AddBuddyByJID] JID:" << jid << " name:" << text << " Group:" << groupName
             << " peerBuddyName: " << peer.peerName << " peerBuddyEmail: " << peer.peerEmail;
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  COrvaMMXmppWrapper* wrapper = member_as<COrvaMMXmppWrapper>(M::XmppWrapper);
  if (data == nullptr) return false;
  if (groupName == kFavoritesGroupName) {
    // The set names all the groups the buddy is to be in, not just the new one. A friend must
    // therefore be listed under Friends again; RemoveBuddyFromBuddyGroup relies on the same rule
    // when it passes Friends alone.
    std::set<Jvt::CStringW> groups = {Jvt::CStringW(kFavoritesGroupName)};
    if (IsMyFriend(jid)) groups.insert(Jvt::CStringW(kFriendsGroupName));
    // The wrapper call comes before the local change: if it fails, the local Favorites stay as
    // they were and the interface hears nothing.
    if (wrapper == nullptr || wrapper->AllocBuddyToGroups(jid, groups, text) == 0) return false;
    if (!data->AddBuddyToFavorites(jid)) return false;
    NotifyGroupChange(m_pUI, data, kFavoritesGroupName, jid, true);
    return true;
  }
  if (groupName == kAutoAcceptGroupName) {
    if (!data->AddBuddyToAutoAccept(jid)) return false;
    NotifyGroupChange(m_pUI, data, kAutoAcceptGroupName, jid, true);
    return true;
  }
  Json::Value request;
  std::string error;
  // Text that does not parse is logged but does not stop the request. ParseObject leaves an empty
  // object behind, so the peer gets only the members added below.
  if (!text.IsEmpty() && !ParseObject(text, request, &error)) {
    JVT_LOG(1) << "[COrvaMessenger::AddBuddyByJID] parse json failed:" << error << ", json:" << text;
  }
  // With an empty text the value is still null at this point; jsoncpp turns a null value into an
  // object on the first assignment by key. An existing "t" in the caller's text is overwritten.
  request["t"] = Json::Int64(Jvt::Time::MM_Now().ToInternalValue() / 1000);
  if (IOrvaBuddy* me = GetMyself()) {
    // The e-mail is always replaced by my own, whereas a screen name supplied in the text is kept
    // and my display name only fills the gap.
    request["e"] = Utf8Of(me->GetEmail());
    if (!request.isMember("screenname")) request["screenname"] = Utf8Of(me->GetDisplayName());
  }
  Json::StreamWriterBuilder writer;
  // An empty indentation makes the writer put the whole object on a single line. It adds no line
  // end itself, so the newline is appended by hand.
  writer["indentation"] = "";
  const Jvt::CStringW json = Jvt::UTF8ToWide(Json::writeString(writer, request) + "\n");
  JVT_LOG(1) << "[COrvaMessenger::AddBuddyByJID] JID:" << jid << " json:" << json
             << " peerBuddyName: " << peer.peerName << " peerBuddyEmail: " << peer.peerEmail;
  const bool sent = wrapper != nullptr && wrapper->SubscribeBuddy(jid, json) != 0;
  // Recording waits for a successful send; otherwise my buddy list and my other devices would show
  // an open request that never went out.
  if (sent) RecordOutgoingBuddyRequest(jid, peer);
  return sent;
}

int32_t COrvaMessenger::AddBuddyByEmail(const Jvt::CStringW& eMail) {
  KV_webservice::IKVWebServiceAPI* web = PTApp_GetKVWebService();
  KV_webservice::IKVWebServiceMain* main = web != nullptr ? web->GetMain() : nullptr;
  if (main == nullptr) return 0;
  Jvt::CStringW requestId;
  const int32_t result = main->AddContactByEmail(eMail, &requestId);
  // The answer comes back with the request id and a JID but not the address, so the address is
  // kept under that id until WSResponse_AddBuddyByEmail collects it.
  PendingAddBuddyByEmailRequests[requestId] = eMail;
  JVT_LOG(2) << "[COrvaMessenger::AddBuddyByEmail], reqID:" << requestId << ", email:" << eMail;
  return result;
}

// Second half of adding by e-mail: the request id leads back to the address that was asked for. An
// unknown id is ignored, and so is a repeated answer, because the entry is erased the first time.
void COrvaMessenger::WSResponse_AddBuddyByEmail(const Jvt::CStringW& buddyJid, const Jvt::CStringW& requestId,
                                                int32_t result) {
  JVT_LOG(1) << "[COrvaMessenger::WSResponse_AddBuddyByEmail], reqID:" << requestId << ", buddyJID:" << buddyJid
             << ", result" << result;
  const auto pending = PendingAddBuddyByEmailRequests.find(requestId);
  if (pending == PendingAddBuddyByEmailRequests.end()) {
    JVT_LOG(2) << "[COrvaMessenger::WSResponse_AddBuddyByEmail], invalid reqID:" << requestId;
    return;
  }
  // The address is copied out first, since erasing the entry destroys the string that the iterator
  // refers to.
  const Jvt::CStringW eMail = pending->second;
  PendingAddBuddyByEmailRequests.erase(pending);
  if (m_pUI != nullptr) m_pUI->UI_Slot029(eMail, result);
  // The interface has been told the result either way, but only a result of 0 with a JID goes on
  // to a subscription. The empty group name selects the request route of AddBuddyByJID, and the
  // address travels along as the peer's e-mail.
  if (!buddyJid.IsEmpty() && result == 0) AddBuddyByJID(buddyJid, Jvt::CStringW(), Jvt::CStringW(), PeerBuddyInfo_s{Jvt::CStringW(), eMail});
}

// The directory search by the key in the first or the second position; the search data then
// waits for this request's answer.
static bool StartContactSearch(IOrvaMessagerUtil* util, IOrvaMessengerUI* ui, COrvaMessengerSearchData* searchData,
                               const Jvt::CStringW& key, bool firstKey) {
  if (util == nullptr) return false;
  Jvt::CStringW requestId;
  // The key fills one position and the other stays empty. A result of 0 means the search did not
  // start, so neither the interface nor the search data is touched.
  const int result = firstKey ? util->MM_CallWebService(key, Jvt::CStringW(), &requestId)
                              : util->MM_CallWebService(Jvt::CStringW(), key, &requestId);
  if (result == 0) return false;
  if (!firstKey && ui != nullptr) ui->UI_Slot027();
  if (searchData != nullptr) searchData->StartSearch(key, firstKey, requestId);
  return true;
}

bool COrvaMessenger::SearchBuddyByFirstKey(const Jvt::CStringW& key) {
  return StartContactSearch(m_pUtil, m_pUI, GetBuddySearchData(), key, true);
}

bool COrvaMessenger::SearchBuddyBySecondKey(const Jvt::CStringW& key) {
  return StartContactSearch(m_pUtil, m_pUI, GetBuddySearchData(), key, false);
}

// Only the two local groups can be left this way; any other name returns false without a change.
// Ending the contact itself is the task of RemoveBuddy.
bool COrvaMessenger::RemoveBuddyFromBuddyGroup(const Jvt::CStringW& jid, const Jvt::CStringW& groupName) {
  JVT_LOG(1) << "[COrvaMessenger::RemoveBuddyFromBuddyGroup] JID:" << jid << " groupName:" << groupName;
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  COrvaMMXmppWrapper* wrapper = member_as<COrvaMMXmppWrapper>(M::XmppWrapper);
  if (data == nullptr) return false;
  if (groupName == kFavoritesGroupName) {
    if (wrapper == nullptr) return false;
    // A friend must stay in the roster, so its groups are set to Friends alone. Someone who was
    // only a favorite has no other reason to be there and is removed from the roster entirely.
    const int32_t done = IsMyFriend(jid) ? wrapper->AllocBuddyToGroups(jid, {Jvt::CStringW(kFriendsGroupName)}, Jvt::CStringW())
                                         : wrapper->RemoveRosterBuddy(jid, 0);
    if (done == 0 || !data->RemoveBuddyFromFavorites(jid)) return false;
    NotifyGroupChange(m_pUI, data, kFavoritesGroupName, jid, false);
    return true;
  }
  if (groupName == kAutoAcceptGroupName) {
    if (!data->RemoveBuddyFromAutoAccept(jid)) return false;
    NotifyGroupChange(m_pUI, data, kAutoAcceptGroupName, jid, false);
    return true;
  }
  return false;
}

// There are two ways out. A pending buddy is dropped from the local friends group without a roster
// call; an established contact must first leave the roster, and only then are the local groups
// cleared. Both ways end with the same interface callback, while a JID that is no contact returns
// false.
bool COrvaMessenger::RemoveBuddy(const Jvt::CStringW& jid, const Jvt::CStringW& reasonText) {
  JVT_LOG(1) << "[COrvaMessenger::RemoveBuddy] JID:" << jid << " Reason:" << reasonText;
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (data == nullptr || jid.IsEmpty()) return false;
  IOrvaBuddy* buddy = data->GetBuddyByJID(jid, 0);
  if (buddy != nullptr && buddy->IsSubscriptionType1Or9() != 0) {
    JVT_LOG(1) << "[COrvaMessenger::RemoveBuddy]remove pending JID:" << jid;
    data->RemoveBuddyFromFriendsGroup(jid, 0);
  } else {
    if (!IsMyContact(jid)) return false;
    ns_im_notification::NotificationSettingMgrImpl* settings =
        m_pUtil != nullptr ? m_pUtil->MM_GetNotificationSettingMgr() : nullptr;
    // A person with a notification setting of their own is taken off that list, so that the
    // setting does not outlive the contact.
    if (settings != nullptr && settings->IsNotifyPerson(jid) != 0) {
      ns_im_notification::PersonsListUpdate_s update;
      update.removed.push_back(jid);
      settings->ApplyNotifyPersonsUpdate(update);
    }
    COrvaMMXmppWrapper* wrapper = member_as<COrvaMMXmppWrapper>(M::XmppWrapper);
    if (wrapper == nullptr || wrapper->RemoveRosterBuddy(jid, 0) == 0) return false;
    // The results of these three calls are ignored on purpose of the flow: a contact need not be
    // in each of the groups, and a miss in one must not turn the removal into a failure.
    data->RemoveBuddyFromFavorites(jid);
    data->RemoveBuddyFromFriendsGroup(jid, 0);
    data->RemoveBuddyFromAutoAccept(jid);
  }
  if (m_pUI != nullptr) m_pUI->UI_Slot024(jid, 0);
  return true;
}

// ---- requests and answers from peers ----

int32_t COrvaMessenger::OnSubscriptionRequest(const Jvt::CStringW& jid, const Jvt::CStringW& requestText) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (data == nullptr || jid.IsEmpty()) return 0;
  const RequestFields fields = FieldsOf(requestText);
  if (COrvaNewFriendData* friends = GetNewFriendData()) {
    int32_t present = 0;
    friends->SubRequest(jid, requestText, present);
  }
  // This is filled in by the call below and tells whether the stored request stayed the same. A
  // request that arrives again unchanged therefore raises no second alert.
  int32_t unchanged = 0;
  data->AddOrUpdateSubscribeRequest(unchanged, jid, 0, requestText, fields.time, 0, 0);
  IOrvaBuddy* buddy = data->GetBuddyByJID(jid, 1);
  JVT_LOG(1) << "[COrvaMessenger::OnSubscriptionRequest] Request message: " << requestText;
  // The e-mail in the request is only the peer's claim: it stays in the stored request text
  // that the user interface shows, and is never written into a buddy (where the e-mail look-up
  // would then resolve the address to whoever sent the request).
  if (buddy != nullptr) {
    RefreshBuddyVCard(jid, 0);
  } else {
    JVT_LOG(1) << "[COrvaMessenger::OnSubscriptionRequest] Add a buddy: " << fields.name << ", email:" << fields.email;
    // A sender not yet known is added under the claimed screen name, with the e-mail argument left
    // empty. The claimed address goes to the log line only.
    AddBuddy(Jvt::CStringW(), jid, fields.name, Jvt::CStringW(), 1, 0);
  }
  if (unchanged == 0 && m_pUI != nullptr) {
    SetNewRequestFlag(0);
    m_pUI->UI_Slot030(jid, requestText);
  }
  return 0;
}

// The name an answer's handler uses: the known buddy's screen name, else the one the status text
// carries (and the buddy is added under it).
static Jvt::CStringW AnswerName(COrvaMessenger* messenger, COrvaMessengerData* data, const Jvt::CStringW& jid,
                                const Jvt::CStringW& statusText, const char* logTag, IOrvaBuddy*& outKnown) {
  // The known buddy is handed back as well because callers take the e-mail from it. It stays null
  // when the buddy is added just now, and the sync action then carries an empty e-mail.
  outKnown = data->GetBuddyByJID(jid, 1);
  if (outKnown != nullptr) return outKnown->GetDisplayName();
  const Jvt::CStringW name = ScreenNameOf(statusText);
  JVT_LOG(1) << "[COrvaMessenger::" << logTag << "] Add a buddy: " << name;
  messenger->AddBuddy(Jvt::CStringW(), jid, name, Jvt::CStringW(), 1, 0);
  return name;
}

// A subscription sync action to my other devices: its kind, the JID, the name and the e-mail.
static void SendSync(COrvaMessenger* messenger, int32_t kind, const Jvt::CStringW& jid, const Jvt::CStringW& name,
                     const Jvt::CStringW& email) {
  SubscriptionSyncParam_s param;
  param.kind = kind;
  param.text1 = jid;
  param.text2 = name;
  param.text3 = email;
  messenger->SendSubscriptionSyncAction(param);
}

int32_t COrvaMessenger::OnSubscriptionAccepted(const Jvt::CStringW& jid, const Jvt::CStringW& messageText) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (data == nullptr || jid.IsEmpty()) return 0;
  if (COrvaNewFriendData* friends = GetNewFriendData()) friends->AckRequest(jid, 1);
  int32_t unchanged = 0;
  // The accepted request is my own, hence direction 1 with state 1. The request text is passed
  // empty, and the time is that of the answer.
  data->AddOrUpdateSubscribeRequest(unchanged, jid, 1, Jvt::CStringW(), Jvt::Time::Now(), 1, 0);
  data->AddBuddyToFriendBuddyGroupInDB(jid);
  SetNewRequestFlag(0);
  if (m_pUI != nullptr) m_pUI->UI_Slot031(jid);
  IOrvaBuddy* known = nullptr;
  const Jvt::CStringW name = AnswerName(this, data, jid, messageText, "OnSubscriptionAccepted", known);
  SendSync(this, 3, jid, name, known != nullptr ? known->GetEmail() : Jvt::CStringW());
  return 0;
}

// Unlike OnSubscriptionAccepted, this one has no status text to take a name from. It adds no buddy
// and does not write to the friends group in the database; for an unknown JID the sync action goes
// out with an empty name and e-mail.
int32_t COrvaMessenger::OnSubscriptionAcceptedNotify(const Jvt::CStringW& jid, int32_t aWordThatIsIgnored) {
  (void)aWordThatIsIgnored;
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (data == nullptr || jid.IsEmpty()) return 0;
  if (COrvaNewFriendData* friends = GetNewFriendData()) friends->AckRequest(jid, 1);
  int32_t unchanged = 0;
  data->AddOrUpdateSubscribeRequest(unchanged, jid, 1, Jvt::CStringW(), Jvt::Time::Now(), 1, 0);
  SetNewRequestFlag(0);
  if (m_pUI != nullptr) m_pUI->UI_Slot031(jid);
  IOrvaBuddy* known = data->GetBuddyByJID(jid, 1);
  SendSync(this, 3, jid, known != nullptr ? known->GetDisplayName() : Jvt::CStringW(),
           known != nullptr ? known->GetEmail() : Jvt::CStringW());
  return 0;
}

// The denial's code pair travels as one 64-bit value: the code in its low word, the second word
// in its high one.
int32_t COrvaMessenger::OnSubscriptionDenied(const Jvt::CStringW& jid, const Jvt::CStringW& messageText, int64_t value,
                                             const Jvt::CStringW& text) {
  (void)text;
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (data == nullptr || jid.IsEmpty()) return 0;
  // For example, 4294967720 is 1 * 2^32 + 424, so the code is 424 and the second word 1. A plain
  // 425 gives code 425 and second word 0. The cast to unsigned keeps the shift free of sign
  // extension.
  const int32_t code = static_cast<int32_t>(static_cast<uint64_t>(value) & 0xffffffffu);
  const int32_t second = static_cast<int32_t>(static_cast<uint64_t>(value) >> 32);
  // This exact pair from a JID that is no known buddy is dropped before anything is stored, shown
  // or synced. Moving the test further down would let AnswerName add that stranger as a buddy.
  if (code == 425 && second == 0 && data->GetBuddyByJID(jid, 1) == nullptr) return 0;
  if (COrvaNewFriendData* friends = GetNewFriendData()) friends->AckRequest(jid, 0);
  int32_t unchanged = 0;
  data->AddOrUpdateSubscribeRequest(unchanged, jid, 1, Jvt::CStringW(), Jvt::Time::MM_Now(), 2, 0);
  RemovePendingBuddy(jid);
  SetNewRequestFlag(0);
  if (m_pUI != nullptr) {
    // Both codes need a second word of 0 to reach the special callback, which gets 1 for 424 and 0
    // for 425. So 424 with a second word of 1 is reported as an ordinary denial.
    if ((code == 424 || code == 425) && second == 0) {
      m_pUI->UI_Slot035(jid, code == 424 ? 1 : 0);
    } else {
      m_pUI->UI_Slot032(jid);
    }
  }
  IOrvaBuddy* known = nullptr;
  const Jvt::CStringW name = AnswerName(this, data, jid, messageText, "OnSubscriptionDenied", known);
  SendSync(this, 4, jid, name, known != nullptr ? known->GetEmail() : Jvt::CStringW());
  return 0;
}

// Takes the same steps as OnSubscriptionDenied but has no code pair, so the interface always gets
// the ordinary denial. An unknown JID is not added as a buddy.
int32_t COrvaMessenger::OnSubscriptionDeniedNotify(const Jvt::CStringW& jid, int32_t ignored1, int32_t ignored2) {
  (void)ignored1;
  (void)ignored2;
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (data == nullptr || jid.IsEmpty()) return 0;
  if (COrvaNewFriendData* friends = GetNewFriendData()) friends->AckRequest(jid, 0);
  int32_t unchanged = 0;
  data->AddOrUpdateSubscribeRequest(unchanged, jid, 1, Jvt::CStringW(), Jvt::Time::MM_Now(), 2, 0);
  RemovePendingBuddy(jid);
  SetNewRequestFlag(0);
  if (m_pUI != nullptr) m_pUI->UI_Slot032(jid);
  IOrvaBuddy* known = data->GetBuddyByJID(jid, 1);
  SendSync(this, 4, jid, known != nullptr ? known->GetDisplayName() : Jvt::CStringW(),
           known != nullptr ? known->GetEmail() : Jvt::CStringW());
  return 0;
}

// My own request to a peer, once it went out: the peer is kept as a buddy under the name and
// e-mail I asked with, the request is stored as outgoing and still open, and my other devices
// are told.
void COrvaMessenger::RecordOutgoingBuddyRequest(const Jvt::CStringW& jid, const PeerBuddyInfo_s& peer) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (data == nullptr || jid.IsEmpty()) return;
  AddBuddy(Jvt::CStringW(), jid, peer.peerName, peer.peerEmail, 1, 0);
  int32_t unchanged = 0;
  // Direction 1 with state 0 marks my request as open. The handlers for the peer's answer later
  // pass the same JID and direction with state 1 or 2.
  data->AddOrUpdateSubscribeRequest(unchanged, jid, 1, Jvt::CStringW(), Jvt::Time::Now(), 0, 0);
  SendSync(this, 1, jid, peer.peerName, peer.peerEmail);
}

// A buddy whose subscription is still pending leaves "Friends" (a friend stays) and the interface
// hears it is gone.
void COrvaMessenger::RemovePendingBuddy(const Jvt::CStringW& jid) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (data == nullptr || jid.IsEmpty()) return;
  IOrvaBuddy* buddy = data->GetBuddyByJID(jid, 0);
  // The state test protects established friends: a late or repeated denial for someone already
  // accepted changes nothing here, and no removal is announced.
  if (buddy == nullptr || buddy->IsSubscriptionType1Or9() == 0) return;
  data->RemoveBuddyFromFriendsGroup(jid, 0);
  if (m_pUI != nullptr) m_pUI->UI_Slot024(jid, 0);
}

int32_t COrvaMessenger::OnBuddyListOperationResult(const Jvt::CStringW& identifier, int32_t code, int32_t subCode) {
  if (m_pUI == nullptr) return 3;
  // The || is evaluated before the ?:, so the flag is 1 for failure. Only code 200 together with
  // sub-code 0 gives 0; 200 with sub-code 5 still counts as failed.
  m_pUI->UI_Slot036(identifier, code != 200 || subCode != 0 ? 1 : 0);
  return 0;
}

// ---- link previews in received messages ----

int32_t COrvaMessenger::OnLinkPreviewNotify(const Jvt::CStringW& sessionId, const Jvt::CStringW& previewJson) {
  JVT_LOG(1) << "[COrvaMessenger::OnLinkPreviewNotify] ";
  LinkCrawlerImpl* crawler = m_pUtil != nullptr ? m_pUtil->GetLinkCrawler() : nullptr;
  // Here 3 means there is no crawler to do the work, 1 that it could not process the text, and 0
  // success. The overload below returns the same codes.
  if (crawler == nullptr) return 3;
  return crawler->ProcessMetaInfoAndNotifyPeers(sessionId, previewJson, true) ? 0 : 1;
}

int32_t COrvaMessenger::OnLinkPreviewNotify(const Jvt::CStringW& metaInfoJson) {
  JVT_LOG(1) << "[COrvaMessenger::OnLinkPreviewNotify] ";
  LinkCrawlerImpl* crawler = m_pUtil != nullptr ? m_pUtil->GetLinkCrawler() : nullptr;
  if (crawler == nullptr) return 3;
  return crawler->ReadMetaInfo(Utf8Of(metaInfoJson)) ? 0 : 1;
}

}  // namespace ns_orva_messager
