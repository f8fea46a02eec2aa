/*
 * Draws the frames of several input ports into one 4:2:0 picture, in two ways. The first mixer
 * runs its own thread: at the frame-rate period, or when a chosen port gets a frame, it copies a
 * background, draws the ports over it and blends overlays on top. The second has no thread: a
 * frame arriving at its own input is the main picture, and the ports' newest frames become insets
 * on a copy of it. Port changes raise a dirty flag in both, and when nothing has changed the last
 * composite can be sent again instead of a new one.
 */
#include "media/nodes/video_mixers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "media/base/video_process.h"
#include "media/engine/engine_services.h"
#include "media/engine/engine_thread.h"
#include "media/engine/pixel_routines.h"
#include "media/nodes/picture_steps.h"

namespace Pelam {

// The lower bound shuts out 0, which the remainder test alone would pass: 16 and 48 are accepted,
// 0, 8 and 24 are not. A null allocator gives false, so Init can reject it through this call.
bool HasNodeAlignment(IVideoFrameAllocator* allocator) {
  uint32_t alignment = 0;
  if (allocator == nullptr || allocator->GetAlignment(&alignment) < 0) return false;
  return alignment >= 16 && alignment % 16 == 0;
}

namespace {

using Lock = std::lock_guard<plat::sync::critical_section>;

bool operator!=(const PelamRect& a, const PelamRect& b) { return !(a == b); }

// An input port of either mixer: keeps the newest frame, its time and information and where it
// is drawn. The owner supplies the frame and position rules and is told of every change.
template <class Owner, class Interface, class Position>
class CMixerInputPort : public CTqnUnknown, public Interface, public IVideoInputGuard {
 public:
  PELAM_DECLARE_TQN_UNKNOWN()
  explicit CMixerInputPort(Owner* owner) : m_pMixer(owner) {}
  // RemovePort comes first because it waits for m_portLock, which the mixers hold while they walk
  // the port list. Once it returns, no composition can reach this port and the frame can be
  // released without m_lock.
  ~CMixerInputPort() override {
    m_pMixer->RemovePort(this);
    if (m_pFrame != nullptr) m_pFrame->Release();
  }

  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return PELAM_E_POINTER;
    if (iid == Interface::kIID) return GetInterface(static_cast<Interface*>(this), ppv);
    if (iid == IVideoInput::kIID) return GetInterface(static_cast<IVideoInput*>(static_cast<Interface*>(this)), ppv);
    if (iid == IVideoInputGuard::kIID) return GetInterface(static_cast<IVideoInputGuard*>(this), ppv);
    return CTqnUnknown::QueryInterface(iid, ppv);
  }

  HRESULT Receive(IVideoFrame* frame, uint32_t timeMs, const VideoFrameExtraInfo* extra) override {
    if (!Owner::AcceptsFrame(frame)) return PELAM_E_INVALIDARG;
    {
      Lock g(m_lock);
      // A repeat brings nothing new, so the stored frame, time and information stay and the mixer
      // is not marked dirty. If the port holds no frame, as after Clear, the repeat is stored like
      // a new one and its flag is taken off below.
      if (extra != nullptr && (extra->flags & VIDEO_EXTRA_REPEATED) != 0 && m_pFrame != nullptr) return PELAM_OK;
      m_time = timeMs;
      CopyVideoFrameExtraInfo(&m_info, extra);
      ClearVideoFrameExtraFlags(&m_info, VIDEO_EXTRA_REPEATED);
      // The new reference is taken before the old one is dropped, because a producer may deliver
      // the very frame already held. In the other order the release could destroy it just before
      // it is stored.
      frame->AddRef();
      if (m_pFrame != nullptr) m_pFrame->Release();
      m_pFrame = frame;
    }
    // m_lock is released by now. OnPortFrame can take the mixer's m_portLock and then read port
    // positions under their m_lock, so holding m_lock here would reverse that order and could
    // deadlock with a composition. The dirty flag goes up first, so that a pass woken by the
    // trigger composes the new frame rather than sending the old picture.
    m_pMixer->SetDirty();
    m_pMixer->OnPortFrame(this);
    return PELAM_OK;
  }
  // What a position means comes from Owner: CVideoMixer takes pixel edges, with right and bottom
  // beyond left and top, while CVideoOnVideoMixer takes fractions from 0 to 1. A refused position
  // leaves the old one in force.
  HRESULT SetPosition(const Position* position) override {
    if (position == nullptr || !Owner::IsValidPosition(*position)) return PELAM_E_INVALIDARG;
    {
      Lock g(m_lock);
      m_position = *position;
    }
    m_pMixer->SetDirty();
    return PELAM_OK;
  }
  HRESULT GetPosition(Position* position) override {
    if (position == nullptr) return PELAM_E_INVALIDARG;
    Lock g(m_lock);
    *position = m_position;
    return PELAM_OK;
  }
  // Empties the port but keeps its position and its place in the drawing order. A visible port of
  // the video mixer is then drawn black until its next frame; the video-on-video mixer skips it.
  HRESULT Clear() override {
    {
      Lock g(m_lock);
      if (m_pFrame != nullptr) m_pFrame->Release();
      m_pFrame = nullptr;
      m_time = 0;
      m_info = VideoFrameExtraInfo{0.0f, 0};
    }
    m_pMixer->SetDirty();
    return PELAM_OK;
  }
  HRESULT SetZOrder(uint32_t order) override {
    if (order > 1) return PELAM_E_INVALIDARG;
    m_pMixer->MovePort(this, order);
    return PELAM_OK;
  }
  HRESULT OnConnect() override { return m_guard.OnConnect(); }
  HRESULT OnDisconnect() override { return m_guard.OnDisconnect(); }

