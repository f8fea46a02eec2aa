// The X11 back end of plat::win: top-level windows become X11 windows on one display
// connection; their surfaces are put on the server when a window DC is released, and exposure
// becomes an invalidation (hence WM_PAINT). Events are read by the threads that fetch messages.
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <X11/extensions/Xrandr.h>
#include <X11/Xcursor/Xcursor.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "platform/win/win.h"
#include "platform/win/win_internal.h"
#include "platform/win/win_testing.h"

namespace plat::win {
namespace {

struct x11_state {
  std::mutex mu;
  Display* dpy = nullptr;
  Atom wm_delete = 0;
  std::map<unsigned long, hwnd> windows;
  Cursor cursor = None;  // the shape set_cursor chose last (None: the server's default)
};

x11_state& xs() {
  static x11_state* s = new x11_state;
  return *s;
}

}  // namespace

namespace detail {

bool x11_active() {
  std::lock_guard<std::mutex> lk(xs().mu);
  return xs().dpy != nullptr;
}

namespace {
std::string utf8(const std::wstring& w) { return utf8_of_wide(w.c_str(), int(w.size())); }

void set_title_locked(Display* d, Window win, const std::wstring& title) {
  const std::string t = utf8(title);
  XStoreName(d, win, t.c_str());
  const Atom net_name = XInternAtom(d, "_NET_WM_NAME", False), utf8_string = XInternAtom(d, "UTF8_STRING", False);
  XChangeProperty(d, win, net_name, utf8_string, 8, PropModeReplace, reinterpret_cast<const unsigned char*>(t.data()),
                  int(t.size()));
}

void set_prop_locked(Display* d, Window win, const std::wstring& name, intptr_t value, bool remove) {
  const std::string n = utf8(name);
  if (n.empty()) return;
  const Atom a = XInternAtom(d, n.c_str(), False);
  if (remove) {
    XDeleteProperty(d, win, a);
    return;
  }
  const long v = long(value);
  XChangeProperty(d, win, a, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&v), 1);
}
}  // namespace

void x11_set_title(unsigned long xid, const std::wstring& title) {
  std::lock_guard<std::mutex> lk(xs().mu);
  if (!xs().dpy || !xid) return;
  set_title_locked(xs().dpy, xid, title);
  XFlush(xs().dpy);
}

void x11_set_prop(unsigned long xid, const std::wstring& name, intptr_t value, bool remove) {
  std::lock_guard<std::mutex> lk(xs().mu);
  if (!xs().dpy || !xid) return;
  set_prop_locked(xs().dpy, xid, name, value, remove);
  XFlush(xs().dpy);
}

unsigned long x11_create(hwnd w, int32_t x, int32_t y, int32_t width, int32_t height, const std::wstring& title,
                         const std::wstring& class_name, const std::vector<std::pair<std::wstring, intptr_t>>& props) {
  std::lock_guard<std::mutex> lk(xs().mu);
  Display* d = xs().dpy;
  if (!d || width < 0 || height < 0) return 0;
  // A window created empty (its size comes later, as a skinned window's does) starts at 1 x 1:
  // an X window cannot be smaller.
  width = std::max(width, 1);
  height = std::max(height, 1);
  XSetWindowAttributes a{};
  a.background_pixmap = None;
  a.event_mask = ExposureMask | StructureNotifyMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                 KeyPressMask | KeyReleaseMask;
  const int screen = DefaultScreen(d);
  const Window win = XCreateWindow(d, RootWindow(d, screen), x, y, unsigned(width), unsigned(height), 0, 24,
                                   InputOutput, DefaultVisual(d, screen), CWBackPixmap | CWEventMask, &a);
  XSetWMProtocols(d, win, &xs().wm_delete, 1);
  set_title_locked(d, win, title);
  std::string cls = utf8(class_name);
  XClassHint hint;
  hint.res_name = cls.data();
  hint.res_class = cls.data();
  XSetClassHint(d, win, &hint);
  for (const auto& p : props) set_prop_locked(d, win, p.first, p.second, false);
  if (xs().cursor != None) XDefineCursor(d, win, xs().cursor);
  xs().windows[win] = w;
  XFlush(d);
  return win;
}

void x11_destroy(unsigned long xid) {
  std::lock_guard<std::mutex> lk(xs().mu);
  if (!xs().dpy) return;
  XDestroyWindow(xs().dpy, xid);
  xs().windows.erase(xid);
  XFlush(xs().dpy);
}

void x11_show(unsigned long xid, bool visible) {
  std::lock_guard<std::mutex> lk(xs().mu);
  if (!xs().dpy) return;
  if (visible)
    XMapRaised(xs().dpy, xid);
  else
    XUnmapWindow(xs().dpy, xid);
  XFlush(xs().dpy);
}

void x11_resize(unsigned long xid, int32_t x, int32_t y, int32_t width, int32_t height) {
  std::lock_guard<std::mutex> lk(xs().mu);
  if (!xs().dpy || width <= 0 || height <= 0) return;
  XMoveResizeWindow(xs().dpy, xid, x, y, unsigned(width), unsigned(height));
  XFlush(xs().dpy);
}

void x11_put(unsigned long xid, const surface_buf& s, int32_t x, int32_t y) {
  // Another thread may be drawing into the pixels: they are copied under the surface's lock,
  // so drawing waits for a copy rather than for the X server.
  std::vector<uint32_t> pixels;
  {
    std::lock_guard<std::mutex> lk(s.mu);
    pixels = s.pixels;
  }
  std::lock_guard<std::mutex> lk(xs().mu);
  Display* d = xs().dpy;
  if (!d || s.width <= 0 || s.height <= 0) return;
  const int screen = DefaultScreen(d);
  XImage* img = XCreateImage(d, DefaultVisual(d, screen), 24, ZPixmap, 0, reinterpret_cast<char*>(pixels.data()),
                             unsigned(s.width), unsigned(s.height), 32, s.width * 4);
  if (!img) return;
  XPutImage(d, xid, DefaultGC(d, screen), img, 0, 0, x, y, unsigned(s.width), unsigned(s.height));
  img->data = nullptr;  // the copy owns the pixels
  XDestroyImage(img);
  XFlush(d);
}

bool x11_screen(int32_t* width, int32_t* height) {
  std::lock_guard<std::mutex> lk(xs().mu);
  if (!xs().dpy) return false;
  *width = DisplayWidth(xs().dpy, DefaultScreen(xs().dpy));
  *height = DisplayHeight(xs().dpy, DefaultScreen(xs().dpy));
  return true;
}

namespace {

// "Xft.dpi:\t144" among the resources the server held when the display was opened.
int32_t xft_dpi(Display* d) {
  const char* text = XResourceManagerString(d);
  if (!text) return 0;
  const char* p = text;
  while (p && *p) {
    const char* end = std::strchr(p, '\n');
    const size_t len = end ? size_t(end - p) : std::strlen(p);
    if (len > 8 && std::strncmp(p, "Xft.dpi:", 8) == 0) {
      std::string v(p + 8, len - 8);
      char* stop = nullptr;
      const double dpi = std::strtod(v.c_str(), &stop);
      if (stop != v.c_str() && dpi >= 1 && dpi < 10000) return static_cast<int32_t>(std::lround(dpi));
    }
    p = end ? end + 1 : nullptr;
  }
  return 0;
}

int32_t derived_dpi(int32_t pixels, int32_t millimetres) {
  if (pixels <= 0 || millimetres <= 0) return 96;
  return static_cast<int32_t>(std::lround(double(pixels) * 25.4 / double(millimetres)));
}

}  // namespace

bool x11_dpi(int32_t* x, int32_t* y) {
  std::lock_guard<std::mutex> lk(xs().mu);
  Display* d = xs().dpy;
  if (!d) return false;
  if (const int32_t dpi = xft_dpi(d)) {
    *x = *y = dpi;
    return true;
  }
  const int screen = DefaultScreen(d);
  *x = derived_dpi(DisplayWidth(d, screen), DisplayWidthMM(d, screen));
  *y = derived_dpi(DisplayHeight(d, screen), DisplayHeightMM(d, screen));
  return true;
}

void x11_set_cursor(const uint32_t* argb, int32_t width, int32_t height, int32_t hot_x, int32_t hot_y, bool hidden) {
  std::lock_guard<std::mutex> lk(xs().mu);
  Display* d = xs().dpy;
  if (!d) return;
  Cursor made = None;
  if (argb || hidden) {
    const int32_t w = argb ? width : 1, h = argb ? height : 1;
    XcursorImage* img = XcursorImageCreate(w, h);
    if (img) {
      img->xhot = argb ? unsigned(hot_x) : 0;
      img->yhot = argb ? unsigned(hot_y) : 0;
      for (int32_t i = 0; i < w * h; ++i) img->pixels[i] = argb ? argb[i] : 0;
      made = XcursorImageLoadCursor(d, img);
      XcursorImageDestroy(img);
    }
  }
  for (const auto& [xid, w] : xs().windows) {
    if (made != None)
      XDefineCursor(d, xid, made);
    else
      XUndefineCursor(d, xid);
  }
  if (xs().cursor != None) XFreeCursor(d, xs().cursor);
  xs().cursor = made;
  XFlush(d);
}

bool x11_pointer(int32_t* x, int32_t* y) {
  std::lock_guard<std::mutex> lk(xs().mu);
  Display* d = xs().dpy;
  if (!d) return false;
  Window root = None, child = None;
  int rx = 0, ry = 0, wx = 0, wy = 0;
  unsigned mask = 0;
  if (!XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rx, &ry, &wx, &wy, &mask)) return false;
  *x = rx;
  *y = ry;
  return true;
}

