// Fuzzes the decoder with hardware decoding on, over the simulated DXVA2 and Direct3D 11 video
// decoder (simulation only: no GPU is used): mutated access units go through the Windows
// hardware decode core's submission (escape positions, the bitstream buffer, the slice arrays,
// picture parameters and matrices) and the simulated device's parse of what it was sent. A unit
// the core refuses is decoded in software or refused with its kind; nothing may write past the
// bitstream buffer or the slice arrays.
//
// Input: one settings byte, then length-prefixed byte-stream calls (two bytes, big-endian).
// Settings byte: bit 0 Direct3D 11 (else DXVA2), bit 1 read-back (else surface description),
// bit 2 only long slice entries offered (else short ones preferred), bits 4-5 E_PENDING answers
// before the first submission.
#include <cstddef>
#include <cstdint>

#include "codec/api/hvq_codec.h"
#include "codec/avc/decoder_wrapper.h"
#include "codec/fuzz/decoder_calls.h"
#include "codec/hw/hw_dec_pool.h"
#include "codec/util/cfg_parser.h"
#include "platform/gpu/gpu.h"
#include "platform/gpu/video_sim/video_sim.h"

namespace {

void Setup() {
  static const bool done = [] {
    gpusim::install();
    plat::gpu::adapter_config a;
    a.desc.description = "Intel(R) UHD Graphics 620";
    a.desc.vendor_id = 0x8086;
    a.desc.device_id = 0x5917;
    a.desc.luid = 0x2345;
    a.monitors = {1};
    a.driver_version = (uint64_t{26} << 48) | (uint64_t{20} << 32) | (uint64_t{100} << 16) | 7323;
    plat::gpu::set_adapters_for_testing({a});
    ns_avc::hvqCHwDecManager::SetPlatform(nullptr);
    return true;
  }();
  (void)done;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 262144) return 0;
  Setup();
  codec_fuzz::FixCpuFigure();
  const uint8_t flags = data[0];
  gpusim::settings() = gpusim::script{};
  gpusim::settings().raw_configs = (flags & 4) != 0 ? std::vector<uint32_t>{1} : std::vector<uint32_t>{1, 2};
  gpusim::settings().pending = (flags >> 4) & 3;
  hvqIDecoder* decoder = nullptr;
  if (hvqCreateDecoder(&decoder, 0) != 0) return 0;
  hvqInitRecord init{0, nullptr, nullptr, 0, 0};
  if (decoder->Init(&init, 0) != 0) {
    hvqRelease(decoder);
    return 0;
  }
  auto* wrapper = static_cast<ns_avc::hvqCDecoderWrapper*>(decoder);
  wrapper->config()->decode_block.max_mb_count = 64 * 64;
  ns_util::hvqDecodeSettings settings{};
  settings.connectMode = 2;
  settings.inputMode = 0;
  settings.codecMode = 1;  // hardware decoding on
  settings.postprocLevel = 2;
  settings.outputOptions = ((flags & 1) != 0 ? 0x20 : 0x10) | ((flags & 2) != 0 ? 1 : 0);
  decoder->SetParam(7, &settings);
  int adapter[2] = {0x2345, 0};  // the adapter a described picture must live on
  decoder->SetParam(19, adapter);
  codec_fuzz::DecodeCalls(
      decoder, false, data, size, 1,
      [decoder] {
        decoder->Configure(12, nullptr, nullptr);  // the caller is done with the picture
      },
      ns_avc::kHwDescribedBlockSize);  // room for a described picture's address
  hvqRelease(decoder);
  return 0;
}