  // The frame (with a reference, or null), its time, information and the position.
  void Snapshot(IVideoFrame** frame, uint32_t* timeMs, VideoFrameExtraInfo* info, Position* position) {
    // One lock covers all four values, so the frame, its time and its position belong together.
    // The reference taken here keeps the frame alive for the caller when Receive or Clear drops
    // the port's own during the drawing.
    Lock g(m_lock);
    *frame = m_pFrame;
    if (m_pFrame != nullptr) m_pFrame->AddRef();
    *timeMs = m_time;
    *info = m_info;
    *position = m_position;
  }
  Position GetPositionNow() {
    Lock g(m_lock);
    return m_position;
  }

 private:
  CVideoInputGuard m_guard;
  Owner* m_pMixer;  // no reference: the mixer outlives its ports
  // Guards the four fields below. Where both locks are needed, the mixer's m_portLock is taken
  // first and this one second.
  plat::sync::critical_section m_lock{0};
  IVideoFrame* m_pFrame = nullptr;
  uint32_t m_time = 0;
  VideoFrameExtraInfo m_info{kDefaultFrameRate, 0};
  Position m_position{};
};

// The list of ports in drawing order and the dirty flag, common to both mixers.
template <class Port>
class CPortList {
 public:
  // A new port goes to the end of the list, so it is drawn over the earlier ones until MovePort
  // changes that.
  void Add(Port* port) {
    {
      Lock g(m_portLock);
      m_ports.push_back(port);
    }
    SetDirty();
  }
  // The void pointer is cast straight back to Port, so it must have been made from a Port pointer;
  // one made from a base interface could hold a different address. A port that is not in the list
  // leaves the list as it is.
  void RemovePort(void* port) {
    {
      Lock g(m_portLock);
      m_ports.erase(std::remove(m_ports.begin(), m_ports.end(), static_cast<Port*>(port)), m_ports.end());
    }
    SetDirty();
  }
  // Order 0 moves the port to the end of the list, any other value to the front. With ports A, B,
  // C, moving B with 0 gives A, C, B, so B is drawn over the others; with 1 it gives B, A, C and B
  // lies beneath them.
  void MovePort(void* port, uint32_t order) {
    bool found = false;
    {
      Lock g(m_portLock);
      auto it = std::find(m_ports.begin(), m_ports.end(), static_cast<Port*>(port));
      if (it != m_ports.end()) {
        found = true;
        Port* p = *it;
        m_ports.erase(it);
        if (order == 0) {
          m_ports.push_back(p);
        } else {
          m_ports.insert(m_ports.begin(), p);
        }
      }
    }
    if (found) SetDirty();
  }
  // The flag has a lock of its own, so a port can report a change without waiting for a
  // composition that holds m_portLock.
  void SetDirty() {
    Lock g(m_dirtyLock);
    m_dirty = 1;
  }
  // Reads and clears the dirty flag.
  bool TakeDirty() {
    // Reading and clearing under one lock loses no change. Both mixers call this before they
    // compose, so a change made during the drawing raises the flag again and reaches the next
    // pass.
    Lock g(m_dirtyLock);
    const bool was = m_dirty != 0;
    m_dirty = 0;
    return was;
  }

