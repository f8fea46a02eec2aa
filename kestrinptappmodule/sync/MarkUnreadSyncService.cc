/*
 * Keeps the unread marks in memory together with an index by session, and writes changes to them
 * through to the messenger database. A fetch goes from the communicator into the request queue and
 * returns to the service, which folds the answer into marks, merges them into the state data and
 * rewrites the rows when the sync state moved. Local changes also enter the pending lists; these
 * are sent as mark requests, and the reply, matched by its request id, clears what the server
 * acknowledged. Changes apply only once the data is loaded, so a bound database or an earlier
 * successful fetch has to come first.
 */
#include "kestrinptappmodule/sync/MarkUnreadSyncService.h"

#include <algorithm>
#include <utility>

#include "outside/jvt/jvt_log.h"
#include "outside/jvt/messenger_db.h"
#include "outside/websvc/kv_webservice.h"

namespace ns_orva_syncer {

using orva_data::MarkUnreadItem_s;

namespace {

void LogMark(const char* what, const MarkUnreadItem_s& m) {
  JVT_LOG(1) << what << m.sessionId << ", msg ID: " << m.messageId << ", server time: " << m.serverTime;
}

SyncChange OneChange(int32_t type, const std::vector<MarkUnreadItem_s>& marks) {
  return SyncChange(type, SyncEntityPtr(MakeSyncEntity<MarkUnread>(marks)));
}

}  // namespace

// ---- state data

void MarkUnreadStateData::GetSyncEntityFor(const Jvt::CStringW& sessionId, SyncEntityPtr* out) {
  // An unknown session leaves *out untouched, so the caller has to start from a pointer whose
  // initial value it can recognise.
  auto it = sessionIndex.find(sessionId);
  if (it == sessionIndex.end() || out == nullptr) return;
  *out = MakeSyncEntity<MarkUnread>(it->second);
}

// Counts the marks that share at least one bit with the mask, not those that hold all of it: with
// mask 6 a mark with flags 4 counts and one with flags 1 does not. A mask of 0 counts nothing.
int64_t MarkUnreadStateData::CountByKey(const Jvt::CStringW& sessionId, uint64_t mask) {
  auto it = sessionIndex.find(sessionId);
  if (it == sessionIndex.end()) return 0;
  return std::count_if(it->second.begin(), it->second.end(),
                       [mask](const Item& m) { return (m.flags & mask) != 0; });
}

// The base adds the mark through SilentAddItem of this class, so the index is already up to date
// when it returns. It refuses an invalid mark, one already held and one already waiting in the
// pending additions.
bool MarkUnreadStateData::AddItem(const Item& mark) {
  if (!Base::AddItem(mark)) return false;
  LogMark("[MarkUnreadStateData::AddItem]msg session ID:", mark);
  return true;
}

bool MarkUnreadStateData::RemoveItem(const Item& mark) {
  if (!Base::RemoveItem(mark)) return false;
  LogMark("[MarkUnreadStateData::RemoveItem] msg session ID:", mark);
  return true;
}

// The index holds copies of the marks, not references, so items and sessionIndex have to change
// together. The base decides first: a refused mark must not reach the index, or the counts by
// session would include marks that are not held.
bool MarkUnreadStateData::SilentAddItem(const Item& mark) {
  if (!Base::SilentAddItem(mark)) return false;
  sessionIndex[mark.sessionId].push_back(mark);
  LogMark("[MarkUnreadStateData::SilentAddItem] msg session ID:", mark);
  return true;
}

bool MarkUnreadStateData::SilentRemoveItem(const Item& mark) {
  // The base would refuse an invalid mark too; testing here keeps it from being logged as one that
  // was not found.
  if (!MarkUnreadTraits::IsValid(mark)) return false;
  // The erased mark is copied out because its session and server time are still needed for the
  // index after it has left the list.
  Item held;
  if (!EraseItem(mark, &held)) {
    LogMark("[MarkUnreadStateData::SilentRemoveItem] cannot find msg session ID:", mark);
    return false;
  }
  // The held mark's own session: the incoming one may name another.
  auto it = sessionIndex.find(held.sessionId);
  if (it != sessionIndex.end()) {
    std::erase_if(it->second, [&held](const Item& m) { return m.serverTime == held.serverTime; });
    // No empty session stays in the index, so a session found there has at least one mark.
    if (it->second.empty()) sessionIndex.erase(it);
  }
  LogMark("[MarkUnreadStateData::SilentRemoveItem] msg session ID:", mark);
  return true;
}

// Runs from ReplaceItems and ClearData, which change items as a whole without passing through the
// silent methods. Without the rebuild the index would still answer for the old marks.
void MarkUnreadStateData::ItemsReplaced() {
  sessionIndex.clear();
  for (const Item& m : items)
    if (!m.sessionId.IsEmpty()) sessionIndex[m.sessionId].push_back(m);
}

// ---- the fetch

void XMS_FetchMarkUnreaded::Complete() { callback_.Call(this); }

// ---- communicator

MarkUnreadServerCommunicator::~MarkUnreadServerCommunicator() { CancelFetches(); }

// Answers 1 only when the queue accepted the request; a missing runner, factory or request and a
// refusal all give 0. A refused request still belongs to this method, which is why it is deleted
// here.
int32_t MarkUnreadServerCommunicator::Fetch() {
  if (runner_ == nullptr || factory_ == nullptr) return 0;
  XMS_FetchMarkUnreaded* request = factory_->CreateFetchRequest();
  if (request == nullptr) return 0;
  if (runner_->RunRequest(request, 1) == 0) {
    JVT_LOG(2) << "[MarkUnreadServerCommunicator::Fetch] the request queue refused the fetch";
    delete request;
    return 0;
  }
  // The queue owns the request now; its id was given when it was accepted.
  fetches_.insert(request->requestId);
  return 1;
}

int32_t MarkUnreadServerCommunicator::StoreChanges(const SyncChangeList&) { return 0; }

int32_t MarkUnreadServerCommunicator::StoreChange(const SyncChange& change) {
  if (markApi_ == nullptr || factory_ == nullptr) return -1;
  KV_webservice::MarkMessageParam_s params;
  factory_->CreateStoreParams(change, &params);
  Jvt::CStringW requestId;
  const int32_t code = markApi_->MarkMessages(params, &requestId);
  JVT_LOG(1) << "[MarkUnreadServerCommunicator::StoreChange] operation: " << params.operation
             << ", marks: " << static_cast<int64_t>(params.entries.size()) << ", result: " << code
             << ", req id: " << requestId;
  // Only an accepted call with an id can be matched to a later reply, so nothing else is recorded.
  // The record copies the marks that were sent: a mark edited locally while the request is under
  // way is not in it unless it was sent too.
  if (code == 0 && !requestId.IsEmpty() && pending_.find(requestId) == pending_.end()) {
    PendingMarkRequest record;
    record.requestId = requestId;
    MarkUnreadEntityCast(change.entity, &record.marks);
    record.operation = change.type == Add ? 1 : 2;
    pending_.emplace(requestId, std::move(record));
  }
  return code;
}

// Only the pointers change. The ids in fetches_ belong to the runner that accepted them, so
// fetches still queued there have to be cancelled before another runner is set.
void MarkUnreadServerCommunicator::SetRequestChannel(KV_webservice::IKVWebServiceRequestRunner* runner,
                                                     KV_webservice::IOrvaMarkMessageAPI* markApi) {
  runner_ = runner;
  markApi_ = markApi;
}

// Takes each queued fetch back from the runner and deletes it, since its callback points at the
// service. The destructor runs this too, so the runner must still be alive then or have been set
// to null before.
void MarkUnreadServerCommunicator::CancelFetches() {
  if (runner_ != nullptr) {
    for (const Jvt::CStringW& id : fetches_) delete runner_->TakeRequest(id, 0);
  }
  fetches_.clear();
}

// Each record can be taken once: it is moved out and erased, so a second reply with the same id
// finds nothing.
bool MarkUnreadServerCommunicator::TakePending(const Jvt::CStringW& requestId, PendingMarkRequest* out) {
  auto it = pending_.find(requestId);
  if (it == pending_.end()) return false;
  if (out) *out = std::move(it->second);
  pending_.erase(it);
  return true;
}

// ---- service

MarkUnreadSyncService::MarkUnreadSyncService()
    : SyncServiceBase(MarkUnread),
      data_(std::make_unique<MarkUnreadStateData>()),
      comm_(std::make_unique<MarkUnreadServerCommunicator>(this)) {}

MarkUnreadSyncService::~MarkUnreadSyncService() = default;

bool MarkUnreadSyncService::InitStateData() {
  if (!data_) return false;
  // A successful fetch sets loaded as well, and the rows are then not read again over the fetched
  // marks.
  if (data_->loaded) return true;
  if (dbLink_.db == nullptr) return false;
  std::vector<MarkUnreadItem_s> rows;
  if (dbLink_.db->QueryAllMarks(&rows) == 0) {
    JVT_LOG(2) << "[MarkUnreadSyncService::InitStateData] init data failed.";
    return false;
  }
  // Replacing the items rebuilds the index but leaves the sync state alone, so data that was
  // Initial before the load may still be fetched from the server.
  data_->ReplaceItems(rows);
  data_->loaded = 1;
  return true;
}

int32_t MarkUnreadSyncService::ApplyServerChanges(const SyncChangeList& changes) {
  for (const SyncChange& change : changes) {
    // A change that arrives while the data cannot be loaded is skipped, and the load is tried
    // again for the next one. The answer is 1 in either case.
    if (!data_ || !InitStateData()) continue;
    if (change.type == Add) HandleAddSync(change);
    else if (change.type == Delete) HandleDeleteSync(change);
    else HandleUpdateSync(change);
    if (listener_ != nullptr) listener_->OnMarkUnreadDataReady();
  }
  return 1;
}

// Answers 4 without state data, 3 while the marks cannot be loaded and 1 otherwise. The handlers'
// own results are not passed on, and updates are skipped.
int32_t MarkUnreadSyncService::ApplyLocalChanges(const SyncChangeList& changes) {
  if (!data_) return 4;
  if (!InitStateData()) return 3;
  for (const SyncChange& change : changes) {
    if (change.type == Add) DoAddChange(change);
    else if (change.type == Delete) DoDeleteChange(change);
  }
  return 1;
}

SyncEntityList MarkUnreadSyncService::GetEntitiesByKey(int32_t kind, const Jvt::CStringW& sessionId) {
  SyncEntityList out;
  if (kind != MarkUnread || !data_ || !InitStateData()) return out;
  SyncEntityPtr session;
  // For a session without marks the pointer stays as constructed, yet the list still gets its one
  // entry; callers check the entry and not just the size.
  data_->GetSyncEntityFor(sessionId, &session);
  out.push_back(session);
  return out;
}

int64_t MarkUnreadSyncService::CountEntities(int32_t kind, const Jvt::CStringW& sessionId, uint64_t mask) {
  if (kind != MarkUnread || !data_ || !InitStateData()) return 0;
  return data_->CountByKey(sessionId, mask);
}

void MarkUnreadSyncService::ResetState() {
  if (data_) data_->ResetState();
}

int32_t MarkUnreadSyncService::OnMarkRequestReturned(const Jvt::CStringW& requestId, int32_t result) {
  PendingMarkRequest call;
  if (!comm_ || !data_ || !comm_->TakePending(requestId, &call)) return 0;
  JVT_LOG(1) << "[MarkUnreadSyncService::OnMarkRequestReturned] req id: " << requestId << ", result: " << result;
  bool changed = false;
  // On success the returned marks leave the pending additions or removals, chosen by the recorded
  // operation. On failure the data becomes dirty and the pending lists stay, so the marks can be
  // sent again.
  data_->NotifyStore(result, {OneChange(call.operation == 1 ? Add : Delete, call.marks)}, &changed);
  return 1;
}

SyncableServiceDataBase* MarkUnreadSyncService::GetStateData() { return data_.get(); }

void MarkUnreadSyncService::SetMessengerDB(orva_data::IOrvaMessengerDB* db) { dbLink_.db = db; }

MarkUnreadServerCommunicator* MarkUnreadSyncService::GetServerCommunicator() { return comm_.get(); }

void MarkUnreadSyncService::SetEventListener(EventListener* listener) { listener_ = listener; }

XMS_FetchMarkUnreaded* MarkUnreadSyncService::CreateFetchRequest() {
  return new XMS_FetchMarkUnreaded(
      XMS_FetchMarkUnreaded::Callback(this, &MarkUnreadSyncService::OnMarkUnreadFetched));
}

void MarkUnreadSyncService::CreateStoreParams(const SyncChange& change, KV_webservice::MarkMessageParam_s* out) {
  if (out == nullptr) return;
  // The operation is 1 for an addition, 2 for a removal and 0 for any other type.
  out->operation = change.type == Add ? 1 : change.type == Delete ? 2 : 0;
  out->entries.clear();
  std::vector<MarkUnreadItem_s> marks;
  MarkUnreadEntityCast(change.entity, &marks);
  for (const MarkUnreadItem_s& m : marks) {
    KV_webservice::MarkMessageEntry_s entry;
    entry.sessionId = Jvt::WideToUTF8(m.sessionId.view());
    entry.serverTime = Jvt::Int64ToString(m.serverTime);
    if (entry.serverTime.IsEmpty()) continue;  // a time that cannot be written is left out
    entry.flags = m.flags;
    out->entries.push_back(std::move(entry));
  }
}

void MarkUnreadSyncService::OnMarkUnreadFetched(KV_webservice::XMS_QueryMarkMessage* request) {
  if (request == nullptr) return;
  // The handler owns the request from here, whatever it does with it.
  std::unique_ptr<KV_webservice::XMS_QueryMarkMessage> owned(request);
  if (!data_ || !comm_) return;
  comm_->FetchEnded(request->requestId);
  // Sessions in the answer's order; within one, one mark per server time (flags OR-ed), by
  // ascending time.
  std::vector<MarkUnreadItem_s> fetched;
  for (const auto& [session, records] : request->marks) {
    // One map per session, so equal server times in different sessions are not folded together
    // here. Two records of one session at time 700 with flags 1 and 4 become one mark with flags
    // 5, its ids taken from the first record.
    std::map<int64_t, MarkUnreadItem_s> byTime;
    for (const KV_webservice::XMSMarkRecord_s& r : records) {
      auto [it, fresh] = byTime.try_emplace(r.serverTime);
      MarkUnreadItem_s& m = it->second;
      if (fresh) {
        m.sessionId = Jvt::UTF8ToWide(r.sessionId.view());
        m.messageId = Jvt::UTF8ToWide(r.messageId.view());
        m.serverTime = r.serverTime;
      }
      m.flags |= r.flags;
    }
    for (auto& [time, m] : byTime) fetched.push_back(std::move(m));
  }
  JVT_LOG(1) << "[MarkUnreadSyncService::OnMarkUnreadFetched] req id: " << request->requestId
             << ", result: " << request->resultCode << ", marks: " << static_cast<int64_t>(fetched.size());
  bool changed = false;
  // A failed result is passed on too; NotifyFetch then returns at once and leaves changed false,
  // so the rows stay. A first fetch that moves the state from Initial to Clean sets it.
  data_->NotifyFetch(request->resultCode, SyncEntityPtr(MakeSyncEntity<MarkUnread>(fetched)), &changed);
  if (changed && dbLink_.db != nullptr) {
    // The rows become what the data now holds, all or nothing.
    Jvt::COrvaCurrMessengerDBTransactionBlock block;
    dbLink_.db->DeleteAllMarks();
    for (const MarkUnreadItem_s& m : data_->items) dbLink_.db->InsertMark(m);
  }
  if (request->resultCode == 0 && listener_ != nullptr) listener_->OnMarkUnreadDataReady();
}

// With removals pending the answer is 0 as soon as one of the calls answered 0, and 1 when none
// did: an addition answering 0 and a removal answering -1 give 0. With additions alone it is the
// code of that call, and with nothing pending 1.
int32_t MarkUnreadSyncService::StorePending() {
  int32_t result = 1;
  if (!data_->added.empty()) result = comm_->StoreChange(OneChange(Add, data_->added));
  if (!data_->removed.empty()) {
    const int32_t deleted = comm_->StoreChange(OneChange(Delete, data_->removed));
    result = deleted != 0 && result != 0 ? 1 : 0;
  }
  return result;
}

SyncChangeList MarkUnreadSyncService::SnapshotChanges(const SyncEntityList& entities) {
  // The message id is not compared: marks that differ only there count as equal, while a
  // difference in flags does not.
  return SnapshotDifference<MarkUnread>(entities, data_->items, [](const MarkUnreadItem_s& a, const MarkUnreadItem_s& b) {
    return a.sessionId == b.sessionId && a.serverTime == b.serverTime && a.flags == b.flags && a.fifth == b.fifth;
  });
}

// ---- change handlers

int32_t MarkUnreadSyncService::HandleAddSync(const SyncChange& change) {
  if (!data_) return 0;
  if (change.type != Add) {
    JVT_LOG(1) << "[MarkUnreadSyncService::HandleAddSync] change type NOT match.";
    return 0;
  }
  JVT_LOG(1) << "[MarkUnreadSyncService::HandleAddSync]";
  return AddMarks(change, false);
}

int32_t MarkUnreadSyncService::DoAddChange(const SyncChange& change) {
  if (!data_ || change.type != Add) return 0;
  JVT_LOG(1) << "[MarkUnreadSyncService::DoAddChange]";
  return AddMarks(change, true);
}

int32_t MarkUnreadSyncService::HandleDeleteSync(const SyncChange& change) {
  if (!data_) return 0;
  if (change.type != Delete) {
    JVT_LOG(1) << "[MarkUnreadSyncService::HandleDeleteSync] change type NOT match.";
    return 0;
  }
  JVT_LOG(1) << "[MarkUnreadSyncService::HandleDeleteSync]";
  return DeleteMarks(change, false);
}

int32_t MarkUnreadSyncService::DoDeleteChange(const SyncChange& change) {
  if (!data_ || change.type != Delete) return 0;
  JVT_LOG(1) << "[MarkUnreadSyncService::DoDeleteChange]";
  return DeleteMarks(change, true);
}

// Changes no mark. Flags are set by an Add and cleared by a Delete, each carrying just the bits
// concerned.
int32_t MarkUnreadSyncService::HandleUpdateSync(const SyncChange& change) {
  if (change.type == Update) JVT_LOG(1) << "[MarkUnreadSyncService::HandleUpdateSync]";
  else JVT_LOG(1) << "[MarkUnreadSyncService::HandleUpdateSync] change type NOT match.";
  return 0;
}

// With local set the mark also enters the pending additions and the data is marked as changed; a
// server change touches the held items only. A refused mark turns the result to 0, but the
// remaining marks are still processed.
int32_t MarkUnreadSyncService::AddMarks(const SyncChange& change, bool local) {
  std::vector<MarkUnreadItem_s> marks;
  if (!MarkUnreadEntityCast(change.entity, &marks)) return 0;
  orva_data::IOrvaMessengerDB* db = dbLink_.db;
  int32_t result = 1;
  for (const MarkUnreadItem_s& incoming : marks) {
    if (const MarkUnreadItem_s* held = data_->Find(incoming)) {
      const MarkUnreadItem_s old = *held;  // `held` goes with the removal
      MarkUnreadItem_s merged = old;
      // Only the flags come from the incoming mark, the other fields stay as held: held flags 1
      // and incoming flags 4 give 5. The old mark has to be removed first because an identity
      // already held is refused.
      merged.flags |= incoming.flags;
      data_->SilentRemoveItem(old);
      const bool added = local ? data_->AddItem(merged) : data_->SilentAddItem(merged);
      if (!added) result = 0;
      if (db != nullptr) db->UpdateMark(merged);
    } else {
      if (db != nullptr) db->InsertMark(incoming);
      const bool added = local ? data_->AddItem(incoming) : data_->SilentAddItem(incoming);
      if (!added) result = 0;
    }
  }
  return result;
}

// Clears the incoming bits and drops the mark only when none is left. Held flags 5 with incoming 4
// leave 1, so the mark returns with flags 1 and its row is updated; incoming 5 leaves 0 and the
// row is deleted. A mark that is not held is passed over without affecting the result.
int32_t MarkUnreadSyncService::DeleteMarks(const SyncChange& change, bool local) {
  std::vector<MarkUnreadItem_s> marks;
  if (!MarkUnreadEntityCast(change.entity, &marks)) return 0;
  orva_data::IOrvaMessengerDB* db = dbLink_.db;
  int32_t result = 1;
  for (const MarkUnreadItem_s& incoming : marks) {
    const MarkUnreadItem_s* held = data_->Find(incoming);
    if (held == nullptr) continue;
    // Copied before the removal, which erases the element that held points to.
    MarkUnreadItem_s rest = *held;
    rest.flags &= ~incoming.flags;
    // A local removal puts the incoming mark, not the held one, into the pending list, so the
    // server is told only the bits to clear.
    const bool removed = local ? data_->RemoveItem(incoming) : data_->SilentRemoveItem(incoming);
    if (!removed) {
      // The held mark stays as it is, and so does its row.
      result = 0;
      continue;
    }
    if (rest.flags != 0) {
      // Added back silently even for a local change: what remains is not a new mark and must not
      // become a pending addition.
      data_->SilentAddItem(rest);
      if (db != nullptr) db->UpdateMark(rest);
    } else if (db != nullptr) {
      db->DeleteMark(rest);
    }
  }
  return result;
}

}  // namespace ns_orva_syncer
