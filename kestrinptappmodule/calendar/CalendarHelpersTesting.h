// Test hooks of the calendar helpers and the meeting manager (off by default).
#pragma once

#include <vector>

#include "kestrinptappmodule/calendar/CalendarEventInfo.h"

class CQMOutlookCalenderScheduleHelper;
class CQMGoogleCalenderScheduleHelper;
class CQMPTMeetingMgr;
namespace Jvt {
class MeetingHistoryItem;
}  // namespace Jvt

// Replaces a helper's event list, as a listing would.
void SetCalendarEventsForTesting(CQMOutlookCalenderScheduleHelper* helper,
                                 std::vector<CalendarEventInfo> events);
void SetCalendarEventsForTesting(CQMGoogleCalenderScheduleHelper* helper,
                                 std::vector<CalendarEventInfo> events);

// Sets the Google helper's calendar id as its search for the room's calendar would.
void SetCachedCalendarIdForTesting(CQMGoogleCalenderScheduleHelper* helper,
                                   const Jvt::CStringW& id);

// While on, the meeting manager's constructor gets no calendar helper (as when allocating one
// fails).
void FailCalendarHelperCreationForTesting(bool on);
// Replaces the manager's cloud recordings as a cloud-recording list would (items of the history
// store's CreateItem, which the manager releases).
void SetCloudRecordingsForTesting(CQMPTMeetingMgr* mgr,
                                  std::vector<Jvt::MeetingHistoryItem*> recordings);
// Sets the two pairing request ids as a pairing request would (for a listed meeting and for
// the active one).
void SetPairingRequestIdsForTesting(CQMPTMeetingMgr* mgr, const Jvt::CStringW& listed,
                                    const Jvt::CStringW& active);
