// The proxy connector: libcurl opens the connection through the proxy chain (HTTP CONNECT
// tunnel, SOCKS4, SOCKS5 or direct), with libcurl's proxy authentication, in connect-only mode.
// libcurl's connect blocks, so every connector has a worker thread of its own
// (connect_curl_wrapper_t); the connected descriptor then comes back to the network thread and
// completes like the TCP connector. Proxy credentials that are missing or refused are asked from
// the application through the proxy adaptor (tp/proxy_adaptor.h).
//
// Threads and hand-overs: connect, on_notify("CURL_ONCONNECT"/"AUTH_SET") and the completion
// handlers run on the network thread, easy_perform on the worker, "AUTH_GET" on the credentials
// provider's thread. Every hand-over is an observer notification (a message holding a reference
// on the connector), so a step never runs concurrently with another step of the same attempt.
//
// The descriptor stays libcurl's: the raw socket made on success holds it without owning it, and
// the libcurl handle (closing it) goes with the connector.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "tp/connector.h"
#include "tp/proxy_ctx.h"
#include "util/lock.h"
#include "util/thread/observer.h"
#include "util/thread/thread_wrapper.h"

namespace tqn {

// One libcurl worker: a tqn thread (type 0) whose loop waits at most 30 ms per pass, started by
// the connector that owns it. Notifications registered with it run on that thread.
class connect_curl_wrapper_t : public observer_holder_t, public ref_count_t<null_lock> {
 public:
  static constexpr uint32_t kWaitMs = 30;

  connect_curl_wrapper_t();
  // 10 when started already, 999 when the thread cannot be started; 0.
  int start();
  // 9 without a thread; ends the loop and waits for the thread (not when called from it); 0.
  int stop();
  thread_wrapper_t* thread() const { return m_thread.get(); }
  // True once stop began: a libcurl transfer on the worker gives up.
  bool stopping() const { return m_stop.load(std::memory_order_acquire); }

 protected:
  ~connect_curl_wrapper_t() override;

 private:
  static void routine(void* self);

  thread_mutex_recursive m_lock;
  ref_auto_ptr<thread_wrapper_t> m_thread;
  thread_base_t m_os;
  std::atomic<bool> m_stop{false};
  bool m_started = false;  // under m_lock
};

class curl_connector_t : public tcp_connector_t, public observer_it {
 public:
  // Proxy authentication method before the proxy told it: libcurl's "any method".
  static constexpr int32_t kAuthUnknown = -17;
  // Observer codes of set_opt / get_opt.
  static constexpr int kOptSetCredentials = 100;
  static constexpr int kOptSetReturnCode = 101;
  static constexpr int kOptGetHandle = 102;
  static constexpr int kOptGetProxyType = 103;

  // chain may be null (every attempt then fails: there is no way to connect).
  explicit curl_connector_t(proxy_ctx_t* chain);

  TQN_REF_COUNT_IMPL(ref_count_t<null_lock>, async_connector_t)

  // 804 (started; the result follows as on_connect_ex) or 806.
  int connect(async_socket_sink_it* sink, async_socket_it* owner, io_repo_t* reactor,
              socket_ctx_t* remote, socket_ctx_t* local) override;
  int close(int reason) override;
  bool is_busy() override { return m_blocked_auth.load(std::memory_order_acquire) != 0; }

  int on_read(io_handle_t h) override;
  int on_write(io_handle_t h) override;
  int on_close(io_handle_t h, uint8_t mask) override;

  // observer_it
  void on_notify(const char* name, uintptr_t value) override;
  // The connector's own cancelled mark (a new connect clears it again).
  void cancel() override { m_cancelled.store(true, std::memory_order_release); }

  // 100: value is the credentials text ("user:password" or "user") for the current proxy (12
  // without one); 101: value points at the proxy's return code. 2 for a null value or another
  // code.
  int set_opt(int code, const void* value);
  // 102: out receives the libcurl handle (CURL**); 103: out receives the current proxy's type
  // (int32_t*, 999 without one). 2 for a null out or another code.
  int get_opt(int code, void* out);

  // The worker step: one walk over the chain from the current entry. 0 connected, 805 closed,
  // 803 no libcurl handle, 999 the proxy wants authentication, 500 every entry failed.
  int easy_perform();

  int32_t status() const { return m_status.load(std::memory_order_acquire); }
  int32_t authen_type() const { return m_authen_type; }
  int32_t proxy_return_code() const { return m_proxy_return_code; }
  bool retry_cached_auth() const { return m_retry_cached_auth; }
  proxy_ctx_t* current_proxy() const { return m_current_proxy.get(); }
  connect_curl_wrapper_t* wrapper() const { return m_wrapper.get(); }

  // libcurl's debug output as it is logged: header lines carrying credentials are dropped, user
  // names in libcurl's text are masked, transferred bytes are counted, not shown, and what
  // remains is cut to fit the 2048-byte line. secret (may be empty) is the credentials text of
  // the attempt: it and its base64 form never appear in the result.
  static std::string debug_text(int type, const char* data, size_t size, const std::string& secret);

 protected:
  ~curl_connector_t() override;
  void timer_work() override;
  // The step after the descriptor is attached: the plain form hands out the raw socket.
  virtual int complete(io_handle_t h);
  // Called on the network thread when libcurl has a connected socket: 0 or 500.
  int attach_curl_fd();
  // The attempt's end without a socket: on_connect_ex(code) to the sink.
  void report(int code);

 private:
  static int curl_log_callback(CURL* handle, curl_infotype type, char* data, size_t size, void* user);
  static int curl_progress_callback(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
  void release_handle();
  // Hands the worker's result to the network thread.
  void notify_onconnect();
  void on_curl_onconnect();
  bool aborted() const;

  thread_mutex_recursive m_lock;
  CURL* m_curl = nullptr;
  ref_auto_ptr<connect_curl_wrapper_t> m_wrapper;
  proxy_ctx_ptr m_proxy_ctx;
  proxy_ctx_ptr m_current_proxy;
  std::atomic<uint8_t> m_blocked_auth{0};
  int32_t m_authen_type = kAuthUnknown;
  bool m_retry_cached_auth = false;
  int32_t m_proxy_return_code = 0;
  std::atomic<int32_t> m_status{0};
  std::atomic<bool> m_cancelled{false};
  bool m_opened = false;
  // The credentials sent in the current attempt, for the log filter (worker thread only).
  std::string m_log_secret;
};

// The TLS form: once libcurl has the connection through the proxies, the TLS connector runs the
// client handshake on it (verification, server name, traces and results as for a direct TLS
// connection) and hands the TLS socket to the sink.
class curl_ssl_connector_t final : public curl_connector_t {
 public:
  explicit curl_ssl_connector_t(proxy_ctx_t* chain) : curl_connector_t(chain) {}
  int close(int reason) override;

 protected:
  ~curl_ssl_connector_t() override = default;
  int complete(io_handle_t h) override;

 private:
  ref_auto_ptr<async_connector_t> m_tls;
};

}  // namespace tqn
