#include "media/receive/as_channels.h"

#include <cstring>
#include <mutex>
#include <new>

#include "media/receive/ext_frame_assembler.h"
#include "media/receive/packet_fec.h"
#include "media/send/rtp_rtcp.h"

namespace Pelam {
namespace {

using Lock = std::lock_guard<plat::sync::critical_section>;

constexpr uint32_t kASMaxPacket = 2048;
constexpr uint32_t kASRecoveryGuardMs = 1000;

std::atomic<bool> g_asInlineTasks{false};

}  // namespace

void SetASChannelInlineTasksForTesting(bool inlineTasks) { g_asInlineTasks.store(inlineTasks); }

bool ASRecoveryTable::Due(uint32_t index, uint32_t now) {
  if (index >= 5) return false;
  Entry& e = entries_[index];
  if (e.used != 0 && now - e.time <= kASRecoveryGuardMs) return false;
  e.used = 1;
  e.time = now;
  return true;
}

void ASRecoveryTable::Clear() {
  for (Entry& e : entries_) e = Entry{0, 0};
}

void BuildASRequest(uint8_t out[10], uint8_t layer, uint16_t frameNumber, uint8_t referenceFlag, uint16_t lastGood,
                    uint8_t hasLastGood, uint16_t keyFrameNumber, uint8_t keySeen) {
  out[0] = layer;
  out[1] = static_cast<uint8_t>(frameNumber >> 8);
  out[2] = static_cast<uint8_t>(frameNumber);
  out[3] = referenceFlag != 0 ? 1 : 0;
  out[4] = static_cast<uint8_t>(lastGood >> 8);
  out[5] = static_cast<uint8_t>(lastGood);
  out[6] = hasLastGood != 0 ? 1 : 0;
  out[7] = static_cast<uint8_t>(keyFrameNumber >> 8);
  out[8] = static_cast<uint8_t>(keyFrameNumber);
  out[9] = keySeen != 0 ? 1 : 0;
}

// ==== the AS parse channel ====

HRESULT CreateASParseChannel(IASSessionObj* session, uint32_t ssrc, uint32_t streamId, uintptr_t observer,
                             IASParseChannel** out) {
  return CASParseChannel::Create(session, ssrc, streamId, observer, out);
}

HRESULT CASParseChannel::Create(IASSessionObj* session, uint32_t ssrc, uint32_t streamId, uintptr_t observer,
                                IASParseChannel** out) {
  if (out == nullptr) return PELAM_E_INVALIDARG;
  *out = nullptr;
  auto* channel = new (std::nothrow) CASParseChannel;
  if (channel == nullptr) return PELAM_E_OUTOFMEMORY;
  channel->CTqnUnknown::AddRef();
  HRESULT hr = PELAM_E_FAIL;
  if (channel->Init(session, ssrc, streamId, reinterpret_cast<IASParseChannelObserver_RealTime*>(observer))) {
    hr = channel->QueryInterface(IASParseChannel::kIID, reinterpret_cast<void**>(out));
  }
  channel->CTqnUnknown::Release();
  return hr;
}

bool CASParseChannel::Init(IASSessionObj* session, uint32_t ssrc, uint32_t streamId,
                           IASParseChannelObserver_RealTime* observer) {
  if (session == nullptr) return false;
  if (!parser_.Init(this)) return false;
  mediaFrames_.Clear();
  mediaFrames_.SetStreamId(static_cast<uint8_t>(streamId));
  cursorFrames_.SetStreamId(0);
  if (!CreatePacketFec(&fec_)) return false;
  timer_.InitAs();
  observer_ = observer;
  recovery_.Clear();
  ssrc_ = ssrc;
  fecEnabled_ = 0;
  session_ = session;
  session_->RegisterReceiver(ssrc_, this);
  return true;
}

CASParseChannel::~CASParseChannel() {
  if (session_ != nullptr) session_->UnregisterReceiver(ssrc_);
  OnTaskRemoved();
  Lock g(lock_);
  recovery_.Clear();
  cursorDecoder_.Clear();
  parser_.Uninit();
  mediaFrames_.Clear();
  cursorFrames_.Clear();
  DestroyPacketFec(&fec_);
  timer_.ClearMappings();
  decryptBuffer_.Free();
  session_ = nullptr;
  ssrc_ = 0;
  fecEnabled_ = 0;
}

HRESULT CASParseChannel::QueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return PELAM_E_POINTER;
  if (iid == IASParseChannel::kIID) return GetInterface(static_cast<IASParseChannel*>(this), ppv);
  if (iid == IDumpInfo::kIID) return GetInterface(static_cast<IDumpInfo*>(this), ppv);
  return CTqnUnknown::QueryInterface(iid, ppv);
}

