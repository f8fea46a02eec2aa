// What the application object answers the conference-instance manager beyond the first 74
// places of its sink: launch parameters through the web-service module, the stored end points,
// the account's e-mail, the media API as the receiver of the meeting process's media answers,
// and the blocking flags that stop joins and preloading.
#include <typeinfo>

#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/accounts/OrvaAccountManager.h"
#include "kestrinptappmodule/mediaapi/MediaAPI.h"
#include "kestrinptappmodule/mediaapi/MediaAPIResponseHandler.h"
#include "outside/websvc/kv_webservice.h"

int CKVPTApp::IsAppBlocking() { return m_webNotifyClientNeedForceUpdate != 0 ? 1 : 0; }
// Any job flag but multi-join: a job process never preloads a meeting process.
int CKVPTApp::IsPreloadBlocked() { return IsJobModeProcess(); }

KV_webservice::ILaunchConfParam* CKVPTApp::CreateLaunchConfParam() {
  if (m_KVWebService == nullptr || m_KVWebService->GetMain() == nullptr) return nullptr;
  return m_KVWebService->GetMain()->CreateLaunchConfParam();
}
void CKVPTApp::ReleaseLaunchConfParam(KV_webservice::ILaunchConfParam* param) {
  if (param != nullptr) param->Release();
}
int CKVPTApp::RequestPreScheduledMeetings(Jvt::CStringW*, int32_t) {
  // The web-service module has no request for pre-scheduled meetings; the pool never asks
  // (its target size stays 0).
  if (m_KVWebService == nullptr || IsAppBlocking() != 0 || IsWebServiceLoginForConf() == 0) {
    return 0;
  }
  return 0;
}
void CKVPTApp::GetEndPoints(EndPointsRecord* out) {
  if (out != nullptr) *out = m_endPoints;
}
Jvt::CStringA CKVPTApp::GetClusterText() { return {}; }
int CKVPTApp::IsCnFromUI() { return 0; }
int CKVPTApp::GetLoginEmail(Jvt::CStringW* email) { return ForwardAccountOperation(email); }
void CKVPTApp::OnConfInstanceGone() {}
pt_media::IMediaAPIResponseHandler* CKVPTApp::GetMediaAPIWorker() {
  return dynamic_cast<pt_media::IMediaAPIResponseHandler*>(m_mediaAPI);
}
void CKVPTApp::OnFBUserJoined(uint64_t, const Jvt::CStringW&, const Jvt::CStringW&) {}
void CKVPTApp::OnConfStatusReport(const ConfStatusRecord&) {}
void CKVPTApp::OnDataProtectorPasswordSent() {}
Jvt::CStringW CKVPTApp::GetDataProtectorPassword() { return {}; }
