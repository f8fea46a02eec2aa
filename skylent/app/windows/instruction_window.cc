/*
 * Draws the two popups from the texts and pictures of the shared sk_resource record. For the
 * instruction window load_theme comes first, because it loads the picture and takes the size from
 * it; relayout then widens that size for long names. Mode 32 draws on WM_PAINT, while mode 33
 * composes a whole picture and hands it to the system, so refresh either invalidates or redraws. A
 * passcode request crosses to the window's thread, where the window is drawn, placed, shown and
 * given a timer that hides it. Both window procedures find their object through the window's user
 * data.
 */
#include "skylent/app/windows/instruction_window.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Common/dpi.h"
#include "Common/print_message.h"
#include "skylent/app/windows/resource_manager.h"
#include "skylent/app/windows/winhelper.h"

namespace pw = plat::win;
namespace gp = plat::win::gdiplus;

// The variable part starts with the format string, so a call needs at least one argument after fn.
#define WIN_LOG(fn, ...) print_message("..\\..\\app\\windows\\MainDlg", fn, 1, __VA_ARGS__)

namespace {

constexpr uint32_t WS_CLIPSIBLINGS = 0x04000000;
constexpr wchar_t kInstructionClass[] = L"SkylentInstruction";
constexpr wchar_t kPasswordClass[] = L"SkylentPassword";
// Windows older than 6.0 draw the emphasis 6 px lower; this system answers as 6.0 and later.
constexpr int32_t kTextDrop = 0;
// The smaller note moves by half the emphasis drop: 3 for a drop of 6, otherwise 0.
constexpr int32_t kNoteDrop = kTextDrop == 6 ? 3 : 0;

// Mode 32 passes its layout numbers through sx and sy; the mode 33 drawing uses plain picture
// pixels and must not be scaled.
int32_t sx(int32_t v) { return CDPI::instance().scale_x(v); }
int32_t sy(int32_t v) { return CDPI::instance().scale_y(v); }

// Looks the class up by name first, so creating a window again after destroy does not register it
// twice.
void ensure_class(const wchar_t* name, pw::wndproc proc, uint32_t style = 0) {
  pw::wnd_class existing;
  if (pw::get_class_info(nullptr, name, &existing)) return;
  pw::wnd_class c;
  c.style = style;
  c.proc = proc;
  c.class_name = name;
  pw::register_class(c);
}

// The object of a window: create_params on WM_NCCREATE, kept as the window's user data.
template <class T>
T* self_of(pw::hwnd w, uint32_t m, intptr_t lp) {
  // Before this message stores the pointer the user data is empty and the result is null, which is
  // why the procedures test self before using it.
  if (m == pw::WM_NCCREATE) {
    auto* cs = reinterpret_cast<pw::create_struct*>(lp);
    pw::set_window_long_ptr(w, pw::GWLP_USERDATA, reinterpret_cast<intptr_t>(cs->create_params));
  }
  return reinterpret_cast<T*>(pw::get_window_long_ptr(w, pw::GWLP_USERDATA));
}

// Window, timer and picture work must run on the thread that created the window; callers use this
// to decide between a direct call and a message.
bool on_window_thread(pw::hwnd w) { return pw::window_thread_process_id(w, nullptr) == pw::current_thread_id(); }

// Narrow text of the system code page (UTF-8 here) with at most 31 characters, invalid bytes
// as U+FFFD.
std::wstring from_code_page(const std::string& s) {
  std::wstring out;
  size_t i = 0;
  // The limit counts decoded characters, not bytes, so a name of 31 three-byte characters is kept
  // whole.
  while (i < s.size() && out.size() < 31) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    uint32_t cp = 0xFFFD;
    size_t n = 1;
    if (c < 0x80) {
      cp = c;
    } else if (c >= 0xC2 && c <= 0xF4) {
      // The lead byte gives the sequence length. Bytes 80 to C1 and F5 to FF cannot start a
      // sequence and stay at one U+FFFD for one byte.
      n = c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      if (i + n <= s.size()) {
        // Keeps the payload bits of the lead byte: the mask is 1F for two bytes, 0F for three and
        // 07 for four. E2 82 AC starts with 2, becomes 82 and ends as 20AC.
        uint32_t v = c & (0xFF >> (n + 1));
        bool ok = true;
        for (size_t k = 1; k < n; ++k) {
          const unsigned char cc = static_cast<unsigned char>(s[i + k]);
          if ((cc & 0xC0) != 0x80) {
            ok = false;
            // Skips just the bytes before the one that broke the sequence, so that one is decoded
            // afresh: E2 82 41 gives one U+FFFD and then the letter A.
            n = k;
            break;
          }
          v = (v << 6) | (cc & 0x3F);
        }
        // The smallest value that needs this length; anything lower is an overlong form. E0 80 80
        // decodes to 0, below 0x800, so it is refused and each of its three bytes becomes a
        // U+FFFD.
        const uint32_t min = n == 2 ? 0x80 : n == 3 ? 0x800 : 0x10000;
        if (ok && v >= min && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF)) cp = v;
        else if (ok) n = 1;
      } else {
        // The text ends inside the sequence: consume the lead byte alone and let the loop judge
        // the rest.
        n = 1;
      }
    }
    out.push_back(wchar_t(cp));
    i += n;
  }
  return out;
}

