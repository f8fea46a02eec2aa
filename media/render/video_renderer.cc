/*
 * Takes frames from a producer, either draws them at once or keeps the newest in a one-frame slot,
 * and shows them through a scene of one inner window on a render context. CreateVideoRenderer
 * attaches the renderer to its window before handing it out, since later calls use the scene and
 * context made there. In paint and worker mode the frame waits until Redraw or OnTask takes it; in
 * direct mode the producer's own call draws it. These paths meet in FrameStep, which updates the
 * scene and draws under m_stateLock. Snapshots convert the scene's current frame in memory and
 * leave the render context alone.
 */
#include "media/render/video_renderer.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "media/engine/module_manager.h"
#include "media/render/render_support.h"
#include "platform/win/gdi.h"

namespace Pelam {

namespace pw = plat::win;
using Lock = std::lock_guard<plat::sync::critical_section>;

namespace {

// Runs from the origin to the largest signed 32-bit extent, so a pass needs no change when the
// window is resized.
constexpr PelamRect kPassRect{0, 0, 0x7FFFFFFF, 0x7FFFFFFF};

// Receive admits exactly the formats that Snapshot has a case for; a format added here needs one
// there too, or its snapshots fail.
bool IsRendererFormat(uint32_t code) {
  switch (code) {
    case VIDEO_FORMAT_I420:
    case VIDEO_FORMAT_YV12:
    case VIDEO_FORMAT_YUY2:
    case VIDEO_FORMAT_UYVY:
    case VIDEO_FORMAT_BGR24:
    case VIDEO_FORMAT_BGR24VFLIP:
    case VIDEO_FORMAT_NV12:
      return true;
    default:
      return false;
  }
}

// 24-bit rows are read with their stride rounded up to four bytes.
uint32_t Rgb24Stride(uint32_t width) { return (width * 3 + 3) & ~3u; }

// Returns the information by value, because a pending frame is drawn after Receive has returned,
// when the caller's pointer may no longer hold.
VideoFrameExtraInfo ExtraOrDefault(const VideoFrameExtraInfo* extra) {
  VideoFrameExtraInfo e;
  CopyVideoFrameExtraInfo(&e, extra);
  return e;
}

}  // namespace

HRESULT CreateVideoRenderer(pw::hwnd window, IVideoRenderer** out) {
  if (out == nullptr) return PELAM_E_INVALIDARG;
  *out = nullptr;
  auto* r = new (std::nothrow) CVideoRenderer();
  if (r == nullptr) return PELAM_E_OUTOFMEMORY;
  // This creation reference carries the object through Attach and the query. If Attach fails,
  // releasing it gives up the half-built renderer, and the destructor frees whatever parts were
  // already made.
  r->NonDelegatingAddRef();
  if (!r->Attach(window)) {
    r->NonDelegatingRelease();
    return PELAM_E_FAIL;
  }
  const HRESULT hr = r->NonDelegatingQueryInterface(IVideoRenderer::kIID, reinterpret_cast<void**>(out));
  // After a successful query the renderer lives on through the reference in *out.
  r->NonDelegatingRelease();
  return hr;
}

CVideoRenderer::CVideoRenderer() = default;

CVideoRenderer::~CVideoRenderer() {
  if (m_taskWorker) m_taskWorker->Release();
  m_taskWorker = nullptr;
  // The manager and its scene objects go before the render context they were made by.
  delete m_innerWndMgr;
  m_innerWndMgr = nullptr;
  m_renderContextWin.Release();
  m_renderContext.Release();
  if (m_pendingFrame) m_pendingFrame->Release();
  m_pendingFrame = nullptr;
  m_windowThreadId = 0;
  m_hwnd = 0;
}

HRESULT CVideoRenderer::NonDelegatingQueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return PELAM_E_POINTER;
  if (iid == IVideoRenderer::kIID) return GetInterface(static_cast<IVideoRenderer*>(this), ppv);
  if (iid == IVideoRendererWin::kIID) return GetInterface(static_cast<IVideoRendererWin*>(this), ppv);
  if (iid == IVideoStatistics::kIID) return GetInterface(static_cast<IVideoStatistics*>(this), ppv);
  if (iid == IVideoSnapshot::kIID) return GetInterface(static_cast<IVideoSnapshot*>(this), ppv);
  // IVideoInput is reached as the base of IVideoRenderer, so both ids lead to the same Receive.
  if (iid == IVideoInput::kIID) return GetInterface(static_cast<IVideoInput*>(static_cast<IVideoRenderer*>(this)), ppv);
  if (iid == IVideoInputGuard::kIID) return GetInterface(static_cast<IVideoInputGuard*>(this), ppv);
  if (iid == IVideoAccelInput::kIID) return GetInterface(static_cast<IVideoAccelInput*>(this), ppv);
  return CTqnUnknown2::NonDelegatingQueryInterface(iid, ppv);
}

