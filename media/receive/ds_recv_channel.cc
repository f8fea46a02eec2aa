/*
 * Turns a remote's RTP and cursor packets into pictures and cursor shapes on an output port.
 * ReceiveRtp copies packets into a queue; a task on the session's worker runs them through FEC,
 * assembles frames, checks references and passes accepted frames to the decode thread, which
 * decrypts, decodes, waits out the timer's delay and delivers. Cursor packets are parsed on the
 * caller's thread and shown by a second thread. Packets, FEC and assembly, decode queue, cursor
 * queue and control state have a lock each. Stop joins both threads before it clears what they
 * use.
 */
#include <cstring>
#include <mutex>
#include <new>

#include "media/receive/ds_channel.h"
#include "media/receive/packet_fec.h"
#include "media/send/rtp_rtcp.h"

namespace Pelam {
namespace {

using Lock = std::lock_guard<plat::sync::critical_section>;

constexpr uint32_t kMaxPacket = 2048;
// Compared with less-than, so a repeat for the same layer passes once 201 ms have gone by.
constexpr uint32_t kRecoveryGuardMs = 201;
// Compared with greater-than, so a repeated key request needs at least 3001 ms.
constexpr uint32_t kKeyRequestMs = 3000;
constexpr uint8_t kLayers = 5;

// Null unless SetDSRecvChannelCountersForTesting stores an object, and then the helpers below do
// nothing. The object is not owned: it must outlive its use by running channels, because a helper
// loads the pointer first and writes through it afterwards.
std::atomic<DSRecvChannelCounters*> g_counters{nullptr};

void Count(std::atomic<uint64_t> DSRecvChannelCounters::*field, uint64_t n = 1) {
  DSRecvChannelCounters* c = g_counters.load(std::memory_order_acquire);
  if (c != nullptr && n != 0) (c->*field).fetch_add(n, std::memory_order_relaxed);
}

// ProcessPacket calls this with fecLock_ held, so packetsMutex nests inside that lock. Code
// holding packetsMutex must not call a channel method that takes fecLock_.
void Note(std::vector<uint16_t> DSRecvChannelCounters::*list, const uint8_t* packet) {
  DSRecvChannelCounters* c = g_counters.load(std::memory_order_acquire);
  if (c == nullptr) return;
  std::lock_guard<std::mutex> g(c->packetsMutex);
  (c->*list).push_back(RtpGetSequence(packet));
}

// A frame that ends without a picture it should have given: its own cause and the total.
void GiveUp(std::atomic<uint64_t> DSRecvChannelCounters::*cause, uint64_t n = 1) {
  // A null cause adds to the total alone, for frames that have no counter of their own.
  if (cause != nullptr) Count(cause, n);
  Count(&DSRecvChannelCounters::framesGivenUp, n);
}

// Frames between two numbers (16-bit, forward only).
uint64_t FramesBetween(uint16_t from, uint16_t to) {
  // The subtraction wraps at 16 bits: from 65534 to 2 gives 4, while from 10 to 8 gives 65534,
  // which counts as backward and becomes 0. Equal numbers also give 0.
  const uint16_t gap = static_cast<uint16_t>(to - from);
  return gap < 0x8000 ? gap : 0;
}

// Frame information of a queued item as the decoder takes it.
FrameDecodeInfo InfoOf(const uint8_t* data, uint32_t length, uint8_t reference, uint8_t key, uint8_t layer,
                       uint16_t number, uint16_t refNumber) {
  // Borrows the bytes: the result is usable only while the caller keeps the buffer behind data.
  FrameDecodeInfo f;
  f.data = data;
  f.length = length;
  f.referenceFrame = reference;
  f.keyFrame = key;
  f.layer = layer;
  f.frameNumber = number;
  f.refFrameNumber = refNumber;
  return f;
}

// A cursor shape the output port may pass on.
bool IsValidCursorShape(const CursorImage& s) {
  return IsValidCursorImage(&s);
}

}  // namespace

void SetDSRecvChannelCountersForTesting(DSRecvChannelCounters* counters) { g_counters.store(counters); }

HRESULT CDSRecvChannel::TimerSink::OnTime() {
  // The flag is set under the lock before the wake, so a waiter testing it under the same lock
  // cannot miss the timer between its test and its wait.
  Lock g(lock_);
  fired_ = 1;
  cond_.WakeAll();
  return PELAM_OK;
}

HRESULT CDSRecvChannel::Create(uint32_t ssrc, uint32_t decoderMode, IDSRecvChannelObserver_RealTime* observer,
                               ITimeSchedule* schedule, IDSSessionObj* session, IDSRecvChannel** out) {
  if (out == nullptr) return PELAM_E_INVALIDARG;
  *out = nullptr;
  auto* channel = new (std::nothrow) CDSRecvChannel;
  if (channel == nullptr) return PELAM_E_OUTOFMEMORY;
  // Holds the object through Init and QueryInterface. On success the caller's reference comes from
  // QueryInterface; on failure the Release below drops the last one and *out stays null.
  channel->CTqnUnknown::AddRef();
  HRESULT hr = PELAM_E_FAIL;
  if (channel->Init(ssrc, decoderMode, observer, schedule, session)) {
    hr = channel->QueryInterface(IDSRecvChannel::kIID, reinterpret_cast<void**>(out));
  }
  channel->CTqnUnknown::Release();
  return hr;
}

HRESULT CDSRecvChannel::QueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return PELAM_E_POINTER;
  // One pointer serves both ids because IDSRecvChannel derives from IASOutput.
  if (iid == IDSRecvChannel::kIID || iid == IASOutput::kIID) return GetInterface(static_cast<IDSRecvChannel*>(this), ppv);
  if (iid == IDumpInfo::kIID) return GetInterface(static_cast<IDumpInfo*>(this), ppv);
  return CTqnUnknown::QueryInterface(iid, ppv);
}

