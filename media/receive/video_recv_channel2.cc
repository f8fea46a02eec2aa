#include "media/receive/video_recv_channel2.h"

#include <cstring>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "media/base/video_frame.h"
#include "media/send/rtp_rtcp.h"

namespace Pelam {
namespace {

using Lock2 = std::lock_guard<plat::sync::critical_section>;

std::atomic<uint32_t> g_liveRecv2{0};

constexpr uint32_t kKeyFrameRequestMs = 500;

}  // namespace

// ---- the render-time estimator ----

double VideoRenderEstimator::Weight(uint32_t queued) {
  static constexpr double kWeights[10] = {0.9, 0.85, 0.8, 0.75, 0.7, 0.6, 0.5, 0.4, 0.3, 0.2};
  return queued < 10 ? kWeights[queued] : 0.0;
}

VideoRenderEstimator::Result VideoRenderEstimator::Step(const CRtpClock& clock, uint32_t timestamp, uint32_t queued,
                                                        uint32_t nowMs) {
  Result r;
  const uint32_t frame = timestamp / 90;
  const uint32_t step = frame - previousFrame_;
  const double w = Weight(queued);
  uint64_t target = 0, now = 0;
  r.mapped = clock.RtpToMs(timestamp, &target);
  const bool local = clock.RtpToMsLocal(nowMs, &now);
  if (r.mapped && local) {
    if (step < 200 && now - previousTarget_ < 200) {
      const uint64_t candidate = previousTarget_ + static_cast<uint64_t>(step * w);
      if (candidate > target) target = candidate;
    }
    if (target > now) {
      r.delay = target - now;
      previousTarget_ = target;
    } else {
      r.delay = 0;
      previousTarget_ = now;
    }
  } else {
    if (step < 300 && nowMs - previousFallback_ < 300) {
      const uint32_t candidate = previousFallback_ + static_cast<uint32_t>(step * w);
      // The later of now and the candidate, on the wrapping millisecond clock.
      const uint32_t chosen = static_cast<int32_t>(candidate - nowMs) > 0 ? candidate : nowMs;
      r.delay = chosen - nowMs;
      previousFallback_ = chosen;
    } else {
      r.delay = 0;
      previousFallback_ = nowMs;
    }
  }
  r.target = target;
  previousFrame_ = frame;
  return r;
}

// ---- the channel ----

CVideoRecvChannel2::CVideoRecvChannel2() { g_liveRecv2.fetch_add(1); }

CVideoRecvChannel2::~CVideoRecvChannel2() {
  Stop();
  g_liveRecv2.fetch_sub(1);
}

uint32_t CVideoRecvChannel2::LiveCount() { return g_liveRecv2.load(); }

HRESULT CVideoRecvChannel2Factory(uint32_t ssrc, int8_t payloadType, uint32_t unpackerKind, uint32_t codecKind,
                                  uint32_t decoderMode, IVideoRecvChannel2Observer_RealTime* observer,
                                  ITimeSchedule* schedule, IVideoFrameAllocator* allocator,
                                  IVideoSession2Obj* session, IVideoRecvChannel2** out) {
  if (out == nullptr) return PELAM_E_INVALIDARG;
  *out = nullptr;
  auto* channel = new (std::nothrow) CVideoRecvChannel2;
  if (channel == nullptr) return PELAM_E_OUTOFMEMORY;
  channel->CTqnUnknown::AddRef();
  HRESULT hr = PELAM_E_FAIL;
  if (channel->Init(ssrc, payloadType, unpackerKind, codecKind, decoderMode, observer, schedule, allocator, session)) {
    hr = channel->QueryInterface(IVideoRecvChannel2::kIID, reinterpret_cast<void**>(out));
  }
  channel->CTqnUnknown::Release();
  return hr;
}

bool CVideoRecvChannel2::Init(uint32_t ssrc, int8_t payloadType, uint32_t unpackerKind, uint32_t codecKind,
                              uint32_t decoderMode, IVideoRecvChannel2Observer_RealTime* observer,
                              ITimeSchedule* schedule, IVideoFrameAllocator* allocator, IVideoSession2Obj* session) {
  if (schedule == nullptr || allocator == nullptr || session == nullptr || payloadType < 0) return false;
  int pluginKind = 0;
  {
    Lock2 c(codecLock_);
    switch (codecKind) {
      case 0:
      case 2:
        decoder_.reset(new (std::nothrow) CVideoDecoder2(codecKind == 2));
        pluginKind = 0;
        break;
      case 1:
      case 3:
        decoder_.reset(new (std::nothrow) CVideoDecoder2_H263);
        pluginKind = codecKind == 1 ? 1 : 2;
        break;
      default:
        return false;
    }
    if (decoder_ == nullptr || !decoder_->Init(decoderMode, this, allocator)) return false;
    if (unpackerKind > 2) return false;
    unpacker_.reset(CreateVideoUnpacker2(static_cast<int>(unpackerKind), pluginKind));
    if (unpacker_ == nullptr || !unpacker_->Start()) return false;
  }
  {
    Lock2 k(clockLock_);
    clock_.SetVideoRate();
  }
  observer_ = observer;
  {
    Lock2 s(statsLock_);
    width_ = height_ = 0;
    bytesReceived_ = 0;
    delivered_ = 0;
    source_ = RtpSourceStats{};
  }
  schedule->AddRef();
  schedule_ = schedule;
  allocator->AddRef();
  allocator_ = allocator;
  ssrc_ = ssrc;
  payloadType_ = static_cast<uint8_t>(payloadType);
  {
    Lock2 r(requestLock_);
    requested_ = 0;
    lastRequest_ = 0;
  }
  session_ = session;
  if (!start_thread(&decodeThread_, &DecodeThreadMain, this, "video2-decode")) return false;
  if (!start_thread(&unpackThread_, &UnpackThreadMain, this, "video2-unpack")) return false;
  session_->AddRecvChannel(ssrc_, this);
  registered_ = 1;
  return true;
}

HRESULT CVideoRecvChannel2::QueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return PELAM_E_POINTER;
  if (iid == IVideoRecvChannel2::kIID || iid == IVideoOutput::kIID) {
    return GetInterface(static_cast<IVideoRecvChannel2*>(this), ppv);
  }
  if (iid == IDumpInfo::kIID) return GetInterface(static_cast<IDumpInfo*>(this), ppv);
  return CTqnUnknown::QueryInterface(iid, ppv);
}

