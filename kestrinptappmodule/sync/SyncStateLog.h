// The log lines of the state-data templates, written out of line so that their headers need
// not carry the host's logging. Each is a level-1 line, written only when the host's minimum
// level admits level 1.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ns_orva_syncer::state_log {

// "[<cls>::ForceStore] state NOT dirty, ignore. "
void ForceStoreNotDirty(const char* cls);
// "[<cls>::NotifyStore] sync change list size 0. "
void EmptyStoreAcknowledged(const char* cls);
// "[<cls>::NotifyStore] sync change list size :<n> "
void StoreNotified(const char* cls, size_t change_count);
// "[<cls>::NotifyFetch] old state: <old>new state: <new> " and, when item_count is given,
// " , data item count: <n>" before the closing blank.
void FetchNotified(const char* cls, int32_t old_state, int32_t new_state);
void FetchNotified(const char* cls, int32_t old_state, int32_t new_state, size_t item_count);

}  // namespace ns_orva_syncer::state_log
