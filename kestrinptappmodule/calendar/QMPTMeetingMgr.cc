// The meeting manager: construction, logout and teardown, the meeting list and its order, the
// lookups, the room calendar's status, the upcoming-meeting check, the forwarding slots and the
// slots that later changes build.
#include "kestrinptappmodule/calendar/QMPTMeetingMgr.h"

#include <algorithm>
#include <cstdlib>
#include <cwchar>
#include <new>

#include "kestrinptappmodule/PTApp/KVPTAppRecords.h"
#include "kestrinptappmodule/PTAppAccessors.h"
#include "kestrinptappmodule/accounts/OrvaAccountManager.h"
#include "kestrinptappmodule/calendar/CalendarHelpersTesting.h"
#include "kestrinptappmodule/calendar/EventTimeText.h"
#include "kestrinptappmodule/calendar/QMGoogleCalenderHelper.h"
#include "kestrinptappmodule/calendar/QMOutlookCalenderHelper.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/jvt_time.h"
#include "outside/jvt/meeting_store.h"
#include "outside/websvc/kv_webservice.h"

namespace {

// Read by the constructor alone, so it must be set before a manager is built; a manager that
// already has its helpers keeps them. It stays on until it is switched off again.
bool g_failHelperCreation = false;

// Gives a listed item back to the module that made it; without the module the item goes
// through its own destroy slot, so that nothing leaks.
void DestroyListedItem(KV_webservice::IMeetingItem* item) {
  if (item == nullptr) return;
  KV_webservice::IKVWebServiceAPI* ws = PTApp_GetKVWebService();
  KV_webservice::IKVWebServiceMeeting* factory = ws != nullptr ? ws->GetMeeting() : nullptr;
  if (factory != nullptr) {
    factory->DestroyMeetingItem(item);
  } else {
    item->Release();
  }
}

// The item is dereferenced unchecked, so callers rule out null first.
bool IsRecurring(const KV_webservice::IMeetingItem* item) { return item->GetMeetingType() == 3; }

}  // namespace

void FailCalendarHelperCreationForTesting(bool on) { g_failHelperCreation = on; }

CQMPTMeetingMgr::CQMPTMeetingMgr() {
  m_lastListTime = Jvt::CTime::GetTickCount();
  // A failed allocation, or the test switch, leaves the pointer null instead of throwing. The
  // manager still works then, because the forwarding slots and the status code test each helper
  // before they use it.
  if (!g_failHelperCreation) m_googleHelper = new (std::nothrow) CQMGoogleCalenderScheduleHelper();
  // The index is the meaning of a label, so the slots must not be renumbered. Slots 1 and 2 get no
  // text here; SetChatLabelTexts can later replace all seven.
  m_chatLabels[0] = L"(privately)";
  m_chatLabels[3] = L"From";
  m_chatLabels[6] = L"To";
  m_chatLabels[4] = L"All Panelists";
  m_chatLabels[5] = L" and  All Panelists";
  if (!g_failHelperCreation) m_exchangeHelper = new (std::nothrow) CQMOutlookCalenderScheduleHelper();
}

// The meeting items are the application object's to clear first (ClearList at termination).
CQMPTMeetingMgr::~CQMPTMeetingMgr() {
  // The call-out client must not outlive its sink.
  CQMPTMeetingMgr::StopRoomCallout();
  delete m_googleHelper;
  m_googleHelper = nullptr;
  delete m_exchangeHelper;
  m_exchangeHelper = nullptr;
  // A meeting that never ended leaves its history item with us: give it back to the store.
  if (m_currentHistoryItem != nullptr) {
    // The store may already be gone at teardown. The item is then not handed back, and the pointer
    // is dropped either way.
    if (Jvt::IQMMeetingHistoryData* store = Jvt::GetMeetingHistoryData()) {
      store->ReleaseItem(m_currentHistoryItem);
    }
    m_currentHistoryItem = nullptr;
  }
}

// ---- the meeting list ----

int32_t CQMPTMeetingMgr::GetMeetingCount() { return static_cast<int32_t>(m_meetings.size()); }

