// The Google calendar helper's search for the room's two calendars (page by page through the
// user's calendar list, remembered in the settings), the entry sequence that lets every event
// operation wait for that search, the send steps of the event operations and sign-out.
#include <ctime>
#include <string>
#include <utility>

#include "kestrinptappmodule/PTAppAccessors.h"
#include "kestrinptappmodule/PTApp/KVPTAppSink.h"
#include "kestrinptappmodule/accounts/OrvaAccountManager.h"
#include "kestrinptappmodule/calendar/GoogleCalendarRequests.h"
#include "kestrinptappmodule/calendar/KVPTMeetingHelper.h"
#include "kestrinptappmodule/calendar/QMGoogleCalenderHelper.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/main_store.h"
#include "outside/websvc/kv_webservice.h"

namespace {

using KV_webservice::GoogleCalendarEventData;
using KV_webservice::GoogleCalendarListEntry;

// Runs the event operations on the room's two calendars. An entry method notes its operation
// number, stores its arguments in members and then either sends at once or starts a calendar
// search; when the search succeeds, the stored operation is sent from those same members. Requests
// go through one replaceable interface, and the Handle methods take the answers, keep m_events
// current and notify the user interface. There is one slot for a waiting operation, so a later
// call takes the place of an earlier one that still waits for the search.
constexpr wchar_t kSection[] = L"OrvaChat";
// Written together with the id below; the name tells which room that id was found for.
constexpr wchar_t kCacheRoomName[] = L"com.orva.cache.googlecalendar.roomname";
// Holds the room's resource calendar, the one kept in m_cached_email_resource. The signed-in
// user's own calendar id is not stored in the settings.
constexpr wchar_t kCacheCalendarId[] = L"com.orva.cache.googlecalendar.calendarID";

// Not owned. While it is null, the module's own requests are used.
IQMGoogleCalendarRequests* g_requests = nullptr;

// The fields every answer's record takes from the event.
CalendarEventInfo RecordOf(const GoogleCalendarEventData& d) {
  // Check-in status, location and the extra texts are left out, because the handlers differ in
  // which of them they take.
  CalendarEventInfo r;
  r.id = d.id;
  r.subject = d.summary;
  r.startTime = d.start;
  r.endTime = d.end;
  return r;
}

// The creator fields of the list, insert and patch records.
void ReadCreator(const GoogleCalendarEventData& d, CalendarEventInfo* r) {
  r->createEmail = d.creatorEmail;
  r->createName = d.creatorName;
  r->isPrivate = d.isPrivate;
}

void WriteCache(const Jvt::CStringW& roomName, const Jvt::CStringW& calendarId) {
  Jvt::IOrvaAppPropData* props = Jvt::GetOrvaAppPropData();
  // Without a settings store nothing is remembered, but the ids in the helper's members still
  // serve this session.
  if (props == nullptr) return;
  props->SetStringValue(kCacheRoomName, roomName.GetString(), kSection, 0);
  props->SetStringValue(kCacheCalendarId, calendarId.GetString(), kSection, 0);
}

}  // namespace

namespace {

// The requests as the application object sends them: with the room's Google access token to
// the web-service module's Google API object (its answers come back through the application
// object's Google result sink). Without a module or an account manager nothing is sent (0).
class ModuleGoogleRequests final : public IQMGoogleCalendarRequests {
 public:
  int32_t GA_ListCalendars(const Jvt::CStringW& pageToken) override {
    KV_webservice::IKVGoogleAPI* api = Api();
    return api != nullptr ? api->GA_GetCalendarList(Token(), pageToken) : 0;
  }
  int32_t GA_ListCalendarEvents(const Jvt::CStringW& calendarId) override {
    KV_webservice::IKVGoogleAPI* api = Api();
    return api != nullptr ? api->GA_ListCalendarEvents(Token(), calendarId) : 0;
  }
  int32_t GC_InsertEvent(const Jvt::CStringW& calendarId, const Jvt::CStringW& resourceEmail,
                         const Jvt::CStringW& body, int64_t start, int64_t end,
                         const Jvt::CStringW&, bool, const Jvt::CStringW& summary,
                         const Jvt::CStringW& location,
                         const std::vector<Jvt::CStringW>& attendees) override {
    // The two unnamed parameters, scheduledBy and the flag, are accepted for the interface and not
    // sent.
    KV_webservice::IKVGoogleAPI* api = Api();
    if (api == nullptr) return 0;
    KV_webservice::GoogleCalendarEventData e = Event(body, start, end);
    e.summary = summary;
    e.location = location;
    std::vector<Jvt::CStringW> guests;
    if (!resourceEmail.IsEmpty()) guests.push_back(resourceEmail);  // books the room
    // The room goes first, then the attendees in their given order: a resource email and two
    // attendees make three guests.
    guests.insert(guests.end(), attendees.begin(), attendees.end());
    return api->GC_Events_Insert(Token(), calendarId, e, guests);
  }
  int32_t GC_UpdateEvent(const Jvt::CStringW& calendarId, const Jvt::CStringW& eventId,
                         const Jvt::CStringW&, const Jvt::CStringW& body, int64_t start,
                         int64_t end, const Jvt::CStringW&) override {
    KV_webservice::IKVGoogleAPI* api = Api();
    if (api == nullptr) return 0;
    KV_webservice::GoogleCalendarEventData e = Event(body, start, end);
    e.id = eventId;
    return api->GC_Events_Update(Token(), calendarId, e);
  }
  int32_t GC_DeleteEvent(const Jvt::CStringW& calendarId, const Jvt::CStringW& eventId) override {
    KV_webservice::IKVGoogleAPI* api = Api();
    return api != nullptr ? api->GC_Events_Delete(Token(), calendarId, eventId) : 0;
  }
  int32_t GC_PatchEvent(const Jvt::CStringW& calendarId, const Jvt::CStringW& eventId,
                        const Jvt::CStringW& name, const Jvt::CStringW& value,
                        const Jvt::CStringW&) override {
    KV_webservice::IKVGoogleAPI* api = Api();
    return api != nullptr ? api->GC_Events_Patch(Token(), calendarId, eventId, name, value) : 0;
  }
  int32_t GC_PatchEvents(const Jvt::CStringW& calendarId,
                         const std::vector<KV_webservice::GoogleCalendarEventData>& events) override {
    KV_webservice::IKVGoogleAPI* api = Api();
    return api != nullptr ? api->GC_Events_Batch(Token(), calendarId, events) : 0;
  }

