// Fuzzes the public decoder in collector mode (Init mode 2): arbitrary byte streams and NAL
// lists through hvqIDecoder::Decode with the core's collection switched on, so every picture
// also fills the info block, the reference record and the per-macroblock records.
//
// Input: one settings byte, then length-prefixed calls (two bytes, big-endian). Settings byte:
// bit 0 NAL lists (else byte streams), bit 1 input mode 1 (NAL lists of one entry), bit 2
// connect mode 0 with decoder sub-mode 3 (trailing zeros trimmed), bit 3 usage mode 2, bit 4
// usage mode 4 (screen content; wins over bit 3), bit 5 collection off. A NAL-list call is split
// into entries by two-byte lengths. Pictures are limited to 64x64 macroblocks. Every call must
// return a result and touch nothing it does not own.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "codec/api/hvq_codec.h"
#include "codec/avc/decode_core.h"
#include "codec/avc/decoder_wrapper.h"
#include "codec/fuzz/decoder_calls.h"
#include "codec/util/cfg_parser.h"
#include "codec/util/cpu.h"
#include "codec/util/yuv_picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 65536) return 0;
  codec_fuzz::FixCpuFigure();
  const uint8_t flags = data[0];
  const bool nal_list = (flags & 1) != 0 || (flags & 2) != 0;
  const int usage = (flags & 16) != 0 ? 4 : ((flags & 8) != 0 ? 2 : 0);
  hvqIDecoder* decoder = nullptr;
  if (hvqCreateDecoder(&decoder, usage) != 0) return 0;
  hvqInitRecord init{0, nullptr, nullptr, 0, 0};
  if (decoder->Init(&init, 2) != 0) {
    hvqRelease(decoder);
    return 0;
  }
  auto* wrapper = static_cast<ns_avc::hvqCDecoderWrapper*>(decoder);
  wrapper->config()->decode_block.max_mb_count = 64 * 64;
  wrapper->core()->Param(ns_avc::kParamCollect, (flags & 32) != 0 ? 0 : 1, nullptr);
  ns_util::hvqDecodeSettings settings{};
  settings.connectMode = (flags & 4) != 0 && usage == 0 ? 0x300 : 2;
  settings.inputMode = (flags & 2) != 0 ? 1 : 0;
  settings.postprocLevel = usage == 0 ? 2 : 0;
  decoder->SetParam(7, &settings);
  codec_fuzz::DecodeCalls(decoder, nal_list, data, size, 1, [&] {
    ns_avc::hvqCollectorInfo* collected = nullptr;
    wrapper->core()->Param(ns_avc::kParamCollectorInfo, 0, &collected);
  });
  hvqRelease(decoder);
  return 0;
}