// The pointer is borrowed: the list keeps ownership, and ClearList, RefreshList or RemoveByNumber
// can end the item's life. An index also loses its meaning after a sort, so don't keep it across a
// refresh.
CQMPTMeetingMgr::Item* CQMPTMeetingMgr::GetMeetingAt(int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= m_meetings.size()) return nullptr;
  return m_meetings[static_cast<size_t>(index)];
}

// Returns the first match in list order, or null. The pointer is borrowed, as with GetMeetingAt.
CQMPTMeetingMgr::Item* CQMPTMeetingMgr::GetMeetingById(const Jvt::CStringW& id) {
  for (Item* item : m_meetings) {
    if (item != nullptr && item->GetMeetingID() == id) return item;
  }
  return nullptr;
}

// An item that uses the PMI answers to two numbers, any other item to its meeting number alone.
// With original number 111 and meeting number 222, a PMI item is found by both, while a non-PMI
// item is found by 222 but not by 111. The first match in list order wins, so sorting can decide
// between items that share a number.
CQMPTMeetingMgr::Item* CQMPTMeetingMgr::GetMeetingByNumber(int64_t number) {
  for (Item* item : m_meetings) {
    if (item == nullptr) continue;
    if (item->IsUsePMI() != 0) {
      if (item->GetOriginalMeetingNumber() == number || item->GetMeetingNumber() == number) {
        return item;
      }
    } else if (item->GetMeetingNumber() == number) {
      return item;
    }
  }
  return nullptr;
}

CQMPTMeetingMgr::Item* CQMPTMeetingMgr::GetMeetingByNumberText(const Jvt::CStringW& number) {
  if (number.IsEmpty()) return nullptr;
  // Parsing is decimal and stops at the first character that is no digit, so "123-456" looks up
  // 123. Text without leading digits becomes 0, and the search then runs for 0.
  return GetMeetingByNumber(static_cast<int64_t>(std::wcstoll(number.GetString(), nullptr, 10)));
}

// Takes over the pointer itself, and ClearList later destroys it, so the caller must not free the
// item or add it twice. The item goes to the end; sorting is left to SortMeetingListAndNotify.
void CQMPTMeetingMgr::AddToList(Item* item) {
  if (item != nullptr) m_meetings.push_back(item);
}

void CQMPTMeetingMgr::ClearList() {
  std::vector<Item*> items;
  // The member list is emptied before the first item is destroyed, so code that calls back into
  // the manager meanwhile sees an empty list and no dying pointers.
  items.swap(m_meetings);
  for (Item* item : items) DestroyListedItem(item);
}

// Takes out every match, not just the first. A PMI item goes by its original number alone: with
// original 111 and meeting number 222 it survives a removal of 222 and leaves on 111. A non-PMI
// item goes by either number. The remaining items keep their order, and no sort or notification
// follows.
void CQMPTMeetingMgr::RemoveByNumber(int64_t number) {
  for (auto it = m_meetings.begin(); it != m_meetings.end();) {
    Item* item = *it;
    const bool match =
        item != nullptr && ((item->GetMeetingNumber() == number && item->IsUsePMI() == 0) ||
                            item->GetOriginalMeetingNumber() == number);
    if (match) {
      // The entry leaves the list before its item is released, so the list never holds a released
      // pointer. erase already yields the next position, which is why this branch doesn't advance
      // the iterator.
      it = m_meetings.erase(it);
      item->Release();
    } else {
      ++it;
    }
  }
}

