// The application object's small queries and forwards: option-bit tests of the signed-in
// account and the running meeting (a missing account manager or meeting counts as a clear
// bit), accessors of the active saved account and forwards to the account manager, the
// conference-instance manager and the web-service module.
#include <cstdint>

#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/accounts/OrvaAccountManager.h"
#include "kestrinptappmodule/confinstance/ConfInstanceMgr.h"
#include "kestrinptappmodule/mediaapi/MediaAPIWorker.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/main_store.h"
#include "outside/jvt/policy.h"
#include "outside/websvc/kv_webservice.h"
#include "outside/websvc/meeting_item.h"

namespace {

bool Bit(uint64_t word, int bit) { return ((word >> bit) & 1u) != 0; }

uint64_t AccountOption(COrvaAccountManager* mgr) {
  return mgr != nullptr ? mgr->GetUserOption() : 0;
}

}  // namespace

// ---- flag tests ----

int CKVPTApp::MeetingOrAccountOptionBit12() {
  if (KV_webservice::IMeetingItem* meeting = GetActiveMeetingItem()) {
    if (Bit(static_cast<uint64_t>(meeting->GetMeetingOption()), 12)) return 1;
  }
  return Bit(AccountOption(m_accountMgr), 12) ? 1 : 0;
}
int CKVPTApp::AccountOptionBit0() { return Bit(AccountOption(m_accountMgr), 0) ? 1 : 0; }
int CKVPTApp::AccountOptionBit57() { return Bit(AccountOption(m_accountMgr), 57) ? 1 : 0; }
int CKVPTApp::MeetingOptionBit36() {
  KV_webservice::IMeetingItem* meeting = GetActiveMeetingItem();
  return meeting != nullptr && Bit(static_cast<uint64_t>(meeting->GetMeetingOption()), 36) ? 1 : 0;
}
int CKVPTApp::StateAbove3() { return m_loginState > 3 ? 1 : 0; }
int CKVPTApp::Op219Test() {
  return IsLoggedIn() != 0 && IsMessengerReady_26() != 0 &&
                 (static_cast<uint64_t>(MM_GetClientOptionWord()) & 1u) != 0
             ? 1
             : 0;
}

// ---- forwards and accessors ----

Jvt::CStringW CKVPTApp::ForwardToConfSink49() { return GetNotificationHelperText(); }
// The unnamed number member of the object's declared members.
int CKVPTApp::GetNumberMember62() { return m_reservedInt1; }

int CKVPTApp::AccountListCount() {
  return m_accountMgr != nullptr ? m_accountMgr->GetProfileItemCount() : 0;
}
int CKVPTApp::AccountListItem(int index, KV_webservice::ProfileItem* out) {
  return m_accountMgr != nullptr ? m_accountMgr->GetProfileItem(index, out) : 0;
}

int CKVPTApp::SendDeviceCommandAnswer(int answer) {
  if (m_confInstanceMgr == nullptr) return 0;
  m_confInstanceMgr->SendDeviceCommand(answer == 1 ? L"accept" : L"decline");
  return 1;
}

int CKVPTApp::AccountOp165Test() {
  return IsAccountFlagClear(1) && m_accountMgr != nullptr && m_accountMgr->IsOption2Bit18() != 0
             ? 1
             : 0;
}
int CKVPTApp::AccountOp166() {
  return m_accountMgr != nullptr ? m_accountMgr->IsOption2Bit19Clear() : 0;
}
int CKVPTApp::AccountOp167() {
  return m_accountMgr != nullptr ? m_accountMgr->IsOption2Bit19ClearOrBit62Clear() : 0;
}
int CKVPTApp::AccountOp168() {
  return m_accountMgr != nullptr ? m_accountMgr->IsOption2Bit19ClearOrBit63Clear() : 0;
}
int CKVPTApp::AccountOp169() {
  return m_accountMgr != nullptr ? m_accountMgr->IsOption2Bit21() : 0;
}

int CKVPTApp::SendUpdateUserNameResponse(int32_t a, int32_t b, const Jvt::CStringW& c) {
  if (m_confInstanceMgr == nullptr) return 0;
  m_confInstanceMgr->SendUpdateUserNameResponse(a, b, c);
  return 1;
}

