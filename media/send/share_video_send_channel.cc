/*
 * Turns shared-screen pictures into layered, optionally encrypted and FEC-protected RTP packets,
 * and feeds what it measures back to the rate controller. Setters that steer the controller,
 * generator, encoder and layer map put a command in the core's queue; Deliver drains it under the
 * channel lock, so such a setting takes effect with the next accepted picture. From there control
 * runs through EncodeAndSend: UpdateParams settles the encoding record, the encoder yields units,
 * and each unit is ranked, packetized, charged against the send budget and sent or dropped. Sent
 * bytes gather in a window that goes back to the controller as a delivery report. Getters read the
 * same state under the channel lock, so they show what the last drained picture left, not what is
 * still queued.
 */
#include "media/send/share_video_send_channel.h"

#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "media/receive/packet_fec.h"
#include "media/share/as_session.h"

namespace Pelam {
namespace {

using AsvGuard = std::lock_guard<plat::sync::critical_section>;

// Command codes of the queue.
enum : uint32_t {
  // Has to keep the core's value: SetClockBase is queued by the core itself, and Apply hands the
  // block back to it to decode.
  kAsvCmdClockBase = kShareCmdClockBase,  // 1
  kAsvCmdKeyFrame = 2,
  kAsvCmdNetworkStatus = 3,
  kAsvCmdRateMode = 4,
  kAsvCmdOptionByte = 5,
  kAsvCmdLayerSwitches = 6,
  kAsvCmdRecovery = 7,
  kAsvCmdReceiverKey = 8,
  kAsvCmdCpuReport = 9,
  kAsvCmdRoundTrip = 10,
  kAsvCmdSecondBandwidth = 11,
  kAsvCmdHdLimit = 12,
  kAsvCmdDelivery = 13,
  kAsvCmdLevels = 14,
  kAsvCmdMaxLevel = 15,
  kAsvCmdReceivers = 16,
  kAsvCmdFlagA = 17,
  kAsvCmdFlagB = 18,
  kAsvCmdOverride = 19,
  kAsvCmdControllerValue = 20,
  kAsvCmdResolutionFloor = 21,
  kAsvCmdRecording = 22,
  kAsvCmdTickValue = 23,
  kAsvCmdFlagC = 24,
  kAsvCmdFlagD = 25,
  kAsvCmdFecOption = 26,
};

constexpr float kAsvFirstFrameRate = 25.0f;
constexpr uint32_t kAsvReportInterval = 1000;     // sender reports: more than this apart
constexpr uint32_t kAsvCongestionInterval = 500;  // congestion signals: at most one per this
constexpr uint32_t kAsvWindow = 1000;             // own delivery reports and layer byte counts
constexpr uint32_t kAsvRecoveryMessageSize = 10;
// Replaces the core's default of 99 during Init.
constexpr uint8_t kAsvMediaPayloadType = 98;

// Carries both losses, because the controller and the FEC side are told different values, and the
// time of the call, because the command may wait in the queue until a picture comes.
struct AsvStatusArgs {
  uint32_t bitrate;
  uint32_t loss;  // as reported
  uint16_t controllerLoss;
  uint32_t now;
};
struct AsvPairArgs {
  uint32_t a, b;
};
struct AsvRecoveryArgs {
  uint8_t layer;
  uint8_t useReference;
  uint16_t lost, reference;
};
struct AsvSizeArgs {
  int32_t width, height;
};
struct AsvBandwidthArgs {
  uint32_t bitrate;
  uint16_t loss;
};
struct AsvDeliveryArgs {
  uint8_t congestion;
  uint32_t offered, delivered, overhead, interval;
};


// The load is tested as a signed number, so a value with the top bit set is refused. A NaN in
// carried is refused too, since it compares false with 0.
bool ValidShareCpuReport(const CpuReport* r) {
  return r != nullptr && r->cores >= 1 && static_cast<int32_t>(r->system_load) >= 0 && r->carried >= 0.0f;
}

// Renames a unit record's fields for the controller's OnLayerQp. The names do not match one to
// one: ltr_marked comes from ref_flag_a, reference_frame from last_key_index and qp from
// frame_kind, whereas the packets' frameKind is filled from key_kind.
EncodedLayerInfo AsvLayerInfoOf(const ShareUnitRecordVideo& r) {
  EncodedLayerInfo d;
  d.spatial_layer = r.layer;
  d.temporal_layer = r.temporal_layer;
  d.ref_flag_b = r.ref_flag_b;
  d.key_frame = r.key_frame;
  d.ltr_marked = r.ref_flag_a;
  d.frame_number = r.frame_index;
  d.ltr_number = r.reference_index;
  d.reference_frame = r.last_key_index;
  d.temporal_count = r.temporal_count;
  d.qp = r.frame_kind;
  std::memcpy(d.codec_info, r.codec_info, sizeof d.codec_info);
  d.codec_byte = r.codec_byte;
  return d;
}

}  // namespace

// The session is told first, so that it no longer refers to this channel while the parts below are
// torn down. After a failed Init initialised_ is still false and the session is left alone,
// because this channel was not registered as its sender. The session pointer must still be valid
// here.
CASVideoSendChannel::~CASVideoSendChannel() {
  if (initialised_ && core_.Session() != nullptr) core_.Session()->ClearSender();
  core_.Clear();
  encoder_.Uninit();
  controller_.FreeTables();
  generator_.FreeTables();
}

// IASInput is answered with the IASVideoSendChannel pointer, so the two interfaces must share one
// address; the guard and dump interfaces get pointers of their own.
HRESULT CASVideoSendChannel::QueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return PELAM_E_POINTER;
  if (iid == IASVideoSendChannel::kIID || iid == IASInput::kIID) {
    return GetInterface(static_cast<IASVideoSendChannel*>(this), ppv);
  }
  if (iid == IASInputGuard::kIID) return GetInterface(static_cast<IASInputGuard*>(this), ppv);
  if (iid == IDumpInfo::kIID) return GetInterface(static_cast<IDumpInfo*>(this), ppv);
  return CTqnUnknown::QueryInterface(iid, ppv);
}

