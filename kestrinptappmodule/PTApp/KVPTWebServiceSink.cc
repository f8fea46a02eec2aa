// The web-service result sink: the sign-in result and the routing of every other result.
#include "kestrinptappmodule/PTApp/KVPTWebServiceSink.h"

#include <memory>
#include <new>

#include "kestrinptappmodule/PTApp/KVPTAppEndpoints.h"
#include "kestrinptappmodule/PTApp/KVPTAppRecords.h"
#include "kestrinptappmodule/PTApp/KVPTAppSink.h"
#include "kestrinptappmodule/accounts/OrvaAccountManager.h"
#include "kestrinptappmodule/calendar/QMPTMeetingMgr.h"
#include "kestrinptappmodule/calendar/OrvaAddressBookHelper.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMSearchData.h"
#include "kestrinptappmodule/mmessager/MetricsCacheBroker.h"
#include "kestrinptappmodule/notification/NotificationMgr.h"
#include "kestrinptappmodule/common/qAssistant/sip/PhoneManagers.h"
#include "kestrinptappmodule/search/SearchMgr.h"
#include "kestrinptappmodule/update/PluginDownloadHelpers.h"
#include "kestrinptappmodule/update/RoomsEventLogsMgr.h"
#include "kestrinptappmodule/xmpp/XmppManagers.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/main_store.h"
#include "outside/jvt/services.h"
#include "outside/websvc/account_info.h"
#include "outside/websvc/app_sinks.h"
#include "outside/websvc/kv_webservice.h"

namespace {

// -1, or 100 to 4999: an error the service reports about the sign-in itself.
bool IsWebServiceErrorCode(int32_t code) { return code == -1 || (code >= 100 && code <= 4999); }

bool IsServiceAccountLoginType(int type) {
  return type == 100 || type == 101 || type == 98 || type == 97;
}

// A sign-in result waiting for the user's privacy consent: the whole record, with the response
// object it owns until the result is handled. As the pending sign-in's user record it answers
// the account's texts by their places (1 screen name, 2 user id, 3 e-mail) and its type.
class ParkedLogin final : public KV_webservice::LoginUserRecord {
 public:
  explicit ParkedLogin(KV_webservice::LoginResult* from) : record(*from) { from->response = nullptr; }
  ~ParkedLogin() override { delete record.response; }
  ParkedLogin(const ParkedLogin&) = delete;
  ParkedLogin& operator=(const ParkedLogin&) = delete;

  Jvt::CStringW GetText(int32_t place) const override {
    const KV_webservice::LoginResponse* a = record.response;
    if (a == nullptr) return Jvt::CStringW();
    switch (place) {
      case 1: return a->GetScreenName();
      case 2: return a->GetUserId();
      case 3: return a->GetEmail();
      default: return Jvt::CStringW();
    }
  }
  int32_t GetAccountType() const override {
    return record.response != nullptr ? record.response->GetAccountType() : 102;
  }

  KV_webservice::LoginResult record;
};

}  // namespace

CKVPTWebServiceSink::CKVPTWebServiceSink() {
  JVT_LOG(1) << "CKVPTWebServiceSink::CKVPTWebServiceSink" << " -this-:"
             << static_cast<const void*>(this);
}

CKVPTWebServiceSink::~CKVPTWebServiceSink() {
  JVT_LOG(1) << "CKVPTWebServiceSink::~CKVPTWebServiceSink" << " -this-:"
             << static_cast<const void*>(this);
}

void CKVPTWebServiceSink::RaiseUIEvent(int code, int value) {
  if (g_app != nullptr && g_app->m_pKVPTAppSink != nullptr) {
    g_app->m_pKVPTAppSink->OnAppEvent(code, value);
  }
}

// ---- sign-in ----

int CKVPTWebServiceSink::SinkLogin(KV_webservice::LoginResult* record) {
  if (record == nullptr || g_app == nullptr || g_app->m_pKVPTAppSink == nullptr) return 0;
  HandleLoginResult(*record);
  delete record->response;
  record->response = nullptr;
  return 0;
}

