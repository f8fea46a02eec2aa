// The Exchange calendar helper's requests and results: authentication, the listing road (find,
// then get), create, delete, single, local and batch updates, sign-out and the notices to the
// user interface.
#include <algorithm>
#include <cwchar>
#include <string>

#include "kestrinptappmodule/PTAppAccessors.h"
#include "kestrinptappmodule/PTApp/KVPTAppSink.h"
#include "kestrinptappmodule/accounts/OrvaAccountManager.h"
#include "kestrinptappmodule/calendar/KVPTMeetingHelper.h"
#include "kestrinptappmodule/calendar/QMOutlookCalenderHelper.h"
#include "kestrinptappmodule/calendar/QMPTMeetingMgrText.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/jvt_time.h"
#include "outside/websvc/kv_webservice.h"

namespace {

using KV_webservice::ExchangeCalendarItem;

// Turns calendar calls into requests on the module's Exchange interface and resumes in the sink
// methods at the end, which pass each result to a Handle method. Listing is a chain in which one
// step's result starts the next: authentication query, find, get. m_state numbers the latest step:
// 1 authentication, 2 find, 3 get, 4 create, 5 delete, 6 single update, 7 batch update, with 0 as
// the resting value. The pending records carry a request's data over to its result, and m_events
// is the local list that successful results and early local changes keep current.
constexpr int32_t kHigherProtocolVersion = 5030;

// Turns the account manager's nullable string pointers into values: null becomes an empty string,
// and surrounding blanks are dropped from a copy, leaving the manager's own string alone.
Jvt::CStringW Trimmed(const Jvt::CStringW* text) {
  if (text == nullptr) return Jvt::CStringW();
  Jvt::CStringW t = *text;
  t.Trim();
  return t;
}

using qmpt_text::Decimal;

// A decimal check-in status: its value, 0 when unreadable.
int64_t CheckInValue(const Jvt::CStringW& text) {
  const std::wstring s = text.str();
  if (s.empty()) return 0;
  wchar_t* end = nullptr;
  const long long v = std::wcstoll(s.c_str(), &end, 10);
  // When no digits were read, end still points at the start and the answer is 0. Text after the
  // digits is ignored: "2x" gives 2, "x2" gives 0.
  return end == s.c_str() ? 0 : v;
}

}  // namespace

CQMOutlookCalenderScheduleHelper::CQMOutlookCalenderScheduleHelper() {
  ClearCalendarEventInfo(&m_pendingCreate);
  ClearCalendarEventInfo(&m_pendingDelete);
  ClearCalendarEventInfo(&m_pendingUpdate);
}

CQMOutlookCalenderScheduleHelper::~CQMOutlookCalenderScheduleHelper() = default;

// ---- what the helper asks of the module and the account manager ----

KV_webservice::ExchangeWebServiceAPI* CQMOutlookCalenderScheduleHelper::Exchange() const {
  // Null at any step of the chain ends in a null interface, so callers test the pointer before
  // each use.
  if (m_webService == nullptr || m_webService->GetMain() == nullptr) return nullptr;
  return m_webService->GetMain()->GetExchangeWebServiceAPI();
}

// Asked before authentication and before a find. Create, delete and the updates don't ask it; they
// stop only on a missing interface or, for create, a missing room e-mail.
bool CQMOutlookCalenderScheduleHelper::CalendarReady() const {
  return m_accountMgr != nullptr && m_accountMgr->IsOutlookExchangeCalendarIntegration() != 0;
}

Jvt::CStringW CQMOutlookCalenderScheduleHelper::GetCurrentRoomEmail() const {
  return m_accountMgr != nullptr && m_accountMgr->GetExchangeRoomEmail() != nullptr
             ? *m_accountMgr->GetExchangeRoomEmail()
             : Jvt::CStringW();
}

Jvt::CStringW CQMOutlookCalenderScheduleHelper::GetResEmailAddress() const {
  return m_accountMgr != nullptr ? Trimmed(m_accountMgr->GetCalendarAccountEmail())
                                 : Jvt::CStringW();
}

Jvt::CStringW CQMOutlookCalenderScheduleHelper::GetImpersonationEmail() const {
  return m_accountMgr != nullptr ? m_accountMgr->GetExchangeImpersonation() : Jvt::CStringW();
}

Jvt::CStringW CQMOutlookCalenderScheduleHelper::GetUserNameWithDomain(
    const Jvt::CStringW& email, const Jvt::CStringW& domain) {
  Jvt::CStringW user;
  if (domain.IsEmpty()) {
    user = email;
  } else {
    const int at = email.Find(L'@');
    // With domain CORP and an e-mail whose local part is room, the name becomes CORP\room. An
    // e-mail without an at sign is used whole after the backslash.
    user = domain + L"\\" + (at < 0 ? email : email.Left(at));
  }
  user.Trim();
  JVT_LOG(1) << "CQMOutlookCalenderScheduleHelper::GetUserNameWithDomain() userName = \"" << user
             << "\"";
  return user;
}

