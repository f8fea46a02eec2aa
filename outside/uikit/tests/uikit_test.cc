// The UI kit on the headless plat::win: the scale rule and the DPI state, the builder's class
// table, layout and scaling of a skin, per-monitor DPI changes, the DPI parent and child
// registry, notifications from posted input, the keyboard pre-translation and kit timers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "outside/uikit/UIlib.h"
#include "platform/clock/clock.h"
#include "platform/module/module.h"
#include "platform/os/os.h"
#include "platform/win/win_testing.h"

namespace pw = plat::win;
using namespace DuiLib;

namespace {

// Dispatches what the calling thread's queue holds.
void Pump() {
  // Several rounds, because a handler may post further messages while one round is dispatched. The
  // code written by the call is not looked at.
  int code = 0;
  for (int i = 0; i < 10; ++i) pw::dispatch_queued_messages(&code);
}

// Packs a point as mouse messages carry it in lParam, y in the high word and x in the low one. The
// mask keeps a negative x from spilling into y.
intptr_t Lp(int x, int y) { return static_cast<intptr_t>((uint32_t(y) << 16) | (uint32_t(x) & 0xFFFF)); }

// A skin of the kit's format with fixed sizes, paddings, flexible children and a font.
const char kSkin[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<Window size="400,300" caption="0,0,0,30" mininfo="200,100">
  <Font id="0" name="Segoe UI" size="14" bold="true"/>
  <Default name="BoxStyle" value="height=&quot;24&quot; font=&quot;0&quot; textpadding=&quot;24,0,0,0&quot;"/>
  <VerticalLayout name="root" bkcolor="#FFF0F0F0">
    <HorizontalLayout name="header" height="100" bkcolor="#FFFFFFFF">
      <Label name="title" padding="42,28,0,0" font="0" text="Title" valign="top"/>
      <Control name="logo" width="223" height="24" padding="0,28,26,0"/>
    </HorizontalLayout>
    <CheckBox name="box" style="BoxStyle" padding="32,4,20,0" selected="true" text="Option"/>
    <Control name="flex"/>
    <HorizontalLayout name="bar" height="68">
      <Control/>
      <Button name="cancel" height="30" padding="0,16,0,0" width="80" text="Cancel"/>
      <Button name="ok" height="30" padding="8,16,30,0" width="80" text="OK"/>
    </HorizontalLayout>
  </VerticalLayout>
</Window>)";

// A kit window that builds its tree from a skin while it is created and records what the manager
// notifies. The entries of notes and wparams with the same index belong to the same notification,
// so a test that pairs them has to clear both together.
class TestWindow : public CWindowWnd, public INotifyUI {
 public:
  explicit TestWindow(const char* skin = kSkin) : m_skin(skin) {}
  ~TestWindow() override = default;

  const wchar_t* GetWindowClassName() const override { return L"UikitTestWindow"; }
  uint32_t GetClassStyle() const override { return CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS; }
  // An entry is the type, a colon and the sender's name, as in "click:ok"; without a sender
  // nothing follows the colon. Only "dialogidcancel" has an effect of its own: it closes the
  // window with result 2, which the modal test reads back.
  void Notify(TNotifyUI& msg) override {
    notes.push_back(msg.sType + L":" + (msg.pSender ? msg.pSender->GetName() : L""));
    wparams.push_back(msg.wParam);
    if (msg.sType == L"dialogidcancel") Close(2);
  }
  intptr_t HandleMessage(uint32_t message, uintptr_t wparam, intptr_t lparam) override {
    if (message == pw::WM_CREATE) {
      // The manager gets its window before the builder uses it, and the tree is attached before
      // the window registers as a notifier, so the recording starts with a complete tree.
      pm.Init(m_hWnd);
      CDialogBuilder b;
      CControlUI* root = b.CreateFromString(m_skin, nullptr, &pm);
      EXPECT_NE(root, nullptr) << b.GetLastErrorMessage();
      pm.AttachDialog(root);
      pm.AddNotifier(this);
      return 0;
    }
    // The five registry messages have consecutive numbers, 47772 to 47776. They go straight to the
    // base class, past the paint manager, because the DPI parent and child lists belong to the
    // window.
    if (message >= WM_PARENT_DPI_CHANGED && message <= WM_BROADCAST_DPI) return CWindowWnd::HandleMessage(message, wparam, lparam);
    intptr_t r = 0;
    // The manager comes first; what it does not handle falls through to the window's default
    // handling.
    if (pm.MessageHandler(message, wparam, lparam, r)) return r;
    return CWindowWnd::HandleMessage(message, wparam, lparam);
  }
  CControlUI* Find(const wchar_t* name) { return pm.FindControl(name); }

  CPaintManagerUI pm;
  std::vector<std::wstring> notes;
  std::vector<uintptr_t> wparams;

