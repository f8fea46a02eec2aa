// The Direct3D 11 render object on the CPU device: lazy device creation on the window's thread,
// the frame's textures and shown part, occlusion, the upscaler and cubic-blit rules, pointers,
// overlays and Redraw, the Basic Render Driver and the accelerated creation functions.
#include "media/render/render_object_d3d11.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "media/engine/content.h"
#include "media/engine/engine_settings.h"
#include "media/render/picture_converter.h"
#include "media/render/tests/draw_test_support.h"
#include "media/render/tests/gdi_test_window.h"
#include "tools/testing/files.h"

namespace Pelam {
namespace {

namespace gpu = plat::gpu;
namespace pw = plat::win;
using draw_test::Adapter;

// The descriptor keeps data.data() and copies no pixels, so the vector has to stay alive and
// unresized until the last Draw that uses the result. The crop is passed on unchecked, which lets
// a test describe odd or shifted crops.
RenderFrameDesc Frame(const std::vector<uint8_t>& data, int format, int w, int h, PelamRect crop, int enhance = 1) {
  return RenderFrameDesc{data.data(), format, 0, w, uint32_t(h), 0, crop.x, crop.y, crop.width, crop.height, 0,
                         enhance};
}

// The content, the settings file, the injected results and the adapter list are process-wide, so
// each test starts from a clean set and puts it back. Render objects are locals of the test body
// and are gone before TearDown ends the content and before converter_, whose address they were
// given, is destroyed.
class RenderObjectD3d11 : public ::testing::Test {
 protected:
  void SetUp() override {
    gpu::register_cpu_device();
    gpu::clear_injections();
    Settings("");
  }
  void TearDown() override {
    gpu::clear_injections();
    gpu::set_adapters_for_testing({});
    GetContent(0)->Uninit();
    std::filesystem::remove(path_);
  }
  // Restarts the content so that the new ini text is read by Init; an empty string leaves no file
  // at all. A failed ASSERT returns from this helper only, so the calling test still runs on.
  void Settings(const std::string& ini) {
    ASSERT_TRUE(GetSettingsFilePath(&path_));
    // The first call, from SetUp, has nothing to end yet; later calls must end the running content
    // before Init can start it again.
    if (inited_) GetContent(0)->Uninit();
    std::filesystem::remove(path_);
    if (!ini.empty()) tqn::test::write_file(path_, ini);
    ASSERT_EQ(GetContent(0)->Init(), PELAM_OK);
    inited_ = true;
  }
  // Init is checked with EXPECT, so the object comes back even when it fails. No device is asked
  // for here; that waits for a view and the window's thread.
  std::unique_ptr<CRenderObject_Direct3D11> Make(pw::hwnd window, int mipmap = 0, int cubic = 0, int upscale = 0) {
    auto o = std::make_unique<CRenderObject_Direct3D11>(window, &converter_, mipmap, cubic, upscale);
    EXPECT_EQ(o->Init(), 1);
    return o;
  }
  CRenderPictureConverter converter_;
  std::string path_;
  bool inited_ = false;
};

TEST_F(RenderObjectD3d11, DrawsTheFrameAndKeepsChangesWhileTheViewIsEmpty) {
  GdiTestWindow w(32, 16);
  auto o = Make(w.window);
  std::vector<uint8_t> rgb(32 * 16 * 4);
  // The bytes lie in the order blue, green, red, alpha. 10, 20, 30 therefore reads back as
  // 0x1E140A: 30 is 0x1E, 20 is 0x14 and 10 is 0x0A.
  for (size_t i = 0; i < rgb.size(); i += 4) rgb[i] = 10, rgb[i + 1] = 20, rgb[i + 2] = 30, rgb[i + 3] = 255;
  const RenderFrameDesc f = Frame(rgb, kRenderRgb32, 32, 16, PelamRect{0, 0, 32, 16});
  // Empty view: 1, no device, the changes kept.
  EXPECT_EQ(o->Draw(&f, nullptr, 0, nullptr), 1);
  EXPECT_FALSE(o->HasDevice());
  const PelamRect view{0, 0, 32, 16};
  // A view that is not empty, set on the window's own thread, is enough to create the device; no
  // Draw is needed in between.
  EXPECT_EQ(o->SetViewRect(&view), 1);
  EXPECT_TRUE(o->HasDevice());
  EXPECT_EQ(o->Draw(&f, nullptr, 0, nullptr), 1);
  EXPECT_EQ(w.Pixels()[5 * 32 + 5], 0x1E140Au);
  // Format 2 is not a frame format.
  const RenderFrameDesc bad = Frame(rgb, 2, 32, 16, PelamRect{0, 0, 32, 16});
  EXPECT_EQ(o->Draw(&bad, nullptr, 0, nullptr), 0);
  // Redraw: background and overlays, not the frame.
  o->SetBackgroundColor(pw::rgb(0, 0, 200));
  // 200 in blue is 0xC8 in the lowest byte. Had Redraw painted the last frame as well, 0x1E140A
  // would still be there.
  EXPECT_EQ(o->Redraw(), 1);
  EXPECT_EQ(w.Pixels()[5 * 32 + 5], 0xC8u);
}

TEST_F(RenderObjectD3d11, ShownPartOfOddCrops) {
  GdiTestWindow w(16, 16);
  auto o = Make(w.window);
  const PelamRect view{0, 0, 16, 16};
  o->SetViewRect(&view);
  std::vector<uint8_t> i420(8 * 4 * 3 / 2, 128);
  // Chroma is shared by column pairs, so the texture starts on an even column and has an even
  // width. Crop x 1, width 5 covers columns 1 to 5, widened to 0 to 5: six columns, shown from 1.
  // Crop x 2 covers 2 to 6, widened to 2 to 7: six again, shown from 0.
  for (const auto& [crop, shown] : {std::pair{PelamRect{1, 0, 5, 4}, PelamRect{1, 0, 5, 4}},
                                    std::pair{PelamRect{2, 0, 5, 4}, PelamRect{0, 0, 5, 4}}}) {
    const RenderFrameDesc f = Frame(i420, kRenderI420, 8, 4, crop);
    EXPECT_EQ(o->Draw(&f, nullptr, 0, nullptr), 1);
    PelamRect got;
    int tex[2];
    o->ShownPartForTesting(&got, tex);
    EXPECT_EQ(tex[0], 6);
    EXPECT_EQ(tex[1], 4);
    EXPECT_EQ(got.x, shown.x);
    EXPECT_EQ(got.width, shown.width);
  }
}

TEST_F(RenderObjectD3d11, NoMonitorOcclusionAndOtherThreads) {
  GdiTestWindow w(16, 16);
  auto o = Make(w.window);
  std::vector<uint8_t> rgb(16 * 16 * 4, 50);
  const RenderFrameDesc f = Frame(rgb, kRenderRgb32, 16, 16, PelamRect{0, 0, 16, 16});
  const PelamRect view{0, 0, 16, 16};
  // The first draw off the window's thread creates nothing.
  std::thread other([&] {
    // Both calls answer 1 although nothing is made, so a caller on another thread can't tell from
    // the result that the frame was skipped. The thread captures locals by reference and must be
    // joined before they are used again.
    EXPECT_EQ(o->SetViewRect(&view), 1);
    EXPECT_EQ(o->Draw(&f, nullptr, 0, nullptr), 1);
  });
  other.join();
  EXPECT_FALSE(o->HasDevice());
  EXPECT_EQ(o->Draw(&f, nullptr, 0, nullptr), 1);
  EXPECT_TRUE(o->HasDevice());
  // Occluded: each Draw answers 1 without drawing until the test present succeeds.
  gpu::inject_call_result("Present", gpu::dxgi_status_occluded, 2);
  // This Draw's present takes the first of the two injected results. The next Draw's test present
  // takes the second, so frame g is not shown and the window still holds 50.
  EXPECT_EQ(o->Draw(&f, nullptr, 0, nullptr), 1);
  std::vector<uint8_t> other2(16 * 16 * 4, 90);
  const RenderFrameDesc g = Frame(other2, kRenderRgb32, 16, 16, PelamRect{0, 0, 16, 16});
  EXPECT_EQ(o->Draw(&g, nullptr, 0, nullptr), 1);
  EXPECT_EQ(w.Pixels()[0] & 0xFF, 50u);
  const PelamRect all{0, 0, 16, 16};
  // The injected results are used up, so the test present succeeds and drawing goes on. The
  // changed rectangle covers the whole frame, so g's 90 replaces f's 50.
  EXPECT_EQ(o->Draw(&g, &all, 1, nullptr), 1);
  EXPECT_EQ(w.Pixels()[0] & 0xFF, 90u);
  // Off every monitor: 1 and nothing presented.
  ASSERT_TRUE(pw::move_window(w.window, 5000, 5000, 16, 16, false));
  EXPECT_EQ(o->Draw(&f, &all, 1, nullptr), 1);
}

TEST_F(RenderObjectD3d11, UpscalerAndCubicBlitRules) {
  GdiTestWindow w(8, 8);
  // The upscaler: a destination of 1920 x 1080 through the layout callback.
  auto up = Make(w.window, 0, 0, 1);
  const PelamRect view{0, 0, 8, 8};
  up->SetViewRect(&view);
  up->SetLayoutModes(4, 4);
  up->SetLayoutCallback(
      [](int, const int[2], const int[2], PelamRect* r) {
        *r = PelamRect{0, 0, 1920, 1080};
        return 0;
      },
      0);
  struct Case {
    int w;
    int enhance;
    int runs;
  };
  int expected = 0;
  // 1920 / 960 is exactly 2, and the upscaler runs. 1920 / 962 is about 1.996, just below 2, and
  // it does not. The third case has the right size but the frame itself forbids enhancement. The
  // run counter adds up over the object's life, hence the running total.
  for (const Case& c : {Case{960, 1, 1}, Case{962, 1, 0}, Case{960, 0, 0}}) {
    std::vector<uint8_t> frame(size_t(c.w) * 540 * 3 / 2, 100);
    const RenderFrameDesc f = Frame(frame, kRenderI420, c.w, 540, PelamRect{0, 0, c.w, 540}, c.enhance);
    EXPECT_EQ(up->Draw(&f, nullptr, 0, nullptr), 1) << c.w;
    expected += c.runs;
    EXPECT_EQ(up->UpscaleRunsForTesting(), expected) << c.w << " " << c.enhance;
    up->ResetFrame();
  }
  // The cubic blit at factors strictly between 1 and 4.
  GdiTestWindow big(64, 64);
  auto cubic = Make(big.window, 0, 1, 0);
  cubic->SetEnhancedScaling(1);
  std::vector<uint8_t> rgb(64 * 64 * 4, 77);
  const RenderFrameDesc f = Frame(rgb, kRenderRgb32, 64, 64, PelamRect{0, 0, 64, 64});
  int draws = 0;
  // The 64-pixel frame shrinks by 64 / 32 = 2, which is inside the range; 64 / 64 = 1 and 64 / 16
  // = 4 are the excluded ends. A flat 77 looks the same on either path, so only the counter tells
  // them apart.
  for (const auto& [size, used] : {std::pair{32, 1}, std::pair{64, 0}, std::pair{16, 0}}) {
    const PelamRect v{0, 0, size, size};
    cubic->SetViewRect(&v);
    EXPECT_EQ(cubic->Draw(&f, nullptr, 0, nullptr), 1);
    draws += used;
    EXPECT_EQ(cubic->CubicDrawsForTesting(), draws) << size;
    EXPECT_EQ(big.Pixels()[2 * 64 + 2] & 0xFF, 77u);
  }
}

TEST_F(RenderObjectD3d11, PointersAndOverlays) {
  GdiTestWindow w(16, 16);
  auto o = Make(w.window);
  const PelamRect view{0, 0, 16, 16};
  o->SetViewRect(&view);
  std::vector<uint8_t> rgb(16 * 16 * 4, 0);
  const RenderFrameDesc f = Frame(rgb, kRenderRgb32, 16, 16, PelamRect{0, 0, 16, 16});
  const int space[2] = {16, 16};
  // A 24-bit pointer makes every Draw fail while it is set.
  std::vector<uint8_t> bits24(4 * 4 * 3, 255);
  RenderCursorShape bad{nullptr, 1, 4, 4, 12, 1, 24, nullptr, bits24.data()};
  const PelamRect at{2, 2, 4, 4};
  o->SetCursor(&bad, &at);
  // Drawn twice to show that the failure stays with the pointer and is not used up by the first
  // frame.
  EXPECT_EQ(o->Draw(&f, nullptr, 0, space), 0);
  EXPECT_EQ(o->Draw(&f, nullptr, 0, space), 0);
  // A 1-bit white pointer is drawn through the intermediate.
  std::vector<uint8_t> andMask(4, 0), xorMask(4, 0xF0);
  RenderCursorShape mono{nullptr, 2, 4, 4, 1, 1, 1, andMask.data(), xorMask.data()};
  o->SetCursor(&mono, &at);
  EXPECT_EQ(o->Draw(&f, nullptr, 0, space), 1);
  EXPECT_EQ(w.Pixels()[3 * 16 + 3], 0xFFFFFFu);
  o->ClearCursor();
  // An overlay with alpha 128 over black.
  pw::hdc screen = pw::get_dc(0);
  HBITMAP white = pw::create_compatible_bitmap(screen, 4, 4);
  pw::hdc mem = pw::create_compatible_dc(screen);
  HBITMAP old = pw::select_bitmap(mem, white);
  const RECT all{0, 0, 4, 4};
  pw::set_bk_color(mem, pw::rgb(255, 255, 255));
  pw::ext_text_out_w(mem, 0, 0, pw::ETO_OPAQUE, &all, nullptr, 0, nullptr);
  // GDI lets a bitmap be selected into one device context at a time, so it is taken out before the
  // render object gets it.
  pw::select_bitmap(mem, old);
  pw::delete_dc(mem);
  pw::release_dc(0, screen);
  RenderOverlay ov{white, 0, 0, 0, 3, 3, 128, nullptr};
  o->SetOverlay(1, &ov);
  EXPECT_EQ(o->Draw(&f, nullptr, 0, nullptr), 1);
  // White at alpha 128 over black gives 255 x 128 / 255 = 128; the tolerance of 1 leaves room for
  // rounding.
  EXPECT_NEAR(int(w.Pixels()[1 * 16 + 1] & 0xFF), 128, 1);
  EXPECT_EQ(o->Redraw(), 1);
  EXPECT_NEAR(int(w.Pixels()[1 * 16 + 1] & 0xFF), 128, 1);
  // The object was handed the bitmap's handle and still has the overlay set, so it goes first and
  // the bitmap after it.
  o.reset();
  pw::delete_object(white);
}

TEST_F(RenderObjectD3d11, AdaptersAndCreationFunctions) {
  GdiTestWindow w(16, 16);
  std::vector<uint8_t> rgb(16 * 16 * 4, 60);
  const RenderFrameDesc f = Frame(rgb, kRenderRgb32, 16, 16, PelamRect{0, 0, 16, 16});
  const PelamRect view{0, 0, 16, 16};
  // A runtime without 11.1 still gives a device.
  gpu::adapter_config a = Adapter("Card", 0x1002, 1, 0x100000001ull, {1});
  a.refuses_level_11_1 = true;
  gpu::set_adapters_for_testing({a});
  {
    auto o = Make(w.window);
    o->SetViewRect(&view);
    EXPECT_EQ(o->Draw(&f, nullptr, 0, nullptr), 1);
    // The adapter refuses level 11.1, so creation has to come down to 11.0 instead of failing. The
    // inner scope ends this device before the adapter list changes.
    EXPECT_EQ(o->DeviceForTesting()->feature_level(), gpu::d3d_feature_level_11_0);
  }
  // The Basic Render Driver drives the window's monitor: no device, Draw fails.
  gpu::set_adapters_for_testing({Adapter("Microsoft Basic Render Driver", 0x1414, 0x8C, 7, {1})});
  {
    auto o = Make(w.window);
    EXPECT_EQ(o->SetViewRect(&view), 0);
    EXPECT_EQ(o->Draw(&f, nullptr, 0, nullptr), 0);
  }
  gpu::set_adapters_for_testing({});
  // The creation functions: Direct3D 11 unless the settings say otherwise.
  for (auto create : {&CreateRenderObjectAccel, &CreateRenderObjectAccelEx}) {
    // The creation functions hand over ownership, so the result is held at once.
    std::unique_ptr<CRenderObject> o(create(w.window, &converter_));
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->IsAccelerated(), 1);
  }
  Settings("[render]\nmethod=GDI\n");
  // With GDI chosen in the settings neither function makes an accelerated object, and the null
  // result leaves nothing to free.
  EXPECT_EQ(CreateRenderObjectAccel(w.window, &converter_), nullptr);
  EXPECT_EQ(CreateRenderObjectAccelEx(w.window, &converter_), nullptr);
}

}  // namespace
}  // namespace Pelam