// Collects the account's current sign-in data and hands it to the module. It is called again
// before each request, so a password or token changed since the last one is picked up. Null
// strings go out as empty ones. The callers don't look at the answer, so a 0 from here does not
// stop their request.
int32_t CQMOutlookCalenderScheduleHelper::UpdateEWSConfiguration() {
  if (m_accountMgr == nullptr) return 0;
  const Jvt::CStringW email = GetResEmailAddress();
  JVT_LOG(1) << "CQMOutlookCalenderScheduleHelper::UpdateEWSConfiguration, email = " << email;
  const Jvt::CStringW* password = m_accountMgr->GetExchangePassword();
  const Jvt::CStringW* token = m_accountMgr->GetEWSAccessToken();
  return SetOutlookEWSConfiguration(
      GetUserNameWithDomain(email, Trimmed(m_accountMgr->GetExchangeDomain())),
      password != nullptr ? *password : Jvt::CStringW(), Trimmed(m_accountMgr->GetExchangeEWSUrl()),
      token != nullptr ? *token : Jvt::CStringW());
}

int32_t CQMOutlookCalenderScheduleHelper::SetOutlookEWSConfiguration(
    const Jvt::CStringW& userName, const Jvt::CStringW& password, const Jvt::CStringW& ewsUrl,
    const Jvt::CStringW& accessToken) {
  // The password and the token are secrets: their lengths only.
  JVT_LOG(1) << "CQMOutlookCalenderScheduleHelper::SetOutlookEWSConfiguration userName = "
             << userName << ", password length = " << password.GetLength()
             << ", ewsUrl = " << ewsUrl << ", accessToken length = " << accessToken.GetLength();
  KV_webservice::ExchangeWebServiceAPI* ews = Exchange();
  if (ews == nullptr) return 0;
  return ews->EWS_SetConfiguration(userName, password, ewsUrl, accessToken);
}

int32_t CQMOutlookCalenderScheduleHelper::SetOutlookEWSAuthenticationMethod(int32_t method) {
  KV_webservice::ExchangeWebServiceAPI* ews = Exchange();
  return ews != nullptr ? ews->EWS_SetAuthenticationMethod(method) : 0;
}

void CQMOutlookCalenderScheduleHelper::FireMeetingEvent(int32_t code, int32_t result,
                                                        const Jvt::CStringW* text) {
  JVT_LOG(1) << "CQMOutlookCalenderScheduleHelper::FireMeetingEvent(), ptMeetingEvent = " << code
             << ", result = " << result;
  // Without a UI sink the notice ends with the log line above; nothing is queued for later.
  if (IKVPTAppSink* sink = PTApp_GetUISink()) sink->OnAppEventRecord(code, result, text);
}

// ---- listing ----

int32_t CQMOutlookCalenderScheduleHelper::ListOutlookCalendarEvents() {
  // An authentication query is already out, and its result starts the find by itself. A second
  // query here would only repeat it, so the call answers 1 and leaves.
  if (m_state == 1) {
    JVT_LOG(1) << "CQMOutlookCalenderScheduleHelper::ListOutlookCalendarEvents(), waiting "
                  "authentication";
    return 1;
  }
  // A method other than 0 means authentication has been settled since the last sign-out, so the
  // listing can begin directly with the find.
  if (m_authMethod != 0) return FindCalendarItemAction();
  JVT_LOG(1) << "CQMOutlookCalenderScheduleHelper::ListOutlookCalendarEvents(), start "
                "authentication";
  return StartAuthenticationAction();
}

int32_t CQMOutlookCalenderScheduleHelper::StartAuthenticationAction() {
  if (!CalendarReady()) {
    JVT_LOG(1) << "CQMOutlookCalenderScheduleHelper::StartAuthenticationAction(), account not "
                  "ready!";
    return 0;
  }
  KV_webservice::ExchangeWebServiceAPI* ews = Exchange();
  if (ews == nullptr) return 0;
  // Stays 1 even when the query cannot be sent: listings wait until sign-out.
  m_state = 1;
  UpdateEWSConfiguration();
  return ews->EWS_GetAuthenticationMethods(Jvt::CStringW());
}

void CQMOutlookCalenderScheduleHelper::HandleEWSGetAuthenticationMethods(int32_t result,
                                                                         int32_t flags) {
  // Method 2 needs a successful query with the lowest flag bit clear: result 0 with flags 2 gives
  // 2, while result 0 with flags 3, or any failed query, gives 1. The value is never 0 afterwards,
  // so later listings skip authentication even when this query failed.
  m_authMethod = result == 0 && (flags & 1) == 0 ? 2 : 1;
  SetOutlookEWSAuthenticationMethod(m_authMethod);
  // Leaves the waiting state before the find is tried. If the find stops early, for example for
  // want of a room e-mail, later listings are not held back by a state of 1.
  m_state = 0;
  FindCalendarItemAction();
}

