/*
 * Decides whether a TLS peer's certificate is acceptable for a host. A request enters through
 * orva_verify_with_system_cert_store, and do_verify builds an X509Certificate from the handshake's
 * chain. It asks the program's own trusted store first and the platform's chain engine second. The
 * engine's findings are gathered as status bits, reduced by the revocation rules and turned into a
 * single network error. The trusted store and the host alias are process-wide, each behind its own
 * mutex, and both paths use the same host-name rule.
 */
#include "tp/x509_verify.h"

#include <openssl/x509v3.h>

#include <cstring>
#include <mutex>
#include <set>

#include "platform/trust/chain.h"
#include "platform/trust/trust.h"
#include "tp/net_errors.h"
#include "util/log.h"

namespace {

// The texts are compared for exact equality with those X509Certificate produces, so serial and
// fingerprints must be upper-case hexadecimal pairs with single blanks, and DNS names must be
// joined with "," in certificate order.
struct trust_entry {
  std::string serial, fingerprint, ca_fingerprint, dns_names, issuer_name, host;
};

// Written only by orva_add_trust_cert; the lock makes a late addition safe anyway.
std::mutex g_store_mu;
std::vector<trust_entry> g_store;

// Guards both alias values below, which are replaced together and must be read together.
std::mutex g_alias_mu;
std::vector<std::string> g_alias_addrs;
std::string g_alias_host;

// Splits at the first '.', the domain part keeping its '.'.
void split_host(const std::string& s, std::string* host, std::string* domain) {
  const size_t dot = s.find('.');
  if (dot == std::string::npos) {
    *host = s;
    domain->clear();
  } else {
    *host = s.substr(0, dot);
    *domain = s.substr(dot);
  }
}

}  // namespace

void orva_add_trust_cert(const orva_trust_cert_info_t& info) {
  if (!info.serial_number || !info.fingerprint || !info.dns_names) {
    TQN_LOG_INFO("[orva_add_trust_cert] Failed, SN:"
                 << (info.serial_number ? info.serial_number : "NULL")
                 << " FP:" << (info.fingerprint ? info.fingerprint : "NULL")
                 << " DNS:" << (info.dns_names ? info.dns_names : "NULL") << "\n");
    return;
  }
  // An optional field left null is stored as an empty text. The strings are copies, so the
  // caller's pointers need to last only for this call.
  auto text = [](const char* p) { return p ? std::string(p) : std::string(); };
  std::lock_guard<std::mutex> l(g_store_mu);
  g_store.push_back({info.serial_number, info.fingerprint, text(info.ca_fingerprint),
                     info.dns_names, text(info.issuer_name), text(info.host)});
}

void orva_clear_trust_certs() {
  std::lock_guard<std::mutex> l(g_store_mu);
  g_store.clear();
}

void orva_verify_with_system_cert_store(cert_verify_req_t* req) {
  if (!req || !req->store_) return;
  TQN_LOG_INFO("[orva_verify_with_system_cert_store] Verify error:"
               << X509_STORE_CTX_get_error(req->store_) << "\n");
  // A fresh verifier for each request starts with no status bits. It is gone on return, so
  // whatever the caller needs must be in req by then.
  q_x509_verify::CWinVerifier v;
  v.do_verify(req);
}

