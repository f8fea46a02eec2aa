// The window a renderer draws into: the main window's render child and the per-sender popups.
// Painting, size and display changes go to its sink; the mouse goes on to the parent (the main
// window) or owner (the room application's window) in that window's coordinates.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/win/gdi.h"
#include "platform/win/win.h"

class video_render_window_sink {
 public:
  virtual void on_paint(plat::win::hdc dc) = 0;                  // 0
  virtual void on_size(int32_t width, int32_t height) = 0;       // 1
  virtual void on_display_change() = 0;                          // 2

 protected:
  ~video_render_window_sink() = default;
};

class video_render_window {
 public:
  explicit video_render_window(video_render_window_sink* sink = nullptr) : sink_(sink) {}
  ~video_render_window();
  video_render_window(const video_render_window&) = delete;
  video_render_window& operator=(const video_render_window&) = delete;

  // A window of the render class; 0 when it could not be made.
  plat::win::hwnd Create(plat::win::hwnd parent, int32_t x, int32_t y, int32_t width, int32_t height,
                         const wchar_t* title, uint32_t style, uint32_t ex_style);
  plat::win::hwnd hwnd() const { return hwnd_.load(); }
  bool DestroyWindow();

  static constexpr uint32_t kMouseMove = 0x0200;
  static constexpr uint32_t kLButtonDown = 0x0201;
  static constexpr uint32_t kLButtonUp = 0x0202;
  static constexpr uint32_t kLButtonDblClk = 0x0203;
  static constexpr uint32_t kDisplayChange = 0x007E;

 private:
  static intptr_t proc(plat::win::hwnd w, uint32_t m, uintptr_t wp, intptr_t lp);
  intptr_t handle(plat::win::hwnd w, uint32_t m, uintptr_t wp, intptr_t lp);
  void forward(plat::win::hwnd w, uint32_t m, uintptr_t wp, intptr_t lp);

  video_render_window_sink* sink_;
  std::atomic<plat::win::hwnd> hwnd_{0};
};
