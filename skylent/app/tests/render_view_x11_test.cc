// The render view on a real X server during a mirrored clip: the room starts Skylent on an Xvfb
// of the test's own, the project's test sender mirrors colour bars made with ffmpeg in the
// receiver's lab, and while the sender holds its session open the main window's picture (and
// that of a per-sender window the room asked for) is taken from the X server (kept as a build
// artifact) and its bars sampled.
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

// The window of class `cls` once it is viewable and its picture shows the clip's bars; the last
// picture taken (and its bars) stay in *shot and *last either way.
bool bars_drawn(Display* d, const char* cls, picture* shot, std::string* last) {
  return tqn::test::wait_until([&] {
    const Window w = viewable_by_class(d, cls);
    if (!w || !grab(d, w, shot)) return false;
    *last = bars_of(*shot);
    return *last == expected_bars();
  }, 180);
}

// The lab, an Xvfb, the room starting Skylent on it (with `room_args` added) and the test
// sender mirroring colour bars; the sender holds its session until release() is called.
class mirrored_room {
 public:
  explicit mirrored_room(std::vector<std::string> room_args) : room_args_(std::move(room_args)) {}

  // Runs until the room reports the sender's pictures; false (with a message) otherwise.
  ::testing::AssertionResult start() {
    if (!tqn::test::in_private_netns()) return ::testing::AssertionFailure() << "not in a private netns";
    if (!lab_.ok()) return ::testing::AssertionFailure() << "lab";
    if (!lab_.start_bus()) return ::testing::AssertionFailure() << read_file(lab_.dir() + "/bus.err");
    if (!lab_.start_avahi()) return ::testing::AssertionFailure() << read_file(lab_.dir() + "/avahi.err");
    tqn::test::xvfb_options o;
    o.name = "render-view";
    x_ = std::make_unique<tqn::test::xvfb_server>(XVFB, o);
    if (x_->display().empty()) return ::testing::AssertionFailure() << x_->error();

    dir_ = tqn::test::peer_dir("render-view");
    const std::string clip = dir_ + "/bars.h264";
    // Mirroring senders send no B-frames; the sender cuts the stream at access-unit delimiters.
    if (tqn::test::run_program({"/bin/sh", "-c", std::string(FFMPEG_PATH) +
                                " -hide_banner -loglevel error -y -f lavfi -i smptebars=size=" +
                                std::to_string(kClipW) + "x" + std::to_string(kClipH) +
                                ":rate=30 -frames:v 30 -c:v libx264 -tune zerolatency -bf 0 "
                                "-bsf:v h264_metadata=aud=insert -f h264 " + clip}) != 0)
      return ::testing::AssertionFailure() << "ffmpeg";

    // The room's Skylent shows its windows on this display.
    display_pin_ = std::make_unique<tqn::test::env_pin>("DISPLAY", x_->display().c_str());
    out_ = dir_ + "/room.out";
    std::vector<std::string> args{"--skylent=" SKYLENT_PROGRAM, "--out=" + dir_ + "/run"};
    args.insert(args.end(), room_args_.begin(), room_args_.end());
    room_ = std::make_unique<tqn::test::peer_t>(ROOM_PROGRAM, args, out_, out_ + ".err");
    if (!saw("room: 773 ")) return ::testing::AssertionFailure() << read_file(out_) << read_file(out_ + ".err");

    hold_ = dir_ + "/screenshot-taken";
    hold_pin_ = std::make_unique<tqn::test::env_pin>("AIR_HOLD_UNTIL", hold_.c_str());
    sender_out_ = dir_ + "/sender.out";
    sender_ = lab_.python_peer(AIR_SENDER, {"discover", "mirror", clip, "iPhone10,4", "13A452", "4711"}, sender_out_);
    if (!sender_->started()) return ::testing::AssertionFailure() << "sender";
    if (!saw("room: 775 sender shows pictures")) return ::testing::AssertionFailure() << logs();
    return ::testing::AssertionSuccess();
  }
  bool saw(const std::string& text) {
    return tqn::test::wait_until([&] { return read_file(out_).find(text) != std::string::npos; }, 120);
  }
  const std::string& display() const { return x_->display(); }
  std::string logs() const { return read_file(out_) + read_file(sender_out_); }
  // Lets the sender end its session.
  bool release() { return tqn::test::write_file(hold_, ""); }
  // The sender ends, the room is stopped, and both end well.
  void finish() {
    release();
    sender_->close_stdin();
    EXPECT_TRUE(sender_->wait_exit(120));
    EXPECT_TRUE(room_->signal(SIGINT));
    EXPECT_TRUE(room_->wait_exit(120));
    const int s = room_->exit_status();
    // Skylent's own complaints (a sanitizer's among them) are on the room's error output.
    EXPECT_TRUE(s >= 0 && WIFEXITED(s) && WEXITSTATUS(s) == 0)
        << read_file(out_) << tqn::test::file_tail(out_ + ".err", 30000);
  }

