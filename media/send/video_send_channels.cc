/*
 * Encodes video frames into layers on its own thread and sends the layers as RTP packets. Receive
 * checks a frame and leaves it in a one-place mailbox, where a newer frame replaces one still
 * waiting; the thread takes it through EncodePending to ProcessFrame, which encodes it and calls
 * SendLayer for the layers to be sent. Most setters only copy their arguments into a command
 * queue, which ProcessFrame empties first, so they take effect with the next frame. Frame state is
 * guarded by lock_ and the queue by queue_lock_, which may be taken inside lock_ but not the other
 * way round.
 */
#include "media/send/video_send_channels.h"

#include <openssl/rand.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "media/engine/engine_services.h"
#include "media/nodes/video_session.h"
#include "media/receive/packet_fec.h"
#include "platform/clock/clock.h"

namespace Pelam {
namespace {

using Guard = std::lock_guard<plat::sync::critical_section>;

// Command codes of the queue, in the interface's order.
enum : uint32_t {
  // Each code implies one layout of the block queued with it. The setter that queues the code and
  // its case in Apply must use the same type, because nothing in the block names its layout.
  kCmdNtpReference = 1,
  kCmdForceKey = 2,
  kCmdReceiverKey = 3,
  kCmdRecovery = 4,
  kCmdCpuReport = 5,
  kCmdBandwidth = 6,
  kCmdRoundTrip = 7,
  kCmdFecRequest = 8,
  kCmdSecondBandwidth = 9,
  kCmdTransportReport = 10,
  kCmdHdLimit = 11,
  kCmdRateMode = 12,
  kCmdLevels = 13,
  kCmdMaxLevel = 14,
  kCmdReceivers = 15,
  kCmdSwitchA = 16,
  kCmdSwitchB = 17,
  kCmdOverride = 18,
  kCmdHdFeature = 19,
  kCmdResolutionFloor = 20,
  kCmdControllerOption = 21,
  kCmdRecording = 22,
  kCmdMarkStyle = 23,
  kCmdCpuResFeature = 24,
  kCmdFecOption = 25,
};

// A layer at this rate or above is worth protecting even in its base temporal layer.
constexpr int32_t kHighRateLayer = 143361;
// These intervals are in milliseconds and are compared with ages taken from Now().
constexpr uint32_t kReportInterval = 5000;      // sender reports: more than this apart
constexpr uint32_t kCongestionInterval = 501;    // congestion signals: at least this apart
constexpr uint32_t kDeliveryInterval = 1001;     // self delivery reports
constexpr uint32_t kNoLossFecOff = 60000;        // loss-free reports for this long switch FEC off
// An RTCP sender report without report blocks takes 28 bytes, so this leaves ample room.
constexpr uint32_t kReportCapacity = 100;

// Shared by both bandwidth commands. The second one queues 0 as the time, since its case in Apply
// does not read it.
struct BandwidthArgs {
  uint32_t bps;
  uint16_t loss;
  uint32_t now;
};
// The time is taken when the setter is called, not when the command is applied, so waiting in the
// queue does not shift it.
struct TimedValue {
  uint32_t value;
  uint32_t now;
};
struct NtpArgs {
  uint64_t ntp;
  uint32_t now;
};
struct SizeArgs {
  int32_t width, height;
};
struct RateModeArgs {
  uint32_t mode, n;
};
struct TransportArgs {
  uint32_t congestion, offered, delivered, overhead, interval;
};

// Copies the value out bytewise, so T must be trivially copyable. A block shorter than T gives a
// zeroed value instead of a read past its end; extra bytes are ignored.
template <class T>
T Read(const std::vector<uint8_t>& block) {
  T v{};
  if (block.size() >= sizeof(T)) std::memcpy(&v, block.data(), sizeof(T));
  return v;
}

// Gives the number of quarter turns, so 270 becomes 3, and ProcessFrame gets the degrees back as 3
// * 90. An angle that is not 90, 180 or 270 counts as no rotation.
uint8_t RotationCode(int32_t degrees) {
  return degrees == 90 ? 1 : degrees == 180 ? 2 : degrees == 270 ? 3 : 0;
}

}  // namespace

// ---- what both channels share ----

uint32_t SendRandomWord() {
  // The result seeds the first sequence number and the timestamp base. RTP asks for both to start
  // at unpredictable values.
  uint32_t v = 0;
  if (RAND_bytes(reinterpret_cast<unsigned char*>(&v), sizeof v) != 1) {
    // Without the random source the values are only less surprising, never wrong.
    v = static_cast<uint32_t>(plat::clock::monotonic_us());
  }
  return v;
}

// Runs on the caller's thread, so a bad frame is refused at once and not later on the encode
// thread. The format is cleared first and is written even when the check fails; the format pointer
// itself must not be null.
HRESULT CheckSendFrame(IVideoFrame* frame, VideoFormat* format) {
  if (frame == nullptr) return PELAM_E_INVALIDARG;
  VideoFormat& f = *format;
  f = {};
  uint8_t* data = nullptr;
  if (frame->GetFormat(&f) != PELAM_OK || f.width == 0 || f.height == 0 || f.width > kVideoMaxSide ||
      f.height > kVideoMaxSide || frame->GetData(&data) != PELAM_OK || data == nullptr) {
    return PELAM_E_INVALIDARG;
  }
  return PELAM_OK;
}

// The loads are tested as signed 32-bit values, so a negative one fails. The last comparison is
// written so that a NaN fails as well.
bool ValidCpuReport(const CpuReport* report) {
  return report != nullptr && report->cores >= 1 && static_cast<int32_t>(report->system_load) >= 0 &&
         static_cast<int32_t>(report->process_load) >= 0 && report->carried >= 0.0f;
}

bool CVideoSendThread::Start(IFrameSink* sink, const char* name) {
  sink_ = sink;
  return start_thread(&thread_, &CVideoSendThread::ThreadMain, this, name);
}

// Sets the flag and wakes the thread under the lock, so the thread cannot miss it between its test
// and its wait. A waiting frame is released unencoded, while one already being encoded is finished
// before Join returns. The caller must not hold a lock that EncodePending needs, or Join would
// wait for ever.
void CVideoSendThread::Stop() {
  {
    Guard g(lock_);
    stop_ = true;
    if (pending_ != nullptr) pending_->Release();
    pending_ = nullptr;
    cond_.WakeAll();
  }
  thread_.Join();
}

// Keeps just the newest frame: if frame 2 is waiting when frame 3 arrives, frame 2 is released and
// never encoded. The mailbox owns one reference to its frame, taken here and handed on to Run.
void CVideoSendThread::Offer(IVideoFrame* frame, uint32_t timeMs, const VideoFrameExtraInfo& info, CarryRule carry) {
  frame->AddRef();
  IVideoFrame* older = nullptr;
  {
    Guard g(lock_);
    if (stop_) {
      frame->Release();
      return;
    }
    VideoFrameExtraInfo carried = info;
    // Lets the caller merge the extra information of the frame about to be replaced into the new
    // one, so it need not be lost with that frame. The rule runs with the lock held, so it must be
    // short and must not call back into this object.
    if (pending_ != nullptr && carry != nullptr) carry(pending_info_, &carried);
    older = pending_;
    pending_ = frame;
    pending_time_ = timeMs;
    pending_info_ = carried;
    cond_.Wake();
  }
  // Released after the lock is dropped, since the last Release may run the frame's own clean-up
  // code.
  if (older != nullptr) older->Release();
}

void CVideoSendThread::ThreadMain(void* self) { static_cast<CVideoSendThread*>(self)->Run(); }

// Takes one frame at a time and encodes it without holding the mailbox lock, so Offer does not
// wait for the encoder. The reference taken over from the mailbox is released here, whatever the
// result.
void CVideoSendThread::Run() {
  for (;;) {
    IVideoFrame* frame = nullptr;
    uint32_t time = 0;
    VideoFrameExtraInfo info{};
    {
      Guard g(lock_);
      while (!stop_ && pending_ == nullptr) cond_.Wait(lock_);
      if (stop_) return;
      frame = pending_;
      pending_ = nullptr;
      time = pending_time_;
      info = pending_info_;
      // Set under the same lock that empties the mailbox. Idle therefore cannot see an empty
      // mailbox and a thread at rest while a frame is on its way to the encoder.
      busy_ = true;
    }
    const HRESULT hr = sink_->EncodePending(frame, time, info);
    frame->Release();
    sink_->AfterPending();
    // The result and the count change together with busy_, so a caller that sees Idle return true
    // also finds them up to date for the last frame.
    Guard g(lock_);
    busy_ = false;
    last_result_ = hr;
    ++processed_;
  }
}

HRESULT CVideoSendThread::LastResult() {
  Guard g(lock_);
  return last_result_;
}

uint32_t CVideoSendThread::FramesProcessed() {
  Guard g(lock_);
  return processed_;
}

bool CVideoSendThread::Idle() {
  Guard g(lock_);
  return pending_ == nullptr && !busy_;
}

// ---- the first-generation channel ----

CVideoSendChannel::~CVideoSendChannel() { Stop(); }

HRESULT CVideoSendChannel::QueryInterface(REFIID iid, void** ppv) {
  return QuerySendChannel<IVideoSendChannel>(this, iid, ppv);
}

// Sets up everything the encode thread uses before that thread starts, and registers with the
// session only when the thread is running. A false return can leave some parts already opened;
// Stop, which the destructor calls, closes them.
bool CVideoSendChannel::Start(uint32_t ssrc, uint8_t streamByte, uint32_t usage, IVideoSendEventSink* events,
                              CVideoSession* session) {
  if (session == nullptr) return false;
  session_ = session;
  events_ = events;
  ssrc_ = ssrc;
  stream_byte_ = streamByte;
  if (!encoder_.Open(usage, this)) return false;
  if (!controller_.Reset(0) || !generator_.Reset()) return false;
  // Kept in a member as well as given to the packetizer, so the starting point stays known after
  // the packetizer has moved on.
  first_sequence_ = static_cast<uint16_t>(SendRandomWord());
  packetizer_.Init(ssrc, first_sequence_, streamByte);
  fec_.Init();
  // A starting rate until the first bandwidth command arrives. It must not be 0, because
  // ProcessFrame skips frames while the rate is 0.
  budget_.SetRate(512000);
  budget_.SetFactor(1.0f);
  char name[64];
  std::snprintf(name, sizeof name, "source_rtp_info_%d.txt", static_cast<int>(ssrc));
  FormatDumpName(&dump_, name);
  dump_.payloadType = kVideoPayloadType;
  timestamp_base_ = SendRandomWord();
  clock_.SetVideoRate();
  // A negative rate means that none has been reported yet, which makes the first frame count as a
  // rate change.
  last_rate_ = -1.0f;
  if (!thread_.Start(this, "video send")) return false;
  started_ = true;
  session_->SetSendChannel(this);
  return true;
}

// The thread has to be joined first: a frame still being processed uses the encoder, the tables
// and the encryption buffer freed below. Do not call this with lock_ held, because the thread may
// be waiting for it in EncodePending. started_ keeps a channel that was never registered from
// clearing the session's send channel.
void CVideoSendChannel::Stop() {
  thread_.Stop();
  if (started_ && session_ != nullptr) session_->ClearSendChannel();
  started_ = false;
  {
    Guard q(queue_lock_);
    commands_.clear();
  }
  encoder_.Close();
  controller_.FreeTables();
  generator_.FreeTables();
  crypt_.Free();
}

// Uses the session's clock when there is one and the platform tick otherwise. Times stored by the
// setters and ages measured by the frame code both come from here, so they can be compared.
uint32_t CVideoSendChannel::Now() {
  IClock* clock = session_ != nullptr ? *session_->GetClock() : nullptr;
  return clock != nullptr ? clock->GetTime() : plat::clock::tick32_ms();
}

void CVideoSendChannel::OnEncoderEvent(const char* text, int32_t length) {
  if (events_ != nullptr) events_->OnEncoderEvent(text, length);
}

// ---- the frame entry and the encode thread ----

HRESULT CVideoSendChannel::Receive(IVideoFrame* frame, uint32_t timeMs, const VideoFrameExtraInfo* extra) {
  VideoFormat f;
  if (CheckSendFrame(frame, &f) != PELAM_OK) return PELAM_E_INVALIDARG;
  // Without extra information the frame gets the default frame rate and no flags. That rate
  // matters until the meter has measured one of its own.
  thread_.Offer(frame, timeMs, extra != nullptr ? *extra : VideoFrameExtraInfo{kDefaultFrameRate, 0});
  return PELAM_OK;
}

// Holds lock_ for the whole frame, encoding included. The getters that take this lock can
// therefore wait for as long as one frame takes.
HRESULT CVideoSendChannel::EncodePending(IVideoFrame* frame, uint32_t timeMs, const VideoFrameExtraInfo& info) {
  Guard g(lock_);
  return ProcessFrame(frame, timeMs, info);
}

// ---- commands ----

HRESULT CVideoSendChannel::Queue(uint32_t code, const void* block, size_t size) {
  try {
    Command c{code, std::vector<uint8_t>(size)};
    if (size != 0) std::memcpy(c.block.data(), block, size);
    Guard q(queue_lock_);
    commands_.push_back(std::move(c));
  } catch (const std::bad_alloc&) {
    return PELAM_E_OUTOFMEMORY;
  }
  return PELAM_OK;
}

// Swaps the whole queue out and applies it in order without queue_lock_, so setters are not held
// up by the work. A command queued meanwhile waits for the next call. The caller must hold lock_,
// since Apply changes the frame state.
void CVideoSendChannel::DrainCommands() {
  std::deque<Command> work;
  {
    Guard q(queue_lock_);
    work.swap(commands_);
  }
  for (const Command& c : work) Apply(c);
}

void CVideoSendChannel::Apply(const Command& c) {
  const std::vector<uint8_t>& b = c.block;
  switch (c.code) {
    case kCmdNtpReference: {
      const auto a = Read<NtpArgs>(b);
      clock_.SetBase(a.ntp, a.now);
      break;
    }
    case kCmdForceKey:
      key_frame_ = true;
      break;
    case kCmdReceiverKey: {
      const auto a = Read<SizeArgs>(b);
      // Takes the first free slot. When every slot is in use, the request is dropped.
      for (ReceiverRequest& r : requests_) {
        if (r.pending == 0) {
          r = {1, a.width, a.height};
          break;
        }
      }
      break;
    }
    case kCmdRecovery:
      // The size is checked because the bytes are read by index. The two 16-bit numbers come high
      // byte first: 0x01 and 0x2C give 300.
      if (b.size() == kVideoRequestSize) {
        encoder_.OnRecoveryRequest(b[0], static_cast<uint16_t>(b[1] << 8 | b[2]), static_cast<uint16_t>(b[3] << 8 | b[4]),
                                   b[5] != 0);
      }
      break;
    case kCmdCpuReport: {
      const auto r = Read<CpuReport>(b);
      controller_.OnCpuReport(r);
      generator_.SetCpuState(r);
      break;
    }
    case kCmdBandwidth: {
      const auto a = Read<BandwidthArgs>(b);
      // This report feeds the controller, the send budget and the FEC state. The FEC state must
      // see it before its level is read and passed on, or the controller would get the level from
      // the report before.
      controller_.SetBandwidth(a.bps, a.loss, true);
      budget_.SetRate(a.bps);
      fec_.OnBandwidthReport(a.now, a.loss);
      controller_.SetFecLevel(fec_.Level());
      if (a.loss == 0) {
        // Marks the first report of a loss-free run; later ones leave the mark alone, so its age
        // is the length of the run. Any report with loss clears it, and SendLayer may then protect
        // packets again.
        if (!no_loss_since_.set) no_loss_since_.Mark(a.now);
      } else {
        no_loss_since_ = {};
      }
      break;
    }
    case kCmdRoundTrip:
      controller_.SetRoundTripTime(Read<uint32_t>(b));
      break;
    case kCmdFecRequest: {
      const auto a = Read<TimedValue>(b);
      fec_.OnRemoteRequest(a.now, a.value);
      break;
    }
    case kCmdSecondBandwidth: {
      const auto a = Read<BandwidthArgs>(b);
      // The last argument marks this as the second estimate. Unlike the first, it changes neither
      // the budget nor the FEC state.
      controller_.SetBandwidth(a.bps, a.loss, false);
      break;
    }
    case kCmdTransportReport: {
      const auto a = Read<TransportArgs>(b);
      if (a.congestion != 0) {
        controller_.OnCongestion();
      } else {
        controller_.AddDeliveryReport(a.offered, a.delivered, a.overhead, a.interval, false);
      }
      break;
    }
    case kCmdHdLimit:
      controller_.SetHdBitrateLimit(Read<uint32_t>(b));
      break;
    case kCmdRateMode: {
      const auto a = Read<RateModeArgs>(b);
      controller_.SetRateMode(a.mode, a.n);
      break;
    }
    case kCmdLevels: {
      if (b.size() < sizeof(EncodeSessionSettings)) break;
      EncodeSessionSettings settings{};
      std::memcpy(&settings, b.data(), sizeof settings);
      // The number of levels is not stored but follows from the block size: whatever comes after
      // the settings is the table. SetLevels builds the block in the same order.
      const uint32_t count = static_cast<uint32_t>((b.size() - sizeof settings) / sizeof(EncodeLevel));
      std::vector<EncodeLevel> table(count);
      if (count != 0) std::memcpy(table.data(), b.data() + sizeof settings, count * sizeof(EncodeLevel));
      controller_.SetLevels(table.data(), count, &settings);
      generator_.SetSessionSettings(table.data(), count, &settings);
      // Forgets the reported rate and size, so the next frame counts as changed and both the
      // controller and the generator get the source format again with the new table.
      last_rate_ = -1.0f;
      source_width_ = source_height_ = 0;
      break;
    }
    case kCmdMaxLevel:
      controller_.SetMaxLevel(Read<uint32_t>(b));
      break;
    case kCmdReceivers:
      map_.SetReceivers(reinterpret_cast<const VideoReceiverInfo*>(b.data()),
                        static_cast<uint32_t>(b.size() / sizeof(VideoReceiverInfo)));
      break;
    case kCmdSwitchA:
      controller_.SetSwitchA(Read<uint8_t>(b) != 0);
      break;
    case kCmdSwitchB:
      controller_.SetSwitchB(Read<uint8_t>(b) != 0);
      break;
    case kCmdOverride:
      map_.SetOverride(b.data(), static_cast<uint32_t>(b.size()));
      break;
    case kCmdHdFeature:
      controller_.SetHdFeature(Read<uint8_t>(b) != 0);
      break;
    case kCmdResolutionFloor:
      controller_.SetResolutionFloor(Read<int32_t>(b));
      break;
    case kCmdControllerOption:
      controller_.SetQpDeltaSwitch(Read<uint8_t>(b) != 0);
      break;
    case kCmdRecording:
      generator_.SetRecording(Read<uint8_t>(b) != 0);
      break;
    case kCmdMarkStyle:
      controller_.SetMarkStyle(Read<uint8_t>(b) != 0);
      break;
    case kCmdCpuResFeature:
      controller_.SetCpuResolutionFeature(Read<uint8_t>(b) != 0);
      break;
    case kCmdFecOption:
      fec_.SetMaxParity(Read<uint8_t>(b));
      break;
    default:
      break;  // unknown codes are freed without effect
  }
}

// ---- the frame procedure ----

HRESULT CVideoSendChannel::ProcessFrame(IVideoFrame* frame, uint32_t captureMs, const VideoFrameExtraInfo& info) {
  // Done before the tests that skip a frame, so that a new bandwidth can end a pause caused by a
  // rate of 0.
  DrainCommands();

  VideoFormat f{};
  PelamRect crop{};
  int32_t degrees = 0;
  frame->GetFormat(&f);
  frame->GetRect(&crop);
  frame->GetRotation(&degrees);
  // An empty crop rectangle means the whole frame, and the format gives the size.
  const bool cropped = crop.width > 0 && crop.height > 0;
  const uint32_t width = static_cast<uint32_t>(cropped ? crop.width : f.width);
  const uint32_t height = static_cast<uint32_t>(cropped ? crop.height : f.height);
  const uint8_t rotation = RotationCode(degrees);

  // With no bandwidth the frame is skipped before any encoding, and that counts as success.
  if (budget_.Rate() == 0) return PELAM_OK;
  controller_.SetForcedSetting((info.flags & (VIDEO_EXTRA_BEAUTIFIED | VIDEO_EXTRA_DENOISED)) != 0);
  const uint32_t now = Now();
  float rate = meter_.Update(now);
  if (rate <= 0.0f) rate = info.frameRate;
  // Small swings are ignored. With a last rate of 30, anything from 28.5 to 31.5 changes nothing.
  // The comparison is with the last reported rate and not with the last frame's, so a slow drift
  // is still noticed once it adds up to 5 percent.
  const bool rate_changed = last_rate_ < 0.0f || rate < 0.95f * last_rate_ || rate > 1.05f * last_rate_;
  if (rate_changed) last_rate_ = rate;
  const bool source_changed = width != source_width_ || height != source_height_;
  if (rate_changed || source_changed) {
    source_width_ = width;
    source_height_ = height;
    controller_.SetSourceFormat(width, height, last_rate_);
    generator_.SetSourceFormat(width, height, last_rate_);
  }

  EncodeParamRecord fresh_record;
  const bool fresh = controller_.GetEncodeParams(&fresh_record);
  EncodeParamRecord current;
  int32_t level = -1;
  // Without a current parameter set there is nothing to encode with, so the frame is skipped as a
  // success.
  if (!controller_.GetCurrentParams(&current, &level)) return PELAM_OK;
  if (fresh || rate_changed) {
    base_record_ = current;
    generator_.SetBaseParams(&base_record_);
  }
  EncodeParamRecord generated;
  const bool regenerated = generator_.Generate(&generated);
  // A new parameter set goes to both the encoder and the priority map, which must describe the
  // same layers. The set with the recording layer is used when the generator has one, otherwise
  // the base set.
  if (regenerated || fresh || !have_params_) {
    const EncodeParamRecord* recording = generator_.GetRecordParams();
    in_use_ = recording != nullptr ? *recording : base_record_;
    encoder_.SetParams(in_use_);
    have_params_ = true;
    uint8_t keys[kEncodeMaxLayers] = {};
    generator_.TakeKeyFrameRequests(keys);
    for (uint8_t i = 0; i < kEncodeMaxLayers; ++i) {
      if (keys[i] != 0) encoder_.RequestKeyFrame(i);
    }
    map_.SetParams(in_use_);
  } else if (rate_changed) {
    const EncodeParamRecord* recording = generator_.GetRecordParams();
    in_use_ = recording != nullptr ? *recording : base_record_;
    encoder_.SetFrameRates(in_use_);
    map_.SetRates(in_use_);
  }

  // A forced key frame covers all layers. Receiver requests are not looked at on such a frame and
  // stay in their slots until the next one.
  if (key_frame_) {
    encoder_.RequestKeyFrameAll();
    key_frame_ = false;
  } else {
    for (ReceiverRequest& r : requests_) {
      if (r.pending == 0) continue;
      const int32_t layer = map_.ReceiverKeyLayer(r.width, r.height);
      // A negative layer means that no layer fits this receiver's size. The slot is freed in
      // either case.
      if (layer >= 0) encoder_.RequestKeyFrame(static_cast<uint8_t>(layer));
      r = {};
    }
  }

  uint32_t count = 0;
  const uint8_t* data[kEncMaxLayers] = {};
  uint32_t lengths[kEncMaxLayers] = {};
  EncodedLayerInfo desc[kEncMaxLayers];
  // A steady clock is used so that a change of the system time cannot distort the encoding time
  // given to the controller.
  const auto before = std::chrono::steady_clock::now();
  if (!encoder_.Encode(frame, &count, data, lengths, desc)) return PELAM_E_FAIL;
  const uint32_t encode_ms = static_cast<uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - before).count());
  const int32_t top = in_use_.common.spatial_layer_num - 1;
  const uint32_t top_width = top >= 0 ? static_cast<uint32_t>(in_use_.layers[top].target_width) : 0;
  const uint32_t top_height = top >= 0 ? static_cast<uint32_t>(in_use_.layers[top].target_height) : 0;
  codec_info_.AddFrameInfo(CodecFrameInfo{1, 0, 0, top_width, encode_ms, top_width}, top_height);
  controller_.OnEncodeTime(encode_ms);
  for (uint32_t i = 0; i < count; ++i) {
    // The controller is told about the top layer alone; reports of the lower layers are passed
    // over.
    if (desc[i].spatial_layer != top) continue;
    // The codec's frame information: may it enter, may it leave the reduced mode, is the top
    // layer reduced now.
    uint32_t words[3];
    std::memcpy(words, desc[i].codec_info, sizeof words);
    controller_.SetEncoderReport(words[0] != 0, words[1] != 0, words[2] != 0);
  }

  // The RTP time of the capture time, strictly increasing.
  uint32_t t = captureMs;
  // The signed difference also works when the millisecond counter wraps: from 0xFFFFFFFF to 5 is a
  // step of 6. A repeated or older time moves on by 1, so a second frame at 1000 is sent as 1001.
  if (have_capture_ && static_cast<int32_t>(t - last_capture_) <= 0) t = last_capture_ + 1;
  last_capture_ = t;
  have_capture_ = true;
  // Video RTP time runs at 90 kHz, which is 90 ticks per millisecond. The arithmetic wraps at 32
  // bits, as RTP timestamps do. All layers of the frame share this value.
  const uint32_t timestamp = (timestamp_base_ + t) * 90u;
  clock_.Update(timestamp, now);
  // Comes after the clock update, so the report maps time with this frame's timestamp. It comes
  // before the layers are sent, so its counters end with the previous frame.
  MaybeSendReport(now);

  bool congestion = false;
  EncodedLayerInfo qp_records[kEncMaxLayers];
  uint32_t qp_count = 0;
  HRESULT result = PELAM_OK;
  for (uint32_t i = 0; i < count; ++i) {
    const EncodedLayerInfo& d = desc[i];
    const bool is_top = generator_.IsTopLayer(d.spatial_layer);
    if (is_top) {
      ++frames_encoded_;
      top_width_ = top_width;
      top_height_ = top_height;
      // The observer gets the layer before encryption and before the budget decides, so it also
      // sees layers that are dropped afterwards.
      if (observer_ != nullptr) {
        uint64_t ntp = 0;
        uint32_t rtp = 0;
        const bool known = clock_.MapPair(now, &ntp, &rtp);
        const BitstreamFrameInfo bi{top_width, top_height, d.frame_number, d.spatial_layer, d.key_frame,
                                    d.ref_flag_b, top_width, top_height};
        observer_->OnBitstream(data[i], lengths[i], static_cast<uint32_t>(rotation) * 90u, 0, known ? 1 : 0,
                               known ? ntp_time_to_ms(ntp) : 0, &bi);
      }
    }
    // Recording layers are not sent, and they are left out of the QP feedback too.
    if (generator_.IsRecordLayer(d.spatial_layer)) continue;
    qp_records[qp_count++] = d;
    bool sent = false;
    result = SendLayer(data[i], lengths[i], d, timestamp, rotation, now, &congestion, &sent);
    // A failed layer ends the sending for this frame, but the feedback below still runs for what
    // was done up to then.
    if (result != PELAM_OK) break;
    if (is_top && sent) ++frames_sent_;
  }

  // However many layers ran over the budget, the controller hears of congestion once per frame at
  // most, and then not again for 501 ms. The first frame is exempt from the wait, as there is no
  // earlier signal to measure from.
  if (congestion && (first_frame_ || last_congestion_.Age(now) >= kCongestionInterval)) {
    controller_.OnCongestion();
    last_congestion_.Mark(now);
    ++congestion_signals_;
  }
  if (first_frame_) {
    last_delivery_report_.Mark(now);
  } else if (last_delivery_report_.Age(now) >= kDeliveryInterval && offered_ != 0) {
    controller_.AddDeliveryReport(offered_, delivered_, fec_bytes_, last_delivery_report_.Age(now), true);
    offered_ = delivered_ = fec_bytes_ = 0;
    last_delivery_report_.Mark(now);
  }
  if (qp_count != 0) controller_.OnLayerQp(qp_records, qp_count);
  first_frame_ = false;
  return result;
}

