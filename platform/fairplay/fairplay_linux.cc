#include "platform/fairplay/fairplay.h"

#include <cstring>

namespace plat::fairplay {

bool init(context_t* ctx) {
  if (!ctx) return false;
  std::memset(ctx, 0, sizeof *ctx);
  return true;
}

bool setup(context_t* ctx, const uint8_t* request, size_t, uint8_t* reply, size_t) {
  (void)ctx;
  (void)request;
  (void)reply;
  return false;
}

bool open_key(context_t*, const uint8_t*, size_t, uint8_t** out, size_t* out_length) {
  if (out) *out = nullptr;
  if (out_length) *out_length = 0;
  return false;
}

int decode(context_t*, const uint8_t*, uint8_t*, const uint8_t*, uint32_t*, uint32_t*,
           const uint8_t*, size_t, uint8_t*, size_t* room, bool* complete) {
  if (room) *room = 0;
  if (complete) *complete = false;
  return 1;
}

}  // namespace plat::fairplay
