// The AS view on plat::win's in-memory windows against our capture engine: Deliver's checks, the
// drawn composition (frame at its alignment, pointer at its rectangle), overlay pictures,
// follow-pointer scrolling, snapshots, system-cursor mode and remote control read through the
// engine viewer's call log, and frames and pointers from a channel thread while the window's
// thread paints and modes change.
#include "media/share/as_view.h"
#include "media/share/dwx_call_log_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "media/base/video_process.h"
#include "media/engine/bitmap_helpers.h"
#include "media/engine/module_manager.h"
#include "media/engine/engine_settings.h"
#include "media/render/inner_wnd.h"
#include "media/share/as_annoter.h"
#include "media/share/as_control_translater.h"
#include "platform/capture/screen/dwx_engine.h"
#include "platform/module/module.h"
#include "platform/win/gdi.h"
#include "platform/win/win_testing.h"
#include "tools/testing/files.h"
#include "tools/testing/wait.h"

namespace Pelam {
namespace {

namespace pw = plat::win;

// Red moves by 5 per column and green by 7 per row, both more than Near tolerates, so a picture
// shifted by a single pixel is noticed. Pattern(10, 10) is red 50, green 70, blue 20, or
// 0xFF324614.
uint32_t Pattern(int x, int y) { return 0xFF000000u | uint32_t(x * 5 & 0xFF) << 16 | uint32_t(y * 7 & 0xFF) << 8 | uint32_t((x + y) & 0xFF); }

// Rows run from the top down without padding, so pixel (x, y) is at (y x w + x) x 4 and the frame
// needs exactly w x h x 4 bytes.
std::vector<uint8_t> BgraFrame(int w, int h) {
  std::vector<uint8_t> f(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t v = Pattern(x, y);
      std::memcpy(&f[(size_t(y) * w + x) * 4], &v, 4);
    }
  return f;
}

// Compares the three low bytes one by one and leaves the top byte, alpha, out. Each channel may be
// off by the tolerance on its own.
bool Near(uint32_t a, uint32_t b, int tolerance = 2) {
  for (int sh = 0; sh < 24; sh += 8)
    if (std::abs(int((a >> sh) & 0xFF) - int((b >> sh) & 0xFF)) > tolerance) return false;
  return true;
}

intptr_t ParentProc(pw::hwnd w, uint32_t m, uintptr_t wp, intptr_t lp) { return pw::def_window_proc(w, m, wp, lp); }

// A 32-bit pointer of one opaque colour (AND plane all 0).
struct SolidPointer {
  // Mask rows are one bit per pixel padded to 32 bits: a 4-wide pointer takes 4 bytes a row, so 16
  // bytes for 4 rows.
  SolidPointer(int w, int h, uint32_t bgra, int hotX, int hotY) : mask(size_t(h) * ((w + 31) / 32) * 4, 0) {
    colour.assign(size_t(w) * h, bgra);
    // image points into this object's own vectors. The object must stay alive while image is in
    // use, and a copy's image would still point at the original's buffers.
    image = CursorImage{hotX, hotY, w, h, w * 4, 0, 32, mask.data(), uint32_t(mask.size()),
                        reinterpret_cast<const uint8_t*>(colour.data()), uint32_t(colour.size() * 4)};
  }
  std::vector<uint8_t> mask;
  std::vector<uint32_t> colour;
  CursorImage image;
};

// Gives each test a parent window and access to the engine viewer behind the view. The view itself
// is made by MakeView, so a test can prepare settings or try failing creations first.
class ASViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The substitute must be in place before AcquireCapture, which is what brings the capture
    // module in.
    plat::module::testing::substitute("dwxshare.dll", DWXSHARE);
    m_hold = CModuleManager::Instance().AcquireCapture();
    ASSERT_NE(m_hold, nullptr);
    m_lastViewer = reinterpret_cast<dwx_last_viewer_control_fn>(
        plat::module::symbol(m_hold->module, "dwx_last_viewer_control"));
    ASSERT_NE(m_lastViewer, nullptr);
    pw::wnd_class wc;
    wc.proc = &ParentProc;
    wc.class_name = L"ASViewTestParent";
    pw::register_class(wc);
    // The parent is larger than the default view, and the view is placed at its corner 0,0.
    m_parent = pw::create_window_ex(0, L"ASViewTestParent", L"parent", pw::WS_POPUP | pw::WS_VISIBLE, 0, 0, 200, 160,
                                    0, nullptr, nullptr);
    ASSERT_NE(m_parent, 0u);
  }
  // gtest runs this even when an ASSERT in SetUp failed, hence the checks for a missing parent or
  // hold. The view goes first, while its parent window and the capture module still exist.
  void TearDown() override {
    m_view.Release();
    Pump();
    if (m_parent) pw::destroy_window(m_parent);
    // Focus and mouse capture are cleared so that the next test does not start with what this one
    // left behind.
    pw::set_focus(0);
    pw::release_capture();
    if (m_hold) CModuleManager::Instance().ReleaseCapture(m_hold);
    plat::module::testing::substitute("dwxshare.dll", "");
  }

