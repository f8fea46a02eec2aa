// The button controls: the button layout's states, keys, notifications, paint and high-contrast
// provider; the bubble button and option (bubble sizes, alignment, dot, images); the round
// button's ratio, state colours and anti-aliased fill and border.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "outside/uikit/ext/acc_proxy.h"
#include "outside/uikit/ext/button_controls.h"
#include "outside/uikit/ext/ext_test_support.h"
#include "platform/os/os.h"
#include "platform/win/accessible.h"
#include "platform/winsys/winsys.h"

namespace pw = plat::win;
using namespace DuiLib;
using uikit_ext_test::Skin;
using uikit_ext_test::SkinWindow;

namespace {

constexpr uintptr_t kVkDown = 0x28;

const char kButtons[] = R"(<Font id="1" name="DejaVu Sans" size="28" bold="true"/>
<Font id="2" name="DejaVu Sans" size="9"/>
<VerticalLayout name="root" bkcolor="#FFFFFFFF">
  <ButtonLayout name="layout" height="50" hotbkcolor="#FF00FF00" pushedbkcolor="FF0000FF" menu="true"
                highcontrast_enablesnyctextcolor="true">
    <Label name="inner" text="HHHH" font="1" textcolor="#FF0000FF"/>
  </ButtonLayout>
  <ButtonLayout name="plainlayout" height="50">
    <Label name="inner2" text="HHHH" font="1" textcolor="#FF0000FF"/>
  </ButtonLayout>
  <ButtonLayout name="off" height="30" enabled="false"/>
  <HorizontalLayout height="40">
    <BubbleButton name="bb" width="100" bubbletext="12" bubblepos="0,4,90,20" bubbletextfont="2"
                  bubbletextcolor="#FFFFFFFF"/>
    <BubbleButton name="bb1" width="100" bubbletext="7" bubblepos="0,4,90,20" bubbletextfont="2"/>
    <BubbleButton name="bbempty" width="100" bubblepos="0,4,90,20" bubbletextfont="2"/>
    <BubbleOption name="bo" width="100" bubbletext="7" bubblepos="0,4,90,20" bubbletextfont="2" bubbleminwidth="30"/>
  </HorizontalLayout>
  <HorizontalLayout height="40">
    <BubbleOption name="dot" width="60" drawdot="true" dotpos="10,10,30,30"/>
    <BubbleOption name="nodot" width="60" drawdot="true" dotpos="30,10,30,30"/>
    <roundbutton name="pill" width="120" roundratio="0.5" bkcolor="#FF204080"/>
    <RoundButton name="none" width="60"/>
  </HorizontalLayout>
  <HorizontalLayout height="40">
    <RoundButton name="bordered" width="80" roundratio="0" bkcolor="#FF808080"/>
    <RoundButton name="hotfill" width="80" roundratio="0.1" bkcolor="#FF808080" hotbkcolor="#FF00C000"
                 NormalBorderColor="#FFFF0000" roundbordersize="3"/>
    <RoundButton name="off2" width="80" roundratio="0.1" bkcolor="#FF808080" disabledbkcolor="00FFFF00"
                 enabled="false"/>
  </HorizontalLayout>
</VerticalLayout>)";

std::string ButtonSkin() { return Skin(480, 300, kButtons); }

POINT Centre(CControlUI* c) {
  const RECT r = c->GetPos();
  return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

bool Shows(SkinWindow& w, const std::vector<uint32_t>& px, const RECT& r, uint32_t rgb) {
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x)
      if (w.Pixel(px, x, y) == rgb) return true;
  return false;
}

int TextWidth(SkinWindow& w, int font, const std::wstring& text) {
  pw::hdc dc = pw::get_dc(0);
  pw::hfont old = pw::select_font(dc, w.pm.GetFont(font));
  RECT r{0, 0, 100, 40};
  pw::draw_text_w(dc, text.c_str(), static_cast<int>(text.size()), &r,
                  0x0800 | pw::DT_SINGLELINE | pw::DT_VCENTER | pw::DT_CENTER | pw::DT_CALCRECT);
  pw::select_font(dc, old);
  pw::release_dc(0, dc);
  return r.right - r.left;
}

