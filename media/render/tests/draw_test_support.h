// What the Direct3D drawing-context tests share: a window with a context, frames of flat colour
// blocks in every layout, one-picture draws, surface comparison within +-2, scripted adapters.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "media/render/draw_d3d11.h"
#include "media/render/render_formats.h"
#include "media/render/tests/gdi_test_window.h"
#include "platform/gpu/gpu.h"
#include "platform/win/win.h"
#include "platform/win/win_testing.h"

namespace Pelam::draw_test {

namespace gpu = plat::gpu;
namespace pw = plat::win;

// A visible window for a Direct3D drawing context (Direct3D 11 unless another factory is given).
using DrawContextCreate = HRESULT (*)(pw::hwnd window, const PelamRect* rect, bool vsync, IDrawContext** out);

struct D3dWindow {
  D3dWindow(int w, int h, int x = 0, int y = 0, DrawContextCreate make = &CDrawCtx_D3d11::Create)
      : width(w), height(h), factory(make) {
    static const bool registered = [] {
      pw::wnd_class c;
      c.proc = pw::def_window_proc;
      c.class_name = L"PelamD3d11TestWindow";
      return pw::register_class(c) != 0;
    }();
    if (registered) {
      window = pw::create_window_ex(0, L"PelamD3d11TestWindow", L"", pw::WS_POPUP | pw::WS_VISIBLE, x, y, w, h, 0,
                                    nullptr, nullptr);
    }
  }
  ~D3dWindow() {
    if (ctx) ctx->Release();
    if (window) pw::destroy_window(window);
  }
  HRESULT Create(bool vsync = false) {
    const PelamRect r{0, 0, width, height};
    return factory(window, &r, vsync, &ctx);
  }
  std::vector<uint32_t> Pixels() const {
    std::vector<uint32_t> px;
    int32_t w = 0, h = 0;
    pw::window_pixels(window, &px, &w, &h);
    for (auto& p : px) p &= 0xFFFFFF;
    return px;
  }
  template <class I>
  I* As() {
    I* out = nullptr;
    QueryInterfaceAs(ctx, &out);
    return out;
  }
  int width, height;
  DrawContextCreate factory;
  pw::hwnd window = 0;
  IDrawContext* ctx = nullptr;
};

// Draws one picture over the whole window and returns the window's pixels.
inline std::vector<uint32_t> DrawOnce(IDrawContext* ctx, int layout, int colorRange, int w, int h, const PelamRect& crop,
                               const PelamRect& src, const PelamRect& dst, const std::vector<uint8_t>& frame,
                               int rotation = 0, int processing = 0) {
  IDrawPicture* pic = nullptr;
  const uint32_t size[2] = {uint32_t(w), uint32_t(h)};
  EXPECT_EQ(ctx->CreatePicture(layout, colorRange, size, &crop, 1, processing, &pic), PELAM_OK);
  if (pic == nullptr) return {};
  pic->SetData(frame.data());
  pic->SetPlacement(&src, rotation, false, false, 255, &dst);
  ctx->BeginDraw();
  pic->Draw();
  ctx->EndDraw();
  pic->Release();
  return {};
}

inline int Channel(uint32_t px, int c) { return (px >> (8 * c)) & 0xFF; }

// A frame of 4 x 3 flat blocks (16 x 16) in a layout, made here from BT.601 values.
constexpr int kW = 64, kH = 48, kBlock = 16;

inline void BlockColour(int x, int y, uint8_t rgb[3]) {
  static const uint8_t colours[12][3] = {{255, 0, 0},     {0, 255, 0},   {0, 0, 255},    {255, 255, 0},
                                         {0, 255, 255},   {255, 0, 255}, {255, 255, 255}, {0, 0, 0},
                                         {128, 128, 128}, {200, 60, 30}, {30, 100, 220},  {90, 200, 140}};
  std::memcpy(rgb, colours[(y / kBlock) * (kW / kBlock) + x / kBlock], 3);
}

inline void RgbToYuv(const uint8_t rgb[3], bool limited, uint8_t yuv[3]) {
  const double r = rgb[0], g = rgb[1], b = rgb[2];
  double y = 0.299 * r + 0.587 * g + 0.114 * b;
  double u = (b - y) / 1.772 + 128, v = (r - y) / 1.402 + 128;
  if (limited) {
    y = 16 + y * 219 / 255;
    u = 128 + (u - 128) * 224 / 255;
    v = 128 + (v - 128) * 224 / 255;
  }
  yuv[0] = uint8_t(std::lround(std::clamp(y, 0.0, 255.0)));
  yuv[1] = uint8_t(std::lround(std::clamp(u, 0.0, 255.0)));
  yuv[2] = uint8_t(std::lround(std::clamp(v, 0.0, 255.0)));
}

inline std::vector<uint8_t> MakeFrame(int layout, bool limited) {
  const size_t n = size_t(kW) * kH;
  std::vector<uint8_t> f;
  auto yuvAt = [&](int x, int y, uint8_t yuv[3]) {
    uint8_t rgb[3];
    BlockColour(x, y, rgb);
    RgbToYuv(rgb, limited, yuv);
  };
  switch (layout) {
    case kDrawRgb32:
    case kDrawArgb32:
      f.resize(n * 4);
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
          uint8_t rgb[3];
          BlockColour(x, y, rgb);
          uint8_t* d = &f[(size_t(y) * kW + x) * 4];
          d[0] = rgb[2], d[1] = rgb[1], d[2] = rgb[0], d[3] = 255;
        }
      return f;
    case kDrawRgb24:
    case kDrawRgb24BottomUp:
      f.resize(n * 3);
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
          uint8_t rgb[3];
          BlockColour(x, y, rgb);
          const int row = layout == kDrawRgb24 ? y : kH - 1 - y;
          uint8_t* d = &f[(size_t(row) * kW + x) * 3];
          d[0] = rgb[2], d[1] = rgb[1], d[2] = rgb[0];
        }
      return f;
    case kDrawI420:
    case kDrawYv12:
    case kDrawNv12: {
      f.resize(n * 3 / 2);
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
          uint8_t yuv[3];
          yuvAt(x, y, yuv);
          f[size_t(y) * kW + x] = yuv[0];
          if ((x | y) & 1) continue;
          const size_t c = size_t(y / 2) * (kW / 2) + x / 2;
          if (layout == kDrawNv12) {
            f[n + size_t(y / 2) * kW + x] = yuv[1];
            f[n + size_t(y / 2) * kW + x + 1] = yuv[2];
          } else {
            f[n + (layout == kDrawI420 ? 0 : n / 4) + c] = yuv[1];
            f[n + (layout == kDrawI420 ? n / 4 : 0) + c] = yuv[2];
          }
        }
      return f;
    }
    case kDrawYuy2:
    case kDrawUyvy:
      f.resize(n * 2);
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; x += 2) {
          uint8_t a[3], b[3];
          yuvAt(x, y, a);
          yuvAt(x + 1, y, b);
          uint8_t* d = &f[(size_t(y) * kW + x) * 2];
          if (layout == kDrawYuy2) {
            d[0] = a[0], d[1] = a[1], d[2] = b[0], d[3] = a[2];
          } else {
            d[0] = a[1], d[1] = a[0], d[2] = a[2], d[3] = b[0];
          }
        }
      return f;
    case kDrawI444:
      f.resize(n * 3);
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
          uint8_t yuv[3];
          yuvAt(x, y, yuv);
          for (int k = 0; k < 3; ++k) f[k * n + size_t(y) * kW + x] = yuv[k];
        }
      return f;
  }
  return f;
}

