/*
 * Queues compressed video packets, decodes them on a worker thread through a plug-in, and holds
 * each decoded frame until a stream clock set by the caller reaches its time. PushData fills the
 * queue, Work empties it, and DoTranscode fetches frames, waits and delivers. Frames then pass
 * through a one-slot adaptor with its own thread into a tee that serves the consumers, so a slow
 * consumer holds up the adaptor's thread while newer frames replace the waiting one. Three locks
 * divide the source's state: queue_lock_ guards the queue and wait flags, sync_lock_ the stream
 * clock, and the output's lock the last frame and the tee.
 */
#include "media/source/skylent_video_source.h"

#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include "media/base/buffer_pool.h"
#include "media/engine/engine_thread.h"
#include "media/engine/trace.h"
#include "media/nodes/video_tee.h"

namespace Pelam {
namespace {

using Lock = std::lock_guard<plat::sync::critical_section>;

// ---- the deliver adaptor ----

class CVideoDeliverAdaptor final : public CTqnUnknown,
                                   public IVideoInput,
                                   public IVideoInputGuard,
                                   public IVideoOutput {
 public:
  PELAM_DECLARE_TQN_UNKNOWN()
  explicit CVideoDeliverAdaptor(IClock* clock) : clock_(clock) {
    if (clock_ != nullptr) clock_->AddRef();
  }

  ~CVideoDeliverAdaptor() override {
    {
      // Set under the lock so that Run cannot test stop_, miss the wake-up and then go to sleep
      // for good.
      Lock g(lock_);
      stop_ = true;
    }
    cv_.WakeAll();
    thread_.Join();
    // Touched without the lock only because the thread has been joined. A frame still pending here
    // was never taken by Run, so its reference is released here.
    if (pending_ != nullptr) pending_->Release();
    if (clock_ != nullptr) clock_->Release();
  }

  bool Init() {
    // Run calls the clock without a null check, so the thread is not started without one.
    return clock_ != nullptr &&
           start_thread(&thread_, &CVideoDeliverAdaptor::ThreadMain, this, "pelam.deliver");
  }

  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    // Each interface is a separate base with its own address, so every identifier needs its own
    // cast.
    if (iid == IVideoInput::kIID) return GetInterface(static_cast<IVideoInput*>(this), ppv);
    if (iid == IVideoOutput::kIID) return GetInterface(static_cast<IVideoOutput*>(this), ppv);
    if (iid == IVideoInputGuard::kIID) return GetInterface(static_cast<IVideoInputGuard*>(this), ppv);
    return CTqnUnknown::QueryInterface(iid, ppv);
  }

  HRESULT Receive(IVideoFrame* frame, uint32_t time_ms, const VideoFrameExtraInfo* extra) override {
    if (frame == nullptr) return PELAM_E_INVALIDARG;
    {
      Lock g(lock_);
      // The extra data is copied because delivery happens later on another thread, when the
      // caller's structure may be gone.
      VideoFrameExtraInfo info;
      CopyVideoFrameExtraInfo(&info, extra);
      if (pending_ != nullptr) {
        // The pending frame is dropped unshown.
        info.flags = FlagsReplacingDroppedFrame(info.flags, pending_extra_.flags);
        pending_->Release();
      }
      // The slot holds its own reference, which passes to Run when the frame is taken.
      frame->AddRef();
      pending_ = frame;
      pending_time_ = time_ms;
      pending_extra_ = info;
    }
    cv_.Wake();
    return PELAM_OK;
  }

  HRESULT OnConnect() override { return guard_.OnConnect(); }
  HRESULT OnDisconnect() override { return guard_.OnDisconnect(); }

  HRESULT Connect(IVideoInput* consumer) override { return output_.Connect(consumer); }
  HRESULT Disconnect() override { return output_.Disconnect(); }
  HRESULT GetConnected(IVideoInput** consumer) override { return output_.GetConnected(consumer); }

 private:
  static void ThreadMain(void* self) { static_cast<CVideoDeliverAdaptor*>(self)->Run(); }

