// The sync service of the call history, kind 2: the calls that the call-history manager shows
// and edits, written through to the messenger database at every change. Its server link sends
// nothing, so the history lives in the local database only: the fetch and store steps run and
// answer 0, the state data never leaves the states 0 and 3 and the pending lists only grow.
#pragma once

#include <cstdint>
#include <memory>

#include "kestrinptappmodule/sync/SyncServiceBase.h"
#include "kestrinptappmodule/sync/SyncableServiceData.h"
#include "outside/jvt/jvt_string.h"
#include "outside/jvt/messenger_records.h"

namespace ns_orva_syncer {

// The database row of a call-history record: the two leading integers widened, the eight texts
// (the first the call id), the first two trailing integers, the third widened, the 64-bit one.
struct CallHistoryRow_s {
  int64_t value1 = 0;
  int64_t value2 = 0;
  Jvt::CStringW texts[8];
  int32_t value3 = 0;
  int32_t value4 = 0;
  int64_t value5 = 0;
  int64_t value6 = 0;
};

// Field by field in either direction (the narrowing takes the low 32 bits); always true.
bool CallHistoryToRow(const orva_data::CallHistoryInfo& info, CallHistoryRow_s* row);
bool CallHistoryFromRow(const CallHistoryRow_s& row, orva_data::CallHistoryInfo* info);

// The server link of the call history: sends nothing, answers 0.
class CallHistoryCommunicator : public ServerComminicator {
 public:
  int32_t Fetch() override { return 0; }
  int32_t StoreChanges(const SyncChangeList&) override { return 0; }
  int32_t StoreChange(const SyncChange&) override { return 0; }
};

class CallSyncService : public SyncServiceBase {
 public:
  CallSyncService();
  ~CallSyncService() override;
  CallSyncService(const CallSyncService&) = delete;
  CallSyncService& operator=(const CallSyncService&) = delete;

  // Per change, while the state data exists and is loaded: Add, Update and Delete to their
  // handlers. 1.
  int32_t ApplyServerChanges(const SyncChangeList& changes) override;
  // The value of the last change (0 for none): 4 without state data, 3 while the records
  // cannot be loaded, 1 when its handler applied every record, 2 otherwise.
  int32_t ApplyLocalChanges(const SyncChangeList& changes) override;
  void ResetState() override {}

  // The owner binds the database after the web sign-in (null unbinds it).
  void SetMessengerDB(orva_data::IOrvaMessengerDB* db) { dbLink_.db = db; }
  // 1 when the records are in memory (read from the database on first use).
  bool InitStateData() override;

  // The change handlers: 1 when every record was applied, else 0. The database is written for
  // every record, accepted or not.
  int32_t HandleAddSync(const SyncChange& change);
  int32_t HandleUpdateSync(const SyncChange& change);
  int32_t HandleDeleteSync(const SyncChange& change);
  int32_t DoAddChange(const SyncChange& change);
  int32_t DoUpdateChange(const SyncChange& change);
  int32_t DoDeleteChange(const SyncChange& change);

  SyncableServiceData<CallHistory>* data() { return data_.get(); }

 protected:
  SyncableServiceDataBase* StateData() override { return data_.get(); }
  ServerComminicator* Communicator() override { return comm_.get(); }
  bool HasPendingChanges() override { return data_ && data_->HasPendingChanges(); }
  void ForceStoreAt(Jvt::Time now) override { data_->ForceStore(now); }
  // An Add, a Delete and an Update change with the pending lists, each through the link; 1 only
  // when all three were sent.
  int32_t StorePending() override;
  // Records equal in every field but the fifth and the eighth text are the same record.
  SyncChangeList SnapshotChanges(const SyncEntityList& entities) override;

  std::unique_ptr<SyncableServiceData<CallHistory>> data_;
  MessengerDBLink dbLink_;
  std::unique_ptr<CallHistoryCommunicator> comm_;
};

// The record with that call id, for the owner before a deletion: 1 with a copy in *out; 0 for an
// empty id, missing or not yet loaded data (it never loads) or no such record.
int32_t FindByCallId(CallSyncService* service, const Jvt::CStringW& callId,
                     orva_data::CallHistoryInfo* out);

}  // namespace ns_orva_syncer
