// Insert and fill sequences against the own packet buffer: sequence numbers across the wrap,
// time stamps, payload types and lengths from the input.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/audio/audio.h"
#include "tivornplayback/engine.h"

namespace {

// The payload is raw int16 PCM, so an odd last byte is dropped: length 7 gives 3 samples. Capping
// the count at capacity keeps the copy inside out.
int pcm_decode(void*, const uint8_t* payload, int16_t length, int16_t* out, int capacity) {
  const int n = std::min(int(length) / 2, capacity);
  std::memcpy(out, payload, size_t(n) * 2);
  return n;
}

struct reader_t {
  const uint8_t* p;
  size_t n;
  bool more() const { return n > 0; }
  // Big-endian. Once the input runs out, missing bytes read as 0, so take(2) on a lone 0x12 gives
  // 0x1200 and an operation cut short still gets all its arguments.
  uint32_t take(int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) {
      v = v << 8 | (n ? *p : 0);
      if (n) {
        ++p;
        --n;
      }
    }
    return v;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  plat::audio::set_test_device_factory([](plat::audio::device_kind) {
    return std::make_unique<plat::audio::test_device_t>(plat::audio::test_device_t::script_t{});
  });
  auto* engine = new webrtc::CTivornPlayback;
  if (engine->Init(nullptr, false) == 0) {
    webrtc::tivorn_codec_t c{pcm_decode, nullptr, nullptr, nullptr, nullptr, nullptr, 44100, 2, 10};
    engine->RegisterCodec(&c);
    webrtc::tivorn_codec_t m{pcm_decode, nullptr, nullptr, nullptr, nullptr, nullptr, 48000, 1, 113};
    engine->RegisterCodec(&m);
    // Only 10 and 113 are registered above; the other types reach the engine without a codec from
    // here.
    static const int kTypes[] = {10, 11, 113, 114, 18, 0, 96};
    std::vector<uint8_t> fifo(webrtc::CTivornPlayback::kFifoBytes);
    std::vector<uint8_t> payload(8000);
    reader_t r{data, size};
    while (r.more()) {
      const uint32_t op = r.take(1) % 4;
      if (op == 0 || op == 3) {
        const int seq = int(r.take(2));
        const int64_t ts = int64_t(r.take(2));
        const int pt = kTypes[r.take(1) % 7];
        // Both forms stay below the 8000 bytes of payload, and both can give 0.
        const unsigned len = op == 3 ? r.take(2) % 8000 : r.take(1);
        // One input byte sets every 64th payload byte and those between stay 0, so a short input
        // can still make long packets.
        for (unsigned i = 0; i < len && r.more(); i += 64) payload[i] = uint8_t(r.take(1));
        engine->InsertPacket(seq, ts, pt, payload.data(), len, int(r.take(1) % 2));
      } else if (op == 1) {
        engine->fill(fifo.data(), int(r.take(2) % 8000));
      } else {
        engine->SetStartSequence(int(r.take(2)));
        // The target runs from 1 to 8, never 0.
        engine->set_depth_for_test(int(r.take(1) % 8) + 1, r.take(1) & 1);
      }
    }
  }
  engine->Destroy(1);
  plat::audio::set_test_device_factory(nullptr);
  return 0;
}