  void Run() {
    for (;;) {
      IVideoFrame* frame = nullptr;
      VideoFrameExtraInfo info{};
      {
        Lock g(lock_);
        while (!stop_ && pending_ == nullptr) cv_.Wait(lock_);
        if (stop_) return;
        // Taking the pointer and clearing the slot moves the reference to this thread. Delivery
        // then runs without the lock, so Receive can store the next frame while consumers are
        // still busy with this one.
        frame = pending_;
        pending_ = nullptr;
        info = pending_extra_;
      }
      output_.Deliver(frame, clock_->GetTime(), &info);
      frame->Release();
    }
  }

  CVideoInputGuard guard_;
  CVideoOutput output_;
  CThread thread_;
  plat::sync::critical_section lock_;
  CConditionVariable cv_;
  bool stop_ = false;
  IClock* clock_;
  IVideoFrame* pending_ = nullptr;
  uint32_t pending_time_ = 0;  // kept with the frame; delivery uses the clock
  VideoFrameExtraInfo pending_extra_{kDefaultFrameRate, 0};
};

// ---- the source ----

class CSkylentVideoSource final : public CTqnUnknown,
                                  public ISkylentVideoSource,
                                  public ITimeScheduleSink {
 public:
  PELAM_DECLARE_TQN_UNKNOWN()

  CSkylentVideoSource(ISkylentVideoSourceTranscodePlugin* plugin,
                      ISkylentVideoSourceObserver_RealTime* observer, IVideoFrameAllocator* allocator,
                      IClock* clock, ITimeSchedule* schedule)
      : clock_(clock), allocator_(allocator), observer_(observer), schedule_(schedule),
        plugin_(plugin) {
    // The clock, allocator and schedule are referenced, but the plug-in and the observer are only
    // borrowed: both must outlive this object, whose destructor still calls the plug-in.
    if (clock_) clock_->AddRef();
    if (allocator_) allocator_->AddRef();
    if (schedule_) schedule_->AddRef();
  }

  ~CSkylentVideoSource() override {
    // The worker has to end first, since it uses the queue, the plug-in, the schedule and the
    // output that are taken down below.
    Stop();
    std::deque<Record> left;
    {
      Lock g(queue_lock_);
      left.swap(queue_);
    }
    // Done after the swap and outside the lock, so the plug-in is not called while queue_lock_ is
    // held.
    for (Record& r : left) GiveBack(r);
    {
      Lock g(output_.Lock());
      if (last_frame_ != nullptr) last_frame_->Release();
      last_frame_ = nullptr;
    }
    output_.Disconnect();
    if (tee_ != nullptr) tee_->Release();
    tee_ = nullptr;
    if (adaptor_ != nullptr) adaptor_->Release();
    adaptor_ = nullptr;
    ResetSync();
    // Reset pairs with a successful Prepare, and also runs when a later step of Init failed.
    if (plugin_ != nullptr && prepared_) plugin_->Reset();
    if (allocator_) allocator_->Release();
    if (schedule_) schedule_->Release();
    if (clock_) clock_->Release();
    plugin_ = nullptr;
    observer_ = nullptr;
  }

  bool Init() {
    if (plugin_ == nullptr || clock_ == nullptr || schedule_ == nullptr || allocator_ == nullptr) {
      return false;
    }
    if (plugin_->Prepare() != 0) return false;
    prepared_ = true;
    ResetSync();
    CTqnPtr<ITqnUnknown> tee;
    if (CreateVideoTee(tee.Receive()) < 0 || !tee) return false;
    if (QueryInterfaceAs(tee.get(), &tee_) < 0 || tee_ == nullptr) return false;
    if (CreateVideoDeliverAdaptorNode(clock_, &adaptor_) < 0 || adaptor_ == nullptr) return false;
    CTqnPtr<IVideoInput> adaptor_in;
    CTqnPtr<IVideoOutput> adaptor_out;
    CTqnPtr<IVideoInput> tee_in;
    if (QueryInterfaceAs(adaptor_, adaptor_in.Receive()) < 0 ||
        QueryInterfaceAs(adaptor_, adaptor_out.Receive()) < 0 ||
        QueryInterfaceAs(tee.get(), tee_in.Receive()) < 0) {
      return false;
    }
    // Builds the chain from output_ through the adaptor to the tee. The local pointers drop their
    // references on return, while tee_ and adaptor_ keep theirs for the destructor.
    return output_.Connect(adaptor_in.get()) >= 0 && adaptor_out->Connect(tee_in.get()) >= 0;
  }

  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (iid == ISkylentVideoSource::kIID || iid == IVideoTeeOutput::kIID) {
      // ISkylentVideoSource brings the tee methods with it, so one cast serves both identifiers.
      return GetInterface(static_cast<ISkylentVideoSource*>(this), ppv);
    }
    return CTqnUnknown::QueryInterface(iid, ppv);
  }

