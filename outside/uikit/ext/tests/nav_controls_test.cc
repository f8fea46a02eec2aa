// Tab bars, the flow layout, the window host, the animated image, the icon and the tile layout
// in headless kit windows built from test skins, with input posted as window messages and kit
// timers on the fake clock; and each family's window on an Xvfb, its screenshot against the
// in-memory surface.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "outside/uikit/UIlib.h"
#include "outside/uikit/ext/tile_item.h"
#include "platform/clock/clock.h"
#include "platform/text/text.h"
#include "platform/win/accessible.h"
#include "platform/win/gdi.h"
#include "platform/win/gdiplus_image.h"
#include "platform/win/win_testing.h"
#include "platform/winsys/winsys.h"
#include "tools/testing/files.h"
#include "tools/testing/peer.h"
#include "tools/testing/wait.h"
#include "tools/testing/xvfb.h"

namespace pw = plat::win;
using namespace DuiLib;

namespace {

// Key presses, paints and timers are delivered only here. Several rounds are needed where handling
// one message leads to another, such as input that causes a repaint.
void Pump() {
  int code = 0;
  for (int i = 0; i < 10; ++i) pw::dispatch_queued_messages(&code);
}

// A kit window for any skin given as a string. It builds its tree during creation, keeps a log of
// notifications, and offers the lookups, key input and pixel reads that the tests share.
class SkinWindow : public CWindowWnd, public INotifyUI {
 public:
  // The text is kept in a member because the tree is built later, when Make creates the window and
  // WM_CREATE arrives.
  explicit SkinWindow(std::string skin) : m_skin(std::move(skin)) {}
  const wchar_t* GetWindowClassName() const override { return L"UikitNavTestWindow"; }
  // The three vectors grow together, so the same index in each belongs to the same notification. A
  // test that clears notes alone must not use that index afterwards.
  void Notify(TNotifyUI& msg) override {
    notes.push_back(msg.sType + L":" + (msg.pSender ? msg.pSender->GetName() : L""));
    wparams.push_back(msg.wParam);
    lparams.push_back(msg.lParam);
  }
  // The paint manager gets each message after creation first, and the base class handles those it
  // leaves. The return value r is meaningful only when the manager says it handled the message.
  intptr_t HandleMessage(uint32_t message, uintptr_t wparam, intptr_t lparam) override {
    if (message == pw::WM_CREATE) {
      pm.Init(m_hWnd);
      CDialogBuilder b;
      CControlUI* root = b.CreateFromString(m_skin, nullptr, &pm);
      // A fatal assertion cannot be used here because the function returns a value; it would not
      // compile.
      EXPECT_NE(root, nullptr) << b.GetLastErrorMessage();
      pm.AttachDialog(root);
      pm.AddNotifier(this);
      return 0;
    }
    intptr_t r = 0;
    if (pm.MessageHandler(message, wparam, lparam, r)) return r;
    return CWindowWnd::HandleMessage(message, wparam, lparam);
  }
  template <typename T = CControlUI>
  T* Find(const wchar_t* name) {
    // The cast is not checked at run time, so T has to be the class the skin's tag creates. Asking
    // for no type gives the plain control.
    return static_cast<T*>(pm.FindControl(name));
  }
  // Creates the window with width and height 0; its real size comes from the "size" attribute of
  // the skin. Returns false if creation fails, and on success the first messages have been
  // handled.
  bool Make() {
    if (!Create(0, L"nav", WS_POPUP, 0, 0, 0, 0, 0)) return false;
    CenterWindow();
    ShowWindow();
    Pump();
    return true;
  }
  // The key is posted to the window and the manager passes it to the control with the focus, so a
  // test sets the focus before it calls this.
  void Key(uintptr_t vk) {
    PostMessage(WM_KEYDOWN, vk, 0);
    Pump();
  }
  // The notifications of one type, as "type:sender".
  std::vector<std::wstring> Notes(const std::wstring& type) const {
    // The colon is part of the prefix, so asking for a type does not also return longer types that
    // begin with the same letters.
    std::vector<std::wstring> out;
    for (const auto& n : notes)
      if (n.rfind(type + L":", 0) == 0) out.push_back(n);
    return out;
  }
  // Returns the colour without alpha. A point outside the window and a failed read both give 0,
  // the same as black, so expected colours should not be black.
  uint32_t Pixel(int x, int y) {
    std::vector<uint32_t> px;
    int32_t w = 0, h = 0;
    if (!pw::window_pixels(GetHWND(), &px, &w, &h) || x < 0 || y < 0 || x >= w || y >= h) return 0;
    return px[size_t(y) * size_t(w) + size_t(x)] & 0xFFFFFF;
  }
  void Repaint() {
    // Marks the whole window for painting; the Pump that follows does the painting. Without this,
    // a pixel read could still see the surface from before the change.
    pw::invalidate_rect(GetHWND(), nullptr, false);
    Pump();
  }

  CPaintManagerUI pm;
  std::vector<std::wstring> notes;
  std::vector<uintptr_t> wparams;
  std::vector<intptr_t> lparams;

 private:
  std::string m_skin;
};

// Fixes the screen at 96 dpi, where one skin unit is one pixel, so tests can compare with the
// skin's own numbers. Declared before the window in a test, it is destroyed after it and the scale
// holds for the window's whole life.
class DpiScope {
 public:
  DpiScope() {
    pw::set_screen_dpi_for_testing(96);
    DpiSupport::Start();
  }
  ~DpiScope() {
    // Undone in the reverse order of the constructor: support is stopped before the test value for
    // the screen is taken back.
    DpiSupport::Stop();
    pw::set_screen_dpi_for_testing(0);
  }
};

// An empty string stands for no selection, which lets a test compare both cases in the same way.
std::wstring SelectedName(CTabBarOps* bar) {
  COptionUI* o = bar->GetSelectedItem();
  return o ? o->GetName() : L"";
}

// ---- tab bars ----

const char kTabSkin[] = R"(<Window size="600,300">
  <VerticalLayout name="root">
    <HorizontalTabBar name="hbar" height="30">
      <TabBarSimpleItem name="a" group="h" width="50" selected="true"/>
      <TabBarSimpleItem name="b" group="h" width="50"/>
      <TabBarSimpleItem name="c" group="h" width="50" enabled="false"/>
      <Label name="plain" width="50"/>
      <TabBarSimpleItem name="d" group="h" width="50" visible="false"/>
      <TabBarSimpleItem name="e" group="h" width="50"/>
    </HorizontalTabBar>
    <HorizontalTabBar name="noloop" height="30" arrowloop="false">
      <Option name="n1" group="n" width="50" selected="true"/>
      <CheckBox name="n2" group="n" width="50"/>
    </HorizontalTabBar>
    <HorizontalLayout height="100">
      <VerticalTabBar name="vbar" width="80">
        <TabBarSimpleItem name="v1" group="v" height="20"/>
        <TabBarSimpleItem name="v2" group="v" height="20" selected="true"/>
        <TabBarSimpleItem name="v3" group="v" height="20"/>
      </VerticalTabBar>
      <HorizontalTabBar name="none" width="200">
        <TabBarSimpleItem name="x1" group="x" width="50"/>
        <TabBarSimpleItem name="x2" group="x" width="50"/>
      </HorizontalTabBar>
      <HorizontalTabBar name="lonely" width="200">
        <TabBarSimpleItem name="l1" group="l" width="50" selected="true"/>
        <TabBarSimpleItem name="l2" group="l" width="50" enabled="false"/>
        <TabBarSimpleItem name="l3" group="l" width="50" visible="false"/>
      </HorizontalTabBar>
    </HorizontalLayout>
  </VerticalLayout>
</Window>)";

