// The video send channel: camera pictures from the graph are encoded on the channel's own
// thread under the encode controller and the recording generator, optionally encrypted,
// packetised as H.264 over RTP with the one-byte header extension, protected with FEC, held to
// the send budget and handed to the video session's transport with periodic sender reports.
//
// Callers' threads only queue commands or replace the one pending picture; everything that
// touches the controller, generator, encoder, packetiser and FEC runs on the encode thread under
// the interface lock (which is taken before the command lock).
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "media/base/buffer_pool.h"
#include "media/engine/engine_thread.h"
#include "media/engine/rtp_time.h"
#include "media/nodes/video_session.h"
#include "media/receive/ds_recv_channel.h"
#include "media/receive/quality_stats.h"
#include "media/receive/video_channel.h"
#include "media/send/h241_params.h"
#include "media/send/record_params.h"
#include "media/send/rtp_dump.h"
#include "media/send/rtp_rtcp.h"
#include "media/send/send_budget.h"
#include "media/send/share_encoders.h"
#include "media/send/video_encoders.h"
#include "media/send/video_fec.h"
#include "media/send/video_packetizer.h"
#include "media/send/video_send_channel.h"
#include "platform/sync/sync.h"

namespace Pelam {

class CVideoSession;

// The largest picture side the channels take (the encoders' own limit).
inline constexpr uint32_t kVideoMaxSide = 16384;

// ---- what both channels share (internal to the channels) ----

// A random 32-bit starting value (sequence numbers, timestamp bases); the clock's microseconds
// when the random source fails.
uint32_t SendRandomWord();
// PELAM_OK for a picture the channels take: its format and data readable, sides 1..kVideoMaxSide.
// `format` gets the picture's format.
HRESULT CheckSendFrame(IVideoFrame* frame, VideoFormat* format);
// Whether a CPU report is one the encode controllers take.
bool ValidCpuReport(const CpuReport* report);

// A channel's encode thread with its one pending picture. Callers' threads only replace the
// pending picture, under a lock of its own: a caller never waits for an encode in progress,
// which holds the channel's interface lock. The thread takes the newest picture each time.
class CVideoSendThread {
 public:
  class IFrameSink {
   public:
    // On the encode thread; the picture stays referenced until it returns.
    virtual HRESULT EncodePending(IVideoFrame* frame, uint32_t timeMs, const VideoFrameExtraInfo& info) = 0;
    // On the encode thread, once the picture is released.
    virtual void AfterPending() {}

   protected:
    ~IFrameSink() = default;
  };
  // What a picture carries over from the one it replaces: the newer picture's information in
  // `info`, the replaced one's in `older`.
  using CarryRule = void (*)(const VideoFrameExtraInfo& older, VideoFrameExtraInfo* info);

  // False when the thread cannot start.
  bool Start(IFrameSink* sink, const char* name);
  // Releases the pending picture and ends the thread (safe when it never started).
  void Stop();
  // Takes a reference of its own to `frame` (none once stopped); the replaced picture is released.
  void Offer(IVideoFrame* frame, uint32_t timeMs, const VideoFrameExtraInfo& info, CarryRule carry = nullptr);

  // The result of the last encode and how many ran; whether no picture waits and none is encoding.
  HRESULT LastResult();
  uint32_t FramesProcessed();
  bool Idle();

 private:
  static void ThreadMain(void* self);
  void Run();

