// The one reader of event time texts that Str2Time and the meeting manager's StringToTimeT
// share; each keeps its own refusal, warning text and warning range.
#pragma once

#include <cstdint>

#include "outside/jvt/jvt_string.h"

namespace calendar_time {

// Reads "YYYY-MM-DDThh:mm:ss" and an optional offset ("Z", "+hh:mm", "+hhmm", "-..."): the
// seconds since 1970 of that instant. A scan count below 0 or above `maxCount` (the offset
// with a colon; one less without) logs `warning` with the text. Unread fields count as 0.
int64_t ReadEventTime(const Jvt::CStringW& text, const char* warning, int maxCount);

}  // namespace calendar_time
