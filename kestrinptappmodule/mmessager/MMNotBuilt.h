// The one log line an operation that is not built yet writes: level 3, once per operation and
// process, so that a caller in a loop does not flood the log.
#pragma once

namespace ns_orva_messager {

// `op` names the operation ("Class::Operation").
void NotBuilt(const char* op);

}  // namespace ns_orva_messager
