/*
 * Turns a peer's DER chain into an object that can be compared, judged and printed. create decodes
 * owned copies, keeps the handshake's certificates as borrowed pointers, and works out times,
 * fingerprints, serial octets and principals once, so the text methods only format stored fields.
 * The subject alternative names are the exception: they are read from the borrowed leaf on each
 * call, so that leaf must still be alive then. The summary helpers share one escape format:
 * summary_escape writes it, summary_unescape reverses it, and summary_cut shortens a text without
 * splitting an escape.
 */
#include "tp/x509_certificate.h"

#include <openssl/evp.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cstring>

#include "platform/trust/chain.h"

namespace tqn {
namespace {

// The copy is bounded by the returned length, not by a terminator, so an embedded zero byte stays
// in the result. A null or unconvertible string gives an empty text.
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
  // The search begins after the index it is given: -1 finds the first entry, passing i finds the
  // next one, and a negative result ends the loop.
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
  // The length is passed as a long, which has 32 bits on Windows, so larger inputs are refused
  // before the cast.
  if (der.empty() || der.size() > 0x7fffffff) return nullptr;
  X509* x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
  // Trailing bytes after the certificate mean the encoding is not one certificate.
  if (x && p != der.data() + der.size()) {
    X509_free(x);
    return nullptr;
  }
  return x;
}

}  // namespace

// Blanks go only between pairs: the bytes 0A FF give "0A FF", and no bytes give an empty text.
// Stored trust entries are compared with this exact form.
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

std::string summary_escape(std::string_view value) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string r;
  r.reserve(value.size());
  for (const char ch : value) {
    // The unsigned copy keeps UTF-8 bytes from 0x80 up out of the control-byte range and makes the
    // shift below a valid table index. The zero test must stay ahead of strchr, which would also
    // find the terminator of its list. A ';' comes out as \x3B.
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\\') {
      r += "\\\\";
    } else if (c == 0) {
      // A zero would end the summary where it is read as a C string; the fingerprint after it
      // must survive.
      r += "\\0";
    } else if (c < 0x20 || c == 0x7F || std::strchr(";:,=[]", ch)) {
      r += "\\x";
      r += kHex[c >> 4];
      r += kHex[c & 15];
    } else {
      r += ch;
    }
  }
  return r;
}

namespace {

// Lower-case digits are refused because summary_escape writes only upper-case ones.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The length of the escape at text[i] (a backslash), 0 when none starts there.
size_t escape_length(std::string_view text, size_t i) {
  if (i + 1 >= text.size()) return 0;
  if (text[i + 1] == '\\' || text[i + 1] == '0') return 2;
  // The length test comes first, so a text that ends inside an escape, such as \x3, is not read
  // past its end.
  if (text[i + 1] == 'x' && i + 3 < text.size() && hex_digit(text[i + 2]) >= 0 && hex_digit(text[i + 3]) >= 0)
    return 4;
  return 0;
}

}  // namespace

bool summary_unescape(std::string_view text, std::string* out) {
  std::string r;
  r.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (text[i] != '\\') {
      r += text[i++];
      continue;
    }
    const size_t n = escape_length(text, i);
    if (n == 0) return false;
    // For \x3B this is 3 * 16 + 11 = 59, the semicolon.
    if (n == 4) r += static_cast<char>(hex_digit(text[i + 2]) * 16 + hex_digit(text[i + 3]));
    else r += text[i + 1] == '0' ? '\0' : '\\';
    i += n;
  }
  // The result is stored only after the whole text was read, so a failure leaves out untouched. A
  // null out makes this a plain check.
  if (out) *out = std::move(r);
  return true;
}

std::string summary_cut(const std::string& summary, size_t max) {
  if (summary.size() <= max) return summary;
  size_t end = 0;
  while (end < max) {
    // A backslash that starts no escape counts as one byte, so the loop always advances. With
    // ab\x3B and max 4 the cut is at 2, because 2 + 4 exceeds 4, and the result is "ab".
    const size_t n = summary[end] == '\\' ? std::max<size_t>(escape_length(summary, end), 1) : 1;
    if (end + n > max) break;
    end += n;
  }
  return summary.substr(0, end);
}

