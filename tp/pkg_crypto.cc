/*
 * Derives the connect digest, the session key and the body encryption of the packet protocol on
 * top of OpenSSL. In pkg_dh_t, generate or accept_group installs p and g and ends in make_key;
 * compute_secret then turns the peer's public value into the 8 bytes that pkg_session_key hashes
 * together with the key constant. The resulting key goes to pkg_encrypt and pkg_decrypt, which
 * share run_cipher. The key constant is process-wide state behind a mutex, while an exchange
 * object has no lock of its own.
 */
#include "tp/pkg_crypto.h"

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <cstring>
#include <memory>
#include <mutex>

#include "util/result.h"

namespace tqn {

const char kPkgCipherIv[17] = "8106579108615708";
const char kPkgDefaultKeyConstant[kPkgKeyConstantSize + 1] = "tqn-pkg-key-derivation-1";

namespace {

// A function-local static is built on first use, so the lock also works for callers that run
// during static initialisation.
std::mutex& constant_lock() {
  static std::mutex m;
  return m;
}

// Hands out a reference, so callers must hold constant_lock() for as long as they use it;
// pkg_key_constant therefore returns a copy.
std::string& constant_value() {
  static std::string value(kPkgDefaultKeyConstant);
  return value;
}

// Low byte first whatever the host's byte order: put_le(out, 0x0102, 4) stores 02 01 00 00.
void put_le(uint8_t* out, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
}

// BN_clear_free wipes the number before releasing it, which matters because private exponents and
// shared secrets are held in bn_ptr too.
struct bn_free {
  void operator()(BIGNUM* b) const { BN_clear_free(b); }
};
using bn_ptr = std::unique_ptr<BIGNUM, bn_free>;

struct cipher_free {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

// OpenSSL allocates the text, so it is copied and given back with OPENSSL_free. An empty result
// means failure.
std::string to_hex(const BIGNUM* b) {
  char* text = BN_bn2hex(b);
  if (!text) return {};
  std::string out(text);
  OPENSSL_free(text);
  return out;
}

// Hexadecimal digits only (BN_hex2bn would stop at the first other character), at most what a
// 64-bit value needs with a little slack for leading zeros.
bool parse_hex(const std::string& text, bn_ptr* out) {
  // 32 digits can still hold 128 bits, so callers check the range of the value themselves:
  // accept_group by bit count, the others against p.
  if (text.empty() || text.size() > 32) return false;
  for (char c : text) {
    const bool digit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!digit) return false;
  }
  BIGNUM* b = nullptr;
  // BN_hex2bn returns the number of digits it took, so equality with the text's length proves that
  // the whole text was converted.
  if (BN_hex2bn(&b, text.c_str()) != static_cast<int>(text.size())) {
    BN_free(b);
    return false;
  }
  out->reset(b);
  return true;
}

// 1 < v < p - 1.
bool strictly_inside(const BIGNUM* v, const BIGNUM* p) {
  // BN_sub_word works in place, hence the copy of p. With p = 23 the values 2 to 21 pass; 1 and 22
  // are refused because their powers are only 1 or p - 1.
  bn_ptr limit(BN_dup(p));
  if (!limit || !BN_sub_word(limit.get(), 1)) return false;
  return BN_cmp(v, BN_value_one()) > 0 && BN_cmp(v, limit.get()) < 0;
}

}  // namespace

std::string pkg_key_constant() {
  std::lock_guard<std::mutex> g(constant_lock());
  return constant_value();
}

int set_pkg_key_constant(const std::string& text) {
  if (text.size() != kPkgKeyConstantSize) return rc::wrong_state;
  std::lock_guard<std::mutex> g(constant_lock());
  constant_value() = text;
  return 0;
}

std::string pkg_connect_digest(uint32_t rand, const uuid_t& uid, uint32_t mode) {
  // Packed without padding: rand at 0, the two identifier halves at 4 and 12, mode at 20, 24 bytes
  // in all.
  uint8_t input[24];
  put_le(input, rand, 4);
  put_le(input + 4, uid.first, 8);
  put_le(input + 12, uid.second, 8);
  put_le(input + 20, mode, 4);
  uint8_t md[SHA512_DIGEST_LENGTH];
  SHA512(input, sizeof input, md);
  // The digest is raw binary and may contain zero bytes, so the length is passed explicitly.
  return std::string(reinterpret_cast<const char*>(md), sizeof md);
}

std::vector<uint8_t> pkg_session_key(const std::string& constant,
                                     const uint8_t (&secret)[kPkgSecretSize]) {
  std::vector<uint8_t> input(constant.begin(), constant.end());
  input.insert(input.end(), secret, secret + kPkgSecretSize);
  std::vector<uint8_t> key(SHA256_DIGEST_LENGTH);
  SHA256(input.data(), input.size(), key.data());
  // This buffer holds a copy of the secret. OPENSSL_cleanse is used since a plain memset before
  // destruction could be optimised away.
  OPENSSL_cleanse(input.data(), input.size());
  return key;
}

namespace {

bool run_cipher(bool encrypt, const std::vector<uint8_t>& key, const uint8_t* in, uint32_t n,
                std::vector<uint8_t>* out) {
  if (key.size() != kPkgSessionKeySize || (!in && n)) return false;
  std::unique_ptr<EVP_CIPHER_CTX, cipher_free> ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return false;
  const auto* iv = reinterpret_cast<const unsigned char*>(kPkgCipherIv);
  if (EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key.data(), iv, encrypt ? 1 : 0) !=
      1) {
    return false;
  }
  // Padding can add up to one block: 5 plain bytes become 16, and 16 become 32.
  out->assign(static_cast<size_t>(n) + 16, 0);
  int len = 0, tail = 0;
  if (n && EVP_CipherUpdate(ctx.get(), out->data(), &len, in, static_cast<int>(n)) != 1) {
    return false;
  }
  // When decrypting, this step checks and strips the padding, so a damaged last block or a wrong
  // key usually fails here.
  if (EVP_CipherFinal_ex(ctx.get(), out->data() + len, &tail) != 1) return false;
  out->resize(static_cast<size_t>(len + tail));
  return true;
}

}  // namespace

