/*
 * Holds the social chat's state for the user interface: roster entries, the buddy items shown for
 * them, conversations, contact requests and the rules for permitted logins. Buddy items are made
 * from roster entries by CreateTQNBuddyItemFromXmppBuddy and matched to them by JID without regard
 * to case; a contact can have several items. Presence reaches an item through ApplyPresence, which
 * reuses, makes or updates one. The helper owns these objects and hands out plain pointers, so a
 * removed item is announced before it is deleted, and a new or changed one after its data is in
 * place.
 */
#include "kestrinptappmodule/xmpp/KVPTDataHelper.h"

#include <algorithm>
#include <new>

#include "kestrinptappmodule/PTApp/KVPTAppSink.h"
#include "kestrinptappmodule/PTAppAccessors.h"
#include "kestrinptappmodule/xmpp/TQNIMItems.h"
#include "kestrinptappmodule/xmpp/XmppManagers.h"
#include "outside/jvt/app_context.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/jvt_time.h"
#include "outside/jvt/policy.h"
#include "outside/jvt/services.h"
#include "outside/xenlink/xmpp_records.h"
#include "outside/xenlink/xmpp_client.h"
#include "platform/text/text.h"

namespace {

// The user interface's codes of the helper's object notices.
enum : int {
  // The values have gaps and go to the sink as plain numbers, so adding or reordering entries must
  // not shift them.
  kHelperBuddyUpdated = 0,
  kHelperBuddyAdded = 1,
  kHelperBuddyRemoved = 2,
  kHelperBuddyNameChanged = 3,
  kHelperMessageStored = 4,
  kHelperBuddyAvatarChanged = 7,
  kHelperListedContactsMarked = 17,
  kHelperContactRequest = 21,
  kHelperBuddySubscriptionUpdated = 22,
  kHelperContactRequestsChanged = 23,
};

// The UI sink's object notice (its slot 15): the code tells the user interface which of the
// social chat's objects the pointer is.
void HelperNotify(int code, const void* object) {
  if (IKVPTAppSink* sink = PTApp_GetUISink()) {
    // The cast merely carries the address through the sink's parameter type. Callers therefore
    // convert an object to its interface type first: once the address is a void pointer, the step
    // from the class to its interface base can no longer be made. Null is passed when a notice
    // concerns a whole list.
    sink->OnInvitationHandled(code, 0, reinterpret_cast<const InvitationEventInfo*>(object));
  }
}

bool HelperSameJid(const Jvt::CStringW& a, const Jvt::CStringW& b) {
  // The length test rejects unequal texts before the slower compare. Two empty JIDs count as the
  // same, so callers have to exclude empty ones where that matters.
  return a.GetLength() == b.GetLength() && a.CompareNoCase(b.GetString()) == 0;
}

int32_t HelperQuery(int id) {
  bool value = false;
  // A failed query counts as off: 1 needs both a successful query and a true value.
  return Jvt::QueryBooleanPolicyValueFromMemory(id, &value) != 0 && value ? 1 : 0;
}

bool HelperUpdate(int id, bool value) { return Jvt::UpdateUserSettingAsBoolean(id, value, 0); }

const wchar_t kHelperFeatureSection[] = L"FEATURE_CONTROL";

// Whether hay holds needle (already folded) without regard to case.
bool HelperContainsFolded(std::wstring_view hay, std::wstring_view needle) {
  if (needle.empty()) return true;
  // Sizes are unsigned, so without this test the subtraction below would wrap to a huge number and
  // the loop would run past the text.
  if (hay.size() < needle.size()) return false;
  // The last start at which the needle still fits: 5 characters searched for 3 gives 2, so starts
  // 0, 1 and 2 are tried.
  const size_t last = hay.size() - needle.size();
  for (size_t i = 0; i <= last; ++i) {
    if (plat::text::equal_nocase(hay.substr(i, needle.size()), needle)) return true;
  }
  return false;
}

}  // namespace

// ---- roster records ----

int32_t SocialSubscriptionState(const Jvt::CStringW& subscription, const Jvt::CStringW& ask) {
  // The codes are later compared as numbers, with values above 3 treated as subscribed: 4, 8 and 9
  // pass, while 0, 1 and 2 do not. A pending request makes a difference for "from" (9 instead of
  // 2) and for the last line (1 instead of 0), which also takes an empty or unknown subscription
  // text.
  const bool asked = ask == L"subscribe";
  if (subscription == L"both") return 8;
  if (subscription == L"to") return 4;
  if (subscription == L"from") return asked ? 9 : 2;
  return asked ? 1 : 0;
}

SocialRosterBuddy SocialRosterBuddy::FromXmpp(const tqn_xmpp::XmppBuddy& buddy) {
  SocialRosterBuddy b;
  b.jid = buddy.jid;
  b.name = buddy.name;
  b.subscription = SocialSubscriptionState(buddy.subscription, buddy.ask);
  return b;
}

bool SocialRosterBuddy::SetResourcePresence(const Jvt::CStringW& resource, int32_t presence) {
  // A presence of the bare JID (the server answering for a contact with no session) is no
  // resource: counting it as one would give the contact's first real session an item of its own.
  if (resource.IsEmpty()) return false;
  // Looked up before the assignment below, which inserts the key and would make each resource look
  // known. ApplyPresence uses the answer to tell a contact's new session from a change in an old
  // one.
  const bool fresh = resources.find(resource) == resources.end();
  resources[resource] = presence;
  return fresh;
}

