// The calendar helpers' operations until the Exchange and Google calendars' changes build
// them: each answers 0 or nothing, so the meeting helper's forwarding slots can be called
// from the start.
#include <utility>

#include "kestrinptappmodule/calendar/CalendarHelpersTesting.h"
#include "kestrinptappmodule/calendar/QMGoogleCalenderHelper.h"
#include "kestrinptappmodule/calendar/QMOutlookCalenderHelper.h"

int32_t CQMOutlookCalenderScheduleHelper::ListOutlookCalendarEvents() { return 0; }
int32_t CQMOutlookCalenderScheduleHelper::CreateOutlookCalendarEvent(
    const Jvt::CStringW&, const Jvt::Time&, const Jvt::Time&, const Jvt::CStringW&, int32_t,
    int32_t, const Jvt::CStringW&, const std::vector<Jvt::CStringW>&) {
  return 0;
}
int32_t CQMOutlookCalenderScheduleHelper::DeleteOutlookCalendarEvent(const Jvt::CStringW&,
                                                                     const Jvt::CStringW&,
                                                                     int32_t) {
  return 0;
}
int32_t CQMOutlookCalenderScheduleHelper::UpdateEWSOutlookCalendarEvent(const Jvt::CStringW&,
                                                                        const Jvt::CStringW&,
                                                                        const Jvt::CStringW&,
                                                                        const Jvt::CStringW&) {
  return 0;
}
int32_t CQMOutlookCalenderScheduleHelper::UpdateEWSOutlookCalendarLocalEvent(
    const Jvt::CStringW&, const Jvt::CStringW&, const Jvt::CStringW&, const Jvt::CStringW&) {
  return 0;
}
int32_t CQMOutlookCalenderScheduleHelper::UpdateEWSOutlookCalendarEvents(
    const std::vector<CalendarEventInfo>&) {
  return 0;
}
void CQMOutlookCalenderScheduleHelper::HandleLogout() {}

int32_t CQMGoogleCalenderScheduleHelper::ListGoogleCalendarEvents() { return 0; }
int32_t CQMGoogleCalenderScheduleHelper::CreateGoogleCalendarEvent(
    const Jvt::CStringW&, int64_t, int64_t, const Jvt::CStringW&, int32_t, const Jvt::CStringW&,
    const Jvt::CStringW&, const std::vector<Jvt::CStringW>&) {
  return 0;
}
int32_t CQMGoogleCalenderScheduleHelper::UpdateGoogleCalendarEvent(const Jvt::CStringW&,
                                                                   const Jvt::CStringW&, int64_t,
                                                                   int64_t,
                                                                   const Jvt::CStringW&) {
  return 0;
}
int32_t CQMGoogleCalenderScheduleHelper::DeleteGoogleCalendarEvent(const Jvt::CStringW&,
                                                                   int32_t) {
  return 0;
}
int32_t CQMGoogleCalenderScheduleHelper::PatchGoogleCalendarEvent(const Jvt::CStringW&,
                                                                  const Jvt::CStringW&,
                                                                  const Jvt::CStringW&,
                                                                  const Jvt::CStringW&) {
  return 0;
}
int32_t CQMGoogleCalenderScheduleHelper::PatchGoogleCalendarLocalEvents(const Jvt::CStringW&,
                                                                        const Jvt::CStringW&,
                                                                        const Jvt::CStringW&) {
  return 0;
}
int32_t CQMGoogleCalenderScheduleHelper::PatchGoogleCalendarEvents(
    const Jvt::CStringW&, const std::vector<CalendarEventInfo>&) {
  return 0;
}
void CQMGoogleCalenderScheduleHelper::HandleListGoogleCalendarEvents(const void*, int32_t) {}
void CQMGoogleCalenderScheduleHelper::HandleListGoogleCalendars(const Jvt::CStringW&, int32_t,
                                                                const void*) {}
void CQMGoogleCalenderScheduleHelper::HandleLogout() {}

void SetCalendarEventsForTesting(CQMOutlookCalenderScheduleHelper* helper,
                                 std::vector<CalendarEventInfo> events) {
  if (helper != nullptr) helper->m_events = std::move(events);
}
void SetCalendarEventsForTesting(CQMGoogleCalenderScheduleHelper* helper,
                                 std::vector<CalendarEventInfo> events) {
  if (helper != nullptr) helper->m_events = std::move(events);
}
