// plat::process::open_with_default_handler - hands an address (a web page, a mail link) to the
// user's default handler, as the Windows shell's "open" verb does. The opener is
// the program in PLAT_URL_OPENER (default /usr/bin/xdg-open), started without a shell and
// without a PATH search, with the address as its one argument.
#pragma once

#include <cstdint>
#include <string>

#include "platform/api.h"

PLAT_API_BEGIN

namespace plat::process {

// 0 when the opener exited 0 within wait_ms, or is still running then (its handle is kept and
// the child reaped once it has ended); 7 when the opener could not be started, exited non-zero
// or was ended by a signal, or when the address is empty or starts with "-" (the opener would
// take it for an option).
int open_with_default_handler(const std::string& address, uint32_t wait_ms = 30000);

// Openers still running after their wait (tests).
size_t running_openers_for_testing();

}  // namespace plat::process

PLAT_API_END
