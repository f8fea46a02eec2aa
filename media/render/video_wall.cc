/*
 * Draws a wall of nested windows on one render thread, while callers and the sub-renderers change
 * the scene from other threads by queuing commands. Scene changes go through Post, which appends
 * to a list under m_queueLock; RenderLoop swaps the list out, runs it, then draws and paces
 * itself. Work on the render context itself (resize, acceleration switch, display change) first
 * raises a pause flag through Send_SetBool, which returns once the render thread has seen it, and
 * lowers the flag with Post_SetBool afterwards. A sub-renderer takes its own lock before the
 * wall's locks, and teardown depends on that order.
 */
#include "media/render/video_wall.h"

#include <cinttypes>
#include <cstdio>
#include <mutex>
#include <new>
#include <typeinfo>

#include "media/render/video_renderer.h"

namespace Pelam {

namespace pw = plat::win;
using Lock = std::lock_guard<plat::sync::critical_section>;

namespace {

// Both passes use this fixed rectangle instead of the wall's current size, so a resize has nothing
// to update here.
constexpr PelamRect kWallPassRect{0, 0, 0x7FFFFFFF, 0x7FFFFFFF};
constexpr uint32_t kFrameIntervalMs = 33;
constexpr uintptr_t kRestoreTimer = 1;
constexpr uint32_t kRestoreRetryMs = 100;
// Asks the hidden window, on its own thread, to destroy itself (teardown from another thread).
constexpr uint32_t kWallMsgDestroy = 0x9026;

// The object's address makes the window class name unique among live walls, so several can
// register a class in one process. The address is padded to two digits per byte: on 64-bit,
// 0x1A2B40 gives CVideoWallRenderer_0x00000000001A2B40. That is 37 characters, well inside the
// 64-byte buffer. All of them are ASCII, so widening them one by one is exact.
std::wstring ClassNameFor(const void* self) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "CVideoWallRenderer_0x%0*" PRIXPTR, int(sizeof(void*) * 2),
                reinterpret_cast<uintptr_t>(self));
  return std::wstring(buf, buf + std::char_traits<char>::length(buf));
}

// A copy of the extra information, or none.
struct ExtraCopy {
  explicit ExtraCopy(const VideoFrameExtraInfo* extra) : has(extra != nullptr) {
    if (extra) CopyVideoFrameExtraInfo(&value, extra);
  }
  // Keeps the difference between no extra information and a zeroed one: a null input comes back as
  // null. The pointer leads into this object, so it is good only as long as the command that holds
  // the copy.
  const VideoFrameExtraInfo* get() const { return has ? &value : nullptr; }
  bool has;
  VideoFrameExtraInfo value{};
};

// Send_SetBool's completion event: manual reset, signalled once.
struct Completion {
  plat::sync::critical_section lock{0};
  CConditionVariable cond;
  bool signalled = false;
  void Signal() {
    Lock g(lock);
    signalled = true;
    cond.WakeAll();
  }
  void Wait() {
    Lock g(lock);
    while (!signalled) cond.Wait(lock);
  }
};

}  // namespace

// ---- creation ----

HRESULT CreateVideoWallRenderer(pw::hwnd window, const PelamRect* rect, IVideoWallRenderer** out) {
  if (out == nullptr) return PELAM_E_INVALIDARG;
  *out = nullptr;
  auto* wall = new (std::nothrow) CVideoWallRenderer();
  if (wall == nullptr) return PELAM_E_OUTOFMEMORY;
  // This local reference keeps the object alive through Init and QueryInterface. Releasing it
  // after a failed Init tears down whatever part was set up; after success the caller's reference
  // from QueryInterface remains.
  wall->AddRef();
  if (!wall->Init(window, rect)) {
    wall->Release();
    return PELAM_E_FAIL;
  }
  const HRESULT hr = wall->QueryInterface(IVideoWallRenderer::kIID, reinterpret_cast<void**>(out));
  wall->Release();
  return hr;
}

CVideoWallRenderer::CVideoWallRenderer() = default;

// Builds the wall in dependency order: context, hidden window, scene, then thread. The thread
// start is the last step that can fail, so a false return never leaves a render thread running.
// Resources from the earlier steps stay in the members for the teardown to free.
bool CVideoWallRenderer::Init(pw::hwnd window, const PelamRect* rect) {
  if (window == 0 || rect == nullptr) return false;
  PelamRect r = *rect;
  // If either side is 0, both become 1: 0x480 starts as 1x1. Only the local copy changes, not the
  // caller's rectangle.
  if (r.width == 0 || r.height == 0) r.width = r.height = 1;
  if (!pw::is_window(window)) return false;
  if (CreateRenderContextWin(window, &r, true, m_renderContext.Receive()) < 0) return false;
  if (QueryInterfaceAs(m_renderContext.get(), m_renderContextWin.Receive()) < 0) return false;
  m_hostHwnd = window;

  m_className = ClassNameFor(this);
  pw::wnd_class c;
  c.proc = &CVideoWallRenderer::WndProc;
  c.class_name = m_className;
  if (pw::register_class(c) == 0) return false;
  m_classRegistered = true;
  // Passing this as the creation parameter lets WndProc store it in the window's user data on
  // WM_CREATE, which is how later messages find the object.
  m_wallHwnd = pw::create_window_ex(0, m_className, L"", pw::WS_OVERLAPPEDWINDOW, 0, 0, 0, 0, 0, nullptr, this);
  if (m_wallHwnd == 0) return false;

  {
    Lock s(m_stateLock);
    RefreshAccel();
  }
  m_innerWndMgr = CreateInnerWndMgr();
  if (m_innerWndMgr == nullptr) return false;
  // Queued before the thread exists, so creating the root window is the first command it runs;
  // sub-renderers created later can name the root as their parent.
  Post_CreateWnd(0, RootId(), r);

  {
    Lock q(m_queueLock);
    // Must be false before the thread starts, because RenderLoop returns as soon as it sees
    // m_stopping set.
    m_stopping = false;
  }
  if (!start_thread(&m_renderThread, &CVideoWallRenderer::ThreadMain, this, "VideoWall")) return false;
  m_wallRect = r;
  return true;
}

CVideoWallRenderer::~CVideoWallRenderer() {
  // FinalRelease did the ordered teardown; this only covers a set-up that failed half-way.
  m_renderThread.Join();
  DrainQueue();
  delete m_innerWndMgr;
  m_innerWndMgr = nullptr;
  m_renderContextWin.Release();
  m_renderContext.Release();
}