// Measures with the font selected in dc at that moment, so the caller must select the right one
// first; a failed measurement counts as 0.
int32_t text_width(pw::hdc dc, const std::wstring& s) {
  pw::size e;
  return pw::get_text_extent_point32_w(dc, s.c_str(), int(s.size()), &e) ? e.cx : 0;
}

void text_at(pw::hdc dc, int32_t x, int32_t y, const std::wstring& s) { pw::text_out_w(dc, x, y, s.c_str(), int(s.size())); }

// Puts a GDI+ picture on a layered window at the position with its size, per-pixel alpha.
bool present_layered(pw::hwnd w, const gp::Bitmap& picture, pw::point pos) {
  pw::hbitmap hb = nullptr;
  if (picture.GetHBITMAP(gp::Color(0), &hb) != gp::Status::Ok || !hb) return false;
  pw::hdc screen = pw::get_dc(0);
  pw::hdc mem = pw::create_compatible_dc(screen);
  pw::hbitmap old = pw::select_bitmap(mem, hb);
  pw::size sz{picture.GetWidth(), picture.GetHeight()};
  pw::point src{0, 0};
  pw::blend_function bf;
  bf.blend_op = pw::AC_SRC_OVER;
  // 255 adds no fading of its own, so the picture's alpha alone decides what shows through.
  bf.source_constant_alpha = 255;
  bf.alpha_format = pw::AC_SRC_ALPHA;
  // Position and size go along with the pixels, so this call also moves the window and resizes it
  // to the picture.
  const bool ok = pw::update_layered_window(w, screen, &pos, &sz, mem, &src, 0, &bf, pw::ULW_ALPHA);
  // The bitmap has to leave the memory DC before either of them is deleted.
  pw::select_bitmap(mem, old);
  pw::delete_dc(mem);
  pw::release_dc(0, screen);
  pw::delete_object(hb);
  return ok;
}

// Source-over blends the letters into the picture's pixels instead of replacing them, which keeps
// their smoothed edges.
void graphics_settings(gp::Graphics& g) {
  g.SetTextRenderingHint(gp::TextRenderingHintAntiAliasGridFit);
  g.SetCompositingMode(gp::CompositingModeSourceOver);
  g.SetCompositingQuality(gp::CompositingQualityHighQuality);
  g.SetPixelOffsetMode(gp::PixelOffsetModeHighQuality);
}

gp::SolidBrush brush_of(uint32_t colorref) { return gp::SolidBrush(gp::Color::from_colorref(colorref)); }


}  // namespace

// ---- instruction window ----

instruction_window::~instruction_window() { destroy(); }

// A second call returns the existing window and ignores owner and r.
pw::hwnd instruction_window::create(pw::hwnd owner, const pw::rect& r) {
  if (hwnd_) return hwnd_;
  ensure_class(kInstructionClass, &instruction_window::proc);
  // Passing this as the last argument is what lets self_of find the object. WM_CREATE runs inside
  // this call, before hwnd_ is assigned, and replaces the title given here.
  hwnd_ = pw::create_window_ex(0, kInstructionClass, L"instruction", pw::WS_POPUP | WS_CLIPSIBLINGS, r.left, r.top,
                               r.right - r.left, r.bottom - r.top, owner, nullptr, this);
  return hwnd_;
}

