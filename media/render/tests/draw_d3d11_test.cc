// The Direct3D 11 drawing context and its pictures on the CPU device: colour against the GDI back
// end, crops and coordinates, the upscaler and the processing pictures, adapters and monitors,
// device loss and injected faults, accelerated pictures.
#include "media/render/draw_d3d11.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <vector>

#include "media/engine/content.h"
#include "media/engine/engine_settings.h"
#include "media/render/render_context_win.h"
#include "media/render/render_formats.h"
#include "platform/clock/clock.h"
#include "platform/module/module.h"
#include "media/render/tests/draw_test_support.h"
#include "media/render/tests/gdi_test_window.h"
#include "platform/gpu/gpu.h"
#include "platform/win/win.h"
#include "platform/win/win_testing.h"

using namespace Pelam;
using namespace Pelam::draw_test;
namespace gpu = plat::gpu;
namespace pw = plat::win;

namespace {

// The device registration, injections, adapters and monitors are global to the process, so the
// fixture sets up what each test needs and puts the shared state back afterwards.
class D3d11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    gpu::register_cpu_device();
    gpu::clear_injections();
  }
  // GoogleTest runs this after a failed ASSERT too, so a test that returns early does not hand its
  // scripted adapters or faults to the next one.
  void TearDown() override {
    gpu::clear_injections();
    gpu::set_adapters_for_testing({});
    // The machine's one monitor, as plat::win starts.
    pw::monitor_info primary;
    primary.monitor = pw::rect{0, 0, 1920, 1080};
    primary.work = pw::rect{0, 0, 1920, 1040};
    primary.primary = true;
    pw::set_monitors_for_testing({primary});
  }
};

TEST_F(D3d11Test, EveryLayoutMatchesGdi) {
  CheckEveryLayoutMatchesGdi(&CDrawCtx_D3d11::Create, "d3d11 vs gdi");
}

TEST_F(D3d11Test, WhiteInBothRangesAndPackedLayoutsAgree) {
  const PelamRect one{0, 0, 2, 2};
  D3dWindow w(2, 2);
  ASSERT_EQ(w.Create(), PELAM_OK);
  // Full range (1, 0.5, 0.5) and limited range (235, 128, 128) are white.
  const std::vector<uint8_t> full = {255, 255, 255, 255, 128, 128};
  // The third argument is the range: 0 goes with the full-range bytes and 2 with the limited ones.
  // A 2 x 2 I420 frame is four luma bytes and one byte each of U and V.
  DrawOnce(w.ctx, kDrawI420, 0, 2, 2, one, one, one, full);
  // The small excess of 128 over the exact midpoint pulls green down by a fraction of a level, so
  // 254 is accepted beside 255.
  for (uint32_t p : w.Pixels())
    for (int c = 0; c < 3; ++c) EXPECT_GE(Channel(p, c), 254);  // 128 is 0.502, not 0.5
  const std::vector<uint8_t> limited = {235, 235, 235, 235, 128, 128};
  DrawOnce(w.ctx, kDrawI420, 2, 2, 2, one, one, one, limited);
  for (uint32_t p : w.Pixels())
    for (int c = 0; c < 3; ++c) EXPECT_GE(Channel(p, c), 254);
  // The same frame as YUY2 and as UYVY.
  for (bool lim : {false, true}) {
    const std::vector<uint8_t> yuy2 = MakeFrame(kDrawYuy2, lim), uyvy = MakeFrame(kDrawUyvy, lim);
    const PelamRect all{0, 0, kW, kH};
    D3dWindow a(kW, kH), b(kW, kH);
    ASSERT_EQ(a.Create(), PELAM_OK);
    ASSERT_EQ(b.Create(), PELAM_OK);
    DrawOnce(a.ctx, kDrawYuy2, lim ? 2 : 0, kW, kH, all, all, all, yuy2);
    DrawOnce(b.ctx, kDrawUyvy, lim ? 2 : 0, kW, kH, all, all, all, uyvy);
    // Compared without tolerance, because the two layouts hold the same samples and differ only in
    // the order of the bytes.
    EXPECT_EQ(a.Pixels(), b.Pixels());
  }
}

