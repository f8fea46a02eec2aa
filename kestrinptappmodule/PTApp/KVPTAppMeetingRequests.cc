// Meeting requests from the user interface: the join address of a meeting number, the running
// meeting's id and its window.
#include <string>

#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/PTApp/KVPTAppEndpoints.h"
#include "kestrinptappmodule/confinstance/ConfInstanceMgr.h"
#include "outside/jvt/jvt_log.h"

Jvt::CStringW CKVPTApp::BuildMeetingJoinURL(uint64_t meetingNumber) {
  if (meetingNumber == 0) return {};
  Jvt::CStringW base;
  KV_webservice::IKVWebServiceMain* main =
      m_KVWebService != nullptr ? m_KVWebService->GetMain() : nullptr;
  if (main != nullptr) {
    base = main->GetWebDomain(0);
  } else {
    // Without the module the white-label web site of the deployment's endpoints.
    base = ReadKVPTAppEndpoints().whiteLabelWebAddress;
  }
  const std::string number = std::to_string(meetingNumber);
  base += L"/j/";
  base += Jvt::CStringW(std::wstring(number.begin(), number.end()).c_str());
  return base;
}

Jvt::CStringW CKVPTApp::GetActiveMeetingIDText() {
  Jvt::CStringW id;
  if (m_confInstanceMgr != nullptr) m_confInstanceMgr->GetActiveMeetingID(&id);
  return id;
}

int CKVPTApp::ActivateConferenceWindow(const Jvt::CStringW& meetingId,
                                       const Jvt::CStringW& reason) {
  if (m_confInstanceMgr == nullptr) return 0;
  m_confInstanceMgr->ActivateConferenceWindow(meetingId, nullptr, reason);
  return 1;
}
