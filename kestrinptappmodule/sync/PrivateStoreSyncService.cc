/*
 * Keeps one kind of private-storage record in step between the state data in memory, the database
 * rows and the server. Change lists are unpacked record by record in ForRecords and applied to
 * memory and rows; local ones also leave pending entries, which StorePendingChanges gathers for
 * the communicator. The communicator calls back into the service to build the requests, and their
 * completions feed the outcome to the state data and save its state when it changed. Changes are
 * applied only after EnsureItemsLoaded succeeds, so a failed row read leaves them unapplied.
 */
#include "kestrinptappmodule/sync/PrivateStoreSyncService.h"

#include <utility>

#include "kestrinptappmodule/sync/PSRows.h"
#include "outside/jvt/client_data.h"
#include "outside/jvt/jvt_log.h"

namespace ns_orva_syncer {

namespace {

// Request fields hold UTF-8 while the key's names are wide. The result is a copy, because the
// converted text is a temporary that ends with this expression.
std::string PSServiceNarrow(const Jvt::CStringW& text) { return std::string(Jvt::WideToUTF8(text.view()).view()); }

}  // namespace

template <int N>
PrivateStoreSyncService<N>::PrivateStoreSyncService()
    : data_(std::make_unique<SyncableServiceData<N>>()),
      dbLink_(std::make_unique<MessengerDBLink>()),
      comm_(std::make_unique<XMPSCommunicator>()) {
  // The communicator keeps a plain pointer back to the service. That holds because the service
  // owns the communicator and releases it in its destructor.
  comm_->factory = this;
  // The key must be filled before the insert, since the set stores its own copy.
  MakePSSyncKey(N, &kindKey_);
  keys_.insert(kindKey_);
}

template <int N>
PrivateStoreSyncService<N>::~PrivateStoreSyncService() {
  // Left to themselves, members would go in reverse order of declaration, requests_ before comm_.
  // Releasing these here ends the communicator while requests_ still exists. Listeners are not
  // owned, so their pointers are only dropped.
  data_.reset();
  dbLink_.reset();
  comm_.reset();
  listeners_.clear();
  keys_.clear();
}

// ---- framework operations

template <int N>
int32_t PrivateStoreSyncService<N>::ApplyServerChanges(const SyncChangeList& changes) {
  // The code returned for each change is dropped, so one that cannot be applied does not stop
  // those after it.
  for (const SyncChange& change : changes) ApplyServerChange(change);
  return 1;
}

template <int N>
int32_t PrivateStoreSyncService<N>::ApplyLocalChanges(const SyncChangeList& changes) {
  for (const SyncChange& change : changes) {
    // The load is tried again for each change: after a failed read the next change in the list may
    // still succeed.
    if (!data_ || !EnsureItemsLoaded()) continue;
    // A change of another type, such as OverWrite, matches no branch and is passed over.
    if (change.type == Add) DoAddChange(change);
    else if (change.type == Update) DoUpdateChange(change);
    else if (change.type == Delete) DoDeleteChange(change);
  }
  return 1;
}

template <int N>
SyncEntityList PrivateStoreSyncService<N>::GetEntities(int32_t kind) {
  SyncEntityList out;
  // EnsureItemsLoaded also answers false without state data, so data_ can be used below without a
  // test of its own.
  if (kind != N || !EnsureItemsLoaded()) return out;
  SyncEntityPtr all;
  data_->GetSyncEntity(&all);
  out.push_back(all);
  return out;
}

template <int N>
int32_t PrivateStoreSyncService<N>::MergeSnapshot(int32_t kind, const SyncEntityList& entities,
                                                  SyncChangeProcessor* processor) {
  if (kind != N) return 2;
  if (entities.empty()) return 0;
  if (!data_ || processor == nullptr) return 3;
  SyncChangeList changes;
  // When the items cannot be loaded the list stays empty, yet the processor is still called with
  // it and its answer decides the result.
  if (EnsureItemsLoaded()) {
    Records local;
    SyncEntityPtr all;
    data_->GetSyncEntity(&all);
    if (GetSyncEntityData<N>(all, &local)) {
      Records snapshot;
      // All entities are joined into one snapshot before the comparison. Compared one at a time, a
      // held record present only in the second entity would be reported as removed by the first.
      // Entities that cannot be read as this kind add nothing.
      for (const SyncEntityPtr& entity : entities) {
        Records part;
        if (GetSyncEntityData<N>(entity, &part)) snapshot.insert(snapshot.end(), part.begin(), part.end());
      }
      DiffItems(local, snapshot, &changes);
    }
  }
  return processor->ApplyLocalChanges(changes) == 1 ? 0 : 1;
}

// With local {A, B} and snapshot {B, C} the result is Add {C} and Delete {A}. There is no Update:
// a record that differs from its held counterpart under == appears in both lists, the new form
// added and the old one removed. Both changes are appended even when empty, and a record repeated
// in the snapshot is added as often as it occurs there.
template <int N>
void PrivateStoreSyncService<N>::DiffItems(const Records& local, const Records& snapshot, SyncChangeList* changes) {
  if (changes == nullptr) return;
  auto contains = [](const Records& list, const PSSyncItem_s& item) {
    for (const PSSyncItem_s& x : list)
      if (x == item) return true;
    return false;
  };
  Records added, removed;
  for (const PSSyncItem_s& r : snapshot)
    if (!contains(local, r)) added.push_back(r);
  for (const PSSyncItem_s& r : local)
    if (!contains(snapshot, r)) removed.push_back(r);
  changes->emplace_back(Add, SyncEntityPtr(MakeSyncEntity<N>(added)));
  changes->emplace_back(Delete, SyncEntityPtr(MakeSyncEntity<N>(removed)));
}

template <int N>
int32_t PrivateStoreSyncService<N>::SyncIfDue() {
  if (!data_ || !comm_) return 0;
  // One clock reading serves both tests. At most one request starts per call, and a fetch goes
  // first, so a store due at the same moment waits for a later call.
  const Jvt::Time now = Jvt::Time::Now();
  if (data_->ShouldFetch(now)) return comm_->Fetch();
  if (data_->ShouldStore(now)) return StorePendingChanges();
  return 0;
}

template <int N>
int32_t PrivateStoreSyncService<N>::StoreNow() {
  // Pending changes are checked before ForceStore, so the store timing is left alone when there is
  // nothing to send.
  if (!data_ || !comm_ || !data_->HasPendingChanges()) return 0;
  data_->ForceStore(Jvt::Time::Now());
  return StorePendingChanges();
}

template <int N>
void PrivateStoreSyncService<N>::ResetState() {
  if (data_) data_->ResetState();
}

template <int N>
bool PrivateStoreSyncService<N>::HandlesKey(const PSSyncKey_s& key) {
  for (const PSSyncKey_s& k : keys_)
    if (k == key) return true;
  return false;
}

template <int N>
void PrivateStoreSyncService<N>::CreateEntity(const std::vector<PSSyncItem_s>& records, SyncEntityPtr* out) {
  if (out) *out = MakeSyncEntity<N>(records);
}

template <int N>
void PrivateStoreSyncService<N>::AddEventListener(EventListener* listener) {
  // The pointer is kept without a check for duplicates, so a listener added twice is told twice.
  // It must stay alive for as long as the service can notify.
  if (listener) listeners_.push_back(listener);
}

template <int N>
void PrivateStoreSyncService<N>::NotifyListeners() {
  // A copy: a listener may add another while being told.
  const std::vector<EventListener*> listeners = listeners_;
  for (EventListener* l : listeners)
    if (l) l->OnPrivateStoreDataUpdated(N);
}

template <int N>
bool PrivateStoreSyncService<N>::IsReady() {
  return data_ && !data_->IsWaitingForFetch();
}

template <int N>
void PrivateStoreSyncService<N>::BindDatabase() {
  // Without a client data store the link keeps the database it already had.
  if (Jvt::IOrvaClientData* client = Jvt::GetOrvaClientData()) dbLink_->db = client->GetMessengerDB();
}

// ---- server and local changes

template <int N>
bool PrivateStoreSyncService<N>::ReadRecords(const SyncChange& change, Records* records) {
  return GetSyncEntityData<N>(change.entity, records);
}

// Matches on GetItemValue and takes the first hit. If the held item has id A and the incoming
// record id B with the same value, the result has id A and the incoming attributes. With no match
// the record keeps its own id. Needs data_ to be set.
template <int N>
PSSyncItem_s PrivateStoreSyncService<N>::HeldRow(const PSSyncItem_s& record) const {
  PSSyncItem_s out = record;
  const std::string v = GetItemValue(record);
  for (const PSSyncItem_s& held : data_->items) {
    if (GetItemValue(held) != v) continue;
    out.id = held.id;
    break;
  }
  return out;
}

template <int N>
int32_t PrivateStoreSyncService<N>::ApplyServerChange(const SyncChange& change) {
  if (!data_) return 4;
  if (!EnsureItemsLoaded()) return 3;
  // An overwrite returns before NotifyListeners, so listeners hear nothing until a later change or
  // the completion of a fetch.
  if (change.type == OverWrite) return HandleOverWriteSync(change) != 0 ? 1 : 2;
  int32_t applied = 0;
  if (change.type == Add) applied = HandleAddSync(change);
  else if (change.type == Update) applied = HandleUpdateSync(change);
  else if (change.type == Delete) applied = HandleDeleteSync(change);
  // Listeners are told even when the handler refused a record or the change type had no handler.
  NotifyListeners();
  return applied != 0 ? 1 : 2;
}

template <int N>
template <typename Apply>
int32_t PrivateStoreSyncService<N>::ForRecords(const SyncChange& change, int32_t type, const char* name,
                                               bool server, Apply apply) {
  if (!data_) return 0;
  if (change.type != type) {
    if (server) JVT_LOG(1) << "[PrivateStoreSyncService::" << name << "] change type NOT match.";
    return 0;
  }
  JVT_LOG(1) << "[PrivateStoreSyncService::" << name << "]";
  Records records;
  if (!ReadRecords(change, &records)) return 0;
  int32_t result = 1;
  // A refused record does not end the loop: of A, B and C with B refused, A and C are still
  // applied and the result is 0. An empty change counts as applied and gives 1.
  for (const PSSyncItem_s& r : records)
    if (!apply(r)) result = 0;
  return result;
}

template <int N>
int32_t PrivateStoreSyncService<N>::HandleAddSync(const SyncChange& change) {
  return ForRecords(change, Add, "HandleAddSync", true, [this](const PSSyncItem_s& r) {
    const bool taken = data_->SilentAddItem(r);
    // The row is written whether or not the state data took the record; only the return value
    // reflects a refusal.
    InsertRow(dbLink_.get(), r);
    return taken;
  });
}

template <int N>
int32_t PrivateStoreSyncService<N>::HandleUpdateSync(const SyncChange& change) {
  return ForRecords(change, Update, "HandleUpdateSync", true, [this](const PSSyncItem_s& r) {
    const PSSyncItem_s row = HeldRow(r);
    const bool taken = data_->SilentUpdateItem(row);
    UpdateRow(dbLink_.get(), row);
    return taken;
  });
}

template <int N>
int32_t PrivateStoreSyncService<N>::HandleDeleteSync(const SyncChange& change) {
  return ForRecords(change, Delete, "HandleDeleteSync", true, [this](const PSSyncItem_s& r) {
    // The held id must be looked up before the removal. Once the item has left the state data,
    // HeldRow would find no match and the delete would go out under the incoming record's own id.
    // DoDeleteChange keeps the same order.
    const PSSyncItem_s row = HeldRow(r);
    const bool taken = data_->SilentRemoveItem(row);
    DeleteRow(dbLink_.get(), row);
    return taken;
  });
}

// Only memory is emptied here. The database rows stay until a successful fetch replaces them in
// OnFetchDone.
template <int N>
int32_t PrivateStoreSyncService<N>::HandleOverWriteSync(const SyncChange& change) {
  if (!data_) return 0;
  if (change.type != OverWrite) {
    JVT_LOG(1) << "[PrivateStoreSyncService::HandleOverWriteSync] change type NOT match.";
    return 0;
  }
  JVT_LOG(1) << "[PrivateStoreSyncService::HandleOverWriteSync]";
  data_->ClearData();  // the loaded flag stays: later changes apply to the emptied items
  return 1;
}

template <int N>
int32_t PrivateStoreSyncService<N>::DoAddChange(const SyncChange& change) {
  return ForRecords(change, Add, "DoAddChange", false, [this](const PSSyncItem_s& r) {
    // Unlike update and delete, an add keeps the record's own id, and its row is written before
    // the state data is asked.
    InsertRow(dbLink_.get(), r);
    return data_->AddItem(r);
  });
}

template <int N>
int32_t PrivateStoreSyncService<N>::DoUpdateChange(const SyncChange& change) {
  return ForRecords(change, Update, "DoUpdateChange", false, [this](const PSSyncItem_s& r) {
    const PSSyncItem_s row = HeldRow(r);
    const bool taken = data_->UpdateItem(row);
    UpdateRow(dbLink_.get(), row);
    return taken;
  });
}

template <int N>
int32_t PrivateStoreSyncService<N>::DoDeleteChange(const SyncChange& change) {
  return ForRecords(change, Delete, "DoDeleteChange", false, [this](const PSSyncItem_s& r) {
    const PSSyncItem_s row = HeldRow(r);
    const bool taken = data_->RemoveItem(row);
    DeleteRow(dbLink_.get(), row);
    return taken;
  });
}

template <int N>
bool PrivateStoreSyncService<N>::EnsureItemsLoaded() {
  if (!data_) return false;
  if (data_->loaded) return true;
  Records records;
  // A failed read leaves the items and the loaded flag as they were, so the next call reads again.
  if (ReadRows(dbLink_.get(), kindKey_, &records) == 0) return false;
  data_->items = std::move(records);
  // Runs after the move so that it works on the new items, and before the flag that makes later
  // calls return early.
  data_->RebuildSnapshot();
  data_->loaded = 1;
  return true;
}

template <int N>
int32_t PrivateStoreSyncService<N>::StorePendingChanges() {
  if (!data_ || !comm_ || !data_->HasPendingChanges()) return 0;
  SyncChangeList changes;
  SyncEntityPtr entity;
  // Each getter answers whether it has anything to send, so the list holds one to three changes at
  // most, removals first. The outcome arrives later, in OnBatchStoreDone.
  if (data_->GetRemovedEntity(&entity)) changes.emplace_back(Delete, entity);
  if (data_->GetAddedEntity(&entity)) changes.emplace_back(Add, entity);
  if (data_->GetUpdatedEntity(&entity)) changes.emplace_back(Update, entity);
  return comm_->StoreChanges(changes);
}

// ---- requests

template <int N>
tqn_xmpp::PSFetchRequest* PrivateStoreSyncService<N>::CreateFetchRequest() {
  // The caller receives a plain pointer. Ownership comes back to the service in OnFetchDone, which
  // frees the request; requests_ tracks it until then.
  auto* req = new MyPSFetchRequest<PrivateStoreSyncService<N>>(this, &requests_, &PrivateStoreSyncService<N>::OnFetchDone);
  req->storageNamespace = PSServiceNarrow(kindKey_.storageNs);
  req->element = PSServiceNarrow(kindKey_.element);
  req->elementNamespace = PSServiceNarrow(kindKey_.elementNs);
  return req;
}

template <int N>
tqn_xmpp::PSStoreRequest* PrivateStoreSyncService<N>::FillStore(tqn_xmpp::PSStoreRequest* req, int32_t type,
                                                                const Records& records, bool withNs) {
  // A request inside a batch goes without the storage namespace, because the batch carries it once
  // for all of them.
  if (withNs) req->storageNamespace = PSServiceNarrow(kindKey_.storageNs);
  req->element = PSServiceNarrow(kindKey_.element);
  req->elementNamespace = PSServiceNarrow(kindKey_.elementNs);
  req->operation = PSStoreOperationOf(type);
  req->action = PSStoreActionOf(type);
  // Only the attributes are sent, not the row ids, so records rebuilt from a finished request get
  // new ids in RecordsOf.
  for (const PSSyncItem_s& r : records) req->items.push_back(r.attributes);
  return req;
}

template <int N>
tqn_xmpp::BatchPSStoreRequest* PrivateStoreSyncService<N>::CreateStoreRequest(const SyncChangeList& changes) {
  auto* batch =
      new MyBatchPSStoreRequest<PrivateStoreSyncService<N>>(this, &requests_, &PrivateStoreSyncService<N>::OnBatchStoreDone);
  batch->storageNamespace = PSServiceNarrow(kindKey_.storageNs);
  for (const SyncChange& change : changes) {
    Records records;
    // A change that cannot be read is left out and the rest still go, so the batch may hold fewer
    // requests than the list has changes, even none.
    if (!ReadRecords(change, &records)) {
      JVT_LOG(1) << "[PrivateStoreSyncService<T>::CreateStoreRequest] cannot parse data.";
      continue;
    }
    auto sub = std::make_unique<tqn_xmpp::PSStoreRequest>();
    FillStore(sub.get(), change.type, records, false);
    batch->subRequests.push_back(std::move(sub));
  }
  return batch;
}

template <int N>
tqn_xmpp::PSStoreRequest* PrivateStoreSyncService<N>::CreateStoreRequest(const SyncChange& change) {
  auto* req = new MyPSStoreRequest<PrivateStoreSyncService<N>>(this, &requests_, &PrivateStoreSyncService<N>::OnStoreDone);
  Records records;
  // Unlike the list form, an unreadable change still yields a request, with no items in it.
  if (!ReadRecords(change, &records)) {
    JVT_LOG(1) << "[PrivateStoreSyncService<T>::CreateStoreRequest] cannot parse data.";
    records.clear();
  }
  return FillStore(req, change.type, records, true);
}

template <int N>
tqn_xmpp::BatchPSFetchRequest* PrivateStoreSyncService<N>::CreateBatchFetchRequest() {
  // Never asked for while IsBatch is false; a batch of the kind's one fetch.
  auto* batch =
      new MyBatchPSFetchRequest<PrivateStoreSyncService<N>>(this, &requests_, &PrivateStoreSyncService<N>::OnBatchFetchDone);
  batch->storageNamespace = PSServiceNarrow(kindKey_.storageNs);
  auto sub = std::make_unique<tqn_xmpp::PSFetchRequest>();
  sub->element = PSServiceNarrow(kindKey_.element);
  sub->elementNamespace = PSServiceNarrow(kindKey_.elementNs);
  batch->subRequests.push_back(std::move(sub));
  return batch;
}

template <int N>
tqn_xmpp::BatchPSStoreRequest* PrivateStoreSyncService<N>::CreateBatchStoreRequest(const SyncChangeList&) {
  return nullptr;
}

template <int N>
tqn_xmpp::BatchPSStoreRequest* PrivateStoreSyncService<N>::CreateBatchStoreRequest(const SyncChange& change) {
  // Never asked for while IsBatch is false; the list form of the one change.
  return CreateStoreRequest(SyncChangeList{change});
}

// ---- completions

template <int N>
typename PrivateStoreSyncService<N>::Records PrivateStoreSyncService<N>::RecordsOf(
    const std::vector<tqn_xmpp::AttrMap>& maps, const std::string& element, const std::string& elementNs,
    const std::string& storageNs) {
  Records out;
  for (const tqn_xmpp::AttrMap& m : maps) {
    PSSyncItem_s r;  // a new id
    // The reverse of PSServiceNarrow: the names went out as UTF-8 and return to wide text, so the
    // rebuilt key has the same form as kindKey_.
    r.key.element = Jvt::UTF8ToWide(element);
    r.key.elementNs = Jvt::UTF8ToWide(elementNs);
    r.key.storageNs = Jvt::UTF8ToWide(storageNs);
    r.attributes = m;
    out.push_back(std::move(r));
  }
  return out;
}

template <int N>
void PrivateStoreSyncService<N>::OnFetchDone(tqn_xmpp::PSFetchRequest* req) {
  if (req == nullptr) return;
  // Takes ownership at once, so the request is freed on leaving the function, after its last use.
  std::unique_ptr<tqn_xmpp::PSFetchRequest> owned(req);
  const Records records = RecordsOf(req->results, req->element, req->elementNamespace, req->storageNamespace);
  // Rows are replaced only on success, so a failed fetch keeps the stored ones. The delete must
  // come first, or it would remove the rows just inserted.
  if (req->result == 0) {
    DeleteRows(dbLink_.get(), kindKey_);
    for (const PSSyncItem_s& r : records) InsertRow(dbLink_.get(), r);
  }
  SyncEntityPtr entity;
  CreateEntity(records, &entity);
  bool changed = false;
  if (data_) {
    // Called for failures too, with the result code, so the state data learns of them. The state
    // is saved only when the call reports a change.
    data_->NotifyFetch(req->result, entity, &changed);
    if (changed) SaveSyncState(dbLink_.get(), kindKey_, data_->state);
  }
  NotifyListeners();
}

// Shared end of both store completions. Rows are not touched, since the local change handlers
// wrote them when the edit was made, and listeners are not told.
template <int N>
void PrivateStoreSyncService<N>::Stored(int32_t result, const SyncChangeList& changes) {
  if (!data_) return;
  bool changed = false;
  data_->NotifyStore(result, changes, &changed);
  if (changed) SaveSyncState(dbLink_.get(), kindKey_, data_->state);
}

template <int N>
void PrivateStoreSyncService<N>::OnBatchStoreDone(tqn_xmpp::BatchPSStoreRequest* req) {
  if (req == nullptr) return;
  std::unique_ptr<tqn_xmpp::BatchPSStoreRequest> owned(req);
  SyncChangeList changes;
  for (const auto& sub : req->subRequests) {
    if (!sub) continue;
    SyncEntityPtr entity;
    // The storage namespace is read from the batch, because FillStore left it unset in the
    // requests inside.
    CreateEntity(RecordsOf(sub->items, sub->element, sub->elementNamespace, req->storageNamespace), &entity);
    changes.emplace_back(PSChangeTypeOf(sub->operation), entity);
  }
  // The batch has a single result, which stands for all the changes rebuilt from it.
  Stored(req->result, changes);
}

template <int N>
void PrivateStoreSyncService<N>::OnStoreDone(tqn_xmpp::PSStoreRequest* req) {
  if (req == nullptr) return;
  std::unique_ptr<tqn_xmpp::PSStoreRequest> owned(req);
  SyncEntityPtr entity;
  CreateEntity(RecordsOf(req->items, req->element, req->elementNamespace, req->storageNamespace), &entity);
  Stored(req->result, SyncChangeList{SyncChange(PSChangeTypeOf(req->operation), entity)});
}

template <int N>
void PrivateStoreSyncService<N>::OnBatchFetchDone(tqn_xmpp::BatchPSFetchRequest* req) {
  delete req;
}

// The member bodies exist only in this source file, so each kind in use must be instantiated here.
// A new kind needs a line here and the matching extern line in the header, or its users will not
// link.
template class PrivateStoreSyncService<MucNotify>;
template class PrivateStoreSyncService<NotifyPersons>;
template class PrivateStoreSyncService<NotifyKeywords>;
template class PrivateStoreSyncService<RecentChat>;
template class PrivateStoreSyncService<StarSession>;
template class PrivateStoreSyncService<ChannelUnreadBadge>;

}  // namespace ns_orva_syncer
