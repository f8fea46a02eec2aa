// The progress window on the headless plat::win with a recording manager: the manager's
// messages, the buttons, the timer on the fake clock, the forwarded engine messages and the
// close request of an elevated child and of the non-elevated instance.
#include "nomsiinstaller/GDRP_UI/installer_window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nomsiinstaller/GDRP_UI/window_test_support.h"
#include "nomsiinstaller/kestrin_installer.h"
#include "platform/clock/clock.h"

namespace installer_window_test_cases {

namespace pw = plat::win;
using namespace installer;
using namespace DuiLib;

namespace {

class RecordingManager : public ICommunicationInterface {
 public:
  void NotifyDataHandler(uint32_t message, uintptr_t wparam, intptr_t lparam) override {
    data.push_back({message, wparam, lparam});
  }
  void NotifyOKButtonClicked() override { ++ok; }
  void NotifyRetryButtonClicked() override { ++retry; }
  bool NotifyWindowClosing() override {
    ++closing;
    return final_state;
  }
  void ProcessCommand() override { ++ticks; }

  struct data_t {
    uint32_t message;
    uintptr_t wparam;
    intptr_t lparam;
    bool operator==(const data_t&) const = default;
  };
  std::vector<data_t> data;
  int ok = 0, retry = 0, closing = 0, ticks = 0;
  bool final_state = false;
};

using installer::testing::Pump;
intptr_t Lp(int x, int y) { return installer::testing::MousePos(x, y); }

// A stand-in for the non-elevated parent's window: records 2045.
std::vector<uintptr_t> g_parent_2045;
intptr_t ParentProc(pw::hwnd w, uint32_t m, uintptr_t wp, intptr_t lp) {
  if (m == WM_INSTALL_ROOM_CHILD_COMPLETE) {
    g_parent_2045.push_back(wp);
    return 0;
  }
  return pw::def_window_proc(w, m, wp, lp);
}

class ProgressWindow : public installer::testing::SandboxFixture {
 protected:
  void SetUp() override {
    SandboxFixture::SetUp();
    g_parent_2045.clear();
  }
  void TearDown() override {
    window_.reset();
    SandboxFixture::TearDown();
  }
  void Make(bool elevated) {
    window_ = std::make_unique<CInstallerWindow>(elevated);
    ASSERT_NE(window_->Create(0, L"Installer", WS_POPUP | WS_CAPTION | WS_SYSMENU, WS_EX_WINDOWEDGE, 0, 0, 0, 0), 0u);
    window_->SetCommunication(&manager_);
  }
  template <typename T>
  T* Find(const wchar_t* name) {
    return static_cast<T*>(window_->GetPaintManager()->FindControl(name));
  }

