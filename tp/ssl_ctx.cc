/*
 * Builds OpenSSL contexts, decides whether a peer's certificate is accepted, and keeps one client
 * and one server context for the process. init stores the settings and create_ssl_ctx turns them
 * into an SSL_CTX, step by step in an order that matters. During a handshake the verify callback
 * of a context and the one installed for libcurl both end in ssl_verify_decision, which reads a
 * ssl_verify_request_t and leaves its findings there. A context's settings are guarded by its
 * recursive lock; separate mutexes guard the library state, the two process-wide pointers and the
 * service names.
 */
#include "tp/ssl_ctx.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <mutex>

#include "platform/clock/clock.h"
#include "tp/curl_tls.h"
#include "tp/ssl_trace.h"
#include "tp/x509_verify.h"
#include "util/log.h"
#include "util/result.h"
#include "util/singleton.h"
#include "util/str_util.h"

namespace tqn {

namespace {

// Limits handed to summary_cut: 1023 for the alternative names alone, then 511 for the whole
// summary that contains them.
constexpr size_t kSummaryMax = 511;
constexpr size_t kAltNamesMax = 1023;

// Type 19 is in both the client and the DTLS group, so it gets forced peer verification as well as
// the DTLS 1.2 minimum.
bool is_client_type(int t) { return t == 7 || t == 10 || t == 13 || t == 16 || t == 19; }
bool is_server_type(int t) { return t == 8 || t == 11 || t == 14 || t == 17; }
bool is_dtls_type(int t) { return t >= 18 && t <= 20; }
// Types whose context offers its certificate authorities to clients.
bool offers_client_ca(int t) { return is_server_type(t); }

// A number outside the known types, such as 9 or 12, gives null, which create_ssl_ctx answers with
// rc::invalid.
const SSL_METHOD* method_for(int t) {
  if (t == 7 || t == 10 || t == 13 || t == 16) return TLS_client_method();
  if (is_server_type(t)) return TLS_server_method();
  if (t == 18) return DTLS_method();
  if (t == 19) return DTLS_client_method();
  if (t == 20) return DTLS_server_method();
  return nullptr;
}

// Entries are upper-cased and trimmed because ssl_peer_verify compares them with a common name
// that upper_common_name has upper-cased too. A null array gives an empty list, and an empty name
// list switches that comparison off.
std::vector<std::string> store_list(const char* const* list) {
  std::vector<std::string> out;
  if (!list) return out;
  for (const char* const* p = list; *p; ++p) {
    std::string s(*p);
    str_toupper(s.data(), s.size());
    out.push_back(str_trim(s));
  }
  return out;
}

// The bytes of a certificate string, all of them.
std::string_view string_of(const ASN1_STRING* v) {
  // The returned view points into v, so it must not outlive the certificate that owns the string.
  // A zero byte inside the value does not end it.
  const unsigned char* p = v ? ASN1_STRING_get0_data(v) : nullptr;
  const int n = v ? ASN1_STRING_length(v) : 0;
  if (!p || n <= 0) return {};
  return {reinterpret_cast<const char*>(p), static_cast<size_t>(n)};
}

// The bytes of a certificate string, escaped for a summary: a peer's certificate can neither
// break a log line nor add a field of its own to the summary.
std::string escaped(const ASN1_STRING* v) { return summary_escape(string_of(v)); }

// Gives text such as "2031-04-09 07:05:00 GMT", or an empty string when the time is absent or
// cannot be parsed.
std::string format_time(const ASN1_TIME* t) {
  if (!t) return {};
  std::tm tm{};
  if (ASN1_TIME_to_tm(t, &tm) != 1) return {};
  const unsigned char* d = ASN1_STRING_get0_data(t);
  const int n = ASN1_STRING_length(t);
  // An ASN.1 time that ends in Z is in UTC; any other ending leaves the zone out of the text.
  const bool gmt = n > 0 && d[n - 1] == 'Z';
  char buf[64];
  // tm_year counts from 1900 and tm_mon from 0, so 131 and 3 print as 2031-04.
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d %s", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, gmt ? "GMT" : "");
  return buf;
}

// The attributes a name summary shows, in its order.
const struct {
  int nid;
  const char* label;
} kNameAttrs[] = {{NID_countryName, "C"},       {NID_stateOrProvinceName, "ST"},
                  {NID_localityName, "L"},      {NID_organizationName, "ON"},
                  {NID_organizationalUnitName, "OU"}, {NID_commonName, "CN"},
                  {NID_pkcs9_emailAddress, "emailAddress"}};

// Calls fn(label, value) for every shown attribute entry of name, in the summary's order.
template <class Fn>
void for_each_name_entry(X509_NAME* name, Fn fn) {
  if (!name) return;
  for (const auto& a : kNameAttrs) {
    // The search begins after the index it is given: -1 starts at the first entry, and passing i
    // back finds the next one of the same kind. A name with two OU entries therefore reports both,
    // and a negative index ends the loop.
    for (int i = X509_NAME_get_index_by_NID(name, a.nid, -1); i >= 0;
         i = X509_NAME_get_index_by_NID(name, a.nid, i))
      fn(a.label, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, i)));
  }
}

// A country FR and a common name Demo give "C=FR;CN=Demo;". Attributes missing from kNameAttrs do
// not show up.
std::string name_text(X509_NAME* name) {
  std::string out;
  for_each_name_entry(name, [&](const char* label, const ASN1_STRING* v) {
    out += label;
    out += "=";
    out += escaped(v);
    out += ";";
  });
  return out;
}

