// The video renderer under a real X server: a host program (the receiver's video window in
// small) shows a 320 x 180 I420 frame that ffmpeg made from flat colour blocks; the window's
// screenshot (xwd, converted by ImageMagick) is compared with swscale's BGRA of the same frame.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "media/render/tests/xvfb.h"
#include "tools/testing/env.h"
#include "tools/testing/files.h"
#include "tools/testing/peer.h"

namespace {

constexpr int kFw = 320, kFh = 180, kBlock = 16;
// swscale's exact BT.601 arithmetic: the frame made with point sampling (every block's chroma
// flat to its edges), converted back with bilinear chroma (bicubic rings into the blocks).
const std::string kEncode = ":out_color_matrix=bt601:flags=neighbor+accurate_rnd";
const std::string kDecode = ":in_color_matrix=bt601:flags=bilinear+accurate_rnd+full_chroma_int";

// Flat colour blocks on 16-pixel boundaries, as RGB24.
std::vector<uint8_t> Blocks() {
  std::vector<uint8_t> rgb(size_t(kFw) * kFh * 3);
  for (int y = 0; y < kFh; ++y)
    for (int x = 0; x < kFw; ++x) {
      const unsigned b = unsigned(x / kBlock) * 7919u + unsigned(y / kBlock) * 104729u;
      uint8_t* p = &rgb[(size_t(y) * kFw + x) * 3];
      p[0] = uint8_t(30 + (b * 37u) % 200);
      p[1] = uint8_t(30 + (b * 91u) % 200);
      p[2] = uint8_t(30 + (b * 53u) % 200);
    }
  return rgb;
}

bool Interior(int sx, int sy) {
  const int bx = sx % kBlock, by = sy % kBlock;
  return bx >= 2 && bx < kBlock - 2 && by >= 2 && by < kBlock - 2;
}

struct Case {
  const char* name;
  int width, height;
  int range;  // the frame's range word: 0 limited, 1 full
  bool cpuDevice = false;  // PLAT_GPU=cpu: Direct3D 11 on the CPU device instead of GDI
};

class RendererX11 : public ::testing::TestWithParam<Case> {};

TEST_P(RendererX11, ScreenshotEqualsSwscale) {
  const Case c = GetParam();
  render_test::Xvfb xvfb;
  ASSERT_FALSE(xvfb.display.empty()) << xvfb.Error();

  const std::string rgb = tqn::test::tmp_path("blocks.rgb"), yuv = tqn::test::tmp_path("blocks.yuv"),
                    want = tqn::test::tmp_path("want.bgra");
  ASSERT_TRUE(tqn::test::write_file(rgb, Blocks()));
  const std::string size = std::to_string(kFw) + "x" + std::to_string(kFh);
  const std::string range = c.range == 0 ? "tv" : "pc";
  ASSERT_EQ(tqn::test::run_program({FFMPEG, "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgb24", "-s", size,
                                    "-i", rgb, "-vf", "scale=out_range=" + range + kEncode, "-pix_fmt", "yuv420p", "-f",
                                    "rawvideo", yuv}),
            0);
  ASSERT_EQ(tqn::test::run_program({FFMPEG, "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", size,
                                    "-i", yuv, "-vf", "scale=in_range=" + range + kDecode, "-pix_fmt", "bgra", "-f",
                                    "rawvideo", want}),
            0);
  const std::vector<uint8_t> expected = tqn::test::read_bytes(want);
  ASSERT_EQ(expected.size(), size_t(kFw) * kFh * 4);

  tqn::test::env_pin gpu("PLAT_GPU", c.cpuDevice ? "cpu" : nullptr);
  tqn::test::peer_process host({RENDERER_PROGRAM, xvfb.display, std::to_string(c.width), std::to_string(c.height),
                                yuv, std::to_string(kFw), std::to_string(kFh), std::to_string(c.range)},
                               tqn::test::tmp_path("host.out"));
  ASSERT_TRUE(host.wait_output("drawn ")) << host.output();
  ASSERT_TRUE(host.wait_output("\n"));
  const std::string xid = render_test::ValueAfter(host.output(), "drawn ");
  EXPECT_NE(host.output().find(c.cpuDevice ? "accelerated 1" : "accelerated 0"), std::string::npos) << host.output();
  const std::string xwd = tqn::test::tmp_path("shot.xwd"), shot_rgb = tqn::test::tmp_path("shot.rgb");
  ASSERT_EQ(tqn::test::run_program({XWD, "-display", xvfb.display, "-id", xid, "-out", xwd}), 0);
  ASSERT_EQ(tqn::test::run_program({CONVERT, xwd, "-depth", "8", "rgb:" + shot_rgb}), 0);
  host.close_stdin();
  EXPECT_TRUE(host.wait_exit());

  const std::vector<uint8_t> shot = tqn::test::read_bytes(shot_rgb);
  ASSERT_EQ(shot.size(), size_t(c.width) * c.height * 3);
  auto at = [&](int x, int y) { return &shot[(size_t(y) * c.width + x) * 3]; };
  // The fit rule: the picture's height at the window's width, centred.
  const int scale = c.width / kFw;
  const int top = (c.height - kFh * scale) / 2;
  int bad = 0;
  auto fail = [&](const std::string& what) {
    if (bad++ < 5) ADD_FAILURE() << c.name << ": " << what;
  };
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < c.width; ++x) {
      const uint8_t* p = at(x, y);
      if (y < top || y >= top + kFh * scale) {
        if (p[0] != 0 || p[1] != 0 || p[2] != 0) fail("bar not black at " + std::to_string(x) + "," + std::to_string(y));
        continue;
      }
      const int sx = x / scale, sy = (y - top) / scale;
      // GDI: every source pixel covers whole scale x scale blocks of one colour (Direct3D samples
      // linearly, so only block interiors compare).
      const uint8_t* corner = at(sx * scale, top + sy * scale);
      if (!c.cpuDevice && (p[0] != corner[0] || p[1] != corner[1] || p[2] != corner[2]))
        fail("doubling not exact at " + std::to_string(x) + "," + std::to_string(y));
      if (!Interior(sx, sy)) continue;
      const uint8_t* e = &expected[(size_t(sy) * kFw + sx) * 4];  // B, G, R, A
      if (std::abs(p[0] - e[2]) > 2 || std::abs(p[1] - e[1]) > 2 || std::abs(p[2] - e[0]) > 2)
        fail("at " + std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(p[0]) + "," +
             std::to_string(p[1]) + "," + std::to_string(p[2]) + " vs swscale " + std::to_string(e[2]) + "," +
             std::to_string(e[1]) + "," + std::to_string(e[0]));
    }
  EXPECT_EQ(bad, 0) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Windows, RendererX11,
                         ::testing::Values(Case{"640x480 limited", 640, 480, 0}, Case{"640x480 full", 640, 480, 1},
                                           Case{"frame size limited", 320, 180, 0},
                                           Case{"frame size full", 320, 180, 1},
                                           Case{"640x480 limited, CPU device", 640, 480, 0, true},
                                           Case{"frame size full, CPU device", 320, 180, 1, true}));

}  // namespace