 private:
  // Checks the account manager even though it does not use it, because Token() dereferences it
  // unchecked. Each request method must therefore get a non-null Api() before it calls Token().
  static KV_webservice::IKVGoogleAPI* Api() {
    if (PTApp_GetAccountManager() == nullptr) return nullptr;
    KV_webservice::IKVWebServiceAPI* ws = PTApp_GetKVWebService();
    KV_webservice::IKVWebServiceMain* main = ws != nullptr ? ws->GetMain() : nullptr;
    return main != nullptr ? main->GetGoogleAPI() : nullptr;
  }
  // Read anew for each request, so a token changed in the account manager takes effect with the
  // next one.
  static Jvt::CStringW Token() { return PTApp_GetAccountManager()->GetRoomGoogleAccessToken(); }
  // Times are seconds since 1970, sent as UTC date-times.
  static KV_webservice::GoogleCalendarEventData Event(const Jvt::CStringW& body, int64_t start,
                                                      int64_t end) {
    KV_webservice::GoogleCalendarEventData e;
    e.description = body;
    e.start = IsoTime(start);
    e.end = IsoTime(end);
    return e;
  }
  // For example, 1700000000 becomes 2023-11-14T22:13:20Z, and 0 becomes 1970-01-01T00:00:00Z.
  static Jvt::CStringW IsoTime(int64_t t) {
    const std::time_t tt = static_cast<std::time_t>(t);
    std::tm tm{};
    // gmtime_r gives UTC, which the literal Z in the format promises, and fills the caller's own
    // buffer instead of a shared one.
    gmtime_r(&tt, &tm);
    // A date with a four-digit year takes 20 characters and the terminating zero, so 32 is enough.
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return Jvt::UTF8ToWide(buf);
  }
};

}  // namespace

IQMGoogleCalendarRequests* QM_GetGoogleCalendarRequests() {
  // Built on the first call and kept until the program ends, so callers hold a plain pointer and
  // must not delete it.
  static ModuleGoogleRequests module_requests;
  return g_requests != nullptr ? g_requests : &module_requests;
}
void SetGoogleCalendarRequestsForTesting(IQMGoogleCalendarRequests* requests) {
  // The pointer is kept as it is: the object must outlive its use here, and passing null brings
  // the module's requests back.
  g_requests = requests;
}

// ---- the search state ----

CQMGoogleCalendarInfoItem::CQMGoogleCalendarInfoItem() { reset(); }
CQMGoogleCalendarInfoItem::~CQMGoogleCalendarInfoItem() { reset(); }

void CQMGoogleCalendarInfoItem::reset() {
  JVT_LOG(1) << "CQMGoogleCalenderScheduleHelper::reset()";
  m_calendarId.Empty();
  m_resourceEmail.Empty();
  m_isFindingRoom = 0;
}
void CQMGoogleCalendarInfoItem::startFindingRoom() {
  JVT_LOG(1) << "CQMGoogleCalenderScheduleHelper::startFindingRoom()";
  // Must come before the flag is set, since reset() also sets the flag to 0. It drops ids left
  // from an earlier search, which could otherwise pass as results of this one.
  reset();
  m_isFindingRoom = 1;
}
void CQMGoogleCalendarInfoItem::finishFindingRoom() {
  JVT_LOG(1) << "CQMGoogleCalenderScheduleHelper::finishFindingRoom()";
  // This also empties the two ids found, so a caller that needs them copies them first.
  reset();
}
int32_t CQMGoogleCalendarInfoItem::isFindingRoom() const {
  JVT_LOG(1) << "CQMGoogleCalenderScheduleHelper::isFindingRoom(), m_isFindingRoom = "
             << m_isFindingRoom;
  return m_isFindingRoom;
}