bool CDSRecvChannel::Init(uint32_t ssrc, uint32_t decoderMode, IDSRecvChannelObserver_RealTime* observer,
                          ITimeSchedule* schedule, IDSSessionObj* session) {
  if (schedule == nullptr || session == nullptr) return false;
  if (!decoder_.Init(decoderMode, this)) return false;
  cursorFrames_.SetStreamId(0);
  assembler_.Init();
  assembler_.streamId = 0;
  if (!CreatePacketFec(&fec_)) return false;
  timer_.InitDs();
  observer_ = observer;
  // Explicit reference, paired with the Release in Stop.
  schedule->AddRef();
  schedule_ = schedule;
  for (Guard& g : recoveryGuard_) g = Guard{0, 0};
  ssrc_ = ssrc;
  fecMode_ = 0;
  // The stop flags and timer flags are reset before the threads start; a thread that found its
  // stop flag set would return at once.
  cursorStop_ = decodeStop_ = 0;
  cursorTimerFired_ = decodeTimerFired_ = 0;
  queuedBytes_ = 0;
  if (!start_thread(&cursorThread_, &CursorThreadMain, this, "ds-cursor")) return false;
  if (!start_thread(&decodeThread_, &DecodeThreadMain, this, "ds-decode")) return false;
  lastKeyRequest_ = 0;
  keyRequested_ = 0;
  avSyncDisabled_.store(1);
  // Set after the last step that can fail, so Stop after a failed Init finds no session and
  // unregisters nothing. The threads already run by now, but they sleep on empty queues until
  // packets come in.
  session_ = session;
  session_->RegisterReceiver(ssrc_, this);
  return true;
}

void CDSRecvChannel::FinalRelease() {
  // The task goes first, while the session is known: a pending run is dropped
  // (OnTaskRemoved) and a running one finishes.
  if (session_ != nullptr) {
    ITaskWorker* worker = *session_->GetTaskWorker();
    if (worker != nullptr) worker->RemoveTask(this);
  }
}

CDSRecvChannel::~CDSRecvChannel() {
  Stop();
  // Releases packets still queued, for instance when there was no worker or its RemoveTask did not
  // call back. On an empty queue it does nothing.
  OnTaskRemoved();
}