void instruction_window::destroy() {
  // The window can already be gone, for instance destroyed together with its owner, hence the
  // is_window test.
  if (hwnd_ && pw::is_window(hwnd_)) pw::destroy_window(hwnd_);
  hwnd_ = 0;
}

bool instruction_window::load_theme(int32_t mode) {
  // The record must be loaded first, because background() is read from it. A failure further down
  // leaves the old size in place although the record has been reloaded.
  res_->loadres(mode);
  pw::hbitmap bg = res_->background();
  WIN_LOG("instruction_window::load_theme", "load theme: %d, %x", mode,
          static_cast<unsigned>(reinterpret_cast<uintptr_t>(bg)));
  if (!bg) return false;
  pw::bitmap bm;
  if (pw::get_object(bg, sizeof bm, &bm) != int(sizeof bm)) return false;
  // A bitmap stored top-down reports a negative height: -720 means 720 rows.
  const int32_t h = bm.height < 0 ? -bm.height : bm.height;
  // Mode 32 stretches its picture by the same factors when painting, so the window grows with it;
  // mode 33 shows the picture pixel for pixel.
  if (mode == 32) {
    width_ = sx(bm.width);
    height_ = sy(h);
  } else {
    width_ = bm.width;
    height_ = h;
  }
  // Without a window, learning the size is enough; create can follow later.
  if (!hwnd_) return true;
  pw::move_window(hwnd_, 0, 0, width_, height_, false);
  if (mode == 33) {
    // The layered style has to be set before draw_layered, because a layered update is refused on
    // a window without it.
    pw::set_window_long_ptr(hwnd_, pw::GWL_EXSTYLE, intptr_t(pw::ex_style(hwnd_) | pw::WS_EX_LAYERED));
    draw_layered();
  }
  winhelper::centre_window(hwnd_);
  return true;
}

// Widens the window to the longest of three rows: the title, the Wi-Fi step and the service step.
// The fonts must keep the heights used in paint_mode32 (18, 15 and 20), or the measured widths no
// longer match what is drawn.
void instruction_window::relayout() {
  if (!hwnd_) return;
  pw::hdc dc = pw::get_dc(hwnd_);
  if (!dc) return;
  const sk_resource::texts t = res_->mode_texts();
  // start is the left edge of the texts and margin the room kept on the right; the unscaled 20
  // matches the 10 px by which painting shifts everything, once per side.
  const int32_t margin = sx(72) + 20, start = sx(130);
  pw::hfont title_font = winhelper::create_font(dc, -sy(18), false, false);
  pw::hfont old = pw::select_font(dc, title_font);
  int32_t needed = start + text_width(dc, t.title) + margin;
  pw::hfont step_font = winhelper::create_font(dc, -sy(15), false, false);
  pw::select_font(dc, step_font);
  // a and c are where the first and third step texts end; the Wi-Fi name and the service name
  // follow them.
  const int32_t a = start + text_width(dc, t.steps[0]);
  const int32_t c = start + text_width(dc, t.steps[2]);
  pw::hfont emphasis_font = winhelper::create_font(dc, -sy(20), true, true);
  pw::select_font(dc, emphasis_font);
  const std::string wifi = res_->wifi_name();
  const std::wstring first = wifi.empty() ? t.hint : from_code_page(wifi);
  needed = std::max({needed, a + text_width(dc, first) + margin, c + text_width(dc, res_->service_name()) + margin});
  // The fonts must be out of the DC before they are deleted.
  pw::select_font(dc, old);
  pw::delete_object(title_font);
  pw::delete_object(step_font);
  pw::delete_object(emphasis_font);
  pw::release_dc(hwnd_, dc);
  if (needed > width_) width_ = needed;
  // Adds to the height that load_theme set, so relayout belongs once after each load: a second
  // call would add another 20.
  height_ += 20;
  pw::rect wr;
  pw::window_rect(hwnd_, &wr);
  pw::move_window(hwnd_, wr.left, wr.top, width_, height_, false);
}

