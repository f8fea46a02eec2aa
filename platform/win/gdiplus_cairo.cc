// The GDI+ subset on cairo: a Bitmap is premultiplied BGRA memory, which is cairo's ARGB32.
#include "platform/win/gdiplus.h"

#include <cairo.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <cwchar>

#include "platform/win/win_internal.h"

namespace plat::win::gdiplus {
namespace {

// Loads, crops and exports premultiplied pictures and writes text into them through cairo. A
// Bitmap owns the pixel memory, and a Graphics borrows it, so the Bitmap must outlive the
// Graphics. The setters store state that later calls read, so they have to run before the drawing
// they should affect. DrawString measures first, records the call, then paints through a temporary
// cairo surface over the same memory. Measuring and painting share one font setup, which keeps the
// reported box in step with the drawn text.
void select(cairo_t* cr, const Font& f, TextRenderingHint hint) {
  detail::fonts_used();
  cairo_select_font_face(cr, f.family().c_str(), CAIRO_FONT_SLANT_NORMAL,
                         f.bold() ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, f.size());
  cairo_font_options_t* o = cairo_font_options_create();
  // Anti-aliased with grid fit: grey coverage with the outlines hinted to the pixel grid.
  cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(o, hint == TextRenderingHintAntiAliasGridFit ? CAIRO_HINT_STYLE_FULL
                                                                                 : CAIRO_HINT_STYLE_SLIGHT);
  cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_ON);
  cairo_set_font_options(cr, o);
  cairo_font_options_destroy(o);
}

// Wraps the pixels without copying: cairo writes straight into the vector. The caller destroys the
// surface, and the Bitmap must neither be freed nor have its vector resized before that.
cairo_surface_t* surface_of(Bitmap* b) {
  return cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(b->pixels().data()),
                                             CAIRO_FORMAT_ARGB32, b->GetWidth(), b->GetHeight(),
                                             b->GetWidth() * 4);
}

// Any negative count means zero-terminated; a null text has length 0 whatever the count.
int length_of(const wchar_t* text, int count) {
  if (!text) return 0;
  return count < 0 ? int(std::wcslen(text)) : count;
}

}  // namespace

Font::Font(const std::wstring& family, float size, int style, Unit)
    : family_(detail::resolve_font_family(family)), size_(size), style_(style) {}

std::unique_ptr<Bitmap> Bitmap::FromPng(const uint8_t* data, size_t size) {
  std::vector<uint32_t> pixels;
  int32_t w = 0, h = 0;
  if (!decode_png(data, size, &pixels, &w, &h)) return nullptr;
  auto b = std::make_unique<Bitmap>(w, h);
  // Replaces the zeroed buffer the constructor allocated for the same dimensions.
  b->pixels_ = std::move(pixels);
  return b;
}

// Negative sizes become 0, giving an empty picture. The members initialise in declaration order,
// so pixels_ can rely on the clamped width_ and height_.
Bitmap::Bitmap(int32_t width, int32_t height)
    : width_(std::max(width, 0)), height_(std::max(height, 0)), pixels_(size_t(width_) * size_t(height_), 0) {}

std::unique_ptr<Bitmap> Bitmap::Clone(int32_t x, int32_t y, int32_t width, int32_t height) const {
  // The sums are widened to 64 bits, since x + width could overflow int32_t and slip past the
  // bounds test.
  if (x < 0 || y < 0 || width <= 0 || height <= 0 || int64_t(x) + width > width_ || int64_t(y) + height > height_)
    return nullptr;
  auto b = std::make_unique<Bitmap>(width, height);
  // Copies row by row because the two pictures have different row lengths. Clone(2, 3, 4, 2) of a
  // picture 10 wide reads from indices 32 and 42 and writes to 0 and 4.
  for (int32_t j = 0; j < height; ++j)
    std::memcpy(b->pixels_.data() + size_t(j) * size_t(width),
                pixels_.data() + size_t(y + j) * size_t(width_) + size_t(x), size_t(width) * 4);
  return b;
}

