// plat::win::gdiplus - the part of GDI+ the receiver's layered windows draw with: a Bitmap made
// from PNG bytes (premultiplied BGRA, top row first), Clone of an area, a Graphics object on a
// Bitmap with its text and compositing settings, DrawString and MeasureString in a face sized
// in pixels, and an HBITMAP of the picture for UpdateLayeredWindow. Drawn with cairo; every
// DrawString reaches the recording back end (win_testing.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/api.h"
#include "platform/win/gdi.h"

PLAT_API_BEGIN

namespace plat::win::gdiplus {

enum class Status { Ok = 0, GenericError = 1, InvalidParameter = 2, OutOfMemory = 3 };

// ARGB colour.
struct Color {
  uint32_t argb = 0xFF000000u;
  Color() = default;
  explicit Color(uint32_t v) : argb(v) {}
  Color(uint8_t a, uint8_t r, uint8_t g, uint8_t b)
      : argb((uint32_t(a) << 24) | (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b)) {}
  static Color from_colorref(colorref c) { return Color(255, c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
};

struct PointF {
  float X = 0, Y = 0;
};
struct RectF {
  float X = 0, Y = 0, Width = 0, Height = 0;
};

enum FontStyle { FontStyleRegular = 0, FontStyleBold = 1 };
enum Unit { UnitPixel = 2 };

class Font {
 public:
  Font(const std::wstring& family, float size, int style = FontStyleRegular, Unit unit = UnitPixel);
  const std::string& family() const { return family_; }
  float size() const { return size_; }
  bool bold() const { return (style_ & FontStyleBold) != 0; }

 private:
  std::string family_;  // the installed family the face resolved to
  float size_;
  int style_;
};

class SolidBrush {
 public:
  explicit SolidBrush(Color c) : colour_(c) {}
  Color colour() const { return colour_; }

 private:
  Color colour_;
};

class Bitmap {
 public:
  // From a PNG file's bytes; null when they are not a valid PNG.
  static std::unique_ptr<Bitmap> FromPng(const uint8_t* data, size_t size);
  Bitmap(int32_t width, int32_t height);
  int32_t GetWidth() const { return width_; }
  int32_t GetHeight() const { return height_; }
  // A copy of the area (x, y, width, height); null when it does not lie inside the picture.
  std::unique_ptr<Bitmap> Clone(int32_t x, int32_t y, int32_t width, int32_t height) const;
  // A top-down 32-bit DIB section of the picture composed over the background colour (ARGB; 0 keeps
  // the picture's own alpha); the caller deletes it.
  Status GetHBITMAP(Color background, hbitmap* out) const;
  // Premultiplied BGRA pixels, top row first.
  std::vector<uint32_t>& pixels() { return pixels_; }
  const std::vector<uint32_t>& pixels() const { return pixels_; }

 private:
  int32_t width_, height_;
  std::vector<uint32_t> pixels_;
};

enum TextRenderingHint { TextRenderingHintSystemDefault = 0, TextRenderingHintAntiAliasGridFit = 3 };
enum CompositingMode { CompositingModeSourceOver = 0, CompositingModeSourceCopy = 1 };
enum CompositingQuality { CompositingQualityDefault = 0, CompositingQualityHighQuality = 2 };
enum PixelOffsetMode { PixelOffsetModeDefault = 0, PixelOffsetModeHighQuality = 2, PixelOffsetModeHalf = 4 };
// Edges drawn aliased (the default) or with anti-aliasing.
enum SmoothingMode { SmoothingModeDefault = 0, SmoothingModeHighQuality = 2, SmoothingModeAntiAlias = 4 };

struct Rect {
  int32_t X = 0, Y = 0, Width = 0, Height = 0;
};

class Pen {
 public:
  explicit Pen(Color c, float width = 1.0f) : colour_(c), width_(width) {}
  Color colour() const { return colour_; }
  float width() const { return width_; }

 private:
  Color colour_;
  float width_;
};

// A figure of arcs and lines (GraphicsPath): each arc of the ellipse in the rectangle, from the
// start angle over the sweep (degrees, clockwise from the x axis, y downwards), joined to what
// came before by a straight line; CloseFigure joins the end to the start.
class GraphicsPath {
 public:
  struct Segment {
    bool arc = false;
    float x = 0, y = 0, width = 0, height = 0;  // an arc's rectangle; a line's end point
    float start = 0, sweep = 0;
  };
  Status AddArc(float x, float y, float width, float height, float start_angle, float sweep_angle);
  Status AddLine(float x1, float y1, float x2, float y2);
  Status AddEllipse(float x, float y, float width, float height);
  Status CloseFigure();
  // Each figure: its segments and whether it is closed.
  struct Figure {
    std::vector<Segment> segments;
    bool closed = false;
  };
  const std::vector<Figure>& figures() const { return figures_; }

 private:
  std::vector<Figure> figures_;
};

class Graphics {
 public:
  explicit Graphics(Bitmap* target);
  // Draws into a device context (Graphics::FromHDC), through its clip and world transform.
  explicit Graphics(hdc dc);
  ~Graphics();
  Graphics(const Graphics&) = delete;
  Graphics& operator=(const Graphics&) = delete;

  Status SetTextRenderingHint(TextRenderingHint h);
  Status SetCompositingMode(CompositingMode m);
  Status SetCompositingQuality(CompositingQuality q);
  Status SetPixelOffsetMode(PixelOffsetMode m);
  Status SetSmoothingMode(SmoothingMode m);
  // Shapes: with PixelOffsetModeHalf or HighQuality the pixel (x, y) covers x..x+1, else its
  // centre is at x; anti-aliased with SmoothingModeAntiAlias or HighQuality.
  Status FillPath(const SolidBrush& brush, const GraphicsPath& path);
  Status DrawPath(const Pen& pen, const GraphicsPath& path);
  Status FillEllipse(const SolidBrush& brush, float x, float y, float width, float height);
  Status DrawEllipse(const Pen& pen, float x, float y, float width, float height);
  // The text's top left at the point; count -1: up to the zero.
  Status DrawString(const wchar_t* text, int count, const Font& font, const PointF& at, const SolidBrush& brush);
  // The text's box at the point: its advance width and line height.
  Status MeasureString(const wchar_t* text, int count, const Font& font, const PointF& at, RectF* box) const;

 private:
  Status Shape(const GraphicsPath& path, uint32_t argb, float pen_width, const char* op);

  Bitmap* target_;
  TextRenderingHint hint_ = TextRenderingHintSystemDefault;
  CompositingMode mode_ = CompositingModeSourceOver;
  hdc dc_ = nullptr;
  PixelOffsetMode offset_ = PixelOffsetModeDefault;
  SmoothingMode smoothing_ = SmoothingModeDefault;
};

// GdiplusStartup / GdiplusShutdown and the notification hook a caller with the background
// thread suppressed installs. Nothing needs starting here: each answers Ok and hands out a
// token of its own (never 0).
struct GdiplusStartupInput {
  uint32_t GdiplusVersion = 1;
  void* DebugEventCallback = nullptr;
  bool SuppressBackgroundThread = false;
  bool SuppressExternalCodecs = false;
};
struct GdiplusStartupOutput {
  Status (*NotificationHook)(uintptr_t* token) = nullptr;
  void (*NotificationUnhook)(uintptr_t token) = nullptr;
};
Status GdiplusStartup(uintptr_t* token, const GdiplusStartupInput* input, GdiplusStartupOutput* output);
void GdiplusShutdown(uintptr_t token);

}  // namespace plat::win::gdiplus

PLAT_API_END
