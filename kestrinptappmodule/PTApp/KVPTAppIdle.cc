// The application object's idle handler: every 100 ms tick runs the sign-in retries, the events
// that waited for the user interface, the daily refresh, the managers' periodic steps, the
// token refreshes and the host's pending work, in that order. Each step is a time comparison or
// a short call; a stored time that lies in the future (the clock was set back) counts as due.
#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/PTApp/KVPTAppSink.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/message_loop.h"

int g_autoUpdateAllowed = -1;

namespace {

// Due when the stored time lies after now or more than `seconds` whole seconds have passed.
bool Due(int64_t stored, const Jvt::Time& now, int64_t seconds) {
  const Jvt::Time then = Jvt::Time::FromInternalValue(stored);
  return then > now || (now - then).InSeconds() > seconds;
}

}  // namespace

int CKVPTApp::OnIdle() {
  const Jvt::Time now = Jvt::Time::Now();

  if (m_reloginTime != 0) {
    const int64_t interval = (m_reloginCount & 3) == 3 ? 60 : 5;
    if (Due(m_reloginTime, now, interval)) {
      m_reloginTime = 0;
      ++m_reloginCount;
      LoginWeb();
    }
  }
  if (m_googleReloginTime != 0 && Due(m_googleReloginTime, now, 2)) {
    m_googleReloginTime = 0;
    LoginGoogleWithLocalToken(0, 0);
  }
  if (m_pingListMgr != nullptr) m_pingListMgr->IdleStep();
  if (m_p2pHelper != nullptr) m_p2pHelper->IdleStep();
  if (m_launchMode != 0 && m_pKVPTAppSink != nullptr) {
    m_launchMode = 0;
    m_pKVPTAppSink->OnAppEvent(7, 0);
    m_pKVPTAppSink->OnAppEvent(12, 0);
  }
  if (m_pendingWebStart != 0 && m_pKVPTAppSink != nullptr) {
    m_pendingWebStart = 0;
    m_pKVPTAppSink->OnAppEventData(12, 0, nullptr);
  }
  if (m_meetingMgr != nullptr) {
    m_meetingMgr->NotifyFreeBusyIfChanged(0);
    if (m_meetingMgr->GetRecordSyncMark() != 0 && m_meetingMgr->IsSyncingRecords() == 0) {
      m_meetingMgr->SyncLocalRec2Web();
      m_meetingMgr->SetRecordSyncMark(0);
    }
  }
  if (!m_startTime.is_null() && (m_startTime > now || (now - m_startTime).InHours() >= 24)) {
    m_startTime = now;
    if (m_confInstanceMgr != nullptr) m_confInstanceMgr->GetRoomDeviceId();
  }
  if (m_notificationMgr != nullptr) {
    m_notificationMgr->SecondChannelPeriodicStep();
    m_notificationMgr->PeriodicStep();
  }
  if (m_messenger != nullptr) m_messenger->HeartBeat();
  CheckIfTurnToDND();
  CheckIfTurnOffDND();
  if (m_roomEventLogsMgr != nullptr) m_roomEventLogsMgr->PeriodicStep(now.ToInternalValue());
  if (m_localShareService != nullptr) m_localShareService->PeriodicStep();
  CheckIfNeedGetProfileAmendment(now);
  if (g_autoUpdateAllowed < 0) g_autoUpdateAllowed = IsAutoUpdateDisabled() != 0 ? 0 : 1;
  if (g_autoUpdateAllowed == 1 && m_outlookPluginHelper != nullptr &&
      m_outlookPluginHelper->NeedCheck(now.ToInternalValue()) != 0) {
    m_outlookPluginHelper->RequestVersion();
  }
  if (m_accountMgr != nullptr) {
    int32_t throughService = 0;
    if (m_accountMgr->NeedRefreshGoogleAccessToken(&throughService, now) != 0) {
      RefreshGoogleAccessToken(throughService, 0);
    }
    if (m_accountMgr->NeedRefreshEWSAccessToken(now) != 0) {
      RefreshEWSAccessToken();
    }
  }
  if (m_assistantAppMgr != nullptr) m_assistantAppMgr->PeriodicStep();
  int result = 0;
  if (Jvt::IOrvaWorker* loop = Jvt::OrvaWorkerFactory::GetDefaultMessageLoop()) {
    result = loop->RunPendingWork();
  }
  if (m_qpnsMgr != nullptr) return m_qpnsMgr->PeriodicStep();
  return result;
}
