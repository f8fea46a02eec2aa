// The web results of the meeting manager (routed by request id to the calendar plug-in or to
// the user interface) and the combined history list (the recording steps are in
// QMPTMeetingMgrHistory.cc).
#include <algorithm>
#include <utility>

#include "kestrinptappmodule/calendar/CalendarHelpersTesting.h"
#include "kestrinptappmodule/calendar/QMPTMeetingMgr.h"
#include "kestrinptappmodule/calendar/QMPTMeetingMgrText.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/meeting_store.h"
#include "outside/websvc/google_calendar.h"
#include "outside/websvc/kv_webservice.h"
#include "kestrinptappmodule/PTAppAccessors.h"
#include "kestrinptappmodule/PTApp/KVPTAppSink.h"
#include "kestrinptappmodule/calendar/QMGoogleCalenderHelper.h"
#include "outside/jvt/jvt_time.h"
#include <string>

// The view holds the same pointers as the store and m_recordings, not copies of the entries, so it
// has to be built again when either changes. Without a store the previous view is kept.
void CQMPTMeetingMgr::RebuildHistoryList() {
  Jvt::IQMMeetingHistoryData* store = Jvt::GetMeetingHistoryData();
  if (store == nullptr) return;
  m_historyView.clear();
  const int local = store->GetCount();
  for (int i = 0; i < local; ++i) m_historyView.push_back(store->GetItemAt(i));
  m_historyView.insert(m_historyView.end(), m_recordings.begin(), m_recordings.end());
  JVT_LOG(1) << "[CQMPTMeetingMgr::GetHistoryAtIndex] Local Count" << local << ", CMR count"
             << m_recordings.size();
  // Newest first. A missing entry is never later than another and goes last (treating it as
  // equal to everything would leave the order undefined).
  std::stable_sort(m_historyView.begin(), m_historyView.end(),
                   [](Jvt::MeetingHistoryItem* a, Jvt::MeetingHistoryItem* b) {
                     // Covers two missing entries as well: neither comes before the other, as
                     // std::stable_sort requires. Entries with equal start times keep their order,
                     // local ones before recordings.
                     if (a == nullptr) return false;
                     return b == nullptr || a->GetStartTime() > b->GetStartTime();
                   });
}

void SetCloudRecordingsForTesting(CQMPTMeetingMgr* mgr,
                                  std::vector<Jvt::MeetingHistoryItem*> recordings) {
  if (mgr == nullptr) return;
  mgr->ClearRecordings();
  for (Jvt::MeetingHistoryItem* r : recordings)
    if (r != nullptr) mgr->m_recordings.push_back(r);
}

void SetPairingRequestIdsForTesting(CQMPTMeetingMgr* mgr, const Jvt::CStringW& listed,
                                    const Jvt::CStringW& active) {
  if (mgr == nullptr) return;
  mgr->m_pairingRequestId = listed;
  mgr->m_pairingActiveRequestId = active;
}

// ---- the web results ----

namespace {

// The codes used here are 0 schedule, 2 edit, 3 delete, 4 meeting list, 5 recordings, 9 and 10
// personal meeting, 24 and 25 meeting details. Without a sink the event is dropped.
void UiEvent(int32_t code, int32_t result, const void* data) {
  if (IKVPTAppSink* sink = PTApp_GetUISink()) sink->OnAppEventRecord(code, result, data);
}

// A stored id matches only a result of that request: an empty id matches nothing.
bool Is(const Jvt::CStringW& stored, const Jvt::CStringW& requestId) {
  return !stored.IsEmpty() && stored == requestId;
}

// Only a result of kind 0 is read as carrying an item. The item can be null even when the result
// code is 0, so handlers test the item and the code separately.
KV_webservice::IMeetingItem* DeliveredItem(const KV_webservice::MeetingWebResult* web) {
  return web != nullptr && web->kind == 0 ? web->item : nullptr;
}

// The leading 0 marks a failure in the reply: result 300 gives "0;Error 300".
Jvt::CStringW ErrorText(int32_t result) {
  return Jvt::CStringW(L"0;Error " + std::to_wstring(result));
}

using qmpt_text::Decimal;

}  // namespace

