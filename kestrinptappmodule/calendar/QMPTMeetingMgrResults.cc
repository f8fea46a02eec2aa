// The web results and the history operations of the meeting manager until their changes build
// them: each does nothing, so the application object's sinks can call them from the start.
// The combined history list is built here already.
#include <algorithm>
#include <utility>

#include "kestrinptappmodule/calendar/CalendarHelpersTesting.h"
#include "kestrinptappmodule/calendar/QMPTMeetingMgr.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/meeting_store.h"

void CQMPTMeetingMgr::History_HandleSaveChatPathUpdate(const Jvt::CStringW&, int64_t) {}
void CQMPTMeetingMgr::History_HandleMeetingRecordingUpdate(const Jvt::CStringW&,
                                                           const Jvt::CStringW&, int64_t) {}
void CQMPTMeetingMgr::History_HandleMeetingEnded() {}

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

void CQMPTMeetingMgr::HandleListMeeting(Item* const*, CQMPTMeetingMgr*, int32_t, int32_t) {}
void CQMPTMeetingMgr::HandleListCMR(const void*, CQMPTMeetingMgr*, int32_t) {}
void CQMPTMeetingMgr::HandleSyncLocalRec2Web(CQMPTMeetingMgr*, const void*, int32_t) {}
void CQMPTMeetingMgr::HandleDelLocalRecFrmWeb(const void*, int32_t) {}
void CQMPTMeetingMgr::HandleScheduleMeeting(const Jvt::CStringW&, const void*, CQMPTMeetingMgr*,
                                            int32_t) {}
void CQMPTMeetingMgr::HandleGetMeetingObject(CQMPTMeetingMgr*, Item*, const Jvt::CStringW&,
                                             int32_t) {}
void CQMPTMeetingMgr::HandleEditMeeting(CQMPTMeetingMgr*, const void*, const Jvt::CStringW&,
                                        int32_t) {}
void CQMPTMeetingMgr::HandleModifyPMI(int32_t, const void*, CQMPTMeetingMgr*, int32_t) {}
void CQMPTMeetingMgr::HandleDeleteMeeting(const Jvt::CStringW&, CQMPTMeetingMgr*, int32_t,
                                          int64_t) {}
void CQMPTMeetingMgr::HandleParingCode(const Jvt::CStringW&, CQMPTMeetingMgr*, int32_t) {}
void CQMPTMeetingMgr::HandleGetMeetingInfo(const Jvt::CStringW&, CQMPTMeetingMgr*, int32_t,
                                           const void*, int32_t) {}
void CQMPTMeetingMgr::HandleInsertGoogleCalendarEvent(CQMPTMeetingMgr*, int32_t, const void*) {}
void CQMPTMeetingMgr::HandleUpdateGoogleCalendarEvent(CQMPTMeetingMgr*, int32_t, const void*) {}
void CQMPTMeetingMgr::HandlePatchGoogleCalendarEvent(CQMPTMeetingMgr*, int32_t, const void*) {}
void CQMPTMeetingMgr::HandleBatchGoogleCalendarEvents(CQMPTMeetingMgr*, int32_t) {}
void CQMPTMeetingMgr::HandleDeleteGoogleCalendarEvent(CQMPTMeetingMgr*, int32_t) {}