void CVideoRenderer::FinalRelease() {
  ITaskWorker* worker = nullptr;
  {
    // The pointer is taken out under the lock, but the worker is called after it is freed:
    // RemoveTask waits for a running OnTask, which itself needs m_pendingLock, so calling it in
    // here could deadlock.
    Lock p(m_pendingLock);
    worker = m_taskWorker;
    m_taskWorker = nullptr;
  }
  // Waits for a running task of this sink, so no task runs on a dying object.
  if (worker) {
    worker->RemoveTask(this);
    worker->Release();
  }
}

bool CVideoRenderer::Attach(pw::hwnd window) {
  if (window == 0 || !pw::is_window(window)) return false;
  uint32_t pid = 0;
  // The caller must be on the window's own thread, because this thread id later decides who may
  // call RestoreDevice.
  if (pw::window_thread_process_id(window, &pid) != pw::current_thread_id()) return false;
  pw::rect client;
  pw::get_client_rect(window, &client);
  PelamRect r{0, 0, client.right - client.left, client.bottom - client.top};
  // A window without area, say 0 x 480, starts as 1 x 1 so that the context and scene get a
  // non-empty rectangle. OnSize brings in the real size once there is one.
  if (r.width == 0 || r.height == 0) r.width = r.height = 1;
  if (CreateRenderContextWin(window, &r, false, m_renderContext.Receive()) < 0) return false;
  if (QueryInterfaceAs(m_renderContext.get(), m_renderContextWin.Receive()) < 0) return false;
  m_innerWndMgr = CreateInnerWndMgr();
  if (m_innerWndMgr == nullptr) return false;
  // The inner window is registered under WndId(), the id that the later scene calls pass to reach
  // it.
  if (!m_innerWndMgr->CreateWnd(0, WndId(), &r, 1)) return false;
  m_clientRect = r;
  m_hwnd = window;
  m_windowThreadId = pw::current_thread_id();
  return true;
}

// ---- frames ----

IVideoFrame* CVideoRenderer::TakePending(VideoFrameExtraInfo* extra) {
  // Moves the slot's reference to the caller, who must release the frame or pass it to FrameStep.
  // The frame and its extra information are read in one hold of the lock, so they belong together.
  Lock p(m_pendingLock);
  IVideoFrame* f = m_pendingFrame;
  m_pendingFrame = nullptr;
  *extra = m_pendingExtra;
  return f;
}

void CVideoRenderer::InvalidateIfVisible() {
  // A hidden window gets no paint request; its frame stays in the slot until a newer one replaces
  // it or a later draw takes it. The false asks for no background erase.
  if (pw::is_visible(m_hwnd)) pw::invalidate_rect(m_hwnd, nullptr, false);
}