  // An ASSERT that fails in here returns from this helper only, and the calling test goes on.
  void MakeView(int w = 100, int h = 80) {
    ASSERT_EQ(CreateASView(m_parent, 7, m_view.Receive()), PELAM_OK);
    ASSERT_EQ(m_view->SetPosition(0, 0, w, h), PELAM_OK);
    // The view's window is the parent's only child, so a search without class or title finds it.
    m_hwnd = pw::find_child_window(m_parent, 0, nullptr, nullptr);
    ASSERT_NE(m_hwnd, 0u);
  }
  template <class I>
  CTqnPtr<I> As() {
    // The result carries a reference of its own. Used as a temporary it is gone at the end of the
    // statement; kept in a variable it holds on to the view beyond m_view.Release().
    CTqnPtr<I> out;
    EXPECT_EQ(m_view->QueryInterface(I::kIID, reinterpret_cast<void**>(out.Receive())), PELAM_OK);
    return out;
  }
  static void Pump() {
    pw::msg m;
    while (pw::peek_message(&m, 0, 0, 0, pw::PM_REMOVE)) pw::dispatch_message(&m);
  }
  // The frame's bytes are freed when this returns, while painting waits for the next Pump, so the
  // view has to have taken what it draws by then. The sender's screen size is separate from the
  // frame size, and pointer positions are given on that screen.
  HRESULT DeliverBgra(int w, int h, PelamPoint sender, uint32_t id = 1) {
    const auto f = BgraFrame(w, h);
    const VideoFormat fmt{2, 0, uint32_t(w), uint32_t(h)};
    const PelamRect area{0, 0, w, h};
    return m_view->Deliver(id, f.data(), uint32_t(f.size()), &fmt, &area, &area, 1, &sender, 0);
  }
  std::vector<uint32_t> Pixels(int* w, int* h) {
    // Pending messages are dispatched first, so that the paint caused by the last change has
    // reached the window before its pixels are read.
    Pump();
    std::vector<uint32_t> px;
    EXPECT_TRUE(pw::window_pixels(m_hwnd, &px, w, h));
    return px;
  }
  // The engine viewer's call log from `from` on (its queries left out).
  std::vector<std::string> Calls() {
    // m_lastViewer hands out a reference that has to be released. The result is empty both when
    // there is no viewer and when nothing has been logged.
    dwx_control* control = nullptr;
    if (m_lastViewer(&control) != 0) return {};
    std::vector<std::string> out = sharetest::DwxCallLines(control, "viewer.2 ");
    control->release();
    return out;
  }
  void ClearCalls() {
    dwx_control* control = nullptr;
    if (m_lastViewer(&control) != 0) return;
    control->clear_call_log();
    control->release();
  }

  // m_lastViewer below is a symbol of the held module, so it is used only while this hold lasts.
  CCaptureLib* m_hold = nullptr;
  dwx_last_viewer_control_fn m_lastViewer = nullptr;
  pw::hwnd m_parent = 0;
  pw::hwnd m_hwnd = 0;
  CTqnPtr<IASView> m_view;
};

TEST_F(ASViewTest, CreationConfiguresTheViewerAndMakesTheWindow) {
  IASView* none = nullptr;
  EXPECT_EQ(CreateASView(m_parent, 0, nullptr), PELAM_E_INVALIDARG);
  // 0x12345 is not a window, so creation fails for want of a parent and leaves the output null.
  EXPECT_EQ(CreateASView(0x12345, 0, &none), PELAM_E_FAIL);
  EXPECT_EQ(none, nullptr);
  MakeView();
  const std::vector<std::string> calls = Calls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[0], "viewer.3 20 0 " + std::to_string(kDwxEngineTag));
  EXPECT_EQ(calls[1], "viewer.5 8 " + std::to_string(kDwxViewerTag));
  std::string cls;
  ASSERT_TRUE(pw::class_name(m_hwnd, &cls));
  // rfind from position 0 tests for a prefix; what follows 0x is not fixed.
  EXPECT_EQ(cls.rfind("CASView_0x", 0), 0u) << cls;
  EXPECT_EQ(pw::get_prop(m_hwnd, L"orva_as_view_prop_pelam"), 1);
  EXPECT_EQ(pw::get_parent(m_hwnd), m_parent);
  // A new view is in mode 0, in which its window takes no input.
  EXPECT_FALSE(pw::is_window_enabled(m_hwnd));
  EXPECT_EQ(pw::class_style(m_hwnd), pw::CS_DBLCLKS | pw::CS_HREDRAW | pw::CS_VREDRAW);
  // Every interface of the view, and the same object behind them.
  for (const IID& iid : {IASView::kIID, IASViewExtension::kIID, IASAnnoter::kIID, IASControl::kIID, IASViewWin::kIID,
                         IASSnapshot::kIID, IASInput::kIID, IASInputGuard::kIID}) {
    // Every reference taken in this loop is given back. One left over would keep the view alive
    // past m_view.Release() below, and the check that its window is gone would fail.
    ITqnUnknown* p = nullptr;
    EXPECT_EQ(m_view->QueryInterface(iid, reinterpret_cast<void**>(&p)), PELAM_OK);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(IsSameObject(p, m_view.get()));
    p->Release();
  }
  // The window goes with the view, its class and property with it.
  const pw::hwnd w = m_hwnd;
  m_view.Release();
  EXPECT_FALSE(pw::is_window(w));
  // Registering the view's class name again succeeds only if the view has unregistered it;
  // register_class answers 0 on failure. The name is then unregistered so that it does not stay
  // behind.
  EXPECT_FALSE(pw::register_class(pw::wnd_class{0, &ParentProc, nullptr, std::wstring(cls.begin(), cls.end())}) == 0);
  pw::unregister_class(std::wstring(cls.begin(), cls.end()), nullptr);
}