// Replaces the whole list and takes ownership of the non-null items passed in. With a null array
// or no account manager it returns early: the old list stays, and the items are still the
// caller's. A non-null array with count 0 empties the list.
void CQMPTMeetingMgr::RefreshList(Item* const* items, int32_t count) {
  COrvaAccountManager* acct = PTApp_GetAccountManager();
  if (items == nullptr || acct == nullptr) return;
  // This destroys the old items before the new ones are read, so the array must not contain
  // pointers that are still on the list.
  ClearList();
  const Jvt::CStringW myId = acct->GetUserID();
  Jvt::CStringW audioText;
  bool found = false;
  for (int32_t i = 0; i < count; ++i) {
    Item* item = items[i];
    if (item == nullptr) continue;
    // If several personal meetings arrive, the last one sets the number; if none does, the earlier
    // number stays.
    if (item->IsPersonalMeeting() != 0) m_pmiNumber = item->GetMeetingNumber();
    // Only meetings hosted by the signed-in user count here. When several carry third-party audio,
    // the text of the last one is used.
    if (item->IsThirdPartyAudio() != 0 && item->GetHostId() == myId) {
      found = true;
      audioText = item->GetThirdPartyAudioInfo();
    }
    AddToList(item);
  }
  // The account is written only when such a meeting was found and its text differs. A list without
  // one therefore leaves the stored text alone, and an unchanged refresh causes no write.
  if (count > 0 && found && !(*acct->GetOtherTeleConfInfo() == audioText)) {
    acct->SetOtherTeleConfInfo(audioText);
  }
  SortMeetingListAndNotify();
}

// Compares level by level and goes on only while the two are equal: personal meetings first, then
// flagged ones, then recurring ones, then the earlier start, then the topic without regard to
// case. Two plain meetings starting at 1000 and 2000 are settled by time; if both start at 1000,
// "alpha" comes before "Beta". Equal items must give false both ways, or the sort's behaviour is
// undefined.
bool CQMPTMeetingMgr::ComesBefore(Item* a, Item* b) {
  if (a == nullptr || b == nullptr) return false;
  const bool pa = a->IsPersonalMeeting() != 0, pb = b->IsPersonalMeeting() != 0;
  if (pa != pb) return pa;
  const bool fa = a->GetOrderingFlag() != 0, fb = b->GetOrderingFlag() != 0;
  if (fa != fb) return fa;
  const bool ra = IsRecurring(a), rb = IsRecurring(b);
  if (ra != rb) return ra;
  // Both items are of the same kind by now, so testing one is enough. Recurring meetings skip the
  // start time and are ordered by topic.
  if (!ra) {
    const int64_t sa = *a->GetStartTime(), sb = *b->GetStartTime();
    if (sa != sb) return sa < sb;
  }
  return a->GetTopic().CompareNoCase(b->GetTopic().GetString()) < 0;
}

void CQMPTMeetingMgr::SortMeetingListAndNotify() {
  if (!m_meetings.empty()) {
    // The order relation holds no place for a null entry (it would not be a strict weak
    // order); null entries keep the end of the list.
    auto firstNull = std::stable_partition(m_meetings.begin(), m_meetings.end(),
                                           [](Item* item) { return item != nullptr; });
    // Being stable, the sort leaves items that tie on every level in the order they were added. It
    // must stop at firstNull, since ComesBefore can't rank null entries.
    std::stable_sort(m_meetings.begin(), firstNull, &CQMPTMeetingMgr::ComesBefore);
  }
  // Runs for an empty list too, so a refresh that removes the last meeting still gets here.
  NotifyFreeBusyIfChanged(1);
}

// ---- time texts, the calendar status and the upcoming meetings ----

int64_t CQMPTMeetingMgr::StringToTimeT(const Jvt::CStringW& text) {
  // Text shorter than 19 characters never reaches the parser and gives 0, so callers can't tell
  // such text from a true time of 0.
  if (text.IsEmpty() || text.GetLength() < 19) return 0;
  return calendar_time::ReadEventTime(text, "StringToTimeT sscanf return Warning, strTime: ", 10);
}

