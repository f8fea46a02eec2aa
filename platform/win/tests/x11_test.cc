// The X11 back end on an Xvfb of the test's own: a child window has no X11 window, so its pixels
// go out with its top-level window's. A renderer thread draws into the child while the owning
// thread repaints the top-level window (which puts the child's pixels too): the pixels are
// shared between the two threads (the suite also runs under ThreadSanitizer).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "platform/win/gdi.h"
#include "platform/win/win.h"
#include "platform/win/win_testing.h"
#include "tools/testing/wait.h"
#include "tools/testing/xvfb.h"

namespace pw = plat::win;

namespace {

intptr_t plain_proc(pw::hwnd w, uint32_t m, uintptr_t wp, intptr_t lp) { return pw::def_window_proc(w, m, wp, lp); }

void fill(pw::hwnd w, int32_t width, int32_t height, pw::colorref colour) {
  pw::hbrush b = pw::create_solid_brush(colour);
  pw::hdc dc = pw::get_dc(w);
  pw::fill_rect(dc, pw::rect{0, 0, width, height}, b);
  pw::release_dc(w, dc);  // puts the pixels on the screen
  pw::delete_object(b);
}

// The screen's pixel at (x, y), 0x00RRGGBB.
uint32_t screen_pixel(Display* d, int x, int y) {
  XImage* im = XGetImage(d, DefaultRootWindow(d), x, y, 1, 1, AllPlanes, ZPixmap);
  if (!im) return 0xFFFFFFFFu;
  const uint32_t p = uint32_t(XGetPixel(im, 0, 0)) & 0xFFFFFFu;
  XDestroyImage(im);
  return p;
}

TEST(WinX11, ChildDrawnByAnotherThreadWhileItsTopLevelWindowRepaints) {
  tqn::test::xvfb_options o;
  o.name = "plat-win-x11";
  tqn::test::xvfb_server x(XVFB, o);
  ASSERT_FALSE(x.display().empty()) << x.error();
  ASSERT_TRUE(pw::use_x11_display(x.display()));

  pw::wnd_class c;
  c.proc = plain_proc;
  c.class_name = L"PlatWinX11Race";
  ASSERT_NE(pw::register_class(c), 0);
  const pw::hwnd top = pw::create_window_ex(0, L"PlatWinX11Race", L"top", pw::WS_POPUP | pw::WS_VISIBLE, 100, 100,
                                            200, 100, 0, nullptr, nullptr);
  ASSERT_NE(top, 0u);
  const pw::hwnd child = pw::create_window_ex(0, L"PlatWinX11Race", L"", pw::WS_CHILD | pw::WS_VISIBLE, 50, 25,
                                              100, 50, top, nullptr, nullptr);
  ASSERT_NE(child, 0u);
  ASSERT_NE(pw::x11_window_id(top), 0u);

  constexpr pw::colorref kBlue = pw::rgb(0, 0, 255);
  std::atomic<bool> stop{false};
  std::atomic<int> drawn{0};
  std::thread renderer([&] {
    // Copied in pixel by pixel (a transparent blit), so the writes are the back end's own and
    // visible to ThreadSanitizer, as cairo's are not.
    pw::dib_canvas red(100, -50), green(100, -50);
    red.fill(0xFFFF0000u);
    green.fill(0xFF00FF00u);
    auto blit = [&](const pw::dib_canvas& from) {
      pw::hdc dc = pw::get_dc(child);
      pw::transparent_blt(dc, 0, 0, 100, 50, from.dc(), 0, 0, 100, 50, pw::rgb(1, 2, 3));
      pw::release_dc(child, dc);
    };
    for (int i = 0; !stop.load(); ++i) {
      blit(i % 2 ? green : red);
      drawn.fetch_add(1);
    }
    blit(red);
  });
  // The top-level window repaints while the child is drawn: each repaint pushes the child too.
  for (int i = 0; i < 200 || drawn.load() < 50; ++i) fill(top, 200, 100, kBlue);
  stop = true;
  renderer.join();
  fill(top, 200, 100, kBlue);
  pw::x11_sync();

  std::unique_ptr<Display, int (*)(Display*)> d(XOpenDisplay(x.display().c_str()), &XCloseDisplay);
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(tqn::test::wait_until([&] { return screen_pixel(d.get(), 200, 150) == 0xFF0000u; }, 60))
      << std::hex << screen_pixel(d.get(), 200, 150);
  EXPECT_EQ(screen_pixel(d.get(), 110, 110), 0x0000FFu);
  pw::destroy_window(top);
  pw::unregister_class(L"PlatWinX11Race", nullptr);
}

}  // namespace