void instruction_window::show_window(bool show) {
  if (!hwnd_ || !pw::is_window(hwnd_)) return;
  if (show) {
    // The asynchronous call does not wait for the window's thread, and SW_SHOWNOACTIVATE leaves
    // the focus where it is.
    pw::show_window_async(hwnd_, pw::SW_SHOWNOACTIVATE);
    return;
  }
  const bool visible = pw::is_visible(hwnd_);
  WIN_LOG("instruction_window::show_window", "hide instruction window: %d", visible ? 1 : 0);
  if (visible) pw::show_window_async(hwnd_, pw::SW_HIDE);
}

void instruction_window::refresh() {
  if (!hwnd_ || !pw::is_window(hwnd_)) return;
  // When several threads call this, the first sets refresh_pending_ and posts; the others find it
  // set and rely on that one message.
  if (res_->mode() == 33) {
    // The pictures belong to the main thread (loadres frees them there): draw there.
    if (on_window_thread(hwnd_))
      draw_layered();
    else if (!refresh_pending_.exchange(true))
      pw::post_message(hwnd_, kMsgRefresh, 0, 0);
    return;
  }
  // No erase is requested, because paint_mode32 covers the area itself.
  pw::invalidate_rect(hwnd_, nullptr, false);
}

void instruction_window::paint_mode32(pw::hdc dc, const pw::rect& c) {
  const sk_resource::texts t = res_->mode_texts();
  // 1. The header band and white below, moved by (10, 10).
  const pw::rect r{c.left + 10, c.top + 10, c.right + 10, c.bottom + 10};
  pw::hbrush band = pw::create_solid_brush(pw::rgb(160, 225, 255));
  pw::hbrush white = pw::create_solid_brush(pw::rgb(255, 255, 255));
  // Capped so that a very low window gets no band below its edge. With an unscaled 116 the band
  // runs from 10 to 126.
  const int32_t band_bottom = std::min(r.top + sy(116), r.bottom);
  pw::fill_rect(dc, pw::rect{r.left, r.top, r.right, band_bottom}, band);
  pw::fill_rect(dc, pw::rect{r.left, band_bottom, r.right, r.bottom}, white);
  pw::delete_object(band);
  pw::delete_object(white);
  // 2. The picture, stretched with halftone above 96 DPI.
  pw::hbitmap bg = res_->background();
  pw::bitmap bm;
  if (bg && pw::get_object(bg, sizeof bm, &bm) == int(sizeof bm)) {
    const int32_t h = bm.height < 0 ? -bm.height : bm.height;
    pw::hdc mem = pw::create_compatible_dc(dc);
    pw::hbitmap old = pw::select_bitmap(mem, bg);
    // At 96 DPI or less the picture is copied one to one, without the cost and blur of stretching.
    if (pw::get_device_caps(dc, pw::LOGPIXELSX) > 96) {
      const int prev = pw::set_stretch_blt_mode(dc, pw::HALFTONE);
      // Win32 asks for the brush origin to be set again after HALFTONE is chosen; otherwise the
      // pattern can be misaligned.
      pw::set_brush_org_ex(dc, 0, 0, nullptr);
      pw::stretch_blt(dc, 10, 10, sx(bm.width), sy(h), mem, 0, 0, bm.width, h, pw::SRCCOPY);
      pw::set_stretch_blt_mode(dc, prev);
    } else {
      pw::bit_blt(dc, 10, 10, bm.width, h, mem, 0, 0, pw::SRCCOPY);
    }
    pw::select_bitmap(mem, old);
    pw::delete_dc(mem);
  }
  // 3. The texts.
  pw::set_bk_mode(dc, pw::TRANSPARENT);
  pw::hfont title_font = winhelper::create_font(dc, -sy(18), false, false);
  pw::hfont old_font = pw::select_font(dc, title_font);
  pw::set_text_color(dc, sk_resource::kMainColour);
  text_at(dc, sx(130) + 10, sy(50) + 10, t.title);
  pw::hfont step_font = winhelper::create_font(dc, -sy(15), false, false);
  pw::select_font(dc, step_font);
  // The widths are taken while the step font is still selected; the emphasis and the note are
  // placed from them.
  int32_t step_w[4];
  const int32_t step_y[4] = {154, 206, 258, 310};
  for (int i = 0; i < 4; ++i) {
    text_at(dc, sx(130) + 10, sy(step_y[i]) + 10, t.steps[size_t(i)]);
    step_w[i] = text_width(dc, t.steps[size_t(i)]);
  }
  pw::hfont emphasis_font = winhelper::create_font(dc, -sy(20), true, true);
  pw::select_font(dc, emphasis_font);
  pw::set_text_color(dc, sk_resource::kEmphasisColour);
  const std::string wifi = res_->wifi_name();
  const std::wstring service = res_->service_name();
  // The order must match t.steps: entry i is drawn to the right of step i.
  const std::wstring emphasis[4] = {wifi.empty() ? t.hint : from_code_page(wifi), t.airplay, service, t.mirroring};
  // Each row sits 5 above its step row, since the emphasis font is larger (20 against 15).
  const int32_t emphasis_y[4] = {149, 201, 253, 305};
  for (int i = 0; i < 4; ++i)
    text_at(dc, sx(130) + step_w[i] + 12 + 10, sy(emphasis_y[i] + kTextDrop) + 10, emphasis[i]);
  // Has to be measured before the note font is selected, as the service name is drawn in the
  // emphasis font.
  const int32_t service_w = text_width(dc, service);
  pw::hfont note_font = winhelper::create_font(dc, -sy(12), false, false);
  pw::select_font(dc, note_font);
  pw::set_text_color(dc, sk_resource::kNoteColour);
  // The emphasis begins 12 after the step and the note 16 plus the service width, which leaves a
  // gap of 4. With 130 for sx(130), a step of 100 and a service name of 80, x is 336.
  text_at(dc, sx(130) + step_w[2] + service_w + 16 + 10, sy(262 + kNoteDrop) + 10, t.restart);
  pw::select_font(dc, old_font);
  pw::delete_object(title_font);
  pw::delete_object(step_font);
  pw::delete_object(emphasis_font);
  pw::delete_object(note_font);
  // 4. The frame.
  pw::hpen pen = pw::create_pen(pw::PS_SOLID, 10, pw::rgb(244, 244, 244));
  pw::hpen old_pen = pw::select_pen(dc, pen);
  // The null brush keeps the rectangle from filling over what has been drawn.
  pw::hbrush old_brush = pw::select_brush(dc, pw::get_stock_brush(pw::NULL_BRUSH));
  // The 10 px pen is centred on its line, so a line at 5 covers 0 to 10. The right and bottom
  // edges are exclusive: a client width of 1040 gives 1036 and a line at 1035.
  pw::rectangle(dc, 5, 5, c.right - 4, c.bottom - 4);
  pw::select_pen(dc, old_pen);
  pw::select_brush(dc, old_brush);
  pw::delete_object(pen);
}

