// The user's session lists that follow them from device to device (saved and last-opened
// sessions), the black list with the block-all setting, the blocked users, and the local set
// of sessions deleted on this device. Each synced list carries a small state that says when to
// fetch it from the server, when to store local changes, and how a fetch merges with them.
// These objects never touch the database: the messenger data stores their contents and states.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "outside/jvt/jvt_string.h"
#include "outside/jvt/jvt_time.h"

namespace ns_orva_messager {

// Sync state values, shared with the sync services.
enum : int32_t {
  SyncState_Initial = 0,        // never fetched
  SyncState_Clean = 1,          // equal to the server's list
  SyncState_Dirty = 2,          // changed locally after a fetch
  SyncState_ChangedEarly = 3,   // changed locally before any fetch
};

// The state machine's fields and rules, the same for every synced list.
struct SyncedListState_s {
  int32_t state = SyncState_Initial;
  Jvt::Time lastFetchTime;   // null: never
  Jvt::Time lastStoreTime;   // when the last store was started; null: never
  Jvt::Time lastChangeTime;  // null: never

  // After a local change: 0 becomes 3, 1 becomes 2.
  void MarkChanged();
  // At most one fetch every 10 seconds, in states 0 and 3 only; a clock that went back does
  // not block. A true answer records now as the fetch time.
  bool NeedFetch(const Jvt::Time& now);
  // The state rule of a successful store; whether the state changed.
  bool ApplyStore();
};

// A synced list of session ids: the list, then the state machine's fields.
class CSyncedSessionList {
 public:
  const std::vector<Jvt::CStringW>& GetList() const { return m_list; }
  bool Contains(const Jvt::CStringW& id) const;

  void MarkChanged() { m_sync.MarkChanged(); }
  bool NeedFetch(const Jvt::Time& now) { return m_sync.NeedFetch(now); }
  // After a successful fetch: states 0 and 1 take the fetched list (state 1); states 2 and 3
  // keep the local ids and append the fetched ones they lack (state 2).
  void NotifyFetch(const std::vector<Jvt::CStringW>& fetched, bool& changed);
  void NotifyStore(bool& changed) { changed = m_sync.ApplyStore(); }

  int32_t GetSyncState() const { return m_sync.state; }
  // The messenger sets the state directly (a failed store leaves the list dirty).
  void SetSyncState(int32_t state) { m_sync.state = state; }
  SyncedListState_s& Sync() { return m_sync; }

 protected:
  void Init(const std::vector<Jvt::CStringW>& list);
  void Clear() { m_list.clear(); }
  bool Add(const Jvt::CStringW& id, const char* where);
  bool Remove(const Jvt::CStringW& id, const char* where);

  std::vector<Jvt::CStringW> m_list;
  SyncedListState_s m_sync;
};

class COrvaSavedSessionData : public CSyncedSessionList {
 public:
  void InitSavedList(const std::vector<Jvt::CStringW>& list);
  void ClearAll() { Clear(); }
  bool AddToSavedList(const Jvt::CStringW& sessionId);
  bool RemoveFromSavedList(const Jvt::CStringW& sessionId);
};

class COrvaLastOpendedSessionData : public CSyncedSessionList {
 public:
  void InitLastOpenedList(const std::vector<Jvt::CStringW>& list);
  void ClearAll() { Clear(); }
};

// Sessions the user deleted on this device; never sent to the server.
class COrvaLocalMiscData {
 public:
  void MarkAsDelete_InitAllSessions(const std::set<Jvt::CStringW>& sessions);
  void MarkAsDelete_ClearAll() { m_deleted.clear(); }
  bool MarkAsDelete_Add(const Jvt::CStringW& sessionId) { return m_deleted.insert(sessionId).second; }
  bool MarkAsDelete_Remove(const Jvt::CStringW& sessionId) { return m_deleted.erase(sessionId) != 0; }
  bool MarkAsDelete_Prob(const Jvt::CStringW& sessionId) const { return m_deleted.count(sessionId) != 0; }

 private:
  std::set<Jvt::CStringW> m_deleted;
};

// Whether everybody is blocked, with a night flag and hour bounds.
struct BlockAllRecord_s {
  int32_t action = 0;  // 1 nobody blocked, 2 everybody, 4 and 5 further modes
  int32_t blockAll = 0;
  int32_t night = 0;
  int32_t hourStart = 0;
  int32_t hourEnd = 0;
};

// The black list (a synced list) and the block-all setting with its own sync state.
class CRidiDeveData : public CSyncedSessionList {
 public:
  void InitBlackList(const std::vector<Jvt::CStringW>& list);
  void ClearAll() { Clear(); }
  bool AddToBlackList(const Jvt::CStringW& id);
  bool RemoveFromBlackList(const Jvt::CStringW& id);
  void NotifyFetchSuccess(const std::vector<Jvt::CStringW>& fetched, bool& changed) {
    NotifyFetch(fetched, changed);
  }
  void NotifyStoreSuccess(bool& changed) { NotifyStore(changed); }

  int32_t BlockAll_Set(int32_t action, int32_t blockAll, int32_t night);
  void BlockAll_NotifyFetch(int32_t action, bool error, bool& stateChanged, bool& actionChanged);
  void BlockAll_NotifyStore(bool error, bool& changed);
  void BlockAll_MarkChanged();

  const BlockAllRecord_s& GetBlockAll() const { return m_blockAll; }
  // The record as the database gave it at start-up.
  void SetBlockAll(const BlockAllRecord_s& record) { m_blockAll = record; }
  int32_t GetBlockAllState() const { return m_blockAllState; }
  void SetBlockAllState(int32_t state) { m_blockAllState = state; }

 private:
  BlockAllRecord_s m_blockAll;
  int32_t m_blockAllState = SyncState_Initial;
};

// Blocked users: local blocks and unblocks wait in two pending lists until the server has
// stored them; only then (or when the server's list arrives) do they change the blocked list.
class COrvaBlockUserData {
 public:
  void InitBlockUsers(const std::vector<Jvt::CStringW>& jids);
  void ClearBlockUsers() { m_blocked.clear(); }
  bool AddBlockUser(const Jvt::CStringW& jid);
  bool UnBlockUser(const Jvt::CStringW& jid);
  bool SilentAddBlockUser(const Jvt::CStringW& jid);
  bool SilentUnBlockUser(const Jvt::CStringW& jid);
  bool IsBlockedUser(const Jvt::CStringW& jid) const;
  bool NeedFetch(const Jvt::Time& now) { return m_sync.NeedFetch(now); }
  void NotifyFetch(const std::vector<Jvt::CStringW>& fetched, bool& changed);
  // The store rule, then both pending lists are emptied.
  void NotifyStore(bool& changed);
  // A push applies only while the list is clean; otherwise the next fetch brings it.
  void NotifyPush(const std::vector<Jvt::CStringW>& pushed, bool& apply, bool& changed);

  const std::vector<Jvt::CStringW>& GetBlockedList() const { return m_blocked; }
  const std::vector<Jvt::CStringW>& GetPendingAdded() const { return m_pendingAdded; }
  const std::vector<Jvt::CStringW>& GetPendingRemoved() const { return m_pendingRemoved; }
  int32_t GetSyncState() const { return m_sync.state; }
  void SetSyncState(int32_t state) { m_sync.state = state; }
  SyncedListState_s& Sync() { return m_sync; }

 private:
  std::vector<Jvt::CStringW> m_blocked;
  std::vector<Jvt::CStringW> m_pendingAdded;
  std::vector<Jvt::CStringW> m_pendingRemoved;
  SyncedListState_s m_sync;
};

}  // namespace ns_orva_messager
