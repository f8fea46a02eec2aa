// The Direct3D 9 and 9Ex drawing contexts and their pictures on the CPU device: colour against
// the GDI back end, crops, rotation and power-of-two textures, the upscaler and the two-pass
// pictures, adapters, device states, permissions and injected faults. Every test runs on both.
#include "media/render/draw_d3d9.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "media/base/video_frame.h"
#include "media/engine/content.h"
#include "media/engine/engine_folders.h"
#include "media/engine/engine_settings.h"
#include "media/render/draw_shaders.h"
#include "media/render/render_context_win.h"
#include "media/render/tests/draw_test_support.h"
#include "media/render/tests/gdi_test_window.h"
#include "platform/clock/clock.h"
#include "tools/testing/files.h"

using namespace Pelam;
using namespace Pelam::draw_test;
namespace gpu = plat::gpu;
namespace pw = plat::win;

namespace {

// The bool parameter picks the form: false runs CDrawCtx_D3d9, true runs CDrawCtx_D3d9Ex.
// Adapters, monitors, injected results, the call hook and the engine content are process-wide, so
// the fixture puts them back around each test; a test that changes another global must restore
// that one too.
class D3d9Test : public ::testing::TestWithParam<bool> {
 protected:
  // The device and the injections come first and the settings last, so a result left armed by an
  // earlier test cannot disturb the engine's Init. A fatal failure inside Settings() returns only
  // from Settings(), which is harmless here because nothing follows it.
  void SetUp() override {
    gpu::register_cpu_device();
    gpu::clear_injections();
    Settings("");  // the engine's settings without a settings file, whatever ran before
  }
  // Runs after a failed ASSERT as well, so it clears what a test body left half done. The call
  // hook has to go here because a hook can capture locals of the test body by reference, and those
  // no longer exist at this point. The monitors go back to a single 1920 x 1080 primary whose work
  // area is 40 rows shorter.
  void TearDown() override {
    gpu::clear_injections();
    gpu::set_call_hook_for_testing(nullptr);
    gpu::set_adapters_for_testing({});
    pw::monitor_info primary;
    primary.monitor = pw::rect{0, 0, 1920, 1080};
    primary.work = pw::rect{0, 0, 1920, 1040};
    primary.primary = true;
    pw::set_monitors_for_testing({primary});
    // settings_ turns true only after a successful Init, so a first setup that failed is not
    // uninitialised here. The file is removed after the engine has shut down.
    if (settings_) {
      GetContent(0)->Uninit();
      std::filesystem::remove(settingsPath_);
    }
  }
  bool Ex() const { return GetParam(); }
  // Both forms are reached through the same function pointer type, so the shared checks take the
  // factory as an argument and stay unaware of which form they drive.
  DrawContextCreate Factory() const { return Ex() ? &CDrawCtx_D3d9Ex::Create : &CDrawCtx_D3d9::Create; }
  // A window with this test's context factory.
  D3dWindow Window(int w, int h, int x = 0, int y = 0) const { return D3dWindow(w, h, x, y, Factory()); }
  // The engine's settings from a [render] section.
  void Settings(const std::string& ini) {
    ASSERT_TRUE(GetSettingsFilePath(&settingsPath_));
    // A second call within one test shuts the running engine content down before the file changes,
    // so the following Init starts from the new section. Contexts made before the call stay alive;
    // tests that check a setting create a new window afterwards.
    if (settings_) GetContent(0)->Uninit();
    std::filesystem::remove(settingsPath_);
    if (!ini.empty()) tqn::test::write_file(settingsPath_, ini);
    ASSERT_EQ(GetContent(0)->Init(), PELAM_OK);
    settings_ = true;
  }
  // An unchecked downcast: it relies on the window's context coming from Factory() and on Create()
  // having succeeded, so call it only after that was asserted.
  static CDrawCtx_D3d9* Ctx(const D3dWindow& w) { return static_cast<CDrawCtx_D3d9*>(w.ctx); }

