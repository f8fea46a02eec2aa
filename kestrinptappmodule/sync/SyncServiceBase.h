// What every sync service of the call history, the message marks and the private stickers has in
// common: the entity list of its kind, the snapshot merge, the periodic step (a due fetch, else a
// due store) and the immediate store. A concrete service says how it loads its items, where its
// state data and server link are and how it stores its pending changes.
#pragma once

#include <cstdint>
#include <vector>

#include "kestrinptappmodule/sync/SyncEntity.h"
#include "kestrinptappmodule/sync/SyncInterfaces.h"
#include "outside/jvt/jvt_time.h"

namespace orva_data {
class IOrvaMessengerDB;
}  // namespace orva_data

namespace ns_orva_syncer {

// A service's link to the messenger database: null until the owner binds it after sign-in, and
// null again after sign-out.
struct MessengerDBLink {
  orva_data::IOrvaMessengerDB* db = nullptr;
};

class SyncServiceBase : public SyncableService {
 public:
  // The kind whose entities the service answers.
  int32_t kind() const { return kind_; }

  // One entity with every item, for the service's kind only; loads the items first.
  SyncEntityList GetEntities(int32_t kind) override;
  // 2 another kind, 0 nothing given (the processor is not called), 3 no state data or no
  // processor; else hands the processor an Add change (items given and not held) and a Delete
  // change (items held and not given), both present also when empty, or an empty list when the
  // items cannot be loaded; 0 when the processor answers 1, else 1.
  int32_t MergeSnapshot(int32_t kind, const SyncEntityList& entities,
                        SyncChangeProcessor* processor) override;
  // A due fetch (the link's Fetch), else a due store (StorePending); 0 without state data or link.
  int32_t SyncIfDue() override;
  // With changes pending: ForceStore now, then StorePending. 0 otherwise.
  int32_t StoreNow() override;

 protected:
  explicit SyncServiceBase(int32_t kind) : kind_(kind) {}

  // The state data and the server link; null while missing.
  virtual SyncableServiceDataBase* StateData() = 0;
  virtual ServerComminicator* Communicator() = 0;
  // The items in memory, read from the database on first use; false while they cannot be.
  virtual bool InitStateData() = 0;
  // Whether local changes wait to be stored.
  virtual bool HasPendingChanges() = 0;
  // The state data's ForceStore.
  virtual void ForceStoreAt(Jvt::Time now) = 0;
  // Sends the pending changes through the link; the service's own result.
  virtual int32_t StorePending() = 0;
  // The two changes of MergeSnapshot, for loaded items.
  virtual SyncChangeList SnapshotChanges(const SyncEntityList& entities) = 0;

 private:
  int32_t kind_;
};

// The difference between the items of `entities` (those of class SyncEntityImp<N>) and `held`:
// an Add change with the items given and not held, then a Delete change with the items held
// and not given, by `same`.
template <int N, typename Same>
SyncChangeList SnapshotDifference(const SyncEntityList& entities,
                                  const std::vector<SyncItem<N>>& held, Same same) {
  std::vector<SyncItem<N>> given;
  for (const SyncEntityPtr& entity : entities) {
    std::vector<SyncItem<N>> part;
    if (GetSyncEntityData<N>(entity, &part)) given.insert(given.end(), part.begin(), part.end());
  }
  auto contains = [&same](const std::vector<SyncItem<N>>& list, const SyncItem<N>& item) {
    for (const SyncItem<N>& x : list)
      if (same(x, item)) return true;
    return false;
  };
  std::vector<SyncItem<N>> added, removed;
  for (const SyncItem<N>& item : given)
    if (!contains(held, item)) added.push_back(item);
  for (const SyncItem<N>& item : held)
    if (!contains(given, item)) removed.push_back(item);
  SyncChangeList changes;
  changes.emplace_back(Add, SyncEntityPtr(MakeSyncEntity<N>(added)));
  changes.emplace_back(Delete, SyncEntityPtr(MakeSyncEntity<N>(removed)));
  return changes;
}

}  // namespace ns_orva_syncer