// Deliver's checks, the mends (the rectangle inside the frame, the data as long as its format
// needs) among them.
TEST_F(ASViewTest, DeliverRefusesWhatCannotBeRead) {
  MakeView();
  struct Case {
    const char* name;
    uint32_t kind, range, w, h;
    PelamRect area;
    uint32_t length;
    uint32_t count;
    bool nullChanged;
    HRESULT want;
  };
  // Each row holds the format's four words, the rectangle, the length, the rectangle count and the
  // expected result. A 16 x 8 frame needs 512 bytes as BGRA, 192 as I420 and 384 as 24-bit or
  // 4:4:4, so the short rows pass 511, 191 and 383. The huge frame needs 2^34 bytes, which 32-bit
  // arithmetic would reduce to 0.
  const Case cases[] = {
      {"bgra whole", 2, 0, 16, 8, {0, 0, 16, 8}, 16 * 8 * 4, 1, false, PELAM_OK},
      {"i420 whole", 1, 0, 16, 8, {0, 0, 16, 8}, 16 * 8 * 3 / 2, 1, false, PELAM_OK},
      {"i444", 6, 1, 16, 8, {2, 2, 4, 4}, 16 * 8 * 3, 0, false, PELAM_OK},
      {"24-bit", 3, 0, 16, 8, {0, 0, 16, 8}, 16 * 8 * 3, 1, false, PELAM_OK},
      {"no length", 2, 0, 16, 8, {0, 0, 16, 8}, 0, 1, false, PELAM_E_INVALIDARG},
      {"count without rectangles", 2, 0, 16, 8, {0, 0, 16, 8}, 512, 2, true, PELAM_E_INVALIDARG},
      {"zero width", 2, 0, 0, 8, {0, 0, 16, 8}, 512, 1, false, PELAM_E_INVALIDARG},
      {"x past the frame", 2, 0, 16, 8, {17, 0, 1, 1}, 512, 1, false, PELAM_E_INVALIDARG},
      {"empty rectangle", 2, 0, 16, 8, {0, 0, 0, 8}, 512, 1, false, PELAM_E_INVALIDARG},
      {"rectangle wider than the frame", 2, 0, 16, 8, {0, 0, 17, 8}, 512, 1, false, PELAM_E_INVALIDARG},
      {"odd i420", 1, 0, 15, 8, {0, 0, 15, 8}, 1024, 1, false, PELAM_E_INVALIDARG},
      {"unknown kind", 4, 0, 16, 8, {0, 0, 16, 8}, 1024, 1, false, PELAM_E_INVALIDARG},
      {"second word 2", 2, 2, 16, 8, {0, 0, 16, 8}, 512, 1, false, PELAM_E_INVALIDARG},
      // The mends: x + width and y + height past the frame, data short of the format.
      {"x + width past the frame", 2, 0, 16, 8, {10, 0, 8, 8}, 512, 1, false, PELAM_E_INVALIDARG},
      {"y + height past the frame", 2, 0, 16, 8, {0, 4, 16, 5}, 512, 1, false, PELAM_E_INVALIDARG},
      {"short bgra", 2, 0, 16, 8, {0, 0, 16, 8}, 511, 1, false, PELAM_E_INVALIDARG},
      {"short i420", 1, 0, 16, 8, {0, 0, 16, 8}, 191, 1, false, PELAM_E_INVALIDARG},
      {"short 24-bit", 3, 0, 16, 8, {0, 0, 16, 8}, 383, 1, false, PELAM_E_INVALIDARG},
      {"short i444", 6, 0, 16, 8, {0, 0, 16, 8}, 383, 1, false, PELAM_E_INVALIDARG},
      {"huge frame, little data", 2, 0, 0x10000, 0x10000, {0, 0, 1, 1}, 4096, 1, false, PELAM_E_INVALIDARG},
  };
  // The buffer is at least as long as any length in the table, so the stated length alone decides
  // and nothing is read past the end.
  std::vector<uint8_t> data(4096, 0x40);
  const PelamPoint sender{32, 16};
  // All rows go to the same view in order. The size check after the loop depends on the refused
  // rows leaving the last accepted frame in place.
  for (const Case& c : cases) {
    const VideoFormat fmt{c.kind, c.range, c.w, c.h};
    const PelamRect changed{0, 0, 4, 4};
    EXPECT_EQ(m_view->Deliver(9, data.data(), c.length, &fmt, &c.area, c.nullChanged ? nullptr : &changed, c.count,
                              &sender, 0),
              c.want)
        << c.name;
  }
  const VideoFormat fmt{2, 0, 16, 8};
  const PelamRect area{0, 0, 16, 8};
  EXPECT_EQ(m_view->Deliver(9, nullptr, 512, &fmt, &area, nullptr, 0, &sender, 0), PELAM_E_INVALIDARG);
  int32_t w = 0, h = 0;
  ASSERT_EQ(m_view->GetFrameSize(&w, &h), PELAM_OK);
  EXPECT_EQ(w, 16);  // the last good frame (the 24-bit one) stays
  EXPECT_EQ(h, 8);
  // Pointers that fail the engine's check: 0x80000001.
  std::vector<uint8_t> planes(64, 0);
  const PelamSize display{4, 4};
  const PelamPoint at{1, 1};
  struct CursorCase {
    const char* name;
    CursorImage image;
    HRESULT want;
  };
  // Each failing row breaks one rule: a stride of 12 is below the 16 bytes of a row, 63 is one
  // byte short of the colour plane, and 15 is one byte short of the mask.
  const CursorCase cursors[] = {
      {"good 32-bit", {0, 0, 4, 4, 16, 0, 32, planes.data(), 16, planes.data(), 64}, PELAM_OK},
      {"zero width", {0, 0, 0, 4, 16, 0, 32, planes.data(), 16, planes.data(), 64}, PELAM_E_FAIL},
      {"8 bits", {0, 0, 4, 4, 16, 0, 8, planes.data(), 16, planes.data(), 64}, PELAM_E_FAIL},
      {"short colour", {0, 0, 4, 4, 16, 0, 32, planes.data(), 16, planes.data(), 63}, PELAM_E_FAIL},
      {"narrow stride", {0, 0, 4, 4, 12, 0, 32, planes.data(), 16, planes.data(), 64}, PELAM_E_FAIL},
      {"short mask", {0, 0, 4, 4, 4, 0, 1, planes.data(), 15, planes.data(), 16}, PELAM_E_FAIL},
  };
  for (const CursorCase& c : cursors) EXPECT_EQ(m_view->DeliverCursor(1, &c.image, &display, &at, 0), c.want) << c.name;
  // The pointer is the good one from the table, so the missing display size is the only reason to
  // fail.
  EXPECT_EQ(m_view->DeliverCursor(1, &cursors[0].image, nullptr, &at, 0), PELAM_E_FAIL);
  // Modes and alignments outside their ranges.
  EXPECT_EQ(As<IASViewExtension>()->SetMode(3), PELAM_E_INVALIDARG);
  // Alignments run from 0 to 3 both ways, so 4 and -1 are the nearest values outside.
  EXPECT_EQ(m_view->SetAlignment(4, 0), PELAM_E_INVALIDARG);
  EXPECT_EQ(m_view->SetAlignment(0, -1), PELAM_E_INVALIDARG);
  EXPECT_EQ(As<IASViewWin>()->SetDrawMode(2), PELAM_E_INVALIDARG);
  EXPECT_EQ(As<IASViewWin>()->IsAccelerated(nullptr), PELAM_E_INVALIDARG);
  // Starting from 7 shows that the 0 checked below was written by the call.
  int32_t accelerated = 7;
  EXPECT_EQ(As<IASViewWin>()->IsAccelerated(&accelerated), PELAM_OK);
  EXPECT_EQ(accelerated, 0);  // GDI here
}

