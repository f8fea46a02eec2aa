// What the meeting manager needs of the update and reports subsystem: the calendar plug-in's
// registration check (update/PluginDownloadHelpers.cc) and the meeting-info serialiser
// (update/MeetingInfoSerializer.cc).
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
  // The meeting's compact JSON for the calendar plug-in (UTF-8); tsp: the account has telephone
  // providers ("tspAudioOption" instead of "audioOption"). False, *out untouched, without an
  // item or for meeting number 0.
  static bool GetMeetingInfoInJson(KV_webservice::IMeetingItem* item, bool tsp, std::string* out);
  // The schedule-for users as the calendar plug-in's {"bosses":[...]} JSON; "null" for an
  // empty list. Always 1.
  static int32_t GetAlterHostsJson(const std::vector<ScheduleForUser>& users, Jvt::CStringW* out);
};

// What the meeting manager needs of the white-label layer: its feature switch (hook 20 marks
// that a plug-in meeting got the default topic, hook 21 hands the mark over).
