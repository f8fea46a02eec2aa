/*
 * Keeps the call history in step between an in-memory list and the messenger database, and queues
 * local edits for the syncer. InitStateData fills the list from the database once, and both change
 * paths depend on that load. Server changes go through the Handle methods, which use the silent
 * list operations; local changes go through the Do methods, whose list operations feed the added,
 * removed and updated lists that StorePending hands to the communicator. Both paths write the
 * database row directly, whatever the in-memory step returned.
 */
#include "kestrinptappmodule/sync/CallSyncService.h"

#include <vector>

#include "outside/jvt/jvt_log.h"
#include "outside/jvt/messenger_db.h"

namespace ns_orva_syncer {

using orva_data::CallHistoryInfo;

namespace {

// Shared gate of the add, delete and update handlers: when it returns false they return 0 before
// touching the list or the database.
bool ReadRecords(const SyncChange& change, std::vector<CallHistoryInfo>* records) {
  return GetSyncEntityData<CallHistory>(change.entity, records);
}

}  // namespace

// A null row is accepted and still answers true, so the result does not tell whether anything was
// copied. The eight texts keep their positions; texts[0] is the call id that FindByCallId matches.
bool CallHistoryToRow(const CallHistoryInfo& info, CallHistoryRow_s* row) {
  if (row == nullptr) return true;
  row->value1 = info.value1;
  row->value2 = info.value2;
  for (int i = 0; i < 8; ++i) row->texts[i] = info.texts[i];
  row->value3 = info.value3;
  row->value4 = info.value4;
  row->value5 = info.value5;
  row->value6 = info.value6;
  return true;
}

// Inverse of CallHistoryToRow. value1, value2 and value5 are narrowed to 32 bits here, while the
// other values are assigned without a cast.
bool CallHistoryFromRow(const CallHistoryRow_s& row, CallHistoryInfo* info) {
  if (info == nullptr) return true;
  info->value1 = static_cast<int32_t>(row.value1);
  info->value2 = static_cast<int32_t>(row.value2);
  for (int i = 0; i < 8; ++i) info->texts[i] = row.texts[i];
  info->value3 = row.value3;
  info->value4 = row.value4;
  info->value5 = static_cast<int32_t>(row.value5);
  info->value6 = row.value6;
  return true;
}

CallSyncService::CallSyncService()
    : SyncServiceBase(CallHistory),
      data_(std::make_unique<SyncableServiceData<CallHistory>>()),
      comm_(std::make_unique<CallHistoryCommunicator>()) {}

CallSyncService::~CallSyncService() = default;

// Idempotent: once loaded, later calls return true without another query, so pending edits in the
// list are not overwritten by a reread. A failed load leaves loaded unset, and the next call tries
// again.
bool CallSyncService::InitStateData() {
  if (data_ && data_->loaded) return true;
  std::vector<CallHistoryInfo> rows;
  if (!data_ || dbLink_.db == nullptr || dbLink_.db->QueryAllCallHistory(&rows) == 0) {
    JVT_LOG(2) << "[CallSyncService::InitStateData] init data failed.";
    return false;
  }
  data_->items = std::move(rows);
  // The snapshot is rebuilt from the new items, so it has to follow the move; loaded is set last,
  // once both are in place.
  data_->RebuildSnapshot();
  data_->loaded = 1;
  return true;
}

int32_t CallSyncService::ApplyServerChanges(const SyncChangeList& changes) {
  for (const SyncChange& change : changes) {
    // Server changes do not trigger the load themselves: until InitStateData has succeeded they
    // are skipped, and the method still returns 1.
    if (!data_ || !data_->loaded) continue;
    if (change.type == Add) HandleAddSync(change);
    else if (change.type == Update) HandleUpdateSync(change);
    else if (change.type == Delete) HandleDeleteSync(change);
  }
  return 1;
}

// Returns the outcome of the last change in the list: 1 applied, 2 refused by its handler, 3
// database load failed, 4 no data object, and 0 for an empty list. With a refused add followed by
// a successful delete, the result goes from 2 to 1.
int32_t CallSyncService::ApplyLocalChanges(const SyncChangeList& changes) {
  int32_t result = 0;
  for (const SyncChange& change : changes) {
    if (!data_) {
      result = 4;
      continue;
    }
    if (!InitStateData()) {
      result = 3;
      continue;
    }
    // Stays 0 for a type that is none of the three, which is then reported as 2.
    int32_t applied = 0;
    if (change.type == Add) applied = DoAddChange(change);
    else if (change.type == Update) applied = DoUpdateChange(change);
    else if (change.type == Delete) applied = DoDeleteChange(change);
    result = applied != 0 ? 1 : 2;
  }
  return result;
}

int32_t CallSyncService::StorePending() {
  SyncChangeList changes;
  changes.emplace_back(Add, SyncEntityPtr(MakeSyncEntity<CallHistory>(data_->added)));
  changes.emplace_back(Delete, SyncEntityPtr(MakeSyncEntity<CallHistory>(data_->removed)));
  changes.emplace_back(Update, SyncEntityPtr(MakeSyncEntity<CallHistory>(data_->updated)));
  // One failed store turns the result to 0 but does not stop the loop, so the remaining kinds are
  // still offered to the communicator.
  int32_t result = 1;
  for (const SyncChange& change : changes)
    if (comm_->StoreChange(change) == 0) result = 0;
  return result;
}

SyncChangeList CallSyncService::SnapshotChanges(const SyncEntityList& entities) {
  return SnapshotDifference<CallHistory>(entities, data_->items, [](const CallHistoryInfo& a, const CallHistoryInfo& b) {
    // texts[4] and texts[7] are left out of the comparison: two records that differ only there
    // count as equal and yield no update.
    for (int i : {0, 1, 2, 3, 5, 6})
      if (a.texts[i] != b.texts[i]) return false;
    return a.value1 == b.value1 && a.value2 == b.value2 && a.value3 == b.value3 && a.value4 == b.value4 &&
           a.value5 == b.value5 && a.value6 == b.value6;
  });
}

int32_t CallSyncService::HandleAddSync(const SyncChange& change) {
  if (!data_) return 0;
  if (change.type != Add) {
    JVT_LOG(1) << "[CallSyncService::HandleAddSync] change type NOT match.";
    return 0;
  }
  JVT_LOG(1) << "[CallSyncService::HandleAddSync]";
  std::vector<CallHistoryInfo> records;
  if (!ReadRecords(change, &records)) return 0;
  int32_t result = 1;
  for (const CallHistoryInfo& r : records) {
    if (dbLink_.db != nullptr) dbLink_.db->InsertCallHistory(r);
    // A refused record only lowers the result to 0; the records after it are still processed.
    if (!data_->SilentAddItem(r)) {
      JVT_LOG(1) << "[CallSyncService::HandleAddSync] SilentAddItem failed with call id : " << r.texts[0];
      result = 0;
    }
  }
  return result;
}

int32_t CallSyncService::DoAddChange(const SyncChange& change) {
  if (!data_ || change.type != Add) return 0;
  JVT_LOG(1) << "[CallSyncService::DoAddChange]";
  std::vector<CallHistoryInfo> records;
  if (!ReadRecords(change, &records)) return 0;
  int32_t result = 1;
  for (const CallHistoryInfo& r : records) {
    if (dbLink_.db != nullptr) dbLink_.db->InsertCallHistory(r);
    // A refusal here makes the method return 0 even if the silent add below then takes the record.
    if (!data_->AddItem(r)) {
      JVT_LOG(1) << "[CallSyncService::DoAddChange] AddItem failed with call id : " << r.texts[0];
      result = 0;
    }
    // Held without a pending entry when AddItem refused it and it is absent.
    data_->SilentAddItem(r);
  }
  return result;
}

int32_t CallSyncService::HandleDeleteSync(const SyncChange& change) {
  if (!data_) return 0;
  if (change.type != Delete) {
    JVT_LOG(1) << "[CallSyncService::HandleDeleteSync] change type NOT match.";
    return 0;
  }
  JVT_LOG(1) << "[CallSyncService::HandleDeleteSync]";
  std::vector<CallHistoryInfo> records;
  if (!ReadRecords(change, &records)) return 0;
  int32_t result = 1;
  for (const CallHistoryInfo& r : records) {
    if (!data_->SilentRemoveItem(r)) {
      JVT_LOG(1) << "[CallSyncService::HandleDeleteSync] SilentRemoveItem failed with call id : " << r.texts[0];
      result = 0;
    }
    // Runs even when the list did not hold the record, so a row present only in the database is
    // removed too.
    if (dbLink_.db != nullptr) dbLink_.db->DeleteCallHistory(r);
  }
  return result;
}

int32_t CallSyncService::DoDeleteChange(const SyncChange& change) {
  if (!data_ || change.type != Delete) return 0;
  JVT_LOG(1) << "[CallSyncService::DoDeleteChange]";
  std::vector<CallHistoryInfo> records;
  if (!ReadRecords(change, &records)) return 0;
  int32_t result = 1;
  for (const CallHistoryInfo& r : records) {
    if (!data_->RemoveItem(r)) {
      JVT_LOG(1) << "[CallSyncService::DoDeleteChange] RemoveItem failed with call id : " << r.texts[0];
      result = 0;
    }
    if (dbLink_.db != nullptr) dbLink_.db->DeleteCallHistory(r);
  }
  return result;
}

int32_t CallSyncService::HandleUpdateSync(const SyncChange& change) {
  if (change.type == Update) JVT_LOG(1) << "[CallSyncService::HandleUpdateSync]";
  else JVT_LOG(1) << "[CallSyncService::HandleUpdateSync] change type NOT match.";
  return 0;
}

int32_t CallSyncService::DoUpdateChange(const SyncChange& change) {
  if (!data_ || change.type != Update) return 0;
  std::vector<CallHistoryInfo> records;
  if (!ReadRecords(change, &records)) return 0;
  JVT_LOG(1) << "[CallSyncService::DoUpdateChange] " << static_cast<int64_t>(records.size()) << " items need update.";
  int32_t result = 1;
  for (const CallHistoryInfo& r : records) {
    if (!data_->UpdateItem(r)) {
      JVT_LOG(1) << "[CallSyncService::DoUpdateChange] UpdateItem failed with call id : " << r.texts[0];
      result = 0;
    }
    if (dbLink_.db != nullptr) dbLink_.db->UpdateCallHistory(r);
  }
  return result;
}

// Answers from memory only and never starts the load, so it returns 0 until the history is loaded.
// The first record with the id wins, and a null out turns the call into a plain existence check.
int32_t FindByCallId(CallSyncService* service, const Jvt::CStringW& callId, CallHistoryInfo* out) {
  if (service == nullptr || callId.IsEmpty()) return 0;
  SyncableServiceData<CallHistory>* data = service->data();
  if (data == nullptr || !data->loaded) return 0;
  for (const CallHistoryInfo& r : data->items) {
    if (r.texts[0] != callId) continue;
    if (out) *out = r;
    return 1;
  }
  return 0;
}

}  // namespace ns_orva_syncer
