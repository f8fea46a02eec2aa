// The data model's operations that are not built yet. Each answers its missing value (0,
// false, null, empty or nothing) and writes one level-3 line per operation and process that
// names it. A change that builds an operation moves its definition out of this file.
#include <set>

#include "kestrinptappmodule/mmessager/MMNotBuilt.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"

namespace ns_orva_messager {

int32_t COrvaMessengerData::PassThroughMessageOption(int32_t a, int32_t b, int32_t c) { NotBuilt("COrvaMessengerData::PassThroughMessageOption"); (void)a; (void)b; (void)c; return 0; }

}  // namespace ns_orva_messager