void CVideoSendChannel::MaybeSendReport(uint32_t now) {
  if (!clock_.IsValid()) return;
  // The first report goes out as soon as the clock is valid. After that the age must exceed 5000
  // ms, so 5000 is still too early and 5001 is enough.
  if (last_report_.set && last_report_.Age(now) <= kReportInterval) return;
  RtcpSenderInfo info{};
  if (!clock_.MapPair(now, &info.ntp, &info.rtp)) return;
  info.packets = report_packets_;
  info.octets = report_octets_;
  uint8_t packet[kReportCapacity];
  uint32_t size = 0;
  if (!RtcpWriteSR(ssrc_, &size, packet, sizeof packet, &info, nullptr, 0)) return;
  session_->SendRtcp(ssrc_, packet, size);
  // Marked only when a report was written, so a failure above is tried again with the next frame.
  last_report_.Mark(now);
  last_report_info_ = info;
}

// Measures all units first, sizes the buffer once, and then encrypts into it. On success units_
// points into crypt_ and no longer into the encoder's output, so crypt_ must not be resized or
// freed until the units are packetized. The encoder's own data is not changed.
HRESULT CVideoSendChannel::EncryptUnits(uint8_t* code) {
  // The NAL headers stay in clear: the receivers' depacketisers read them. Each unit is
  // encrypted on its own, so the units keep their bounds in the packets.
  const uint8_t mode = 1;
  uint64_t total = 0;
  std::vector<uint32_t> measured(units_.size(), 0);
  for (size_t u = 0; u < units_.size(); ++u) {
    const VideoNalUnit& unit = units_[u];
    if (unit.length > 1 && filter_->Measure(mode, unit.data + 1, unit.length - 1, &measured[u]) != PELAM_OK) {
      return PELAM_E_FAIL;
    }
    // The 1 is the clear header byte. A unit of 101 bytes whose body measures 116 takes 117. The
    // sum is kept in 64 bits so that the range test below can catch an overflow.
    total += uint64_t{unit.length > 1 ? measured[u] : 0} + 1;
  }
  if (total > UINT32_MAX || !crypt_.SetSize(static_cast<uint32_t>(total))) return PELAM_E_OUTOFMEMORY;
  uint8_t* w = crypt_.Data();
  for (size_t u = 0; u < units_.size(); ++u) {
    VideoNalUnit& unit = units_[u];
    w[0] = unit.data[0];
    uint32_t written = 0;
    if (unit.length > 1) {
      // Passes in the room available and gets back the bytes used. More than was measured would
      // run into the next unit's space, so it is treated as a failure.
      written = measured[u];
      if (filter_->Encrypt(mode, unit.data + 1, unit.length - 1, w + 1, &written) != PELAM_OK ||
          written > measured[u]) {
        return PELAM_E_FAIL;
      }
    }
    unit = {w, written + 1};
    // Steps on by the measured size even when less was written. The unit's own length holds the
    // written size, so the gap is not sent.
    w += measured[u] + 1;
  }
  *code = mode;
  return PELAM_OK;
}

