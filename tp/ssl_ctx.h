// TLS contexts: one OpenSSL SSL_CTX with the settings every session made from it shares (method,
// verify mode, certificate authorities, own certificate and key, cipher list, the pass-phrase,
// verify, trace and info callbacks), and the certificate decisions of the TLS layer.
//
// The library keeps two process-wide contexts, ssl_cli_ctx_t for outgoing connections and
// ssl_svr_ctx_t for accepted ones, made on first use with the constructor only; tp_init gives
// one of them its SSL_CTX (init). ssl_context_t is a context an address context may carry; the
// TLS connector then uses it instead of the process-wide client context.
//
// Outgoing TLS verifies its peer: a client context always sets SSL_VERIFY_PEER with
// cert_verify_callback, which runs the library's own check (trusted-certificate store, then the
// platform's chain engine with the host-name rule) and fails closed. A connection goes without
// verification only when its address context's verify mode is set to 0 explicitly (tests).
//
// OpenSSL 3 notes, for what older designs did by hand:
// - library start: OPENSSL_init_ssl, once; OpenSSL locks itself (the locking and thread-id
//   callbacks are gone). Its process state is freed at exit by the platform library, only once
//   no thread of ours can still run TLS code (plat::trust::release_openssl_state), so a stop of
//   this library frees nothing of OpenSSL's and a later start works;
// - temporary RSA keys (export cipher suites) no longer exist, nor RSA_generate_key: no callback;
// - temporary DH: SSL_CTX_set_dh_auto chooses a built-in group matching the certificate's
//   strength (never below 2048 bits); ECDHE groups are negotiated automatically;
// - SRP is not offered (nothing in this system fills an SRP user).
//
// Contexts are reference counted (atomic); every operation that reads or changes the SSL_CTX or
// the stored settings holds the context's recursive lock.
#pragma once

#include <openssl/ssl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tp/export.h"
#include "tp/socket_ctx.h"
#include "util/lock.h"
#include "util/thread/ref_count.h"

namespace tqn {

// Result codes of the TLS layer.
namespace tls_rc {
constexpr int ctx_not_created = 601;
constexpr int material_not_loaded = 602;
constexpr int handshake_failed = 606;
constexpr int in_progress = 607;
constexpr int not_connected = 609;
constexpr int cert_rejected = 610;
constexpr int read_failed = 611;
constexpr int write_failed = 612;
constexpr int peer_closed = 613;
constexpr int no_peer_cert = 614;
}  // namespace tls_rc

// The verification request of one TLS session (ex data slot 0, the application data): what the
// verify callback needs and what it found. The logs call it "ex_data".
struct ssl_verify_request_t {
  int m_error = 0;                     // 610 when the own check rejected a certificate
  std::string m_cert_summary;          // the rejected certificate's summary
  std::string m_accepted_fingerprints; // fingerprints each followed by ";"
  uint32_t m_verify_mode = 0;          // bit 1: the own check runs
  uint32_t m_verify_param = 3;         // kept; no check reads it
  verify_callback_t m_callback = nullptr;
  std::string m_host;
  std::vector<std::string> m_list_a;   // kept; no check reads them
  std::vector<std::string> m_list_b;
};

// The client's decision for one certificate of the chain (the verify callbacks of the TLS
// connector and of libcurl share it): 1 continue, 0 fail.
int ssl_verify_decision(int preverify_ok, X509_STORE_CTX* store, ssl_verify_request_t* req);
// True when fingerprint equals one whole entry of accepted (entries separated by ";"); an empty
// entry or an empty fingerprint never matches.
bool ssl_fingerprint_accepted(const std::string& accepted, const std::string& fingerprint);

// Upper-cases the ASCII letters of text in place, up to n bytes or the first zero byte.
char* str_toupper(char* text, size_t n);

class TQN_TP_API ssl_ctx_t : public ref_count_t<null_lock>, public safe_obj<ssl_ctx_t, thread_mutex_recursive> {
 public:
  TQN_REF_COUNT_IMPL(ref_count_t<null_lock>, ssl_ctx_t)

