// plat::fairplay - the key-exchange module of mirroring senders: the fp-setup handshake, the
// opening of wrapped stream keys and the turning of mirroring packets into frame bytes. One
// C-level interface of four operations over a per-session context that the caller holds.
//
// The stand-in here holds no scheme yet: init succeeds, and setup, open_key and decode answer
// failure.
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

// Turns one mirroring packet (128-byte header and payload) into frame bytes at out. key: the
// stream's 16-byte AES-128 key; state (32 bytes) and the two counters are kept by the caller
// between packets; iv the stream's 16-byte IV. *room: bytes free at out on entry, bytes produced
// on return; *complete: whether the frame is complete. 0 on success.
int decode(context_t* ctx, const uint8_t* key, uint8_t* state, const uint8_t* iv,
           uint32_t* counter0, uint32_t* counter1, const uint8_t* packet, size_t packet_length,
           uint8_t* out, size_t* room, bool* complete);

}  // namespace plat::fairplay

PLAT_API_END
