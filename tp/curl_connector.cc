#include "tp/curl_connector.h"

#include <netinet/in.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <bitset>
#include <cctype>
#include <cstring>
#include <mutex>

#include "platform/net/socket_ops.h"
#include "tp/curl_tls.h"
#include "tp/proxy_adaptor.h"
#include "tp/socket_io.h"
#include "tp/ssl_connector.h"
#include "tp/url.h"
#include "util/log.h"
#include "util/result.h"

namespace tqn {

namespace {

using guard = std::lock_guard<thread_mutex_recursive>;

constexpr int kResultUnknownProxy = 999;
constexpr int kResultNoHandle = 803;
constexpr int kResultCancelled = 805;
constexpr int kResultNoProxyLeft = 806;
constexpr size_t kLogTextSize = 2048;
// Proxy authentication methods that need the connection kept for their second leg (NTLM and
// its helper form): a cached retry is worth it even without stored credentials.
constexpr int32_t kAuthNtlmBits = 0x08 | 0x20;

std::string bits32(int32_t v) { return std::bitset<32>(static_cast<uint32_t>(v)).to_string(); }

// The strongest method a proxy offered: the highest bit below bit 31.
int32_t strongest_method(int32_t offered) {
  for (int bit = 30; bit >= 0; --bit) {
    if (offered & (int32_t{1} << bit)) return int32_t{1} << bit;
  }
  return 0;
}

bool is_http(PROXY_TYPE t) { return t == PROXY_HTTP || t == PROXY_HTTP_CONNECT; }
bool is_socks(PROXY_TYPE t) { return t == PROXY_SOCKS4 || t == PROXY_SOCKS5; }

std::string base64(const std::string& in) {
  std::string out(4 * ((in.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(in.data()),
                                static_cast<int>(in.size()));
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

void mask_all(std::string* text, const std::string& needle) {
  if (needle.empty()) return;
  for (size_t at = text->find(needle); at != std::string::npos; at = text->find(needle, at + 4))
    text->replace(at, needle.size(), "****");
}

bool starts_with_nocase(const std::string& line, const char* prefix) {
  const size_t n = std::strlen(prefix);
  if (line.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (std::tolower(static_cast<unsigned char>(line[i])) != prefix[i]) return false;
  }
  return true;
}

// The thread of a libcurl worker: its tqn thread object is made by the connector, its loop runs
// here.
void wrapper_loop(thread_wrapper_t* t, const std::atomic<bool>& stop) {
  t->attach();
  while (!stop.load(std::memory_order_acquire)) {
    if (notifier_it* n = t->notifier()) n->wait(connect_curl_wrapper_t::kWaitMs, false);
    t->loop_pass();
  }
  // Ends the thread on itself: what is still queued is released unrun.
  t->stop();
}

}  // namespace

// ---- connect_curl_wrapper_t --------------------------------------------------------------------

connect_curl_wrapper_t::connect_curl_wrapper_t()
    : m_thread(new thread_wrapper_t(0, 0, nullptr, false, "orva.curl")) {
  m_thread->create_notifier(false);
}

connect_curl_wrapper_t::~connect_curl_wrapper_t() = default;

void connect_curl_wrapper_t::routine(void* self) {
  auto* w = static_cast<connect_curl_wrapper_t*>(self);
  wrapper_loop(w->m_thread.get(), w->m_stop);
  w->release();  // the thread's own reference
}

int connect_curl_wrapper_t::start() {
  {
    guard g(m_lock);
    if (m_started) return rc::present;
    add_ref();
    if (m_os.start(&routine, this, "orva.curl") == 0) {
      release();
      return 999;
    }
    m_started = true;
  }
  if (proxy_adaptor_t* adaptor = proxy_adaptor_t::instance()) adaptor->add_connect_wrapper_thr(this);
  return rc::ok;
}

int connect_curl_wrapper_t::stop() {
  {
    guard g(m_lock);
    if (!m_started) return rc::not_init;
    m_started = false;
  }
  ref_auto_ptr<connect_curl_wrapper_t> keep(this);
  m_stop.store(true, std::memory_order_release);
  m_thread->wake();
  // Not under the lock: what the thread releases on its way out may stop other workers.
  if (m_os.os_thread_id() != plat::thread::current_id()) m_os.join();
  if (proxy_adaptor_t* adaptor = proxy_adaptor_t::existing()) adaptor->remove_connect_wrapper_thr(this);
  return rc::ok;
}

// ---- curl_connector_t --------------------------------------------------------------------------

curl_connector_t::curl_connector_t(proxy_ctx_t* chain) : observer_it(0x5C0), m_proxy_ctx(chain) {
  m_wrapper = new connect_curl_wrapper_t();
  m_wrapper->start();
}

curl_connector_t::~curl_connector_t() {
  if (m_wrapper) m_wrapper->stop();
  release_handle();
}

void curl_connector_t::release_handle() {
  if (!m_curl) return;
  curl_easy_setopt(m_curl, CURLOPT_DEBUGFUNCTION, nullptr);
  curl_easy_setopt(m_curl, CURLOPT_DEBUGDATA, nullptr);
  curl_easy_setopt(m_curl, CURLOPT_VERBOSE, 0L);
  curl_easy_cleanup(m_curl);
  m_curl = nullptr;
}

bool curl_connector_t::aborted() const {
  return m_cancelled.load(std::memory_order_acquire) || m_status.load(std::memory_order_acquire) == 3 ||
         (m_wrapper && m_wrapper->stopping());
}

int curl_connector_t::connect(async_socket_sink_it* sink, async_socket_it* owner, io_repo_t* reactor,
                              socket_ctx_t* remote, socket_ctx_t* local) {
  if (!local || !remote || !reactor) return rc::invalid;
  ref_auto_ptr<async_connector_t> keep(this);
  guard g(m_lock);
  TQN_LOG_INFO("curl_connector_t::connect  , remote_peer = " << remote->to_stream() << ", local_peer = "
               << local->to_stream() << ", m_proxy_ctx.get() = " << static_cast<const void*>(m_proxy_ctx.get())
               << ", m_current_proxy = " << static_cast<const void*>(m_current_proxy.get())
               << ", m_status = " << m_status.load() << ", this = " << static_cast<const void*>(this) << "\n");
  m_status.store(1, std::memory_order_release);
  m_cancelled.store(false, std::memory_order_release);
  if (!m_opened) {
    open(sink, owner, reactor);
    m_local_ctx = local;
    m_remote_ctx = remote;
    m_opened = true;
  }
  if (!m_current_proxy) {
    if (m_proxy_ctx && proxy_ctx_t::all_idle(m_proxy_ctx.get())) proxy_ctx_t::reset_round(m_proxy_ctx.get());
  } else if (proxy_ctx_t::all_idle(m_current_proxy.get())) {
    TQN_LOG_INFO("curl_connector_t::connect has no active proxy item and abort the proxy connecting, this = "
                 << static_cast<const void*>(this) << "\n");
    return kResultNoProxyLeft;
  }
  m_tcp_handshake_tick.set();
  if (m_wrapper->register_observer(this, "CURL_CONNECT", m_wrapper->thread()) != 0) return kResultNoProxyLeft;
  m_wrapper->notify(true, false);
  return tp_rc::proxy_auth_pending;
}

int curl_connector_t::close(int reason) {
  ref_auto_ptr<async_connector_t> keep(this);
  guard g(m_lock);
  cancel();
  m_status.store(3, std::memory_order_release);
  return async_connector_t::close(reason);
}

int curl_connector_t::set_opt(int code, const void* value) {
  if (!value) return rc::invalid;
  guard g(m_lock);
  switch (code) {
    case kOptSetCredentials:
      if (!m_current_proxy) {
        TQN_LOG_INFO("curl_connector_t::set_opt has no current proxy need to authenticate, this = "
                     << static_cast<const void*>(this) << "\n");
        return rc::wrong_state;
      }
      m_current_proxy->set_authentication_text(static_cast<const char*>(value));
      return rc::ok;
    case kOptSetReturnCode:
      m_proxy_return_code = *static_cast<const int32_t*>(value);
      TQN_LOG_INFO("curl_connector_t::set_opt proxy_return codes, m_proxy_return_code = "
                   << m_proxy_return_code << ", this = " << static_cast<const void*>(this) << "\n");
      return rc::ok;
    default:
      return rc::invalid;
  }
}

int curl_connector_t::get_opt(int code, void* out) {
  if (!out) return rc::invalid;
  guard g(m_lock);
  switch (code) {
    case kOptGetHandle:
      *static_cast<CURL**>(out) = m_curl;
      return rc::ok;
    case kOptGetProxyType:
      *static_cast<int32_t*>(out) = m_current_proxy ? m_current_proxy->get_type() : PROXY_DIRECT;
      return rc::ok;
    default:
      return rc::invalid;
  }
}

// ---- the worker step ---------------------------------------------------------------------------

std::string curl_connector_t::debug_text(int type, const char* data, size_t size, const std::string& secret) {
  std::string text = "cURL:type[" + std::to_string(type) + "]-";
  if (type == CURLINFO_TEXT || type == CURLINFO_HEADER_IN || type == CURLINFO_HEADER_OUT) {
    const std::string in(data ? data : "", data ? size : 0);
    size_t start = 0;
    while (start < in.size()) {
      size_t end = in.find('\n', start);
      end = end == std::string::npos ? in.size() : end + 1;
      std::string line = in.substr(start, end - start);
      start = end;
      if (starts_with_nocase(line, "proxy-authorization:") || starts_with_nocase(line, "authorization:"))
        continue;
      // libcurl names the user it authenticates as: "... with user 'name'".
      if (const size_t at = line.find("with user '"); at != std::string::npos) {
        const size_t from = at + 11;
        const size_t to = line.find('\'', from);
        line.replace(from, (to == std::string::npos ? line.size() : to) - from, "****");
      }
      text += line;
    }
  } else {
    // Bytes of the transfer (libcurl's own SOCKS and TLS traffic included) are not shown.
    text += "<" + std::to_string(size) + " bytes>\n";
  }
  if (!secret.empty()) {
    mask_all(&text, secret);
    mask_all(&text, base64(secret));
    if (const size_t colon = secret.find(':'); colon != std::string::npos && secret.size() - colon > 4)
      mask_all(&text, secret.substr(colon + 1));
  }
  if (text.size() > kLogTextSize - 1) text.resize(kLogTextSize - 1);
  return text;
}

int curl_connector_t::curl_log_callback(CURL*, curl_infotype type, char* data, size_t size, void* user) {
  auto* self = static_cast<curl_connector_t*>(user);
  const std::string text = debug_text(type, data, size, self ? self->m_log_secret : std::string());
  TQN_LOG_INFO("curl_connector_t::my_curl_log_callback, text_buff = " << text << ", userptr = " << user << "\n");
  return 0;
}

int curl_connector_t::curl_progress_callback(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // A closed connector or a stopping worker ends a blocking connect at once.
  return static_cast<curl_connector_t*>(user)->aborted() ? 1 : 0;
}

void curl_connector_t::notify_onconnect() {
  thread_wrapper_t* creator = nullptr;
  get_thread(kGetCreator, &creator);
  if (m_wrapper->register_observer(this, "CURL_ONCONNECT", creator) == 0) m_wrapper->notify(true, false);
}

int curl_connector_t::easy_perform() {
  if (m_status.load(std::memory_order_acquire) == 3) {
    TQN_LOG_INFO("curl_connector_t::easy_perform has been closed, this = " << static_cast<const void*>(this) << "\n");
    return kResultCancelled;
  }
  TQN_LOG_INFO("curl_connector_t::easy_perform , m_status = " << m_status.load() << ", this = "
               << static_cast<const void*>(this) << "\n");
  if (!m_current_proxy) m_current_proxy = m_proxy_ctx;
  const std::string host = m_remote_ctx->m_host.empty() ? m_remote_ctx->get_display_addr() : m_remote_ctx->m_host;
  // libcurl reads the host back out of a URL: a host that would end early there, or turn into
  // user information, would send the connection somewhere else.
  if (!host_text_ok(host)) {
    m_proxy_return_code = -1;
    TQN_LOG_ERROR("curl_connector_t::easy_perform refused a host that cannot stand in a URL, this = "
                  << static_cast<const void*>(this) << "\n");
    notify_onconnect();
    return tp_rc::connect_failed;
  }
  // An IPv6 literal needs its brackets inside a URL.
  const std::string url = host.find(':') != std::string::npos && host.front() != '[' ? "[" + host + "]" : host;
  while (m_current_proxy && !aborted()) {
    proxy_ctx_t* p = m_current_proxy.get();
    if (p->get_state() == 0) {
      m_current_proxy = p->get_next();
      continue;
    }
    if (p->get_type() != PROXY_DIRECT && !host_text_ok(p->get_proxy_host())) {
      TQN_LOG_ERROR("curl_connector_t::easy_perform skips a proxy whose host cannot stand in a URL, this = "
                    << static_cast<const void*>(this) << "\n");
      p->set_state(0);
      m_current_proxy = p->get_next();
      continue;
    }
    TQN_LOG_INFO("curl_connector_t::easy_perform init m_authen_type = " << bits32(m_authen_type)
                 << ", m_curl = " << static_cast<const void*>(m_curl) << ", this = "
                 << static_cast<const void*>(this) << "\n");
    release_handle();
    m_curl = curl_easy_init();
    if (!m_curl) {
      m_proxy_return_code = -1;
      TQN_LOG_ERROR("curl_connector_t::easy_perform cURL init failed, this = " << static_cast<const void*>(this) << "\n");
      notify_onconnect();
      return kResultNoHandle;
    }
    const PROXY_TYPE type = p->get_type();
    const std::string credentials = p->get_authentication();
    m_log_secret = credentials;
    curl_easy_setopt(m_curl, CURLOPT_DEBUGFUNCTION, &curl_connector_t::curl_log_callback);
    curl_easy_setopt(m_curl, CURLOPT_DEBUGDATA, this);
    curl_easy_setopt(m_curl, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(m_curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(m_curl, CURLOPT_PORT, static_cast<long>(m_remote_ctx->m_port));
    if (type != PROXY_DIRECT) {
      const std::string proxy = p->get_proxy();
      curl_easy_setopt(m_curl, CURLOPT_PROXY, proxy.c_str());
      // A SOCKS proxy chooses its method inside its own handshake: its credentials go with every
      // attempt. An HTTP proxy gets them only once its method is known.
      const bool method_known = m_authen_type != 0 && m_authen_type != kAuthUnknown;
      if (!credentials.empty() && (method_known || is_socks(type))) {
        TQN_LOG_INFO("curl_connector_t::easy_perform set the authentication information, m_current_proxy->get_proxy_host() = "
                     << p->get_proxy_host() << ", m_current_proxy->get_proxy_port() = " << p->get_proxy_port()
                     << ", this = " << static_cast<const void*>(this) << "\n");
        const CURLcode res = curl_easy_setopt(m_curl, CURLOPT_PROXYUSERPWD, credentials.c_str());
        if (res != CURLE_OK) {
          TQN_LOG_ERROR("curl_connector_t::easy_perform set authentication failed, (uint32_t)res = "
                        << static_cast<uint32_t>(res) << ", curl msg = \"" << curl_easy_strerror(res)
                        << "\", m_current_proxy->get_proxy() = " << proxy << ", m_current_proxy->get_type() = "
                        << type << ", this = " << static_cast<const void*>(this) << "\n");
        }
      } else if (!credentials.empty() && m_authen_type == kAuthUnknown) {
        TQN_LOG_INFO("curl_connector_t::easy_perform skip the authentication information before get the authentication type , this = "
                     << static_cast<const void*>(this) << "\n");
      } else if (credentials.empty()) {
        curl_easy_setopt(m_curl, CURLOPT_PROXYUSERPWD, ":");
      }
    } else {
      // Direct means direct: no proxy from the environment either.
      curl_easy_setopt(m_curl, CURLOPT_PROXY, "");
    }
    switch (type) {
      case PROXY_HTTP:
      case PROXY_HTTP_CONNECT:
        curl_easy_setopt(m_curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
        if (m_authen_type != 0)
          curl_easy_setopt(m_curl, CURLOPT_PROXYAUTH, static_cast<unsigned long>(static_cast<long>(m_authen_type)));
        curl_easy_setopt(m_curl, CURLOPT_CUSTOMREQUEST, "CONNECT");
        curl_easy_setopt(m_curl, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
        curl_easy_setopt(m_curl, CURLOPT_HTTPPROXYTUNNEL, 1L);
        break;
      case PROXY_SOCKS4:
        curl_easy_setopt(m_curl, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_SOCKS4));
        break;
      case PROXY_SOCKS5:
        curl_easy_setopt(m_curl, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_SOCKS5));
        break;
      default:
        TQN_LOG_INFO("curl_connector_t::easy_perform try next directly = " << type << ", host = " << host
                     << ", this = " << static_cast<const void*>(this) << "\n");
        curl_easy_setopt(m_curl, CURLOPT_HTTP_TRANSFER_DECODING, 0L);
        curl_easy_setopt(m_curl, CURLOPT_HTTP_CONTENT_DECODING, 0L);
        break;
    }
    curl_easy_setopt(m_curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(m_curl, CURLOPT_TIMEOUT_MS, 10000L);
    curl_easy_setopt(m_curl, CURLOPT_CONNECTTIMEOUT_MS, 10000L);
    curl_easy_setopt(m_curl, CURLOPT_USERAGENT, "Mozilla/5.0");
    curl_easy_setopt(m_curl, CURLOPT_CONNECT_ONLY, 1L);
    curl_easy_setopt(m_curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(m_curl, CURLOPT_XFERINFOFUNCTION, &curl_connector_t::curl_progress_callback);
    curl_easy_setopt(m_curl, CURLOPT_XFERINFODATA, this);
    install_curl_tls_verify(m_curl, nullptr);
    const CURLcode res = curl_easy_perform(m_curl);

    if (res == CURLE_RECV_ERROR) {
      // The proxy refused the tunnel (or closed it): learn what it answered and how it wants
      // to be authenticated.
      if (is_http(type)) {
        if (m_authen_type == kAuthUnknown) {
          long avail = 0;
          curl_easy_getinfo(m_curl, CURLINFO_PROXYAUTH_AVAIL, &avail);
          m_authen_type = static_cast<int32_t>(avail);
          TQN_LOG_INFO("curl_connector_t::easy_perform m_authen_type = " << bits32(m_authen_type)
                       << ", m_retry_cached_auth = " << m_retry_cached_auth << ", this = "
                       << static_cast<const void*>(this) << "\n");
        }
        m_authen_type = strongest_method(m_authen_type);
        long code = 0;
        curl_easy_getinfo(m_curl, CURLINFO_HTTP_CONNECTCODE, &code);
        m_proxy_return_code = static_cast<int32_t>(code);
        if (code < 200) {
          p->set_state(0);
          m_proxy_return_code = -1;
        }
      } else {
        // A SOCKS proxy has no answer to learn from: the attempt failed.
        p->set_state(0);
        m_proxy_return_code = -1;
      }
      TQN_LOG_ERROR("curl_connector_t::easy_perform need authentication, m_status = " << m_status.load()
                    << ", m_authen_type = " << m_authen_type << ", host = " << p->get_proxy_host()
                    << ", port = " << p->get_proxy_port() << ", this = " << static_cast<const void*>(this) << "\n");
      notify_onconnect();
      return kResultUnknownProxy;
    }
    if (res == CURLE_OK) {
      p->set_state(1);
      if (is_http(type)) {
        long code = 0;
        const CURLcode r = curl_easy_getinfo(m_curl, CURLINFO_HTTP_CONNECTCODE, &code);
        if (r != CURLE_OK) {
          TQN_LOG_INFO("curl_connector_t::easy_perform get http response code failed, curl msg = \""
                       << curl_easy_strerror(r) << "\", this = " << static_cast<const void*>(this) << "\n");
          release_handle();
          m_proxy_return_code = -1;
        } else {
          m_proxy_return_code = static_cast<int32_t>(code);
        }
      } else if (is_socks(type)) {
        m_proxy_return_code = 0;
      } else if (type == PROXY_DIRECT) {
        TQN_LOG_INFO("curl_connector_t::easy_perform try direct successfully, (uint16_t)m_current_proxy->get_type() = "
                     << static_cast<uint16_t>(type) << ", this = " << static_cast<const void*>(this) << "\n");
        m_proxy_return_code = 0;
      } else {
        TQN_LOG_ERROR("curl_connector_t::easy_perform has no support such type proxy, type = " << type
                      << ", this = " << static_cast<const void*>(this) << "\n");
        m_proxy_return_code = -1;
      }
      notify_onconnect();
      return rc::ok;
    }
    TQN_LOG_ERROR("curl_connector_t::easy_perform failed and try next one , res = " << static_cast<int>(res)
                  << ", curl msg = \"" << curl_easy_strerror(res) << "\", proxy = " << p->get_proxy()
                  << ", type = " << type << ", this = " << static_cast<const void*>(this) << "\n");
    p->set_state(0);
    m_retry_cached_auth = false;
    m_current_proxy = p->get_next();
  }
  m_proxy_return_code = -1;
  TQN_LOG_ERROR("curl_connector_t::easy_perform try all proxy and failed, this = " << static_cast<const void*>(this) << "\n");
  notify_onconnect();
  return tp_rc::connect_failed;
}

// ---- the network thread's steps ----------------------------------------------------------------

void curl_connector_t::report(int code) {
  m_blocked_auth.store(0, std::memory_order_release);
  sink_ref sink;
  sink = m_sink.get();
  if (sink) sink->on_connect_ex(code, nullptr, thread_wrapper_t::current(), m_remote_ctx.get());
}

void curl_connector_t::on_notify(const char* name, uintptr_t value) {
  const std::string tag = name ? name : "";
  TQN_LOG_INFO("curl_connector_t::on_notify(" << m_proxy_return_code << "), remote = "
               << (m_remote_ctx ? m_remote_ctx->get_display_addr() : std::string("NULL")) << ", tags = " << tag
               << ", xargs = " << value << ", m_status = " << m_status.load() << ", this = "
               << static_cast<const void*>(this) << "\n");
  ref_auto_ptr<async_connector_t> keep(this);
  if (tag == "CURL_CONNECT") {
    // The blocking step runs without the lock: close must never wait for a proxy.
    easy_perform();
    return;
  }
  guard g(m_lock);
  // Closing drops the sink too: a closed connector is told apart first.
  if (m_status.load(std::memory_order_acquire) == 3) {
    TQN_LOG_INFO("curl_connector_t::on_notify the connector already has been cancelled, this = "
                 << static_cast<const void*>(this) << "\n");
    return;
  }
  if (!m_sink) return;
  if (tag == "AUTH_GET") {
    proxy_adaptor_t* adaptor = proxy_adaptor_t::existing();
    if (m_current_proxy && adaptor) {
      const int r = adaptor->require_proxy_auth(m_current_proxy->get_proxy_host(), m_current_proxy->get_proxy_port(),
                                                m_current_proxy->get_authentication(), m_authen_type, this);
      // Nobody to ask: the owner's connect timer ends the attempt.
      if (r == rc::not_init) m_blocked_auth.store(0, std::memory_order_release);
    } else {
      m_blocked_auth.store(0, std::memory_order_release);
    }
  } else if (tag == "AUTH_SET") {
    if (!m_current_proxy) return;
    if (m_current_proxy->get_authentication().empty()) {
      TQN_LOG_INFO("curl_connector_t::on_notify has been cancelled, this = " << static_cast<const void*>(this) << "\n");
      report(kResultCancelled);
      return;
    }
    if (connect(m_sink.get(), m_owner.get(), m_io_repo, m_remote_ctx.get(), m_local_ctx.get()) == kResultNoProxyLeft)
      report(kResultNoProxyLeft);
  } else if (tag == "CURL_ONCONNECT") {
    on_curl_onconnect();
  } else {
    m_status.store(2, std::memory_order_release);
    TQN_LOG_INFO("curl_connector_t::on_notify error to find tags to support , this = "
                 << static_cast<const void*>(this) << "\n");
    report(kResultNoProxyLeft);
  }
}

void curl_connector_t::on_curl_onconnect() {
  if (m_proxy_return_code == -1 || !m_current_proxy) {
    TQN_LOG_ERROR("curl_connector_t::on_notify failed to try proxy, m_status = " << m_status.load()
                  << ", m_current_proxy = " << static_cast<const void*>(m_current_proxy.get()) << ", this = "
                  << static_cast<const void*>(this) << "\n");
    m_status.store(2, std::memory_order_release);
    m_current_proxy.reset();
    report(kResultNoProxyLeft);
    return;
  }
  proxy_ctx_t* p = m_current_proxy.get();
  const PROXY_TYPE type = p->get_type();
  if (is_http(type)) {
    const int32_t code = m_proxy_return_code;
    if (code == 200) {
      TQN_LOG_INFO("curl_connector_t::on_notify HTTP proxy successful(" << code << "), proxy = " << p->get_proxy()
                   << ", this = " << static_cast<const void*>(this) << "\n");
      m_blocked_auth.store(0, std::memory_order_release);
      m_status.store(2, std::memory_order_release);
      if (attach_curl_fd() != 0) report(tp_rc::connect_failed);
      return;
    }
    if (code == 401 || code == 403 || code == 407) {
      if (m_curl) curl_easy_setopt(m_curl, CURLOPT_TIMEOUT_MS, 100000000L);
      p->set_auth_type(m_authen_type);
      if (m_authen_type != 0 && !m_retry_cached_auth &&
          (!p->get_authentication().empty() || (m_authen_type & kAuthNtlmBits))) {
        m_retry_cached_auth = true;
        TQN_LOG_INFO("curl_connector_t::on_notify retry the cached authentication " << code << ", proxy = "
                     << p->get_proxy() << ", type = " << type << ", auth_type = " << bits32(m_authen_type)
                     << ", m_retry_cached_auth = " << m_retry_cached_auth << ", this = "
                     << static_cast<const void*>(this) << "\n");
        if (connect(m_sink.get(), m_owner.get(), m_io_repo, m_remote_ctx.get(), m_local_ctx.get()) == kResultNoProxyLeft)
          report(kResultNoProxyLeft);
        return;
      }
      proxy_adaptor_t* adaptor = proxy_adaptor_t::existing();
      thread_wrapper_t* provider = adaptor ? adaptor->provider_thread() : nullptr;
      // Without a provider's thread nobody can be asked: the owner's connect timer ends it.
      if (provider && adaptor->register_observer(this, "AUTH_GET", provider) == 0) {
        m_blocked_auth.store(1, std::memory_order_release);
        adaptor->notify(true, false);
      }
      return;
    }
    TQN_LOG_ERROR("curl_connector_t::on_notify failed(" << code << "), remote = "
                  << m_remote_ctx->get_display_addr() << ", proxy = " << p->get_proxy() << ", type = " << type
                  << ", m_status = " << m_status.load() << ", this = " << static_cast<const void*>(this) << "\n");
    m_status.store(2, std::memory_order_release);
    report(kResultNoProxyLeft);
    return;
  }
  if (type == PROXY_DIRECT) {
    TQN_LOG_INFO("curl_connector_t::on_notify direct connect successful , this = " << static_cast<const void*>(this) << "\n");
  } else {
    TQN_LOG_INFO("curl_connector_t::on_notify socks proxy successful , type = " << type << ", this = "
                 << static_cast<const void*>(this) << "\n");
  }
  m_status.store(2, std::memory_order_release);
  if (attach_curl_fd() != 0) report(tp_rc::connect_failed);
}

int curl_connector_t::attach_curl_fd() {
  curl_socket_t fd = CURL_SOCKET_BAD;
  const CURLcode r = m_curl ? curl_easy_getinfo(m_curl, CURLINFO_ACTIVESOCKET, &fd) : CURLE_BAD_FUNCTION_ARGUMENT;
  if (r != CURLE_OK || fd == CURL_SOCKET_BAD) {
    TQN_LOG_ERROR("curl_connector_t::attach_curl_fd get last socket failed, curl msg = \"" << curl_easy_strerror(r)
                  << "\", this = " << static_cast<const void*>(this) << "\n");
    release_handle();
    return tp_rc::connect_failed;
  }
  TQN_LOG_INFO("curl_connector_t::attach_curl_fd() fd = " << fd << ", this = " << static_cast<const void*>(this) << "\n");
  drop_socket();
  m_socket_handle = new socket_base_t(m_local_ctx.get(), fd, m_remote_ctx.get(), true);
  m_socket_handle->set_nonblocking();
  mark_qos(true);
  const PROXY_TYPE type = m_current_proxy ? m_current_proxy->get_type() : PROXY_DIRECT;
  if (type == PROXY_DIRECT || type == PROXY_UNSUPPORTED) {
    TQN_LOG_INFO("curl_connector_t::attach_curl_fd as on_write directly, this = " << static_cast<const void*>(this) << "\n");
    m_io_repo->register_io(fd, io_mask::read | io_mask::write | io_mask::close, this);
    on_write(fd);
  } else {
    TQN_LOG_INFO("curl_connector_t::attach_curl_fd as before to check writeable status, this = "
                 << static_cast<const void*>(this) << "\n");
    // No read interest: bytes a server sends first would keep the level-triggered reactor on
    // on_read and the writable report would never come; they stay for the new socket.
    m_io_repo->register_io(fd, io_mask::write | io_mask::close | io_mask::connect, this);
  }
  return rc::ok;
}

int curl_connector_t::on_write(io_handle_t h) {
  ref_auto_ptr<async_connector_t> keep(this);
  guard g(m_lock);
  if (!m_socket_handle) return 0;
  TQN_LOG_INFO("curl_connector_t::on_write fd = " << static_cast<long>(h) << ", this = "
               << static_cast<const void*>(this) << "\n");
  m_io_repo->unregister_io(h);
  return complete(h);
}

int curl_connector_t::complete(io_handle_t) {
  socket_base_ptr base = m_socket_handle;
  m_socket_handle.reset();
  sink_ref sink;
  sink = m_sink.get();
  // The descriptor stays libcurl's: the raw socket holds it without closing it.
  async_socket_ptr s(new socket_io_tcp_t(base.get(), sink.get(), m_io_repo, m_local_ctx.get(),
                                         m_remote_ctx.get(), true));
  if (m_owner) m_owner->set_opt(sock_opt::attach_lower, s.get());
  read_back_local(base.get(), m_local_ctx.get(), "curl_connector_t::on_read failed to retrive local address, errno = ");
  if (sink) sink->on_connect_ex(0, s.get(), thread_wrapper_t::current(), m_remote_ctx.get());
  return 0;
}

int curl_connector_t::on_read(io_handle_t h) {
  TQN_LOG_INFO("curl_connector_t::on_read , (uint32_t)fd = " << static_cast<uint32_t>(h) << ", this = "
               << static_cast<const void*>(this) << "\n");
  return 0;
}

int curl_connector_t::on_close(io_handle_t h, uint8_t mask) {
  ref_auto_ptr<async_connector_t> keep(this);
  guard g(m_lock);
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", mask);
  TQN_LOG_ERROR("curl_connector_t::on_close handle = " << static_cast<long>(h) << ", mask = " << hex
                << ", errno = " << plat::net::last_error() << ", this = " << static_cast<const void*>(this) << "\n");
  drop_socket();
  report(tp_rc::closed_below);
  return 0;
}

void curl_connector_t::timer_work() {
  TQN_LOG_INFO("curl_connector_t::timer_work who_is = " << static_cast<int>(m_blocked_auth.load())
               << ", this = " << static_cast<const void*>(this) << "\n");
  if (m_blocked_auth.load(std::memory_order_acquire)) return;
  ref_auto_ptr<async_connector_t> keep(this);
  report(tp_rc::closed_below);
}

// ---- curl_ssl_connector_t ----------------------------------------------------------------------

int curl_ssl_connector_t::complete(io_handle_t h) {
  socket_base_ptr base = m_socket_handle;
  m_socket_handle.reset();
  TQN_LOG_INFO("curl_ssl_connector_t::on_write fd = " << static_cast<long>(h) << ", this = "
               << static_cast<const void*>(this) << "\n");
  m_tls = new ssl_connector_t();
  if (m_tls->adopt_connected(m_sink.get(), m_owner.get(), m_io_repo, base.get(), m_remote_ctx.get(),
                             m_local_ctx.get()) != 0) {
    m_tls.reset();
    report(tp_rc::connect_failed);
    return tp_rc::connect_failed;
  }
  // The connection is up: the handshake starts at once.
  return m_tls->on_write(h);
}

int curl_ssl_connector_t::close(int reason) {
  ref_auto_ptr<async_connector_t> keep(this);
  if (m_tls) {
    m_tls->close(reason);
    m_tls.reset();
  }
  return curl_connector_t::close(reason);
}

}  // namespace tqn