namespace q_x509_verify {

// Two errors share CERT_STATUS_INVALID, so a trip through cert_status_to_error turns
// ERR_CERT_CONTAINS_ERRORS into ERR_CERT_INVALID.
uint32_t cert_status_from_error(int error) {
  switch (error) {
    case tqn::net::ERR_CERT_COMMON_NAME_INVALID: return CERT_STATUS_COMMON_NAME_INVALID;
    case tqn::net::ERR_CERT_DATE_INVALID: return CERT_STATUS_DATE_INVALID;
    case tqn::net::ERR_CERT_AUTHORITY_INVALID: return CERT_STATUS_AUTHORITY_INVALID;
    case tqn::net::ERR_CERT_NO_REVOCATION_MECHANISM: return CERT_STATUS_NO_REVOCATION_MECHANISM;
    case tqn::net::ERR_CERT_UNABLE_TO_CHECK_REVOCATION: return CERT_STATUS_UNABLE_TO_CHECK_REVOCATION;
    case tqn::net::ERR_CERT_REVOKED: return CERT_STATUS_REVOKED;
    case tqn::net::ERR_CERT_CONTAINS_ERRORS:
    case tqn::net::ERR_CERT_INVALID: return CERT_STATUS_INVALID;
    case tqn::net::ERR_CERT_WEAK_SIGNATURE_ALGORITHM: return CERT_STATUS_WEAK_SIGNATURE_ALGORITHM;
    case tqn::net::ERR_CERT_NON_UNIQUE_NAME: return CERT_STATUS_NON_UNIQUE_NAME;
    case tqn::net::ERR_CERT_WEAK_KEY: return CERT_STATUS_WEAK_KEY;
    case tqn::net::ERR_SSL_PINNED_KEY_NOT_IN_CERT_CHAIN: return CERT_STATUS_PINNED_KEY_MISSING;
    case tqn::net::ERR_CERT_NAME_CONSTRAINT_VIOLATION: return CERT_STATUS_NAME_CONSTRAINT_VIOLATION;
    case tqn::net::ERR_CERT_VALIDITY_TOO_LONG: return CERT_STATUS_VALIDITY_TOO_LONG;
    default: return 0;
  }
}

int cert_status_to_error(uint32_t s) {
  // The most serious problem first: a revoked or broken certificate outranks a name mismatch.
  static const uint32_t kOrder[] = {
      CERT_STATUS_REVOKED,          CERT_STATUS_INVALID,
      CERT_STATUS_PINNED_KEY_MISSING, CERT_STATUS_AUTHORITY_INVALID,
      CERT_STATUS_COMMON_NAME_INVALID, CERT_STATUS_NAME_CONSTRAINT_VIOLATION,
      CERT_STATUS_WEAK_SIGNATURE_ALGORITHM, CERT_STATUS_WEAK_KEY,
      CERT_STATUS_DATE_INVALID,     CERT_STATUS_VALIDITY_TOO_LONG,
      CERT_STATUS_UNABLE_TO_CHECK_REVOCATION, CERT_STATUS_NO_REVOCATION_MECHANISM};
  // Runs parallel to kOrder: entry i here is the error for bit i there, so both lists must be
  // changed together.
  static const int kErr[] = {
      tqn::net::ERR_CERT_REVOKED,          tqn::net::ERR_CERT_INVALID,
      tqn::net::ERR_SSL_PINNED_KEY_NOT_IN_CERT_CHAIN, tqn::net::ERR_CERT_AUTHORITY_INVALID,
      tqn::net::ERR_CERT_COMMON_NAME_INVALID, tqn::net::ERR_CERT_NAME_CONSTRAINT_VIOLATION,
      tqn::net::ERR_CERT_WEAK_SIGNATURE_ALGORITHM, tqn::net::ERR_CERT_WEAK_KEY,
      tqn::net::ERR_CERT_DATE_INVALID,     tqn::net::ERR_CERT_VALIDITY_TOO_LONG,
      tqn::net::ERR_CERT_UNABLE_TO_CHECK_REVOCATION, tqn::net::ERR_CERT_NO_REVOCATION_MECHANISM};
  // The first hit wins: 0x41, revoked plus name mismatch, gives ERR_CERT_REVOKED. A status with
  // none of the listed bits, 0 included, ends in ERR_UNEXPECTED, so verify calls this only while
  // an error bit is set.
  for (size_t i = 0; i < sizeof(kOrder) / sizeof(kOrder[0]); ++i) {
    if (s & kOrder[i]) return kErr[i];
  }
  return tqn::net::ERR_UNEXPECTED;
}

// Codes of the security provider and of the certificate functions that mean the same problem are
// folded into one network error.
int map_security_error(uint32_t e) {
  switch (e) {
    case 0: return tqn::net::OK;
    case 0x80090301u: return tqn::net::ERR_UNEXPECTED;                // SEC_E_INVALID_HANDLE
    case 0x80090322u:                                                  // SEC_E_WRONG_PRINCIPAL
    case plat::trust::cert_e_cn_no_match: return tqn::net::ERR_CERT_COMMON_NAME_INVALID;
    case 0x80090325u:                                                  // SEC_E_UNTRUSTED_ROOT
    case plat::trust::cert_e_untrustedroot: return tqn::net::ERR_CERT_AUTHORITY_INVALID;
    case 0x80090326u: return tqn::net::ERR_SSL_PROTOCOL_ERROR;        // SEC_E_ILLEGAL_MESSAGE
    case 0x80090327u:                                                  // SEC_E_CERT_UNKNOWN
    case plat::trust::cert_e_role:
    case plat::trust::cert_e_wrong_usage: return tqn::net::ERR_CERT_INVALID;
    case 0x80090328u:                                                  // SEC_E_CERT_EXPIRED
    case plat::trust::cert_e_expired: return tqn::net::ERR_CERT_DATE_INVALID;
    case 0x80090331u: return tqn::net::ERR_SSL_VERSION_OR_CIPHER_MISMATCH;  // SEC_E_ALGORITHM_MISMATCH
    case plat::trust::crypt_e_revoked: return tqn::net::ERR_CERT_REVOKED;
    case plat::trust::crypt_e_no_revocation_check: return tqn::net::ERR_CERT_NO_REVOCATION_MECHANISM;
    case plat::trust::crypt_e_revocation_offline: return tqn::net::ERR_CERT_UNABLE_TO_CHECK_REVOCATION;
    default: return tqn::net::ERR_FAILED;
  }
}

// The tests are independent, so one trust status can set several bits: an expired certificate
// under an untrusted root gets both the date and the authority bit.
uint32_t map_chain_status(uint32_t t) {
  namespace pt = plat::trust;
  uint32_t s = 0;
  if (t & (pt::trust_is_not_time_valid | 0x20000u)) s |= CERT_STATUS_DATE_INVALID;
  if (t & (pt::trust_is_untrusted_root | pt::trust_is_partial_chain | pt::trust_is_explicit_distrust)) {
    s |= CERT_STATUS_AUTHORITY_INVALID;
  }
  // Offline revocation takes precedence over unknown revocation. With both flags set only
  // CERT_STATUS_UNABLE_TO_CHECK_REVOCATION results; unknown alone means no mechanism.
  if ((t & pt::trust_revocation_status_unknown) && !(t & pt::trust_is_offline_revocation)) {
    s |= CERT_STATUS_NO_REVOCATION_MECHANISM;
  }
  if (t & pt::trust_is_offline_revocation) s |= CERT_STATUS_UNABLE_TO_CHECK_REVOCATION;
  if (t & pt::trust_is_revoked) s |= CERT_STATUS_REVOKED;
  if (t & (pt::trust_is_not_valid_for_usage | 0x80000u)) s |= CERT_STATUS_INVALID;
  if (t & (pt::trust_is_not_signature_valid | 0x0A04FF80u)) s |= CERT_STATUS_INVALID;
  return s;
}

// Replaces the previous alias as a whole. An empty host switches the substitution off, whatever
// the addresses are.
void set_service_host_alias(const std::vector<std::string>& addresses, const std::string& host) {
  std::lock_guard<std::mutex> l(g_alias_mu);
  g_alias_addrs = addresses;
  g_alias_host = host;
}

// Only the presented names are lower-cased below; the requested name is compared as given, so
// callers pass it in lower case.
bool match_host_name(const std::string& requested, const std::vector<std::string>& dns_names,
                     const std::vector<std::string>& ip_addrs, const std::string& common_name,
                     bool* fallback_used) {
  if (fallback_used) *fallback_used = false;
  if (requested.empty()) return false;
  std::string name = requested;
  // A colon marks an IPv6 address, which is compared in its bracketed form: "::1" becomes "[::1]".
  if (name.find(':') != std::string::npos) name = "[" + name + "]";
  // A fully qualified "example.com." is treated as "example.com". A lone "." becomes empty and is
  // refused by the next test, which also keeps the later steps on a non-empty name.
  if (name.back() == '.') name.pop_back();
  if (name.empty()) return false;
  // The common name counts only when the certificate lists neither DNS names nor IP addresses. The
  // addresses serve just this decision and are not compared with the request.
  const bool fallback = dns_names.empty() && ip_addrs.empty();
  if (fallback_used) *fallback_used = fallback;
  std::string host, domain;
  split_host(name, &host, &domain);
  const std::vector<std::string> presented = fallback ? std::vector<std::string>{common_name} : dns_names;
  for (std::string p : presented) {
    // A name with an embedded zero would look shorter to code that reads C strings, so it never
    // matches.
    if (p.empty() || p.find('\0') != std::string::npos) continue;
    for (char& c : p) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (p.back() == '.') p.pop_back();
    // Makes "*" stand for at least one character: "*.example.com" has 13 characters and cannot
    // match the 12 of ".example.com".
    if (p.size() > name.size()) continue;
    std::string ph, pd;
    split_host(p, &ph, &pd);
    if (pd == domain && (ph == "*" || ph == host)) return true;
  }
  return false;
}

bool cert_host_match(const tqn::X509Certificate& cert, const std::string& host, bool* fallback_used) {
  std::vector<std::string> dns, ips;
  cert.get_subject_alt_name(&dns, &ips);
  // Works on a copy so that the alias can replace it under the lock and the matching can run after
  // the lock is released.
  std::string name = host;
  {
    std::lock_guard<std::mutex> l(g_alias_mu);
    if (!g_alias_host.empty()) {
      for (const auto& a : g_alias_addrs) {
        if (!a.empty() && a == host) name = g_alias_host;
      }
    }
  }
  return match_host_name(name, dns, ips, cert.subject().common_name, fallback_used);
}

// Looks at the raw values of every common-name entry, not just the first, and counts in characters
// of the string type. In a BMPString "A" is 00 41, so a search for single zero bytes would report
// ordinary text.
bool subject_cn_has_nul(X509* cert) {
  const X509_NAME* name = cert ? X509_get_subject_name(cert) : nullptr;
  if (!name) return false;
  for (int i = X509_NAME_get_index_by_NID(name, NID_commonName, -1); i >= 0;
       i = X509_NAME_get_index_by_NID(name, NID_commonName, i)) {
    const ASN1_STRING* s = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, i));
    const unsigned char* d = ASN1_STRING_get0_data(s);
    const size_t n = static_cast<size_t>(ASN1_STRING_length(s));
    size_t unit = 0;
    switch (ASN1_STRING_type(s)) {
      case V_ASN1_PRINTABLESTRING:
      case V_ASN1_T61STRING:
      case V_ASN1_IA5STRING:
      case V_ASN1_VISIBLESTRING:
      case V_ASN1_UTF8STRING:  // a zero byte of UTF-8 is a zero character
        unit = 1;
        break;
      case V_ASN1_BMPSTRING:
        unit = 2;
        break;
      case V_ASN1_UNIVERSALSTRING:
        unit = 4;
        break;
      default:
        // Continues the outer loop: an entry of another string type is skipped and the next one is
        // examined.
        continue;
    }
    // Steps by whole characters, so zeros in two neighbouring ones do not count: 41 00 00 42 holds
    // no zero character in two-byte units. An incomplete character at the end is not examined.
    for (size_t off = 0; off + unit <= n; off += unit) {
      bool zero = true;
      for (size_t k = 0; k < unit; ++k) zero = zero && d[off + k] == 0;
      if (zero) return true;
    }
  }
  return false;
}

