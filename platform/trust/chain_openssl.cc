/*
 * Builds a TLS server's certificate chain with OpenSSL and turns what goes wrong into trust bits
 * and a single policy code. verify_server_chain sets up a context over a new root store, and the
 * verify callback adds each reported problem to the caller's chain_status while verification runs
 * on. Once verification ends, ssl_policy_error reduces the collected bits to one verdict by fixed
 * priority. The time conversion at the end stands apart and shares no state with the chain check.
 */
#include "platform/trust/chain.h"

#include <openssl/asn1.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <memory>

#include "platform/clock/clock.h"
#include "platform/trust/trust.h"

namespace plat::trust {
namespace {

struct chain_store_free { void operator()(X509_STORE* s) const { X509_STORE_free(s); } };
struct chain_ctx_free { void operator()(X509_STORE_CTX* c) const { X509_STORE_CTX_free(c); } };
// Frees the list but not the certificates in it, which still belong to the caller.
struct x509_list_free { void operator()(STACK_OF(X509)* s) const { sk_X509_free(s); } };
struct time_free { void operator()(ASN1_TIME* t) const { ASN1_TIME_free(t); } };

// Collects every problem instead of stopping at the first, as a chain engine reports them.
int collect_cb(int ok, X509_STORE_CTX* ctx) {
  if (ok) return 1;
  auto* st = static_cast<chain_status*>(X509_STORE_CTX_get_app_data(ctx));
  const int err = X509_STORE_CTX_get_error(ctx);
  if (st) {
    // A problem met on several certificates sets its bit once, while the list below keeps each
    // occurrence.
    st->error_status |= trust_bits_from_x509_error(err);
    st->openssl_errors.push_back(err);
  }
  // Returning 1 tells OpenSSL to carry on as if the problem were accepted, so X509_verify_cert can
  // succeed on a bad chain; the verdict has to come from error_status.
  return 1;
}

}  // namespace

uint32_t trust_bits_from_x509_error(int err) {
  switch (err) {
    case X509_V_OK:
      return 0;
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
    case X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD:
    case X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD:
      return trust_is_not_time_valid;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
      return trust_is_partial_chain;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_UNTRUSTED:
      return trust_is_untrusted_root;
    case X509_V_ERR_CERT_REJECTED:
      return trust_is_explicit_distrust;
    case X509_V_ERR_CERT_REVOKED:
      return trust_is_revoked;
    case X509_V_ERR_UNABLE_TO_GET_CRL:
    case X509_V_ERR_UNABLE_TO_GET_CRL_ISSUER:
    case X509_V_ERR_CRL_HAS_EXPIRED:
    case X509_V_ERR_CRL_NOT_YET_VALID:
      // Both bits are set together, so a chain whose only problem is a missing CRL ends as
      // crypt_e_revocation_offline.
      return trust_revocation_status_unknown | trust_is_offline_revocation;
    case X509_V_ERR_CERT_SIGNATURE_FAILURE:
    case X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE:
    case X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY:
    case X509_V_ERR_CRL_SIGNATURE_FAILURE:
      return trust_is_not_signature_valid;
    case X509_V_ERR_INVALID_PURPOSE:
      return trust_is_not_valid_for_usage;
    case X509_V_ERR_INVALID_CA:
    case X509_V_ERR_PATH_LENGTH_EXCEEDED:
    case X509_V_ERR_INVALID_NON_CA:
      return trust_invalid_basic_constraints;
    case X509_V_ERR_INVALID_EXTENSION:
      return trust_invalid_extension;
    case X509_V_ERR_INVALID_POLICY_EXTENSION:
    case X509_V_ERR_NO_EXPLICIT_POLICY:
      return trust_invalid_policy_constraints;
    case X509_V_ERR_PERMITTED_VIOLATION:
      return trust_has_not_permitted_name_constraint;
    case X509_V_ERR_EXCLUDED_VIOLATION:
      return trust_has_excluded_name_constraint;
    case X509_V_ERR_SUBTREE_MINMAX:
    case X509_V_ERR_UNSUPPORTED_CONSTRAINT_TYPE:
    case X509_V_ERR_UNSUPPORTED_CONSTRAINT_SYNTAX:
    case X509_V_ERR_UNSUPPORTED_NAME_SYNTAX:
      return trust_has_not_supported_name_constraint;
    case X509_V_ERR_UNHANDLED_CRITICAL_EXTENSION:
    case X509_V_ERR_UNHANDLED_CRITICAL_CRL_EXTENSION:
      return trust_has_not_supported_critical_ext;
    default:
      // Anything else makes the certificate unusable; say so rather than guess a cause.
      return trust_invalid_extension;
  }
}

// The order of the tests is the priority. An expired chain with an untrusted root and no CRL has
// status 0x01000061 and yields cert_e_untrustedroot, because the root is tested before time and
// revocation.
uint32_t ssl_policy_error(uint32_t s) {
  if (s & trust_is_revoked) return crypt_e_revoked;
  if (s & trust_is_not_signature_valid) return trust_e_cert_signature;
  if (s & (trust_is_untrusted_root | trust_is_explicit_distrust)) return cert_e_untrustedroot;
  if (s & trust_is_partial_chain) return cert_e_chaining;
  if (s & trust_is_not_time_valid) return cert_e_expired;
  if (s & trust_is_not_valid_for_usage) return cert_e_wrong_usage;
  if (s & trust_invalid_basic_constraints) return cert_e_role;
  // Among the declared bits this mask covers 0x80 to 0x8000 and the unsupported critical
  // extension; basic constraints (0x400) has already returned above.
  if (s & 0x0A04FF80u) return cert_e_chaining;
  if (s & trust_is_offline_revocation) return crypt_e_revocation_offline;
  if (s & trust_revocation_status_unknown) return crypt_e_no_revocation_check;
  return 0;
}

chain_status verify_server_chain(X509* leaf, const std::vector<X509*>& intermediates) {
  chain_status st;
  if (!leaf) return st;
  // Declared before the context so that it is destroyed after it, as the context borrows the
  // store.
  std::unique_ptr<X509_STORE, chain_store_free> store(new_root_store());
  std::unique_ptr<X509_STORE_CTX, chain_ctx_free> ctx(X509_STORE_CTX_new());
  std::unique_ptr<STACK_OF(X509), x509_list_free> untrusted(sk_X509_new_null());
  if (!store || !ctx || !untrusted) return st;
  for (X509* c : intermediates) {
    if (c && !sk_X509_push(untrusted.get(), c)) return st;
  }
  if (X509_STORE_CTX_init(ctx.get(), store.get(), leaf, untrusted.get()) != 1) return st;
  X509_STORE_CTX_set_purpose(ctx.get(), X509_PURPOSE_SSL_SERVER);
  // CRL_CHECK alone covers only the leaf; CRL_CHECK_ALL extends it to the whole chain and has no
  // effect by itself.
  X509_STORE_CTX_set_flags(ctx.get(), X509_V_FLAG_CRL_CHECK | X509_V_FLAG_CRL_CHECK_ALL);
  X509_STORE_CTX_set_time(ctx.get(), 0,
                          static_cast<time_t>(plat::clock::real_time_us() / 1000000));
  X509_STORE_CTX_set_app_data(ctx.get(), &st);
  X509_STORE_CTX_set_verify_cb(ctx.get(), collect_cb);
  const int r = X509_verify_cert(ctx.get());
  // Bits may already have been collected here, so built must be read before the other fields.
  if (r < 0) return st;  // the check itself failed (no memory, bad arguments)
  if (r == 0 && st.error_status == 0) {
    // Rejected without the callback seeing why: record the context's own error.
    const int err = X509_STORE_CTX_get_error(ctx.get());
    // X509_V_OK would map to no bits and let a rejected chain pass as good; the substitute falls
    // to the default case and sets trust_invalid_extension.
    st.error_status |= trust_bits_from_x509_error(err == X509_V_OK ? X509_V_ERR_UNSPECIFIED : err);
    st.openssl_errors.push_back(err);
  }
  st.built = true;
  st.policy_error = ssl_policy_error(st.error_status);
  return st;
}

std::optional<uint64_t> asn1_time_to_filetime(const ASN1_TIME* t) {
  if (!t || ASN1_TIME_check(t) != 1) return std::nullopt;
  std::unique_ptr<ASN1_TIME, time_free> epoch(ASN1_TIME_set(nullptr, 0));
  int days = 0, secs = 0;
  // ASN1_TIME_diff takes a null time as the current time, hence the null checks on both t and
  // epoch.
  if (!epoch || ASN1_TIME_diff(&days, &secs, epoch.get(), t) != 1) return std::nullopt;
  // 11574 days and 6400 seconds give 1000000000. Times before 1970 come out negative, and the
  // 64-bit cast keeps the product from overflowing an int.
  const int64_t unix_s = static_cast<int64_t>(days) * 86400 + secs;
  // Before 1601 there is no file time.
  if (unix_s < -11644473600LL) return std::nullopt;
  return plat::clock::unix_us_to_filetime(unix_s * 1000000);
}

}  // namespace plat::trust
