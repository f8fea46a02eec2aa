/*
 * Prepares the geometry of a Direct3D picture and copies its RGB pixels. SetupDrawPictureCommon
 * must run first, because UploadRgbRows takes its source offset and copy size from the fields it
 * fills. The shader index and the quad's texture coordinates are computed from arguments alone.
 */
#include "media/render/draw_picture_common.h"

#include <utility>

namespace Pelam {

void SetupDrawPictureCommon(DrawPictureFields& f, int layout, int colorRange, const uint32_t size[2],
                            const PelamRect* crop, int mode) {
  f.m_layout = layout;
  f.m_colorRange = colorRange;
  f.m_uploadMode = mode;
  f.m_srcWidth = size[0];
  f.m_srcHeight = size[1];
  PelamRect c = *crop;
  // The position is clamped before the size, whose limit depends on it: in a source 100 wide, x 90
  // with width 20 gives width 10.
  c.x = std::clamp(c.x, 0, static_cast<int>(f.m_srcWidth));
  c.y = std::clamp(c.y, 0, static_cast<int>(f.m_srcHeight));
  c.width = std::clamp(c.width, 0, static_cast<int>(f.m_srcWidth) - c.x);
  c.height = std::clamp(c.height, 0, static_cast<int>(f.m_srcHeight) - c.y);
  f.m_crop = c;
  int origin[2], tex[2], shift[2];
  AlignRectForFormat(origin, tex, shift, layout, &f.m_crop);
  f.m_texX = origin[0], f.m_texY = origin[1];
  f.m_texWidth = tex[0], f.m_texHeight = tex[1];
  f.m_shiftX = shift[0], f.m_shiftY = shift[1];
}

int ConversionShaderIndex(int layout, int colorRange) {
  int base;
  switch (layout) {
    case kDrawI420:
    case kDrawYv12:
    case kDrawI444: base = 0; break;
    case kDrawYuy2: base = 1; break;
    case kDrawUyvy: base = 2; break;
    case kDrawNv12: base = 3; break;
    default: return -1;
  }
  return RangeOfColorRange(colorRange) == ColourRange::Limited ? base + 4 : base;
}

void ComputeQuadTexCoords(const RECT& r, int rotation, bool flipVertical, bool flipHorizontal, float W, float H,
                          float tc[4][2]) {
  // Keeps an empty texture size from dividing by zero.
  W = std::max(W, 1.0f), H = std::max(H, 1.0f);
  const float L = r.left / W, R = r.right / W, T = r.top / H, B = r.bottom / H;
  auto set = [&](float a0, float a1, float b0, float b1, float c0, float c1, float d0, float d1) {
    tc[0][0] = a0, tc[0][1] = a1, tc[1][0] = b0, tc[1][1] = b1;
    tc[2][0] = c0, tc[2][1] = c1, tc[3][0] = d0, tc[3][1] = d1;
  };
  // For one clockwise turn the top-left vertex takes the texture's bottom-left corner (L, B).
  switch (rotation) {
    case 1: set(L, B, L, T, R, B, R, T); break;
    case 2: set(R, B, L, B, R, T, L, T); break;
    case 3: set(R, T, R, B, L, T, L, B); break;
    default: set(L, T, R, T, L, B, R, B); break;
  }
  auto swap = [&](int a, int b) {
    std::swap(tc[a][0], tc[b][0]);
    std::swap(tc[a][1], tc[b][1]);
  };
  // The swaps follow the rotation, so the mirrors act on the picture as it appears on screen.
  if (flipVertical) swap(0, 2), swap(1, 3);
  if (flipHorizontal) swap(0, 1), swap(2, 3);
}

bool UploadRgbRows(const DrawPictureFields& f, const void* data, uint8_t* dst, int pitch) {
  const auto* p = static_cast<const uint8_t*>(data);
  const int W = static_cast<int>(f.m_srcWidth), H = static_cast<int>(f.m_srcHeight);
  const int w = f.CopyWidth(), h = f.CopyHeight();
  int fault = 0;
  if (f.m_layout == kDrawRgb32 || f.m_layout == kDrawArgb32) {
    GuardedCopyRgb32Rows(w, h, p + (size_t(f.m_texY) * W + f.m_texX) * 4, W * 4, dst, pitch, &fault);
    return fault == 0;
  }
  // Rows of 24-bit pixels are padded to four bytes: W = 5 has 15 bytes of pixels and S = 16.
  const int S = ((W * 24 + 31) >> 3) & ~3;
  if (f.m_layout == kDrawRgb24) {
    GuardedRgb24ToRgb32(w, h, p + size_t(f.m_texY) * S + size_t(f.m_texX) * 3, S, dst, pitch, &fault);
  } else {
    // This layout stores the bottom row first, so the copy starts at the last stored row, less
    // m_texY rows, and walks back with a negative stride.
    const uint8_t* start = p + size_t(H - 1) * S - size_t(f.m_texY) * S + size_t(f.m_texX) * 3;
    GuardedRgb24ToRgb32(w, h, start, -S, dst, pitch, &fault);
  }
  return fault == 0;
}

}  // namespace Pelam
