// plat::win GDI - device contexts, DIB sections, block transfers, alpha blending, text, world
// transforms, clip regions and icons, drawn with cairo on image surfaces over the bitmaps'
// memory.
//
// Every surface is 32 bits per pixel, blue, green, red, fourth byte (BGRA in memory). DIB
// sections keep Windows' memory order: a positive height is bottom-up (the first row in memory
// is the bottom row), a negative height top-down. Window device contexts draw into the window's
// surface (win.h); the screen device context (get_dc(0)) draws nothing but makes DIB sections.
// Only the calls the system makes exist; colours are COLORREF values 0x00BBGGRR.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/api.h"
#include "platform/win/win.h"

PLAT_API_BEGIN

namespace plat::win {

struct dc_t;
struct bitmap_t;
struct icon_t;
struct font_t;
using hdc = dc_t*;
using hbitmap = bitmap_t*;
using hicon = icon_t*;
using hfont = font_t*;
using hrgn = region*;
using colorref = uint32_t;

constexpr colorref rgb(uint8_t r, uint8_t g, uint8_t b) {
  return uint32_t(r) | (uint32_t(g) << 8) | (uint32_t(b) << 16);
}
constexpr colorref CLR_INVALID = 0xFFFFFFFF;

// Raster operations, modes and flags the system uses.
constexpr uint32_t SRCCOPY = 0x00CC0020;
constexpr int BLACKONWHITE = 1;
constexpr int COLORONCOLOR = 3;
constexpr int HALFTONE = 4;
constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;
constexpr int GM_COMPATIBLE = 1;
constexpr int GM_ADVANCED = 2;
constexpr uint32_t MWT_IDENTITY = 1;
constexpr uint32_t MWT_LEFTMULTIPLY = 2;
constexpr uint32_t MWT_RIGHTMULTIPLY = 3;
constexpr uint32_t ETO_OPAQUE = 0x0002;
constexpr uint32_t DT_CENTER = 0x0001;
constexpr uint32_t DT_RIGHT = 0x0002;
constexpr uint32_t DT_VCENTER = 0x0004;
constexpr uint32_t DT_BOTTOM = 0x0008;
constexpr uint32_t DT_WORDBREAK = 0x0010;
constexpr uint32_t DT_SINGLELINE = 0x0020;
constexpr uint32_t DT_CALCRECT = 0x0400;
constexpr uint32_t DT_END_ELLIPSIS = 0x8000;
constexpr uint32_t DT_WORD_ELLIPSIS = 0x00040000;
constexpr uint32_t DI_NORMAL = 0x0003;
constexpr uint32_t DIB_RGB_COLORS = 0;
constexpr uint32_t BI_RGB = 0;
constexpr uint32_t BI_BITFIELDS = 3;
constexpr uint8_t AC_SRC_OVER = 0;
constexpr uint8_t AC_SRC_ALPHA = 1;
constexpr int RGN_AND = 1;
constexpr int RGN_OR = 2;
constexpr int RGN_DIFF = 4;
constexpr int RGN_COPY = 5;

struct xform {
  float eM11 = 1, eM12 = 0, eM21 = 0, eM22 = 1, eDx = 0, eDy = 0;
};

// BITMAPINFOHEADER (40 bytes on the wire; written field by field where it crosses a file).
struct bitmap_info_header {
  uint32_t size = 40;
  int32_t width = 0;
  int32_t height = 0;
  uint16_t planes = 1;
  uint16_t bit_count = 32;
  uint32_t compression = BI_RGB;
  uint32_t size_image = 0;
  int32_t x_pels_per_meter = 0;
  int32_t y_pels_per_meter = 0;
  uint32_t clr_used = 0;
  uint32_t clr_important = 0;
};

// BITMAPV5HEADER (124 bytes): a 32-bit section with BI_BITFIELDS names its channel masks; only
// the masks of BGRA memory order (red 0xFF0000, green 0xFF00, blue 0xFF, alpha 0xFF000000) are
// taken.
struct bitmap_v5_header {
  uint32_t size = 124;
  int32_t width = 0;
  int32_t height = 0;
  uint16_t planes = 1;
  uint16_t bit_count = 32;
  uint32_t compression = BI_BITFIELDS;
  uint32_t size_image = 0;
  int32_t x_pels_per_meter = 0;
  int32_t y_pels_per_meter = 0;
  uint32_t clr_used = 0;
  uint32_t clr_important = 0;
  uint32_t red_mask = 0x00FF0000;
  uint32_t green_mask = 0x0000FF00;
  uint32_t blue_mask = 0x000000FF;
  uint32_t alpha_mask = 0xFF000000;
  uint32_t cs_type = 0;
  int32_t endpoints[9] = {};
  uint32_t gamma_red = 0, gamma_green = 0, gamma_blue = 0;
  uint32_t intent = 0;
  uint32_t profile_data = 0;
  uint32_t profile_size = 0;
  uint32_t reserved = 0;
};
static_assert(sizeof(bitmap_v5_header) == 124);

// BITMAP and DIBSECTION as GetObject fills them.
struct bitmap {
  int32_t type = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t width_bytes = 0;
  uint16_t planes = 1;
  uint16_t bits_pixel = 32;
  void* bits = nullptr;
};
struct dib_section {
  bitmap bm;
  bitmap_info_header bmih;
  uint32_t bitfields[3] = {0, 0, 0};
  void* section = nullptr;
  uint32_t offset = 0;
};

struct blend_function {
  uint8_t blend_op = AC_SRC_OVER;
  uint8_t blend_flags = 0;
  uint8_t source_constant_alpha = 255;
  uint8_t alpha_format = 0;  // AC_SRC_ALPHA: per-pixel alpha over premultiplied colours
};

// A font request (LOGFONTW's height, width, weight, quality and face). The face is resolved
// through fontconfig, so faces of other systems ("Segoe UI", "Arial", "Tahoma") map to an
// installed one (DejaVu Sans on a bare Debian); an empty face is the default face.
constexpr int32_t FW_NORMAL = 400;
constexpr int32_t FW_BOLD = 700;
constexpr uint8_t DEFAULT_QUALITY = 0;
constexpr uint8_t ANTIALIASED_QUALITY = 4;
struct log_font {
  int32_t height = -16;  // negative: character height in pixels, positive: cell height
  int32_t width = 0;
  int32_t weight = FW_NORMAL;
  uint8_t quality = DEFAULT_QUALITY;
  std::wstring face_name;
  uint8_t underline = 0;  // non-zero: the text gets a line under its baseline
};

struct size {
  int32_t cx = 0, cy = 0;
};

// ---- Device contexts ----
// GetDC (0: the screen DC) / ReleaseDC; BeginPaint / EndPaint are in the window calls below.
hdc get_dc(hwnd w);
int release_dc(hwnd w, hdc dc);
struct paint_struct {
  hdc dc = nullptr;
  bool erase = false;
  rect paint;
};
// BeginPaint: a DC clipped to the update region, which it validates.
hdc begin_paint(hwnd w, paint_struct* ps);
bool end_paint(hwnd w, const paint_struct* ps);
hdc create_compatible_dc(hdc dc);
// GetDeviceCaps for the resolution: LOGPIXELSX / LOGPIXELSY in dots per inch (the screen's,
// win_testing.h's screen_dpi, for every DC); 0 for other indexes or no DC.
constexpr int LOGPIXELSX = 88;
constexpr int LOGPIXELSY = 90;
int get_device_caps(hdc dc, int index);
bool delete_dc(hdc dc);

// ---- Bitmaps ----
// CreateDIBSection: 32 bits per pixel, uncompressed (BI_RGB) or, with a 124-byte header
// (bitmap_v5_header), BI_BITFIELDS in BGRA order; *bits receives the pixel memory. Sizes are
// computed in 64 bits; null when the size is 0, too large or the memory cannot be had.
hbitmap create_dib_section(hdc dc, const bitmap_info_header* info, uint32_t usage, void** bits,
                           void* section, uint32_t offset);
// CreateBitmap for 1 bit per pixel (rows of 16-bit words, most significant bit first; a null
// `bits` makes a black one) or 32 (BGRA rows); null for other depths or an empty size. A
// monochrome bitmap reads back through get_dibits as black and white 32-bit pixels.
hbitmap create_bitmap(int32_t width, int32_t height, uint32_t planes, uint32_t bits_per_pixel, const void* bits);
// CreateCompatibleBitmap: a device-dependent bitmap (32-bit, top-down in memory here).
hbitmap create_compatible_bitmap(hdc dc, int32_t width, int32_t height);
// SelectObject for a bitmap into a memory DC: the previous bitmap (null for none; the DC's
// initial 1 x 1 stock bitmap is null here).
hbitmap select_bitmap(hdc dc, hbitmap b);
bool delete_object(hbitmap b);
// GetObject: size sizeof(bitmap) or sizeof(dib_section); the bytes written, 0 on failure. A
// compatible (device-dependent) bitmap answers with a bitmap only, as on Windows.
int get_object(hbitmap b, int size, void* out);
// GetDIBits into 32-bit rows (info->height negative: top-down); null bits fills size_image.
int get_dibits(hdc dc, hbitmap b, uint32_t start, uint32_t lines, void* bits,
               bitmap_info_header* info, uint32_t usage);

// ---- Drawing state ----
colorref set_bk_color(hdc dc, colorref color);
colorref get_bk_color(hdc dc);
colorref set_text_color(hdc dc, colorref color);
int set_bk_mode(hdc dc, int mode);
int set_stretch_blt_mode(hdc dc, int mode);
int get_stretch_blt_mode(hdc dc);
bool set_brush_org_ex(hdc dc, int32_t x, int32_t y, point* old);
int set_graphics_mode(hdc dc, int mode);
int get_graphics_mode(hdc dc);
// World transforms (GM_ADVANCED only, as on Windows).
bool set_world_transform(hdc dc, const xform* x);
bool get_world_transform(hdc dc, xform* out);
bool modify_world_transform(hdc dc, const xform* x, uint32_t mode);
// CombineTransform: out = a followed by b.
bool combine_transform(xform* out, const xform* a, const xform* b);
hfont create_font_indirect(const log_font& lf);
// SelectObject for a font: the font selected before (null for the DC's default font). The DC
// keeps a copy, so deleting a selected font is harmless here.
hfont select_font(hdc dc, hfont f);  // null selects the default font
bool delete_object(hfont f);
// GetObjectW (GetCurrentObject (OBJ_FONT)): the request of the font selected into the DC (the
// default font's when none was selected).
bool get_current_font(hdc dc, log_font* out);

// ---- Pens and brushes ----
struct pen_t;
struct brush_t;
using hpen = pen_t*;
using hbrush = brush_t*;
constexpr int PS_SOLID = 0;
constexpr int PS_NULL = 5;
constexpr int NULL_BRUSH = 5;
constexpr int WHITE_BRUSH = 0;
constexpr int BLACK_PEN = 7;
hpen create_pen(int style, int32_t width, colorref colour);
hbrush create_solid_brush(colorref colour);
// GetStockObject for the brushes NULL_BRUSH and WHITE_BRUSH (never deleted; delete_object on
// them does nothing).
hbrush get_stock_brush(int index);
// SelectObject for a pen or brush: the one selected before (null: the DC's default, a black
// pen of width 1 and a white brush).
hpen select_pen(hdc dc, hpen p);
hbrush select_brush(hdc dc, hbrush b);
bool delete_object(hpen p);
bool delete_object(hbrush b);
// Rectangle: the outline with the selected pen (centred on the rectangle's edges, as GDI draws
// wide pens) and the inside with the selected brush.
bool rectangle(hdc dc, int32_t left, int32_t top, int32_t right, int32_t bottom);
// FillRect: the rectangle (right and bottom excluded) with the brush.
int fill_rect(hdc dc, const rect& r, hbrush b);

// ---- Transfers ----
// Rectangles with a negative width or height are mirrored extents: the transfer runs from
// x (pixel index) leftwards, as on Windows.
bool bit_blt(hdc dst, int32_t x, int32_t y, int32_t w, int32_t h, hdc src, int32_t sx, int32_t sy,
             uint32_t rop);
bool stretch_blt(hdc dst, int32_t x, int32_t y, int32_t w, int32_t h, hdc src, int32_t sx, int32_t sy,
                 int32_t sw, int32_t sh, uint32_t rop);
bool alpha_blend(hdc dst, int32_t x, int32_t y, int32_t w, int32_t h, hdc src, int32_t sx, int32_t sy,
                 int32_t sw, int32_t sh, blend_function bf);
bool transparent_blt(hdc dst, int32_t x, int32_t y, int32_t w, int32_t h, hdc src, int32_t sx,
                     int32_t sy, int32_t sw, int32_t sh, colorref transparent);

// ---- Text ----
// TextOutW at (x, y) (the text's top left) in the selected font, text colour and background
// mode; count characters of text.
bool text_out_w(hdc dc, int32_t x, int32_t y, const wchar_t* text, int count);
// GetTextExtentPoint32W: the advance width and the cell height of the text in the selected font.
bool get_text_extent_point32_w(hdc dc, const wchar_t* text, int count, size* out);
bool ext_text_out_w(hdc dc, int32_t x, int32_t y, uint32_t options, const rect* r, const wchar_t* text,
                    uint32_t count, const int32_t* dx);
// DrawTextW in the selected font; count -1: up to the NUL. DT_WORDBREAK breaks lines at spaces
// to fit the rectangle's width (a word wider than the line stays whole), DT_END_ELLIPSIS and
// DT_WORD_ELLIPSIS end a line too wide with "...". The height of the drawn text, 0 on failure.
int draw_text_w(hdc dc, const wchar_t* text, int count, rect* r, uint32_t format);
// Draws text with a glow halo of `glow` pixels (DrawThemeTextEx with DTT_GLOWSIZE, composited).
int draw_text_glow(hdc dc, const wchar_t* text, int count, rect* r, uint32_t format, int glow);

// ---- Layered windows ----
constexpr uint32_t WS_EX_TOPMOST = 0x00000008;
constexpr uint32_t WS_EX_LAYERED = 0x00080000;
constexpr uint32_t ULW_COLORKEY = 0x00000001;
constexpr uint32_t ULW_ALPHA = 0x00000002;
constexpr uint32_t ULW_OPAQUE = 0x00000004;
// UpdateLayeredWindow: the window (WS_EX_LAYERED) takes the source DC's pixels from src_pt,
// premultiplied BGRA, as its whole picture; pos (null: kept) moves it and sz (null: kept)
// sizes it. False for a window without WS_EX_LAYERED, a missing source or an empty size.
bool update_layered_window(hwnd w, hdc dst, const point* pos, const size* sz, hdc src, const point* src_pt,
                           colorref key, const blend_function* blend, uint32_t flags);

// ---- Regions ----
hrgn create_rect_rgn(int32_t left, int32_t top, int32_t right, int32_t bottom);
hrgn create_rect_rgn_indirect(const rect& r);
// CombineRgn: the result's region type (kNullRegion, kSimpleRegion, kComplexRegion).
int combine_rgn(hrgn dst, const region* a, const region* b, int mode);
bool delete_object(hrgn r);
// SelectClipRgn: a copy of r in device coordinates (null removes the clip).
int select_clip_rgn(hdc dc, const region* r);

// ---- Icons ----
hicon create_icon(void* instance, int32_t width, int32_t height, uint8_t planes, uint8_t bits_per_pixel,
                  const uint8_t* and_bits, const uint8_t* xor_bits);
bool draw_icon_ex(hdc dc, int32_t x, int32_t y, hicon icon, int32_t cx, int32_t cy, uint32_t step,
                  void* brush, uint32_t flags);
bool destroy_icon(hicon icon);
// GetIconInfo: an icon's hot spot is its centre; the mask (white where the destination shows
// through) and the colour pictures are new 32-bit top-down DIB sections the caller deletes.
struct icon_info {
  bool is_icon = true;
  uint32_t x_hotspot = 0, y_hotspot = 0;
  hbitmap mask = nullptr;
  hbitmap colour = nullptr;
};
bool get_icon_info(hicon icon, icon_info* out);
// CreateIconIndirect: with a colour bitmap, a 32-bit icon (alpha where the colour bitmap has any,
// else the mask's white keeps the destination); without one, a monochrome icon from a mask of
// double height (AND rows above, XOR rows below). is_icon false makes a cursor with the given hot
// spot (an icon's is its centre). The bitmaps stay the caller's. Null for missing or mismatched
// bitmaps or a side above 1024.
hicon create_icon_indirect(const icon_info* info);

// ---- Cursors ----
// LoadCursorW(null, IDC_ARROW): the system's arrow, never destroyed.
hcursor load_arrow_cursor();
// SetCursor: the pointer's shape from now on (null hides it); the previous one. With the X11 back
// end the shape becomes the X cursor of this process's windows (the arrow is the server's own
// default cursor).
hcursor set_cursor(hcursor cursor);
hcursor get_cursor();
// The class cursor of a window's class (null: none).
hcursor get_class_cursor(hwnd w);

// ---- PNG pictures ----
// Decodes a PNG file's bytes into premultiplied BGRA pixels (0xAARRGGBB words), rows top first.
// False for anything that is not a whole, valid PNG, or a picture above 16384 pixels a side.
bool decode_png(const uint8_t* data, size_t size, std::vector<uint32_t>* pixels, int32_t* width, int32_t* height);
// The same as a top-down 32-bit DIB section on the screen; null on failure.
hbitmap create_png_bitmap(const uint8_t* data, size_t size);

// A memory DC with a 32-bit DIB section of its own selected (height > 0 bottom-up, < 0 top-down),
// all released when it goes out of scope.
class dib_canvas {
 public:
  dib_canvas(int32_t width, int32_t height);
  ~dib_canvas();
  dib_canvas(const dib_canvas&) = delete;
  dib_canvas& operator=(const dib_canvas&) = delete;

  bool ok() const { return bitmap_ != nullptr; }
  hdc dc() const { return dc_; }
  hbitmap bitmap() const { return bitmap_; }
  void* bits() const { return bits_; }
  int32_t width() const { return width_; }
  int32_t rows() const { return rows_; }
  // Pixel (x, y) of the picture (y = 0 at the top, whatever the memory order), BGRA.
  uint32_t& at(int32_t x, int32_t y) {
    const int32_t row = bottom_up_ ? rows_ - 1 - y : y;
    return static_cast<uint32_t*>(bits_)[size_t(row) * size_t(width_) + size_t(x)];
  }
  void fill(uint32_t bgra);

 private:
  int32_t width_, rows_;
  bool bottom_up_;
  hdc screen_ = nullptr, dc_ = nullptr;
  hbitmap bitmap_ = nullptr, old_ = nullptr;
  void* bits_ = nullptr;
};

}  // namespace plat::win

PLAT_API_END
