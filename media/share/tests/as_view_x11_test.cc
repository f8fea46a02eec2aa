// The AS view under a real X server (an Xvfb of the test's own, the X11 back end of plat::win):
// the view is a child of a top-level window whose thread runs a message loop. Frames and pointers
// from a test producer are compared with xwd screenshots; in remote-control mode the pointer
// becomes the window's X cursor (read back through XFixes); clicks and keys made on the server
// with xdotool reach the capture engine's remote-control object (its call log).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <chrono>
#include <functional>
#include <mutex>
#include <memory>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "media/base/video_process.h"
#include "media/render/inner_wnd.h"
#include "media/engine/content.h"
#include "media/engine/module_manager.h"
#include "media/receive/as_channels.h"
#include "media/receive/receive_test_support.h"
#include "media/share/as_session.h"
#include "media/share/dwx_call_log_test_support.h"
#include "media/share/as_view.h"
#include "platform/capture/screen/dwx_engine.h"
#include "platform/module/module.h"
#include "platform/win/gdi.h"
#include "platform/win/win.h"
#include "platform/win/win_testing.h"
#include "tools/testing/env.h"
#include "tools/testing/files.h"
#include "tools/testing/peer.h"
#include "tools/testing/wait.h"
#include "tools/testing/xvfb.h"

// Xlib's macros last: they would break the engine's headers.
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

namespace Pelam {
namespace {

namespace pw = plat::win;

constexpr int kWinW = 320, kWinH = 240;

uint32_t Pattern(int x, int y) {
  return 0xFF000000u | uint32_t((x * 3) & 0xFF) << 16 | uint32_t((y * 2) & 0xFF) << 8 | uint32_t((x ^ y) & 0xFF);
}

std::vector<uint8_t> BgraFrame(int w, int h) {
  std::vector<uint8_t> f(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t v = Pattern(x, y);
      std::memcpy(&f[(size_t(y) * w + x) * 4], &v, 4);
    }
  return f;
}

intptr_t HostProc(pw::hwnd w, uint32_t m, uintptr_t wp, intptr_t lp) { return pw::def_window_proc(w, m, wp, lp); }

// The top-level window and the view on a thread of their own that pumps messages.
class ViewThread {
 public:
  ViewThread() {
    thread_ = std::thread([this] { Run(); });
    ready_.wait(20);
  }
  ~ViewThread() {
    if (thread_id_ != 0) pw::post_thread_message(thread_id_, pw::WM_QUIT, 0, 0);
    thread_.join();
  }
  IASView* view() const { return view_; }
  pw::hwnd host() const { return host_; }
  pw::hwnd window() const { return window_; }
  std::string xid() const { return std::to_string(pw::x11_window_id(host_)); }

 private:
  void Run() {
    pw::wnd_class wc;
    wc.proc = &HostProc;
    wc.class_name = L"ASViewX11Host";
    pw::register_class(wc);
    host_ = pw::create_window_ex(0, L"ASViewX11Host", L"host", pw::WS_POPUP | pw::WS_VISIBLE, 0, 0, kWinW, kWinH, 0,
                                 nullptr, nullptr);
    if (host_ != 0 && CreateASView(host_, 1, &view_) == PELAM_OK) {
      view_->SetPosition(0, 0, kWinW, kWinH);
      window_ = pw::find_child_window(host_, 0, nullptr, nullptr);
    }
    pw::msg m;
    pw::peek_message(&m, 0, 0, 0, pw::PM_NOREMOVE);  // the thread's queue exists from here
    thread_id_ = pw::current_thread_id();
    ready_.open();
    while (pw::get_message(&m, 0, 0, 0) > 0) pw::dispatch_message(&m);
    if (view_) view_->Release();
    view_ = nullptr;
    if (host_) pw::destroy_window(host_);
    pw::unregister_class(L"ASViewX11Host", nullptr);
  }

