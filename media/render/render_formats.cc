/*
 * Translates pixel formats and colour ranges between the number spaces used in rendering. A range
 * goes in two steps, from one convention's number into ColourRange and from there into another's;
 * a frame format goes by drawing layout to render format to four-character code. The functions
 * keep no state, and each format lookup answers an unmatched input with its own marker, 0 or -1.
 */
#include "media/render/render_formats.h"

#include "media/base/video_frame.h"

namespace Pelam {

ColourRange RangeOfFrameWord(uint32_t colorSpace) { return colorSpace == 0 ? ColourRange::Limited : ColourRange::Full; }
ColourRange RangeOfColorRange(int colorRange) { return colorRange == 2 ? ColourRange::Limited : ColourRange::Full; }
ColourRange RangeOfVideoRange(int videoRange) { return videoRange == 1 ? ColourRange::Limited : ColourRange::Full; }
ColourRange RangeOfColourMode(int colourMode) { return colourMode == 1 ? ColourRange::Limited : ColourRange::Full; }

uint32_t FrameWordOf(ColourRange r) { return r == ColourRange::Limited ? 0 : 1; }
// Full is written back as 0 whatever number it came from: a colorRange of 5 reads as Full and
// returns as 0.
int ColorRangeOf(ColourRange r) { return r == ColourRange::Limited ? 2 : 0; }
int VideoRangeOf(ColourRange r) { return r == ColourRange::Limited ? 1 : 0; }
int ColourModeOf(ColourRange r) { return r == ColourRange::Limited ? 1 : 0; }

int DrawLayoutOfFrameFormat(uint32_t frameFormat) {
  switch (frameFormat) {
    case VIDEO_FORMAT_I420:
      return kDrawI420;
    case VIDEO_FORMAT_YV12:
      return kDrawYv12;
    case VIDEO_FORMAT_YUY2:
      return kDrawYuy2;
    case VIDEO_FORMAT_UYVY:
      return kDrawUyvy;
    case VIDEO_FORMAT_BGR24:
      return kDrawRgb24;
    case VIDEO_FORMAT_BGR24VFLIP:
      return kDrawRgb24BottomUp;
    case VIDEO_FORMAT_BGRA32:
      return kDrawRgb32;
    case VIDEO_FORMAT_NV12:
      return kDrawNv12;
    default:
      return 0;  // RGB byte orders, NV21 and MJPG have no drawing layout
  }
}

int RenderFormatOfDrawLayout(int layout) {
  switch (layout) {
    case kDrawRgb32:
    // ARGB32 shares this code, so the alpha distinction is lost here. Bottom-up RGB24 has no
    // render format and gets -1; 0 could not mark that, being kRenderRgb32.
    case kDrawArgb32:
      return kRenderRgb32;
    case kDrawRgb24:
      return kRenderRgb24;
    case kDrawI420:
      return kRenderI420;
    case kDrawYv12:
      return kRenderYv12;
    case kDrawYuy2:
      return kRenderYuy2;
    case kDrawUyvy:
      return kRenderUyvy;
    case kDrawNv12:
      return kRenderNv12;
    case kDrawI444:
      return kRenderI444;
    default:
      return -1;
  }
}

uint32_t FourccOfRenderFormat(int format) {
  switch (format) {
    case kRenderI420:
      // The first letter goes into the lowest byte, giving 0x30323449.
      return MakeFourcc('I', '4', '2', '0');
    case kRenderYv12:
      return MakeFourcc('Y', 'V', '1', '2');
    case kRenderYuy2:
      return MakeFourcc('Y', 'U', 'Y', '2');
    case kRenderUyvy:
      return MakeFourcc('U', 'Y', 'V', 'Y');
    case kRenderNv12:
      return MakeFourcc('N', 'V', '1', '2');
    case kRenderI444:
      return MakeFourcc('I', '4', '4', '4');
    default:
      return 0;
  }
}

}  // namespace Pelam
