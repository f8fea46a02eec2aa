// The host crypto utility on OpenSSL 3. Formats: docs/host-crypto.md.
#include "outside/jvt/crypto_util.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <pthread.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "outside/jvt/testing.h"
#include "platform/clock/clock.h"

namespace Jvt {
namespace {

// The seeded secrets' key derivation and associated data.
const char kSeedInfo[] = "orva-seed-v1";

// The extension pairs' text: bounded, base64url, percent-encoded pairs.
constexpr size_t kMaxExtPairsText = 64 * 1024;
constexpr char kBase64Url[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string base64url_encode(std::string_view in) {
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  for (unsigned char c : in) {
    acc = (acc << 8) | c;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out += kBase64Url[(acc >> bits) & 63];
    }
  }
  if (bits > 0) out += kBase64Url[(acc << (6 - bits)) & 63];
  return out;
}

// Also takes the standard alphabet and "=" padding at the end; false on anything else.
bool base64url_decode(std::string_view in, std::string* out) {
  while (!in.empty() && in.back() == '=') in.remove_suffix(1);
  if (in.size() % 4 == 1) return false;
  uint32_t acc = 0;
  int bits = 0;
  out->clear();
  for (char ch : in) {
    int v;
    if (ch >= 'A' && ch <= 'Z') v = ch - 'A';
    else if (ch >= 'a' && ch <= 'z') v = ch - 'a' + 26;
    else if (ch >= '0' && ch <= '9') v = ch - '0' + 52;
    else if (ch == '-' || ch == '+') v = 62;
    else if (ch == '_' || ch == '/') v = 63;
    else return false;
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      *out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  return true;
}

bool percent_decode(std::string_view in, std::string* out) {
  out->clear();
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '%') {
      *out += in[i];
      continue;
    }
    const int hi = i + 1 < in.size() ? hex(in[i + 1]) : -1;
    const int lo = i + 2 < in.size() ? hex(in[i + 2]) : -1;
    if (hi < 0 || lo < 0) return false;
    *out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return true;
}

using bytes = std::string;

template <class T, void (*F)(T*)>
struct deleter {
  void operator()(T* p) const { F(p); }
};
using ctx_ptr = std::unique_ptr<EVP_CIPHER_CTX, deleter<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>>;
using pkey_ptr = std::unique_ptr<EVP_PKEY, deleter<EVP_PKEY, EVP_PKEY_free>>;
using x509_ptr = std::unique_ptr<X509, deleter<X509, X509_free>>;
using store_ptr = std::unique_ptr<X509_STORE, deleter<X509_STORE, X509_STORE_free>>;
using bio_ptr = std::unique_ptr<BIO, deleter<BIO, BIO_free_all>>;

// A byte string wiped when it goes.
struct secret {
  bytes b;
  ~secret() { wipe(); }
  void wipe() {
    if (!b.empty()) OPENSSL_cleanse(b.data(), b.size());
    b.clear();
  }
};

const uint8_t* u8(const bytes& b) { return reinterpret_cast<const uint8_t*>(b.data()); }

bytes lp(std::string_view x) {
  bytes out(4, '\0');
  const auto n = static_cast<uint32_t>(x.size());
  out[0] = static_cast<char>(n >> 24);
  out[1] = static_cast<char>(n >> 16);
  out[2] = static_cast<char>(n >> 8);
  out[3] = static_cast<char>(n);
  out.append(x);
  return out;
}

// lp(x) appended to out.
void append_lp(bytes& out, std::string_view x) {
  const auto n = static_cast<uint32_t>(x.size());
  const char len[4] = {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                       static_cast<char>(n)};
  out.append(len, 4);
  out.append(x);
}

// The digest and the cipher, fetched once: OpenSSL 3 looks an algorithm up again on every use
// of EVP_sha256() or EVP_aes_256_gcm(), which costs more than hashing or sealing a key.
const EVP_MD* sha256_md() {
  static EVP_MD* md = [] {
    EVP_MD* m = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return m != nullptr ? m : const_cast<EVP_MD*>(EVP_sha256());
  }();
  return md;
}
const EVP_CIPHER* aes_256_gcm() {
  static EVP_CIPHER* cipher = [] {
    EVP_CIPHER* c = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    return c != nullptr ? c : const_cast<EVP_CIPHER*>(EVP_aes_256_gcm());
  }();
  return cipher;
}

// This thread's digest context, kept between digests (making one per digest costs more than
// the digest).
EVP_MD_CTX* digest_ctx() {
  thread_local std::unique_ptr<EVP_MD_CTX, deleter<EVP_MD_CTX, EVP_MD_CTX_free>> c(EVP_MD_CTX_new());
  return c.get();
}

// SHA-256 of the concatenated parts into out (32 bytes).
bool sha256_parts(std::initializer_list<std::string_view> parts, uint8_t* out) {
  EVP_MD_CTX* c = digest_ctx();
  unsigned int n = 0;
  if (c == nullptr || EVP_DigestInit_ex(c, sha256_md(), nullptr) != 1) return false;
  for (std::string_view part : parts) {
    if (!part.empty() && EVP_DigestUpdate(c, part.data(), part.size()) != 1) return false;
  }
  return EVP_DigestFinal_ex(c, out, &n) == 1 && n == 32;
}

// HMAC-SHA256 (RFC 2104) over the kept digest context: the one-shot HMAC of OpenSSL 3 builds a
// MAC context per call, several times the cost of its two digests.
bool hmac_sha256(std::string_view key, std::string_view msg, uint8_t* out) {
  uint8_t k0[64] = {};
  if (key.size() > sizeof(k0)) {
    if (!sha256_parts({key}, k0)) return false;
  } else if (!key.empty()) {
    std::memcpy(k0, key.data(), key.size());
  }
  uint8_t ipad[64], opad[64], inner[32];
  for (size_t i = 0; i < sizeof(k0); ++i) {
    ipad[i] = static_cast<uint8_t>(k0[i] ^ 0x36);
    opad[i] = static_cast<uint8_t>(k0[i] ^ 0x5c);
  }
  auto view = [](const uint8_t* p, size_t n) { return std::string_view(reinterpret_cast<const char*>(p), n); };
  const bool ok = sha256_parts({view(ipad, 64), msg}, inner) && sha256_parts({view(opad, 64), view(inner, 32)}, out);
  OPENSSL_cleanse(k0, sizeof(k0));
  OPENSSL_cleanse(ipad, sizeof(ipad));
  OPENSSL_cleanse(opad, sizeof(opad));
  OPENSSL_cleanse(inner, sizeof(inner));
  return ok;
}

// HKDF-SHA256 (RFC 5869).
bool hkdf(std::string_view ikm, const bytes& salt, const bytes& info, size_t len, bytes* out) {
  if (len == 0 || len > 255 * 32) return false;
  uint8_t prk[32];
  static const char zeros[32] = {};
  if (!hmac_sha256(salt.empty() ? std::string_view(zeros, 32) : std::string_view(salt), ikm, prk)) return false;
  const std::string_view prkView(reinterpret_cast<const char*>(prk), 32);
  out->clear();
  bytes t;
  bytes block;
  bool ok = true;
  for (uint8_t i = 1; out->size() < len; ++i) {
    block = t + info + static_cast<char>(i);
    uint8_t md[32];
    if (!hmac_sha256(prkView, block, md)) {
      ok = false;
      break;
    }
    t.assign(reinterpret_cast<char*>(md), 32);
    OPENSSL_cleanse(md, sizeof(md));
    out->append(t, 0, std::min<size_t>(32, len - out->size()));
  }
  OPENSSL_cleanse(prk, sizeof(prk));
  OPENSSL_cleanse(t.data(), t.size());
  OPENSSL_cleanse(block.data(), block.size());
  if (!ok) out->clear();
  return ok;
}

bytes sha256(std::string_view in) {
  bytes out(32, '\0');
  if (!sha256_parts({in}, reinterpret_cast<uint8_t*>(out.data()))) {
    unsigned int n = 0;
    EVP_Digest(in.data(), in.size(), reinterpret_cast<uint8_t*>(out.data()), &n, EVP_sha256(), nullptr);
  }
  return out;
}

// Fresh 12-byte nonces from OpenSSL's RAND, drawn 32 at a time: every RAND_bytes call checks
// for a fork and takes the generator's lock, which costs more than sealing a key. A child of
// fork never takes the parent's remaining nonces (the counter below moves in the child).
std::atomic<uint64_t> g_fork_generation{0};
bytes nonce12() {
  constexpr size_t kNonce = 12, kBatch = 32;
  struct pool {
    uint8_t bytes[kNonce * kBatch];
    size_t next = kBatch;
    uint64_t generation = 0;
  };
  static std::once_flag registered;
  std::call_once(registered, [] {
    pthread_atfork(nullptr, nullptr, [] { g_fork_generation.fetch_add(1, std::memory_order_relaxed); });
  });
  thread_local pool p;
  const uint64_t generation = g_fork_generation.load(std::memory_order_relaxed);
  if (p.next >= kBatch || p.generation != generation) {
    if (RAND_bytes(p.bytes, static_cast<int>(sizeof(p.bytes))) != 1) {
      p.next = kBatch;
      return bytes();
    }
    p.next = 0;
    p.generation = generation;
  }
  bytes out(reinterpret_cast<const char*>(p.bytes + p.next * kNonce), kNonce);
  OPENSSL_cleanse(p.bytes + p.next * kNonce, kNonce);
  ++p.next;
  return out;
}

bytes rand_bytes(size_t n) {
  bytes out(n, '\0');
  if (RAND_bytes(reinterpret_cast<uint8_t*>(out.data()), static_cast<int>(n)) != 1) return bytes();
  return out;
}

// AES-256-GCM: nonce 12, tag 16. On a context set up for the cipher and direction, keyed when
// `key` is null (only the nonce is set then): re-keying or re-nonceing a kept context saves the
// provider's allocation, and a kept keyed one also the key schedule.
bool gcm_seal_on(EVP_CIPHER_CTX* c, const uint8_t* key, const bytes& nonce, std::string_view aad,
                 std::string_view plain, bytes* ct, bytes* tag) {
  if (c == nullptr || nonce.size() != 12) return false;
  int len = 0;
  ct->assign(plain.size(), '\0');
  tag->assign(16, '\0');
  if (EVP_CipherInit_ex(c, nullptr, nullptr, key, u8(nonce), 1) != 1) return false;
  if (!aad.empty() && EVP_EncryptUpdate(c, nullptr, &len, reinterpret_cast<const uint8_t*>(aad.data()),
                                        static_cast<int>(aad.size())) != 1)
    return false;
  if (!plain.empty() && EVP_EncryptUpdate(c, reinterpret_cast<uint8_t*>(ct->data()), &len,
                                          reinterpret_cast<const uint8_t*>(plain.data()), static_cast<int>(plain.size())) != 1)
    return false;
  uint8_t fin[16];
  return EVP_EncryptFinal_ex(c, fin, &len) == 1 && EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_GET_TAG, 16, tag->data()) == 1;
}

// gcm_seal_on into fixed buffers: `ct` of the plain text's size and a 16-byte `tag`.
bool gcm_seal_into(EVP_CIPHER_CTX* c, const uint8_t* key, const bytes& nonce, std::string_view aad,
                   std::string_view plain, uint8_t* ct, uint8_t* tag) {
  if (c == nullptr || nonce.size() != 12) return false;
  int len = 0;
  if (EVP_CipherInit_ex(c, nullptr, nullptr, key, u8(nonce), 1) != 1) return false;
  if (!aad.empty() && EVP_EncryptUpdate(c, nullptr, &len, reinterpret_cast<const uint8_t*>(aad.data()),
                                        static_cast<int>(aad.size())) != 1)
    return false;
  if (!plain.empty() &&
      EVP_EncryptUpdate(c, ct, &len, reinterpret_cast<const uint8_t*>(plain.data()), static_cast<int>(plain.size())) != 1)
    return false;
  uint8_t fin[16];
  return EVP_EncryptFinal_ex(c, fin, &len) == 1 && EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_GET_TAG, 16, tag) == 1;
}

