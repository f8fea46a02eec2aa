// Render objects: a self-contained drawing back end bound to one window. The abstract interface
// CRenderObject, the shared implementation CRenderObjectBaseImp (configuration, layout, overlays,
// pointer, dirty region, frame conversions) and the colour converter interface they use.
#pragma once

#include <cstdint>
#include <map>

#include "media/base/video_frame.h"
#include "media/render/render_formats.h"
#include "platform/win/gdi.h"

namespace Pelam {

using HWND = plat::win::hwnd;
using HBITMAP = plat::win::hbitmap;
using RECT = plat::win::rect;
using XFORM = plat::win::xform;

// One frame handed to Draw. Planes follow each other contiguously from data (see RenderFrameFormat).
struct RenderFrameDesc {
  const uint8_t* data;
  int format;      // RenderFrameFormat
  int videoRange;  // 1 limited-range BT.601, else full range
  int rowPixels;
  uint32_t height;
  uint32_t bottomUp;
  int cropX, cropY, cropWidth, cropHeight;
  int rotation;
  int enhanceAllowed;
};

struct RenderOverlay {
  HBITMAP bitmap;
  uint32_t anchors;  // bit 0 left from right, 1 right from right, 2 top from bottom, 3 bottom from bottom, 4 hidden
  int left, top, right, bottom;
  uint8_t alpha;
  void* resource;  // the back end's device objects; null until first drawn
};

struct RenderCursorShape {
  void* instance;
  uint32_t shapeId;
  int width, height;
  int rowBytes;
  uint8_t planes;
  uint8_t bitsPerPixel;
  const uint8_t* andMask;
  const uint8_t* xorBits;
};

struct RenderCursor {
  RenderCursorShape shape;
  PelamRect position;
  void* resource;
};

// The changed-area accumulator: one plain rectangle in the common case, a region once several
// disjoint rectangles gather.
class RenderDirtyRegion {
 public:
  RenderDirtyRegion() = default;
  ~RenderDirtyRegion();
  RenderDirtyRegion(const RenderDirtyRegion&) = delete;
  RenderDirtyRegion& operator=(const RenderDirtyRegion&) = delete;

  void SetBounds(const PelamRect* rect);
  void AddRects(const PelamRect* rects, int count);
  // The accumulated rectangles as (x, y, w, h), owned by this object; null and *count 0 when empty.
  const PelamRect* TakeRects(int* count, RECT* bounding);
  void Clear();
  bool IsEmpty() const { return m_single.empty() && m_region == nullptr; }
  const RECT& Bounds() const { return m_bounds; }

 private:
  PelamRect* m_rects = nullptr;
  int m_capacity = 0;
  RECT m_bounds{};
  plat::win::hrgn m_region = nullptr;
  RECT m_single{};
};

class IRenderPictureConverter;

// Slot order as in the interface table: the destructor, then these eighteen operations.
class CRenderObject {
 public:
  virtual ~CRenderObject() = default;
  virtual int Draw(const RenderFrameDesc* frame, const PelamRect* changed, int changedCount,
                   const int* cursorSpace) = 0;
  virtual int Redraw() = 0;
  virtual void ResetFrame() = 0;
  virtual void SetBackgroundColor(uint32_t rgb) = 0;
  virtual void SetLayoutModes(int fitMode, int overflowMode) = 0;
  virtual void SetPanOffset(const int offset[2]) = 0;
  virtual void SetMagnification(float factor) = 0;
  using LayoutCallback = int (*)(int user, const int sourceSize[2], const int viewSize[2], PelamRect* result);
  virtual void SetLayoutCallback(LayoutCallback callback, int user) = 0;
  virtual void SetFlip(int vertical, int horizontal) = 0;
  virtual void SetOverlay(int key, const RenderOverlay* overlay) = 0;
  virtual void RemoveOverlay(int key) = 0;
  virtual void SetCursor(const RenderCursorShape* shape, const PelamRect* position) = 0;
  virtual void ClearCursor() = 0;
  virtual void SetEnhancedScaling(int enable) = 0;
  virtual int SetViewRect(const PelamRect* view) = 0;
  virtual int IsAccelerated() = 0;
  virtual int* GetSurfaceSize(int out[2]) = 0;
  virtual bool GetLayout(const int sourceSize[2], int viewSize[2], PelamRect* source, PelamRect* target) = 0;
};

// The layout rules shared by every scene: the fit rule (fill false: the whole source inside the
// target, bars on two sides) and the fill rule (fill true: the target covered, the source cut on
// two sides), centred; an empty source or target gives the target (stretch).
PelamRect AspectLayout(bool fill, const PelamRect& source, const PelamRect& target);
// A pan offset kept inside a scaled picture larger than its view (0 when it is not larger).
int ClampPanOffset(int pan, int scaled, int view);

class CRenderObjectBaseImp : public CRenderObject {
 public:
  CRenderObjectBaseImp(HWND window, IRenderPictureConverter* converter);
  ~CRenderObjectBaseImp() override;

