// The Direct3D 9 and 9Ex render objects on the CPU device: device creation only on the window's
// thread, resets on resize, lost, occluded, mode-changed and hung devices, another adapter's
// monitor, the surface path without pixel shaders, the intermediate's mipmaps, the cubic blit,
// overlay textures and the creation functions' fall-through.
#include "media/render/render_object_d3d9.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "media/engine/content.h"
#include "media/engine/engine_settings.h"
#include "media/render/picture_converter.h"
#include "media/render/render_object_d3d11.h"
#include "media/render/tests/draw_test_support.h"
#include "media/render/tests/gdi_test_window.h"
#include "platform/module/module.h"
#include "tools/testing/files.h"

namespace Pelam {
namespace {

namespace gpu = plat::gpu;
namespace pw = plat::win;
using draw_test::Adapter;

// As with Frame, the pixels are borrowed, not copied. Enhancement is fixed at 1; the upscaler test
// changes that field afterwards. The range defaults to 0, full range.
RenderFrameDesc D3d9Frame(const std::vector<uint8_t>& data, int format, int w, int h, PelamRect crop, int range = 0) {
  return RenderFrameDesc{data.data(), format, range, w, uint32_t(h), 0, crop.x, crop.y, crop.width, crop.height, 0, 1};
}

// Everything starts at 255 and only three of every four bytes are overwritten, so alpha stays
// opaque. Note the argument order: blue first, so Rgb(w, h, 10, 20, 30) reads back as 0x1E140A.
std::vector<uint8_t> Rgb(int w, int h, uint8_t b, uint8_t g, uint8_t r) {
  std::vector<uint8_t> px(size_t(w) * h * 4, 255);
  for (size_t i = 0; i < px.size(); i += 4) px[i] = b, px[i + 1] = g, px[i + 2] = r;
  return px;
}

// The default version is pixel shader 3.0 in Direct3D 9's encoding, with the major number in the
// second-lowest byte. Passing a lower one pushes the object onto its path without shaders.
gpu::adapter_config ObjectAdapter9(const char* name, uint32_t vendor, uint32_t device, uint64_t luid,
                             std::vector<uintptr_t> monitors, uint32_t ps = 0xFFFF0300u) {
  gpu::adapter_config a = Adapter(name, vendor, device, luid, std::move(monitors));
  a.caps9.pixel_shader_version = ps;
  return a;
}

// Shared by the tests that run for both objects and those for 9Ex alone; ex_ decides which class
// Make builds. As the hook, hidden symbols, adapters and monitors are process-wide, whatever a
// test changes must be put back in TearDown.
class RenderObjectD3d9Base : public ::testing::Test {
 protected:
  void SetUp() override {
    gpu::register_cpu_device();
    gpu::clear_injections();
    Settings("");
  }
  void TearDown() override {
    gpu::clear_injections();
    // A hook may refer to locals of the test body, which no longer exist here. This covers a test
    // that left early through a failed ASSERT.
    gpu::set_call_hook_for_testing(nullptr);
    gpu::set_adapters_for_testing({});
    // An empty list makes every entry of the module visible again. Hidden entries take effect when
    // the content starts, so the next test's Init must not find any.
    plat::module::testing::hide_symbols("d3d9.dll", {});
    plat::module::testing::hide_symbols("d3d11.dll", {});
    pw::monitor_info primary;
    primary.monitor = pw::rect{0, 0, 1920, 1080};
    primary.work = pw::rect{0, 0, 1920, 1040};
    primary.primary = true;
    // Goes back to a single 1920 x 1080 primary monitor after tests that set up two.
    pw::set_monitors_for_testing({primary});
    GetContent(0)->Uninit();
    std::filesystem::remove(path_);
  }
  // Ends the running content, replaces the ini file and starts again, in that order, because the
  // file and the module entries are taken up at the start. Tests that hide symbols call it with an
  // empty string just for the restart.
  void Settings(const std::string& ini) {
    ASSERT_TRUE(GetSettingsFilePath(&path_));
    if (inited_) GetContent(0)->Uninit();
    std::filesystem::remove(path_);
    if (!ini.empty()) tqn::test::write_file(path_, ini);
    ASSERT_EQ(GetContent(0)->Init(), PELAM_OK);
    inited_ = true;
  }
  bool Ex() const { return ex_; }
  // Returns either kind through the plain class, which the 9Ex class derives from. Tests that need
  // 9Ex members cast down after checking ex_. The upscaler is off; a test that wants it has to
  // construct the object itself.
  std::unique_ptr<CRenderObject_Direct3D9> Make(pw::hwnd window, int mipmap = 0, int cubic = 0) {
    std::unique_ptr<CRenderObject_Direct3D9> o;
    if (Ex()) o = std::make_unique<CRenderObject_Direct3D9Ex>(window, &converter_, mipmap, cubic, 0);
    else o = std::make_unique<CRenderObject_Direct3D9>(window, &converter_, mipmap, cubic, 0);
    EXPECT_EQ(o->Init(), 1);
    return o;
  }
  CRenderPictureConverter converter_;
  std::string path_;
  bool inited_ = false;
  // True by default, so tests without a parameter get the 9Ex object.
  bool ex_ = true;
};

// Every case of both objects.
class RenderObjectD3d9 : public RenderObjectD3d9Base, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    ex_ = GetParam();
    RenderObjectD3d9Base::SetUp();
  }
};

