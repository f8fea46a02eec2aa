// plat::trust - Authenticode signatures of PE files and of Windows Installer packages (OLE
// compound files, see msi_image.h), verified with OpenSSL.
//
// verify_file answers as a trust provider does for an embedded signature with no revocation
// checks: the image digest is recomputed and compared with the signed one, the PKCS #7
// signature and its signed attributes are checked, and the signer's certificate must chain,
// at the current time (plat::clock), to one of the trusted roots and be usable for code
// signing (an extended key usage, when present, must include code signing). Results are the
// trust provider's numbers the system's code branches on.
//
// Trusted roots: Debian's ca-certificates bundle plus the PEM files named (colon-separated) by
// the environment variable PLAT_TRUST_ROOTS, unless set_trusted_roots replaces them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>
#include "platform/api.h"

PLAT_API_BEGIN

namespace plat::trust {

constexpr uint32_t result_ok = 0;
constexpr uint32_t trust_e_provider_unknown = 0x800B0001;
constexpr uint32_t trust_e_subject_form_unknown = 0x800B0003;
constexpr uint32_t trust_e_subject_not_trusted = 0x800B0004;
constexpr uint32_t trust_e_nosignature = 0x800B0100;
constexpr uint32_t cert_e_expired = 0x800B0101;
constexpr uint32_t cert_e_untrustedroot = 0x800B0109;
constexpr uint32_t cert_e_chaining = 0x800B010A;
constexpr uint32_t cert_e_wrong_usage = 0x800B0110;
constexpr uint32_t trust_e_explicit_distrust = 0x800B0111;
constexpr uint32_t trust_e_no_signer_cert = 0x80096002;
constexpr uint32_t trust_e_cert_signature = 0x80096004;
constexpr uint32_t trust_e_bad_digest = 0x80096010;
constexpr uint32_t crypt_e_file_error = 0x80092003;
constexpr uint32_t crypt_e_security_settings = 0x80092026;
constexpr uint32_t crypt_e_asn1_badtag = 0x8009310B;

struct verify_result {
  uint32_t result = 0;      // result_ok or one of the codes above
  uint32_t last_error = 0;  // the detail: for trust_e_nosignature, why there is none
};

// Verifies the embedded signature of the file at path. An unreadable file gives
// trust_e_nosignature with last error crypt_e_file_error; a file that is neither a PE image nor
// a readable compound file trust_e_nosignature with trust_e_subject_form_unknown; a PE or package
// without signature trust_e_nosignature with trust_e_nosignature. A package with the extended
// signature stream gives trust_e_bad_digest (not supported).
verify_result verify_file(const std::string& path);
// The same over bytes in memory.
verify_result verify_image(const uint8_t* data, size_t size);

struct certificate_info {
  std::vector<uint8_t> serial;  // least significant byte first, as certificate stores keep it
  std::string issuer_name;      // simple display names (common name, else unit, organisation,
  std::string subject_name;     // e-mail, first attribute), UTF-8
};

struct signature_details {
  // The special members live in the platform library, so a module that reads a signature
  // carries no copy of their code (one platform seam).
  signature_details();
  signature_details(const signature_details&);
  signature_details(signature_details&&) noexcept;
  signature_details& operator=(const signature_details&);
  signature_details& operator=(signature_details&&) noexcept;
  ~signature_details();

  certificate_info signer;
  // The signer's program and publisher information (a signed attribute), when present.
  bool has_publisher_info = false;
  std::optional<std::string> program_name;
  std::optional<std::string> publisher_link;  // a link is kept only when it is a URL or a file
  std::optional<std::string> more_info_link;
  // The time stamp (a counter-signature or an RFC 3161 token), when present.
  bool has_timestamp = false;
  bool timestamp_signer_found = false;
  certificate_info timestamp_signer;
  std::optional<int64_t> timestamp_unix_us;
};

enum class read_status { ok, file_error, not_pe, no_signature, bad_signature, no_signer_cert };

// Reads the embedded signature and describes it, without judging trust.
read_status read_signature(const std::string& path, signature_details* out);
read_status read_signature_image(const uint8_t* data, size_t size, signature_details* out);

// Replaces the trusted roots: the given PEM files, plus the system bundle when asked. False
// when a file cannot be read (the roots are then unchanged).
bool set_trusted_roots(const std::vector<std::string>& pem_files, bool with_system_bundle);

// OpenSSL's process state (its locks, tables and error strings). This library initialises
// OpenSSL as it is loaded, before any other code of the process can (certificate tools, libcurl,
// the network library), and without OpenSSL's own exit handler: that handler frees the state
// while threads may still be running TLS code, a use-after-free for them. The state is freed by
// release_openssl_state instead, which this library also calls at exit.
//
// Frees the state now, unless a thread started through plat::thread may still be running
// (plat::thread::unjoined_count): false then, and nothing is freed. Only for the end of the
// process: afterwards OpenSSL cannot be used again (a later start of the network library fails).
// Repeated calls after a successful one do nothing and answer true.
bool release_openssl_state();

}  // namespace plat::trust

PLAT_API_END