// ---- the calendars ----

void CQMGoogleCalenderScheduleHelper::Notify(int32_t code, int32_t result, const void* data) {
  JVT_LOG(1) << "CQMGoogleCalenderScheduleHelper::Notify(), code = " << code
             << ", result = " << result;
  // Without a registered sink the notice is dropped; nothing is queued for later.
  if (IKVPTAppSink* sink = PTApp_GetUISink()) sink->OnAppEventRecord(code, result, data);
}

// True means that a room name is known, not that a calendar id was found: the callers test the id
// themselves and start a search when it is empty.
bool CQMGoogleCalenderScheduleHelper::GetLocalCachedCalendarID() {
  COrvaAccountManager* account = PTApp_GetAccountManager();
  if (account == nullptr) return false;
  const Jvt::CStringW room = account->GetRoomName();
  if (room.IsEmpty()) {
    JVT_LOG(1) << "CQMGoogleCalenderScheduleHelper::GetLocalCachedCalendarID(), No room, no list!";
    return false;
  }
  // An id already in memory wins, so the settings are read only while the member is empty.
  if (!m_cached_email_resource.IsEmpty()) return true;
  if (Jvt::IOrvaAppPropData* props = Jvt::GetOrvaAppPropData()) {
    Jvt::CStringW cachedRoom, cachedId;
    props->GetStringValue(kCacheRoomName, &cachedRoom, kSection);
    props->GetStringValue(kCacheCalendarId, &cachedId, kSection);
    // The stored id counts for the room it was found for. If the settings name "Room A" and "Room
    // B" is signed in, the member stays empty and a search follows.
    if (!cachedRoom.IsEmpty() && cachedRoom == room) m_cached_email_resource = cachedId;
  }
  return true;
}

int32_t CQMGoogleCalenderScheduleHelper::ListGoogleCalendars(const Jvt::CStringW& pageToken) {
  // The caller has already put its operation into m_pendingOperation, so the running search will
  // send that one when it ends. If a list request started the search and a create request follows,
  // the create request is sent.
  if (pageToken.IsEmpty() && m_search.isFindingRoom() != 0) return 1;
  // A later page must not restart the search, since that would empty the ids found on earlier
  // pages.
  if (pageToken.IsEmpty()) m_search.startFindingRoom();
  IQMGoogleCalendarRequests* requests = QM_GetGoogleCalendarRequests();
  const int32_t sent = requests != nullptr ? requests->GA_ListCalendars(pageToken) : 0;
  if (sent != 0) return sent;
  // Ends the search when the request was not handed over. With the flag left at 1, the test at the
  // top would answer 1 to every new search and send nothing.
  m_search.finishFindingRoom();
  return 0;
}

void CQMGoogleCalenderScheduleHelper::HandleListGoogleCalendars(
    const Jvt::CStringW& nextPageToken, int32_t result,
    const std::vector<GoogleCalendarListEntry>& page) {
  JVT_LOG(1) << "CQMGoogleCalenderScheduleHelper::HandleListGoogleCalendars(), result = "
             << result << ", entries = " << page.size()
             << ", last page = " << (nextPageToken.IsEmpty() ? 1 : 0);
  // An error on any page ends the whole search, even if one of the ids was already found.
  if (result != 0) {
    onListGoogleCalendarsFailed();
  } else {
    onListGoogleCalendarsSucceeded(nextPageToken, page);
  }
}

void CQMGoogleCalenderScheduleHelper::onListGoogleCalendarsFailed() {
  // Finished before the notice, so that a listener that starts a new operation from within it can
  // begin a new search. The notice has code 11 whichever operation was waiting.
  m_search.finishFindingRoom();
  Notify(11, 5017, nullptr);
}