// The frame drawn at its alignment and the pointer at its rectangle (the hot spot taken off the
// position in the display size, then scaled from the sender's screen to the frame).
TEST_F(ASViewTest, FrameAtItsAlignmentAndPointerAtItsRectangle) {
  MakeView(100, 80);
  const int fw = 40, fh = 30;
  struct Case {
    int h, v;
    int x, y;
  };
  // The 40 x 30 frame leaves 60 columns and 50 rows free. Alignment 0 centres it at 30,25, 1 puts
  // it at the near edge and 3 at the far edge, as in 100 - 40 = 60; horizontally 2 centres as
  // well.
  const Case cases[] = {{0, 0, 30, 25}, {1, 1, 0, 0}, {2, 3, 30, 50}, {3, 1, 60, 0}};
  const SolidPointer red(4, 4, 0xFFFF0000u, 1, 2);
  const PelamSize display{8, 8};
  const PelamPoint position{40, 20};  // on the sender's screen of 80 x 60
  for (const Case& c : cases) {
    ASSERT_EQ(m_view->SetAlignment(c.h, c.v), PELAM_OK);
    ASSERT_EQ(DeliverBgra(fw, fh, PelamPoint{80, 60}), PELAM_OK);
    ASSERT_EQ(m_view->DeliverCursor(3, &red.image, &display, &position, 0), PELAM_OK);
    // Pointer: x = 40 - 1 x 8 / 4 = 38, y = 20 - 2 x 8 / 4 = 16; size 8 x 8; halved to the frame.
    const PelamRect pointer{19, 8, 4, 4};
    int w = 0, h = 0;
    const std::vector<uint32_t> px = Pixels(&w, &h);
    ASSERT_EQ(w, 100);
    ASSERT_EQ(h, 80);
    // Mismatches are counted, so a wrong alignment gives one failure and not up to 8000.
    int wrong = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int fx = x - c.x, fy = y - c.y;
        // The expected colour is built in drawing order: black around the frame, the frame over
        // it, the pointer on top. The pointer's rectangle is relative to the frame, so it moves
        // along with the alignment.
        uint32_t want = 0xFF000000u;
        if (fx >= 0 && fy >= 0 && fx < fw && fy < fh) want = Pattern(fx, fy);
        if (fx >= pointer.x && fy >= pointer.y && fx < pointer.x + pointer.width && fy < pointer.y + pointer.height)
          want = 0xFFFF0000u;
        if (!Near(px[size_t(y) * w + x], want)) ++wrong;
      }
    EXPECT_EQ(wrong, 0) << "alignment " << c.h << "," << c.v;
    int32_t mode = -1;
    float factor = 0;
    ASSERT_EQ(m_view->GetScaleState(&mode, &factor), PELAM_OK);
    EXPECT_EQ(mode, 0);
    EXPECT_FLOAT_EQ(factor, 1.0f);
  }
}

TEST_F(ASViewTest, OverlayPicturesAreDrawnAndRemoved) {
  MakeView(100, 80);
  ASSERT_EQ(DeliverBgra(100, 80, PelamPoint{100, 80}), PELAM_OK);
  pw::dib_canvas green(10, 6);
  ASSERT_TRUE(green.ok());
  green.fill(0xFF00FF00u);
  // The corners 20,30 and 29,35 span the bitmap's 10 x 6 pixels when both ends are counted.
  ASViewPicture pic{green.bitmap(), 0, 20, 30, 29, 35, 255};
  EXPECT_EQ(m_view->AddPicture(5, nullptr), PELAM_E_INVALIDARG);
  ASViewPicture noBitmap = pic;
  noBitmap.bitmap = nullptr;
  EXPECT_EQ(m_view->AddPicture(5, &noBitmap), PELAM_E_INVALIDARG);
  ASSERT_EQ(m_view->AddPicture(5, &pic), PELAM_OK);
  ASViewPicture got{};
  EXPECT_EQ(m_view->GetPicture(5, &got), PELAM_OK);
  EXPECT_EQ(got.left, 20);
  // An unknown id is answered with PELAM_S_FALSE, which is not a failure code, so callers must
  // compare the result and not just test for success.
  EXPECT_EQ(m_view->GetPicture(6, &got), PELAM_S_FALSE);
  EXPECT_EQ(m_view->GetPicture(5, nullptr), PELAM_E_INVALIDARG);
  int w = 0, h = 0;
  std::vector<uint32_t> px = Pixels(&w, &h);
  // (25, 32) lies inside the picture and must be green; (10, 10) lies outside and must still show
  // the frame.
  EXPECT_TRUE(Near(px[size_t(32) * w + 25], 0xFF00FF00u));
  EXPECT_TRUE(Near(px[size_t(10) * w + 10], Pattern(10, 10)));
  ASSERT_EQ(m_view->RemovePicture(5), PELAM_OK);
  EXPECT_EQ(m_view->GetPicture(5, &got), PELAM_S_FALSE);
  px = Pixels(&w, &h);
  // The frame shows again without another Deliver, so the view keeps it apart from what was drawn
  // over it.
  EXPECT_TRUE(Near(px[size_t(32) * w + 25], Pattern(25, 32)));
}

