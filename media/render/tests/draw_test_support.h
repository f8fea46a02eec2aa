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

}  // namespace Pelam::draw_test