void CQMGoogleCalenderScheduleHelper::onListGoogleCalendarsSucceeded(
    const Jvt::CStringW& nextPageToken, const std::vector<GoogleCalendarListEntry>& page) {
  COrvaAccountManager* account = PTApp_GetAccountManager();
  const Jvt::CStringW room = account != nullptr ? account->GetRoomName() : Jvt::CStringW();
  if (room.IsEmpty()) {
    // Without a room the search cannot succeed; leaving it marked as running would refuse
    // every later search for the rest of the session.
    m_search.finishFindingRoom();
    Notify(11, 5016, nullptr);
    return;
  }
  // These three steps add what this page offers to the search state. The ids may come from
  // different pages, for example the user's calendar from page 1 and the room's from page 3.
  setResourceEmail(room, page);
  setCalendarID(page);
  fillUpEmptyCalendarID(nextPageToken);
  const bool noCalendar = m_search.m_calendarId.IsEmpty();
  const bool noResource = m_search.m_resourceEmail.IsEmpty();
  if (noCalendar || noResource) {
    if (noCalendar) {
      JVT_LOG(3) << "[CQMGoogleCalenderScheduleHelper::onListGoogleCalendarsSucceeded] Failed to "
                    "getCalendarID for room:"
                 << room;
    }
    if (noResource) {
      JVT_LOG(3) << "[CQMGoogleCalenderScheduleHelper::onListGoogleCalendarsSucceeded] Failed to "
                    "getResourceEmail for room:"
                 << room;
    }
    // While there are further pages, a missing id is no failure yet: the next page is asked for
    // and the search stays marked as running.
    if (!nextPageToken.IsEmpty()) {
      ListGoogleCalendars(nextPageToken);
      return;
    }
    m_search.finishFindingRoom();
    Notify(11, 5016, nullptr);
    return;
  }
  // Both ids are copied before finishFindingRoom(), which empties them. The cached members change
  // only here, after both were found, so a search that fails midway leaves them as they were.
  m_cached_calendar_id = m_search.m_calendarId;
  m_cached_email_resource = m_search.m_resourceEmail;
  m_search.finishFindingRoom();
  WriteCache(room, m_cached_email_resource);
  // The operation is 0 when nothing waits any more, for example when sign-out cleared it while a
  // page was on its way. The range test also keeps the notice code below within 11 to 16.
  if (m_pendingOperation < 1 || m_pendingOperation > 6) return;
  // The code follows from the operation: a delete is 4, so its failed sending is reported as 14
  // with result 5015.
  if (SendPending() == 0) Notify(10 + m_pendingOperation, 5015, nullptr);
}

void CQMGoogleCalenderScheduleHelper::setResourceEmail(
    const Jvt::CStringW& room, const std::vector<GoogleCalendarListEntry>& page) {
  COrvaAccountManager* account = PTApp_GetAccountManager();
  const Jvt::CStringW* configured =
      account != nullptr ? account->GetRoomCalendarResourceId() : nullptr;
  // A resource id set for the account wins over the list, so the room's calendar need not appear
  // on any page.
  if (configured != nullptr && !configured->IsEmpty()) {
    m_search.m_resourceEmail = *configured;
    return;
  }
  // The calendar's title must equal the room name exactly. There is no break, so the last match on
  // the page counts, and a page without a match keeps the id from an earlier one.
  for (const GoogleCalendarListEntry& e : page)
    if (e.summary == room) m_search.m_resourceEmail = e.id;
}

void CQMGoogleCalenderScheduleHelper::setCalendarID(
    const std::vector<GoogleCalendarListEntry>& page) {
  // Both conditions are needed: the user may own several calendars, of which one is the primary.
  for (const GoogleCalendarListEntry& e : page)
    if (e.accessRole == Jvt::CStringW(L"owner") && e.primary == 1) m_search.m_calendarId = e.id;
}

void CQMGoogleCalenderScheduleHelper::fillUpEmptyCalendarID(const Jvt::CStringW& nextPageToken) {
  // The fallback waits for the last page, since the primary calendar may still be listed on a
  // later one.
  if (!m_search.m_calendarId.IsEmpty() || !nextPageToken.IsEmpty()) return;
  COrvaAccountManager* account = PTApp_GetAccountManager();
  const Jvt::CStringW* email = account != nullptr ? account->GetCalendarAccountEmail() : nullptr;
  const Jvt::CStringW accountEmail = email != nullptr ? *email : Jvt::CStringW();
  JVT_LOG(1) << "CQMGoogleCalenderScheduleHelper::fillUpEmptyCalendarID(), accountEmail = "
             << accountEmail;
  // The id of a Google account's primary calendar is the account's email address, so the address
  // can stand in for the missing entry.
  if (!accountEmail.IsEmpty()) m_search.m_calendarId = accountEmail;
}

void CQMGoogleCalenderScheduleHelper::HandleLogout() {
  JVT_LOG(1) << "CQMGoogleCalenderScheduleHelper::HandleLogout()";
  // With the ids gone, an answer that arrives after sign-out is dropped by the result handlers
  // instead of being reported or added to the list.
  m_cached_calendar_id.Empty();
  m_cached_email_resource.Empty();
  m_eventId.Empty();
  m_cached_scheduledBy.Empty();
  m_bodyText.Empty();
  m_cached_location.Empty();
  m_cached_attendees.clear();
  m_events.clear();
  m_pendingOperation = 0;
  // An empty stored room name is refused by GetLocalCachedCalendarID(), so the next sign-in does
  // not pick up the old id.
  WriteCache(Jvt::CStringW(), Jvt::CStringW());
}

// ---- the entry sequence ----

int32_t CQMGoogleCalenderScheduleHelper::SendOrSearch(const Jvt::CStringW& calendar) {
  // SendPending() may send at once, so callers store the operation's arguments before they come
  // here.
  if (!calendar.IsEmpty()) return SendPending();
  // A non-zero answer can mean that only the search is under way. A later failure then reaches the
  // user interface as a notice, not as a return value.
  return ListGoogleCalendars(Jvt::CStringW());
}