void CVideoWallRenderer::FinalRelease() {
  // 1. Stop the render thread. Commands it left queued run now, so a Send_SetBool waiting on
  // another thread is released; later ones set their flag themselves.
  {
    Lock q(m_queueLock);
    m_stopping = true;
    m_queueCond.WakeAll();
  }
  m_renderThread.Join();
  // This has to come before the window step below. The window's thread may be inside
  // OnDisplayChange, blocked in Send_SetBool; until its command runs here, it could not answer the
  // message that asks the window to go.
  DrainQueue();

  // 2. The hidden window and its class. The window belongs to the creating thread: from
  // another thread it is asked to destroy itself there, and no handler of it runs afterwards.
  if (m_wallHwnd != 0) {
    if (pw::window_thread_process_id(m_wallHwnd, nullptr) == pw::current_thread_id()) {
      pw::kill_timer(m_wallHwnd, kRestoreTimer);
      pw::destroy_window(m_wallHwnd);
    } else {
      pw::send_message(m_wallHwnd, kWallMsgDestroy, 0, 0);
    }
    m_wallHwnd = 0;
  }
  // Comes after the window is gone, since Windows refuses to unregister a class that still has
  // windows.
  if (m_classRegistered) pw::unregister_class(m_className, nullptr);
  m_classRegistered = false;

  // 3. Detach every sub-renderer. One whose count reached 0 is on its way out: it removes
  // itself from the list (and its window) on its own thread; wait for that instead of touching it.
  for (;;) {
    CVideoWallSubRenderer* sub = nullptr;
    {
      Lock g(m_subLock);
      // The keys hold no references. Clearing them under the same lock as the list keeps
      // FindSubRenderer from handing out a sub-renderer that is about to be detached.
      m_subKeys.clear();
      while (!m_subRenderers.empty()) {
        CVideoWallSubRenderer* first = m_subRenderers.front();
        // Succeeds only while someone still holds a reference. The extra one keeps the
        // sub-renderer alive after the lock is dropped, until Detach has run.
        if (first->TryAddRef()) {
          m_subRenderers.pop_front();
          sub = first;
          break;
        }
        // The wait gives up m_subLock, which RemoveSubRenderer needs to take the dying entry out.
        // The front is then read afresh, as the list may have changed.
        m_subLeft.Wait(m_subLock);
      }
    }
    if (sub == nullptr) break;
    // Runs without the wall's m_subLock. Sub-renderer calls take their own lock first and the
    // wall's second, so calling Detach with the list locked could deadlock. Because those calls
    // hold their lock throughout, none is still using the wall once Detach returns.
    sub->Detach();
    sub->Release();
  }

  // 4. The root window, then every queued command here, then the scene.
  Post_DestoryWnd(RootId());
  // By now the sub-renderers are detached and can post nothing more. The commands carry a raw
  // pointer to the scene, so they must all have run before it is deleted.
  DrainQueue();
  delete m_innerWndMgr;
  m_innerWndMgr = nullptr;

  // 5. The render context.
  m_renderContextWin.Release();
  m_renderContext.Release();
  Lock s(m_stateLock);
  m_bgColor = PelamColor{0, 0, 0, 0};
}

HRESULT CVideoWallRenderer::QueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return PELAM_E_POINTER;
  if (iid == IVideoWallRenderer::kIID) return GetInterface(static_cast<IVideoWallRenderer*>(this), ppv);
  if (iid == IVideoWallRendererWin::kIID) return GetInterface(static_cast<IVideoWallRendererWin*>(this), ppv);
  if (iid == IVideoWallSubRendererMap::kIID) return GetInterface(static_cast<IVideoWallSubRendererMap*>(this), ppv);
  return CTqnUnknown::QueryInterface(iid, ppv);
}

// ---- commands ----

void CVideoWallRenderer::Post(ICmd* cmd, bool coalesce) {
  ICmd* dropped = nullptr;
  {
    Lock q(m_queueLock);
    if (coalesce) {
      const InnerWndId id = cmd->GetWndId();
      for (auto it = m_cmdQueue.begin(); it != m_cmdQueue.end(); ++it) {
        ICmd* old = *it;
        if (typeid(*old) == typeid(*cmd) && old->GetWndId() == id) {
          dropped = old;
          m_cmdQueue.erase(it);
          break;
        }
      }
    }
    m_cmdQueue.push_back(cmd);
    m_queueCond.WakeAll();
  }
  delete dropped;  // releases its frame outside the lock
}

// Runs queued commands on the calling thread, so it is used only after the render thread has been
// joined. It repeats until the queue is empty, since running or deleting a command may post
// another.
void CVideoWallRenderer::DrainQueue() {
  for (;;) {
    std::list<ICmd*> local;
    {
      Lock q(m_queueLock);
      local.swap(m_cmdQueue);
    }
    if (local.empty()) return;
    for (ICmd* c : local) {
      // Without a scene, commands that act on it are deleted unrun, but their destructors still
      // release frames and buffers. Flag commands are not CBaseCmd and run regardless, because a
      // thread in Send_SetBool may be waiting for one.
      if (m_innerWndMgr || dynamic_cast<CBaseCmd*>(c) == nullptr) c->Execute();
      delete c;
    }
  }
}

void CVideoWallRenderer::Post_CreateWnd(InnerWndId parentId, InnerWndId id, const PelamRect& rect) {
  class CCmd_CreateWnd final : public CBaseCmd {
   public:
    CCmd_CreateWnd(CInnerWndMgr* m, InnerWndId id, InnerWndId parent, const PelamRect& r)
        : CBaseCmd(m, id), m_parent(parent), m_rect(r) {}
    void Execute() override { m_mgr->CreateWnd(m_parent, m_id, &m_rect, 1); }
    InnerWndId m_parent;
    PelamRect m_rect;
  };
  // Not coalesced, like the destroy command: creation and destruction must each happen, and in the
  // order posted.
  Post(new CCmd_CreateWnd(m_innerWndMgr, id, parentId, rect), false);
}

void CVideoWallRenderer::Post_DestoryWnd(InnerWndId id) {
  class CCmd_DestoryWnd final : public CBaseCmd {
   public:
    using CBaseCmd::CBaseCmd;
    void Execute() override { m_mgr->DestroyWnd(m_id); }
  };
  Post(new CCmd_DestoryWnd(m_innerWndMgr, id), false);
}