TEST_F(D3d11Test, OnlyArgbIsBlended) {
  // Half-transparent premultiplied white over the black back buffer gives grey; the same bytes as
  // RGB32 give the colour itself.
  const PelamRect r{0, 0, 4, 4};
  std::vector<uint8_t> px(4 * 4 * 4);
  // With premultiplied blending over black each channel becomes 128 + 0 * 127 / 255 = 128, or
  // 0x80.
  for (size_t i = 0; i < px.size(); i += 4) px[i] = px[i + 1] = px[i + 2] = px[i + 3] = 128;
  D3dWindow w(4, 4);
  ASSERT_EQ(w.Create(), PELAM_OK);
  DrawOnce(w.ctx, kDrawArgb32, 0, 4, 4, r, r, r, px);
  for (uint32_t p : w.Pixels()) EXPECT_EQ(p, 0x808080u);
  // Colour stays at 128 while alpha drops to 0. A blend that multiplied the colour by its alpha
  // would turn this black, so the next check shows that the source is added unscaled.
  for (size_t i = 0; i < px.size(); i += 4) px[i + 3] = 0;
  DrawOnce(w.ctx, kDrawArgb32, 0, 4, 4, r, r, r, px);
  for (uint32_t p : w.Pixels()) EXPECT_EQ(p, 0x808080u);  // alpha 0: added over black
  DrawOnce(w.ctx, kDrawRgb32, 0, 4, 4, r, r, r, px);
  for (uint32_t p : w.Pixels()) EXPECT_EQ(p, 0x808080u);
}

TEST_F(D3d11Test, CropsAndRotation) {
  // An I420 crop with odd origin: the picture shows exactly the cropped luma.
  const int W = 110, H = 60;
  // Everything starts at 128, which leaves the chroma planes neutral; only the luma part is
  // overwritten below, so the picture is grey.
  std::vector<uint8_t> frame(size_t(W) * H * 3 / 2, 128);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) frame[size_t(y) * W + x] = uint8_t(16 + (x * 7 + y * 13) % 200);
  // Rectangles are origin and size: this one covers columns 3 to 103 and rows 5 to 55. The odd
  // origin falls between chroma samples, which is the case at risk of being rounded to an even
  // pixel.
  const PelamRect crop{3, 5, 101, 51};
  // The source rectangle counts from the crop's corner and not from the frame's, so it starts at
  // 0, 0.
  const PelamRect src{0, 0, 101, 51};
  D3dWindow w(101, 51);
  ASSERT_EQ(w.Create(), PELAM_OK);
  DrawOnce(w.ctx, kDrawI420, 0, W, H, crop, src, src, frame);
  const std::vector<uint32_t> px = w.Pixels();
  for (int y = 0; y < 51; ++y)
    for (int x = 0; x < 101; ++x) {
      // Luma steps by 7 per column and 13 per row, wrapping at 200, so a crop off by a single
      // column or row misses the expected value by far more than the tolerance of 1. With neutral
      // chroma the green channel follows luma.
      const int want = frame[size_t(y + 5) * W + x + 3];
      ASSERT_NEAR(Channel(px[size_t(y) * 101 + x], 1), want, 1) << x << "," << y;
    }

  // A fatal assertion inside a helper only leaves the helper; this wrapper ends the test as well.
  ASSERT_NO_FATAL_FAILURE(CheckOddCropsKeepTheirOrigin(&CDrawCtx_D3d11::Create, W, H));

  // Rotation 1: the source's bottom-left corner lands at the target's top-left.
  std::vector<uint8_t> rgb(4 * 2 * 4, 0);
  // Writes the red byte of a BGRX pixel. Each corner gets its own value, so every wrong turn or
  // mirroring puts a different number in at least one corner.
  auto put = [&](int x, int y, uint8_t v) { rgb[(size_t(y) * 4 + x) * 4 + 2] = v; };
  put(0, 0, 10), put(3, 0, 20), put(0, 1, 30), put(3, 1, 40);
  // The target is 2 x 4 for a 4 x 2 source, since a quarter turn swaps the sides. The scale stays
  // 1:1, which allows exact comparisons.
  const PelamRect rc{0, 0, 4, 2}, rd{0, 0, 2, 4};
  D3dWindow rw(2, 4);
  ASSERT_EQ(rw.Create(), PELAM_OK);
  IDrawPicture* pic = nullptr;
  const uint32_t size[2] = {4, 2};
  ASSERT_EQ(rw.ctx->CreatePicture(kDrawRgb32, 0, size, &rc, 0, 0, &pic), PELAM_OK);
  pic->SetData(rgb.data());
  pic->SetPlacement(&rc, 1, false, false, 255, &rd);
  rw.ctx->BeginDraw();
  pic->Draw();
  rw.ctx->EndDraw();
  pic->Release();
  const std::vector<uint32_t> rp = rw.Pixels();
  EXPECT_EQ(Channel(rp[0], 2), 30);           // top-left: source bottom-left
  EXPECT_EQ(Channel(rp[1], 2), 10);           // top-right: source top-left
  EXPECT_EQ(Channel(rp[3 * 2 + 0], 2), 40);   // bottom-left: source bottom-right
  EXPECT_EQ(Channel(rp[3 * 2 + 1], 2), 20);   // bottom-right: source top-right
}

