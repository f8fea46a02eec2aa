// The host provider's requests the application object hands to the web-service module
// unchanged (places 21 to 26 of its first table), and the key/value request of IKVPTAppAPI 195.
#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "outside/jvt/jvt_log.h"
#include "outside/websvc/kv_webservice.h"

namespace {

KV_webservice::IKVWebServiceMeetingCheck* MeetingCheck(KV_webservice::IKVWebServiceAPI* ws) {
  return ws != nullptr ? ws->GetMeetingCheck() : nullptr;
}

}  // namespace

int CKVPTApp::ProviderWebRequest0(int32_t a, int32_t b) {
  KV_webservice::IKVWebServiceMeetingCheck* check = MeetingCheck(m_KVWebService);
  return check != nullptr ? check->MeetingCheckPlace0(a, b, 0, Jvt::CStringW()) : 0;
}

int CKVPTApp::ProviderWebRequest1(int32_t a, int32_t b) {
  KV_webservice::IKVWebServiceMeetingCheck* check = MeetingCheck(m_KVWebService);
  return check != nullptr ? check->MeetingCheckPlace0(a, b, 1, Jvt::CStringW()) : 0;
}

int CKVPTApp::ProviderWebRequest9(int32_t a) {
  KV_webservice::IKVWebServiceMeetingCheck* check = MeetingCheck(m_KVWebService);
  return check != nullptr ? check->MeetingCheckPlace9(a, Jvt::CStringW()) : 0;
}

int CKVPTApp::ProviderWebRequest14(int32_t a, int32_t b) {
  KV_webservice::IKVWebServiceMeetingCheck* check = MeetingCheck(m_KVWebService);
  return check != nullptr ? check->MeetingCheckPlace14(a, b, Jvt::CStringW()) : 0;
}

int CKVPTApp::ProviderWebRequest7(const Jvt::CStringW& a, const Jvt::CStringW& b) {
  KV_webservice::IKVWebServiceMeetingCheck* check = MeetingCheck(m_KVWebService);
  if (check == nullptr) return 0;
  // The module writes a request id into the last text: it gets a text of its own, never one
  // that other callers share.
  Jvt::CStringW discarded;
  return check->VerifyMeetingNumber(a, b, &discarded);
}

int CKVPTApp::ProviderSignInRequest6(int32_t a, int32_t b, int32_t c, int32_t d) {
  KV_webservice::IKVWebServiceLogin* login =
      m_KVWebService != nullptr ? m_KVWebService->GetLogin() : nullptr;
  if (login == nullptr) return 0;
  Jvt::CStringW discarded;
  return login->SignInPlace6(a, b, c, d, Jvt::CStringW(), &discarded);
}

void CKVPTApp::SubmitKeyValueRequest(const Jvt::CStringW& first, const Jvt::CStringW& second,
                                     const Jvt::CStringW& third,
                                     const std::map<Jvt::CStringA, Jvt::CStringW>& pairs) {
  if (m_KVWebService == nullptr) return;
  KV_webservice::IKVWebServiceMeeting* meeting = m_KVWebService->GetMeeting();
  KV_webservice::IKeyValueRequestBuilder* builder =
      meeting != nullptr ? meeting->GetKeyValueRequestBuilder() : nullptr;
  if (builder == nullptr) return;
  KV_webservice::IKeyValueRequest* request = builder->CreateRequest();
  if (request != nullptr) {
    request->SetTexts(Jvt::WideToUTF8(first.view()), Jvt::WideToUTF8(second.view()),
                      Jvt::WideToUTF8(third.view()));
    for (const auto& [name, value] : pairs) {
      if (value.IsEmpty()) continue;
      request->AddValue(name, Jvt::WideToUTF8(value.view()));
    }
  }
  // The builder takes the request back in every case (null too: it sends nothing then).
  const int sent = builder->SubmitRequest(request);
  JVT_LOG(1) << "[CKVPTApp::SubmitKeyValueRequest] values:" << static_cast<int>(pairs.size())
             << " sent:" << sent;
}
