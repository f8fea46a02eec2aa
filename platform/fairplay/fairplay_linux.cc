// The stand-in key exchange (docs/fairplay-standin.md): nonces in fp-setup, a session key from
// both steps, wrapped keys sealed with AES-128-GCM under it, packets in AES-128-CTR.
#include "platform/fairplay/fairplay.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdlib>
#include <cstring>

namespace plat::fairplay {
namespace {

constexpr uint8_t kSetupMagic[4] = {'S', 'K', 'F', 'P'};
constexpr uint8_t kKeyMagic[4] = {'S', 'K', 'F', 'K'};
// Where the context keeps what the steps built.
constexpr size_t kSenderNonce = 0;     // 12 bytes
// Must directly follow the sender nonce: setup copies, compares and hashes the two as one run of
// 28 bytes from the start of state.
constexpr size_t kReceiverNonce = 12;  // 16 bytes
constexpr size_t kSessionKey = 32;     // 16 bytes

// Hashes a followed by b as one message, without joining them in a buffer. out32 must have room
// for 32 bytes.
bool sha256(const uint8_t* a, size_t an, const uint8_t* b, size_t bn, uint8_t* out32) {
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  if (!md) return false;
  unsigned int n = 0;
  const bool ok = EVP_DigestInit_ex(md, EVP_sha256(), nullptr) == 1 && EVP_DigestUpdate(md, a, an) == 1 &&
                  EVP_DigestUpdate(md, b, bn) == 1 && EVP_DigestFinal_ex(md, out32, &n) == 1;
  EVP_MD_CTX_free(md);
  return ok;
}

// Adds one to a 16-byte big-endian number, as CTR mode counts: a block ending in 00 FF becomes 01
// 00. The carry stops at the first byte that does not wrap to zero.
void next_counter(uint8_t* block) {
  for (int i = 15; i >= 0; --i) {
    if (++block[i] != 0) break;
  }
}

}  // namespace

bool init(context_t* ctx) {
  if (!ctx) return false;
  // Leaves step at 0, so a step 2 request and open_key are refused until setup has run.
  OPENSSL_cleanse(ctx, sizeof *ctx);
  return true;
}

bool setup(context_t* ctx, const uint8_t* request, size_t request_length, uint8_t* reply,
           size_t reply_length) {
  if (!ctx || !request || !reply) return false;
  if (request_length < 4 || std::memcmp(request, kSetupMagic, 4) != 0) return false;
  // The pair of lengths selects the step. Step 1 may come again at any time: it draws a new
  // receiver nonce and sets step back to 1, which shuts open_key until step 2 is repeated.
  if (request_length == 16 && reply_length == 142) {
    // Step 1: magic, the sender's 12-byte nonce. Reply: magic, both nonces, zeros.
    std::memcpy(ctx->state + kSenderNonce, request + 4, 12);
    if (RAND_bytes(ctx->state + kReceiverNonce, 16) != 1) return false;
    std::memset(reply, 0, reply_length);
    std::memcpy(reply, kSetupMagic, 4);
    std::memcpy(reply + 4, ctx->state, 28);
    ctx->step = 1;
    return true;
  }
  if (request_length == 164 && reply_length == 32) {
    // Step 2: magic, both nonces, 132 bytes of the sender's material. Reply: magic, both nonces.
    if (ctx->step != 1 && ctx->step != 2) return false;
    // The sender has to echo both nonces from step 1, which ties this request to the current
    // handshake. The request adds up as 4 + 28 + 132 = 164 bytes.
    if (CRYPTO_memcmp(request + 4, ctx->state, 28) != 0) return false;
    uint8_t digest[32];
    if (!sha256(ctx->state, 28, request + 32, 132, digest)) return false;
    // The session key is the first half of the 32-byte digest. It has to be in place before step
    // becomes 2, the value open_key waits for.
    std::memcpy(ctx->state + kSessionKey, digest, 16);
    OPENSSL_cleanse(digest, sizeof digest);
    std::memcpy(reply, kSetupMagic, 4);
    std::memcpy(reply + 4, ctx->state, 28);
    ctx->step = 2;
    return true;
  }
  return false;
}

bool open_key(context_t* ctx, const uint8_t* wrapped, size_t wrapped_length, uint8_t** out,
              size_t* out_length) {
  if (out) *out = nullptr;
  if (out_length) *out_length = 0;
  if (!ctx || !wrapped || !out || !out_length || ctx->step != 2 || wrapped_length != 72) return false;
  // magic (4), zeros (24): additional data; nonce (12), sealed key (16), tag (16).
  if (std::memcmp(wrapped, kKeyMagic, 4) != 0) return false;
  // Offsets in the 72 bytes: additional data 0 to 27, nonce at 28, sealed key at 40, tag at 56.
  auto* key = static_cast<uint8_t*>(std::malloc(16));
  if (!key) return false;
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  int n = 0, tail = 0;
  uint8_t tag[16];
  std::memcpy(tag, wrapped + 56, 16);
  // The order is fixed by GCM in OpenSSL: cipher, nonce length, key and nonce, additional data
  // (null output), sealed bytes, tag, and last the final call, which fails when the tag does not
  // match.
  const bool ok = c && EVP_DecryptInit_ex(c, EVP_aes_128_gcm(), nullptr, nullptr, nullptr) == 1 &&
                  EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) == 1 &&
                  EVP_DecryptInit_ex(c, nullptr, nullptr, ctx->state + kSessionKey, wrapped + 28) == 1 &&
                  EVP_DecryptUpdate(c, nullptr, &n, wrapped, 28) == 1 &&
                  EVP_DecryptUpdate(c, key, &n, wrapped + 40, 16) == 1 && n == 16 &&
                  EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_TAG, 16, tag) == 1 &&
                  EVP_DecryptFinal_ex(c, key + 16, &tail) == 1;
  EVP_CIPHER_CTX_free(c);
  if (!ok) {
    // The update call writes decrypted bytes before the tag is checked, so they are wiped when a
    // later step fails.
    OPENSSL_cleanse(key, 16);
    std::free(key);
    return false;
  }
  *out = key;
  *out_length = 16;
  return true;
}

