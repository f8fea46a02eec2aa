// The room's Google calendar helper: it knows the room's two Google calendars (the room's
// resource calendar, which is listed and patched, and the signed-in user's own calendar, in
// which events are created and updated), finds them page by page through the user's calendar
// list, remembers the resource calendar in the settings, lets any operation wait for that
// search, and sends the event requests through the application object's Google requests. It
// tells the user interface about results through UI sink place 19 (11 list, 12 create, 13
// update, 14 delete, 15 patch, 16 batch patch; 5015 a request not sent after the search, 5016
// the calendars not found, 5017 a failed calendar-list page). No locks: the UI thread only.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "kestrinptappmodule/calendar/CalendarEventInfo.h"
#include "outside/jvt/jvt_string.h"
#include "outside/websvc/google_calendar.h"

// The state of one search for the room's calendars.
class CQMGoogleCalendarInfoItem {
 public:
  CQMGoogleCalendarInfoItem();
  virtual ~CQMGoogleCalendarInfoItem();
  void reset();
  void startFindingRoom();
  void finishFindingRoom();
  int32_t isFindingRoom() const;
  Jvt::CStringW getCalendarID() const { return m_calendarId; }
  Jvt::CStringW getResourceEmail() const { return m_resourceEmail; }

 private:
  friend class CQMGoogleCalenderScheduleHelper;
  Jvt::CStringW m_calendarId;
  Jvt::CStringW m_resourceEmail;
  int32_t m_isFindingRoom = 0;
};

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
  // The web-service module's list answers, passed on by the application object, and the event
  // results the meeting manager forwards (the record of 12, 13 and 15 is a CalendarEventInfo,
  // the text of 14 a Jvt::CStringW, each valid during the notice).
  void HandleListGoogleCalendarEvents(
      const std::vector<KV_webservice::GoogleCalendarEventData>& events, int32_t result);
  void HandleInsertGoogleCalendarEvent(const KV_webservice::GoogleCalendarEventData* event,
                                       int32_t result);
  void HandleUpdateGoogleCalendarEvent(const KV_webservice::GoogleCalendarEventData* event,
                                       int32_t result);
  void HandlePatchGoogleCalendarEvent(const KV_webservice::GoogleCalendarEventData* event,
                                      int32_t result);
  void HandleDeleteGoogleCalendarEvent(int32_t result);
  void HandlePatchGoogleCalendarEvents(int32_t result);
  void HandleListGoogleCalendars(const Jvt::CStringW& nextPageToken, int32_t result,
                                 const std::vector<KV_webservice::GoogleCalendarListEntry>& page);
  void HandleLogout();

  // True when a room is signed in; takes the resource calendar from the settings cache when
  // it was found for this room.
  bool GetLocalCachedCalendarID();
  // One calendar-list page (an empty token starts a search; while one runs it answers 1).
  int32_t ListGoogleCalendars(const Jvt::CStringW& pageToken);
  int32_t GetPendingOperation() const { return m_pendingOperation; }
  const Jvt::CStringW& GetCachedCalendarID() const { return m_cached_calendar_id; }
  const Jvt::CStringW& GetCachedResourceEmail() const { return m_cached_email_resource; }
  int32_t IsFindingRoom() const { return m_search.isFindingRoom(); }
  // The events of the batch patch waiting for its result.
  const std::vector<CalendarEventInfo>& GetPatchList() const { return m_patchList; }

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
  friend void SetCachedCalendarIdForTesting(CQMGoogleCalenderScheduleHelper* helper,
                                            const Jvt::CStringW& id);

  // The send steps; each answers non-zero when the request was handed over.
  int32_t DoListGoogleCalendarEvents(const Jvt::CStringW& calendarId);
  int32_t DoCreateGoogleEvent();
  int32_t DoUpdateGoogleEvent();
  int32_t DoDeleteGoogleEvent();
  int32_t DoPatchGoogleEvent();
  int32_t DoPatchGoogleEvents();
  // The operation's request when the calendar it checks is known, else a search.
  int32_t SendOrSearch(const Jvt::CStringW& calendar);
  int32_t SendPending();
  void UpdateEventDataInAdvance();
  void UpdateEventDatasInAdvance();
  int32_t PatchLocally();
  void onListGoogleCalendarsFailed();
  void onListGoogleCalendarsSucceeded(
      const Jvt::CStringW& nextPageToken,
      const std::vector<KV_webservice::GoogleCalendarListEntry>& page);
  void setResourceEmail(const Jvt::CStringW& room,
                        const std::vector<KV_webservice::GoogleCalendarListEntry>& page);
  void setCalendarID(const std::vector<KV_webservice::GoogleCalendarListEntry>& page);
  void fillUpEmptyCalendarID(const Jvt::CStringW& nextPageToken);
  void Notify(int32_t code, int32_t result, const void* data);
  int64_t GetMeetingNumberByEventId(const Jvt::CStringW& id) const;
  void ManualAddCalendarItemFromList(const CalendarEventInfo& record);
  void ManualDeleteCalendarItemFromList(const Jvt::CStringW& id);
  void TryToUpdateEventsWithLocalPrefProperty(const std::vector<CalendarEventInfo>& previous);
  void FindEventAndUpdateWithLocalPrefProperty(const CalendarEventInfo& record);
  // The full meeting data of an event's text into the record (true as the parser answers).
  bool ReadMeetingData(const Jvt::CStringW& description, CalendarEventInfo* record);

  // The events-request flag: 1 while a list-events request is out.
  int32_t m_state = 0;
  // 0 none, 1 list events, 2 create, 3 update, 4 delete, 5 patch one event, 6 batch patch.
  int32_t m_pendingOperation = 0;
  Jvt::CStringW m_cached_calendar_id;
  Jvt::CStringW m_cached_email_resource;
  Jvt::CStringW m_eventId;
  std::vector<CalendarEventInfo> m_events;
  Jvt::CStringW m_bodyText;
  int64_t m_startTime = 0;
  int64_t m_endTime = 0;
  CQMGoogleCalendarInfoItem m_search;
  Jvt::CStringW m_cached_scheduledBy;
  Jvt::CStringW m_patchName;
  Jvt::CStringW m_patchValue;
  Jvt::CStringW m_patchExtra;
  int32_t m_deleteCalendarChoice = 0;
  int32_t m_createFlag = 0;
  Jvt::CStringW m_cached_summary;
  Jvt::CStringW m_cached_location;
  std::vector<Jvt::CStringW> m_cached_attendees;
  std::vector<CalendarEventInfo> m_patchList;
};
