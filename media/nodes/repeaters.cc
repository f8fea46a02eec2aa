/*
 * Passes video frames and share pictures on at a steady rate, and hands share deliveries to
 * several consumers. In both repeaters the producer's call only stores the newest item in pending_
 * under CRepeaterCore's lock; the repeater's own thread loops in Run, asks Wait what to do, takes
 * that item over and delivers it, or the current one again, outside the lock. The share repeater
 * keeps pictures as packed byte records in pooled buffers, while cursors pass straight through.
 * CASTee has no thread: it calls its consumers in turn on the caller's thread, holding its lock.
 */
#include "media/nodes/repeaters.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "media/base/buffer_pool.h"
#include "media/engine/engine_services.h"
#include "media/engine/engine_thread.h"
#include "platform/clock/clock.h"

namespace Pelam {
namespace {

using Lock = std::lock_guard<plat::sync::critical_section>;

// The pacing both repeaters share. Each pass of the thread waits for its tick (or, without a
// rate, for a frame), takes the pending item and delivers it or repeats the current one; the
// wait of the next pass is shortened by how long that delivery took.
class CRepeaterCore {
 public:
  explicit CRepeaterCore(IClock* clock) : clock_(clock) {
    if (clock_ != nullptr) clock_->AddRef();
  }
  // The thread is not stopped here. Both owners call Stop first in their destructors, because the
  // thread still uses the owner's fields and this clock.
  ~CRepeaterCore() {
    if (clock_ != nullptr) clock_->Release();
  }

  HRESULT SetFrameRate(uint32_t fps) {
    Lock g(lock_);
    // An unchanged rate wakes nobody, so the running tick is not disturbed. A changed one ends the
    // current wait, and the next pass reads the new rate.
    if (fps != rate_) {
      rate_ = fps;
      cv_.WakeAll();
    }
    return PELAM_OK;
  }

  // Stops the thread and waits for it.
  void Stop() {
    {
      Lock g(lock_);
      // Set under the lock, so the thread cannot miss the wake between testing the flag and going
      // to sleep. The flag is never cleared: a stopped core cannot be used again.
      stop_ = true;
      cv_.WakeAll();
    }
    // The lock has to be free here. The thread needs it to leave Wait, so joining while holding it
    // would never end.
    thread_.Join();
  }

  bool Start(ThreadRoutine routine, void* arg, const char* name) {
    // Without a clock the thread does not start and the owner's Init fails, so Run can use Clock()
    // without a null test.
    return clock_ != nullptr && start_thread(&thread_, routine, arg, name);
  }

  // kStop ends Run, kSkip delivers nothing and waits again, kNew delivers the item just taken, and
  // kRepeat delivers the current one once more.
  enum class Pass { kStop, kSkip, kNew, kRepeat };

  // One pass's wait. has_pending tells (under the lock) whether a new item waits; take moves it
  // to the thread (under the lock). has_current is the thread's own state.
  template <class HasPending, class Take>
  Pass Wait(uint32_t lastDeliveryMs, bool hasCurrent, HasPending hasPending, Take take) {
    Lock g(lock_);
    const uint32_t rate = rate_;
    if (rate == 0) {
      // A frame that arrived while the previous one was being delivered is not waited for
      // again: its wake found no waiter.
      while (!stop_ && rate_ == 0 && !hasPending()) cv_.Wait(lock_);
    } else {
      // At 30 a second the period is 33 ms: after a 10 ms delivery the wait is 23 ms, after a 40
      // ms one it is 0 instead of a wrapped unsigned difference. Rates above 1000 give a period of
      // 0.
      const uint32_t period = 1000u / rate;
      const uint32_t wait = lastDeliveryMs > period ? 0u : period - lastDeliveryMs;
      // The deadline is fixed before the loop, so an early wake resumes the same wait instead of
      // starting a new one.
      const uint64_t deadline = plat::clock::tick_ms() + wait;
      // Only the tick, a rate change or the stop end the wait; a frame waits for the tick.
      while (!stop_ && rate_ == rate && plat::clock::tick_ms() < deadline) cv_.WaitUntil(lock_, deadline);
    }
    if (stop_) return Pass::kStop;
    // This wait was timed for the old rate, so the pass is given up. A pending item stays where it
    // is for the next pass.
    if (rate_ != rate) return Pass::kSkip;
    if (hasPending()) {
      take();
      return Pass::kNew;
    }
    // Repeats happen only with a rate: without one the wait above ends for a stop, a rate change
    // or a pending item, and all three are handled before this line.
    return hasCurrent ? Pass::kRepeat : Pass::kSkip;
  }