// A context with the upscaler allowed by the settings default (Windows 10).
void RunUpscale(bool computeShader) {
  // Refusing the compute shader leaves the pixel-shader passes as the remaining way to upscale. It
  // is scripted before the helper runs, so that the context made there already meets the refusal.
  if (!computeShader) gpu::inject_call_result("CreateComputeShader", gpu::e_invalidarg);
  CheckUpscalerRunsOnlyWhenAllowedAndNeeded(&CDrawCtx_D3d11::Create, &D3d11UpscaleRunsForTesting);
}

TEST_F(D3d11Test, UpscalerRunsOnlyWhenAllowedAndNeeded) {
  {
    SCOPED_TRACE("compute");
    // The compute run goes first: nothing is cleared between the two blocks, and only the second
    // scripts a failure.
    RunUpscale(true);
  }
  {
    SCOPED_TRACE("pixel-shader passes");
    RunUpscale(false);
  }
}

TEST_F(D3d11Test, UpscalerSizeLimit) {
  // 960 x 540 is the largest source; 961 x 540 draws the plain way.
  D3dWindow win(8, 8);
  ASSERT_EQ(win.Create(), PELAM_OK);
  // The second frame is 962 wide so that its halved chroma has a whole width; the odd 961 is only
  // the width of the source rectangle.
  for (int w : {960, 962}) {
    IDrawPicture* pic = nullptr;
    const uint32_t size[2] = {uint32_t(w), 540};
    // The target asks for an exact doubling of the 960 x 540 source. It is far larger than the 8 x
    // 8 window, which does no harm because the test reads the run counter and no pixels.
    const PelamRect all{0, 0, w, 540}, src{0, 0, w == 960 ? 960 : 961, 540}, dst{0, 0, 1920, 1080};
    ASSERT_EQ(win.ctx->CreatePicture(kDrawI420, 0, size, &all, 1, kProcessDcc, &pic), PELAM_OK);
    std::vector<uint8_t> frame(size_t(w) * 540 * 3 / 2, 100);
    // Flags, range and processing are the same for both widths, so the source size alone decides
    // the outcome.
    pic->SetFlags(8);
    pic->SetData(frame.data());
    pic->SetPlacement(&src, 0, false, false, 255, &dst);
    win.ctx->BeginDraw();
    pic->Draw();
    win.ctx->EndDraw();
    // The counter belongs to the picture, so it must be read before the release.
    EXPECT_EQ(D3d11UpscaleRunsForTesting(pic), w == 960 ? 1 : 0) << w;
    pic->Release();
  }
}

TEST_F(D3d11Test, CubicBlitAtRatiosBetweenOneAndFour) {
  D3dWindow win(64, 64);
  ASSERT_EQ(win.Create(), PELAM_OK);
  CheckCubicBlitAtRatiosBetweenOneAndFour(win, &D3d11UsesCubicForTesting);
}

TEST_F(D3d11Test, ProcessingOnRotatedPictures) {
  D3dWindow win(8, 16);
  ASSERT_EQ(win.Create(), PELAM_OK);
  for (int processing : {kProcessMipmap, kProcessCubic, kProcessMipmapCubic}) CheckRotatedProcessing(win, processing);
}

TEST_F(D3d11Test, PictureArgumentsAndFillColor) {
  D3dWindow win(8, 8);
  ASSERT_EQ(win.Create(), PELAM_OK);
  const uint32_t size[2] = {8, 8};
  const PelamRect all{0, 0, 8, 8};
  IDrawPicture* pic = nullptr;
  // Each refused call has one bad value among otherwise accepted ones: layout 0, layout 11,
  // processing 5, and 2 as the fifth argument.
  EXPECT_EQ(win.ctx->CreatePicture(0, 0, size, &all, 0, 0, &pic), PELAM_E_INVALIDARG);
  EXPECT_EQ(win.ctx->CreatePicture(11, 0, size, &all, 0, 0, &pic), PELAM_E_INVALIDARG);
  EXPECT_EQ(win.ctx->CreatePicture(1, 0, size, &all, 0, 5, &pic), PELAM_E_INVALIDARG);
  EXPECT_EQ(win.ctx->CreatePicture(1, 0, size, &all, 2, 0, &pic), PELAM_E_INVALIDARG);
  // The pointer has been null since its declaration, so one check after the four calls shows that
  // none of them left a picture behind.
  EXPECT_EQ(pic, nullptr);
  IDrawContextAccel* accel = win.As<IDrawContextAccel>();
  ASSERT_NE(accel, nullptr);
  // Accelerated pictures do not take I420; RGB32 and NV12 are the layouts created this way further
  // down.
  EXPECT_EQ(accel->CreateAccelPicture(kDrawI420, 0, size, &all, 0, &pic), PELAM_E_INVALIDARG);
  accel->Release();
  // NV12 with request 1 is a plain NV12 picture.
  ASSERT_EQ(win.ctx->CreatePicture(kDrawNv12, 0, size, &all, 0, kProcessDcc, &pic), PELAM_OK);
  // -1 says that the picture has no upscaler at all, unlike 0, which means that it has one that
  // has not run.
  EXPECT_EQ(D3d11UpscaleRunsForTesting(pic), -1);
  pic->Release();
  // FillColor changes nothing on Direct3D 11.
  win.ctx->BeginDraw();
  const PelamColor red{255, 0, 0, 255};
  win.ctx->FillColor(&all, &red);
  // The ignored fill is not an error: the frame ends normally and stays black.
  EXPECT_EQ(win.ctx->EndDraw(), PELAM_OK);
  for (uint32_t p : win.Pixels()) EXPECT_EQ(p, 0u);
}