 protected:
  plat::sync::critical_section m_portLock{0};
  std::vector<Port*> m_ports;  // drawing order, no references
  plat::sync::critical_section m_dirtyLock{0};
  uint8_t m_dirty = 1;
};

// Keeps the port rectangle's frame with a reference for the length of a scope.
struct FrameRef {
  // Holds one reference, which the destructor gives back on every way out of the scope, including
  // continue, break and early return. Don't copy the struct: both copies would release the same
  // reference.
  IVideoFrame* p = nullptr;
  ~FrameRef() {
    if (p != nullptr) p->Release();
  }
};

// The source of a port picture: 4:2:0 planes and the visible rectangle (even).
struct Source {
  // For an unrotated frame these planes lie in the frame's own data, so the frame must stay
  // referenced while the Source is in use. For a turned one they lie in the scratch buffer, which
  // the next turned input overwrites.
  I420Planes planes;
  uint32_t width = 0, height = 0;
  PelamRect crop{};
};

// Reads a 4:2:0 frame (I420 or YV12) and turns it upright through the scratch buffers.
bool PrepareSource(IVideoFrame* frame, CVideoProcess& process, CHeapMem& pad, CHeapMem& turned, Source* out) {
  VideoFormat f{};
  PelamRect r{};
  int32_t rotation = 0;
  uint8_t* data = nullptr;
  if (frame->GetFormat(&f) < 0 || frame->GetRect(&r) < 0 || frame->GetRotation(&rotation) < 0 ||
      frame->GetData(&data) < 0 || data == nullptr) {
    return false;
  }
  out->planes = PackedPlanes(data, f.format, f.width, f.height);
  out->width = f.width;
  out->height = f.height;
  out->crop = VisibleRect(r, f.width, f.height);
  // An upright frame is used in place, without a copy. A turned one changes its planes, crop and
  // size together: a 640x360 picture turned by 90 degrees becomes 360x640, and offsets taken from
  // the old size would point to the wrong rows.
  if (rotation != 0) {
    I420Planes t;
    uint32_t tw = 0, th = 0;
    if (!TurnI420Into(process, out->planes, f.width, f.height, rotation, pad, turned, &t, &out->crop, &tw, &th)) {
      return false;
    }
    out->planes = t;
    out->width = tw;
    out->height = th;
  }
  // Plane offsets need an even origin; the scalers an even size.
  out->crop.x = RoundDownEven(out->crop.x);
  // A crop at (3, 5) of 101 x 1 becomes (2, 4) of 100 x 0. Nothing is left to scale then, so the
  // function returns false and the caller gives up its composite.
  out->crop.y = RoundDownEven(out->crop.y);
  out->crop.width = RoundDownEven(out->crop.width);
  out->crop.height = RoundDownEven(out->crop.height);
  return out->crop.width > 0 && out->crop.height > 0;
}

// Draws a prepared source into the destination rectangle with its aspect kept: black bars where
// the fitted picture leaves the rectangle uncovered.
bool DrawFitted(CVideoProcess& process, bool resize, const Source& s, const I420Planes& dst, int32_t width,
                int32_t height, const PelamRect& dest, CHeapMem& clip) {
  PelamRect fitted{};
  FitRectToAspect(uint32_t(s.crop.width), uint32_t(s.crop.height), dest, &fitted);
  // The whole rectangle is blackened first and the picture drawn over it, which saves working out
  // the bars one by one. A 640x480 crop in a 1280x720 rectangle keeps its aspect at 960x720,
  // leaving 320 columns black. An exact fit skips the fill, as the picture covers it.
  if (fitted != dest) {
    FillBlackClipped(dst, width, height, dest.x, dest.y, RoundDownEven(dest.width), RoundDownEven(dest.height));
  }
  const int32_t fx = RoundDownEven(fitted.x), fy = RoundDownEven(fitted.y);
  const int32_t fw = RoundDownEven(fitted.width), fh = RoundDownEven(fitted.height);
  // A picture that rounds down to nothing, such as one a single pixel wide, is not a failure.
  // Returning true lets the rest of the composite go on.
  if (fw <= 0 || fh <= 0) return true;
  const I420Planes src = OffsetPlanes(s.planes, s.crop.x, s.crop.y);
  return ScaleIntoClipped(process, resize, src, s.crop.width, s.crop.height, dst, width, height, fx, fy, fw, fh,
                          clip);
}

// ---- the video mixer ----

class CVideoMixer;
using CVideoMixerInputPort = CMixerInputPort<CVideoMixer, IVideoMixerInputPort, VideoMixerPosition>;

class CVideoMixer final : public CTqnUnknown,
                          public IVideoMixer,
                          public IVideoOutput,
                          public CPortList<CVideoMixerInputPort> {
 public:
  PELAM_DECLARE_TQN_UNKNOWN()
  CVideoMixer() = default;
  // Stop comes first because the worker uses the clock, the schedule, the allocator and the
  // scratch memory released below. The null checks cover an object whose Init refused its
  // arguments.
  ~CVideoMixer() override {
    Stop();
    m_output.Disconnect();
    for (CHeapMem& s : m_scratch) s.Free();
    m_clip.Free();
    m_process.Reset();
    if (m_pAllocator != nullptr) m_pAllocator->Release();
    if (m_pSchedule != nullptr) m_pSchedule->Release();
    if (m_pClock != nullptr) m_pClock->Release();
  }

  bool Init(IClock* clock, ITimeSchedule* schedule, IVideoFrameAllocator* allocator) {
    // Both checks come before the first AddRef, so a refusal leaves no reference to give back.
    if (clock == nullptr || schedule == nullptr || allocator == nullptr) return false;
    if (!HasNodeAlignment(allocator)) return false;
    {
      Lock g(m_settingsLock);
      m_frameRate = kDefaultFrameRate;
      m_content = 0;
      m_triggerMode = 0;
    }
    {
      Lock g(m_backgroundLock);
      m_background = nullptr;
      m_bgWidth = m_bgHeight = 0;
    }
    SetDirty();
    clock->AddRef();
    m_pClock = clock;
    schedule->AddRef();
    m_pSchedule = schedule;
    allocator->AddRef();
    m_pAllocator = allocator;
    return true;
  }

  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return PELAM_E_POINTER;
    if (iid == IVideoMixer::kIID) return GetInterface(static_cast<IVideoMixer*>(this), ppv);
    if (iid == IVideoOutput::kIID) return GetInterface(static_cast<IVideoOutput*>(this), ppv);
    return CTqnUnknown::QueryInterface(iid, ppv);
  }