 private:
  std::string m_skin;
};

// The DPI state for a test: started with the screen's resolution, stopped at the end.
class DpiScope {
 public:
  // Resolution and awareness have to be set before Start, since Init reads both, and does so only
  // for the first Start. A scope opened while the state is already running would not read the new
  // resolution.
  explicit DpiScope(int dpi, int awareness = -1) {
    pw::set_screen_dpi_for_testing(dpi);
    DpiSupport::SetAwarenessForTesting(awareness);
    DpiSupport::Start();
  }
  ~DpiScope() {
    DpiSupport::Stop();
    DpiSupport::SetAwarenessForTesting(-1);
    pw::set_screen_dpi_for_testing(0);
  }
};

// The cases sit on both sides of each threshold: 167 DPI rounds to 174 %, remainder 74, and gives
// 150, while 168 DPI is 175 %, remainder 75, and gives 200. 72 and 0 test the lower clamp.
TEST(UikitScale, ScaleRuleTable) {
  const struct {
    int dpi, scale;
  } cases[] = {{96, 100}, {120, 100}, {121, 150}, {144, 150}, {167, 150}, {168, 200},
               {192, 200}, {240, 250}, {72, 100}, {0, 100}};
  for (const auto& c : cases) EXPECT_EQ(ScaleFromDpi(c.dpi), c.scale) << c.dpi;
  EXPECT_TRUE(IsSameScale(96, 120));
  EXPECT_FALSE(IsSameScale(120, 121));
  EXPECT_EQ(ConvertDpiValue(20, 96, 120), 20);
  EXPECT_EQ(ConvertDpiValue(20, 96, 144), 30);
  // The way back divides by the old scale: 30 * 100 / 150 = 20.
  EXPECT_EQ(ConvertDpiValue(30, 144, 96), 20);
  EXPECT_EQ(MulDiv(5, 3, 2), 8);   // 7.5 rounds up
  EXPECT_EQ(MulDiv(-5, 3, 2), -8);
  EXPECT_EQ(MulDiv(1, 1, 0), -1);
}

// The object's own scale of 200 differs from the system scale in both scopes (150, then 100), so
// each result shows which of the two was used.
TEST(UikitScale, ConversionsFollowTheSystemScaleUnlessPerMonitor) {
  CScalableObj o;
  o.SetScale(200);
  {
    DpiScope dpi(144);
    EXPECT_EQ(DpiSupport::SystemScale(), 150);
    EXPECT_EQ(o.ScaleValue(20), 30);  // system aware: the system scale, not the object's
    EXPECT_EQ(o.UnscaleValue(30), 20);
    const RECT r = o.ScaleRect(RECT{1, 2, 3, 4});
    EXPECT_EQ(r.left, 2);  // 1.5 rounds up
    EXPECT_EQ(r.bottom, 6);
    pw::log_font f;
    f.height = -14;
    o.ScaleFont(&f);
    // A negative height keeps its sign through scaling: -14 * 150 / 100 = -21.
    EXPECT_EQ(f.height, -21);
  }
  {
    DpiScope dpi(96, 2);
    EXPECT_TRUE(DpiSupport::IsPerMonitorAware());
    EXPECT_EQ(o.ScaleValue(20), 40);  // per-monitor: the object's own scale
  }
  // Both scopes have ended, so the reference count fell to zero and the state was deleted.
  EXPECT_EQ(DpiSupport::Get(), nullptr);
}

// Three setups: a version above 6.3 with the export, version 6.1, where Shcore is not even loaded,
// and a loaded Shcore whose export cannot be found. The last two have to end at the screen DC's
// resolution.
TEST(UikitScale, DpiSupportTakesShcoreFromWindows81AndFallsBack) {
  plat::os::identity_t id;
  id.version = {10, 0, 19045};
  {
    // Declared before the DPI scope, so the version is in place when Init checks it and stays
    // until the state has been stopped.
    plat::os::scoped_identity os(id);
    DpiScope dpi(144);
    ASSERT_NE(DpiSupport::Get(), nullptr);
    EXPECT_NE(DpiSupport::Get()->m_hShcore, nullptr);
    EXPECT_EQ(DpiSupport::SystemDpi(), 144);
    EXPECT_EQ(DpiSupport::Awareness(), 1);  // the manifest's system level
    // Starting again only counts up.
    EXPECT_EQ(DpiSupport::Start(), DpiSupport::Get());
    // Pairs with the extra Start above: the count goes from 2 to 1, and the state has to survive
    // that.
    DpiSupport::Stop();
    EXPECT_NE(DpiSupport::Get(), nullptr);
  }
  id.version = {6, 1, 7601};
  {
    plat::os::scoped_identity os(id);
    DpiScope dpi(120);
    EXPECT_EQ(DpiSupport::Get()->m_hShcore, nullptr);  // GetDeviceCaps
    EXPECT_EQ(DpiSupport::SystemDpi(), 120);
    EXPECT_EQ(DpiSupport::SystemScale(), 100);
  }
  id.version = {10, 0, 19045};
  {
    // Shcore without its export: the screen DC's resolution.
    plat::os::scoped_identity os(id);
    // Has to come before the scope, as Init already looks for the export. The library itself still
    // loads, so this reaches the fallback after a failed query.
    plat::module::testing::hide_symbols("Shcore.dll", {"GetDpiForMonitor"});
    DpiScope dpi(192);
    EXPECT_EQ(DpiSupport::SystemDpi(), 192);
    EXPECT_EQ(DpiSupport::SystemScale(), 200);
    // The setting outlives this block, so the list is emptied again for whatever runs later.
    plat::module::testing::hide_symbols("Shcore.dll", {});
  }
}

// The checks below ask only whether something was created, so a plain label is enough for each
// registered name.
CControlUI* MakeRound() { return new CLabelUI; }

// First the built-in elements and the class each one gives, then names that must create nothing,
// then names that depend on a registered factory. Some elements share a class: HBox and
// HorizontalLayout both give HorizontalLayoutUI.
TEST(UikitBuilder, ClassTable) {
  const struct {
    const wchar_t* element;
    const wchar_t* cls;
  } table[] = {
      {L"Edit", L"EditUI"}, {L"List", L"ListUI"}, {L"Text", L"TextUI"}, {L"HBox", L"HorizontalLayoutUI"},
      {L"VBox", L"VerticalLayoutUI"}, {L"Combo", L"ComboUI"}, {L"Label", L"LabelUI"}, {L"Button", L"ButtonUI"},
      {L"Option", L"OptionUI"}, {L"Slider", L"SliderUI"}, {L"TabBox", L"TabLayoutUI"}, {L"Control", L"ControlUI"},
      {L"Progress", L"ProgressUI"}, {L"RichEdit", L"RichEditUI"}, {L"CheckBox", L"CheckBoxUI"},
      {L"GroupBox", L"GroupBoxUI"}, {L"Container", L"ContainerUI"}, {L"TabLayout", L"TabLayoutUI"},
      {L"ScrollBar", L"ScrollBarUI"}, {L"ListHeader", L"ListHeaderUI"}, {L"TileLayout", L"TileLayoutUI"},
      {L"ChildLayout", L"ChildLayoutUI"}, {L"VerticalLayout", L"VerticalLayoutUI"},
      {L"ListHeaderItem", L"ListHeaderItemUI"}, {L"ListTextElement", L"ListTextElementUI"},
      {L"HorizontalLayout", L"HorizontalLayoutUI"}, {L"ListLabelElement", L"ListLabelElementUI"},
      {L"ListContainerElement", L"ListContainerElementUI"},
  };
  for (const auto& t : table) {
    CControlUI* c = CDialogBuilder::CreateControlByName(t.element);
    ASSERT_NE(c, nullptr) << t.element;
    EXPECT_EQ(c->GetClass(), t.cls) << t.element;
    // The control was never put into a tree, so the test has to delete it.
    delete c;
  }
  // An installer name whose class comes through a factory creates nothing without one (the kit
  // may be linked with controls that register theirs).
  CDialogBuilder::UnregisterControlFactory(L"MeetingNumberEdit");
  // Besides unknown names the list holds "label" and "verticallayout": the built-in elements are
  // matched with their exact case.
  for (const wchar_t* unknown : {L"Nothing", L"label", L"verticallayout", L"MeetingNumberEdit",
                                 L"verticaltabbar"}) {
    EXPECT_EQ(CDialogBuilder::CreateControlByName(unknown), nullptr) << unknown;
  }
  CDialogBuilder::RegisterControlFactory(L"RoundButton", &MakeRound);
  CDialogBuilder::RegisterControlFactory(L"MeetingNumberEdit", &MakeRound);
  CDialogBuilder::RegisterControlFactory(L"NotInTheTable", &MakeRound);
  // A factory's name is matched in one of two ways: RoundButton is found in any of these
  // spellings, MeetingNumberEdit in its exact one.
  for (const wchar_t* found : {L"RoundButton", L"roundbutton", L"ROUNDBUTTON", L"MeetingNumberEdit"}) {
    CControlUI* c = CDialogBuilder::CreateControlByName(found);
    EXPECT_NE(c, nullptr) << found;
    delete c;
  }
  // Registration alone is not enough: NotInTheTable has a factory and still creates nothing.
  for (const wchar_t* missing : {L"meetingnumberedit", L"NotInTheTable"}) {
    EXPECT_EQ(CDialogBuilder::CreateControlByName(missing), nullptr) << missing;
  }
  // Factories are registered for the whole process, so they are taken out again before other tests
  // build controls.
  CDialogBuilder::UnregisterControlFactory(L"RoundButton");
  CDialogBuilder::UnregisterControlFactory(L"MeetingNumberEdit");
  CDialogBuilder::UnregisterControlFactory(L"NotInTheTable");
}

// Malformed XML fails as a whole and leaves an error message. An unknown element in well-formed
// XML costs only its own subtree: the label x inside Bogus is missing although Label is a known
// element, while its neighbour y is built.
TEST(UikitBuilder, BadXmlAndUnknownElementsCreateNothing) {
  CDialogBuilder b;
  EXPECT_EQ(b.CreateFromString("<Window><VerticalLayout>"), nullptr);
  EXPECT_FALSE(b.GetLastErrorMessage().empty());
  CControlUI* c = b.CreateFromString("<VerticalLayout><Bogus><Label name=\"x\"/></Bogus><Label name=\"y\"/></VerticalLayout>");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->FindControlByName(L"x"), nullptr);
  EXPECT_NE(c->FindControlByName(L"y"), nullptr);
  delete c;
}

