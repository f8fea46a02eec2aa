// Pictures through system bitmaps and back; icons drawn onto a picture's bitmap.
#include "media/engine/bitmap_helpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace pw = plat::win;

namespace Pelam {
namespace bitmap_helpers_test_cases {
namespace {

std::vector<uint8_t> Picture(int w, int h) {
  std::vector<uint8_t> p(size_t(w) * h * 4);
  for (size_t i = 0; i < p.size(); ++i) p[i] = uint8_t(i * 7 + 3);
  return p;
}

// The bitmap's pixels, top row first.
std::vector<uint8_t> Read(pw::hbitmap b, int w, int h) {
  uint8_t* px = util_bitmap_to_bgra(b);
  EXPECT_NE(px, nullptr);
  if (px == nullptr) return {};
  std::vector<uint8_t> out(px, px + size_t(w) * h * 4);
  util_virtual_free(px);
  return out;
}

TEST(BitmapHelpers, PictureRoundTripsUnchanged) {
  const int w = 5, h = 3;
  const auto pic = Picture(w, h);
  pw::hbitmap b = CreateBitmapFromBgra32(w, pic.data(), h);
  ASSERT_NE(b, nullptr);
  int32_t bw = 0, bh = 0;
  ASSERT_TRUE(util_get_bitmap_size(b, &bw, &bh));
  EXPECT_EQ(bw, w);
  EXPECT_EQ(bh, h);
  EXPECT_EQ(Read(b, w, h), pic);  // a 32-bit DIB section keeps its alpha
  // The section is bottom-up in memory: the first source row is the last row in memory.
  pw::dib_section ds;
  ASSERT_EQ(pw::get_object(b, sizeof ds, &ds), int(sizeof ds));
  EXPECT_GT(ds.bmih.height, 0);
  EXPECT_EQ(0, std::memcmp(static_cast<uint8_t*>(ds.bm.bits) + (h - 1) * w * 4, pic.data(), w * 4));
  pw::delete_object(b);
  util_virtual_free(nullptr);

  // A source stride wider than the row.
  std::vector<uint8_t> wide(size_t(w * 4 + 8) * h, 0xEE);
  for (int r = 0; r < h; ++r) std::memcpy(&wide[size_t(r) * (w * 4 + 8)], &pic[size_t(r) * w * 4], w * 4);
  b = util_bgra_to_bitmap(h, wide.data(), w, w * 4 + 8);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(Read(b, w, h), pic);
  pw::delete_object(b);
}

TEST(BitmapHelpers, OtherBitmapsComeBackOpaqueAndTopDownHeightsAreAbsolute) {
  pw::hdc screen = pw::get_dc(0);
  pw::hbitmap ddb = pw::create_compatible_bitmap(screen, 4, 2);
  ASSERT_NE(ddb, nullptr);
  int32_t w = 0, h = 0;
  EXPECT_TRUE(util_get_bitmap_size(ddb, &w, &h));
  EXPECT_EQ(w, 4);
  EXPECT_EQ(h, 2);
  const auto px = Read(ddb, 4, 2);
  ASSERT_EQ(px.size(), 32u);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(px[i * 4 + 3], 255) << i;
  pw::delete_object(ddb);

  pw::bitmap_info_header info;
  info.width = 3;
  info.height = -7;  // top-down
  void* bits = nullptr;
  pw::hbitmap td = pw::create_dib_section(screen, &info, pw::DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(td, nullptr);
  std::memset(bits, 0x42, 3 * 7 * 4);
  ASSERT_TRUE(util_get_bitmap_size(td, &w, &h));
  EXPECT_EQ(h, 7);
  const auto tdpx = Read(td, 3, 7);
  EXPECT_EQ(tdpx[3], 0x42);  // a 32-bit section keeps alpha
  pw::delete_object(td);

  // A handle that is not a bitmap.
  pw::hdc mem = pw::create_compatible_dc(screen);
  auto* notBitmap = reinterpret_cast<pw::hbitmap>(mem);
  EXPECT_FALSE(util_get_bitmap_size(notBitmap, &w, &h));
  EXPECT_EQ(util_bitmap_to_bgra(notBitmap), nullptr);
  EXPECT_FALSE(util_get_bitmap_size(nullptr, &w, &h));
  EXPECT_EQ(util_bitmap_to_bgra(nullptr), nullptr);
  EXPECT_EQ(util_bgra_to_bitmap(2, nullptr, 2, 8), nullptr);
  pw::delete_dc(mem);
  pw::release_dc(0, screen);
}

TEST(BitmapHelpers, OneBitIconEveryMaskCombination) {
  // Background 8 x 3 of (10, 20, 30); a 4 x 1 icon drawn at (2, 1): AND/XOR per pixel
  // (1, 0) keep, (0, 0) black, (0, 1) white, (1, 1) invert.
  const int w = 8, h = 3;
  std::vector<uint8_t> bg(size_t(w) * h * 4);
  for (size_t i = 0; i < bg.size(); i += 4) {
    bg[i] = 10;
    bg[i + 1] = 20;
    bg[i + 2] = 30;
    bg[i + 3] = 255;
  }
  const uint8_t andMask[2] = {0x90, 0};  // bits 1 0 0 1, rows 16-bit aligned
  const uint8_t xorBits[2] = {0x30, 0};  // bits 0 0 1 1
  pw::hbitmap b = util_bgra_to_bitmap_with_cursor(h, bg.data(), w, w * 4, 4, 1, 1, 1, andMask, xorBits, 2, 1, 4, 1);
  ASSERT_NE(b, nullptr);
  const auto px = Read(b, w, h);
  pw::delete_object(b);
  auto at = [&](int x, int y) { return &px[(size_t(y) * w + x) * 4]; };
  const uint8_t want[4][3] = {{10, 20, 30}, {0, 0, 0}, {255, 255, 255}, {245, 235, 225}};
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(0, std::memcmp(at(2 + i, 1), want[i], 3)) << "pixel " << i;
  // Everything outside the drawn place is unchanged.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (y != 1 || x < 2 || x >= 6) {
        EXPECT_EQ(0, std::memcmp(at(x, y), &bg[(size_t(y) * w + x) * 4], 4));
      }
    }

