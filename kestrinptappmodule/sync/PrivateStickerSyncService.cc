/*
 * Keeps a list of private sticker file ids in step between memory, the local sticker store and the
 * server. The list is loaded from the store once, after a database has been bound. Local changes
 * wait in the state data's added and removed lists until StoreNow sends them through the
 * communicator and its delegate, one request per id. The answers come back to the service, which
 * then updates the list and the store. Server changes skip the pending lists and go to memory and
 * store directly.
 */
#include "kestrinptappmodule/sync/PrivateStickerSyncService.h"

#include "kestrinptappmodule/mmessager/MMRecords.h"
#include "kestrinptappmodule/mmessager/PrivateStickerOperator.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/messenger_db.h"

namespace ns_orva_syncer {

namespace {

using StickerIds = std::vector<Jvt::CStringW>;

// Wraps ids as one change, both for sending them and for telling the state data later which ids an
// answer concerns.
SyncChange StickerChange(int32_t type, const StickerIds& ids) {
  return SyncChange(type, SyncEntityPtr(MakeSyncEntity<PrivateSticker>(ids)));
}

}  // namespace

// ---- state data

bool PrivateStickerStateData::AddItem(const Item& sourceFileId) {
  // The id goes into the pending list alone, not into the items: it names a source file, and the
  // sticker's own id is known only when OnPrivateStickerSet brings it. An id already held or
  // already pending is refused.
  if (!PrivateStickerTraits::IsValid(sourceFileId) || Contains(items, sourceFileId) ||
      Contains(added, sourceFileId)) {
    return false;
  }
  added.push_back(sourceFileId);
  // Reached only when an id was really queued, so a refused id does not mark the data as changed.
  MarkChanged();
  JVT_LOG(1) << "[PrivateStickerStateData::AddItem] sticker file ID:" << sourceFileId;
  return true;
}

bool PrivateStickerStateData::RemoveItem(const Item& stickerFileId) {
  if (!Base::RemoveItem(stickerFileId)) return false;
  JVT_LOG(1) << "[PrivateStickerStateData::RemoveItem] sticker file ID:" << stickerFileId;
  return true;
}

bool PrivateStickerStateData::SilentAddItem(const Item& stickerFileId) {
  if (!Base::SilentAddItem(stickerFileId)) return false;
  JVT_LOG(1) << "[PrivateStickerStateData::SilentAddItem] sticker file ID:" << stickerFileId;
  return true;
}

bool PrivateStickerStateData::SilentRemoveItem(const Item& stickerFileId) {
  // An invalid id fails without a log line; a valid id that is not held is logged before failing.
  if (!PrivateStickerTraits::IsValid(stickerFileId)) return false;
  if (!EraseItem(stickerFileId, nullptr)) {
    JVT_LOG(1) << "[PrivateStickerStateData::SilentRemoveItem] cannot find sticker:" << stickerFileId;
    return false;
  }
  JVT_LOG(1) << "[PrivateStickerStateData::SilentRemoveItem] sticker file ID:" << stickerFileId;
  return true;
}

// ---- data model

int32_t StickerDataModel::GetAll(std::vector<Jvt::CStringW>* ids) {
  // Without a store *ids stays as it was; with one it is cleared first, so old ids are gone even
  // if the read then fails.
  if (store_ == nullptr || ids == nullptr) return 0;
  ids->clear();
  const int32_t ret = store_->GetAll(ids);
  JVT_LOG(1) << "[StickerDataModel::GetAll] return count: " << static_cast<int64_t>(ids->size())
             << "ret: " << ret;
  return ret;
}

// With no store bound the writes answer 0, the same as a store's own 0.
int32_t StickerDataModel::Add(const Jvt::CStringW& id) { return store_ != nullptr ? store_->Add(id) : 0; }

int32_t StickerDataModel::Remove(const Jvt::CStringW& id) {
  return store_ != nullptr ? store_->Remove(id) : 0;
}

int32_t StickerDataModel::SaveState(int32_t state) {
  return store_ != nullptr ? store_->SaveState(state) : 0;
}

// ---- communicator and delegate

int32_t AsyncServerCommunicator<PrivateSticker>::Fetch() {
  return delegate_ ? delegate_->FetchAll() : 0;
}

// Lists of changes are not sent this way; StorePending passes its additions and removals to
// StoreChange one change at a time.
int32_t AsyncServerCommunicator<PrivateSticker>::StoreChanges(const SyncChangeList&) { return 0; }

int32_t AsyncServerCommunicator<PrivateSticker>::StoreChange(const SyncChange& change) {
  StickerIds ids;
  // 0 covers a missing delegate and an entity that yields no sticker ids, as well as any type
  // other than Add and Delete below.
  if (!delegate_ || !GetSyncEntityData<PrivateSticker>(change.entity, &ids)) return 0;
  if (change.type == Add) return delegate_->AddItems(ids);
  if (change.type == Delete) return delegate_->RemoveItems(ids);
  return 0;
}

namespace StickerCommunicator {

int32_t Syncer::FetchAll() { return target_ != nullptr ? target_->FetchStickers() : 0; }

// A refused id does not stop the rest: with three ids and the second refused, the first and third
// are still requested and the answer is 0. An empty list sends nothing and answers 1.
int32_t Syncer::AddItems(const std::vector<Jvt::CStringW>& ids) {
  if (target_ == nullptr) return 0;
  bool all = true;
  for (const Jvt::CStringW& id : ids) {
    // The request id is not kept, because the completion identifies its sticker by file ids.
    Jvt::CStringW requestId;
    if (target_->SetPrivateSticker(id, requestId) == 0) all = false;
  }
  return all ? 1 : 0;
}

int32_t Syncer::RemoveItems(const std::vector<Jvt::CStringW>& ids) {
  if (target_ == nullptr) return 0;
  bool all = true;
  for (const Jvt::CStringW& id : ids) {
    // The discard call takes a pair rather than a plain id; only its first text is filled in.
    ns_orva_messager::CodeTextPair sticker;
    sticker.text1 = id;
    Jvt::CStringW requestId;
    if (target_->SetDiscardSticker(sticker, requestId) == 0) all = false;
  }
  return all ? 1 : 0;
}

}  // namespace StickerCommunicator

// ---- service

PrivateStickerSyncService::PrivateStickerSyncService()
    : SyncServiceBase(PrivateSticker),
      data_(std::make_unique<PrivateStickerStateData>()),
      comm_(std::make_unique<AsyncServerCommunicator<PrivateSticker>>()),
      model_(std::make_unique<StickerDataModel>()) {}

PrivateStickerSyncService::~PrivateStickerSyncService() = default;

void PrivateStickerSyncService::SetMessengerDB(orva_data::IOrvaMessengerDB* db) {
  // A null database unbinds the store: a list not yet loaded can then no longer load, while one
  // already loaded stays in memory.
  model_->Bind(db != nullptr ? db->GetStickerStore() : nullptr);
}

void PrivateStickerSyncService::SetDelegate(AsyncServerCommunicator<PrivateSticker>::Delegate* delegate) {
  comm_->SetDelegate(delegate);
}

bool PrivateStickerSyncService::InitStateData() {
  if (!data_) return false;
  // Loaded data is never read again here, so later calls cannot overwrite changes made in memory
  // since.
  if (data_->loaded) return true;
  if (!model_ || model_->store() == nullptr) return false;
  StickerIds ids;
  if (model_->GetAll(&ids) == 0) return false;
  data_->ReplaceItems(ids);
  // Set only after a successful read, so a failed one is tried again at the next call.
  data_->loaded = 1;
  return true;
}

int32_t PrivateStickerSyncService::ApplyServerChanges(const SyncChangeList& changes) {
  for (const SyncChange& change : changes) {
    // Loading happens on the first change, so an empty list of changes reads nothing. If the list
    // cannot be loaded the remaining changes are skipped, and the answer is 1 all the same.
    if (!data_ || !InitStateData()) break;
    if (change.type == Add) HandleAddSync(change);
    else if (change.type == Update) HandleUpdateSync(change);
    else if (change.type == Delete) HandleDeleteSync(change);
  }
  return 1;
}

int32_t PrivateStickerSyncService::ApplyLocalChanges(const SyncChangeList& changes) {
  for (const SyncChange& change : changes) {
    // Unlike server changes, local ones do not trigger the load: InitStateData must have succeeded
    // earlier, or they are skipped, again with 1 as the answer.
    if (!data_ || !data_->loaded) break;
    if (change.type == Add) DoAddChange(change);
    else if (change.type == Update) DoUpdateChange(change);
    else if (change.type == Delete) DoDeleteChange(change);
  }
  return 1;
}

int32_t PrivateStickerSyncService::StoreNow() {
  if (!data_ || !comm_) return 0;
  // Nothing pending counts as success and sends no request.
  if (!data_->HasPendingChanges()) return 1;
  data_->ForceStore(Jvt::Time::Now());
  return StorePending();
}

// Both calls are made before their results are combined, so a failed addition does not hold back
// the removals. Neither pending list is cleared here; the ids are reported to the state data when
// their answers arrive.
int32_t PrivateStickerSyncService::StorePending() {
  const int32_t added = comm_->StoreChange(StickerChange(Add, data_->added));
  const int32_t removed = comm_->StoreChange(StickerChange(Delete, data_->removed));
  return added != 0 && removed != 0 ? 1 : 0;
}

// The comparison is with the held items only; additions still pending are not part of it.
SyncChangeList PrivateStickerSyncService::SnapshotChanges(const SyncEntityList& entities) {
  return SnapshotDifference<PrivateSticker>(entities, data_->items, PrivateStickerTraits::Same);
}

int32_t PrivateStickerSyncService::OnStickersFetched(int32_t result, const std::vector<Jvt::CStringW>& ids) {
  if (!data_ || !model_) return 0;
  JVT_LOG(1) << "[PrivateStickerSyncService::OnStickersFetched] result: " << result
             << "stickers count: " << static_cast<int64_t>(ids.size());
  bool changed = false;
  data_->NotifyFetch(result, SyncEntityPtr(MakeSyncEntity<PrivateSticker>(ids)), &changed);
  // The store is written only when NotifyFetch reports a change. The 1 returned below means the
  // answer was handled, not that the fetch succeeded.
  if (changed) {
    model_->SaveState(data_->state);
    for (const Jvt::CStringW& id : ids) model_->Add(id);
  }
  return 1;
}

int32_t PrivateStickerSyncService::OnPrivateStickerSet(const Jvt::CStringW& stickerFileId, int32_t result,
                                                       const Jvt::CStringW& sourceFileId) {
  if (!data_ || stickerFileId.IsEmpty() || !model_) return 0;
  JVT_LOG(1) << "[PrivateStickerSyncService::OnPrivateStickerSet] result: " << result
             << "stickers file ID: " << stickerFileId << ", orig file ID: " << sourceFileId;
  bool changed = false;
  // The two ids play different parts: after a local add of F1, an answer naming sticker S7 for
  // source F1 reports F1 as the stored change, while S7 is what enters the list and the store.
  data_->NotifyStore(result, {StickerChange(Add, {sourceFileId})}, &changed);
  // The service named the sticker: it is the user's whatever the result code says.
  const bool added = data_->SilentAddItem(stickerFileId);
  // The state is saved only if NotifyStore changed it, but the sticker itself is written to the
  // store in either case.
  if (changed) model_->SaveState(data_->state);
  model_->Add(stickerFileId);
  // Tells whether the list took the id, not whether the server call succeeded.
  return added ? 1 : 0;
}

int32_t PrivateStickerSyncService::OnPrivateStickerDiscarded(const Jvt::CStringW& stickerFileId, int32_t result) {
  if (!data_ || stickerFileId.IsEmpty()) return 0;
  JVT_LOG(1) << "[PrivateStickerSyncService::OnPrivateStickerDiscarded] result: " << result
             << "stickers file ID: " << stickerFileId;
  bool changed = false;
  // A removal has one id for both steps, since a held sticker is already known by its own id and
  // no source file is involved.
  data_->NotifyStore(result, {StickerChange(Delete, {stickerFileId})}, &changed);
  const bool removed = data_->SilentRemoveItem(stickerFileId);
  if (changed) model_->SaveState(data_->state);
  model_->Remove(stickerFileId);
  return removed ? 1 : 0;
}

// ---- change handlers

int32_t PrivateStickerSyncService::HandleAddSync(const SyncChange& change) {
  if (!data_) return 0;
  if (change.type != Add) {
    JVT_LOG(1) << "[PrivateStickerSyncService::HandleAddSync] change type NOT match.";
    return 0;
  }
  JVT_LOG(1) << "[PrivateStickerSyncService::HandleAddSync]";
  StickerIds ids;
  if (!GetSyncEntityData<PrivateSticker>(change.entity, &ids)) return 0;
  int32_t result = 1;
  for (const Jvt::CStringW& id : ids) {
    // A refused id turns the result to 0 but is still passed to the store, and the ids after it
    // are still handled.
    if (!data_->SilentAddItem(id)) result = 0;
    if (model_->store() != nullptr) model_->Add(id);
  }
  return result;
}

// Touches memory only: the ids are queued for StoreNow, and the store is written when the server's
// answer arrives.
int32_t PrivateStickerSyncService::DoAddChange(const SyncChange& change) {
  if (!data_ || change.type != Add) return 0;
  JVT_LOG(1) << "[PrivateStickerSyncService::DoAddChange]";
  StickerIds ids;
  if (!GetSyncEntityData<PrivateSticker>(change.entity, &ids)) return 0;
  int32_t result = 1;
  for (const Jvt::CStringW& id : ids)
    if (!data_->AddItem(id)) result = 0;
  return result;
}

int32_t PrivateStickerSyncService::HandleDeleteSync(const SyncChange& change) {
  if (!data_) return 0;
  if (change.type != Delete) {
    JVT_LOG(1) << "[PrivateStickerSyncService::HandleDeleteSync] change type NOT match.";
    return 0;
  }
  JVT_LOG(1) << "[PrivateStickerSyncService::HandleDeleteSync]";
  StickerIds ids;
  if (!GetSyncEntityData<PrivateSticker>(change.entity, &ids)) return 0;
  int32_t result = 1;
  for (const Jvt::CStringW& id : ids) {
    // An id that is not in memory makes the result 0, yet its removal from the store is still
    // attempted.
    if (!data_->SilentRemoveItem(id)) result = 0;
    if (model_->store() != nullptr) model_->Remove(id);
  }
  return result;
}

// Queues removals in memory only; the store entry goes when OnPrivateStickerDiscarded reports the
// answer.
int32_t PrivateStickerSyncService::DoDeleteChange(const SyncChange& change) {
  if (!data_ || change.type != Delete) return 0;
  JVT_LOG(1) << "[PrivateStickerSyncService::DoDeleteChange]";
  StickerIds ids;
  if (!GetSyncEntityData<PrivateSticker>(change.entity, &ids)) return 0;
  int32_t result = 1;
  for (const Jvt::CStringW& id : ids)
    if (!data_->RemoveItem(id)) result = 0;
  return result;
}

// An item is nothing but a file id, so an update has no content to apply: it is logged and
// answered with 0.
int32_t PrivateStickerSyncService::HandleUpdateSync(const SyncChange& change) {
  if (change.type == Update) JVT_LOG(1) << "[PrivateStickerSyncService::HandleUpdateSync]";
  else JVT_LOG(1) << "[PrivateStickerSyncService::HandleUpdateSync] change type NOT match.";
  return 0;
}

// The local counterpart also changes nothing, and ApplyLocalChanges does not look at its 0.
int32_t PrivateStickerSyncService::DoUpdateChange(const SyncChange& change) {
  if (change.type == Update) JVT_LOG(1) << "[PrivateStickerSyncService::DoUpdateChange]";
  return 0;
}

}  // namespace ns_orva_syncer
