/*
 * Turns received video RTP packets into frames along two paths: a parse channel that only reads
 * frames and reports them to an observer, and a receive channel that also decodes and delivers
 * pictures. In both, ReceiveRtp copies the packet into a queue, a posted task drains it through
 * FEC recovery and the frame assembler, and each assembled frame is checked against the decoder or
 * parser state. Frames that can't be used lead to recovery or key frame requests, limited by
 * shared request rules. The receive channel hands accepted frames to its own decode thread, which
 * decodes, waits out the playout delay and delivers. Init must succeed before packets are fed in,
 * and teardown stops the threads and tasks before it frees what they use.
 */
#include "media/receive/video_channels.h"

#include <cstring>
#include <mutex>
#include <new>

#include "media/nodes/video_session.h"
#include "media/receive/packet_fec.h"
#include "media/receive/video_recv_channel2.h"
#include "media/send/rtp_rtcp.h"

namespace Pelam {
namespace {

using Lock = std::lock_guard<plat::sync::critical_section>;

// Both ReceiveRtp methods refuse longer packets and allocate pool buffers of this size, so the
// copy that follows fits.
constexpr uint32_t kVideoMaxPacket = 2048;
// Shortest gap between two recovery requests for the same layer: after one at 1000, a call at 1200
// is refused and one at 1201 passes.
constexpr uint32_t kVideoRecoveryGuardMs = 201;
// A decoder or parser error may ask for a key frame again only when more than this has passed, so
// 3000 is still refused and 3001 is allowed.
constexpr uint32_t kVideoErrorKeyMs = 3000;
// Bounds the per-layer guard table; a layer number of 5 or more never gets a recovery request.
constexpr uint8_t kVideoLayers = 5;

// When set, PostOrRun runs the task on the calling thread instead of the session's worker, so
// ReceiveRtp returns with the packet already processed.
std::atomic<bool> g_inlineTasks{false};
std::atomic<uint32_t> g_liveParse{0};
std::atomic<uint32_t> g_liveRecv{0};

// Gathers the facts of one frame for the parser or the decoder. The data pointer is borrowed, so
// the result must not outlive the frame's buffer or the decrypt buffer it points into.
FrameDecodeInfo VideoInfoOf(const uint8_t* data, uint32_t length, uint8_t reference, uint8_t key, uint8_t layer,
                            uint16_t number, uint16_t refNumber, uint8_t rotation, uint8_t encryption) {
  FrameDecodeInfo f;
  f.data = data;
  f.length = length;
  f.referenceFrame = reference;
  f.keyFrame = key;
  f.layer = layer;
  f.frameNumber = number;
  f.refFrameNumber = refNumber;
  f.rotation = rotation;
  f.encryption = encryption;
  return f;
}

// Decrypts a unit whose first byte (the NAL header) stays clear; false drops the frame.
bool DecryptUnit(IBitstreamEncryptionFilter* filter, CHeapMem& buffer, uint8_t mode, const uint8_t** data,
                 uint32_t* length) {
  // The length test also keeps the later length minus one from wrapping to a huge value on an
  // empty unit.
  if (filter == nullptr || *length < 1) return false;
  uint32_t size = 0;
  if (filter->GetOutputSize(mode, *data + 1, *length - 1, &size) != 0) return false;
  // One byte more than the measured size is needed for the clear header; a measure of UINT32_MAX
  // would make that sum wrap to 0.
  if (size == UINT32_MAX || !buffer.SetSize(size + 1)) return false;
  uint8_t* plain = buffer.Data();
  plain[0] = (*data)[0];
  // Goes in as the room left in the buffer and comes back as the number of bytes written, which
  // may be smaller than the measure.
  uint32_t produced = size;
  if (filter->Transform(mode, *data + 1, *length - 1, plain + 1, &produced) != 0) return false;
  if (produced > size) return false;  // a filter that wrote past its own measure
  *data = plain;
  *length = produced + 1;
  return true;
}

// Decrypts an access unit whose NAL units were encrypted one by one (each after its clear header
// byte) and arrive each behind its 32-bit big-endian length; gives the byte stream, a start code
// before every unit. False (the frame is dropped) for a length that runs past the data, an empty
// unit or a filter failure.
bool DecryptAccessUnit(IBitstreamEncryptionFilter* filter, CHeapMem& buffer, uint8_t mode, const uint8_t** data,
                       uint32_t* length) {
  if (filter == nullptr) return false;
  const uint8_t* in = *data;
  const uint32_t total = *length;
  // Reads the length prefix at an offset and accepts it only if the whole unit lies inside the
  // data. The loops keep the offset below the total, so the subtraction can't wrap. With 10 bytes
  // in all and offset 0, a prefix of 6 is accepted and ends the walk exactly at 10, while 7 is
  // refused.
  const auto unitAt = [&](uint32_t at, uint32_t* n) {
    if (total - at < 4) return false;
    *n = uint32_t(in[at]) << 24 | uint32_t(in[at + 1]) << 16 | uint32_t(in[at + 2]) << 8 | in[at + 3];
    return *n >= 1 && *n <= total - at - 4;
  };
  // The first pass only measures, so the buffer is sized once before anything is written. The sum
  // is kept in 64 bits and checked after each unit, so it can't wrap before the limit is seen.
  uint64_t size = 0;
  for (uint32_t at = 0, n = 0; at < total; at += 4 + n) {
    uint32_t plain = 0;
    // The 4 prefix bytes and the clear header byte are stepped over, hence the offset of 5 and the
    // length of n minus 1. In the output a 4-byte start code takes the place of the prefix, so
    // each unit costs 5 bytes plus its plain payload.
    if (!unitAt(at, &n) || filter->GetOutputSize(mode, in + at + 5, n - 1, &plain) != 0) return false;
    size += 5 + uint64_t(plain);
    if (size >= UINT32_MAX) return false;
  }
  // A size of 0 means there were no units at all, since even a unit with no payload counts for 5.
  if (size == 0 || !buffer.SetSize(static_cast<uint32_t>(size))) return false;
  uint8_t* out = buffer.Data();
  uint32_t written = 0;
  for (uint32_t at = 0, n = 0; at < total; at += 4 + n) {
    uint32_t room = 0;
    if (!unitAt(at, &n) || filter->GetOutputSize(mode, in + at + 5, n - 1, &room) != 0) return false;
    if (room > size - written - 5) return false;
    out[written] = out[written + 1] = out[written + 2] = 0;
    out[written + 3] = 1;
    out[written + 4] = in[at + 4];
    uint32_t produced = room;
    if (filter->Transform(mode, in + at + 5, n - 1, out + written + 5, &produced) != 0) return false;
    if (produced > room) return false;  // a filter that wrote past its own measure
    // Advances by what the filter really wrote and not by its measure, so the units stay packed
    // with no gap between them.
    written += 5 + produced;
  }
  *data = out;
  *length = written;
  return true;
}

// The unit of a frame in the clear: as it came, or decrypted as one unit or unit by unit.
bool DecryptFrame(IBitstreamEncryptionFilter* filter, CHeapMem& buffer, uint8_t mode, bool lengthPrefixed,
                  const uint8_t** data, uint32_t* length) {
  // Mode 0 means the frame isn't encrypted: data and length stay as they were, nothing is copied
  // and no filter is needed.
  if (mode == 0) return true;
  return lengthPrefixed ? DecryptAccessUnit(filter, buffer, mode, data, length)
                        : DecryptUnit(filter, buffer, mode, data, length);
}

// Only the low two bits count, so code 3 gives 270 and code 6 gives 180.
int32_t RotationDegrees(uint8_t code) { return static_cast<int32_t>(code & 3) * 90; }

// A rebuilt or received media packet the assembler may take.
bool IsStreamMedia(const uint8_t* d, uint32_t n, uint32_t ssrc, uint32_t payloadType) {
  // The validity test has to come first, because the later ones read header fields from the bytes.
  return RtpIsValid(n, d) && RtpGetSsrc(d) == ssrc && RtpGetPayloadType(d) == payloadType &&
         PacketHasFrameExtension(d, n);
}

IClock* SessionClock(CVideoSession* session) { return session != nullptr ? *session->GetClock() : nullptr; }

void PostOrRun(CVideoSession* session, ITaskSink* task) {
  if (g_inlineTasks.load()) {
    task->OnTask();
    return;
  }
  ITaskWorker* worker = session != nullptr ? *session->GetTaskWorker() : nullptr;
  if (worker != nullptr) worker->PostTask(task);
}

// Keeps the longest gap between frames. A previous time of 0 means there is nothing to measure
// from yet, so that frame only sets the start: frames at 100, 133 and 200 give a longest gap of
// 67. The unsigned subtraction stays right when the clock wraps.
void TrackInterval(uint32_t now, uint8_t& hasFrame, uint32_t& previous, uint32_t& longest) {
  if (hasFrame != 0 && previous != 0 && now - previous > longest) longest = now - previous;
  previous = now;
}

}  // namespace

void SetVideoChannelInlineTasksForTesting(bool inlineTasks) { g_inlineTasks.store(inlineTasks); }

// ---- request rules ----

bool VideoRequestRules::RecoveryDue(uint8_t layer, uint32_t now) {
  if (layer >= kVideoLayers) return false;
  Guard& g = guards_[layer];
  if (g.requested != 0 && now - g.time < kVideoRecoveryGuardMs) return false;
  g.requested = 1;
  g.time = now;
  return true;
}

// Same idea as RecoveryDue, but one guard for all layers: a yes is also recorded as a sent
// request.
bool VideoRequestRules::ErrorKeyDue(uint32_t now) {
  if (errorRequested_ != 0 && now - lastErrorRequest_ <= kVideoErrorKeyMs) return false;
  errorRequested_ = 1;
  lastErrorRequest_ = now;
  return true;
}

// Called with each frame that counts for the watchdog; true means a key frame should be asked for.
// With the last key frame at 0 and an interval of 30000, the first yes comes at 30001 and raises
// the interval to 35000, so the next comes at 35001. The requests repeat until a key frame arrives
// and sets the interval back.
bool VideoRequestRules::Watchdog(bool keyFrame, uint32_t now) {
  // Recorded even while the watchdog is off, because EnableWatchdog uses the age of the last key
  // frame to pick its first interval.
  if (keyFrame) lastKeyFrame_ = now;
  if (enabled_ == 0) return false;
  if (keyFrame) {
    interval_ = 30000;
    return false;
  }
  if (now - lastKeyFrame_ <= interval_) return false;
  interval_ += 5000;
  return true;
}

void VideoRequestRules::EnableWatchdog(bool on, uint32_t now) {
  const uint8_t value = on ? 1 : 0;
  // Switching on again while already on changes nothing, so repeated calls don't restart an
  // interval that has grown.
  if (value == enabled_) return;
  enabled_ = value;
  // A key frame at most 500 old counts as fresh and gets the long interval. Otherwise the short
  // one applies, so a stream without a recent key frame is asked for one soon after the watchdog
  // is switched on.
  if (on) interval_ = now - lastKeyFrame_ <= 500 ? 30000 : 1000;
}

void VideoRequestRules::Clear() { *this = VideoRequestRules{}; }

// Writes the 6-byte request: layer, frame number and last good frame number, the two numbers with
// the high byte first, then a flag. Frame number 0x1234 becomes 0x12, 0x34. The flag says whether
// the last good number means anything; the key frame paths send 0 for both.
void BuildVideoRequest(uint8_t out[6], uint8_t layer, uint16_t frameNumber, uint16_t lastGood, bool hasLastGood) {
  out[0] = layer;
  out[1] = static_cast<uint8_t>(frameNumber >> 8);
  out[2] = static_cast<uint8_t>(frameNumber);
  out[3] = static_cast<uint8_t>(lastGood >> 8);
  out[4] = static_cast<uint8_t>(lastGood);
  out[5] = hasLastGood ? 1 : 0;
}

// ==== the parse channel ====

CVideoParseChannel::CVideoParseChannel() { g_liveParse.fetch_add(1); }
// Unregisters under the SSRC that Init registered, then drops the packets still queued, and only
// then takes apart the parser, the assembler and the FEC state. The session pointer is cleared
// last, because the unregistering needs it.
CVideoParseChannel::~CVideoParseChannel() {
  if (session_ != nullptr) session_->RemoveParseChannel(ssrc_);
  OnTaskRemoved();
  {
    Lock b(lockB_);
    rules_.Clear();
    parser_.Destroy();
    assembler_.Clear();
    DestroyPacketFec(&fec_);
    decryptBuffer_.Free();
  }
  session_ = nullptr;
  g_liveParse.fetch_sub(1);
}

uint32_t CVideoParseChannel::LiveCount() { return g_liveParse.load(); }

// The output is null unless everything succeeds. The channel is held by a temporary reference
// during Init and QueryInterface; the final Release drops it, which leaves the caller's reference
// as the only one on success and destroys the channel on failure.
HRESULT CVideoParseChannelFactory(CVideoSession* session, uint32_t ssrc, uint8_t streamId,
                                  IVideoParseChannelObserver_RealTime* sink, IVideoParseChannel** out) {
  if (out == nullptr) return PELAM_E_INVALIDARG;
  *out = nullptr;
  auto* channel = new (std::nothrow) CVideoParseChannel;
  if (channel == nullptr) return PELAM_E_OUTOFMEMORY;
  channel->CTqnUnknown::AddRef();
  HRESULT hr = PELAM_E_FAIL;
  if (channel->Init(session, ssrc, streamId, sink)) {
    hr = channel->QueryInterface(IVideoParseChannel::kIID, reinterpret_cast<void**>(out));
  }
  channel->CTqnUnknown::Release();
  return hr;
}

// Prepares the parts that can fail first and sets the session and registers last. A channel whose
// Init failed therefore has no session, and its destructor doesn't unregister an SSRC it never
// registered.
bool CVideoParseChannel::Init(CVideoSession* session, uint32_t ssrc, uint8_t streamId,
                              IVideoParseChannelObserver_RealTime* sink) {
  if (session == nullptr) return false;
  if (!parser_.Create()) return false;
  assembler_.Clear();
  assembler_.Init();
  assembler_.streamId = streamId;
  if (!CreatePacketFec(&fec_)) return false;
  timer_.InitVideo();
  sink_ = sink;
  rules_.Clear();
  // Lets a failure of the very first frame lead to a recovery request even when it isn't a
  // reference frame.
  firstFrame_ = 1;
  fecEnabled_ = 0;
  ssrc_ = ssrc;
  session_ = session;
  session_->AddParseChannel(ssrc_, this);
  return true;
}

HRESULT CVideoParseChannel::QueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return PELAM_E_POINTER;
  if (iid == IVideoParseChannel::kIID) return GetInterface(static_cast<IVideoParseChannel*>(this), ppv);
  if (iid == IDumpInfo::kIID) return GetInterface(static_cast<IDumpInfo*>(this), ppv);
  return CTqnUnknown::QueryInterface(iid, ppv);
}

