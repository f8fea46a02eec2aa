// The in-memory process log as one string, for tests that check log lines.
#pragma once

#include <cstdint>
#include <string>

#include "util/log.h"

namespace tqn_test {

inline std::string memory_log() {
  std::string out;
  tqn::read_memory_log(
      [](void* user, const char* data, uint32_t used) {
        static_cast<std::string*>(user)->assign(data, used);
        return 0;
      },
      &out);
  return out;
}

}  // namespace tqn_test
