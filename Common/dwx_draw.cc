#include "Common/dwx_draw.h"

#include <cstring>
#include <cwchar>
#include <mutex>
#include <vector>

#include "Common/dwx_settings.h"
#include "Common/dwx_util.h"
#include "platform/clock/clock.h"
#include "platform/gpu/gpu.h"
#include "platform/module/module.h"
#include "platform/win/theme.h"

namespace pw = plat::win;

namespace {

// The late-bound visual-styles calls (resolved by load_dwm_functions).
struct theme_calls {
  std::mutex mu;
  plat::module::module_handle module = nullptr;
  pw::open_theme_data_fn open = nullptr;
  pw::get_theme_sys_font_fn sys_font = nullptr;
  pw::draw_theme_text_ex_fn draw = nullptr;
  pw::close_theme_data_fn close = nullptr;
};

theme_calls& calls() {
  static theme_calls* c = new theme_calls;
  return *c;
}

}  // namespace

void dwx_util::load_dwm_functions() {
  theme_calls& c = calls();
  std::lock_guard<std::mutex> lock(c.mu);
  if (c.module) return;
  c.module = plat::module::load("uxtheme.dll");
  if (!c.module) return;
  c.open = reinterpret_cast<pw::open_theme_data_fn>(plat::module::symbol(c.module, "OpenThemeData"));
  c.sys_font = reinterpret_cast<pw::get_theme_sys_font_fn>(plat::module::symbol(c.module, "GetThemeSysFont"));
  c.draw = reinterpret_cast<pw::draw_theme_text_ex_fn>(plat::module::symbol(c.module, "DrawThemeTextEx"));
  c.close = reinterpret_cast<pw::close_theme_data_fn>(plat::module::symbol(c.module, "CloseThemeData"));
}

void dwx_util::unload_dwm_functions() {
  theme_calls& c = calls();
  std::lock_guard<std::mutex> lock(c.mu);
  if (c.module) plat::module::unload(c.module);
  c.module = nullptr;
  c.open = nullptr;
  c.sys_font = nullptr;
  c.draw = nullptr;
  c.close = nullptr;
}

bool draw_stat_overlay(pw::hdc target, const int32_t* values, int count) {
  if (!dwx_settings::instance().show_stat() || target == nullptr || values == nullptr || count < 1) return false;
  pw::dib_canvas bm(300, -50);
  if (!bm.ok()) return false;
  const pw::rect all{0, 0, 300, 50};
  pw::set_bk_color(bm.dc(), pw::rgb(255, 255, 255));
  pw::ext_text_out_w(bm.dc(), 0, 0, pw::ETO_OPAQUE, &all, L"", 0, nullptr);
  pw::set_bk_mode(bm.dc(), pw::TRANSPARENT);
  pw::set_text_color(bm.dc(), 0x0000FF);
  // 8 characters per value plus 128, as the text buffer holds.
  std::vector<wchar_t> text(size_t(count) * 8 + 128, L'\0');
  size_t used = 0;
  for (int i = 0; i < count && used + 1 < text.size(); ++i) {
    const int n = std::swprintf(text.data() + used, text.size() - used, L"%d,", values[i]);
    if (n < 0) break;
    used += size_t(n);
  }
  const plat::clock::local_time_t t = plat::clock::local_now();
  if (used + 1 < text.size())
    std::swprintf(text.data() + used, text.size() - used, L"\r\n%d-%02d-%02d-%02d:%02d:%02d:%03d", t.year, t.month,
                  t.day, t.hour, t.minute, t.second, t.millisecond);
  pw::rect r = all;
  pw::draw_text_w(bm.dc(), text.data(), -1, &r, 0);
  return pw::transparent_blt(target, 30, 30, 300, 50, bm.dc(), 0, 0, 300, 50, pw::rgb(255, 255, 255));
}

bool draw_composited_caption(pw::hdc dc, const std::wstring& text, int32_t x, int32_t y) {
  theme_calls& c = calls();
  std::lock_guard<std::mutex> lock(c.mu);
  if (!c.open || !c.sys_font || !c.draw || !c.close || dc == nullptr) return false;
  pw::htheme theme = c.open(0, L"CompositedWindow::Window");
  if (!theme) return false;
  bool ok = false;
  pw::dib_canvas bm(160, -30);
  if (bm.ok()) {
    pw::logfontw lf{};
    pw::hfont font = nullptr;
    if (c.sys_font(theme, pw::TMT_CAPTIONFONT, &lf) == 0) {
      pw::log_font f;
      f.height = lf.height;
      f.weight = lf.weight;
      font = pw::create_font_indirect(f);
      pw::select_font(bm.dc(), font);
    }
    pw::dtt_opts opts;
    opts.flags = pw::DTT_GLOWSIZE | pw::DTT_COMPOSITED;
    opts.glow_size = 15;
    pw::rect r{0, 0, 160, 30};
    ok = c.draw(theme, bm.dc(), 0, 0, text.c_str(), -1, pw::DT_CENTER | pw::DT_VCENTER | pw::DT_WORD_ELLIPSIS, &r,
                &opts) == 0;
    if (ok) ok = pw::bit_blt(dc, x, y, 160, 30, bm.dc(), 0, 0, pw::SRCCOPY);
    pw::select_font(bm.dc(), nullptr);
    if (font) pw::delete_object(font);
  }
  c.close(theme);
  return ok;
}

bool dump_dxgi_surface(plat::gpu::d3d11_texture2d* surface, int index, const std::wstring& name) {
  namespace pg = plat::gpu;
  if (surface == nullptr) return false;
  pg::texture2d_desc d;
  surface->get_desc(&d);
  if (d.usage != pg::d3d11_usage_staging || !(d.cpu_access_flags & pg::d3d11_cpu_access_read) ||
      d.format != pg::dxgi_format_b8g8r8a8_unorm || d.width == 0 || d.height == 0)
    return false;
  pg::d3d11_device* device = nullptr;
  surface->get_device(&device);
  if (device == nullptr) return false;
  pg::d3d11_device_context* context = nullptr;
  device->get_immediate_context(&context);
  bool ok = false;
  pg::mapped_subresource mapped;
  if (context && context->map(surface, 0, pg::d3d11_map_read, 0, &mapped) == pg::s_ok && mapped.data) {
    // dump_image_rect takes packed rows.
    const size_t row = size_t(d.width) * 4;
    std::vector<uint8_t> packed(row * d.height);
    for (uint32_t r = 0; r < d.height; ++r)
      std::memcpy(&packed[r * row], static_cast<const uint8_t*>(mapped.data) + size_t(r) * mapped.row_pitch, row);
    context->unmap(surface, 0);
    const pw::rect area{0, 0, int32_t(d.width), int32_t(d.height)};
    ok = dump_image_rect(index, name, area, packed.data());
  }
  if (context) context->release();
  device->release();
  return ok;
}
