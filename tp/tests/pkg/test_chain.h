// A chain owner for the packet-protocol tests.
#pragma once

#include <cstdint>
#include <vector>

#include "util/msg_db.h"

namespace tqn::testing_pkg {

struct chain {
  explicit chain(uint32_t size) : db(msg_db_t::new_instance(size)) {}
  explicit chain(const std::vector<uint8_t>& data)
      : db(msg_db_t::new_instance(data.empty() ? 1 : static_cast<uint32_t>(data.size()))) {
    if (!data.empty()) db->_write(data.data(), static_cast<uint32_t>(data.size()), nullptr);
  }
  ~chain() {
    if (db) db->release();
  }
  chain(const chain&) = delete;
  chain& operator=(const chain&) = delete;
  std::vector<uint8_t> bytes() const {
    std::vector<uint8_t> out(db ? db->total_length() : 0);
    if (!out.empty()) db->peek(out.data(), static_cast<uint32_t>(out.size()), 0);
    return out;
  }
  msg_db_t* db;
};

}  // namespace tqn::testing_pkg