void CVideoWallRenderer::Post_MoveWnd(InnerWndId id, const PelamRect& rect) {
  class CCmd_MoveWnd final : public CBaseCmd {
   public:
    CCmd_MoveWnd(CInnerWndMgr* m, InnerWndId id, const PelamRect& r) : CBaseCmd(m, id), m_rect(r) {}
    void Execute() override { m_mgr->MoveWnd(m_id, &m_rect); }
    PelamRect m_rect;
  };
  // Only the latest rectangle matters. Three moves of window 5 posted during one pacing wait leave
  // a single command with the third rectangle.
  Post(new CCmd_MoveWnd(m_innerWndMgr, id, rect), true);
}

void CVideoWallRenderer::Post_ShowWnd(InnerWndId id, bool show) {
  class CCmd_ShowWnd final : public CBaseCmd {
   public:
    CCmd_ShowWnd(CInnerWndMgr* m, InnerWndId id, bool show) : CBaseCmd(m, id), m_show(show) {}
    void Execute() override { m_mgr->ShowWnd(m_id, m_show); }
    bool m_show;
  };
  Post(new CCmd_ShowWnd(m_innerWndMgr, id, show), true);
}

void CVideoWallRenderer::Post_SetBgClr(InnerWndId id, const PelamColor& color) {
  class CCmd_SetBgClr final : public CBaseCmd {
   public:
    CCmd_SetBgClr(CInnerWndMgr* m, InnerWndId id, const PelamColor& c) : CBaseCmd(m, id), m_color(c) {}
    void Execute() override { m_mgr->SetBgClr(m_id, m_color); }
    PelamColor m_color;
  };
  Post(new CCmd_SetBgClr(m_innerWndMgr, id, color), true);
}

namespace {
// The picture commands of both layers.
class CPicCmd : public CVideoWallRenderer::CBaseCmd {
 public:
  CPicCmd(CInnerWndMgr* m, InnerWndId id, uint32_t picId, const RenderPicDesc& d)
      : CBaseCmd(m, id), m_picId(picId), m_desc(d) {}

 protected:
  uint32_t m_picId;
  RenderPicDesc m_desc;
};
class CAddPicCmd : public CPicCmd {
 public:
  CAddPicCmd(CInnerWndMgr* m, InnerWndId id, uint32_t picId, const RenderPicDesc& d, CSimpleBuffer* b, uint32_t w,
             uint32_t h)
      : CPicCmd(m, id, picId, d), m_buffer(b), m_width(w), m_height(h) {
    // The command holds its own reference, so the poster can release the buffer right after
    // posting. The destructor gives it back whether the command ran or was skipped for lack of a
    // scene.
    if (m_buffer) m_buffer->AddRef();
  }
  ~CAddPicCmd() override {
    if (m_buffer) m_buffer->Release();
  }

 protected:
  CSimpleBuffer* m_buffer;
  uint32_t m_width, m_height;
};
}  // namespace

void CVideoWallRenderer::Post_AddBgPic(InnerWndId id, uint32_t picId, const RenderPicDesc& desc, CSimpleBuffer* buffer,
                                       uint32_t width, uint32_t height) {
  class CCmd_AddBgPic final : public CAddPicCmd {
   public:
    using CAddPicCmd::CAddPicCmd;
    void Execute() override { m_mgr->AddBgPic(m_id, m_picId, &m_desc, m_buffer, int(m_width), int(m_height)); }
  };
  // Picture commands are not coalesced. Post compares only type and window, so adding picture 2 to
  // a window would throw away a waiting command that adds picture 1.
  Post(new CCmd_AddBgPic(m_innerWndMgr, id, picId, desc, buffer, width, height), false);
}

void CVideoWallRenderer::Post_SetBgPic(InnerWndId id, uint32_t picId, const RenderPicDesc& desc) {
  class CCmd_SetBgPic final : public CPicCmd {
   public:
    using CPicCmd::CPicCmd;
    void Execute() override { m_mgr->SetBgPic(m_id, m_picId, &m_desc); }
  };
  Post(new CCmd_SetBgPic(m_innerWndMgr, id, picId, desc), false);
}

void CVideoWallRenderer::Post_DelBgPic(InnerWndId id, uint32_t picId) {
  class CCmd_DelBgPic final : public CPicCmd {
   public:
    using CPicCmd::CPicCmd;
    void Execute() override { m_mgr->DelBgPic(m_id, m_picId); }
  };
  // Deletion needs only the id; the empty description just fills the shared base class.
  Post(new CCmd_DelBgPic(m_innerWndMgr, id, picId, RenderPicDesc{}), false);
}

void CVideoWallRenderer::Post_AddFgPic(InnerWndId id, uint32_t picId, const RenderPicDesc& desc, CSimpleBuffer* buffer,
                                       uint32_t width, uint32_t height) {
  class CCmd_AddFgPic final : public CAddPicCmd {
   public:
    using CAddPicCmd::CAddPicCmd;
    void Execute() override { m_mgr->AddFgPic(m_id, m_picId, &m_desc, m_buffer, int(m_width), int(m_height)); }
  };
  Post(new CCmd_AddFgPic(m_innerWndMgr, id, picId, desc, buffer, width, height), false);
}

void CVideoWallRenderer::Post_SetFgPic(InnerWndId id, uint32_t picId, const RenderPicDesc& desc) {
  class CCmd_SetFgPic final : public CPicCmd {
   public:
    using CPicCmd::CPicCmd;
    void Execute() override { m_mgr->SetFgPic(m_id, m_picId, &m_desc); }
  };
  Post(new CCmd_SetFgPic(m_innerWndMgr, id, picId, desc), false);
}

void CVideoWallRenderer::Post_DelFgPic(InnerWndId id, uint32_t picId) {
  class CCmd_DelFgPic final : public CPicCmd {
   public:
    using CPicCmd::CPicCmd;
    void Execute() override { m_mgr->DelFgPic(m_id, m_picId); }
  };
  Post(new CCmd_DelFgPic(m_innerWndMgr, id, picId, RenderPicDesc{}), false);
}

void CVideoWallRenderer::Post_ClearVideo(InnerWndId id) {
  class CCmd_ClearVideo final : public CBaseCmd {
   public:
    using CBaseCmd::CBaseCmd;
    void Execute() override { m_mgr->ClearVideo(m_id); }
  };
  // Replaces only another waiting clear, never a frame. With frame A, clear, frame B posted in
  // turn, B drops A and queues behind the clear, so B is what shows.
  Post(new CCmd_ClearVideo(m_innerWndMgr, id), true);
}

void CVideoWallRenderer::Post_SetAspectRatio(InnerWndId id, RenderAspectRatioMode mode) {
  class CCmd_SetAspectRatio final : public CBaseCmd {
   public:
    CCmd_SetAspectRatio(CInnerWndMgr* m, InnerWndId id, RenderAspectRatioMode mode) : CBaseCmd(m, id), m_mode(mode) {}
    void Execute() override { m_mgr->SetAspectRatio(m_id, m_mode); }
    RenderAspectRatioMode m_mode;
  };
  Post(new CCmd_SetAspectRatio(m_innerWndMgr, id, mode), true);
}

