#include "tp/x509_certificate.h"

#include <openssl/evp.h>
#include <openssl/x509v3.h>

#include "platform/trust/chain.h"

namespace tqn {
namespace {

std::string to_utf8(const ASN1_STRING* s) {
  if (!s) return {};
  unsigned char* out = nullptr;
  const int n = ASN1_STRING_to_UTF8(&out, s);
  if (n < 0) return {};
  std::string r(reinterpret_cast<char*>(out), static_cast<size_t>(n));
  OPENSSL_free(out);
  return r;
}

std::vector<std::string> all_entries(const X509_NAME* name, int nid) {
  std::vector<std::string> r;
  for (int i = X509_NAME_get_index_by_NID(name, nid, -1); i >= 0;
       i = X509_NAME_get_index_by_NID(name, nid, i)) {
    r.push_back(to_utf8(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, i))));
  }
  return r;
}

std::string first_entry(const X509_NAME* name, int nid) {
  const int i = X509_NAME_get_index_by_NID(name, nid, -1);
  return i < 0 ? std::string() : to_utf8(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, i)));
}

void parse_principal(const X509_NAME* name, x509_principal_t* p) {
  if (!name) return;
  p->common_name = first_entry(name, NID_commonName);
  p->locality_name = first_entry(name, NID_localityName);
  p->state_or_province_name = first_entry(name, NID_stateOrProvinceName);
  p->country_name = first_entry(name, NID_countryName);
  p->street_addresses = all_entries(name, NID_streetAddress);
  p->organization_names = all_entries(name, NID_organizationName);
  p->organization_unit_names = all_entries(name, NID_organizationalUnitName);
  p->domain_components = all_entries(name, NID_domainComponent);
}

X509* decode(const std::vector<uint8_t>& der) {
  const unsigned char* p = der.data();
  if (der.empty() || der.size() > 0x7fffffff) return nullptr;
  X509* x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
  // Trailing bytes after the certificate mean the encoding is not one certificate.
  if (x && p != der.data() + der.size()) {
    X509_free(x);
    return nullptr;
  }
  return x;
}

// A zero inside a name would cut the summary short where it is read as a C string; it is shown
// as "\\0" instead, so the rest of the summary (the fingerprint) survives.
std::string printable_name(const std::string& s) {
  std::string r;
  r.reserve(s.size());
  for (char c : s) {
    if (c == '\0') {
      r += "\\0";
    } else {
      r += c;
    }
  }
  return r;
}

}  // namespace

std::string hex_blank_text(const uint8_t* p, size_t n) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string s;
  s.reserve(n * 3);
  for (size_t i = 0; i < n; ++i) {
    if (i) s += ' ';
    s += kHex[p[i] >> 4];
    s += kHex[p[i] & 15];
  }
  return s;
}