// PostOrRun gives the worker this very object as the task, so a task still waiting must be taken
// out before the object goes away.
void CVideoParseChannel::FinalRelease() {
  ITaskWorker* worker = session_ != nullptr ? *session_->GetTaskWorker() : nullptr;
  if (worker != nullptr) worker->RemoveTask(this);
}

// Gives 0 when there is no session or no clock, so the time rules then see time standing still.
uint32_t CVideoParseChannel::Now() {
  IClock* clock = SessionClock(session_);
  return clock != nullptr ? clock->GetTime() : 0;
}

HRESULT CVideoParseChannel::ReceiveRtp(const uint8_t* data, uint32_t length) {
  if (data == nullptr || length == 0 || length > kVideoMaxPacket) return PELAM_E_INVALIDARG;
  if (session_ == nullptr) return PELAM_OK;
  CSimpleBuffer* buffer = session_->GetBufferPool()->Alloc(kVideoMaxPacket);
  if (buffer == nullptr) return PELAM_E_OUTOFMEMORY;
  // The packet is processed later on another thread, so the caller's bytes must be copied and can
  // be reused once this returns.
  std::memcpy(buffer->Data(), data, length);
  buffer->SetLength(length);
  bool post = false;
  {
    Lock a(lockA_);
    // Posts a task only when the queue goes from empty to filled. If packets were already waiting,
    // the task posted for them drains this one too, because OnTask runs until the queue is empty.
    post = packets_.empty();
    packets_.push_back(buffer);
  }
  if (post) PostOrRun(session_, this);
  return PELAM_OK;
}