  RecordingManager manager_;
  std::unique_ptr<CInstallerWindow> window_;
};

TEST_F(ProgressWindow, BuiltFromItsSkin) {
  Make(true);
  std::string cls;
  ASSERT_TRUE(pw::class_name(window_->GetHWND(), &cls));
  EXPECT_EQ(cls, "orvanet Installer Engine");
  EXPECT_EQ(pw::class_style(window_->GetHWND()), 11u);
  pw::rect r;
  pw::window_rect(window_->GetHWND(), &r);
  EXPECT_EQ(r.right - r.left, 520);
  EXPECT_EQ(r.bottom - r.top, 120);
  EXPECT_EQ(Find<CLabelUI>(L"lb_StatusLabel")->GetText(), L"Initializing...");
  EXPECT_EQ(Find<CButtonUI>(L"btn_installer_retry")->GetText(), L"Retry");
  EXPECT_EQ(Find<CButtonUI>(L"btn_installer_get_support")->GetText(), L"Get Support");
  EXPECT_FALSE(Find<CControlUI>(L"panel_installer_action")->IsVisible());
  EXPECT_NE(pw::send_message(window_->GetHWND(), pw::WM_GETICON, pw::ICON_BIG, 0), 0);
  CInstallerWindow plain(false);
  ASSERT_NE(plain.Create(0, L"Installer", WS_POPUP, 0, 0, 0, 0, 0), 0u);
  ASSERT_TRUE(pw::class_name(plain.GetHWND(), &cls));
  EXPECT_EQ(cls, "orvanet Room NonAdmin Installer Engine");
}

TEST_F(ProgressWindow, StatusProgressAndActions) {
  Make(true);
  const pw::hwnd w = window_->GetHWND();
  auto* status = Find<CLabelUI>(L"lb_StatusLabel");
  auto* bar_panel = Find<CControlUI>(L"panel_progress_bar");
  auto* bar = Find<CProgressUI>(L"progress_installer");
  auto* file = Find<CLabelUI>(L"lb_FileLabel");

  const std::wstring full = L"Not enough disk space";
  pw::send_message(w, WM_INSTALLER_SET_STATUS, reinterpret_cast<uintptr_t>(full.c_str()), kStatusCodeNoDiskSpace);
  EXPECT_EQ(status->GetText(), full);
  EXPECT_EQ(status->GetFixedHeight(), 50);
  EXPECT_FALSE(bar_panel->IsVisible());
  for (intptr_t code : {0, 10001}) {
    pw::send_message(w, WM_INSTALLER_SET_STATUS, reinterpret_cast<uintptr_t>(L"Installing"), code);
    EXPECT_EQ(status->GetFixedHeight(), 20);
    EXPECT_TRUE(bar_panel->IsVisible());
  }
  pw::send_message(w, WM_INSTALLER_SET_STATUS, 0, 0);  // a null text is ignored
  EXPECT_EQ(status->GetText(), L"Installing");

  pw::send_message(w, WM_INSTALLER_SET_PROGRESS, 200, 50);
  EXPECT_EQ(bar->GetMaxValue(), 200);
  EXPECT_EQ(bar->GetValue(), 50);
  EXPECT_EQ(file->GetText(), L"25%");
  bar->SetMinValue(10);  // a second 2128 with the same total keeps the minimum
  pw::send_message(w, WM_INSTALLER_SET_PROGRESS, 200, 100);
  EXPECT_EQ(bar->GetMinValue(), 10);
  EXPECT_EQ(bar->GetValue(), 100);
  pw::send_message(w, WM_INSTALLER_SET_PROGRESS, 0, 5);
  EXPECT_EQ(bar->GetMinValue(), 0);
  EXPECT_EQ(bar->GetMaxValue(), 0);
  EXPECT_EQ(bar->GetValue(), 100);  // 5 lies outside 0..0
  EXPECT_EQ(file->GetText(), L"0%");

  pw::send_message(w, WM_INSTALLER_SET_FILE_TEXT, reinterpret_cast<uintptr_t>(L"file.dll"), 0);
  EXPECT_EQ(file->GetText(), L"file.dll");
  pw::send_message(w, WM_INSTALLER_SHOW_ACTIONS, 3, 0);
  EXPECT_FALSE(file->IsVisible());
  EXPECT_FALSE(Find<CControlUI>(L"panel_installer_action")->IsVisible());
  pw::send_message(w, WM_INSTALLER_SHOW_ACTIONS, 3, 1);
  EXPECT_TRUE(Find<CControlUI>(L"panel_installer_action")->IsVisible());
}

TEST_F(ProgressWindow, RetryAndGetSupportClicks) {
  Make(true);
  const pw::hwnd w = window_->GetHWND();
  window_->ShowWindow();
  // The failure view: full bar, the buttons shown.
  pw::send_message(w, WM_INSTALLER_SET_STATUS, reinterpret_cast<uintptr_t>(L"Failed"), 10003);
  pw::send_message(w, WM_INSTALLER_SET_PROGRESS, 100, 100);
  pw::send_message(w, WM_INSTALLER_SHOW_ACTIONS, 3, 1);
  Pump();
  const pw::rect retry = Find<CControlUI>(L"btn_installer_retry")->GetPos();
  const pw::rect support = Find<CControlUI>(L"btn_installer_get_support")->GetPos();
  ASSERT_GT(retry.right - retry.left, 0);
  EXPECT_GE(retry.right - retry.left, 120);  // minwidth
  EXPECT_LT(retry.right, support.left);

  pw::post_message(w, pw::WM_LBUTTONDOWN, 1, Lp(support.left + 3, support.top + 3));
  pw::post_message(w, pw::WM_LBUTTONUP, 0, Lp(support.left + 3, support.top + 3));
  Pump();
  EXPECT_EQ(manager_.ok, 1);
  EXPECT_NE(Log().find("Goto support site."), std::string::npos);

  pw::post_message(w, pw::WM_LBUTTONDOWN, 1, Lp(retry.left + 3, retry.top + 3));
  pw::post_message(w, pw::WM_LBUTTONUP, 0, Lp(retry.left + 3, retry.top + 3));
  Pump();
  EXPECT_EQ(manager_.retry, 1);
  EXPECT_NE(Log().find("Retry to install."), std::string::npos);
  EXPECT_EQ(Find<CLabelUI>(L"lb_StatusLabel")->GetText(), L"Installing...");
  EXPECT_EQ(Find<CLabelUI>(L"lb_FileLabel")->GetText(), L"0%");
  EXPECT_TRUE(Find<CLabelUI>(L"lb_FileLabel")->IsVisible());
  EXPECT_EQ(Find<CProgressUI>(L"progress_installer")->GetValue(), 0);
  EXPECT_TRUE(Find<CControlUI>(L"panel_progress_bar")->IsVisible());
  EXPECT_FALSE(Find<CControlUI>(L"panel_installer_action")->IsVisible());
  // A hidden button takes no click.
  pw::post_message(w, pw::WM_LBUTTONDOWN, 1, Lp(retry.left + 3, retry.top + 3));
  pw::post_message(w, pw::WM_LBUTTONUP, 0, Lp(retry.left + 3, retry.top + 3));
  Pump();
  EXPECT_EQ(manager_.retry, 1);
}

TEST_F(ProgressWindow, TimerAndEngineMessagesReachTheManager) {
  plat::clock::fake_clock clock;
  Make(true);
  const pw::hwnd w = window_->GetHWND();
  pw::set_timer(w, kEngineTimerId, kEngineTimerMs);
  Pump();
  EXPECT_EQ(manager_.ticks, 0);
  for (int i = 1; i <= 3; ++i) {
    clock.advance_ms(100);
    Pump();
    EXPECT_EQ(manager_.ticks, i);
  }
  const uint32_t engine[] = {WM_ADD_FW_COMPLETE, WM_INSTALL_SERVICE_COMPLETE, WM_INSTALL_ROOM_CHILD_COMPLETE,
                             WM_INSTALLER_UNINSTALL_COMPLETE, WM_INSTALLER_INSTALL_COMPLETE, WM_INSTALLER_STEP_PROGRESS};
  std::vector<RecordingManager::data_t> want;
  for (uint32_t m : engine) {
    EXPECT_EQ(pw::send_message(w, m, m + 1, -static_cast<intptr_t>(m)), 0);
    want.push_back({m, m + 1, -static_cast<intptr_t>(m)});
  }
  EXPECT_EQ(manager_.data, want);
  pw::kill_timer(w, kEngineTimerId);
}

pw::hwnd MakeParentWindow() {
  pw::wnd_class c;
  c.proc = ParentProc;
  c.class_name = kEngineClassNonAdmin;
  pw::unregister_class(kEngineClassNonAdmin, nullptr);  // an earlier window of the kit's registration
  if (pw::register_class(c) == 0) return 0;
  return pw::create_window_ex(0, kEngineClassNonAdmin, L"parent", WS_POPUP, 0, 0, 10, 10, 0, nullptr, nullptr);
}

TEST_F(ProgressWindow, ElevatedCloseTellsTheParentOnlyWhenTheRunEnded) {
  const pw::hwnd parent = MakeParentWindow();
  ASSERT_NE(parent, 0u);
  Make(true);
  const pw::hwnd w = window_->GetHWND();
  pw::send_message(w, pw::WM_CLOSE, 0, 0);
  EXPECT_EQ(manager_.closing, 1);
  EXPECT_TRUE(pw::is_window(w));  // a close request never destroys the window
  EXPECT_TRUE(g_parent_2045.empty());
  manager_.final_state = true;
  pw::send_message(w, pw::WM_CLOSE, 0, 0);
  EXPECT_EQ(g_parent_2045, (std::vector<uintptr_t>{2}));
  EXPECT_NE(Log().find("[CInstallerManager::cancel from OnClose] send msg DEF_UNINSTALL_QR_NONADMIN_CLASSNAME to:" +
                       std::to_string(parent)),
            std::string::npos);
  pw::destroy_window(parent);
  pw::unregister_class(kEngineClassNonAdmin, nullptr);
}

TEST_F(ProgressWindow, NonElevatedCloseTellsItself) {
  Make(false);
  const pw::hwnd w = window_->GetHWND();
  pw::send_message(w, pw::WM_CLOSE, 0, 0);
  EXPECT_EQ(manager_.closing, 1);
  // 2045 with 2 went to this very window, which forwards it to its manager.
  EXPECT_EQ(manager_.data, (std::vector<RecordingManager::data_t>{{WM_INSTALL_ROOM_CHILD_COMPLETE, 2, 0}}));
  EXPECT_TRUE(pw::is_window(w));
}

}  // namespace
}  // namespace installer_window_test_cases