void x11_warp(int32_t x, int32_t y) {
  std::lock_guard<std::mutex> lk(xs().mu);
  Display* d = xs().dpy;
  if (!d) return;
  XWarpPointer(d, None, DefaultRootWindow(d), 0, 0, 0, 0, x, y);
  XFlush(d);
}

namespace {

// The virtual-key code of a key symbol (letters and digits as their upper-case character);
// 0 for keys the system's windows never look at.
uintptr_t virtual_key(KeySym k) {
  if (k >= XK_a && k <= XK_z) return 'A' + (k - XK_a);
  if ((k >= XK_A && k <= XK_Z) || (k >= XK_0 && k <= XK_9) || k == XK_space) return k;
  switch (k) {
    case XK_BackSpace: return 0x08;
    case XK_Tab:
    case XK_ISO_Left_Tab: return 0x09;
    case XK_Return:
    case XK_KP_Enter: return 0x0D;
    case XK_Shift_L:
    case XK_Shift_R: return 0x10;
    case XK_Control_L:
    case XK_Control_R: return 0x11;
    case XK_Escape: return 0x1B;
    case XK_Left: return 0x25;
    case XK_Up: return 0x26;
    case XK_Right: return 0x27;
    case XK_Down: return 0x28;
    case XK_Delete: return 0x2E;
    default: return 0;
  }
}

// The last left press per window: a second one soon after (by the X events' own time stamps)
// and near it is a double click for classes with CS_DBLCLKS.
struct last_press {
  Time time = 0;
  int x = 0, y = 0;
  bool valid = false;
  uint32_t message = 0;  // the button's DOWN message
};

// The MK_ flags of an X state mask; a button changing now counts as it is after the event.
uintptr_t key_state(unsigned state, unsigned button, bool press) {
  uintptr_t k = 0;
  if (state & Button1Mask) k |= MK_LBUTTON;
  if (state & Button2Mask) k |= MK_MBUTTON;
  if (state & Button3Mask) k |= MK_RBUTTON;
  if (state & ShiftMask) k |= MK_SHIFT;
  if (state & ControlMask) k |= MK_CONTROL;
  const uintptr_t bit = button == 1 ? MK_LBUTTON : button == 2 ? MK_MBUTTON : button == 3 ? MK_RBUTTON
                        : button == 8 ? MK_XBUTTON1 : button == 9 ? MK_XBUTTON2 : 0;
  return press ? (k | bit) : (k & ~bit);
}
constexpr uint32_t kDoubleClickMs = 500;
constexpr int kDoubleClickSlop = 4;
constexpr uint32_t kClassDblClks = 0x0008;

}  // namespace