  // Drawn at twice the size: each icon pixel covers 2 x 2.
  b = util_bgra_to_bitmap_with_cursor(h, bg.data(), w, w * 4, 4, 1, 1, 1, andMask, xorBits, 0, 1, 8, 2);
  const auto big = Read(b, w, h);
  pw::delete_object(b);
  EXPECT_EQ(big[(size_t(2) * w + 5) * 4], 255);  // white column pair 4-5, rows 1-2
  EXPECT_EQ(big[(size_t(1) * w + 3) * 4], 0);    // black
}

TEST(BitmapHelpers, ThirtyTwoBitIconIsBlendedAndAFailedIconLeavesTheBitmap) {
  const int w = 4, h = 2;
  std::vector<uint8_t> bg(size_t(w) * h * 4, 100);
  const uint8_t andMask[4] = {0, 0, 0, 0};
  const uint8_t colour[2 * 4] = {200, 0, 50, 128, 0, 0, 255, 255};
  pw::hbitmap b = util_bgra_to_bitmap_with_cursor(h, bg.data(), w, w * 4, 2, 1, 1, 32, andMask, colour, 1, 1, 2, 1);
  ASSERT_NE(b, nullptr);
  const auto px = Read(b, w, h);
  pw::delete_object(b);
  const uint8_t* p = &px[(size_t(1) * w + 1) * 4];
  EXPECT_EQ(p[0], (200 * 128 + 100 * 127 + 127) / 255);
  EXPECT_EQ(p[2], (50 * 128 + 100 * 127 + 127) / 255);
  EXPECT_EQ(px[(size_t(1) * w + 2) * 4 + 2], 255);
  EXPECT_EQ(px[0], 100);

  // An icon that cannot be made (8 bits per pixel): the bare bitmap.
  b = util_bgra_to_bitmap_with_cursor(h, bg.data(), w, w * 4, 2, 1, 1, 8, andMask, colour, 0, 0, 2, 1);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(Read(b, w, h), bg);
  pw::delete_object(b);
  // No bitmap: null.
  EXPECT_EQ(util_bgra_to_bitmap_with_cursor(0, bg.data(), w, w * 4, 2, 1, 1, 32, andMask, colour, 0, 0, 2, 1), nullptr);
}

}  // namespace
}  // namespace bitmap_helpers_test_cases
}  // namespace Pelam
