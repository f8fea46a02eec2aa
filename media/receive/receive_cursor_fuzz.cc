// Cursor messages from a remote: the input is a marked message (plain or Huffman-compressed)
// offered to the marked-message front end, both layouts of the cursor shape decoder and the
// Huffman decoder itself; every returned shape is read whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "media/receive/cursor_shape.h"
#include "media/receive/huffman.h"

namespace {

volatile uint32_t g_cursor_sink;

void CursorTouch(const uint8_t* p, uint32_t n) {
  uint32_t sum = 0;
  for (uint32_t i = 0; i < n; ++i) sum += p[i];
  g_cursor_sink = g_cursor_sink + sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  const uint32_t n = uint32_t(size);
  Pelam::MarkedMessage plain;
  if (Pelam::DecodeMarkedMessage(data, n, &plain)) CursorTouch(plain.data, plain.length);
  uint8_t* out = nullptr;
  uint32_t length = 0;
  if (n > 0 && Pelam::HuffmanDecodeMemory(data + 1, n - 1, &out, &length) == 0) {
    CursorTouch(out, length);
    std::free(out);
  }
  Pelam::CursorShapeDecoder decoder;
  Pelam::PelamPoint at{};
  uint32_t id = 0, extra[2] = {};
  Pelam::CursorImage shape{};
  // Twice each, so position messages also meet a cached shape.
  for (int round = 0; round < 2; ++round) {
    if (decoder.DecodeAs(data, n, &at, &id, &shape)) {
      CursorTouch(shape.mask, shape.maskLength);
      CursorTouch(shape.color, shape.colorLength);
    }
    if (decoder.DecodeDs(data, n, &at, &id, &shape, extra)) {
      CursorTouch(shape.mask, shape.maskLength);
      CursorTouch(shape.color, shape.colorLength);
    }
  }
  return 0;
}