// Values copied out of a window, because the window and its controls are gone when Layout returns.
struct Geometry {
  RECT window, title, logo, box, cancel, ok;
  int box_height, font_height;
};

// Builds the default skin at a system DPI and measures it. The scope is declared first, so the
// window is destroyed while the DPI state still runs.
Geometry Layout(int dpi) {
  DpiScope scope(dpi);
  TestWindow w;
  EXPECT_NE(w.Create(0, L"t", WS_POPUP, 0), 0u);
  Geometry g{};
  pw::window_rect(w.GetHWND(), &g.window);
  g.title = w.Find(L"title")->GetPos();
  g.logo = w.Find(L"logo")->GetPos();
  g.box = w.Find(L"box")->GetPos();
  g.cancel = w.Find(L"cancel")->GetPos();
  g.ok = w.Find(L"ok")->GetPos();
  g.box_height = w.Find(L"box")->GetFixedHeight();
  g.font_height = w.pm.GetFontInfo(0)->lf.height;
  // The skin sets selected="true" on the box; this confirms that the attribute arrived at each
  // DPI.
  EXPECT_TRUE(static_cast<COptionUI*>(w.Find(L"box")->GetInterface(L"Option"))->IsSelected());
  return g;
}

// Positions follow from the skin's numbers, so a change to kSkin has to be matched here. At 144
// DPI the scale is 150 and each size grows by half; at 120 it is still 100.
TEST(UikitLayout, SkinSizesScaleWithTheSystemDpi) {
  const Geometry a = Layout(96);
  EXPECT_EQ(a.window.right - a.window.left, 400);
  EXPECT_EQ(a.window.bottom - a.window.top, 300);
  EXPECT_EQ(a.title.left, 42);
  EXPECT_EQ(a.title.top, 28);
  // The right padding of 26 fixes the logo's right edge at 374, and its width of 223 puts the left
  // edge at 151. The title, having no width, takes what is left over.
  EXPECT_EQ(a.logo.right, 400 - 26);
  EXPECT_EQ(a.logo.left, 400 - 26 - 223);
  EXPECT_EQ(a.box.left, 32);
  // Below the header, 100 high, comes the box's own top padding of 4; its height of 24 comes from
  // BoxStyle.
  EXPECT_EQ(a.box.top, 104);
  EXPECT_EQ(a.box.bottom, 128);
  EXPECT_EQ(a.ok.right, 400 - 30);
  // The flexible control above pushes the bar to the bottom: 300 - 68 = 232, plus the button's top
  // padding of 16 gives 248.
  EXPECT_EQ(a.ok.top, 300 - 68 + 16);
  // The gap of 8 is the left padding of the ok button.
  EXPECT_EQ(a.cancel.right + 8, a.ok.left);
  EXPECT_EQ(a.font_height, -14);

  const Geometry b = Layout(144);
  EXPECT_EQ(b.window.right - b.window.left, 600);
  EXPECT_EQ(b.window.bottom - b.window.top, 450);
  EXPECT_EQ(b.title.left, 63);
  EXPECT_EQ(b.box.left, 48);
  EXPECT_EQ(b.box_height, 36);
  EXPECT_EQ(b.ok.right, 600 - 45);
  EXPECT_EQ(b.ok.bottom - b.ok.top, 45);
  EXPECT_EQ(b.font_height, -21);

  const Geometry c = Layout(120);  // 125 % draws at the skin's sizes
  EXPECT_EQ(c.window.right - c.window.left, 400);
  EXPECT_EQ(c.box.left, 32);
}

