// The button controls and the high-contrast colours on an X server of the test's own: each
// family's window as the screen shows it equals its in-memory surface.
#include <gtest/gtest.h>

#include <string>

#include "outside/uikit/ext/button_controls.h"
#include "outside/uikit/ext/ext_test_support.h"
#include "platform/os/os.h"
#include "tools/testing/wait.h"
#include "tools/testing/xvfb.h"

namespace pw = plat::win;
using namespace DuiLib;
using uikit_ext_test::ScreenMatchesSurface;
using uikit_ext_test::Skin;
using uikit_ext_test::SkinWindow;

namespace {

const char kButtons[] = R"(<Font id="2" name="DejaVu Sans" size="9"/>
<VerticalLayout name="root" bkcolor="#FFF4F4F4">
  <ButtonLayout name="layout" height="40" hotbkcolor="#FF00A0FF" bordercolor="#FF404040" bordersize="1">
    <Label name="inner" text="Layout" textcolor="#FF202020" align="center"/>
  </ButtonLayout>
  <HorizontalLayout height="40">
    <BubbleButton name="bb" width="100" text="Calls" bubbletext="12" bubblepos="0,4,96,20" bubbletextfont="2"
                  bubbletextcolor="#FFFFFFFF"/>
    <BubbleOption name="bo" width="100" text="Chat" bubbletext="3" bubblepos="0,4,96,20" bubbletextfont="2"
                  bubbletextcolor="#FFFFFFFF"/>
    <BubbleOption name="dot" width="60" drawdot="true" dotpos="40,6,50,16"/>
  </HorizontalLayout>
  <HorizontalLayout height="44">
    <RoundButton name="pill" width="140" roundratio="0.5" bkcolor="#FF2060C0" text="Join" textcolor="#FFFFFFFF"/>
    <RoundButton name="framed" width="120" roundratio="0.2" bkcolor="#FFFFFFFF" normalbordercolor="#FF2060C0"
                 roundbordersize="2" text="Cancel"/>
  </HorizontalLayout>
</VerticalLayout>)";

const char kHighContrast[] = R"(<VerticalLayout name="root" bkcolor="#FFFFFFFF">
  <ButtonLayout name="layout" height="50" highcontrast_enablesnyctextcolor="true">
    <Label name="inner" text="Highlighted" textcolor="#FF0000FF" align="center"/>
  </ButtonLayout>
  <Button name="button" height="40" text="Button"/>
  <Label name="label" height="30" text="Label"/>
</VerticalLayout>)";

TEST(UikitButtonsX11, EachFamilyOnTheScreenEqualsItsSurface) {
  tqn::test::xvfb_options o;
  o.name = "uikit-buttons";
  tqn::test::xvfb_server x(XVFB, o);
  ASSERT_FALSE(x.display().empty()) << x.error();
  ASSERT_TRUE(pw::use_x11_display(x.display()));

  // Buttons, with the layout hot.
  {
    SkinWindow w(Skin(360, 140, kButtons));
    ASSERT_TRUE(w.Open());
    w.CenterWindow();  // the X window takes the size the skin gave while it was being made
    w.ShowWindow(true, false);
    ASSERT_NE(pw::x11_window_id(w.GetHWND()), 0u);
    const RECT r = w.Find(L"layout")->GetPos();
    w.MouseMove((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    ASSERT_TRUE(tqn::test::wait_until([&] {
      SkinWindow::Pump();
      return w.pm.GetPaintCount() > 0;
    }));
    w.Paint();
    EXPECT_TRUE(ScreenMatchesSurface(XWD, CONVERT, x.display(), w.GetHWND(), "buttons"));
  }

  // High contrast on, with the program's switch: the system's colours, the hot layout's label in
  // the highlight colour.
  plat::os::identity_t id;
  id.version = {10, 0, 19045};
  id.reported = id.version;
  plat::os::scoped_identity os(id);
  {
    SkinWindow w(Skin(300, 140, kHighContrast));
    ASSERT_TRUE(w.Open());
    w.CenterWindow();  // the X window takes the size the skin gave while it was being made
    w.ShowWindow(true, false);
    HighContrastState::Get()->SetEnabled(true);
    int idx[] = {pw::COLOR_WINDOWTEXT, pw::COLOR_BTNFACE, pw::COLOR_BTNTEXT, pw::COLOR_HIGHLIGHT};
    uint32_t col[] = {pw::rgb(255, 255, 0), pw::rgb(0, 0, 0), pw::rgb(255, 255, 255), pw::rgb(26, 235, 255)};
    ASSERT_TRUE(pw::set_sys_colors(4, idx, col));
    pw::high_contrast hc;
    hc.size = 12;
    hc.flags = pw::HCF_HIGHCONTRASTON;
    ASSERT_TRUE(pw::system_parameters_info(pw::SPI_SETHIGHCONTRAST, 12, &hc, pw::SPIF_SENDCHANGE));
    SkinWindow::Pump();
    ASSERT_EQ(w.Of(L"high_contrast_mode_changed").size(), 1u);
    const RECT r = w.Find(L"layout")->GetPos();
    w.MouseMove((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    const auto px = w.Paint();
    EXPECT_EQ(w.Pixel(px, r.left + 5, r.top + 5), 0x010101u);  // the face: black kept distinct
    EXPECT_TRUE(ScreenMatchesSurface(XWD, CONVERT, x.display(), w.GetHWND(), "high-contrast"));
    HighContrastState::Get()->SetEnabled(false);
  }
  pw::reset_system_colors_for_testing();
}

}  // namespace
