/*
 * Paints video pictures into a window with GDI, going through an off-screen bitmap so that a frame
 * appears in one copy. The context keeps that bitmap between frames, while its device contexts
 * exist just from BeginDraw to EndDraw. A picture converts incoming frame data to 32-bit pixels in
 * its own bitmap in SetData, takes its position from SetPlacement, and paints itself in Draw with
 * the context's device contexts. FillColor, SetClip and Draw therefore have an effect only between
 * BeginDraw and EndDraw.
 */
#include "media/render/draw_gdi.h"

#include <algorithm>
#include <new>

#include "media/base/capture_helpers.h"
#include "media/render/render_object.h"
#include "media/render/render_support.h"
#include "media/render/guard.h"
#include "platform/clock/clock.h"

namespace Pelam {

namespace pw = plat::win;

// ---- context ----

HRESULT CDrawCtx_GDI::Create(pw::hwnd window, const PelamRect* rect, bool pauseAfterFrame, IDrawContext** out) {
  if (out == nullptr) return PELAM_E_INVALIDARG;
  *out = nullptr;
  const PelamRect r = rect ? *rect : PelamRect{0, 0, 0, 0};
  auto* ctx = new (std::nothrow) CDrawCtx_GDI(window, r, pauseAfterFrame);
  if (ctx == nullptr) return PELAM_E_OUTOFMEMORY;
  // A failed or skipped back buffer does not fail Create: the context is still returned, and a
  // later Resize tries to build the bitmap again.
  ctx->BuildBackBuffer();
  *out = static_cast<IDrawContext*>(ctx);
  ctx->AddRef();
  return PELAM_OK;
}

CDrawCtx_GDI::CDrawCtx_GDI(pw::hwnd window, const PelamRect& rect, bool pauseAfterFrame)
    : m_window(window), m_rect(rect), m_pauseAfterFrame(pauseAfterFrame ? 1 : 0) {}

CDrawCtx_GDI::~CDrawCtx_GDI() { DeleteBackBuffer(); }

HRESULT CDrawCtx_GDI::QueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return PELAM_E_POINTER;
  if (iid == IDrawContext::kIID) return GetInterface(static_cast<IDrawContext*>(this), ppv);
  if (iid == IDrawContextGDI::kIID) return GetInterface(static_cast<IDrawContextGDI*>(this), ppv);
  return CTqnUnknown::QueryInterface(iid, ppv);
}

// An empty rectangle builds nothing and leaves m_backBuffer null, which the drawing calls check
// for. The size GDI reports back goes into m_backDesc, where Resize compares it.
void CDrawCtx_GDI::BuildBackBuffer() {
  if (m_rect.width <= 0 || m_rect.height <= 0) return;
  pw::hdc dc = pw::get_dc(m_window);
  pw::bitmap_info_header bi;
  bi.width = m_rect.width;
  bi.height = m_rect.height;  // bottom-up
  void* bits = nullptr;
  m_backBuffer = pw::create_dib_section(dc, &bi, pw::DIB_RGB_COLORS, &bits, nullptr, 0);
  if (m_backBuffer) pw::get_object(m_backBuffer, sizeof m_backDesc, &m_backDesc);
  if (dc) pw::release_dc(m_window, dc);
}

void CDrawCtx_GDI::DeleteBackBuffer() {
  if (m_backBuffer) pw::delete_object(m_backBuffer);
  m_backBuffer = nullptr;
  m_backDesc = pw::dib_section{};
}

// A move without a size change keeps the bitmap, since m_rect alone decides where EndDraw copies
// it. Call this outside a BeginDraw/EndDraw pair: GDI cannot delete a bitmap while it is selected
// into a device context.
HRESULT CDrawCtx_GDI::Resize(const PelamRect* rect) {
  if (rect == nullptr) return PELAM_E_INVALIDARG;
  m_rect = *rect;
  if (m_backBuffer && m_backDesc.bm.width == rect->width && m_backDesc.bm.height == rect->height) return PELAM_OK;
  DeleteBackBuffer();
  BuildBackBuffer();
  return PELAM_OK;
}

// Arguments are checked before anything is allocated, and *out is left untouched on failure.
// Success does not promise a bitmap: a picture whose size is refused by its constructor is still
// returned, and its SetData and Draw then do nothing.
HRESULT CDrawCtx_GDI::CreatePicture(int layout, int colorRange, const uint32_t size[2], const PelamRect* crop,
                                    int streaming, int processing, IDrawPicture** out) {
  if (streaming < 0 || streaming > 1 || processing < 0 || processing > 4) return PELAM_E_INVALIDARG;
  if (layout < 1 || layout > 10) return PELAM_E_INVALIDARG;
  if (out == nullptr || size == nullptr || crop == nullptr) return PELAM_E_INVALIDARG;
  auto* pic = new (std::nothrow) CDrawPic_GDI(this, layout, colorRange, size, crop, streaming, processing);
  if (pic == nullptr) return PELAM_E_OUTOFMEMORY;
  *out = static_cast<IDrawPicture*>(pic);
  pic->AddRef();
  return PELAM_OK;
}

