/*
 * Encodes shared pictures in the caller's thread and sends them as RTP packets through the
 * session. Setters only queue byte-block commands. Deliver takes the channel lock, applies the
 * queued commands in a batch, and then runs one picture through rate measurement, the encode
 * controller, the encoder, packetising, FEC and sending. The bytes sent and the bytes over budget
 * collect in a window, which is handed back to the controller about once a second and so
 * influences later parameter sets. Cursors take the same lock but bypass the queue and the
 * encoder.
 */
#include "media/send/ds_send_channel.h"

#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "media/receive/packet_fec.h"
#include "media/share/as_session.h"

namespace Pelam {
namespace {

using DsGuard = std::lock_guard<plat::sync::critical_section>;

// The clock-base code comes from the shared constant because the base class supplies that setter
// and the core applies it. The other codes must stay distinct from it, since Apply switches on all
// of them.
enum : uint32_t {
  kDsCmdClockBase = kShareCmdClockBase,  // 1
  kDsCmdKeyFrame = 2,
  kDsCmdNetworkStatus = 3,
  kDsCmdRecovery = 4,
  kDsCmdCpuReport = 5,
};

constexpr float kDsFirstFrameRate = 25.0f;
constexpr uint32_t kDsReportInterval = 1000;  // sender reports: more than this apart
constexpr uint32_t kDsWindow = 1000;          // the controller's per-second evaluation
// The loss figure the DS controller and FEC sender work with: a third of the reported loss,
// at most 200.
constexpr uint32_t kDsLossDivisor = 3;
constexpr uint32_t kDsLossCap = 200;

// Queued as raw bytes and read back by Apply, so keep it a plain struct without pointers to caller
// data. `now` is the time of the setter call, not of the picture that applies it.
struct DsStatusArgs {
  uint32_t bitrate;
  uint32_t loss;
  uint32_t now;
};
struct DsRecoveryArgs {
  uint8_t layer;
  uint8_t useReference;
  uint16_t lost, reference;
};

}  // namespace

// initialised_ is set only after SetSender, so a channel whose Init failed does not clear a sender
// it never registered. The session is told first, while the core still holds its pointer.
CDSSendChannel::~CDSSendChannel() {
  if (initialised_ && core_.Session() != nullptr) core_.Session()->ClearSender();
  core_.Clear();
  encoder_.Uninit();
  control_.Free();
}

HRESULT CDSSendChannel::QueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return PELAM_E_POINTER;
  if (iid == IDSSendChannel::kIID || iid == IASInput::kIID) {
    return GetInterface(static_cast<IDSSendChannel*>(this), ppv);
  }
  if (iid == IASInputGuard::kIID) return GetInterface(static_cast<IASInputGuard*>(this), ppv);
  if (iid == IDumpInfo::kIID) return GetInterface(static_cast<IDumpInfo*>(this), ppv);
  return CTqnUnknown::QueryInterface(iid, ppv);
}

// Registering with the session is the last step, so the session gets only a channel whose encoder
// and core have started. A rate_ of -1 means no rate has been chosen yet, which makes the first
// picture count as a rate change.
bool CDSSendChannel::Init(uint32_t sourceId, uint32_t usageFlag, uint8_t clockSync,
                          IASSendChannelObserver_RealTime* observer, IASSessionObj* session) {
  if (session == nullptr) return false;
  if (!encoder_.Init(usageFlag, this)) return false;
  control_.Init(usageFlag);
  // The DS stream carries no stream byte of its own.
  if (!core_.Init(sourceId, 0, clockSync, observer, session, "ds_source_rtp_info_%d.txt")) return false;
  rate_ = -1.0f;
  session->SetSender(this);
  initialised_ = true;
  return true;
}

// Called by the encoder, which got this object as its sink in Init. It takes no lock itself, and
// drops the event when there is no observer or no text.
void CDSSendChannel::OnEncoderEvent(const char* text, int32_t length) {
  IASSendChannelObserver_RealTime* observer = core_.Observer();
  if (observer != nullptr && text != nullptr) observer->OnChannelEvent(text, length);
}

// ---- setters ----

HRESULT CDSSendChannel::RequestKeyFrame() { return core_.Queue(kDsCmdKeyFrame, nullptr, 0); }

