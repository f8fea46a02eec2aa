// The GDI drawing back end: geometry, solid pictures, argument checks and the frame pause.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "media/render/draw_gdi.h"
#include "media/render/tests/gdi_test_window.h"
#include "media/render/render_testing.h"
#include "platform/clock/clock.h"
#include "platform/win/gdi.h"
#include "platform/win/win.h"
#include "platform/win/win_testing.h"

using namespace Pelam;
namespace pw = plat::win;

namespace {

using GdiScene = GdiTestWindow;

// An asymmetric W x H pattern, BGRA; every pixel distinct, alpha 255.
std::vector<uint8_t> Pattern(int w, int h) {
  // The formulas stay below 256 up to 12 columns and 8 rows, so blue alone tells the column and
  // green the row. Pixel (4,2) of the 5 x 3 pattern is blue 96, green 76, red 150.
  std::vector<uint8_t> p(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* d = &p[(size_t(y) * w + x) * 4];
      d[0] = uint8_t(16 + x * 20);
      d[1] = uint8_t(16 + y * 30);
      d[2] = uint8_t(200 - x * 10 - y * 5);
      d[3] = 255;
    }
  return p;
}

// Packs the three colour bytes as 0xRRGGBB and drops alpha, the form in which the window's pixels
// are compared; the pattern's pixel (0,0) gives 0xC81010.
uint32_t PixelOf(const std::vector<uint8_t>& p, int w, int x, int y) {
  const uint8_t* s = &p[(size_t(y) * w + x) * 4];
  return uint32_t(s[0]) | uint32_t(s[1]) << 8 | uint32_t(s[2]) << 16;
}

// Where a target pixel comes from: turn the picture by `rot` quarter turns clockwise, then mirror;
// each source pixel becomes a k x k block.
void SourceOf(int tx, int ty, int k, int w, int h, int rot, bool flipV, bool flipH, int* sx, int* sy) {
  // Sides of the turned picture: odd quarter turns swap width and height, and the mirrors below
  // must use these swapped sides.
  const int rw = (rot % 2) ? h : w, rh = (rot % 2) ? w : h;
  int u = tx / k, v = ty / k;
  // This walks from target back to source, so the mirror, applied last when drawing, is undone
  // first and the turn after it.
  if (flipH) u = rw - 1 - u;
  if (flipV) v = rh - 1 - v;
  switch (rot) {
    // For a 5 x 3 picture, target (0,0) gives source (0,2): a clockwise quarter turn brings the
    // bottom-left pixel to the top left.
    case 1:
      *sx = v, *sy = h - 1 - u;
      break;
    case 2:
      *sx = w - 1 - u, *sy = h - 1 - v;
      break;
    // Three quarter turns bring the top-right pixel to the top left: target (0,0) of a 5 x 3
    // picture gives source (4,0).
    case 3:
      *sx = w - 1 - v, *sy = u;
      break;
    default:
      *sx = u, *sy = v;
      break;
  }
}

}  // namespace

