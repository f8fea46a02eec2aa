// Pointer and keyboard input of the X11 back end on an Xvfb of the test's own, made with xdotool:
// each button and wheel reaches the window under the pointer (a disabled child's parent takes
// its input) in that window's client coordinates, the capturing window takes everything while it
// holds the capture, keys go to the focus window, and a cursor set from bitmaps becomes the X
// cursor (XFixes shows its image).
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win/gdi.h"
#include "platform/win/win.h"
#include "platform/win/win_testing.h"
#include "tools/testing/env.h"
#include "tools/testing/peer.h"
#include "tools/testing/wait.h"
#include "tools/testing/xvfb.h"

namespace pw = plat::win;

namespace {

// The defaulted comparison covers all four fields, so a message at the wrong window or with the
// wrong coordinates fails like a missing one.
struct input_record {
  pw::hwnd window;
  uint32_t message;
  uintptr_t wparam;
  intptr_t lparam;
  bool operator==(const input_record&) const = default;
};

// Filled by input_proc while the test pumps and emptied by expect_input after each step.
std::vector<input_record> g_input;

intptr_t input_proc(pw::hwnd w, uint32_t m, uintptr_t wp, intptr_t lp) {
  // Moves are left out because their number depends on how the pointer travels. Key releases are
  // not logged either, so one key press gives two records.
  if ((m >= pw::WM_MOUSEFIRST && m <= pw::WM_MOUSELAST && m != pw::WM_MOUSEMOVE) || m == pw::WM_KEYDOWN ||
      m == pw::WM_CHAR)
    g_input.push_back({w, m, wp, lp});
  return pw::def_window_proc(w, m, wp, lp);
}

void pump() {
  pw::msg m;
  while (pw::peek_message(&m, 0, 0, 0, pw::PM_REMOVE)) pw::dispatch_message(&m);
}

// The casts to 16 bits keep a negative x from spilling into the y half: at(-10, -20) is
// 0xFFECFFF6, widened without a sign.
intptr_t at(int x, int y) { return intptr_t((uint32_t(uint16_t(y)) << 16) | uint16_t(x)); }

TEST(WinX11Input, ButtonsWheelsCaptureKeysAndCursors) {
  tqn::test::xvfb_options o;
  o.name = "plat-win-x11-input";
  o.screen = "640x480x24";
  // Declared before everything that uses the display, so it is torn down last.
  tqn::test::xvfb_server x(XVFB, o);
  ASSERT_FALSE(x.display().empty()) << x.error();
  // xdotool runs as a child process and finds the server through this variable.
  tqn::test::env_pin display("DISPLAY", x.display().c_str());
  ASSERT_TRUE(pw::use_x11_display(x.display()));

  pw::wnd_class c;
  c.proc = input_proc;
  c.class_name = L"PlatWinX11Input";
  // With this style a quick second press of the same button in the same place arrives as a double
  // click, so neighbouring cases differ in button or position.
  c.style = pw::CS_DBLCLKS;
  ASSERT_NE(pw::register_class(c), 0);
  // The client origins on the screen follow from these positions: top 100, 100, child 120, 130 and
  // the disabled window 250, 130.
  const pw::hwnd top = pw::create_window_ex(0, L"PlatWinX11Input", L"top", pw::WS_POPUP | pw::WS_VISIBLE, 100, 100,
                                            300, 200, 0, nullptr, nullptr);
  const pw::hwnd child = pw::create_window_ex(0, L"PlatWinX11Input", L"", pw::WS_CHILD | pw::WS_VISIBLE, 20, 30, 100,
                                              80, top, nullptr, nullptr);
  const pw::hwnd off = pw::create_window_ex(0, L"PlatWinX11Input", L"", pw::WS_CHILD | pw::WS_VISIBLE | pw::WS_DISABLED,
                                            150, 30, 100, 80, top, nullptr, nullptr);
  ASSERT_TRUE(top && child && off);
  pump();
  auto xdotool = [&](const std::vector<std::string>& args) {
    std::vector<std::string> argv{XDOTOOL};
    argv.insert(argv.end(), args.begin(), args.end());
    return tqn::test::run_program(argv);
  };
  // Pumps until enough records are there or 20 seconds pass, then compares the whole log, so
  // surplus records that have arrived fail as well.
  auto expect_input = [&](const std::vector<input_record>& want, const char* what) {
    EXPECT_TRUE(tqn::test::wait_until(
        [&] {
          pump();
          return g_input.size() >= want.size();
        },
        20))
        << what;
    EXPECT_EQ(g_input, want) << what;
    g_input.clear();
  };

  struct click_case {
    const char* what;
    int x, y;         // on the screen
    const char* button;
    std::vector<input_record> want;
  };
  // Screen 130, 140 less the child's origin 120, 130 gives 10, 10; 260, 140 less top's 100, 100
  // gives 160, 40. A release carries 0 because its button is no longer down. Wheel records keep
  // screen coordinates and hold the step in the high word, where -120 is 0xFF88.
  const click_case clicks[] = {
      {"left on the child", 130, 140, "1",
       {{child, pw::WM_LBUTTONDOWN, pw::MK_LBUTTON, at(10, 10)}, {child, pw::WM_LBUTTONUP, 0, at(10, 10)}}},
      {"right on the child", 131, 141, "3",
       {{child, pw::WM_RBUTTONDOWN, pw::MK_RBUTTON, at(11, 11)}, {child, pw::WM_RBUTTONUP, 0, at(11, 11)}}},
      {"middle on the top-level window", 105, 105, "2",
       {{top, pw::WM_MBUTTONDOWN, pw::MK_MBUTTON, at(5, 5)}, {top, pw::WM_MBUTTONUP, 0, at(5, 5)}}},
      {"left on the disabled child goes to its parent", 260, 140, "1",
       {{top, pw::WM_LBUTTONDOWN, pw::MK_LBUTTON, at(160, 40)}, {top, pw::WM_LBUTTONUP, 0, at(160, 40)}}},
      {"wheel up on the child: screen position", 140, 150, "4",
       {{child, pw::WM_MOUSEWHEEL, uintptr_t(120) << 16, at(140, 150)}}},
      {"wheel down", 141, 152, "5", {{child, pw::WM_MOUSEWHEEL, uintptr_t(uint16_t(-120)) << 16, at(141, 152)}}},
  };
  for (const click_case& k : clicks) {
    // With --sync, xdotool waits until the pointer has moved before it clicks.
    ASSERT_EQ(xdotool({"mousemove", "--sync", std::to_string(k.x), std::to_string(k.y), "click", k.button}), 0);
    expect_input(k.want, k.what);
  }
  pw::point p;
  ASSERT_TRUE(pw::get_cursor_pos(&p));
  EXPECT_EQ(p.x, 141);
  EXPECT_EQ(p.y, 152);
  EXPECT_EQ(pw::window_from_point(p), child);

  // The capture takes the clicks made elsewhere, in its own client coordinates.
  pw::set_capture(child);
  // The point lies on top, outside the child: 110 - 120 = -10 and 110 - 130 = -20.
  ASSERT_EQ(xdotool({"mousemove", "--sync", "110", "110", "click", "1"}), 0);
  expect_input({{child, pw::WM_LBUTTONDOWN, pw::MK_LBUTTON, at(-10, -20)}, {child, pw::WM_LBUTTONUP, 0, at(-10, -20)}},
               "captured");
  pw::release_capture();

  // Keys go to the focus window.
  pw::set_focus(child);
  pump();
  ASSERT_EQ(xdotool({"key", "b"}), 0);
  // WM_KEYDOWN names the key, so it has the capital letter, while WM_CHAR has the character typed.
  // The 1 is the repeat count. The character arrives without a translate call in pump.
  expect_input({{child, pw::WM_KEYDOWN, 'B', 1}, {child, pw::WM_CHAR, 'b', 1}}, "key");

  // A cursor from a 32-bit section becomes the X cursor over the window.
  pw::bitmap_v5_header v5;
  v5.width = 4;
  v5.height = -3;
  void* bits = nullptr;
  pw::hbitmap colour = pw::create_dib_section(nullptr, reinterpret_cast<pw::bitmap_info_header*>(&v5),
                                              pw::DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(colour, nullptr);
  // Twelve different opaque green values from 0 to 220, so a flipped row or a swapped channel
  // would show. Full alpha keeps them equal after premultiplying.
  for (int i = 0; i < 12; ++i) static_cast<uint32_t*>(bits)[i] = 0xFF000000u | uint32_t(i * 20) << 8;
  pw::hbitmap mask = pw::create_bitmap(4, 3, 1, 1, nullptr);
  pw::icon_info info;
  info.is_icon = false;
  info.x_hotspot = 2;
  info.y_hotspot = 1;
  info.mask = mask;
  info.colour = colour;
  pw::hicon cursor = pw::create_icon_indirect(&info);
  ASSERT_NE(cursor, nullptr);
  pw::set_cursor(cursor);
  // The cursor must have reached the server before another connection asks for it.
  pw::x11_sync();
  // A connection of its own, so the answer comes from the X server and not from the library's own
  // record of the cursor.
  std::unique_ptr<Display, int (*)(Display*)> d(XOpenDisplay(x.display().c_str()), &XCloseDisplay);
  ASSERT_NE(d, nullptr);
  XFixesCursorImage* image = XFixesGetCursorImage(d.get());
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->width, 4);
  EXPECT_EQ(image->height, 3);
  EXPECT_EQ(image->xhot, 2);
  EXPECT_EQ(image->yhot, 1);
  // XFixes stores each 32-bit pixel in an unsigned long, which can be wider, hence the cast.
  for (int i = 0; i < 12; ++i) EXPECT_EQ(uint32_t(image->pixels[i]), 0xFF000000u | uint32_t(i * 20) << 8) << i;
  XFree(image);
  // Replaces the cursor before it is destroyed, so the one in use is not pulled away.
  pw::set_cursor(pw::load_arrow_cursor());
  pw::destroy_icon(cursor);
  pw::delete_object(colour);
  pw::delete_object(mask);

  // Windows go first, since the class cannot be unregistered while one exists, and the display is
  // left while its server still runs.
  pw::destroy_window(child);
  pw::destroy_window(off);
  pw::destroy_window(top);
  pw::unregister_class(L"PlatWinX11Input", nullptr);
  pw::leave_x11_display();
}

}  // namespace