// Each name becomes "[index][type][value];", so a DNS name (GEN_DNS is 2) in first place reads
// "[0][2][" followed by the name and "];".
std::string alt_names_text(X509* cert) {
  std::string out;
  // X509_get_ext_d2i decodes the extension into a new object that belongs to the caller, hence the
  // GENERAL_NAMES_free below. Null means the extension is absent or could not be decoded.
  auto* names = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
  if (!names) return out;
  for (int i = 0; i < sk_GENERAL_NAME_num(names); ++i) {
    const GENERAL_NAME* gn = sk_GENERAL_NAME_value(names, i);
    std::string raw;
    // These four kinds keep a string pointer in the same union, so d.ia5 reaches each of them.
    // Other kinds, such as a directory name, hold a different structure there and must not be read
    // this way; they are listed with an empty value.
    if (gn->type == GEN_DNS || gn->type == GEN_EMAIL || gn->type == GEN_URI || gn->type == GEN_IPADD)
      raw = escaped(gn->d.ia5);
    out += "[" + std::to_string(i) + "][" + std::to_string(gn->type) + "][" + raw + "];";
    // Stops a certificate with very many names from growing the text further. It leaves by break,
    // not return, so that names is still freed.
    if (out.size() >= kAltNamesMax) {
      out = summary_cut(out, kAltNamesMax);
      break;
    }
  }
  GENERAL_NAMES_free(names);
  return out;
}

// Upper-cased first common name of a name (at most 511 characters); false without one.
bool upper_common_name(X509_NAME* name, std::string* out) {
  // On false *out is left unchanged.
  if (!name) return false;
  const int i = X509_NAME_get_index_by_NID(name, NID_commonName, -1);
  if (i < 0) return false;
  const ASN1_STRING* v = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, i));
  std::string s(reinterpret_cast<const char*>(ASN1_STRING_get0_data(v)),
                static_cast<size_t>(std::max(0, ASN1_STRING_length(v))));
  // Only the first 511 bytes count, so a listed name longer than that can never match.
  if (s.size() > 511) s.resize(511);
  str_toupper(s.data(), s.size());
  *out = s.c_str();  // up to a zero byte, as a C string compares
  return true;
}

// The comparison is exact; it ignores case only because both sides went through str_toupper
// beforehand.
bool listed(const std::vector<std::string>& list, const std::string& name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// ---- the TLS library's process state ----

std::mutex g_lib_mu;
// Both flags are guarded by g_lib_mu. Neither is set before first use; once g_lib_destroyed is
// set, ssl_library_ensure does nothing until ssl_library_destroy clears it.
bool g_lib_ready = false;
bool g_lib_destroyed = false;

// Registered with singleton_life_t by ssl_library_ensure. It changes only the flags and frees
// nothing of OpenSSL.
void lib_cleanup() {
  std::lock_guard<std::mutex> l(g_lib_mu);
  g_lib_ready = false;
  g_lib_destroyed = true;
}

// ---- the process-wide contexts ----

std::mutex g_ctx_mu;
// A filled slot owns one reference, taken in make_instance and given back in destroy_instance. The
// destroyed flag keeps an emptied slot from being filled again until reset().
ssl_cli_ctx_t* g_cli = nullptr;
bool g_cli_destroyed = false;
ssl_svr_ctx_t* g_svr = nullptr;
bool g_svr_destroyed = false;

std::mutex g_names_mu;
ssl_service_names_t g_names;

// The slot number under which an SSL_CTX of libcurl carries its request; -1 until the first
// ssl_curl_ctx_function call reserves one.
int g_curl_index = -1;
std::once_flag g_curl_index_once;

// Goes from the store to the session, from there to its SSL_CTX, and reads the request stored on
// that context, so all sessions of one SSL_CTX share one request.
int curl_verify_cb(int preverify_ok, X509_STORE_CTX* store) {
  SSL* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
  if (!ssl) return preverify_ok;
  auto* req = static_cast<ssl_verify_request_t*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), g_curl_index));
  if (req) return ssl_verify_decision(preverify_ok, store, req);
  // A handle without a request of its own: verified for the server name libcurl sent (none for
  // an address, which then fails the host-name rule unless it is a service alias).
  ssl_verify_request_t own;
  // This bit has to be set here: m_verify_mode starts at 0, and with 0 ssl_verify_decision would
  // accept every certificate without a check.
  own.m_verify_mode = 1;
  if (const char* sni = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name)) own.m_host = sni;
  // own ends with this call, so the error code and summary written into it are dropped.
  return ssl_verify_decision(preverify_ok, store, &own);
}

CURLcode curl_hook(CURL* handle, void* ssl_ctx, void* data) {
  // Both sides use the same number, since CURLE_BAD_FUNCTION_ARGUMENT is 43. A result other than
  // CURLE_OK makes libcurl abandon the transfer.
  return ssl_curl_ctx_function(handle, ssl_ctx, data) == 0 ? CURLE_OK : CURLE_BAD_FUNCTION_ARGUMENT;
}

// Every libcurl handle of the library gets the check, also when no TLS context was ever made.
const bool g_curl_hook_set = (set_curl_ssl_ctx_hook(&curl_hook), true);

}  // namespace

// Works on the ASCII range directly, so the locale has no influence and bytes above 127 stay as
// they are. The result is the pointer passed in, null included.
char* str_toupper(char* text, size_t n) {
  if (!text) return text;
  for (size_t i = 0; i < n && text[i]; ++i)
    if (text[i] >= 'a' && text[i] <= 'z') text[i] = static_cast<char>(text[i] - 'a' + 'A');
  return text;
}

