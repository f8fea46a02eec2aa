// The second-generation video send channel (the class is declared in video_send_channels.h).
#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

#include "media/engine/engine_services.h"
#include "media/send/video_send_channels.h"
#include "platform/clock/clock.h"

namespace Pelam {
namespace {

using Guard = std::lock_guard<plat::sync::critical_section>;

constexpr uint32_t kFlagContent = 1u << 0;
constexpr uint32_t kFlagUnchanged = 1u << 1;
constexpr uint32_t kFlagKeyFrame = 1u << 2;
constexpr uint32_t kKeyRequestGap = 500;   // RequestKeyFrame acts at most once in this many ms
constexpr uint32_t kReportPeriod = 1001;   // delivery reports to the parameters
constexpr uint32_t kContentStepGap = 501;  // content congestion steps
constexpr float kContentDefaultRate = 5.0f;

// A replaced frame's key-frame wish survives; "unchanged" only when both were.
void CarryFlags(const VideoFrameExtraInfo& older, VideoFrameExtraInfo* info) {
  // A frame with flags 4 replaced by one with flags 2 leaves flags 4: the key-frame wish is
  // carried over, and "unchanged" is cleared because the skipped picture may have held a change
  // that was never encoded.
  info->flags |= older.flags & kFlagKeyFrame;
  if ((older.flags & kFlagUnchanged) == 0) info->flags &= ~kFlagUnchanged;
}

// The setters' shape: the change under the interface lock.
template <class Change>
HRESULT UnderLock(plat::sync::critical_section& lock, Change change) {
  // Setters built on this report success whatever the change does, so arguments that can be
  // refused are checked before the call.
  Guard g(lock);
  change();
  return PELAM_OK;
}

}  // namespace

// Appends one NAL unit to `out` as a single packet or as FU-A fragments (RFC 6184) and advances
// *sequence by one per packet. On failure both are as they were before the call.
bool PacketizeNal2(const uint8_t* nal, uint32_t length, uint32_t ssrc, uint8_t payload_type, uint32_t timestamp,
                   bool last_unit, uint16_t* sequence, CSimpleBufferPoolBase* pool, std::vector<CSimpleBuffer*>* out) {
  if (nal == nullptr || length == 0 || sequence == nullptr || pool == nullptr || out == nullptr) return false;
  uint32_t n = (length + kVideo2PacketSize - 1) / kVideo2PacketSize;
  // The fragments share the length - 1 bytes after the NAL header, so there can be no more of them
  // than that without one going out empty.
  if (n > 1 && n > length - 1) n = length - 1;
  const size_t first_new = out->size();
  // Kept so that a unit that fails half-way does not use up sequence numbers, which a receiver
  // would count as lost packets.
  const uint16_t first_sequence = *sequence;
  const auto fail = [&] {
    for (size_t i = first_new; i < out->size(); ++i) (*out)[i]->Release();
    out->resize(first_new);
    *sequence = first_sequence;
    return false;
  };
  const uint32_t fragment_total = length - 1;
  uint32_t offset = 1;
  for (uint32_t i = 0; i < n; ++i) {
    // The remainder goes to the first fragments, one byte each: 2500 bytes in 3 parts become 834,
    // 833 and 833.
    const uint32_t part = n == 1 ? 0 : fragment_total / n + (i < fragment_total % n ? 1 : 0);
    // The 2 extra bytes are the FU indicator and the FU header.
    const uint32_t payload_length = n == 1 ? length : part + 2;
    RtpHeaderTemplate h{};
    h.timestamp = timestamp;
    h.ssrc = ssrc;
    // The RTP marker ends a picture, so it is set on the last packet of the last unit alone.
    // Payload type 96 gives 193 there and 192 elsewhere.
    h.markerAndType = static_cast<uint8_t>((payload_type << 1) | (last_unit && i + 1 == n ? 1 : 0));
    h.sequence = *sequence;
    CSimpleBuffer* buffer = pool->Alloc(kVideoPacketBuffer);
    if (buffer == nullptr) return fail();
    // Pushed before it is filled, so that fail() also releases this buffer if writing the header
    // fails.
    out->push_back(buffer);
    uint8_t* packet = buffer->Data();
    uint32_t total = 0;
    if (!RtpWriteHeader(packet, &h, kVideoPacketBuffer, nullptr, nullptr, payload_length, &total) ||
        !buffer->SetLength(total)) {
      return fail();
    }
    uint8_t* payload = packet + (total - payload_length);
    if (n == 1) {
      std::memcpy(payload, nal, length);
    } else {
      // The indicator keeps the unit's top three bits with type 28, and the FU header carries its
      // real type with start and end bits. A unit beginning 0x65 gives 0x7C, then 0x85 on the
      // first fragment, 0x05 in the middle and 0x45 on the last.
      payload[0] = static_cast<uint8_t>((nal[0] & 0xE0) | 28);
      payload[1] = static_cast<uint8_t>((i == 0 ? 0x80 : 0) | (i + 1 == n ? 0x40 : 0) | (nal[0] & 0x1F));
      std::memcpy(payload + 2, nal + offset, part);
      offset += part;
    }
    ++*sequence;
  }
  return true;
}

CVideoSendChannel2::~CVideoSendChannel2() { Stop(); }

HRESULT CVideoSendChannel2::QueryInterface(REFIID iid, void** ppv) {
  return QuerySendChannel<IVideoSendChannel2>(this, iid, ppv);
}

// The encoders are opened and the parameters reset before the thread starts, since the thread uses
// them. The session learns of the channel last, once everything has succeeded. A false return
// leaves started_ false, and the destructor's Stop closes what was opened.
bool CVideoSendChannel2::Start(uint32_t ssrc, uint8_t payloadType, uint32_t usage, IVideoSendEventSink* events,
                               IVideoSession2Obj* session) {
  if (session == nullptr || payloadType >= 128) return false;
  session_ = session;
  events_ = events;
  ssrc_ = ssrc;
  payload_type_ = payloadType;
  if (!video_encoder_.Open(usage, this) || !content_encoder_.Init(usage, this)) return false;
  first_sequence_ = sequence_ = static_cast<uint16_t>(SendRandomWord());
  timestamp_base_ = SendRandomWord();
  video_params_.Reset(usage);
  content_params_.Reset(usage);
  // These rates are placeholders until FollowBitrates replaces them, at the latest when the first
  // frame enters a mode.
  video_budget_.SetRate(512000);
  content_budget_.SetRate(512000);
  content_budget_.SetFactor(3.0f);
  clock_.SetVideoRate();
  if (!thread_.Start(this, "video send 2")) return false;
  started_ = true;
  session_->SetSendChannel(this);
  return true;
}

void CVideoSendChannel2::Stop() {
  // The thread stops first, so no frame is being encoded while the encoders close.
  thread_.Stop();
  // started_ limits this to a channel that was handed to the session, and to once when Stop runs
  // again from the destructor.
  if (started_ && session_ != nullptr) session_->ClearSendChannel();
  started_ = false;
  video_encoder_.Close();
  content_encoder_.Uninit();
}

uint32_t CVideoSendChannel2::Now() {
  // The session's clock is preferred, and the platform tick stands in when there is none. Every
  // time the channel compares with another comes from here, except the capture times passed in
  // with the frames.
  IClock** clock = session_ != nullptr ? session_->GetClock() : nullptr;
  return clock != nullptr && *clock != nullptr ? (*clock)->GetTime() : plat::clock::tick32_ms();
}

void CVideoSendChannel2::OnEncoderEvent(const char* text, int32_t length) {
  if (events_ != nullptr) events_->OnEncoderEvent(text, length);
}

// Runs on the caller's side: it checks the frame and leaves it with the thread, so PELAM_OK means
// accepted, not encoded or sent. Later failures come out of EncodePending.
HRESULT CVideoSendChannel2::Receive(IVideoFrame* frame, uint32_t timeMs, const VideoFrameExtraInfo* extra) {
  VideoFormat f;
  if (CheckSendFrame(frame, &f) != PELAM_OK) return PELAM_E_INVALIDARG;
  const VideoFrameExtraInfo info{extra != nullptr ? extra->frameRate : kDefaultFrameRate,
                                 extra != nullptr ? extra->flags : 0};
  // The content encoder reads planar 4:2:0 only.
  if ((info.flags & kFlagContent) != 0 && f.format != 1) return PELAM_E_INVALIDARG;
  thread_.Offer(frame, timeMs, info, CarryFlags);
  return PELAM_OK;
}

HRESULT CVideoSendChannel2::EncodePending(IVideoFrame* frame, uint32_t timeMs, const VideoFrameExtraInfo& info) {
  // RequestKeyFrame takes lock_ itself, so it is called before the guard below. It addresses the
  // encoder of the mode still in force. If this frame switches modes, EnterMode asks the new
  // encoder for its own key frame.
  if ((info.flags & kFlagKeyFrame) != 0) RequestKeyFrame();
  Guard g(lock_);
  return (info.flags & kFlagContent) != 0 ? ContentFrame(frame, timeMs, info.flags)
                                          : VideoFrame(frame, timeMs, info.flags, info.frameRate);
}

void CVideoSendChannel2::AfterPending() { session_->SendPeriodicRtcp(); }

// Stores a rate and returns true when it lies more than 5% from the stored one. With 30 stored, 29
// is ignored and 32 is taken. The comparison is with the stored rate, not the last reading, so a
// slow drift is still noticed once it adds up. A negative stored value means none yet, and any
// rate is taken.
bool CVideoSendChannel2::RateRule(float rate, float* stored) {
  if (*stored >= 0.0f && rate >= 0.95f * *stored && rate <= 1.05f * *stored) return false;
  *stored = rate;
  return true;
}

void CVideoSendChannel2::EnterMode(uint32_t mode) {
  // Frames of the same mode pass straight through. A switch resets metering, budgets and the
  // report period, but not sequence numbers, timestamps or packet counts, because both modes send
  // on one RTP stream.
  if (mode_ == mode) return;
  mode_ = mode;
  meter_ = CFrameRateMeter{};
  second_meter_ = CFrameRateMeter{};
  // With -1 as the rate and 0 as the size, the next frame counts as changed and passes its format
  // to the parameters.
  rate_ = second_rate_ = -1.0f;
  source_width_ = source_height_ = 0;
  offered_ = delivered_ = 0;
  period_start_ = {};
  first_of_mode_ = true;
  // Fresh budgets have lost their rates and the content factor, so FollowBitrates must come after
  // these two lines.
  video_budget_ = SendBudget{};
  content_budget_ = SendBudget{};
  FollowBitrates();
  // The receiver switches streams: the new one starts with a key frame on every layer.
  if (mode == 1) {
    video_encoder_.RequestKeyFrameAll();
  } else {
    content_encoder_.RequestKeyFrame();
  }
}

// Copies the parameters' bitrates into the budgets. It is needed after each change that can move a
// bitrate, or the budget would go on measuring against the old one.
void CVideoSendChannel2::FollowBitrates() {
  video_budget_.SetRate(video_params_.GetBitrate());
  content_budget_.SetRate(content_params_.Bitrate());
  content_budget_.SetFactor(3.0f);
}

uint32_t CVideoSendChannel2::Timestamp(uint32_t captureMs) {
  uint32_t t = captureMs;
  // Two pictures must not share a timestamp, so a capture time that repeats or goes back becomes
  // the last one plus 1 ms: 1000 after 1000 becomes 1001. The signed difference keeps this right
  // when the 32-bit clock wraps.
  if (have_capture_ && static_cast<int32_t>(t - last_capture_) <= 0) t = last_capture_ + 1;
  last_capture_ = t;
  have_capture_ = true;
  // Milliseconds become ticks of the 90 kHz video clock, so 33 ms are 2970 ticks. Unsigned
  // wrap-around is intended.
  return (timestamp_base_ + t) * 90u;
}

bool CVideoSendChannel2::PeriodOver(uint32_t now) {
  // The first sent frame of a mode just starts the period. Its bytes stay in offered_ and count
  // towards the first report.
  if (first_of_mode_) {
    period_start_.Mark(now);
    first_of_mode_ = false;
    return false;
  }
  // A period ends with the first sent frame at least 1001 ms after its start. The test on offered_
  // keeps an empty period from being reported.
  return period_start_.Age(now) >= kReportPeriod && offered_ != 0;
}

void CVideoSendChannel2::NextPeriod(uint32_t now) {
  offered_ = delivered_ = 0;
  period_start_.Mark(now);
}

// Sends one encoded picture and returns in *bytes the size of its packets, headers included. All
// units are packetized before the first packet goes out, so a failure sends nothing of the
// picture.
HRESULT CVideoSendChannel2::SendUnits(const uint8_t* const* units, const uint32_t* lengths, uint32_t count,
                                      uint32_t timestamp, uint32_t now, uint32_t* bytes) {
  std::vector<CSimpleBuffer*> packets;
  const auto release = [&packets] {
    for (CSimpleBuffer* b : packets) b->Release();
  };
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* nal = units[i];
    uint32_t length = lengths[i];
    // The codec's items may keep the next start code's zero bytes at their end.
    while (length > 1 && nal[length - 1] == 0) --length;
    if (length == 0) continue;
    if (!PacketizeNal2(nal, length, ssrc_, payload_type_, timestamp, i + 1 == count, &sequence_, &pool_,
                       &packets)) {
      release();
      return PELAM_E_OUTOFMEMORY;
    }
  }
  if (packets.empty()) return PELAM_E_OUTOFMEMORY;
  uint32_t total = 0;
  for (CSimpleBuffer* b : packets) {
    session_->SendRtp(ssrc_, b->Data(), b->Length());
    total += b->Length();
  }
  {
    // report_lock_ covers the counters and the clock, which GetSenderInfo and SetNtpReference also
    // use. The packets were handed to the session before it is taken.
    Guard r(report_lock_);
    for (CSimpleBuffer* b : packets) {
      ++packets_;
      // The sender report's octet count leaves out RTP headers, unlike total above, which the
      // budget is charged with.
      octets_ += b->Length() - RtpGetPayloadOffset(b->Data());
    }
    clock_.Update(timestamp, now);
    RtcpSenderInfo info{};
    // Times and counts are stored together as one snapshot, so a sender report never pairs a new
    // time with old counts.
    if (clock_.IsValid() && clock_.MapPair(now, &info.ntp, &info.rtp)) {
      info.packets = packets_;
      info.octets = octets_;
      info_ = info;
      have_info_ = true;
    }
  }
  release();
  *bytes = total;
  return PELAM_OK;
}

