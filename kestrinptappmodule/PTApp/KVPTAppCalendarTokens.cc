// The room calendar's access tokens: the Google access token of the room's service account
// (or of a Google sign-in) and the Exchange Web Services token, refreshed from the idle tick
// and after Google refused the credentials. Tokens are logged by length only.
#include <memory>
#include <new>

#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/PTApp/KVPTAppEmit.h"
#include "kestrinptappmodule/PTApp/KVPTAppRequests.h"
#include "kestrinptappmodule/accounts/OrvaAccountManager.h"
#include "kestrinptappmodule/calendar/QMPTMeetingMgr.h"
#include "outside/jvt/jvt_log.h"
#include "outside/websvc/app_requests.h"
#include "outside/websvc/room_web.h"

namespace {

constexpr int32_t kServiceTokenFailedForGood = 1012;
constexpr int32_t kEWSCalendarConfigOutdated = 4038;

}  // namespace

void CKVPTApp::RefreshGoogleAccessToken(int refreshServiceToken, int force) {
  if (refreshServiceToken == 0 && force == 0 && m_suppressGoogleTokenRefresh != 0) return;
  JVT_LOG(1) << "[CKVPTApp::RefreshGoogleAccessToken] refresh_service_token:"
             << refreshServiceToken << " force:" << force;
  if (m_KVWebService != nullptr && refreshServiceToken != 0) {
    Jvt::UserAccountRecord account;
    if (m_accountMgr == nullptr || m_accountMgr->AccountStore_ReadActiveAccount(&account) == 0) {
      return;
    }
    const Jvt::CStringW setting = m_accountMgr->RoomPresenceValue(100);
    if (KV_webservice::IKVRoomWebAPI* room = m_KVWebService->GetRoomWebAPI()) {
      Jvt::CStringW requestId;
      room->ServiceAccountGetAccessToken(Jvt::UTF8ToWide(account.localToken.view()), setting,
                                         &requestId);
    }
    return;
  }
  if (GetPTLoginType() == 2) LoginGoogleWithLocalToken(0, 0);
}

void CKVPTApp::OnServiceAccountGetAccessToken(const Jvt::CStringW& token,
                                              const Jvt::CStringW& requestId, int32_t result,
                                              int32_t interval) {
  JVT_LOG(1) << "[CKVPTApp::OnServiceAccountGetAccessToken] ReqID:" << requestId
             << " result:" << result << " Token length:" << token.GetLength()
             << " Interval:" << interval;
  if (m_accountMgr == nullptr) return;
  if (result == 0 && !token.IsEmpty()) {
    m_accountMgr->OrvaPresence_SetGoogleAccessToken(token, interval);
    if (m_meetingMgr != nullptr && m_accountMgr->IsGoogleCalendarIntegration() != 0) {
      m_meetingMgr->ListGoogleCalendarEvents();
    }
  } else if (result == kServiceTokenFailedForGood) {
    m_accountMgr->ClearNextGoogleRefreshTime();
  }
}

void CKVPTApp::RefreshEWSAccessToken() {
  if (m_KVWebService == nullptr) return;
  std::unique_ptr<MyEWSGetAccessTokenRequest> request(
      new (std::nothrow) MyEWSGetAccessTokenRequest(this, &CKVPTApp::OnEWSGetAccessTokenDone));
  if (request == nullptr) return;
  if (auto* accepted = KVPTAppEmitRequest(m_KVWebService, std::move(request))) {
    JVT_LOG(1) << "[CKVPTApp::RefreshEWSAccessToken] Emit request:" << accepted->requestId;
    return;
  }
  JVT_LOG(3) << "[CKVPTApp::RefreshEWSAccessToken] Failed to emit request";
}

void CKVPTApp::OnEWSGetAccessTokenDone(KV_webservice::EWSGetAccessTokenRequest* request) {
  if (request == nullptr) return;
  std::unique_ptr<KV_webservice::EWSGetAccessTokenRequest> owned(request);
  const int code = request->resultCode;
  if (code != 0) {
    JVT_LOG(3) << "[CKVPTApp::OnEWSGetAccessTokenDone] return failed! errorcode = " << code;
    if (code == kEWSCalendarConfigOutdated) {
      GetCalendarIntegrationConfig();
    } else if (m_accountMgr != nullptr) {
      m_accountMgr->RestEWSAccessTokenInterval();
    }
    return;
  }
  JVT_LOG(1) << "[CKVPTApp::OnEWSGetAccessTokenDone] success.";
  if (m_accountMgr == nullptr) return;
  if (!request->text.IsEmpty()) {
    m_accountMgr->SetEWSAccessToken(request->text, request->interval);
  } else {
    JVT_LOG(3) << "[CKVPTApp::OnEWSGetAccessTokenDone] token is empty, reset access token "
                  "interval";
    m_accountMgr->RestEWSAccessTokenInterval();
  }
}
