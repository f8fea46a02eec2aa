// plat::win GDI on cairo: every surface is memory (a DIB section's bits or a window's surface),
// wrapped in a cairo image surface for the time of one call.
//
// Bottom-up DIB sections keep Windows' memory order (the last row first); cairo takes no negative
// stride, so they are drawn through a flipped matrix and read through a flipped pattern matrix.
// Transfers map pixel indices as GDI does: a negative extent runs from its x leftwards
// (x, x - 1, ..., x + w + 1), and a world transform that mirrors an axis without turning maps
// pixel index p to eD - p; quarter turns map pixel areas by their corners.
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win/gdi.h"
#include "platform/win/win_internal.h"
#include "platform/win/win_testing.h"

namespace plat::win {

// valid() compares these marks with a handle's magic field, so null and a handle whose field
// differs are refused. The calls that free a device context or bitmap set the field to 0 first.
constexpr uint32_t kBitmapMagic = 0x424D4150;
constexpr uint32_t kDcMagic = 0x44434F42;
constexpr int64_t kMaxDibBytes = int64_t(1) << 31;

// The pixels are 32-bit whatever depth the bitmap was made with, and bits comes from calloc, so
// delete_object gives it back with std::free. info keeps the signed height of the request, while
// height here is a plain row count with the direction held in bottom_up.
struct bitmap_t {
  uint32_t magic = kBitmapMagic;
  int32_t width = 0;
  int32_t height = 0;  // rows
  bool bottom_up = false;
  int32_t stride = 0;
  uint8_t* bits = nullptr;
  bitmap_info_header info;
  bool dib = true;  // false for a device-dependent (compatible) bitmap
  bool mono = false;  // made as 1 bit per pixel: black 0xFF000000 or white 0xFFFFFFFF here
};

struct font_t {
  double size = 13;
  bool bold = false;
  bool underline = false;
  std::string family = "DejaVu Sans";  // the installed family the request resolved to
  log_font request;
};

struct pen_t {
  int style = PS_SOLID;
  int32_t width = 1;
  colorref colour = 0;
  bool stock = false;
};

struct brush_t {
  bool null = false;
  colorref colour = 0xFFFFFF;
  bool stock = false;
};

enum class dc_kind { screen, window, memory };

// One type serves all three kinds of device context: a window DC draws through surface, a memory
// DC through selected, and a screen DC has neither, so target_of finds nothing to draw on. The
// font, pen and brush are held as copies; the selected_ pointers are kept beside them so that the
// next select call can return the previous handle.
struct dc_t {
  uint32_t magic = kDcMagic;
  dc_kind kind = dc_kind::screen;
  hwnd window = 0;
  std::shared_ptr<detail::surface_buf> surface;
  // Borrowed, not owned: the DC uses the bitmap's own memory, so a bitmap has to be selected out
  // before it is deleted, as the dib_canvas destructor does.
  bitmap_t* selected = nullptr;
  colorref bk = rgb(255, 255, 255);
  colorref text = 0;
  int bk_mode = OPAQUE;
  int stretch = BLACKONWHITE;
  int graphics_mode = GM_COMPATIBLE;
  xform world;
  // Two separate clips that both apply: paint_clip is set by begin_paint, clip by select_clip_rgn.
  // The flags tell no clip at all apart from a clip with no area, which hides everything.
  bool has_clip = false;
  region clip;
  bool has_paint_clip = false;
  region paint_clip;
  point brush_org;
  font_t font;
  hfont selected_font = nullptr;
  pen_t pen;
  hpen selected_pen = nullptr;
  brush_t brush;
  hbrush selected_brush = nullptr;
};

namespace {

bool valid(hdc dc) { return dc != nullptr && dc->magic == kDcMagic; }
bool valid(hbitmap b) { return b != nullptr && b->magic == kBitmapMagic; }

// The raw picture behind a DC: a borrowed pointer to the first row in memory, the row length in
// bytes, and the row order. It owns nothing and lasts no longer than the bitmap or window surface
// it was taken from.
struct target_t {
  uint8_t* bits = nullptr;
  int32_t width = 0, height = 0, stride = 0;
  bool bottom_up = false;
};

// False means there is nothing to draw on: an invalid DC, the screen DC, a window without a sized
// surface, or a memory DC with no bitmap selected. Most drawing calls then report success for the
// screen DC and failure for the rest.
bool target_of(hdc dc, target_t* t) {
  if (!valid(dc)) return false;
  if (dc->kind == dc_kind::window && dc->surface && dc->surface->width > 0 && dc->surface->height > 0) {
    *t = target_t{reinterpret_cast<uint8_t*>(dc->surface->pixels.data()), dc->surface->width, dc->surface->height,
                  dc->surface->width * 4, false};
    return true;
  }
  if (dc->kind == dc_kind::memory && dc->selected) {
    bitmap_t* b = dc->selected;
    *t = target_t{b->bits, b->width, b->height, b->stride, b->bottom_up};
    return true;
  }
  return false;
}

// A window's pixels are drawn by the thread holding its DC and read by whichever thread puts
// its top-level window on the screen: each drawing holds the surface's lock (memory DCs have
// none).
std::mutex* pixels_mutex(hdc dc) {
  if (valid(dc) && dc->kind == dc_kind::window && dc->surface) return &dc->surface->mu;
  return nullptr;
}

// The pixel locks of a drawing's target and source, taken together so that two threads
// copying between two windows in opposite directions cannot deadlock.
struct pixels_locks {
  std::unique_lock<std::mutex> first, second;
};
pixels_locks lock_pixels(hdc dst, hdc src = nullptr) {
  std::mutex* a = pixels_mutex(dst);
  std::mutex* b = pixels_mutex(src);
  // Copying within one window gives the same mutex twice. It is dropped here because a std::mutex
  // must not be locked again by the thread that holds it.
  if (a == b) b = nullptr;
  // Moves a lone source mutex into a, so the single-lock branch below also covers a memory DC
  // drawing from a window.
  if (!a) std::swap(a, b);
  pixels_locks l;
  if (a && b) {
    // std::lock takes both without deadlock in whatever order other threads ask for them;
    // adopt_lock then hands the mutexes, already held, to the guards that will release them.
    std::lock(*a, *b);
    l.first = std::unique_lock<std::mutex>(*a, std::adopt_lock);
    l.second = std::unique_lock<std::mutex>(*b, std::adopt_lock);
  } else if (a) {
    l.first = std::unique_lock<std::mutex>(*a);
  }
  return l;
}

cairo_surface_t* surface_of(const target_t& t, cairo_format_t format) {
  return cairo_image_surface_create_for_data(t.bits, format, t.width, t.height, t.stride);
}

// Exact float comparison is enough here: the values are those set by xform's defaults or by the
// caller, and a transform that is merely close to the identity is applied like any other.
bool is_identity(const xform& x) {
  return x.eM11 == 1 && x.eM12 == 0 && x.eM21 == 0 && x.eM22 == 1 && x.eDx == 0 && x.eDy == 0;
}

// The cairo form of a world transform: a transform that mirrors an axis without turning maps
// pixel indices, so its continuous translation is one more on that axis.
cairo_matrix_t cairo_world(const xform& x) {
  double x0 = x.eDx, y0 = x.eDy;
  if (x.eM12 == 0 && x.eM21 == 0) {
    if (x.eM11 < 0) x0 += 1;
    if (x.eM22 < 0) y0 += 1;
  }
  cairo_matrix_t m;
  cairo_matrix_init(&m, x.eM11, x.eM12, x.eM21, x.eM22, x0, y0);
  return m;
}

// A cairo context on the DC's target: device flip, clip (device coordinates), world transform.
struct drawing {
  // Declared first: held until the cairo surface below has been flushed and let go.
  pixels_locks locks;
  bool caller_locked = false;  // the caller holds the target's lock already
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  target_t t;
  ~drawing() {
    if (cr) cairo_destroy(cr);
    if (surface) {
      cairo_surface_flush(surface);
      cairo_surface_destroy(surface);
    }
  }
  bool ok() const { return cr != nullptr; }
};

// Narrows the current clip to the union of the region's rectangles, read through the matrix in
// force at the time of the call. Calling it twice therefore leaves the intersection of the two
// regions.
void clip_to(cairo_t* cr, const region& r) {
  for (const rect& x : r.rects)
    if (!x.empty()) cairo_rectangle(cr, x.left, x.top, x.right - x.left, x.bottom - x.top);
  // A region without rectangles must hide everything, so it is given a rectangle of no area to
  // clip to.
  if (r.rects.empty()) cairo_rectangle(cr, 0, 0, 0, 0);
  cairo_clip(cr);
}

// Readies the cairo context for a drawing call. The order matters: the lock comes before the
// pixels are looked up, the flip before the clips, and the clips before the world transform, so
// that clip regions stay in device coordinates while drawing is transformed. On false the
// drawing's destructor still releases whatever was made.
bool begin(hdc dc, drawing* d, bool transformed = true) {
  if (!d->caller_locked) d->locks = lock_pixels(dc);
  if (!target_of(dc, &d->t)) return false;
  // In RGB24 cairo ignores the fourth byte, so the target counts as opaque whatever alpha its
  // pixels hold.
  d->surface = surface_of(d->t, CAIRO_FORMAT_RGB24);
  if (cairo_surface_status(d->surface) != CAIRO_STATUS_SUCCESS) return false;
  d->cr = cairo_create(d->surface);
  cairo_set_antialias(d->cr, CAIRO_ANTIALIAS_NONE);
  if (d->t.bottom_up) {
    cairo_matrix_t flip;
    // Maps y to height - y. With 10 rows the top picture row, 0 to 1, becomes 9 to 10, the last
    // row in memory, which is where a bottom-up section keeps it.
    cairo_matrix_init(&flip, 1, 0, 0, -1, 0, d->t.height);
    cairo_set_matrix(d->cr, &flip);
  }
  if (dc->has_paint_clip) clip_to(d->cr, dc->paint_clip);
  if (dc->has_clip) clip_to(d->cr, dc->clip);
  if (transformed && dc->graphics_mode == GM_ADVANCED && !is_identity(dc->world)) {
    cairo_matrix_t w = cairo_world(dc->world);
    cairo_transform(d->cr, &w);
  }
  return true;
}

// A COLORREF has red in its lowest byte and blue in its third, the reverse of the pixel words;
// cairo takes the channels as fractions, so 255 becomes 1.0.
void set_colour(cairo_t* cr, colorref c) {
  cairo_set_source_rgb(cr, (c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, ((c >> 16) & 0xFF) / 255.0);
}

// One axis of a transfer: the continuous start and length of a rectangle side, and whether it
// is a mirrored extent.
struct span {
  double start;
  double length;
  bool mirrored;
};
// A negative extent includes the pixel x itself and runs left from it: x = 9, w = -10 covers
// pixels 9 down to 0, so the start is 9 - 10 + 1 = 0 and the length 10.
span span_of(int32_t x, int32_t w) {
  if (w < 0) return span{double(x) + w + 1, -double(w), true};
  return span{double(x), double(w), false};
}

enum class blend_kind { copy, alpha };

// Shared by bit_blt, stretch_blt and alpha_blend. It builds a matrix that takes destination points
// back to source points, which is the direction cairo wants for a pattern, then paints the source
// through a clip of the destination rectangle. Empty extents are refused at the top, which also
// keeps the scale divisions from dividing by zero.
bool transfer(hdc dst, int32_t x, int32_t y, int32_t w, int32_t h, hdc src, int32_t sx, int32_t sy, int32_t sw,
              int32_t sh, blend_kind kind, blend_function bf) {
  if (!valid(dst) || !valid(src) || w == 0 || h == 0 || sw == 0 || sh == 0) return false;
  drawing d;
  // Source and target are locked together before either is looked up, and caller_locked stops
  // begin from locking the target a second time.
  d.locks = lock_pixels(dst, src);
  d.caller_locked = true;
  target_t st;
  if (!target_of(src, &st)) return false;
  if (!begin(dst, &d)) return dst->kind == dc_kind::screen;
  const span dx = span_of(x, w), dy = span_of(y, h), sxs = span_of(sx, sw), sys = span_of(sy, sh);
  // Mirroring both sides on the same axis cancels out, so the picture is flipped only when exactly
  // one of the two extents is negative.
  const bool mx = dx.mirrored != sxs.mirrored, my = dy.mirrored != sys.mirrored;
  const bool per_pixel = kind == blend_kind::alpha && (bf.alpha_format & AC_SRC_ALPHA);
  // Per-pixel alpha reads the source as ARGB32, whose colours cairo takes as premultiplied.
  // Otherwise RGB24 makes the source opaque and whatever its fourth byte holds has no effect.
  cairo_surface_t* ss = surface_of(st, per_pixel ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24);
  cairo_pattern_t* pat = cairo_pattern_create_for_surface(ss);
  // user (destination logical) -> source logical
  const double ax = sxs.length / dx.length, ay = sys.length / dy.length;
  cairo_matrix_t m;
  // Example: x = 10, w = 20, sx = 0, sw = 40 gives ax = 2 and an offset of 0 - 2 * 10 = -20, so 10
  // maps to 0 and 30 to 40. Mirrored, x = 9, w = -10 from sx = 0, sw = 10 gives 10 - x: the centre
  // of pixel 0, 0.5, reads 9.5, which is source pixel 9.
  cairo_matrix_init(&m, mx ? -ax : ax, 0, 0, my ? -ay : ay, mx ? sxs.start + sxs.length + ax * dx.start : sxs.start - ax * dx.start,
                    my ? sys.start + sys.length + ay * dy.start : sys.start - ay * dy.start);
  if (st.bottom_up) {
    cairo_matrix_t flip;
    cairo_matrix_init(&flip, 1, 0, 0, -1, 0, st.height);
    // The flip is multiplied in last because it works on source rows: a point is first mapped into
    // the source picture, then turned into its place in memory.
    cairo_matrix_multiply(&m, &m, &flip);
  }
  cairo_pattern_set_matrix(pat, &m);
  // Filtering is wanted only when the size changes. A one-to-one HALFTONE copy keeps to nearest
  // sampling and so reproduces the pixels exactly.
  const bool smooth = dst->stretch == HALFTONE && (ax != 1 || ay != 1);
  cairo_pattern_set_filter(pat, smooth ? CAIRO_FILTER_GOOD : CAIRO_FILTER_NEAREST);
  // Smooth filtering samples a little beyond the source's edge; padding repeats the edge pixels
  // there, where no extension would mix in transparent black and darken the border.
  cairo_pattern_set_extend(pat, smooth ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_NONE);
  cairo_rectangle(d.cr, dx.start, dy.start, dx.length, dy.length);
  cairo_clip(d.cr);
  cairo_set_source(d.cr, pat);
  if (kind == blend_kind::copy) {
    // SOURCE replaces the target's pixels, where OVER would mix them according to the source's
    // alpha.
    cairo_set_operator(d.cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(d.cr);
  } else {
    cairo_set_operator(d.cr, CAIRO_OPERATOR_OVER);
    // The constant alpha scales the whole source on top of any per-pixel alpha: 255 leaves it as
    // it is, 128 gives about half.
    cairo_paint_with_alpha(d.cr, bf.source_constant_alpha / 255.0);
  }
  cairo_pattern_destroy(pat);
  cairo_surface_destroy(ss);
  return true;
}

// Takes picture coordinates with y = 0 at the top: in a bottom-up target of 10 rows, y = 0 is
// memory row 9. There is no bounds check, so callers compare x and y with the target's size first.
uint32_t* pixel_at(const target_t& t, int32_t x, int32_t y) {
  const int32_t row = t.bottom_up ? t.height - 1 - y : y;
  return reinterpret_cast<uint32_t*>(t.bits + int64_t(row) * t.stride) + x;
}

// The counterpart of begin's two clips for code that writes pixels without cairo. A pixel has to
// lie in both regions when both are set, with right and bottom edges excluded.
bool in_clip(hdc dc, int32_t x, int32_t y) {
  auto inside = [&](const region& r) {
    for (const rect& c : r.rects)
      if (x >= c.left && x < c.right && y >= c.top && y < c.bottom) return true;
    return false;
  };
  if (dc->has_paint_clip && !inside(dc->paint_clip)) return false;
  if (dc->has_clip && !inside(dc->clip)) return false;
  return true;
}

// Hands a window DC's finished surface to the X11 side. release_dc calls this, and end_paint
// through it, while delete_dc frees a DC without it.
void flush_window(hdc dc) {
  if (dc->kind != dc_kind::window || !dc->surface) return;
  detail::x11_flush(dc->window, *dc->surface);
}

// Each wchar_t is taken as a whole code point. Surrogates and values above 0x10FFFF, including
// negative ones after the cast, become U+FFFD, so the result is valid UTF-8, which cairo's text
// calls require. Example: U+20AC takes the three-byte branch and becomes E2 82 AC.
std::string utf8_of(const wchar_t* text, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    uint32_t c = static_cast<uint32_t>(text[i]);
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x80) {
      out.push_back(char(c));
    } else if (c < 0x800) {
      out.push_back(char(0xC0 | (c >> 6)));
      out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(char(0xE0 | (c >> 12)));
      out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(char(0x80 | (c & 0x3F)));
    } else {
      out.push_back(char(0xF0 | (c >> 18)));
      out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(char(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// Cairo's font caches and fontconfig's state live until the process ends; they are freed at exit
// once text was drawn, so leak checks see only real leaks.
struct font_state_release {
  // Atomic because text may be drawn on several threads at once. Relaxed order is enough: the flag
  // guards no other data and is read once, at exit.
  std::atomic<bool> used{false};
  ~font_state_release() {
    if (!used.load()) return;
    cairo_debug_reset_static_data();
    FcFini();
  }
};
font_state_release g_font_state;

// Measuring and drawing both set the font here, so they share face, size and hinting; different
// options in the two places would make the widths disagree with the drawn glyphs.
void set_font(cairo_t* cr, const font_t& f) {
  g_font_state.used.store(true, std::memory_order_relaxed);
  cairo_select_font_face(cr, f.family.c_str(), CAIRO_FONT_SLANT_NORMAL,
                         f.bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, f.size);
  cairo_font_options_t* o = cairo_font_options_create();
  cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_SLIGHT);
  cairo_set_font_options(cr, o);
  cairo_font_options_destroy(o);
}

// lines and widths run in parallel, one width for each line. width is the widest line and height
// the line height times the number of lines, both in whole pixels.
struct text_layout {
  std::vector<std::string> lines;
  std::vector<double> widths;
  double line_height = 0, ascent = 0, width = 0, height = 0;
};

std::string ellipsize(cairo_t* cr, const std::string& line, double max_width) {
  cairo_text_extents_t e;
  cairo_text_extents(cr, line.c_str(), &e);
  if (e.x_advance <= max_width) return line;
  std::string s = line;
  while (!s.empty()) {
    do s.pop_back();
    while (!s.empty() && (static_cast<unsigned char>(s.back()) & 0xC0) == 0x80);
    const std::string t = s + "...";
    cairo_text_extents(cr, t.c_str(), &e);
    if (e.x_advance <= max_width) return t;
  }
  // Nothing shorter fitted, so the dots are returned even where they are wider than max_width; the
  // caller's clip cuts them.
  return "...";
}

// Breaks one paragraph into lines no wider than max_width at spaces; a word wider than the
// line is kept whole on a line of its own.
void break_words(cairo_t* cr, const std::string& para, double max_width, std::vector<std::string>* out) {
  cairo_text_extents_t e;
  std::string cur;
  size_t i = 0;
  while (i < para.size()) {
    size_t j = para.find(' ', i);
    if (j == std::string::npos) j = para.size();
    const std::string word = para.substr(i, j - i);
    const std::string tried = cur.empty() ? word : cur + " " + word;
    cairo_text_extents(cr, tried.c_str(), &e);
    // The test for an empty line is what keeps a too wide word whole: with nothing before it there
    // is no line to end, so the word is accepted at any width and the next word starts a new line.
    if (!cur.empty() && e.x_advance > max_width) {
      out->push_back(cur);
      cur = word;
    } else {
      cur = tried;
    }
    // Skips just one space. In a run of two, the next search finds an empty word, and joining that
    // puts the second space back, so spacing inside a line survives.
    i = j + 1;
  }
  out->push_back(cur);
}

// Splits the text into lines, shortens them if asked to, then measures them. The rectangle matters
// for its width alone; where the lines go is left to line_x and text_top.
text_layout layout_text(cairo_t* cr, const std::string& text, const rect& r, uint32_t format) {
  text_layout l;
  cairo_font_extents_t fe;
  cairo_font_extents(cr, &fe);
  l.line_height = std::ceil(fe.height);
  l.ascent = std::ceil(fe.ascent);
  const double max_width = r.right - r.left;
  if (format & DT_SINGLELINE) {
    std::string one;
    for (char c : text)
      if (c != '\r' && c != '\n') one.push_back(c);
    l.lines.push_back(one);
  } else {
    std::vector<std::string> paras;
    std::string cur;
    for (size_t i = 0; i < text.size(); ++i) {
      // Dropping the carriage return makes CR LF a single break. The text after the last break is
      // pushed too, so "a" followed by a newline gives two lines, the second one empty.
      if (text[i] == '\r') continue;
      if (text[i] == '\n') {
        paras.push_back(cur);
        cur.clear();
        continue;
      }
      cur.push_back(text[i]);
    }
    paras.push_back(cur);
    for (const auto& p : paras) {
      if (format & DT_WORDBREAK) break_words(cr, p, max_width, &l.lines);
      else l.lines.push_back(p);
    }
  }
  for (size_t i = 0; i < l.lines.size(); ++i) {
    auto& line = l.lines[i];
    // DT_WORD_ELLIPSIS shortens each line that is too wide, DT_END_ELLIPSIS the last one alone.
    // This runs before the widths are taken, so they describe the shortened text.
    if ((format & DT_WORD_ELLIPSIS) || ((format & DT_END_ELLIPSIS) && i + 1 == l.lines.size()))
      line = ellipsize(cr, line, max_width);
    cairo_text_extents_t e;
    cairo_text_extents(cr, line.c_str(), &e);
    l.widths.push_back(std::ceil(e.x_advance));
    l.width = std::max(l.width, std::ceil(e.x_advance));
  }
  l.height = l.line_height * double(l.lines.size());
  return l;
}

// The line under a text from x to x + width on the baseline at y, in the current source colour.
void underline_text(cairo_t* cr, const font_t& f, double x, double baseline, double width) {
  if (!f.underline || width <= 0) return;
  const double thickness = std::max(1.0, std::round(f.size / 14));
  const double y = baseline + std::max(1.0, std::round(f.size / 10));
  cairo_rectangle(cr, x, y, width, thickness);
  cairo_fill(cr);
}

double line_x(const text_layout& l, size_t i, const rect& r, uint32_t format) {
  if (format & DT_CENTER) return std::floor(r.left + (r.right - r.left - l.widths[i]) / 2);
  if (format & DT_RIGHT) return r.right - l.widths[i];
  return r.left;
}

// Vertical alignment counts only together with DT_SINGLELINE; text of several lines starts at the
// top whatever the other flags say.
double text_top(const text_layout& l, const rect& r, uint32_t format) {
  if ((format & DT_VCENTER) && (format & DT_SINGLELINE)) return std::floor(r.top + (r.bottom - r.top - l.height) / 2);
  if ((format & DT_BOTTOM) && (format & DT_SINGLELINE)) return r.bottom - l.height;
  return r.top;
}

// The common path of draw_text_w and draw_text_glow, where glow 0 means plain text. It lays the
// text out, answers DT_CALCRECT, then draws background, halo and glyphs in that order, so that
// each lies over the one before. The result is the height of the whole layout, even where the
// rectangle cuts part of it off.
int text_common(hdc dc, const wchar_t* text, int count, rect* r, uint32_t format, int glow) {
  if (!valid(dc) || !text || !r) return 0;
  if (count < 0) count = static_cast<int>(wcslen(text));
  const std::string s = utf8_of(text, count);
  // Measuring needs no target.
  cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
  cairo_t* mcr = cairo_create(scratch);
  set_font(mcr, dc->font);
  text_layout l = layout_text(mcr, s, *r, format);
  cairo_destroy(mcr);
  cairo_surface_destroy(scratch);
  const int height = static_cast<int>(l.height);
  // Only right and bottom change, and the call ends before begin, so measuring works on a DC with
  // no bitmap and leaves no draw record.
  if (format & DT_CALCRECT) {
    r->right = r->left + static_cast<int32_t>(l.width);
    r->bottom = r->top + height;
    return height;
  }
  detail::record_draw(dc->window, "draw_text", r->left, r->top, r->right - r->left, r->bottom - r->top,
                      std::wstring(text, size_t(count)), double(l.width), dc->font.family, dc->font.size, dc->font.bold,
                      dc->text, 0);
  drawing d;
  if (!begin(dc, &d)) return dc->kind == dc_kind::screen ? height : 0;
  cairo_rectangle(d.cr, r->left, r->top, r->right - r->left, r->bottom - r->top);
  cairo_clip(d.cr);
  set_font(d.cr, dc->font);
  const double top = text_top(l, *r, format);
  // The opaque background covers the line boxes, not the whole rectangle. Glowing text skips it,
  // as it would hide what the halo is meant to lie on.
  if (dc->bk_mode == OPAQUE && glow == 0) {
    for (size_t i = 0; i < l.lines.size(); ++i) {
      cairo_rectangle(d.cr, line_x(l, i, *r, format), top + l.line_height * i, l.widths[i], l.line_height);
    }
    set_colour(d.cr, dc->bk);
    cairo_fill(d.cr);
  }
  if (glow > 0) {
    // The halo: the text's coverage, blurred by `glow` pixels, in white under the text.
    const int w = r->right - r->left, h = r->bottom - r->top;
    if (w > 0 && h > 0) {
      cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
      cairo_t* mc = cairo_create(mask);
      set_font(mc, dc->font);
      cairo_set_source_rgba(mc, 0, 0, 0, 1);
      for (size_t i = 0; i < l.lines.size(); ++i) {
        // The mask's origin is the rectangle's top left, so both are subtracted here;
        // cairo_mask_surface adds them back when the halo is painted.
        cairo_move_to(mc, line_x(l, i, *r, format) - r->left, top - r->top + l.line_height * i + l.ascent);
        cairo_show_text(mc, l.lines[i].c_str());
      }
      cairo_destroy(mc);
      // Cairo requires a flush before its pixels are touched directly and the mark_dirty call
      // below afterwards; without them it may work from stale contents.
      cairo_surface_flush(mask);
      uint8_t* a = cairo_image_surface_get_data(mask);
      const int stride = cairo_image_surface_get_stride(mask);
      // The blur radius grows by one for each three pixels of glow and stops at 6: glow 1 gives 1,
      // glow 12 gives 5, and 15 or more gives 6.
      const int rad = std::min(glow, 15) / 3 + 1;
      std::vector<int> tmp(size_t(w) * h);
      // A box blur split in two: pass 0 averages along rows, pass 1 down columns, which costs far
      // less than a full square around each pixel. Results go to tmp first, since writing in place
      // would feed blurred values into the neighbours still to come.
      for (int pass = 0; pass < 2; ++pass) {
        for (int yy = 0; yy < h; ++yy)
          for (int xx = 0; xx < w; ++xx) {
            int sum = 0, n = 0;
            for (int k = -rad; k <= rad; ++k) {
              const int px = pass == 0 ? xx + k : xx, py = pass == 0 ? yy : yy + k;
              if (px < 0 || py < 0 || px >= w || py >= h) continue;
              sum += a[py * stride + px];
              ++n;
            }
            // Doubling the average strengthens the halo, and the clamp keeps it within a byte. A
            // lone 255 with radius 1 gives 2 * 255 / 3 = 170. Near the edges n counts just the
            // samples inside the mask, so the halo does not fade there.
            tmp[size_t(yy) * w + xx] = std::min(255, 2 * sum / std::max(n, 1));
          }
        for (int yy = 0; yy < h; ++yy)
          for (int xx = 0; xx < w; ++xx) a[yy * stride + xx] = static_cast<uint8_t>(tmp[size_t(yy) * w + xx]);
      }
      cairo_surface_mark_dirty(mask);
      cairo_set_antialias(d.cr, CAIRO_ANTIALIAS_DEFAULT);
      cairo_set_source_rgb(d.cr, 1, 1, 1);
      cairo_mask_surface(d.cr, mask, r->left, r->top);
      cairo_surface_destroy(mask);
    }
  }
  set_colour(d.cr, dc->text);
  for (size_t i = 0; i < l.lines.size(); ++i) {
    const double x = line_x(l, i, *r, format), baseline = top + l.line_height * i + l.ascent;
    cairo_move_to(d.cr, x, baseline);
    cairo_show_text(d.cr, l.lines[i].c_str());
    underline_text(d.cr, dc->font, x, baseline, l.widths[i]);
  }
  return height;
}

// Takes the rectangles of b away one after the other, each from what the earlier ones left, so the
// result is a minus the union of b.
region rects_minus(const std::vector<rect>& a, const std::vector<rect>& b) {
  std::vector<rect> cur(a.begin(), a.end());
  for (const rect& s : b) cur = detail::subtract(cur, s);
  return detail::normalized(cur);
}

}  // namespace

// ---- device contexts ----

hdc get_dc(hwnd w) {
  auto dc = std::make_unique<dc_t>();
  if (w != 0) {
    if (!is_window(w)) return nullptr;
    dc->kind = dc_kind::window;
    dc->window = w;
    dc->surface = detail::window_surface(w);  // null for message-only windows: draws nothing
  }
  return dc.release();
}

int get_device_caps(hdc dc, int index) {
  if (!valid(dc) || (index != LOGPIXELSX && index != LOGPIXELSY)) return 0;
  int32_t x = 96, y = 96;
  screen_dpi(&x, &y);
  return index == LOGPIXELSX ? x : y;
}

int release_dc(hwnd, hdc dc) {
  // Memory DCs are refused, because they belong to create_compatible_dc and delete_dc; the 0 tells
  // the caller nothing was released.
  if (!valid(dc) || dc->kind == dc_kind::memory) return 0;
  flush_window(dc);
  dc->magic = 0;
  delete dc;
  return 1;
}

hdc begin_paint(hwnd w, paint_struct* ps) {
  rect box;
  // Read before validate_rect below, which clears the update region this asks for.
  const bool any = get_update_rect(w, &box);
  hdc dc = get_dc(w);
  if (!dc) return nullptr;
  dc->has_paint_clip = true;
  // With nothing to update the clip becomes a single empty rectangle, so the DC is usable but its
  // drawing is clipped away.
  dc->paint_clip = region{{any ? box : rect{}}};
  validate_rect(w, nullptr);
  if (ps) {
    ps->dc = dc;
    ps->erase = false;
    ps->paint = any ? box : rect{};
  }
  return dc;
}

bool end_paint(hwnd w, const paint_struct* ps) {
  if (!ps || !valid(ps->dc)) return false;
  release_dc(w, ps->dc);
  return true;
}

hdc create_compatible_dc(hdc) {
  auto dc = std::make_unique<dc_t>();
  dc->kind = dc_kind::memory;
  return dc.release();
}

bool delete_dc(hdc dc) {
  if (!valid(dc)) return false;
  dc->magic = 0;
  delete dc;
  return true;
}

// ---- bitmaps ----

namespace {
// BI_BITFIELDS is taken with a 124-byte header whose masks are the BGRA memory order.
bool bgra_bitfields(const bitmap_info_header* info) {
  // The masks lie beyond the 40 bytes of the short header, so the declared size has to be checked
  // before the pointer is read as the longer type.
  if (info->size < sizeof(bitmap_v5_header)) return false;
  const auto* v5 = reinterpret_cast<const bitmap_v5_header*>(info);
  return v5->red_mask == 0x00FF0000 && v5->green_mask == 0x0000FF00 && v5->blue_mask == 0x000000FF &&
         (v5->alpha_mask == 0xFF000000 || v5->alpha_mask == 0);
}
}  // namespace

hbitmap create_dib_section(hdc, const bitmap_info_header* info, uint32_t usage, void** bits, void*, uint32_t) {
  if (bits) *bits = nullptr;
  // INT32_MIN is refused because it has no positive counterpart in 32 bits, and the height is
  // negated for top-down sections.
  if (!info || info->size < 40 || info->bit_count != 32 || info->planes != 1 || usage != DIB_RGB_COLORS ||
      info->width <= 0 || info->height == 0 || info->height == INT32_MIN)
    return nullptr;
  if (info->compression != BI_RGB && !(info->compression == BI_BITFIELDS && bgra_bitfields(info))) return nullptr;
  const int64_t w = info->width, h = std::llabs(int64_t(info->height));
  const int64_t bytes = w * h * 4;
  if (bytes <= 0 || bytes > kMaxDibBytes) return nullptr;
  // calloc zeroes the memory, so a new section starts black with alpha 0.
  auto* mem = static_cast<uint8_t*>(std::calloc(size_t(bytes), 1));
  if (!mem) return nullptr;
  auto* b = new (std::nothrow) bitmap_t;
  if (!b) {
    std::free(mem);
    return nullptr;
  }
  b->width = static_cast<int32_t>(w);
  b->height = static_cast<int32_t>(h);
  b->bottom_up = info->height > 0;
  b->stride = static_cast<int32_t>(w * 4);
  b->bits = mem;
  // Copies the 40 bytes both header forms share, then rewrites size and compression, so a section
  // made from the long header is reported by get_object as a plain BI_RGB one.
  std::memcpy(&b->info, info, sizeof b->info);
  b->info.size = 40;
  b->info.compression = BI_RGB;
  b->info.size_image = static_cast<uint32_t>(bytes);
  if (bits) *bits = mem;
  return b;
}

hbitmap create_bitmap(int32_t width, int32_t height, uint32_t planes, uint32_t bits_per_pixel, const void* bits) {
  if (planes != 1 || (bits_per_pixel != 1 && bits_per_pixel != 32) || width <= 0 || height <= 0) return nullptr;
  bitmap_info_header h;
  h.width = width;
  h.height = -height;
  hbitmap b = create_dib_section(nullptr, &h, DIB_RGB_COLORS, nullptr, nullptr, 0);
  if (!b) return nullptr;
  // Clearing dib makes get_object answer with the short bitmap structure, although the memory
  // comes from the same call as a section's.
  b->dib = false;
  auto* px = reinterpret_cast<uint32_t*>(b->bits);
  const auto* in = static_cast<const uint8_t*>(bits);
  if (bits_per_pixel == 32) {
    if (in) std::memcpy(px, in, size_t(width) * size_t(height) * 4);
    return b;
  }
  b->mono = true;
  // Example: 17 pixels need two 16-bit words, so a row takes (17 + 15) / 16 * 2 = 4 bytes. Pixel 9
  // is then byte 1, bit 6, as the most significant bit comes first.
  const size_t row = size_t((width + 15) / 16) * 2;  // rows of 16-bit words
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      const bool on = in && ((in[size_t(y) * row + size_t(x) / 8] >> (7 - x % 8)) & 1);
      px[size_t(y) * size_t(width) + size_t(x)] = on ? 0xFFFFFFFFu : 0xFF000000u;
    }
  return b;
}

hbitmap create_compatible_bitmap(hdc dc, int32_t width, int32_t height) {
  bitmap_info_header h;
  h.width = width;
  h.height = -height;
  hbitmap b = create_dib_section(dc, &h, DIB_RGB_COLORS, nullptr, nullptr, 0);
  if (b) b->dib = false;
  return b;
}

// Null comes back both for failure and for a DC that had no bitmap, so callers cannot tell the two
// apart. Passing null selects the current bitmap out.
hbitmap select_bitmap(hdc dc, hbitmap b) {
  if (!valid(dc) || dc->kind != dc_kind::memory || (b && !valid(b))) return nullptr;
  hbitmap old = dc->selected;
  dc->selected = b;
  return old;
}

bool delete_object(hbitmap b) {
  if (!valid(b)) return false;
  b->magic = 0;
  std::free(b->bits);
  delete b;
  return true;
}

int get_object(hbitmap b, int size, void* out) {
  if (!valid(b)) return 0;
  bitmap bm;
  bm.type = 0;
  bm.width = b->width;
  bm.height = b->height;
  bm.width_bytes = b->stride;
  bm.planes = 1;
  // A monochrome bitmap is described as its maker would expect, 1 bit deep with word-aligned rows,
  // and gives no pixel pointer because the memory here really holds 32-bit pixels.
  bm.bits_pixel = b->mono ? 1 : 32;
  bm.width_bytes = b->mono ? ((b->width + 15) / 16) * 2 : b->stride;
  bm.bits = b->mono ? nullptr : b->bits;
  // A null out asks for the size needed. A section given a buffer too small for dib_section but
  // large enough for bitmap still gets the short form below.
  if (!out) return int(b->dib ? sizeof(dib_section) : sizeof(bitmap));
  if (b->dib && size >= int(sizeof(dib_section))) {
    dib_section ds;
    ds.bm = bm;
    ds.bmih = b->info;
    std::memcpy(out, &ds, sizeof ds);
    return int(sizeof ds);
  }
  if (size >= int(sizeof(bitmap))) {
    std::memcpy(out, &bm, sizeof bm);
    return int(sizeof bm);
  }
  return 0;
}

int get_dibits(hdc, hbitmap b, uint32_t start, uint32_t lines, void* bits, bitmap_info_header* info, uint32_t) {
  if (!valid(b) || !info || info->bit_count != 32 || info->compression != BI_RGB) return 0;
  // The query form: without a buffer, zero dimensions are filled in from the bitmap, the height
  // with the sign of its memory order, along with the byte size. It returns 1 rather than a line
  // count.
  if (!bits) {
    if (info->width == 0) info->width = b->width;
    if (info->height == 0) info->height = b->bottom_up ? b->height : -b->height;
    info->size_image = static_cast<uint32_t>(int64_t(b->width) * b->height * 4);
    return 1;
  }
  if (info->width != b->width) return 0;
  const bool top_down = info->height < 0;
  uint32_t done = 0;
  // Scan lines count from the bottom of the picture, as in a bottom-up DIB.
  for (uint32_t i = 0; i < lines && start + i < uint32_t(b->height); ++i) {
    // Example for a full read of 10 rows: i = 0 is the bottom picture row, y = 9. It goes to row 0
    // of a bottom-up buffer and to row 9 of a top-down one.
    const int32_t y = b->height - 1 - int32_t(start + i);  // picture row, top = 0
    const int32_t src_row = b->bottom_up ? b->height - 1 - y : y;
    const int32_t dst_row = top_down ? int32_t(lines - 1 - i) : int32_t(i);
    std::memcpy(static_cast<uint8_t*>(bits) + int64_t(dst_row) * b->stride, b->bits + int64_t(src_row) * b->stride,
                size_t(b->stride));
    ++done;
  }
  return int(done);
}

// ---- drawing state ----

colorref set_bk_color(hdc dc, colorref c) {
  if (!valid(dc)) return CLR_INVALID;
  colorref old = dc->bk;
  // The top byte is dropped, so a stored colour can never equal CLR_INVALID, the value that
  // reports failure.
  dc->bk = c & 0xFFFFFF;
  return old;
}
colorref get_bk_color(hdc dc) { return valid(dc) ? dc->bk : CLR_INVALID; }
colorref set_text_color(hdc dc, colorref c) {
  if (!valid(dc)) return CLR_INVALID;
  colorref old = dc->text;
  dc->text = c & 0xFFFFFF;
  return old;
}
int set_bk_mode(hdc dc, int mode) {
  if (!valid(dc) || (mode != OPAQUE && mode != TRANSPARENT)) return 0;
  int old = dc->bk_mode;
  dc->bk_mode = mode;
  return old;
}
int set_stretch_blt_mode(hdc dc, int mode) {
  if (!valid(dc) || mode < 1 || mode > 4) return 0;
  int old = dc->stretch;
  dc->stretch = mode;
  return old;
}
int get_stretch_blt_mode(hdc dc) { return valid(dc) ? dc->stretch : 0; }
bool set_brush_org_ex(hdc dc, int32_t x, int32_t y, point* old) {
  if (!valid(dc)) return false;
  if (old) *old = dc->brush_org;
  dc->brush_org = point{x, y};
  return true;
}
int set_graphics_mode(hdc dc, int mode) {
  if (!valid(dc) || (mode != GM_COMPATIBLE && mode != GM_ADVANCED)) return 0;
  // Back to the compatible mode only with the identity transform, as on Windows.
  if (mode == GM_COMPATIBLE && !is_identity(dc->world)) return 0;
  int old = dc->graphics_mode;
  dc->graphics_mode = mode;
  return old;
}
int get_graphics_mode(hdc dc) { return valid(dc) ? dc->graphics_mode : 0; }

bool set_world_transform(hdc dc, const xform* x) {
  if (!valid(dc) || !x || dc->graphics_mode != GM_ADVANCED) return false;
  // A zero determinant would flatten the plane onto a line or point. Cairo needs an invertible
  // matrix and would put the context into an error state.
  if (x->eM11 * x->eM22 - x->eM12 * x->eM21 == 0) return false;
  dc->world = *x;
  return true;
}
bool get_world_transform(hdc dc, xform* out) {
  if (!valid(dc) || !out) return false;
  *out = dc->world;
  return true;
}
bool combine_transform(xform* out, const xform* a, const xform* b) {
  if (!out || !a || !b) return false;
  // Built in a local first, so out may be the same object as a or b. The order matters: a move by
  // 10 followed by doubling gives eDx = 20, doubling followed by the move gives 10.
  xform r;
  r.eM11 = a->eM11 * b->eM11 + a->eM12 * b->eM21;
  r.eM12 = a->eM11 * b->eM12 + a->eM12 * b->eM22;
  r.eM21 = a->eM21 * b->eM11 + a->eM22 * b->eM21;
  r.eM22 = a->eM21 * b->eM12 + a->eM22 * b->eM22;
  r.eDx = a->eDx * b->eM11 + a->eDy * b->eM21 + b->eDx;
  r.eDy = a->eDx * b->eM12 + a->eDy * b->eM22 + b->eDy;
  *out = r;
  return true;
}
bool modify_world_transform(hdc dc, const xform* x, uint32_t mode) {
  if (!valid(dc) || dc->graphics_mode != GM_ADVANCED) return false;
  if (mode == MWT_IDENTITY) {
    dc->world = xform{};
    return true;
  }
  if (!x) return false;
  xform r;
  // Left multiplication applies x before the present transform, right multiplication after it. An
  // unknown mode returns before dc->world has been touched.
  if (mode == MWT_LEFTMULTIPLY)
    combine_transform(&r, x, &dc->world);
  else if (mode == MWT_RIGHTMULTIPLY)
    combine_transform(&r, &dc->world, x);
  else
    return false;
  dc->world = r;
  return true;
}

hfont create_font_indirect(const log_font& lf) {
  auto* f = new (std::nothrow) font_t;
  if (!f) return nullptr;
  // A negative height is the character size itself, so -16 gives 16. A positive one is a cell
  // height, which includes room around the characters, so 20 gives 17. Zero falls back to 13.
  f->size = lf.height < 0 ? -lf.height : lf.height > 0 ? lf.height * 0.85 : 13;
  f->bold = lf.weight >= 600;
  f->underline = lf.underline != 0;
  f->family = detail::resolve_font_family(lf.face_name);
  f->request = lf;
  return f;
}
hfont select_font(hdc dc, hfont f) {
  if (!valid(dc)) return nullptr;
  hfont old = dc->selected_font;
  dc->font = f ? *f : font_t{};
  dc->selected_font = f;
  return old;
}
bool get_current_font(hdc dc, log_font* out) {
  if (!valid(dc) || !out) return false;
  *out = dc->font.request;
  return true;
}

// ---- pens and brushes ----

namespace {
// Static objects, marked stock so that delete_object reports success without freeing them.
brush_t g_null_brush{true, 0, true};
brush_t g_white_brush{false, 0xFFFFFF, true};
}  // namespace

hpen create_pen(int style, int32_t width, colorref colour) {
  auto* p = new (std::nothrow) pen_t;
  if (!p) return nullptr;
  p->style = style;
  // A width of 0 or less becomes 1, so a pen that is not PS_NULL leaves a visible line.
  p->width = std::max(width, 1);
  p->colour = colour & 0xFFFFFF;
  return p;
}
hbrush create_solid_brush(colorref colour) {
  auto* b = new (std::nothrow) brush_t;
  if (!b) return nullptr;
  b->colour = colour & 0xFFFFFF;
  return b;
}
hbrush get_stock_brush(int index) {
  if (index == NULL_BRUSH) return &g_null_brush;
  if (index == WHITE_BRUSH) return &g_white_brush;
  return nullptr;
}
hpen select_pen(hdc dc, hpen p) {
  if (!valid(dc)) return nullptr;
  hpen old = dc->selected_pen;
  dc->pen = p ? *p : pen_t{};
  dc->selected_pen = p;
  return old;
}
hbrush select_brush(hdc dc, hbrush b) {
  if (!valid(dc)) return nullptr;
  hbrush old = dc->selected_brush;
  dc->brush = b ? *b : brush_t{};
  dc->selected_brush = b;
  return old;
}
bool delete_object(hpen p) {
  if (!p || p->stock) return p != nullptr;
  delete p;
  return true;
}
bool delete_object(hbrush b) {
  if (!b || b->stock) return b != nullptr;
  delete b;
  return true;
}

// The inside is filled first and the outline stroked over it, so the part of a wide pen that falls
// inside the rectangle stays visible.
bool rectangle(hdc dc, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  if (!valid(dc)) return false;
  detail::record_draw(dc->window, "rectangle", left, top, right - left, bottom - top, L"", 0, "", 0, false,
                      dc->pen.style == PS_NULL ? CLR_INVALID : dc->pen.colour, dc->pen.width);
  drawing d;
  if (!begin(dc, &d)) return dc->kind == dc_kind::screen;
  // GDI's rectangle leaves out the right and bottom edges; a pen of width w straddles the edge.
  if (!dc->brush.null) {
    cairo_rectangle(d.cr, left, top, right - left, bottom - top);
    set_colour(d.cr, dc->brush.colour);
    cairo_fill(d.cr);
  }
  if (dc->pen.style != PS_NULL) {
    const double w = dc->pen.width;
    // A one-pixel line has to run through pixel centres. From left 10 to right 20 the path goes
    // from 10.5 to 19.5 and colours pixels 10 to 19. A pen 4 wide runs along 10 and 20 themselves
    // and covers 8 to 22.
    const double inset = w > 1 ? 0 : 0.5;
    cairo_rectangle(d.cr, left + inset, top + inset, right - left - 1 + (w > 1 ? 1 : 0), bottom - top - 1 + (w > 1 ? 1 : 0));
    cairo_set_line_width(d.cr, w);
    cairo_set_line_join(d.cr, CAIRO_LINE_JOIN_MITER);
    set_colour(d.cr, dc->pen.colour);
    cairo_stroke(d.cr);
  }
  return true;
}

int fill_rect(hdc dc, const rect& r, hbrush b) {
  if (!valid(dc) || !b) return 0;
  detail::record_draw(dc->window, "fill_rect", r.left, r.top, r.right - r.left, r.bottom - r.top, L"", 0, "", 0,
                      false, b->null ? CLR_INVALID : b->colour, 0);
  // A null brush or an empty rectangle counts as done: the call has been recorded but no pixel
  // changes.
  if (b->null || r.empty()) return 1;
  drawing d;
  if (!begin(dc, &d)) return dc->kind == dc_kind::screen ? 1 : 0;
  cairo_rectangle(d.cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
  set_colour(d.cr, b->colour);
  cairo_set_operator(d.cr, CAIRO_OPERATOR_SOURCE);
  cairo_fill(d.cr);
  return 1;
}
bool delete_object(hfont f) {
  delete f;
  return f != nullptr;
}

// ---- transfers ----

bool bit_blt(hdc dst, int32_t x, int32_t y, int32_t w, int32_t h, hdc src, int32_t sx, int32_t sy, uint32_t rop) {
  if (rop != SRCCOPY) return false;
  if (valid(dst)) detail::record_draw(dst->window, "bit_blt", x, y, w, h, L"", 0, "", 0, false, CLR_INVALID, 0);
  return transfer(dst, x, y, w, h, src, sx, sy, w, h, blend_kind::copy, blend_function{});
}

bool stretch_blt(hdc dst, int32_t x, int32_t y, int32_t w, int32_t h, hdc src, int32_t sx, int32_t sy, int32_t sw,
                 int32_t sh, uint32_t rop) {
  if (rop != SRCCOPY) return false;
  if (valid(dst))
    detail::record_draw(dst->window, dst->stretch == HALFTONE ? "stretch_blt_halftone" : "stretch_blt", x, y, w, h,
                        L"", 0, "", 0, false, CLR_INVALID, 0);
  return transfer(dst, x, y, w, h, src, sx, sy, sw, sh, blend_kind::copy, blend_function{});
}

bool alpha_blend(hdc dst, int32_t x, int32_t y, int32_t w, int32_t h, hdc src, int32_t sx, int32_t sy, int32_t sw,
                 int32_t sh, blend_function bf) {
  // Negative extents are refused, as on Windows.
  if (w < 0 || h < 0 || sw < 0 || sh < 0 || bf.blend_op != AC_SRC_OVER) return false;
  return transfer(dst, x, y, w, h, src, sx, sy, sw, sh, blend_kind::alpha, bf);
}

bool transparent_blt(hdc dst, int32_t x, int32_t y, int32_t w, int32_t h, hdc src, int32_t sx, int32_t sy, int32_t sw,
                     int32_t sh, colorref transparent) {
  if (!valid(dst) || !valid(src) || w <= 0 || h <= 0 || sw <= 0 || sh <= 0) return false;
  const pixels_locks held = lock_pixels(dst, src);
  target_t d, s;
  if (!target_of(dst, &d) || !target_of(src, &s)) return false;
  // Turns the COLORREF into the pixel layout by swapping red and blue: 0x008000FF becomes
  // 0x00FF0080. The comparison below leaves out the fourth byte, which carries no colour.
  const uint32_t key = ((transparent & 0xFF) << 16) | (transparent & 0xFF00) | ((transparent >> 16) & 0xFF);
  for (int32_t j = 0; j < h; ++j) {
    // Nearest sampling, with the product taken in 64 bits so that large extents do not overflow:
    // with w = 4 and sw = 2, the columns 0 to 3 read source columns 0, 0, 1, 1.
    const int32_t ty = y + j, fy = sy + int32_t(int64_t(j) * sh / h);
    if (ty < 0 || ty >= d.height || fy < 0 || fy >= s.height) continue;
    for (int32_t i = 0; i < w; ++i) {
      const int32_t tx = x + i, fx = sx + int32_t(int64_t(i) * sw / w);
      if (tx < 0 || tx >= d.width || fx < 0 || fx >= s.width || !in_clip(dst, tx, ty)) continue;
      const uint32_t p = *pixel_at(s, fx, fy);
      if ((p & 0xFFFFFF) == key) continue;
      *pixel_at(d, tx, ty) = p | 0xFF000000u;
    }
  }
  return true;
}

// ---- text ----

namespace {
// The advance width and cell height of a text in a font, measured on a scratch surface.
void measure(const font_t& f, const std::string& utf8, double* width, double* height) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  cairo_t* cr = cairo_create(s);
  set_font(cr, f);
  cairo_text_extents_t e;
  cairo_text_extents(cr, utf8.c_str(), &e);
  cairo_font_extents_t fe;
  cairo_font_extents(cr, &fe);
  *width = e.x_advance;
  *height = fe.ascent + fe.descent;
  cairo_destroy(cr);
  cairo_surface_destroy(s);
}
}  // namespace

bool get_text_extent_point32_w(hdc dc, const wchar_t* text, int count, size* out) {
  if (!valid(dc) || !out || count < 0 || (!text && count > 0)) return false;
  double w = 0, h = 0;
  measure(dc->font, utf8_of(text, count), &w, &h);
  out->cx = int32_t(std::lround(w));
  out->cy = int32_t(std::ceil(h));
  return true;
}

bool text_out_w(hdc dc, int32_t x, int32_t y, const wchar_t* text, int count) {
  if (!valid(dc) || count < 0 || (!text && count > 0)) return false;
  const std::string u = utf8_of(text, count);
  double w = 0, h = 0;
  measure(dc->font, u, &w, &h);
  detail::record_draw(dc->window, "text_out", x, y, int32_t(std::lround(w)), int32_t(std::ceil(h)),
                      std::wstring(text, size_t(count)), w, dc->font.family, dc->font.size, dc->font.bold, dc->text,
                      0);
  drawing d;
  if (!begin(dc, &d)) return dc->kind == dc_kind::screen;
  set_font(d.cr, dc->font);
  cairo_font_extents_t fe;
  cairo_font_extents(d.cr, &fe);
  if (dc->bk_mode == OPAQUE) {
    cairo_rectangle(d.cr, x, y, w, h);
    set_colour(d.cr, dc->bk);
    cairo_fill(d.cr);
  }
  set_colour(d.cr, dc->text);
  cairo_set_operator(d.cr, CAIRO_OPERATOR_OVER);
  // Cairo places text by its baseline while y is the top of the text, so the ascent is added,
  // rounded up to keep the baseline on a whole pixel.
  cairo_move_to(d.cr, x, y + std::ceil(fe.ascent));
  cairo_show_text(d.cr, u.c_str());
  underline_text(d.cr, dc->font, x, y + std::ceil(fe.ascent), w);
  return true;
}

bool ext_text_out_w(hdc dc, int32_t x, int32_t y, uint32_t options, const rect* r, const wchar_t* text, uint32_t count,
                    const int32_t*) {
  if (!valid(dc)) return false;
  drawing d;
  if (!begin(dc, &d)) return dc->kind == dc_kind::screen;
  // The rectangle is filled with the background colour whatever the background mode, and also when
  // there is no text, which makes the call usable as a plain fill.
  if ((options & ETO_OPAQUE) && r && !r->empty()) {
    cairo_rectangle(d.cr, r->left, r->top, r->right - r->left, r->bottom - r->top);
    set_colour(d.cr, dc->bk);
    cairo_set_operator(d.cr, CAIRO_OPERATOR_SOURCE);
    cairo_fill(d.cr);
  }
  if (text && count > 0) {
    set_font(d.cr, dc->font);
    cairo_font_extents_t fe;
    cairo_font_extents(d.cr, &fe);
    set_colour(d.cr, dc->text);
    cairo_set_operator(d.cr, CAIRO_OPERATOR_OVER);
    cairo_move_to(d.cr, x, y + std::ceil(fe.ascent));
    cairo_show_text(d.cr, utf8_of(text, int(count)).c_str());
  }
  return true;
}

int draw_text_w(hdc dc, const wchar_t* text, int count, rect* r, uint32_t format) {
  return text_common(dc, text, count, r, format, 0);
}

int draw_text_glow(hdc dc, const wchar_t* text, int count, rect* r, uint32_t format, int glow) {
  // Raised to at least 1, because 0 selects plain text in text_common and would bring back the
  // opaque background.
  return text_common(dc, text, count, r, format, std::max(glow, 1));
}

namespace detail {
// Sets the same flag as set_font, so that font state loaded without going through set_font is also
// freed at exit.
void fonts_used() { g_font_state.used.store(true, std::memory_order_relaxed); }
std::string utf8_of_wide(const wchar_t* text, int count) { return utf8_of(text, count); }
}  // namespace detail

// ---- layered windows ----

bool update_layered_window(hwnd w, hdc, const point* pos, const size* sz, hdc src, const point* src_pt, colorref,
                           const blend_function*, uint32_t) {
  if (!is_window(w) || !(ex_style(w) & WS_EX_LAYERED) || !valid(src)) return false;
  rect wr;
  if (!window_rect(w, &wr)) return false;
  const int32_t x = pos ? pos->x : wr.left, y = pos ? pos->y : wr.top;
  const int32_t cx = sz ? sz->cx : wr.right - wr.left, cy = sz ? sz->cy : wr.bottom - wr.top;
  if (cx <= 0 || cy <= 0) return false;
  target_t st;
  if (!target_of(src, &st)) return false;
  detail::record_draw(w, "update_layered_window", x, y, cx, cy, L"", 0, "", 0, false, CLR_INVALID, 0);
  // Moved before the surface is fetched below, so that the copy goes into the surface of the new
  // size.
  if (x != wr.left || y != wr.top || cx != wr.right - wr.left || cy != wr.bottom - wr.top)
    move_window(w, x, y, cx, cy, false);
  auto surface = detail::window_surface(w);
  if (!surface) return false;
  const int32_t sx = src_pt ? src_pt->x : 0, sy = src_pt ? src_pt->y : 0;
  {
    // The window's pixels and the source's (when it is a window's) are locked together.
    std::mutex* a = &surface->mu;
    std::mutex* b = pixels_mutex(src);
    std::unique_lock<std::mutex> la, lb;
    if (b && b != a) {
      std::lock(*a, *b);
      la = std::unique_lock<std::mutex>(*a, std::adopt_lock);
      lb = std::unique_lock<std::mutex>(*b, std::adopt_lock);
    } else {
      la = std::unique_lock<std::mutex>(*a);
    }
    // Looked up again now that the locks are held: the first look was made without them, and the
    // move came in between.
    if (!target_of(src, &st)) return false;
    // The picture is premultiplied: over the black of an empty desktop its colours are the
    // stored ones, which is what the window's surface keeps.
    for (int32_t j = 0; j < std::min(cy, surface->height); ++j) {
      const int32_t fy = sy + j;
      for (int32_t i = 0; i < std::min(cx, surface->width); ++i) {
        const int32_t fx = sx + i;
        uint32_t p = 0;
        // Window pixels beyond the source's edge are set to 0, not left alone, because the source
        // is the window's whole picture.
        if (fx >= 0 && fy >= 0 && fx < st.width && fy < st.height) p = *pixel_at(st, fx, fy);
        surface->pixels[size_t(j) * size_t(surface->width) + size_t(i)] = p;
      }
    }
  }
  const unsigned long xid = detail::window_xid(w);
  if (xid) detail::x11_put(xid, *surface);
  return true;
}

// ---- regions ----

hrgn create_rect_rgn(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  auto* r = new (std::nothrow) region;
  if (!r) return nullptr;
  // The corners may come in either order. A rectangle without area gives a valid region holding no
  // rectangles, which is different from the null returned when memory runs out.
  rect x{std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
  if (!x.empty()) r->rects.push_back(x);
  return r;
}

hrgn create_rect_rgn_indirect(const rect& x) { return create_rect_rgn(x.left, x.top, x.right, x.bottom); }

int combine_rgn(hrgn dst, const region* a, const region* b, int mode) {
  if (!dst || !a || (mode != RGN_COPY && !b)) return kRegionError;
  // The result is collected here and moved into dst at the end, so dst may also be a or b, and an
  // unknown mode leaves it unchanged.
  region out;
  switch (mode) {
    case RGN_COPY:
      out = *a;
      break;
    case RGN_OR: {
      std::vector<rect> all(a->rects);
      all.insert(all.end(), b->rects.begin(), b->rects.end());
      out = detail::normalized(all);
      break;
    }
    case RGN_AND: {
      std::vector<rect> all;
      // The intersection of two unions is the union of all pairwise intersections, so each
      // rectangle of a is cut with each of b.
      for (const rect& x : a->rects)
        for (const rect& y : b->rects) {
          const rect i = detail::intersect(x, y);
          if (!i.empty()) all.push_back(i);
        }
      out = detail::normalized(all);
      break;
    }
    case RGN_DIFF:
      out = rects_minus(a->rects, b->rects);
      break;
    default:
      return kRegionError;
  }
  *dst = std::move(out);
  return region_box(dst, nullptr);
}

bool delete_object(hrgn r) {
  delete r;
  return r != nullptr;
}

int select_clip_rgn(hdc dc, const region* r) {
  if (!valid(dc)) return kRegionError;
  // Null removes the clip, while a region without rectangles is kept as a clip that hides
  // everything.
  if (!r) {
    dc->has_clip = false;
    dc->clip = region{};
    return kSimpleRegion;
  }
  dc->has_clip = true;
  dc->clip = detail::normalized(r->rects);
  return region_box(&dc->clip, nullptr);
}

// ---- icons ----

struct icon_t {
  int32_t width = 0, height = 0;
  uint8_t bpp = 1;
  std::vector<uint8_t> and_mask;  // one byte per pixel: 1 keeps the destination
  std::vector<uint32_t> colour;   // 32-bit: BGRA; 1-bit: 0 or 0xFFFFFF to XOR
  bool has_alpha = false;
  bool is_icon = true;
  int32_t hot_x = -1, hot_y = -1;  // -1: the centre
  bool stock = false;              // the system's arrow: never freed
};

hicon create_icon(void*, int32_t width, int32_t height, uint8_t planes, uint8_t bpp, const uint8_t* and_bits,
                  const uint8_t* xor_bits) {
  if (width <= 0 || height <= 0 || width > 1024 || height > 1024 || planes != 1 || (bpp != 1 && bpp != 32) ||
      !and_bits || !xor_bits)
    return nullptr;
  auto* ic = new (std::nothrow) icon_t;
  if (!ic) return nullptr;
  ic->width = width;
  ic->height = height;
  ic->bpp = bpp;
  // Example: a width of 20 gives (35 / 16) * 2 = 4 bytes for each row. The 32-bit colour rows have
  // no padding; they are width * 4 bytes.
  const int32_t mask_row = ((width + 15) / 16) * 2;  // mask rows are 16-bit aligned
  ic->and_mask.resize(size_t(width) * height);
  ic->colour.resize(size_t(width) * height);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      const size_t i = size_t(y) * width + x;
      ic->and_mask[i] = (and_bits[y * mask_row + x / 8] >> (7 - x % 8)) & 1;
      if (bpp == 1) {
        ic->colour[i] = ((xor_bits[y * mask_row + x / 8] >> (7 - x % 8)) & 1) ? 0xFFFFFFu : 0u;
      } else {
        uint32_t p;
        std::memcpy(&p, xor_bits + (size_t(y) * width + x) * 4, 4);
        ic->colour[i] = p;
        // One pixel with a non-zero fourth byte marks the whole icon as having alpha. If there is
        // none, the byte is taken as unused and the mask decides, since the icon would otherwise
        // be invisible.
        if (p >> 24) ic->has_alpha = true;
      }
    }
  return ic;
}

bool draw_icon_ex(hdc dc, int32_t x, int32_t y, hicon icon, int32_t cx, int32_t cy, uint32_t, void*, uint32_t flags) {
  if (!valid(dc) || !icon || (flags & DI_NORMAL) == 0) return false;
  const pixels_locks held = lock_pixels(dc);
  target_t t;
  if (!target_of(dc, &t)) return dc->kind == dc_kind::screen;
  if (cx <= 0) cx = icon->width;
  if (cy <= 0) cy = icon->height;
  for (int32_t j = 0; j < cy; ++j) {
    const int32_t ty = y + j, sy = int32_t(int64_t(j) * icon->height / cy);
    if (ty < 0 || ty >= t.height) continue;
    for (int32_t i = 0; i < cx; ++i) {
      const int32_t tx = x + i, sx = int32_t(int64_t(i) * icon->width / cx);
      if (tx < 0 || tx >= t.width || !in_clip(dc, tx, ty)) continue;
      uint32_t* d = pixel_at(t, tx, ty);
      const size_t k = size_t(sy) * icon->width + sx;
      const uint32_t c = icon->colour[k];
      if (icon->bpp == 32 && icon->has_alpha) {
        const uint32_t a = c >> 24;
        uint32_t out = 0xFF000000u;
        for (int sh = 0; sh < 24; sh += 8) {
          const uint32_t s = (c >> sh) & 0xFF, dd = (*d >> sh) & 0xFF;
          // The icon's colours are not premultiplied, so they are weighted here, and 127 is added
          // to round to nearest. Example: 200 at alpha 128 over 100 gives (25600 + 12700 + 127) /
          // 255 = 150.
          out |= ((s * a + dd * (255 - a) + 127) / 255) << sh;
        }
        *d = out;
      } else {
        const uint32_t keep = icon->and_mask[k] ? 0xFFFFFFu : 0u;
        *d = (((*d & keep) ^ c) & 0xFFFFFFu) | 0xFF000000u;
      }
    }
  }
  return true;
}

bool get_icon_info(hicon icon, icon_info* out) {
  if (!icon || !out) return false;
  bitmap_info_header bih;
  bih.width = icon->width;
  bih.height = -icon->height;
  void* mask_bits = nullptr;
  void* colour_bits = nullptr;
  hbitmap mask = create_dib_section(nullptr, &bih, DIB_RGB_COLORS, &mask_bits, nullptr, 0);
  hbitmap colour = create_dib_section(nullptr, &bih, DIB_RGB_COLORS, &colour_bits, nullptr, 0);
  // Either both bitmaps are handed out or neither: the one that was made is deleted again, and out
  // is left as it was.
  if (!mask || !colour) {
    if (mask) delete_object(mask);
    if (colour) delete_object(colour);
    return false;
  }
  auto* m = static_cast<uint32_t*>(mask_bits);
  auto* c = static_cast<uint32_t*>(colour_bits);
  for (size_t i = 0; i < icon->colour.size(); ++i) {
    m[i] = icon->and_mask[i] ? 0xFFFFFFFFu : 0xFF000000u;
    c[i] = icon->bpp == 32 ? icon->colour[i] : (0xFF000000u | icon->colour[i]);
  }
  out->is_icon = icon->is_icon;
  out->x_hotspot = uint32_t(icon->hot_x >= 0 ? icon->hot_x : icon->width / 2);
  out->y_hotspot = uint32_t(icon->hot_y >= 0 ? icon->hot_y : icon->height / 2);
  out->mask = mask;
  out->colour = colour;
  return true;
}

namespace {
std::mutex g_cursor_mu;
hcursor g_cursor = nullptr;  // guarded by g_cursor_mu

// Made once, on first use, and then shared, which lets set_cursor recognise it by its address. Its
// single pixel keeps the destination, so drawing it as an icon changes nothing.
icon_t* arrow_cursor() {
  static icon_t* arrow = [] {
    auto* a = new icon_t;
    a->stock = true;
    a->is_icon = false;
    a->width = a->height = 1;
    a->hot_x = a->hot_y = 0;
    a->and_mask.assign(1, 1);
    a->colour.assign(1, 0);
    return a;
  }();
  return arrow;
}

// The icon's picture as premultiplied ARGB words, the X cursor's form: 32-bit icons with alpha as
// they are, others opaque where the mask does not keep the destination (an XOR-inverting pixel
// shows black: a cursor cannot invert).
std::vector<uint32_t> cursor_argb(const icon_t& c) {
  std::vector<uint32_t> out(c.colour.size());
  for (size_t i = 0; i < out.size(); ++i) {
    const uint32_t p = c.colour[i];
    if (c.bpp == 32 && c.has_alpha) {
      const uint32_t a = p >> 24;
      uint32_t v = a << 24;
      // Icon colours are stored unmultiplied, so each channel is scaled by the alpha: 255 at alpha
      // 128 becomes (32640 + 127) / 255 = 128.
      for (int sh = 0; sh < 24; sh += 8) v |= ((((p >> sh) & 0xFF) * a + 127) / 255) << sh;
      out[i] = v;
    } else if (c.and_mask[i] && (p & 0xFFFFFF) == 0) {
      out[i] = 0;
    } else {
      out[i] = c.and_mask[i] ? 0xFF000000u : (0xFF000000u | (p & 0xFFFFFF));
    }
  }
  return out;
}
}  // namespace

hicon create_icon_indirect(const icon_info* info) {
  if (!info || !valid(info->mask)) return nullptr;
  const hbitmap m = info->mask;
  const hbitmap c = info->colour;
  if (c && !valid(c)) return nullptr;
  // Without a colour bitmap the mask holds two pictures one above the other, so a mask of 64 rows
  // makes an icon of 32.
  const int32_t w = m->width, h = c ? m->height : m->height / 2;
  if (w <= 0 || h <= 0 || w > 1024 || h > 1024) return nullptr;
  if (c && (c->width != w || c->height != h)) return nullptr;
  auto* ic = new (std::nothrow) icon_t;
  if (!ic) return nullptr;
  ic->width = w;
  ic->height = h;
  ic->bpp = c ? 32 : 1;
  ic->is_icon = info->is_icon;
  if (!info->is_icon) {
    // A hot spot outside the picture is moved to its last column or row. Icons skip this and keep
    // -1, which stands for the centre.
    ic->hot_x = int32_t(std::min<uint32_t>(info->x_hotspot, uint32_t(w - 1)));
    ic->hot_y = int32_t(std::min<uint32_t>(info->y_hotspot, uint32_t(h - 1)));
  }
  ic->and_mask.resize(size_t(w) * h);
  ic->colour.resize(size_t(w) * h);
  // Pixel (x, y) of a bitmap, y from the top whatever its memory order.
  auto px = [](hbitmap b, int32_t x, int32_t y) {
    const int32_t row = b->bottom_up ? b->height - 1 - y : y;
    uint32_t v;
    std::memcpy(&v, b->bits + size_t(row) * size_t(b->stride) + size_t(x) * 4, 4);
    return v;
  };
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const size_t i = size_t(y) * w + x;
      // The fourth byte is masked off because black is stored as 0xFF000000 in monochrome bitmaps
      // and would otherwise count as white.
      ic->and_mask[i] = (px(m, x, y) & 0xFFFFFF) != 0;
      if (c) {
        ic->colour[i] = px(c, x, y);
        if (ic->colour[i] >> 24) ic->has_alpha = true;
      } else {
        ic->colour[i] = (px(m, x, y + h) & 0xFFFFFF) ? 0xFFFFFFu : 0u;
      }
    }
  return ic;
}

hcursor load_arrow_cursor() { return arrow_cursor(); }

hcursor set_cursor(hcursor cursor) {
  hcursor old;
  {
    std::lock_guard<std::mutex> lk(g_cursor_mu);
    old = g_cursor;
    // Setting the shape already shown ends here without touching the X side.
    if (old == cursor) return old;
    g_cursor = cursor;
    // The X cursor is made under the lock, so two threads setting shapes end with the last one.
    if (detail::x11_active()) {
      if (!cursor || cursor == arrow_cursor()) {
        // A null picture stands for both special cases, and the last argument tells them apart:
        // true hides the pointer, false brings back the default arrow.
        detail::x11_set_cursor(nullptr, 0, 0, 0, 0, cursor == nullptr);
      } else {
        const std::vector<uint32_t> argb = cursor_argb(*cursor);
        const int32_t hx = cursor->hot_x >= 0 ? cursor->hot_x : cursor->width / 2;
        const int32_t hy = cursor->hot_y >= 0 ? cursor->hot_y : cursor->height / 2;
        detail::x11_set_cursor(argb.data(), cursor->width, cursor->height, hx, hy, false);
      }
    }
  }
  return old;
}

hcursor get_cursor() {
  std::lock_guard<std::mutex> lk(g_cursor_mu);
  return g_cursor;
}

bool destroy_icon(hicon icon) {
  if (!icon || icon->stock) return icon != nullptr;
  {
    // A shape still shown stays valid until the next set_cursor: only the record is dropped.
    std::lock_guard<std::mutex> lk(g_cursor_mu);
    // Left in place, the pointer would be returned by a later set_cursor after being freed, and a
    // new icon at the same address would be taken for the shape already shown.
    if (g_cursor == icon) g_cursor = nullptr;
  }
  delete icon;
  return true;
}

// ---- canvases ----

dib_canvas::dib_canvas(int32_t width, int32_t height)
    : width_(width), rows_(height < 0 ? -height : height), bottom_up_(height > 0) {
  screen_ = get_dc(0);
  dc_ = create_compatible_dc(screen_);
  bitmap_info_header bi;
  bi.width = width;
  bi.height = height;
  bitmap_ = create_dib_section(screen_, &bi, DIB_RGB_COLORS, &bits_, nullptr, 0);
  if (bitmap_) old_ = select_bitmap(dc_, bitmap_);
}

dib_canvas::~dib_canvas() {
  if (bitmap_) {
    // The bitmap is selected out before it is deleted, so that the DC does not keep a pointer to
    // freed memory.
    select_bitmap(dc_, old_);
    delete_object(bitmap_);
  }
  delete_dc(dc_);
  release_dc(0, screen_);
}

void dib_canvas::fill(uint32_t bgra) {
  if (!bits_) return;
  std::fill_n(static_cast<uint32_t*>(bits_), size_t(width_) * size_t(rows_), bgra);
}

// ---- surfaces for tests ----

bool save_window_png(hwnd w, const std::string& path) {
  auto s = detail::window_surface(w);
  if (!s || s->width <= 0 || s->height <= 0) return false;
  std::vector<uint32_t> copy;
  {
    // The lock is held just for the copy. Encoding and writing the file happen on the copy
    // afterwards, so drawing threads do not wait for the disk.
    std::lock_guard<std::mutex> pixels(s->mu);
    copy = s->pixels;
  }
  cairo_surface_t* cs = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(copy.data()),
                                                            CAIRO_FORMAT_RGB24, s->width, s->height, s->width * 4);
  const bool ok = cairo_surface_write_to_png(cs, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(cs);
  return ok;
}

}  // namespace plat::win

namespace plat::win {

namespace {
struct png_reader {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
};
// Cairo calls this for each piece of the file it wants. at never passes size, so the subtraction
// cannot wrap around, and a picture that ends early is reported as a read error.
cairo_status_t read_png_bytes(void* closure, unsigned char* out, unsigned int length) {
  auto* r = static_cast<png_reader*>(closure);
  if (length > r->size - r->at) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(out, r->data + r->at, length);
  r->at += length;
  return CAIRO_STATUS_SUCCESS;
}
}  // namespace

bool decode_png(const uint8_t* data, size_t size, std::vector<uint32_t>* pixels, int32_t* width, int32_t* height) {
  if (!data || size < 8 || !pixels || !width || !height) return false;
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (std::memcmp(data, kSignature, 8) != 0) return false;
  png_reader r{data, size};
  cairo_surface_t* img = cairo_image_surface_create_from_png_stream(read_png_bytes, &r);
  // On failure cairo returns an error surface, not null, so its status can be asked and it can be
  // destroyed in the same way as a real one.
  bool ok = cairo_surface_status(img) == CAIRO_STATUS_SUCCESS;
  if (ok) {
    // Cairo's ARGB32 is premultiplied, native-endian words: BGRA bytes here. Other formats
    // (RGB24, A8) are drawn onto an ARGB32 surface first.
    const int w = cairo_image_surface_get_width(img), h = cairo_image_surface_get_height(img);
    ok = w > 0 && h > 0 && w <= 16384 && h <= 16384;
    if (ok) {
      cairo_surface_t* argb = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
      cairo_t* cr = cairo_create(argb);
      // SOURCE copies the picture with its alpha onto the new surface without blending.
      cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
      cairo_set_source_surface(cr, img, 0, 0);
      cairo_paint(cr);
      cairo_destroy(cr);
      cairo_surface_flush(argb);
      ok = cairo_surface_status(argb) == CAIRO_STATUS_SUCCESS;
      if (ok) {
        const int stride = cairo_image_surface_get_stride(argb);
        const unsigned char* src = cairo_image_surface_get_data(argb);
        pixels->resize(size_t(w) * size_t(h));
        for (int y = 0; y < h; ++y)
          std::memcpy(pixels->data() + size_t(y) * size_t(w), src + size_t(y) * size_t(stride), size_t(w) * 4);
        *width = w;
        *height = h;
      }
      cairo_surface_destroy(argb);
    }
  }
  cairo_surface_destroy(img);
  return ok;
}

hbitmap create_png_bitmap(const uint8_t* data, size_t size) {
  std::vector<uint32_t> pixels;
  int32_t w = 0, h = 0;
  if (!decode_png(data, size, &pixels, &w, &h)) return nullptr;
  bitmap_info_header info;
  info.width = w;
  info.height = -h;  // top-down
  hdc screen = get_dc(0);
  void* bits = nullptr;
  hbitmap b = create_dib_section(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  release_dc(0, screen);
  if (!b || !bits) {
    if (b) delete_object(b);
    return nullptr;
  }
  // One copy is enough: the section is top-down with rows of w * 4 bytes, the same layout
  // decode_png produces.
  std::memcpy(bits, pixels.data(), pixels.size() * 4);
  return b;
}

namespace detail {
// The callback gets a context with the flip, clips and world transform already applied, valid for
// the length of the call. For a window DC the surface's lock is held meanwhile, so the callback
// must not draw on that window through the other calls, which would lock it again. The screen DC
// gives false here.
bool draw_on_dc(hdc dc, const std::function<void(_cairo*)>& draw) {
  if (!valid(dc)) return false;
  drawing d;
  if (!begin(dc, &d)) return false;
  draw(d.cr);
  return true;
}
}  // namespace detail

}  // namespace plat::win