HRESULT CVideoSendChannel2::VideoFrame(IVideoFrame* frame, uint32_t captureMs, uint32_t flags, float argRate) {
  EnterMode(1);
  // A zero bitrate drops the picture as a success, before the meters or the encoder see it.
  if (video_budget_.Rate() == 0) return PELAM_OK;
  const uint32_t now = Now();
  VideoFormat f{};
  PelamRect crop{};
  frame->GetFormat(&f);
  frame->GetRect(&crop);
  // The size of the crop, when there is one, is the source size for the parameters, so a new crop
  // counts as a format change.
  const bool cropped = crop.width > 0 && crop.height > 0;
  const uint32_t width = static_cast<uint32_t>(cropped ? crop.width : f.width);
  const uint32_t height = static_cast<uint32_t>(cropped ? crop.height : f.height);
  float rate = meter_.Update(now);
  // Until the meter has a rate, the one given with the frame is used.
  if (rate <= 0.0f) rate = argRate;
  const bool rate_changed = RateRule(rate, &rate_);
  bool second_changed = false;
  // The second meter sees just the pictures not marked unchanged, so it measures how often the
  // content changes rather than how often frames arrive.
  if ((flags & kFlagUnchanged) == 0) {
    float second = second_meter_.Update(now);
    if (second <= 0.0f) second = rate;
    second_changed = RateRule(second, &second_rate_);
  }
  const bool size_changed = width != source_width_ || height != source_height_;
  if (rate_changed || size_changed || second_changed) {
    source_width_ = width;
    source_height_ = height;
    video_params_.SetSourceFormat(width, height, rate_, second_rate_ > 0.0f ? second_rate_ : rate_);
  }
  EncodeParamRecord record;
  // A newly generated record reconfigures the encoder and the budgets. When nothing but a rate
  // moved, the lighter SetFrameRates is enough.
  if (video_params_.Generate(&record)) {
    video_record_ = record;
    have_video_record_ = true;
    video_encoder_.SetParams(video_record_);
    FollowBitrates();
  } else if ((rate_changed || second_changed) && have_video_record_ && video_params_.GetRecord(&record)) {
    video_record_ = record;
    video_encoder_.SetFrameRates(video_record_);
  }
  // Without a record there is nothing to encode with, and the picture is dropped as a success.
  if (!video_params_.GetRecord(&record)) return PELAM_OK;

  uint32_t count = 0;
  VideoNalLayer layers[kEncMaxLayers];
  if (!video_encoder_.Encode(frame, &count, layers)) return PELAM_E_FAIL;
  // An encoder that yields nothing is not an error. More than one layer is, since this channel
  // sends a single one.
  if (count == 0) return PELAM_OK;
  if (count > 1) return PELAM_E_FAIL;
  const uint32_t timestamp = Timestamp(captureMs);
  uint32_t bytes = 0;
  const HRESULT hr = SendUnits(layers[0].nal_data, layers[0].nal_lengths, layers[0].nal_count, timestamp, now, &bytes);
  if (hr != PELAM_OK) return hr;
  EncodedLayerInfo d;
  d.spatial_layer = layers[0].layer;
  d.key_frame = layers[0].key_frame;
  d.qp = layers[0].qp;
  video_params_.OnLayerQp(&d, 1);
  offered_ += bytes;
  // The packets have already gone out, so the budget holds nothing back. It splits what was
  // offered into what the rate could carry and what exceeded it, and that split drives the report
  // below.
  if (video_budget_.Charge(now, bytes, 0, false) == 0) delivered_ += bytes;
  if (PeriodOver(now)) {
    video_params_.AddDeliveryReport(offered_, delivered_, 0, period_start_.Age(now), true);
    // The controller stepped down for loss: what the bucket holds was measured at the old rate.
    CEncodeController& controller = video_params_.Controller();
    if (controller.LossState() == 1 && controller.ParametersChanged()) video_budget_.Empty();
    NextPeriod(now);
  }
  return PELAM_OK;
}

