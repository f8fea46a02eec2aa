#include "tp/tp_start.h"

#include <curl/curl.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/net/net.h"
#include "tp/dns_provider.h"
#include "tp/net_adaptors.h"
#include "tp/proxy_adaptor.h"
#include "tp/ssl_ctx.h"
#include "util/result.h"
#include "util/start.h"
#include "util/thread/thread_mgr.h"

namespace tqn {

namespace {

std::atomic<int> g_start_count{0};
std::atomic<int> g_last_tls{0};
char g_banner[128];

}  // namespace

const char* tp_banner() {
  std::snprintf(g_banner, sizeof g_banner, "%s has been built on:%s at %s", "TP", __DATE__, __TIME__);
  return g_banner;
}

int tp_init(int type, int verify_mode, const char* ca_file, const char* key_file,
            const char* cert_file, const char* cipher_list, const char* const* list_a,
            const char* const* list_b, const char* const* subject_names,
            const char* const* issuer_names, long extra_options) {
  tp_banner();
  if (g_start_count.fetch_add(1) + 1 != 1) return 0;
  // The socket start-up: TLS writes go through OpenSSL's own socket I/O, which a peer's reset
  // would otherwise answer with SIGPIPE and end the process.
  plat::net::startup();
  util_init();
  // TLS: the server context for the server socket types, the client context otherwise.
  if (type >= 18) {
    g_last_tls = rc::invalid;
  } else {
    ssl_ctx_t* ctx = (type == 8 || type == 11 || type == 14 || type == 17)
                         ? static_cast<ssl_ctx_t*>(ssl_svr_ctx_t::instance())
                         : static_cast<ssl_ctx_t*>(ssl_cli_ctx_t::instance());
    if (!ctx) g_last_tls = rc::not_init;
    else if (ctx->is_setup()) g_last_tls = rc::present;
    else
      g_last_tls = ctx->init(type, verify_mode, ca_file, key_file, cert_file, cipher_list, list_a,
                             list_b, subject_names, issuer_names, extra_options);
  }
  // The proxy connectors' libcurl (the library's TLS set-up is OpenSSL's, libcurl's own TLS
  // start has nothing to add on this platform).
  curl_global_init(CURL_GLOBAL_DEFAULT);
  net_adaptors_t::load_adaptor_list();
  return 0;
}

void tp_uninit() {
  if (g_start_count.fetch_sub(1) - 1 != 0) return;
  if (thread_mgr_t* mgr = thread_mgr_t::existing()) {
    dns_provider_t::destroy_instance();
    for (uint32_t t : {4u, 5u, 6u, 12u}) mgr->stop_thread(t);
  }
  // The TLS contexts go once the network thread is gone; a later start makes them again.
  ssl_cli_ctx_t::destroy();
  ssl_cli_ctx_t::reset();
  ssl_svr_ctx_t::destroy();
  ssl_svr_ctx_t::reset();
  // The libcurl workers end with the proxy adaptor; then libcurl's global state.
  if (proxy_adaptor_t::existing()) proxy_adaptor_t::destroy_instance();
  curl_global_cleanup();
  ssl_library_destroy();
  net_adaptors_t::free_adaptor_list();
  util_uninit();
}

int get_wifi_ssid(uint32_t* size, char* buffer) {
  std::string name;
  const int quality = net_adaptors_t::get_wlan_connection(&name);
  if (!size) return quality;
  if (name.empty()) {
    *size = 0;
    return quality;
  }
  if (!buffer || *size == 0) {
    *size = 0;
    return quality;
  }
  if (name.size() > *size) {
    std::memcpy(buffer, name.data(), *size - 1);
    buffer[*size - 1] = 0;
    *size = *size - 1;
  } else {
    std::memcpy(buffer, name.data(), name.size());
    *size = static_cast<uint32_t>(name.size());
  }
  return quality;
}

int tp_start_count() { return g_start_count.load(); }
int tp_last_tls_setup() { return g_last_tls.load(); }

}  // namespace tqn
