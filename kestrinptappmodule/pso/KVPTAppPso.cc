#include "kestrinptappmodule/pso/KVPTAppPso.h"

#include <string>

#include "kestrinptappmodule/PTApp/KVPTAppPsoHooks.h"
#include "kestrinptappmodule/PTApp/KVPTAppSink.h"
#include "kestrinptappmodule/accounts/OrvaAccountManager.h"
#include "kestrinptappmodule/calendar/QMPTMeetingMgr.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "outside/jvt/app_context.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/jvt_time.h"
#include "outside/jvt/main_store.h"
#include "outside/jvt/meeting_store.h"
#include "outside/websvc/kv_webservice.h"
#include "platform/registry/registry.h"

namespace {

constexpr wchar_t kDisableAutoUpdateKey[] = L"conf.disable.autoupdate";
constexpr wchar_t kDovenaChatSection[] = L"DovenaChat";
constexpr char kUpdatePolicyKey[] = "SOFTWARE\\Larkel\\MSI";
constexpr wchar_t kDisableUpdateValue[] = L"DisableUpdate";
// The update policy value is read into a zeroed buffer that takes at most this many bytes.
constexpr size_t kUpdatePolicyRoom = 127;

}  // namespace

// ---- meeting-information store and feature controller ----

MeetingInfoStorage& MeetingInfoStorage::Instance() {
  static MeetingInfoStorage storage;
  return storage;
}

int MeetingInfoStorage::Lookup(const Jvt::CStringW& key, Jvt::CStringW* out) {
  auto it = m_values.find(key);
  if (it == m_values.end()) return 0;
  if (out != nullptr) *out = it->second;
  return 1;
}

int CFeatureController::IsMessengerFeatureOn() {
  if (m_owner == nullptr || m_owner->IsMessengerReady() == 0) return 0;
  ns_orva_messager::COrvaMessenger* messenger = m_owner->GetMessenger();
  return messenger != nullptr && messenger->GetMessagingMode() == 1 ? 1 : 0;
}

// ---- the application object ----

CKVPTAppPso::CKVPTAppPso(CKVPTAppManagerFactory* factory) : CKVPTApp(factory) {
  m_featureController.SetOwner(this);
}

CKVPTAppPso::~CKVPTAppPso() {
  // Queued tasks are deleted without running: the rejoin queue first.
  FlushRejoinTasks(false);
  FlushPostLoginTasks(false);
  // The partner interface must not keep this object as its sink.
  if (m_KVWebService != nullptr) {
    if (KV_webservice::IOrvaPSOWebAPI* partner = m_KVWebService->GetPSOWebAPI()) {
      partner->SetSink(nullptr);
    }
  }
}

KV_webservice::IKVWebServiceAPI* CKVPTAppPso::FetchPartnerWebServiceAPI() {
  KV_webservice::IKVWebServiceAPI* api = GetWebServiceAPI();
  if (api != nullptr) {
    if (KV_webservice::IOrvaPSOWebAPI* partner = api->GetPSOWebAPI()) partner->SetSink(this);
  }
  return api;
}

int CKVPTAppPso::HandleWebActionURL(const wchar_t* url) {
  return NotifyUrlAction(Jvt::CStringW(url != nullptr ? url : L""));
}

Jvt::CStringW CKVPTAppPso::GetStoredSSODomain() {
  int cloud = 0;
  return GetSSODomain(&cloud);
}

int CKVPTAppPso::LoginWithEmail(const Jvt::CStringW& user, const char* password, int remember) {
  return LoginOrva(user, Jvt::CStringA(password != nullptr ? password : ""), remember);
}

void CKVPTAppPso::SetRememberedString(const Jvt::CStringW& text) { m_rememberedString = text; }

int CKVPTAppPso::NotifyUrlAction(const Jvt::CStringW& url) {
  if (url.IsEmpty()) return 1;
  KV_webservice::IKVWebServiceAPI* api = GetWebServiceAPI();
  KV_webservice::IKVWebServiceMain* main = api != nullptr ? api->GetMain() : nullptr;
  KV_webservice::PTJoinParam action;
  if (main == nullptr || main->ParseURLAction(url, &action) == 0) {
    JVT_LOG(3) << "[CKVPTAppPso::NotifyUrlAction] Failed to parse action for error:"
               << (main != nullptr ? main->GetLastParseError() : 0);
    return 0;
  }
  int32_t proceed = 1;
  const Jvt::CStringW copy = url;
  PsoFeatureSwitch(7, 5, static_cast<CKVPTApp*>(this), &action, &copy, m_pKVPTAppSink, &proceed);
  if (proceed == 0) return 0;
  // The base entry, never this class's: the filter runs once per action.
  return CKVPTApp::HandleWebActionURL(url.GetString());
}

int CKVPTAppPso::HandleUrlActionEx(const Jvt::CStringW& url, int* start, int* signedInStart,
                                   int* launch, int clickOnce) {
  return HandleUrlAction(url, start, signedInStart, launch, clickOnce, 0);
}

int CKVPTAppPso::Logout(int option, int reason) {
  if (m_pKVPTAppSink != nullptr) {
    if (COrvaAccountManager* accounts = GetAccountManager()) {
      m_pKVPTAppSink->OnAppEvent(39, accounts->GetLoginType());
    }
  }
  return CKVPTApp::Logout(option, reason);
}

