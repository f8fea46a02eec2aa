// CMainDlg: the main window, its render child, the instruction and password windows, the message
// dialog, the song panel and, in standalone mode, a receiver instance of its own.
#include "skylent/app/main_window.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include <algorithm>

#include "Common/dpi.h"
#include "Common/print_message.h"
#include "platform/text/text.h"
#include "platform/thread/thread.h"
#include "platform/win/gdi.h"
#include "platform/win/win.h"
#include "skylent/app/if_main_window_impl.h"
#include "skylent/app/if_skylent_impl.h"
#include "skylent/app/windows/instruction_window.h"
#include "skylent/app/windows/resource_manager.h"
#include "skylent/app/windows/video_render_window.h"
#include "skylent/app/sk_sharing_data_handler.h"
#include "skylent/app/windows/sk_resource.h"
#include "skylent/app/windows/sk_video_window_controller.h"
#include "skylent/app/windows/video_render.h"
#include "skylent/app/windows/winhelper.h"
#include <string>

// The tag passed first is a fixed string rather than __FILE__, so log lines from this file carry
// the same name wherever the sources are built.
#define MAIN_LOG(...) print_message("..\\..\\app\\windows\\MainDlg", __func__, 1, __VA_ARGS__)

namespace {

// Run clears this only when the program was started with no arguments. The flag decides whether
// OnCreate starts a receiver instance of the window's own and whether WM_CLOSE ends the program or
// just hides the window.
std::atomic<bool> g_launched_with_arguments{true};

namespace pw = plat::win;

constexpr wchar_t kClassName[] = L"SkylentMainWindow";
constexpr wchar_t kTitle[] = L"air render";
constexpr wchar_t kInstructionTitle[] = L"Share iPhone/iPad Screen";
constexpr uint32_t WS_CLIPCHILDREN = 0x02000000;
constexpr uint32_t WM_MOVE = 0x0003;
// Private: a message for the dialog, handed to the main thread (wparam: kind, lparam: text).
constexpr uint32_t kMsgShowMessage = 0x400 + 130;
constexpr size_t kSongChars = 256;

// Horizontal and vertical scaling go through separate factors, so widths belong in sx and heights
// in sy.
int32_t sx(int32_t v) { return CDPI::instance().scale_x(v); }
int32_t sy(int32_t v) { return CDPI::instance().scale_y(v); }

// Interface methods may be called from threads other than the one that created the window, such as
// the RPC thread. They therefore keep shared values in atomics or under text_lock_ and hand window
// work over as private messages, which window_proc passes to the On... handlers on the main
// thread. A new method that changes layout should take the same route.
class CMainDlg final : public if_main_window_impl<CMainDlg>, private video_render_window_sink {
 public:
  CMainDlg() : render_window_(this) {}
  ~CMainDlg() override;