// Compares two surfaces within +-2 per channel; with `margin`, only pixels at least that far from
// the source's block edges (at the given scale) count.
inline int CompareSurfaces(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int w, int h, int scale,
                    int margin, const std::string& what) {
  int bad = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (margin > 0) {
        const int bx = x % (kBlock * scale), by = y % (kBlock * scale);
        if (bx < margin || by < margin || bx >= kBlock * scale - margin || by >= kBlock * scale - margin) continue;
      }
      for (int c = 0; c < 3; ++c) {
        const int d = std::abs(Channel(a[size_t(y) * w + x], c) - Channel(b[size_t(y) * w + x], c));
        if (d > 2 && bad++ < 5) ADD_FAILURE() << what << " at " << x << "," << y << " channel " << c;
      }
    }
  return bad;
}

inline gpu::adapter_config Adapter(const char* description, uint32_t vendor, uint32_t device, uint64_t luid,
                            std::vector<uintptr_t> monitors) {
  gpu::adapter_config a;
  a.desc.description = description;
  a.desc.vendor_id = vendor;
  a.desc.device_id = device;
  a.desc.luid = luid;
  a.monitors = std::move(monitors);
  return a;
}

inline void TwoMonitors() {
  pw::monitor_info a, b;
  a.monitor = a.work = pw::rect{0, 0, 800, 600};
  a.primary = true;
  b.monitor = b.work = pw::rect{800, 0, 1600, 600};
  pw::set_monitors_for_testing({a, b});
}