TEST(TabBar, ClassesAndInterfacesFromTheSkin) {
  DpiScope dpi;
  // Pairs a skin tag with the class name its control reports. The two are not always alike: the
  // bubble item reports the simple item's class, and "HorizontalTabExBar" creates a
  // "HorizontalTabBarExUI".
  for (const auto& [tag, cls] : std::vector<std::pair<std::wstring, std::wstring>>{
           {L"TabBarSimpleItem", L"TabBarSimpleItemUI"},
           {L"TabBarBubbleItem", L"TabBarSimpleItemUI"},
           {L"VerticalTabBar", L"VerticalTabBarUI"},
           {L"HorizontalTabBar", L"HorizontalTabBarUI"},
           {L"HorizontalTabExBar", L"HorizontalTabBarExUI"},
           {L"EditStyleLayout", L"EditStyleLayoutUI"},
           {L"WinObject", L"WinObjectUI"},
           {L"GifImage", L"GifImageUI"},
           {L"Icon", L"IconUI"}}) {
    // A control created by name has no parent that would delete it, so the pointer here owns it.
    std::unique_ptr<CControlUI> c(CDialogBuilder::CreateControlByName(tag));
    ASSERT_NE(c, nullptr) << tag;
    EXPECT_EQ(c->GetClass(), cls);
  }
  CHorizontalTabBarExUI ex;
  EXPECT_NE(ex.GetInterface(L"HorizontalTabExBar"), nullptr);
  // The Ex bar also answers as a horizontal bar and as a tab bar, so code that looks for either
  // finds it, while the vertical interface must give null.
  EXPECT_NE(ex.GetInterface(L"HorizontalTabBar"), nullptr);
  EXPECT_NE(ex.GetInterface(L"TabBar"), nullptr);
  EXPECT_EQ(ex.GetInterface(L"VerticalTabBar"), nullptr);
  EXPECT_EQ(ex.GetControlFlags(), UIFLAG_TABSTOP);
  // Being a tab stop is the bar's only flag, and it depends on the keyboard setting, so switching
  // that off leaves no flag at all.
  ex.SetKeyboardEnabled(false);
  EXPECT_EQ(ex.GetControlFlags(), 0u);
  CTabBarSimpleItemUI item;
  // Items take no keyboard input of their own. The bar is the tab stop and moves the selection for
  // them.
  EXPECT_FALSE(item.IsKeyboardEnabled());
  EXPECT_FALSE(item.IsShowHighContrastBorder());
  EXPECT_FALSE(item.IsHighContrastRadio());
  EXPECT_NE(item.GetInterface(L"Option"), nullptr);
  CTabBarBubbleItemUI bubble;
  EXPECT_FALSE(bubble.IsKeyboardEnabled());
  EXPECT_NE(bubble.GetInterface(L"Option"), nullptr);
  // The bubble item is told apart by this extra interface, since its class name is the same as the
  // simple item's.
  EXPECT_NE(bubble.GetInterface(L"BubbleOption"), nullptr);
}

TEST(TabBar, ArrowKeysSkipWhatIsNoSelectableItemAndWrapOnlyWithArrowLoop) {
  DpiScope dpi;
  SkinWindow w(kTabSkin);
  ASSERT_TRUE(w.Make());
  auto* hbar = w.Find<CHorizontalTabBarUI>(L"hbar");
  w.pm.SetFocus(hbar);
  // Starts at a. Right goes to b, then past c (disabled), the label and d (not visible) to e, and
  // from e around to a. Left goes around to e, Up back to b, Down on to e, and the letter key
  // leaves e selected.
  const struct {
    uintptr_t key;
    const wchar_t* selected;
  } steps[] = {
      {keys::VK_RIGHT, L"b"}, {keys::VK_RIGHT, L"e"},  // disabled, plain and hidden children skipped
      {keys::VK_RIGHT, L"a"},                    // around
      {keys::VK_LEFT, L"e"},  {keys::VK_UP, L"b"},     // Up goes back in a horizontal bar
      {keys::VK_DOWN, L"e"},  {'A', L"e"},       // any other key does nothing
  };
  for (const auto& s : steps) {
    w.Key(s.key);
    EXPECT_EQ(SelectedName(hbar), s.selected) << s.key;
  }
  // Each move is one "selectchanged" for the new item and one for the item it cleared.
  EXPECT_EQ(w.Notes(L"selectchanged").back(), L"selectchanged:e");

  auto* noloop = w.Find<CHorizontalTabBarUI>(L"noloop");
  w.pm.SetFocus(noloop);
  w.Key(keys::VK_LEFT);
  // The bar has arrowloop="false", so Left on the first item has nowhere to go.
  EXPECT_EQ(SelectedName(noloop), L"n1");  // no wrap at the first
  w.Key(keys::VK_RIGHT);
  EXPECT_EQ(SelectedName(noloop), L"n2");  // a check box is an option
  w.Key(keys::VK_RIGHT);
  EXPECT_EQ(SelectedName(noloop), L"n2");  // no wrap at the last
  // The first argument is the direction, true for forward, and the second allows wrapping. The
  // result says whether the selection moved, here false because n2 is the last item.
  EXPECT_FALSE(noloop->SelectAdjacentItem(true, false));

  auto* vbar = w.Find<CVerticalTabBarUI>(L"vbar");
  w.pm.SetFocus(vbar);
  w.Key(keys::VK_RIGHT);
  // This bar starts at v2, so Right leads to v3, and the two Left keys below lead back over v2 to
  // v1.
  EXPECT_EQ(SelectedName(vbar), L"v3");  // Right goes on in a vertical bar
  w.Key(keys::VK_LEFT);
  w.Key(keys::VK_LEFT);
  EXPECT_EQ(SelectedName(vbar), L"v1");

  auto* none = w.Find<CHorizontalTabBarUI>(L"none");
  w.pm.SetFocus(none);
  w.Key(keys::VK_RIGHT);
  EXPECT_EQ(none->GetSelectedItem(), nullptr);  // no selection: the keys do nothing

  auto* lonely = w.Find<CHorizontalTabBarUI>(L"lonely");
  // l2 is disabled and l3 is not visible, so the search goes all the way round to l1, where it
  // began. That counts as no move and has to end instead of looping on.
  EXPECT_FALSE(lonely->SelectAdjacentItem(true, true));  // wrapping comes back to itself
  EXPECT_FALSE(lonely->SelectAdjacentItem(false, true));
  EXPECT_EQ(SelectedName(lonely), L"l1");

  // SelectItem takes only the bar's own items.
  EXPECT_FALSE(lonely->SelectItem(w.Find<COptionUI>(L"a")));
  EXPECT_FALSE(lonely->SelectItem(nullptr));
  // "a" was refused by another bar just above and is taken here, so what counts is which bar the
  // item belongs to.
  EXPECT_TRUE(hbar->SelectItem(w.Find<COptionUI>(L"a")));
  EXPECT_EQ(SelectedName(hbar), L"a");
}

TEST(TabBar, OnlyTheSelectedItemOfAFocusedBarReportsTheFocus) {
  DpiScope dpi;
  SkinWindow w(kTabSkin);
  ASSERT_TRUE(w.Make());
  auto* a = w.Find(L"a");
  auto* b = w.Find(L"b");
  // "a" is selected from the start, but its bar does not have the focus yet, and selection alone
  // is not enough.
  EXPECT_FALSE(a->IsFocused());
  w.pm.SetFocus(w.Find(L"hbar"));
  EXPECT_TRUE(w.Find(L"hbar")->IsFocused());
  EXPECT_TRUE(a->IsFocused());
  // The bar, "a" and "b" show the three cases: the bar has the focus, its selected item reports it
  // as well, and an item that is not selected does not.
  EXPECT_FALSE(b->IsFocused());
  w.Find(L"hbar")->SetEnabled(false);
  EXPECT_FALSE(a->IsFocused());  // a disabled bar's item never does
  w.Find(L"hbar")->SetEnabled(true);
  w.pm.SetFocus(w.Find(L"vbar"));
  // When the focus moves to the other bar, the report moves with it: "a" is still selected but
  // falls silent, and v2 takes over.
  EXPECT_FALSE(a->IsFocused());
  EXPECT_TRUE(w.Find(L"v2")->IsFocused());
  // The bar is the tab stop, its items are not.
  w.pm.SetFocus(nullptr);
  // With no focus to start from, the search goes forward from the beginning of the skin, and
  // "hbar" is the first stop. Had the items been stops, the result could have been one of them.
  ASSERT_TRUE(w.pm.SetNextTabControl(true));
  EXPECT_EQ(w.pm.GetFocus(), w.Find(L"hbar"));
}

// Ctrl+Tab through the pre-translation, with Ctrl (and Shift) posted to the window.
bool CtrlTab(SkinWindow& w, bool shift = false) {
  // The state of Ctrl and Shift comes from posted key messages, so they must be handled before the
  // Tab message is translated; hence the Pump between the two.
  w.PostMessage(WM_KEYDOWN, keys::VK_CONTROL, 0);
  if (shift) w.PostMessage(WM_KEYDOWN, VK_SHIFT, 0);
  Pump();
  pw::msg m;
  m.window = w.GetHWND();
  m.message = WM_KEYDOWN;
  m.wparam = VK_TAB;
  // The Tab message is built by hand and given directly to the pre-translation, the step that
  // would see it before the window does. The result tells whether it was used up there.
  const bool taken = CPaintManagerUI::TranslateMessage(&m);
  // The keys are released again, since otherwise the next Tab in the same test would still count
  // as Ctrl+Tab.
  w.PostMessage(WM_KEYUP, keys::VK_CONTROL, 0);
  if (shift) w.PostMessage(WM_KEYUP, VK_SHIFT, 0);
  Pump();
  return taken;
}