void CKVPTWebServiceSink::HandleLoginResult(KV_webservice::LoginResult& record) {
  const int32_t code = record.result;
  JVT_LOG(1) << "[CKVPTWebServiceSink::SinkLogin] result=" << code;
  CKVPTApp* app = g_app;
  if (app == nullptr || app->m_pKVPTAppSink == nullptr) return;
  IKVPTAppSink* ui = app->m_pKVPTAppSink;
  // Every messenger-database write of the handling goes into one transaction.
  Jvt::COrvaMainDBTransactionBlock transaction(0);

  ui->OnAppEvent(66, reinterpret_cast<intptr_t>(&record));

  KV_webservice::LoginResponse* response = record.response;
  if (code == 0 && response != nullptr && response->IsRoomListResponse()) {
    const std::vector<KV_webservice::RoomListEntry>& rooms = response->GetRoomList();
    JVT_LOG(1) << "[CKVPTWebServiceSink::SinkLogin] Call OrvaPresence_OnGetRoomList to UI, size:"
               << rooms.size();
    ui->OnRoomList(rooms);
    return;
  }

  if (code == 1012 || code == 1002) app->ClearRoomPresenceValue();

  const int before = app->m_reloginFlag;
  if (code == 0) app->m_reloginFlag = 2;
  const bool refresh = before == 1;
  const int webLogin = app->m_accountMgr != nullptr ? app->m_accountMgr->IsOrvaWebServiceLogin() : 0;
  JVT_LOG(1) << "[CKVPTWebServiceSink::SinkLogin] result=" << code
             << " bIsRefreshSession:" << (refresh ? 1 : 0) << " IsOrvaWebServiceLogin:" << webLogin;

  CKVPTDataHelper* dataHelper = app->GetDataHelper();
  if (dataHelper == nullptr) return;

  const int loginType = app->GetPTLoginType();
  if (code == 0 && response != nullptr) {
    m_loginRetryCount = 0;
    ParseGlobalConfiguration(response->GetGlobalConfiguration());
    KV_webservice::SignInResult info;
    info.account = response;
    info.userText1 = record.userText1;
    info.userText2 = record.userText2;
    info.backgroundPictureURL = record.backgroundPictureURL;
    info.settingsValue = record.settingsValue;
    info.signInToken = record.signInToken;
    info.profile = record.profile;
    app->CopyCurrentUserInfo(info);
    app->NotifyWebLoginOK(response);
    app->PrepareMeetingImageCaches();
    dataHelper->SetListedContacts(record.contacts);
    dataHelper->MarkListedContacts();
    if (!refresh) ui->OnAppEvent(kAppEventLaunchSignIn, 0);
    ui->OnAppEvent(kAppEventPictureChanged, 0);
    app->QueryBandwidthLimitListFromWeb();
  } else if (code == 2006 || code == 2012 || code == 1133) {
    // The user interface learns of these by the result event alone.
  } else if (code == 2011) {
    if (!record.ssoURL.IsEmpty()) {
      const Jvt::CStringW suffix = ReadKVPTAppEndpoints().govDomain;
      const bool gov = !suffix.IsEmpty() && record.ssoURL.Find(suffix.GetString()) >= 0;
      app->SetSSOURL(record.ssoURL, gov ? 2 : 0);
    }
  } else if (code == 2025 || code == 2026) {
    app->DropWebLoginState();
    app->RemoveSavedAccountsOfCurrentType();
  } else if (IsWebServiceErrorCode(code)) {
    if (code == 1006 && loginType == 2 && m_loginRetryCount <= 10) {
      app->ScheduleRelogin(0);
      ++m_loginRetryCount;
      return;
    }
    app->DropWebLoginState();
    if (loginType == 0) {
      // Raises event 8 with 3 itself.
      app->NotifyAutoLoginFailed();
    } else if (IsServiceAccountLoginType(loginType)) {
      app->RemoveSavedAccountsOfCurrentType();
      ui->OnAppEvent(kAppEventAutoLoginFailed, 2);
    } else if (loginType == 2) {
      app->RemoveSavedAccountsOfCurrentType();
      ui->OnAppEvent(kAppEventAutoLoginFailed, 3);
    }
  } else {
    app->DropWebLoginState();
    if (!IsServiceAccountLoginType(loginType)) {
      app->ScheduleRelogin(refresh ? 1 : 0);
    } else {
      if (!refresh) ui->OnAppEvent(kAppEventGoogleSignInGaveUp, 0);
      if (loginType == 97) app->ScheduleRelogin(0);
    }
  }

  const bool fire = !refresh || code == 1006;
  if (fire) ui->OnAppEvent(0, code);
  JVT_LOG(1) << "[CKVPTWebServiceSink::SinkLogin] End, bFireEvent:" << (fire ? 1 : 0);
}

int CKVPTWebServiceSink::ParkLoginForConsent(KV_webservice::LoginResult* record) {
  if (record == nullptr || g_app == nullptr) return 0;
  auto* parked = new (std::nothrow) ParkedLogin(record);
  if (parked == nullptr) return 0;
  LoginResponseRecord& pending = g_app->m_pendingLoginResponse;
  pending.ClearUser();
  pending.user = parked;
  pending.result = parked->record.result;
  JVT_LOG(1) << "[CKVPTWebServiceSink::ParkLoginForConsent] result=" << pending.result;
  return 1;
}

void CKVPTWebServiceSink::OnLoginResponse(LoginResponseRecord& response) {
  auto* parked = dynamic_cast<ParkedLogin*>(response.user);
  if (parked == nullptr) {
    JVT_LOG(2) << "[CKVPTWebServiceSink::OnLoginResponse] no sign-in result to deliver again";
    return;
  }
  // The parked result leaves the record first: the handling may answer the consent again.
  std::unique_ptr<ParkedLogin> owned(parked);
  response.user = nullptr;
  JVT_LOG(1) << "[CKVPTWebServiceSink::OnLoginResponse] result=" << owned->record.result;
  SinkLogin(&owned->record);
}

void CKVPTWebServiceSink::ParseGlobalConfiguration(const Jvt::CStringW& text) {
  if (text.IsEmpty()) return;
  Jvt::IOrvaAppPropData* props = Jvt::GetOrvaAppPropData();
  if (props == nullptr) return;
  const std::wstring all(text.view());
  size_t start = 0;
  while (true) {
    const size_t end = all.find(L';', start);
    const std::wstring piece = all.substr(start, end == std::wstring::npos ? std::wstring::npos
                                                                           : end - start);
    const size_t eq = piece.find(L'=');
    Jvt::CStringW key(piece.substr(0, eq).c_str());
    Jvt::CStringW value(eq == std::wstring::npos ? L"" : piece.substr(eq + 1).c_str());
    key.Trim();
    value.Trim();
    if (!key.IsEmpty() && !value.IsEmpty()) {
      JVT_LOG(1) << "[CKVPTWebServiceSink::ParseGlobalConfiguration] [key=" << key << "][value="
                 << value << "]";
      props->SetStringValue(key.GetString(), value.GetString(), L"OrvaChat", 0);
    } else {
      JVT_LOG(3) << "[CKVPTWebServiceSink::ParseGlobalConfiguration] Miss key or value. [key="
                 << key << "][value=" << value << "]";
    }
    if (end == std::wstring::npos) break;
    start = end + 1;
  }
}

// ---- session and user-interface notices ----

