// Doubles of what the calendars subsystem needs from subsystems not built yet (see
// CalendarNeighbours.h); they answer from KVPTAppDoubleAnswersForTesting().
#pragma once