void CVideoParseChannel::OnTask() {
  for (;;) {
    CSimpleBuffer* packet = nullptr;
    {
      // The lock covers only the pop, so new packets can be queued while one is being processed.
      Lock a(lockA_);
      if (packets_.empty()) return;
      packet = packets_.front();
      packets_.pop_front();
    }
    ProcessPacket(packet);
    packet->Release();
  }
}

// Gives back the pool buffers of packets that will no longer be processed.
void CVideoParseChannel::OnTaskRemoved() {
  Lock a(lockA_);
  for (CSimpleBuffer* p : packets_) p->Release();
  packets_.clear();
}

// Runs on the task with lockB_ held throughout, so the setters, which take the same lock, can't
// change the filter, the observer or the FEC state in the middle of a frame.
void CVideoParseChannel::ProcessPacket(CSimpleBuffer* packet) {
  const uint8_t* d = packet->Data();
  const uint32_t n = packet->Length();
  if (!RtpIsValid(n, d)) return;
  Lock b(lockB_);
  if (RtpGetSsrc(d) != ssrc_ || fec_ == nullptr) return;
  const uint8_t type = RtpGetPayloadType(d);
  const bool media = type == mediaPayloadType_;
  if (media) {
    if (!PacketHasFrameExtension(d, n)) return;
  } else if (fecEnabled_ != 0 && type != GetFecPayloadType(fec_)) {
    return;
  }
  bytesReceived_ += n;
  // Each buffer in this list carries a reference that is released below, whether or not the
  // assembler was given the packet.
  std::vector<CSimpleBuffer*> rebuilt;
  PacketFecInput(fec_, packet, session_->GetBufferPool(), &rebuilt);
  for (CSimpleBuffer* r : rebuilt) {
    // FEC can rebuild any packet it covers, so the result is checked for the right stream, type
    // and extension before the assembler sees it.
    if (IsStreamMedia(r->Data(), r->Length(), ssrc_, mediaPayloadType_)) assembler_.Input(r);
    r->Release();
  }
  if (media) assembler_.Input(packet);
  std::vector<ExtFrameDescriptor> descriptors;
  assembler_.Drain(&framePool_, &descriptors);
  for (ExtFrameDescriptor& desc : descriptors) {
    HandleFrame(desc);
    // Runs for each drained frame, also for those HandleFrame gave up on. The first-frame mark is
    // cleared only after HandleFrame, which reads it.
    if (rules_.Watchdog(desc.keyFrame != 0, Now())) Send(desc.layer, desc.frameNumber, 0, false);
    firstFrame_ = 0;
    if (desc.data != nullptr) desc.data->Release();
  }
}

void CVideoParseChannel::Send(uint8_t layer, uint16_t frameNumber, uint16_t lastGood, bool hasLastGood) {
  if (sink_ == nullptr) return;
  uint8_t message[kVideoRequestSize];
  BuildVideoRequest(message, layer, frameNumber, lastGood, hasLastGood);
  sink_->RequestRecovery(message, kVideoRequestSize);
}

// Takes one assembled frame through decrypting, the accept test and parsing, then updates
// statistics and tells the observer. A frame that can't be decrypted or isn't accepted is dropped
// without a request; only a failed parse may send one.
void CVideoParseChannel::HandleFrame(const ExtFrameDescriptor& desc) {
  const bool hasData = desc.data != nullptr && desc.hasData != 0;
  const uint8_t* data = hasData ? desc.data->Data() : nullptr;
  uint32_t length = hasData ? desc.data->Length() : 0;
  if (!DecryptFrame(filter_, decryptBuffer_, desc.encryption, desc.lengthPrefixed != 0, &data, &length)) return;
  const FrameDecodeInfo info = VideoInfoOf(data, length, desc.referenceFrame, desc.keyFrame, desc.layer,
                                           desc.frameNumber, desc.refFrameNumber, desc.rotation, desc.encryption);
  if (!parser_.CanAccept(info)) return;
  int32_t width = 0, height = 0;
  bool error = false;
  const uint32_t now = Now();
  // A failed parse has two meanings. With the error flag set, the data itself is bad and a key
  // frame is asked for. Otherwise the frame can't be used in its place in the sequence, and a
  // recovery request names the last good frame so that the sender can build on it.
  if (!parser_.Parse(info, &width, &height, &error)) {
    if (error) {
      if (sink_ != nullptr && rules_.ErrorKeyDue(now)) Send(desc.layer, desc.frameNumber, 0, false);
    } else if ((desc.referenceFrame != 0 || firstFrame_ != 0) && sink_ != nullptr &&
               rules_.RecoveryDue(desc.layer, now)) {
      const VideoRefTracker& t = parser_.Tracker();
      Send(desc.layer, desc.frameNumber, t.LastGood(), t.HasLastGood());
    }
    return;
  }
  parsed_ = 1;
  parsedLayer_ = desc.layer;
  parsedFrame_ = desc.frameNumber;
  TrackInterval(now, hasFrame_, previousFrame_, longestGap_);
  hasFrame_ = 1;
  lastFrameTime_ = now;
  // Codes 1 and 3 are quarter turns, so a 640x480 frame with code 1 is reported as 480x640.
  const bool swapped = (desc.rotation & 1) != 0;
  width_ = static_cast<uint32_t>(swapped ? height : width);
  height_ = static_cast<uint32_t>(swapped ? width : height);
  ++frames_;
  bool senderKnown = false, audioKnown = false;
  // The two zeros stand where the receive channel passes its queue depth and queued bytes; this
  // channel has no decode queue.
  timer_.StepVideo(now, desc.timestamp, 0, 0, &senderKnown, &senderTime_, &audioKnown, &audioTime_, &delay_);
  senderKnown_ = senderKnown ? 1 : 0;
  audioKnown_ = audioKnown ? 1 : 0;
  if (observer_ != nullptr) {
    const BitstreamFrameInfo frame{width_, height_, desc.frameNumber, desc.layer, desc.keyFrame, desc.referenceFrame,
                                   width_, height_};
    // Called with lockB_ held. The data lies in the frame's buffer or in the decrypt buffer, which
    // are released or reused after the call, so an observer that needs the bytes later must copy
    // them.
    observer_->OnBitstream(data, length, static_cast<uint32_t>(RotationDegrees(desc.rotation)), delay_, senderKnown_,
                           senderTime_, &frame);
  }
}