HRESULT CVideoRenderer::Receive(IVideoFrame* frame, uint32_t, const VideoFrameExtraInfo* extra) {
  if (!IsValidVideoFrame(frame)) return PELAM_E_INVALIDARG;
  VideoFormat f{};
  frame->GetFormat(&f);
  if (!IsRendererFormat(f.format)) return PELAM_E_INVALIDARG;
  if (f.format == VIDEO_FORMAT_BGR24 || f.format == VIDEO_FORMAT_BGR24VFLIP) {
    // Drawing reads 24-bit rows four-byte aligned: a frame shorter than that is refused.
    uint32_t length = 0;
    frame->GetLength(&length);
    // A 5 x 4 picture needs 16 * 4 = 64 bytes, so a tightly packed one of 60 is refused. The
    // product is formed in 64 bits so that large sizes cannot wrap.
    if (uint64_t(length) < uint64_t(Rgb24Stride(f.width)) * f.height) return PELAM_E_INVALIDARG;
  }
  // Counted after the checks, so refused frames do not show in the statistics.
  m_receivedFrames.fetch_add(1);
  const VideoFrameExtraInfo e = ExtraOrDefault(extra);
  bool invalidate = false, direct = false;
  ITaskWorker* postTo = nullptr;
  {
    // The mode is read in the same hold of the lock that fills the slot. SetDeliveryMode changes
    // it under this lock too, so a frame cannot be stored for a mode that has just ended.
    Lock p(m_pendingLock);
    const int mode = m_deliveryMode.load();
    if (mode == DeliverDirect) {
      direct = true;
    } else {
      const bool wasPending = m_pendingFrame != nullptr;
      // The new reference is taken before the old one is dropped, so sending the same frame twice
      // cannot destroy it in between.
      frame->AddRef();
      if (m_pendingFrame) m_pendingFrame->Release();
      m_pendingFrame = frame;
      m_pendingExtra = e;
      if (mode == DeliverPaint) {
        invalidate = true;
      } else if (!wasPending && m_taskWorker) {
        // At most one task per renderer is queued; it draws the newest frame.
        postTo = m_taskWorker;
        // Keeps the worker alive after the lock is freed, when SetDeliveryMode may drop the
        // renderer's own reference.
        postTo->AddRef();
      }
    }
  }
  // Posting waits until m_pendingLock is free, because PostTask takes that lock itself.
  if (postTo) PostTask(postTo);
  if (invalidate) InvalidateIfVisible();
  if (direct) {
    // FrameStep releases the frame it is given, so it gets a reference of its own and the caller's
    // stays untouched.
    frame->AddRef();
    FrameStep(frame, e);
  }
  return PELAM_OK;
}

void CVideoRenderer::FrameStep(IVideoFrame* frame, const VideoFrameExtraInfo& extra) {
  Lock s(m_stateLock);
  // Without a frame the scene stays as it is and is drawn again, which is what a repaint with an
  // empty slot needs.
  if (frame) {
    m_innerWndMgr->SetFrame(frame, WndId(), &extra);
    frame->Release();
  }
  DrawIfAllowed();
}

// Expects m_stateLock to be held. State 1 skips the draw, but the scene already has the new frame,
// so a later draw can show it; state 2 needs a successful RestoreDevice first; other states draw
// directly.
void CVideoRenderer::DrawIfAllowed() {
  int state = 0;
  m_renderContextWin->GetDeviceState(&state);
  if (state == 1) return;
  if (state == 2) {
    if (pw::current_thread_id() != m_windowThreadId) {
      // Restoring belongs to the window's thread: its paint handler restores and draws.
      InvalidateIfVisible();
      return;
    }
    if (m_renderContextWin->RestoreDevice() != PELAM_OK) return;
  }
  Draw();
}

void CVideoRenderer::Draw() {
  // Preparation runs before BeginDraw. When BeginDraw fails, both DrawPass and EndDraw are
  // skipped, so EndDraw is called just for a draw that was begun.
  m_innerWndMgr->PreparePass(&kPassRect, m_renderContext.get());
  if (m_renderContext->BeginDraw() < 0) return;
  m_innerWndMgr->DrawPass(&kPassRect, m_renderContext.get());
  m_renderContext->EndDraw();  // device trouble shows in the next draw test
}

// The paint side of paint mode: if three frames arrive before one paint, this draws the third, as
// the first two were replaced in the slot.
HRESULT CVideoRenderer::Redraw() {
  VideoFrameExtraInfo extra;
  IVideoFrame* f = TakePending(&extra);
  FrameStep(f, extra);
  return PELAM_OK;
}

void CVideoRenderer::PostTask(ITaskWorker* worker) {
  // SetDeliveryMode or FinalRelease may swap m_taskWorker before this call. Comparing after the
  // post covers both orders: an earlier swap is seen below, and a later one runs its own
  // RemoveTask with the task already queued.
  worker->PostTask(this);
  bool stale;
  {
    Lock p(m_pendingLock);
    stale = m_taskWorker != worker;
  }
  // The mode left 2 meanwhile and its removal may have come first: take the late task back, so
  // none is left queued for a renderer that no longer owns the worker.
  if (stale) worker->RemoveTask(this);
  worker->Release();
}