// Registers with the session last, after the steps that can fail, so the session does not learn of
// a half-made channel. On false the creator releases the channel and the destructor cleans up
// whatever had been set up.
bool CASVideoSendChannel::Init(uint32_t sourceId, uint8_t streamTag, uint32_t usageFlag, uint8_t clockSync,
                               IASSendChannelObserver_RealTime* observer, IASSessionObj* session) {
  if (session == nullptr) return false;
  if (!encoder_.Init(usageFlag, this)) return false;
  if (!controller_.Reset(usageFlag) || !generator_.Reset()) return false;
  if (!core_.Init(sourceId, streamTag, clockSync, observer, session, "as_source_rtp_info_%d.txt")) return false;
  // The share-video stream is video RTP: the AS-video receive and parse channels take type 98.
  core_.SetMediaPayloadType(kAsvMediaPayloadType);
  // A negative rate means none is known yet and makes the first encoded picture count as a rate
  // change.
  rate_ = -1.0f;
  session->SetSender(this);
  initialised_ = true;
  return true;
}

// Init gives the encoder this object as its event sink; the text goes on to the channel's
// observer, and is dropped when either is null.
void CASVideoSendChannel::OnEncoderEvent(const char* text, int32_t length) {
  IASSendChannelObserver_RealTime* observer = core_.Observer();
  if (observer != nullptr && text != nullptr) observer->OnChannelEvent(text, length);
}

// ---- setters ----

HRESULT CASVideoSendChannel::Lock() {
  // This is the lock that Deliver, DeliverCursor, the getters, SetEncryption and SetFec take, so
  // other threads wait in those until Unlock. Setters that only queue a command still get through,
  // as the queue has its own lock.
  lock_.enter();
  return PELAM_OK;
}

HRESULT CASVideoSendChannel::Unlock() {
  lock_.leave();
  return PELAM_OK;
}

// Set under the channel lock rather than queued: pictures call the observer under the same lock,
// so once this returns on another thread, no picture in progress is still using the previous one.
HRESULT CASVideoSendChannel::SetBitstreamObserver(IBitstreamObserver_RealTime* observer) {
  AsvGuard g(lock_);
  bitstream_ = observer;
  return PELAM_OK;
}

// Several requests before one picture give one key frame, since each merely sets the same flag
// when applied.
HRESULT CASVideoSendChannel::RequestKeyFrame() { return core_.Queue(kAsvCmdKeyFrame, nullptr, 0); }

HRESULT CASVideoSendChannel::RequestRecovery(uint8_t layer, uint16_t lostIndex, uint16_t referenceIndex,
                                             uint8_t useReference) {
  const AsvRecoveryArgs a{layer, useReference, lostIndex, referenceIndex};
  return core_.Queue(kAsvCmdRecovery, &a, sizeof a);
}

// Only the length is checked and the content is not read: 10 bytes queue a key frame, 9 or 11
// return PELAM_E_FAIL.
HRESULT CASVideoSendChannel::ReceiveRecoveryMessage(const uint8_t* data, uint32_t length) {
  if (data == nullptr) return PELAM_E_INVALIDARG;
  if (length != kAsvRecoveryMessageSize) return PELAM_E_FAIL;
  // The layered encoder answers the AS receivers' recovery message with key frames.
  return RequestKeyFrame();
}

// A loss of 100 gives the controller 0, and 101 gives it 10. The loss as reported travels beside
// it for the FEC sender and the loss-free period.
HRESULT CASVideoSendChannel::SetNetworkStatus(uint32_t bitrate, uint32_t loss) {
  // Light loss is no reason for the controller to step down; heavier loss counts as 1 %.
  const AsvStatusArgs a{bitrate, loss, static_cast<uint16_t>(loss <= 100 ? 0 : 10), core_.Now()};
  return core_.Queue(kAsvCmdNetworkStatus, &a, sizeof a);
}

HRESULT CASVideoSendChannel::SetRateMode(uint32_t mode, uint32_t value) {
  const AsvPairArgs a{mode, value};
  return core_.Queue(kAsvCmdRateMode, &a, sizeof a);
}

// Answers with the highest spatial layer of the controller's current record and fails until there
// is one with at least one layer. Null outputs are skipped.
HRESULT CASVideoSendChannel::GetEncodeParams(uint32_t* zero, uint32_t* width, uint32_t* height, float* frameRate,
                                             uint32_t* bitrate) {
  AsvGuard g(lock_);
  EncodeParamRecord record;
  int32_t level = -1;
  if (!controller_.GetCurrentParams(&record, &level) || record.common.spatial_layer_num <= 0) return PELAM_E_FAIL;
  const hvqEncSpatialParam& top = record.layers[record.common.spatial_layer_num - 1];
  if (zero != nullptr) *zero = 0;
  if (width != nullptr) *width = static_cast<uint32_t>(top.target_width);
  if (height != nullptr) *height = static_cast<uint32_t>(top.target_height);
  if (frameRate != nullptr) *frameRate = top.frame_rate;
  if (bitrate != nullptr) *bitrate = static_cast<uint32_t>(top.bitrate);
  return PELAM_OK;
}