HRESULT CVideoParseChannel::SetTimingParams(uint32_t low, uint32_t high) {
  Lock b(lockB_);
  timer_.SetAudioClock(low, high, Now());
  return PELAM_OK;
}

HRESULT CVideoParseChannel::SetEncryptionFilter(IBitstreamEncryptionFilter* filter) {
  Lock b(lockB_);
  filter_ = filter;
  // Without a filter no frame can be decrypted, so the buffer isn't needed until a new filter is
  // set.
  if (filter == nullptr) decryptBuffer_.Free();
  return PELAM_OK;
}

HRESULT CVideoParseChannel::SetBitstreamObserver(IBitstreamObserver_RealTime* observer) {
  Lock b(lockB_);
  observer_ = observer;
  return PELAM_OK;
}

HRESULT CVideoParseChannel::SetFec(uint32_t enabled, uint8_t payloadType) {
  Lock b(lockB_);
  // A payload type that isn't accepted leaves the enabled setting as it was.
  if (fec_ == nullptr || !SetFecPayloadType(fec_, payloadType)) return PELAM_E_INVALIDARG;
  fecEnabled_ = enabled;
  return PELAM_OK;
}

HRESULT CVideoParseChannel::GetFec(uint32_t* enabled, uint8_t* payloadType) {
  Lock b(lockB_);
  if (enabled != nullptr) *enabled = fecEnabled_;
  if (payloadType != nullptr) *payloadType = fec_ != nullptr ? GetFecPayloadType(fec_) : 0;
  return PELAM_OK;
}

HRESULT CVideoParseChannel::GetLastFrameTime(uint32_t* time, uint32_t* now) {
  Lock b(lockB_);
  // The current time is filled in even when no frame has been parsed yet and the call returns
  // PELAM_S_FALSE.
  if (now != nullptr) *now = Now();
  if (hasFrame_ == 0) return PELAM_S_FALSE;
  if (time != nullptr) *time = lastFrameTime_;
  return PELAM_OK;
}

HRESULT CVideoParseChannel::GetStats(VideoChannelStats* out) {
  if (out == nullptr) return PELAM_E_INVALIDARG;
  Lock b(lockB_);
  *out = VideoChannelStats{width_,       height_,     bytesReceived_, frames_,    longestGap_,
                           senderKnown_, senderTime_, audioKnown_,    audioTime_, delay_};
  // Each read starts a new measuring period. Clearing the previous time as well makes the next
  // frame only a starting point, so a gap that spans two reads isn't counted.
  longestGap_ = 0;
  previousFrame_ = 0;
  return PELAM_OK;
}

HRESULT CVideoParseChannel::EnableKeyFrameWatchdog(uint8_t on) {
  Lock b(lockB_);
  rules_.EnableWatchdog(on != 0, Now());
  return PELAM_OK;
}

HRESULT CVideoParseChannel::RequestKeyFrame() {
  Lock b(lockB_);
  // Needs a parsed frame, since the request names its layer and number. It doesn't go through the
  // request rules, so each call sends one.
  if (sink_ != nullptr && parsed_ != 0) Send(parsedLayer_, parsedFrame_, 0, false);
  return PELAM_OK;
}

void CVideoParseChannel::OnSenderReport(uint64_t ntp, uint32_t rtp) {
  Lock b(lockB_);
  // The timer takes the 64-bit NTP time as two words, the low one first.
  timer_.SetSenderReport(static_cast<uint32_t>(ntp), static_cast<uint32_t>(ntp >> 32), rtp, Now());
}

HRESULT CVideoParseChannel::SetDumpOption(uint32_t value) {
  Lock b(lockB_);
  parser_.SetDumpOption(value);
  return PELAM_OK;
}

// ==== the receive channel ====

CVideoRecvChannel::CVideoRecvChannel() { g_liveRecv.fetch_add(1); }
CVideoRecvChannel::~CVideoRecvChannel() {
  Stop();
  g_liveRecv.fetch_sub(1);
}

uint32_t CVideoRecvChannel::LiveCount() { return g_liveRecv.load(); }

HRESULT CVideoRecvChannelFactory(uint32_t ssrc, uint8_t streamId, uint32_t mode,
                                 IVideoRecvChannelObserver_RealTime* sink, ITimeSchedule* schedule,
                                 IVideoFrameAllocator* allocator, CVideoSession* session, IVideoRecvChannel** out) {
  if (out == nullptr) return PELAM_E_INVALIDARG;
  *out = nullptr;
  auto* channel = new (std::nothrow) CVideoRecvChannel;
  if (channel == nullptr) return PELAM_E_OUTOFMEMORY;
  channel->CTqnUnknown::AddRef();
  HRESULT hr = PELAM_E_FAIL;
  if (channel->Init(ssrc, streamId, mode, sink, schedule, allocator, session)) {
    hr = channel->QueryInterface(IVideoRecvChannel::kIID, reinterpret_cast<void**>(out));
  }
  channel->CTqnUnknown::Release();
  return hr;
}

// Sets every field the decode thread reads before starting that thread, and registers with the
// session last, so packets can arrive only once there is a thread to decode their frames. The
// references taken on the schedule and the allocator are given back in Stop.
bool CVideoRecvChannel::Init(uint32_t ssrc, uint8_t streamId, uint32_t mode, IVideoRecvChannelObserver_RealTime* sink,
                             ITimeSchedule* schedule, IVideoFrameAllocator* allocator, CVideoSession* session) {
  if (schedule == nullptr || allocator == nullptr || session == nullptr) return false;
  if (!decoder_.Init(allocator, mode, this)) return false;
  assembler_.Clear();
  assembler_.Init();
  assembler_.streamId = streamId;
  if (!CreatePacketFec(&fec_)) return false;
  timer_.InitVideo();
  rules_.Clear();
  firstFrame_ = 1;
  sink_ = sink;
  schedule->AddRef();
  schedule_ = schedule;
  allocator->AddRef();
  allocator_ = allocator;
  ssrc_ = ssrc;
  session_ = session;
  stop_ = 0;
  if (!start_thread(&decodeThread_, &DecodeThreadMain, this, "video-decode")) return false;
  session_->AddRecvChannel(ssrc_, this);
  return true;
}