void ssl_library_ensure() {
  // Held across OPENSSL_init_ssl, so a second thread making its first context waits until the
  // library is set up.
  std::lock_guard<std::mutex> l(g_lib_mu);
  if (g_lib_ready || g_lib_destroyed) return;
  OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
  g_lib_ready = true;
  singleton_life_t::instance().add(&lib_cleanup);
}

void ssl_library_destroy() {
  {
    std::lock_guard<std::mutex> l(g_lib_mu);
    g_lib_ready = false;
    g_lib_destroyed = false;
  }
  // The block above has released g_lib_mu by now; lib_cleanup takes that same mutex, which is not
  // recursive.
  singleton_life_t::instance().remove(&lib_cleanup);
}

bool ssl_library_ready() {
  std::lock_guard<std::mutex> l(g_lib_mu);
  return g_lib_ready;
}

// ---- the verification decision ----

bool ssl_fingerprint_accepted(const std::string& accepted, const std::string& fingerprint) {
  // An empty fingerprint would otherwise equal the empty piece behind the last ";".
  if (fingerprint.empty()) return false;
  // With accepted "AA;BB;" and fingerprint "BB", the first round compares "AA" (0 to 2), the
  // second "BB" (3 to 5) and matches. When nothing matches, begin ends at size() + 1, which stops
  // the loop.
  for (size_t begin = 0; begin <= accepted.size();) {
    size_t end = accepted.find(';', begin);
    if (end == std::string::npos) end = accepted.size();
    if (accepted.compare(begin, end - begin, fingerprint) == 0) return true;
    begin = end + 1;
  }
  return false;
}

// OpenSSL calls this through the verify callbacks, possibly several times in one handshake.
// Whoever accepts first decides: the own check, then the application's callback, then the list of
// accepted fingerprints.
int ssl_verify_decision(int preverify_ok, X509_STORE_CTX* store, ssl_verify_request_t* req) {
  // No request: nobody asked for less than OpenSSL's own verdict.
  if (!req) return preverify_ok;
  // With bit 1 clear, verification is switched off for this session and OpenSSL's own verdict is
  // ignored as well.
  if (!(req->m_verify_mode & 1)) return 1;
  // The leaf is always judged by the own check.
  if (X509_STORE_CTX_get_error_depth(store) == 0) preverify_ok = 0;
  // Above the leaf, a certificate OpenSSL accepted passes here. One it rejected goes on to the own
  // check, as the leaf does.
  if (preverify_ok == 1) return 1;
  cert_verify_req_t r;
  r.ok_ = 0;
  r.store_ = store;
  // A borrowed pointer: m_host must stay unchanged until the check returns.
  r.hostname_ = req->m_host.c_str();
  orva_verify_with_system_cert_store(&r);
  TQN_LOG_INFO("::cert_verify_callback, req.ok_ = " << r.ok_ << ", req.hostname_ = " << req->m_host << "\n");
  if (r.ok_ == 1) {
    // Clears the error OpenSSL may have recorded, so that SSL_get_verify_result later reports
    // X509_V_OK for a certificate the own check accepted.
    X509_STORE_CTX_set_error(store, X509_V_OK);
    return 1;
  }
  // Without certificate information there is nothing to show the application, so this fails at
  // once and leaves m_error and m_cert_summary as they were.
  if (!r.cert_info) return 0;
  const std::string summary(r.cert_info.get());
  // The callback accepts by returning 0; any other answer moves on to the fingerprints.
  if (req->m_callback && req->m_callback(summary.c_str(), store, 0) == 0) {
    TQN_LOG_INFO("::cert_verify_callback successful from application layer, req.ok_ = "
                 << r.ok_ << ", req.hostname_ = " << req->m_host << ", req.cert_info = " << summary << "\n");
    return 1;
  }
  // The certificate's own fingerprint, as the check computed it: the summary holds names the
  // certificate chose and is never searched for it.
  int result = 0;
  // Entries in the accepted list must have the exact text form that hex_blank_text produces,
  // because whole strings are compared.
  if (r.fingerprint &&
      ssl_fingerprint_accepted(req->m_accepted_fingerprints, hex_blank_text(r.fingerprint->data(), r.fingerprint->size())))
    result = 1;
  req->m_error = tls_rc::cert_rejected;
  req->m_cert_summary = summary;
  TQN_LOG_WARNING("::cert_verify_callback failed, ex_data = " << static_cast<const void*>(req)
                  << ", req.hostname_ = " << req->m_host << ", req.cert_info = " << summary << "\n");
  return result;
}

// ---- ssl_ctx_t ----

ssl_ctx_t::ssl_ctx_t() : m_cert_verify_cb(&ssl_ctx_t::cert_verify_callback), m_peer_check(&ssl_ctx_t::ssl_peer_verify) {
  // Comes before any other OpenSSL call this object makes.
  ssl_library_ensure();
  m_passphrase_cb = &ssl_ctx_t::passphrase_cb;
}

ssl_ctx_t::~ssl_ctx_t() {
  auto_lock<thread_mutex_recursive> hold(get_lock());
  // Drops this object's reference only. An SSL made from the context holds its own, so the SSL_CTX
  // lives on until the last such session is freed.
  if (m_ctx) SSL_CTX_free(m_ctx);
  m_ctx = nullptr;
}