std::vector<uint8_t> pkg_encrypt(const std::vector<uint8_t>& key, const uint8_t* plain,
                                 uint32_t n) {
  std::vector<uint8_t> out;
  // Empty is unambiguous as the failure value: even n == 0 encrypts to one full block of padding.
  if (!run_cipher(true, key, plain, n, &out)) out.clear();
  return out;
}

bool pkg_decrypt(const std::vector<uint8_t>& key, const uint8_t* cipher, uint32_t n,
                 std::vector<uint8_t>* plain) {
  if (!plain || n == 0 || n % 16 != 0) return false;
  // Decrypts into a local vector so that *plain keeps its old content on failure.
  std::vector<uint8_t> out;
  if (!run_cipher(false, key, cipher, n, &out)) return false;
  *plain = std::move(out);
  return true;
}

// ---- the exchange -----------------------------------------------------------------------------

struct pkg_dh_t::bn_set {
  // p and g are set together, and so are x and y; a null p or x tells compute_secret that the
  // exchange has not got that far.
  bn_ptr p, g, x, y;
};

pkg_dh_t::pkg_dh_t() : bn_(new bn_set) {}
pkg_dh_t::~pkg_dh_t() { delete bn_; }

// Computes y = g^x mod p for the group already installed, with x copied from private_bn (a BIGNUM
// the caller keeps) or drawn at random when it is null. x and y are replaced together, and only
// once the exponentiation has succeeded.
int pkg_dh_t::make_key(const void* private_bn) {
  BN_CTX* ctx = BN_CTX_new();
  if (!ctx) return rc::failed;
  bn_ptr x(BN_new()), y(BN_new());
  int r = rc::failed;
  if (x && y) {
    bool ok;
    if (private_bn) {
      ok = BN_copy(x.get(), static_cast<const BIGNUM*>(private_bn)) != nullptr;
    } else {
      // x uniformly in [2, p - 2].
      bn_ptr range(BN_dup(bn_->p.get()));
      // The draw gives 0 to range - 1, so for p = 23 the range is 20, the draw 0 to 19 and x 2 to
      // 21.
      ok = range && BN_sub_word(range.get(), 3) && BN_priv_rand_range(x.get(), range.get()) &&
           BN_add_word(x.get(), 2);
    }
    if (ok && BN_mod_exp(y.get(), bn_->g.get(), x.get(), bn_->p.get(), ctx)) {
      bn_->x = std::move(x);
      bn_->y = std::move(y);
      public_hex_ = to_hex(bn_->y.get());
      r = public_hex_.empty() ? rc::failed : 0;
    }
  }
  BN_CTX_free(ctx);
  return r;
}