  // ---- IVideoMixer ----
  HRESULT Start() override {
    // A second Start leaves the running thread alone. For a new thread m_stop must be lowered
    // before it begins: a 1 left by an earlier Stop would make its first wait return kExit. An old
    // trigger is cleared too, so it doesn't cut that wait short.
    if (m_thread.IsRunning()) return PELAM_OK;
    {
      Lock g(m_waitLock);
      m_stop = 0;
      m_trigger = 0;
    }
    return start_thread(&m_thread, &CVideoMixer::ThreadMain, this, "pelam.mixer") ? PELAM_OK : PELAM_E_FAIL;
  }
  HRESULT Stop() override {
    {
      // The flag is set under m_waitLock, the lock the worker holds from testing it until it
      // sleeps, so the wake cannot fall in between and be lost. Join then waits for a pass in
      // progress to end.
      Lock g(m_waitLock);
      m_stop = 1;
      m_waitCond.WakeAll();
    }
    m_thread.Join();
    return PELAM_OK;
  }
  HRESULT SetOverlay(int32_t key, const VideoMixerOverlay* o) override {
    if (o == nullptr || o->image == nullptr || o->width == 0 || o->height == 0 || (o->width & 1) != 0 ||
        (o->height & 1) != 0 || o->width < 0 || o->height < 0) {
      return PELAM_E_INVALIDARG;
    }
    int64_t W = 0, H = 0;
    {
      // An overlay is checked against the background, so one must be set first. The size is copied
      // out so that m_backgroundLock is free again before m_overlayLock is taken.
      Lock g(m_backgroundLock);
      if (m_background == nullptr) return PELAM_E_FAIL;
      W = m_bgWidth;
      H = m_bgHeight;
    }
    const int64_t l = o->left, t = o->top, r = o->right, b = o->bottom;
    // OR-ing the edges leaves the low bit set if one of them is odd, so right 301 is refused. Left
    // and top must lie within the picture, but right and bottom may pass its edge: on a width of
    // 1280, left 1000 and right 2000 are accepted, and the drawing is clipped in Compose. The
    // 64-bit copies keep the subtractions from overflowing.
    if (r < l || b < t || l < 0 || l > W || t < 0 || t > H || r < 0 || b < 0 || r - l > W || b - t > H ||
        ((l | t | r | b) & 1) != 0) {
      return PELAM_E_INVALIDARG;
    }
    {
      Lock g(m_overlayLock);
      // A key already in use is overwritten. Compose walks the map in rising key order, so an
      // overlay with a higher key is blended over one with a lower key.
      m_overlays[key] = *o;
    }
    SetDirty();
    return PELAM_OK;
  }
  HRESULT RemoveOverlay(int32_t key) override {
    bool removed = false;
    {
      // Compose holds this lock while it blends, so once this call returns the mixer no longer
      // draws the removed overlay.
      Lock g(m_overlayLock);
      removed = m_overlays.erase(key) != 0;
    }
    if (removed) SetDirty();
    return PELAM_OK;
  }
  HRESULT GetOverlay(int32_t key, VideoMixerOverlay* o) override {
    if (o == nullptr) return PELAM_E_INVALIDARG;
    Lock g(m_overlayLock);
    auto it = m_overlays.find(key);
    if (it == m_overlays.end()) return PELAM_S_FALSE;
    *o = it->second;
    return PELAM_OK;
  }
  HRESULT SetBackground(const uint8_t* image, uint32_t width, uint32_t height) override {
    {
      Lock g(m_backgroundLock);
      // While a background is set, a new one may not be smaller in either direction: after
      // 1280x720, 1920x1080 is accepted and 640x360 refused. The pixels are not copied here;
      // Compose reads width * height * 3 / 2 bytes through the pointer at each rebuild, so the
      // buffer must live until another call replaces it. Compose reads under this same lock, so
      // the old image is out of use when the call returns.
      if (m_background != nullptr && (width < m_bgWidth || height < m_bgHeight)) return PELAM_E_INVALIDARG;
      m_background = image;
      m_bgWidth = width;
      m_bgHeight = height;
    }
    SetDirty();
    return PELAM_OK;
  }
  HRESULT SetFrameRate(uint32_t framesPerSecond) override {
    // The worker copies the settings at the start of a pass. A change made during a wait therefore
    // takes effect after that wait has ended.
    Lock g(m_settingsLock);
    m_frameRate = float(framesPerSecond);
    return PELAM_OK;
  }
  HRESULT SetContentFlag(uint8_t content) override {
    Lock g(m_settingsLock);
    m_content = content;
    return PELAM_OK;
  }
  HRESULT SetTriggerMode(uint8_t trigger) override {
    Lock g(m_settingsLock);
    m_triggerMode = trigger;
    return PELAM_OK;
  }
  HRESULT CreateInputPort(IVideoMixerInputPort** port) override {
    if (port == nullptr) return PELAM_E_INVALIDARG;
    auto* p = new (std::nothrow) CVideoMixerInputPort(this);
    if (p == nullptr) return PELAM_E_OUTOFMEMORY;
    // This reference belongs to the caller, while the list keeps a bare pointer. When the last
    // reference goes, the port takes itself off the list in its destructor.
    p->AddRef();
    Add(p);
    *port = p;
    return PELAM_OK;
  }

  // ---- IVideoOutput ----
  HRESULT Connect(IVideoInput* consumer) override { return m_output.Connect(consumer); }
  HRESULT Disconnect() override { return m_output.Disconnect(); }
  HRESULT GetConnected(IVideoInput** consumer) override { return m_output.GetConnected(consumer); }

  // ---- port rules ----
  static bool AcceptsFrame(IVideoFrame* frame) {
    if (!IsValidVideoFrame(frame)) return false;
    VideoFormat f{};
    frame->GetFormat(&f);
    return f.format == VIDEO_FORMAT_I420 || f.format == VIDEO_FORMAT_YV12;
  }
  static bool IsValidPosition(const VideoMixerPosition& p) {
    return p.left >= 0 && p.top >= 0 && p.right > p.left && p.bottom > p.top;
  }
  // The trigger rule: in trigger mode a frame at the largest visible port (the earliest among
  // equals) ends the mixer's wait at once.
  void OnPortFrame(CVideoMixerInputPort* port) {
    {
      Lock g(m_settingsLock);
      if (m_triggerMode != 1) return;
    }
    {
      Lock g(m_portLock);
      const VideoMixerPosition mine = port->GetPositionNow();
      if (mine.visible != 1) return;
      const int64_t measure = Measure(mine);
      bool before = true;
      // Ports earlier in the list must measure less than this one, later ones may measure the
      // same. With visible ports of 300, 500 and 500 a frame at the second ends the wait, and a
      // frame at the third does not.
      for (CVideoMixerInputPort* other : m_ports) {
        if (other == port) {
          before = false;
          continue;
        }
        const VideoMixerPosition p = other->GetPositionNow();
        if (p.visible != 1) continue;
        const int64_t m = Measure(p);
        if (m > measure || (m == measure && before)) return;
      }
    }
    // If the worker is not waiting now, m_trigger stays raised and its next trigger wait ends at
    // once, so a frame that arrives during a composition is not left for the timer.
    Lock g(m_waitLock);
    m_trigger = 1;
    m_waitCond.WakeAll();
  }

  enum WaitForResult { kNoTimer = -1, kExit = 0, kTimeout = 1, kTrigger = 2 };

  WaitForResult WaitForExitAndTimeout(uint32_t ms) { return Wait(ms, false); }
  WaitForResult WaitForExitAndTimeoutAndTrigger(uint32_t ms) { return Wait(ms, true); }

 private:
  // The measure is width plus height, not area: 640x360 and 500x500 both give 1000 and count as
  // equal.
  static int64_t Measure(const VideoMixerPosition& p) {
    return (int64_t(p.right) - p.left) + (int64_t(p.bottom) - p.top);
  }

  // The timer's sink: sets the fired flag under the wait lock and wakes the wait.
  struct CTimeScheduleSink final : ITimeScheduleSink {
    CVideoMixer* owner = nullptr;
    bool fired = false;
    HRESULT OnTime() override {
      Lock g(owner->m_waitLock);
      fired = true;
      owner->m_waitCond.WakeAll();
      return PELAM_OK;
    }
  };

