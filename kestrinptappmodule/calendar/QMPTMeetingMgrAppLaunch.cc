// The meeting manager's request to open a web page's application in the running meeting.
#include "kestrinptappmodule/calendar/QMPTMeetingMgr.h"
#include "outside/jvt/jvt_log.h"
#include "outside/websvc/kv_webservice.h"

int32_t CQMPTMeetingMgr::LaunchAppInMeeting(KV_webservice::IMeetingItem* item,
                                            const KV_webservice::MeetingAppLaunch& record,
                                            int32_t fromWeb) {
  // The nonce vouches for the page: only its length reaches the log.
  JVT_LOG(2) << "[CQMPTMeetingMgr::LaunchAppInMeeting] not available yet, app:" << record.app
             << " title:" << record.title << " nonce size:" << record.nonce.GetLength()
             << " item:" << (item != nullptr) << " fromWeb:" << fromWeb;
  return 0;
}