int32_t CQMOutlookCalenderScheduleHelper::FindCalendarItemAction() {
  if (m_accountMgr == nullptr) return 0;
  // Readiness is tested here as well as in StartAuthenticationAction, because the account can
  // change while the query is out and because later listings come straight to this method.
  if (!CalendarReady()) {
    JVT_LOG(1) << "CQMOutlookCalenderScheduleHelper::FindCalendarItemAction(), account cannot "
                  "accesss outlook Exchange Calendar!";
    return 0;
  }
  const Jvt::CStringW room = GetCurrentRoomEmail();
  if (room.IsEmpty()) return 0;
  // Must be set before the find goes out: HandleEWSFindItem ignores a result that arrives in any
  // state other than 2.
  m_state = 2;
  return FindOutlookCalendarItem(room);
}

int32_t CQMOutlookCalenderScheduleHelper::FindOutlookCalendarItem(const Jvt::CStringW& roomEmail) {
  JVT_LOG(1) << "CQMOutlookCalenderScheduleHelper::FindOutlookCalendarItem roomEmail="
             << roomEmail;
  // One find at a time. The mark is taken off by the find's result, or below when the module
  // refuses the request.
  if (m_findItemSent == 1) {
    JVT_LOG(1) << "CQMOutlookCalenderScheduleHelper::FindOutlookCalendarItem EWS_FindItem "
                  "request already send.";
    return 0;
  }
  KV_webservice::ExchangeWebServiceAPI* ews = Exchange();
  if (ews == nullptr) return 0;
  // Set before the call rather than after it, so that a result delivered during the call could
  // still clear it. Setting it afterwards would then leave it on and block later finds.
  m_findItemSent = 1;
  UpdateEWSConfiguration();
  const int32_t sent = ews->EWS_FindItem(roomEmail, Jvt::CStringW(), GetImpersonationEmail());
  // A find the module did not take gets no result to clear the mark.
  if (sent == 0) m_findItemSent = 0;
  return sent;
}

void CQMOutlookCalenderScheduleHelper::HandleEWSFindItem(
    int32_t result, const std::vector<ExchangeCalendarItem>& items) {
  // Cleared before any early return, since the request is answered whatever happens to its result;
  // otherwise no further find could be sent.
  m_findItemSent = 0;
  JVT_LOG(1) << "CQMOutlookCalenderScheduleHelper::HandleEWSFindItem(), result = " << result
             << ", state = " << m_state << ", count = " << items.size();
  // Another step, or a sign-out, has taken over since the find was sent. The result is then
  // dropped without a notice and the event list stays as it is.
  if (m_state != 2) return;
  if (result == kHigherProtocolVersion) {
    JVT_LOG(1) << "CQMOutlookCalenderScheduleHelper::HandleEWSFindItem(), server support "
                  "protocol of higher version. List events again.";
    // State 2 is reached only with an authentication method chosen, so this call goes straight to
    // a new find. The mark cleared at the top lets that find be sent.
    m_state = 0;
    ListOutlookCalendarEvents();
    return;
  }
  // On an error the last known events stay in the list, and the user interface gets the error code
  // with notice 17.
  if (result != 0) {
    m_state = 0;
    JVT_LOG(1) << "CQMOutlookCalenderScheduleHelper::HandleEWSFindItem(), other errors, not "
                  "clear calendar event. result = "
               << result;
    FireMeetingEvent(17, result, nullptr);
    return;
  }
  // Success with no items means the room's calendar is empty, so the list is emptied here and no
  // get request follows. An error, by contrast, leaves the list alone.
  if (items.empty()) {
    m_events.clear();
    FireMeetingEvent(17, 0, nullptr);
    return;
  }
  // The found items only name what to fetch. The events are built from the get result, not from
  // these.
  GetCalendarItemsAction(items);
}

int32_t CQMOutlookCalenderScheduleHelper::GetCalendarItemsAction(
    const std::vector<ExchangeCalendarItem>& items) {
  m_state = 3;
  return GetOutLookCalendarItems(items);
}

int32_t CQMOutlookCalenderScheduleHelper::GetOutLookCalendarItems(
    const std::vector<ExchangeCalendarItem>& items) {
  JVT_LOG(1) << "CQMOutlookCalenderScheduleHelper::GetOutLookCalendarItems, count = "
             << items.size();
  KV_webservice::ExchangeWebServiceAPI* ews = Exchange();
  if (ews == nullptr) return 0;
  UpdateEWSConfiguration();
  const int32_t sent = ews->EWS_GetItems(items, Jvt::CStringW(), GetImpersonationEmail());
  // Only accepted requests are counted, because each count is taken back by one result. Counting a
  // refused one would make the number noted at sign-out too high, and a result of the next account
  // would be dropped in its place.
  if (sent != 0) ++m_itemsOutstanding;
  return sent;
}

