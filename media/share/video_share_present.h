// Where and how large a shared picture is drawn inside a destination area. Pictures above
// 1280 x 720 keep their own size; smaller ones (typically a shared video region) are drawn at a
// large size or at half of it, and the choice changes only with hysteresis in time so that a
// region that keeps changing does not make the picture flip between the two sizes.
#pragma once

#include <cstdint>

#include "media/base/video_frame.h"

namespace Pelam {

class CVideoSharePresent {
 public:
  // The picture's rectangle inside the destination. The limits bound the large size (the share
  // viewer passes the sender's screen size).
  PelamRect Present(uint32_t dstWidth, uint32_t dstHeight, uint32_t srcWidth, uint32_t srcHeight,
                    uint32_t limitWidth, uint32_t limitHeight);

  bool IsLarge() const { return m_large != 0; }

 private:
  uint8_t m_large = 1;
  uint32_t m_lastSwitch = 0;  // 32-bit tick of the last change of m_large
};

}  // namespace Pelam
