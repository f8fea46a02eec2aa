// What the user interface reads about the automatic update and a few small values: the update
// manager's texts and state, the leave action, the room device's call state, an account flag,
// the computer's name and whether a finished download is the application object's own.
#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/update/AutoUpdateMgr.h"
#include "kestrinptappmodule/xmpp/IMReconnectPolicy.h"
#include "kestrinptappmodule/xmpp/XmppManagers.h"
#include "outside/jvt/account_record.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/main_store.h"
#include "outside/websvc/kv_webservice.h"
#include "platform/os/os.h"
#include "platform/text/text.h"

namespace {

// The update manager's texts by their place.
enum UpdateText : int32_t {
  kClientVersion = 0,
  kNewVersion = 1,
  kDescription = 3,
  kCheckSum = 4,
  kPackageURL = 5,
  kPackageName = 6,
};
// The check state in which a downloaded update waits to be installed.
constexpr int32_t kUpdateReady = 2;

Jvt::CStringW UpdateTextOf(CTQNAutoUpdataMgr* mgr, int32_t which) {
  return mgr != nullptr ? mgr->GetText(which) : Jvt::CStringW();
}

}  // namespace

Jvt::CStringW CKVPTApp::GetClientVersion() { return UpdateTextOf(m_autoUpdateMgr, kClientVersion); }
Jvt::CStringW CKVPTApp::GetNewVersion() { return UpdateTextOf(m_autoUpdateMgr, kNewVersion); }
Jvt::CStringW CKVPTApp::GetPackageCheckSum() { return UpdateTextOf(m_autoUpdateMgr, kCheckSum); }
Jvt::CStringW CKVPTApp::GetPackageURL() { return UpdateTextOf(m_autoUpdateMgr, kPackageURL); }
Jvt::CStringW CKVPTApp::GetPackageName() { return UpdateTextOf(m_autoUpdateMgr, kPackageName); }

Jvt::CStringW CKVPTApp::GetNewVersionDescription() {
  const Jvt::CStringW description = UpdateTextOf(m_autoUpdateMgr, kDescription);
  // Without a description the release note is asked for; it arrives later at the web-service
  // sink's release-note result, and this call answers what there is now.
  if (description.IsEmpty() && m_KVWebService != nullptr) {
    if (KV_webservice::IKVWebServiceMain* main = m_KVWebService->GetMain()) {
      main->Query58(Jvt::CStringW(), 0);
    }
  }
  return description;
}

int CKVPTApp::GetUpdateValue() {
  return m_autoUpdateMgr != nullptr ? m_autoUpdateMgr->GetUpdateValue() : 0;
}

void CKVPTApp::SetLeaveAction(int32_t action, int32_t) {
  Jvt::IOrvaAppPropData* props = Jvt::GetOrvaAppPropData();
  if (props == nullptr) return;
  const wchar_t* value = action == 0 ? L"restart" : action == 1 ? L"none" : nullptr;
  if (value == nullptr) return;
  props->SetStringValue(L"com.orva.client.leaveAction", value, L"OrvaChat", 0);
}

int CKVPTApp::QueryUpdateState(int32_t check, int32_t* busy) {
  const int32_t state = m_autoUpdateMgr != nullptr ? m_autoUpdateMgr->GetCheckState() : 0;
  if (busy != nullptr) *busy = state == kUpdateReady ? 1 : 0;
  if (check == 0) return 1;
  return m_autoUpdateMgr != nullptr ? m_autoUpdateMgr->CheckForUpdate(0, 0) : 0;
}

int CKVPTApp::CheckUpdateState(int32_t* busy, int32_t value, int32_t force) {
  const int32_t state = m_autoUpdateMgr != nullptr ? m_autoUpdateMgr->GetCheckState() : 0;
  if (state == kUpdateReady) {
    if (busy != nullptr) *busy = 1;
    if (force == 0) return 1;
  } else if (busy != nullptr) {
    *busy = 0;
  }
  return m_autoUpdateMgr != nullptr ? m_autoUpdateMgr->CheckForUpdate(force, value) : 0;
}

int CKVPTApp::CanXmppAutoReconnect() {
  if (m_xmppMgr == nullptr) return 0;
  COrvaIMReconnectPolicy* policy = m_xmppMgr->GetReconnectPolicy();
  return policy != nullptr ? policy->CanDoAutoReconnect() : 0;
}

void CKVPTApp::SetRoomDeviceCallState(int32_t state) { m_roomDeviceCallState = state; }

bool CKVPTApp::IsAccountFlagClear(int32_t) {
  Jvt::UserAccountRecord account;
  if (Jvt::IOrvaAccountManager* store = Jvt::GetOrvaAccountManager()) {
    store->ReadActiveAccount(&account);
  }
  return account.canUpgrade == 0;
}

const Jvt::CStringW& CKVPTApp::GetComputerName() {
  // The system is asked until it gives a name; an empty answer is tried again next time.
  if (m_computerName.IsEmpty()) {
    const std::string name = plat::os::computer_name();
    m_computerName = Jvt::CStringW(plat::text::utf8_to_wide(name));
  }
  return m_computerName;
}

bool CKVPTApp::IsMyDownloadRequest(const Jvt::CStringW& requestId) {
  if (requestId.IsEmpty()) return false;
  return requestId == m_requestMyPictureID || requestId == m_roomLogoRequestId;
}
