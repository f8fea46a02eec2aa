/*
 * Keeps, per session, the time up to which it has been read, and decides from it whether a message
 * counts as read. A server list is split into entries whose short key the sink can resolve to a
 * session and entries that wait under that key. Waiting entries are matched later, either when a
 * caller takes them or when a message of their session is checked. Without a sink a list is
 * ignored, while single updates are still stored but not reported.
 */
#include "kestrinptappmodule/mmessager/MMReadStateMgr.h"

#include <algorithm>
#include <cstdint>

#include "outside/jvt/jvt_log.h"

namespace ns_orva_messager {

using Jvt::CStringW;

namespace {
// Unparseable text gives 0; `ok` lets a caller tell that from a real "0".
int64_t ParseTime(const CStringW& text, bool* ok = nullptr) {
  int64_t v = 0;
  const bool parsed = Jvt::StringToInt64(text.view(), &v);
  if (ok != nullptr) *ok = parsed;
  return parsed ? v : 0;
}

// The session id's part before "@" (the whole id without one).
std::wstring_view LocalPart(const CStringW& sessionId) {
  // The result points into the session id's own text, so that string must outlive it.
  const std::wstring_view v = sessionId.view();
  const size_t at = v.find(L'@');
  return at == std::wstring_view::npos ? v : v.substr(0, at);
}
}  // namespace

CReadStateMgr::CReadStateMgr() {
  JVT_LOG(1) << "ns_orva_messager::CReadStateMgr::CReadStateMgr -this-:" << reinterpret_cast<uintptr_t>(this);
}

CReadStateMgr::~CReadStateMgr() {
  m_sink = nullptr;
  m_resolved.clear();
  JVT_LOG(1) << "ns_orva_messager::CReadStateMgr::~CReadStateMgr -this-:" << reinterpret_cast<uintptr_t>(this);
}

// Each list replaces both earlier ones. `refresh` is only ever raised to 1 and `ids` only added
// to, so the caller must initialise both.
void CReadStateMgr::InitReadStates(const std::vector<SessionReadState_s>& list, int64_t nowMs, int32_t& refresh,
                                   std::set<CStringW>& ids) {
  if (m_sink == nullptr) return;
  m_defaultReadTime = nowMs;
  m_resolved.clear();
  m_pending.clear();
  std::vector<SessionReadTime_s> changes;
  for (const SessionReadState_s& entry : list) {
    CStringW sessionId;
    if (!m_sink->FindRealSessionID(entry.key, sessionId)) {
      m_pending.push_back(entry);
      continue;
    }
    SessionReadState_s resolved = entry;
    resolved.key = sessionId;
    m_resolved.push_back(resolved);
    ids.insert(sessionId);
    changes.push_back(SessionReadTime_s{sessionId, entry.readTime, entry.unreadCount});
    int32_t found = 0;
    m_sink->OnSessionReadedTimeUpdated(found, sessionId, entry.readTime, 1);
    if (found != 0) refresh = 1;
  }
  // Reported once for the whole list, even when nothing resolved.
  m_sink->SessionsHaveUnreadMessages(changes, 1);
}

SessionReadState_s* CReadStateMgr::FindResolved(const CStringW& sessionId) {
  for (SessionReadState_s& s : m_resolved) {
    if (s.key == sessionId) return &s;
  }
  return nullptr;
}

const SessionReadState_s* CReadStateMgr::FindReadState(const CStringW& sessionId) const {
  for (const SessionReadState_s& s : m_resolved) {
    if (s.key == sessionId) return &s;
  }
  return nullptr;
}

void CReadStateMgr::UpdateReadTime(const CStringW& sessionId, int64_t readTime) {
  if (sessionId.IsEmpty() || readTime == 0) return;
  if (SessionReadState_s* entry = FindResolved(sessionId)) {
    if (entry->readTime >= readTime) return;  // never back
    entry->readTime = readTime;
  } else {
    SessionReadState_s added;
    added.key = sessionId;
    added.readTime = readTime;
    m_resolved.push_back(added);
  }
  if (m_sink == nullptr) return;
  m_sink->SessionsHaveUnreadMessages({SessionReadTime_s{sessionId, readTime, 0}}, 0);
  int32_t found = 0;
  m_sink->OnSessionReadedTimeUpdated(found, sessionId, readTime, 0);
}

void CReadStateMgr::UpdateReadTimeFromMessages(const CStringW& sessionId, const std::vector<CStringW>& times) {
  if (sessionId.IsEmpty() || times.empty()) return;
  int64_t latest = ParseTime(times.front());
  for (const CStringW& t : times) latest = std::max(latest, ParseTime(t));
  // If no text parses, the result is 0 and UpdateReadTime ignores it.
  UpdateReadTime(sessionId, latest);
}

bool CReadStateMgr::PendingKeyMatches(const CStringW& key, const CStringW& sessionId) {
  if (key.IsEmpty() || key.view() != LocalPart(sessionId)) return false;
  CStringW real;
  if (m_sink != nullptr && m_sink->FindRealSessionID(key, real)) return real == sessionId;
  // With no sink, or a key it cannot resolve yet, the equal local part is enough.
  return true;
}

bool CReadStateMgr::TakePendingReadState(const CStringW& sessionId, int32_t& unreadCount, int64_t& readTime) {
  if (sessionId.IsEmpty()) return false;
  for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
    if (!PendingKeyMatches(it->key, sessionId)) continue;
    unreadCount = it->unreadCount;
    readTime = it->readTime;
    // The erase ends the entry's life and invalidates the iterator, hence the copies before it and
    // the return right after.
    m_pending.erase(it);
    return true;
  }
  return false;
}

bool CReadStateMgr::IsMessageRead(const CStringW& sessionId, const CStringW& serverTime) {
  if (sessionId.IsEmpty() || serverTime.IsEmpty()) return false;
  int64_t readTime = m_defaultReadTime;
  if (const SessionReadState_s* entry = FindReadState(sessionId)) {
    readTime = entry->readTime;
  } else {
    for (const SessionReadState_s& pending : m_pending) {
      if (!PendingKeyMatches(pending.key, sessionId)) continue;
      SessionReadState_s copy = pending;  // it stays pending as well
      copy.key = sessionId;
      // Later checks find this copy first, and UpdateReadTime can advance it while the pending
      // entry keeps its original time and unread count.
      m_resolved.push_back(copy);
      readTime = pending.readTime;
      break;
    }
  }
  // An entry with an unknown time falls back to the list's arrival time: with entry 0 and default
  // 5000, a message at 4000 is read; with entry 3000 it is not.
  if (readTime == 0) readTime = m_defaultReadTime;
  if (readTime <= 0) return false;
  bool ok = false;
  const int64_t messageTime = ParseTime(serverTime, &ok);
  if (!ok) return false;
  return readTime >= messageTime;
}

// Pending entries and the default read time survive, so IsMessageRead can still answer from them.
void CReadStateMgr::ClearReadStates() { m_resolved.clear(); }

}  // namespace ns_orva_messager
