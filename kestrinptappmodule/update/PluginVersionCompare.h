// Version texts of the desktop plug-ins ("major.minor.build[.more]").
#pragma once

#include <cstdint>

#include "outside/jvt/jvt_string.h"

// 1 when a is newer than b, -1 when older, 0 when equal: the first three "."-separated pieces
// compared as numbers (a missing or unreadable piece counts as 0; later pieces are ignored).
int32_t CompareVersion(const Jvt::CStringW& a, const Jvt::CStringW& b);
