/*
 * Passes the library's callbacks on to the local-share service and owns the current proxy.
 * Callbacks turn into service calls as long as service_ is set; after Detach they are logged and
 * dropped. Stop reasons are translated into the service's own error types on the way.
 */
#include "kestrinptappmodule/localshare/ASProxyWrapper.h"

#include "kestrinptappmodule/localshare/LocalShareService.h"
#include "outside/jvt/jvt_log.h"

namespace localshare_service {

namespace {
constexpr uint32_t kStopNormalEnd = 9;
}  // namespace

bool CASProxyWrapper::CreateProxy() {
  DropProxy();
  proxy_ = api_.API_CreateASProxy(this);
  return proxy_ != nullptr;
}

void CASProxyWrapper::DropProxy() {
  if (proxy_ == nullptr) return;
  // The member is cleared before the destroy call, so a callback raised during destruction already
  // sees no proxy.
  IASProxy* proxy = proxy_;
  proxy_ = nullptr;
  api_.DoDestoryASProxy(proxy);
}

void CASProxyWrapper::OnStateChange() {
  JVT_LOG(1) << "[CASProxyWrapper::OnStateChange]";
  if (service_ != nullptr) service_->OnStateChange();
}

void CASProxyWrapper::OnAuthenticate() {
  JVT_LOG(1) << "[CASProxyWrapper::OnAuthenticate]";
  if (service_ != nullptr) service_->OnAuthenticate();
}

void CASProxyWrapper::OnReauthenticate() {
  JVT_LOG(1) << "[CASProxyWrapper::OnReauthenticate]";
  if (service_ != nullptr) service_->OnError(7, 0);
}

void CASProxyWrapper::OnSharingStart() {
  JVT_LOG(1) << "[CASProxyWrapper::OnSharingStart]";
  if (service_ != nullptr) service_->OnSharingStart();
}

void CASProxyWrapper::OnASNotify(uint32_t event) {
  JVT_LOG(1) << "[CASProxyWrapper::OnASNotify] Event:" << event;
}

// OnError fails over on 5, joins with the room secret on 8 and cancels on 3 and 6. Reason 4 gives
// 5, reason 10 gives 8, and an unlisted reason such as 11 gives 3.
int32_t CASProxyWrapper::ErrorTypeForStopReason(uint32_t reason) {
  switch (reason) {
    case 1: case 2: case 4: case 7: case 8: return 5;
    case 3: case 5: case 6: return 6;
    case 10: return 8;
    default: return 3;
  }
}

void CASProxyWrapper::OnStopped(uint32_t reason, int32_t parameter) {
  JVT_LOG(1) << "[CASProxyWrapper::OnStopped] Reason:" << reason << " Param:" << parameter;
  if (service_ == nullptr) return;
  // Reason 9 ends the request without an error, so it never reaches the mapping.
  if (reason == kStopNormalEnd) {
    service_->OnSharingStop();
    return;
  }
  service_->OnError(ErrorTypeForStopReason(reason), static_cast<int32_t>(reason));
}

}  // namespace localshare_service
