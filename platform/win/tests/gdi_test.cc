/*
 * Exercises bitmaps, blits, transforms, regions, text, icons, window drawing and PNG decoding by
 * drawing into small in-memory canvases and reading single pixels back. A canvas joins a 32-bit
 * bitmap, a device context that draws into it and direct pixel access, so a drawing call goes in
 * through the context and its result is checked through the pixels. Colours are mostly compared
 * without the alpha byte. Canvas heights follow the DIB convention, positive for bottom-up rows
 * and negative for top-down, and several tests depend on that sign. Regions, icons and windows are
 * created and destroyed by hand within each test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/win/gdi.h"
#include "platform/win/win.h"
#include "platform/win/win_testing.h"

namespace pw = plat::win;

namespace {

// A canvas with an asymmetric pattern: every pixel distinct.
struct canvas : pw::dib_canvas {
  // The base is built first, so its bitmap and context exist when the members copy the handles.
  // The member dc hides the base function of the same name, which is why the initializer has to
  // call it with the full qualification. The screen context taken here is given back in the
  // destructor.
  canvas(int32_t w, int32_t h) : pw::dib_canvas(w, h), dc(pw::dib_canvas::dc()), bmp(bitmap()), screen(pw::get_dc(0)) {}
  ~canvas() { pw::release_dc(0, screen); }
  // Puts the column in green and the row in blue: pixel (2, 1) gets 2 * 16 + 1 = 0x21 and 1 * 16 +
  // 1 = 0x11, so 0xFF002111. The + 1 keeps pixel (0, 0) from being black, which lets tests take
  // black as "not painted". Coordinates up to 15 fit their byte without spilling into the next
  // channel.
  void pattern() {
    for (int32_t y = 0; y < rows(); ++y)
      for (int32_t x = 0; x < width(); ++x) at(x, y) = 0xFF000000u | uint32_t(x * 16 + 1) << 8 | uint32_t(y * 16 + 1);
  }
  pw::hdc dc;
  pw::hbitmap bmp;
  pw::hdc screen;
};

// Drops the top byte, so a comparison does not depend on what a drawing call leaves in alpha.
uint32_t rgb_of(uint32_t p) { return p & 0xFFFFFF; }

}  // namespace

TEST(PlatGdi, DibSectionsKeepWindowsMemoryOrderAndDescribeThemselves) {
  // Both canvases are 4 x 3; the sign of the height only chooses the order of rows in memory.
  canvas up(4, 3), down(4, -3);
  ASSERT_NE(up.bmp, nullptr);
  ASSERT_NE(down.bmp, nullptr);
  pw::dib_section ds;
  ASSERT_EQ(pw::get_object(up.bmp, sizeof ds, &ds), int(sizeof ds));
  EXPECT_EQ(ds.bm.width, 4);
  EXPECT_EQ(ds.bm.height, 3);
  // 4 pixels of 4 bytes make 16 bytes per row, and 3 rows make the 48 bytes expected in
  // size_image.
  EXPECT_EQ(ds.bm.width_bytes, 16);
  EXPECT_EQ(ds.bm.bits_pixel, 32);
  EXPECT_EQ(ds.bm.bits, up.bits());
  EXPECT_EQ(ds.bmih.height, 3);
  EXPECT_EQ(ds.bmih.size_image, 48u);
  // Drawing into the top row of a bottom-up section writes its last row in memory.
  pw::set_bk_color(up.dc, pw::rgb(0x10, 0x20, 0x30));
  // Right and bottom are exclusive, so this covers the four pixels of picture row 0.
  pw::rect top{0, 0, 4, 1};
  // With a count of 0 no glyph is drawn and ETO_OPAQUE just fills the rectangle with the
  // background colour. Other tests use the same call as a plain fill.
  ASSERT_TRUE(pw::ext_text_out_w(up.dc, 0, 0, pw::ETO_OPAQUE, &top, L"", 0, nullptr));
  // Index 2 * 4 starts the third memory row, which is picture row 0 in a bottom-up bitmap. The DIB
  // pixel reads as 0xRRGGBB, whereas a GDI colour value holds red in its lowest byte.
  EXPECT_EQ(rgb_of(static_cast<uint32_t*>(up.bits())[2 * 4]), 0x102030u);
  EXPECT_EQ(rgb_of(static_cast<uint32_t*>(up.bits())[0]), 0u);
  // GetDIBits into top-down rows gives the picture's top row first.
  pw::bitmap_info_header q;
  q.width = 4;
  // The negative height asks for top-down output although the bitmap itself is bottom-up, so the
  // call has to flip the rows.
  q.height = -3;
  std::vector<uint32_t> out(12);
  ASSERT_EQ(pw::get_dibits(up.screen, up.bmp, 0, 3, out.data(), &q, pw::DIB_RGB_COLORS), 3);
  EXPECT_EQ(rgb_of(out[0]), 0x102030u);
  // Index 8 is 2 * 4, the start of the bottom picture row, which was not filled.
  EXPECT_EQ(rgb_of(out[8]), 0u);
  // Sizes that do not fit are refused, computed in 64 bits.
  pw::bitmap_info_header huge;
  // 70000 * 70000 * 4 is 19,600,000,000 bytes. Cut to 32 bits that would be 2,420,130,816, a size
  // that could pass as valid.
  huge.width = 70000;
  huge.height = -70000;
  // Starts as a non-null marker, so the null check below proves that the failing call cleared the
  // pointer.
  void* bits = reinterpret_cast<void*>(1);
  EXPECT_EQ(pw::create_dib_section(up.screen, &huge, pw::DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
  EXPECT_EQ(bits, nullptr);
  huge.width = 0;
  EXPECT_EQ(pw::create_dib_section(up.screen, &huge, pw::DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
}

TEST(PlatGdi, BlitsMapPixelIndicesIncludingNegativeExtents) {
  struct cas {
    const char* name;
    // Multiplies the canvas height: -1 gives top-down rows, 1 bottom-up. The case names give the
    // destination first, then the source.
    int32_t dst_h_sign;  // memory order of the destination
    int32_t src_h_sign;
  };
  for (const cas& c : {cas{"down-down", -1, -1}, cas{"up-down", 1, -1}, cas{"down-up", -1, 1}, cas{"up-up", 1, 1}}) {
    SCOPED_TRACE(c.name);
    // The expectations are the same in all four cases, so at() must address picture rows whatever
    // the memory order is.
    canvas src(5, 3 * c.src_h_sign), dst(20, 12 * c.dst_h_sign);
    src.pattern();
    dst.fill(0xFF000000u);
    // 1:1 copy.
    ASSERT_TRUE(pw::bit_blt(dst.dc, 1, 1, 5, 3, src.dc, 0, 0, pw::SRCCOPY));
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) ASSERT_EQ(rgb_of(dst.at(1 + x, 1 + y)), rgb_of(src.at(x, y))) << x << "," << y;
    // The copy covers columns 1 to 5 and rows 1 to 3; this pixel and (6, 1) lie just outside it
    // and must stay black.
    EXPECT_EQ(rgb_of(dst.at(0, 0)), 0u);
    EXPECT_EQ(rgb_of(dst.at(6, 1)), 0u);
    // A mirrored source (x + w - 1, -w) of equal size mirrors horizontally.
    dst.fill(0xFF000000u);
    // Starting at column 4 with width -5 reads columns 4, 3, 2, 1, 0, so destination column x
    // shows source column 4 - x.
    ASSERT_TRUE(pw::stretch_blt(dst.dc, 0, 0, 5, 3, src.dc, 4, 0, -5, 3, pw::SRCCOPY));
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) ASSERT_EQ(rgb_of(dst.at(x, y)), rgb_of(src.at(4 - x, y)));
    // Vertical mirror through the destination's extent.
    dst.fill(0xFF000000u);
    // The destination starts at row 2 and runs upwards, so source row 0 lands in row 2 and source
    // row 2 in row 0.
    ASSERT_TRUE(pw::stretch_blt(dst.dc, 0, 2, 5, -3, src.dc, 0, 0, 5, 3, pw::SRCCOPY));
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) ASSERT_EQ(rgb_of(dst.at(x, y)), rgb_of(src.at(x, 2 - y)));
    // Exact integer ratio 3, nearest (COLORONCOLOR): each source pixel becomes a 3 x 3 block.
    pw::set_stretch_blt_mode(dst.dc, pw::COLORONCOLOR);
    dst.fill(0xFF000000u);
    ASSERT_TRUE(pw::stretch_blt(dst.dc, 2, 1, 15, 9, src.dc, 0, 0, 5, 3, pw::SRCCOPY));
    // For example, offset (7, 4) in the block must show source pixel (7 / 3, 4 / 3) = (2, 1).
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 15; ++x) ASSERT_EQ(rgb_of(dst.at(2 + x, 1 + y)), rgb_of(src.at(x / 3, y / 3)));
    // Column 17 is 2 + 15, the first one past the stretched picture.
    EXPECT_EQ(rgb_of(dst.at(17, 1)), 0u);
  }
}

TEST(PlatGdi, AlphaBlendWithConstantAndPremultipliedPixelAlpha) {
  canvas src(2, -1), dst(2, -1);
  // Pixel 0: half-transparent premultiplied red; pixel 1: opaque blue.
  src.at(0, 0) = 0x80800000u;
  src.at(1, 0) = 0xFF0000FFu;
  dst.fill(0xFF00FF00u);  // green
  // The first blend sets only the alpha format and relies on the default constant alpha; the
  // expected values are those of a constant of 255.
  pw::blend_function bf;
  bf.alpha_format = pw::AC_SRC_ALPHA;
  ASSERT_TRUE(pw::alpha_blend(dst.dc, 0, 0, 2, 1, src.dc, 0, 0, 2, 1, bf));
  // Compares the three colour bytes and accepts a difference of 1 in each, which leaves room for
  // different rounding of the blend.
  auto near = [](uint32_t got, uint32_t want) {
    for (int s = 0; s < 24; s += 8)
      if (std::abs(int((got >> s) & 0xFF) - int((want >> s) & 0xFF)) > 1) return false;
    return true;
  };
  // Premultiplied source is added as it is and the target is scaled by the rest: red stays 0x80,
  // and green becomes 255 * (255 - 128) / 255 = 127 = 0x7F.
  EXPECT_TRUE(near(dst.at(0, 0), 0x807F00u)) << std::hex << dst.at(0, 0);
  EXPECT_TRUE(near(dst.at(1, 0), 0x0000FFu)) << std::hex << dst.at(1, 0);
  // Constant alpha 128 over per-pixel alpha.
  dst.fill(0xFF000000u);
  bf.source_constant_alpha = 128;
  ASSERT_TRUE(pw::alpha_blend(dst.dc, 0, 0, 2, 1, src.dc, 0, 0, 2, 1, bf));
  // The opaque blue is scaled by the constant: 255 * 128 / 255 = 0x80 over black.
  EXPECT_TRUE(near(dst.at(1, 0), 0x000080u)) << std::hex << dst.at(1, 0);
  // Constant alpha alone ignores the pixels' alpha.
  dst.fill(0xFF000000u);
  bf.alpha_format = 0;
  bf.source_constant_alpha = 255;
  ASSERT_TRUE(pw::alpha_blend(dst.dc, 0, 0, 2, 1, src.dc, 0, 0, 2, 1, bf));
  // With the alpha format off and a constant of 255 the colour bytes are copied unchanged, so this
  // check can be exact.
  EXPECT_EQ(rgb_of(dst.at(0, 0)), 0x800000u);
  EXPECT_FALSE(pw::alpha_blend(dst.dc, 0, 0, -2, 1, src.dc, 0, 0, 2, 1, bf)) << "negative extents are refused";
}

TEST(PlatGdi, TransparentBltSkipsTheKeyColour) {
  canvas src(3, -1), dst(3, -1);
  src.at(0, 0) = 0xFFFFFFFFu;
  src.at(1, 0) = 0xFF0000FFu;
  // White with alpha 0 still has to match the key, which shows that the key is compared by colour
  // alone.
  src.at(2, 0) = 0x00FFFFFFu;
  dst.fill(0xFF123456u);
  ASSERT_TRUE(pw::transparent_blt(dst.dc, 0, 0, 3, 1, src.dc, 0, 0, 3, 1, pw::rgb(255, 255, 255)));
  EXPECT_EQ(rgb_of(dst.at(0, 0)), 0x123456u);
  EXPECT_EQ(rgb_of(dst.at(1, 0)), 0x0000FFu);
  EXPECT_EQ(rgb_of(dst.at(2, 0)), 0x123456u);
}

TEST(PlatGdi, WorldTransformsTurnAndMirrorPixelExact) {
  // Quarter turn clockwise of a 3 x 2 source into a 2 x 3 target at (4, 5): the index mapping
  // target (tx, ty) <- source (ty, 1 - tx) within the rectangle.
  canvas src(3, -2), dst(12, 12);
  src.pattern();
  for (int rot = 0; rot < 4; ++rot) {
    SCOPED_TRACE(rot);
    dst.fill(0xFF000000u);
    // Odd rotations swap the size of the target from 3 x 2 to 2 x 3.
    const int dx = 4, dy = 5, dw = (rot % 2) ? 2 : 3, dh = (rot % 2) ? 3 : 2;
    // Rotation 0 passes this default value on, so a default xform must be the identity for the
    // plain copy to come out.
    pw::xform x;
    switch (rot) {
      case 1:  // x' = -y + (2 dx + dw), y' = x
        // The fields are applied as x' = x * eM11 + y * eM21 + eDx and y' = x * eM12 + y * eM22 +
        // eDy. Here eDx is 2 * 4 + 2 = 10, so logical y edges 4 and 6 become x' edges 6 and 4.
        x = pw::xform{0, 1, -1, 0, float(2 * dx + dw), 0};
        break;
      case 2:
        // The half turn is written for pixel indices, hence the - 1: column 4 goes to 10 - 4 = 6
        // and row 5 to 11 - 5 = 6. The quarter turns map the rectangle's edges and have no such
        // term.
        x = pw::xform{-1, 0, 0, -1, float(2 * dx + dw - 1), float(2 * dy + dh - 1)};
        break;
      case 3:
        x = pw::xform{0, -1, 1, 0, 0, float(2 * dy + dh)};
        break;
      default:
        break;
    }
    // The advanced mode must come before the transform, which is refused in the compatible mode.
    ASSERT_NE(pw::set_graphics_mode(dst.dc, pw::GM_ADVANCED), 0);
    ASSERT_TRUE(pw::set_world_transform(dst.dc, &x));
    // Logical rectangle: rotations 1 and 3 exchange x with y and w with h.
    const bool swap = rot % 2;
    // For rotation 1 this is the logical rectangle at (5, 4) of size 3 x 2, which the transform
    // carries to columns 4 to 5 and rows 5 to 7.
    ASSERT_TRUE(pw::bit_blt(dst.dc, swap ? dy : dx, swap ? dx : dy, swap ? dh : dw, swap ? dw : dh, src.dc, 0, 0,
                            pw::SRCCOPY));
    // The transform has to be reset first, because leaving the advanced mode is refused while one
    // is set.
    pw::modify_world_transform(dst.dc, nullptr, pw::MWT_IDENTITY);
    pw::set_graphics_mode(dst.dc, pw::GM_COMPATIBLE);
    for (int ty = 0; ty < dh; ++ty)
      for (int tx = 0; tx < dw; ++tx) {
        int sx = tx, sy = ty;
        // The clockwise turn brings the source's bottom left corner to the top left: target (0, 0)
        // reads source (0, 1).
        if (rot == 1) sx = ty, sy = 1 - tx;
        if (rot == 2) sx = 2 - tx, sy = 1 - ty;
        if (rot == 3) sx = 2 - ty, sy = tx;
        ASSERT_EQ(rgb_of(dst.at(dx + tx, dy + ty)), rgb_of(src.at(sx, sy))) << tx << "," << ty;
      }
    // The pattern has no black pixel, so counting non-black ones gives the painted area. Exactly 3
    // * 2 = 6 means nothing spilled outside the target.
    int painted = 0;
    for (int y = 0; y < 12; ++y)
      for (int xx = 0; xx < 12; ++xx) painted += rgb_of(dst.at(xx, y)) != 0;
    EXPECT_EQ(painted, 6);
  }
}

TEST(PlatGdi, CombineAndModifyTransform) {
  const pw::xform rot1{0, 1, -1, 0, 1, 0};
  const pw::xform hflip{-1, 0, 0, 1, 1, 0};
  pw::xform out;
  // The first matrix is applied first. The other order would give (x, y) -> (1 - y, 1 - x), with
  // -1 in eM12, so the checks below tell the two apart.
  ASSERT_TRUE(pw::combine_transform(&out, &rot1, &hflip));
  // Rotation then mirror: (x, y) -> (1 - y, x) -> (y, x).
  EXPECT_EQ(out.eM11, 0);
  EXPECT_EQ(out.eM12, 1);
  EXPECT_EQ(out.eM21, 1);
  EXPECT_EQ(out.eM22, 0);
  EXPECT_EQ(out.eDx, 0);
  EXPECT_EQ(out.eDy, 0);
  canvas c(2, 2);
  EXPECT_FALSE(pw::set_world_transform(c.dc, &rot1)) << "only in the advanced mode";
  pw::set_graphics_mode(c.dc, pw::GM_ADVANCED);
  ASSERT_TRUE(pw::set_world_transform(c.dc, &rot1));
  // Right multiplication appends the mirror after the rotation already set, giving the same matrix
  // as above.
  ASSERT_TRUE(pw::modify_world_transform(c.dc, &hflip, pw::MWT_RIGHTMULTIPLY));
  pw::xform now;
  pw::get_world_transform(c.dc, &now);
  EXPECT_EQ(now.eM12, 1);
  EXPECT_EQ(now.eM21, 1);
  EXPECT_EQ(pw::set_graphics_mode(c.dc, pw::GM_COMPATIBLE), 0) << "not while transformed";
}

TEST(PlatGdi, ClipRegionsAndRegionAlgebra) {
  pw::hrgn a = pw::create_rect_rgn(0, 0, 10, 10);
  pw::hrgn b = pw::create_rect_rgn(5, 5, 15, 15);
  // The target region must exist before combining; its empty rectangle is replaced by each result.
  pw::hrgn u = pw::create_rect_rgn(0, 0, 0, 0);
  EXPECT_EQ(pw::combine_rgn(u, a, b, pw::RGN_OR), pw::kComplexRegion);
  int64_t area = 0;
  // Summing works only if the stored rectangles do not overlap: 100 + 100 - 25 = 175.
  for (const auto& r : u->rects) area += int64_t(r.right - r.left) * (r.bottom - r.top);
  EXPECT_EQ(area, 175) << "the union counts the overlap once";
  pw::rect box;
  pw::region_box(u, &box);
  EXPECT_EQ(box.right, 15);
  // The overlap is the single rectangle from (5, 5) to (10, 10), hence the simple kind.
  EXPECT_EQ(pw::combine_rgn(u, a, b, pw::RGN_AND), pw::kSimpleRegion);
  EXPECT_EQ(u->rects[0].left, 5);
  EXPECT_EQ(pw::combine_rgn(u, a, b, pw::RGN_DIFF), pw::kComplexRegion);
  area = 0;
  for (const auto& r : u->rects) area += int64_t(r.right - r.left) * (r.bottom - r.top);
  // The first square less the overlap: 100 - 25.
  EXPECT_EQ(area, 75);
  // A clip keeps drawing inside it.
  canvas c(8, 8);
  c.fill(0xFF000000u);
  pw::hrgn clip = pw::create_rect_rgn(2, 2, 4, 4);
  pw::select_clip_rgn(c.dc, clip);
  // Deleted before anything is drawn, so the context must keep its own copy of the clip for the
  // checks below to hold.
  pw::delete_object(clip);
  pw::set_bk_color(c.dc, pw::rgb(255, 0, 0));
  pw::rect all{0, 0, 8, 8};
  pw::ext_text_out_w(c.dc, 0, 0, pw::ETO_OPAQUE, &all, L"", 0, nullptr);
  int red = 0;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) red += rgb_of(c.at(x, y)) == 0xFF0000u;
  EXPECT_EQ(red, 4);
  EXPECT_EQ(rgb_of(c.at(2, 2)), 0xFF0000u);
  pw::delete_object(a);
  pw::delete_object(b);
  pw::delete_object(u);
}

TEST(PlatGdi, DrawTextPutsTextInsideItsRectangleInTheTextColour) {
  canvas c(200, -60);
  c.fill(0xFFFFFFFFu);
  pw::set_bk_mode(c.dc, pw::TRANSPARENT);
  pw::set_text_color(c.dc, pw::rgb(255, 0, 0));
  pw::rect r{50, 10, 150, 40};
  ASSERT_GT(pw::draw_text_w(c.dc, L"Hi there", -1, &r, pw::DT_CENTER | pw::DT_VCENTER | pw::DT_SINGLELINE), 0);
  int inside = 0, outside = 0, reddish = 0;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 200; ++x) {
      const uint32_t p = rgb_of(c.at(x, y));
      // White is the untouched background, so whatever differs from it counts as text.
      if (p == 0xFFFFFFu) continue;
      const bool in = x >= 50 && x < 150 && y >= 10 && y < 40;
      (in ? inside : outside)++;
      // Red text smoothed against white keeps red at 255 while blue falls, so soft edge pixels
      // count as well as solid ones.
      if (((p >> 16) & 0xFF) == 0xFF && (p & 0xFF) < 0xFF) ++reddish;
    }
  EXPECT_GT(inside, 20);
  EXPECT_EQ(outside, 0);
  EXPECT_GT(reddish, 10);
  // DT_CALCRECT measures without drawing.
  pw::rect m{0, 0, 0, 0};
  const uint32_t before = c.at(0, 0);
  EXPECT_GT(pw::draw_text_w(c.dc, L"Hi there", -1, &m, pw::DT_CALCRECT | pw::DT_SINGLELINE), 0);
  EXPECT_GT(m.right, 10);
  EXPECT_EQ(c.at(0, 0), before);
}

TEST(PlatGdi, IconsFromMasksAndColour) {
  // 2 x 2 monochrome: AND keeps (1) or clears (0), XOR inverts.
  // Row bytes are 16-bit aligned: 2 bytes per row.
  const uint8_t and_bits[] = {0x80, 0, 0x00, 0};   // row 0: 1 0; row 1: 0 0
  const uint8_t xor_bits[] = {0x00, 0, 0xC0, 0};   // row 0: 0 0; row 1: 1 1
  pw::hicon mono = pw::create_icon(nullptr, 2, 2, 1, 1, and_bits, xor_bits);
  ASSERT_NE(mono, nullptr);
  canvas c(2, -2);
  c.fill(0xFF123456u);
  // Width and height of 0 draw the icon at its own size.
  ASSERT_TRUE(pw::draw_icon_ex(c.dc, 0, 0, mono, 0, 0, 0, nullptr, pw::DI_NORMAL));
  EXPECT_EQ(rgb_of(c.at(0, 0)), 0x123456u);  // transparent
  EXPECT_EQ(rgb_of(c.at(1, 0)), 0x000000u);  // black
  EXPECT_EQ(rgb_of(c.at(0, 1)), 0xFFFFFFu);  // white
  pw::destroy_icon(mono);
  // 32-bit with alpha: blended over the target.
  const uint32_t colour[] = {0xFFFF0000u, 0x00000000u, 0x800000FFu, 0xFF00FF00u};
  pw::hicon col = pw::create_icon(nullptr, 2, 2, 1, 32, and_bits, reinterpret_cast<const uint8_t*>(colour));
  ASSERT_NE(col, nullptr);
  c.fill(0xFF000000u);
  ASSERT_TRUE(pw::draw_icon_ex(c.dc, 0, 0, col, 0, 0, 0, nullptr, pw::DI_NORMAL));
  EXPECT_EQ(rgb_of(c.at(0, 0)), 0xFF0000u);
  EXPECT_EQ(rgb_of(c.at(1, 0)), 0u);
  EXPECT_EQ(rgb_of(c.at(0, 1)), 0x000080u);
  pw::destroy_icon(col);
}

TEST(PlatGdi, WindowDcDrawsIntoTheWindowSurface) {
  pw::wnd_class wc;
  wc.proc = pw::def_window_proc;
  wc.class_name = L"PlatGdiWindow";
  ASSERT_NE(pw::register_class(wc), 0);
  pw::hwnd w = pw::create_window_ex(0, L"PlatGdiWindow", L"", pw::WS_POPUP | pw::WS_VISIBLE, 0, 0, 16, 8, 0,
                                    nullptr, nullptr);
  ASSERT_NE(w, 0u);
  pw::hdc dc = pw::get_dc(w);
  pw::set_bk_color(dc, pw::rgb(1, 2, 3));
  // Covers columns 4 and 5 of row 2, so column 6 is the first one left alone.
  pw::rect r{4, 2, 6, 3};
  pw::ext_text_out_w(dc, 0, 0, pw::ETO_OPAQUE, &r, L"", 0, nullptr);
  pw::release_dc(w, dc);
  std::vector<uint32_t> px;
  int32_t width = 0, height = 0;
  ASSERT_TRUE(pw::window_pixels(w, &px, &width, &height));
  ASSERT_EQ(width, 16);
  ASSERT_EQ(height, 8);
  // The pixels come back row by row from the top, so (4, 2) is at 2 * 16 + 4.
  EXPECT_EQ(rgb_of(px[2 * 16 + 4]), 0x010203u);
  EXPECT_EQ(rgb_of(px[2 * 16 + 6]), 0u);
  EXPECT_TRUE(pw::save_window_png(w, ::testing::TempDir() + "/plat_gdi_window.png"));
  // The window goes before its class, since a class with live windows cannot be unregistered.
  pw::destroy_window(w);
  pw::unregister_class(L"PlatGdiWindow", nullptr);
}

// A 2 x 2 RGBA picture: opaque red, green at half alpha, transparent blue, opaque white.
const uint8_t kPng2x2[] = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x06, 0x00, 0x00, 0x00, 0x72, 0xB6, 0x0D, 0x24, 0x00, 0x00, 0x00,
    0x14, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0xF0, 0x1F, 0x08, 0x1B, 0x18, 0xC0, 0x34,
    0x10, 0x00, 0x00, 0x3F, 0xD7, 0x08, 0x79, 0x8F, 0x13, 0x8A, 0x8A, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E,
    0x44, 0xAE, 0x42, 0x60, 0x82};

TEST(PlatGdiPng, DecodesToPremultipliedTopDownBgra) {
  std::vector<uint32_t> px;
  int32_t w = 0, h = 0;
  ASSERT_TRUE(pw::decode_png(kPng2x2, sizeof kPng2x2, &px, &w, &h));
  EXPECT_EQ(w, 2);
  EXPECT_EQ(h, 2);
  // Premultiplying turns full green at alpha 0x80 into 0x80008000, and a fully transparent pixel
  // into 0 whatever its colour was.
  EXPECT_EQ(px, (std::vector<uint32_t>{0xFFFF0000u, 0x80008000u, 0x00000000u, 0xFFFFFFFFu}));
  pw::hbitmap b = pw::create_png_bitmap(kPng2x2, sizeof kPng2x2);
  ASSERT_NE(b, nullptr);
  pw::dib_section ds;
  ASSERT_EQ(pw::get_object(b, sizeof ds, &ds), int(sizeof ds));
  EXPECT_EQ(ds.bmih.height, -2);  // top-down
  EXPECT_EQ(static_cast<const uint32_t*>(ds.bm.bits)[1], 0x80008000u);
  pw::delete_object(b);
}

TEST(PlatGdiPng, BrokenInputIsRefused) {
  std::vector<uint32_t> px;
  int32_t w = 0, h = 0;
  EXPECT_FALSE(pw::decode_png(kPng2x2, 40, &px, &w, &h));  // cut short
  // The damage is done on a copy because the picture is constant and shared with the other tests.
  std::vector<uint8_t> bad(kPng2x2, kPng2x2 + sizeof kPng2x2);
  bad[60] ^= 0xFF;  // damaged compressed data
  EXPECT_FALSE(pw::decode_png(bad.data(), bad.size(), &px, &w, &h));
  EXPECT_FALSE(pw::decode_png(reinterpret_cast<const uint8_t*>("not a png"), 9, &px, &w, &h));
  EXPECT_FALSE(pw::decode_png(nullptr, 0, &px, &w, &h));
  // The bitmap variant reports undecodable data by returning null.
  EXPECT_EQ(pw::create_png_bitmap(kPng2x2, 20), nullptr);
}