class Buttons : public ::testing::Test {
 protected:
  void SetUp() override {
    pw::reset_system_colors_for_testing();
    HighContrastState::Get()->SetEnabled(false);
    HighContrastState::Get()->Refresh();
    ASSERT_TRUE(w.Open());
  }
  void TearDown() override {
    pw::reset_system_colors_for_testing();
    HighContrastState::Get()->SetEnabled(false);
    HighContrastState::Get()->Refresh();
  }
  SkinWindow w{ButtonSkin()};
};

TEST_F(Buttons, BuilderMakesTheFourClassesWithTheirNames) {
  const struct {
    const wchar_t* element;
    const wchar_t* cls;
    const wchar_t* iface;
  } table[] = {{L"ButtonLayout", L"ButtonLayout", L"Button"},
               {L"BubbleButton", L"BubbleButtonUI", L"BubbleButton"},
               {L"BubbleOption", L"BubbleOptionUI", L"BubbleOption"},
               {L"RoundButton", L"RoundButtonUI", L"RoundButton"},
               {L"rOUNDbUTTON", L"RoundButtonUI", L"RoundButton"}};
  for (const auto& t : table) {
    CControlUI* c = CDialogBuilder::CreateControlByName(t.element);
    ASSERT_NE(c, nullptr) << t.element;
    EXPECT_EQ(c->GetClass(), t.cls);
    EXPECT_EQ(c->GetInterface(t.iface), c);
    delete c;
  }
  for (const wchar_t* none : {L"buttonlayout", L"bubbleButton"}) EXPECT_EQ(CDialogBuilder::CreateControlByName(none), nullptr);
  // The bases answer too: a bubble option is an option, a button layout a container.
  EXPECT_NE(w.Find(L"bo")->GetInterface(L"Option"), nullptr);
  EXPECT_NE(w.Find(L"layout")->GetInterface(L"Container"), nullptr);
  EXPECT_NE(w.Find(L"pill")->GetInterface(L"Button"), nullptr);
}

TEST_F(Buttons, LayoutActivatesOnEnterAndSpaceReleaseAndClaimsTheKeys) {
  auto* layout = w.Get<CButtonLayoutUI>(L"layout", L"Button");
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout->GetControlFlags(), UIFLAG_TABSTOP | UIFLAG_SETCURSOR | UIFLAG_WANTRETURN);
  EXPECT_EQ(w.Get<CButtonLayoutUI>(L"off", L"Button")->GetControlFlags(), UIFLAG_TABSTOP);
  w.pm.SetFocus(layout);
  ASSERT_EQ(w.pm.GetFocus(), layout);

  // The pre-translation leaves Enter to the focused layout (no "dialogidok").
  pw::msg m;
  m.window = w.GetHWND();
  m.message = WM_KEYDOWN;
  m.wparam = VK_RETURN;
  EXPECT_FALSE(CPaintManagerUI::TranslateMessage(&m));
  m.wparam = VK_ESCAPE;
  EXPECT_TRUE(CPaintManagerUI::TranslateMessage(&m));
  w.notes.clear();

  for (uintptr_t key : {VK_RETURN, VK_SPACE}) {
    w.Post(WM_KEYDOWN, key);
    EXPECT_TRUE(w.Of(L"click").empty());  // not on the press
    w.Post(WM_KEYUP, key);
    EXPECT_EQ(w.Of(L"click"), std::vector<std::wstring>{L"layout"});
    w.notes.clear();
  }
  // Down activates only a drop-down layout.
  w.Post(WM_KEYUP, kVkDown);
  EXPECT_TRUE(w.Of(L"click").empty());
  layout->SetDropDown(true);
  w.Post(WM_KEYUP, kVkDown);
  EXPECT_EQ(w.Of(L"click").size(), 1u);
  // Without keyboard input the keys do nothing.
  layout->SetKeyboardEnabled(false);
  w.Post(WM_KEYUP, VK_RETURN);
  EXPECT_EQ(w.Of(L"click").size(), 1u);
}