  IFrameSink* sink_ = nullptr;
  plat::sync::critical_section lock_{0};  // the pending picture and the thread's state
  CConditionVariable cond_;
  CThread thread_;
  bool stop_ = false;
  IVideoFrame* pending_ = nullptr;
  uint32_t pending_time_ = 0;
  VideoFrameExtraInfo pending_info_{kDefaultFrameRate, 0};
  bool busy_ = false;
  HRESULT last_result_ = PELAM_OK;
  uint32_t processed_ = 0;
};

class CVideoSendChannel final : public CTqnUnknown,
                                public IVideoSendChannel,
                                public IVideoInputGuard,
                                public CVideoInputGuard,
                                public CVideoEncoder::IVideoEncoderSink,
                                public IDumpInfo,
                                private CVideoSendThread::IFrameSink {
 public:
  CVideoSendChannel() = default;
  ~CVideoSendChannel() override;
  PELAM_DECLARE_TQN_UNKNOWN()
  HRESULT QueryInterface(REFIID iid, void** ppv) override;

  // Opens the encoder, draws the random starting values, starts the encode thread and registers
  // with the session. False when any step fails.
  bool Start(uint32_t ssrc, uint8_t streamByte, uint32_t usage, IVideoSendEventSink* events, CVideoSession* session);

  // IVideoInput
  HRESULT Receive(IVideoFrame* frame, uint32_t timeMs, const VideoFrameExtraInfo* extra) override;
  // IVideoInputGuard
  HRESULT OnConnect() override { return CVideoInputGuard::OnConnect(); }
  HRESULT OnDisconnect() override { return CVideoInputGuard::OnDisconnect(); }
  // IDumpInfo
  HRESULT SetDumpOption(uint32_t) override { return PELAM_OK; }
  // CVideoEncoder::IVideoEncoderSink
  void OnEncoderEvent(const char* text, int32_t length) override;

  // IVideoSendChannel
  HRESULT Lock() override;
  HRESULT Unlock() override;
  HRESULT SetEncryption(uint32_t mode, IBitstreamEncryptionFilter* filter) override;
  HRESULT SetBitstreamObserver(IBitstreamObserver_RealTime* observer) override;
  HRESULT SetFec(uint32_t enable, uint32_t payloadType) override;
  HRESULT GetFec(uint32_t* enable, uint8_t* payloadType) override;
  HRESULT SetNtpReference(uint32_t low, uint32_t high) override;
  HRESULT ForceKeyFrame() override;
  HRESULT RequestReceiverKeyFrame(int32_t width, int32_t height) override;
  HRESULT OnRecoveryMessage(const uint8_t* message, uint32_t length) override;
  HRESULT SetCpuReport(const CpuReport* report) override;
  HRESULT SetBandwidth(uint32_t bps, uint16_t loss) override;
  HRESULT SetRoundTripTime(uint32_t ms) override;
  HRESULT RequestFecLevel(uint32_t loss) override;
  HRESULT SetSecondBandwidth(uint32_t bps, uint16_t loss) override;
  HRESULT OnTransportReport(uint32_t congestion, uint32_t offered, uint32_t delivered, uint32_t overhead,
                            uint32_t intervalMs) override;
  HRESULT SetHdBitrateLimit(uint32_t bps) override;
  HRESULT SetRateMode(uint32_t mode, uint32_t n) override;
  HRESULT GetStatistics(uint64_t* sent, uint64_t* dropped) override;
  HRESULT GetFrameStatistics(VideoSendFrameStats* out) override;
  HRESULT SetLevels(const EncodeLevel* table, uint32_t count, const EncodeSessionSettings* settings) override;
  HRESULT SetMaxLevel(uint32_t index) override;
  HRESULT SetReceivers(const VideoReceiverInfo* receivers, uint32_t count) override;
  HRESULT GetCurrentEncoding(int32_t* level, uint32_t* width, uint32_t* height, float* frameRate,
                             uint32_t* bitrate) override;
  HRESULT SetComplexitySwitchA(uint8_t on) override;
  HRESULT SetComplexitySwitchB(uint8_t on) override;
  HRESULT SetLayerOverride(const uint8_t* list, uint32_t count) override;
  HRESULT SetHdFeature(uint8_t on) override;
  HRESULT SetResolutionFloor(int32_t code) override;
  HRESULT SetControllerOption(uint8_t on) override;
  HRESULT SetRecording(uint8_t on) override;
  HRESULT SetCpuMarkStyle(uint8_t on) override;
  HRESULT SetCpuResolutionFeature(uint8_t on) override;
  HRESULT GetControllerStatus(EncodeStatus* out) override;
  HRESULT SetFecOption(uint8_t count) override;
  HRESULT GetCodecInfo(CodecSummary* out) override;

  // Test hooks: the random starting values, what the frame procedure did, and a way to wait
  // until the encode thread has no picture left.
  uint16_t FirstSequenceForTesting() const { return first_sequence_; }
  uint32_t TimestampBaseForTesting() const { return timestamp_base_; }
  uint32_t CongestionSignalsForTesting();
  uint32_t FramesDroppedForTesting();
  uint8_t FecLevelForTesting();
  // The result of the last frame procedure and how many ran.
  HRESULT LastResultForTesting();
  uint32_t FramesProcessedForTesting();
  uint32_t PendingReceiverRequestsForTesting();
  // The bytes of one spatial and temporal layer sent in the last whole second.
  uint32_t LayerBytesLastSecond(uint32_t layer, uint32_t temporal);
  bool IdleForTesting();

 private:
  struct Command {
    uint32_t code;
    std::vector<uint8_t> block;
  };
  struct ReceiverRequest {
    uint8_t pending = 0;
    int32_t width = 0, height = 0;
  };

  void Stop();
  uint32_t Now();
  // CVideoSendThread::IFrameSink
  HRESULT EncodePending(IVideoFrame* frame, uint32_t timeMs, const VideoFrameExtraInfo& info) override;
  HRESULT Queue(uint32_t code, const void* block, size_t size);
  template <class T>
  HRESULT QueueValue(uint32_t code, const T& value) {
    return Queue(code, &value, sizeof(value));
  }
  // Interface lock held.
  HRESULT ProcessFrame(IVideoFrame* frame, uint32_t captureMs, const VideoFrameExtraInfo& info);
  void DrainCommands();
  void Apply(const Command& c);
  void UpdateParams(uint32_t width, uint32_t height, bool rateChanged, bool sourceChanged);
  void CountLayerBytes(uint32_t layer, uint32_t temporal, uint32_t bytes, uint32_t now);
  HRESULT SendLayer(const uint8_t* data, uint32_t length, const EncodedLayerInfo& d, uint32_t timestamp,
                    uint8_t rotation, uint32_t now, bool* congestion, bool* sent);
  // Encrypts every NAL unit of units_ in place (each header byte stays clear).
  HRESULT EncryptUnits(uint8_t* code);
  void MaybeSendReport(uint32_t now);

  CVideoSession* session_ = nullptr;
  IVideoSendEventSink* events_ = nullptr;
  uint32_t ssrc_ = 0;
  uint8_t stream_byte_ = 0;
  uint32_t timestamp_base_ = 0;
  uint16_t first_sequence_ = 0;
  bool started_ = false;

  plat::sync::critical_section lock_{0};  // the interface lock
  CSimpleBufferPoolMostSharing pool_{16};
  uint8_t fec_on_ = 0;
  uint32_t encryption_ = 0;
  IBitstreamEncryptionFilter* filter_ = nullptr;
  CHeapMem crypt_{16};
  std::vector<VideoNalUnit> units_;  // the NAL units of the layer being sent
  IBitstreamObserver_RealTime* observer_ = nullptr;

  VideoRtpPacketizer packetizer_;
  VideoFecSender fec_;
  CEncodeController controller_;
  CRecordParamGen generator_;
  LayerPriorityMap map_;
  SendBudget budget_;
  CVideoEncoder encoder_;
  EncodeParamRecord base_record_;  // the controller's record the generator builds on
  EncodeParamRecord in_use_;       // what the encoder was given
  bool have_params_ = false;

  CFrameRateMeter meter_;
  float last_rate_ = -1.0f;
  uint32_t source_width_ = 0, source_height_ = 0;
  bool first_frame_ = true;
  EncodeStamp last_delivery_report_, last_congestion_, last_report_;
  CRtpSendClock clock_;
  uint32_t report_packets_ = 0, report_octets_ = 0;
  RtcpSenderInfo last_report_info_{};
  uint32_t last_capture_ = 0;
  bool have_capture_ = false;
  bool no_loss_started_ = false;
  EncodeStamp no_loss_since_;

  CVideoSendThread thread_;

  // Statistics.
  uint32_t offered_ = 0, delivered_ = 0, fec_bytes_ = 0;
  uint64_t sent_total_ = 0, dropped_total_ = 0;
  uint32_t frames_encoded_ = 0, frames_sent_ = 0, frames_dropped_ = 0, congestion_signals_ = 0;
  uint32_t top_width_ = 0, top_height_ = 0;
  // Bytes sent per spatial and temporal layer: the second being counted and the last whole one.
  uint32_t layer_bytes_[kEncodeMaxLayers][4] = {};
  uint32_t layer_bytes_last_[kEncodeMaxLayers][4] = {};
  EncodeStamp layer_second_;
  CCodecInfoCollection codec_info_;
  RtpDumpRecord dump_;

  plat::sync::critical_section queue_lock_{0};
  std::deque<Command> commands_;
  bool key_frame_ = false;
  ReceiverRequest requests_[4];
};

// The plain RFC 6184 packets of the second channel: single NAL unit packets up to 1400 bytes,
// FU-A beyond, no header extension.
inline constexpr uint32_t kVideo2PacketSize = 1400;
// Appends the packets of one NAL unit to `out` (pool buffers with one reference each); the marker
// goes on the last packet when `last_unit`. False (nothing of this unit left in `out`) for an
// empty unit or a missing buffer.
bool PacketizeNal2(const uint8_t* nal, uint32_t length, uint32_t ssrc, uint8_t payload_type, uint32_t timestamp,
                   bool last_unit, uint16_t* sequence, CSimpleBufferPoolBase* pool, std::vector<CSimpleBuffer*>* out);

// The second-generation channel: camera video under the H.241 video stream parameters or shared
// content under the content parameters, one RTP stream, every packet sent (the budgets only
// tell the parameters about congestion), sender reports left to the session.
class CVideoSendChannel2 final : public CTqnUnknown,
                                 public IVideoSendChannel2,
                                 public IVideoInputGuard,
                                 public CVideoInputGuard,
                                 public IVideoSendChannel2Obj,
                                 public CVideoEncoder2::IVideoEncoderSink,
                                 public CASEncoder2::IASEncoder2Sink,
                                 public IDumpInfo,
                                 private CVideoSendThread::IFrameSink {
 public:
  CVideoSendChannel2() = default;
  ~CVideoSendChannel2() override;
  PELAM_DECLARE_TQN_UNKNOWN()
  HRESULT QueryInterface(REFIID iid, void** ppv) override;

  bool Start(uint32_t ssrc, uint8_t payloadType, uint32_t usage, IVideoSendEventSink* events,
             IVideoSession2Obj* session);

  // IVideoInput: flag bit 0 content, bit 1 unchanged since the last frame, bit 2 key frame first.
  HRESULT Receive(IVideoFrame* frame, uint32_t timeMs, const VideoFrameExtraInfo* extra) override;
  HRESULT OnConnect() override { return CVideoInputGuard::OnConnect(); }
  HRESULT OnDisconnect() override { return CVideoInputGuard::OnDisconnect(); }
  HRESULT SetDumpOption(uint32_t) override { return PELAM_OK; }
  void OnEncoderEvent(const char* text, int32_t length) override;

  // IVideoSendChannel2
  HRESULT SetNtpReference(uint32_t low, uint32_t high) override;
  HRESULT ForceKeyFrame() override;
  HRESULT SetCapabilities(const H241Capabilities* caps) override;
  HRESULT SetContentRateOption(uint8_t on) override;
  HRESULT SetVideo1080Allowed(uint8_t on) override;
  HRESULT SetCapabilityFlags(uint32_t flags) override;
  HRESULT SetContentSizeOption(uint8_t on) override;
  HRESULT SetContentMotion(uint8_t on) override;
  HRESULT SetMaxBitrate(uint32_t bps) override;
  HRESULT SetCpuReport(const CpuReport* report) override;
  HRESULT GetCurrentEncoding(uint32_t* width, uint32_t* height, float* frameRate, uint32_t* bitrate) override;

  // IVideoSendChannel2Obj
  uint32_t GetSsrc() override { return ssrc_; }
  bool GetSenderInfo(RtcpSenderInfo* info) override;
  void RequestKeyFrame() override;
  void Start(uint64_t ntpNow) override;

  // Test hooks.
  uint16_t FirstSequenceForTesting() const { return first_sequence_; }
  uint32_t TimestampBaseForTesting() const { return timestamp_base_; }
  HRESULT LastResultForTesting();
  uint32_t FramesProcessedForTesting();
  uint32_t ModeForTesting();
  uint64_t VideoBudgetLevelForTesting();

 private:
  void Stop();
  uint32_t Now();
  // CVideoSendThread::IFrameSink
  HRESULT EncodePending(IVideoFrame* frame, uint32_t timeMs, const VideoFrameExtraInfo& info) override;
  void AfterPending() override;
  // Interface lock held.
  HRESULT VideoFrame(IVideoFrame* frame, uint32_t captureMs, uint32_t flags, float rate);
  HRESULT ContentFrame(IVideoFrame* frame, uint32_t captureMs, uint32_t flags);
  void EnterMode(uint32_t mode);
  uint32_t Timestamp(uint32_t captureMs);
  HRESULT SendUnits(const uint8_t* const* units, const uint32_t* lengths, uint32_t count, uint32_t timestamp,
                    uint32_t now, uint32_t* bytes);
  bool RateRule(float rate, float* stored);
  void FollowBitrates();
  // After a frame's bytes are counted: whether a delivery period with bytes offered is over (the
  // caller reports it, then NextPeriod); the first frame of a mode starts the first period.
  bool PeriodOver(uint32_t now);
  void NextPeriod(uint32_t now);

  IVideoSession2Obj* session_ = nullptr;
  IVideoSendEventSink* events_ = nullptr;
  uint32_t ssrc_ = 0;
  uint8_t payload_type_ = 0;
  uint32_t timestamp_base_ = 0;
  uint16_t first_sequence_ = 0, sequence_ = 0;
  uint32_t last_capture_ = 0;
  bool have_capture_ = false;
  bool started_ = false;

  plat::sync::critical_section lock_{0};
  CSimpleBufferPoolMostSharing pool_{16};
  VideoStreamParams video_params_;
  CVideoEncoder2 video_encoder_;
  ContentStreamParams content_params_;
  CASEncoder2 content_encoder_;
  EncodeParamRecord video_record_, content_record_;
  bool have_video_record_ = false, have_content_record_ = false;
  uint32_t mode_ = 0;
  CFrameRateMeter meter_, second_meter_;
  float rate_ = -1.0f, second_rate_ = -1.0f;
  uint32_t source_width_ = 0, source_height_ = 0;
  bool first_of_mode_ = true;
  uint32_t change_count_ = 0;
  SendBudget video_budget_, content_budget_;
  uint32_t offered_ = 0, delivered_ = 0;
  EncodeStamp period_start_, content_step_, last_key_request_;

  plat::sync::critical_section report_lock_{0};
  CRtpSendClock clock_;
  uint32_t packets_ = 0, octets_ = 0;
  RtcpSenderInfo info_{};
  bool have_info_ = false;

  CVideoSendThread thread_;
};

// QueryInterface of a channel whose own interface is I: I (also as IVideoInput), the input
// guard, the dump options, then what every object answers.
template <class I, class Channel>
HRESULT QuerySendChannel(Channel* self, REFIID iid, void** ppv) {
  if (ppv == nullptr) return PELAM_E_POINTER;
  if (iid == I::kIID || iid == IVideoInput::kIID) return GetInterface(static_cast<I*>(self), ppv);
  if (iid == IVideoInputGuard::kIID) return GetInterface(static_cast<IVideoInputGuard*>(self), ppv);
  if (iid == IDumpInfo::kIID) return GetInterface(static_cast<IDumpInfo*>(self), ppv);
  return self->CTqnUnknown::QueryInterface(iid, ppv);
}

// A new channel started with `args`, as its interface I: PELAM_E_INVALIDARG for a null out,
// PELAM_E_OUTOFMEMORY, PELAM_E_FAIL when it cannot start.
template <class Channel, class I, class... Args>
HRESULT CreateSendChannel(I** out, Args... args) {
  if (out == nullptr) return PELAM_E_INVALIDARG;
  *out = nullptr;
  auto* channel = new (std::nothrow) Channel;
  if (channel == nullptr) return PELAM_E_OUTOFMEMORY;
  channel->AddRef();
  HRESULT hr = PELAM_E_FAIL;
  if (channel->Start(args...)) hr = channel->QueryInterface(I::kIID, reinterpret_cast<void**>(out));
  channel->Release();
  return hr;
}

}  // namespace Pelam
