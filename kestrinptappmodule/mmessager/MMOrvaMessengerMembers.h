// The members the messenger makes of its own classes (distributors, request trackers,
// notification texts, the option word, the starred-session listener), for the member factories.
#pragma once

#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"

namespace ns_orva_messager {

// The member, or an empty object for a member whose class another subsystem builds.
MessengerMemberObject MakeOwnMessengerMember(MessengerMember which, COrvaMessenger* messenger);

}  // namespace ns_orva_messager