  // Rate set when an item arrives, and the wake of a thread without one; lock_ held.
  uint32_t RateLocked() const { return rate_; }
  void WakeLocked() { cv_.WakeAll(); }

  IClock* Clock() const { return clock_; }
  plat::sync::critical_section& Mutex() { return lock_; }

 private:
  IClock* clock_;
  uint32_t rate_ = 0;
  CThread thread_;
  plat::sync::critical_section lock_;
  CConditionVariable cv_;
  bool stop_ = false;
};

// ---- the video repeater ----

class CVideoRepeater final : public CTqnUnknown,
                             public IVideoRepeater,
                             public IVideoInput,
                             public IVideoInputGuard,
                             public IVideoOutput {
 public:
  PELAM_DECLARE_TQN_UNKNOWN()
  explicit CVideoRepeater(IClock* clock) : core_(clock) {}
  ~CVideoRepeater() override {
    // Once Stop returns, the thread has released its own frame and no longer touches pending_, so
    // the last reference can be released without the lock.
    core_.Stop();
    if (pending_ != nullptr) pending_->Release();
  }

  bool Init() { return core_.Start(&CVideoRepeater::ThreadMain, this, "pelam.vrepeat"); }

  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return PELAM_E_POINTER;
    if (iid == IVideoRepeater::kIID) return GetInterface(static_cast<IVideoRepeater*>(this), ppv);
    if (iid == IVideoInput::kIID) return GetInterface(static_cast<IVideoInput*>(this), ppv);
    if (iid == IVideoOutput::kIID) return GetInterface(static_cast<IVideoOutput*>(this), ppv);
    if (iid == IVideoInputGuard::kIID) return GetInterface(static_cast<IVideoInputGuard*>(this), ppv);
    return CTqnUnknown::QueryInterface(iid, ppv);
  }

  HRESULT SetFrameRate(uint32_t fps) override { return core_.SetFrameRate(fps); }

  // Holds a single frame: a newer one replaces the one the thread has not taken yet, so a fast
  // producer builds no queue and is not held up by a slow consumer's delivery.
  HRESULT Receive(IVideoFrame* frame, uint32_t timeMs, const VideoFrameExtraInfo* extra) override {
    if (frame == nullptr) return PELAM_E_INVALIDARG;
    VideoFrameExtraInfo info;
    CopyVideoFrameExtraInfo(&info, extra);
    Lock g(core_.Mutex());
    if (pending_ != nullptr) {
      // The pending frame is dropped unshown.
      info.flags = FlagsReplacingDroppedFrame(info.flags, pendingInfo_.flags);
      pending_->Release();
    }
    frame->AddRef();
    pending_ = frame;
    pendingTime_ = timeMs;
    const uint32_t rate = core_.RateLocked();
    // With a rate, the record carries the repeater's pace instead of the producer's. It is the
    // rate at arrival: a later SetFrameRate does not change a record already stored.
    if (rate != 0) info.frameRate = static_cast<float>(rate);
    pendingInfo_ = info;
    // With a rate set the thread sleeps until its tick anyway, so a wake would gain nothing.
    if (rate == 0) core_.WakeLocked();
    return PELAM_OK;
  }

  HRESULT OnConnect() override { return guard_.OnConnect(); }
  HRESULT OnDisconnect() override { return guard_.OnDisconnect(); }
  HRESULT Connect(IVideoInput* consumer) override { return output_.Connect(consumer); }
  HRESULT Disconnect() override { return output_.Disconnect(); }
  HRESULT GetConnected(IVideoInput** consumer) override { return output_.GetConnected(consumer); }

 private:
  static void ThreadMain(void* self) { static_cast<CVideoRepeater*>(self)->Run(); }

