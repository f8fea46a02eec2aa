// The render context and its scene objects. A scene object shows one kind of content (a
// picture, a video frame, a solid colour, a shared-screen frame with its cursor) through at most
// one drawing picture of the context's drawing context. On every update it decides whether the
// drawing picture must be made anew (its size or format changed), refilled with pixels (the
// content changed) or only placed again, so a still scene costs one Draw per object per frame.
//
// The context and its objects take no lock: the scene's owner serialises every call, including
// the objects' release. Objects keep a plain pointer to their context, which must outlive them.
#pragma once

#include <cstdint>
#include <new>

#include "media/base/accel_frame.h"
#include "media/base/buffer_pool.h"
#include "media/base/ports.h"
#include "media/render/draw_interfaces.h"

namespace Pelam {

class IRenderObj : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("E0D0574D-7F38-4305-918A-ED81152F01DB");
  virtual HRESULT Draw() = 0;
};

class IRenderPicture : public IRenderObj {
 public:
  static constexpr IID kIID = MakeIID("E78D9588-68AF-47FF-9E3E-ED9CBDD810F0");
  // ARGB32 pixels of width x height in the buffer.
  virtual HRESULT SetPicture(CSimpleBuffer* buffer, int width, int height, uint8_t alpha, const PelamRect* src,
                             const PelamRect* dst) = 0;
  virtual HRESULT ClearContent() = 0;
};

class IRenderFrame : public IRenderObj {
 public:
  static constexpr IID kIID = MakeIID("75C3DA2F-6D51-4977-B0C3-3EC3AB0B01B0");
  virtual HRESULT SetAccelFrame(IVideoAccelFrame* frame, const VideoFrameExtraInfo* extra, bool flipVertical,
                                bool flipHorizontal, const PelamRect* src, const PelamRect* dst) = 0;
  virtual HRESULT SetFrame(IVideoFrame* frame, const VideoFrameExtraInfo* extra, bool flipVertical,
                           bool flipHorizontal, const PelamRect* src, const PelamRect* dst) = 0;
  virtual HRESULT ClearContent() = 0;
};

class IRenderColor : public IRenderObj {
 public:
  static constexpr IID kIID = MakeIID("745C3688-7496-48E7-A6C4-2B1B7D33598E");
  virtual HRESULT SetColor(const PelamColor* color, const PelamRect* dst) = 0;
  virtual HRESULT ClearContent() = 0;
};

class IRenderAsFrame : public IRenderObj {
 public:
  static constexpr IID kIID = MakeIID("FCCFB6BB-5ECE-429D-8AE5-AB532FB41ECE");
  // format: share format code, range code, width, height. The dirty rectangles are accepted and
  // not used.
  virtual HRESULT SetFrame(int stamp, CSimpleBuffer* buffer, const int format[4], const PelamRect* area,
                           const PelamRect* dirty, int dirtyCount, uint8_t cubicOff, const PelamRect* src,
                           const PelamRect* dst) = 0;
  virtual HRESULT ClearFrame() = 0;
  virtual HRESULT SetCursor(int shape, CSimpleBuffer* image, const int size[2], int stride, uint8_t bitsPerPixel,
                            int maskOffset, int colourOffset, const PelamRect* src, const PelamRect* dst) = 0;
  virtual HRESULT ClearCursor() = 0;
};

class IRenderContext : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("5BEF6F61-F21E-479C-B648-AE22C8C40E6E");
  virtual HRESULT Resize(const PelamRect* rect) = 0;
  virtual HRESULT CreateFrameObj(IRenderFrame** out) = 0;
  virtual HRESULT CreateAsFrameObj(IRenderAsFrame** out) = 0;
  virtual HRESULT CreatePictureObj(IRenderPicture** out) = 0;
  virtual HRESULT CreateColorObj(IRenderColor** out) = 0;
  virtual HRESULT FillColor(const PelamRect* rect, const PelamColor* color) = 0;
  virtual HRESULT SetClip(const PelamRect* rect) = 0;
  virtual int BeginDraw() = 0;
  virtual HRESULT EndDraw() = 0;
};

class IRenderContextAccel : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("2700E47E-F03D-4F3C-A0B3-774E6CDE1D27");
  // 0 when the drawing context is accelerated, 1 when not.
  virtual HRESULT CheckAccel() = 0;
  virtual HRESULT GetAdapterLuid(int* high, uint32_t* low) = 0;
};

// Kinds of scene content GetProcessing answers for.
enum RenderContentKind : int {
  kContentVideo = 0,
  kContentShare = 1,
  kContentShareNoCubic = 2,
  kContentPicture = 3,
  kContentColor = 4,
};

