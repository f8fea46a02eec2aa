// Pelam::CVideoRenderer shows one stream of video frames in one window: a video sink of the
// engine (IVideoInput, IVideoAccelInput) that owns a render context for the window and an
// inner-window manager with one video window over the client area; every draw is one pass of
// the manager over the context.
//
// Threads: the window's thread (creation, Redraw from painting, OnSize, ResetDevice), the
// producer's thread (Receive, ReceiveAccel) and, in delivery mode 2, the engine's shared task
// worker (OnTask). stateLock serialises every scene change and every draw; pendingLock guards
// only the pending frame. pendingLock may be taken under stateLock, never the reverse; in modes
// 1 and 2 the producer takes only pendingLock, so a slow draw never blocks it. RestoreDevice
// runs only on the window's thread; other threads invalidate the window instead.
#pragma once

#include <atomic>
#include <cstdint>

#include "media/base/buffer_pool.h"
#include "media/base/ports.h"
#include "media/base/video_process.h"
#include "media/engine/engine_services.h"
#include "media/render/inner_wnd.h"
#include "media/render/render_context_win.h"
#include "platform/sync/sync.h"

namespace Pelam {

class IVideoRenderer : public IVideoInput {
 public:
  static constexpr IID kIID = MakeIID("8EA12AAC-ACD6-4792-8FEA-E04693E663FC");
  virtual HRESULT AddFgPic(uint32_t picId, const RenderPicDesc* desc) = 0;
  virtual HRESULT DelFgPic(uint32_t picId) = 0;
  // 0 when the picture exists, 1 when not.
  virtual HRESULT GetFgPic(uint32_t picId, RenderPicDesc* desc) = 0;
  virtual HRESULT ClearVideo() = 0;
  virtual HRESULT LockRender() = 0;
  virtual HRESULT UnlockRender() = 0;
  virtual HRESULT Redraw() = 0;
  virtual HRESULT SetBgClr(const PelamColor* color) = 0;
  virtual HRESULT GetBgClr(PelamColor* color) = 0;
  virtual HRESULT SetAspectRatio(RenderAspectRatioMode mode) = 0;
  virtual HRESULT GetAspectRatio(RenderAspectRatioMode* mode) = 0;
  virtual HRESULT SetMirror(bool flipVertical, bool flipHorizontal) = 0;
  virtual HRESULT GetMirror(bool* flipVertical, bool* flipHorizontal) = 0;
};

class IVideoRendererWin : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("6BDA86C0-AB9C-48CB-84A7-E18A406CB442");
  virtual HRESULT ResetDevice() = 0;
  virtual HRESULT OnSize() = 0;
  virtual HRESULT SetAccelerated(int on) = 0;
  virtual HRESULT IsAccelerated(int* out) = 0;
  virtual HRESULT SetDeliveryMode(int mode) = 0;
  virtual HRESULT GetDeliveryMode(int* mode) = 0;
};

class IVideoStatistics : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("4E659519-8F87-4198-9F3E-DFB5C106A68D");
  virtual HRESULT GetReceivedFrameCount(int* out) = 0;
};

class IVideoSnapshot : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("D6297AA8-162C-4283-8DE3-C9935257CCBC");
  virtual HRESULT GetCurrentFrame(IVideoFrame** out) = 0;
  // 0 with a bitmap the caller owns; 1 without a frame.
  virtual HRESULT TakeSnapshot(plat::win::hbitmap* out) = 0;
  virtual HRESULT GetVideoRect(PelamRect* out) = 0;
};

// Delivery modes.
enum : int { DeliverDirect = 0, DeliverPaint = 1, DeliverWorker = 2 };