// Must not run on the cursor or decode thread, since it joins both. Each thread may be asleep on
// its queue or in WaitDelay, so both of its conditions are woken after the flag is set.
void CDSRecvChannel::Stop() {
  {
    Lock g(cursorLock_);
    cursorStop_ = 1;
    cursorQueueCond_.WakeAll();
    cursorTimerCond_.WakeAll();
  }
  {
    Lock g(decodeLock_);
    decodeStop_ = 1;
    decodeQueueCond_.WakeAll();
    decodeTimerCond_.WakeAll();
  }
  // Joined with no lock held, because each thread has to take its queue lock again to see the stop
  // flag and leave.
  cursorThread_.Join();
  decodeThread_.Join();
  // Needs ssrc_, which is cleared further down. Once session_ is null, Now answers 0 and the
  // receive methods return without queueing.
  if (session_ != nullptr) session_->UnregisterReceiver(ssrc_);
  session_ = nullptr;
  {
    Lock g(cursorLock_);
    // Each queued item owns one reference to its buffer.
    for (CursorItem& c : cursorQueue_) c.buffer->Release();
    cursorQueue_.clear();
    cursorTimerFired_ = 0;
  }
  {
    Lock g(decodeLock_);
    // A backlog the decode thread had not reached (the sender ended while decoding trailed):
    // counted, so a caller can tell it from a decode thread that stopped taking frames.
    for (FrameItem& f : decodeQueue_) {
      GiveUp(&DSRecvChannelCounters::framesDiscarded);
      if (f.data != nullptr) f.data->Release();
    }
    decodeQueue_.clear();
    queuedBytes_ = 0;
    decodeTimerFired_ = 0;
  }
  for (Guard& g : recoveryGuard_) g = Guard{0, 0};
  cursorDecoder_.Clear();
  // Comes after the join, as the decode thread uses the decoder without taking decodeLock_.
  decoder_.Uninit();
  {
    Lock g(fecLock_);
    // Frames still being assembled, and those after the last one seen when the stream's end is
    // known to the counters, never reach a decision: given up.
    GiveUp(nullptr, assembler_.GroupCount());
    if (DSRecvChannelCounters* c = g_counters.load(std::memory_order_acquire)) {
      const int32_t last = c->lastFrameNumber.load();
      const int32_t first = c->firstFrameNumber.load();
      // Negative means unknown, which is why the counters are wider than the 16-bit frame numbers:
      // 0 is a real number.
      if (last >= 0 && (seenFrame_ || first >= 0)) {
        const uint16_t from = seenFrame_ ? nextFrame_ : static_cast<uint16_t>(first);
        const uint16_t end = static_cast<uint16_t>(last + 1);
        // If frame 100 was the last seen, nextFrame_ is 101; with a stream ending at 103, end is
        // 104 and three frames are missing. If none was seen, counting starts at the known first
        // frame, which is itself included.
        GiveUp(&DSRecvChannelCounters::framesMissing, FramesBetween(from, end));
      }
    }
    seenFrame_ = false;
    cursorFrames_.Clear();
    assembler_.Clear();
    DestroyPacketFec(&fec_);
  }
  timer_.ClearMappings();
  {
    // DecodeFrame uses this buffer under the same lock.
    Lock g(controlLock_);
    decryptBuffer_.Free();
  }
  if (schedule_ != nullptr) schedule_->Release();
  schedule_ = nullptr;
  ssrc_ = 0;
  fecMode_ = 0;
  observer_ = nullptr;
}

// Answers 0 without a session or clock. Callers subtract these 32-bit times unsigned, so intervals
// stay right when the clock wraps.
uint32_t CDSRecvChannel::Now() {
  if (session_ == nullptr) return 0;
  IClock* clock = *session_->GetClock();
  return clock != nullptr ? clock->GetTime() : 0;
}

// ---- packets ----

