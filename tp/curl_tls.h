// TLS connections that libcurl makes for this library verify their peer with the library's own
// certificate check (tp/x509_verify.h) instead of libcurl's: the TLS layer provides the hook that
// installs that check on libcurl's OpenSSL context (its CURLOPT_SSL_CTX_FUNCTION), and every
// libcurl handle of the library gets it through install_curl_tls_verify. The host-name rule of
// that check takes the service's fixed addresses and host name from
// q_x509_verify::set_service_host_alias (empty by default).
#pragma once

#include <curl/curl.h>

namespace tqn {

// libcurl's TLS context callback: (handle, the SSL_CTX*, the data given to install).
using curl_ssl_ctx_hook_t = CURLcode (*)(CURL* handle, void* ssl_ctx, void* data);

// The TLS layer sets its hook once (null removes it).
void set_curl_ssl_ctx_hook(curl_ssl_ctx_hook_t hook);
curl_ssl_ctx_hook_t curl_ssl_ctx_hook();

// Installs the hook on a handle, with data for it (may be null); 9 while no hook is set (libcurl
// then verifies with its own defaults), else libcurl's result for the option.
int install_curl_tls_verify(CURL* handle, void* data);

}  // namespace tqn