  // Must run on the thread that runs the message loop, since a window's messages are delivered to
  // the thread that created it. WM_CREATE is handled inside create_window_ex, so the child
  // windows, and the own instance in standalone mode, exist before this returns. The result is 0
  // when no window could be made, and Run then skips its loop.
  uintptr_t create() override {
    const int monitors = pw::get_system_metrics(80 /* SM_CMONITORS */);
    // With more than one monitor the owner is looked up by the secondary-screen class, otherwise
    // by the other class, with the same title both times. When nothing is found the owner is 0 and
    // the first creation already runs without one, so the retry below applies only to a found
    // owner.
    pw::hwnd owner = pw::find_window(monitors > 1 ? L"QPSecondaryScreenWndClass" : L"DuredAZERivIzera",
                                     L"ORVA Cloud Meetings");
    pw::wnd_class c;
    c.style = 0x0001 | 0x0002 | 0x0008;  // CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS
    c.proc = &CMainDlg::window_proc;
    c.class_name = kClassName;
    pw::register_class(c);
    // The position 100, 100 is provisional: OnCreate centres the window on its monitor and keeps
    // the 924 x 668 size.
    pw::hwnd w = pw::create_window_ex(0, kClassName, kTitle, pw::WS_POPUP, 100, 100, 924, 668, owner, nullptr, this);
    if (!w && owner) {
      // A window of another process cannot own one of ours here: made without owner.
      MAIN_LOG("owner of another process: %x", static_cast<unsigned>(owner));
      owner = 0;
      w = pw::create_window_ex(0, kClassName, kTitle, pw::WS_POPUP, 100, 100, 924, 668, 0, nullptr, this);
    }
    MAIN_LOG("create main window: %x, %x", static_cast<unsigned>(owner), static_cast<unsigned>(w));
    return w;
  }
  void load_theme() override {
    // Sent, not posted: the caller continues once on_load_theme has run on the main thread, so a
    // mode stored by set_option just before is in force afterwards. The handler's -1 for a failed
    // theme is not passed on.
    if (hwnd_) pw::send_message(hwnd_, kMsgLoadTheme, 0, 0);
  }
  // The instruction view's texts, kept in the resource record for its painting.
  void set_passcode(const char* text, int32_t) override {
    // The length must stay below kPasscodeChars, which leaves room for the terminating zero. A
    // longer text is dropped whole rather than cut, since a shortened passcode would be wrong. An
    // empty text is accepted here, unlike in the name setters below.
    if (text == nullptr || std::strlen(text) >= sk_resource::kPasscodeChars) return;
    sk_resource::instance().set_passcode(text);
    instruction_.refresh();
  }
  bool show_password_window(const char* text, int32_t) override {
    // While the instruction window is visible and no picture is being rendered, the separate
    // password window is refused and the caller gets false.
    if (instruction_.hwnd() && pw::is_visible(instruction_.hwnd()) && !render_active_flag().load()) return false;
    sk_window_rect r = screen_rect();
    return password_.show_pass(r.x, r.y, r.width, r.height, text);
  }
  bool hide_password_window() override { return password_.hide_pass(); }
  void set_service_name(const wchar_t* text, int32_t) override {
    if (text == nullptr || *text == L'\0') return;
    sk_resource::instance().set_service_name(text);
    instruction_.refresh();
  }
  void set_wifi_name(const char* text, int32_t) override {
    if (text == nullptr || *text == '\0') return;
    sk_resource::instance().set_wifi_name(text);
  }
  // A flag of 0 restores the base title; any other flag appends the sender once. From "Share
  // iPhone/iPad Screen", the name Anna gives "Share iPhone/iPad Screen - Anna". sender_named_ then
  // blocks further appending until the next call with flag 0, so names do not pile up in the
  // title.
  void set_sender_name(const wchar_t* text, int32_t flag) override {
    if (!hwnd_) return;
    if (flag == 0) {
      pw::set_window_text(hwnd_, kInstructionTitle);
      sender_named_.store(false);
    } else if (text != nullptr && !sender_named_.load()) {
      std::wstring title;
      pw::get_window_text_w(hwnd_, &title);
      if (title.size() > 255) title.resize(255);
      pw::set_window_text(hwnd_, title + L" - " + text);
      sender_named_.store(true);
    }
  }

  // Stores the texts that are present, then either opens the song panel or repaints it. A null or
  // empty field leaves the earlier text as it was, and a call in which every field is missing
  // changes nothing on screen.
  void show_song_info(const sk_song_info* song) override {
    if (song == nullptr) return;
    bool any = false;
    {
      // The lock has to end with this block: panel_width below takes the same mutex, which is not
      // recursive, so holding it across that call would deadlock.
      std::lock_guard<std::mutex> g(text_lock_);
      auto take = [&](const char* text, std::wstring* field) {
        if (text == nullptr || *text == '\0') return;
        any = true;
        std::wstring w = plat::text::utf8_to_wide(text);
        *field = w.size() < kSongChars ? w : std::wstring();  // a text that does not fit shows empty
      };
      take(song->title, &song_title_);
      take(song->artist, &song_artist_);
      take(song->album, &song_album_);
      MAIN_LOG("song info: %s, %s, %s", song->title ? song->title : "", song->artist ? song->artist : "",
               song->album ? song->album : "");
    }
    if (!any || !hwnd_) return;
    pw::rect rc;
    if (!render_window_.hwnd() || !pw::get_client_rect(render_window_.hwnd(), &rc) || rc.empty()) return;
    pw::rect mc;
    pw::get_client_rect(hwnd_, &mc);
    // The panel is opened only when the render child still fills the full client height and no
    // panel height is set, meaning there is no strip below the picture yet.
    if (mc.bottom == rc.bottom && panel_h_.load() == 0) {
      const int32_t panel_w = panel_width();
      const int32_t area_w = area_w_.load(), area_h = area_h_.load();
      // The area may have been hidden to 0 x 0 while the move has not reached the child yet.
      if (area_w <= 0) return;
      panel_w_.store(panel_w);
      panel_h_.store(150);
      // The picture keeps its proportions at the panel's width, and the strip of 150 is added
      // below. With a panel width of 500 and an area of 1000 x 600 this is 500 * 600 / 1000 + 150
      // = 450. The 64-bit product keeps the multiplication from overflowing.
      const int32_t wanted = int32_t(int64_t(panel_w) * area_h / area_w) + 150;
      MAIN_LOG("resize render win: %d, %d, %d", panel_w, wanted, area_w);
      // The size travels as two 16-bit halves, height above width, and is unpacked in window_proc.
      // panel_h_ is stored before posting because OnSize subtracts it: a client height of 450
      // leaves 300 for the picture.
      pw::post_message(hwnd_, kMsgSetWindowSize, 0, intptr_t((uint32_t(wanted & 0xFFFF) << 16) | (panel_w & 0xFFFF)));
      return;
    }
    // The panel is already open, so its width stays as chosen when it opened and the new texts are
    // just painted into it.
    pw::invalidate_rect(hwnd_, nullptr, false);
  }