HRESULT CVideoSendChannel2::ContentFrame(IVideoFrame* frame, uint32_t captureMs, uint32_t flags) {
  EnterMode(2);
  const uint32_t now = Now();
  VideoFormat f{};
  PelamRect crop{};
  uint8_t* pixels = nullptr;
  uint32_t length = 0;
  frame->GetFormat(&f);
  frame->GetRect(&crop);
  frame->GetData(&pixels);
  frame->GetLength(&length);
  // Planar 4:2:0 takes one and a half bytes per pixel, so 1920x1080 needs 3110400. The 64-bit
  // product keeps large sizes from wrapping and passing the test.
  if (static_cast<uint64_t>(length) < static_cast<uint64_t>(f.width) * f.height * 3 / 2) return PELAM_E_INVALIDARG;
  if (crop.width <= 0 || crop.height <= 0) crop = {0, 0, static_cast<int32_t>(f.width), static_cast<int32_t>(f.height)};
  float rate = meter_.Update(now);
  if (rate <= 0.0f) rate = kContentDefaultRate;
  const bool rate_changed = RateRule(rate, &rate_);
  // Unlike in VideoFrame, the source size is the full picture. The crop goes to the encoder
  // separately.
  const uint32_t width = static_cast<uint32_t>(f.width), height = static_cast<uint32_t>(f.height);
  if (rate_changed || width != source_width_ || height != source_height_) {
    source_width_ = width;
    source_height_ = height;
    content_params_.SetSourceFormat(width, height, rate_);
  }
  EncodeParamRecord record;
  if (content_params_.Generate(&record)) {
    content_record_ = record;
    have_content_record_ = true;
    content_encoder_.SetParams(content_record_);
    FollowBitrates();
  } else if (rate_changed && have_content_record_) {
    content_encoder_.SetFrameRates(content_record_);
  }
  if (!content_params_.GetRecord(&record)) return PELAM_OK;
  // The encoder gets this count with the picture, and an unchanged picture repeats the last count.
  if ((flags & kFlagUnchanged) == 0) ++change_count_;
  const SharePicture picture{1, width, height, 0};
  uint32_t count = 0;
  ShareNalFrame frames[kEncMaxLayers];
  if (!content_encoder_.Encode(change_count_, pixels, picture, crop, &crop, 1, &count, frames)) return PELAM_E_FAIL;
  if (count == 0) return PELAM_OK;
  if (count > 1) return PELAM_E_FAIL;
  const uint32_t timestamp = Timestamp(captureMs);
  uint32_t bytes = 0;
  const HRESULT hr = SendUnits(frames[0].nal_data, frames[0].nal_lengths, frames[0].nal_count, timestamp, now, &bytes);
  if (hr != PELAM_OK) return hr;
  offered_ += bytes;
  if (content_budget_.Charge(now, bytes, 0, false) == 0) {
    delivered_ += bytes;
  } else if (first_of_mode_ || content_step_.Age(now) >= kContentStepGap) {
    content_params_.Degrade(true, 0);
    content_step_.Mark(now);
  }
  if (PeriodOver(now)) {
    content_params_.OnDeliveredShare(delivered_, offered_);
    NextPeriod(now);
  }
  return PELAM_OK;
}