HRESULT CDSRecvChannel::ReceiveRtp(const uint8_t* data, uint32_t length, uint32_t arrival_ms) {
  // The upper limit matches the size asked of the pool below, so the copy fits.
  if (data == nullptr || length == 0 || length > kMaxPacket) return PELAM_E_INVALIDARG;
  // Validity is tested first, so the SSRC and payload type are read from a header that passed.
  if (!RtpIsValid(length, data) || RtpGetSsrc(data) != ssrc_) return PELAM_S_FALSE;
  const uint8_t type = RtpGetPayloadType(data);
  if (type == mediaPayloadType_) {
    if (!PacketHasFrameExtension(data, length)) return PELAM_S_FALSE;
  } else {
    // SetFec can change the mode and payload type from another thread.
    Lock g(fecLock_);
    if (fecMode_ != 0 && (fec_ == nullptr || type != GetFecPayloadType(fec_))) return PELAM_S_FALSE;
  }
  if (session_ == nullptr) return PELAM_OK;
  CSimpleBuffer* buffer = session_->GetBufferPool()->Alloc(kMaxPacket);
  if (buffer == nullptr) return PELAM_E_OUTOFMEMORY;
  std::memcpy(buffer->Data(), data, length);
  buffer->SetLength(length);
  bool post = false;
  {
    Lock g(packetLock_);
    // One run of OnTask empties the queue, so only a packet that finds it empty posts the task. If
    // three packets arrive before the run, the first posts and the other two just join the queue.
    post = packetQueue_.empty();
    // The queue takes over the reference from Alloc; OnTask or OnTaskRemoved gives it back.
    packetQueue_.push_back(PacketItem{arrival_ms, buffer});
  }
  // Posted after packetLock_ is released: a worker may run OnTask inside PostTask, as the fuzz
  // worker does, and OnTask takes that lock.
  if (post) {
    ITaskWorker* worker = *session_->GetTaskWorker();
    if (worker != nullptr) worker->PostTask(this);
  }
  return PELAM_OK;
}

void CDSRecvChannel::OnTask() {
  for (;;) {
    PacketItem item{};
    {
      // Held just for the pop, so receivers can go on queueing while a packet is processed.
      Lock g(packetLock_);
      if (packetQueue_.empty()) return;
      item = packetQueue_.front();
      packetQueue_.pop_front();
    }
    std::vector<FrameItem> frames;
    {
      Lock g(fecLock_);
      ProcessPacket(item.buffer, &frames);
    }
    item.buffer->Release();
    if (!frames.empty()) {
      // fecLock_ is already released here; the frames were collected in a local list so that the
      // two locks are not nested.
      Lock g(decodeLock_);
      for (FrameItem& f : frames) {
        // queuedBytes_ tracks the data held in decodeQueue_: it grows here and shrinks at the pop,
        // both under decodeLock_. A frame without data counts 0.
        queuedBytes_ += f.data != nullptr ? f.data->Length() : 0;
        decodeQueue_.push_back(f);
      }
      decodeQueueCond_.WakeAll();
    }
  }
}

void CDSRecvChannel::OnTaskRemoved() {
  Lock g(packetLock_);
  for (PacketItem& p : packetQueue_) p.buffer->Release();
  packetQueue_.clear();
}

void CDSRecvChannel::OfferToAssembler(CSimpleBuffer* packet) { assembler_.Input(packet); }

// Needs fecLock_ held. Each media packet goes to FEC and to the assembler, a parity packet to FEC
// alone; finished frames are then drained, and those that pass the checks are added to out, with
// their buffer references.
void CDSRecvChannel::ProcessPacket(CSimpleBuffer* packet, std::vector<FrameItem>* out) {
  if (fec_ == nullptr || session_ == nullptr) return;
  std::vector<CSimpleBuffer*> rebuilt;
  const bool media = RtpGetPayloadType(packet->Data()) == mediaPayloadType_;
  Note(media ? &DSRecvChannelCounters::mediaArrived : &DSRecvChannelCounters::parityArrived, packet->Data());
  PacketFecInput(fec_, packet, session_->GetBufferPool(), &rebuilt);
  for (CSimpleBuffer* r : rebuilt) {
    Count(&DSRecvChannelCounters::packetsRebuilt);
    Note(&DSRecvChannelCounters::mediaRebuilt, r->Data());
    const uint8_t* d = r->Data();
    const uint32_t n = r->Length();
    // Rebuilt packets did not come through ReceiveRtp, so its media checks are repeated before
    // they reach the assembler.
    if (RtpIsValid(n, d) && RtpGetSsrc(d) == ssrc_ && RtpGetPayloadType(d) == mediaPayloadType_ &&
        PacketHasFrameExtension(d, n)) {
      OfferToAssembler(r);
    }
    r->Release();
  }
  if (media) OfferToAssembler(packet);
  std::vector<ExtFrameDescriptor> descriptors;
  uint32_t unassembled = 0;
  assembler_.Drain(&framePool_, &descriptors, &unassembled);
  GiveUp(nullptr, unassembled);
  for (ExtFrameDescriptor& d : descriptors) {
    // Noted before any frame is turned away, so a dropped or refused frame is not counted as
    // missing too.
    NoteFrameNumber(d.frameNumber);
    // A frame the timer turns away is dropped without a recovery request, unlike one refused for
    // its reference.
    if (!timer_.AcceptsFrame(d.referenceFrame != 0)) {
      GiveUp(&DSRecvChannelCounters::framesDropped);
      if (d.data != nullptr) d.data->Release();
      continue;
    }
    Count(&DSRecvChannelCounters::framesChecked);
    // A frame without data is still checked, with a null pointer and length 0.
    const bool hasData = d.data != nullptr && d.hasData != 0;
    const FrameDecodeInfo info = InfoOf(hasData ? d.data->Data() : nullptr, hasData ? d.data->Length() : 0,
                                        d.referenceFrame, d.keyFrame, d.layer, d.frameNumber, d.refFrameNumber);
    if (decoder_.CheckReference(info)) {
      FrameItem item;
      item.timestamp = d.timestamp;
      // The buffer reference moves from the descriptor to the item; the decode thread or Stop
      // releases it.
      item.data = d.data;
      item.referenceFrame = d.referenceFrame;
      item.keyFrame = d.keyFrame;
      item.layer = d.layer;
      item.frameNumber = d.frameNumber;
      item.refFrameNumber = d.refFrameNumber;
      item.rotation = d.rotation;
      item.encryption = d.encryption;
      item.width = d.extra1;
      item.height = d.extra2;
      out->push_back(item);
      continue;
    }
    GiveUp(&DSRecvChannelCounters::framesRefused);
    if (d.data != nullptr) d.data->Release();
    MaybeRequestRecovery(d.layer, d.frameNumber);
  }
}

