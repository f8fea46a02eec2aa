/*
 * Keeps the results of a people search and of a paged public-room search, each tied to the id of
 * one outstanding request. The answer handlers compare against that id and empty it before taking
 * in results, so late or repeated answers change nothing. People become owned contact objects,
 * with avatar downloads remembered by request id until they finish. Room pages are appended, and
 * the token of the last successful page allows the next request.
 */
#include "kestrinptappmodule/mmessager/MMSearchData.h"

#include "kestrinptappmodule/mmessager/MMMessengerInterfaces.h"
#include "kestrinptappmodule/mmessager/MMOrvaBuddy.h"
#include "outside/jvt/jvt_log.h"

namespace ns_orva_messager {

// ---- People.

COrvaMessengerSearchData::~COrvaMessengerSearchData() { ClearSearch(); }

// Writes isFirstField only when the first key is set, so the caller must initialise it to 0 to
// recognise a second-field search.
Jvt::CStringW COrvaMessengerSearchData::GetSearchKey(int32_t& isFirstField) const {
  if (!m_firstFieldKey.IsEmpty()) {
    isFirstField = 1;
    return m_firstFieldKey;
  }
  return m_secondFieldKey;
}

IOrvaBuddy* COrvaMessengerSearchData::GetBuddyAt(int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= m_buddies.size()) return nullptr;
  return m_buddies[static_cast<size_t>(index)];
}

IOrvaBuddy* COrvaMessengerSearchData::FindBuddyByJID(const Jvt::CStringW& jid) {
  if (jid.IsEmpty()) return nullptr;
  for (COrvaBuddy* buddy : m_buddies) {
    if (buddy && buddy->GetJid() == jid) return buddy;
  }
  return nullptr;
}

// Deletes the contacts, so pointers obtained from GetBuddyAt or FindBuddyByJID dangle afterwards.
// Emptying the request id and the download map makes answers still on their way count as unknown.
void COrvaMessengerSearchData::ClearSearch() {
  m_total = 0;
  m_requestId.Empty();
  m_firstFieldKey.Empty();
  m_secondFieldKey.Empty();
  m_downloads.clear();
  for (COrvaBuddy* buddy : m_buddies) delete buddy;
  m_buddies.clear();
}

void COrvaMessengerSearchData::StartSearch(const Jvt::CStringW& key, bool firstField,
                                           const Jvt::CStringW& requestId) {
  ClearSearch();
  (firstField ? m_firstFieldKey : m_secondFieldKey) = key;
  m_requestId = requestId;
}

bool COrvaMessengerSearchData::OnSearchResult(const std::vector<BuddySearchResultItem_s>& items,
                                              const Jvt::CStringW& requestId, int32_t total) {
  // An empty id is never one this object waits for.
  if (requestId.IsEmpty() || requestId != m_requestId) return false;
  m_requestId.Empty();
  if (!m_provider) return true;
  m_total = total;
  for (const BuddySearchResultItem_s& item : items) {
    COrvaBuddy* buddy = COrvaBuddy::CreateOrvaBuddy(nullptr);
    if (!buddy) continue;
    buddy->SetJidAndPhoneNumber(item.jid, Jvt::CStringW());
    buddy->SetEmail(item.email);
    buddy->SetNames(item.firstName, item.lastName);
    buddy->SetPictureUrl(item.pictureUrl);
    buddy->SetPbxNumber(item.pbxNumber);
    buddy->SetCountryCodeAndProfilePhone(item.countryCode, item.phoneNumber);
    buddy->SetAltPhoneNumber(item.secondPhoneNumber);
    m_buddies.push_back(buddy);
    if (!m_provider->NeedDownloadSearchAvatar(buddy->GetJid(), buddy->GetPictureUrl())) continue;
    Jvt::CStringW downloadId;
    const int32_t started = m_provider->DownloadSearchAvatar(buddy->GetPictureUrl(), buddy->GetJid(), downloadId);
    if (started != 0 && !downloadId.IsEmpty()) m_downloads[downloadId] = buddy->GetJid();
  }
  return true;
}