void CQMOutlookCalenderScheduleHelper::HandleEWSGetItems(
    int32_t result, const std::vector<ExchangeCalendarItem>& items) {
  if (m_itemsOutstanding > 0) --m_itemsOutstanding;
  // Example: two gets are out at sign-out and a third is sent afterwards. The outstanding count is
  // 3 and the count from before sign-out is 2, so the first two results are dropped and the third
  // fills the list. A dropped result returns before m_state is touched, so it can't disturb the
  // step now under way.
  if (m_itemsBeforeSignOut > 0) {
    --m_itemsBeforeSignOut;
    JVT_LOG(1) << "CQMOutlookCalenderScheduleHelper::HandleEWSGetItems(), result of a listing "
                  "before sign-out dropped";
    return;
  }
  m_state = 0;
  // A failed or empty get keeps the present list and the pending records; only the notice below
  // goes out, with the result as it came.
  if (result == 0 && !items.empty()) {
    ClearCalendarEventInfo(&m_pendingCreate);
    ClearCalendarEventInfo(&m_pendingDelete);
    GetOutDataFromList(items);
    // Runs after the list is rebuilt and before the notice, so the meeting items are brought in
    // line before the user interface hears of the new list.
    if (IKVPTMeetingHelper* mgr = PTApp_GetMeetingHelper()) mgr->SyncupEventInfoToMeetingItem();
  }
  FireMeetingEvent(17, result, nullptr);
}

void CQMOutlookCalenderScheduleHelper::HandleEWSGetItem(int32_t result) {
  FireMeetingEvent(17, result, nullptr);
}

void CQMOutlookCalenderScheduleHelper::GetOutDataFromList(
    const std::vector<ExchangeCalendarItem>& items) {
  // The old list is kept until the end of the method, because its check-in statuses are carried
  // over into the new events.
  const std::vector<CalendarEventInfo> old = std::move(m_events);
  m_events.clear();
  for (const ExchangeCalendarItem& item : items) {
    CalendarEventInfo e;
    e.id = item.itemId;
    e.changeKey = item.changeKey;
    e.subject = item.subject;
    e.startTime = item.start;
    e.endTime = item.end;
    e.location = item.location;
    // The organizer is taken as the creator too. SetLatestScheduceSuccItemData later relies on
    // createEmail and createName from here to find a name for a newly created event.
    e.createEmail = e.organizerEmail = item.organizerEmail;
    e.createName = e.organizerName = item.organizerName;
    // Exactly these two sensitivity texts mark an event private; any other text, an empty one
    // included, gives 0.
    e.isPrivate = item.sensitivity == Jvt::CStringW(L"Private") ||
                          item.sensitivity == Jvt::CStringW(L"Confidential")
                      ? 1
                      : 0;
    e.eventSource = CalendarEventSource(item.subject, item.body);
    e.extraText2 = item.extraText2;
    e.ciStatus = item.checkInStatus;
    e.extraText4 = item.extraText4;
    e.extraTextSet = item.extraTextSet;
    e.legacyFreeBusyStatus = item.legacyFreeBusyStatus;
    e.isAllDayEvent = item.isAllDayEvent;
    auto readMeetingData = [this, &e](const Jvt::CStringW& text) {
      ParseEventContentsFromEWSCalendar(text, e.meetPersonalLink, e.meetNo, e.thirdpartyMeetNo,
                                        e.meetPassword, e.serviceProvider, e.thirdpartyPhoneNumbers,
                                        e.thirdpartyMeetSipAddress, e.thirdpartyMeetH323Address);
    };
    readMeetingData(item.body);
    // The body has precedence. The location is read only when the body gave no meeting, and it
    // writes into the same event fields.
    if (NoMeetingFound(e)) readMeetingData(item.location);
    JVT_LOG(1) << "[CQMOutlookCalenderScheduleHelper::GetOutDataFromList] success to parse meet "
                  "no from event: "
               << e.subject << ", createName: " << e.createName
               << ", createEmail: " << e.createEmail << ", location: " << e.location
               << ", legacyFreeBusyStatus: " << e.legacyFreeBusyStatus
               << ", isAllDayEvent: " << e.isAllDayEvent;
    m_events.push_back(std::move(e));
  }
  // Has to come after the loop, since it looks for the old events among the new ones.
  TryToUpdateEventsWithLocalPrefProperty(old);
}

void CQMOutlookCalenderScheduleHelper::TryToUpdateEventsWithLocalPrefProperty(
    const std::vector<CalendarEventInfo>& old) {
  for (const CalendarEventInfo& o : old) {
    // A status that is empty, unreadable or 0 is not carried over, so the value the server sent
    // stays. Any other old status, such as "2", is applied again to the event with the same id.
    if (CheckInValue(o.ciStatus) == 0) continue;
    JVT_LOG(1) << "CQMOutlookCalenderScheduleHelper::TryToUpdateEventsWithLocalPrefProperty "
                  "ciStatus "
               << o.ciStatus;
    FindEventAndUpdateWithLocalPrefProperty(o);
  }
}

void CQMOutlookCalenderScheduleHelper::FindEventAndUpdateWithLocalPrefProperty(
    const CalendarEventInfo& old) {
  // Only the id is passed, not the change key, so an event whose key differs between two listings
  // can still be found.
  SetCheckInStatusById(&m_events, old.id, old.ciStatus);
}

