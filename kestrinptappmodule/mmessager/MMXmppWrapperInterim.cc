// Client sink slots 32-35 have no handling in the messenger: an event there is not used (2) and
// reaches nobody.
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"

namespace ns_orva_messager {

int32_t COrvaMMXmppWrapper::OnClientSlot32() { return 2; }
int32_t COrvaMMXmppWrapper::OnClientSlot33() { return 2; }
int32_t COrvaMMXmppWrapper::OnClientSlot34() { return 2; }
int32_t COrvaMMXmppWrapper::OnClientSlot35() { return 2; }

}  // namespace ns_orva_messager