// A pointer leaving the window less 15 % a side scrolls the picture until it is inside again.
TEST_F(ASViewTest, FollowPointerScrollsThePointerBackIntoView) {
  MakeView(100, 80);
  ASSERT_EQ(m_view->SetFollowPointer(true), PELAM_OK);
  // A 400 x 300 frame in a 100 x 80 window can scroll from 0 to 300 across and from 0 to 220 down.
  ASSERT_EQ(DeliverBgra(400, 300, PelamPoint{400, 300}), PELAM_OK);
  const SolidPointer p(4, 4, 0xFFFFFFFFu, 0, 0);
  const PelamSize display{4, 4};
  // The positions build on each other, each starting from the scroll the one before left: inside,
  // far off, near the bottom right corner, and back to the top left.
  for (const PelamPoint at : {PelamPoint{50, 40}, PelamPoint{200, 150}, PelamPoint{390, 290}, PelamPoint{10, 5}}) {
    ASSERT_EQ(m_view->DeliverCursor(1, &p.image, &display, &at, 0), PELAM_OK);
    int32_t sx = 0, sy = 0;
    ASSERT_EQ(m_view->GetScrollPosition(&sx, &sy), PELAM_OK);
    const int x = at.x - sx, y = at.y - sy;  // the pointer in the window
    // Inside the margins, unless the picture's edge stops the scrolling.
    if (x < 15) {
      EXPECT_EQ(sx, 0) << at.x;
    }
    if (x + 4 > 85) {
      EXPECT_EQ(sx, 300) << at.x;
    }
    if (y < 12) {
      EXPECT_EQ(sy, 0) << at.y;
    }
    if (y + 4 > 68) {
      EXPECT_EQ(sy, 220) << at.y;
    }
    EXPECT_TRUE(sx >= 0 && sx <= 300 && sy >= 0 && sy <= 220);
  }
  // Off: the picture stays where it is.
  ASSERT_EQ(m_view->SetFollowPointer(false), PELAM_OK);
  int32_t sx0 = 0, sy0 = 0, sx1 = 0, sy1 = 0;
  m_view->GetScrollPosition(&sx0, &sy0);
  // After 10,5 the picture is at its top left, so this position would scroll it if following were
  // still on.
  const PelamPoint far{380, 280};
  ASSERT_EQ(m_view->DeliverCursor(1, &p.image, &display, &far, 0), PELAM_OK);
  m_view->GetScrollPosition(&sx1, &sy1);
  EXPECT_EQ(sx0, sx1);
  EXPECT_EQ(sy0, sy1);
}

TEST_F(ASViewTest, SnapshotsConvertTheFrameAndDrawThePointer) {
  MakeView(100, 80);
  auto snap = As<IASSnapshot>();
  pw::hbitmap b = nullptr;
  // Before the first frame there is nothing to copy: the call answers 1 and leaves the bitmap
  // null.
  EXPECT_EQ(snap->Snapshot(false, &b), 1);
  EXPECT_EQ(b, nullptr);
  // I420 with a gradient: the snapshot is CVideoProcess's conversion of the frame's rectangle.
  const int w = 32, h = 16;
  std::vector<uint8_t> i420(size_t(w) * h * 3 / 2);
  // The samples stay between 16 and 235.
  for (size_t i = 0; i < i420.size(); ++i) i420[i] = uint8_t(16 + (i * 7) % 220);
  const VideoFormat fmt{1, 0, uint32_t(w), uint32_t(h)};
  const PelamRect area{0, 0, w, h};
  const PelamPoint sender{w, h};
  ASSERT_EQ(m_view->Deliver(1, i420.data(), uint32_t(i420.size()), &fmt, &area, nullptr, 0, &sender, 0), PELAM_OK);
  std::vector<uint8_t> want(size_t(w) * h * 4);
  CVideoProcess vp;
  // U starts at w x h = 512 and V at 5/4 of that, 640, with rows half as wide as those of Y.
  ASSERT_TRUE(vp.ConvertI420ToRgb32(1, i420.data(), i420.data() + w * h, i420.data() + w * h * 5 / 4, w, w / 2,
                                    want.data(), w * 4, w, h));
  ASSERT_EQ(snap->Snapshot(false, &b), PELAM_OK);
  ASSERT_NE(b, nullptr);
  int32_t bw = 0, bh = 0;
  ASSERT_TRUE(util_get_bitmap_size(b, &bw, &bh));
  EXPECT_EQ(bw, w);
  EXPECT_EQ(bh, h);
  // The converted pixels and the bitmap are separate allocations, and the test has to free both.
  uint8_t* got = util_bitmap_to_bgra(b);
  ASSERT_NE(got, nullptr);
  int differ = 0;
  // Only the three colour bytes of each pixel are compared; the fourth is left out.
  for (size_t i = 0; i < want.size(); i += 4)
    if (std::memcmp(got + i, want.data() + i, 3) != 0) ++differ;
  EXPECT_EQ(differ, 0);
  util_virtual_free(got);
  pw::delete_object(b);

  // A 1-bit pointer of 16 x 16 in four bands: AND 1 XOR 0 keeps, AND 0 XOR 0 black, AND 0 XOR 1
  // white, AND 1 XOR 1 inverts; drawn at GetCursorRect's rectangle.
  const int cw = 16, ch = 16, row = 4;
  // The AND plane comes first and the XOR plane right behind it, 64 bytes each. A row takes 4
  // bytes although 16 pixels fill only 2, because rows are padded to 32 bits.
  std::vector<uint8_t> planes(size_t(row) * ch * 2, 0);
  for (int y = 0; y < ch; ++y) {
    const int band = y / 4;
    const uint8_t a = (band == 0 || band == 3) ? 0xFF : 0x00, x = (band >= 2) ? 0xFF : 0x00;
    // Only the two bytes that hold pixels are set; the padding stays 0.
    planes[size_t(y) * row] = planes[size_t(y) * row + 1] = a;
    planes[size_t(row) * ch + size_t(y) * row] = planes[size_t(row) * ch + size_t(y) * row + 1] = x;
  }
  const CursorImage mono{0, 0, cw, ch, row, 0, 1, planes.data(), uint32_t(row * ch), planes.data() + row * ch,
                         uint32_t(row * ch)};
  const PelamSize display{cw, ch};
  // The sender's screen is as large as the frame and the hot spot is 0,0, so the pointer covers
  // columns 8 to 23 and rows 0 to 15 unscaled.
  const PelamPoint at{8, 0};
  ASSERT_EQ(m_view->DeliverCursor(2, &mono, &display, &at, 0), PELAM_OK);
  ASSERT_EQ(snap->Snapshot(true, &b), PELAM_OK);
  got = util_bitmap_to_bgra(b);
  ASSERT_NE(got, nullptr);
  int wrong = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t* g = got + (size_t(y) * w + x) * 4;
      const uint8_t* base = want.data() + (size_t(y) * w + x) * 4;
      // Expected values start from the snapshot's own conversion of the frame, so outside the
      // pointer the picture must be the same as without it.
      uint8_t expect[3] = {base[0], base[1], base[2]};
      if (x >= 8 && x < 24 && y < 16) {
        const int band = y / 4;
        for (uint8_t& e : expect) e = band == 0 ? e : band == 1 ? 0 : band == 2 ? 255 : uint8_t(255 - e);
      }
      if (std::memcmp(g, expect, 3) != 0) ++wrong;
    }
  EXPECT_EQ(wrong, 0);
  util_virtual_free(got);
  pw::delete_object(b);
  EXPECT_EQ(snap->Snapshot(true, nullptr), PELAM_E_INVALIDARG);
}

