// Shows the receiver's windows on the X display named by its first argument, as the program
// does, and leaves their pictures as PNG files:
//   skylent_windows_probe <display> <32|33> <png prefix> <check command>
// Prints "dpi: <x> <y>", the sampled colours ("sample <name>: rrggbb") and the windows' X11 ids,
// then runs the check command (xwininfo, xprop ...) while the windows exist; its exit code is
// the probe's.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Common/dpi.h"
#include "platform/win/win.h"
#include "platform/win/win_testing.h"
#include "skylent/app/main_window.h"

namespace pw = plat::win;

namespace {

void pump() {
  pw::msg m;
  while (pw::peek_message(&m, 0, 0, 0, pw::PM_REMOVE)) pw::dispatch_message(&m);
}

void sample(const char* name, pw::hwnd w, int32_t x, int32_t y) {
  std::vector<uint32_t> px;
  int32_t width = 0, height = 0;
  if (!pw::window_pixels(w, &px, &width, &height) || x >= width || y >= height) {
    std::printf("sample %s: none\n", name);
    return;
  }
  std::printf("sample %s: %06x\n", name, px[size_t(y) * size_t(width) + size_t(x)] & 0xFFFFFFu);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  if (!pw::use_x11_display(argv[1])) return 3;
  const int mode = std::atoi(argv[2]);
  const std::string prefix = argv[3];
  std::printf("dpi: %d %d\n", CDPI::instance().GetDpiX(), CDPI::instance().GetDpiY());
  if_main_window* w = main_window::instance();
  if (!w->create()) return 4;
  w->set_option(53, mode);
  w->load_theme();
  w->set_wifi_name("Meeting-Room", 12);
  w->set_service_name(L"Board room", 10);
  w->set_passcode("4711", 4);
  const sk_window_rect screen{0, 0, 1920, 1080};
  w->set_screen_rect(&screen);
  w->reset_view();
  w->show_window(1, true);
  pump();
  const pw::hwnd iw = main_window::instruction_window_for_testing();
  pw::update_window(iw);
  pump();
  pw::x11_sync();
  pw::save_window_png(iw, prefix + "-instruction.png");
  if (mode == 32) {
    sample("band", iw, 300, 20);
  } else {
    sample("white", iw, 900, 700);
    // The passcode window shows when the instruction view does not (the view of a sender).
    w->show_window(2, false);
    pump();
    if (!w->show_password_window("4711", 4)) return 5;
    pump();
    const pw::hwnd pwd = main_window::password_window_for_testing();
    pw::x11_sync();
    pw::save_window_png(pwd, prefix + "-password.png");
    sample("panel", pwd, 20, 150);
    std::printf("password xid: 0x%lx\n", pw::x11_window_id(pwd));
  }
  std::printf("main xid: 0x%lx\ninstruction xid: 0x%lx\n", pw::x11_window_id(w->get_hwnd()), pw::x11_window_id(iw));
  std::fflush(stdout);
  const int rc = std::system(argv[4]);
  return rc == 0 ? 0 : 6;
}