bool gcm_open_on(EVP_CIPHER_CTX* c, const uint8_t* key, const bytes& nonce, std::string_view aad, std::string_view ct,
                 std::string_view tag, secret* plain) {
  if (c == nullptr || nonce.size() != 12 || tag.size() != 16) return false;
  int len = 0;
  plain->b.assign(ct.size(), '\0');
  uint8_t t[16];
  std::memcpy(t, tag.data(), sizeof t);
  if (EVP_CipherInit_ex(c, nullptr, nullptr, key, u8(nonce), 0) != 1) return false;
  if (!aad.empty() && EVP_DecryptUpdate(c, nullptr, &len, reinterpret_cast<const uint8_t*>(aad.data()),
                                        static_cast<int>(aad.size())) != 1)
    return false;
  if (!ct.empty() && EVP_DecryptUpdate(c, reinterpret_cast<uint8_t*>(plain->b.data()), &len,
                                       reinterpret_cast<const uint8_t*>(ct.data()), static_cast<int>(ct.size())) != 1) {
    plain->wipe();
    return false;
  }
  uint8_t fin[16];
  if (EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_TAG, 16, t) != 1 || EVP_DecryptFinal_ex(c, fin, &len) != 1) {
    plain->wipe();
    return false;
  }
  return true;
}

// A context for AES-256-GCM in one direction, not yet keyed.
ctx_ptr gcm_context(bool enc) {
  ctx_ptr c(EVP_CIPHER_CTX_new());
  if (c && EVP_CipherInit_ex(c.get(), aes_256_gcm(), nullptr, nullptr, nullptr, enc ? 1 : 0) != 1) c.reset();
  return c;
}

bool gcm_seal(const bytes& key, const bytes& nonce, const bytes& aad, std::string_view plain, bytes* ct, bytes* tag) {
  if (key.size() != 32) return false;
  ctx_ptr c = gcm_context(true);
  return gcm_seal_on(c.get(), u8(key), nonce, aad, plain, ct, tag);
}

bool gcm_open(const bytes& key, const bytes& nonce, const bytes& aad, std::string_view ct, std::string_view tag, secret* plain) {
  if (key.size() != 32) return false;
  ctx_ptr c = gcm_context(false);
  return gcm_open_on(c.get(), u8(key), nonce, aad, ct, tag, plain);
}