void CVideoWallRenderer::Post_SetMirror(InnerWndId id, bool flipVertical, bool flipHorizontal) {
  class CCmd_SetMirror final : public CBaseCmd {
   public:
    CCmd_SetMirror(CInnerWndMgr* m, InnerWndId id, bool v, bool h) : CBaseCmd(m, id), m_v(v), m_h(h) {}
    void Execute() override { m_mgr->SetMirror(m_id, m_v, m_h); }
    bool m_v, m_h;
  };
  Post(new CCmd_SetMirror(m_innerWndMgr, id, flipVertical, flipHorizontal), true);
}

// Queues the newest frame for a window and drops one that is still waiting, so a source faster
// than the render thread does not pile up frames. The command holds a reference to the frame and
// its own copy of the extra information, since the caller's may be gone by the time it runs.
void CVideoWallRenderer::Post_SetFrame(InnerWndId id, IVideoFrame* frame, const VideoFrameExtraInfo* extra) {
  class CCmd_SetFrame final : public CBaseCmd {
   public:
    CCmd_SetFrame(CInnerWndMgr* m, InnerWndId id, IVideoFrame* f, const VideoFrameExtraInfo* e)
        : CBaseCmd(m, id), m_frame(f), m_extra(e) {
      if (m_frame) m_frame->AddRef();
    }
    ~CCmd_SetFrame() override {
      if (m_frame) m_frame->Release();
    }
    void Execute() override { m_mgr->SetFrame(m_frame, m_id, m_extra.get()); }
    IVideoFrame* m_frame;
    ExtraCopy m_extra;
  };
  Post(new CCmd_SetFrame(m_innerWndMgr, id, frame, extra), true);
}

void CVideoWallRenderer::Post_SetVAFrame(InnerWndId id, IVideoAccelFrame* frame, const VideoFrameExtraInfo* extra) {
  class CCmd_SetVAFrame final : public CBaseCmd {
   public:
    CCmd_SetVAFrame(CInnerWndMgr* m, InnerWndId id, IVideoAccelFrame* f, const VideoFrameExtraInfo* e)
        : CBaseCmd(m, id), m_frame(f), m_extra(e) {
      if (m_frame) m_frame->AddRef();
    }
    ~CCmd_SetVAFrame() override {
      if (m_frame) m_frame->Release();
    }
    void Execute() override { m_mgr->SetVAFrame(m_frame, m_id, m_extra.get()); }
    IVideoAccelFrame* m_frame;
    ExtraCopy m_extra;
  };
  // This command is a different type from the one in Post_SetFrame, so the two never replace each
  // other; if both wait, they run in posting order.
  Post(new CCmd_SetVAFrame(m_innerWndMgr, id, frame, extra), true);
}

// Changes a pause flag on the render thread without waiting for it. The command keeps a reference
// to the flag, so the flag must outlive the queue; the callers here pass members of the wall.
void CVideoWallRenderer::Post_SetBool(bool& flag, bool value) {
  class CCmd_SetBool final : public ICmd {
   public:
    CCmd_SetBool(CVideoWallRenderer* w, bool& f, bool v) : m_wall(w), m_flag(f), m_value(v) {}
    void Execute() override {
      m_flag = m_value;
      m_wall->NoteFlag(&m_flag, m_value);
    }
    InnerWndId GetWndId() override { return 0; }
    CVideoWallRenderer* m_wall;
    bool& m_flag;
    bool m_value;
  };
  // All flag commands report window 0. Coalescing would therefore let a change to one flag discard
  // a waiting change to another.
  Post(new CCmd_SetBool(this, flag, value), false);
}

// Sets a flag and waits until the render thread has done it. Commands run between draws on that
// thread, so on return no draw is in progress, and after a true none begins until the flag is
// lowered. It must not be called on the render thread, which would wait for a command only it can
// run.
void CVideoWallRenderer::Send_SetBool(bool& flag, bool value) {
  class CCmd_SetBool2 final : public ICmd {
   public:
    CCmd_SetBool2(CVideoWallRenderer* w, bool& f, bool v, Completion* done)
        : m_wall(w), m_flag(f), m_value(v), m_done(done) {}
    void Execute() override {
      m_flag = m_value;
      m_wall->NoteFlag(&m_flag, m_value);
      m_done->Signal();
    }
    InnerWndId GetWndId() override { return 0; }
    CVideoWallRenderer* m_wall;
    bool& m_flag;
    bool m_value;
    Completion* m_done;
  };
  Completion done;
  {
    Lock q(m_queueLock);
    // No render thread draws any more: the flag means nothing now.
    if (m_stopping) return;
    // Appended under the same lock as the m_stopping test. FinalRelease sets m_stopping under that
    // lock and drains later, so a command that got in is always run and its waiter released.
    m_cmdQueue.push_back(new CCmd_SetBool2(this, flag, value, &done));
    m_queueCond.WakeAll();
  }
  // The teardown runs what the stopped thread left, so this always ends.
  done.Wait();
  (void)flag;
}

// Tells the flags apart by address, not by value.
const char* CVideoWallRenderer::FlagName(const bool* flag) const {
  if (flag == &m_pauseResize) return "pauseResize";
  if (flag == &m_deviceLost) return "deviceLost";
  if (flag == &m_switchingAccel) return "switchingAccel";
  if (flag == &m_displayChanging) return "displayChanging";
  return "flag";
}

void CVideoWallRenderer::NoteFlag(const bool* flag, bool value) {
  if (m_flagObserver) m_flagObserver(FlagName(flag), value);
}

void CVideoWallRenderer::SetFlagObserverForTesting(std::function<void(const char*, bool)> observer) {
  Lock q(m_queueLock);
  m_flagObserver = std::move(observer);
}

// Counts only what still waits in the list; a batch that the render thread has already swapped out
// is not included.
size_t CVideoWallRenderer::QueuedCommandsForTesting(std::vector<InnerWndId>* ids) {
  Lock q(m_queueLock);
  if (ids) {
    ids->clear();
    for (ICmd* c : m_cmdQueue) ids->push_back(c->GetWndId());
  }
  return m_cmdQueue.size();
}

// ---- render thread ----

void CVideoWallRenderer::ThreadMain(void* self) { static_cast<CVideoWallRenderer*>(self)->RenderLoop(); }