void x11_pump() {
  std::vector<std::pair<hwnd, rect>> exposed;
  std::vector<hwnd> closing;
  struct input_t {
    hwnd w;
    uint32_t message;
    uintptr_t wparam;
    intptr_t lparam;
    Time time = 0;
    bool press = false;
    bool pointer = false;  // routed to the window under the pointer (or the capture)
    int x = 0, y = 0;      // the pointer in the top-level window's client area
    bool key = false;      // goes to the focus window
  };
  std::vector<input_t> input;
  static std::mutex presses_mu;
  static std::map<hwnd, last_press> presses;
  {
    std::lock_guard<std::mutex> lk(xs().mu);
    Display* d = xs().dpy;
    if (!d) return;
    while (XPending(d) > 0) {
      XEvent e;
      XNextEvent(d, &e);
      auto it = xs().windows.find(e.xany.window);
      if (it == xs().windows.end()) continue;
      if (e.type == Expose) {
        exposed.emplace_back(it->second, rect{e.xexpose.x, e.xexpose.y, e.xexpose.x + e.xexpose.width,
                                              e.xexpose.y + e.xexpose.height});
      } else if (e.type == ClientMessage && static_cast<Atom>(e.xclient.data.l[0]) == xs().wm_delete) {
        closing.push_back(it->second);
      } else if (e.type == ButtonPress || e.type == ButtonRelease) {
        const uintptr_t keys = key_state(e.xbutton.state, e.xbutton.button, e.type == ButtonPress);
        const unsigned b = e.xbutton.button;
        if (b >= 4 && b <= 7) {
          // Wheels: one notch per press, lparam the screen position (as Windows gives it).
          if (e.type == ButtonRelease) continue;
          const int16_t delta = (b == 4 || b == 7) ? WHEEL_DELTA : int16_t(-WHEEL_DELTA);
          input.push_back({it->second, b <= 5 ? WM_MOUSEWHEEL : WM_MOUSEHWHEEL,
                           (uintptr_t(uint16_t(delta)) << 16) | keys, 0, e.xbutton.time, false, true,
                           e.xbutton.x, e.xbutton.y});
          continue;
        }
        uint32_t down = 0;
        uintptr_t extra = 0;
        if (b == Button1) down = WM_LBUTTONDOWN;
        if (b == Button2) down = WM_MBUTTONDOWN;
        if (b == Button3) down = WM_RBUTTONDOWN;
        if (b == 8 || b == 9) {
          down = WM_XBUTTONDOWN;
          extra = uintptr_t(b == 8 ? 1 : 2) << 16;
        }
        if (!down) continue;
        // Whether a press is a double click is decided once the connection's lock is let go.
        input.push_back({it->second, e.type == ButtonPress ? down : down + 1, keys | extra, 0, e.xbutton.time,
                         e.type == ButtonPress, true, e.xbutton.x, e.xbutton.y});
      } else if (e.type == MotionNotify) {
        input.push_back({it->second, WM_MOUSEMOVE, key_state(e.xmotion.state, 0, false), 0, e.xmotion.time, false,
                         true, e.xmotion.x, e.xmotion.y});
      } else if (e.type == KeyPress || e.type == KeyRelease) {
        char text[8] = {};
        KeySym sym = NoSymbol;
        const int n = XLookupString(&e.xkey, text, sizeof text, &sym, nullptr);
        const uintptr_t vk = virtual_key(sym);
        if (vk) input.push_back({it->second, e.type == KeyPress ? 0x0100u : 0x0101u, vk, 1, 0, false, false, 0, 0, true});
        // The character a key press types, as TranslateMessage would make it.
        if (e.type == KeyPress && n == 1) {
          const unsigned char c = static_cast<unsigned char>(text[0]);
          if (c >= 0x20 || c == 0x08 || c == 0x0D || c == 0x1B || c == 0x09)
            input.push_back({it->second, 0x0102u, c, 1, 0, false, false, 0, 0, true});
        }
      }
    }
  }
  for (auto& [w, r] : exposed) invalidate_rect(w, &r, false);
  for (input_t& i : input) {
    if (i.key) i.w = route_key(i.w);
    if (i.pointer) {
      int32_t cx = 0, cy = 0;
      const hwnd target = route_pointer(i.w, i.x, i.y, &cx, &cy);
      if (!target) continue;
      if (i.message == WM_MOUSEWHEEL || i.message == WM_MOUSEHWHEEL) {
        point p{};
        get_cursor_pos(&p);
        i.lparam = static_cast<intptr_t>((uint32_t(p.y & 0xFFFF) << 16) | uint32_t(p.x & 0xFFFF));
      } else {
        i.lparam = static_cast<intptr_t>((uint32_t(cy & 0xFFFF) << 16) | uint32_t(cx & 0xFFFF));
      }
      i.w = target;
      // The window under the pointer chooses the pointer's shape before it gets the message.
      post_message(i.w, WM_SETCURSOR, i.w, static_cast<intptr_t>((uint32_t(i.message) << 16) | uint32_t(HTCLIENT)));
    }
    if (i.press) {
      const int x = static_cast<int16_t>(i.lparam & 0xFFFF), y = static_cast<int16_t>((i.lparam >> 16) & 0xFFFF);
      const bool dblclks = (class_style(i.w) & kClassDblClks) != 0;
      std::lock_guard<std::mutex> lk(presses_mu);
      last_press& last = presses[i.w];
      const bool dbl = dblclks && last.valid && last.message == i.message && i.time - last.time <= kDoubleClickMs &&
                       std::abs(x - last.x) <= kDoubleClickSlop && std::abs(y - last.y) <= kDoubleClickSlop;
      if (dbl) i.message += 2;  // the button's DBLCLK follows its UP
      // A third press starts a new pair.
      last = dbl ? last_press{} : last_press{i.time, x, y, true, i.message};
    }
    post_message(i.w, i.message, i.wparam, i.lparam);
  }
  for (hwnd w : closing) post_message(w, WM_CLOSE, 0, 0);
}

}  // namespace detail