// Counts gaps in the frame numbers, and only while counters are installed. With nextFrame_ at 101,
// frame 104 adds three missing and moves nextFrame_ to 105; a late 102 then adds none and leaves
// it there.
void CDSRecvChannel::NoteFrameNumber(uint16_t frameNumber) {
  DSRecvChannelCounters* c = g_counters.load(std::memory_order_acquire);
  if (c == nullptr) return;
  const int32_t first = c->firstFrameNumber.load();
  if (seenFrame_ || first >= 0) {
    const uint16_t from = seenFrame_ ? nextFrame_ : static_cast<uint16_t>(first);
    GiveUp(&DSRecvChannelCounters::framesMissing, FramesBetween(from, frameNumber));
  }
  // Equality needs its own test, because FramesBetween gives 0 both for the expected number and
  // for an older one.
  if (!seenFrame_ || FramesBetween(nextFrame_, frameNumber) != 0 || frameNumber == nextFrame_) {
    nextFrame_ = static_cast<uint16_t>(frameNumber + 1);
  }
  seenFrame_ = true;
}

void CDSRecvChannel::MaybeRequestRecovery(uint8_t layer, uint16_t frameNumber) {
  if (observer_ == nullptr || layer >= kLayers) return;
  const uint32_t now = Now();
  Guard& g = recoveryGuard_[layer];
  // Limits requests per layer: after one at 1000 ms, a refusal at 1200 is ignored and one at 1201
  // asks again. The requested flag lets the first request through even when the clock is still
  // below 201.
  if (g.requested != 0 && now - g.time < kRecoveryGuardMs) return;
  g.requested = 1;
  g.time = now;
  uint16_t lastGood = 0;
  const bool hasLastGood = decoder_.GetLastGood(&lastGood);
  // Runs with fecLock_ held by OnTask, so the observer must not wait here for a thread that needs
  // that lock. lastGood means something only when hasLastGood is true.
  observer_->RequestRecovery(layer, frameNumber, lastGood, hasLastGood);
}

// ---- decoding ----