  std::string settingsPath_;
  bool settings_ = false;
};

// The name generator makes the form readable in the test output, for example
// Both/D3d9Test.InjectedFaults/Ex.
INSTANTIATE_TEST_SUITE_P(Both, D3d9Test, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Ex" : "Plain"; });

// An adapter with Direct3D 9 capabilities.
gpu::adapter_config Adapter9(const char* description, uint32_t vendor, uint32_t device, uint64_t luid,
                             std::vector<uintptr_t> monitors, uint32_t textureCaps = 0, uint32_t ps = 0xFFFF0300u) {
  // The default version word 0xFFFF0300 announces pixel shader 3.0; the low 16 bits hold major and
  // minor. Passing 0xFFFF0200 gives a model 2.0 card. Texture caps of 0 mean no power-of-two rule.
  gpu::adapter_config a = Adapter(description, vendor, device, luid, std::move(monitors));
  a.caps9.texture_caps = textureCaps;
  a.caps9.pixel_shader_version = ps;
  return a;
}

TEST_P(D3d9Test, EveryLayoutMatchesGdi) {
  CheckEveryLayoutMatchesGdi(Factory(), "d3d9 vs gdi");
}

TEST_P(D3d9Test, WhitePackedLayoutsAndBlending) {
  const PelamRect one{0, 0, 2, 2};
  D3dWindow w = Window(2, 2);
  ASSERT_EQ(w.Create(), PELAM_OK);
  // A 2 x 2 I420 frame is six bytes: four luma, one U and one V. With flags 0 the luma is full
  // range, so 255 is white; the check leaves one step for rounding.
  const std::vector<uint8_t> full = {255, 255, 255, 255, 128, 128};
  DrawOnce(w.ctx, kDrawI420, 0, 2, 2, one, one, one, full);
  for (uint32_t p : w.Pixels())
    for (int c = 0; c < 3; ++c) EXPECT_GE(Channel(p, c), 254);
  // The same white in limited range, chosen by flags 2: (235 - 16) x 255 / 219 = 255. Read as full
  // range it would come out as 235 and miss the bound of 254.
  const std::vector<uint8_t> limited = {235, 235, 235, 235, 128, 128};
  DrawOnce(w.ctx, kDrawI420, 2, 2, 2, one, one, one, limited);
  for (uint32_t p : w.Pixels())
    for (int c = 0; c < 3; ++c) EXPECT_GE(Channel(p, c), 254);
  // YUY2 and UYVY carry the same samples in a different byte order, so the two windows must agree
  // exactly, with no tolerance, in either range.
  for (bool lim : {false, true}) {
    const PelamRect all{0, 0, kW, kH};
    D3dWindow a = Window(kW, kH), b = Window(kW, kH);
    ASSERT_EQ(a.Create(), PELAM_OK);
    ASSERT_EQ(b.Create(), PELAM_OK);
    DrawOnce(a.ctx, kDrawYuy2, lim ? 2 : 0, kW, kH, all, all, all, MakeFrame(kDrawYuy2, lim));
    DrawOnce(b.ctx, kDrawUyvy, lim ? 2 : 0, kW, kH, all, all, all, MakeFrame(kDrawUyvy, lim));
    EXPECT_EQ(a.Pixels(), b.Pixels());
  }
  // Only layout 4 is blended: premultiplied half-transparent white over black is grey, and the
  // placement's alpha dims RGB32.
  const PelamRect r{0, 0, 4, 4};
  // All four bytes are 128, which is white at half alpha in premultiplied form. Over the black
  // target that gives 128 + 0 = 0x80 in each colour channel.
  std::vector<uint8_t> px(4 * 4 * 4, 128);
  D3dWindow bw = Window(4, 4);
  ASSERT_EQ(bw.Create(), PELAM_OK);
  DrawOnce(bw.ctx, kDrawArgb32, 0, 4, 4, r, r, r, px);
  for (uint32_t p : bw.Pixels()) EXPECT_EQ(p, 0x808080u);
  // Sets the fourth byte of every pixel to 0. RGB32 must show the same grey as before, so that
  // byte has no say in the result.
  for (size_t i = 0; i < px.size(); i += 4) px[i + 3] = 0;
  DrawOnce(bw.ctx, kDrawRgb32, 0, 4, 4, r, r, r, px);
  for (uint32_t p : bw.Pixels()) EXPECT_EQ(p, 0x808080u);
}

TEST_P(D3d9Test, CropsRotationAndPowerOfTwoTextures) {
  const int W = 110, H = 60;
  // Luma plus two quarter-size chroma planes: 110 x 60 x 3 / 2 = 9900 bytes. Chroma stays at the
  // neutral 128, so each output channel follows luma. Luma changes by 7 per column and 13 per row,
  // apart from the wrap at 200, so a picture shifted by a single pixel exceeds the tolerance of 1.
  std::vector<uint8_t> frame(size_t(W) * H * 3 / 2, 128);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) frame[size_t(y) * W + x] = uint8_t(16 + (x * 7 + y * 13) % 200);
  // Rectangles are x, y, width, height. The crop starts at an odd position, where chroma samples
  // are shared with pixels outside it, and ends at 104 x 56 inside the 110 x 60 frame. The source
  // rectangle is relative to the crop, so it starts at 0, 0.
  const PelamRect crop{3, 5, 101, 51}, src{0, 0, 101, 51};
  // On a device that needs power-of-two textures the picture is the same.
  for (uint32_t caps : {0u, uint32_t(gpu::d3dptexturecaps_pow2)}) {
    SCOPED_TRACE(caps);
    gpu::set_adapters_for_testing({Adapter9("Card", 0x1002, 1, 0x100000001ull, {1}, caps)});
    D3dWindow w = Window(101, 51);
    ASSERT_EQ(w.Create(), PELAM_OK);
    DrawOnce(w.ctx, kDrawI420, 0, W, H, crop, src, src, frame);
    // Window pixel (x, y) must show frame pixel (x + 3, y + 5). For the top-left pixel that is 16
    // + (3 x 7 + 5 x 13) % 200 = 102, unchanged by the conversion because the frame is full range.
    const std::vector<uint32_t> px = w.Pixels();
    for (int y = 0; y < 51; ++y)
      for (int x = 0; x < 101; ++x)
        ASSERT_NEAR(Channel(px[size_t(y) * 101 + x], 1), frame[size_t(y + 5) * W + x + 3], 1) << x << "," << y;
  }
  // Drops the power-of-two card of the last iteration, so the checks below run on the default
  // adapters.
  gpu::set_adapters_for_testing({});

  ASSERT_NO_FATAL_FAILURE(CheckOddCropsKeepTheirOrigin(Factory(), W, H));

  // Rotation 1: the source's bottom-left corner lands at the target's top-left.
  std::vector<uint8_t> rgb(4 * 2 * 4, 0);
  // Writes offset 2 of a four-byte pixel, the red channel, which Channel(p, 2) reads back. The
  // four corners get different values so that a mirrored or reversed turn cannot pass.
  auto put = [&](int x, int y, uint8_t v) { rgb[(size_t(y) * 4 + x) * 4 + 2] = v; };
  put(0, 0, 10), put(3, 0, 20), put(0, 1, 30), put(3, 1, 40);
  const PelamRect rc{0, 0, 4, 2}, rd{0, 0, 2, 4};
  D3dWindow rw = Window(2, 4);
  ASSERT_EQ(rw.Create(), PELAM_OK);
  DrawOnce(rw.ctx, kDrawRgb32, 0, 4, 2, rc, rc, rd, rgb, 1);
  const std::vector<uint32_t> rp = rw.Pixels();
  // The 4 x 2 source becomes 2 x 4, turned clockwise: bottom-left 30 goes to the top left,
  // top-left 10 to the top right, bottom-right 40 to the bottom left and top-right 20 to the
  // bottom right. The last row starts at index 3 x 2 = 6.
  EXPECT_EQ(Channel(rp[0], 2), 30);
  EXPECT_EQ(Channel(rp[1], 2), 10);
  EXPECT_EQ(Channel(rp[3 * 2 + 0], 2), 40);
  EXPECT_EQ(Channel(rp[3 * 2 + 1], 2), 20);
}

TEST_P(D3d9Test, PowerOfTwoSizesAndPaddedEdges) {
  // 1280 x 720 on a power-of-two device: a 2048 x 1024 luma texture; the picture is exactly the
  // one a device without the rule shows, so the padded edges repeat the edge pixels.
  const int W = 1280, H = 720;
  std::vector<uint8_t> frame(size_t(W) * H * 3 / 2);
  // Values run from 30 to 219, and neighbours in memory differ by 59 or 131. With contrast this
  // strong, a padding texel mixed into the right or bottom edge shows up in the comparison.
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint8_t(30 + (i * 131) % 190);
  const PelamRect all{0, 0, W, H};
  std::vector<uint32_t> shown[2];
  // Pass 0 has no size rule and provides the reference; pass 1 repeats the same frame with the
  // rule.
  for (int pow2 = 0; pow2 < 2; ++pow2) {
    gpu::set_adapters_for_testing(
        {Adapter9("Card", 0x1002, 1, 0x100000001ull, {1}, pow2 ? gpu::d3dptexturecaps_pow2 : 0)});
    D3dWindow w = Window(W, H);
    ASSERT_EQ(w.Create(), PELAM_OK);
    IDrawPicture* pic = nullptr;
    const uint32_t size[2] = {uint32_t(W), uint32_t(H)};
    ASSERT_EQ(w.ctx->CreatePicture(kDrawI420, 0, size, &all, 1, 0, &pic), PELAM_OK);
    int tex[2] = {0, 0};
    ASSERT_TRUE(D3d9TextureSizeForTesting(pic, tex));
    // Each side goes up to the next power of two on its own: 1280 to 2048 and 720 to 1024.
    EXPECT_EQ(tex[0], pow2 ? 2048 : W);
    EXPECT_EQ(tex[1], pow2 ? 1024 : H);
    pic->SetData(frame.data());
    pic->SetPlacement(&all, 0, false, false, 255, &all);
    w.ctx->BeginDraw();
    pic->Draw();
    ASSERT_EQ(w.ctx->EndDraw(), PELAM_OK);
    pic->Release();
    shown[pow2] = w.Pixels();
  }
  EXPECT_EQ(CompareSurfaces(shown[0], shown[1], W, H, 1, 0, "pow2"), 0);
  // A mipmapped two-pass picture gets a power-of-two target only when the device needs one for
  // mipmaps (NONPOW2CONDITIONAL); without mipmaps it keeps its size.
  gpu::set_adapters_for_testing({Adapter9(
      "Card", 0x1002, 1, 0x100000001ull, {1},
      gpu::d3dptexturecaps_pow2 | gpu::d3dptexturecaps_nonpow2conditional)});
  D3dWindow w = Window(64, 64);
  ASSERT_EQ(w.Create(), PELAM_OK);
  const uint32_t size[2] = {100, 60};
  const PelamRect c{0, 0, 100, 60};
  for (int processing : {kProcessMipmap, kProcessCubic}) {
    IDrawPicture* pic = nullptr;
    ASSERT_EQ(w.ctx->CreatePicture(kDrawI420, 0, size, &c, 0, processing, &pic), PELAM_OK);
    int tex[2] = {0, 0};
    ASSERT_TRUE(D3d9TextureSizeForTesting(pic, tex));
    // With both caps bits set, the mipmapped picture rounds 100 x 60 up to 128 x 64, while the
    // cubic one, which has no mipmaps, stays at 100 x 60.
    EXPECT_EQ(tex[0], processing == kProcessMipmap ? 128 : 100);
    EXPECT_EQ(tex[1], processing == kProcessMipmap ? 64 : 60);
    pic->Release();
  }
  EXPECT_FALSE(Ctx(w)->IsLost());
}

TEST_P(D3d9Test, UpscalerRunsOnlyWhenAllowedAndNeeded) {
  CheckUpscalerRunsOnlyWhenAllowedAndNeeded(Factory(), &D3d9UpscaleRunsForTesting);
}

TEST_P(D3d9Test, UpscaledPictureMatchesTheUpscalerFormula) {
  // A flat area upscales to itself; the upscaled luma at the source samples (2i, 2j) is the
  // source itself, through the whole device path.
  const int W = 32, H = 16;
  // Chroma is neutral. The left half is flat at 60 and the right half climbs by 8 per column up to
  // 60 + 15 x 8 = 180, so both a constant area and a slope go through the upscaler.
  std::vector<uint8_t> frame(size_t(W) * H * 3 / 2, 128);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) frame[size_t(y) * W + x] = uint8_t(x < 16 ? 60 : 60 + (x - 16) * 8);
  D3dWindow win = Window(2 * W, 2 * H);
  ASSERT_EQ(win.Create(), PELAM_OK);
  IDrawPicture* pic = nullptr;
  const uint32_t size[2] = {uint32_t(W), uint32_t(H)};
  const PelamRect all{0, 0, W, H}, dst{0, 0, 2 * W, 2 * H};
  ASSERT_EQ(win.ctx->CreatePicture(kDrawI420, 0, size, &all, 1, kProcessDcc, &pic), PELAM_OK);
  pic->SetFlags(8);
  pic->SetData(frame.data());
  pic->SetPlacement(&all, 0, false, false, 255, &dst);
  win.ctx->BeginDraw();
  pic->Draw();
  ASSERT_EQ(win.ctx->EndDraw(), PELAM_OK);
  // One Draw must have run the upscaler once. Without this assertion a plain stretch to double
  // size could come near the expected values, and the comparison would prove little.
  ASSERT_EQ(D3d9UpscaleRunsForTesting(pic), 1);
  std::vector<float> expected;
  // The reference is computed on the CPU from the same luma plane. The result is 2 x W wide with
  // luma from 0 to 1, which is why the chroma below is passed as 128 / 255.
  DccUpscalePasses(frame.data(), W, W, H, true, &expected);
  const std::vector<uint32_t> px = win.Pixels();
  // Grey chroma: the green channel follows luma through the conversion.
  for (int y = 2; y < 2 * H - 2; ++y)
    for (int x = 2; x < 2 * W - 2; ++x) {
      // The loops skip a border of two pixels on each side, so this test says nothing about edge
      // handling. Inside it, the device may differ from the formula by 2 steps of 255.
      float rgb[3];
      ShaderYuvToRgb(false, expected[size_t(y) * 2 * W + x], 128 / 255.0f, 128 / 255.0f, rgb);
      ASSERT_NEAR(Channel(px[size_t(y) * 2 * W + x], 1), std::clamp(rgb[1], 0.0f, 1.0f) * 255, 2) << x << "," << y;
    }
  pic->Release();
}

