/*
 * Shows a shared screen in a child window and, in mode 2, sends the viewer's mouse and keyboard
 * input to the capture engine. Delivered frames and cursors are copied into pooled buffers, handed
 * to an inner window manager and marked pending; RenderWhenDue then draws on the window's thread
 * or, from another thread, invalidates the window so that WM_PAINT draws. Scrolling, the
 * annotation viewport and mouse mapping take their rectangles from that manager. One re-entrant
 * lock guards the caches, the mode and the manager. Start builds everything and Teardown undoes
 * it, even after a partial Start.
 */
#include "media/share/as_view.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "media/base/buffer_pool.h"
#include "media/base/video_process.h"
#include "media/engine/bitmap_helpers.h"
#include "media/engine/module_manager.h"
#include "media/render/inner_wnd.h"
#include "media/render/render_context_win.h"
#include "media/render/render_formats.h"
#include "media/share/as_annoter.h"
#include "media/share/as_control_translater.h"
#include "media/share/video_share_present.h"
#include "platform/capture/screen/dwx_engine.h"
#include "platform/sync/sync.h"
#include "platform/win/gdi.h"

namespace Pelam {
namespace {

namespace pw = plat::win;
using ViewLock = std::lock_guard<plat::sync::critical_section>;

constexpr uint32_t kViewRemoteCommand = 48;
// The share of the window's width or height kept free on each side of the followed pointer: about
// 120 pixels in a window 800 wide.
constexpr float kFollowMargin = 0.15f;
const wchar_t kViewProp[] = L"orva_as_view_prop_pelam";

// The bytes a frame of a delivered format needs, in 64 bits; 0 for a kind the view does not take.
uint64_t FrameBytes(uint32_t kind, uint64_t w, uint64_t h) {
  switch (kind) {
    // Kind 1 is 4:2:0, a full luma plane and two quarter-size chroma planes: 1920x1080 needs
    // 3,110,400 bytes.
    case 1: return w * h * 3 / 2;
    case 2: return 4 * w * h;
    case 3:
    // Three bytes a pixel; Snapshot reads kind 6 as three full-size planes.
    case 6: return 3 * w * h;
    default: return 0;
  }
}

// Negative sizes count as empty too. Callers use this before they divide by a rectangle's width.
bool Empty(const PelamRect& r) { return r.width <= 0 || r.height <= 0; }

// Rows of 1-bit pixels re-laid from one row size to another (16-bit word rows for GDI bitmaps).
void CopyBitRows(const uint8_t* src, size_t srcRow, uint8_t* dst, size_t dstRow, int32_t rows) {
  // Only the shorter row is copied, as the rest is padding. A 16-pixel row takes 4 bytes when
  // padded to 32 bits but 2 bytes in GDI's word rows.
  const size_t n = std::min(srcRow, dstRow);
  for (int32_t y = 0; y < rows; ++y) std::memcpy(dst + size_t(y) * dstRow, src + size_t(y) * srcRow, n);
}

// One object stands behind all these faces. The engine's sink faces are handed out as plain
// pointers without counting, so the viewer has to be stopped and released before this object's
// memory goes.
class CASView final : public CTqnUnknown,
                      public IASView,
                      public IASViewExtension,
                      public IASControl,
                      public IASViewWin,
                      public IASInputGuard,
                      public IASSnapshot,
                      public CASAnnoter,
                      public CVideoProcess,
                      public dwx_sharing_sink,
                      public dwx_remote_control_sink,
                      public CVideoSharePresent,
                      public ICustomizedDrawToCallback {
 public:
  CASView() = default;
  ~CASView() override;
  PELAM_DECLARE_TQN_UNKNOWN()
  HRESULT QueryInterface(REFIID iid, void** ppv) override;

  bool Start(pw::hwnd parent, uint32_t viewValue);

  // IASInput
  HRESULT DeliverCursor(uint32_t cursorId, const CursorImage* image, const PelamSize* drawnSize,
                        const PelamPoint* position, uint32_t timeMs) override;
  HRESULT Deliver(uint32_t frameId, const uint8_t* data, uint32_t length, const VideoFormat* format,
                  const PelamRect* visible, const PelamRect* changed, uint32_t changedCount,
                  const PelamPoint* cursorSpace, uint32_t timeMs) override;
  // IASView
  HRESULT AddPicture(uint32_t id, const ASViewPicture* picture) override;
  HRESULT RemovePicture(uint32_t id) override;
  HRESULT GetPicture(uint32_t id, ASViewPicture* picture) override;
  HRESULT Clear() override;
  // Hands the view's own lock to the caller across calls. Until the matching Unlock on the same
  // thread, deliveries and window messages that need the lock wait on other threads.
  HRESULT Lock() override {
    m_lock.lock();
    return PELAM_OK;
  }
  HRESULT Unlock() override {
    m_lock.unlock();
    return PELAM_OK;
  }
  HRESULT Render() override;
  HRESULT SetWindowValue(uint32_t value) override;
  HRESULT GetWindowValue(uint32_t* value) override;
  HRESULT SetPosition(int32_t x, int32_t y, int32_t width, int32_t height) override;
  HRESULT SetAlignment(int32_t horizontal, int32_t vertical) override;
  HRESULT GetScaleState(int32_t* mode, float* factor) override;
  HRESULT GetFrameSize(int32_t* width, int32_t* height) override;
  HRESULT SetScrollPosition(int32_t x, int32_t y) override;
  HRESULT GetScrollPosition(int32_t* x, int32_t* y) override;
  HRESULT SetScale(float factor) override;
  HRESULT GetScale(float* factor) override;
  HRESULT SetFollowPointer(bool on) override;
  HRESULT SetWindowOption(uint32_t option) override;
  // IASViewExtension
  HRESULT SetMode(uint32_t mode) override;
  HRESULT GetMode(uint32_t* mode) override;
  // IASControl
  HRESULT SetControlOption(uint32_t value) override;
  HRESULT SendCommand(uint32_t a, uint32_t b) override;
  HRESULT SetRemoteOption(uint32_t value) override;
  HRESULT SetEventSink(IASControlSink* sink) override;
  // IASViewWin
  HRESULT Refresh() override;
  HRESULT Focus() override;
  HRESULT SetDrawMode(int32_t mode) override;
  HRESULT IsAccelerated(int32_t* accelerated) override;
  // IASInputGuard
  HRESULT OnConnect() override { return m_guard.OnConnect(); }
  HRESULT OnDisconnect() override { return m_guard.OnDisconnect(); }
  // IASSnapshot
  HRESULT Snapshot(bool withCursor, pw::hbitmap* bitmap) override;
  // ICustomizedDrawToCallback: the presentation rectangle of a frame in the window.
  void OnAsLayout(const int contentSize[2], const int windowSize[2], PelamRect* dst) override;
  // CASAnnoter: the annotation's viewport from the share window's geometry.
  void RefreshViewport() override;

  // The engine's sinks live as long as the view: they count nothing.
  int32_t add_ref() override { return 1; }
  int32_t release() override { return 1; }
  int32_t query(uint32_t number, void** out) override;
  int32_t on_sharing_event(int32_t, int32_t, const void*) override { return 0; }
  int32_t on_input(uint32_t a, uint32_t b, uint32_t c) override;
  int32_t on_state(uint32_t, uint32_t) override { return 0; }

  static intptr_t WndProc(pw::hwnd w, uint32_t message, uintptr_t wparam, intptr_t lparam);

 private:
  // Leaves handled false when the message should still go to the default window procedure.
  intptr_t HandleMessage(uint32_t message, uintptr_t wparam, intptr_t lparam, bool* handled);
  bool HandleInput(uint32_t message, uintptr_t wparam, intptr_t lparam);
  // The view's address serves as the id of its single inner window in the manager.
  InnerWndId Key() const { return reinterpret_cast<InnerWndId>(this); }
  bool HasFrame() const { return m_pFrameBuf != nullptr; }
  // Everything below runs with the view lock held.
  void RenderWhenDue();
  void DropFrameCache();
  void DropCursorCache();
  bool CacheCursor(uint32_t shape, const CursorImage& image);
  PelamRect PointerRect() const;
  void HandPointerToWindow();
  void ScrollToPointer();
  void UpdateWindowCursor();
  void EnterSystemCursor();
  void LeaveSystemCursor();
  pw::hcursor CursorIcon();
  void DestroyCursorIcon();
  bool StartRemoteControl();
  void StopRemoteControl();
  void FillMessage(dwx_input_message* m, uint32_t message, uintptr_t wparam, intptr_t lparam) const;
  void Teardown();

  // Has to be re-entrant: SetPosition calls RefreshViewport, which locks again, and set_focus
  // inside SetMode makes Windows call WndProc on the same thread before it returns.
  plat::sync::critical_section m_lock{0};
  CASInputGuard m_guard;

  pw::hwnd m_hwnd = 0;
  // The thread that created the window. RenderWhenDue draws on this thread only.
  uint32_t m_threadId = 0;
  bool m_classRegistered = false;
  std::wstring m_className;

  CCaptureLib* m_pModule = nullptr;
  dwx_viewer* m_pViewer = nullptr;
  dwx_viewer_remote_control* m_pRemote = nullptr;
  // Borrowed: the view neither takes nor releases a reference.
  IASControlSink* m_pEventSink = nullptr;

  uint32_t m_viewValue = 0;
  uint32_t m_controlOption = 0;
  // Read when remote control starts, which is why SetRemoteOption restarts a running session.
  uint32_t m_remoteOption = 0;

  IRenderContext* m_pContext = nullptr;
  // A second interface of the object in m_pContext with a reference of its own; Teardown releases
  // both.
  IRenderContextWin* m_pContextWin = nullptr;
  CInnerWndMgr* m_pWndMgr = nullptr;
  // The drawing area in client coordinates, so x and y stay 0. Its sides are at least 1: Start
  // raises them and SetPosition ignores empty sizes.
  PelamRect m_rect{0, 0, 0, 0};

  // Cursor cache: the description with its planes in one pooled buffer (mask, then colour).
  bool m_hasCursor = false;
  // The sender's id of the cached cursor, compared in DeliverCursor to tell whether a new image
  // must be copied.
  uint32_t m_cursorShape = 0;
  // After CacheCursor its mask and colour pointers lead into m_pCursorBuf, not into the caller's
  // memory, so the two must be dropped together.
  CursorImage m_cursor{};
  CSimpleBuffer* m_pCursorBuf = nullptr;
  // The size the sender draws the cursor at. It may differ from the image's size, and PointerRect
  // scales the hot spot by the ratio.
  PelamSize m_cursorDisplay{0, 0};
  PelamPoint m_cursorPos{0, 0};

  // Frame cache.
  uint32_t m_frameValue = 0;
  CSimpleBuffer* m_pFrameBuf = nullptr;
  VideoFormat m_format{};
  // The visible part of the frame, in frame pixels; Deliver accepts it only when it lies wholly
  // inside.
  PelamRect m_area{0, 0, 0, 0};
  // The size of the sender's screen, the space in which cursor positions arrive. It may differ
  // from the frame's size when the picture was scaled.
  PelamPoint m_senderScreen{0, 0};

  // True while the remote pointer is shown as the window's own cursor instead of being drawn into
  // the picture.
  bool m_systemCursor = false;
  pw::hcursor m_cursorIcon = nullptr;
  // The cursor id m_cursorIcon was made from; a different m_cursorShape means the icon is out of
  // date.
  uint32_t m_iconShape = 0;

  bool m_followPointer = false;
  // The pointer position ScrollToPointer last handled. INT32_MIN marks none, so the first delivery
  // after a reset is examined.
  PelamPoint m_lastCheck{INT32_MIN, INT32_MIN};

  // 0 leaves the window disabled, 1 enables it for local input, 2 enables it with remote control.
  uint32_t m_mode = 0;

  // The pools are members, so they are destroyed after the destructor's body; Teardown has
  // released the cached frame and cursor buffers by then.
  CSimpleBufferPoolMostSharing m_picturePool{16};
  CSimpleBufferPoolMostSharing m_framePool{16};
  CSimpleBufferPoolMostSharing m_cursorPool{16};
};

CASView::~CASView() { Teardown(); }

HRESULT CASView::QueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return PELAM_E_POINTER;
  if (iid == IASView::kIID) return GetInterface(static_cast<IASView*>(this), ppv);
  if (iid == IASViewExtension::kIID) return GetInterface(static_cast<IASViewExtension*>(this), ppv);
  if (iid == IASAnnoter::kIID) return GetInterface(static_cast<IASAnnoter*>(this), ppv);
  if (iid == IASControl::kIID) return GetInterface(static_cast<IASControl*>(this), ppv);
  if (iid == IASViewWin::kIID) return GetInterface(static_cast<IASViewWin*>(this), ppv);
  if (iid == IASSnapshot::kIID) return GetInterface(static_cast<IASSnapshot*>(this), ppv);
  // IASInput is a base of IASView, so the cast goes through that face to choose one definite
  // subobject.
  if (iid == IASInput::kIID) return GetInterface(static_cast<IASInput*>(static_cast<IASView*>(this)), ppv);
  if (iid == IASInputGuard::kIID) return GetInterface(static_cast<IASInputGuard*>(this), ppv);
  return CTqnUnknown::QueryInterface(iid, ppv);
}

// Lets the engine ask for the view's other sink faces by number. The pointer is not counted, both
// sharing numbers give the same face, and an unknown number clears the output.
int32_t CASView::query(uint32_t number, void** out) {
  if (out == nullptr) return -1;
  switch (number) {
    case kDwxSinkSharing:
    case kDwxSinkSharing2:
      *out = static_cast<dwx_sharing_sink*>(this);
      return 0;
    case kDwxSinkAnnotation:
      *out = static_cast<dwx_annotation_sink*>(this);
      return 0;
    case kDwxSinkRemoteControl:
      *out = static_cast<dwx_remote_control_sink*>(this);
      return 0;
    default:
      *out = nullptr;
      return -1;
  }
}

int32_t CASView::on_input(uint32_t a, uint32_t b, uint32_t c) {
  IASControlSink* sink;
  {
    ViewLock g(m_lock);
    // The sink is copied under the lock and called after it is let go, so a slow sink does not
    // hold up frame delivery or painting.
    sink = m_pEventSink;
  }
  if (sink != nullptr) sink->OnControlInput(a, b, c);
  return 0;
}

// ---- creation and teardown ----

bool CASView::Start(pw::hwnd parent, uint32_t viewValue) {
  // Each step that fails returns at once and leaves the clean-up to Teardown, which tests every
  // piece before undoing it. New steps need a matching test there.
  if (!pw::is_window(parent)) return false;
  m_viewValue = viewValue;
  m_pModule = CModuleManager::Instance().AcquireCapture();
  if (m_pModule == nullptr || m_pModule->dwx_create_viewer == nullptr) return false;
  auto create = reinterpret_cast<dwx_create_viewer_fn>(m_pModule->dwx_create_viewer);
  if (create(&m_pViewer) != 0 || m_pViewer == nullptr) {
    // Cleared because Teardown would call stop on whatever pointer a failed creation left behind.
    m_pViewer = nullptr;
    return false;
  }
  // The engine receives the sharing face here; query gives out the annotation and remote-control
  // faces of the same object.
  const dwx_init_record init{20, static_cast<dwx_sharing_sink*>(this), 0, 0, kDwxEngineTag};
  if (m_pViewer->initialize(&init) != 0) return false;
  const dwx_viewer_record second{8, kDwxViewerTag};
  if (m_pViewer->configure(&second) != 0) return false;
  // The annoter works under the view's lock rather than one of its own, which keeps annotation
  // calls and frame changes apart.
  CASAnnoter::Init(&m_lock, m_pViewer);

  wchar_t name[64];
  // The object's address makes the class name unique among live views in the process, so each view
  // can unregister its class without touching another's.
  std::swprintf(name, 64, L"CASView_0x%p", static_cast<void*>(this));
  m_className = name;
  pw::wnd_class wc;
  wc.style = pw::CS_DBLCLKS | pw::CS_HREDRAW | pw::CS_VREDRAW;
  wc.proc = &CASView::WndProc;
  wc.class_name = m_className;
  wc.cursor = pw::load_arrow_cursor();
  if (pw::register_class(wc) == 0) return false;
  m_classRegistered = true;
  // Created disabled to match m_mode 0, and with no size until SetPosition. The last argument
  // carries the view to WM_CREATE, where WndProc stores it.
  m_hwnd = pw::create_window_ex(pw::WS_EX_LEFT, m_className, L"",
                                pw::WS_CHILD | pw::WS_VISIBLE | pw::WS_DISABLED, 0, 0, 0, 0, parent, nullptr, this);
  if (m_hwnd == 0) return false;
  m_threadId = pw::current_thread_id();

  pw::rect client;
  pw::get_client_rect(m_hwnd, &client);
  // The fresh window is 0x0, so the rectangle starts as 1x1 and the render context is not created
  // with an empty size.
  m_rect = PelamRect{0, 0, std::max(client.right - client.left, 1), std::max(client.bottom - client.top, 1)};
  if (CreateRenderContextWin(m_hwnd, &m_rect, false, &m_pContext) < 0 || m_pContext == nullptr) return false;
  if (QueryInterfaceAs(m_pContext, &m_pContextWin) < 0 || m_pContextWin == nullptr) return false;
  m_pWndMgr = CreateInnerWndMgr();
  if (m_pWndMgr == nullptr || !m_pWndMgr->CreateWnd(0, Key(), &m_rect, 2)) return false;
  // From here the manager asks OnAsLayout where to place a frame inside the window.
  m_pWndMgr->SetAsLayoutSink(Key(), static_cast<ICustomizedDrawToCallback*>(this));
  return true;
}

// The drawing objects go first and under the lock, so a call that gets the lock afterwards finds a
// null manager and does nothing or fails. The window, its class, the engine and the module follow
// without the lock.
void CASView::Teardown() {
  {
    ViewLock g(m_lock);
    if (m_pWndMgr != nullptr) {
      m_pWndMgr->DestroyWnd(Key());
      delete m_pWndMgr;
      m_pWndMgr = nullptr;
    }
    if (m_pContextWin != nullptr) m_pContextWin->Release();
    m_pContextWin = nullptr;
    if (m_pContext != nullptr) m_pContext->Release();
    m_pContext = nullptr;
    // Comes before the viewer's release below, because the remote-control object was obtained from
    // that viewer.
    StopRemoteControl();
    CASAnnoter::Drop();
    DropFrameCache();
    DropCursorCache();
    CVideoProcess::Reset();
  }
  if (m_hwnd != 0) {
    if (pw::get_capture() == m_hwnd) pw::release_capture();
    // The window forgets the view first: a view released on another thread leaves the window to
    // close itself on its own thread.
    pw::set_window_long_ptr(m_hwnd, pw::GWLP_USERDATA, 0);
    // DestroyWindow works only on the thread that created the window. Elsewhere the posted
    // WM_CLOSE reaches def_window_proc, since the stored view is already 0, and that destroys the
    // window.
    if (!pw::destroy_window(m_hwnd)) pw::post_message(m_hwnd, pw::WM_CLOSE, 0, 0);
    m_hwnd = 0;
  }
  if (m_classRegistered) pw::unregister_class(m_className, nullptr);
  m_classRegistered = false;
  DestroyCursorIcon();
  if (m_pViewer != nullptr) {
    // The engine holds uncounted pointers to this object's sinks, so it is stopped and
    // uninitialized before the viewer is released.
    m_pViewer->stop();
    m_pViewer->uninitialize();
    m_pViewer->release();
    m_pViewer = nullptr;
  }
  // Comes after the viewer's release, because the viewer was made by a function of this module and
  // may still need its code until then.
  if (m_pModule != nullptr) CModuleManager::Instance().ReleaseCapture(m_pModule);
  m_pModule = nullptr;
}

// ---- caches ----

void CASView::DropFrameCache() {
  if (m_pFrameBuf != nullptr) m_pFrameBuf->Release();
  m_pFrameBuf = nullptr;
  m_frameValue = 0;
  m_format = VideoFormat{};
  // Deliver accepts only non-empty areas, so this empty one makes the next frame count as new
  // geometry. m_senderScreen is left as it was.
  m_area = PelamRect{0, 0, 0, 0};
}

void CASView::DropCursorCache() {
  if (m_pCursorBuf != nullptr) m_pCursorBuf->Release();
  m_pCursorBuf = nullptr;
  m_hasCursor = false;
  // Also clears the plane pointers, which would otherwise lead into the released buffer.
  m_cursor = CursorImage{};
}

bool CASView::CacheCursor(uint32_t shape, const CursorImage& image) {
  // Summed in 64 bits so that two large lengths cannot wrap to a small total and pass the test.
  const uint64_t total = uint64_t(image.maskLength) + image.colorLength;
  if (total == 0 || total > UINT32_MAX) return false;
  CSimpleBuffer* buf = m_cursorPool.Alloc(uint32_t(total));
  if (buf == nullptr) return false;
  std::memcpy(buf->Data(), image.mask, image.maskLength);
  std::memcpy(buf->Data() + image.maskLength, image.color, image.colorLength);
  buf->SetLength(uint32_t(total));
  // The old cursor is dropped only once the new buffer is filled, so a failed allocation leaves
  // the previous pointer in place.
  DropCursorCache();
  m_pCursorBuf = buf;
  m_cursor = image;
  // The copied description still holds the caller's pointers; they are turned to the pooled copy,
  // where the colour plane follows the mask.
  m_cursor.mask = buf->Data();
  m_cursor.color = buf->Data() + image.maskLength;
  m_cursorShape = shape;
  m_hasCursor = true;
  return true;
}

// The drawn pointer in frame coordinates: the hot spot taken off the position in the display
// size, then from the sender's screen to the frame.
PelamRect CASView::PointerRect() const {
  // For a 32x32 image drawn at 64x64 with hot spot (8, 8) at (500, 300), the corner is (484, 284).
  // On a 1920x1080 screen sent as a 960x540 frame this gives x 242, y 142 and a size of 32x32.
  const double dw = m_cursorDisplay.width, dh = m_cursorDisplay.height;
  double x = double(m_cursorPos.x) - double(m_cursor.hotX) * dw / double(std::max(m_cursor.width, 1));
  double y = double(m_cursorPos.y) - double(m_cursor.hotY) * dh / double(std::max(m_cursor.height, 1));
  double w = dw, h = dh;
  // Without a known screen or frame size the result stays in the sender's coordinates instead of
  // dividing by zero.
  if (m_senderScreen.x > 0 && m_senderScreen.y > 0 && m_format.width > 0 && m_format.height > 0) {
    const double fx = double(m_format.width) / double(m_senderScreen.x);
    const double fy = double(m_format.height) / double(m_senderScreen.y);
    // The fraction is cut off before scaling, so the corner is a whole pixel of the sender's
    // screen first.
    x = double(int32_t(x)) * fx;
    y = double(int32_t(y)) * fy;
    w *= fx;
    h *= fy;
  }
  return PelamRect{int32_t(x), int32_t(y), int32_t(w), int32_t(h)};
}

void CASView::HandPointerToWindow() {
  if (!m_hasCursor || m_pWndMgr == nullptr) return;
  const int size[2] = {m_cursor.width, m_cursor.height};
  // One-bit planes have rows padded to 32 bits, so a width of 40 gives 8 bytes; other depths use
  // the delivered stride.
  const int stride = m_cursor.bitsPerPixel == 1 ? ((m_cursor.width + 31) / 32) * 4 : m_cursor.stride;
  m_pWndMgr->SetAsCursor(Key(), int(m_cursorShape), m_pCursorBuf, size, stride, m_cursor.bitsPerPixel,
                         int(m_cursor.maskLength));
  // The position depends on the frame's size, so it waits for a frame; Deliver sets it when one
  // arrives.
  if (HasFrame()) m_pWndMgr->SetAsCursorPos(Key(), PointerRect());
}

// ---- IASInput ----

HRESULT CASView::DeliverCursor(uint32_t cursorId, const CursorImage* image, const PelamSize* drawnSize,
                               const PelamPoint* position, uint32_t) {
  if (!IsValidCursorImage(image) || drawnSize == nullptr || position == nullptr) return PELAM_E_FAIL;
  ViewLock g(m_lock);
  if (m_pWndMgr == nullptr) return PELAM_E_FAIL;
  // A repeated id is taken to mean the same picture: its image is validated but not copied again,
  // and only size and position are updated.
  if (!m_hasCursor || cursorId != m_cursorShape) {
    if (!CacheCursor(cursorId, *image)) return PELAM_E_FAIL;
  }
  m_cursorDisplay = *drawnSize;
  m_cursorPos = *position;
  if (m_systemCursor) {
    // The pointer is the window's own cursor: nothing is drawn.
    if (HasFrame()) {
      ScrollToPointer();
      // The cursor has to be set on the window's thread, and this call may run on another, so the
      // change is posted. It is needed only when the icon does not match the current shape.
      if (m_cursorIcon == nullptr || m_iconShape != m_cursorShape)
        pw::post_message(m_hwnd, kASViewUpdateCursor, 0, 0);
    }
    return PELAM_OK;
  }
  HandPointerToWindow();
  if (HasFrame()) {
    ScrollToPointer();
    m_pContextWin->MarkFramePending();
    RenderWhenDue();
  }
  return PELAM_OK;
}

HRESULT CASView::Deliver(uint32_t frameId, const uint8_t* data, uint32_t length, const VideoFormat* format,
                         const PelamRect* visible, const PelamRect* changed, uint32_t changedCount,
                         const PelamPoint* cursorSpace, uint32_t) {
  if (data == nullptr || length == 0 || format == nullptr || visible == nullptr || cursorSpace == nullptr ||
      (changedCount != 0 && changed == nullptr))
    return PELAM_E_INVALIDARG;
  const uint64_t fw = format->width, fh = format->height;
  if (fw == 0 || fh == 0 || format->colorSpace >= 2) return PELAM_E_INVALIDARG;
  const uint32_t kind = format->format;
  if (kind != 1 && kind != 2 && kind != 3 && kind != 6) return PELAM_E_INVALIDARG;
  // Chroma planes have half the width and half the height, so both must be even; the OR tests the
  // low bit of both at once.
  if (kind == 1 && ((fw | fh) & 1) != 0) return PELAM_E_INVALIDARG;
  if (visible->x < 0 || visible->y < 0 || uint64_t(visible->x) > fw || uint64_t(visible->y) > fh)
    return PELAM_E_INVALIDARG;
  if (visible->width <= 0 || visible->height <= 0 || uint64_t(visible->width) > fw ||
      uint64_t(visible->height) > fh)
    return PELAM_E_INVALIDARG;
  // The frame comes from a remote sender: a rectangle reaching past it, or data shorter than its
  // format needs, is refused rather than read.
  if (uint64_t(visible->x) + uint64_t(visible->width) > fw || uint64_t(visible->y) + uint64_t(visible->height) > fh)
    return PELAM_E_INVALIDARG;
  if (uint64_t(length) < FrameBytes(kind, fw, fh)) return PELAM_E_INVALIDARG;
  // Limits the rectangle list copied below to 1,048,576 entries.
  if (changedCount > (1u << 20)) return PELAM_E_INVALIDARG;

  ViewLock g(m_lock);
  if (m_pWndMgr == nullptr) return PELAM_E_FAIL;
  if (m_format.width != format->width || m_format.height != format->height || m_format.format != format->format)
    DropFrameCache();
  // The same frame id and length with no changed rectangles means the pixels are already cached.
  // Only the visible area, colour space or screen size may be new, so the copy is skipped.
  const bool reuse = m_pFrameBuf != nullptr && frameId == m_frameValue && changedCount == 0 &&
                     m_pFrameBuf->Length() == length;
  if (!reuse) {
    // New pixels go into a fresh buffer instead of over the old one, which the window manager was
    // given earlier. The old buffer is released only after the copy.
    CSimpleBuffer* buf = m_framePool.Alloc(length);
    if (buf == nullptr) return PELAM_E_OUTOFMEMORY;
    std::memcpy(buf->Data(), data, length);
    buf->SetLength(length);
    if (m_pFrameBuf != nullptr) m_pFrameBuf->Release();
    m_pFrameBuf = buf;
    m_frameValue = frameId;
  }
  // Compared before the members are overwritten below. A change of the area's position alone does
  // not count, only of its size or the sender's screen.
  const bool geometry = m_senderScreen.x != cursorSpace->x || m_senderScreen.y != cursorSpace->y ||
                        m_area.width != visible->width || m_area.height != visible->height;
  m_format = *format;
  m_area = *visible;
  m_senderScreen = *cursorSpace;
  // The order is format, colour space, width, height; GetFrameSize and Snapshot read the same four
  // places back.
  const int fmt[4] = {int(format->format), int(format->colorSpace), int(format->width), int(format->height)};
  std::vector<PelamRect> dirty(changed, changed + changedCount);
  const HRESULT hr = m_pWndMgr->SetAsFrame(Key(), int(frameId), m_pFrameBuf, fmt, visible,
                                           dirty.empty() ? nullptr : dirty.data(), int(changedCount));
  if (hr < 0) return hr;
  // PointerRect scales by the frame's size, so a new frame can move the drawn pointer even when
  // the sender's pointer stood still.
  if (!m_systemCursor && m_hasCursor) m_pWndMgr->SetAsCursorPos(Key(), PointerRect());
  m_pContextWin->MarkFramePending();
  RenderWhenDue();
  if (geometry) {
    // Posted rather than sent, so the delivering thread does not wait for the window's thread
    // while it holds the lock.
    pw::post_message(m_hwnd, pw::WM_APP, 0, 0);
    if (HasAnnotationObject()) RefreshViewport();
  }
  return PELAM_OK;
}

// ---- rendering ----

void CASView::RenderWhenDue() {
  if (m_pContextWin == nullptr || m_pWndMgr == nullptr) return;
  // Starts at a value that does not draw, so nothing happens if the context leaves it unset.
  int state = 1;
  m_pContextWin->GetFrameState(&state);
  if (state != 2) return;
  // Other threads only invalidate the window; its WM_PAINT then calls Render and comes back here
  // on the right thread.
  if (pw::current_thread_id() == m_threadId) {
    int device = 0;
    m_pContextWin->GetDeviceState(&device);
    // Device state 2 asks for a restore before drawing. If that does not succeed at once, this
    // draw is skipped.
    if (device == 2 && m_pContextWin->RestoreDevice() != PELAM_OK) return;
    m_pWndMgr->Draw(m_pContext);
  } else if (pw::is_visible(m_hwnd)) {
    pw::invalidate_rect(m_hwnd, nullptr, false);
  }
}

HRESULT CASView::Render() {
  ViewLock g(m_lock);
  RenderWhenDue();
  return PELAM_OK;
}

HRESULT CASView::Refresh() {
  ViewLock g(m_lock);
  return m_pContextWin ? m_pContextWin->Refresh() : PELAM_E_FAIL;
}

HRESULT CASView::Focus() {
  ViewLock g(m_lock);
  pw::set_focus(m_hwnd);
  return PELAM_OK;
}

HRESULT CASView::SetDrawMode(int32_t mode) {
  if (mode != 0 && mode != 1) return PELAM_E_INVALIDARG;
  ViewLock g(m_lock);
  if (m_pContextWin == nullptr) return PELAM_E_FAIL;
  const HRESULT hr = m_pContextWin->SetAccelerated(mode);
  // Marked even when the switch was refused. Nothing is drawn here; a later RenderWhenDue does
  // that.
  m_pContextWin->MarkFramePending();
  return hr;
}

HRESULT CASView::IsAccelerated(int32_t* accelerated) {
  if (accelerated == nullptr) return PELAM_E_INVALIDARG;
  ViewLock g(m_lock);
  int out = 0;
  // Without a context the answer is 0 and still PELAM_OK.
  if (m_pContextWin) m_pContextWin->IsAccelerated(&out);
  *accelerated = out;
  return PELAM_OK;
}

// ---- overlay pictures ----

HRESULT CASView::AddPicture(uint32_t id, const ASViewPicture* picture) {
  if (picture == nullptr || picture->bitmap == nullptr) return PELAM_E_INVALIDARG;
  int32_t w = 0, h = 0;
  if (!util_get_bitmap_size(picture->bitmap, &w, &h) || w <= 0 || h <= 0) return PELAM_E_FAIL;
  // The conversion runs before the lock is taken, so a large bitmap does not hold up deliveries.
  // The pixels are ours, and each path below must free them.
  uint8_t* pixels = util_bitmap_to_bgra(picture->bitmap);
  if (pixels == nullptr) return PELAM_E_FAIL;
  const uint64_t bytes = uint64_t(w) * uint64_t(h) * 4;
  ViewLock g(m_lock);
  // A size beyond 32 bits is treated like a failed allocation: 32768x32768 pixels would need
  // exactly 4 GiB, one byte too many.
  CSimpleBuffer* buf = bytes <= UINT32_MAX ? m_picturePool.Alloc(uint32_t(bytes)) : nullptr;
  if (buf == nullptr || m_pWndMgr == nullptr) {
    util_virtual_free(pixels);
    if (buf) buf->Release();
    return PELAM_E_FAIL;
  }
  std::memcpy(buf->Data(), pixels, size_t(bytes));
  buf->SetLength(uint32_t(bytes));
  util_virtual_free(pixels);
  // An existing picture with this id is removed first, so a second call replaces it. If adding
  // then fails, the old picture is gone as well.
  m_pWndMgr->DelFgPic(Key(), id);
  const bool ok = m_pWndMgr->AddFgPic(Key(), id, picture, buf, w, h);  // the window takes its own reference
  buf->Release();
  if (!ok) return PELAM_E_FAIL;
  m_pContextWin->MarkFramePending();
  RenderWhenDue();
  return PELAM_OK;
}

HRESULT CASView::RemovePicture(uint32_t id) {
  ViewLock g(m_lock);
  if (m_pWndMgr == nullptr) return PELAM_E_FAIL;
  m_pWndMgr->DelFgPic(Key(), id);
  m_pContextWin->MarkFramePending();
  RenderWhenDue();
  return PELAM_OK;
}

HRESULT CASView::GetPicture(uint32_t id, ASViewPicture* picture) {
  if (picture == nullptr) return PELAM_E_INVALIDARG;
  ViewLock g(m_lock);
  if (m_pWndMgr == nullptr) return PELAM_E_FAIL;
  // An unknown id is not an error: it gives PELAM_S_FALSE.
  return m_pWndMgr->GetFgPic(Key(), id, picture, nullptr, nullptr, nullptr) ? PELAM_OK : PELAM_S_FALSE;
}

HRESULT CASView::Clear() {
  ViewLock g(m_lock);
  if (m_pWndMgr == nullptr) return PELAM_E_FAIL;
  // The manager drops its frame and cursor before the view drops its cached ones. Follow state,
  // mode and overlay pictures are not reset here.
  m_pWndMgr->ClearAsFrame(Key());
  m_pWndMgr->ClearAsCursor(Key());
  DropFrameCache();
  DropCursorCache();
  m_pContextWin->MarkFramePending();
  RenderWhenDue();
  return PELAM_OK;
}

// ---- geometry ----

HRESULT CASView::SetWindowValue(uint32_t value) {
  ViewLock g(m_lock);
  return m_pWndMgr && m_pWndMgr->SetAsWindowValue(Key(), value) ? PELAM_OK : PELAM_E_FAIL;
}

HRESULT CASView::GetWindowValue(uint32_t* value) {
  if (value == nullptr) return PELAM_E_INVALIDARG;
  ViewLock g(m_lock);
  return m_pWndMgr && m_pWndMgr->GetAsWindowValue(Key(), value) ? PELAM_OK : PELAM_E_FAIL;
}

HRESULT CASView::SetPosition(int32_t x, int32_t y, int32_t width, int32_t height) {
  ViewLock g(m_lock);
  if (m_pWndMgr == nullptr) return PELAM_E_FAIL;
  pw::move_window(m_hwnd, x, y, width, height, false);
  pw::invalidate_rect(m_hwnd, nullptr, false);
  // An empty or unchanged size moves the window but leaves the inner window and the render context
  // at their last size.
  if (width > 0 && height > 0 && (width != m_rect.width || height != m_rect.height)) {
    // The window's position in its parent does not belong here; inner rectangles are relative to
    // the client area.
    m_rect = PelamRect{0, 0, width, height};
    m_pWndMgr->MoveWnd(Key(), &m_rect);
    m_pContext->Resize(&m_rect);
  }
  m_pContextWin->MarkFramePending();
  if (HasAnnotationObject()) RefreshViewport();
  return PELAM_OK;
}

HRESULT CASView::SetAlignment(int32_t horizontal, int32_t vertical) {
  if (horizontal < 0 || horizontal > 3 || vertical < 0 || vertical > 3) return PELAM_E_INVALIDARG;
  ViewLock g(m_lock);
  if (m_pWndMgr == nullptr || !m_pWndMgr->SetAsAlignment(Key(), horizontal, vertical)) return PELAM_E_FAIL;
  m_pContextWin->MarkFramePending();
  if (HasAnnotationObject()) RefreshViewport();
  return PELAM_OK;
}

HRESULT CASView::GetScaleState(int32_t* mode, float* factor) {
  if (mode == nullptr || factor == nullptr) return PELAM_E_INVALIDARG;
  ViewLock g(m_lock);
  int m = 0;
  if (m_pWndMgr == nullptr || !m_pWndMgr->GetAsScaleState(Key(), &m, factor)) return PELAM_E_FAIL;
  *mode = m;
  return PELAM_OK;
}

HRESULT CASView::GetFrameSize(int32_t* width, int32_t* height) {
  if (width == nullptr || height == nullptr) return PELAM_E_INVALIDARG;
  ViewLock g(m_lock);
  int fmt[4] = {0, 0, 0, 0};
  // fmt begins as zeros, so a view without a manager reports 0x0 with PELAM_OK.
  if (m_pWndMgr) m_pWndMgr->GetVideoWndInfo(Key(), fmt, nullptr, nullptr, nullptr);
  *width = fmt[2];
  *height = fmt[3];
  return PELAM_OK;
}

HRESULT CASView::SetScrollPosition(int32_t x, int32_t y) {
  ViewLock g(m_lock);
  const int pos[2] = {x, y};
  if (m_pWndMgr == nullptr || !m_pWndMgr->SetAsScrollPos(Key(), pos)) return PELAM_E_FAIL;
  m_pContextWin->MarkFramePending();
  RenderWhenDue();
  if (HasAnnotationObject()) RefreshViewport();
  return PELAM_OK;
}

HRESULT CASView::GetScrollPosition(int32_t* x, int32_t* y) {
  if (x == nullptr || y == nullptr) return PELAM_E_INVALIDARG;
  ViewLock g(m_lock);
  if (m_pWndMgr == nullptr) return PELAM_E_FAIL;
  // With a frame the offset is worked out from where the picture really lies: a source x of 0
  // shown at x -200 means a scroll of 200. Without one, the manager's stored offset is returned.
  PelamRect src, dst;
  if (HasFrame() && m_pWndMgr->GetVideoWndInfo(Key(), nullptr, nullptr, &src, &dst)) {
    *x = src.x - dst.x;
    *y = src.y - dst.y;
    return PELAM_OK;
  }
  int pos[2] = {0, 0};
  m_pWndMgr->GetAsScrollPos(Key(), pos);
  *x = pos[0];
  *y = pos[1];
  return PELAM_OK;
}

HRESULT CASView::SetScale(float factor) {
  // Written as a negated comparison so that NaN is refused too.
  if (!(factor > 0.0f) || factor > 64.0f) return PELAM_E_INVALIDARG;
  ViewLock g(m_lock);
  if (m_pWndMgr == nullptr || !m_pWndMgr->SetAsMagnification(Key(), factor)) return PELAM_E_FAIL;
  m_pContextWin->MarkFramePending();
  RenderWhenDue();
  if (HasAnnotationObject()) RefreshViewport();
  return PELAM_OK;
}

HRESULT CASView::GetScale(float* factor) {
  if (factor == nullptr) return PELAM_E_INVALIDARG;
  ViewLock g(m_lock);
  return m_pWndMgr && m_pWndMgr->GetAsMagnification(Key(), factor) ? PELAM_OK : PELAM_E_FAIL;
}

HRESULT CASView::SetFollowPointer(bool on) {
  ViewLock g(m_lock);
  m_followPointer = on;
  // Forgets the last position, so following takes effect at the next cursor delivery even if the
  // pointer has not moved.
  m_lastCheck = PelamPoint{INT32_MIN, INT32_MIN};
  return PELAM_OK;
}

HRESULT CASView::SetWindowOption(uint32_t option) {
  ViewLock g(m_lock);
  if (m_pWndMgr == nullptr || !m_pWndMgr->SetAsWindowOption(Key(), option)) return PELAM_E_FAIL;
  m_pContextWin->MarkFramePending();
  RenderWhenDue();
  return PELAM_OK;
}

void CASView::OnAsLayout(const int contentSize[2], const int windowSize[2], PelamRect* dst) {
  // Negative sizes become 0 before the unsigned conversion, where -1 would turn into
  // 4,294,967,295. The result is relative to the window area, so the incoming origin is added: an
  // origin of (10, 20) and a placement at (5, 0) give (15, 20).
  const PelamRect r = Present(uint32_t(std::max(windowSize[0], 0)), uint32_t(std::max(windowSize[1], 0)),
                              uint32_t(std::max(contentSize[0], 0)), uint32_t(std::max(contentSize[1], 0)),
                              uint32_t(std::max(m_senderScreen.x, 0)), uint32_t(std::max(m_senderScreen.y, 0)));
  *dst = PelamRect{dst->x + r.x, dst->y + r.y, r.width, r.height};
}

void CASView::RefreshViewport() {
  ViewLock g(m_lock);
  if (m_pWndMgr == nullptr || !HasFrame()) return;
  PelamRect src, dst;
  // An empty source would make the division below fail, so the old viewport stays.
  if (!m_pWndMgr->GetVideoWndInfo(Key(), nullptr, nullptr, &src, &dst) || Empty(src)) return;
  // The frame's scale to the sender's screen and the view's own.
  const float toSender =
      m_senderScreen.x > 0 && m_format.width > 0 ? float(m_senderScreen.x) / float(m_format.width) : 1.0f;
  // A 1920-wide screen sent as a 960-wide frame gives toSender 2. Shown 1920 wide, the view's
  // scale is also 2, so the annotation gets 1: one screen pixel per window pixel.
  const float view = float(dst.width) / float(src.width);
  SetViewportFromRects(m_rect, dst, uint32_t(m_mode), view / toSender);
}

// Keeps the pointer inside the window less a margin of 15 % a side, scrolling when it leaves.
void CASView::ScrollToPointer() {
  if (!m_followPointer || !m_hasCursor || m_senderScreen.x <= 0 || m_senderScreen.y <= 0 || !HasFrame()) return;
  int mode = -1;
  float factor = 0.0f;
  // Following applies only in scale mode 0; in other modes the offset is left alone.
  if (!m_pWndMgr->GetAsScaleState(Key(), &mode, &factor) || mode != 0) return;
  // An unmoved pointer is ignored, so repeated deliveries do not undo a scroll made by hand.
  if (m_cursorPos.x == m_lastCheck.x && m_cursorPos.y == m_lastCheck.y) return;
  m_lastCheck = m_cursorPos;
  PelamRect src, dst;
  if (!m_pWndMgr->GetVideoWndInfo(Key(), nullptr, nullptr, &src, &dst) || Empty(src) || Empty(dst)) return;
  const float f = float(dst.width) / float(src.width);
  const PelamRect p = PointerRect();
  // Frame to window coordinates: take off the source origin, scale, add the place where the
  // picture is drawn.
  const float px = float(dst.x) + float(p.x - src.x) * f, py = float(dst.y) + float(p.y - src.y) * f;
  // The underscore keeps this name from hiding the namespace alias pw.
  const float pw_ = float(p.width) * f, ph = float(p.height) * f;
  const float mx = kFollowMargin * float(m_rect.width), my = kFollowMargin * float(m_rect.height);
  int pos[2] = {0, 0};
  m_pWndMgr->GetAsScrollPos(Key(), pos);
  // Scrolling moves only an axis the picture overflows; the layout clamps the offset.
  int next[2] = {src.x - dst.x, src.y - dst.y};
  if (dst.width > m_rect.width) {
    if (px < mx) next[0] -= int(mx - px);
    // In a window 800 wide with a margin of 120, a pointer 32 wide at 700 ends at 732. That is 52
    // past the limit of 680, so the offset grows by 52.
    if (px + pw_ > float(m_rect.width) - mx) next[0] += int(px + pw_ - (float(m_rect.width) - mx));
    // The offset stays between 0 and the overflow: 800 for a picture 1600 wide in a window of 800.
    next[0] = std::clamp(next[0], 0, dst.width - m_rect.width);
  } else {
    // An axis that fits keeps its stored offset, so the comparison below sees no change there.
    next[0] = pos[0];
  }
  if (dst.height > m_rect.height) {
    if (py < my) next[1] -= int(my - py);
    if (py + ph > float(m_rect.height) - my) next[1] += int(py + ph - (float(m_rect.height) - my));
    next[1] = std::clamp(next[1], 0, dst.height - m_rect.height);
  } else {
    next[1] = pos[1];
  }
  if (next[0] == pos[0] && next[1] == pos[1]) return;
  m_pWndMgr->SetAsScrollPos(Key(), next);
  m_pContextWin->MarkFramePending();
  if (HasAnnotationObject()) RefreshViewport();
}

// ---- system cursor ----

void CASView::DestroyCursorIcon() {
  if (m_cursorIcon != nullptr) {
    // A cursor must not be destroyed while it is showing, so the arrow takes its place first.
    if (pw::get_cursor() == m_cursorIcon) pw::set_cursor(pw::load_arrow_cursor());
    pw::destroy_icon(m_cursorIcon);
  }
  m_cursorIcon = nullptr;
  m_iconShape = 0;
}

// The cached pointer as a cursor: a top-down 32-bit section with the colour plane and a mask from
// the AND plane, or one monochrome bitmap of both planes, made once per shape.
pw::hcursor CASView::CursorIcon() {
  if (!m_hasCursor) return nullptr;
  if (m_cursorIcon != nullptr && m_iconShape == m_cursorShape) return m_cursorIcon;
  DestroyCursorIcon();
  const int32_t w = m_cursor.width, h = m_cursor.height;
  // The cached planes pad rows to 32 bits, GDI bitmaps to 16: a width of 40 gives 8 and 6 bytes.
  const size_t srcRow = size_t((w + 31) / 32) * 4, gdiRow = size_t((w + 15) / 16) * 2;
  pw::icon_info info;
  // False makes this a cursor, for which Windows uses the hot spot given below.
  info.is_icon = false;
  info.x_hotspot = uint32_t(std::max(m_cursor.hotX, 0));
  info.y_hotspot = uint32_t(std::max(m_cursor.hotY, 0));
  pw::hbitmap colour = nullptr, mask = nullptr;
  if (m_cursor.bitsPerPixel == 32) {
    pw::bitmap_v5_header v5;
    v5.width = w;
    // A negative height makes the section top-down, so the rows can be copied in their cached
    // order.
    v5.height = -h;
    void* bits = nullptr;
    colour = pw::create_dib_section(nullptr, reinterpret_cast<const pw::bitmap_info_header*>(&v5),
                                    pw::DIB_RGB_COLORS, &bits, nullptr, 0);
    if (colour != nullptr) {
      for (int32_t y = 0; y < h; ++y)
        std::memcpy(static_cast<uint8_t*>(bits) + size_t(y) * size_t(w) * 4,
                    m_cursor.color + size_t(y) * size_t(m_cursor.stride), size_t(w) * 4);
    }
    std::vector<uint8_t> andBits(gdiRow * size_t(h));
    CopyBitRows(m_cursor.mask, srcRow, andBits.data(), gdiRow, h);
    mask = pw::create_bitmap(w, h, 1, 1, andBits.data());
  } else {
    // Without a colour bitmap Windows expects one mask of double height, with the AND plane in the
    // upper half and the XOR plane in the lower.
    std::vector<uint8_t> both(gdiRow * size_t(h) * 2);
    CopyBitRows(m_cursor.mask, srcRow, both.data(), gdiRow, h);
    CopyBitRows(m_cursor.color, srcRow, both.data() + gdiRow * size_t(h), gdiRow, h);
    mask = pw::create_bitmap(w, h * 2, 1, 1, both.data());
  }
  info.mask = mask;
  info.colour = colour;
  // A 32-bit cursor needs both bitmaps. If no icon comes out, m_cursorIcon stays null and the next
  // call tries again.
  if (mask != nullptr && (m_cursor.bitsPerPixel != 32 || colour != nullptr)) {
    m_cursorIcon = pw::create_icon_indirect(&info);
    m_iconShape = m_cursorShape;
  }
  // Windows copies the bitmaps into the cursor, so both are deleted whether or not it was made.
  if (mask) pw::delete_object(mask);
  if (colour) pw::delete_object(colour);
  return m_cursorIcon;
}

void CASView::UpdateWindowCursor() {
  // The cursor is shared by the whole desktop, so it is changed only when this window has the
  // focus, is enabled and lies under the mouse.
  if (pw::get_focus() != m_hwnd || !pw::is_window_enabled(m_hwnd)) return;
  pw::point at;
  if (!pw::get_cursor_pos(&at) || pw::window_from_point(at) != m_hwnd) return;
  pw::hcursor c = m_systemCursor ? CursorIcon() : nullptr;
  // When no remote pointer can be used, the class cursor is shown, and failing that the arrow.
  if (c == nullptr) c = pw::get_class_cursor(m_hwnd);
  pw::set_cursor(c ? c : pw::load_arrow_cursor());
}

void CASView::EnterSystemCursor() {
  if (m_systemCursor) return;
  // Set before UpdateWindowCursor, which reads it to choose the cursor. The drawn pointer is then
  // removed so that two are not seen.
  m_systemCursor = true;
  UpdateWindowCursor();
  if (m_pWndMgr) m_pWndMgr->ClearAsCursor(Key());
  if (m_pContextWin) m_pContextWin->MarkFramePending();
  pw::invalidate_rect(m_hwnd, nullptr, false);
}

void CASView::LeaveSystemCursor() {
  if (!m_systemCursor) return;
  m_systemCursor = false;
  UpdateWindowCursor();
  // The window lost its drawn pointer in EnterSystemCursor, so it is given again from the cache.
  HandPointerToWindow();
  if (m_pContextWin) m_pContextWin->MarkFramePending();
  pw::invalidate_rect(m_hwnd, nullptr, false);
}

// ---- modes and remote control ----

bool CASView::StartRemoteControl() {
  // A non-null m_pRemote means control is already running, so a second start changes nothing.
  if (m_pRemote != nullptr) return true;
  if (m_pViewer == nullptr) return false;
  dwx_viewer_remote_control* remote = m_pViewer->remote_control();
  if (remote == nullptr) return false;
  bool started = false;
  if (remote->start(m_hwnd, static_cast<dwx_remote_control_sink*>(this), m_remoteOption) == 0) {
    started = true;
    // Zero counts as success here, as it does for start. m_pRemote is set only after input and
    // output are enabled, so the handlers do not see a half-started session.
    if (remote->is_active() == 0) {
      remote->enable_input(1);
      remote->enable_output(1);
      m_pRemote = remote;
      return true;
    }
  }
  // The reference from remote_control is released on failure either way; stop is called only if
  // start had succeeded.
  if (started) remote->stop();
  remote->release();
  return false;
}

void CASView::StopRemoteControl() {
  if (m_pRemote == nullptr) return;
  m_pRemote->stop();
  m_pRemote->shutdown();
  m_pRemote->release();
  m_pRemote = nullptr;
}

HRESULT CASView::SetMode(uint32_t mode) {
  if (mode > 2) return PELAM_E_INVALIDARG;
  ViewLock g(m_lock);
  if (mode == m_mode) return PELAM_OK;
  if (mode == 2) {
    if (!StartRemoteControl()) return PELAM_E_FAIL;
    // Set before set_focus below: that call delivers WM_SETFOCUS at once, and its handler tells
    // the engine about the focus only when the mode is 2. A failed start has returned already,
    // with the old mode kept.
    m_mode = 2;
    pw::enable_window(m_hwnd, true);
    // With setting 2 the pointer goes on being drawn into the picture instead of becoming the
    // window's cursor.
    if (CModuleManager::Instance().Settings().light_cursor_mode != 2) EnterSystemCursor();
    pw::set_focus(m_hwnd);
    return PELAM_OK;
  }
  // A drag may be under way when the mode changes; without this the window would keep receiving
  // the mouse.
  if (pw::get_capture() == m_hwnd) pw::release_capture();
  StopRemoteControl();
  LeaveSystemCursor();
  m_mode = mode;
  // Mode 0 disables the window, so Windows passes mouse input on to the parent.
  pw::enable_window(m_hwnd, mode == 1);
  if (mode == 1) pw::set_focus(m_hwnd);
  return PELAM_OK;
}

HRESULT CASView::GetMode(uint32_t* mode) {
  if (mode == nullptr) return PELAM_E_INVALIDARG;
  ViewLock g(m_lock);
  *mode = m_mode;
  return PELAM_OK;
}

HRESULT CASView::SetControlOption(uint32_t value) {
  ViewLock g(m_lock);
  m_controlOption = value;
  return PELAM_OK;
}

HRESULT CASView::SendCommand(uint32_t a, uint32_t b) {
  ViewLock g(m_lock);
  if (m_pRemote == nullptr) return PELAM_E_FAIL;
  return m_pRemote->command(kViewRemoteCommand, a, b) == 0 ? PELAM_OK : PELAM_E_FAIL;
}

HRESULT CASView::SetRemoteOption(uint32_t value) {
  ViewLock g(m_lock);
  m_remoteOption = value;
  if (m_pRemote != nullptr) {
    // The engine takes the option only at start, so a running session is stopped and started
    // again. If the restart fails, m_pRemote stays null while the mode is still 2, which is why
    // the input handlers test both.
    StopRemoteControl();
    if (!StartRemoteControl()) return PELAM_E_FAIL;
  }
  return PELAM_OK;
}

HRESULT CASView::SetEventSink(IASControlSink* sink) {
  ViewLock g(m_lock);
  m_pEventSink = sink;
  return PELAM_OK;
}

// ---- snapshots ----

HRESULT CASView::Snapshot(bool withCursor, pw::hbitmap* bitmap) {
  if (bitmap == nullptr) return PELAM_E_INVALIDARG;
  *bitmap = nullptr;
  ViewLock g(m_lock);
  if (m_pWndMgr == nullptr) return PELAM_E_FAIL;
  CSimpleBuffer* buf = nullptr;
  int fmt[4] = {0, 0, 0, 0};
  PelamRect area{0, 0, 0, 0};
  // Having no frame yet gives 1, a non-negative result, with the bitmap left null.
  if (!m_pWndMgr->GetAsFrame(Key(), nullptr, &buf, fmt, &area, nullptr, nullptr) || buf == nullptr) return 1;
  struct BufferHold {
    CSimpleBuffer* b;
    // Gives back the reference obtained from GetAsFrame on every way out, including the early
    // returns below.
    ~BufferHold() { b->Release(); }
  } hold{buf};
  const int32_t fw = fmt[2], fh = fmt[3], w = area.width, h = area.height;
  std::vector<uint8_t> bgra;
  try {
    // The output has tight rows of 4 bytes a pixel, so an 800x600 area takes 1,920,000 bytes.
    // Running out of memory becomes a result code instead of an exception.
    bgra.resize(size_t(w) * size_t(h) * 4);
  } catch (const std::bad_alloc&) {
    return PELAM_E_OUTOFMEMORY;
  }
  const uint8_t* d = buf->Data();
  const int mode = ColourModeOf(RangeOfFrameWord(uint32_t(fmt[1])));
  bool ok = false;
  switch (fmt[0]) {
    case 1: {  // I420: the area starts on even coordinates of the planes
      const int cx = area.x / 2, cy = area.y / 2, cs = fw / 2;
      const uint8_t* y = d + size_t(area.y) * size_t(fw) + size_t(area.x);
      // For a 1920x1080 frame with the area at (100, 50), luma starts at byte 96,100 and U at
      // 2,073,600 + 25 * 960 + 50 = 2,097,650. V lies one chroma plane, 518,400 bytes, further on.
      const uint8_t* u = d + size_t(fw) * size_t(fh) + size_t(cy) * size_t(cs) + size_t(cx);
      const uint8_t* v = u + size_t(cs) * size_t(fh / 2);
      ok = ConvertI420ToRgb32(mode, y, u, v, fw, cs, bgra.data(), w * 4, w, h);
      break;
    }
    case 6: {
      // The three planes have the same size, so one offset serves them all.
      const size_t plane = size_t(fw) * size_t(fh), at = size_t(area.y) * size_t(fw) + size_t(area.x);
      ok = ConvertI444ToRgb32(mode, d + at, d + plane + at, d + 2 * plane + at, fw, bgra.data(), w * 4, w, h);
      break;
    }
    case 7: {
      const uint8_t* y = d + size_t(area.y) * size_t(fw) + size_t(area.x);
      // U and V alternate, so x is rounded down to even to begin on a U byte: 101 becomes 100. A
      // chroma row is as long as a luma row but covers two of them.
      const uint8_t* uv = d + size_t(fw) * size_t(fh) + size_t(area.y / 2) * size_t(fw) + size_t(area.x & ~1);
      ok = ConvertNv12ToRgb32(mode, y, uv, fw, bgra.data(), w * 4, w, h);
      break;
    }
    case 2:
      // Already four bytes a pixel: each row of the area is copied and the rest of the frame's row
      // left out.
      for (int32_t r = 0; r < h; ++r)
        std::memcpy(bgra.data() + size_t(r) * size_t(w) * 4,
                    d + (size_t(area.y + r) * size_t(fw) + size_t(area.x)) * 4, size_t(w) * 4);
      ok = true;
      break;
    default:
      ok = false;
  }
  if (!ok) return PELAM_E_FAIL;
  PelamRect at{0, 0, 0, 0};
  // The manager says where and how large the pointer is drawn; with no place for it, the picture
  // is made without a cursor.
  if (withCursor && m_hasCursor && m_pWndMgr->GetCursorRect(Key(), &at) && !Empty(at)) {
    // The cursor's planes in the rows CreateIcon reads: masks in 16-bit words, colour tight.
    const int32_t cw = m_cursor.width, ch = m_cursor.height;
    const size_t srcRow = size_t((cw + 31) / 32) * 4, gdiRow = size_t((cw + 15) / 16) * 2;
    std::vector<uint8_t> andBits(gdiRow * size_t(ch)), xorBits;
    CopyBitRows(m_cursor.mask, srcRow, andBits.data(), gdiRow, ch);
    if (m_cursor.bitsPerPixel == 32) {
      // Copied row by row to drop padding: a 32-pixel row becomes exactly 128 bytes, whatever the
      // stride.
      xorBits.resize(size_t(cw) * size_t(ch) * 4);
      for (int32_t r = 0; r < ch; ++r)
        std::memcpy(xorBits.data() + size_t(r) * size_t(cw) * 4, m_cursor.color + size_t(r) * size_t(m_cursor.stride),
                    size_t(cw) * 4);
    } else {
      xorBits.resize(gdiRow * size_t(ch));
      CopyBitRows(m_cursor.color, srcRow, xorBits.data(), gdiRow, ch);
    }
    *bitmap = util_bgra_to_bitmap_with_cursor(h, bgra.data(), w, w * 4, cw, ch, 1, m_cursor.bitsPerPixel,
                                              andBits.data(), xorBits.data(), at.x, at.y, at.width, at.height);
  } else {
    *bitmap = util_bgra_to_bitmap(h, bgra.data(), w, w * 4);
  }
  return *bitmap != nullptr ? PELAM_OK : PELAM_E_FAIL;
}

// ---- the window ----

intptr_t CASView::WndProc(pw::hwnd w, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  if (message == pw::WM_CREATE) {
    const auto* cs = reinterpret_cast<const pw::create_struct*>(lparam);
    pw::set_window_long_ptr(w, pw::GWLP_USERDATA, reinterpret_cast<intptr_t>(cs->create_params));
    pw::set_prop(w, kViewProp, 1);
    return 0;
  }
  // Null for messages that arrive before WM_CREATE, after WM_DESTROY, or once Teardown has cut the
  // link; those get default handling.
  auto* view = reinterpret_cast<CASView*>(pw::get_window_long_ptr(w, pw::GWLP_USERDATA));
  if (message == pw::WM_DESTROY) {
    pw::remove_prop(w, kViewProp);
    pw::set_window_long_ptr(w, pw::GWLP_USERDATA, 0);
    return 0;
  }
  if (view == nullptr) return pw::def_window_proc(w, message, wparam, lparam);
  bool handled = false;
  const intptr_t r = view->HandleMessage(message, wparam, lparam, &handled);
  return handled ? r : pw::def_window_proc(w, message, wparam, lparam);
}

intptr_t CASView::HandleMessage(uint32_t message, uintptr_t wparam, intptr_t lparam, bool* handled) {
  *handled = true;
  switch (message) {
    case pw::WM_PAINT: {
      // Drawing goes through the render context, not the paint DC. The begin and end calls only
      // mark the window as painted; without them Windows would keep sending WM_PAINT.
      Render();
      pw::paint_struct ps;
      pw::begin_paint(m_hwnd, &ps);
      pw::end_paint(m_hwnd, &ps);
      return 0;
    }
    case pw::WM_ERASEBKGND:
      // Reports the background as erased, so Windows does not paint it between frames and cause
      // flicker.
      return 1;
    case pw::WM_SETFOCUS:
    case pw::WM_KILLFOCUS: {
      ViewLock g(m_lock);
      if (m_mode == 2 && m_pRemote != nullptr) m_pRemote->on_focus(message == pw::WM_SETFOCUS ? 1 : 0);
      // Breaks instead of returning, so WM_SETFOCUS also reaches HandleInput, which forwards it as
      // a keyboard message.
      break;
    }
    case pw::WM_LBUTTONDOWN:
      // HandleInput ignores messages without the focus, so taking it first lets this same click be
      // forwarded.
      pw::set_focus(m_hwnd);
      break;
    case pw::WM_APP: {
      // The frame's size changed: the window draws it anew at its new geometry.
      ViewLock g(m_lock);
      if (m_pContextWin) m_pContextWin->MarkFramePending();
      RenderWhenDue();
      return 0;
    }
    case kASViewUpdateCursor: {
      ViewLock g(m_lock);
      UpdateWindowCursor();
      return 0;
    }
    default:
      break;
  }
  if (HandleInput(message, wparam, lparam)) {
    // A result of 1 for WM_SETCURSOR stops Windows from putting the class cursor back.
    return (message == pw::WM_SETCURSOR || message == pw::WM_INPUTLANGCHANGE) ? 1 : 0;
  }
  *handled = false;
  return 0;
}

void CASView::FillMessage(dwx_input_message* m, uint32_t message, uintptr_t wparam, intptr_t lparam) const {
  // The screen position is packed with x in the low word and y in the high word. Both are read as
  // signed, since monitors left of or above the primary have negative coordinates: 0xFFFF is -1.
  const uint32_t pos = pw::get_message_pos();
  *m = dwx_input_message{m_hwnd, message, wparam, lparam, pw::get_message_time(), int16_t(pos & 0xFFFF),
                         int16_t(pos >> 16)};
}

bool CASView::HandleInput(uint32_t message, uintptr_t wparam, intptr_t lparam) {
  ViewLock g(m_lock);
  if (pw::get_focus() != m_hwnd) return false;
  const bool remote = m_mode == 2 && m_pRemote != nullptr;
  switch (message) {
    case pw::WM_KEYDOWN:
    case pw::WM_KEYUP:
    case pw::WM_CHAR:
    case pw::WM_SYSKEYDOWN:
    case pw::WM_SYSKEYUP:
    case pw::WM_INPUTLANGCHANGE:
    case pw::WM_SETFOCUS: {
      if (!remote || !HasFrame()) return false;
      dwx_input_message m;
      FillMessage(&m, message, wparam, lparam);
      m_pRemote->on_keyboard(&m);
      // Handled keys skip def_window_proc, so Alt combinations get no default action from this
      // window.
      return true;
    }
    case pw::WM_SETCURSOR: {
      if (!remote || !m_systemCursor || !m_hasCursor) return false;
      pw::hcursor c = CursorIcon();
      if (c == nullptr) return false;
      pw::set_cursor(c);
      return true;
    }
    default:
      break;
  }
  if (message < pw::WM_MOUSEFIRST || message > pw::WM_MOUSELAST || !remote) return false;
  // With the capture, a drag that leaves the window still delivers its moves and the button
  // release.
  if (message == pw::WM_LBUTTONDOWN) pw::set_capture(m_hwnd);
  // Done before the frame test below, so the capture is let go even if the frame was cleared
  // during the drag.
  if (message == pw::WM_LBUTTONUP && pw::get_capture() == m_hwnd) pw::release_capture();
  if (!HasFrame()) return false;
  PelamRect src, dst;
  if (!m_pWndMgr->GetVideoWndInfo(Key(), nullptr, nullptr, &src, &dst) || Empty(src) || Empty(dst)) return false;
  const float sx = float(m_senderScreen.x) / float(m_format.width);
  const float sy = float(m_senderScreen.y) / float(m_format.height);
  // The visible part in the sender's screen pixels: for a 960-wide frame of a 1920-wide screen sx
  // is 2, so a source width of 480 becomes 960.
  const int32_t shared[4] = {int32_t(float(src.x) * sx), int32_t(float(src.y) * sy), int32_t(float(src.width) * sx),
                             int32_t(float(src.height) * sy)};
  const int32_t local[4] = {dst.x, dst.y, dst.width, dst.height};
  // Sent with each mouse message, because scrolling, scaling or a new frame may have changed the
  // geometry since the last one.
  m_pRemote->set_mapping(shared, local);
  dwx_input_message m;
  FillMessage(&m, message, wparam, lparam);
  m_pRemote->on_mouse(&m);
  return true;
}

}  // namespace

HRESULT CreateASView(pw::hwnd parent, uint32_t viewValue, IASView** view) {
  if (view == nullptr) return PELAM_E_INVALIDARG;
  *view = nullptr;
  // The work that can fail is in Start, whose bool result reports what a constructor could not.
  return CreateInstance<CASView>(IASView::kIID, reinterpret_cast<void**>(view),
                                 [&](CASView* v) { return v->Start(parent, viewValue); });
}

}  // namespace Pelam