  void show_message(const wchar_t* text, int32_t kind) override {
    // Dialogs appear in mode 32 only; in other modes the message is dropped silently. The icon
    // numbers on the next line are the Win32 message box values for error, warning and
    // information, and an unknown kind gets no icon.
    if (window_mode_.load() != 32 || !hwnd_) return;
    const int32_t icon = kind == 1 ? 16 : kind == 2 ? 48 : kind == 3 ? 64 : 0;
    // The dialog lives on the main thread: other threads hand the text there and wait.
    if (pw::window_thread_process_id(hwnd_, nullptr) == pw::current_thread_id()) {
      dialog_.show_message(text, icon, hwnd_);
      return;
    }
    std::wstring copy = text ? text : L"";
    // The message carries the address of a local string. That works because send_message returns
    // only after the main thread has handled it; a posted message would outlive the string. The
    // main thread must therefore be free to process messages while a caller waits here.
    pw::send_message(hwnd_, kMsgShowMessage, uintptr_t(icon), reinterpret_cast<intptr_t>(&copy));
  }
  void reset_view() override {
    if (window_mode_.load() == 32) instruction_.relayout();
    show_original_size();
  }
  uintptr_t get_hwnd() override { return hwnd_; }

  bool show_window(int32_t view, bool foreground) override {
    MAIN_LOG("main window show window: %d, %d", view, foreground ? 1 : 0);
    // View 2 is the main window and view 1 the instruction window. The other window is hidden
    // first, even when foreground is false, so a call with false leaves both hidden. Any other
    // view number changes nothing and returns false.
    if (view == 2) {
      instruction_.show_window(false);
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
      instruction_.show_window(foreground);
      if (foreground && instruction_.hwnd()) pw::set_foreground_window(instruction_.hwnd());
      return true;
    }
    return false;
  }
  bool set_screen_rect(const sk_window_rect* r) override {
    if (r == nullptr) return false;
    {
      std::lock_guard<std::mutex> g(text_lock_);
      screen_ = *r;
    }
    MAIN_LOG("set screen rect: %d, %d, %d, %d", r->x, r->y, r->width, r->height);
    // The message carries no rectangle: the handler reads screen_ again under the lock. When calls
    // follow each other quickly, each handler run applies the latest rectangle, so the store has
    // to come before the message.
    if (hwnd_) pw::send_notify_message(hwnd_, kMsgSetScreenRect, 0, 0);
    return true;
  }
  bool set_option(int32_t code, int32_t value) override {
    // Code 53 is the window mode. show_message and reset_view see the new value at once, but
    // full_screen_ follows only when load_theme is called. Other codes are accepted without
    // effect, and the result is still true.
    if (code == 53) window_mode_.store(value);
    return true;
  }
  bool is_visible() override { return hwnd_ != 0 && pw::is_visible(hwnd_); }
  bool is_window() override { return hwnd_ != 0 && pw::is_window(hwnd_); }
  // A new picture size from the main render: ask for a client area that fits it (and the panel).
  int on_video_size(int32_t* width, int32_t* height) override {
    if (!width || !height || !hwnd_) return 0;
    int32_t w = *width, h = *height;
    const int32_t pw_ = panel_w_.load(), ph = panel_h_.load();
    // With the song panel open the picture is fitted to the panel's width: 1000 x 600 at a panel
    // width of 500 becomes 500 x 300, and the window is asked for 500 x 450 including the strip.
    // The test for w > 0 also guards the division. Without a panel the picture's own size is
    // requested.
    if (pw_ != 0 && ph != 0 && w > 0) {
      h = int32_t(int64_t(h) * pw_ / w);
      w = pw_;
    }
    pw::send_notify_message(hwnd_, kMsgSetWindowSize, 0,
                            intptr_t((uint32_t((h + ph) & 0xFFFF) << 16) | uint32_t(w & 0xFFFF)));
    return 0;
  }

  int32_t window_mode() const { return window_mode_.load(); }

 private:
  friend class if_main_window_impl<CMainDlg>;

