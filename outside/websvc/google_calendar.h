// Google calendar records as the module's Google interface delivers them: one entry of the
// user's calendar list and one event. A simulation of the outside module's records.
#pragma once

#include <cstdint>
#include <vector>

#include "outside/jvt/jvt_string.h"

namespace KV_webservice {

// One entry of a calendar-list page (the entries keep the service's order).
struct GoogleCalendarListEntry {
  Jvt::CStringW summary;     // the calendar's display name
  Jvt::CStringW id;
  Jvt::CStringW accessRole;  // as the service names it ("owner", "reader", ...)
  int32_t primary = 0;       // 1 for the user's primary calendar
};

// One event of a list, insert, update or patch result, and of a batch request.
struct GoogleCalendarEventData {
  Jvt::CStringW id;
  Jvt::CStringW summary;
  Jvt::CStringW description;
  Jvt::CStringW start;  // ISO 8601 date-time texts
  Jvt::CStringW end;
  Jvt::CStringW creatorEmail;
  Jvt::CStringW creatorName;
  int32_t isPrivate = 0;
  Jvt::CStringW extraText1;
  Jvt::CStringW extraText3;
  Jvt::CStringW checkInStatus;  // the "ORVA_CheckInStatus" property, a decimal number
  Jvt::CStringW extraText4;
  Jvt::CStringW location;
  Jvt::CStringW organizerEmail;
  Jvt::CStringW organizerName;
  Jvt::CStringW confProviderName;
  Jvt::CStringW confId;
  Jvt::CStringW confPhoneEntry;  // a "tel:" text
  int32_t isAllDayEvent = 0;
  Jvt::CStringW reserved;
  std::vector<Jvt::CStringW> reservedList;
};

}  // namespace KV_webservice
