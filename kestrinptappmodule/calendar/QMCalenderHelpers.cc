// The test hooks of both calendar helpers.
#include <utility>

#include "kestrinptappmodule/calendar/CalendarHelpersTesting.h"
#include "kestrinptappmodule/calendar/QMGoogleCalenderHelper.h"
#include "kestrinptappmodule/calendar/QMOutlookCalenderHelper.h"

// Puts given events or a given calendar id straight into a helper's private members, with no
// request or answer involved; a null helper is ignored.
void SetCalendarEventsForTesting(CQMOutlookCalenderScheduleHelper* helper,
                                 std::vector<CalendarEventInfo> events) {
  // Replaces the former list as a whole; the events keep the order given, since nothing sorts them
  // here.
  if (helper != nullptr) helper->m_events = std::move(events);
}
void SetCalendarEventsForTesting(CQMGoogleCalenderScheduleHelper* helper,
                                 std::vector<CalendarEventInfo> events) {
  if (helper != nullptr) helper->m_events = std::move(events);
}
void SetCachedCalendarIdForTesting(CQMGoogleCalenderScheduleHelper* helper,
                                   const Jvt::CStringW& id) {
  if (helper != nullptr) helper->m_cached_calendar_id = id;
}