// Runs on the worker's thread. The slot may already be empty because a paint or ClearVideo got
// there first; the scene is then simply drawn again.
void CVideoRenderer::OnTask() {
  VideoFrameExtraInfo extra;
  IVideoFrame* f = TakePending(&extra);
  FrameStep(f, extra);
}

// The device argument must have room for two values: the high part of the adapter's LUID, then the
// low part. PELAM_OK comes back even without an adapter, so callers must look at *mode, which
// leaves ACCEL_TARGET_NONE only once both parts are stored.
HRESULT CVideoRenderer::GetAccelTarget(uint32_t* mode, uint32_t* device) {
  if (mode == nullptr || device == nullptr) return PELAM_E_INVALIDARG;
  Lock s(m_stateLock);
  *mode = ACCEL_TARGET_NONE;
  device[0] = device[1] = 0;
  CTqnPtr<IRenderContextAccel> accel;
  if (QueryInterfaceAs(m_renderContext.get(), accel.Receive()) >= 0 && accel && accel->CheckAccel() == PELAM_OK) {
    int high = 0;
    uint32_t low = 0;
    if (accel->GetAdapterLuid(&high, &low) >= 0) {
      device[0] = uint32_t(high);
      device[1] = low;
      *mode = ACCEL_TARGET_D3D;
    }
  }
  return PELAM_OK;
}

// Does not consult the delivery mode or use the slot: the frame enters the scene and is drawn on
// the calling thread, which therefore waits for m_stateLock.
HRESULT CVideoRenderer::ReceiveAccel(IVideoAccelFrame* frame, uint32_t, const VideoFrameExtraInfo* extra) {
  if (!IsValidAccelFrame(frame)) return PELAM_E_INVALIDARG;
  m_receivedFrames.fetch_add(1);
  const VideoFrameExtraInfo e = ExtraOrDefault(extra);
  Lock s(m_stateLock);
  m_innerWndMgr->SetVAFrame(frame, WndId(), &e);
  DrawIfAllowed();
  return PELAM_OK;
}

// ---- scene operations ----

HRESULT ReadPictureBitmap(CSimpleBufferPoolBase& pool, const RenderPicDesc* desc, CSimpleBuffer** out,
                          int32_t* width, int32_t* height) {
  *out = nullptr;
  if (desc == nullptr || desc->bitmap == nullptr) return PELAM_E_INVALIDARG;
  pw::dib_section ds;
  // The byte count tells the kinds of bitmap apart: a DIB section fills the whole structure, while
  // a plain bitmap fills just its leading part.
  const int got = pw::get_object(desc->bitmap, sizeof ds, &ds);
  if (got == 0) return PELAM_E_FAIL;
  const int32_t w = ds.bm.width, h = ds.bm.height < 0 ? -ds.bm.height : ds.bm.height;
  // The limit also keeps the size in 32 bits: 16384 * 16384 * 4 is 2^30.
  if (w <= 0 || h <= 0 || w > 16384 || h > 16384) return PELAM_E_FAIL;
  const bool keepAlpha = got == int(sizeof ds) && ds.bm.bits_pixel == 32;
  const uint32_t bytes = uint32_t(w) * uint32_t(h) * 4;
  CSimpleBuffer* buf = pool.Alloc(bytes);
  if (buf == nullptr) return PELAM_E_OUTOFMEMORY;
  buf->SetLength(bytes);
  pw::bitmap_info_header bi;
  bi.width = w;
  bi.height = -h;  // top-down
  pw::hdc screen = pw::get_dc(0);
  const int rows = pw::get_dibits(screen, desc->bitmap, 0, uint32_t(h), buf->Data(), &bi, pw::DIB_RGB_COLORS);
  if (screen) pw::release_dc(0, screen);
  // A partial read counts as failure, so a buffer with unfilled rows is not handed out.
  if (rows != h) {
    buf->Release();
    return PELAM_E_FAIL;
  }
  // The fourth byte of a pixel is its alpha; for pixel 2 that is byte 2 * 4 + 3 = 11.
  if (!keepAlpha)
    for (uint32_t i = 0; i < uint32_t(w) * uint32_t(h); ++i) buf->Data()[size_t(i) * 4 + 3] = 255;
  *out = buf;
  *width = w;
  *height = h;
  return PELAM_OK;
}