TEST_P(D3d9Test, CubicBlitAtRatiosBetweenOneAndFour) {
  D3dWindow win = Window(64, 64);
  ASSERT_EQ(win.Create(), PELAM_OK);
  CheckCubicBlitAtRatiosBetweenOneAndFour(win, &D3d9UsesCubicForTesting);
}

TEST_P(D3d9Test, ProcessingOnRotatedPictures) {
  D3dWindow win = Window(8, 16);
  ASSERT_EQ(win.Create(), PELAM_OK);
  // One window serves all three processing values, so each check starts from the device state the
  // one before it left behind.
  for (int processing : {kProcessMipmap, kProcessCubic, kProcessMipmapCubic}) CheckRotatedProcessing(win, processing);
}

TEST_P(D3d9Test, PixelShader2DeviceLeavesTheModel3SlotsEmpty) {
  gpu::set_adapters_for_testing({Adapter9("Old", 0x1002, 1, 0x100000001ull, {1}, 0, 0xFFFF0200u)});
  D3dWindow win = Window(64, 64);
  ASSERT_EQ(win.Create(), PELAM_OK);
  // Creation succeeds on a model 2 card with part of the table unfilled: slots 0 to 9 must hold a
  // shader and 10 to 13 must be null. Code that takes a shader from the last four has to cope with
  // null.
  for (int i = 0; i < 14; ++i) EXPECT_EQ(Ctx(win)->Shader(i) != nullptr, i < 10) << i;
  // The upscaler draws the plain way; the cubic second pass has no pixel shader and still shows
  // the texture.
  const uint32_t size[2] = {32, 32};
  const PelamRect all{0, 0, 32, 32}, big{0, 0, 64, 64}, small{0, 0, 20, 20};
  IDrawPicture* dcc = nullptr;
  ASSERT_EQ(win.ctx->CreatePicture(kDrawI420, 0, size, &all, 1, kProcessDcc, &dcc), PELAM_OK);
  std::vector<uint8_t> frame(32 * 32 * 3 / 2, 128);
  dcc->SetFlags(8);
  dcc->SetData(frame.data());
  dcc->SetPlacement(&all, 0, false, false, 255, &big);
  win.ctx->BeginDraw();
  dcc->Draw();
  EXPECT_EQ(win.ctx->EndDraw(), PELAM_OK);
  // The picture was accepted with kProcessDcc and drawn without an error, but the upscaler never
  // ran.
  EXPECT_EQ(D3d9UpscaleRunsForTesting(dcc), 0);
  dcc->Release();
  IDrawPicture* cubic = nullptr;
  std::vector<uint8_t> rgb(32 * 32 * 4, 70);
  ASSERT_EQ(win.ctx->CreatePicture(kDrawRgb32, 0, size, &all, 0, kProcessCubic, &cubic), PELAM_OK);
  cubic->SetData(rgb.data());
  cubic->SetPlacement(&all, 0, false, false, 255, &small);
  // The choice of the cubic pass depends on the processing and the sizes here, 32 to 20, and still
  // answers 1 on a card that has no shader for it.
  EXPECT_EQ(D3d9UsesCubicForTesting(cubic), 1);
  win.ctx->BeginDraw();
  cubic->Draw();
  EXPECT_EQ(win.ctx->EndDraw(), PELAM_OK);
  // Pixel (10, 10) lies inside the 20 x 20 destination. The texture is 70 throughout, so any
  // filter returns 70, and the check fails only if the texture does not reach the window.
  EXPECT_EQ(Channel(win.Pixels()[10 * 64 + 10], 0), 70);
  cubic->Release();
}