// ---- creating ----

int32_t CQMOutlookCalenderScheduleHelper::CreateOutlookCalendarEvent(
    const Jvt::CStringW& body, const Jvt::Time& start, const Jvt::Time& end,
    const Jvt::CStringW& subject, int32_t checkInStatus, int32_t flag,
    const Jvt::CStringW& scheduledBy, const std::vector<Jvt::CStringW>& attendees) {
  // The record is filled before the request goes out, because the result brings only an id and a
  // change key. Everything else the local list shows about the new event comes from this record.
  SetLatestScheduceSuccItemData(body, start, end, subject, checkInStatus);
  return CreateCalendarItemAction(body, start, end, subject, checkInStatus, flag, scheduledBy,
                                  attendees);
}

bool CQMOutlookCalenderScheduleHelper::SetLatestScheduceSuccItemData(
    const Jvt::CStringW& body, const Jvt::Time& start, const Jvt::Time& end,
    const Jvt::CStringW& subject, int32_t checkInStatus) {
  // A fresh record: one kept from an earlier create would lend it that create's password.
  m_pendingCreate = CalendarEventInfo();
  m_pendingCreate.eventSource = CalendarEventSource(subject, body);
  // With source 0 the rest of the record stays blank, and the sink then doesn't attach the new id
  // to it. The request itself is still sent, as the caller doesn't use this answer.
  if (m_pendingCreate.eventSource == 0) return false;
  m_pendingCreate.subject = subject;
  m_pendingCreate.startTime = TimeToEventText(start);
  m_pendingCreate.endTime = TimeToEventText(end);
  m_pendingCreate.createEmail = GetResEmailAddress();
  if (!m_pendingCreate.createEmail.IsEmpty()) {
    // Borrows the display name from the first listed event that has the same creator e-mail and a
    // name. Without such an event the name stays empty.
    for (const CalendarEventInfo& e : m_events) {
      if (e.createEmail == m_pendingCreate.createEmail && !e.createName.IsEmpty()) {
        m_pendingCreate.createName = e.createName;
        break;
      }
    }
  }
  ParseOrvaMeetingNumberFromEWSCalendar(m_pendingCreate.meetNo, body,
                                        m_pendingCreate.meetPersonalLink);
  // A password is looked for only when the body held an own meeting, by number or by personal
  // link.
  if (m_pendingCreate.meetNo != 0 || !m_pendingCreate.meetPersonalLink.IsEmpty())
    ParseOrvaMeetingPasswordFromGoogleCalendar(body, m_pendingCreate.meetPassword);
  m_pendingCreate.ciStatus = Decimal(checkInStatus);
  return true;
}

int32_t CQMOutlookCalenderScheduleHelper::CreateCalendarItemAction(
    const Jvt::CStringW& body, const Jvt::Time& start, const Jvt::Time& end,
    const Jvt::CStringW& subject, int32_t checkInStatus, int32_t flag,
    const Jvt::CStringW& scheduledBy, const std::vector<Jvt::CStringW>& attendees) {
  const Jvt::CStringW room = GetCurrentRoomEmail();
  // Both early returns leave m_state alone, so a create that can't be sent does not interrupt
  // another step.
  if (room.IsEmpty()) return 0;
  KV_webservice::ExchangeWebServiceAPI* ews = Exchange();
  if (ews == nullptr) return 0;
  m_state = 4;
  JVT_LOG(1) << "CQMOutlookCalenderScheduleHelper::CreateOutlookCalendarItem, body = "
             << body.GetLength() << " characters, subject = " << subject
             << ", roomEmail = " << room << ", ciStatus = " << m_pendingCreate.ciStatus
             << ", scheduledBy = " << scheduledBy << ", attendees = " << attendees.size();
  UpdateEWSConfiguration();
  return ews->EWS_CreateItem(body, start, end, room, Jvt::CStringW(), subject, checkInStatus,
                             GetImpersonationEmail(), flag, scheduledBy, attendees);
}

void CQMOutlookCalenderScheduleHelper::HandleEWSCreateItem(int32_t result) {
  // Puts the new event into the local list straight away, without waiting for the next listing. A
  // failed create adds nothing.
  if (result == 0) ManualAddCalendarItemFromList();
  // Read before the record is reset on the next line; the notice below still needs the number.
  const int64_t number = m_pendingCreate.meetNo;
  m_pendingCreate = CalendarEventInfo();
  m_state = 0;
  const Jvt::CStringW text = Decimal(number);
  // The text is a local variable passed by pointer, so the receiver may use it only during the
  // call.
  FireMeetingEvent(18, result, &text);
}

void CQMOutlookCalenderScheduleHelper::ManualAddCalendarItemFromList() {
  AddEventInStartOrder(&m_events, m_pendingCreate);
}

// ---- deleting ----

