/*
 * Answers the plug-in check from the shared test answers, so a test chooses the result.
 */
#include "kestrinptappmodule/calendar/CalendarDoubles.h"

#include "kestrinptappmodule/RecordingDouble.h"
#include "kestrinptappmodule/calendar/CalendarNeighbours.h"

int32_t CheckOutlookPluginRegistered() {
  return KVPTAppDoubleAnswersForTesting().outlookPluginRegistered;
}