int32_t SocialRosterBuddy::BestPresence() const {
  // A lower number wins: resources with 3 and 2 give 2. The start value 5 is also the answer for a
  // contact with no resources.
  int32_t best = 5;
  for (const auto& r : resources) best = std::min(best, r.second);
  return best;
}

Jvt::CStringW SocialBareJid(const Jvt::CStringW& jid) {
  // user@host/pc gives user@host; a JID without a slash comes back as it is.
  const int slash = jid.Find(L'/');
  return slash < 0 ? jid : jid.Left(slash);
}

Jvt::CStringW SocialUserIdFromJid(const Jvt::CStringW& jid) {
  // Takes the text between the first dash and the first at sign: in abc-u17@host the dash is at 3
  // and the at sign at 7, so three characters from 4 on give u17. With nothing between them, or a
  // dash that comes after the at sign, the answer is empty.
  const int dash = jid.Find(L'-');
  const int at = jid.Find(L'@');
  if (dash < 0 || at < 0 || at <= dash + 1) return Jvt::CStringW();
  return jid.Mid(dash + 1, at - dash - 1);
}

// ---- the helper ----

CKVPTDataHelper::CKVPTDataHelper() : m_ownItem(new (std::nothrow) CTQNBuddyItem) {}

CKVPTDataHelper::~CKVPTDataHelper() {
  // Items, sessions and requests are held as raw pointers and released with Delete(1); clearing
  // the vectors alone would leak them. The roster entries need no such step, as they are unique
  // pointers.
  ClearBuddyItems(true);
  ClearSessions();
  m_pendingPresences.clear();
  for (CKVIMSubscription* s : m_subscriptions) s->Delete(1);
  m_subscriptions.clear();
  m_listedContacts.clear();
}

int32_t CKVPTDataHelper::GetBuddyCount() { return static_cast<int32_t>(m_vecTQNBuddyItem.size()); }

ITQNBuddyItem* CKVPTDataHelper::GetBuddyAt(int32_t index) {
  if (index < 0 || index >= GetBuddyCount()) return nullptr;
  return m_vecTQNBuddyItem[static_cast<size_t>(index)];
}

int32_t CKVPTDataHelper::GetBuddyIndex(ITQNBuddyItem* item) {
  for (size_t i = 0; i < m_vecTQNBuddyItem.size(); ++i) {
    // Compared as interface pointers, the type the caller holds. My own item is not kept in this
    // list, so it gives -1.
    if (static_cast<ITQNBuddyItem*>(m_vecTQNBuddyItem[i]) == item) return static_cast<int32_t>(i);
  }
  return -1;
}

ITQNBuddyItem* CKVPTDataHelper::GetBuddyByJid(const Jvt::CStringW& jid, const Jvt::CStringW&) {
  // List items come before my own item, and the first match wins when a contact has several. The
  // second argument is not read.
  for (CTQNBuddyItem* item : m_vecTQNBuddyItem) {
    if (HelperSameJid(item->jid, jid)) return item;
  }
  // The empty test keeps an empty JID from matching my own item before that has a JID.
  if (m_ownItem != nullptr && !jid.IsEmpty() && HelperSameJid(m_ownItem->jid, jid)) return m_ownItem;
  return nullptr;
}

int32_t CKVPTDataHelper::SearchBuddies(const Jvt::CStringW& text, std::vector<ITQNBuddyItem*>* out) {
  if (out == nullptr) return 1;
  // The search runs on every keystroke over the whole list: each name is compared in place,
  // folded character by character as MakeLower would, instead of copying and lowering it.
  Jvt::CStringW needle(text);
  needle.MakeLower();
  const std::wstring_view n = needle.view();
  for (CTQNBuddyItem* item : m_vecTQNBuddyItem) {
    // A contact without a name is searched by its JID.
    const Jvt::CStringW& name = item->screenName.IsEmpty() ? item->jid : item->screenName;
    if (!HelperContainsFolded(name.view(), n)) continue;
    out->push_back(item);
    // Tested after the push, so an empty vector ends with at most 501 items. Items the caller
    // already had in it count too: a vector that comes in with 600 gets one more match at most.
    if (out->size() > 500) break;
  }
  return 1;
}

ITQNBuddyItem* CKVPTDataHelper::GetMyself() { return m_ownItem; }

int32_t CKVPTDataHelper::GetTotalUnreadCount() {
  int32_t n = 0;
  for (CTQNIMSession* s : m_sessions) n += s->GetUnreadCount();
  return n;
}

// ---- settings ----