bool COrvaMessengerSearchData::OnPictureDownloaded(const Jvt::CStringW& requestId, const Jvt::CStringW& localPath,
                                                   int32_t result, Jvt::CStringW& outJid) {
  if (requestId.IsEmpty()) return false;
  auto it = m_downloads.find(requestId);
  if (it == m_downloads.end()) return false;
  outJid = it->second;
  m_downloads.erase(it);
  // A failed download is still recognised: its entry is gone and outJid is filled, but the
  // contact's picture path stays as it was.
  if (result != 0) return true;
  for (COrvaBuddy* buddy : m_buddies) {
    if (buddy && buddy->GetJid() == outJid) {
      buddy->SetLocalAvatarPath(localPath);
      break;
    }
  }
  return true;
}

// ---- Public rooms.

bool COrvaPublicRoomSearchData::RequestPage(const Jvt::CStringA& token) {
  Jvt::CStringW requestId;
  const bool sent = m_provider->QueryPublicRooms(m_pageSize, Jvt::UTF8ToWide(m_key.view()),
                                                 Jvt::UTF8ToWide(token.view()), requestId);
  m_requestId = requestId;
  return sent;
}

bool COrvaPublicRoomSearchData::SearchPublicRoom(const Jvt::CStringA& key, int32_t pageSize) {
  ClearSearch();
  // ClearSearch leaves m_allRooms alone, so a new search has to drop the earlier rooms itself.
  m_allRooms.clear();
  m_key = key;
  m_pageSize = pageSize;
  if (!m_provider) return false;
  return RequestPage(Jvt::CStringA());
}

bool COrvaPublicRoomSearchData::GetNextPage() {
  if (IsSearching()) {
    JVT_LOG(1) << "Cannot go to next page during searching";
    return false;
  }
  if (m_token.IsEmpty()) {
    JVT_LOG(1) << "Cannot go to next page as there is no chunk.";
    return false;
  }
  if (!m_provider) return false;
  // m_token is kept until a page succeeds, so a failed page can be requested again with the same
  // token.
  return RequestPage(m_token);
}

void COrvaPublicRoomSearchData::ClearSearch() {
  m_rooms.clear();
  m_key.Empty();
  m_token.Empty();
  m_requestId.Empty();
}

void COrvaPublicRoomSearchData::GetRoomAt(GroupInfo& out, int32_t index) const {
  if (index < 0 || static_cast<size_t>(index) >= m_rooms.size()) {
    out = GroupInfo();
    return;
  }
  out = m_rooms[static_cast<size_t>(index)];
}

int32_t COrvaPublicRoomSearchData::JoinPublicRoom(const Jvt::CStringW& roomId) {
  return m_provider ? m_provider->JoinPublicRoom(roomId) : 0;
}

// The pointer refers into m_allRooms and may be invalidated when a later page is appended or a new
// search starts.
const GroupInfo* COrvaPublicRoomSearchData::FindRoom(const Jvt::CStringW& roomId) const {
  for (const GroupInfo& room : m_allRooms) {
    if (room.groupID == roomId) return &room;
  }
  return nullptr;
}

void COrvaPublicRoomSearchData::OnGetPublicRoomList(const Jvt::CStringW& requestId, int32_t result,
                                                    const std::vector<GroupInfo>& rooms, const Jvt::CStringA& token) {
  if (requestId.IsEmpty() || requestId != m_requestId) return;
  // Emptied before the listener is called, so IsSearching is already false and the listener can
  // ask for the next page from inside its callback.
  m_requestId.Empty();
  if (result != 0) {
    if (m_listener) m_listener->OnPublicRoomListResult(result, GetRoomCount(), 0);
    return;
  }
  m_token = token;
  // Taken before the append, as it is the index of the page's first room: with 50 rooms held and
  // 30 arriving, the listener gets start 50 and count 30.
  const int32_t before = GetRoomCount();
  m_rooms.insert(m_rooms.end(), rooms.begin(), rooms.end());
  m_allRooms.insert(m_allRooms.end(), rooms.begin(), rooms.end());
  if (m_listener) m_listener->OnPublicRoomListResult(0, before, static_cast<int32_t>(rooms.size()));
}

}  // namespace ns_orva_messager