TEST(DrawGdi, EveryRotationAndMirrorLandsWhereTheIndexMappingPutsIt) {
  // Unequal sides matter here: with a square picture, swapped extents after a quarter turn would
  // go unnoticed.
  const int W = 5, H = 3;
  const std::vector<uint8_t> pattern = Pattern(W, H);
  const uint32_t size[2] = {W, H};
  const PelamRect crop{0, 0, W, H};
  for (int opaque = 0; opaque <= 1; ++opaque)
    for (int k = 1; k <= 3; k += 2)
      for (int rot = 0; rot < 4; ++rot)
        for (int fv = 0; fv <= 1; ++fv)
          for (int fh = 0; fh <= 1; ++fh) {
            SCOPED_TRACE(testing::Message() << "opaque " << opaque << " k " << k << " rot " << rot << " flipV " << fv
                                            << " flipH " << fh);
            GdiScene s(40, 30);
            IDrawPicture* pic = nullptr;
            ASSERT_EQ(s.ctx->CreatePicture(opaque ? kDrawRgb32 : kDrawArgb32, 0, size, &crop, opaque, 0, &pic),
                      PELAM_OK);
            pic->SetData(pattern.data());
            // The largest targets are 15 x 9 and 9 x 15; placed at (7,4) they end at (22,13) and
            // (16,19), well inside the 40 x 30 window, so nothing is cut off and a black border
            // remains on all sides.
            const int dw = ((rot % 2) ? H : W) * k, dh = ((rot % 2) ? W : H) * k;
            const PelamRect src{0, 0, W, H}, dst{7, 4, dw, dh};
            pic->SetPlacement(&src, rot, fv != 0, fh != 0, 255, &dst);
            s.ctx->BeginDraw();
            pic->Draw();
            s.ctx->EndDraw();
            pic->Release();
            const std::vector<uint32_t> px = s.Pixels();
            int outside = 0;
            for (int y = 0; y < 30; ++y)
              for (int x = 0; x < 40; ++x) {
                const bool in = x >= 7 && x < 7 + dw && y >= 4 && y < 4 + dh;
                if (!in) {
                  // Stray pixels are counted and reported once after the loops, instead of one
                  // failure for each.
                  outside += px[size_t(y) * 40 + x] != 0;
                  continue;
                }
                int sx, sy;
                SourceOf(x - 7, y - 4, k, W, H, rot, fv, fh, &sx, &sy);
                // Equality can be exact because alpha is 255 and the scale is a whole number, so
                // no blending or interpolation is expected to alter a colour.
                ASSERT_EQ(px[size_t(y) * 40 + x], PixelOf(pattern, W, sx, sy)) << "at " << x << "," << y;
              }
            EXPECT_EQ(outside, 0);
          }
}

TEST(DrawGdi, GlobalAlphaBlendsEveryPath) {
  const int W = 4, H = 2;
  const std::vector<uint8_t> pattern = Pattern(W, H);
  const uint32_t size[2] = {W, H};
  const PelamRect crop{0, 0, W, H}, src{0, 0, W, H};
  for (int rot = 0; rot < 4; rot += 1) {
    GdiScene s(20, 20);
    IDrawPicture* pic = nullptr;
    ASSERT_EQ(s.ctx->CreatePicture(kDrawArgb32, 0, size, &crop, 0, 0, &pic), PELAM_OK);
    pic->SetData(pattern.data());
    const PelamRect dst{2, 2, (rot % 2) ? H : W, (rot % 2) ? W : H};
    // The half turn is the one case that also mirrors. Together they amount to a vertical flip:
    // source x equals target x, while the rows run backwards.
    pic->SetPlacement(&src, rot, false, rot == 2, 128, &dst);
    s.ctx->BeginDraw();
    pic->Draw();
    s.ctx->EndDraw();
    pic->Release();
    const std::vector<uint32_t> px = s.Pixels();
    for (int y = 0; y < dst.height; ++y)
      for (int x = 0; x < dst.width; ++x) {
        int sx, sy;
        SourceOf(x, y, 1, W, H, rot, false, rot == 2, &sx, &sy);
        // The picture sits at (2,2) in a window 20 pixels wide, hence the offsets in the index.
        const uint32_t want = PixelOf(pattern, W, sx, sy), got = px[size_t(y + 2) * 20 + x + 2];
        // Over a black background the blend leaves colour * 128 / 255, so 200 becomes 100. One
        // step of tolerance allows for either way of rounding.
        for (int c = 0; c < 24; c += 8)
          ASSERT_NEAR(int((got >> c) & 0xFF), int(((want >> c) & 0xFF) * 128 / 255), 1) << rot;
      }
  }
}