const char kCtrlTabSkin[] = R"(<Window size="600,300">
  <VerticalLayout name="root">
    <HorizontalLayout height="100">
      <VerticalLayout width="100">
        <VerticalTabBar name="vbar" height="60">
          <TabBarSimpleItem name="v1" group="v" height="20" selected="true"/>
          <TabBarSimpleItem name="v2" group="v" height="20"/>
        </VerticalTabBar>
      </VerticalLayout>
      <HorizontalTabBar name="hbar" width="200">
        <TabBarSimpleItem name="h1" group="h" width="50" selected="true"/>
        <TabBarSimpleItem name="h2" group="h" width="50"/>
        <TabBarSimpleItem name="h3" group="h" width="50"/>
      </HorizontalTabBar>
    </HorizontalLayout>
    <HorizontalTabExBar name="exbar" height="30">
      <TabBarSimpleItem name="e1" group="e" width="50" selected="true"/>
      <TabBarSimpleItem name="e2" group="e" width="50"/>
    </HorizontalTabExBar>
    <Button name="btn" height="30"/>
  </VerticalLayout>
</Window>)";

// Three bars at different depths: "hbar" lies in a layout in the root, "vbar" one layout deeper,
// and "exbar" directly in the root. By depth alone the Ex bar would win, so its unchanged
// selection shows that it is left out of the search.
TEST(TabBar, CtrlTabWalksUpFromTheFocusElsePicksTheShallowestBar) {
  DpiScope dpi;
  SkinWindow w(kCtrlTabSkin);
  ASSERT_TRUE(w.Make());
  auto* vbar = w.Find<CVerticalTabBarUI>(L"vbar");
  auto* hbar = w.Find<CHorizontalTabBarUI>(L"hbar");
  auto* exbar = w.Find<CHorizontalTabBarExUI>(L"exbar");
  EXPECT_FALSE(w.pm.IsFocusIndicatorShown());
  // No bar around the focus: the horizontal bar has fewer ancestors.
  w.pm.SetFocus(w.Find(L"btn"));
  // The button is not inside a bar, so the search picks one: "hbar" has two ancestors and "vbar"
  // three, and the selection goes from h1 to h2.
  EXPECT_TRUE(CtrlTab(w));
  EXPECT_EQ(SelectedName(hbar), L"h2");
  EXPECT_EQ(SelectedName(vbar), L"v1");
  EXPECT_EQ(SelectedName(exbar), L"e1");  // an Ex bar is never searched for
  EXPECT_TRUE(w.pm.IsFocusIndicatorShown());
  // The note has no sender, so nothing follows the colon.
  EXPECT_EQ(w.Notes(L"focus_indicator_changed"), std::vector<std::wstring>{L"focus_indicator_changed:"});
  EXPECT_TRUE(CtrlTab(w, true));
  EXPECT_EQ(SelectedName(hbar), L"h1");  // Shift goes back
  EXPECT_EQ(w.Notes(L"focus_indicator_changed").size(), 1u);  // sent on the change only

  // Inside a bar (the Ex bar too), that bar moves.
  w.pm.SetFocus(vbar);
  // The focus is on "vbar" itself, and the walk upwards finds it at once. Depth no longer matters,
  // or "hbar" would have moved.
  EXPECT_TRUE(CtrlTab(w));
  EXPECT_EQ(SelectedName(vbar), L"v2");
  w.pm.SetFocus(exbar);
  // The Ex bar is skipped by the search but not by the walk up from the focus, so it moves from e1
  // to e2.
  EXPECT_TRUE(CtrlTab(w));
  EXPECT_EQ(SelectedName(exbar), L"e2");
  EXPECT_EQ(SelectedName(hbar), L"h1");

  // Plain Tab still moves the focus.
  pw::msg m;
  m.window = w.GetHWND();
  m.message = WM_KEYDOWN;
  m.wparam = VK_TAB;
  // The helper has released Ctrl, so this is a plain Tab. It goes from the Ex bar to the next stop
  // in the skin, the button, and not to an item of the bar.
  EXPECT_TRUE(CPaintManagerUI::TranslateMessage(&m));
  EXPECT_EQ(w.pm.GetFocus(), w.Find(L"btn"));
}

TEST(TabBar, CtrlTabWithEqualDepthsUsesTheHorizontalBarAndWithoutSelectionChangesNothing) {
  DpiScope dpi;
  // Both bars are direct children of the root and so equally deep. The vertical one comes first in
  // the skin, which shows that the order of the children does not decide.
  SkinWindow w(R"(<Window size="400,200"><HorizontalLayout name="root">
      <VerticalTabBar name="vbar" width="100">
        <TabBarSimpleItem name="v1" group="v" height="20" selected="true"/>
        <TabBarSimpleItem name="v2" group="v" height="20"/>
      </VerticalTabBar>
      <HorizontalTabBar name="hbar" width="200">
        <TabBarSimpleItem name="h1" group="h" width="50"/>
        <TabBarSimpleItem name="h2" group="h" width="50"/>
      </HorizontalTabBar></HorizontalLayout></Window>)");
  ASSERT_TRUE(w.Make());
  // The key counts as used although the chosen bar has no selected item to start from. There is no
  // falling back to the other bar, which keeps v1.
  EXPECT_TRUE(CtrlTab(w));
  EXPECT_EQ(SelectedName(w.Find<CHorizontalTabBarUI>(L"hbar")), L"");
  EXPECT_EQ(SelectedName(w.Find<CVerticalTabBarUI>(L"vbar")), L"v1");
  // Ctrl+Tab switches the focus indicator on even when no selection moved.
  EXPECT_TRUE(w.pm.IsFocusIndicatorShown());
  // A hidden horizontal bar leaves the vertical one.
  w.Find(L"hbar")->SetVisible(false);
  // A bar that is not visible is no candidate, so the vertical bar is found now and moves from v1
  // to v2.
  EXPECT_TRUE(CtrlTab(w));
  EXPECT_EQ(SelectedName(w.Find<CVerticalTabBarUI>(L"vbar")), L"v2");
}

// Three overlapping tabs (each 10 pixels over its left neighbour) of three colours.
const char kExSkin[] = R"(<Window size="300,100">
  <VerticalLayout name="root" bkcolor="#FFFFFFFF">
    <HorizontalTabExBar name="exbar" height="40" inset="0,5,0,0" bkcolor="#FF808080">
      <TabBarSimpleItem name="t1" group="t" width="60" bkcolor="#FFFF0000"/>
      <TabBarSimpleItem name="t2" group="t" width="60" padding="-10,-5,0,0" bkcolor="#FF00FF00" selected="true"/>
      <TabBarSimpleItem name="t3" group="t" width="60" padding="-10,0,0,0" bkcolor="#FF0000FF"/>
    </HorizontalTabExBar>
  </VerticalLayout>
</Window>)";

TEST(TabBar, ExBarPaintsEachTabOverItsRightNeighbourAndTheSelectedOneLast) {
  DpiScope dpi;
  SkinWindow w(kExSkin);
  ASSERT_TRUE(w.Make());
  w.Repaint();
  // t1 spans 0-60, t2 50-110 (selected), t3 100-160.
  EXPECT_EQ(w.Pixel(55, 20), 0x00FF00u);   // the selected tab over its left neighbour
  EXPECT_EQ(w.Pixel(105, 20), 0x00FF00u);  // ... and over its right one
  // Row 2 lies within the 5-pixel inset at the top. t2 has a top padding of -5, which cancels the
  // inset, while t1 starts below it and leaves the bar's grey.
  EXPECT_EQ(w.Pixel(55, 2), 0x00FF00u);    // it reaches into the inset
  EXPECT_EQ(w.Pixel(20, 2), 0x808080u);    // the others do not
  // Moves the selection without a key, then repaints, because the order of painting depends on
  // which item is selected.
  w.Find<CHorizontalTabBarExUI>(L"exbar")->SelectItem(w.Find<COptionUI>(L"t3"));
  w.Repaint();
  // t2 is an ordinary tab now. Painting runs from right to left, so t1 comes after t2 and its red
  // covers the shared columns.
  EXPECT_EQ(w.Pixel(55, 20), 0xFF0000u);   // unselected: the left tab lies over the right one
  EXPECT_EQ(w.Pixel(105, 20), 0x0000FFu);  // the selected one on top
}

TEST(TabBar, ExBarPaintsASelectedBubbleItemLastToo) {
  DpiScope dpi;
  std::string skin = kExSkin;
  const std::string from = "<TabBarSimpleItem name=\"t2\"", to = "<TabBarBubbleItem name=\"t2\"";
  // Only the opening of the tag has to change, because the element closes itself. The search text
  // includes the name, so t2 is replaced and its neighbours stay simple items.
  skin.replace(skin.find(from), from.size(), to);
  SkinWindow w(skin);
  ASSERT_TRUE(w.Make());
  // Makes sure the replacement took effect; without it the pixel checks would only repeat the test
  // with the simple item.
  ASSERT_EQ(w.Find(L"t2")->GetInterface(L"BubbleOption") != nullptr, true);
  w.Repaint();
  EXPECT_EQ(w.Pixel(55, 20), 0x00FF00u);
  EXPECT_EQ(w.Pixel(105, 20), 0x00FF00u);
  w.pm.SetFocus(w.Find(L"exbar"));
  // The focus report works for the bubble item as for the simple one: the selected item of the
  // focused bar has it, the others do not.
  EXPECT_TRUE(w.Find(L"t2")->IsFocused());
  EXPECT_FALSE(w.Find(L"t1")->IsFocused());
}