// Takes everything from the members, so the same step serves a direct call and the end of a
// search. The answer is 0 when nothing was sent, which the end of the search turns into result
// 5015.
int32_t CQMGoogleCalenderScheduleHelper::SendPending() {
  switch (m_pendingOperation) {
    case 1:
      return DoListGoogleCalendarEvents(m_cached_email_resource);
    case 2:
      return DoCreateGoogleEvent();
    case 3:
      return DoUpdateGoogleEvent();
    case 4:
      return DoDeleteGoogleEvent();
    case 5:
      return DoPatchGoogleEvent();
    case 6:
      return DoPatchGoogleEvents();
    default:
      return 0;
  }
}

int32_t CQMGoogleCalenderScheduleHelper::ListGoogleCalendarEvents() {
  m_pendingOperation = 1;
  if (!GetLocalCachedCalendarID()) return 0;
  // Listing needs just the resource calendar, so an id remembered in the settings is enough to
  // list without a search.
  return SendOrSearch(m_cached_email_resource);
}

int32_t CQMGoogleCalenderScheduleHelper::CreateGoogleCalendarEvent(
    const Jvt::CStringW& body, int64_t start, int64_t end, const Jvt::CStringW& scheduledBy,
    int32_t flag, const Jvt::CStringW& summary, const Jvt::CStringW& location,
    const std::vector<Jvt::CStringW>& attendees) {
  m_pendingOperation = 2;
  if (!GetLocalCachedCalendarID()) return 0;
  m_eventId.Empty();
  m_bodyText = body;
  m_startTime = start;
  m_endTime = end;
  m_cached_scheduledBy = scheduledBy;
  m_createFlag = flag;
  m_cached_summary = summary;
  m_cached_location = location;
  m_cached_attendees = attendees;
  // Creating needs the user's own calendar, which the settings do not hold. The first create after
  // a start therefore searches, even when listing already works.
  return SendOrSearch(m_cached_calendar_id);
}

int32_t CQMGoogleCalenderScheduleHelper::UpdateGoogleCalendarEvent(
    const Jvt::CStringW& id, const Jvt::CStringW& body, int64_t start, int64_t end,
    const Jvt::CStringW& scheduledBy) {
  m_pendingOperation = 3;
  if (!GetLocalCachedCalendarID()) return 0;
  m_eventId = id;
  m_bodyText = body;
  m_startTime = start;
  m_endTime = end;
  m_cached_scheduledBy = scheduledBy;
  return SendOrSearch(m_cached_calendar_id);
}

int32_t CQMGoogleCalenderScheduleHelper::DeleteGoogleCalendarEvent(const Jvt::CStringW& id,
                                                                   int32_t calendarChoice) {
  m_pendingOperation = 4;
  if (!GetLocalCachedCalendarID()) return 0;
  m_bodyText.Empty();
  m_eventId = id;
  // Kept until sending, where non-zero picks the user's calendar and 0 the room's resource
  // calendar.
  m_deleteCalendarChoice = calendarChoice;
  return SendOrSearch(m_cached_calendar_id);
}

int32_t CQMGoogleCalenderScheduleHelper::PatchGoogleCalendarEvent(const Jvt::CStringW& id,
                                                                  const Jvt::CStringW& name,
                                                                  const Jvt::CStringW& value,
                                                                  const Jvt::CStringW& extra) {
  m_pendingOperation = 5;
  if (!GetLocalCachedCalendarID()) return 0;
  m_eventId = id;
  m_patchName = name;
  m_patchValue = value;
  m_patchExtra = extra;
  // The check-in shows in the room's list at once, before the service has answered or the search
  // has ended.
  UpdateEventDataInAdvance();
  return SendOrSearch(m_cached_calendar_id);
}

int32_t CQMGoogleCalenderScheduleHelper::PatchGoogleCalendarEvents(
    const Jvt::CStringW& text, const std::vector<CalendarEventInfo>& events) {
  m_pendingOperation = 6;
  if (!GetLocalCachedCalendarID()) return 0;
  // The batch's text takes the place of an event id here; DoPatchGoogleEvents() takes the ids from
  // the records in m_patchList.
  m_eventId = text;
  m_patchList = events;
  UpdateEventDatasInAdvance();
  return SendOrSearch(m_cached_calendar_id);
}

void CQMGoogleCalenderScheduleHelper::UpdateEventDataInAdvance() {
  // Of the properties that can be patched, the check-in is the one mirrored in the local list;
  // another name changes nothing here.
  if (m_patchName != Jvt::CStringW(kCheckInProperty)) return;
  SetCheckInStatusById(&m_events, m_eventId, m_patchValue);
}

void CQMGoogleCalenderScheduleHelper::UpdateEventDatasInAdvance() {
  ApplyPatchesInAdvance(m_patchList, &m_events);
}

// ---- the send steps ----

int32_t CQMGoogleCalenderScheduleHelper::DoListGoogleCalendarEvents(
    const Jvt::CStringW& calendarId) {
  IQMGoogleCalendarRequests* requests = QM_GetGoogleCalendarRequests();
  if (requests == nullptr || requests->GA_ListCalendarEvents(calendarId) == 0) return 0;
  // Set only after the request was handed over, so a failed sending does not leave the flag at 1.
  // The list answer sets it back to 0.
  m_state = 1;
  return 1;
}