  // IVideoTeeOutput, passed to the inner tee under the output lock.
  HRESULT Add(IVideoInput* consumer) override {
    // The lock keeps Deliver from replacing and releasing last_frame_ while it is handed over. The
    // consumer's Receive runs under it, so a slow one holds up the worker here.
    Lock g(output_.Lock());
    HRESULT hr = tee_->Add(consumer);
    if (hr == 0 && consumer != nullptr && last_frame_ != nullptr) {
      // A window opened while pictures flow shows the current picture at once.
      consumer->Receive(last_frame_, clock_->GetTime(), nullptr);
    }
    return hr;
  }
  HRESULT Remove(IVideoInput* consumer) override {
    Lock g(output_.Lock());
    return tee_->Remove(consumer);
  }
  HRESULT GetAt(uint32_t index, IVideoInput** consumer) override {
    Lock g(output_.Lock());
    return tee_->GetAt(index, consumer);
  }
  HRESULT IsConnected(IVideoInput* consumer) override {
    Lock g(output_.Lock());
    return tee_->IsConnected(consumer);
  }

  HRESULT Start() override {
    if (worker_.IsRunning()) return PELAM_OK;
    {
      Lock g(queue_lock_);
      // Cleared before the thread starts, or Work would return at once after an earlier Stop. Stop
      // leaves the queue as it is, so packets still in it are decoded after the restart.
      stop_ = false;
    }
    return start_thread(&worker_, &CSkylentVideoSource::WorkerMain, this, "pelam.skysource")
               ? PELAM_OK
               : PELAM_E_FAIL;
  }

  HRESULT Stop() override {
    {
      Lock g(queue_lock_);
      stop_ = true;
    }
    // The worker sleeps on one of two conditions, for a packet or for a frame's time, so both are
    // woken.
    queue_cv_.WakeAll();
    wait_cv_.WakeAll();
    worker_.Join();
    return PELAM_OK;
  }

  HRESULT PushData(const uint8_t* data, uint32_t length, int32_t rotation, uint32_t pts_ms) override {
    if (data == nullptr || length == 0) return PELAM_E_INVALIDARG;
    CSimpleBuffer* buffer = packet_pool_.Alloc(length);
    if (buffer == nullptr) return PELAM_E_OUTOFMEMORY;
    std::memcpy(buffer->Data(), data, length);
    buffer->SetLength(length);
    std::vector<Record> dropped;
    {
      Lock g(queue_lock_);
      queue_.push_back(Record{rotation, pts_ms, buffer});
      // The newest packet stays and the oldest go. They are only collected here and given back
      // after the lock is left, on the caller's thread, so ReleasePacket can run while the worker
      // is inside another plug-in call.
      while (queue_.size() > kSkylentMaxQueuedPackets) {
        dropped.push_back(queue_.front());
        queue_.pop_front();
      }
    }
    queue_cv_.Wake();
    if (!dropped.empty()) {
      TraceThis(4, this, "CSkylentVideoSource::PushData: queue full, %zu oldest packets dropped",
                dropped.size());
      for (Record& r : dropped) GiveBack(r);
    }
    return PELAM_OK;
  }

  HRESULT SetSyncTimestamp(uint32_t stream_ms) override {
    {
      Lock g(sync_lock_);
      sync_stream_ = stream_ms;
      // Stores the stream time together with the local time at which it held; ComputeDelay
      // extrapolates from this pair.
      sync_local_ = clock_->GetTime();
      sync_valid_ = true;
    }
    // Called after sync_lock_ is left, so the two locks are not nested.
    Kick();
    return PELAM_OK;
  }

  HRESULT ClearSyncTimestamp() override {
    {
      Lock g(sync_lock_);
      sync_valid_ = false;
    }
    Kick();
    return PELAM_OK;
  }

  HRESULT OnTime() override {
    {
      Lock g(queue_lock_);
      timer_fired_ = true;
    }
    wait_cv_.Wake();
    return PELAM_OK;
  }

