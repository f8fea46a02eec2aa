// Conversions between system bitmaps (plat::win GDI) and plain 32-bit pixel buffers: reading a
// bitmap's size and pixels, making a bitmap from pixels, and a bitmap with an icon drawn on it
// (a cursor image shown in a shared-screen view).
#pragma once

#include <cstdint>

#include "platform/win/gdi.h"

namespace Pelam {

// True with the width and the absolute height when the handle describes a bitmap (a plain
// bitmap or a DIB section), false otherwise.
bool util_get_bitmap_size(plat::win::hbitmap bitmap, int32_t* width, int32_t* height);
// A new top-down 32-bit buffer (blue, green, red, alpha; rows of width x 4 bytes) in pages of
// its own, or null. Alpha is kept only for a 32-bit DIB section; any other bitmap comes back
// opaque. Freed with util_virtual_free.
uint8_t* util_bitmap_to_bgra(plat::win::hbitmap bitmap);
// Frees a buffer of util_bitmap_to_bgra; null is ignored.
void util_virtual_free(void* buffer);
// A new 32-bit DIB section (bottom-up in memory) whose top row is the first source row; each
// row width x 4 bytes, the source advancing by its stride. Null when it cannot be made.
plat::win::hbitmap util_bgra_to_bitmap(int32_t rows, const uint8_t* src, int32_t width, int32_t srcStride);

// util_bgra_to_bitmap with a stride of width x 4.
plat::win::hbitmap CreateBitmapFromBgra32(int32_t width, const uint8_t* pixels, int32_t height);
// The bitmap of the pixels (rows, pixels, width, stride as util_bgra_to_bitmap) with a cursor
// drawn on it: an icon made from the cursor's planes (AND bits, XOR bits) drawn at {x, y} in the
// drawn size (a snapshot of a shared screen with its pointer); null when the bitmap cannot be
// made, the bare bitmap when the icon cannot. The caller deletes the bitmap.
plat::win::hbitmap util_bgra_to_bitmap_with_cursor(int32_t height, const uint8_t* pixels, int32_t width, int32_t stride,
    int32_t iconWidth, int32_t iconHeight, uint8_t planes, uint8_t bitsPerPixel, const uint8_t* andMask,
    const uint8_t* xorBits, int32_t x, int32_t y, int32_t drawnWidth, int32_t drawnHeight);

}  // namespace Pelam
