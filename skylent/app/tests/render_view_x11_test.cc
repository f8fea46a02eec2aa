// The render view on a real X server during a mirrored clip: the room starts Skylent on an Xvfb
// of the test's own, the project's test sender mirrors colour bars made with ffmpeg in the
// receiver's lab, and while the sender holds its session open the main window's picture is
// taken from the X server (kept as a build artifact) and its bars sampled.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <memory>
#include <string>
#include <vector>

#include "skylent/server/tests/air_lab.h"
#include "tools/testing/env.h"
#include "tools/testing/files.h"
#include "tools/testing/netns.h"
#include "tools/testing/peer.h"
#include "tools/testing/wait.h"
#include "tools/testing/xvfb.h"

// libdbus takes its two locks in both orders inside itself (see the DNS-SD lab tests).
extern "C" const char* __tsan_default_suppressions() { return "deadlock:libdbus-1.so\n"; }

namespace {

using tqn::test::read_file;

constexpr int kClipW = 1280, kClipH = 720;

// The viewable top-level X window of class `cls`, or 0.
Window viewable_by_class(Display* d, const char* cls) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned n = 0;
  Window found = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) return 0;
  for (unsigned i = 0; i < n && !found; ++i) {
    XClassHint hint{};
    if (!XGetClassHint(d, children[i], &hint)) continue;
    XWindowAttributes a{};
    if (hint.res_class && std::string(hint.res_class) == cls && XGetWindowAttributes(d, children[i], &a) &&
        a.map_state == IsViewable)
      found = children[i];
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
  }
  if (children) XFree(children);
  return found;
}

// A window's picture from the server, 0x00RRGGBB per pixel.
struct picture {
  int width = 0, height = 0;
  std::vector<uint32_t> px;
  uint32_t at(int x, int y) const { return px[size_t(y) * size_t(width) + size_t(x)] & 0xFFFFFFu; }
};
bool grab(Display* d, Window w, picture* out) {
  XWindowAttributes a{};
  if (!XGetWindowAttributes(d, w, &a) || a.width <= 0 || a.height <= 0) return false;
  XImage* im = XGetImage(d, w, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
  if (!im) return false;
  out->width = a.width;
  out->height = a.height;
  out->px.resize(size_t(a.width) * size_t(a.height));
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) out->px[size_t(y) * size_t(a.width) + size_t(x)] = uint32_t(XGetPixel(im, x, y));
  XDestroyImage(im);
  return true;
}
bool save_png(const picture& p, const std::string& path) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, p.width, p.height);
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) reinterpret_cast<uint32_t*>(data + size_t(y) * size_t(stride))[x] = p.at(x, y);
  cairo_surface_mark_dirty(s);
  const bool ok = cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(s);
  return ok;
}

// The seven bars of the upper part of SMPTE colour bars, as which of red, green and blue are lit:
// grey, yellow, cyan, green, magenta, red, blue.
const char* const kBars[7] = {"111", "110", "011", "010", "101", "100", "001"};

// Each bar's colour at a third of the height, or "?" where a channel is neither lit nor dark.
std::string bars_of(const picture& p) {
  std::string seen;
  for (int i = 0; i < 7; ++i) {
    const uint32_t c = p.at(p.width * (2 * i + 1) / 14, p.height / 3);
    for (int shift : {16, 8, 0}) {
      const int v = int((c >> shift) & 0xFF);
      seen += v > 140 ? '1' : v < 60 ? '0' : '?';
    }
    if (i < 6) seen += ' ';
  }
  return seen;
}
std::string expected_bars() {
  std::string s;
  for (int i = 0; i < 7; ++i) s += std::string(kBars[i]) + (i < 6 ? " " : "");
  return s;
}

