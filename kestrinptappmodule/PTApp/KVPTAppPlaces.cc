// The places of the application object's interfaces that answer a constant or do nothing, and
// the places other changes build, which answer their neutral value (0, null, empty, nothing)
// until then. A change that builds an operation moves it out of this file.
#include "kestrinptappmodule/PTApp/KVPTApp.h"

const Jvt::CStringW& CKVPTApp::GetComputerName() {
  static const Jvt::CStringW kNone;
  return kNone;
}
int CKVPTApp::ProviderWebRequest0() { return 0; }
int CKVPTApp::ProviderWebRequest1() { return 0; }
int CKVPTApp::ProviderWebRequest9() { return 0; }
int CKVPTApp::ProviderWebRequest14() { return 0; }
int CKVPTApp::ProviderWebRequest7() { return 0; }
int CKVPTApp::ProviderSignInRequest6() { return 0; }
int CKVPTApp::ProviderPlace29() { return 0; }
int CKVPTApp::OrvaPresence_ResponseToRemoteControl(const KV_webservice::RemoteControlResponse&) {
  return 0;
}
int CKVPTApp::OrvaPresence_QueryPairingCode() { return 0; }
int CKVPTApp::OrvaPresence_Login() { return 0; }
int CKVPTApp::ForwardToConfSink49() { return 0; }
int CKVPTApp::GetQRSettings() { return 0; }
int CKVPTApp::APIPlace19() { return 0; }
int CKVPTApp::APIPlace23() { return 0; }
int CKVPTApp::APIPlace49() { return 0; }
int CKVPTApp::GetNumberMember62() { return 0; }
int CKVPTApp::DownloadDigitalSignage() { return 0; }
int CKVPTApp::IsOrvaWebServiceLogin() {
  return m_accountMgr != nullptr ? m_accountMgr->IsOrvaWebServiceLogin() : 0;
}
int CKVPTApp::QueryPushDeviceValue() { return 0; }
int CKVPTApp::RegisterPushDeviceValue() { return 0; }
int CKVPTApp::GetEmptyText() { return 0; }
int CKVPTApp::GetEmptyText_86() { return 0; }
int CKVPTApp::SetRoomDeviceCallState() { return 0; }
int CKVPTApp::IsAccountFlagClear() { return 0; }
int CKVPTApp::GetMyDisplayName() { return 0; }
void CKVPTApp::APIPlace120() {}
int CKVPTApp::SendFeedback() { return 0; }
int CKVPTApp::GetClientVersion() { return 0; }
int CKVPTApp::GetNewVersion() { return 0; }
int CKVPTApp::GetNewVersionDescription() { return 0; }
int CKVPTApp::GetPackageCheckSum() { return 0; }
int CKVPTApp::GetPackageURL() { return 0; }
int CKVPTApp::GetPackageName() { return 0; }
int CKVPTApp::GetUpdateValue() { return 0; }
int CKVPTApp::SetLeaveAction() { return 0; }
int CKVPTApp::QueryUpdateState() { return 0; }
int CKVPTApp::CheckUpdateState() { return 0; }
int CKVPTApp::CanXmppAutoReconnect() { return 0; }
int CKVPTApp::NOS_RegisterDevice() { return 0; }
int CKVPTApp::NOS_NotificationReceived() { return 0; }
int CKVPTApp::NOS_MessageNotificationReceived() { return 0; }
int CKVPTApp::NOS_ClearDevice() { return 0; }
int CKVPTApp::NOS_UpdateDevice() { return 0; }
int CKVPTApp::NOS_UpdateVoipToken() { return 0; }
int CKVPTApp::NOS_SetDeviceInfo() { return 0; }
int CKVPTApp::AccountListCount() { return 0; }
int CKVPTApp::AccountListItem() { return 0; }
int CKVPTApp::MeetingOrAccountOptionBit12() { return 0; }
int CKVPTApp::AccountOptionBit0() { return 0; }
int CKVPTApp::AccountOptionBit57() { return 0; }
int CKVPTApp::MeetingOptionBit36() { return 0; }
int CKVPTApp::SendDeviceCommandAnswer() { return 0; }
int CKVPTApp::AccountOp165Test() { return 0; }
int CKVPTApp::AccountOp166() { return 0; }
int CKVPTApp::AccountOp168() { return 0; }
int CKVPTApp::AccountOp169() { return 0; }
int CKVPTApp::SendUpdateUserNameResponse() { return 0; }
int CKVPTApp::SetValue189() { return 0; }
int CKVPTApp::VTLS_ConfirmAcceptCertItem() { return 0; }
int CKVPTApp::SubmitKeyValueRequest() { return 0; }
int CKVPTApp::UpdateSipPhoneStatus() { return 0; }
int CKVPTApp::StateAbove3() { return 0; }
int CKVPTApp::RecoverPreloadProcess() { return 0; }
int CKVPTApp::GetCalendarIntegrationConfig() { return 0; }
int CKVPTApp::NotifyWebPrivacyAccepted() { return 0; }
int CKVPTApp::IsAutoUpdateDisabled() { return 0; }
int CKVPTApp::OnCancelReloginAndRejoin() { return 0; }
int CKVPTApp::GetMeetingDetail(const Jvt::CStringW&, int32_t, Jvt::CStringW*,
                               const Jvt::CStringW&, const Jvt::CStringW&) {
  return 0;
}
int CKVPTApp::ActiveAccountUserId() { return 0; }
int CKVPTApp::ActiveAccountLoginType() { return 0; }
int CKVPTApp::StoreIdNamesRecord() { return 0; }
int CKVPTApp::Op219Test() { return 0; }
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
int CKVPTApp::MonitorLogNoop2() { return 0; }
int CKVPTApp::LogOrvaAlerts() { return 0; }
int CKVPTApp::LogOrvaStringAlert() { return 0; }
int CKVPTApp::BatchLogOrvaAlerts() { return 0; }
int CKVPTApp::MeetingAPIPlace28() { return 0; }
int CKVPTApp::GetScheduleForList() { return 0; }
int CKVPTApp::ExtPlace00() { return 0; }
int CKVPTApp::ExtPlace01() { return 0; }
int CKVPTApp::ExtPlace02() { return 0; }
int CKVPTApp::ExtPlace03() { return 0; }
void CKVPTApp::ExtPlace04() {}
int CKVPTApp::ExtPlace05() { return 0; }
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
int CKVPTApp::ExtPlace36() { return 11; }
int CKVPTApp::ExtPlace37() { return 0; }
int CKVPTApp::ExtPlace38() { return 0; }
int CKVPTApp::GetRoomDeviceId() { return 0; }
void CKVPTApp::ExtPlace40() {}
int CKVPTApp::OnPremPlace01() { return 1; }
int CKVPTApp::OnPremPlace02() { return 1; }
void CKVPTApp::OnPremPlace03() {}
int CKVPTApp::VTLS_NotifyCertItemVerifyFailed(const Jvt::TLSCertItem*) { return 0; }
int CKVPTApp::IPCMessage_OpenLoginPanelForGuest() { return 0; }
int CKVPTApp::HandleIPCMessage_RealNameAuthInfo() { return 0; }
void CKVPTApp::OnStartMeetingFailed(const Jvt::CStringW&, int32_t, uint32_t) {}
void CKVPTApp::OnJoinMeetingFailed(const Jvt::CStringW&, int32_t, uint32_t) {}
void CKVPTApp::OnConfRecoveryStart(const Jvt::CStringW&, int32_t) {}
int CKVPTApp::ConfSinkPlace33() { return 0; }
void CKVPTApp::OnConfRelaunchFailed(const Jvt::CStringW&, int32_t, int32_t) {}
void CKVPTApp::ConfSinkPlace50() {}
int CKVPTApp::OnStartSipVideoCallResult() { return 0; }
int CKVPTApp::OnJoinSipVideoCallResult() { return 0; }
void CKVPTApp::ConfSinkPlace73() {}
void CKVPTApp::AutoUpdatePlace00() {}
int CKVPTApp::NewVersionReady() { return 0; }
int CKVPTApp::NewVersionFound() { return 0; }
int CKVPTApp::NoNewVersionFound() { return 0; }
int CKVPTApp::AutoUpdateCheckFailed() { return 0; }
int CKVPTApp::NotifyDownloadProgress() { return 0; }
int CKVPTApp::IsBusyForUpdate() { return 0; }
int CKVPTApp::IsSignedInForUpdate() { return 0; }
int CKVPTApp::NotifyDownloadPause() { return 0; }
void CKVPTApp::P2PLoggerPlace00() {}
int CKVPTApp::OnInvitationReceived() { return 0; }
int CKVPTApp::OnInvitationEvent() { return 0; }
int CKVPTApp::OnInvitationEvent_2() { return 0; }
int CKVPTApp::OnMessageReceived() { return 0; }
int CKVPTApp::ForwardNotificationToUI() { return 0; }
int CKVPTApp::IsLoginType97() { return 0; }
int CKVPTApp::GetActiveAccountKey() { return 0; }
int CKVPTApp::GetCredentialForNOS() { return 0; }
int CKVPTApp::GetSecureGateway() { return 0; }
int CKVPTApp::ForwardToNotificationMgrPlace8() { return 0; }
int CKVPTApp::GetActiveMeetingNumberAndID() { return 0; }
int CKVPTApp::GetAccountText() { return 0; }
int CKVPTApp::SendTextToBuddy() { return 0; }
int CKVPTApp::GetBuddyMessengerText() { return 0; }
int CKVPTApp::SendCallAction() { return 0; }
int CKVPTApp::IsMessengerConnected() { return 0; }
int CKVPTApp::LookupBuddy() { return 0; }
int CKVPTApp::HandleStartGroupVideoCall() { return 0; }
int CKVPTApp::NotifyUIForceUpdateTriggered() { return 0; }
int CKVPTApp::NavDownloadPage() { return 0; }
int CKVPTApp::HandleAppUpdate() { return 0; }
int CKVPTApp::MM_GetXmppServer() { return 0; }
int CKVPTApp::UtilPlace18() { return 0; }
void* CKVPTApp::UtilPlace25() { return nullptr; }
void* CKVPTApp::UtilPlace26() { return nullptr; }
int CKVPTApp::MM_GetClientOptionWord() { return 0; }
int CKVPTApp::MM_IsSignInTaken() { return 0; }
int CKVPTApp::MM_GetOption2() { return 0; }
int CKVPTApp::MM_KeepAccountRecord() { return 0; }
int CKVPTApp::MM_LookupMessengerItem() { return 0; }
int CKVPTApp::OnPendingValueResult() { return 0; }
int CKVPTApp::NotifyClusterSwitched() { return 0; }
int CKVPTApp::GetWebServiceURL() { return 0; }
int CKVPTApp::GetAsyncServerURL() { return 0; }
int CKVPTApp::GetFileServerURL() { return 0; }
int CKVPTApp::GetTLSVerifySettings() { return 0; }
void CKVPTApp::ProductHelperPlace00() {}
void CKVPTApp::ProductHelperPlace04() {}
void CKVPTApp::FenloweLoginPlace00() {}
void CKVPTApp::FenloweLoginPlace01() {}
void CKVPTApp::FenloweLoginPlace02() {}
void CKVPTApp::FenloweLoginPlace03() {}
void CKVPTApp::FenloweLoginPlace04() {}
void CKVPTApp::FenloweLoginPlace05() {}
int CKVPTApp::OnInvitationEventHandled() { return 0; }
int CKVPTApp::ForwardMediaAPIRequest() { return 0; }
int CKVPTApp::GetRequestRunner() { return 0; }
int CKVPTApp::QpnsText0() { return 0; }
int CKVPTApp::QpnsText1() { return 0; }
int CKVPTApp::QpnsEmptyText() { return 0; }
int CKVPTApp::QpnsNotifyURL() { return 0; }
int CKVPTApp::QpnsAccountOp41() { return 0; }
// The room logo's download is the results side's.