// Sends or drops one encoded layer as a whole; the budget is asked once for all its packets. An
// empty layer or a dropped one returns PELAM_OK, and the caller tells them from a sent one by the
// sent flag.
HRESULT CVideoSendChannel::SendLayer(const uint8_t* data, uint32_t length, const EncodedLayerInfo& d,
                                     uint32_t timestamp, uint8_t rotation, uint32_t now, bool* congestion,
                                     bool* sent) {
  *sent = false;
  // The codec's access unit goes as its NAL units, each the payload of its own packets.
  SplitAccessUnit(data, length, &units_);
  if (units_.empty()) return PELAM_OK;
  uint8_t encryption = 0;
  bool has_body = false;  // a unit of its header alone has nothing to encrypt
  for (const VideoNalUnit& unit : units_) has_body = has_body || unit.length > 1;
  // In the reference mode, only layers with ref_flag_b set are encrypted; the others go out in
  // clear with encryption code 0.
  if (filter_ != nullptr && has_body && (encryption_ == kVideoEncryptAll ||
                             (encryption_ == kVideoEncryptReference && d.ref_flag_b != 0))) {
    const HRESULT hr = EncryptUnits(&encryption);
    if (hr != PELAM_OK) return hr;
  }

  const int32_t layer_bitrate = d.spatial_layer < kEncodeMaxLayers ? in_use_.layers[d.spatial_layer].bitrate : 0;
  const bool high_rate = layer_bitrate >= kHighRateLayer;
  controller_.SetHighRateLayer(high_rate);
  const uint8_t fec_level = FecLayerPriority(d.temporal_count, d.temporal_layer, high_rate);
  // 255 is the answer for a layer that gets no FEC level.
  const bool has_fec_level = fec_level != 255;

  uint8_t nibbles[LayerPriorityMap::kMaxReceivers] = {};
  const uint32_t receivers = map_.Lookup(d.spatial_layer, d.temporal_layer, nibbles);
  uint8_t priority = kPriorityNotNeeded;
  const bool has_priority = map_.Priority(d.spatial_layer, d.temporal_layer, &priority);

  // After a loss-free run of more than 60000 ms protection stops, which saves the parity bytes.
  // The first report with loss clears the mark and brings it back.
  const bool loss_free_long = no_loss_since_.set && no_loss_since_.Age(now) > kNoLossFecOff;
  const bool protect = has_fec_level && fec_on_ != 0 && !loss_free_long;

  VideoPacketFrame pf;
  pf.timestamp = timestamp;
  pf.layer = d.spatial_layer;
  pf.key_frame = d.key_frame;
  pf.ref_flag_b = d.ref_flag_b;
  pf.ltr = d.ltr_marked;
  pf.frame_number = d.frame_number;
  pf.ltr_number = d.ltr_number;
  pf.has_fec_level = has_fec_level;
  pf.fec_level = has_fec_level ? fec_level : 0;
  pf.protect = protect;
  pf.encryption = encryption;
  pf.rotation = rotation;
  pf.priorities = nibbles;
  pf.priority_count = receivers;

  std::vector<CSimpleBuffer*> packets;
  // The list owns one reference to each buffer. Each way out from here on has to call this, or
  // buffers would be lost to the pool.
  const auto release = [&packets] {
    for (CSimpleBuffer* b : packets) b->Release();
  };
  if (!packetizer_.Packetize(units_.data(), static_cast<uint32_t>(units_.size()), pf, &pool_, &packets) ||
      packets.empty()) {
    release();
    return PELAM_E_OUTOFMEMORY;
  }
  bool fec_built = false;
  if (protect) {
    uint32_t parity_bytes = 0;
    fec_built = fec_.Build(packets, 0, controller_.TemporalFecByte(d.temporal_layer), &pool_, &packets, &parity_bytes);
    fec_bytes_ += parity_bytes;
  }
  controller_.SetFecActive(fec_built);

  uint32_t bytes = 0;
  // Counted after the FEC step, so the budget is charged for the list as that step left it.
  for (CSimpleBuffer* b : packets) bytes += b->Length();
  offered_ += bytes;
  // A layer without a priority is not charged and is always sent.
  const int verdict = has_priority ? budget_.Charge(now, bytes, priority, false) : 0;
  // A layer with ref_flag_b set is sent even over the budget, because later frames may depend on
  // it. That is the case that signals congestion; dropping another layer raises no signal.
  if (verdict == 0 || d.ref_flag_b != 0) {
    for (size_t i = 0; i < packets.size(); ++i) {
      const uint8_t* p = packets[i]->Data();
      const uint32_t n = packets[i]->Length();
      session_->SendRtp(ssrc_, p, n);
      ++report_packets_;
      // Sender reports count payload octets without the RTP header: a packet of 1200 bytes whose
      // payload starts at 12 adds 1188.
      report_octets_ += n - RtpGetPayloadOffset(p);
    }
    sent_total_ += bytes;
    delivered_ += bytes;
    CountLayerBytes(d.spatial_layer, d.temporal_layer, bytes, now);
    *sent = true;
    if (verdict != 0) *congestion = true;
  } else {
    dropped_total_ += bytes;
    ++frames_dropped_;
  }
  release();
  return PELAM_OK;
}