int CKVPTWebServiceSink::SinkRefreshLoginNeeded() {
  if (g_app == nullptr) return 0;
  g_app->ScheduleRelogin(1);
  return 0;
}

int CKVPTWebServiceSink::SinkEndPointUpdated(int32_t flag, const EndPointsRecord* record) {
  if (g_app == nullptr) return 0;
  if (flag == 0 && record != nullptr) g_app->NotifyEndPointUpdated(*record);
  return 0;
}

int CKVPTWebServiceSink::SinkUIEvent40(int32_t, int32_t value) { return RaiseUIEvent(40, value), 0; }
int CKVPTWebServiceSink::SinkUIEvent41(int32_t, int32_t value) { return RaiseUIEvent(41, value), 0; }
int CKVPTWebServiceSink::SinkUIEvent42(int32_t, int32_t value) { return RaiseUIEvent(42, value), 0; }
int CKVPTWebServiceSink::SinkUIEvent43(int32_t, int32_t value) { return RaiseUIEvent(43, value), 0; }
int CKVPTWebServiceSink::SinkUIEvent73() { return RaiseUIEvent(73, 0), 0; }

int CKVPTWebServiceSink::SinkLogout(int32_t, int32_t result) {
  if (g_app == nullptr) return 0;
  JVT_LOG(1) << "[CKVPTWebServiceSink::SinkLogout] result=" << result;
  g_app->ResetUserBandwidthLimitInfo();
  JVT_LOG(1) << "[CKVPTWebServiceSink::SinkLogout] End";
  return 0;
}

int CKVPTWebServiceSink::NotifyClientNeedForceUpdate() {
  if (g_app == nullptr) return 0;
  JVT_LOG(1) << "[CKVPTWebServiceSink::NotifyClientNeedForceUpdate]";
  RaiseUIEvent(74, 1);
  return 0;
}

int CKVPTWebServiceSink::GetDeviceIdentity(Jvt::CStringW* deviceId, Jvt::CStringW* computerName) {
  if (g_app == nullptr) return 0;
  if (deviceId != nullptr) *deviceId = g_app->GetRoomDeviceId();
  if (computerName != nullptr) *computerName = g_app->GetComputerName();
  return 1;
}

int CKVPTWebServiceSink::PromptToInputUserNamePasswordForProxyServer(
    const Jvt::CStringW& host, int32_t port, const Jvt::CStringW& description) {
  if (g_app == nullptr) return 0;
  JVT_LOG(1) << "[CKVPTWebServiceSink::PromptToInputUserNamePasswordForProxyServer] Host:" << host
             << " port:" << port << " description:" << description;
  IKVPTAppSink* ui = g_app->m_pKVPTAppSink;
  return ui != nullptr ? ui->PromptProxyCredentials(host, port, description) : 0;
}

int CKVPTWebServiceSink::SinkWebServiceNotice(intptr_t a, intptr_t b) {
  if (g_app != nullptr && g_app->m_pKVPTAppSink != nullptr) {
    g_app->m_pKVPTAppSink->OnWebServiceNotice(a, b);
  }
  return 0;
}

int CKVPTWebServiceSink::SinkPendingRequestResult(const Jvt::CStringW& requestId, int32_t result,
                                                  intptr_t) {
  if (g_app == nullptr || requestId.IsEmpty() || requestId != g_app->m_pendingWebRequestId) {
    return 0;
  }
  if (g_app->m_pKVPTAppSink != nullptr) g_app->m_pKVPTAppSink->OnPendingRequestResult(result);
  return 0;
}

int CKVPTWebServiceSink::SinkSetFourValues(int32_t a, int32_t b, int32_t c, int32_t d) {
  if (g_app == nullptr) return 0;
  g_app->m_webFourValues[0] = a;
  g_app->m_webFourValues[1] = b;
  g_app->m_webFourValues[2] = c;
  g_app->m_webFourValues[3] = d;
  return 0;
}

// ---- meetings ----

int CKVPTWebServiceSink::SinkListMeeting(const Jvt::CStringW&, int32_t result,
                                         KV_webservice::IMeetingItem* const* list, int32_t count) {
  if (g_app == nullptr) return 0;
  JVT_LOG(1) << "[CKVPTWebServiceSink::SinkListMeeting] result=" << result
             << " meetingCount=" << count;
  if (g_app->m_meetingMgr != nullptr) {
    CQMPTMeetingMgr::HandleListMeeting(list, g_app->m_meetingMgr, result, count);
  }
  JVT_LOG(1) << "[CKVPTWebServiceSink::SinkListMeeting] End";
  return 0;
}

int CKVPTWebServiceSink::SinkListCMR(const Jvt::CStringW&, int32_t result,
                                     const std::vector<Jvt::MeetingHistoryItem*>* list,
                                     int32_t count) {
  if (g_app == nullptr) return 0;
  JVT_LOG(1) << "[CKVPTWebServiceSink::SinkListCMR] result=" << result
             << " RecodingCount=" << count;
  if (g_app->m_meetingMgr != nullptr) {
    CQMPTMeetingMgr::HandleListCMR(list, g_app->m_meetingMgr, result);
  }
  JVT_LOG(1) << "[CKVPTWebServiceSink::SinkListCMR] End";
  return 0;
}

int CKVPTWebServiceSink::SinkSyncLocalRec2Web(const void* value, int32_t result) {
  if (g_app == nullptr) return 0;
  JVT_LOG(1) << "[CKVPTWebServiceSink::SinkSyncLocalRec2Web] result=" << result;
  if (g_app->m_meetingMgr != nullptr) {
    CQMPTMeetingMgr::HandleSyncLocalRec2Web(g_app->m_meetingMgr, value, result);
  }
  JVT_LOG(1) << "[CKVPTWebServiceSink::SinkSyncLocalRec2Web] End";
  return 0;
}

