// Prints what CDPI and the monitor list read from the display named by its first argument:
// "dpi: <x> <y>" and "work: <left> <top> <right> <bottom>" of the primary monitor. With a
// second argument "x,y,width,height" it first sets the desktop's _NET_WORKAREA, as a panel would.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>

#include "Common/dpi.h"
#include "platform/win/win.h"
#include "platform/win/win_testing.h"

namespace {
// The connection stays open: the server resets, dropping root properties, when its last client goes.
Display* g_setter = nullptr;

bool set_work_area(const char* display, const char* area) {
  long v[4] = {0, 0, 0, 0};
  if (std::sscanf(area, "%ld,%ld,%ld,%ld", &v[0], &v[1], &v[2], &v[3]) != 4) return false;
  Display* d = XOpenDisplay(display);
  if (!d) return false;
  XChangeProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_WORKAREA", False), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<unsigned char*>(v), 4);
  XSync(d, False);
  g_setter = d;
  return true;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) return 2;
  if (argc == 3 && !set_work_area(argv[1], argv[2])) return 3;
  if (!plat::win::use_x11_display(argv[1])) return 2;
  std::printf("dpi: %d %d\n", CDPI::instance().GetDpiX(), CDPI::instance().GetDpiY());
  plat::win::monitor_info mi;
  plat::win::get_monitor_info(plat::win::monitor_from_rect({0, 0, 1, 1}, plat::win::MONITOR_DEFAULTTOPRIMARY), &mi);
  std::printf("work: %d %d %d %d\n", mi.work.left, mi.work.top, mi.work.right, mi.work.bottom);
  if (g_setter) XCloseDisplay(g_setter);
  return 0;
}