// Appends to the caller's vector without clearing it, and the result tells whether the vector
// holds anything at the end. Pass an empty vector, or older entries alone will make it return 1.
// The items added are borrowed from the list.
int32_t CQMPTMeetingMgr::CheckCloseUpcomingMeeting(std::vector<Item*>* out) {
  if (out == nullptr) return 0;
  const int64_t now = Jvt::CTime(Jvt::CTime::GetTickCount()).ToJvtTime().ToTimeT();
  for (Item* item : m_meetings) {
    // Recurring meetings are left out, just as ComesBefore doesn't rank them by start time.
    if (item == nullptr || IsRecurring(item)) continue;
    if (item->IsUsePMI() != 0 && GetPolicy21() != 0) continue;
    // Seconds become whole minutes, and the division drops the remainder toward zero. A start 359
    // seconds away gives 5 and is reported, one 360 seconds away gives 6 and is not; the same
    // holds for meetings already begun, down to -5.
    const int64_t delta = (*item->GetStartTime() - now) / 60;
    if (delta >= -5 && delta <= 5) {
      JVT_LOG(1) << "[CQMPTMeetingMgr::CheckCloseUpcomingMeeting] the delta is:" << delta << " ";
      out->push_back(item);
    }
  }
  return out->empty() ? 0 : 1;
}

// Returns the events of one calendar and never merges two. A calendar qualifies when the account
// has it switched on and its helper exists; exchangeFirst matters only when both qualify. If the
// preferred calendar has no events, the other is not tried.
std::vector<CalendarEventInfo> CQMPTMeetingMgr::RoomCalendarEvents(bool exchangeFirst) const {
  COrvaAccountManager* acct = PTApp_GetAccountManager();
  if (acct == nullptr) return {};
  const bool google = acct->IsGoogleCalendarIntegration() != 0 && m_googleHelper != nullptr;
  const bool exchange =
      acct->IsOutlookExchangeCalendarIntegration() != 0 && m_exchangeHelper != nullptr;
  if (exchangeFirst) {
    if (exchange) return m_exchangeHelper->GetEvents();
    if (google) return m_googleHelper->GetEvents();
  } else {
    if (google) return m_googleHelper->GetEvents();
    if (exchange) return m_exchangeHelper->GetEvents();
  }
  return {};
}

// Results come through the two pointers, either of which may be null; the return value is 1 on
// every path. busy is reset at the start, but state is written only when an event is running now,
// so the caller must give it a starting value.
int32_t CQMPTMeetingMgr::GetRoomCalendarStatus(int32_t* state, int32_t* busy) {
  int32_t localState = 0, localBusy = 0;
  if (state == nullptr) state = &localState;
  if (busy == nullptr) busy = &localBusy;
  *busy = 0;
  const int meetingState = PTApp_GetMeetingState();
  const bool inMeeting = meetingState == 1 || meetingState == 2;
  if (PTApp_GetAccountManager() == nullptr) return 1;
  const std::vector<CalendarEventInfo> events = RoomCalendarEvents(false);
  // Read once, so that all events are judged against the same moment.
  const int64_t now = Jvt::Time::Now().ToTimeT();
  for (const CalendarEventInfo& e : events) {
    if (e.startTime.IsEmpty() || e.endTime.IsEmpty()) continue;
    const int64_t start = StringToTimeT(e.startTime), end = StringToTimeT(e.endTime);
    // Both ends count as running: an event from 100 to 200 still covers 200. Two back-to-back
    // events therefore overlap for that one second.
    if (start > now || now > end) continue;
    *busy = e.legacyFreeBusyStatus.CompareNoCase(L"Free") == 0 ? 0 : 1;
    // A running event with a meeting number settles the answer and ends the search: state is 1
    // outside a meeting, 2 in one, and 4 in one while sharing is active. A running event without a
    // number sets state to 1 and the search goes on, so a later numbered event can still override
    // both state and busy.
    if (e.meetNo > 0) {
      *state = !inMeeting ? 1 : (m_sharingActive != 0 ? 4 : 2);
      break;
    }
    *state = 1;
  }
  return 1;
}

int32_t CQMPTMeetingMgr::KeepText(const Jvt::CStringW& text) {
  m_keptText = text;
  return 1;
}

// ---- logout ----

void CQMPTMeetingMgr::ClearRecordings() {
  Jvt::IQMMeetingHistoryData* store = Jvt::GetMeetingHistoryData();
  // Recordings can be given back only to the store, so without it both lists are kept as they are.
  if (store == nullptr) return;
  for (Jvt::MeetingHistoryItem* r : m_recordings) {
    if (r != nullptr) store->ReleaseItem(r);
  }
  // The two lists are emptied together, because the merged view may still refer to recordings that
  // were just released.
  m_recordings.clear();
  m_historyView.clear();
}

