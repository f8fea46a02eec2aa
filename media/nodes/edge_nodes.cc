#include "media/nodes/edge_nodes.h"

#include <cstring>
#include <deque>
#include <mutex>

#include "media/engine/engine_services.h"
#include "media/engine/engine_thread.h"

namespace Pelam {
namespace {

using Lock = std::lock_guard<plat::sync::critical_section>;

// ---- the dummy capturer ----

class CDummyVideoCapturer final : public CTqnUnknown,
                                  public IVideoCapturer,
                                  public IVideoCapturer_ExternalSource,
                                  public IVideoCapCropping,
                                  public IVideoCapRotation {
 public:
  PELAM_DECLARE_TQN_UNKNOWN()
  CDummyVideoCapturer() = default;
  ~CDummyVideoCapturer() override {
    output_.Disconnect();
    if (allocator_ != nullptr) allocator_->Release();
    if (clock_ != nullptr) clock_->Release();
  }

  bool Init(const VideoFormat* format, float frameRate, IClock* clock, IVideoFrameAllocator* allocator) {
    if (format == nullptr || clock == nullptr || allocator == nullptr) return false;
    if (format->format < 1 || format->format > 12 || format->colorSpace > 1) return false;
    format_ = *format;
    frameRate_ = frameRate;
    clock->AddRef();
    clock_ = clock;
    allocator->AddRef();
    allocator_ = allocator;
    return true;
  }

  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return PELAM_E_POINTER;
    if (iid == IVideoCapturer::kIID || iid == IVideoOutput::kIID) {
      return GetInterface(static_cast<IVideoCapturer*>(this), ppv);
    }
    if (iid == IVideoCapturer_ExternalSource::kIID) {
      return GetInterface(static_cast<IVideoCapturer_ExternalSource*>(this), ppv);
    }
    if (iid == IVideoCapCropping::kIID) return GetInterface(static_cast<IVideoCapCropping*>(this), ppv);
    if (iid == IVideoCapRotation::kIID) return GetInterface(static_cast<IVideoCapRotation*>(this), ppv);
    return CTqnUnknown::QueryInterface(iid, ppv);
  }

  HRESULT Connect(IVideoInput* consumer) override { return output_.Connect(consumer); }
  HRESULT Disconnect() override { return output_.Disconnect(); }
  HRESULT GetConnected(IVideoInput** consumer) override { return output_.GetConnected(consumer); }
  HRESULT Start() override {
    Lock g(output_.Lock());
    started_ = true;
    return PELAM_OK;
  }
  HRESULT Stop() override {
    Lock g(output_.Lock());
    started_ = false;
    return PELAM_OK;
  }
  HRESULT GetFormat(VideoCapFormat* format, float* frameRate) override {
    if (format == nullptr && frameRate == nullptr) return PELAM_E_INVALIDARG;
    if (format != nullptr) {
      // The first four words are the pushed pictures' format record; the rate is both rates.
      format->format = int32_t(format_.format);
      format->reserved = int32_t(format_.colorSpace);
      format->width = int32_t(format_.width);
      format->height = int32_t(format_.height);
      format->maxFps = format->minFps = frameRate_;
    }
    if (frameRate != nullptr) *frameRate = frameRate_;
    return PELAM_OK;
  }
  HRESULT GetDevice(IVideoCapDevice**) override { return PELAM_E_NOTIMPL; }

  HRESULT PushFrame(const uint8_t* data, uint32_t length) override {
    // Consumers that do not check frames (and the copy below) would read past a short push.
    const uint64_t need = VideoFormatFrameBytes(format_.format, format_.width, format_.height);
    if (data == nullptr || length < need) return PELAM_E_INVALIDARG;
    IVideoFrame* frame = nullptr;
    if (allocator_->Alloc(length, &frame) < 0 || frame == nullptr) return PELAM_E_OUTOFMEMORY;
    uint8_t* dst = nullptr;
    frame->GetData(&dst);
    std::memcpy(dst, data, length);
    frame->SetLength(length);
    frame->SetFormat(&format_);
    const PelamRect whole{0, 0, 0, 0};
    frame->SetRect(&whole);
    {
      Lock g(output_.Lock());
      if (started_) {
        cropping_.Apply(frame);
        rotation_.Apply(frame);
        const VideoFrameExtraInfo info{frameRate_, 0};
        output_.Deliver(frame, clock_->GetTime(), &info);
      }
    }
    frame->Release();
    return PELAM_OK;
  }