// ---- flow layout ----

const char kFlowSkin[] = R"(<Window size="300,400">
  <VerticalLayout name="root">
    <EditStyleLayout name="flow" space="10" linespace="5">
      <Control name="c1" width="100" height="40"/>
      <Control name="c2" width="100" height="60"/>
      <Control name="c3" width="100" height="30"/>
    </EditStyleLayout>
    <EditStyleLayout name="wide" padding="0,10,0,0">
      <Control name="w1" width="50" height="20"/>
      <Control name="w2" width="400" height="20"/>
      <Control name="w3" width="50" height="20"/>
    </EditStyleLayout>
    <EditStyleLayout name="scroll" autoheight="false" height="100" vscrollbar="true">
      <Control name="s1" width="150" height="50"/>
      <Control name="s2" width="150" height="50"/>
      <Control name="s3" width="150" height="50"/>
      <Control name="s4" width="150" height="50"/>
      <Control name="s5" width="150" height="50"/>
      <Control name="s6" width="150" height="50"/>
    </EditStyleLayout>
  </VerticalLayout>
</Window>)";

// Checks the four sides separately, so a failure names each side that is off along with the
// control in question.
void ExpectRect(const RECT& r, int l, int t, int rr, int b, const char* what) {
  EXPECT_EQ(r.left, l) << what;
  EXPECT_EQ(r.top, t) << what;
  EXPECT_EQ(r.right, rr) << what;
  EXPECT_EQ(r.bottom, b) << what;
}

TEST(FlowLayout, ChildrenFlowIntoLinesAndTheHeightFollows) {
  DpiScope dpi;
  SkinWindow w(kFlowSkin);
  ASSERT_TRUE(w.Make());
  // Forces the layout now instead of waiting for the next paint, so the positions read below are
  // final.
  w.pm.UpdateLayoutNow();
  // The line is 300 wide. c1 and c2 with a space of 10 take 210; another space and c3 would need
  // 320, so c3 starts a new line at 60 + 5 = 65. The layout ends at 65 + 30 = 95.
  ExpectRect(w.Find(L"c1")->GetPos(), 0, 0, 100, 40, "c1");
  ExpectRect(w.Find(L"c2")->GetPos(), 110, 0, 210, 60, "c2");
  ExpectRect(w.Find(L"c3")->GetPos(), 0, 65, 100, 95, "c3");  // below the tallest plus linespace
  ExpectRect(w.Find(L"flow")->GetPos(), 0, 0, 300, 95, "flow");
  // A child wider than the line sits alone on its line, no empty line before it.
  ExpectRect(w.Find(L"w1")->GetPos(), 0, 105, 50, 125, "w1");
  // The child keeps its width of 400 and runs past the edge at 300; it is neither cut nor shrunk.
  ExpectRect(w.Find(L"w2")->GetPos(), 0, 125, 400, 145, "w2");
  ExpectRect(w.Find(L"w3")->GetPos(), 0, 145, 50, 165, "w3");
  // Adding a child lays the parent out again with the new height.
  auto* flow = w.Find<CEditStyleLayoutUI>(L"flow");
  auto* extra = new CControlUI;
  // The layout takes ownership of the child when it is added, so the test never deletes it.
  extra->SetFixedWidth(100);
  extra->SetFixedHeight(10);
  ASSERT_TRUE(flow->Add(extra));
  w.Repaint();
  // The new child fits behind c3, at 100 + 10. It is 10 high and c3 is 30, so the line and the
  // bottom of the layout stay as they were.
  EXPECT_EQ(extra->GetPos().left, 110);
  EXPECT_EQ(flow->GetPos().bottom, 95);
  // At 110 the child would now reach 310 and no longer fit, so it moves to a line of its own: line
  // spacing 5 and height 10 come on top of 95.
  extra->SetFixedWidth(200);
  w.Repaint();
  EXPECT_EQ(flow->GetPos().bottom, 95 + 5 + 10);
  // The gaps follow a DPI change.
  flow->RescaleForDpi(96, 144);
  EXPECT_EQ(flow->GetSpace(), 15);
  EXPECT_EQ(flow->GetLineSpace(), 8);
}

TEST(FlowLayout, ScrollingToTheEndsReportsListScroll) {
  DpiScope dpi;
  SkinWindow w(kFlowSkin);
  ASSERT_TRUE(w.Make());
  w.pm.UpdateLayoutNow();
  auto* scroll = w.Find<CEditStyleLayoutUI>(L"scroll");
  ASSERT_NE(scroll->GetVerticalScrollBar(), nullptr);
  // Two children of 150 fill the 300 pixels exactly, so six make three lines. Their 150 pixels in
  // a height of 100 leave 50 to scroll.
  EXPECT_EQ(scroll->GetScrollRange().cy, 50);  // three lines of 50 in 100
  const int top = scroll->GetPos().top;
  // The bar is the sender of "listscroll"; giving it a name makes it visible in the recorded
  // notes.
  scroll->GetVerticalScrollBar()->SetName(L"vsb");
  // 80 is more than the range of 50, so the position becomes 50 and the first child moves up by
  // just that much.
  scroll->SetScrollPos(SIZE{0, 80});  // clamped to the range
  EXPECT_EQ(w.Find(L"s1")->GetPos().top, top - 50);
  scroll->SetScrollPos(SIZE{0, 20});
  scroll->SetScrollPos(SIZE{0, 0});
  EXPECT_EQ(w.Find(L"s1")->GetPos().top, top);
  EXPECT_EQ(w.Notes(L"listscroll"), (std::vector<std::wstring>{L"listscroll:vsb", L"listscroll:vsb", L"listscroll:vsb"}));
  std::vector<uintptr_t> where;
  // wparam tells where the scrolling ended. In the order of the three calls it is 2 at the bottom,
  // 3 in between and 1 at the top. The shared index is valid here because notes has not been
  // cleared yet.
  for (size_t i = 0; i < w.notes.size(); ++i)
    if (w.notes[i].rfind(L"listscroll", 0) == 0) where.push_back(w.wparams[i]);
  EXPECT_EQ(where, (std::vector<uintptr_t>{2, 3, 1}));
  // Without a visible bar nothing is reported.
  w.notes.clear();
  // This layout has no scroll bar in the skin, so there is no sender and no report, whatever
  // position is asked for.
  w.Find<CEditStyleLayoutUI>(L"flow")->SetScrollPos(SIZE{0, 10});
  EXPECT_TRUE(w.Notes(L"listscroll").empty());
}

// ---- window host ----

