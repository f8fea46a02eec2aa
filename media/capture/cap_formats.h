// The capture format record of cameras and its format codes, kept apart from the device model
// so that capturers elsewhere in the engine name it without the capture platform.
#pragma once

#include <cstdint>

namespace Pelam {

// Capture format codes (the engine's video format numbers).
enum : int32_t {
  kCapFormatOther = 0,
  kCapFormatI420 = 1,
  kCapFormatYV12 = 2,
  kCapFormatYUY2 = 3,
  kCapFormatUYVY = 4,
  kCapFormatRGB24TopDown = 5,
  kCapFormatRGB24BottomUp = 6,
  kCapFormatNV12 = 11,
  kCapFormatMJPG = 13,
};

// One capability of a video device and the format argument of a capturer.
struct VideoCapFormat {
  int32_t format;
  int32_t reserved;
  int32_t width;
  int32_t height;  // always positive; orientation is in the code
  float maxFps;
  float minFps;
};
static_assert(sizeof(VideoCapFormat) == 24);

}  // namespace Pelam
