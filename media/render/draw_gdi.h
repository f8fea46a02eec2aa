// The GDI drawing back end: each picture keeps a 32-bit DIB section of its whole source frame,
// converted on the CPU through the context's CVideoProcess; the context composes the pictures
// into a bottom-up back-buffer DIB and copies it to the window at the end of the frame.
#pragma once

#include <cstdint>

#include "media/base/video_process.h"
#include "media/render/draw_interfaces.h"
#include "platform/win/gdi.h"

namespace Pelam {

class CDrawCtx_GDI final : public CTqnUnknown, public CVideoProcess, public IDrawContext, public IDrawContextGDI {
 public:
  static HRESULT Create(plat::win::hwnd window, const PelamRect* rect, bool pauseAfterFrame, IDrawContext** out);

  HRESULT QueryInterface(REFIID iid, void** ppv) override;
  PELAM_DECLARE_TQN_UNKNOWN()

  HRESULT Resize(const PelamRect* rect) override;
  HRESULT CreatePicture(int layout, int colorRange, const uint32_t size[2], const PelamRect* crop, int streaming,
                        int processing, IDrawPicture** out) override;
  void FillColor(const PelamRect* rect, const PelamColor* color) override;
  void SetClip(const PelamRect* rect) override;
  int BeginDraw() override;
  HRESULT EndDraw() override;

  // For the pictures: the device contexts of the frame being drawn (null outside a frame).
  plat::win::hdc BackDC() const { return m_backDC; }
  plat::win::hdc PictureDC() const { return m_pictureDC; }
  plat::win::hbitmap BackBuffer() const { return m_backBuffer; }

 private:
  CDrawCtx_GDI(plat::win::hwnd window, const PelamRect& rect, bool pauseAfterFrame);
  ~CDrawCtx_GDI() override;
  void BuildBackBuffer();
  void DeleteBackBuffer();

  plat::win::hwnd m_window;
  PelamRect m_rect;
  uint8_t m_pauseAfterFrame;
  plat::win::hbitmap m_backBuffer = nullptr;
  plat::win::dib_section m_backDesc{};
  plat::win::hdc m_windowDC = nullptr;
  plat::win::hdc m_backDC = nullptr;
  plat::win::hdc m_pictureDC = nullptr;
};

class CDrawPic_GDI final : public CTqnUnknown, public IDrawPicture {
 public:
  // Pictures wider or taller than this are refused (the bitmap "cannot be created").
  static constexpr uint32_t kMaxSide = 16384;

  CDrawPic_GDI(CDrawCtx_GDI* context, int layout, int colorRange, const uint32_t size[2], const PelamRect* crop,
               int streaming, int processing);
  ~CDrawPic_GDI() override;

  HRESULT QueryInterface(REFIID iid, void** ppv) override;
  PELAM_DECLARE_TQN_UNKNOWN()

  void SetData(const void* data) override;
  void SetFlags(uint32_t flags) override;
  void SetPlacement(const PelamRect* src, int rotation, bool flipVertical, bool flipHorizontal, uint8_t alpha,
                    const PelamRect* dst) override;
  void Draw() override;

  // For tests.
  bool HasBitmap() const { return m_bitmap != nullptr; }
  bool IsSolid() const { return m_solid != 0; }
  const plat::win::xform& Transform() const { return m_transform; }

 private:
  uint8_t m_opaque;
  CDrawCtx_GDI* m_context;
  uint8_t m_halftone;
  int m_layout;
  int m_colorRange;
  uint32_t m_width;
  uint32_t m_height;
  PelamRect m_crop;
  plat::win::hbitmap m_bitmap = nullptr;
  plat::win::dib_section m_desc{};
  plat::win::xform m_transform{};
  PelamRect m_src{0, 0, 0, 0};
  PelamRect m_dst{0, 0, 0, 0};
  int m_rotation = 0;
  uint8_t m_flipVertical = 0;
  uint8_t m_flipHorizontal = 0;
  uint8_t m_alpha = 255;
  uint8_t m_solid = 0;
  PelamColor m_solidColor{0, 0, 0, 0};
};

}  // namespace Pelam
