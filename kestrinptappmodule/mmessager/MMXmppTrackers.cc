/*
 * Keeps book on client requests that still wait for an answer, in four independent trackers keyed
 * by request id. Three are plain lookup tables: an entry is added once under its id and leaves
 * when it is taken, cleared or, for pending requests, expired. Read-count requests instead move
 * between two lists: HandleRunningRequests shifts those without an ack from m_running to
 * m_timedOut, and HandleTimeoutRequests sends them again and puts them back in m_running under a
 * new id. Both steps rely on being called repeatedly, since nothing here starts a timer.
 */
#include "kestrinptappmodule/mmessager/MMXmppTrackers.h"

#include <cstdio>
#include <cwchar>
#include <string>

#include "outside/jvt/jvt_log.h"
#include "outside/xenlink/xmpp_client.h"

namespace ns_orva_messager {

namespace {

std::string TrackerAddress(const void* p) {
  char buf[32];
  std::snprintf(buf, sizeof(buf), "%p", p);
  return buf;
}

constexpr int64_t kPendingRequestLifeSeconds = 30;
constexpr int64_t kReadCountAckWaitMs = 10000;
// Compared with <=, so a request with count 6 is still sent again; that copy carries 7 and is
// dropped at the next HandleRunningRequests.
constexpr int32_t kReadCountMaxRetry = 6;

}  // namespace

// ---- pending client requests ----

void PendingRequests::AddPendingRequest(const Jvt::CStringW& requestId, const PendingRequest& request) {
  // emplace leaves an existing entry alone: a repeated id keeps its first request and start time.
  m_requests.emplace(requestId, request);
  m_ownIds.insert(requestId);
}

// The pointer leads into the map, so it holds only until the entry is removed, for instance by
// ExpirePendingRequests.
const PendingRequest* PendingRequests::Find(const Jvt::CStringW& requestId) const {
  auto it = m_requests.find(requestId);
  return it == m_requests.end() ? nullptr : &it->second;
}

void PendingRequests::ExpirePendingRequests(Jvt::Time now) {
  for (auto it = m_requests.begin(); it != m_requests.end(); ++it) {
    const Jvt::Time start = it->second.start;
    if (!start.is_null()) {
      const int64_t age = (now - start).InSeconds();
      // An age of 29 seconds stays, 30 goes.
      if (start <= now && age < kPendingRequestLifeSeconds) continue;
    }
    // Undated, dated in the future (a clock set back) or too old: one removal per tick keeps
    // the heartbeat's work small.
    m_requests.erase(it);
    return;
  }
}

// ---- private-storage requests ----

PSRequestTracker::PSRequestTracker() {
  JVT_LOG(1) << "ns_orva_messager::PSRequestTracker::PSRequestTracker" << " -this-:" << TrackerAddress(this);
}

PSRequestTracker::~PSRequestTracker() {
  JVT_LOG(1) << "ns_orva_messager::PSRequestTracker::~PSRequestTracker" << " -this-:" << TrackerAddress(this);
  Clear();
}

// Ownership passes to the tracker only when 1 is returned; on 0 (null, empty id or an id already
// tracked) the request still belongs to the caller.
int32_t PSRequestTracker::TrackRequest(tqn_xmpp::PSRequest* request) {
  if (request == nullptr || request->requestId.IsEmpty()) return 0;
  std::unique_ptr<tqn_xmpp::PSRequest>& slot = m_requests[request->requestId];
  if (slot) return 0;
  slot.reset(request);
  return 1;
}

bool PSRequestTracker::IsTracked(const Jvt::CStringW& requestId) const {
  auto it = m_requests.find(requestId);
  return it != m_requests.end() && it->second != nullptr;
}

// Hands ownership back to the caller, who must delete the request. The id is free to be tracked
// again afterwards.
tqn_xmpp::PSRequest* PSRequestTracker::TakeRequest(const Jvt::CStringW& requestId) {
  auto it = m_requests.find(requestId);
  if (it == m_requests.end()) return nullptr;
  tqn_xmpp::PSRequest* request = it->second.release();
  m_requests.erase(it);
  return request;
}

void PSRequestTracker::Clear() { m_requests.clear(); }

// ---- read-count requests ----

bool ReadCountIQRequestTracker::IsValid(const ReadCountIQRequest& request) {
  return request.kind != -1 && !request.requestId.IsEmpty() && !request.sendTime.is_null() &&
         request.retryCount <= kReadCountMaxRetry;
}

// Validity is not checked here: a request of kind -1 or with an empty id is accepted, then dropped
// by the next HandleRunningRequests.
int32_t ReadCountIQRequestTracker::TrackRequest(const ReadCountIQRequest& request) {
  for (const ReadCountIQRequest& r : m_running) {
    if (r.requestId == request.requestId) return 0;
  }
  ReadCountIQRequest copy = request;
  // The caller's send time and retry count are overwritten, so the wait for the ack starts now.
  copy.sendTime = Jvt::Time::Now();
  copy.retryCount = 0;
  m_running.push_back(copy);
  JVT_LOG(1) << "[ReadCountIQRequestTracker::TrackRequest] req " << request.requestId << " was tracked.";
  return 1;
}

// Only m_running is searched: an ack for a request already moved to m_timedOut, or for an id
// replaced by a resend, changes nothing.
void ReadCountIQRequestTracker::OnAck(const Jvt::CStringW& requestId) {
  for (auto it = m_running.begin(); it != m_running.end(); ++it) {
    if (it->requestId == requestId) {
      JVT_LOG(1) << "[ReadCountIQRequestTracker::OnAck] req " << requestId << " ack received.";
      m_running.erase(it);
      return;
    }
  }
}

void ReadCountIQRequestTracker::HandleRunningRequests() {
  const Jvt::Time now = Jvt::Time::Now();
  for (auto it = m_running.begin(); it != m_running.end();) {
    if (!IsValid(*it)) {
      JVT_LOG(1) << "[ReadCountIQRequestTracker::HandleRunningRequests] give up req " << it->requestId;
      it = m_running.erase(it);
      continue;
    }
    const int64_t ageMs = (now - it->sendTime).InMilliseconds();
    // A negative age means the clock was set back; the request goes on waiting. At 9999 ms it
    // stays, at 10000 ms it moves to m_timedOut.
    if (ageMs < 0 || ageMs < kReadCountAckWaitMs) {
      ++it;
      continue;
    }
    JVT_LOG(1) << "[ReadCountIQRequestTracker::HandleRunningRequests] req: " << it->requestId << " timeout.";
    m_timedOut.push_back(*it);
    it = m_running.erase(it);
  }
}

void ReadCountIQRequestTracker::HandleTimeoutRequests() {
  // Without a client nothing can be resent, so the timed-out requests are given up; those in
  // m_running stay.
  if (m_client == nullptr) {
    m_timedOut.clear();
    return;
  }
  for (auto it = m_timedOut.begin(); it != m_timedOut.end();) {
    if (!IsValid(*it)) {
      JVT_LOG(1) << "[ReadCountIQRequestTracker::HandleTimeoutRequests] give up req " << it->requestId;
      it = m_timedOut.erase(it);
      continue;
    }
    Jvt::CStringW newId;
    int32_t result = tqn_xmpp::kXmppFailed;
    if (it->kind == 0) {
      std::vector<int64_t> times;
      times.reserve(it->times.size());
      // The times are kept as decimal text but SetReadPosition takes numbers; text that does not
      // start with a number becomes 0.
      for (const Jvt::CStringW& t : it->times) times.push_back(std::wcstoll(t.GetString(), nullptr, 10));
      result = m_client->SetReadPosition(it->sessionId, times, &newId);
    } else if (it->kind == 1) {
      result = m_client->ResetUnread(it->sessionId, it->times, it->count, &newId);
    }
    if (result != 0) {
      ++it;  // refused: tried again at the next heartbeat, the retry count unchanged
      continue;
    }
    // Copied before the erase below invalidates the entry. The ack will name the new id, so the
    // copy must be tracked under it for OnAck to find it.
    ReadCountIQRequest again = *it;
    again.requestId = newId;
    again.sendTime = Jvt::Time::Now();
    again.retryCount = it->retryCount + 1;
    m_running.push_back(again);
    it = m_timedOut.erase(it);
    JVT_LOG(1) << "[ReadCountIQRequestTracker::HandleTimeoutRequests] new reset count req sent, req id: " << newId;
  }
}

// ---- availability-alert requests ----

int32_t AlertRequestMap::AddAlertRequest(const Jvt::CStringW& jid, const Jvt::CStringW& requestId) {
  if (jid.IsEmpty() || requestId.IsEmpty() || m_requests.count(requestId) != 0) return 0;
  // Stored with a null time, which is what TakeAlertRequestWithTime returns for such an entry.
  m_requests[requestId] = Entry{jid, Jvt::Time()};
  return 1;
}

int32_t AlertRequestMap::AddAlertRequestWithTime(const Jvt::CStringW& jid, Jvt::Time time,
                                                 const Jvt::CStringW& requestId) {
  // A null time is refused, so it stays the mark of entries added without one.
  if (time.is_null()) return 0;
  if (jid.IsEmpty() || requestId.IsEmpty() || m_requests.count(requestId) != 0) return 0;
  m_requests[requestId] = Entry{jid, time};
  return 1;
}

int32_t AlertRequestMap::RemoveAlertRequest(const Jvt::CStringW& requestId) {
  return m_requests.erase(requestId) != 0 ? 1 : 0;
}

// The entry is removed with its time, which is not reported. When the id is unknown, outJid keeps
// its old value.
int32_t AlertRequestMap::TakeAlertRequest(const Jvt::CStringW& requestId, Jvt::CStringW& outJid) {
  auto it = m_requests.find(requestId);
  if (it == m_requests.end()) return 0;
  outJid = it->second.jid;
  m_requests.erase(it);
  return 1;
}

int32_t AlertRequestMap::TakeAlertRequestWithTime(const Jvt::CStringW& requestId, Jvt::CStringW& outJid,
                                                  Jvt::Time& outTime) {
  auto it = m_requests.find(requestId);
  if (it == m_requests.end()) return 0;
  outJid = it->second.jid;
  outTime = it->second.time;
  m_requests.erase(it);
  return 1;
}

}  // namespace ns_orva_messager