  HRESULT SetMode(uint32_t mode) override {
    Lock g(output_.Lock());
    cropping_.SetMode(mode);
    return PELAM_OK;
  }
  HRESULT GetMode(uint32_t* mode) override {
    if (mode == nullptr) return PELAM_E_INVALIDARG;
    Lock g(output_.Lock());
    *mode = cropping_.GetMode();
    return PELAM_OK;
  }
  HRESULT SetRotation(uint32_t mode) override {
    Lock g(output_.Lock());
    rotation_.SetRotation(mode);
    return PELAM_OK;
  }
  HRESULT GetRotation(uint32_t* mode) override {
    if (mode == nullptr) return PELAM_E_INVALIDARG;
    Lock g(output_.Lock());
    *mode = rotation_.GetRotation();
    return PELAM_OK;
  }

 private:
  CVideoOutput output_;
  CVideoCapCropping cropping_;  // under the port lock
  CVideoCapRotation rotation_;  // under the port lock
  IClock* clock_ = nullptr;
  IVideoFrameAllocator* allocator_ = nullptr;
  VideoFormat format_{};
  float frameRate_ = 0.0f;
  bool started_ = false;  // under the port lock
};

// ---- the audio grabber ----

class CAudioDataGrabber final : public CTqnUnknown, public IAudioInput, public IAudioInputGuard, public IAudioOutput {
 public:
  PELAM_DECLARE_TQN_UNKNOWN()
  CAudioDataGrabber() = default;
  bool Init(IAudioDataGrabberSink* sink) {
    sink_ = sink;
    return sink_ != nullptr;
  }
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return PELAM_E_POINTER;
    if (iid == IAudioInput::kIID) return GetInterface(static_cast<IAudioInput*>(this), ppv);
    if (iid == IAudioOutput::kIID) return GetInterface(static_cast<IAudioOutput*>(this), ppv);
    if (iid == IAudioInputGuard::kIID) return GetInterface(static_cast<IAudioInputGuard*>(this), ppv);
    return CTqnUnknown::QueryInterface(iid, ppv);
  }
  HRESULT Receive(const uint8_t* data, uint32_t length, const AudioSampleInfo* info, uint32_t timeMs) override {
    sink_->OnAudioData(data, length, info, timeMs);
    output_.Deliver(data, length, info, timeMs);
    return PELAM_OK;
  }
  HRESULT OnConnect() override { return guard_.OnConnect(); }
  HRESULT OnDisconnect() override { return guard_.OnDisconnect(); }
  HRESULT Connect(IAudioInput* consumer) override { return output_.Connect(consumer); }
  HRESULT Disconnect() override { return output_.Disconnect(); }
  HRESULT GetConnected(IAudioInput** consumer) override { return output_.GetConnected(consumer); }

 private:
  CAudioInputGuard guard_;
  CAudioOutput output_;
  IAudioDataGrabberSink* sink_ = nullptr;  // not held
};

// ---- the frame adapter ----