class CRenderContext : public CTqnUnknown, public IRenderContext, public IRenderContextAccel {
 public:
  HRESULT QueryInterface(REFIID iid, void** ppv) override;
  PELAM_DECLARE_TQN_UNKNOWN()

  HRESULT Resize(const PelamRect* rect) override;
  HRESULT CreateFrameObj(IRenderFrame** out) override;
  HRESULT CreateAsFrameObj(IRenderAsFrame** out) override;
  HRESULT CreatePictureObj(IRenderPicture** out) override;
  HRESULT CreateColorObj(IRenderColor** out) override;
  HRESULT FillColor(const PelamRect* rect, const PelamColor* color) override;
  HRESULT SetClip(const PelamRect* rect) override;
  int BeginDraw() override;
  HRESULT EndDraw() override;

  HRESULT CheckAccel() override;
  HRESULT GetAdapterLuid(int* high, uint32_t* low) override;

  // The processing request for a kind of scene content (RenderContentKind).
  virtual int GetProcessing(int kind);

  // For the scene objects: a drawing picture of the current drawing context; PELAM_E_FAIL when
  // there is none or it cannot be made.
  HRESULT MakePicture(int layout, int colorRange, const uint32_t size[2], const PelamRect* crop, int streaming,
                      int processing, IDrawPicture** out);
  HRESULT MakeAccelPicture(int layout, int colorRange, const uint32_t size[2], const PelamRect* crop, int processing,
                           IDrawPicture** out);

  IDrawContext* DrawContext() const { return m_drawContext.get(); }
  IDrawContextAccel* DrawContextAccel() const { return m_drawContextAccel.get(); }

 protected:
  CRenderContext() = default;
  ~CRenderContext() override;

  CTqnPtr<IDrawContext> m_drawContext;
  CTqnPtr<IDrawContextAccel> m_drawContextAccel;
};

// Hands a new scene object of a context out through its interface: null out-pointer
// PELAM_E_INVALIDARG, no memory PELAM_E_OUTOFMEMORY; negative query results pass on, others
// become 0.
template <class Obj, class I, class Ctx>
HRESULT MakeSceneObject(Ctx* context, I** out) {
  if (out == nullptr) return PELAM_E_INVALIDARG;
  *out = nullptr;
  Obj* obj = new (std::nothrow) Obj(context);
  if (obj == nullptr) return PELAM_E_OUTOFMEMORY;
  obj->AddRef();
  const HRESULT hr = obj->QueryInterface(I::kIID, reinterpret_cast<void**>(out));
  obj->Release();
  return hr < 0 ? hr : PELAM_OK;
}

// ---- Scene objects ----

class CRenderPicture : public CTqnUnknown, public IRenderPicture {
 public:
  explicit CRenderPicture(CRenderContext* context) : m_context(context) {}
  ~CRenderPicture() override;
  HRESULT QueryInterface(REFIID iid, void** ppv) override;
  PELAM_DECLARE_TQN_UNKNOWN()

  HRESULT Draw() override;
  HRESULT SetPicture(CSimpleBuffer* buffer, int width, int height, uint8_t alpha, const PelamRect* src,
                     const PelamRect* dst) override;
  HRESULT ClearContent() override;

 protected:
  void ReleaseDrawPictures() { m_picture.Release(); }

  CRenderContext* m_context;
  CTqnPtr<IDrawPicture> m_picture;
  CSimpleBuffer* m_buffer = nullptr;
  int m_width = 0;
  int m_height = 0;
  uint8_t m_alpha = 0;
  PelamRect m_src{0, 0, 0, 0};
  PelamRect m_dst{0, 0, 0, 0};
};

class CRenderFrame : public CTqnUnknown, public IRenderFrame {
 public:
  explicit CRenderFrame(CRenderContext* context) : m_context(context) {}
  ~CRenderFrame() override;
  HRESULT QueryInterface(REFIID iid, void** ppv) override;
  PELAM_DECLARE_TQN_UNKNOWN()

  HRESULT Draw() override;
  HRESULT SetAccelFrame(IVideoAccelFrame* frame, const VideoFrameExtraInfo* extra, bool flipVertical,
                        bool flipHorizontal, const PelamRect* src, const PelamRect* dst) override;
  HRESULT SetFrame(IVideoFrame* frame, const VideoFrameExtraInfo* extra, bool flipVertical, bool flipHorizontal,
                   const PelamRect* src, const PelamRect* dst) override;
  HRESULT ClearContent() override;

 protected:
  void ReleaseDrawPictures() { m_picture.Release(); }