TEST_P(D3d9Test, FillColorProcessingGrantsAndArguments) {
  D3dWindow win = Window(8, 8);
  ASSERT_EQ(win.Create(), PELAM_OK);
  const uint32_t size[2] = {8, 8};
  const PelamRect all{0, 0, 8, 8};
  IDrawPicture* pic = nullptr;
  // Three refusals, each with one bad argument: layout 0, processing 5, and 2 in the place before
  // processing. The out pointer must still be null afterwards, so a caller has nothing to release.
  EXPECT_EQ(win.ctx->CreatePicture(0, 0, size, &all, 0, 0, &pic), PELAM_E_INVALIDARG);
  EXPECT_EQ(win.ctx->CreatePicture(1, 0, size, &all, 0, 5, &pic), PELAM_E_INVALIDARG);
  EXPECT_EQ(win.ctx->CreatePicture(1, 0, size, &all, 2, 0, &pic), PELAM_E_INVALIDARG);
  EXPECT_EQ(pic, nullptr);
  int isEx = -1;
  IDrawContextD3d9* d9 = nullptr;
  ASSERT_EQ(QueryInterfaceAs(win.ctx, &d9), PELAM_OK);
  d9->IsEx(&isEx);
  EXPECT_EQ(isEx, Ex() ? 1 : 0);
  d9->Release();
  // An alpha byte of 0 still fills opaquely.
  win.ctx->BeginDraw();
  const PelamColor red{255, 0, 0, 0};
  // Covers columns and rows 2 to 5. Pixel (3, 3) inside it turns red, and pixel 0 outside keeps
  // the black of the new frame.
  const PelamRect part{2, 2, 4, 4};
  win.ctx->FillColor(&part, &red);
  EXPECT_EQ(win.ctx->EndDraw(), PELAM_OK);
  const std::vector<uint32_t> px = win.Pixels();
  EXPECT_EQ(px[3 * 8 + 3], 0xFF0000u);
  EXPECT_EQ(px[0], 0u);
  // The grants: processing 4 becomes 3 when only the cubic blit is allowed.
  EXPECT_EQ(Ctx(win)->GrantProcessing(0), 0);
  EXPECT_EQ(Ctx(win)->GrantProcessing(4), 4);
  // With mipmaps disabled, 4 drops to 3, 2 has nothing left and becomes 0, and 1 is not affected.
  // The check needs the new window, since the first one was created under the earlier settings.
  Settings("[render]\nmipmap=disable\n");
  D3dWindow w2 = Window(8, 8);
  ASSERT_EQ(w2.Create(), PELAM_OK);
  EXPECT_EQ(Ctx(w2)->GrantProcessing(4), 3);
  EXPECT_EQ(Ctx(w2)->GrantProcessing(2), 0);
  EXPECT_EQ(Ctx(w2)->GrantProcessing(1), 1);
}