TEST(WinObject, HostsAWindowThroughItsPropertyAndReadsItsText) {
  DpiScope dpi;
  SkinWindow w(R"(<Window size="300,200"><VerticalLayout name="root">
      <WinObject name="host" height="50" padding="10,10,0,0" width="120"/></VerticalLayout></Window>)");
  ASSERT_TRUE(w.Make());
  auto* host = w.Find<CWinObjectUI>(L"host");
  EXPECT_EQ(host->GetText(), L"");
  host->SetText(L"ignored");
  EXPECT_EQ(host->GetText(), L"");  // no window: nothing to set, nothing to read
  EXPECT_EQ(host->GetControlFlags(), UIFLAG_TABSTOP);

  // The test creates both windows as children of the skin window and keeps them; the control only
  // refers to them. The second starts without the visible style.
  const pw::hwnd edit = pw::create_window_ex(0, L"Edit", L"hello", pw::WS_CHILD | pw::WS_VISIBLE, 0, 0, 10, 10,
                                             w.GetHWND(), nullptr, nullptr);
  const pw::hwnd other = pw::create_window_ex(0, L"Edit", L"other", pw::WS_CHILD, 0, 0, 10, 10, w.GetHWND(), nullptr, nullptr);
  ASSERT_NE(edit, 0u);
  // In a skin the handle is written as a decimal number, so the test passes it in the same form.
  host->SetAttribute(L"winobject", std::to_wstring(edit));
  // The link works in both directions: the control knows its window, and the window leads back to
  // the control.
  EXPECT_EQ(CWinObjectUI::FromWindow(edit), host);
  EXPECT_EQ(host->GetText(), L"hello");
  // Text goes straight through to the hosted window, which is read directly below to rule out a
  // copy kept by the control.
  host->SetText(L"changed");
  std::wstring text;
  pw::get_window_text_w(edit, &text);
  EXPECT_EQ(text, L"changed");
  // The layout moves the native window along with the control. It was created with a size of 10 by
  // 10 at 0, so the values checked below can only come from the control's padding and width.
  w.pm.UpdateLayoutNow();
  RECT r;
  ASSERT_TRUE(pw::window_rect(edit, &r));
  RECT parent;
  pw::window_rect(w.GetHWND(), &parent);
  EXPECT_EQ(r.left - parent.left, 10);
  EXPECT_EQ(r.right - r.left, 120);
  // Visibility and the enabled state are passed on to the hosted window as well, each checked in
  // both directions.
  host->SetVisible(false);
  EXPECT_FALSE(pw::is_visible(edit));
  host->SetVisible(true);
  EXPECT_TRUE(pw::is_visible(edit));
  host->SetEnabled(false);
  EXPECT_NE(pw::style(edit) & 0x08000000u, 0u);
  host->SetEnabled(true);
  EXPECT_EQ(pw::style(edit) & 0x08000000u, 0u);

  // A control hosts one window at a time. Attaching the second ends the link with the first, which
  // then leads to no control.
  host->AttachWindow(other);
  EXPECT_EQ(CWinObjectUI::FromWindow(edit), nullptr);
  EXPECT_EQ(CWinObjectUI::FromWindow(other), host);
  // Removing the control also deletes it, so "host" must not be used after this line. The links
  // are checked through the window handles instead.
  static_cast<CContainerUI*>(w.pm.GetRoot())->Remove(host);
  EXPECT_EQ(CWinObjectUI::FromWindow(other), nullptr);  // gone with the control, window kept
  EXPECT_TRUE(pw::is_window(other));
  // Both windows outlived the control, so the test that created them has to destroy them.
  pw::destroy_window(edit);
  pw::destroy_window(other);
}

// ---- animated image ----

// A GIF made by ImageMagick: frames of solid colours with delays in hundredths of a second.
std::string MakeGif(const std::string& name, const std::vector<std::pair<int, std::string>>& frames) {
  // Builds a command such as "-delay 20 -size 16x12 xc:red -delay 50 -size 16x12 xc:blue two.gif",
  // where each pair of options comes before the frame it applies to. Returns the path, or an empty
  // string if the program fails, which the callers check first.
  std::vector<std::string> argv{CONVERT};
  for (const auto& [delay, colour] : frames) {
    argv.push_back("-delay");
    argv.push_back(std::to_string(delay));
    argv.push_back("-size");
    argv.push_back("16x12");
    argv.push_back("xc:" + colour);
  }
  const std::string path = tqn::test::tmp_path(name);
  argv.push_back(path);
  return tqn::test::run_program(argv) == 0 ? path : std::string();
}

std::string GifSkin(const std::string& attributes) {
  // The attributes are put into the tag just as given. Their order counts, because the control
  // acts on each one as it is read, and the autoplay test depends on that.
  return R"(<Window size="200,100"><VerticalLayout name="root" bkcolor="#FFFFFFFF">
      <GifImage name="gif" width="40" height="40" )" + attributes + R"(/></VerticalLayout></Window>)";
}

TEST(GifImage, DecodesFramesAndDelays) {
  const std::string two = MakeGif("two.gif", {{20, "red"}, {50, "blue"}});
  ASSERT_FALSE(two.empty());
  const std::vector<uint8_t> bytes = tqn::test::read_bytes(two);
  auto image = pw::gdiplus::Image::FromStream(bytes.data(), bytes.size());
  ASSERT_EQ(image->GetLastStatus(), pw::gdiplus::Status::Ok);
  EXPECT_EQ(image->GetWidth(), 16u);
  EXPECT_EQ(image->GetFrameCount(pw::gdiplus::FrameDimensionTime), 2u);
  // The property is read in two steps: ask for the size, then pass a buffer that holds both the
  // header and its values. The value pointer refers to that buffer, so it must stay alive while
  // the delays are read.
  const uint32_t size = image->GetPropertyItemSize(pw::gdiplus::PropertyTagFrameDelay);
  ASSERT_GT(size, 0u);
  std::vector<uint8_t> buffer(size);
  auto* item = reinterpret_cast<pw::gdiplus::PropertyItem*>(buffer.data());
  ASSERT_EQ(image->GetPropertyItem(pw::gdiplus::PropertyTagFrameDelay, size, item), pw::gdiplus::Status::Ok);
  // The length is in bytes: two frames with one 32-bit delay each make 8.
  ASSERT_EQ(item->length, 8u);
  EXPECT_EQ(static_cast<uint32_t*>(item->value)[0], 20u);
  EXPECT_EQ(static_cast<uint32_t*>(item->value)[1], 50u);
  // Pixels are stored as alpha, red, green, blue from the highest byte down, so opaque red is
  // 0xFFFF0000 and the blue second frame 0xFF0000FF.
  EXPECT_EQ(image->FramePixels()[0], 0xFFFF0000u);
  ASSERT_EQ(image->SelectActiveFrame(pw::gdiplus::FrameDimensionTime, 1), pw::gdiplus::Status::Ok);
  EXPECT_EQ(image->FramePixels()[0], 0xFF0000FFu);
  // Frames count from 0, so 2 is one past the last and has to be refused.
  EXPECT_NE(image->SelectActiveFrame(pw::gdiplus::FrameDimensionTime, 2), pw::gdiplus::Status::Ok);
  // Damaged bytes decode to nothing.
  const uint8_t junk[] = {'G', 'I', 'F', '8', '9', 'a', 1, 2, 3};
  // The bytes start with a valid signature and then break off, so recognising the format is not
  // enough for success. The second case has no data at all.
  EXPECT_NE(pw::gdiplus::Image::FromStream(junk, sizeof junk)->GetLastStatus(), pw::gdiplus::Status::Ok);
  EXPECT_NE(pw::gdiplus::Image::FromStream(nullptr, 0)->GetLastStatus(), pw::gdiplus::Status::Ok);
}

TEST(GifImage, AutoplayAfterTheFileAdvancesFramesAtTheirDelaysOnTheFakeClock) {
  // Declared first, so that the windows' timers run on this clock from the start and stay on it
  // until the windows are gone.
  plat::clock::fake_clock clock;
  DpiScope dpi;
  const std::string two = MakeGif("play.gif", {{20, "red"}, {50, "blue"}});
  ASSERT_FALSE(two.empty());
  {
    // "autoplay" before the file: nothing to play yet, and the load does not start it.
    SkinWindow before(GifSkin("autoplay=\"true\" giffile=\"" + two + "\""));
    ASSERT_TRUE(before.Make());
    auto* gif = before.Find<CGifImageUI>(L"gif");
    EXPECT_TRUE(gif->HasImage());
    EXPECT_EQ(gif->GetFrameCount(), 2u);
    // The image is loaded with both frames and could play, but "autoplay" was read before there
    // was a file.
    EXPECT_FALSE(gif->IsPlaying());
  }
  SkinWindow w(GifSkin("giffile=\"" + two + "\" autoplay=\"true\""));
  ASSERT_TRUE(w.Make());
  auto* gif = w.Find<CGifImageUI>(L"gif");
  ASSERT_TRUE(gif->IsPlaying());
  // Delays are kept in hundredths of a second, as the file stores them: 20 is 200 ms and 50 is 500
  // ms.
  EXPECT_EQ(gif->GetFrameDelays(), (std::vector<uint32_t>{20, 50}));
  EXPECT_EQ(gif->GetControlFlags(), UIFLAG_SETCURSOR);
  // Drawn at its own size from the top-left corner.
  w.Repaint();
  EXPECT_EQ(w.Pixel(0, 0), 0xFF0000u);
  // The image is 16 by 12, so (15, 11) is its last pixel and (16, 12) already shows the
  // background. It is not stretched to the control's 40 by 40.
  EXPECT_EQ(w.Pixel(15, 11), 0xFF0000u);
  EXPECT_EQ(w.Pixel(16, 12), 0xFFFFFFu);
  // Moves the clock in steps of 10 ms and handles messages after each, so a timer fires close to
  // its time and can set the next one before the clock moves on. The span should be a multiple of
  // 10.
  auto step = [&](int ms) {
    for (int i = 0; i < ms / 10; ++i) {
      clock.advance_ms(10);
      Pump();
    }
  };
  // The first tick shows frame 0; each later change waits the delay of the frame it shows.
  step(10);
  // The position is the frame that comes next, not the one on show: frame 0 is shown and the
  // position already says 1.
  EXPECT_EQ(gif->GetFramePosition(), 1u);
  // Frame 0 appeared at 10 ms and frame 1 has a delay of 500 ms, so the change is due at 510. At
  // 500 nothing has happened yet; the next 10 ms bring it.
  step(490);
  EXPECT_EQ(gif->GetFramePosition(), 1u);
  step(10);
  EXPECT_EQ(gif->GetFramePosition(), 0u);
  w.Repaint();
  // The position is back at 0 while the blue frame 1 is on show. Frame 0 follows after its own 200
  // ms, of which 190 are not yet enough.
  EXPECT_EQ(w.Pixel(0, 0), 0x0000FFu);
  step(190);
  EXPECT_EQ(gif->GetFramePosition(), 0u);
  step(10);
  EXPECT_EQ(gif->GetFramePosition(), 1u);
  w.Repaint();
  EXPECT_EQ(w.Pixel(0, 0), 0xFF0000u);
  gif->StopGif();
  EXPECT_FALSE(gif->IsPlaying());
  // Stopping goes back to the start, from position 1 to 0.
  EXPECT_EQ(gif->GetFramePosition(), 0u);
  // 600 ms is longer than either delay, so a timer still running would have moved the position.
  step(600);
  EXPECT_EQ(gif->GetFramePosition(), 0u);
}