  void Run() {
    IVideoFrame* current = nullptr;
    VideoFrameExtraInfo info{kDefaultFrameRate, 0};
    uint32_t lastDelivery = 0;
    for (;;) {
      const auto pass = core_.Wait(
          lastDelivery, current != nullptr, [this] { return pending_ != nullptr; },
          [&] {
            // The pending reference moves to the thread without an AddRef, and pending_ is cleared
            // so that the frame is neither taken nor released twice.
            if (current != nullptr) current->Release();
            current = pending_;
            info = pendingInfo_;
            pending_ = nullptr;
          });
      if (pass == CRepeaterCore::Pass::kStop) break;
      if (pass == CRepeaterCore::Pass::kSkip) {
        // With a frame in hand the last delivery time is kept, and still shortens the wait that
        // follows the skip.
        if (current == nullptr) lastDelivery = 0;
        continue;
      }
      VideoFrameExtraInfo sent = info;
      if (pass == CRepeaterCore::Pass::kRepeat) sent.flags |= VIDEO_EXTRA_REPEATED;
      // Consumers get the clock's time at delivery, not the producer's time, so a repeat carries
      // its own time. The lock is not held here, so Receive can store a new frame meanwhile. The
      // unsigned difference stays right across a wrap of the 32-bit value.
      const uint32_t start = core_.Clock()->GetTime();
      output_.Deliver(current, start, &sent);
      lastDelivery = core_.Clock()->GetTime() - start;
    }
    if (current != nullptr) current->Release();
  }

