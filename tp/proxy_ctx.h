// A proxy through which outgoing connections may be made: kind, host, port and credentials, plus
// the attempt state the proxy connector keeps while it works through a chain of proxies.
// Entries form a doubly linked chain tried in order. Credentials never appear in log lines.
//
// Ownership: an entry holds a reference on the entry after it; the link back is plain, so that
// releasing the first entry releases a chain nobody else holds (a counted link both ways would
// keep every chain alive for good). Destroying an entry unlinks it from its neighbours. The
// reference count is atomic; a chain has no lock (its users hand it on by messages).
#pragma once

#include <cstdint>
#include <string>

#include "tp/export.h"
#include "util/thread/ref_count.h"

namespace tqn {

// Proxy kinds: 0 and 1 HTTP CONNECT tunnel, 2 SOCKS4, 3 SOCKS5, 4 a kind no connector supports,
// 999 a direct connection.
enum PROXY_TYPE : int32_t {
  PROXY_HTTP = 0,
  PROXY_HTTP_CONNECT = 1,
  PROXY_SOCKS4 = 2,
  PROXY_SOCKS5 = 3,
  PROXY_UNSUPPORTED = 4,
  PROXY_DIRECT = 999,
};

class proxy_ctx_t : public ref_count_t<null_lock> {
 public:
  // Copies host and credentials ("user:password", "user" or null); appends to chain when given.
  TQN_TP_API static proxy_ctx_t* new_instance(PROXY_TYPE type, const signed char* host,
                                               unsigned short port,
                                               const signed char* authentication,
                                               proxy_ctx_t* chain);
  static proxy_ctx_t* create(PROXY_TYPE type, const char* host, uint16_t port,
                             const char* authentication, proxy_ctx_t* chain) {
    return new_instance(type, reinterpret_cast<const signed char*>(host), port,
                        reinterpret_cast<const signed char*>(authentication), chain);
  }

  // The credentials text of a user name and a password (or none): "user:password" or "user".
  // Readers split it at its first ':', so a user name holding one cannot be written (2), and a
  // text longer than max is refused (24) rather than cut; out stays unchanged then. 0.
  static int join_credentials(const char* username, const char* password, size_t max, std::string* out);
  // Stores join_credentials(username, password, 1023) as the credentials; its result.
  int set_authentication(const char* username, const char* password);
  // 2 null entry; 10 the entry and the chain are linked already; else appends entry; 0.
  static int add_proxy(proxy_ctx_t* entry, proxy_ctx_t* chain);
  proxy_ctx_t* get_first();
  proxy_ctx_t* get_last();
  int get_count();
  static bool all_idle(proxy_ctx_t* entry);
  static void reset_round(proxy_ctx_t* entry);

  std::string get_proxy_host() const { return m_host; }
  uint16_t get_proxy_port() const { return m_port; }
  std::string get_proxy() const;
  PROXY_TYPE get_type() const { return m_type; }
  void set_type(PROXY_TYPE t) { m_type = t; }
  std::string get_authentication() const { return m_authentication; }
  void set_authentication_text(const std::string& text) { m_authentication = text; }
  int32_t get_state() const { return m_state; }
  void set_state(int32_t s) { m_state = s; }
  bool is_idle() const { return m_state == 0; }
  bool is_succeeded() const { return m_state == 1; }
  int32_t get_auth_type() const { return m_auth_type; }
  void set_auth_type(int32_t t) { m_auth_type = t; }
  proxy_ctx_t* get_next() const { return m_next; }
  proxy_ctx_t* get_prev() const { return m_prev; }

  proxy_ctx_t* m_next = nullptr;  // counted
  proxy_ctx_t* m_prev = nullptr;  // plain
  std::string m_host;
  uint16_t m_port = 0;
  PROXY_TYPE m_type = PROXY_HTTP;
  std::string m_authentication;
  int32_t m_state = 2;
  int32_t m_auth_type = 0;

 protected:
  proxy_ctx_t() = default;
  ~proxy_ctx_t() override;
};

using proxy_ctx_ptr = ref_auto_ptr<proxy_ctx_t>;

}  // namespace tqn