  // The render window's events go to the main render.
  void on_paint(pw::hdc) override { render_.paint(); }
  void on_size(int32_t width, int32_t height) override { render_.size_changed(width, height); }
  void on_display_change() override { render_.display_changed(); }

  sk_window_rect screen_rect() {
    // Returns a copy, so callers can move windows without holding the lock. Moving a window can
    // run message handlers that call this method again.
    std::lock_guard<std::mutex> g(text_lock_);
    return screen_;
  }
  void clear_panel() {
    // A panel height of 0 is what the rest of the class reads as no panel: OnPaint then draws no
    // texts and OnSize gives the render child the full client height.
    panel_w_.store(0);
    panel_h_.store(0);
  }
  // The widest song text in the panel font, plus scaled 100 on each side.
  int32_t panel_width() {
    // Measures with the same font call as OnPaint, so the two must change together or long texts
    // will no longer fit. At a scale of 1, a widest text of 340 gives 540. Without a device
    // context the margins alone are returned, 200 at that scale.
    pw::hdc dc = pw::get_dc(hwnd_);
    if (!dc) return 2 * sx(100);
    pw::hfont f = winhelper::create_font(dc, -sy(30), true, true);
    pw::hfont old = pw::select_font(dc, f);
    int32_t widest = 0;
    std::lock_guard<std::mutex> g(text_lock_);
    for (const std::wstring* t : {&song_title_, &song_album_, &song_artist_}) {
      pw::size e;
      if (pw::get_text_extent_point32_w(dc, t->c_str(), int(t->size()), &e)) widest = std::max(widest, e.cx);
    }
    // The previous font goes back into the device context before the new one is deleted, because
    // GDI does not free an object that is still selected.
    pw::select_font(dc, old);
    pw::delete_object(f);
    pw::release_dc(hwnd_, dc);
    return widest + 2 * sx(100);
  }

  // Centring on the work area of the main window's monitor with the size given.
  void centre(pw::hwnd w, int32_t width, int32_t height) {
    pw::monitor_info mi;
    if (!pw::get_monitor_info(pw::monitor_from_window(w, pw::MONITOR_DEFAULTTONEAREST), &mi)) return;
    const pw::rect& b = mi.work;
    // The right and bottom edges are corrected first and the left and top last, so a window larger
    // than the work area keeps its top left corner visible. For a work area from 0 to 1920 and a
    // width of 2000, x goes from -40 to -80 and ends at 0.
    int32_t x = (b.left + b.right) / 2 - width / 2, y = (b.top + b.bottom) / 2 - height / 2;
    if (x + width > b.right) x = b.right - width;
    if (x < b.left) x = b.left;
    if (y + height > b.bottom) y = b.bottom - height;
    if (y < b.top) y = b.top;
    pw::move_window(w, x, y, width, height, false);
  }

  // The instruction window's resting place: the screen rectangle's corner, centred as the
  // window framework centres it.
  void show_original_size() {
    const pw::hwnd iw = instruction_.hwnd();
    if (!iw) return;
    const sk_window_rect s = screen_rect();
    pw::rect r;
    pw::window_rect(iw, &r);
    pw::move_window(iw, s.x, s.y, r.right - r.left, r.bottom - r.top, false);
    winhelper::centre_window(iw);
    pw::window_rect(iw, &r);
    MAIN_LOG("original size: %d, %d", r.left, r.top);
  }

  // Shrinks the window to nothing at the screen rectangle's corner before hiding it. The zeroed
  // area width is what show_song_info tests before dividing by it. The private message at the end
  // lets the main thread finish the hiding and drop the wake request. An already hidden window is
  // left alone.
  void hide_main() {
    if (!hwnd_) return;
    const bool visible = pw::is_visible(hwnd_);
    MAIN_LOG("hide dlg window: %d", visible ? 1 : 0);
    if (visible) {
      const sk_window_rect s = screen_rect();
      pw::move_window(hwnd_, s.x, s.y, 0, 0, false);
      pw::show_window_async(hwnd_, pw::SW_HIDE);
      render_.clear_last_size();
      area_w_.store(0);
      area_h_.store(0);
      pw::send_notify_message(hwnd_, kMsgHideWindow, 0, 0);
    }
    MAIN_LOG("hide dlg window end: %d, %d", area_w_.load(), area_h_.load());
  }