// Lays out one row from left to right, each part placed after the measured width of the one
// before. A null pointer skips its part.
void instruction_window::row_step(gp::Graphics& g, const std::wstring* step, const std::wstring* emphasis,
                                  const std::wstring* note, float x, float y) {
  const float w = float(width_);
  gp::RectF box;
  float step_w = 0;
  if (step) {
    gp::Font f(L"Segoe UI", 34, gp::FontStyleRegular, gp::UnitPixel);
    g.DrawString(step->c_str(), int(step->size()), f, gp::PointF{x, y}, brush_of(sk_resource::kMainColour));
    g.MeasureString(step->c_str(), int(step->size()), f, gp::PointF{x, y}, &box);
    step_w = box.Width;
  }
  float x2 = x + step_w + 15, emphasis_w = 0;
  if (emphasis) {
    gp::Font f(L"Segoe UI", 34, gp::FontStyleBold, gp::UnitPixel);
    std::wstring text = *emphasis;
    bool cut = false;
    g.MeasureString(text.c_str(), int(text.size()), f, gp::PointF{x2, y}, &box);
    // Drops characters until the text ends 40 px before the right edge: in a window 1040 wide it
    // must end by 1000. The dots are appended afterwards, into that reserve.
    while (!text.empty() && x2 + box.Width > w - 40) {
      text.pop_back();  // one whole character (wide characters are code points here)
      cut = true;
      g.MeasureString(text.c_str(), int(text.size()), f, gp::PointF{x2, y}, &box);
    }
    emphasis_w = box.Width;
    if (cut) text += L"...";
    g.DrawString(text.c_str(), int(text.size()), f, gp::PointF{x2, y}, brush_of(sk_resource::kEmphasisColour));
  }
  if (note) {
    gp::Font f(L"Segoe UI", 20, gp::FontStyleRegular, gp::UnitPixel);
    float x3 = x2 + emphasis_w + 2, y3 = y + 11;
    g.MeasureString(note->c_str(), int(note->size()), f, gp::PointF{x3, y3}, &box);
    // A note that would pass the 20 px margin moves below the step text. For the row at y 406 it
    // goes from 417 to 451, still above the next row at 498.
    if (x3 + box.Width > w - 20) {
      x3 = x;
      y3 += 34;
    }
    g.DrawString(note->c_str(), int(note->size()), f, gp::PointF{x3, y3}, brush_of(sk_resource::kNoteColour));
  }
}