int32_t CQMOutlookCalenderScheduleHelper::DeleteOutlookCalendarEvent(
    const Jvt::CStringW& id, const Jvt::CStringW& changeKey, int32_t deletingRecurringEvent) {
  JVT_LOG(1) << "CQMOutlookCalenderScheduleHelper::DeleteOutlookCalendarEvent() id=" << id
             << "  changeKey=" << changeKey;
  m_pendingDelete.id = id;
  m_pendingDelete.changeKey = changeKey;
  // ManualDeleteCalendarItemFromList acts only on a record with source 1; without this line the
  // deleted event would stay in the local list.
  m_pendingDelete.eventSource = 1;
  return DeleteCalendarItemAction(deletingRecurringEvent);
}

int32_t CQMOutlookCalenderScheduleHelper::DeleteCalendarItemAction(int32_t deletingRecurringEvent) {
  KV_webservice::ExchangeWebServiceAPI* ews = Exchange();
  if (ews == nullptr) return 0;
  m_state = 5;
  JVT_LOG(1) << "CQMOutlookCalenderScheduleHelper::DeleteOutlookCalendarItem id = "
             << m_pendingDelete.id << ", changeKey = " << m_pendingDelete.changeKey
             << ", deletingRecurringEvent = " << deletingRecurringEvent;
  UpdateEWSConfiguration();
  const Jvt::CStringW impersonation = GetImpersonationEmail();
  // Both kinds of delete use the same pending record and end in the same result handler, which
  // takes one entry off the local list.
  return deletingRecurringEvent != 0
             ? ews->EWS_DeleteRecurringItem(m_pendingDelete.id, m_pendingDelete.changeKey,
                                            Jvt::CStringW(), impersonation)
             : ews->EWS_DeleteItem(m_pendingDelete.id, m_pendingDelete.changeKey, Jvt::CStringW(),
                                   impersonation);
}

void CQMOutlookCalenderScheduleHelper::HandleEWSDeleteItem(int32_t result) {
  int64_t number = 0;
  // The meeting number is looked up while the event is still listed. Removing the event first
  // would make notice 21 carry "0", which is also what it carries when no listed event matches.
  if (!m_pendingDelete.id.IsEmpty() && !m_pendingDelete.changeKey.IsEmpty()) {
    for (const CalendarEventInfo& e : m_events) {
      if (e.id == m_pendingDelete.id && e.changeKey == m_pendingDelete.changeKey) {
        number = e.meetNo;
        break;
      }
    }
  }
  if (result == 0) ManualDeleteCalendarItemFromList();
  // Emptied on failure as well, so a later delete result finds no id here and removes nothing.
  ClearCalendarEventInfo(&m_pendingDelete);
  m_state = 0;
  const Jvt::CStringW text = Decimal(number);
  FireMeetingEvent(21, result, &text);
}

void CQMOutlookCalenderScheduleHelper::ManualDeleteCalendarItemFromList() {
  // Events in the list may have an empty id or change key; without this check a blank record could
  // match one of them.
  if (m_pendingDelete.eventSource != 1 || m_pendingDelete.id.IsEmpty() ||
      m_pendingDelete.changeKey.IsEmpty())
    return;
  for (auto it = m_events.begin(); it != m_events.end(); ++it) {
    if (it->id == m_pendingDelete.id && it->changeKey == m_pendingDelete.changeKey) {
      m_events.erase(it);
      // Erasing invalidates the iterator, so the loop must end here. At most one event is removed.
      return;
    }
  }
}

// ---- updating ----

int32_t CQMOutlookCalenderScheduleHelper::UpdateEWSOutlookCalendarEvent(
    const Jvt::CStringW& id, const Jvt::CStringW& changeKey, const Jvt::CStringW& name,
    const Jvt::CStringW& value) {
  JVT_LOG(1) << "CQMOutlookCalenderScheduleHelper::UpdateEWSOutlookCalendarEvent()  id=" << id
             << "  changeKey=" << changeKey;
  SetPendingUpdate(id, changeKey, name, value);
  // The local list takes the new check-in status before the server answers, so readers of the list
  // see it at once. The result handler doesn't touch that value again.
  UpdateEventDataInAdvance();
  return UpdateCalendarItemAction();
}

void CQMOutlookCalenderScheduleHelper::UpdateEventDataInAdvance() {
  // Check-in status is the only property with a local copy to change here; other properties go to
  // the server alone.
  if (m_updatePropertyName != Jvt::CStringW(kCheckInProperty)) return;
  JVT_LOG(1) << "CQMOutlookCalenderScheduleHelper::UpdateEventDataInAdvance(): id = "
             << m_pendingUpdate.id << ", ciStatus = " << m_updatePropertyValue;
  SetCheckInStatusById(&m_events, m_pendingUpdate.id, m_updatePropertyValue);
}

