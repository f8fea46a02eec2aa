/*
 * Chooses the rectangle in which a shared picture is drawn. Present sends a picture wider than
 * 1280 or higher than 720 straight to Centred or, when it exceeds the destination, to Fit, without
 * touching any state. A smaller picture is measured on one side, passed through the timed switch
 * and scaled to the large size or half of it, with Fit as the fallback. The switch state lives in
 * the object, so the hysteresis works only when successive pictures go through the same one.
 */
#include "media/share/video_share_present.h"

#include <algorithm>

#include "platform/clock/clock.h"

namespace Pelam {
namespace {

constexpr uint32_t kSmallWidth = 1280;
constexpr uint32_t kSmallHeight = 720;
constexpr float kWideRatio = 1.7777778f;
constexpr uint32_t kShortHoldMs = 5000;
constexpr uint32_t kLongHoldMs = 10000;

// Needs a size no larger than the destination, which Present checks first; otherwise the unsigned
// subtraction would wrap.
PelamRect Centred(uint32_t dstWidth, uint32_t dstHeight, uint32_t width, uint32_t height) {
  return PelamRect{static_cast<int32_t>((dstWidth - width) >> 1), static_cast<int32_t>((dstHeight - height) >> 1),
                   static_cast<int32_t>(width), static_cast<int32_t>(height)};
}

// The largest rectangle of the source's aspect inside the destination, centred.
PelamRect Fit(uint32_t dstWidth, uint32_t dstHeight, uint32_t srcWidth, uint32_t srcHeight) {
  if (srcWidth == 0 || srcHeight == 0 || dstWidth == 0 || dstHeight == 0) {
    return PelamRect{0, 0, static_cast<int32_t>(dstWidth), static_cast<int32_t>(dstHeight)};
  }
  const float source = static_cast<float>(srcWidth) / static_cast<float>(srcHeight);
  const float dest = static_cast<float>(dstWidth) / static_cast<float>(dstHeight);
  // For 1920 x 1080 in 1280 x 1024, 1.25 is below 1.78: the height becomes 720 and y (1024 - 720)
  // / 2 = 152. The min keeps a rounded height from wrapping the offset.
  if (dest < source) {
    const auto height = static_cast<uint32_t>(static_cast<float>(dstWidth) / source + 0.5f);
    return PelamRect{0, static_cast<int32_t>((dstHeight - std::min(height, dstHeight)) >> 1),
                     static_cast<int32_t>(dstWidth), static_cast<int32_t>(height)};
  }
  if (dest > source) {
    const auto width = static_cast<uint32_t>(static_cast<float>(dstHeight) * source + 0.5f);
    return PelamRect{static_cast<int32_t>((dstWidth - std::min(width, dstWidth)) >> 1), 0,
                     static_cast<int32_t>(width), static_cast<int32_t>(dstHeight)};
  }
  return PelamRect{0, 0, static_cast<int32_t>(dstWidth), static_cast<int32_t>(dstHeight)};
}

}  // namespace

PelamRect CVideoSharePresent::Present(uint32_t dstWidth, uint32_t dstHeight, uint32_t srcWidth, uint32_t srcHeight,
                                      uint32_t limitWidth, uint32_t limitHeight) {
  if (srcWidth > kSmallWidth || srcHeight > kSmallHeight) {
    if (srcWidth <= dstWidth && srcHeight <= dstHeight) return Centred(dstWidth, dstHeight, srcWidth, srcHeight);
    return Fit(dstWidth, dstHeight, srcWidth, srcHeight);
  }
  // A picture without a size has no aspect to keep: it fills the destination.
  if (srcWidth == 0 || srcHeight == 0) return Fit(dstWidth, dstHeight, srcWidth, srcHeight);

  const float ratio = static_cast<float>(srcWidth) / static_cast<float>(srcHeight);
  const bool wide = ratio > kWideRatio;
  // Exactly 16:9 counts as not wide and is judged by its height.
  const uint32_t side = wide ? srcWidth : srcHeight;
  const uint32_t large = wide ? std::min(limitWidth, kSmallWidth) : std::min(limitHeight, kSmallHeight);
  const uint32_t half = large / 2;

  const uint32_t now = plat::clock::tick32_ms();
  // Unsigned subtraction stays right when the 32-bit tick wraps between two calls.
  const uint32_t since = now - m_lastSwitch;
  if (m_large != 0) {
    // With large = 720, a height below 270 drops at once and one of 270 to 359 only after more
    // than 10000 ms. Turning large again takes 480 with the short hold or 360 with the long one.
    if (side < 3 * large / 8 || (side < large / 2 && since > kLongHoldMs)) {
      m_large = 0;
      m_lastSwitch = now;
    }
  } else if ((side >= 2 * large / 3 && since > kShortHoldMs) || (side >= large / 2 && since > kLongHoldMs)) {
    m_large = 1;
    m_lastSwitch = now;
  }

  const uint32_t target = m_large != 0 ? large : half;
  uint32_t width;
  uint32_t height;
  if (wide) {
    width = target;
    height = static_cast<uint32_t>(static_cast<float>(target) / ratio);
  } else {
    height = target;
    width = static_cast<uint32_t>(ratio * static_cast<float>(target));
  }
  if (width <= dstWidth && height <= dstHeight) return Centred(dstWidth, dstHeight, width, height);
  return Fit(dstWidth, dstHeight, srcWidth, srcHeight);
}

}  // namespace Pelam