int ssl_ctx_t::init(int type, int verify_mode, const char* ca_file, const char* key_file,
                    const char* cert_file, const char* cipher_list, const char* const* list_a,
                    const char* const* list_b, const char* const* subject_names,
                    const char* const* issuer_names, long extra_options) {
  auto_lock<thread_mutex_recursive> hold(get_lock());
  // The cipher list and verify mode are stored even when the context is already initialised, but
  // that call does not rebuild the SSL_CTX: the mode reaches it at the next reapply_verify, and
  // only create_ssl_ctx reads the cipher list.
  if (cipher_list) m_cipher_list = cipher_list;
  m_verify_mode = static_cast<uint32_t>(verify_mode);
  if (m_initialised) return 0;
  m_initialised = 1;
  // No seeding from a weak generator here: OpenSSL 3 seeds its generator from the operating
  // system itself.
  m_svr_request.m_list_a = store_list(list_a);
  m_svr_request.m_list_b = store_list(list_b);
  m_subject_names = store_list(subject_names);
  m_issuer_names = store_list(issuer_names);
  return create_ssl_ctx(type, ca_file, key_file, cert_file, extra_options);
}

// A client type gets the peer bit whatever was stored: mode 0 with type 7 gives 1. This depends on
// m_type being set already.
uint32_t ssl_ctx_t::effective_verify_mode() const {
  return m_verify_mode | (is_client_type(m_type) ? SSL_VERIFY_PEER : 0);
}

void ssl_ctx_t::reapply_verify() {
  // Before creation there is nothing to update; create_ssl_ctx calls this again once the SSL_CTX
  // exists.
  if (!m_ctx) return;
  const uint32_t mode = effective_verify_mode();
  SSL_CTX_set_verify(m_ctx, static_cast<int>(mode), (mode & SSL_VERIFY_PEER) ? m_cert_verify_cb : nullptr);
}

// Failures are recorded through export_ssl_error but not returned, so unlike a failed certificate
// or key they do not end create_ssl_ctx.
void ssl_ctx_t::load_ca(const char* ca_file, int type) {
  // The directory part: up to and including the last backslash, when both parts fit 256 bytes.
  const std::string path = str_trim(ca_file);
  std::string dir;
  const size_t bs = path.rfind('\\');
  if (bs != std::string::npos) {
    dir = path.substr(0, bs + 1);
    if (dir.size() >= 256 || path.size() - bs - 1 >= 256) dir.clear();
  }
  if (SSL_CTX_load_verify_locations(m_ctx, ca_file, dir.empty() ? nullptr : dir.c_str()) != 1) {
    export_ssl_error();
    return;
  }
  ++m_ca_loaded;
  if (!offers_client_ca(type)) return;
  // The first file creates the list of names sent to clients; later ones append to it.
  if (!SSL_CTX_get_client_CA_list(m_ctx)) {
    STACK_OF(X509_NAME)* names = SSL_load_client_CA_file(ca_file);
    // The context takes ownership of names here, so it must not be freed afterwards.
    if (names) SSL_CTX_set_client_CA_list(m_ctx, names);
    else export_ssl_error();
  } else if (SSL_add_file_cert_subjects_to_stack(SSL_CTX_get_client_CA_list(m_ctx), ca_file) != 1) {
    export_ssl_error();
  }
  if (!dir.empty()) {
    // If the file produced no list, an empty one is installed so that the directory's subjects
    // have somewhere to go.
    if (!SSL_CTX_get_client_CA_list(m_ctx)) SSL_CTX_set_client_CA_list(m_ctx, sk_X509_NAME_new_null());
    if (SSL_add_dir_cert_subjects_to_stack(SSL_CTX_get_client_CA_list(m_ctx), dir.c_str()) != 1)
      export_ssl_error();
  }
}

