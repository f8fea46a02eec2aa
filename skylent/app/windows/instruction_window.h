// The instruction window tells the people in the room how to mirror a phone to this receiver.
// Mode 32 paints it with GDI over picture 201; mode 33 makes it a layered window drawn with GDI+
// over picture 205. The password window (mode 33) shows the passcode in large digits for 15
// seconds. Both read the one resource record, and both live on the main thread: calls from other
// threads are handed to it with a message.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/win/gdi.h"
#include "platform/win/gdiplus.h"
#include "platform/win/win.h"
#include "skylent/app/windows/sk_resource.h"

class instruction_window {
 public:
  instruction_window() = default;
  ~instruction_window();
  instruction_window(const instruction_window&) = delete;
  instruction_window& operator=(const instruction_window&) = delete;

  // Creates the window (popup, clip siblings) owned by the main window over the rectangle.
  plat::win::hwnd create(plat::win::hwnd owner, const plat::win::rect& r);
  void destroy();
  plat::win::hwnd hwnd() const { return hwnd_.load(); }

  bool load_theme(int32_t mode);
  void relayout();
  void show_window(bool show);
  // After a text changed: the layered picture again (mode 33) or a paint without erasing.
  void refresh();

  int32_t width() const { return width_; }
  int32_t height() const { return height_; }

  static constexpr uint32_t kMsgRefresh = 0x400 + 120;  // private: refresh on the window's thread

 private:
  static intptr_t proc(plat::win::hwnd w, uint32_t m, uintptr_t wp, intptr_t lp);
  void paint_mode32(plat::win::hdc dc, const plat::win::rect& client);
  void draw_layered();
  // One row of the mode-33 picture: step text, emphasis and note, each optional.
  void row_step(plat::win::gdiplus::Graphics& g, const std::wstring* step, const std::wstring* emphasis,
                const std::wstring* note, float x, float y);

  std::atomic<plat::win::hwnd> hwnd_{0};  // read by other threads' refresh
  std::atomic<bool> refresh_pending_{false};  // one posted redraw covers every change before it
  int32_t width_ = 0, height_ = 0;
  sk_resource* res_ = &sk_resource::instance();
};

class password_window {
 public:
  password_window() = default;
  ~password_window();
  password_window(const password_window&) = delete;
  password_window& operator=(const password_window&) = delete;

  // The layered, top-most tool window at (0, 0), 200 x 60, hidden.
  plat::win::hwnd create();
  void destroy();
  plat::win::hwnd hwnd() const { return hwnd_.load(); }

  // Screen rectangle of the monitor to show on; the text is only logged (its length).
  bool show_pass(int32_t x, int32_t y, int32_t width, int32_t height, const char* text);
  bool hide_pass();
  void set_screen_rect(int32_t x, int32_t y);

  static constexpr uint32_t kMsgSetScreenRect = 0x400 + 10;  // 1034
  static constexpr uint32_t kMsgShowPass = 0x400 + 121;      // private: show_pass on the window's thread
  static constexpr uintptr_t kTimerId = 1000;
  static constexpr uint32_t kShowMs = 15000;

 private:
  struct show_request {
    int32_t x, y, width, height;
    const char* text;
  };
  static intptr_t proc(plat::win::hwnd w, uint32_t m, uintptr_t wp, intptr_t lp);
  bool show_here(const show_request& r);
  void draw();

  std::atomic<plat::win::hwnd> hwnd_{0};  // read by other threads' show_pass and hide_pass
  sk_resource* res_ = &sk_resource::instance();
};

// The message dialog (dialog 100): an error or warning text with its icon and an OK button.
// Modeless, created on the first message and then reused; OK hides it, and after an error
// closes the owner (the main window).
class CMessageDlg {
 public:
  CMessageDlg() = default;
  ~CMessageDlg();
  CMessageDlg(const CMessageDlg&) = delete;
  CMessageDlg& operator=(const CMessageDlg&) = delete;

  void show_message(const wchar_t* text, int32_t kind, plat::win::hwnd owner);
  void destroy();
  plat::win::hwnd hwnd() const { return hwnd_; }
  // The dialog's controls: the OK button (1), the icon (1000) and the text (1001).
  plat::win::hwnd item(int32_t id) const;
  int32_t icon_kind() const { return kind_; }
  // The icon control shows the error (16) or warning (48) icon; 0 for none yet.
  int32_t shown_icon() const { return shown_icon_; }

  static constexpr int32_t kIconError = 16;
  static constexpr int32_t kIconWarning = 48;

 private:
  static intptr_t proc(plat::win::hwnd w, uint32_t m, uintptr_t wp, intptr_t lp);
  static intptr_t control_proc(plat::win::hwnd w, uint32_t m, uintptr_t wp, intptr_t lp);
  bool create(plat::win::hwnd owner);

  plat::win::hwnd hwnd_ = 0, owner_ = 0;
  plat::win::hwnd ok_ = 0, icon_ = 0, text_ = 0;
  plat::win::hicon error_icon_ = nullptr, warning_icon_ = nullptr;
  int32_t kind_ = 0;
  int32_t shown_icon_ = 0;
};