class CCRCVideoFrameAdapter final : public CTqnUnknown,
                                    public IVideoInput,
                                    public IVideoInputGuard,
                                    public IVideoOutput {
 public:
  PELAM_DECLARE_TQN_UNKNOWN()
  CCRCVideoFrameAdapter() = default;
  ~CCRCVideoFrameAdapter() override {
    {
      Lock g(lock_);
      stop_ = true;
      cv_.WakeAll();
    }
    thread_.Join();
    if (schedule_ != nullptr) schedule_->Release();
    if (clock_ != nullptr) clock_->Release();
    for (Entry& e : queue_) e.frame->Release();  // never delivered
    queue_.clear();
  }

  bool Init(IClock* clock, ITimeSchedule* schedule) {
    if (clock == nullptr || schedule == nullptr) return false;
    clock->AddRef();
    clock_ = clock;
    schedule->AddRef();
    schedule_ = schedule;
    stop_ = false;
    return start_thread(&thread_, &CCRCVideoFrameAdapter::ThreadMain, this, "pelam.adapter");
  }

  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return PELAM_E_POINTER;
    if (iid == IVideoInput::kIID) return GetInterface(static_cast<IVideoInput*>(this), ppv);
    if (iid == IVideoOutput::kIID) return GetInterface(static_cast<IVideoOutput*>(this), ppv);
    if (iid == IVideoInputGuard::kIID) return GetInterface(static_cast<IVideoInputGuard*>(this), ppv);
    return CTqnUnknown::QueryInterface(iid, ppv);
  }

  HRESULT Receive(IVideoFrame* frame, uint32_t timeMs, const VideoFrameExtraInfo* extra) override {
    if (frame == nullptr) return PELAM_E_INVALIDARG;
    Entry e{frame, timeMs, {}};
    CopyVideoFrameExtraInfo(&e.info, extra);
    frame->AddRef();
    {
      Lock g(lock_);
      queue_.push_back(e);  // queueLimit_ is 0: no limit
    }
    cv_.WakeAll();
    return PELAM_OK;
  }

  HRESULT OnConnect() override { return guard_.OnConnect(); }
  HRESULT OnDisconnect() override { return guard_.OnDisconnect(); }
  HRESULT Connect(IVideoInput* consumer) override { return output_.Connect(consumer); }
  HRESULT Disconnect() override { return output_.Disconnect(); }
  HRESULT GetConnected(IVideoInput** consumer) override { return output_.GetConnected(consumer); }

  enum WaitForResult { kNoTimer = -1, kExit = 0, kTimeout = 1, kFrame = 2 };

  WaitForResult WaitForFrameAndExitAndTimeout(IVideoFrame** frame, uint32_t* timeMs, VideoFrameExtraInfo* info,
                                              uint32_t timeoutMs) {
    // The timer's sink: sets the fired flag under the adapter's lock and wakes the wait.
    struct CTimeScheduleSink final : ITimeScheduleSink {
      CCRCVideoFrameAdapter* owner;
      bool fired = false;
      HRESULT OnTime() override {
        Lock g(owner->lock_);
        fired = true;
        owner->cv_.WakeAll();
        return PELAM_OK;
      }
    } sink;
    sink.owner = this;
    TimerHandle timer{};
    const bool timed = timeoutMs != 0;
    if (timed && schedule_->Schedule(timeoutMs, 0, &sink, &timer) < 0) return kNoTimer;
    WaitForResult result;
    {
      Lock g(lock_);
      if (timed) {
        while (!stop_ && !sink.fired && queue_.empty()) cv_.Wait(lock_);
      }
      if (stop_) {
        result = kExit;
      } else if (!queue_.empty()) {
        const Entry& e = queue_.front();
        *frame = e.frame;
        *timeMs = e.time;
        *info = e.info;
        queue_.pop_front();
        result = kFrame;
      } else {
        result = kTimeout;
      }
    }
    // Waits for a callback in progress, so the sink on this stack outlives it.
    if (timed) schedule_->Cancel(timer);
    return result;
  }

 private:
  struct Entry {
    IVideoFrame* frame;  // one reference
    uint32_t time;
    VideoFrameExtraInfo info;
  };

  static void ThreadMain(void* self) { static_cast<CCRCVideoFrameAdapter*>(self)->Run(); }

  void Run() {
    IVideoFrame* current = nullptr;
    VideoFrameExtraInfo info{kDefaultFrameRate, 0};
    uint32_t lastDelivery = 0;
    for (;;) {
      const uint32_t wait = lastDelivery > repeatMs_ ? 0u : repeatMs_ - lastDelivery;
      IVideoFrame* frame = nullptr;
      uint32_t time = 0;
      VideoFrameExtraInfo got{};
      const WaitForResult r = WaitForFrameAndExitAndTimeout(&frame, &time, &got, wait);
      if (r == kExit || r == kNoTimer) break;
      bool fresh = false;
      if (r == kFrame) {
        if (current != nullptr) current->Release();
        current = frame;
        info = got;
        fresh = true;
      }
      if (current == nullptr) {
        lastDelivery = 0;
        continue;
      }
      VideoFrameExtraInfo sent = info;
      if (!fresh) sent.flags |= VIDEO_EXTRA_REPEATED;
      const uint32_t start = clock_->GetTime();
      output_.Deliver(current, start, &sent);
      lastDelivery = clock_->GetTime() - start;
    }
    if (current != nullptr) current->Release();
  }

  CVideoInputGuard guard_;
  CVideoOutput output_;
  IClock* clock_ = nullptr;
  ITimeSchedule* schedule_ = nullptr;
  const uint32_t repeatMs_ = 80;
  const uint32_t queueLimit_ = 0;  // 0: no limit
  std::deque<Entry> queue_;        // under lock_
  CThread thread_;
  plat::sync::critical_section lock_{0};
  CConditionVariable cv_;
  bool stop_ = true;
};

}  // namespace

HRESULT CreateDummyVideoCapturer(const VideoFormat* format, float frameRate, IClock* clock,
                                 IVideoFrameAllocator* allocator, IVideoCapturer** capturer) {
  return CreateInstance<CDummyVideoCapturer>(IVideoCapturer::kIID, reinterpret_cast<void**>(capturer),
                                             [&](CDummyVideoCapturer* c) {
                                               return c->Init(format, frameRate, clock, allocator);
                                             });
}

HRESULT CreateAudioDataGrabber(IAudioDataGrabberSink* sink, ITqnUnknown** grabber) {
  return CreateInstance<CAudioDataGrabber>(IID_ITqnUnknown, reinterpret_cast<void**>(grabber),
                                           [&](CAudioDataGrabber* g) { return g->Init(sink); });
}

HRESULT CreateCRCVideoFrameAdapter(IClock* clock, ITimeSchedule* schedule, ITqnUnknown** adapter) {
  return CreateInstance<CCRCVideoFrameAdapter>(IID_ITqnUnknown, reinterpret_cast<void**>(adapter),
                                               [&](CCRCVideoFrameAdapter* a) { return a->Init(clock, schedule); });
}

}  // namespace Pelam