namespace {

// The desktop's work area (_NET_WORKAREA of the root window, first desktop), when a window
// manager or panel set one.
bool net_work_area(Display* d, rect* out) {
  const Atom prop = XInternAtom(d, "_NET_WORKAREA", True);
  if (prop == None) return false;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, DefaultRootWindow(d), prop, 0, 4, False, XA_CARDINAL, &type, &format, &count, &after,
                         &data) != Success || !data)
    return false;
  bool ok = false;
  if (type == XA_CARDINAL && format == 32 && count >= 4) {
    const long* v = reinterpret_cast<const long*>(data);  // 32-bit items arrive as longs
    *out = rect{int32_t(v[0]), int32_t(v[1]), int32_t(v[0] + v[2]), int32_t(v[1] + v[3])};
    ok = !out->empty();
  }
  XFree(data);
  return ok;
}

// The monitors of the display from RandR (the whole screen when it has none), each with the
// part of the desktop's work area on it as its work area.
std::vector<monitor_info> display_monitors(Display* d) {
  std::vector<monitor_info> out;
  int event_base = 0, error_base = 0;
  if (XRRQueryExtension(d, &event_base, &error_base)) {
    int n = 0;
    XRRMonitorInfo* m = XRRGetMonitors(d, DefaultRootWindow(d), True, &n);
    for (int i = 0; m && i < n; ++i) {
      monitor_info mi;
      mi.monitor = rect{m[i].x, m[i].y, m[i].x + m[i].width, m[i].y + m[i].height};
      mi.work = mi.monitor;
      mi.primary = m[i].primary != 0;
      if (!mi.monitor.empty()) out.push_back(mi);
    }
    if (m) XRRFreeMonitors(m);
  }
  if (out.empty()) {
    const int screen = DefaultScreen(d);
    out.push_back(monitor_info{{0, 0, DisplayWidth(d, screen), DisplayHeight(d, screen)}, {}, true});
    out.back().work = out.back().monitor;
  }
  bool any_primary = false;
  for (auto& mi : out) any_primary = any_primary || mi.primary;
  if (!any_primary) out.front().primary = true;
  rect area;
  if (net_work_area(d, &area))
    for (auto& mi : out) {
      const rect cut{std::max(mi.monitor.left, area.left), std::max(mi.monitor.top, area.top),
                     std::min(mi.monitor.right, area.right), std::min(mi.monitor.bottom, area.bottom)};
      if (!cut.empty()) mi.work = cut;
    }
  return out;
}

}  // namespace