int32_t CQMOutlookCalenderScheduleHelper::UpdateCalendarItemAction() {
  m_state = 6;
  int32_t sent = 0;
  JVT_LOG(1) << "CQMOutlookCalenderScheduleHelper::UpdateOutlookCalendarItem id = "
             << m_pendingUpdate.id << ", changeKey = " << m_pendingUpdate.changeKey;
  if (KV_webservice::ExchangeWebServiceAPI* ews = Exchange()) {
    UpdateEWSConfiguration();
    sent = ews->EWS_UpdateItem(m_updatePropertyName, m_updatePropertyValue, Jvt::CStringW(),
                               m_pendingUpdate.id, m_pendingUpdate.changeKey, Jvt::CStringW(),
                               GetImpersonationEmail());
  }
  // The request was refused or there is no interface, so no sink call will follow. For the
  // check-in property the change is then finished locally, which also sends notice 19 and ends
  // state 6.
  if (sent == 0 && m_updatePropertyName == Jvt::CStringW(kCheckInProperty))
    return UpdateCalendarLocalItemAction();
  return sent;
}

int32_t CQMOutlookCalenderScheduleHelper::UpdateEWSOutlookCalendarLocalEvent(
    const Jvt::CStringW& id, const Jvt::CStringW& changeKey, const Jvt::CStringW& name,
    const Jvt::CStringW& value) {
  JVT_LOG(1) << "CQMOutlookCalenderScheduleHelper::UpdateEWSOutlookCalendarLocalEvent()  id="
             << id << "  changeKey=" << changeKey;
  // This road never calls the module: the change is made in the local list and reported directly.
  SetPendingUpdate(id, changeKey, name, value);
  return UpdateCalendarLocalItemAction();
}

void CQMOutlookCalenderScheduleHelper::SetPendingUpdate(const Jvt::CStringW& id,
                                                        const Jvt::CStringW& changeKey,
                                                        const Jvt::CStringW& name,
                                                        const Jvt::CStringW& value) {
  m_pendingUpdate.id = id;
  m_pendingUpdate.changeKey = changeKey;
  m_updatePropertyName = name;
  m_updatePropertyValue = value;
}

int32_t CQMOutlookCalenderScheduleHelper::UpdateCalendarLocalItemAction() {
  const int32_t outcome = UpdateOutlookCalendarLocalItem();
  // Called directly because a local change has no server result. The outcome passed on is 1 when
  // an event matched and 0 when none did.
  HandleEWSUpateItem(outcome);
  return outcome;
}

int32_t CQMOutlookCalenderScheduleHelper::UpdateOutlookCalendarLocalItem() {
  if (m_updatePropertyName != Jvt::CStringW(kCheckInProperty)) return 0;
  int32_t matched = 0;
  for (CalendarEventInfo& e : m_events) {
    // Both id and change key must match here, and the loop goes on after a match, so duplicates of
    // the event are changed too.
    if (e.id == m_pendingUpdate.id && e.changeKey == m_pendingUpdate.changeKey) {
      e.ciStatus = m_updatePropertyValue;
      matched = 1;
    }
  }
  return matched;
}

void CQMOutlookCalenderScheduleHelper::HandleEWSUpateItem(int32_t result) {
  ClearCalendarEventInfo(&m_pendingUpdate);
  // A local update can run while another step is under way. During a get, for example, m_state is
  // 3 and must stay so; only the update's own state 6 is ended.
  if (m_state == 6) m_state = 0;
  FireMeetingEvent(19, result, nullptr);
}

int32_t CQMOutlookCalenderScheduleHelper::UpdateEWSOutlookCalendarEvents(
    const std::vector<CalendarEventInfo>& events) {
  // The caller's events are copied, since both the early local change and the request below are
  // built from this member.
  m_pendingUpdates = events;
  UpdateEventsDataInAdvance();
  return UpdateCalendarItemsAciton();
}

void CQMOutlookCalenderScheduleHelper::UpdateEventsDataInAdvance() {
  ApplyPatchesInAdvance(m_pendingUpdates, &m_events);
}

int32_t CQMOutlookCalenderScheduleHelper::UpdateCalendarItemsAciton() {
  m_state = 7;
  KV_webservice::ExchangeWebServiceAPI* ews = Exchange();
  if (ews == nullptr) return 0;
  UpdateEWSConfiguration();
  std::vector<ExchangeCalendarItem> items;
  // Mirrors the field copying in GetOutDataFromList in the other direction. Body and sensitivity
  // are not filled in, and the parsed meeting data is not sent.
  for (const CalendarEventInfo& e : m_pendingUpdates) {
    ExchangeCalendarItem i;
    i.itemId = e.id;
    i.changeKey = e.changeKey;
    i.subject = e.subject;
    i.start = e.startTime;
    i.end = e.endTime;
    i.location = e.location;
    i.organizerEmail = e.organizerEmail;
    i.organizerName = e.organizerName;
    i.extraText2 = e.extraText2;
    i.checkInStatus = e.ciStatus;
    i.extraText4 = e.extraText4;
    i.extraTextSet = e.extraTextSet;
    i.legacyFreeBusyStatus = e.legacyFreeBusyStatus;
    i.isAllDayEvent = e.isAllDayEvent;
    items.push_back(std::move(i));
  }
  return ews->EWS_UpdateItems(items, GetImpersonationEmail());
}