bool CDSRecvChannel::DecodeFrame(const FrameItem& item, uint32_t depth, CDSDecoder::Picture* picture,
                                 uint64_t* delay, bool* senderKnown, uint64_t* senderTime, bool* noPicture) {
  *noPicture = false;
  // The caller holds controlLock_, which keeps filter_ and decryptBuffer_ unchanged for the whole
  // decode.
  if (item.data == nullptr) return false;
  const uint8_t* data = item.data->Data();
  uint32_t length = item.data->Length();
  // The first byte of an encrypted frame travels in the clear and is copied as is; the filter gets
  // the rest. For 101 bytes it sees 100; if it measures 84 the buffer is 85 bytes, and if it then
  // produces 80 the decoder gets 81.
  if (item.encryption != 0) {
    if (filter_ == nullptr || length < 1) return false;
    uint32_t size = 0;
    if (filter_->GetOutputSize(item.encryption, data + 1, length - 1, &size) != 0) return false;
    // At UINT32_MAX the added byte would wrap the size to 0.
    if (size == UINT32_MAX || !decryptBuffer_.SetSize(size + 1)) return false;
    uint8_t* plain = decryptBuffer_.Data();
    plain[0] = data[0];
    uint32_t produced = size;
    if (filter_->Transform(item.encryption, data + 1, length - 1, plain + 1, &produced) != 0) return false;
    if (produced > size) return false;  // a filter that wrote past its own measure
    data = plain;
    length = produced + 1;
  }
  bool waitingForKey = false;
  const FrameDecodeInfo info = InfoOf(data, length, item.referenceFrame, item.keyFrame, item.layer, item.frameNumber,
                                      item.refFrameNumber);
  if (!decoder_.Decode(info, picture, &waitingForKey, noPicture)) {
    if (waitingForKey && observer_ != nullptr) {
      const uint32_t now = Now();
      // Shared by all layers, unlike the recovery guards. The first request goes out at once;
      // after one at 5000 ms the next can go at 8001.
      if (keyRequested_ == 0 || now - lastKeyRequest_ > kKeyRequestMs) {
        keyRequested_ = 1;
        lastKeyRequest_ = now;
        observer_->RequestRecovery(item.layer, item.frameNumber, 0, false);
      }
    }
    return false;
  }
  // Reached only for a successful decode, so failed frames do not step the timer.
  timer_.StepDs(Now(), item.timestamp, depth, avSyncDisabled_.load(), senderKnown, senderTime, delay);
  return true;
}

// Sleeps until the timer fires or the channel stops, and returns false only for a stop. The lock,
// condition and flags are parameters so that both threads share this code, each with its own set.
// With no delay, no schedule or a failed Schedule the caller goes on at once.
bool CDSRecvChannel::WaitDelay(uint64_t delay, TimerSink* sink, plat::sync::critical_section& lock,
                               CConditionVariable& cond, uint8_t& fired, const uint8_t& stop) {
  if (delay == 0 || schedule_ == nullptr) return true;
  TimerHandle handle = nullptr;
  // Longer delays are clamped, since a plain cast would keep just the low 32 bits and could end
  // the wait far too early.
  const uint32_t due = delay > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(delay);
  if (schedule_->Schedule(due, 0, sink, &handle) < 0) return true;  // delivered without waiting
  bool stopped = false;
  {
    Lock g(lock);
    while (fired == 0 && stop == 0) cond.Wait(lock);
    stopped = stop != 0;
    // Cleared under the lock, so the next wait does not end on this timer's signal.
    fired = 0;
  }
  // Called without the lock, because OnTime takes it and may be running at this moment.
  schedule_->Cancel(handle);
  return !stopped;
}

void CDSRecvChannel::DecodeThreadMain(void* self) { static_cast<CDSRecvChannel*>(self)->DecodeThread(); }
void CDSRecvChannel::CursorThreadMain(void* self) { static_cast<CDSRecvChannel*>(self)->CursorThread(); }

