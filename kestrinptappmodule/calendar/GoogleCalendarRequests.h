// The application object's Google calendar requests as the Google calendar helper sends them
// (the application object adds the room's access token and hands each to the web-service
// module; the results come back through its Google result sink). Each answers non-zero when
// the request was handed to the module. Until the application object offers them there is no
// sender: the accessor answers null, which the helper treats as "no application object";
// tests install a recording one.
#pragma once

#include <cstdint>
#include <vector>

#include "outside/jvt/jvt_string.h"

struct CalendarEventInfo;
namespace KV_webservice {
struct GoogleCalendarEventData;
}  // namespace KV_webservice

class IQMGoogleCalendarRequests {
 public:
  // One page of the user's calendar list (an empty token: the first page).
  virtual int32_t GA_ListCalendars(const Jvt::CStringW& pageToken) = 0;
  virtual int32_t GA_ListCalendarEvents(const Jvt::CStringW& calendarId) = 0;
  virtual int32_t GC_InsertEvent(const Jvt::CStringW& calendarId,
                                 const Jvt::CStringW& resourceEmail, const Jvt::CStringW& body,
                                 int64_t start, int64_t end, const Jvt::CStringW& scheduledBy,
                                 bool flag, const Jvt::CStringW& summary,
                                 const Jvt::CStringW& location,
                                 const std::vector<Jvt::CStringW>& attendees) = 0;
  virtual int32_t GC_UpdateEvent(const Jvt::CStringW& calendarId, const Jvt::CStringW& eventId,
                                 const Jvt::CStringW& resourceEmail, const Jvt::CStringW& body,
                                 int64_t start, int64_t end,
                                 const Jvt::CStringW& scheduledBy) = 0;
  virtual int32_t GC_DeleteEvent(const Jvt::CStringW& calendarId,
                                 const Jvt::CStringW& eventId) = 0;
  virtual int32_t GC_PatchEvent(const Jvt::CStringW& calendarId, const Jvt::CStringW& eventId,
                                const Jvt::CStringW& name, const Jvt::CStringW& value,
                                const Jvt::CStringW& extra) = 0;
  virtual int32_t GC_PatchEvents(const Jvt::CStringW& calendarId,
                                 const std::vector<KV_webservice::GoogleCalendarEventData>& events) = 0;

 protected:
  ~IQMGoogleCalendarRequests() = default;
};

// The sender, or null.
IQMGoogleCalendarRequests* QM_GetGoogleCalendarRequests();
// Installs a sender (null: none again); tests.
void SetGoogleCalendarRequestsForTesting(IQMGoogleCalendarRequests* requests);