void CDrawCtx_GDI::FillColor(const PelamRect* rect, const PelamColor* color) {
  if (m_backDC == nullptr || rect == nullptr || color == nullptr) return;
  RECT r;
  RectToWinRect(rect, &r);
  const pw::colorref old = pw::set_bk_color(m_backDC, pw::rgb(color->red, color->green, color->blue));
  // With ETO_OPAQUE and a count of zero characters, this call just fills the rectangle with the
  // background colour, so no brush has to be created. The alpha of the colour plays no part.
  pw::ext_text_out_w(m_backDC, 0, 0, pw::ETO_OPAQUE, &r, L"", 0, nullptr);
  pw::set_bk_color(m_backDC, old);
}

void CDrawCtx_GDI::SetClip(const PelamRect* rect) {
  if (m_backDC == nullptr || rect == nullptr) return;
  RECT r;
  RectToWinRect(rect, &r);
  pw::hrgn rgn = pw::create_rect_rgn_indirect(r);
  if (rgn == nullptr) return;
  pw::select_clip_rgn(m_backDC, rgn);
  // Selecting a clip region makes GDI copy it, so the handle can be deleted at once.
  pw::delete_object(rgn);
}

int CDrawCtx_GDI::BeginDraw() {
  m_windowDC = pw::get_dc(m_window);
  m_backDC = pw::create_compatible_dc(m_windowDC);
  m_pictureDC = pw::create_compatible_dc(m_windowDC);
  if (m_backBuffer) pw::select_bitmap(m_backDC, m_backBuffer);
  // This is the default for the frame: stretching drops surplus pixels instead of averaging them.
  // A halftone picture switches the mode in Draw and puts it back afterwards.
  pw::set_stretch_blt_mode(m_backDC, pw::COLORONCOLOR);
  const PelamColor black{0, 0, 0, 255};
  FillColor(&m_rect, &black);
  return 1;
}

HRESULT CDrawCtx_GDI::EndDraw() {
  // The back buffer has its own origin: its pixel (0, 0) lands at (m_rect.x, m_rect.y) in the
  // window.
  if (m_windowDC && m_backDC && m_backBuffer)
    pw::bit_blt(m_windowDC, m_rect.x, m_rect.y, m_rect.width, m_rect.height, m_backDC, 0, 0, pw::SRCCOPY);
  // Deleting this device context also frees the back buffer from its selection, so that Resize or
  // the destructor can delete the bitmap later.
  if (m_backDC) pw::delete_dc(m_backDC);
  if (m_pictureDC) pw::delete_dc(m_pictureDC);
  if (m_windowDC) pw::release_dc(m_window, m_windowDC);
  // The null handles turn FillColor, SetClip and Draw into no-ops until the next BeginDraw.
  m_backDC = m_pictureDC = m_windowDC = nullptr;
  // A pause on plat::clock, so a test's fake clock decides when it ends.
  if (m_pauseAfterFrame) plat::clock::sleep_ms(40);
  return 0;
}

// ---- picture ----

CDrawPic_GDI::CDrawPic_GDI(CDrawCtx_GDI* context, int layout, int colorRange, const uint32_t size[2],
                           const PelamRect* crop, int streaming, int processing)
    : m_opaque(uint8_t(streaming)),
      m_context(context),
      m_halftone(processing == 2 || processing == 4 ? 1 : 0),
      m_layout(layout),
      m_colorRange(colorRange),
      m_width(size[0]),
      m_height(size[1]),
      m_crop(*crop) {
  // The size comes from the frame's sender: a side beyond the limit makes no bitmap, and the
  // picture then stays empty (the byte count is computed in 64 bits by the bitmap call).
  if (m_width == 0 || m_height == 0 || m_width > kMaxSide || m_height > kMaxSide) return;
  pw::hdc screen = pw::get_dc(0);
  pw::bitmap_info_header bi;
  bi.width = int32_t(m_width);
  // A negative height makes the bitmap top-down: row 0 is first in memory, so SetData can write
  // rows in order with a positive stride.
  bi.height = -int32_t(m_height);
  void* bits = nullptr;
  m_bitmap = pw::create_dib_section(screen, &bi, pw::DIB_RGB_COLORS, &bits, nullptr, 0);
  if (m_bitmap) pw::get_object(m_bitmap, sizeof m_desc, &m_desc);
  pw::release_dc(0, screen);
}

CDrawPic_GDI::~CDrawPic_GDI() {
  if (m_bitmap) pw::delete_object(m_bitmap);
}