TEST_F(Buttons, LayoutMouseStatesClickMenuAndDisabledHover) {
  auto* layout = w.Get<CButtonLayoutUI>(L"layout", L"Button");
  const POINT c = Centre(layout);
  // The label inside is not hit: the layout is one button.
  EXPECT_EQ(w.pm.FindControl(c), layout);
  w.MouseMove(c.x, c.y);
  EXPECT_EQ(layout->GetButtonState() & UISTATE_HOT, UISTATE_HOT);
  EXPECT_EQ(w.Of(L"mouseenter"), std::vector<std::wstring>{L"layout"});
  w.Post(pw::WM_LBUTTONDOWN, 0, SkinWindow::Lp(c.x, c.y));
  EXPECT_EQ(layout->GetButtonState() & (UISTATE_PUSHED | UISTATE_CAPTURED), UISTATE_PUSHED | UISTATE_CAPTURED);
  // Dragged out: not pushed; back in: pushed; released inside: "click".
  w.Post(pw::WM_MOUSEMOVE, 0, SkinWindow::Lp(c.x, 290));
  EXPECT_EQ(layout->GetButtonState() & UISTATE_PUSHED, 0u);
  w.Post(pw::WM_MOUSEMOVE, 0, SkinWindow::Lp(c.x, c.y));
  EXPECT_EQ(layout->GetButtonState() & UISTATE_PUSHED, UISTATE_PUSHED);
  w.Post(pw::WM_LBUTTONUP, 0, SkinWindow::Lp(c.x, c.y));
  EXPECT_EQ(layout->GetButtonState() & (UISTATE_PUSHED | UISTATE_CAPTURED), 0u);
  EXPECT_EQ(w.Of(L"click"), std::vector<std::wstring>{L"layout"});
  // Released outside: no click.
  w.Post(pw::WM_LBUTTONDOWN, 0, SkinWindow::Lp(c.x, c.y));
  w.Post(pw::WM_LBUTTONUP, 0, SkinWindow::Lp(c.x, 290));
  EXPECT_EQ(w.Of(L"click").size(), 1u);

  // The context menu with the event's parameters (the window is at 0,0: screen = client).
  w.Post(WM_CONTEXTMENU, w.GetHWND(), SkinWindow::Lp(c.x, c.y));
  ASSERT_EQ(w.Of(L"menu"), std::vector<std::wstring>{L"layout"});
  EXPECT_EQ(w.last.wParam, w.GetHWND());
  auto* plain = w.Get<CButtonLayoutUI>(L"plainlayout", L"Button");
  w.Post(WM_CONTEXTMENU, w.GetHWND(), SkinWindow::Lp(Centre(plain).x, Centre(plain).y));
  EXPECT_EQ(w.Of(L"menu").size(), 1u);

  // A disabled layout still reports the mouse coming and going; its hot bit stays clear.
  auto* off = w.Get<CButtonLayoutUI>(L"off", L"Button");
  w.notes.clear();
  w.MouseMove(Centre(off).x, Centre(off).y);
  EXPECT_EQ(off->GetButtonState() & UISTATE_HOT, 0u);
  w.MouseMove(c.x, c.y);
  EXPECT_EQ(w.Of(L"mouseleave"), (std::vector<std::wstring>{L"layout", L"off"}));
  EXPECT_EQ(w.Of(L"mouseenter"), (std::vector<std::wstring>{L"off", L"layout"}));
  EXPECT_EQ(off->GetButtonState() & UISTATE_HOT, 0u);
  // Disabling clears every state bit.
  layout->SetEnabled(false);
  EXPECT_EQ(layout->GetButtonState(), 0u);
}

