// The sender's side of the key-exchange stand-in (docs/fairplay-standin.md), for tests and fuzz
// targets that open a mirroring session in-process: both fp-setup requests, the session key, and
// keys wrapped under it.
#pragma once

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace skylent_test {

class standin_sender {
 public:
  using bytes = std::vector<uint8_t>;

  bytes nonces;  // the sender's (12) and the receiver's (16)
  bytes session_key;

  // "SKFP" and a fresh sender nonce.
  bytes step1() {
    bytes b = {'S', 'K', 'F', 'P'};
    b.resize(16);
    RAND_bytes(b.data() + 4, 12);
    return b;
  }
  // Takes the nonces from the whole reply text (the 142 bytes at its end).
  bool take_reply1(const bytes& sent, const std::string& reply) {
    if (reply.size() < 142 || sent.size() < 16) return false;
    const std::string body = reply.substr(reply.size() - 142);
    if (body.compare(0, 4, "SKFP") != 0 || std::memcmp(body.data() + 4, sent.data() + 4, 12) != 0) return false;
    nonces.assign(body.begin() + 4, body.begin() + 32);
    return true;
  }
  // The second request; the session key follows from it.
  bytes step2() {
    bytes material(132);
    RAND_bytes(material.data(), 132);
    bytes in = nonces;
    in.insert(in.end(), material.begin(), material.end());
    uint8_t digest[32];
    unsigned int n = 0;
    EVP_Digest(in.data(), in.size(), digest, &n, EVP_sha256(), nullptr);
    session_key.assign(digest, digest + 16);
    bytes out = {'S', 'K', 'F', 'P'};
    out.insert(out.end(), nonces.begin(), nonces.end());
    out.insert(out.end(), material.begin(), material.end());
    return out;
  }
  // A 16-byte key wrapped for this session (72 bytes); empty on failure.
  bytes wrap(const bytes& key) const {
    if (key.size() != 16 || session_key.size() != 16) return {};
    bytes w(72, 0);
    std::memcpy(w.data(), "SKFK", 4);
    RAND_bytes(w.data() + 28, 12);
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    int n = 0;
    const bool ok = c && EVP_EncryptInit_ex(c, EVP_aes_128_gcm(), nullptr, session_key.data(), w.data() + 28) == 1 &&
                    EVP_EncryptUpdate(c, nullptr, &n, w.data(), 28) == 1 &&
                    EVP_EncryptUpdate(c, w.data() + 40, &n, key.data(), 16) == 1 &&
                    EVP_EncryptFinal_ex(c, w.data() + 56, &n) == 1 &&
                    EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_GET_TAG, 16, w.data() + 56) == 1;
    EVP_CIPHER_CTX_free(c);
    return ok ? w : bytes{};
  }
};

}  // namespace skylent_test