void CASParseChannel::FinalRelease() {
  ITaskWorker* worker = session_ != nullptr ? *session_->GetTaskWorker() : nullptr;
  if (worker != nullptr) worker->RemoveTask(this);
}

uint32_t CASParseChannel::Now() {
  IClock* clock = session_ != nullptr ? *session_->GetClock() : nullptr;
  return clock != nullptr ? clock->GetTime() : 0;
}

HRESULT CASParseChannel::Queue(uint32_t kind, const uint8_t* data, uint32_t length) {
  if (data == nullptr || length == 0 || length > kASMaxPacket) return PELAM_E_INVALIDARG;
  if (session_ == nullptr) return PELAM_OK;
  CSimpleBuffer* buffer = session_->GetBufferPool()->Alloc(kASMaxPacket);
  if (buffer == nullptr) return PELAM_E_OUTOFMEMORY;
  std::memcpy(buffer->Data(), data, length);
  buffer->SetLength(length);
  bool post = false;
  {
    Lock q(queueLock_);
    post = queue_.empty();
    queue_.push_back(Entry{kind, buffer});
  }
  if (post) {
    if (g_asInlineTasks.load()) {
      OnTask();
    } else if (ITaskWorker* worker = *session_->GetTaskWorker(); worker != nullptr) {
      worker->PostTask(this);
    }
  }
  return PELAM_OK;
}

HRESULT CASParseChannel::ReceiveRtp(const uint8_t* data, uint32_t length) { return Queue(0, data, length); }

HRESULT CASParseChannel::ReceiveCursor(uint32_t flags, const uint8_t* data, uint32_t length) {
  if (flags != 0) return PELAM_E_INVALIDARG;
  return Queue(1, data, length);
}

void CASParseChannel::OnTask() {
  for (;;) {
    Entry e{};
    {
      Lock q(queueLock_);
      if (queue_.empty()) return;
      e = queue_.front();
      queue_.pop_front();
    }
    if (e.kind == 0) {
      ProcessMedia(e.buffer);
    } else {
      ProcessCursor(e.buffer);
    }
    e.buffer->Release();
  }
}

void CASParseChannel::OnTaskRemoved() {
  Lock q(queueLock_);
  for (Entry& e : queue_) e.buffer->Release();
  queue_.clear();
}

void CASParseChannel::ProcessMedia(CSimpleBuffer* packet) {
  const uint8_t* d = packet->Data();
  const uint32_t n = packet->Length();
  Lock g(lock_);
  if (!RtpIsValid(n, d) || RtpGetSsrc(d) != ssrc_ || fec_ == nullptr || session_ == nullptr) return;
  const uint8_t type = RtpGetPayloadType(d);
  const bool media = type == mediaPayloadType_;
  if (media) {
    if (!IsASMediaPacket(d, n)) return;
  } else if (fecEnabled_ != 0 && type != GetFecPayloadType(fec_)) {
    return;
  }
  bytesReceived_ += n;
  std::vector<CSimpleBuffer*> rebuilt;
  PacketFecInput(fec_, packet, session_->GetBufferPool(), &rebuilt);
  for (CSimpleBuffer* r : rebuilt) {
    const uint8_t* rd = r->Data();
    const uint32_t rn = r->Length();
    if (RtpIsValid(rn, rd) && RtpGetSsrc(rd) == ssrc_ && RtpGetPayloadType(rd) == mediaPayloadType_ &&
        IsASMediaPacket(rd, rn)) {
      mediaFrames_.AddMediaPacket(r);
    }
    r->Release();
  }
  if (media) mediaFrames_.AddMediaPacket(packet);
  std::vector<ASUnit> units;
  mediaFrames_.ExtractMediaUnits(&unitPool_, &units);
  for (ASUnit& u : units) {
    HandleUnit(u);
    if (u.data != nullptr) u.data->Release();
  }
}

