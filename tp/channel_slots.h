// Channel numbers of the server sides of the packet protocol and the reliable link: numbers
// given back are reused first, in the order they came back; fresh numbers continue from a random
// start. Shared between threads; every operation takes the object's lock.
#pragma once

#include <cstdint>
#include <deque>
#include <set>

#include "util/lock.h"

namespace tqn {

class channel_slots_t : public safe_obj<channel_slots_t, thread_mutex_recursive> {
 public:
  static constexpr uint32_t kPrepared = 100000;

  // Starts at q_rand() masked to 24 bits (1 instead of 0) and prepares start .. start + 99999
  // as free numbers; the first fresh number afterwards is start + 100001.
  channel_slots_t();

  uint32_t acquire();
  void release(uint32_t number);

  // For tests: the start the constructor chose, and the number of free numbers.
  uint32_t start() const { return start_; }
  size_t free_count() const;

 private:
  uint32_t start_;
  uint32_t next_;
  std::set<uint32_t> free_set_;
  std::deque<uint32_t> free_list_;
};

// The process-wide channel numbers of the packet protocol's servers: created on first use under
// a global lock and deleted by the process clean-up; null afterwards (never made again).
channel_slots_t* process_channel_slots();

}  // namespace tqn
