// The address context: one end of a connection. It keeps the address text the application gave
// (LAYERS://host:port), the host, the port, the numeric socket address once known, the transport
// flags that say which protocol layers are stacked, and the per-connection settings of those
// layers. A context may head a chain of further contexts (alternative addresses of the same
// host); connectors try them in chain order.
//
// Contexts are reference counted (atomic); released objects delete themselves. No lock: a
// context is filled before use and then read by the socket's network thread.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <string>

#include "tp/export.h"
#include "util/msg_db.h"
#include "util/thread/ref_count.h"

namespace tqn {

class ssl_ctx_t;

// Transport flag bits (m_flags). A combination is present when all its bits are set.
namespace tp_flag {
constexpr uint32_t stream = 0x1;
constexpr uint32_t ssl = 0x3;
constexpr uint32_t dtls = 0x2;
constexpr uint32_t http = 0x5;
constexpr uint32_t https = 0x7;
constexpr uint32_t pkg = 0x8;
constexpr uint32_t udt = 0x10;
constexpr uint32_t rlb = 0x28;
constexpr uint32_t fhttp = 0x49;
constexpr uint32_t peer_addr = 0x80;
constexpr uint32_t curl = 0x101;
constexpr uint32_t sctp = 0x201;
constexpr uint32_t ssl_sctp = 0x203;
constexpr uint32_t dtls_sctp = 0x601;
constexpr uint32_t multi = 0x808;
constexpr uint32_t tunnel = 0x1000;
constexpr uint32_t http_adaptor = 0x2001;
constexpr uint32_t httpt = 0x5001;
constexpr uint32_t httpdt = 0xD001;
constexpr uint32_t udp_follow_none = 0x20000;  // UDP: keep the peer, drop other senders
constexpr uint32_t udpv = 0x40008;
constexpr uint32_t stcp = 0x80001;
constexpr bool has(uint32_t flags, uint32_t bits) { return (flags & bits) == bits; }
// The TUNNEL transport's request (not the HTTP tunnels, whose flags share its bit).
constexpr bool tunnel_request(uint32_t flags) { return (flags & tunnel) && !(flags & 0x4000); }
}  // namespace tp_flag

// Option bits (m_options).
constexpr uint32_t kOptBindLocal = 1;   // bind the local address (listeners; SO_REUSEADDR)
constexpr uint32_t kOptKeepNagle = 2;   // TCP_NODELAY off

// The application's certificate check, asked by the TLS layer about a certificate its own check
// rejected: (the certificate summary, the OpenSSL X509_STORE_CTX, 0); 0 accepts it.
using verify_callback_t = int (*)(const char* summary, void* store_ctx, int reserved);

class TQN_TP_API socket_ctx_t : public ref_count_t<null_lock> {
 public:
  // ---- factories (count 0: the caller takes the first reference) -----------------------------
  // From an address text; the text is kept as given.
  TQN_TP_API static socket_ctx_t* new_instance(const signed char* address, unsigned options,
                                                unsigned retries, msg_db_t* outband);
  // From parts; a null host means "0.0.0.0". The address text is built.
  TQN_TP_API static socket_ctx_t* new_instance(const signed char* host, unsigned short port,
                                                unsigned flags, unsigned options,
                                                unsigned retries, msg_db_t* outband);
  // From a socket address (accepted sockets); null gives the defaults with version 0.
  static socket_ctx_t* new_instance(const sockaddr* addr, unsigned flags, unsigned options);
  // Conveniences over the text forms.
  static socket_ctx_t* from_text(const std::string& address, unsigned options, unsigned retries,
                                 msg_db_t* outband = nullptr) {
    return new_instance(reinterpret_cast<const signed char*>(address.c_str()), options, retries,
                        outband);
  }
  static socket_ctx_t* from_host(const char* host, uint16_t port, unsigned flags,
                                 unsigned options, unsigned retries, msg_db_t* outband = nullptr) {
    return new_instance(reinterpret_cast<const signed char*>(host), port, flags, options,
                        retries, outband);
  }