// The window starts at 96 DPI and gets one change to 144. Stored sizes, font, window rectangle and
// the two notifications are checked, then a DPI change that leaves the scale as it was.
TEST(UikitDpi, PerMonitorDpiChangeRescalesAndNotifiesInOrder) {
  DpiScope scope(96, 2);
  TestWindow w;
  ASSERT_NE(w.Create(0, L"t", WS_POPUP, 0, 0, 0), 0u);
  EXPECT_EQ(w.pm.GetDpi(), 96);
  ASSERT_EQ(w.Find(L"box")->GetPadding().left, 32);
  // The window moves onto a 144-DPI monitor.
  pw::set_screen_dpi_for_testing(144);
  // 600 by 450, the skin's 400 by 300 at scale 150, with its corner at 100,100. The window has to
  // take over this rectangle, position included.
  RECT suggested{100, 100, 700, 550};
  w.SendMessage(WM_DPICHANGED, (144u << 16) | 144u, reinterpret_cast<intptr_t>(&suggested));
  EXPECT_EQ(w.pm.GetDpi(), 144);
  EXPECT_EQ(w.pm.GetScale(), 150);
  CControlUI* box = w.Find(L"box");
  EXPECT_EQ(box->GetPadding().left, 48);
  EXPECT_EQ(box->GetFixedHeight(), 36);
  EXPECT_EQ(static_cast<CLabelUI*>(box)->GetTextPadding().left, 36);
  // 223 * 1.5 is 334.5, rounded to 335.
  EXPECT_EQ(w.Find(L"logo")->GetFixedWidth(), 335);
  EXPECT_EQ(w.pm.GetFontInfo(0)->lf.height, -21);
  RECT wr;
  pw::window_rect(w.GetHWND(), &wr);
  EXPECT_EQ(wr.right - wr.left, 600);
  EXPECT_EQ(wr.left, 100);
  ASSERT_EQ(w.notes.size(), 2u);
  EXPECT_EQ(w.notes[0], L"dpi_changing:root");
  EXPECT_EQ(w.notes[1], L"dpi_changed:root");
  // The new DPI is in the high word and the old one in the low word.
  EXPECT_EQ(w.wparams[0], (144u << 16) | 96u);
  // 144 -> 168 is a change of scale; 144 -> 160 is not.
  w.notes.clear();
  // 160 DPI rounds to 167 %, which gives 150 just as 144 does. The message is then ignored
  // altogether: no notification, and the manager keeps 144 as its DPI.
  w.SendMessage(WM_DPICHANGED, (160u << 16) | 160u, reinterpret_cast<intptr_t>(&suggested));
  EXPECT_TRUE(w.notes.empty());
  EXPECT_EQ(w.pm.GetDpi(), 144);
}