HRESULT CVideoRenderer::AddFgPic(uint32_t picId, const RenderPicDesc* desc) {
  CSimpleBuffer* buf = nullptr;
  int32_t w = 0, h = 0;
  // The bitmap is read before m_stateLock is taken, so a large picture does not hold up drawing.
  // This call also rejects a null description.
  const HRESULT hr = ReadPictureBitmap(m_bufferPool, desc, &buf, &w, &h);
  if (hr < 0) return hr;
  {
    Lock s(m_stateLock);
    m_innerWndMgr->AddFgPic(WndId(), picId, desc, buf, w, h);
  }
  // Drops the reference from ReadPictureBitmap; the scene needs its own for as long as it uses the
  // buffer.
  buf->Release();
  return PELAM_OK;
}

HRESULT CVideoRenderer::DelFgPic(uint32_t picId) {
  Lock s(m_stateLock);
  m_innerWndMgr->DelFgPic(WndId(), picId);
  return PELAM_OK;
}

HRESULT CVideoRenderer::GetFgPic(uint32_t picId, RenderPicDesc* desc) {
  if (desc == nullptr) return PELAM_E_INVALIDARG;
  Lock s(m_stateLock);
  return m_innerWndMgr->GetFgPic(WndId(), picId, desc, nullptr, nullptr, nullptr) ? PELAM_OK : PELAM_S_FALSE;
}

HRESULT CVideoRenderer::ClearVideo() {
  Lock s(m_stateLock);
  // The waiting frame is dropped as well, or the next paint or task would bring back a picture
  // after the clear. Taking m_pendingLock inside m_stateLock follows the permitted order.
  IVideoFrame* dropped = nullptr;
  {
    Lock p(m_pendingLock);
    dropped = m_pendingFrame;
    m_pendingFrame = nullptr;
  }
  if (dropped) dropped->Release();
  m_innerWndMgr->ClearVideo(WndId());
  return PELAM_OK;
}

// Returns with m_stateLock held, so the same thread must call UnlockRender. Until then draws and
// scene changes from other threads wait, while Receive in paint and worker mode can still fill the
// slot.
HRESULT CVideoRenderer::LockRender() {
  m_stateLock.enter();
  return PELAM_OK;
}

HRESULT CVideoRenderer::UnlockRender() {
  m_stateLock.leave();
  return PELAM_OK;
}

HRESULT CVideoRenderer::SetBgClr(const PelamColor* color) {
  if (color == nullptr) return PELAM_E_INVALIDARG;
  Lock s(m_stateLock);
  // Changes the scene without starting a draw here; the aspect ratio and mirror setters work the
  // same way.
  m_innerWndMgr->SetBgClr(WndId(), *color);
  return PELAM_OK;
}

HRESULT CVideoRenderer::GetBgClr(PelamColor* color) {
  if (color == nullptr) return PELAM_E_INVALIDARG;
  Lock s(m_stateLock);
  m_innerWndMgr->GetBgClr(WndId(), color);
  return PELAM_OK;
}

HRESULT CVideoRenderer::SetAspectRatio(RenderAspectRatioMode mode) {
  // The check relies on kAspectStretch being the lowest mode and kAspectFill the highest.
  if (mode < kAspectStretch || mode > kAspectFill) return PELAM_E_INVALIDARG;
  Lock s(m_stateLock);
  m_innerWndMgr->SetAspectRatio(WndId(), mode);
  return PELAM_OK;
}

HRESULT CVideoRenderer::GetAspectRatio(RenderAspectRatioMode* mode) {
  if (mode == nullptr) return PELAM_E_INVALIDARG;
  Lock s(m_stateLock);
  m_innerWndMgr->GetAspectRatio(WndId(), mode);
  return PELAM_OK;
}

HRESULT CVideoRenderer::SetMirror(bool flipVertical, bool flipHorizontal) {
  Lock s(m_stateLock);
  m_innerWndMgr->SetMirror(WndId(), flipVertical, flipHorizontal);
  return PELAM_OK;
}