int32_t CKVPTDataHelper::GetSetting1() { return HelperQuery(14); }
int32_t CKVPTDataHelper::GetSetting2() { return HelperQuery(68); }
int32_t CKVPTDataHelper::GetSetting3() { return HelperQuery(69); }
int32_t CKVPTDataHelper::GetSetting4() { return HelperQuery(70); }
int32_t CKVPTDataHelper::GetSetting5() { return HelperQuery(80); }
int32_t CKVPTDataHelper::GetSetting6() { return HelperQuery(72); }
int32_t CKVPTDataHelper::GetSetting7() { return HelperQuery(79); }
int32_t CKVPTDataHelper::GetSetting8() { return HelperQuery(71); }
int32_t CKVPTDataHelper::GetSetting9() { return HelperQuery(16); }
// A setter and its getter share one policy id, which has to be changed in both: 75 here and in
// GetSetting11, 77 for 12 and 13, 23 for 14 and 15, 22 for 16 and 17, 35 for 20 and 21.
bool CKVPTDataHelper::SetSetting10(bool value) { return HelperUpdate(75, value); }
int32_t CKVPTDataHelper::GetSetting11() { return HelperQuery(75); }
bool CKVPTDataHelper::SetSetting12(bool value) { return HelperUpdate(77, value); }
int32_t CKVPTDataHelper::GetSetting13() { return HelperQuery(77); }
bool CKVPTDataHelper::SetSetting14(bool value) { return HelperUpdate(23, value); }
int32_t CKVPTDataHelper::GetSetting15() { return HelperQuery(23); }
bool CKVPTDataHelper::SetSetting16(bool value) { return HelperUpdate(22, value); }
int32_t CKVPTDataHelper::GetSetting17() { return HelperQuery(22); }
bool CKVPTDataHelper::SetSetting20(bool value) { return HelperUpdate(35, value); }
int32_t CKVPTDataHelper::GetSetting21() { return HelperQuery(35); }
// Ids 7 and 8, read here and in GetSetting25, are also the ones CheckLoginTypeAllowed asks for
// login types 101 and 100.
int32_t CKVPTDataHelper::GetSetting24() { return HelperQuery(7); }
int32_t CKVPTDataHelper::GetSetting25() { return HelperQuery(8); }
int32_t CKVPTDataHelper::GetSetting26() { return HelperQuery(86); }

int32_t CKVPTDataHelper::GetSetting27() {
  int32_t value = 15;
  // Set again on failure, so that nothing the failed query may have written gets out as the
  // answer.
  if (Jvt::QueryInt32PolicyValueFromMemory(155, &value) == 0) value = 15;
  return value;
}

int32_t CKVPTDataHelper::NeverConfirmVideoPrivacyWhenJoinMeeting(bool* isMandatory) {
  bool value = false;
  bool forced = false;
  const int ret = Jvt::QueryBooleanPolicyValueFromMemory(61, &value, &forced);
  if (isMandatory != nullptr) *isMandatory = forced;
  JVT_LOG(1) << "[CKVPTDataHelper::NeverConfirmVideoPrivacyWhenJoinMeeting] query_ret:" << ret
             << ", value:" << (value ? 1 : 0) << ", is_mandatory:" << (forced ? 1 : 0);
  // The policy holds the opposite sense, so getter and setter both negate: passing true to the
  // setter asks for false to be stored, and a stored false reads back as 1. A query that leaves
  // value untouched gives 1 too.
  return value ? 0 : 1;
}

bool CKVPTDataHelper::SetNeverConfirmVideoPrivacyWhenJoinMeeting(bool neverConfirm) {
  JVT_LOG(1) << "[CKVPTDataHelper::SetNeverConfirmVideoPrivacyWhenJoinMeeting] never_confirm:"
             << (neverConfirm ? 1 : 0);
  return HelperUpdate(61, !neverConfirm);
}

// ---- roster ----

void CKVPTDataHelper::SetXmppBuddylist(const std::vector<tqn_xmpp::XmppBuddy>& list) {
  JVT_LOG(1) << "[CKVPTDataHelper::SetXmppBuddylist] size of m_vecXmppBuddy "
             << static_cast<int>(m_vecXmppBuddy.size());
  // Appends to the roster instead of replacing it, and the call below makes items for the whole
  // roster. Both lists should be empty beforehand if a contact is to start with one item.
  for (const auto& b : list) {
    if (b.jid.IsEmpty()) continue;
    m_vecXmppBuddy.push_back(std::make_unique<SocialRosterBuddy>(SocialRosterBuddy::FromXmpp(b)));
  }
  CreateTQNBuddyItemlist();
}

void CKVPTDataHelper::CreateTQNBuddyItemlist() {
  JVT_LOG(1) << "[CKVPTDataHelper::CreateTQNBuddyItemlist()] size of m_vecTQNBuddyItem "
             << static_cast<int>(m_vecTQNBuddyItem.size());
  for (const auto& b : m_vecXmppBuddy) CreateTQNBuddyItemFromXmppBuddy(b.get(), nullptr);
  SortTQNBuddyItemList();
}

void CKVPTDataHelper::CreateTQNBuddyItemFromXmppBuddy(SocialRosterBuddy* buddy,
                                                      std::vector<CTQNBuddyItem*>* out) {
  if (buddy == nullptr) return;
  // With login type 2 a contact has a single item, so an existing one ends the call. My own item
  // does not count as one, which lets my JID still get an item in the list. For other login types
  // a second item for the same JID is allowed; ApplyPresence relies on that for further sessions.
  if (PTApp_IsLoginType2() && GetBuddyByJid(buddy->jid, Jvt::CStringW()) != nullptr &&
      GetBuddyByJid(buddy->jid, Jvt::CStringW()) != m_ownItem) {
    return;
  }
  auto* item = new (std::nothrow) CTQNBuddyItem;
  if (item == nullptr) return;
  item->jid = buddy->jid;
  item->screenName = buddy->name;
  item->friendlyName = buddy->friendlyName;
  item->listed = IsListedJid(buddy->jid) ? 1 : 0;
  if (PTApp_IsLoginType0()) ApplySocialPictureFields(item);
  item->subscriptionState = buddy->subscription;
  // From here the list owns the item; out receives a borrowed pointer that ends with the item's
  // removal.
  m_vecTQNBuddyItem.push_back(item);
  if (out != nullptr) out->push_back(item);
  JVT_LOG(1) << "[CKVPTDataHelper::CreateTQNBuddyItemFromXmppBuddy()] buddyName=" << item->screenName
             << " isAvailable=" << (item->subscriptionState > 3 ? 1 : 0);
}

