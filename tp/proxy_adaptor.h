// The process-wide go-between for proxy credentials: when a proxy refuses the proxy connector
// (tp/curl_connector.h) and no remembered credentials are left to try, the connector asks the
// application's credentials provider, on the provider's thread, through require_proxy_auth; the
// application answers, from any thread, with set_authentication, which hands the credentials
// back to the waiting connector on its network thread. The adaptor also keeps the list of
// libcurl worker threads so that library stop can end them all.
//
// The provider gets the connector as an observer: to answer later than from inside the call it
// must hold a reference on it (add_ref) until it calls set_authentication.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "util/lock.h"
#include "util/thread/observer.h"
#include "util/thread/ref_count.h"

namespace tqn {

class connect_curl_wrapper_t;
class thread_wrapper_t;

// (proxy host, port, user name or null, password or null, the connector, the authentication
// method bits the proxy offered, the provider's argument) -> any result, returned to the caller.
using proxy_auth_provider_fn = int (*)(const char* host, uint16_t port, const char* user,
                                       const char* password, observer_it* connector,
                                       int32_t method, void* arg);

class proxy_adaptor_t : public observer_holder_t {
 public:
  // Created on first call (starting libcurl's global state); null after library stop began and
  // until the stop finished.
  static proxy_adaptor_t* instance();
  static proxy_adaptor_t* existing();
  // Library stop: stops every worker, deletes the instance and lets a later instance() make a
  // new one.
  static void destroy_instance();

  // Stores provider and argument and makes the calling thread the provider's thread; 12 when the
  // calling thread is no tqn thread (nothing is stored).
  int set_auth_provider(proxy_auth_provider_fn fn, void* arg);
  // Stores provider and argument only (the provider's thread stays as it is).
  void set_auth_provider_only(proxy_auth_provider_fn fn, void* arg);
  thread_wrapper_t* provider_thread();

  // Calls the provider with the credentials split at their first ':'; 9 without a provider,
  // else the provider's result.
  int require_proxy_auth(const std::string& host, uint16_t port, const std::string& credentials,
                         int32_t method, observer_it* connector);
  // Stores "user:password" (or "user") into the connector's current proxy and hands it back to
  // the connector's thread: 2 null or foreign connector or a user name holding ':', 24 a text
  // longer than 511 bytes, 12 no current proxy or no thread to deliver to, 999 the hand-over
  // failed; 0.
  int set_authentication(observer_it* connector, const char* user, const char* password);

  void add_connect_wrapper_thr(connect_curl_wrapper_t* worker);
  void remove_connect_wrapper_thr(connect_curl_wrapper_t* worker);
  void stop_connect_wrapper_thr();
  size_t worker_count();

 private:
  proxy_adaptor_t();
  ~proxy_adaptor_t() override;
  static void cleanup();

  thread_mutex_recursive m_lock;
  proxy_auth_provider_fn m_proxy_auth_provider_f = nullptr;
  void* m_proxy_auth_provider_args = nullptr;
  ref_auto_ptr<thread_wrapper_t> m_provider_thread;
  std::vector<ref_auto_ptr<connect_curl_wrapper_t>> m_workers;
};

}  // namespace tqn