  using peer_check_fn = int (*)(SSL* ssl, const std::vector<std::string>& subject_names,
                                const std::vector<std::string>& issuer_names);
  static constexpr const char* kDefaultPassphrase = "vorn";
  static constexpr const char* kMemoryCertificate = "MEMORY CERTIFICATE";

  ssl_ctx_t();

  // Lists are null-terminated arrays of zero-terminated strings; any argument may be null.
  // 0 (also when already initialised), else create_ssl_ctx's result.
  int init(int type, int verify_mode, const char* ca_file, const char* key_file,
           const char* cert_file, const char* cipher_list, const char* const* list_a,
           const char* const* list_b, const char* const* subject_names,
           const char* const* issuer_names, long extra_options);
  // 0; 2 unknown method type; 10 already created; 601 SSL_CTX_new failed; 602 certificate or
  // key not loaded (no SSL_CTX is left).
  int create_ssl_ctx(int type, const char* ca_file, const char* key_file, const char* cert_file,
                     long extra_options);

  // 0; 10 when a certificate is set already; 999 on failure.
  int use_memory_certificate(X509* cert);
  // Only type 1 (PEM): else 2; 10 when DH parameters are set already; 999 on failure.
  int use_dh_file(const char* path, int type);
  // Stores mode 1 (3 with fail_without_cert, +4 with client_once); the SSL_CTX gets it at the
  // next re-application. A depth of 1 or more sets the verify depth to depth + 1.
  void set_verify(bool fail_without_cert, bool client_once, int depth);

  int method_type() const;
  SSL_CTX* get_ctx() const;
  bool is_setup() const { return get_ctx() != nullptr; }
  uint32_t verify_mode() const;
  bool is_client() const;

  TQN_TP_API void add_accepted_fingerprint(const char* fingerprint);
  std::string accepted_fingerprints() const;

  void set_passphrase_callback(pem_password_cb* cb);
  void set_cert_verify_callback(SSL_verify_cb cb);
  void set_peer_check(peer_check_fn fn);
  // The private-key pass phrase (default "vorn").
  void set_private_key_passphrase(const std::string& phrase);

  std::vector<std::string> list_a() const;
  std::vector<std::string> list_b() const;
  std::vector<std::string> subject_names() const;
  std::vector<std::string> issuer_names() const;

  // Stores the code and logs OpenSSL's text for it; 0 does nothing.
  void export_ssl_error(unsigned long code);
  // The same for the pending error of this thread.
  void export_ssl_error();
  uint32_t last_ssl_error() const;
  // The last rejected-certificate summary of a connection that carried this context.
  void set_last_summary(const std::string& summary);
  TQN_TP_API std::string last_summary() const;

  // 0 with the peer certificate's summary in *summary; 614 without a peer certificate.
  int export_peer_certificate(SSL* ssl, std::string* summary);

  // The verification request of accepted sessions.
  ssl_verify_request_t* server_request() { return &m_svr_request; }
  // The server's peer check: 0 when bit 1 of the verify mode is clear, else the peer-check
  // function's result (6 when none).
  int peer_check(SSL* ssl);

  static int cert_verify_callback(int preverify_ok, X509_STORE_CTX* store);
  static int ssl_peer_verify(SSL* ssl, const std::vector<std::string>& subject_names,
                             const std::vector<std::string>& issuer_names);

 protected:
  ~ssl_ctx_t() override;

 private:
  static int passphrase_cb(char* buf, int size, int rwflag, void* userdata);
  void reapply_verify();
  int load_cert_file(const char* path);
  int load_key_file(const char* path);
  void load_ca(const char* ca_file, int type);
  uint32_t effective_verify_mode() const;

