// The telephone's call history over its sync service (kind 2) and the messenger database.
#include <new>

#include "kestrinptappmodule/common/qAssistant/sip/PhoneManagers.h"
#include "kestrinptappmodule/sync/CallSyncService.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/messenger_db.h"

namespace ns_phone {

namespace {

using ns_orva_syncer::CallHistory;
using ns_orva_syncer::SyncChange;
using ns_orva_syncer::SyncChangeList;
using ns_orva_syncer::SyncEntityPtr;

constexpr const wchar_t* kMissedCallCountKey = L"call_history_misssed_call_count";

SyncChangeList OneChange(int32_t type, const orva_data::CallHistoryInfo& record) {
  SyncChangeList changes;
  changes.emplace_back(type, SyncEntityPtr(ns_orva_syncer::MakeSyncEntity<CallHistory>({record})));
  return changes;
}

}  // namespace

CallHistoryMgrImp::CallHistoryMgrImp() : sync_(new (std::nothrow) ns_orva_syncer::CallSyncService()) {}

CallHistoryMgrImp::~CallHistoryMgrImp() { delete sync_; }

void CallHistoryMgrImp::BindDatabase(orva_data::IOrvaMessengerDB* db) {
  db_ = db;
  if (sync_ != nullptr) sync_->SetMessengerDB(db);
}

std::vector<orva_data::CallHistoryInfo> CallHistoryMgrImp::GetCallHistory() {
  std::vector<orva_data::CallHistoryInfo> out;
  if (sync_ == nullptr) return out;
  for (const SyncEntityPtr& entity : sync_->GetEntities(CallHistory)) {
    std::vector<orva_data::CallHistoryInfo> part;
    if (ns_orva_syncer::GetSyncEntityData<CallHistory>(entity, &part)) {
      out.insert(out.end(), part.begin(), part.end());
    }
  }
  return out;
}

int32_t CallHistoryMgrImp::AddCallHistory(const orva_data::CallHistoryInfo& record) {
  if (sync_ == nullptr || record.texts[0].IsEmpty()) return 0;
  const int32_t result = sync_->ApplyLocalChanges(OneChange(ns_orva_syncer::Add, record));
  JVT_LOG(1) << "[CallHistoryMgrImp::AddCallHistory] call id:" << record.texts[0]
             << " result:" << result;
  return result == 1 ? 1 : 0;
}

int32_t CallHistoryMgrImp::DeleteCallHistory(const Jvt::CStringW& callId) {
  if (sync_ == nullptr || callId.IsEmpty()) return 0;
  sync_->GetEntities(CallHistory);  // loads the records for the lookup
  orva_data::CallHistoryInfo record;
  if (ns_orva_syncer::FindByCallId(sync_, callId, &record) == 0) return 0;
  return sync_->ApplyLocalChanges(OneChange(ns_orva_syncer::Delete, record)) == 1 ? 1 : 0;
}

int32_t CallHistoryMgrImp::GetMissedCallCount() {
  Jvt::CStringW text;
  int count = 0;
  if (db_ == nullptr || db_->GetSettingValue(kMissedCallCountKey, &text) == 0 ||
      !Jvt::StringToInt(text.view(), &count) || count < 0) {
    return 0;
  }
  return count;
}

int32_t CallHistoryMgrImp::AddMissedCall() {
  if (db_ == nullptr) return 0;
  return db_->SetSettingValue(kMissedCallCountKey, Jvt::IntToStringW(GetMissedCallCount() + 1)) != 0
             ? 1
             : 0;
}

int32_t CallHistoryMgrImp::ClearMissedCallCount() {
  if (db_ == nullptr) return 0;
  return db_->SetSettingValue(kMissedCallCountKey, L"0") != 0 ? 1 : 0;
}

}  // namespace ns_phone