// The 9Ex device states, and the creation functions.
using RenderObjectD3d9Ex = RenderObjectD3d9Base;

// The suffix puts the object's kind into the test name, so a failure reads as Plain or Ex and not
// as an index.
INSTANTIATE_TEST_SUITE_P(Both, RenderObjectD3d9, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Ex" : "Plain"; });

TEST_P(RenderObjectD3d9, DevicesOnlyOnTheWindowThreadAndEveryLayoutDrawn) {
  GdiTestWindow w(16, 16);
  auto o = Make(w.window);
  const auto rgb = Rgb(16, 16, 10, 20, 30);
  const RenderFrameDesc f = D3d9Frame(rgb, kRenderRgb32, 16, 16, PelamRect{0, 0, 16, 16});
  EXPECT_EQ(o->Draw(&f, nullptr, 0, nullptr), 1);  // empty view
  const PelamRect view{0, 0, 16, 16};
  int size[2];
  std::thread other([&] {
    EXPECT_EQ(o->SetViewRect(&view), 1);
    EXPECT_EQ(o->Draw(&f, nullptr, 0, nullptr), 1);
  });
  other.join();
  EXPECT_EQ(o->DeviceForTesting(), nullptr);
  // Without a device the surface size reads -1; once the window's thread has made one, it becomes
  // 8192. The call writes into the caller's array and also returns it.
  EXPECT_EQ(o->GetSurfaceSize(size)[0], -1);
  EXPECT_EQ(o->Draw(&f, nullptr, 0, nullptr), 1);
  ASSERT_NE(o->DeviceForTesting(), nullptr);
  // Asked on the thread that created the window, so it holds here.
  EXPECT_TRUE(o->IsWindowThread9());
  EXPECT_EQ(o->ShadersReadyForTesting(), 1);
  EXPECT_EQ(o->GetSurfaceSize(size)[0], 8192);
  EXPECT_EQ(w.Pixels()[5 * 16 + 5], 0x1E140Au);
  const auto& p = o->PresentParamsForTesting();
  EXPECT_EQ(p.presentation_interval, gpu::d3dpresent_interval_immediate);
  EXPECT_EQ(p.flags & gpu::d3dpresentflag_video, gpu::d3dpresentflag_video);
  // Every YUV layout: grey 128 in full range draws grey.
  struct Layout {
    int format;
    size_t bytes;
  };
  // The sizes follow the chroma sampling of a 16 x 16 frame: 4:2:0 takes 1.5 bytes a pixel or 384,
  // 4:2:2 takes 2 or 512, and 4:4:4 takes 3 or 768. A short buffer would be read past its end.
  for (const Layout& l : {Layout{kRenderI420, 16 * 16 * 3 / 2}, Layout{kRenderYv12, 16 * 16 * 3 / 2},
                          Layout{kRenderNv12, 16 * 16 * 3 / 2}, Layout{kRenderI444, 16 * 16 * 3},
                          Layout{kRenderYuy2, 16 * 16 * 2}, Layout{kRenderUyvy, 16 * 16 * 2}}) {
    // With every byte 128, luma is mid-grey and chroma is neutral whatever the order of planes or
    // bytes, so one fill suits all six layouts. It can't show swapped chroma planes, since both
    // hold the same value.
    std::vector<uint8_t> grey(l.bytes, 128);
    const RenderFrameDesc g = D3d9Frame(grey, l.format, 16, 16, PelamRect{0, 0, 16, 16});
    EXPECT_EQ(o->Draw(&g, nullptr, 0, nullptr), 1) << l.format;
    EXPECT_NEAR(int(w.Pixels()[7 * 16 + 9] & 0xFF), 128, 2) << l.format;
    EXPECT_NEAR(int((w.Pixels()[7 * 16 + 9] >> 8) & 0xFF), 128, 2) << l.format;
  }
  // Format 2 is not a frame format; a crop outside the frame is refused before any read.
  for (const RenderFrameDesc& bad : {D3d9Frame(rgb, 2, 16, 16, PelamRect{0, 0, 16, 16}),
                                     D3d9Frame(rgb, kRenderRgb32, 16, 16, PelamRect{8, 0, 16, 16}),
                                     D3d9Frame(rgb, kRenderRgb32, 16, 16, PelamRect{0, -1, 16, 16})})
    EXPECT_EQ(o->Draw(&bad, nullptr, 0, nullptr), 0);
  // Redraw without overlays fills the view with the background.
  o->SetBackgroundColor(pw::rgb(0, 0, 200));
  EXPECT_EQ(o->Redraw(), 1);
  // The background's blue, 200, is 0xC8; the last good frame was grey 128 and must not show
  // through.
  EXPECT_EQ(w.Pixels()[5 * 16 + 5], 0xC8u);
  // Off every monitor: skipped.
  ASSERT_TRUE(pw::move_window(w.window, 5000, 5000, 16, 16, false));
  EXPECT_EQ(o->Draw(&f, nullptr, 0, nullptr), 1);
}

TEST_P(RenderObjectD3d9, ResizeResetsAndUploadsTheWholeFrame) {
  GdiTestWindow w(32, 32);
  auto o = Make(w.window);
  const PelamRect small{0, 0, 16, 16};
  o->SetViewRect(&small);
  const auto rgb = Rgb(16, 16, 40, 40, 40);
  const RenderFrameDesc f = D3d9Frame(rgb, kRenderRgb32, 16, 16, PelamRect{0, 0, 16, 16});
  ASSERT_EQ(o->Draw(&f, nullptr, 0, nullptr), 1);
  const int uploads = o->WholeUploadsForTesting();
  const PelamRect part{0, 0, 4, 4};
  // A changed rectangle smaller than the frame must go up as a part, so the count of whole uploads
  // stays put. That makes the count usable further down as a sign that the textures were made
  // again.
  ASSERT_EQ(o->Draw(&f, &part, 1, nullptr), 1);
  EXPECT_EQ(o->WholeUploadsForTesting(), uploads);
  // A bigger view from another thread: invalidated and skipped, nothing reset.
  const PelamRect big{0, 0, 24, 20};
  std::thread other([&] { EXPECT_EQ(o->SetViewRect(&big), 1); });
  other.join();
  // Still the old width: a reset belongs to the window's thread, so the other thread could only
  // note that the view had changed.
  EXPECT_EQ(o->PresentParamsForTesting().back_buffer_width, 16u);
  // No changed rectangles are passed, so a whole upload counted below comes from lost textures and
  // not from the caller.
  EXPECT_EQ(o->Draw(&f, nullptr, 0, nullptr), 1);
  EXPECT_EQ(o->PresentParamsForTesting().back_buffer_width, 24u);
  EXPECT_EQ(o->PresentParamsForTesting().back_buffer_height, 20u);
  // The plain device's reset dropped the frame textures: the whole frame again. The 9Ex one
  // keeps them across ResetEx.
  EXPECT_EQ(o->WholeUploadsForTesting(), uploads + (Ex() ? 0 : 1));
  // Pixel (22, 18) lies inside the new 24 x 20 view but outside the old 16 x 16 one, so it is grey
  // only if the frame was stretched to the new size.
  EXPECT_NEAR(int(w.Pixels()[18 * 32 + 22] & 0xFF), 40, 1);
}

TEST_P(RenderObjectD3d9, PresentTroubleRetriedOnceOnTheWindowThread) {
  GdiTestWindow w(16, 16);
  auto o = Make(w.window);
  const PelamRect view{0, 0, 16, 16};
  o->SetViewRect(&view);
  // Three different greys tell which frame reached the window last.
  const auto a = Rgb(16, 16, 50, 50, 50), b = Rgb(16, 16, 90, 90, 90), c = Rgb(16, 16, 130, 130, 130);
  const PelamRect all{0, 0, 16, 16};
  const RenderFrameDesc fa = D3d9Frame(a, kRenderRgb32, 16, 16, all), fb = D3d9Frame(b, kRenderRgb32, 16, 16, all),
                        fc = D3d9Frame(c, kRenderRgb32, 16, 16, all);
  ASSERT_EQ(o->Draw(&fa, nullptr, 0, nullptr), 1);
  const char* present = Ex() ? "PresentEx" : "Present";
  // The two devices report trouble differently. DEVICELOST is an error code, while
  // S_PRESENT_OCCLUDED is a success code, so a test for failure alone would miss it.
  const gpu::hresult lost = Ex() ? gpu::s_present_occluded : gpu::d3derr_devicelost;
  // On the window thread: the frame is tried a second time at once.
  int presents = 0;
  gpu::set_call_hook_for_testing([&](const char* call) { presents += std::string(call) == present; });
  // One injected result spoils only the first present. The retry meets none and succeeds, which
  // makes two presents and leaves 90 in the window.
  gpu::inject_call_result(present, lost, 1);
  EXPECT_EQ(o->Draw(&fb, &all, 1, nullptr), 1);
  EXPECT_EQ(presents, 2);
  EXPECT_EQ(w.Pixels()[0] & 0xFF, 90u);
  // On another thread: 1, no retry; the next frame there is skipped until the window's thread
  // recovers (the 9Ex object asks the device state first, which is S_OK here).
  presents = 0;
  gpu::inject_call_result(present, lost, 1);
  std::thread other([&] { EXPECT_EQ(o->Draw(&fc, &all, 1, nullptr), 1); });
  other.join();
  EXPECT_EQ(presents, 1);
  if (Ex()) {
    // Still occluded when asked: skipped, nothing drawn.
    gpu::inject_call_result("CheckDeviceState", gpu::s_present_occluded, 1);
    // This runs on the window's thread, yet the device still answers occluded, so the frame is
    // skipped before any present. The state flag stays at 1 so that the next Draw asks again.
    EXPECT_EQ(o->Draw(&fa, &all, 1, nullptr), 1);
    EXPECT_EQ(static_cast<CRenderObject_Direct3D9Ex*>(o.get())->CheckStateForTesting(), 1);
    EXPECT_EQ(presents, 1);
  } else {
    // The plain object has no state to ask for, so the check is a second Draw away from the
    // window's thread: it answers 1 and presents nothing.
    std::thread again([&] { EXPECT_EQ(o->Draw(&fa, &all, 1, nullptr), 1); });
    again.join();
    EXPECT_EQ(presents, 1);
  }
  // Back on the window's thread with no injected results left, the object recovers within this
  // same Draw and shows 50. Frame c, at 130, never got there.
  EXPECT_EQ(o->Draw(&fa, &all, 1, nullptr), 1);
  EXPECT_EQ(w.Pixels()[0] & 0xFF, 50u);
  // The hook writes to a local of this test, so it goes before anything else can call it.
  gpu::set_call_hook_for_testing(nullptr);
  if (!Ex()) {
    // A real loss: DEVICELOST skips, DEVICENOTRESET resets, then frames draw again.
    o->DeviceForTesting()->inject_device_loss();
    // Three Draws walk through the recovery: the lost device, the device ready for reset, then
    // normal drawing. All of them answer 1, so only the pixel after the last one shows that the
    // device works again.
    EXPECT_EQ(o->Draw(&fb, &all, 1, nullptr), 1);
    EXPECT_EQ(o->Draw(&fc, &all, 1, nullptr), 1);
    EXPECT_EQ(o->Draw(&fc, &all, 1, nullptr), 1);
    EXPECT_EQ(w.Pixels()[0] & 0xFF, 130u);
  }
}

TEST_F(RenderObjectD3d9Ex, ModeChangeKeepsTexturesAndHangMakesANewDevice) {
  GdiTestWindow w(16, 16);
  auto o = Make(w.window);
  auto* ex = static_cast<CRenderObject_Direct3D9Ex*>(o.get());
  const PelamRect view{0, 0, 16, 16}, all{0, 0, 16, 16};
  o->SetViewRect(&view);
  const auto a = Rgb(16, 16, 50, 50, 50);
  const RenderFrameDesc f = D3d9Frame(a, kRenderRgb32, 16, 16, all);
  ASSERT_EQ(o->Draw(&f, nullptr, 0, nullptr), 1);
  // The address is compared after the reset; an unchanged pointer together with an unchanged
  // upload count shows that the texture was kept and not filled again.
  gpu::d3d9_texture* plane = o->PlaneTextureForTesting(0);
  const int uploads = o->WholeUploadsForTesting();
  // Mode changed: ResetEx, the frame textures kept.
  int resets = 0;
  gpu::set_call_hook_for_testing([&](const char* call) { resets += std::string(call) == "ResetEx"; });
  gpu::inject_call_result("PresentEx", gpu::s_present_mode_changed, 1);
  // Two results are needed: the present reports the trouble, then the state check says what has to
  // be done about it. With only the first, the check would answer S_OK and take another path.
  gpu::inject_call_result("CheckDeviceState", gpu::s_present_mode_changed, 1);
  EXPECT_EQ(o->Draw(&f, nullptr, 0, nullptr), 1);
  EXPECT_EQ(resets, 1);
  EXPECT_EQ(o->PlaneTextureForTesting(0), plane);
  EXPECT_EQ(o->WholeUploadsForTesting(), uploads);
  // Recovery clears the flag, so the next frame does not ask for the device state.
  EXPECT_EQ(ex->CheckStateForTesting(), 0);
  // Hung: a new device, everything made again.
  gpu::inject_call_result("PresentEx", gpu::d3derr_devicehung, 1);
  gpu::inject_call_result("CheckDeviceState", gpu::d3derr_devicehung, 1);
  EXPECT_EQ(o->Draw(&f, nullptr, 0, nullptr), 1);
  // The frame had no changed rectangles, yet it goes up whole once more, because the new device's
  // textures start out empty.
  EXPECT_EQ(o->WholeUploadsForTesting(), uploads + 1);
  // 50 is 0x32 in each of the three colours.
  EXPECT_EQ(w.Pixels()[3], 0x323232u);
  // A failing device state check fails the frame.
  gpu::inject_call_result("PresentEx", gpu::s_present_occluded, 1);
  gpu::inject_call_result("CheckDeviceState", gpu::e_fail, 1);
  // Occlusion alone would give 1, a skipped frame. The error from the state check is what turns
  // the answer into 0.
  EXPECT_EQ(o->Draw(&f, nullptr, 0, nullptr), 0);
  // The hook counts into this body's `resets`: take it away before the object's teardown calls it.
  gpu::set_call_hook_for_testing(nullptr);
}

TEST_P(RenderObjectD3d9, AnotherAdaptersMonitorGetsANewDevice) {
  draw_test::TwoMonitors();
  // Each adapter drives one of the two monitors, and the distinct LUIDs later tell which adapter
  // the device was made on.
  gpu::set_adapters_for_testing(
      {ObjectAdapter9("Left", 0x1002, 1, 0x100000001ull, {1}), ObjectAdapter9("Right", 0x10DE, 2, 0x200000002ull, {2})});
  GdiTestWindow w(16, 16);
  ASSERT_TRUE(pw::move_window(w.window, 10, 10, 16, 16, false));
  auto o = Make(w.window);
  const PelamRect view{0, 0, 16, 16};
  o->SetViewRect(&view);
  const auto a = Rgb(16, 16, 70, 70, 70);
  const RenderFrameDesc f = D3d9Frame(a, kRenderRgb32, 16, 16, PelamRect{0, 0, 16, 16});
  ASSERT_EQ(o->Draw(&f, nullptr, 0, nullptr), 1);
  EXPECT_EQ(o->DeviceForTesting()->luid(), 0x100000001ull);
  ASSERT_TRUE(pw::move_window(w.window, 900, 10, 16, 16, false));
  // The window is now on the right monitor, but only its own thread may replace the device. This
  // Draw answers 1 and the left adapter's device stays.
  std::thread other([&] { EXPECT_EQ(o->Draw(&f, nullptr, 0, nullptr), 1); });
  other.join();
  EXPECT_EQ(o->DeviceForTesting()->luid(), 0x100000001ull);
  EXPECT_EQ(o->Draw(&f, nullptr, 0, nullptr), 1);
  EXPECT_EQ(o->DeviceForTesting()->luid(), 0x200000002ull);
  // 70 is 0x46. No changed rectangles were passed, so the new device must have received the whole
  // frame by itself.
  EXPECT_EQ(w.Pixels()[0], 0x464646u);
}

TEST_P(RenderObjectD3d9, BasicRenderDriverAndMissingLinearFiltering) {
  gpu::set_adapters_for_testing({ObjectAdapter9("Microsoft Basic Render Driver", 0x1414, 0x8C, 7, {1})});
  GdiTestWindow w(16, 16);
  const PelamRect view{0, 0, 16, 16};
  const auto a = Rgb(16, 16, 70, 70, 70);
  const RenderFrameDesc f = D3d9Frame(a, kRenderRgb32, 16, 16, PelamRect{0, 0, 16, 16});
  {
    auto o = Make(w.window);
    // The object refuses this adapter before making a device: the view call already answers 0, and
    // so does each Draw after it. The scope ends the object before the adapter list is replaced.
    EXPECT_EQ(o->SetViewRect(&view), 0);
    EXPECT_EQ(o->Draw(&f, nullptr, 0, nullptr), 0);
    EXPECT_EQ(o->DeviceForTesting(), nullptr);
  }
  gpu::adapter_config pointOnly = ObjectAdapter9("Card", 0x1002, 1, 9, {1});
  // Linear filtering is offered for shrinking but not for enlarging, and the object needs both.
  pointOnly.caps9.texture_filter_caps = gpu::d3dptfiltercaps_minflinear;
  gpu::set_adapters_for_testing({pointOnly});
  auto o = Make(w.window);
  EXPECT_EQ(o->SetViewRect(&view), 0);
  EXPECT_NE(o->DeviceForTesting(), nullptr);  // the device stays; frames fail
}

TEST_P(RenderObjectD3d9, SurfacePathWithoutPixelShaders) {
  // Pixel shader 1.1 is too old for the object's shaders, so frames go through a plain surface and
  // StretchRect instead.
  gpu::adapter_config old = ObjectAdapter9("Old", 0x1002, 1, 9, {1}, 0xFFFF0101u);
  old.refused_formats = {gpu::d3dfmt_yuy2};
  gpu::set_adapters_for_testing({old});
  GdiTestWindow w(16, 16);
  auto o = Make(w.window);
  const PelamRect view{0, 0, 16, 16};
  o->SetViewRect(&view);
  EXPECT_EQ(o->ShadersReadyForTesting(), 0);
  // YUY2 through the first packed candidate the device makes: UYVY after YUY2 and its aliases.
  std::vector<uint8_t> yuy2(16 * 16 * 2);
  // YUY2 stores Y, U, Y, V, so this is luma 200 with neutral chroma.
  for (size_t i = 0; i < yuy2.size(); i += 4) yuy2[i] = 200, yuy2[i + 1] = 128, yuy2[i + 2] = 200, yuy2[i + 3] = 128;
  const RenderFrameDesc f = D3d9Frame(yuy2, kRenderYuy2, 16, 16, PelamRect{0, 0, 16, 16});
  EXPECT_EQ(o->Draw(&f, nullptr, 0, nullptr), 1);
  // UYVY has luma and chroma swapped within each byte pair, so the data must be reordered on its
  // way into the surface. Copied unchanged, luma would read as 128.
  EXPECT_EQ(o->PlainSurfaceFormatForTesting(), uint32_t(gpu::d3dfmt_uyvy));
  // StretchRect converts the surface as limited-range video: 1.164 x (200 - 16).
  EXPECT_NEAR(int(w.Pixels()[8 * 16 + 8] & 0xFF), 214, 3);
  // RGB in the back-buffer format.
  const auto rgb = Rgb(16, 16, 10, 20, 30);
  const RenderFrameDesc g = D3d9Frame(rgb, kRenderRgb32, 16, 16, PelamRect{0, 0, 16, 16});
  EXPECT_EQ(o->Draw(&g, nullptr, 0, nullptr), 1);
  // The same object moves from packed YUV to RGB, so the surface kept from the previous frame
  // can't be used again and one in the new format takes its place.
  EXPECT_EQ(o->PlainSurfaceFormatForTesting(), uint32_t(gpu::d3dfmt_x8r8g8b8));
  EXPECT_EQ(w.Pixels()[5 * 16 + 5], 0x1E140Au);
}

TEST_P(RenderObjectD3d9, IntermediateMipmapsAndCubicBlit) {
  struct Case {
    uint32_t device, subsystem;
    int levels;
  };
  // Vendor and device are the same in both cases; only the subsystem differs, so it alone decides.
  // In Direct3D 9 a level count of 1 means a single level and 0 asks for the full chain.
  for (const Case& c : {Case{0x68A0, 0x43A1028, 1}, Case{0x68A0, 0x1234, 0}}) {
    gpu::adapter_config a = ObjectAdapter9("Card", 0x1002, c.device, 9, {1});
    a.desc.sub_sys_id = c.subsystem;
    gpu::set_adapters_for_testing({a});
    GdiTestWindow w(16, 16);
    // Mipmaps are on and the cubic blit is off, so the intermediate's levels depend on the adapter
    // alone.
    auto o = Make(w.window, 1, 0);
    const PelamRect view{0, 0, 16, 16};
    o->SetViewRect(&view);
    const auto rgb = Rgb(16, 16, 60, 60, 60);
    const RenderFrameDesc f = D3d9Frame(rgb, kRenderRgb32, 16, 16, PelamRect{0, 0, 16, 16});
    EXPECT_EQ(o->Draw(&f, nullptr, 0, nullptr), 1);
    EXPECT_EQ(o->RenderTargetLevelsForTesting(), c.levels) << std::hex << c.subsystem;
    EXPECT_NEAR(int(w.Pixels()[4 * 16 + 4] & 0xFF), 60, 1);
  }
  gpu::set_adapters_for_testing({});
  // The cubic blit only for factors strictly between 1 and 4, with enhanced scaling on.
  GdiTestWindow big(64, 64);
  auto o = Make(big.window, 0, 1);
  o->SetEnhancedScaling(1);
  const auto rgb = Rgb(64, 64, 77, 77, 77);
  const RenderFrameDesc f = D3d9Frame(rgb, kRenderRgb32, 64, 64, PelamRect{0, 0, 64, 64});
  int draws = 0;
  // 64 / 32 = 2 uses the cubic blit; 64 / 64 = 1 and 64 / 16 = 4 sit on the excluded ends. The
  // frame is one flat grey, so the counter and not the pixel shows which path ran.
  for (const auto& [size, used] : {std::pair{32, 1}, std::pair{64, 0}, std::pair{16, 0}}) {
    const PelamRect v{0, 0, size, size};
    o->SetViewRect(&v);
    EXPECT_EQ(o->Draw(&f, nullptr, 0, nullptr), 1);
    draws += used;
    EXPECT_EQ(o->CubicDrawsForTesting(), draws) << size;
    EXPECT_NEAR(int(big.Pixels()[2 * 64 + 2] & 0xFF), 77, 1);
  }
  o->SetEnhancedScaling(0);
  const PelamRect v{0, 0, 32, 32};
  // The same factor of 2 that used the cubic blit above, now with enhanced scaling off: the count
  // must not move.
  o->SetViewRect(&v);
  EXPECT_EQ(o->Draw(&f, nullptr, 0, nullptr), 1);
  EXPECT_EQ(o->CubicDrawsForTesting(), draws);
}

TEST_P(RenderObjectD3d9, UpscalerRules) {
  GdiTestWindow w(8, 8);
  std::unique_ptr<CRenderObject_Direct3D9> o;
  // Built here and not through Make, which always passes 0 for the upscaler.
  if (Ex()) o = std::make_unique<CRenderObject_Direct3D9Ex>(w.window, &converter_, 0, 0, 1);
  else o = std::make_unique<CRenderObject_Direct3D9>(w.window, &converter_, 0, 0, 1);
  ASSERT_EQ(o->Init(), 1);
  const PelamRect view{0, 0, 8, 8};
  o->SetViewRect(&view);
  // The destination is 1920 x 1080 through the layout callback.
  o->SetLayoutModes(4, 4);
  o->SetLayoutCallback(
      [](int, const int[2], const int[2], PelamRect* r) {
        *r = PelamRect{0, 0, 1920, 1080};
        return 0;
      },
      0);
  struct Case {
    int w, h, enhance, runs, again;
  };
  int expected = 0;
  // Only a factor of at least 2 counts: 1920 / 960 = 2 runs, 1920 / 962 is about 1.996 and 1920 /
  // 1280 = 1.5 do not. The third case has the factor but forbids enhancement in the frame.
  for (const Case& c : {Case{960, 540, 1, 1, 0}, Case{962, 540, 1, 0, 0}, Case{960, 540, 0, 0, 0},
                        Case{1280, 720, 1, 0, 0}}) {
    std::vector<uint8_t> frame(size_t(c.w) * c.h * 3 / 2, 128);
    // Only the luma plane, the first w x h bytes, becomes 100. Chroma stays at the neutral 128, so
    // the expected pixel is plain grey 100 with or without the upscaler.
    std::fill(frame.begin(), frame.begin() + size_t(c.w) * c.h, uint8_t(100));
    RenderFrameDesc f = D3d9Frame(frame, kRenderI420, c.w, c.h, PelamRect{0, 0, c.w, c.h});
    f.enhanceAllowed = c.enhance;
    EXPECT_EQ(o->Draw(&f, nullptr, 0, nullptr), 1) << c.w;
    expected += c.runs;
    EXPECT_EQ(o->UpscaleRunsForTesting(), expected) << c.w << " " << c.enhance;
    // Drawn again without new data: only the final draw.
    EXPECT_EQ(o->Draw(&f, nullptr, 0, nullptr), 1);
    // The upscaled picture from the first Draw is still good, so the count stays the same.
    EXPECT_EQ(o->UpscaleRunsForTesting(), expected) << c.w;
    EXPECT_NEAR(int(w.Pixels()[3 * 8 + 3] & 0xFF), 100, 2) << c.w;
    // Drops the frame so that the next case, which has another size or flag, does not start from
    // this one's picture.
    o->ResetFrame();
  }
}

// The caller owns the bitmap and must delete it, but only after the render object that has it as
// an overlay is gone.
HBITMAP WhiteBitmap(int w, int h) {
  pw::hdc screen = pw::get_dc(0);
  HBITMAP b = pw::create_compatible_bitmap(screen, w, h);
  pw::hdc mem = pw::create_compatible_dc(screen);
  HBITMAP old = pw::select_bitmap(mem, b);
  const RECT all{0, 0, w, h};
  pw::set_bk_color(mem, pw::rgb(255, 255, 255));
  // With ETO_OPAQUE and no text this call simply fills the rectangle with the background colour.
  pw::ext_text_out_w(mem, 0, 0, pw::ETO_OPAQUE, &all, nullptr, 0, nullptr);
  // A bitmap can be selected into only one device context at a time, so the old one goes back
  // before the bitmap is handed out.
  pw::select_bitmap(mem, old);
  pw::delete_dc(mem);
  pw::release_dc(0, screen);
  return b;
}

TEST_P(RenderObjectD3d9, OverlaysPointersAndPowerOfTwoTextures) {
  GdiTestWindow w(16, 16);
  auto o = Make(w.window);
  const PelamRect view{0, 0, 16, 16};
  o->SetViewRect(&view);
  const auto black = Rgb(16, 16, 0, 0, 0);
  const RenderFrameDesc f = D3d9Frame(black, kRenderRgb32, 16, 16, PelamRect{0, 0, 16, 16});
  const int space[2] = {16, 16};
  // A 24-bit pointer fails every frame while it is set.
  std::vector<uint8_t> bits24(4 * 4 * 3, 255);
  RenderCursorShape bad{nullptr, 1, 4, 4, 12, 1, 24, nullptr, bits24.data()};
  const PelamRect at{2, 2, 4, 4};
  o->SetCursor(&bad, &at);
  EXPECT_EQ(o->Draw(&f, nullptr, 0, space), 0);
  // Monochrome: AND 0 XOR 1 white, AND 1 XOR 1 black.
  std::vector<uint8_t> andMask = {0x00, 0x00, 0xF0, 0xF0}, xorMask(4, 0xF0);
  RenderCursorShape mono{nullptr, 2, 4, 4, 1, 1, 1, andMask.data(), xorMask.data()};
  o->SetCursor(&mono, &at);
  const auto grey = Rgb(16, 16, 100, 100, 100);
  const RenderFrameDesc g = D3d9Frame(grey, kRenderRgb32, 16, 16, PelamRect{0, 0, 16, 16});
  EXPECT_EQ(o->Draw(&g, nullptr, 0, space), 1);
  EXPECT_EQ(w.Pixels()[3 * 16 + 3], 0xFFFFFFu);
  // The pointer covers rows 2 to 5, so row 3 is in its white half and row 5 in its black half.
  // Inverting the frame there would have given 155, not 0. Pixel (9, 9) is outside the pointer and
  // keeps the frame's 100.
  EXPECT_EQ(w.Pixels()[5 * 16 + 3], 0u);
  EXPECT_EQ(w.Pixels()[9 * 16 + 9], 0x646464u);
  o->ClearCursor();
  // An overlay at alpha 128 over black.
  HBITMAP white = WhiteBitmap(4, 4);
  RenderOverlay ov{white, 0, 0, 0, 3, 3, 128, nullptr};
  o->SetOverlay(1, &ov);
  const PelamRect all{0, 0, 16, 16};
  // The last frame drawn was the grey one, so the black frame needs a changed rectangle over its
  // whole area to replace it.
  EXPECT_EQ(o->Draw(&f, &all, 1, nullptr), 1);
  EXPECT_NEAR(int(w.Pixels()[1 * 16 + 1] & 0xFF), 128, 1);
  EXPECT_EQ(o->Redraw(), 1);
  EXPECT_NEAR(int(w.Pixels()[1 * 16 + 1] & 0xFF), 128, 1);
  // The object still has the overlay set, so it goes before the bitmap does.
  o.reset();
  pw::delete_object(white);
  if (!Ex()) return;
  // 9Ex: a 256 x 128 bitmap is wrapped as it is; 250 x 100 on a power-of-two device goes through
  // a locked 256 x 128 system-memory texture.
  struct Case {
    int w, h;
    uint32_t caps;
    int locks;
  };
  // 250 x 100 rounds up to 256 x 128, the next powers of two, while the first bitmap already has
  // that size. The lock count shows whether the extra copy was made.
  for (const Case& c : {Case{256, 128, 0, 0}, Case{250, 100, gpu::d3dptexturecaps_pow2, 1}}) {
    gpu::adapter_config a = ObjectAdapter9("Card", 0x1002, 1, 9, {1});
    a.caps9.texture_caps = c.caps;
    // Set before Make so that the new object's device is created on this adapter with these caps.
    gpu::set_adapters_for_testing({a});
    auto ex = Make(w.window);
    ex->SetViewRect(&view);
    HBITMAP b = WhiteBitmap(c.w, c.h);
    RenderOverlay big{b, 0, 0, 0, 8, 8, 255, nullptr};
    ex->SetOverlay(1, &big);
    int locks = 0;
    gpu::set_call_hook_for_testing([&](const char* call) { locks += std::string(call) == "LockRect"; });
    // No frame has been drawn, so the white pixel can come only from the overlay, opaque at alpha
    // 255. The hook is in place for this one call, which keeps locks made elsewhere out of the
    // count.
    EXPECT_EQ(ex->Redraw(), 1);
    gpu::set_call_hook_for_testing(nullptr);
    EXPECT_EQ(locks, c.locks) << c.w;
    EXPECT_EQ(w.Pixels()[4 * 16 + 4], 0xFFFFFFu) << c.w;
    ex.reset();
    pw::delete_object(b);
  }
}

TEST_F(RenderObjectD3d9Ex, CreationFunctionsFallThroughInOrder) {
  GdiTestWindow w(16, 16);
  // Takes ownership and deletes the object once its kind is known, so every call needs a freshly
  // created one.
  auto kind = [&](CRenderObject* o) -> std::string {
    if (o == nullptr) return "none";
    std::unique_ptr<CRenderObject> held(o);
    if (dynamic_cast<CRenderObject_Direct3D11*>(o)) return "11";
    // Asked before the plain class: a 9Ex object is also a CRenderObject_Direct3D9, and the other
    // order would report it as "9".
    if (dynamic_cast<CRenderObject_Direct3D9Ex*>(o)) return "9Ex";
    if (dynamic_cast<CRenderObject_Direct3D9*>(o)) return "9";
    return "other";
  };
  // Each pass hides one more entry point and expects the next kind down: 11, 9Ex, 9, then none. It
  // ends by showing all entries and restarting, so the second function starts from the same state.
  for (auto create : {&CreateRenderObjectAccel, &CreateRenderObjectAccelEx}) {
    EXPECT_EQ(kind(create(w.window, &converter_)), "11");
    // The engine binds its modules once per start: hidden entries count from the next start.
    plat::module::testing::hide_symbols("d3d11.dll", {"D3D11CreateDevice"});
    Settings("");
    EXPECT_EQ(kind(create(w.window, &converter_)), "9Ex");
    plat::module::testing::hide_symbols("d3d9.dll", {"Direct3DCreate9Ex"});
    Settings("");
    EXPECT_EQ(kind(create(w.window, &converter_)), "9");
    // Each call replaces the module's earlier list, so the 9Ex entry has to be named again.
    plat::module::testing::hide_symbols("d3d9.dll", {"Direct3DCreate9Ex", "Direct3DCreate9"});
    Settings("");
    EXPECT_EQ(kind(create(w.window, &converter_)), "none");
    plat::module::testing::hide_symbols("d3d9.dll", {});
    plat::module::testing::hide_symbols("d3d11.dll", {});
    Settings("");
  }
  // "d3dapi" 9 never tries Direct3D 11.
  Settings("[render]\nd3dapi=9\n");
  // Nothing is hidden now, so Direct3D 11 is available and the setting alone keeps it from being
  // chosen.
  EXPECT_EQ(kind(CreateRenderObjectAccel(w.window, &converter_)), "9Ex");
}

}  // namespace
}  // namespace Pelam