void instruction_window::draw_layered() {
  gp::Bitmap* image = res_->background_image();
  if (!hwnd_ || !image || res_->mode() != 33) return;
  // Draws on a copy, so the stored picture stays free of text for the next refresh. The size is
  // limited to the image, because relayout may have made the window larger than it.
  auto picture = image->Clone(0, 0, std::min(width_, image->GetWidth()), std::min(height_, image->GetHeight()));
  if (!picture) return;
  const sk_resource::texts t = res_->mode_texts();
  {
    // The block ends the Graphics object before present_layered reads the picture, so that all
    // drawing has reached it.
    gp::Graphics g(picture.get());
    graphics_settings(g);
    gp::Font title(L"Segoe UI", 40, gp::FontStyleRegular, gp::UnitPixel);
    g.DrawString(t.title.c_str(), int(t.title.size()), title, gp::PointF{96, 66}, brush_of(sk_resource::kMainColour));
    const std::string wifi = res_->wifi_name();
    // Without a Wi-Fi name the hint takes the place of the whole first row, in the step's font and
    // colour.
    if (wifi.empty()) {
      row_step(g, &t.hint, nullptr, nullptr, 176, 222);
    } else {
      const std::wstring name = from_code_page(wifi);
      row_step(g, &t.steps[0], &name, nullptr, 176, 222);
    }
    row_step(g, &t.steps[1], &t.airplay, nullptr, 176, 314);
    const std::wstring service = res_->service_name();
    row_step(g, &t.steps[2], &service, &t.restart, 176, 406);
    row_step(g, &t.steps[3], &t.mirroring, nullptr, 176, 498);
    const std::wstring passcode = from_code_page(res_->passcode());
    row_step(g, &t.steps[4], &passcode, nullptr, 176, 590);
  }
  pw::rect wr;
  // Presents at the window's present position, so a refresh does not move it.
  pw::window_rect(hwnd_, &wr);
  present_layered(hwnd_, *picture, pw::point{wr.left, wr.top});
}

intptr_t instruction_window::proc(pw::hwnd w, uint32_t m, uintptr_t wp, intptr_t lp) {
  instruction_window* self = self_of<instruction_window>(w, m, lp);
  switch (m) {
    case pw::WM_CREATE:
      set_window_icons(w);
      pw::set_window_text(w, L"Share iPhone/iPad Screen");
      pw::set_prop(w, L"Skylent", 1);
      return 0;
    case pw::WM_DESTROY:
      WIN_LOG("instruction_window::OnDestroy", "instruction window destroyed.");
      if (self) self->res_->free();
      pw::remove_prop(w, L"Skylent");
      free_window_icons(w);
      // Cleared here as well, since the window can be destroyed without a call to destroy().
      if (self && self->hwnd_ == w) self->hwnd_ = 0;
      return 0;
    case pw::WM_PAINT: {
      // begin_paint and end_paint run even when nothing is drawn, as in mode 33; without them the
      // area stays invalid and WM_PAINT keeps coming.
      pw::paint_struct ps;
      pw::hdc dc = pw::begin_paint(w, &ps);
      if (dc && self && self->res_->background() && self->res_->mode() == 32) {
        pw::rect c;
        pw::get_client_rect(w, &c);
        self->paint_mode32(dc, c);
      }
      pw::end_paint(w, &ps);
      return 0;
    }
    case pw::WM_CLOSE:
      WIN_LOG("instruction_window::OnClose", "instruction window closed.");
      // The window does not destroy itself: closing it is passed on to the owner as a request to
      // close.
      if (pw::hwnd owner = pw::get_parent(w)) pw::post_message(owner, pw::WM_CLOSE, 0, 0);
      return 0;
    case pw::WM_ERASEBKGND:
      // Reports the background as erased, which avoids a flash before paint_mode32 fills it.
      return 1;
    case pw::WM_SHOWWINDOW:
      WIN_LOG("instruction_window::OnShowWindow", "on show instr window: %d, %d", int(wp), int(lp));
      // wp is nonzero when the window is being shown, so the wake request follows its visibility.
      winhelper::make_system_wake(wp != 0);
      break;
    case pw::WM_LBUTTONDOWN:
      pw::set_capture(w);
      return 0;
    case pw::WM_LBUTTONUP:
      pw::release_capture();
      return 0;
    case pw::WM_MOUSEMOVE:
      return 0;
    case kMsgRefresh:
      if (self) {
        // Cleared before drawing, so a text changed during the drawing posts a new message;
        // clearing it afterwards could lose that change.
        self->refresh_pending_.store(false);
        self->draw_layered();
      }
      return 0;
    default:
      break;
  }
  return pw::def_window_proc(w, m, wp, lp);
}

