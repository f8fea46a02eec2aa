// The sync service of one private-storage list kind N (5 group notification settings, 6
// highlighted persons, 7 highlight keywords, 13 recent chats, 14 starred sessions, 17 channel
// unread badges): keeps the kind's items in step between its owner, the messenger database and
// the user's private storage on the server.
//
// Local edits (ApplyLocalChanges) are written to the database at once and wait in the state
// data until a store (StoreNow, or SyncIfDue when the back-off allows) sends them as one batch
// of removes, adds and updates. A fetch replaces or merges the items and replaces the rows.
// Changes the user's other devices pushed (ApplyServerChanges) apply at once; an overwrite
// drops the items and makes the next SyncIfDue fetch. Requests go out through the service's
// communicator, which asks the service (its ReqFactory) to build them; their completions come
// back to the On*Done handlers.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "kestrinptappmodule/sync/SyncInterfaces.h"
#include "kestrinptappmodule/sync/SyncServiceBase.h"
#include "kestrinptappmodule/sync/SyncableServiceData.h"
#include "kestrinptappmodule/sync/XMPSCommunicator.h"

namespace ns_orva_syncer {

template <int N>
class PrivateStoreSyncService : public PSSyncableService, public XMPSCommunicator::ReqFactory {
 public:
  using Records = std::vector<PSSyncItem_s>;

  PrivateStoreSyncService();
  ~PrivateStoreSyncService() override;
  PrivateStoreSyncService(const PrivateStoreSyncService&) = delete;
  PrivateStoreSyncService& operator=(const PrivateStoreSyncService&) = delete;

  // SyncChangeProcessor, SyncableService, PSSyncableService.
  // Each change through ApplyServerChange; 1.
  int32_t ApplyServerChanges(const SyncChangeList& changes) override;
  // Add, Update and Delete to their handlers while the items can be loaded (skipped otherwise);
  // 1. Listeners are not told.
  int32_t ApplyLocalChanges(const SyncChangeList& changes) override;
  // The whole data set as one entity, for kind N only and once loaded.
  SyncEntityList GetEntities(int32_t kind) override;
  // 2 another kind, 0 nothing given, 3 no state data or processor; else the processor gets an
  // Add change (snapshot records not held) and a Delete change (held records not in the
  // snapshot): 0 when it answers 1, else 1.
  int32_t MergeSnapshot(int32_t kind, const SyncEntityList& entities, SyncChangeProcessor* processor) override;
  // A due fetch, else a due store; 0 when neither is due.
  int32_t SyncIfDue() override;
  // With changes pending: the store starts now.
  int32_t StoreNow() override;
  void ResetState() override;
  bool HandlesKey(const PSSyncKey_s& key) override;
  void CreateEntity(const std::vector<PSSyncItem_s>& records, SyncEntityPtr* out) override;
  void AddEventListener(EventListener* listener) override;

  // XMPSCommunicator::ReqFactory.
  bool IsBatch() override { return false; }
  tqn_xmpp::PSFetchRequest* CreateFetchRequest() override;
  tqn_xmpp::BatchPSStoreRequest* CreateStoreRequest(const SyncChangeList& changes) override;
  tqn_xmpp::PSStoreRequest* CreateStoreRequest(const SyncChange& change) override;
  tqn_xmpp::BatchPSFetchRequest* CreateBatchFetchRequest() override;
  tqn_xmpp::BatchPSStoreRequest* CreateBatchStoreRequest(const SyncChangeList& changes) override;
  tqn_xmpp::BatchPSStoreRequest* CreateBatchStoreRequest(const SyncChange& change) override;

  // Completions: each takes the request over and deletes it; null is ignored.
  void OnFetchDone(tqn_xmpp::PSFetchRequest* req);
  void OnStoreDone(tqn_xmpp::PSStoreRequest* req);
  void OnBatchStoreDone(tqn_xmpp::BatchPSStoreRequest* req);
  void OnBatchFetchDone(tqn_xmpp::BatchPSFetchRequest* req);