void CVideoRecvChannel2::Stop() {
  {
    Lock2 f(frameLock_);
    stop_ = 1;
    frameQueued_.WakeAll();
    pacing_.WakeAll();
  }
  {
    Lock2 p(packetLock_);
    unpackStop_ = 1;
    packetQueued_.WakeAll();
  }
  unpackThread_.Join();
  decodeThread_.Join();
  // Only a registered channel unregisters: a start that failed before its registration must
  // not remove another channel of the same SSRC.
  if (session_ != nullptr && registered_ != 0) session_->RemoveRecvChannel(ssrc_);
  registered_ = 0;
  session_ = nullptr;
  {
    Lock2 f(frameLock_);
    frames_.clear();  // releases their buffers
    queuedBytes_ = 0;
  }
  {
    Lock2 p(packetLock_);
    for (PacketItem& item : packets_) item.buffer->Release();
    packets_.clear();
  }
  {
    Lock2 c(codecLock_);
    if (decoder_ != nullptr) decoder_->Uninit();
    decoder_.reset();
    if (unpacker_ != nullptr) unpacker_->Clear();
    unpacker_.reset();
  }
  {
    Lock2 k(clockLock_);
    clock_.Reset();
  }
  {
    Lock2 s(statsLock_);
    width_ = height_ = 0;
    bytesReceived_ = 0;
    delivered_ = 0;
    source_ = RtpSourceStats{};
  }
  if (schedule_ != nullptr) schedule_->Release();
  schedule_ = nullptr;
  if (allocator_ != nullptr) allocator_->Release();
  allocator_ = nullptr;
}

uint32_t CVideoRecvChannel2::Now() {
  IClock* clock = session_ != nullptr ? *session_->GetClock() : nullptr;
  return clock != nullptr ? clock->GetTime() : 0;
}