HRESULT CDrawPic_GDI::QueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return PELAM_E_POINTER;
  if (iid == IDrawPicture::kIID) return GetInterface(static_cast<IDrawPicture*>(this), ppv);
  return CTqnUnknown::QueryInterface(iid, ppv);
}

// No length comes with the data, so the caller must pass a whole frame in the picture's layout;
// strides and plane offsets are derived from m_width and m_height alone.
void CDrawPic_GDI::SetData(const void* data) {
  if (m_bitmap == nullptr || data == nullptr) return;
  const auto* p = static_cast<const uint8_t*>(data);
  auto* dst = static_cast<uint8_t*>(m_desc.bm.bits);
  const int dstStride = m_desc.bm.width_bytes;
  const int W = int(m_width), H = int(m_height);
  const size_t WH = size_t(m_width) * m_height;
  const int mode = ColourModeOf(RangeOfColorRange(m_colorRange));
  int fault = 0;
  switch (m_layout) {
    case kDrawRgb32:
    case kDrawArgb32:
      GuardedCopyRgb32Rows(W, H, p, W * 4, dst, dstStride, &fault);
      break;
    case kDrawRgb24:
    case kDrawRgb24BottomUp: {
      // Rows of 24-bit pixels are padded to a multiple of 4 bytes. For W = 5, (120 + 31) >> 3 is
      // 18, and clearing the low two bits gives 16 for 15 bytes of pixels.
      const int S = ((W * 24 + 31) >> 3) & ~3;
      if (m_layout == kDrawRgb24)
        GuardedRgb24ToRgb32(W, H, p, S, dst, dstStride, &fault);
      else
        GuardedRgb24ToRgb32(W, H, p + intptr_t(H - 1) * S, -S, dst, dstStride, &fault);
      break;
    }
    default: {
      // The YUV layouts convert through the context's CVideoProcess; the guard is the same.
      RunGuarded(H, &fault, [&](int rows) {
      switch (m_layout) {
        case kDrawI420:
          // The planes lie back to back: a 4x2 frame has 8 luma bytes, then one chroma plane at
          // offset 8 and the other at 10. The YV12 case stores the chroma planes in the opposite
          // order, so it swaps the two pointers.
          m_context->ConvertI420ToRgb32(mode, p, p + WH, p + WH + WH / 4, W, W / 2, dst, dstStride, W, rows);
          break;
        case kDrawYv12:
          m_context->ConvertI420ToRgb32(mode, p, p + WH + WH / 4, p + WH, W, W / 2, dst, dstStride, W, rows);
          break;
        case kDrawYuy2:
          m_context->ConvertYuy2ToRgb32(mode, p, W * 2, dst, dstStride, W, rows);
          break;
        case kDrawUyvy:
          m_context->ConvertUyvyToRgb32(mode, p, W * 2, dst, dstStride, W, rows);
          break;
        case kDrawNv12:
          m_context->ConvertNv12ToRgb32(mode, p, p + WH, W, dst, dstStride, W, rows);
          break;
        case kDrawI444:
          m_context->ConvertI444ToRgb32(mode, p, p + WH, p + 2 * WH, W, dst, dstStride, W, rows);
          break;
        default:
          break;
      }
      });
      break;
    }
  }
  if (fault) return;
  m_solid = 0;
  // A one-pixel crop that is fully opaque is remembered as a plain colour, which lets Draw fill
  // the target instead of stretching a pixel. The bounds test keeps the read inside the bitmap.
  // Bytes are stored blue, green, red, alpha, hence the reversed indices.
  if (m_crop.width == 1 && m_crop.height == 1 && m_crop.x >= 0 && m_crop.y >= 0 && m_crop.x < W && m_crop.y < H) {
    const uint8_t* px = dst + intptr_t(m_crop.y) * dstStride + intptr_t(m_crop.x) * 4;
    if (px[3] == 255) {
      m_solid = 1;
      m_solidColor = PelamColor{px[2], px[1], px[0], px[3]};
    }
  }
}

void CDrawPic_GDI::SetFlags(uint32_t) {}

void CDrawPic_GDI::SetPlacement(const PelamRect* src, int rotation, bool flipVertical, bool flipHorizontal,
                                uint8_t alpha, const PelamRect* dst) {
  if (src == nullptr || dst == nullptr) return;
  BuildOrientationTransform(rotation, flipHorizontal, flipVertical, &m_transform);
  // The unit translation becomes the target's mirror line: 2x + w - 1 for rotations 0 and 2
  // (pixel indices), 2x + w for the quarter turns (pixel corners); 0 stays 0.
  const float odd = (rotation == 0 || rotation == 2) ? 1.0f : 0.0f;
  // With dst x = 10, width = 20, rotation 0 and a unit translation of 1, eDx becomes 40 - 1 = 39,
  // so a mirrored pixel 10 goes to 29 and 29 to 10. A quarter turn uses 40, which maps the edges
  // 10 and 30 onto each other.
  m_transform.eDx = m_transform.eDx * (float(2 * dst->x + dst->width) - odd);
  m_transform.eDy = m_transform.eDy * (float(2 * dst->y + dst->height) - odd);
  m_src = *src;
  m_dst = *dst;
  m_rotation = rotation;
  m_flipVertical = flipVertical ? 1 : 0;
  m_flipHorizontal = flipHorizontal ? 1 : 0;
  m_alpha = alpha;
}

