// The global policy observer: the application object observes every known policy id and
// applies automatic update, automatic start, SSO as the default sign-in, the sign-in domains,
// the SSO host to prefill and the pre-configured web domain.
#include <set>

#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "outside/jvt/client_data.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/main_store.h"
#include "outside/jvt/policy.h"

namespace {

constexpr int kEnableAutoUpdate = 0;
constexpr int kPrefillSSOHost = 2;
constexpr int kDefaultLoginWithSSO = 3;
constexpr int kDomainsThatCanLoginWith = 9;
constexpr int kAutoStart = 14;
constexpr int kAutoStartSilently = 15;
constexpr int kPreConfiguredDomain = 198;

bool QueryBool(int id, bool* value) {
  *value = false;
  return Jvt::QueryBooleanPolicyValueFromMemory(id, value) != 0;
}

bool QueryText(int id, Jvt::CStringW* value) {
  value->Empty();
  return Jvt::QueryStringPolicyValueFromMemory(id, value) != 0;
}

// A configured domain as the web-service module takes it: a scheme ("https://" when none) and
// no trailing "/".
Jvt::CStringW NormaliseDomain(const Jvt::CStringW& domain) {
  Jvt::CStringW d(domain);
  d.Trim();
  d.TrimRight(L"/");
  Jvt::CStringW lower(d);
  lower.MakeLower();
  if (lower.Find(L"://") < 0) d = Jvt::CStringW(L"https://") + d;
  return d;
}

}  // namespace

void CKVPTApp::ApplyAutoUpdatePolicy(bool enabled) {
  m_autoUpdatePolicySet = 1;
  m_autoUpdateDisabledByPolicy = enabled ? 0 : 1;
}

void CKVPTApp::ApplyDefaultLoginWithSSO(bool value) {
  if (!value || GetPTLoginType() != 102) return;
  if (Jvt::IOrvaAppPropData* props = Jvt::GetOrvaAppPropData()) {
    props->SetInt64Value(L"com.orva.client.lastLoginTime",
                         static_cast<int64_t>(Jvt::Time::Now().ToTimeT()), L"OrvaChat");
  }
  SetPTLoginType(101);
}

void CKVPTApp::SetupGlobalPolicyObserver() {
  qpref::IPolicyProvider* provider = qpref::GetPolicyProvider();
  if (provider == nullptr) {
    JVT_LOG(3) << "[CKVPTApp::SetupGlobalPolicyObserver] Failed to get policy provider, we'd "
                  "init it first!.";
    return;
  }
  m_policyObserverRegistered = true;  // the destructor undoes what follows when no shutdown did
  if (Jvt::IOrvaClientData* client_data = Jvt::GetOrvaClientData()) {
    client_data->RegisterPolicySettingObserver(static_cast<Jvt::IPolicySettingObserver*>(this));
    provider->SetPolicySettingSource(client_data->GetPolicySettingSource());
  }
  std::set<qpref::qPolicyId> ids;
  for (int id = 0; id <= kPreConfiguredDomain; ++id) ids.insert(id);
  JVT_LOG(1) << "[CKVPTApp::SetupGlobalPolicyObserver] Registered as observer for all known ids, "
                "count:"
             << ids.size();
  provider->RegisterObserver(static_cast<qpref::IPolicyUpdateObserver*>(this), ids);

  bool flag = false;
  if (QueryBool(kEnableAutoUpdate, &flag)) {
    JVT_LOG(1) << "[CKVPTApp::SetupGlobalPolicyObserver] Value of qPolicy_EnableAutoUpdate is:"
               << flag;
    ApplyAutoUpdatePolicy(flag);
  }
  bool enabled = false, silently = false, registered = false;
  Jvt::Orva_QueryAutoStart(&enabled, &silently, &registered, true);
  if (QueryBool(kDefaultLoginWithSSO, &flag)) {
    JVT_LOG(1) << "[CKVPTApp::SetupGlobalPolicyObserver] Value of qPolicy_DefaultLoginWithSSO is:"
               << flag;
    ApplyDefaultLoginWithSSO(flag);
  }
  Jvt::CStringW text;
  if (QueryText(kDomainsThatCanLoginWith, &text) && !text.IsEmpty() && m_dataHelper != nullptr) {
    m_dataHelper->SetRestrictedLoginDomain(text);
  }
  if (QueryText(kPreConfiguredDomain, &text)) {
    JVT_LOG(1) << "[CKVPTApp::SetupGlobalPolicyObserver] Value of qPolicy_PreConfiguredDomain is:"
               << text;
    if (!text.IsEmpty()) InitWebDomain(NormaliseDomain(text).GetString());
  }
}