  CVideoInputGuard guard_;
  CVideoOutput output_;
  CRepeaterCore core_;
  IVideoFrame* pending_ = nullptr;  // under core_'s lock
  uint32_t pendingTime_ = 0;        // kept with the frame; delivery uses the clock
  VideoFrameExtraInfo pendingInfo_{kDefaultFrameRate, 0};
};

// ---- the share repeater ----

void Put32(uint8_t* p, uint32_t v) {
  // Lowest byte first, one byte at a time, so p needs no alignment: 0x01020304 is stored as 04 03
  // 02 01.
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

void PutRect(uint8_t* p, const PelamRect& r) {
  // Negative coordinates survive the trip through uint32_t: -1 is stored as four FF bytes, and
  // GetRect casts it back.
  Put32(p, static_cast<uint32_t>(r.x));
  Put32(p + 4, static_cast<uint32_t>(r.y));
  Put32(p + 8, static_cast<uint32_t>(r.width));
  Put32(p + 12, static_cast<uint32_t>(r.height));
}

PelamRect GetRect(const uint8_t* p) {
  return {static_cast<int32_t>(Get32(p)), static_cast<int32_t>(Get32(p + 4)), static_cast<int32_t>(Get32(p + 8)),
          static_cast<int32_t>(Get32(p + 12))};
}

class CASRepeater final : public CTqnUnknown,
                          public IASRepeater,
                          public IASInput,
                          public IASInputGuard,
                          public IASOutput {
 public:
  PELAM_DECLARE_TQN_UNKNOWN()
  explicit CASRepeater(IClock* clock) : core_(clock) {}
  ~CASRepeater() override {
    // Stop has to run in the destructor's body: pool_ is declared after core_ and so is destroyed
    // before it, and by then the buffers held by the thread and by pending_ must have been
    // released.
    core_.Stop();
    if (pending_ != nullptr) pending_->Release();
  }

  bool Init() { return core_.Start(&CASRepeater::ThreadMain, this, "pelam.asrepeat"); }

  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return PELAM_E_POINTER;
    if (iid == IASRepeater::kIID) return GetInterface(static_cast<IASRepeater*>(this), ppv);
    if (iid == IASInput::kIID) return GetInterface(static_cast<IASInput*>(this), ppv);
    if (iid == IASOutput::kIID) return GetInterface(static_cast<IASOutput*>(this), ppv);
    if (iid == IASInputGuard::kIID) return GetInterface(static_cast<IASInputGuard*>(this), ppv);
    return CTqnUnknown::QueryInterface(iid, ppv);
  }

  HRESULT SetFrameRate(uint32_t fps) override { return core_.SetFrameRate(fps); }

  // Cursors are neither paced nor repeated. They go out at once on the caller's thread, with the
  // clock's time in place of the one passed in.
  HRESULT DeliverCursor(uint32_t cursorId, const CursorImage* image, const PelamSize* drawnSize,
                        const PelamPoint* position, uint32_t) override {
    output_.DeliverCursor(cursorId, image, drawnSize, position, core_.Clock()->GetTime());
    return PELAM_OK;
  }

  HRESULT Deliver(uint32_t frameId, const uint8_t* data, uint32_t length, const VideoFormat* format,
                  const PelamRect* visible, const PelamRect* changed, uint32_t changedCount,
                  const PelamPoint* cursorSpace, uint32_t) override {
    // The size is counted in 64 bits: a count and a length that would wrap 32 bits must not
    // shrink the buffer under the copy.
    const uint64_t bytes = ASRepeaterFrameBytes(changedCount, length);
    if (bytes > UINT32_MAX) return PELAM_E_INVALIDARG;
    if ((length != 0 && data == nullptr) || (changedCount != 0 && changed == nullptr)) return PELAM_E_INVALIDARG;
    CSimpleBuffer* buffer = pool_.Alloc(static_cast<uint32_t>(bytes));
    if (buffer == nullptr) return PELAM_E_OUTOFMEMORY;
    buffer->SetLength(static_cast<uint32_t>(bytes));
    uint8_t* p = buffer->Data();
    // A missing format, rectangle or cursor space is stored as an empty value. Run later hands the
    // consumer a pointer to that value, not null.
    const VideoFormat f = format != nullptr ? *format : VideoFormat{};
    const PelamRect v = visible != nullptr ? *visible : PelamRect{};
    const PelamPoint c = cursorSpace != nullptr ? *cursorSpace : PelamPoint{};
    // The record holds the frame id at 0, the format at 4, the visible rectangle at 20, the count
    // at 36 and the changed rectangles from 40, 16 bytes each; cursor space, length and picture
    // follow. With 2 rectangles the tail starts at 72 and the picture at 84, so a 1000-byte
    // picture needs 1084 bytes. Run reads the same offsets, so the two must change together, along
    // with ASRepeaterFrameBytes.
    Put32(p, frameId);
    Put32(p + 4, f.format);
    Put32(p + 8, f.colorSpace);
    Put32(p + 12, f.width);
    Put32(p + 16, f.height);
    PutRect(p + 20, v);
    Put32(p + 36, changedCount);
    for (uint32_t i = 0; i < changedCount; ++i) PutRect(p + 40 + 16u * i, changed[i]);
    uint8_t* tail = p + 40 + 16u * static_cast<size_t>(changedCount);
    Put32(tail, static_cast<uint32_t>(c.x));
    Put32(tail + 4, static_cast<uint32_t>(c.y));
    Put32(tail + 8, length);
    if (length != 0) std::memcpy(tail + 12, data, length);

    // The record is complete before the lock is taken, so the thread is held up only for the
    // exchange of a pointer and cannot see a half-written picture.
    Lock g(core_.Mutex());
    if (pending_ != nullptr) pending_->Release();  // never delivered
    pending_ = buffer;
    if (core_.RateLocked() == 0) core_.WakeLocked();
    return PELAM_OK;
  }

  HRESULT OnConnect() override { return guard_.OnConnect(); }
  HRESULT OnDisconnect() override { return guard_.OnDisconnect(); }
  HRESULT Connect(IASInput* consumer) override { return output_.Connect(consumer); }
  HRESULT Disconnect() override { return output_.Disconnect(); }
  HRESULT GetConnected(IASInput** consumer) override { return output_.GetConnected(consumer); }

 private:
  static void ThreadMain(void* self) { static_cast<CASRepeater*>(self)->Run(); }

  void Run() {
    CSimpleBuffer* current = nullptr;
    std::vector<PelamRect> changed;
    uint32_t lastDelivery = 0;
    for (;;) {
      const auto pass = core_.Wait(
          lastDelivery, current != nullptr, [this] { return pending_ != nullptr; },
          [&] {
            if (current != nullptr) current->Release();  // back to the pool
            current = pending_;
            pending_ = nullptr;
          });
      if (pass == CRepeaterCore::Pass::kStop) break;
      if (pass == CRepeaterCore::Pass::kSkip) {
        if (current == nullptr) lastDelivery = 0;
        continue;
      }
      // Read without the lock: once taken, the buffer is the thread's, and Deliver no longer has a
      // pointer to it.
      const uint8_t* p = current->Data();
      const VideoFormat format{Get32(p + 4), Get32(p + 8), Get32(p + 12), Get32(p + 16)};
      const PelamRect visible = GetRect(p + 20);
      const uint32_t count = Get32(p + 36);
      const uint8_t* tail = p + 40 + 16u * static_cast<size_t>(count);
      const PelamPoint cursorSpace{static_cast<int32_t>(Get32(tail)), static_cast<int32_t>(Get32(tail + 4))};
      const uint32_t length = Get32(tail + 8);
      const bool fresh = pass == CRepeaterCore::Pass::kNew;
      // Only a new picture reports changed rectangles. A repeat shows the same picture again, so
      // it goes out with null and a count of 0.
      if (fresh) {
        changed.resize(count);
        for (uint32_t i = 0; i < count; ++i) changed[i] = GetRect(p + 40 + 16u * i);
      }
      const uint32_t start = core_.Clock()->GetTime();
      // The picture pointer leads into current's buffer, which the next take releases, so a
      // consumer that keeps the picture has to copy it.
      output_.Deliver(Get32(p), tail + 12, length, &format, &visible,
                      fresh && count != 0 ? changed.data() : nullptr, fresh ? count : 0u, &cursorSpace, start);
      lastDelivery = core_.Clock()->GetTime() - start;
    }
    if (current != nullptr) current->Release();
  }

  CASInputGuard guard_;
  CASOutput output_;
  CRepeaterCore core_;
  CSimpleBufferPoolMostSharing pool_{16};
  CSimpleBuffer* pending_ = nullptr;  // under core_'s lock
};

// A consumer without a guard is passed over. The caller must still hold its reference during this
// call and release it only afterwards.
void TellASGuardDisconnect(IASInput* consumer) {
  CTqnPtr<IASInputGuard> guard;
  if (QueryInterfaceAs(consumer, guard.Receive()) >= 0 && guard) guard->OnDisconnect();
}

}  // namespace

