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

namespace {
int32_t g_defaultTopicMark = 0;
}  // namespace

int32_t PsoFeatureSwitch(int32_t feature, int32_t value, int32_t* flag) {
  if (flag == nullptr) return 0;
  if (feature == 20 && value == 1) {
    g_defaultTopicMark = *flag;
    return 1;
  }
  if (feature == 21) {
    *flag = g_defaultTopicMark;
    g_defaultTopicMark = 0;
    return 1;
  }
  return 0;
}
