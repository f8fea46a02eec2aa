// The web-client lite renderer from arbitrary bytes: a 20-byte header gives a picture (kind,
// size, rectangle) or a pointer (size, bits, stride, display size), the rest is its data. Two
// pictures of one size in a row reach the block comparison and the tile coder.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "media/base/ports.h"
#include "media/receive/as_web_client_lite_render.h"

namespace {

uint16_t Word16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

class DrainingCallback final : public Pelam::IASWebClientLiteRenderCallback {
 public:
  // Reading each byte makes a memory checker report a pointer or length that reaches past the
  // encoded image.
  void OnTile(const uint8_t* data, uint32_t length, const Pelam::ASWebTileRecord*, const Pelam::PelamSize*,
              const Pelam::PelamPoint*, const Pelam::ASWebTileInfo*) override {
    for (uint32_t i = 0; i < length; ++i) sum += data[i];
  }
  void OnCursorImage(const uint8_t* png, uint32_t length, const Pelam::PelamSize*, const Pelam::PelamRect*) override {
    for (uint32_t i = 0; i < length; ++i) sum += png[i];
  }
  void OnCursorMove(const Pelam::PelamRect*) override {}
  uint32_t sum = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace Pelam;
  // The fixed header offsets below, up to byte 15, and the size - 20 subtraction rely on this
  // check.
  if (size < 20) return 0;
  // Declared before the renderer's pointer, so it is destroyed after it: the callback must outlive
  // the renderer.
  DrainingCallback callback;
  CTqnPtr<ITqnUnknown> object;
  if (CreateASWebClientLiteRender(&callback, object.Receive()) != PELAM_OK) return 0;
  CTqnPtr<IASInput> input;
  QueryInterfaceAs(object.get(), input.Receive());
  const uint8_t* body = data + 20;
  const auto available = static_cast<uint32_t>(size - 20);
  if ((data[0] & 1) == 0) {
    // Small pictures only: the bytes are the picture, repeated to the length the header claims.
    const VideoFormat format{(data[0] & 2) != 0 ? 6u : 1u, 0, Word16(data + 1) & 0x1FFu, Word16(data + 3) & 0x1FFu};
    // The signed 16-bit casts let coordinates go negative, so 0xFFFF becomes -1 and the rectangle
    // may lie partly or wholly outside the picture.
    const PelamRect rect{static_cast<int16_t>(Word16(data + 5)), static_cast<int16_t>(Word16(data + 7)),
                         static_cast<int16_t>(Word16(data + 9)), static_cast<int16_t>(Word16(data + 11))};
    // The length is independent of the width and height, from 0 to 524280 bytes, so the data may
    // be too short or too long for the claimed size.
    const uint32_t length = Word16(data + 13) * 8u;
    std::vector<uint8_t> picture(length);
    // With no body bytes the picture stays zero, which also keeps the modulo from dividing by
    // zero.
    for (uint32_t i = 0; i < length && available != 0; ++i) picture[i] = body[i % available];
    if (!picture.empty() && data[15] != 0) {
      const std::vector<uint8_t> map(body, body + available);
      CTqnPtr<IInputExtra> extra;
      QueryInterfaceAs(object.get(), extra.Receive());
      extra->ReceiveExtra("decode_qp_info", map.data(), static_cast<uint32_t>(map.size()));
    }
    const PelamPoint screen{1, 1};
    input->Deliver(0, picture.data(), length, &format, &rect, nullptr, 0, &screen, 0);
    // The XOR with a nonzero value always changes the middle byte, so the second picture differs
    // from the first in exactly one byte.
    if (!picture.empty()) picture[picture.size() / 2] ^= 0x5A;
    input->Deliver(0, picture.data(), length, &format, &rect, nullptr, 0, &screen, 0);
  } else {
    const auto width = static_cast<int32_t>(Word16(data + 1) & 0x7F);
    const auto height = static_cast<int32_t>(Word16(data + 3) & 0x7F);
    // Stride is drawn separately from width and bit depth, so a row may claim fewer bytes than its
    // pixels need.
    const auto stride = static_cast<int32_t>(Word16(data + 5) & 0x3FF);
    const uint8_t bits = (data[0] & 2) != 0 ? 32 : 1;
    // The body is split into mask and colour, an odd byte going to the colour: 7 bytes give 3 and
    // 4.
    const uint32_t half = available / 2;
    CursorImage image{data[7], data[8], width, height, stride, 0, bits, body, half, body + half, available - half};
    const PelamSize drawn{static_cast<int16_t>(Word16(data + 9)), static_cast<int16_t>(Word16(data + 11))};
    const PelamPoint at{static_cast<int16_t>(Word16(data + 13)), 0};
    input->DeliverCursor(data[15], &image, &drawn, &at, 0);
    input->DeliverCursor(data[15], &image, &drawn, &at, 0);
  }
  return 0;
}