int32_t CQMGoogleCalenderScheduleHelper::DoCreateGoogleEvent() {
  IQMGoogleCalendarRequests* requests = QM_GetGoogleCalendarRequests();
  if (requests == nullptr || PTApp_GetAccountManager() == nullptr) return 0;
  // The body is logged by its length.
  JVT_LOG(1) << "CQMGoogleCalenderScheduleHelper::DoCreateGoogleEvent(), resourceEmail = "
             << m_cached_email_resource << ", calendarID = " << m_cached_calendar_id
             << ", location = " << m_cached_location << ", summary = " << m_cached_summary
             << ", scheduledBy = " << m_cached_scheduledBy
             << ", attendees = " << m_cached_attendees.size()
             << ", body length = " << m_bodyText.GetLength();
  // The event goes into the user's calendar, and the resource email travels along so that the room
  // can be invited.
  return requests->GC_InsertEvent(m_cached_calendar_id, m_cached_email_resource, m_bodyText,
                                  m_startTime, m_endTime, m_cached_scheduledBy, m_createFlag != 0,
                                  m_cached_summary, m_cached_location, m_cached_attendees);
}

int32_t CQMGoogleCalenderScheduleHelper::DoUpdateGoogleEvent() {
  IQMGoogleCalendarRequests* requests = QM_GetGoogleCalendarRequests();
  if (requests == nullptr || PTApp_GetAccountManager() == nullptr) return 0;
  JVT_LOG(1) << "CQMGoogleCalenderScheduleHelper::DoUpdateGoogleEvent(), m_cached_email_resource = "
             << m_cached_email_resource << ", m_cached_calendar_id = " << m_cached_calendar_id;
  return requests->GC_UpdateEvent(m_cached_calendar_id, m_eventId, m_cached_email_resource,
                                  m_bodyText, m_startTime, m_endTime, m_cached_scheduledBy);
}

int32_t CQMGoogleCalenderScheduleHelper::DoDeleteGoogleEvent() {
  IQMGoogleCalendarRequests* requests = QM_GetGoogleCalendarRequests();
  if (requests == nullptr) return 0;
  // An event has its own entry in each calendar it appears in, so the choice decides which entry
  // goes: 1 addresses m_cached_calendar_id, 0 m_cached_email_resource.
  return requests->GC_DeleteEvent(
      m_deleteCalendarChoice != 0 ? m_cached_calendar_id : m_cached_email_resource, m_eventId);
}

int32_t CQMGoogleCalenderScheduleHelper::DoPatchGoogleEvent() {
  IQMGoogleCalendarRequests* requests = QM_GetGoogleCalendarRequests();
  const int32_t sent =
      requests != nullptr ? requests->GC_PatchEvent(m_cached_email_resource, m_eventId,
                                                    m_patchName, m_patchValue, m_patchExtra)
                          : 0;
  if (sent != 0) return sent;
  // A check-in the service cannot be told about yet still counts in the room.
  if (m_patchName == Jvt::CStringW(kCheckInProperty)) return PatchLocally();
  return 0;
}

int32_t CQMGoogleCalenderScheduleHelper::DoPatchGoogleEvents() {
  IQMGoogleCalendarRequests* requests = QM_GetGoogleCalendarRequests();
  if (requests == nullptr) return 0;
  std::vector<GoogleCalendarEventData> list;
  // The service gets the id and the three patched texts of each event; its other fields stay at
  // their defaults. The record's ciStatus becomes checkInStatus.
  for (const CalendarEventInfo& p : m_patchList) {
    GoogleCalendarEventData d;
    d.id = p.id;
    d.extraText3 = p.extraText3;
    d.checkInStatus = p.ciStatus;
    d.extraText4 = p.extraText4;
    list.push_back(std::move(d));
  }
  return requests->GC_PatchEvents(m_cached_email_resource, list);
}

// Sends nothing and leaves m_pendingOperation alone, so an operation waiting for a search or an
// answer keeps its place.
int32_t CQMGoogleCalenderScheduleHelper::PatchGoogleCalendarLocalEvents(
    const Jvt::CStringW& id, const Jvt::CStringW& name, const Jvt::CStringW& value) {
  m_eventId = id;
  m_patchName = name;
  m_patchValue = value;
  return PatchLocally();
}

int32_t CQMGoogleCalenderScheduleHelper::PatchLocally() {
  if (m_patchName != Jvt::CStringW(kCheckInProperty)) return 0;
  int32_t matched = 0;
  // The notice below runs inside the loop. Counting by index and comparing with size() each time
  // keeps the loop within bounds if a listener changes the list, and e is not used after the
  // notice.
  for (size_t i = 0; i < m_events.size(); ++i) {
    CalendarEventInfo& e = m_events[i];
    // The loop does not stop at the first match: each event with this id is changed and gets its
    // own notice.
    if (e.id != m_eventId) continue;
    JVT_LOG(1) << "CQMGoogleCalenderScheduleHelper::PatchGoogleCalendarLocalEvents(), id = "
               << e.id << ", ciStatus = " << m_patchValue;
    e.ciStatus = m_patchValue;
    matched = 1;
    // The notice carries the event's own fields only: no id, no meeting data.
    GoogleCalendarEventData d;
    d.summary = e.subject;
    d.start = e.startTime;
    d.end = e.endTime;
    d.creatorEmail = e.createEmail;
    d.creatorName = e.createName;
    d.isPrivate = e.isPrivate;
    // Takes the path of a real answer with result 0, so the user interface gets the same notice 15
    // for a local check-in.
    HandlePatchGoogleCalendarEvent(&d, 0);
  }
  return matched;
}