bool use_x11_display(const std::string& display) {
  std::vector<monitor_info> monitors;
  {
    std::lock_guard<std::mutex> lk(xs().mu);
    if (xs().dpy) return true;
    XInitThreads();
    Display* d = XOpenDisplay(display.empty() ? nullptr : display.c_str());
    if (!d) return false;
    xs().dpy = d;
    xs().wm_delete = XInternAtom(d, "WM_DELETE_WINDOW", False);
    monitors = display_monitors(d);
  }
  // The window manager's lock is taken before the server's everywhere else: not inside it.
  set_monitors_for_testing(monitors);
  return true;
}

void leave_x11_display() {
  {
    std::lock_guard<std::mutex> lk(xs().mu);
    if (!xs().dpy) return;
    if (xs().cursor != None) XFreeCursor(xs().dpy, xs().cursor);
    XCloseDisplay(xs().dpy);
    xs().dpy = nullptr;
    xs().wm_delete = 0;
    xs().windows.clear();
    xs().cursor = None;
  }
  set_monitors_for_testing({monitor_info{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, true}});
}

namespace {
std::atomic<int32_t> g_headless_dpi{0};
}  // namespace

void set_screen_dpi_for_testing(int32_t dpi) { g_headless_dpi.store(dpi > 0 ? dpi : 0); }

void screen_dpi(int32_t* x, int32_t* y) {
  int32_t dx = 96, dy = 96;
  if (const int32_t forced = g_headless_dpi.load()) {
    dx = dy = forced;
  } else if (!detail::x11_dpi(&dx, &dy)) {
    dx = dy = 96;
  }
  if (x) *x = dx;
  if (y) *y = dy;
}

unsigned long x11_window_id(hwnd w) { return detail::window_xid(w); }

void x11_sync() {
  std::lock_guard<std::mutex> lk(xs().mu);
  if (xs().dpy) XSync(xs().dpy, False);
}

}  // namespace plat::win