// The second counter holds the bytes of units the send budget refused, their FEC packets included.
HRESULT CASVideoSendChannel::GetByteCounters(uint64_t* sent, uint64_t* dropped) {
  AsvGuard g(lock_);
  if (sent != nullptr) *sent = core_.BytesSent();
  if (dropped != nullptr) *dropped = dropped_;
  return PELAM_OK;
}

// The rectangle size and picture counts move with each accepted picture, even one that is not
// encoded; the top layer's size moves only when the encoder yields a unit of that layer.
HRESULT CASVideoSendChannel::GetStatistics(ASSendStats* out) {
  if (out == nullptr) return PELAM_E_INVALIDARG;
  AsvGuard g(lock_);
  *out = ASSendStats{rect_width_, rect_height_, top_width_, top_height_, pictures_, pictures_with_rects_, 0,
          top_encoded_, top_sent_, core_.LastReport().ntp, core_.LastReport().rtp};
  return PELAM_OK;
}

// Anything beyond five bytes is cut off: a length of 8 queues the first 5. The block's size is the
// count Apply passes on, so a length of 0 queues an empty list.
HRESULT CASVideoSendChannel::SetLayerSwitches(uint32_t length, const uint8_t* bytes) {
  if (length != 0 && bytes == nullptr) return PELAM_E_INVALIDARG;
  return core_.Queue(kAsvCmdLayerSwitches, bytes, length < 5 ? length : 5);
}

HRESULT CASVideoSendChannel::SetOptionByte(uint8_t value) { return core_.Queue(kAsvCmdOptionByte, &value, 1); }

// Gives the receiver's picture size rather than a layer; the layer map turns it into a layer when
// the next picture is encoded.
HRESULT CASVideoSendChannel::RequestReceiverKeyFrame(int32_t width, int32_t height) {
  const AsvSizeArgs a{width, height};
  return core_.Queue(kAsvCmdReceiverKey, &a, sizeof a);
}

HRESULT CASVideoSendChannel::SetCpuReport(const CpuReport* report) {
  if (!ValidShareCpuReport(report)) return PELAM_E_INVALIDARG;
  return core_.Queue(kAsvCmdCpuReport, report, sizeof *report);
}

HRESULT CASVideoSendChannel::SetRoundTripTime(uint32_t ms) { return core_.Queue(kAsvCmdRoundTrip, &ms, sizeof ms); }

HRESULT CASVideoSendChannel::SetSecondBandwidth(uint32_t bitrate, uint16_t loss) {
  const AsvBandwidthArgs a{bitrate, loss};
  return core_.Queue(kAsvCmdSecondBandwidth, &a, sizeof a);
}

HRESULT CASVideoSendChannel::SetHdBitrateLimit(uint32_t bps) { return core_.Queue(kAsvCmdHdLimit, &bps, sizeof bps); }

HRESULT CASVideoSendChannel::ReportDelivery(uint8_t congestion, uint32_t offered, uint32_t delivered,
                                            uint32_t overhead, uint32_t intervalMs) {
  const AsvDeliveryArgs a{congestion, offered, delivered, overhead, intervalMs};
  return core_.Queue(kAsvCmdDelivery, &a, sizeof a);
}

// Packs the settings and then the table into one block. No count is stored, because Apply derives
// it from the block's size, so the two layouts must change together. The limit of 64 bounds the
// allocation.
HRESULT CASVideoSendChannel::SetLevels(const EncodeLevel* table, uint32_t count,
                                       const EncodeSessionSettings* settings) {
  if (table == nullptr || settings == nullptr) return PELAM_E_INVALIDARG;
  if (count > 64) return PELAM_E_INVALIDARG;
  std::vector<uint8_t> block;
  try {
    // The block is sized before anything is copied, and running out of memory becomes a result
    // code instead of an exception crossing the interface.
    block.resize(sizeof *settings + size_t{count} * sizeof(EncodeLevel));
  } catch (const std::bad_alloc&) {
    return PELAM_E_OUTOFMEMORY;
  }
  std::memcpy(block.data(), settings, sizeof *settings);
  if (count != 0) std::memcpy(block.data() + sizeof *settings, table, size_t{count} * sizeof(EncodeLevel));
  return core_.Queue(kAsvCmdLevels, block.data(), block.size());
}

HRESULT CASVideoSendChannel::SetMaxLevel(uint32_t index) { return core_.Queue(kAsvCmdMaxLevel, &index, sizeof index); }

// The records are queued back to back and Apply divides the block's size by the record size to get
// the count again; a count of 0 hands the map an empty list.
HRESULT CASVideoSendChannel::SetReceivers(const VideoReceiverInfo* receivers, uint32_t count) {
  if (count != 0 && receivers == nullptr) return PELAM_E_INVALIDARG;
  if (count > LayerPriorityMap::kMaxReceivers) return PELAM_E_INVALIDARG;
  return core_.Queue(kAsvCmdReceivers, receivers, size_t{count} * sizeof(VideoReceiverInfo));
}

HRESULT CASVideoSendChannel::SetControllerFlagA(uint8_t on) { return core_.Queue(kAsvCmdFlagA, &on, 1); }
HRESULT CASVideoSendChannel::SetControllerFlagB(uint8_t on) { return core_.Queue(kAsvCmdFlagB, &on, 1); }

HRESULT CASVideoSendChannel::SetLayerOverride(const uint8_t* list, uint32_t count) {
  if (count != 0 && list == nullptr) return PELAM_E_INVALIDARG;
  if (count > LayerPriorityMap::kMaxOverrides) return PELAM_E_INVALIDARG;
  return core_.Queue(kAsvCmdOverride, list, count);
}