TEST_F(D3d11Test, BasicRenderDriverIsRefused) {
  TwoMonitors();
  // Matched: the window's monitor belongs to the Basic Render Driver.
  gpu::set_adapters_for_testing({Adapter("Basic Render", 0x1414, 0x8C, 7, {1, 2})});
  {
    D3dWindow w(64, 64);
    EXPECT_EQ(w.Create(), PELAM_E_FAIL);
    EXPECT_EQ(w.ctx, nullptr);
  }
  // Default adapter: no adapter shows the monitor, the device's own adapter is the driver.
  gpu::set_adapters_for_testing({Adapter("Basic Render", 0x1414, 0x8C, 7, {})});
  {
    // No monitor match is possible here, so the refusal has to come from looking at the adapter
    // the default device ended up on.
    D3dWindow w(64, 64);
    EXPECT_EQ(w.Create(), PELAM_E_FAIL);
  }
  // Another adapter with no monitor: the device on the default adapter.
  gpu::set_adapters_for_testing({Adapter("Card", 0x1002, 0x1234, 0x500000001ull, {})});
  {
    D3dWindow w(64, 64);
    ASSERT_EQ(w.Create(), PELAM_OK);
    auto* d3d = static_cast<CDrawCtx_D3d11*>(w.ctx);
    // The adapter lists no monitor, so the window cannot be matched to it and the context falls
    // back to the default one. An adapter that lists the window's monitor gives false, as the next
    // test shows.
    EXPECT_TRUE(d3d->OnDefaultAdapter());
  }
}

TEST_F(D3d11Test, FeatureLevelRetryAndAdapterLuid) {
  TwoMonitors();
  gpu::adapter_config a = Adapter("Card", 0x1002, 0x1234, 0x500000009ull, {1, 2});
  // The first attempt, which asks for level 11.1, is turned down. Creation must try again without
  // it, and so the device reports 11.0.
  a.refuses_level_11_1 = true;
  gpu::set_adapters_for_testing({a});
  D3dWindow w(64, 64);
  ASSERT_EQ(w.Create(), PELAM_OK);
  auto* d3d = static_cast<CDrawCtx_D3d11*>(w.ctx);
  EXPECT_FALSE(d3d->OnDefaultAdapter());
  EXPECT_EQ(d3d->Device()->feature_level(), gpu::d3d_feature_level_11_0);
  IDrawContextAccel* accel = w.As<IDrawContextAccel>();
  int high = 0;
  uint32_t low = 0;
  ASSERT_EQ(accel->GetAdapterLuid(&high, &low), PELAM_OK);
  // The 64-bit identifier 0x500000009 is split into its upper half, 5, and its lower half, 9.
  EXPECT_EQ(high, 5);
  EXPECT_EQ(low, 9u);
  accel->Release();
}

