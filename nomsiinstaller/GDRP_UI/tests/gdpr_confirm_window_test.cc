// The consent window and the room options on a sandbox machine: the window's geometry at two
// resolutions, its flows from posted input (Continue, the console user's name, the password
// check, Apply, Cancel, Escape, Enter, the logo's double click), the options' order and logging
// on the command-line path, and the UI start-up object.
#include "nomsiinstaller/GDRP_UI/gdpr_confirm_window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include <string>
#include <vector>

#include "nomsiinstaller/GDRP_UI/installer_window.h"
#include "nomsiinstaller/GDRP_UI/window_test_support.h"
#include "nomsiinstaller/language.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "platform/win/win_testing.h"
#include "tools/testing/env.h"
#include "tools/testing/files.h"
#include "tools/testing/peer.h"
#include "tools/testing/wait.h"
#include "tools/testing/xvfb.h"

namespace pw = plat::win;
namespace reg = plat::registry;
using namespace installer;
using namespace DuiLib;
using installer::testing::MousePos;
using installer::testing::Pump;

namespace {

// crypt hash (SHA-512, salt "s4ndb0x") of "Corr3ct horse".
constexpr const char* kHash =
    "$6$s4ndb0x$DoWEzJd5KZ.aR7WDPomNc4jTiCgXldqwmL9tZMP9Mz/HgkJ3mY9FmerC6AJJIYsrFHbbp34J2nQoRcNSiUzm9.";
constexpr const char* kWinlogon = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon";
constexpr const char* kLogonUI = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Authentication\\LogonUI";

class Consent : public installer::testing::SandboxFixture {
 protected:
  void Customise(tqn::sandbox::machine_builder* b) override {
    b->computer_name("ROOM-PC");
    if (with_powercfg_) b->powercfg(SANDBOX_PROGRAM);
    tqn::sandbox::user_entry alice = *b->find("alice");
    alice.password_hash = kHash;
    b->user(alice);
    tqn::sandbox::user_entry room;
    room.key = "room";
    room.sid = "S-1-5-21-1004336348-1177238915-682003330-1010";
    room.password_hash = kHash;
    b->user(room);
  }
  void TearDown() override {
    window_.reset();
    if (dpi_started_) DpiSupport::Stop();
    pw::set_screen_dpi_for_testing(0);
    SandboxFixture::TearDown();
  }
  void Make(int dpi = 96) {
    pw::set_screen_dpi_for_testing(dpi);
    if (!dpi_started_) DpiSupport::Start();
    dpi_started_ = true;
    window_ = std::make_unique<CGDPRConfirmWindow>();
    ASSERT_NE(window_->Create(0, LoadResString(8001), WS_POPUPWINDOW | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_DLGFRAME,
                              WS_EX_WINDOWEDGE, 0, 0, 0, 0),
              0u);
    window_->CenterWindow();
    window_->ShowWindow();
    Pump();
  }
  template <typename T = CControlUI>
  T* Find(const wchar_t* name) {
    return static_cast<T*>(window_->GetPaintManager()->FindControl(name));
  }
  void Click(const wchar_t* name) {
    const RECT r = Find(name)->GetPos();
    const intptr_t at = MousePos((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    window_->PostMessage(pw::WM_LBUTTONDOWN, 1, at);
    window_->PostMessage(pw::WM_LBUTTONUP, 0, at);
  }
  void Type(const wchar_t* name, const std::wstring& text) {
    Click(name);
    for (wchar_t c : text) window_->PostMessage(WM_CHAR, static_cast<uintptr_t>(c), 0);
  }
  void Key(uintptr_t vk) { window_->PostMessage(WM_KEYDOWN, vk, 0); }
  std::string Value(const char* path, const char* name) {
    reg::key_t k;
    if (reg::open_key(reg::hive::local_machine, path, reg::key_read | reg::key_wow64_64, &k) != 0) return "<no key>";
    std::string v;
    return reg::query_string(k, name, 4096, &v) == 0 ? v : "<none>";
  }
  void SetValue(const char* path, const char* name, const std::string& v) {
    reg::system_scope system;
    reg::key_t k;
    ASSERT_EQ(reg::create_key(reg::hive::local_machine, path, reg::key_all_access | reg::key_wow64_64, &k, nullptr), 0);
    std::string bytes = plat::text::utf8_to_utf16le(v);
    bytes.append(2, '\0');
    ASSERT_EQ(reg::set_value(k, name, reg::reg_sz, bytes.data(), bytes.size()), 0);
  }
  // Lines of the log that begin with the prefix, from the prefix on.
  std::vector<std::string> LogLines(const std::string& prefix) {
    std::vector<std::string> out;
    const std::string log = Log();
    size_t at = 0;
    while ((at = log.find(prefix, at)) != std::string::npos) {
      const size_t end = log.find('\n', at);
      out.push_back(log.substr(at, end - at));
      at = end;
    }
    return out;
  }

  std::unique_ptr<CGDPRConfirmWindow> window_;
  bool with_powercfg_ = true;
  bool dpi_started_ = false;
};

// A machine without powercfg: the power options fail.
class ConsentNoPowercfg : public Consent {
 protected:
  void SetUp() override {
    with_powercfg_ = false;
    Consent::SetUp();
  }
};

TEST_F(Consent, GeometryAtTwoResolutions) {
  for (int dpi : {96, 144}) {
    SCOPED_TRACE(dpi);
    Make(dpi);
    const int s = dpi == 96 ? 100 : 150;
    auto px = [s](int v) { return MulDiv(v, s, 100); };
    RECT wr;
    pw::window_rect(window_->GetHWND(), &wr);
    EXPECT_EQ(wr.right - wr.left, px(750));
    EXPECT_EQ(wr.bottom - wr.top, px(610));
    EXPECT_EQ(Find(L"lb_setup_title")->GetParent()->GetHeight(), px(100));
    EXPECT_EQ(Find(L"lb_setup_title")->GetPos().left, px(42));
    const RECT logo = Find(L"image_orva_logo")->GetPos();
    EXPECT_EQ(logo.right, px(750) - px(26));
    EXPECT_EQ(logo.right - logo.left, px(223));
    // The description's label is exactly as high as its text.
    auto* license = Find<CLabelUI>(L"lb_setup_lisence");
    EXPECT_EQ(license->GetText(), LoadResString(8007));
    const SIZE text = license->MeasureText(px(750) - px(80) - px(80), 9999);
    EXPECT_GT(text.cy, px(40));
    EXPECT_EQ(license->GetHeight(), text.cy);
    EXPECT_FALSE(Find(L"btn_term_service")->IsVisible());
    EXPECT_FALSE(Find(L"panel_sys_config_setting")->IsVisible());
    // The buttons sit right-aligned in the 68-pixel bar.
    const RECT ok = Find(L"btn_continue")->GetPos(), cancel = Find(L"btn_cancel")->GetPos();
    EXPECT_EQ(ok.right, px(750) - px(30));
    EXPECT_EQ(ok.top, px(610) - px(68) + px(16));
    EXPECT_EQ(ok.bottom - ok.top, px(30));
    EXPECT_EQ(cancel.right + px(8), ok.left);
    // The options panel: the nine boxes at the left padding, the labels as wide as the wider
    // text, the error line under the edit boxes.
    window_->PostMessage(WM_UI_CLICK, reinterpret_cast<uintptr_t>(Find(L"btn_continue")), 0);
    Pump();
    for (const wchar_t* name : {L"chk_disable_auto_lock_screen", L"chk_disable_relogin_on_wakeup", L"chk_control_Cortana",
                                L"chk_disable_push_notification", L"chk_disable_windows_auto_update",
                                L"chk_high_performance", L"chk_disable_hibernation", L"chk_set_never_sleep",
                                L"chk_set_never_turn_off_display"}) {
      EXPECT_EQ(Find(name)->GetPos().left, px(32)) << name;
      EXPECT_EQ(Find(name)->GetHeight(), px(24)) << name;
      EXPECT_TRUE(Find<CCheckBoxUI>(name)->GetCheck()) << name;
    }
    auto* user_label = Find<CLabelUI>(L"lb_user_name");
    auto* password_label = Find<CLabelUI>(L"lb_password");
    const int wider = std::max(user_label->MeasureText(9999, 9999).cx, password_label->MeasureText(9999, 9999).cx);
    EXPECT_EQ(user_label->GetWidth(), password_label->GetWidth());
    EXPECT_NEAR(user_label->GetWidth(), wider, 1);
    Find(L"lb_password_error")->SetVisible(true);
    window_->GetPaintManager()->UpdateLayoutNow();
    EXPECT_EQ(Find(L"lb_password_error")->GetPos().left, Find(L"edt_password")->GetPos().left);
    EXPECT_EQ(Find(L"edt_user_name")->GetPos().left, Find(L"edt_password")->GetPos().left);
    EXPECT_TRUE(Find(L"lb_hint_option_need_restart")->IsVisible());
    window_.reset();
    DpiSupport::Stop();
    dpi_started_ = false;
  }
}

TEST_F(Consent, ContinueThenTheRightPasswordAppliesAndCloses) {
  Make();
  EXPECT_EQ(Find(L"btn_continue")->GetText(), L"Continue");
  Click(L"btn_continue");
  Pump();
  EXPECT_TRUE(pw::is_window(window_->GetHWND()));
  EXPECT_EQ(window_->GetPanelType(), 1);
  EXPECT_EQ(Find(L"btn_continue")->GetText(), L"Apply and Continue");
  EXPECT_FALSE(Find(L"panel_gdpr_setting")->IsVisible());
  EXPECT_TRUE(Find(L"panel_sys_config_setting")->IsVisible());
  EXPECT_EQ(Find(L"edt_user_name")->GetText(), L"ROOM-PC\\alice");
  EXPECT_TRUE(Find<CEditUI>(L"edt_user_name")->IsReadOnly());
  Type(L"edt_user_name", L"x");  // read-only: typing changes nothing
  Type(L"edt_password", L"Corr3ct horse");
  Key(VK_RETURN);  // Enter does nothing
  Pump();
  EXPECT_TRUE(pw::is_window(window_->GetHWND()));
  EXPECT_EQ(Find(L"edt_user_name")->GetText(), L"ROOM-PC\\alice");
  EXPECT_EQ(Find(L"edt_password")->GetText(), L"Corr3ct horse");
  // The boxes are native edit windows of the consent window, in their modes.
  const pw::hwnd native = Find<CEditUI>(L"edt_password")->GetNativeWindow();
  std::string cls;
  ASSERT_TRUE(pw::class_name(native, &cls));
  EXPECT_EQ(cls, "Edit");
  EXPECT_EQ(pw::get_parent(native), window_->GetHWND());
  EXPECT_TRUE(pw::style(native) & pw::ES_PASSWORD);
  EXPECT_TRUE(pw::style(Find<CEditUI>(L"edt_user_name")->GetNativeWindow()) & pw::ES_READONLY);
  Click(L"btn_continue");
  EXPECT_EQ(window_->ShowModal(), 1u);
  EXPECT_EQ(Value(kWinlogon, "AutoAdminLogon"), "1");
  EXPECT_EQ(Value(kWinlogon, "DefaultUserName"), "alice");
  EXPECT_EQ(Value(kWinlogon, "DefaultDomainName"), "ROOM-PC");
  EXPECT_TRUE(window_->NeedRestart());
  const std::vector<std::string> applied = LogLines("StartConfig(): ");
  ASSERT_EQ(applied.size(), 10u) << Log();
  EXPECT_EQ(applied[0].rfind("StartConfig(): Enable high performance power plan", 0), 0u);
  EXPECT_EQ(applied[1].rfind("StartConfig(): Enable Windows auto login", 0), 0u);
  EXPECT_EQ(applied[9].rfind("StartConfig(): Never turn off display", 0), 0u);
  EXPECT_EQ(Log().find("Corr3ct"), std::string::npos);
  // The power plan went through powercfg, which runs on its own.
  EXPECT_TRUE(tqn::test::wait_until([&] { return !tqn::test::read_file(root_ + "/powercfg.log").empty(); }));
}

TEST_F(Consent, WrongPasswordEmptyUserAndTheDomainDot) {
  SetValue(kLogonUI, "LastLoggedOnUser", ".\\alice");
  Make();
  Click(L"btn_continue");
  Pump();
  EXPECT_EQ(Find(L"edt_user_name")->GetText(), L"ROOM-PC\\alice");
  Type(L"edt_password", L"wrong");
  Click(L"btn_continue");
  Pump();
  EXPECT_TRUE(pw::is_window(window_->GetHWND()));
  EXPECT_TRUE(Find(L"lb_password_error")->IsVisible());
  EXPECT_EQ(Find(L"lb_password_error")->GetText(), L"Incorrect password");
  // Only the power plan ran before the check.
  const std::vector<std::string> applied = LogLines("StartConfig(): ");
  ASSERT_EQ(applied.size(), 2u) << Log();
  EXPECT_EQ(applied[0].rfind("StartConfig(): Enable high performance power plan", 0), 0u);
  EXPECT_EQ(applied[1], "StartConfig(): Failed! Incorrect password.");
  EXPECT_EQ(Value(kWinlogon, "AutoAdminLogon"), "<none>");
  // An empty user name: a red border, the window stays.
  Find(L"edt_user_name")->SetText(L"");
  Click(L"btn_continue");
  Pump();
  EXPECT_TRUE(pw::is_window(window_->GetHWND()));
  EXPECT_EQ(Find(L"edt_user_name")->GetBorderColor(), 0xFFFF0000u);
  EXPECT_FALSE(Find(L"lb_password_error")->IsVisible());
  // Escape on the options panel.
  Key(VK_ESCAPE);
  EXPECT_EQ(window_->ShowModal(), 2u);
}

TEST_F(Consent, EscapeCancelAndLogoDoubleClick) {
  Make();
  Key(VK_ESCAPE);
  EXPECT_EQ(window_->ShowModal(), 2u);
  Make();
  Click(L"btn_cancel");
  EXPECT_EQ(window_->ShowModal(), 2u);
  EXPECT_TRUE(Logged("Cancel to setup from GDPR confirm ui."));
  Make();
  const RECT logo = Find(L"image_orva_logo")->GetPos();
  window_->PostMessage(pw::WM_LBUTTONDBLCLK, 1, MousePos(logo.left + 5, logo.top + 5));
  EXPECT_EQ(window_->ShowModal(), 1u);
  EXPECT_TRUE(Logged("skip settings and continue installing."));
  EXPECT_TRUE(LogLines("StartConfig(): ").empty());
  // A close without a code.
  Make();
  window_->PostMessage(pw::WM_CLOSE, 0, 0);
  EXPECT_EQ(window_->ShowModal(), 0u);
}

TEST_F(Consent, WithoutAutoLoginNoPasswordIsChecked) {
  Make();
  Click(L"btn_continue");
  Pump();
  Click(L"chk_auto_login");
  Click(L"chk_disable_push_notification");
  Pump();
  EXPECT_FALSE(Find<CCheckBoxUI>(L"chk_auto_login")->GetCheck());
  Click(L"btn_continue");
  EXPECT_EQ(window_->ShowModal(), 1u);
  EXPECT_FALSE(Logged("VerifyWindowsUserPass"));
  EXPECT_EQ(Value(kWinlogon, "AutoAdminLogon"), "<none>");
  // The unchecked push box switched notifications back on.
  EXPECT_TRUE(Logged("StartConfig(): Disable push notifications * -> OK"));
  EXPECT_TRUE(window_->NeedRestart());
}

TEST_F(Consent, LinksOpenTheLanguagePages) {
  EXPECT_EQ(CGDPRConfirmWindow::TermsUrl(1031), L"https://www.orvarooms.invalid/de-de/terms.html");
  EXPECT_EQ(CGDPRConfirmWindow::PrivacyUrl(2070), L"https://www.orvarooms.invalid/pt-pt/privacy.html");
  EXPECT_EQ(CGDPRConfirmWindow::TermsUrl(1033), L"https://www.orvarooms.invalid/terms");
  EXPECT_EQ(CGDPRConfirmWindow::PrivacyUrl(0), L"https://www.orvarooms.invalid/privacy");
  Make();
  window_->PostMessage(WM_UI_LINK, reinterpret_cast<uintptr_t>(Find(L"btn_term_service")), 0);
  Pump();
  EXPECT_TRUE(Logged("open terms of service page from GDPR confirm ui. url:https://www.orvarooms.invalid/"));
}

TEST_F(Consent, CommandLineOptionsInTheirOrder) {
  CGDPRConfirmWindow::ConfigWindowsOption(L"288", L"room", L"");
  EXPECT_EQ(LogLines("ConfigWindowsOption(): "),
            (std::vector<std::string>{
                "ConfigWindowsOption(): szWindowOptionFlag:288 szUserName:room szOSUserSid:",
                "ConfigWindowsOption(): WINDOWS_OPTION_FLAG_ENABLE_HIGH_PERFORMANCE_POWER -> OK",
                "ConfigWindowsOption(): WINDOWS_OPTION_FLAG_NEVER_TURNOFF_DISPLAY -> OK"}));
  for (const wchar_t* flags : {L"0", L"abc"}) {
    const size_t before = LogLines("ConfigWindowsOption(): ").size();
    CGDPRConfirmWindow::ConfigWindowsOption(flags, L"", L"");
    const std::vector<std::string> after = LogLines("ConfigWindowsOption(): ");
    ASSERT_EQ(after.size(), before + 1);  // the first line only
    EXPECT_EQ(after.back(), "ConfigWindowsOption(): szWindowOptionFlag:" + plat::text::wide_to_utf8(flags) +
                                " szUserName: szOSUserSid:");
  }
  CGDPRConfirmWindow::ConfigWindowsOption(nullptr, L"", L"");
  EXPECT_EQ(ParseWindowOptionFlag(L"  +511x"), 511);
  EXPECT_EQ(ParseWindowOptionFlag(L"-1"), -1);
  EXPECT_EQ(ParseWindowOptionFlag(L""), 0);
}

TEST_F(ConsentNoPowercfg, AFailingOptionDoesNotStopTheNextOnes) {
  CGDPRConfirmWindow::ConfigWindowsOption(L"511", L"room", L"");
  const std::vector<std::string> lines = LogLines("ConfigWindowsOption(): WINDOWS_OPTION_FLAG_");
  ASSERT_EQ(lines.size(), 9u) << Log();
  const char* order[] = {"ENABLE_HIGH_PERFORMANCE_POWER", "AUTOLOCKSCREEN", "DISABLE_PASSWORD_WHEN_WAKEUP",
                         "DISABLE_CORTANA", "DISABLE_NOTIFICATION", "DISABLE_WINDOWS_UPDATE", "DISABLE_HIBERNATION",
                         "NEVER_SLEEP", "NEVER_TURNOFF_DISPLAY"};
  for (size_t i = 0; i < 9; ++i) EXPECT_NE(lines[i].find(order[i]), std::string::npos) << lines[i];
  // Some power option failed, and options after it still ran (and succeeded).
  size_t failed = 9;
  for (size_t i = 0; i < 9 && failed == 9; ++i) {
    if (lines[i].find("-> Failed") != std::string::npos) failed = i;
  }
  ASSERT_LT(failed, 8u) << Log();
  bool later_ok = false;
  for (size_t i = failed + 1; i < 9; ++i) later_ok |= lines[i].find("-> OK") != std::string::npos;
  EXPECT_TRUE(later_ok) << Log();
}

TEST_F(Consent, AutoLoginFromTheCommandLine) {
  std::wstring sid;
  EXPECT_FALSE(CGDPRConfirmWindow::ConfigAutoLogin(L"room", L"", &sid));
  EXPECT_TRUE(Logged("ConfigAutoLogin(): Failed! No password."));
  EXPECT_FALSE(CGDPRConfirmWindow::ConfigAutoLogin(nullptr, L"x", &sid));
  EXPECT_FALSE(CGDPRConfirmWindow::ConfigAutoLogin(L"room", L"wrong", &sid));
  EXPECT_TRUE(Logged("ConfigAutoLogin(): Failed! Incorrect password."));
  // No backslash: the domain of the account running the installer.
  EXPECT_TRUE(CGDPRConfirmWindow::ConfigAutoLogin(L"room", L"Corr3ct horse", &sid));
  EXPECT_EQ(sid, L"S-1-5-21-1004336348-1177238915-682003330-1010");
  EXPECT_EQ(Value(kWinlogon, "DefaultUserName"), "room");
  EXPECT_EQ(Value(kWinlogon, "DefaultDomainName"), "ROOM-PC");
  EXPECT_TRUE(Logged("ConfigAutoLogin(): -> OK"));
  std::wstring domain, user;
  SplitAccount(L"DOM\\u\\v", &domain, &user);
  EXPECT_EQ(domain, L"DOM");
  EXPECT_EQ(user, L"u\\v");
}

TEST_F(Consent, UiInitializerStartsAndStopsTheDpiSupport) {
  {
    CDUIInitializer ui;
    EXPECT_NE(DpiSupport::Get(), nullptr);
    EXPECT_TRUE(Logged("Init gdi+, init com, init hdpi!"));
  }
  EXPECT_EQ(DpiSupport::Get(), nullptr);
  EXPECT_TRUE(Logged("exit CDUIInitializer!"));
}

// ---- on an X server ----

using DisplayPtr = std::unique_ptr<Display, int (*)(Display*)>;

// Sends a left click (press and release) at a point of the window through the server, with the
// events' own time stamps (so a double click does not hang on how fast the machine is).
void XClick(Display* d, Window w, int x, int y, Time at) {
  for (int type : {ButtonPress, ButtonRelease}) {
    XEvent e{};
    e.xbutton.type = type;
    e.xbutton.display = d;
    e.xbutton.window = w;
    e.xbutton.root = DefaultRootWindow(d);
    e.xbutton.x = x;
    e.xbutton.y = y;
    e.xbutton.button = Button1;
    e.xbutton.time = at;
    e.xbutton.same_screen = True;
    XSendEvent(d, w, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &e);
  }
  XFlush(d);
}

// Real input through the server's test extension (xdotool): the pointer moved to a point of the
// window and a click, or a text typed into the window that has the keyboard.
int XdoClick(const std::string& xid, int x, int y) {
  return tqn::test::run_program({XDOTOOL, "mousemove", "--sync", "--window", xid, std::to_string(x), std::to_string(y),
                                 "click", "1"});
}
int XdoType(const std::string& text) { return tqn::test::run_program({XDOTOOL, "type", "--delay", "20", text}); }

// The window's screenshot (xwd -id, converted to RGB bytes by ImageMagick).
bool Screenshot(const std::string& display, const std::string& xid, std::vector<uint8_t>* rgb) {
  const std::string xwd = tqn::test::tmp_path("consent.xwd"), raw = tqn::test::tmp_path("consent.rgb");
  if (tqn::test::run_program({XWD, "-display", display, "-id", xid, "-out", xwd}) != 0) return false;
  if (tqn::test::run_program({CONVERT, xwd, "-depth", "8", "rgb:" + raw}) != 0) return false;
  *rgb = tqn::test::read_bytes(raw);
  return true;
}

TEST_F(Consent, OnAnXServerTheScreenShowsTheSurfaceAndInputReachesTheWindow) {
  tqn::test::xvfb_options o;
  o.name = "gdpr-x11";
  tqn::test::xvfb_server x(XVFB, o);
  ASSERT_FALSE(x.display().empty()) << x.error();
  ASSERT_TRUE(pw::use_x11_display(x.display()));
  // The back end's connection is the process's: the window goes and the connection is closed
  // before this case's server stops, so that later cases' windows stay in memory again (a
  // connection to a stopped server ends the process at its next call).
  struct LeaveX11 {
    std::unique_ptr<CGDPRConfirmWindow>& window;
    ~LeaveX11() {
      window.reset();
      pw::leave_x11_display();
    }
  } leave{window_};
  Make();
  unsigned long xid = pw::x11_window_id(window_->GetHWND());
  ASSERT_NE(xid, 0u);
  ASSERT_TRUE(tqn::test::wait_until([&] {
    Pump();
    return window_->GetPaintManager()->GetPaintCount() > 0;
  }));
  pw::x11_sync();
  DisplayPtr d(XOpenDisplay(x.display().c_str()), &XCloseDisplay);
  ASSERT_NE(d, nullptr);
  std::vector<uint32_t> surface;
  int32_t width = 0, height = 0;
  ASSERT_TRUE(pw::window_pixels(window_->GetHWND(), &surface, &width, &height));
  ASSERT_EQ(width, 750);
  ASSERT_EQ(height, 610);
  // The screenshot equals the surface within 2 per channel (the frame may still be on its way
  // to the server when the first is taken).
  const std::string id = std::to_string(xid);
  bool same = false;
  std::vector<uint8_t> shot;
  for (int attempt = 0; attempt < 20 && !same; ++attempt) {
    if (attempt > 0) {
      Pump();
      pw::x11_sync();
    }
    ASSERT_TRUE(Screenshot(x.display(), id, &shot));
    ASSERT_EQ(shot.size(), size_t(width) * size_t(height) * 3);
    same = true;
    for (size_t i = 0; i < size_t(width) * size_t(height) && same; ++i)
      for (int c = 0; c < 3; ++c)
        same &= std::abs(int(shot[i * 3 + size_t(c)]) - int((surface[i] >> (16 - 8 * c)) & 0xFF)) <= 2;
  }
  EXPECT_TRUE(same);
  auto rgb_at = [&](int xx, int yy) {
    const size_t i = (size_t(yy) * size_t(width) + size_t(xx)) * 3;
    return (uint32_t(shot[i]) << 16) | (uint32_t(shot[i + 1]) << 8) | shot[i + 2];
  };
  EXPECT_EQ(rgb_at(10, 10), 0xFFFFFFu);   // the header
  EXPECT_EQ(rgb_at(10, 300), 0xF0F0F0u);  // the body

  // Continue, the password, Apply: real pointer and keyboard input (xdotool).
  tqn::test::env_pin display("DISPLAY", x.display().c_str());
  auto centre = [&](const wchar_t* name) {
    const RECT r = Find(name)->GetPos();
    return std::pair<int, int>{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  };
  auto [cx, cy] = centre(L"btn_continue");
  ASSERT_EQ(XdoClick(id, cx, cy), 0);
  ASSERT_TRUE(tqn::test::wait_until([&] {
    Pump();
    return window_->GetPanelType() == 1;
  }));
  auto [px, py] = centre(L"edt_password");
  ASSERT_EQ(XdoClick(id, px, py), 0);
  ASSERT_TRUE(tqn::test::wait_until([&] {
    Pump();
    return window_->GetPaintManager()->GetFocus() == Find(L"edt_password");
  }));
  ASSERT_EQ(XdoType("Corr3ct horse"), 0);
  ASSERT_TRUE(tqn::test::wait_until([&] {
    Pump();
    return Find(L"edt_password")->GetText() == L"Corr3ct horse";
  }));
  ASSERT_EQ(XdoClick(id, cx, cy), 0);
  EXPECT_EQ(window_->ShowModal(), 1u);
  EXPECT_EQ(Value(kWinlogon, "AutoAdminLogon"), "1");

  // A second window on the same server (one server per process): the logo's double click.
  window_.reset();
  Make();
  xid = pw::x11_window_id(window_->GetHWND());
  ASSERT_NE(xid, 0u);
  const RECT logo = Find(L"image_orva_logo")->GetPos();
  const RECT go = Find(L"btn_continue")->GetPos();
  // Presses 2 s apart by the events' own time stamps are two clicks; then Continue (far away),
  // handled after them, shows they were taken as such.
  XClick(d.get(), xid, logo.left + 5, logo.top + 5, 10000);
  XClick(d.get(), xid, logo.left + 5, logo.top + 5, 12000);
  XClick(d.get(), xid, (go.left + go.right) / 2, (go.top + go.bottom) / 2, 12100);
  ASSERT_TRUE(tqn::test::wait_until([&] {
    Pump();
    return window_->GetPanelType() == 1;
  }));
  EXPECT_FALSE(Logged("skip settings and continue installing."));
  // 100 ms apart at the same place: a double click.
  XClick(d.get(), xid, logo.left + 5, logo.top + 5, 12300);
  XClick(d.get(), xid, logo.left + 5, logo.top + 5, 12400);
  EXPECT_EQ(window_->ShowModal(), 1u);
  EXPECT_TRUE(Logged("skip settings and continue installing."));
}


}  // namespace