// ---- the results ----

bool CQMGoogleCalenderScheduleHelper::ReadMeetingData(const Jvt::CStringW& description,
                                                      CalendarEventInfo* r) {
  // A second call for the same record starts by setting the provider and the outside number back
  // to 0, so it should follow only when the first found nothing.
  return ParseEventContentsFromGoogleCalendar(
      r->meetPersonalLink, r->meetNo, description, r->meetPassword, r->serviceProvider,
      r->thirdpartyMeetNo, r->thirdpartyPhoneNumbers, r->thirdpartyMeetSipAddress,
      r->thirdpartyMeetH323Address);
}

void CQMGoogleCalenderScheduleHelper::HandleListGoogleCalendarEvents(
    const std::vector<GoogleCalendarEventData>& events, int32_t result) {
  JVT_LOG(1) << "CQMGoogleCalenderScheduleHelper::HandleListGoogleCalendarEvents(), result = "
             << result << ", calendarID = " << m_cached_calendar_id
             << ", resourceEmail = " << m_cached_email_resource;
  m_pendingOperation = 0;
  // Tests the resource calendar, unlike the other result handlers: a list can be fetched with the
  // remembered id while the user's own calendar is still unknown.
  if (m_cached_email_resource.IsEmpty()) return;
  m_state = 0;
  // Copied before the list is rebuilt, since the check-in marks made in the room are taken from it
  // afterwards.
  const std::vector<CalendarEventInfo> previous = m_events;
  // On an error the former events stay, so the room keeps showing its last known list.
  if (result == 0) {
    m_events.clear();
    for (const GoogleCalendarEventData& d : events) {
      CalendarEventInfo r = RecordOf(d);
      ReadCreator(d, &r);
      r.extraText1 = d.extraText1;
      r.extraText3 = d.extraText3;
      r.ciStatus = d.checkInStatus;
      r.extraText4 = d.extraText4;
      r.location = d.location;
      r.organizerEmail = d.organizerEmail;
      r.organizerName = d.organizerName;
      r.isAllDayEvent = d.isAllDayEvent;
      r.eventSource = CalendarEventSource(d.summary, d.description);
      // When the conference data names an outside meeting with a number, the description is not
      // read, so its text cannot replace that number.
      if (ParseEventAsConferenceData(r.thirdpartyMeetNo, d.confId, d.confProviderName,
                                     d.confPhoneEntry, r.serviceProvider,
                                     r.thirdpartyPhoneNumbers)) {
        m_events.push_back(std::move(r));
        continue;
      }
      if (ReadMeetingData(d.description, &r)) {
        // Some events carry the link in the location. It is read only if the description gave no
        // meeting, because a second reading would wipe the outside data already found.
        if (NoMeetingFound(r)) ReadMeetingData(d.location, &r);
        m_events.push_back(std::move(r));
        continue;
      }
      JVT_LOG(2) << "[CQMGoogleCalenderScheduleHelper::HandleListGoogleCalendarEvents] Failed to "
                    "parse meet no from event:"
                 << d.summary << " description: length "
                 << (d.description.IsEmpty() ? std::string("EMPTY")
                                             : std::to_string(d.description.GetLength()));
    }
    // Called once the whole list is rebuilt, and not after an error, when there is nothing new to
    // match.
    if (IKVPTMeetingHelper* mgr = PTApp_GetMeetingHelper()) mgr->SyncupEventInfoToMeetingItem();
  }
  TryToUpdateEventsWithLocalPrefProperty(previous);
  // Comes last, so a listener that reads GetEvents() sees the finished list with the check-in
  // marks restored.
  Notify(11, result, nullptr);
}

void CQMGoogleCalenderScheduleHelper::HandleInsertGoogleCalendarEvent(
    const GoogleCalendarEventData* event, int32_t result) {
  m_pendingOperation = 0;
  if (m_cached_calendar_id.IsEmpty()) return;
  // The notice passes a null record here, also when the result is 0 but no event came, so the
  // receiver must test the pointer.
  if (result != 0 || event == nullptr) {
    Notify(12, result, nullptr);
    return;
  }
  CalendarEventInfo r = RecordOf(*event);
  ReadCreator(*event, &r);
  r.ciStatus = event->checkInStatus;
  r.extraText4 = event->extraText4;
  r.location = event->location;
  // Only the room's own meeting data: an event the room created has no outside service.
  ParseOrvaMeetingNumberFromGoogleCalendar(event->description, r.meetNo, r.meetPersonalLink);
  if (r.meetNo > 0 || !r.meetPersonalLink.IsEmpty())
    ParseOrvaMeetingPasswordFromGoogleCalendar(event->description, r.meetPassword);
  r.eventSource = CalendarEventSource(event->summary, event->description);
  // The event enters the list before the notice, so a listener already finds it there.
  ManualAddCalendarItemFromList(r);
  Notify(12, 0, &r);
}