HRESULT CVideoRenderer::GetMirror(bool* flipVertical, bool* flipHorizontal) {
  Lock s(m_stateLock);
  m_innerWndMgr->GetMirror(WndId(), flipVertical, flipHorizontal);
  return PELAM_OK;
}

// ---- window ----

HRESULT CVideoRenderer::ResetDevice() {
  Lock s(m_stateLock);
  // The state lock keeps draws off the context while it is recreated.
  m_renderContextWin->Recreate();
  return PELAM_OK;
}

HRESULT CVideoRenderer::OnSize() {
  pw::rect client;
  pw::get_client_rect(m_hwnd, &client);
  const PelamRect r{0, 0, client.right - client.left, client.bottom - client.top};
  // An empty client area, as when the window is minimised, keeps the last usable size.
  if (r.width == 0 || r.height == 0) return PELAM_OK;
  Lock s(m_stateLock);
  if (r.width == m_clientRect.width && r.height == m_clientRect.height) return PELAM_OK;
  // Scene and context change size in one hold of the lock, so no draw sees one at the new size and
  // the other at the old.
  m_innerWndMgr->MoveWnd(WndId(), &r);
  m_renderContext->Resize(&r);
  m_clientRect = r;
  return PELAM_OK;
}

HRESULT CVideoRenderer::SetAccelerated(int on) {
  if (on != 0 && on != 1) return PELAM_E_INVALIDARG;
  Lock s(m_stateLock);
  m_renderContextWin->SetAccelerated(on);
  return PELAM_OK;
}

HRESULT CVideoRenderer::IsAccelerated(int* out) {
  if (out == nullptr) return PELAM_E_INVALIDARG;
  Lock s(m_stateLock);
  return m_renderContextWin->IsAccelerated(out);
}

HRESULT CVideoRenderer::SetDeliveryMode(int mode) {
  if (mode < DeliverDirect || mode > DeliverWorker) return PELAM_E_INVALIDARG;
  ITaskWorker* leaving = nullptr;
  ITaskWorker* postTo = nullptr;
  {
    Lock s(m_stateLock);
    const int old = m_deliveryMode.load();
    if (mode == old) return PELAM_OK;
    ITaskWorker* entering = nullptr;
    if (mode == DeliverWorker) {
      CModuleManager& mm = CModuleManager::Instance();
      entering = mm.AcquireTaskWorker();
      // Nothing has been changed yet, so on failure the old mode stays in force.
      if (entering == nullptr) return PELAM_E_FAIL;
      // The renderer takes its own reference before it returns the one acquired from the module
      // manager.
      entering->AddRef();
      mm.ReleaseTaskWorker(entering);
    }
    bool pending;
    {
      // Worker, mode and the look at the slot form one step for Receive, which sees either the old
      // set or the new one. The reference held by m_taskWorker moves to leaving and is released at
      // the end.
      Lock p(m_pendingLock);
      if (old == DeliverWorker) leaving = m_taskWorker;
      m_taskWorker = entering;
      m_deliveryMode.store(mode);
      pending = m_pendingFrame != nullptr;
      // A frame left from paint mode has no task yet. Receive posts only when the slot was empty,
      // so without this post later frames would replace it and still not be drawn.
      if (mode == DeliverWorker && pending) {
        postTo = m_taskWorker;
        postTo->AddRef();
      }
    }
    // On the way from worker to paint mode the queued task is removed below, so a paint has to
    // fetch the waiting frame.
    if (mode == DeliverPaint && pending) InvalidateIfVisible();
    if (mode == DeliverDirect) {
      VideoFrameExtraInfo extra;
      IVideoFrame* f = TakePending(&extra);
      // Direct mode does not look in the slot again for new frames, so the waiting one is shown
      // now. FrameStep enters m_stateLock a second time here, which needs a lock its owner can
      // re-enter.
      if (f) FrameStep(f, extra);
    }
  }
  // The worker is called outside both locks: it runs a task under its own lock, and the task
  // takes them (RemoveTask also waits for a running task).
  if (postTo) PostTask(postTo);
  if (leaving) {
    leaving->RemoveTask(this);
    leaving->Release();
  }
  return PELAM_OK;
}

HRESULT CVideoRenderer::GetDeliveryMode(int* mode) {
  if (mode == nullptr) return PELAM_E_INVALIDARG;
  *mode = m_deliveryMode.load();
  return PELAM_OK;
}