  // ---- one context -----------------------------------------------------------------------------
  std::string get_display_addr() const;
  std::string format_numeric_addr() const;
  std::string to_stream() const;
  bool is_ipv4() const { return m_addr_ver == 1; }
  bool is_ipv6() const { return m_addr_ver == 2; }
  int get_addr_len() const { return m_addr_ver == 1 ? 16 : 28; }
  const sockaddr* sock_addr() const { return &m_addr.sa; }
  socklen_t sock_addr_len() const {
    return m_addr_ver == 1 ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
  }
  void update_port();
  bool needs_resolve() const;
  bool is_stream() const { return (m_flags & tp_flag::stream) != 0; }

  int set_multi_count(int n);
  int set_rlb_size(uint16_t rcv, uint16_t snd);
  int set_alive_time(uint32_t ms);
  int set_version(uint16_t v);
  int set_qos(uint32_t value, bool replace);
  int set_outband_db(msg_db_t* db);
  TQN_TP_API int set_ssl_ctx(ssl_ctx_t* ctx);
  // Stores the address (v4 or v6 by its family) with the context's port; resolved.
  void set_sock_addr(const sockaddr* addr, socklen_t len);

  // ---- chains ----------------------------------------------------------------------------------
  socket_ctx_t* get_next() const { return m_next; }
  socket_ctx_t* get_last();
  int get_count() const;
  static bool is_avaialbe(const socket_ctx_t* ctx, const socket_ctx_t* head);
  static int add_ctx(socket_ctx_t* ctx, socket_ctx_t* head);
  static socket_ctx_t* clone(const socket_ctx_t* ctx);
  static socket_ctx_t* clone_chain(const socket_ctx_t* head);
  static void merge_resolved(const socket_ctx_t* src, socket_ctx_t* dst);

  // ---- parsing (exposed for tests) -------------------------------------------------------------
  static bool parse_address(const std::string& text, unsigned options, uint32_t* flags,
                            std::string* host, uint16_t* port);

  // ---- fields, in the order of the record ------------------------------------------------------
  union addr_u {
    sockaddr sa;
    sockaddr_in v4;
    sockaddr_in6 v6;
  } m_addr{};
  int32_t m_family = 0;
  int32_t m_addr_ver = 1;
  int32_t m_flags = 0;
  std::string m_addr_text;
  std::string m_host;
  std::string m_canon_name;
  uint16_t m_port = 0;
  uint32_t m_options = 0;
  bool m_resolved = false;
  int32_t m_addr_len = 16;
  uint32_t m_retries = 0;
  msg_db_t* m_outband_db = nullptr;
  uint16_t m_rlb_rcv_size = 64;
  uint16_t m_rlb_snd_size = 64;
  uint32_t m_alive_time = 30000;
  uint16_t m_version = 2;
  int32_t m_multi_count = 4;
  msg_db_t* m_multi_outband_db = nullptr;
  std::string m_ssl_subject;
  uint32_t m_qos_value = 0;
  bool m_qos_replace = false;
  ssl_ctx_t* m_ssl_ctx = nullptr;  // counted
  verify_callback_t m_verify_callback = nullptr;
  uint32_t m_verify_mode = 1;  // outgoing TLS verifies its peer; 0 only as an explicit choice
  uint32_t m_verify_param = 3;
  int32_t m_ssl_errno = 0;
  std::string m_cert_summary;
  bool m_stcp = false;
  socket_ctx_t* m_next = nullptr;  // counted

 protected:
  socket_ctx_t() = default;
  ~socket_ctx_t() override;

 private:
  int fill_numeric_addr();
  void apply_version_rules();
  void build_addr_text();
  void set_outband(msg_db_t* db);
};

// A counted holder of a context.
using socket_ctx_ptr = ref_auto_ptr<socket_ctx_t>;

}  // namespace tqn