// A 32 x 16 RGB32 picture of four flat quadrants (red 10, 20 on top, 30, 40 below) drawn with a
// processing request, turned a quarter clockwise into 8 x 16 (a ratio of 2): the source's
// bottom-left quadrant lands top-left, and so on round.
inline void CheckRotatedProcessing(D3dWindow& w, int processing) {
  SCOPED_TRACE("processing " + std::to_string(processing));
  std::vector<uint8_t> rgb(32 * 16 * 4, 0);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 32; ++x) rgb[(size_t(y) * 32 + x) * 4 + 2] = uint8_t(10 + (x >= 16 ? 10 : 0) + (y >= 8 ? 20 : 0));
  const PelamRect all{0, 0, 32, 16}, dst{0, 0, 8, 16};
  DrawOnce(w.ctx, kDrawRgb32, 0, 32, 16, all, all, dst, rgb, 1, processing);
  const std::vector<uint32_t> px = w.Pixels();
  ASSERT_GE(px.size(), size_t(w.width) * 16);
  EXPECT_NEAR(Channel(px[0], 2), 30, 1);
  EXPECT_NEAR(Channel(px[7], 2), 10, 1);
  EXPECT_NEAR(Channel(px[size_t(15) * w.width], 2), 40, 1);
  EXPECT_NEAR(Channel(px[size_t(15) * w.width + 7], 2), 20, 1);
}

