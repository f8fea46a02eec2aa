// Inner windows: rectangles drawn inside one host window, kept as a tree by caller-chosen
// identifiers and drawn through one render context in two passes: the prepare pass hands every
// scene object its content and placement, the draw pass sets the clip and draws the objects in
// a fixed order. A video window (type 1) shows one video frame; a share window (type 2) one
// shared-screen frame with magnification, scrolling and a cursor.
//
// The manager takes no lock: its owner serialises every call with the drawing. Scene objects
// of deleted windows and pictures are collected and released only at the start of the next
// prepare pass (or with the manager), never in the middle of a pass.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <vector>

#include "media/render/render_context.h"
#include "platform/win/gdi.h"

namespace Pelam {

// An overlay picture: the GDI bitmap it was made from (kept, not used here), anchors, edge
// offsets and alpha (255 opaque). Anchor bits: 1 left edge from the right edge, 2 right edge
// from the right edge, 4 top edge from the bottom, 8 bottom edge from the bottom.
struct RenderPicDesc {
  plat::win::hbitmap bitmap;
  uint32_t anchors;
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
  uint8_t alpha;
};

enum RenderAspectRatioMode : int { kAspectStretch = 0, kAspectFit = 1, kAspectFill = 2 };

using InnerWndId = uintptr_t;

class CInnerWnd;

class IInnerWndMgr {
 public:
  virtual ~IInnerWndMgr() = default;
  virtual void RegisterWnd(InnerWndId id, CInnerWnd* wnd) = 0;
  virtual void UnregisterWnd(InnerWndId id, CInnerWnd* wnd) = 0;
};

class IRenderObjCollector {
 public:
  virtual ~IRenderObjCollector() = default;
  // The reference moves to the collector.
  virtual void CollectObj(IRenderObj* obj) = 0;
};

// Changes a share window's destination in layout mode 3 (the share view's customised drawing:
// ICustomizedDrawToCallback).
class IAsLayoutSink {
 public:
  virtual void OnAsLayout(const int contentSize[2], const int windowSize[2], PelamRect* dst) = 0;

 protected:
  ~IAsLayoutSink() = default;
};

using ICustomizedDrawToCallback = IAsLayoutSink;

struct CInnerPic {
  CInnerPic(IRenderObjCollector* c) : collector(c) {}
  ~CInnerPic();
  RenderPicDesc desc{};
  CSimpleBuffer* buffer = nullptr;
  int width = 0;
  int height = 0;
  IRenderPicture* pictureObj = nullptr;
  IRenderObjCollector* collector;
};

class CInnerWnd {
 public:
  CInnerWnd(InnerWndId id, IInnerWndMgr* mgr, IRenderObjCollector* collector, CInnerWnd* parent, int type);
  virtual ~CInnerWnd();
  virtual bool PrepareContent(const PelamRect* absRect, IRenderContext* context);
  virtual void DrawBackground();
  virtual void DrawContent() {}

  // The background colour for a content destination: cleared when it covers the window.
  bool PrepareBackground(const PelamRect& absRect, const PelamRect& contentDst, IRenderContext* context);
  void PreparePictures(const PelamRect& absRect, IRenderContext* context);
  void DrawPictures(std::map<uint32_t, CInnerPic*>& pics);

  InnerWndId id;
  IInnerWndMgr* mgr;
  IRenderObjCollector* collector;
  CInnerWnd* parent;
  PelamRect rect{0, 0, 0, 0};
  bool visible = true;
  PelamColor bgColor{0, 0, 0, 0};
  IRenderColor* colorObj = nullptr;
  std::map<uint32_t, CInnerPic*> bgPics;
  std::map<uint32_t, CInnerPic*> fgPics;
  std::list<CInnerWnd*> children;
  int type;
};

class CInnerWndForVideo final : public CInnerWnd {
 public:
  class CFrameObj {
   public:
    virtual ~CFrameObj() { Clear(); }
    void Clear();
    int kind = 0;  // 0 none, 1 IVideoFrame, 2 IVideoAccelFrame
    ITqnUnknown* frame = nullptr;
    VideoFrameExtraInfo extra{0.0f, 0};
    bool hasExtra = false;
  };

  using CInnerWnd::CInnerWnd;
  ~CInnerWndForVideo() override;
  bool PrepareContent(const PelamRect* absRect, IRenderContext* context) override;
  void DrawContent() override;

  // The destination of the current frame inside absRect (empty without a frame).
  void VideoLayout(const PelamRect& absRect, PelamRect* src, PelamRect* dst) const;

