// Pelam::CVideoWallRenderer draws many video streams into one host window: a tree of video inner
// windows whose root covers the window, one sub-renderer per stream, all drawn by one render
// thread of its own. Every change, from any thread, becomes a command queued for that thread,
// so the scene is only ever touched by the render thread (and, once it has ended, by the thread
// that destroys the wall). A hidden window of the creating thread restores the device and
// follows display changes, so that thread must take its messages.
//
// Locks: a sub-renderer's lock comes before the wall's queue, list and state locks; the queue
// lock is never held while drawing or executing commands.
//
// A sub-renderer released while the wall is destroyed is safe: the wall's teardown takes a
// reference on each sub-renderer it detaches, never on one whose count has reached 0, and waits
// for such a one to leave the list by itself.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <vector>

#include "media/base/buffer_pool.h"
#include "media/base/ports.h"
#include "media/engine/engine_thread.h"
#include "media/render/inner_wnd.h"
#include "media/render/render_context_win.h"
#include "platform/sync/sync.h"
#include "platform/win/win.h"

namespace Pelam {

class IVideoWallSubRenderer;

class IVideoWallRenderer : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("EE316608-5A95-44B8-9625-AE8A9AEDE3B6");
  virtual HRESULT SetRect(const PelamRect* rect) = 0;
  virtual HRESULT SetBgClr(const PelamColor* color) = 0;
  virtual HRESULT GetBgClr(PelamColor* color) = 0;
  virtual HRESULT AddBgPic(uint32_t picId, const RenderPicDesc* desc) = 0;
  virtual HRESULT SetBgPic(uint32_t picId, const RenderPicDesc* desc) = 0;
  virtual HRESULT DelBgPic(uint32_t picId) = 0;
  virtual HRESULT Reserved7() = 0;  // PELAM_E_NOTIMPL
  virtual HRESULT AddFgPic(uint32_t picId, const RenderPicDesc* desc) = 0;
  virtual HRESULT SetFgPic(uint32_t picId, const RenderPicDesc* desc) = 0;
  virtual HRESULT DelFgPic(uint32_t picId) = 0;
  virtual HRESULT Reserved11() = 0;  // PELAM_E_NOTIMPL
  virtual HRESULT CreateSubRenderer(IVideoWallSubRenderer** out) = 0;
  // 0: draw continuously (at most one frame per 33 ms); 1: draw on a command or Invalidate.
  virtual HRESULT SetRenderMode(int mode) = 0;
  virtual HRESULT GetRenderMode(int* mode) = 0;
  virtual HRESULT Invalidate() = 0;
};

class IVideoWallRendererWin : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("8A6C719B-1488-4EC0-8D70-8002A1860910");
  virtual HRESULT SetAccelerated(int on) = 0;
  virtual HRESULT IsAccelerated(int* out) = 0;
};

// One stream of the wall. Receive (the input port's first operation) hands it a frame.
class IVideoWallSubRenderer : public IVideoInput {
 public:
  static constexpr IID kIID = MakeIID("CA0BC4A4-19F8-44AE-B82B-0F992E775A4E");
  virtual HRESULT MoveWnd(const PelamRect* rect) = 0;
  virtual HRESULT ShowWnd(bool show) = 0;
  virtual HRESULT SetBgClr(const PelamColor* color) = 0;
  virtual HRESULT GetBgClr(PelamColor* color) = 0;
  virtual HRESULT AddBgPic(uint32_t picId, const RenderPicDesc* desc) = 0;
  virtual HRESULT SetBgPic(uint32_t picId, const RenderPicDesc* desc) = 0;
  virtual HRESULT DelBgPic(uint32_t picId) = 0;
  virtual HRESULT Reserved9() = 0;  // PELAM_E_NOTIMPL
  virtual HRESULT AddFgPic(uint32_t picId, const RenderPicDesc* desc) = 0;
  virtual HRESULT SetFgPic(uint32_t picId, const RenderPicDesc* desc) = 0;
  virtual HRESULT DelFgPic(uint32_t picId) = 0;
  virtual HRESULT Reserved13() = 0;  // PELAM_E_NOTIMPL
  virtual HRESULT SetAspectRatio(RenderAspectRatioMode mode) = 0;
  virtual HRESULT GetAspectRatio(RenderAspectRatioMode* mode) = 0;
  virtual HRESULT SetMirror(bool flipVertical, bool flipHorizontal) = 0;
  // Either out-pointer may be null.
  virtual HRESULT GetMirror(bool* flipVertical, bool* flipHorizontal) = 0;
  virtual HRESULT ClearVideo() = 0;
  virtual HRESULT CreateSubRenderer(IVideoWallSubRenderer** out) = 0;
};

