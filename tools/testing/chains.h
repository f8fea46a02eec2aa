// Message chains (the base library's msg_db_t) in tests: the bytes a chain holds, and a chain
// made from bytes. Header-only, like the other helpers that work on the base library's objects.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "util/msg_db.h"

namespace tqn::test {

// Every byte of the chain, from its read position on.
inline std::string bytes_of(const msg_db_t* chain) {
  std::string s(chain ? chain->total_length() : 0, '\0');
  if (!s.empty()) chain->peek(s.data(), static_cast<uint32_t>(s.size()), 0);
  return s;
}

// A new one-block chain holding the bytes (with room for one byte when there are none); the
// caller owns the reference.
inline msg_db_t* chain_of(const void* data, size_t n) {
  msg_db_t* m = msg_db_t::new_instance(static_cast<uint32_t>(n ? n : 1));
  if (n) m->_write(data, static_cast<uint32_t>(n), nullptr);
  return m;
}
inline msg_db_t* chain_of(std::string_view bytes) { return chain_of(bytes.data(), bytes.size()); }

}  // namespace tqn::test