// Picks the cheapest route that can show the placement: a colour fill, a plain blit, a blend, or a
// blit or blend under a world transform. The opaque routes do not use m_alpha.
void CDrawPic_GDI::Draw() {
  pw::hdc back = m_context->BackDC();
  pw::hdc pic = m_context->PictureDC();
  if (back == nullptr || pic == nullptr || m_bitmap == nullptr) return;
  int oldStretch = 0;
  if (m_halftone) {
    oldStretch = pw::set_stretch_blt_mode(back, pw::HALFTONE);
    // GDI requires the brush origin to be set again after HALFTONE is selected, otherwise the
    // brush pattern can be misaligned.
    pw::set_brush_org_ex(back, 0, 0, nullptr);
  }
  // The source rectangle is relative to the crop: a crop at x = 8 with a source at x = 4 reads
  // from bitmap column 12.
  PelamRect S{m_crop.x + m_src.x, m_crop.y + m_src.y, m_src.width, m_src.height};
  PelamRect D = m_dst;
  pw::blend_function bf;
  bf.blend_op = pw::AC_SRC_OVER;
  bf.source_constant_alpha = m_alpha;
  bf.alpha_format = pw::AC_SRC_ALPHA;
  if (m_solid && m_alpha == 255) {
    m_context->FillColor(&D, &m_solidColor);
  } else if (m_rotation == 0 && m_opaque) {
    // StretchBlt mirrors when source and target extents differ in sign, so an opaque flip needs no
    // transform. AlphaBlend does not accept negative extents, which is why flipped blends take the
    // last branch.
    S = CRenderObjectBaseImp::MirrorRect(S, m_flipHorizontal, m_flipVertical);
    pw::hbitmap old = pw::select_bitmap(pic, m_bitmap);
    if (D.width == S.width && D.height == S.height)
      pw::bit_blt(back, D.x, D.y, D.width, D.height, pic, S.x, S.y, pw::SRCCOPY);
    else
      pw::stretch_blt(back, D.x, D.y, D.width, D.height, pic, S.x, S.y, S.width, S.height, pw::SRCCOPY);
    pw::select_bitmap(pic, old);
  } else if (m_rotation == 0 && !m_flipHorizontal && !m_flipVertical) {
    pw::hbitmap old = pw::select_bitmap(pic, m_bitmap);
    pw::alpha_blend(back, D.x, D.y, D.width, D.height, pic, S.x, S.y, S.width, S.height, bf);
    pw::select_bitmap(pic, old);
  } else {
    // SetWorldTransform works only in the advanced graphics mode, so the mode has to change first.
    const int oldMode = pw::set_graphics_mode(back, pw::GM_ADVANCED);
    pw::set_world_transform(back, &m_transform);
    if (m_rotation == 1 || m_rotation == 3) {
      // The transform exchanges the axes on a quarter turn, so the target is given in pre-rotation
      // terms: x 10, y 50, 20 wide, 40 high becomes x 50, y 10, 40 wide, 20 high.
      std::swap(D.x, D.y);
      std::swap(D.width, D.height);
    }
    pw::hbitmap old = pw::select_bitmap(pic, m_bitmap);
    if (m_opaque) {
      if (D.width == S.width && D.height == S.height)
        pw::bit_blt(back, D.x, D.y, D.width, D.height, pic, S.x, S.y, pw::SRCCOPY);
      else
        pw::stretch_blt(back, D.x, D.y, D.width, D.height, pic, S.x, S.y, S.width, S.height, pw::SRCCOPY);
    } else {
      pw::alpha_blend(back, D.x, D.y, D.width, D.height, pic, S.x, S.y, S.width, S.height, bf);
    }
    // The picture device context is shared by the context's pictures, and a bitmap still selected
    // there could not be deleted by its owner.
    pw::select_bitmap(pic, old);
    // The transform must be back to identity before the old mode is restored, because GDI refuses
    // to leave advanced mode otherwise. Later pictures in the frame also rely on an untransformed
    // back buffer.
    pw::modify_world_transform(back, nullptr, pw::MWT_IDENTITY);
    if (oldMode) pw::set_graphics_mode(back, oldMode);
  }
  if (m_halftone && oldStretch) pw::set_stretch_blt_mode(back, oldStretch);
}

}  // namespace Pelam