HRESULT CVideoRenderer::GetReceivedFrameCount(int* out) {
  // Counts frames from Receive and ReceiveAccel, including those replaced in the slot before they
  // were drawn.
  if (out == nullptr) return PELAM_E_INVALIDARG;
  *out = int(m_receivedFrames.load());
  return PELAM_OK;
}

// ---- snapshot ----

HRESULT CVideoRenderer::GetCurrentFrame(IVideoFrame** out) {
  if (out == nullptr) return PELAM_E_INVALIDARG;
  Lock s(m_stateLock);
  *out = nullptr;
  // PELAM_OK does not promise a frame: *out stays null when the scene has none, and TakeSnapshot
  // tests for that.
  m_innerWndMgr->GetFrame(WndId(), out);
  return PELAM_OK;
}

HRESULT CVideoRenderer::GetVideoRect(PelamRect* out) {
  if (out == nullptr) return PELAM_E_INVALIDARG;
  Lock s(m_stateLock);
  *out = PelamRect{0, 0, 0, 0};
  m_innerWndMgr->GetVideoRect(out, WndId());
  return PELAM_OK;
}

HRESULT CVideoRenderer::TakeSnapshot(pw::hbitmap* out) {
  if (out == nullptr) return PELAM_E_INVALIDARG;
  *out = nullptr;
  Lock s(m_stateLock);
  CTqnPtr<IVideoFrame> frame;
  GetCurrentFrame(frame.Receive());
  if (!frame) return PELAM_S_FALSE;
  return Snapshot(frame.get(), out);
}