// The thread runs from creation with a rate of 0, so frames pass on without repeats until
// SetFrameRate gives a rate.
HRESULT CreateVideoRepeater(IClock* clock, IVideoRepeater** repeater) {
  return CreateInstance<CVideoRepeater>(IVideoRepeater::kIID, reinterpret_cast<void**>(repeater),
                                        [](CVideoRepeater* r) { return r->Init(); }, clock);
}

HRESULT CreateASRepeater(IClock* clock, IASRepeater** repeater) {
  return CreateInstance<CASRepeater>(IASRepeater::kIID, reinterpret_cast<void**>(repeater),
                                     [](CASRepeater* r) { return r->Init(); }, clock);
}

HRESULT CreateASTee(ITqnUnknown** tee) {
  return CreateInstance<CASTee>(IID_ITqnUnknown, reinterpret_cast<void**>(tee), kNoInit);
}

// ---- the share tee ----

CASTee::~CASTee() {
  Lock lock(m_lock);
  std::vector<IASInput*> consumers;
  // The list is emptied first, so a consumer that calls back into the tee from OnDisconnect finds
  // no entries.
  consumers.swap(m_consumers);
  for (IASInput* consumer : consumers) {
    TellASGuardDisconnect(consumer);
    consumer->Release();
  }
}

HRESULT CASTee::QueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return PELAM_E_POINTER;
  if (iid == IASInputQuery::kIID) return GetInterface(static_cast<IASInputQuery*>(this), ppv);
  if (iid == IASTeeOutput::kIID) return GetInterface(static_cast<IASTeeOutput*>(this), ppv);
  if (iid == IASInput::kIID) return GetInterface(static_cast<IASInput*>(this), ppv);
  if (iid == IASInputGuard::kIID) return GetInterface(static_cast<IASInputGuard*>(this), ppv);
  if (iid == IInputExtra::kIID) return GetInterface(static_cast<IInputExtra*>(this), ppv);
  return CTqnUnknown::QueryInterface(iid, ppv);
}

HRESULT CASTee::Add(IASInput* consumer) {
  if (consumer == nullptr) return PELAM_OK;
  Lock lock(m_lock);
  // A consumer is listed at most once, so it gets each delivery once and its OnConnect is matched
  // by one OnDisconnect.
  if (std::find(m_consumers.begin(), m_consumers.end(), consumer) != m_consumers.end()) return PELAM_S_FALSE;
  CTqnPtr<IASInputGuard> guard;
  if (QueryInterfaceAs(consumer, guard.Receive()) >= 0 && guard) {
    const HRESULT hr = guard->OnConnect();
    // Any nonzero answer refuses the connection, positive codes included; the consumer is then
    // neither referenced nor listed.
    if (hr != 0) return hr;
  }
  consumer->AddRef();
  m_consumers.push_back(consumer);
  return PELAM_OK;
}