 private:
  std::vector<std::string> room_args_;
  skylent_test::air_lab lab_;
  std::unique_ptr<tqn::test::xvfb_server> x_;
  std::string dir_, out_, hold_, sender_out_;
  std::unique_ptr<tqn::test::env_pin> display_pin_, hold_pin_;
  std::unique_ptr<tqn::test::peer_t> room_;
  tqn::test::peer_t* sender_ = nullptr;
};

bool save_artifact(const picture& shot, const std::string& name) {
  ::mkdir(ARTIFACT_DIR, 0755);
  const std::string png = std::string(ARTIFACT_DIR) + "/" + name;
  struct stat st{};
  return shot.width > 0 && save_png(shot, png) && ::stat(png.c_str(), &st) == 0;
}

TEST(RenderViewX11, TheMirroredClipsBarsAreDrawnInTheRenderView) {
  mirrored_room m({});
  ASSERT_TRUE(m.start());

  // The render view is shown and has drawn the bars (the sender holds its session meanwhile).
  std::unique_ptr<Display, int (*)(Display*)> dpy(XOpenDisplay(m.display().c_str()), &XCloseDisplay);
  ASSERT_NE(dpy, nullptr);
  picture shot;
  std::string last;
  const bool drawn = bars_drawn(dpy.get(), "SkylentMainWindow", &shot, &last);
  EXPECT_TRUE(save_artifact(shot, "render-view.png"));
  m.release();
  EXPECT_TRUE(drawn) << "bars seen: " << last << "\n" << m.logs();
  // The window was sized to the picture.
  EXPECT_EQ(shot.width, kClipW);
  EXPECT_EQ(shot.height, kClipH);
  m.finish();
}

// The room asks Skylent for a window of its own while the sender mirrors: the window is added,
// attached to the player (which then draws into it besides the main render) and shows the same
// bars at the rectangle the room chose, clear of the main window.
TEST(RenderViewX11, APerSenderWindowShowsTheMirroredClip) {
  constexpr int kX = 0, kY = 0, kW = 320, kH = 180;
  mirrored_room m({"--render-window=" + std::to_string(kX) + "," + std::to_string(kY) + "," + std::to_string(kW) +
                   "," + std::to_string(kH)});
  ASSERT_TRUE(m.start());
  ASSERT_TRUE(m.saw("room: render window attach: 1")) << m.logs();

  std::unique_ptr<Display, int (*)(Display*)> dpy(XOpenDisplay(m.display().c_str()), &XCloseDisplay);
  ASSERT_NE(dpy, nullptr);
  picture shot;
  std::string last;
  const bool drawn = bars_drawn(dpy.get(), "SkylentVideoRenderWindow", &shot, &last);
  EXPECT_TRUE(save_artifact(shot, "per-sender-window.png"));
  // The main render keeps drawing beside it.
  picture main_shot;
  std::string main_last;
  const bool main_drawn = bars_drawn(dpy.get(), "SkylentMainWindow", &main_shot, &main_last);
  m.release();
  EXPECT_TRUE(drawn) << "bars seen: " << last << "\n" << m.logs();
  EXPECT_TRUE(main_drawn) << "main window bars seen: " << main_last;
  EXPECT_EQ(shot.width, kW);
  EXPECT_EQ(shot.height, kH);
  // Where the room put it.
  if (const Window w = viewable_by_class(dpy.get(), "SkylentVideoRenderWindow")) {
    Window child = 0;
    int x = -1, y = -1;
    XTranslateCoordinates(dpy.get(), w, DefaultRootWindow(dpy.get()), 0, 0, &x, &y, &child);
    EXPECT_EQ(x, kX);
    EXPECT_EQ(y, kY);
  }
  m.finish();
  EXPECT_NE(m.logs().find("room: render window remove: 1"), std::string::npos) << m.logs();
}

}  // namespace