// Works in three steps: converts the crop to top-down 32-bit pixels, turns them by the frame's
// rotation, and copies them into a bottom-up DIB section. *out is set just before success is
// returned.
HRESULT CVideoRenderer::Snapshot(IVideoFrame* frame, pw::hbitmap* out) {
  VideoFormat f{};
  PelamRect crop{0, 0, 0, 0};
  int32_t rotation = 0;
  uint8_t* data = nullptr;
  uint32_t length = 0;
  if (frame->GetFormat(&f) < 0 || frame->GetRect(&crop) < 0 || frame->GetRotation(&rotation) < 0 ||
      frame->GetData(&data) < 0 || frame->GetLength(&length) < 0 || data == nullptr)
    return PELAM_E_FAIL;
  // An empty crop stands for the whole frame.
  if (crop.width == 0 || crop.height == 0) crop = PelamRect{0, 0, int32_t(f.width), int32_t(f.height)};
  const int W = int(f.width), H = int(f.height), cw = crop.width, ch = crop.height;
  const int cx = crop.x, cy = crop.y;
  std::unique_ptr<uint8_t[]> bgra(new (std::nothrow) uint8_t[size_t(cw) * size_t(ch) * 4]);
  if (!bgra) return PELAM_E_OUTOFMEMORY;
  const int mode = ColourModeOf(RangeOfFrameWord(f.colorSpace));
  const int dstStride = cw * 4;
  const size_t wh = size_t(W) * size_t(H);
  bool ok = true;
  switch (f.format) {
    case VIDEO_FORMAT_I420:
    case VIDEO_FORMAT_YV12: {
      const uint8_t* y = data + size_t(cy) * W + cx;
      // The two quarter-size planes follow the luma plane. For an 8 x 4 frame they start at bytes
      // 32 and 40; a crop at (2, 2) adds 1 * 4 + 1, giving 37 and 45, while luma starts at 18.
      const uint8_t* p1 = data + wh + size_t(cy / 2) * (W / 2) + cx / 2;
      const uint8_t* p2 = data + wh + wh / 4 + size_t(cy / 2) * (W / 2) + cx / 2;
      // YV12 stores V before U, so the plane pointers swap places in the call.
      const bool yv12 = f.format == VIDEO_FORMAT_YV12;
      ok = ConvertI420ToRgb32(mode, y, yv12 ? p2 : p1, yv12 ? p1 : p2, W, W / 2, bgra.get(), dstStride, cw, ch);
      break;
    }
    case VIDEO_FORMAT_YUY2:
    case VIDEO_FORMAT_UYVY: {
      const uint8_t* src = data + size_t(cy) * W * 2 + size_t(cx) * 2;
      ok = f.format == VIDEO_FORMAT_YUY2 ? ConvertYuy2ToRgb32(mode, src, W * 2, bgra.get(), dstStride, cw, ch)
                                         : ConvertUyvyToRgb32(mode, src, W * 2, bgra.get(), dstStride, cw, ch);
      break;
    }
    case VIDEO_FORMAT_BGR24:
    case VIDEO_FORMAT_BGR24VFLIP: {
      const int S = int(Rgb24Stride(f.width));
      if (uint64_t(length) < uint64_t(S) * uint64_t(H)) return PELAM_E_FAIL;
      // The flipped format is read from its far end with a negative stride. With H = 4 and cy = 1
      // it starts at stored row 2 and steps back to row 1.
      if (f.format == VIDEO_FORMAT_BGR24)
        Rgb24ToRgb32(cw, ch, data + size_t(cy) * S + size_t(cx) * 3, S, bgra.get(), dstStride);
      else
        Rgb24ToRgb32(cw, ch, data + size_t(H - 1 - cy) * S + size_t(cx) * 3, -S, bgra.get(), dstStride);
      break;
    }
    case VIDEO_FORMAT_NV12: {
      const uint8_t* y = data + size_t(cy) * W + cx;
      // Each interleaved chroma row is W bytes long, like a luma row, but there are half as many,
      // so cy / 2 is multiplied by the full W.
      const uint8_t* uv = data + wh + size_t(cy / 2) * W + cx;
      ok = ConvertNv12ToRgb32(mode, y, uv, W, bgra.get(), dstStride, cw, ch);
      break;
    }
    default:
      return PELAM_E_FAIL;
  }
  if (!ok) return PELAM_E_FAIL;
  // Turn clockwise by the frame's rotation.
  int ow = cw, oh = ch;
  std::unique_ptr<uint8_t[]> turned;
  const uint32_t* in = reinterpret_cast<const uint32_t*>(bgra.get());
  if (rotation == 90 || rotation == 180 || rotation == 270) {
    // A quarter turn exchanges width and height; a half turn keeps them.
    if (rotation != 180) std::swap(ow, oh);
    turned.reset(new (std::nothrow) uint8_t[size_t(ow) * size_t(oh) * 4]);
    if (!turned) return PELAM_E_OUTOFMEMORY;
    auto* o = reinterpret_cast<uint32_t*>(turned.get());
    for (int y = 0; y < oh; ++y)
      for (int x = 0; x < ow; ++x) {
        size_t from;
        // For a 3 x 2 picture turned by 90, output pixel (0, 0) reads index (2 - 1 - 0) * 3 + 0 =
        // 3, the bottom left source pixel. At 180 it reads index 5, and at 270 index 2, the top
        // right one.
        if (rotation == 90) from = size_t(ch - 1 - x) * cw + size_t(y);
        else if (rotation == 180) from = size_t(ch - 1 - y) * cw + size_t(cw - 1 - x);
        else from = size_t(x) * cw + size_t(cw - 1 - y);
        o[size_t(y) * ow + x] = in[from];
      }
    in = o;
  }
  pw::bitmap_info_header bi;
  bi.width = ow;
  bi.height = oh;  // bottom-up
  void* bits = nullptr;
  pw::hdc screen = pw::get_dc(0);
  pw::hbitmap bmp = pw::create_dib_section(screen, &bi, pw::DIB_RGB_COLORS, &bits, nullptr, 0);
  if (screen) pw::release_dc(0, screen);
  if (bmp == nullptr || bits == nullptr) {
    // A bitmap that came without its pixel memory is deleted here, as the caller will not receive
    // it.
    if (bmp) pw::delete_object(bmp);
    return PELAM_E_FAIL;
  }
  auto* dst = static_cast<uint8_t*>(bits);
  // Top-down rows go into bottom-up storage, so row 0 lands at oh - 1. Rows of four-byte pixels
  // need no padding, which makes ow * 4 the full stride.
  for (int y = 0; y < oh; ++y)
    std::memcpy(dst + size_t(oh - 1 - y) * size_t(ow) * 4, in + size_t(y) * ow, size_t(ow) * 4);
  *out = bmp;
  return PELAM_OK;
}

}  // namespace Pelam