int CKVPTWebServiceSink::SinkDelLocalRecFrmWeb(const void* value, int32_t result) {
  if (g_app == nullptr) return 0;
  JVT_LOG(1) << "[CKVPTWebServiceSink::SinkDelLocalRecFrmWeb] result=" << result;
  if (g_app->m_meetingMgr != nullptr) CQMPTMeetingMgr::HandleDelLocalRecFrmWeb(value, result);
  JVT_LOG(1) << "[CKVPTWebServiceSink::SinkDelLocalRecFrmWeb] End";
  return 0;
}

int CKVPTWebServiceSink::SinkGetJoinMeetingURL(const Jvt::CStringW&, int32_t result,
                                               const Jvt::CStringW&) {
  if (g_app == nullptr) return 0;
  JVT_LOG(1) << "[CKVPTWebServiceSink::SinkGetJoinMeetingURL] Begin result=" << result;
  RaiseUIEvent(2, result);
  JVT_LOG(1) << "[CKVPTWebServiceSink::SinkGetJoinMeetingURL] End";
  return 0;
}

int CKVPTWebServiceSink::SinkScheduleMeeting(const Jvt::CStringW& requestId, int32_t result,
                                             const KV_webservice::MeetingWebResult* webResult) {
  if (g_app == nullptr) return 0;
  JVT_LOG(1) << "[CKVPTWebServiceSink::SinkScheduleMeeting] Begin result=" << result;
  if (g_app->m_meetingMgr != nullptr) {
    CQMPTMeetingMgr::HandleScheduleMeeting(requestId, webResult, g_app->m_meetingMgr, result);
  }
  JVT_LOG(1) << "[CKVPTWebServiceSink::SinkScheduleMeeting] End";
  return 0;
}

int CKVPTWebServiceSink::SinkStartInstantMeeting(const Jvt::CStringW& requestId, int32_t result,
                                                 intptr_t, intptr_t) {
  if (g_app == nullptr) return 0;
  JVT_LOG(1) << "[CKVPTWebServiceSink::SinkStartInstantMeeting] Begin result=" << result;
  g_app->OnStartInstantMeetingResult(requestId, result);
  JVT_LOG(1) << "[CKVPTWebServiceSink::SinkStartInstantMeeting] End";
  return 0;
}

int CKVPTWebServiceSink::SinkPreScheduleMeeting(const Jvt::CStringW& requestId, int32_t result,
                                                intptr_t, intptr_t) {
  if (g_app == nullptr) return 0;
  JVT_LOG(1) << "[CKVPTWebServiceSink::SinkPreScheduleMeeting] Begin result=" << result;
  g_app->OnPreScheduleMeetingResult(requestId, result);
  JVT_LOG(1) << "[CKVPTWebServiceSink::SinkPreScheduleMeeting] End";
  return 0;
}

int CKVPTWebServiceSink::SinkGetMeetingObject(const Jvt::CStringW& requestId, int32_t result,
                                              KV_webservice::IMeetingItem* object) {
  if (g_app == nullptr) return 0;
  if (g_app->OnVerifyMeetingInfo(requestId, result, object) == 0) {
    if (g_app->m_meetingMgr != nullptr) {
      CQMPTMeetingMgr::HandleGetMeetingObject(g_app->m_meetingMgr, object, requestId, result);
      JVT_LOG(1) << "[CKVPTWebServiceSink::SinkGetMeetingObject] End";
    }
  } else if (object != nullptr) {
    // The verification took what it needed; the object goes back to the module's factory.
    KV_webservice::IKVWebServiceAPI* ws = g_app->GetWebServiceAPI();
    KV_webservice::IKVWebServiceMeeting* factory = ws != nullptr ? ws->GetMeeting() : nullptr;
    if (factory != nullptr) factory->ReleaseMeetingItem(object);
  }
  return 0;
}

int CKVPTWebServiceSink::SinkCheckMeetingStatus(const Jvt::CStringW&, int32_t result, intptr_t) {
  if (g_app == nullptr) return 0;
  JVT_LOG(1) << "[CKVPTWebServiceSink::SinkCheckMeetingStatus] result=" << result;
  return 0;
}

int CKVPTWebServiceSink::SinkEditMeeting(const Jvt::CStringW& requestId, int32_t result,
                                         const KV_webservice::MeetingWebResult* webResult) {
  if (g_app == nullptr) return 0;
  if (g_app->m_meetingMgr != nullptr) {
    CQMPTMeetingMgr::HandleEditMeeting(g_app->m_meetingMgr, webResult, requestId, result);
  }
  return 0;
}

int CKVPTWebServiceSink::SinkDeleteMeeting(const Jvt::CStringW& requestId, int32_t result,
                                           int64_t meetingNumber) {
  if (g_app == nullptr) return 0;
  JVT_LOG(1) << "[CKVPTWebServiceSink::SinkDeleteMeeting] result=" << result
             << "meetingNo=" << meetingNumber;
  if (g_app->m_meetingMgr != nullptr) {
    CQMPTMeetingMgr::HandleDeleteMeeting(requestId, g_app->m_meetingMgr, result, meetingNumber);
  }
  return 0;
}

int CKVPTWebServiceSink::OnModifiedPMI(const Jvt::CStringW&, int32_t result,
                                       const KV_webservice::MeetingWebResult* record) {
  if (g_app == nullptr) return 0;
  JVT_LOG(1) << "[CKVPTWebServiceSink::OnModifiedPMI] result=" << result;
  if (g_app->m_meetingMgr != nullptr) {
    CQMPTMeetingMgr::HandleModifyPMI(result, record, g_app->m_meetingMgr, 1);
  }
  return 0;
}