  std::thread thread_;
  tqn::test::latch ready_;
  std::atomic<uint32_t> thread_id_{0};
  pw::hwnd host_ = 0;
  pw::hwnd window_ = 0;
  IASView* view_ = nullptr;
};

class ASViewX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    tqn::test::xvfb_options o;
    o.screen = "640x480x24";
    o.name = "view_xvfb";
    xvfb_ = std::make_unique<tqn::test::xvfb_server>(XVFB, o);
    ASSERT_FALSE(xvfb_->display().empty()) << xvfb_->error();
    display_ = std::make_unique<tqn::test::env_pin>("DISPLAY", xvfb_->display().c_str());
    ASSERT_TRUE(pw::use_x11_display(xvfb_->display()));
    plat::module::testing::substitute("dwxshare.dll", DWXSHARE);
    hold_ = CModuleManager::Instance().AcquireCapture();
    ASSERT_NE(hold_, nullptr);
    last_viewer_ = reinterpret_cast<dwx_last_viewer_control_fn>(
        plat::module::symbol(hold_->module, "dwx_last_viewer_control"));
    ASSERT_NE(last_viewer_, nullptr);
    thread_ = std::make_unique<ViewThread>();
    ASSERT_NE(thread_->view(), nullptr);
    ASSERT_NE(thread_->window(), 0u);
    ASSERT_NE(thread_->xid(), "0");
  }
  void TearDown() override {
    thread_.reset();
    pw::set_focus(0);
    pw::leave_x11_display();
    if (hold_) CModuleManager::Instance().ReleaseCapture(hold_);
    plat::module::testing::substitute("dwxshare.dll", "");
    display_.reset();
    xvfb_.reset();
  }

  // The host window as the server shows it: RGB bytes, rows from the top.
  std::vector<uint8_t> Screenshot() {
    const std::string xwd = tqn::test::tmp_path("view.xwd"), rgb = tqn::test::tmp_path("view.rgb");
    pw::x11_sync();
    if (tqn::test::run_program({XWD, "-display", xvfb_->display(), "-id", thread_->xid(), "-out", xwd}) != 0) return {};
    if (tqn::test::run_program({CONVERT, xwd, "-depth", "8", "rgb:" + rgb}) != 0) return {};
    return tqn::test::read_bytes(rgb);
  }
  // Pixels of the screenshot more than 2 off the expected 0xRRGGBB per channel (the first few
  // reported).
  int Differences(const std::vector<uint8_t>& shot, const std::function<uint32_t(int, int)>& want,
                  std::string* first) {
    if (shot.size() != size_t(kWinW) * kWinH * 3) return -1;
    int bad = 0;
    for (int y = 0; y < kWinH; ++y)
      for (int x = 0; x < kWinW; ++x) {
        const uint8_t* p = &shot[(size_t(y) * kWinW + x) * 3];
        const uint32_t e = want(x, y);
        const int er = int(e >> 16 & 0xFF), eg = int(e >> 8 & 0xFF), eb = int(e & 0xFF);
        if (std::abs(p[0] - er) > 2 || std::abs(p[1] - eg) > 2 || std::abs(p[2] - eb) > 2) {
          if (bad++ == 0 && first)
            *first = std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(p[0]) + "," +
                     std::to_string(p[1]) + "," + std::to_string(p[2]) + " want " + std::to_string(er) + "," +
                     std::to_string(eg) + "," + std::to_string(eb);
        }
      }
    return bad;
  }
  // Waits until the screenshot shows the expected picture; the differences of the last one.
  int WaitForPicture(const std::function<uint32_t(int, int)>& want, std::string* first) {
    int bad = -1;
    tqn::test::wait_until([&] { return (bad = Differences(Screenshot(), want, first)) == 0; }, 20);
    return bad;
  }
  std::string CallLog() {
    dwx_control* control = nullptr;
    if (last_viewer_(&control) != 0) return {};
    std::string all = sharetest::DwxCallLog(control);
    control->release();
    return all;
  }
  void ClearCalls() {
    dwx_control* control = nullptr;
    if (last_viewer_(&control) != 0) return;
    control->clear_call_log();
    control->release();
  }
  int Xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> argv{XDOTOOL};
    argv.insert(argv.end(), args.begin(), args.end());
    return tqn::test::run_program(argv);
  }
  template <class I>
  CTqnPtr<I> As() {
    CTqnPtr<I> out;
    EXPECT_EQ(thread_->view()->QueryInterface(I::kIID, reinterpret_cast<void**>(out.Receive())), PELAM_OK);
    return out;
  }

  std::unique_ptr<tqn::test::xvfb_server> xvfb_;
  std::unique_ptr<tqn::test::env_pin> display_;
  CCaptureLib* hold_ = nullptr;
  dwx_last_viewer_control_fn last_viewer_ = nullptr;
  std::unique_ptr<ViewThread> thread_;
};