// With an item the reply is its number, a semicolon and the join address; without join information
// the semicolon still ends the text. Without an item it is the error text, and a result of kind 1
// adds its own message, as in "0;Error 300;message".
Jvt::CStringW CQMPTMeetingMgr::PluginScheduleReply(Item* item,
                                                   const KV_webservice::MeetingWebResult* web,
                                                   int32_t result) {
  if (item == nullptr) {
    Jvt::CStringW text = ErrorText(result);
    if (web != nullptr && web->kind == 1) {
      text += L";";
      text += web->errorText;
    }
    return text;
  }
  // A personal meeting is reported by its original number, the one it is listed and edited under.
  Jvt::CStringW text = item->IsUsePMI() != 0 ? Decimal(item->GetOriginalMeetingNumber())
                                             : item->GetMeetingNumberText();
  text += L";";
  if (const KV_webservice::MeetingJoinInfo* join = item->GetJoinInfo()) text += join->joinUrl;
  return text;
}

// After a failed request the old list stays, but the flag is cleared, the interface told and the
// time noted all the same, so a failure does not leave the listing marked as running.
void CQMPTMeetingMgr::HandleListMeeting(Item* const* items, CQMPTMeetingMgr* mgr, int32_t result,
                                        int32_t count) {
  if (mgr == nullptr) return;
  if (result == 0) mgr->RefreshList(items, count);
  // The calendar events are matched again also when the list stays as it was.
  mgr->SyncupEventInfoToMeetingItem();
  mgr->m_listingMeetings = 0;
  // Sent after the list and the calendar events are up to date, so a listener that reads the list
  // during the event sees the new state.
  UiEvent(4, result, nullptr);
  mgr->m_lastListTime = Jvt::CTime::GetTickCount();
  if (mgr->m_listOption == 0) mgr->m_listOption = 1;
}

// The earlier recordings are dropped whatever the result is; a null list therefore leaves none.
// Null entries are skipped, so m_recordings gains no null pointers here.
void CQMPTMeetingMgr::HandleListCMR(const std::vector<Jvt::MeetingHistoryItem*>* recordings,
                                    CQMPTMeetingMgr* mgr, int32_t result) {
  if (mgr == nullptr) return;
  JVT_LOG(1) << "[CQMPTMeetingMgr::HandleListCMR] result is" << result;
  mgr->ClearRecordings();
  if (recordings != nullptr) {
    for (Jvt::MeetingHistoryItem* r : *recordings)
      if (r != nullptr) mgr->m_recordings.push_back(r);
  }
  mgr->m_listingCMR = 0;
  UiEvent(5, result, nullptr);
}

// The history store's record steps of these two results are the host library's; this build's
// store has none, so only the flags and the user interface follow the results.
void CQMPTMeetingMgr::HandleSyncLocalRec2Web(CQMPTMeetingMgr* mgr, const void* data,
                                             int32_t result) {
  (void)data;
  if (mgr == nullptr) return;
  JVT_LOG(1) << "CQMPTMeetingMgr::HandleSyncLocalRec2Web result: " << result;
  mgr->m_syncingRecords = 0;
}

void CQMPTMeetingMgr::HandleDelLocalRecFrmWeb(const void* data, int32_t result) {
  (void)data;
  if (Jvt::GetMeetingHistoryData() == nullptr) return;
  // Only success is reported; a failed deletion sends no event.
  if (result == 0) UiEvent(5, 0, nullptr);
}

