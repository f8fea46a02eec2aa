// The room's Google calendar helper as the meeting manager and the application object use it:
// the operations the meeting helper forwards, the list answers, the sign-out, the state word
// and the event list. The Google calendar's own change fills the bodies; until then every
// operation answers 0 or nothing and the list stays as it is.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "kestrinptappmodule/calendar/CalendarEventInfo.h"
#include "outside/jvt/jvt_string.h"

class CQMGoogleCalenderScheduleHelper {
 public:
  CQMGoogleCalenderScheduleHelper() = default;
  virtual ~CQMGoogleCalenderScheduleHelper() = default;
  CQMGoogleCalenderScheduleHelper(const CQMGoogleCalenderScheduleHelper&) = delete;
  CQMGoogleCalenderScheduleHelper& operator=(const CQMGoogleCalenderScheduleHelper&) = delete;

  int32_t ListGoogleCalendarEvents();
  int32_t CreateGoogleCalendarEvent(const Jvt::CStringW& body, int64_t start, int64_t end,
                                    const Jvt::CStringW& scheduledBy, int32_t flag,
                                    const Jvt::CStringW& summary, const Jvt::CStringW& location,
                                    const std::vector<Jvt::CStringW>& attendees);
  int32_t UpdateGoogleCalendarEvent(const Jvt::CStringW& id, const Jvt::CStringW& body,
                                    int64_t start, int64_t end, const Jvt::CStringW& scheduledBy);
  int32_t DeleteGoogleCalendarEvent(const Jvt::CStringW& id, int32_t calendarChoice);
  int32_t PatchGoogleCalendarEvent(const Jvt::CStringW& id, const Jvt::CStringW& name,
                                   const Jvt::CStringW& value, const Jvt::CStringW& extra);
  int32_t PatchGoogleCalendarLocalEvents(const Jvt::CStringW& id, const Jvt::CStringW& name,
                                         const Jvt::CStringW& value);
  int32_t PatchGoogleCalendarEvents(const Jvt::CStringW& text,
                                    const std::vector<CalendarEventInfo>& events);
  // The web-service module's list answers, passed on by the application object.
  void HandleListGoogleCalendarEvents(const void* events, int32_t result);
  void HandleListGoogleCalendars(const Jvt::CStringW& nextPageToken, int32_t result,
                                 const void* calendars);
  void HandleLogout();

  // Meeting data of a Google event. The conference data first: true when it names an outside
  // service (Webex, GoToMeeting) with a meeting number, whose dial-in number is then read.
  bool ParseEventAsConferenceData(int64_t& thirdpartyMeetNo, const Jvt::CStringW& confId,
                                  const Jvt::CStringW& confProviderName,
                                  const Jvt::CStringW& confPhoneEntry, int32_t& serviceProvider,
                                  std::set<Jvt::CStringW>& thirdpartyPhoneNumbers);
  // Then the description: the own service's link and password, else the outside service's
  // dial-in data. True in both cases.
  bool ParseEventContentsFromGoogleCalendar(Jvt::CStringW& meetPersonalLink, int64_t& meetNo,
                                            const Jvt::CStringW& description,
                                            Jvt::CStringW& meetPassword,
                                            int32_t& serviceProvider, int64_t& thirdpartyMeetNo,
                                            std::set<Jvt::CStringW>& thirdpartyPhoneNumbers,
                                            Jvt::CStringW& thirdpartyMeetSipAddress,
                                            Jvt::CStringW& thirdpartyMeetH323Address);
  int32_t ParseOrvaMeetingNumberFromGoogleCalendar(const Jvt::CStringW& description,
                                                   int64_t& meetNo,
                                                   Jvt::CStringW& meetPersonalLink);
  Jvt::CStringW ParseOrvaMeetingPasswordFromGoogleCalendar(const Jvt::CStringW& description,
                                                           Jvt::CStringW& meetPassword);

  // The helper's state word.
  int32_t GetState() const { return m_state; }
  // The room calendar's current events in the helper's order.
  const std::vector<CalendarEventInfo>& GetEvents() const { return m_events; }

 private:
  friend void SetCalendarEventsForTesting(CQMGoogleCalenderScheduleHelper* helper,
                                          std::vector<CalendarEventInfo> events);

  int32_t m_state = 0;
  std::vector<CalendarEventInfo> m_events;
};