TEST_F(D3d11Test, OcclusionAndMovesToAnotherAdapter) {
  TwoMonitors();
  gpu::set_adapters_for_testing(
      {Adapter("Left", 0x1002, 1, 0x100000001ull, {1}), Adapter("Right", 0x10DE, 2, 0x200000002ull, {2})});
  // At (10, 10) the window lies on monitor 1, so the context starts on the Left adapter.
  D3dWindow w(64, 64, 10, 10);
  ASSERT_EQ(w.Create(), PELAM_OK);
  IDrawContextD3d11* d11 = w.As<IDrawContextD3d11>();
  ASSERT_NE(d11, nullptr);
  int state = -1;
  // Occluded: EndDraw answers 1 and the state stays 1 until a test present succeeds.
  gpu::inject_call_result("Present", gpu::dxgi_status_occluded, 2);
  w.ctx->BeginDraw();
  // Uses up the first of the two scripted occluded results.
  EXPECT_EQ(w.ctx->EndDraw(), 1);
  // The state query makes a test present of its own, which takes the second occluded result, so
  // the answer is still 1.
  EXPECT_EQ(d11->GetDeviceState(&state), 1);
  w.ctx->BeginDraw();
  // No scripted result is left, yet the answer is 1: the context remembers that it was occluded
  // and waits for a test present, which the next query makes with success.
  EXPECT_EQ(w.ctx->EndDraw(), 1);
  EXPECT_EQ(d11->GetDeviceState(&state), 0);
  w.ctx->BeginDraw();
  EXPECT_EQ(w.ctx->EndDraw(), PELAM_OK);

  // Moved onto the other adapter's monitor: 1, then state 2 and a recreate onto that adapter.
  ASSERT_TRUE(pw::move_window(w.window, 900, 10, 64, 64, false));
  w.ctx->BeginDraw();
  EXPECT_EQ(w.ctx->EndDraw(), 1);
  // State 2 means that the device works but belongs to the wrong adapter; unlike state 3, it can
  // be cured by a recreate.
  EXPECT_EQ(d11->GetDeviceState(&state), 2);
  EXPECT_EQ(state, 2);
  EXPECT_EQ(d11->Recreate(), 1);
  IDrawContextAccel* accel = w.As<IDrawContextAccel>();
  int high = 0;
  uint32_t low = 0;
  ASSERT_EQ(accel->GetAdapterLuid(&high, &low), PELAM_OK);
  // The upper half of Right's identifier, 0x200000002, which shows that the new device really sits
  // on the other adapter.
  EXPECT_EQ(high, 2);
  accel->Release();
  w.ctx->BeginDraw();
  EXPECT_EQ(w.ctx->EndDraw(), PELAM_OK);
  EXPECT_EQ(d11->GetDeviceState(&state), 0);

  // Off every monitor: cannot draw now.
  ASSERT_TRUE(pw::move_window(w.window, 5000, 5000, 64, 64, false));
  // The same answer as for an occluded window: drawing is pointless for now, but the device is not
  // lost.
  EXPECT_EQ(d11->GetDeviceState(&state), 1);
  d11->Release();
}

TEST_F(D3d11Test, RemovalIsFinal) {
  D3dWindow w(16, 16);
  ASSERT_EQ(w.Create(), PELAM_OK);
  IDrawContextD3d11* d11 = w.As<IDrawContextD3d11>();
  auto* d3d = static_cast<CDrawCtx_D3d11*>(w.ctx);
  const uint32_t size[2] = {16, 16};
  const PelamRect all{0, 0, 16, 16};
  IDrawPicture* pic = nullptr;
  ASSERT_EQ(w.ctx->CreatePicture(kDrawRgb32, 0, size, &all, 0, 0, &pic), PELAM_OK);
  std::vector<uint8_t> white(16 * 16 * 4, 255);
  pic->SetData(white.data());
  pic->SetPlacement(&all, 0, false, false, 255, &all);
  // The picture already has its data and placement, so the removal is first noticed while a frame
  // is being drawn.
  d3d->Device()->inject_device_removed(gpu::dxgi_error_device_hung);
  w.ctx->BeginDraw();
  pic->Draw();
  EXPECT_EQ(w.ctx->EndDraw(), PELAM_E_FAIL);
  int state = 0;
  EXPECT_EQ(d11->GetDeviceState(&state), 3);
  // The failure must not wear off: later frames fail as well, even without a new error from the
  // device.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(w.ctx->EndDraw(), PELAM_E_FAIL);
  // Recreate answers 0 and refuses, where it answers 1 after a move to another adapter. The owner
  // has to build a new context instead.
  EXPECT_EQ(d11->Recreate(), 0);
  // Once lost nothing touches the device: a scripted fault in the upload is never reached.
  gpu::inject_call_fault("Map");
  gpu::inject_call_fault("UpdateSubresource");
  pic->SetData(white.data());
  pic->SetPlacement(&all, 0, false, false, 255, &all);
  pic->Draw();
  IDrawPicture* late = nullptr;
  // Creation still succeeds on a lost context, so a caller that has not yet seen the loss gets a
  // picture it can use and release as usual.
  ASSERT_EQ(w.ctx->CreatePicture(kDrawI420, 0, size, &all, 0, 0, &late), PELAM_OK);
  late->Release();
  pic->Release();
  d11->Release();
}