  CFrameObj frameHolder;
  uint8_t flipVertical = 0;
  uint8_t flipHorizontal = 0;
  RenderAspectRatioMode aspectMode = kAspectStretch;
  IRenderFrame* frameObj = nullptr;
};

class CInnerWndForAs final : public CInnerWnd {
 public:
  using CInnerWnd::CInnerWnd;
  ~CInnerWndForAs() override;
  bool PrepareContent(const PelamRect* absRect, IRenderContext* context) override;
  void DrawContent() override;

  void AsLayout(const PelamRect& absRect, PelamRect* src, PelamRect* dst) const;
  // The small mode when the magnified picture fits inside absRect both ways, else the large one.
  int ModeInForce(const PelamRect& absRect) const;
  void ClearFrame();
  void ClearCursor();

  int stamp = 0;
  CSimpleBuffer* buffer = nullptr;
  int format[4] = {0, 0, 0, 0};
  PelamRect area{0, 0, 0, 0};
  std::vector<PelamRect> dirtyRects;
  int dirtyCount = 0;
  int smallMode = 0;
  int largeMode = 0;
  int scrollPos[2] = {0, 0};
  float magnification = 1.0f;
  int cubicOff = 0;
  IAsLayoutSink* layoutSink = nullptr;
  // Where a picture smaller than the window lies along each axis: 0 and 2 centred, 1 at the
  // left (top), 3 at the right (bottom).
  int align[2] = {0, 0};
  uint32_t windowValue = 0;
  int cursorShape = 0;
  CSimpleBuffer* cursorImage = nullptr;
  int cursorSize[2] = {0, 0};
  int cursorStride = 0;
  uint8_t cursorBits = 0;
  int cursorMaskOffset = 0;
  int cursorColourOffset = 0;
  PelamRect cursorPos{0, 0, 0, 0};
  IRenderAsFrame* asFrameObj = nullptr;
};

class CInnerWndMgr final : public IInnerWndMgr, public IRenderObjCollector {
 public:
  CInnerWndMgr() = default;
  ~CInnerWndMgr() override;
  CInnerWndMgr(const CInnerWndMgr&) = delete;
  CInnerWndMgr& operator=(const CInnerWndMgr&) = delete;

  void RegisterWnd(InnerWndId id, CInnerWnd* wnd) override;
  void UnregisterWnd(InnerWndId id, CInnerWnd* wnd) override;
  void CollectObj(IRenderObj* obj) override;

  // General.
  bool CreateWnd(InnerWndId parentId, InnerWndId id, const PelamRect* rect, int type);
  bool DestroyWnd(InnerWndId id);
  bool MoveWnd(InnerWndId id, const PelamRect* rect);
  bool ShowWnd(InnerWndId id, bool show);
  bool SetBgClr(InnerWndId id, PelamColor color);
  bool GetBgClr(InnerWndId id, PelamColor* color);
  bool AddBgPic(InnerWndId id, uint32_t picId, const RenderPicDesc* desc, CSimpleBuffer* buffer, int width,
                int height);
  bool AddFgPic(InnerWndId id, uint32_t picId, const RenderPicDesc* desc, CSimpleBuffer* buffer, int width,
                int height);
  bool SetBgPic(InnerWndId id, uint32_t picId, const RenderPicDesc* desc);
  bool SetFgPic(InnerWndId id, uint32_t picId, const RenderPicDesc* desc);
  bool GetBgPic(InnerWndId id, uint32_t picId, RenderPicDesc* desc, CSimpleBuffer** buffer, int* width, int* height);
  bool GetFgPic(InnerWndId id, uint32_t picId, RenderPicDesc* desc, CSimpleBuffer** buffer, int* width, int* height);
  bool DelBgPic(InnerWndId id, uint32_t picId);
  bool DelFgPic(InnerWndId id, uint32_t picId);

  // Video windows.
  bool ClearVideo(InnerWndId id);
  bool SetAspectRatio(InnerWndId id, RenderAspectRatioMode mode);
  bool GetAspectRatio(InnerWndId id, RenderAspectRatioMode* mode);
  bool SetMirror(InnerWndId id, bool flipVertical, bool flipHorizontal);
  bool GetMirror(InnerWndId id, bool* flipVertical, bool* flipHorizontal);
  bool SetFrame(IVideoFrame* frame, InnerWndId id, const VideoFrameExtraInfo* extra);
  bool SetVAFrame(IVideoAccelFrame* frame, InnerWndId id, const VideoFrameExtraInfo* extra);
  bool GetFrame(InnerWndId id, IVideoFrame** out);
  bool GetVAFrame(InnerWndId id, IVideoAccelFrame** out);
  bool GetVideoRect(PelamRect* out, InnerWndId id);

