// The update manager's callbacks become user-interface events (the download progress thinned
// to whole percentages on a scale that ends at 95, the rest being the installation), and the
// forced-update helper's last four places: a held-back group call, the forced-update notice,
// the download page and the update question the application object leaves to its caller.
#include <cmath>

#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/PTApp/KVPTAppSink.h"
#include "kestrinptappmodule/PTApp/LogSafeText.h"
#include "kestrinptappmodule/confinstance/ConfInstanceMgr.h"
#include "outside/jvt/jvt_log.h"

int g_lastDownloadPercent = -1;

void CKVPTApp::NewVersionReady(const Jvt::CStringW& version, int32_t force,
                               const Jvt::CStringW& refUrl, const Jvt::CStringW& note) {
  JVT_LOG(1) << "[CKVPTApp::NewVersionReady] version:" << version << " force:" << force
             << " refUrl:" << LogSafe(refUrl) << " size of relesenote:" << note.GetLength();
  if (m_pKVPTAppSink == nullptr) return;
  m_pKVPTAppSink->OnAppEvent(kAppEventNewVersionReady, force);
  NewVersionInfo info;
  info.force = force;
  info.version = version;
  info.url = refUrl;
  info.note = note;
  m_pKVPTAppSink->OnNewVersionReady(&info);
}

void CKVPTApp::NewVersionFound() {
  JVT_LOG(1) << "[CKVPTApp::NewVersionFound] ";
  if (m_pKVPTAppSink != nullptr) m_pKVPTAppSink->OnAppEvent(kAppEventNewVersionFound, 0);
}

void CKVPTApp::NoNewVersionFound() {
  if (m_pKVPTAppSink != nullptr) m_pKVPTAppSink->OnAppEvent(kAppEventNoUpdate, 0);
}

void CKVPTApp::AutoUpdateCheckFailed(int32_t force) {
  JVT_LOG(1) << "[CKVPTApp::AutoUpdateCheckFailed] force:" << force;
  if (m_pKVPTAppSink != nullptr) m_pKVPTAppSink->OnAppEvent(kAppEventUpdateCheckFailed, force);
}

void CKVPTApp::NotifyDownloadProgress(double total, double downloaded, int32_t* changed) {
  if (!(downloaded > 0.0001) || m_pKVPTAppSink == nullptr) return;
  int percent = 0;
  if (total > 0.001) {
    // A total stated below what already arrived (or not a number) must not leave the scale:
    // the share is clamped before it becomes an int.
    double share = downloaded * 95.0 / total;
    if (!(share > 0.0)) share = 0.0;
    if (share > 95.0) share = 95.0;
    percent = static_cast<int>(share);
  }
  if (percent != g_lastDownloadPercent) {
    if (changed != nullptr) *changed = 1;
    JVT_LOG(1) << "[CKVPTApp::NotifyDownloadProgress] progress: " << percent;
    m_pKVPTAppSink->OnAppEvent(kAppEventDownloadProgress, percent);
  }
  g_lastDownloadPercent = percent;
}

int CKVPTApp::IsBusyForUpdate() {
  if (m_busyForUpdate != 0) return 1;
  if (m_confInstanceMgr == nullptr) return 0;
  const int32_t state = m_confInstanceMgr->GetCallState();
  return state == 1 || state == 2 ? 1 : 0;
}

int CKVPTApp::IsSignedInForUpdate() { return IsOrvaWebServiceLogin(); }

void CKVPTApp::NotifyDownloadPause(int32_t paused) {
  JVT_LOG(1) << "[CTQNAutoUpdataMgr::NotifyDownloadPause] " << (paused != 0 ? "Pause" : "Resume");
  if (m_pKVPTAppSink == nullptr) return;
  m_pKVPTAppSink->OnAppEvent(paused != 0 ? kAppEventDownloadPaused : kAppEventDownloadResumed, 0);
}

void CKVPTApp::HandleStartGroupVideoCall(const std::vector<Jvt::CStringW>& jids, int32_t,
                                         const Jvt::CStringW& caption, int64_t meetingNumber) {
  StartGroupVideoCall_ID(jids, std::vector<Jvt::CStringW>(), caption, meetingNumber, 3);
}

void CKVPTApp::NotifyUIForceUpdateTriggered(int32_t actionId) {
  JVT_LOG(1) << "[CKVPTApp::NotifyUIForceUpdateTriggered] actionID: " << actionId;
  if (m_pKVPTAppSink != nullptr) {
    m_pKVPTAppSink->OnAppEventData(kAppDataForceUpdateTriggered, actionId, nullptr);
  }
}

void CKVPTApp::NavDownloadPage() {
  JVT_LOG(1) << "[CKVPTApp::NavDownloadPage]";
  NavWebWithDefaultBrowser(3, Jvt::CStringW());
}

int CKVPTApp::HandleAppUpdate(const AppUpdateRequest& request) {
  JVT_LOG(1) << "[CKVPTApp::HandleAppUpdate] meetingNo:" << request.meetingNumber
             << ", isJoin" << request.isJoin << ", isForceUpdateByWeb:"
             << request.isForceUpdateByWeb
             << ", m_webNotifyClientNeedForceUpdate:" << m_webNotifyClientNeedForceUpdate;
  return 0;
}