TEST_F(D3d11Test, InjectedFaults) {
  // In creation: the factory answers failure and keeps nothing.
  for (const char* call : {"CreateSwapChain", "D3D11CreateDevice", "CreatePixelShader", "CreateBuffer",
                           "CreateRenderTargetView", "CreateDXGIFactory"}) {
    SCOPED_TRACE(call);
    gpu::inject_call_fault(call);
    D3dWindow w(16, 16);
    EXPECT_EQ(w.Create(), PELAM_E_FAIL);
    EXPECT_EQ(w.ctx, nullptr);
    // Cleared so that the second attempt fails through the returned error code alone. A fault
    // inside the call and an ordinary error result take different paths but must end in the same
    // answer.
    gpu::clear_injections();
    gpu::inject_call_result(call, gpu::e_outofmemory);
    // The same window is used again, which works only because the first failure left no context or
    // swap chain behind on it.
    EXPECT_EQ(w.Create(), PELAM_E_FAIL);
    gpu::clear_injections();
  }
  // In drawing, upload or binding: the context is lost.
  for (const char* call : {"Draw", "PSSetShaderResources", "UpdateSubresource"}) {
    SCOPED_TRACE(call);
    D3dWindow w(16, 16);
    ASSERT_EQ(w.Create(), PELAM_OK);
    const uint32_t size[2] = {16, 16};
    const PelamRect all{0, 0, 16, 16};
    IDrawPicture* pic = nullptr;
    ASSERT_EQ(w.ctx->CreatePicture(kDrawI420, 0, size, &all, 0, 0, &pic), PELAM_OK);
    std::vector<uint8_t> frame(16 * 16 * 3 / 2, 100);
    pic->SetData(frame.data());
    // Scripted only after creation and SetData have succeeded, so the fault strikes in the
    // placement or the drawing below.
    gpu::inject_call_fault(call);
    pic->SetPlacement(&all, 0, false, false, 255, &all);
    w.ctx->BeginDraw();
    pic->Draw();
    EXPECT_EQ(w.ctx->EndDraw(), PELAM_E_FAIL);
    pic->Release();
    gpu::clear_injections();
  }
  // In a guarded release: ignored, and nothing leaks.
  {
    D3dWindow w(16, 16);
    ASSERT_EQ(w.Create(), PELAM_OK);
    const uint32_t size[2] = {16, 16};
    const PelamRect all{0, 0, 16, 16};
    IDrawPicture* pic = nullptr;
    ASSERT_EQ(w.ctx->CreatePicture(kDrawI420, 0, size, &all, 1, kProcessDcc, &pic), PELAM_OK);
    // The count of 100 makes a whole series of releases fault, not just the first one. The script
    // stays active through the Recreate below, so the releases made there are covered too.
    gpu::inject_call_fault("Release", 100);
    pic->Release();
    IDrawContextD3d11* d11 = w.As<IDrawContextD3d11>();
    EXPECT_EQ(d11->Recreate(), 1);
    d11->Release();
    gpu::clear_injections();
    w.ctx->BeginDraw();
    // A normal frame after the faulty releases proves that the context was not marked as lost.
    EXPECT_EQ(w.ctx->EndDraw(), PELAM_OK);
  }
  // In the test present of GetDeviceState: state 3 without the lost flag.
  {
    D3dWindow w(16, 16);
    ASSERT_EQ(w.Create(), PELAM_OK);
    IDrawContextD3d11* d11 = w.As<IDrawContextD3d11>();
    // The context must first be occluded, since that is what makes the state query try a test
    // present; the fault scripted below then lands in that present and not in a frame.
    gpu::inject_call_result("Present", gpu::dxgi_status_occluded);
    w.ctx->BeginDraw();
    EXPECT_EQ(w.ctx->EndDraw(), 1);
    gpu::inject_call_fault("Present");
    int state = 0;
    EXPECT_EQ(d11->GetDeviceState(&state), 3);
    // Here state 3 is only the answer to this query. After a removal the same number comes with a
    // context that stays lost.
    EXPECT_FALSE(static_cast<CDrawCtx_D3d11*>(w.ctx)->IsLost());
    d11->Release();
  }
}

