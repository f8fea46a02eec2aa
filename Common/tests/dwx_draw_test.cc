#include "Common/dwx_draw.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Common/dwx_settings.h"
#include "Common/dwx_util.h"
#include "platform/gpu/gpu.h"
#include "platform/text/text.h"
#include "platform/win/gdi.h"
#include "tools/testing/files.h"

namespace pw = plat::win;

namespace {

// A 32-bit top-down picture in a memory DC, filled with one colour.
struct target : pw::dib_canvas {
  target(int32_t w, int32_t h, uint32_t fill_colour) : pw::dib_canvas(w, -h) { fill(fill_colour); }
  uint32_t* px() { return static_cast<uint32_t*>(bits()); }
  uint32_t rgb(int x, int y) { return at(x, y) & 0xFFFFFF; }
};

class DwxDraw : public ::testing::Test {
 protected:
  void SetUp() override { dwx_settings::instance().init(L"skylent.exe", L"/opt/room/skylent.exe", L""); }
  void SetShowStat(bool on) {
    const std::string file = plat::text::wide_to_utf8(dwx_settings::instance().settings_file());
    ASSERT_TRUE(tqn::test::write_file(file, std::string("[AS]\r\nshowstat=") + (on ? "1" : "0") + "\r\n"));
    dwx_settings::instance().reload();
    ASSERT_EQ(dwx_settings::instance().show_stat(), on);
  }
};

}  // namespace

TEST_F(DwxDraw, StatOverlayOnlyWithShowstatAndValuesRedTextInsideItsRectangle) {
  const uint32_t fill = 0x00336699;
  const int32_t values[] = {12, 345, 6789};
  {
    SetShowStat(false);
    target t(400, 120, fill);
    EXPECT_FALSE(draw_stat_overlay(t.dc(), values, 3));
    for (int i = 0; i < 400 * 120; ++i) ASSERT_EQ(t.px()[i] & 0xFFFFFF, fill);
  }
  SetShowStat(true);
  target t(400, 120, fill);
  EXPECT_FALSE(draw_stat_overlay(t.dc(), values, 0)) << "no values, no overlay";
  ASSERT_TRUE(draw_stat_overlay(t.dc(), values, 3));
  int changed = 0, red = 0, lines_seen[2] = {0, 0};
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 400; ++x) {
      const uint32_t p = t.rgb(x, y);
      if (p == fill) continue;
      const bool inside = x >= 30 && x < 330 && y >= 30 && y < 80;
      ASSERT_TRUE(inside) << "changed outside at " << x << "," << y;
      ++changed;
      const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
      if (r > 128 && r >= g && r >= b) ++red;
      lines_seen[y < 30 + 16 ? 0 : 1]++;
    }
  EXPECT_GT(changed, 50);
  EXPECT_GT(red, changed / 2) << "text in red, the white background transparent";
  EXPECT_GT(lines_seen[0], 0) << "the values";
  EXPECT_GT(lines_seen[1], 0) << "the time on the second line";
  SetShowStat(false);
}

TEST_F(DwxDraw, CompositedCaptionCentredWithGlowAndNothingAfterUnload) {
  target t(300, 100, 0);
  EXPECT_FALSE(draw_composited_caption(t.dc(), L"Room", 50, 40)) << "not resolved yet";
  dwx_util::load_dwm_functions();
  ASSERT_TRUE(draw_composited_caption(t.dc(), L"Room", 50, 40));
  int minx = 1000, maxx = -1, glow = 0;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 300; ++x) {
      const uint32_t p = t.rgb(x, y);
      if (p == 0) continue;
      ASSERT_TRUE(x >= 50 && x < 210 && y >= 40 && y < 70) << "drawn outside at " << x << "," << y;
      minx = std::min(minx, x);
      maxx = std::max(maxx, x);
      ++glow;
    }
  EXPECT_GT(glow, 100);
  EXPECT_NEAR((minx + maxx) / 2.0, 130.0, 6.0) << "centred in the 160-pixel box";
  dwx_util::unload_dwm_functions();
  target u(300, 100, 0);
  EXPECT_FALSE(draw_composited_caption(u.dc(), L"Room", 50, 40));
  for (int i = 0; i < 300 * 100; ++i) ASSERT_EQ(u.px()[i] & 0xFFFFFF, 0u);
}

TEST_F(DwxDraw, GpuSurfaceDumpReadsBackEqual) {
  namespace pg = plat::gpu;
  pg::d3d11_device* dev = nullptr;
  pg::d3d11_device_context* ctx = nullptr;
  ASSERT_EQ(pg::d3d11_device::create(&dev, &ctx), pg::s_ok);
  std::vector<uint8_t> pixels(4 * 3 * 4);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 7 + 1);
  pg::texture2d_desc d;
  d.width = 4;
  d.height = 3;
  d.format = pg::dxgi_format_b8g8r8a8_unorm;
  d.usage = pg::d3d11_usage_staging;
  d.cpu_access_flags = pg::d3d11_cpu_access_read;
  pg::subresource_data init{pixels.data(), 16};
  pg::d3d11_texture2d* staging = nullptr;
  ASSERT_EQ(dev->create_texture2d(d, &init, &staging), pg::s_ok);
  ASSERT_TRUE(dump_dxgi_surface(staging, 5, L"gpu"));
  std::string found;
  for (const auto& e : std::filesystem::directory_iterator(
           plat::text::wide_to_utf8(dwx_settings::instance().image_folder())))
    if (e.path().filename().string().rfind("gpu-", 0) == 0) found = e.path().string();
  ASSERT_FALSE(found.empty());
  const std::vector<uint8_t> bmp = tqn::test::read_bytes(found);
  ASSERT_EQ(bmp.size(), 54u + pixels.size());
  EXPECT_EQ(std::vector<uint8_t>(bmp.begin() + 54, bmp.end()), pixels);
  // A texture the CPU cannot read, and a lost device, dump nothing.
  pg::texture2d_desc dd = d;
  dd.usage = pg::d3d11_usage_default;
  dd.cpu_access_flags = 0;
  pg::d3d11_texture2d* gpu_only = nullptr;
  ASSERT_EQ(dev->create_texture2d(dd, &init, &gpu_only), pg::s_ok);
  EXPECT_FALSE(dump_dxgi_surface(gpu_only, 6, L"gpuonly"));
  dev->inject_device_loss();
  EXPECT_FALSE(dump_dxgi_surface(staging, 7, L"lost"));
  EXPECT_FALSE(dump_dxgi_surface(nullptr, 8, L"none"));
  gpu_only->release();
  staging->release();
  ctx->release();
  dev->release();
}
