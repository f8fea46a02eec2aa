// How long a state-data object waits before it retries a fetch or a store that keeps failing:
// one delay in seconds per operation, stepped along 0, 3, 10, 30, 120 and then six hours with
// every retry it allows, and put back to 0 by a success.
#pragma once

#include <cstdint>
#include <map>

namespace ns_orva_syncer {

class SyncRetryBackoff {
 public:
  static constexpr int32_t kStore = 1;
  static constexpr int32_t kFetch = 2;

  // One step of the schedule: 0 -> 3 -> 10 -> 30 -> 120 -> 21600, -1 -> 0; any other delay
  // (21600 included) stays.
  static int64_t NextDelay(int64_t delay);

  // Sets the delay of the store (1) or the fetch (2) to 0; other operations are ignored.
  void ResetDelay(int32_t operation);
  // Steps the store delay and answers the new value.
  int64_t AdvanceStoreDelay();
  // False while `elapsed` seconds are not more than the operation's delay; otherwise steps the
  // delay and answers true. A missing entry is created as 0 either way.
  bool CheckAndAdvance(int32_t operation, int64_t elapsed);

  // Operation (1 store, 2 fetch) -> delay in seconds; an operation never asked about has no
  // entry, which counts as 0.
  std::map<int32_t, int64_t> delays;
};

}  // namespace ns_orva_syncer