HRESULT CVideoRecvChannel::QueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return PELAM_E_POINTER;
  if (iid == IVideoRecvChannel::kIID || iid == IVideoOutput::kIID) {
    // Asking for IVideoOutput gives the IVideoRecvChannel pointer, so that interface has to stay
    // the leading base of IVideoRecvChannel.
    return GetInterface(static_cast<IVideoRecvChannel*>(this), ppv);
  }
  if (iid == IDumpInfo::kIID) return GetInterface(static_cast<IDumpInfo*>(this), ppv);
  return CTqnUnknown::QueryInterface(iid, ppv);
}

void CVideoRecvChannel::FinalRelease() {
  ITaskWorker* worker = session_ != nullptr ? *session_->GetTaskWorker() : nullptr;
  if (worker != nullptr) worker->RemoveTask(this);
}

// Takes the channel down in a fixed order: end the decode thread, leave the session, drop queued
// packets and frames, then free the assembler, the FEC state and the decoder. Pointers are cleared
// after their release, so running it again doesn't release them twice.
void CVideoRecvChannel::Stop() {
  {
    Lock a(lockA_);
    // Set under the lock that both waits use, so the decode thread can't miss it between its test
    // and its sleep. Both conditions are woken because the thread may be waiting for a frame or
    // for a playout delay.
    stop_ = 1;
    queuedCond_.WakeAll();
    timerCond_.WakeAll();
  }
  // Must happen without lockA_ held, as the thread needs that lock to see the stop flag and leave.
  decodeThread_.Join();
  if (session_ != nullptr) session_->RemoveRecvChannel(ssrc_);
  OnTaskRemoved();
  {
    Lock a(lockA_);
    // Each queued item owns the reference it took over from the assembler, so frames that were
    // never decoded are released here.
    for (FrameItem& f : decodeQueue_) {
      if (f.data != nullptr) f.data->Release();
    }
    decodeQueue_.clear();
    queuedBytes_ = 0;
  }
  {
    Lock b(lockB_);
    rules_.Clear();
    assembler_.Clear();
    DestroyPacketFec(&fec_);
  }
  {
    Lock g(decodeLock_);
    decoder_.Uninit();
    decryptBuffer_.Free();
  }
  if (schedule_ != nullptr) schedule_->Release();
  schedule_ = nullptr;
  if (allocator_ != nullptr) allocator_->Release();
  allocator_ = nullptr;
  session_ = nullptr;
}

uint32_t CVideoRecvChannel::Now() {
  IClock* clock = SessionClock(session_);
  return clock != nullptr ? clock->GetTime() : 0;
}

// Filters before it copies, so foreign packets cost no buffer and don't count as received bytes.
// PELAM_S_FALSE tells the caller that the packet isn't for this channel, which isn't an error.
HRESULT CVideoRecvChannel::ReceiveRtp(const uint8_t* data, uint32_t length, uint32_t arrival) {
  if (data == nullptr || length == 0 || length > kVideoMaxPacket) return PELAM_E_INVALIDARG;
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
  CSimpleBuffer* buffer = session_->GetBufferPool()->Alloc(kVideoMaxPacket);
  if (buffer == nullptr) return PELAM_E_OUTOFMEMORY;
  std::memcpy(buffer->Data(), data, length);
  buffer->SetLength(length);
  bool post = false;
  {
    Lock p(packetLock_);
    // As in the parse channel, only the first packet in an empty queue posts a task. The packets
    // have their own lock, so receiving doesn't compete with the decode queue.
    post = packets_.empty();
    packets_.push_back(PacketItem{arrival, buffer});
  }
  if (post) PostOrRun(session_, this);
  return PELAM_OK;
}

void CVideoRecvChannel::OnTask() {
  for (;;) {
    PacketItem item{};
    {
      Lock p(packetLock_);
      if (packets_.empty()) return;
      item = packets_.front();
      packets_.pop_front();
    }
    // Frames are collected here first and queued after ProcessPacket has dropped its locks, so
    // lockA_ is never taken inside lockB_ or decodeLock_ on this path.
    std::vector<FrameItem> frames;
    ProcessPacket(item.buffer, &frames);
    item.buffer->Release();
    if (!frames.empty()) {
      Lock a(lockA_);
      for (FrameItem& f : frames) {
        // DecodeThread subtracts the same length when it takes the item, so the length of a queued
        // frame must not change in between.
        queuedBytes_ += f.data != nullptr ? f.data->Length() : 0;
        decodeQueue_.push_back(f);
      }
      queuedTotal_.fetch_add(static_cast<uint32_t>(frames.size()));
      queuedCond_.WakeAll();
    }
  }
}

void CVideoRecvChannel::OnTaskRemoved() {
  Lock p(packetLock_);
  for (PacketItem& item : packets_) item.buffer->Release();
  packets_.clear();
}

void CVideoRecvChannel::Send(uint8_t layer, uint16_t frameNumber, uint16_t lastGood, bool hasLastGood) {
  if (sink_ == nullptr) return;
  uint8_t message[kVideoRequestSize];
  BuildVideoRequest(message, layer, frameNumber, lastGood, hasLastGood);
  sink_->RequestRecovery(message, kVideoRequestSize);
}