// Remote control through the engine viewer's remote-control object: start, focus, the mouse with
// the mapping and capture, keys, commands, and the stop when the mode leaves 2.
TEST_F(ASViewTest, RemoteControlReachesTheEngine) {
  MakeView(100, 80);
  auto ext = As<IASViewExtension>();
  auto control = As<IASControl>();
  EXPECT_EQ(control->SendCommand(1, 2), PELAM_E_FAIL);  // no remote control yet
  ASSERT_EQ(DeliverBgra(40, 30, PelamPoint{80, 60}), PELAM_OK);
  // The option has to be set before mode 2, because it is handed over at the start: it is the 5 in
  // "remote.9 window sink 5".
  ASSERT_EQ(control->SetRemoteOption(5), PELAM_OK);
  ClearCalls();
  ASSERT_EQ(ext->SetMode(2), PELAM_OK);
  uint32_t mode = 0;
  ASSERT_EQ(ext->GetMode(&mode), PELAM_OK);
  EXPECT_EQ(mode, 2u);
  EXPECT_TRUE(pw::is_window_enabled(m_hwnd));
  EXPECT_EQ(pw::get_focus(), m_hwnd);
  // SetMode gives the window the focus, and the focus message is handled only when dispatched
  // here.
  Pump();
  std::vector<std::string> calls = Calls();
  const std::vector<std::string> start{"viewer.8", "remote.9 window sink 5", "remote.10", "remote.11 1", "remote.12 1",
                                       "remote.15 1"};
  // The start sequence is compared as a prefix, since dispatched messages add calls after it. The
  // first of these is the focus message, number 7.
  ASSERT_GE(calls.size(), start.size());
  EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + long(start.size())), start);
  // The focus message itself goes on as keyboard input, with a frame shown.
  EXPECT_EQ(calls[start.size()].rfind("remote.14 7 ", 0), 0u);

  ClearCalls();
  // The logged calls end with this screen position, 35 30, and not with the 5,10 carried by the
  // message.
  pw::set_cursor_pos(35, 30);
  const intptr_t at = (10 << 16) | 5;  // (5, 10) in the view
  pw::post_message(m_hwnd, pw::WM_LBUTTONDOWN, pw::MK_LBUTTON, at);
  Pump();
  // A press captures the mouse, so that a release outside the window still arrives; the release
  // gives the capture back.
  EXPECT_EQ(pw::get_capture(), m_hwnd);
  pw::post_message(m_hwnd, pw::WM_LBUTTONUP, 0, at);
  pw::post_message(m_hwnd, pw::WM_KEYDOWN, 0x41, 1);
  Pump();
  EXPECT_EQ(pw::get_capture(), 0u);
  ASSERT_EQ(control->SendCommand(3, 4), PELAM_OK);
  // The frame (40 x 30) lies centred in the view at (30, 25); the sender's screen is twice its size.
  const std::string map = "remote.8 0 0 80 60 30 25 40 30";
  // Each mouse message is preceded by the mapping, the key is not. 513, 514 and 256 are button
  // down, button up and key down; 655365 is the position (10 << 16) | 5, and 65 is the key 0x41.
  EXPECT_EQ(Calls(), (std::vector<std::string>{map, "remote.13 513 1 655365 35 30", map, "remote.13 514 0 655365 35 30",
                                               "remote.14 256 65 1 35 30", "remote.16 48 3 4"}));

  // Leaving mode 2 stops remote control; view only disables the window and takes the focus away.
  ClearCalls();
  // The button is left pressed, so the view still holds the capture when the mode changes and has
  // to let it go by itself.
  pw::post_message(m_hwnd, pw::WM_LBUTTONDOWN, pw::MK_LBUTTON, at);
  Pump();
  ASSERT_EQ(ext->SetMode(0), PELAM_OK);
  Pump();
  EXPECT_EQ(pw::get_capture(), 0u);
  EXPECT_FALSE(pw::is_window_enabled(m_hwnd));
  calls = Calls();
  // The press has logged calls of its own, so only the last two are compared: they must be the end
  // of remote control.
  ASSERT_GE(calls.size(), 4u);
  EXPECT_EQ(calls[calls.size() - 2], "remote.6");
  EXPECT_EQ(calls.back(), "remote.4");
  EXPECT_EQ(control->SendCommand(1, 2), PELAM_E_FAIL);
  // Mode 1 takes no remote control: the window's input goes nowhere.
  ASSERT_EQ(ext->SetMode(1), PELAM_OK);
  // Cleared after the mode change, so that anything logged from here on could only come from the
  // click.
  ClearCalls();
  pw::post_message(m_hwnd, pw::WM_LBUTTONDOWN, pw::MK_LBUTTON, at);
  Pump();
  EXPECT_TRUE(Calls().empty());
}

