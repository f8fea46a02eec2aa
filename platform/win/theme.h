// plat::win visual styles: the few theme calls of "uxtheme.dll" the system makes, registered as a
// built-in module (plat::module) so callers resolve them by name as on Windows. One theme class
// exists, "CompositedWindow::Window"; its caption font is the default face.
#pragma once

#include <cstdint>

#include "platform/api.h"
#include "platform/win/gdi.h"

PLAT_API_BEGIN

namespace plat::win {

using htheme = void*;

// LOGFONTW as GetThemeSysFont fills it (the fields the system reads).
struct logfontw {
  int32_t height;
  int32_t width;
  int32_t escapement;
  int32_t orientation;
  int32_t weight;
  uint8_t italic, underline, strike_out, char_set, out_precision, clip_precision, quality, pitch_and_family;
  wchar_t face_name[32];
};

// DTTOPTS: size, flags (DTT_GLOWSIZE 0x800, DTT_COMPOSITED 0x2000, DTT_TEXTCOLOR 1), text colour,
// glow size; the rest is not read.
struct dtt_opts {
  uint32_t size = sizeof(dtt_opts);
  uint32_t flags = 0;
  colorref text_color = 0;
  int32_t glow_size = 0;
};
constexpr uint32_t DTT_TEXTCOLOR = 0x1;
constexpr uint32_t DTT_GLOWSIZE = 0x800;
constexpr uint32_t DTT_COMPOSITED = 0x2000;
constexpr int TMT_CAPTIONFONT = 801;

// The exported calls (results are HRESULTs: 0 success, 0x80070057 invalid argument).
using open_theme_data_fn = htheme (*)(hwnd w, const wchar_t* class_list);
using get_theme_sys_font_fn = int32_t (*)(htheme theme, int font_id, logfontw* out);
using draw_theme_text_ex_fn = int32_t (*)(htheme theme, hdc dc, int part, int state, const wchar_t* text, int count,
                                         uint32_t format, rect* r, const dtt_opts* options);
using close_theme_data_fn = int32_t (*)(htheme theme);

// Makes sure "uxtheme.dll" is registered (it is from the library's load on).
void register_theme_module();

}  // namespace plat::win

PLAT_API_END