// An opaque 32-bit pointer of one colour.
struct Pointer {
  Pointer(int w, int h, uint32_t argb, int hotX, int hotY) : mask(size_t(h) * ((w + 31) / 32) * 4, 0) {
    colour.assign(size_t(w) * h, argb);
    image = CursorImage{hotX, hotY, w, h, w * 4, 0, 32, mask.data(), uint32_t(mask.size()),
                        reinterpret_cast<const uint8_t*>(colour.data()), uint32_t(colour.size() * 4)};
  }
  std::vector<uint8_t> mask;
  std::vector<uint32_t> colour;
  CursorImage image;
};

// The frame at its alignment, the pointer at its rectangle (hot spot off the position in the
// display size, scaled from the sender's screen to the frame), the rest black.
TEST_F(ASViewX11, ScreenshotsShowTheFrameAndThePointer) {
  IASView* view = thread_->view();
  const int fw = 160, fh = 120;
  const auto frame = BgraFrame(fw, fh);
  const VideoFormat fmt{2, 0, fw, fh};
  const PelamRect area{0, 0, fw, fh};
  const PelamPoint sender{320, 240};
  const Pointer green(8, 8, 0xFF00FF00u, 2, 2);
  const PelamSize display{8, 8};
  const PelamPoint at{100, 60};
  // (100 - 2, 60 - 2) of 8 x 8 on the sender's screen is (49, 29) of 4 x 4 in the frame.
  const PelamRect pointer{49, 29, 4, 4};
  struct Case {
    int h, v, x, y;
  };
  for (const Case c : {Case{0, 0, 80, 60}, Case{1, 3, 0, 120}}) {
    ASSERT_EQ(view->SetAlignment(c.h, c.v), PELAM_OK);
    ASSERT_EQ(view->Deliver(1, frame.data(), uint32_t(frame.size()), &fmt, &area, &area, 1, &sender, 0), PELAM_OK);
    ASSERT_EQ(view->DeliverCursor(1, &green.image, &display, &at, 0), PELAM_OK);
    std::string first;
    EXPECT_EQ(WaitForPicture(
                  [&](int x, int y) -> uint32_t {
                    const int fx = x - c.x, fy = y - c.y;
                    if (fx >= pointer.x && fy >= pointer.y && fx < pointer.x + pointer.width &&
                        fy < pointer.y + pointer.height)
                      return 0x00FF00;
                    if (fx < 0 || fy < 0 || fx >= fw || fy >= fh) return 0;
                    return Pattern(fx, fy) & 0xFFFFFF;
                  },
                  &first),
              0)
        << "alignment " << c.h << "," << c.v << ": " << first;
  }

  // An overlay picture from a bitmap is drawn over the frame and goes again.
  pw::dib_canvas red(20, 10);
  ASSERT_TRUE(red.ok());
  red.fill(0xFFFF0000u);
  const ASViewPicture pic{red.bitmap(), 0, 200, 20, 219, 29, 255};
  ASSERT_EQ(view->AddPicture(1, &pic), PELAM_OK);
  auto withFrame = [&](bool overlay) {
    return [&, overlay](int x, int y) -> uint32_t {
      if (overlay && x >= 200 && x < 220 && y >= 20 && y < 30) return 0xFF0000;
      const int fx = x, fy = y - 120;  // the last alignment: left, bottom
      if (fx >= pointer.x && fy >= pointer.y && fx < pointer.x + pointer.width && fy < pointer.y + pointer.height)
        return 0x00FF00;
      if (fx < 0 || fy < 0 || fx >= fw || fy >= fh) return 0;
      return Pattern(fx, fy) & 0xFFFFFF;
    };
  };
  std::string overlayFirst;
  EXPECT_EQ(WaitForPicture(withFrame(true), &overlayFirst), 0) << overlayFirst;
  ASSERT_EQ(view->RemovePicture(1), PELAM_OK);
  EXPECT_EQ(WaitForPicture(withFrame(false), &overlayFirst), 0) << overlayFirst;

  // Follow pointer: a frame larger than the window scrolls to keep the pointer inside the
  // window less 15 % a side.
  ASSERT_EQ(view->SetAlignment(0, 0), PELAM_OK);
  ASSERT_EQ(view->SetFollowPointer(true), PELAM_OK);
  const auto big = BgraFrame(640, 480);
  const VideoFormat bigFmt{2, 0, 640, 480};
  const PelamRect bigArea{0, 0, 640, 480};
  const PelamPoint bigSender{640, 480};
  ASSERT_EQ(view->Deliver(2, big.data(), uint32_t(big.size()), &bigFmt, &bigArea, &bigArea, 1, &bigSender, 0),
            PELAM_OK);
  const PelamPoint far{500, 400};
  ASSERT_EQ(view->DeliverCursor(1, &green.image, &display, &far, 0), PELAM_OK);
  int32_t sx = 0, sy = 0;
  ASSERT_EQ(view->GetScrollPosition(&sx, &sy), PELAM_OK);
  const int px = far.x - 2 - sx, py = far.y - 2 - sy;
  EXPECT_GE(px, 48);
  EXPECT_LE(px + 8, kWinW - 48);
  EXPECT_GE(py, 36);
  EXPECT_LE(py + 8, kWinH - 36);
  std::string first;
  EXPECT_EQ(WaitForPicture(
                [&](int x, int y) -> uint32_t {
                  if (x >= px && y >= py && x < px + 8 && y < py + 8) return 0x00FF00;
                  return Pattern(x + sx, y + sy) & 0xFFFFFF;
                },
                &first),
            0)
      << first;
}

