// Packet sequences through every video unpacker with every payload plugin. The first byte picks
// the unpacker (low two bits: base, marker-cut, timestamp-cut, per-source) and the plugin (next
// two bits, kind 3 is none); then records of (flags, sequence step, timestamp step, length,
// payload): flags bit 0 the marker, bits 1-2 the SSRC, bit 3 payload type 122 instead of 96,
// bit 4 drain after the record, bit 5 a packet without its payload bytes' RTP version. Frames
// are drained at the end, their buffers read and released.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "media/base/buffer_pool.h"
#include "media/receive/video_unpacker.h"

namespace {

using namespace Pelam;

volatile uint32_t g_unpack_sink;

void Drain(IVideoUnpacker2& unpacker, CSimpleBufferPoolBase& pool) {
  UnpackedVideoFrameList frames;
  unpacker.OutputFrames(&pool, frames);
  for (const UnpackedVideoFrame& f : frames) {
    uint32_t sum = f.timestamp + f.complete;
    for (CSimpleBuffer* b : f.buffers) {
      for (uint32_t i = 0; i < b->Length(); ++i) sum += b->Data()[i];
    }
    g_unpack_sink = g_unpack_sink + sum;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int unpackerKind = data[0] & 3, pluginKind = (data[0] >> 2) & 3;
  CSimpleBufferPoolMostSharing pool(16);
  std::unique_ptr<IVideoUnpacker2> unpacker(unpackerKind == 3 ? new CVideoUnpacker2_Lync(pluginKind)
                                                              : CreateVideoUnpacker2(unpackerKind, pluginKind));
  unpacker->Start();
  uint16_t sequence = 0;
  uint32_t timestamp = 0;
  size_t at = 1;
  while (at + 4 <= size) {
    const uint8_t flags = data[at];
    sequence = uint16_t(sequence + int8_t(data[at + 1]));
    timestamp += uint32_t(int32_t(int8_t(data[at + 2])) * 3000);
    size_t n = data[at + 3];
    at += 4;
    if (n > size - at) n = size - at;
    CSimpleBuffer* b = pool.Alloc(uint32_t(12 + n));
    if (b == nullptr) break;
    uint8_t* p = b->Data();
    const uint32_t ssrc = (flags >> 1) & 3;
    const uint8_t header[12] = {uint8_t((flags & 0x20) != 0 ? 0x40 : 0x80),
                                uint8_t(((flags & 8) != 0 ? 122 : 96) | ((flags & 1) != 0 ? 0x80 : 0)),
                                uint8_t(sequence >> 8),
                                uint8_t(sequence),
                                uint8_t(timestamp >> 24),
                                uint8_t(timestamp >> 16),
                                uint8_t(timestamp >> 8),
                                uint8_t(timestamp),
                                0,
                                0,
                                0,
                                uint8_t(ssrc)};
    for (int i = 0; i < 12; ++i) p[i] = header[i];
    for (size_t i = 0; i < n; ++i) p[12 + i] = data[at + i];
    b->SetLength(uint32_t(12 + n));
    unpacker->InputPacket(b);
    b->Release();
    at += n;
    if ((flags & 0x10) != 0) Drain(*unpacker, pool);
  }
  Drain(*unpacker, pool);
  unpacker->Clear();
  return 0;
}