void CVideoRecvChannel::ProcessPacket(CSimpleBuffer* packet, std::vector<FrameItem>* out) {
  const uint8_t* d = packet->Data();
  const uint32_t n = packet->Length();
  const uint32_t now = Now();
  const bool media = RtpGetPayloadType(d) == mediaPayloadType_;
  {
    Lock s(statsLock_);
    // Starts the packet counters again once the window is more than 1000 old: with media counted
    // since 5000, a packet at 6001 clears the counters and opens a new window at 6001.
    if (mediaPackets_ != 0 && now - windowStart_ > 1000) {
      mediaPackets_ = mediaBytes_ = fecPackets_ = fecBytes_ = 0;
    }
    if (mediaPackets_ == 0 && fecPackets_ == 0) windowStart_ = now;
    if (media) {
      ++mediaPackets_;
      mediaBytes_ += n;
    } else {
      ++fecPackets_;
      fecBytes_ += n;
    }
  }
  Lock b(lockB_);
  if (fec_ == nullptr || session_ == nullptr) return;
  std::vector<CSimpleBuffer*> rebuilt;
  PacketFecInput(fec_, packet, session_->GetBufferPool(), &rebuilt);
  for (CSimpleBuffer* r : rebuilt) {
    if (IsStreamMedia(r->Data(), r->Length(), ssrc_, mediaPayloadType_)) assembler_.Input(r);
    r->Release();
  }
  if (media) assembler_.Input(packet);
  std::vector<ExtFrameDescriptor> descriptors;
  assembler_.Drain(&framePool_, &descriptors);
  for (ExtFrameDescriptor& desc : descriptors) {
    const bool hasData = desc.data != nullptr && desc.hasData != 0;
    {
      Lock s(statsLock_);
      ++assembled_;
      if (!hasData) ++assembledEmpty_;
    }
    // A frame the timer refuses is released without being queued, and no request is sent for it.
    if (timer_.AcceptsFrame(desc.referenceFrame != 0)) {
      const FrameDecodeInfo info =
          VideoInfoOf(hasData ? desc.data->Data() : nullptr, hasData ? desc.data->Length() : 0, desc.referenceFrame,
                      desc.keyFrame, desc.layer, desc.frameNumber, desc.refFrameNumber, desc.rotation, desc.encryption);
      bool taken = false;
      {
        // The decode thread uses the same decoder. CheckAndRecord notes the frame already when it
        // is queued, in order of arrival, so the next frame can be judged before this one is
        // decoded. The data test comes first so that an empty frame is never recorded.
        Lock g(decodeLock_);
        taken = hasData && decoder_.CanAccept(info) && decoder_.CheckAndRecord(info);
      }
      if (taken) {
        FrameItem item;
        item.timestamp = desc.timestamp;
        item.data = desc.data;
        item.referenceFrame = desc.referenceFrame;
        item.keyFrame = desc.keyFrame;
        item.layer = desc.layer;
        item.frameNumber = desc.frameNumber;
        item.refFrameNumber = desc.refFrameNumber;
        item.rotation = desc.rotation;
        item.encryption = desc.encryption;
        item.lengthPrefixed = desc.lengthPrefixed;
        // The item takes over the descriptor's reference to the data; with the pointer then
        // cleared, the release at the end of the loop skips it.
        out->push_back(item);
        desc.data = nullptr;  // moved
        // Unlike in the parse channel, only frames that were queued reach the watchdog, so a
        // refused key frame doesn't count as one received.
        if (rules_.Watchdog(item.keyFrame != 0, now)) Send(item.layer, item.frameNumber, 0, false);
      } else if ((desc.referenceFrame != 0 || firstFrame_ != 0) && sink_ != nullptr &&
                 rules_.RecoveryDue(desc.layer, now)) {
        uint16_t lastGood = 0;
        bool hasLastGood = false;
        {
          Lock g(decodeLock_);
          hasLastGood = decoder_.GetLastGood(&lastGood);
        }
        Send(desc.layer, desc.frameNumber, lastGood, hasLastGood);
      }
    }
    firstFrame_ = 0;
    if (desc.data != nullptr) desc.data->Release();
  }
}

// ---- decoding ----

void CVideoRecvChannel::DecodeThreadMain(void* self) { static_cast<CVideoRecvChannel*>(self)->DecodeThread(); }

// The flag is kept, so a timer that fires before the decode thread starts waiting is still
// noticed.
HRESULT CVideoRecvChannel::OnTime() {
  Lock a(lockA_);
  timerFired_ = 1;
  timerCond_.WakeAll();
  return PELAM_OK;
}

// Holds a decoded picture back until it is due; false is returned only when the channel is
// stopping. No delay, no schedule or a timer that can't be set lets the picture go at once.
bool CVideoRecvChannel::WaitDelay(uint64_t delay) {
  if (delay == 0 || schedule_ == nullptr) return true;
  TimerHandle handle = nullptr;
  // Caps the 64-bit delay instead of cutting it off: 0x100000000 becomes the longest wait, where a
  // plain cast would give 0.
  const uint32_t due = delay > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(delay);
  if (schedule_->Schedule(due, 0, this, &handle) < 0) return true;  // delivered without waiting
  bool stopped = false;
  {
    Lock a(lockA_);
    while (timerFired_ == 0 && stop_ == 0) timerCond_.Wait(lockA_);
    stopped = stop_ != 0;
    // Used up under the lock, so the next wait doesn't end on this timer's signal.
    timerFired_ = 0;
  }
  // Done after lockA_ is dropped, because an OnTime call in progress needs that lock to finish.
  schedule_->Cancel(handle);
  return !stopped;
}

// Body of the decode thread, one frame per turn. Locks are dropped between the steps: decodeLock_
// is held for the decoding but not for the wait or the delivery, so a long delay doesn't block the
// setters or the check of new frames.
void CVideoRecvChannel::DecodeThread() {
  for (;;) {
    FrameItem item;
    uint32_t depth = 0, queued = 0;
    {
      Lock a(lockA_);
      while (decodeQueue_.empty() && stop_ == 0) queuedCond_.Wait(lockA_);
      if (stop_ != 0) return;
      item = decodeQueue_.front();
      decodeQueue_.pop_front();
      queuedBytes_ -= item.data != nullptr ? item.data->Length() : 0;
      // Counted after the pop, so the depth and the byte count cover only the frames still waiting
      // behind this one.
      depth = static_cast<uint32_t>(decodeQueue_.size());
      queued = queuedBytes_;
    }
    Decoded decoded;
    bool picture = false;
    {
      Lock g(decodeLock_);
      picture = DecodeFrame(item, depth, queued, &decoded);
    }
    if (item.data != nullptr) item.data->Release();
    item.data = nullptr;
    if (!picture) {
      // Counts a finished turn whether or not a picture came out, but not a turn cut short by
      // Stop.
      attempts_.fetch_add(1);
      continue;
    }
    if (!WaitDelay(decoded.delay)) {
      // Deliver normally releases the pictures; it isn't reached when stopping, so they are given
      // back here.
      if (decoded.result.frame != nullptr) decoded.result.frame->Release();
      if (decoded.result.accelFrame != nullptr) decoded.result.accelFrame->Release();
      return;
    }
    Deliver(item, decoded);
    attempts_.fetch_add(1);
  }
}

