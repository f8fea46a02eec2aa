// Where an action that arrived over the room's IPC window came from: the meeting-information
// source the plug-in code reports for it.
#pragma once

#include <cstdint>
#include <map>

#include "outside/jvt/jvt_string.h"

// 4 when "from" is "winOutlookPlugin" or "macOutlookPlugin" and "launchtype" is "groupShare"
// (names and values without regard to case; a missing "launchtype" counts as "groupVideo");
// 3 otherwise.
int32_t GetIPCActionSource(const std::map<Jvt::CStringW, Jvt::CStringW>& params);