TEST_P(D3d9Test, MipmapDenyAdaptersAndSettings) {
  struct Row {
    uint32_t vendor, device, subsystem;
  };
  // Each row is an exact identity of vendor, device and subsystem, with the revision left as
  // Adapter9 made it.
  const Row denied[] = {{0x1002, 0x6760, 0x161B103C}, {0x1002, 0x68A0, 0x43A1028}, {0x1002, 0x68D9, 0xE142174B},
                        {0x1002, 0x6898, 0xB001002}};
  for (const Row& r : denied) {
    for (const char* ini : {"", "[render]\nmipmap=enable\n"}) {
      Settings(ini);
      gpu::adapter_config a = Adapter9("Card", r.vendor, r.device, 0x100000001ull, {1});
      a.desc.sub_sys_id = r.subsystem;
      gpu::set_adapters_for_testing({a});
      D3dWindow w = Window(8, 8);
      ASSERT_EQ(w.Create(), PELAM_OK);
      // An empty settings text leaves the denial in force, so 0 is expected; an explicit
      // mipmap=enable overrides it and gives 1. Cubic is granted either way, as the denial
      // concerns mipmaps alone.
      EXPECT_EQ(Ctx(w)->Permissions().mipmap, *ini ? 1 : 0) << std::hex << r.device;
      EXPECT_EQ(Ctx(w)->Permissions().cubic, 1);
      // Another revision of the same adapter is allowed.
      a.desc.revision = 1;
      // Only the revision has changed, and mipmaps are allowed even without the setting. The
      // denial therefore depends on the revision too, not just on the card's model.
      gpu::set_adapters_for_testing({a});
      D3dWindow other = Window(8, 8);
      ASSERT_EQ(other.Create(), PELAM_OK);
      EXPECT_EQ(Ctx(other)->Permissions().mipmap, 1);
    }
  }
}

TEST_P(D3d9Test, BasicRenderDriverOnlyWhenDirect3D9IsAsked) {
  gpu::set_adapters_for_testing({Adapter9("Basic Render", 0x1414, 0x8C, 7, {1})});
  {
    // The adapter itself can do Direct3D 9, as the second half shows; the refusal is a choice of
    // the factory, and it leaves the window without a context.
    D3dWindow w = Window(16, 16);
    EXPECT_EQ(w.Create(), PELAM_E_FAIL);
    EXPECT_EQ(w.ctx, nullptr);
  }
  Settings("[render]\nd3dapi=9\n");
  D3dWindow w = Window(16, 16);
  EXPECT_EQ(w.Create(), PELAM_OK);
}

TEST_P(D3d9Test, MovesToAnotherAdapterAndOffTheMonitors) {
  TwoMonitors();
  gpu::set_adapters_for_testing(
      {Adapter9("Left", 0x1002, 1, 0x100000001ull, {1}), Adapter9("Right", 0x10DE, 2, 0x200000002ull, {2})});
  D3dWindow w = Window(64, 64, 10, 10);
  ASSERT_EQ(w.Create(), PELAM_OK);
  EXPECT_EQ(Ctx(w)->Device()->luid(), 0x100000001ull);
  IDrawContextD3d9* d9 = nullptr;
  ASSERT_EQ(QueryInterfaceAs(w.ctx, &d9), PELAM_OK);
  int state = -1;
  // The window now lies on the second monitor while the device still belongs to the first adapter.
  // EndDraw notices and answers 1, and state 2 tells the caller to recreate. Recreate then picks
  // the adapter by the window's monitor, hence the new LUID.
  ASSERT_TRUE(pw::move_window(w.window, 900, 10, 64, 64, false));
  w.ctx->BeginDraw();
  EXPECT_EQ(w.ctx->EndDraw(), 1);
  EXPECT_EQ(d9->GetDeviceState(&state), 2);
  EXPECT_EQ(state, 2);
  EXPECT_EQ(d9->Recreate(), 1);
  EXPECT_EQ(Ctx(w)->Device()->luid(), 0x200000002ull);
  w.ctx->BeginDraw();
  EXPECT_EQ(w.ctx->EndDraw(), PELAM_OK);
  EXPECT_EQ(d9->GetDeviceState(&state), 0);
  ASSERT_TRUE(pw::move_window(w.window, 5000, 5000, 64, 64, false));
  // Off every monitor there is no adapter to move to, so the answer is 1, meaning wait, and not 2.
  EXPECT_EQ(d9->GetDeviceState(&state), 1);
  d9->Release();
}

