// The sync framework's interfaces, in slot order: what every sync service implements, what its
// state data implements, and its link to the server.
//
// Service side: every service is a SyncChangeProcessor and a SyncableService; the
// private-storage services are PSSyncableServices. Data side: every state-data object is a
// SyncableServiceDataBase. The concrete services, state data and communicators live beside
// these headers, each in its own source.
#pragma once

#include <cstdint>

#include "kestrinptappmodule/sync/PSSyncItem.h"
#include "kestrinptappmodule/sync/SyncEntity.h"
#include "outside/jvt/jvt_string.h"
#include "outside/jvt/jvt_time.h"

namespace ns_orva_syncer {

class SyncChangeProcessor {
 public:
  virtual ~SyncChangeProcessor() = default;
  // 1: changes that came from the server; never creates pending changes.
  virtual int32_t ApplyServerChanges(const SyncChangeList& changes) = 0;
  // 2: local edits; each applied item becomes pending. Owners test for 1 (success).
  virtual int32_t ApplyLocalChanges(const SyncChangeList& changes) = 0;
  // 3: one entity with the kind's whole data set; empty for another kind.
  virtual SyncEntityList GetEntities(int32_t kind) = 0;
  // 4: the entities under a key.
  virtual SyncEntityList GetEntitiesByKey(int32_t kind, const Jvt::CStringW& key) {
    (void)kind;
    (void)key;
    return {};
  }
  // 5: a count of items under a key whose flags meet the mask.
  virtual int64_t CountEntities(int32_t kind, const Jvt::CStringW& key, uint64_t mask) {
    (void)kind;
    (void)key;
    (void)mask;
    return 0;
  }
};

class SyncableService : public SyncChangeProcessor {
 public:
  // 6: hands the difference between the given entities and the service's items to `processor`
  // (2 wrong kind, 0 nothing given, 3 no data or processor). By default: 1, nothing done.
  virtual int32_t MergeSnapshot(int32_t kind, const SyncEntityList& entities,
                                SyncChangeProcessor* processor) {
    (void)kind;
    (void)entities;
    (void)processor;
    return 1;
  }
  // 7: one periodic step: a due fetch, else a due store; answers the step's result.
  virtual int32_t SyncIfDue() = 0;
  // 8: stores what waits to be stored, now.
  virtual int32_t StoreNow() = 0;
  // 9: empty in every service.
  virtual void Reserved(int32_t value) { (void)value; }
  // 10: the state data back to state 0 (the service fetches again).
  virtual void ResetState() = 0;
};

class PSSyncableService : public SyncableService {
 public:
  // Told the kind after a private-storage service applied changes or a fetch.
  class EventListener {
   public:
    virtual ~EventListener() = default;
    // 1: the answer is not used.
    virtual int32_t OnPrivateStoreDataUpdated(int32_t kind) = 0;
  };

  // 11: whether the key is one of the service's keys.
  virtual bool HandlesKey(const PSSyncKey_s& key) = 0;
  // 12: a new counted entity of the service's kind holding the records.
  virtual void CreateEntity(const std::vector<PSSyncItem_s>& records, SyncEntityPtr* out) = 0;
  // 13: appends a non-null listener (no duplicate check); listeners are not owned.
  virtual void AddEventListener(EventListener* listener) = 0;
};

// A service's link to the server.
class ServerComminicator {
 public:
  virtual ~ServerComminicator() = default;
  // 1: starts fetching the whole data set; nonzero when a request went out.
  virtual int32_t Fetch() = 0;
  // 2: nonzero when sent; an empty list counts as sent.
  virtual int32_t StoreChanges(const SyncChangeList& changes) = 0;
  // 3: nonzero when sent.
  virtual int32_t StoreChange(const SyncChange& change) = 0;
};

// The state data of a service: its local copy and sync bookkeeping.
class SyncableServiceDataBase {
 public:
  virtual ~SyncableServiceDataBase() = default;
  // 1: the snapshot entity of all local items (empty when there is none).
  virtual void GetSyncEntity(SyncEntityPtr* out) = 0;
  // 2: the snapshot of the items under a key; nothing by default.
  virtual void GetSyncEntityFor(const Jvt::CStringW& key, SyncEntityPtr* out) {
    (void)key;
    (void)out;
  }
  // 3: no state-data class answers anything but 0.
  virtual int64_t QueryValue(int32_t which) {
    (void)which;
    return 0;
  }
  // 4: drops the local data and returns to state 0.
  virtual void ClearData() = 0;
  // 5, 6: whether a fetch / store may start now; a true answer records the attempt.
  virtual bool ShouldFetch(Jvt::Time now) = 0;
  virtual bool ShouldStore(Jvt::Time now) = 0;
  // 7: state 0 or 3.
  virtual bool IsWaitingForFetch() = 0;
  // 8: state 2.
  virtual bool IsDirty() = 0;
  // 9: result 0 means the fetch succeeded and `entity` is the fetched data set.
  virtual void NotifyFetch(int32_t result, const SyncEntityPtr& entity, bool* changed) = 0;
  // 10: result 0 means the server accepted `changes`.
  virtual void NotifyStore(int32_t result, const SyncChangeList& changes, bool* changed) = 0;
  // 11: state 0 and nothing else.
  virtual void ResetState() = 0;
  // 12: records a local change; answers the state before it.
  virtual int32_t MarkChanged() = 0;
};

// The one implementation of the state slots 7, 8 and 11 and the state they work on. Every
// state-data class of the framework (list and single-item data, the mark-unread and sticker
// data) derives from it rather than from SyncableServiceDataBase directly.
class SyncStateData : public SyncableServiceDataBase {
 public:
  bool IsWaitingForFetch() override { return state == Initial || state == DirtyBeforeFetch; }
  bool IsDirty() override { return state == Dirty; }
  void ResetState() override { state = Initial; }

  // The state once a store left nothing pending: 0 and 1 become 1, 2 becomes 1 unless a local
  // change came after the store attempt (it still waits for its own store), 3 stays; *changed
  // says whether the state moved.
  void EndStore(Jvt::Time lastChange, Jvt::Time lastStore, bool* changed) {
    const int32_t old = state;
    if (state == Initial || state == Clean) {
      state = Clean;
    } else if (state == Dirty) {
      const bool changedSince = !lastChange.is_null() && !lastStore.is_null() && lastChange > lastStore;
      if (!changedSince) state = Clean;
    }
    if (changed) *changed = state != old;
  }

  int32_t state = Initial;  // a SyncDataState
};

}  // namespace ns_orva_syncer
