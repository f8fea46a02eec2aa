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

// The double writes {"bosses":[{"userId":"<id>"},...]} with the users' identifiers.
bool CMeetingInfoSerializer::GetAlterHostsJson(const std::vector<ScheduleForUser>& users,
                                               std::string* out) {
  if (out == nullptr) return false;
  std::string json = "{\"bosses\":[";
  for (size_t i = 0; i < users.size(); ++i) {
    const Jvt::CStringA id = Jvt::WideToUTF8(users[i].text0.view());
    std::string escaped;
    for (char c : std::string_view(id.GetString(), static_cast<size_t>(id.GetLength()))) {
      if (c == '"' || c == '\\') escaped += '\\';
      if (static_cast<unsigned char>(c) >= 0x20) escaped += c;
    }
    json += (i == 0 ? "" : ",") + std::string("{\"userId\":\"") + escaped + "\"}";
  }
  *out = json + "]}";
  return true;
}