// Mode 2: the pointer becomes the window's X cursor (XFixes shows its image) and is no longer
// drawn; back in mode 1 it is drawn again.
TEST_F(ASViewX11, RemoteControlModeShowsThePointerAsTheXCursor) {
  IASView* view = thread_->view();
  const int fw = kWinW, fh = kWinH;
  const auto frame = BgraFrame(fw, fh);
  const VideoFormat fmt{2, 0, uint32_t(fw), uint32_t(fh)};
  const PelamRect area{0, 0, fw, fh};
  const PelamPoint sender{fw, fh};
  const Pointer blue(12, 10, 0xFF2040E0u, 3, 4);
  const PelamSize display{12, 10};
  const PelamPoint at{60, 50};
  ASSERT_EQ(view->Deliver(1, frame.data(), uint32_t(frame.size()), &fmt, &area, &area, 1, &sender, 0), PELAM_OK);
  ASSERT_EQ(view->DeliverCursor(1, &blue.image, &display, &at, 0), PELAM_OK);
  auto drawn = [&](bool pointer) {
    return [&, pointer](int x, int y) -> uint32_t {
      if (pointer && x >= 57 && y >= 46 && x < 69 && y < 56) return 0x2040E0;
      return Pattern(x, y) & 0xFFFFFF;
    };
  };
  std::string first;
  ASSERT_EQ(WaitForPicture(drawn(true), &first), 0) << first;

  ASSERT_EQ(Xdotool({"mousemove", "--sync", "200", "150"}), 0);
  ASSERT_EQ(As<IASViewExtension>()->SetMode(2), PELAM_OK);
  ASSERT_EQ(Xdotool({"mousemove", "--sync", "210", "160"}), 0);
  Display* d = XOpenDisplay(xvfb_->display().c_str());
  ASSERT_NE(d, nullptr);
  bool same = false;
  tqn::test::wait_until(
      [&] {
        XFixesCursorImage* image = XFixesGetCursorImage(d);
        if (image == nullptr) return false;
        same = image->width == 12 && image->height == 10 && image->xhot == 3 && image->yhot == 4;
        for (int i = 0; same && i < 120; ++i) same = (uint32_t(image->pixels[i]) & 0xFFFFFFFFu) == 0xFF2040E0u;
        XFree(image);
        return same;
      },
      20);
  EXPECT_TRUE(same);
  EXPECT_EQ(WaitForPicture(drawn(false), &first), 0) << first;

  ASSERT_EQ(As<IASViewExtension>()->SetMode(1), PELAM_OK);
  EXPECT_EQ(WaitForPicture(drawn(true), &first), 0) << first;
  XCloseDisplay(d);
}