// The helpers are told of the logout but not deleted, so the same objects serve the next sign-in.
void CQMPTMeetingMgr::ResetCalendarHelpers() {
  if (m_googleHelper != nullptr) m_googleHelper->HandleLogout();
  if (m_exchangeHelper != nullptr) m_exchangeHelper->HandleLogout();
}

void CQMPTMeetingMgr::HandleLogout() {
  JVT_LOG(1) << "CQMPTMeetingMgr::HandleLogout.";
  ClearList();
  ClearRecordings();
  m_historyRecordId = 0;
  ResetCalendarHelpers();
  m_freeBusyState = 0;
  m_freeBusyBusy = 0;
  m_sharingActive = 0;
}

// ---- the application object's wiring ----

void CQMPTMeetingMgr::SetMessengerMeeting(void* meeting, int32_t value) {
  // Kept as a plain pointer that the destructor doesn't free, so it remains the caller's to
  // manage.
  m_messengerMeeting = meeting;
  m_messengerMeetingValue = value;
}

// Tells about the Exchange helper alone; the Google helper may be missing while this returns true.
bool CQMPTMeetingMgr::HasHelper() { return m_exchangeHelper != nullptr; }

void CQMPTMeetingMgr::ConnectHelper(KV_webservice::IKVWebServiceAPI* webService,
                                    COrvaAccountManager* accountMgr) {
  if (m_exchangeHelper == nullptr) return;
  // The helper gets its service and account manager before it is registered as a sink, so a
  // callback that arrives straight after registration finds both in place. With a null service
  // these two calls are still made and only the registration is skipped.
  m_exchangeHelper->SetWebServiceAPI(webService);
  m_exchangeHelper->SetAccountManager(accountMgr);
  if (webService != nullptr && webService->GetMain() != nullptr) {
    webService->GetMain()->RegisterHelper28(
        static_cast<KV_webservice::IOrvaExchangeWebServiceSink*>(m_exchangeHelper));
  }
}

// ---- flags and small slots ----

int32_t CQMPTMeetingMgr::IsListingMeetings() { return m_listingMeetings; }
int32_t CQMPTMeetingMgr::IsListingCMR() { return m_listingCMR; }
int32_t CQMPTMeetingMgr::SetRecordSyncMark(int32_t value) {
  m_recordSyncMark = value;
  return 1;
}
int32_t CQMPTMeetingMgr::RequestMeetingObject(int64_t number) { return GetMeetingObject(number); }

int32_t CQMPTMeetingMgr::SetChatLabelTexts(const Jvt::CStringW labels[7]) {
  // The 7 in the parameter is not enforced, since the array arrives as a bare pointer. The caller
  // must supply at least seven strings; all seven labels are overwritten, including those set in
  // the constructor.
  if (labels == nullptr) return 0;
  for (int i = 0; i < 7; ++i) m_chatLabels[i] = labels[i];
  return 1;
}

int32_t CQMPTMeetingMgr::Slot65() { return 0; }
void CQMPTMeetingMgr::Slot76() {}
int32_t CQMPTMeetingMgr::IsCallingRoomDevice() { return m_callActive; }
int32_t CQMPTMeetingMgr::GetLastRoomDeviceCallStatus() { return m_lastCallStatus; }

