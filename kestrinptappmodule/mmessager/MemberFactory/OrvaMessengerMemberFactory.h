// The member factory of the product: every member whose class is part of the module, each in
// its place of the messenger's member table. The members whose classes are still to come (the
// GIF cache, the sync hub) stay empty, and every use of them is
// checked. It lives in the module core because two of its classes (the retention store and the
// presence mirror for an outside chat client) do.
#pragma once

#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"

namespace ns_orva_messager {

// One factory for the process, living as long as it.
COrvaMessengerMemberFactory* ProductionMessengerMemberFactory();

}  // namespace ns_orva_messager