HRESULT CASVideoSendChannel::SetControllerValue(int32_t value) {
  return core_.Queue(kAsvCmdControllerValue, &value, sizeof value);
}

HRESULT CASVideoSendChannel::SetResolutionFloor(int32_t code) {
  return core_.Queue(kAsvCmdResolutionFloor, &code, sizeof code);
}

HRESULT CASVideoSendChannel::SetRecording(uint8_t on) { return core_.Queue(kAsvCmdRecording, &on, 1); }
HRESULT CASVideoSendChannel::SetTickValue(uint32_t value) {
  return core_.Queue(kAsvCmdTickValue, &value, sizeof value);
}
HRESULT CASVideoSendChannel::SetControllerFlagC(uint8_t on) { return core_.Queue(kAsvCmdFlagC, &on, 1); }
HRESULT CASVideoSendChannel::SetControllerFlagD(uint8_t on) { return core_.Queue(kAsvCmdFlagD, &on, 1); }

HRESULT CASVideoSendChannel::GetStatus(EncodeStatus* out) {
  if (out == nullptr) return PELAM_E_INVALIDARG;
  AsvGuard g(lock_);
  controller_.GetStatus(out);
  return PELAM_OK;
}

HRESULT CASVideoSendChannel::SetFecOption(uint8_t value) { return core_.Queue(kAsvCmdFecOption, &value, 1); }

HRESULT CASVideoSendChannel::CollectCodecInfo(CodecSummary* out) {
  if (out == nullptr) return PELAM_E_INVALIDARG;
  AsvGuard g(lock_);
  codec_info_.Summarize(out);
  return PELAM_OK;
}

// Counts requests already taken from the queue but not yet used. A picture that reaches the key
// frame step clears them, so they outlast a Deliver only when it stopped earlier: at a budget rate
// of 0 or without encoding parameters.
uint32_t CASVideoSendChannel::PendingReceiverRequestsForTesting() {
  AsvGuard g(lock_);
  uint32_t n = 0;
  for (const ReceiverRequest& r : requests_) n += r.pending;
  return n;
}

uint32_t CASVideoSendChannel::CongestionSignalsForTesting() {
  AsvGuard g(lock_);
  return congestion_signals_;
}

uint32_t CASVideoSendChannel::ReportsSentForTesting() {
  AsvGuard g(lock_);
  return core_.ReportsSent();
}

uint32_t CASVideoSendChannel::ControllerLossForTesting() {
  AsvGuard g(lock_);
  return last_controller_loss_;
}

// ---- commands ----

void CASVideoSendChannel::DrainCommands() {
  // Front to back, so when one setting was queued twice the later value is the one the picture
  // sees.
  for (const ShareSendCore::Command& c : core_.TakeCommands()) Apply(c);
}

