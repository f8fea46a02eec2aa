// The GDI render object under a real X server: Xvfb started here, one frame (rotation 2, an
// overlay at alpha 128, a mirrored per-pixel-alpha overlay and a pointer) drawn by a helper
// program into an X11 window; its screenshot (xwd, converted by ImageMagick) equals the helper's
// in-memory surface and shows each part where it belongs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "media/render/tests/x11_render_object.h"
#include "media/render/tests/xvfb.h"
#include "tools/testing/files.h"
#include "tools/testing/peer.h"

// Inside the frame's own namespace, so that its names win over the scene test's beside it.
namespace x11_render_object {

namespace {

struct Rgb {
  int r, g, b;
};

// The frame pixel shown at (x, y) under rotation 2.
Rgb Turned(int x, int y) {
  uint8_t bgra[4];
  FramePixel(kWidth - 1 - x, kHeight - 1 - y, bgra);
  return Rgb{bgra[2], bgra[1], bgra[0]};
}

}  // namespace

TEST(RenderX11, GdiRenderObjectScreenshotShowsFrameOverlaysAndPointer) {
  render_test::Xvfb xvfb;
  ASSERT_FALSE(xvfb.display.empty()) << xvfb.Error();
  const std::string display = xvfb.display;

  const std::string raw = tqn::test::tmp_path("object.bgra"), out = tqn::test::tmp_path("object.out");
  tqn::test::peer_process helper({RENDER_OBJECT_PROGRAM, display, raw}, out);
  ASSERT_TRUE(helper.wait_output("drawn ")) << helper.output();
  ASSERT_TRUE(helper.wait_output("\n"));
  const std::string xid = render_test::ValueAfter(helper.output(), "drawn ");

  const std::string xwd = tqn::test::tmp_path("object.xwd"), rgb = tqn::test::tmp_path("object.rgb");
  ASSERT_EQ(tqn::test::run_program({XWD, "-display", display, "-id", xid, "-out", xwd}), 0);
  ASSERT_EQ(tqn::test::run_program({CONVERT, xwd, "-depth", "8", "rgb:" + rgb}), 0);
  helper.close_stdin();
  EXPECT_TRUE(helper.wait_exit());

  const std::vector<uint8_t> shot = tqn::test::read_bytes(rgb);
  const std::vector<uint8_t> mem = tqn::test::read_bytes(raw);
  ASSERT_EQ(shot.size(), size_t(kWidth) * kHeight * 3);
  ASSERT_EQ(mem.size(), size_t(kWidth) * kHeight * 4);
  int differ = 0;
  for (int i = 0; i < kWidth * kHeight; ++i) {
    if (shot[size_t(i) * 3] != mem[size_t(i) * 4 + 2] || shot[size_t(i) * 3 + 1] != mem[size_t(i) * 4 + 1] ||
        shot[size_t(i) * 3 + 2] != mem[size_t(i) * 4]) {
      if (differ++ < 3) ADD_FAILURE() << "screenshot differs from the surface at pixel " << i;
    }
  }
  EXPECT_EQ(differ, 0);

  auto at = [&](int x, int y) {
    const uint8_t* p = &shot[(size_t(y) * kWidth + x) * 3];
    return Rgb{p[0], p[1], p[2]};
  };
  auto near = [](Rgb a, Rgb b) {
    return std::abs(a.r - b.r) <= 2 && std::abs(a.g - b.g) <= 2 && std::abs(a.b - b.b) <= 2;
  };
  struct Probe {
    const char* what;
    int x, y;
    Rgb want;
  };
  const Rgb under = Turned(kOpaqueX + 1, kOpaqueY + 1);
  const Probe probes[] = {
      {"frame top-left: the source's bottom-right", 0, 0, Turned(0, 0)},
      {"frame bottom-right: the source's origin", kWidth - 1, kHeight - 1, Turned(kWidth - 1, kHeight - 1)},
      {"white at alpha 128", kOpaqueX + 1, kOpaqueY + 1,
       Rgb{(255 + under.r) / 2, (255 + under.g) / 2, (255 + under.b) / 2}},
      // The pointer is drawn into the frame, which then turns with it.
      {"pointer", kWidth - 1 - (kPointerX + 1), kHeight - 1 - (kPointerY + 1), Rgb{255, 255, 255}},
      {"frame where the pointer would be unturned", kPointerX + 1, kPointerY + 1, Turned(kPointerX + 1, kPointerY + 1)},
      {"mirrored overlay, opaque half on the right", kMirrorX + 3, kMirrorY + 1, Rgb{255, 0, 0}},
      {"mirrored overlay, clear half on the left", kMirrorX, kMirrorY + 1, Turned(kMirrorX, kMirrorY + 1)},
  };
  for (const Probe& p : probes) {
    const Rgb got = at(p.x, p.y);
    EXPECT_TRUE(near(got, p.want)) << p.what << ": " << got.r << "," << got.g << "," << got.b << " vs " << p.want.r
                                   << "," << p.want.g << "," << p.want.b;
  }
}

}  // namespace x11_render_object