void CASParseChannel::HandleUnit(const ASUnit& unit) {
  const bool hasData = unit.data != nullptr && unit.hasData != 0;
  const uint8_t* data = hasData ? unit.data->Data() : nullptr;
  uint32_t length = hasData ? unit.data->Length() : 0;
  if (hasData && unit.encryption != 0) {
    if (filter_ == nullptr || length < 1) return;
    uint32_t size = 0;
    if (filter_->GetOutputSize(unit.encryption, data + 1, length - 1, &size) != 0) return;
    if (size == UINT32_MAX || !decryptBuffer_.SetSize(size + 1)) return;
    uint8_t* plain = decryptBuffer_.Data();
    plain[0] = data[0];
    uint32_t produced = size;
    if (filter_->Transform(unit.encryption, data + 1, length - 1, plain + 1, &produced) != 0 || produced > size) return;
    data = plain;
    length = produced + 1;
  }
  ASFrameInfo f;
  f.data = data;
  f.length = length;
  f.layer = unit.layer;
  f.kind = unit.kind;
  f.referenceFlag = unit.referenceFlag;
  f.frameNumber = unit.frameNumber;
  f.refFrameNumber = unit.refFrameNumber;
  f.keyRefNumber = unit.keyReference;
  int32_t width = 0, height = 0;
  if (!parser_.Decode(f, &width, &height)) return;
  const uint32_t now = Now();
  ++framesParsed_;
  width_ = static_cast<uint32_t>(width);
  height_ = static_cast<uint32_t>(height);
  hasFrame_ = 1;
  lastFrameTime_ = now;
  if (previousFrame_ != 0 && now - previousFrame_ > longestGap_) longestGap_ = now - previousFrame_;
  previousFrame_ = now;
  hasGood_ = 1;
  goodLayer_ = unit.layer;
  goodFrame_ = unit.frameNumber;
  goodReference_ = unit.referenceFlag;
  bool senderKnown = false, audioKnown = false;
  timer_.StepAs(now, unit.timestamp, 0, &senderKnown, &senderTime_, &audioKnown, &audioTime_, &delay_);
  senderKnown_ = senderKnown ? 1 : 0;
  audioKnown_ = audioKnown ? 1 : 0;
  if (bitstreams_ != nullptr) {
    const BitstreamFrameInfo info{width_, height_, unit.frameNumber, 0, static_cast<uint8_t>(unit.kind == 2 ? 1 : 0),
                                  unit.referenceFlag, width_, height_};
    bitstreams_->OnBitstream(data, length, 0, delay_, senderKnown_, senderTime_, &info);
  }
}

void CASParseChannel::ProcessCursor(CSimpleBuffer* packet) {
  Lock g(lock_);
  cursorFrames_.AddCursorPacket(packet);
  std::vector<ASCursorUnit> units;
  cursorFrames_.ExtractCursorUnits(&cursorPool_, &units);
  for (ASCursorUnit& u : units) {
    if (u.data != nullptr && u.hasData != 0) {
      PelamPoint position{};
      uint32_t identifier = 0;
      CursorImage shape{};
      if (cursorDecoder_.DecodeAs(u.data->Data(), u.data->Length(), &position, &identifier, &shape) &&
          IsValidCursorImage(&shape)) {
        const PelamSize drawn{shape.width, shape.height};
        output_.DeliverCursor(identifier, &shape, &drawn, &position, u.timestamp);
      }
    }
    if (u.data != nullptr) u.data->Release();
  }
}