// History: the local entries of the host's history store merged with the cloud recordings.
// A deletion rebuilds the combined list at once, so the history screen never gets an entry
// that is gone.
int32_t CQMPTMeetingMgr::HistoryOperation9() {
  Jvt::IQMMeetingHistoryData* store = Jvt::GetMeetingHistoryData();
  if (store == nullptr) return 0;
  // Goes to the store alone. m_recordings is not touched, so the cloud recordings remain available
  // to the rebuild.
  const int32_t r = store->ClearHistory();
  if (r != 0) RebuildHistoryList();
  return r;
}
int32_t CQMPTMeetingMgr::LoadMeetingHistory() {
  Jvt::IQMMeetingHistoryData* store = Jvt::GetMeetingHistoryData();
  if (store == nullptr) return 0;
  // The store must load first, because the rebuild merges what it holds. The count returned is
  // that of the merged view.
  store->LoadHistory();
  RebuildHistoryList();
  return static_cast<int32_t>(m_historyView.size());
}
void* CQMPTMeetingMgr::GetHistoryAt(int32_t index) {
  Jvt::IQMMeetingHistoryData* store = Jvt::GetMeetingHistoryData();
  if (store == nullptr) return nullptr;
  // With no cloud recordings the index goes straight to the store, and any range check is the
  // store's. Otherwise it counts positions in the merged view and is checked here. The same index
  // can thus name another entry once recordings arrive or are cleared.
  if (m_recordings.empty()) return store->GetHistoryItemAt(index);
  if (index < 0 || static_cast<size_t>(index) >= m_historyView.size()) return nullptr;
  return m_historyView[static_cast<size_t>(index)];
}
int32_t CQMPTMeetingMgr::DeleteHistory(int64_t id) {
  Jvt::IQMMeetingHistoryData* store = Jvt::GetMeetingHistoryData();
  if (store == nullptr) return 0;
  const int32_t r = store->DeleteHistoryItem(id);
  // A result of 0 skips the rebuild and leaves the view as it was. After a rebuild, positions used
  // earlier with GetHistoryAt may have shifted.
  if (r != 0) RebuildHistoryList();
  return r;
}
// Searches the cloud recordings only, not the store's local entries. The pointer is borrowed and
// ends with ClearRecordings, which logout calls.
void* CQMPTMeetingMgr::GetRecordingById(int64_t id) {
  for (Jvt::MeetingHistoryItem* r : m_recordings) {
    if (r != nullptr && r->GetRecordId() == id) return r;
  }
  return nullptr;
}

// ---- forwarding to the calendar helpers ----