  // Share windows. SetAsFrame refuses (PELAM_E_INVALIDARG, keeping what is shown) a frame that
  // cannot be read whole; the other operations answer true or false.
  HRESULT SetAsFrame(InnerWndId id, int stamp, CSimpleBuffer* buffer, const int format[4], const PelamRect* area,
                     const PelamRect* dirty, int dirtyCount);
  bool GetAsFrame(InnerWndId id, int* stamp, CSimpleBuffer** buffer, int format[4], PelamRect* area,
                  const PelamRect** dirty, int* dirtyCount);
  bool ClearAsFrame(InnerWndId id);
  bool SetAsMagnification(InnerWndId id, float magnification);
  bool GetAsMagnification(InnerWndId id, float* magnification);
  bool SetAsScrollPos(InnerWndId id, const int pos[2]);
  bool GetAsScrollPos(InnerWndId id, int pos[2]);
  bool SetAsScaleModes(InnerWndId id, int small, int large);
  bool GetAsScaleModes(InnerWndId id, int* small, int* large);
  bool SetAsCubicOff(InnerWndId id, int off);
  bool SetAsLayoutSink(InnerWndId id, IAsLayoutSink* sink);
  bool GetAsLayout(InnerWndId id, PelamRect* src, PelamRect* dst);
  // Alignment of a picture smaller than the window (0..3 each, as CInnerWndForAs::align).
  bool SetAsAlignment(InnerWndId id, int horizontal, int vertical);
  bool SetAsWindowValue(InnerWndId id, uint32_t value);
  bool GetAsWindowValue(InnerWndId id, uint32_t* value);
  // The window option: the scale modes, small in the low 16 bits and large in the high 16.
  bool SetAsWindowOption(InnerWndId id, uint32_t option);
  // The scale mode in force for the current picture (the small or the large one) and the factor
  // it is drawn at (destination over source width; 0 without a picture).
  bool GetAsScaleState(InnerWndId id, int* mode, float* factor);
  // The frame's format and area and its source and destination rectangles.
  bool GetVideoWndInfo(InnerWndId id, int format[4], PelamRect* area, PelamRect* src, PelamRect* dst);
  // The cursor rectangle last handed to the share window of that key; false for other windows.
  bool GetCursorRect(InnerWndId id, PelamRect* out);
  bool SetAsCursor(InnerWndId id, int shape, CSimpleBuffer* image, const int size[2], int stride, uint8_t bitsPerPixel,
                   int colourOffset);
  bool GetAsCursor(InnerWndId id, int* shape, CSimpleBuffer** image, int size[2], int* stride, uint8_t* bitsPerPixel,
                   int* maskOffset, int* colourOffset);
  bool SetAsCursorPos(InnerWndId id, PelamRect pos);
  bool GetAsCursorPos(InnerWndId id, PelamRect* pos);
  bool ClearAsCursor(InnerWndId id);

  // Passes.
  void PreparePass(const PelamRect* clip, IRenderContext* context);
  void DrawPass(const PelamRect* clip, IRenderContext* context);
  // Both passes over an unbounded rectangle between the context's BeginDraw and EndDraw.
  void Draw(IRenderContext* context);

  // For tests.
  size_t CollectedCount() const { return m_collectedObjs.size(); }

 private:
  CInnerWnd* Find(InnerWndId id) const;
  template <class W>
  W* FindOf(InnerWndId id, int type) const;
  bool AddPic(std::map<uint32_t, CInnerPic*> CInnerWnd::*pics, InnerWndId id, uint32_t picId,
              const RenderPicDesc* desc, CSimpleBuffer* buffer, int width, int height);
  void ReleaseCollected();
  void PrepareWnd(CInnerWnd* w, const PelamRect& parentAbs, IRenderContext* context);
  void DrawWnd(CInnerWnd* w, const PelamRect& parentClip, const PelamRect& origin, IRenderContext* context);
  void DeleteWnd(CInnerWnd* w);
  // The window's absolute rectangle: its rectangle moved by the origin.
  static PelamRect Absolute(const CInnerWnd* w, const PelamRect& origin);
  PelamRect AbsoluteOf(const CInnerWnd* w) const;

  std::map<InnerWndId, CInnerWnd*> m_wndMap;
  CInnerWnd* m_rootWnd = nullptr;
  std::vector<IRenderObj*> m_collectedObjs;
  // The pass rectangle's origin of the last pass (absolute rectangles between passes).
  PelamRect m_passRect{0, 0, 0, 0};
};

// A new, empty manager; null when allocation fails. The owner deletes it.
CInnerWndMgr* CreateInnerWndMgr();

}  // namespace Pelam
