#include "kestrinptappmodule/pso/RidiDeveService.h"

#include <map>
#include <utility>

#include "outside/jvt/jvt_log.h"
#include "outside/jvt/main_store.h"
#include "outside/websvc/kv_webservice.h"
#include "outside/websvc/pso_web.h"

namespace {

const wchar_t* StoredDescription(const Jvt::CStringW& description) {
  return description.IsEmpty() ? kSSOEmptyDescription : description.GetString();
}

}  // namespace

int32_t CRidiDeveService::GetSSOSites(std::vector<WStringPair>* out) {
  JVT_LOG(1) << "[CRidiDeveService::GetSSOSites] Cached size:" << m_sites.size()
             << " State:" << m_state;
  if (out != nullptr) *out = m_sites;
  return m_state;
}

int32_t CRidiDeveService::FetchSSOSites() {
  JVT_LOG(1) << "[CRidiDeveService::FetchSSOSites] Cached size:" << m_sites.size()
             << " State:" << m_state;
  if (m_api == nullptr) return 0;
  if (!m_requestId.IsEmpty()) return 1;
  KV_webservice::IOrvaPSOWebAPI* partner = m_api->GetPSOWebAPI();
  if (partner == nullptr) return 0;
  Jvt::CStringW id;
  if (partner->StartClientSync(L"ssodomain", Jvt::CStringW(), &id) == 0) return 0;
  m_requestId = id;
  m_state = kStateFetching;
  return 1;
}

void CRidiDeveService::InitWith(IRidiDeveServiceSink* sink, KV_webservice::IKVWebServiceAPI* api) {
  JVT_LOG(1) << "[CRidiDeveService::InitWith] Sink is NULL?" << (sink == nullptr ? "YES" : "NO")
             << " WSAPI is NULL?" << (api == nullptr ? "YES" : "NO");
  m_sink = sink;
  m_api = api;
  if (m_state != kStateEmpty) return;
  if (Jvt::IOrvaAppPropData* props = Jvt::GetOrvaAppPropData()) {
    std::vector<std::pair<Jvt::CStringW, Jvt::CStringW>> entries;
    props->GetSectionValues(kSSOListSection, &entries);
    for (const auto& [key, value] : entries) {
      m_sites.push_back(WStringPair{key, value == kSSOEmptyDescription ? Jvt::CStringW() : value});
    }
  }
  JVT_LOG(1) << "[CRidiDeveService::InitWith] Query data from DB, count:" << m_sites.size();
  if (!m_sites.empty()) m_state = kStateCached;
}

int32_t CRidiDeveService::OnClientSync(const std::vector<WStringPair>& sites,
                                       const Jvt::CStringW& requestId, int32_t result) {
  JVT_LOG(1) << "[CRidiDeveService::OnClientSync] requestID:" << requestId.view()
             << " result:" << result << " Site size:" << sites.size();
  // An answer to no request of ours (also an empty id while none is pending) changes nothing.
  if (m_requestId.IsEmpty() || requestId != m_requestId) return 0;
  if (result != 0) {
    m_requestId.Empty();
    m_state = m_sites.empty() ? kStateEmpty : kStateCached;
    if (m_sink != nullptr) m_sink->OnSSOSitesUpdated(result, m_sites);
    return 1;
  }
  m_state = kStateCached;
  std::map<Jvt::CStringW, Jvt::CStringW> cached;
  for (const WStringPair& s : m_sites) cached.emplace(s.first, s.second);  // the first one wins
  m_sites.clear();
  std::vector<WStringPair> added, changed;
  for (const WStringPair& s : sites) {
    m_sites.push_back(s);
    auto it = cached.find(s.first);
    if (it == cached.end()) {
      added.push_back(s);
      continue;
    }
    if (it->second != s.second) changed.push_back(s);
    cached.erase(it);
  }
  Jvt::IOrvaAppPropData* props = Jvt::GetOrvaAppPropData();
  if ((!added.empty() || !changed.empty() || !cached.empty()) && props != nullptr) {
    for (const WStringPair& s : added) {
      props->SetStringValue(s.first.GetString(), StoredDescription(s.second), kSSOListSection, 0);
    }
    for (const auto& kv : cached) {
      props->SetStringValue(kv.first.GetString(), L"", kSSOListSection, 0);
    }
    for (const WStringPair& s : changed) {
      props->SetStringValue(s.first.GetString(), StoredDescription(s.second), kSSOListSection, 0);
    }
  }
  if (m_sink != nullptr) m_sink->OnSSOSitesUpdated(0, m_sites);
  return 1;
}