  // The window is centred before the instruction window is created, because that one is given the
  // resulting rectangle. If the render child or its renderer fails, a message is shown and no own
  // instance is started, yet creation goes on and the main window stays.
  void OnCreate(pw::hwnd w) {
    pw::rect r;
    pw::window_rect(w, &r);
    centre(w, r.right - r.left, r.bottom - r.top);
    pw::window_rect(w, &r);
    instruction_.create(w, r);
    pw::rect c;
    pw::get_client_rect(w, &c);
    const pw::hwnd rw = render_window_.Create(w, 0, 0, c.right, c.bottom, kTitle,
                                              pw::WS_CHILD | pw::WS_VISIBLE | WS_CLIPCHILDREN, 0);
    if (!rw || !render_.create_render(reinterpret_cast<void*>(rw))) {
      wchar_t text[512] = {};
      load_string(60053, text, 512);
      show_message(text, 1);
    } else if (!launched_with_arguments()) {
      start_own_instance();
    }
    MAIN_LOG("set window resizable: %d", 0);
    set_window_icons(w);
    pw::set_prop(w, L"Skylent", 1);
    MAIN_LOG("create main window: %x", static_cast<unsigned>(w));
  }

  // Standalone mode only. The reference taken here is held by own_ and given back in OnDestroy.
  // The option value is passed as the bytes of a 32-bit integer together with its size, so the
  // type of the variable matters.
  void start_own_instance() {
    own_ = new dwx_object<if_skylent_impl>(this);
    own_->add_ref();
    own_->create(nullptr);
    own_->start(0);
    const int32_t on = 1;
    own_->set_caps(61, reinterpret_cast<const uint8_t*>(&on), sizeof on);
    own_->show(1);
  }

  // The own instance is stopped and released while the instruction window, the dialog and the
  // renderer still exist; these are torn down after it. hwnd_ is cleared last, so the steps before
  // can still use the handle and the destructor knows that no window is left to destroy.
  void OnDestroy(pw::hwnd w) {
    MAIN_LOG("get window destroy message");
    password_.destroy();
    pw::remove_prop(w, L"Skylent-Close");
    pw::remove_prop(w, L"Skylent");
    if (own_) {
      // Hide and detach every per-sender window, then remove them all.
      for (uint8_t op : {uint8_t(3), uint8_t(4)}) {
        // Operation, left, top, width, height, window id: six 32-bit fields, id 0 is every window.
        uint8_t block[24] = {};
        // The operation fills the first four bytes and the rest of the block stays zero, which
        // makes the window id 0 and so addresses every window. Operation 3 has to run before 4,
        // since hiding needs windows that have not been removed.
        const int32_t operation = op;
        std::memcpy(block, &operation, sizeof operation);
        own_->operate_render_window(block, sizeof block);
      }
      own_->stop();
      own_->destroy();
      own_->release();
      own_ = nullptr;
    }
    instruction_.destroy();
    dialog_.destroy();
    render_.release_render();
    free_window_icons(w);
    if (hwnd_ == w) hwnd_ = 0;
  }

  // force: the request of a double-click (wparam 1), which re-centres even an unchanged size.
  void OnSetWindowSize(int32_t cw, int32_t ch, bool force) {
    pw::monitor_info mi;
    if (!pw::get_monitor_info(pw::monitor_from_window(hwnd_, pw::MONITOR_DEFAULTTONEAREST), &mi)) return;
    MAIN_LOG("set window size: %d, (%d, %d, %d, %d), %d, %d", full_screen_ ? 1 : 0, mi.monitor.left, mi.monitor.top,
             mi.monitor.right - mi.monitor.left, mi.monitor.bottom - mi.monitor.top, cw, ch);
    // In full screen the requested size is ignored and the whole monitor is covered, including the
    // part outside the work area.
    if (full_screen_) {
      pw::move_window(hwnd_, mi.monitor.left, mi.monitor.top, mi.monitor.right - mi.monitor.left,
                      mi.monitor.bottom - mi.monitor.top, false);
      return;
    }
    // A popup without frame: the window is its client area.
    const int32_t fw = cw, fh = ch;
    pw::rect cur;
    pw::window_rect(hwnd_, &cur);
    pw::rect n;
    // Works out where the new size would lie from the current corner, pushed back into the work
    // area. With a work area from 0 to 1920, a left edge of 1500 and a width of 924, the right
    // edge 2424 becomes 1920 and the left edge 996.
    n.left = std::max(cur.left, mi.work.left);
    n.top = std::max(cur.top, mi.work.top);
    n.right = n.left + fw;
    n.bottom = n.top + fh;
    if (n.right > mi.work.right) {
      n.right = mi.work.right;
      n.left = mi.work.right - fw;
    }
    if (n.bottom > mi.work.bottom) {
      n.bottom = mi.work.bottom;
      n.top = mi.work.bottom - fh;
    }
    // For a size larger than the work area this also clips it: a width of 2000 on 1920 gives a
    // left edge of -80, moved to 0 while the right edge stays at 1920, so the width becomes 1920.
    // Each direction is clipped on its own.
    n.left = std::max(n.left, mi.work.left);
    n.top = std::max(n.top, mi.work.top);
    if (!force && n.left == cur.left && n.top == cur.top && n.right == cur.right && n.bottom == cur.bottom) return;
    MAIN_LOG("new client rc: %d, %d, %d, %d, %d, %d, %d", n.left, n.top, n.right, n.bottom, n.right - n.left,
             n.bottom - n.top, render_active_flag().load() ? 1 : 0);
    // Only the width and height of the computed rectangle are used here; its position served the
    // comparison above, and the window ends up centred.
    centre(hwnd_, n.right - n.left, n.bottom - n.top);
  }