// True when a scene exists and none of the four pause flags is up. Each flag has its own cause, so
// overlapping pauses do not cancel each other: if a resize ends while the device is lost, drawing
// stays off.
bool CVideoWallRenderer::DrawableLocked() const {
  return m_innerWndMgr != nullptr && !m_pauseResize && !m_deviceLost && !m_switchingAccel && !m_displayChanging;
}

// Each turn takes the whole queue, runs it, and draws one frame if allowed. The stop test comes
// before the queue test, so commands left at a stop stay queued for FinalRelease to run.
void CVideoWallRenderer::RenderLoop() {
  for (;;) {
    std::list<ICmd*> local;
    {
      Lock q(m_queueLock);
      for (;;) {
        if (m_stopping) return;
        if (!m_cmdQueue.empty()) break;
        // Mode 0 draws continuously and mode 1 only after Invalidate. A queued command ends the
        // wait in either mode, and the turn that runs it goes on to draw.
        const bool drawWanted = m_renderMode == 0 || (m_renderMode == 1 && m_dirty);
        if (drawWanted && DrawableLocked()) break;
        m_idleWaits.fetch_add(1);
        m_queueCond.Wait(m_queueLock);
      }
      local.swap(m_cmdQueue);
      // The mark can be cleared even if this turn ends up not drawing. A pause is lifted by a
      // queued command, and the turn that runs the last such command draws anyway.
      m_dirty = false;
    }
    for (ICmd* c : local) {
      c->Execute();
      delete c;
    }
    local.clear();

    // The pause flags change only on this thread, so the test needs no lock.
    if (!DrawableLocked()) continue;
    const uint64_t drawnAt = plat::clock::tick_ms();
    m_innerWndMgr->PreparePass(&kWallPassRect, m_renderContext.get());
    m_renderContext->BeginDraw();
    m_innerWndMgr->DrawPass(&kWallPassRect, m_renderContext.get());
    if (m_renderContext->EndDraw() != PELAM_OK) {
      // Set directly because this is already the render thread. It stops drawing until the
      // restore, which the posted message starts on the hidden window's thread, clears it through
      // RestoreTail.
      m_deviceLost = true;
      pw::post_message(m_wallHwnd, kWallMsgRestore, 0, 0);
    }
    // Pacing: the next frame no sooner than 33 ms after this one began; a stop ends the wait.
    Lock q(m_queueLock);
    m_pacingWaits.fetch_add(1);
    // Measured from the start of the draw, so drawing time counts. A frame begun at 1000 that
    // takes 10 ms waits 23 ms more, until 1033; one that takes 40 ms does not wait. New commands
    // wake the thread early, but it goes back to waiting until the deadline.
    const uint64_t deadline = drawnAt + kFrameIntervalMs;
    while (!m_stopping && plat::clock::tick_ms() < deadline) m_queueCond.WaitUntil(m_queueLock, deadline);
  }
}

// ---- hidden window ----

intptr_t CVideoWallRenderer::WndProc(pw::hwnd w, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  if (message == pw::WM_CREATE) {
    auto* cs = reinterpret_cast<pw::create_struct*>(lparam);
    pw::set_window_long_ptr(w, pw::GWLP_USERDATA, reinterpret_cast<intptr_t>(cs->create_params));
    return 0;
  }
  // Null before WM_CREATE and again after WM_DESTROY, so the cases that use the object test it
  // first.
  auto* self = reinterpret_cast<CVideoWallRenderer*>(pw::get_window_long_ptr(w, pw::GWLP_USERDATA));
  switch (message) {
    case pw::WM_DESTROY:
      pw::kill_timer(w, kRestoreTimer);
      pw::set_window_long_ptr(w, pw::GWLP_USERDATA, 0);
      return 0;
    case kWallMsgDestroy:
      pw::destroy_window(w);
      return 0;
    case kWallMsgRestore:
      if (self == nullptr) return 0;
      // Tries at once and, if the device is not ready, again every 100 ms from the timer, so the
      // window's thread is never held up by a retry loop.
      if (self->RestoreTest())
        self->RestoreTail();
      else
        pw::set_timer(w, kRestoreTimer, kRestoreRetryMs);
      return 0;
    case pw::WM_TIMER:
      if (self == nullptr || wparam != kRestoreTimer) return 0;
      if (self->RestoreTest()) {
        // Stopped before the tail so that one loss leads to one successful restore; otherwise the
        // timer would keep restoring a working device.
        pw::kill_timer(w, kRestoreTimer);
        self->RestoreTail();
      }
      return 0;
    case pw::WM_DISPLAYCHANGE:
      if (self) self->OnDisplayChange();
      return 0;
    default:
      return pw::def_window_proc(w, message, wparam, lparam);
  }
}

// Returns false if the device cannot be restored yet, leaving m_accelerated as it was. On success
// it reads the acceleration state back, as the context decides it.
bool CVideoWallRenderer::RestoreTest() {
  if (m_renderContextWin->RestoreDevice() != PELAM_OK) return false;
  int on = 0;
  m_renderContextWin->IsAccelerated(&on);
  m_accelerated.store(on);
  return true;
}

void CVideoWallRenderer::RestoreTail() {
  {
    Lock s(m_stateLock);
    RefreshAccel();
  }
  // Posted last, so the adapter data is up to date before drawing resumes. Nothing here depends on
  // the moment it resumes, so there is no need to wait.
  Post_SetBool(m_deviceLost, false);
}

void CVideoWallRenderer::OnDisplayChange() {
  // Has to be the waiting form: Recreate runs on this thread and must not overlap a draw on the
  // render thread.
  Send_SetBool(m_displayChanging, true);
  m_renderContextWin->Recreate();
  int on = 0;
  m_renderContextWin->IsAccelerated(&on);
  m_accelerated.store(on);
  {
    Lock s(m_stateLock);
    RefreshAccel();
  }
  Post_SetBool(m_displayChanging, false);
}

// Under m_stateLock.
void CVideoWallRenderer::RefreshAccel() {
  // Reset first, so that each early return below leaves the wall as not accelerated with a zero
  // adapter id, never with values from an earlier device.
  m_accelAvailable = false;
  m_adapterLuidHigh = 0;
  m_adapterLuidLow = 0;
  CTqnPtr<IRenderContextAccel> accel;
  if (!m_renderContext || QueryInterfaceAs(m_renderContext.get(), accel.Receive()) < 0 || !accel) return;
  if (accel->CheckAccel() != PELAM_OK) return;
  int high = 0;
  uint32_t low = 0;
  if (accel->GetAdapterLuid(&high, &low) < 0) return;
  m_accelAvailable = true;
  m_adapterLuidHigh = high;
  m_adapterLuidLow = low;
}