void CQMOutlookCalenderScheduleHelper::HandleEWSUpdateItem(int32_t result) {
  // One result closes the whole batch, whether it succeeded or failed, and the single notice 20
  // reports it.
  m_pendingUpdates.clear();
  m_state = 0;
  FireMeetingEvent(20, result, nullptr);
}

void CQMOutlookCalenderScheduleHelper::HandleLogout() {
  m_state = 0;
  m_events.clear();
  // With no method chosen, the next listing has to authenticate again, this time with the new
  // account's data.
  m_authMethod = 0;
  ClearCalendarEventInfo(&m_pendingCreate);
  ClearCalendarEventInfo(&m_pendingDelete);
  // Assigned, not added, because the outstanding count still includes results already due to be
  // dropped. With one such result and one newer request, a second sign-out sets 2; adding would
  // give 3 and swallow a later listing.
  m_itemsBeforeSignOut = m_itemsOutstanding;
}

// ---- the sink ----

void CQMOutlookCalenderScheduleHelper::Sink_EWS_Autodiscover(const void*, int32_t result,
                                                             const Jvt::CStringW& url,
                                                             const Jvt::CStringW&) {
  // The discovered address is only logged; no state changes and no request follows.
  JVT_LOG(1) << "[CQMOutlookCalenderScheduleHelper::Sink_EWS_Autodiscover] result=" << result;
  JVT_LOG(1) << "CQMOutlookCalenderScheduleHelper::HandleEWSAutodiscover(), result = " << result
             << ", url = " << url;
}
void CQMOutlookCalenderScheduleHelper::Sink_EWS_GetAuthenticationMethods(const void*,
                                                                         int32_t result,
                                                                         int32_t flags) {
  JVT_LOG(1) << "[CQMOutlookCalenderScheduleHelper::Sink_EWS_GetAuthenticationMethods] result="
             << result;
  HandleEWSGetAuthenticationMethods(result, flags);
}
void CQMOutlookCalenderScheduleHelper::Sink_EWS_FindItem(
    const void*, int32_t result, const std::vector<ExchangeCalendarItem>& items) {
  JVT_LOG(1) << "[CQMOutlookCalenderScheduleHelper::Sink_EWS_FindItem] result=" << result;
  HandleEWSFindItem(result, items);
}
void CQMOutlookCalenderScheduleHelper::Sink_EWS_GetItem(const void*, int32_t result,
                                                        const ExchangeCalendarItem&) {
  JVT_LOG(1) << "[CQMOutlookCalenderScheduleHelper::Sink_EWS_GetItem] result=" << result;
  HandleEWSGetItem(result);
}
void CQMOutlookCalenderScheduleHelper::Sink_EWS_GetItems(
    const void*, int32_t result, const std::vector<ExchangeCalendarItem>& items) {
  JVT_LOG(1) << "[CQMOutlookCalenderScheduleHelper::Sink_EWS_GetItems] result=" << result;
  HandleEWSGetItems(result, items);
}
void CQMOutlookCalenderScheduleHelper::Sink_EWS_CreateItem(const void*, int32_t result,
                                                           const Jvt::CStringW& id,
                                                           const Jvt::CStringW& changeKey) {
  JVT_LOG(1) << "[CQMOutlookCalenderScheduleHelper::Sink_EWS_CreateItem] result=" << result;
  // The id and change key must be in the record before HandleEWSCreateItem adds it to the list,
  // because later deletes and updates find the event by them. A record with source 0 was left
  // blank and gets neither.
  if (result == 0 && m_pendingCreate.eventSource != 0) {
    m_pendingCreate.id = id;
    m_pendingCreate.changeKey = changeKey;
  }
  HandleEWSCreateItem(result);
}
void CQMOutlookCalenderScheduleHelper::Sink_EWS_UpdateItem(const void*, int32_t result,
                                                           const Jvt::CStringW&,
                                                           const Jvt::CStringW&) {
  JVT_LOG(1) << "[CQMOutlookCalenderScheduleHelper::Sink_EWS_UpdateItem] result=" << result;
  // Two handlers have nearly the same name: HandleEWSUpateItem ends a single update with notice
  // 19, while HandleEWSUpdateItem ends a batch with notice 20.
  HandleEWSUpateItem(result);
}
void CQMOutlookCalenderScheduleHelper::Sink_EWS_UpdateItems(const void*, int32_t result,
                                                            int32_t) {
  JVT_LOG(1) << "[CQMOutlookCalenderScheduleHelper::Sink_EWS_UpdateItems] result=" << result;
  HandleEWSUpdateItem(result);
}
void CQMOutlookCalenderScheduleHelper::Sink_EWS_DeleteItem(const void*, int32_t result) {
  JVT_LOG(1) << "[CQMOutlookCalenderScheduleHelper::Sink_EWS_DeleteItem] result=" << result;
  HandleEWSDeleteItem(result);
}
