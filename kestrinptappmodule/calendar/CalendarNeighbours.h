// What the meeting manager needs of the update and reports subsystem: the calendar plug-in's
// registration check and the meeting-info serialiser. That subsystem builds them; until then
// doubles beside the calendar doubles answer from the doubles' answers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "outside/websvc/room_web.h"

namespace KV_webservice {
class IMeetingItem;
}  // namespace KV_webservice

// 1 when the calendar plug-in's COM class is registered ("CLSID\{%s}\InprocServer32" under the
// classes root), else 0.
int32_t CheckOutlookPluginRegistered();

class CMeetingInfoSerializer {
 public:
  // The meeting's JSON for the calendar plug-in.
  static bool GetMeetingInfoInJson(KV_webservice::IMeetingItem* item, bool flag, std::string* out);
  // The schedule-for users as the calendar plug-in's "bosses" JSON.
  static bool GetAlterHostsJson(const std::vector<ScheduleForUser>& users, std::string* out);
};

// What the meeting manager needs of the white-label layer: its feature switch. Feature 20 with
// value 1 stores *flag in the module-wide mark that a plug-in meeting got the default topic;
// feature 21 copies the mark into *flag and clears it. Answers 1 for those two, else 0. The
// white-label change builds the switch; until then a double beside the calendar doubles keeps
// the mark.
int32_t PsoFeatureSwitch(int32_t feature, int32_t value, int32_t* flag);
