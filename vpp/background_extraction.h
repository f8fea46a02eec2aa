// ns_vpp::hvqCBackgroundExtraction - method 14. Its algorithm comes with the virtual
// background; until then the factory has nothing to make and the engine treats the method as
// unknown.
#pragma once

#include <cstdint>

#include "vpp/algo_base.h"

namespace ns_vpp {

class hvqCBackgroundExtraction {
 public:
  static hvqIVppAlgoBase* Create(uint32_t cpu_flags);
};

}  // namespace ns_vpp