int ssl_ctx_t::create_ssl_ctx(int type, const char* ca_file, const char* key_file,
                              const char* cert_file, long extra_options) {
  // init already holds this lock on the same thread, which works because it is recursive.
  auto_lock<thread_mutex_recursive> hold(get_lock());
  if (m_ctx) return rc::present;
  // SSL 2 and 3 and the fixed-version methods of TLS 1.0-1.2 are gone; the version-flexible
  // methods with a minimum of TLS 1.2 (DTLS 1.2) take their place.
  const SSL_METHOD* method = method_for(type);
  if (!method) {
    export_ssl_error();
    return rc::invalid;
  }
  m_ctx = SSL_CTX_new(method);
  if (!m_ctx) {
    export_ssl_error();
    return tls_rc::ctx_not_created;
  }
  // Must precede reapply_verify, which looks at m_type to force peer verification on client types.
  m_type = type;
  SSL_CTX_set_min_proto_version(m_ctx, is_dtls_type(type) ? DTLS1_2_VERSION : TLS1_2_VERSION);
  if (type == 20) {
    SSL_CTX_set_read_ahead(m_ctx, 1);
    SSL_CTX_set_session_cache_mode(m_ctx, SSL_SESS_CACHE_OFF);
  }
  reapply_verify();
  // Lets a repeated SSL_write pass the same data from another address. Without this mode OpenSSL
  // refuses such a retry as a bad write retry.
  SSL_CTX_set_mode(m_ctx, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  // Options are only added: what OpenSSL sets by default stays on, whatever extra_options holds.
  SSL_CTX_set_options(m_ctx, SSL_CTX_get_options(m_ctx) | static_cast<uint64_t>(extra_options) | SSL_OP_ALL);
  if (ca_file) load_ca(ca_file, type);
  // Removes the half-configured SSL_CTX, so that is_setup() answers false after a failed load.
  auto fail_material = [this] {
    SSL_CTX_free(m_ctx);
    m_ctx = nullptr;
    m_type = -1;
    return tls_rc::material_not_loaded;
  };
  if (cert_file && load_cert_file(cert_file) != 0) return fail_material();
  // The pass-phrase callback and its user data must be in place before the key is loaded, because
  // an encrypted PEM key asks for the phrase while it is being read.
  SSL_CTX_set_default_passwd_cb(m_ctx, m_passphrase_cb);
  SSL_CTX_set_default_passwd_cb_userdata(m_ctx, this);
  // The key follows the certificate because load_key_file checks that the two belong together, and
  // that check fails when no certificate is loaded.
  if (key_file && load_key_file(key_file) != 0) return fail_material();
  SSL_CTX_set_msg_callback(m_ctx, &ssl_ctx_msg_trace);
  if (SSL_CTX_set_msg_callback_arg(m_ctx, this) != 1) {
    TQN_LOG_INFO("ssl_ctx_t::create_ssl_ctx failed to regist SSL callback args, m_ctx = "
                 << static_cast<const void*>(m_ctx) << ", this = " << static_cast<const void*>(this) << "\n");
  }
  SSL_CTX_set_info_callback(m_ctx, &ssl_info_callback);
  if (is_server_type(type)) SSL_CTX_set_dh_auto(m_ctx, 1);
  // This list governs suites up to TLS 1.2; OpenSSL configures the TLS 1.3 suites separately.
  SSL_CTX_set_cipher_list(m_ctx, m_cipher_list.empty() ? "DEFAULT" : m_cipher_list.c_str());
  return 0;
}

int ssl_ctx_t::load_cert_file(const char* path) {
  // -1 means no certificate yet. A certificate in place, from a file or from memory, is not
  // replaced.
  if (m_cert_type != -1) return rc::present;
  m_cert_file = path;
  m_cert_type = 1;
  reapply_verify();
  if (SSL_CTX_use_certificate_file(m_ctx, path, SSL_FILETYPE_PEM) <= 0) {
    // Back to the unset state, so a later attempt is not turned away with rc::present.
    m_cert_file.clear();
    m_cert_type = -1;
    export_ssl_error();
    return rc::failed;
  }
  return 0;
}

int ssl_ctx_t::load_key_file(const char* path) {
  if (m_key_type != -1) return rc::present;
  reapply_verify();
  m_key_file = path;
  m_key_type = 1;
  if (SSL_CTX_use_PrivateKey_file(m_ctx, path, SSL_FILETYPE_PEM) > 0) {
    // A readable key is not enough: it must also match the certificate's public key, otherwise the
    // fields are reset below.
    if (SSL_CTX_check_private_key(m_ctx) > 0) return 0;
  }
  m_key_file.clear();
  m_key_type = -1;
  export_ssl_error();
  return rc::failed;
}

int ssl_ctx_t::use_memory_certificate(X509* cert) {
  auto_lock<thread_mutex_recursive> hold(get_lock());
  if (m_cert_type != -1) return rc::present;
  if (!m_ctx || !cert) return rc::failed;
  reapply_verify();
  // OpenSSL takes its own reference to cert, so the caller still owns and frees the one it passed.
  if (SSL_CTX_use_certificate(m_ctx, cert) != 1) {
    export_ssl_error();
    return rc::failed;
  }
  // There is no path to remember, so a fixed text stands in the file name's place.
  m_cert_file = kMemoryCertificate;
  m_cert_type = 1;
  return 0;
}

int ssl_ctx_t::use_dh_file(const char* path, int type) {
  auto_lock<thread_mutex_recursive> hold(get_lock());
  if (type != 1) return rc::invalid;
  if (m_dh_type != -1) return rc::present;
  if (!m_ctx || !path) return rc::failed;
  reapply_verify();
  m_dh_file = path;
  m_dh_type = 1;
  EVP_PKEY* dh = nullptr;
  if (BIO* bio = BIO_new_file(path, "r")) {
    dh = PEM_read_bio_Parameters(bio, nullptr);
    BIO_free(bio);
  }
  // Ownership of dh passes to the context only on success. On failure it is still ours to free,
  // and EVP_PKEY_free accepts the null left by an unreadable file.
  if (!dh || SSL_CTX_set0_tmp_dh_pkey(m_ctx, dh) != 1) {
    EVP_PKEY_free(dh);
    m_dh_file.clear();
    m_dh_type = -1;
    export_ssl_error();
    return rc::failed;
  }
  return 0;  // the context owns dh now
}

void ssl_ctx_t::set_verify(bool fail_without_cert, bool client_once, int depth) {
  auto_lock<thread_mutex_recursive> hold(get_lock());
  reapply_verify();
  // The values are OpenSSL's verify bits: peer 1, fail without a certificate 2, client once 4.
  // Both flags true give 7, only client_once gives 5.
  m_verify_mode = (fail_without_cert ? 3u : 1u) + (client_once ? 4u : 0u);
  if (depth >= 1 && m_ctx) SSL_CTX_set_verify_depth(m_ctx, depth + 1);
}

int ssl_ctx_t::method_type() const {
  auto_lock<thread_mutex_recursive> hold(get_lock());
  return m_type;
}

SSL_CTX* ssl_ctx_t::get_ctx() const {
  auto_lock<thread_mutex_recursive> hold(get_lock());
  return m_ctx;
}

uint32_t ssl_ctx_t::verify_mode() const {
  auto_lock<thread_mutex_recursive> hold(get_lock());
  // Reports the mode with the forced client bit, which can differ from the one stored.
  return effective_verify_mode();
}

bool ssl_ctx_t::is_client() const { return is_client_type(method_type()); }

void ssl_ctx_t::add_accepted_fingerprint(const char* fingerprint) {
  if (!fingerprint) return;
  auto_lock<thread_mutex_recursive> hold(get_lock());
  // Adding AA and then BB gives "AA;BB;", the form ssl_fingerprint_accepted splits.
  m_accepted_fingerprints += fingerprint;
  m_accepted_fingerprints += ";";
}

std::string ssl_ctx_t::accepted_fingerprints() const {
  auto_lock<thread_mutex_recursive> hold(get_lock());
  return m_accepted_fingerprints;
}

void ssl_ctx_t::set_passphrase_callback(pem_password_cb* cb) {
  auto_lock<thread_mutex_recursive> hold(get_lock());
  m_passphrase_cb = cb;
  // An existing SSL_CTX is updated at once; otherwise create_ssl_ctx installs the stored callback.
  // The user data is not touched and stays this object.
  if (m_ctx) SSL_CTX_set_default_passwd_cb(m_ctx, cb);
}

void ssl_ctx_t::set_cert_verify_callback(SSL_verify_cb cb) {
  auto_lock<thread_mutex_recursive> hold(get_lock());
  // Only stored here; the SSL_CTX receives it the next time reapply_verify runs.
  m_cert_verify_cb = cb;
}

void ssl_ctx_t::set_peer_check(peer_check_fn fn) {
  auto_lock<thread_mutex_recursive> hold(get_lock());
  m_peer_check = fn;
}

void ssl_ctx_t::set_private_key_passphrase(const std::string& phrase) {
  auto_lock<thread_mutex_recursive> hold(get_lock());
  m_passphrase = phrase;
}

int ssl_ctx_t::passphrase_cb(char* buf, int size, int, void* userdata) {
  auto* self = static_cast<ssl_ctx_t*>(userdata);
  if (!self || !buf) return 0;
  // OpenSSL calls this while load_key_file runs, when the thread already holds the lock, so a
  // non-recursive mutex would deadlock.
  auto_lock<thread_mutex_recursive> hold(self->get_lock());
  const int n = static_cast<int>(self->m_passphrase.size());
  // One spare byte is required although no zero byte is written: a phrase of 4 bytes needs a size
  // of at least 5. A smaller buffer is answered with length 0.
  if (size < n + 1) return 0;
  std::memcpy(buf, self->m_passphrase.data(), static_cast<size_t>(n));
  return n;
}

// The list getters return copies made under the lock, so callers can walk them without holding it.
std::vector<std::string> ssl_ctx_t::list_a() const {
  auto_lock<thread_mutex_recursive> hold(get_lock());
  return m_svr_request.m_list_a;
}
std::vector<std::string> ssl_ctx_t::list_b() const {
  auto_lock<thread_mutex_recursive> hold(get_lock());
  return m_svr_request.m_list_b;
}
std::vector<std::string> ssl_ctx_t::subject_names() const {
  auto_lock<thread_mutex_recursive> hold(get_lock());
  return m_subject_names;
}
std::vector<std::string> ssl_ctx_t::issuer_names() const {
  auto_lock<thread_mutex_recursive> hold(get_lock());
  return m_issuer_names;
}

void ssl_ctx_t::export_ssl_error(unsigned long code) {
  if (code == 0) return;
  {
    auto_lock<thread_mutex_recursive> hold(get_lock());
    m_last_error = static_cast<uint32_t>(code);
  }
  char text[512];
  ERR_error_string_n(code, text, sizeof text);
  TQN_LOG_ERROR("ssl_ctx_t::export_ssl_error , ssl_errno = " << code << ", error msg = " << text
                << ", this = " << static_cast<const void*>(this) << "\n");
}

void ssl_ctx_t::export_ssl_error() {
  // Takes the oldest entry off this thread's OpenSSL error queue; later entries stay queued.
  if (const unsigned long e = ERR_get_error()) export_ssl_error(e);
}

uint32_t ssl_ctx_t::last_ssl_error() const {
  auto_lock<thread_mutex_recursive> hold(get_lock());
  return m_last_error;
}

void ssl_ctx_t::set_last_summary(const std::string& summary) {
  auto_lock<thread_mutex_recursive> hold(get_lock());
  m_last_summary = summary;
}

std::string ssl_ctx_t::last_summary() const {
  auto_lock<thread_mutex_recursive> hold(get_lock());
  return m_last_summary;
}

int ssl_ctx_t::export_peer_certificate(SSL* ssl, std::string* summary) {
  // Adds a reference to the certificate, which X509_free returns once its texts have been copied
  // into s.
  X509* cert = ssl ? SSL_get1_peer_certificate(ssl) : nullptr;
  if (!cert) {
    TQN_LOG_WARNING("ssl_ctx_t::export_peer_certificate failed to get peer certifiate, this = "
                    << static_cast<const void*>(this) << "\n");
    return tls_rc::no_peer_cert;
  }
  std::string s = "Subject:" + name_text(X509_get_subject_name(cert)) +
                  ", Subject altname:" + alt_names_text(cert) +
                  ",Start date:" + format_time(X509_get0_notBefore(cert)) +
                  ",Expire date:" + format_time(X509_get0_notAfter(cert)) +
                  ",Issuer:" + name_text(X509_get_issuer_name(cert));
  X509_free(cert);
  s = summary_cut(s, kSummaryMax);
  if (summary) *summary = s;
  TQN_LOG_INFO("SSL certificate info " << s << ", this = " << static_cast<const void*>(this) << "\n");
  return 0;
}

int ssl_ctx_t::peer_check(SSL* ssl) {
  peer_check_fn fn;
  std::vector<std::string> subjects, issuers;
  {
    // The function and lists are copied under the lock and used after its release, so the peer
    // check itself runs without this lock.
    auto_lock<thread_mutex_recursive> hold(get_lock());
    if (!(m_verify_mode & SSL_VERIFY_PEER)) return 0;
    fn = m_peer_check;
    subjects = m_subject_names;
    issuers = m_issuer_names;
  }
  // The constructor sets a default, so this is null only after set_peer_check was given null; the
  // peer is then refused, not accepted.
  if (!fn) return rc::missing;
  return fn(ssl, subjects, issuers);
}

int ssl_ctx_t::cert_verify_callback(int preverify_ok, X509_STORE_CTX* store) {
  TQN_LOG_INFO("::cert_verify_callback enter\n");
  SSL* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
  if (!ssl) return preverify_ok;
  // The session's application data is its verification request. When it is null,
  // ssl_verify_decision keeps OpenSSL's verdict.
  return ssl_verify_decision(preverify_ok, store, static_cast<ssl_verify_request_t*>(SSL_get_app_data(ssl)));
}

int ssl_ctx_t::ssl_peer_verify(SSL* ssl, const std::vector<std::string>& subject_names,
                               const std::vector<std::string>& issuer_names) {
  const long r = SSL_get_verify_result(ssl);
  if (r != X509_V_OK) {
    TQN_LOG_ERROR("ssl_ctx_t::ssl_peer_verify verify local certificate result is not ok, "
                  "X509_verify_cert_error_string(ssl_err) = " << X509_verify_cert_error_string(r) << "\n");
    return static_cast<int>(r);
  }
  X509* cert = SSL_get1_peer_certificate(ssl);
  // Needs its own test, because SSL_get_verify_result also reports X509_V_OK when the peer sent no
  // certificate.
  if (!cert) {
    TQN_LOG_WARNING("ssl_ctx_t::ssl_peer_verify failed to get peer certifiate\n");
    return tls_rc::no_peer_cert;
  }
  // Frees the certificate on every return path below.
  struct release_t {
    X509* c;
    ~release_t() { X509_free(c); }
  } release{cert};
  time_t now = static_cast<time_t>(plat::clock::real_time_us() / 1000000);
  // A comparison that cannot be made counts as valid.
  if (X509_cmp_time(X509_get0_notBefore(cert), &now) > 0 || X509_cmp_time(X509_get0_notAfter(cert), &now) < 0) {
    TQN_LOG_ERROR("ssl_ctx_t::ssl_peer_verify failed to verify validity\n");
    return tls_rc::cert_rejected;
  }
  if (!subject_names.empty()) {
    std::string cn;
    if (!upper_common_name(X509_get_subject_name(cert), &cn)) {
      TQN_LOG_ERROR("ssl_ctx_t::ssl_peer_verify failed to get subject name from certifiate\n");
      return tls_rc::cert_rejected;
    }
    // A configured "node.example" is stored as "NODE.EXAMPLE" and so matches the common name
    // "Node.Example".
    if (!listed(subject_names, cn)) {
      TQN_LOG_INFO("ssl_ctx_t::ssl_peer_verify failed to verify subject name , sub_name_context = " << cn << "\n");
      return tls_rc::cert_rejected;
    }
  }
  if (issuer_names.empty()) return 0;
  std::string issuer;
  if (!upper_common_name(X509_get_issuer_name(cert), &issuer)) {
    TQN_LOG_ERROR("ssl_ctx_t::ssl_peer_verify failed to get subject name from certifiate\n");
    return rc::failed;
  }
  if (listed(issuer_names, issuer)) return 0;
  TQN_LOG_ERROR("ssl_ctx_t::ssl_peer_verify failed to verify issuer name , issuer_name_context = " << issuer << "\n");
  return tls_rc::cert_rejected;
}

// ---- process-wide contexts ----

namespace {

template <class T>
T* make_instance(T** slot, bool* destroyed, void (*cleanup)()) {
  // Held while the object is built, so concurrent first calls get the same one. The constructor
  // takes g_lib_mu in turn, which fixes the order: g_ctx_mu first, then g_lib_mu.
  std::lock_guard<std::mutex> l(g_ctx_mu);
  if (!*slot && !*destroyed) {
    *slot = new T();
    (*slot)->add_ref();
    singleton_life_t::instance().add(cleanup);
  }
  return *slot;
}

template <class T>
void destroy_instance(T** slot, bool* destroyed, void (*cleanup)()) {
  T* old;
  {
    std::lock_guard<std::mutex> l(g_ctx_mu);
    old = *slot;
    *slot = nullptr;
    *destroyed = true;
  }
  singleton_life_t::instance().remove(cleanup);
  // Released outside g_ctx_mu, since this may run the destructor. Others holding a reference keep
  // the context alive; a second destroy finds null and releases nothing.
  if (old) old->release();
}

template <class T>
bool ready(T* const* slot) {
  // Looks at the slot without creating a context. is_setup takes the context's own lock while
  // g_ctx_mu is held.
  std::lock_guard<std::mutex> l(g_ctx_mu);
  return *slot && (*slot)->is_setup();
}

void cli_cleanup() { ssl_cli_ctx_t::destroy(); }
void svr_cleanup() { ssl_svr_ctx_t::destroy(); }

}  // namespace

ssl_cli_ctx_t* ssl_cli_ctx_t::instance() { return make_instance(&g_cli, &g_cli_destroyed, &cli_cleanup); }
ssl_cli_ctx_t* ssl_cli_ctx_t::existing() {
  std::lock_guard<std::mutex> l(g_ctx_mu);
  return g_cli;
}
void ssl_cli_ctx_t::destroy() { destroy_instance(&g_cli, &g_cli_destroyed, &cli_cleanup); }
void ssl_cli_ctx_t::reset() {
  std::lock_guard<std::mutex> l(g_ctx_mu);
  g_cli_destroyed = false;
}

ssl_svr_ctx_t* ssl_svr_ctx_t::instance() { return make_instance(&g_svr, &g_svr_destroyed, &svr_cleanup); }
ssl_svr_ctx_t* ssl_svr_ctx_t::existing() {
  std::lock_guard<std::mutex> l(g_ctx_mu);
  return g_svr;
}
void ssl_svr_ctx_t::destroy() { destroy_instance(&g_svr, &g_svr_destroyed, &svr_cleanup); }
void ssl_svr_ctx_t::reset() {
  std::lock_guard<std::mutex> l(g_ctx_mu);
  g_svr_destroyed = false;
}

bool ssl_client_ctx_ready() { return ready(&g_cli); }
bool ssl_server_ctx_ready() { return ready(&g_svr); }

ssl_context_t* ssl_context_t::new_instance(int type, int verify_mode, const char* ca_file,
                                           const char* key_file, const char* cert_file,
                                           const char* cipher_list, const char* const* list_a,
                                           const char* const* list_b, const char* const* subject_names,
                                           const char* const* issuer_names, long extra_options) {
  auto* c = new ssl_context_t();
  if (c->init(type, verify_mode, ca_file, key_file, cert_file, cipher_list, list_a, list_b,
              subject_names, issuer_names, extra_options) != 0) {
    // A new object has count 0, so taking a reference and releasing it brings the count back to 0
    // and lets the reference counting dispose of it.
    c->add_ref();
    c->release();
    return nullptr;
  }
  return c;
}

void export_ssl_error(socket_ctx_t* ctx, unsigned long code) {
  // A zero code keeps the error stored earlier.
  if (!ctx || code == 0) return;
  ctx->m_ssl_errno = static_cast<int32_t>(code);
  char text[512];
  ERR_error_string_n(code, text, sizeof text);
  TQN_LOG_ERROR("ssl_ctx_t::export_ssl_error , ssl_errno = " << code << ", error msg = " << text
                << ", " << ctx->to_stream() << ", this = " << static_cast<const void*>(ctx) << "\n");
}

void set_ssl_service_names(const ssl_service_names_t& names) {
  std::lock_guard<std::mutex> l(g_names_mu);
  g_names = names;
}

ssl_service_names_t ssl_service_names() {
  std::lock_guard<std::mutex> l(g_names_mu);
  return g_names;
}

bool ssl_cert_is_service_own(X509* cert, const ssl_service_names_t& names) {
  // With either name unset no certificate counts as the service's own, which also keeps an empty
  // certificate value from matching an empty setting.
  if (!cert || names.wildcard_name.empty() || names.issuer_name.empty()) return false;
  // Whole values of the certificate are compared: a name that merely contains the service's
  // names (or a summary text built from several names) does not make a certificate its own.
  bool subject = false;
  // Looks at every common name of the subject, not just the first. The wildcard name is compared
  // as plain text, so its "*" matches only a "*" in the certificate.
  for_each_name_entry(X509_get_subject_name(cert), [&](const char* label, const ASN1_STRING* v) {
    if (std::strcmp(label, "CN") == 0 && str_equal_nocase(string_of(v), names.wildcard_name)) subject = true;
  });
  if (auto* alt = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr))) {
    for (int i = 0; i < sk_GENERAL_NAME_num(alt) && !subject; ++i) {
      const GENERAL_NAME* gn = sk_GENERAL_NAME_value(alt, i);
      if (gn->type == GEN_DNS && str_equal_nocase(string_of(gn->d.dNSName), names.wildcard_name)) subject = true;
    }
    GENERAL_NAMES_free(alt);
  }
  bool issuer = false;
  for_each_name_entry(X509_get_issuer_name(cert), [&](const char*, const ASN1_STRING* v) {
    // Any of the shown issuer attributes may match, for instance the organization or the common
    // name, but letter case counts here.
    if (string_of(v) == names.issuer_name) issuer = true;
  });
  return subject && issuer;
}

int ssl_curl_ctx_function(void*, void* ssl_ctx, void* request) {
  if (!ssl_ctx) return 43;
  // One index serves the whole process; each SSL_CTX then keeps its own request pointer under it.
  std::call_once(g_curl_index_once, [] { g_curl_index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr); });
  if (g_curl_index < 0) return 43;
  auto* ctx = static_cast<SSL_CTX*>(ssl_ctx);
  // Stores the pointer, not a copy. A null request is stored too, and curl_verify_cb then falls
  // back to the server name.
  SSL_CTX_set_ex_data(ctx, g_curl_index, request);
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, &curl_verify_cb);
  return 0;
}

}  // namespace tqn