// AES-256-SIV (RFC 5297) with one associated-data component.
bool siv(bool enc, const bytes& key64, const bytes& ad, std::string_view in, std::string_view tag_in, bytes* out, bytes* tag_out) {
  std::unique_ptr<EVP_CIPHER, deleter<EVP_CIPHER, EVP_CIPHER_free>> cipher(EVP_CIPHER_fetch(nullptr, "AES-256-SIV", nullptr));
  ctx_ptr c(EVP_CIPHER_CTX_new());
  if (!cipher || !c || key64.size() != 64) return false;
  int len = 0;
  if (EVP_CipherInit_ex(c.get(), cipher.get(), nullptr, u8(key64), nullptr, enc ? 1 : 0) != 1) return false;
  if (!enc) {
    bytes t(tag_in);
    if (t.size() != 16 || EVP_CIPHER_CTX_ctrl(c.get(), EVP_CTRL_AEAD_SET_TAG, 16, t.data()) != 1) return false;
  }
  // An empty IV adds no component; the text is never empty (the caller prefixes a byte).
  if (in.empty()) return false;
  if (!ad.empty() && EVP_CipherUpdate(c.get(), nullptr, &len, u8(ad), static_cast<int>(ad.size())) != 1) return false;
  out->assign(in.size(), '\0');
  if (EVP_CipherUpdate(c.get(), reinterpret_cast<uint8_t*>(out->data()), &len,
                       reinterpret_cast<const uint8_t*>(in.data()), static_cast<int>(in.size())) != 1)
    return false;
  uint8_t fin[16];
  if (EVP_CipherFinal_ex(c.get(), fin, &len) != 1) return false;
  if (enc) {
    tag_out->assign(16, '\0');
    return EVP_CIPHER_CTX_ctrl(c.get(), EVP_CTRL_AEAD_GET_TAG, 16, tag_out->data()) == 1;
  }
  return true;
}