// Runs with decodeLock_ held by DecodeThread. True means that a picture was decoded and that its
// references now belong to the caller through the result.
bool CVideoRecvChannel::DecodeFrame(const FrameItem& item, uint32_t depth, uint32_t queuedBytes, Decoded* out) {
  if (item.data == nullptr) return false;
  // Starts at 1, a value that leaves the decoder's output setting alone. If the output asks for
  // something, 0 selects decoder kind 0, 2 selects 1 and 3 selects 2; the size is used only for
  // the last two.
  uint32_t kind = 1, size[2] = {0, 0};
  output_.QueryAccel(&kind, size);
  const uint8_t* data = item.data->Data();
  uint32_t length = item.data->Length();
  if (!DecryptFrame(filter_, decryptBuffer_, item.encryption, item.lengthPrefixed != 0, &data, &length)) return false;
  if (kind == 0) {
    decoder_.SetOutputKind(0);
  } else if (kind == 2 || kind == 3) {
    decoder_.SetOutputKind(kind == 2 ? 1 : 2);
    decoder_.SetOutputSize(static_cast<int32_t>(size[0]), static_cast<int32_t>(size[1]));
  }
  const FrameDecodeInfo info = VideoInfoOf(data, length, item.referenceFrame, item.keyFrame, item.layer,
                                           item.frameNumber, item.refFrameNumber, item.rotation, item.encryption);
  // Taken after decrypting and before the call, so the measured cost is that of decoding alone.
  const uint32_t before = Now();
  CVideoDecoder::Result result;
  if (!decoder_.Decode(info, &result)) {
    if (result.needKeyFrame && sink_ != nullptr && rules_.ErrorKeyDue(Now())) {
      Send(item.layer, item.frameNumber, 0, false);
    }
    return false;
  }
  // The decoder can accept a frame and still give no picture; nothing is delivered then, and no
  // request is sent.
  if (result.frame == nullptr && result.accelFrame == nullptr) return false;
  const uint32_t after = Now();
  // The picture's buffer may keep the codec's borders (416x352 around a CIF picture); what the
  // statistics and the observer report is the visible part, which a zero rectangle says is all.
  VideoFormat format{};
  PelamRect visible{};
  if (result.frame != nullptr) {
    result.frame->GetFormat(&format);
    result.frame->GetRect(&visible);
  } else {
    result.accelFrame->GetFormat(&format);
    result.accelFrame->GetRect(&visible);
  }
  const uint32_t width = visible.width > 0 ? static_cast<uint32_t>(visible.width) : format.width;
  const uint32_t height = visible.height > 0 ? static_cast<uint32_t>(visible.height) : format.height;
  // The first byte of the frame info is used when the decoder supplies it; 30 stands in otherwise.
  const uint8_t qp = result.frameInfo != nullptr ? result.frameInfo[0] : 30;
  codecInfo_.AddFrameInfo(CodecFrameInfo{0, 1, 0, width, after - before, 0xFFFFFFFFu}, height);
  codecInfo_.AddFrameTiming(depth, 0, item.timestamp, after, after - before);
  quality_.AddFrame(QualityFrameFacts{0, 0, width, length, qp}, height);
  const int32_t degrees = RotationDegrees(item.rotation);
  if (result.frame != nullptr) result.frame->SetRotation(degrees);
  if (result.accelFrame != nullptr) result.accelFrame->SetRotation(degrees);
  {
    // Taken inside decodeLock_, so code that holds timerLock_ must not ask for decodeLock_, or the
    // two could block each other.
    Lock t(timerLock_);
    timer_.StepVideo(after, item.timestamp, depth, queuedBytes, &out->senderKnown, &out->senderTime, &out->audioKnown,
                     &out->audioTime, &out->delay);
  }
  out->result = result;
  out->hardware = hardware_ != 0;
  out->rotation = degrees;
  out->width = width;
  out->height = height;
  if (observer_ != nullptr) {
    const BitstreamFrameInfo frame{width, height, item.frameNumber, item.layer, item.keyFrame, item.referenceFrame,
                                   width, height};
    // The observer gets the bitstream before the playout delay is waited out, with decodeLock_
    // held, and the data is good only during the call.
    observer_->OnBitstream(data, length, static_cast<uint32_t>(degrees), out->delay, out->senderKnown ? 1 : 0,
                           out->senderTime, &frame);
  }
  return true;
}

// Hands a picture to the output unless it is being skipped or the consumer is busy. The sender
// time is reported first, so it goes out for dropped pictures too.
void CVideoRecvChannel::Deliver(const FrameItem& item, Decoded& d) {
  if (sink_ != nullptr && d.senderKnown) {
    sink_->OnFrameTime(static_cast<uint32_t>(d.senderTime), static_cast<uint32_t>(d.senderTime >> 32));
  }
  const uint32_t now = Now();
  bool skip = false;
  {
    Lock k(skipLock_);
    // With an until-timestamp of 9000, a picture at 6000 gives 2999 and is skipped. One at exactly
    // 9000 gives 0 minus 1, which wraps to the largest value, so it is shown. Skipping ends only
    // when its duration has run out, not when the first newer picture arrives.
    if (skipActive_ != 0) {
      if (now - skipStart_ > skipDuration_) {
        skipActive_ = 0;
      } else if (static_cast<uint32_t>(skipUntil_ - item.timestamp) - 1 < 0x7FFFFFFEu) {
        // Older than the until-timestamp: (until - ts) mod 2^32 in 1..0x7FFFFFFE.
        skip = true;
      }
    }
  }
  bool busy = false;
  if (!skip) {
    Lock t(timerLock_);
    busy = timer_.ConsumerBusy(now);
  }
  if (!skip && !busy) {
    const VideoFrameExtraInfo extra{30.0f, d.hardware ? 8u : 0u};
    if (d.result.frame != nullptr) {
      output_.Deliver(d.result.frame, now, &extra);
    } else if (d.result.accelFrame != nullptr) {
      output_.DeliverAccel(d.result.accelFrame, now, &extra);
    }
    {
      // Only delivered pictures reach these figures; skipped ones and those dropped for a busy
      // consumer change neither the frame count nor the longest gap.
      Lock s(statsLock_);
      TrackInterval(now, hasFrame_, previousFrame_, longestGap_);
      hasFrame_ = 1;
      lastFrameTime_ = now;
      const bool swapped = d.rotation == 90 || d.rotation == 270;
      width_ = swapped ? d.height : d.width;
      height_ = swapped ? d.width : d.height;
      ++frames_;
      senderKnown_ = d.senderKnown ? 1 : 0;
      senderTime_ = d.senderTime;
      audioKnown_ = d.audioKnown ? 1 : 0;
      audioTime_ = d.audioTime;
      delay_ = d.delay;
    }
    Lock t(timerLock_);
    // The time spent in the output call is reported back to the timer, measured from just before
    // the skip test.
    timer_.AddDeliveryCost(Now() - now);
  }
  // Reached on each path, so skipped and dropped pictures are released as well. Clearing the
  // result keeps the stale pointers from being used again.
  if (d.result.frame != nullptr) d.result.frame->Release();
  if (d.result.accelFrame != nullptr) d.result.accelFrame->Release();
  d.result = CVideoDecoder::Result{};
}

// ---- control ----

HRESULT CVideoRecvChannel::SetTimingParams(uint32_t low, uint32_t high) {
  Lock t(timerLock_);
  timer_.SetAudioClock(low, high, Now());
  return PELAM_OK;
}

HRESULT CVideoRecvChannel::SetEncryptionFilter(IBitstreamEncryptionFilter* filter) {
  // DecodeFrame uses the filter under this lock, so the change takes effect between two frames and
  // never inside one.
  Lock g(decodeLock_);
  filter_ = filter;
  if (filter == nullptr) decryptBuffer_.Free();
  return PELAM_OK;
}

HRESULT CVideoRecvChannel::SetBitstreamObserver(IBitstreamObserver_RealTime* observer) {
  Lock g(decodeLock_);
  observer_ = observer;
  return PELAM_OK;
}

HRESULT CVideoRecvChannel::SetFec(uint32_t enabled, uint8_t payloadType) {
  Lock b(lockB_);
  if (fec_ == nullptr || !SetFecPayloadType(fec_, payloadType)) return PELAM_E_INVALIDARG;
  // Published only after the FEC state accepted the type, so ReceiveRtp doesn't begin to filter on
  // a refused one.
  fecPayloadType_.store(payloadType);
  fecEnabled_.store(enabled);
  return PELAM_OK;
}

HRESULT CVideoRecvChannel::GetFec(uint32_t* enabled, uint8_t* payloadType) {
  Lock b(lockB_);
  if (enabled != nullptr) *enabled = fecEnabled_.load();
  if (payloadType != nullptr) *payloadType = fec_ != nullptr ? GetFecPayloadType(fec_) : 0;
  return PELAM_OK;
}

HRESULT CVideoRecvChannel::GetLastFrameTime(uint32_t* time, uint32_t* now) {
  Lock s(statsLock_);
  if (now != nullptr) *now = Now();
  if (hasFrame_ == 0) return PELAM_S_FALSE;
  if (time != nullptr) *time = lastFrameTime_;
  return PELAM_OK;
}

