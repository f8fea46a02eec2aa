// A visible window of plat::win with a GDI drawing context over its client area, for the
// rendering tests and their helper programs.
#pragma once

#include <cstdint>
#include <vector>

#include "media/render/draw_gdi.h"
#include "platform/win/win.h"
#include "platform/win/win_testing.h"

namespace Pelam {

struct GdiTestWindow {
  explicit GdiTestWindow(int w, int h, bool pauseAfterFrame = false) : width(w), height(h) {
    static const bool registered = [] {
      plat::win::wnd_class c;
      c.proc = plat::win::def_window_proc;
      c.class_name = L"PelamGdiTestWindow";
      return plat::win::register_class(c) != 0;
    }();
    if (!registered) return;
    window = plat::win::create_window_ex(0, L"PelamGdiTestWindow", L"", plat::win::WS_POPUP | plat::win::WS_VISIBLE,
                                         0, 0, w, h, 0, nullptr, nullptr);
    const PelamRect r{0, 0, w, h};
    if (window) CDrawCtx_GDI::Create(window, &r, pauseAfterFrame, &ctx);
  }
  ~GdiTestWindow() {
    if (ctx) ctx->Release();
    if (window) plat::win::destroy_window(window);
  }
  GdiTestWindow(const GdiTestWindow&) = delete;
  GdiTestWindow& operator=(const GdiTestWindow&) = delete;

  // The window's surface as 0x00RRGGBB values, top row first.
  std::vector<uint32_t> Pixels() const {
    std::vector<uint32_t> px;
    int32_t w = 0, h = 0;
    plat::win::window_pixels(window, &px, &w, &h);
    for (auto& p : px) p &= 0xFFFFFF;
    return px;
  }

  int width, height;
  plat::win::hwnd window = 0;
  IDrawContext* ctx = nullptr;
};

}  // namespace Pelam
