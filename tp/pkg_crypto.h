// The packet protocol's connect digest, Diffie-Hellman key exchange and body cipher.
//
// SECURITY: this is a legacy scheme kept because remote senders speak it. A 64-bit group, an
// unauthenticated exchange, a key-derivation constant known to both ends and a fixed IV mean it
// protects against nothing but casual passive reading of the stream: anyone who records the
// handshake can recover the key, and an active attacker can sit in the middle. Use TLS (the SSL
// layer) where confidentiality or integrity matter.
//
// Wire conventions both ends must share byte for byte:
// - public values travel as BN_bn2hex text (upper case, whole bytes);
// - the shared secret is taken as OpenSSL's DH_compute_key returns it: big-endian without
//   leading zero bytes, left-aligned in 8 bytes and zero-filled behind;
// - session key = SHA-256(24-character constant || those 8 bytes);
// - bodies are AES-256-CBC with PKCS#7 padding under a fixed IV of 16 ASCII digits.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tp/pdu.h"

namespace tqn {

constexpr uint32_t kPkgDigestSize = 64;
constexpr uint32_t kPkgSessionKeySize = 32;
constexpr uint32_t kPkgSecretSize = 8;
constexpr uint32_t kPkgKeyConstantSize = 24;
constexpr uint32_t kPkgPrimeBits = 64;
// Smallest prime the server accepts from a client.
constexpr uint32_t kPkgMinPrimeBits = 32;
extern const char kPkgCipherIv[17];
extern const char kPkgDefaultKeyConstant[kPkgKeyConstantSize + 1];

// The key-derivation constant: a setting, the same on both ends; defaults to
// kPkgDefaultKeyConstant. set_ answers 12 unless the text has exactly 24 characters.
std::string pkg_key_constant();
int set_pkg_key_constant(const std::string& text);

// SHA-512 over rand, the identifier and the mode, each in little-endian memory order (the
// identifier as its first then second 64-bit half): 64 bytes.
std::string pkg_connect_digest(uint32_t rand, const uuid_t& uid, uint32_t mode);

// SHA-256(constant || secret8): 32 bytes.
std::vector<uint8_t> pkg_session_key(const std::string& constant,
                                     const uint8_t (&secret)[kPkgSecretSize]);

// One message under the session key: the ciphertext (at most plain length + 16), or empty on
// failure (also for a key that is not 32 bytes).
std::vector<uint8_t> pkg_encrypt(const std::vector<uint8_t>& key, const uint8_t* plain,
                                 uint32_t n);
// The plaintext, or false for a ciphertext that does not decrypt (bad length or padding).
bool pkg_decrypt(const std::vector<uint8_t>& key, const uint8_t* cipher, uint32_t n,
                 std::vector<uint8_t>* plain);

// One side of the exchange. Not thread-safe; lives inside its packet layer.
class pkg_dh_t {
 public:
  pkg_dh_t();
  ~pkg_dh_t();
  pkg_dh_t(const pkg_dh_t&) = delete;
  pkg_dh_t& operator=(const pkg_dh_t&) = delete;

  // Client: a fresh 64-bit safe prime p (p mod 24 = 23, so 2 generates the subgroup of prime
  // order), g = 2 and a key pair. 0, or 999 when OpenSSL fails.
  int generate();
  // Server: takes the client's p, g (hexadecimal texts) and makes an own key pair in that
  // group. 507 unless p is an odd number of kPkgMinPrimeBits..64 bits and 1 < g < p - 1, the
  // texts being hexadecimal digits only; 999 when OpenSSL fails.
  int accept_group(const std::string& prime_hex, const std::string& generator_hex);
  // The shared secret with the peer's public value, as the key derivation takes it. 507 unless
  // 1 < y < p - 1; 9 before a group exists; 999 when OpenSSL fails.
  int compute_secret(const std::string& peer_public_hex, uint8_t (&secret)[kPkgSecretSize]);

  const std::string& prime_hex() const { return prime_hex_; }
  const std::string& generator_hex() const { return generator_hex_; }
  const std::string& public_hex() const { return public_hex_; }

  // Test hook: replaces the private exponent (hexadecimal) and recomputes the public value, so
  // that vectors are reproducible. 507 for an exponent outside 1 < x < p - 1.
  int set_private_for_test(const std::string& private_hex);

 private:
  struct bn_set;
  int make_key(const void* private_bn);
  bn_set* bn_;
  std::string prime_hex_;
  std::string generator_hex_;
  std::string public_hex_;
};

}  // namespace tqn