  void OnSize(pw::hwnd w, int32_t cw, int32_t ch) {
    if (render_window_.hwnd()) {
      area_w_.store(cw);
      area_h_.store(ch - panel_h_.load());
      // The render child gets the client area above the panel. The height is limited to 0 because
      // a client shorter than the panel gives a negative value: 0 - 150 is -150. The whole window
      // is then invalidated so that the panel is painted at its new place.
      pw::move_window(render_window_.hwnd(), 0, 0, area_w_.load(), std::max(area_h_.load(), 0), true);
      MAIN_LOG("main dlg resize: %d, %d", cw, ch);
      pw::invalidate_rect(w, nullptr, false);
    }
    render_.layout_changed();
  }

  void OnPaint(pw::hwnd w) {
    // begin_paint and end_paint run even when there is no panel, because a paint request that is
    // not validated would be delivered again and again.
    pw::paint_struct ps;
    pw::hdc dc = pw::begin_paint(w, &ps);
    if (dc && panel_h_.load() > 0) {
      pw::hfont f = winhelper::create_font(dc, -sy(30), true, true);
      pw::hfont old = pw::select_font(dc, f);
      pw::set_text_color(dc, pw::rgb(233, 233, 233));
      pw::rect c;
      pw::get_client_rect(w, &c);
      pw::hbrush black = pw::create_solid_brush(0);
      pw::fill_rect(dc, c, black);
      pw::delete_object(black);
      pw::set_bk_mode(dc, pw::TRANSPARENT);
      pw::rect rc;
      pw::get_client_rect(render_window_.hwnd(), &rc);
      // The child's height is where the strip begins. With 300 and a scale of 1 the three lines
      // start at 320, 360 and 400, inside a strip that ends at 450.
      const int32_t b = rc.bottom;
      std::wstring title, album, artist;
      {
        // The texts are copied so that the lock is not held while drawing, and show_song_info on
        // another thread waits only for the copy.
        std::lock_guard<std::mutex> g(text_lock_);
        title = song_title_;
        album = song_album_;
        artist = song_artist_;
      }
      pw::text_out_w(dc, 100, b + sy(20), title.c_str(), int(title.size()));
      pw::text_out_w(dc, 100, b + sy(60), album.c_str(), int(album.size()));
      pw::text_out_w(dc, 100, b + sy(100), artist.c_str(), int(artist.size()));
      MAIN_LOG("paint info: %s, %d", plat::text::wide_to_utf8(title).c_str(), b + 10);
      pw::select_font(dc, old);
      pw::delete_object(f);
    }
    pw::end_paint(w, &ps);
  }

  void OnSetScreenRect() {
    const sk_window_rect s = screen_rect();
    MAIN_LOG("set screen rect in main: %d, %d, %d, %d", s.x, s.y, s.width, s.height);
    if (full_screen_) {
      pw::move_window(hwnd_, s.x, s.y, s.width, s.height, false);
    } else {
      pw::rect r;
      pw::window_rect(hwnd_, &r);
      // The window is first moved to the rectangle's corner with its size kept, because centre
      // picks the monitor nearest to the window. Without this step it would be centred on the
      // monitor it was on before.
      pw::move_window(hwnd_, s.x, s.y, r.right - r.left, r.bottom - r.top, false);
      centre(hwnd_, r.right - r.left, r.bottom - r.top);
    }
    show_original_size();
  }

  static void OnCloseWindow(pw::hwnd w) {
    MAIN_LOG("get close message.");
    // Destroying runs OnDestroy before the call returns, and only then is the quit message posted
    // that ends the loop in Run. OnDestroy itself posts none, so every path that should end the
    // program has to do it, as WM_CLOSE in standalone mode does.
    pw::destroy_window(w);
    pw::post_quit_message(0);
  }