// A delivered item goes into the list and stays there, so it is not destroyed here, unlike in
// HandleGetMeetingInfo.
void CQMPTMeetingMgr::HandleScheduleMeeting(const Jvt::CStringW& requestId,
                                            const KV_webservice::MeetingWebResult* webResult,
                                            CQMPTMeetingMgr* mgr, int32_t result) {
  if (mgr == nullptr) return;
  Item* item = DeliveredItem(webResult);
  if (item != nullptr) {
    mgr->CopyPersonalMeetingText(item);
    mgr->AddToList(item);
    if (item->IsUsePMI() != 0) mgr->KeepPersonalMeetingItem(item);
    mgr->SortMeetingListAndNotify();
  }
  // The answer goes either to the plug-in or to the interface, depending on who made the request.
  // The list event below is sent in both cases, since the list changed for the interface too.
  if (Is(mgr->m_pluginRequestId, requestId)) {
    SendPluginReply(1, PluginScheduleReply(item, webResult, result));
  } else {
    UiEvent(0, result, webResult);
  }
  if (result == 0) UiEvent(4, 0, nullptr);
}

// A delivered item takes the place of its old entry, found by number. The plug-in's answer is
// built from the item and the raw result, the interface's from code.
void CQMPTMeetingMgr::HandleEditMeeting(CQMPTMeetingMgr* mgr,
                                        const KV_webservice::MeetingWebResult* webResult,
                                        const Jvt::CStringW& requestId, int32_t result) {
  if (mgr == nullptr) return;
  Item* item = DeliveredItem(webResult);
  if (item != nullptr) mgr->CopyPersonalMeetingText(item);
  // Must come before the list is touched: HandleModifyPMI does its own removing and adding and
  // sends its own events.
  if (Is(mgr->m_pmiRequestId, requestId)) {
    HandleModifyPMI(result, webResult, mgr, 0);
    return;
  }
  int32_t code = result;
  if (item != nullptr) {
    // The edited meeting replaces its old entry: one entry per meeting.
    if (item->IsUsePMI() != 0) {
      // The old entry goes before the new one is added. The other way round, a removal by number
      // could hit the new entry, which carries the same number.
      mgr->RemoveByNumber(item->GetOriginalMeetingNumber());
      mgr->KeepPersonalMeetingItem(item);
    } else {
      mgr->RemoveByNumber(item->GetMeetingNumber());
    }
    mgr->AddToList(item);
    mgr->SortMeetingListAndNotify();
  } else if (result == 0) {
    // Success without an item is reported to the interface as 5003, which also holds back the list
    // event at the end.
    code = 5003;
  }
  JVT_LOG(1) << "CQMPTMeetingMgr::HandleEditMeeting(), result = " << code;
  if (Is(mgr->m_pluginRequestId, requestId)) {
    SendPluginReply(2, PluginScheduleReply(item, webResult, result));
  } else {
    UiEvent(2, code, webResult);
  }
  if (code == 0) UiEvent(4, 0, nullptr);
}

// Flag 1 means that the personal number itself changed, and flag 0 that only the settings did. The
// flag decides whether other personal items are renumbered and whether event 10 or event 9 is
// sent.
void CQMPTMeetingMgr::HandleModifyPMI(int32_t result,
                                      const KV_webservice::MeetingWebResult* webResult,
                                      CQMPTMeetingMgr* mgr, int32_t flag) {
  if (mgr == nullptr) return;
  Item* item = DeliveredItem(webResult);
  if (item != nullptr) {
    // Kept in a local because m_pmiNumber is overwritten below, while the renumbering still needs
    // the old value. With old 111 and new 222, entry 111 is removed, the item added, the personal
    // items moved from 111 to 222, and 222 stored. An old number of 0 means there is no entry to
    // remove.
    const int64_t old = mgr->m_pmiNumber;
    if (old != 0) mgr->RemoveByNumber(old);
    mgr->AddToList(item);
    if (flag == 1) mgr->RenumberPersonalMeetingItems(old, item->GetMeetingNumber());
    mgr->m_pmiNumber = item->GetMeetingNumber();
    mgr->SortMeetingListAndNotify();
  } else if (result == 0) {
    result = 5003;
  }
  UiEvent(flag == 1 ? 10 : 9, result, webResult);
  if (result == 0) UiEvent(4, 0, nullptr);
}