int CKVPTWebServiceSink::OnBindPairingCode(const Jvt::CStringW& requestId, int32_t result) {
  if (g_app == nullptr) return 0;
  JVT_LOG(1) << "[CKVPTWebServiceSink::OnBindPairingCode] result=" << result;
  if (g_app->m_meetingMgr != nullptr) {
    CQMPTMeetingMgr::HandleParingCode(requestId, g_app->m_meetingMgr, result);
  }
  return 0;
}

int CKVPTWebServiceSink::Sink_GetMeetingInviteUrl(const Jvt::CStringW&, int32_t result,
                                                  const Jvt::CStringW& url) {
  if (g_app == nullptr) return 0;
  JVT_LOG(1) << "[CKVPTWebServiceSink::Sink_GetMeetingInviteUrl] Result:" << result
             << " url:" << url;
  return 0;
}

// ---- account, profile and release notes ----

int CKVPTWebServiceSink::SinkGetAccountInfo(const Jvt::CStringW&, int32_t result,
                                            const KV_webservice::IAccountInfo* info) {
  if (g_app == nullptr) return 0;
  JVT_LOG(1) << "[CKVPTWebServiceSink::SinkGetAccountInfo] Result:" << result
             << " has profile:" << (info != nullptr ? 1 : 0);
  if (result != 0 || info == nullptr) return 0;
  JVT_LOG(1) << "[CKVPTWebServiceSink::SinkGetAccountInfo] ID:" << info->GetUserId()
             << " Account ID:" << info->GetAccountId() << " UserType:" << info->GetUserType()
             << " CanUpgrade:" << info->GetCanUpgrade();
  g_app->WSRet_GetAccountInfo(info);
  return 0;
}

int CKVPTWebServiceSink::SinkGetReleaseNote(const Jvt::CStringW&, int32_t success,
                                            const KV_webservice::ReleaseNoteRecord* record) {
  const KV_webservice::ReleaseNoteRecord empty;
  const KV_webservice::ReleaseNoteRecord& r = record != nullptr ? *record : empty;
  JVT_LOG(1) << "[CKVPTWebServiceSink::SinkGetReleaseNote] success:" << success
             << " latestVersion:" << r.latestVersion << " note:" << r.note
             << " auto update info:" << r.autoUpdateInfo;
  CKVPTApp* app = g_app;
  if (app == nullptr) return 0;
  IKVPTAppSink* ui = app->m_pKVPTAppSink;
  if (success != 0 && r.latestVersion != Jvt::GetCurrentVersion() && ui != nullptr) {
    ui->OnNewReleaseNote(record, r.note);
  }
  if (r.subProfile != nullptr) {
    app->HandleReleaseNoteText(r.text4);
    if (r.flag != 0 && !r.subProfile->roomToken.IsEmpty() && app->m_accountMgr != nullptr) {
      app->m_accountMgr->UpdateUserSubprofile(r.subProfile, r.value, 0, 0);
      app->NotifyConfAccountInfoUpdated(4);
    }
  }
  if (ui != nullptr) {
    ui->OnProfileChanged();
    ui->OnReleaseNoteChecked();
  }
  return 0;
}

int CKVPTWebServiceSink::SinkUploadPicture(const KV_webservice::ISignedInAccount* account,
                                           const Jvt::CStringW& requestId,
                                           const Jvt::CStringW& localPath, int32_t result) {
  if (g_app != nullptr) g_app->WSResponseUploadPicture(account, requestId, localPath, result);
  return 0;
}

int CKVPTWebServiceSink::SinkUpdateProfile(const KV_webservice::ISignedInAccount* account,
                                           const Jvt::CStringW& requestId, int32_t result) {
  if (g_app != nullptr) g_app->WSResponseUpdateProfile(account, requestId, result);
  return 0;
}

int CKVPTWebServiceSink::SinkGetUserProfile(const Jvt::CStringW&,
                                            const KV_webservice::UserProfile* profile,
                                            int32_t result) {
  if (g_app == nullptr) return 0;
  g_app->WSResponseGetUserProfile(profile, result);
  if (g_app != nullptr && g_app->m_pKVPTAppSink != nullptr) g_app->m_pKVPTAppSink->OnProfileChanged();
  return 0;
}

int CKVPTWebServiceSink::SinkVanityURLUpdate(const Jvt::CStringW& userId, int32_t fieldType,
                                             const Jvt::CStringW& value) {
  if (g_app == nullptr || g_app->m_accountMgr == nullptr) return 0;
  g_app->m_accountMgr->UpdateVanityUrlForUser(userId, g_app->m_accountMgr, fieldType, value);
  return 0;
}

int CKVPTWebServiceSink::SinkRoomAccountTexts(int32_t result, const Jvt::CStringW& roomAddress,
                                              const Jvt::CStringW& roomToken) {
  if (g_app == nullptr) return 0;
  if (result == 0 && g_app->m_accountMgr != nullptr) {
    g_app->m_accountMgr->SetRoomAccountTexts(roomAddress, roomToken);
  }
  if (g_app->m_pKVPTAppSink != nullptr) {
    g_app->m_pKVPTAppSink->OnRoomAccountTexts(result, roomAddress, roomToken);
  }
  return 0;
}

// ---- downloads and versions ----

