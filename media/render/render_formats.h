// The pixel-format code spaces of rendering and the colour-range conventions, in one place.
//
// Four code spaces meet in rendering: the engine's frame formats (VideoFormatCode, 1-13), the
// drawing layouts a picture accepts (DrawPixelLayout, 1-10), the render objects' frame formats
// (RenderFrameFormat) and four-character codes (surface formats). Four range words meet too, and
// they disagree on which number means what:
//   - the frame and share-frame word (VideoFormat::colorSpace): 0 limited, 1 full;
//   - a picture's colorRange: 2 limited, anything else full;
//   - a render frame's videoRange: 1 limited, anything else full;
//   - CVideoProcess's colour mode: 1 limited, anything else full.
// Code never passes one word into another convention: it turns it into a ColourRange here and
// asks for the other word by name.
#pragma once

#include <cstdint>

namespace Pelam {

enum class ColourRange { Limited, Full };

// From each convention.
ColourRange RangeOfFrameWord(uint32_t colorSpace);
ColourRange RangeOfColorRange(int colorRange);
ColourRange RangeOfVideoRange(int videoRange);
ColourRange RangeOfColourMode(int colourMode);
// Into each convention.
uint32_t FrameWordOf(ColourRange r);
int ColorRangeOf(ColourRange r);
int VideoRangeOf(ColourRange r);
int ColourModeOf(ColourRange r);

// Pixel layouts of drawing pictures.
enum DrawPixelLayout : int {
  kDrawRgb32 = 1,
  kDrawRgb24 = 2,
  kDrawRgb24BottomUp = 3,
  kDrawArgb32 = 4,
  kDrawI420 = 5,
  kDrawYv12 = 6,
  kDrawYuy2 = 7,
  kDrawUyvy = 8,
  kDrawNv12 = 9,
  kDrawI444 = 10,
};

// Processing requests of drawing pictures.
enum DrawProcessing : int {
  kProcessNone = 0,
  kProcessDcc = 1,
  kProcessMipmap = 2,
  kProcessCubic = 3,
  kProcessMipmapCubic = 4,
};

// Frame formats of the render objects.
enum RenderFrameFormat : int {
  kRenderRgb32 = 0,
  kRenderRgb24 = 1,
  kRenderI420 = 4,
  kRenderYv12 = 5,
  kRenderYuy2 = 6,
  kRenderUyvy = 7,
  kRenderNv12 = 8,
  kRenderI444 = 13,
};

constexpr uint32_t MakeFourcc(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

// The drawing layout of an engine frame format (VideoFormatCode); 0 when no layout fits.
int DrawLayoutOfFrameFormat(uint32_t frameFormat);
// The render-object frame format of a drawing layout; -1 when none fits.
int RenderFormatOfDrawLayout(int layout);
// The four-character code of a render-object frame format; 0 for the RGB formats.
uint32_t FourccOfRenderFormat(int format);

}  // namespace Pelam
