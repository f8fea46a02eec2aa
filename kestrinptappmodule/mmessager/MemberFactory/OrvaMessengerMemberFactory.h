// The member factory of the product: every member whose class is part of the module, each in
// its place of the messenger's member table (the GIF cache and the sync hub included), and the
// message filter the messenger asks for after start-up. It lives in the module core because two of its classes (the retention store and the
// presence mirror for an outside chat client) do.
#pragma once

#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"

namespace ns_orva_messager {

// One factory for the process, living as long as it.
COrvaMessengerMemberFactory* ProductionMessengerMemberFactory();

}  // namespace ns_orva_messager