void CASParseChannel::OnRecoveryRequest(const ASRecoveryRequest& r) {
  RequestRecovering(r.referenceFlag, r.reserved, r.layer, r.frameNumber, r.lastGood, r.hasLastGood, r.keyFrameNumber,
                    r.keySeen);
}

void CASParseChannel::RequestRecovering(uint8_t referenceFlag, uint32_t index, uint8_t layer, uint16_t frameNumber,
                                        uint16_t lastGood, uint8_t hasLastGood, uint16_t keyFrameNumber,
                                        uint8_t keySeen) {
  if (index >= 5 || observer_ == nullptr) return;
  if (!recovery_.Due(index, Now())) return;
  uint8_t message[kASRequestSize];
  BuildASRequest(message, layer, frameNumber, referenceFlag, lastGood, hasLastGood, keyFrameNumber, keySeen);
  observer_->RequestRecovery(message, kASRequestSize);
}

HRESULT CASParseChannel::SetAudioClock(uint32_t low, uint32_t high) {
  Lock g(lock_);
  timer_.SetAudioClock(low, high, Now());
  return PELAM_OK;
}

HRESULT CASParseChannel::SetEncryptionFilter(IBitstreamEncryptionFilter* filter) {
  Lock g(lock_);
  filter_ = filter;
  if (filter == nullptr) decryptBuffer_.Free();
  return PELAM_OK;
}

HRESULT CASParseChannel::SetBitstreamObserver(IBitstreamObserver_RealTime* observer) {
  Lock g(lock_);
  bitstreams_ = observer;
  return PELAM_OK;
}

HRESULT CASParseChannel::ConnectOutput(IASInput* input) {
  if (input == nullptr) return output_.Disconnect();
  return output_.Connect(input);
}

HRESULT CASParseChannel::SetFec(uint32_t enabled, uint8_t payloadType) {
  Lock g(lock_);
  if (payloadType >= 128 || fec_ == nullptr || !SetFecPayloadType(fec_, payloadType)) return PELAM_E_INVALIDARG;
  fecEnabled_ = enabled;
  return PELAM_OK;
}

HRESULT CASParseChannel::GetFec(uint32_t* enabled, uint8_t* payloadType) {
  Lock g(lock_);
  if (enabled != nullptr) *enabled = fecEnabled_;
  if (payloadType != nullptr) *payloadType = GetFecPayloadType(fec_);
  return PELAM_OK;
}

HRESULT CASParseChannel::GetLastFrameTime(uint32_t* time, uint32_t* now) {
  Lock g(lock_);
  if (now != nullptr) *now = Now();
  if (hasFrame_ == 0) return PELAM_S_FALSE;
  if (time != nullptr) *time = lastFrameTime_;
  return PELAM_OK;
}

HRESULT CASParseChannel::GetStatistics(ASParseStats* out) {
  if (out == nullptr) return PELAM_E_INVALIDARG;
  Lock g(lock_);
  *out = ASParseStats{width_,      height_,     bytesReceived_, framesParsed_, longestGap_,
                      senderKnown_, senderTime_, audioKnown_,    audioTime_,    delay_};
  longestGap_ = 0;
  previousFrame_ = 0;
  return PELAM_OK;
}

HRESULT CASParseChannel::RequestRefresh() {
  Lock g(lock_);
  if (observer_ != nullptr && hasGood_ != 0) {
    uint8_t message[kASRequestSize];
    BuildASRequest(message, goodLayer_, goodFrame_, goodReference_, 0, 0, 0, 0);
    observer_->RequestRecovery(message, kASRequestSize);
  }
  return PELAM_OK;
}

void CASParseChannel::OnSenderReport(uint32_t ntpLow, uint32_t ntpHigh, uint32_t rtp) {
  Lock g(lock_);
  timer_.SetSenderReport(ntpLow, ntpHigh, rtp, Now());
}

HRESULT CASParseChannel::SetDumpOption(uint32_t) { return PELAM_OK; }

}  // namespace Pelam
