// Test certificates made with OpenSSL's C API: EC P-256 keys, a CA flag, subject alternative DNS
// names and validity relative to now; optionally written as PEM files in the test's temporary
// folder.
#pragma once

#include <openssl/types.h>

#include <memory>
#include <string>
#include <vector>

namespace tqn::test {

struct cert_spec {
  std::string cn;                // may hold a zero byte
  std::vector<std::string> dns;  // subject alternative DNS names
  long not_before = -3600;       // seconds from now
  long not_after = 86400;
  bool ca = false;
  long serial = 1;
};

struct issued_cert {
  std::shared_ptr<EVP_PKEY> key;
  std::shared_ptr<X509> cert;
  std::string cert_file;  // set by write_pem
  std::string key_file;
};

// Issues a certificate; a null issuer makes it self-signed. Leaves carry the server and client
// authentication usages.
issued_cert issue_cert(const cert_spec& spec, const issued_cert* issuer);
// Writes <stem>.crt and <stem>.key into the temporary folder (the key encrypted with passphrase
// when one is given).
void write_pem(issued_cert* cert, const std::string& stem, const char* passphrase = nullptr);
// issue_cert, then write_pem.
issued_cert make_cert(const cert_spec& spec, const issued_cert* issuer, const std::string& file_stem,
                      const char* passphrase = nullptr);

}  // namespace tqn::test