// ---- the interfaces ----

HRESULT CVideoSendChannel2::SetNtpReference(uint32_t low, uint32_t high) {
  const uint32_t now = Now();
  Guard r(report_lock_);
  // The high word goes in the upper 32 bits: high 1 and low 2 give 0x100000002. The Start overload
  // below splits a 64-bit time the same way.
  clock_.SetBase(static_cast<uint64_t>(high) << 32 | low, now);
  return PELAM_OK;
}

void CVideoSendChannel2::Start(uint64_t ntpNow) { SetNtpReference(uint32_t(ntpNow), uint32_t(ntpNow >> 32)); }

HRESULT CVideoSendChannel2::ForceKeyFrame() {
  RequestKeyFrame();
  return PELAM_OK;
}

void CVideoSendChannel2::RequestKeyFrame() {
  Guard g(lock_);
  const uint32_t now = Now();
  // A request inside the gap is dropped, not postponed: after one at 1000 ms, 1400 is ignored and
  // 1500 acts. The first request always passes.
  if (last_key_request_.set && last_key_request_.Age(now) < kKeyRequestGap) return;
  last_key_request_.Mark(now);
  // Before the first frame neither line applies, and the key frame comes from EnterMode.
  if (mode_ == 1) video_encoder_.RequestKeyFrameAll();
  if (mode_ == 2) content_encoder_.RequestKeyFrame();
}

