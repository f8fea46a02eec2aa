// Small runtime helpers the engine's nodes and channels share: text conversion in the engine's
// buffer conventions and turning a rectangle together with its picture.
#pragma once

#include <cstdint>

#include "media/base/video_frame.h"

namespace Pelam {

// Wide text to UTF-8: the bytes written including the terminating NUL, or the size needed when
// `out` is null or `size` is 0 or less; 0 for null text or when the buffer is too small.
int util_w2utf8(const wchar_t* text, char* out, int size);
// UTF-8 to wide text, the same in characters.
int util_utf8_to_w(const char* text, wchar_t* out, int size);
// Wide text to the narrow code page (UTF-8 in this build): `out`, or null when either pointer is
// null or the text does not fit. The buffer's first byte is cleared first.
char* util_w2a(char* out, const wchar_t* text, int size, uint32_t code_page);

// Turns a rectangle that lies in a W x H picture together with the picture, clockwise, by 90,
// 180 or 270 degrees; the frame size is updated (W and H swap for 90 and 270). Any other angle
// changes nothing.
PelamRect RotateRect(const PelamRect& rect, int32_t angle, int32_t* frame_width,
                     int32_t* frame_height);

}  // namespace Pelam