void IVerifier::do_verify(cert_verify_req_t* req) {
  ok_ = req->ok_;
  store_ = req->store_;
  hostname_ = req->hostname_;
  STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(store_);
  // Without a chain the request goes back as it came, so the ok_ set by the caller stands.
  if (!chain) {
    TQN_LOG_INFO("[IVerifier::do_verify] X509_STORE_CTX_get_chain return failure\n");
    return;
  }
  const int n = sk_X509_num(chain);
  std::vector<X509*> inter;
  std::vector<std::vector<uint8_t>> ders;
  // The leaf is element 0 of the chain. It goes first into ders, where create expects it, and is
  // left out of inter. The certificates stay owned by the store context; only the encodings are
  // allocated here and freed after copying.
  for (int i = 0; i < n; ++i) {
    X509* x = sk_X509_value(chain, i);
    if (i > 0) inter.push_back(x);
    unsigned char* der = nullptr;
    const int len = x ? i2d_X509(x, &der) : -1;
    if (len > 0) {
      ders.emplace_back(der, der + len);
      OPENSSL_free(der);
    }
  }
  // An empty chain passes a null leaf, which create refuses, so the request is rejected below
  // without a summary.
  cert_ = tqn::X509Certificate::create(ders, n > 0 ? sk_X509_value(chain, 0) : nullptr, inter);
  if (!cert_) {
    req->ok_ = 0;
    TQN_LOG_INFO("[IVerifier::do_verify] Failed to create X509Certificate, chain count:" << n << "\n");
    return;
  }
  // A match in the program's store accepts the certificate without asking the chain engine. Any
  // other result, a host mismatch included, is not final and leaves the decision to verify().
  if (VerifyWithOrvaCertStore() == 0) {
    req->ok_ = 1;
    TQN_LOG_INFO("[IVerifier::do_verify] VerifyWithOrvaCertStore return GOOD\n");
    return;
  }
  const int r = verify();
  if (r == 0) {
    req->store_ = store_;
    req->hostname_ = hostname_;
    req->ok_ = 1;
    return;
  }
  req->ok_ = 0;
  const std::string summary = cert_->summary(hostname_ ? hostname_ : "");
  // The trailing parentheses zero the whole array, so the bytes after the copied summary terminate
  // it.
  req->cert_info.reset(new char[summary.size() + 5]());
  std::memcpy(req->cert_info.get(), summary.data(), summary.size());
  req->fingerprint = cert_->fingerprint();
  TQN_LOG_INFO("[IVerifier::do_verify] Verify with OS cert store return:" << r << " CertInfo:"
                                                                         << summary << "\n");
}

