// CMainDlg: the main window. This build has the window itself, its messages, the render count
// and the view switch; the child windows (instruction, render and password windows) come with
// the windows of the receiver, so the slots about them answer as a window without children.
#include "skylent/app/main_window.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "Common/print_message.h"
#include "platform/win/win.h"
#include "skylent/app/sk_sharing_data_handler.h"
#include "skylent/app/windows/sk_resource.h"
#include "skylent/app/windows/sk_video_window_controller.h"
#include "skylent/app/windows/video_render.h"
#include "skylent/app/windows/winhelper.h"
#include <string>

#define MAIN_LOG(...) print_message("..\\..\\app\\windows\\MainDlg", __func__, 1, __VA_ARGS__)

namespace {

std::atomic<bool> g_launched_with_arguments{true};

namespace pw = plat::win;

constexpr wchar_t kClassName[] = L"SkylentMainWindow";
constexpr wchar_t kTitle[] = L"air render";

class CMainDlg final : public if_main_window {
 public:
  uintptr_t create() override {
    const int monitors = pw::get_system_metrics(80 /* SM_CMONITORS */);
    const pw::hwnd owner = pw::find_window(
        monitors > 1 ? L"QPSecondaryScreenWndClass" : L"DuredAZERivIzera", L"ORVA Cloud Meetings");
    pw::wnd_class c;
    c.style = 0x0001 | 0x0002 | 0x0008;  // CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS
    c.proc = &CMainDlg::window_proc;
    c.class_name = kClassName;
    pw::register_class(c);
    hwnd_ = pw::create_window_ex(0, kClassName, kTitle, pw::WS_POPUP, 100, 100, 924, 668, owner,
                                 nullptr, this);
    MAIN_LOG("create main window: %x, %x", static_cast<unsigned>(owner),
             static_cast<unsigned>(hwnd_));
    if (hwnd_) pw::set_prop(hwnd_, L"Skylent", 1);
    return hwnd_;
  }
  void load_theme() override {
    if (hwnd_) pw::send_message(hwnd_, kMsgLoadTheme, 0, 0);
  }
  // The media player draws into the main render.
  void* get_render_target() override { return static_cast<Pelam::ITqnUnknown*>(&render_); }
  // Clearing waits for a picture the listener is handling (the render lock).
  void set_sharing_data_handler(video_render_content_sink* l) override { render_.set_listener(l); }

  bool show_render(bool show, int32_t type) override {
    MAIN_LOG("show render start: %d, %d, %d, %d", render_active_flag().load() ? 1 : 0, show ? 1 : 0,
             type, count_.load());
    bool ok = false;
    int32_t after = -100;
    if (show) {
      after = count_.fetch_add(1) + 1;
      if (after > 0) {
        MAIN_LOG("set window resizable: %d", 1);
        if (type == 2) mirroring_data_ = true;
        if (type == 1) airplay_data_ = true;
        render_started();
        ok = after == 1;
      }
    } else if (count_.load() > 0) {
      if (type == 6 && !mirroring_data_) {
        MAIN_LOG("close mirror server without data: %d", -100);
        after = -100;
      } else if (type == 5 && !airplay_data_) {
        MAIN_LOG("close airplay server without data: %d", -100);
        after = -100;
      } else {
        after = count_.fetch_sub(1) - 1;
        if (after < 0) {
          count_.store(0);
          after = 0;
        }
        if (after == 0 || type == 9) {
          count_.store(0);
          after = 0;
          render_stopped();
          MAIN_LOG("set window resizable: %d", 0);
          mirroring_data_ = false;
          airplay_data_ = false;
          ok = true;
        }
      }
    }
    MAIN_LOG("show render: %s, %d, %s, %d, %d", ok ? "ok" : "fail", after, show ? "show" : "hide",
             type, render_active_flag().load() ? 1 : 0);
    return ok;
  }
  bool will_render_hide(int32_t type) override {
    if ((type == 6 && !mirroring_data_) || (type == 5 && !airplay_data_)) {
      MAIN_LOG("will render hide: (false)%d", type);
      return false;
    }
    return count_.load() == 1;
  }

  // The instruction view's texts, kept in the resource record for its painting.
  void set_passcode(const char* text, int32_t) override {
    if (text == nullptr || std::strlen(text) >= sk_resource::kPasscodeChars) return;
    sk_resource::instance().set_passcode(text);
  }
  bool show_password_window(const char*, int32_t) override { return false; }
  bool hide_password_window() override { return false; }
  void set_service_name(const wchar_t* text, int32_t) override {
    if (text == nullptr || *text == L'\0') return;
    sk_resource::instance().set_service_name(text);
  }
  void set_wifi_name(const char* text, int32_t) override {
    if (text == nullptr || *text == '\0') return;
    sk_resource::instance().set_wifi_name(text);
  }
  // The title's sender part, kept for the title bar the windows issue draws.
  void set_sender_name(const wchar_t* text, int32_t flag) override {
    std::lock_guard<std::mutex> g(text_lock_);
    if (flag == 0) {
      sender_name_.clear();
      sender_named_ = false;
    } else if (text != nullptr && !sender_named_) {
      sender_name_ = text;
      sender_named_ = true;
    }
  }
  std::string passcode() { return sk_resource::instance().passcode(); }
  std::wstring service_name() { return sk_resource::instance().service_name(); }
  std::string wifi_name() { return sk_resource::instance().wifi_name(); }
  void show_song_info(const sk_song_info*) override {}
  void show_message(const wchar_t*, int32_t) override {}
  void reset_view() override {}
  uintptr_t get_hwnd() override { return hwnd_; }