bool CVideoSendChannel2::GetSenderInfo(RtcpSenderInfo* info) {
  if (info == nullptr) return false;
  Guard r(report_lock_);
  // False until a picture has been sent with the clock ready, so the caller gets no made-up report
  // values.
  if (!have_info_ || !clock_.IsValid()) return false;
  *info = info_;
  return true;
}

HRESULT CVideoSendChannel2::SetCapabilities(const H241Capabilities* caps) {
  if (caps == nullptr) return PELAM_E_INVALIDARG;
  if (caps->mode > 1) return PELAM_E_FAIL;
  uint32_t packet = caps->max_packet;
  // In mode 0, no size gives 1100, 1400 gives 1100 and 900 stays 900. Mode 1 passes the value on,
  // even 0.
  if (caps->mode == 0) packet = packet == 0 ? 1100 : std::min(packet, 1100u);
  std::vector<H241Size> sizes;
  // candidate_count comes from the caller, so the bound of 16 keeps the loop inside the array.
  for (uint32_t i = 0; i < caps->candidate_count && i < 16; ++i) {
    sizes.push_back({caps->candidates[i].width, caps->candidates[i].height});
  }
  Guard g(lock_);
  // Both sets get the same limits, whichever mode is running, so a later switch already respects
  // them. One hold of the lock keeps a frame from seeing half of them.
  for (H241StreamParams* set : {static_cast<H241StreamParams*>(&video_params_),
                                static_cast<H241StreamParams*>(&content_params_)}) {
    set->SetCapability(caps->profile, 0);
    set->SetCapability(caps->level, 1);
    set->SetMaxBitrate(caps->max_bitrate);
    set->SetCapability(caps->custom_mbps, 2);
    set->SetCapability(caps->custom_fs, 3);
    set->SetCapability(caps->custom_dpb, 4);
    set->SetCapability(caps->custom_bitrate, 5);
    set->SetCapability(caps->custom_static_mbps, 6);
    set->SetCapability(packet, 8);
    set->SetCandidateSizes(static_cast<uint32_t>(sizes.size()), sizes.data());
  }
  FollowBitrates();
  return PELAM_OK;
}