// ---- password window ----

password_window::~password_window() { destroy(); }

pw::hwnd password_window::create() {
  if (hwnd_) return hwnd_;
  ensure_class(kPasswordClass, &password_window::proc);
  // 200 x 60 is just a starting size; present_layered later gives the window the size of its
  // picture.
  hwnd_ = pw::create_window_ex(pw::WS_EX_LAYERED | pw::WS_EX_TOOLWINDOW | pw::WS_EX_TOPMOST, kPasswordClass,
                               L"password", pw::WS_POPUP, 0, 0, 200, 60, 0, nullptr, this);
  if (hwnd_) pw::set_prop(hwnd_, L"Skylent", 1);
  return hwnd_;
}

void password_window::destroy() {
  if (hwnd_ && pw::is_window(hwnd_)) pw::destroy_window(hwnd_);
  hwnd_ = 0;
}

bool password_window::show_pass(int32_t x, int32_t y, int32_t width, int32_t height, const char* text) {
  // A window already on screen refuses the request, so a repeated call neither redraws the
  // passcode nor extends its time.
  if (width <= 200 || height <= 200 || text == nullptr || !hwnd_ || !pw::is_window(hwnd_) || pw::is_visible(hwnd_))
    return false;
  // The request lives on this stack and borrows the caller's text. That works because send_message
  // returns only after the window's thread has handled it; a posted message would outlive both.
  show_request r{x, y, width, height, text};
  // The timer and the pictures belong to the window's thread: a caller of another thread (the
  // server's, for a phone asking for the passcode) hands the request over and waits.
  if (!on_window_thread(hwnd_)) return pw::send_message(hwnd_, kMsgShowPass, 0, reinterpret_cast<intptr_t>(&r)) != 0;
  return show_here(r);
}

bool password_window::show_here(const show_request& r) {
  // Checked again, because the window may have been shown or destroyed while the request was on
  // its way.
  if (!hwnd_ || pw::is_visible(hwnd_)) return false;
  // The passcode itself is never logged.
  WIN_LOG("password_window::show_pass", "show pass: length %d", int(std::strlen(r.text)));
  // Drawn before showing, so the previous passcode does not appear for a moment.
  draw();
  WIN_LOG("password_window::set_screen_rect", "set screen rect: %d, %d, %d, %d", r.x, r.y, r.width, r.height);
  // draw has put the window at (0, 0); this message moves it to the right monitor. Just the corner
  // is sent, as width and height play no part in the placement.
  pw::send_notify_message(hwnd_, kMsgSetScreenRect, uintptr_t(r.x), intptr_t(r.y));
  pw::show_window(hwnd_, pw::SW_SHOWNORMAL);
  winhelper::stop_running_screen_saver();
  // Setting the same timer id again restarts it, so a timer left from an earlier show cannot cut
  // this one short.
  pw::set_timer(hwnd_, kTimerId, kShowMs);
  return true;
}

