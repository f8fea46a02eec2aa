// The recording back end of plat::win's drawing, and font faces through fontconfig.
#include <fontconfig/fontconfig.h>

#include <map>
#include <mutex>

#include "platform/win/win_internal.h"
#include "platform/win/win_testing.h"

namespace plat::win {
namespace {

std::mutex g_record_lock;
std::function<void(const draw_record&)>* g_recorder = nullptr;

std::mutex g_face_lock;
std::map<std::wstring, std::string>* g_faces = nullptr;

std::string narrow(const std::wstring& w) {
  std::string out;
  for (wchar_t c : w) out.push_back(c > 0 && c < 0x80 ? char(c) : '?');
  return out;
}

}  // namespace

void set_draw_recorder_for_testing(std::function<void(const draw_record&)> hook) {
  std::lock_guard<std::mutex> g(g_record_lock);
  delete g_recorder;
  g_recorder = hook ? new std::function<void(const draw_record&)>(std::move(hook)) : nullptr;
}

namespace detail {

bool recording_draws() {
  std::lock_guard<std::mutex> g(g_record_lock);
  return g_recorder != nullptr;
}

void record_draw(hwnd window, const char* op, int32_t x, int32_t y, int32_t width, int32_t height,
                 const std::wstring& text, double text_width, const std::string& family, double font_size, bool bold,
                 uint32_t colour, int32_t pen_width) {
  std::lock_guard<std::mutex> g(g_record_lock);
  if (!g_recorder) return;
  draw_record r;
  r.window = window;
  r.op = op;
  r.x = x;
  r.y = y;
  r.width = width;
  r.height = height;
  r.text = text;
  r.text_width = text_width;
  r.family = family;
  r.font_size = font_size;
  r.bold = bold;
  r.colour = colour;
  r.pen_width = pen_width;
  (*g_recorder)(r);
}

// Faces of other systems have no file here: fontconfig's match gives the installed family that
// stands in for them (its aliases map "Arial" and friends to the metric-compatible or default
// sans face). Matches are kept, since a face is resolved for every font made.
std::string resolve_font_family(const std::wstring& face) {
  if (face.empty()) return "DejaVu Sans";
  std::lock_guard<std::mutex> g(g_face_lock);
  if (!g_faces) g_faces = new std::map<std::wstring, std::string>();  // lives as long as the process
  auto it = g_faces->find(face);
  if (it != g_faces->end()) return it->second;
  std::string family = "DejaVu Sans";
  const std::string name = narrow(face);
  // fontconfig's state now lives until exit, where it is released with cairo's.
  fonts_used();
  if (FcPattern* pat = FcPatternCreate()) {
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult result = FcResultNoMatch;
    if (FcPattern* match = FcFontMatch(nullptr, pat, &result)) {
      FcChar8* fam = nullptr;
      if (FcPatternGetString(match, FC_FAMILY, 0, &fam) == FcResultMatch && fam)
        family = reinterpret_cast<const char*>(fam);
      FcPatternDestroy(match);
    }
    FcPatternDestroy(pat);
  }
  (*g_faces)[face] = family;
  return family;
}

}  // namespace detail
}  // namespace plat::win