HRESULT CVideoSendChannel2::SetContentRateOption(uint8_t on) {
  return UnderLock(lock_, [&] {
    video_params_.SetOptionA(on);
    content_params_.SetLowRate(on);
  });
}

HRESULT CVideoSendChannel2::SetVideo1080Allowed(uint8_t on) {
  return UnderLock(lock_, [&] { video_params_.Set1080pAllowed(on); });
}

HRESULT CVideoSendChannel2::SetCapabilityFlags(uint32_t flags) {
  return UnderLock(lock_, [&] {
    video_params_.SetCapabilityFlags(flags);
    content_params_.SetCapabilityFlags(flags);
  });
}

HRESULT CVideoSendChannel2::SetContentSizeOption(uint8_t on) {
  return UnderLock(lock_, [&] { content_params_.SetSizeOption(on); });
}

HRESULT CVideoSendChannel2::SetContentMotion(uint8_t on) {
  return UnderLock(lock_, [&] { content_params_.SetMotion(on); });
}

HRESULT CVideoSendChannel2::SetMaxBitrate(uint32_t bps) {
  return UnderLock(lock_, [&] {
    video_params_.SetMaxBitrate(bps);
    content_params_.SetMaxBitrate(bps);
    // Done under the same lock, so the next frame is charged against the new limit.
    FollowBitrates();
  });
}

