/*
 * Pads to the right before padding below, so the copied last row already carries its padding and
 * the corner is filled too.
 */
#include "codec/util/pad_plane.h"

#include <cstddef>
#include <cstring>

namespace ns_util {

void PadPlane(int rows, uint8_t* plane, int width, int stride, int pad_columns, int pad_rows) {
  if (plane == nullptr || rows < 1 || width < 1) return;
  if (pad_columns > 0) {
    for (int y = 0; y < rows; ++y) {
      uint8_t* row = plane + static_cast<ptrdiff_t>(y) * stride;
      std::memset(row + width, row[width - 1], static_cast<size_t>(pad_columns));
    }
  }
  const int full = width + (pad_columns > 0 ? pad_columns : 0);
  const uint8_t* last = plane + static_cast<ptrdiff_t>(rows - 1) * stride;
  for (int y = 0; y < pad_rows; ++y) {
    // With 1080 rows and pad_rows of 8, rows 1080 to 1087 become copies of row 1079.
    std::memcpy(plane + static_cast<ptrdiff_t>(rows + y) * stride, last, static_cast<size_t>(full));
  }
}

}  // namespace ns_util
