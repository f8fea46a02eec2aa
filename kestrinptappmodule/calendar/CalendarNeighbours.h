// What the meeting manager needs of the update and reports subsystem: the calendar plug-in's
// registration check and the meeting-info serialiser. That subsystem builds them; until then
// doubles beside the calendar doubles answer from the doubles' answers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kestrinptappmodule/PTApp/KVPTAppPsoHooks.h"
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

// What the meeting manager needs of the white-label layer: its feature switch (hook 20 marks
// that a plug-in meeting got the default topic, hook 21 hands the mark over).
