/*
 * Puts Opus and SILK behind one table of decode, conceal, reset and info functions that take an
 * opaque context. Opus calls go to a libopus decoder running at 48000 Hz in mono; the SILK side
 * produces no samples and reports failure for packets of acceptable length. A create function
 * makes the context and the codec function stores its pointer in the table without owning it, so
 * the table must not be used for decoding after the matching free.
 */
#include "tivornplayback/codec_adapters.h"

#include <opus/opus.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "util/log.h"

namespace webrtc {
namespace {

struct opus_ctx_t {
  OpusDecoder* dec = nullptr;
  int channels = 1;  // the count it was created with
};

// The decoder's output folded to mono: a stereo decoder's left samples. This adapter only makes
// mono decoders, where libopus already mixes a stereo stream down.
void fold(int16_t* out, int n, int channels) {
  if (channels != 2) return;
  for (int i = 0; i < n; ++i) out[i] = out[2 * i];
}

struct silk_ctx_t {
  uint8_t* state = nullptr;  // the decoder state (13680 bytes)
  int32_t api_rate = 32000;
  int32_t frame_size = 0;
  int32_t frames_per_packet = 1;
  int32_t more_frames = 0;
  int32_t lbrr_offset = 0;
  bool reported = false;  // "not supported" is logged once per engine
};

constexpr size_t kSilkStateBytes = 13680;

}  // namespace

void* opus_adapter_create() {
  auto* c = new (std::nothrow) opus_ctx_t;
  if (!c) return nullptr;
  int err = 0;
  c->dec = opus_decoder_create(48000, 1, &err);
  if (!c->dec || err != OPUS_OK) {
    delete c;
    return nullptr;
  }
  return c;
}

void opus_adapter_free(void* ctx) {
  auto* c = static_cast<opus_ctx_t*>(ctx);
  if (!c) return;
  opus_decoder_destroy(c->dec);
  delete c;
}

tivorn_codec_t opus_codec(void* ctx) {
  return {opus_decode, opus_decode_with_type, opus_conceal, opus_reset, opus_get_info, ctx, 48000, 1, 113};
}

int opus_decode(void* ctx, const uint8_t* payload, int16_t length, int16_t* out, int capacity) {
  auto* c = static_cast<opus_ctx_t*>(ctx);
  if (!c || !out || capacity <= 0) return -1;
  // The leading :: names libopus's function rather than this adapter of the same name. The final 0
  // leaves in-band error correction off.
  return ::opus_decode(c->dec, payload, length, out, capacity, 0);
}

int opus_decode_with_type(void* ctx, const uint8_t* payload, int16_t length, int16_t* out,
                          int16_t* speech_type) {
  auto* c = static_cast<opus_ctx_t*>(ctx);
  if (speech_type) *speech_type = 1;
  if (!c || !out) return -1;
  // 5760 samples are 120 ms at 48000 Hz, the longest Opus packet. No capacity is passed in, so out
  // must have room for that many.
  int n = ::opus_decode(c->dec, payload, length, out, 5760, 0);
  if (n > 0) fold(out, n, c->channels);
  return n;
}

int opus_conceal(void* ctx, int16_t* out, int16_t frames) {
  auto* c = static_cast<opus_ctx_t*>(ctx);
  if (!c || !out) return -1;
  // A frame is 960 samples, 20 ms at 48000 Hz: 3 gives 2880, while 7 gives 6720 and is cut to
  // 5760. Zero or negative counts return -1.
  int samples = int(frames) * 960;
  if (samples > 5760) samples = 5760;
  if (samples <= 0) return -1;
  // A null payload makes libopus conceal a lost packet from its current state.
  int n = ::opus_decode(c->dec, nullptr, 0, out, samples, 0);
  if (n > 0) fold(out, n, c->channels);
  return n;
}

int opus_reset(void* ctx) {
  auto* c = static_cast<opus_ctx_t*>(ctx);
  if (!c) return -1;
  // Reinitialises the decoder in its existing memory, so c->dec stays valid but the signal history
  // is gone.
  return opus_decoder_init(c->dec, 48000, 1) == OPUS_OK ? 0 : -3;
}

// Fixed values matching the decoder's setup, so the context is not read; either output may be
// null.
int opus_get_info(void*, int* rate, int* channels) {
  if (rate) *rate = 48000;
  if (channels) *channels = 1;
  return 0;
}

int silk_adapter_create(void** out) {
  if (!out) return -1;
  auto* state = static_cast<uint8_t*>(std::calloc(1, kSilkStateBytes));
  auto* c = new (std::nothrow) silk_ctx_t;
  if (!c) {
    std::free(state);
    return -1;
  }
  c->state = state;
  *out = c;
  return 0;
}

void silk_adapter_free(void* ctx) {
  auto* c = static_cast<silk_ctx_t*>(ctx);
  if (!c) return;
  std::free(c->state);
  delete c;
}

tivorn_codec_t silk_codec(void* ctx) {
  return {silk_decode, silk_decode_with_type, silk_conceal, silk_reset, silk_get_info, ctx, 32000, 1, 112};
}

int silk_decode(void* ctx, const uint8_t* payload, int16_t length, int16_t* out, int) {
  int16_t speech = 0;
  return int16_t(silk_decode_with_type(ctx, payload, length, out, &speech));
}

int silk_decode_with_type(void* ctx, const uint8_t* payload, int16_t length, int16_t*,
                          int16_t* speech_type) {
  auto* c = static_cast<silk_ctx_t*>(ctx);
  if (!c) return -1;
  // A null payload or a length outside 1 to 1920 returns 0 without the warning; an acceptable
  // packet returns -1. No samples are written in either case.
  if (!payload || length < 1 || length > 1920) return 0;
  if (!c->reported) {
    c->reported = true;
    TQN_LOG_WARNING("SILK audio is not supported: packets play as silence");
  }
  if (speech_type) *speech_type = 1;
  return -1;
}

int silk_conceal(void* ctx, int16_t*, int16_t) {
  if (!ctx) return -1;
  return -1;
}

int silk_reset(void* ctx) {
  auto* c = static_cast<silk_ctx_t*>(ctx);
  if (!c) return -1;
  if (c->state) std::memset(c->state, 0, kSilkStateBytes);
  // The reported flag is left alone, so a reset does not bring the warning back.
  c->api_rate = 32000;
  c->frames_per_packet = 1;
  c->more_frames = 0;
  return 0;
}

int silk_get_info(void*, int* rate, int* channels) {
  if (rate) *rate = 32000;
  if (channels) *channels = 1;
  return 0;
}

}  // namespace webrtc