// Runs under the channel lock, from Deliver, ahead of the picture it affects. ReadShareCommand
// gives zeros for a block shorter than its type, so a short block acts as a command with zero
// arguments.
void CASVideoSendChannel::Apply(const ShareSendCore::Command& c) {
  const std::vector<uint8_t>& b = c.block;
  switch (c.code) {
    case kAsvCmdClockBase:
      core_.ApplyClockBase(c);
      break;
    case kAsvCmdKeyFrame:
      // Only noted here; the flag stays set until a picture gets as far as the key frame step.
      key_frame_ = true;
      break;
    case kAsvCmdNetworkStatus: {
      const auto a = ReadShareCommand<AsvStatusArgs>(b);
      // The last argument tells this report from the second bandwidth's, which passes false.
      controller_.SetBandwidth(a.bitrate, a.controllerLoss, true);
      last_controller_loss_ = a.controllerLoss;
      core_.Budget().SetRate(a.bitrate);
      // The FEC sender follows the loss as reported; only the controller sees it softened.
      core_.Fec().OnBandwidthReport(a.now, a.loss);
      // Read after the report above has been handed in, so the controller gets the level as it
      // stands with that report counted.
      controller_.SetFecLevel(core_.Fec().Level());
      // Uses the loss as reported: a loss of 50 ends the loss-free period although the controller
      // was told 0. The time is that of the call, so waiting in the queue does not shift the start
      // of the period.
      core_.NoteLoss(a.loss, a.now);
      break;
    }
    case kAsvCmdRateMode: {
      const auto a = ReadShareCommand<AsvPairArgs>(b);
      controller_.SetRateMode(a.a, a.b);
      break;
    }
    case kAsvCmdOptionByte:
      // Its setter raises the controller's parameters-changed flag when the value moves.
      controller_.SetHdFeature(ReadShareCommand<uint8_t>(b) != 0);
      break;
    case kAsvCmdLayerSwitches:
      // Controller and table must get the same switches: UnitPriorities asks the controller
      // whether several share layers are on and then reads the table.
      controller_.SetShareLayers(static_cast<uint32_t>(b.size()), b.data());
      table_.SetLevels(static_cast<uint32_t>(b.size()), b.data());
      break;
    case kAsvCmdRecovery: {
      const auto a = ReadShareCommand<AsvRecoveryArgs>(b);
      encoder_.OnRecoveryRequest(a.layer, a.lost, a.reference, a.useReference != 0);
      break;
    }
    case kAsvCmdReceiverKey: {
      const auto a = ReadShareCommand<AsvSizeArgs>(b);
      // Takes the first free slot. With all slots taken the request is dropped without an error;
      // the next picture that reaches the key frame step empties them.
      for (ReceiverRequest& r : requests_) {
        if (r.pending == 0) {
          r = {1, a.width, a.height};
          break;
        }
      }
      break;
    }
    case kAsvCmdCpuReport:
      controller_.OnCpuReport(ReadShareCommand<CpuReport>(b));
      break;
    case kAsvCmdRoundTrip:
      controller_.SetRoundTripTime(ReadShareCommand<uint32_t>(b));
      break;
    case kAsvCmdSecondBandwidth: {
      const auto a = ReadShareCommand<AsvBandwidthArgs>(b);
      controller_.SetBandwidth(a.bitrate, a.loss, false);
      break;
    }
    case kAsvCmdHdLimit:
      controller_.SetHdBitrateLimit(ReadShareCommand<uint32_t>(b));
      break;
    case kAsvCmdDelivery: {
      const auto a = ReadShareCommand<AsvDeliveryArgs>(b);
      // With the congestion byte set, the other four figures are ignored. Otherwise they form a
      // report marked as not the channel's own, unlike the one EncodeAndSend builds from its byte
      // window.
      if (a.congestion != 0) {
        controller_.OnCongestion();
      } else {
        ShareDeliveryReport r;
        r.offered = a.offered;
        r.delivered = a.delivered;
        r.overhead = a.overhead;
        r.interval_ms = a.interval;
        r.own = false;
        controller_.AddShareDeliveryReport(r);
      }
      break;
    }
    case kAsvCmdLevels: {
      if (b.size() < sizeof(EncodeSessionSettings)) break;
      EncodeSessionSettings settings{};
      std::memcpy(&settings, b.data(), sizeof settings);
      // The bytes after the settings are whole levels: a block of the settings plus three
      // EncodeLevel records gives a count of 3.
      const uint32_t count = static_cast<uint32_t>((b.size() - sizeof settings) / sizeof(EncodeLevel));
      std::vector<EncodeLevel> levels(count);
      if (count != 0) std::memcpy(levels.data(), b.data() + sizeof settings, size_t{count} * sizeof(EncodeLevel));
      controller_.SetLevels(levels.data(), count, &settings);
      generator_.SetSessionSettings(levels.data(), count, &settings);
      map_.SetFitWithin(true);
      // Makes both change tests in EncodeAndSend succeed for the picture being delivered, so that
      // controller and generator get the source format again after the new table.
      rate_ = -1.0f;
      source_width_ = source_height_ = 0;
      break;
    }
    case kAsvCmdMaxLevel:
      controller_.SetMaxLevel(ReadShareCommand<uint32_t>(b));
      break;
    case kAsvCmdReceivers:
      map_.SetReceivers(reinterpret_cast<const VideoReceiverInfo*>(b.data()),
                        static_cast<uint32_t>(b.size() / sizeof(VideoReceiverInfo)));
      break;
    case kAsvCmdFlagA:
      controller_.SetSwitchA(ReadShareCommand<uint8_t>(b) != 0);
      break;
    case kAsvCmdFlagB:
      controller_.SetSwitchB(ReadShareCommand<uint8_t>(b) != 0);
      break;
    case kAsvCmdOverride:
      map_.SetOverride(b.data(), static_cast<uint32_t>(b.size()));
      break;
    case kAsvCmdControllerValue:
      controller_.SetFixedLevel(ReadShareCommand<int32_t>(b));
      break;
    case kAsvCmdResolutionFloor:
      controller_.SetResolutionFloor(ReadShareCommand<int32_t>(b));
      break;
    case kAsvCmdRecording:
      generator_.SetRecording(ReadShareCommand<uint8_t>(b) != 0);
      break;
    case kAsvCmdTickValue: {
      // Tick is called only while the controller reports a level of 0 or above; before that just
      // the value is kept.
      tick_value_ = ReadShareCommand<uint32_t>(b);
      if (controller_.CurrentLevel() >= 0) controller_.Tick();
      break;
    }
    case kAsvCmdFlagC:
      // From then on units the budget refuses are sent all the same, but they do not by themselves
      // raise a congestion signal.
      always_send_ = ReadShareCommand<uint8_t>(b) != 0;
      break;
    case kAsvCmdFlagD:
      controller_.SetQpDeltaSwitch(ReadShareCommand<uint8_t>(b) != 0);
      break;
    case kAsvCmdFecOption:
      core_.Fec().SetMaxParity(ReadShareCommand<uint8_t>(b));
      break;
    default:
      break;  // unknown codes are freed without effect
  }
}

// ---- pictures and cursors ----

HRESULT CASVideoSendChannel::DeliverCursor(uint32_t cursorId, const CursorImage* image, const PelamSize* drawnSize,
                                           const PelamPoint* position, uint32_t timeMs) {
  // The image is checked before the lock is taken. A cursor neither drains the queue nor asks the
  // send budget, so it goes out even while the bitrate is 0 and pictures are skipped.
  if (!IsValidCursorImage(image)) return PELAM_E_FAIL;
  AsvGuard g(lock_);
  return core_.SendCursor(cursorId, image, drawnSize, position, timeMs);
}