// The window option's mode 3 places pictures through the share-video presentation, with the
// sender's screen as the large size's limit: a small picture starts at the large size.
TEST_F(ASViewTest, PresentationModePlacesSmallPicturesLarge) {
  MakeView(1280, 720);
  ASSERT_EQ(m_view->SetWindowOption(0x00030003u), PELAM_OK);
  ASSERT_EQ(DeliverBgra(640, 360, PelamPoint{1920, 1080}), PELAM_OK);
  int32_t mode = -1;
  float factor = 0;
  ASSERT_EQ(m_view->GetScaleState(&mode, &factor), PELAM_OK);
  EXPECT_EQ(mode, 3);
  // The 640 x 360 picture is doubled to fill the window, which is why window pixel (1270, 700) is
  // compared with picture pixel (635, 350) below.
  EXPECT_FLOAT_EQ(factor, 2.0f);  // 1280 x 720 in the 1280 x 720 window
  int w = 0, h = 0;
  const std::vector<uint32_t> px = Pixels(&w, &h);
  ASSERT_EQ(w, 1280);
  EXPECT_TRUE(Near(px[size_t(700) * w + 1270], Pattern(635, 350)));
  // Mode 0 again: the picture at its own size, centred.
  ASSERT_EQ(m_view->SetWindowOption(0), PELAM_OK);
  // The new placement is reported at once, without another frame.
  ASSERT_EQ(m_view->GetScaleState(&mode, &factor), PELAM_OK);
  EXPECT_EQ(mode, 0);
  EXPECT_FLOAT_EQ(factor, 1.0f);
}

// The engine's remote-control events reach the sink set on the view; the input guard lets one
// producer connect.
TEST_F(ASViewTest, RemoteControlEventsReachTheEventSink) {
  MakeView();
  // The sink is local to the test while the view lives until TearDown, so it has to be taken off
  // the view before the test ends.
  struct Sink final : IASControlSink {
    void OnControlInput(uint32_t a, uint32_t b, uint32_t c) override { got.push_back({a, b, c}); }
    std::vector<std::array<uint32_t, 3>> got;
  } sink;
  auto control = As<IASControl>();
  ASSERT_EQ(control->SetEventSink(&sink), PELAM_OK);
  ASSERT_EQ(As<IASViewExtension>()->SetMode(2), PELAM_OK);
  dwx_control* engine = nullptr;
  ASSERT_EQ(m_lastViewer(&engine), 0);
  EXPECT_EQ(engine->raise_remote_input(1, 2, 3), 0);
  ASSERT_EQ(control->SetEventSink(nullptr), PELAM_OK);
  // With the sink removed the engine's event still succeeds but goes nowhere, so just the first
  // three words are recorded.
  EXPECT_EQ(engine->raise_remote_input(4, 5, 6), 0);
  engine->release();
  EXPECT_EQ(sink.got, (std::vector<std::array<uint32_t, 3>>{{1, 2, 3}}));
  auto guard = As<IASInputGuard>();
  EXPECT_EQ(guard->OnConnect(), PELAM_OK);
  EXPECT_EQ(guard->OnConnect(), PELAM_E_ALREADY_CONNECTED);
  EXPECT_EQ(guard->OnDisconnect(), PELAM_OK);
}

// A remote-control object that does not start leaves the mode as it was.
TEST_F(ASViewTest, RemoteControlThatCannotStartFailsTheMode) {
  MakeView();
  dwx_control* control = nullptr;
  ASSERT_EQ(m_lastViewer(&control), 0);
  // The answer is set on the existing viewer's control, so it applies to the start that SetMode
  // makes next. It is put back to 0 afterwards.
  control->set_start_answer(-5);
  ClearCalls();
  EXPECT_EQ(As<IASViewExtension>()->SetMode(2), PELAM_E_FAIL);
  control->set_start_answer(0);
  control->release();
  // 9 is no mode, so the 0 checked below must have come from GetMode.
  uint32_t mode = 9;
  As<IASViewExtension>()->GetMode(&mode);
  EXPECT_EQ(mode, 0u);
  const std::vector<std::string> calls = Calls();
  // Nothing follows the refused start: none of the calls that come after remote.9 in a successful
  // start.
  EXPECT_EQ(calls, (std::vector<std::string>{"viewer.8", "remote.9 window sink 0"}));
}