int decode(context_t* ctx, const void* cipher, uint8_t* state, const uint8_t* iv,
           uint32_t* counter0, uint32_t* counter1, const uint8_t* packet, size_t packet_length,
           uint8_t* out, size_t* room, bool* complete) {
  if (!ctx || !cipher || !state || !iv || !counter0 || !counter1 || !packet || !room || !complete) return 1;
  if (packet_length < kHeaderSize) return 1;
  const size_t n = packet_length - kHeaderSize;
  // Checked before state or the counters change, so the caller can repeat the packet with a larger
  // buffer.
  if (n > *room) return 2;
  if (n && !out) return 1;
  auto* c = static_cast<EVP_CIPHER_CTX*>(const_cast<void*>(cipher));
  // state: the next counter block (16), the keystream block in use (16); counter0: bytes of
  // that block used (0 before the first packet), counter1: blocks made.
  if (*counter0 == 0) {
    // Marks the keystream block as fully used, so the loop below takes nothing from it and the
    // first byte uses the encrypted IV.
    std::memcpy(state, iv, 16);
    *counter0 = 16;
  }
  const uint8_t* in = packet + kHeaderSize;
  size_t i = 0;
  // The keystream runs on across packets. After a first payload of 20 bytes, counter0 is 4, and
  // the next packet starts with the 12 bytes left in state[20] to state[31].
  for (; i < n && *counter0 < 16; ++i) out[i] = in[i] ^ state[16 + (*counter0)++];
  uint8_t blocks[64 * 16], stream[64 * 16];
  while (n - i >= 16) {
    // Encrypts up to 64 counter blocks per call. A block-aligned payload of 1100 bytes takes 64
    // blocks (1024 bytes), then 4 more (64), and leaves 12 bytes for the tail.
    const size_t count = ((n - i) / 16) < 64 ? (n - i) / 16 : 64;
    for (size_t b = 0; b < count; ++b) {
      std::memcpy(blocks + b * 16, state, 16);
      next_counter(state);
    }
    int made = 0;
    if (EVP_EncryptUpdate(c, stream, &made, blocks, static_cast<int>(count * 16)) != 1 ||
        made != static_cast<int>(count * 16)) {
      return 1;
    }
    for (size_t k = 0; k < count * 16; ++k) out[i + k] = in[i + k] ^ stream[k];
    i += count * 16;
    *counter1 += static_cast<uint32_t>(count);
  }
  if (i < n) {
    int made = 0;
    // The tail's keystream block goes into the second half of state, where its unused bytes wait
    // for the next packet.
    if (EVP_EncryptUpdate(c, state + 16, &made, state, 16) != 1 || made != 16) return 1;
    next_counter(state);
    ++*counter1;
    *counter0 = 0;
    for (; i < n; ++i) out[i] = in[i] ^ state[16 + (*counter0)++];
  }
  *room = n;
  *complete = (packet[kFrameEndByte] & 1) != 0;
  return 0;
}

}  // namespace plat::fairplay
