#include "tp/curl_tls.h"

#include <atomic>

#include "util/result.h"

namespace tqn {

namespace {
std::atomic<curl_ssl_ctx_hook_t> g_hook{nullptr};
}  // namespace

void set_curl_ssl_ctx_hook(curl_ssl_ctx_hook_t hook) { g_hook.store(hook, std::memory_order_release); }

curl_ssl_ctx_hook_t curl_ssl_ctx_hook() { return g_hook.load(std::memory_order_acquire); }

int install_curl_tls_verify(CURL* handle, void* data) {
  const curl_ssl_ctx_hook_t hook = curl_ssl_ctx_hook();
  if (!handle || !hook) return rc::not_init;
  curl_easy_setopt(handle, CURLOPT_SSL_CTX_DATA, data);
  return static_cast<int>(curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, hook));
}

}  // namespace tqn