HRESULT CASVideoSendChannel::Deliver(uint32_t frameId, const uint8_t* data, uint32_t length, const VideoFormat* format,
                                     const PelamRect* visible, const PelamRect* changed, uint32_t changedCount,
                                     const PelamPoint* cursorSpace, uint32_t timeMs) {
  // A refused picture returns before the lock, so it leaves the queue, the counters and the last
  // rectangle size untouched.
  const HRESULT check = CheckShareDeliver(data, length, format, visible, changed, changedCount);
  if (check != PELAM_OK) return check;
  uint16_t tags[3];
  ReadShareTags(cursorSpace, tags);
  AsvGuard g(lock_);
  // Must come before the budget test below: the bitrate itself arrives as a queued command, so
  // testing first would delay the start by a picture.
  DrainCommands();
  ++pictures_;
  if (changedCount != 0) ++pictures_with_rects_;
  rect_width_ = static_cast<uint32_t>(visible->width);
  rect_height_ = static_cast<uint32_t>(visible->height);
  // Without a bitrate the picture is counted but not encoded, and the caller still gets PELAM_OK.
  // A pending key frame request stays set for the first picture that is encoded.
  if (core_.Budget().Rate() == 0) return PELAM_OK;
  return EncodeAndSend(frameId, data, *format, *visible, changed, changedCount, tags, timeMs);
}

// Brings controller, generator, encoder, layer map and priority table to one set of parameters.
// There are two ways out: a full update when the controller or generator has something new or
// nothing was set yet, and a light one when only the frame rate moved.
void CASVideoSendChannel::UpdateParams(bool rateChanged, bool sourceChanged) {
  if (rateChanged || sourceChanged) {
    controller_.SetSourceFormat(source_width_, source_height_, rate_);
    generator_.SetSourceFormat(source_width_, source_height_, rate_);
  }
  EncodeParamRecord fresh_record;
  // Only the answer whether there is a new record matters; the values are taken from
  // GetCurrentParams, which also serves a change of rate alone.
  const bool fresh = controller_.GetEncodeParams(&fresh_record);
  EncodeParamRecord current;
  int32_t level = -1;
  // Leaves have_params_ as it was, so EncodeAndSend skips pictures until a first record exists.
  if (!controller_.GetCurrentParams(&current, &level)) return;
  if (fresh || rateChanged) {
    base_record_ = current;
    generator_.SetBaseParams(&base_record_);
  }
  EncodeParamRecord generated;
  const bool regenerated = generator_.Generate(&generated);
  if (regenerated || fresh || !have_params_) {
    // A recording record replaces the controller's for the encoder only. The map and the table
    // keep the base record, because units of the recording layer are not packetized and need no
    // receiver priorities.
    const EncodeParamRecord* recording = generator_.GetRecordParams();
    in_use_ = recording != nullptr ? *recording : base_record_;
    encoder_.SetParams(in_use_);
    have_params_ = true;
    uint8_t keys[kEncodeMaxLayers] = {};
    // Taken after SetParams, so that the layer numbers are applied to the record the encoder now
    // has.
    generator_.TakeKeyFrameRequests(keys);
    for (uint8_t i = 0; i < kEncodeMaxLayers; ++i) {
      if (keys[i] != 0) encoder_.RequestLayerKeyFrame(i);
    }
    map_.SetParams(base_record_);
    table_.SetParams(true, &base_record_);
  } else if (rateChanged) {
    // Only rates are passed on here, so a drifting capture rate does not put the encoder through a
    // full SetParams.
    const EncodeParamRecord* recording = generator_.GetRecordParams();
    in_use_ = recording != nullptr ? *recording : base_record_;
    encoder_.SetFrameRates(in_use_);
    map_.SetRates(base_record_);
  }
}

// Fills the unit's priority list for the packets and picks its class in the send budget. False
// means no priority was found; budgetClass is then left alone and the caller sends the unit
// without charging it.
bool CASVideoSendChannel::UnitPriorities(const ShareUnitRecordVideo& r, ShareUnitInfo* info,
                                         uint8_t* budgetClass) const {
  uint8_t values[16] = {};
  uint32_t count = 0;
  if (controller_.ShareLayering() && controller_.ShareLayerCount() > 1) {
    // Several share layers: the table tells which receiver levels may drop the temporal layer.
    count = table_.GetPriorities(values, r.layer, r.temporal_layer, r.key_frame != 0);
  } else {
    // The map is told of a key frame only for layer 0; a key frame in a higher layer is looked up
    // like any other unit there.
    count = map_.Lookup(r.layer, r.temporal_layer, values, r.key_frame != 0 && r.layer == 0);
  }
  if (count > sizeof info->priorities) count = sizeof info->priorities;
  info->priorityCount = static_cast<uint8_t>(count);
  std::memcpy(info->priorities, values, count);
  if (count == 0) return false;
  // The smallest value decides: priorities 3, 1 and 2 give class 1.
  uint8_t smallest = values[0];
  for (uint32_t i = 1; i < count; ++i) smallest = values[i] < smallest ? values[i] : smallest;
  *budgetClass = smallest;
  return true;
}