// Collects bytes per layer in windows that start with the first send and turn over only when a
// later send finds the window at least 1000 ms old. With a window begun at 0, a send at 1500 moves
// the sums to the last second, while one at 2000 clears them.
void CVideoSendChannel::CountLayerBytes(uint32_t layer, uint32_t temporal, uint32_t bytes, uint32_t now) {
  if (!layer_second_.set) layer_second_.Mark(now);
  if (layer_second_.Age(now) >= 1000) {
    // A gap of more than a second leaves nothing to report for the second before.
    if (layer_second_.Age(now) >= 2000) {
      std::memset(layer_bytes_last_, 0, sizeof layer_bytes_last_);
    } else {
      std::memcpy(layer_bytes_last_, layer_bytes_, sizeof layer_bytes_);
    }
    std::memset(layer_bytes_, 0, sizeof layer_bytes_);
    layer_second_.Mark(now);
  }
  if (layer < kEncodeMaxLayers && temporal < 4) layer_bytes_[layer][temporal] += bytes;
}

uint32_t CVideoSendChannel::LayerBytesLastSecond(uint32_t layer, uint32_t temporal) {
  Guard g(lock_);
  return layer < kEncodeMaxLayers && temporal < 4 ? layer_bytes_last_[layer][temporal] : 0;
}

