// The frame reader of the window sockets over arbitrary bytes: every frame it takes re-encodes
// to the bytes it came from.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/win/win_frame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace fr = plat::win::frame;
  size_t off = 0;
  while (off < size) {
    fr::record r;
    size_t used = 0;
    const char* why = nullptr;
    const auto res = fr::parse(data + off, size - off, &r, &used, &why);
    if (res != fr::parse_result::complete) break;
    if (used == 0 || used > size - off) std::abort();
    if (fr::encode(r) != std::string(reinterpret_cast<const char*>(data + off), used)) std::abort();
    off += used;
  }
  return 0;
}
