// The log lines of the state data, and the one instantiation of each kind's state data.
#include "kestrinptappmodule/sync/SingleItemSyncableServiceData.h"
#include "kestrinptappmodule/sync/SyncStateLog.h"
#include "kestrinptappmodule/sync/SyncableServiceData.h"
#include "outside/jvt/jvt_log.h"

namespace ns_orva_syncer {

namespace state_log {

// Reached in states 0, 1 and 3; the last store time then stays as it was.
void ForceStoreNotDirty(const char* cls) {
  JVT_LOG(1) << "[" << cls << "::ForceStore] state NOT dirty, ignore." << " ";
}

// By now the back-off is reset, but NotifyStore returns right after this line, so the state and
// the pending lists stay untouched.
void EmptyStoreAcknowledged(const char* cls) {
  JVT_LOG(1) << "[" << cls << "::NotifyStore] sync change list size 0." << " ";
}

void StoreNotified(const char* cls, size_t change_count) {
  JVT_LOG(1) << "[" << cls << "::NotifyStore] sync change list size :" << change_count << " ";
}

void FetchNotified(const char* cls, int32_t old_state, int32_t new_state) {
  JVT_LOG(1) << "[" << cls << "::NotifyFetch] old state: " << old_state
             << "new state: " << new_state << " ";
}

// For list data the count is the local list after the merge, not what the server sent: two local
// items pending as adds plus three other fetched ones log 5.
void FetchNotified(const char* cls, int32_t old_state, int32_t new_state, size_t item_count) {
  JVT_LOG(1) << "[" << cls << "::NotifyFetch] old state: " << old_state
             << "new state: " << new_state << " , data item count: " << item_count << " ";
}

}  // namespace state_log

// The header declares these extern, so their out-of-line members are emitted here; a new list kind
// needs both lines and a SyncListItemTraits specialization.
template class SyncableServiceData<CallHistory>;
template class SyncableServiceData<MucNotify>;
template class SyncableServiceData<NotifyPersons>;
template class SyncableServiceData<NotifyKeywords>;
template class SyncableServiceData<RecentChat>;
template class SyncableServiceData<StarSession>;
template class SyncableServiceData<ChannelUnreadBadge>;

// These kinds have no SyncListItemTraits, so moving one to the group above would not compile.
template class SingleItemSyncableData<OverallConfig>;
template class SingleItemSyncableData<Dnd>;
template class SingleItemSyncableData<Snooze>;
template class SingleItemSyncableData<InCall>;
template class SingleItemSyncableData<DndNow>;
template class SingleItemSyncableData<UnreadPos>;
template class SingleItemSyncableData<UnreadBadge>;
template class SingleItemSyncableData<HintLine>;

}  // namespace ns_orva_syncer
