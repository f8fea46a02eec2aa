// Small bit helpers.
#pragma once

#include <cstdint>

namespace tqn {

// The number of times n can be halved while it is above 1: floor(log2 n), 0 for 0 and 1.
constexpr unsigned floor_log2(unsigned n) {
  unsigned r = 0;
  while (n > 1) {
    n >>= 1;
    ++r;
  }
  return r;
}

}  // namespace tqn
