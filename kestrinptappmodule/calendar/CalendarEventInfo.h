// One event of the room's calendar as the Exchange and Google calendar helpers deliver it,
// with the meeting data found in its text. A plain value type: copies are deep and leave
// through the meeting helper interface, so the fields keep their order and widths.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "outside/jvt/jvt_string.h"

namespace Jvt {
class Time;
}  // namespace Jvt

// One entry of extraList: three texts.
struct CalendarEventExtraEntry {
  Jvt::CStringW first;
  Jvt::CStringW second;
  Jvt::CStringW third;
};

struct CalendarEventInfo {
  Jvt::CStringW id;
  Jvt::CStringW changeKey;
  int64_t meetNo = 0;
  Jvt::CStringW subject;
  Jvt::CStringW startTime;
  Jvt::CStringW endTime;
  Jvt::CStringW createEmail;
  Jvt::CStringW createName;
  int32_t isPrivate = 0;
  int64_t eventSource = 0;
  Jvt::CStringW meetPassword;
  int32_t serviceProvider = 0;
  int64_t thirdpartyMeetNo = 0;
  std::set<Jvt::CStringW> thirdpartyPhoneNumbers;
  Jvt::CStringW thirdpartyMeetSipAddress;
  Jvt::CStringW thirdpartyMeetH323Address;
  Jvt::CStringW extraText1;
  std::set<Jvt::CStringW> extraTextSet;
  Jvt::CStringW ciStatus;
  Jvt::CStringW location;
  Jvt::CStringW meetPersonalLink;
  Jvt::CStringW organizerEmail;
  Jvt::CStringW organizerName;
  Jvt::CStringW extraText2;
  Jvt::CStringW extraText3;
  Jvt::CStringW extraText4;
  Jvt::CStringW legacyFreeBusyStatus;
  int32_t isAllDayEvent = 0;
  std::vector<CalendarEventExtraEntry> extraList;
};

// Resets the working fields of a record a helper reuses for one pending request; the meeting
// password, the outside-service fields, the service-only extras and the all-day flag stay.
void ClearCalendarEventInfo(CalendarEventInfo* info);

// Reads an event time text ("2019-05-01T10:00:00Z", "...+02:00", "...+0200"): 1 with the
// seconds since 1970 in *out, or 0 with *out untouched (callers preset it to -1).
int32_t Str2Time(int64_t* out, const Jvt::CStringW& text);

// The event time text of a host time, in UTC ("2019-05-01T10:00:00Z").
Jvt::CStringW TimeToEventText(const Jvt::Time& time);

// The event's source as both calendar helpers compute it: 2 for the subject "Instant
// Meeting", else 1 when the body holds "Powered by Orva", else 0.
int64_t CalendarEventSource(const Jvt::CStringW& subject, const Jvt::CStringW& body);

// True when the event's text gave no meeting at all (no number, no personal link, no outside
// service number): both helpers then read the event's location as well.
bool NoMeetingFound(const CalendarEventInfo& info);

// Adds a record the room itself created to the list, kept in start-time order, unless it is
// not the room's own event, has no start or its meeting number is listed already.
void AddEventInStartOrder(std::vector<CalendarEventInfo>* events, const CalendarEventInfo& record);

// The name of the event property that holds the room's check-in status, in both calendars.
inline constexpr wchar_t kCheckInProperty[] = L"ORVA_CheckInStatus";

// Sets the check-in status of every listed event with this id.
void SetCheckInStatusById(std::vector<CalendarEventInfo>* events, const Jvt::CStringW& id,
                          const Jvt::CStringW& status);

// A batch update shown before the service answers: each patch's non-empty check-in status and
// fourth extra text go to the listed events with its id.
void ApplyPatchesInAdvance(const std::vector<CalendarEventInfo>& patches,
                           std::vector<CalendarEventInfo>* events);