// ---- the interface ----

HRESULT CVideoSendChannel::Lock() {
  lock_.lock();
  return PELAM_OK;
}

HRESULT CVideoSendChannel::Unlock() {
  lock_.unlock();
  return PELAM_OK;
}

HRESULT CVideoSendChannel::SetEncryption(uint32_t mode, IBitstreamEncryptionFilter* filter) {
  if (mode > kVideoEncryptReference || (mode != kVideoEncryptNone && filter == nullptr)) return PELAM_E_INVALIDARG;
  Guard g(lock_);
  encryption_ = mode;
  // Switching encryption off also forgets the filter and frees the buffer. lock_ ensures that no
  // frame is using either at that moment.
  filter_ = mode != kVideoEncryptNone ? filter : nullptr;
  if (mode == kVideoEncryptNone) crypt_.Free();
  return PELAM_OK;
}

HRESULT CVideoSendChannel::SetBitstreamObserver(IBitstreamObserver_RealTime* observer) {
  Guard g(lock_);
  observer_ = observer;
  return PELAM_OK;
}

HRESULT CVideoSendChannel::SetFec(uint32_t enable, uint32_t payloadType) {
  // The RTP payload type has 7 bits, so 127 is the highest value.
  if (payloadType >= 128) return PELAM_E_INVALIDARG;
  Guard g(lock_);
  fec_on_ = enable != 0 ? 1 : 0;
  fec_.SetPayloadType(static_cast<uint8_t>(payloadType));
  return PELAM_OK;
}