TEST(DrawGdi, OnePixelPicturesFillOrBlend) {
  const uint8_t px[4] = {0x10, 0x20, 0x30, 0xFF};
  const uint32_t size[2] = {1, 1};
  const PelamRect crop{0, 0, 1, 1}, src{0, 0, 1, 1}, dst{3, 4, 10, 6};
  for (int alpha : {255, 128}) {
    GdiScene s(20, 20);
    IDrawPicture* pic = nullptr;
    ASSERT_EQ(s.ctx->CreatePicture(kDrawRgb32, 0, size, &crop, 0, 0, &pic), PELAM_OK);
    pic->SetData(px);
    // The cast relies on this context handing out CDrawPic_GDI objects. One pixel of full alpha
    // counts as solid even though the picture was created with the opaque argument 0.
    EXPECT_TRUE(static_cast<CDrawPic_GDI*>(pic)->IsSolid());
    pic->SetPlacement(&src, 0, false, false, uint8_t(alpha), &dst);
    s.ctx->BeginDraw();
    pic->Draw();
    s.ctx->EndDraw();
    pic->Release();
    const std::vector<uint32_t> out = s.Pixels();
    // Half alpha over black: 0x30 is 48, and 48 * 128 / 255 is 24, or 0x18; likewise 0x20 becomes
    // 0x10 and 0x10 becomes 0x08.
    const uint32_t want = alpha == 255 ? 0x302010u : 0x181008u;
    for (int y = 4; y < 10; ++y)
      for (int x = 3; x < 13; ++x) {
        const uint32_t got = out[size_t(y) * 20 + x];
        for (int c = 0; c < 24; c += 8)
          ASSERT_NEAR(int((got >> c) & 0xFF), int((want >> c) & 0xFF), 1) << alpha << " at " << x << "," << y;
      }
    // The pixel just above the target's top-left corner must stay black, which shows that the fill
    // does not spill over its upper edge.
    EXPECT_EQ(out[size_t(3) * 20 + 3], 0u);
  }
  // Not solid: alpha below 255 in the pixel.
  GdiScene s(4, 4);
  IDrawPicture* pic = nullptr;
  const uint8_t half[4] = {0x10, 0x20, 0x30, 0x80};
  ASSERT_EQ(s.ctx->CreatePicture(kDrawArgb32, 0, size, &crop, 0, 0, &pic), PELAM_OK);
  pic->SetData(half);
  EXPECT_FALSE(static_cast<CDrawPic_GDI*>(pic)->IsSolid());
  pic->Release();
}

TEST(DrawGdi, ArgumentChecksOversizeAndIdentity) {
  GdiScene s(8, 8);
  const uint32_t size[2] = {4, 4};
  const PelamRect crop{0, 0, 4, 4};
  IDrawPicture* pic = nullptr;
  EXPECT_EQ(s.ctx->CreatePicture(0, 0, size, &crop, 0, 0, &pic), PELAM_E_INVALIDARG);
  EXPECT_EQ(s.ctx->CreatePicture(11, 0, size, &crop, 0, 0, &pic), PELAM_E_INVALIDARG);
  EXPECT_EQ(s.ctx->CreatePicture(1, 0, size, &crop, 0, 5, &pic), PELAM_E_INVALIDARG);
  EXPECT_EQ(s.ctx->CreatePicture(1, 0, size, &crop, 2, 0, &pic), PELAM_E_INVALIDARG);
  EXPECT_EQ(s.ctx->CreatePicture(1, 0, size, &crop, 0, 0, nullptr), PELAM_E_INVALIDARG);
  // After the refused calls the caller's pointer is still null, so there is nothing to release.
  EXPECT_EQ(pic, nullptr);
  // A sender's size beyond the limit gives an empty picture that ignores its data.
  const uint32_t huge[2] = {16385, 2};
  // Creation succeeds although the width is one past 16384; the caller gets a picture object that
  // has to be released as usual.
  ASSERT_EQ(s.ctx->CreatePicture(kDrawRgb32, 0, huge, &crop, 1, 0, &pic), PELAM_OK);
  EXPECT_FALSE(static_cast<CDrawPic_GDI*>(pic)->HasBitmap());
  pic->SetData(nullptr);
  // The array holds 8 bytes, while a 16385 x 2 picture at 4 bytes a pixel would need 131080.
  pic->SetData(&huge);  // would overread if it converted anything
  s.ctx->BeginDraw();
  pic->Draw();
  // An empty picture must not make the frame fail.
  EXPECT_EQ(s.ctx->EndDraw(), 0);
  pic->Release();
  // These sides are negative when read as signed 32-bit numbers, and their product wraps to 0 in
  // 32 bits, so a size check done in that width would be fooled.
  const uint32_t wide[2] = {0x80000000u, 0x80000000u};
  ASSERT_EQ(s.ctx->CreatePicture(kDrawI420, 2, wide, &crop, 1, 0, &pic), PELAM_OK);
  EXPECT_FALSE(static_cast<CDrawPic_GDI*>(pic)->HasBitmap());
  pic->Release();
  IDrawContextGDI* gdi = nullptr;
  ASSERT_EQ(QueryInterfaceAs(s.ctx, &gdi), PELAM_OK);
  // A successful query adds a reference of its own; the scene's reference to the context is
  // separate.
  gdi->Release();
  IDrawContextD3d11* d3d = nullptr;
  EXPECT_NE(QueryInterfaceAs(s.ctx, &d3d), PELAM_OK);
  IDrawContext* none = nullptr;
  const PelamRect r{0, 0, 1, 1};
  EXPECT_EQ(CDrawCtx_GDI::Create(0, &r, false, nullptr), PELAM_E_INVALIDARG);
  (void)none;
  // Resize to the same size keeps the back buffer; another size rebuilds it.
  auto* gctx = static_cast<CDrawCtx_GDI*>(s.ctx);
  const pw::hbitmap before = gctx->BackBuffer();
  const PelamRect same{0, 0, 8, 8}, other{0, 0, 9, 8};
  s.ctx->Resize(&same);
  EXPECT_EQ(gctx->BackBuffer(), before);
  s.ctx->Resize(&other);
  pw::dib_section ds;
  // For a DIB section GDI reports the size of the full structure, so this result also proves what
  // kind of bitmap the back buffer is.
  ASSERT_EQ(pw::get_object(gctx->BackBuffer(), sizeof ds, &ds), int(sizeof ds));
  EXPECT_EQ(ds.bm.width, 9);
  EXPECT_EQ(ds.bmih.height, 8) << "the back buffer is bottom-up";
}

