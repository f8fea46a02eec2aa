#include "tp/proxy_adaptor.h"

#include <curl/curl.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "tp/curl_connector.h"
#include "util/log.h"
#include "util/result.h"
#include "util/singleton.h"
#include "util/thread/thread_wrapper.h"

namespace tqn {

namespace {

std::mutex g_adaptor_mu;
proxy_adaptor_t* g_adaptor = nullptr;
bool g_adaptor_destroyed = false;

using guard = std::lock_guard<thread_mutex_recursive>;

}  // namespace

proxy_adaptor_t::proxy_adaptor_t() { curl_global_init(CURL_GLOBAL_DEFAULT); }

proxy_adaptor_t::~proxy_adaptor_t() {
  stop_connect_wrapper_thr();
  curl_global_cleanup();
}

proxy_adaptor_t* proxy_adaptor_t::instance() {
  std::lock_guard<std::mutex> hold(g_adaptor_mu);
  if (!g_adaptor && !g_adaptor_destroyed) {
    g_adaptor = new proxy_adaptor_t();
    singleton_life_t::instance().add(&proxy_adaptor_t::cleanup);
  }
  return g_adaptor;
}

proxy_adaptor_t* proxy_adaptor_t::existing() {
  std::lock_guard<std::mutex> hold(g_adaptor_mu);
  return g_adaptor;
}

void proxy_adaptor_t::cleanup() {
  proxy_adaptor_t* p;
  {
    std::lock_guard<std::mutex> hold(g_adaptor_mu);
    p = g_adaptor;
    g_adaptor = nullptr;
    g_adaptor_destroyed = true;
  }
  delete p;
}

void proxy_adaptor_t::destroy_instance() {
  cleanup();
  singleton_life_t::instance().remove(&proxy_adaptor_t::cleanup);
  std::lock_guard<std::mutex> hold(g_adaptor_mu);
  g_adaptor_destroyed = false;
}

int proxy_adaptor_t::set_auth_provider(proxy_auth_provider_fn fn, void* arg) {
  thread_wrapper_t* me = thread_wrapper_t::current();
  if (!me) return rc::wrong_state;
  guard g(m_lock);
  m_proxy_auth_provider_f = fn;
  m_proxy_auth_provider_args = arg;
  m_provider_thread = me;
  return rc::ok;
}

void proxy_adaptor_t::set_auth_provider_only(proxy_auth_provider_fn fn, void* arg) {
  guard g(m_lock);
  m_proxy_auth_provider_f = fn;
  m_proxy_auth_provider_args = arg;
}

thread_wrapper_t* proxy_adaptor_t::provider_thread() {
  guard g(m_lock);
  return m_provider_thread.get();
}

int proxy_adaptor_t::require_proxy_auth(const std::string& host, uint16_t port,
                                        const std::string& credentials, int32_t method,
                                        observer_it* connector) {
  proxy_auth_provider_fn fn;
  void* arg;
  {
    guard g(m_lock);
    fn = m_proxy_auth_provider_f;
    arg = m_proxy_auth_provider_args;
  }
  // The credentials themselves never reach the log: only whether there are any.
  TQN_LOG_INFO("proxy_adaptor_t::require_proxy_auth, proxy = " << host << ", wport = " << port
               << ", flags = " << method << ", args = " << (credentials.empty() ? "empty" : "*********")
               << ", m_proxy_auth_provider_args = " << arg << ", m_proxy_auth_provider_f = "
               << reinterpret_cast<const void*>(fn) << ", this = " << static_cast<const void*>(this)
               << "\n");
  if (!fn) return rc::not_init;
  std::string user = credentials;
  std::string password;
  if (const size_t colon = credentials.find(':'); colon != std::string::npos) {
    user = credentials.substr(0, colon);
    password = credentials.substr(colon + 1);
  }
  return fn(host.c_str(), port, user.empty() ? nullptr : user.c_str(),
            password.empty() ? nullptr : password.c_str(), connector, method, arg);
}

int proxy_adaptor_t::set_authentication(observer_it* connector, const char* user, const char* password) {
  if (!connector) return rc::invalid;
  auto* c = dynamic_cast<curl_connector_t*>(connector);
  if (!c) return rc::invalid;
  // The text fits the 512-byte buffer it was built in; a user name with ':' or a longer text
  // is refused instead of being split or cut wrongly.
  std::string text;
  if (const int r = proxy_ctx_t::join_credentials(user, password, 511, &text); r != 0) {
    TQN_LOG_ERROR("proxy_adaptor_t::set_authentication refused the credentials, result = " << r
                  << ", this = " << static_cast<const void*>(this) << "\n");
    return r;
  }
  const int stored = c->set_opt(curl_connector_t::kOptSetCredentials, text.c_str());
  OPENSSL_cleanse(text.data(), text.size());
  if (stored != 0) return stored;
  thread_wrapper_t* deliver = nullptr;
  if (connector->get_thread(observer_it::kGetSubscriber, &deliver) != 0 || !deliver) return rc::wrong_state;
  ref_auto_ptr<thread_wrapper_t> keep(deliver);
  if (register_observer(connector, "AUTH_SET", deliver) != 0) return 999;
  notify(true, false);
  return rc::ok;
}

void proxy_adaptor_t::add_connect_wrapper_thr(connect_curl_wrapper_t* worker) {
  if (!worker) return;
  guard g(m_lock);
  for (auto& w : m_workers) {
    if (w.get() == worker) {
      TQN_LOG_WARNING("proxy_adaptor_t::add_connect_wrapper_thr already available, thr = "
                      << static_cast<const void*>(worker) << ", this = " << static_cast<const void*>(this)
                      << "\n");
      return;
    }
  }
  TQN_LOG_INFO("proxy_adaptor_t::add_connect_wrapper_thr, thr = " << static_cast<const void*>(worker)
               << ", this = " << static_cast<const void*>(this) << "\n");
  m_workers.emplace_back(worker);
}

void proxy_adaptor_t::remove_connect_wrapper_thr(connect_curl_wrapper_t* worker) {
  TQN_LOG_INFO("proxy_adaptor_t::remove_connect_wrapper_thr, thr = " << static_cast<const void*>(worker)
               << ", this = " << static_cast<const void*>(this) << "\n");
  ref_auto_ptr<connect_curl_wrapper_t> gone;
  {
    guard g(m_lock);
    auto it = std::find_if(m_workers.begin(), m_workers.end(),
                           [worker](const auto& w) { return w.get() == worker; });
    if (it == m_workers.end()) {
      TQN_LOG_WARNING("proxy_adaptor_t::remove_connect_wrapper_thr  has been not found, thr = "
                      << static_cast<const void*>(worker) << ", this = " << static_cast<const void*>(this)
                      << "\n");
      return;
    }
    gone = std::move(*it);
    m_workers.erase(it);
  }
}

void proxy_adaptor_t::stop_connect_wrapper_thr() {
  TQN_LOG_INFO("proxy_adaptor_t::stop_connect_wrapper_thr, this = " << static_cast<const void*>(this) << "\n");
  std::vector<ref_auto_ptr<connect_curl_wrapper_t>> copy;
  {
    guard g(m_lock);
    copy = m_workers;
  }
  for (auto& w : copy) w->stop();
  guard g(m_lock);
  m_workers.clear();
}

size_t proxy_adaptor_t::worker_count() {
  guard g(m_lock);
  return m_workers.size();
}

}  // namespace tqn
