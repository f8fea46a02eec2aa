// The room's Exchange calendar helper as the meeting manager uses it: the operations the
// meeting helper forwards, the sign-out and the event list. Listing and the Exchange requests
// come with the Exchange calendar's own change; until then every operation answers 0 or
// nothing and the list stays as it is.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "kestrinptappmodule/calendar/CalendarEventInfo.h"
#include "outside/jvt/jvt_string.h"

namespace KV_webservice {
class IKVWebServiceAPI;
}  // namespace KV_webservice
namespace Jvt {
class Time;
}  // namespace Jvt
class COrvaAccountManager;

class CQMOutlookCalenderScheduleHelper {
 public:
  CQMOutlookCalenderScheduleHelper() = default;
  virtual ~CQMOutlookCalenderScheduleHelper() = default;
  CQMOutlookCalenderScheduleHelper(const CQMOutlookCalenderScheduleHelper&) = delete;
  CQMOutlookCalenderScheduleHelper& operator=(const CQMOutlookCalenderScheduleHelper&) = delete;

  // The application object's wiring after start-up (the module may be null).
  void SetWebServiceAPI(KV_webservice::IKVWebServiceAPI* webService) { m_webService = webService; }
  void SetAccountManager(COrvaAccountManager* accountMgr) { m_accountMgr = accountMgr; }
  KV_webservice::IKVWebServiceAPI* GetWebServiceAPI() const { return m_webService; }
  COrvaAccountManager* GetAccountManager() const { return m_accountMgr; }

  int32_t ListOutlookCalendarEvents();
  int32_t CreateOutlookCalendarEvent(const Jvt::CStringW& body, const Jvt::Time& start,
                                     const Jvt::Time& end, const Jvt::CStringW& subject,
                                     int32_t checkInStatus, int32_t flag,
                                     const Jvt::CStringW& scheduledBy,
                                     const std::vector<Jvt::CStringW>& attendees);
  int32_t DeleteOutlookCalendarEvent(const Jvt::CStringW& id, const Jvt::CStringW& changeKey,
                                     int32_t deletingRecurringEvent);
  int32_t UpdateEWSOutlookCalendarEvent(const Jvt::CStringW& id, const Jvt::CStringW& changeKey,
                                        const Jvt::CStringW& name, const Jvt::CStringW& value);
  int32_t UpdateEWSOutlookCalendarLocalEvent(const Jvt::CStringW& id,
                                             const Jvt::CStringW& changeKey,
                                             const Jvt::CStringW& name,
                                             const Jvt::CStringW& value);
  int32_t UpdateEWSOutlookCalendarEvents(const std::vector<CalendarEventInfo>& events);
  void HandleLogout();

  // Meeting data from an event's text (body or location); each answers 1, the results are in
  // the outputs. The own service's link comes first; without one, the dial-in parser reads
  // the outside service's data.
  int32_t ParseEventContentsFromEWSCalendar(const Jvt::CStringW& text,
                                            Jvt::CStringW& meetPersonalLink, int64_t& meetNo,
                                            int64_t& thirdpartyMeetNo, Jvt::CStringW& meetPassword,
                                            int32_t& serviceProvider,
                                            std::set<Jvt::CStringW>& thirdpartyPhoneNumbers,
                                            Jvt::CStringW& thirdpartyMeetSipAddress,
                                            Jvt::CStringW& thirdpartyMeetH323Address);
  int32_t ParseOrvaMeetingNumberFromEWSCalendar(int64_t& meetNo, const Jvt::CStringW& text,
                                                Jvt::CStringW& meetPersonalLink);
  int32_t ParseOrvaMeetingPasswordFromGoogleCalendar(const Jvt::CStringW& text,
                                                     Jvt::CStringW& meetPassword);

  // The room calendar's current events in the helper's order.
  const std::vector<CalendarEventInfo>& GetEvents() const { return m_events; }

 private:
  friend void SetCalendarEventsForTesting(CQMOutlookCalenderScheduleHelper* helper,
                                          std::vector<CalendarEventInfo> events);

  KV_webservice::IKVWebServiceAPI* m_webService = nullptr;
  COrvaAccountManager* m_accountMgr = nullptr;
  std::vector<CalendarEventInfo> m_events;
};
