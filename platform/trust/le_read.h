// Little-endian reads at a checked offset: false, with nothing read, when the field does not
// lie wholly inside the n bytes at d. Shared by the PE readers here.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plat::trust::le {

inline bool rd16(const uint8_t* d, size_t n, size_t off, uint16_t* v) {
  if (off > n || n - off < 2) return false;
  *v = static_cast<uint16_t>(d[off] | (d[off + 1] << 8));
  return true;
}

inline bool rd32(const uint8_t* d, size_t n, size_t off, uint32_t* v) {
  if (off > n || n - off < 4) return false;
  *v = static_cast<uint32_t>(d[off]) | (static_cast<uint32_t>(d[off + 1]) << 8) |
       (static_cast<uint32_t>(d[off + 2]) << 16) | (static_cast<uint32_t>(d[off + 3]) << 24);
  return true;
}

}  // namespace plat::trust::le
