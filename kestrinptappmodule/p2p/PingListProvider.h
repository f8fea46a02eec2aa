// What the peer-to-peer probing asks of the ping-list manager: the two addresses to probe and
// the removal of an address that did not answer. Safe from any thread.
#pragma once

#include <cstdint>

#include "outside/jvt/jvt_string.h"

class IOrvaPingListProvider {
 public:
  // 0: 1 with the first two addresses when the list holds at least two; otherwise 0 (and a
  // fetch is wanted unless one is in flight).
  virtual int32_t GetFirstTwo(Jvt::CStringW* first, Jvt::CStringW* second) = 0;
  // 1: drops the address, if listed; an empty text is ignored.
  virtual void Remove(const Jvt::CStringW& address) = 0;

 protected:
  ~IOrvaPingListProvider() = default;
};
