/*
 * Keeps several lists of ids in step with a server copy through a four-state machine: a local edit
 * marks a list changed, a fetch replaces or extends it, and a successful store makes it clean.
 * MergeFetched holds the fetch rule and SyncedListState_s the rules for changes, pauses and
 * stores; the session lists and the blocked users share both. The block-all setting runs similar
 * steps on its own state. Nothing here sends a request: callers ask NeedFetch and report results
 * through the Notify methods.
 */
#include "kestrinptappmodule/mmessager/MMSyncedLists.h"

#include <algorithm>

#include "outside/jvt/jvt_log.h"

namespace ns_orva_messager {
namespace {

// In microseconds: 10 * 1000 * 1000 is 10,000,000, which is 10 seconds.
constexpr int64_t kSyncPauseUs = 10LL * 1000 * 1000;

bool Holds(const std::vector<Jvt::CStringW>& list, const Jvt::CStringW& id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

// Within the 10-second pause after a recorded time; a clock that went back does not block.
bool WithinPause(const Jvt::Time& last, const Jvt::Time& now) {
  if (last.is_null()) return false;
  const int64_t elapsed = now.ToInternalValue() - last.ToInternalValue();
  // With a recorded time of 0, a now of 9,999,999 is still inside the pause and 10,000,000 is
  // outside.
  return elapsed >= 0 && elapsed < kSyncPauseUs;
}

// The fetch rule shared by every synced list; whether the state changed.
bool MergeFetched(std::vector<Jvt::CStringW>& list, int32_t& state,
                  const std::vector<Jvt::CStringW>& fetched) {
  const int32_t old = state;
  switch (state) {
    case SyncState_Initial:
    case SyncState_Clean:
      // There is no local edit to protect in these states, so the server's list replaces ours
      // whole, order included.
      list = fetched;
      state = SyncState_Clean;
      break;
    case SyncState_Dirty:
    case SyncState_ChangedEarly:
      // ChangedEarly ends here because a fetch has now happened, which also stops NeedFetch from
      // asking again.
      state = SyncState_Dirty;
      // Local [a, b] with fetched [b, c] gives [a, b, c]. Holds looks at the growing list, so an
      // id repeated in the fetch is added once.
      for (const Jvt::CStringW& id : fetched) {
        if (!Holds(list, id)) list.push_back(id);
      }
      break;
    default:
      break;
  }
  // This compares the state alone: a Dirty list that gained ids still answers false.
  return state != old;
}

}  // namespace

void SyncedListState_s::MarkChanged() {
  // Recorded in every state, also when the list is dirty already, because ApplyStore compares it
  // with the start of the store.
  lastChangeTime = Jvt::Time::Now();
  if (state == SyncState_Initial) {
    state = SyncState_ChangedEarly;
  } else if (state == SyncState_Clean) {
    state = SyncState_Dirty;
  }
}

bool SyncedListState_s::NeedFetch(const Jvt::Time& now) {
  if (state != SyncState_Initial && state != SyncState_ChangedEarly) return false;
  if (WithinPause(lastFetchTime, now)) return false;
  // Set before the fetch has an outcome, so a failed fetch also waits out the pause before the
  // next try.
  lastFetchTime = now;
  return true;
}

bool SyncedListState_s::ApplyStore() {
  const int32_t old = state;
  // ChangedEarly matches neither branch and stays, so NeedFetch can still ask for the server's
  // list.
  if (state == SyncState_Initial || state == SyncState_Clean) {
    state = SyncState_Clean;
  } else if (state == SyncState_Dirty) {
    // A change made while the store was on its way is stored next time.
    const bool changedSinceStart = !lastChangeTime.is_null() && !lastStoreTime.is_null() &&
                                   lastChangeTime.ToInternalValue() > lastStoreTime.ToInternalValue();
    // With a store started at 100, a change at 150 keeps the list Dirty; a change at 90 or at
    // exactly 100 lets it become Clean, and so does a missing time on either side.
    if (!changedSinceStart) state = SyncState_Clean;
  }
  return state != old;
}

bool CSyncedSessionList::Contains(const Jvt::CStringW& id) const { return Holds(m_list, id); }

// The loaded list counts as not fetched, so the next fetch replaces it unless a local change comes
// first. The recorded times stay.
void CSyncedSessionList::Init(const std::vector<Jvt::CStringW>& list) {
  m_list = list;
  m_sync.state = SyncState_Initial;
}

// True means the list changed and its state was marked; an empty or repeated id changes neither.
// The name in where serves the log.
bool CSyncedSessionList::Add(const Jvt::CStringW& id, const char* where) {
  if (id.IsEmpty()) return false;
  if (Contains(id)) {
    JVT_LOG(2) << "[" << where << "] Failed due to session is already in list, session:" << id;
    return false;
  }
  m_list.push_back(id);
  MarkChanged();
  return true;
}

bool CSyncedSessionList::Remove(const Jvt::CStringW& id, const char* where) {
  if (id.IsEmpty()) return false;
  auto it = std::find(m_list.begin(), m_list.end(), id);
  if (it == m_list.end()) {
    JVT_LOG(2) << "[" << where << "] Failed due to session is not in list, session:" << id;
    return false;
  }
  m_list.erase(it);
  MarkChanged();
  return true;
}

void CSyncedSessionList::NotifyFetch(const std::vector<Jvt::CStringW>& fetched, bool& changed) {
  changed = MergeFetched(m_list, m_sync.state, fetched);
}

void COrvaSavedSessionData::InitSavedList(const std::vector<Jvt::CStringW>& list) {
  JVT_LOG(1) << "[COrvaSavedSessionData::InitSavedList] size:" << static_cast<int>(list.size());
  Init(list);
}

bool COrvaSavedSessionData::AddToSavedList(const Jvt::CStringW& sessionId) {
  return Add(sessionId, "COrvaSavedSessionData::AddToSavedList");
}

bool COrvaSavedSessionData::RemoveFromSavedList(const Jvt::CStringW& sessionId) {
  return Remove(sessionId, "COrvaSavedSessionData::RemoveFromSavedList");
}

void COrvaLastOpendedSessionData::InitLastOpenedList(const std::vector<Jvt::CStringW>& list) {
  JVT_LOG(1) << "[COrvaLastOpendedSessionData::InitLastOpenedList] size:"
             << static_cast<int>(list.size());
  Init(list);
}

void COrvaLocalMiscData::MarkAsDelete_InitAllSessions(const std::set<Jvt::CStringW>& sessions) {
  m_deleted = sessions;
  JVT_LOG(1) << "[COrvaLocalMiscData::MarkAsDelete_InitAllSessions] count:"
             << static_cast<int>(sessions.size());
  for (const Jvt::CStringW& id : sessions) {
    JVT_LOG(1) << "[COrvaLocalMiscData::MarkAsDelete_InitAllSessions] session:" << id;
  }
}

void CRidiDeveData::InitBlackList(const std::vector<Jvt::CStringW>& list) {
  JVT_LOG(1) << "[CRidiDeveData::InitBlackList] size:" << static_cast<int>(list.size());
  Init(list);
}

bool CRidiDeveData::AddToBlackList(const Jvt::CStringW& id) {
  return Add(id, "CRidiDeveData::AddToBlackList");
}

bool CRidiDeveData::RemoveFromBlackList(const Jvt::CStringW& id) {
  return Remove(id, "CRidiDeveData::RemoveFromBlackList");
}

// Answers 1 whether or not anything changed. Hours take part in the comparison because this method
// stores them as 0: a loaded record with hours set counts as different even when the other three
// values match.
int32_t CRidiDeveData::BlockAll_Set(int32_t action, int32_t blockAll, int32_t night) {
  if (m_blockAll.action == action && m_blockAll.blockAll == blockAll && m_blockAll.night == night &&
      m_blockAll.hourStart == 0 && m_blockAll.hourEnd == 0) {
    return 1;
  }
  m_blockAll = BlockAllRecord_s{action, blockAll, night, 0, 0};
  BlockAll_MarkChanged();
  return 1;
}

void CRidiDeveData::BlockAll_NotifyFetch(int32_t action, bool error, bool& stateChanged,
                                         bool& actionChanged) {
  // On an error neither output is written, so the caller has to initialise both.
  if (error) return;
  const int32_t oldAction = m_blockAll.action;
  m_blockAll.action = action;
  // Actions 1, 4 and 5 clear both flags and 2 sets both; after another value, such as 3, the flags
  // keep what they had.
  if (action == 1 || action == 4 || action == 5) {
    m_blockAll.blockAll = 0;
    m_blockAll.night = 0;
  } else if (action == 2) {
    m_blockAll.blockAll = 1;
    m_blockAll.night = 1;
  }
  actionChanged = action != oldAction;
  const int32_t oldState = m_blockAllState;
  if (m_blockAllState == SyncState_Initial || m_blockAllState == SyncState_Clean) {
    m_blockAllState = SyncState_Clean;
  } else if (m_blockAllState == SyncState_Dirty || m_blockAllState == SyncState_ChangedEarly) {
    m_blockAllState = SyncState_Dirty;
  }
  stateChanged = m_blockAllState != oldState;
}

void CRidiDeveData::BlockAll_NotifyStore(bool error, bool& changed) {
  // A failed store makes the setting Dirty from whatever state it was in and leaves changed
  // unwritten.
  if (error) {
    m_blockAllState = SyncState_Dirty;
    return;
  }
  const int32_t old = m_blockAllState;
  // As in ApplyStore, ChangedEarly is left alone; unlike there, no times are compared.
  if (old == SyncState_Initial || old == SyncState_Clean || old == SyncState_Dirty) {
    m_blockAllState = SyncState_Clean;
  }
  changed = m_blockAllState != old;
}

void CRidiDeveData::BlockAll_MarkChanged() {
  if (m_blockAllState == SyncState_Initial) {
    m_blockAllState = SyncState_ChangedEarly;
  } else if (m_blockAllState == SyncState_Clean) {
    m_blockAllState = SyncState_Dirty;
  }
}

void COrvaBlockUserData::InitBlockUsers(const std::vector<Jvt::CStringW>& jids) {
  JVT_LOG(1) << "[COrvaBlockUserData::InitBlockUsers] size:" << static_cast<int>(jids.size());
  m_blocked = jids;
  m_sync.state = SyncState_Initial;
}

// The jid goes to the pending list, so IsBlockedUser does not report it until something puts it
// into m_blocked.
bool COrvaBlockUserData::AddBlockUser(const Jvt::CStringW& jid) {
  if (jid.IsEmpty()) return false;
  if (Holds(m_blocked, jid)) {
    JVT_LOG(2) << "[COrvaBlockUserData::AddBlockUser] " << jid << " already blocked.";
    return false;
  }
  m_pendingAdded.push_back(jid);
  m_sync.MarkChanged();
  return true;
}

bool COrvaBlockUserData::UnBlockUser(const Jvt::CStringW& jid) {
  if (jid.IsEmpty()) return false;
  if (!Holds(m_blocked, jid)) {
    JVT_LOG(2) << "[COrvaBlockUserData::UnBlockUser] " << jid << " NOT exist.";
    return false;
  }
  m_pendingRemoved.push_back(jid);
  m_sync.MarkChanged();
  return true;
}

// Changes the blocked list directly, without a pending entry or a state change, so it does not
// count as a local edit.
bool COrvaBlockUserData::SilentAddBlockUser(const Jvt::CStringW& jid) {
  if (Holds(m_blocked, jid)) return false;
  m_blocked.push_back(jid);
  return true;
}

bool COrvaBlockUserData::SilentUnBlockUser(const Jvt::CStringW& jid) {
  auto it = std::find(m_blocked.begin(), m_blocked.end(), jid);
  if (it == m_blocked.end()) {
    JVT_LOG(2) << "[COrvaBlockUserData::SilentUnBlockUser] user NOT blocked:" << jid;
    return false;
  }
  m_blocked.erase(it);
  return true;
}

bool COrvaBlockUserData::IsBlockedUser(const Jvt::CStringW& jid) const {
  return !jid.IsEmpty() && Holds(m_blocked, jid);
}

void COrvaBlockUserData::NotifyFetch(const std::vector<Jvt::CStringW>& fetched, bool& changed) {
  changed = MergeFetched(m_blocked, m_sync.state, fetched);
}

// ApplyStore moves just the state. The pending jids are dropped here, so a caller that wants them
// in the blocked list must read them before this call.
void COrvaBlockUserData::NotifyStore(bool& changed) {
  changed = m_sync.ApplyStore();
  m_pendingAdded.clear();
  m_pendingRemoved.clear();
}

// Only gives a verdict: the pushed jids are not merged here, and changed is false on each path.
void COrvaBlockUserData::NotifyPush(const std::vector<Jvt::CStringW>& pushed, bool& apply,
                                    bool& changed) {
  changed = false;
  if (pushed.empty()) {
    apply = false;
    JVT_LOG(1) << "[COrvaBlockUserData::NotifyPush] nothing pushed.";
    return;
  }
  apply = m_sync.state == SyncState_Clean;
}

}  // namespace ns_orva_messager