// The wall's sub-renderers under 32-bit keys of their owner's choosing (an application places a
// stream on the wall by key). A key names one sub-renderer of this wall until it is taken away
// or the sub-renderer dies. A lookup hands the sub-renderer out with a reference taken under the
// wall's own lock, so one that is dying is never handed out.
class IVideoWallSubRendererMap : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("3E0B7C52-91D4-4F6A-8C27-5B1E09A4D6F3");
  // 0x80000003 for a null sub-renderer; 0x80000001 when the key is taken or the sub-renderer is
  // not one of this wall's.
  virtual HRESULT RegisterSubRenderer(uint32_t key, IVideoWallSubRenderer* sub) = 0;
  // 0x80000001 for a key without a sub-renderer.
  virtual HRESULT UnregisterSubRenderer(uint32_t key) = 0;
  // 0x80000003 for a null out; 0x80000001 with a null out value for a key without a sub-renderer.
  virtual HRESULT FindSubRenderer(uint32_t key, IVideoWallSubRenderer** out) = 0;
};

class CVideoWallSubRenderer;

// The private message that asks the hidden window for a device restore.
inline constexpr uint32_t kWallMsgRestore = 0x9025;

class CVideoWallRenderer final : public CTqnUnknown,
                                 public IVideoWallRenderer,
                                 public IVideoWallRendererWin,
                                 public IVideoWallSubRendererMap {
 public:
  class ICmd {
   public:
    virtual ~ICmd() = default;
    virtual void Execute() = 0;
    virtual InnerWndId GetWndId() = 0;
  };
  class CBaseCmd : public ICmd {
   public:
    CBaseCmd(CInnerWndMgr* mgr, InnerWndId id) : m_mgr(mgr), m_id(id) {}
    InnerWndId GetWndId() override { return m_id; }

   protected:
    CInnerWndMgr* m_mgr;
    InnerWndId m_id;
  };

  CVideoWallRenderer();
  ~CVideoWallRenderer() override;

  HRESULT QueryInterface(REFIID iid, void** ppv) override;
  PELAM_DECLARE_TQN_UNKNOWN()
  void FinalRelease() override;

  // Set-up of the creation function; false when any step fails (the caller releases).
  bool Init(plat::win::hwnd window, const PelamRect* rect);

  // IVideoWallRenderer
  HRESULT SetRect(const PelamRect* rect) override;
  HRESULT SetBgClr(const PelamColor* color) override;
  HRESULT GetBgClr(PelamColor* color) override;
  HRESULT AddBgPic(uint32_t picId, const RenderPicDesc* desc) override;
  HRESULT SetBgPic(uint32_t picId, const RenderPicDesc* desc) override;
  HRESULT DelBgPic(uint32_t picId) override;
  HRESULT Reserved7() override { return PELAM_E_NOTIMPL; }
  HRESULT AddFgPic(uint32_t picId, const RenderPicDesc* desc) override;
  HRESULT SetFgPic(uint32_t picId, const RenderPicDesc* desc) override;
  HRESULT DelFgPic(uint32_t picId) override;
  HRESULT Reserved11() override { return PELAM_E_NOTIMPL; }
  HRESULT CreateSubRenderer(IVideoWallSubRenderer** out) override;
  HRESULT SetRenderMode(int mode) override;
  HRESULT GetRenderMode(int* mode) override;
  HRESULT Invalidate() override;

  // IVideoWallRendererWin
  HRESULT SetAccelerated(int on) override;
  HRESULT IsAccelerated(int* out) override;

  // IVideoWallSubRendererMap
  HRESULT RegisterSubRenderer(uint32_t key, IVideoWallSubRenderer* sub) override;
  HRESULT UnregisterSubRenderer(uint32_t key) override;
  HRESULT FindSubRenderer(uint32_t key, IVideoWallSubRenderer** out) override;

  // Commands; each runs one inner-window operation on the render thread.
  void Post_CreateWnd(InnerWndId parentId, InnerWndId id, const PelamRect& rect);
  void Post_DestoryWnd(InnerWndId id);
  void Post_MoveWnd(InnerWndId id, const PelamRect& rect);
  void Post_ShowWnd(InnerWndId id, bool show);
  void Post_SetBgClr(InnerWndId id, const PelamColor& color);
  void Post_AddBgPic(InnerWndId id, uint32_t picId, const RenderPicDesc& desc, CSimpleBuffer* buffer, uint32_t width,
                     uint32_t height);
  void Post_SetBgPic(InnerWndId id, uint32_t picId, const RenderPicDesc& desc);
  void Post_DelBgPic(InnerWndId id, uint32_t picId);
  void Post_AddFgPic(InnerWndId id, uint32_t picId, const RenderPicDesc& desc, CSimpleBuffer* buffer, uint32_t width,
                     uint32_t height);
  void Post_SetFgPic(InnerWndId id, uint32_t picId, const RenderPicDesc& desc);
  void Post_DelFgPic(InnerWndId id, uint32_t picId);
  void Post_ClearVideo(InnerWndId id);
  void Post_SetAspectRatio(InnerWndId id, RenderAspectRatioMode mode);
  void Post_SetMirror(InnerWndId id, bool flipVertical, bool flipHorizontal);
  void Post_SetFrame(InnerWndId id, IVideoFrame* frame, const VideoFrameExtraInfo* extra);
  void Post_SetVAFrame(InnerWndId id, IVideoAccelFrame* frame, const VideoFrameExtraInfo* extra);
  void Post_SetBool(bool& flag, bool value);
  // Returns once the render thread ran it (at once, setting the flag itself, when the render
  // thread has stopped). Never on the render thread.
  void Send_SetBool(bool& flag, bool value);

  // Reads a picture's bitmap into a buffer of the wall's pool: 0x80000003 for a null
  // description, 0x80000001 when unreadable.
  HRESULT ReadPicture(const RenderPicDesc* desc, CSimpleBuffer** out, int32_t* width, int32_t* height);
  // Makes an attached sub-renderer whose window is a child of parentId.
  HRESULT NewSubRenderer(InnerWndId parentId, IVideoWallSubRenderer** out);
  // A sub-renderer whose count reached 0 leaves the list.
  void RemoveSubRenderer(CVideoWallSubRenderer* sub);
  // The accelerated target sub-renderers answer: 3 with the adapter when drawing is
  // accelerated, else 0.
  void AccelTarget(uint32_t* mode, uint32_t* device);

  // Tests: the queued commands' window identifiers and, for coalesced kinds, nothing else.
  size_t QueuedCommandsForTesting(std::vector<InnerWndId>* ids);
  // Tests: called on the render thread (or the destroying thread) when a pause flag command
  // runs: the flag's name and value.
  void SetFlagObserverForTesting(std::function<void(const char*, bool)> observer);
  // Tests: how often the render thread went to wait with nothing to do (no deadline).
  uint64_t IdleWaitsForTesting() const { return m_idleWaits.load(); }
  // Tests: how many frame intervals the render thread began to wait out (one per drawn frame).
  uint64_t PacingWaitsForTesting() const { return m_pacingWaits.load(); }
  plat::win::hwnd HiddenWindowForTesting() const { return m_wallHwnd; }

 private:
  static void ThreadMain(void* self);
  static intptr_t WndProc(plat::win::hwnd w, uint32_t message, uintptr_t wparam, intptr_t lparam);
  void RenderLoop();
  // Under m_queueLock.
  bool DrawableLocked() const;
  void Post(ICmd* cmd, bool coalesce);
  // Executes and deletes every queued command on the calling thread.
  void DrainQueue();
  void RefreshAccel();
  bool RestoreTest();
  void RestoreTail();
  void OnDisplayChange();
  const char* FlagName(const bool* flag) const;
  void NoteFlag(const bool* flag, bool value);
  InnerWndId RootId() const { return reinterpret_cast<InnerWndId>(this); }

  CSimpleBufferPoolMostSharing m_bufferPool{16};
  CInnerWndMgr* m_innerWndMgr = nullptr;
  CTqnPtr<IRenderContext> m_renderContext;
  CTqnPtr<IRenderContextWin> m_renderContextWin;

  plat::sync::critical_section m_stateLock{0};
  PelamColor m_bgColor{0, 0, 0, 0};
  bool m_accelAvailable = false;
  int32_t m_adapterLuidHigh = 0;
  uint32_t m_adapterLuidLow = 0;

  CThread m_renderThread;
  plat::sync::critical_section m_queueLock{0};
  CConditionVariable m_queueCond;
  bool m_stopping = false;
  int m_renderMode = 0;
  bool m_dirty = false;
  std::list<ICmd*> m_cmdQueue;

  plat::sync::critical_section m_subLock{0};
  CConditionVariable m_subLeft;  // a dying sub-renderer left the list
  std::list<CVideoWallSubRenderer*> m_subRenderers;
  std::map<uint32_t, CVideoWallSubRenderer*> m_subKeys;  // under m_subLock; no references

  // Pause flags: written by commands on the render thread (deviceLost also by the thread
  // itself), read there; the render thread draws only while all are false.
  bool m_pauseResize = false;
  bool m_deviceLost = false;
  bool m_switchingAccel = false;
  bool m_displayChanging = false;

  PelamRect m_wallRect{0, 0, 0, 0};
  plat::win::hwnd m_hostHwnd = 0;
  plat::win::hwnd m_wallHwnd = 0;
  std::wstring m_className;
  bool m_classRegistered = false;
  std::atomic<int> m_accelerated{1};

  std::function<void(const char*, bool)> m_flagObserver;
  std::atomic<uint64_t> m_idleWaits{0};
  std::atomic<uint64_t> m_pacingWaits{0};
};