void CVideoWallRenderer::AccelTarget(uint32_t* mode, uint32_t* device) {
  Lock s(m_stateLock);
  if (m_accelAvailable) {
    *mode = ACCEL_TARGET_D3D;
    // The high half goes first and keeps its bits when made unsigned: high -1 and low 7 give
    // {0xFFFFFFFF, 7}.
    device[0] = uint32_t(m_adapterLuidHigh);
    device[1] = m_adapterLuidLow;
  } else {
    *mode = ACCEL_TARGET_NONE;
    device[0] = device[1] = 0;
  }
}

// ---- IVideoWallRenderer ----

HRESULT CVideoWallRenderer::SetRect(const PelamRect* rect) {
  if (rect == nullptr) return PELAM_E_INVALIDARG;
  // An empty size is accepted and ignored: the wall keeps its last rectangle and the context is
  // not resized to nothing.
  if (rect->width == 0 || rect->height == 0) return PELAM_OK;
  if (rect->width == m_wallRect.width && rect->height == m_wallRect.height) {
    Post_MoveWnd(RootId(), *rect);
  } else {
    // Resize runs on the caller's thread, so drawing is paused around it. The move is queued
    // before the flag is lowered, so the first frame drawn afterwards has both the new context
    // size and the new root rectangle. A change of position alone skips all this and costs one
    // command.
    Send_SetBool(m_pauseResize, true);
    Post_MoveWnd(RootId(), *rect);
    m_renderContext->Resize(rect);
    Post_SetBool(m_pauseResize, false);
  }
  m_wallRect = *rect;
  return PELAM_OK;
}

HRESULT CVideoWallRenderer::SetBgClr(const PelamColor* color) {
  if (color == nullptr) return PELAM_E_INVALIDARG;
  {
    Lock s(m_stateLock);
    m_bgColor = *color;
  }
  Post_SetBgClr(RootId(), *color);
  return PELAM_OK;
}

HRESULT CVideoWallRenderer::GetBgClr(PelamColor* color) {
  if (color == nullptr) return PELAM_E_INVALIDARG;
  Lock s(m_stateLock);
  *color = m_bgColor;
  return PELAM_OK;
}

// Reads the picture on the caller's thread, so the render thread gets a finished bitmap. Out of
// memory is passed on, any other failure becomes PELAM_E_FAIL, and every success code becomes
// PELAM_OK. A null desc is refused here, which is why callers may dereference it after success.
HRESULT CVideoWallRenderer::ReadPicture(const RenderPicDesc* desc, CSimpleBuffer** out, int32_t* width,
                                        int32_t* height) {
  if (desc == nullptr) return PELAM_E_INVALIDARG;
  const HRESULT hr = ReadPictureBitmap(m_bufferPool, desc, out, width, height);
  if (hr == PELAM_E_OUTOFMEMORY) return hr;
  return hr < 0 ? PELAM_E_FAIL : PELAM_OK;
}

HRESULT CVideoWallRenderer::AddBgPic(uint32_t picId, const RenderPicDesc* desc) {
  CSimpleBuffer* buf = nullptr;
  int32_t w = 0, h = 0;
  const HRESULT hr = ReadPicture(desc, &buf, &w, &h);
  if (hr < 0) return hr;
  Post_AddBgPic(RootId(), picId, *desc, buf, uint32_t(w), uint32_t(h));
  // The queued command took its own reference, so only the one from ReadPicture is dropped here.
  buf->Release();
  return PELAM_OK;
}

HRESULT CVideoWallRenderer::SetBgPic(uint32_t picId, const RenderPicDesc* desc) {
  if (desc == nullptr) return PELAM_E_INVALIDARG;
  Post_SetBgPic(RootId(), picId, *desc);
  return PELAM_OK;
}

HRESULT CVideoWallRenderer::DelBgPic(uint32_t picId) {
  Post_DelBgPic(RootId(), picId);
  return PELAM_OK;
}

HRESULT CVideoWallRenderer::AddFgPic(uint32_t picId, const RenderPicDesc* desc) {
  CSimpleBuffer* buf = nullptr;
  int32_t w = 0, h = 0;
  const HRESULT hr = ReadPicture(desc, &buf, &w, &h);
  if (hr < 0) return hr;
  Post_AddFgPic(RootId(), picId, *desc, buf, uint32_t(w), uint32_t(h));
  buf->Release();
  return PELAM_OK;
}

HRESULT CVideoWallRenderer::SetFgPic(uint32_t picId, const RenderPicDesc* desc) {
  if (desc == nullptr) return PELAM_E_INVALIDARG;
  Post_SetFgPic(RootId(), picId, *desc);
  return PELAM_OK;
}

HRESULT CVideoWallRenderer::DelFgPic(uint32_t picId) {
  Post_DelFgPic(RootId(), picId);
  return PELAM_OK;
}

HRESULT CVideoWallRenderer::CreateSubRenderer(IVideoWallSubRenderer** out) { return NewSubRenderer(RootId(), out); }

HRESULT CVideoWallRenderer::NewSubRenderer(InnerWndId parentId, IVideoWallSubRenderer** out) {
  if (out == nullptr) return PELAM_E_INVALIDARG;
  *out = nullptr;
  auto* sub = new (std::nothrow) CVideoWallSubRenderer(this);
  if (sub == nullptr) return PELAM_E_OUTOFMEMORY;
  // The caller's reference exists before the list shows the sub-renderer, so the teardown never
  // finds it at 0 before it was handed out.
  sub->AddRef();
  {
    Lock g(m_subLock);
    m_subRenderers.push_back(sub);
  }
  // The window starts with an empty rectangle and gets its size from a later MoveWnd. A nested
  // sub-renderer's parent had its own creation queued earlier, so the parent window is created
  // first.
  Post_CreateWnd(parentId, sub->WndId(), PelamRect{0, 0, 0, 0});
  *out = sub;
  return PELAM_OK;
}

// Drops every key for this sub-renderer, as one may be registered under several, then wakes a
// teardown that waits for the list to empty.
void CVideoWallRenderer::RemoveSubRenderer(CVideoWallSubRenderer* sub) {
  Lock g(m_subLock);
  m_subRenderers.remove(sub);
  std::erase_if(m_subKeys, [sub](const auto& entry) { return entry.second == sub; });
  m_subLeft.WakeAll();
}

