/*
 * Converts text between wide and UTF-8 through a temporary string, so the size is known before the
 * caller's buffer is filled, and rotates rectangles inside a picture. The two converters leave a
 * buffer that is too short unwritten rather than cutting the text.
 */
#include "media/engine/runtime_helpers.h"

#include <cstring>
#include <string>

#include "platform/text/text.h"

namespace Pelam {

int util_w2utf8(const wchar_t* text, char* out, int size) {
  if (text == nullptr) return 0;
  const std::string utf8 = plat::text::wide_to_utf8(text);
  const int need = static_cast<int>(utf8.size()) + 1;
  if (out == nullptr || size <= 0) return need;
  if (size < need) return 0;
  std::memcpy(out, utf8.c_str(), static_cast<size_t>(need));
  return need;
}

int util_utf8_to_w(const char* text, wchar_t* out, int size) {
  if (text == nullptr) return 0;
  const std::wstring wide = plat::text::utf8_to_wide(text);
  const int need = static_cast<int>(wide.size()) + 1;
  if (out == nullptr || size <= 0) return need;
  if (size < need) return 0;
  std::memcpy(out, wide.c_str(), static_cast<size_t>(need) * sizeof(wchar_t));
  return need;
}

char* util_w2a(char* out, const wchar_t* text, int size, uint32_t /*code_page*/) {
  if (out == nullptr || text == nullptr) return nullptr;
  if (size > 0) out[0] = '\0';
  // With a size of 0 or less the call returns the size needed, which is positive, so the size is
  // checked too.
  return util_w2utf8(text, out, size) > 0 && size > 0 ? out : nullptr;
}

PelamRect RotateRect(const PelamRect& r, int32_t angle, int32_t* frame_width,
                     int32_t* frame_height) {
  const int32_t w = *frame_width;
  const int32_t h = *frame_height;
  switch (angle) {
    case 90:
      *frame_width = h;
      *frame_height = w;
      // A 100 x 50 rectangle at (10, 20) in 640 x 480 moves to (410, 10) and becomes 50 x 100.
      return PelamRect{h - r.y - r.height, r.x, r.height, r.width};
    case 180:
      return PelamRect{w - r.x - r.width, h - r.y - r.height, r.width, r.height};
    case 270:
      *frame_width = h;
      *frame_height = w;
      return PelamRect{r.y, w - r.x - r.width, r.height, r.width};
    default:
      return r;
  }
}

}  // namespace Pelam