int CKVPTWebServiceSink::SinkDownloadFileResult(const Jvt::CStringW& requestId,
                                                const Jvt::CStringW& localPath, int32_t result) {
  CKVPTApp* app = g_app;
  if (app == nullptr) return 0;
  if (app->m_outlookPluginHelper != nullptr &&
      app->m_outlookPluginHelper->HandleDownloadFileResponse(requestId, result) != 0) {
    return 0;
  }
  if (app->m_lyncPluginHelper != nullptr &&
      app->m_lyncPluginHelper->HandleDownloadFileResponse(requestId, result) != 0) {
    return 0;
  }
  if (ns_orva_messager::COrvaMessenger* messenger = app->GetMessenger()) {
    if (messenger->OnMMDownloadAvatar(requestId, localPath, result) != 0) return 0;
  }
  // The application object's own downloads never end the search.
  if (app->IsMyDownloadRequest(requestId)) app->HandleDownloadFile(requestId, localPath, result);
  if (app->OnVideoBackgroundImageDownloaded(requestId, localPath, result) != 0) return 0;
  if (IKVPTAppSink* ui = app->m_pKVPTAppSink) {
    ui->OnDownloadResult(requestId, localPath, result);
    ui->OnDownloadResultDone(requestId, localPath, result);
  }
  return 0;
}

int CKVPTWebServiceSink::SinkQueryVersionResult(const Jvt::CStringW& newestVersion,
                                                const Jvt::CStringW& downloadURL,
                                                const Jvt::CStringW& releaseNotes,
                                                const KV_webservice::VersionResultRecord* record,
                                                int32_t result) {
  CKVPTApp* app = g_app;
  if (app == nullptr) return 0;
  if (app->m_outlookPluginHelper != nullptr &&
      app->m_outlookPluginHelper->HandleVersionResponse(newestVersion, downloadURL, releaseNotes,
                                                        record, result) != 0) {
    return 0;
  }
  if (app->m_lyncPluginHelper != nullptr &&
      app->m_lyncPluginHelper->HandleVersionResponse(newestVersion, downloadURL, releaseNotes,
                                                     record, result) != 0) {
    return 0;
  }
  if (IKVPTAppSink* ui = app->m_pKVPTAppSink) {
    ui->OnVersionAnswer(newestVersion, downloadURL, releaseNotes, record, result);
    ui->OnVersionAnswerDone(newestVersion, downloadURL, releaseNotes, record, result);
  }
  return 0;
}

// ---- forwards ----

int CKVPTWebServiceSink::SinkSendClientLogs(const Jvt::CStringW& requestId, int32_t) {
  if (g_app != nullptr) g_app->SinkSendClientLogs(requestId);
  return 0;
}

int CKVPTWebServiceSink::SinkSendFeedback(const Jvt::CStringW& requestId, int32_t result) {
  if (g_app != nullptr) g_app->SinkSendFeedback(requestId, result);
  return 0;
}

int CKVPTWebServiceSink::SinkNotificationRegister(const Jvt::CStringW& requestId,
                                                  int32_t result, const Jvt::CStringW& data) {
  if (g_app != nullptr) g_app->OnNotificationRegisterResult(requestId, result, data);
  return 0;
}

int CKVPTWebServiceSink::SinkFetchNOSCredential(const Jvt::CStringW& requestId, int32_t result,
                                                const Jvt::CStringW& credential) {
  if (g_app != nullptr && g_app->m_notificationMgr != nullptr) {
    g_app->m_notificationMgr->WSRet_FetchNOSCredential(credential, requestId, result);
  }
  return 0;
}

int CKVPTWebServiceSink::SinkRegisterPhoneNumber(const Jvt::CStringW& requestId, int32_t result,
                                                 int32_t needVerifySMS,
                                                 const Jvt::CStringW& phoneNumber,
                                                 const Jvt::CStringW& countryCode,
                                                 const Jvt::CStringW& token,
                                                 const Jvt::CStringW& jid) {
  if (g_app != nullptr) {
    g_app->WSResponseRegisterPhoneNumber(requestId, result, needVerifySMS, phoneNumber,
                                         countryCode, token, jid);
  }
  return 0;
}

int CKVPTWebServiceSink::SinkUnRegisterPhoneNumber(const Jvt::CStringW& requestId,
                                                   int32_t result) {
  CKVPTApp* app = g_app;
  if (app == nullptr) return 0;
  if (app->m_abContactsHelper != nullptr) {
    app->m_abContactsHelper->WSResponseUnRegisterPhoneNumber(requestId, result);
  }
  if (app->m_pKVPTAppSink != nullptr) app->m_pKVPTAppSink->OnPhoneNumberEvent(1, result, 0);
  if (ns_orva_messager::COrvaMessenger* messenger = app->GetMessenger()) {
    messenger->MatchPhoneNumbersResultToBuddies();
  }
  return 0;
}

int CKVPTWebServiceSink::SinkVerifyPhoneNumber(const Jvt::CStringW& requestId, int32_t result,
                                               const Jvt::CStringW& token,
                                               const Jvt::CStringW& jid) {
  if (g_app != nullptr) g_app->WSResponseVerifyPhoneNumber(requestId, result, token, jid);
  return 0;
}

int CKVPTWebServiceSink::SinkMatchPhoneNumbers(const Jvt::CStringW& requestId, int32_t result,
                                               const std::vector<Jvt::ABMatchEntry>& matched) {
  if (g_app != nullptr) g_app->WSResponseMatchPhoneNumbers(requestId, result, matched);
  return 0;
}

int CKVPTWebServiceSink::SinkRefreshToken(const Jvt::CStringW& requestId, int32_t result,
                                          const Jvt::CStringW& token) {
  if (g_app != nullptr) g_app->WSResponse_MM_RefreshToken(requestId, result, token);
  return 0;
}

int CKVPTWebServiceSink::SinkRevokeToken(const Jvt::CStringW& requestId, int32_t result) {
  if (g_app != nullptr) g_app->WSResponse_MM_RevokeToken(requestId, result);
  return 0;
}