// Sends the same message at awareness level 1, where conversions use the fixed system scale;
// neither the manager's DPI nor a stored size may move.
TEST(UikitDpi, SystemAwareWindowsIgnoreDpiChanges) {
  DpiScope scope(96);
  TestWindow w;
  ASSERT_NE(w.Create(0, L"t", WS_POPUP, 0), 0u);
  RECT suggested{0, 0, 600, 450};
  w.SendMessage(WM_DPICHANGED, (144u << 16) | 144u, reinterpret_cast<intptr_t>(&suggested));
  EXPECT_EQ(w.pm.GetDpi(), 96);
  EXPECT_EQ(w.Find(L"box")->GetPadding().left, 32);
  EXPECT_TRUE(w.notes.empty());
}

// Follows three windows through attaching, broadcasting, changing parents and destruction. The
// lists keep the order of attaching, which the comparisons rely on.
TEST(UikitDpi, ParentAndChildRegistry) {
  DpiScope scope(96);
  TestWindow parent, child, other;
  ASSERT_NE(parent.Create(0, L"p", WS_POPUP, 0), 0u);
  ASSERT_NE(child.Create(0, L"c", WS_POPUP, 0), 0u);
  ASSERT_NE(other.Create(0, L"o", WS_POPUP, 0), 0u);
  child.AttachDpiParent(parent.GetHWND(), 144);
  other.AttachDpiParent(parent.GetHWND(), 96);
  EXPECT_EQ(child.GetDpiParent(), parent.GetHWND());
  EXPECT_EQ(parent.GetDpiChildren(), (std::vector<hwnd>{child.GetHWND(), other.GetHWND()}));
  // A broadcast reaches each registered child.
  parent.BroadcastDpi(192);
  EXPECT_EQ(child.GetDpi(), 192);
  EXPECT_EQ(other.GetDpi(), 192);
  // Moving to another parent leaves the old one's list.
  other.AttachDpiParent(child.GetHWND(), 96);
  // Now a chain: other hangs below child, and child below parent.
  EXPECT_EQ(parent.GetDpiChildren(), (std::vector<hwnd>{child.GetHWND()}));
  EXPECT_EQ(child.GetDpiChildren(), (std::vector<hwnd>{other.GetHWND()}));
  // A child that goes away leaves its parent's list; a parent that goes away tells its children.
  const hwnd child_handle = child.GetHWND();
  // child is in the middle of the chain, so destroying it tests both directions at once: it has to
  // leave parent's list and release other.
  pw::destroy_window(child_handle);
  EXPECT_TRUE(parent.GetDpiChildren().empty());
  EXPECT_EQ(other.GetDpiParent(), 0u);
  // The broadcast above had set 192. A departing parent resets its children to 96.
  EXPECT_EQ(other.GetDpi(), 96);
}

