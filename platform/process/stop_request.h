// plat::process stop requests: SIGINT and SIGTERM (Ctrl-C, a service manager's stop) become a
// waitable that a program's main loop waits on, instead of ending the process on the spot.
#pragma once

#include "platform/sync/sync.h"
#include "platform/api.h"

PLAT_API_BEGIN

namespace plat::process {

// Installs the handlers on first use (thread-safe; later calls return the same object). The
// waitable becomes signalled when either signal arrives and stays signalled; waiting on it
// consumes nothing.
plat::sync::waitable& stop_request();

// The signal that asked the process to stop; 0 while none did.
int stop_signal_number();

}  // namespace plat::process

PLAT_API_END
