// The sync service of one private-storage setting that is a single item (kinds 8 overall
// configuration, 9 do-not-disturb, 10 snooze, 11 in-call, 12 real-time do-not-disturb, 15 unread
// position, 16 unread badge, 18 hint line): keeps the signed-in user's item in step between
// its owner, the messenger database and the user's private storage on the server.
//
// The item is read from the database once, fetched on the first heartbeat (and every ten
// seconds until a fetch succeeds), stored at once after a local change (and every ten seconds
// until the server acknowledges it), replaced by what the user's other devices push, and every
// change is told to the listeners. The item's values travel as the stored element's own
// attributes: a store puts them on the element, a fetch reads them off it.
//
// Requests go out through the service's communicator, which asks the service (its ReqFactory)
// to build them; their completions come back to OnFetchDone and OnStoreDone. Requests still out
// when the service goes are detached and free themselves when they complete.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "kestrinptappmodule/sync/PSRows.h"
#include "kestrinptappmodule/sync/SingleItemSyncableServiceData.h"
#include "kestrinptappmodule/sync/SyncInterfaces.h"
#include "kestrinptappmodule/sync/SyncServiceBase.h"
#include "kestrinptappmodule/sync/XMPSCommunicator.h"

namespace ns_orva_syncer {

// The service's local store: the link to the messenger database (null until attached) through
// which the kind's rows and its sync state are written. Each operation answers 0 and does nothing
// while no database is attached.
struct PSLocalStore : MessengerDBLink {
  // The kind's rows appended to *items: 1, or 0 when they cannot be read.
  int32_t LoadItems(const PSSyncKey_s& kind, std::vector<PSSyncItem_s>* items) const {
    return ReadRows(this, kind, items);
  }
  int32_t ClearItems(const PSSyncKey_s& kind) const { return DeleteRows(this, kind); }
  int32_t SaveItem(const PSSyncItem_s& item) const { return InsertRow(this, item); }
  int32_t SaveState(const PSSyncKey_s& kind, int32_t state) const { return SaveSyncState(this, kind, state); }
};

// A new entity of kind N holding a copy of the items, with one reference taken for the caller.
template <int N>
SyncEntityPtr MakeSyncEntityPtr(const std::vector<SyncItem<N>>& items) {
  return SyncEntityPtr(MakeSyncEntity<N>(items));
}

template <int N>
  requires SingleItemKind<N>
class SingleItemPSSyncService : public PSSyncableService, public XMPSCommunicator::ReqFactory {
 public:
  static constexpr int kKind = N;
  using Records = std::vector<PSSyncItem_s>;
  using MyPSFetchRequest = ns_orva_syncer::MyPSFetchRequest<SingleItemPSSyncService<N>>;
  using MyPSStoreRequest = ns_orva_syncer::MyPSStoreRequest<SingleItemPSSyncService<N>>;

  SingleItemPSSyncService();
  ~SingleItemPSSyncService() override;
  SingleItemPSSyncService(const SingleItemPSSyncService&) = delete;
  SingleItemPSSyncService& operator=(const SingleItemPSSyncService&) = delete;

  // The service's operations (the framework's slots below reach them).
  // Once the item is loaded: Update and OverWrite changes to their handlers, the listeners told
  // when a handler answered nonzero; other changes are ignored. Always 1.
  int32_t ProcessSyncChanges(const SyncChangeList& changes);
  // The status of the last change (0 for none): 1 an Update applied, 2 another type or an Update
  // that failed, 3 the item cannot be loaded, 4 no state data.
  int32_t ProcessLocalChanges(const SyncChangeList& changes);
  // For kind N once loaded: the one-item entity of the held item (an empty reference after an
  // overwrite). Empty otherwise.
  SyncEntityList GetAllSyncData(int32_t kind);
  // A due fetch, else a due store of the held item; 0 when neither is due.
  int32_t SyncIfDue() override;
  // With a local update pending: the store starts now.
  int32_t ForceSync();
  // Back to state 0 with the held item kept: the next heartbeat fetches again.
  void ResetSyncState();
  bool IsSupportedKey(const PSSyncKey_s& key);
  void CreateSyncEntity(const std::vector<PSSyncItem_s>& records, SyncEntityPtr* out);
  void AddEventListener(EventListener* listener) override;

