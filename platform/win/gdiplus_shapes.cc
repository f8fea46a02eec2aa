// GDI+ figures on cairo: paths of arcs and lines, ellipses, filled with a brush or outlined
// with a pen, anti-aliased or not, on a Bitmap or a device context.
#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "platform/win/gdiplus.h"
#include "platform/win/win_internal.h"

namespace plat::win::gdiplus {
namespace {

// Builds figures out of arcs and lines and paints them filled or outlined. The GraphicsPath
// methods just collect segments; nothing is checked or drawn until a Fill or Draw call hands the
// path to Shape. Shape records the bounding box, then replays the path into cairo, on a device
// context if the Graphics has one and otherwise on the Bitmap's memory. A pen width of 0 is its
// signal to fill instead of stroke.
constexpr double kPi = 3.14159265358979323846;

void arc_to(cairo_t* cr, const GraphicsPath::Segment& s, bool first) {
  // A flat ellipse is skipped: scaling by 0 would put the cairo context into an error state and
  // stop all later drawing on it.
  if (s.width <= 0 || s.height <= 0) return;
  const double rx = s.width / 2.0, ry = s.height / 2.0;
  const double cx = s.x + rx, cy = s.y + ry;
  const double a1 = s.start * kPi / 180.0, a2 = (s.start + s.sweep) * kPi / 180.0;
  // The ellipse is a unit circle under a translated and scaled matrix. Rectangle (10, 20, 40, 20)
  // has centre (30, 30) and radii 20 and 10, so start 0 with sweep 90 runs from (50, 30) to (30,
  // 40). Restoring the matrix before the stroke keeps the pen width from being stretched too.
  cairo_save(cr);
  cairo_translate(cr, cx, cy);
  cairo_scale(cr, rx, ry);
  // Drops the current point, since cairo would otherwise draw a line from the previous figure to
  // this arc's start. Later arcs in a figure rely on that joining line.
  if (first) cairo_new_sub_path(cr);
  // The direction needs its own call: cairo_arc raises an end angle below the start by full turns,
  // so a sweep of -90 would come out as 270.
  if (s.sweep >= 0) cairo_arc(cr, 0, 0, 1, a1, a2);
  else cairo_arc_negative(cr, 0, 0, 1, a1, a2);
  cairo_restore(cr);
}

void trace(cairo_t* cr, const GraphicsPath& path) {
  for (const GraphicsPath::Figure& f : path.figures()) {
    bool first = true;
    for (const GraphicsPath::Segment& s : f.segments) {
      if (s.arc) {
        arc_to(cr, s, first);
      } else if (first) {
        cairo_move_to(cr, s.x, s.y);
      } else {
        cairo_line_to(cr, s.x, s.y);
      }
      first = false;
    }
    if (f.closed && !f.segments.empty()) cairo_close_path(cr);
  }
}

}  // namespace

Status GraphicsPath::AddArc(float x, float y, float width, float height, float start_angle, float sweep_angle) {
  // A closed figure takes no more segments, so the next one opens a new figure; an open figure is
  // continued.
  if (figures_.empty() || figures_.back().closed) figures_.emplace_back();
  Segment s;
  s.arc = true;
  s.x = x;
  s.y = y;
  s.width = width;
  s.height = height;
  s.start = start_angle;
  s.sweep = sweep_angle;
  figures_.back().segments.push_back(s);
  return Status::Ok;
}

Status GraphicsPath::AddLine(float x1, float y1, float x2, float y2) {
  if (figures_.empty() || figures_.back().closed) figures_.emplace_back();
  // Stored as two points. In a new figure the first one moves the pen; in a continued one it
  // becomes a line from where the figure ended.
  Segment a, b;
  a.x = x1;
  a.y = y1;
  b.x = x2;
  b.y = y2;
  figures_.back().segments.push_back(a);
  figures_.back().segments.push_back(b);
  return Status::Ok;
}

Status GraphicsPath::AddEllipse(float x, float y, float width, float height) {
  // Starts a new figure even if the last is open, so no line joins the ellipse to it. AddArc then
  // finds this open figure and appends to it.
  figures_.emplace_back();
  AddArc(x, y, width, height, 0, 360);
  figures_.back().closed = true;
  return Status::Ok;
}

Status GraphicsPath::CloseFigure() {
  // Closing an empty path or an already closed figure changes nothing.
  if (!figures_.empty()) figures_.back().closed = true;
  return Status::Ok;
}

Graphics::Graphics(hdc dc) : target_(nullptr), dc_(dc) {}

Status Graphics::SetSmoothingMode(SmoothingMode m) {
  smoothing_ = m;
  return Status::Ok;
}

Status Graphics::Shape(const GraphicsPath& path, uint32_t argb, float pen_width, const char* op) {
  // The bounds start inverted, so a path without segments leaves x1 below x0. An arc counts with
  // its ellipse's whole rectangle, however short the sweep, and the pen width is not included.
  double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
  for (const auto& f : path.figures())
    for (const auto& s : f.segments) {
      x0 = std::min<double>(x0, s.x);
      y0 = std::min<double>(y0, s.y);
      x1 = std::max<double>(x1, s.x + (s.arc ? s.width : 0));
      y1 = std::max<double>(y1, s.y + (s.arc ? s.height : 0));
    }
  if (x1 < x0) return Status::Ok;  // an empty path draws nothing
  const uint32_t colorref_value = ((argb >> 16) & 0xFF) | (argb & 0xFF00) | ((argb & 0xFF) << 16);
  detail::record_draw(0, op, int32_t(std::lround(x0)), int32_t(std::lround(y0)), int32_t(std::lround(x1 - x0)),
                      int32_t(std::lround(y1 - y0)), L"", 0, "", 0, false, colorref_value,
                      int32_t(std::lround(pen_width)));
  // One painter serves both destinations. It saves and restores the state because the context may
  // come from the device context and has to be handed back unchanged.
  auto draw = [&](cairo_t* cr) {
    cairo_save(cr);
    // Without the half-pixel offset the pixel centres lie on whole coordinates.
    if (offset_ != PixelOffsetModeHalf && offset_ != PixelOffsetModeHighQuality) cairo_translate(cr, -0.5, -0.5);
    const bool smooth = smoothing_ == SmoothingModeAntiAlias || smoothing_ == SmoothingModeHighQuality;
    cairo_set_antialias(cr, smooth ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
    cairo_set_source_rgba(cr, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
                          (argb >> 24) / 255.0);
    cairo_set_operator(cr, mode_ == CompositingModeSourceCopy ? CAIRO_OPERATOR_SOURCE : CAIRO_OPERATOR_OVER);
    // Discards any path already on the context, which would otherwise be painted along with this
    // one.
    cairo_new_path(cr);
    trace(cr, path);
    if (pen_width > 0) {
      cairo_set_line_width(cr, pen_width);
      cairo_stroke(cr);
    } else {
      cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
      cairo_fill(cr);
    }
    cairo_restore(cr);
  };
  // The device context wins over the bitmap; the two constructors set one or the other, so target_
  // is null in this case.
  if (dc_) return detail::draw_on_dc(dc_, draw) ? Status::Ok : Status::InvalidParameter;
  if (!target_ || target_->GetWidth() <= 0 || target_->GetHeight() <= 0) return Status::InvalidParameter;
  cairo_surface_t* s =
      cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(target_->pixels().data()),
                                          CAIRO_FORMAT_ARGB32, target_->GetWidth(), target_->GetHeight(),
                                          target_->GetWidth() * 4);
  cairo_t* cr = cairo_create(s);
  draw(cr);
  cairo_destroy(cr);
  // Ensures the drawing has landed in the Bitmap's pixels before the caller reads them.
  cairo_surface_flush(s);
  cairo_surface_destroy(s);
  return Status::Ok;
}

Status Graphics::FillPath(const SolidBrush& brush, const GraphicsPath& path) {
  return Shape(path, brush.colour().argb, 0, "fill_path");
}

Status Graphics::DrawPath(const Pen& pen, const GraphicsPath& path) {
  // Has to be refused here, because Shape would take a width of 0 as a request to fill.
  if (pen.width() <= 0) return Status::InvalidParameter;
  return Shape(path, pen.colour().argb, pen.width(), "draw_path");
}

// An ellipse of zero width or height is still recorded and answers Ok on a usable target, but
// arc_to adds nothing to paint.
Status Graphics::FillEllipse(const SolidBrush& brush, float x, float y, float width, float height) {
  GraphicsPath p;
  p.AddEllipse(x, y, width, height);
  return Shape(p, brush.colour().argb, 0, "fill_ellipse");
}

Status Graphics::DrawEllipse(const Pen& pen, float x, float y, float width, float height) {
  // As in DrawPath, a zero-width pen must not reach Shape, where it would fill the ellipse.
  if (pen.width() <= 0) return Status::InvalidParameter;
  GraphicsPath p;
  p.AddEllipse(x, y, width, height);
  return Shape(p, pen.colour().argb, pen.width(), "draw_ellipse");
}

}  // namespace plat::win::gdiplus