  // A double-click while a sender is shown: the render area's own size again, re-centred.
  void OnResetToOriginal(pw::hwnd w) {
    // Without an active picture there is no size to return to. The wparam of 1 reaches
    // OnSetWindowSize as force, so the window is centred again even if its size is unchanged.
    if (!render_active_flag().load()) return;
    MAIN_LOG("reset to original: %d, %d", area_w_.load(), area_h_.load());
    pw::post_message(w, kMsgSetWindowSize, 1,
                     intptr_t((uint32_t(area_h_.load() & 0xFFFF) << 16) | uint32_t(area_w_.load() & 0xFFFF)));
  }

  // Default processing follows.
  static void OnHideWindow(pw::hwnd w) {
    MAIN_LOG("on hide main window: %d, %d", 0, 0);
    pw::show_window(w, pw::SW_HIDE);
    winhelper::make_system_wake(false);
  }

  intptr_t on_load_theme() {
    // The mode is read once, so the theme, the full-screen flag and the password window agree even
    // if set_option changes it meanwhile. A theme that fails to load leaves the previous
    // full-screen state in place. The password window is created here on the first load in mode
    // 33.
    const int32_t mode = window_mode_.load();
    if (!instruction_.load_theme(mode)) return -1;
    full_screen_ = mode == 33;
    if (mode == 33 && !password_.hwnd()) password_.create();
    return 0;
  }

  static intptr_t window_proc(pw::hwnd w, uint32_t m, uintptr_t wp, intptr_t lp) {
    // The object is found through the() and not through the creation parameter, which works
    // because there is just one main window.
    CMainDlg* self = the();
    if (self == nullptr) return pw::def_window_proc(w, m, wp, lp);  // after the object's end
    switch (m) {
      case pw::WM_NCCREATE:
        // Stored this early because OnCreate and what it calls, such as show_message, already need
        // the handle, while create_window_ex has not yet returned it.
        self->hwnd_ = w;
        break;
      case pw::WM_CREATE:
        self->OnCreate(w);
        return 0;
      case WM_MOVE:
        // The halves are read as signed 16-bit numbers because a window can lie left of or above
        // the primary monitor: 0xFF9C is -100.
        MAIN_LOG("CMainDlg::OnWinMove: %d, %d", int(int16_t(lp & 0xFFFF)), int(int16_t((lp >> 16) & 0xFFFF)));
        self->render_.layout_changed();
        break;
      case pw::WM_SIZE:
        // A minimized window reports a size of 0 x 0, which would overwrite the stored picture
        // area, so it is skipped.
        if (wp != 1 /* SIZE_MINIMIZED */) self->OnSize(w, int32_t(lp & 0xFFFF), int32_t((lp >> 16) & 0xFFFF));
        return 0;
      case pw::WM_PAINT:
        self->OnPaint(w);
        return 0;
      case pw::WM_ERASEBKGND:
        // Reports the background as erased so that nothing is drawn behind the picture; OnPaint
        // fills the area black itself when the panel is open.
        return 1;
      case pw::WM_SHOWWINDOW:
        MAIN_LOG("on show main window: %d, %d", int(wp), int(lp));
        winhelper::make_system_wake(wp != 0);
        break;
      case pw::WM_MOUSEMOVE:
      case pw::WM_LBUTTONDOWN:
      case pw::WM_LBUTTONUP:
        return 0;
      case pw::WM_LBUTTONDBLCLK:
        // Double-clicks arrive only because the window class was registered with CS_DBLCLKS.
        pw::post_message(w, kMsgResetToOriginal, 0, 0);
        return 0;
      case pw::WM_CLOSE:
        // This is the ordinary close request. The private kMsgCloseWindow ends the program in both
        // modes.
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
        self->OnDestroy(w);
        return 0;
      case kMsgSetWindowSize:
        self->OnSetWindowSize(int32_t(lp & 0xFFFF), int32_t((lp >> 16) & 0xFFFF), wp == 1);
        return 0;
      case kMsgCloseWindow:
        OnCloseWindow(w);
        return 0;
      case kMsgResetToOriginal:
        self->OnResetToOriginal(w);
        return 0;
      case kMsgLoadTheme:
        return self->on_load_theme();
      case kMsgSetScreenRect:
        self->OnSetScreenRect();
        return 0;
      case kMsgHideWindow:
        OnHideWindow(w);
        break;
      case kMsgShowMessage:
        self->dialog_.show_message(reinterpret_cast<const std::wstring*>(lp)->c_str(), int32_t(wp), w);
        return 0;
      default:
        break;
    }
    return pw::def_window_proc(w, m, wp, lp);
  }