x509_ptr read_cert(std::string_view pem) {
  bio_ptr b(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  return x509_ptr(b ? PEM_read_bio_X509(b.get(), nullptr, nullptr, nullptr) : nullptr);
}

int pass_cb(char* buf, int size, int, void* u) {
  const auto* pw = static_cast<const bytes*>(u);
  if (pw == nullptr || static_cast<int>(pw->size()) > size) return -1;
  pw->copy(buf, pw->size());
  return static_cast<int>(pw->size());
}

pkey_ptr read_key(std::string_view pem, const bytes& password) {
  bio_ptr b(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!b) return pkey_ptr();
  bytes pw = password;
  pkey_ptr k(PEM_read_bio_PrivateKey(b.get(), nullptr, pass_cb, &pw));
  OPENSSL_cleanse(pw.data(), pw.size());
  if (k && EVP_PKEY_get_id(k.get()) != EVP_PKEY_EC) return pkey_ptr();
  return k;
}

bytes der(X509* x) {
  uint8_t* p = nullptr;
  const int n = i2d_X509(x, &p);
  if (n <= 0) return bytes();
  bytes out(reinterpret_cast<char*>(p), static_cast<size_t>(n));
  OPENSSL_free(p);
  return out;
}

bool ecdh(EVP_PKEY* mine, EVP_PKEY* peer, secret* out) {
  std::unique_ptr<EVP_PKEY_CTX, deleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>> c(EVP_PKEY_CTX_new(mine, nullptr));
  size_t len = 0;
  if (!c || EVP_PKEY_derive_init(c.get()) <= 0 || EVP_PKEY_derive_set_peer(c.get(), peer) <= 0 ||
      EVP_PKEY_derive(c.get(), nullptr, &len) <= 0)
    return false;
  out->b.assign(len, '\0');
  return EVP_PKEY_derive(c.get(), reinterpret_cast<uint8_t*>(out->b.data()), &len) > 0;
}

// A peer certificate whose chain was verified, with the span in which that verification holds.
struct verified_cert {
  x509_ptr cert;
  bytes der;
  time_t not_before = 0;
  time_t not_after = 0;
};

// A kept wrap key, with the context keyed with it once it seals a second copy.
struct wrap_entry {
  std::array<uint8_t, 32> key{};
  ctx_ptr seal;
};

class crypto_util final : public IOrvaCryptoUtil {
 public:
  int DigestText(const CStringA& text, CStringA* out) override {
    if (!out) return 0;
    return DoHex(CStringA(sha256(text.view())), out);
  }
  int DoHex(const CStringA& in, CStringA* out) override {
    if (!out) return 0;
    static const char* hex = "0123456789abcdef";
    const std::string& b = in.str();
    std::string s(b.size() * 2, '\0');
    for (size_t i = 0; i < b.size(); ++i) {
      const auto c = static_cast<unsigned char>(b[i]);
      s[2 * i] = hex[c >> 4];
      s[2 * i + 1] = hex[c & 15];
    }
    *out = std::move(s);
    return 1;
  }
  int HexToBin(const CStringA& text, CStringA* out) override {
    if (!out) return 0;
    out->Empty();
    const std::string& t = text.str();
    if (t.size() % 2 != 0) return 0;
    // Ciphered message texts are kilobytes of hex: one table look-up per digit, written in place.
    static const auto digit = [] {
      std::array<int8_t, 256> d{};
      d.fill(-1);
      for (int i = 0; i < 10; ++i) d['0' + i] = static_cast<int8_t>(i);
      for (int i = 0; i < 6; ++i) d['a' + i] = d['A' + i] = static_cast<int8_t>(10 + i);
      return d;
    }();
    std::string s(t.size() / 2, '\0');
    // A bad digit is looked for once per block of 16 bytes (it makes the block's flag negative).
    size_t i = 0;
    for (; i + 16 <= s.size(); i += 16) {
      int bad = 0;
      const char* __restrict in = t.data() + 2 * i;
      char* __restrict to = s.data() + i;
      for (size_t k = 0; k < 16; ++k) {
        const int hi = digit[static_cast<unsigned char>(in[2 * k])];
        const int lo = digit[static_cast<unsigned char>(in[2 * k + 1])];
        bad |= hi | lo;
        to[k] = static_cast<char>((hi & 15) << 4 | (lo & 15));
      }
      if (bad < 0) return 0;
    }
    for (; i < s.size(); ++i) {
      const int hi = digit[static_cast<unsigned char>(t[2 * i])];
      const int lo = digit[static_cast<unsigned char>(t[2 * i + 1])];
      if ((hi | lo) < 0) return 0;
      s[i] = static_cast<char>(hi << 4 | lo);
    }
    *out = std::move(s);
    return 1;
  }
  int GenerateAES256Key(CStringA* key) override {
    if (!key) return 0;
    bytes k = rand_bytes(32);
    if (k.empty()) return 0;
    *key = std::move(k);
    return 1;
  }
  int AES256_Encode(const CStringA& plain, const CStringA& key, int, CStringA* cipher, CStringA* iv) override {
    if (!cipher || !iv || key.str().size() != 32) return 0;
    const bytes nonce = nonce12();
    bytes ct, tag;
    if (nonce.empty() || !gcm_seal(key.str(), nonce, bytes(), plain.view(), &ct, &tag)) return 0;
    *cipher = bytes(1, '\x01') + ct + tag;
    *iv = nonce;
    return 1;
  }
  int AES256_Encode_1(const CStringA& plain, const CStringA& key, const CStringA& iv, CStringA* cipher, int) override {
    if (!cipher || key.str().size() != 32) return 0;
    secret k;
    bytes ct, tag;
    secret framed;
    framed.b = bytes(1, '\0') + plain.str();
    if (!hkdf(key.str(), bytes(), "orva-aes256-siv-v1", 64, &k.b) || !siv(true, k.b, iv.str(), framed.b, {}, &ct, &tag))
      return 0;
    *cipher = bytes(1, '\x02') + tag + ct;
    return 1;
  }
  int AES256_Decode(const CStringA& cipher, const CStringA& key, const CStringA& iv, CStringA* plain, int) override {
    if (!plain) return 0;
    plain->Empty();
    const bytes& c = cipher.str();
    if (c.empty() || key.str().size() != 32) return 0;
    secret p;
    if (c[0] == '\x01') {
      if (c.size() < 17 || !gcm_open(key.str(), iv.str(), bytes(), std::string_view(c).substr(1, c.size() - 17),
                                     std::string_view(c).substr(c.size() - 16), &p))
        return 0;
    } else if (c[0] == '\x02') {
      secret k;
      bytes out;
      if (c.size() < 17 || !hkdf(key.str(), bytes(), "orva-aes256-siv-v1", 64, &k.b) ||
          !siv(false, k.b, iv.str(), std::string_view(c).substr(17), std::string_view(c).substr(1, 16), &p.b, nullptr) ||
          p.b.empty() || p.b[0] != '\0')
        return 0;
      p.b.erase(0, 1);
    } else {
      return 0;
    }
    *plain = p.b;
    return 1;
  }

  int UserCertStore_Init(int mode, const CStringA& roots) override {
    std::lock_guard<std::mutex> l(mu_);
    store_ptr s(X509_STORE_new());
    if (!s) return 0;
    bio_ptr b(BIO_new_mem_buf(roots.str().data(), static_cast<int>(roots.str().size())));
    int n = 0;
    while (b) {
      x509_ptr x(PEM_read_bio_X509(b.get(), nullptr, nullptr, nullptr));
      if (!x) break;
      if (X509_STORE_add_cert(s.get(), x.get()) == 1) ++n;
    }
    if (n == 0) return 0;
    roots_ = std::move(s);
    verified_.clear();
    mode_ = mode;
    return 1;
  }
  int UserCertStore_MakeKeyAndCSR(const CStringA& jid, const CStringA& deviceId, CStringA* privatePem,
                                  CStringA* password, CStringA* requestPem) override {
    if (privatePem == nullptr || password == nullptr || requestPem == nullptr) return 0;
    // The certificate names the user, not one of its chat resources.
    std::string bare = jid.str().substr(0, jid.str().find('/'));
    if (bare.empty() || deviceId.IsEmpty()) return 0;
    pkey_ptr k(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    bytes seed = rand_bytes(32);
    if (!k || seed.size() != 32) return 0;
    static const char kDigits[] = "0123456789abcdef";
    bytes pass;
    for (unsigned char c : seed) {
      pass.push_back(kDigits[c >> 4]);
      pass.push_back(kDigits[c & 15]);
    }
    OPENSSL_cleanse(seed.data(), seed.size());
    std::unique_ptr<X509_REQ, deleter<X509_REQ, X509_REQ_free>> req(X509_REQ_new());
    bio_ptr keyOut(BIO_new(BIO_s_mem()));
    bio_ptr reqOut(BIO_new(BIO_s_mem()));
    X509_NAME* name = req ? X509_REQ_get_subject_name(req.get()) : nullptr;
    const bool made =
        name != nullptr && keyOut && reqOut && X509_REQ_set_version(req.get(), 0) == 1 &&
        // Typed as UTF8String directly: the name table's 64-character bound would refuse a
        // longer JID, which the service accepts.
        X509_NAME_add_entry_by_txt(name, "CN", V_ASN1_UTF8STRING, reinterpret_cast<const unsigned char*>(bare.data()),
                                   static_cast<int>(bare.size()), -1, 0) == 1 &&
        X509_NAME_add_entry_by_txt(name, "OU", V_ASN1_UTF8STRING,
                                   reinterpret_cast<const unsigned char*>(deviceId.str().data()),
                                   static_cast<int>(deviceId.GetLength()), -1, 0) == 1 &&
        X509_REQ_set_pubkey(req.get(), k.get()) == 1 && X509_REQ_sign(req.get(), k.get(), EVP_sha256()) > 0 &&
        PEM_write_bio_X509_REQ(reqOut.get(), req.get()) == 1 &&
        PEM_write_bio_PKCS8PrivateKey(keyOut.get(), k.get(), EVP_aes_256_cbc(), pass.data(),
                                      static_cast<int>(pass.size()), nullptr, nullptr) == 1;
    if (!made) {
      OPENSSL_cleanse(pass.data(), pass.size());
      return 0;
    }
    auto text = [](BIO* b) {
      char* data = nullptr;
      const long n = BIO_get_mem_data(b, &data);
      return bytes(data, n > 0 ? static_cast<size_t>(n) : 0);
    };
    bytes keyPem = text(keyOut.get());
    *privatePem = CStringA(keyPem);
    *password = CStringA(pass);
    *requestPem = CStringA(text(reqOut.get()));
    OPENSSL_cleanse(keyPem.data(), keyPem.size());
    OPENSSL_cleanse(pass.data(), pass.size());
    return 1;
  }
  int UserCertStore_Reset() override {
    std::lock_guard<std::mutex> l(mu_);
    key_.reset();
    cert_.reset();
    cert_der_.clear();
    verified_.clear();
    wipe_wrap_keys();
    wrap_seal_.reset();
    wipe_message_contexts();
    return 1;
  }
  int UserCertStore_InitCerts(const CStringA& cert, const CStringA& key, const CStringA& password, int* isExpired) override {
    std::lock_guard<std::mutex> l(mu_);
    x509_ptr x = read_cert(cert.view());
    pkey_ptr k = read_key(key.view(), password.str());
    if (!x || !k || X509_check_private_key(x.get(), k.get()) != 1) return 0;
    if (isExpired) {
      time_t now = static_cast<time_t>(plat::clock::real_time_us() / 1000000);
      *isExpired = X509_cmp_time(X509_get0_notAfter(x.get()), &now) < 0 ? 1 : 0;
    }
    cert_der_ = der(x.get());
    cert_ = std::move(x);
    key_ = std::move(k);
    return 1;
  }

  int UserCertStore_ExchangeKey_HandleRequest(const CStringA& peerCert, const CStringA& peerJid, const CStringA& key,
                                              CStringA* wrapped, CStringA* exchange, CStringA* dhValue) override {
    if (!wrapped || !exchange || !dhValue || key.IsEmpty()) return 0;
    std::lock_guard<std::mutex> l(mu_);
    secret dh;
    x509_ptr peer;
    if (!pair_dh(peerCert.view(), key_.get(), "orva-e2e-v1-dh", &dh, &peer, peerJid.view(), true)) return 0;
    bytes w;
    if (!wrap_v1(dh.b, key.str(), &w)) return 0;
    *wrapped = w;
    *exchange = sha256(der(cert_.get()));
    *dhValue = dh.b;
    return 1;
  }
  int UserCertStore_ExchangeKey_HandleResponse(const CStringA& peerCert, const CStringA& peerJid,
                                               const CStringA& wrapped, const CStringA& exchange, CStringA* key,
                                               CStringA* dhValue) override {
    if (!key || !dhValue) return 0;
    std::lock_guard<std::mutex> l(mu_);
    secret dh;
    x509_ptr peer;
    if (!pair_dh(peerCert.view(), key_.get(), "orva-e2e-v1-dh", &dh, &peer, peerJid.view(), true)) return 0;
    if (exchange.str() != sha256(der(peer.get()))) return 0;
    secret k;
    if (!unwrap_v1(dh.b, wrapped.str(), &k)) return 0;
    *key = k.b;
    *dhValue = dh.b;
    return 1;
  }
  int UserCertStore_ExchangeKey_OpenIntroducedKey(const CStringA& wrapped, const CStringA& dhValue, CStringA* key) override {
    if (!key || dhValue.str().size() != 32) return 0;
    secret k;
    if (!unwrap_v1(dhValue.str(), wrapped.str(), &k)) return 0;
    *key = k.b;
    return 1;
  }

  int E2Ev2_EncCipheredKey(const KeyCipherRequest& r, CipherBlock* b) override {
    if (!b || b->out1.str().size() != 32) return 0;
    std::lock_guard<std::mutex> l(mu_);
    secret dh;
    // A cached DH value is read where it is (v2_dh would copy it).
    const bool given = !b->text.IsEmpty();
    if (given ? !v2_cached_dh_usable(r.receiverCert.view(), key_.get(), b->text.str())
              : !v2_dh(r.receiverCert.view(), key_.get(), b, &dh))
      return 0;
    const bytes nonce = nonce12();
    if (nonce.empty()) return 0;
    // A wrap key kept with its keyed context seals with only the nonce set (no key schedule
    // per copy); any other is keyed into the shared context.
    EVP_CIPHER_CTX* c = nullptr;
    secret k;
    if (!v2_wrap_seal(given ? b->text.str() : dh.b, &c, &k)) return 0;
    key_ad_into(r, &ad_);
    // Cipher and tag straight into the copy's buffer (its capacity reused by a caller that keeps
    // the block from copy to copy).
    std::string& out = b->out3.str();
    out.resize(32 + 16);
    if (!gcm_seal_into(c, k.b.empty() ? nullptr : u8(k.b), nonce, ad_, b->out1.view(),
                       reinterpret_cast<uint8_t*>(out.data()), reinterpret_cast<uint8_t*>(out.data()) + 32)) {
      out.clear();
      return 0;
    }
    b->out2 = nonce;
    if (b->text.IsEmpty()) b->text = dh.b;
    return 1;
  }
  int E2Ev2_DecCipheredKey(const KeyCipherRequest& r, CipherBlock* b) override {
    if (!b) return 0;
    std::lock_guard<std::mutex> l(mu_);
    pkey_ptr older;
    x509_ptr olderCert;
    EVP_PKEY* mine = key_.get();
    if (!r.receiverPrivateKey.IsEmpty()) {
      // An older certificate of mine: its key, and its certificate in the pair's salt, as the
      // sender used them.
      older = read_key(r.receiverPrivateKey.view(), r.receiverKeyPassword.str());
      olderCert = read_cert(r.receiverCert.view());
      if (!older || !olderCert) return 0;
      mine = older.get();
    }
    secret dh;
    if (!v2_dh(r.senderCert.view(), mine, b, &dh, olderCert.get())) return 0;
    const bytes& c = b->out3.str();
    secret k, key;
    if (c.size() < 16 || !v2_wrap_key(dh.b, &k) ||
        !gcm_open(k.b, b->out2.str(), key_ad(r), std::string_view(c).substr(0, c.size() - 16),
                  std::string_view(c).substr(c.size() - 16), &key) ||
        key.b.size() != 32)
      return 0;
    b->out1 = key.b;
    if (b->text.IsEmpty()) b->text = dh.b;
    return 1;
  }
  int E2Ev2_EncCipheredMessage(const CipheredMessageContext& ctx, CipherBlock* b) override {
    if (!b || ctx.key.str().size() != 32) return 0;
    const bytes nonce = nonce12();
    if (nonce.empty()) return 0;
    uint64_t generation = 0;
    ctx_ptr c = take_message_context(ctx.key.view(), true, &generation);
    bytes ct, tag;
    const bool sealed = gcm_seal_on(c.get(), nullptr, nonce, msg_ad(ctx), b->text.view(), &ct, &tag);
    give_back_message_context(ctx.key.view(), true, std::move(c), generation);
    if (!sealed) return 0;
    b->out1 = nonce;
    bytes framed;
    framed.reserve(1 + ct.size());
    framed += '\x01';
    framed += ct;
    b->out2 = std::move(framed);
    b->out3 = std::move(tag);
    return 1;
  }
  int E2Ev2_DecCipheredMessage(const CipheredMessageContext& ctx, CipherBlock* b) override {
    if (!b || ctx.key.str().size() != 32 || b->out2.IsEmpty() || b->out2.str()[0] != '\x01') return 0;
    secret plain;
    uint64_t generation = 0;
    ctx_ptr c = take_message_context(ctx.key.view(), false, &generation);
    const bool opened = gcm_open_on(c.get(), nullptr, b->out1.str(), msg_ad(ctx),
                                    std::string_view(b->out2.str()).substr(1), b->out3.view(), &plain);
    give_back_message_context(ctx.key.view(), false, std::move(c), generation);
    if (!opened) return 0;
    // The opened text moves to the caller (who wipes it): no second copy of it is made.
    b->text = CStringA(std::move(plain.b));
    plain.b.clear();
    return 1;
  }
  int E2Ev2_GenKeyForFileTransfer(const CipheredMessageContext& ctx, CStringA* fileKey, CStringA* keyInfo, int mode) override {
    if (!fileKey || !keyInfo || ctx.key.str().size() != 32) return 0;
    secret k;
    if (!hkdf(ctx.key.str(), bytes(), "orva-e2e-v2-file" + lp(ctx.keyId.view()) + lp(ctx.threadId.view()), 32, &k.b)) return 0;
    if (mode == 1) {
      bytes info = rand_bytes(16);
      if (info.empty()) return 0;
      *keyInfo = info;
    } else {
      keyInfo->Empty();
    }
    *fileKey = k.b;
    return 1;
  }

  int UrlEncode(const CStringA& text, CStringA* out) override {
    if (!out) return 0;
    *out = jvt_urlenc(text.view());
    return 1;
  }
  int UrlDecode(const CStringA& text, CStringA* out) override {
    if (!out) return 0;
    std::string decoded;
    if (!percent_decode(text.view(), &decoded)) {
      out->Empty();
      return 0;
    }
    *out = CStringA(std::move(decoded));
    return 1;
  }
  int TextToBytes(const CStringA& text, CStringA* out) override {
    if (!out) return 0;
    *out = sha256(text.view());
    return 1;
  }
  int Base64Encode(const CStringA& in, CStringA* out) override {
    if (!out) return 0;
    std::string s(4 * ((in.str().size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<uint8_t*>(s.data()), u8(in.str()), static_cast<int>(in.str().size()));
    if (n < 0) return 0;
    s.resize(static_cast<size_t>(n));
    *out = std::move(s);
    return 1;
  }
  int HexDecode(const CStringA& text, CStringA* out) override { return HexToBin(text, out); }
  int DecodeExtKeyValuePairs(const CStringA& text,
                             std::map<std::string, std::string>* out) override {
    if (!out) return 0;
    out->clear();
    std::string query;
    if (text.str().size() > kMaxExtPairsText || !base64url_decode(text.str(), &query)) return 0;
    std::map<std::string, std::string> pairs;
    size_t start = 0;
    while (start <= query.size()) {
      size_t end = query.find('&', start);
      if (end == std::string::npos) end = query.size();
      const std::string_view part(query.data() + start, end - start);
      const size_t eq = part.find('=');
      std::string key, value;
      if (eq == std::string_view::npos || !percent_decode(part.substr(0, eq), &key) ||
          !percent_decode(part.substr(eq + 1), &value) || key.empty() ||
          !pairs.emplace(std::move(key), std::move(value)).second) {
        return 0;
      }
      start = end + 1;
    }
    *out = std::move(pairs);
    return 1;
  }
  int EncodeExtKeyValuePairs(const std::map<std::string, std::string>& pairs,
                             CStringA* out) override {
    if (!out) return 0;
    std::string query;
    for (const auto& [k, v] : pairs) {
      if (k.empty()) return 0;
      if (!query.empty()) query += '&';
      query += jvt_urlenc(k) + "=" + jvt_urlenc(v);
    }
    *out = base64url_encode(query);
    return 1;
  }
  int DecryptWithKeyAndVector(const CStringA& cipher, const CStringA& key, const CStringA& vector, CStringA* plain) override {
    if (!plain) return 0;
    plain->Empty();
    const bytes& c = cipher.str();
    if (key.str().size() != 32 || vector.str().size() < 16 || c.empty() || c.size() % 16 != 0) return 0;
    ctx_ptr x(EVP_CIPHER_CTX_new());
    secret p;
    p.b.assign(c.size() + 16, '\0');
    int n1 = 0, n2 = 0;
    if (!x || EVP_DecryptInit_ex(x.get(), EVP_aes_256_cbc(), nullptr, u8(key.str()), u8(vector.str())) != 1 ||
        EVP_DecryptUpdate(x.get(), reinterpret_cast<uint8_t*>(p.b.data()), &n1, u8(c), static_cast<int>(c.size())) != 1 ||
        EVP_DecryptFinal_ex(x.get(), reinterpret_cast<uint8_t*>(p.b.data()) + n1, &n2) != 1)
      return 0;
    *plain = p.b.substr(0, static_cast<size_t>(n1 + n2));
    return 1;
  }

  int EncryptWithSeed(const CStringA& seed, const CStringA& plain, CStringA* cipher) override {
    if (!cipher) return 0;
    cipher->Empty();
    secret k;
    const bytes nonce = nonce12();
    bytes ct, tag;
    if (seed.IsEmpty() || nonce.empty() || !hkdf(seed.str(), bytes(), kSeedInfo, 32, &k.b) ||
        !gcm_seal(k.b, nonce, kSeedInfo, plain.view(), &ct, &tag))
      return 0;
    CStringA framed(nonce + ct + tag);
    return Base64Encode(framed, cipher);
  }
  int DecryptWithSeed(const CStringA& seed, const CStringA& cipher, CStringA* plain) override {
    if (!plain) return 0;
    plain->Empty();
    std::string raw;
    const std::string_view text = cipher.view();
    // Standard base64 only (the decoder also takes the URL alphabet, which this form never has).
    if (seed.IsEmpty() || text.find_first_of("-_") != std::string_view::npos ||
        !base64url_decode(text, &raw) || raw.size() < 12 + 16)
      return 0;
    secret k, p;
    const std::string_view all(raw);
    if (!hkdf(seed.str(), bytes(), kSeedInfo, 32, &k.b) ||
        !gcm_open(k.b, bytes(all.substr(0, 12)), kSeedInfo, all.substr(12, all.size() - 28),
                  all.substr(all.size() - 16), &p))
      return 0;
    *plain = p.b;
    return 1;
  }

 private:
  // The peer certificate (chained to the roots) and the pair's DH value. Holds mu_.
  // With a JID, the peer certificate must also name that user (subject CN the bare JID): a key
  // is wrapped for, and taken from, the user the action names only.
  bool pair_dh(std::string_view peer_pem, EVP_PKEY* mine, const char* info, secret* dh, x509_ptr* peer_out,
               std::string_view peer_jid = {}, bool check_jid = false, X509* my_cert = nullptr) {
    const bool current = my_cert == nullptr || my_cert == cert_.get();
    if (my_cert == nullptr) my_cert = cert_.get();
    if (!my_cert || !mine || !roots_) return false;
    const verified_cert* peer = verified(peer_pem);
    if (peer == nullptr) return false;
    if (check_jid && !names_user(peer->cert.get(), peer_jid)) return false;
    EVP_PKEY* peer_key = X509_get0_pubkey(peer->cert.get());
    secret z;
    if (!peer_key || !ecdh(mine, peer_key, &z)) return false;
    const bytes older = current ? bytes() : der(my_cert);
    const bytes& a = current ? cert_der_ : older;
    const bytes& b = peer->der;
    const bytes salt = sha256(a < b ? a + b : b + a);
    if (!hkdf(z.b, salt, info, 32, &dh->b)) return false;
    X509_up_ref(peer->cert.get());
    peer_out->reset(peer->cert.get());
    return true;
  }
  // A cached value still needs a certificate that chains. Holds mu_.
  bool v2_cached_dh_usable(std::string_view peer_pem, EVP_PKEY* mine, const bytes& dh) {
    return cert_ && mine && dh.size() == 32 && roots_ && verified(peer_pem) != nullptr;
  }
  bool v2_dh(std::string_view peer_pem, EVP_PKEY* mine, CipherBlock* b, secret* dh, X509* my_cert = nullptr) {
    if (!b->text.IsEmpty()) {
      if (!v2_cached_dh_usable(peer_pem, mine, b->text.str())) return false;
      dh->b = b->text.str();
      return true;
    }
    x509_ptr peer;
    return pair_dh(peer_pem, mine, "orva-e2e-v2-dh", dh, &peer, {}, false, my_cert);
  }
  // Exactly one subject CN, equal to the JID without its resource (a non-empty user).
  static bool names_user(X509* x, std::string_view jid) {
    const std::string_view bare = jid.substr(0, jid.find('/'));
    X509_NAME* name = X509_get_subject_name(x);
    if (bare.empty() || name == nullptr) return false;
    const int at = X509_NAME_get_index_by_NID(name, NID_commonName, -1);
    if (at < 0 || X509_NAME_get_index_by_NID(name, NID_commonName, at) >= 0) return false;
    unsigned char* utf8 = nullptr;
    const int n = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, at)));
    if (n < 0 || utf8 == nullptr) return false;
    const bool same = std::string_view(reinterpret_cast<const char*>(utf8), static_cast<size_t>(n)) == bare;
    OPENSSL_free(utf8);
    return same;
  }
  // A peer certificate that chains to the roots now: the one verified earlier from the same PEM
  // bytes while every certificate of its chain is still in its validity span, else the PEM is
  // read and verified (and kept on success only). Verifying the chain costs several times the
  // key agreement itself, and a session key is bound for the same certificates again and again.
  // Null when the PEM is unreadable or does not chain. Holds mu_.
  const verified_cert* verified(std::string_view pem) {
    if (!roots_) return nullptr;
    const time_t now = static_cast<time_t>(plat::clock::real_time_us() / 1000000);
    auto found = verified_.find(pem);
    if (found != verified_.end()) {
      if (found->second.not_before <= now && now <= found->second.not_after) return &found->second;
      verified_.erase(found);
    }
    x509_ptr x = read_cert(pem);
    verified_cert entry;
    if (!x || !chains(x.get(), now, &entry.not_before, &entry.not_after)) return nullptr;
    entry.der = der(x.get());
    if (entry.der.empty()) return nullptr;
    entry.cert = std::move(x);
    if (verified_.size() >= kMaxVerified) verified_.clear();
    return &verified_.emplace(std::string(pem), std::move(entry)).first->second;
  }
  // X509_verify_cert at `now`; on success the span in which every certificate of the chain is
  // valid (the latest notBefore, the earliest notAfter).
  bool chains(X509* x, time_t now, time_t* not_before, time_t* not_after) {
    std::unique_ptr<X509_STORE_CTX, deleter<X509_STORE_CTX, X509_STORE_CTX_free>> c(X509_STORE_CTX_new());
    if (!c || X509_STORE_CTX_init(c.get(), roots_.get(), x, nullptr) != 1) return false;
    X509_STORE_CTX_set_time(c.get(), 0, now);
    if (X509_verify_cert(c.get()) != 1) return false;
    STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(c.get());
    if (chain == nullptr || sk_X509_num(chain) == 0) return false;
    *not_before = now;
    *not_after = now;
    bool first = true;
    for (int i = 0; i < sk_X509_num(chain); ++i) {
      X509* link = sk_X509_value(chain, i);
      time_t from = 0, until = 0;
      if (!to_time(X509_get0_notBefore(link), &from) || !to_time(X509_get0_notAfter(link), &until)) return false;
      *not_before = first ? from : std::max(*not_before, from);
      *not_after = first ? until : std::min(*not_after, until);
      first = false;
    }
    return *not_before <= now && now <= *not_after;
  }
  static bool to_time(const ASN1_TIME* t, time_t* out) {
    struct tm tm {};
    if (t == nullptr || ASN1_TIME_to_tm(t, &tm) != 1) return false;
    *out = timegm(&tm);
    return true;
  }
  static bool wrap_v1(const bytes& dh, const bytes& key, bytes* out) {
    secret k;
    const bytes nonce = nonce12();
    bytes ct, tag;
    if (nonce.empty() || !hkdf(dh, bytes(), "orva-e2e-v1-wrap", 32, &k.b) ||
        !gcm_seal(k.b, nonce, "orva-e2e-v1-key", key, &ct, &tag))
      return false;
    *out = nonce + ct + tag;
    return true;
  }
  static bool unwrap_v1(const bytes& dh, const bytes& w, secret* key) {
    secret k;
    if (w.size() < 28 || !hkdf(dh, bytes(), "orva-e2e-v1-wrap", 32, &k.b)) return false;
    return gcm_open(k.b, w.substr(0, 12), "orva-e2e-v1-key", std::string_view(w).substr(12, w.size() - 28),
                    std::string_view(w).substr(w.size() - 16), key);
  }
  // Built in one buffer: these are made once per copy of a key and once per message.
  static bytes key_ad(const KeyCipherRequest& r) {
    bytes out;
    key_ad_into(r, &out);
    return out;
  }
  // key_ad into `out` (its buffer reused).
  static void key_ad_into(const KeyCipherRequest& r, bytes* to) {
    static constexpr std::string_view kLabel = "orva-e2e-v2-key";
    bytes& out = *to;
    out.clear();
    out.reserve(20 + kLabel.size() + r.senderCsn.str().size() + r.receiverCsn.str().size() + r.keyId.str().size() +
                r.threadId.str().size());
    append_lp(out, kLabel);
    append_lp(out, r.senderCsn.view());
    append_lp(out, r.receiverCsn.view());
    append_lp(out, r.keyId.view());
    append_lp(out, r.threadId.view());
  }
  static bytes msg_ad(const CipheredMessageContext& c) {
    static constexpr std::string_view kLabel = "orva-e2e-v2-msg";
    char version[16];
    const auto written = std::to_chars(version, version + sizeof version, c.recordVersion);
    bytes out;
    out.reserve(20 + kLabel.size() + 12 + c.senderJid.str().size() + c.keyId.str().size() + c.threadId.str().size());
    append_lp(out, kLabel);
    append_lp(out, std::string_view(version, static_cast<size_t>(written.ptr - version)));
    append_lp(out, c.senderJid.view());
    append_lp(out, c.keyId.view());
    append_lp(out, c.threadId.view());
    return out;
  }

  struct pem_hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
  };
  // --- derived keys kept for reuse ---
  // Every copy of a session key is sealed under a key derived from the pair's DH value, and
  // every message under one derived from its session key: deriving costs four digests, more
  // than sealing a key, and a session key is bound, and its messages opened, again and again.
  // Both caches are keyed by the secret that derives them (a different DH value or session key
  // is a miss), hold their entries wiped when they go, and are wiped at UserCertStore_Reset
  // and with the utility.

  // The wrap key of a DH value (32 bytes; anything else is derived every time), and its entry
  // in the cache (null when not kept). Holds mu_.
  bool v2_wrap_key(const bytes& dh, secret* out, wrap_entry** entry = nullptr) {
    if (entry != nullptr) *entry = nullptr;
    if (dh.size() == key32{}.size()) {
      key32 id;
      std::memcpy(id.data(), dh.data(), id.size());
      auto found = wrap_keys_.find(id);
      OPENSSL_cleanse(id.data(), id.size());
      if (found != wrap_keys_.end()) {
        ++wrap_hits_;
        out->b.assign(reinterpret_cast<const char*>(found->second.key.data()), found->second.key.size());
        if (entry != nullptr) *entry = &found->second;
        return true;
      }
    }
    ++wrap_misses_;
    if (!hkdf(dh, bytes(), "orva-e2e-v2-key", 32, &out->b)) return false;
    if (dh.size() != key32{}.size()) return true;
    if (wrap_keys_.size() >= kMaxWrapKeys) wipe_wrap_keys();
    key32 id;
    std::memcpy(id.data(), dh.data(), id.size());
    wrap_entry& kept = wrap_keys_[id];
    std::memcpy(kept.key.data(), out->b.data(), kept.key.size());
    OPENSSL_cleanse(id.data(), id.size());
    if (entry != nullptr) *entry = &kept;
    return true;
  }
  // The context that seals a copy under the wrap key of `dh`: the cached key's own keyed one
  // (`key` left empty: only the nonce is to be set), else the shared context with the wrap key
  // in `key` to key it with. A kept key gets its context on its second copy (a key used once
  // does not pay for a context), while fewer than kMaxWrapContexts are kept. Holds mu_.
  bool v2_wrap_seal(const bytes& dh, EVP_CIPHER_CTX** c, secret* key) {
    if (dh.size() == key32{}.size()) {
      // The common case first, without copying the wrap key out.
      key32 id;
      std::memcpy(id.data(), dh.data(), id.size());
      auto found = wrap_keys_.find(id);
      OPENSSL_cleanse(id.data(), id.size());
      if (found != wrap_keys_.end() && found->second.seal) {
        ++wrap_hits_;
        *c = found->second.seal.get();
        return true;
      }
    }
    wrap_entry* entry = nullptr;
    const uint64_t hits = wrap_hits_;
    if (!v2_wrap_key(dh, key, &entry)) return false;
    if (entry != nullptr && entry->seal) {
      key->wipe();
      *c = entry->seal.get();
      return true;
    }
    if (entry != nullptr && wrap_hits_ != hits && wrap_contexts_ < kMaxWrapContexts) {
      ctx_ptr keyed = gcm_context(true);
      if (keyed && EVP_CipherInit_ex(keyed.get(), nullptr, nullptr, u8(key->b), nullptr, 1) == 1) {
        entry->seal = std::move(keyed);
        ++wrap_contexts_;
        key->wipe();
        *c = entry->seal.get();
        return true;
      }
    }
    if (!wrap_seal_) wrap_seal_ = gcm_context(true);
    *c = wrap_seal_.get();
    return *c != nullptr;
  }
  // Holds mu_. Freeing a context wipes its key schedule.
  void wipe_wrap_keys() {
    for (auto& [id, value] : wrap_keys_) {
      OPENSSL_cleanse(const_cast<uint8_t*>(id.data()), id.size());
      OPENSSL_cleanse(value.key.data(), value.key.size());
    }
    wrap_keys_.clear();
    wrap_contexts_ = 0;
  }

  // A context keyed with the message key of `key` (32 bytes) for one direction, taken out of
  // the cache (a thread using it alone) or made; null when it cannot be made. Given back
  // with give_back_message_context, which drops it if the caches were wiped meanwhile.
  ctx_ptr take_message_context(std::string_view key, bool enc, uint64_t* generation) {
    {
      std::lock_guard<std::mutex> l(msg_mu_);
      *generation = msg_generation_;
      for (size_t i = 0; i < msg_contexts_.size(); ++i) {
        keyed_context& e = msg_contexts_[i];
        if (e.enc != enc || CRYPTO_memcmp(e.id.data(), key.data(), e.id.size()) != 0) continue;
        ctx_ptr c = std::move(e.ctx);
        OPENSSL_cleanse(e.id.data(), e.id.size());
        if (i + 1 != msg_contexts_.size()) e = std::move(msg_contexts_.back());
        msg_contexts_.pop_back();
        ++msg_hits_;
        return c;
      }
      ++msg_misses_;
    }
    secret k;
    if (!hkdf(key, bytes(), "orva-e2e-v2-msg", 32, &k.b)) return ctx_ptr();
    ctx_ptr c = gcm_context(enc);
    if (c && EVP_CipherInit_ex(c.get(), nullptr, nullptr, u8(k.b), nullptr, enc ? 1 : 0) != 1) c.reset();
    return c;
  }
  void give_back_message_context(std::string_view key, bool enc, ctx_ptr c, uint64_t generation) {
    if (!c || key.size() != key32{}.size()) return;
    std::lock_guard<std::mutex> l(msg_mu_);
    if (generation != msg_generation_) return;  // wiped meanwhile: the context goes (and is wiped)
    if (msg_contexts_.size() >= kMaxMessageContexts) {
      auto oldest = std::min_element(msg_contexts_.begin(), msg_contexts_.end(),
                                     [](const keyed_context& x, const keyed_context& y) { return x.used < y.used; });
      OPENSSL_cleanse(oldest->id.data(), oldest->id.size());
      *oldest = std::move(msg_contexts_.back());
      msg_contexts_.pop_back();
    }
    keyed_context e;
    std::memcpy(e.id.data(), key.data(), e.id.size());
    e.enc = enc;
    e.ctx = std::move(c);
    e.used = ++msg_clock_;
    msg_contexts_.push_back(std::move(e));
  }
  void wipe_message_contexts() {
    std::lock_guard<std::mutex> l(msg_mu_);
    for (keyed_context& e : msg_contexts_) OPENSSL_cleanse(e.id.data(), e.id.size());
    msg_contexts_.clear();  // freeing a context wipes its key schedule
    ++msg_generation_;
  }

 public:
  ~crypto_util() {
    {
      std::lock_guard<std::mutex> l(mu_);
      wipe_wrap_keys();
    }
    wipe_message_contexts();
  }
  outside::jvt::testing::crypto_cache_counts cache_counts() {
    outside::jvt::testing::crypto_cache_counts n;
    {
      std::lock_guard<std::mutex> l(mu_);
      n.wrap_keys = wrap_keys_.size();
      n.wrap_contexts = wrap_contexts_;
      n.wrap_hits = wrap_hits_;
      n.wrap_misses = wrap_misses_;
    }
    std::lock_guard<std::mutex> l(msg_mu_);
    n.message_contexts = msg_contexts_.size();
    n.message_hits = msg_hits_;
    n.message_misses = msg_misses_;
    return n;
  }

 private:
  using key32 = std::array<uint8_t, 32>;
  struct key32_hash {
    // The ids are DH values: uniformly random already.
    size_t operator()(const key32& k) const {
      size_t h;
      std::memcpy(&h, k.data(), sizeof h);
      return h;
    }
  };
  static constexpr size_t kMaxWrapKeys = 16384;
  // A keyed GCM context is about a kilobyte: a few thousand devices' worth.
  static constexpr size_t kMaxWrapContexts = 4096;
  std::unordered_map<key32, wrap_entry, key32_hash> wrap_keys_;  // under mu_
  size_t wrap_contexts_ = 0;                                      // of wrap_keys_' entries, under mu_
  uint64_t wrap_hits_ = 0, wrap_misses_ = 0;
  ctx_ptr wrap_seal_;  // under mu_, keyed again for every copy whose key has no context
  bytes ad_;           // under mu_, a copy's additional data

  struct keyed_context {
    key32 id{};  // the session key
    bool enc = false;
    ctx_ptr ctx;
    uint64_t used = 0;
  };
  static constexpr size_t kMaxMessageContexts = 32;
  std::mutex msg_mu_;
  std::vector<keyed_context> msg_contexts_;
  uint64_t msg_generation_ = 0, msg_clock_ = 0, msg_hits_ = 0, msg_misses_ = 0;

  // Peer certificates that chained, by their PEM bytes; dropped with the roots.
  static constexpr size_t kMaxVerified = 16384;
  std::unordered_map<std::string, verified_cert, pem_hash, std::equal_to<>> verified_;
  std::mutex mu_;
  store_ptr roots_;
  bytes cert_der_;  // DER of cert_
  x509_ptr cert_;
  pkey_ptr key_;
  int mode_ = 0;
};

}  // namespace

IOrvaCryptoUtil* GetOrvaCryptoUtil() {
  static auto* u = new crypto_util;  // the process's one; never destroyed
  return u;
}

}  // namespace Jvt

namespace outside::jvt::testing {

crypto_cache_counts crypto_caches(Jvt::IOrvaCryptoUtil* util) {
  auto* u = dynamic_cast<Jvt::crypto_util*>(util);
  return u != nullptr ? u->cache_counts() : crypto_cache_counts();
}

std::shared_ptr<Jvt::IOrvaCryptoUtil> new_crypto_util() {
  return std::shared_ptr<Jvt::IOrvaCryptoUtil>(new Jvt::crypto_util, [](Jvt::IOrvaCryptoUtil* u) {
    delete static_cast<Jvt::crypto_util*>(u);
  });
}

}  // namespace outside::jvt::testing