  WaitForResult Wait(uint32_t ms, bool withTrigger) {
    // With no time left no timer is set, but a stop is still noticed here; without this test a
    // worker that is behind its period would not see it. Stop wins over a pending trigger.
    if (ms == 0) {
      Lock g(m_waitLock);
      const bool triggered = m_trigger != 0;
      if (withTrigger) m_trigger = 0;
      if (m_stop != 0) return kExit;
      return withTrigger && triggered ? kTrigger : kTimeout;
    }
    CTimeScheduleSink sink;
    sink.owner = this;
    TimerHandle timer{};
    // Without a timer the wait might not end before Stop, so the failure is reported and Run
    // leaves its loop.
    if (m_pSchedule->Schedule(ms, 0, &sink, &timer) < 0) return kNoTimer;
    WaitForResult result;
    {
      // Stop, timer and trigger share one condition, so the loop tests all three after each wake.
      // If several hold, stop wins over timeout and timeout over trigger. The lock is given up
      // before Cancel: OnTime needs it, and Cancel waits for OnTime, so keeping it would deadlock.
      Lock g(m_waitLock);
      while (m_stop == 0 && !sink.fired && !(withTrigger && m_trigger != 0)) m_waitCond.Wait(m_waitLock);
      if (m_stop != 0) {
        result = kExit;
      } else if (sink.fired) {
        result = kTimeout;
      } else {
        result = kTrigger;
      }
      if (withTrigger) m_trigger = 0;
    }
    // Waits for a callback in progress, so the sink on this stack outlives it.
    m_pSchedule->Cancel(timer);
    return result;
  }

  static void ThreadMain(void* self) { static_cast<CVideoMixer*>(self)->Run(); }

  void Run() {
    IVideoFrame* last = nullptr;
    uint32_t took = 0;
    for (;;) {
      float rate;
      uint8_t content, triggerMode;
      {
        Lock g(m_settingsLock);
        rate = m_frameRate;
        content = m_content;
        triggerMode = m_triggerMode;
      }
      WaitForResult r;
      if (triggerMode == 0) {
        // A rate below one frame a second waits a second between passes.
        const uint32_t period = rate >= 1.0f ? uint32_t(1000.0f / rate) : 1000u;
        // The length of the last pass is taken off the wait, so that passes start about one period
        // apart. At 30 frames a second the period is 33 ms and a pass of 10 ms leaves 23. The
        // comparison guards the unsigned subtraction: a pass of 40 ms gives 0, not a huge wait.
        r = WaitForExitAndTimeout(took > period ? 0u : period - took);
      } else {
        // In trigger mode the frame rate doesn't set the pace: the period is the longest wait, and
        // a frame at the right port ends it sooner.
        r = WaitForExitAndTimeoutAndTrigger(took > m_triggerPeriod ? 0u : m_triggerPeriod - took);
      }
      if (r == kNoTimer || r == kExit) break;
      const uint32_t start = m_pClock->GetTime();
      const bool dirty = TakeDirty();
      // With no last composite the pass composes even if the flag is clear, so a composition that
      // failed is tried again on the next pass.
      if (!dirty && last != nullptr) {
        // Bit 1 marks a picture sent again and bit 0 follows the content flag, which gives 2 or 3
        // here and 0 or 1 for a new composite.
        const VideoFrameExtraInfo info{rate, content != 0 ? 3u : 2u};
        m_output.Deliver(last, start, &info);
      } else {
        if (last != nullptr) last->Release();
        last = Compose();
        if (last != nullptr) {
          const VideoFrameExtraInfo info{rate, content != 0 ? 1u : 0u};
          m_output.Deliver(last, start, &info);
        }
      }
      took = m_pClock->GetTime() - start;
    }
    if (last != nullptr) last->Release();
  }

  IVideoFrame* Compose() {
    IVideoFrame* frame = nullptr;
    uint32_t W = 0, H = 0;
    uint8_t* data = nullptr;
    {
      Lock g(m_backgroundLock);
      if (m_background == nullptr) return nullptr;
      W = m_bgWidth;
      H = m_bgHeight;
      // Worked out in 64 bits, so a size too large for the allocator's 32-bit length is refused
      // instead of being cut short. 1280x720 needs 1,382,400 bytes.
      const uint64_t bytes = uint64_t(W) * H * 3 / 2;
      if (bytes == 0 || bytes > UINT32_MAX || m_pAllocator->Alloc(uint32_t(bytes), &frame) < 0 || frame == nullptr) {
        return nullptr;
      }
      frame->GetData(&data);
      std::memcpy(data, m_background, size_t(bytes));
      frame->SetLength(uint32_t(bytes));
      const VideoFormat f{VIDEO_FORMAT_I420, 0, W, H};
      frame->SetFormat(&f);
      const PelamRect whole{0, 0, 0, 0};
      frame->SetRect(&whole);
      frame->SetRotation(0);
    }
    const I420Planes out = PackedPlanes(data, VIDEO_FORMAT_I420, W, H);
    bool ok = true;
    {
      Lock g(m_portLock);
      for (CVideoMixerInputPort* port : m_ports) {
        FrameRef input;
        uint32_t time = 0;
        VideoFrameExtraInfo info{};
        VideoMixerPosition pos{};
        port->Snapshot(&input.p, &time, &info, &pos);
        if (pos.visible != 1) continue;
        // The output frame's crop origin is {0, 0}; the origin goes to even for the plane offsets.
        const PelamRect dest{RoundDownEven(pos.left), RoundDownEven(pos.top), Sat32(int64_t(pos.right) - pos.left),
                             Sat32(int64_t(pos.bottom) - pos.top)};
        if (input.p == nullptr) {
          FillBlackClipped(out, int32_t(W), int32_t(H), dest.x, dest.y, RoundDownEven(dest.width),
                           RoundDownEven(dest.height));
          continue;
        }
        Source s;
        // One port that cannot be drawn gives up the whole composite: the frame is released below
        // and this pass delivers nothing.
        if (!PrepareSource(input.p, m_process, m_scratch[0], m_scratch[1], &s) ||
            !DrawFitted(m_process, false, s, out, int32_t(W), int32_t(H), dest, m_clip)) {
          ok = false;
          break;
        }
      }
    }
    if (ok) {
      Lock g(m_overlayLock);
      for (const auto& [key, o] : m_overlays) {
        if (!BlendIntoClipped(m_process, o.image, o.width, o.height, out, int32_t(W), int32_t(H), o.left, o.top,
                              o.right, o.bottom, m_clip)) {
          ok = false;
          break;
        }
      }
    }
    if (!ok) {
      frame->Release();
      return nullptr;
    }
    return frame;
  }

