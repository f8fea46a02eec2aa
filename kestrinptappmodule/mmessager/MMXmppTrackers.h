// The request trackers of the messenger's XMPP wrapper: the client's answers carry only a
// request id, and these tie them back to what was asked.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "kestrinptappmodule/mmessager/MMRecords.h"
#include "outside/jvt/jvt_string.h"
#include "outside/jvt/jvt_time.h"

namespace tqn_xmpp {
class ITQNXmppClient;
class PSRequest;
}  // namespace tqn_xmpp

namespace ns_orva_messager {

// A request sent through the client whose answer is awaited: 11 buddy-group fetch, 12 online
// buddies, 10 buddy-group version list, and the kinds of the other senders.
struct PendingRequest {
  Jvt::Time start = Jvt::Time::Now();
  int32_t kind = 0;
  int32_t value = 0;
  std::vector<Jvt::CStringW> texts;
  GroupData group;
};

// Client requests by id, with every id ever entered (answered and expired ones stay in the
// set until a sign-on or a connection reset empties both).
class PendingRequests {
 public:
  void AddPendingRequest(const Jvt::CStringW& requestId, const PendingRequest& request);
  // Removes at most one request that is 30 s old or more, or dated 0 or in the future.
  void ExpirePendingRequests(Jvt::Time now);
  bool Remove(const Jvt::CStringW& requestId) { return m_requests.erase(requestId) != 0; }
  const PendingRequest* Find(const Jvt::CStringW& requestId) const;
  bool IsOwnRequestId(const Jvt::CStringW& requestId) const { return m_ownIds.count(requestId) != 0; }
  void Clear() { m_requests.clear(); }
  void ClearOwnIds() { m_ownIds.clear(); }
  size_t size() const { return m_requests.size(); }

 private:
  std::map<Jvt::CStringW, PendingRequest> m_requests;
  std::set<Jvt::CStringW> m_ownIds;
};

// Private-storage requests by id; the tracker owns what it holds.
class PSRequestTracker {
 public:
  PSRequestTracker();
  ~PSRequestTracker();
  PSRequestTracker(const PSRequestTracker&) = delete;
  PSRequestTracker& operator=(const PSRequestTracker&) = delete;

  // 1 when stored (the tracker then owns it); 0 for null, an empty id or an id already held.
  int32_t TrackRequest(tqn_xmpp::PSRequest* request);
  bool IsTracked(const Jvt::CStringW& requestId) const;
  // The request, now the caller's, or null.
  tqn_xmpp::PSRequest* TakeRequest(const Jvt::CStringW& requestId);
  void Clear();
  size_t size() const { return m_requests.size(); }

 private:
  std::map<Jvt::CStringW, std::unique_ptr<tqn_xmpp::PSRequest>> m_requests;
};

// A read-position report (kind 0) or unread-count reset (kind 1) awaiting the server's
// acknowledgement.
struct ReadCountIQRequest {
  int32_t kind = -1;
  Jvt::CStringW requestId;
  int32_t value = 0;
  Jvt::CStringW sessionId;
  std::vector<Jvt::CStringW> times;  // ms of server time as decimal texts
  int32_t count = 0;                 // kind 1: the previous unread count
  Jvt::Time sendTime;
  int32_t retryCount = 0;
};

// Re-sends read reports the server did not acknowledge within 10 s, at most eight sends each.
class ReadCountIQRequestTracker {
 public:
  explicit ReadCountIQRequestTracker(tqn_xmpp::ITQNXmppClient* client) : m_client(client) {}

  int32_t TrackRequest(const ReadCountIQRequest& request);
  void OnAck(const Jvt::CStringW& requestId);
  void HandleRunningRequests();
  void HandleTimeoutRequests();
  void Clear() {
    m_running.clear();
    m_timedOut.clear();
  }
  const std::list<ReadCountIQRequest>& running() const { return m_running; }
  const std::list<ReadCountIQRequest>& timedOut() const { return m_timedOut; }

  static bool IsValid(const ReadCountIQRequest& request);

 private:
  std::list<ReadCountIQRequest> m_running;
  std::list<ReadCountIQRequest> m_timedOut;
  tqn_xmpp::ITQNXmppClient* m_client;
};

// Availability-alert requests by id: the buddy asked about and the expiry (0 for removals).
class AlertRequestMap {
 public:
  int32_t AddAlertRequest(const Jvt::CStringW& jid, const Jvt::CStringW& requestId);
  int32_t AddAlertRequestWithTime(const Jvt::CStringW& jid, Jvt::Time time, const Jvt::CStringW& requestId);
  int32_t RemoveAlertRequest(const Jvt::CStringW& requestId);
  int32_t TakeAlertRequest(const Jvt::CStringW& requestId, Jvt::CStringW& outJid);
  int32_t TakeAlertRequestWithTime(const Jvt::CStringW& requestId, Jvt::CStringW& outJid, Jvt::Time& outTime);
  void Clear() { m_requests.clear(); }
  size_t size() const { return m_requests.size(); }

 private:
  struct Entry {
    Jvt::CStringW jid;
    Jvt::Time time;
  };
  std::map<Jvt::CStringW, Entry> m_requests;
};

}  // namespace ns_orva_messager