TEST_F(Buttons, LayoutPaintsStateColoursAndForgetsAnImageThatFails) {
  auto* layout = w.Get<CButtonLayoutUI>(L"layout", L"Button");
  const POINT c = Centre(layout);
  const RECT r = layout->GetPos();
  auto px = w.Paint();
  EXPECT_EQ(w.Pixel(px, r.left + 2, r.top + 2), 0xFFFFFFu);
  w.MouseMove(c.x, c.y);
  px = w.Paint();
  EXPECT_EQ(w.Pixel(px, r.left + 2, r.top + 2), 0x00FF00u);  // hot
  w.Post(pw::WM_LBUTTONDOWN, 0, SkinWindow::Lp(c.x, c.y));
  px = w.Paint();
  EXPECT_EQ(w.Pixel(px, r.left + 2, r.top + 2), 0x0000FFu);  // pushed (written without "#")
  w.Post(pw::WM_LBUTTONUP, 0, SkinWindow::Lp(c.x, c.y));

  layout->SetNormalImage(L"no-such-image.png");
  layout->SetForeStatusImage(L"file='missing.png' dest='0,0,4,4'");
  w.Paint();
  EXPECT_TRUE(layout->GetNormalImage().empty());
  EXPECT_TRUE(layout->GetForeStatusImage().empty());
  layout->SetAttribute(L"normalimage", L"no-such-image.png");
  EXPECT_EQ(layout->GetNormalImage(), L"no-such-image.png");
}

TEST_F(Buttons, HighContrastLabelInAHotLayoutTakesTheHighlightOnlyWithTheSwitch) {
  plat::os::identity_t id;
  id.version = {10, 0, 19045};
  id.reported = id.version;
  plat::os::scoped_identity os(id);
  int idx[] = {pw::COLOR_WINDOWTEXT, pw::COLOR_HIGHLIGHT, pw::COLOR_BTNFACE};
  uint32_t col[] = {pw::rgb(200, 0, 0), pw::rgb(0, 200, 0), pw::rgb(250, 250, 250)};
  ASSERT_TRUE(pw::set_sys_colors(3, idx, col));
  pw::high_contrast hc;
  hc.size = 12;
  hc.flags = pw::HCF_HIGHCONTRASTON;
  ASSERT_TRUE(pw::system_parameters_info(pw::SPI_SETHIGHCONTRAST, 12, &hc, pw::SPIF_SENDCHANGE));
  w.Pump();
  EXPECT_EQ(w.Of(L"high_contrast_mode_changed").size(), 1u);

  auto* layout = w.Get<CButtonLayoutUI>(L"layout", L"Button");
  auto* plain = w.Get<CButtonLayoutUI>(L"plainlayout", L"Button");
  // The labels' rectangles inside the layouts' high-contrast frames.
  auto inside = [](RECT r) { return RECT{r.left + 3, r.top + 3, r.right - 3, r.bottom - 3}; };
  const RECT inner = inside(w.Find(L"inner")->GetPos()), inner2 = inside(w.Find(L"inner2")->GetPos());
  // System on, switch off: skin colours even while hot.
  w.MouseMove(Centre(layout).x, Centre(layout).y);
  auto px = w.Paint();
  EXPECT_TRUE(Shows(w, px, inner, 0x0000FF));
  EXPECT_EQ(w.Pixel(px, layout->GetPos().left + 5, layout->GetPos().top + 5), 0x00FF00u);

  HighContrastState::Get()->SetEnabled(true);
  px = w.Paint();
  EXPECT_TRUE(Shows(w, px, inner, 0x00C800));  // role 6
  EXPECT_FALSE(Shows(w, px, inner, 0x0000FF));
  // The face (role 4) inside, a frame of 2 pixels in the highlight while hot.
  EXPECT_EQ(w.Pixel(px, layout->GetPos().left + 5, layout->GetPos().top + 5), 0xFAFAFAu);
  EXPECT_EQ(w.Pixel(px, layout->GetPos().left + 1, layout->GetPos().top + 3), 0x00C800u);
  EXPECT_EQ(w.Pixel(px, layout->GetPos().left + 2, layout->GetPos().top + 3), 0xFAFAFAu);

  // A hot layout without the switch leaves its label in the label's own role.
  w.MouseMove(Centre(plain).x, Centre(plain).y);
  ASSERT_TRUE(plain->IsHighContrastHighlighted());
  px = w.Paint();
  EXPECT_TRUE(Shows(w, px, inner2, 0xC80000));
  EXPECT_FALSE(Shows(w, px, inner2, 0x00C800));
  // The first layout is no longer hot: its label goes back to window text.
  EXPECT_TRUE(Shows(w, px, inner, 0xC80000));
  EXPECT_FALSE(Shows(w, px, inner, 0x00C800));
}

