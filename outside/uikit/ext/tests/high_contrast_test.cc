// The high-contrast state: the system's flag and role colours, the refresh on the system's
// messages by Windows version, the notification and the root's hook, and the colours labels
// take from a highlighted container around them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "outside/uikit/ext/ext_test_support.h"
#include "outside/uikit/ext/high_contrast.h"
#include "platform/os/os.h"

namespace pw = plat::win;
using namespace DuiLib;
using uikit_ext_test::Skin;
using uikit_ext_test::SkinWindow;

namespace {

plat::os::identity_t Windows(uint32_t major, uint32_t minor, uint16_t build) {
  plat::os::identity_t id;
  id.version = {major, minor, build};
  id.reported = id.version;
  return id;
}

void SetHighContrast(bool on, uint32_t send = pw::SPIF_SENDCHANGE) {
  pw::high_contrast hc;
  hc.size = 12;
  hc.flags = on ? pw::HCF_HIGHCONTRASTON : 0;
  ASSERT_TRUE(pw::system_parameters_info(pw::SPI_SETHIGHCONTRAST, hc.size, &hc, send));
}

void SetSysColor(int index, uint32_t colorref) { ASSERT_TRUE(pw::set_sys_colors(1, &index, &colorref)); }

// Every test starts from the default scheme, high contrast off and the program's switch off.
class HighContrast : public ::testing::Test {
 protected:
  void SetUp() override {
    pw::reset_system_colors_for_testing();
    HighContrastState::Get()->SetEnabled(false);
    HighContrastState::Get()->Refresh();
  }
  void TearDown() override {
    HighContrastState::SetUnavailableForTesting(false);
    pw::reset_system_colors_for_testing();
    HighContrastState::Get()->SetEnabled(false);
    HighContrastState::Get()->Refresh();
  }
};

TEST_F(HighContrast, StateReadsTheFlagAndTheNineRolesWithBlackKeptDistinct) {
  HighContrastState* s = HighContrastState::Get();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s, HighContrastState::Get());
  EXPECT_FALSE(s->IsSystemOn());
  // The default scheme: window text is black, stored as 0xFF010101; the window is white.
  EXPECT_EQ(s->GetColor(kHighContrastWindowText), 0xFF010101u);
  EXPECT_EQ(s->GetColor(kHighContrastWindow), 0xFFFFFFFFu);
  EXPECT_EQ(s->GetColor(kHighContrastHighlight), 0xFF0078D7u);
  EXPECT_EQ(s->GetColor(kHighContrastHotLight), 0xFF0066CCu);
  EXPECT_EQ(s->GetColor(9), 0u);
  EXPECT_EQ(s->GetColor(-1), 0u);

  SetHighContrast(true, 0);
  SetSysColor(pw::COLOR_HIGHLIGHT, pw::rgb(0x11, 0x22, 0x33));
  EXPECT_FALSE(s->IsSystemOn());  // nothing read until refreshed
  s->Refresh();
  EXPECT_TRUE(s->IsSystemOn());
  EXPECT_FALSE(s->IsActive());  // the program's switch is off
  EXPECT_FALSE(IsHighContrastActive());
  EXPECT_EQ(s->GetColor(kHighContrastHighlight), 0xFF112233u);
  s->SetEnabled(true);
  EXPECT_TRUE(s->IsActive());
  EXPECT_TRUE(IsHighContrastActive());
  EXPECT_EQ(GetHighContrastColor(kHighContrastHighlight), 0xFF112233u);

  // Without a state: never active, no colours.
  HighContrastState::SetUnavailableForTesting(true);
  EXPECT_EQ(HighContrastState::Get(), nullptr);
  EXPECT_FALSE(IsHighContrastActive());
  EXPECT_EQ(GetHighContrastColor(kHighContrastHighlight), 0u);
}

TEST_F(HighContrast, ColourFormatHelpers) {
  EXPECT_EQ(ArgbFromColorRef(pw::rgb(0x11, 0x22, 0x33), 0x80), 0x80112233u);
  EXPECT_EQ(ArgbFromColorRef(0), 0xFF000000u);
  EXPECT_EQ(ColorRefFromArgb(0xFF112233u), pw::rgb(0x11, 0x22, 0x33));
  EXPECT_EQ(ColorRefFromArgb(ArgbFromColorRef(0x00ABCDEF)), 0x00ABCDEFu);
}

// A root whose high-contrast hook counts its calls.
class HookRoot : public CVerticalLayoutUI {
 public:
  void OnHighContrastChanged() override { ++calls; }
  int calls = 0;
};

