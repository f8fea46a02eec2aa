#include "skylent/app/windows/video_render_window.h"

#include <mutex>

#include "Common/print_message.h"
#include "skylent/app/windows/resource_manager.h"

namespace pw = plat::win;

namespace {
constexpr wchar_t kClassName[] = L"SkylentVideoRenderWindow";
}  // namespace

video_render_window::~video_render_window() { DestroyWindow(); }

pw::hwnd video_render_window::Create(pw::hwnd parent, int32_t x, int32_t y, int32_t width, int32_t height,
                                     const wchar_t* title, uint32_t style, uint32_t ex_style) {
  static std::once_flag once;
  std::call_once(once, [] {
    pw::wnd_class c;
    c.style = 0x0001 | 0x0002 | 0x0008;  // CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS
    c.proc = &video_render_window::proc;
    c.class_name = kClassName;
    pw::register_class(c);
  });
  const pw::hwnd w =
      pw::create_window_ex(ex_style, kClassName, title ? title : L"", style, x, y, width, height, parent, nullptr, this);
  if (w) hwnd_.store(w);
  return w;
}

bool video_render_window::DestroyWindow() {
  const pw::hwnd w = hwnd_.load();
  if (!w) return true;
  const bool ok = pw::destroy_window(w);
  if (ok) hwnd_.store(0);
  return ok;
}

intptr_t video_render_window::proc(pw::hwnd w, uint32_t m, uintptr_t wp, intptr_t lp) {
  auto* self = reinterpret_cast<video_render_window*>(pw::get_window_long_ptr(w, pw::GWLP_USERDATA));
  if (m == pw::WM_NCCREATE) {
    self = static_cast<video_render_window*>(reinterpret_cast<pw::create_struct*>(lp)->create_params);
    pw::set_window_long_ptr(w, pw::GWLP_USERDATA, reinterpret_cast<intptr_t>(self));
    if (self) self->hwnd_.store(w);
  }
  return self ? self->handle(w, m, wp, lp) : pw::def_window_proc(w, m, wp, lp);
}

intptr_t video_render_window::handle(pw::hwnd w, uint32_t m, uintptr_t wp, intptr_t lp) {
  switch (m) {
    case pw::WM_CREATE:
      if ((pw::style(w) & pw::WS_CHILD) == 0) set_window_icons(w);
      return 0;
    case pw::WM_DESTROY:
      if ((pw::style(w) & pw::WS_CHILD) == 0) free_window_icons(w);
      print_message("..\\..\\app\\windows\\video_render_window", "OnDestroy", 1, "render window destroyed:%x.",
                    static_cast<unsigned>(w));
      return 0;
    case pw::WM_NCDESTROY:
      pw::set_window_long_ptr(w, pw::GWLP_USERDATA, 0);
      hwnd_.store(0);
      return 0;
    case pw::WM_SIZE:
      if (sink_) sink_->on_size(int32_t(uint32_t(lp) & 0xFFFF), int32_t((uint32_t(lp) >> 16) & 0xFFFF));
      return 0;
    case pw::WM_PAINT: {
      pw::paint_struct ps;
      pw::hdc dc = pw::begin_paint(w, &ps);
      if (sink_) sink_->on_paint(dc);
      pw::end_paint(w, &ps);
      return 0;
    }
    case pw::WM_ERASEBKGND:
      return 1;
    case kDisplayChange:
      if (sink_) sink_->on_display_change();
      return 0;
    case kMouseMove:
    case kLButtonDblClk:
      forward(w, m, wp, lp);
      return 0;
    case kLButtonDown:
      pw::set_capture(w);
      forward(w, m, wp, lp);
      return 0;
    case kLButtonUp:
      forward(w, m, wp, lp);
      pw::release_capture();
      return 0;
    default:
      break;
  }
  return pw::def_window_proc(w, m, wp, lp);
}

// The point travels as signed 16-bit client coordinates, mapped into the parent's.
void video_render_window::forward(pw::hwnd w, uint32_t m, uintptr_t wp, intptr_t lp) {
  const pw::hwnd parent = pw::get_parent(w);
  if (!parent) return;
  pw::point p{int16_t(uint32_t(lp) & 0xFFFF), int16_t((uint32_t(lp) >> 16) & 0xFFFF)};
  pw::map_window_points(w, parent, &p, 1);
  const intptr_t mapped = intptr_t((uint32_t(uint16_t(p.y)) << 16) | uint32_t(uint16_t(p.x)));
  pw::send_notify_message(parent, m, wp, mapped);
}
