// A handler of one key the meeting process updates while a meeting runs; the instance keeps
// one per key and deletes them with itself.
#pragma once

#include <cstdint>

#include "outside/jvt/jvt_string.h"

class IConfKVUpdateHandler {
 public:
  virtual ~IConfKVUpdateHandler() = default;
  // 1 when the value was taken, 0 otherwise.
  virtual int32_t HandleValue(const Jvt::CStringW& value) = 0;
};