 private:
  struct Record {
    int32_t rotation;
    uint32_t pts_ms;
    CSimpleBuffer* packet;
  };

  // A record that will not be decoded goes back to the producer, then to the pool.
  void GiveBack(Record& r) {
    // Only dropped or left-over packets take this path; those passed to InputData are released
    // without a ReleasePacket call. The data must be read before the buffer's reference is given
    // up.
    plugin_->ReleasePacket(r.packet->Data(), r.packet->Length());
    r.packet->Release();
    r.packet = nullptr;
  }

  void ResetSync() {
    Lock g(sync_lock_);
    sync_valid_ = false;
    sync_stream_ = 0;
    sync_rate_ = 1000;
    sync_local_ = 0;
  }

  void Kick() {
    bool waiting;
    {
      Lock g(queue_lock_);
      // timer_fired_ is false only while a frame is being held, so it also tells whether anyone
      // waits. Without a waiter no change is recorded, as the next frame reads the new clock
      // anyway.
      waiting = !timer_fired_;
      if (waiting) sync_changed_ = true;
    }
    if (waiting) wait_cv_.Wake();
  }

  // The wait before frame time `pts`: 0 when late, without a sound position, or when the
  // frame is a discontinuity. *sync gets the stream time it was measured against.
  uint32_t ComputeDelay(uint32_t pts, uint32_t* sync, bool* has_sync) {
    Lock g(sync_lock_);
    *has_sync = sync_valid_;
    if (!sync_valid_) return 0;
    uint32_t now = clock_->GetTime();
    // The rate is 1000 throughout, which gives a factor of 1. With stream time 5000 set at local
    // time 200, local time 260 gives 5060.
    uint32_t s = (sync_rate_ / 1000u) * (now - sync_local_) + sync_stream_;
    *sync = s;
    // The difference is taken modulo 2^32, so it survives a wrap of the timestamps. Against 5060,
    // a frame at 5100 waits 40 ms; one at 5050 gives a huge value above 0x80000000, which counts
    // as late.
    uint32_t d = pts - s;
    if (d == 0 || d > 0x80000000u) return 0;
    return d;
  }

  static void WorkerMain(void* self) { static_cast<CSkylentVideoSource*>(self)->Work(); }

  void Work() {
    for (;;) {
      Record r{};
      {
        Lock g(queue_lock_);
        while (!stop_ && queue_.empty()) queue_cv_.Wait(queue_lock_);
        // Tested before the queue is read, so Stop takes effect even when packets remain.
        if (stop_) return;
        r = queue_.front();
        queue_.pop_front();
      }
      if (!DoTranscode(r)) return;
    }
  }

  // Decodes one record and delivers what the plug-in yields; false when Stop ended a wait.
  bool DoTranscode(Record& r) {
    // The plug-in gets a bare pointer into the pooled buffer, whose reference is released on the
    // next line, so it must not use the data after InputData returns.
    plugin_->InputData(r.packet->Data(), r.packet->Length(), r.rotation, r.pts_ms, allocator_);
    r.packet->Release();
    r.packet = nullptr;
    for (;;) {
      IVideoFrame* frame = nullptr;
      uint32_t pts = 0;
      // One packet can yield no frame, one or several, so fetching goes on until the plug-in has
      // none left. Each frame arrives with a reference that is released here or kept by Deliver.
      if (plugin_->FetchFrame(&frame, &pts) != 0 || frame == nullptr) return true;
      uint32_t sync = 0;
      bool has_sync = false;
      uint32_t delay = ComputeDelay(pts, &sync, &has_sync);
      while (delay > 0) {
        // Limits the wait, so that a timestamp far ahead of the clock does not stall the worker
        // and the packets behind it.
        if (delay > kSkylentMaxAheadMs) {
          TraceThis(4, this,
                    "CSkylentVideoSource: frame %u is %u ms ahead of the sound clock, "
                    "delivered at once",
                    pts, delay);
          break;
        }
        {
          Lock g(queue_lock_);
          // Cleared before the timer is scheduled; doing it afterwards could erase a timer that
          // had already fired and leave the worker waiting.
          timer_fired_ = false;
        }
        TimerHandle handle = nullptr;
        // Without a timer nothing would end the wait, so the frame is delivered at once.
        if (schedule_->Schedule(delay, 0, this, &handle) != PELAM_OK) break;
        CScopedTimer timer(schedule_, handle);
        queue_lock_.enter();
        while (!stop_ && !timer_fired_ && !sync_changed_) wait_cv_.Wait(queue_lock_);
        if (stop_) {
          timer_fired_ = true;
          // The lock is left before the timer is reset because OnTime takes the same lock; a reset
          // that waited for a running callback would otherwise deadlock.
          queue_lock_.leave();
          timer.Reset();
          frame->Release();
          return false;
        }
        if (sync_changed_) {
          sync_changed_ = false;
          queue_lock_.leave();
          timer.Reset();
          // The stream clock was set or cleared during the wait, so the delay is worked out
          // afresh. A result of 0 ends the loop and delivers the frame; otherwise a new timer is
          // scheduled.
          delay = ComputeDelay(pts, &sync, &has_sync);
          continue;
        }
        queue_lock_.leave();
        break;
      }
      {
        Lock g(queue_lock_);
        // Also needed on the paths that break out before the timer fired, such as a failed
        // Schedule, so that Kick does not take the worker for waiting.
        timer_fired_ = true;  // no frame waits any more
        sync_changed_ = false;
      }
      Deliver(frame, has_sync ? &sync : nullptr);
    }
  }

