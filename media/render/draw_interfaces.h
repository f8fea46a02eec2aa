// The drawing interfaces: one drawing context per window and back end, one picture per scene
// object. Contexts report no error from individual drawing calls; a failure marks a context
// lost, which surfaces through EndDraw (and the device-state queries of the Direct3D back ends).
#pragma once

#include <cstdint>

#include "media/base/tqn_unknown.h"
#include "media/base/video_frame.h"
#include "media/render/render_formats.h"

namespace Pelam {

// Red, green, blue; the fourth byte is not used by the drawing layer.
struct PelamColor {
  uint8_t red;
  uint8_t green;
  uint8_t blue;
  uint8_t alpha;
};

class IDrawPicture : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("1175CA22-850C-4246-9F97-C18968D0D650");
  // One frame: the whole source buffer of the size and layout given at creation; copied at once.
  virtual void SetData(const void* data) = 0;
  virtual void SetFlags(uint32_t flags) = 0;
  // src: the part of the cropped picture to show; rotation 0-3 quarter turns clockwise, then the
  // mirrors; alpha 255 opaque; dst in the window's client coordinates.
  virtual void SetPlacement(const PelamRect* src, int rotation, bool flipVertical, bool flipHorizontal,
                            uint8_t alpha, const PelamRect* dst) = 0;
  virtual void Draw() = 0;
};

class IDrawContext : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("C6272AA2-A36B-469D-BC10-5FB7CD0F1210");
  virtual HRESULT Resize(const PelamRect* rect) = 0;
  virtual HRESULT CreatePicture(int layout, int colorRange, const uint32_t size[2], const PelamRect* crop,
                                int streaming, int processing, IDrawPicture** out) = 0;
  virtual void FillColor(const PelamRect* rect, const PelamColor* color) = 0;
  virtual void SetClip(const PelamRect* rect) = 0;
  virtual int BeginDraw() = 0;
  // 0 presented; 1 ask the device state first; PELAM_E_FAIL lost.
  virtual HRESULT EndDraw() = 0;
};

class IDrawContextD3d11 : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("BB923CE3-6178-43AB-824B-BE21C43B9EA7");
  virtual int GetDeviceState(int* state) = 0;
  virtual int Recreate() = 0;
};

class IDrawContextD3d9 : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("440F6364-A353-4792-99B2-B5660273D946");
  virtual void IsEx(int* isEx) = 0;
  virtual int GetDeviceState(int* state) = 0;
  virtual int Recreate() = 0;
  virtual int ResetDevice() = 0;
};

class IDrawContextAccel : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("F21AEF4C-06BE-46CB-9EAC-8609C623ACFE");
  virtual HRESULT GetAdapterLuid(int* high, uint32_t* low) = 0;
  virtual HRESULT CreateAccelPicture(int layout, int colorRange, const uint32_t size[2], const PelamRect* crop,
                                     int ignored, IDrawPicture** out) = 0;
};

// An identity only: the back end is GDI.
class IDrawContextGDI : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("13445C70-C889-4846-8115-250873CAE0B0");
};

inline constexpr IID IID_IDrawContext = IDrawContext::kIID;
inline constexpr IID IID_IDrawContextD3d11 = IDrawContextD3d11::kIID;
inline constexpr IID IID_IDrawContextD3d9 = IDrawContextD3d9::kIID;
inline constexpr IID IID_IDrawContextAccel = IDrawContextAccel::kIID;
inline constexpr IID IID_IDrawContextGDI = IDrawContextGDI::kIID;
inline constexpr IID IID_IDrawPicture = IDrawPicture::kIID;

}  // namespace Pelam
