// The application object's Google result sink, calendar answers (4-10): the list answers go to
// the meeting manager's Google calendar helper, the event results to the meeting manager. Each
// writes its entry line, routes the result (dropped without the manager or its helper) and
// writes its leaving line. Google's refusal of the room's credentials (5018) on a list of
// events refreshes the access token when it is due, else asks for a look at the access rights.
#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/accounts/OrvaAccountManager.h"
#include "kestrinptappmodule/calendar/QMGoogleCalenderHelper.h"
#include "kestrinptappmodule/calendar/QMPTMeetingMgr.h"
#include "outside/jvt/jvt_log.h"

namespace {

constexpr int32_t kGoogleCalendarInvalidCredential = 5018;

CQMGoogleCalenderScheduleHelper* GoogleHelper(CQMPTMeetingMgr* mgr) {
  return mgr != nullptr ? mgr->GetGoogleCalendarHelper() : nullptr;
}

}  // namespace

void CKVPTApp::Sink_GA_ListCalendarEvents(
    int32_t result, const std::vector<KV_webservice::GoogleCalendarEventData>& events) {
  JVT_LOG(1) << "[CKVPTApp::Sink_GA_ListCalendarEvents] result=" << result
             << " eventscount=" << events.size();
  if (result == kGoogleCalendarInvalidCredential && m_accountMgr != nullptr) {
    int32_t throughService = m_accountMgr->GetRefreshThroughServiceStart();
    if (m_accountMgr->NeedRefreshGoogleAccessToken(&throughService, Jvt::Time::Now())) {
      RefreshGoogleAccessToken(throughService, 1);
    } else {
      JVT_LOG(2) << "[CKVPTApp::Sink_GA_ListCalendarEvents] KV_ERROR_GOOGLE_CALENDAR_INVALID_"
                    "CREDENTIAL, but not because token was expired! Please ask the user check "
                    "his calendar access privilege.";
    }
  }
  if (CQMGoogleCalenderScheduleHelper* helper = GoogleHelper(m_meetingMgr))
    helper->HandleListGoogleCalendarEvents(events, result);
  JVT_LOG(1) << "[CKVPTApp::Sink_GA_ListCalendarEvents] End";
}

void CKVPTApp::Sink_GA_GetCalendarList(
    int32_t result, const Jvt::CStringW& nextPageToken,
    const std::vector<KV_webservice::GoogleCalendarListEntry>& page) {
  JVT_LOG(1) << "[CKVPTApp::Sink_GA_GetCalendarList] result=" << result
             << " calendars count=" << page.size() << " NextPageToken:" << nextPageToken;
  if (CQMGoogleCalenderScheduleHelper* helper = GoogleHelper(m_meetingMgr))
    helper->HandleListGoogleCalendars(nextPageToken, result, page);
  JVT_LOG(1) << "[CKVPTApp::Sink_GA_GetCalendarList] End";
}

// The event results go to the meeting manager's result handlers, which pass them to its Google
// calendar helper.
void CKVPTApp::Sink_GC_Events_Insert(int32_t result,
                                     const KV_webservice::GoogleCalendarEventData* event) {
  JVT_LOG(1) << "[CKVPTApp::Sink_GC_Events_Insert] result=" << result;
  if (m_meetingMgr != nullptr)
    CQMPTMeetingMgr::HandleInsertGoogleCalendarEvent(m_meetingMgr, result, event);
  JVT_LOG(1) << "[CKVPTApp::Sink_GC_Events_Insert] End";
}
void CKVPTApp::Sink_GC_Events_Update(int32_t result,
                                     const KV_webservice::GoogleCalendarEventData* event) {
  JVT_LOG(1) << "[CKVPTApp::Sink_GC_Events_Update] result=" << result;
  if (m_meetingMgr != nullptr)
    CQMPTMeetingMgr::HandleUpdateGoogleCalendarEvent(m_meetingMgr, result, event);
  JVT_LOG(1) << "[CKVPTApp::Sink_GC_Events_Update] End";
}
void CKVPTApp::Sink_GC_Events_Patch(int32_t result,
                                    const KV_webservice::GoogleCalendarEventData* event) {
  JVT_LOG(1) << "[CKVPTApp::Sink_GC_Events_Patch] result=" << result;
  if (m_meetingMgr != nullptr)
    CQMPTMeetingMgr::HandlePatchGoogleCalendarEvent(m_meetingMgr, result, event);
  JVT_LOG(1) << "[CKVPTApp::Sink_GC_Events_Patch] End";
}
void CKVPTApp::Sink_GC_Events_Delete(int32_t result) {
  JVT_LOG(1) << "[CKVPTApp::Sink_GC_Events_Delete] result=" << result;
  if (m_meetingMgr != nullptr) CQMPTMeetingMgr::HandleDeleteGoogleCalendarEvent(m_meetingMgr, result);
  JVT_LOG(1) << "[CKVPTApp::Sink_GC_Events_Delete] End";
}
void CKVPTApp::Sink_GC_Events_Batch(int32_t result) {
  JVT_LOG(1) << "[CKVPTApp::Sink_GC_Events_Batch] result=" << result;
  if (m_meetingMgr != nullptr) CQMPTMeetingMgr::HandleBatchGoogleCalendarEvents(m_meetingMgr, result);
  JVT_LOG(1) << "[CKVPTApp::Sink_GC_Events_Batch] End";
}
