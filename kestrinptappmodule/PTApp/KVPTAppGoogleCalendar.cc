// The application object's Google result sink, calendar answers (4-10): the list answers go to
// the meeting manager's Google calendar helper; the event results belong to the meeting
// manager's Google result forwards, which this object hands them to once the manager has them.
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

void CKVPTApp::Sink_GC_Events_Insert(int32_t result, const KV_webservice::GoogleCalendarEventData*) {
  JVT_LOG(1) << "[CKVPTApp::Sink_GC_Events_Insert] result=" << result;
}
void CKVPTApp::Sink_GC_Events_Update(int32_t result, const KV_webservice::GoogleCalendarEventData*) {
  JVT_LOG(1) << "[CKVPTApp::Sink_GC_Events_Update] result=" << result;
}
void CKVPTApp::Sink_GC_Events_Patch(int32_t result, const KV_webservice::GoogleCalendarEventData*) {
  JVT_LOG(1) << "[CKVPTApp::Sink_GC_Events_Patch] result=" << result;
}
void CKVPTApp::Sink_GC_Events_Delete(int32_t result) {
  JVT_LOG(1) << "[CKVPTApp::Sink_GC_Events_Delete] result=" << result;
}
void CKVPTApp::Sink_GC_Events_Batch(int32_t result) {
  JVT_LOG(1) << "[CKVPTApp::Sink_GC_Events_Batch] result=" << result;
}