TEST(UikitInput, ClicksSelectionsTabEnterAndEscape) {
  DpiScope scope(96);
  TestWindow w;
  ASSERT_NE(w.Create(0, L"t", WS_POPUP, 0), 0u);
  w.ShowWindow();
  // Clicks are aimed five pixels inside a control's laid-out position, so the test does not depend
  // on the skin's numbers.
  const RECT ok = w.Find(L"ok")->GetPos();
  const RECT box = w.Find(L"box")->GetPos();
  w.PostMessage(pw::WM_LBUTTONDOWN, 1, Lp(ok.left + 5, ok.top + 5));
  w.PostMessage(pw::WM_LBUTTONUP, 0, Lp(ok.left + 5, ok.top + 5));
  // Pressed on the button, released outside: no click.
  w.PostMessage(pw::WM_LBUTTONDOWN, 1, Lp(ok.left + 5, ok.top + 5));
  w.PostMessage(pw::WM_LBUTTONUP, 0, Lp(1, 1));
  w.PostMessage(pw::WM_LBUTTONDOWN, 1, Lp(box.left + 5, box.top + 5));
  w.PostMessage(pw::WM_LBUTTONUP, 0, Lp(box.left + 5, box.top + 5));
  // Posted messages have no effect until here; all three press and release pairs run in the order
  // they were posted.
  Pump();
  std::vector<std::wstring> clicks;
  for (const auto& n : w.notes) {
    // rfind with position 0 tests for a prefix. Other notification types are skipped, so the test
    // does not depend on them.
    if (n.rfind(L"click", 0) == 0 || n.rfind(L"selectchanged", 0) == 0) clicks.push_back(n);
  }
  // Two clicks from three presses: the one released at 1,1 leaves no entry. For the box, the click
  // comes before the change of selection.
  EXPECT_EQ(clicks, (std::vector<std::wstring>{L"click:ok", L"click:box", L"selectchanged:box"}));
  // The skin starts with the box selected, so one click clears it.
  EXPECT_FALSE(static_cast<CCheckBoxUI*>(w.Find(L"box"))->GetCheck());
  EXPECT_GT(w.pm.GetPaintCount(), 0);

  // The pre-translation: Tab moves the focus along the tab stops, Enter and Escape notify.
  w.notes.clear();
  // One message structure is reused and handed straight to the pre-translation, without going
  // through the queue.
  pw::msg m;
  m.window = w.GetHWND();
  m.message = WM_KEYDOWN;
  m.wparam = VK_TAB;
  ASSERT_EQ(w.pm.GetFocus(), w.Find(L"box"));  // the last click took the focus
  EXPECT_TRUE(CPaintManagerUI::TranslateMessage(&m));
  EXPECT_EQ(w.pm.GetFocus(), w.Find(L"cancel"));
  EXPECT_TRUE(CPaintManagerUI::TranslateMessage(&m));
  EXPECT_EQ(w.pm.GetFocus(), w.Find(L"ok"));
  EXPECT_TRUE(CPaintManagerUI::TranslateMessage(&m));
  EXPECT_EQ(w.pm.GetFocus(), w.Find(L"box"));  // around again
  // The fourth Tab goes from box to cancel again, which is why the Enter below reports cancel as
  // its sender.
  EXPECT_TRUE(CPaintManagerUI::TranslateMessage(&m));
  m.wparam = VK_RETURN;
  EXPECT_TRUE(CPaintManagerUI::TranslateMessage(&m));
  EXPECT_EQ(w.notes.back(), L"dialogidok:cancel");
  m.wparam = 'A';
  // A key the pre-translation does not use is reported as not taken.
  EXPECT_FALSE(CPaintManagerUI::TranslateMessage(&m));
}

// A text with two links, the second in the underlined font 2, broken over lines.
const char kLinkSkin[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<Window size="400,300">
  <Font id="1" name="Segoe UI" size="14"/>
  <Font id="2" name="Segoe UI" size="14" underline="true"/>
  <VerticalLayout bkcolor="#FFFFFFFF">
    <Text name="links" showhtml="true" font="1" height="120" padding="10,10,0,0" width="150"/>
  </VerticalLayout>
</Window>)";

