// The read state of chat sessions: per session, the server time up to which the user has read
// it, as the server's list of session acknowledgement times gives it and as it later advances.
// The messenger owns one, feeds it the server's list, asks it whether a message counts as read
// and hears every change through IReadStateSink.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "kestrinptappmodule/mmessager/MMMessengerInterfaces.h"
#include "outside/jvt/jvt_string.h"

namespace ns_orva_messager {

struct SessionReadState_s {
  int64_t opaque = 0;     // carried along unchanged; 0 for entries made here
  Jvt::CStringW key;      // the server's short form (a JID without its domain), then the session id
  int64_t readTime = 0;   // ms of server time; 0: not known
  int32_t unreadCount = 0;
};

class CReadStateMgr {
 public:
  CReadStateMgr();
  ~CReadStateMgr();
  CReadStateMgr(const CReadStateMgr&) = delete;
  CReadStateMgr& operator=(const CReadStateMgr&) = delete;

  void SetSink(IReadStateSink* sink) { m_sink = sink; }

  // The server's list arrived (`nowMs`: current time x 1000). `refresh` becomes 1 when a listed
  // session exists; `ids` gets every resolved session id.
  void InitReadStates(const std::vector<SessionReadState_s>& list, int64_t nowMs, int32_t& refresh,
                      std::set<Jvt::CStringW>& ids);
  // Read times never move back.
  void UpdateReadTime(const Jvt::CStringW& sessionId, int64_t readTime);
  // The largest of the times (decimal texts; unparseable ones count as 0).
  void UpdateReadTimeFromMessages(const Jvt::CStringW& sessionId, const std::vector<Jvt::CStringW>& times);
  // The pending entry of a session created after the list arrived; it leaves the pending list.
  bool TakePendingReadState(const Jvt::CStringW& sessionId, int32_t& unreadCount, int64_t& readTime);
  bool IsMessageRead(const Jvt::CStringW& sessionId, const Jvt::CStringW& serverTime);
  const SessionReadState_s* FindReadState(const Jvt::CStringW& sessionId) const;
  // Empties the resolved list.
  void ClearReadStates();

  const std::vector<SessionReadState_s>& Resolved() const { return m_resolved; }
  const std::vector<SessionReadState_s>& Pending() const { return m_pending; }
  int64_t DefaultReadTime() const { return m_defaultReadTime; }

 private:
  // Whether the pending key belongs to the session: it must equal the session id's part before
  // "@", and when the messenger resolves the key to a session, that session must be this one (a
  // one-to-one session and a group may share the part).
  bool PendingKeyMatches(const Jvt::CStringW& key, const Jvt::CStringW& sessionId);
  SessionReadState_s* FindResolved(const Jvt::CStringW& sessionId);

  std::vector<SessionReadState_s> m_resolved;
  std::vector<SessionReadState_s> m_pending;
  IReadStateSink* m_sink = nullptr;  // not owned
  int64_t m_defaultReadTime = 0;
};

}  // namespace ns_orva_messager