std::unique_ptr<X509Certificate> X509Certificate::create(
    const std::vector<std::vector<uint8_t>>& der_chain, X509* leaf,
    const std::vector<X509*>& intermediates) {
  if (!leaf || der_chain.empty()) return nullptr;
  std::unique_ptr<X509Certificate> c(new X509Certificate());
  // Element 0 is the leaf, so the intermediates start at 1 and keep their order.
  for (size_t i = 1; i < der_chain.size(); ++i) {
    X509* x = decode(der_chain[i]);
    if (!x) return nullptr;  // the destructor frees the ones decoded so far
    c->inter_ctx_.push_back(x);
  }
  c->leaf_ctx_ = decode(der_chain[0]);
  if (!c->leaf_ctx_) return nullptr;
  // These pointers are borrowed: no reference is taken and the destructor leaves them alone.
  c->os_leaf_ = leaf;
  c->os_inter_ = intermediates;

  // A time that cannot be converted is stored as 0.
  c->valid_start_ = plat::trust::asn1_time_to_filetime(X509_get0_notBefore(c->leaf_ctx_)).value_or(0);
  c->valid_expiry_ = plat::trust::asn1_time_to_filetime(X509_get0_notAfter(c->leaf_ctx_)).value_or(0);

  unsigned int len = 0;
  if (X509_digest(leaf, EVP_sha1(), c->fingerprint_.data(), &len) != 1) c->fingerprint_.fill(0);

  // The CA fingerprint: SHA-1 over the intermediates' encodings in chain order.
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // ok carries the first failure to the end. A null or unencodable intermediate gives 20 zero
  // bytes, while an empty list gives the digest of no input, which is not zero.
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
  // Two bytes are the tag and a short length. In the long form the low seven bits of the length
  // byte count the length bytes that follow, so 0x82 makes the header 4 bytes. The sign octet is
  // content and stays: 02 02 00 9A gives the serial 00 9A.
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

// Frees only the decoded copies. The leaf may still be null when create gave up early, which
// X509_free accepts.
X509Certificate::~X509Certificate() {
  X509_free(leaf_ctx_);
  for (X509* x : inter_ctx_) X509_free(x);
}

void X509Certificate::get_subject_alt_name(std::vector<std::string>* dns_names,
                                           std::vector<std::string>* ip_addrs) const {
  if (dns_names) dns_names->clear();
  if (ip_addrs) ip_addrs->clear();
  // Null when the extension is absent or cannot be decoded; the caller then gets the lists already
  // emptied. Otherwise the decoded names belong to this method and are freed at its end.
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
      // Only the IPv4 and IPv6 sizes are kept; an entry of another length is dropped.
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

std::string X509Certificate::dns_names_joined(std::string (*escape)(std::string_view)) const {
  std::vector<std::string> dns;
  get_subject_alt_name(&dns, nullptr);
  // A certificate whose alternative names hold only IP addresses also ends up here.
  if (dns.empty()) return escape(subject_.common_name);
  std::string s;
  for (size_t i = 0; i < dns.size(); ++i) {
    if (i) s += ',';
    // Escaping before joining keeps a comma inside one name (\x2C) apart from the commas between
    // names.
    s += escape(dns[i]);
  }
  return s;
}

std::string X509Certificate::dns_names_text() const {
  return dns_names_joined([](std::string_view v) { return std::string(v); });
}

std::string X509Certificate::summary(const std::string& request_host) const {
  // The serial and fingerprint texts need no escaping, since they hold only hexadecimal digits and
  // blanks.
  std::string s = "SN:" + serial_text() + ";Subject:" + summary_escape(subject_.common_name) +
                  ";Issuer:" + summary_escape(issuer_.common_name) + ";FingerPrint:" + fingerprint_text() +
                  ";CA FingerPrint:" + ca_fingerprint_text() + ";Request Host:" + summary_escape(request_host);
  const std::string dns = dns_names_joined(&summary_escape);
  if (!dns.empty()) s += ";DNS Names:" + dns;
  return s;
}

}  // namespace tqn