const char kLabelSkin[] = R"(<VerticalLayout name="root" bkcolor="#FFFFFFFF">
  <Label name="plain" height="40" text="HHHH" font="1" textcolor="#FF0000FF"/>
  <ListContainerElement name="item" height="40" highcontrast_enablesnyctextcolor="TRUE">
    <Label name="inner" text="HHHH" font="1" textcolor="#FF0000FF"/>
  </ListContainerElement>
  <ListContainerElement name="item2" height="40">
    <Label name="inner2" text="HHHH" font="1" textcolor="#FF0000FF"/>
  </ListContainerElement>
</VerticalLayout>)";

std::string LabelSkin() {
  return Skin(200, 120, std::string("<Font id=\"1\" name=\"DejaVu Sans\" size=\"28\" bold=\"true\"/>") + kLabelSkin);
}

// Whether any pixel of the control's rectangle has exactly that colour (0xRRGGBB).
bool Shows(SkinWindow& w, const std::vector<uint32_t>& px, const wchar_t* name, uint32_t rgb) {
  const RECT r = w.Find(name)->GetPos();
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x)
      if (w.Pixel(px, x, y) == rgb) return true;
  return false;
}

TEST_F(HighContrast, Windows10RefreshesOnTheSettingChangeAndTellsTheControls) {
  plat::os::scoped_identity os(Windows(10, 0, 19045));
  SkinWindow w(LabelSkin());
  ASSERT_TRUE(w.Open());
  auto* root = new HookRoot;
  root->SetName(L"root");
  w.pm.AttachDialog(root);

  // The switch is off (the installer's case): the state follows the system all the same.
  w.Pump();
  SetHighContrast(true);
  // Told at once (the window is this thread's): the whole window is to be drawn again.
  RECT update{};
  ASSERT_TRUE(pw::get_update_rect(w.GetHWND(), &update));
  RECT client{};
  pw::get_client_rect(w.GetHWND(), &client);
  EXPECT_EQ(update.right - update.left, client.right);
  EXPECT_EQ(update.bottom - update.top, client.bottom);
  w.Pump();
  EXPECT_EQ(w.Of(L"high_contrast_mode_changed"), std::vector<std::wstring>{L"root"});
  EXPECT_EQ(w.last.wParam, 0u);
  EXPECT_EQ(root->calls, 1);
  EXPECT_TRUE(HighContrastState::Get()->IsSystemOn());
  // The colour change that came with it is not what Windows 10 listens to.
  SetSysColor(pw::COLOR_HIGHLIGHT, pw::rgb(1, 2, 3));
  w.Pump();
  EXPECT_EQ(w.Of(L"high_contrast_mode_changed").size(), 1u);
  // A wallpaper change refreshes too; another setting does not.
  ASSERT_TRUE(pw::system_parameters_info(pw::SPI_SETDESKWALLPAPER, 0, nullptr, pw::SPIF_SENDCHANGE));
  w.Pump();
  EXPECT_EQ(w.Of(L"high_contrast_mode_changed").size(), 2u);
  EXPECT_EQ(HighContrastState::Get()->GetColor(kHighContrastHighlight), 0xFF010203u);
  w.SendMessage(pw::WM_SETTINGCHANGE, 0x2F, 0);
  EXPECT_EQ(w.Of(L"high_contrast_mode_changed").size(), 2u);
  EXPECT_EQ(root->calls, 2);
}

TEST_F(HighContrast, BeforeWindows10TheColourChangeRefreshes) {
  plat::os::scoped_identity os(Windows(6, 3, 9600));
  SkinWindow w(LabelSkin());
  ASSERT_TRUE(w.Open());
  w.SendMessage(pw::WM_SETTINGCHANGE, pw::SPI_SETHIGHCONTRAST, 0);
  EXPECT_TRUE(w.Of(L"high_contrast_mode_changed").empty());
  // Switching high contrast on sends both; only the colour change counts here.
  SetHighContrast(true);
  w.Pump();
  EXPECT_EQ(w.Of(L"high_contrast_mode_changed").size(), 1u);
  EXPECT_TRUE(HighContrastState::Get()->IsSystemOn());
  SetSysColor(pw::COLOR_WINDOWTEXT, pw::rgb(9, 9, 9));
  w.Pump();
  EXPECT_EQ(w.Of(L"high_contrast_mode_changed").size(), 2u);
  EXPECT_EQ(HighContrastState::Get()->GetColor(kHighContrastWindowText), 0xFF090909u);
}