// Every layout, full and limited range, at 1:1 and 2x, drawn by a context from `factory` and by the
// GDI back end into windows 8 pixels wider than the picture: the two agree, and the bars right of
// the picture stay black.
inline void CheckEveryLayoutMatchesGdi(DrawContextCreate factory, const std::string& what) {
  const int layouts[] = {kDrawRgb32, kDrawRgb24, kDrawRgb24BottomUp, kDrawI420, kDrawYv12,
                         kDrawYuy2,  kDrawUyvy,  kDrawNv12,          kDrawI444};
  for (int scale : {1, 2}) {
    for (int layout : layouts) {
      for (bool limited : {false, true}) {
        const bool yuv = layout >= kDrawI420;
        if (!yuv && limited) continue;
        SCOPED_TRACE("layout " + std::to_string(layout) + (limited ? " limited" : " full") + " scale " +
                     std::to_string(scale));
        const std::vector<uint8_t> frame = MakeFrame(layout, limited);
        const int colorRange = limited ? 2 : 0;
        const PelamRect all{0, 0, kW, kH};
        const int ww = kW * scale + 8, wh = kH * scale;
        const PelamRect dst{0, 0, kW * scale, kH * scale};
        D3dWindow d3d(ww, wh, 0, 0, factory);
        ASSERT_EQ(d3d.Create(), PELAM_OK);
        DrawOnce(d3d.ctx, layout, colorRange, kW, kH, all, all, dst, frame);
        GdiTestWindow gdi(ww, wh);
        ASSERT_NE(gdi.ctx, nullptr);
        DrawOnce(gdi.ctx, layout, colorRange, kW, kH, all, all, dst, frame);
        const std::vector<uint32_t> a = d3d.Pixels(), b = gdi.Pixels();
        ASSERT_EQ(a.size(), size_t(ww) * wh);
        ASSERT_EQ(b.size(), a.size());
        // RGB is exact everywhere at 1:1; sampled chroma (and luma at 2x) differs at block edges.
        const int margin = (!yuv && scale == 1) ? 0 : 3;
        EXPECT_EQ(CompareSurfaces(a, b, ww, wh, scale, margin, what), 0);
        for (int y = 0; y < wh; ++y)
          for (int x = kW * scale; x < ww; ++x) ASSERT_EQ(a[size_t(y) * ww + x], 0u) << x << "," << y;
      }
    }
  }
}

// Crops of a `W` x `H` frame at odd origins: an odd-x NV12 crop does not shift the picture; a YUY2
// crop keeps an odd y.
inline void CheckOddCropsKeepTheirOrigin(DrawContextCreate factory, int W, int H) {
  for (int layout : {kDrawNv12, kDrawYuy2}) {
    SCOPED_TRACE(layout);
    std::vector<uint8_t> f(layout == kDrawNv12 ? size_t(W) * H * 3 / 2 : size_t(W) * H * 2, 128);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const uint8_t v = uint8_t(16 + (x * 5 + y * 11) % 200);
        f[layout == kDrawNv12 ? size_t(y) * W + x : (size_t(y) * W + x) * 2] = v;
      }
    const PelamRect c{7, 3, 40, 20}, s{0, 0, 40, 20};
    D3dWindow win(40, 20, 0, 0, factory);
    ASSERT_EQ(win.Create(), PELAM_OK);
    DrawOnce(win.ctx, layout, 0, W, H, c, s, s, f);
    const std::vector<uint32_t> p = win.Pixels();
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 40; ++x) {
        const int want = layout == kDrawNv12 ? f[size_t(y + 3) * W + x + 7] : f[(size_t(y + 3) * W + x + 7) * 2];
        ASSERT_NEAR(Channel(p[size_t(y) * 40 + x], 1), want, 1) << x << "," << y;
      }
  }
}

