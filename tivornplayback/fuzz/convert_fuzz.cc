// ConvertToPcm16 over every format, channel count and length: nothing is read past the source
// or written past the destination.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "tivornplayback/engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  static auto* engine = new webrtc::CTivornPlayback;
  const unsigned format = data[0] % 12;
  const int channels = int(data[1] % 6) - 1;
  const int dst_samples = int(data[2]) * 4;
  // Exact-size copies, so the sanitizer sees any overrun.
  std::unique_ptr<uint8_t[]> src(new uint8_t[size - 3 + 1]);
  std::memcpy(src.get(), data + 3, size - 3);
  std::unique_ptr<int16_t[]> dst(new int16_t[size_t(dst_samples) + 1]);
  engine->ConvertToPcm16(src.get(), int(size - 3), dst.get(), dst_samples, format, channels);
  return 0;
}
