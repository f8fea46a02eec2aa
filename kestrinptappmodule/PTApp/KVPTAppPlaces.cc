// The places of the application object's interfaces that answer a constant or do nothing, and
// the places other changes build, which answer their neutral value (0, null, empty, nothing)
// until then. A change that builds an operation moves it out of this file.
#include "kestrinptappmodule/PTApp/KVPTApp.h"

int CKVPTApp::ProviderPlace29() { return 0; }
int CKVPTApp::APIPlace19() { return 0; }
int CKVPTApp::APIPlace23() { return 0; }
int CKVPTApp::APIPlace49() { return 0; }
int CKVPTApp::IsOrvaWebServiceLogin() {
  return m_accountMgr != nullptr ? m_accountMgr->IsOrvaWebServiceLogin() : 0;
}
int CKVPTApp::GetEmptyText() { return 0; }
int CKVPTApp::GetEmptyText_86() { return 0; }
int CKVPTApp::GetMyDisplayName() { return 0; }
void CKVPTApp::APIPlace120() {}
int CKVPTApp::IsAutoUpdateDisabled() { return 0; }
void CKVPTApp::MonitorLoggerPlace00() {}
void CKVPTApp::MonitorLoggerPlace01() {}
void CKVPTApp::MonitorLoggerPlace02() {}
void CKVPTApp::MonitorLoggerPlace03() {}
void CKVPTApp::MonitorLoggerPlace04() {}
void CKVPTApp::MonitorLoggerPlace05() {}
void CKVPTApp::MonitorLoggerPlace06() {}
void CKVPTApp::MonitorLoggerPlace07() {}
void CKVPTApp::MonitorLoggerPlace08() {}
void CKVPTApp::MonitorLoggerPlace09() {}
void CKVPTApp::MonitorLoggerPlace10() {}
void CKVPTApp::MonitorLoggerPlace11() {}
void CKVPTApp::MonitorLoggerPlace12() {}
int CKVPTApp::MonitorLogNoop() { return 0; }
int CKVPTApp::MonitorLogNoop2(const Jvt::CStringW&, const Jvt::CStringW&, const Jvt::CStringW&,
                              const Jvt::CStringW&) {
  return 0;
}
int CKVPTApp::MeetingAPIPlace28() { return 0; }
int CKVPTApp::HUVANE_SendVCode(intptr_t, intptr_t, intptr_t, intptr_t) { return 0; }
int CKVPTApp::HUVANE_RegUser(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                             intptr_t) {
  return 0;
}
int CKVPTApp::HUVANE_ForgotPassword(intptr_t, intptr_t) { return 0; }
int CKVPTApp::HUVANE_GetValidationCode(intptr_t) { return 0; }
void CKVPTApp::InitUserService(IRidiDeveServiceSink*) {}
IRidiDeveService* CKVPTApp::GetUserService() { return nullptr; }
int CKVPTApp::ExtPlace06() { return 1; }
int CKVPTApp::ExtPlace07() { return 1; }
int CKVPTApp::ExtPlace08() { return 0; }
int CKVPTApp::ExtPlace10() { return 1; }
int CKVPTApp::ExtPlace11() { return 1; }
Jvt::CStringW CKVPTApp::ExtPlace12() { return Jvt::CStringW(); }
int CKVPTApp::ExtPlace13() { return 1; }
int CKVPTApp::ExtPlace14() { return 1; }
void CKVPTApp::ExtPlace15() {}
void CKVPTApp::ExtPlace16() {}
int CKVPTApp::ExtPlace17() { return 1; }
int CKVPTApp::ExtPlace18() { return 1; }
int CKVPTApp::ExtPlace21() { return 0; }
void CKVPTApp::ExtPlace22() {}
int CKVPTApp::ExtPlace23() { return 1; }
int CKVPTApp::ExtPlace24() { return 1; }
int CKVPTApp::ExtPlace25() { return 1; }
int CKVPTApp::ExtPlace26() { return 1; }
void CKVPTApp::ExtPlace27() {}
int CKVPTApp::ExtPlace28() { return 0; }
int CKVPTApp::ExtPlace29() { return 0; }
int CKVPTApp::ExtPlace30() { return 0; }
int CKVPTApp::ExtPlace31() { return 0; }
void CKVPTApp::ExtPlace32() {}
int CKVPTApp::ExtPlace33() { return 0; }
int CKVPTApp::ExtPlace34() { return 1; }
void CKVPTApp::ExtPlace35() {}
int CKVPTApp::LoginOrvaWithLocalToken(const LocalTokenRecord&) { return 11; }
int CKVPTApp::ExtPlace37() { return 0; }
int CKVPTApp::ExtPlace38() { return 0; }
void CKVPTApp::ExtPlace40() {}
int CKVPTApp::RequestProfileAccess(int32_t) { return 1; }
void CKVPTApp::StartPartnerMeeting(const PartnerMeetingRecord&) {}
int CKVPTApp::SendKeyValueToConf(const Jvt::CStringW&, const Jvt::CStringW&) { return 0; }
int CKVPTApp::HandleUrlActionSimple(const Jvt::CStringW&) { return 0; }
IMeetingInfoStorage* CKVPTApp::GetMeetingInfoStorage() { return nullptr; }
int CKVPTApp::IsWebDomainUnset() { return 0; }
int CKVPTApp::JoinPartnerMeeting(int32_t*, const PartnerJoinRecord&) { return 0; }
void CKVPTApp::GetLastPartnerLoginError(PartnerLoginError*) {}
void CKVPTApp::ForceRunCheckReJoinParam() {}
IFeatureController* CKVPTApp::GetFeatureController() { return nullptr; }
int CKVPTApp::OnPremPlace01() { return 1; }
int CKVPTApp::OnPremPlace02() { return 1; }
void CKVPTApp::OnPremPlace03() {}
void CKVPTApp::OnStartMeetingFailed(const Jvt::CStringW&, int32_t, uint32_t) {}
void CKVPTApp::OnJoinMeetingFailed(const Jvt::CStringW&, int32_t, uint32_t) {}
void CKVPTApp::OnConfRecoveryStart(const Jvt::CStringW&, int32_t) {}
int CKVPTApp::ConfSinkPlace33() { return 0; }
void CKVPTApp::OnConfRelaunchFailed(const Jvt::CStringW&, int32_t, int32_t) {}
void CKVPTApp::ConfSinkPlace50() {}
void CKVPTApp::ConfSinkPlace73() {}
void CKVPTApp::NotifyUpdateEvent(int32_t, const Jvt::CStringW&, const Jvt::CStringW&) {}
// The probing's events are not acted on.
void CKVPTApp::LogP2PEvent(int32_t, const Jvt::CStringW&, const Jvt::CStringW&) {}
int CKVPTApp::ForwardToNotificationMgrPlace8() { return 0; }
int CKVPTApp::UtilPlace18() { return 0; }
void* CKVPTApp::UtilPlace25() { return nullptr; }
void* CKVPTApp::UtilPlace26() { return nullptr; }
int CKVPTApp::MM_KeepAccountRecord() { return 0; }
int CKVPTApp::MM_LookupMessengerItem() { return 0; }
void CKVPTApp::ProductHelperPlace00() {}
void CKVPTApp::ProductHelperPlace04() {}
void CKVPTApp::FenloweLoginPlace00(int32_t) {}
void CKVPTApp::FenloweLoginPlace01(int32_t, const FenloweLoginRecord*) {}
void CKVPTApp::FenloweLoginPlace02() {}
void CKVPTApp::FenloweLoginPlace03(const std::vector<FenloweHistoryEntry>&) {}
void CKVPTApp::FenloweLoginPlace04(int32_t) {}
void CKVPTApp::FenloweLoginPlace05(int32_t) {}
// The room logo's download is the results side's.
