// The private lists of the data model: the black list, the saved and last-opened sessions and
// the blocked users with the block-all setting. The list objects (MMSyncedLists.h) decide; the
// data model writes what they report to the database together with the list's sync state, and
// throttles the stores of two lists to the server. Beside them the small per-session stores:
// local lists A and B and the session option words (read on first use), the session texts,
// the chat groups' time stamps and the cached value pair.
//
// Times handed in as 64-bit values (the store checks' and the group time stamps' now) are
// Jvt::Time internal values (microseconds since 1970).
#include <algorithm>

#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/messenger_db.h"

namespace ns_orva_messager {
namespace {

using DB = orva_data::IOrvaMessengerDB;

constexpr int64_t kUsPerSecond = 1000000;
constexpr int64_t kUsPerHour = 3600 * kUsPerSecond;
constexpr int64_t kStorePauseSeconds = 10;
constexpr int64_t kGroupTimeStampHours = 144;

bool Holds(const std::vector<Jvt::CStringW>& list, const Jvt::CStringW& id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

// Whole units of `unit` in `us`, rounded toward minus infinity (half a second back is -1).
int64_t FloorDiv(int64_t us, int64_t unit) {
  int64_t q = us / unit;
  if (us % unit != 0 && us < 0) --q;
  return q;
}

// Only a list changed after a fetch is stored, at most once in 10 seconds; a clock that went
// back allows a store. An allowed store records now as the store's start.
bool ShouldStore(SyncedListState_s& sync, int64_t now) {
  if (sync.state != SyncState_Dirty) return false;
  if (!sync.lastStoreTime.is_null()) {
    const int64_t seconds = FloorDiv(now - sync.lastStoreTime.ToInternalValue(), kUsPerSecond);
    if (seconds >= 0 && seconds < kStorePauseSeconds) return false;
  }
  sync.lastStoreTime = Jvt::Time::FromInternalValue(now);
  return true;
}

// A user's additions or removals: each id the list object takes is written to the list's rows;
// then the list's state. True when every row was written.
template <typename Apply>
bool ChangeList(DB* db, const std::vector<Jvt::CStringW>& ids, int32_t list, bool add, int32_t syncKind,
                Apply apply, const CSyncedSessionList& data) {
  if (ids.empty()) return true;
  if (!db) return false;
  bool all = true;
  for (const Jvt::CStringW& id : ids) {
    if (!apply(id)) continue;
    const int written = add ? db->AddToList(list, id) : db->RemoveFromList(list, id);
    if (!written) all = false;
  }
  db->SaveSyncState(syncKind, data.GetSyncState());
  return all;
}

// The rows of a list after a fetch that changed it: every fetched id is written, and an id the
// list no longer holds leaves the rows, so the next sign-in reads what memory held.
void WriteFetchedList(DB* db, int32_t list, const std::vector<Jvt::CStringW>& before,
                      const std::vector<Jvt::CStringW>& after, const std::vector<Jvt::CStringW>& fetched) {
  for (const Jvt::CStringW& id : fetched) db->AddToList(list, id);
  for (const Jvt::CStringW& id : before) {
    if (!Holds(after, id)) db->RemoveFromList(list, id);
  }
}

// A synced session list's fetch notification.
bool NotifyListFetch(DB* db, CSyncedSessionList& data, int32_t error, const std::vector<Jvt::CStringW>& fetched,
                     int32_t list, int32_t syncKind) {
  if (error != 0) return false;
  const std::vector<Jvt::CStringW> before = data.GetList();
  bool changed = false;
  data.NotifyFetch(fetched, changed);
  if (!changed || !db) return true;
  WriteFetchedList(db, list, before, data.GetList(), fetched);
  db->SaveSyncState(syncKind, data.GetSyncState());
  return true;
}

bool LoadIdList(DB* db, int (DB::*load)(std::vector<Jvt::CStringW>*), std::vector<Jvt::CStringW>& list,
                int32_t& loaded) {
  if (!db) return false;
  list.clear();
  loaded = (db->*load)(&list) ? 1 : 0;
  if (!loaded) list.clear();
  return loaded != 0;
}

bool SetInIdList(DB* db, int (DB::*load)(std::vector<Jvt::CStringW>*), int (DB::*set)(const Jvt::CStringW&, int32_t),
                 std::vector<Jvt::CStringW>& list, int32_t& loaded, const Jvt::CStringW& jid, int32_t add) {
  if (!db || jid.IsEmpty()) return false;
  if (!loaded && !LoadIdList(db, load, list, loaded)) return false;
  auto it = std::find(list.begin(), list.end(), jid);
  if (add) {
    if (it == list.end()) list.push_back(jid);
  } else if (it != list.end()) {
    list.erase(it);
  }
  return (db->*set)(jid, add) != 0;
}

bool LoadOptions(DB* db, std::map<Jvt::CStringW, int32_t>& options, int32_t& loaded) {
  if (loaded) return true;
  if (!db) return false;
  std::map<Jvt::CStringW, int32_t> read;
  if (!db->QueryGroupOptionMap(&read)) return false;
  options = std::move(read);
  loaded = 1;
  return true;
}

Jvt::CStringW SessionTextKey(const Jvt::CStringW& sessionId) {
  return Jvt::CStringW(L"session_text:") + sessionId;
}

}  // namespace

// ---- Black list, saved and last-opened sessions.

bool COrvaMessengerData::AddToBlackList(const std::vector<Jvt::CStringW>& jids) {
  return ChangeList(
      m_pMsgData, jids, DB::kBlackList, true, kSyncKind_BlackList,
      [this](const Jvt::CStringW& id) { return m_userData.AddToBlackList(id); }, m_userData);
}

bool COrvaMessengerData::RemoveFromBlackList(const std::vector<Jvt::CStringW>& jids) {
  return ChangeList(
      m_pMsgData, jids, DB::kBlackList, false, kSyncKind_BlackList,
      [this](const Jvt::CStringW& id) { return m_userData.RemoveFromBlackList(id); }, m_userData);
}

bool COrvaMessengerData::BlackList_NotifyFetch(int32_t error, const std::vector<Jvt::CStringW>& jids) {
  if (error != 0) return false;
  const std::vector<Jvt::CStringW> before = m_userData.GetList();
  bool changed = false;
  m_userData.NotifyFetchSuccess(jids, changed);
  if (!changed || !m_pMsgData) return true;
  WriteFetchedList(m_pMsgData, DB::kBlackList, before, m_userData.GetList(), jids);
  m_pMsgData->SaveSyncState(kSyncKind_BlackList, m_userData.GetSyncState());
  return true;
}

bool COrvaMessengerData::IsSavedSession(const Jvt::CStringW& sessionId) {
  return !sessionId.IsEmpty() && m_savedSessions.Contains(sessionId);
}

bool COrvaMessengerData::AddToSavedList(const std::vector<Jvt::CStringW>& sessionIds) {
  return ChangeList(
      m_pMsgData, sessionIds, DB::kSavedSessions, true, kSyncKind_SavedSessions,
      [this](const Jvt::CStringW& id) { return m_savedSessions.AddToSavedList(id); }, m_savedSessions);
}

bool COrvaMessengerData::RemoveFromSavedList(const std::vector<Jvt::CStringW>& sessionIds) {
  return ChangeList(
      m_pMsgData, sessionIds, DB::kSavedSessions, false, kSyncKind_SavedSessions,
      [this](const Jvt::CStringW& id) { return m_savedSessions.RemoveFromSavedList(id); }, m_savedSessions);
}

bool COrvaMessengerData::SavedSessions_NotifyFetch(int32_t error, const std::vector<Jvt::CStringW>& sessionIds) {
  return NotifyListFetch(m_pMsgData, m_savedSessions, error, sessionIds, DB::kSavedSessions,
                         kSyncKind_SavedSessions);
}

bool COrvaMessengerData::SavedSessions_ShouldStore(int64_t now) { return ShouldStore(m_savedSessions.Sync(), now); }

bool COrvaMessengerData::LastOpenedSessions_NotifyFetch(int32_t error, const std::vector<Jvt::CStringW>& sessionIds) {
  return NotifyListFetch(m_pMsgData, m_lastOpenedSessions, error, sessionIds, DB::kLastOpenedSessions,
                         kSyncKind_LastOpenedSessions);
}

// ---- Blocked users.

bool COrvaMessengerData::BlockUsers_Add(const std::vector<Jvt::CStringW>& jids) {
  if (jids.empty()) return true;
  if (!m_pMsgData) return false;
  // The rows follow once the server has stored the change (BlockUsers_NotifyStore).
  for (const Jvt::CStringW& jid : jids) m_blockedUsers.AddBlockUser(jid);
  m_pMsgData->SaveSyncState(kSyncKind_BlockedUsers, m_blockedUsers.GetSyncState());
  return true;
}

bool COrvaMessengerData::BlockUsers_Remove(const std::vector<Jvt::CStringW>& jids) {
  if (jids.empty() || !m_pMsgData) return false;
  for (const Jvt::CStringW& jid : jids) m_blockedUsers.UnBlockUser(jid);
  m_pMsgData->SaveSyncState(kSyncKind_BlockedUsers, m_blockedUsers.GetSyncState());
  return true;
}

bool COrvaMessengerData::BlockUsers_NotifyFetch(int32_t error, const std::vector<Jvt::CStringW>& jids) {
  if (error != 0) return false;
  bool changed = false;
  m_blockedUsers.NotifyFetch(jids, changed);
  if (!changed || !m_pMsgData) return true;
  // Cleared, then written whole (every fetched JID is in the list after the fetch), in one
  // transaction.
  m_pMsgData->SetList(DB::kBlockedUsers, m_blockedUsers.GetBlockedList());
  m_pMsgData->SaveSyncState(kSyncKind_BlockedUsers, m_blockedUsers.GetSyncState());
  return true;
}

bool COrvaMessengerData::BlockUsers_NotifyStore(int32_t error, std::vector<Jvt::CStringW>& outAdded,
                                                std::vector<Jvt::CStringW>& outRemoved) {
  if (error != 0) return false;
  const std::vector<Jvt::CStringW> added = m_blockedUsers.GetPendingAdded();
  const std::vector<Jvt::CStringW> removed = m_blockedUsers.GetPendingRemoved();
  outAdded = added;
  outRemoved = removed;
  bool changed = false;
  m_blockedUsers.NotifyStore(changed);
  for (const Jvt::CStringW& jid : added) {
    m_blockedUsers.SilentAddBlockUser(jid);
    if (m_pMsgData) m_pMsgData->AddToList(DB::kBlockedUsers, jid);
  }
  for (const Jvt::CStringW& jid : removed) {
    m_blockedUsers.SilentUnBlockUser(jid);
    if (m_pMsgData) m_pMsgData->RemoveFromList(DB::kBlockedUsers, jid);
  }
  if (changed && m_pMsgData) m_pMsgData->SaveSyncState(kSyncKind_BlockedUsers, m_blockedUsers.GetSyncState());
  return true;
}

bool COrvaMessengerData::BlockUsers_NotifyPush(const BlockUsersPush_s& push, std::vector<Jvt::CStringW>& outAdded,
                                               std::vector<Jvt::CStringW>& outRemoved) {
  bool apply = false;
  bool changed = false;
  m_blockedUsers.NotifyPush(push.jids, apply, changed);
  if (apply && m_pMsgData) {
    for (const Jvt::CStringW& jid : push.jids) {
      if (push.remove) {
        if (m_blockedUsers.SilentUnBlockUser(jid)) {
          outRemoved.push_back(jid);
          m_pMsgData->RemoveFromList(DB::kBlockedUsers, jid);
        }
      } else if (m_blockedUsers.SilentAddBlockUser(jid)) {
        outAdded.push_back(jid);
        m_pMsgData->AddToList(DB::kBlockedUsers, jid);
      }
    }
  }
  if (changed && m_pMsgData) m_pMsgData->SaveSyncState(kSyncKind_BlockedUsers, m_blockedUsers.GetSyncState());
  return apply && m_pMsgData;
}

bool COrvaMessengerData::BlockUsers_ShouldStore(int64_t now) { return ShouldStore(m_blockedUsers.Sync(), now); }

// ---- Block-all.

bool COrvaMessengerData::BlockAll_Set(int32_t action, int32_t blockAll, int32_t night) {
  JVT_LOG(1) << "[COrvaMessengerData::BlockAll_Set] Start: blockAll:" << blockAll << " night:" << night
             << " hour start:" << 0 << " end:" << 0;
  if (!m_pMsgData) {
    JVT_LOG(3) << "[COrvaMessengerData::BlockAll_Set] End for no msg data";
    return false;
  }
  orva_data::BlockAllSettings_s values;
  values.v[0] = action;
  values.v[1] = blockAll;
  values.v[2] = night;
  if (!m_pMsgData->SetBlockAll(values)) {
    JVT_LOG(3) << "[COrvaMessengerData::BlockAll_Set] End for failed to op DB";
    return false;
  }
  m_userData.BlockAll_Set(action, blockAll, night);
  JVT_LOG(3) << "[COrvaMessengerData::BlockAll_Set] End Successfully";
  return true;
}

bool COrvaMessengerData::BlockAll_Get(int32_t& outAction, int32_t& outBlockAll, int32_t& outNight,
                                      int32_t& outHourStart, int32_t& outHourEnd) {
  JVT_LOG(1) << "[COrvaMessengerData::BlockAll_Get] Start";
  const BlockAllRecord_s& r = m_userData.GetBlockAll();
  outAction = r.action;
  outBlockAll = r.blockAll;
  outNight = r.night;
  outHourStart = r.hourStart;
  outHourEnd = r.hourEnd;
  return true;
}

bool COrvaMessengerData::BlockAll_NotifyFetch(int32_t error, int32_t fetchedAction) {
  bool stateChanged = false;
  bool actionChanged = false;
  m_userData.BlockAll_NotifyFetch(fetchedAction, error != 0, stateChanged, actionChanged);
  if ((!stateChanged && !actionChanged) || !m_pMsgData) return false;
  orva_data::BlockAllSettings_s values;
  bool write = true;
  switch (fetchedAction) {
    case 1:
      values.v[0] = 1;
      break;
    case 2:
      values.v[0] = 2;
      values.v[1] = 1;
      values.v[2] = 1;
      break;
    case 4:
    case 5:
      values.v[0] = fetchedAction;
      break;
    default:
      write = false;
      break;
  }
  if (write) m_pMsgData->SetBlockAll(values);
  m_pMsgData->SaveSyncState(kSyncKind_BlockAll, m_userData.GetBlockAllState());
  return true;
}

// ---- Local lists A and B.

bool COrvaMessengerData::LoadLocalListA() {
  return LoadIdList(m_pMsgData, &DB::IdListA_Load, m_localListA, m_localListALoaded);
}

bool COrvaMessengerData::LoadLocalListB() {
  return LoadIdList(m_pMsgData, &DB::IdListB_Load, m_localListB, m_localListBLoaded);
}

bool COrvaMessengerData::IsInLocalListA(const Jvt::CStringW& jid) {
  if (!m_localListALoaded) LoadLocalListA();
  return Holds(m_localListA, jid);
}

bool COrvaMessengerData::IsInLocalListB(const Jvt::CStringW& jid) {
  if (!m_localListBLoaded) LoadLocalListB();
  return Holds(m_localListB, jid);
}

bool COrvaMessengerData::SetInLocalListA(const Jvt::CStringW& jid, int32_t add) {
  return SetInIdList(m_pMsgData, &DB::IdListA_Load, &DB::IdListA_Set, m_localListA, m_localListALoaded, jid, add);
}

bool COrvaMessengerData::SetInLocalListB(const Jvt::CStringW& jid, int32_t add) {
  return SetInIdList(m_pMsgData, &DB::IdListB_Load, &DB::IdListB_Set, m_localListB, m_localListBLoaded, jid, add);
}

// ---- Session option words and texts.

bool COrvaMessengerData::IsSessionOptionSet(const Jvt::CStringW& sessionId) {
  if (sessionId.IsEmpty()) return false;
  LoadOptions(m_pMsgData, m_sessionOptions, m_sessionOptionsLoaded);
  auto it = m_sessionOptions.find(sessionId);
  if (it == m_sessionOptions.end()) return true;
  return (it->second & 1) != 0;
}

bool COrvaMessengerData::SetSessionOption(const Jvt::CStringW& sessionId, int32_t on) {
  if (sessionId.IsEmpty() || !m_pMsgData) return false;
  LoadOptions(m_pMsgData, m_sessionOptions, m_sessionOptionsLoaded);
  auto it = m_sessionOptions.find(sessionId);
  int32_t word = 0;
  if (it == m_sessionOptions.end()) {
    word = on ? 1 : 0;
  } else {
    word = on ? (it->second | 1) : (it->second & ~1);
  }
  m_sessionOptions[sessionId] = word;
  // The stored word is the whole word, so its other bits read back as they were.
  return m_pMsgData->SetGroupOption(sessionId, word) != 0;
}

bool COrvaMessengerData::SetSessionText(const Jvt::CStringW& sessionId, const Jvt::CStringW& text) {
  if (sessionId.IsEmpty()) return false;
  if (text.IsEmpty()) {
    m_sessionTexts.erase(sessionId);
  } else {
    m_sessionTexts[sessionId] = text;
  }
  if (!m_pMsgData) return false;
  const Jvt::CStringW key = SessionTextKey(sessionId);
  return (text.IsEmpty() ? m_pMsgData->DeleteStringByKey(key) : m_pMsgData->SetStringByKey(key, text)) != 0;
}

bool COrvaMessengerData::GetSessionText(const Jvt::CStringW& sessionId, Jvt::CStringW& outText) {
  auto it = m_sessionTexts.find(sessionId);
  if (it == m_sessionTexts.end()) return false;
  outText = it->second;
  return true;
}

// ---- Group time stamps and the value pair.

bool COrvaMessengerData::CheckGroupTimeStamp(const Jvt::CStringW& groupJid, int64_t now) {
  if (groupJid.IsEmpty() || now == 0 || !m_pMsgData) return false;
  int64_t stored = 0;
  auto it = m_groupTimeStamps.find(groupJid);
  if (it != m_groupTimeStamps.end()) {
    stored = it->second;
  } else {
    // Read each time: the stored value is not kept in memory.
    m_pMsgData->GetGroupTime(groupJid, &stored);
  }
  if (stored == 0) {
    SetGroupTimeStamp(groupJid, now);
    return false;
  }
  return FloorDiv(now - stored, kUsPerHour) > kGroupTimeStampHours;
}

bool COrvaMessengerData::SetGroupTimeStamp(const Jvt::CStringW& groupJid, int64_t time) {
  if (groupJid.IsEmpty() || time == 0 || !m_pMsgData) return false;
  m_groupTimeStamps[groupJid] = time;
  return m_pMsgData->SetGroupTime(groupJid, time) != 0;
}

bool COrvaMessengerData::GetCachedValuePair(int32_t& outFirst, int32_t& outSecond) {
  if (m_cachedValuePairLoaded) {
    outFirst = m_cachedValuePair.first;
    outSecond = m_cachedValuePair.second;
    return true;
  }
  if (!m_pMsgData) return false;
  int32_t a = 0;
  int32_t b = 0;
  // A failed read leaves the outputs alone and says so.
  if (!m_pMsgData->GetAccountValuePair(&a, &b)) return false;
  m_cachedValuePair = {a, b};
  m_cachedValuePairLoaded = 1;
  outFirst = a;
  outSecond = b;
  return true;
}

bool COrvaMessengerData::SetCachedValuePair(int32_t first, int32_t second) {
  if (!m_pMsgData || !m_pMsgData->SetAccountValuePair(first, second)) return false;
  m_cachedValuePair = {first, second};
  m_cachedValuePairLoaded = 1;
  return true;
}

}  // namespace ns_orva_messager