  void Deliver(IVideoFrame* frame, const uint32_t* sync) {
    // Called before the output lock is taken. The value is the stream time that the last delay was
    // measured against; without a stream clock there is no call.
    if (observer_ != nullptr && sync != nullptr) observer_->OnUpdateSyncTimestamp(*sync);
    // Delivery and the change of last_frame_ share one hold of the lock, so Add sees either the
    // old frame or the new one, never a released one.
    Lock g(output_.Lock());
    output_.Deliver(frame, clock_->GetTime(), nullptr);
    if (last_frame_ != nullptr) last_frame_->Release();
    last_frame_ = frame;  // the fetched reference is kept
  }

  CVideoOutput output_;
  IClock* clock_;
  IVideoFrameAllocator* allocator_;
  ISkylentVideoSourceObserver_RealTime* observer_;
  ITimeSchedule* schedule_;
  ISkylentVideoSourceTranscodePlugin* plugin_;
  CSimpleBufferPoolMostSharing packet_pool_{16};
  CThread worker_;
  plat::sync::critical_section queue_lock_;
  CConditionVariable queue_cv_;
  CConditionVariable wait_cv_;
  bool stop_ = false;
  // True means that no frame is being held, which is the state before the first wait.
  bool timer_fired_ = true;
  bool sync_changed_ = false;
  std::deque<Record> queue_;
  plat::sync::critical_section sync_lock_;
  bool sync_valid_ = false;
  uint32_t sync_stream_ = 0;
  uint32_t sync_rate_ = 1000;
  uint32_t sync_local_ = 0;
  IVideoTeeOutput* tee_ = nullptr;
  ITqnUnknown* adaptor_ = nullptr;
  IVideoFrame* last_frame_ = nullptr;
  bool prepared_ = false;
};

}  // namespace

HRESULT CreateVideoDeliverAdaptorNode(IClock* clock, ITqnUnknown** out) {
  // Init is passed as a separate step because it can fail, on a null clock or a thread that does
  // not start, and a constructor has no result to report that with.
  return CreateInstance<CVideoDeliverAdaptor>(
      IID_ITqnUnknown, reinterpret_cast<void**>(out),
      [](CVideoDeliverAdaptor* a) { return a->Init(); }, clock);
}

HRESULT CreateSkylentVideoSourceNode(ISkylentVideoSourceTranscodePlugin* plugin,
                                     ISkylentVideoSourceObserver_RealTime* observer,
                                     IVideoFrameAllocator* allocator, IClock* clock,
                                     ITimeSchedule* schedule, ISkylentVideoSource** out) {
  // The observer may be null, as Deliver checks it; Init refuses a null in any of the other four
  // arguments. The worker does not run until Start is called.
  return CreateInstance<CSkylentVideoSource>(
      ISkylentVideoSource::kIID, reinterpret_cast<void**>(out),
      [](CSkylentVideoSource* s) { return s->Init(); }, plugin, observer, allocator, clock, schedule);
}

}  // namespace Pelam