HRESULT CDSSendChannel::RequestRecovery(uint8_t layer, uint16_t lostIndex, uint16_t referenceIndex,
                                        uint8_t useReference) {
  const DsRecoveryArgs a{layer, useReference, lostIndex, referenceIndex};
  return core_.Queue(kDsCmdRecovery, &a, sizeof a);
}

// Scales the loss before queueing: a reported 90 becomes 30, 2 becomes 0, and anything from 600 up
// becomes 200. The rate and loss take effect together at the next picture.
HRESULT CDSSendChannel::SetNetworkStatus(uint32_t bitrate, uint32_t loss) {
  uint32_t scaled = loss / kDsLossDivisor;
  if (scaled > kDsLossCap) scaled = kDsLossCap;
  const DsStatusArgs a{bitrate, scaled, core_.Now()};
  return core_.Queue(kDsCmdNetworkStatus, &a, sizeof a);
}

HRESULT CDSSendChannel::SetCpuReport(const CpuReport* report) {
  // The cast turns a load with its top bit set into a negative number, so such values are refused
  // along with negative ones.
  if (report == nullptr || report->cores < 1 || static_cast<int32_t>(report->system_load) < 0 ||
      report->carried < 0.0f) {
    return PELAM_E_INVALIDARG;
  }
  // The DS controller has no use for the CPU state; the command keeps the setter's order.
  return core_.Queue(kDsCmdCpuReport, report, sizeof *report);
}

// Returns the scaled loss last applied, not the last one reported: after a report of 90 it keeps
// the old value until a picture drains the queue, then gives 30.
uint32_t CDSSendChannel::LastLossForTesting() {
  DsGuard g(lock_);
  return last_loss_;
}

uint64_t CDSSendChannel::BytesSentForTesting() {
  DsGuard g(lock_);
  return core_.BytesSent();
}

uint32_t CDSSendChannel::ReportsSentForTesting() {
  DsGuard g(lock_);
  return core_.ReportsSent();
}

uint32_t CDSSendChannel::CongestionLevelForTesting() {
  DsGuard g(lock_);
  return control_.CongestionLevel();
}

uint32_t CDSSendChannel::WindowsEvaluatedForTesting() {
  DsGuard g(lock_);
  return windows_;
}

// ---- commands ----

void CDSSendChannel::DrainCommands() {
  // Deliver calls this with the lock held, before it looks at the send rate.
  for (const ShareSendCore::Command& c : core_.TakeCommands()) Apply(c);
}

void CDSSendChannel::Apply(const ShareSendCore::Command& c) {
  const std::vector<uint8_t>& b = c.block;
  switch (c.code) {
    case kDsCmdClockBase:
      core_.ApplyClockBase(c);
      break;
    case kDsCmdKeyFrame:
      encoder_.RequestKeyFrame();
      break;
    // One report feeds four parts: the controller's bandwidth, the budget's rate, the FEC sender
    // and the core's loss record. Update them together, or encoding and protection will work from
    // different network figures.
    case kDsCmdNetworkStatus: {
      const auto a = ReadShareCommand<DsStatusArgs>(b);
      control_.SetBandwidth(a.bitrate);
      core_.Budget().SetRate(a.bitrate);
      core_.Fec().OnBandwidthReport(a.now, a.loss);
      core_.NoteLoss(a.loss, a.now);
      last_loss_ = a.loss;
      break;
    }
    case kDsCmdRecovery: {
      const auto a = ReadShareCommand<DsRecoveryArgs>(b);
      encoder_.OnRecoveryRequest(a.layer, a.lost, a.reference, a.useReference != 0);
      break;
    }
    default:
      break;  // the CPU report and unknown codes are freed without effect
  }
}

// ---- pictures and cursors ----

HRESULT CDSSendChannel::DeliverCursor(uint32_t cursorId, const CursorImage* image, const PelamSize* drawnSize,
                                      const PelamPoint* position, uint32_t timeMs) {
  // Checked before the lock is taken. Queued commands are not drained here, so they still wait for
  // a picture.
  if (!IsValidCursorImage(image)) return PELAM_E_FAIL;
  DsGuard g(lock_);
  return core_.SendCursor(cursorId, image, drawnSize, position, timeMs);
}