// A click and a key made on the server reach the remote-control object: the mapping (the source
// rectangle on the sender's screen, the destination in the window), then the message record;
// the left button takes the mouse capture; focus changes are reported.
TEST_F(ASViewX11, ClicksAndKeysReachRemoteControl) {
  IASView* view = thread_->view();
  const auto frame = BgraFrame(160, 120);
  const VideoFormat fmt{2, 0, 160, 120};
  const PelamRect area{0, 0, 160, 120};
  const PelamPoint sender{640, 480};
  ASSERT_EQ(view->Deliver(1, frame.data(), uint32_t(frame.size()), &fmt, &area, &area, 1, &sender, 0), PELAM_OK);
  ASSERT_EQ(Xdotool({"mousemove", "--sync", "100", "70"}), 0);
  ClearCalls();
  ASSERT_EQ(As<IASViewExtension>()->SetMode(2), PELAM_OK);
  EXPECT_TRUE(tqn::test::wait_until([&] { return CallLog().find("remote.15 1") != std::string::npos; }, 20))
      << CallLog();
  ClearCalls();
  ASSERT_EQ(Xdotool({"mousedown", "1"}), 0);
  EXPECT_TRUE(tqn::test::wait_until([&] { return pw::get_capture() == thread_->window(); }, 20));
  ASSERT_EQ(Xdotool({"mouseup", "1"}), 0);
  ASSERT_EQ(Xdotool({"key", "a"}), 0);
  const std::string map = "remote.8 0 0 640 480 80 60 160 120\n";
  const std::string press = map + "remote.13 513 1 " + std::to_string((70 << 16) | 100) + " 100 70\n";
  const std::string release = map + "remote.13 514 0 " + std::to_string((70 << 16) | 100) + " 100 70\n";
  EXPECT_TRUE(tqn::test::wait_until([&] { return CallLog().find("remote.14 257 65 1") != std::string::npos; }, 20))
      << CallLog();
  const std::string log = CallLog();
  EXPECT_NE(log.find(press), std::string::npos) << log;
  EXPECT_NE(log.find(release), std::string::npos) << log;
  EXPECT_NE(log.find("remote.14 256 65 1 100 70"), std::string::npos) << log;
  EXPECT_LT(log.find(press), log.find(release));
  EXPECT_EQ(pw::get_capture(), 0u);
  auto control = As<IASControl>();
  ClearCalls();
  ASSERT_EQ(control->SendCommand(11, 12), PELAM_OK);
  EXPECT_EQ(CallLog(), "remote.16 48 11 12\n");
  // Focus going elsewhere is reported lost; leaving mode 2 stops remote control.
  pw::set_focus(thread_->host());
  EXPECT_TRUE(tqn::test::wait_until([&] { return CallLog().find("remote.15 0") != std::string::npos; }, 20))
      << CallLog();
  ASSERT_EQ(As<IASViewExtension>()->SetMode(1), PELAM_OK);
  EXPECT_NE(CallLog().find("remote.6\nremote.4"), std::string::npos) << CallLog();
}

// Passes the channel's pictures on to the view and keeps the last one.
class KeepingInput final : public CTqnUnknown, public IASInput {
 public:
  PELAM_DECLARE_TQN_UNKNOWN()
  explicit KeepingInput(IASInput* next) : next_(next) {}
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return PELAM_E_POINTER;
    if (iid == IASInput::kIID) return GetInterface(static_cast<IASInput*>(this), ppv);
    return CTqnUnknown::QueryInterface(iid, ppv);
  }
  HRESULT DeliverCursor(uint32_t id, const CursorImage* image, const PelamSize* size, const PelamPoint* at,
                        uint32_t time) override {
    return next_->DeliverCursor(id, image, size, at, time);
  }
  HRESULT Deliver(uint32_t id, const uint8_t* data, uint32_t length, const VideoFormat* format,
                  const PelamRect* visible, const PelamRect* changed, uint32_t count, const PelamPoint* space,
                  uint32_t time) override {
    std::lock_guard<std::mutex> g(mu);
    last.assign(data, data + length);
    lastFormat = *format;
    ++pictures;
    result = next_->Deliver(id, data, length, format, visible, changed, count, space, time);
    return result;
  }
  std::mutex mu;
  std::vector<uint8_t> last;
  VideoFormat lastFormat{};
  int pictures = 0;
  HRESULT result = PELAM_OK;

 private:
  IASInput* next_;
};