HRESULT CASVideoSendChannel::EncodeAndSend(uint32_t frameId, const uint8_t* data, const VideoFormat& format,
                                           const PelamRect& visible, const PelamRect* changed, uint32_t changedCount,
                                           const uint16_t tags[3], uint32_t timeMs) {
  // One time serves the whole picture: frame rate, sender report, FEC period, budget and windows
  // all compare against it, however long encoding takes.
  const uint32_t now = core_.Now();
  // 1. The frame rate (measured over pictures with changes) and the source size.
  float measured = changedCount != 0 ? meter_.Update(now) : meter_.GetRate(now);
  if (measured <= 0.0f) measured = kAsvFirstFrameRate;
  // The band lies around the last accepted rate, not the last measured one. At 25, a measurement
  // of 26 changes nothing, while one below 23.75 or above 26.25 is taken over. Slow drift
  // therefore adds up until it leaves the band.
  const bool rate_changed = rate_ < 0.0f || measured < 0.95f * rate_ || measured > 1.05f * rate_;
  if (rate_changed) rate_ = measured;
  const uint32_t width = static_cast<uint32_t>(visible.width), height = static_cast<uint32_t>(visible.height);
  // The source size is that of the visible rectangle, not of the whole picture in the format, so
  // resizing the capture rectangle alone changes the parameters.
  const bool source_changed = width != source_width_ || height != source_height_;
  source_width_ = width;
  source_height_ = height;

  // 2. The controller's and generator's records.
  UpdateParams(rate_changed, source_changed);
  // Returns before the key frame step, so pending requests wait for a picture that can be encoded.
  if (!have_params_) return PELAM_OK;

  // 3. Key frames.
  if (key_frame_) {
    // A full key frame also serves the receivers' requests, which is why they are not looked up
    // here and yet cleared below.
    encoder_.RequestKeyFrame();
    key_frame_ = false;
  } else {
    for (ReceiverRequest& r : requests_) {
      if (r.pending == 0) continue;
      // A negative layer means the map has none for this size; the request is then dropped with
      // the others.
      const int32_t layer = map_.ReceiverKeyLayer(r.width, r.height);
      if (layer >= 0) encoder_.RequestLayerKeyFrame(static_cast<uint8_t>(layer));
    }
  }
  for (ReceiverRequest& r : requests_) r = {};

  // 4. Encode.
  if (encoder_.LayerCount() == 0) return PELAM_E_FAIL;
  const SharePicture picture{format.format, format.width, format.height, format.colorSpace};
  uint32_t count = 0;
  const uint8_t* units[kEncMaxLayers] = {};
  uint32_t lengths[kEncMaxLayers] = {};
  ShareUnitRecordVideo records[kEncMaxLayers];
  if (!encoder_.Encode(frameId, data, picture, visible, changed, changedCount, &count, units, lengths, records)) {
    return PELAM_E_FAIL;
  }
  // Nothing to send: leaving here means the RTP time, the sender report and the byte window do not
  // move for this picture.
  if (count == 0) return PELAM_OK;
  const uint32_t encode_ms = core_.Now() - now;
  // The index is -1 for a record without layers, and both sizes are then 0.
  const int32_t top = in_use_.common.spatial_layer_num - 1;
  const uint32_t top_width = top >= 0 ? static_cast<uint32_t>(in_use_.layers[top].target_width) : 0;
  const uint32_t top_height = top >= 0 ? static_cast<uint32_t>(in_use_.layers[top].target_height) : 0;
  codec_info_.AddFrameInfo(CodecFrameInfo{1, 0, 1, top_width, encode_ms, UINT32_MAX}, top_height);
  controller_.OnEncodeTime(encode_ms);

  // 5. The RTP time and the sender report.
  const uint32_t timestamp = core_.PictureTimestamp(timeMs, now);
  // Has to follow PictureTimestamp, through which the time mapper learns this picture's timestamp.
  core_.MaybeSendReport(now, kAsvReportInterval);

  // 6. The units.
  bool congestion = false;
  bool only_record_layer = true;
  EncodedLayerInfo qp_records[kEncMaxLayers];
  uint32_t qp_count = 0;
  std::vector<CSimpleBuffer*> packets;
  HRESULT result = PELAM_OK;
  for (uint32_t i = 0; i < count; ++i) {
    const ShareUnitRecordVideo& r = records[i];
    const bool is_top = generator_.IsTopLayer(r.layer);
    if (is_top) {
      ++top_encoded_;
      top_width_ = top_width;
      top_height_ = top_height;
      // The observer gets the unit before encryption and before the budget decides, so it also
      // sees units that are later dropped and those of a recording layer.
      if (bitstream_ != nullptr) {
        uint64_t ntp = 0;
        const bool known = core_.MapNow(now, &ntp);
        const BitstreamFrameInfo bi{top_width, top_height, r.frame_index, r.layer, r.key_frame, r.ref_flag_b,
                                    tags[0], tags[1]};
        bitstream_->OnBitstream(units[i], lengths[i], 0, 0, known ? 1 : 0, known ? ntp_time_to_ms(ntp) : 0, &bi);
      }
    }
    // Units of the recording layer end here: they are not packetized, charged or counted in the QP
    // records. A picture made up of nothing else also skips the feedback at the end.
    if (generator_.IsRecordLayer(r.layer)) continue;
    only_record_layer = false;
    qp_records[qp_count++] = AsvLayerInfoOf(r);

    ShareUnitInfo info;
    info.data = units[i];
    info.length = lengths[i];
    // A failed encryption stops the picture rather than letting the unit out in clear. Units sent
    // before it stay sent.
    if (core_.WantsEncryption(r.ref_flag_b != 0)) {
      result = core_.Encrypt(units[i], lengths[i], &info.data, &info.length, &info.cipherKind);
      if (result != PELAM_OK) break;
    }
    // A layer number outside the record counts as bitrate 0. The limit is inclusive: 143361 is a
    // high-rate layer, 143360 is not.
    const int32_t layer_bitrate = r.layer < kEncodeMaxLayers ? in_use_.layers[r.layer].bitrate : 0;
    const bool high_rate = layer_bitrate >= kShareHighRateLayer;
    controller_.SetHighRateLayer(high_rate);
    const uint8_t fec_level = FecLayerPriority(r.temporal_count, r.temporal_layer, high_rate);
    // 255 stands for a unit that gets no protection.
    const bool fec_on = fec_level != 255;
    uint8_t budget_class = 0;
    const bool charged = UnitPriorities(r, &info, &budget_class);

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
    // Says that the unit's layer qualifies for FEC. Whether parity is really built is decided
    // below, where FecAllowed can still refuse it.
    info.fecOn = fec_on ? 1 : 0;
    info.fecLevel = fec_on ? fec_level : 0;
    info.fecGroupSize = 64;
    // The packets carry the first and third tag, whereas the bitstream observer gets the first and
    // second. A cursor-space record of {1920, 1080} gives the tags 1920, 0 and 1080, hence the
    // pair (1920, 1080).
    info.tagPair[0] = tags[0];
    info.tagPair[1] = tags[2];
    // The list is empty at this point, since each pass releases its packets. Success without a
    // packet is treated like a failure.
    if (!core_.Packetizer().PacketizeLayeredUnit(info, &core_.Pool(), &packets) || packets.empty()) {
      ShareSendCore::ReleasePackets(&packets);
      result = PELAM_E_OUTOFMEMORY;
      break;
    }
    uint32_t fec_bytes = 0;
    bool fec_built = false;
    // Built from the finished packets, so the parity covers encrypted data. The list is both
    // source and output, so the added packets are weighed and sent with the media.
    if (fec_on && core_.FecAllowed(now)) {
      fec_built = core_.Fec().Build(packets, 0, controller_.TemporalFecByte(r.temporal_layer), &core_.Pool(),
                                    &packets, &fec_bytes);
    }
    controller_.SetFecActive(fec_built);

    uint32_t bytes = 0;
    for (CSimpleBuffer* p : packets) bytes += p->Length();
    const bool must_send = r.ref_flag_b != 0 || always_send_;
    // 0 means the unit fits. Over budget there are three outcomes: with ref_flag_b it is sent,
    // counted in window_over_ and raises congestion; with only always_send_ it is sent and counted
    // without congestion; otherwise its bytes go to dropped_ and stay out of the window.
    const int verdict = charged ? core_.Budget().Charge(now, bytes, budget_class, must_send) : 0;
    if (verdict == 0 || must_send) {
      core_.SendPackets(packets);
      window_bytes_ += bytes;
      window_fec_ += fec_bytes;
      if (verdict != 0) {
        window_over_ += bytes;
        if (r.ref_flag_b != 0) congestion = true;
      }
      if (r.layer < kEncodeMaxLayers && r.temporal_layer < 4) layer_bytes_[r.layer][r.temporal_layer] += bytes;
      if (is_top) ++top_sent_;
    } else {
      dropped_ += bytes;
    }
    ShareSendCore::ReleasePackets(&packets);
  }
  // After an error the window, the congestion signal and first_picture_ are left for the next
  // picture, while bytes of units already sent remain in the window.
  if (result != PELAM_OK) return result;

  // 7. Congestion, the own delivery report and the layers' QP.
  if (only_record_layer) return PELAM_OK;
  // The first picture may signal at once, as there is no earlier mark to measure from. After a
  // signal at 0 ms, congestion at 300 ms is passed over and at 500 ms it is signalled again.
  if (congestion && (first_picture_ || last_congestion_.Age(now) >= kAsvCongestionInterval)) {
    controller_.OnCongestion();
    last_congestion_.Mark(now);
    ++congestion_signals_;
  }
  if (first_picture_) {
    window_start_.Mark(now);
    layer_second_.Mark(now);
  } else if (window_start_.Age(now) > kAsvWindow && window_bytes_ != 0) {
    // The controller answers through this local, so it has to write it during the call. Starting
    // at 0 means that no answer leaves the budget as it is.
    uint8_t fits = 0;
    ShareDeliveryReport report;
    // With 100000 bytes sent, 20000 of them over budget and 10000 of FEC, the report says offered
    // 100000, delivered 80000, overhead 10000. The interval is the window's real age, such as 1033
    // ms, and grows while no bytes are sent.
    report.offered = window_bytes_;
    report.delivered = window_bytes_ - window_over_;
    report.overhead = window_fec_;
    report.interval_ms = window_start_.Age(now);
    report.own = true;
    report.rate_fits = &fits;
    controller_.AddShareDeliveryReport(report);
    // The encoded rate stays under the bandwidth: what the bucket holds is history.
    if (fits != 0) core_.Budget().Empty();
    window_bytes_ = window_over_ = window_fec_ = 0;
    window_start_.Mark(now);
  }
  first_picture_ = false;
  if (qp_count != 0) controller_.OnLayerQp(qp_records, qp_count);
  if (layer_second_.Age(now) >= kAsvWindow) {
    std::memset(layer_bytes_, 0, sizeof layer_bytes_);
    layer_second_.Mark(now);
  }
  return PELAM_OK;
}

// ---- creation ----

HRESULT CreateASVideoSendChannel(uint32_t sourceId, uint32_t streamTag, uint32_t usageFlag, uint32_t clockSync,
                                 uintptr_t observer, IASSessionObj* session, IASVideoSendChannel** out) {
  if (out == nullptr) return PELAM_E_INVALIDARG;
  *out = nullptr;
  // Refused rather than cut to a byte, which would turn 256 into 0.
  if (streamTag > 0xFF) return PELAM_E_INVALIDARG;
  // Any nonzero clockSync becomes 1. When Init fails, the helper releases the channel, and out
  // stays null as set above.
  return MakeShareSendChannel<CASVideoSendChannel>(out, sourceId, static_cast<uint8_t>(streamTag), usageFlag,
                                                   static_cast<uint8_t>(clockSync != 0 ? 1 : 0),
                                                   reinterpret_cast<IASSendChannelObserver_RealTime*>(observer),
                                                   session);
}

}  // namespace Pelam
