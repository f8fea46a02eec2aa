// The own certificate check of the TLS layer: a trusted-certificate store of the program, then
// the platform's chain engine (plat::trust) with this library's host-name rule. Results are the
// network error numbers of tp/net_errors.h; a rejected certificate is described by a summary.
#pragma once

#include <openssl/x509.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tp/x509_certificate.h"

// The request of the own check.
struct cert_verify_req_t {
  int ok_ = 1;                        // 1 = accepted; the caller sets 0 before the check
  X509_STORE_CTX* store_ = nullptr;   // the handshake's store context
  const char* hostname_ = nullptr;    // may be null
  int reserved_ = 0;
  // The summary of a rejected certificate (zero-terminated, 5 spare zero bytes), or null.
  std::unique_ptr<char[]> cert_info;
  // The SHA-1 fingerprint of the certificate the summary describes, set with it. Decisions on
  // the certificate use this, never a field read back out of the summary text.
  std::optional<tqn::X509Certificate::fingerprint_t> fingerprint;
};

// A record for orva_add_trust_cert: serial number, fingerprint and DNS names are required.
struct orva_trust_cert_info_t {
  const char* serial_number = nullptr;
  const char* fingerprint = nullptr;
  const char* ca_fingerprint = nullptr;
  const char* dns_names = nullptr;
  const char* issuer_name = nullptr;
  const char* host = nullptr;
};

// Fills ok_ and, on rejection, cert_info. Null request or store: nothing changes.
void orva_verify_with_system_cert_store(cert_verify_req_t* req);
void orva_add_trust_cert(const orva_trust_cert_info_t& info);
// Empties the trusted-certificate store (for tests and library shutdown).
void orva_clear_trust_certs();

namespace q_x509_verify {

// Certificate status bits.
constexpr uint32_t CERT_STATUS_COMMON_NAME_INVALID = 0x1;
constexpr uint32_t CERT_STATUS_DATE_INVALID = 0x2;
constexpr uint32_t CERT_STATUS_AUTHORITY_INVALID = 0x4;
constexpr uint32_t CERT_STATUS_NO_REVOCATION_MECHANISM = 0x10;
constexpr uint32_t CERT_STATUS_UNABLE_TO_CHECK_REVOCATION = 0x20;
constexpr uint32_t CERT_STATUS_REVOKED = 0x40;
constexpr uint32_t CERT_STATUS_INVALID = 0x80;
constexpr uint32_t CERT_STATUS_WEAK_SIGNATURE_ALGORITHM = 0x100;
constexpr uint32_t CERT_STATUS_NON_UNIQUE_NAME = 0x400;
constexpr uint32_t CERT_STATUS_WEAK_KEY = 0x800;
constexpr uint32_t CERT_STATUS_PINNED_KEY_MISSING = 0x2000;
constexpr uint32_t CERT_STATUS_NAME_CONSTRAINT_VIOLATION = 0x4000;
constexpr uint32_t CERT_STATUS_VALIDITY_TOO_LONG = 0x8000;
constexpr uint32_t CERT_STATUS_ALL_ERRORS = 0xFFFF;

uint32_t cert_status_from_error(int error);
int cert_status_to_error(uint32_t cert_status);
int map_security_error(uint32_t security_error);
uint32_t map_chain_status(uint32_t trust_error_status);

// The service's fixed server addresses and host name: a host equal to one of the addresses is
// matched as the host name. Empty by default (no substitution).
void set_service_host_alias(const std::vector<std::string>& addresses, const std::string& host);

// The host-name rule over presented names (see cert_host_match).
bool match_host_name(const std::string& name, const std::vector<std::string>& dns_names,
                     const std::vector<std::string>& ip_addrs, const std::string& common_name,
                     bool* fallback_used);
bool cert_host_match(const tqn::X509Certificate& cert, const std::string& host,
                     bool* fallback_used = nullptr);

// True when a subject common-name value holds a zero character.
bool subject_cn_has_nul(X509* cert);

class IVerifier {
 public:
  IVerifier() = default;
  virtual ~IVerifier() = default;
  IVerifier(const IVerifier&) = delete;
  IVerifier& operator=(const IVerifier&) = delete;

  virtual int verify() = 0;
  void do_verify(cert_verify_req_t* req);
  // 0 when the store holds the certificate for the host, -2 when not held, -200 for a host the
  // stored entries and the certificate do not cover.
  int VerifyWithOrvaCertStore();

  uint32_t cert_status() const { return cert_status_; }
  const tqn::X509Certificate* certificate() const { return cert_.get(); }

 protected:
  // The copied request (the summary buffer stays with the caller's request).
  int ok_ = 1;
  X509_STORE_CTX* store_ = nullptr;
  const char* hostname_ = nullptr;
  uint32_t cert_status_ = 0;
  std::unique_ptr<tqn::X509Certificate> cert_;
};

class CWinVerifier : public IVerifier {
 public:
  int verify() override;
};

}  // namespace q_x509_verify