void CKVPTDataHelper::ApplySocialPictureFields(CTQNBuddyItem* item) {
  if (item->jid.IsEmpty()) return;
  const Jvt::CStringW id = SocialUserIdFromJid(item->jid);
  item->userId = id;
  // Without an id there is no picture to look up: the item keeps its empty userId and the other
  // picture fields stay as they were.
  if (id.IsEmpty()) return;
  Jvt::CStringW path;
  if (Jvt::QMGetVCardFileName(0, id.GetString(), 0, &path)) item->vCardFile = path;
  item->smallPicAddress = SocialSmallPictureAddress(id);
}

std::vector<CTQNBuddyItem*> CKVPTDataHelper::AddXmppBuddy(const tqn_xmpp::XmppBuddy& buddy) {
  JVT_LOG(1) << "[CKVPTDataHelper::AddXmppBuddy] size of m_vecXmppBuddy "
             << static_cast<int>(m_vecXmppBuddy.size());
  std::vector<CTQNBuddyItem*> made;
  if (buddy.jid.IsEmpty()) return made;
  SocialRosterBuddy* entry = FindRosterBuddy(buddy.jid);
  if (entry == nullptr) {
    m_vecXmppBuddy.push_back(std::make_unique<SocialRosterBuddy>(SocialRosterBuddy::FromXmpp(buddy)));
    // Points at the heap object and not at the vector's slot, so it stays valid when the roster
    // grows.
    entry = m_vecXmppBuddy.back().get();
  }
  // Has to come before the new item is made. Otherwise the item of the pending request would stay
  // beside it, and with login type 2 would stop the new one from being made at all.
  RemoveRequestedItems(buddy.jid);
  CreateTQNBuddyItemFromXmppBuddy(entry, &made);
  SortTQNBuddyItemList();
  for (CTQNBuddyItem* item : made) HelperNotify(kHelperBuddyAdded, static_cast<ITQNBuddyItem*>(item));
  return made;
}

void CKVPTDataHelper::SortTQNBuddyItemList() {
  JVT_LOG(1) << "[CKVPTDataHelper::SortTQNBuddyItemList]";
  // No item is moved here; the call just notes that a sort is wanted. The time is set while it is
  // still 0, so a burst of changes keeps the time of the first one.
  if (m_countSortRequests) ++m_sortRequests;
  if (m_firstSortRequest == 0) m_firstSortRequest = Jvt::CTime::GetTickCount();
}

SocialRosterBuddy* CKVPTDataHelper::FindRosterBuddy(const Jvt::CStringW& jid) {
  for (const auto& b : m_vecXmppBuddy) {
    if (HelperSameJid(b->jid, jid)) return b.get();
  }
  return nullptr;
}

void CKVPTDataHelper::RemoveXmppBuddy(const Jvt::CStringW& jid) {
  // Frees the roster entry, so pointers from FindRosterBuddy to it end here. Shown items stay;
  // RemoveBuddyItems takes them away and reads the entry's JID, so it has to run first when it is
  // given this entry.
  m_vecXmppBuddy.erase(std::remove_if(m_vecXmppBuddy.begin(), m_vecXmppBuddy.end(),
                                      [&](const auto& b) { return HelperSameJid(b->jid, jid); }),
                       m_vecXmppBuddy.end());
}

void CKVPTDataHelper::ClearBuddyItems(bool deleteOwnItem) {
  // Sends no removal notices, unlike RemoveBuddyItems: item pointers the user interface still
  // holds end here without a word. The listed contacts go as well, even when my own item is kept.
  for (CTQNBuddyItem* item : m_vecTQNBuddyItem) item->Delete(1);
  m_vecTQNBuddyItem.clear();
  if (deleteOwnItem && m_ownItem != nullptr) {
    m_ownItem->Delete(1);
    m_ownItem = nullptr;
  }
  m_listedContacts.clear();
}

void CKVPTDataHelper::ClearSessions() {
  for (CTQNIMSession* s : m_sessions) s->Delete(1);
  m_sessions.clear();
}

void CKVPTDataHelper::SetMyJid(const Jvt::CStringW& jid) {
  // My own item is missing after ClearBuddyItems(true), so it is made again when needed.
  if (m_ownItem == nullptr) m_ownItem = new (std::nothrow) CTQNBuddyItem;
  if (m_ownItem == nullptr) return;
  m_ownItem->jid = jid;
  // A user id that is already known wins over the one in the new JID.
  if (!m_myUserId.IsEmpty()) {
    m_ownItem->userId = m_myUserId;
    return;
  }
  const Jvt::CStringW id = SocialUserIdFromJid(jid);
  if (id.IsEmpty()) return;
  m_myUserId = id;
  m_ownItem->userId = id;
  if (PTApp_IsLoginType0()) m_ownItem->smallPicAddress = SocialSmallPictureAddress(id);
}