  CVideoOutput m_output;
  CVideoProcess m_process;
  IClock* m_pClock = nullptr;
  ITimeSchedule* m_pSchedule = nullptr;
  IVideoFrameAllocator* m_pAllocator = nullptr;
  CHeapMem m_scratch[2]{CHeapMem(16), CHeapMem(16)};  // a rotated input's padding and turned picture
  CHeapMem m_clip{16};                                // drawings that reach beyond the picture
  const uint32_t m_triggerPeriod = 80;
  plat::sync::critical_section m_settingsLock{0};
  float m_frameRate = kDefaultFrameRate;
  uint8_t m_content = 0;
  uint8_t m_triggerMode = 0;
  CThread m_thread;
  plat::sync::critical_section m_waitLock{0};
  CConditionVariable m_waitCond;
  uint8_t m_stop = 0;
  uint8_t m_trigger = 0;
  plat::sync::critical_section m_overlayLock{0};
  std::map<int32_t, VideoMixerOverlay> m_overlays;
  plat::sync::critical_section m_backgroundLock{0};
  const uint8_t* m_background = nullptr;  // the caller's
  uint32_t m_bgWidth = 0;
  uint32_t m_bgHeight = 0;
};

// ---- the video-on-video mixer ----

class CVideoOnVideoMixer;
using CVideoOnVideoMixerInputPort =
    CMixerInputPort<CVideoOnVideoMixer, IVideoOnVideoMixerInputPort, VideoOnVideoPosition>;

bool Fraction(float v) { return v >= 0.0f && v <= 1.0f; }  // false for NaN