 private:
  // What both frame kinds share: the decision, the store and the hand-over.
  struct Incoming {
    VideoFormat format;
    PelamRect crop;
    int rotation;
    const void* data;
  };
  HRESULT Update(const Incoming& in, bool accel, const VideoFrameExtraInfo* extra, bool flipVertical,
                 bool flipHorizontal, const PelamRect* src, const PelamRect* dst);

  CRenderContext* m_context;
  CTqnPtr<IDrawPicture> m_picture;
  CTqnPtr<IVideoFrame> m_frame;
  CTqnPtr<IVideoAccelFrame> m_accelFrame;
  VideoFrameExtraInfo m_extra{0.0f, 0};
  uint8_t m_flipVertical = 0;
  uint8_t m_flipHorizontal = 0;
  PelamRect m_src{0, 0, 0, 0};
  PelamRect m_dst{0, 0, 0, 0};
  // What the drawing picture was made from and last handed.
  bool m_madeAccel = false;
  VideoFormat m_format{};
  PelamRect m_crop{0, 0, 0, 0};
  int m_rotation = 0;
  const void* m_data = nullptr;
};

class CRenderColor : public CTqnUnknown, public IRenderColor {
 public:
  explicit CRenderColor(CRenderContext* context) : m_context(context) {}
  HRESULT QueryInterface(REFIID iid, void** ppv) override;
  PELAM_DECLARE_TQN_UNKNOWN()

  HRESULT Draw() override;
  HRESULT SetColor(const PelamColor* color, const PelamRect* dst) override;
  HRESULT ClearContent() override;

 protected:
  void ReleaseDrawPictures() { m_picture.Release(); }

  CRenderContext* m_context;
  CTqnPtr<IDrawPicture> m_picture;
  PelamColor m_color{0, 0, 0, 0};
  PelamRect m_dst{0, 0, 0, 0};
};

class CRenderAsFrame : public CTqnUnknown, public IRenderAsFrame {
 public:
  // Share frames and cursors come from a remote sender: larger sides are refused.
  static constexpr int kMaxFrameSide = 16384;
  static constexpr int kMaxCursorSide = 4096;

  explicit CRenderAsFrame(CRenderContext* context) : m_context(context) {}
  ~CRenderAsFrame() override;
  HRESULT QueryInterface(REFIID iid, void** ppv) override;
  PELAM_DECLARE_TQN_UNKNOWN()

  HRESULT Draw() override;
  HRESULT SetFrame(int stamp, CSimpleBuffer* buffer, const int format[4], const PelamRect* area,
                   const PelamRect* dirty, int dirtyCount, uint8_t cubicOff, const PelamRect* src,
                   const PelamRect* dst) override;
  HRESULT ClearFrame() override;
  HRESULT SetCursor(int shape, CSimpleBuffer* image, const int size[2], int stride, uint8_t bitsPerPixel,
                    int maskOffset, int colourOffset, const PelamRect* src, const PelamRect* dst) override;
  HRESULT ClearCursor() override;

  // True when a share frame of that format block, valid area and buffer length can be read
  // whole (sizes in 64 bits).
  static bool IsReadableShareFrame(const int format[4], const PelamRect& area, uint64_t length);
  // True when a cursor image of that description lies inside length bytes.
  static bool IsReadableCursor(const int size[2], int stride, uint8_t bitsPerPixel, int maskOffset, int colourOffset,
                               uint64_t length);

 protected:
  void ReleaseDrawPictures() {
    m_framePicture.Release();
    m_cursorPicture.Release();
  }

 private:
  void ConvertCursor(const uint8_t* image);

  CRenderContext* m_context;
  // Frame part.
  int m_stamp = 0;
  CSimpleBuffer* m_buffer = nullptr;
  int m_format[4] = {0, 0, 0, 0};
  PelamRect m_area{0, 0, 0, 0};
  uint8_t m_cubicOff = 0;
  PelamRect m_src{0, 0, 0, 0};
  PelamRect m_dst{0, 0, 0, 0};
  CTqnPtr<IDrawPicture> m_framePicture;
  const void* m_frameData = nullptr;
  // Cursor part: shape, image, stride, bits per pixel, mask offset, colour offset.
  int m_cursorShape = 0;
  CSimpleBuffer* m_cursorImage = nullptr;
  int m_cursorStride = 0;
  uint8_t m_cursorBits = 0;
  int m_cursorMaskOffset = 0;
  int m_cursorColourOffset = 0;
  int m_cursorWidth = 0;
  int m_cursorHeight = 0;
  uint8_t* m_cursorPixels = nullptr;
  PelamRect m_cursorSrc{0, 0, 0, 0};
  PelamRect m_cursorDst{0, 0, 0, 0};
  CTqnPtr<IDrawPicture> m_cursorPicture;
};

}  // namespace Pelam
