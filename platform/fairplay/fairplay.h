// plat::fairplay - the key-exchange module of mirroring senders: the fp-setup handshake, the
// opening of wrapped stream keys and the turning of mirroring packets into frame bytes. One
// C-level interface of four operations over a per-session context that the caller holds.
//
// STAND-IN: the scheme here is our own (docs/fairplay-standin.md); it protects nothing, and real senders cannot use it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/api.h"

PLAT_API_BEGIN

namespace plat::fairplay {

// The per-session context (opaque to callers; zeroed by init).
struct context_t {
  uint8_t state[256];
  uint32_t step;
};

// Prepares the context: true on success.
bool init(context_t* ctx);

// One fp-setup step: the request body (16 or 164 bytes) in, the reply (reply_length bytes: 142
// or 32) into reply. True when reply holds the reply.
bool setup(context_t* ctx, const uint8_t* request, size_t request_length, uint8_t* reply,
           size_t reply_length);

// Opens a 72-byte wrapped key: true with a buffer from malloc in *out (the caller frees it with
// free) and its length in *out_length.
bool open_key(context_t* ctx, const uint8_t* wrapped, size_t wrapped_length, uint8_t** out,
              size_t* out_length);

// Turns one mirroring packet (128-byte header and payload) into frame bytes at out. cipher: the
// stream's AES-128-ECB encryption context (an EVP_CIPHER_CTX the caller made once from the stream
// key); state (32 bytes) and the two counters are kept by the caller between packets and zeroed
// at every key set-up; iv the stream's 16-byte IV. *room: bytes free at out on entry, bytes
// produced on return; *complete: whether the frame is complete. 0 on success; non-zero, with
// nothing written, when the payload does not fit in *room.
int decode(context_t* ctx, const void* cipher, uint8_t* state, const uint8_t* iv,
           uint32_t* counter0, uint32_t* counter1, const uint8_t* packet, size_t packet_length,
           uint8_t* out, size_t* room, bool* complete);

// The stand-in's wire constants (the test sender builds the same messages).
constexpr size_t kHeaderSize = 128;
// Header byte that carries the last-packet-of-a-frame mark (bit 0).
constexpr size_t kFrameEndByte = 4;

}  // namespace plat::fairplay

PLAT_API_END