// The states as these steps show them: 0 ready, 1 wait and ask again, 2 call Recreate, 3 call
// ResetDevice, 4 lost for good. EndDraw answers 1 when the loss can be repaired and PELAM_E_FAIL
// when it cannot; ResetDevice and Recreate answer 1 on success and 0 on refusal.
TEST_P(D3d9Test, DeviceStatesOfEachForm) {
  D3dWindow w = Window(16, 16);
  ASSERT_EQ(w.Create(), PELAM_OK);
  IDrawContextD3d9* d9 = nullptr;
  ASSERT_EQ(QueryInterfaceAs(w.ctx, &d9), PELAM_OK);
  int state = -1;
  if (!Ex()) {
    // A reset answering DEVICELOST succeeds with the check flag set; the state then follows
    // TestCooperativeLevel.
    gpu::inject_call_result("Reset", gpu::d3derr_devicelost);
    EXPECT_EQ(d9->ResetDevice(), 1);
    EXPECT_EQ(Ctx(w)->CheckNeeded(), 1);
    // An injected result serves one call unless a count is given. The first query meets DEVICELOST
    // and answers 1; the second reaches the real device and answers 0.
    gpu::inject_call_result("TestCooperativeLevel", gpu::d3derr_devicelost);
    EXPECT_EQ(d9->GetDeviceState(&state), 1);
    EXPECT_EQ(d9->GetDeviceState(&state), 0);
    // A lost device: present reports it, the state asks for a reset, the reset restores.
    Ctx(w)->Device()->inject_device_loss();
    w.ctx->BeginDraw();
    EXPECT_EQ(w.ctx->EndDraw(), 1);
    EXPECT_EQ(d9->GetDeviceState(&state), 3);
    EXPECT_EQ(d9->ResetDevice(), 1);
    EXPECT_EQ(d9->GetDeviceState(&state), 0);
    // A plain device cannot be reset while a default-pool texture exists.
    IDrawPicture* pic = nullptr;
    const uint32_t size[2] = {16, 16};
    const PelamRect all{0, 0, 16, 16};
    ASSERT_EQ(w.ctx->CreatePicture(kDrawRgb32, 0, size, &all, 1, 0, &pic), PELAM_OK);
    // Direct3D 9 refuses Reset while default-pool resources are alive. The failed reset costs the
    // context: releasing the picture afterwards does not bring it back, and the state stays at 4.
    // Callers must drop such pictures before they reset.
    EXPECT_EQ(d9->ResetDevice(), 0);
    pic->Release();
    EXPECT_EQ(d9->GetDeviceState(&state), 4);
  } else {
    // Occluded: EndDraw 1 and state 1 until the occlusion ends.
    gpu::inject_call_result("PresentEx", gpu::s_present_occluded);
    w.ctx->BeginDraw();
    EXPECT_EQ(w.ctx->EndDraw(), 1);
    // The state comes from asking the device again, not from the last present, so both calls need
    // an injected answer for the occlusion to last.
    gpu::inject_call_result("CheckDeviceState", gpu::s_present_occluded);
    EXPECT_EQ(d9->GetDeviceState(&state), 1);
    EXPECT_EQ(d9->GetDeviceState(&state), 0);
    // A mode change asks for a reset, which keeps the pictures.
    IDrawPicture* pic = nullptr;
    const uint32_t size[2] = {16, 16};
    const PelamRect all{0, 0, 16, 16};
    ASSERT_EQ(w.ctx->CreatePicture(kDrawRgb32, 0, size, &all, 1, 0, &pic), PELAM_OK);
    std::vector<uint8_t> px(16 * 16 * 4, 200);
    pic->SetData(px.data());
    pic->SetPlacement(&all, 0, false, false, 255, &all);
    gpu::inject_call_result("PresentEx", gpu::s_present_mode_changed);
    w.ctx->BeginDraw();
    EXPECT_EQ(w.ctx->EndDraw(), 1);
    gpu::inject_call_result("CheckDeviceState", gpu::s_present_mode_changed);
    EXPECT_EQ(d9->GetDeviceState(&state), 3);
    EXPECT_EQ(d9->ResetDevice(), 1);
    // No SetData follows the reset: the texture filled before it must still hold 200.
    w.ctx->BeginDraw();
    pic->Draw();
    EXPECT_EQ(w.ctx->EndDraw(), PELAM_OK);
    EXPECT_EQ(Channel(w.Pixels()[5], 0), 200);
    pic->Release();
    // A hung device asks for a new one; a removed one is lost for good.
    gpu::inject_call_result("PresentEx", gpu::d3derr_devicehung);
    w.ctx->BeginDraw();
    EXPECT_EQ(w.ctx->EndDraw(), 1);
    gpu::inject_call_result("CheckDeviceState", gpu::d3derr_devicehung);
    EXPECT_EQ(d9->GetDeviceState(&state), 2);
    EXPECT_EQ(d9->Recreate(), 1);
    gpu::inject_call_result("PresentEx", gpu::d3derr_deviceremoved);
    w.ctx->BeginDraw();
    // Unlike the hung device above, a removed one gives PELAM_E_FAIL at once. Both branches
    // therefore reach the common part below with a context in state 4.
    EXPECT_EQ(w.ctx->EndDraw(), PELAM_E_FAIL);
    EXPECT_EQ(d9->GetDeviceState(&state), 4);
  }
  // Once lost: EndDraw fails every time, Recreate refuses and nothing touches the device.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(w.ctx->EndDraw(), PELAM_E_FAIL);
  EXPECT_EQ(d9->Recreate(), 0);
  // These faults are traps. If a lost context still locked a texture or a buffer in SetData or
  // Draw, it would run into them. Creating the picture has to succeed all the same, so callers
  // need no special path for a lost context. TearDown clears the traps.
  gpu::inject_call_fault("LockRect");
  gpu::inject_call_fault("Lock");
  IDrawPicture* late = nullptr;
  const uint32_t size[2] = {16, 16};
  const PelamRect all{0, 0, 16, 16};
  ASSERT_EQ(w.ctx->CreatePicture(kDrawI420, 0, size, &all, 0, 0, &late), PELAM_OK);
  std::vector<uint8_t> frame(16 * 16 * 3 / 2, 1);
  late->SetData(frame.data());
  late->SetPlacement(&all, 0, false, false, 255, &all);
  late->Draw();
  late->Release();
  d9->Release();
}

