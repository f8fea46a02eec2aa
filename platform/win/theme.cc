#include "platform/win/theme.h"

#include <cwchar>
#include <string>

#include "platform/module/module.h"

namespace plat::win {
namespace {

constexpr int32_t kOk = 0;
constexpr int32_t kInvalidArg = static_cast<int32_t>(0x80070057u);
int g_theme_object = 0;  // the one theme handle's target

htheme open_theme_data(hwnd, const wchar_t* class_list) {
  if (class_list == nullptr || std::wcscmp(class_list, L"CompositedWindow::Window") != 0) return nullptr;
  return &g_theme_object;
}

int32_t get_theme_sys_font(htheme theme, int font_id, logfontw* out) {
  if (theme != &g_theme_object || out == nullptr || font_id != TMT_CAPTIONFONT) return kInvalidArg;
  *out = logfontw{};
  out->height = -12;
  out->weight = 400;
  std::wcsncpy(out->face_name, L"DejaVu Sans", 31);
  return kOk;
}

int32_t draw_theme_text_ex(htheme theme, hdc dc, int, int, const wchar_t* text, int count, uint32_t format, rect* r,
                           const dtt_opts* options) {
  if (theme != &g_theme_object || dc == nullptr || text == nullptr || r == nullptr) return kInvalidArg;
  const colorref old = set_text_color(dc, options && (options->flags & DTT_TEXTCOLOR) ? options->text_color : 0);
  const int old_mode = set_bk_mode(dc, TRANSPARENT);
  const int glow = options && (options->flags & DTT_GLOWSIZE) ? options->glow_size : 0;
  const int h = glow > 0 ? draw_text_glow(dc, text, count, r, format, glow) : draw_text_w(dc, text, count, r, format);
  set_bk_mode(dc, old_mode);
  set_text_color(dc, old);
  return h > 0 || (format & DT_CALCRECT) ? kOk : kInvalidArg;
}

int32_t close_theme_data(htheme theme) { return theme == &g_theme_object ? kOk : kInvalidArg; }

struct registrar {
  registrar() { register_theme_module(); }
} g_registrar;

}  // namespace

void register_theme_module() {
  plat::module::register_builtin(
      "uxtheme.dll", {{"OpenThemeData", reinterpret_cast<void*>(static_cast<open_theme_data_fn>(&open_theme_data))},
                      {"GetThemeSysFont", reinterpret_cast<void*>(static_cast<get_theme_sys_font_fn>(&get_theme_sys_font))},
                      {"DrawThemeTextEx", reinterpret_cast<void*>(static_cast<draw_theme_text_ex_fn>(&draw_theme_text_ex))},
                      {"CloseThemeData", reinterpret_cast<void*>(static_cast<close_theme_data_fn>(&close_theme_data))}});
}

}  // namespace plat::win
