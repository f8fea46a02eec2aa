// The Opus in-band redundancy test over any payload.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "tivornplayback/packet_buffer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4000) return 0;
  std::unique_ptr<uint8_t[]> copy(new uint8_t[size + 1]);
  if (size > 0) std::memcpy(copy.get(), data, size);
  webrtc::opus_has_redundancy(copy.get(), int(size));
  return 0;
}
