#include "media/send/as_send_channel.h"

#include <mutex>
#include <new>
#include <vector>

#include "media/base/video_frame.h"
#include "media/receive/quality_stats.h"
#include "media/receive/video_channel.h"
#include "media/send/share_params.h"
#include "media/send/share_send_core.h"
#include "media/share/as_session.h"
#include "platform/sync/sync.h"

namespace Pelam {
namespace as_send {
namespace {

using Guard = std::lock_guard<plat::sync::critical_section>;

// Command numbers of the queue.
enum : uint32_t {
  kCmdClockBase = kShareCmdClockBase,  // 1
  kCmdLayerOption = 2,
  kCmdKeyFrame = 3,
  kCmdRecovery = 4,
  kCmdNetworkStatus = 5,
  kCmdParamValues = 6,
  kCmdLayerSwitches = 7,
  kCmdOptionA = 8,
  kCmdSingleLayer = 9,
  kCmdHighUsage = 10,
  kCmdOptionC = 11,
  kCmdOptionE = 12,
};

constexpr uint32_t kInitialBitrate = 262144;
constexpr float kInitialFrameRate = 5.0f;
constexpr uint32_t kReportIntervalMs = 10000;  // sender reports: more than this apart
constexpr uint32_t kLayerSwitchBytes = 5;
constexpr uint32_t kRecoveryBytes = 10;

struct LayerOptionArgs {
  uint8_t layer;
  uint16_t value;
};
struct NetworkArgs {
  uint32_t bitrate, loss, now;
};
struct ValueArgs {
  uint32_t a, b;
};

uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

class CASSendChannel final : public CTqnUnknown,
                             public ShareSendChannelBase<IASSendChannel, ShareFecSender>,
                             public IASInputGuard,
                             public CASEncoder::IASEncoderSink,
                             public CASInputGuard,
                             public IASSendObj,
                             public IDumpInfo {
 public:
  PELAM_DECLARE_TQN_UNKNOWN()
  CASSendChannel() = default;
  ~CASSendChannel() override;

  HRESULT QueryInterface(REFIID iid, void** ppv) override;
  bool Init(uint32_t sourceId, uint8_t streamTag, uint32_t usageFlag, uint8_t clockSync,
            IASSendChannelObserver_RealTime* observer, IASSessionObj* session);
  void TestInfo(ASSendChannelTestInfo* out);

  // IASInput
  HRESULT DeliverCursor(uint32_t cursorId, const CursorImage* image, const PelamSize* drawnSize,
                        const PelamPoint* position, uint32_t timeMs) override;
  HRESULT Deliver(uint32_t frameId, const uint8_t* data, uint32_t length, const VideoFormat* format,
                  const PelamRect* visible, const PelamRect* changed, uint32_t changedCount,
                  const PelamPoint* cursorSpace, uint32_t timeMs) override;
  // IASSendChannel (SetEncryption, SetFec, GetFec and SetClockBase: ShareSendChannelBase)
  HRESULT Lock() override {
    lock_.enter();
    return PELAM_OK;
  }
  HRESULT Unlock() override {
    lock_.leave();
    return PELAM_OK;
  }
  HRESULT SetBitstreamObserver(IBitstreamObserver_RealTime* observer) override;
  HRESULT SetLayerOption(uint8_t layer, uint16_t value) override;
  HRESULT RequestKeyFrame() override { return core_.Queue(kCmdKeyFrame, nullptr, 0); }
  HRESULT ReceiveRecoveryMessage(const uint8_t* data, uint32_t length) override;
  HRESULT SetNetworkStatus(uint32_t bitrate, uint32_t loss) override;
  HRESULT SetParamValues(uint32_t a, uint32_t b) override;
  HRESULT GetEncodeParams(uint32_t* zero, uint32_t* width, uint32_t* height, float* frameRate,
                          uint32_t* bitrate) override;
  HRESULT GetByteCounters(uint64_t* bytesSent, uint64_t* second) override;
  HRESULT GetStatistics(ASSendStats* out) override;
  HRESULT SetLayerSwitches(uint32_t length, const uint8_t* bytes) override;
  HRESULT SetOptionA(uint8_t value) override { return core_.Queue(kCmdOptionA, &value, 1); }
  HRESULT SetSingleLayer(uint8_t value) override { return core_.Queue(kCmdSingleLayer, &value, 1); }
  HRESULT SetHighUsage(uint8_t value) override { return core_.Queue(kCmdHighUsage, &value, 1); }
  HRESULT SetOptionC(uint8_t value) override { return core_.Queue(kCmdOptionC, &value, 1); }
  HRESULT SetOptionE(uint8_t value) override { return core_.Queue(kCmdOptionE, &value, 1); }
  HRESULT CollectCodecInfo(CodecSummary* out) override;
  // IASInputGuard
  HRESULT OnConnect() override { return CASInputGuard::OnConnect(); }
  HRESULT OnDisconnect() override { return CASInputGuard::OnDisconnect(); }
  // IDumpInfo
  HRESULT SetDumpOption(uint32_t) override { return PELAM_OK; }
  // CASEncoder::IASEncoderSink
  void OnEncoderEvent(const char* text, int32_t length) override {
    if (core_.Observer() != nullptr) core_.Observer()->OnChannelEvent(text, length);
  }

 private:
  // Channel lock held.
  void DrainCommands();
  void Apply(const ShareSendCore::Command& c);
  HRESULT EncodeAndSend(uint32_t frameId, const uint8_t* data, const VideoFormat& format, const PelamRect& capture,
                        const PelamRect* changed, uint32_t changedCount, const uint16_t tags[3], uint32_t timeMs);
  HRESULT SendUnit(const uint8_t* data, uint32_t length, const ShareUnitRecord& rec, uint32_t timestamp,
                   const uint16_t tags[3], bool top, uint32_t now);

  // The base holds the core (session, command queue, RTP time and sender reports, encryption,
  // FEC mode, packetiser and fragmenter, with the AS stream's own FEC sender) and the lock.
  bool registered_ = false;
  IBitstreamObserver_RealTime* bitstream_ = nullptr;
  ASEncodeParams params_;
  LayerPriorityTable priorities_;
  bool priorities_changed_ = false;
  CASEncoder encoder_;
  uint32_t target_bitrate_ = 0;
  CFrameRateMeter meter_;
  float frame_rate_ = -1.0f;
  uint32_t source_width_ = 0, source_height_ = 0;
  // Counters.
  uint32_t rect_width_ = 0, rect_height_ = 0;
  uint32_t top_width_ = 0, top_height_ = 0;
  uint32_t pictures_ = 0, pictures_with_rects_ = 0;
  uint32_t top_encoded_ = 0, top_sent_ = 0;
  CCodecInfoCollection codec_info_;
  SharePacketList packets_, parity_;
};

CASSendChannel::~CASSendChannel() {
  if (registered_ && session != nullptr) session->ClearSender();
  registered_ = false;
  core_.Clear();
  ReleaseBufferList(packets_);
  ReleaseBufferList(parity_);
  encoder_.Uninit();
}

HRESULT CASSendChannel::QueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return PELAM_E_POINTER;
  if (iid == IASSendChannel::kIID || iid == IASInput::kIID) return GetInterface(static_cast<IASSendChannel*>(this), ppv);
  if (iid == IASInputGuard::kIID) return GetInterface(static_cast<IASInputGuard*>(this), ppv);
  if (iid == IDumpInfo::kIID) return GetInterface(static_cast<IDumpInfo*>(this), ppv);
  return CTqnUnknown::QueryInterface(iid, ppv);
}

bool CASSendChannel::Init(uint32_t id, uint8_t streamTag, uint32_t usageFlag, uint8_t sync,
                          IASSendChannelObserver_RealTime* dataObserver, IASSessionObj* owner) {
  if (owner == nullptr) return false;
  if (!encoder_.Init(usageFlag, this)) return false;
  if (!core_.Init(id, streamTag, sync, dataObserver, owner, "as_source_rtp_info_%d.txt")) return false;
  params_ = ASEncodeParams();
  priorities_ = LayerPriorityTable();
  target_bitrate_ = kInitialBitrate;
  sourceId = id;
  observer = dataObserver;
  clockSync = sync;
  session = owner;
  session->SetSender(static_cast<IASSendObj*>(this));
  registered_ = true;
  return true;
}

void CASSendChannel::TestInfo(ASSendChannelTestInfo* out) {
  Guard g(lock_);
  out->timestampBase = core_.TimestampBase();
  out->firstSequence = core_.FirstSequence();
  out->firstCursorSequence = core_.FirstCursorSequence();
  out->fecLevel = core_.Fec().Level();
}

// ---- commands ----

void CASSendChannel::DrainCommands() {
  for (const ShareSendCore::Command& c : core_.TakeCommands()) Apply(c);
}

void CASSendChannel::Apply(const ShareSendCore::Command& c) {
  const std::vector<uint8_t>& b = c.block;
  switch (c.code) {
    case kCmdClockBase:
      core_.ApplyClockBase(c);
      break;
    case kCmdLayerOption: {
      const auto a = ReadShareCommand<LayerOptionArgs>(b);
      encoder_.SetLayerOption(a.layer, a.value);
      break;
    }
    case kCmdKeyFrame:
      encoder_.RequestKeyFrame();
      break;
    case kCmdRecovery:
      if (b.size() == kRecoveryBytes) {
        encoder_.OnRecoveryRequest(b[0], Be16(&b[1]), b[3] != 0, Be16(&b[4]), b[6] != 0, Be16(&b[7]), b[9] != 0);
      }
      break;
    case kCmdNetworkStatus: {
      const auto a = ReadShareCommand<NetworkArgs>(b);
      target_bitrate_ = a.bitrate;
      core_.Fec().OnLoss(a.loss, a.now);
      core_.NoteLoss(a.loss, a.now);
      break;
    }
    case kCmdParamValues: {
      const auto a = ReadShareCommand<ValueArgs>(b);
      params_.SetValues(a.a, a.b);
      break;
    }
    case kCmdLayerSwitches:
      params_.SetLayerSwitches(static_cast<uint32_t>(b.size()), b.data());
      priorities_.SetLevels(static_cast<uint32_t>(b.size()), b.data());
      priorities_changed_ = priorities_changed_ || priorities_.Changed();
      break;
    case kCmdOptionA:
      params_.SetOptionA(ReadShareCommand<uint8_t>(b));
      break;
    case kCmdSingleLayer:
      params_.SetSingleLayer(ReadShareCommand<uint8_t>(b));
      break;
    case kCmdHighUsage:
      params_.SetHighUsage(ReadShareCommand<uint8_t>(b));
      break;
    case kCmdOptionC:
      params_.SetOptionC(ReadShareCommand<uint8_t>(b));
      break;
    case kCmdOptionE:
      params_.SetOptionE(ReadShareCommand<uint8_t>(b));
      break;
    default:
      break;
  }
}

// ---- setters and getters ----

HRESULT CASSendChannel::SetBitstreamObserver(IBitstreamObserver_RealTime* o) {
  Guard g(lock_);
  bitstream_ = o;
  return PELAM_OK;
}

HRESULT CASSendChannel::SetLayerOption(uint8_t layer, uint16_t value) {
  const LayerOptionArgs a{layer, value};
  return core_.Queue(kCmdLayerOption, &a, sizeof a);
}

HRESULT CASSendChannel::ReceiveRecoveryMessage(const uint8_t* data, uint32_t length) {
  if (data == nullptr) return PELAM_E_INVALIDARG;
  if (length != kRecoveryBytes) return PELAM_E_FAIL;
  return core_.Queue(kCmdRecovery, data, length);
}

HRESULT CASSendChannel::SetNetworkStatus(uint32_t bitrate, uint32_t loss) {
  const NetworkArgs a{bitrate, loss, core_.Now()};
  return core_.Queue(kCmdNetworkStatus, &a, sizeof a);
}

HRESULT CASSendChannel::SetParamValues(uint32_t a, uint32_t b) {
  const ValueArgs v{a, b};
  return core_.Queue(kCmdParamValues, &v, sizeof v);
}

HRESULT CASSendChannel::SetLayerSwitches(uint32_t length, const uint8_t* bytes) {
  if (length != 0 && bytes == nullptr) return PELAM_E_INVALIDARG;
  return core_.Queue(kCmdLayerSwitches, bytes, length < kLayerSwitchBytes ? length : kLayerSwitchBytes);
}

HRESULT CASSendChannel::GetEncodeParams(uint32_t* zero, uint32_t* width, uint32_t* height, float* frameRate,
                                        uint32_t* bitrate) {
  Guard g(lock_);
  ShareParamSet set;
  if (!params_.GetCurrent(&set) || set.common.spatial_layer_num <= 0) return PELAM_E_FAIL;
  const int32_t top = set.common.spatial_layer_num - 1;
  if (top >= kEncodeMaxLayers) return PELAM_E_FAIL;
  const hvqEncSpatialParam& l = set.layers[top];
  if (zero != nullptr) *zero = 0;
  if (width != nullptr) *width = static_cast<uint32_t>(l.target_width);
  if (height != nullptr) *height = static_cast<uint32_t>(l.target_height);
  if (frameRate != nullptr) *frameRate = l.frame_rate;
  if (bitrate != nullptr) *bitrate = static_cast<uint32_t>(l.bitrate);
  return PELAM_OK;
}

HRESULT CASSendChannel::GetByteCounters(uint64_t* bytesSent, uint64_t* second) {
  Guard g(lock_);
  if (bytesSent != nullptr) *bytesSent = core_.BytesSent();
  if (second != nullptr) *second = 0;
  return PELAM_OK;
}

HRESULT CASSendChannel::GetStatistics(ASSendStats* out) {
  if (out == nullptr) return PELAM_E_INVALIDARG;
  Guard g(lock_);
  *out = {rect_width_, rect_height_, top_width_, top_height_, pictures_, pictures_with_rects_, 0,
          top_encoded_, top_sent_, core_.LastReport().ntp, core_.LastReport().rtp};
  return PELAM_OK;
}

HRESULT CASSendChannel::CollectCodecInfo(CodecSummary* out) {
  if (out == nullptr) return PELAM_E_INVALIDARG;
  Guard g(lock_);
  codec_info_.Summarize(out);
  return PELAM_OK;
}

// ---- cursors ----

HRESULT CASSendChannel::DeliverCursor(uint32_t cursorId, const CursorImage* image, const PelamSize*,
                                      const PelamPoint* position, uint32_t timeMs) {
  if (!IsValidCursorImage(image)) return PELAM_E_FAIL;
  if (position == nullptr) return PELAM_E_INVALIDARG;
  if (core_.Observer() == nullptr) return PELAM_OK;
  Guard g(lock_);
  // The AS stream's plain cursor message, its fragments stamped with the time in ms as given.
  const uint8_t* message = nullptr;
  uint32_t length = 0;
  if (!WriteCursorMessage(*position, *image, &core_.CursorWriter(), cursorId, &message, &length)) return PELAM_OK;
  core_.SendFragments(message, length, timeMs);
  return PELAM_OK;
}

// ---- pictures ----

HRESULT CASSendChannel::Deliver(uint32_t frameId, const uint8_t* data, uint32_t length, const VideoFormat* format,
                                const PelamRect* visible, const PelamRect* changed, uint32_t changedCount,
                                const PelamPoint* cursorSpace, uint32_t timeMs) {
  const HRESULT check = CheckShareDeliver(data, length, format, visible, changed, changedCount);
  if (check != PELAM_OK) return check;
  uint16_t tags[3];
  ReadShareTags(cursorSpace, tags);

  Guard g(lock_);
  return EncodeAndSend(frameId, data, *format, *visible, changed, changedCount, tags, timeMs);
}

HRESULT CASSendChannel::EncodeAndSend(uint32_t frameId, const uint8_t* data, const VideoFormat& format,
                                      const PelamRect& capture, const PelamRect* changed, uint32_t changedCount,
                                      const uint16_t tags[3], uint32_t timeMs) {
  // 1. Commands, counts.
  DrainCommands();
  ++pictures_;
  if (changedCount != 0) ++pictures_with_rects_;
  rect_width_ = static_cast<uint32_t>(capture.width);
  rect_height_ = static_cast<uint32_t>(capture.height);
  // 2. Nothing is sent without a bitrate.
  if (target_bitrate_ == 0) return PELAM_OK;

  // 3. The source the parameter set is built for.
  const uint32_t now = core_.Now();
  if (changedCount != 0) meter_.Tick(now);
  float measured = meter_.GetRate(now);
  if (measured <= 0.0f) measured = kInitialFrameRate;
  bool source_changed = false;
  if (measured > 0.0f && (measured < 0.95f * frame_rate_ || measured > 1.05f * frame_rate_)) {
    frame_rate_ = measured;
    source_changed = true;
  }
  if (rect_width_ != source_width_ || rect_height_ != source_height_) {
    source_width_ = rect_width_;
    source_height_ = rect_height_;
    source_changed = true;
  }
  if (source_changed) params_.SetSource(format.format, source_width_, source_height_, frame_rate_);

  // 4. A new parameter set goes to the encoder and the priority table.
  ShareParamSet fresh;
  if (params_.Build(&fresh)) {
    encoder_.SetParams(fresh);
    priorities_.SetParams(true, &fresh);
    priorities_changed_ = priorities_changed_ || priorities_.Changed();
  }
  ShareParamSet set;
  if (!params_.GetCurrent(&set)) return PELAM_OK;

  // 5. Encode.
  if (priorities_changed_) {
    priorities_changed_ = false;
    encoder_.RequestRefresh();
  }
  const int32_t top = set.common.spatial_layer_num - 1;
  const uint32_t top_width =
      top >= 0 && top < kEncodeMaxLayers ? static_cast<uint32_t>(set.layers[top].target_width) : 0;
  const uint32_t top_height =
      top >= 0 && top < kEncodeMaxLayers ? static_cast<uint32_t>(set.layers[top].target_height) : 0;
  const uint32_t t0 = core_.Now();
  if (encoder_.LayerCount() == 0) return PELAM_E_FAIL;
  const SharePicture picture{format.format, format.width, format.height, format.colorSpace};
  uint32_t count = 0;
  const uint8_t* units[kEncMaxLayers] = {};
  uint32_t lengths[kEncMaxLayers] = {};
  ShareUnitRecord records[kEncMaxLayers];
  if (!encoder_.Encode(frameId, data, picture, capture, changed, changedCount, &count, units, lengths, records)) {
    return PELAM_E_FAIL;
  }
  if (count == 0) return PELAM_OK;

  // 6. Quality assessment.
  codec_info_.AddFrameInfo(CodecFrameInfo{1, 1, 0, top_width, now - t0, 0xFFFFFFFFu}, top_height);

  // 7. RTP time, the clock and the sender report.
  const uint32_t timestamp = core_.PictureTimestamp(timeMs, now);
  core_.MaybeSendReport(now, kReportIntervalMs);

  // 8. The units.
  for (uint32_t i = 0; i < count; ++i) {
    const bool is_top = static_cast<int32_t>(records[i].layer) == top;
    if (is_top) {
      ++top_encoded_;
      top_width_ = top_width;
      top_height_ = top_height;
    }
    const HRESULT hr = SendUnit(units[i], lengths[i], records[i], timestamp, tags, is_top, now);
    if (hr != PELAM_OK) return hr;
    if (is_top) ++top_sent_;
  }
  return PELAM_OK;
}

HRESULT CASSendChannel::SendUnit(const uint8_t* data, uint32_t length, const ShareUnitRecord& rec, uint32_t timestamp,
                                 const uint16_t tags[3], bool top, uint32_t now) {
  // b. The observer sees the top layer's units in clear.
  if (bitstream_ != nullptr && top) {
    uint64_t ntp = 0;
    const bool known = core_.MapNow(now, &ntp);
    const BitstreamFrameInfo info{top_width_, top_height_, rec.frame_index, rec.layer,
                                  static_cast<uint8_t>(rec.frame_kind == 2 ? 1 : 0), rec.ref_flag_b,
                                  top_width_, top_height_};
    bitstream_->OnBitstream(data, length, 0, 0, known ? 1 : 0, known ? ntp_time_to_ms(ntp) : 0, &info);
  }
  // c. Encryption of everything behind the NAL header, which stays in clear for the receivers'
  // depacketisers.
  uint8_t cipher = 0;
  if (core_.WantsEncryption(rec.ref_flag_b != 0)) {
    const HRESULT hr = core_.Encrypt(data, length, &data, &length, &cipher);
    if (hr != PELAM_OK) return hr;
  }
  // d., e. Priorities and the unit's packets.
  const bool key = rec.frame_kind == 2 || (rec.frame_kind == 1 && rec.temporal_layer == 0);
  ShareUnitInfo u;
  u.data = data;
  u.length = length;
  u.timestamp = timestamp;
  u.frameIndex = rec.frame_index;
  u.referenceIndex = rec.reference_index;
  u.lastKeyIndex = rec.last_key_index;
  u.layer = rec.layer;
  u.temporalLayer = rec.temporal_layer;
  u.frameKind = rec.frame_kind;
  u.keyFrame = key ? 1 : 0;
  u.refFlagA = rec.key_frame;
  u.refFlagB = rec.ref_flag_b;
  u.priorityCount = static_cast<uint8_t>(priorities_.GetPriorities(u.priorities, rec.layer, rec.temporal_layer, key));
  u.fecOn = core_.FecMode() != 0 ? 1 : 0;
  u.fecLevel = core_.FecMode() != 0 ? 1 : 0;
  u.fecGroupSize = kShareFecGroupSize;
  u.cipherKind = cipher;
  u.tagPair[0] = tags[0];
  u.tagPair[1] = tags[2];
  if (!core_.Packetizer().PacketizeUnit(u, &core_.Pool(), &packets_)) return PELAM_E_OUTOFMEMORY;
  // f. FEC while loss is reported and for a minute after it stopped. Without parity buffers the
  // unit still goes: its media is worth more than its protection.
  if (core_.FecAllowed(now) && core_.Fec().MakeFecPackets(packets_, &core_.Pool(), &parity_)) {
    packets_.insert(packets_.end(), parity_.begin(), parity_.end());
    parity_.clear();
  }
  // g. Send.
  core_.SendPackets(packets_);
  ReleaseBufferList(packets_);
  return PELAM_OK;
}

}  // namespace
}  // namespace as_send

using as_send::CASSendChannel;

HRESULT CreateASSendChannel(uint32_t sourceId, uint32_t streamTag, uint32_t usageFlag, uint32_t clockSync,
                            uintptr_t observer, IASSessionObj* session, IASSendChannel** out) {
  if (out == nullptr) return PELAM_E_INVALIDARG;
  *out = nullptr;
  if (streamTag > 0xFF) return PELAM_E_INVALIDARG;
  return MakeShareSendChannel<CASSendChannel>(out, sourceId, static_cast<uint8_t>(streamTag), usageFlag,
                                              static_cast<uint8_t>(clockSync != 0 ? 1 : 0),
                                              reinterpret_cast<IASSendChannelObserver_RealTime*>(observer), session);
}

bool GetASSendChannelTestInfo(IASSendChannel* channel, ASSendChannelTestInfo* out) {
  if (channel == nullptr || out == nullptr) return false;
  static_cast<CASSendChannel*>(channel)->TestInfo(out);
  return true;
}

}  // namespace Pelam