// Accepts only a sub-renderer in this wall's list and a key not yet in use; an existing key is not
// overwritten, even for the same object. The pointer is only compared, never dereferenced. No
// reference is taken, so registering does not keep the sub-renderer alive.
HRESULT CVideoWallRenderer::RegisterSubRenderer(uint32_t key, IVideoWallSubRenderer* sub) {
  if (sub == nullptr) return PELAM_E_INVALIDARG;
  Lock g(m_subLock);
  if (m_subKeys.count(key) != 0) return PELAM_E_FAIL;
  for (CVideoWallSubRenderer* mine : m_subRenderers) {
    if (static_cast<IVideoWallSubRenderer*>(mine) == sub) {
      m_subKeys[key] = mine;
      return PELAM_OK;
    }
  }
  return PELAM_E_FAIL;
}

HRESULT CVideoWallRenderer::UnregisterSubRenderer(uint32_t key) {
  Lock g(m_subLock);
  return m_subKeys.erase(key) != 0 ? PELAM_OK : PELAM_E_FAIL;
}

// The reference is taken under the list's lock: a sub-renderer whose count reached 0 is still
// listed until it has left, and is not handed out.
HRESULT CVideoWallRenderer::FindSubRenderer(uint32_t key, IVideoWallSubRenderer** out) {
  if (out == nullptr) return PELAM_E_INVALIDARG;
  *out = nullptr;
  Lock g(m_subLock);
  auto it = m_subKeys.find(key);
  if (it == m_subKeys.end() || !it->second->TryAddRef()) return PELAM_E_FAIL;
  *out = it->second;
  return PELAM_OK;
}

HRESULT CVideoWallRenderer::SetRenderMode(int mode) {
  if (mode != 0 && mode != 1) return PELAM_E_INVALIDARG;
  Lock q(m_queueLock);
  const int old = m_renderMode;
  m_renderMode = mode;
  // In mode 1 the render thread may be asleep with nothing to draw and must be woken to start
  // drawing continuously. The other way round needs no wake-up, as the loop reads the mode on its
  // next turn.
  if (old == 1 && mode == 0) m_queueCond.WakeAll();
  return PELAM_OK;
}

HRESULT CVideoWallRenderer::GetRenderMode(int* mode) {
  if (mode == nullptr) return PELAM_E_INVALIDARG;
  Lock q(m_queueLock);
  *mode = m_renderMode;
  return PELAM_OK;
}

HRESULT CVideoWallRenderer::Invalidate() {
  Lock q(m_queueLock);
  // A mark rather than a counter: several calls before the next turn lead to one draw.
  m_dirty = true;
  m_queueCond.WakeAll();
  return PELAM_OK;
}

HRESULT CVideoWallRenderer::SetAccelerated(int on) {
  if (on != 0 && on != 1) return PELAM_E_INVALIDARG;
  if (on == m_accelerated.load()) return PELAM_OK;
  Send_SetBool(m_switchingAccel, true);
  m_renderContextWin->SetAccelerated(on);
  int now = 0;
  m_renderContextWin->IsAccelerated(&now);
  // Stores what the context reports, not the value asked for, so IsAccelerated shows the state
  // actually in effect.
  m_accelerated.store(now);
  {
    Lock s(m_stateLock);
    RefreshAccel();
  }
  Post_SetBool(m_switchingAccel, false);
  return PELAM_OK;
}

HRESULT CVideoWallRenderer::IsAccelerated(int* out) {
  if (out == nullptr) return PELAM_E_INVALIDARG;
  *out = m_accelerated.load();
  return PELAM_OK;
}

// ---- sub-renderer ----

HRESULT CVideoWallSubRenderer::QueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return PELAM_E_POINTER;
  if (iid == IVideoWallSubRenderer::kIID) return GetInterface(static_cast<IVideoWallSubRenderer*>(this), ppv);
  if (iid == IVideoInput::kIID) return GetInterface(static_cast<IVideoInput*>(this), ppv);
  if (iid == IVideoInputGuard::kIID) return GetInterface(static_cast<IVideoInputGuard*>(this), ppv);
  if (iid == IVideoAccelInput::kIID) return GetInterface(static_cast<IVideoAccelInput*>(this), ppv);
  return CTqnUnknown::QueryInterface(iid, ppv);
}

// Adds a reference only while the count is above 0. A failed exchange reloads c, so if the last
// reference goes in the meantime the loop ends and returns false instead of reviving a dying
// object.
bool CVideoWallSubRenderer::TryAddRef() {
  int32_t c = m_cRef.load();
  while (c > 0)
    if (m_cRef.compare_exchange_weak(c, c + 1)) return true;
  return false;
}

uint32_t CVideoWallSubRenderer::Release() {
  const int32_t left = m_cRef.fetch_sub(1) - 1;
  if (left != 0) return uint32_t(left);
  // The count stays 0 while the window goes and the list lets go, so a wall being destroyed
  // never takes this one; it waits for it to leave instead.
  {
    Lock g(m_subLock);
    if (m_wall) {
      // Posted before leaving the list. The wall's teardown continues once the list is empty, and
      // from then on the wall may no longer be used from here.
      m_wall->Post_DestoryWnd(WndId());
      m_wall->RemoveSubRenderer(this);
      m_wall = nullptr;
    }
  }
  // With the count at 1, an AddRef and Release pair during FinalRelease goes to 2 and back. From 0
  // it would fall to 0 again and start a second deletion. The lock's scope above has ended too,
  // since the lock is a member of the object being deleted.
  m_cRef.store(1);
  FinalRelease();
  delete this;
  return 0;
}

void CVideoWallSubRenderer::Detach() {
  Lock g(m_subLock);
  m_wall = nullptr;
}

// After the wall is gone, frames are dropped and the call still reports success, so a source need
// not know about the teardown.
HRESULT CVideoWallSubRenderer::Receive(IVideoFrame* frame, uint32_t, const VideoFrameExtraInfo* extra) {
  Lock g(m_subLock);
  if (m_wall) m_wall->Post_SetFrame(WndId(), frame, extra);
  return PELAM_OK;
}

HRESULT CVideoWallSubRenderer::MoveWnd(const PelamRect* rect) {
  Lock g(m_subLock);
  // Tested before the argument, so on a detached sub-renderer even a null rect returns PELAM_OK.
  // Most setters below follow the same order.
  if (m_wall == nullptr) return PELAM_OK;
  if (rect == nullptr) return PELAM_E_INVALIDARG;
  m_wall->Post_MoveWnd(WndId(), *rect);
  return PELAM_OK;
}

HRESULT CVideoWallSubRenderer::ShowWnd(bool show) {
  Lock g(m_subLock);
  if (m_wall) m_wall->Post_ShowWnd(WndId(), show);
  return PELAM_OK;
}

