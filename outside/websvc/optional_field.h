// An optional field of the service's records: a presence flag and a value. A fresh one is
// absent with an empty value.
#pragma once

#include <cstdint>

namespace KV_webservice {

template <typename T>
struct Optional {
  uint8_t has = 0;
  T value{};
  void Set(const T& v) {
    has = 1;
    value = v;
  }
  bool operator==(const Optional&) const = default;
};

}  // namespace KV_webservice