HRESULT CVideoSendChannel::GetFec(uint32_t* enable, uint8_t* payloadType) {
  Guard g(lock_);
  if (enable != nullptr) *enable = fec_on_;
  if (payloadType != nullptr) *payloadType = fec_.PayloadType();
  return PELAM_OK;
}

HRESULT CVideoSendChannel::SetNtpReference(uint32_t low, uint32_t high) {
  // Joins the halves into one 64-bit NTP time and pairs it with the local time of this call, so a
  // delay in the queue does not skew the clock base.
  return QueueValue(kCmdNtpReference, NtpArgs{static_cast<uint64_t>(high) << 32 | low, Now()});
}

HRESULT CVideoSendChannel::ForceKeyFrame() { return Queue(kCmdForceKey, nullptr, 0); }

HRESULT CVideoSendChannel::RequestReceiverKeyFrame(int32_t width, int32_t height) {
  return QueueValue(kCmdReceiverKey, SizeArgs{width, height});
}

HRESULT CVideoSendChannel::OnRecoveryMessage(const uint8_t* message, uint32_t length) {
  // Apply checks the size again but ignores a wrong one silently, so this is where the caller
  // learns of it.
  if (message == nullptr || length != kVideoRequestSize) return PELAM_E_FAIL;
  return Queue(kCmdRecovery, message, length);
}