HRESULT CVideoRecvChannel2::ReceiveRtp(const uint8_t* data, uint32_t length, uint32_t arrival) {
  if (data == nullptr || length == 0) return PELAM_E_INVALIDARG;
  if (!RtpIsValid(length, data) || RtpGetSsrc(data) != ssrc_ || RtpGetPayloadType(data) != payloadType_) {
    return PELAM_S_FALSE;
  }
  {
    Lock2 s(statsLock_);
    bytesReceived_ += length;
    source_.Update(arrival, RtpGetSequence(data), RtpGetTimestamp(data));
  }
  if (session_ != nullptr) session_->SendPeriodicRtcp();
  CSimpleBuffer* buffer = packetPool_.Alloc(length);
  if (buffer == nullptr) return PELAM_E_OUTOFMEMORY;
  std::memcpy(buffer->Data(), data, length);
  buffer->SetLength(length);
  {
    Lock2 p(packetLock_);
    packets_.push_back(PacketItem{arrival, buffer});
    packetQueued_.Wake();
  }
  return PELAM_OK;
}

HRESULT CVideoRecvChannel2::SetTimeBase(uint32_t low, uint32_t high) {
  const uint32_t now = Now();
  Lock2 k(clockLock_);
  clock_.SetLocalBase(static_cast<uint64_t>(high) << 32 | low, now);
  return PELAM_OK;
}

HRESULT CVideoRecvChannel2::GetStats(uint32_t* width, uint32_t* height, uint64_t* bytesReceived, uint32_t* frames) {
  Lock2 s(statsLock_);
  if (width != nullptr) *width = width_;
  if (height != nullptr) *height = height_;
  if (bytesReceived != nullptr) *bytesReceived = bytesReceived_;
  if (frames != nullptr) *frames = delivered_;
  return PELAM_OK;
}

bool CVideoRecvChannel2::GetReceiverReport(RtcpReportBlock* block) {
  if (block == nullptr) return false;
  Lock2 s(statsLock_);
  if (!source_.MakeReportBlock(block)) return false;
  block->ssrc = ssrc_;
  return true;
}

void CVideoRecvChannel2::OnSenderReport(uint64_t ntp, uint32_t rtp) {
  Lock2 k(clockLock_);
  clock_.SetBase(ntp, rtp);
}

void CVideoRecvChannel2::OnDecoderText(const char* text, uint32_t length) {
  if (observer_ != nullptr) observer_->OnDecoderText(text, length);
}

HRESULT CVideoRecvChannel2::OnTime() {
  Lock2 f(frameLock_);
  timerFired_ = 1;
  pacing_.WakeAll();
  return PELAM_OK;
}

HRESULT CVideoRecvChannel2::SetTraceName(const char* text) {
  Lock2 c(codecLock_);
  if (decoder_ != nullptr) decoder_->SetTraceName(text);
  if (unpacker_ != nullptr) unpacker_->SetTraceName(text);
  return PELAM_OK;
}

void CVideoRecvChannel2::RequestKeyFrame() {
  if (observer_ == nullptr) return;
  const uint32_t now = Now();
  Lock2 r(requestLock_);
  if (requested_ != 0 && now - lastRequest_ <= kKeyFrameRequestMs) return;
  observer_->RequestKeyFrame();
  requested_ = 1;
  lastRequest_ = now;
}

// ---- unpacking ----

void CVideoRecvChannel2::UnpackThreadMain(void* self) { static_cast<CVideoRecvChannel2*>(self)->UnpackThread(); }

void CVideoRecvChannel2::UnpackThread() {
  for (;;) {
    std::list<PacketItem> batch;
    {
      Lock2 p(packetLock_);
      while (packets_.empty() && unpackStop_ == 0) packetQueued_.Wait(packetLock_);
      if (unpackStop_ != 0) return;
      batch.swap(packets_);
    }
    UnpackedVideoFrameList made;
    {
      Lock2 c(codecLock_);
      for (const PacketItem& item : batch) unpacker_->InputPacket(item.buffer);
      unpacker_->OutputFrames(&framePool_, made);
    }
    bool incomplete = false;
    uint32_t bytes = 0;
    for (const UnpackedVideoFrame& f : made) {
      if (f.complete == 0) incomplete = true;
      bytes += f.totalBytes;
    }
    if (incomplete) RequestKeyFrame();
    for (const PacketItem& item : batch) item.buffer->Release();
    unpacked_.fetch_add(static_cast<uint32_t>(batch.size()));
    if (made.empty()) continue;
    Lock2 f(frameLock_);
    for (UnpackedVideoFrame& frame : made) frames_.push_back(std::move(frame));
    queuedBytes_ += bytes;
    framesQueued_.fetch_add(static_cast<uint32_t>(made.size()));
    frameQueued_.WakeAll();
  }
}