// Wrapping, hit testing and the font of a link are checked on one text. Link rectangles and mouse
// points are in the same coordinates, so a rectangle's centre can be clicked directly.
TEST(UikitInput, LinksAreHitByTheirPlaceAndNotifyTheirIndex) {
  DpiScope scope(96);
  TestWindow w(kLinkSkin);
  ASSERT_NE(w.Create(0, L"t", WS_POPUP, 0), 0u);
  w.ShowWindow();
  auto* text = static_cast<CTextUI*>(w.Find(L"links"));
  text->SetText(L"Read {a}the terms{/a} and also {f 2}{a}privacy{/a}{/f}, then go on.");
  // The text was set after the window was created; laying out now brings the link rectangles up to
  // date before they are read.
  w.pm.UpdateLayoutNow();
  Pump();
  ASSERT_EQ(text->GetLinkCount(), 2);
  const RECT first = text->GetLinkRect(0), second = text->GetLinkRect(1);
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  // Valid indexes are 0 and 1; one past the end gives an empty rectangle.
  EXPECT_TRUE(text->GetLinkRect(2).empty());
  // 150 pixels do not hold the sentence: the second link is on a later line.
  EXPECT_GT(second.top, first.top);
  const RECT item = text->GetPos();
  EXPECT_LE(second.right, item.right);
  // The height measured at the same width has to reach past the top of the second link, so
  // measuring breaks the lines as well.
  EXPECT_GT(text->MeasureText(150, 9999).cy, second.top - item.top);

  // Presses and releases at the same point and pumps at once, so the notifications follow the
  // order of the calls.
  auto click = [&](int x, int y) {
    w.PostMessage(pw::WM_LBUTTONDOWN, 1, Lp(x, y));
    w.PostMessage(pw::WM_LBUTTONUP, 0, Lp(x, y));
    Pump();
  };
  // Both lists are cleared, as the loop below pairs them by index.
  w.notes.clear();
  w.wparams.clear();
  click((second.left + second.right) / 2, (second.top + second.bottom) / 2);
  click((first.left + first.right) / 2, (first.top + first.bottom) / 2);
  click(item.left + 2, (first.top + first.bottom) / 2);  // "Read": no link
  std::vector<uintptr_t> links;
  for (size_t i = 0; i < w.notes.size(); ++i)
    if (w.notes[i] == L"link:links") links.push_back(w.wparams[i]);
  // The second link was clicked first, hence 1 before 0; the click on plain text adds nothing.
  EXPECT_EQ(links, (std::vector<uintptr_t>{1, 0}));

  // Font 2 is underlined: a dark row runs under the whole second link; the first link (the
  // text's own font) has none under it.
  w.pm.Invalidate(RECT{0, 0, 400, 300});
  Pump();
  std::vector<uint32_t> px;
  int32_t width = 0, height = 0;
  ASSERT_TRUE(pw::window_pixels(w.GetHWND(), &px, &width, &height));
  // Looks through the lowest six rows of a rectangle for one that is dark almost from edge to
  // edge. Two pixels may be missing; letters alone leave larger gaps, so only an underline passes.
  auto solid_row = [&](const RECT& r) {
    for (int y = r.bottom - 6; y < r.bottom; ++y) {
      int dark = 0;
      // The pixels lie row by row, and the low byte is enough to tell dark text from the white
      // background.
      for (int x = r.left; x < r.right; ++x) dark += (px[size_t(y) * width + x] & 0xFF) < 0x80;
      if (dark >= r.right - r.left - 2) return true;
    }
    return false;
  };
  EXPECT_TRUE(solid_row(second));
  EXPECT_FALSE(solid_row(first));
}

// Two edit boxes: a password box with a native background colour and a limit, and a read-only one.
const char kEditSkin[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<Window size="400,200">
  <VerticalLayout bkcolor="#FFF0F0F0">
    <Edit name="secret" password="true" nativebkcolor="#FFE0F0FF" maxchar="6" height="30" padding="10,10,10,0" bordersize="1" bordercolor="#FF808080" textpadding="4,2,4,2"/>
    <Edit name="fixed" readonly="true" text="fixed" height="30" padding="10,10,10,0"/>
  </VerticalLayout>
</Window>)";

// The kit draws the box, while a native Edit child holds the text. The test follows creation,
// position, visibility, typing, colour and text set by the program, comparing both sides wherever
// the text changes.
TEST(UikitInput, EditBoxesKeepTheirTextInNativeEditWindows) {
  DpiScope scope(96);
  TestWindow w(kEditSkin);
  ASSERT_NE(w.Create(0, L"t", WS_POPUP, 0), 0u);
  w.ShowWindow();
  Pump();
  auto* secret = static_cast<CEditUI*>(w.Find(L"secret"));
  auto* fixed = static_cast<CEditUI*>(w.Find(L"fixed"));
  const pw::hwnd native = secret->GetNativeWindow();
  ASSERT_NE(native, 0u);
  std::string cls;
  ASSERT_TRUE(pw::class_name(native, &cls));
  EXPECT_EQ(cls, "Edit");
  EXPECT_EQ(pw::get_parent(native), w.GetHWND());
  EXPECT_TRUE(pw::style(native) & pw::ES_PASSWORD);
  EXPECT_TRUE(pw::style(fixed->GetNativeWindow()) & pw::ES_READONLY);
  EXPECT_FALSE(pw::is_visible(native));  // shown only while the box has the focus
  // The native window covers the box inside its padding.
  pw::rect nr, wr;
  pw::window_rect(native, &nr);
  pw::window_rect(w.GetHWND(), &wr);
  const RECT pos = secret->GetPos();
  // The insets are the skin's textpadding of 4,2,4,2; at scale 100 they apply unchanged.
  EXPECT_EQ(nr.left - wr.left, pos.left + 4);
  EXPECT_EQ(nr.top - wr.top, pos.top + 2);
  EXPECT_EQ(nr.right - wr.left, pos.right - 4);

  // A click gives the focus; posted characters go through the native window, which keeps the
  // limit; each change is a "textchanged".
  w.notes.clear();
  const RECT fr = fixed->GetPos();
  w.PostMessage(pw::WM_LBUTTONDOWN, 1, Lp(pos.left + 5, pos.top + 5));
  w.PostMessage(pw::WM_LBUTTONUP, 0, Lp(pos.left + 5, pos.top + 5));
  // The characters are posted to the kit window, not to the native one, so they test the
  // forwarding too. The \b is a backspace: "pa" shrinks to "p" and "ass-w" follows, which fills
  // the limit of 6; o, r and d are refused.
  for (wchar_t c : std::wstring(L"pa\bass-word")) w.PostMessage(WM_CHAR, c, 0);
  Pump();
  EXPECT_TRUE(pw::is_visible(native));
  EXPECT_EQ(secret->GetText(), L"pass-w");
  wchar_t buf[16] = {};
  // WM_GETTEXT returns the number of characters copied, without the terminator.
  EXPECT_EQ(pw::send_message(native, pw::WM_GETTEXT, 16, reinterpret_cast<intptr_t>(buf)), 6);
  EXPECT_EQ(std::wstring(buf), L"pass-w");
  int changes = 0;
  for (const auto& n : w.notes) changes += n == L"textchanged:secret";
  EXPECT_EQ(changes, 8);  // p, a, backspace, a, s, s, -, w; the three past the limit change nothing
  // The native window's background is the box's native colour (the parent's WM_CTLCOLOREDIT).
  std::vector<uint32_t> px;
  int32_t width = 0, height = 0;
  ASSERT_TRUE(pw::window_pixels(native, &px, &width, &height));
  // The corner pixel lies outside the text, so it shows the plain background: nativebkcolor
  // without its alpha byte.
  EXPECT_EQ(px[0] & 0xFFFFFFu, 0xE0F0FFu);
  // The read-only box refuses typing; the focus moving away hides the password box's window.
  w.PostMessage(pw::WM_LBUTTONDOWN, 1, Lp(fr.left + 5, fr.top + 5));
  w.PostMessage(pw::WM_LBUTTONUP, 0, Lp(fr.left + 5, fr.top + 5));
  // By now the click above has moved the focus to the read-only box, so this character goes there.
  w.PostMessage(WM_CHAR, L'x', 0);
  Pump();
  EXPECT_FALSE(pw::is_visible(native));
  EXPECT_EQ(fixed->GetText(), L"fixed");
  // Text set by the program reaches the native window without a "textchanged"; clearing empties both.
  w.notes.clear();
  secret->SetText(L"abc");
  EXPECT_EQ(pw::send_message(native, pw::WM_GETTEXTLENGTH, 0, 0), 3);
  secret->ClearText();
  EXPECT_EQ(pw::send_message(native, pw::WM_GETTEXTLENGTH, 0, 0), 0);
  EXPECT_EQ(secret->GetText(), L"");
  EXPECT_TRUE(w.notes.empty());
}