TEST_F(Buttons, BubbleSizesFollowTheCountOfEights) {
  auto* bb = w.Get<CBubbleButtonUI>(L"bb", L"BubbleButton");
  auto* bb1 = w.Get<CBubbleButtonUI>(L"bb1", L"BubbleButton");
  auto* bo = w.Get<CBubbleOptionUI>(L"bo", L"BubbleOption");
  ASSERT_TRUE(bb && bb1 && bo);
  const int eights = TextWidth(w, 2, L"88");
  RECT r = bb->GetBubbleRect();
  EXPECT_EQ(r.right - r.left, std::max(eights + 9, 16));
  EXPECT_EQ(r.bottom - r.top, 16);
  EXPECT_EQ(r.right, bb->GetPos().left + 90);  // grows to the left of the right edge
  EXPECT_EQ(r.top, bb->GetPos().top + 4);
  // Any two characters measure as "88", narrow ones too.
  bb->SetBubbleText(L"i!");
  ASSERT_NE(TextWidth(w, 2, L"i!"), eights);
  EXPECT_EQ(bb->GetBubbleRect().right - bb->GetBubbleRect().left, std::max(eights + 9, 16));
  // One character: 16 wide for the button, the minimum width for the option.
  ASSERT_LT(TextWidth(w, 2, L"8") + 9, 16);
  r = bb1->GetBubbleRect();
  EXPECT_EQ(r.right - r.left, 16);
  r = bo->GetBubbleRect();
  EXPECT_EQ(r.right - r.left, 30);
  EXPECT_EQ(r.right, bo->GetPos().left + 90);
  EXPECT_EQ(w.Get<CBubbleButtonUI>(L"bbempty", L"BubbleButton")->GetBubbleRect().right, 0);

  // Drawn: the red pill around the bubble's middle, nothing for the empty one.
  auto px = w.Paint();
  const RECT b1 = bb1->GetBubbleRect();
  EXPECT_EQ(w.Pixel(px, b1.left + 2, (b1.top + b1.bottom) / 2), 0xFA3C3Cu);
  EXPECT_NE(w.Pixel(px, b1.left, b1.top), 0xFA3C3Cu);  // the rounded corner
  const RECT e = w.Find(L"bbempty")->GetPos();
  EXPECT_FALSE(Shows(w, px, e, 0xFA3C3C));

  // Alignment words by substring: "vcenter" centres both ways.
  bb->SetBubbleTextStyle(0);
  bb->SetAttribute(L"bubbletextalign", L"vcenter");
  EXPECT_EQ(bb->GetBubbleTextStyle() & (pw::DT_CENTER | pw::DT_VCENTER), pw::DT_CENTER | pw::DT_VCENTER);
  bb->SetAttribute(L"bubbletextalign", L"right bottom endellipsis");
  EXPECT_EQ(bb->GetBubbleTextStyle() & (pw::DT_CENTER | pw::DT_RIGHT | pw::DT_VCENTER | pw::DT_BOTTOM),
            pw::DT_RIGHT | pw::DT_BOTTOM);
  EXPECT_NE(bb->GetBubbleTextStyle() & pw::DT_END_ELLIPSIS, 0u);
  bb->SetAttribute(L"bubbletextalign", L"left top multiline");
  EXPECT_EQ(bb->GetBubbleTextStyle() & (pw::DT_CENTER | pw::DT_RIGHT | pw::DT_VCENTER | pw::DT_BOTTOM |
                                        pw::DT_SINGLELINE | pw::DT_END_ELLIPSIS),
            0u);
  EXPECT_NE(bb->GetBubbleTextStyle() & pw::DT_WORDBREAK, 0u);

  // An image that cannot be drawn is forgotten; the text is still drawn.
  bb1->SetBubbleBkImage(L"missing.png");
  w.Paint();
  EXPECT_TRUE(bb1->GetBubbleBkImage().empty());
}

