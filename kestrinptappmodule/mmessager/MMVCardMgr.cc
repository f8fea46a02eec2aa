/*
 * Keeps the buddy records in three structures that have to change together: the ordered map that
 * owns them, the hash for look-ups by JID, and the JID list that carries the sorted order.
 * AddBuddy, RenameBuddyJid and Clear make those changes and call MapChanged, so that the next
 * FindBuddyWithNumber rebuilds its flat number index. Fetched vCards enter through OnFetchVCard,
 * which updates the record and then uses the vCard helper for the UI notice and the avatar
 * download. The user's own texts come from the profile source through caching getters and leave
 * through NotifyMyVCardNeedUpload.
 */
#include "kestrinptappmodule/mmessager/MMVCardMgr.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "kestrinptappmodule/calendar/QMPhoneNumberHelper.h"
#include "kestrinptappmodule/mmessager/MMMessengerInterfaces.h"
#include "outside/jvt/jvt_log.h"

namespace ns_orva_messager {
namespace {

bool FileHasData(const Jvt::CStringW& path) {
  if (path.IsEmpty()) return false;
  std::error_code ec;
  // The error_code overload keeps a missing file from throwing. On failure it returns the largest
  // uintmax_t, which would pass the size test, so ec has to be looked at too.
  auto size = std::filesystem::file_size(
      std::filesystem::path(std::string(Jvt::WideToUTF8(path.view()).view())), ec);
  return !ec && size > 0;
}

}  // namespace

// ---- my own record ----

COrvaVCardMgrMyself::COrvaVCardMgrMyself() : m_myPbx(new CCloudSIPCallNumber) {}

COrvaVCardMgrMyself::~COrvaVCardMgrMyself() { delete m_myPbx; }

// The reference is to the cache, so its text changes under the caller when a later call reads a
// new value; copy it to compare old with new. The phone and name getters below work the same way.
const Jvt::CStringW& COrvaVCardMgrMyself::GetJid() const {
  if (m_profileSource) m_cachedJid = m_profileSource->GetMyJid(m_accountIndex);
  return m_cachedJid;
}

const Jvt::CStringW& COrvaVCardMgrMyself::GetPhoneNumber() const {
  if (m_profileSource) m_cachedPhoneNumber = m_profileSource->GetMyPhoneNumber();
  return m_cachedPhoneNumber;
}

const Jvt::CStringW& COrvaVCardMgrMyself::GetFirstName() const {
  if (m_profileSource) m_cachedFirstName = m_profileSource->GetMyFirstName();
  return m_cachedFirstName;
}

const Jvt::CStringW& COrvaVCardMgrMyself::GetLastName() const {
  if (m_profileSource) m_cachedLastName = m_profileSource->GetMyLastName();
  return m_cachedLastName;
}

Jvt::CStringW COrvaVCardMgrMyself::GetEmail() const {
  if (m_profileSource) m_cachedEmail = m_profileSource->GetMyEmail();
  return m_cachedEmail;
}

Jvt::CStringW COrvaVCardMgrMyself::GetLocalAvatarPath() {
  if (m_profileSource) m_cachedLocalAvatarPath = m_profileSource->GetMyLocalAvatarPath();
  return m_cachedLocalAvatarPath;
}

Jvt::CStringW COrvaVCardMgrMyself::GetDisplayName() const {
  if (m_profileSource && m_owner && m_owner->MsgContext_Slot00())
    return m_profileSource->GetMyScreenName();
  return JoinNames(GetFirstName(), GetLastName());
}

void COrvaVCardMgrMyself::SetPbxNumber(const Jvt::CStringW& json) {
  if (!m_myPbx) return;
  if (json.IsEmpty()) {
    m_myPbx->Clear();
    m_pbxNumberText.Empty();
    return;
  }
  // The text is kept before it is parsed, so GetPbxNumberText gives what was passed in even when
  // the parse fails.
  m_pbxNumberText = json;
  if (!ParsePbxNumberJson(json, m_myPbx))
    JVT_LOG(3) << "[COrvaVCardMgr::CMyself::::SetPbxNumber] failed due to invalid data.";
}

// ---- the manager ----

COrvaVCardMgr::COrvaVCardMgr() : m_creationTime(Jvt::Time::Now()) {}

COrvaVCardMgr::~COrvaVCardMgr() {
  m_vcardHelper = nullptr;
  Clear();
}

void COrvaVCardMgr::AddBuddy(COrvaBuddy* buddy) {
  if (!buddy) return;
  // The list holds each JID of the map once: a second entry would take the place of a buddy in
  // the walk over the alerts, which stops at the number of map entries.
  if (m_buddies.emplace(buddy->GetJid(), buddy).second) {
    m_byJid.emplace(buddy->GetJid().str(), buddy);
    m_jidList.push_back(buddy->GetJid());
    MapChanged();
  }
}

COrvaBuddy* COrvaVCardMgr::FindBuddy(const Jvt::CStringW& jid) const {
  if (jid.IsEmpty()) return nullptr;
  auto it = m_byJid.find(jid.str());
  return it == m_byJid.end() ? nullptr : it->second;
}

// The index counts positions in m_jidList, so it may mean another buddy once SortBuddyList has
// run.
COrvaBuddy* COrvaVCardMgr::GetAvailableAlertBuddyAt(int32_t index) const {
  // The list holds one JID per map entry; both bounds keep a stray index off the list's end.
  if (index < 0 || static_cast<size_t>(index) >= m_buddies.size() ||
      static_cast<size_t>(index) >= m_jidList.size())
    return nullptr;
  return FindBuddy(m_jidList[static_cast<size_t>(index)]);
}

COrvaBuddy* COrvaVCardMgr::FindBuddyByPhoneNumber(const Jvt::CStringW& number) const {
  // An empty number would match the first buddy whose phone field is empty.
  if (number.IsEmpty()) return nullptr;
  for (const auto& [jid, buddy] : m_buddies)
    if (buddy->GetVCard().fields[1] == number) return buddy;
  return nullptr;
}

COrvaBuddy* COrvaVCardMgr::FindBuddyByAltPhoneNumber(const Jvt::CStringW& number) const {
  if (number.IsEmpty()) return nullptr;
  for (const auto& [jid, buddy] : m_buddies)
    if (buddy->GetVCard().fields[2] == number) return buddy;
  return nullptr;
}

void COrvaVCardMgr::FindBuddiesByEmail(const Jvt::CStringW& email,
                                       std::vector<Jvt::CStringW>& outJids) const {
  outJids.clear();
  if (email.IsEmpty()) return;
  for (const auto& [jid, buddy] : m_buddies)
    if (buddy->GetEmail() == email) outJids.push_back(jid);
}

COrvaBuddy* COrvaVCardMgr::FindBuddyWithPbxNumber(OrvaPhoneNumber::IQMPhoneNumberHelper* helper,
                                                  const Jvt::CStringW& number) const {
  if (number.IsEmpty()) return nullptr;
  if (!helper) {
    JVT_LOG(1) << "[COrvaVCardMgr::FindBuddyWithPbxNumber] phone number helper is null";
    return nullptr;
  }
  const Jvt::CStringW noHint;
  for (const auto& [jid, buddy] : m_buddies) {
    ICloudSIPCallNumber* pbx = buddy->GetCloudSIPCallNumber();
    if (!pbx) continue;
    for (const auto& direct : pbx->GetDirectNumbers()) {
      Jvt::CStringW rendered;
      if (helper->GetE164Number(rendered, direct, noHint, noHint) && rendered == number)
        return buddy;
    }
    if (pbx->GetExtension() == number) {
      if (HaveMyPbxNumber()) {
        if (m_myPbx->IsSameCompany(pbx->GetCompanyNumber())) return buddy;
      } else {
        JVT_LOG(1) << "[COrvaVCardMgr::FindBuddyWithPbxNumber], find a buddy's ext number ,but "
                      "can't find my pbx number";
      }
    }
  }
  return nullptr;
}

void COrvaVCardMgr::FindBuddyWithNumber(const Jvt::CStringW& number,
                                        OrvaPhoneNumber::IQMPhoneNumberHelper* helper,
                                        std::vector<std::pair<IOrvaBuddy*, int32_t>>& out) const {
  out.clear();
  if (number.IsEmpty()) return;
  if (!helper) {
    JVT_LOG(1) << "[COrvaVCardMgr::FindBuddyWithNumber] phone number helper is null";
    return;
  }
  // One buddy may be added several times, once per kind: with the same text as first and second
  // phone it gives (buddy, 1) and (buddy, 2). The break holds kind 3 to one entry even if a direct
  // number is listed twice.
  for (const NumberEntry& e : NumberIndex()) {
    if (e.phone == number) out.emplace_back(e.buddy, 1);
    if (e.altPhone == number) out.emplace_back(e.buddy, 2);
    for (const auto& direct : e.directNumbers) {
      if (direct == number) {
        out.emplace_back(e.buddy, 3);
        break;
      }
    }
    bool skipFull = false;
    if (e.extension == number) {
      if (HaveMyPbxNumber()) {
        if (m_myPbx->IsSameCompany(e.companyNumber)) out.emplace_back(e.buddy, 4);
      } else {
        JVT_LOG(1) << "[COrvaVCardMgr::FindBuddyWithNumber], find a buddy's ext number ,but "
                      "can't find my pbx number";
        // An extension that can't be checked against my company also rules out the full-number
        // match: with extension 101, full number 101 and no company number of mine, neither kind 4
        // nor kind 5 is added.
        skipFull = true;
      }
    }
    if (!skipFull && e.fullPhone == number) out.emplace_back(e.buddy, 5);
  }
}

const std::vector<COrvaVCardMgr::NumberEntry>& COrvaVCardMgr::NumberIndex() const {
  const uint64_t generation = NumbersGeneration();
  // The entries hold bare buddy pointers, so whoever frees a buddy must call MapChanged before the
  // next look-up; with an unchanged generation the old pointers would be handed out.
  if (m_numberIndexGeneration == generation) return m_numberIndex;
  m_numberIndex.clear();
  m_numberIndex.reserve(m_buddies.size());
  for (const auto& [jid, buddy] : m_buddies) {
    NumberEntry e;
    e.buddy = buddy;
    e.phone = buddy->GetVCard().fields[1];
    e.altPhone = buddy->GetVCard().fields[2];
    if (ICloudSIPCallNumber* pbx = buddy->GetCloudSIPCallNumber()) {
      e.directNumbers = pbx->GetDirectNumbers();
      e.extension = pbx->GetExtension();
      e.companyNumber = pbx->GetCompanyNumber();
    }
    e.fullPhone = buddy->GetFullPhoneNumber();
    m_numberIndex.push_back(std::move(e));
  }
  m_numberIndexGeneration = generation;
  return m_numberIndex;
}

void COrvaVCardMgr::SortBuddyList(IOrvaBuddyContainer* container, int32_t* flag) {
  BuddyCompareContext context;
  context.flag = flag;
  context.container = container;
  // Only the list is reordered. The maps and the number index don't depend on its order, so
  // MapChanged isn't needed.
  SortJidList(context, true, m_jidList);
}

void COrvaVCardMgr::ClearAllBuddiesResource() {
  for (auto& [jid, buddy] : m_buddies) buddy->ClearAllResource(0);
  ClearAllResource(0);
}

// With a helper set, a known buddy is updated for every kind, but only kinds 0 and 3 go on to the
// pictures and return the buddy. The others return null although the update was done, so null
// doesn't always mean failure.
COrvaBuddy* COrvaVCardMgr::OnFetchVCard(int32_t kind, const tqn_xmpp::VCardInfo_s& vcard) {
  const Jvt::CStringW& jid = vcard.fields[0];
  if (jid.IsEmpty()) {
    JVT_LOG(3) << "[COrvaVCardMgr::OnFetchVCard] JID cannot be EMPTY!";
    return nullptr;
  }
  COrvaBuddy* buddy = FindBuddy(jid);
  if (!buddy) {
    JVT_LOG(3) << "[COrvaVCardMgr::OnFetchVCard] Cannot find buddy from list!";
    return nullptr;
  }
  if (!m_vcardHelper) return nullptr;

  int32_t pictureChanged = 0;
  buddy->UpdateBuddyInfo(vcard, &pictureChanged, kind);
  if (kind != 0 && kind != 3) return nullptr;

  // A new picture makes the big one stale: its URL is built again, for example pic/1 becomes
  // pic/1?type=large, and the local copy is deleted. If the vCard's field 7 is empty, the local
  // avatar path goes too.
  if (pictureChanged) {
    const Jvt::CStringW& url = buddy->GetPictureUrl();
    buddy->SetBigPictureUrl(url.IsEmpty() ? Jvt::CStringW() : url + L"?type=large");
    buddy->DeleteLocalBigPicture();
    if (vcard.fields[7].IsEmpty()) buddy->SetLocalAvatarPath(Jvt::CStringW());
  } else if (!buddy->GetLocalBigPicturePath().IsEmpty() && !buddy->IsBigPictureFileCurrent()) {
    buddy->DeleteLocalBigPicture();
  }

  if (kind == 0) m_vcardHelper->NotifyVCardUI(jid);

  if (!buddy->GetPictureUrl().IsEmpty()) {
    // After a change, a file still at the avatar path may show the old picture, so it doesn't
    // count as present whatever its size.
    const bool haveAvatar = !pictureChanged && FileHasData(buddy->GetLocalAvatarPath());
    if (!haveAvatar) m_vcardHelper->BuddyNeedDownloadAvatar(jid, buddy->GetPictureUrl());
  }

  if (!vcard.fields[10].IsEmpty()) buddy->SetKeptVCardText(vcard.fields[10]);
  return buddy;
}

// Without a helper this returns early and leaves m_uploadFailed as it was. Otherwise the flag
// tells how the latest upload request went; nothing is retried here.
void COrvaVCardMgr::NotifyMyVCardNeedUpload() {
  if (!m_vcardHelper) return;
  JVT_LOG(1) << "[COrvaVCardMgr::NotifyMyVCardNeedUpload]";
  tqn_xmpp::VCardInfo_s mine;
  mine.fields[0] = GetJid();
  mine.fields[1] = GetPhoneNumber();
  mine.fields[2] = GetAltPhoneNumber();
  mine.fields[3] = GetFirstName();
  mine.fields[4] = GetLastName();
  mine.fields[6] = GetEmail();
  if (m_profileSource) mine.fields[7] = m_profileSource->GetMyPictureUrl();
  mine.fields[8] = GetVCardField8();
  mine.fields[11] = GetPbxNumberText();
  if (m_vcardHelper->RequestPresenceOp16(mine)) {
    m_uploadFailed = 0;
  } else {
    m_uploadFailed = 1;
    JVT_LOG(3) << "[COrvaVCardMgr::NotifyMyVCardNeedUpload] Failed to update my vcard";
  }
}

// Moves a record to a new JID in all three structures. With the list A, C, renaming A to B gives
// B, C, so the place is kept. Were B known already, B's record would stay, A's would be freed and
// its list entry erased, which keeps one list entry per map entry.
void COrvaVCardMgr::RenameBuddyJid(const Jvt::CStringW& oldJid, const Jvt::CStringW& newJid) {
  if (oldJid == newJid) return;
  auto it = m_buddies.find(oldJid);
  if (it == m_buddies.end()) return;
  COrvaBuddy* buddy = it->second;
  buddy->SetJidAndPhoneNumber(newJid, buddy->GetVCard().fields[1]);
  m_buddies.erase(it);
  m_byJid.erase(oldJid.str());
  MapChanged();
  const bool newPresent = m_buddies.count(newJid) != 0;
  if (newPresent) {
    FreeBuddy(buddy);
  } else {
    m_buddies.emplace(newJid, buddy);
    m_byJid.emplace(newJid.str(), buddy);
  }
  for (auto j = m_jidList.begin(); j != m_jidList.end(); ++j) {
    if (*j == oldJid) {
      if (newPresent)
        m_jidList.erase(j);
      else
        *j = newJid;
      // After erase(j) the iterator is invalid, so the loop has to end here; a JID is listed once,
      // so nothing is missed.
      break;
    }
  }
}

void COrvaVCardMgr::Clear() {
  for (auto& [jid, buddy] : m_buddies) FreeBuddy(buddy);
  m_buddies.clear();
  m_byJid.clear();
  m_jidList.clear();
  MapChanged();
  m_numberIndex.clear();
  m_countryCode.Empty();
  m_profilePhone.Empty();
}

void COrvaVCardMgr::FreeBuddy(COrvaBuddy* buddy) { delete buddy; }

}  // namespace ns_orva_messager