void CKVPTDataHelper::RemoveBuddyItems(const SocialRosterBuddy& buddy) {
  // A copy, so the key stays usable even if the receiver of a notice below removes the roster
  // entry that buddy refers to.
  const Jvt::CStringW jid = buddy.jid;
  for (size_t i = 0; i < m_vecTQNBuddyItem.size();) {
    CTQNBuddyItem* item = m_vecTQNBuddyItem[i];
    if (!HelperSameJid(item->jid, jid)) {
      ++i;
      continue;
    }
    // The notice goes out while the item is still alive and in the list. The index stays put after
    // the erase because the next item moves into this slot: matches at 1 and 2 are both removed
    // with i at 1.
    HelperNotify(kHelperBuddyRemoved, static_cast<ITQNBuddyItem*>(item));
    m_vecTQNBuddyItem.erase(m_vecTQNBuddyItem.begin() + static_cast<std::ptrdiff_t>(i));
    item->Delete(1);
  }
}

void CKVPTDataHelper::RemoveRequestedItems(const Jvt::CStringW& jid) {
  for (size_t i = 0; i < m_vecTQNBuddyItem.size();) {
    CTQNBuddyItem* item = m_vecTQNBuddyItem[i];
    // Spares items of the same JID that are not waiting for an answer. The removal then follows
    // the same order as in RemoveBuddyItems.
    if (!HelperSameJid(item->jid, jid) || !item->IsSubscriptionRequested()) {
      ++i;
      continue;
    }
    HelperNotify(kHelperBuddyRemoved, static_cast<ITQNBuddyItem*>(item));
    m_vecTQNBuddyItem.erase(m_vecTQNBuddyItem.begin() + static_cast<std::ptrdiff_t>(i));
    item->Delete(1);
  }
}

void CKVPTDataHelper::SetBuddyFriendlyName(const SocialRosterBuddy& buddy, const Jvt::CStringW& name) {
  for (CTQNBuddyItem* item : m_vecTQNBuddyItem) {
    if (!HelperSameJid(item->jid, buddy.jid)) continue;
    // Goes on through the whole list, since a contact with several sessions has an item for each.
    item->friendlyName = name;
    HelperNotify(kHelperBuddyNameChanged, static_cast<ITQNBuddyItem*>(item));
  }
}

void CKVPTDataHelper::SetBuddyAvatar(const SocialRosterBuddy& buddy, const Jvt::CStringW& path) {
  for (CTQNBuddyItem* item : m_vecTQNBuddyItem) {
    if (!HelperSameJid(item->jid, buddy.jid)) continue;
    item->avatarPath = path;
    // For this login type the shown name is refreshed along with the picture, with the friendly
    // name preferred and the roster name as fallback. Two notices then go out, the name first.
    if (PTApp_IsLoginType2()) {
      item->screenName = buddy.friendlyName.IsEmpty() ? buddy.name : buddy.friendlyName;
      HelperNotify(kHelperBuddyNameChanged, static_cast<ITQNBuddyItem*>(item));
    }
    HelperNotify(kHelperBuddyAvatarChanged, static_cast<ITQNBuddyItem*>(item));
    // The first matching item takes the picture and ends the search.
    return;
  }
}

void CKVPTDataHelper::RefreshBuddy(const tqn_xmpp::XmppBuddy& buddy) {
  SocialRosterBuddy* entry = FindRosterBuddy(buddy.jid);
  const SocialRosterBuddy fresh = SocialRosterBuddy::FromXmpp(buddy);
  if (entry != nullptr) {
    entry->subscription = fresh.subscription;
    // An update without a name keeps the known one, both here and in the shown item below.
    if (!fresh.name.IsEmpty()) entry->name = fresh.name;
  }
  CTQNBuddyItem* item = nullptr;
  for (CTQNBuddyItem* i : m_vecTQNBuddyItem) {
    if (HelperSameJid(i->jid, buddy.jid)) {
      item = i;
      break;
    }
  }
  if (item == nullptr) return;
  item->subscriptionState = fresh.subscription;
  if (!fresh.name.IsEmpty()) item->screenName = fresh.name;
  // A state above 3, such as 4 for "to" or 8 for "both", settles a contact request still waiting
  // for this JID. The notice carries null because the list of requests changed and the dropped
  // request no longer exists.
  if (item->subscriptionState > 3 && FindSubscriptionRequest(buddy.jid) != nullptr) {
    DropSubscriptionRequest(buddy.jid);
    HelperNotify(kHelperContactRequestsChanged, nullptr);
  }
  SortTQNBuddyItemList();
  HelperNotify(kHelperBuddySubscriptionUpdated, static_cast<ITQNBuddyItem*>(item));
}

void CKVPTDataHelper::SetSubscriptionState(const Jvt::CStringW& jid, int32_t state) {
  for (CTQNBuddyItem* item : m_vecTQNBuddyItem) {
    // Sets each item of the contact and the roster entry alike, so that items made later from the
    // entry start with the same state. No notice is sent from here.
    if (HelperSameJid(item->jid, jid)) item->subscriptionState = state;
  }
  if (SocialRosterBuddy* entry = FindRosterBuddy(jid)) entry->subscription = state;
}

// ---- presence ----

void CKVPTDataHelper::QueuePresence(const Jvt::CStringW& jid, const Jvt::CStringW& resource,
                                    const SocialPresence& record) {
  m_pendingPresences.push_back({jid, resource, record});
}

void CKVPTDataHelper::FlushPendingPresences() {
  // The queue is emptied before the loop, so a presence queued while these are applied lands in
  // the fresh list and cannot disturb the iteration.
  std::vector<PendingPresence> pending;
  pending.swap(m_pendingPresences);
  for (const PendingPresence& p : pending) {
    // A presence whose JID is still not in the roster at this point is dropped.
    if (SocialRosterBuddy* b = FindRosterBuddy(p.jid)) ApplyPresence(b, p.resource, p.record);
  }
}