TEST(GifImage, OneFrameNeverPlaysAndAResourceNeedsItsType) {
  DpiScope dpi;
  const std::string one = MakeGif("one.gif", {{20, "green"}});
  ASSERT_FALSE(one.empty());
  SkinWindow w(GifSkin("giffile=\"" + one + "\" autoplay=\"true\""));
  ASSERT_TRUE(w.Make());
  auto* gif = w.Find<CGifImageUI>(L"gif");
  EXPECT_TRUE(gif->HasImage());
  EXPECT_EQ(gif->GetFrameCount(), 1u);
  EXPECT_FALSE(gif->IsPlaying());
  // Asking for it directly makes no difference: with one frame there is nothing to change to, and
  // no playing state is entered.
  gif->PlayGif();
  EXPECT_FALSE(gif->IsPlaying());
  w.Repaint();
  // The frame is drawn even though nothing plays. The colour name "green" means half intensity,
  // 0x008000.
  EXPECT_EQ(w.Pixel(3, 3), 0x008000u);

  // Resources of type "QPIMGRES" of the kit's module; the given type only has to be there.
  const std::string two = MakeGif("res.gif", {{10, "red"}, {10, "blue"}});
  // The registered table points at these bytes and does not hold them. Both are static so that
  // they stay valid for as long as the module may look at them.
  static std::vector<uint8_t> bytes;
  bytes = tqn::test::read_bytes(two);
  static plat::winsys::resource_t registered[] = {
      {plat::winsys::res_name(L"QPIMGRES"), plat::winsys::res_name(L"SPINNER"), nullptr, 0}};
  registered[0].data = bytes.data();
  registered[0].size = static_cast<uint32_t>(bytes.size());
  plat::winsys::register_resources(CPaintManagerUI::GetInstance(), registered, 1);
  {
    // The name alone does not load anything, although a resource of that name is registered.
    SkinWindow only_name(GifSkin("gifres=\"SPINNER\""));
    ASSERT_TRUE(only_name.Make());
    EXPECT_FALSE(only_name.Find<CGifImageUI>(L"gif")->HasImage());
  }
  {
    // "GIF" differs from the type under which the resource is registered, and it is still found.
    // Autoplay comes last again, after both parts of the resource's address.
    SkinWindow both(GifSkin("gifres=\"SPINNER\" gifrestype=\"GIF\" autoplay=\"true\""));
    ASSERT_TRUE(both.Make());
    EXPECT_EQ(both.Find<CGifImageUI>(L"gif")->GetFrameCount(), 2u);
    EXPECT_TRUE(both.Find<CGifImageUI>(L"gif")->IsPlaying());
  }
  {
    // Here the type comes before the name, and the name is not in the table: the window is still
    // built, only without an image.
    SkinWindow missing(GifSkin("gifrestype=\"GIF\" gifres=\"NOSUCH\""));
    ASSERT_TRUE(missing.Make());
    EXPECT_FALSE(missing.Find<CGifImageUI>(L"gif")->HasImage());
  }
  // Registers the table again with a count of 0, so this test's entry is no longer offered to
  // later ones.
  plat::winsys::register_resources(CPaintManagerUI::GetInstance(), registered, 0);
}

// ---- icon ----

// A square 32-bit icon of one opaque colour.
pw::hicon SolidIcon(int size, uint32_t argb) {
  // Mask rows hold one bit per pixel and are padded to 16 bits: for a size of 32 that is 4 bytes a
  // row and 128 in all. With every mask bit 0 the icon covers its whole square.
  std::vector<uint8_t> mask(size_t(((size + 15) / 16) * 2) * size_t(size), 0);
  std::vector<uint32_t> colour(size_t(size) * size_t(size), argb);
  return pw::create_icon(nullptr, size, size, 1, 32, mask.data(), reinterpret_cast<const uint8_t*>(colour.data()));
}

TEST(Icon, PlacedByItsAlignmentsAtItsHotSpotSize) {
  DpiScope dpi;
  SkinWindow w(R"(<Window size="300,200"><VerticalLayout name="root" bkcolor="#FFFFFFFF">
      <Icon name="icon" width="100" height="50" padding="20,30,0,0" align="center" valign="bottom"/>
      <Icon name="plain" width="100" height="50"/>
      <Icon name="last" width="100" height="50" align="right center" valign="top center"/>
      <Icon name="stretch" width="100" height="50" stretch="true"/></VerticalLayout></Window>)");
  ASSERT_TRUE(w.Make());
  pw::hicon icon = SolidIcon(32, 0xFF00C000);
  ASSERT_NE(icon, nullptr);
  pw::icon_info info;
  ASSERT_TRUE(pw::get_icon_info(icon, &info));
  // The hot spot of an icon is its centre, 16 for a size of 32. The control takes twice this value
  // as the size to draw, hence the 32 expected below.
  EXPECT_EQ(info.x_hotspot, 16u);
  EXPECT_EQ(info.y_hotspot, 16u);
  ASSERT_NE(info.colour, nullptr);
  // The query hands out copies of both bitmaps, which the caller has to delete; the icon itself is
  // not affected.
  pw::delete_object(info.mask);
  pw::delete_object(info.colour);
  EXPECT_FALSE(pw::get_icon_info(nullptr, &info));

  // Offsets inside a control of 100 by 50 for an icon of 32. Centred across is (100 - 32) / 2 = 34
  // and at the bottom 50 - 32 = 18. With two words given, "right center" results in 68, the right
  // edge, and "top center" in 9, the middle. Stretching ignores the icon's size and fills the
  // control.
  const struct {
    const wchar_t* name;
    int x, y, cx, cy;
  } cases[] = {{L"icon", 34, 18, 32, 32}, {L"plain", 0, 0, 32, 32}, {L"last", 68, 9, 32, 32}, {L"stretch", 0, 0, 100, 50}};
  for (const auto& c : cases) {
    auto* ctl = w.Find<CIconUI>(c.name);
    ctl->SetIcon(icon);
    // The rectangle is compared relative to the control, so the table does not depend on where the
    // layout puts each one.
    const RECT at = ctl->GetPos();
    const RECT r = ctl->IconRect();
    EXPECT_EQ(r.left - at.left, c.x) << c.name;
    EXPECT_EQ(r.top - at.top, c.y) << c.name;
    EXPECT_EQ(r.right - r.left, c.cx) << c.name;
    EXPECT_EQ(r.bottom - r.top, c.cy) << c.name;
  }
  w.Repaint();
  const RECT at = w.Find(L"icon")->GetPos();
  EXPECT_EQ(w.Pixel(at.left + 34, at.top + 18), 0x00C000u);
  // The icon's last pixel: 34 + 31 = 65 across and 18 + 31 = 49 down. Together with the first
  // pixel and its outer neighbours this pins the drawn square, not just the computed one.
  EXPECT_EQ(w.Pixel(at.left + 65, at.top + 49), 0x00C000u);
  EXPECT_EQ(w.Pixel(at.left + 33, at.top + 18), 0xFFFFFFu);
  EXPECT_EQ(w.Pixel(at.left + 34, at.top + 17), 0xFFFFFFu);
  // The controls let go of the icon before it is destroyed, so that a later paint does not use a
  // dead handle.
  for (const auto& c : cases) w.Find<CIconUI>(c.name)->SetIcon(nullptr);
  pw::destroy_icon(icon);
}

// ---- tile layout ----