void CDSRecvChannel::DecodeThread() {
  for (;;) {
    FrameItem item;
    uint32_t depth = 0;
    {
      Lock g(decodeLock_);
      while (decodeQueue_.empty() && decodeStop_ == 0) decodeQueueCond_.Wait(decodeLock_);
      // A stop wins over frames still queued; Stop counts and releases those.
      if (decodeStop_ != 0) return;
      item = decodeQueue_.front();
      decodeQueue_.pop_front();
      queuedBytes_ -= item.data != nullptr ? item.data->Length() : 0;
      // Taken after the pop, so it is the number of frames waiting behind this one.
      depth = static_cast<uint32_t>(decodeQueue_.size());
    }
    CDSDecoder::Picture picture;
    uint64_t delay = 0, senderTime = 0;
    bool senderKnown = false, decoded = false, noPicture = false;
    {
      // Control calls such as SetAudioClock wait while a frame decodes. The lock is dropped before
      // the delay and the delivery, which can take much longer.
      Lock g(controlLock_);
      decoded = DecodeFrame(item, depth, &picture, &delay, &senderKnown, &senderTime, &noPicture);
    }
    // A unit that properly gives no picture has its own counter and is not a frame given up.
    if (noPicture) {
      Count(&DSRecvChannelCounters::framesWithoutPicture);
    } else if (!decoded || picture.data == nullptr || picture.length == 0) {
      GiveUp(nullptr);
    } else {
      Count(&DSRecvChannelCounters::framesDecoded);
      if (!WaitDelay(delay, &decodeTimerSink_, decodeLock_, decodeTimerCond_, decodeTimerFired_, decodeStop_)) {
        // Stopped during the delay: Stop no longer finds this frame in the queue, so it is counted
        // and released here.
        GiveUp(&DSRecvChannelCounters::framesDiscarded);
        if (item.data != nullptr) item.data->Release();
        return;
      }
      if (observer_ != nullptr && senderKnown) {
        observer_->OnFrameTime(static_cast<uint32_t>(senderTime), static_cast<uint32_t>(senderTime >> 32));
      }
      // The frame is already decoded, so skipping its delivery does not take a reference away from
      // later frames.
      if (timer_.ConsumerBusy(Now())) {
        Count(&DSRecvChannelCounters::framesSkipped);
      } else {
        DeliverPicture(item, picture);
      }
    }
    if (item.data != nullptr) item.data->Release();
  }
}

void CDSRecvChannel::DeliverPicture(const FrameItem& item, const CDSDecoder::Picture& picture) {
  IASInput* consumer = nullptr;
  if (output_.GetConnected(&consumer) == PELAM_OK && consumer != nullptr) {
    IInputExtra* extra = nullptr;
    // The extra interface is optional: a consumer without it gets the picture alone. Both
    // references are released before the delivery.
    if (QueryInterfaceAs(consumer, &extra) >= 0 && extra != nullptr) {
      extra->ReceiveExtra("decode_qp_info", picture.qpInfo, picture.macroblocks);
      extra->Release();
    }
    consumer->Release();
  }
  const PelamRect dirty{0, 0, picture.rect.width, picture.rect.height};
  // The size sent with the frame is used only when both sides are nonzero; 1920 by 0 falls back to
  // the picture's own size.
  const PelamPoint size = item.width != 0 && item.height != 0
                              ? PelamPoint{item.width, item.height}
                              : PelamPoint{picture.rect.width, picture.rect.height};
  const uint32_t before = Now();
  output_.Deliver(picture.frameCounter, picture.data, picture.length, &picture.format, &picture.rect, &dirty, 1, &size,
                  before);
  Count(&DSRecvChannelCounters::framesDelivered);
  // The time spent inside Deliver goes back to the timer as the consumer's cost.
  timer_.AddDeliveryCost(Now() - before);
}

// ---- cursor ----

HRESULT CDSRecvChannel::ReceiveCursor(uint32_t flag, const uint8_t* data, uint32_t length, uint32_t) {
  // Unlike RTP, cursor packets are parsed right here on the caller's thread, with no task in
  // between.
  if (data == nullptr || length == 0 || length > kMaxPacket || flag != 0) return PELAM_E_INVALIDARG;
  if (session_ == nullptr) return PELAM_OK;
  CSimpleBuffer* buffer = session_->GetBufferPool()->Alloc(kMaxPacket);
  if (buffer == nullptr) return PELAM_E_OUTOFMEMORY;
  std::memcpy(buffer->Data(), data, length);
  buffer->SetLength(length);
  std::vector<ASCursorUnit> units;
  {
    // The cursor frame list is shared with the teardown; the FEC lock guards both.
    Lock g(fecLock_);
    cursorFrames_.AddCursorPacket(buffer);
    buffer->Release();
    cursorFrames_.ExtractCursorUnits(&cursorPool_, &units);
  }
  bool queued = false;
  {
    Lock g(cursorLock_);
    for (ASCursorUnit& u : units) {
      // Only units with data are queued, and their reference goes with them; a buffer flagged as
      // empty is released at once.
      if (u.data != nullptr && u.hasData != 0) {
        cursorQueue_.push_back(CursorItem{u.timestamp, u.data});
        queued = true;
      } else if (u.data != nullptr) {
        u.data->Release();
      }
    }
    if (queued) cursorQueueCond_.WakeAll();
  }
  return PELAM_OK;
}