TEST_F(D3d11Test, AcceleratedPicturesShowTheSharedTextures) {
  // The first window shows the shared texture, and the second draws the same bytes through an
  // ordinary upload as the reference.
  D3dWindow w(32, 16), ref(32, 16);
  ASSERT_EQ(w.Create(), PELAM_OK);
  ASSERT_EQ(ref.Create(), PELAM_OK);
  // The decoder's device on the renderer's adapter.
  gpu::dxgi_factory* factory = nullptr;
  ASSERT_EQ(gpu::create_dxgi_factory(&factory), gpu::s_ok);
  gpu::dxgi_adapter* adapter = nullptr;
  ASSERT_EQ(factory->enum_adapters(0, &adapter), gpu::s_ok);
  gpu::d3d11_device* decoder = nullptr;
  gpu::d3d11_device_context* dc = nullptr;
  // Direct3D 11 requires the unknown driver type when an adapter is passed; a hardware type
  // together with an adapter is refused.
  ASSERT_EQ(gpu::d3d11_create_device(adapter, gpu::d3d_driver_type_unknown, 0, nullptr, 0, &decoder, nullptr, &dc),
            gpu::s_ok);
  IDrawContextAccel* accel = w.As<IDrawContextAccel>();
  int high = 0;
  uint32_t low = 0;
  ASSERT_EQ(accel->GetAdapterLuid(&high, &low), PELAM_OK);
  // A shared texture can be opened only on the adapter that made it, so both devices must report
  // the same identifier. The upper half is made unsigned before it is widened, to keep a negative
  // value from spreading its sign bits.
  EXPECT_EQ((uint64_t(uint32_t(high)) << 32 | low), decoder->luid());

  const uint32_t size[2] = {32, 16};
  const PelamRect all{0, 0, 32, 16};
  for (int layout : {kDrawRgb32, kDrawNv12}) {
    SCOPED_TRACE(layout);
    // 2048 bytes for RGB32, or 768 for NV12: 512 of luma followed by 256 of interleaved chroma.
    std::vector<uint8_t> pixels(layout == kDrawRgb32 ? 32 * 16 * 4 : 32 * 16 * 3 / 2);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(40 + (i * 37) % 170);
    gpu::texture2d_desc d;
    d.width = 32;
    d.height = 16;
    d.format = layout == kDrawRgb32 ? gpu::dxgi_format_b8g8r8a8_unorm : gpu::dxgi_format_nv12;
    // Without the shared flag the texture has no handle to give out.
    d.misc_flags = gpu::d3d11_resource_misc_shared;
    // The pitch is in bytes: 128 for RGB32, and 32 for NV12, where the chroma rows have the same
    // length as the luma rows.
    gpu::subresource_data init{pixels.data(), layout == kDrawRgb32 ? 32u * 4 : 32u};
    gpu::d3d11_texture2d* shared = nullptr;
    ASSERT_EQ(decoder->create_texture2d(d, &init, &shared), gpu::s_ok);
    uint32_t handle = 0;
    ASSERT_EQ(shared->get_shared_handle(&handle), gpu::s_ok);

    IDrawPicture* pic = nullptr;
    ASSERT_EQ(accel->CreateAccelPicture(layout, 0, size, &all, 0, &pic), PELAM_OK);
    // For an accelerated picture the pointer argument carries the handle's value itself and is not
    // the address of any pixels.
    pic->SetData(reinterpret_cast<const void*>(uintptr_t(handle)));
    pic->SetPlacement(&all, 0, false, false, 255, &all);
    w.ctx->BeginDraw();
    pic->Draw();
    ASSERT_EQ(w.ctx->EndDraw(), PELAM_OK);
    DrawOnce(ref.ctx, layout, 0, 32, 16, all, all, all, pixels);
    EXPECT_EQ(w.Pixels(), ref.Pixels());
    // A handle that cannot be opened keeps the previous picture.
    const std::vector<uint32_t> before = w.Pixels();
    // An offset of 4096 leaves the handles issued here, so opening it fails. The frame must still
    // end normally and show the old texture, not black.
    pic->SetData(reinterpret_cast<const void*>(uintptr_t(handle + 4096)));
    w.ctx->BeginDraw();
    pic->Draw();
    ASSERT_EQ(w.ctx->EndDraw(), PELAM_OK);
    EXPECT_EQ(w.Pixels(), before);
    pic->Release();
    shared->release();
  }
  accel->Release();
  dc->release();
  decoder->release();
  adapter->release();
  factory->release();
}

}  // namespace