void password_window::set_screen_rect(int32_t x, int32_t y) {
  // Monitors left of or above the main one have negative coordinates; -1920 survives the cast to
  // uintptr_t and back to int32_t in the handler.
  if (hwnd_) pw::send_notify_message(hwnd_, kMsgSetScreenRect, uintptr_t(x), intptr_t(y));
}

// Returns true even when there was nothing to hide. The timer is left running and finds the window
// hidden when it fires.
bool password_window::hide_pass() {
  if (hwnd_ && pw::is_window(hwnd_)) {
    const bool visible = pw::is_visible(hwnd_);
    WIN_LOG("password_window::hide_pass", "hide pass window: %d", visible ? 1 : 0);
    if (visible) pw::show_window_async(hwnd_, pw::SW_HIDE);
  }
  return true;
}

void password_window::draw() {
  // The picture is loaded anew for each show, so it can be drawn on directly without a copy.
  auto picture = load_png_image(204);
  if (!picture) return;
  const sk_resource::texts t = res_->mode_texts();
  {
    gp::Graphics g(picture.get());
    graphics_settings(g);
    gp::Font label(L"Segoe UI", 28, gp::FontStyleRegular, gp::UnitPixel);
    const std::wstring& word = t.steps[4];
    g.DrawString(word.c_str(), int(word.size()), label, gp::PointF{63, 66}, brush_of(sk_resource::kMainColour));
    gp::RectF box;
    g.MeasureString(word.c_str(), int(word.size()), label, gp::PointF{63, 66}, &box);
    gp::Font digits(L"Segoe UI", 100, gp::FontStyleRegular, gp::UnitPixel);
    // The digits come from the resource record, not from the text given to show_pass, so the
    // record must be set first.
    const std::wstring passcode = from_code_page(res_->passcode());
    // The digits start 30 after the measured word: a word 140 wide puts them at 233.
    g.DrawString(passcode.c_str(), int(passcode.size()), digits, gp::PointF{63 + 30 + box.Width, 20},
                 brush_of(sk_resource::kEmphasisColour));
  }
  present_layered(hwnd_, *picture, pw::point{0, 0});
}

intptr_t password_window::proc(pw::hwnd w, uint32_t m, uintptr_t wp, intptr_t lp) {
  password_window* self = self_of<password_window>(w, m, lp);
  switch (m) {
    case pw::WM_CREATE:
      WIN_LOG("password_window::OnCreate", "password window created.");
      return 0;
    case pw::WM_DESTROY:
      WIN_LOG("password_window::OnDestroy", "password window destroyed.");
      pw::remove_prop(w, L"Skylent");
      if (self && self->hwnd_ == w) self->hwnd_ = 0;
      return 0;
    case pw::WM_TIMER:
      if (self) self->hide_pass();
      // A window timer repeats until it is killed; this makes it fire once per show.
      pw::kill_timer(w, kTimerId);
      return 0;
    case kMsgSetScreenRect: {
      const int32_t x = int32_t(wp), y = int32_t(lp);
      WIN_LOG("password_window::OnSetScreenRect", "on set screen rect: %d, %d", x, y);
      pw::monitor_info mi;
      // A rectangle of one pixel selects the monitor that holds the corner, or the nearest one if
      // none does.
      if (!pw::get_monitor_info(pw::monitor_from_rect(pw::rect{x, y, x + 1, y + 1}, pw::MONITOR_DEFAULTTONEAREST),
                                &mi))
        return 0;
      pw::rect wr;
      pw::window_rect(w, &wr);
      const int32_t width = wr.right - wr.left, height = wr.bottom - wr.top;
      // Centred across the work area, 60 below its top: a window 600 wide on a work area from 0 to
      // 1920 goes to x 660.
      pw::move_window(w, mi.work.left + ((mi.work.right - mi.work.left) - width) / 2, mi.work.top + 60, width, height,
                      false);
      return 0;
    }
    case kMsgShowPass:
      // The 1 or 0 travels back through send_message and becomes the result of show_pass on the
      // calling thread.
      return self ? (self->show_here(*reinterpret_cast<const show_request*>(lp)) ? 1 : 0) : 0;
    default:
      break;
  }
  return pw::def_window_proc(w, m, wp, lp);
}

#undef WIN_LOG