TEST_P(D3d9Test, InjectedFaults) {
  // In creation: the factory answers 0x80000001 and keeps nothing.
  for (const char* call : {"CreateDevice", "CreateDeviceEx", "CreatePixelShader", "GetDeviceCaps",
                           "CheckDeviceFormat", "GetAdapterIdentifier", "Direct3DCreate9", "Direct3DCreate9Ex"}) {
    SCOPED_TRACE(call);
    // Skips the two entry points that the current form does not call. An injection on those would
    // never fire, and Create() would succeed.
    const bool applies = std::strcmp(call, Ex() ? "CreateDevice" : "CreateDeviceEx") != 0 &&
                         std::strcmp(call, Ex() ? "Direct3DCreate9" : "Direct3DCreate9Ex") != 0;
    if (!applies) continue;
    gpu::inject_call_fault(call);
    D3dWindow w = Window(16, 16);
    EXPECT_EQ(w.Create(), PELAM_E_FAIL);
    EXPECT_EQ(w.ctx, nullptr);
    gpu::clear_injections();
    // Twice: the adapter's capabilities are read once for the vertex processing (a failure
    // there only means software processing) and once from the device.
    gpu::inject_call_result(call, gpu::e_outofmemory, 2);
    EXPECT_EQ(w.Create(), PELAM_E_FAIL);
    // A call reached only once leaves the second result armed, which would spill into the next
    // iteration.
    gpu::clear_injections();
  }
  // In drawing, upload or binding: the context is lost.
  for (const char* call : {"DrawPrimitive", "SetTexture", "LockRect", "Lock", "UpdateTexture", "Clear"}) {
    SCOPED_TRACE(call);
    D3dWindow w = Window(16, 16);
    ASSERT_EQ(w.Create(), PELAM_OK);
    const uint32_t size[2] = {16, 16};
    const PelamRect all{0, 0, 16, 16};
    IDrawPicture* pic = nullptr;
    // Streaming pictures stage their planes through UpdateTexture on 9Ex only when not dynamic.
    ASSERT_EQ(w.ctx->CreatePicture(kDrawI420, 0, size, &all, 0, 0, &pic), PELAM_OK);
    std::vector<uint8_t> frame(16 * 16 * 3 / 2, 100);
    // Armed only after the picture exists, so the fault strikes the upload or the drawing and not
    // the creation. SetData and Draw give no answer here; the failure surfaces in EndDraw.
    gpu::inject_call_fault(call);
    pic->SetData(frame.data());
    pic->SetPlacement(&all, 0, false, false, 255, &all);
    w.ctx->BeginDraw();
    pic->Draw();
    // A plain device never calls UpdateTexture for this picture, so the fault stays unused and the
    // frame must succeed.
    const bool reached = !(std::strcmp(call, "UpdateTexture") == 0 && !Ex());  // managed textures need none
    EXPECT_EQ(w.ctx->EndDraw(), reached ? PELAM_E_FAIL : PELAM_OK);
    pic->Release();
    gpu::clear_injections();
  }
  // In a guarded release: ignored, and nothing leaks.
  {
    D3dWindow w = Window(16, 16);
    ASSERT_EQ(w.Create(), PELAM_OK);
    const uint32_t size[2] = {16, 16};
    const PelamRect all{0, 0, 16, 16};
    IDrawPicture* pic = nullptr;
    ASSERT_EQ(w.ctx->CreatePicture(kDrawYuy2, 0, size, &all, 1, 0, &pic), PELAM_OK);
    // A count of 100 covers the releases of both the picture and the old device inside Recreate.
    // Recreate must still answer 1, and the next frame has to work once the faults are cleared.
    gpu::inject_call_fault("Release", 100);
    pic->Release();
    IDrawContextD3d9* d9 = nullptr;
    ASSERT_EQ(QueryInterfaceAs(w.ctx, &d9), PELAM_OK);
    EXPECT_EQ(d9->Recreate(), 1);
    d9->Release();
    gpu::clear_injections();
    w.ctx->BeginDraw();
    EXPECT_EQ(w.ctx->EndDraw(), PELAM_OK);
  }
}

TEST_P(D3d9Test, ShaderMonitorSwitchesTheUpscalerOffForGood) {
  plat::clock::fake_clock clock;
  D3dWindow win = Window(64, 64);
  ASSERT_EQ(win.Create(), PELAM_OK);
  // Every upscaler pass takes 40 ms of the fake clock: too slow.
  int draws = 0;
  // The counter selects calls 1, 5, 9 and so on, which is one delay per frame as long as the
  // upscaler issues four draws per frame.
  gpu::set_call_hook_for_testing([&](const char* call) {
    if (std::strcmp(call, "DrawPrimitive") == 0 && ++draws % 4 == 1) clock.advance_ms(40);
  });
  const uint32_t size[2] = {16, 16};
  const PelamRect all{0, 0, 16, 16}, dst{0, 0, 64, 64};
  std::vector<uint8_t> frame(16 * 16 * 3 / 2, 120);
  IDrawPicture* pic = nullptr;
  ASSERT_EQ(win.ctx->CreatePicture(kDrawI420, 0, size, &all, 1, kProcessDcc, &pic), PELAM_OK);
  pic->SetFlags(8);
  pic->SetPlacement(&all, 0, false, false, 255, &dst);
  for (int i = 0; i < 40; ++i) {
    pic->SetData(frame.data());
    win.ctx->BeginDraw();
    pic->Draw();
    ASSERT_EQ(win.ctx->EndDraw(), PELAM_OK);
  }
  // The hook refers to clock and draws by reference, so it is removed before they go out of scope.
  gpu::set_call_hook_for_testing(nullptr);
  EXPECT_EQ(Ctx(win)->Monitor().GetVerdict(), 0);
  // Of 40 frames the first 30 use the upscaler; then the verdict falls to 0 and the last 10 are
  // drawn the plain way by the same picture, with EndDraw still succeeding.
  EXPECT_EQ(D3d9UpscaleRunsForTesting(pic), 30);
  pic->Release();
}

TEST_P(D3d9Test, RenderContextTakesDirect3D9WhenAskedAndFallsBackToGdi) {
  Settings("[render]\nd3dapi=9\n");
  // Without 9Ex the plain context is taken.
  if (!Ex()) gpu::inject_call_result("Direct3DCreate9Ex", gpu::d3derr_notavailable);
  // No factory is passed: the window only supplies a handle and its pixels. CreateRenderContextWin
  // chooses the back end itself, so the plain form is reached by making Direct3DCreate9Ex fail.
  D3dWindow win(32, 32);
  const PelamRect r{0, 0, 32, 32};
  IRenderContext* rc = nullptr;
  ASSERT_EQ(CreateRenderContextWin(win.window, &r, false, &rc), PELAM_OK);
  gpu::clear_injections();
  IRenderContextWin* rcw = nullptr;
  ASSERT_EQ(QueryInterfaceAs(rc, &rcw), PELAM_OK);
  int accelerated = 0;
  rcw->IsAccelerated(&accelerated);
  EXPECT_EQ(accelerated, 1);
  IRenderColor* colour = nullptr;
  ASSERT_EQ(rc->CreateColorObj(&colour), PELAM_OK);
  const PelamColor green{0, 200, 0, 255};
  colour->SetColor(&green, &r);
  ASSERT_GT(rc->BeginDraw(), 0);
  colour->Draw();
  EXPECT_EQ(rc->EndDraw(), PELAM_OK);
  EXPECT_EQ(win.Pixels()[5 * 32 + 5], 0x00C800u);
  // A failing present loses the context; the restore takes GDI.
  gpu::inject_call_result(Ex() ? "PresentEx" : "Present", gpu::d3derr_invalidcall);
  ASSERT_GT(rc->BeginDraw(), 0);
  colour->Draw();
  EXPECT_EQ(rc->EndDraw(), PELAM_E_FAIL);
  int state = 0;
  rcw->GetDeviceState(&state);
  EXPECT_EQ(state, 2);
  // The restore succeeds although Direct3D is gone, because GDI takes over; IsAccelerated is how a
  // caller can tell. The same colour object goes on working on the new back end.
  EXPECT_EQ(rcw->RestoreDevice(), PELAM_OK);
  rcw->IsAccelerated(&accelerated);
  EXPECT_EQ(accelerated, 0);
  colour->SetColor(&green, &r);
  ASSERT_GT(rc->BeginDraw(), 0);
  colour->Draw();
  EXPECT_EQ(rc->EndDraw(), PELAM_OK);
  EXPECT_EQ(win.Pixels()[5 * 32 + 5], 0x00C800u);
  colour->Release();
  rcw->Release();
  rc->Release();
}

