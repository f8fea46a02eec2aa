// The user interface's notice of a received social chat message. Its body belongs to the
// messaging extras, which install it here; until they do, no notice is shown (0).
#pragma once

#include <cstdint>

#include "outside/jvt/jvt_string.h"

// Shows the notice; its answer is the message's notified flag.
using ShowIMNotificationFn = int32_t (*)(const Jvt::CStringW& body, const Jvt::CStringW& from,
                                         const Jvt::CStringW& name);

// Installs the body (null: none); answers the one it replaced.
ShowIMNotificationFn SetShowIMNotification(ShowIMNotificationFn fn);
int32_t ShowIMNotification(const Jvt::CStringW& body, const Jvt::CStringW& from,
                           const Jvt::CStringW& name);
