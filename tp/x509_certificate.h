// The certificate object of the own certificate check: the peer's leaf and intermediates as
// the handshake gave them (not owned) and as independent copies decoded from their DER
// encodings (owned; the chain engine judges those), plus the texts the check compares.
#pragma once

#include <openssl/x509.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tp/export.h"

namespace tqn {

struct x509_principal_t {
  std::string common_name;        // first entry of each, UTF-8
  std::string locality_name;
  std::string state_or_province_name;
  std::string country_name;
  std::vector<std::string> street_addresses;  // every entry of each, UTF-8
  std::vector<std::string> organization_names;
  std::vector<std::string> organization_unit_names;
  std::vector<std::string> domain_components;
};

class TQN_TP_VISIBLE X509Certificate {
 public:
  using fingerprint_t = std::array<uint8_t, 20>;

  // Null without a leaf, with an empty DER list, or when any encoding cannot be decoded.
  static std::unique_ptr<X509Certificate> create(const std::vector<std::vector<uint8_t>>& der_chain,
                                                 X509* leaf, const std::vector<X509*>& intermediates);
  ~X509Certificate();
  X509Certificate(const X509Certificate&) = delete;
  X509Certificate& operator=(const X509Certificate&) = delete;

  // DNS names and IP addresses (4 or 16 raw bytes) of the subject alternative names.
  void get_subject_alt_name(std::vector<std::string>* dns_names,
                            std::vector<std::string>* ip_addrs) const;

  const x509_principal_t& subject() const { return subject_; }
  const x509_principal_t& issuer() const { return issuer_; }
  uint64_t valid_start() const { return valid_start_; }    // Windows file times
  uint64_t valid_expiry() const { return valid_expiry_; }
  const fingerprint_t& fingerprint() const { return fingerprint_; }
  const fingerprint_t& ca_fingerprint() const { return ca_fingerprint_; }
  const std::vector<uint8_t>& serial_number() const { return serial_; }

  // The compared texts: bytes as upper-case hex pairs separated by blanks; DNS names joined
  // with "," (the subject common name when there are none).
  std::string serial_text() const;
  std::string fingerprint_text() const;
  std::string ca_fingerprint_text() const;
  std::string dns_names_text() const;
  // "SN:...;Subject:...;Issuer:...;FingerPrint:...;CA FingerPrint:...;Request Host:..."
  // and ";DNS Names:..." when there are DNS names. Names and the host are escaped (see
  // summary_escape), each DNS name on its own before the names are joined with ",", so a
  // certificate cannot put a field of its own making into the text.
  std::string summary(const std::string& request_host) const;

  X509* leaf_context() const { return leaf_ctx_; }
  const std::vector<X509*>& intermediate_contexts() const { return inter_ctx_; }
  X509* os_leaf() const { return os_leaf_; }
  const std::vector<X509*>& os_intermediates() const { return os_inter_; }

 private:
  X509Certificate() = default;
  // The DNS names (or the common name) joined with ",", each passed through escape.
  std::string dns_names_joined(std::string (*escape)(std::string_view)) const;

  x509_principal_t subject_;
  x509_principal_t issuer_;
  uint64_t valid_start_ = 0;
  uint64_t valid_expiry_ = 0;
  fingerprint_t fingerprint_{};
  fingerprint_t ca_fingerprint_{};
  std::vector<uint8_t> serial_;
  X509* leaf_ctx_ = nullptr;          // owned copies
  std::vector<X509*> inter_ctx_;
  X509* os_leaf_ = nullptr;           // the handshake's, not owned
  std::vector<X509*> os_inter_;
};

// Bytes as upper-case hexadecimal pairs separated by single blanks.
std::string hex_blank_text(const uint8_t* p, size_t n);

// A value of a certificate summary as it is written into the summary: a backslash becomes two
// backslashes, a zero byte a backslash and "0", and every separator a summary uses (';', ':',
// ',', '=', '[' and ']') and every other control byte a backslash, "x" and two upper-case
// hexadecimal digits. Other bytes stay as they are. An escaped value holds no separator, so a
// reader that splits a summary at its separators gets the fields the summary was built from.
std::string summary_escape(std::string_view value);
// The value an escaped text stands for; false (out unchanged) for a text no escape produces.
bool summary_unescape(std::string_view text, std::string* out);
// The longest start of a summary of at most max bytes that ends between two escapes.
std::string summary_cut(const std::string& summary, size_t max);

}  // namespace tqn