// The result travels from Escape through the pre-translation to "dialogidcancel", on to Notify,
// which calls Close(2), and back out of ShowModal.
TEST(UikitModal, EscapeClosesTheModalLoopWithItsResult) {
  DpiScope scope(96);
  TestWindow w;
  // Kept in a variable, because it is needed after the window has been destroyed.
  const hwnd handle = w.Create(0, L"t", WS_POPUP, 0);
  ASSERT_NE(handle, 0u);
  w.CenterWindow();
  RECT wr;
  pw::window_rect(w.GetHWND(), &wr);
  // The headless screen is 1920 pixels wide and the skin 400, so the left edge is at 760.
  EXPECT_EQ(wr.left, (1920 - 400) / 2);
  // Posted before the modal loop starts; the loop finds it waiting and ends by itself, without
  // which ShowModal would block the test.
  w.PostMessage(WM_KEYDOWN, VK_ESCAPE, 0);
  EXPECT_EQ(w.ShowModal(), 2u);
  EXPECT_FALSE(pw::is_window(handle));  // the default handling of WM_CLOSE destroyed it
}

// Records the id of each timer event it receives and passes the event on to the label.
class TimerLabel : public CLabelUI {
 public:
  void DoEvent(TEventUI& e) override {
    if (e.Type == UIEVENT_TIMER) ticks.push_back(e.wParam);
    CLabelUI::DoEvent(e);
  }
  std::vector<uintptr_t> ticks;
};

TEST(UikitTimer, KitTimersRunOnTheFakeClock) {
  // Set up before the window and its timer, so that no real time enters the test.
  plat::clock::fake_clock clock;
  DpiScope scope(96);
  TestWindow w;
  ASSERT_NE(w.Create(0, L"t", WS_POPUP, 0), 0u);
  // The container takes the label over, so the test does not delete it.
  auto* label = new TimerLabel;
  static_cast<CContainerUI*>(w.pm.GetRoot())->Add(label);
  ASSERT_TRUE(w.pm.SetTimer(label, 7, 100));
  Pump();
  // Pumping alone must not fire the timer; the clock has not moved yet.
  EXPECT_TRUE(label->ticks.empty());
  clock.advance_ms(100);
  Pump();
  // The event carries the id 7 that was given to SetTimer, not the id of the window's timer behind
  // it.
  EXPECT_EQ(label->ticks, (std::vector<uintptr_t>{7}));
  EXPECT_TRUE(w.pm.KillTimer(label, 7));
  // Time for three more periods; the count staying at 1 shows that the timer is really gone.
  clock.advance_ms(300);
  Pump();
  EXPECT_EQ(label->ticks.size(), 1u);
}

}  // namespace