void CKVPTDataHelper::ApplyPresence(SocialRosterBuddy* buddy, const Jvt::CStringW& resource,
                                    SocialPresence record) {
  if (buddy == nullptr) return;
  const bool google = PTApp_IsLoginType2() != 0;
  bool newResource = buddy->SetResourcePresence(resource, record.presence);
  if (google) {
    // One item stands for the contact's sessions together, so it shows the best presence among
    // them: sessions at 3 and 1 give 1. If the item shows that already, a sort is noted and no
    // notice goes out.
    record.presence = buddy->BestPresence();
    ITQNBuddyItem* shown = GetBuddyByJid(buddy->jid, Jvt::CStringW());
    if (shown != nullptr && shown->GetPresence() == record.presence) {
      SortTQNBuddyItemList();
      return;
    }
    // Leads to the update branch below, because with this login type a new session must not get an
    // item of its own.
    newResource = false;
  }
  CTQNBuddyItem* updated = nullptr;
  if (newResource) {
    // The item made from the roster has no resource yet, and the contact's first session takes it
    // over. When a second session appears no such item is left, so it gets a new one: a contact
    // online with two resources ends up with two items.
    for (CTQNBuddyItem* item : m_vecTQNBuddyItem) {
      if (HelperSameJid(item->jid, buddy->jid) && !item->hasResource) {
        updated = item;
        break;
      }
    }
    if (updated != nullptr) {
      updated->resource = resource;
      updated->hasResource = 1;
      updated->presence = record.presence;
      updated->capability = record.capability;
      SortTQNBuddyItemList();
      HelperNotify(kHelperBuddyUpdated, static_cast<ITQNBuddyItem*>(updated));
    } else {
      std::vector<CTQNBuddyItem*> made;
      CreateTQNBuddyItemFromXmppBuddy(buddy, &made);
      // The new item could not be allocated; the resource stays recorded in the roster entry.
      if (made.empty()) return;
      updated = made.front();
      updated->resource = resource;
      updated->hasResource = 1;
      updated->presence = record.presence;
      updated->capability = record.capability;
      SortTQNBuddyItemList();
      HelperNotify(kHelperBuddyAdded, static_cast<ITQNBuddyItem*>(updated));
    }
  } else {
    for (CTQNBuddyItem* item : m_vecTQNBuddyItem) {
      if (HelperSameJid(item->jid, buddy->jid)) {
        updated = item;
        break;
      }
    }
    // My own item is the fallback when the list has none for this JID.
    if (updated == nullptr && m_ownItem != nullptr && HelperSameJid(m_ownItem->jid, buddy->jid)) {
      updated = m_ownItem;
    }
    if (updated == nullptr) return;
    // The bare JID's presence keeps the item's resource.
    if (!google && !resource.IsEmpty()) {
      updated->resource = resource;
      updated->hasResource = 1;
    }
    updated->presence = record.presence;
    updated->capability = record.capability;
    SortTQNBuddyItemList();
    HelperNotify(kHelperBuddyUpdated, static_cast<ITQNBuddyItem*>(updated));
  }
  if (m_vecXmppBuddy.size() > 50 && record.capability == 0 && PTApp_IsLoginType0()) {
    // Limits the picture requests made on presence with a large roster. The counter rises before
    // the test, so counting from 0 the first 49 qualifying presences ask for a picture and later
    // ones do not.
    ++m_avatarCounter;
    if (m_avatarCounter < 50) {
      if (CTQNPTXmppMgr* mgr = PTApp_GetXmppMgr()) {
        mgr->FetchBuddyAvatar(updated, true, Jvt::CTime::GetTickCount());
      }
    }
  }
}

// ---- sessions and messages ----

// A conversation is with a user, whichever of the user's sessions wrote: sessions are keyed by
// the bare JID (the client hands over the sender's full JID).
CTQNIMSession* CKVPTDataHelper::GetIMSession(const Jvt::CStringW& jid) {
  const Jvt::CStringW bare = SocialBareJid(jid);
  for (CTQNIMSession* s : m_sessions) {
    if (HelperSameJid(s->jid, bare)) return s;
  }
  return nullptr;
}

CTQNIMSession* CKVPTDataHelper::FindOrCreateSession(const Jvt::CStringW& jid) {
  if (CTQNIMSession* s = GetIMSession(jid)) return s;
  auto* s = new (std::nothrow) CTQNIMSession;
  if (s == nullptr) return nullptr;
  // Stored without the resource, as GetIMSession compares bare JIDs. With user@host/pc stored
  // here, the next message from the same user would find no session and open another.
  s->jid = SocialBareJid(jid);
  m_sessions.push_back(s);
  return s;
}