class CVideoRenderer final : public CTqnUnknown2,
                             public IVideoRenderer,
                             public IVideoRendererWin,
                             public IVideoStatistics,
                             public IVideoSnapshot,
                             public IVideoInputGuard,
                             public CVideoInputGuard,
                             public CVideoProcess,
                             public ITaskSink,
                             public IVideoAccelInput {
 public:
  CVideoRenderer();
  ~CVideoRenderer() override;

  PELAM_DECLARE_TQN_UNKNOWN2()
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** ppv) override;
  void FinalRelease() override;

  // Attaches to a window of the calling thread; false when the window is not one.
  bool Attach(plat::win::hwnd window);

  // IVideoRenderer
  HRESULT Receive(IVideoFrame* frame, uint32_t timeMs, const VideoFrameExtraInfo* extra) override;
  HRESULT AddFgPic(uint32_t picId, const RenderPicDesc* desc) override;
  HRESULT DelFgPic(uint32_t picId) override;
  HRESULT GetFgPic(uint32_t picId, RenderPicDesc* desc) override;
  HRESULT ClearVideo() override;
  HRESULT LockRender() override;
  HRESULT UnlockRender() override;
  HRESULT Redraw() override;
  HRESULT SetBgClr(const PelamColor* color) override;
  HRESULT GetBgClr(PelamColor* color) override;
  HRESULT SetAspectRatio(RenderAspectRatioMode mode) override;
  HRESULT GetAspectRatio(RenderAspectRatioMode* mode) override;
  HRESULT SetMirror(bool flipVertical, bool flipHorizontal) override;
  HRESULT GetMirror(bool* flipVertical, bool* flipHorizontal) override;

  // IVideoRendererWin
  HRESULT ResetDevice() override;
  HRESULT OnSize() override;
  HRESULT SetAccelerated(int on) override;
  HRESULT IsAccelerated(int* out) override;
  HRESULT SetDeliveryMode(int mode) override;
  HRESULT GetDeliveryMode(int* mode) override;

  // IVideoStatistics
  HRESULT GetReceivedFrameCount(int* out) override;

  // IVideoSnapshot
  HRESULT GetCurrentFrame(IVideoFrame** out) override;
  HRESULT TakeSnapshot(plat::win::hbitmap* out) override;
  HRESULT GetVideoRect(PelamRect* out) override;

  // IVideoInputGuard
  HRESULT OnConnect() override { return CVideoInputGuard::OnConnect(); }
  HRESULT OnDisconnect() override { return CVideoInputGuard::OnDisconnect(); }

  // IVideoAccelInput
  HRESULT GetAccelTarget(uint32_t* mode, uint32_t* device) override;
  HRESULT ReceiveAccel(IVideoAccelFrame* frame, uint32_t timeMs, const VideoFrameExtraInfo* extra) override;

  // ITaskSink
  void OnTask() override;
  void OnTaskRemoved() override {}

 private:
  InnerWndId WndId() const { return reinterpret_cast<InnerWndId>(this); }
  // Takes the pending frame and its extra information (null when none is pending).
  IVideoFrame* TakePending(VideoFrameExtraInfo* extra);
  // Under stateLock: hands the frame (when there is one; the reference is consumed) to the video
  // window, then draws when the draw test allows.
  void FrameStep(IVideoFrame* frame, const VideoFrameExtraInfo& extra);
  void DrawIfAllowed();
  void Draw();
  void InvalidateIfVisible();
  // Posts this renderer's task to the worker outside every lock; consumes the reference.
  void PostTask(ITaskWorker* worker);
  HRESULT Snapshot(IVideoFrame* frame, plat::win::hbitmap* out);

  CInnerWndMgr* m_innerWndMgr = nullptr;
  CTqnPtr<IRenderContext> m_renderContext;
  CTqnPtr<IRenderContextWin> m_renderContextWin;
  PelamRect m_clientRect{0, 0, 0, 0};
  CSimpleBufferPoolMostSharing m_bufferPool{16};
  plat::win::hwnd m_hwnd = 0;
  uint32_t m_windowThreadId = 0;
  plat::sync::critical_section m_stateLock{0};
  plat::sync::critical_section m_pendingLock{0};
  VideoFrameExtraInfo m_pendingExtra{kDefaultFrameRate, 0};
  IVideoFrame* m_pendingFrame = nullptr;
  std::atomic<uint32_t> m_receivedFrames{0};
  std::atomic<int32_t> m_deliveryMode{DeliverPaint};
  ITaskWorker* m_taskWorker = nullptr;  // changed under both locks; read under either
};

HRESULT CreateVideoRenderer(plat::win::hwnd window, IVideoRenderer** out);

// Reads the bitmap a picture description names into a top-down 32-bit buffer of the pool (alpha
// kept only for 32-bit DIB sections, else opaque). PELAM_E_INVALIDARG without a bitmap,
// PELAM_E_FAIL when it cannot be read; *out holds one reference on success.
HRESULT ReadPictureBitmap(CSimpleBufferPoolBase& pool, const RenderPicDesc* desc, CSimpleBuffer** out,
                          int32_t* width, int32_t* height);

}  // namespace Pelam