int IVerifier::VerifyWithOrvaCertStore() {
  if (!cert_) return -2;
  // The texts are built before the lock is taken, which keeps the locked part down to comparisons.
  const std::string sn = cert_->serial_text(), fp = cert_->fingerprint_text(),
                    cafp = cert_->ca_fingerprint_text(), dns = cert_->dns_names_text(),
                    issuer = cert_->issuer().common_name;
  bool found = false;
  std::set<std::string> hosts;
  {
    std::lock_guard<std::mutex> l(g_store_mu);
    for (const auto& e : g_store) {
      // All five texts must agree. The same certificate may be stored several times with different
      // hosts; the loop does not stop at the first hit, so that all of those hosts are collected.
      if (e.serial == sn && e.fingerprint == fp && e.ca_fingerprint == cafp && e.dns_names == dns &&
          e.issuer_name == issuer) {
        found = true;
        if (!e.host.empty()) hosts.insert(e.host);
      }
    }
  }
  if (!found) return -2;
  TQN_LOG_INFO("[IVerifier::VerifyWithOrvaCertStore] Cert is valid, " << " SN:" << sn
               << " Stored host size:" << hosts.size()
               << " RequestHost:" << (hostname_ ? hostname_ : "NULL") << "\n");
  const std::string host = hostname_ ? hostname_ : "";
  // A host stored with the certificate is accepted on exact equality, even when the certificate's
  // own names do not cover it. Otherwise the usual host-name rule decides.
  if (!host.empty() && hosts.count(host)) return 0;
  return cert_host_match(*cert_, host) ? 0 : tqn::net::ERR_CERT_COMMON_NAME_INVALID;
}