int pkg_dh_t::generate() {
  bn_ptr p(BN_new()), g(BN_new()), add(BN_new()), rem(BN_new());
  if (!p || !g || !add || !rem) return rc::failed;
  // p mod 8 = 7 makes 2 a square modulo p, and p mod 3 = 2 keeps (p - 1) / 2 from being a multiple
  // of 3. For p = 23, 2^11 mod 23 = 1, so 2 has the prime order 11.
  if (!BN_set_word(add.get(), 24) || !BN_set_word(rem.get(), 23) || !BN_set_word(g.get(), 2)) {
    return rc::failed;
  }
  if (!BN_generate_prime_ex(p.get(), kPkgPrimeBits, 1, add.get(), rem.get(), nullptr)) {
    return rc::failed;
  }
  bn_->p = std::move(p);
  bn_->g = std::move(g);
  prime_hex_ = to_hex(bn_->p.get());
  generator_hex_ = to_hex(bn_->g.get());
  if (prime_hex_.empty() || generator_hex_.empty()) return rc::failed;
  return make_key(nullptr);
}

int pkg_dh_t::accept_group(const std::string& prime_hex, const std::string& generator_hex) {
  // Parsed into locals first, so a refused group leaves the installed one unchanged.
  bn_ptr p, g;
  if (!parse_hex(prime_hex, &p) || !parse_hex(generator_hex, &g)) return 507;
  const int bits = BN_num_bits(p.get());
  if (bits < static_cast<int>(kPkgMinPrimeBits) || bits > static_cast<int>(kPkgPrimeBits) ||
      !BN_is_odd(p.get()) || !strictly_inside(g.get(), p.get())) {
    return 507;
  }
  bn_->p = std::move(p);
  bn_->g = std::move(g);
  prime_hex_ = to_hex(bn_->p.get());
  generator_hex_ = to_hex(bn_->g.get());
  return make_key(nullptr);
}

int pkg_dh_t::compute_secret(const std::string& peer_public_hex,
                             uint8_t (&secret)[kPkgSecretSize]) {
  if (!bn_->p || !bn_->x) return rc::not_init;
  bn_ptr y;
  if (!parse_hex(peer_public_hex, &y) || !strictly_inside(y.get(), bn_->p.get())) return 507;
  BN_CTX* ctx = BN_CTX_new();
  bn_ptr s(BN_new());
  int r = rc::failed;
  if (ctx && s && BN_mod_exp(s.get(), y.get(), bn_->x.get(), bn_->p.get(), ctx)) {
    // As DH_compute_key hands it over: minimal big-endian bytes, left-aligned.
    std::memset(secret, 0, kPkgSecretSize);
    // s is below p, which has at most 64 bits, so it fits; the check guards the fixed buffer. A
    // secret of 0x0102 is stored as 01 02 followed by six zero bytes.
    if (BN_num_bytes(s.get()) <= static_cast<int>(kPkgSecretSize)) {
      BN_bn2bin(s.get(), secret);
      r = 0;
    }
  }
  BN_CTX_free(ctx);
  return r;
}

int pkg_dh_t::set_private_for_test(const std::string& private_hex) {
  bn_ptr x;
  if (!bn_->p || !parse_hex(private_hex, &x) || !strictly_inside(x.get(), bn_->p.get())) {
    return 507;
  }
  return make_key(x.get());
}

}  // namespace tqn