class CVideoOnVideoMixer final : public CTqnUnknown,
                                 public IVideoOnVideoMixer,
                                 public IVideoInput,
                                 public IVideoInputGuard,
                                 public IVideoOutput,
                                 public CPortList<CVideoOnVideoMixerInputPort> {
 public:
  PELAM_DECLARE_TQN_UNKNOWN()
  CVideoOnVideoMixer() = default;
  ~CVideoOnVideoMixer() override {
    m_output.Disconnect();
    if (m_pLast != nullptr) m_pLast->Release();
    m_process.Reset();
    if (m_pAllocator != nullptr) m_pAllocator->Release();
  }

  bool Init(IVideoFrameAllocator* allocator) {
    if (!HasNodeAlignment(allocator)) return false;
    SetDirty();
    allocator->AddRef();
    m_pAllocator = allocator;
    return true;
  }

  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return PELAM_E_POINTER;
    if (iid == IVideoOnVideoMixer::kIID) return GetInterface(static_cast<IVideoOnVideoMixer*>(this), ppv);
    if (iid == IVideoInput::kIID) return GetInterface(static_cast<IVideoInput*>(this), ppv);
    if (iid == IVideoInputGuard::kIID) return GetInterface(static_cast<IVideoInputGuard*>(this), ppv);
    if (iid == IVideoOutput::kIID) return GetInterface(static_cast<IVideoOutput*>(this), ppv);
    return CTqnUnknown::QueryInterface(iid, ppv);
  }

  HRESULT CreateInputPort(IVideoOnVideoMixerInputPort** port) override {
    if (port == nullptr) return PELAM_E_INVALIDARG;
    auto* p = new (std::nothrow) CVideoOnVideoMixerInputPort(this);
    if (p == nullptr) return PELAM_E_OUTOFMEMORY;
    p->AddRef();
    Add(p);
    *port = p;
    return PELAM_OK;
  }

  HRESULT Receive(IVideoFrame* frame, uint32_t timeMs, const VideoFrameExtraInfo* extra) override {
    if (frame == nullptr) return PELAM_E_INVALIDARG;
    // A repeated main frame sends the last composite again without drawing, as long as no port has
    // changed. If one has, the repeat is composed afresh with the ports' new state. m_pLast is
    // used here without a lock, so calls to Receive must not overlap.
    if (extra != nullptr && (extra->flags & VIDEO_EXTRA_REPEATED) != 0 && m_pLast != nullptr) {
      if (!TakeDirty()) {
        m_output.Deliver(m_pLast, timeMs, extra);
        return PELAM_OK;
      }
    }
    // The old composite goes before the new one is known. With no ports, or after a failed
    // composition, m_pLast stays null, so the next frame goes through Compose even if it is a
    // repeat.
    if (m_pLast != nullptr) m_pLast->Release();
    m_pLast = nullptr;
    // Changes from here on count for the next composite.
    TakeDirty();
    bool noPorts = false;
    IVideoFrame* composite = Compose(frame, &noPorts);
    // With no ports there is nothing to draw, so the producer's own frame goes on untouched,
    // without a conversion or a copy.
    if (noPorts) {
      m_output.Deliver(frame, timeMs, extra);
      return PELAM_OK;
    }
    // The consumer gets nothing for this frame, while the producer is still told that it was
    // received.
    if (composite == nullptr) return PELAM_OK;
    DeliverFresh(m_output, composite, timeMs, extra);
    // Takes over the reference that Compose returned, so there is no AddRef here.
    m_pLast = composite;
    return PELAM_OK;
  }
  HRESULT OnConnect() override { return m_guard.OnConnect(); }
  HRESULT OnDisconnect() override { return m_guard.OnDisconnect(); }
  HRESULT Connect(IVideoInput* consumer) override { return m_output.Connect(consumer); }
  HRESULT Disconnect() override { return m_output.Disconnect(); }
  HRESULT GetConnected(IVideoInput** consumer) override { return m_output.GetConnected(consumer); }

  // ---- port rules ----
  static bool AcceptsFrame(IVideoFrame* frame) { return IsValidVideoFrame(frame); }
  static bool IsValidPosition(const VideoOnVideoPosition& p) {
    return Fraction(p.left) && Fraction(p.top) && Fraction(p.right) && Fraction(p.bottom);
  }
  void OnPortFrame(CVideoOnVideoMixerInputPort*) {}

 private:
  // A frame of the allocator holding the picture turned upright (I420, rotation 0).
  IVideoFrame* TurnedCopy(IVideoFrame* from) {
    VideoFormat f{};
    PelamRect r{};
    int32_t rotation = 0;
    uint8_t* data = nullptr;
    from->GetFormat(&f);
    from->GetRect(&r);
    from->GetRotation(&rotation);
    from->GetData(&data);
    if (data == nullptr) return nullptr;
    // Rounding both sides up to 16 gives one buffer size for upright and quarter turns: 1920x1080
    // becomes 1920x1088, or 3,133,440 bytes, and a turn by 90 degrees lays the planes out as
    // 1088x1920.
    const uint32_t w16 = RoundUp16(f.width), h16 = RoundUp16(f.height);
    const uint64_t bytes = uint64_t(w16) * h16 * 3 / 2;
    IVideoFrame* out = nullptr;
    if (bytes > UINT32_MAX || m_pAllocator->Alloc(uint32_t(bytes), &out) < 0 || out == nullptr) return nullptr;
    uint8_t* dst = nullptr;
    out->GetData(&dst);
    const bool quarter = rotation == 90 || rotation == 270;
    const I420Planes d = PackedPlanes(dst, VIDEO_FORMAT_I420, quarter ? h16 : w16, quarter ? w16 : h16);
    PelamRect rect = VisibleRect(r, f.width, f.height);
    uint32_t tw = 0, th = 0;
    if (!TurnI420(m_process, PackedPlanes(data, f.format, f.width, f.height), f.width, f.height, rotation,
                  m_scratch[0], d, &rect, &tw, &th)) {
      out->Release();
      return nullptr;
    }
    out->SetLength(uint32_t(bytes));
    // Compose finds the planes again from the width and height stored here, so they must describe
    // the layout the turn has written, not the size of the source.
    const VideoFormat nf{VIDEO_FORMAT_I420, f.colorSpace, tw, th};
    out->SetFormat(&nf);
    out->SetRect(&rect);
    out->SetRotation(0);
    return out;
  }

  // A copy of the producer's frame (the composite is never drawn on the producer's bytes).
  IVideoFrame* PlainCopy(IVideoFrame* from) {
    uint8_t* data = nullptr;
    uint32_t length = 0;
    VideoFormat f{};
    PelamRect r{};
    int32_t rotation = 0;
    from->GetData(&data);
    from->GetLength(&length);
    from->GetFormat(&f);
    from->GetRect(&r);
    from->GetRotation(&rotation);
    IVideoFrame* out = nullptr;
    if (data == nullptr || length == 0 || m_pAllocator->Alloc(length, &out) < 0 || out == nullptr) return nullptr;
    uint8_t* dst = nullptr;
    out->GetData(&dst);
    std::memcpy(dst, data, length);
    out->SetLength(length);
    // The format is kept as it came, plane order included, which is why Compose takes the planes
    // from the composite's own format instead of assuming I420.
    out->SetFormat(&f);
    out->SetRect(&r);
    out->SetRotation(rotation);
    return out;
  }

  IVideoFrame* Compose(IVideoFrame* main, bool* noPorts) {
    Lock g(m_portLock);
    if (m_ports.empty()) {
      *noPorts = true;
      return nullptr;
    }
    if (main->GetTag() != 0) return nullptr;
    IVideoFrame* converted = nullptr;
    if (!ConvertFrameToI420(main, &m_process, m_pAllocator, &converted)) return nullptr;
    IVideoFrame* composite = nullptr;
    int32_t rotation = 0;
    converted->GetRotation(&rotation);
    // Each branch leaves one reference in composite and none to release in converted. A frame
    // newly made by the conversion is drawn on directly; main, which can come back as its own
    // conversion, is copied first.
    if (rotation == 90 || rotation == 180 || rotation == 270) {
      composite = TurnedCopy(converted);
      converted->Release();
    } else if (converted == main) {
      composite = PlainCopy(main);
      converted->Release();
    } else {
      composite = converted;
    }
    if (composite == nullptr) return nullptr;

    VideoFormat cf{};
    PelamRect cr{};
    uint8_t* cdata = nullptr;
    composite->GetFormat(&cf);
    composite->GetRect(&cr);
    composite->GetData(&cdata);
    const PelamRect vis = VisibleRect(cr, cf.width, cf.height);
    const I420Planes out = PackedPlanes(cdata, cf.format, cf.width, cf.height);
    const int32_t FW = int32_t(cf.width), FH = int32_t(cf.height);
    const double W = vis.width, H = vis.height;
    bool ok = true;
    for (CVideoOnVideoMixerInputPort* port : m_ports) {
      FrameRef inset;
      uint32_t time = 0;
      VideoFrameExtraInfo info{};
      VideoOnVideoPosition pos{};
      port->Snapshot(&inset.p, &time, &info, &pos);
      if (pos.visible != 1 || inset.p == nullptr) continue;
      // Adding 0.5 before the cut rounds to the nearest pixel: a top of 0.333 on a height of 1080
      // gives 359.64 and so row 360. Two insets that share an edge value get the same pixel there,
      // with no gap or overlap.
      const int32_t x0 = int32_t(W * pos.left + 0.5), y0 = int32_t(H * pos.top + 0.5);
      const int32_t x1 = int32_t(W * pos.right + 0.5), y1 = int32_t(H * pos.bottom + 0.5);
      // An inset turned inside out is not drawn.
      if (x1 <= x0 || y1 <= y0) continue;
      const PelamRect dest{vis.x + x0, vis.y + y0, x1 - x0, y1 - y0};
      VideoFormat f{};
      inset.p->GetFormat(&f);
      // A BGRA inset is blended by its alpha over the full rectangle, with no fit to its aspect.
      // Other formats go through DrawInset, which keeps the aspect and adds black bars.
      if (f.format == VIDEO_FORMAT_BGRA32) {
        ok = BlendBgraInset(inset.p, cf.colorSpace, out, FW, FH, dest);
      } else {
        ok = DrawInset(inset.p, info, out, FW, FH, dest);
      }
      if (!ok) break;
    }
    if (!ok) {
      composite->Release();
      return nullptr;
    }
    return composite;
  }

  // The inset's colours go in the main picture's range (colour-space word 0: limited).
  bool BlendBgraInset(IVideoFrame* inset, uint32_t colorSpace, const I420Planes& out, int32_t FW, int32_t FH,
                      const PelamRect& dest) {
    VideoFormat f{};
    PelamRect r{};
    int32_t rotation = 0;
    uint8_t* data = nullptr;
    inset->GetFormat(&f);
    inset->GetRect(&r);
    inset->GetRotation(&rotation);
    inset->GetData(&data);
    if (data == nullptr) return false;
    const PelamRect region = VisibleRect(r, f.width, f.height);
    // Skips whole rows of the full width and then the columns: in a picture 640 wide, a region at
    // (10, 2) starts at byte (2 * 640 + 10) * 4 = 5160. The stride stays that of the full picture.
    const uint8_t* pixels = data + (int64_t(region.y) * f.width + region.x) * 4;
    int32_t stride = int32_t(f.width) * 4;
    int32_t w = region.width, h = region.height;
    if (rotation == 90 || rotation == 180 || rotation == 270) {
      // A quarter turn swaps the sides, so a region of 200x100 comes out as 100x200. From here on
      // the pixels are packed, with a stride of the new width times 4.
      const bool quarter = rotation != 180;
      const int32_t ow = quarter ? h : w, oh = quarter ? w : h;
      const uint64_t bytes = uint64_t(ow) * oh * 4;
      if (bytes > UINT32_MAX || !m_scratch[1].SetSize(uint32_t(bytes))) return false;
      RotateCopy32(pixels, w, rotation, stride, h, m_scratch[1].Data(), ow * 4, ow, oh);
      pixels = m_scratch[1].Data();
      stride = ow * 4;
      w = ow;
      h = oh;
    }
    w = RoundDownEven(w);
    h = RoundDownEven(h);
    if (w <= 0 || h <= 0) return true;
    const uint64_t luma = uint64_t(w) * h;
    // The buffer holds two planes of full size, then U and V at a quarter each. For 100x50, luma
    // is 5000, U starts at 10000, V at 11250, and the end is 12500. It must be the other scratch
    // buffer, since pixels may still point into m_scratch[1].
    if (luma * 5 / 2 > UINT32_MAX || !m_scratch[0].SetSize(uint32_t(luma * 5 / 2))) return false;
    uint8_t* a = m_scratch[0].Data();
    uint8_t* u = a + 2 * luma;
    uint8_t* v = u + luma / 4;
    if (!m_process.ConvertRgb32ToI420Alpha(colorSpace == 0 ? 1 : 0, pixels, stride, a, w, w / 2, u, v, w, h)) return false;
    // The blend takes edges, not a size, so each edge is rounded by itself: x 101 with width 200
    // gives left 100 and right 300.
    const int32_t l = RoundDownEven(dest.x), t = RoundDownEven(dest.y);
    const int32_t rr = RoundDownEven(dest.x + dest.width), b = RoundDownEven(dest.y + dest.height);
    return BlendIntoClipped(m_process, a, w, h, out, FW, FH, l, t, rr, b, m_clip);
  }

  bool DrawInset(IVideoFrame* inset, const VideoFrameExtraInfo& info, const I420Planes& out, int32_t FW, int32_t FH,
                 const PelamRect& dest) {
    IVideoFrame* converted = nullptr;
    if (!ConvertFrameToI420(inset, &m_process, m_pAllocator, &converted)) return false;
    // Takes over the reference from the conversion. It has to last until DrawFitted returns, as
    // the planes of an upright source lie in this frame.
    FrameRef hold{converted};
    Source s;
    if (!PrepareSource(converted, m_process, m_scratch[0], m_scratch[1], &s)) return false;
    // The producer's content flag, kept by the port with its frame, picks the scaling mode for
    // this inset. The video mixer passes false for its ports instead.
    const bool resize = (info.flags & VIDEO_EXTRA_CONTENT) != 0;
    return DrawFitted(m_process, resize, s, out, FW, FH, dest, m_clip);
  }

  CVideoInputGuard m_guard;
  CVideoOutput m_output;
  CVideoProcess m_process;
  IVideoFrameAllocator* m_pAllocator = nullptr;
  IVideoFrame* m_pLast = nullptr;
  CHeapMem m_scratch[2]{CHeapMem(16), CHeapMem(16)};
  CHeapMem m_clip{16};
};

}  // namespace

// The new mixer is idle: its worker runs from Start on, and passes deliver nothing until a
// background is set.
HRESULT CreateVideoMixer(IClock* clock, ITimeSchedule* schedule, IVideoFrameAllocator* allocator,
                         IVideoMixer** mixer) {
  return CreateInstance<CVideoMixer>(IVideoMixer::kIID, reinterpret_cast<void**>(mixer),
                                     [&](CVideoMixer* m) { return m->Init(clock, schedule, allocator); });
}

HRESULT CreateVideoOnVideoMixer(IVideoFrameAllocator* allocator, IVideoOnVideoMixer** mixer) {
  return CreateInstance<CVideoOnVideoMixer>(IVideoOnVideoMixer::kIID, reinterpret_cast<void**>(mixer),
                                            [&](CVideoOnVideoMixer* m) { return m->Init(allocator); });
}

}  // namespace Pelam