std::unique_ptr<X509Certificate> X509Certificate::create(
    const std::vector<std::vector<uint8_t>>& der_chain, X509* leaf,
    const std::vector<X509*>& intermediates) {
  if (!leaf || der_chain.empty()) return nullptr;
  std::unique_ptr<X509Certificate> c(new X509Certificate());
  for (size_t i = 1; i < der_chain.size(); ++i) {
    X509* x = decode(der_chain[i]);
    if (!x) return nullptr;  // the destructor frees the ones decoded so far
    c->inter_ctx_.push_back(x);
  }
  c->leaf_ctx_ = decode(der_chain[0]);
  if (!c->leaf_ctx_) return nullptr;
  c->os_leaf_ = leaf;
  c->os_inter_ = intermediates;

  c->valid_start_ = plat::trust::asn1_time_to_filetime(X509_get0_notBefore(c->leaf_ctx_)).value_or(0);
  c->valid_expiry_ = plat::trust::asn1_time_to_filetime(X509_get0_notAfter(c->leaf_ctx_)).value_or(0);

  unsigned int len = 0;
  if (X509_digest(leaf, EVP_sha1(), c->fingerprint_.data(), &len) != 1) c->fingerprint_.fill(0);

  // The CA fingerprint: SHA-1 over the intermediates' encodings in chain order.
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  bool ok = md && EVP_DigestInit_ex(md.get(), EVP_sha1(), nullptr) == 1;
  for (X509* x : intermediates) {
    if (!ok) break;
    unsigned char* der = nullptr;
    const int n = x ? i2d_X509(x, &der) : -1;
    if (n <= 0) {
      ok = false;
      break;
    }
    ok = EVP_DigestUpdate(md.get(), der, static_cast<size_t>(n)) == 1;
    OPENSSL_free(der);
  }
  if (!ok || EVP_DigestFinal_ex(md.get(), c->ca_fingerprint_.data(), &len) != 1) {
    c->ca_fingerprint_.fill(0);
  }

  // The serial number's content octets: its DER encoding without tag and length.
  unsigned char* sn_der = nullptr;
  const int n = i2d_ASN1_INTEGER(X509_get0_serialNumber(leaf), &sn_der);
  if (n > 2) {
    size_t hdr = 2;
    if (sn_der[1] & 0x80) hdr += sn_der[1] & 0x7f;
    if (hdr < static_cast<size_t>(n)) c->serial_.assign(sn_der + hdr, sn_der + n);
  }
  OPENSSL_free(sn_der);
  parse_principal(X509_get_subject_name(leaf), &c->subject_);
  parse_principal(X509_get_issuer_name(leaf), &c->issuer_);
  return c;
}

X509Certificate::~X509Certificate() {
  X509_free(leaf_ctx_);
  for (X509* x : inter_ctx_) X509_free(x);
}

void X509Certificate::get_subject_alt_name(std::vector<std::string>* dns_names,
                                           std::vector<std::string>* ip_addrs) const {
  if (dns_names) dns_names->clear();
  if (ip_addrs) ip_addrs->clear();
  auto* names = static_cast<GENERAL_NAMES*>(
      X509_get_ext_d2i(os_leaf_, NID_subject_alt_name, nullptr, nullptr));
  if (!names) return;
  for (int i = 0; i < sk_GENERAL_NAME_num(names); ++i) {
    const GENERAL_NAME* g = sk_GENERAL_NAME_value(names, i);
    if (g->type == GEN_DNS && dns_names) {
      const ASN1_IA5STRING* s = g->d.dNSName;
      // Kept byte for byte: an embedded zero must stay visible to the name check.
      dns_names->emplace_back(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)),
                              static_cast<size_t>(ASN1_STRING_length(s)));
    } else if (g->type == GEN_IPADD && ip_addrs) {
      const ASN1_OCTET_STRING* s = g->d.iPAddress;
      const int len = ASN1_STRING_length(s);
      if (len == 4 || len == 16) {
        ip_addrs->emplace_back(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)),
                               static_cast<size_t>(len));
      }
    }
  }
  GENERAL_NAMES_free(names);
}

std::string X509Certificate::serial_text() const { return hex_blank_text(serial_.data(), serial_.size()); }
std::string X509Certificate::fingerprint_text() const {
  return hex_blank_text(fingerprint_.data(), fingerprint_.size());
}
std::string X509Certificate::ca_fingerprint_text() const {
  return hex_blank_text(ca_fingerprint_.data(), ca_fingerprint_.size());
}

std::string X509Certificate::dns_names_text() const {
  std::vector<std::string> dns;
  get_subject_alt_name(&dns, nullptr);
  if (dns.empty()) return subject_.common_name;
  std::string s;
  for (size_t i = 0; i < dns.size(); ++i) {
    if (i) s += ',';
    s += dns[i];
  }
  return s;
}

std::string X509Certificate::summary(const std::string& request_host) const {
  std::string s = "SN:" + serial_text() + ";Subject:" + printable_name(subject_.common_name) +
                  ";Issuer:" + printable_name(issuer_.common_name) + ";FingerPrint:" + fingerprint_text() +
                  ";CA FingerPrint:" + ca_fingerprint_text() + ";Request Host:" + request_host;
  const std::string dns = dns_names_text();
  if (!dns.empty()) s += ";DNS Names:" + printable_name(dns);
  return s;
}

}  // namespace tqn