// An AS receive channel decoding an x264 CIF stream feeds the view: the screenshot is the last
// picture the channel delivered, converted as CVideoProcess converts it, at the view's scroll
// origin (the picture is larger than the window).
TEST_F(ASViewX11, ASReceiveChannelPicturesOnScreen) {
  ASSERT_EQ(GetContent(0)->Init(), PELAM_OK);
  const uint32_t w = 352, h = 288, frames = 10;
  std::vector<uint8_t> yuv;
  for (uint32_t f = 0; f < frames; ++f) {
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) yuv.push_back(uint8_t(60 + ((x / 16 + y / 16 + f) % 8) * 18));
    for (uint32_t c = 0; c < w * h / 2; ++c) yuv.push_back(uint8_t(128 + ((c / 1000 + f) % 5) * 6));
  }
  const std::string in = tqn::test::tmp_path("cif.yuv"), out = tqn::test::tmp_path("cif.264");
  ASSERT_TRUE(tqn::test::write_file(in, yuv));
  ASSERT_EQ(tqn::test::run_program({X264, "--quiet", "--bframes", "0", "--keyint", "30", "--input-res", "352x288",
                                    "--fps", "30", "--qp", "10", "-o", out, in}),
            0);
  const std::vector<rxtest::Bytes> nals = rxtest::AnnexBUnits(tqn::test::read_bytes(out));
  ASSERT_FALSE(nals.empty());

  auto* keeper = new KeepingInput(thread_->view());
  keeper->AddRef();
  constexpr uint32_t kSsrc = 4660;
  SetASChannelInlineTasksForTesting(true);
  IASSession* session = nullptr;
  ASSERT_EQ(CreateASSession(nullptr, CModuleManager::Instance().Clock(), &session), PELAM_OK);
  IASRecvChannel* channel = nullptr;
  ASSERT_EQ(session->CreateRecvChannel(kSsrc, 0, 0, 0, 0, &channel), PELAM_OK);
  ASSERT_EQ(channel->Connect(keeper), PELAM_OK);
  uint16_t seq = 100, key = 0;
  uint32_t ts = 90000;
  for (size_t n = 0; n < nals.size(); ++n) {
    // Parameter sets, SEI and IDR slices are key frames; other slices refer to the unit before.
    const int type = nals[n][0] & 0x1F;
    const bool keyFrame = type == 5 || type == 6 || type == 7 || type == 8;
    const uint16_t number = uint16_t(n), ref = keyFrame ? number : uint16_t(n - 1);
    if (type == 5) key = number;
    for (const rxtest::Bytes& p : rxtest::ASUnitPackets(nals[n], number, ref, key, keyFrame ? 2 : 0, kSsrc, &seq, ts))
      ASSERT_EQ(channel->ReceiveRtp(p.data(), uint32_t(p.size()), 0), PELAM_OK);
    ts += 3000;
    auto* impl = static_cast<CASRecvChannel*>(channel);
    for (int i = 0; i < 2000 && impl->RecordsDoneForTesting() != impl->RecordsQueuedForTesting(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::vector<uint8_t> last;
  VideoFormat format{};
  {
    std::lock_guard<std::mutex> g(keeper->mu);
    EXPECT_EQ(keeper->result, PELAM_OK);
    EXPECT_GE(keeper->pictures, 1);
    last = keeper->last;
    format = keeper->lastFormat;
  }
  ASSERT_EQ(format.format, 1u);
  ASSERT_EQ(format.width, w);
  ASSERT_EQ(format.height, h);
  ASSERT_EQ(last.size(), size_t(w) * h * 3 / 2);
  std::vector<uint8_t> bgra(size_t(w) * h * 4);
  CVideoProcess vp;
  const int mode = format.colorSpace == 1 ? 0 : 1;  // the frame word: 0 limited, 1 full
  ASSERT_TRUE(vp.ConvertI420ToRgb32(mode, last.data(), last.data() + w * h, last.data() + w * h * 5 / 4, int(w),
                                    int(w / 2), bgra.data(), int(w) * 4, int(w), int(h)));
  std::string first;
  EXPECT_EQ(WaitForPicture(
                [&](int x, int y) -> uint32_t {
                  const uint8_t* p = &bgra[(size_t(y) * w + x) * 4];
                  return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
                },
                &first),
            0)
      << first;
  channel->Disconnect();
  channel->Release();
  session->Release();
  SetASChannelInlineTasksForTesting(false);
  keeper->Release();
  // The engine's end unloads every module: the view goes first, the fixture's hold is taken anew.
  thread_.reset();
  GetContent(0)->Uninit();
  hold_ = CModuleManager::Instance().AcquireCapture();
}

}  // namespace
}  // namespace Pelam