// The upscaler on a context from `factory` whose settings allow it: it runs only on a flagged
// picture drawn larger than its source, reuses its luma on a second draw, and runs again on new
// data. `upscaleRuns` reads a picture's count of upscaler runs.
inline void CheckUpscalerRunsOnlyWhenAllowedAndNeeded(DrawContextCreate factory,
                                                      int (*upscaleRuns)(IDrawPicture*)) {
  struct UpscaleCase {
    int w, h, tw, th;
    bool flag;
    int runs;
  };
  D3dWindow win(192, 108, 0, 0, factory);
  ASSERT_EQ(win.Create(), PELAM_OK);
  const UpscaleCase cases[] = {
      {96, 54, 192, 108, true, 1},   // smaller than the target, flag set
      {96, 54, 192, 108, false, 0},  // no flag
      {96, 54, 80, 45, true, 0},     // drawn smaller
      {96, 54, 96, 54, true, 0},     // same size: not smaller than the target
  };
  for (const UpscaleCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " into " + std::to_string(c.tw));
    std::vector<uint8_t> frame(size_t(c.w) * c.h * 3 / 2, 128);
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) frame[size_t(y) * c.w + x] = (x / 8 + y / 8) % 2 ? 200 : 40;
    IDrawPicture* pic = nullptr;
    const uint32_t size[2] = {uint32_t(c.w), uint32_t(c.h)};
    const PelamRect all{0, 0, c.w, c.h}, dst{0, 0, c.tw, c.th};
    ASSERT_EQ(win.ctx->CreatePicture(kDrawI420, 0, size, &all, 1, kProcessDcc, &pic), PELAM_OK);
    pic->SetFlags(c.flag ? 8 : 0);
    pic->SetData(frame.data());
    pic->SetPlacement(&all, 0, false, false, 255, &dst);
    for (int i = 0; i < 2; ++i) {  // the second draw reuses the upscaled luma
      win.ctx->BeginDraw();
      pic->Draw();
      ASSERT_EQ(win.ctx->EndDraw(), PELAM_OK);
    }
    EXPECT_EQ(upscaleRuns(pic), c.runs);
    if (c.runs) {
      // The upscaled picture still shows the checkerboard's flat squares.
      const std::vector<uint32_t> px = win.Pixels();
      EXPECT_NEAR(Channel(px[size_t(8) * 192 + 8], 1), 40, 2);
      EXPECT_NEAR(Channel(px[size_t(8) * 192 + 24], 1), 200, 2);
      pic->SetData(frame.data());
      win.ctx->BeginDraw();
      pic->Draw();
      win.ctx->EndDraw();
      EXPECT_EQ(upscaleRuns(pic), 2);  // new data: the passes run again
    }
    pic->Release();
  }
}

// Cubic blits on a 64 x 64 window: a flat RGB32 picture takes the cubic path (as `usesCubic` reads
// it) only when drawn between one and four times smaller, and keeps its colour either way; mipmapped
// and cubic together on a planar picture too.
inline void CheckCubicBlitAtRatiosBetweenOneAndFour(D3dWindow& win, int (*usesCubic)(IDrawPicture*)) {
  const uint32_t size[2] = {64, 64};
  const PelamRect all{0, 0, 64, 64};
  std::vector<uint8_t> frame(64 * 64 * 4, 0);
  for (size_t i = 0; i < frame.size(); i += 4) frame[i] = frame[i + 1] = frame[i + 2] = 90;
  struct Case {
    int target;
    int cubic;
  };
  for (const Case& c : {Case{32, 1}, Case{64, 0}, Case{16, 0}, Case{0, 0}}) {
    SCOPED_TRACE(c.target);
    IDrawPicture* pic = nullptr;
    ASSERT_EQ(win.ctx->CreatePicture(kDrawRgb32, 0, size, &all, 0, kProcessCubic, &pic), PELAM_OK);
    const PelamRect dst{0, 0, c.target, c.target};
    pic->SetData(frame.data());
    pic->SetPlacement(&all, 0, false, false, 255, &dst);
    EXPECT_EQ(usesCubic(pic), c.cubic);
    win.ctx->BeginDraw();
    pic->Draw();
    EXPECT_EQ(win.ctx->EndDraw(), PELAM_OK);
    if (c.target > 0) {
      EXPECT_NEAR(Channel(win.Pixels()[size_t(c.target / 2) * 64 + c.target / 2], 0), 90, 1);
    }
    pic->Release();
  }
  IDrawPicture* pic = nullptr;
  std::vector<uint8_t> i444(64 * 64 * 3, 128);
  ASSERT_EQ(win.ctx->CreatePicture(kDrawI444, 0, size, &all, 0, kProcessMipmapCubic, &pic), PELAM_OK);
  const PelamRect half{0, 0, 32, 32};
  pic->SetData(i444.data());
  pic->SetPlacement(&all, 0, false, false, 255, &half);
  win.ctx->BeginDraw();
  pic->Draw();
  EXPECT_EQ(win.ctx->EndDraw(), PELAM_OK);
  EXPECT_NEAR(Channel(win.Pixels()[16 * 64 + 16], 1), 128, 2);
  pic->Release();
}

}  // namespace Pelam::draw_test