// Mode 2 makes the sender's pointer the window's own cursor unless "lightcursormode" is
// "disable"; the drawn pointer goes and comes back with the mode.
TEST_F(ASViewTest, SystemCursorModeFollowsTheSetting) {
  for (const bool disabled : {false, true}) {
    SCOPED_TRACE(disabled ? "disable" : "default");
    std::string path;
    ASSERT_TRUE(GetSettingsFilePath(&path));
    // An empty file stands for the default. The file has to be written before Init, and Init has
    // to run before the view is made, for the setting to count in this pass.
    ASSERT_TRUE(tqn::test::write_file(path, disabled ? "[as view]\nlightcursormode=disable\n" : ""));
    ASSERT_TRUE(CModuleManager::Instance().Init());
    MakeView(100, 80);
    ASSERT_EQ(DeliverBgra(100, 80, PelamPoint{100, 80}), PELAM_OK);
    // With the hot spot at 1,1 the pointer delivered at 50,40 covers columns 49 to 52 and rows 39
    // to 42, so pixel (50, 40) lies inside it.
    const SolidPointer red(4, 4, 0xFFFF0000u, 1, 1);
    const PelamSize display{4, 4};
    const PelamPoint at{50, 40};
    ASSERT_EQ(m_view->DeliverCursor(4, &red.image, &display, &at, 0), PELAM_OK);
    int w = 0, h = 0;
    EXPECT_TRUE(Near(Pixels(&w, &h)[size_t(40) * w + 50], 0xFFFF0000u));
    pw::set_cursor_pos(60, 45);
    ASSERT_EQ(As<IASViewExtension>()->SetMode(2), PELAM_OK);
    // The message is only posted here; Pixels dispatches it on the next line. The window's cursor
    // must therefore be read after that call.
    pw::post_message(m_hwnd, pw::WM_SETCURSOR, m_hwnd, pw::HTCLIENT | (pw::WM_MOUSEMOVE << 16));
    const std::vector<uint32_t> px = Pixels(&w, &h);
    pw::icon_info info;
    const pw::hcursor shown = pw::get_cursor();
    // With the setting disabled the pointer stays drawn and the cursor is the arrow. Otherwise the
    // frame shows at that pixel and the pointer has become the window's cursor, with its hot spot
    // kept.
    if (disabled) {
      EXPECT_TRUE(Near(px[size_t(40) * w + 50], 0xFFFF0000u));
      EXPECT_EQ(shown, pw::load_arrow_cursor());
    } else {
      EXPECT_TRUE(Near(px[size_t(40) * w + 50], Pattern(50, 40)));
      ASSERT_NE(shown, nullptr);
      ASSERT_NE(shown, pw::load_arrow_cursor());
      ASSERT_TRUE(pw::get_icon_info(shown, &info));
      EXPECT_FALSE(info.is_icon);
      EXPECT_EQ(info.x_hotspot, 1u);
      EXPECT_EQ(info.y_hotspot, 1u);
      // As with GetIconInfo in Win32, the two bitmaps are copies that belong to the caller.
      pw::delete_object(info.mask);
      pw::delete_object(info.colour);
    }
    // Leaving mode 2 must bring back both the drawn pointer and the arrow, whichever setting was
    // in force.
    ASSERT_EQ(As<IASViewExtension>()->SetMode(1), PELAM_OK);
    EXPECT_TRUE(Near(Pixels(&w, &h)[size_t(40) * w + 50], 0xFFFF0000u));
    EXPECT_EQ(pw::get_cursor(), pw::load_arrow_cursor());
    // The view has to be gone before Uninit. A new hold is taken afterwards, for the next pass and
    // for TearDown, which releases it.
    m_view.Release();
    CModuleManager::Instance().Uninit();
    m_hold = CModuleManager::Instance().AcquireCapture();
    ASSERT_NE(m_hold, nullptr);
  }
}

// Frames and pointers from a channel thread while the window's thread paints and the modes
// change (ThreadSanitizer's case).
TEST_F(ASViewTest, ChannelThreadAgainstWindowThread) {
  MakeView(100, 80);
  ASSERT_EQ(m_view->SetFollowPointer(true), PELAM_OK);
  std::atomic<bool> stop{false};
  std::atomic<int> delivered{0};
  // The thread uses a plain pointer without a reference, which holds because m_view is released
  // only in TearDown, after the join.
  IASView* view = m_view.get();
  std::thread channel([&] {
    const SolidPointer p(4, 4, 0xFF00FF00u, 0, 0);
    const PelamSize display{4, 4};
    uint32_t n = 0;
    while (!stop.load()) {
      // Two frame sizes take turns, one larger than the 100 x 80 window and one smaller, so the
      // frame's storage and scroll range keep changing while the window paints.
      const int w = (n % 3 == 0) ? 120 : 64, h = (n % 3 == 0) ? 90 : 48;
      const auto f = BgraFrame(w, h);
      const VideoFormat fmt{2, 0, uint32_t(w), uint32_t(h)};
      const PelamRect area{0, 0, w, h};
      const PelamPoint sender{w * 2, h * 2};
      view->Deliver(++n, f.data(), uint32_t(f.size()), &fmt, &area, &area, 1, &sender, 0);
      const PelamPoint at{int32_t(n * 13 % 200), int32_t(n * 7 % 150)};
      // The pointer's id changes every tenth frame while its position changes each time, so both a
      // new pointer and a merely moved one occur.
      view->DeliverCursor(n / 10, &p.image, &display, &at, 0);
      delivered.fetch_add(1);
    }
  });
  auto ext = As<IASViewExtension>();
  auto win = As<IASViewWin>();
  // Runs at least 60 rounds and goes on until the thread has delivered 20 frames. The break below
  // ends the loop if the thread makes no progress.
  for (int i = 0; i < 60 || delivered.load() < 20; ++i) {
    ext->SetMode(uint32_t(i % 3));
    win->Refresh();
    pw::post_message(m_hwnd, kASViewUpdateCursor, 0, 0);
    Pump();
    m_view->SetScrollPosition(i % 20, i % 10);
    if (i > 10000) break;
  }
  // No ASSERT stands between starting the thread and the join: a return in between would destroy a
  // joinable std::thread, which ends the program.
  stop.store(true);
  channel.join();
  ext->SetMode(0);
  Pump();
  int32_t w = 0, h = 0;
  ASSERT_EQ(m_view->GetFrameSize(&w, &h), PELAM_OK);
  // Which of the two sizes came last depends on timing, so either is accepted; a mix such as 0 or
  // 100 is not.
  EXPECT_TRUE(w == 120 || w == 64);
}

}  // namespace
}  // namespace Pelam
