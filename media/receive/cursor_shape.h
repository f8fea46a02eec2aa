// Cursor messages of the share streams: a new shape with its position, or a position with the
// identifier of a shape sent before. The decoder keeps the last shape so that position-only
// messages can be served. AS layout: types 0 (shape) and 1 (position); DS layout: types 2 and 3,
// whose shape messages also carry an extra pair of values.
#pragma once

#include <cstdint>

#include "media/base/buffer_pool.h"
#include "media/base/ports.h"

namespace Pelam {

// The built-in 32 x 32 arrow served before any shape arrived: 1-bit mask (1 = transparent) and
// colour rows (1 = white), 4 bytes per row, the leftmost pixel in the top bit.
extern const uint8_t kCursorArrowMask[128];
extern const uint8_t kCursorArrowColor[128];
inline constexpr uint32_t kCursorNoIdentifier = 0xFFFFFFFFu;

class CursorShapeDecoder {
 public:
  CursorShapeDecoder() = default;
  ~CursorShapeDecoder() { Clear(); }
  CursorShapeDecoder(const CursorShapeDecoder&) = delete;
  CursorShapeDecoder& operator=(const CursorShapeDecoder&) = delete;

  // A marked message (Huffman-compressed or plain) of the AS layout. False for a malformed
  // message or a type of the other layout; the cache is then unchanged. The returned shape's
  // bytes stay valid until the next shape or Clear.
  bool DecodeAs(const uint8_t* message, uint32_t length, PelamPoint* position, uint32_t* identifier,
                CursorImage* shape);
  bool DecodeDs(const uint8_t* message, uint32_t length, PelamPoint* position, uint32_t* identifier,
                CursorImage* shape, uint32_t extra[2]);
  void Clear();

  bool HasCachedShape() const { return hasCached_ != 0; }

 private:
  bool Decode(bool ds, const uint8_t* message, uint32_t length, PelamPoint* position, uint32_t* identifier,
              CursorImage* shape, uint32_t extra[2]);

  CSimpleBufferPoolMostSharing pool_{16};
  CSimpleBuffer* cached_ = nullptr;
  CursorImage shape_{};
  uint32_t extra_[2] = {};
  uint8_t hasCached_ = 0;
  uint32_t identifier_ = 0;
};

}  // namespace Pelam