// The entry leaves the list only when the web deletion succeeded. The plug-in then gets the bare
// number, and otherwise the error text.
void CQMPTMeetingMgr::HandleDeleteMeeting(const Jvt::CStringW& requestId, CQMPTMeetingMgr* mgr,
                                          int32_t result, int64_t meetingNumber) {
  if (mgr == nullptr) return;
  if (result == 0) {
    mgr->RemoveByNumber(meetingNumber);
    mgr->SortMeetingListAndNotify();
  }
  if (Is(mgr->m_pluginRequestId, requestId)) {
    SendPluginReply(3, result != 0 ? ErrorText(result) : Decimal(meetingNumber));
  } else {
    UiEvent(3, result, nullptr);
  }
  if (result == 0) UiEvent(4, 0, nullptr);
}

void CQMPTMeetingMgr::HandleGetMeetingObject(CQMPTMeetingMgr* mgr, Item* item,
                                             const Jvt::CStringW& requestId, int32_t result) {
  if (mgr == nullptr) return;
  // The reply is composed only for the plug-in's own request. A return of 0 means that no reply
  // could be made from the item, and the error text is sent so that the plug-in still gets an
  // answer.
  if (Is(mgr->m_pluginRequestId, requestId) && mgr->ComposePluginMeetingReply(item, 4) == 0) {
    SendPluginReply(4, ErrorText(result));
  }
  // The item is not listed: it goes back to the module.
  if (item != nullptr) mgr->DestroyMeetingItem(item);
}

// Tracks the item twice: item is what may be used and is null after a failed result, while
// delivered is what still has to be given back. An item that comes with an error is therefore
// destroyed too.
void CQMPTMeetingMgr::HandleGetMeetingInfo(const Jvt::CStringW& requestId, CQMPTMeetingMgr* mgr,
                                           int32_t result,
                                           const KV_webservice::MeetingWebResult* webResult,
                                           int32_t flag) {
  if (mgr == nullptr) return;
  Item* item = nullptr;
  if (result != 0) {
    JVT_LOG(3) << "CQMPTMeetingMgr::HandleGetMeetingInfo(), Error! requestId = " << requestId
               << ", result = " << result;
  } else {
    item = DeliveredItem(webResult);
  }
  // A delivered item the list does not take goes back to the module once everyone was told.
  Item* delivered = DeliveredItem(webResult);
  if (Is(mgr->m_pluginRequestId, requestId)) {
    JVT_LOG(1) << "CQMPTMeetingMgr::HandleGetMeetingInfo(), outlook plugin call. result = "
               << result;
    if (mgr->ComposePluginMeetingReply(item, 4) == 0) {
      JVT_LOG(3) << "CQMPTMeetingMgr::HandleGetMeetingInfo(), Error! outlook plugin call. result = "
                 << result;
      SendPluginReply(4, ErrorText(result));
    }
    if (delivered != nullptr) mgr->DestroyMeetingItem(delivered);
    return;
  }
  JVT_LOG(1) << "CQMPTMeetingMgr::HandleGetMeetingInfo(), client schedule call. result = "
             << result;
  // With flag 0 an item replaces a listed meeting of the same number. A meeting that is not listed
  // is not added; its item only serves the event and is then destroyed.
  if (flag == 0 && item != nullptr) {
    const int64_t number = item->GetOriginalMeetingNumber() != 0 ? item->GetOriginalMeetingNumber()
                                                                 : item->GetMeetingNumber();
    Item* existing = nullptr;
    for (Item* listed : mgr->m_meetings) {
      if (listed == nullptr) continue;
      // Both sides must be compared by the number a meeting is listed under: a personal entry by
      // its original number, others by their meeting number.
      const int64_t n =
          listed->IsUsePMI() != 0 ? listed->GetOriginalMeetingNumber() : listed->GetMeetingNumber();
      if (n == number) {
        existing = listed;
        break;
      }
    }
    if (existing != nullptr) {
      // The refreshed item keeps what the room set on the listed one.
      item->SetKeptValue(existing->GetKeptValue());
      mgr->RemoveByNumber(number);
      mgr->AddToList(item);
      mgr->SortMeetingListAndNotify();
      // The list holds the item now; without this reset it would be destroyed below while still
      // listed.
      delivered = nullptr;
    }
  }
  // The event hands over webResult, which still points to the item, so the item is destroyed only
  // afterwards.
  UiEvent(flag == 0 ? 24 : 25, result, webResult);
  if (delivered != nullptr) mgr->DestroyMeetingItem(delivered);
}

