/*
 * Keeps one private-storage item in step between memory, the database rows and the server.
 * SyncIfDue is the heartbeat: the state in data_ decides whether a fetch or a store starts, the
 * communicator calls back into this class to build the request, and OnFetchDone or OnStoreDone
 * finishes it. Local updates and pushed updates share the same path of row first, held item
 * second, but only the local path marks the item for sending. Handlers that need the held item
 * rely on EnsureItemLoaded or a successful fetch having run first.
 */
#include "kestrinptappmodule/sync/SingleItemPrivateStoreSyncService.h"

#include <string>
#include <utility>

#include "kestrinptappmodule/sync/PSRows.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/messenger_db.h"

namespace ns_orva_syncer {

namespace {

// The outer std::string copies the bytes while the converted temporary is still alive; returning
// the view itself would leave it pointing at freed text.
std::string SingleItemNarrow(const Jvt::CStringW& text) { return std::string(Jvt::WideToUTF8(text.view()).view()); }

// The kind's key from its own maker.
template <int N>
void SingleItemKindKey(PSSyncKey_s* key) {
  // The choice is made at compile time, and the last branch takes whatever is not named above it.
  // A kind newly added to SingleItemKind therefore needs its own branch here, or it silently gets
  // the hint line's key.
  if constexpr (N == OverallConfig) PSSyncItemKey::MakeOverallConfig(key);
  else if constexpr (N == Dnd) PSSyncItemKey::MakeDnd(key);
  else if constexpr (N == Snooze) PSSyncItemKey::MakeSnooze(key);
  else if constexpr (N == InCall) PSSyncItemKey::MakeInCall(key);
  else if constexpr (N == DndNow) PSSyncItemKey::MakeDndNow(key);
  else if constexpr (N == UnreadPos) PSSyncItemKey::MakeUnreadPos(key);
  else if constexpr (N == UnreadBadge) PSSyncItemKey::MakeUnreadBadge(key);
  else PSSyncItemKey::MakeHintLine(key);
}

}  // namespace

template <int N>
  requires SingleItemKind<N>
SingleItemPSSyncService<N>::SingleItemPSSyncService()
    : data_(std::make_unique<SingleItemSyncableData<N>>()),
      localStore_(std::make_unique<PSLocalStore>()),
      communicator_(std::make_unique<XMPSCommunicator>()) {
  // The key has to be filled before the insert, since the set keeps a copy and would otherwise
  // hold the blank one.
  SingleItemKindKey<N>(&kindKey_);
  keys_.insert(kindKey_);
  // The communicator keeps a plain pointer back to this object. That holds because the service
  // owns the communicator and can be neither copied nor assigned.
  communicator_->factory = this;
}

template <int N>
  requires SingleItemKind<N>
SingleItemPSSyncService<N>::~SingleItemPSSyncService() {
  data_.reset();
  localStore_.reset();
  communicator_.reset();
  listeners_.clear();
  keys_.clear();
  // requests_ goes last: the requests still out lose their owner and free themselves when they
  // complete.
}

// ---- framework operations

template <int N>
  requires SingleItemKind<N>
int32_t SingleItemPSSyncService<N>::ProcessSyncChanges(const SyncChangeList& changes) {
  for (const SyncChange& change : changes) {
    // Before the first load the push has nothing to apply to: the fetch brings the item.
    if (!data_ || data_->loaded == 0) continue;
    int32_t applied = 0;
    if (change.type == Update) applied = HandleUpdateSync(change);
    else if (change.type == OverWrite) applied = HandleOverWriteSync(change);
    else continue;
    // A change that a handler refused is not announced, and with several changes in the list the
    // listeners are told once per applied change.
    if (applied != 0) NotifyListeners();
  }
  return 1;
}

template <int N>
  requires SingleItemKind<N>
int32_t SingleItemPSSyncService<N>::ProcessLocalChanges(const SyncChangeList& changes) {
  int32_t status = 0;
  for (const SyncChange& change : changes) {
    if (!data_) status = 4;
    else if (!EnsureItemLoaded()) status = 3;
    else if (change.type == Update) status = DoUpdateChange(change) != 0 ? 1 : 2;
    else status = 2;
  }
  return status;
}

template <int N>
  requires SingleItemKind<N>
SyncEntityList SingleItemPSSyncService<N>::GetAllSyncData(int32_t kind) {
  SyncEntityList out;
  // Asking for the entity may itself trigger the first database read. Another kind is turned away
  // before that happens.
  if (kind != N || !data_ || !EnsureItemLoaded()) return out;
  SyncEntityPtr entity;
  data_->GetSyncEntity(&entity);
  out.push_back(std::move(entity));
  return out;
}

template <int N>
  requires SingleItemKind<N>
int32_t SingleItemPSSyncService<N>::SyncIfDue() {
  if (!data_ || !communicator_) return 0;
  const Jvt::Time now = Jvt::Time::Now();
  // A yes from ShouldFetch also records now as the last attempt, so ask only when the fetch will
  // really start. With a failed fetch at second 0, a heartbeat at second 4 does nothing and one at
  // second 10 tries again.
  if (data_->ShouldFetch(now)) return communicator_->Fetch();
  // Reached only when no fetch is due. An item changed before the first successful fetch is in
  // DirtyBeforeFetch, which ShouldStore refuses, so the fetch always comes before the store.
  if (data_->ShouldStore(now)) return StoreHeldItem();
  return 0;
}

template <int N>
  requires SingleItemKind<N>
int32_t SingleItemPSSyncService<N>::ForceSync() {
  if (!data_ || !communicator_) return 0;
  // This only stamps the store time, and only in state Dirty, so that the next heartbeat does not
  // send the same item again within ten seconds. The sending is done by StoreHeldItem, which looks
  // at the pending flag and not at the state.
  if (data_->updatePending != 0) data_->ForceStore(Jvt::Time::Now());
  return StoreHeldItem();
}

template <int N>
  requires SingleItemKind<N>
void SingleItemPSSyncService<N>::ResetSyncState() {
  if (data_) data_->ResetState();
}

template <int N>
  requires SingleItemKind<N>
bool SingleItemPSSyncService<N>::IsSupportedKey(const PSSyncKey_s& key) {
  return keys_.count(key) != 0;
}

template <int N>
  requires SingleItemKind<N>
void SingleItemPSSyncService<N>::CreateSyncEntity(const std::vector<PSSyncItem_s>& records,
                                                  SyncEntityPtr* out) {
  if (out) *out = MakeSyncEntityPtr<N>(records);
}

template <int N>
  requires SingleItemKind<N>
void SingleItemPSSyncService<N>::AddEventListener(EventListener* listener) {
  // The pointer is kept but not owned, so a listener must stay alive as long as it can be told.
  // One added twice is told twice.
  if (listener) listeners_.push_back(listener);
}

template <int N>
  requires SingleItemKind<N>
void SingleItemPSSyncService<N>::NotifyListeners() {
  // A copy: a listener may add another while being told.
  const std::vector<EventListener*> listeners = listeners_;
  for (EventListener* l : listeners)
    if (l) l->OnPrivateStoreDataUpdated(N);
}

// ---- the item

template <int N>
  requires SingleItemKind<N>
bool SingleItemPSSyncService<N>::EnsureItemLoaded() {
  if (!localStore_ || !data_) return false;
  if (data_->loaded != 0) return true;
  Records rows;
  // On a failed read loaded stays 0, so the next caller tries again, for instance once a database
  // has been attached.
  if (localStore_->LoadItems(kindKey_, &rows) == 0) return false;
  // Anything but exactly one row is no item of ours: the empty item is held.
  PSSyncItem_s item;
  if (rows.size() == 1) item = rows.front();
  data_->SetItem(item);
  // An overwrite does not set this back to 0, so the old rows are not read again over the cleared
  // item.
  data_->loaded = 1;
  return true;
}

template <int N>
  requires SingleItemKind<N>
void SingleItemPSSyncService<N>::ReplaceRows(const PSSyncItem_s& item) {
  // One transaction: a crash between the two leaves the old row rather than none.
  Jvt::COrvaCurrMessengerDBTransactionBlock block;
  // The order matters: clearing after the insert would remove the new row as well.
  localStore_->ClearItems(kindKey_);
  localStore_->SaveItem(item);
}

template <int N>
  requires SingleItemKind<N>
int32_t SingleItemPSSyncService<N>::DoUpdateChange(const SyncChange& change) {
  if (!data_ || change.type != Update) return 0;
  Records items;
  if (!GetSyncEntityData<N>(change.entity, &items)) return 0;
  JVT_LOG(1) << "[SingleItemPSSyncService::DoUpdateChange] " << static_cast<uint64_t>(items.size())
             << " items need update. ";
  int32_t result = 1;
  // Each item replaces the one before it, so valid items A and B in one change leave B as the only
  // row and as the held item.
  for (const PSSyncItem_s& item : items) {
    if (!data_->IsItemChanged(item)) JVT_LOG(1) << "[SingleItemPSSyncService::DoUpdateChange] no need to update. ";
    // The row is written before the item is judged: an invalid item's row stays written.
    ReplaceRows(item);
    if (item.IsValid()) {
      data_->UpdateItem(item);
      // The flag is what lets StoreHeldItem send, while MarkChanged moves the state from Clean to
      // Dirty, or from Initial to DirtyBeforeFetch. Without the flag a due store would send
      // nothing.
      data_->updatePending = 1;
      data_->MarkChanged();
    } else {
      result = 0;
      JVT_LOG(1) << "[SingleItemPSSyncService::DoUpdateChange] UpdateItem failed. ";
    }
  }
  return result;
}

template <int N>
  requires SingleItemKind<N>
int32_t SingleItemPSSyncService<N>::HandleUpdateSync(const SyncChange& change) {
  if (!data_) return 0;
  if (change.type != Update) {
    JVT_LOG(1) << "[SingleItemPSSyncService::HandleUpdateSync] change type NOT match. ";
    return 0;
  }
  JVT_LOG(1) << "[SingleItemPSSyncService::HandleUpdateSync] ";
  Records items;
  if (!GetSyncEntityData<N>(change.entity, &items)) return 0;
  JVT_LOG(1) << "[SingleItemPSSyncService::HandleUpdateSync] " << static_cast<uint64_t>(items.size())
             << " items need update. ";
  int32_t result = 1;
  for (const PSSyncItem_s& item : items) {
    if (!data_->IsItemChanged(item)) JVT_LOG(1) << "[SingleItemPSSyncService::HandleUpdateSync] no need to update. ";
    ReplaceRows(item);
    // Neither the flag nor the state is touched, because the value came from the server and needs
    // no sending back. If a local update was already pending it stays pending, and the next store
    // carries this pushed value.
    if (!data_->UpdateItem(item)) {
      result = 0;
      JVT_LOG(1) << "[SingleItemPSSyncService::HandleUpdateSync] UpdateItem failed. ";
    }
  }
  return result;
}

template <int N>
  requires SingleItemKind<N>
int32_t SingleItemPSSyncService<N>::HandleOverWriteSync(const SyncChange& change) {
  if (!data_) return 0;
  if (change.type != OverWrite) {
    JVT_LOG(1) << "[SingleItemPSSyncService::HandleOverWriteSync] change type NOT match. ";
    return 0;
  }
  JVT_LOG(1) << "[SingleItemPSSyncService::HandleOverWriteSync] ";
  // The time of the last fetch survives the clearing. With a fetch at second 0 and an overwrite at
  // second 3, the new fetch starts with the first heartbeat from second 10 on.
  data_->ClearData();
  return 1;
}

template <int N>
  requires SingleItemKind<N>
int32_t SingleItemPSSyncService<N>::StoreHeldItem() {
  if (!data_ || !communicator_ || data_->updatePending == 0) return 0;
  SyncEntityPtr entity;
  data_->GetSyncEntity(&entity);
  // The pending flag stays set while the request is out; OnStoreDone clears it, so a lost or
  // failed store is sent again.
  return communicator_->StoreChange(SyncChange(Update, std::move(entity)));
}

// ---- requests

template <int N>
  requires SingleItemKind<N>
tqn_xmpp::PSFetchRequest* SingleItemPSSyncService<N>::CreateFetchRequest() {
  // The caller gets a bare pointer; OnFetchDone takes it back and deletes it.
  auto* req = new MyPSFetchRequest(this, &requests_, &SingleItemPSSyncService<N>::OnFetchDone);
  req->storageNamespace = SingleItemNarrow(kindKey_.storageNs);
  req->element = SingleItemNarrow(kindKey_.element);
  req->elementNamespace = SingleItemNarrow(kindKey_.elementNs);
  return req;
}

template <int N>
  requires SingleItemKind<N>
tqn_xmpp::PSStoreRequest* SingleItemPSSyncService<N>::CreateStoreRequest(const SyncChange& change) {
  auto* req = new MyPSStoreRequest(this, &requests_, &SingleItemPSSyncService<N>::OnStoreDone);
  Records items;
  const bool ours = GetSyncEntityData<N>(change.entity, &items);
  if (ours && items.size() == 1) {
    // The values go on the element itself; the item lists stay empty.
    req->extraAttributes = items.front().attributes;
    req->storageNamespace = SingleItemNarrow(kindKey_.storageNs);
    req->element = SingleItemNarrow(kindKey_.element);
    req->elementNamespace = SingleItemNarrow(kindKey_.elementNs);
  }
  if (!ours) JVT_LOG(1) << "[SingleItemPSSyncService<T>::CreateStoreRequest] cannot parse data. ";
  return req;
}

template <int N>
  requires SingleItemKind<N>
tqn_xmpp::BatchPSStoreRequest* SingleItemPSSyncService<N>::CreateStoreRequest(const SyncChangeList&) {
  // IsBatchMode answers false, so list and batch requests are not built for a single item; the
  // overrides exist to satisfy the factory interface.
  return nullptr;
}

template <int N>
  requires SingleItemKind<N>
tqn_xmpp::BatchPSFetchRequest* SingleItemPSSyncService<N>::CreateBatchFetchRequest() {
  return nullptr;
}

template <int N>
  requires SingleItemKind<N>
tqn_xmpp::BatchPSStoreRequest* SingleItemPSSyncService<N>::CreateBatchStoreRequest(const SyncChangeList&) {
  return nullptr;
}

template <int N>
  requires SingleItemKind<N>
tqn_xmpp::BatchPSStoreRequest* SingleItemPSSyncService<N>::CreateBatchStoreRequest(const SyncChange&) {
  return nullptr;
}

// ---- completions

template <int N>
  requires SingleItemKind<N>
PSSyncItem_s SingleItemPSSyncService<N>::ItemOf(const tqn_xmpp::PSRequest& req, const std::string& element,
                                                const std::string& elementNs, const PSAttrMap& values) {
  PSSyncItem_s item;  // a new id
  item.key.storageNs = Jvt::UTF8ToWide(req.storageNamespace);
  item.key.element = Jvt::UTF8ToWide(element);
  item.key.elementNs = Jvt::UTF8ToWide(elementNs);
  item.attributes = values;
  return item;
}

template <int N>
  requires SingleItemKind<N>
void SingleItemPSSyncService<N>::OnFetchDone(tqn_xmpp::PSFetchRequest* req) {
  if (req == nullptr) return;
  // Taken over before anything else, so the request is deleted on every way out.
  std::unique_ptr<tqn_xmpp::PSFetchRequest> owned(req);
  const PSSyncItem_s item = ItemOf(*req, req->element, req->elementNamespace, req->containerAttributes);
  // A failed fetch carries no element: the rows stay as they were.
  if (req->result == 0) ReplaceRows(item);
  SyncEntityPtr entity = MakeSyncEntityPtr<N>({item});
  if (data_) {
    bool changed = false;
    // On success Initial and Clean become Clean, while Dirty and DirtyBeforeFetch become Dirty,
    // which makes a waiting local change due for storing. A nonzero result leaves item and state
    // alone.
    data_->NotifyFetch(req->result, entity, &changed);
    localStore_->SaveState(kindKey_, data_->state);
  }
  // Listeners are told after a failed fetch too, so a call does not prove that the value changed.
  NotifyListeners();
}

template <int N>
  requires SingleItemKind<N>
void SingleItemPSSyncService<N>::OnStoreDone(tqn_xmpp::PSStoreRequest* req) {
  if (req == nullptr) return;
  std::unique_ptr<tqn_xmpp::PSStoreRequest> owned(req);
  const PSSyncItem_s stored = ItemOf(*req, req->element, req->elementNamespace, req->extraAttributes);
  SyncEntityPtr entity = MakeSyncEntityPtr<N>({stored});
  if (!data_) return;
  // An acknowledgement is for the values the request carried. When the held item moved on while
  // it was out (a later local change, a push, a fetch, an overwrite), the server does not hold
  // the held item yet: the store stays pending and the held item goes out again when it is due.
  // Completing it here would leave the later value on this device only.
  if (req->result == 0 && stored.attributes != data_->item.attributes) return;
  bool changed = false;
  data_->NotifyStore(req->result, SyncChangeList{SyncChange(Update, std::move(entity))}, &changed);
  // After a failed store changed is still false, so the saved state is not rewritten.
  if (changed) localStore_->SaveState(kindKey_, data_->state);
}

// The member bodies live in this source file and the header declares these instantiations extern,
// so a kind used elsewhere but not listed here fails to link.
template class SingleItemPSSyncService<OverallConfig>;
template class SingleItemPSSyncService<Dnd>;
template class SingleItemPSSyncService<Snooze>;
template class SingleItemPSSyncService<InCall>;
template class SingleItemPSSyncService<DndNow>;
template class SingleItemPSSyncService<UnreadPos>;
template class SingleItemPSSyncService<UnreadBadge>;
template class SingleItemPSSyncService<HintLine>;

}  // namespace ns_orva_syncer