// The render context's restore over the real contexts (the scripted-context hook stays off): a
// frame whose streaming textures live in the default pool, a resize, and every device state.
TEST_P(D3d9Test, RenderContextRestoresTheRealContexts) {
  Settings("[render]\nd3dapi=9\n");
  if (!Ex()) gpu::inject_call_result("Direct3DCreate9Ex", gpu::d3derr_notavailable);
  D3dWindow win(64, 48);
  const PelamRect r{0, 0, 64, 48};
  // The smart pointers release in reverse order of declaration: the frame objects first, then the
  // render context, and the window last, even when an ASSERT leaves early.
  CTqnPtr<IRenderContext> rc;
  ASSERT_EQ(CreateRenderContextWin(win.window, &r, false, rc.Receive()), PELAM_OK);
  gpu::clear_injections();
  CTqnPtr<IRenderContextWin> rcw;
  ASSERT_EQ(QueryInterfaceAs(rc.get(), rcw.Receive()), PELAM_OK);
  CTqnPtr<IVideoFrameAllocator> alloc;
  CreateVideoFrameAllocator(16, alloc.Receive());
  CTqnPtr<IVideoFrame> f;
  alloc->Alloc(uint32_t(VideoFormatFrameBytes(VIDEO_FORMAT_I420, 16, 16)), f.Receive());
  const VideoFormat vf{VIDEO_FORMAT_I420, 0, 16, 16};
  f->SetFormat(&vf);
  f->SetLength(uint32_t(VideoFormatFrameBytes(VIDEO_FORMAT_I420, 16, 16)));
  uint8_t* bytes = nullptr;
  ASSERT_EQ(f->GetData(&bytes), PELAM_OK);
  // The 384 bytes of a 16 x 16 I420 frame: 256 luma bytes of 180, then 128 neutral chroma bytes.
  std::memset(bytes, 180, 16 * 16);
  std::memset(bytes + 16 * 16, 128, 16 * 16 / 2);
  CTqnPtr<IRenderFrame> frame;
  ASSERT_EQ(rc->CreateFrameObj(frame.Receive()), PELAM_OK);
  const PelamRect src{0, 0, 16, 16}, dst{0, 0, 32, 32};
  // Draws one frame and compares EndDraw with the expected answer; pixels are checked only on
  // success. An ASSERT in here leaves just the lambda, so the test goes on with its next step.
  auto drawn = [&](HRESULT want) {
    ASSERT_EQ(frame->SetFrame(f.get(), nullptr, false, false, &src, &dst), PELAM_OK);
    ASSERT_GT(rc->BeginDraw(), 0);
    frame->Draw();
    EXPECT_EQ(rc->EndDraw(), want);
    if (want == PELAM_OK) {
      EXPECT_NEAR(Channel(win.Pixels()[10 * 64 + 10], 1), 191, 2);  // limited range: (180 - 16) x 1.164
    }
  };
  drawn(PELAM_OK);
  // A resize: a plain device resets only once the frames' default-pool textures are gone.
  const PelamRect bigger{0, 0, 64, 48};
  EXPECT_EQ(rc->Resize(&bigger), PELAM_OK);
  drawn(PELAM_OK);
  int accelerated = 0;
  rcw->IsAccelerated(&accelerated);
  EXPECT_EQ(accelerated, 1);
  int state = -1;
  if (!Ex()) {
    // Lost, then ready for a reset: the restore resets the device around the frames.
    gpu::inject_call_result("Present", gpu::d3derr_devicelost);
    drawn(1);
    // DEVICELOST means the device cannot be reset yet, so the state is 1. DEVICENOTRESET means it
    // can, and RestoreDevice asks again itself before it acts on that.
    gpu::inject_call_result("TestCooperativeLevel", gpu::d3derr_devicelost);
    rcw->GetDeviceState(&state);
    EXPECT_EQ(state, 1);
    gpu::inject_call_result("TestCooperativeLevel", gpu::d3derr_devicenotreset);
    EXPECT_EQ(rcw->RestoreDevice(), PELAM_OK);
  } else {
    gpu::inject_call_result("PresentEx", gpu::s_present_occluded);
    drawn(1);
    gpu::inject_call_result("CheckDeviceState", gpu::s_present_occluded);
    // PELAM_S_FALSE says that nothing could be restored yet and the caller should try again; the
    // context is kept.
    EXPECT_EQ(rcw->RestoreDevice(), PELAM_S_FALSE);
    gpu::inject_call_result("CheckDeviceState", gpu::s_present_mode_changed);
    EXPECT_EQ(rcw->RestoreDevice(), PELAM_OK);  // reset
    drawn(PELAM_OK);
    gpu::inject_call_result("PresentEx", gpu::d3derr_devicehung);
    drawn(1);
    gpu::inject_call_result("CheckDeviceState", gpu::d3derr_devicehung);
    EXPECT_EQ(rcw->RestoreDevice(), PELAM_OK);  // a new device
  }
  drawn(PELAM_OK);
  // After each of these repairs the context must still be accelerated. A restore that gave up and
  // took GDI would draw the right pixels too, so the picture alone would not reveal it.
  rcw->IsAccelerated(&accelerated);
  EXPECT_EQ(accelerated, 1);
  // A failure for good: state 4 and GDI.
  gpu::inject_call_result(Ex() ? "PresentEx" : "Present", gpu::d3derr_deviceremoved);
  drawn(PELAM_E_FAIL);
  EXPECT_EQ(rcw->RestoreDevice(), PELAM_OK);
  rcw->IsAccelerated(&accelerated);
  EXPECT_EQ(accelerated, 0);
  // The same frame object, now on GDI, must give 191 within 2 as it did on Direct3D.
  drawn(PELAM_OK);
}

}  // namespace