Status Bitmap::GetHBITMAP(Color background, hbitmap* out) const {
  if (!out) return Status::InvalidParameter;
  *out = nullptr;
  if (width_ <= 0 || height_ <= 0) return Status::InvalidParameter;
  bitmap_info_header info;
  info.width = width_;
  // A negative height makes the section top-down, matching pixels_, so the loop below can use one
  // index for both.
  info.height = -height_;
  hdc screen = get_dc(0);
  void* bits = nullptr;
  hbitmap b = create_dib_section(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  release_dc(0, screen);
  if (!b || !bits) {
    if (b) delete_object(b);
    return Status::OutOfMemory;
  }
  auto* dst = static_cast<uint32_t*>(bits);
  const uint32_t ba = background.argb >> 24;
  for (size_t i = 0; i < pixels_.size(); ++i) {
    const uint32_t p = pixels_[i];
    // A background alpha of 0 copies the pixel unchanged, still premultiplied; the background's
    // colour channels are then ignored.
    if (ba == 0) {
      dst[i] = p;
      continue;
    }
    // Source over the background colour.
    const uint32_t a = p >> 24, inv = 255 - a;
    // The picture's channel is already multiplied by its alpha, so just the background is scaled,
    // by its own alpha and then by what the pixel lets through. Half-transparent red 0x80800000
    // over opaque white has inv 127: red 128 + 127 = 255, green and blue 127, alpha 255, giving
    // 0xFFFF7F7F.
    auto ch = [&](int shift) {
      const uint32_t bg = ((background.argb >> shift) & 0xFF) * ba / 255;
      return ((p >> shift) & 0xFF) + (bg * inv + 127) / 255;
    };
    const uint32_t oa = a + (ba * inv + 127) / 255;
    // The clamp keeps a channel above 255, possible when a colour exceeds its alpha, from spilling
    // into its neighbour.
    dst[i] = (std::min(oa, 255u) << 24) | (std::min(ch(16), 255u) << 16) | (std::min(ch(8), 255u) << 8) |
             std::min(ch(0), 255u);
  }
  *out = b;
  return Status::Ok;
}

Graphics::Graphics(Bitmap* target) : target_(target) {}
Graphics::~Graphics() = default;

Status Graphics::SetTextRenderingHint(TextRenderingHint h) {
  hint_ = h;
  return Status::Ok;
}
Status Graphics::SetCompositingMode(CompositingMode m) {
  mode_ = m;
  return Status::Ok;
}
// Accepted and ignored: no state is kept, so the quality has no effect on drawing.
Status Graphics::SetCompositingQuality(CompositingQuality) { return Status::Ok; }
Status Graphics::SetPixelOffsetMode(PixelOffsetMode m) {
  offset_ = m;
  return Status::Ok;
}

Status Graphics::MeasureString(const wchar_t* text, int count, const Font& font, const PointF& at, RectF* box) const {
  if (!box) return Status::InvalidParameter;
  const int n = length_of(text, count);
  // Cairo needs a context to measure with; nothing is painted on this 1x1 surface.
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  cairo_t* cr = cairo_create(s);
  select(cr, font, hint_);
  cairo_text_extents_t e;
  cairo_text_extents(cr, detail::utf8_of_wide(text, n).c_str(), &e);
  cairo_font_extents_t fe;
  cairo_font_extents(cr, &fe);
  *box = RectF{at.X, at.Y, float(e.x_advance), float(fe.ascent + fe.descent)};
  cairo_destroy(cr);
  cairo_surface_destroy(s);
  return Status::Ok;
}

Status Graphics::DrawString(const wchar_t* text, int count, const Font& font, const PointF& at,
                            const SolidBrush& brush) {
  // A Graphics made from a device context has no target_, so text on it is refused here, before
  // anything is recorded.
  if (!target_ || target_->GetWidth() <= 0 || target_->GetHeight() <= 0) return Status::InvalidParameter;
  const int n = length_of(text, count);
  RectF box;
  MeasureString(text, n, font, at, &box);
  const uint32_t c = brush.colour().argb;
  // The record takes the colour with red in the low byte, so red and blue swap: 0xFF112233 becomes
  // 0x332211, without the alpha. The box height is rounded up and its width to nearest, with the
  // exact width passed as well.
  detail::record_draw(0, "draw_string", int32_t(std::lround(at.X)), int32_t(std::lround(at.Y)),
                      int32_t(std::lround(box.Width)), int32_t(std::ceil(box.Height)), std::wstring(text, size_t(n)),
                      box.Width, font.family(), font.size(), font.bold(),
                      ((c >> 16) & 0xFF) | (c & 0xFF00) | ((c & 0xFF) << 16), 0);
  cairo_surface_t* s = surface_of(target_);
  cairo_t* cr = cairo_create(s);
  select(cr, font, hint_);
  cairo_font_extents_t fe;
  cairo_font_extents(cr, &fe);
  cairo_set_source_rgba(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0,
                        (c >> 24) / 255.0);
  cairo_set_operator(cr, mode_ == CompositingModeSourceCopy ? CAIRO_OPERATOR_SOURCE : CAIRO_OPERATOR_OVER);
  // Cairo places text by its baseline while the caller gives the top, so the ascent is added: top
  // 5 with ascent 11 puts the baseline at 16.
  cairo_move_to(cr, at.X, at.Y + fe.ascent);
  cairo_show_text(cr, detail::utf8_of_wide(text, n).c_str());
  cairo_destroy(cr);
  // Pending drawing must reach the Bitmap's memory before its pixels are read directly.
  cairo_surface_flush(s);
  cairo_surface_destroy(s);
  return Status::Ok;
}

namespace {
// Shared by startup and the hook, and atomic, so concurrent callers get different tokens. It
// starts at 1 because 0 is not a valid token.
std::atomic<uintptr_t> g_next_token{1};
Status NotificationHook(uintptr_t* token) {
  if (!token) return Status::InvalidParameter;
  *token = g_next_token.fetch_add(1);
  return Status::Ok;
}
void NotificationUnhook(uintptr_t) {}
}  // namespace

Status GdiplusStartup(uintptr_t* token, const GdiplusStartupInput* input, GdiplusStartupOutput* output) {
  if (!token || !input || input->GdiplusVersion != 1) return Status::InvalidParameter;
  // With the background thread suppressed the caller needs the hook pair, so there must be
  // somewhere to put it.
  if (input->SuppressBackgroundThread && !output) return Status::InvalidParameter;
  *token = g_next_token.fetch_add(1);
  if (output) {
    output->NotificationHook = &NotificationHook;
    output->NotificationUnhook = &NotificationUnhook;
  }
  return Status::Ok;
}

// Tokens are not tracked, so there is nothing to release.
void GdiplusShutdown(uintptr_t) {}

}  // namespace plat::win::gdiplus