int CKVPTWebServiceSink::SinkMessengerResult(const Jvt::CStringW& requestId, int32_t total,
                                             const std::vector<KV_webservice::ContactSearchItem>& found) {
  if (g_app == nullptr) return 0;
  ns_orva_messager::COrvaMessenger* messenger = g_app->GetMessenger();
  if (messenger == nullptr) return 0;
  std::vector<ns_orva_messager::BuddySearchResultItem_s> items;
  items.reserve(found.size());
  for (const KV_webservice::ContactSearchItem& f : found) {
    ns_orva_messager::BuddySearchResultItem_s item;
    item.jid = f.jid;
    item.email = f.email;
    item.firstName = f.firstName;
    item.lastName = f.lastName;
    item.pictureUrl = f.pictureUrl;
    item.phoneNumber = f.phoneNumber;
    item.secondPhoneNumber = f.secondPhoneNumber;
    item.countryCode = f.countryCode;
    item.pbxNumber = f.pbxNumber;
    items.push_back(item);
  }
  messenger->OnContactSearchResult(requestId, total, items);
  return 0;
}

int CKVPTWebServiceSink::SinkCertSigned(const Jvt::CStringW& requestId, int32_t result,
                                        const void* record) {
  if (g_app == nullptr) return 0;
  if (ns_orva_messager::COrvaMessenger* messenger = g_app->GetMessenger()) {
    messenger->WSResponse_MSG_OnCertSigned(requestId, result, record);
  }
  return 0;
}

int CKVPTWebServiceSink::OrvaPresence_OnReportEvent(const Jvt::CStringW& requestId,
                                                    int32_t result) {
  if (g_app == nullptr) return 0;
  JVT_LOG(1) << "[CKVPTWebServiceSink::OrvaPresence_OnReportEvent] REQID:" << requestId
             << " Result:" << result;
  if (g_app->m_roomEventLogsMgr != nullptr) {
    g_app->m_roomEventLogsMgr->OnReportEventResult(requestId, result);
  }
  return 0;
}

int CKVPTWebServiceSink::OrvaPresence_OnGetSecurityCode(
    const Jvt::CStringW& requestId, int32_t result, const Jvt::CStringW& securityCode,
    const Jvt::CStringW& securityString, const localshare_service::DirectShareEncryption* key,
    int32_t) {
  if (g_app == nullptr) return 0;
  JVT_LOG(1) << "[CKVPTWebServiceSink::OrvaPresence_OnGetSecurityCode] REQID:" << requestId
             << " Result:" << result << " securityCode:" << securityCode.GetLength()
             << " securityString:" << securityString.GetLength();
  if (key != nullptr) g_app->OrvaPresence_OnGetSecurityCode(securityCode, requestId, result, *key);
  return 0;
}

int CKVPTWebServiceSink::OrvaPresence_OnGetRoomAddr(
    const Jvt::CStringW& requestId, int32_t result, const Jvt::CStringW& address,
    const Jvt::CStringW& roomAccountId, const Jvt::CStringW& roomName,
    const localshare_service::DirectShareEncryption* key) {
  if (g_app == nullptr) return 0;
  JVT_LOG(1) << "[CKVPTWebServiceSink::OrvaPresence_OnGetRoomAddr] REQID:" << requestId
             << " Result:" << result << " Addr:" << address;
  if (key != nullptr) {
    g_app->OrvaPresence_OnGetRoomAddr(requestId, result, address, roomAccountId, roomName, *key);
  }
  return 0;
}

int CKVPTWebServiceSink::OrvaPresence_OnUpdateInfo(const Jvt::CStringW& requestId,
                                                   int32_t result) {
  if (g_app == nullptr) return 0;
  JVT_LOG(1) << "[CKVPTWebServiceSink::OrvaPresence_OnUpdateInfo] reqID:" << requestId
             << " Result:" << result;
  if (g_app->m_pKVPTAppSink != nullptr) g_app->m_pKVPTAppSink->OnRoomInfoUpdated(result);
  return 0;
}

int CKVPTWebServiceSink::OnQueryIPLocation(const Jvt::CStringW& text, const void* request,
                                           int32_t result, int32_t type) {
  if (g_app == nullptr) return 0;
  JVT_LOG(1) << "[CKVPTWebServiceSink::OnQueryIPLocation] request:"
             << (request != nullptr ? 1 : 0) << " result:" << result;
  g_app->HandleProfileFieldUpdated(text, request, result, type);
  return 0;
}

int CKVPTWebServiceSink::SinkSendReport(const Jvt::CStringW& requestId, int32_t result) {
  if (g_app != nullptr) g_app->OnSendReport(requestId, result);
  return 0;
}

int CKVPTWebServiceSink::SinkAddBuddyByEmail(const Jvt::CStringW& requestId, int32_t result,
                                             const void* record) {
  if (g_app == nullptr) return 0;
  // The record is the JID the service found for the address.
  const auto* jid = static_cast<const Jvt::CStringW*>(record);
  if (ns_orva_messager::COrvaMessenger* messenger = g_app->GetMessenger()) {
    messenger->WSResponse_AddBuddyByEmail(jid != nullptr ? *jid : Jvt::CStringW(), requestId, result);
  }
  return 0;
}

int CKVPTWebServiceSink::SinkDoAppAction(intptr_t, intptr_t, const Jvt::CStringW& text) {
  if (g_app != nullptr) g_app->ForwardWebResultToCalendarPlugin(text);
  return 0;
}

int CKVPTWebServiceSink::SinkSendIMMetrics(const Jvt::CStringW& requestId, int32_t result) {
  if (g_app != nullptr && g_app->m_metricsCache != nullptr) {
    g_app->m_metricsCache->WSResponse_SendIMMetrics(requestId, result);
  }
  return 0;
}