int CWinVerifier::verify() {
  // A null host name becomes an empty one, which match_host_name refuses, so such a request ends
  // in an error here.
  const std::string host = hostname_ ? hostname_ : "";
  if (!cert_ || !cert_->leaf_context()) return tqn::net::ERR_UNEXPECTED;
  // The chain is judged on the object's own copies, for server authentication, at the current
  // time. There are no issuance policies here, so the second build that drops them would judge
  // the same chain again and is not made.
  const plat::trust::chain_status st =
      plat::trust::verify_server_chain(cert_->leaf_context(), cert_->intermediate_contexts());
  // With no chain built there is no trust status to map, so the method returns before the other
  // tests.
  if (!st.built) {
    cert_status_ |= CERT_STATUS_INVALID;
    return tqn::net::ERR_FAILED;
  }
  // From here on the findings are only collected, so that cert_status_to_error can choose the most
  // serious one instead of the first one found.
  cert_status_ |= map_chain_status(st.error_status);
  if (subject_cn_has_nul(cert_->leaf_context())) cert_status_ |= CERT_STATUS_INVALID;
  if (st.policy_error != 0) cert_status_ |= cert_status_from_error(map_security_error(st.policy_error));
  // Revocation that could not be determined does not fail the check.
  cert_status_ &= ~CERT_STATUS_NO_REVOCATION_MECHANISM;
  if (!cert_host_match(*cert_, host)) cert_status_ |= CERT_STATUS_COMMON_NAME_INVALID;
  cert_status_ &= ~CERT_STATUS_UNABLE_TO_CHECK_REVOCATION;
  // Both undetermined-revocation bits are gone by now, while CERT_STATUS_REVOKED still counts. A
  // status of 0x21, offline revocation plus name mismatch, has become 0x1 and returns
  // ERR_CERT_COMMON_NAME_INVALID; 0x20 alone has become 0 and passes.
  return (cert_status_ & CERT_STATUS_ALL_ERRORS) ? cert_status_to_error(cert_status_) : 0;
}

}  // namespace q_x509_verify