// ---- decoding ----

void CVideoRecvChannel2::DecodeThreadMain(void* self) { static_cast<CVideoRecvChannel2*>(self)->DecodeThread(); }

bool CVideoRecvChannel2::WaitDelay(uint64_t delay) {
  if (delay == 0) return true;
  TimerHandle handle = nullptr;
  const uint32_t due = delay > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(delay);
  {
    Lock2 f(frameLock_);
    timerFired_ = 0;
    if (stop_ != 0) return false;
  }
  if (schedule_ == nullptr || schedule_->Schedule(due, 0, this, &handle) < 0) return true;  // not paced
  bool stopped = false;
  {
    Lock2 f(frameLock_);
    while (timerFired_ == 0 && stop_ == 0) pacing_.Wait(frameLock_);
    stopped = stop_ != 0;
    timerFired_ = 0;
  }
  schedule_->Cancel(handle);
  return !stopped;
}

void CVideoRecvChannel2::DecodeThread() {
  for (;;) {
    UnpackedVideoFrame frame;
    uint32_t queued = 0;
    {
      Lock2 f(frameLock_);
      while (frames_.empty() && stop_ == 0) frameQueued_.Wait(frameLock_);
      if (stop_ != 0) return;
      frame = std::move(frames_.front());
      frames_.pop_front();
      queuedBytes_ -= frame.totalBytes;
      queued = static_cast<uint32_t>(frames_.size());
    }
    IVideoFrame* picture = nullptr;
    uint8_t needKey = 0;
    VideoRenderEstimator::Result timing;
    {
      Lock2 c(codecLock_);
      if (!frame.buffers.empty()) {
        if (decoder_->Decode(frame.buffers, &picture, &needKey) && picture != nullptr) {
          picture->SetRotation(0);
          const uint32_t now = Now();
          Lock2 k(clockLock_);
          timing = estimator_.Step(clock_, frame.timestamp, queued, now);
        } else {
          if (picture != nullptr) picture->Release();
          picture = nullptr;
        }
      } else {
        // A frame the unpacker gave up: the decoder learns that the stream has a hole.
        decoder_->SetParameter9();
      }
    }
    if (picture == nullptr && needKey != 0) RequestKeyFrame();
    frame.ReleaseBuffers();
    if (picture == nullptr) {
      framesDone_.fetch_add(1);
      continue;
    }
    if (!WaitDelay(timing.delay)) {
      picture->Release();
      return;
    }
    if (observer_ != nullptr && timing.mapped) {
      observer_->OnFrameTime(static_cast<uint32_t>(timing.target), static_cast<uint32_t>(timing.target >> 32));
    }
    // The size shown is the visible part of the picture's buffer.
    VideoFormat format{};
    PelamRect visible{};
    picture->GetFormat(&format);
    picture->GetRect(&visible);
    output_.Deliver(picture, Now(), nullptr);
    {
      Lock2 s(statsLock_);
      width_ = visible.width > 0 ? static_cast<uint32_t>(visible.width) : format.width;
      height_ = visible.height > 0 ? static_cast<uint32_t>(visible.height) : format.height;
      ++delivered_;
    }
    picture->Release();
    framesDone_.fetch_add(1);
  }
}

// ==== the second-generation session's default maker ====

HRESULT MakeVideoRecv2(uint32_t ssrc, const uintptr_t params[5], ITimeSchedule* schedule,
                       IVideoFrameAllocator* allocator, IVideoSession2Obj* session, IVideoRecvChannel2** out) {
  return CVideoRecvChannel2Factory(ssrc, static_cast<int8_t>(params[0]), static_cast<uint32_t>(params[1]),
                                   static_cast<uint32_t>(params[2]), static_cast<uint32_t>(params[3]),
                                   reinterpret_cast<IVideoRecvChannel2Observer_RealTime*>(params[4]), schedule,
                                   allocator, session, out);
}

}  // namespace Pelam