// The last argument to the sink tells the two requests apart: 0 for the listed meeting, 1 for the
// active one. A result that matches neither stored id is ignored.
void CQMPTMeetingMgr::HandleParingCode(const Jvt::CStringW& requestId, CQMPTMeetingMgr* mgr,
                                       int32_t result) {
  if (mgr == nullptr) return;
  IKVPTAppSink* sink = PTApp_GetUISink();
  if (Is(mgr->m_pairingRequestId, requestId)) {
    if (sink != nullptr) sink->OnPairingCodeResult(0, 0, result, 0);
    JVT_LOG(1) << "CQMPTMeetingMgr::HandleParingCode --Non active meeting";
  } else if (Is(mgr->m_pairingActiveRequestId, requestId)) {
    if (sink != nullptr) sink->OnPairingCodeResult(0, 0, result, 1);
    JVT_LOG(1) << "CQMPTMeetingMgr::HandleParingCode --Active meeting";
  }
}

// ---- Google calendar results: on to the Google calendar helper ----

void CQMPTMeetingMgr::HandleInsertGoogleCalendarEvent(
    CQMPTMeetingMgr* mgr, int32_t result, const KV_webservice::GoogleCalendarEventData* event) {
  // Logged before the checks, so the result leaves a trace even when there is no manager or helper
  // to take it. The handlers below work the same way.
  JVT_LOG(1) << "CQMPTMeetingMgr::HandleInsertGoogleCalendarEvent(), result = " << result;
  if (mgr != nullptr && mgr->m_googleHelper != nullptr)
    mgr->m_googleHelper->HandleInsertGoogleCalendarEvent(event, result);
}
void CQMPTMeetingMgr::HandleUpdateGoogleCalendarEvent(
    CQMPTMeetingMgr* mgr, int32_t result, const KV_webservice::GoogleCalendarEventData* event) {
  JVT_LOG(1) << "CQMPTMeetingMgr::HandleUpdateGoogleCalendarEvent(), result = " << result;
  if (mgr != nullptr && mgr->m_googleHelper != nullptr)
    mgr->m_googleHelper->HandleUpdateGoogleCalendarEvent(event, result);
}
void CQMPTMeetingMgr::HandlePatchGoogleCalendarEvent(
    CQMPTMeetingMgr* mgr, int32_t result, const KV_webservice::GoogleCalendarEventData* event) {
  JVT_LOG(1) << "CQMPTMeetingMgr::HandlePatchGoogleCalendarEvent(), result = " << result;
  if (mgr != nullptr && mgr->m_googleHelper != nullptr)
    mgr->m_googleHelper->HandlePatchGoogleCalendarEvent(event, result);
}
// A batch has one result for all its events and no event data, so the helper gets only the code.
void CQMPTMeetingMgr::HandleBatchGoogleCalendarEvents(CQMPTMeetingMgr* mgr, int32_t result) {
  JVT_LOG(1) << "CQMPTMeetingMgr::HandlePatchGoogleCalendarEvent(), result = " << result;
  if (mgr != nullptr && mgr->m_googleHelper != nullptr)
    mgr->m_googleHelper->HandlePatchGoogleCalendarEvents(result);
}
void CQMPTMeetingMgr::HandleDeleteGoogleCalendarEvent(CQMPTMeetingMgr* mgr, int32_t result) {
  JVT_LOG(1) << "CQMPTMeetingMgr::HandleDeleteGoogleCalendarEvent(), result = " << result;
  if (mgr != nullptr && mgr->m_googleHelper != nullptr)
    mgr->m_googleHelper->HandleDeleteGoogleCalendarEvent(result);
}