  // SyncChangeProcessor, SyncableService, PSSyncableService.
  int32_t ApplyServerChanges(const SyncChangeList& changes) final { return ProcessSyncChanges(changes); }
  int32_t ApplyLocalChanges(const SyncChangeList& changes) final { return ProcessLocalChanges(changes); }
  SyncEntityList GetEntities(int32_t kind) final { return GetAllSyncData(kind); }
  int32_t StoreNow() final { return ForceSync(); }
  void ResetState() final { ResetSyncState(); }
  bool HandlesKey(const PSSyncKey_s& key) final { return IsSupportedKey(key); }
  void CreateEntity(const std::vector<PSSyncItem_s>& records, SyncEntityPtr* out) final {
    CreateSyncEntity(records, out);
  }

  // XMPSCommunicator::ReqFactory: single requests only.
  bool IsBatchMode() { return false; }
  bool IsBatch() final { return IsBatchMode(); }
  tqn_xmpp::PSFetchRequest* CreateFetchRequest() override;
  tqn_xmpp::BatchPSStoreRequest* CreateStoreRequest(const SyncChangeList& changes) override;
  // The change's one item as the element's values under the kind's key; a change that does not
  // carry exactly one item of kind N gives a request with empty texts (which the client refuses).
  tqn_xmpp::PSStoreRequest* CreateStoreRequest(const SyncChange& change) override;
  tqn_xmpp::BatchPSFetchRequest* CreateBatchFetchRequest() override;
  tqn_xmpp::BatchPSStoreRequest* CreateBatchStoreRequest(const SyncChangeList& changes) override;
  tqn_xmpp::BatchPSStoreRequest* CreateBatchStoreRequest(const SyncChange& change) override;

  // Reads the item from the database once in the service's life; false while it cannot.
  bool EnsureItemLoaded();
  // Tells every listener N, in registration order.
  void NotifyListeners();
  // With a local update pending: the held item through the communicator.
  int32_t StoreHeldItem();
  // A local Update change: each item replaces the row and, when valid, the held item (pending
  // for store). 1 when every item was valid.
  int32_t DoUpdateChange(const SyncChange& change);
  // A pushed Update: each item replaces the row and, when valid, the held item; the sync state
  // stays. 1 when every item was taken.
  int32_t HandleUpdateSync(const SyncChange& change);
  // A pushed OverWrite: the held item and the pending update dropped, state 0 (fetch again);
  // the rows stay.
  int32_t HandleOverWriteSync(const SyncChange& change);

  // Completions: each takes the request over and deletes it; null is ignored. A store is
  // complete only when its values are still the held item's.
  void OnFetchDone(tqn_xmpp::PSFetchRequest* req);
  void OnStoreDone(tqn_xmpp::PSStoreRequest* req);

  // The owner binds or clears the wrapper's runner and the database here.
  XMPSCommunicator* communicator() { return communicator_.get(); }
  PSLocalStore* localStore() { return localStore_.get(); }
  SingleItemSyncableData<N>* data() { return data_.get(); }
  const PSSyncKey_s& key() const { return kindKey_; }
  // The requests built by this service and not yet completed.
  size_t RequestsInFlight() const { return requests_.InFlight(); }

 private:
  // Clears the kind's rows and writes the item's, in one transaction.
  void ReplaceRows(const PSSyncItem_s& item);
  // The item a completed request names: a new id, the request's texts and the element's values.
  static PSSyncItem_s ItemOf(const tqn_xmpp::PSRequest& req, const std::string& element,
                             const std::string& elementNs, const PSAttrMap& values);

  std::unique_ptr<SingleItemSyncableData<N>> data_;
  std::unique_ptr<PSLocalStore> localStore_;
  std::unique_ptr<XMPSCommunicator> communicator_;
  std::set<PSSyncKey_s> keys_;
  std::vector<EventListener*> listeners_;
  PSSyncKey_s kindKey_;
  PSRequestHolder requests_;
};

extern template class SingleItemPSSyncService<OverallConfig>;
extern template class SingleItemPSSyncService<Dnd>;
extern template class SingleItemPSSyncService<Snooze>;
extern template class SingleItemPSSyncService<InCall>;
extern template class SingleItemPSSyncService<DndNow>;
extern template class SingleItemPSSyncService<UnreadPos>;
extern template class SingleItemPSSyncService<UnreadBadge>;
extern template class SingleItemPSSyncService<HintLine>;

}  // namespace ns_orva_syncer