HRESULT CASTee::Remove(IASInput* consumer) {
  Lock lock(m_lock);
  auto it = std::find(m_consumers.begin(), m_consumers.end(), consumer);
  if (consumer == nullptr || it == m_consumers.end()) return PELAM_OK;
  // Erased before it is told, so a call back from OnDisconnect no longer finds it. The list's
  // reference is released last and keeps the consumer alive during that call.
  m_consumers.erase(it);
  TellASGuardDisconnect(consumer);
  consumer->Release();
  return PELAM_OK;
}

HRESULT CASTee::GetAt(uint32_t index, IASInput** consumer) {
  if (consumer == nullptr) return PELAM_E_INVALIDARG;
  Lock lock(m_lock);
  // Past the end *consumer is left unwritten, so the caller must test for PELAM_S_FALSE before
  // using it. Otherwise the caller receives a reference of its own to release.
  if (index >= m_consumers.size()) return PELAM_S_FALSE;
  *consumer = m_consumers[index];
  (*consumer)->AddRef();
  return PELAM_OK;
}

HRESULT CASTee::IsConnected(IASInput* consumer) {
  if (consumer == nullptr) return PELAM_E_INVALIDARG;
  Lock lock(m_lock);
  return std::find(m_consumers.begin(), m_consumers.end(), consumer) != m_consumers.end() ? PELAM_OK
                                                                                          : PELAM_S_FALSE;
}

// The passes walk by index and re-read the size each step (the lock is recursive): a consumer
// that changes the list from inside a call must not make the walk read freed memory.

HRESULT CASTee::DeliverCursor(uint32_t cursorId, const CursorImage* image, const PelamSize* drawnSize,
                              const PelamPoint* position, uint32_t timeMs) {
  Lock lock(m_lock);
  for (size_t i = 0; i < m_consumers.size(); ++i) m_consumers[i]->DeliverCursor(cursorId, image, drawnSize, position, timeMs);
  return PELAM_OK;
}

HRESULT CASTee::Deliver(uint32_t frameId, const uint8_t* data, uint32_t length, const VideoFormat* format,
                        const PelamRect* visible, const PelamRect* changed, uint32_t changedCount,
                        const PelamPoint* cursorSpace, uint32_t timeMs) {
  // The lock is held while the consumers work, so a slow one delays those after it and also Add
  // and Remove from other threads. Their answers are ignored: a failure does not keep the picture
  // from the rest.
  Lock lock(m_lock);
  for (size_t i = 0; i < m_consumers.size(); ++i) {
    m_consumers[i]->Deliver(frameId, data, length, format, visible, changed, changedCount, cursorSpace, timeMs);
  }
  return PELAM_OK;
}

HRESULT CASTee::GetMaxSize(uint32_t* width, uint32_t* height) {
  if (width == nullptr || height == nullptr) return PELAM_E_INVALIDARG;
  Lock lock(m_lock);
  *width = kNoSizeLimit;
  *height = kNoSizeLimit;
  for (size_t i = 0; i < m_consumers.size(); ++i) {
    CTqnPtr<IASInputQuery> query;
    // Each side takes the smallest limit on its own, so the result may match no single consumer:
    // 1280 x 720 and 640 x 0 give 640 x 720. Consumers that lack the query or fail it set no
    // limit.
    if (QueryInterfaceAs(m_consumers[i], query.Receive()) < 0 || !query) continue;
    uint32_t w = kNoSizeLimit, h = kNoSizeLimit;
    if (query->GetMaxSize(&w, &h) < 0) continue;
    *width = std::min(*width, w == 0 ? kNoSizeLimit : w);
    *height = std::min(*height, h == 0 ? kNoSizeLimit : h);
  }
  return PELAM_OK;
}

HRESULT CASTee::ReceiveExtra(const char* name, const void* data, uint32_t length) {
  Lock lock(m_lock);
  for (size_t i = 0; i < m_consumers.size(); ++i) {
    CTqnPtr<IInputExtra> extra;
    // Consumers that do not take extras are passed over, and the call still answers PELAM_OK when
    // none of them does.
    if (QueryInterfaceAs(m_consumers[i], extra.Receive()) >= 0 && extra) extra->ReceiveExtra(name, data, length);
  }
  return PELAM_OK;
}

}  // namespace Pelam
