// The viewer's window of a received shared screen: a child window that shows the screen and the
// sender's pointer through the rendering's share window, overlays annotations and pictures,
// follows the pointer, takes snapshots and, in remote-control mode, turns the window's mouse and
// keyboard into remote-control input through the capture engine's viewer.
#pragma once

#include <cstdint>

#include "media/base/ports.h"
#include "platform/win/win.h"

namespace plat::win {
struct bitmap_t;
}

namespace Pelam {

struct RenderPicDesc;
class IASControlSink;

// The 28-byte overlay picture record (a bitmap handle, anchors, edge offsets, alpha).
using ASViewPicture = RenderPicDesc;

class IASView : public IASInput {
 public:
  static constexpr IID kIID = MakeIID("54D8D5C5-4BDC-4CE5-8A5F-1738ACD9E7A6");
  // An overlay picture from a bitmap (read as 32-bit BGRA); 0x80000003 without a record or bitmap,
  // 0x80000001 when the bitmap cannot be read or no buffer is left.
  virtual HRESULT AddPicture(uint32_t id, const ASViewPicture* picture) = 0;
  virtual HRESULT RemovePicture(uint32_t id) = 0;
  // 0 with the record when the picture exists, 1 when not.
  virtual HRESULT GetPicture(uint32_t id, ASViewPicture* picture) = 0;
  // Drops the frame and the pointer.
  virtual HRESULT Clear() = 0;
  virtual HRESULT Lock() = 0;
  virtual HRESULT Unlock() = 0;
  // Draws now on the window's thread when something changed; elsewhere invalidates the window.
  virtual HRESULT Render() = 0;
  virtual HRESULT SetWindowValue(uint32_t value) = 0;
  virtual HRESULT GetWindowValue(uint32_t* value) = 0;
  virtual HRESULT SetPosition(int32_t x, int32_t y, int32_t width, int32_t height) = 0;
  // 0..3 each way: 0 and 2 centred, 1 left (top), 3 right (bottom).
  virtual HRESULT SetAlignment(int32_t horizontal, int32_t vertical) = 0;
  // The scale mode in force (0 actual size with scrolling, 1 stretched, 2 fitted, 3 presented)
  // and the factor the picture is drawn at.
  virtual HRESULT GetScaleState(int32_t* mode, float* factor) = 0;
  virtual HRESULT GetFrameSize(int32_t* width, int32_t* height) = 0;
  virtual HRESULT SetScrollPosition(int32_t x, int32_t y) = 0;
  virtual HRESULT GetScrollPosition(int32_t* x, int32_t* y) = 0;
  virtual HRESULT SetScale(float factor) = 0;
  virtual HRESULT GetScale(float* factor) = 0;
  virtual HRESULT SetFollowPointer(bool on) = 0;
  // The share window's scale modes: the small picture's in the low 16 bits, the large one's in
  // the high 16 (as GetScaleState numbers them).
  virtual HRESULT SetWindowOption(uint32_t option) = 0;

 protected:
  ~IASView() = default;
};

class IASViewExtension : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("97167946-0784-4761-A1C0-9BDFD489F5F1");
  // 0 view only, 1 interactive, 2 remote control; 0x80000003 for others, 0x80000001 when remote
  // control cannot start.
  virtual HRESULT SetMode(uint32_t mode) = 0;
  virtual HRESULT GetMode(uint32_t* mode) = 0;

 protected:
  ~IASViewExtension() = default;
};

class IASControl : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("7829122D-2897-4CB8-AD7F-615FB63FEEA5");
  virtual HRESULT SetControlOption(uint32_t value) = 0;
  // The remote-control command (48, a, b); 0x80000001 without remote control or when it fails.
  virtual HRESULT SendCommand(uint32_t a, uint32_t b) = 0;
  // Kept; restarts remote control when it runs.
  virtual HRESULT SetRemoteOption(uint32_t value) = 0;
  // Where the remote-control object's events go (null: nowhere); the sink must outlive the view
  // or be taken away first.
  virtual HRESULT SetEventSink(IASControlSink* sink) = 0;

 protected:
  ~IASControl() = default;
};

class IASViewWin : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("671A4A4A-890A-4B29-ABE6-805DEF492BEF");
  virtual HRESULT Refresh() = 0;
  virtual HRESULT Focus() = 0;
  // 1 asks for accelerated drawing, 0 for GDI; 0x80000003 for others.
  virtual HRESULT SetDrawMode(int32_t mode) = 0;
  virtual HRESULT IsAccelerated(int32_t* accelerated) = 0;

 protected:
  ~IASViewWin() = default;
};

class IASSnapshot : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("1A911F12-1609-4C38-8093-22E368B5B18F");
  // A bitmap of the current frame's rectangle (the caller deletes it), with the pointer drawn
  // when asked and known: 0; 1 without a frame; 0x80000002 without memory; 0x80000001 when the
  // frame cannot be converted or the bitmap made.
  virtual HRESULT Snapshot(bool withCursor, plat::win::bitmap_t** bitmap) = 0;

 protected:
  ~IASSnapshot() = default;
};

// Message the view posts to its window to set the pointer's shape there.
inline constexpr uint32_t kASViewUpdateCursor = 32769;

// A view as a child of `parent`: 0x80000003 for a null out-pointer, 0x80000002 without memory,
// 0x80000001 when the parent is not a window, the capture engine's viewer cannot be had or the
// window or its render context cannot be made. The view's window belongs to the calling thread,
// whose messages must be pumped.
HRESULT CreateASView(plat::win::hwnd parent, uint32_t viewValue, IASView** view);

}  // namespace Pelam
