// The built-in codecs of the NetEQ mode: Opus (payload type 113, 48000 Hz mono) over libopus,
// and SILK (payload type 112, 32000 Hz mono), whose decoder library this system does not
// carry: SILK packets are registered and refused ("not supported").
#pragma once

#include <cstdint>

#include "tivornplayback/tivornplayback.h"

namespace webrtc {

// An Opus decoder for 48000 Hz mono; null when it cannot be made.
void* opus_adapter_create();
void opus_adapter_free(void* ctx);
tivorn_codec_t opus_codec(void* ctx);

int opus_decode(void* ctx, const uint8_t* payload, int16_t length, int16_t* out, int capacity);
int opus_decode_with_type(void* ctx, const uint8_t* payload, int16_t length, int16_t* out,
                          int16_t* speech_type);
int opus_conceal(void* ctx, int16_t* out, int16_t frames);
int opus_reset(void* ctx);
int opus_get_info(void* ctx, int* rate, int* channels);

// The SILK wrapper; 0 and *out set, or -1.
int silk_adapter_create(void** out);
void silk_adapter_free(void* ctx);
tivorn_codec_t silk_codec(void* ctx);

int silk_decode(void* ctx, const uint8_t* payload, int16_t length, int16_t* out, int capacity);
int silk_decode_with_type(void* ctx, const uint8_t* payload, int16_t length, int16_t* out,
                          int16_t* speech_type);
int silk_conceal(void* ctx, int16_t* out, int16_t frames);
int silk_reset(void* ctx);
int silk_get_info(void* ctx, int* rate, int* channels);

}  // namespace webrtc
