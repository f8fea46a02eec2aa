// Skylent started without arguments (standalone) on an Xvfb of the test's own, inside a network
// namespace of the test's own: its own receiver instance is created, started and shown, and a
// WM_DELETE_WINDOW client message sent to its main window, as a window manager sends it when a
// user closes the window, ends the program with the loop's result.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <string>

#include "Common/tests/problem_log.h"
#include "platform/process/process.h"
#include "platform/sync/sync.h"
#include "tools/testing/files.h"
#include "tools/testing/netns.h"
#include "tools/testing/wait.h"
#include "tools/testing/xvfb.h"

namespace {

using plat::process::process;

constexpr uint32_t kLong = 60000;

// The top-level X window whose class is `cls` (0 when there is none yet).
Window find_by_class(Display* d, const char* cls) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned n = 0;
  Window found = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) return 0;
  for (unsigned i = 0; i < n && !found; ++i) {
    XClassHint hint{};
    if (XGetClassHint(d, children[i], &hint)) {
      if (hint.res_class && std::string(hint.res_class) == cls) found = children[i];
      if (hint.res_name) XFree(hint.res_name);
      if (hint.res_class) XFree(hint.res_class);
    }
  }
  if (children) XFree(children);
  return found;
}

TEST(SkylentStandaloneX11, ClosingTheWindowThroughTheWindowManagerEndsTheProgram) {
  ASSERT_TRUE(tqn::test::in_private_netns());
  tqn::test::xvfb_options o;
  o.name = "standalone";
  tqn::test::xvfb_server x(XVFB, o);
  ASSERT_FALSE(x.display().empty()) << x.error();

  const size_t log_start = common_test::problem_log().size();
  auto log = [&] {
    const std::string all = common_test::problem_log();
    return all.size() > log_start ? all.substr(log_start) : std::string();
  };
  plat::process::spawn_options so;
  so.env_set = {"DISPLAY=" + x.display()};
  std::unique_ptr<process> p = process::spawn(SKYLENT_PROGRAM, {"skylent"}, so);
  ASSERT_NE(p, nullptr);
  struct reaper {
    process* p;
    ~reaper() {
      if (!p->ended()) {
        p->send_signal(SIGKILL);
        p->wait(kLong);
      }
    }
  } reap{p.get()};

  // The own instance: created, started and shown.
  ASSERT_TRUE(tqn::test::wait_until([&] { return log().find("] skylent started end: ") != std::string::npos; }, 120))
      << log();
  const std::string started = log();
  EXPECT_NE(started.find("] x display: " + x.display() + ", 1\r\n"), std::string::npos) << started;
  EXPECT_NE(started.find("] create skylent: "), std::string::npos) << started;
  // The RPC thread starts only after the main window (and with it the own instance) was
  // created, so its end comes after the start line: wait for it, then read its result.
  ASSERT_TRUE(tqn::test::wait_until([&] { return log().find("] rpc thread end: ") != std::string::npos; }, 120))
      << log();
  EXPECT_NE(log().find("] rpc thread end: 80004005\r\n"), std::string::npos) << log();

  std::unique_ptr<Display, int (*)(Display*)> dpy(XOpenDisplay(x.display().c_str()), &XCloseDisplay);
  ASSERT_NE(dpy, nullptr);
  Display* d = dpy.get();
  Window main_window = 0;
  ASSERT_TRUE(tqn::test::wait_until([&] {
    main_window = find_by_class(d, "SkylentMainWindow");
    return main_window != 0;
  }, 120));
  ASSERT_TRUE(tqn::test::wait_until([&] { return log().find("] show window: ") != std::string::npos; }, 120))
      << log();
  EXPECT_EQ(p->wait(0), plat::sync::wait_timeout);

  // What a window manager sends when the user closes the window.
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = main_window;
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  ASSERT_NE(XSendEvent(d, main_window, False, NoEventMask, &e), 0);
  XSync(d, False);
  dpy.reset();

  ASSERT_EQ(p->wait(kLong), plat::sync::wait_object_0) << log();
  int code = -1;
  ASSERT_TRUE(p->exit_code(&code));
  EXPECT_EQ(code, 0) << log();
  const std::string text = log();
  EXPECT_NE(text.find("] get window destroy message\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("] impl call stop: 1\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("] skylent exe quit: 0\r\n"), std::string::npos) << text;
}

}  // namespace
