/*
 * Turns one cursor message into a pointer shape and position, and keeps the last shape for
 * messages that carry only a position. Both public decoders go through one parser, which unpacks
 * the message and then branches on its type byte. A shape message is fully checked and copied into
 * a pooled buffer before it replaces the cached one, so a refused message changes neither the
 * cache nor the caller's outputs. Position messages are answered from that cache, or with the
 * built-in arrow while it is empty.
 */
#include "media/receive/cursor_shape.h"

#include <cstring>

#include "media/receive/huffman.h"

namespace Pelam {
namespace {

// Writes a row's top byte first, so bit 31 of the literal is the leftmost pixel whatever the
// host's byte order.
#define CURSOR_ROW(v) \
  static_cast<uint8_t>((v) >> 24), static_cast<uint8_t>((v) >> 16), static_cast<uint8_t>((v) >> 8), \
      static_cast<uint8_t>(v)
#define CURSOR_ROW4(v) CURSOR_ROW(v), CURSOR_ROW(v), CURSOR_ROW(v), CURSOR_ROW(v)

uint32_t cursor_u32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// The shape points at the static arrays, so it needs no release and survives Clear. Its hot spot
// stays at 0, 0, the arrow's tip.
CursorImage cursor_arrow() {
  CursorImage arrow{};
  arrow.width = 32;
  arrow.height = 32;
  arrow.stride = 4;
  arrow.reserved = 1;
  arrow.bitsPerPixel = 1;
  arrow.mask = kCursorArrowMask;
  arrow.maskLength = sizeof kCursorArrowMask;
  arrow.color = kCursorArrowColor;
  arrow.colorLength = sizeof kCursorArrowColor;
  return arrow;
}

}  // namespace

const uint8_t kCursorArrowMask[128] = {
    CURSOR_ROW(0x3FFFFFFFu), CURSOR_ROW(0x1FFFFFFFu), CURSOR_ROW(0x0FFFFFFFu), CURSOR_ROW(0x07FFFFFFu),
    CURSOR_ROW(0x03FFFFFFu), CURSOR_ROW(0x01FFFFFFu), CURSOR_ROW(0x00FFFFFFu), CURSOR_ROW(0x007FFFFFu),
    CURSOR_ROW(0x003FFFFFu), CURSOR_ROW(0x001FFFFFu), CURSOR_ROW(0x000FFFFFu), CURSOR_ROW(0x000FFFFFu),
    CURSOR_ROW(0x000FFFFFu), CURSOR_ROW(0x007FFFFFu), CURSOR_ROW(0x007FFFFFu), CURSOR_ROW(0x083FFFFFu),
    CURSOR_ROW(0x183FFFFFu), CURSOR_ROW(0xFC3FFFFFu), CURSOR_ROW(0xFC3FFFFFu), CURSOR_ROW(0xFFFFFFFFu),
    CURSOR_ROW4(0xFFFFFFFFu), CURSOR_ROW4(0xFFFFFFFFu), CURSOR_ROW4(0xFFFFFFFFu)};

// Read together with the mask: in the third row the mask 0x0FFFFFFF leaves pixels 0 to 3 opaque,
// and 0x40000000 makes only pixel 1 white, giving a black outline.
const uint8_t kCursorArrowColor[128] = {
    CURSOR_ROW(0x00000000u), CURSOR_ROW(0x00000000u), CURSOR_ROW(0x40000000u), CURSOR_ROW(0x60000000u),
    CURSOR_ROW(0x70000000u), CURSOR_ROW(0x78000000u), CURSOR_ROW(0x7C000000u), CURSOR_ROW(0x7E000000u),
    CURSOR_ROW(0x7F000000u), CURSOR_ROW(0x7F800000u), CURSOR_ROW(0x7FC00000u), CURSOR_ROW(0x7FE00000u),
    CURSOR_ROW(0x7E000000u), CURSOR_ROW(0x76000000u), CURSOR_ROW(0x63000000u), CURSOR_ROW(0x43000000u),
    CURSOR_ROW(0x01800000u), CURSOR_ROW(0x01800000u), CURSOR_ROW4(0u), CURSOR_ROW4(0u), CURSOR_ROW4(0u),
    CURSOR_ROW(0u), CURSOR_ROW(0u)};

#undef CURSOR_ROW4
#undef CURSOR_ROW

// The shape is reset along with the release because its mask and colour pointers lead into the
// released buffer.
void CursorShapeDecoder::Clear() {
  if (cached_ != nullptr) cached_->Release();
  cached_ = nullptr;
  shape_ = CursorImage{};
  extra_[0] = extra_[1] = 0;
  hasCached_ = 0;
  identifier_ = 0;
}

bool CursorShapeDecoder::DecodeAs(const uint8_t* message, uint32_t length, PelamPoint* position,
                                  uint32_t* identifier, CursorImage* shape) {
  return Decode(false, message, length, position, identifier, shape, nullptr);
}

bool CursorShapeDecoder::DecodeDs(const uint8_t* message, uint32_t length, PelamPoint* position,
                                  uint32_t* identifier, CursorImage* shape, uint32_t extra[2]) {
  return Decode(true, message, length, position, identifier, shape, extra);
}

bool CursorShapeDecoder::Decode(bool ds, const uint8_t* message, uint32_t length, PelamPoint* position,
                                uint32_t* identifier, CursorImage* shape, uint32_t extra[2]) {
  MarkedMessage plain;
  if (!DecodeMarkedMessage(message, length, &plain) || plain.length == 0) return false;
  const uint8_t* m = plain.data;
  const uint32_t n = plain.length;
  const uint8_t type = m[0];
  const uint8_t shapeType = ds ? 2 : 0;
  if (type != shapeType && type != shapeType + 1) return false;

  if (type == shapeType + 1) {  // position only
    // Needs 13 bytes: the type, two four-byte coordinates and four more.
    if (n <= 12) return false;
    if (position != nullptr) *position = PelamPoint{static_cast<int32_t>(cursor_u32(m + 1)), static_cast<int32_t>(cursor_u32(m + 5))};
    if (hasCached_) {
      if (identifier != nullptr) *identifier = identifier_;
      if (shape != nullptr) *shape = shape_;
      if (extra != nullptr) extra[0] = extra_[0], extra[1] = extra_[1];
    } else {
      if (identifier != nullptr) *identifier = kCursorNoIdentifier;
      if (shape != nullptr) *shape = cursor_arrow();
      if (extra != nullptr) extra[0] = extra[1] = 32;
    }
    return true;
  }

  // For AS, 13 + 22 + 4 + 4 = 43 bytes: the leading fields, the shape fields and the two lengths.
  // The DS pair adds 8.
  const uint32_t fixed = ds ? 51 : 43;  // through the colour length with an empty mask
  if (n < fixed) return false;
  uint32_t at = 13;
  uint32_t pair[2] = {0, 0};
  if (ds) {
    pair[0] = cursor_u32(m + at);
    pair[1] = cursor_u32(m + at + 4);
    at += 8;
  }
  CursorImage d{};
  d.hotX = static_cast<int32_t>(cursor_u32(m + at));
  d.hotY = static_cast<int32_t>(cursor_u32(m + at + 4));
  d.width = static_cast<int32_t>(cursor_u32(m + at + 8));
  d.height = static_cast<int32_t>(cursor_u32(m + at + 12));
  d.stride = static_cast<int32_t>(cursor_u32(m + at + 16));
  d.reserved = m[at + 20];
  d.bitsPerPixel = m[at + 21];
  at += 22;
  // Held in 64 bits so that adding 4 cannot wrap: 0xFFFFFFFF + 4 would be 3 in 32 bits and pass
  // the check below.
  const uint64_t maskLength = cursor_u32(m + at);
  at += 4;
  if (maskLength + 4 > n - at) return false;
  const uint8_t* mask = m + at;
  const uint64_t colorLength = cursor_u32(m + at + maskLength);
  const uint8_t* color = mask + maskLength + 4;
  // Cannot go below zero after the mask check. An AS message of 60 bytes has 21 left at this
  // point; a mask of 8 leaves at most 9 for the colour.
  if (colorLength > n - at - maskLength - 4) return false;
  const uint64_t total = maskLength + colorLength;
  // Two empty parts still ask for one byte, so the cached shape always has a buffer behind it.
  CSimpleBuffer* buffer = pool_.Alloc(static_cast<uint32_t>(total > 0 ? total : 1));
  if (buffer == nullptr) return false;
  std::memcpy(buffer->Data(), mask, maskLength);
  std::memcpy(buffer->Data() + maskLength, color, colorLength);
  buffer->SetLength(static_cast<uint32_t>(total));
  d.mask = buffer->Data();
  d.maskLength = static_cast<uint32_t>(maskLength);
  d.color = buffer->Data() + maskLength;
  d.colorLength = static_cast<uint32_t>(colorLength);

  // Reached only when nothing can fail any more. Releasing the old buffer ends the life of the
  // bytes in shapes handed out earlier.
  if (cached_ != nullptr) cached_->Release();
  cached_ = buffer;
  shape_ = d;
  identifier_ = cursor_u32(m + 9);
  extra_[0] = pair[0];
  extra_[1] = pair[1];
  hasCached_ = 1;
  if (position != nullptr) *position = PelamPoint{static_cast<int32_t>(cursor_u32(m + 1)), static_cast<int32_t>(cursor_u32(m + 5))};
  if (identifier != nullptr) *identifier = identifier_;
  if (shape != nullptr) *shape = shape_;
  if (extra != nullptr) extra[0] = pair[0], extra[1] = pair[1];
  return true;
}

}  // namespace Pelam