HRESULT CDSSendChannel::Deliver(uint32_t frameId, const uint8_t* data, uint32_t length, const VideoFormat* format,
                                const PelamRect* visible, const PelamRect* changed, uint32_t changedCount,
                                const PelamPoint* cursorSpace, uint32_t timeMs) {
  const HRESULT check = CheckShareDeliver(data, length, format, visible, changed, changedCount);
  if (check != PELAM_OK) return check;
  uint16_t tags[3];
  ReadShareTags(cursorSpace, tags);
  DsGuard g(lock_);
  // Commands run before the rate test below, so a queued network status can lift a zero rate in
  // time for this same picture.
  DrainCommands();
  ++pictures_;
  if (changedCount != 0) ++pictures_with_rects_;
  // With no send rate the picture is counted but not encoded, and the caller still gets success.
  if (core_.Budget().Rate() == 0) return PELAM_OK;
  return EncodeAndSend(frameId, data, *format, *visible, changed, changedCount, tags, timeMs);
}

// Runs under the lock taken by Deliver. It returns PELAM_OK also when there is nothing to send,
// that is, when the controller has no set or the encoder yields no unit.
HRESULT CDSSendChannel::EncodeAndSend(uint32_t frameId, const uint8_t* data, const VideoFormat& format,
                                      const PelamRect& visible, const PelamRect* changed, uint32_t changedCount,
                                      const uint16_t tags[3], uint32_t timeMs) {
  const uint32_t now = core_.Now();
  // 1. The frame rate and the source size.
  float measured = changedCount != 0 ? meter_.Update(now) : meter_.GetRate(now);
  if (measured <= 0.0f) measured = kDsFirstFrameRate;
  // A 5% dead band keeps small jitter from reconfiguring the encoder. With rate_ at 25,
  // measurements from 23.75 to 26.25 change nothing, while 27 becomes the new rate.
  const bool rate_changed = rate_ < 0.0f || measured < 0.95f * rate_ || measured > 1.05f * rate_;
  if (rate_changed) rate_ = measured;
  const uint32_t width = static_cast<uint32_t>(visible.width), height = static_cast<uint32_t>(visible.height);
  const bool source_changed = width != source_width_ || height != source_height_;
  source_width_ = width;
  source_height_ = height;
  if (rate_changed || source_changed) control_.SetSource(width, height, rate_);

  // 2. The controller's set.
  ShareParamSet built;
  // A successful Build replaces the whole set. Otherwise a changed rate alone refreshes in_use_
  // from the controller and passes only frame rates to the encoder. in_use_ must follow what the
  // encoder runs with, because the FEC choice below reads its layer bitrates.
  if (control_.Build(&built)) {
    in_use_ = built;
    encoder_.SetParams(in_use_);
  } else if (rate_changed && control_.GetCurrent(&in_use_)) {
    encoder_.SetFrameRates(in_use_);
  }
  if (!control_.GetCurrent(nullptr)) return PELAM_OK;

  // 3. Encode.
  if (encoder_.LayerCount() == 0) return PELAM_E_FAIL;
  const SharePicture picture{format.format, format.width, format.height, format.colorSpace};
  uint32_t count = 0;
  const uint8_t* units[kEncMaxLayers] = {};
  uint32_t lengths[kEncMaxLayers] = {};
  ShareUnitRecordDs records[kEncMaxLayers];
  if (!encoder_.Encode(frameId, data, picture, visible, changed, changedCount, &count, units, lengths, records)) {
    return PELAM_E_FAIL;
  }
  // Leaving here keeps the timestamp, the sender report and the window untouched by a picture that
  // produced nothing.
  if (count == 0) return PELAM_OK;

  // 4. The RTP time and the sender report.
  const uint32_t timestamp = core_.PictureTimestamp(timeMs, now);
  core_.MaybeSendReport(now, kDsReportInterval);

  // 5. The units: every packet goes out; the budget only learns what was over.
  const int32_t top = static_cast<int32_t>(encoder_.LayerCount()) - 1;
  // Counts encoder output per layer before encryption and packetising, whereas window_bytes_
  // counts whole packets including FEC. The two totals are not interchangeable.
  uint32_t layer_bytes[kEncodeMaxLayers] = {};
  std::vector<CSimpleBuffer*> packets;
  for (uint32_t i = 0; i < count; ++i) {
    const ShareUnitRecordDs& r = records[i];
    if (r.layer == top) ++top_encoded_;
    if (r.layer < kEncodeMaxLayers) layer_bytes[r.layer] += lengths[i];

    ShareUnitInfo info;
    info.data = units[i];
    info.length = lengths[i];
    // info already points at the plain unit, and encryption redirects it to the encrypted data and
    // length. On failure the picture ends here, though its earlier units have already been sent.
    if (core_.WantsEncryption(r.ref_flag_b != 0)) {
      const HRESULT hr = core_.Encrypt(units[i], lengths[i], &info.data, &info.length, &info.cipherKind);
      if (hr != PELAM_OK) return hr;
    }
    const int32_t layer_bitrate = r.layer < kEncodeMaxLayers ? in_use_.layers[r.layer].bitrate : 0;
    // A level of 255 means the unit gets no FEC. A layer index outside the table counts as bitrate
    // 0.
    const uint8_t fec_level =
        FecLayerPriority(r.temporal_count, r.temporal_layer, layer_bitrate >= kShareHighRateLayer);
    const bool fec_on = fec_level != 255;
    info.timestamp = timestamp;
    info.frameIndex = r.frame_index;
    info.referenceIndex = r.reference_index;
    info.lastKeyIndex = r.last_key_index;
    info.layer = r.layer;
    info.temporalLayer = r.temporal_layer;
    info.frameKind = r.key_kind;
    info.keyFrame = r.key_frame;
    info.refFlagA = r.ref_flag_a;
    info.refFlagB = r.ref_flag_b;
    info.priorityCount = 0;
    info.fecOn = fec_on ? 1 : 0;
    info.fecLevel = fec_on ? fec_level : 0;
    info.fecGroupSize = 64;
    info.tagPair[0] = tags[0];
    info.tagPair[1] = tags[2];
    if (!core_.Packetizer().PacketizeLayeredUnit(info, &core_.Pool(), &packets) || packets.empty()) {
      ShareSendCore::ReleasePackets(&packets);
      return PELAM_E_OUTOFMEMORY;
    }
    uint32_t fec_bytes = 0;
    if (fec_on && core_.FecAllowed(now)) {
      // 0xFF: the FEC sender protects at the level the packets carry.
      core_.Fec().Build(packets, 0, 0xFF, &core_.Pool(), &packets, &fec_bytes);
    }
    uint32_t bytes = 0;
    for (CSimpleBuffer* p : packets) bytes += p->Length();
    // A non-zero result marks all of this unit's bytes as over budget but holds nothing back, as
    // the packets are sent on the next line.
    if (core_.Budget().Charge(now, bytes, 0, true) != 0) window_over_ += bytes;
    core_.SendPackets(packets);
    window_bytes_ += bytes;
    window_fec_ += fec_bytes;
    if (r.layer == top) ++top_sent_;
    // The list is reused by the next unit, so it must be released and emptied here or those
    // packets would be sent again.
    ShareSendCore::ReleasePackets(&packets);
  }

  // 6. The controller's second.
  if (first_picture_) {
    window_start_.Mark(now);
    // The test is strict and runs only when a picture is sent. With pictures 400 ms apart, ages
    // 400 and 800 pass by and the window closes at 1200, which is the elapsed time handed over.
    first_picture_ = false;
  } else if (window_start_.Age(now) > kDsWindow && window_bytes_ != 0) {
    uint8_t reset = 0;
    // The second argument is what fitted the budget: 100000 bytes sent with 30000 over gives
    // 70000. The controller can ask through `reset` for the budget to be emptied.
    control_.EvaluateSecond(window_bytes_, window_bytes_ - window_over_, window_fec_, window_start_.Age(now), &reset);
    if (reset != 0) core_.Budget().Empty();
    ++windows_;
    window_bytes_ = window_over_ = window_fec_ = 0;
    window_start_.Mark(now);
  }

  // 7. What the encoder made of the picture.
  control_.AddFrameStatistics(records, count, layer_bytes);
  return PELAM_OK;
}

// ---- creation ----

HRESULT CreateDSSendChannel(uint32_t sourceId, uint32_t usageFlag, uint32_t clockSync, uintptr_t observer,
                            IASSessionObj* session, IDSSendChannel** out) {
  if (out == nullptr) return PELAM_E_INVALIDARG;
  *out = nullptr;
  // Any non-zero clockSync becomes 1. The observer cast is unchecked, so the value must be 0 or a
  // genuine IASSendChannelObserver_RealTime pointer.
  return MakeShareSendChannel<CDSSendChannel>(out, sourceId, usageFlag, static_cast<uint8_t>(clockSync != 0 ? 1 : 0),
                                              reinterpret_cast<IASSendChannelObserver_RealTime*>(observer), session);
}

}  // namespace Pelam
