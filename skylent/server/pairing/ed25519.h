// Ed25519 (RFC 8032, pure form) and X25519 (RFC 7748) for the receiver's identity and the
// pair-verify key agreement, over OpenSSL's raw-key EVP interface: deterministic, constant-time
// in the secret inputs, nothing kept between calls. All values are 32-byte arrays (signatures
// 64 bytes) in the RFCs' encodings.
#pragma once

#include <cstdint>

// The Ed25519 public key of a 32-byte seed.
void ed25519_derive_public_key(const uint8_t* seed, uint8_t* public_key);

// Signs message with the seed. public_key must be the seed's own key: OpenSSL derives the key
// from the seed itself, so a different one passed here is not used.
void ed25519_sign(uint8_t* signature, const uint8_t* message, uint32_t message_length,
                  const uint8_t* seed, const uint8_t* public_key);

// 0 when signature is a valid signature of message under public_key, else -1 (a key that is no
// curve point included).
int ed25519_verify(const uint8_t* message, uint32_t message_length, const uint8_t* public_key,
                   const uint8_t* signature);

// out = X25519(scalar, u). 0 on success. A u of small order gives an all-zero result, which
// OpenSSL refuses: out is then 32 zero bytes and the result is still 0, so callers that must
// refuse a zero shared secret test the bytes (x25519_is_zero).
int x25519(uint8_t* out, const uint8_t* scalar, const uint8_t* u);

// True when the 32 bytes are all zero (constant time).
bool x25519_is_zero(const uint8_t* value);

// The X25519 base point (u = 9).
extern const uint8_t x25519_base_point[32];