  // 4 no state data, 3 items not loadable, else 1 applied, 2 not.
  int32_t ApplyServerChange(const SyncChange& change);
  // Server changes: the state data without pending entries, then the row. 1 when the state data
  // took every record.
  int32_t HandleAddSync(const SyncChange& change);
  int32_t HandleUpdateSync(const SyncChange& change);
  int32_t HandleDeleteSync(const SyncChange& change);
  // Empties the items and the pending adds and deletes and returns to state 0 (still loaded).
  int32_t HandleOverWriteSync(const SyncChange& change);
  // Local changes: the row and a pending entry. 1 when the state data took every record.
  int32_t DoAddChange(const SyncChange& change);
  int32_t DoUpdateChange(const SyncChange& change);
  int32_t DoDeleteChange(const SyncChange& change);
  // The items in memory, read from the database on first use.
  bool EnsureItemsLoaded();
  // One list (Delete, Add, Update, each only when pending) through the communicator.
  int32_t StorePendingChanges();
  // Tells every listener N.
  void NotifyListeners();
  // The snapshot records not equal to any local one, and the local ones not equal to any of the
  // snapshot: an Add and a Delete change.
  static void DiffItems(const Records& local, const Records& snapshot, SyncChangeList* changes);

  // State 1 or 2: the data set came from the server and no fetch is due.
  bool IsReady();
  // The messenger database of the client data store (none: unbound).
  void BindDatabase();

  // The owner binds or clears the wrapper's runner here.
  XMPSCommunicator* communicator() { return comm_.get(); }
  SyncableServiceData<N>* data() { return data_.get(); }
  const PSSyncKey_s& key() const { return kindKey_; }
  // The requests built by this service and not yet completed.
  size_t RequestsInFlight() const { return requests_.InFlight(); }
  // Binds the database given (null unbinds it), for owners that hold it already.
  void SetMessengerDB(orva_data::IOrvaMessengerDB* db) { dbLink_->db = db; }

 private:
  static bool ReadRecords(const SyncChange& change, Records* records);
  // The records of a change of `type`, each through `apply` (true when the state data took
  // it): 1 when it took every one, 0 without state data, for another type (logged by the server
  // handlers) or an entity of another kind.
  template <typename Apply>
  int32_t ForRecords(const SyncChange& change, int32_t type, const char* name, bool server, Apply apply);
  // The record with the row id of the held item of the same "v", so that its row is the one
  // written.
  PSSyncItem_s HeldRow(const PSSyncItem_s& record) const;
  // Records of a request's attribute maps under the given names.
  static Records RecordsOf(const std::vector<tqn_xmpp::AttrMap>& maps, const std::string& element,
                           const std::string& elementNs, const std::string& storageNs);
  tqn_xmpp::PSStoreRequest* FillStore(tqn_xmpp::PSStoreRequest* req, int32_t type, const Records& records, bool withNs);
  void Stored(int32_t result, const SyncChangeList& changes);

  std::unique_ptr<SyncableServiceData<N>> data_;
  std::unique_ptr<MessengerDBLink> dbLink_;
  std::unique_ptr<XMPSCommunicator> comm_;
  std::set<PSSyncKey_s> keys_;
  std::vector<EventListener*> listeners_;
  PSSyncKey_s kindKey_;
  PSRequestHolder requests_;
};

extern template class PrivateStoreSyncService<MucNotify>;
extern template class PrivateStoreSyncService<NotifyPersons>;
extern template class PrivateStoreSyncService<NotifyKeywords>;
extern template class PrivateStoreSyncService<RecentChat>;
extern template class PrivateStoreSyncService<StarSession>;
extern template class PrivateStoreSyncService<ChannelUnreadBadge>;

}  // namespace ns_orva_syncer