  void ResetFrame() override;
  void SetBackgroundColor(uint32_t rgb) override;
  void SetLayoutModes(int fitMode, int overflowMode) override;
  void SetPanOffset(const int offset[2]) override;
  void SetMagnification(float factor) override;
  void SetLayoutCallback(LayoutCallback callback, int user) override;
  void SetFlip(int vertical, int horizontal) override;
  void SetOverlay(int key, const RenderOverlay* overlay) override;
  void RemoveOverlay(int key) override;
  void SetCursor(const RenderCursorShape* shape, const PelamRect* position) override;
  void ClearCursor() override;
  void SetEnhancedScaling(int enable) override;
  int SetViewRect(const PelamRect* view) override;
  int IsAccelerated() override;
  int* GetSurfaceSize(int out[2]) override;
  bool GetLayout(const int sourceSize[2], int viewSize[2], PelamRect* source, PelamRect* target) override;
  virtual void ReleaseOverlayResource(RenderOverlay* overlay) = 0;
  virtual void ReleaseCursorResource(RenderCursor* cursor) = 0;

  void ReleaseAllOverlayResources(int erase);

  // The layout rule: the part of source to show and where, inside target.
  void Layout(const PelamRect& source, const PelamRect& target, PelamRect* sourcePart, PelamRect* destination) const;
  // The same for a picture turned by rotation quarter turns.
  void LayoutRotated(int rotation, const PelamRect& source, const PelamRect& target, PelamRect* sourcePart,
                     PelamRect* destination) const;
  // The unit transform that turns texture coordinates for rotation and mirroring.
  static void TextureTransform(int flipHorizontal, int flipVertical, int rotation, XFORM* out);
  // Multiplies the translation by the shown part's right and bottom edge in texture coordinates.
  static void ScaleTextureTranslation(XFORM* x, float right, float bottom);
  static PelamRect MirrorRect(PelamRect r, int flipHorizontal, int flipVertical);
  static PelamRect PlaceOverlay(const PelamRect& view, const RenderOverlay& overlay);
  static PelamRect PlacePointer(const PelamRect& position, int cropWidth, int cropHeight, const int cursorSpace[2]);

  // Frame conversions of the cropped part (x, y, w, h) into a destination; only *fault tells a
  // failure. Formats a conversion does not handle convert nothing.
  void ConvertFrameToRgb32(const RenderFrameDesc* f, int x, int y, int w, int h, uint8_t* dst, int dstStride, int* fault);
  void ConvertFrameToRgb24(const RenderFrameDesc* f, int x, int y, int w, int h, uint8_t* dst, int dstStride, int* fault);
  void ConvertFrameToRgb555(const RenderFrameDesc* f, int x, int y, int w, int h, uint8_t* dst, int dstStride,
                            int* fault);
  void ConvertFrameToRgb565(const RenderFrameDesc* f, int x, int y, int w, int h, uint8_t* dst, int dstStride,
                            int* fault);
  void ConvertFrameToYuy2(const RenderFrameDesc* f, int x, int y, int w, int h, uint8_t* dst, int dstStride, int* fault);
  void ConvertFrameToUyvy(const RenderFrameDesc* f, int x, int y, int w, int h, uint8_t* dst, int dstStride, int* fault);

  // Read access for the back ends and tests.
  HWND Window() const { return m_window; }
  const PelamRect& View() const { return m_view; }
  RenderDirtyRegion& Dirty() { return m_dirty; }
  const std::map<int, RenderOverlay>& Overlays() const { return m_overlays; }
  const RenderCursor* Cursor() const { return m_cursor; }
  uint32_t BackgroundColor() const { return m_backgroundColor; }
  int FlipVertical() const { return int(m_flipVertical); }
  int FlipHorizontal() const { return int(m_flipHorizontal); }

