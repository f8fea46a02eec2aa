// The user service of the white-label edition: the list of SSO sites (organisations whose
// single-sign-on page the user may pick). It loads the list cached in the host's settings,
// fetches a fresh one through the partner interface's client sync of kind "ssodomain", merges
// the answer into the cache and tells its sink. UI thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "kestrinptappmodule/PTApp/KVPTAppRecords.h"
#include "outside/jvt/jvt_string.h"

namespace KV_webservice {
class IKVWebServiceAPI;
}  // namespace KV_webservice

// The user interface's receiver of the site list.
class IRidiDeveServiceSink {
 public:
  virtual void OnSSOSitesUpdated(int32_t result, const std::vector<WStringPair>& sites) = 0;

 protected:
  ~IRidiDeveServiceSink() = default;
};

class IRidiDeveService {
 public:
  // 0: copies the cached sites into *out; answers the state.
  virtual int32_t GetSSOSites(std::vector<WStringPair>* out) = 0;
  // 1: 1 when a request is under way or was sent, else 0.
  virtual int32_t FetchSSOSites() = 0;

 protected:
  ~IRidiDeveService() = default;
};

class CRidiDeveService : public IRidiDeveService {
 public:
  // States: nothing cached, a list cached, a fetch under way.
  static constexpr int32_t kStateEmpty = 0;
  static constexpr int32_t kStateCached = 1;
  static constexpr int32_t kStateFetching = 2;

  CRidiDeveService() = default;
  CRidiDeveService(const CRidiDeveService&) = delete;
  CRidiDeveService& operator=(const CRidiDeveService&) = delete;

  int32_t GetSSOSites(std::vector<WStringPair>* out) override;
  int32_t FetchSSOSites() override;

  // Keeps the sink and the API object (on every call); the first call with nothing cached
  // loads the cached section.
  void InitWith(IRidiDeveServiceSink* sink, KV_webservice::IKVWebServiceAPI* api);
  // A client-sync answer: 1 when it answers this service's request, else 0 (nothing changes).
  int32_t OnClientSync(const std::vector<WStringPair>& sites, const Jvt::CStringW& requestId,
                       int32_t result);

  int32_t State() const { return m_state; }

 private:
  IRidiDeveServiceSink* m_sink = nullptr;
  KV_webservice::IKVWebServiceAPI* m_api = nullptr;
  int32_t m_state = kStateEmpty;
  std::vector<WStringPair> m_sites;
  Jvt::CStringW m_requestId;
};

inline constexpr wchar_t kSSOListSection[] = L"qsection.pt.user.ssolist";
inline constexpr wchar_t kSSOEmptyDescription[] =
    L">>STR_EMPTY_DESCRIPTION_PLACEHOLDER>>SSODOSTR_QSECTION_SSO_DOMAIN_LISTMAIN_NAME_.xxx====";
