// The render object without a graphics device: each frame is converted into a 32-bit bitmap in
// system memory (only the changed rectangles), composed with the background, the pointer and the
// overlays in a view-sized back buffer, and copied into the window with GDI.
#pragma once

#include "media/render/render_object.h"

namespace Pelam {

class CRenderObject_GDI final : public CRenderObjectBaseImp {
 public:
  CRenderObject_GDI(HWND window, IRenderPictureConverter* converter);
  ~CRenderObject_GDI() override;

  int Draw(const RenderFrameDesc* frame, const PelamRect* changed, int changedCount, const int* cursorSpace) override;
  int Redraw() override;
  void ResetFrame() override;
  void ReleaseOverlayResource(RenderOverlay* overlay) override;
  void ReleaseCursorResource(RenderCursor* cursor) override;

  // For tests: how many rectangles the last Draw converted, and their pixel total.
  int ConvertedRectsForTesting() const { return m_convertedRects; }
  int64_t ConvertedPixelsForTesting() const { return m_convertedPixels; }

 private:
  bool EnsureBackBuffer(plat::win::hdc windowDc);
  // The frame bitmap for the aligned crop; *fresh tells whether its content must be made whole.
  bool EnsureFrameBitmap(plat::win::hdc windowDc, const RenderFrameDesc* frame, bool* fresh);
  void FreeFrameBitmap();
  void FillBackground(const RECT& r);
  void DrawOverlays();
  void CopyToWindow(plat::win::hdc windowDc);

  // Back buffer: view-sized, bottom-up.
  plat::win::hdc m_backDc = nullptr;
  HBITMAP m_backBitmap = nullptr;
  plat::win::dib_section m_backDesc{};
  HBITMAP m_backOriginal = nullptr;
  // Frame bitmap: the aligned crop, top-down.
  plat::win::hdc m_frameDc = nullptr;
  HBITMAP m_frameBitmap = nullptr;
  plat::win::dib_section m_frameDesc{};
  HBITMAP m_frameOriginal = nullptr;
  PelamRect m_frameRect{0, 0, 0, 0};
  int m_convertedRects = 0;
  int64_t m_convertedPixels = 0;
};

// The three creation functions of render objects. The GDI one always gives an object; the
// accelerated ones give null when the settings ask for GDI, in a remote session, or when no
// Direct3D back end starts (the host then uses the GDI one).
CRenderObject* CreateRenderObjectGdi(HWND window, IRenderPictureConverter* converter);

}  // namespace Pelam
