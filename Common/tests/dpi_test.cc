#include <gtest/gtest.h>

#include <string>

#include "Common/dpi.h"
#include "platform/win/win.h"
#include "platform/win/win_testing.h"
#include "tools/testing/shell.h"
#include "tools/testing/xvfb.h"

namespace pw = plat::win;

namespace {

struct DpiFixture : ::testing::Test {
  void TearDown() override {
    pw::set_screen_dpi_for_testing(0);
    CDPI::reset_for_testing();
  }
  static CDPI& at(int dpi) {
    pw::set_screen_dpi_for_testing(dpi);
    CDPI::reset_for_testing();
    return CDPI::instance();
  }
};

TEST(MulDivTest, RoundsHalfAwayFromZeroIn64Bits) {
  struct row {
    int32_t n, num, den, want;
  } rows[] = {
      {100, 144, 96, 150},        {-30, 120, 96, -38},        {30, 120, 96, 38},
      {1, 1, 2, 1},               {-1, 1, 2, -1},             {1, 1, 3, 0},
      {5, -3, 2, -8},             {-5, -3, 2, 8},             {0x40000000, 4, 4, 0x40000000},
      {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF},       {0x7FFFFFFF, 2, 1, -1},
      {7, 3, 0, -1},
  };
  for (const auto& r : rows) EXPECT_EQ(MulDiv(r.n, r.num, r.den), r.want) << r.n << " " << r.num << " " << r.den;
}

TEST_F(DpiFixture, ScalesOnlyAbove96) {
  CDPI& hi = at(144);
  EXPECT_EQ(hi.scale_x(100), 150);
  EXPECT_EQ(hi.scale_y(40), 60);
  EXPECT_TRUE(hi.is_high_dpi());
  EXPECT_EQ(hi.GetDpiX(), 144);
  CDPI& mid = at(120);
  EXPECT_EQ(mid.scale_x(-30), -38);
  CDPI& low = at(72);
  EXPECT_EQ(low.scale_x(100), 100);
  EXPECT_FALSE(low.is_high_dpi());
  EXPECT_EQ(at(96).scale_y(100), 100);
}

TEST_F(DpiFixture, ReadsTheResolutionOnce) {
  CDPI& d = at(144);
  EXPECT_EQ(d.scale_x(10), 15);
  pw::set_screen_dpi_for_testing(192);
  EXPECT_EQ(d.scale_x(10), 15);  // later changes are not seen
}

intptr_t plain_proc(pw::hwnd w, uint32_t m, uintptr_t wp, intptr_t lp) { return pw::def_window_proc(w, m, wp, lp); }

TEST_F(DpiFixture, ChildWindowIsTheStyleBit) {
  pw::wnd_class c;
  c.proc = plain_proc;
  c.class_name = L"DpiTestWindow";
  pw::register_class(c);
  const pw::hwnd top = pw::create_window_ex(0, c.class_name, L"top", pw::WS_POPUP, 0, 0, 50, 50, 0, nullptr, nullptr);
  const pw::hwnd child =
      pw::create_window_ex(0, c.class_name, L"child", pw::WS_CHILD, 0, 0, 10, 10, top, nullptr, nullptr);
  ASSERT_NE(top, 0u);
  ASSERT_NE(child, 0u);
  EXPECT_FALSE(CDPI::IsChildWindow(top));
  EXPECT_TRUE(CDPI::IsChildWindow(child));
  EXPECT_FALSE(CDPI::IsChildWindow(0));
  pw::destroy_window(top);
}

// The resolution of a real X server: Xvfb keeps whole millimetres, so what is read is rounded.
TEST(DpiXvfbTest, ReadsTheServersResolution) {
  for (int dpi : {96, 144}) {
    tqn::test::xvfb_options o;
    o.dpi = dpi;
    o.name = "xvfb" + std::to_string(dpi);
    tqn::test::xvfb_server x(XVFB, o);
    ASSERT_FALSE(x.display().empty()) << x.error();
    const std::string out = tqn::test::sh_out(std::string(DPI_PROBE) + " " + x.display());
    EXPECT_EQ(out, "dpi: " + std::to_string(dpi) + " " + std::to_string(dpi) + "\nwork: 0 0 1920 1080\n") << dpi;
  }
}

// The work area comes from the desktop's _NET_WORKAREA when something set it.
TEST(DpiXvfbTest, WorkAreaOfTheDesktop) {
  tqn::test::xvfb_options o;
  o.name = "xvfb-work";
  o.dpi = 96;
  tqn::test::xvfb_server x(XVFB, o);
  ASSERT_FALSE(x.display().empty()) << x.error();
  EXPECT_EQ(tqn::test::sh_out(std::string(DPI_PROBE) + " " + x.display() + " 0,0,1366,728"),
            "dpi: 96 96\nwork: 0 0 1366 728\n");
}

}  // namespace
