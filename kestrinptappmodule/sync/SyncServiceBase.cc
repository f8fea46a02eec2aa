/*
 * Drives a sync service through hooks its concrete class supplies: the state data decides when a
 * fetch or store is due, the link or StorePending carries it out, and items are loaded before they
 * are listed or compared.
 */
#include "kestrinptappmodule/sync/SyncServiceBase.h"

namespace ns_orva_syncer {

SyncEntityList SyncServiceBase::GetEntities(int32_t kind) {
  SyncEntityList out;
  SyncableServiceDataBase* data = StateData();
  if (kind != kind_ || data == nullptr || !InitStateData()) return out;
  SyncEntityPtr all;
  data->GetSyncEntity(&all);
  out.push_back(all);
  return out;
}

int32_t SyncServiceBase::MergeSnapshot(int32_t kind, const SyncEntityList& entities,
                                       SyncChangeProcessor* processor) {
  if (kind != kind_) return 2;
  if (entities.empty()) return 0;
  if (StateData() == nullptr || processor == nullptr) return 3;
  SyncChangeList changes;
  if (InitStateData()) changes = SnapshotChanges(entities);
  return processor->ApplyLocalChanges(changes) == 1 ? 0 : 1;
}

int32_t SyncServiceBase::SyncIfDue() {
  SyncableServiceDataBase* data = StateData();
  ServerComminicator* link = Communicator();
  if (data == nullptr || link == nullptr) return 0;
  const Jvt::Time now = Jvt::Time::Now();
  // A true answer has already recorded the attempt, so the request must follow at once; a due
  // store waits for a later call.
  if (data->ShouldFetch(now)) return link->Fetch();
  if (data->ShouldStore(now)) return StorePending();
  return 0;
}

int32_t SyncServiceBase::StoreNow() {
  if (StateData() == nullptr || Communicator() == nullptr || !HasPendingChanges()) return 0;
  // Stamps the store time first, so that EndStore can tell later edits from those this store
  // carries.
  ForceStoreAt(Jvt::Time::Now());
  return StorePending();
}

}  // namespace ns_orva_syncer