TEST_F(HighContrast, LabelsKeepSkinColoursUnlessActiveAndFollowAHighlightedListElement) {
  plat::os::scoped_identity os(Windows(10, 0, 19045));
  SetSysColor(pw::COLOR_WINDOWTEXT, pw::rgb(200, 0, 0));
  SetSysColor(pw::COLOR_HIGHLIGHTTEXT, pw::rgb(0, 200, 0));
  SkinWindow w(LabelSkin());
  ASSERT_TRUE(w.Open());
  auto* item = static_cast<CListContainerElementUI*>(w.Find(L"item"));
  auto* item2 = static_cast<CListContainerElementUI*>(w.Find(L"item2"));
  ASSERT_NE(item, nullptr);
  EXPECT_TRUE(item->IsSyncTextColorEnabled());  // "TRUE" counts, without regard to case
  item->Select(true);
  item2->Select(true);

  // System on, switch off: the skin's blue everywhere.
  SetHighContrast(true);
  w.Pump();
  auto px = w.Paint();
  EXPECT_TRUE(Shows(w, px, L"plain", 0x0000FF));
  EXPECT_TRUE(Shows(w, px, L"inner", 0x0000FF));
  EXPECT_FALSE(Shows(w, px, L"inner", 0x00C800));

  // Both on: a plain label in window text, the selected element's label in highlight text, the
  // element without the switch leaves its label in window text.
  HighContrastState::Get()->SetEnabled(true);
  px = w.Paint();
  EXPECT_TRUE(Shows(w, px, L"plain", 0xC80000));
  EXPECT_FALSE(Shows(w, px, L"plain", 0x0000FF));
  EXPECT_TRUE(Shows(w, px, L"inner", 0x00C800));
  EXPECT_TRUE(Shows(w, px, L"inner2", 0xC80000));
  EXPECT_FALSE(Shows(w, px, L"inner2", 0x00C800));
  // Not highlighted any more: the provider gives nothing, the label's own role applies.
  item->Select(false);
  px = w.Paint();
  EXPECT_TRUE(Shows(w, px, L"inner", 0xC80000));
  // A control that opted out keeps its skin colour.
  w.Find(L"plain")->SetHighContrastOptOut(true);
  px = w.Paint();
  EXPECT_TRUE(Shows(w, px, L"plain", 0x0000FF));
}

TEST_F(HighContrast, ProviderColourByKindAndAttachSkipsHiddenAndNonLabels) {
  struct Provider : CHighContrastStateProvider {
    bool IsHighContrastHighlighted() const override { return lit; }
    int GetHighContrastKind() const override { return kind; }
    void AttachHighContrastProvider() override {}
    static void Attach(CControlUI* root, CHighContrastStateProvider* p) { AttachProviderToDescendants(root, p); }
    bool lit = true;
    int kind = 0;
  } p;
  SetSysColor(pw::COLOR_HIGHLIGHT, pw::rgb(1, 1, 1));
  SetSysColor(pw::COLOR_HIGHLIGHTTEXT, pw::rgb(2, 2, 2));
  HighContrastState::Get()->Refresh();
  CHighContrastStateColorUser user;
  EXPECT_EQ(user.GetHighContrastProviderColor(true), 0u);  // no provider
  user.SetHighContrastStateProvider(&p);
  EXPECT_EQ(user.GetHighContrastProviderColor(true), 0xFF020202u);
  EXPECT_EQ(user.GetHighContrastProviderColor(false), 0u);
  p.kind = 1;
  EXPECT_EQ(user.GetHighContrastProviderColor(true), 0xFF010101u);
  p.kind = 2;
  EXPECT_EQ(user.GetHighContrastProviderColor(true), 0u);
  p.kind = 1;
  p.lit = false;
  EXPECT_EQ(user.GetHighContrastProviderColor(true), 0u);

  CVerticalLayoutUI root;
  auto* shown = new CLabelUI;
  auto* hidden = new CLabelUI;
  hidden->SetVisible(false);
  auto* box = new CHorizontalLayoutUI;
  auto* deep = new CButtonUI;  // a button is a label too
  auto* plain = new CControlUI;
  auto* rich = new CRichEditUI;
  box->Add(deep);
  root.Add(shown);
  root.Add(hidden);
  root.Add(box);
  root.Add(plain);
  root.Add(rich);
  Provider::Attach(&root, nullptr);
  EXPECT_EQ(shown->GetHighContrastStateProvider(), nullptr);
  Provider::Attach(nullptr, &p);
  Provider::Attach(&root, &p);
  EXPECT_EQ(shown->GetHighContrastStateProvider(), &p);
  EXPECT_EQ(hidden->GetHighContrastStateProvider(), nullptr);
  EXPECT_EQ(deep->GetHighContrastStateProvider(), &p);
  EXPECT_EQ(plain->GetHighContrastColorUser(), nullptr);
  EXPECT_EQ(rich->GetHighContrastStateProvider(), &p);
}

}  // namespace