HRESULT CVideoSendChannel::SetCpuReport(const CpuReport* report) {
  if (!ValidCpuReport(report)) return PELAM_E_INVALIDARG;
  return QueueValue(kCmdCpuReport, *report);
}

HRESULT CVideoSendChannel::SetBandwidth(uint32_t bps, uint16_t loss) {
  return QueueValue(kCmdBandwidth, BandwidthArgs{bps, loss, Now()});
}

HRESULT CVideoSendChannel::SetRoundTripTime(uint32_t ms) { return QueueValue(kCmdRoundTrip, ms); }

HRESULT CVideoSendChannel::RequestFecLevel(uint32_t loss) {
  return QueueValue(kCmdFecRequest, TimedValue{loss, Now()});
}

HRESULT CVideoSendChannel::SetSecondBandwidth(uint32_t bps, uint16_t loss) {
  return QueueValue(kCmdSecondBandwidth, BandwidthArgs{bps, loss, 0});
}

HRESULT CVideoSendChannel::OnTransportReport(uint32_t congestion, uint32_t offered, uint32_t delivered,
                                             uint32_t overhead, uint32_t intervalMs) {
  return QueueValue(kCmdTransportReport, TransportArgs{congestion, offered, delivered, overhead, intervalMs});
}

HRESULT CVideoSendChannel::SetHdBitrateLimit(uint32_t bps) { return QueueValue(kCmdHdLimit, bps); }

HRESULT CVideoSendChannel::SetRateMode(uint32_t mode, uint32_t n) {
  return QueueValue(kCmdRateMode, RateModeArgs{mode, n});
}

HRESULT CVideoSendChannel::GetStatistics(uint64_t* sent, uint64_t* dropped) {
  Guard g(lock_);
  if (sent != nullptr) *sent = sent_total_;
  if (dropped != nullptr) *dropped = dropped_total_;
  return PELAM_OK;
}

HRESULT CVideoSendChannel::GetFrameStatistics(VideoSendFrameStats* out) {
  if (out == nullptr) return PELAM_E_INVALIDARG;
  Guard g(lock_);
  out->source_width = source_width_;
  out->source_height = source_height_;
  out->top_width = top_width_;
  out->top_height = top_height_;
  out->frames_encoded = frames_encoded_;
  out->frames_sent = frames_sent_;
  out->report_ntp = last_report_info_.ntp;
  out->report_rtp = last_report_info_.rtp;
  out->report_packets = last_report_info_.packets;
  out->report_octets = last_report_info_.octets;
  return PELAM_OK;
}

