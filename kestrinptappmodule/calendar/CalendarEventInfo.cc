/*
 * Turns calendar event texts into comparable times and keeps event lists ordered, free of repeated
 * meeting numbers and up to date. Start times stay stored as text and are parsed by Str2Time
 * whenever the list is sorted. CalendarEventSource yields the kind of value that
 * AddEventInStartOrder filters on, where 0 keeps a record out of the list. Check-in updates find
 * their events by id.
 */
#include "kestrinptappmodule/calendar/CalendarEventInfo.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <string>

#include "kestrinptappmodule/calendar/EventTimeText.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/jvt_time.h"
#include "platform/text/text.h"

void ClearCalendarEventInfo(CalendarEventInfo* info) {
  if (info == nullptr) return;
  info->id.Empty();
  info->changeKey.Empty();
  info->meetNo = 0;
  info->subject.Empty();
  info->startTime.Empty();
  info->endTime.Empty();
  info->createEmail.Empty();
  info->createName.Empty();
  info->isPrivate = 0;
  info->eventSource = 0;
  info->extraText1.Empty();
  info->ciStatus.Empty();
  info->extraText4.Empty();
  info->location.Empty();
  info->meetPersonalLink.Empty();
  info->organizerEmail.Empty();
  info->organizerName.Empty();
  info->legacyFreeBusyStatus.Empty();
}

namespace calendar_time {

int64_t ReadEventTime(const Jvt::CStringW& text, const char* warning, int maxCount) {
  // Event texts are ASCII; anything else cannot be part of a date and fails the scan.
  const std::string narrow = plat::text::wide_to_utf8(text.view());
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  int offHours = 0, offMinutes = 0;
  char sign = 0, separator = 0;
  // Fields the scan does not reach keep their zeros: "2024-05-01T10:00:00Z" stops after seven
  // conversions with sign 'Z' and no offset.
  int n = std::sscanf(narrow.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c%2d%c%2d", &year, &month, &day,
                      &hour, &minute, &second, &sign, &offHours, &separator, &offMinutes);
  if (n < 0 || n > maxCount) JVT_LOG(2) << warning << text;
  // For "+0530" the first scan reads 05 as hours and takes '3' as the separator, leaving 0 as
  // minutes. The second scan reads 05 and 30. It has one conversion fewer, hence maxCount - 1.
  if (std::isdigit(static_cast<unsigned char>(separator)) != 0) {
    // An offset written without its colon: hours and minutes are two adjacent numbers.
    offHours = 0;
    offMinutes = 0;
    n = std::sscanf(narrow.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c%2d%2d", &year, &month, &day,
                    &hour, &minute, &second, &sign, &offHours, &offMinutes);
    if (n < 0 || n > maxCount - 1) JVT_LOG(2) << warning << text;
  }
  int64_t t = Jvt::CTime(year, month, day, hour, minute, second, -1, 0).GetTime();
  const int64_t offset = static_cast<int64_t>(offHours) * 3600 + static_cast<int64_t>(offMinutes) * 60;
  // A zone ahead of UTC shows a later clock, so its offset is subtracted: 10:00:00+05:30 becomes
  // 04:30:00. With any other sign character the time stays as read.
  if (sign == '+') {
    t -= offset;
  } else if (sign == '-') {
    t += offset;
  }
  return t;
}

}  // namespace calendar_time

int32_t Str2Time(int64_t* out, const Jvt::CStringW& text) {
  // 19 is the length of "2024-05-01T10:00:00", the shortest full date and time. On 0 the caller's
  // value is left untouched, which the sort in AddEventInStartOrder relies on.
  if (text.IsEmpty() || text.GetLength() < 19) return 0;
  // Only end of input (a negative count) is worth a warning here.
  const int64_t t = calendar_time::ReadEventTime(text, "Str2Time sscanf return Warning, strTime: ", 1000);
  if (out != nullptr) *out = t;
  return 1;
}

// Gives an empty text when the time cannot be broken down. The closing Z makes ReadEventTime apply
// no offset when it reads the text back.
Jvt::CStringW TimeToEventText(const Jvt::Time& time) {
  std::tm gmt{};
  if (!Jvt::CTime(static_cast<int64_t>(time.ToTimeT())).GetGmtTm(&gmt)) return Jvt::CStringW();
  char buffer[80];  // room for any int fields, so the text is never cut
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02dZ", gmt.tm_year + 1900,
                gmt.tm_mon + 1, gmt.tm_mday, gmt.tm_hour, gmt.tm_min, gmt.tm_sec);
  return Jvt::CStringW(plat::text::utf8_to_wide(buffer));
}

int64_t CalendarEventSource(const Jvt::CStringW& subject, const Jvt::CStringW& body) {
  // The subject is tested first and must match exactly, so it wins even when the body also carries
  // the marker.
  if (subject == L"Instant Meeting") return 2;
  if (body.Find(L"Powered by Orva") >= 0) return 1;
  return 0;
}

bool NoMeetingFound(const CalendarEventInfo& info) {
  return info.meetNo == 0 && info.meetPersonalLink.IsEmpty() && info.thirdpartyMeetNo == 0;
}

void AddEventInStartOrder(std::vector<CalendarEventInfo>* events, const CalendarEventInfo& record) {
  if (record.eventSource == 0 || record.startTime.IsEmpty()) return;
  // The first record with a given meeting number stays, and a later one is dropped without
  // updating it.
  for (const CalendarEventInfo& e : *events)
    if (e.meetNo == record.meetNo) return;
  events->push_back(record);
  if (events->size() < 2) return;
  auto start = [](const CalendarEventInfo& e) {
    // A start text too short to parse keeps -1 and so sorts ahead of times from 1970 on.
    int64_t t = -1;
    Str2Time(&t, e.startTime);
    return t;
  };
  // Comparing parsed times matters because offsets differ: 10:00:00+02:00 comes before 09:00:00Z.
  // Events with equal starts keep their order of arrival.
  std::stable_sort(events->begin(), events->end(),
                   [&start](const CalendarEventInfo& a, const CalendarEventInfo& b) {
                     return start(a) < start(b);
                   });
}

// An empty status is written too and clears the old one, unlike in ApplyPatchesInAdvance.
void SetCheckInStatusById(std::vector<CalendarEventInfo>* events, const Jvt::CStringW& id,
                          const Jvt::CStringW& status) {
  for (CalendarEventInfo& e : *events)
    if (e.id == id) e.ciStatus = status;
}

void ApplyPatchesInAdvance(const std::vector<CalendarEventInfo>& patches,
                           std::vector<CalendarEventInfo>* events) {
  for (const CalendarEventInfo& p : patches) {
    for (CalendarEventInfo& e : *events) {
      if (e.id != p.id) continue;
      // An empty patch field means no change. When several patches share an id, the last non-empty
      // value wins.
      if (!p.ciStatus.IsEmpty()) e.ciStatus = p.ciStatus;
      if (!p.extraText4.IsEmpty()) e.extraText4 = p.extraText4;
    }
  }
}