CTQNIMMessage* CKVPTDataHelper::StoreIMMessage(const tqn_xmpp::XmppMessageData& record,
                                               int32_t notified, bool outgoing) {
  if (record.body.IsEmpty()) return nullptr;
  auto* m = new (std::nothrow) CTQNIMMessage;
  if (m == nullptr) return nullptr;
  m->from = record.from;
  m->to = record.to;
  m->body = record.body;
  m->notified = notified;
  m->offline = record.offline;
  m->timeText = record.timeText;
  if (outgoing) m->unread = 0;
  Jvt::CStringW key = record.conversation;
  // The fallback key is the other side of the conversation: the receiver of a sent message, the
  // sender of a received one.
  if (key.IsEmpty()) key = outgoing ? record.to : record.from;
  CTQNIMSession* session = key.IsEmpty() ? nullptr : FindOrCreateSession(key);
  if (session == nullptr) {
    // Without a session nothing would own the message, so it is released here.
    m->Delete(1);
    return nullptr;
  }
  session->messages.push_back(m);
  HelperNotify(kHelperMessageStored, static_cast<ITQNIMMessage*>(m));
  return m;
}

CTQNIMMessage* CKVPTDataHelper::CreateIMMessage(const Jvt::CStringW& jid) {
  if (jid.IsEmpty()) return nullptr;
  CTQNIMSession* session = FindOrCreateSession(jid);
  if (session == nullptr) return nullptr;
  auto* m = new (std::nothrow) CTQNIMMessage;
  // The message goes in blank and without a notice; filling it in is up to the caller. The session
  // owns it and stays in the list even when the message could not be made.
  if (m != nullptr) session->messages.push_back(m);
  return m;
}

// ---- contact requests ----

CKVIMSubscription* CKVPTDataHelper::FindSubscriptionRequest(const Jvt::CStringW& jid) {
  for (CKVIMSubscription* s : m_subscriptions) {
    if (HelperSameJid(s->jid, jid)) return s;
  }
  return nullptr;
}

CKVIMSubscription* CKVPTDataHelper::AddSubscriptionRequest(const Jvt::CStringW& jid) {
  if (jid.IsEmpty()) return nullptr;
  // A repeated request reuses the stored one, so a JID is listed once, but the notice below goes
  // out each time.
  CKVIMSubscription* s = FindSubscriptionRequest(jid);
  if (s == nullptr) {
    s = new (std::nothrow) CKVIMSubscription;
    if (s == nullptr) return nullptr;
    s->jid = jid;
    s->text = jid;
    m_subscriptions.push_back(s);
  }
  HelperNotify(kHelperContactRequest, static_cast<IKVIMSubscription*>(s));
  return s;
}

void CKVPTDataHelper::DropSubscriptionRequest(const Jvt::CStringW& jid) {
  for (size_t i = 0; i < m_subscriptions.size();) {
    if (!HelperSameJid(m_subscriptions[i]->jid, jid)) {
      ++i;
      continue;
    }
    // Taken out of the list before it is deleted, so the list holds no dead pointer. A notice is
    // left to the caller, as RefreshBuddy shows.
    CKVIMSubscription* s = m_subscriptions[i];
    m_subscriptions.erase(m_subscriptions.begin() + static_cast<std::ptrdiff_t>(i));
    s->Delete(1);
  }
}

int32_t CKVPTDataHelper::GetSubscriptionRequests(std::vector<IKVIMSubscription*>* out) {
  if (out != nullptr) {
    // Appends borrowed pointers to what out already holds; they end when DropSubscriptionRequest
    // removes the request. The count comes back even when out is null.
    for (CKVIMSubscription* s : m_subscriptions) out->push_back(s);
  }
  return static_cast<int32_t>(m_subscriptions.size());
}

// ---- listed contacts ----

void CKVPTDataHelper::SetListedContacts(const std::vector<Jvt::CStringW>* contacts) {
  m_listedContacts.clear();
  if (contacts != nullptr) m_listedContacts = *contacts;
}

void CKVPTDataHelper::MarkListedContacts() {
  if (m_listedContacts.empty() || m_vecTQNBuddyItem.empty()) return;
  // The mark is set and not taken away here, so an item marked for an earlier list keeps it. One
  // notice follows the whole pass, whether or not an item matched.
  for (const Jvt::CStringW& entry : m_listedContacts) {
    for (CTQNBuddyItem* item : m_vecTQNBuddyItem) {
      if (HelperSameJid(item->jid, entry)) item->listed = 1;
    }
    if (m_ownItem != nullptr && HelperSameJid(m_ownItem->jid, entry)) m_ownItem->listed = 1;
  }
  HelperNotify(kHelperListedContactsMarked, nullptr);
}

bool CKVPTDataHelper::IsListedJid(const Jvt::CStringW& jid) const {
  for (const Jvt::CStringW& entry : m_listedContacts) {
    // The entry may stand anywhere in the JID, so user@host also matches user@host/pc. Empty
    // entries are skipped because an empty text could be found in any JID.
    if (!entry.IsEmpty() && jid.Find(entry.GetString()) >= 0) return true;
  }
  return false;
}

// ---- login rules ----

void CKVPTDataHelper::QFCUpdated(const Jvt::CStringW& flags) {
  int64_t value = 0;
  // Empty text or text that is not a number leaves the login rules as they are.
  if (flags.IsEmpty() || !Jvt::StringToInt64(flags.view(), &value)) return;
  Jvt::IAppContext* ctx = Jvt::GetAppContext();
  // The value is a set of bits: 4 turns off Facebook, 2 turns off Google, and 6 does both. A bit
  // that is missing does not turn a login on again, since the flags are set here and not cleared.
  if ((value & 4) != 0) {
    JVT_LOG(1) << "[CKVPTDataHelper::QFCUpdated] Disable facebook login, qfc:" << flags;
    m_facebookLoginDisabled = 1;
    m_facebookLoginDisabledSaved = 1;
    if (ctx != nullptr) ctx->WriteInt32(L"feature.login.disable.facebook", 1, kHelperFeatureSection);
  }
  if ((value & 2) != 0) {
    JVT_LOG(1) << "[CKVPTDataHelper::QFCUpdated] Disable google login, qfc:" << flags;
    m_googleLoginDisabled = 1;
    m_googleLoginDisabledSaved = 1;
    if (ctx != nullptr) ctx->WriteInt32(L"feature.login.disable.google", 1, kHelperFeatureSection);
  }
}