  bool show_window(int32_t view, bool foreground) override {
    MAIN_LOG("main window show window: %d, %d", view, foreground ? 1 : 0);
    if (view == 2) {
      if (foreground) {
        if (hwnd_) pw::show_window_async(hwnd_, pw::SW_SHOW);
        if (hwnd_) pw::set_foreground_window(hwnd_);
      } else {
        hide_main();
      }
      return true;
    }
    if (view == 1) {
      hide_main();
      return true;
    }
    return false;
  }
  bool set_screen_rect(const sk_window_rect* r) override {
    if (r == nullptr) return false;
    screen_ = *r;
    MAIN_LOG("set screen rect: %d, %d, %d, %d", r->x, r->y, r->width, r->height);
    if (hwnd_) pw::send_notify_message(hwnd_, kMsgSetScreenRect, 0, 0);
    return true;
  }
  bool set_option(int32_t code, int32_t value) override {
    if (code == 53) window_mode_ = value;
    return true;
  }
  bool is_visible() override { return hwnd_ != 0 && pw::is_visible(hwnd_); }
  bool is_window() override { return hwnd_ != 0 && pw::is_window(hwnd_); }
  // The per-sender video windows, through the controller's thread.
  int32_t add_window(const sk_window_rect* r) override { return r ? controller_.add_window(*r) : 0; }
  bool remove_window(int32_t id) override { return controller_.remove_window(id); }
  bool attach_render(int32_t id, bool attach) override { return controller_.attach_render(id, attach); }
  bool move_window(int32_t id, const sk_window_rect* r) override {
    return r != nullptr && controller_.move_window(id, *r);
  }
  bool show_render_window(int32_t id, bool show) override {
    MAIN_LOG("show render window: %d, %d", id, show ? 1 : 0);
    return controller_.show_window(id, show);
  }
  void* get_render_of_render_window(int32_t id) override {
    video_render* r = controller_.get_render(id);
    void* target = r ? static_cast<Pelam::ITqnUnknown*>(r) : nullptr;
    MAIN_LOG("get render window: %d, %p", id, target);
    return target;
  }
  sk_video_window_controller_win& controller() { return controller_; }

  int32_t render_count() const { return count_.load(); }
  int32_t window_mode() const { return window_mode_; }

 private:
  void render_started() { render_.start(); }
  void render_stopped() { render_.stop(); }
  void hide_main() {
    if (!hwnd_) return;
    const bool visible = pw::is_visible(hwnd_);
    MAIN_LOG("hide dlg window: %d", visible ? 1 : 0);
    if (visible) {
      pw::show_window_async(hwnd_, pw::SW_HIDE);
      pw::send_notify_message(hwnd_, kMsgHideWindow, 0, 0);
    }
    MAIN_LOG("hide dlg window end: %d, %d", 0, 0);
  }

  static intptr_t window_proc(pw::hwnd w, uint32_t m, uintptr_t wp, intptr_t lp) {
    CMainDlg* self = the();
    switch (m) {
      case pw::WM_CLOSE:
        if (!launched_with_arguments()) {
          pw::destroy_window(w);
          pw::post_quit_message(0);
        } else {
          // Driven by the room application: a user's close only hides the window, marked so
          // for outside observers.
          self->closed_by_user_.store(true);
          pw::set_prop(w, L"Skylent-Close", 1);
          pw::show_window(w, pw::SW_HIDE);
        }
        return 0;
      case pw::WM_DESTROY:
        MAIN_LOG("get window destroy message");
        pw::remove_prop(w, L"Skylent-Close");
        pw::remove_prop(w, L"Skylent");
        if (self->hwnd_ == w) self->hwnd_ = 0;
        return 0;
      case kMsgCloseWindow:
        MAIN_LOG("get close message.");
        pw::destroy_window(w);
        pw::post_quit_message(0);
        return 0;
      case kMsgLoadTheme:
        return 0;
      case kMsgHideWindow:
        MAIN_LOG("on hide main window: %d, %d", 0, 0);
        pw::show_window(w, pw::SW_HIDE);
        break;
      default:
        break;
    }
    return pw::def_window_proc(w, m, wp, lp);
  }

 public:
  static CMainDlg* the();
  std::atomic<bool> closed_by_user_{false};

 private:
  pw::hwnd hwnd_ = 0;
  std::atomic<int32_t> count_{0};
  bool mirroring_data_ = false;
  bool airplay_data_ = false;
  sk_window_rect screen_;
  int32_t window_mode_ = 32;
  main_video_render render_;
  sk_video_window_controller_win controller_;  // its thread starts with the main window object
  std::mutex text_lock_;
  std::wstring sender_name_;
  bool sender_named_ = false;
};

CMainDlg* CMainDlg::the() {
  static CMainDlg* dlg = new CMainDlg();  // one per process, never destroyed under its threads
  return dlg;
}

}  // namespace

namespace main_window {
if_main_window* instance() { return CMainDlg::the(); }
}  // namespace main_window

void set_launched_with_arguments(bool value) { g_launched_with_arguments.store(value); }
bool launched_with_arguments() { return g_launched_with_arguments.load(); }
