// The GDI render object on the in-memory back end: the frame, crops and changed rectangles, the
// pointer, overlays with constant and per-pixel alpha, mirrored overlays and rotation.
#include "media/render/render_object_gdi.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "media/render/picture_converter.h"
#include "media/render/tests/gdi_test_window.h"

namespace Pelam {
namespace {

namespace pw = plat::win;

// An RGB32 frame whose pixel (x, y) has red x, green y and blue 7 (bottom-up 0).
std::vector<uint8_t> Ramp(int w, int h, uint8_t blue = 7) {
  std::vector<uint8_t> f(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &f[(size_t(y) * w + x) * 4];
      p[0] = blue, p[1] = uint8_t(y), p[2] = uint8_t(x), p[3] = 255;
    }
  return f;
}

RenderFrameDesc Rgb32(const std::vector<uint8_t>& f, int w, int h, PelamRect crop, int rotation = 0) {
  return RenderFrameDesc{f.data(), kRenderRgb32, 0, w, uint32_t(h), 0, crop.x, crop.y, crop.width, crop.height,
                         rotation, 0};
}

struct Fixture {
  Fixture(int w, int h) : window(w, h), object(CreateRenderObjectGdi(window.window, &converter)) {
    const PelamRect view{0, 0, w, h};
    object->SetViewRect(&view);
  }
  CRenderObject_GDI* Gdi() const { return static_cast<CRenderObject_GDI*>(object.get()); }
  CRenderPictureConverter converter;
  GdiTestWindow window;
  std::unique_ptr<CRenderObject> object;
};

TEST(RenderObjectGdi, FrameCropsAndChangedRectangles) {
  Fixture f(32, 16);
  ASSERT_NE(f.object, nullptr);
  EXPECT_EQ(f.object->IsAccelerated(), 0);
  std::vector<uint8_t> frame = Ramp(40, 20);
  const RenderFrameDesc d = Rgb32(frame, 40, 20, PelamRect{4, 2, 32, 16});
  EXPECT_EQ(f.object->Draw(&d, nullptr, 0, nullptr), 1);
  EXPECT_EQ(f.Gdi()->ConvertedRectsForTesting(), 1);
  EXPECT_EQ(f.Gdi()->ConvertedPixelsForTesting(), 32 * 16);
  std::vector<uint32_t> px = f.window.Pixels();
  EXPECT_EQ(px[0], 0x040207u);              // the crop's origin
  EXPECT_EQ(px[15 * 32 + 31], 0x231107u);  // its far corner (35, 17)
  // One changed rectangle: only it is converted again.
  for (int y = 5; y < 7; ++y)
    for (int x = 10; x < 13; ++x) frame[(size_t(y) * 40 + x) * 4 + 0] = 99;
  const PelamRect changed{6, 3, 3, 2};
  EXPECT_EQ(f.object->Draw(&d, &changed, 1, nullptr), 1);
  EXPECT_EQ(f.Gdi()->ConvertedRectsForTesting(), 1);
  EXPECT_EQ(f.Gdi()->ConvertedPixelsForTesting(), 6);
  px = f.window.Pixels();
  EXPECT_EQ(px[3 * 32 + 6] & 0xFF, 99u);
  // Nothing changed: nothing converted, the picture stays.
  EXPECT_EQ(f.object->Draw(&d, nullptr, 0, nullptr), 1);
  EXPECT_EQ(f.Gdi()->ConvertedRectsForTesting(), 0);
  EXPECT_EQ(f.window.Pixels(), px);
  // A crop of another size converts the whole crop again, laid out to fit with bars.
  f.object->SetLayoutModes(2, 2);
  const RenderFrameDesc smaller = Rgb32(frame, 40, 20, PelamRect{0, 0, 16, 16});
  f.object->SetBackgroundColor(pw::rgb(0, 0, 200));
  EXPECT_EQ(f.object->Draw(&smaller, nullptr, 0, nullptr), 1);
  EXPECT_EQ(f.Gdi()->ConvertedPixelsForTesting(), 16 * 16);
  px = f.window.Pixels();
  EXPECT_EQ(px[0], 0x0000C8u);  // bar in the background colour
  EXPECT_EQ(px[8], 0x000007u);  // the picture's first column, centred
  // An empty view draws nothing.
  const PelamRect none{0, 0, 0, 16};
  f.object->SetViewRect(&none);
  EXPECT_EQ(f.object->Draw(&d, nullptr, 0, nullptr), 1);
  EXPECT_EQ(f.window.Pixels(), px);
}

TEST(RenderObjectGdi, RotationTwoAndMirrors) {
  Fixture f(8, 4);
  std::vector<uint8_t> frame = Ramp(8, 4);
  const RenderFrameDesc d = Rgb32(frame, 8, 4, PelamRect{0, 0, 8, 4}, 2);
  EXPECT_EQ(f.object->Draw(&d, nullptr, 0, nullptr), 1);
  std::vector<uint32_t> px = f.window.Pixels();
  EXPECT_EQ(px[0], 0x070307u);          // top-left shows the source's bottom-right (7, 3)
  EXPECT_EQ(px[3 * 8 + 7], 0x000007u);  // bottom-right shows (0, 0)
  // A horizontal mirror without rotation.
  f.object->SetFlip(0, 1);
  const RenderFrameDesc plain = Rgb32(frame, 8, 4, PelamRect{0, 0, 8, 4});
  EXPECT_EQ(f.object->Draw(&plain, nullptr, 0, nullptr), 1);
  px = f.window.Pixels();
  EXPECT_EQ(px[0], 0x070007u);
  EXPECT_EQ(px[7], 0x000007u);
}

TEST(RenderObjectGdi, PointerLeavesNoTraceWhenMoved) {
  Fixture f(16, 16);
  std::vector<uint8_t> frame = Ramp(16, 16);
  const RenderFrameDesc d = Rgb32(frame, 16, 16, PelamRect{0, 0, 16, 16});
  // A 4 x 4 opaque white pointer (AND mask 0, XOR all ones).
  std::vector<uint8_t> andMask(4 * 4, 0), xorBits(4 * 4 * 4, 0xFF);
  RenderCursorShape shape{nullptr, 1, 4, 4, 16, 1, 32, andMask.data(), xorBits.data()};
  PelamRect at{2, 2, 4, 4};
  const int space[2] = {16, 16};
  f.object->SetCursor(&shape, &at);
  EXPECT_EQ(f.object->Draw(&d, nullptr, 0, space), 1);
  EXPECT_EQ(f.window.Pixels()[3 * 16 + 3], 0xFFFFFFu);
  at = PelamRect{10, 10, 4, 4};
  f.object->SetCursor(&shape, &at);
  EXPECT_EQ(f.object->Draw(&d, nullptr, 0, space), 1);
  const std::vector<uint32_t> px = f.window.Pixels();
  EXPECT_EQ(px[3 * 16 + 3], 0x030307u);  // the frame again
  EXPECT_EQ(px[11 * 16 + 11], 0xFFFFFFu);
  f.object->ClearCursor();
}

TEST(RenderObjectGdi, OverlaysWithAlphaAndMirroring) {
  Fixture f(16, 16);
  std::vector<uint8_t> frame(16 * 16 * 4, 0);  // black
  const RenderFrameDesc d = Rgb32(frame, 16, 16, PelamRect{0, 0, 16, 16});
  pw::hdc screen = pw::get_dc(0);
  // An opaque white bitmap (no alpha: a compatible bitmap) at alpha 128.
  HBITMAP opaque = pw::create_compatible_bitmap(screen, 4, 4);
  pw::hdc mem = pw::create_compatible_dc(screen);
  HBITMAP old = pw::select_bitmap(mem, opaque);
  const RECT all{0, 0, 4, 4};
  pw::set_bk_color(mem, pw::rgb(255, 255, 255));
  pw::ext_text_out_w(mem, 0, 0, pw::ETO_OPAQUE, &all, nullptr, 0, nullptr);
  pw::select_bitmap(mem, old);
  RenderOverlay o{opaque, 0, 0, 0, 3, 3, 128, nullptr};
  f.object->SetOverlay(1, &o);
  // A 32-bit premultiplied red overlay with per-pixel alpha: left half opaque, right half clear,
  // placed mirrored (right edge before left) at the bottom-right.
  pw::bitmap_info_header bi;
  bi.width = 4;
  bi.height = -4;
  void* bits = nullptr;
  HBITMAP argb = pw::create_dib_section(screen, &bi, pw::DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(bits, nullptr);
  auto* p = static_cast<uint8_t*>(bits);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      uint8_t* q = p + (size_t(y) * 4 + x) * 4;
      const bool solid = x < 2;
      q[0] = 0, q[1] = 0, q[2] = solid ? 255 : 0, q[3] = solid ? 255 : 0;
    }
  RenderOverlay m{argb, 0, 15, 10, 12, 13, 255, nullptr};
  f.object->SetOverlay(2, &m);
  pw::delete_dc(mem);
  pw::release_dc(0, screen);
  EXPECT_EQ(f.object->Draw(&d, nullptr, 0, nullptr), 1);
  const std::vector<uint32_t> px = f.window.Pixels();
  EXPECT_NEAR(int(px[1 * 16 + 1] & 0xFF), 128, 1);  // half white over black
  EXPECT_NEAR(int((px[1 * 16 + 1] >> 16) & 0xFF), 128, 1);
  // Mirrored: the opaque half lands on the right.
  EXPECT_EQ(px[11 * 16 + 15], 0xFF0000u);
  EXPECT_EQ(px[11 * 16 + 12], 0x000000u);
  // Both overlays were drawn from cached copies (alpha below 255, mirrored).
  const auto& overlays = f.Gdi()->Overlays();
  EXPECT_NE(overlays.at(1).resource, nullptr);
  EXPECT_NE(overlays.at(2).resource, nullptr);
  // Redraw shows background and overlays, not the frame.
  f.object->SetBackgroundColor(pw::rgb(0, 200, 0));
  EXPECT_EQ(f.object->Redraw(), 1);
  EXPECT_EQ(f.window.Pixels()[8 * 16 + 8], 0x00C800u);
  f.object.reset();
  pw::delete_object(opaque);
  pw::delete_object(argb);
}

}  // namespace
}  // namespace Pelam