TEST(DrawGdi, FillClipAndAFaultInSetData) {
  GdiScene s(10, 10);
  s.ctx->BeginDraw();
  const PelamRect clip{2, 2, 4, 4}, all{0, 0, 10, 10};
  const PelamColor red{255, 0, 0, 255};
  s.ctx->SetClip(&clip);
  s.ctx->FillColor(&all, &red);
  s.ctx->EndDraw();
  std::vector<uint32_t> px = s.Pixels();
  int reds = 0;
  for (uint32_t p : px) reds += p == 0xFF0000u;
  // The fill asks for all 100 pixels, and the 4 x 4 clip set before it lets 16 through.
  EXPECT_EQ(reds, 16);
  EXPECT_EQ(px[2 * 10 + 2], 0xFF0000u);
  // A fault half-way through SetData: nothing crashes, the picture is not taken as solid.
  const uint32_t size[2] = {1, 1};
  const PelamRect crop{0, 0, 1, 1};
  IDrawPicture* pic = nullptr;
  ASSERT_EQ(s.ctx->CreatePicture(kDrawRgb32, 0, size, &crop, 1, 0, &pic), PELAM_OK);
  const uint8_t one[4] = {1, 2, 3, 255};
  // The fault is armed just before the first SetData and is used up by it: the second call with
  // the same bytes succeeds and makes the picture solid.
  InjectGuardedFaultForTesting(0);
  pic->SetData(one);
  EXPECT_FALSE(static_cast<CDrawPic_GDI*>(pic)->IsSolid());
  pic->SetData(one);
  EXPECT_TRUE(static_cast<CDrawPic_GDI*>(pic)->IsSolid());
  pic->Release();
}

TEST(DrawGdi, ThePauseAfterAFrameEndsWhenTheFakeClockPasses40Ms) {
  plat::clock::fake_clock clock;
  GdiScene s(4, 4, true);
  std::atomic<bool> returned{false};
  // The pause blocks the thread that draws, so the frame runs on a second thread while this one
  // moves the clock.
  std::thread t([&] {
    s.ctx->BeginDraw();
    s.ctx->EndDraw();
    returned = true;
  });
  // The clock may only move once the other thread is waiting on it. Advancing earlier would use up
  // time before the pause began, and the join below could then hang.
  clock.wait_for_waiters(1);
  EXPECT_FALSE(returned.load());
  clock.advance_ms(39);
  EXPECT_FALSE(returned.load());
  // This is the 40th millisecond; the join returns only if it ends the pause.
  clock.advance_ms(1);
  t.join();
  EXPECT_TRUE(returned.load());
}