HRESULT CVideoRecvChannel::GetStats(VideoChannelStats* out) {
  if (out == nullptr) return PELAM_E_INVALIDARG;
  Lock s(statsLock_);
  *out = VideoChannelStats{width_,       height_,     bytesReceived_, frames_,    longestGap_,
                           senderKnown_, senderTime_, audioKnown_,    audioTime_, delay_};
  // Starts a new measuring period, as in the parse channel: the next delivered picture only sets
  // the starting point.
  longestGap_ = 0;
  previousFrame_ = 0;
  return PELAM_OK;
}

void CVideoRecvChannel::CountersForTesting(uint32_t out[4]) {
  Lock s(statsLock_);
  out[0] = mediaPackets_;
  out[1] = mediaBytes_;
  out[2] = fecPackets_;
  out[3] = fecBytes_;
}

HRESULT CVideoRecvChannel::SetHardwareDecode(uint8_t on) {
  Lock g(decodeLock_);
  decoder_.SetHardwareDecode(on != 0);
  hardware_ = on != 0 ? 1 : 0;
  return PELAM_OK;
}

HRESULT CVideoRecvChannel::EnableKeyFrameWatchdog(uint8_t on) {
  Lock b(lockB_);
  rules_.EnableWatchdog(on != 0, Now());
  return PELAM_OK;
}

HRESULT CVideoRecvChannel::GetConfigWord(int32_t* word) {
  Lock g(decodeLock_);
  // A null pointer is caught before the decoder is asked and gives the same failure as a decoder
  // with no word to return.
  return word != nullptr && decoder_.GetConfigWord(word) ? PELAM_OK : PELAM_E_FAIL;
}

HRESULT CVideoRecvChannel::RequestKeyFrame() {
  uint8_t layer = 0;
  uint16_t number = 0;
  bool started = false;
  {
    Lock g(decodeLock_);
    started = decoder_.GetLastDecode(&layer, &number);
  }
  // Sent after decodeLock_ is dropped, so the sink isn't called with the decoder locked. Nothing
  // is sent until the decoder has a last frame to name.
  if (started) Send(layer, number, 0, false);
  return PELAM_OK;
}

HRESULT CVideoRecvChannel::SetQualityLevel(int8_t level) {
  Lock g(decodeLock_);
  quality_.SetKind(level);
  return PELAM_OK;
}

HRESULT CVideoRecvChannel::GetQuality(QualitySummary* out) {
  if (out == nullptr) return PELAM_E_INVALIDARG;
  // DecodeFrame adds to the quality and codec figures under this same lock, so a summary never
  // sees a half-added frame.
  Lock g(decodeLock_);
  quality_.Summarize(out);
  return PELAM_OK;
}

HRESULT CVideoRecvChannel::GetCodecStats(CodecTiming* out) {
  if (out == nullptr) return PELAM_E_INVALIDARG;
  Lock g(decodeLock_);
  codecInfo_.GetTiming(out);
  return PELAM_OK;
}

// Makes Deliver drop pictures older than the timestamp for at most the given duration, counted
// from this call. A second call replaces the timestamp and starts the duration again.
HRESULT CVideoRecvChannel::SkipUntil(uint32_t timestamp, uint32_t duration) {
  Lock k(skipLock_);
  skipUntil_ = timestamp;
  skipDuration_ = duration;
  skipStart_ = Now();
  skipActive_ = 1;
  return PELAM_OK;
}

HRESULT CVideoRecvChannel::SummarizeCodecInfo(CodecSummary* out) {
  Lock g(decodeLock_);
  codecInfo_.Summarize(out);
  return PELAM_OK;
}

HRESULT CVideoRecvChannel::SetSwitchA(uint8_t on) {
  Lock g(decodeLock_);
  decoder_.SetSwitchA(on != 0);
  return PELAM_OK;
}

HRESULT CVideoRecvChannel::SetSwitchB(uint8_t on) {
  Lock g(decodeLock_);
  decoder_.SetSwitchB(on != 0);
  return PELAM_OK;
}

void CVideoRecvChannel::OnSenderReport(uint64_t ntp, uint32_t rtp) {
  Lock t(timerLock_);
  timer_.SetSenderReport(static_cast<uint32_t>(ntp), static_cast<uint32_t>(ntp >> 32), rtp, Now());
}

void CVideoRecvChannel::OnDecoderText(const char* text, uint32_t length) {
  if (sink_ != nullptr) sink_->OnDecoderText(text, length);
}

HRESULT CVideoRecvChannel::SetDumpOption(uint32_t value) {
  Lock g(decodeLock_);
  decoder_.SetDumpOption(value);
  return PELAM_OK;
}

// ==== the session's default makers ====

namespace {

// The session passes the channel's settings as plain words: stream byte, mode and event sink. They
// are cast back here, so the caller must pack them in this order and the sink must really be of
// this type.
HRESULT MakeVideoRecv(uint32_t ssrc, const uintptr_t params[3], ITimeSchedule* schedule,
                      IVideoFrameAllocator* allocator, CVideoSession* session, IVideoRecvChannel** out) {
  return CVideoRecvChannelFactory(ssrc, static_cast<uint8_t>(params[0]), static_cast<uint32_t>(params[1]),
                                  reinterpret_cast<IVideoRecvChannelObserver_RealTime*>(params[2]), schedule, allocator,
                                  session, out);
}

// Packed like the receive channel's words, but without a mode: stream byte, then event sink.
HRESULT MakeVideoParse(uint32_t ssrc, const uintptr_t params[2], CVideoSession* session, IVideoParseChannel** out) {
  return CVideoParseChannelFactory(session, ssrc, static_cast<uint8_t>(params[0]),
                                   reinterpret_cast<IVideoParseChannelObserver_RealTime*>(params[1]), out);
}

// SSRC, stream byte, encoder usage, event sink.
HRESULT MakeVideoSend(const uintptr_t params[4], CVideoSession* session, IVideoSendChannel** out) {
  return CreateVideoSendChannel(static_cast<uint32_t>(params[0]), static_cast<uint8_t>(params[1]),
                                static_cast<uint32_t>(params[2]), reinterpret_cast<IVideoSendEventSink*>(params[3]),
                                session, out);
}

// SSRC, payload type, encoder usage, event sink.
HRESULT MakeVideoSend2(const uintptr_t params[4], IVideoSession2Obj* session, IVideoSendChannel2** out) {
  return CreateVideoSendChannel2(static_cast<uint32_t>(params[0]), static_cast<uint8_t>(params[1]),
                                 static_cast<uint32_t>(params[2]), reinterpret_cast<IVideoSendEventSink*>(params[3]),
                                 session, out);
}

}  // namespace

const VideoChannelMakers& DefaultVideoChannelMakers() {
  // Filled by position, so the order must follow the members of VideoChannelMakers. The table is
  // built once on first use and the returned reference stays valid until the program ends.
  static const VideoChannelMakers kDefault{&MakeVideoRecv, &MakeVideoSend, &MakeVideoParse, &MakeVideoRecv2,
                                           &MakeVideoSend2};
  return kDefault;
}

}  // namespace Pelam
