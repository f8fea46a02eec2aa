// The local-share service's side of the sharing-proxy library: the callback object the
// library calls (from inside Dispatch), the current proxy and the binding. The back pointer
// is cleared before the wrapper goes, so a late callback reaches nothing.
#pragma once

#include <cstdint>

#include "kestrinptappmodule/localshare/ASProxy.h"
#include "kestrinptappmodule/localshare/ASProxyAPI.h"

namespace localshare_service {

class CLocalShareService;

class CASProxyWrapper final : public IASProxyCallback {
 public:
  explicit CASProxyWrapper(CLocalShareService* service) : service_(service) {}
  ~CASProxyWrapper() = default;
  CASProxyWrapper(const CASProxyWrapper&) = delete;
  CASProxyWrapper& operator=(const CASProxyWrapper&) = delete;

  void OnStateChange() override;
  void OnAuthenticate() override;
  void OnReauthenticate() override;
  void OnSharingStart() override;
  void OnASNotify(uint32_t event) override;
  void OnStopped(uint32_t reason, int32_t parameter) override;

  IASProxy* Proxy() const { return proxy_; }
  CASProxyAPI& API() { return api_; }
  // A new proxy in place of any previous one; false when the library gives none.
  bool CreateProxy();
  // Destroys the current proxy, if any.
  void DropProxy();
  void Detach() { service_ = nullptr; }

  // The error type a stop reason other than 9 becomes.
  static int32_t ErrorTypeForStopReason(uint32_t reason);

 private:
  IASProxy* proxy_ = nullptr;
  CASProxyAPI api_;
  CLocalShareService* service_ = nullptr;
};

}  // namespace localshare_service
