/*
 * Moves pixels between GDI bitmaps and plain 32-bit buffers, in both directions. Reading asks GDI
 * for top-down rows and puts them in a page-aligned mapping that must go back through
 * util_virtual_free; writing fills a bottom-up DIB section row by row, last memory row first. The
 * cursor variant builds on the plain one and draws an icon over the finished bitmap. Device
 * contexts and icons are released before each function returns, so a caller is left owning just
 * the buffer or bitmap.
 */
#include "media/engine/bitmap_helpers.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

namespace pw = plat::win;

namespace Pelam {

namespace {

// Buffers of util_bitmap_to_bgra live in pages of their own, as VirtualAlloc's do. The mapping
// starts one page before the pixels; that page keeps the mapping's length, so the buffer can be
// released from its pointer alone.
size_t PageSize() { return size_t(sysconf(_SC_PAGESIZE)); }

// Rounds the pixels up to whole pages and adds one in front: with 4096-byte pages, 5000 bytes map
// 12,288. The stored total includes the front page, as munmap needs it.
uint8_t* PageAlloc(size_t bytes) {
  const size_t page = PageSize();
  const size_t total = page + ((bytes + page - 1) / page) * page;
  void* m = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) return nullptr;
  std::memcpy(m, &total, sizeof total);
  return static_cast<uint8_t*>(m) + page;
}

}  // namespace

// The pointer must be exactly the one PageAlloc returned, since the length is read one page before
// it.
void util_virtual_free(void* buffer) {
  if (buffer == nullptr) return;
  uint8_t* base = static_cast<uint8_t*>(buffer) - PageSize();
  size_t total;
  std::memcpy(&total, base, sizeof total);
  munmap(base, total);
}

bool util_get_bitmap_size(pw::hbitmap bitmap, int32_t* width, int32_t* height) {
  pw::dib_section ds;
  const int got = pw::get_object(bitmap, int(sizeof ds), &ds);
  // The byte count tells the kinds apart: a DIB section fills the whole structure, a plain bitmap
  // just its leading bm part, so nothing beyond bm may be read in that case.
  if (got != int(sizeof(pw::dib_section)) && got != int(sizeof(pw::bitmap))) return false;
  if (width != nullptr) *width = ds.bm.width;
  if (height != nullptr) *height = ds.bm.height < 0 ? -ds.bm.height : ds.bm.height;
  return true;
}

uint8_t* util_bitmap_to_bgra(pw::hbitmap bitmap) {
  pw::dib_section ds;
  const int got = pw::get_object(bitmap, int(sizeof ds), &ds);
  if (got != int(sizeof(pw::dib_section)) && got != int(sizeof(pw::bitmap))) return nullptr;
  const bool keepAlpha = got == int(sizeof(pw::dib_section)) && ds.bm.bits_pixel == 32;
  const int32_t width = ds.bm.width;
  const int32_t height = ds.bm.height < 0 ? -ds.bm.height : ds.bm.height;
  if (width <= 0 || height <= 0) return nullptr;

  pw::hdc screen = pw::get_dc(0);
  if (screen == nullptr) return nullptr;
  pw::bitmap_info_header info;
  info.width = width;
  // A negative height asks GDI for top-down rows.
  info.height = -height;
  uint8_t* pixels = nullptr;
  // Called without a buffer, get_dibits only fills in the header, size_image included. Requiring
  // at least width x height x 4 bytes keeps the alpha loop below inside the allocation.
  bool ok = pw::get_dibits(screen, bitmap, 0, uint32_t(height), nullptr, &info, pw::DIB_RGB_COLORS) != 0 &&
            info.size_image >= uint64_t(width) * uint64_t(height) * 4;
  if (ok) pixels = PageAlloc(info.size_image);
  ok = ok && pixels != nullptr &&
       pw::get_dibits(screen, bitmap, 0, uint32_t(height), pixels, &info, pw::DIB_RGB_COLORS) == height;
  pw::release_dc(0, screen);
  if (!ok) {
    // pixels is still null if the size query or the allocation failed, which util_virtual_free
    // accepts.
    util_virtual_free(pixels);
    return nullptr;
  }
  if (!keepAlpha) {
    const uint64_t n = uint64_t(width) * uint64_t(height);
    for (uint64_t i = 0; i < n; ++i) pixels[i * 4 + 3] = 255;
  }
  return pixels;
}

pw::hbitmap util_bgra_to_bitmap(int32_t rows, const uint8_t* src, int32_t width, int32_t srcStride) {
  if (src == nullptr || rows <= 0 || width <= 0) return nullptr;
  pw::hdc screen = pw::get_dc(0);
  pw::hdc dc = pw::create_compatible_dc(screen);
  if (screen != nullptr) pw::release_dc(0, screen);
  if (dc == nullptr) return nullptr;
  pw::bitmap_info_header info;
  info.width = width;
  info.height = rows;  // bottom-up in memory
  void* bits = nullptr;
  pw::hbitmap bitmap = pw::create_dib_section(dc, &info, pw::DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap != nullptr && bits != nullptr) {
    const size_t rowBytes = size_t(width) * 4;
    // Starts at the last row in memory, the top one on screen. With 3 rows of width 2, source rows
    // 0, 1 and 2 land at offsets 16, 8 and 0.
    uint8_t* d = static_cast<uint8_t*>(bits) + rowBytes * size_t(rows - 1);
    for (int32_t r = 0; r < rows; ++r, d -= rowBytes)
      std::memcpy(d, src + int64_t(r) * srcStride, rowBytes);
  }
  pw::delete_dc(dc);
  return bitmap;
}

pw::hbitmap CreateBitmapFromBgra32(int32_t width, const uint8_t* pixels, int32_t height) {
  return util_bgra_to_bitmap(height, pixels, width, width * 4);
}

pw::hbitmap util_bgra_to_bitmap_with_cursor(int32_t height, const uint8_t* pixels, int32_t width, int32_t stride,
    int32_t iconWidth, int32_t iconHeight, uint8_t planes, uint8_t bitsPerPixel, const uint8_t* andMask,
    const uint8_t* xorBits, int32_t x, int32_t y, int32_t drawnWidth, int32_t drawnHeight) {
  pw::hbitmap bitmap = util_bgra_to_bitmap(height, pixels, width, stride);
  if (bitmap == nullptr) return nullptr;
  pw::hicon icon = pw::create_icon(nullptr, iconWidth, iconHeight, planes, bitsPerPixel, andMask, xorBits);
  if (icon == nullptr) return bitmap;
  pw::hdc screen = pw::get_dc(0);
  pw::hdc dc = pw::create_compatible_dc(screen);
  if (screen != nullptr) pw::release_dc(0, screen);
  if (dc != nullptr) {
    pw::hbitmap old = pw::select_bitmap(dc, bitmap);
    pw::draw_icon_ex(dc, x, y, icon, drawnWidth, drawnHeight, 0, nullptr, pw::DI_NORMAL);
    // The bitmap has to be deselected before the DC goes, or the caller would receive one still
    // selected into a DC.
    pw::select_bitmap(dc, old);
    pw::delete_dc(dc);
  }
  pw::destroy_icon(icon);
  return bitmap;
}

}  // namespace Pelam
