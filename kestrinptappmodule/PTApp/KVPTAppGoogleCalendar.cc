// The application object's Google result sink, calendar answers (4-10): the list answers go to
// the meeting manager's Google calendar helper, the event results to the meeting manager.
#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/calendar/QMGoogleCalenderHelper.h"
#include "kestrinptappmodule/calendar/QMPTMeetingMgr.h"
#include "outside/jvt/jvt_log.h"

namespace {

CQMGoogleCalenderScheduleHelper* GoogleHelper(CQMPTMeetingMgr* mgr) {
  return mgr != nullptr ? mgr->GetGoogleCalendarHelper() : nullptr;
}

}  // namespace

void CKVPTApp::Sink_GA_ListCalendarEvents(
    int32_t result, const std::vector<KV_webservice::GoogleCalendarEventData>& events) {
  JVT_LOG(1) << "[CKVPTApp::Sink_GA_ListCalendarEvents] result=" << result
             << " events=" << events.size();
  if (CQMGoogleCalenderScheduleHelper* helper = GoogleHelper(m_meetingMgr))
    helper->HandleListGoogleCalendarEvents(events, result);
}

void CKVPTApp::Sink_GA_GetCalendarList(
    int32_t result, const Jvt::CStringW& nextPageToken,
    const std::vector<KV_webservice::GoogleCalendarListEntry>& page) {
  JVT_LOG(1) << "[CKVPTApp::Sink_GA_GetCalendarList] result=" << result
             << " entries=" << page.size();
  if (CQMGoogleCalenderScheduleHelper* helper = GoogleHelper(m_meetingMgr))
    helper->HandleListGoogleCalendars(nextPageToken, result, page);
}

// The event results go to the meeting manager's result handlers, which pass them to its Google
// calendar helper.
void CKVPTApp::Sink_GC_Events_Insert(int32_t result,
                                     const KV_webservice::GoogleCalendarEventData* event) {
  JVT_LOG(1) << "[CKVPTApp::Sink_GC_Events_Insert] result=" << result;
  if (m_meetingMgr != nullptr)
    CQMPTMeetingMgr::HandleInsertGoogleCalendarEvent(m_meetingMgr, result, event);
}
void CKVPTApp::Sink_GC_Events_Update(int32_t result,
                                     const KV_webservice::GoogleCalendarEventData* event) {
  JVT_LOG(1) << "[CKVPTApp::Sink_GC_Events_Update] result=" << result;
  if (m_meetingMgr != nullptr)
    CQMPTMeetingMgr::HandleUpdateGoogleCalendarEvent(m_meetingMgr, result, event);
}
void CKVPTApp::Sink_GC_Events_Patch(int32_t result,
                                    const KV_webservice::GoogleCalendarEventData* event) {
  JVT_LOG(1) << "[CKVPTApp::Sink_GC_Events_Patch] result=" << result;
  if (m_meetingMgr != nullptr)
    CQMPTMeetingMgr::HandlePatchGoogleCalendarEvent(m_meetingMgr, result, event);
}
void CKVPTApp::Sink_GC_Events_Delete(int32_t result) {
  JVT_LOG(1) << "[CKVPTApp::Sink_GC_Events_Delete] result=" << result;
  if (m_meetingMgr != nullptr) CQMPTMeetingMgr::HandleDeleteGoogleCalendarEvent(m_meetingMgr, result);
}
void CKVPTApp::Sink_GC_Events_Batch(int32_t result) {
  JVT_LOG(1) << "[CKVPTApp::Sink_GC_Events_Batch] result=" << result;
  if (m_meetingMgr != nullptr) CQMPTMeetingMgr::HandleBatchGoogleCalendarEvents(m_meetingMgr, result);
}
