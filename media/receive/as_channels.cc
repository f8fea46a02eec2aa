/*
 * Turns the RTP and cursor packets of one SSRC into parsed or decoded frames, in two parse
 * channels and two receive channels. RTP packets are copied into pool buffers and queued, and
 * OnTask, normally run by the session's worker, feeds them through packet FEC and reassembly. A
 * parse channel finishes its units right there, while a receive channel hands records to a decode
 * thread and cursor units to a cursor thread, which wait out a computed delay before delivering.
 * Init registers with the session as its last step; teardown stops the input and the threads
 * before it frees what they use.
 */
#include "media/receive/as_channels.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "media/receive/ext_frame_assembler.h"
#include "media/receive/packet_fec.h"
#include "media/send/rtp_rtcp.h"

namespace Pelam {
namespace {

using Lock = std::lock_guard<plat::sync::critical_section>;

// Serves both as the longest packet accepted and as the size of each buffer asked from the pool,
// so the length check at the entry points is what keeps the later memcpy within the buffer.
constexpr uint32_t kASMaxPacket = 2048;
constexpr uint32_t kASRecoveryGuardMs = 1000;

// Applies to the whole process. When set, the thread that puts a packet into an empty queue runs
// OnTask itself instead of posting it to the worker.
std::atomic<bool> g_asInlineTasks{false};

}  // namespace

void SetASChannelInlineTasksForTesting(bool inlineTasks) { g_asInlineTasks.store(inlineTasks); }

// Answers whether a request may go out for this slot and, if so, claims the slot by noting the
// time, so call it only when the request will really be sent. It takes no lock; the callers must
// keep concurrent calls apart.
bool ASRecoveryTable::Due(uint32_t index, uint32_t now) {
  if (index >= 5) return false;
  Entry& e = entries_[index];
  // The unsigned difference stays right when the clock wraps: a request at 0xFFFFFF00 and a check
  // at 0x300 are 1024 ms apart, so the slot is due. A difference of exactly 1000 is still refused.
  // The used flag lets the first request through whatever the clock reads.
  if (e.used != 0 && now - e.time <= kASRecoveryGuardMs) return false;
  e.used = 1;
  e.time = now;
  return true;
}

void ASRecoveryTable::Clear() {
  for (Entry& e : entries_) e = Entry{0, 0};
}

// Writes the ten bytes of a recovery message. The 16-bit numbers go out high byte first whatever
// the host's byte order: frameNumber 0x1234 gives out[1] = 0x12 and out[2] = 0x34. The three flags
// are reduced to 0 or 1, so callers may pass any nonzero value for true.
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

// The observer travels as an integer and is cast back unchecked, so it must hold a pointer to
// exactly the observer type used below, or 0 for none. On failure the out-pointer stays null.
HRESULT CASParseChannel::Create(IASSessionObj* session, uint32_t ssrc, uint32_t streamId, uintptr_t observer,
                                IASParseChannel** out) {
  if (out == nullptr) return PELAM_E_INVALIDARG;
  *out = nullptr;
  auto* channel = new (std::nothrow) CASParseChannel;
  if (channel == nullptr) return PELAM_E_OUTOFMEMORY;
  // This reference keeps the channel alive through Init and QueryInterface. After a success the
  // caller's reference remains when it is released below; after a failure that release is the last
  // one and destroys the half-built channel, so the destructor has to cope with members that Init
  // did not reach.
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
  // The parser gets this channel as its callback, which is how its recovery requests come to
  // OnRecoveryRequest.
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
  // Set only after the steps that can fail, so a failed Init leaves it null and the destructor
  // does not unregister a receiver that was never registered. Registration comes last because
  // packets may arrive from then on.
  session_ = session;
  session_->RegisterReceiver(ssrc_, this);
  return true;
}

CASParseChannel::~CASParseChannel() {
  // Input is cut off first; otherwise a packet could still be queued after OnTaskRemoved has
  // emptied the queue.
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

// Queue hands the worker a pointer to this object, so the task is withdrawn before the object is
// destroyed.
void CASParseChannel::FinalRelease() {
  ITaskWorker* worker = session_ != nullptr ? *session_->GetTaskWorker() : nullptr;
  if (worker != nullptr) worker->RemoveTask(this);
}

// ---- what the two parse channels share ----

template <class Interface>
uint32_t ASParseChannelBase<Interface>::Now() {
  // Without a session or a clock the time reads 0, so callers need no check of their own.
  IClock* clock = session_ != nullptr ? *session_->GetClock() : nullptr;
  return clock != nullptr ? clock->GetTime() : 0;
}

template <class Interface>
HRESULT ASParseChannelBase<Interface>::SetAudioClock(uint32_t low, uint32_t high) {
  Lock g(lock_);
  timer_.SetAudioClock(low, high, Now());
  return PELAM_OK;
}

template <class Interface>
HRESULT ASParseChannelBase<Interface>::SetEncryptionFilter(IBitstreamEncryptionFilter* filter) {
  Lock g(lock_);
  // Unit handling uses the filter under the same lock, so once this returns to another thread, no
  // call into the previous filter is still running. With a null filter, encrypted units are
  // dropped and the buffer for decrypted data is freed.
  filter_ = filter;
  if (filter == nullptr) decryptBuffer_.Free();
  return PELAM_OK;
}

template <class Interface>
HRESULT ASParseChannelBase<Interface>::SetBitstreamObserver(IBitstreamObserver_RealTime* observer) {
  Lock g(lock_);
  // Guarded like the filter: after the switch, the old observer is not called from another thread
  // any more.
  bitstreams_ = observer;
  return PELAM_OK;
}

template <class Interface>
HRESULT ASParseChannelBase<Interface>::ConnectOutput(IASInput* input) {
  // A null input is the way to disconnect.
  if (input == nullptr) return output_.Disconnect();
  return output_.Connect(input);
}

template <class Interface>
HRESULT ASParseChannelBase<Interface>::SetFec(uint32_t enabled, uint8_t payloadType) {
  Lock g(lock_);
  // An RTP payload type has seven bits, hence the bound of 128. The type is set even when enabled
  // is 0; the switch decides whether ProcessMedia turns away packets that are neither media nor of
  // this type.
  if (payloadType >= 128 || fec_ == nullptr || !SetFecPayloadType(fec_, payloadType)) return PELAM_E_INVALIDARG;
  fecEnabled_ = enabled;
  return PELAM_OK;
}

template <class Interface>
HRESULT ASParseChannelBase<Interface>::GetFec(uint32_t* enabled, uint8_t* payloadType) {
  Lock g(lock_);
  if (enabled != nullptr) *enabled = fecEnabled_;
  if (payloadType != nullptr) *payloadType = GetFecPayloadType(fec_);
  return PELAM_OK;
}

template <class Interface>
HRESULT ASParseChannelBase<Interface>::GetLastFrameTime(uint32_t* time, uint32_t* now) {
  Lock g(lock_);
  // Written before the check for a frame, so a caller gets the current time even when
  // PELAM_S_FALSE says that no frame has been seen.
  if (now != nullptr) *now = Now();
  if (hasFrame_ == 0) return PELAM_S_FALSE;
  if (time != nullptr) *time = lastFrameTime_;
  return PELAM_OK;
}

template <class Interface>
HRESULT ASParseChannelBase<Interface>::GetStatistics(ASParseStats* out) {
  if (out == nullptr) return PELAM_E_INVALIDARG;
  Lock g(lock_);
  *out = ASParseStats{width_,       height_,     bytesReceived_, framesParsed_, longestGap_,
                      senderKnown_, senderTime_, audioKnown_,    audioTime_,    delay_};
  // Reading starts a new measuring period. Frames at 100, 140 and 200 give a longest gap of 60;
  // after the read, a frame at 500 merely sets the new starting point and one at 530 gives 30. Two
  // independent readers would therefore shorten each other's periods.
  longestGap_ = 0;
  previousFrame_ = 0;
  return PELAM_OK;
}

// The template bodies are in this source file, so code elsewhere can link only against the
// interfaces instantiated here. A further interface needs its own line.
template class ASParseChannelBase<IASParseChannel>;
template class ASParseChannelBase<IASVideoParseChannel>;

// ---- the AS parse channel's queue ----


HRESULT CASParseChannel::Queue(uint32_t kind, const uint8_t* data, uint32_t length) {
  // Shared entry for both packet kinds: 0 marks RTP media, anything else is handled as cursor
  // data. The bytes are copied, so the caller may reuse its memory as soon as the call returns.
  if (data == nullptr || length == 0 || length > kASMaxPacket) return PELAM_E_INVALIDARG;
  if (session_ == nullptr) return PELAM_OK;
  CSimpleBuffer* buffer = session_->GetBufferPool()->Alloc(kASMaxPacket);
  if (buffer == nullptr) return PELAM_E_OUTOFMEMORY;
  std::memcpy(buffer->Data(), data, length);
  buffer->SetLength(length);
  bool post = false;
  {
    Lock q(queueLock_);
    // A task is posted only when the queue goes from empty to filled, since one OnTask run drains
    // everything. If that run has just taken the last entry, a second task is posted; it may find
    // nothing left and then returns at once.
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

// Each entry is taken under queueLock_ but processed outside it, so the receiving thread can go on
// queueing while a unit is parsed. The queue's buffer reference is dropped after processing, which
// means that whoever keeps the packet longer needs a reference of its own.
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

// Drops entries that no task will handle any more, along with the references the queue holds on
// them.
void CASParseChannel::OnTaskRemoved() {
  Lock q(queueLock_);
  for (Entry& e : queue_) e.buffer->Release();
  queue_.clear();
}

// Runs one packet through the filters, packet FEC and reassembly, then handles each unit that
// became complete. lock_ is held throughout, so setters and statistics calls wait until the whole
// packet is done, including calls into the observers.
void CASParseChannel::ProcessMedia(CSimpleBuffer* packet) {
  const uint8_t* d = packet->Data();
  const uint32_t n = packet->Length();
  Lock g(lock_);
  if (!RtpIsValid(n, d) || RtpGetSsrc(d) != ssrc_ || fec_ == nullptr || session_ == nullptr) return;
  const uint8_t type = RtpGetPayloadType(d);
  const bool media = type == mediaPayloadType_;
  // Media packets must carry the AS header data. Other types are turned away only while FEC is
  // enabled and the type differs from the FEC type; with FEC disabled they go on to
  // PacketFecInput.
  if (media) {
    if (!IsASMediaPacket(d, n)) return;
  } else if (fecEnabled_ != 0 && type != GetFecPayloadType(fec_)) {
    return;
  }
  // Counted after the filters, so FEC packets are included and rejected packets are not. Rebuilt
  // packets add nothing, as they were never received.
  bytesReceived_ += n;
  std::vector<CSimpleBuffer*> rebuilt;
  PacketFecInput(fec_, packet, session_->GetBufferPool(), &rebuilt);
  for (CSimpleBuffer* r : rebuilt) {
    const uint8_t* rd = r->Data();
    const uint32_t rn = r->Length();
    // A rebuilt packet has not been through the checks above, so it has to pass the same ones
    // before reassembly.
    if (RtpIsValid(rn, rd) && RtpGetSsrc(rd) == ssrc_ && RtpGetPayloadType(rd) == mediaPayloadType_ &&
        IsASMediaPacket(rd, rn)) {
      mediaFrames_.AddMediaPacket(r);
    }
    // The references in the rebuilt list belong to this function, whether or not the packet was
    // used.
    r->Release();
  }
  // Added after the rebuilt packets, and before units are extracted, so that one extraction sees
  // everything this packet made available.
  if (media) mediaFrames_.AddMediaPacket(packet);
  std::vector<ASUnit> units;
  mediaFrames_.ExtractMediaUnits(&unitPool_, &units);
  for (ASUnit& u : units) {
    HandleUnit(u);
    if (u.data != nullptr) u.data->Release();
  }
}

// Decrypts a unit if needed, parses it and updates the state read by GetStatistics,
// GetLastFrameTime and RequestRefresh. The caller holds lock_ and keeps its reference on the
// unit's data.
void CASParseChannel::HandleUnit(const ASUnit& unit) {
  // A unit without data is still passed to the parser, with a null pointer and length 0, so that
  // the parser gets its frame numbers too.
  const bool hasData = unit.data != nullptr && unit.hasData != 0;
  const uint8_t* data = hasData ? unit.data->Data() : nullptr;
  uint32_t length = hasData ? unit.data->Length() : 0;
  if (hasData && unit.encryption != 0) {
    // The first byte of an encrypted unit is in the clear and is copied as it is; the filter sees
    // the rest. For a unit of 101 bytes the filter gets 100; if it asks for 100 bytes and produces
    // 96, the parser receives 97.
    if (filter_ == nullptr || length < 1) return;
    uint32_t size = 0;
    if (filter_->GetOutputSize(unit.encryption, data + 1, length - 1, &size) != 0) return;
    // UINT32_MAX is refused because size + 1 would wrap to 0 and the buffer would be too small for
    // the copy that follows.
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
  // A failure leaves counters, times and the last good frame as they were. No request is sent from
  // here; that is up to the parser through OnRecoveryRequest.
  if (!parser_.Decode(f, &width, &height)) return;
  const uint32_t now = Now();
  ++framesParsed_;
  width_ = static_cast<uint32_t>(width);
  height_ = static_cast<uint32_t>(height);
  hasFrame_ = 1;
  lastFrameTime_ = now;
  // A zero previousFrame_ means that no starting point exists yet, either at the start or after
  // GetStatistics, so that frame sets the starting point without counting as a gap.
  if (previousFrame_ != 0 && now - previousFrame_ > longestGap_) longestGap_ = now - previousFrame_;
  previousFrame_ = now;
  // Kept for RequestRefresh, which names the last frame that parsed successfully.
  hasGood_ = 1;
  goodLayer_ = unit.layer;
  goodFrame_ = unit.frameNumber;
  goodReference_ = unit.referenceFlag;
  bool senderKnown = false, audioKnown = false;
  // The 0 is the backlog argument: units are handled as they come out of reassembly, so there is
  // no decode queue to report.
  timer_.StepAs(now, unit.timestamp, 0, &senderKnown, &senderTime_, &audioKnown, &audioTime_, &delay_);
  senderKnown_ = senderKnown ? 1 : 0;
  audioKnown_ = audioKnown ? 1 : 0;
  if (bitstreams_ != nullptr) {
    const BitstreamFrameInfo info{
        width_, height_, unit.frameNumber, 0, static_cast<uint8_t>(unit.kind == 2 ? 1 : 0), unit.referenceFlag,
        width_, height_};
    // The observer gets the decrypted bytes. They lie in the unit or in decryptBuffer_, which the
    // next encrypted unit overwrites, so they have to be used or copied during the call.
    bitstreams_->OnBitstream(data, length, 0, delay_, senderKnown_, senderTime_, &info);
  }
}

// Cursor units are decoded and delivered at once, without a pacing delay, and carry the unit's own
// time stamp. A shape that fails IsValidCursorImage is dropped together with its position.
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

// The request's reserved field serves as the slot index in recovery_, so each of the five slots is
// limited separately.
void CASParseChannel::OnRecoveryRequest(const ASRecoveryRequest& r) {
  RequestRecovering(r.referenceFlag, r.reserved, r.layer, r.frameNumber, r.lastGood, r.hasLastGood, r.keyFrameNumber,
                    r.keySeen);
}

void CASParseChannel::RequestRecovering(uint8_t referenceFlag, uint32_t index, uint8_t layer, uint16_t frameNumber,
                                        uint16_t lastGood, uint8_t hasLastGood, uint16_t keyFrameNumber,
                                        uint8_t keySeen) {
  // The observer is checked before Due is called, so that a slot is not claimed for a request
  // nobody would receive. No lock is taken here: HandleUnit already holds lock_ while it runs the
  // parser.
  if (index >= 5 || observer_ == nullptr) return;
  if (!recovery_.Due(index, Now())) return;
  uint8_t message[kASRequestSize];
  BuildASRequest(message, layer, frameNumber, referenceFlag, lastGood, hasLastGood, keyFrameNumber, keySeen);
  observer_->RequestRecovery(message, kASRequestSize);
}

// Asks at once, without going through the recovery_ limit, and names the last frame that parsed.
// Before the first such frame nothing is sent, yet the result is still PELAM_OK, so the result
// does not tell whether a request went out.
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
  // The report is stored with the local time of its arrival, under the lock that also covers the
  // timer step for each frame.
  timer_.SetSenderReport(ntpLow, ntpHigh, rtp, Now());
}

HRESULT CASParseChannel::SetDumpOption(uint32_t value) {
  Lock g(lock_);
  parser_.SetDumpOption(value);
  return PELAM_OK;
}

}  // namespace Pelam

// ==== the AS receive channel ====

namespace Pelam {
namespace {

// Record count and bytes must both be above their limit before anything is dropped. Many tiny
// records or a few huge ones alone do not count as a backlog. The byte limits are 512 KiB here and
// 1 MiB for the skip stage.
constexpr uint32_t kBacklogRecords = 40;
constexpr uint32_t kBacklogBytes = 0x80000;
constexpr uint32_t kSkipRecords = 60;
constexpr uint32_t kSkipBytes = 0x100000;

// A lost unit has no data and counts as 0 bytes, though it still counts as a record. Adding and
// subtracting through this one function keeps queuedBytes_ in balance.
uint32_t RecordBytes(const CSimpleBuffer* data) { return data != nullptr ? data->Length() : 0; }

}  // namespace

HRESULT CreateASRecvChannel(uint32_t ssrc, uint32_t streamId, uint32_t setting1, uint32_t setting2, uintptr_t observer,
                            ITimeSchedule* schedule, IASSessionObj* session, IASRecvChannel** out) {
  return CASRecvChannel::Create(ssrc, streamId, setting1, setting2, observer, schedule, session, out);
}

// Follows the same reference pattern as CASParseChannel::Create: the temporary reference either
// leaves the caller's as the last one or destroys a channel whose Init failed, which runs Stop on
// whatever was set up.
HRESULT CASRecvChannel::Create(uint32_t ssrc, uint32_t streamId, uint32_t setting1, uint32_t setting2,
                               uintptr_t observer, ITimeSchedule* schedule, IASSessionObj* session,
                               IASRecvChannel** out) {
  if (out == nullptr) return PELAM_E_INVALIDARG;
  *out = nullptr;
  auto* channel = new (std::nothrow) CASRecvChannel;
  if (channel == nullptr) return PELAM_E_OUTOFMEMORY;
  channel->CTqnUnknown::AddRef();
  HRESULT hr = PELAM_E_FAIL;
  if (channel->Init(ssrc, streamId, setting1, setting2, reinterpret_cast<IASRecvChannelObserver_RealTime*>(observer),
                    schedule, session)) {
    hr = channel->QueryInterface(IASRecvChannel::kIID, reinterpret_cast<void**>(out));
  }
  channel->CTqnUnknown::Release();
  return hr;
}

// Prepares the state first, then starts the threads, and registers for packets last. Both schedule
// and session are required; the observer may be null, as each use checks for it.
bool CASRecvChannel::Init(uint32_t ssrc, uint32_t streamId, uint32_t setting1, uint32_t setting2,
                          IASRecvChannelObserver_RealTime* observer, ITimeSchedule* schedule, IASSessionObj* session) {
  if (schedule == nullptr || session == nullptr) return false;
  if (!decoder_.Init(setting1, setting2 != 0, this)) return false;
  mediaFrames_.Clear();
  mediaFrames_.SetStreamId(static_cast<uint8_t>(streamId));
  cursorFrames_.SetStreamId(0);
  if (!CreatePacketFec(&fec_)) return false;
  timer_.InitAs();
  std::snprintf(receiveDumpName_, sizeof receiveDumpName_, "as_receive_rtp_info_%d.txt", static_cast<int>(ssrc));
  std::snprintf(recoverDumpName_, sizeof recoverDumpName_, "as_recover_rtp_info_%d.txt", static_cast<int>(ssrc));
  observer_ = observer;
  // This reference is given back in Stop, which also runs when a later step of Init fails.
  schedule->AddRef();
  schedule_ = schedule;
  recovery_.Clear();
  ssrc_ = ssrc;
  fecEnabled_ = 0;
  decodeStop_ = cursorStop_ = 0;
  queuedBytes_ = 0;
  // 255 means that no layer is dropped, as no 8-bit layer number is above it.
  dropLevel_ = 255;
  decodeTimerFired_ = cursorTimerFired_ = 0;
  // The threads find empty lists and go to sleep, so they can start before session_ is set. If the
  // second one fails to start, the destructor's Stop ends and joins the first.
  if (!start_thread(&cursorThread_, &CursorThreadMain, this, "as-cursor")) return false;
  if (!start_thread(&decodeThread_, &DecodeThreadMain, this, "as-decode")) return false;
  session_ = session;
  session_->RegisterReceiver(ssrc_, this);
  return true;
}

HRESULT CASRecvChannel::QueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return PELAM_E_POINTER;
  if (iid == IASRecvChannel::kIID || iid == IASOutput::kIID)
    return GetInterface(static_cast<IASRecvChannel*>(this), ppv);
  if (iid == IDumpInfo::kIID) return GetInterface(static_cast<IDumpInfo*>(this), ppv);
  return CTqnUnknown::QueryInterface(iid, ppv);
}

void CASRecvChannel::FinalRelease() {
  ITaskWorker* worker = session_ != nullptr ? *session_->GetTaskWorker() : nullptr;
  if (worker != nullptr) worker->RemoveTask(this);
}

// Stop ends the threads and clears the decoded side; the raw packets that the worker never took
// are released afterwards.
CASRecvChannel::~CASRecvChannel() {
  Stop();
  OnTaskRemoved();
}

// Shuts down in a fixed order: tell the threads to stop, join them, cut off the input, then free
// lists, decoders, reassembly and FEC. Freeing anything earlier would pull it from under a running
// thread.
void CASRecvChannel::Stop() {
  {
    Lock g(cursorLock_);
    // The flag is set under the lock the thread waits with, so the wake cannot fall between its
    // check and its wait. Both conditions are woken, as the thread may be idle or in the middle of
    // a pacing delay.
    cursorStop_ = 1;
    cursorWake_.WakeAll();
    cursorPacing_.WakeAll();
  }
  {
    Lock g(decodeListLock_);
    decodeStop_ = 1;
    decodeWake_.WakeAll();
    decodePacing_.WakeAll();
  }
  // Joined with no list lock held, because each thread has to take its lock again to leave its
  // wait and see the flag.
  cursorThread_.Join();
  decodeThread_.Join();
  if (session_ != nullptr) session_->UnregisterReceiver(ssrc_);
  {
    Lock g(cursorLock_);
    for (CursorItem& c : cursorUnits_) c.buffer->Release();
    cursorUnits_.clear();
  }
  {
    Lock g(decodeListLock_);
    for (Record& r : decodeList_) {
      if (r.data != nullptr) r.data->Release();
    }
    decodeList_.clear();
    queuedBytes_ = 0;
    dropLevel_ = 255;
    decodeTimerFired_ = 0;
  }
  {
    Lock g(recoveryLock_);
    recovery_.Clear();
  }
  {
    Lock g(cursorFramesLock_);
    cursorFrames_.Clear();
  }
  // No lock is needed here: the cursor thread, which is the one that uses this decoder, has ended.
  cursorDecoder_.Clear();
  {
    Lock g(decoderLock_);
    decoder_.Uninit();
    decryptBuffer_.Free();
    timer_.ClearMappings();
  }
  {
    Lock g(lock_);
    mediaFrames_.Clear();
    DestroyPacketFec(&fec_);
  }
  // The pointer is null if Init failed before it took the schedule.
  if (schedule_ != nullptr) schedule_->Release();
  schedule_ = nullptr;
  ssrc_ = 0;
  fecEnabled_ = 0;
}

// ---- packets ----

HRESULT CASRecvChannel::ReceiveRtp(const uint8_t* data, uint32_t length, uint32_t arrival) {
  // Checks the packet on the caller's thread, so foreign or malformed ones cost neither a buffer
  // nor a task. Those give PELAM_S_FALSE, while a bad pointer or length is an error.
  if (data == nullptr || length == 0 || length > kASMaxPacket) return PELAM_E_INVALIDARG;
  if (!RtpIsValid(length, data) || RtpGetSsrc(data) != ssrc_) return PELAM_S_FALSE;
  const uint8_t type = RtpGetPayloadType(data);
  if (type == mediaPayloadType_) {
    if (!IsASMediaPacket(data, length)) return PELAM_S_FALSE;
  } else if (fecEnabled_.load() != 0 && type != fecPayloadType_.load()) {
    return PELAM_S_FALSE;
  }
  {
    Lock s(statsLock_);
    // Counted before the buffer is allocated, so a packet lost to an exhausted pool still shows up
    // in the received bytes.
    bytesReceived_ += length;
  }
  if (session_ == nullptr) return PELAM_OK;
  CSimpleBuffer* buffer = session_->GetBufferPool()->Alloc(kASMaxPacket);
  if (buffer == nullptr) return PELAM_E_OUTOFMEMORY;
  std::memcpy(buffer->Data(), data, length);
  buffer->SetLength(length);
  if (receiveDump_.is_open()) receiveDump_.WriteRtp(Now(), data, length);
  bool post = false;
  {
    Lock p(packetLock_);
    // The same rule as in CASParseChannel::Queue: one OnTask run drains the queue, so a filled
    // queue already has its task.
    post = packets_.empty();
    packets_.push_back(PacketItem{arrival, buffer});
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

// Moves packets through reassembly and the resulting records into the decode list. Reassembly runs
// without packetLock_ and decodeListLock_, so neither the receiving thread nor the decode thread
// waits for it.
void CASRecvChannel::OnTask() {
  for (;;) {
    PacketItem item{};
    {
      Lock p(packetLock_);
      if (packets_.empty()) return;
      item = packets_.front();
      packets_.pop_front();
    }
    std::vector<Record> records;
    ProcessPacket(item.buffer, &records);
    item.buffer->Release();
    if (records.empty()) continue;
    Lock d(decodeListLock_);
    for (Record& r : records) {
      // With a drop level of 1, a record of layer 2 is thrown away here and one of layer 1 is
      // kept. A dropped record is counted as queued and as done, so the difference of the two
      // counters still matches the records waiting or being worked on.
      if (r.layer > dropLevel_) {
        if (r.data != nullptr) r.data->Release();
        done_.fetch_add(1);
        queuedTotal_.fetch_add(1);
        continue;
      }
      queuedBytes_ += RecordBytes(r.data);
      decodeList_.push_back(r);
      queuedTotal_.fetch_add(1);
    }
    decodeWake_.WakeAll();
  }
}

// Releases packets that were queued but not taken by OnTask.
void CASRecvChannel::OnTaskRemoved() {
  Lock p(packetLock_);
  for (PacketItem& item : packets_) item.buffer->Release();
  packets_.clear();
}

// Converts one packet into zero or more records. lock_ covers FEC and reassembly; the counters are
// updated afterwards under statsLock_, so the two locks are not held together.
void CASRecvChannel::ProcessPacket(CSimpleBuffer* packet, std::vector<Record>* out) {
  std::vector<ASUnit> units;
  {
    Lock g(lock_);
    if (fec_ == nullptr || session_ == nullptr) return;
    std::vector<CSimpleBuffer*> rebuilt;
    PacketFecInput(fec_, packet, session_->GetBufferPool(), &rebuilt);
    for (CSimpleBuffer* r : rebuilt) {
      const uint8_t* rd = r->Data();
      const uint32_t rn = r->Length();
      // Rebuilt packets skip ReceiveRtp, so its checks are repeated here before they may enter
      // reassembly.
      if (RtpIsValid(rn, rd) && RtpGetSsrc(rd) == ssrc_ && RtpGetPayloadType(rd) == mediaPayloadType_ &&
          IsASMediaPacket(rd, rn)) {
        if (recoverDump_.is_open()) recoverDump_.WriteRtp(Now(), rd, rn);
        mediaFrames_.AddMediaPacket(r);
      }
      r->Release();
    }
    // The packet itself passed ReceiveRtp, so its type can be read without another validity check.
    // One that is not media has done its work in PacketFecInput.
    if (RtpGetPayloadType(packet->Data()) == mediaPayloadType_) mediaFrames_.AddMediaPacket(packet);
    mediaFrames_.ExtractMediaUnits(&unitPool_, &units);
  }
  Lock s(statsLock_);
  for (ASUnit& u : units) {
    ++unitsProduced_;
    // A lost unit also becomes a record. DecodeRecord rejects it later, but until then it counts
    // towards the backlog.
    if (u.data == nullptr || u.hasData == 0) ++unitsLost_;
    Record r;
    r.timestamp = u.timestamp;
    // The reference on the data moves into the record. From here on, the list, the decode thread
    // or Stop has to release it exactly once.
    r.data = u.data;
    r.hasData = u.hasData;
    r.referenceFlag = u.referenceFlag;
    r.kind = u.kind;
    r.layer = u.layer;
    r.frameNumber = u.frameNumber;
    r.refFrameNumber = u.refFrameNumber;
    r.keyReference = u.keyReference;
    r.encryption = u.encryption;
    out->push_back(r);
  }
}

// ---- decoding ----

void CASRecvChannel::DecodeThreadMain(void* self) { static_cast<CASRecvChannel*>(self)->DecodeThread(); }
void CASRecvChannel::CursorThreadMain(void* self) { static_cast<CASRecvChannel*>(self)->CursorThread(); }

// Takes one record at a time, thins out the list when decoding falls behind, decodes, waits until
// the picture is due and delivers it. Each record taken has its data released and is counted in
// done_ once, whichever way it leaves the loop.
void CASRecvChannel::DecodeThread() {
  for (;;) {
    Record record;
    uint32_t backlog = 0, newest = 0;
    bool skip = false;
    {
      Lock g(decodeListLock_);
      while (decodeList_.empty() && decodeStop_ == 0) decodeWake_.Wait(decodeListLock_);
      // Records still in the list are left for Stop to release.
      if (decodeStop_ != 0) return;
      // Read before the pop, while the list is known not to be empty. With a single record, newest
      // is that record's own time stamp.
      newest = decodeList_.back().timestamp;
      record = decodeList_.front();
      decodeList_.pop_front();
      // From here on queuedBytes_ and backlog describe what is left in the list, without the
      // record in hand.
      queuedBytes_ -= RecordBytes(record.data);
      backlog = static_cast<uint32_t>(decodeList_.size());
      // Backlog control: drop higher layers first, then records nothing refers to, then all.
      if (backlog > kBacklogRecords && queuedBytes_ > kBacklogBytes) {
        // Each overloaded pass lowers the level one step. With level 255 and layers 0 to 2
        // waiting, the first pass finds 2 as the highest layer, sets the level to 1 and throws out
        // layer 2; the next one sets it to 0. From level 0 on, the list is no longer swept and
        // records with referenceFlag 0 are skipped as they come up.
        if (dropLevel_ != 0) {
          if (dropLevel_ == 255) {
            // The record in hand is already off the list, so it has to be included in the search
            // for the highest layer.
            uint8_t highest = record.layer;
            for (const Record& r : decodeList_) highest = std::max(highest, r.layer);
            dropLevel_ = highest > 0 ? static_cast<uint8_t>(highest - 1) : 0;
          } else {
            --dropLevel_;
          }
          if (dropLevel_ != 0) {
            uint32_t bytes = 0;
            for (auto it = decodeList_.begin(); it != decodeList_.end();) {
              if (it->layer > dropLevel_) {
                if (it->data != nullptr) it->data->Release();
                it = decodeList_.erase(it);
                done_.fetch_add(1);
              } else {
                bytes += RecordBytes(it->data);
                ++it;
              }
            }
            // Summed up anew from the surviving records, which saves subtracting each erased one.
            queuedBytes_ = bytes;
            // The sweep covered only the list, so the record in hand needs its own test against
            // the new level.
            skip = record.layer > dropLevel_;
          }
        } else if (record.referenceFlag == 0) {
          skip = true;
        }
      }
      // The last resort: more than 60 records left and more than 1 MiB skip the record whatever
      // its layer or reference flag. backlog is the count before the sweep, while queuedBytes_
      // already reflects it.
      if (backlog > kSkipRecords && queuedBytes_ > kSkipBytes) skip = true;
    }
    if (skip) {
      if (record.data != nullptr) record.data->Release();
      done_.fetch_add(1);
      continue;
    }
    Decoded decoded;
    bool image = false;
    {
      // Covers the decoder, timer, filter and statistics that the setters share with this thread.
      // It is released before the wait and the delivery, so those calls are not held up by a slow
      // consumer.
      Lock g(decoderLock_);
      image = DecodeRecord(record, backlog, newest, &decoded);
    }
    if (image) {
      // Just the low 32 bits of the delay are used, matching what the schedule takes. A false
      // result means that the channel is stopping, so the picture is given up and the thread ends.
      if (!WaitDelay(decoded.delay & 0xFFFFFFFFu, &decodeTimerSink_, decodeListLock_, decodePacing_, decodeTimerFired_,
                     decodeStop_)) {
        if (record.data != nullptr) record.data->Release();
        done_.fetch_add(1);
        return;
      }
      if (observer_ != nullptr && decoded.senderKnown) {
        // The 64-bit sender time is split into low and high half, in this order.
        observer_->OnFrameTime(static_cast<uint32_t>(decoded.senderTime),
                               static_cast<uint32_t>(decoded.senderTime >> 32));
      }
      bool busy = false;
      {
        Lock g(decoderLock_);
        // Asked after decoding, so a picture dropped for a slow consumer has still gone through
        // the decoder, and frames that refer to it can be decoded.
        busy = timer_.ConsumerBusyAs(Now(), backlog);
      }
      if (!busy) Deliver(decoded, backlog);
    }
    if (record.data != nullptr) record.data->Release();
    done_.fetch_add(1);
  }
}

// Decrypts and decodes one record, then feeds its timing into the statistics and the timer, which
// gives the delay before delivery. False means that there is no picture to show: a lost unit,
// failed decryption, a refused frame or an empty picture. The caller holds decoderLock_.
bool CASRecvChannel::DecodeRecord(const Record& r, uint32_t backlog, uint32_t newest, Decoded* out) {
  if (r.data == nullptr || r.hasData == 0) return false;
  const uint8_t* data = r.data->Data();
  uint32_t length = r.data->Length();
  if (r.encryption != 0) {
    // Same layout as in the parse channel: byte 0 is in the clear and the rest goes through the
    // filter. The result is no longer than size + 1 bytes, which is what the buffer was set to.
    if (filter_ == nullptr || length < 1) return false;
    uint32_t size = 0;
    if (filter_->GetOutputSize(r.encryption, data + 1, length - 1, &size) != 0) return false;
    if (size == UINT32_MAX || !decryptBuffer_.SetSize(size + 1)) return false;
    uint8_t* plain = decryptBuffer_.Data();
    plain[0] = data[0];
    uint32_t produced = size;
    if (filter_->Transform(r.encryption, data + 1, length - 1, plain + 1, &produced) != 0 || produced > size)
      return false;
    data = plain;
    length = produced + 1;
  }
  ASFrameInfo f;
  f.data = data;
  f.length = length;
  f.layer = r.layer;
  f.kind = r.kind;
  f.referenceFlag = r.referenceFlag;
  f.frameNumber = r.frameNumber;
  f.refFrameNumber = r.refFrameNumber;
  f.keyRefNumber = r.keyReference;
  // Taken right around the decoder call, so after - before is the pure decoding time, without
  // decryption or pacing.
  const uint32_t before = Now();
  bool waiting = false;
  if (!decoder_.Decode(f, &out->picture, &waiting)) return false;
  if (out->picture.data == nullptr || out->picture.length == 0) return false;
  const uint32_t after = Now();
  const uint32_t width = out->picture.format.width, height = out->picture.format.height;
  codecInfo_.AddFrameInfo(CodecFrameInfo{0, 0, 0, width, after - before, 0xFFFFFFFFu}, height);
  codecInfo_.AddFrameTiming(backlog, newest, r.timestamp, after, after - before);
  // Gets the time after decoding and the number of records still waiting, so both can enter the
  // delay.
  timer_.StepAs(after, r.timestamp, backlog, &out->senderKnown, &out->senderTime, &out->audioKnown, &out->audioTime,
                &out->delay);
  if (bitstreams_ != nullptr) {
    const BitstreamFrameInfo info{width,           height, r.frameNumber, 0, static_cast<uint8_t>(r.kind == 2 ? 1 : 0),
                                  r.referenceFlag, width,  height};
    // Called before the pacing delay and with decoderLock_ held, so an observer that blocks here
    // stops decoding and the cursor timing too. The bytes are decrypted and may lie in
    // decryptBuffer_, which is reused for the next encrypted record.
    bitstreams_->OnBitstream(data, length, 0, out->delay, out->senderKnown ? 1 : 0, out->senderTime, &info);
  }
  // The first entry of the QP data is used for the picture; 30 fills in when the decoder gives
  // none.
  const uint8_t qp = out->picture.qpInfo != nullptr ? out->picture.qpInfo[0] : 30;
  quality_.AddFrame(QualityFrameFacts{1, 0, width, length, qp}, height);
  return true;
}

// Hands the picture to the connected input, then records statistics and the time the input took.
// It runs on the decode thread without decoderLock_, so the picture memory must stay untouched
// until this returns; that holds because the same thread does the next decode.
void CASRecvChannel::Deliver(const Decoded& d, uint32_t backlog) {
  const CDSDecoder::Picture& p = d.picture;
  IASInput* consumer = nullptr;
  if (output_.GetConnected(&consumer) == PELAM_OK && consumer != nullptr) {
    IInputExtra* extra = nullptr;
    if (QueryInterfaceAs(consumer, &extra) >= 0 && extra != nullptr) {
      // Sent ahead of the picture, so the consumer already has the QP data when the picture
      // arrives. A consumer without IInputExtra just gets the picture.
      extra->ReceiveExtra("decode_qp_info", p.qpInfo, p.macroblocks);
      extra->Release();
    }
    consumer->Release();
  }
  // The whole picture is reported as one changed rectangle.
  const PelamRect dirty{0, 0, p.rect.width, p.rect.height};
  const PelamPoint size{static_cast<int32_t>(p.format.width), static_cast<int32_t>(p.format.height)};
  const uint32_t before = Now();
  output_.Deliver(p.frameCounter, p.data, p.length, &p.format, &p.rect, &dirty, 1, &size, before);
  const uint32_t after = Now();
  {
    Lock s(statsLock_);
    ++framesDelivered_;
    width_ = p.format.width;
    height_ = p.format.height;
    // Gaps are measured between the starts of deliveries, so pictures dropped on the way make the
    // gap longer. The zero test works as in the parse channel: after GetStatistics the next
    // picture only sets a new starting point.
    if (hasFrame_ != 0 && previousFrame_ != 0 && before - previousFrame_ > longestGap_)
      longestGap_ = before - previousFrame_;
    previousFrame_ = before;
    hasFrame_ = 1;
    lastFrameTime_ = before;
    queuedUnits_ = backlog;
    senderKnown_ = d.senderKnown ? 1 : 0;
    senderTime_ = d.senderTime;
    audioKnown_ = d.audioKnown ? 1 : 0;
    audioTime_ = d.audioTime;
    delay_ = d.delay;
  }
  Lock g(decoderLock_);
  // The time spent in the consumer goes back to the timer, which is asked before the next delivery
  // whether the consumer is busy. statsLock_ has been released by now, so the two locks are not
  // nested.
  timer_.AddDeliveryCost(after - before);
}

// ---- cursor ----

void CASRecvChannel::CursorThread() {
  // Cursor updates run on their own thread, so a picture waiting for its time does not hold them
  // up. Each unit is decoded, checked, timed and then delivered after its own delay.
  for (;;) {
    CursorItem item{};
    uint32_t remaining = 0;
    {
      Lock g(cursorLock_);
      while (cursorUnits_.empty() && cursorStop_ == 0) cursorWake_.Wait(cursorLock_);
      if (cursorStop_ != 0) return;
      item = cursorUnits_.front();
      cursorUnits_.pop_front();
      remaining = static_cast<uint32_t>(cursorUnits_.size());
    }
    PelamPoint position{};
    uint32_t identifier = 0;
    CursorImage shape{};
    // Needs no lock, as this thread alone uses the decoder until Stop has joined it. The buffer is
    // released right after, so the shape must not point into it.
    const bool ok = cursorDecoder_.DecodeAs(item.buffer->Data(), item.buffer->Length(), &position, &identifier, &shape);
    item.buffer->Release();
    if (!ok || !IsValidCursorImage(&shape)) continue;
    uint64_t delay = 0;
    bool accepted = false;
    {
      Lock g(decoderLock_);
      // The timer is shared with the decode thread, hence decoderLock_. A refused unit is dropped
      // without being delivered, although its decoding has already updated the cursor decoder.
      accepted = timer_.StepCursor(Now(), item.timestamp, remaining, &delay);
    }
    if (!accepted) continue;
    if (!WaitDelay(delay & 0xFFFFFFFFu, &cursorTimerSink_, cursorLock_, cursorPacing_, cursorTimerFired_,
                   cursorStop_)) {
      return;
    }
    const PelamSize drawn{shape.width, shape.height};
    output_.DeliverCursor(identifier, &shape, &drawn, &position, Now());
  }
}

// ---- control ----

void CASRecvChannel::OnRecoveryRequest(const ASRecoveryRequest& r) {
  // As in the parse channel, the reserved field selects the slot in recovery_.
  RequestRecovering(r.referenceFlag, r.reserved, r.layer, r.frameNumber, r.lastGood, r.hasLastGood, r.keyFrameNumber,
                    r.keySeen);
}

void CASRecvChannel::RequestRecovering(uint8_t referenceFlag, uint32_t index, uint8_t layer, uint16_t frameNumber,
                                       uint16_t lastGood, uint8_t hasLastGood, uint16_t keyFrameNumber,
                                       uint8_t keySeen) {
  if (index >= 5 || observer_ == nullptr) return;
  {
    // This lock covers only the slot table and is released before the observer is called, so a
    // slow observer does not block another request's check.
    Lock g(recoveryLock_);
    if (!recovery_.Due(index, Now())) return;
  }
  uint8_t message[kASRequestSize];
  BuildASRequest(message, layer, frameNumber, referenceFlag, lastGood, hasLastGood, keyFrameNumber, keySeen);
  observer_->RequestRecovery(message, kASRequestSize);
}

void CASRecvChannel::OnDecoderEvent(const char* text, uint32_t length) {
  if (observer_ != nullptr) observer_->OnDecoderEvent(text, length);
}

void CASRecvChannel::OnSenderReport(uint32_t ntpLow, uint32_t ntpHigh, uint32_t rtp) {
  Lock g(decoderLock_);
  timer_.SetSenderReport(ntpLow, ntpHigh, rtp, Now());
}

HRESULT CASRecvChannel::SetAudioClock(uint32_t low, uint32_t high) {
  Lock g(decoderLock_);
  // Uses decoderLock_ because the decode thread steps the same timer for each picture.
  timer_.SetAudioClock(low, high, Now());
  return PELAM_OK;
}

// ---- what the two receive channels share ----

template <class Interface>
uint32_t ASRecvChannelBase<Interface>::Now() {
  // Gives 0 when there is no session or clock, as in the parse channels.
  IClock* clock = session_ != nullptr ? *session_->GetClock() : nullptr;
  return clock != nullptr ? clock->GetTime() : 0;
}

template <class Interface>
HRESULT ASRecvChannelBase<Interface>::SetEncryptionFilter(IBitstreamEncryptionFilter* filter) {
  // The decode thread holds this lock while it decrypts, so after the switch the previous filter
  // is no longer in use on that thread. A null filter makes DecodeRecord reject encrypted records.
  Lock g(decoderLock_);
  filter_ = filter;
  if (filter == nullptr) decryptBuffer_.Free();
  return PELAM_OK;
}

template <class Interface>
HRESULT ASRecvChannelBase<Interface>::SetBitstreamObserver(IBitstreamObserver_RealTime* observer) {
  Lock g(decoderLock_);
  bitstreams_ = observer;
  return PELAM_OK;
}

template <class Interface>
HRESULT ASRecvChannelBase<Interface>::SetFec(uint32_t enabled, uint8_t payloadType) {
  Lock g(lock_);
  if (payloadType >= 128 || fec_ == nullptr || !SetFecPayloadType(fec_, payloadType)) return PELAM_E_INVALIDARG;
  // The type is stored before the switch. ReceiveRtp reads the switch first and takes no lock, so
  // when it sees FEC newly enabled, it also sees the new type.
  fecPayloadType_.store(payloadType);
  fecEnabled_.store(enabled);
  return PELAM_OK;
}

template <class Interface>
HRESULT ASRecvChannelBase<Interface>::GetFec(uint32_t* enabled, uint8_t* payloadType) {
  Lock g(lock_);
  if (enabled != nullptr) *enabled = fecEnabled_.load();
  if (payloadType != nullptr) *payloadType = GetFecPayloadType(fec_);
  return PELAM_OK;
}

template <class Interface>
HRESULT ASRecvChannelBase<Interface>::GetLastFrameTime(uint32_t* time, uint32_t* now) {
  Lock s(statsLock_);
  // The current time is written even if no picture has been delivered yet and the result is
  // PELAM_S_FALSE.
  if (now != nullptr) *now = Now();
  if (hasFrame_ == 0) return PELAM_S_FALSE;
  if (time != nullptr) *time = lastFrameTime_;
  return PELAM_OK;
}

template <class Interface>
HRESULT ASRecvChannelBase<Interface>::GetStatistics(ASRecvStats* out) {
  if (out == nullptr) return PELAM_E_INVALIDARG;
  Lock s(statsLock_);
  out->width = width_;
  out->height = height_;
  out->bytesReceived = bytesReceived_;
  out->framesDelivered = framesDelivered_;
  out->longestGap = longestGap_;
  out->queuedUnits = queuedUnits_;
  out->senderKnown = senderKnown_;
  out->senderTime = senderTime_;
  out->audioKnown = audioKnown_;
  out->audioTime = audioTime_;
  out->delay = delay_;
  out->unitsProduced = unitsProduced_;
  out->unitsLost = unitsLost_;
  // Starts a new period for the longest gap, as in the parse channels; the other counters keep
  // running.
  longestGap_ = 0;
  previousFrame_ = 0;
  return PELAM_OK;
}

template <class Interface>
HRESULT ASRecvChannelBase<Interface>::SetQualityLevel(int32_t level) {
  Lock g(decoderLock_);
  // The quality and codec statistics are filled in by the decode thread under decoderLock_, so the
  // accessors from here on take the same lock.
  quality_.SetKind(level);
  return PELAM_OK;
}

template <class Interface>
HRESULT ASRecvChannelBase<Interface>::GetQuality(QualitySummary* out) {
  if (out == nullptr) return PELAM_E_INVALIDARG;
  Lock g(decoderLock_);
  quality_.Summarize(out);
  return PELAM_OK;
}

template <class Interface>
HRESULT ASRecvChannelBase<Interface>::GetCodecSummary(CodecTiming* out) {
  if (out == nullptr) return PELAM_E_INVALIDARG;
  Lock g(decoderLock_);
  codecInfo_.GetTiming(out);
  return PELAM_OK;
}

template <class Interface>
HRESULT ASRecvChannelBase<Interface>::SummarizeCodecInfo(CodecSummary* out) {
  Lock g(decoderLock_);
  codecInfo_.Summarize(out);
  return PELAM_OK;
}

template <class Interface>
HRESULT ASRecvChannelBase<Interface>::TimerSink::OnTime() {
  // The sink must be tied to the same lock, condition and flag that are passed to WaitDelay.
  // Setting the flag under that lock keeps the wake from being lost between the waiter's check and
  // its wait.
  Lock g(lock_);
  fired_ = 1;
  cond_.WakeAll();
  return PELAM_OK;
}

// Sleeps until the schedule calls the sink or the channel stops. True means go on and deliver,
// false means that the thread must end. The caller must not hold the lock it passes in for other
// work, as the wait has to let go of it.
template <class Interface>
bool ASRecvChannelBase<Interface>::WaitDelay(uint64_t delay, TimerSink* sink, plat::sync::critical_section& lock,
                                             CConditionVariable& cond, uint8_t& fired, const uint8_t& stop) {
  if (delay == 0 || schedule_ == nullptr) return true;
  TimerHandle handle = nullptr;
  // If no timer can be had, the frame is delivered early instead of being lost.
  if (schedule_->Schedule(static_cast<uint32_t>(delay), 0, sink, &handle) < 0) return true;  // no wait
  bool stopped = false;
  {
    Lock g(lock);
    while (fired == 0 && stop == 0) cond.Wait(lock);
    stopped = stop != 0;
    // Cleared under the lock so that the next wait starts afresh; left at 1, it would end that
    // wait at once.
    fired = 0;
  }
  // Done after the lock is released, because a sink call running at this moment needs that lock to
  // finish.
  schedule_->Cancel(handle);
  return !stopped;
}

// Unlike RTP packets, cursor packets are reassembled on the caller's thread, and just the complete
// units go to the cursor thread. cursorFramesLock_ guards the reassembly and cursorLock_ the list;
// they are taken one after the other, so decoding is not held up by reassembly.
template <class Interface>
HRESULT ASRecvChannelBase<Interface>::ReceiveCursor(uint32_t flags, const uint8_t* data, uint32_t length, uint32_t) {
  if (flags != 0 || data == nullptr || length == 0 || length > kASMaxPacket) return PELAM_E_INVALIDARG;
  if (session_ == nullptr) return PELAM_OK;
  CSimpleBuffer* buffer = session_->GetBufferPool()->Alloc(kASMaxPacket);
  if (buffer == nullptr) return PELAM_E_OUTOFMEMORY;
  std::memcpy(buffer->Data(), data, length);
  buffer->SetLength(length);
  std::vector<ASCursorUnit> units;
  {
    Lock g(cursorFramesLock_);
    cursorFrames_.AddCursorPacket(buffer);
    cursorFrames_.ExtractCursorUnits(&cursorPool_, &units);
  }
  buffer->Release();
  Lock g(cursorLock_);
  bool added = false;
  for (ASCursorUnit& u : units) {
    if (u.data != nullptr && u.hasData != 0) {
      // The list takes over the unit's reference, which the cursor thread or Stop gives back.
      // Units without usable data are released right here.
      cursorUnits_.push_back(CursorItem{u.timestamp, u.data});
      added = true;
    } else if (u.data != nullptr) {
      u.data->Release();
    }
  }
  if (added) cursorWake_.WakeAll();
  return PELAM_OK;
}

// As for the parse channels, other code can link only against the interfaces named here.
template class ASRecvChannelBase<IASRecvChannel>;
template class ASRecvChannelBase<IASVideoRecvChannel>;

// ---- the AS receive channel's control ----


HRESULT CASRecvChannel::GetDecoderInfo(uint32_t* value) {
  if (value == nullptr) return PELAM_E_INVALIDARG;
  Lock g(decoderLock_);
  return decoder_.GetParam10(value) ? PELAM_OK : PELAM_E_FAIL;
}

// Reads the last decoded frame under the lock but calls the observer after releasing it, so the
// observer may take its time without stopping the decode thread. The request is not rate-limited,
// and nothing is sent before a first frame has been decoded.
HRESULT CASRecvChannel::RequestRefresh() {
  uint8_t layer = 0;
  uint16_t number = 0;
  bool good = false;
  {
    Lock g(decoderLock_);
    good = decoder_.GetLastDecoded(&layer, &number);
  }
  if (observer_ != nullptr && good) {
    uint8_t message[kASRequestSize];
    BuildASRequest(message, layer, number, 1, 0, 0, 0, 0);
    observer_->RequestRecovery(message, kASRequestSize);
  }
  return PELAM_OK;
}

HRESULT CASRecvChannel::SetDumpOption(uint32_t value) {
  Lock g(decoderLock_);
  decoder_.SetDumpOption(value);
  return PELAM_OK;
}

uint8_t CASRecvChannel::DropLevelForTesting() {
  Lock g(decodeListLock_);
  return dropLevel_;
}

void CASRecvChannel::SetDropLevelForTesting(uint8_t level) {
  Lock g(decodeListLock_);
  dropLevel_ = level;
}

}  // namespace Pelam

// ==== the AS-video parse channel ====

namespace Pelam {

// Plain entry point, so that callers need only the interface and not the class.
HRESULT CreateASVideoParseChannel(IASSessionObj* session, uint32_t ssrc, uint32_t streamId, uintptr_t observer,
                                  IASVideoParseChannel** out) {
  return CASVideoParseChannel::Create(session, ssrc, streamId, observer, out);
}

HRESULT CASVideoParseChannel::Create(IASSessionObj* session, uint32_t ssrc, uint32_t streamId, uintptr_t observer,
                                     IASVideoParseChannel** out) {
  if (out == nullptr) return PELAM_E_INVALIDARG;
  *out = nullptr;
  auto* channel = new (std::nothrow) CASVideoParseChannel;
  if (channel == nullptr) return PELAM_E_OUTOFMEMORY;
  // Held for the duration of Init and QueryInterface, so a failure destroys the channel through
  // the release below.
  channel->CTqnUnknown::AddRef();
  HRESULT hr = PELAM_E_FAIL;
  if (channel->Init(session, ssrc, streamId, reinterpret_cast<IASVideoParseChannelObserver_RealTime*>(observer))) {
    hr = channel->QueryInterface(IASVideoParseChannel::kIID, reinterpret_cast<void**>(out));
  }
  channel->CTqnUnknown::Release();
  return hr;
}

// Same order as in CASParseChannel::Init: whatever can fail comes before session_ is set, and
// registration is the final step. Recovery here is driven by rules_ and not by callbacks from the
// parser.
bool CASVideoParseChannel::Init(IASSessionObj* session, uint32_t ssrc, uint32_t streamId,
                                IASVideoParseChannelObserver_RealTime* observer) {
  if (session == nullptr) return false;
  if (!parser_.CreateForShare()) return false;
  assembler_.Clear();
  assembler_.Init();
  assembler_.streamId = static_cast<uint8_t>(streamId);
  cursorFrames_.SetStreamId(0);
  if (!CreatePacketFec(&fec_)) return false;
  timer_.InitAsVideo();
  observer_ = observer;
  rules_.Clear();
  // Stays 1 until the first unit has been handled. In that time even a unit that nothing refers to
  // may trigger a recovery request, so a receiver that joins in mid-stream gets a usable frame
  // sooner.
  firstUnit_ = 1;
  ssrc_ = ssrc;
  fecEnabled_ = 0;
  session_ = session;
  session_->RegisterReceiver(ssrc_, this);
  return true;
}

CASVideoParseChannel::~CASVideoParseChannel() {
  // Unregistering comes first, so that no new packet lands in the queue after it has been emptied.
  if (session_ != nullptr) session_->UnregisterReceiver(ssrc_);
  OnTaskRemoved();
  Lock g(lock_);
  rules_.Clear();
  cursorDecoder_.Clear();
  parser_.Destroy();
  assembler_.Clear();
  cursorFrames_.Clear();
  DestroyPacketFec(&fec_);
  timer_.ClearMappings();
  decryptBuffer_.Free();
  session_ = nullptr;
}

HRESULT CASVideoParseChannel::QueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return PELAM_E_POINTER;
  if (iid == IASVideoParseChannel::kIID) return GetInterface(static_cast<IASVideoParseChannel*>(this), ppv);
  if (iid == IDumpInfo::kIID) return GetInterface(static_cast<IDumpInfo*>(this), ppv);
  return CTqnUnknown::QueryInterface(iid, ppv);
}

// Withdraws the task from the worker, which would otherwise keep a pointer to a destroyed channel.
void CASVideoParseChannel::FinalRelease() {
  ITaskWorker* worker = session_ != nullptr ? *session_->GetTaskWorker() : nullptr;
  if (worker != nullptr) worker->RemoveTask(this);
}

// Works like the queue of CASParseChannel: copy the packet, append it with its kind, and post a
// task only if the queue was empty.
HRESULT CASVideoParseChannel::Queue(uint32_t kind, const uint8_t* data, uint32_t length) {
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

HRESULT CASVideoParseChannel::ReceiveRtp(const uint8_t* data, uint32_t length) { return Queue(0, data, length); }

HRESULT CASVideoParseChannel::ReceiveCursor(uint32_t flags, const uint8_t* data, uint32_t length) {
  if (flags != 0) return PELAM_E_INVALIDARG;
  return Queue(1, data, length);
}

// Drains the queue in order of arrival, holding queueLock_ just for the removal of each entry.
void CASVideoParseChannel::OnTask() {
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

void CASVideoParseChannel::OnTaskRemoved() {
  Lock q(queueLock_);
  for (Entry& e : queue_) e.buffer->Release();
  queue_.clear();
}

// Differs from the AS variant in the header it demands, the frame extension, and in the assembler
// behind it. Filters, FEC and the order of rebuilt before received packets are the same, and lock_
// is again held to the end.
void CASVideoParseChannel::ProcessMedia(CSimpleBuffer* packet) {
  const uint8_t* d = packet->Data();
  const uint32_t n = packet->Length();
  Lock g(lock_);
  if (!RtpIsValid(n, d) || RtpGetSsrc(d) != ssrc_ || fec_ == nullptr || session_ == nullptr) return;
  const uint8_t type = RtpGetPayloadType(d);
  const bool media = type == mediaPayloadType_;
  if (media) {
    if (!PacketHasFrameExtension(d, n)) return;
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
        PacketHasFrameExtension(rd, rn)) {
      assembler_.Input(r);
    }
    r->Release();
  }
  if (media) assembler_.Input(packet);
  std::vector<ExtFrameDescriptor> units;
  assembler_.Drain(&unitPool_, &units);
  for (ExtFrameDescriptor& u : units) {
    HandleMediaUnit(u);
    // Told about each unit, whether or not it parsed, with a flag for key frames, so it can ask
    // for a key frame when its rule says one is due. This request can follow one that
    // HandleMediaUnit has just sent for the same unit.
    if (rules_.Watchdog(u.keyFrame != 0, Now()) && observer_ != nullptr) {
      observer_->RequestRecovery(u.layer, u.frameNumber, 0, 0);
    }
    // Cleared after the unit has been handled, because HandleMediaUnit still looks at it.
    firstUnit_ = 0;
    if (u.data != nullptr) u.data->Release();
  }
}

// Decrypts and parses one unit and, on failure, decides whether to ask for recovery. Unlike in the
// AS variant that decision is made here, with rules_ limiting how often. The caller holds lock_.
void CASVideoParseChannel::HandleMediaUnit(const ExtFrameDescriptor& unit) {
  const bool hasData = unit.data != nullptr && unit.hasData != 0;
  const uint8_t* data = hasData ? unit.data->Data() : nullptr;
  uint32_t length = hasData ? unit.data->Length() : 0;
  if (hasData && unit.encryption != 0) {
    if (filter_ == nullptr || length < 1) return;
    uint32_t size = 0;
    if (filter_->GetOutputSize(unit.encryption, data + 1, length - 1, &size) != 0) return;
    // The wrap to 0 is ruled out as in CASParseChannel::HandleUnit; the extra byte holds the clear
    // first byte.
    if (size == UINT32_MAX || !decryptBuffer_.SetSize(size + 1)) return;
    uint8_t* plain = decryptBuffer_.Data();
    plain[0] = data[0];
    uint32_t produced = size;
    if (filter_->Transform(unit.encryption, data + 1, length - 1, plain + 1, &produced) != 0 || produced > size) return;
    data = plain;
    length = produced + 1;
  }
  FrameDecodeInfo f;
  f.data = data;
  f.length = length;
  f.referenceFrame = unit.referenceFrame;
  f.keyFrame = unit.keyFrame;
  f.layer = unit.layer;
  f.frameNumber = unit.frameNumber;
  f.refFrameNumber = unit.refFrameNumber;
  f.rotation = unit.rotation;
  f.encryption = unit.encryption;
  int32_t width = 0, height = 0;
  bool error = false;
  const uint32_t now = Now();
  if (!parser_.Parse(f, &width, &height, &error)) {
    // Two kinds of failure are told apart. A real error asks with no last good frame. Otherwise
    // the request names the last good frame, if there is one, and goes out just for units that
    // others refer to or for the very first unit.
    if (error) {
      // The observer is tested before the rule, so that a request which cannot be sent does not
      // use up the interval.
      if (observer_ != nullptr && rules_.ErrorKeyDue(now))
        observer_->RequestRecovery(unit.layer, unit.frameNumber, 0, 0);
    } else if ((unit.referenceFrame != 0 || firstUnit_ != 0) && observer_ != nullptr &&
               rules_.RecoveryDue(unit.layer, now)) {
      const VideoRefTracker& t = parser_.Tracker();
      observer_->RequestRecovery(unit.layer, unit.frameNumber, t.LastGood(), t.HasLastGood() ? 1 : 0);
    }
    return;
  }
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
  bool senderKnown = false, audioKnown = false;
  timer_.StepAsVideo(now, unit.timestamp, 0, &senderKnown, &senderTime_, &audioKnown, &audioTime_, &delay_);
  senderKnown_ = senderKnown ? 1 : 0;
  audioKnown_ = audioKnown ? 1 : 0;
  if (bitstreams_ != nullptr) {
    // The display size counts only if both values are set: 1280 and 0 fall back to the coded width
    // and height, not to a mix of both.
    const bool display = unit.extra1 != 0 && unit.extra2 != 0;
    const BitstreamFrameInfo info{width_,
                                  height_,
                                  unit.frameNumber,
                                  unit.layer,
                                  unit.keyFrame,
                                  unit.referenceFrame,
                                  display ? unit.extra1 : width_,
                                  display ? unit.extra2 : height_};
    bitstreams_->OnBitstream(data, length, 0, delay_, senderKnown_, senderTime_, &info);
  }
}

void CASVideoParseChannel::ProcessCursor(CSimpleBuffer* packet) {
  Lock g(lock_);
  cursorFrames_.AddCursorPacket(packet);
  std::vector<ASCursorUnit> units;
  cursorFrames_.ExtractCursorUnits(&cursorPool_, &units);
  for (ASCursorUnit& u : units) {
    if (u.data != nullptr && u.hasData != 0) HandleCursorUnit(u);
    if (u.data != nullptr) u.data->Release();
  }
}

// The display size comes from the two extra values in the cursor data, not from the shape. A time
// stamp of 180000 is delivered as 2000.
void CASVideoParseChannel::HandleCursorUnit(const ASCursorUnit& unit) {
  PelamPoint position{};
  uint32_t identifier = 0;
  CursorImage shape{};
  uint32_t extra[2] = {};
  if (!cursorDecoder_.DecodeDs(unit.data->Data(), unit.data->Length(), &position, &identifier, &shape, extra)) return;
  const PelamSize display{static_cast<int32_t>(extra[0]), static_cast<int32_t>(extra[1])};
  // The unit's 90 kHz time stamp in milliseconds, not the current time.
  output_.DeliverCursor(identifier, &shape, &display, &position, unit.timestamp / 90);
}

HRESULT CASVideoParseChannel::RequestKeyFrame() {
  Lock g(lock_);
  // Sent without asking rules_, so each call makes a request once a unit has been parsed; before
  // that, nothing happens.
  if (observer_ != nullptr && hasGood_ != 0) observer_->RequestRecovery(goodLayer_, goodFrame_, 0, 0);
  return PELAM_OK;
}

HRESULT CASVideoParseChannel::SetPeriodicKeyRequests(uint8_t on) {
  Lock g(lock_);
  // The current time goes in as well, so the watchdog has a starting point from the moment it is
  // switched.
  rules_.EnableWatchdog(on != 0, Now());
  return PELAM_OK;
}

void CASVideoParseChannel::OnSenderReport(uint32_t ntpLow, uint32_t ntpHigh, uint32_t rtp) {
  Lock g(lock_);
  timer_.SetSenderReport(ntpLow, ntpHigh, rtp, Now());
}

HRESULT CASVideoParseChannel::SetDumpOption(uint32_t value) {
  Lock g(lock_);
  parser_.SetDumpOption(value);
  return PELAM_OK;
}

}  // namespace Pelam

// ==== the AS-video receive channel ====

namespace Pelam {

HRESULT CreateASVideoRecvChannel(uint32_t ssrc, uint32_t streamId, uint32_t setting, uintptr_t observer,
                                 ITimeSchedule* schedule, IASSessionObj* session, IASVideoRecvChannel** out) {
  return CASVideoRecvChannel::Create(ssrc, streamId, setting, observer, schedule, session, out);
}

HRESULT CASVideoRecvChannel::Create(uint32_t ssrc, uint32_t streamId, uint32_t setting, uintptr_t observer,
                                    ITimeSchedule* schedule, IASSessionObj* session, IASVideoRecvChannel** out) {
  if (out == nullptr) return PELAM_E_INVALIDARG;
  *out = nullptr;
  auto* channel = new (std::nothrow) CASVideoRecvChannel;
  if (channel == nullptr) return PELAM_E_OUTOFMEMORY;
  // Balanced below: the caller's reference survives a success, and a failed channel is destroyed.
  channel->CTqnUnknown::AddRef();
  HRESULT hr = PELAM_E_FAIL;
  if (channel->Init(ssrc, streamId, setting, reinterpret_cast<IASVideoRecvChannelObserver_RealTime*>(observer),
                    schedule, session)) {
    hr = channel->QueryInterface(IASVideoRecvChannel::kIID, reinterpret_cast<void**>(out));
  }
  channel->CTqnUnknown::Release();
  return hr;
}

// Ordered like CASRecvChannel::Init. The decoder gets this channel for its callbacks, the threads
// start on empty lists, and the registration that brings in packets is the last step.
bool CASVideoRecvChannel::Init(uint32_t ssrc, uint32_t streamId, uint32_t setting,
                               IASVideoRecvChannelObserver_RealTime* observer, ITimeSchedule* schedule,
                               IASSessionObj* session) {
  if (schedule == nullptr || session == nullptr) return false;
  if (!decoder_.Init(setting, this)) return false;
  assembler_.Clear();
  assembler_.Init();
  assembler_.streamId = static_cast<uint8_t>(streamId);
  cursorFrames_.SetStreamId(0);
  if (!CreatePacketFec(&fec_)) return false;
  timer_.InitAsVideo();
  std::snprintf(receiveDumpName_, sizeof receiveDumpName_, "as_receive_rtp_info_%d.txt", static_cast<int>(ssrc));
  std::snprintf(recoverDumpName_, sizeof recoverDumpName_, "as_recover_rtp_info_%d.txt", static_cast<int>(ssrc));
  observer_ = observer;
  schedule->AddRef();
  schedule_ = schedule;
  rules_.Clear();
  firstUnit_ = 1;
  ssrc_ = ssrc;
  // If either thread fails to start, false leads to the destructor, whose Stop joins the one that
  // runs.
  if (!start_thread(&cursorThread_, &CursorThreadMain, this, "asv-cursor")) return false;
  if (!start_thread(&decodeThread_, &DecodeThreadMain, this, "asv-decode")) return false;
  session_ = session;
  session_->RegisterReceiver(ssrc_, this);
  return true;
}

HRESULT CASVideoRecvChannel::QueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return PELAM_E_POINTER;
  if (iid == IASVideoRecvChannel::kIID || iid == IASOutput::kIID) {
    return GetInterface(static_cast<IASVideoRecvChannel*>(this), ppv);
  }
  if (iid == IDumpInfo::kIID) return GetInterface(static_cast<IDumpInfo*>(this), ppv);
  return CTqnUnknown::QueryInterface(iid, ppv);
}

void CASVideoRecvChannel::FinalRelease() {
  ITaskWorker* worker = session_ != nullptr ? *session_->GetTaskWorker() : nullptr;
  if (worker != nullptr) worker->RemoveTask(this);
}

CASVideoRecvChannel::~CASVideoRecvChannel() {
  // Threads and input end before the packets that were never processed are released.
  Stop();
  OnTaskRemoved();
}

// Same order as in CASRecvChannel::Stop: flags and wakes, joins, unregistering, then the cleanup
// of each group of state under its own lock.
void CASVideoRecvChannel::Stop() {
  {
    Lock g(cursorLock_);
    cursorStop_ = 1;
    cursorWake_.WakeAll();
    cursorPacing_.WakeAll();
  }
  {
    Lock g(decodeListLock_);
    decodeStop_ = 1;
    decodeWake_.WakeAll();
    decodePacing_.WakeAll();
  }
  // No lock may be held here, as the threads need theirs to wake up and return.
  cursorThread_.Join();
  decodeThread_.Join();
  if (session_ != nullptr) session_->UnregisterReceiver(ssrc_);
  {
    Lock g(cursorLock_);
    for (CursorItem& c : cursorUnits_) c.buffer->Release();
    cursorUnits_.clear();
  }
  {
    Lock g(decodeListLock_);
    for (Record& r : decodeList_) {
      if (r.data != nullptr) r.data->Release();
    }
    decodeList_.clear();
    queuedBytes_ = 0;
  }
  {
    Lock g(cursorFramesLock_);
    cursorFrames_.Clear();
  }
  cursorDecoder_.Clear();
  {
    Lock g(decoderLock_);
    decoder_.Uninit();
    decryptBuffer_.Free();
  }
  {
    Lock g(lock_);
    rules_.Clear();
    errorKeys_.Clear();
    assembler_.Clear();
    DestroyPacketFec(&fec_);
    timer_.ClearMappings();
  }
  if (schedule_ != nullptr) schedule_->Release();
  schedule_ = nullptr;
  ssrc_ = 0;
}

// Both threads wait for timer_.Ready() besides their lists, so a change in readiness has to wake
// them even if nothing was queued. Each lock is taken so that the wake cannot slip in between a
// thread's check and its wait.
void CASVideoRecvChannel::WakeThreads() {
  {
    Lock g(decodeListLock_);
    decodeWake_.WakeAll();
  }
  Lock g(cursorLock_);
  cursorWake_.WakeAll();
}

// Same checks as in CASRecvChannel::ReceiveRtp, except that media packets must carry the frame
// extension.
HRESULT CASVideoRecvChannel::ReceiveRtp(const uint8_t* data, uint32_t length, uint32_t arrival) {
  if (data == nullptr || length == 0 || length > kASMaxPacket) return PELAM_E_INVALIDARG;
  if (!RtpIsValid(length, data) || RtpGetSsrc(data) != ssrc_) return PELAM_S_FALSE;
  const uint8_t type = RtpGetPayloadType(data);
  if (type == mediaPayloadType_) {
    if (!PacketHasFrameExtension(data, length)) return PELAM_S_FALSE;
  } else if (fecEnabled_.load() != 0 && type != fecPayloadType_.load()) {
    return PELAM_S_FALSE;
  }
  {
    Lock s(statsLock_);
    bytesReceived_ += length;
  }
  if (session_ == nullptr) return PELAM_OK;
  CSimpleBuffer* buffer = session_->GetBufferPool()->Alloc(kASMaxPacket);
  if (buffer == nullptr) return PELAM_E_OUTOFMEMORY;
  std::memcpy(buffer->Data(), data, length);
  buffer->SetLength(length);
  if (receiveDump_.is_open()) receiveDump_.WriteRtp(Now(), data, length);
  bool post = false;
  {
    Lock p(packetLock_);
    // One task drains the queue, so another is posted only after it has been empty.
    post = packets_.empty();
    packets_.push_back(PacketItem{arrival, buffer});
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

// Takes packets one by one, without packetLock_ during reassembly, and appends the resulting
// records for the decode thread. This channel has no drop level, so each record is queued.
void CASVideoRecvChannel::OnTask() {
  for (;;) {
    PacketItem item{};
    {
      Lock p(packetLock_);
      if (packets_.empty()) return;
      item = packets_.front();
      packets_.pop_front();
    }
    std::vector<Record> records;
    ProcessPacket(item.buffer, &records);
    item.buffer->Release();
    Lock d(decodeListLock_);
    for (Record& r : records) {
      queuedBytes_ += RecordBytes(r.data);
      decodeList_.push_back(r);
      queuedTotal_.fetch_add(1);
    }
    // Also without records: the readiness may have changed with this packet.
    decodeWake_.WakeAll();
    // decodeListLock_ is still held at this point. Code that needs both locks must take them in
    // this same order, or the two sides could block each other.
    Lock c(cursorLock_);
    cursorWake_.WakeAll();
  }
}

void CASVideoRecvChannel::OnTaskRemoved() {
  Lock p(packetLock_);
  for (PacketItem& item : packets_) item.buffer->Release();
  packets_.clear();
}

// Besides FEC and reassembly, this decides which units are worth decoding and asks for recovery
// where a reference is missing. lock_ is held throughout, also during calls to the observer, and
// decoderLock_ and statsLock_ are taken inside it; nothing that holds one of those may wait for
// lock_.
void CASVideoRecvChannel::ProcessPacket(CSimpleBuffer* packet, std::vector<Record>* out) {
  Lock g(lock_);
  if (fec_ == nullptr || session_ == nullptr) return;
  const uint32_t now = Now();
  // Noted for each packet, FEC packets included, and before the units are judged, since readiness
  // is asked further down.
  timer_.NoteArrival(now);
  std::vector<CSimpleBuffer*> rebuilt;
  PacketFecInput(fec_, packet, session_->GetBufferPool(), &rebuilt);
  for (CSimpleBuffer* r : rebuilt) {
    const uint8_t* rd = r->Data();
    const uint32_t rn = r->Length();
    if (RtpIsValid(rn, rd) && RtpGetSsrc(rd) == ssrc_ && RtpGetPayloadType(rd) == mediaPayloadType_ &&
        PacketHasFrameExtension(rd, rn)) {
      if (recoverDump_.is_open()) recoverDump_.WriteRtp(now, rd, rn);
      assembler_.Input(r);
    }
    r->Release();
  }
  if (RtpGetPayloadType(packet->Data()) == mediaPayloadType_) assembler_.Input(packet);
  std::vector<ExtFrameDescriptor> units;
  assembler_.Drain(&unitPool_, &units);
  for (ExtFrameDescriptor& u : units) {
    const bool hasData = u.data != nullptr && u.hasData != 0;
    {
      Lock s(statsLock_);
      ++unitsProduced_;
      if (!hasData) ++unitsLost_;
    }
    // Until the timer is ready, every unit passes. After that the timer may refuse one, depending
    // on whether others refer to it. A refused unit is released without a recovery request and
    // leaves firstUnit_ as it is.
    const bool passes = !timer_.Ready() || timer_.AcceptsFrame(u.referenceFrame != 0);
    if (passes) {
      FrameDecodeInfo f;
      f.data = hasData ? u.data->Data() : nullptr;
      f.length = hasData ? u.data->Length() : 0;
      f.referenceFrame = u.referenceFrame;
      f.keyFrame = u.keyFrame;
      f.layer = u.layer;
      f.frameNumber = u.frameNumber;
      f.refFrameNumber = u.refFrameNumber;
      f.rotation = u.rotation;
      f.encryption = u.encryption;
      bool isNew = false, referenced = false;
      uint16_t lastGood = 0;
      bool hasLastGood = false;
      {
        Lock d(decoderLock_);
        // Old or repeated frames end here without a request. The last good number is fetched under
        // the same lock as the checks, so it matches the decoder state that made the reference
        // check fail.
        isNew = decoder_.IsNewFrame(f);
        if (isNew) referenced = decoder_.CheckReference(f);
        if (isNew && !referenced) hasLastGood = decoder_.GetLastGood(&lastGood);
      }
      if (isNew) {
        if (referenced) {
          Record r;
          r.timestamp = u.timestamp;
          r.data = u.data;
          r.referenceFrame = u.referenceFrame;
          r.keyFrame = u.keyFrame;
          r.layer = u.layer;
          r.encryption = u.encryption;
          r.frameNumber = u.frameNumber;
          r.refFrameNumber = u.refFrameNumber;
          r.displayWidth = u.extra1;
          r.displayHeight = u.extra2;
          out->push_back(r);
          u.data = nullptr;  // moved
          // Fed just with frames that go on to the decoder, pairing arrival time and frame time
          // stamp.
          estimator_.Update(now, r.timestamp);
          if (rules_.Watchdog(r.keyFrame != 0, now) && observer_ != nullptr) {
            observer_->RequestRecovery(r.layer, r.frameNumber, 0, 0);
          }
        } else if ((u.referenceFrame != 0 || firstUnit_ != 0) && observer_ != nullptr &&
                   rules_.RecoveryDue(u.layer, now)) {
          observer_->RequestRecovery(u.layer, u.frameNumber, lastGood, hasLastGood ? 1 : 0);
        }
        firstUnit_ = 0;
      }
    }
    if (u.data != nullptr) u.data->Release();
  }
  // At most one report in a little over a second, and just when this packet produced a record.
  if (!out->empty() && observer_ != nullptr && now - lastEstimateReport_ > 1000) {
    lastEstimateReport_ = now;
    // The threshold is kept in 1/256 steps: 25600 is reported as 100. Clamping before the cast
    // keeps a negative value from turning into a huge unsigned one, and 2000000, which gives 7812,
    // is reported as 5000.
    const int32_t threshold = estimator_.threshold / 256;
    observer_->OnDelayEstimate(static_cast<uint32_t>(std::clamp(threshold, 0, 5000)));
  }
}

void CASVideoRecvChannel::DecodeThreadMain(void* self) { static_cast<CASVideoRecvChannel*>(self)->DecodeThread(); }
void CASVideoRecvChannel::CursorThreadMain(void* self) { static_cast<CASVideoRecvChannel*>(self)->CursorThread(); }

// Takes records in order, decodes each one, waits out its delay, then decides whether to deliver
// it. Decoding comes before these decisions, so frames that are not shown still serve as
// references.
void CASVideoRecvChannel::DecodeThread() {
  for (;;) {
    Record record;
    uint32_t backlog = 0, newest = 0;
    {
      Lock g(decodeListLock_);
      while ((decodeList_.empty() || !timer_.Ready()) && decodeStop_ == 0) decodeWake_.Wait(decodeListLock_);
      // Whatever is left in the list is released by Stop.
      if (decodeStop_ != 0) return;
      newest = decodeList_.back().timestamp;
      record = decodeList_.front();
      decodeList_.pop_front();
      queuedBytes_ -= RecordBytes(record.data);
      backlog = static_cast<uint32_t>(decodeList_.size());
    }
    Decoded decoded;
    bool image = false;
    {
      Lock g(decoderLock_);
      image = DecodeRecord(record, backlog, newest, &decoded);
    }
    if (image) {
      // The wait uses the list's lock but lets go of it while sleeping, so OnTask can keep adding
      // records. On a stop the record in hand has to be released here, since it is no longer in
      // the list.
      if (!WaitDelay(decoded.delay & 0xFFFFFFFFu, &decodeTimerSink_, decodeListLock_, decodePacing_, decodeTimerFired_,
                     decodeStop_)) {
        if (record.data != nullptr) record.data->Release();
        done_.fetch_add(1);
        return;
      }
      {
        Lock g(decoderLock_);
        // Reported after the delay and before the skip and busy checks, so the observer also hears
        // of pictures that are not delivered. A decoded picture implies that record.data is not
        // null.
        if (bitstreams_ != nullptr) {
          const uint32_t w = decoded.picture.format.width, h = decoded.picture.format.height;
          const bool display = record.displayWidth != 0 && record.displayHeight != 0;
          const BitstreamFrameInfo info{w,
                                        h,
                                        record.frameNumber,
                                        record.layer,
                                        record.keyFrame,
                                        record.referenceFrame,
                                        display ? record.displayWidth : w,
                                        display ? record.displayHeight : h};
          bitstreams_->OnBitstream(record.data->Data(), record.data->Length(), 0, 0, decoded.senderKnown ? 1 : 0,
                                   decoded.senderTime, &info);
        }
      }
      if (observer_ != nullptr && decoded.senderKnown) {
        observer_->OnFrameTime(static_cast<uint32_t>(decoded.senderTime),
                               static_cast<uint32_t>(decoded.senderTime >> 32));
      }
      bool skip = false;
      const uint32_t now = Now();
      {
        Lock k(skipLock_);
        // The skip order lapses by itself after its duration, measured from the call that set it.
        if (skipActive_ != 0 && now - skipSet_ > skipDuration_) skipActive_ = 0;
        if (skipActive_ != 0) {
          // Works across a wrap of the time stamp. With a skip time stamp of 1000, a record at 900
          // gives 100 and is skipped, one at 1000 gives 0 and is shown, and one at 1100 wraps to
          // 0xFFFFFF9C, above the limit, and is shown.
          const uint32_t d = skipTimestamp_ - record.timestamp;
          skip = d >= 1 && d <= 0x80000000u;  // older than the skip time stamp
        }
      }
      bool busy = false;
      if (!skip) {
        Lock g(decoderLock_);
        busy = timer_.ConsumerBusy(now);
      }
      // The picture stays the decoder's until this thread's next decode.
      if (!skip && !busy) Deliver(record, decoded, backlog);
    }
    if (record.data != nullptr) record.data->Release();
    done_.fetch_add(1);
  }
}

// Decrypts and decodes one record, then updates statistics and the timer, which yields the delay.
// False means that no picture came out. Called with decoderLock_ held, which also covers the
// filter and its buffer.
bool CASVideoRecvChannel::DecodeRecord(const Record& r, uint32_t backlog, uint32_t newest, Decoded* out) {
  if (r.data == nullptr) return false;
  const uint8_t* data = r.data->Data();
  uint32_t length = r.data->Length();
  if (r.encryption != 0) {
    if (filter_ == nullptr || length < 1) return false;
    uint32_t size = 0;
    if (filter_->GetOutputSize(r.encryption, data + 1, length - 1, &size) != 0) return false;
    // Refuses the one size for which adding the clear first byte would wrap to 0.
    if (size == UINT32_MAX || !decryptBuffer_.SetSize(size + 1)) return false;
    uint8_t* plain = decryptBuffer_.Data();
    plain[0] = data[0];
    uint32_t produced = size;
    if (filter_->Transform(r.encryption, data + 1, length - 1, plain + 1, &produced) != 0 || produced > size)
      return false;
    data = plain;
    length = produced + 1;
  }
  FrameDecodeInfo f;
  f.data = data;
  f.length = length;
  f.referenceFrame = r.referenceFrame;
  f.keyFrame = r.keyFrame;
  f.layer = r.layer;
  f.frameNumber = r.frameNumber;
  f.refFrameNumber = r.refFrameNumber;
  const uint32_t before = Now();
  bool waiting = false;
  if (!decoder_.Decode(f, &out->picture, &waiting)) {
    // The decode thread uses its own errorKeys_ under decoderLock_ because rules_ belongs to the
    // packet path under lock_. Taking lock_ here would reverse the order used in ProcessPacket.
    if (waiting && observer_ != nullptr && errorKeys_.ErrorKeyDue(Now())) {
      observer_->RequestRecovery(r.layer, r.frameNumber, 0, 0);
    }
    return false;
  }
  // A successful decode need not give a picture; such a record is finished without statistics or
  // delivery.
  if (out->picture.data == nullptr || out->picture.length == 0) return false;
  const uint32_t after = Now();
  const uint32_t width = out->picture.format.width, height = out->picture.format.height;
  codecInfo_.AddFrameInfo(CodecFrameInfo{0, 0, 1, width, after - before, 0xFFFFFFFFu}, height);
  codecInfo_.AddFrameTiming(backlog, newest, r.timestamp, after, after - before);
  timer_.StepAsVideo(after, r.timestamp, backlog, &out->senderKnown, &out->senderTime, &out->audioKnown,
                     &out->audioTime, &out->delay);
  // Again 30 takes the place of missing QP data.
  const uint8_t qp = out->picture.qpInfo != nullptr ? out->picture.qpInfo[0] : 30;
  quality_.AddFrame(QualityFrameFacts{1, 1, width, length, qp}, height);
  return true;
}

// Like CASRecvChannel::Deliver, but the size passed along is the record's display size if both of
// its values are set; otherwise it is the size of the decoded picture. A record with display
// values 1280 and 0 thus uses the decoded size.
void CASVideoRecvChannel::Deliver(const Record& r, const Decoded& d, uint32_t backlog) {
  const CDSDecoder::Picture& p = d.picture;
  IASInput* consumer = nullptr;
  if (output_.GetConnected(&consumer) == PELAM_OK && consumer != nullptr) {
    IInputExtra* extra = nullptr;
    if (QueryInterfaceAs(consumer, &extra) >= 0 && extra != nullptr) {
      extra->ReceiveExtra("decode_qp_info", p.qpInfo, p.macroblocks);
      extra->Release();
    }
    consumer->Release();
  }
  const PelamRect dirty{0, 0, p.rect.width, p.rect.height};
  const bool display = r.displayWidth != 0 && r.displayHeight != 0;
  const PelamPoint size{display ? r.displayWidth : static_cast<int32_t>(p.format.width),
                        display ? r.displayHeight : static_cast<int32_t>(p.format.height)};
  const uint32_t before = Now();
  // Runs without decoderLock_, so setters and the cursor thread are not blocked while the consumer
  // works on the picture.
  output_.Deliver(p.frameCounter, p.data, p.length, &p.format, &p.rect, &dirty, 1, &size, before);
  const uint32_t after = Now();
  {
    Lock s(statsLock_);
    ++framesDelivered_;
    width_ = p.format.width;
    height_ = p.format.height;
    if (hasFrame_ != 0 && previousFrame_ != 0 && before - previousFrame_ > longestGap_)
      longestGap_ = before - previousFrame_;
    previousFrame_ = before;
    hasFrame_ = 1;
    lastFrameTime_ = before;
    queuedUnits_ = backlog;
    senderKnown_ = d.senderKnown ? 1 : 0;
    senderTime_ = d.senderTime;
    audioKnown_ = d.audioKnown ? 1 : 0;
    audioTime_ = d.audioTime;
    delay_ = d.delay;
  }
  Lock g(decoderLock_);
  // Feeds the time the consumer took back to the timer behind the busy check.
  timer_.AddDeliveryCost(after - before);
}

// Differs from the AS cursor thread in three ways: it also waits for the timer to be ready, it
// takes the drawn size from the cursor data, and it steps the timer without telling it how many
// units remain.
void CASVideoRecvChannel::CursorThread() {
  for (;;) {
    CursorItem item{};
    {
      Lock g(cursorLock_);
      while ((cursorUnits_.empty() || !timer_.Ready()) && cursorStop_ == 0) cursorWake_.Wait(cursorLock_);
      if (cursorStop_ != 0) return;
      item = cursorUnits_.front();
      cursorUnits_.pop_front();
    }
    PelamPoint position{};
    uint32_t identifier = 0;
    CursorImage shape{};
    uint32_t extra[2] = {};
    const bool ok =
        cursorDecoder_.DecodeDs(item.buffer->Data(), item.buffer->Length(), &position, &identifier, &shape, extra);
    // Released before the result is checked, so no exit below has to deal with the buffer.
    item.buffer->Release();
    if (!ok || !IsValidCursorImage(&shape)) continue;
    uint64_t delay = 0;
    bool accepted = false;
    {
      Lock g(decoderLock_);
      // A refused unit is not delivered. The lock is dropped before the delay, so the decode
      // thread can use the timer in the meantime.
      accepted = timer_.StepCursorAsVideo(Now(), item.timestamp, &delay);
    }
    if (!accepted) continue;
    if (!WaitDelay(delay & 0xFFFFFFFFu, &cursorTimerSink_, cursorLock_, cursorPacing_, cursorTimerFired_,
                   cursorStop_)) {
      return;
    }
    const PelamSize display{static_cast<int32_t>(extra[0]), static_cast<int32_t>(extra[1])};
    output_.DeliverCursor(identifier, &shape, &display, &position, Now());
  }
}

void CASVideoRecvChannel::OnDecoderEvent(const char* text, uint32_t length) {
  if (observer_ != nullptr) observer_->OnDecoderEvent(text, length);
}

void CASVideoRecvChannel::OnSenderReport(uint32_t ntpLow, uint32_t ntpHigh, uint32_t rtp) {
  Lock g(decoderLock_);
  // Shares decoderLock_ with the timer steps of both threads.
  timer_.SetSenderReport(ntpLow, ntpHigh, rtp, Now());
}

HRESULT CASVideoRecvChannel::SetAudioClock(uint32_t low, uint32_t high) {
  {
    // Released before the threads are woken, so decoderLock_ is not held while the list locks are
    // taken.
    Lock g(decoderLock_);
    timer_.SetAudioClock(low, high, Now());
  }
  WakeThreads();  // an audio clock makes the channel ready
  return PELAM_OK;
}

HRESULT CASVideoRecvChannel::GetDecoderInfo(uint32_t* value) {
  if (value == nullptr) return PELAM_E_INVALIDARG;
  Lock g(decoderLock_);
  return decoder_.GetParam10(value) ? PELAM_OK : PELAM_E_FAIL;
}

// Names the last frame the decoder finished and calls the observer outside the lock. It goes out
// without a rate limit, and not at all before the first decoded frame.
HRESULT CASVideoRecvChannel::RequestKeyFrame() {
  uint8_t layer = 0;
  uint16_t number = 0;
  bool decoded = false;
  {
    Lock g(decoderLock_);
    decoded = decoder_.GetLastDecoded(&layer, &number);
  }
  if (observer_ != nullptr && decoded) observer_->RequestRecovery(layer, number, 0, 0);
  return PELAM_OK;
}

HRESULT CASVideoRecvChannel::SetPeriodicKeyRequests(uint8_t on) {
  // Takes lock_ and not decoderLock_, because ProcessPacket is what consults the watchdog.
  Lock g(lock_);
  rules_.EnableWatchdog(on != 0, Now());
  return PELAM_OK;
}

// Hides pictures older than the time stamp for a limited time; the decode thread still decodes
// them. A new call replaces the earlier order and restarts its duration. The time stamp is
// compared with those of the records, while the duration is counted on the local clock.
HRESULT CASVideoRecvChannel::SkipFramesBefore(uint32_t timestamp, uint32_t duration) {
  Lock k(skipLock_);
  skipTimestamp_ = timestamp;
  skipDuration_ = duration;
  skipSet_ = Now();
  skipActive_ = 1;
  return PELAM_OK;
}

HRESULT CASVideoRecvChannel::SetDumpOption(uint32_t value) {
  Lock g(decoderLock_);
  decoder_.SetDumpOption(value);
  return PELAM_OK;
}

}  // namespace Pelam
