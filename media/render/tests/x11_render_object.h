// The frame the X11 test of the GDI render object draws and checks: its size, the ramp frame,
// where the overlays and the pointer go.
#pragma once

#include <cstdint>

namespace x11_render_object {

inline constexpr int kWidth = 48, kHeight = 32;
inline constexpr int kOpaqueX = 4, kOpaqueY = 4;     // 4 x 4 white at alpha 128
inline constexpr int kMirrorX = 36, kMirrorY = 20;   // 4 x 4, opaque red on the right half once mirrored
inline constexpr int kPointerX = 20, kPointerY = 12;  // 4 x 4 white

// Frame pixel (x, y) as BGRA: red 5x, green 7y, blue 40.
inline void FramePixel(int x, int y, uint8_t bgra[4]) {
  bgra[0] = 40;
  bgra[1] = uint8_t(7 * y);
  bgra[2] = uint8_t(5 * x);
  bgra[3] = 255;
}

}  // namespace x11_render_object
