// The base of protocol data units that travel as one message each: an object that answers the
// interface query with itself for the main interface and for the PDU interface, and that is
// destroyed through its base. Derived classes add their encoded size, writing and reading.
#pragma once

#include <cstdint>

#include "util/thread/ref_count.h"

namespace tqn {

constexpr uint32_t kIidPdu = 0x8202069Eu;
constexpr int kIidPduVersion = 10;

class pdu_base_t : public queriable_it {
 public:
  // The main interface (kIidMain, 0) and the PDU interface (kIidPdu, 10) answer this object;
  // anything else null.
  void* query_it(uint32_t iid, int version) override {
    if ((iid == kIidMain && version == kIidMainVersion) || (iid == kIidPdu && version == kIidPduVersion)) {
      return static_cast<pdu_base_t*>(this);
    }
    return nullptr;
  }
  ~pdu_base_t() override = default;
};

}  // namespace tqn
