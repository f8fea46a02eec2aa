#include "skylent/server/pairing/ed25519.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstring>
#include <memory>

namespace {

struct pkey_free {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct md_ctx_free {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct pkey_ctx_free {
  void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
using pkey_ptr = std::unique_ptr<EVP_PKEY, pkey_free>;

pkey_ptr private_key(int type, const uint8_t* bytes) {
  return pkey_ptr(EVP_PKEY_new_raw_private_key(type, nullptr, bytes, 32));
}

}  // namespace

const uint8_t x25519_base_point[32] = {9};

void ed25519_derive_public_key(const uint8_t* seed, uint8_t* public_key) {
  std::memset(public_key, 0, 32);
  pkey_ptr key = private_key(EVP_PKEY_ED25519, seed);
  size_t length = 32;
  if (key) EVP_PKEY_get_raw_public_key(key.get(), public_key, &length);
}

void ed25519_sign(uint8_t* signature, const uint8_t* message, uint32_t message_length,
                  const uint8_t* seed, const uint8_t* /*public_key*/) {
  std::memset(signature, 0, 64);
  pkey_ptr key = private_key(EVP_PKEY_ED25519, seed);
  std::unique_ptr<EVP_MD_CTX, md_ctx_free> ctx(EVP_MD_CTX_new());
  if (!key || !ctx) return;
  size_t length = 64;
  if (EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestSign(ctx.get(), signature, &length, message, message_length) != 1) {
    std::memset(signature, 0, 64);
  }
}

int ed25519_verify(const uint8_t* message, uint32_t message_length, const uint8_t* public_key,
                   const uint8_t* signature) {
  pkey_ptr key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, public_key, 32));
  std::unique_ptr<EVP_MD_CTX, md_ctx_free> ctx(EVP_MD_CTX_new());
  if (!key || !ctx) return -1;
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return -1;
  return EVP_DigestVerify(ctx.get(), signature, 64, message, message_length) == 1 ? 0 : -1;
}

int x25519(uint8_t* out, const uint8_t* scalar, const uint8_t* u) {
  std::memset(out, 0, 32);
  pkey_ptr mine = private_key(EVP_PKEY_X25519, scalar);
  if (!mine) return 0;
  if (std::memcmp(u, x25519_base_point, 32) == 0) {
    size_t length = 32;
    if (EVP_PKEY_get_raw_public_key(mine.get(), out, &length) != 1) std::memset(out, 0, 32);
    return 0;
  }
  pkey_ptr peer(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, u, 32));
  std::unique_ptr<EVP_PKEY_CTX, pkey_ctx_free> ctx(EVP_PKEY_CTX_new(mine.get(), nullptr));
  size_t length = 32;
  if (!peer || !ctx || EVP_PKEY_derive_init(ctx.get()) != 1 ||
      EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) != 1 ||
      EVP_PKEY_derive(ctx.get(), out, &length) != 1 || length != 32) {
    std::memset(out, 0, 32);
  }
  return 0;
}

bool x25519_is_zero(const uint8_t* value) {
  uint8_t acc = 0;
  for (int i = 0; i < 32; ++i) acc |= value[i];
  return acc == 0;
}