TEST(RenderViewX11, TheMirroredClipsBarsAreDrawnInTheRenderView) {
  ASSERT_TRUE(tqn::test::in_private_netns());
  skylent_test::air_lab lab;
  ASSERT_TRUE(lab.ok());
  ASSERT_TRUE(lab.start_bus()) << read_file(lab.dir() + "/bus.err");
  ASSERT_TRUE(lab.start_avahi()) << read_file(lab.dir() + "/avahi.err");
  tqn::test::xvfb_options o;
  o.name = "render-view";
  tqn::test::xvfb_server x(XVFB, o);
  ASSERT_FALSE(x.display().empty()) << x.error();

  const std::string dir = tqn::test::peer_dir("render-view");
  const std::string clip = dir + "/bars.h264";
  // Mirroring senders send no B-frames; the sender cuts the stream at access-unit delimiters.
  ASSERT_EQ(tqn::test::run_program({"/bin/sh", "-c", std::string(FFMPEG_PATH) +
                                    " -hide_banner -loglevel error -y -f lavfi -i smptebars=size=" +
                                    std::to_string(kClipW) + "x" + std::to_string(kClipH) +
                                    ":rate=30 -frames:v 30 -c:v libx264 -tune zerolatency -bf 0 "
                                    "-bsf:v h264_metadata=aud=insert -f h264 " + clip}),
            0);

  // The room's Skylent shows its windows on this display.
  tqn::test::env_pin display("DISPLAY", x.display().c_str());
  const std::string out = dir + "/room.out";
  tqn::test::peer_t room(ROOM_PROGRAM, {"--skylent=" SKYLENT_PROGRAM, "--out=" + dir + "/run"}, out, out + ".err");
  auto saw = [&](const std::string& file, const std::string& text) {
    return tqn::test::wait_until([&] { return read_file(file).find(text) != std::string::npos; }, 120);
  };
  ASSERT_TRUE(saw(out, "room: 773 ")) << read_file(out) << read_file(out + ".err");

  const std::string hold = dir + "/screenshot-taken";
  tqn::test::env_pin hold_pin("AIR_HOLD_UNTIL", hold.c_str());
  const std::string sender_out = dir + "/sender.out";
  tqn::test::peer_t* sender =
      lab.python_peer(AIR_SENDER, {"discover", "mirror", clip, "iPhone10,4", "13A452", "4711"}, sender_out);
  ASSERT_TRUE(sender->started());
  ASSERT_TRUE(saw(out, "room: 775 sender shows pictures")) << read_file(out) << read_file(sender_out);

  // The render view is shown and has drawn the bars (the sender holds its session meanwhile).
  std::unique_ptr<Display, int (*)(Display*)> dpy(XOpenDisplay(x.display().c_str()), &XCloseDisplay);
  ASSERT_NE(dpy, nullptr);
  picture shot;
  std::string last;
  const bool drawn = tqn::test::wait_until([&] {
    const Window w = viewable_by_class(dpy.get(), "SkylentMainWindow");
    if (!w || !grab(dpy.get(), w, &shot)) return false;
    last = bars_of(shot);
    return last == expected_bars();
  }, 180);
  ::mkdir(ARTIFACT_DIR, 0755);
  const std::string png = std::string(ARTIFACT_DIR) + "/render-view.png";
  if (shot.width > 0) EXPECT_TRUE(save_png(shot, png));
  ASSERT_TRUE(tqn::test::write_file(hold, ""));
  EXPECT_TRUE(drawn) << "bars seen: " << last << "\n" << read_file(out) << read_file(sender_out);
  // The window was sized to the picture.
  EXPECT_EQ(shot.width, kClipW);
  EXPECT_EQ(shot.height, kClipH);
  struct stat st{};
  EXPECT_EQ(::stat(png.c_str(), &st), 0);

  sender->close_stdin();
  EXPECT_TRUE(sender->wait_exit(120));
  EXPECT_TRUE(room.signal(SIGINT));
  EXPECT_TRUE(room.wait_exit(120));
  const int s = room.exit_status();
  EXPECT_TRUE(s >= 0 && WIFEXITED(s) && WEXITSTATUS(s) == 0) << read_file(out);
}

}  // namespace
