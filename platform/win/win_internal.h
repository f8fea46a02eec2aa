// Internals shared by the window manager, the GDI and the X11 back end of plat::win.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <mutex>
#include <vector>

#include "platform/win/win.h"

struct _cairo;

namespace plat::win {
struct dc_t;
using hdc = dc_t*;
}  // namespace plat::win

namespace plat::win::detail {

// A window's pixels: top-down BGRA rows. The thread that draws into a window and the thread
// that puts its top-level window on the screen (with its children's pixels) differ, so every
// write and read of the pixels holds `mu`; width and height never change after creation.
struct surface_buf {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint32_t> pixels;
  mutable std::mutex mu;
};

// The surface of a window (null for message-only windows and dead handles).
std::shared_ptr<surface_buf> window_surface(hwnd w);

// Region helpers.
region normalized(const std::vector<rect>& rects);
rect intersect(const rect& a, const rect& b);
// What is left of the rectangles once s is taken away (overlaps of the input stay).
std::vector<rect> subtract(const std::vector<rect>& a, const rect& s);

// ---- Windows of other processes (xproc_linux.cc) and the queue side they use (window.cc) ----

// Published top-level windows have handles at and above this value (below 2^32).
constexpr uintptr_t kPublishedBase = 0x80000000u;
// A thread that has taken no message for this long (plat::clock) counts as hung.
constexpr uint64_t kHangThresholdUs = 5'000'000;

// Binds a new window socket: its handle, 0 when the window folder is refused (logged).
hwnd xproc_publish();
// Removes the socket and closes its connections.
void xproc_unpublish(hwnd w);

enum class queue_result { ok, dead, hung };
// Queues a call another process sent; `run` calls the procedure on the window's thread and
// answers the sender.
queue_result queue_remote_send(hwnd w, bool abort_if_hung, std::function<intptr_t()> run);
bool queue_remote_post(hwnd w, uint32_t message, uintptr_t wparam, intptr_t lparam);
intptr_t call_window(hwnd w, uint32_t message, uintptr_t wparam, intptr_t lparam);
struct local_info {
  uint32_t thread = 0;
  std::wstring class_name;
  std::wstring title;
  bool top_level = false;
  uint32_t style = 0;  // WS_VISIBLE only when the window and its parents are visible
};
bool local_window_info(hwnd w, local_info* out);
// The style of another process's window (its WS_VISIBLE as IsWindowVisible answers there).
bool remote_style(hwnd w, uint32_t* style);
bool is_local(hwnd w);
std::vector<hwnd> local_top_level();
// The calling thread's queue: its descriptor, the calls sent to it (run now), and the count of
// waits in progress (a waiting thread is not hung).
int own_queue_fd();
void run_own_sent();
void own_queue_waiting(int delta);

// Cross-process calls for handles that are not this process's.
bool remote_is_window(hwnd w);
bool remote_info(hwnd w, uint32_t* pid, uint32_t* thread, std::wstring* class_name, std::wstring* title);
bool remote_post(hwnd w, uint32_t message, uintptr_t wparam, intptr_t lparam);
// False on failure (last error set); *result is the procedure's answer.
bool remote_send(hwnd w, uint32_t message, uintptr_t wparam, intptr_t lparam, uint32_t flags, uint32_t timeout_ms,
                 intptr_t* result);
void set_last_error(uint32_t e);
uint32_t default_send_timeout_ms();

// The installed font family fontconfig picks for a face name (empty: "DejaVu Sans").
std::string resolve_font_family(const std::wstring& face);
// Registers the system's own window classes ("Edit") once per process.
void register_system_classes();
// Hands one draw to the recording hook (win_testing.h) when one is set.
void record_draw(hwnd window, const char* op, int32_t x, int32_t y, int32_t width, int32_t height,
                 const std::wstring& text, double text_width, const std::string& family, double font_size, bool bold,
                 uint32_t colour, int32_t pen_width);
bool recording_draws();
// Text was drawn: cairo's and fontconfig's caches are released at exit.
void fonts_used();
// Text as UTF-8 (invalid code points become U+FFFD).
std::string utf8_of_wide(const wchar_t* text, int count);

// Runs `draw` with a cairo context on the DC's target (its clip and world transform applied,
// the target's lock held); false when the DC has nothing to draw into.
bool draw_on_dc(hdc dc, const std::function<void(_cairo*)>& draw);

// X11 back end (x11_backend.cc).
bool x11_active();
// Creates the X11 window of a top-level window; 0 when the back end is off.
// Its title, class and window properties are mirrored as X11 properties (WM_NAME and
// _NET_WM_NAME, WM_CLASS, and one CARDINAL property per window property).
unsigned long x11_create(hwnd w, int32_t x, int32_t y, int32_t width, int32_t height, const std::wstring& title,
                         const std::wstring& class_name, const std::vector<std::pair<std::wstring, intptr_t>>& props);
void x11_set_title(unsigned long xid, const std::wstring& title);
// A window property set (remove false) or removed.
void x11_set_prop(unsigned long xid, const std::wstring& name, intptr_t value, bool remove);
void x11_destroy(unsigned long xid);
void x11_show(unsigned long xid, bool visible);
void x11_resize(unsigned long xid, int32_t x, int32_t y, int32_t width, int32_t height);
// Puts the surface's pixels on the window.
void x11_put(unsigned long xid, const surface_buf& s, int32_t x = 0, int32_t y = 0);
// What window w shows (its surface s) to the X11 window that shows it (window.cc).
void x11_flush(hwnd w, const surface_buf& s);
unsigned long window_xid(hwnd w);
// The screen size of the display, when the back end is on.
bool x11_screen(int32_t* width, int32_t* height);
// The display's resolution (Xft.dpi, else derived from the screen's millimetres).
bool x11_dpi(int32_t* x, int32_t* y);
// Reads pending X events (exposure, close, pointer and keys) into the window queues.
void x11_pump();
// The pointer's shape on this process's X11 windows: premultiplied ARGB words with the hot spot;
// null pixels: the server's default cursor, or none at all when `hidden`.
void x11_set_cursor(const uint32_t* argb, int32_t width, int32_t height, int32_t hot_x, int32_t hot_y, bool hidden);
// The X pointer on the screen; false without the back end.
bool x11_pointer(int32_t* x, int32_t* y);
void x11_warp(int32_t x, int32_t y);

// Input routing (window.cc). Where a pointer event at (x, y) of a top-level window's client area
// goes: the capturing window or the window under the point, with that window's client
// coordinates through cx, cy; records the pointer's screen position.
hwnd route_pointer(hwnd top, int32_t x, int32_t y, int32_t* cx, int32_t* cy);
// Where a key of a top-level window goes: the focus window when it is top or one of its
// descendants, else top.
hwnd route_key(hwnd top);

}  // namespace plat::win::detail