struct TileWindow {
  // A layout of three columns with tiles of 100 by 100 in a height of 200, so two rows are visible
  // and a third needs scrolling.
  TileWindow() : w(R"(<Window size="300,300"><VerticalLayout name="root">
      <TileLayout name="tiles" columns="3" itemsize="100,100" height="200"/></VerticalLayout></Window>)") {}
  // Adds the given number of tiles, named t1 onwards, and gives the layout the focus so that arrow
  // keys reach it. The layout is computed before that, so the tiles have their places when a test
  // begins.
  bool Make(int count) {
    if (!w.Make()) return false;
    layout = w.Find<CTileLayoutUI>(L"tiles");
    for (int i = 0; i < count; ++i) {
      auto* t = new CTileItemUI;
      t->SetName(L"t" + std::to_wstring(i + 1));
      layout->Add(t);
    }
    w.pm.UpdateLayoutNow();
    w.pm.SetFocus(layout);
    return true;
  }
  // Counts from 1 while the layout counts from 0. The number is a place and not a name: after an
  // insertion or a removal it may lead to a different tile.
  CTileItemUI* Tile(int n) { return static_cast<CTileItemUI*>(layout->GetItemAt(n - 1)); }
  SkinWindow w;
  CTileLayoutUI* layout = nullptr;
};

TEST(TileLayout, DownGoesToTheNextFocusableTileOfTheColumn) {
  DpiScope dpi;
  // The second tile's column holds 2, 5 and 8. Down takes 5; with 5 disabled it takes 8; with both
  // disabled the selection stays at 2 and does not move to another column.
  const struct {
    std::vector<int> disabled;
    int expected;  // 1-based; the second tile stays when nothing qualifies
  } cases[] = {{{}, 5}, {{5}, 8}, {{5, 8}, 2}};
  for (const auto& c : cases) {
    // A new window for each case, so tiles disabled in one case are enabled again in the next.
    TileWindow t;
    ASSERT_TRUE(t.Make(9));
    for (int d : c.disabled) t.Tile(d)->SetEnabled(false);
    t.Tile(2)->SetSelected(true);
    ASSERT_EQ(t.layout->GetSelectedIndex(), 1);
    t.w.Key(keys::VK_DOWN);
    EXPECT_EQ(t.layout->GetSelectedIndex() + 1, c.expected);
    EXPECT_EQ(t.Tile(c.expected)->IsSelected(), true);
    // In the last case the expected tile is the one that started out selected, so checking that it
    // was cleared would contradict the check above.
    if (c.expected != 2) {
      EXPECT_FALSE(t.Tile(2)->IsSelected());
    }
  }
}

TEST(TileLayout, ArrowsSelectionNotificationsAndIndexRules) {
  DpiScope dpi;
  TileWindow t;
  ASSERT_TRUE(t.Make(9));
  EXPECT_EQ(t.Tile(1)->GetClass(), L"ContainerUI");
  EXPECT_EQ(t.layout->GetColumns(), 3);
  t.layout->SetColumns(0);
  // A column count of 0 is refused and the old one stays.
  EXPECT_EQ(t.layout->GetColumns(), 3);
  t.w.Key(keys::VK_LEFT);
  EXPECT_EQ(t.layout->GetSelectedIndex(), -1);  // nothing selected: Left does nothing
  t.w.Key(keys::VK_DOWN);
  EXPECT_EQ(t.layout->GetSelectedIndex(), 0);   // Down without a selection acts as Right
  t.w.Key(keys::VK_LEFT);
  EXPECT_EQ(t.layout->GetSelectedIndex(), 0);   // Left on the first changes nothing
  t.Tile(2)->SetVisible(false);
  t.w.Key(keys::VK_RIGHT);
  // From index 0, Right passes the second tile, which was just made invisible, and stops at index
  // 2.
  EXPECT_EQ(t.layout->GetSelectedIndex(), 2);   // a hidden tile is skipped
  t.w.Key(keys::VK_DOWN);
  t.w.Key(keys::VK_DOWN);
  // Two steps down in the third column: 2, 5, 8. A further Down finds no row and leaves the
  // selection where it is.
  EXPECT_EQ(t.layout->GetSelectedIndex(), 8);
  t.w.Key(keys::VK_DOWN);
  EXPECT_EQ(t.layout->GetSelectedIndex(), 8);
  t.w.Key(keys::VK_UP);
  EXPECT_EQ(t.layout->GetSelectedIndex(), 5);
  t.w.Key('A');  // other keys go to the container and change nothing
  EXPECT_EQ(t.layout->GetSelectedIndex(), 5);
  // Each pair is the new index and the one before it, with -1 for none. The keys that changed
  // nothing sent no notification, so five pairs remain from all the keys above.
  std::vector<std::pair<uintptr_t, intptr_t>> selects;
  for (size_t i = 0; i < t.w.notes.size(); ++i)
    if (t.w.notes[i] == L"itemselect:tiles") selects.emplace_back(t.w.wparams[i], t.w.lparams[i]);
  EXPECT_EQ(selects, (std::vector<std::pair<uintptr_t, intptr_t>>{{0, -1}, {2, 0}, {5, 2}, {8, 5}, {5, 8}}));
  // The third row lies below the 200-pixel layout: selecting it scrolled by the least amount.
  EXPECT_EQ(t.layout->GetScrollY(), 100);  // Down to the ninth tile
  t.Tile(1)->SetSelected(true);
  EXPECT_EQ(t.layout->GetScrollY(), 0);
  t.Tile(8)->SetSelected(true);
  EXPECT_EQ(t.layout->GetScrollY(), 100);
  // The tile's lower edge meets the lower edge of the layout, which shows that it scrolled just
  // far enough to bring the whole tile into view.
  EXPECT_EQ(t.Tile(8)->GetPos().bottom, t.layout->GetPos().bottom);

  // Index rules.
  t.Tile(5)->SetSelected(true);
  ASSERT_EQ(t.layout->GetSelectedIndex(), 4);
  // Inserting at the selected index pushes the selected tile from 4 to 5, and the index follows
  // it. The insertion at 9 lies behind it and changes nothing.
  t.layout->AddAt(new CTileItemUI, 4);
  EXPECT_EQ(t.layout->GetSelectedIndex(), 5);
  t.layout->AddAt(new CTileItemUI, 9);
  EXPECT_EQ(t.layout->GetSelectedIndex(), 5);
  // Removing a tile in front moves the index back from 5 to 4, again with the same tile selected.
  // Index 6 lies behind it and does not matter.
  t.layout->RemoveAt(0);
  EXPECT_EQ(t.layout->GetSelectedIndex(), 4);
  t.layout->Remove(t.layout->GetItemAt(6));
  EXPECT_EQ(t.layout->GetSelectedIndex(), 4);
  // This removes the selected tile itself. The selection is cleared and does not pass to the tile
  // that takes its place.
  t.layout->Remove(t.layout->GetItemAt(4));
  EXPECT_EQ(t.layout->GetSelectedIndex(), -1);
  t.Tile(1)->SetSelected(true);
  // With a tile selected first, the check shows that emptying the layout clears the index and does
  // not leave it pointing at a deleted tile.
  t.layout->RemoveAll();
  EXPECT_EQ(t.layout->GetSelectedIndex(), -1);
}

// ---- accessibility ----

int32_t RoleOf(CControlUI* c) {
  // Returns -1 both when there is no accessible object and when it does not answer, so neither
  // case can be taken for a role.
  CAccProxyObject* acc = c->GetAccessibleObject();
  if (!acc) return -1;
  pw::variant self, role;
  // CHILDID_SELF in an integer variant addresses the control itself, not a child of it.
  self.vt = plat::winsys::VT_I4;
  self.lVal = pw::CHILDID_SELF;
  if (acc->get_accRole(self, &role) != pw::S_OK) return -1;
  return role.lVal;
}

