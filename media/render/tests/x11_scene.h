// The scene the X11 test draws through CDrawCtx_GDI, shared by the drawing program and the test
// that checks its screenshot.
#pragma once

#include <cstdint>
#include <vector>

namespace x11_scene {

constexpr int kWidth = 160, kHeight = 120;
// Background fill.
constexpr uint8_t kFill[3] = {20, 40, 60};  // red, green, blue
// An 8 x 4 RGB picture drawn twice as large at (10, 10).
constexpr int kPicW = 8, kPicH = 4, kPicX = 10, kPicY = 10;
inline void PicturePixel(int x, int y, uint8_t bgra[4]) {
  bgra[0] = uint8_t(x * 30);
  bgra[1] = uint8_t(y * 60);
  bgra[2] = 200;
  bgra[3] = 255;
}
// A 4 x 4 premultiplied overlay of red at alpha 128, stretched over (60, 10, 40, 20).
constexpr int kOverX = 60, kOverY = 10, kOverW = 40, kOverH = 20;
constexpr uint8_t kOverlay[4] = {0, 0, 128, 128};  // B, G, R, A
// A flat 32 x 16 I420 picture (limited range) turned a quarter at (10, 40): 16 x 32 on screen.
constexpr int kYuvW = 32, kYuvH = 16, kYuvX = 10, kYuvY = 40;
constexpr uint8_t kY = 100, kU = 90, kV = 200;
// A red fill clipped to (100, 60, 40, 40).
constexpr int kClipX = 100, kClipY = 60, kClipW = 40, kClipH = 40;

}  // namespace x11_scene
