// The group-call starts the web start hands its meetings to. The group calls build them; until
// then each logs the request and starts nothing.
#include <vector>

#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "outside/jvt/jvt_log.h"

int CKVPTApp::StartGroupVideoCall_ID(const std::vector<Jvt::CStringW>& jids,
                                     const std::vector<Jvt::CStringW>& emails,
                                     const Jvt::CStringW& caption, int64_t meetingNumber,
                                     int32_t callType) {
  JVT_LOG(2) << "[CKVPTApp::StartGroupVideoCall_ID] not available yet, buddy count: "
             << jids.size() << "; email count: " << emails.size() << " : " << caption
             << " MeetNO:" << meetingNumber << " Call type:" << callType;
  return 0;
}

int CKVPTApp::StartGroupVideoCallFromWeb(const std::vector<Jvt::CStringW>& jids,
                                         const std::vector<Jvt::CStringW>& emails,
                                         const Jvt::CStringW& caption, int32_t callType,
                                         Jvt::UserAccountRecord* account) {
  JVT_LOG(2) << "[CKVPTApp::StartGroupVideoCallFromWeb] not available yet, buddy count: "
             << jids.size() << "; email count: " << emails.size() << " : " << caption
             << " type:" << callType << " account:" << (account != nullptr);
  return 0;
}
