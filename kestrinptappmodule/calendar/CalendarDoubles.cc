#include "kestrinptappmodule/calendar/CalendarDoubles.h"

#include "kestrinptappmodule/RecordingDouble.h"
#include "kestrinptappmodule/calendar/CalendarNeighbours.h"

int32_t CheckOutlookPluginRegistered() {
  return KVPTAppDoubleAnswersForTesting().outlookPluginRegistered;
}

bool CMeetingInfoSerializer::GetMeetingInfoInJson(KV_webservice::IMeetingItem* item, bool,
                                                  std::string* out) {
  if (item == nullptr || out == nullptr) return false;
  *out = KVPTAppDoubleAnswersForTesting().meetingInfoJson;
  return true;
}
