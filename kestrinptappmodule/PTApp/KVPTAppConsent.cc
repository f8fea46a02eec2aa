// The user's privacy consent (telling the web, and the two answers to a sign-in that waited
// for it), dropping a cached re-login-and-rejoin and the answer to an access-key refresh.
#include <memory>
#include <new>
#include <utility>

#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/PTApp/KVPTAppSink.h"
#include "kestrinptappmodule/PTApp/KVPTAppRequests.h"
#include "kestrinptappmodule/confinstance/ConfInstanceMgr.h"
#include "outside/jvt/jvt_log.h"
#include "outside/websvc/kv_webservice.h"

namespace {

// Moves the pending answer (and its user record) into `to` and leaves `from` empty, so that a
// handler re-entering during the hand-over finds nothing left to release.
void TakeLoginResponse(LoginResponseRecord* from, LoginResponseRecord* to) {
  to->text1 = std::move(from->text1);
  to->result = from->result;
  to->ClearUser();
  to->user = std::exchange(from->user, nullptr);
  to->value1 = from->value1;
  to->list = std::move(from->list);
  to->map1 = std::move(from->map1);
  to->text2 = std::move(from->text2);
  to->map2 = std::move(from->map2);
  to->text3 = std::move(from->text3);
  to->text4 = std::move(from->text4);
  to->pair = std::move(from->pair);
  to->narrow = std::move(from->narrow);
  to->value2 = from->value2;
  to->value3 = from->value3;
  to->value4 = from->value4;
  to->value5 = from->value5;
  to->value64 = from->value64;
  for (int i = 0; i < 5; ++i) to->texts[i] = std::move(from->texts[i]);
  to->value6 = from->value6;
  to->value7 = from->value7;
  // The member returns to its empty state.
  from->text1.Empty();
  from->result = -1;
  from->value1 = 0;
  from->list.clear();
  from->map1.clear();
  from->text2.Empty();
  from->map2.clear();
  from->text3.Empty();
  from->text4.Empty();
  from->pair = WStringPair();
  from->narrow.Empty();
  from->value2 = from->value3 = from->value5 = 0;
  from->value4 = 100;
  from->value64 = 0;
  for (auto& t : from->texts) t.Empty();
  from->value6 = from->value7 = 0;
}

}  // namespace

int CKVPTApp::NotifyWebPrivacyAccepted() {
  if (m_KVWebService == nullptr) return 0;
  auto* request = new (std::nothrow)
      MyUpdatePrivacyStatusRequest(this, &CKVPTApp::OnNotifyWebPrivacyAcceptedRequestDone);
  if (request == nullptr) return 0;
  if (const KV_webservice::LoginUserRecord* user = m_pendingLoginResponse.user) {
    request->texts[2] = user->GetText(1);
    request->texts[1] = user->GetText(8);
    request->texts[0] = user->GetText(2);
    request->loginType = user->GetAccountType();
    request->texts[3] = user->GetText(11);
  } else {
    Jvt::CStringW name;
    GetMyDisplayName(&name);
    if (!name.IsEmpty()) request->texts[2] = name;
  }
  KV_webservice::IKVWebServiceRequestRunner* runner = m_KVWebService->GetRequestRunner();
  if (runner != nullptr && runner->RunRequest(request, 1) != 0) {
    JVT_LOG(1) << "[CKVPTApp::NotifyWebPrivacyAccepted] Emit request:" << request->requestId;
    return 1;
  }
  delete request;
  JVT_LOG(3) << "[CKVPTApp::NotifyWebPrivacyAccepted] Failed to emit request";
  return 0;
}

void CKVPTApp::OnNotifyWebPrivacyAcceptedRequestDone(
    KV_webservice::UpdatePrivacyStatusRequest* request) {
  if (request == nullptr) return;
  std::unique_ptr<KV_webservice::UpdatePrivacyStatusRequest> owned(request);
  JVT_LOG(1) << "[CKVPTApp::OnNotifyWebPrivacyAcceptedRequestDone] return:"
             << request->resultCode << " Request ID:" << request->requestId;
  if (m_pKVPTAppSink != nullptr) {
    m_pKVPTAppSink->OnAppEvent(kAppEventPrivacyStatusDone, request->resultCode);
  }
}

void CKVPTApp::OnUserAgreeGDPR() {
  if (m_pendingLoginResponse.user == nullptr) {
    JVT_LOG(1) << "[CKVPTApp::OnUserAgreeGDPR] login_response_.myself is NULL.";
    return;
  }
  JVT_LOG(1) << "[CKVPTApp::OnUserAgreeGDPR] accepted.";
  NotifyWebPrivacyAccepted();
  // The answer leaves the member before it is delivered again: a handler that answers the
  // consent once more meets an empty record and only logs.
  LoginResponseRecord taken;
  TakeLoginResponse(&m_pendingLoginResponse, &taken);
  if (m_psoFeatureObject != nullptr) m_psoFeatureObject->OnLoginResponse(taken);
}

void CKVPTApp::OnUserDisagreeGDPR() {
  if (m_pendingLoginResponse.user == nullptr) {
    JVT_LOG(1) << "[CKVPTApp::OnUserDisagreeGDPR] login_response_.myself is NULL.";
    return;
  }
  JVT_LOG(1) << "[CKVPTApp::OnUserDisagreeGDPR] NOT accepted.";
  LoginResponseRecord taken;
  TakeLoginResponse(&m_pendingLoginResponse, &taken);
  if (m_pKVPTAppSink != nullptr) m_pKVPTAppSink->OnLoginDiscarded();
}

int CKVPTApp::OnCancelReloginAndRejoin() {
  JVT_LOG(1) << "[CKVPTApp::OnCancelReloginAndRejoin] begin.";
  if (m_confInstanceMgr != nullptr) m_confInstanceMgr->ReleaseCachedReloginAndRejoinParams();
  JVT_LOG(1) << "[CKVPTApp::OnCancelReloginAndRejoin] end.";
  return 1;
}

void CKVPTApp::User_OnRefreshQAKReturn(int32_t result, const Jvt::CStringA& key) {
  JVT_LOG(1) << "[CKVPTApp::User_OnRefreshQAKReturn] Result: " << result
             << " Size:" << key.GetLength();
  if (result != 0) {
    if (m_pKVPTAppSink != nullptr) m_pKVPTAppSink->OnRefreshQAKFailed(result);
    return;
  }
  NotifyConfAccountInfoUpdated(0);
}
