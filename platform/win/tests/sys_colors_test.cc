// The system colour table and the high-contrast setting with the messages they send, and the
// GDI+ figures (paths, ellipses, pens, smoothing and pixel offset).
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/win/gdi.h"
#include "platform/win/gdiplus.h"
#include "platform/win/win.h"
#include "platform/win/win_testing.h"

namespace pw = plat::win;
namespace gp = plat::win::gdiplus;

namespace {

struct seen_t {
  uint32_t message;
  uintptr_t wparam;
};
std::vector<seen_t>* g_seen = nullptr;

intptr_t RecordingProc(pw::hwnd w, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  if (g_seen && (message == pw::WM_SETTINGCHANGE || message == pw::WM_SYSCOLORCHANGE))
    g_seen->push_back(seen_t{message, wparam});
  return pw::def_window_proc(w, message, wparam, lparam);
}

class SysColors : public ::testing::Test {
 protected:
  void SetUp() override {
    pw::reset_system_colors_for_testing();
    pw::wnd_class c;
    c.proc = &RecordingProc;
    c.class_name = L"SysColorsTestWindow";
    pw::register_class(c);
    top_ = pw::create_window_ex(0, L"SysColorsTestWindow", L"top", pw::WS_POPUP, 0, 0, 50, 50, 0, nullptr, nullptr);
    child_ = pw::create_window_ex(0, L"SysColorsTestWindow", L"child", pw::WS_CHILD, 0, 0, 10, 10, top_, nullptr,
                                  nullptr);
    ASSERT_NE(top_, 0u);
    g_seen = &seen_;
  }
  void TearDown() override {
    g_seen = nullptr;
    pw::destroy_window(child_);
    pw::destroy_window(top_);
    pw::unregister_class(L"SysColorsTestWindow", nullptr);
    pw::reset_system_colors_for_testing();
  }
  pw::hwnd top_ = 0, child_ = 0;
  std::vector<seen_t> seen_;
};

TEST_F(SysColors, TheTableStartsWithTheDefaultSchemeAndSetSysColorsTellsTopLevelWindows) {
  EXPECT_EQ(pw::get_sys_color(pw::COLOR_WINDOW), 0xFFFFFFu);
  EXPECT_EQ(pw::get_sys_color(pw::COLOR_WINDOWTEXT), 0u);
  EXPECT_EQ(pw::get_sys_color(pw::COLOR_HIGHLIGHT), pw::rgb(0x00, 0x78, 0xD7));
  EXPECT_EQ(pw::get_sys_color(pw::COLOR_BTNFACE), pw::rgb(0xF0, 0xF0, 0xF0));
  EXPECT_EQ(pw::get_sys_color(31), 0u);
  EXPECT_EQ(pw::get_sys_color(-1), 0u);

  const int idx[] = {pw::COLOR_WINDOW, pw::COLOR_HOTLIGHT};
  const uint32_t col[] = {pw::rgb(0, 0, 0), pw::rgb(1, 2, 3)};
  ASSERT_TRUE(pw::set_sys_colors(2, idx, col));
  EXPECT_EQ(pw::get_sys_color(pw::COLOR_WINDOW), 0u);
  EXPECT_EQ(pw::get_sys_color(pw::COLOR_HOTLIGHT), pw::rgb(1, 2, 3));
  // Only the top-level window hears of it, once.
  ASSERT_EQ(seen_.size(), 1u);
  EXPECT_EQ(seen_[0].message, pw::WM_SYSCOLORCHANGE);

  // An index outside the table changes nothing at all.
  const int bad[] = {pw::COLOR_WINDOW, 40};
  EXPECT_FALSE(pw::set_sys_colors(2, bad, col));
  EXPECT_EQ(seen_.size(), 1u);
}

TEST_F(SysColors, HighContrastFlagAndWallpaperSendSettingChanges) {
  pw::high_contrast hc;
  hc.size = 12;
  ASSERT_TRUE(pw::system_parameters_info(pw::SPI_GETHIGHCONTRAST, hc.size, &hc, 0));
  EXPECT_EQ(hc.flags & pw::HCF_HIGHCONTRASTON, 0u);
  EXPECT_FALSE(pw::system_parameters_info(pw::SPI_GETHIGHCONTRAST, 12, nullptr, 0));

  // Without SPIF_SENDCHANGE nobody is told.
  hc.flags = pw::HCF_HIGHCONTRASTON;
  ASSERT_TRUE(pw::system_parameters_info(pw::SPI_SETHIGHCONTRAST, 12, &hc, 0));
  EXPECT_TRUE(seen_.empty());
  pw::high_contrast got;
  ASSERT_TRUE(pw::system_parameters_info(pw::SPI_GETHIGHCONTRAST, 12, &got, 0));
  EXPECT_EQ(got.flags & pw::HCF_HIGHCONTRASTON, pw::HCF_HIGHCONTRASTON);

  // Off again, told: the setting change (67) and the colour change.
  hc.flags = 0;
  ASSERT_TRUE(pw::system_parameters_info(pw::SPI_SETHIGHCONTRAST, 12, &hc, pw::SPIF_SENDCHANGE));
  ASSERT_EQ(seen_.size(), 2u);
  EXPECT_EQ(seen_[0].message, pw::WM_SETTINGCHANGE);
  EXPECT_EQ(seen_[0].wparam, 67u);
  EXPECT_EQ(seen_[1].message, pw::WM_SYSCOLORCHANGE);
  // The same flag again: the setting change only.
  seen_.clear();
  ASSERT_TRUE(pw::system_parameters_info(pw::SPI_SETHIGHCONTRAST, 12, &hc, pw::SPIF_SENDCHANGE));
  ASSERT_EQ(seen_.size(), 1u);

  seen_.clear();
  ASSERT_TRUE(pw::system_parameters_info(pw::SPI_SETDESKWALLPAPER, 0, const_cast<wchar_t*>(L"w.png"),
                                         pw::SPIF_UPDATEINIFILE | pw::SPIF_SENDCHANGE));
  ASSERT_EQ(seen_.size(), 1u);
  EXPECT_EQ(seen_[0].message, pw::WM_SETTINGCHANGE);
  EXPECT_EQ(seen_[0].wparam, 20u);
  EXPECT_FALSE(pw::system_parameters_info(0x1234, 0, nullptr, pw::SPIF_SENDCHANGE));
}

// ---- GDI+ figures ----

uint32_t Red(uint32_t p) { return (p >> 16) & 0xFF; }

TEST(GdiplusShapes, AntiAliasedEllipseBlendsItsEdgeAndAliasedOneDoesNot) {
  pw::dib_canvas c(40, -40);
  ASSERT_TRUE(c.ok());
  for (gp::SmoothingMode mode : {gp::SmoothingModeAntiAlias, gp::SmoothingModeDefault}) {
    c.fill(0xFFFFFFFF);
    gp::Graphics g(c.dc());
    g.SetSmoothingMode(mode);
    g.SetPixelOffsetMode(gp::PixelOffsetModeHalf);
    ASSERT_EQ(g.FillEllipse(gp::SolidBrush(gp::Color(0xFFFA3C3C)), 10, 10, 20, 20), gp::Status::Ok);
    EXPECT_EQ(c.at(20, 20) & 0xFFFFFF, 0xFA3C3Cu);  // the centre
    EXPECT_EQ(c.at(5, 20) & 0xFFFFFF, 0xFFFFFFu);   // outside
    EXPECT_EQ(c.at(10, 10) & 0xFFFFFF, 0xFFFFFFu);  // the corner of the box lies outside the circle
    // Along the edge: pixels between the fill and the background only when anti-aliased.
    int partial = 0;
    for (int x = 0; x < 40; ++x)
      for (int y = 0; y < 40; ++y) {
        const uint32_t g_ = (c.at(x, y) >> 8) & 0xFF;
        if (g_ != 0x3C && g_ != 0xFF) ++partial;
      }
    if (mode == gp::SmoothingModeAntiAlias) EXPECT_GT(partial, 20);
    else EXPECT_EQ(partial, 0);
  }
}

TEST(GdiplusShapes, HalfPixelOffsetPutsPixelEdgesOnWholeCoordinates) {
  pw::dib_canvas c(20, 20);  // bottom-up: the figures still come out the right way up
  ASSERT_TRUE(c.ok());
  gp::GraphicsPath square;
  square.AddLine(2, 2, 12, 2);
  square.AddLine(12, 2, 12, 12);
  square.AddLine(12, 12, 2, 12);
  square.CloseFigure();
  // Half offset: pixels 2..11 covered exactly.
  c.fill(0xFFFFFFFF);
  {
    gp::Graphics g(c.dc());
    g.SetSmoothingMode(gp::SmoothingModeAntiAlias);
    g.SetPixelOffsetMode(gp::PixelOffsetModeHalf);
    ASSERT_EQ(g.FillPath(gp::SolidBrush(gp::Color(0xFF000000)), square), gp::Status::Ok);
  }
  EXPECT_EQ(c.at(2, 2) & 0xFFFFFF, 0u);
  EXPECT_EQ(c.at(11, 11) & 0xFFFFFF, 0u);
  EXPECT_EQ(c.at(12, 12) & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(c.at(1, 5) & 0xFFFFFF, 0xFFFFFFu);
  // Without it the figure sits half a pixel up and left: its first and last columns are half
  // covered.
  c.fill(0xFFFFFFFF);
  {
    gp::Graphics g(c.dc());
    g.SetSmoothingMode(gp::SmoothingModeAntiAlias);
    ASSERT_EQ(g.FillPath(gp::SolidBrush(gp::Color(0xFF000000)), square), gp::Status::Ok);
  }
  EXPECT_NEAR(int(Red(c.at(1, 6))), 128, 3);
  EXPECT_NEAR(int(Red(c.at(11, 6))), 128, 3);
  EXPECT_EQ(c.at(5, 6) & 0xFFFFFF, 0u);
}

TEST(GdiplusShapes, RoundedOutlineWithAPenAndAnEmptyPathDrawsNothing) {
  pw::dib_canvas c(60, -30);
  ASSERT_TRUE(c.ok());
  c.fill(0xFFFFFFFF);
  gp::Graphics g(c.dc());
  g.SetSmoothingMode(gp::SmoothingModeAntiAlias);
  g.SetPixelOffsetMode(gp::PixelOffsetModeHalf);
  gp::GraphicsPath empty;
  EXPECT_EQ(g.FillPath(gp::SolidBrush(gp::Color(0xFF000000)), empty), gp::Status::Ok);
  EXPECT_EQ(c.at(30, 15), 0xFFFFFFFFu);
  // A pill 10..50 x 5..25 with corner arcs of diameter 20, outlined 2 pixels wide.
  gp::GraphicsPath pill;
  pill.AddArc(10, 5, 20, 20, 90, 180);
  pill.AddArc(30, 5, 20, 20, 270, 180);
  pill.CloseFigure();
  ASSERT_EQ(g.DrawPath(gp::Pen(gp::Color(0xFF0000FF), 2), pill), gp::Status::Ok);
  EXPECT_EQ(c.at(30, 5) & 0xFFFFFF, 0x0000FFu);   // the top edge
  EXPECT_EQ(c.at(30, 15) & 0xFFFFFF, 0xFFFFFFu);  // the inside stays
  EXPECT_EQ(c.at(10, 15) & 0xFFFFFF, 0x0000FFu);  // the round left end
  EXPECT_EQ(c.at(11, 6) & 0xFFFFFF, 0xFFFFFFu);   // the cut corner
  EXPECT_EQ(g.DrawPath(gp::Pen(gp::Color(0xFF0000FF), 0), pill), gp::Status::InvalidParameter);
}

}  // namespace