int CKVPTAppPso::SetLanguageID(int32_t id) {
  // The language travels as its identifier's decimal text (what the SSO address carries).
  const Jvt::CStringW language = Jvt::IntToStringW(id);
  PsoFeatureSwitch(2, 1, &language);
  return CKVPTApp::SetLanguageID(id);
}

int CKVPTAppPso::IsAutoUpdateDisabled() {
  if (Jvt::IAppContext* context = Jvt::GetAppContext()) {
    Jvt::CStringW value;
    if (context->ReadString(kDisableAutoUpdateKey, &value, kDovenaChatSection) &&
        !value.IsEmpty() && value.CompareNoCase(L"true") == 0) {
      return 1;
    }
  }
  namespace reg = plat::registry;
  reg::key_t key;
  if (reg::open_key(reg::hive::local_machine, kUpdatePolicyKey, reg::key_read, &key) != reg::ok) {
    return 0;
  }
  std::wstring text;
  const long r = reg::query_text_w(key, kDisableUpdateValue, kUpdatePolicyRoom, &text);
  reg::close_key(&key);
  return r == reg::ok && text == L"true" ? 1 : 0;
}

void CKVPTAppPso::InitUserService(IRidiDeveServiceSink* sink) {
  m_userService.InitWith(sink, FetchPartnerWebServiceAPI());
}

IRidiDeveService* CKVPTAppPso::GetUserService() { return &m_userService; }

int CKVPTAppPso::RequestProfileAccess(int32_t type) {
  const wchar_t* text = type == 1 ? L"profile"
                        : type == 2 ? L"profile_setting"
                        : type == 3 ? L"RequestAccess"
                                    : L"";
  const Jvt::CStringW parameter(text);
  if (parameter.CompareNoCase(L"RequestAccess") != 0) IPCMessage_UpgradeAccount(parameter);
  return 1;
}

int CKVPTAppPso::HandleUrlActionSimple(const Jvt::CStringW& url) {
  return HandleWebActionURL(url.GetString());
}

IMeetingInfoStorage* CKVPTAppPso::GetMeetingInfoStorage() { return &MeetingInfoStorage::Instance(); }

int CKVPTAppPso::IsWebDomainUnset() {
  Jvt::CStringW domain;
  GetWebDomain(&domain, 0);
  return domain.IsEmpty() ? 1 : 0;
}

IFeatureController* CKVPTAppPso::GetFeatureController() { return &m_featureController; }

int CKVPTAppPso::OnIdle() {
  if (m_googleReloginTime != 0) {
    const Jvt::Time now = Jvt::Time::Now();
    const Jvt::Time then = Jvt::Time::FromInternalValue(m_googleReloginTime);
    if (then > now || (now - then).InSeconds() >= 3) {
      JVT_LOG(1) << "[CQMPTMeetingMgr::CKVPTApp_OnIdle] Refresh Login.";
      m_googleReloginTime = 0;
      LoginGoogleWithLocalToken(0, 0);
    }
  }
  return CKVPTApp::OnIdle();
}

// ---- the chat-client upgrade sign-in ----

void CKVPTAppPso::FenloweLoginPlace00(int32_t value) {
  if (m_pKVPTAppSink != nullptr) m_pKVPTAppSink->OnAppEvent(76, value);
}

void CKVPTAppPso::FenloweLoginPlace01(int32_t, const FenloweLoginRecord* record) {
  if (m_pKVPTAppSink != nullptr && record != nullptr) m_pKVPTAppSink->OnAppEvent(77, record->word1);
}

void CKVPTAppPso::FenloweLoginPlace02() {}

void CKVPTAppPso::FenloweLoginPlace03(const std::vector<FenloweHistoryEntry>& history) {
  Jvt::CStringW userId;
  if (m_accountMgr != nullptr) userId = m_accountMgr->GetUserID();
  Jvt::IQMMeetingHistoryData* store = Jvt::GetMeetingHistoryData();
  if (store == nullptr) return;
  if (!history.empty()) {
    std::vector<Jvt::CStringW> texts;
    for (const FenloweHistoryEntry& e : history) {
      if (!e.first.IsEmpty()) texts.push_back(e.first);
    }
    if (store->MergeHistory(userId.GetString(), texts) == 0) return;
  }
  if (Jvt::IOrvaAppPropData* props = Jvt::GetOrvaAppPropData(); props != nullptr && !userId.IsEmpty()) {
    props->SetIntValue(kMergedHistoryFlagKey, 1, userId.GetString());
  }
  store->ReloadForUser(userId.GetString());
  if (m_meetingMgr != nullptr) {
    if (store->GetCount() > 0) m_meetingMgr->LoadMeetingHistory();
    m_meetingMgr->RefreshMeetingLists();
  }
}

void CKVPTAppPso::FenloweLoginPlace04(int32_t value) {
  if (m_pKVPTAppSink != nullptr) m_pKVPTAppSink->OnAppEvent(78, value);
}

void CKVPTAppPso::FenloweLoginPlace05(int32_t value) {
  if (m_pKVPTAppSink != nullptr) m_pKVPTAppSink->OnAppEvent(82, value);
}