class CVideoWallSubRenderer final : public CTqnUnknown,
                                    public IVideoWallSubRenderer,
                                    public IVideoInputGuard,
                                    public CVideoInputGuard,
                                    public IVideoAccelInput {
 public:
  explicit CVideoWallSubRenderer(CVideoWallRenderer* wall) : m_wall(wall) {}

  HRESULT QueryInterface(REFIID iid, void** ppv) override;
  uint32_t AddRef() override { return CTqnUnknown::AddRef(); }
  // At 0 the sub-renderer removes its window and leaves the wall's list before it is deleted.
  uint32_t Release() override;
  // A reference unless the count has reached 0 already.
  bool TryAddRef();
  // Detaches from the wall: later operations do nothing.
  void Detach();
  InnerWndId WndId() const { return reinterpret_cast<InnerWndId>(this); }

  // IVideoWallSubRenderer
  HRESULT Receive(IVideoFrame* frame, uint32_t timeMs, const VideoFrameExtraInfo* extra) override;
  HRESULT MoveWnd(const PelamRect* rect) override;
  HRESULT ShowWnd(bool show) override;
  HRESULT SetBgClr(const PelamColor* color) override;
  HRESULT GetBgClr(PelamColor* color) override;
  HRESULT AddBgPic(uint32_t picId, const RenderPicDesc* desc) override;
  HRESULT SetBgPic(uint32_t picId, const RenderPicDesc* desc) override;
  HRESULT DelBgPic(uint32_t picId) override;
  HRESULT Reserved9() override { return PELAM_E_NOTIMPL; }
  HRESULT AddFgPic(uint32_t picId, const RenderPicDesc* desc) override;
  HRESULT SetFgPic(uint32_t picId, const RenderPicDesc* desc) override;
  HRESULT DelFgPic(uint32_t picId) override;
  HRESULT Reserved13() override { return PELAM_E_NOTIMPL; }
  HRESULT SetAspectRatio(RenderAspectRatioMode mode) override;
  HRESULT GetAspectRatio(RenderAspectRatioMode* mode) override;
  HRESULT SetMirror(bool flipVertical, bool flipHorizontal) override;
  HRESULT GetMirror(bool* flipVertical, bool* flipHorizontal) override;
  HRESULT ClearVideo() override;
  HRESULT CreateSubRenderer(IVideoWallSubRenderer** out) override;

  // IVideoInputGuard
  HRESULT OnConnect() override { return CVideoInputGuard::OnConnect(); }
  HRESULT OnDisconnect() override { return CVideoInputGuard::OnDisconnect(); }

  // IVideoAccelInput
  HRESULT GetAccelTarget(uint32_t* mode, uint32_t* device) override;
  HRESULT ReceiveAccel(IVideoAccelFrame* frame, uint32_t timeMs, const VideoFrameExtraInfo* extra) override;

 private:
  HRESULT AddPic(bool foreground, uint32_t picId, const RenderPicDesc* desc);

  plat::sync::critical_section m_subLock{0};
  CVideoWallRenderer* m_wall;
  bool m_flipVertical = false;
  bool m_flipHorizontal = false;
  RenderAspectRatioMode m_aspect = kAspectStretch;
  PelamColor m_bgColor{0, 0, 0, 0};
};

// 0x80000003 for a null out, 0x80000002 when allocation fails, 0x80000001 when the set-up fails.
HRESULT CreateVideoWallRenderer(plat::win::hwnd window, const PelamRect* rect, IVideoWallRenderer** out);

}  // namespace Pelam
