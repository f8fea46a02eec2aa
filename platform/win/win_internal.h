// Internals shared by the window manager, the GDI and the X11 back end of plat::win.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/win/win.h"

namespace plat::win::detail {

// A window's pixels: top-down BGRA rows.
struct surface_buf {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint32_t> pixels;
};

// The surface of a window (null for message-only windows and dead handles).
std::shared_ptr<surface_buf> window_surface(hwnd w);

// Region helpers.
region normalized(const std::vector<rect>& rects);
rect intersect(const rect& a, const rect& b);
// What is left of the rectangles once s is taken away (overlaps of the input stay).
std::vector<rect> subtract(const std::vector<rect>& a, const rect& s);

// X11 back end (x11_backend.cc).
bool x11_active();
// Creates the X11 window of a top-level window; 0 when the back end is off.
unsigned long x11_create(hwnd w, int32_t x, int32_t y, int32_t width, int32_t height);
void x11_destroy(unsigned long xid);
void x11_show(unsigned long xid, bool visible);
void x11_resize(unsigned long xid, int32_t x, int32_t y, int32_t width, int32_t height);
// Puts the surface's pixels on the window.
void x11_put(unsigned long xid, const surface_buf& s);
unsigned long window_xid(hwnd w);
// The screen size of the display, when the back end is on.
bool x11_screen(int32_t* width, int32_t* height);
// Reads pending X events (exposure, close) into the window queues.
void x11_pump();

}  // namespace plat::win::detail
