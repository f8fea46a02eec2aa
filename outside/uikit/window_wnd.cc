/*
 * Ties a C++ object to a native window. Create registers the class, settles the DPI and scale, and
 * passes the object's pointer as the creation parameter; __WndProc stores it in the window's user
 * data on WM_NCCREATE and routes later messages through it to HandleMessage. m_hWnd is set at that
 * moment and cleared on WM_NCDESTROY. Messages left over at the end go to m_OldWndProc, which a
 * superclassed window must have before it is created.
 */
#include "outside/uikit/window_wnd.h"

#include <algorithm>

#include "outside/uikit/paint_manager.h"
#include "platform/win/gdi.h"
#include "platform/winsys/winsys.h"

namespace DuiLib {

namespace pw = plat::win;

CWindowWnd::CWindowWnd() = default;

// Clearing the user data first keeps messages sent during destruction away from a half-destroyed
// object: __WndProc finds no pointer and uses the default procedure. That path skips the
// WM_DESTROY detach, so the registry is detached here, and OnFinalMessage is not called.
CWindowWnd::~CWindowWnd() {
  DetachDpiRegistry(m_hWnd);
  if (m_hWnd && pw::is_window(m_hWnd)) {
    pw::set_window_long_ptr(m_hWnd, pw::GWLP_USERDATA, 0);
    pw::destroy_window(m_hWnd);
  }
}

bool CWindowWnd::RegisterWindowClass() {
  pw::wnd_class wc;
  wc.style = GetClassStyle();
  wc.proc = &CWindowWnd::__WndProc;
  wc.instance = CPaintManagerUI::GetInstance();
  wc.class_name = GetWindowClassName();
  // Registration fails when the name is taken, as for the second window of a class. That still
  // counts as success if the registered class uses the same procedure.
  if (pw::register_class(wc) != 0) return true;
  pw::wnd_class existing;
  return pw::get_class_info(wc.instance, wc.class_name, &existing) && existing.proc == wc.proc;
}

bool CWindowWnd::RegisterSuperclass() {
  pw::wnd_class super;
  if (!pw::get_class_info(nullptr, GetSuperClassName(), &super) &&
      !pw::get_class_info(CPaintManagerUI::GetInstance(), GetSuperClassName(), &super)) {
    return false;
  }
  // Held per object, so it must be set even when the class turns out to be registered already.
  m_OldWndProc = super.proc;
  pw::wnd_class wc = super;
  wc.proc = &CWindowWnd::__WndProc;
  wc.instance = CPaintManagerUI::GetInstance();
  wc.class_name = GetWindowClassName();
  if (pw::register_class(wc) != 0) return true;
  pw::wnd_class existing;
  return pw::get_class_info(wc.instance, wc.class_name, &existing) && existing.proc == wc.proc;
}

hwnd CWindowWnd::Create(hwnd parent, const std::wstring& name, uint32_t style, uint32_t ex_style, int x, int y, int cx,
                        int cy, int scale_hint, hwnd dpi_parent) {
  if (GetSuperClassName() ? !RegisterSuperclass() : !RegisterWindowClass()) return 0;
  SetDpiParent(dpi_parent);
  // CW_USEDEFAULT is the smallest int, so it is replaced before the sums and scaling below, where
  // x + cx would overflow. A window created with the defaults starts at 0,0 with no size.
  if (x == CW_USEDEFAULT) x = 0;
  if (y == CW_USEDEFAULT) y = 0;
  if (cx == CW_USEDEFAULT) cx = 0;
  if (cy == CW_USEDEFAULT) cy = 0;
  if (DpiSupport::IsPerMonitorAware()) {
    // A hint is a percentage of 96 DPI: 150 gives 150 * 96 / 100 = 144. A negative hint takes the
    // DPI for the requested rectangle.
    const int dpi = scale_hint >= 0 ? scale_hint * 96 / 100 : DpiSupport::DpiOfRect(RECT{x, y, x + cx, y + cy});
    SetDpi(dpi);
    SetScale(ScaleFromDpi(dpi));
  }
  m_hWnd = pw::create_window_ex(ex_style, GetWindowClassName(), name, style, ScaleValue(x), ScaleValue(y),
                                ScaleValue(cx), ScaleValue(cy), parent, CPaintManagerUI::GetInstance(), this);
  return m_hWnd;
}

void CWindowWnd::ShowWindow(bool show, bool take_focus) {
  if (!pw::is_window(m_hWnd)) return;
  pw::show_window(m_hWnd, show ? (take_focus ? pw::SW_SHOWNORMAL : pw::SW_SHOWNOACTIVATE) : pw::SW_HIDE);
}

uint32_t CWindowWnd::ShowModal() {
  // Copied because m_hWnd becomes 0 on WM_NCDESTROY and an OnFinalMessage override may delete the
  // object; the loop itself touches no member.
  const hwnd self = m_hWnd;
  if (!pw::is_window(self)) return 0;
  ShowWindow(true);
  uint32_t result = 0;
  pw::msg m;
  bool quit = false;
  int quit_code = 0;
  while (pw::is_window(self)) {
    const int r = pw::get_message(&m, 0, 0, 0);
    if (r <= 0) {
      quit = r == 0;
      quit_code = static_cast<int>(m.wparam);
      break;
    }
    // Read from the queue before dispatch, so only a posted WM_CLOSE carries a result; one sent
    // straight to the procedure leaves it unchanged.
    if (m.message == pw::WM_CLOSE && m.window == self) result = static_cast<uint32_t>(m.wparam);
    if (!CPaintManagerUI::TranslateMessage(&m)) {
      pw::translate_message(&m);
      pw::dispatch_message(&m);
    }
  }
  // The outer loop must see the quit that ended this one.
  if (quit) pw::post_quit_message(quit_code);
  return result;
}

void CWindowWnd::Close(uint32_t result) {
  // Posting lets the current handler finish first and puts the message in the queue, where
  // ShowModal picks up the result.
  if (pw::is_window(m_hWnd)) pw::post_message(m_hWnd, pw::WM_CLOSE, result, 0);
}

void CWindowWnd::CenterWindow() {
  RECT wr;
  if (!pw::window_rect(m_hWnd, &wr)) return;
  const hwnd owner = pw::get_parent(m_hWnd);
  const pw::hmonitor target = pw::monitor_from_window(owner ? owner : m_hWnd, pw::MONITOR_DEFAULTTONEAREST);
  pw::monitor_info mi;
  if (!pw::get_monitor_info(target, &mi)) return;
  int cx = wr.right - wr.left, cy = wr.bottom - wr.top;
  if (DpiSupport::IsPerMonitorAware()) {
    const int from = DpiSupport::DpiOfWindow(m_hWnd), to = DpiSupport::MonitorDpi(target);
    cx = ConvertDpiValue(cx, from, to);
    cy = ConvertDpiValue(cy, from, to);
  }
  const RECT& area = owner ? mi.monitor : mi.work;
  // Fitting the size to the area first keeps the clamp's upper bound from falling below its lower
  // one. On an area from 0 to 1920, a width of 800 gives x = 960 - 400 = 560.
  cx = std::min(cx, area.right - area.left);
  cy = std::min(cy, area.bottom - area.top);
  int x = (area.left + area.right) / 2 - cx / 2, y = (area.top + area.bottom) / 2 - cy / 2;
  x = std::max(area.left, std::min(x, area.right - cx));
  y = std::max(area.top, std::min(y, area.bottom - cy));
  SetPositionFlag(false);
  pw::move_window(m_hWnd, x, y, cx, cy, true);
  SetPositionFlag(true);
  RECT placed;
  // The size can change during the move, for instance when the window reacts to a new monitor's
  // DPI; a second move then restores the computed size.
  if (pw::window_rect(m_hWnd, &placed) &&
      (placed.right - placed.left != cx || placed.bottom - placed.top != cy)) {
    pw::move_window(m_hWnd, x, y, cx, cy, true);
  }
}

void CWindowWnd::SetIcon(uint16_t resource_id) {
  pw::icon_t* icon = plat::winsys::load_icon(CPaintManagerUI::GetInstance(), resource_id);
  m_hIconSmall = m_hIconBig = icon;
  pw::send_message(m_hWnd, pw::WM_SETICON, pw::ICON_BIG, reinterpret_cast<intptr_t>(icon));
  pw::send_message(m_hWnd, pw::WM_SETICON, pw::ICON_SMALL, reinterpret_cast<intptr_t>(icon));
}

void CWindowWnd::ResizeClient(int cx, int cy) {
  RECT r;
  if (!pw::window_rect(m_hWnd, &r)) return;
  // A negative size keeps the current one, measured on the outer window rectangle.
  if (cx < 0) cx = r.right - r.left;
  if (cy < 0) cy = r.bottom - r.top;
  pw::move_window(m_hWnd, r.left, r.top, cx, cy, true);
}

bool CWindowWnd::MoveWindowScaled(int x, int y, int cx, int cy) {
  return pw::move_window(m_hWnd, ScaleValue(x), ScaleValue(y), ScaleValue(cx), ScaleValue(cy), true);
}

intptr_t CWindowWnd::SendMessage(uint32_t message, uintptr_t wparam, intptr_t lparam) {
  return pw::send_message(m_hWnd, message, wparam, lparam);
}

bool CWindowWnd::PostMessage(uint32_t message, uintptr_t wparam, intptr_t lparam) {
  return pw::post_message(m_hWnd, message, wparam, lparam);
}

intptr_t CWindowWnd::HandleMessage(uint32_t message, uintptr_t wparam, intptr_t lparam) {
  switch (message) {
    case WM_ADD_DPI_CHILD:
      AddDpiChild(static_cast<hwnd>(wparam));
      return 0;
    case WM_REMOVE_DPI_CHILD:
      RemoveDpiChild(static_cast<hwnd>(wparam));
      return 0;
    case WM_DPI_PARENT_GONE:
      m_hDpiParent = 0;
      return 0;
    case WM_BROADCAST_DPI:
      // The window takes the new DPI and scale itself before passing the value on to its own
      // children.
      SetDpi(static_cast<int>(wparam));
      SetScale(ScaleFromDpi(static_cast<int>(wparam)));
      BroadcastDpi(static_cast<int>(wparam));
      return 0;
    default:
      return pw::call_window_proc(m_OldWndProc, m_hWnd, message, wparam, lparam);
  }
}

// Last call made for a window. __WndProc uses no member after it and m_hWnd is already 0, so an
// override may delete the object.
void CWindowWnd::OnFinalMessage(hwnd) {}

intptr_t CWindowWnd::__WndProc(hwnd w, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  CWindowWnd* self = nullptr;
  if (message == pw::WM_NCCREATE) {
    auto* cs = reinterpret_cast<pw::create_struct*>(lparam);
    self = cs ? static_cast<CWindowWnd*>(cs->create_params) : nullptr;
    if (self) {
      self->m_hWnd = w;
      pw::set_window_long_ptr(w, pw::GWLP_USERDATA, reinterpret_cast<intptr_t>(self));
    }
  } else {
    self = reinterpret_cast<CWindowWnd*>(pw::get_window_long_ptr(w, pw::GWLP_USERDATA));
  }
  if (!self) return pw::def_window_proc(w, message, wparam, lparam);
  if (message == pw::WM_DESTROY) self->DetachDpiRegistry(w);
  // Handled here without HandleMessage, so overrides do not see this message and use
  // OnFinalMessage instead. The old procedure runs first, while the handle and pointer are still
  // in place.
  if (message == pw::WM_NCDESTROY) {
    const intptr_t r = pw::call_window_proc(self->m_OldWndProc, w, message, wparam, lparam);
    pw::set_window_long_ptr(w, pw::GWLP_USERDATA, 0);
    self->m_hWnd = 0;
    self->OnFinalMessage(w);
    return r;
  }
  return self->HandleMessage(message, wparam, lparam);
}

}  // namespace DuiLib