TEST_F(Buttons, DotIsAnAntiAliasedRedEllipseAndAnEmptyDotDrawsNothing) {
  auto* dot = w.Get<CBubbleOptionUI>(L"dot", L"BubbleOption");
  auto* nodot = w.Get<CBubbleOptionUI>(L"nodot", L"BubbleOption");
  auto px = w.Paint();
  const RECT d = dot->GetDotRect();
  EXPECT_EQ(d.right - d.left, 20);
  EXPECT_EQ(w.Pixel(px, d.left + 10, d.top + 10), 0xFA3C3Cu);
  EXPECT_EQ(w.Pixel(px, d.left, d.top), 0xFFFFFFu);  // the box's corner is outside the circle
  int partial = 0;
  for (int y = d.top; y < d.bottom; ++y)
    for (int x = d.left; x < d.right; ++x) {
      const uint32_t p = w.Pixel(px, x, y);
      if (p != 0xFA3C3Cu && p != 0xFFFFFFu) ++partial;
    }
  EXPECT_GT(partial, 10);  // the edge is blended
  EXPECT_FALSE(Shows(w, px, nodot->GetPos(), 0xFA3C3C));
  // The constructor's high-contrast choices.
  EXPECT_TRUE(dot->IsShowHighContrastImage());
  EXPECT_FALSE(dot->IsShowHighContrastBorder());
  EXPECT_FALSE(dot->IsHighContrastRadio());
}

TEST_F(Buttons, RoundButtonRatioClampAndShapes) {
  auto* pill = w.Get<CRoundButtonUI>(L"pill", L"RoundButton");
  ASSERT_NE(pill, nullptr);
  CRoundButtonUI probe;
  probe.SetAttribute(L"RoundRatio", L"2");
  EXPECT_EQ(probe.GetRoundRatio(), 1.0);
  probe.SetAttribute(L"roundratio", L"-1");
  EXPECT_EQ(probe.GetRoundRatio(), 0.0);
  probe.SetAttribute(L"roundratio", L"0.3");
  EXPECT_DOUBLE_EQ(probe.GetRoundRatio(), 0.3);
  probe.SetAttribute(L"hotbordercolor", L"#00000000");
  EXPECT_TRUE(probe.IsHotBorderColorSet());
  probe.ClearBorderColors();
  EXPECT_FALSE(probe.IsHotBorderColorSet());

  auto px = w.Paint();
  // Ratio 0.5 on a 120 x 40 button: round ends of radius 20.
  const RECT p = pill->GetPos();
  const int mid = (p.top + p.bottom) / 2;
  EXPECT_EQ(w.Pixel(px, p.left + 1, p.top + 1), 0xFFFFFFu);
  EXPECT_EQ(w.Pixel(px, p.left + 5, p.top + 3), 0xFFFFFFu);
  EXPECT_EQ(w.Pixel(px, p.left + 1, mid), 0x204080u);
  EXPECT_EQ(w.Pixel(px, p.left + 60, p.top), 0x204080u);
  EXPECT_EQ(w.Pixel(px, p.right - 2, p.top + 2), 0xFFFFFFu);
  // No colour at all in the normal state: no background.
  const RECT n = w.Find(L"none")->GetPos();
  EXPECT_EQ(w.Pixel(px, (n.left + n.right) / 2, (n.top + n.bottom) / 2), 0xFFFFFFu);
  // Ratio 0: a plain rectangle, corners included.
  const RECT b = w.Find(L"bordered")->GetPos();
  EXPECT_EQ(w.Pixel(px, b.left, b.top), 0x808080u);
  // A disabled button: its disabled colour, made opaque.
  const RECT o = w.Find(L"off2")->GetPos();
  EXPECT_EQ(w.Pixel(px, (o.left + o.right) / 2, (o.top + o.bottom) / 2), 0xFFFF00u);
}