HRESULT CVideoSendChannel::SetLevels(const EncodeLevel* table, uint32_t count, const EncodeSessionSettings* settings) {
  if (table == nullptr || settings == nullptr) return PELAM_E_INVALIDARG;
  // Bounds the memory that one call can ask for.
  if (count > 4096) return PELAM_E_INVALIDARG;
  std::vector<uint8_t> block;
  try {
    block.resize(sizeof(EncodeSessionSettings) + size_t(count) * sizeof(EncodeLevel));
  } catch (const std::bad_alloc&) {
    return PELAM_E_OUTOFMEMORY;
  }
  std::memcpy(block.data(), settings, sizeof(EncodeSessionSettings));
  if (count != 0) std::memcpy(block.data() + sizeof(EncodeSessionSettings), table, count * sizeof(EncodeLevel));
  return Queue(kCmdLevels, block.data(), block.size());
}

HRESULT CVideoSendChannel::SetMaxLevel(uint32_t index) { return QueueValue(kCmdMaxLevel, index); }

HRESULT CVideoSendChannel::SetReceivers(const VideoReceiverInfo* receivers, uint32_t count) {
  if (receivers == nullptr && count != 0) return PELAM_E_INVALIDARG;
  // Counts outside 1..8 are ignored when applied; nothing past the ninth record is read.
  const uint32_t copied = count <= LayerPriorityMap::kMaxReceivers ? count : LayerPriorityMap::kMaxReceivers + 1;
  std::vector<VideoReceiverInfo> list(copied);
  for (uint32_t i = 0; i < copied && i < count; ++i) list[i] = receivers[i];
  return Queue(kCmdReceivers, list.data(), list.size() * sizeof(VideoReceiverInfo));
}

HRESULT CVideoSendChannel::GetCurrentEncoding(int32_t* level, uint32_t* width, uint32_t* height, float* frameRate,
                                              uint32_t* bitrate) {
  Guard g(lock_);
  // Reads the set the encoder is using, which includes the recording layer when there is one. It
  // fails until the first frame has chosen parameters. Each output pointer may be null.
  const int32_t top = in_use_.common.spatial_layer_num - 1;
  if (!have_params_ || top < 0 || top >= kEncodeMaxLayers) return PELAM_E_FAIL;
  const hvqEncSpatialParam& l = in_use_.layers[top];
  if (level != nullptr) *level = controller_.CurrentLevel();
  if (width != nullptr) *width = static_cast<uint32_t>(l.target_width);
  if (height != nullptr) *height = static_cast<uint32_t>(l.target_height);
  if (frameRate != nullptr) *frameRate = l.frame_rate;
  if (bitrate != nullptr) *bitrate = static_cast<uint32_t>(l.bitrate);
  return PELAM_OK;
}

HRESULT CVideoSendChannel::SetComplexitySwitchA(uint8_t on) { return QueueValue(kCmdSwitchA, on); }
HRESULT CVideoSendChannel::SetComplexitySwitchB(uint8_t on) { return QueueValue(kCmdSwitchB, on); }

HRESULT CVideoSendChannel::SetLayerOverride(const uint8_t* list, uint32_t count) {
  if (list == nullptr && count != 0) return PELAM_E_INVALIDARG;
  // Lists longer than 5 are ignored when applied; nothing past the sixth entry is read.
  const uint32_t copied = count <= LayerPriorityMap::kMaxOverrides ? count : LayerPriorityMap::kMaxOverrides + 1;
  return Queue(kCmdOverride, list, copied);
}

HRESULT CVideoSendChannel::SetHdFeature(uint8_t on) { return QueueValue(kCmdHdFeature, on); }
HRESULT CVideoSendChannel::SetResolutionFloor(int32_t code) { return QueueValue(kCmdResolutionFloor, code); }
HRESULT CVideoSendChannel::SetControllerOption(uint8_t on) { return QueueValue(kCmdControllerOption, on); }
HRESULT CVideoSendChannel::SetRecording(uint8_t on) { return QueueValue(kCmdRecording, on); }
HRESULT CVideoSendChannel::SetCpuMarkStyle(uint8_t on) { return QueueValue(kCmdMarkStyle, on); }
HRESULT CVideoSendChannel::SetCpuResolutionFeature(uint8_t on) { return QueueValue(kCmdCpuResFeature, on); }

HRESULT CVideoSendChannel::GetControllerStatus(EncodeStatus* out) {
  if (out == nullptr) return PELAM_E_INVALIDARG;
  Guard g(lock_);
  controller_.GetStatus(out);
  return PELAM_OK;
}

HRESULT CVideoSendChannel::SetFecOption(uint8_t count) { return QueueValue(kCmdFecOption, count); }

HRESULT CVideoSendChannel::GetCodecInfo(CodecSummary* out) {
  if (out == nullptr) return PELAM_E_INVALIDARG;
  Guard g(lock_);
  codec_info_.Summarize(out);
  return PELAM_OK;
}

// ---- test hooks ----

uint32_t CVideoSendChannel::CongestionSignalsForTesting() {
  Guard g(lock_);
  return congestion_signals_;
}
uint32_t CVideoSendChannel::FramesDroppedForTesting() {
  Guard g(lock_);
  return frames_dropped_;
}
uint8_t CVideoSendChannel::FecLevelForTesting() {
  Guard g(lock_);
  return fec_.Level();
}
HRESULT CVideoSendChannel::LastResultForTesting() { return thread_.LastResult(); }
uint32_t CVideoSendChannel::FramesProcessedForTesting() { return thread_.FramesProcessed(); }
uint32_t CVideoSendChannel::PendingReceiverRequestsForTesting() {
  Guard g(lock_);
  uint32_t n = 0;
  // Counts the slots in use, as pending is 1 in a taken slot and 0 in a free one. Requests still
  // in the command queue are not included.
  for (const ReceiverRequest& r : requests_) n += r.pending;
  return n;
}
bool CVideoSendChannel::IdleForTesting() { return thread_.Idle(); }

// ---- creation ----

HRESULT CreateVideoSendChannel(uint32_t ssrc, uint8_t streamByte, uint32_t usage, IVideoSendEventSink* events,
                               CVideoSession* session, IVideoSendChannel** out) {
  return CreateSendChannel<CVideoSendChannel>(out, ssrc, streamByte, usage, events, session);
}

}  // namespace Pelam
