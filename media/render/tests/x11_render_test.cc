// The GDI drawing of a scene reaches an X server: Xvfb started here, the scene drawn by a helper
// program into an X11 window, its screenshot (xwd, converted by ImageMagick) equal to the helper's
// in-memory surface and, within +-2, to the scene worked out here.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "media/render/tests/x11_scene.h"
#include "media/render/tests/xvfb.h"
#include "tools/testing/files.h"
#include "tools/testing/peer.h"

using namespace x11_scene;

namespace {

// The scene as this test works it out: RGB per pixel.
std::vector<int> Expected() {
  // Row-major, three ints per pixel in R, G, B order. Values are rounded but not clamped, so the
  // scene's colours have to stay within 0..255 to match a screenshot byte.
  std::vector<int> e(size_t(kWidth) * kHeight * 3);
  auto set = [&](int x, int y, double r, double g, double b) {
    int* p = &e[(size_t(y) * kWidth + x) * 3];
    p[0] = int(std::lround(r));
    p[1] = int(std::lround(g));
    p[2] = int(std::lround(b));
  };
  // The fill goes first because each later rectangle overwrites what lies under it.
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) set(x, y, kFill[0], kFill[1], kFill[2]);
  // The picture is shown doubled: x / 2 and y / 2 repeat each source pixel over a 2 x 2 block, so
  // offset (5, 3) reads source pixel (2, 1).
  for (int y = 0; y < kPicH * 2; ++y)
    for (int x = 0; x < kPicW * 2; ++x) {
      uint8_t bgra[4];
      PicturePixel(x / 2, y / 2, bgra);
      set(kPicX + x, kPicY + y, bgra[2], bgra[1], bgra[0]);
    }
  // The overlay's colour is premultiplied, so it is added unscaled and only the backdrop is
  // weighted: alpha 128 keeps 127/255 of it. The backdrop is taken to be kFill, so the overlay
  // must not lie over the picture.
  const double keep = (255 - kOverlay[3]) / 255.0;
  for (int y = 0; y < kOverH; ++y)
    for (int x = 0; x < kOverW; ++x)
      set(kOverX + x, kOverY + y, kOverlay[2] + kFill[0] * keep, kOverlay[1] + kFill[1] * keep,
          kOverlay[0] + kFill[2] * keep);
  // Limited-range BT.601.
  const double yy = 1.164 * (kY - 16), u = kU - 128.0, v = kV - 128.0;
  // Luma 16 with neutral chroma (128, 128) gives 0, and luma 235 gives 1.164 * 219 = 254.9,
  // rounded to 255.
  const double r = yy + 1.596 * v, g = yy - 0.813 * v - 0.391 * u, b = yy + 2.018 * u;
  for (int y = 0; y < kYuvW; ++y)
    for (int x = 0; x < kYuvH; ++x) set(kYuvX + x, kYuvY + y, r, g, b);
  for (int y = 0; y < kClipH; ++y)
    for (int x = 0; x < kClipW; ++x) set(kClipX + x, kClipY + y, 255, 0, 0);
  return e;
}

}  // namespace

TEST(RenderX11, XvfbScreenshotEqualsTheInMemorySurface) {
  // Declared before the helper process, so it is destroyed after it.
  render_test::Xvfb xvfb;
  ASSERT_FALSE(xvfb.display.empty()) << xvfb.Error();
  const std::string display = xvfb.display;

  const std::string raw = tqn::test::tmp_path("scene.bgra"), scene_out = tqn::test::tmp_path("scene.out");
  tqn::test::peer_process scene({SCENE_PROGRAM, display, raw}, scene_out);
  ASSERT_TRUE(scene.wait_output("exposed\n")) << "the exposure became WM_PAINT: " << scene.output();
  ASSERT_TRUE(scene.wait_output("drawn ")) << scene.output();
  ASSERT_TRUE(scene.wait_output("\n"));
  const std::string xid = render_test::ValueAfter(scene.output(), "drawn ");

  const std::string xwd = tqn::test::tmp_path("scene.xwd"), rgb = tqn::test::tmp_path("scene.rgb");
  // The window has to exist while xwd reads it, so the helper's standard input is closed only
  // afterwards.
  ASSERT_EQ(tqn::test::run_program({XWD, "-display", display, "-id", xid, "-out", xwd}), 0);
  ASSERT_EQ(tqn::test::run_program({CONVERT, xwd, "-depth", "8", "rgb:" + rgb}), 0);
  scene.close_stdin();
  EXPECT_TRUE(scene.wait_exit());

  const std::vector<uint8_t> shot = tqn::test::read_bytes(rgb);
  const std::vector<uint8_t> mem = tqn::test::read_bytes(raw);
  // The loop below indexes both buffers by the scene's size, so a wrong length must stop the test
  // here.
  ASSERT_EQ(shot.size(), size_t(kWidth) * kHeight * 3);
  ASSERT_EQ(mem.size(), size_t(kWidth) * kHeight * 4);
  const std::vector<int> want = Expected();
  int differ = 0, far = 0;
  for (int i = 0; i < kWidth * kHeight; ++i) {
    const int r = shot[size_t(i) * 3], g = shot[size_t(i) * 3 + 1], b = shot[size_t(i) * 3 + 2];
    // The screenshot is RGB and the surface BGRA, hence the crossed indices; alpha is not
    // compared. This match is exact, while the computed scene gets a tolerance of 2 per channel.
    if (r != mem[size_t(i) * 4 + 2] || g != mem[size_t(i) * 4 + 1] || b != mem[size_t(i) * 4]) {
      // Only the first three mismatches are printed, but counting goes on for the final check.
      if (differ++ < 3) ADD_FAILURE() << "screenshot differs from the surface at pixel " << i;
    }
    const int* e = &want[size_t(i) * 3];
    if (std::abs(r - e[0]) > 2 || std::abs(g - e[1]) > 2 || std::abs(b - e[2]) > 2) {
      if (far++ < 3)
        ADD_FAILURE() << "at " << i % kWidth << "," << i / kWidth << ": " << r << "," << g << "," << b << " vs "
                      << e[0] << "," << e[1] << "," << e[2];
    }
  }
  EXPECT_EQ(differ, 0);
  EXPECT_EQ(far, 0);
}