  pem_password_cb* m_passphrase_cb = nullptr;
  SSL_verify_cb m_cert_verify_cb = nullptr;
  peer_check_fn m_peer_check = nullptr;
  SSL_CTX* m_ctx = nullptr;
  int m_initialised = 0;
  int m_type = -1;
  uint32_t m_verify_mode = 0;
  std::string m_key_file;
  int m_key_type = -1;
  std::string m_cert_file;
  int m_cert_type = -1;
  std::string m_dh_file;
  int m_dh_type = -1;
  int m_ca_loaded = 0;
  std::string m_cipher_list;
  std::vector<std::string> m_subject_names;
  std::vector<std::string> m_issuer_names;
  ssl_verify_request_t m_svr_request;
  uint32_t m_last_error = 0;
  std::string m_last_summary;
  std::string m_accepted_fingerprints;
  std::string m_passphrase = kDefaultPassphrase;
};

using ssl_ctx_ptr = ref_auto_ptr<ssl_ctx_t>;

// The process-wide contexts. instance() makes the context on first use (null once destroyed
// until reset); existing() never makes it. The pointers are borrowed: keep a reference to use
// one beyond the current call. destroy() drops the process's reference and leaves it destroyed;
// reset() lets the next instance() make a new one.
class ssl_cli_ctx_t final : public ssl_ctx_t {
 public:
  static ssl_cli_ctx_t* instance();
  static ssl_cli_ctx_t* existing();
  static void destroy();
  static void reset();

 private:
  ~ssl_cli_ctx_t() override = default;
};

class ssl_svr_ctx_t final : public ssl_ctx_t {
 public:
  static ssl_svr_ctx_t* instance();
  static ssl_svr_ctx_t* existing();
  static void destroy();
  static void reset();

 private:
  ~ssl_svr_ctx_t() override = default;
};

// A context an address context may carry.
class ssl_context_t final : public ssl_ctx_t {
 public:
  // A new context (count 0) after a successful init with the same arguments; null otherwise.
  TQN_TP_API static ssl_context_t* new_instance(int type, int verify_mode, const char* ca_file,
                                     const char* key_file, const char* cert_file,
                                     const char* cipher_list, const char* const* list_a,
                                     const char* const* list_b, const char* const* subject_names,
                                     const char* const* issuer_names, long extra_options);

 private:
  ~ssl_context_t() override = default;
};

// The TLS library's process state (OPENSSL_init_ssl); made by the first context.
void ssl_library_ensure();
// Marks the state destroyed and lets the next start make it again (OpenSSL itself keeps its
// state until the end of the process).
void ssl_library_destroy();
bool ssl_library_ready();

// Whether the process-wide client / server context exists and has its SSL_CTX.
bool ssl_client_ctx_ready();
bool ssl_server_ctx_ready();

// Stores the code in the address context's last-TLS-error field and logs OpenSSL's text.
void export_ssl_error(socket_ctx_t* ctx, unsigned long code);

// Deployment values (empty by default): the certificate name and issuer of the service's own
// certificates, whose subjects are not recorded in an address context; and the cloud-tunnel
// host whose connections send the service's host name as server name instead.
struct ssl_service_names_t {
  std::string wildcard_name;
  std::string issuer_name;
  std::string tunnel_host;
  std::string service_host;
};
void set_ssl_service_names(const ssl_service_names_t& names);
ssl_service_names_t ssl_service_names();
// True when cert is the service's own: a subject common name or DNS name equal to the wildcard
// name (ASCII letters in any case), and an issuer name attribute equal to the issuer name.
bool ssl_cert_is_service_own(X509* cert, const ssl_service_names_t& names);

// The check of libcurl's TLS connections (CURLOPT_SSL_CTX_FUNCTION; the library registers it
// with set_curl_ssl_ctx_hook of tp/curl_tls.h at start-up): installs SSL_VERIFY_PEER with the same
// decision as the TLS connector on libcurl's SSL_CTX. With a request (CURLOPT_SSL_CTX_DATA) its
// host, verify mode and accepted fingerprints are used and a rejected certificate leaves 610 and
// its summary in it (libcurl's certificate information "Cert" can be taken from there); the
// request must outlive the transfer. Without one the certificate is checked for the server name
// libcurl sent. Since the own check applies the host-name rule with the service's address
// aliases, the caller may leave libcurl's own host check on or turn it off. Returns 0 (CURLE_OK),
// or 43 (bad function argument) without a context. The first argument (the handle) is not used.
int ssl_curl_ctx_function(void* curl, void* ssl_ctx, void* request);

}  // namespace tqn