int CKVPTWebServiceSink::SinkQuerySSOVanityURL(const Jvt::CStringW& requestId, int32_t result,
                                               const Jvt::CStringW& url) {
  if (g_app != nullptr) g_app->OnQuerySSOVanityURL(requestId, result, url);
  return 0;
}

#define KV_MESSENGER_FORWARD(op, target)                                                      \
  int CKVPTWebServiceSink::op(const Jvt::CStringW& requestId, int32_t result,                 \
                              const void* answer) {                                           \
    if (g_app == nullptr) return 0;                                                           \
    if (ns_orva_messager::COrvaMessenger* messenger = g_app->GetMessenger()) {                \
      messenger->target(requestId, result, answer);                                           \
    }                                                                                         \
    return 0;                                                                                 \
  }
KV_MESSENGER_FORWARD(SinkListFileInfo, WSResponse_ListFileInfo)
KV_MESSENGER_FORWARD(SinkShareFile, WSResponse_ShareFile)
KV_MESSENGER_FORWARD(SinkUnshareFile, WSResponse_UnshareFile)
KV_MESSENGER_FORWARD(SinkListFileAttachInfo, WSResponse_ListFileAttachInfo)
#undef KV_MESSENGER_FORWARD

int CKVPTWebServiceSink::SinkRenameFile(const Jvt::CStringW& requestId, int32_t result,
                                        const void* answer, intptr_t) {
  if (g_app == nullptr) return 0;
  if (ns_orva_messager::COrvaMessenger* messenger = g_app->GetMessenger()) {
    messenger->WSResponse_RenameFile(requestId, result, answer);
  }
  return 0;
}

int CKVPTWebServiceSink::SinkSearchFileContent(const Jvt::CStringW& requestId, int32_t result,
                                               const void* answer) {
  if (g_app == nullptr) return 0;
  if (g_app->m_searchMgr != nullptr) g_app->m_searchMgr->OnFileSearchResult(requestId, result, answer);
  if (ns_orva_messager::COrvaMessenger* messenger = g_app->GetMessenger()) {
    messenger->WSResponse_SearchFileContent(requestId, result, answer);
  }
  return 0;
}

int CKVPTWebServiceSink::SinkSearchMessageContent(const Jvt::CStringW& requestId, int32_t result,
                                                  const void* answer) {
  if (g_app == nullptr) return 0;
  if (g_app->m_searchMgr != nullptr) {
    g_app->m_searchMgr->OnMessageSearchResult(requestId, result, answer);
  }
  if (ns_orva_messager::COrvaMessenger* messenger = g_app->GetMessenger()) {
    messenger->WSResponse_SearchMessageContent(requestId, result, answer);
  }
  return 0;
}

int CKVPTWebServiceSink::SinkPostTextRequest(const Jvt::CStringW& text, int32_t a, int32_t b) {
  if (g_app != nullptr) g_app->OnFileTransferEvent(text, a, b);
  return 0;
}

int CKVPTWebServiceSink::SinkMessengerAndTelephoneResult(const Jvt::CStringW& requestId,
                                                         int32_t result, const void* answer) {
  CKVPTApp* app = g_app;
  if (app == nullptr) return 0;
  if (ns_orva_messager::COrvaMessenger* messenger = app->GetMessenger()) {
    messenger->WSResponse_SharedResult(requestId, result, answer);
  }
  if (ns_phone::CSipCallServiceMgr* phone = app->GetSipCallServiceMgr()) {
    phone->WSResponse_SharedResult(requestId, result, answer);
  }
  return 0;
}

int CKVPTWebServiceSink::SinkServiceAccountAccessToken(const Jvt::CStringW& token,
                                                       const Jvt::CStringW& requestId,
                                                       int32_t result, int32_t interval) {
  if (g_app != nullptr) g_app->OnServiceAccountGetAccessToken(token, requestId, result, interval);
  return 0;
}

int CKVPTWebServiceSink::SinkQueryIPLocation(const Jvt::CStringW& requestId, int32_t result,
                                             const Jvt::CStringW& ip,
                                             const Jvt::CStringW& location) {
  if (g_app != nullptr) g_app->OnQueryIPLocation(requestId, result, ip, location);
  return 0;
}

int CKVPTWebServiceSink::SinkGetUserProfileAsOptionKeys(
    const Jvt::CStringW& requestId, int32_t result,
    const KV_webservice::UserProfileOptionKeysResponse* response) {
  if (g_app != nullptr && response != nullptr) {
    g_app->WSResponseGetUserProfileAsOptionKeys(requestId, result, *response);
  }
  return 0;
}

int CKVPTWebServiceSink::SinkNetworkStateChanged(int32_t state, const Jvt::CStringW& address) {
  CKVPTApp* app = g_app;
  if (app == nullptr) return 0;
  app->OnNetworkSwitched(state, address);
  if (app->m_pKVPTAppSink != nullptr) app->m_pKVPTAppSink->OnNetworkStateChanged(state);
  if (ns_phone::CSipCallServiceMgr* phone = app->GetSipCallServiceMgr()) {
    phone->OnNetWorkStateChanged(address, state);
  }
  return 0;
}

int CKVPTWebServiceSink::SinkProxyDetectComplete(int32_t value) {
  if (g_app != nullptr) g_app->OnProxyDetectCompleteAfterNetworkChanged(value);
  return 0;
}

int CKVPTWebServiceSink::SinkQpnsURLRefreshed(const Jvt::CStringW& url, int32_t result) {
  if (g_app != nullptr) g_app->OnQpnsNotifyURLRefreshedByXmppRefreshToken(url, result);
  return 0;
}

int CKVPTWebServiceSink::SinkRefreshQAK(int32_t result, const Jvt::CStringA& key) {
  if (g_app != nullptr) g_app->User_OnRefreshQAKReturn(result, key);
  return 0;
}