void CQMGoogleCalenderScheduleHelper::HandleUpdateGoogleCalendarEvent(
    const GoogleCalendarEventData* event, int32_t result) {
  m_pendingOperation = 0;
  if (m_cached_calendar_id.IsEmpty()) return;
  if (result != 0 || event == nullptr) {
    Notify(13, result, nullptr);
    return;
  }
  CalendarEventInfo r = RecordOf(*event);
  // Fills only the record for the notice; m_events is not changed by an update answer.
  ReadMeetingData(event->description, &r);
  Notify(13, 0, &r);
}

void CQMGoogleCalenderScheduleHelper::HandlePatchGoogleCalendarEvent(
    const GoogleCalendarEventData* event, int32_t result) {
  // Local check-ins also pass through here. Clearing the slot only for a single patch keeps
  // another waiting operation, such as a create that waits for the search.
  if (m_pendingOperation == 5) m_pendingOperation = 0;
  if (m_cached_calendar_id.IsEmpty()) return;
  if (result != 0 || event == nullptr) {
    Notify(15, result, nullptr);
    return;
  }
  CalendarEventInfo r = RecordOf(*event);
  ReadCreator(*event, &r);
  r.extraText4 = event->extraText4;
  ReadMeetingData(event->description, &r);
  r.eventSource = CalendarEventSource(event->summary, event->description);
  Notify(15, 0, &r);
}

void CQMGoogleCalenderScheduleHelper::HandleDeleteGoogleCalendarEvent(int32_t result) {
  m_pendingOperation = 0;
  if (m_cached_calendar_id.IsEmpty()) return;
  if (result != 0) {
    Notify(14, result, nullptr);
    return;
  }
  // The number must be read before the event is erased, because the list is its only source. An
  // event with meeting number 123456789 gives the text "123456789"; an id not in the list gives
  // "0".
  const Jvt::CStringW number(std::to_wstring(GetMeetingNumberByEventId(m_eventId)));
  ManualDeleteCalendarItemFromList(m_eventId);
  Notify(14, 0, &number);
}

void CQMGoogleCalenderScheduleHelper::HandlePatchGoogleCalendarEvents(int32_t result) {
  m_pendingOperation = 0;
  if (m_cached_calendar_id.IsEmpty()) return;
  // The batch is over whatever the result, so the list is emptied before the notice and
  // GetPatchList() then returns no events.
  m_patchList.clear();
  Notify(16, result, nullptr);
}

// Answers 0 for an empty or unknown id, and also for an event without an own-service number, so 0
// does not prove that the event is missing.
int64_t CQMGoogleCalenderScheduleHelper::GetMeetingNumberByEventId(const Jvt::CStringW& id) const {
  if (id.IsEmpty()) return 0;
  for (const CalendarEventInfo& e : m_events)
    if (e.id == id) return e.meetNo;
  return 0;
}

void CQMGoogleCalenderScheduleHelper::ManualAddCalendarItemFromList(
    const CalendarEventInfo& record) {
  AddEventInStartOrder(&m_events, record);
}

void CQMGoogleCalenderScheduleHelper::ManualDeleteCalendarItemFromList(const Jvt::CStringW& id) {
  if (id.IsEmpty()) return;
  for (auto it = m_events.begin(); it != m_events.end(); ++it) {
    if (it->id == id) {
      m_events.erase(it);
      // Erasing invalidates the iterator, so the loop must end here; a second event with the same
      // id would stay.
      return;
    }
  }
}

void CQMGoogleCalenderScheduleHelper::TryToUpdateEventsWithLocalPrefProperty(
    const std::vector<CalendarEventInfo>& previous) {
  for (const CalendarEventInfo& p : previous) {
    int64_t status = 0;
    // Only a status that reads as a non-zero number is carried over. A former "1" is written into
    // the new list, while an empty text or "0" leaves the service's value in place.
    if (!Jvt::StringToInt64(Jvt::WideToUTF8(p.ciStatus.view()).view(), &status) || status == 0)
      continue;
    FindEventAndUpdateWithLocalPrefProperty(p);
  }
}

void CQMGoogleCalenderScheduleHelper::FindEventAndUpdateWithLocalPrefProperty(
    const CalendarEventInfo& record) {
  JVT_LOG(1) << "CQMGoogleCalenderScheduleHelper::FindEventAndUpdateWithLocalPrefProperty "
             << record.ciStatus;
  // Matches by event id, so the mark finds its event even if the time or subject changed between
  // the two lists.
  SetCheckInStatusById(&m_events, record.id, record.ciStatus);
}