int CKVPTApp::SetValue189(int32_t value) {
  m_value189 = value;
  KV_webservice::IKVWebServiceMeeting* meeting =
      m_KVWebService != nullptr ? m_KVWebService->GetMeeting() : nullptr;
  if (meeting == nullptr) return 0;
  if (value == 0) {
    const int32_t state =
        m_confInstanceMgr != nullptr
            ? MergeMeetingJoinState(m_confInstanceMgr->GetJoinState(0), m_confInstanceMgr->GetJoinState(1))
            : 0;
    if (state != 1 && state != 2) {
      meeting->NotifyMeetingEnded();
      m_meetingEndedNoticeTime = Jvt::Time::Now();
    }
  } else if (m_meetingNoticeMark == 0) {
    meeting->NotifyMeetingStarted();
  }
  return 1;
}

int CKVPTApp::RecoverPreloadProcess() {
  if (m_confInstanceMgr == nullptr) return 0;
  m_confInstanceMgr->RecoverPreloadProcess();
  return 1;
}

Jvt::CStringW CKVPTApp::ActiveAccountUserId() {
  Jvt::UserAccountRecord account;
  if (m_accountMgr == nullptr || m_accountMgr->AccountStore_ReadActiveAccount(&account) == 0) {
    return Jvt::CStringW();
  }
  return account.userId;
}
int CKVPTApp::ActiveAccountLoginType() {
  Jvt::UserAccountRecord account;
  if (m_accountMgr == nullptr || m_accountMgr->AccountStore_ReadActiveAccount(&account) == 0) {
    return Jvt::SNS_NONE;
  }
  return account.loginType;
}
int CKVPTApp::StoreIdNamesRecord(int32_t number, const Jvt::CStringW& first,
                                 const Jvt::CStringW& second) {
  m_idNamesNumber = number;
  m_idNamesFirst = first;
  m_idNamesSecond = second;
  return 1;
}

// The conference-instance manager's question for the user's security id goes to the messenger
// utility's answer.
int CKVPTApp::ForwardToMessagerUtil32(Jvt::CStringW* sid) {
  if (sid == nullptr) return 0;
  MM_GetUserSID(sid);
  return 1;
}

// IKVPTAppAPIExt 39 and IOrvaAppInstance 7.
Jvt::CStringW CKVPTApp::GetRoomDeviceId() {
  return m_confInstanceMgr != nullptr ? m_confInstanceMgr->GetRoomDeviceId() : Jvt::CStringW();
}

// The conference-instance manager's own media-API worker and policy-setting observer: the
// manager itself where it takes those roles.
int CKVPTApp::ForwardMediaAPIRequest(pt_media::MediaAPIRequest* request) {
  auto* worker = dynamic_cast<pt_media::IMediaAPIWorker*>(m_confInstanceMgr);
  return worker != nullptr ? worker->ForwardMediaAPIRequest(request) : 3;
}
void CKVPTApp::OnPolicySettingChanged(int policy_id) {
  if (auto* observer = dynamic_cast<Jvt::IPolicySettingObserver*>(m_confInstanceMgr)) {
    observer->OnPolicySettingChanged(policy_id);
  }
}

KV_webservice::IKVWebServiceRequestRunner* CKVPTApp::GetRequestRunner() {
  return m_KVWebService != nullptr ? m_KVWebService->GetRequestRunner() : nullptr;
}

// ---- the push-notification manager's questions ----

Jvt::CStringW CKVPTApp::QpnsText0() { return m_xmsText2; }
Jvt::CStringW CKVPTApp::QpnsText1() { return m_xmsText1; }
Jvt::CStringW CKVPTApp::QpnsEmptyText() { return L"OrvaChat_pc"; }
Jvt::CStringW CKVPTApp::QpnsNotifyURL() { return m_pushNotificationURL; }
Jvt::CStringW CKVPTApp::QpnsAccountOp41() {
  return m_accountMgr != nullptr ? m_accountMgr->GetEmail() : Jvt::CStringW();
}
