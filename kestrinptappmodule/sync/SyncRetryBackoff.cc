/*
 * Steps one retry delay per operation along a fixed schedule of seconds; an allowed check advances
 * it, and a success reported by the owner starts it over.
 */
#include "kestrinptappmodule/sync/SyncRetryBackoff.h"

namespace ns_orva_syncer {

int64_t SyncRetryBackoff::NextDelay(int64_t delay) {
  switch (delay) {
    case -1: return 0;
    case 0: return 3;
    case 3: return 10;
    case 10: return 30;
    case 30: return 120;
    case 120: return 21600;
    default: return delay;
  }
}

void SyncRetryBackoff::ResetDelay(int32_t operation) {
  if (operation == kStore || operation == kFetch) delays[operation] = 0;
}

int64_t SyncRetryBackoff::AdvanceStoreDelay() {
  int64_t& delay = delays[kStore];
  delay = NextDelay(delay);
  return delay;
}

bool SyncRetryBackoff::CheckAndAdvance(int32_t operation, int64_t elapsed) {
  int64_t& delay = delays[operation];
  // The bound is exclusive: with the delay at 3, an elapsed 3 is refused, while 4 passes and
  // raises it to 10.
  if (elapsed <= delay) return false;
  delay = NextDelay(delay);
  return true;
}

}  // namespace ns_orva_syncer
