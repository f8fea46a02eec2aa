// The decode-core factory the decoder object makes its core with, by creation flags.
//
// Content kind (low 4 bits of the flags) 1 is the screen-content core, anything else the
// camera/movie core; flags 32..47 make the core in collector mode.
#pragma once

#include <cstdint>

#include "codec/api/result.h"

namespace ns_avc {

class hvqIDecoderCore;

enum CoreCreationFlags : uint32_t {
  kCoreScreenContent = 0x1,  // content kind 1
  kCoreCollector = 0x20,     // flags 32..47: collector mode
  kCoreTranscode = 17,       // the screen-content transcoding core of Init mode 1
};

// Makes a core for the flags and processor features and runs its CreateResources; null with
// *status set (0xFFEE when the factory has no kind of its own) when it cannot.
hvqIDecoderCore* CreateDecoderCore(uint32_t flags, uint32_t cpu_flags, hvq::Result* status);
// The screen-content transcoding core of Init mode 1 (codec/transcode/trc_core.h); null with
// *status set (0xFFEE when no step gave a kind) when it cannot be made.
hvqIDecoderCore* CreateScTranscodeCore(uint32_t flags, uint32_t cpu_flags, hvq::Result* status);

// Test hook: replaces CreateDecoderCore (null goes back to the product's factory).
using DecoderCoreFactory = hvqIDecoderCore* (*)(uint32_t flags, uint32_t cpu_flags, hvq::Result* status);
void SetDecoderCoreFactoryHook(DecoderCoreFactory hook);

}  // namespace ns_avc