namespace {

TEST_F(D3d11Test, ShaderMonitorSwitchesTheUpscalerOffForGood) {
  // Installed before the window, because the monitor reads the counter frequency in its
  // constructor; the frequency and the later counter values must come from the same clock.
  plat::clock::fake_clock clock;
  D3dWindow win(64, 64);
  ASSERT_EQ(win.Create(), PELAM_OK);
  // Every upscaler dispatch takes 40 ms of the fake clock: too slow.
  gpu::set_call_hook_for_testing([&](const char* call) {
    // Time moves only when the upscaler dispatches, so its frames last at least 40 ms against a
    // limit of 25, and plain frames take none.
    if (std::strcmp(call, "Dispatch") == 0) clock.advance_ms(40);
  });
  const uint32_t size[2] = {16, 16};
  const PelamRect all{0, 0, 16, 16}, dst{0, 0, 64, 64};
  std::vector<uint8_t> frame(16 * 16 * 3 / 2, 120);
  IDrawPicture* pic = nullptr;
  ASSERT_EQ(win.ctx->CreatePicture(kDrawI420, 0, size, &all, 1, kProcessDcc, &pic), PELAM_OK);
  pic->SetFlags(8);
  pic->SetPlacement(&all, 0, false, false, 255, &dst);
  // The average starts at the first frame's time and stays above the limit, so each upscaled frame
  // counts as slow. The 30th reaches the limit of 30 and sets the verdict to 0, and the last ten
  // frames are drawn without the upscaler.
  for (int i = 0; i < 40; ++i) {
    pic->SetData(frame.data());
    win.ctx->BeginDraw();
    pic->Draw();
    ASSERT_EQ(win.ctx->EndDraw(), PELAM_OK);
  }
  // The hook holds a reference to the local clock, so it must be gone before the clock is.
  gpu::set_call_hook_for_testing(nullptr);
  EXPECT_EQ(static_cast<CDrawCtx_D3d11*>(win.ctx)->Monitor().GetVerdict(), 0);
  EXPECT_EQ(D3d11UpscaleRunsForTesting(pic), 30);  // plain draws from the 31st frame on
  pic->Release();
}

TEST_F(D3d11Test, DwmapiAnswersFromTheWindowManager) {
  plat::module::module_handle m = plat::module::load("dwmapi.dll");
  ASSERT_NE(m, nullptr);
  auto query = reinterpret_cast<int32_t (*)(int32_t*)>(plat::module::symbol(m, "DwmIsCompositionEnabled"));
  ASSERT_NE(query, nullptr);
  // Starts at -1, a value the query does not give, so reading 0 proves that the answer was
  // written.
  int32_t on = -1;
  EXPECT_EQ(query(&on), 0);
  EXPECT_EQ(on, 0);
  pw::set_dwm_composition_for_testing(true);
  EXPECT_EQ(query(&on), 0);
  EXPECT_EQ(on, 1);
  // Composition is a global switch that the fixture's TearDown does not touch, so the test turns
  // it off again itself.
  pw::set_dwm_composition_for_testing(false);
  plat::module::unload(m);
}

TEST_F(D3d11Test, RenderContextTakesDirect3D11AndFallsBackToGdi) {
  // The engine's settings as a machine without a settings file has them.
  std::string settings;
  ASSERT_TRUE(GetSettingsFilePath(&settings));
  // Removed before Init, so that settings left by an earlier run cannot decide which back end is
  // chosen.
  std::filesystem::remove(settings);
  ASSERT_EQ(GetContent(0)->Init(), PELAM_OK);
  D3dWindow win(32, 32);
  const PelamRect r{0, 0, 32, 32};
  IRenderContext* rc = nullptr;
  ASSERT_EQ(CreateRenderContextWin(win.window, &r, false, &rc), PELAM_OK);
  IRenderContextWin* rcw = nullptr;
  ASSERT_EQ(QueryInterfaceAs(rc, &rcw), PELAM_OK);
  int accelerated = 0;
  rcw->IsAccelerated(&accelerated);
  // 1 stands for the Direct3D 11 back end; the check after the restore expects 0 for GDI.
  EXPECT_EQ(accelerated, 1);
  IRenderColor* colour = nullptr;
  ASSERT_EQ(rc->CreateColorObj(&colour), PELAM_OK);
  const PelamColor green{0, 200, 0, 255};
  colour->SetColor(&green, &r);
  ASSERT_GT(rc->BeginDraw(), 0);
  colour->Draw();
  EXPECT_EQ(rc->EndDraw(), PELAM_OK);
  // Pixel (5, 5) lies well inside the filled area. The green of 200 is 0xC8, and an opaque fill
  // must give it exactly.
  EXPECT_EQ(win.Pixels()[5 * 32 + 5], 0x00C800u);
  // Removed: the frame fails, the state asks for a restore, and the restore takes GDI.
  gpu::inject_call_result("Present", gpu::dxgi_error_device_removed);
  ASSERT_GT(rc->BeginDraw(), 0);
  colour->Draw();
  // The removal surfaces in the present at the end of the frame, so drawing the colour before it
  // still goes through without a report.
  EXPECT_EQ(rc->EndDraw(), PELAM_E_FAIL);
  int state = 0;
  rcw->GetDeviceState(&state);
  // The render context has its own numbering: 2 here asks the owner to call RestoreDevice, while
  // the drawing context underneath answers 3 for a lost device.
  EXPECT_EQ(state, 2);
  // The restore swaps the back end inside the same render context, so the interfaces taken before
  // it remain in use below.
  EXPECT_EQ(rcw->RestoreDevice(), PELAM_OK);
  rcw->IsAccelerated(&accelerated);
  EXPECT_EQ(accelerated, 0);
  colour->SetColor(&green, &r);  // the scene object makes its picture again on its next update
  ASSERT_GT(rc->BeginDraw(), 0);
  colour->Draw();
  EXPECT_EQ(rc->EndDraw(), PELAM_OK);
  // The same colour at the same pixel, now drawn by GDI: the change of back end must not be
  // visible.
  EXPECT_EQ(win.Pixels()[5 * 32 + 5], 0x00C800u);
  colour->Release();
  rcw->Release();
  rc->Release();
  // Balances the Init above, after everything created from the render context has been released.
  GetContent(0)->Uninit();
}

}  // namespace
