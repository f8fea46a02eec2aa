// The Google calendar helper's event-list result until its change builds it (it does
// nothing), and the test hooks of both helpers.
#include <utility>

#include "kestrinptappmodule/calendar/CalendarHelpersTesting.h"
#include "kestrinptappmodule/calendar/QMGoogleCalenderHelper.h"
#include "kestrinptappmodule/calendar/QMOutlookCalenderHelper.h"

void CQMGoogleCalenderScheduleHelper::HandleListGoogleCalendarEvents(const void*, int32_t) {}

void SetCalendarEventsForTesting(CQMOutlookCalenderScheduleHelper* helper,
                                 std::vector<CalendarEventInfo> events) {
  if (helper != nullptr) helper->m_events = std::move(events);
}
void SetCalendarEventsForTesting(CQMGoogleCalenderScheduleHelper* helper,
                                 std::vector<CalendarEventInfo> events) {
  if (helper != nullptr) helper->m_events = std::move(events);
}
