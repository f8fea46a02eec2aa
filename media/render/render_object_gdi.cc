/*
 * Draws frames, pointer and overlays with plain GDI through two memory bitmaps. Draw converts the
 * changed rectangles into the frame bitmap, paints the pointer into it, blits the result with
 * rotation and mirroring into the back buffer, adds the overlays and copies the back buffer to the
 * window. The frame bitmap keeps its content between calls, and m_dirty records which parts of it
 * are stale, so the order of conversion, Clear and pointer drawing matters. Redraw repeats the
 * background and overlays without a frame. The Ensure functions create or resize the bitmaps and
 * must succeed before anything is drawn.
 */
#include "media/render/render_object_gdi.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "media/base/capture_helpers.h"
#include "media/render/render_support.h"

namespace Pelam {

namespace pw = plat::win;

namespace {

// The cached copy of an overlay that cannot be drawn from its own bitmap.
struct OverlayCopy {
  // Owned by the copy; ReleaseOverlayResource deletes it together with the struct.
  HBITMAP bitmap = nullptr;
  int width = 0;  // signed: a mirrored copy has a negative extent
  int height = 0;
};

// BitBlt when the sizes agree, else StretchBlt (COLORONCOLOR on the memory contexts).
void Blit(pw::hdc dst, const PelamRect& d, pw::hdc src, const PelamRect& s) {
  // Mirrored rectangles have a negative extent on one side, so the sizes differ and they take the
  // stretching call, which can mirror.
  if (d.width == s.width && d.height == s.height) {
    pw::bit_blt(dst, d.x, d.y, d.width, d.height, src, s.x, s.y, pw::SRCCOPY);
  } else {
    pw::stretch_blt(dst, d.x, d.y, d.width, d.height, src, s.x, s.y, s.width, s.height, pw::SRCCOPY);
  }
}

// A positive height gives a bottom-up bitmap, a negative one top-down. When desc is given it
// receives the bitmap's description, from which callers later read the size, the stride and the
// pixel address. Returns null on failure; otherwise the caller owns the bitmap.
HBITMAP MakeDib(pw::hdc dc, int width, int height, pw::dib_section* desc) {
  pw::bitmap_info_header bi;
  bi.width = width;
  bi.height = height;
  void* bits = nullptr;
  HBITMAP b = pw::create_dib_section(dc, &bi, pw::DIB_RGB_COLORS, &bits, nullptr, 0);
  if (b != nullptr && desc != nullptr) pw::get_object(b, sizeof *desc, desc);
  return b;
}

// True when dst hides the whole w by h area, in which case Draw can leave out the background fill.
bool Covers(const PelamRect& dst, int w, int h) {
  return dst.x <= 0 && dst.y <= 0 && dst.x + dst.width >= w && dst.y + dst.height >= h;
}

}  // namespace

CRenderObject_GDI::CRenderObject_GDI(HWND window, IRenderPictureConverter* converter)
    : CRenderObjectBaseImp(window, converter) {}

CRenderObject_GDI::~CRenderObject_GDI() {
  // Cursor and overlays go first, while this class's release overrides can still be reached; a
  // virtual call made from the base destructor would no longer arrive here.
  ClearCursor();
  ReleaseAllOverlayResources(1);
  FreeFrameBitmap();
  if (m_backDc != nullptr) {
    // The DC's first bitmap is put back because GDI does not delete a bitmap that is still
    // selected into a DC.
    pw::select_bitmap(m_backDc, m_backOriginal);
    pw::delete_dc(m_backDc);
  }
  if (m_backBitmap != nullptr) pw::delete_object(m_backBitmap);
  m_backDc = nullptr;
  m_backBitmap = nullptr;
  m_backDesc = pw::dib_section{};
}

void CRenderObject_GDI::FreeFrameBitmap() {
  if (m_frameDc != nullptr) {
    pw::select_bitmap(m_frameDc, m_frameOriginal);
    pw::delete_dc(m_frameDc);
  }
  if (m_frameBitmap != nullptr) pw::delete_object(m_frameBitmap);
  m_frameDc = nullptr;
  m_frameBitmap = nullptr;
  // Null makes EnsureFrameBitmap remember the original bitmap of the next DC it creates.
  m_frameOriginal = nullptr;
  m_frameDesc = pw::dib_section{};
  m_frameRect = PelamRect{0, 0, 0, 0};
}

void CRenderObject_GDI::ResetFrame() {
  // Without a bitmap, the next EnsureFrameBitmap creates one and reports it as fresh, so the whole
  // crop is converted and the old dirty rectangles are no longer needed.
  FreeFrameBitmap();
  m_dirty.Clear();
}

void CRenderObject_GDI::ReleaseOverlayResource(RenderOverlay* overlay) {
  auto* copy = static_cast<OverlayCopy*>(overlay->resource);
  if (copy != nullptr) {
    // The bitmap may be null when creating it failed after the struct was already attached to the
    // overlay.
    if (copy->bitmap != nullptr) pw::delete_object(copy->bitmap);
    delete copy;
  }
  overlay->resource = nullptr;
}

void CRenderObject_GDI::ReleaseCursorResource(RenderCursor* cursor) {
  if (cursor->resource != nullptr) pw::destroy_icon(static_cast<pw::hicon>(cursor->resource));
  cursor->resource = nullptr;
}

// Makes the back buffer match the view size. The DC is created once and kept; just the bitmap is
// replaced when the view changes. False means that a GDI object could not be created.
bool CRenderObject_GDI::EnsureBackBuffer(pw::hdc windowDc) {
  if (m_backDc == nullptr) {
    m_backDc = pw::create_compatible_dc(windowDc);
    if (m_backDc == nullptr) return false;
    pw::set_stretch_blt_mode(m_backDc, pw::COLORONCOLOR);
  }
  if (m_backBitmap != nullptr &&
      (m_backDesc.bmih.width != m_view.width || std::abs(m_backDesc.bmih.height) != m_view.height)) {
    pw::select_bitmap(m_backDc, m_backOriginal);
    pw::delete_object(m_backBitmap);
    m_backBitmap = nullptr;
    m_backDesc = pw::dib_section{};
  }
  if (m_backBitmap == nullptr) {
    m_backBitmap = MakeDib(windowDc, m_view.width, m_view.height, &m_backDesc);
    if (m_backBitmap == nullptr) return false;
    m_backOriginal = pw::select_bitmap(m_backDc, m_backBitmap);
  }
  return true;
}

// Sizes the bitmap to the aligned crop and stores in m_frameRect where the real crop lies inside
// it. For a subsampled format, a crop of 101x51 at (3, 2) gives a 102x52 bitmap with the crop at
// (1, 0).
bool CRenderObject_GDI::EnsureFrameBitmap(pw::hdc windowDc, const RenderFrameDesc* frame, bool* fresh) {
  const PelamRect crop{frame->cropX, frame->cropY, frame->cropWidth, frame->cropHeight};
  PelamRect shown;
  int aligned[2];
  AlignCropRect(frame->format, &crop, &shown, aligned);
  *fresh = false;
  if (m_frameDc == nullptr) {
    m_frameDc = pw::create_compatible_dc(windowDc);
    if (m_frameDc == nullptr) return false;
    pw::set_stretch_blt_mode(m_frameDc, pw::COLORONCOLOR);
    m_frameOriginal = nullptr;
  }
  if (m_frameBitmap != nullptr &&
      (m_frameDesc.bmih.width != aligned[0] || std::abs(m_frameDesc.bmih.height) != aligned[1])) {
    pw::select_bitmap(m_frameDc, m_frameOriginal);
    pw::delete_object(m_frameBitmap);
    m_frameBitmap = nullptr;
    m_frameDesc = pw::dib_section{};
  }
  if (m_frameBitmap == nullptr) {
    // The negative height puts the top row first in memory, so Draw can address rows from the
    // start of the bits with a positive stride.
    m_frameBitmap = MakeDib(windowDc, aligned[0], -aligned[1], &m_frameDesc);
    if (m_frameBitmap == nullptr) return false;
    HBITMAP old = pw::select_bitmap(m_frameDc, m_frameBitmap);
    // Kept from the first selection, so that the DC gets its own bitmap back and not one of ours.
    if (m_frameOriginal == nullptr) m_frameOriginal = old;
    *fresh = true;
  } else if (m_frameRect.width != shown.width || m_frameRect.height != shown.height) {
    *fresh = true;
  }
  // A crop can change size while the aligned size stays the same, for example from 101 to 102
  // columns at an even x. The bitmap is then reused, but its content is reported as fresh.
  m_frameRect = shown;
  return true;
}

void CRenderObject_GDI::FillBackground(const RECT& r) {
  const pw::colorref previous = pw::set_bk_color(m_backDc, m_backgroundColor);
  // An opaque text call without any text fills the rectangle with the background colour, so no
  // brush has to be created and freed.
  pw::ext_text_out_w(m_backDc, 0, 0, pw::ETO_OPAQUE, &r, nullptr, 0, nullptr);
  pw::set_bk_color(m_backDc, previous);
}

void CRenderObject_GDI::CopyToWindow(pw::hdc windowDc) {
  pw::bit_blt(windowDc, m_view.x, m_view.y, m_view.width, m_view.height, m_backDc, 0, 0, pw::SRCCOPY);
}

// Returns 1 on every path, also when nothing could be drawn.
int CRenderObject_GDI::Draw(const RenderFrameDesc* frame, const PelamRect* changed, int changedCount,
                            const int* cursorSpace) {
  if (frame == nullptr) return 1;
  m_convertedRects = 0;
  m_convertedPixels = 0;
  const PelamRect bounds{0, 0, frame->cropWidth, frame->cropHeight};
  // The changes are recorded before the checks that can leave early, so a call with an empty view
  // or without a window DC does not lose them.
  m_dirty.SetBounds(&bounds);
  m_dirty.AddRects(changed, changedCount);
  if (m_view.width == 0 || m_view.height == 0) return 1;
  pw::hdc windowDc = pw::get_dc(m_window);
  if (windowDc == nullptr) return 1;
  bool fresh = false;
  if (!EnsureBackBuffer(windowDc) || !EnsureFrameBitmap(windowDc, frame, &fresh)) {
    pw::release_dc(m_window, windowDc);
    return 1;
  }

  // Conversion of the whole crop or of the changed rectangles into the frame bitmap.
  auto* bits = static_cast<uint8_t*>(m_frameDesc.bm.bits);
  const int stride = m_frameDesc.bm.width_bytes;
  int count = 0;
  RECT bounding;
  // A fresh bitmap needs the whole crop as one rectangle; otherwise the collected dirty rectangles
  // are enough.
  const PelamRect* rects = fresh ? &bounds : m_dirty.TakeRects(&count, &bounding);
  if (fresh) count = 1;
  if (bits == nullptr && count > 0) {
    pw::release_dc(m_window, windowDc);
    return 1;
  }
  for (int i = 0; i < count; ++i) {
    int size[2] = {rects[i].width, rects[i].height};
    int position[2] = {m_frameRect.x + rects[i].x, m_frameRect.y + rects[i].y};
    int source[2] = {frame->cropX + rects[i].x, frame->cropY + rects[i].y};
    // For subsampled formats this moves odd origins back by one and makes sizes even. With source
    // 3, position 3 and size 4, the conversion covers source 2, position 2 and size 6.
    AlignCropOrigin(size, position, source, frame->format, frame->format);
    // The widened rectangle stays inside the bitmap and the frame.
    size[0] = std::min(size[0], m_frameDesc.bmih.width - position[0]);
    size[1] = std::min(size[1], std::abs(m_frameDesc.bmih.height) - position[1]);
    // Skips a rectangle that has nothing left after the clamp or that would start before the
    // bitmap's first row or column.
    if (size[0] <= 0 || size[1] <= 0 || position[0] < 0 || position[1] < 0) continue;
    int fault = 0;
    ConvertFrameToRgb32(frame, source[0], source[1], size[0], size[1],
                        bits + size_t(position[1]) * stride + size_t(position[0]) * 4, stride, &fault);
    if (fault) {
      pw::release_dc(m_window, windowDc);
      return 1;  // the dirty region stays: the next Draw converts these again
    }
    ++m_convertedRects;
    m_convertedPixels += int64_t(size[0]) * size[1];
  }
  // Must come before the pointer is drawn, because the pointer adds its own area to the region
  // below.
  m_dirty.Clear();

  // The pointer is drawn into the frame bitmap; its area is converted again next time.
  if (m_cursor != nullptr) {
    // The icon is built at the first draw that needs it and stays with the cursor until
    // ReleaseCursorResource.
    if (m_cursor->resource == nullptr) {
      const RenderCursorShape& s = m_cursor->shape;
      m_cursor->resource =
          pw::create_icon(s.instance, s.width, s.height, s.planes, s.bitsPerPixel, s.andMask, s.xorBits);
    }
    if (cursorSpace != nullptr && m_cursor->resource != nullptr) {
      const PelamRect p = PlacePointer(m_cursor->position, frame->cropWidth, frame->cropHeight, cursorSpace);
      if (p.width > 0 && p.height > 0) {
        pw::draw_icon_ex(m_frameDc, m_frameRect.x + p.x, m_frameRect.y + p.y,
                         static_cast<pw::hicon>(m_cursor->resource), p.width, p.height, 0, nullptr, pw::DI_NORMAL);
        m_dirty.AddRects(&p, 1);
      }
    }
  }

  // Layout and background.
  const PelamRect view{0, 0, m_view.width, m_view.height};
  PelamRect part, dst;
  LayoutRotated(frame->rotation, bounds, view, &part, &dst);
  if (!Covers(dst, view.width, view.height)) FillBackground(RECT{0, 0, view.width, view.height});
  // The layout worked in crop coordinates; the offset moves the part to where the crop lies in the
  // aligned bitmap.
  part.x += m_frameRect.x;
  part.y += m_frameRect.y;
  const bool flipH = m_flipHorizontal != 0, flipV = m_flipVertical != 0;
  if (frame->rotation == 0) {
    Blit(m_backDc, dst, m_frameDc, MirrorRect(part, flipH, flipV));
  } else {
    XFORM x;
    BuildOrientationTransform(frame->rotation, flipH, flipV, &x);
    const bool half = frame->rotation == 2;
    // A half turn uses the last pixel index and not the size: for a 640-wide view the horizontal
    // factor is 639.
    ScaleXformTranslation(&x, float(half ? view.width - 1 : view.width), float(half ? view.height - 1 : view.height));
    const int mode = pw::set_graphics_mode(m_backDc, pw::GM_ADVANCED);
    pw::set_world_transform(m_backDc, &x);
    PelamRect d = dst;
    // A quarter turn swaps the axes, so the rectangle is given as it stands before the transform:
    // x 40, y 0, 400x300 becomes x 0, y 40, 300x400.
    if (frame->rotation == 1 || frame->rotation == 3) d = PelamRect{dst.y, dst.x, dst.height, dst.width};
    Blit(m_backDc, d, m_frameDc, part);
    // The transform goes back to identity first, since GDI refuses to leave advanced mode while
    // another one is set. The overlays are then drawn in plain view coordinates.
    pw::modify_world_transform(m_backDc, nullptr, pw::MWT_IDENTITY);
    pw::set_graphics_mode(m_backDc, mode);
  }
  DrawOverlays();
  CopyToWindow(windowDc);
  pw::release_dc(m_window, windowDc);
  return 1;
}

// Paints no frame and leaves the frame bitmap and the dirty region as they are.
int CRenderObject_GDI::Redraw() {
  if (m_view.width == 0 || m_view.height == 0) return 1;
  pw::hdc windowDc = pw::get_dc(m_window);
  if (windowDc == nullptr) return 1;
  if (EnsureBackBuffer(windowDc)) {
    FillBackground(RECT{0, 0, m_view.width, m_view.height});
    DrawOverlays();
    CopyToWindow(windowDc);
  }
  pw::release_dc(m_window, windowDc);
  return 1;
}

void CRenderObject_GDI::DrawOverlays() {
  if (m_overlays.empty()) return;
  pw::hdc screen = pw::get_dc(0);
  pw::hdc source = pw::create_compatible_dc(screen);
  pw::release_dc(0, screen);
  if (source == nullptr) return;
  pw::set_stretch_blt_mode(source, pw::COLORONCOLOR);
  HBITMAP original = nullptr;
  bool selected = false;
  const PelamRect view{0, 0, m_view.width, m_view.height};
  for (auto& [key, overlay] : m_overlays) {
    if (overlay.anchors & 0x10) continue;  // hidden
    if (overlay.bitmap == nullptr) continue;
    PelamRect place = PlaceOverlay(view, overlay);
    pw::dib_section ds{};
    const int got = pw::get_object(overlay.bitmap, sizeof ds, &ds);
    if (got == 0) continue;
    // get_object fills the larger structure just for DIB sections, so an ordinary device bitmap
    // never counts as having alpha, whatever its depth.
    const bool alpha = got == int(sizeof ds) && ds.bm.bits_pixel == 32;
    PelamRect src{0, 0, ds.bm.width, std::abs(ds.bm.height)};
    const bool mirrored = place.width < 0 || place.height < 0;
    HBITMAP chosen = overlay.bitmap;
    bool chosenAlpha = alpha;
    // Two cases draw straight from the overlay's bitmap: per-pixel alpha without mirroring, and no
    // alpha at full opacity. The others need a copy, because AlphaBlend cannot mirror and reads
    // alpha from the source pixels.
    if (!((alpha && !mirrored) || (!alpha && overlay.alpha == 255))) {
      auto* copy = static_cast<OverlayCopy*>(overlay.resource);
      // The signed size is the cache key, so moving an overlay keeps the copy, while resizing or
      // mirroring it builds a new one.
      if (copy == nullptr || copy->width != place.width || copy->height != place.height) {
        ReleaseOverlayResource(&overlay);
        copy = new (std::nothrow) OverlayCopy;
        if (copy == nullptr) continue;
        overlay.resource = copy;
        copy->width = place.width;
        copy->height = place.height;
        const int aw = std::abs(place.width), ah = std::abs(place.height);
        pw::dib_section cd{};
        pw::hdc s2 = pw::get_dc(0);
        copy->bitmap = MakeDib(s2, aw, -ah, &cd);
        pw::release_dc(0, s2);
        if (copy->bitmap == nullptr) continue;
        pw::hdc into = pw::create_compatible_dc(nullptr);
        pw::set_stretch_blt_mode(into, pw::COLORONCOLOR);
        HBITMAP oldInto = pw::select_bitmap(into, copy->bitmap);
        HBITMAP oldSrc = pw::select_bitmap(source, overlay.bitmap);
        // A mirrored axis starts at its last pixel and runs backwards: for a width of 100, x is 99
        // and the extent is -100.
        const PelamRect d{place.width < 0 ? aw - 1 : 0, place.height < 0 ? ah - 1 : 0, place.width < 0 ? -aw : aw,
                          place.height < 0 ? -ah : ah};
        Blit(into, d, source, src);
        pw::select_bitmap(source, oldSrc);
        pw::select_bitmap(into, oldInto);
        pw::delete_dc(into);
        // A source without alpha gives no usable alpha bytes, so they are set to opaque. The
        // overlay's constant alpha then sets the transparency alone.
        if (!alpha && cd.bm.bits != nullptr) {
          auto* p = static_cast<uint8_t*>(cd.bm.bits);
          for (int y = 0; y < ah; ++y)
            for (int x = 0; x < aw; ++x) p[size_t(y) * cd.bm.width_bytes + size_t(x) * 4 + 3] = 0xFF;
        }
      }
      chosen = copy->bitmap;
      chosenAlpha = true;
      // The copy is already mirrored, so the target becomes an ordinary rectangle over the same
      // pixels: x 199 with width -100 turns into x 100 with width 100.
      if (place.width < 0) place = PelamRect{place.x + place.width + 1, place.y, -place.width, place.height};
      if (place.height < 0) place = PelamRect{place.x, place.y + place.height + 1, place.width, -place.height};
      src = PelamRect{0, 0, std::abs(copy->width), std::abs(copy->height)};
    }
    HBITMAP old = pw::select_bitmap(source, chosen);
    // The first selection returns the DC's own bitmap, later ones the previous overlay's; the
    // first is what must be restored before the DC is deleted.
    if (!selected) {
      original = old;
      selected = true;
    }
    if (chosenAlpha) {
      pw::blend_function bf;
      // Multiplied with the per-pixel alpha, so both kinds of transparency add up.
      bf.source_constant_alpha = overlay.alpha;
      bf.alpha_format = pw::AC_SRC_ALPHA;
      pw::alpha_blend(m_backDc, place.x, place.y, place.width, place.height, source, src.x, src.y, src.width,
                      src.height, bf);
    } else {
      Blit(m_backDc, place, source, src);
    }
  }
  if (selected) pw::select_bitmap(source, original);
  pw::delete_dc(source);
}

// Null when the allocation fails.
CRenderObject* CreateRenderObjectGdi(HWND window, IRenderPictureConverter* converter) {
  return new (std::nothrow) CRenderObject_GDI(window, converter);
}

}  // namespace Pelam