 protected:
  HWND m_window;
  IRenderPictureConverter* m_converter;
  RenderDirtyRegion m_dirty;
  std::map<int, RenderOverlay> m_overlays;
  PelamRect m_view{0, 0, 0, 0};
  uint32_t m_backgroundColor = 0;
  int m_fitMode = 0;
  int m_overflowMode = 0;
  int m_pan[2] = {0, 0};
  float m_magnification = 1.0f;
  LayoutCallback m_layoutCallback = nullptr;
  int m_layoutUser = 0;
  uint32_t m_flipVertical = 0;
  uint32_t m_flipHorizontal = 0;
  RenderCursor* m_cursor = nullptr;
};

// The YUV converters a render object's creator supplies. Every operation writes width x height
// pixels; strides in bytes (a negative destination stride writes bottom-up). limited is 1 for a
// frame whose videoRange is 1.
class IRenderPictureConverter {
 public:
  virtual void I444ToRgb32(int limited, const uint8_t* y, const uint8_t* u, const uint8_t* v, int stride, uint8_t* dst,
                           int dstStride, int width, int height, int* fault) = 0;
  virtual void I420ToRgb32(int limited, const uint8_t* y, const uint8_t* u, const uint8_t* v, int yStride,
                           int chromaStride, uint8_t* dst, int dstStride, int width, int height, int* fault) = 0;
  virtual void Yuy2ToRgb32(int limited, const uint8_t* src, int stride, uint8_t* dst, int dstStride, int width,
                           int height, int* fault) = 0;
  virtual void UyvyToRgb32(int limited, const uint8_t* src, int stride, uint8_t* dst, int dstStride, int width,
                           int height, int* fault) = 0;
  virtual void Nv12ToRgb32(int limited, const uint8_t* y, const uint8_t* uv, int stride, uint8_t* dst, int dstStride,
                           int width, int height, int* fault) = 0;
  virtual void I444ToRgb24(int limited, const uint8_t* y, const uint8_t* u, const uint8_t* v, int stride, uint8_t* dst,
                           int dstStride, int width, int height, int* fault) = 0;
  virtual void I420ToRgb24(int limited, const uint8_t* y, const uint8_t* u, const uint8_t* v, int yStride,
                           int chromaStride, uint8_t* dst, int dstStride, int width, int height, int* fault) = 0;
  virtual void Yuy2ToRgb24(int limited, const uint8_t* src, int stride, uint8_t* dst, int dstStride, int width,
                           int height, int* fault) = 0;
  virtual void UyvyToRgb24(int limited, const uint8_t* src, int stride, uint8_t* dst, int dstStride, int width,
                           int height, int* fault) = 0;
  virtual void Nv12ToRgb24(int limited, const uint8_t* y, const uint8_t* uv, int stride, uint8_t* dst, int dstStride,
                           int width, int height, int* fault) = 0;
  virtual void I444ToRgb555(int limited, const uint8_t* y, const uint8_t* u, const uint8_t* v, int stride, uint8_t* dst,
                            int dstStride, int width, int height, int* fault) = 0;
  virtual void I420ToRgb555(int limited, const uint8_t* y, const uint8_t* u, const uint8_t* v, int yStride,
                            int chromaStride, uint8_t* dst, int dstStride, int width, int height, int* fault) = 0;
  virtual void Yuy2ToRgb555(int limited, const uint8_t* src, int stride, uint8_t* dst, int dstStride, int width,
                            int height, int* fault) = 0;
  virtual void UyvyToRgb555(int limited, const uint8_t* src, int stride, uint8_t* dst, int dstStride, int width,
                            int height, int* fault) = 0;
  virtual void Nv12ToRgb555(int limited, const uint8_t* y, const uint8_t* uv, int stride, uint8_t* dst, int dstStride,
                            int width, int height, int* fault) = 0;
  virtual void I444ToRgb565(int limited, const uint8_t* y, const uint8_t* u, const uint8_t* v, int stride, uint8_t* dst,
                            int dstStride, int width, int height, int* fault) = 0;
  virtual void I420ToRgb565(int limited, const uint8_t* y, const uint8_t* u, const uint8_t* v, int yStride,
                            int chromaStride, uint8_t* dst, int dstStride, int width, int height, int* fault) = 0;
  virtual void Yuy2ToRgb565(int limited, const uint8_t* src, int stride, uint8_t* dst, int dstStride, int width,
                            int height, int* fault) = 0;
  virtual void UyvyToRgb565(int limited, const uint8_t* src, int stride, uint8_t* dst, int dstStride, int width,
                            int height, int* fault) = 0;
  virtual void Nv12ToRgb565(int limited, const uint8_t* y, const uint8_t* uv, int stride, uint8_t* dst, int dstStride,
                            int width, int height, int* fault) = 0;
  virtual void I420ToYuy2(const uint8_t* y, const uint8_t* u, const uint8_t* v, int yStride, int chromaStride,
                          uint8_t* dst, int dstStride, int width, int height, int* fault) = 0;
  virtual void I420ToUyvy(const uint8_t* y, const uint8_t* u, const uint8_t* v, int yStride, int chromaStride,
                          uint8_t* dst, int dstStride, int width, int height, int* fault) = 0;

 protected:
  ~IRenderPictureConverter() = default;
};

}  // namespace Pelam
