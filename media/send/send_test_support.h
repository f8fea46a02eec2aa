// Doubles shared by the send-side tests and fuzz targets. Header-only and light: no test
// framework, only the interfaces the doubles stand in for.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "media/receive/ds_recv_channel.h"
#include "media/receive/video_channel.h"
#include "media/send/rtp_rtcp.h"

namespace Pelam::sendtest {

using Bytes = std::vector<uint8_t>;

// A stand-in cipher that turns every byte over, the same way both ways: the ciphertext holds
// start codes where the units held 0xFF runs, so a unit decrypted whole across its neighbours'
// lengths would come out wrong, and a peer (or the receiver's Transform) undoes it by inverting
// again. It notes the cipher kinds Measure was asked for; `grow` widens what Measure reports,
// and `fail_measure` and `fail_encrypt` fail those steps, for the cases that ask for either.
// The channels measure and encrypt on their one encoding thread.
class InvertCipher final : public IBitstreamEncryptionFilter {
 public:
  HRESULT Measure(uint8_t mode, const uint8_t*, uint32_t length, uint32_t* out) override {
    modes.push_back(mode);
    *out = length + grow;
    return fail_measure ? PELAM_E_FAIL : PELAM_OK;
  }
  HRESULT Encrypt(uint8_t, const uint8_t* in, uint32_t length, uint8_t* out, uint32_t* outLength) override {
    for (uint32_t i = 0; i < length; ++i) out[i] = uint8_t(~in[i]);
    *outLength = length;
    return fail_encrypt ? PELAM_E_FAIL : PELAM_OK;
  }
  HRESULT GetOutputSize(uint8_t, const uint8_t*, uint32_t length, uint32_t* out) override {
    *out = length;
    return PELAM_OK;
  }
  HRESULT Transform(uint8_t m, const uint8_t* in, uint32_t length, uint8_t* out, uint32_t* outLength) override {
    return Encrypt(m, in, length, out, outLength);
  }
  std::vector<uint8_t> modes;
  bool fail_measure = false;
  bool fail_encrypt = false;
  uint32_t grow = 0;
};

// Every coded unit a send channel hands its bitstream observer, with its rotation, sender time
// and frame report.
class BitstreamRecorder final : public IBitstreamObserver_RealTime {
 public:
  HRESULT OnBitstream(const uint8_t* data, uint32_t length, uint32_t rotation, uint64_t, uint8_t known, uint64_t ms,
                      const BitstreamFrameInfo* info) override {
    seen.push_back({Bytes(data, data + length), rotation, known, ms, *info});
    return PELAM_OK;
  }
  struct Seen {
    Bytes bytes;
    uint32_t rotation;
    uint8_t known;
    uint64_t ms;  // the mapped sender time
    BitstreamFrameInfo info;
  };
  std::vector<Seen> seen;
};

// A moving screen of width x height 32-bit pixels, picture n: bands that shift each picture, a
// block that walks across, and a patch of noise that changes every picture (drawn from
// `noise`), so that the screen-content encoder codes many I pictures and most units span
// several packets.
inline void PaintMovingScreen(std::vector<uint8_t>* pixels, uint32_t width, uint32_t height, uint32_t n,
                              std::mt19937* noise) {
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t* p = pixels->data() + (size_t(y) * width + x) * 4;
      const bool block = x >= (n * 6) % width && x < (n * 6) % width + 40 && y >= 60 && y < 100;
      const bool patch = x >= 200 && x < 280 && y >= 120 && y < 176;
      const uint32_t r = patch ? (*noise)() : 0;
      p[0] = patch ? uint8_t(r) : block ? 250 : uint8_t((x + n * 3) & 0xF0);
      p[1] = patch ? uint8_t(r >> 8) : block ? 30 : uint8_t((y * 2) & 0xE0);
      p[2] = patch ? uint8_t(r >> 16) : block ? 30 : uint8_t(((x / 16 + y / 16) & 1) * 200);
      p[3] = 0;
    }
  }
}

// A field of the packet's one-byte header extension; all ones when the packet lacks the block or
// the element.
inline uint32_t ExtField(const Bytes& p, RtpExtField field) {
  uint32_t block_length = 0, size = 0;
  const uint8_t* block = RtpGetExtBlock(p.data(), &block_length);
  const uint8_t* element = block != nullptr ? RtpFindExtElement(block, field.id, &size) : nullptr;
  return element != nullptr ? RtpExtGetField(element, field) : 0xFFFFFFFFu;
}

}  // namespace Pelam::sendtest