TEST(NavAccessibility, ProxiesAndTheFocusEventsNameTheSelectedItem) {
  DpiScope dpi;
  SkinWindow w(kTabSkin);
  ASSERT_TRUE(w.Make());
  EXPECT_EQ(RoleOf(w.Find(L"hbar")), pw::ROLE_SYSTEM_PAGETABLIST);
  EXPECT_EQ(RoleOf(w.Find(L"vbar")), pw::ROLE_SYSTEM_PAGETABLIST);
  EXPECT_EQ(RoleOf(w.Find(L"a")), pw::ROLE_SYSTEM_PAGETAB);
  EXPECT_EQ(w.Find(L"a")->GetAccessibleObject(), w.Find(L"a")->GetAccessibleObject());  // made once

  // Building and showing the window may have raised events already; clearing them lets the test
  // compare the complete list.
  pw::clear_win_events_for_testing();
  auto* hbar = w.Find<CHorizontalTabBarUI>(L"hbar");
  w.pm.SetFocus(hbar);
  w.Key(keys::VK_RIGHT);
  const pw::hwnd h = w.GetHWND();
  // Events name a control by its number in the paint manager, so the numbers are looked up before
  // the comparison.
  const int32_t a = w.pm.GetAccObjectId(w.Find(L"a")), b = w.pm.GetAccObjectId(w.Find(L"b"));
  std::vector<std::pair<uint32_t, int32_t>> got;
  for (const auto& e : pw::win_events_for_testing()) {
    EXPECT_EQ(e.window, h);
    // Child 0 means the object itself: each item is reported as an object of its own and not as
    // the child of the bar.
    EXPECT_EQ(e.child, 0);
    got.emplace_back(e.event, e.object_id);
  }
  // The bar's focus names its selected item; the newly selected item reports the focus before
  // its state change, the one it replaced only its state.
  const std::vector<std::pair<uint32_t, int32_t>> expected = {
      {pw::EVENT_OBJECT_FOCUS, a},
      {pw::EVENT_OBJECT_STATECHANGE, a},
      {pw::EVENT_OBJECT_FOCUS, b},
      {pw::EVENT_OBJECT_STATECHANGE, b},
  };
  // The first entry comes from giving the bar the focus, the other three from the Right key. A
  // difference in number or order fails as well as a wrong item.
  EXPECT_EQ(got, expected);

  // A bar without a selection raises nothing for its focus.
  pw::clear_win_events_for_testing();
  w.pm.SetFocus(w.Find(L"none"));
  // No item could be named here, and the bar does not report itself in its place.
  EXPECT_TRUE(pw::win_events_for_testing().empty());

  // With the switch off there is no proxy and no event.
  SetAccessibilityEnabled(false);
  pw::clear_win_events_for_testing();
  w.pm.SetFocus(w.Find(L"vbar"));
  EXPECT_TRUE(pw::win_events_for_testing().empty());
  // This item's object had not been requested before, so the null shows that none is made while
  // the switch is off.
  EXPECT_EQ(w.Find(L"v1")->GetAccessibleObject(), nullptr);
  // The switch holds for the whole program, so it goes back on for the tests that follow. The
  // checks above are EXPECTs and do not leave the test early.
  SetAccessibilityEnabled(true);
}

TEST(NavAccessibility, TilesAndTheWindowHost) {
  DpiScope dpi;
  TileWindow t;
  ASSERT_TRUE(t.Make(4));
  EXPECT_EQ(RoleOf(t.layout), pw::ROLE_SYSTEM_LIST);
  EXPECT_EQ(RoleOf(t.Tile(1)), pw::ROLE_SYSTEM_LISTITEM);
  // The list item's accessible side is reached by its interface name. The tile has no text, so the
  // name it gives is empty and not a made-up one.
  auto* part = static_cast<IAccListItemContainerImpl*>(t.Tile(1)->GetInterface(L"Acc_list_item_container_impl"));
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(part->GetAccName(), L"");
  // The layout has the focus: selecting a tile names the tile.
  pw::clear_win_events_for_testing();
  t.Tile(3)->SetSelected(true);
  // Looks for the focus event anywhere in the list, because selecting a tile may raise other
  // events around it.
  bool named = false;
  for (const auto& e : pw::win_events_for_testing())
    named |= e.event == pw::EVENT_OBJECT_FOCUS && e.object_id == t.w.pm.GetAccObjectId(t.Tile(3));
  EXPECT_TRUE(named);
  // Without a selection the layout's focus names the layout.
  t.layout->RemoveAll();
  pw::clear_win_events_for_testing();
  // Calls the focus report directly, as the focus does not move here. With the tiles gone, the
  // layout itself is the one thing left to name.
  t.layout->NotifyAccFocus();
  const auto events = pw::win_events_for_testing();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].object_id, t.w.pm.GetAccObjectId(t.layout));

  CWinObjectUI host;
  // The accessible object exists without a hosted window and without a parent.
  EXPECT_NE(host.GetAccessibleObject(), nullptr);
}

// ---- screenshots ----

bool Screenshot(const std::string& display, const std::string& xid, std::vector<uint8_t>* rgb) {
  // Uses the same two files for each attempt and overwrites them, so the result has to be read
  // before the next screenshot. The file names differ from those of the other screenshot helper,
  // which keeps the two from colliding.
  const std::string xwd = tqn::test::tmp_path("nav.xwd"), raw = tqn::test::tmp_path("nav.rgb");
  if (tqn::test::run_program({XWD, "-display", display, "-id", xid, "-out", xwd}) != 0) return false;
  if (tqn::test::run_program({CONVERT, xwd, "-depth", "8", "rgb:" + raw}) != 0) return false;
  *rgb = tqn::test::read_bytes(raw);
  return true;
}

// The window on the server equals its surface within 2 per channel.
void ExpectScreenMatchesSurface(const std::string& display, SkinWindow& w) {
  // The assertions in this helper end the helper only. The test then continues with its next step,
  // but it is marked as failed.
  const unsigned long xid = pw::x11_window_id(w.GetHWND());
  ASSERT_NE(xid, 0u);
  // Waits for the first paint, handling messages on each try. Before that the surface has nothing
  // in it worth comparing.
  ASSERT_TRUE(tqn::test::wait_until([&] {
    Pump();
    return w.pm.GetPaintCount() > 0;
  }));
  pw::x11_sync();
  std::vector<uint32_t> surface;
  int32_t width = 0, height = 0;
  // The surface is read once, before the first screenshot, so every attempt is measured against
  // the same picture and the window must not change in the meantime.
  ASSERT_TRUE(pw::window_pixels(w.GetHWND(), &surface, &width, &height));
  bool same = false;
  std::vector<uint8_t> shot;
  for (int attempt = 0; attempt < 20 && !same; ++attempt) {
    // The first comparison runs at once; the extra rounds of messages are needed only if the
    // server had not yet shown the latest frame.
    if (attempt > 0) {
      Pump();
      pw::x11_sync();
    }
    ASSERT_TRUE(Screenshot(display, std::to_string(xid), &shot));
    ASSERT_EQ(shot.size(), size_t(width) * size_t(height) * 3);
    same = true;
    // Ends at the first pixel outside the tolerance. The bytes of the screenshot come as red,
    // green, blue, which the shifts of 16, 8 and 0 pick from the surface value.
    for (size_t i = 0; i < size_t(width) * size_t(height) && same; ++i)
      for (int c = 0; c < 3; ++c)
        same &= std::abs(int(shot[i * 3 + size_t(c)]) - int((surface[i] >> (16 - 8 * c)) & 0xFF)) <= 2;
  }
  EXPECT_TRUE(same);
}

TEST(NavControlsOnX, EachFamilyIsOnTheScreenAsOnItsSurface) {
  DpiScope dpi;
  tqn::test::xvfb_options o;
  o.name = "uikit-nav";
  tqn::test::xvfb_server x(XVFB, o);
  ASSERT_FALSE(x.display().empty()) << x.error();
  ASSERT_TRUE(pw::use_x11_display(x.display()));
  // The back end's connection is the process's: closed before this test's server stops (after
  // the windows below went), so that later cases' windows stay in memory again.
  struct LeaveX11 {
    // Runs after the windows in the inner blocks are gone and before the server object is
    // destroyed, because locals go in reverse order. An early return through an assertion keeps
    // that order too.
    ~LeaveX11() { pw::leave_x11_display(); }
  } leave;
  {
    // The block ends this window's life before the next one is made, so each screenshot is of a
    // single window.
    SkinWindow tabs(kExSkin);
    ASSERT_TRUE(tabs.Make());
    ExpectScreenMatchesSurface(x.display(), tabs);
  }
  {
    const std::string two = MakeGif("x11.gif", {{20, "red"}, {50, "blue"}});
    ASSERT_FALSE(two.empty());
    // The image gets a file but no "autoplay", so it stays on one frame while the attempts are
    // compared with the stored surface.
    SkinWindow controls(R"(<Window size="300,200"><VerticalLayout name="root" bkcolor="#FFFFFFFF">
        <EditStyleLayout name="flow" space="10" linespace="5" bkcolor="#FFE0E0E0">
          <Control width="100" height="40" bkcolor="#FF336699"/>
          <Control width="100" height="60" bkcolor="#FF993366"/>
          <Control width="100" height="30" bkcolor="#FF669933"/>
        </EditStyleLayout>
        <HorizontalLayout height="50">
          <GifImage name="gif" width="40" giffile=")" + two + R"("/>
          <Icon name="icon" width="100" align="center" valign="bottom"/>
        </HorizontalLayout></VerticalLayout></Window>)");
    ASSERT_TRUE(controls.Make());
    pw::hicon icon = SolidIcon(32, 0xFF00C000);
    controls.Find<CIconUI>(L"icon")->SetIcon(icon);
    // The icon was set after the window had been shown, so a repaint is needed for it to be on the
    // surface that is read next.
    controls.Repaint();
    ExpectScreenMatchesSurface(x.display(), controls);
    // Taken out of the control first, as the window still exists when the icon is destroyed.
    controls.Find<CIconUI>(L"icon")->SetIcon(nullptr);
    pw::destroy_icon(icon);
  }
}

}  // namespace