void CDSRecvChannel::CursorThread() {
  for (;;) {
    CursorItem item{};
    uint32_t remaining = 0;
    {
      Lock g(cursorLock_);
      while (cursorQueue_.empty() && cursorStop_ == 0) cursorQueueCond_.Wait(cursorLock_);
      if (cursorStop_ != 0) return;
      item = cursorQueue_.front();
      cursorQueue_.pop_front();
      remaining = static_cast<uint32_t>(cursorQueue_.size());
    }
    PelamPoint position{};
    uint32_t identifier = 0;
    CursorImage shape{};
    uint32_t extra[2] = {};
    const bool ok = cursorDecoder_.DecodeDs(item.buffer->Data(), item.buffer->Length(), &position, &identifier, &shape,
                                            extra);
    item.buffer->Release();
    // Undecodable or invalid shapes are skipped without a counter or a request to the sender.
    if (!ok || !IsValidCursorShape(shape)) continue;
    uint64_t delay = 0;
    if (!timer_.StepCursor(Now(), item.timestamp, remaining, &delay)) continue;
    // The item's buffer is already released, so a stop can return directly.
    if (!WaitDelay(delay, &cursorTimerSink_, cursorLock_, cursorTimerCond_, cursorTimerFired_, cursorStop_)) return;
    const PelamSize drawn{static_cast<int32_t>(extra[0]), static_cast<int32_t>(extra[1])};
    output_.DeliverCursor(identifier, &shape, &drawn, &position, Now());
  }
}

// ---- control ----

void CDSRecvChannel::OnSenderReport(uint32_t ntpLow, uint32_t ntpHigh, uint32_t rtp) {
  // Keeps the report from changing the timer while DecodeFrame is stepping it.
  Lock g(controlLock_);
  timer_.SetSenderReport(ntpLow, ntpHigh, rtp, Now());
}

HRESULT CDSRecvChannel::SetAudioClock(uint32_t ntp_low, uint32_t ntp_high) {
  Lock g(controlLock_);
  timer_.SetAudioClock(ntp_low, ntp_high, Now());
  return PELAM_OK;
}

HRESULT CDSRecvChannel::SetAvSyncDisabled(uint8_t disabled) {
  Lock g(controlLock_);
  avSyncDisabled_.store(disabled);
  return PELAM_OK;
}

HRESULT CDSRecvChannel::SetEncryptionFilter(IBitstreamEncryptionFilter* filter) {
  // DecodeFrame uses the filter under this lock, so once the call returns the decode thread no
  // longer uses the previous one. With a null filter, encrypted frames fail to decode.
  Lock g(controlLock_);
  filter_ = filter;
  if (filter == nullptr) decryptBuffer_.Free();
  return PELAM_OK;
}

HRESULT CDSRecvChannel::SetFec(uint32_t mode, uint8_t payload_type) {
  Lock g(fecLock_);
  // A rejected payload type leaves the mode as it was.
  if (fec_ == nullptr || !SetFecPayloadType(fec_, payload_type)) return PELAM_E_INVALIDARG;
  fecMode_ = mode;
  return PELAM_OK;
}

HRESULT CDSRecvChannel::GetFec(uint32_t* mode, uint8_t* payload_type) {
  // Either pointer may be null. The type reads 0 when there is no FEC object, as after Stop.
  Lock g(fecLock_);
  if (mode != nullptr) *mode = fecMode_;
  if (payload_type != nullptr) *payload_type = fec_ != nullptr ? GetFecPayloadType(fec_) : 0;
  return PELAM_OK;
}

HRESULT CDSRecvChannel::RequestRefresh() {
  uint8_t layer = 0;
  uint16_t number = 0;
  // Bypasses both request limits and sends no last good frame. Before a first decoded frame
  // nothing is asked, yet the call still returns PELAM_OK.
  if (observer_ != nullptr && decoder_.GetLastDecoded(&layer, &number)) {
    observer_->RequestRecovery(layer, number, 0, false);
  }
  return PELAM_OK;
}

HRESULT CDSRecvChannel::SetDumpOption(uint32_t value) {
  decoder_.SetDumpOption(value);
  return PELAM_OK;
}

void CDSRecvChannel::OnDecoderEvent(const char* text, uint32_t length) {
  if (observer_ != nullptr) observer_->OnDecoderEvent(text, length);
}

}  // namespace Pelam
