// Pure helpers of the account manager: the login type of a text and the freshness of a token.
#pragma once

#include <cstdint>

#include "outside/jvt/jvt_string.h"
#include "outside/jvt/jvt_time.h"

// "0" gives 0; "1" and "2" give 2; "97" to "101" give that number; anything else 102 (none).
int LoginTypeFromString(const Jvt::CStringW& text);

// Whether a token made at tokenTime with a lifetime in seconds is still fresh at now: never
// for a zero time or lifetime or a time ahead of now; a lifetime above 30 seconds is shortened
// by 30 so that the token is renewed before it ends; fresh while the whole seconds elapsed
// stay below the lifetime.
bool IsTokenFresh(Jvt::Time tokenTime, int32_t lifetimeSeconds, Jvt::Time now);
