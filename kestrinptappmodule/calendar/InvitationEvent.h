// Meeting invitations that reach the room through the notification manager become one flat
// record for the user interface, posted with an event code through the application object's
// IInvitationEventHandler. The calendars, meetings and contacts subsystem builds this; until
// then a recording double (InvitationEventDouble.cc) answers what the doubles' answers hold.
#pragma once

#include <cstdint>

#include "kestrinptappmodule/notification/NotificationInterfaces.h"
#include "outside/jvt/jvt_string.h"

namespace KV_webservice {
class IInvitationItem;
}  // namespace KV_webservice

// The invitation object (the caller's; read during the call only), the sender's chat address,
// a second text of the caller, the sender's display name and the group the invitation came
// through (or null). By the invitation's kind: 1 for an invitation (also one that was not
// posted), 2 for a kind 4, else 0; 0 without an object or without the handler.
int32_t PostInvitationEvent(KV_webservice::IInvitationItem* invitation,
                            const Jvt::CStringW& senderId, const Jvt::CStringW& callerText,
                            const Jvt::CStringW& senderName, const GroupRecord* extra);
