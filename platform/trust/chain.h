// plat::trust - server certificate chains, judged as a certificate chain engine does.
//
// verify_server_chain builds the chain of a TLS peer's leaf over the intermediates it sent to
// the trusted roots (the same roots as verify_file: Debian's ca-certificates plus the
// configured PEM files, which may also carry CRLs) at the current time of plat::clock, for
// server authentication. Every problem found on the way is collected, not only the first, and
// reported as the chain engine's trust-status bits below. Revocation is checked against the
// CRLs among the configured files only (never fetched): a certificate without a CRL reports
// "revocation unknown" and "offline", as an engine limited to its cache does.
#pragma once

#include <openssl/x509.h>

#include <cstdint>
#include <optional>
#include <vector>
#include "platform/api.h"

PLAT_API_BEGIN

namespace plat::trust {

// Trust-status error bits of a chain.
constexpr uint32_t trust_is_not_time_valid = 0x00000001;
constexpr uint32_t trust_is_revoked = 0x00000004;
constexpr uint32_t trust_is_not_signature_valid = 0x00000008;
constexpr uint32_t trust_is_not_valid_for_usage = 0x00000010;
constexpr uint32_t trust_is_untrusted_root = 0x00000020;
constexpr uint32_t trust_revocation_status_unknown = 0x00000040;
constexpr uint32_t trust_is_cyclic = 0x00000080;
constexpr uint32_t trust_invalid_extension = 0x00000100;
constexpr uint32_t trust_invalid_policy_constraints = 0x00000200;
constexpr uint32_t trust_invalid_basic_constraints = 0x00000400;
constexpr uint32_t trust_invalid_name_constraints = 0x00000800;
constexpr uint32_t trust_has_not_supported_name_constraint = 0x00001000;
constexpr uint32_t trust_has_not_defined_name_constraint = 0x00002000;
constexpr uint32_t trust_has_not_permitted_name_constraint = 0x00004000;
constexpr uint32_t trust_has_excluded_name_constraint = 0x00008000;
constexpr uint32_t trust_is_partial_chain = 0x00010000;
constexpr uint32_t trust_is_offline_revocation = 0x01000000;
constexpr uint32_t trust_is_explicit_distrust = 0x04000000;
constexpr uint32_t trust_has_not_supported_critical_ext = 0x08000000;

// Results of the SSL chain policy (security error numbers).
constexpr uint32_t crypt_e_revoked = 0x80092010;
constexpr uint32_t crypt_e_no_revocation_check = 0x80092012;
constexpr uint32_t crypt_e_revocation_offline = 0x80092013;
constexpr uint32_t cert_e_role = 0x800B0103;
constexpr uint32_t cert_e_cn_no_match = 0x800B010F;

struct chain_status {
  bool built = false;           // false: the check itself could not run (no memory, no leaf)
  uint32_t error_status = 0;    // trust_* bits over the whole chain
  uint32_t policy_error = 0;    // the SSL policy's verdict, host name not considered; 0 = good
  std::vector<int> openssl_errors;  // the X509_V_ERR_* seen, in order, for logs
};

// Judges leaf + intermediates (the peer's own certificates; the objects are not taken over).
chain_status verify_server_chain(X509* leaf, const std::vector<X509*>& intermediates);

// The X509_V_ERR_* number of one problem as trust-status bits.
uint32_t trust_bits_from_x509_error(int x509_v_err);

// The SSL policy's verdict for trust-status bits (the first problem in the policy's order).
uint32_t ssl_policy_error(uint32_t error_status);

// A certificate time as a Windows file time (100-ns units since 1601), or nothing.
std::optional<uint64_t> asn1_time_to_filetime(const ASN1_TIME* t);

// A new store of the trusted roots (and configured CRLs); the caller frees it.
X509_STORE* new_root_store();

}  // namespace plat::trust

PLAT_API_END