void CKVPTApp::TermGlobalPolicyObserver() {
  // The policy-setting observer goes too: nothing may reach the object once it is gone.
  if (Jvt::IOrvaClientData* client_data = Jvt::GetOrvaClientData()) {
    client_data->UnregisterPolicySettingObserver(static_cast<Jvt::IPolicySettingObserver*>(this));
  }
  qpref::IPolicyProvider* provider = qpref::GetPolicyProvider();
  if (provider == nullptr) {
    JVT_LOG(3) << "[CKVPTApp::TermGlobalPolicyObserver] Failed to get policy provider, maybe "
                  "term too early!.";
    return;
  }
  provider->UnregisterObserver(static_cast<qpref::IPolicyUpdateObserver*>(this));
  m_policyObserverRegistered = false;
}

void CKVPTApp::OnPolicyUpdated(const std::set<qpref::qPolicyId>& ids) {
  JVT_LOG(1) << "[CKVPTApp::OnPolicyUpdated] To update policies count:" << ids.size();
  if (m_dataHelper == nullptr) return;
  Jvt::COrvaMainDBTransactionBlock transaction(0);
  bool flag = false;
  if (ids.count(kEnableAutoUpdate) != 0 && QueryBool(kEnableAutoUpdate, &flag)) {
    JVT_LOG(1) << "[CKVPTApp::OnPolicyUpdated] Value of qPolicy_EnableAutoUpdate is:" << flag;
    ApplyAutoUpdatePolicy(flag);
  }
  if (ids.count(kAutoStart) != 0 || ids.count(kAutoStartSilently) != 0) {
    __HandleAutoStartOptions();
  }
  if (ids.count(kDefaultLoginWithSSO) != 0 && QueryBool(kDefaultLoginWithSSO, &flag)) {
    JVT_LOG(1) << "[CKVPTApp::OnPolicyUpdated] Value of qPolicy_DefaultLoginWithSSO is:" << flag;
    ApplyDefaultLoginWithSSO(flag);
  }
  Jvt::CStringW text;
  if (ids.count(kDomainsThatCanLoginWith) != 0 && QueryText(kDomainsThatCanLoginWith, &text)) {
    JVT_LOG(1) << "[CKVPTApp::OnPolicyUpdated] Value of qPolicy_DomainsThatCanLoginWith is:"
               << text;
    if (!text.IsEmpty()) m_dataHelper->SetRestrictedLoginDomain(text);
  }
  if (ids.count(kPrefillSSOHost) != 0 && QueryText(kPrefillSSOHost, &text)) {
    JVT_LOG(1) << "[CKVPTApp::OnPolicyUpdated] Value of qPolicy_PrefillSSOHost is:" << text;
    if (!text.IsEmpty()) OnMDMSSOURLUpdated(text, 0);
  }
}

void CKVPTApp::__HandleAutoStartOptions() {
  bool auto_start = false, silently = false;
  const bool has_start = QueryBool(kAutoStart, &auto_start);
  const bool has_silently = QueryBool(kAutoStartSilently, &silently);
  if (!has_start && !has_silently) return;
  JVT_LOG(1) << "[CKVPTApp::__HandleAutoStartOptions] Value of qPolicy_AutoStart is:" << auto_start
             << " auto_start_silently is: " << silently;
  if (silently) auto_start = true;
  Jvt::Orva_SetAutoStart(auto_start, silently);
}