int32_t CQMPTMeetingMgr::ListGoogleCalendarEvents() {
  // This and the other forwarding slots return 0 when the helper is missing and otherwise pass on
  // its result unchanged. A 0 alone therefore doesn't show whether the helper was there.
  return m_googleHelper != nullptr ? m_googleHelper->ListGoogleCalendarEvents() : 0;
}
int32_t CQMPTMeetingMgr::GetGoogleCalendarState() {
  return m_googleHelper != nullptr ? m_googleHelper->GetState() : 0;
}
int32_t CQMPTMeetingMgr::CreateGoogleCalendarEvent(const Jvt::CStringW& body, int64_t start,
                                                   int64_t end, const Jvt::CStringW& scheduledBy,
                                                   int32_t flag, const Jvt::CStringW& summary,
                                                   const Jvt::CStringW& location,
                                                   const std::vector<Jvt::CStringW>& attendees) {
  if (m_googleHelper == nullptr) return 0;
  return m_googleHelper->CreateGoogleCalendarEvent(body, start, end, scheduledBy, flag, summary,
                                                   location, attendees);
}
int32_t CQMPTMeetingMgr::UpdateGoogleCalendarEvent(const Jvt::CStringW& id,
                                                   const Jvt::CStringW& body, int64_t start,
                                                   int64_t end,
                                                   const Jvt::CStringW& scheduledBy) {
  if (m_googleHelper == nullptr) return 0;
  return m_googleHelper->UpdateGoogleCalendarEvent(id, body, start, end, scheduledBy);
}
int32_t CQMPTMeetingMgr::DeleteGoogleCalendarEvent(const Jvt::CStringW& id, int32_t flag) {
  return m_googleHelper != nullptr ? m_googleHelper->DeleteGoogleCalendarEvent(id, flag) : 0;
}
int32_t CQMPTMeetingMgr::PatchGoogleCalendarEvent(const Jvt::CStringW& id,
                                                  const Jvt::CStringW& name,
                                                  const Jvt::CStringW& value,
                                                  const Jvt::CStringW& extra) {
  if (m_googleHelper == nullptr) return 0;
  return m_googleHelper->PatchGoogleCalendarEvent(id, name, value, extra);
}
int32_t CQMPTMeetingMgr::PatchGoogleCalendarLocalEvents(const Jvt::CStringW& id,
                                                        const Jvt::CStringW& name,
                                                        const Jvt::CStringW& value) {
  if (m_googleHelper == nullptr) return 0;
  return m_googleHelper->PatchGoogleCalendarLocalEvents(id, name, value);
}
int32_t CQMPTMeetingMgr::PatchGoogleCalendarEvents(const Jvt::CStringW& text,
                                                   const std::vector<CalendarEventInfo>& events) {
  if (m_googleHelper == nullptr) return 0;
  return m_googleHelper->PatchGoogleCalendarEvents(text, events);
}
// A result of 1 means that the helper exists, not that there are events. The caller's vector is
// replaced, not appended to; a null pointer is allowed and makes this a plain check for the
// helper.
int32_t CQMPTMeetingMgr::GetGoogleCalendarEvents(std::vector<CalendarEventInfo>* out) {
  if (m_googleHelper == nullptr) return 0;
  if (out != nullptr) *out = m_googleHelper->GetEvents();
  return 1;
}
// Works like its Google counterpart. Neither looks at the account's integration settings, which
// RoomCalendarEvents does, so events can come back here while the room status ignores that
// calendar.
int32_t CQMPTMeetingMgr::GetOutlookCalendarEvents(std::vector<CalendarEventInfo>* out) {
  if (m_exchangeHelper == nullptr) return 0;
  if (out != nullptr) *out = m_exchangeHelper->GetEvents();
  return 1;
}
int32_t CQMPTMeetingMgr::ListOutlookCalendarEvents() {
  return m_exchangeHelper != nullptr ? m_exchangeHelper->ListOutlookCalendarEvents() : 0;
}
// Takes Jvt::Time values, whereas the Google slot takes 64-bit integers, so a caller that serves
// both calendars must convert.
int32_t CQMPTMeetingMgr::CreateOutlookCalendarEvent(const Jvt::CStringW& body,
                                                    const Jvt::Time& start, const Jvt::Time& end,
                                                    const Jvt::CStringW& subject,
                                                    int32_t checkInStatus, int32_t flag,
                                                    const Jvt::CStringW& scheduledBy,
                                                    const std::vector<Jvt::CStringW>& attendees) {
  if (m_exchangeHelper == nullptr) return 0;
  return m_exchangeHelper->CreateOutlookCalendarEvent(body, start, end, subject, checkInStatus,
                                                      flag, scheduledBy, attendees);
}
int32_t CQMPTMeetingMgr::DeleteOutlookCalendarEvent(const Jvt::CStringW& id,
                                                    const Jvt::CStringW& changeKey,
                                                    int32_t deletingRecurringEvent) {
  if (m_exchangeHelper == nullptr) return 0;
  return m_exchangeHelper->DeleteOutlookCalendarEvent(id, changeKey, deletingRecurringEvent);
}
int32_t CQMPTMeetingMgr::UpdateEWSOutlookCalendarEvent(const Jvt::CStringW& id,
                                                       const Jvt::CStringW& changeKey,
                                                       const Jvt::CStringW& name,
                                                       const Jvt::CStringW& value) {
  if (m_exchangeHelper == nullptr) return 0;
  return m_exchangeHelper->UpdateEWSOutlookCalendarEvent(id, changeKey, name, value);
}
int32_t CQMPTMeetingMgr::UpdateEWSOutlookCalendarLocalEvent(const Jvt::CStringW& id,
                                                            const Jvt::CStringW& changeKey,
                                                            const Jvt::CStringW& name,
                                                            const Jvt::CStringW& value) {
  if (m_exchangeHelper == nullptr) return 0;
  return m_exchangeHelper->UpdateEWSOutlookCalendarLocalEvent(id, changeKey, name, value);
}
int32_t CQMPTMeetingMgr::UpdateEWSOutlookCalendarEvents(
    const std::vector<CalendarEventInfo>& events) {
  return m_exchangeHelper != nullptr ? m_exchangeHelper->UpdateEWSOutlookCalendarEvents(events) : 0;
}