 public:
  static CMainDlg* the();
  std::atomic<bool> closed_by_user_{false};
  instruction_window& instruction() { return instruction_; }
  password_window& password() { return password_; }
  CMessageDlg& dialog() { return dialog_; }
  int32_t panel_height() const { return panel_h_.load(); }
  void set_panel(int32_t w, int32_t h) {
    panel_w_.store(w);
    panel_h_.store(h);
  }
  int32_t area_width() const { return area_w_.load(); }

 private:
  CMessageDlg dialog_;
  // Holds one reference while set; null when started with arguments, or once OnDestroy has
  // released it.
  dwx_object<if_skylent_impl>* own_ = nullptr;
  video_render_window render_window_;
  instruction_window instruction_;
  password_window password_;
  std::atomic<pw::hwnd> hwnd_{0};
  sk_window_rect screen_;
  // The client area left to the render child, without the panel. hide_main sets both to 0.
  std::atomic<int32_t> area_w_{0}, area_h_{0};
  std::atomic<int32_t> panel_w_{0}, panel_h_{0};
  // 32 is the mode with message dialogs; 33 becomes full screen when the theme is loaded.
  std::atomic<int32_t> window_mode_{32};
  std::atomic<bool> sender_named_{false};
  bool full_screen_ = false;
  std::mutex text_lock_;  // screen rectangle and song texts
  std::wstring song_title_, song_album_, song_artist_;
};

namespace {

// Stays false unless the process frame reports otherwise, so an exit on any other path keeps the
// object.
std::atomic<bool> g_callers_stopped{false};

// The one main window object, built on first use and destroyed at process exit: its window
// first (if the loop ended without closing it), then its fields in reverse declaration order
// (password, instruction and render windows, the own instance, the message dialog, then the
// video window controller, which stops its thread and frees the windows still open, then the
// main render). Only once the process frame has stopped every thread that calls it; otherwise it
// stays, reachable from here, since a thread left running may still use it.
struct main_dlg_holder {
  std::atomic<CMainDlg*> dlg{new CMainDlg()};
  ~main_dlg_holder() {
    if (!g_callers_stopped.load()) {
      MAIN_LOG("main window object kept at exit: callers may still run");
      return;
    }
    MAIN_LOG("destroy main window object");
    delete dlg.load();  // messages during its destruction still reach it
    dlg.store(nullptr);
    MAIN_LOG("main window object destroyed");
  }
};

}  // namespace

CMainDlg::~CMainDlg() {
  // The window is destroyed in the destructor's body, while all members are still alive, because
  // the WM_DESTROY handling uses them. After an ordinary close hwnd_ is already 0 and nothing
  // happens here.
  const pw::hwnd w = hwnd_.load();
  if (w && pw::is_window(w)) pw::destroy_window(w);
}

// The first call builds the object, and the language makes this safe when several threads call at
// once. The constructor must not create the window: window_proc calls this function, and entering
// it again during initialisation is undefined. After the holder has deleted the object the result
// is null.
CMainDlg* CMainDlg::the() {
  static main_dlg_holder holder;
  return holder.dlg.load();
}

}  // namespace

namespace main_window {
if_main_window* instance() { return CMainDlg::the(); }
video_render_sink* video_size_sink_for_testing() { return CMainDlg::the(); }
void set_song_panel_for_testing(int32_t width, int32_t height) { CMainDlg::the()->set_panel(width, height); }
uintptr_t instruction_window_for_testing() { return CMainDlg::the()->instruction().hwnd(); }
uintptr_t password_window_for_testing() { return CMainDlg::the()->password().hwnd(); }
uintptr_t message_dialog_for_testing() { return CMainDlg::the()->dialog().hwnd(); }
uintptr_t message_dialog_item_for_testing(int32_t id) { return CMainDlg::the()->dialog().item(id); }
int32_t message_dialog_icon_for_testing() { return CMainDlg::the()->dialog().shown_icon(); }
void close_video_windows_for_testing() {
  sk_video_window_controller_win& c = CMainDlg::the()->controller();
  c.remove_all();
  // The thread handles requests in order: once the close is done no earlier identifier is left.
  while (c.registered_count() != 0) plat::thread::sleep_ms(1);
}
}  // namespace main_window

// Call this only after the RPC thread has been joined, as Run does; there is no way to take it
// back.
void main_window::callers_stopped() { g_callers_stopped.store(true); }

// Has to be called before the window is created, since OnCreate reads the flag to decide on the
// own instance.
void set_launched_with_arguments(bool value) { g_launched_with_arguments.store(value); }
bool launched_with_arguments() { return g_launched_with_arguments.load(); }
