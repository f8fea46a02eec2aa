/*
 * Makes no algorithm: Create() returns null for any CPU flags.
 */
#include "vpp/background_extraction.h"

namespace ns_vpp {

hvqIVppAlgoBase* hvqCBackgroundExtraction::Create(uint32_t cpu_flags) {
  (void)cpu_flags;
  return nullptr;
}

}  // namespace ns_vpp