TEST_F(Buttons, RoundButtonHotFillWithoutHotBorderAndTheNormalBorder) {
  auto* hot = w.Get<CRoundButtonUI>(L"hotfill", L"RoundButton");
  ASSERT_TRUE(hot->IsNormalBorderColorSet());  // the name in any case
  const RECT r = hot->GetPos();
  const int mid = (r.top + r.bottom) / 2;
  auto px = w.Paint();
  // Normal: grey fill, a 3-pixel red pen on the rectangle shrunk by 3 (it covers 1.5 to 4.5:
  // columns 2 and 3 whole, 1 and 4 half).
  EXPECT_EQ(w.Pixel(px, r.left + 10, mid), 0x808080u);
  EXPECT_EQ(w.Pixel(px, r.left + 2, mid), 0xFF0000u);
  EXPECT_EQ(w.Pixel(px, r.left + 3, mid), 0xFF0000u);
  EXPECT_EQ(w.Pixel(px, r.left, mid), 0x808080u);
  EXPECT_NE(w.Pixel(px, r.left + 1, mid), 0x808080u);
  EXPECT_NE(w.Pixel(px, r.left + 1, mid), 0xFF0000u);
  // Hot: the hot fill and no border at all.
  w.MouseMove(r.left + 10, mid);
  ASSERT_EQ(hot->GetButtonState() & UISTATE_HOT, UISTATE_HOT);
  px = w.Paint();
  EXPECT_EQ(w.Pixel(px, r.left + 10, mid), 0x00C000u);
  EXPECT_EQ(w.Pixel(px, r.left + 3, mid), 0x00C000u);
  EXPECT_FALSE(Shows(w, px, r, 0xFF0000));
}

TEST_F(Buttons, LayoutIsAPushButtonToAccessibilityClients) {
  SetAccessibilityEnabled(true);
  auto* layout = w.Get<CButtonLayoutUI>(L"layout", L"Button");
  CAccProxyObject* acc = layout->GetAccessibleObject();
  ASSERT_NE(acc, nullptr);
  EXPECT_NE(dynamic_cast<CAccButtonProxy*>(acc), nullptr);
  pw::variant self;
  self.vt = plat::winsys::VT_I4;
  self.lVal = pw::CHILDID_SELF;
  pw::variant role;
  ASSERT_EQ(acc->get_accRole(self, &role), pw::S_OK);
  EXPECT_EQ(role.lVal, pw::ROLE_SYSTEM_PUSHBUTTON);
  EXPECT_EQ(acc->accDoDefaultAction(self), pw::S_OK);
  EXPECT_EQ(w.Of(L"click"), std::vector<std::wstring>{L"layout"});
}

TEST_F(Buttons, DisabledRoundButtonDropsItsOtherStatesAndBubblesFollowTheDpi) {
  auto* hot = w.Get<CRoundButtonUI>(L"hotfill", L"RoundButton");
  const RECT r = hot->GetPos();
  w.MouseMove(r.left + 10, (r.top + r.bottom) / 2);
  w.pm.SetFocus(hot);
  hot->SetDisabledBkColor(0xFF123456);
  hot->SetEnabled(false);
  auto px = w.Paint();
  EXPECT_EQ(hot->GetButtonState(), UISTATE_DISABLED);
  EXPECT_EQ(w.Pixel(px, r.left + 10, (r.top + r.bottom) / 2), 0x123456u);

  // A DPI change converts the bubble position, the option's minimum width and its dot.
  auto* bb = w.Get<CBubbleButtonUI>(L"bb", L"BubbleButton");
  auto* bo = w.Get<CBubbleOptionUI>(L"bo", L"BubbleOption");
  auto* dot = w.Get<CBubbleOptionUI>(L"dot", L"BubbleOption");
  bb->RescaleForDpi(96, 144);
  EXPECT_EQ(bb->GetBubblePos().right, 135);
  EXPECT_EQ(bb->GetBubblePos().top, 6);
  bo->RescaleForParentDpi(96, 144);
  EXPECT_EQ(bo->GetBubbleMinWidth(), 45);
  EXPECT_EQ(bo->GetBubblePos().right, 135);
  dot->RescaleForDpi(96, 192);
  EXPECT_EQ(dot->GetDotPos().left, 20);
  EXPECT_EQ(dot->GetDotPos().bottom, 60);
}

}  // namespace