HRESULT CVideoSendChannel2::SetCpuReport(const CpuReport* report) {
  if (!ValidCpuReport(report)) return PELAM_E_INVALIDARG;
  // The CPU report goes to the video parameters and does not touch the content ones.
  return UnderLock(lock_, [&] { video_params_.OnCpuReport(*report); });
}

HRESULT CVideoSendChannel2::GetCurrentEncoding(uint32_t* width, uint32_t* height, float* frameRate,
                                               uint32_t* bitrate) {
  Guard g(lock_);
  EncodeParamRecord record;
  // Before the first frame mode_ is neither 1 nor 2, so have is false and the call fails.
  const bool have = mode_ == 1 ? video_params_.GetRecord(&record) : mode_ == 2 && content_params_.GetRecord(&record);
  const int32_t top = record.common.spatial_layer_num - 1;
  if (!have || top < 0 || top >= kEncodeMaxLayers) return PELAM_E_FAIL;
  // Layers are numbered from 0, so the top one of a single-layer record is layer 0. Null outputs
  // are skipped one by one below.
  const hvqEncSpatialParam& l = record.layers[top];
  if (width != nullptr) *width = static_cast<uint32_t>(l.target_width);
  if (height != nullptr) *height = static_cast<uint32_t>(l.target_height);
  if (frameRate != nullptr) *frameRate = l.frame_rate;
  if (bitrate != nullptr) *bitrate = static_cast<uint32_t>(l.bitrate);
  return PELAM_OK;
}

HRESULT CVideoSendChannel2::LastResultForTesting() { return thread_.LastResult(); }
uint32_t CVideoSendChannel2::FramesProcessedForTesting() { return thread_.FramesProcessed(); }
uint32_t CVideoSendChannel2::ModeForTesting() {
  Guard g(lock_);
  return mode_;
}

uint64_t CVideoSendChannel2::VideoBudgetLevelForTesting() {
  Guard g(lock_);
  return video_budget_.Level();
}

HRESULT CreateVideoSendChannel2(uint32_t ssrc, uint8_t payloadType, uint32_t usage, IVideoSendEventSink* events,
                                IVideoSession2Obj* session, IVideoSendChannel2** out) {
  // After `out`, the arguments follow the order of CVideoSendChannel2::Start.
  return CreateSendChannel<CVideoSendChannel2>(out, ssrc, payloadType, usage, events, session);
}

}  // namespace Pelam