void CKVPTDataHelper::SetRestrictedLoginDomain(const Jvt::CStringW& list) {
  m_restrictedLoginDomain = list;
  m_restrictedLoginDomain.MakeLower();
  m_allowedDomains.clear();
  if (m_restrictedLoginDomain.IsEmpty()) return;
  const std::wstring& text = m_restrictedLoginDomain.str();
  size_t start = 0;
  // With "b.org&@c.net" the pieces are b.org, stored as @b.org, and @c.net, stored as it is. The
  // last piece ends at the text's size, which puts start one past it and ends the loop. A trailing
  // & gives one more, empty piece, which the length test drops.
  while (start <= text.size()) {
    size_t end = text.find(L'&', start);
    if (end == std::wstring::npos) end = text.size();
    Jvt::CStringW piece(text.substr(start, end - start));
    piece.Trim();
    if (piece.GetLength() > 2) {
      if (piece.GetAt(0) != L'@') piece = Jvt::CStringW(L"@") + piece;
      m_allowedDomains.insert(piece);
      JVT_LOG(1) << "[CKVPTDataHelper::SetRestrictedLoginDomain] Add:" << piece;
    }
    start = end + 1;
  }
}

bool CKVPTDataHelper::CanLoginWith(const Jvt::CStringW& email) {
  // Without allowed domains there is no restriction, and even an empty address passes.
  if (m_allowedDomains.empty()) return true;
  if (email.IsEmpty()) return false;
  Jvt::CStringW address(email);
  address.Trim();
  address.MakeLower();
  const int at = address.ReverseFind(L'@');
  if (at < 0) {
    JVT_LOG(3) << "[CKVPTDataHelper::CanLoginWith] Wrong email format:" << address;
    return false;
  }
  if (m_allowedDomains.count(address.Mid(at)) != 0) return true;
  JVT_LOG(2) << "[CKVPTDataHelper::CanLoginWith] Restricted email:" << address;
  return false;
}

// Disabled by a restricted domain list (these identities carry no e-mail to test), by the web's
// feature control, or by the host's policy.
int32_t CKVPTDataHelper::IsGoogleLoginDisabled() {
  if (!m_restrictedLoginDomain.IsEmpty() || m_googleLoginDisabled != 0) return 1;
  // The policy is asked last, so it can add a ban but not lift one set by the domain list or the
  // feature flag.
  return HelperQuery(5);
}

int32_t CKVPTDataHelper::IsFacebookLoginDisabled() {
  if (!m_restrictedLoginDomain.IsEmpty() || m_facebookLoginDisabled != 0) return 1;
  return HelperQuery(6);
}

bool CKVPTDataHelper::CheckLoginTypeAllowed(const Jvt::CStringW& loginType, int32_t* error) {
  int32_t err = 0;
  bool allowed = true;
  // Refused without an error code, so *error stays as the caller left it.
  if (loginType.IsEmpty()) {
    allowed = false;
  } else if (loginType == L"0" || loginType == L"1" || loginType == L"2") {
    const bool facebook = loginType == L"0";
    if (facebook ? IsFacebookLoginDisabled() : IsGoogleLoginDisabled()) {
      err = facebook ? 6003 : 6002;
      // Replaces the code for the single provider: with a domain list in force, a refused type 0
      // gives 6001 instead of 6003, and types 1 and 2 give 6001 instead of 6002.
      if (!m_allowedDomains.empty()) err = 6001;
      allowed = false;
    }
  } else if (loginType == L"101") {
    if (HelperQuery(7)) {
      err = 6004;
      allowed = false;
    }
  } else if (loginType == L"100") {
    if (HelperQuery(8)) {
      err = 6005;
      allowed = false;
    }
  }
  // Written just on a refusal that has a code, so the caller should set *error beforehand. A login
  // type not named above passes as allowed.
  if (!allowed && err != 0 && error != nullptr) *error = err;
  return allowed;
}

// ---- my own item ----

Jvt::CStringW CKVPTDataHelper::GetMyJID() {
  // Empty when my own item is missing, as it is after ClearBuddyItems(true) until SetMyJid makes
  // it again.
  return m_ownItem != nullptr ? m_ownItem->jid : Jvt::CStringW();
}

Jvt::CStringW CKVPTDataHelper::GetMyDisplayName() {
  return m_ownItem != nullptr ? m_ownItem->GetDisplayName() : Jvt::CStringW();
}

void CKVPTDataHelper::SetMyAvatarPath(const Jvt::CStringW& path) {
  // Goes to vCardFile, the field ApplySocialPictureFields fills for contacts, and not to
  // avatarPath, which SetBuddyAvatar sets.
  if (m_ownItem != nullptr) m_ownItem->vCardFile = path;
}

void CKVPTDataHelper::SetMyScreenName(const Jvt::CStringW& name) {
  // An empty name is ignored, so the last known one stays.
  if (m_ownItem != nullptr && !name.IsEmpty()) m_ownItem->screenName = name;
}