HRESULT CVideoWallSubRenderer::SetBgClr(const PelamColor* color) {
  Lock g(m_subLock);
  if (m_wall == nullptr) return PELAM_OK;
  if (color == nullptr) return PELAM_E_INVALIDARG;
  m_bgColor = *color;
  m_wall->Post_SetBgClr(WndId(), *color);
  return PELAM_OK;
}

HRESULT CVideoWallSubRenderer::GetBgClr(PelamColor* color) {
  if (color == nullptr) return PELAM_E_INVALIDARG;
  Lock g(m_subLock);
  // Once detached, the call succeeds but leaves the caller's value as it was.
  if (m_wall) *color = m_bgColor;
  return PELAM_OK;
}

// Shared by both layers. The lock is held while the picture is read, so the wall cannot detach
// between the read and the post; a teardown waits for the read to finish.
HRESULT CVideoWallSubRenderer::AddPic(bool foreground, uint32_t picId, const RenderPicDesc* desc) {
  Lock g(m_subLock);
  if (m_wall == nullptr) return PELAM_OK;
  CSimpleBuffer* buf = nullptr;
  int32_t w = 0, h = 0;
  const HRESULT hr = m_wall->ReadPicture(desc, &buf, &w, &h);
  if (hr < 0) return hr;
  if (foreground)
    m_wall->Post_AddFgPic(WndId(), picId, *desc, buf, uint32_t(w), uint32_t(h));
  else
    m_wall->Post_AddBgPic(WndId(), picId, *desc, buf, uint32_t(w), uint32_t(h));
  buf->Release();
  return PELAM_OK;
}

HRESULT CVideoWallSubRenderer::AddBgPic(uint32_t picId, const RenderPicDesc* desc) { return AddPic(false, picId, desc); }
HRESULT CVideoWallSubRenderer::AddFgPic(uint32_t picId, const RenderPicDesc* desc) { return AddPic(true, picId, desc); }

HRESULT CVideoWallSubRenderer::SetBgPic(uint32_t picId, const RenderPicDesc* desc) {
  Lock g(m_subLock);
  if (m_wall == nullptr) return PELAM_OK;
  if (desc == nullptr) return PELAM_E_INVALIDARG;
  m_wall->Post_SetBgPic(WndId(), picId, *desc);
  return PELAM_OK;
}

HRESULT CVideoWallSubRenderer::SetFgPic(uint32_t picId, const RenderPicDesc* desc) {
  Lock g(m_subLock);
  if (m_wall == nullptr) return PELAM_OK;
  if (desc == nullptr) return PELAM_E_INVALIDARG;
  m_wall->Post_SetFgPic(WndId(), picId, *desc);
  return PELAM_OK;
}

HRESULT CVideoWallSubRenderer::DelBgPic(uint32_t picId) {
  Lock g(m_subLock);
  if (m_wall) m_wall->Post_DelBgPic(WndId(), picId);
  return PELAM_OK;
}

HRESULT CVideoWallSubRenderer::DelFgPic(uint32_t picId) {
  Lock g(m_subLock);
  if (m_wall) m_wall->Post_DelFgPic(WndId(), picId);
  return PELAM_OK;
}

HRESULT CVideoWallSubRenderer::SetAspectRatio(RenderAspectRatioMode mode) {
  Lock g(m_subLock);
  if (m_wall == nullptr) return PELAM_OK;
  // Modes outside kAspectStretch to kAspectFill are refused before anything is stored, so
  // GetAspectRatio returns only values that passed this check or the initial one.
  if (mode < kAspectStretch || mode > kAspectFill) return PELAM_E_INVALIDARG;
  m_aspect = mode;
  m_wall->Post_SetAspectRatio(WndId(), mode);
  return PELAM_OK;
}

HRESULT CVideoWallSubRenderer::GetAspectRatio(RenderAspectRatioMode* mode) {
  if (mode == nullptr) return PELAM_E_INVALIDARG;
  Lock g(m_subLock);
  if (m_wall) *mode = m_aspect;
  return PELAM_OK;
}

HRESULT CVideoWallSubRenderer::SetMirror(bool flipVertical, bool flipHorizontal) {
  Lock g(m_subLock);
  if (m_wall == nullptr) return PELAM_OK;
  m_flipVertical = flipVertical;
  m_flipHorizontal = flipHorizontal;
  m_wall->Post_SetMirror(WndId(), flipVertical, flipHorizontal);
  return PELAM_OK;
}

HRESULT CVideoWallSubRenderer::GetMirror(bool* flipVertical, bool* flipHorizontal) {
  Lock g(m_subLock);
  if (m_wall == nullptr) return PELAM_OK;
  // Either pointer may be null if the caller wants only one of the two values.
  if (flipVertical) *flipVertical = m_flipVertical;
  if (flipHorizontal) *flipHorizontal = m_flipHorizontal;
  return PELAM_OK;
}

HRESULT CVideoWallSubRenderer::ClearVideo() {
  Lock g(m_subLock);
  if (m_wall) m_wall->Post_ClearVideo(WndId());
  return PELAM_OK;
}

HRESULT CVideoWallSubRenderer::CreateSubRenderer(IVideoWallSubRenderer** out) {
  if (out == nullptr) return PELAM_E_INVALIDARG;
  *out = nullptr;
  Lock g(m_subLock);
  // Unlike the setters, this fails once detached, because there is no wall to own the new object
  // and *out stays null.
  if (m_wall == nullptr) return PELAM_E_FAIL;
  return m_wall->NewSubRenderer(WndId(), out);
}

HRESULT CVideoWallSubRenderer::GetAccelTarget(uint32_t* mode, uint32_t* device) {
  if (mode == nullptr || device == nullptr) return PELAM_E_INVALIDARG;
  Lock g(m_subLock);
  if (m_wall == nullptr) {
    *mode = ACCEL_TARGET_NO_PREFERENCE;
    device[0] = device[1] = 0;
    return PELAM_OK;
  }
  m_wall->AccelTarget(mode, device);
  return PELAM_OK;
}

HRESULT CVideoWallSubRenderer::ReceiveAccel(IVideoAccelFrame* frame, uint32_t, const VideoFrameExtraInfo* extra) {
  Lock g(m_subLock);
  if (m_wall == nullptr) return PELAM_OK;
  // Checked on the caller's thread, so a bad frame is reported to its sender and never reaches the
  // queue.
  if (!IsValidAccelFrame(frame)) return PELAM_E_INVALIDARG;
  m_wall->Post_SetVAFrame(WndId(), frame, extra);
  return PELAM_OK;
}

}  // namespace Pelam
